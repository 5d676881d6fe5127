// Participants' data files, one group or several (settings: N, p, flags, G).
#include "fuzz/fuzz_support.h"

// Runs the data-file reader with settings taken from four bytes: rows 0 to 63, variables 0 to 15,
// and groups 0 to 7. The flag bits turn on multi-group files (bit 0) and missing-value handling
// (bit 1), choose missing code 9 over 999 (bit 2), and answer No to continue questions (bit 3). A
// success must keep numVariables columns and one data row per case number, and kept plus dropped
// rows must equal the requested rows. Each group number must lie in 1 to numGroups, with one per
// kept row in multi-group files. The data must be finite, and the missing indicator must be 1
// exactly where a handled value equals the code. A failure must leave data null.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kalder_fuzz;
    const FuzzInput input = SplitInput(data, size);
    DataFileRequest request;
    request.numRows = input.settings[0] % 64;
    request.numVariables = input.settings[1] % 16;
    const uint8_t flags = input.settings[2];
    request.multiGroup = (flags & 1) != 0;
    request.handleMissing = (flags & 2) != 0;
    request.missingCode = (flags & 4) ? 9 : 999;
    request.numGroups = input.settings[3] % 8;
    FuzzMessages messages((flags & 8) == 0);

    MatrixScope scope;
    std::istringstream in(input.file);
    DataFileContents contents;
    const int result = ReadDataLines(in, request, messages, contents);
    CheckFailureWasReported(result, messages);
    if (result == 1) {
        const int kept = static_cast<int>(contents.caseNumbers.size());
        if (contents.data->m_rows != kept || contents.data->m_cols != request.numVariables) std::abort();
        if (kept + contents.droppedRows != request.numRows) std::abort();
        if (request.multiGroup && static_cast<int>(contents.groupNumbers.size()) != kept) std::abort();
        for (const int g : contents.groupNumbers)
            if (g < 1 || g > request.numGroups) std::abort();
        CheckFinite(contents.data);
        for (int i = 0; i < kept; ++i)
            for (int j = 0; j < request.numVariables; ++j) {
                const bool missing = request.handleMissing && contents.data->m_elements[i][j] == request.missingCode;
                if (contents.missingIndicator->m_elements[i][j] != (missing ? 1.0 : 0.0)) std::abort();
            }
    } else if (contents.data != nullptr) {
        std::abort();
    }
    return 0;
}
