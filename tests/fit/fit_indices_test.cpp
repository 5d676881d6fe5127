#include "fit/fit_indices.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>
#include <string>

#include "tests/fit/fit_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Closed forms below are exact up to a few ulps of values of order 1..1000.
constexpr double kExactTol = 1e-12;
// R's values are written to 15 significant digits.
constexpr double kReferenceTol = 1e-9;

std::string RmseaBandText(double x)
{
    return CaptureReport([&](ReportStream* r) { WriteRmseaBand(x, r); });
}

std::string CfiBandText(double x)
{
    return CaptureReport([&](ReportStream* r) { WriteCfiBand(x, r); });
}

TEST(FitBands, EdgesFallIntoTheLowerBandAndNaNIsNotComputable)
{
    const struct {
        double x;
        const char* text;
    } rmsea[] = {
        {0.0, "(between .000 and 0.010 : excellent)\n"},   {0.01, "(between .000 and 0.010 : excellent)\n"},
        {0.0100001, "(between 0.010 and 0.050 : close)\n"}, {0.05, "(between 0.010 and 0.050 : close)\n"},
        {0.08, "(between 0.050 and 0.080 : fair)\n"},       {0.10, "(between 0.080 and 0.100 : mediocre)\n"},
        {0.1000001, "(larger than 0.100 : poor)\n"},        {kNaN, "(not computable)\n"},
    };
    for (const auto& c : rmsea) EXPECT_EQ(RmseaBandText(c.x), c.text) << c.x;
    const struct {
        double x;
        const char* text;
    } cfi[] = {
        {0.8999999, "(lower than 0.900 : poor)\n"},           {0.90, "(between 0.900 and 0.920 : mediocre)\n"},
        {0.92, "(between 0.900 and 0.920 : mediocre)\n"},     {0.95, "(between 0.920 and 0.950 : fair)\n"},
        {0.99, "(between 0.950 and 0.990 : close)\n"},        {0.999, "(larger than 0.990 : excellent)\n"},
        {kNaN, "(not computable)\n"},                         {-kNaN, "(not computable)\n"},
    };
    for (const auto& c : cfi) EXPECT_EQ(CfiBandText(c.x), c.text) << c.x;
}

// Indices of one chi-square, against closed forms worked by hand.
TEST(ChiSquareFit, CasesCoverPerfectFitBandEdgesNoDegreesOfFreedomAndNaN)
{
    const struct Case {
        const char* name;
        double t;
        int df;
        double t0;
        int df0;
        double n;
        double cfi, nnfi, rmsea;
    } cases[] = {
        // T = 0: CFI 1 capped at .999; RMSEA 0; NNFI (500/45) / (500/45 - 1).
        {"perfect fit", 0.0, 10, 500.0, 45, 201.0, 0.999, (500.0 / 45) / (500.0 / 45 - 1), 0.0},
        // RMSEA = sqrt((30 - 10) / 200 / 10) = .1 exactly, the mediocre edge.
        {"RMSEA .10", 30.0, 10, 500.0, 45, 201.0, 1.0 - 20.0 / 455.0, (500.0 / 45 - 3) / (500.0 / 45 - 1), 0.1},
        // T below its df: no misfit, RMSEA 0, CFI capped.
        {"T below df", 8.0, 10, 500.0, 45, 201.0, 0.999, (500.0 / 45 - 0.8) / (500.0 / 45 - 1), 0.0},
        // Worse than the independence model: the bounded CFI is 0 where
        // |(455 - 590) / 455| would read as an excellent .999 after the cap.
        {"worse than independence", 600.0, 10, 100.0, 45, 201.0, 0.0, (100.0 / 45 - 60) / (100.0 / 45 - 1), 
         std::sqrt(590.0 / 200.0 / 10.0)},
        // No degrees of freedom: P, NNFI and RMSEA have no value.
        {"df 0", 5.0, 0, 500.0, 45, 201.0, 1.0 - 5.0 / 455.0, kNaN, kNaN},
        {"df negative", 5.0, -3, 500.0, 45, 201.0, 1.0 - 8.0 / 455.0, kNaN, kNaN},
        // A statistic that is not a number spreads to every index.
        {"NaN statistic", kNaN, 10, 500.0, 45, 201.0, kNaN, kNaN, kNaN},
        // One case: no RMSEA.
        {"N 1", 30.0, 10, 500.0, 45, 1.0, 1.0 - 20.0 / 455.0, (500.0 / 45 - 3) / (500.0 / 45 - 1), kNaN},
    };
    auto expectSame = [](double got, double want, const char* what, const char* name) {
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << name << " " << what << " " << got;
        else
            EXPECT_NEAR(got, want, kExactTol) << name << " " << what;
    };
    for (const Case& c : cases) {
        const ChiSquareFit f = ComputeChiSquareFit(c.t, c.df, c.t0, c.df0, c.n, 30);
        expectSame(f.cfi, c.cfi, "CFI", c.name);
        expectSame(f.nnfi, c.nnfi, "NNFI", c.name);
        expectSame(f.rmsea, c.rmsea, "RMSEA", c.name);
        expectSame(f.bic, c.t + 30 * std::log(c.n), "BIC", c.name);
        if (c.df <= 0) {
            EXPECT_TRUE(std::isnan(f.p)) << c.name;
            EXPECT_TRUE(std::isnan(f.closeFitP)) << c.name;
            EXPECT_TRUE(std::isnan(f.ncp)) << c.name;
        }
    }
    // The bands these cases print.
    EXPECT_EQ(RmseaBandText(ComputeChiSquareFit(30.0, 10, 500.0, 45, 201.0, 30).rmsea),
              "(between 0.080 and 0.100 : mediocre)\n");
    EXPECT_EQ(CfiBandText(ComputeChiSquareFit(600.0, 10, 100.0, 45, 201.0, 30).cfi), "(lower than 0.900 : poor)\n");
    EXPECT_EQ(CfiBandText(ComputeChiSquareFit(kNaN, 10, 500.0, 45, 201.0, 30).cfi), "(not computable)\n");
    EXPECT_EQ(RmseaBandText(ComputeChiSquareFit(kNaN, 10, 500.0, 45, 201.0, 30).rmsea), "(not computable)\n");
}

