#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extraction/acv.h"
#include "report/descriptives_section.h"
#include "tests/report/section_testing.h"

namespace {

using namespace kalder_testing;

class DescriptivesSectionTest : public ArenaTest {};

// The whole section of the small data set against the text that
// fixtures/make_descriptives_golden.R computed and laid out independently;
// the interval labelled 95% is mean -/+ 1.96 se.
TEST_F(DescriptivesSectionTest, SmallDataSetMatchesTheIndependentGolden)
{
    const SmallSolution s = MakeSmallSolution();
    const Naming names = FirstVariables(6);
    DescriptivesSettings settings;
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteDescriptives(s.data, 24, settings, names.naming, r); });
    EXPECT_EQ(text, ReadFixture("report/fixtures/descriptives_golden.txt"));
}

TEST_F(DescriptivesSectionTest, GroupsExternalVariablesAndLabelsCutAtCharacters)
{
    const SmallSolution s = MakeSmallSolution();
    // 46 characters of which every second takes two bytes: cut to 45
    // characters, never inside one.
    std::string longLabel;
    for (int i = 0; i < 23; ++i) longLabel += "\xC3\xB1" "a";
    const Naming names({1, 2, 3, 4, 5, 6}, {longLabel, "b", "c", "d", "e", "f"});
    DescriptivesSettings settings;
    settings.numGroups = 2;
    settings.includedGroups = {{"Espa\xC3\xB1" "a", 14, 12}, {"Norte", 10, 10}};
    settings.showExternal = true;
    settings.externalLabelsLoaded = true;
    settings.external = {{"Crit\xC3\xA9rio", {1.0, 2.0, 3.0}}, {"empty", {}}};
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteDescriptives(s.data, 24, settings, names.naming, r); });
    const std::vector<std::string> lines = Lines(text);

    // "%34s": the name right-aligned in 34 characters (not bytes).
    EXPECT_EQ(lines[3], std::string(28, ' ') + "Espa\xC3\xB1" "a" + "           14         12");
    EXPECT_EQ(lines[4], std::string(29, ' ') + "Norte           10         10");
    const std::string cut = longLabel.substr(0, longLabel.size() - 1);  // 45 characters, 67 bytes
    EXPECT_TRUE(Contains(text, "\n" + cut + " " + "  3.500")) << text;
    EXPECT_TRUE(Contains(text, "Variable                                        Mean       Confidence Interval"));
    // External variables: observed count, mean and variance (divisor n).
    EXPECT_TRUE(Contains(text, "Crit\xC3\xA9rio" + std::string(38, ' ') + "   3              " + "   2.00      " + "    0.67\n"));
    EXPECT_TRUE(Contains(text, "empty" + std::string(41, ' ') + "   0              " + "    nan      " + "     nan\n"));
}

// Polychoric exploratory analyses put the bar charts between the univariate
// and the multivariate sections; a variable that misses a category of the
// data's range is warned about, one that misses an inner category only is
// not counted short (its own range is the data's).
TEST_F(DescriptivesSectionTest, BarChartsOnlyForPolychoricExploratoryAnalysesWithCategoryWarnings)
{
    const Matriz* data = MakeMatrix({{1, 2, 1}, {2, 3, 2}, {3, 4, 4}, {4, 5, 5}, {5, 2, 5}, {3, 3, 1}, {2, 4, 2}});
    const Naming names = FirstVariables(3);
    struct Case {
        int type;
        int module;
        bool charts;
    };
    for (const Case c : {Case{3, 1, true}, Case{3, 2, false}, Case{2, 1, false}}) {
        DescriptivesSettings settings;
        settings.dispersionMatrix = c.type;
        settings.module = c.module;
        const std::string text =
            CaptureReport([&](ReportStream* r) { WriteDescriptives(data, 7, settings, names.naming, r); });
        EXPECT_EQ(Contains(text, "BAR CHARTS FOR ORDINAL VARIABLES"), c.charts) << c.type << " " << c.module;
        EXPECT_TRUE(Contains(text, "MULTIVARIATE DESCRIPTIVES"));
    }
    const std::string charts = CaptureReport([&](ReportStream* r) { EXPECT_EQ(WriteOrdinalBarCharts(data, names.naming, r), 1); });
    EXPECT_TRUE(Contains(charts, "Not all the categories are observed in variable    2\n"));
    EXPECT_FALSE(Contains(charts, "observed in variable    3"));
}

TEST_F(DescriptivesSectionTest, DegenerateDataWriteTheirSectionWithoutNumbersThatDoNotExist)
{
    const Naming names = FirstVariables(3);
    DescriptivesSettings settings;
    // Fewer cases than variables: no Mardia test.
    const Matriz* few = MakeMatrix({{1, 2, 3}, {2, 1, 3}});
    std::string text = CaptureReport([&](ReportStream* r) { WriteDescriptives(few, 2, settings, names.naming, r); });
    EXPECT_TRUE(Contains(text, "Not computed: the test needs more cases than variables.\n\n" + std::string(SectionSeparator)));
    EXPECT_FALSE(Contains(text, "Skewness      "));
    // No data at all.
    const Matriz* empty = Matriz::Zeros(0, 3);
    text = CaptureReport([&](ReportStream* r) { WriteDescriptives(empty, 0, settings, names.naming, r); });
    EXPECT_TRUE(Contains(text, "No data to describe.\n\n" + std::string(SectionSeparator)));
}

