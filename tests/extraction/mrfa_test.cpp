#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "extraction/mrfa.h"
#include "matrix/random.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::ExactCorrelation;
using kalder_testing::PositiveDominant;
using kalder_testing::WithDiagonal;
using kalder_testing::FactorsNear;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::ReferenceFixture;

namespace {

// The driver's number of random starts.
constexpr int kStarts = 10;
// The outer search stops when the objective falls by less than 1e-5 of
// itself; communalities of an exact structure are recovered to this.
constexpr double kRecoveryTol = 1e-3;
// R_h may keep a negative eigenvalue of the order of the inner tolerance.
constexpr double kPsdTol = 1e-4;
// Identities among computed quantities, to rounding.
constexpr double kRoundingTol = 1e-10;
// The GLB's search tolerances, and the share of the common variance below
// which an objective counts as zero in the normal extraction (its outer
// tolerance), which is also its slack; the fast form's zero share and slack
// (its outer tolerance and its GLB's outer tolerance).
constexpr double kGlbTolOuter = 1e-6;
constexpr double kGlbTolInner = 1e-5;
constexpr double kZeroShare = 1e-5;
constexpr double kFastZeroShare = 1e-3;
constexpr double kFastSlackShare = 1e-4;
// The search tolerances of the normal MRFA extraction.
constexpr double kTolOuter = 1e-5;
constexpr double kTolInner = 1e-4;

class Mrfa : public ArenaTest {
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        SeedRandom(20261212);
    }
};

}  // namespace

TEST_F(Mrfa, ExactStructureIsRecoveredWithZeroUnexplainedVariance)
{
    Matriz* lambda = MakeMatrix({{.8, 0}, {.7, .1}, {.6, 0}, {0, .7}, {.1, .6}, {0, .5}});
    Matriz* r = ExactCorrelation(lambda);
    // The fast form's tolerances are 100 times looser.
    const struct {
        decltype(&ExtractMrfa) extract;
        double tol;
    } forms[] = {{ExtractMrfa, kRecoveryTol}, {ExtractMrfaFast, 100 * kRecoveryTol}};
    for (const auto& form : forms) {
        Matriz* l = Matriz::Zeros(6, 2);
        Matriz* reproduced = Matriz::Zeros(6, 6);
        double objective = -7.0;
        const size_t before = g_matrixRegistry.size();
        EXPECT_EQ(form.extract(r, 2, kStarts, &l, &reproduced, &objective), kExtractionConverged);
        EXPECT_EQ(g_matrixRegistry.size(), before) << "only the caller's matrices survive";
        EXPECT_NEAR(objective, 0.0, form.tol);
        EXPECT_TRUE(MatricesNear(reproduced->DiagonalVector(), lambda->RowSumsOfSquares(), form.tol));
        EXPECT_TRUE(MatricesNear(l->MultiplyBy(l->Transpose()), lambda->MultiplyBy(lambda->Transpose()), form.tol));
    }
}

