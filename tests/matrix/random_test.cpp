#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using RandomMatrices = ArenaTest;

TEST(RandomGenerator, FirstDrawsOfSeedOne)
{
    SeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(DrawRandom(), e);
}

TEST_F(RandomMatrices, RandomStartLiesOnItsGrid)
{
    SeedRandom(3);
    Matriz* r = Matriz::RandomStart(50, 7);
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 7; ++j) {
            const double v = r->m_elements[i][j];
            EXPECT_GE(v, -1.0);
            EXPECT_LE(v, 0.998 + 1e-12);
            EXPECT_NEAR(v / 0.002, std::round(v / 0.002), 1e-6);
        }
}

TEST_F(RandomMatrices, RandomNormalIsTruncatedStandardNormal)
{
    SeedRandom(5);
    const int n = 20000;
    Matriz* r = Matriz::RandomNormal(n, 1);
    double s = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double v = r->m_elements[i][0];
        ASSERT_LE(std::fabs(v), 4.0);
        s += v;
        s2 += v * v;
    }
    // Mean within 4 standard errors of 0; variance of N(0,1) truncated at 4
    // is 0.99893.
    EXPECT_NEAR(s / n, 0.0, 4.0 / std::sqrt(n));
    EXPECT_NEAR(s2 / n, 0.9989, 0.04);
}

// The sampler decides by a table of limits; the rule written out with the
// exponential, draw by draw, must give the same values and leave the
// generator in the same state. Enough draws to try every one of the 32768
// candidate values many times and to accept some far in both tails.
TEST(RandomGenerator, NormalSamplerFollowsTheRejectionRuleDrawByDraw)
{
    constexpr int kDraws = 200000;
    constexpr uint32_t kSeed = 424242;
    SeedRandom(kSeed);
    std::vector<double> expected(kDraws);
    for (double& x : expected)
        for (;;) {
            const double t = 8.0 * DrawUniform() - 4.0;
            const double v = DrawUniform();
            if (v <= std::exp(-t * t / 2.0)) {
                x = t;
                break;
            }
        }
    const int nextExpected = DrawRandom();

    SeedRandom(kSeed);
    std::vector<double> actual(kDraws);
    // In uneven pieces, as callers draw columns of different lengths.
    int done = 0;
    for (int piece = 1; done < kDraws; ++piece) {
        const int n = std::min(piece * 37, kDraws - done);
        DrawStandardNormals(actual.data() + done, n);
        done += n;
    }
    EXPECT_EQ(DrawRandom(), nextExpected);
    int differing = 0;
    for (int i = 0; i < kDraws; ++i) differing += actual[i] != expected[i];
    EXPECT_EQ(differing, 0);
    constexpr double kFarTail = 3.9;
    EXPECT_LT(*std::min_element(actual.begin(), actual.end()), -kFarTail);
    EXPECT_GT(*std::max_element(actual.begin(), actual.end()), kFarTail);
}

TEST_F(RandomMatrices, PermutationsKeepEveryRowOnce)
{
    SeedRandom(9);
    Matriz* data = Matriz::Zeros(200, 2);
    for (int i = 0; i < 200; ++i) {
        data->m_elements[i][0] = i;
        data->m_elements[i][1] = 1000 + i;
    }
    Matriz* rows = data->PermuteRows();
    std::set<double> seen;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(rows->m_elements[i][1] - rows->m_elements[i][0], 1000);
        seen.insert(rows->m_elements[i][0]);
    }
    EXPECT_EQ(seen.size(), 200u);
    Matriz* cols = data->PermuteEachColumn();
    for (int j = 0; j < 2; ++j) {
        std::vector<double> v;
        for (int i = 0; i < 200; ++i) v.push_back(cols->m_elements[i][j]);
        std::sort(v.begin(), v.end());
        for (int i = 0; i < 200; ++i) EXPECT_EQ(v[i], data->m_elements[i][j]);
    }
    // With 200 rows and 32768 key values ties are likely; still a permutation.
    Matriz* uniform = Matriz::RandomUniformRange(3, -1, 10, 10);
    EXPECT_GE(uniform->Min(), -1.0);
    EXPECT_LE(uniform->Max(), 3.0);
}

TEST(RandomGenerator, KeyedStreamPutsTheCallersGeneratorBackAlsoAfterAThrow)
{
    // Draws under the guard come from the key's stream, the same every
    // time; when the guard ends, by a return or by an exception, the caller
    // draws what it would have drawn without it, with its key and count of
    // seedings unchanged.
    constexpr uint64_t kKey = 77;
    SeedRandom(9);
    const int first = DrawRandom();
    const int second = DrawRandom();
    SeedRandom(9);
    const uint64_t seedings = RandomSeedings();
    EXPECT_EQ(DrawRandom(), first);
    int keyed[2] = {-1, -1};
    for (int& draw : keyed) {
        try {
            const KeyedRandomStream guard(kKey);
            draw = DrawRandom();
            throw std::runtime_error("a failure inside the guard");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(keyed[0], keyed[1]);
    EXPECT_EQ(DrawRandom(), second);
    EXPECT_EQ(RandomKey(), 9u);
    EXPECT_EQ(RandomSeedings(), seedings);
}
