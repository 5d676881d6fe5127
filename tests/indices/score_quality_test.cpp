#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "indices/factor_scores.h"
#include "indices/score_quality.h"
#include "tests/support/matrix_testing.h"
#include "tests/indices/index_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::HasNoNonNumbers;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// NormalCdf is exact to 1e-4 in z, which moves a proportion by less than this.
constexpr double kEptdTolerance = 2e-4;
// The R references solve the same closed forms in double precision.
constexpr double kClosedFormTolerance = 1e-12;
// psych's refit to the implied matrix stops at its own convergence criterion.
constexpr double kPsychRefitTolerance = 1e-4;

using ScoreQuality = ArenaTest;

std::map<std::string, Matriz*> Reference() { return LoadMatrixFixture("indices/fixtures/quality_reference.txt"); }


TEST_F(ScoreQuality, EptdAgreesWithTheDirectSumOverTheGrid)
{
    auto ref = Reference();
    // Linear scores: one posterior SD per factor, used at every node.
    const Matriz* psd = ref["eptd_linear_psd"];
    const Matriz* scores = Matriz::Filled(50, 3, 0.0);
    EXPECT_TRUE(MatricesNear(ComputeEptd(scores, psd), ref["eptd_linear"], kEptdTolerance));
    // Graded scores: kernel-smoothed posterior SDs.
    const Matriz* graded = ref["eptd_graded_scores"];
    const Matriz* gradedPsd = ref["eptd_graded_psd"];
    EXPECT_TRUE(MatricesNear(ComputeEptd(graded, gradedPsd), ref["eptd_graded"], kEptdTolerance));
    // The same scores and SDs on the T metric give the same proportions.
    const Matriz* t = graded->MultiplyScalar(10.0)->AddScalar(50.0);
    EXPECT_TRUE(MatricesNear(ComputeEptd(t, gradedPsd->MultiplyScalar(10.0), true), ref["eptd_graded"],
                             kEptdTolerance));
    // Perfectly precise scores order every pair correctly.
    EXPECT_GT(ComputeEptd(scores, MakeColumn({0.0, 0.0, 0.0}))->m_elements[0][0], 0.9999);
}

TEST_F(ScoreQuality, DeterminacyAgreesWithPsych)
{
    // psych's R2 of a three-factor solution refitted to its implied matrix is
    // the ORION reliability; FDI is its square root.
    auto ref = Reference();
    auto data = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* rho =
        ComputeOrionReliabilities(data["fa_loadings"], data["fa_phi"], data["fa_uniquenesses"]->Diag());
    EXPECT_TRUE(MatricesNear(rho, ref["fdi_psych_r2"], kPsychRefitTolerance));
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteFactorScoreQuality(3, rho, Matriz::Filled(10, 3, 0.0), Matriz::Filled(3, 1, 0.5), false, r);
    });
    std::string fdi = "Factor Determinacy Index (FDI)                  ";
    for (int k = 0; k < 3; ++k) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "    %4.3f ", std::sqrt(ref["fdi_psych_r2"]->m_elements[k][0]));
        fdi += cell;
    }
    EXPECT_NE(text.find(fdi + "\n"), std::string::npos) << text;
}

TEST_F(ScoreQuality, HarmonicMeansTakePositiveValuesOnly)
{
    struct Case {
        std::vector<double> values;
        double floor;
        double expected;
    };
    const Case cases[] = {
        {{0.9, 0.8, 0.0, -0.2, kNaN}, 0.0, 2.0 / (1 / 0.9 + 1 / 0.8)},
        {{0.9, 0.05, 0.8}, 0.1, 2.0 / (1 / 0.9 + 1 / 0.8)},
        {{0.5, 0.5}, 0.0, 0.5},
        {{0.0, -1.0}, 0.0, kNaN},
    };
    for (const Case& c : cases) {
        const double h = PositiveHarmonicMeans(MakeColumn(c.values), c.floor)->m_elements[0][0];
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(h));
        else
            EXPECT_NEAR(h, c.expected, kClosedFormTolerance);
    }
}

