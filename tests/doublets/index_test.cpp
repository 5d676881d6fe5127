// The indices and reference distributions of the doublet detection against
// closed forms and exact structures, and the inputs that once failed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doublets/doublets.h"
#include "extraction/sectioned_fit.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPearson = 2;
constexpr int kCovariance = 1;
constexpr int kPolychoric = 3;

// One factor with loadings l, unit diagonal.
Matriz* OneFactor(const std::vector<double>& l)
{
    const int p = static_cast<int>(l.size());
    Matriz* r = Matriz::Identity(p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
            if (i != j) r->m_elements[i][j] = l[i] * l[j];
    return r;
}

Matriz* Numbers(int n)
{
    Matriz* s = Matriz::Filled(n, 1, 0.0);
    for (int i = 0; i < n; ++i) s->m_elements[i][0] = i + 1;
    return s;
}

}  // namespace

using DoubletIndexTest = ArenaTest;

TEST_F(DoubletIndexTest, PermutationThresholdsMatchTheNullDistributionOfCorrelations)
{
    // Correlated data: permuting each column makes the variables
    // independent, and a Pearson correlation of N independent normal cases
    // is close to normal with sd 1/sqrt(N). So E|r| = sqrt(2 / (pi N)) and
    // the 95th percentile of |r| is z(.975)/sqrt(N).
    SeedRandom(4242);
    constexpr int kN = 1000;
    constexpr int kReplicates = 400;
    constexpr double kZ975 = 1.959963984540054;
    Matriz* data = Matriz::RandomNormal(kN, 6)->MultiplyBy(OneFactor({.8, .7, .6, .7, .8, .6})->CholeskyUpper());
    Matriz* reference = PermutationReference(data, nullptr, nullptr, kPearson, kReplicates, false);
    ASSERT_NE(reference, nullptr);
    double mean = 0.0;
    double p95 = 0.0;
    ReferenceThresholds(reference, false, &mean, &p95);
    // Standard errors: .019 / sqrt(400 x 15) for the mean; about .002 for
    // the mean of 15 sample quantiles of 400 values.
    EXPECT_NEAR(mean, std::sqrt(2.0 / (kPi * kN)), 0.0015);
    EXPECT_NEAR(p95, kZ975 / std::sqrt(kN), 0.004);

    // The same quantile taken in the test from the pooled reference values.
    std::vector<double> pooled;
    for (int r = 0; r < reference->m_rows; ++r)
        for (int k = 0; k < reference->m_cols; ++k) pooled.push_back(reference->m_elements[r][k]);
    std::sort(pooled.begin(), pooled.end());
    EXPECT_NEAR(p95, pooled[static_cast<size_t>(0.95 * pooled.size())], 0.003);

    // Anti-image references: partial correlations of independent variables
    // have the same null distribution.
    Matriz* partial = PermutationReference(data, nullptr, nullptr, kPearson, kReplicates, true);
    ReferenceThresholds(partial, false, &mean, &p95);
    EXPECT_NEAR(mean, std::sqrt(2.0 / (kPi * kN)), 0.0015);
}

