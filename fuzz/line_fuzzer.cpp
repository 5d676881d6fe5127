// The value tokenizer and the text decoders on their own (settings: count).
#include <cmath>

#include "data/text_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kalder_fuzz;
    const FuzzInput input = SplitInput(data, size);
    const int count = static_cast<int>(input.settings[0] % 40) - 1;
    const ParsedLine parsed = ParseLineValues(input.file, count);
    for (const double v : parsed.values)
        if (!std::isfinite(v)) std::abort();
    if (count >= 0 && static_cast<int>(parsed.values.size()) > count) std::abort();
    if ((parsed.status == LineStatus::NotANumber || parsed.status == LineStatus::EmptyField) &&
        parsed.badColumn != static_cast<int>(parsed.values.size()) + 1)
        std::abort();
    // A decimal comma refuses the whole line and names a column.
    if (parsed.status == LineStatus::DecimalComma &&
        (!parsed.values.empty() || parsed.badColumn < 1 || parsed.badColumn != FindDecimalComma(input.file)))
        std::abort();
    // Decoding always yields valid UTF-8, and sanitizing is idempotent.
    const std::string decoded = DecodeWindows1252(input.file);
    if (SanitizeUtf8(decoded) != decoded) std::abort();
    const std::string clean = SanitizeUtf8(input.file);
    if (SanitizeUtf8(clean) != clean) std::abort();
    const std::string cut = TruncateUtf8(clean, input.settings[1]);
    if (cut.size() > input.settings[1] || SanitizeUtf8(cut) != cut) std::abort();
    return 0;
}
