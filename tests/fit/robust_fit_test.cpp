#include "fit/robust_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "extraction/acv.h"
#include "extraction/robust_chisquare.h"
#include "fit/classical_fit.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::ReadFixture;

// The fixture of make_robust_fit.R: ten ordered bfi items, 200 cases, two
// factors, polychoric correlations and their ACV from lavaan.
constexpr double kN = 200.0;
constexpr double kP = 10.0;
constexpr double kM = 2.0;
constexpr int kFreeParameters = 30;  // p (m + 1)
constexpr int kBootstrapSamples = 30;
// The reference values carry 15 digits; the statistics are sums of a few
// hundred products, the traces of q x q products.
constexpr double kRelativeTolerance = 1e-8;

// Columns of the ours_<estimator> rows.
enum Column { kT, kTr, kDfr, kPr, kT0, kCfi, kNnfi, kBic, kRmsea, kNcp, kCloseFit, kGfi, kAgfi, kGfiNd, kAgfiNd };
// Columns of the lavaan_<estimator> rows.
enum LavaanColumn { kLavChisq, kLavScaled, kLavDfScaled, kLavScalingFactor, kLavRmseaScaled };

class RobustFitTest : public kalder_testing::ArenaTest {
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        m_ref = kalder_testing::LoadMatrixFixture("fit/fixtures/robust_reference.txt");
        m_s = m_ref.at("S");
        m_pairs = Matriz::Filled(45, 2, 0.0);
        FillCorrelationPairIndex(m_pairs);
        for (int b = 0; b < kBootstrapSamples; ++b) {
            const Matriz* sb = m_ref.at("boot_S_" + std::to_string(b));
            const Matriz* lb = m_ref.at("boot_L_" + std::to_string(b));
            const Matriz* rcb = ReproducedCommonMatrix(lb);
            m_records.push_back({sb, lb, rcb, ModelImpliedMatrix(sb, rcb)});
        }
    }

    RobustFitInput Input(const char* loadings, int kind)
    {
        RobustFitInput in;
        in.loadings = m_ref.at(loadings);
        in.s = m_s;
        in.rc = ReproducedCommonMatrix(in.loadings);
        in.sigma = ModelImpliedMatrix(m_s, in.rc);
        in.acv = m_ref.at("gamma");
        in.pairs = m_pairs;
        in.n = kN;
        in.p = kP;
        in.m = kM;
        in.kind = kind;
        in.k = kFreeParameters;
        return in;
    }

    std::map<std::string, Matriz*> m_ref;
    const Matriz* m_s = nullptr;
    Matriz* m_pairs = nullptr;
    std::vector<BootstrapSolution> m_records;
};

void ExpectRelative(double expected, double actual, const std::string& what)
{
    EXPECT_NEAR(actual, expected, kRelativeTolerance * std::max(1.0, std::fabs(expected))) << what;
}