TEST_F(DoubletIndexTest, ErecOfAHeywoodVariableIsLeftOutWithAWarning)
{
    // Covariance-type input fitted without the communality bound: variable 0
    // has the loading 1.1 and a unit diagonal, so its communality is 1.21 in
    // every refit and its scaling stays at the sentinel 1000. A small extra
    // covariance on (0, 1) would then give an EREC value near 1000 x .05,
    // ranked first.
    Matriz* r = OneFactor({1.1, .6, .7, .5, .8, .65, .55});
    r->m_elements[0][1] += 0.05;
    r->m_elements[1][0] = r->m_elements[0][1];
    std::vector<bool> heywood;
    const std::vector<double> values = ComputeErecValues(r, 1, kCovariance, &heywood);
    ASSERT_EQ(heywood.size(), 7u);
    EXPECT_TRUE(heywood[0]);
    for (int t = 1; t < 7; ++t) EXPECT_FALSE(heywood[t]) << t;
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(std::isnan(values[k])) << k;  // the pairs (0, j)
    for (size_t k = 6; k < values.size(); ++k) EXPECT_LT(std::fabs(values[k]), 0.1) << k;

    SeedRandom(11);
    DoubletVariant variant;
    variant.index = kDoubletErec;
    DoubletInput in;
    in.data = Matriz::RandomNormal(300, 7);
    in.dispersion = r;
    in.selectedVariables = Numbers(7);
    in.numFactors = 1;
    in.matrixType = kCovariance;
    in.replicates = 20;
    const DoubletResult result = ComputeDoublets(variant, in);
    ASSERT_FALSE(result.referenceFailed);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("Variable 1 has a communality of 1 or more"), std::string::npos);
    for (const DoubletRow& row : result.decision.rows) {
        EXPECT_NE(row.first, 1);
        EXPECT_LT(row.value, 1.0);
    }
    const std::string text =
        kalder_testing::CaptureReport([&](ReportStream* s) { WriteDoubletSection(variant, result, s); });
    EXPECT_NE(text.find(result.warnings[0] + "\n"), std::string::npos);
}

TEST_F(DoubletIndexTest, ErecResidualMovesWithItsOwnCorrelationOnly)
{
    // The pair's own refit and regressions do not read R(i, j): adding c to
    // it adds exactly c to the sectioned residual of the pair.
    Matriz* r = OneFactor({.7, .6, .5, .8, .4, .65});
    // The refits stop once a sweep lowers the squared residual sum by 1e-8
    // or less; the loadings, and so the residuals, are then good to about
    // 1e-5.
    constexpr double kRefitAccuracy = 1e-5;
    const SectionedResiduals before = ComputeSectionedResiduals(r, 1, kPearson, nullptr);
    constexpr double kShift = 0.07;
    r->m_elements[1][4] += kShift;
    r->m_elements[4][1] += kShift;
    const SectionedResiduals after = ComputeSectionedResiduals(r, 1, kPearson, nullptr);
    const int k = 1 * 6 - 1 * 2 / 2 + (4 - 1 - 1);  // position of (1, 4)
    EXPECT_NEAR(after.residual[k] - before.residual[k], kShift, 1e-9);
    // An exact one-factor matrix: every sectioned residual is zero, also
    // from the warm start.
    Matriz* exact = OneFactor({.7, .6, .5, .8, .4, .65});
    Matriz* full = MakeMatrix({{.7}, {.6}, {.5}, {.8}, {.4}, {.65}});
    for (const Matriz* start : {static_cast<const Matriz*>(nullptr), static_cast<const Matriz*>(full)}) {
        const SectionedResiduals s = ComputeSectionedResiduals(exact, 1, kPearson, start);
        for (double v : s.residual) EXPECT_NEAR(v, 0.0, kRefitAccuracy);
    }
}

TEST_F(DoubletIndexTest, EnideIsZeroForAnExactModelAndSymmetricInThePair)
{
    Matriz* exact = OneFactor({.7, .6, .5, .8, .4, .65});
    Matriz* full = Matriz::Filled(6, 1, 0.0);
    const std::vector<double> values = ComputeEnideValues(exact, 1, kPearson, 1e-10, &full);
    for (double v : values) EXPECT_NEAR(v, 0.0, 1e-6);
    EXPECT_NEAR(std::fabs(full->m_elements[3][0]), 0.8, 1e-6);

    // A planted residual moves the communalities of its own pair most.
    Matriz* r = OneFactor({.7, .6, .5, .8, .4, .65});
    r->m_elements[0][5] += 0.15;
    r->m_elements[5][0] += 0.15;
    const std::vector<double> planted = ComputeEnideValues(r, 1, kPearson, 1e-10);
    const int top = static_cast<int>(std::max_element(planted.begin(), planted.end()) - planted.begin());
    EXPECT_EQ(top, 4);  // (0, 5)
    // Exchanging the two variables' places leaves the pair's value.
    Matriz* order = MakeMatrix({{5}, {1}, {2}, {3}, {4}, {0}});
    const std::vector<double> swapped = ComputeEnideValues(r->SelectRowsAndColumns(order, order), 1, kPearson, 1e-10);
    EXPECT_NEAR(swapped[4], planted[4], 1e-6);
}

