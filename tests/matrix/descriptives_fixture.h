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

namespace kalder_testing {

// The entries of descriptives.txt: a "name rows cols" line, then the values
// row by row. Each call builds fresh matrices in the current arena scope.
inline std::map<std::string, Matriz*> LoadDescriptivesFixture()
{
    std::map<std::string, Matriz*> entries;
    std::ifstream in(std::string(KALDER_TEST_DATA) + "/matrix/fixtures/descriptives.txt");
    EXPECT_TRUE(in.good()) << "descriptives fixture missing";
    std::string name;
    int rows = 0;
    int cols = 0;
    while (in >> name >> rows >> cols) {
        Matriz* m = Matriz::Zeros(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) in >> m->m_elements[i][j];
        entries[name] = m;
    }
    return entries;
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