TEST_F(Mrfa, SampleSolutionsKeepReducedMatrixPsdAndReportTheirCommunalities)
{
    ReferenceFixture ref("extraction_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    Matriz* r = ref.Get("r");
    for (int m = 1; m <= 3; ++m) {
        Matriz* l = Matriz::Zeros(9, m);
        Matriz* reproduced = Matriz::Zeros(9, 9);
        double objective = -7.0;
        EXPECT_EQ(ExtractMrfa(r, m, kStarts, &l, &reproduced, &objective), kExtractionConverged);
        ASSERT_NE(l, nullptr);
        Matriz* h = reproduced->DiagonalVector();
        Matriz* rh = WithDiagonal(r, h);
        // R - diag(u) = R_h is positive semidefinite, and no unique variance
        // is negative.
        EXPECT_GE(rh->MinEigenvalue(), -kPsdTol) << "m = " << m;
        EXPECT_LE(h->Max(), 1.0 + kPsdTol);
        // The objective is the unexplained common variance.
        EXPECT_NEAR(objective, rh->Trace() - l->Transpose()->MultiplyBy(l)->Trace(), kPsdTol * 9);
        // Off the diagonal the reproduced matrix is LL'; on it, the
        // communalities, which exceed the row sums of squares by the
        // unexplained part.
        Matriz* llt = l->MultiplyBy(l->Transpose());
        EXPECT_TRUE(MatricesNear(WithDiagonal(llt, h), reproduced, kRoundingTol));
        if (m < 3) {
            EXPECT_GT(h->Subtract(l->RowSumsOfSquares())->Max(), kPsdTol);
        }
        if (m == 1) {
            EXPECT_TRUE(PositiveDominant(l));
        }
    }
}

TEST_F(Mrfa, GreatestLowerBoundOfOneFactorStructure)
{
    // For R = ll' + diag(1 - l^2) with no loading above the sum of the
    // others, h = l^2 is the minimum-trace communality vector: R_h = ll' is
    // positive semidefinite, and Y = the Gram matrix of unit vectors y_i with
    // sum l_i y_i = 0 (they exist by the polygon inequality) has unit
    // diagonal, Y >= 0 and R_h Y = 0, which certifies optimality.
    for (const std::vector<double>& loadings :
         std::vector<std::vector<double>>{{.8, .7, .6}, {.9, .5, .5, .4, .7, .3}}) {
        Matriz* l = MakeColumn(loadings);
        Matriz* r = ExactCorrelation(l);
        const int p = r->m_rows;
        Matriz* common = Matriz::Zeros(p, p);
        double objective = -7.0;
        EXPECT_EQ(ComputeGreatestLowerBound(r, &common, &objective), kExtractionConverged);
        ASSERT_NE(common, nullptr);
        Matriz* squares = l->ElementwiseProduct(l);
        EXPECT_TRUE(MatricesNear(common->DiagonalVector(), squares, kRecoveryTol)) << "p = " << p;
        EXPECT_NEAR(objective, squares->ColumnSums()->m_elements[0][0], kRecoveryTol * p);
        EXPECT_TRUE(MatricesNear(WithDiagonal(common, Matriz::Zeros(p, 1)), WithDiagonal(r, Matriz::Zeros(p, 1)), 0.0));
    }
}

// The Pearson correlations of the Holzinger-Swineford tests (p = 9) and of
// the ordinal example (p = 8) with their GLB communalities, computed by a
// log-barrier method in R (fixtures/make_glb.R).
const char* const kGlbSets[] = {"hs", "ordinal"};

TEST_F(Mrfa, WithOneFactorLessThanVariablesEverySeedGivesTheGreatestLowerBound)
{
    // With p - 1 factors every h that makes R_h singular is an optimum;
    // of them the GLB has the least common variance, and every seed finds
    // it. The replicates of parallel analysis fit with one start, the
    // simulation loops with the fast form.
    ReferenceFixture ref("glb_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    const struct {
        const char* name;
        decltype(&ExtractMrfa) extract;
        int starts;
        double tol;
    } forms[] = {{"ExtractMrfa", ExtractMrfa, kStarts, kRecoveryTol},
                 {"ExtractMrfa, one start", ExtractMrfa, 1, kRecoveryTol},
                 {"ExtractMrfaFast, one start", ExtractMrfaFast, 1, 10 * kRecoveryTol}};
    for (const char* set : kGlbSets) {
        Matriz* r = ref.Get(std::string(set) + "_r");
        Matriz* glb = ref.Get(std::string(set) + "_h");
        const int p = r->m_rows;
        for (const auto& form : forms)
            for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
                SeedRandom(seed);
                Matriz* l = Matriz::Zeros(p, p - 1);
                Matriz* reproduced = Matriz::Zeros(p, p);
                double objective = -7.0;
                EXPECT_EQ(form.extract(r, p - 1, form.starts, &l, &reproduced, &objective), kExtractionConverged);
                ASSERT_NE(reproduced, nullptr);
                Matriz* h = reproduced->DiagonalVector();
                EXPECT_TRUE(MatricesNear(h, glb, form.tol)) << set << ", " << form.name << ", seed " << seed;
                // R_h singular and positive semidefinite: the objective 0.
                EXPECT_NEAR(WithDiagonal(r, h)->MinEigenvalue(), 0.0, kRoundingTol) << set << ", seed " << seed;
                EXPECT_NEAR(objective, 0.0, kRoundingTol);
            }
    }
}

