// Helpers shared by the index suites.
#pragma once

#include <cctype>
#include <string>

#include "matrix/distributions.h"
#include "matrix/matriz.h"

namespace kalder_testing {

// No printed "nan" or "inf" (as words: "information" is fine).
inline bool HasNoNonNumbers(const std::string& text)
{
    auto letter = [&](size_t i) { return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])); };
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        std::string word = text.substr(i, 3);
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((word == "nan" || word == "inf") && (i == 0 || !letter(i - 1)) && !letter(i + 3)) return false;
    }
    return true;
}

// Each item's ascending thresholds from its cumulative proportions, for
// responses coded 1 .. categories.
inline Matriz* DataThresholds(const Matriz* X, int categories)
{
    const int n = X->m_rows, p = X->m_cols;
    Matriz* tau = Matriz::Filled(p, categories - 1, 0.0);
    for (int j = 0; j < p; ++j)
        for (int c = 1; c < categories; ++c) {
            int below = 0;
            for (int i = 0; i < n; ++i) below += X->m_elements[i][j] <= c ? 1 : 0;
            tau->m_elements[j][c - 1] = InverseNormal(static_cast<double>(below) / n);
        }
    return tau;
}

}  // namespace kalder_testing