TEST_F(ScoreQuality, QualityTableOfABifactorSolution)
{
    // Reliabilities .81, .64, 1 and .49 with exact scores (posterior SD 0).
    const Matriz* rho = MakeColumn({0.81, 0.64, 1.0, 0.49});
    const Matriz* psd = MakeColumn({0.0, 0.0, 0.0, 0.0});
    const Matriz* scores = Matriz::Filled(20, 4, 0.0);
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteFactorScoreQuality(4, rho, scores, psd, true, r); });
    const std::string expected =
        "QUALITY AND EFFECTIVENESS OF FACTOR SCORE ESTIMATES (EXPLORATORY BIFACTOR MODEL)\n\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    const std::string table =
        "                                                    F  1      F  2      F  3       GF \n\n"
        "Factor Determinacy Index (FDI)                      0.900     0.800     1.000   |  0.700\n"
        "ORION marginal reliability                          0.810     0.640     1.000   |  0.490\n"
        "Sensitivity ratio (SR)                              2.065     1.333        --   |  0.980\n"
        "Expected percentage of true differences (EPTD)      100.0%     100.0%     100.0%   |  100.0%\n\n";
    EXPECT_NE(text.find(table), std::string::npos) << text;
    EXPECT_NE(text.find("SR above 2, and EPTDs above 90% are recommended.\n\n\n----"), std::string::npos);
    EXPECT_TRUE(HasNoNonNumbers(text));

    // One factor, graded reliabilities: the harmonic mean of the values above .1.
    const Matriz* graded = MakeColumn({0.81, 0.81, 0.05, 0.0});
    const std::string one = CaptureReport([&](ReportStream* r) {
        WriteFactorScoreQuality(1, graded, Matriz::Filled(4, 1, 0.0), Matriz::Filled(4, 1, 0.3), false, r);
    });
    EXPECT_NE(one.find("EAP marginal reliability                            0.810 \n"), std::string::npos) << one;
}

// One-factor solutions whose ORION reliability is known in closed form:
// 1 - 1 / (1 + sum l^2 / psi).
struct OneFactorSamples {
    BootstrapSolutions samples;
    std::vector<double> reliabilities;
};

OneFactorSamples MakeSamples(int count)
{
    OneFactorSamples s;
    for (int b = 0; b < count; ++b) {
        const double l = 0.3 + 0.6 * ((b * 7) % count) / count;  // a scrambled order
        Matriz* L = Matriz::Filled(4, 1, l);
        Matriz* psi = Matriz::Identity(4)->MultiplyScalar(1.0 - l * l);
        ResampleSolution r;
        r.rotatedLoadings = L;
        r.factorCorrelations = Matriz::Identity(1);
        r.uniqueVariances = psi;
        s.samples.push_back(r);
        const double info = 4.0 * l * l / (1.0 - l * l);
        s.reliabilities.push_back(1.0 - 1.0 / (1.0 + info));
    }
    return s;
}

TEST_F(ScoreQuality, LinearReliabilityIntervalsComeFromTheBootstrapSolutions)
{
    const OneFactorSamples s = MakeSamples(40);
    std::vector<double> sorted = s.reliabilities;
    std::sort(sorted.begin(), sorted.end());
    ReliabilityIntervalOptions options;
    options.method = 1;
    options.confidenceLevel = 90;  // k = floor(10 / 200 * 40) = 2
    options.bootstrapSamples = 40;
    const Matriz* out = ComputeReliabilityIntervals(1, MakeColumn({0.8}), options, s.samples);
    EXPECT_DOUBLE_EQ(out->m_elements[0][0], 0.8);
    EXPECT_NEAR(out->m_elements[0][1], sorted[2], kClosedFormTolerance);
    EXPECT_NEAR(out->m_elements[0][2], sorted[38], kClosedFormTolerance);
}