TEST_F(DoubletIndexTest, SimulatedCategoriesStartAtEachItemsMinimum)
{
    // Items coded 0..2 and 1..3: a value's code is the minimum plus the
    // number of thresholds not above it.
    Matriz* values = MakeMatrix({{-2.0, -2.0}, {0.0, 0.0}, {0.5, 0.5}, {3.0, 3.0}});
    Matriz* thresholds = MakeMatrix({{-1.0, 0.0}, {-1.0, 1.0}});
    Matriz* minima = MakeMatrix({{0}, {1}});
    Matriz* maxima = MakeMatrix({{2}, {3}});
    Matriz* codes = SimulatedCategories(values, thresholds, minima, maxima);
    EXPECT_TRUE(kalder_testing::MatricesNear(codes, MakeMatrix({{0, 1}, {2, 2}, {2, 2}, {2, 3}}), 0.0));
}

TEST_F(DoubletIndexTest, PolychoricEnideRunsOnItemsCodedFromZeroAndFailsCleanly)
{
    SeedRandom(5);
    constexpr int kN = 400;
    const int p = 6;
    Matriz* x = Matriz::RandomNormal(kN, p)->MultiplyBy(OneFactor({.7, .6, .5, .8, .6, .65})->CholeskyUpper());
    Matriz* codes = Matriz::Filled(kN, p, 0.0);
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < p; ++j) codes->m_elements[i][j] = x->m_elements[i][j] > 0.3 ? 1.0 : 0.0;
    Matriz* minima = Matriz::Filled(p, 1, 0.0);
    Matriz* maxima = Matriz::Filled(p, 1, 1.0);
    Matriz* thresholds = Matriz::Filled(p, 1, 0.0);
    Matriz* poly = codes->PolychoricWithTables(minima, maxima, &thresholds, nullptr);
    ASSERT_NE(poly, nullptr);

    // The simulated items carry the data's own codes 0 and 1.
    Matriz* simulated = SimulatedCategories(x, thresholds, minima, maxima);
    EXPECT_EQ(simulated->ColumnMinima()->Min(), 0.0);
    EXPECT_EQ(simulated->ColumnMaxima()->Max(), 1.0);
    EXPECT_NE(simulated->PolychoricCorrelations(minima, maxima), nullptr);

    DoubletVariant variant;
    ASSERT_TRUE(ChooseDoubletVariant(kDoubletEnide, kPolychoric, false, true, &variant));
    DoubletInput in;
    in.data = codes;
    in.dispersion = poly;
    in.minima = minima;
    in.maxima = maxima;
    in.thresholds = thresholds;
    in.selectedVariables = Numbers(p);
    in.numFactors = 1;
    in.matrixType = kPolychoric;
    in.replicates = 5;
    const DoubletResult result = ComputeDoublets(variant, in);
    EXPECT_FALSE(result.referenceFailed);
    EXPECT_GT(result.meanThreshold, 0.0);

    // A threshold above every simulated value leaves an item constant: no
    // replicate has a polychoric matrix, and the section is the failure
    // section alone.
    thresholds->m_elements[2][0] = 100.0;
    const DoubletResult failed = ComputeDoublets(variant, in);
    EXPECT_TRUE(failed.referenceFailed);
    const std::string text =
        kalder_testing::CaptureReport([&](ReportStream* s) { WriteDoubletSection(variant, failed, s); });
    EXPECT_EQ(text,
              "DETECTING CORRELATED RESIDUALS BASED ON MORGANA METHOD (Minimum expected bias Of Residual and loadinG "
              "vAlues iN sAmple estimates method)\n\n"
              "WARNING: Parallel analysis could not converge. Please try an implementation of Parallel Analysis based "
              "on Pearson Correlations \n\n" +
                  std::string(SectionSeparator));
}

