// Reference values of the descriptive statistics, computed once in R by
// fixtures/make_descriptives.R and read from fixtures/descriptives.txt.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"

namespace kalder_testing {

// The entries of descriptives.txt.
inline std::map<std::string, Matriz*> LoadDescriptivesFixture()
{
    return LoadMatrixFixture("matrix/fixtures/descriptives.txt");
}

// The large sample of the fixture script, evaluated by the same formula:
// column 1 sin(0.37 i) + 0.1 cos(1.7 i), column 2 exp(0.8 sin(1.1 i + 0.5)),
// column 3 (i^2 mod 11) / 5 + cos(0.61 i), for i = 1..n.
inline Matriz* MardiaLargeSample(int n)
{
    Matriz* x = Matriz::Zeros(n, 3);
    for (int r = 0; r < n; ++r) {
        const double i = r + 1;
        const long long ii = static_cast<long long>(r + 1) * (r + 1);
        x->m_elements[r][0] = std::sin(0.37 * i) + 0.1 * std::cos(1.7 * i);
        x->m_elements[r][1] = std::exp(0.8 * std::sin(1.1 * i + 0.5));
        x->m_elements[r][2] = static_cast<double>(ii % 11) / 5 + std::cos(0.61 * i);
    }
    return x;
}

}  // namespace kalder_testing