namespace {

// A p x p matrix of examples/, p rows of p values.
Matriz* ExampleMatrix(const std::string& name, int p)
{
    std::ifstream in(std::string(KALDER_TEST_DATA) + "/../examples/" + name);
    Matriz* r = Matriz::Zeros(p, p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) in >> r->m_elements[i][j];
    EXPECT_TRUE(in) << name;
    return r;
}

// A matrix fitted at every caller seed, and the optimum it should reach.
struct SeedCase {
    const char* name;
    Matriz* r;
    int m;
    double objective;
    double objectiveTol;
    double total;     // the optimum's total common variance; NaN: not asked
    const Matriz* h;  // the optimum's communalities, where asked
};

// The fit of one matrix is the same, bit for bit, whatever the caller's
// generator holds, which the fit leaves as it found it; and it is the
// optimum, not merely a repeatable point.
void ExpectEveryCallerSeedGetsTheOptimum(const SeedCase& c)
{
    // The agreement asked of the reproduced total, where the optimum is
    // unique (EveryCallerSeedGetsTheSameOptimum).
    constexpr double kTotalTol = 1e-3;
    constexpr int kSeeds = 10;
    const int p = c.r->m_rows;
    const Matriz* first = nullptr;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        SeedRandom(seed);
        const int nextDraw = DrawRandom();
        SeedRandom(seed);
        Matriz* l = Matriz::Zeros(p, c.m);
        Matriz* reproduced = Matriz::Zeros(p, p);
        double objective = -1.0;
        EXPECT_EQ(ExtractMrfa(c.r, c.m, kStarts, &l, &reproduced, &objective), kExtractionConverged) << c.name;
        EXPECT_EQ(DrawRandom(), nextDraw) << c.name << ", seed " << seed;
        ASSERT_NE(l, nullptr) << c.name;
        if (!first) first = l;
        EXPECT_TRUE(MatricesNear(l, first, 0.0)) << c.name << ", seed " << seed;
        EXPECT_NEAR(objective, c.objective, c.objectiveTol) << c.name << ", seed " << seed;
        if (!std::isnan(c.total)) {
            EXPECT_NEAR(reproduced->Trace(), c.total, kTotalTol) << c.name << ", seed " << seed;
        }
        if (c.h) {
            EXPECT_TRUE(MatricesNear(reproduced->DiagonalVector(), c.h, kRecoveryTol)) << c.name << ", seed " << seed;
        }
    }
}

}  // namespace

TEST_F(Mrfa, EveryCallerSeedGetsTheSameOptimum)
{
    // - correlation_matrix.dat is an exact 3-factor matrix (make_examples.R:
    //   loadings .75 .70 .65 | .70 .60 .55 | .70 .65 .60), so with 4 or 5
    //   factors the minimum is zero and has many optima; the one of least
    //   common variance has the 3-factor communalities, the squared
    //   loadings, whose R_h is positive semidefinite of rank 3 with trace
    //   3.9, the GLB.
    // - Harman's 24 tests with 17 factors have one optimum above zero:
    //   objective .11931236 with a total common variance of 19.081796,
    //   found by an algorithm of R's own that alternates the eigenvectors
    //   with an exact barrier step for the communalities
    //   (fixtures/make_mrfa_harman74.R).
    Matriz* exact = MakeColumn({.75, .70, .65, .70, .60, .55, .70, .65, .60});
    Matriz* squares = exact->ElementwiseProduct(exact);
    const double exactTotal = squares->ColumnSums()->m_elements[0][0];
    ReferenceFixture harman("harman74.txt");
    ReferenceFixture harmanFit("mrfa_harman74.txt");
    ASSERT_TRUE(harman.Loaded() && harmanFit.Loaded());
    // The polish resolves the weighted trace of each inner step to 1e-7
    // (the extraction's inner tolerance / 1000), so the objective is asked
    // to lie within ten times that of the optimum; the extraction's own
    // tolerances stop 2e-4 above it. Near the optimum the objective grows
    // with the square of the distance (2.4e-7 above it, the total is 1.2e-4
    // below), so such an objective keeps the total within .001 of the
    // optimum's.
    constexpr double kConvergedTol = 1e-6;
    const SeedCase cases[] = {
        {"correlation_matrix.dat, 4 factors", ExampleMatrix("correlation_matrix.dat", 9), 4, 0.0, kConvergedTol,
         exactTotal, squares},
        {"correlation_matrix.dat, 5 factors", ExampleMatrix("correlation_matrix.dat", 9), 5, 0.0, kConvergedTol,
         exactTotal, squares},
        {"Harman74, 17 factors", harman.Get("r"), 17, harmanFit.Scalar("objective"), kConvergedTol,
         harmanFit.Scalar("total"), nullptr},
    };
    for (const SeedCase& c : cases) ExpectEveryCallerSeedGetsTheOptimum(c);
}

