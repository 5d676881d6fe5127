#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "extraction/acv.h"
#include "extraction/extraction.h"
#include "extraction/robust_chisquare.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/extraction/acv_testing.h"
#include "tests/support/matrix_testing.h"

using acv_testing::SampleCorrelations;
using acv_testing::SimulateFactorData;
using acv_testing::NormalTheoryAcv;
using acv_testing::PairIndex;
using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::SpdMatrix;

using RobustChiSquare = ArenaTest;

namespace {

// Products and sums of a few dozen order-one terms.
constexpr double kRoundingTolerance = 1e-10;

// The weight the way it is written with the structural matrices and the
// Kronecker product, without the factor 1/2.
Matriz* KroneckerWeight(const Matriz* sigma)
{
    const int p = sigma->m_rows;
    Matriz* v = sigma->Inverse();
    Matriz* d = BuildDuplicationMatrix(p);
    Matriz* s = BuildOffDiagonalSelector(p);
    return s->MultiplyBy(d->Transpose())->MultiplyBy(v->Kronecker(v))->MultiplyBy(d)->MultiplyBy(s->Transpose());
}

}  // namespace

TEST_F(RobustChiSquare, StructuralMatricesMatchTheirDefinitions)
{
    // vec(A) = D vech(A) for a symmetric A, vech read column by column.
    const int p = 4;
    Matriz* a = SpdMatrix(p);
    Matriz* vech = Matriz::Filled(p * (p + 1) / 2, 1, 0.0);
    for (int b = 0, l = 0; b < p; ++b)
        for (int r = b; r < p; ++r, ++l) vech->m_elements[l][0] = a->m_elements[r][b];
    Matriz* vec = Matriz::Filled(p * p, 1, 0.0);
    for (int r = 0; r < p; ++r)
        for (int c = 0; c < p; ++c) vec->m_elements[r * p + c][0] = a->m_elements[r][c];
    EXPECT_TRUE(MatricesNear(BuildDuplicationMatrix(p)->MultiplyBy(vech), vec, 0.0));

    // p = 3: the pairs (0,1), (0,2), (1,2) are vech elements 1, 2 and 4.
    Matriz* selector = BuildOffDiagonalSelector(3);
    EXPECT_TRUE(MatricesNear(selector, MakeMatrix({{0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 0}}), 0.0));

    // Delta holds minus the derivatives of the reproduced correlations:
    // compare with central differences of r_ij = sum_k l_ik l_jk.
    constexpr double kStep = 1e-6;
    constexpr double kDifferenceTolerance = 1e-8;
    Matriz* l = MakeMatrix({{.7, .1}, {.5, .4}, {.3, -.6}, {.6, .2}});
    Matriz* index = PairIndex(p);
    Matriz* delta = BuildCorrelationJacobian(l, index);
    for (int k = 0; k < 2; ++k)
        for (int v = 0; v < p; ++v) {
            Matriz* up = l->Copy();
            Matriz* down = l->Copy();
            up->m_elements[v][k] += kStep;
            down->m_elements[v][k] -= kStep;
            Matriz* rUp = up->MultiplyBy(up->Transpose());
            Matriz* rDown = down->MultiplyBy(down->Transpose());
            for (int r = 0; r < index->m_rows; ++r) {
                const int i = index->m_elements[r][0], j = index->m_elements[r][1];
                const double derivative = (rUp->m_elements[i][j] - rDown->m_elements[i][j]) / (2 * kStep);
                EXPECT_NEAR(delta->m_elements[r][k * p + v], -derivative, kDifferenceTolerance);
            }
        }
}

TEST_F(RobustChiSquare, NormalTheoryWeightIsHalfTheKroneckerForm)
{
    Matriz* sigma = SpdMatrix(5)->DivideScalar(5.0);
    Matriz* halved = KroneckerWeight(sigma)->MultiplyScalar(0.5);
    EXPECT_TRUE(MatricesNear(BuildNormalTheoryWeight(sigma, PairIndex(5)), halved, kRoundingTolerance));
}