TEST(ChiSquareFit, DegreesOfFreedomOfTheModels)
{
    EXPECT_EQ(FitDegreesOfFreedom(10, 2), 26);
    EXPECT_EQ(FitDegreesOfFreedom(4, 1), 2);
    EXPECT_EQ(FitDegreesOfFreedom(3, 1), 0);
    EXPECT_EQ(FitDegreesOfFreedom(4, 3), -3);
    EXPECT_EQ(IndependenceDegreesOfFreedom(10), 45);
}

using FitReferenceTest = kalder_testing::ArenaTest;

// lavaan's EFA (Wishart likelihood) reports its chi-square, its baseline
// model's chi-square and the CFI, TLI and RMSEA from them: the same
// definitions applied to lavaan's statistics give lavaan's indices.
TEST_F(FitReferenceTest, IndexDefinitionsAgreeWithLavaan)
{
    auto ref = fit_testing::LoadReference();
    const double* l = ref.at("ml_lavaan")->m_elements[0];
    const double t = l[0], df = l[1], t0 = l[4], df0 = l[5];
    EXPECT_NEAR(ComparativeFitIndex(t, df, t0, df0), l[6], kReferenceTol);
    EXPECT_NEAR(NonNormedFitIndex(t, df, t0, df0), l[7], kReferenceTol);
    EXPECT_NEAR(Rmsea(t, df, fit_testing::kN), l[3], kReferenceTol);
    const ChiSquareFit f = ComputeChiSquareFit(t, static_cast<int>(df), t0, static_cast<int>(df0), fit_testing::kN, 0);
    EXPECT_NEAR(f.p, l[2], kReferenceTol);
}

TEST_F(FitReferenceTest, CloseFitProbabilityAgreesWithTheNormalApproximationInR)
{
    auto ref = fit_testing::LoadReference();
    for (const char* form : {"uls_indices", "ml_indices", "pca_indices"}) {
        const double* v = ref.at(form)->m_elements[0];
        using namespace fit_testing;
        EXPECT_NEAR(CloseFitNoncentrality(v[kDf], kN), v[kNcp], kReferenceTol) << form;
        EXPECT_NEAR(CloseFitProbability(v[kT], v[kDf], kN), v[kCloseFit], 1e-7) << form;
    }
}

