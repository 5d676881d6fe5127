#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "data/group_dataset.h"
#include "data/imputation.h"
#include "data/resample_split.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "platform/progress.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using Imputation = ArenaTest;

namespace {

// n complete rows of p integer items 1..5 with a simple structure, a few of
// them then made incomplete.
Matriz* ItemData(int n, int p)
{
    Matriz* x = Matriz::Filled(n, p, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) x->m_elements[i][j] = 1 + (i * 7 + j * 3 + (i * j) % 5) % 5;
    return x;
}

}  // namespace

TEST_F(Imputation, CasesMissingUpToHalfTakeDonorValuesAndOthersTakeObservedModes)
{
    SeedRandom(4);
    const int n = 40, p = 10;
    const double code = 9;
    Matriz* x = ItemData(n, p);
    Matriz* m = Matriz::Filled(n, p, 0.0);
    // Row 0 misses 5 items (donors); row 1 misses 6 (modes). The missing
    // cells hold the code, which must never come back as a value.
    for (int j = 0; j < 5; ++j) x->m_elements[0][j] = code, m->m_elements[0][j] = 1;
    for (int j = 0; j < 6; ++j) x->m_elements[1][j] = code, m->m_elements[1][j] = 1;
    // Make the code the most frequent value of column 0 among all cells.
    for (int i = 2; i < 4; ++i) x->m_elements[i][0] = code, m->m_elements[i][0] = 1;

    Matriz* completed[kImputations];
    std::string message;
    ASSERT_TRUE(ImputeHotDeckMultiple(x, m, completed, &message));
    Matriz* donors = nullptr;
    {
        Matriz* caseValues = x->Submatrix(1, 1, 1, p);
        Matriz* caseMissing = m->Submatrix(1, 1, 1, p);
        Matriz* others = x->Submatrix(2, 1, n, p);
        Matriz* othersMissing = m->Submatrix(2, 1, n, p);
        donors = ImputeCaseFromDonors(caseValues, caseMissing, others, othersMissing);
    }
    ASSERT_NE(donors, nullptr);
    std::multiset<double> donorValues, imputed;
    for (int k = 0; k < kImputations; ++k) {
        donorValues.insert(donors->m_elements[k][2]);
        imputed.insert(completed[k]->m_elements[0][2]);
    }
    // The five completed sets spread the five donors' values, one each.
    EXPECT_EQ(donorValues, imputed);
    for (int k = 0; k < kImputations; ++k) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < p; ++j) {
                if (m->m_elements[i][j] == 0) EXPECT_EQ(completed[k]->m_elements[i][j], x->m_elements[i][j]);
                else EXPECT_NE(completed[k]->m_elements[i][j], code) << i << "," << j;
            }
        // Row 1 takes the same observed modes in every set.
        EXPECT_EQ(completed[k]->m_elements[1][3], completed[0]->m_elements[1][3]);
    }
}

// Distances from (1, 2): 0, 0, 1, sqrt(5), sqrt(5) for the donors marked
// 11, 12, 15, 14, 16, then sqrt(13) and 5. The data in units of 2^k have
// the same nearest donors: in units of 1e-170 the squared differences
// underflowed to 0 and at 2^540 they overflowed to inf, every distance
// equal, and the first five donors were taken.
TEST_F(Imputation, NearestDonorWinsAndTiesKeepDataOrderInAnyUnit)
{
    const Matriz* caseValues = MakeMatrix({{1, 2, 0}});
    Matriz* caseMissing = MakeMatrix({{0, 0, 1}});
    const Matriz* others =
        MakeMatrix({{5, 5, 10}, {1, 2, 11}, {1, 2, 12}, {4, 4, 13}, {3, 3, 14}, {2, 2, 15}, {0, 0, 16}});
    Matriz* othersMissing = Matriz::Zeros(7, 3);
    const double expected[] = {11, 12, 15, 14, 16};
    for (const int k : {0, -531, -565, 500, 540, 1018}) {
        SCOPED_TRACE(k);
        // The marks keep their unit: they enter no distance.
        const auto inUnit = [k](const Matriz* a) {
            Matriz* r = a->Copy();
            for (int i = 0; i < r->m_rows; ++i)
                for (int j = 0; j < 2; ++j) r->m_elements[i][j] = std::ldexp(r->m_elements[i][j], k);
            return r;
        };
        Matriz* donors = ImputeCaseFromDonors(inUnit(caseValues), caseMissing, inUnit(others), othersMissing);
        ASSERT_NE(donors, nullptr);
        for (int d = 0; d < 5; ++d) EXPECT_EQ(donors->m_elements[d][2], expected[d]);
    }
}

TEST_F(Imputation, TooFewCompleteCasesIsRefusedWithAMessage)
{
    Matriz* x = ItemData(6, 4);
    Matriz* m = Matriz::Zeros(6, 4);
    m->m_elements[0][0] = 1;
    m->m_elements[1][1] = 1;  // four complete cases remain
    Matriz* completed[kImputations];
    std::string message;
    EXPECT_FALSE(ImputeHotDeckMultiple(x, m, completed, &message));
    EXPECT_NE(message.find("at least 5 participants"), std::string::npos);
    EXPECT_EQ(completed[0], nullptr);
    EXPECT_EQ(ImputeMissingValues(x, m), nullptr);
}

