// Whether a report prints a value that is not a number ("nan", "inf", with
// or without a sign) as a word of its own, not inside one ("information").
#pragma once

#include <cctype>
#include <string>

namespace kalder_testing {

inline bool PrintsNonFiniteValue(const std::string& text)
{
    for (const char* word : {"nan", "inf"}) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const bool letterBefore = at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1]));
            const bool letterAfter = at + 3 < text.size() && std::isalpha(static_cast<unsigned char>(text[at + 3]));
            if (!letterBefore && !letterAfter) return true;
        }
    }
    return false;
}

}  // namespace kalder_testing