// Every statistic and index of the ULS and DWLS sections, each kind, against
// the definitions written out in R and against lavaan's own corrections
// (lavaan's mean-and-variance-adjusted df is not floored).
TEST_F(RobustFitTest, StatisticsMatchTheReferenceAndLavaan)
{
    struct Case {
        RobustEstimator estimator;
        const char* loadings;
        const char* ours;
        const char* lavaan;
    };
    const Case cases[] = {{RobustEstimator::kUls, "loadings_uls", "ours_uls", "lavaan_uls"},
                          {RobustEstimator::kDwls, "loadings_dwls", "ours_dwls", "lavaan_dwls"}};
    for (const Case& c : cases) {
        for (int kind = 0; kind <= 2; ++kind) {
            const std::string what = std::string(c.ours) + " kind " + std::to_string(kind);
            const RobustFitStatistics st = ComputeRobustFitStatistics(c.estimator, Input(c.loadings, kind));
            const double* r = m_ref.at(c.ours)->m_elements[kind];
            const double* lav = m_ref.at(c.lavaan)->m_elements[kind];
            ASSERT_TRUE(st.chiSquareComputed) << what;
            ExpectRelative(r[kT], st.t, what + " T");
            ExpectRelative(r[kTr], st.tr, what + " Tr");
            EXPECT_EQ(static_cast<int>(r[kDfr]), st.dfr) << what;
            ExpectRelative(r[kPr], st.pr, what + " Pr");
            ExpectRelative(r[kT0], st.indices.t0, what + " T0");
            ExpectRelative(r[kCfi], st.indices.cfi, what + " CFI");
            ExpectRelative(r[kNnfi], st.indices.nnfi, what + " NNFI");
            ExpectRelative(r[kBic], st.indices.bic, what + " BIC");
            ExpectRelative(r[kRmsea], st.indices.rmsea, what + " RMSEA");
            ExpectRelative(r[kNcp], st.indices.ncp, what + " NCP");
            ExpectRelative(r[kCloseFit], st.indices.closeFitP, what + " close fit");
            ExpectRelative(r[kGfi], st.gfi, what + " GFI");
            ExpectRelative(r[kAgfi], st.agfi, what + " AGFI");
            ExpectRelative(r[kGfiNd], st.gfiOffDiagonal, what + " GFI nd");
            ExpectRelative(r[kAgfiNd], st.agfiOffDiagonal, what + " AGFI nd");

            ExpectRelative(lav[kLavChisq], st.t, what + " lavaan chisq");
            ExpectRelative(lav[kLavScaled], st.tr, what + " lavaan chisq.scaled");
            EXPECT_EQ(static_cast<int>(std::floor(lav[kLavDfScaled])), st.dfr) << what;
            // Only where the degrees of freedom coincide.
            if (kind != kRobustMeanVarianceAdjusted)
                ExpectRelative(lav[kLavRmseaScaled], st.indices.rmsea, what + " lavaan rmsea.scaled");
        }
    }
}

TEST_F(RobustFitTest, SectionsMatchTheGoldenTextFromR)
{
    for (int kind = 0; kind <= 2; ++kind) {
        const RobustFitInput in = Input("loadings_uls", kind);
        const std::string text = CaptureReport([&](ReportStream* r) {
            WriteRobustUlsFit(in.loadings, in.s, in.rc, in.sigma, in.acv, in.pairs, kN, kP, kM, kind,
                              kFreeParameters, r);
        });
        EXPECT_EQ(text, ReadFixture("fit/fixtures/golden_robust_uls_kind" + std::to_string(kind) + ".txt"))
            << "kind " << kind;
    }
    {
        const RobustFitInput in = Input("loadings_uls", kRobustScaledShifted);
        const std::string text = CaptureReport([&](ReportStream* r) {
            WriteRobustUlsFitPercentile(in.loadings, in.s, in.rc, in.sigma, in.acv, in.pairs, kN, kP, kM, 95,
                                        m_records, kRobustScaledShifted, kFreeParameters, r);
        });
        EXPECT_EQ(text, ReadFixture("fit/fixtures/golden_robust_uls_kind2_percentile95.txt"));
    }
    {
        const RobustFitInput in = Input("loadings_dwls", kRobustMeanScaled);
        const std::string text = CaptureReport([&](ReportStream* r) {
            WriteRobustDwlsFitPercentile(in.loadings, in.s, in.rc, in.sigma, in.acv, in.pairs, kN, kP, kM, 90,
                                         m_records, kRobustMeanScaled, kFreeParameters, r);
        });
        EXPECT_EQ(text, ReadFixture("fit/fixtures/golden_robust_dwls_kind0_percentile90.txt"));
    }
}