TEST_F(DescriptivesSectionTest, MissingDataCountsPerCaseAndPerVariable)
{
    const Naming names({1, 4, 5});
    // 100 cases: 80 complete, 15 with one missing cell, 5 with two.
    Matriz* indicator = Matriz::Zeros(100, 3);
    for (int i = 80; i < 95; ++i) indicator->m_elements[i][1] = 1;
    for (int i = 95; i < 100; ++i) indicator->m_elements[i][0] = indicator->m_elements[i][2] = 1;
    int total = 0;
    std::string text = CaptureReport([&](ReportStream* r) { total = WriteMissingDataDescriptives(indicator, 999, names.naming, r); });
    EXPECT_EQ(total, 25);
    EXPECT_TRUE(Contains(text, "                   0  |       80 ( 80.0%)\n"
                               "                   1  |       15 ( 15.0%)\n"
                               "                   2  |        5 (  5.0%)\n\n\n"));
    EXPECT_TRUE(Contains(text, " V   1           5     \n V   4          15     \n V   5           5     \n\n\n"));
    EXPECT_FALSE(Contains(text, "-----"));  // the imputation sections follow directly

    // Every case incomplete: the first line names the smallest count.
    for (int i = 0; i < 80; ++i) indicator->m_elements[i][2] = 1;
    text = CaptureReport([&](ReportStream* r) { WriteMissingDataDescriptives(indicator, 9, names.naming, r); });
    EXPECT_TRUE(Contains(text, "per case") || Contains(text, "PER CASE"));
    EXPECT_TRUE(Contains(text, "             missing      \n\n                   1  |       95 ( 95.0%)\n"));

    // No missing cell: the short form with the code as "% 5.2i".
    text = CaptureReport([&](ReportStream* r) { EXPECT_EQ(WriteMissingDataDescriptives(Matriz::Zeros(4, 3), 9, names.naming, r), 0); });
    EXPECT_EQ(text, "DESCRIPTIVES RELATED TO MISSING DATA\n\n Missing value code           :        09\n\n"
                    " No missing data was observed in your data\n\n" + std::string(SectionSeparator));
}

TEST_F(DescriptivesSectionTest, AsymptoticCovarianceAndDispersionMatricesByFileNumbers)
{
    // Four analysed variables, numbers 2, 3, 7 and 9 in the file.
    const Matriz* selected = MakeColumn({2, 3, 7, 9});
    Matriz* pairs = Matriz::Zeros(6, 2);
    int k = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b, ++k) {
            pairs->m_elements[k][0] = a;
            pairs->m_elements[k][1] = b;
        }
    Matriz* acv = Matriz::Identity(6)->MultiplyScalar(0.01);
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteAsymptoticCovarianceMatrix(acv, pairs, selected, 3, r); });
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(lines[0], "ASYMPTOTIC COVARIANCE MATRIX (POLYCHORIC CORRELATIONS)");
    EXPECT_EQ(lines[2], "Pair of variables   2-3     2-7     2-9     3-7     3-9     7-9   ");
    EXPECT_EQ(lines[3], "  2-3" + std::string(15, ' ') + "0.010 ");
    EXPECT_EQ(lines[8], "  7-9" + std::string(15, ' ') + "0.000   0.000   0.000   0.000   0.000   0.010 ");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], std::string(80, '-'));

    // A matrix with a negative eigenvalue is flagged.
    const Matriz* indefinite = MakeMatrix({{1, 0.9, 0.9}, {0.9, 1, -0.9}, {0.9, -0.9, 1}});
    const Matriz* three = MakeColumn({1, 4, 5});
    const std::string dispersion =
        CaptureReport([&](ReportStream* r) { WriteDispersionMatrix(indefinite, 2, three, r); });
    EXPECT_EQ(dispersion, "STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)\n\n"
                          "Variable     1        4        5     \n"
                          "V   1        1.000  \n"
                          "V   4        0.900    1.000  \n"
                          "V   5        0.900   -0.900    1.000  \n\n"
                          "\nWARNING: Matrix to be analyzed is not positive-definite.\n\n" +
                              std::string(SectionSeparator));
}

}  // namespace

namespace {

using namespace kalder_testing;

// The bar charts, the missing data (the cells coded 1 in the first two
// items taken as missing), the Pearson ACV and the correlation matrix of the
// small data set, as the data stages write them.
TEST_F(DescriptivesSectionTest, DataStageSectionsOfTheSmallDataSet)
{
    const SmallSolution s = MakeSmallSolution();
    const Naming names = FirstVariables(6);
    Matriz* indicator = Matriz::Zeros(24, 6);
    for (int i = 0; i < 24; ++i)
        for (int j = 0; j < 2; ++j) indicator->m_elements[i][j] = s.data->m_elements[i][j] == 1.0 ? 1.0 : 0.0;
    Matriz* pairs = Matriz::Zeros(15, 2);
    const Matriz* acv = EstimateAcvPearson(s.data, s.r, &pairs);
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteOrdinalBarCharts(s.data, names.naming, r);
        WriteMissingDataDescriptives(indicator, 9, names.naming, r);
        WriteAsymptoticCovarianceMatrix(acv, pairs, names.selected, 2, r);
        WriteDispersionMatrix(s.r, 2, names.selected, r);
    });
    EXPECT_EQ(text, ReadFixture("report/fixtures/data_stage_golden.txt"));
}

}  // namespace