TEST_F(RobustChiSquare, NormalTheoryLeavesEveryCorrectionWithoutEffect)
{
    // At a true model with the normal-theory ACV, U ACV is a projection of
    // rank df: t1 = t2 = df, so every correction returns T with df. Two
    // factors need the generalised inverse (Delta' W Delta has rank
    // pm - m(m-1)/2). The weight without the factor 1/2 would give t1 = 2 df.
    constexpr double kStatisticTolerance = 1e-8;
    const struct {
        Matriz* loadings;
        int df;
    } cases[] = {
        {MakeMatrix({{.7}, {.6}, {.5}, {.8}, {.4}, {.65}}), 9},
        {MakeMatrix({{.7, .1}, {.6, .2}, {.5, .3}, {.1, .6}, {.2, .7}, {0, .5}}), 4},
    };
    const double t = 13.5;
    for (const auto& c : cases) {
        MatrixScope scope;
        Matriz* index = PairIndex(6);
        Matriz* sigma = c.loadings->MultiplyBy(c.loadings->Transpose());
        for (int v = 0; v < 6; ++v) sigma->m_elements[v][v] = 1.0;
        Matriz* acv = NormalTheoryAcv(sigma, index);
        Matriz* w = BuildNormalTheoryWeight(sigma, index);
        Matriz* delta = BuildCorrelationJacobian(c.loadings, index);
        for (int kind : {0, 1, 2}) {
            int df = -1;
            double prob = -1;
            EXPECT_NEAR(ComputeRobustChiSquare(w, delta, acv, t, c.df, &df, &prob, kind), t, kStatisticTolerance)
                << "df " << c.df << " kind " << kind;
            EXPECT_EQ(df, c.df) << "kind " << kind;
        }
        int df = -1;
        double prob = -1;
        EXPECT_NEAR(ComputeRobustChiSquare(KroneckerWeight(sigma), delta, acv, t, c.df, &df, &prob, kRobustMeanScaled),
                    t / 2, kStatisticTolerance);
    }
}

TEST_F(RobustChiSquare, MeanScaledStatisticOfNormalDataUnderATrueModelAveragesItsDf)
{
    // Monte Carlo: 200 normal samples of 500 cases from a one-factor model of
    // six variables (df = 9), each fitted by ML with T = (N - 1) F, the ACV
    // estimated from the sample. With the normal-theory weight the mean-scaled
    // statistic keeps the mean of T, near 9; the weight without the factor
    // 1/2 doubles t1 and halves the statistic. The mean of 200 chi-squares
    // with 9 df has a standard error of .3.
    constexpr int kReplications = 200;
    constexpr int kCases = 500;
    constexpr int kDf = 9;
    constexpr double kMeanTolerance = 1.0;
    const std::vector<std::vector<double>> loadings = {{.7}, {.6}, {.5}, {.8}, {.4}, {.65}};
    const int p = 6;
    SeedRandom(2024);
    Matriz* index = PairIndex(p);
    double sumT = 0.0, sumScaled = 0.0, sumUnhalved = 0.0;
    int fitted = 0;
    for (int rep = 0; rep < kReplications; ++rep) {
        MatrixScope scope;
        Matriz* x = SimulateFactorData(kCases, loadings, false);
        Matriz* r = SampleCorrelations(x);
        Matriz* l = Matriz::Filled(p, 1, 0.0);
        double f = 0.0;
        if (ExtractMaximumLikelihood(r, &l, 1, &f) != kExtractionConverged) continue;
        Matriz* sigma = l->MultiplyBy(l->Transpose());
        for (int v = 0; v < p; ++v) sigma->m_elements[v][v] = 1.0;
        Matriz* acv = EstimateAcvPearson(x, r, &index);
        Matriz* delta = BuildCorrelationJacobian(l, index);
        const double t = (kCases - 1) * f;
        int df = 0;
        double prob = 0.0;
        sumT += t;
        sumScaled += ComputeRobustChiSquare(BuildNormalTheoryWeight(sigma, index), delta, acv, t, kDf, &df, &prob,
                                            kRobustMeanScaled);
        EXPECT_EQ(df, kDf);
        sumUnhalved += ComputeRobustChiSquare(KroneckerWeight(sigma), delta, acv, t, kDf, &df, &prob,
                                              kRobustMeanScaled);
        ++fitted;
    }
    ASSERT_GT(fitted, kReplications * 9 / 10);
    EXPECT_NEAR(sumT / fitted, kDf, kMeanTolerance);
    EXPECT_NEAR(sumScaled / fitted, kDf, kMeanTolerance);
    EXPECT_NEAR(sumUnhalved / fitted, kDf / 2.0, kMeanTolerance);
}