// The percentile intervals at 95 % (B = 30 < 40: no replicate lies outside,
// the upper bound is the largest, index B - 1) and at 90 % (k = 1).
TEST_F(RobustFitTest, PercentileIntervalsMatchTheReference)
{
    struct Case {
        RobustEstimator estimator;
        const char* loadings;
        int kind;
        int level;
        const char* reference;
    };
    const Case cases[] = {
        {RobustEstimator::kUls, "loadings_uls", kRobustScaledShifted, 95, "interval_uls2_95"},
        {RobustEstimator::kUls, "loadings_uls", kRobustScaledShifted, 90, "interval_uls2_90"},
        {RobustEstimator::kDwls, "loadings_dwls", kRobustMeanScaled, 95, "interval_dwls0_95"},
        {RobustEstimator::kDwls, "loadings_dwls", kRobustMeanScaled, 90, "interval_dwls0_90"},
    };
    for (const Case& c : cases) {
        const RobustFitInput in = Input(c.loadings, c.kind);
        const RobustFitStatistics st = ComputeRobustFitStatistics(c.estimator, in);
        const Matriz* columns = ComputeRobustFitReplicates(c.estimator, in, st, m_records, IntervalForm::kPercentile);
        const double estimates[kRobustIndexCount] = {st.indices.rmsea, st.indices.cfi, st.indices.nnfi,
                                                     st.indices.bic,   st.gfi,         st.agfi,
                                                     st.gfiOffDiagonal, st.agfiOffDiagonal};
        const Matriz* expected = m_ref.at(c.reference);
        for (int index = 0; index < kRobustIndexCount; ++index) {
            Matriz* column = Matriz::Filled(kBootstrapSamples, 1, 0.0);
            for (int b = 0; b < kBootstrapSamples; ++b) column->m_elements[b][0] = columns->m_elements[b][index];
            Interval iv = RobustIndexInterval(column, estimates[index], IntervalForm::kPercentile, c.level);
            if (index == kRobustRmsea) iv.lower = std::max(iv.lower, 0.0);
            if (index == kRobustCfi) iv.upper = std::min(iv.upper, 1.0);
            const std::string what = std::string(c.reference) + " index " + std::to_string(index);
            ExpectRelative(expected->m_elements[index][0], iv.lower, what + " lower");
            ExpectRelative(expected->m_elements[index][1], iv.upper, what + " upper");
        }
    }
}

// The "Degrees of Freedom" line of every member with the
// mean-and-variance adjustment, whose degrees of freedom (17) are not the
// model's (26): the ULS and DWLS sections and the ML section with
// percentile intervals show the model's, the ML sections without intervals
// and with BC intervals the corrected statistic's.
TEST_F(RobustFitTest, DegreesOfFreedomLineShowsTheModelsOrTheCorrectedOnes)
{
    const RobustFitInput in = Input("loadings_uls", kRobustMeanVarianceAdjusted);
    struct Case {
        RobustEstimator estimator;
        IntervalForm form;
        bool corrected;
    };
    const Case cases[] = {
        {RobustEstimator::kUls, IntervalForm::kNone, false},       {RobustEstimator::kUls, IntervalForm::kPercentile, false},
        {RobustEstimator::kUls, IntervalForm::kBc, false},         {RobustEstimator::kDwls, IntervalForm::kNone, false},
        {RobustEstimator::kDwls, IntervalForm::kPercentile, false}, {RobustEstimator::kDwls, IntervalForm::kBc, false},
        {RobustEstimator::kMl, IntervalForm::kNone, true},         {RobustEstimator::kMl, IntervalForm::kPercentile, false},
        {RobustEstimator::kMl, IntervalForm::kBc, true},
    };
    for (const Case& c : cases) {
        const RobustFitStatistics st = ComputeRobustFitStatistics(c.estimator, in);
        ASSERT_TRUE(st.chiSquareComputed);
        ASSERT_NE(st.df, st.dfr);
        const std::string text = CaptureReport(
            [&](ReportStream* r) { WriteRobustFitSection(c.estimator, in, c.form, 95, m_records, 0, r); });
        const size_t line = text.find("Degrees of Freedom = ");
        ASSERT_NE(line, std::string::npos);
        EXPECT_EQ(std::atoi(text.c_str() + line + 21), c.corrected ? st.dfr : st.df)
            << static_cast<int>(c.estimator) << " form " << static_cast<int>(c.form);
    }
}

