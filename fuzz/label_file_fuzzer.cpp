// Variable and group label files (settings: count, kind, encoding).
#include "data/text_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kalder_fuzz;
    const FuzzInput input = SplitInput(data, size);
    // Label counts run from 0 to 31.
    const int count = input.settings[0] % 32;
    // Bit 0 of the second settings byte picks group labels, and bit 1 picks UTF-8 over ANSI input.
    const LabelKind kind = (input.settings[1] & 1) ? LabelKind::Group : LabelKind::Variable;
    const int encoding = (input.settings[1] & 2) ? kEncodingUtf8 : kEncodingAnsi;
    FuzzMessages messages(true);
    std::istringstream in(input.file);
    std::vector<std::string> labels;
    const int result = ReadLabelLines(in, kind, count, encoding, messages, labels);
    // Aborts on a result other than 1 or -1, or on a -1 with no box shown and no question asked.
    CheckFailureWasReported(result, messages);
    if (result == 1) {
        // A success must return exactly count labels.
        if (static_cast<int>(labels.size()) != count) std::abort();
        // Everything the program holds is valid UTF-8.
        for (const std::string& label : labels) {
            if (SanitizeUtf8(label) != label) std::abort();
            // Group labels must also fit in 249 bytes.
            if (kind == LabelKind::Group && label.size() > 249) std::abort();
        }
    }
    return 0;
}