TEST_F(Mrfa, AtLedermannsBoundEveryCallerSeedGetsTheLeastMinimum)
{
    // At 18 factors, the Ledermann bound taken for 24 and 25 variables, the
    // objective has several local minima: the least that the algorithm of
    // fixtures/make_mrfa_ledermann.R reached (the alternation of
    // make_mrfa_harman74.R, with hops from its best fit) is .0283439 for
    // Harman's 24 tests (the next .0366755) and .0173531 for the 25 bfi
    // items (the next .0187). The valley of the least minimum is flat:
    // polished fits from other streams of starts end up to .2 % above its
    // objective, with totals .02 apart. A fit within .6 % of the reference
    // lies in that minimum; the next one is 8 % higher.
    constexpr double kLeastMinimumShare = 6e-3;
    ReferenceFixture harman("harman74.txt");
    ReferenceFixture bfi("bfi.txt");
    ReferenceFixture ledermann("mrfa_ledermann.txt");
    ASSERT_TRUE(harman.Loaded() && bfi.Loaded() && ledermann.Loaded());
    const double harmanLeast = ledermann.Scalar("harman74_objective");
    const double bfiLeast = ledermann.Scalar("bfi_objective");
    const SeedCase cases[] = {
        {"Harman74, 18 factors", harman.Get("r"), 18, harmanLeast, kLeastMinimumShare * harmanLeast, NAN, nullptr},
        {"bfi, 18 factors", bfi.Get("r"), 18, bfiLeast, kLeastMinimumShare * bfiLeast, NAN, nullptr},
    };
    for (const SeedCase& c : cases) ExpectEveryCallerSeedGetsTheOptimum(c);
}

TEST_F(Mrfa, AtLedermannsBoundMovingOneCommunalityAtATimeLeadsIntoTheLeastMinimum)
{
    // The hops that miss the least minimum of the bfi items at 18 factors
    // mostly end in the one next above it, .0187 (fitted from a random start
    // by fixtures/make_mrfa_next_minimum.R). From there the moves of one
    // communality at a time lead into the valley of the least minimum,
    // .0173531, and leave h where their objective is. Their descents stop
    // at the search's tolerance, where that flat valley still falls (.0176,
    // 1.3 % above its floor; the polish that follows them in the extraction
    // goes on from there), far below the minimum they left (8 % above).
    ReferenceFixture bfi("bfi.txt");
    ReferenceFixture next("mrfa_next_minimum.txt");
    ReferenceFixture ledermann("mrfa_ledermann.txt");
    ASSERT_TRUE(bfi.Loaded() && next.Loaded() && ledermann.Loaded());
    constexpr int kFactors = 18;
    const Matriz* r = bfi.Get("r");
    Matriz* h = next.Get("bfi_next_h")->Copy();
    const double least = ledermann.Scalar("bfi_objective");
    const double objective = MoveEachMrfaCommunality(r, kFactors, h, next.Scalar("bfi_next_objective"));
    EXPECT_LT(objective, 1.02 * least);
    EXPECT_GE(objective, least * (1.0 - 1e-6));
    Matriz* values = Matriz::Zeros(r->m_rows, 1);
    Matriz* vectors = Matriz::Zeros(r->m_rows, r->m_rows);
    ASSERT_EQ(WithDiagonal(r, h)->EigenSymmetric(&values, &vectors), kStatusOk);
    double smallest = 0.0;
    for (int k = kFactors; k < r->m_rows; ++k) smallest += values->m_elements[k][0];
    EXPECT_NEAR(smallest, objective, 1e-9);
}