TEST(RemainingTime, SwitchesToMinutesAboveSixtySeconds)
{
    EXPECT_EQ(RemainingTimeText(60), "Estimated time to finish this analysis: 60 seconds\n");
    EXPECT_EQ(RemainingTimeText(61), "Estimated time to finish this analysis: 1 minutes\n");
}

TEST_F(Imputation, MatchingRecoversAPermutationWithASignFlip)
{
    Matriz* a = MakeMatrix({{0.8, 0.1, 0.0}, {0.7, 0.0, 0.2}, {0.1, 0.9, 0.0}, {0.0, 0.6, 0.1}, {0.2, 0.0, 0.7}, {0.0, 0.1, 0.8}});
    Matriz* phi = MakeMatrix({{1, 0.3, 0.2}, {0.3, 1, 0.4}, {0.2, 0.4, 1}});
    // B holds A's columns in the order (2, 0, 1) with column 0 of A negated.
    Matriz* b = Matriz::Zeros(6, 3);
    const int source[] = {2, 0, 1};
    const double flip[] = {1, -1, 1};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) b->m_elements[i][k] = flip[k] * a->m_elements[i][source[k]];
    Matriz* phiB = Matriz::Zeros(3, 3);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            phiB->m_elements[j][k] = flip[j] * flip[k] * phi->m_elements[source[j]][source[k]];
    Matriz* outA = Matriz::Zeros(6, 3);
    Matriz* outPhi = Matriz::Zeros(3, 3);
    MatchFactorsByCongruence(a, b, phiB, outA, outPhi);
    EXPECT_TRUE(MatricesNear(outA, a, 1e-15));
    EXPECT_TRUE(MatricesNear(outPhi, phi, 1e-15));
    // Matching in place with itself changes nothing.
    MatchFactorsByCongruence(a, a, phi, outA, outPhi);
    EXPECT_TRUE(MatricesNear(outA, a, 0));
}

TEST_F(Imputation, MatchingWithZeroCongruencesPairsEveryFactorOnce)
{
    // Disjoint supports: every congruence is 0. Each factor keeps a partner.
    Matriz* a = MakeMatrix({{1, 0}, {1, 0}, {0, 0}, {0, 0}});
    Matriz* b = MakeMatrix({{0, 0}, {0, 0}, {0, 1}, {1, 0}});
    Matriz* phi = Matriz::Identity(2);
    Matriz* outA = Matriz::Zeros(4, 2);
    Matriz* outPhi = Matriz::Zeros(2, 2);
    MatchFactorsByCongruence(a, b, phi, outA, outPhi);
    std::set<double> columns;
    for (int k = 0; k < 2; ++k) {
        double s = 0;
        for (int i = 0; i < 4; ++i) s += std::fabs(outA->m_elements[i][k]) * (i + 1);
        columns.insert(s);
    }
    EXPECT_EQ(columns.size(), 2u);
    EXPECT_TRUE(MatricesNear(outPhi, phi, 0));
}

TEST_F(Imputation, SolomonSplitHalvesTheCases)
{
    SeedRandom(8);
    for (int n : {5, 400, 401}) {
        Matriz* x = Matriz::RandomNormal(n, 6);
        // A constant column and missing codes must not spoil the split.
        for (int i = 0; i < n; ++i) x->m_elements[i][5] = 3.0;
        x->m_elements[0][1] = -9;
        Matriz* half = SolomonSplit(x, 1, -9);
        int zeros = 0;
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(half->m_elements[i][0] == 0 || half->m_elements[i][0] == 1);
            zeros += half->m_elements[i][0] == 0;
        }
        EXPECT_EQ(zeros, (n + 1) / 2) << "n = " << n;
    }
}

TEST_F(Imputation, SolomonHalvesAreEquivalentOnTheFirstComponent)
{
    // Scores sorted and dealt alternately: the two halves' mean scores on a
    // strong one-factor structure differ by far less than a random split's.
    SeedRandom(12);
    const int n = 600, p = 8;
    Matriz* f = Matriz::RandomNormal(n, 1);
    Matriz* e = Matriz::RandomNormal(n, p);
    Matriz* x = Matriz::Zeros(n, p);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) x->m_elements[i][j] = 0.8 * f->m_elements[i][0] + 0.6 * e->m_elements[i][j];
    Matriz* half = SolomonSplit(x, 0, 0);
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        const int h = static_cast<int>(half->m_elements[i][0]);
        double total = 0;
        for (int j = 0; j < p; ++j) total += x->m_elements[i][j];
        sum[h] += total;
        ++count[h];
    }
    // A random split's difference of means has a standard error near 0.5 here.
    EXPECT_LT(std::fabs(sum[0] / count[0] - sum[1] / count[1]), 0.1);
}

TEST_F(Imputation, DataSetRecordsReceiveTheFiveCompletedSets)
{
    SeedRandom(21);
    CGroupDataset dataset;
    dataset.m_analysedRawData = ItemData(30, 6);
    dataset.m_analysedMissingIndicator = Matriz::Zeros(30, 6);
    dataset.m_analysedRawData->m_elements[0][2] = -1;
    dataset.m_analysedMissingIndicator->m_elements[0][2] = 1;
    std::string message;
    ASSERT_TRUE(ImputeHotDeckMultiple(&dataset, &message));
    for (const CImputedSet& set : dataset.m_imputations) {
        ASSERT_NE(set.m_data, nullptr);
        EXPECT_NE(set.m_data->m_elements[0][2], -1);
    }
}
