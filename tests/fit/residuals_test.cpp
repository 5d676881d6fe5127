#include "fit/residuals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extraction/acv.h"
#include "extraction/extraction.h"
#include "fit/classical_fit.h"
#include "matrix/random.h"
#include "tests/extraction/acv_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;

using Residuals = kalder_testing::ArenaTest;

constexpr int kMorgana = 9;
constexpr int kMinres = 2;

TEST_F(Residuals, SummaryRules)
{
    // The median is the lower of the two middle values for an even count.
    EXPECT_EQ(0.0, LowerMedian(MakeColumn({2, -1, 0, 1, -2})));
    EXPECT_EQ(-1.0, LowerMedian(MakeColumn({2, -1, 1, -2})));

    // Kelley's criterion of a correlation matrix: N held in 100..10000.
    const Matriz* r = MakeMatrix({{1.0, 0.3}, {0.3, 1.0}});
    EXPECT_DOUBLE_EQ(std::sqrt(1.0 / 99.0), KelleyCriterion(r, 50));
    EXPECT_DOUBLE_EQ(std::sqrt(1.0 / 499.0), KelleyCriterion(r, 500));
    EXPECT_DOUBLE_EQ(std::sqrt(1.0 / 9999.0), KelleyCriterion(r, 20000));

    // Two variables, one residual.
    const ResidualSummary one = SummarizeResiduals(r, MakeMatrix({{1.0, 0.1}, {0.1, 1.0}}), 200);
    EXPECT_EQ(1, one.count);
    EXPECT_DOUBLE_EQ(0.2, one.smallest);
    EXPECT_DOUBLE_EQ(0.2, one.median);
    EXPECT_DOUBLE_EQ(0.2, one.largest);
    EXPECT_DOUBLE_EQ(0.2, one.mean);
    EXPECT_DOUBLE_EQ(0.0, one.variance);
    EXPECT_DOUBLE_EQ(0.2, one.rmsr);
}

// The WRMR's scale, settled by simulation. The ACV holds the covariances of
// sqrt(N) r, so the sampling variance of r_ij is Gamma_tt / N, and each term
// N (r - sigma)^2 / Gamma_tt is about a squared standard normal deviate less
// what the fit absorbs: under a correct model the WRMR keeps its size
// whatever N, below 1, as the published advice "under 1.0" expects.
// Dividing by Gamma_tt itself would shrink it by sqrt(N) (here from about
// .03 at N = 200 to .015 at N = 800), so that no model could fail. A model
// with one factor too few exceeds 1 and grows with N.
TEST_F(Residuals, WrmrOfACorrectModelStaysUnderOneWhateverN)
{
    SeedRandom(24);
    constexpr int kReplicates = 100;
    const std::vector<std::vector<double>> loadings = {{0.7, 0.0}, {0.6, 0.0}, {0.7, 0.0}, {0.5, 0.0},
                                                       {0.0, 0.7}, {0.0, 0.6}, {0.0, 0.5}, {0.0, 0.7}};
    const auto meanWrmr = [&](int n, int m) {
        double mean = 0.0;
        for (int rep = 0; rep < kReplicates; ++rep) {
            MatrixScope scope;
            const Matriz* x = acv_testing::SimulateFactorData(n, loadings, false);
            const Matriz* r = acv_testing::SampleCorrelations(x);
            Matriz* pairs = Matriz::Filled(28, 2, 0.0);
            const Matriz* gamma = EstimateAcvPearson(x, r, &pairs);
            Matriz* l = Matriz::Filled(8, m, 0.0);
            double chi = 0.0;
            EXPECT_EQ(kExtractionConverged, ExtractUls(r, m, 1e-6, n, &l, &chi));
            mean += ComputeWrmr(r, ReproducedCommonMatrix(l), gamma, pairs, n) / kReplicates;
        }
        return mean;
    };
    const double small = meanWrmr(200, 2);
    const double large = meanWrmr(800, 2);
    // The other scale would give a ratio of 1/2; a mean of 100 values has a
    // sampling error of a few per cent.
    EXPECT_NEAR(1.0, large / small, 0.15) << small << " " << large;
    EXPECT_GT(small, 0.25);
    EXPECT_LT(small, 1.0);
    EXPECT_LT(large, 1.0);
    const double misspecifiedSmall = meanWrmr(200, 1);
    const double misspecifiedLarge = meanWrmr(800, 1);
    EXPECT_GT(misspecifiedSmall, 1.0);
    EXPECT_GT(misspecifiedLarge, 1.5 * misspecifiedSmall);
}