TEST_F(Mrfa, NearlyExactStructureIsFitted)
{
    // correlation_matrix.dat, an exact 3-factor matrix, with symmetric
    // noise of up to 3e-5 to 3e-4 off the diagonal, fitted with 3 factors:
    // the minimum-trace sweeps of the inner step creep towards its
    // near-singular optimum, and the fit is still made. Its objective is at
    // most that of the exact communalities (raised to make R_h positive
    // semidefinite), and its communalities move from the exact ones to
    // first order in the noise (4.6 times the noise at most, measured).
    Matriz* exact = MakeColumn({.75, .70, .65, .70, .60, .55, .70, .65, .60});
    Matriz* squares = exact->ElementwiseProduct(exact);
    constexpr double kFirstOrder = 10.0;
    for (double noise : {3e-5, 1e-4, 3e-4}) {
        Matriz* r = ExampleMatrix("correlation_matrix.dat", 9);
        for (int i = 0; i < 9; ++i)
            for (int j = i + 1; j < 9; ++j)
                r->m_elements[i][j] = r->m_elements[j][i] += noise * ((3 * i + 5 * j) % 7 - 3) / 3.0;
        Matriz* values = Matriz::Zeros(9, 1);
        Matriz* vectors = Matriz::Zeros(9, 9);
        ASSERT_EQ(WithDiagonal(r, squares)->EigenSymmetric(&values, &vectors), kStatusOk);
        double atExact = 0.0;
        for (int k = 3; k < 9; ++k) atExact += values->m_elements[k][0] - std::min(values->m_elements[8][0], 0.0);
        Matriz* l = Matriz::Zeros(9, 3);
        Matriz* reproduced = Matriz::Zeros(9, 9);
        double objective = -1.0;
        EXPECT_EQ(ExtractMrfa(r, 3, kStarts, &l, &reproduced, &objective), kExtractionConverged) << noise;
        ASSERT_NE(reproduced, nullptr) << noise;
        EXPECT_LE(objective, atExact) << noise;
        EXPECT_GE(objective, 0.0) << noise;
        EXPECT_TRUE(MatricesNear(reproduced->DiagonalVector(), squares, kFirstOrder * noise)) << noise;
        EXPECT_GE(WithDiagonal(r, reproduced->DiagonalVector())->MinEigenvalue(), -kPsdTol) << noise;
    }
}

namespace {

Matriz* AlwaysInfeasible(const Matriz* q, double)
{
    return Matriz::Filled(q->m_rows, 1, -1.0);
}

}  // namespace

