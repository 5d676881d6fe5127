// The multiple imputation on one thread and on several: the same five
// completed data sets, to the bit. Its own executable, labelled `threads`,
// so that the ThreadSanitizer stage runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/imputation.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;

namespace {

constexpr int kRows = 120;
constexpr int kItems = 8;

// Five-point items with a common factor, every seventh case missing one to
// three items (taken from donors) and every 31st missing six (taken from the
// observed modes).
void MakeData(Matriz** x, Matriz** missing)
{
    SeedRandom(9);
    const Matriz* z = Matriz::RandomNormal(kRows, kItems + 1);
    *x = Matriz::Zeros(kRows, kItems);
    *missing = Matriz::Zeros(kRows, kItems);
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kItems; ++j) {
            const double v = 0.7 * z->m_elements[i][kItems] + 0.7 * z->m_elements[i][j];
            (*x)->m_elements[i][j] = 1 + (v > -2.0) + (v > -1.2) + (v > -0.4) + (v > 0.4);
            const bool gone = (i % 7 == 3 && j < 1 + i % 3) || (i % 31 == 5 && j < 6);
            if (gone) {
                (*x)->m_elements[i][j] = -1;
                (*missing)->m_elements[i][j] = 1;
            }
        }
}

std::vector<double> ImputedWith(const Matriz* x, const Matriz* missing, int threads)
{
    SetReplicateThreads(threads);
    SeedRandom(21);
    Matriz* completed[kImputations] = {};
    std::vector<double> values;
    EXPECT_TRUE(ImputeHotDeckMultiple(x, missing, completed, nullptr));
    for (const Matriz* c : completed)
        for (int i = 0; c && i < c->m_rows; ++i) values.insert(values.end(), c->m_elements[i], c->m_elements[i] + c->m_cols);
    SetReplicateThreads(0);
    return values;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class ImputationThreads : public ArenaTest {};

TEST_F(ImputationThreads, TheCompletedSetsAreTheSameOnAnyNumberOfThreads)
{
    Matriz *x = nullptr, *missing = nullptr;
    MakeData(&x, &missing);
    const std::vector<double> one = ImputedWith(x, missing, 1);
    ASSERT_EQ(one.size(), static_cast<size_t>(kImputations * kRows * kItems));
    // The sets differ from one another where donors filled a cell: the loop
    // drew.
    EXPECT_NE(std::memcmp(one.data(), one.data() + kRows * kItems, kRows * kItems * sizeof(double)), 0);
    for (const int threads : {3, 8}) EXPECT_TRUE(SameBits(ImputedWith(x, missing, threads), one)) << threads;
}

}  // namespace