TEST_F(RobustChiSquare, UnweightedProjectorLeavesTheResidualDimensions)
{
    // With W = I and an identity ACV, U is the projector off the column space
    // of Delta: t1 = t2 = q - rank(Delta) = 6 - 4 for one factor of four
    // variables, so the mean-scaled statistic is df T / 2.
    const int p = 4;
    Matriz* index = PairIndex(p);
    Matriz* delta = BuildCorrelationJacobian(MakeMatrix({{.7}, {.5}, {.6}, {.4}}), index);
    int df = 0;
    double prob = 0.0;
    const double t = 10.0;
    EXPECT_NEAR(ComputeRobustChiSquareUnweighted(p, delta, Matriz::Identity(6), t, 4, &df, &prob, kRobustMeanScaled),
                4 * t / 2, kRoundingTolerance);
    // Mean and variance adjusted: T t1 / t2 = T, with floor(4 / 2) = 2 df.
    EXPECT_NEAR(ComputeRobustChiSquareUnweighted(p, delta, Matriz::Identity(6), t, 4, &df, &prob,
                                                 kRobustMeanVarianceAdjusted),
                t, kRoundingTolerance);
    EXPECT_EQ(df, 2);
    EXPECT_NEAR(prob, ChiSquareUpperTail(t, 2), kRoundingTolerance);
}

// The residual map of a least-squares fit is the projection off its
// Jacobian, A = I - Delta (Delta' Delta)^-1 Delta' (one factor: Delta of full
// column rank); from it every kind equals the unweighted correction, on a
// general positive definite ACV.
TEST_F(RobustChiSquare, ResidualMapOfALeastSquaresFitGivesTheUnweightedCorrection)
{
    const int p = 5;
    const int q = p * (p - 1) / 2;
    Matriz* index = PairIndex(p);
    const Matriz* delta = BuildCorrelationJacobian(MakeMatrix({{.7}, {.5}, {.6}, {.4}, {.8}}), index);
    const Matriz* projection = delta->MultiplyBy(delta->Transpose()->MultiplyBy(delta)->Inverse())
                                   ->MultiplyBy(delta->Transpose());
    const Matriz* a = Matriz::Identity(q)->Subtract(projection);
    const Matriz* acv = SpdMatrix(q);
    for (int kind = 0; kind <= 2; ++kind) {
        int dfA = 0, dfU = 0;
        double pA = 0.0, pU = 0.0;
        const double fromMap = ComputeRobustChiSquareOfResiduals(a, acv, 7.5, 5, &dfA, &pA, kind);
        const double unweighted = ComputeRobustChiSquareUnweighted(p, delta, acv, 7.5, 5, &dfU, &pU, kind);
        EXPECT_NEAR(fromMap, unweighted, 1e-9 * std::fabs(unweighted)) << kind;
        EXPECT_EQ(dfA, dfU) << kind;
        EXPECT_NEAR(pA, pU, 1e-9) << kind;
    }
}

