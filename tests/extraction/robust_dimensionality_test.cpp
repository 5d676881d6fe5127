/*
 * Tests the robust fit statistics used to pick a number of factors: closed forms of the null-model
 * robust RMSEA, the DWLS statistic, and the report text written by the robust Hull method and the
 * robust BIC test. RobustTest estimates the pair index and Pearson ACV from the shared items once
 * in SetUp. Every report test reuses that index and ACV, captures the written text and searches it
 * for exact fragments. The Hull helper reseeds the generator before each run, so the captured
 * reports repeat from run to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extraction/acv.h"
#include "extraction/bic.h"
#include "extraction/extraction.h"
#include "extraction/hull.h"
#include "extraction/hull_fit.h"
#include "extraction/robust_chisquare.h"
#include "extraction/robust_hull_fit.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/extraction/dimensionality_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::ExactCorrelation;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::ReferenceFixture;

// The closed forms are checked to rounding of a few operations only.
constexpr double kExactTol = 1e-12;
constexpr int kSeed = 99;
// Every report section tested here ends with this line of 80 dashes and a blank line, so matching
// it pins a fragment to the end of its section.
const std::string kSeparator = std::string(80, '-') + "\n\n";

using RobustFitTest = ArenaTest;

TEST_F(RobustFitTest, NullRobustRmseaClosedFormsAndNoRootOfANegative)
{
    // p = 4: q = 6 correlations, d = 6. With ACV = I, t1 = t2 = 6 and every
    // correction leaves T = Q F unchanged: N = 101, F = .3 gives
    // sqrt((30/100 - 6/100) / 6) = .2. A misfit below its degrees of freedom
    // gives 0 in both forms.
    const Matriz* acv = Matriz::Identity(6);
    // Each correction kind is checked, since with t1 = t2 = d none of them may change T.
    for (int kind : {kRobustMeanScaled, kRobustMeanVarianceAdjusted, kRobustScaledShifted}) {
        int dfUls = 0;
        int df = 0;
        // N = 101 gives Q = 100, so T = 30 and sqrt((30 - 6) / (6 * 100)) = .2.
        EXPECT_NEAR(ComputeNullRobustRmseaUls(acv, 101, 4, 0, 0.3, &dfUls, kind), 0.2, kExactTol) << kind;
        EXPECT_NEAR(ComputeNullRobustRmsea(acv, 101, 4, 0, 0.3, &df, kind), 0.2, kExactTol) << kind;
        EXPECT_EQ(dfUls, 6);
        EXPECT_EQ(df, 6);
        // F = .01 gives T = 1 below d = 6; the exact 0 shows the negative is cut to 0 before the
        // root.
        EXPECT_EQ(ComputeNullRobustRmseaUls(acv, 101, 4, 0, 0.01, &dfUls, kind), 0.0) << kind;
        EXPECT_EQ(ComputeNullRobustRmsea(acv, 101, 4, 0, 0.01, &df, kind), 0.0) << kind;
    }
}

TEST_F(RobustFitTest, DwlsStatisticWeighsEachPairByItsVariance)
{
    // Pairs in index order (0,1), (0,2), (1,2); residuals .1, .2, .3 with
    // variances 1, 2, 0 (the last left out): Q (.01/1 + .04/2).
    const Matriz* r = MakeMatrix({{1, .1, .2}, {.1, 1, .3}, {.2, .3, 1}});
    Matriz* pairs = Matriz::Filled(3, 2, 0.0);
    // Fills the three rows with the pairs in the order the ACV rows follow.
    FillCorrelationPairIndex(pairs);
    const Matriz* acv = MakeMatrix({{1, 0, 0}, {0, 2, 0}, {0, 0, 0}});
    // N = 11 gives Q = 10; the pair with zero variance adds nothing.
    EXPECT_NEAR(DwlsStatistic(r, Matriz::Filled(3, 1, 0.0), acv, pairs, 11), 10 * (0.01 + 0.02), kExactTol);
    // A null loading matrix must give the same value as a zero column.
    EXPECT_NEAR(DwlsStatistic(r, nullptr, acv, pairs, 11), 10 * (0.01 + 0.02), kExactTol);
}

class RobustTest : public kalder_testing::ItemsTest {
protected:
    void SetUp() override
    {
        ItemsTest::SetUp();
        const int p = m_r->m_cols;
        // One row per variable pair, sized before EstimateAcvPearson receives it by address; the
        // same matrix goes to every later call, so its rows stay in step with the ACV.
        m_pairs = Matriz::Filled(p * (p - 1) / 2, 2, 0.0);
        m_acv = EstimateAcvPearson(m_items, m_r, &m_pairs);
    }
    std::string Hull(const Matriz* r, const Matriz* acv, int extraction, int index, int kind)
    {
        // Reseeding here makes each captured Hull report independent of earlier tests.
        SeedRandom(kSeed);
        return CaptureReport([&](ReportStream* report) {
            RunRobustHullMethod(m_items, r, acv, m_pairs, m_items->m_rows, extraction, 2, index, kind, 0, report);
        });
    }
    Matriz* m_pairs = nullptr;
    Matriz* m_acv = nullptr;
};

TEST_F(RobustTest, RobustHullSectionsOnTheItems)
{
    const struct {
        int extraction, index, kind;
        const char* lines;
    } cases[] = {
        {kExtractionUls, kHullCaf, kRobustMeanScaled,
         "\tGoodness-of-fit index:                  CAF (Common part Accounted For).\n"
         "\tMethod for dimensions extraction:       RULS.\n\n\n"},
        {kExtractionMl, kHullCfi, kRobustMeanVarianceAdjusted,
         "\tGoodness-of-fit index:                  Robust CFI (Comparative Fit Index).\n"
         "\tMethod for dimensions extraction:       RMLE.\n\n\n"},
        {kExtractionDwls, kHullRmsea, kRobustScaledShifted,
         "\tGoodness-of-fit index:                  Robust RMSEA (Root Mean Square Error of Approximation).\n"
         "\tMethod for dimensions extraction:       DWLS.\n\n\n"},
    };
    for (const auto& c : cases) {
        const std::string text = Hull(m_r, m_acv, c.extraction, c.index, c.kind);
        // The details block must name the index and the extraction method and be followed at once
        // by the "Number of" line.
        EXPECT_NE(text.find(std::string("Implementation details:\n\n") + c.lines + "Number of"), std::string::npos)
            << text;
        // The advised count must be the last line before the separator.
        EXPECT_NE(text.find("\n*  Advised number of common factors:    2\n\n" + kSeparator), std::string::npos)
            << text;
    }
}

TEST_F(RobustTest, RobustHullStopsWhenTheRmseaIsNotANumber)
{
    // Without sampling variance the null model's scaled statistic divides by
    // a zero trace.
    const Matriz* zero = Matriz::Filled(m_acv->m_rows, m_acv->m_cols, 0.0);
    const std::string text = Hull(m_r, zero, kExtractionUls, kHullRmsea, kRobustMeanScaled);
    // The whole report is the heading and the message: nothing else is printed once the RMSEA
    // fails.
    EXPECT_EQ(text, "HULL METHOD FOR SELECTING THE NUMBER OF COMMON FACTORS (HULL)\n"
                    "(Hull method for selecting the number of common factors, 2011)\n\n"
                    "\nHULL could not be computed based on RMSEA. Please, select CAF instead.\n\n" +
                        kSeparator);
}

TEST_F(RobustTest, RobustHullNamesEveryMlSolutionFittedByUls)
{
    // The first correlations ask for a loading above 1: no ML solution.
    Matriz* heywood = MakeMatrix({{1, .9, .9}, {.9, 1, .5}, {.9, .5, 1}});
    // Pairs for p = 3, matching the three-row identity ACV below.
    Matriz* pairs = Matriz::Filled(3, 2, 0.0);
    FillCorrelationPairIndex(pairs);
    SeedRandom(kSeed);
    const std::string text = CaptureReport([&](ReportStream* report) {
        RunRobustHullMethod(nullptr, heywood, Matriz::Identity(3), pairs, 200, kExtractionMl, 4, kHullCaf,
                            kRobustMeanScaled, 0, report);
    });
    // Both the one- and two-factor ML fits fail on this matrix and must be listed in one warning
    // right after the method line.
    EXPECT_NE(text.find("RMLE.\n\n\nWARNING: ML could not converge with 1, 2 factor(s). Those solutions have been "
                        "computed based on ULS.\n\n"),
              std::string::npos)
        << text;
}

TEST_F(RobustTest, RobustBicGoesOnPastAWellFittingModel)
{
    // An exact one-factor structure fits with T = 0; with a large ACV the
    // scaled-and-shifted value is then negative. It is taken as 0, so the one
    // factor is recorded and advised instead of ending the test at none.
    const int p = 6;
    const double n = 300;
    const Matriz* r = ExactCorrelation(MakeColumn({.8, .75, .7, .65, .6, .55}));
    Matriz* pairs = Matriz::Filled(p * (p - 1) / 2, 2, 0.0);
    FillCorrelationPairIndex(pairs);
    const Matriz* acv = Matriz::Identity(pairs->m_rows)->MultiplyScalar(10.0);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteRobustBicDimensionalityTest(r, n, kExtractionUls, 2, acv, pairs, kRobustScaledShifted, report);
    });
    char expected[256];
    // The zero-factor row carries the misfit term; the fitted rows show only the log(n) term,
    // since their statistic is taken as 0, and the smallest, at one factor, gets the star.
    std::snprintf(expected, sizeof expected,
                  "   0                 %8.3f\n   1                 %8.3f*\n   2                 %8.3f\n"
                  "   3                 %8.3f\n       \n\n*  Advised number of common factors:    1\n\n",
                  (n - 1) * SumOfSquaresAboveDiagonal(r) + std::log(n) * 21, std::log(n) * 12, std::log(n) * 18,
                  std::log(n) * 24);
    EXPECT_NE(text.find(std::string("BIC\n") + expected + kSeparator), std::string::npos) << text;
}

TEST_F(RobustTest, RobustBicOnTheItems)
{
    // Each extraction method must advise the same two factors on these items.
    for (int extraction : {kExtractionUls, kExtractionMl, kExtractionDwls}) {
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteRobustBicDimensionalityTest(m_r, m_items->m_rows, extraction, 2, m_acv, m_pairs,
                                             kRobustMeanScaled, report);
        });
        EXPECT_NE(text.find("\n*  Advised number of common factors:    2\n\n"), std::string::npos) << text;
    }
}

}  // namespace