TEST_F(Residuals, WrmrSkipsPairsWithoutVariance)
{
    const Matriz* a = MakeMatrix({{1.0, 0.5, 0.4}, {0.5, 1.0, 0.3}, {0.4, 0.3, 1.0}});
    const Matriz* f = MakeMatrix({{1.0, 0.4, 0.4}, {0.4, 1.0, 0.1}, {0.4, 0.1, 1.0}});
    Matriz* pairs = Matriz::Filled(3, 2, 0.0);
    FillCorrelationPairIndex(pairs);  // (0,1), (0,2), (1,2)
    const Matriz* gamma = MakeMatrix({{0.5, 0, 0}, {0, 0.0, 0}, {0, 0, 2.0}});
    // (0.1^2 / 0.5 + 0.2^2 / 2) N / 2 pairs, N = 100.
    EXPECT_DOUBLE_EQ(std::sqrt((0.01 / 0.5 + 0.04 / 2.0) * 100.0 / 2.0), ComputeWrmr(a, f, gamma, pairs, 100));
    const Matriz* none = Matriz::Filled(3, 3, 0.0);
    EXPECT_TRUE(std::isnan(ComputeWrmr(a, f, none, pairs, 100)));
}

// Three variables numbered 4, 7 and 9 in the data file, N = 101 so that
// Kelley's criterion is sqrt(1/100) = .1: residuals .5, -.3 and .02 give
// standardised residuals 5, -3 and .2.
TEST_F(Residuals, SectionListsTheLargestResidualsWithTheirVariables)
{
    const Matriz* s = MakeMatrix({{1.0, 0.6, 0.1}, {0.6, 1.0, 0.32}, {0.1, 0.32, 1.0}});
    const Matriz* sigma = MakeMatrix({{1.0, 0.1, 0.4}, {0.1, 1.0, 0.3}, {0.4, 0.3, 1.0}});
    const Matriz* labels = MakeColumn({4, 7, 9});
    const std::string text = CaptureReport(
        [&](ReportStream* r) { WriteResidualDistributionNoWrmr(s, sigma, labels, 101, kMinres, r); });
    EXPECT_EQ(0u, text.find("DISTRIBUTION OF RESIDUALS \n\nNumber of Residuals = 3\n\nSummary Statistics for "
                            "Fitted Residuals\n\nSmallest Fitted Residual = -0.3000\n  Median Fitted Residual =  "
                            "0.0200\n Largest Fitted Residual =  0.5000\n"))
        << text;
    EXPECT_NE(text.find("\nLargest Negative Standardized Residuals\n\nResidual for Var   9 and Var   4    -3.00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nLargest Positive Standardized Residuals\n\nResidual for Var   7 and Var   4     5.00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("You should consider computing MORGANA Factor Analysis"), std::string::npos);
    EXPECT_EQ(text.find("WRMR"), std::string::npos);

    const std::string morgana = CaptureReport(
        [&](ReportStream* r) { WriteResidualDistributionNoWrmr(s, sigma, labels, 101, kMorgana, r); });
    EXPECT_EQ(morgana.find("MORGANA"), std::string::npos);
}

TEST_F(Residuals, IntervalFormsBracketTheSampleValues)
{
    auto ref = kalder_testing::LoadMatrixFixture("fit/fixtures/robust_reference.txt");
    const Matriz* s = ref.at("S");
    const Matriz* rc = ReproducedCommonMatrix(ref.at("loadings_uls"));
    const Matriz* sigma = ModelImpliedMatrix(s, rc);
    Matriz* pairs = Matriz::Filled(45, 2, 0.0);
    FillCorrelationPairIndex(pairs);
    std::vector<BootstrapSolution> records;
    for (int b = 0; b < 30; ++b) {
        const Matriz* sb = ref.at("boot_S_" + std::to_string(b));
        const Matriz* lb = ref.at("boot_L_" + std::to_string(b));
        const Matriz* rcb = ReproducedCommonMatrix(lb);
        records.push_back({sb, lb, rcb, ModelImpliedMatrix(sb, rcb)});
    }
    const Matriz* labels = MakeColumn({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const Matriz* gamma = ref.at("gamma");
    const std::string percentile = CaptureReport([&](ReportStream* r) {
        WriteResidualDistributionPercentile(s, sigma, labels, 200, gamma, pairs, 95, records, kMinres, r);
    });
    const std::string bc = CaptureReport([&](ReportStream* r) {
        WriteResidualDistributionBc(s, sigma, labels, 200, gamma, pairs, 95, records, kMinres, r);
    });
    const ResidualSummary sum = SummarizeResiduals(s, sigma, 200);
    for (const auto& [text, prefix] : {std::pair{percentile, "        Bootstrap"}, std::pair{bc, "     BC Bootstrap"}}) {
        for (const char* index : {"RMSR", "WRMR"}) {
            const std::string label = std::string(prefix) + "  95% confidence interval of " + index + "  = (";
            const size_t at = text.find(label);
            ASSERT_NE(at, std::string::npos) << text;
            double lower = 0.0, upper = 0.0;
            ASSERT_EQ(2, std::sscanf(text.c_str() + at + label.size(), "%lf %lf", &lower, &upper));
            const double estimate =
                std::string(index) == "RMSR" ? sum.rmsr : ComputeWrmr(s, sigma, gamma, pairs, 200);
            EXPECT_LE(lower, estimate + 5e-4) << index;
            EXPECT_GE(upper, estimate - 5e-4) << index;
            EXPECT_LT(lower, upper) << index;
        }
        EXPECT_NE(text.find("                           Smallest Fitted Residual = "), std::string::npos);
    }
}

}  // namespace