TEST_F(RobustChiSquare, KindTableAndClamps)
{
    // With Delta = 0 the sweep inverse is 0 and U = W = I, so A is the ACV:
    // t1 is its trace and t2 the sum of its squared elements.
    const int p = 4;
    Matriz* delta = Matriz::Zeros(6, 4);
    auto acvWith = [](std::vector<double> diagonal, double offDiagonal) {
        Matriz* acv = Matriz::Filled(6, 6, 0.0);
        for (int k = 0; k < 6; ++k) acv->m_elements[k][k] = diagonal[k];
        acv->m_elements[0][1] = acv->m_elements[1][0] = offDiagonal;
        return acv;
    };
    const double lower5 = ChiSquareCriticalLower(5);
    const double upper1 = ChiSquareCriticalUpper(1);
    // t1^2 / t2 = 16 / (4 + 2 c^2) = 3.99.
    const double c399 = std::sqrt((16 / 3.99 - 4) / 2);
    const double sqrt56 = std::sqrt(5.0 / 6.0);
    const struct {
        const char* what;
        std::vector<double> diagonal;
        double offDiagonal;
        int df;
        int kind;
        double statistic;
        int dfOut;
    } cases[] = {
        // t1 = 4, t2 = 6.
        {"mean-scaled", {1, 2, 1, 0, 0, 0}, 0, 5, 0, 5 * 12.0 / 4, 5},
        {"mean and variance adjusted", {1, 2, 1, 0, 0, 0}, 0, 5, 1, 12.0 * 4 / 6, 2},
        {"scaled and shifted", {1, 2, 1, 0, 0, 0}, 0, 5, 2, 5 - sqrt56 * 4 + sqrt56 * 12, 5},
        {"DURAMIX code gets scaled and shifted", {1, 2, 1, 0, 0, 0}, 0, 5, 3, 5 - sqrt56 * 4 + sqrt56 * 12, 5},
        {"unknown code gets scaled and shifted", {1, 2, 1, 0, 0, 0}, 0, 5, 7, 5 - sqrt56 * 4 + sqrt56 * 12, 5},
        {"t1^2/t2 = 3.99 gives 3 df", {1, 1, 1, 1, 0, 0}, c399, 5, 1, 12.0 * 4 / (16 / 3.99), 3},
        // t1 = 1e-6 is raised to the .00005 quantile; t2 = 1e-12 stays.
        {"t1 below the lower quantile", {1e-6, 0, 0, 0, 0, 0}, 0, 5, 0, 5 * 12.0 / lower5, 5},
        // t1 = 40 > the .99995 quantile of 1 df (16.45): clamped; t2 = 1600
        // > 2 is replaced by 2 t1 with the clamped t1.
        {"t1 above the upper quantile, t2 above 2 df", {40, 0, 0, 0, 0, 0}, 0, 1, 1, 12.0 * upper1 / (2 * upper1), 8},
        // t1 = 3, t2 = 9 > 2: t2 = 6.
        {"t2 above twice df", {3, 0, 0, 0, 0, 0}, 0, 1, 1, 12.0 * 3 / 6, 1},
        // A zero ACV: t1 clamped up, t2 = 0 replaced by 2 t1.
        {"zero ACV", {0, 0, 0, 0, 0, 0}, 0, 5, 1, 12.0 * lower5 / (2 * lower5), 1},
    };
    for (const auto& c : cases) {
        MatrixScope scope;
        int df = -1;
        double prob = -1;
        const double s = ComputeRobustChiSquareUnweighted(p, delta, acvWith(c.diagonal, c.offDiagonal), 12.0, c.df,
                                                          &df, &prob, c.kind);
        EXPECT_NEAR(s, c.statistic, kRoundingTolerance) << c.what;
        EXPECT_EQ(df, c.dfOut) << c.what;
        EXPECT_NEAR(prob, ChiSquareUpperTail(c.statistic, c.dfOut), kRoundingTolerance) << c.what;
    }
    // Nothing to correct without degrees of freedom.
    int df = -1;
    double prob = 0;
    EXPECT_EQ(ComputeRobustChiSquareUnweighted(p, delta, acvWith({1, 1, 1, 1, 1, 1}, 0), 3.5, 0, &df, &prob, 0), 3.5);
    EXPECT_EQ(df, 0);
    EXPECT_TRUE(std::isnan(prob));
}

namespace {

// The weight applied without being formed gives the corrections of the
// weight formed element by element, for every kind, on skewed data whose
// ACV is far from normal theory and a two-factor solution.
TEST_F(RobustChiSquare, ImplicitNormalTheoryWeightMatchesTheFormedWeight)
{
    SeedRandom(31);
    const int p = 7;
    const std::vector<std::vector<double>> loadings = {{.7, .1}, {.6, .0}, {.5, .2}, {.1, .7},
                                                       {.0, .6}, {.2, .5}, {.4, .4}};
    Matriz* x = SimulateFactorData(300, loadings, true);
    Matriz* r = SampleCorrelations(x);
    Matriz* index = PairIndex(p);
    Matriz* acv = EstimateAcvPearson(x, r, &index);
    Matriz* l = MakeMatrix({{.7, .1}, {.6, .0}, {.5, .2}, {.1, .7}, {.0, .6}, {.2, .5}, {.4, .4}});
    Matriz* sigma = l->MultiplyBy(l->Transpose());
    for (int v = 0; v < p; ++v) sigma->m_elements[v][v] = 1.0;
    Matriz* delta = BuildCorrelationJacobian(l, index);
    constexpr int kDf = 8;  // ((7 - 2)^2 - 7 - 2) / 2
    constexpr double kT = 25.0;
    for (int kind = 0; kind <= 2; ++kind) {
        int dfFormed = 0, dfImplicit = 0;
        double pFormed = 0.0, pImplicit = 0.0, exactFormed = 0.0, exactImplicit = 0.0;
        const double formed = ComputeRobustChiSquare(BuildNormalTheoryWeight(sigma, index), delta, acv, kT, kDf,
                                                     &dfFormed, &pFormed, kind, &exactFormed);
        const double implicit = ComputeRobustChiSquareNormalTheory(sigma, index, delta, acv, kT, kDf, &dfImplicit,
                                                                   &pImplicit, kind, &exactImplicit);
        EXPECT_NEAR(formed, implicit, kRoundingTolerance * formed) << "kind " << kind;
        EXPECT_EQ(dfFormed, dfImplicit) << "kind " << kind;
        EXPECT_NEAR(exactFormed, exactImplicit, kRoundingTolerance * exactFormed) << "kind " << kind;
        EXPECT_NE(formed, kT) << "kind " << kind;  // the correction did something
    }
}

}  // namespace
