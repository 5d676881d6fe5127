// Golden outputs of the report's text graphics for small inputs, worked out
// by hand from the layout rules (field widths, bin edges, 40-star scale).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "report/textplot.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::ReadFixture;
using TextGraphics = ArenaTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::string kStars10(10, '*');
const std::string kStars20(20, '*');
const std::string kStars40(40, '*');

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines of a chart that carry a bar (the label/count lines).
int BarLines(const std::string& text)
{
    int n = 0;
    for (const std::string& line : Lines(text))
        if (line.find("  | ") != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST_F(TextGraphics, PrintWithoutLabels)
{
    Matriz* a = MakeMatrix({{1.0, -2.5, 0.125}, {10.0, 0.0, -0.00004}});
    const std::string expected =
        "           F  1      F  2      F  3   \n"
        "         ========  ========  ======== \n"
        "\n"
        "  V  1     1.0000   -2.5000    0.1250 \n"
        "  V  2    10.0000    0.0000   -0.0000 \n"
        "\n";
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { Print(a, r); }), expected);
}

TEST_F(TextGraphics, PrintTitleAndLabelsAreWrittenAsText)
{
    // A title or label holding conversion specifiers is printed as it stands.
    Matriz* a = MakeMatrix({{0.5}});
    a->m_title = "LOADINGS %s %d 100%";
    a->m_columnLabel = "%n";
    a->m_rowLabel = "It";
    const std::string expected =
        "LOADINGS %s %d 100%\n"
        "\n"
        "          %n  1   \n"
        "         ======== \n"
        "\n"
        " It  1     0.5000 \n"
        "\n";
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { Print(a, r); }), expected);

    a->m_titleOnly = true;
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { Print(a, r); }), "LOADINGS %s %d 100%\n\n");
}

TEST_F(TextGraphics, HistogramOfSmallSample)
{
    // min 0, max 6, 8 values: k = 6, width 1, bins centred on 0..6; the
    // largest count 4 gets 40 stars.
    Matriz* x = MakeColumn({2, 0, 1, 2, 6, 2, 1, 2});
    const std::string expected =
        "\n Value           Freq\n"
        "                      |\n"
        "    0.0000         1  |  " + kStars10 + "\n"
        "    1.0000         2  |  " + kStars20 + "\n"
        "    2.0000         4  |  " + kStars40 + "\n"
        "    3.0000         0  |  \n"
        "    4.0000         0  |  \n"
        "    5.0000         0  |  \n"
        "    6.0000         1  |  " + kStars10 + "\n"
        "                      +-----------+---------+---------+-----------+\n"
        "                      0        1.0       2.0       3.0        4.0\n\n";
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { PrintHistogram(x, r); }), expected);
}

TEST_F(TextGraphics, HistogramBinsFollowTheSampleSize)
{
    struct Case {
        int n;
        int bins;
    };
    for (const Case c : {Case{50, 7}, Case{51, 11}}) {
        std::vector<double> values(c.n);
        for (int i = 0; i < c.n; ++i) values[i] = std::sin(i + 1.0);
        Matriz* x = MakeColumn(values);
        const std::string text = CaptureReport([&](ReportStream* r) { PrintHistogram(x, r); });
        EXPECT_EQ(BarLines(text), c.bins) << c.n << " values";
    }
}

TEST_F(TextGraphics, HistogramOfDegenerateData)
{
    // Constant data: one bin holding every value (no 0/0 scale).
    Matriz* constant = MakeColumn({2.5, 2.5, 2.5, 2.5});
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { PrintHistogram(constant, r); }),
              "\n Value           Freq\n"
              "                      |\n"
              "    2.5000         4  |  " + kStars40 + "\n"
              "                      +-----------+---------+---------+-----------+\n"
              "                      0        1.0       2.0       3.0        4.0\n\n");

    // Values that are not finite are left out of the scale and the counts.
    Matriz* mixed = MakeColumn({0.0, kNaN, 6.0, kInf, -kInf});
    const std::string text = CaptureReport([&](ReportStream* r) { PrintHistogram(mixed, r); });
    EXPECT_NE(text.find("    0.0000         1  |  " + kStars40 + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    6.0000         1  |  " + kStars40 + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;

    // A range wider than the largest double still has its extremes in the
    // outer bins.
    Matriz* wide = MakeColumn({-1e308, 1e308});
    const std::vector<std::string> lines = Lines(CaptureReport([&](ReportStream* r) { PrintHistogram(wide, r); }));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[3].substr(lines[3].size() - 41), " " + kStars40);
    EXPECT_EQ(lines[9].substr(lines[9].size() - 41), " " + kStars40);

    // Nothing to draw: the frame with a zero scale.
    Matriz* empty = Matriz::Zeros(0, 1);
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { PrintHistogram(empty, r); }),
              "\n Value           Freq\n"
              "                      |\n"
              "                      +-----------+---------+---------+-----------+\n"
              "                      0        0.0       0.0       0.0        0.0\n\n");
}

