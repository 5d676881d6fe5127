// Helpers shared by the test suites: building matrices from literals,
// comparing them, and a fixture that leaves the arena empty after each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <initializer_list>
#include <limits>
#include <vector>

#include "matrix/matriz.h"
#include "tests/support/test_matrices.h"

namespace kalder_testing {

inline Matriz* MakeMatrix(std::initializer_list<std::initializer_list<double>> rows)
{
    const int r = static_cast<int>(rows.size());
    const int c = r > 0 ? static_cast<int>(rows.begin()->size()) : 0;
    Matriz* m = Matriz::Filled(r, c, 0.0);
    int i = 0;
    for (const auto& row : rows) {
        int j = 0;
        for (double v : row) m->m_elements[i][j++] = v;
        ++i;
    }
    return m;
}

inline Matriz* MakeColumn(const std::vector<double>& values)
{
    Matriz* m = Matriz::Filled(static_cast<int>(values.size()), 1, 0.0);
    for (size_t i = 0; i < values.size(); ++i) m->m_elements[i][0] = values[i];
    return m;
}

inline double MaxAbsDifference(const Matriz* a, const Matriz* b)
{
    if (a->m_rows != b->m_rows || a->m_cols != b->m_cols) return std::numeric_limits<double>::infinity();
    double d = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) {
            const double x = std::fabs(a->m_elements[i][j] - b->m_elements[i][j]);
            if (std::isnan(x)) return std::numeric_limits<double>::infinity();
            d = std::max(d, x);
        }
    return d;
}

inline ::testing::AssertionResult MatricesNear(const Matriz* a, const Matriz* b, double tol)
{
    const double d = MaxAbsDifference(a, b);
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "largest difference " << d << " exceeds " << tol << " (shapes "
                                         << a->m_rows << "x" << a->m_cols << " and " << b->m_rows << "x"
                                         << b->m_cols << ")";
}

// A block of a fixture file: "name rows cols", then the values row by row.
struct FixtureBlock {
    int rows = 0;
    int cols = 0;
    std::vector<double> values;  // row by row

    // A new registered matrix with the block's values.
    Matriz* ToMatrix() const
    {
        Matriz* m = Matriz::Zeros(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) m->m_elements[i][j] = values[static_cast<size_t>(i) * cols + j];
        return m;
    }
};

// The one reader of the fixture files of blocks that the R scripts under
// tests/*/fixtures write: every block of the file at relativePath (from
// tests/), by name. A file that is missing fails the calling test.
inline std::map<std::string, FixtureBlock> ReadFixtureBlocks(const std::string& relativePath)
{
    std::map<std::string, FixtureBlock> blocks;
    std::ifstream in(std::string(KALDER_TEST_DATA) + "/" + relativePath);
    EXPECT_TRUE(in.good()) << relativePath << " missing";
    std::string name;
    FixtureBlock block;
    while (in >> name) {
        // A line starting with '#' is a comment (a fixture's header).
        if (name[0] == '#') {
            std::getline(in, name);
            continue;
        }
        if (!(in >> block.rows >> block.cols)) break;
        block.values.assign(static_cast<size_t>(block.rows) * block.cols, 0.0);
        for (double& v : block.values) in >> v;
        blocks[name] = block;
    }
    return blocks;
}

// Every block of a fixture file as a matrix, built in the current arena scope.
inline std::map<std::string, Matriz*> LoadMatrixFixture(const std::string& relativePath)
{
    std::map<std::string, Matriz*> entries;
    for (const auto& [name, block] : ReadFixtureBlocks(relativePath)) entries[name] = block.ToMatrix();
    return entries;
}

// Leaves the arena as it found it: every matrix a test creates is deleted.
class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override { m_registered = g_matrixRegistry.size(); PushMatrixMark(); }
    void TearDown() override
    {
        while (!g_matrixMarks.empty() && g_matrixRegistry.size() > m_registered) PopMatrixMark();
    }

private:
    size_t m_registered = 0;
};

}  // namespace kalder_testing
