// Variance/covariance matrix files (settings: p).
#include "fuzz/fuzz_support.h"

// Runs the covariance reader on fuzzed text with p taken as the first settings byte modulo 24 (0
// to 23). It aborts on any result other than 1 or -1, on an unreported failure, on a success whose
// matrix is not p by p or not finite, and on a failure that still returns a matrix.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kalder_fuzz;
    const FuzzInput input = SplitInput(data, size);
    const int p = input.settings[0] % 24;
    FuzzMessages messages(true);
    MatrixScope scope;
    std::istringstream in(input.file);
    Matriz* matrix = nullptr;
    const int result = ReadCovarianceLines(in, p, messages, &matrix);
    CheckFailureWasReported(result, messages);
    if (result == 1) {
        if (!matrix || matrix->m_rows != p || matrix->m_cols != p) std::abort();
        CheckFinite(matrix);
    } else if (matrix != nullptr) {
        std::abort();
    }
    return 0;
}