TEST_F(Mrfa, LeastCommonVarianceReplacesOnlyOneOfManyOptima)
{
    ReferenceFixture ref("glb_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    Matriz* hs = ref.Get("hs_r");
    const int p = hs->m_rows;
    // 1 - e_min(R) on the whole diagonal makes R_h singular: an optimum
    // with p - 1 factors, not the one of least common variance.
    Matriz* shifted = Matriz::Filled(p, 1, 1.0 - hs->MinEigenvalue());
    // One factor of loadings .9, .3, .2: h = l^2 is the unique optimum
    // (objective 0), while the GLB, with the first loading above the sum of
    // the others, is (.45, .21, .12) and leaves R_h of rank 2.
    Matriz* dominant = MakeColumn({.9, .3, .2});
    Matriz* squares = dominant->ElementwiseProduct(dominant);
    // With loadings .801, .5, .3 the first exceeds the sum of the others by
    // only .001: the GLB (make_glb.R) has a one-factor objective of 3.7e-4,
    // 3.7e-4 of its common variance of .98, which counts as zero at the fast
    // form's share but exceeds the exact solution's 0 by more than its
    // slack. Against a search that stopped short at .002 (h = l^2 + .001,
    // R_h = ll' + .001 I) the GLB does better and replaces it.
    Matriz* nearly = MakeColumn({.801, .5, .3});
    Matriz* nearlyR = ref.Get("nearly_r");
    Matriz* nearlyGlb = ref.Get("nearly_h");
    Matriz* nearlySquares = nearly->ElementwiseProduct(nearly);
    Matriz* stoppedShort = nearlySquares->Add(Matriz::Filled(3, 1, .001));
    const struct {
        const char* name;
        const Matriz* r;
        int m;
        const Matriz* h;
        double objective;
        double zeroShare;
        double slackShare;
        MrfaInnerStep step;
        bool replaced;
        ExtractionStatus status;
    } cases[] = {
        {"one of many optima becomes the GLB", hs, p - 1, shifted, 0.0, kZeroShare, kZeroShare,
         UpdateMrfaCommunalities, true, kExtractionConverged},
        {"a unique optimum stays", ExactCorrelation(dominant), 1, squares, 0.0, kZeroShare, kZeroShare,
         UpdateMrfaCommunalities, false, kExtractionConverged},
        {"without a GLB the optimum stays, flagged as one of many", hs, p - 1, shifted, 0.0, kZeroShare, kZeroShare,
         AlwaysInfeasible, false, kExtractionSomeStartsFailed | kStatusNumericalIssue},
        {"a search that did better than the GLB by more than the slack stays", nearlyR, 1,
         nearlySquares, 0.0, kFastZeroShare, kFastSlackShare, UpdateMrfaCommunalities, false, kExtractionConverged},
        {"a GLB that does better than the search replaces it", nearlyR, 1, stoppedShort, .002,
         kFastZeroShare, kFastSlackShare, UpdateMrfaCommunalities, true, kExtractionConverged},
    };
    for (const auto& c : cases) {
        Matriz* h = c.h->Copy();
        double objective = c.objective;
        EXPECT_EQ(LeastCommonVarianceOptimum(c.r, c.m, kStarts, kGlbTolOuter, kGlbTolInner, c.zeroShare, c.slackShare,
                                             h, &objective, nullptr, c.step), c.status)
            << c.name;
        if (!c.replaced) {
            EXPECT_TRUE(MatricesNear(h, c.h, 0.0)) << c.name;
            EXPECT_EQ(objective, c.objective) << c.name;
        } else if (c.r == hs) {
            EXPECT_TRUE(MatricesNear(h, ref.Get("hs_h"), kRecoveryTol)) << c.name;
            EXPECT_NEAR(objective, 0.0, kRoundingTol) << c.name;
        } else {
            // The objective is the GLB's own, below the search's.
            EXPECT_TRUE(MatricesNear(h, nearlyGlb, kRecoveryTol)) << c.name;
            Matriz* values = Matriz::Zeros(3, 1);
            Matriz* vectors = Matriz::Zeros(3, 3);
            ASSERT_EQ(WithDiagonal(c.r, h)->EigenSymmetric(&values, &vectors), kStatusOk);
            EXPECT_NEAR(objective, values->m_elements[1][0] + values->m_elements[2][0], kRoundingTol) << c.name;
            EXPECT_LT(objective, c.objective) << c.name;
        }
    }
}

TEST_F(Mrfa, UncorrelatedItemsHaveNoCommonVariance)
{
    // An item uncorrelated with all others has communality 0, and a matrix
    // without any correlation has no common variance at all: a failure.
    Matriz* r = MakeMatrix({{1, .56, .48, 0}, {.56, 1, .42, 0}, {.48, .42, 1, 0}, {0, 0, 0, 1}});
    Matriz* common = Matriz::Zeros(4, 4);
    double objective = -7.0;
    EXPECT_EQ(ComputeGreatestLowerBound(r, &common, &objective), kExtractionConverged);
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(MatricesNear(common->DiagonalVector(), MakeColumn({.64, .49, .36, 0}), kRecoveryTol));

    Matriz* identity = Matriz::Identity(4);
    common = Matriz::Zeros(4, 4);
    EXPECT_EQ(ComputeGreatestLowerBound(identity, &common, &objective), kExtractionFailed);
    EXPECT_EQ(common, nullptr);
    EXPECT_EQ(objective, -1.0);
    Matriz* l = Matriz::Zeros(4, 1);
    Matriz* reproduced = Matriz::Zeros(4, 4);
    EXPECT_TRUE(ExtractMrfa(identity, 1, kStarts, &l, &reproduced, &objective) & kExtractionFailed);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(reproduced, nullptr);
    EXPECT_EQ(objective, -1.0);
}

namespace {

// Inner steps that fail on purpose: calls numbered from 1 inside the window
// [g_failFrom, g_failTo] return null (an inner step out of iterations).
int g_innerCalls = 0;
int g_failFrom = 0;
int g_failTo = -1;

Matriz* FailInWindow(const Matriz* q, double tol)
{
    ++g_innerCalls;
    if (g_innerCalls >= g_failFrom && g_innerCalls <= g_failTo) return nullptr;
    return UpdateMrfaCommunalities(q, tol);
}

// Each failed attempt costs one inner-step call; a start gives up after 100.
constexpr int kAttemptsPerStart = 100;

double Search(const Matriz* r, int starts, Matriz** h, int* failedStarts, MrfaInnerStep step)
{
    SeedRandom(5);
    g_innerCalls = 0;
    return SearchMrfaCommunalities(r, 1, starts, kTolOuter, kTolInner, h, failedStarts, step);
}

}  // namespace

TEST_F(Mrfa, FailedStartDoesNotDiscardTheOthers)
{
    Matriz* r = ExactCorrelation(MakeColumn({.8, .7, .6, .5}));
    // One start alone, to learn its inner-step calls and its result.
    g_failFrom = 0;
    g_failTo = -1;
    Matriz* h = Matriz::Zeros(4, 1);
    int failedStarts = -1;
    const double single = Search(r, 1, &h, &failedStarts, FailInWindow);
    ASSERT_GT(single, -1.0);
    const int firstStartCalls = g_innerCalls;

    // A later start that exhausts its attempts leaves the first one's result.
    g_failFrom = firstStartCalls + 1;
    g_failTo = 1000000;
    Matriz* kept = Matriz::Zeros(4, 1);
    Matriz* out = kept;
    EXPECT_DOUBLE_EQ(Search(r, 2, &out, &failedStarts, FailInWindow), single);
    EXPECT_EQ(out, kept);
    EXPECT_TRUE(MatricesNear(kept, h, 0.0));
    EXPECT_EQ(failedStarts, 1);

    // A first start that exhausts its attempts leaves the second one to
    // give the result.
    g_failFrom = 1;
    g_failTo = kAttemptsPerStart;
    out = kept;
    EXPECT_GT(Search(r, 2, &out, &failedStarts, FailInWindow), -1.0);
    EXPECT_EQ(out, kept);
    EXPECT_EQ(failedStarts, 1);

    // Infeasible inner steps count as failed attempts: with nothing else,
    // the search fails instead of turning -1 / a_i^2 into communalities.
    out = kept;
    EXPECT_EQ(Search(r, 2, &out, &failedStarts, AlwaysInfeasible), -1.0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(failedStarts, 2);

    // A matrix holding a non-number fails at once.
    Matriz* broken = r->Copy();
    broken->m_elements[0][1] = broken->m_elements[1][0] = std::nan("");
    out = kept;
    EXPECT_EQ(Search(broken, 2, &out, &failedStarts, FailInWindow), -1.0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Mrfa, InnerStepReturnsFeasibleCommunalities)
{
    // With m = 0 the weights are 1 and Q = R: Q0 + diag(h) must be positive
    // semidefinite up to a tenth of the tolerance.
    ReferenceFixture ref("extraction_reference.txt");
    ASSERT_TRUE(ref.Loaded());
    Matriz* r = ref.Get("r");
    constexpr double kInnerTol = 1e-5;
    Matriz* h = UpdateMrfaCommunalities(r, kInnerTol);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(WithDiagonal(r, h)->MinEigenvalue(), -0.1 * kInnerTol);
    EXPECT_GT(h->Min(), 0.0);
    EXPECT_LE(h->Max(), 1.0);
}
