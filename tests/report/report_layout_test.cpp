/*
 * Tests the report's layout helpers: row labels and column headers for variables, items and
 * factors, percentile bootstrap intervals and their zero test, and the banner that opens each
 * report. The row-label tests share a VariableNaming that maps table rows to data-file variable
 * numbers through a selection column and optional labels. The banner tests run under a fixed time
 * zone held by their fixture, so the date and time printed from kMorning do not depend on the
 * machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "report/banner.h"
#include "report/report_layout.h"
#include "tests/support/fixed_time_zone.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::CaptureReport;

namespace {

using kalder_testing::MakeColumn;

// Tests that build matrices with MakeColumn run under this fixture.
class ReportLayoutTest : public kalder_testing::ArenaTest {};

TEST_F(ReportLayoutTest, RowLabelsNameTheVariableByFileNumberOrByItsLabelCutOrPaddedTo45Characters)
{
    const std::string exactly45(45, 'a');
    // 50 characters of which 10 take two bytes: a cut by bytes would split
    // one and keep fewer than 45 characters.
    std::string accented;
    // Each repeat is five characters in six bytes: one two-byte character, then bcde. So accented
    // has 50 characters in 60 bytes, and accented45 is exactly its first 45 characters.
    for (int i = 0; i < 10; ++i) accented += "\xC3\xA9" "bcde";
    std::string accented45;
    for (int i = 0; i < 9; ++i) accented45 += "\xC3\xA9" "bcde";
    // labels is indexed by variable number minus one: "abc" is variable 1, exactly45 variable 2,
    // the 50-character label variable 3, accented variable 4 and "unused" variable 5; 12345 has no
    // entry.
    const std::vector<std::string> labels = {"abc", exactly45, exactly45 + "bcdef", accented, "unused"};
    // Variables 2 and 3 of 5 excluded; 10000 and more widen the field.
    const Matriz* selected = MakeColumn({1, 4, 5, 12345});

    struct Case {
        int hasLabels;
        int row;
        bool leadingBlank;
        std::string expected;
    };
    // Without labels a row is V, the number right-aligned in four places, then six blanks; a
    // five-digit number takes five places and still gets six blanks. With labels the text is
    // padded to 45 characters and one blank follows.
    const Case cases[] = {
        {0, 0, false, "V   1      "},
        {0, 1, false, "V   4      "},
        {0, 2, false, "V   5      "},
        {0, 3, false, "V12345      "},
        {0, 1, true, " V   4      "},
        {1, 0, false, "abc" + std::string(42, ' ') + " "},
        {1, 0, true, " abc" + std::string(42, ' ') + " "},
        {1, 1, false, accented45 + " "},
        {1, 2, false, "unused" + std::string(39, ' ') + " "},
        {1, 3, false, "V12345      "},  // no label for that number: it keeps its number
    };
    // The second initializer is hasLabels, as the named instance below shows by setting it to 1.
    // Each case copies this naming and changes only that field.
    const VariableNaming exclusion{selected, 0, &labels};
    for (const Case& c : cases) {
        VariableNaming naming = exclusion;
        naming.hasLabels = c.hasLabels;
        EXPECT_EQ(VariableRowLabel(naming, c.row, c.leadingBlank), c.expected) << c.hasLabels << " row " << c.row;
    }

    // A label of 45 characters is printed whole, one of 46 or more as its
    // first 45.
    const Matriz* longOnes = MakeColumn({2, 3});
    // Rows 0 and 1 select variables 2 and 3, whose labels have 45 and 50 characters; both print as
    // exactly45.
    const VariableNaming named{longOnes, 1, &labels};
    EXPECT_EQ(VariableRowLabel(named, 0), exactly45 + " ");
    EXPECT_EQ(VariableRowLabel(named, 1), exactly45 + " ");

    // The stream receives the same text VariableRowLabel returns for row 1 without a leading
    // blank.
    const std::string written = CaptureReport([&](ReportStream* report) { WriteVariableRowLabel(exclusion, 1, report); });
    EXPECT_EQ(written, "V   4      ");
}

TEST(ReportLayout, HeadersFollowTheLabelsAndTheExtractionMethod)
{
    // Headers are padded to the row-label width: 10 characters without labels and 45 with them.
    EXPECT_EQ(VariableColumnHeader(0), "Variable  ");
    EXPECT_EQ(VariableColumnHeader(1), "Variable" + std::string(37, ' '));
    EXPECT_EQ(ItemColumnHeader(0), "Item      ");
    EXPECT_EQ(ItemColumnHeader(1), "Item" + std::string(41, ' '));

    struct Case {
        int method;
        bool general;
        std::string expected;
    };
    const std::string factors = "   F   1    F   2    F   3 ";
    // Method 1 labels components C, and methods 2 to 5 and 9 label factors F. Methods 0 and 6 give
    // no header at all. With general set, the last column is headed GF or GC instead of its
    // number.
    const Case cases[] = {
        {1, false, "   C   1    C   2    C   3 "},
        {2, false, factors},
        {3, false, factors},
        {4, false, factors},
        {5, false, factors},
        {9, false, factors},
        {0, false, ""},
        {6, false, ""},
        {2, true, "   F   1    F   2         GF "},
        {1, true, "   C   1    C   2         GC "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FactorColumnHeaders(3, c.method, c.general), c.expected) << c.method << " " << c.general;
}

TEST_F(ReportLayoutTest, PercentileIntervalsTakeTheRulesElementsOfTheSortedReplicates)
{
    // The replicates 0..499 in random order: the sorted element i is i.
    std::vector<double> values(500);
    std::iota(values.begin(), values.end(), 0.0);
    std::mt19937 shuffle(7);
    std::shuffle(values.begin(), values.end(), shuffle);
    const Matriz* replicates = MakeColumn(values);

    struct Case {
        int level;
        double lower, upper;
    };
    // With 500 replicates whose sorted values equal their indices, the expectations fit lower =
    // floor(500·α/2) and upper = 500 − lower. At 95% that gives floor(12.5) = 12 and 488; at 99%
    // it gives floor(2.5) = 2 and 498.
    const Case cases[] = {{95, 12, 488}, {90, 25, 475}, {99, 2, 498}};
    for (const Case& c : cases) {
        double lower = -1, upper = -1;
        PercentileInterval(replicates, c.level, &lower, &upper);
        EXPECT_EQ(lower, c.lower) << c.level;
        EXPECT_EQ(upper, c.upper) << c.level;
    }
    EXPECT_EQ(replicates->m_elements[0][0], values[0]);  // the replicates stay as they were

    // A level without a tail reads no element past the column's end.
    double lower = -1, upper = -1;
    // At 100% the expected bounds are the first and the last replicate, 0 and 499, not index 500.
    PercentileInterval(replicates, 100, &lower, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 499);
}

TEST(ReportLayout, OnlyAnIntervalStrictlyOnOneSideOfZeroIsSignificant)
{
    struct Case {
        double lower, upper;
        bool significant;
    };
    // A bound of exactly zero does not count: the lower bound must be above zero or the upper
    // bound below it.
    const Case cases[] = {{0.0, 0.25, false}, {-0.1, 0.2, false}, {0.01, 0.2, true}, {-0.3, -0.05, true}};
    for (const Case& c : cases) EXPECT_EQ(IntervalExcludesZero(c.lower, c.upper), c.significant) << c.lower;
}

// The banner in local time: the tests pin the zone.
class BannerTest : public ::testing::Test {
    // The member lives as long as each test, so the zone is pinned before any banner is written.
    kalder_testing::FixedTimeZone m_zone;
};

// Saturday, December 12, 2026, 09:05:07 UTC.
constexpr int64_t kMorning = 1797066307;

TEST_F(BannerTest, WritesEveryLineInOrderAndEndsWithDashesWithoutAnEmptyLine)
{
    // Module 1 is the exploratory module, so its module line appears between the title and the
    // release line.
    const std::string text = CaptureReport([](ReportStream* report) { WriteReportBanner(1, kMorning, report); });
    const std::string expected =
        "\n"
        "                                   xK A L D E R   \n\n\n"
        "                           Unrestricted Factor Analysis \n\n"
        "                    MODULE FOR EXPLORATORY FACTOR ANALYSIS (EFA)\n\n"
        "                         Release Version  1.00.00  x64bits\n"
        "                                    November, 2024\n\n"
        "                            Drumvale University\n"
        "                                 Ostrel, NORVANE\n\n"
        "                                   Programming:\n"
        "                               Tavin Brelloch\n\n"
        "                            Mathematical Specification:\n"
        "                               Tavin Brelloch\n"
        "                                 Joss Quillard\n\n"
        "                            Date: Saturday, December 12, 2026\n"
        "                            Time: 9:5:7\n" +
        std::string(80, '-') + "\n";
    // The expected time has no zero padding, and the 80-dash line ends the text with no empty line
    // after it.
    EXPECT_EQ(text, expected);
}

TEST_F(BannerTest, TheModuleLineFollowsTheModule)
{
    const std::string efa = "MODULE FOR EXPLORATORY FACTOR ANALYSIS (EFA)";
    const std::string cfa = "MODULE FOR CONFIRMATORY FACTOR ANALYSIS (CFA)";
    // Modules 0 and 3 lie on either side of the two named modules, so the loop checks that only 1
    // and 2 print a module line.
    for (int module : {0, 1, 2, 3}) {
        const std::string text = CaptureReport([&](ReportStream* report) { WriteReportBanner(module, kMorning, report); });
        EXPECT_EQ(text.find(efa) != std::string::npos, module == 1) << module;
        EXPECT_EQ(text.find(cfa) != std::string::npos, module == 2) << module;
        // Without a module line the release line follows the title at once.
        const bool direct =
            text.find("Unrestricted Factor Analysis \n\n                         Release") != std::string::npos;
        EXPECT_EQ(direct, module != 1 && module != 2) << module;
    }
}

}  // namespace
