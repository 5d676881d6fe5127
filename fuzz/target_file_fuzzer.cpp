// Rotation target files (settings: p).
#include <cmath>

#include "data/cfa_model.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kalder_fuzz;
    const FuzzInput input = SplitInput(data, size);
    // p runs from 0 to 31.
    const int p = input.settings[0] % 32;
    FuzzMessages messages(true);
    MatrixScope scope;
    std::istringstream in(input.file);
    TargetContents target;
    const int result = ReadTargetLines(in, p, messages, target);
    CheckFailureWasReported(result, messages);
    if (result == 1) {
        const Matriz* t = target.target;
        // A success must give p rows and from 1 to LedermannBound(p) columns.
        if (!t || t->m_rows != p || t->m_cols < 1 || t->m_cols > LedermannBound(p)) std::abort();
        CheckFinite(t);
        // Every cell is counted exactly once, either as specified or as free.
        if (target.numSpecified + target.numFree != t->m_rows * t->m_cols) std::abort();
        // The plus-nine and minus-nine counts are part of the free cells, so together they may not
        // exceed numFree.
        if (target.numPlusNine + target.numMinusNine > target.numFree) std::abort();
    } else if (target.target != nullptr) {
        // A failure must leave no target behind.
        std::abort();
    }
    return 0;
}
