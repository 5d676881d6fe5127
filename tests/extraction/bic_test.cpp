/*
 * Tests the BIC dimensionality section. It checks the stop rule that ends the list of recorded
 * criteria, and the printed table, which stars every row at the minimum and advises a number of
 * factors. It also runs the whole test on fixture items, on a three-variable matrix where ML fails
 * and the test falls back to ULS, and on a single variable. Each report is captured as text and
 * compared with expected strings built from kHeading and kSeparator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extraction/bic.h"
#include "extraction/extraction.h"
#include "extraction/hull_fit.h"
#include "matrix/matriz.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::MakeMatrix;
using kalder_testing::ReferenceFixture;

const std::string kSeparator = std::string(80, '-') + "\n\n";
const std::string kHeading =
    " SCHWARZ\xE2\x80\x99S BAYESIAN INFORMATION CRITERION (BIC) DIMENSIONALITY TEST\n\nNumber of factors     BIC\n";

// Runs a sequence of criteria through the stop rule as the writer does.
std::vector<double> Recorded(const std::vector<double>& criteria)
{
    // The null-model criterion is always kept. RecordCriterion decides whether each later value is
    // appended, counting rises through the shared counter.
    std::vector<double> bic{criteria[0]};
    int rises = 0;
    for (size_t m = 1; m < criteria.size(); ++m)
        if (!RecordCriterion(bic, criteria[m], &rises)) break;
    return bic;
}

TEST(BicStopRule, EndsAtTheSecondRise)
{
    const struct {
        std::vector<double> criteria;
        size_t recorded;
    } cases[] = {
        {{100, 90, 95, 93, 97, 80}, 5},  // rises at 2 and 4, not consecutive
        {{100, 90, 80, 70, 60}, 5},      // never rises: runs to the end
        {{100, 110, 120, 50}, 3},        // two rises at once
        {{100, NAN, 120, 130, 140}, 5},  // no rise into or out of NaN
    };
    // The second criterion is streamed so that a failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(Recorded(c.criteria).size(), c.recorded) << c.criteria[1];
}

TEST(BicSection, StarsEveryRowAtTheMinimumAndAdvisesTheLast)
{
    const std::string text = CaptureReport([](ReportStream* report) {
        // The minimum, 90, appears at rows 1 and 3, so both are starred. The advised count is the
        // last starred row, 3, and the NaN row prints as "nan".
        WriteBicSection({100, 90, 95, 90, NAN}, 0, report);
    });
    EXPECT_EQ(text, kHeading +
                        "   0                  100.000\n"
                        "   1                   90.000*\n"
                        "   2                   95.000\n"
                        "   3                   90.000*\n"
                        "   4                      nan\n"
                        "       \n"
                        "\n*  Advised number of common factors:    3\n\n" +
                        kSeparator);

    // Fits that stopped at their iteration cap are named under the heading.
    const std::string capped = CaptureReport([](ReportStream* report) {
        // The list {1} names the factor counts whose fit hit its iteration cap. Their warning goes
        // between the title and the column header.
        WriteBicSection({100, 90}, 0, report, {1});
    });
    EXPECT_EQ(capped, kHeading.substr(0, kHeading.find("Number of factors")) +
                          "WARNING: The extraction reached its iteration limit before converging with 1 factor(s). "
                          "Those criteria are based on the last iteration.\n\n" +
                          kHeading.substr(kHeading.find("Number of factors")) +
                          "   0                  100.000\n"
                          "   1                   90.000*\n"
                          "       \n"
                          "\n*  Advised number of common factors:    1\n\n" +
                          kSeparator);
}

using BicTest = ArenaTest;

TEST_F(BicTest, UlsOnTheItemsAdvisesTwoFactors)
{
    ReferenceFixture fixture("dimensionality.txt");
    ASSERT_TRUE(fixture.Loaded());
    const Matriz* r = fixture.Get("items")->CorrelationMatrix();
    const double n = 200;
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteBicDimensionalityTest(r, n, kExtractionUls, 2, report);
    });
    // The null row: (N - 1) SS(R) + ln(N) p(p + 1)/2.
    char row0[64];
    // The count 55 is p(p + 1)/2 for ten items. With N = 200, the null row is 199 times the
    // squared correlations above the diagonal, plus ln(200) times 55.
    std::snprintf(row0, sizeof row0, "   0                 %8.3f\n",
                  (n - 1) * SumOfSquaresAboveDiagonal(r) + std::log(n) * 55);
    // An rfind at position 0 only matches a prefix, so this checks that the report starts with the
    // heading and the null row.
    EXPECT_EQ(text.rfind(kHeading + row0, 0), 0u) << text;
    EXPECT_NE(text.find("\n*  Advised number of common factors:    2\n\n"), std::string::npos) << text;
}

TEST_F(BicTest, FailingMlSwitchesToUlsWithAWarning)
{
    // The first correlations ask for a loading above 1: ML fails at once.
    const Matriz* r = MakeMatrix({{1, .9, .9}, {.9, 1, .5}, {.9, .5, 1}});
    const std::string ml = CaptureReport([&](ReportStream* report) {
        WriteBicDimensionalityTest(r, 200, kExtractionMl, 2, report);
    });
    const std::string uls = CaptureReport([&](ReportStream* report) {
        WriteBicDimensionalityTest(r, 200, kExtractionUls, 2, report);
    });
    const std::string warning = "WARNING: ML could not converge with 1 factor(s). From there on the criterion has "
                                "been computed based on ULS.\n\n";
    // The warning sits exactly where the column header would start, that is, right after the
    // title.
    ASSERT_EQ(ml.find(warning), kHeading.find("Number of"));
    // From the header on, the ML report matches the ULS report, so every criterion after the
    // failure came from ULS.
    EXPECT_EQ(ml.substr(ml.find(warning) + warning.size()), uls.substr(uls.find("Number of")));
}

TEST_F(BicTest, OneVariableShowsTheNullModelAlone)
{
    const std::string text = CaptureReport([](ReportStream* report) {
        WriteBicDimensionalityTest(MakeMatrix({{1}}), 100, kExtractionUls, 2, report);
    });
    char row0[64];
    // With one variable there are no pairs, so the null row is ln(100) times 1. As the only row it
    // is starred, and the advice is 0 factors.
    std::snprintf(row0, sizeof row0, "   0                 %8.3f*\n", std::log(100.0));
    EXPECT_EQ(text, kHeading + row0 + "       \n\n*  Advised number of common factors:    0\n\n" + kSeparator);
}

}  // namespace