// Replicates that fit better than exactly (their statistic 0: the sample
// reproduced by the model itself), whose CFI without its bounds exceeds 1:
// the BC intervals of ML take the sample's CFI, NNFI and RMSEA for them; the
// other members keep the replicate's own values (the bounded CFI 1, NNFI
// above 1, RMSEA 0).
TEST_F(RobustFitTest, MlBcReplicatesAboveAPerfectFitTakeTheSampleValues)
{
    const RobustFitInput in = Input("loadings_uls", kRobustMeanScaled);
    const BootstrapSolution exact{in.sigma, in.loadings, in.rc, in.sigma};
    std::vector<BootstrapSolution> records = m_records;
    records[0] = records[1] = exact;
    struct Case {
        RobustEstimator estimator;
        IntervalForm form;
        bool replaced;
    };
    const Case cases[] = {{RobustEstimator::kMl, IntervalForm::kBc, true},
                          {RobustEstimator::kMl, IntervalForm::kPercentile, false},
                          {RobustEstimator::kUls, IntervalForm::kBc, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.estimator) * 10 + static_cast<int>(c.form));
        const RobustFitStatistics st = ComputeRobustFitStatistics(c.estimator, in);
        const Matriz* columns = ComputeRobustFitReplicates(c.estimator, in, st, records, c.form);
        for (int b = 0; b < 2; ++b) {
            const double* row = columns->m_elements[b];
            if (c.replaced) {
                EXPECT_EQ(row[kRobustCfi], st.indices.cfi);
                EXPECT_EQ(row[kRobustNnfi], st.indices.nnfi);
                EXPECT_EQ(row[kRobustRmsea], st.indices.rmsea);
            } else {
                EXPECT_EQ(row[kRobustCfi], 1.0);
                EXPECT_GT(row[kRobustNnfi], 1.0);
                EXPECT_EQ(row[kRobustRmsea], 0.0);
            }
        }
        // A replicate that fits worse than exactly keeps its own values.
        EXPECT_LT(columns->m_elements[2][kRobustCfi], 1.0);
        EXPECT_NE(columns->m_elements[2][kRobustRmsea], st.indices.rmsea);
    }
}

// The percentile rule reads index k and B - k, the latter held at B - 1;
// an empty column has no interval; a bound that leaves out the estimate is
// shifted to hold it a tenth of the width inside.
TEST_F(RobustFitTest, PercentileRuleStaysInsideTheReplicates)
{
    std::vector<double> values;
    for (int i = 1; i <= 30; ++i) values.push_back(i);
    const Interval small = RobustIndexInterval(MakeColumn(values), 15.0, IntervalForm::kPercentile, 95);
    EXPECT_EQ(1.0, small.lower);
    EXPECT_EQ(30.0, small.upper);

    const Interval none = RobustIndexInterval(Matriz::Filled(0, 1, 0.0), 1.0, IntervalForm::kPercentile, 95);
    EXPECT_FALSE(none.computable);

    const Interval shifted = RobustIndexInterval(MakeColumn(values), 40.0, IntervalForm::kPercentile, 95);
    EXPECT_DOUBLE_EQ(40.0 + 2.9, shifted.upper);  // width 29, estimate a tenth inside
    EXPECT_DOUBLE_EQ(40.0 + 2.9 - 29.0, shifted.lower);
}

// Every replicate equal to the sample: the BC RMSEA interval has no width
// and says so; the percentile bounds equal the estimate.
TEST_F(RobustFitTest, ReplicatesEqualToTheSampleGiveTheDegenerateForms)
{
    const RobustFitInput in = Input("loadings_uls", kRobustMeanScaled);
    const std::vector<BootstrapSolution> same(kBootstrapSamples, {in.s, in.loadings, in.rc, in.sigma});
    const std::string bc = CaptureReport([&](ReportStream* r) {
        WriteRobustUlsFitBc(in.loadings, in.s, in.rc, in.sigma, in.acv, in.pairs, kN, kP, kM, 95, same,
                            kRobustMeanScaled, kFreeParameters, r);
    });
    EXPECT_NE(bc.find("(RMSEA) =   0.097; BC Bootstrap  95% confidence interval = could not be computed\n"),
              std::string::npos)
        << bc;
    const std::string percentile = CaptureReport([&](ReportStream* r) {
        WriteRobustUlsFitPercentile(in.loadings, in.s, in.rc, in.sigma, in.acv, in.pairs, kN, kP, kM, 95, same,
                                    kRobustMeanScaled, kFreeParameters, r);
    });
    EXPECT_NE(percentile.find("(RMSEA) =   0.097; Bootstrap  95% confidence interval = (  0.097      0.097)\n"),
              std::string::npos)
        << percentile;
}