TEST_F(ScoreQuality, GradedReliabilityIntervalsAreABootstrapEvenWithFewParticipants)
{
    // N = 30 participants and B = 200: more samples than participants.
    std::vector<double> values;
    for (int i = 0; i < 30; ++i) values.push_back(0.6 + 0.01 * i);
    const Matriz* rel = MakeColumn(values);
    ReliabilityIntervalOptions options;
    options.bootstrapSamples = 200;
    for (int method : {1, 2}) {
        options.method = method;
        const Matriz* out = ComputeReliabilityIntervals(1, rel, options, {});
        const double estimate = PositiveHarmonicMeans(rel)->m_elements[0][0];
        EXPECT_NEAR(out->m_elements[0][0], estimate, kClosedFormTolerance);
        EXPECT_LT(out->m_elements[0][1], estimate);
        EXPECT_GT(out->m_elements[0][2], estimate);
        // A resample's harmonic mean lies within the values.
        EXPECT_GE(out->m_elements[0][1], 0.6);
        EXPECT_LE(out->m_elements[0][2], 0.89);
    }
    // Nothing to resample: the limits print as "--".
    options.bootstrapSamples = 0;
    const std::string text = CaptureReport(
        [&](ReportStream* r) { WriteReliabilityIntervals(1, rel, options, {}, false, r); });
    EXPECT_NE(text.find("F   1        0.857                      (   --       --)\n"), std::string::npos) << text;
    EXPECT_TRUE(HasNoNonNumbers(text));
}

TEST_F(ScoreQuality, ModelBasedAddedValueIsTheRSquareOfBothEstimates)
{
    auto ref = Reference();
    const Matriz* out =
        ComputeModelBasedPrmse(ref["prmse_model_rho"], ref["prmse_model_rhoG"], ref["prmse_model_gamma"]);
    EXPECT_TRUE(MatricesNear(out, ref["prmse_model"], kClosedFormTolerance));
    // A primary factor apart from the general factor: nothing from it, its own
    // reliability from both.
    const Matriz* apart = ComputeModelBasedPrmse(MakeColumn({0.7, 0.8}), MakeColumn({0.9}), MakeColumn({0.0, 0.5}));
    EXPECT_DOUBLE_EQ(apart->m_elements[0][1], 0.0);
    EXPECT_NEAR(apart->m_elements[0][2], 0.7, kClosedFormTolerance);
}

TEST_F(ScoreQuality, EmpiricalAddedValueUsesTheObservedCorrelation)
{
    auto ref = Reference();
    const Matriz* out = ComputeEmpiricalPrmse(ref["prmse_emp_scores"], ref["prmse_emp_general"],
                                              ref["prmse_emp_rho"], ref["prmse_emp_psd"], ref["prmse_emp_psdG"]);
    EXPECT_TRUE(MatricesNear(out, ref["prmse_emp"], kClosedFormTolerance));
    // The "both" value depends on the general factor: not 2 rho / (1 + rho).
    for (int k = 0; k < 3; ++k) {
        const double rho = ref["prmse_emp_rho"]->m_elements[k][0];
        EXPECT_GT(std::fabs(out->m_elements[k][2] - 2 * rho / (1 + rho)), 1e-3);
    }
}