TEST_F(TextGraphics, StemAndLeaf)
{
    struct Case {
        std::vector<double> values;
        const char* expected;
    };
    const Case cases[] = {
        // The negative zero stem holds the values in (-1, 0).
        {{0.3, -1.5, 1.7, -0.2}, "\n  -1 | 5\n  -0 | 2\n   0 | 3\n   1 | 7\n\n"},
        {{-1.5, -0.2}, "\n  -1 | 5\n  -0 | 2\n\n"},
        // Stems without leaves between the extremes are drawn; values are
        // rounded to one decimal and the leaves listed in ascending order.
        {{2.16, 0.3, 2.14}, "\n   0 | 3\n   1 | \n   2 | 12\n\n"},
        {{-0.5, -2.3}, "\n  -2 | 3\n  -1 | \n  -0 | 5\n\n"},
        {{-1.0, 0.0, 0.9}, "\n  -1 | 0\n  -0 | \n   0 | 09\n\n"},
        // No stem for values that are not finite.
        {{kNaN, 1.2, kInf}, "\n   1 | 2\n\n"},
        // A gap of a trillion empty stems is not drawn line by line.
        {{0.0, 1e12}, "\n   0 | 0\n1000000000000 | 0\n\n"},
    };
    for (const Case& c : cases) {
        Matriz* x = MakeColumn(c.values);
        EXPECT_EQ(CaptureReport([&](ReportStream* r) { PrintStemAndLeaf(x, r); }), c.expected);
    }
}

TEST_F(TextGraphics, FrequencyChartOfCodes)
{
    Matriz* codes = MakeColumn({3, 1, 2, 3, 5, 3, 2, 3});
    int categories = 0;
    const std::string text = CaptureReport([&](ReportStream* r) { categories = PrintFrequencyTable(codes, r); });
    EXPECT_EQ(categories, 5);
    EXPECT_EQ(text,
              "\n Value     Freq\n"
              "                |\n"
              "     1       1  |  " + kStars10 + "\n"
              "     2       2  |  " + kStars20 + "\n"
              "     3       4  |  " + kStars40 + "\n"
              "     4       0  |  \n"
              "     5       1  |  " + kStars10 + "\n"
              "                +-----------+---------+---------+-----------+\n"
              "                 0        1.0       2.0       3.0        4.0\n\n");
}

TEST_F(TextGraphics, FrequencyChartOfDegenerateCodes)
{
    // One code only: one category with every value (no 0/0 width).
    Matriz* constant = MakeColumn({2, 2, 2, 2});
    int categories = 0;
    std::string text = CaptureReport([&](ReportStream* r) { categories = PrintFrequencyTable(constant, r); });
    EXPECT_EQ(categories, 1);
    EXPECT_NE(text.find("     2       4  |  " + kStars40 + "\n"), std::string::npos) << text;

    // Codes that are not integers the chart can enumerate, or that would
    // need a billion categories, draw nothing.
    for (const std::vector<double>& values : {std::vector<double>{}, std::vector<double>{kNaN, kInf},
                                              std::vector<double>{0.0, 1e12}, std::vector<double>{1.0, 999999999.0}}) {
        Matriz* x = MakeColumn(values);
        text = CaptureReport([&](ReportStream* r) { categories = PrintFrequencyTable(x, r); });
        EXPECT_EQ(categories, 0);
        EXPECT_EQ(BarLines(text), 0) << text;
    }
}

TEST_F(TextGraphics, ConditionalReliabilityPlot)
{
    // Worked out in fixtures/make_reliability_plot.py: harmonic means per
    // bin, an empty bin filled from its neighbours, a bin exactly at the
    // cut-off column showing only its star, the mark in UTF-8.
    Matriz* scores = MakeColumn({-1.4, -1.4, -0.2, -0.2, 0.2, 0.2, 1.4, 1.4});
    Matriz* reliabilities = MakeColumn({0.5, 0.25, 0.8, 0.8, 1.0, 1.0, 0.25, 0.25});
    const std::string text =
        CaptureReport([&](ReportStream* r) { PrintConditionalReliability(scores, reliabilities, 3.0, r); });
    EXPECT_EQ(text, ReadFixture("report/fixtures/reliability_plot.txt"));
}

TEST_F(TextGraphics, ConditionalReliabilityWithoutAScale)
{
    const std::string warning =
        "WARNING: The plot cannot be computed. Increase the sample with heterogeneous cases.\n";
    struct Case {
        const char* what;
        std::vector<double> scores;
        std::vector<double> reliabilities;
    };
    const Case cases[] = {
        {"constant scores", {1.0, 1.0, 1.0}, {0.9, 0.9, 0.9}},
        {"no cases", {}, {}},
        {"zero reliabilities", {-1.0, 1.0}, {0.0, 0.0}},
        {"negative reliabilities", {-1.0, 1.0}, {-0.5, -0.5}},
    };
    for (const Case& c : cases) {
        Matriz* scores = MakeColumn(c.scores);
        Matriz* reliabilities = MakeColumn(c.reliabilities);
        EXPECT_EQ(CaptureReport([&](ReportStream* r) { PrintConditionalReliability(scores, reliabilities, 3.0, r); }),
                  warning)
            << c.what;
    }
}

TEST_F(TextGraphics, ConditionalReliabilityFarCutOffIsLeftOut)
{
    // A largest reliability of 1e-6 puts the 0.80 column at 3.2e7.
    Matriz* scores = MakeColumn({-1.0, 1.0});
    Matriz* reliabilities = MakeColumn({1e-6, 1e-6});
    const std::string text =
        CaptureReport([&](ReportStream* r) { PrintConditionalReliability(scores, reliabilities, 3.0, r); });
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 36u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(text.find("\xC2\xB7"), std::string::npos);
}

TEST_F(TextGraphics, ConditionalReliabilityNeedsOneReliabilityPerCase)
{
    Matriz* scores = MakeColumn({-1.0, 0.0, 1.0});
    Matriz* reliabilities = MakeColumn({0.9, 0.9});
    EXPECT_DEATH(PrintConditionalReliability(scores, reliabilities, 3.0, nullptr), "PrintConditionalReliability");
}