TEST_F(DoubletIndexTest, EnideSmoothsAModelMatrixWithoutCholeskyFactor)
{
    // Covariance-type input with two communalities of 1.21 on a unit
    // diagonal: LL' plus a diagonal with two negative entries has a negative
    // eigenvalue (a rank-one term lifts at most one).
    SeedRandom(9);
    Matriz* r = OneFactor({1.1, 1.1, .6, .7, .5, .8});
    DoubletVariant variant;
    variant.index = kDoubletEnide;
    variant.percentile = false;
    DoubletInput in;
    in.data = Matriz::RandomNormal(200, 6);
    in.dispersion = r;
    in.selectedVariables = Numbers(6);
    in.numFactors = 1;
    in.matrixType = kCovariance;
    in.replicates = 5;
    const DoubletResult result = ComputeDoublets(variant, in);
    EXPECT_FALSE(result.referenceFailed) << result.failureMessage;
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("ridge-smoothed"), std::string::npos);
}

TEST_F(DoubletIndexTest, RobustFormWithoutBootstrapSamplesFindsNone)
{
    SeedRandom(3);
    Matriz* data = Matriz::RandomNormal(200, 6)->MultiplyBy(OneFactor({.7, .6, .5, .8, .6, .65})->CholeskyUpper());
    DoubletVariant variant;
    variant.index = kDoubletFittedResidual;
    variant.robust = true;
    DoubletInput in;
    in.data = data;
    in.dispersion = data->CorrelationMatrix();
    in.selectedVariables = Numbers(6);
    in.numFactors = 1;
    in.replicates = 10;
    const DoubletResult result = ComputeDoublets(variant, in);
    ASSERT_FALSE(result.referenceFailed);
    EXPECT_EQ(result.decision.countMean, 0);
    const std::string text =
        kalder_testing::CaptureReport([&](ReportStream* s) { WriteDoubletSection(variant, result, s); });
    EXPECT_NE(text.find("*  Number of doublets detected: None\n\n"), std::string::npos);
}

TEST_F(DoubletIndexTest, InputsThatCannotBeAnalysedGiveAMessage)
{
    Matriz* r = OneFactor({.7, .6, .5, .8});
    Matriz* data = Matriz::Filled(10, 4, 0.0);
    Matriz* bad = r->Copy();
    bad->m_elements[1][2] = NAN;
    const struct {
        DoubletIndex index;
        const Matriz* dispersion;
        int factors;
        int replicates;
        const char* message;
    } cases[] = {
        {kDoubletErec, r, 3, 10, "too few variables to refit"},
        {kDoubletFittedResidual, r, 0, 10, "number of factors"},
        {kDoubletFittedResidual, r, 1, 0, "number of replicates"},
        {kDoubletAntiImage, bad, 1, 10, "not numbers"},
        {kDoubletAntiImage, nullptr, 1, 10, "must be square"},
    };
    for (const auto& c : cases) {
        DoubletVariant variant;
        variant.index = c.index;
        DoubletInput in;
        in.data = data;
        in.dispersion = c.dispersion;
        in.selectedVariables = Numbers(4);
        in.numFactors = c.factors;
        in.replicates = c.replicates;
        const DoubletResult result = ComputeDoublets(variant, in);
        EXPECT_TRUE(result.referenceFailed);
        EXPECT_NE(result.failureMessage.find(c.message), std::string::npos) << result.failureMessage;
    }
}