// A correction whose t1^2 / t2 is below 1 has no degrees of freedom: the
// robust line prints 0 and the section says that the indices dividing by them could not be
// computed, instead of passing off a chi-square on a made-up degree of
// freedom. An ACV that is not positive semidefinite (it happens with
// pairwise polychoric estimates) gives a tiny t1 and a large t2.
TEST_F(RobustFitTest, NoDegreesOfFreedomLeaveTheDividingIndicesUncomputed)
{
    // Four variables, one factor: df = 2, q = 6.
    const Matriz* s = MakeMatrix({{1.0, 0.5, 0.4, 0.3}, {0.5, 1.0, 0.35, 0.45}, {0.4, 0.35, 1.0, 0.2},
                                  {0.3, 0.45, 0.2, 1.0}});
    const Matriz* l = MakeMatrix({{0.7}, {0.7}, {0.5}, {0.5}});
    Matriz* pairs = Matriz::Filled(6, 2, 0.0);
    FillCorrelationPairIndex(pairs);
    const Matriz* gamma = MakeMatrix({{5, 0, 0, 0, 0, 0}, {0, -5, 0, 0, 0, 0}, {0, 0, 5, 0, 0, 0},
                                      {0, 0, 0, -5, 0, 0}, {0, 0, 0, 0, 5, 0}, {0, 0, 0, 0, 0, -5}});
    const Matriz* rc = ReproducedCommonMatrix(l);
    const Matriz* sigma = ModelImpliedMatrix(s, rc);
    RobustFitInput in;
    in.loadings = l;
    in.s = s;
    in.rc = rc;
    in.sigma = sigma;
    in.acv = gamma;
    in.pairs = pairs;
    in.n = kN;
    in.p = 4;
    in.m = 1;
    in.kind = kRobustMeanVarianceAdjusted;
    in.k = 8;
    const RobustFitStatistics st = ComputeRobustFitStatistics(RobustEstimator::kUls, in);
    EXPECT_EQ(0, st.dfr);
    EXPECT_TRUE(std::isnan(st.pr));
    EXPECT_TRUE(std::isnan(st.indices.rmsea));
    EXPECT_TRUE(std::isnan(st.indices.nnfi));
    EXPECT_TRUE(std::isnan(st.agfi));
    EXPECT_TRUE(std::isfinite(st.indices.cfi));

    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteRobustUlsFit(l, s, rc, sigma, gamma, pairs, kN, 4, 1, kRobustMeanVarianceAdjusted, 8, r);
    });
    EXPECT_NE(text.find("(RMSEA) = could not be computed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Degrees of Freedom = 2\n"), std::string::npos) << text;  // the model's
    EXPECT_NE(text.find("Adjusted Chi Square with   0 degrees of freedom = "), std::string::npos) << text;
    EXPECT_NE(text.find("(P = could not be computed)"), std::string::npos) << text;
    EXPECT_NE(text.find("(NNFI; Tucker & Lewis) = could not be computed\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

// ML: lavaan corrects the statistic of the covariance structure, we that of
// the correlation structure with the ACV of the Pearson correlations; for a
// scale-free model the two agree but for the weight of the correlations
// (and lavaan's N for our N - 1, taken out here). Agreement within 1 %.
TEST_F(RobustFitTest, MlCorrectionsAgreeWithLavaan)
{
    constexpr double kDefinitionTolerance = 0.01;
    const Matriz* data = m_ref.at("data_pearson");
    const Matriz* r = data->CorrelationMatrix();
    Matriz* pairs = Matriz::Filled(45, 2, 0.0);
    const Matriz* gamma = EstimateAcvPearson(data, r, &pairs);
    RobustFitInput in;
    in.loadings = m_ref.at("loadings_ml");
    in.s = r;
    in.rc = ReproducedCommonMatrix(in.loadings);
    in.sigma = ModelImpliedMatrix(r, in.rc);
    in.acv = gamma;
    in.pairs = pairs;
    in.n = kN;
    in.p = kP;
    in.m = kM;
    in.k = kFreeParameters;
    const Matriz* lavaan = m_ref.at("lavaan_ml");
    const double nRatio = kN / (kN - 1.0);
    for (int kind = 0; kind <= 2; ++kind) {
        in.kind = kind;
        const RobustFitStatistics st = ComputeRobustFitStatistics(RobustEstimator::kMl, in);
        const double* lav = lavaan->m_elements[kind];
        EXPECT_NEAR(lav[0], st.t * nRatio, 1e-6 * lav[0]) << "kind " << kind;
        if (kind == kRobustScaledShifted) {
            EXPECT_NEAR(lav[1], st.tr, kDefinitionTolerance * lav[1]) << "kind " << kind;
        } else {
            // The scaling factor T / Tr.
            EXPECT_NEAR(lav[0] / lav[1], st.t / st.tr, kDefinitionTolerance * lav[0] / lav[1]) << "kind " << kind;
        }
        EXPECT_EQ(static_cast<int>(std::floor(lav[2])), st.dfr) << "kind " << kind;
    }
}

// The ML section: N = 0 keeps only the headings, the GFI lines and the
// eigenvalues; a DWLS statistic that is not finite replaces the chi-square
// block by one line.
TEST_F(RobustFitTest, SectionsWithoutAStatistic)
{
    const RobustFitInput in = Input("loadings_uls", kRobustMeanScaled);
    const std::string ml = CaptureReport([&](ReportStream* r) {
        WriteRobustMlFit(in.loadings, in.s, in.rc, in.sigma, in.acv, in.pairs, 0.0, kP, kM, kRobustMeanScaled,
                         kFreeParameters, 1, r);
    });
    EXPECT_EQ(0u, ml.find("MODEL-DATA FIT ASSESSMENT\n\n                                  ROBUST GOODNESS OF FIT "
                          "STATISTICS \n\n                                           Goodness of Fit Index (GFI) = "))
        << ml;
    EXPECT_EQ(ml.find("Chi Square"), std::string::npos);
    EXPECT_NE(ml.find("EIGENVALUES OF THE REDUCED CORRELATION MATRIX"), std::string::npos);

    Matriz* gamma = m_ref.at("gamma")->Copy();
    gamma->m_elements[0][0] = std::nan("");
    const std::string dwls = CaptureReport([&](ReportStream* r) {
        WriteRobustDwlsFit(in.loadings, in.s, in.rc, in.sigma, gamma, in.pairs, kN, kP, kM, kRobustMeanScaled,
                           kFreeParameters, r);
    });
    EXPECT_EQ(0u, dwls.find("ROBUST GOODNESS OF FIT STATISTICS \n\n Goodness-of-fit indices based on Chi square "
                            "could not be computed\n\n"))
        << dwls;
}

// The ML section of a correctly specified model agrees with its ULS sibling
// in layout: the labels of its family end in one column.
TEST_F(RobustFitTest, MlSectionAlignsItsLabels)
{
    const RobustFitInput in = Input("loadings_uls", kRobustScaledShifted);
    const std::string ml = CaptureReport([&](ReportStream* r) {
        WriteRobustMlFit(in.loadings, in.s, in.rc, in.sigma, in.acv, in.pairs, kN, kP, kM, kRobustScaledShifted,
                         kFreeParameters, 0, r);
    });
    EXPECT_NE(ml.find("\n      Robust Scaled-and-Shifted Chi Square with  26 degrees of freedom = "),
              std::string::npos)
        << ml;
    EXPECT_NE(ml.find("\n                        Schwarz\xE2\x80\x99s Bayesian Information Criterion (BIC) = "),
              std::string::npos)
        << ml;
}

}  // namespace