// The T-size values and the adjusted cut-offs against the same expansion
// and regressions written out in R.
TEST_F(FitReferenceTest, EquivalenceTestingAgreesWithR)
{
    auto ref = fit_testing::LoadReference();
    using namespace fit_testing;
    const double* v = ref.at("ml_indices")->m_elements[0];
    const double* e = ref.at("ml_equivalence")->m_elements[0];
    const EquivalenceTest eq = ComputeEquivalenceTest(kN, kP, v[kT], v[kT0], v[kDf]);
    ASSERT_TRUE(eq.applicable);
    EXPECT_NEAR(eq.tsRmsea, e[0], kReferenceTol);
    EXPECT_NEAR(eq.rmseaMisspecification, e[1], kReferenceTol);
    EXPECT_NEAR(eq.tsCfi, e[2], kReferenceTol);
    EXPECT_NEAR(eq.cfiMisspecification, e[3], kReferenceTol);
    const BandCutoffs r = AdjustedRmseaCutoffs(v[kDf], kN);
    const BandCutoffs c = AdjustedCfiCutoffs(v[kDf], kN, kP);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.c[i], e[4 + i], kReferenceTol) << i;
        EXPECT_NEAR(c.c[i], e[8 + i], kReferenceTol) << i;
    }
}

// What the T-size noncentrality means: T is the quantile at 1 - Phi(z) of
// the noncentral chi-square with that noncentrality (the largest
// misspecification that T still rejects at the one-sided level). The expansion is an
// approximation; it holds to a fraction of a percent of T here.
TEST(TSizeNoncentrality, TIsTheQuantileOfTheNoncentralChiSquare)
{
    constexpr double kRelativeTol = 2e-3;
    const struct {
        double z, t, df;
    } cases[] = {{kTSizeRmseaDeviate, 52.342, 26}, {kTSizeCfiDeviate, 150.0, 40}, {-kTSizeCfiDeviate, 629.27, 45},
                 {kTSizeRmseaDeviate, 400.0, 100}};
    for (const auto& c : cases) {
        const double lambda = ComputeTSizeNoncentrality(c.z, c.t, c.df);
        ASSERT_GT(lambda, 0.0) << c.t;
        const boost::math::non_central_chi_squared dist(c.df, lambda);
        const double prob = boost::math::cdf(boost::math::normal(), -c.z);
        EXPECT_NEAR(boost::math::quantile(dist, prob), c.t, kRelativeTol * c.t) << c.t << " " << c.df;
    }
}

TEST(TSizeNoncentrality, NeverNegativeAndZeroFarBelowTheDegreesOfFreedom)
{
    // 2T - df + 2 < 0: no real expansion; no positive noncentrality fits.
    EXPECT_EQ(ComputeTSizeNoncentrality(kTSizeRmseaDeviate, 1.0, 30), 0.0);
    // T = 14, df = 26: the expansion is real but negative (about -2.9) and
    // is held at 0.
    EXPECT_EQ(ComputeTSizeNoncentrality(kTSizeRmseaDeviate, 14.0, 26), 0.0);
    EXPECT_TRUE(std::isnan(ComputeTSizeNoncentrality(kTSizeRmseaDeviate, kNaN, 26)));
    // Both models within tolerance: Ts-CFI 1, misspecifications 0.
    const EquivalenceTest e = ComputeEquivalenceTest(200, 10, 14.0, 30.0, 26);
    EXPECT_EQ(e.tsRmsea, 0.0);
    EXPECT_EQ(e.rmseaMisspecification, 0.0);
    EXPECT_EQ(e.tsCfi, 1.0);
    EXPECT_FALSE(ComputeEquivalenceTest(200, 10, 20.0, 30.0, 0).applicable);
    EXPECT_FALSE(ComputeEquivalenceTest(1, 10, 20.0, 30.0, 26).applicable);
}

TEST(EquivalenceTesting, BlockLayoutAndTheNotApplicableForm)
{
    const std::string text = CaptureReport([](ReportStream* r) { WriteEquivalenceTesting(200, 10, 14.0, 30.0, 26, r); });
    // Every "=" of the block stands in column 62.
    size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line.find(" = ") != std::string::npos) {
            EXPECT_EQ(line.find(" = ") + 2, 62u) << line;  // 1-based column of '='
            ++lines;
        }
        start = end + 1;
    }
    EXPECT_EQ(lines, 4);
    EXPECT_NE(text.find("(Ts-RMSEA) =   0.000; (between .000 and"), std::string::npos) << text;
    EXPECT_NE(text.find("(Ts-CFI) =   1.000; (larger than"), std::string::npos) << text;

    const std::string none = CaptureReport([](ReportStream* r) { WriteEquivalenceTesting(200, 10, 20.0, 30.0, 0, r); });
    EXPECT_NE(none.find("EQUIVALENCE TESTING"), std::string::npos);
    EXPECT_NE(none.find("Not applicable"), std::string::npos) << none;
    EXPECT_EQ(none.find("nan"), std::string::npos) << none;
}

}  // namespace
