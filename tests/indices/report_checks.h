// Checks on the text of a report section shared by the index suites.
#pragma once

#include <regex>
#include <string>

namespace kalder_testing {

// No printed "nan" or "inf" (as words: "information" is fine).
inline bool HasNoNonNumbers(const std::string& text)
{
    static const std::regex nonNumber("(^|[^a-zA-Z])-?(nan|inf)([^a-zA-Z]|$)", std::regex::icase);
    return !std::regex_search(text, nonNumber);
}

}  // namespace kalder_testing