// The pairs (1, 2), (2, 1), (3, 4), (4, 3), (5, 5) have the deviations
// (-2, -1, 0, 1, 2) and (-1, -2, 1, 0, 2): r = 8 / 10 and both standard
// deviations sqrt(2). Rows where either value is not a number are left out.
// A power of two on a column leaves r to the last bit and scales the
// column's SD by that power; an offset within the values read (up to 1e9)
// changes neither. Sums of squares taken in one pass gave r = inf, 0/0 and
// 0 in units of 2^-531, 2^-565 and 2^500, and 1.1547 with an offset of 1e8.
TEST_F(ScoreQuality, PairedMomentsAreFreeOfUnitAndOffset)
{
    const double x[] = {1, 2, 3, 4, 5, kNaN, 6};
    const double y[] = {2, 1, 4, 3, 5, 7, std::numeric_limits<double>::infinity()};
    struct Case {
        const char* what;
        int kx, ky;  // the columns times 2^kx and 2^ky
        double offset;
    };
    const Case cases[] = {
        {"unit", 0, 0, 0.0},          {"1e-160", -531, -531, 0.0}, {"1e-170", -565, -565, 0.0},
        {"1e+150", 500, 500, 0.0},    {"2^540", 540, 540, 0.0},    {"mixed", -565, 540, 0.0},
        {"offset 1e8", 0, 0, 1e8},    {"offset 1e9", 0, 0, 1e9},
    };
    const auto moments = [&](const Case& c) {
        Matriz* a = Matriz::Zeros(7, 1);
        Matriz* b = Matriz::Zeros(7, 2);
        for (int i = 0; i < 7; ++i) {
            a->m_elements[i][0] = std::ldexp(x[i] + c.offset, c.kx);
            b->m_elements[i][1] = std::ldexp(y[i] + c.offset, c.ky);
        }
        std::vector<double> out(3);
        PairedMoments(a, 0, b, 1, &out[0], &out[1], &out[2]);
        return out;
    };
    const std::vector<double> unit = moments(cases[0]);
    EXPECT_NEAR(unit[0], std::sqrt(2.0), kClosedFormTolerance);
    EXPECT_NEAR(unit[1], std::sqrt(2.0), kClosedFormTolerance);
    EXPECT_NEAR(unit[2], 0.8, kClosedFormTolerance);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> got = moments(c);
        EXPECT_EQ(got[0], std::ldexp(unit[0], c.kx));
        EXPECT_EQ(got[1], std::ldexp(unit[1], c.ky));
        EXPECT_EQ(got[2], unit[2]);
    }
}

TEST_F(ScoreQuality, AddedValueSectionsPrintDashesForEmptyDenominators)
{
    // A primary reliability of 0 leaves "from the general factor" undefined.
    const Matriz* rho = MakeColumn({0.0, 0.7});
    const std::string model = CaptureReport([&](ReportStream* r) {
        WriteModelBasedPrmse(rho, MakeColumn({0.9}), MakeColumn({0.6, 0.6}), r);
    });
    EXPECT_NE(model.find("(Model based MSE)\n\n"), std::string::npos);
    EXPECT_NE(model.find("F   1      0.000                       0.324                        --\n"),
              std::string::npos)
        << model;
    EXPECT_TRUE(HasNoNonNumbers(model));
    const Matriz* scores = MakeMatrix({{1, 2}, {2, 1}, {3, 3}, {0, 1}});
    const Matriz* general = MakeColumn({1, 2, 3, 0});
    const std::string emp = CaptureReport([&](ReportStream* r) {
        WriteEmpiricalPrmse(scores, general, rho, MakeColumn({0.5, 0.5}), MakeColumn({0.4}), r);
    });
    EXPECT_NE(emp.find("(empirical based MSE)\n\n"), std::string::npos);
    EXPECT_TRUE(HasNoNonNumbers(emp)) << emp;
}

TEST_F(ScoreQuality, ConditionalReliabilitiesLabelTheGeneralFactorAndSkipMissingScores)
{
    const int n = 40;
    Matriz* scores = Matriz::Filled(n, 2, 0.0);
    Matriz* rel = Matriz::Filled(n, 2, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) {
            scores->m_elements[i][k] = (i - n / 2) / 10.0 + k;
            rel->m_elements[i][k] = 0.9 - 0.01 * std::fabs(i - n / 2.0);
        }
    scores->m_elements[3][1] = kNaN;
    rel->m_elements[3][1] = kNaN;
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteConditionalReliabilities(scores, rel, 2, true, r); });
    EXPECT_NE(text.find("FACTOR:  1 \n\n"), std::string::npos);
    EXPECT_NE(text.find("FACTOR: GF\n\n"), std::string::npos);
    EXPECT_TRUE(HasNoNonNumbers(text));
    const std::string pc =
        CaptureReport([&](ReportStream* r) { WriteConditionalReliabilities(scores, rel, 1, false, r); });
    EXPECT_NE(pc.find("COMPONENT:  2 \n\n"), std::string::npos);
}

}  // namespace
