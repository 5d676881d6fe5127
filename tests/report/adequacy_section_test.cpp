/*
 * Checks WriteAdequacySection, the report section on the adequacy of a correlation matrix, against
 * a fixture and against expected text for each AdequacyVariant, along with the KmoVerdict bands
 * and KmoBootstrapInterval. SmallDataSetValues fills an AdequacySectionValues from the small
 * solution's matrix through Determinant, ComputeBartlettSphericity and ComputeKmo, and adds fixed
 * MSA and item-location values. Each test changes only the fields it studies and takes the written
 * text through CaptureReport.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "matrix/kmo.h"
#include "report/adequacy_section.h"
#include "tests/report/section_testing.h"
#include "tests/support/printed_numbers.h"

namespace {

using namespace kalder_testing;

// Adds nothing to ArenaTest; it only groups the tests of this file.
class AdequacySectionTest : public ArenaTest {};

// The values of the small data set's correlations, as the adequacy routines
// give them; MSA and item location are the stand-ins the golden script uses.
AdequacySectionValues SmallDataSetValues(const SmallSolution& s)
{
    AdequacySectionValues v;
    v.matrixType = 2;
    v.numVariables = 6;
    v.determinant = s.r->Determinant();
    v.sampleSize = 24;
    // Bartlett's statistic is computed for the same 24 observations that sampleSize states.
    v.bartlett = ComputeBartlettSphericity(s.r, 24);
    v.kmo = ComputeKmo(*s.r);
    // 0.49999 lies just under 0.5 and 0.50 on it; the user-matrix test flags only the first, which
    // fixes the cut at values below 0.5.
    v.msa = MakeColumn({0.62, 0.58, 0.71, 0.55, 0.49999, 0.50});
    v.itemLocation = MakeMatrix({{4, 1, 0.375}, {3, 2, 0.448}, {0, 2, 0.469},
                                 {5, 3, 0.469}, {1, 3, 0.531}, {2, 4, 0.5625}});
    return v;
}

TEST_F(AdequacySectionTest, ExploratorySectionOfTheSmallDataSetMatchesTheIndependentGolden)
{
    const SmallSolution s = MakeSmallSolution();
    const Naming names = FirstVariables(6);
    const AdequacySectionValues v = SmallDataSetValues(s);
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::Exploratory, v, names.naming, r); });
    EXPECT_EQ(text, ReadFixture("report/fixtures/adequacy_golden.txt"));
}

TEST_F(AdequacySectionTest, KmoVerdictBands)
{
    struct Case {
        double kmo;
        const char* exploratory;
        const char* bootstrap;
    };
    // Each band takes its lower bound: 0.90 is very good, 0.80 good, 0.7999 fair, 0.60 mediocre,
    // 0.50 bad, and only 0.49 falls below. The bootstrap flag changes only the word of that lowest
    // band.
    const Case cases[] = {
        {0.95, "(very good)\n", "(very good)\n"}, {0.90, "(very good)\n", "(very good)\n"},
        {0.80, "(good)\n", "(good)\n"},           {0.7999, "(fair)\n", "(fair)\n"},
        {0.60, "(mediocre)\n", "(mediocre)\n"},   {0.50, "(bad)\n", "(bad)\n"},
        {0.49, "(unacceptable)\n", "(inaceptable)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(KmoVerdict(c.kmo, false), c.exploratory) << c.kmo;
        EXPECT_STREQ(KmoVerdict(c.kmo, true), c.bootstrap) << c.kmo;
    }
}

TEST_F(AdequacySectionTest, AKmoThatIsNotANumberCouldNotBeComputedInEveryVariant)
{
    // A singular matrix (and singular Pearson correlations to fall back on)
    // has no partial correlations: the KMO is not a number.
    const SmallSolution s = MakeSmallSolution();
    const Naming names = FirstVariables(6);
    AdequacySectionValues v = SmallDataSetValues(s);
    v.kmo = std::numeric_limits<double>::quiet_NaN();
    // The bounds are NaN as well, so the bootstrap variants have no finite interval to print
    // either.
    v.kmoLower = v.kmoUpper = v.kmo;
    for (AdequacyVariant variant :
         {AdequacyVariant::Exploratory, AdequacyVariant::ExploratorySmoothed, AdequacyVariant::ExploratoryUser,
          AdequacyVariant::ExploratorySmoothedUser, AdequacyVariant::Confirmatory, AdequacyVariant::ConfirmatoryUser,
          AdequacyVariant::ConfirmatorySmoothed, AdequacyVariant::ConfirmatoryBootstrap,
          AdequacyVariant::ConfirmatorySmoothedBootstrap}) {
        const std::string text = CaptureReport([&](ReportStream* r) { WriteAdequacySection(variant, v, names.naming, r); });
        // The four exploratory variants name the MSA in their failure line; the confirmatory ones
        // name only the KMO.
        const bool exploratory = variant == AdequacyVariant::Exploratory ||
                                 variant == AdequacyVariant::ExploratorySmoothed ||
                                 variant == AdequacyVariant::ExploratoryUser ||
                                 variant == AdequacyVariant::ExploratorySmoothedUser;
        EXPECT_TRUE(text.ends_with(std::string(exploratory ? "Kaiser-Meyer-Olkin (KMO) and MSA could not be computed\n\n"
                                                           : "Kaiser-Meyer-Olkin (KMO) could not be computed\n\n") +
                                   SectionSeparator))
            << text;
        // Whatever the variant, no non-finite number may reach the text.
        EXPECT_FALSE(PrintsNonFiniteValue(text)) << text;
    }
}

// How each variant closes the section after its KMO line.
TEST_F(AdequacySectionTest, EveryVariantClosesAsItsAnalysisNeeds)
{
    const SmallSolution s = MakeSmallSolution();
    const Naming names = FirstVariables(6);
    AdequacySectionValues v = SmallDataSetValues(s);
    // These bounds feed the bootstrap interval line, where they print in fixed-width fields as "
    // 0.512" and "     0.734".
    v.kmoLower = 0.512;
    v.kmoUpper = 0.734;
    const std::string separator = SectionSeparator;
    struct Case {
        AdequacyVariant variant;
        std::string after;  // the text from the KMO verdict to the separator
    };
    // The small set's KMO of 0.51984 falls in the "bad" band. Every variant ends with two blank
    // lines before the separator except ConfirmatorySmoothed, which has one, and the bootstrap
    // variants put their interval line first.
    const Case cases[] = {
        {AdequacyVariant::Confirmatory, "(bad)\n\n\n" + separator},
        {AdequacyVariant::ConfirmatoryUser, "(bad)\n\n\n" + separator},
        {AdequacyVariant::ConfirmatorySmoothed, "(bad)\n\n" + separator},
        {AdequacyVariant::ConfirmatoryBootstrap,
         "(bad)\nBootstrap  95% confidence interval of KMO = (  0.512      0.734)\n\n\n" + separator},
        {AdequacyVariant::ConfirmatorySmoothedBootstrap,
         "(bad)\nBootstrap  95% confidence interval of KMO = (  0.512      0.734)\n\n\n" + separator},
    };
    for (const Case& c : cases) {
        const std::string text = CaptureReport([&](ReportStream* r) { WriteAdequacySection(c.variant, v, names.naming, r); });
        // Without this, the subtraction below would wrap on a shorter text, and substr would throw
        // instead of reporting a mismatch.
        ASSERT_GE(text.size(), c.after.size());
        EXPECT_EQ(text.substr(text.size() - c.after.size()), c.after) << static_cast<int>(c.variant);
        // No confirmatory variant prints MSA anywhere, heading or table.
        EXPECT_FALSE(Contains(text, "MSA")) << static_cast<int>(c.variant);
    }
    // The bootstrap variants use the wider labels.
    const std::string wide = CaptureReport(
        [&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::ConfirmatoryBootstrap, v, names.naming, r); });
    // The bootstrap labels are padded so that "=" stands in column 43; in the other variants it
    // stands in column 31, as the determinant and KMO lines below show.
    EXPECT_TRUE(Contains(wide, "\nDeterminant of the matrix                 = 0.237718223203829\n"
                               "Bartlett's statistic                      =    29.0 (df =    15; P = 0.016215)\n"
                               "Kaiser-Meyer-Olkin (KMO) test             = 0.51984 (bad)\n"));
}

TEST_F(AdequacySectionTest, UserMatrixVariantsListTheMsaInAnalysisOrder)
{
    const SmallSolution s = MakeSmallSolution();
    // Variables 2 and 3 of 8 excluded: rows are numbered by position.
    std::string accented;
    // Each pair of bytes counts as one character, so the label is 50 characters in 100 bytes,
    // longer than the 45-character cut.
    for (int i = 0; i < 50; ++i) accented += "\xC3\xA9";
    const Naming numbered({1, 4, 5, 6, 7, 8});
    // One label is given for each of the eight variables; the two "x" labels belong to the
    // excluded variables 2 and 3 and never appear.
    const Naming labelled({1, 4, 5, 6, 7, 8}, {accented, "x", "x", "four", "five", "six", "seven", "eight"});
    AdequacySectionValues v = SmallDataSetValues(s);
    v.itemLocation = nullptr;
    std::string text = CaptureReport(
        [&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::ExploratoryUser, v, numbered.naming, r); });
    // Rows are numbered 1 to 6 even though the variables kept are 1, 4 to 8. Only 0.49999 gets the
    // asterisk, and the count line says 1.
    EXPECT_TRUE(Contains(text, "NORMED ITEM-MSA INDICES \n\nItems     Normed MSA\n\n"
                               "   1      0.62000 \n   2      0.58000 \n   3      0.71000 \n   4      0.55000 \n"
                               "   5*     0.49999 \n   6      0.50000 \n\n"
                               "* Number of items proposed to be removed: 1\n\n"));
    EXPECT_TRUE(Contains(text, "\n Normed measure of sampling adequacy"));

    // With labels: the label cut at 45 characters (90 bytes here); the two
    // user variants differ by one blank before an unflagged value.
    const std::string cut(accented.substr(0, 90));
    text = CaptureReport(
        [&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::ExploratoryUser, v, labelled.naming, r); });
    EXPECT_TRUE(Contains(text, "\n" + cut + "       0.62000 \n"));
    // "seven" is the fifth variable in analysis order, so it carries the 0.49999; padded to 45
    // columns, it shows the flag right before the value.
    EXPECT_TRUE(Contains(text, "\nseven" + std::string(40, ' ') + "     *0.49999 \n"));
    text = CaptureReport(
        [&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::ExploratorySmoothedUser, v, labelled.naming, r); });
    EXPECT_TRUE(Contains(text, "\n" + cut + "      0.62000 \n"));
}

TEST_F(AdequacySectionTest, KmoThatCannotBeComputedOrFellBackToPearsonIsSaidSo)
{
    const Naming names = FirstVariables(3);
    AdequacySectionValues v;
    v.matrixType = 3;
    v.numVariables = 3;
    v.determinant = 1e-6;  // printed as below the smallest shown value
    v.sampleSize = 0;      // no Bartlett line
    // A KMO of exactly 0 is reported as not computed, just like NaN.
    v.kmo = 0.0;
    std::string text = CaptureReport(
        [&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::ConfirmatorySmoothed, v, names.naming, r); });
    EXPECT_EQ(text, "ADEQUACY OF THE POLYCHORIC CORRELATION MATRIX \n\nDeterminant of the matrix     < 0.000001\n"
                    "Kaiser-Meyer-Olkin (KMO) could not be computed\n\n" + std::string(SectionSeparator));
    text = CaptureReport(
        [&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::ExploratorySmoothedUser, v, names.naming, r); });
    EXPECT_TRUE(Contains(text, "\nKaiser-Meyer-Olkin (KMO) and MSA could not be computed\n\n" + std::string(SectionSeparator)));
    // When the KMO failed, no table of normed MSA follows.
    EXPECT_FALSE(Contains(text, "NORMED"));

    // A polychoric KMO below 0.01 was replaced by the Pearson one: the
    // heading stays, and a line says where the values come from.
    v.kmo = 0.71234;
    v.kmoFromPearson = true;
    v.sampleSize = 50;
    v.bartlett = -1.0;  // not positive definite
    v.msa = MakeColumn({0.7, 0.7, 0.7});
    v.itemLocation = MakeMatrix({{0, 2, 0.5}, {1, 2, 0.5}, {2, 2, 0.5}});
    text = CaptureReport(
        [&](ReportStream* r) { WriteAdequacySection(AdequacyVariant::Exploratory, v, names.naming, r); });
    // A sample size of 50 brings the Bartlett line back, which says why no statistic is given.
    // 0.71234 lies in the fair band, and the Pearson note comes before the item location.
    EXPECT_TRUE(Contains(text, "Bartlett's statistic          : not computed (the matrix is not positive definite)\n"
                               "Kaiser-Meyer-Olkin (KMO) test = 0.71234 (fair)\n"
                               "(KMO and MSA computed from the Pearson correlations of the raw data: the KMO of the "
                               "analysed matrix is below 0.01)\n\nITEM LOCATION"));
}

TEST_F(AdequacySectionTest, BootstrapIntervalOfTheKmoContainsTheSampleValue)
{
    constexpr double kTol = 1e-12;
    // B = 20, L = 90: k = 1, so the interval is (sorted[1], sorted[19]).
    std::vector<double> replicates;
    // The replicates run from 0.70 to 0.89, so sorted[1] is 0.71 and sorted[19] is 0.89, a width
    // of 0.18.
    for (int b = 0; b < 20; ++b) replicates.push_back(0.70 + 0.01 * b);
    const Matriz* column = MakeColumn(replicates);
    double lower = 0.0, upper = 0.0;

    // Inside: unchanged.
    KmoBootstrapInterval(column, 90, 0.75, &lower, &upper);
    EXPECT_NEAR(lower, 0.71, kTol);
    EXPECT_NEAR(upper, 0.89, kTol);
    // Every replicate above the sample KMO: moved down so that the estimate
    // lies a tenth of the width above the new lower bound.
    KmoBootstrapInterval(column, 90, 0.60, &lower, &upper);
    EXPECT_NEAR(upper - lower, 0.18, kTol);
    EXPECT_NEAR(0.60 - lower, 0.018, kTol);
    // Estimate on the upper bound: moved up, the upper bound capped at 1.
    KmoBootstrapInterval(column, 90, 0.89, &lower, &upper);
    EXPECT_NEAR(lower, 0.71 + 0.018, kTol);
    EXPECT_NEAR(upper, 0.89 + 0.018, kTol);
    std::vector<double> high = replicates;
    for (double& x : high) x += 0.12;  // 0.82 .. 1.01
    // Here sorted[19] is 1.01. EXPECT_EQ requires the cap to give exactly 1.0, not a value near
    // it.
    KmoBootstrapInterval(MakeColumn(high), 90, 1.0, &lower, &upper);
    EXPECT_EQ(upper, 1.0);
    // A bound that is not a number takes the sample KMO.
    std::vector<double> broken(20, std::numeric_limits<double>::quiet_NaN());
    // With every replicate NaN, the test checks only that neither bound comes out NaN.
    KmoBootstrapInterval(MakeColumn(broken), 90, 0.8, &lower, &upper);
    EXPECT_FALSE(std::isnan(lower));
    EXPECT_FALSE(std::isnan(upper));
}

}  // namespace
