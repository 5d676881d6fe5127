// The counts, labels and thresholds of the doublet listing, on hand-made
// values whose outcome follows from the rules directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "doublets/doublets.h"
#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Matriz* Numbers(int n)
{
    Matriz* s = Matriz::Filled(n, 1, 0.0);
    for (int i = 0; i < n; ++i) s->m_elements[i][0] = 10 + i;  // file numbers, not 1..n
    return s;
}

std::vector<DoubletLabel> Labels(const DoubletDecision& d)
{
    std::vector<DoubletLabel> labels;
    for (const DoubletRow& row : d.rows) labels.push_back(row.label);
    return labels;
}

// h x S bootstrap values: pair k exceeds 1.0 in exceed[k] of the S samples.
Matriz* Exceeding(const std::vector<int>& exceed, int s)
{
    Matriz* b = Matriz::Filled(static_cast<int>(exceed.size()), s, 0.0);
    for (size_t k = 0; k < exceed.size(); ++k)
        for (int c = 0; c < exceed[k]; ++c) b->m_elements[k][c] = 2.0;
    return b;
}

}  // namespace

using DoubletDecisionTest = ArenaTest;

TEST_F(DoubletDecisionTest, CapIsTheLedermannBoundLessTheFactors)
{
    const struct {
        int n, m, cap;
    } cases[] = {{6, 3, 0}, {6, 2, 1}, {10, 2, 4}, {2, 1, -1}, {30, 2, 20}, {5, 1, 1}};
    for (const auto& c : cases) EXPECT_EQ(DoubletCap(c.n, c.m), c.cap) << c.n << " " << c.m;
}

TEST_F(DoubletDecisionTest, SampleRowsAreLabelledInRankOrderUpToTheCap)
{
    // n = 10, m = 2: o = 4, 8 rows. Six pairs above T_mean = .1, the three
    // largest above T_95 = .2.
    std::vector<double> v(45, 0.01);
    const double above[] = {-0.5, 0.4, 0.3, 0.15, -0.14, 0.13};
    const int at[] = {7, 3, 20, 44, 0, 12};
    for (int k = 0; k < 6; ++k) v[at[k]] = above[k];
    const DoubletDecision d = DecideSampleDoublets(v, Numbers(10), 0.1, 0.2, 4, true);
    using L = DoubletLabel;
    EXPECT_EQ(Labels(d), (std::vector<L>{L::Both, L::Both, L::Both, L::MeanOnly, L::Neither, L::Neither, L::Neither,
                                        L::Neither}));
    EXPECT_EQ(d.countMean, 4);
    EXPECT_EQ(d.count95, 3);
    // Pair 7 is (0, 8): file numbers 10 and 18, the signed value kept.
    EXPECT_EQ(d.rows[0].first, 10);
    EXPECT_EQ(d.rows[0].second, 18);
    EXPECT_EQ(d.rows[0].value, -0.5);

    const DoubletDecision meanOnly = DecideSampleDoublets(v, Numbers(10), 0.1, 0.2, 4, false);
    EXPECT_EQ(Labels(meanOnly), (std::vector<L>{L::Yes, L::Yes, L::Yes, L::Yes, L::Capped, L::Capped, L::Below,
                                               L::Below}));
    EXPECT_EQ(meanOnly.countMean, 4);
}

TEST_F(DoubletDecisionTest, APairBetweenTheThresholdsIsNotCountedByThePercentile)
{
    // T_95 below T_mean (two replicates take each pair's smaller value): the
    // pair at .3 is NO in both columns, so c_95 counts only the pair above
    // both.
    const std::vector<double> v = {0.5, 0.3, 0.01, 0.01, 0.01, 0.01};
    const DoubletDecision d = DecideSampleDoublets(v, Numbers(4), 0.4, 0.2, 3, true);
    using L = DoubletLabel;
    ASSERT_GE(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0].label, L::Both);
    EXPECT_EQ(d.rows[1].label, L::Neither);
    EXPECT_EQ(d.countMean, 1);
    EXPECT_EQ(d.count95, 1);
}

TEST_F(DoubletDecisionTest, TiesListTheLaterPairFirstAndAThresholdValueIsNotAbove)
{
    const std::vector<double> v = {0.2, 0.3, -0.3, 0.1, 0.05, 0.2};
    const DoubletDecision d = DecideSampleDoublets(v, Numbers(4), 0.2, 0.2, 3, false);
    ASSERT_EQ(d.rows.size(), 6u);
    // Pair 2 = (0, 3) before pair 1 = (0, 2); pair 5 = (2, 3) before pair 0.
    EXPECT_EQ(d.rows[0].second, 13);
    EXPECT_EQ(d.rows[1].second, 12);
    EXPECT_EQ(d.rows[2].first, 12);
    EXPECT_EQ(d.rows[2].label, DoubletLabel::Below);  // .2 equals T_mean
    EXPECT_EQ(d.countMean, 2);
}

TEST_F(DoubletDecisionTest, NoRowAndNoCountWhenTheCapIsNotPositive)
{
    const std::vector<double> v(15, 0.9);
    for (int cap : {0, -1}) {
        const DoubletDecision d = DecideSampleDoublets(v, Numbers(6), 0.1, 0.2, cap, true);
        EXPECT_TRUE(d.rows.empty());
        EXPECT_EQ(d.countMean, 0);
        EXPECT_EQ(d.count95, 0);
        const DoubletDecision r = DecideRobustDoublets(v, Exceeding(std::vector<int>(15, 10), 10), Numbers(6), 1.0,
                                                       1.0, cap, true);
        EXPECT_TRUE(r.rows.empty());
        EXPECT_EQ(r.countMean, 0);
    }
}

TEST_F(DoubletDecisionTest, RobustFlagsNeedMoreThanNinetyFivePercentAndALeadingRun)
{
    using L = DoubletLabel;
    const Matriz* numbers = Numbers(4);
    // Ranked by v: pairs 0, 1, 2, 3, 4, 5 (decreasing values).
    const std::vector<double> v = {0.6, 0.5, 0.4, 0.3, 0.2, 0.1};
    {
        // S = 500: 476 exceedances flag, 475 do not.
        const DoubletDecision d =
            DecideRobustDoublets(v, Exceeding({476, 475, 500, 0, 0, 0}, 500), numbers, 1.0, 1.0, 3, false);
        EXPECT_EQ(d.countMean, 1);
        EXPECT_EQ(Labels(d), (std::vector<L>{L::Yes, L::Below, L::Below, L::Below, L::Below, L::Below}));
    }
    {
        // Ranked pairs 1, 2 and 4 flagged, 3 not, o = 5: the run ends at 3.
        const DoubletDecision d =
            DecideRobustDoublets(v, Exceeding({20, 20, 0, 20, 0, 0}, 20), numbers, 1.0, 1.0, 5, true);
        EXPECT_EQ(d.countMean, 2);
        EXPECT_EQ(Labels(d), (std::vector<L>{L::Both, L::Both, L::Neither, L::Neither, L::Neither, L::Neither}));
    }
    {
        // The top pair unflagged: no doublet at all.
        const DoubletDecision d =
            DecideRobustDoublets(v, Exceeding({0, 20, 20, 20, 20, 20}, 20), numbers, 1.0, 1.0, 3, false);
        EXPECT_EQ(d.countMean, 0);
    }
    {
        // Every pair flagged, o = 3: three YES rows, three NO rows.
        const DoubletDecision d = DecideRobustDoublets(v, Exceeding(std::vector<int>(6, 9), 9), numbers, 1.0, 1.0, 3, false);
        EXPECT_EQ(d.countMean, 3);
        EXPECT_EQ(Labels(d), (std::vector<L>{L::Yes, L::Yes, L::Yes, L::Below, L::Below, L::Below}));
    }
    {
        // Flagged by the lower percentile threshold only: NO in both
        // columns and not counted.
        Matriz* b = Matriz::Filled(6, 10, 0.5);
        const DoubletDecision d = DecideRobustDoublets(v, b, numbers, 1.0, 0.2, 3, true);
        EXPECT_EQ(d.countMean, 0);
        EXPECT_EQ(d.count95, 0);
        EXPECT_EQ(d.rows[0].label, L::Neither);
    }
    {
        // No bootstrap sample at all: nothing is flagged.
        EXPECT_EQ(DecideRobustDoublets(v, nullptr, numbers, 0.0, 0.0, 3, true).countMean, 0);
        EXPECT_EQ(DecideRobustDoublets(v, Matriz::Filled(6, 0, 0.0), numbers, 0.0, 0.0, 3, true).countMean, 0);
    }
    {
        // A bootstrap value that is not a number never exceeds.
        Matriz* b = Exceeding(std::vector<int>(6, 10), 10);
        b->m_elements[0][3] = kNaN;
        EXPECT_EQ(DecideRobustDoublets(v, b, numbers, 1.0, 1.0, 3, false).countMean, 0);
    }
}

TEST_F(DoubletDecisionTest, ThresholdsTakeTheMeanAndEntryQOfEachSortedColumn)
{
    // Column k holds 1..B in reverse, times (k + 1).
    for (int b : {500, 2, 1, 20}) {
        Matriz* ref = Matriz::Filled(b, 3, 0.0);
        for (int r = 0; r < b; ++r)
            for (int k = 0; k < 3; ++k) ref->m_elements[r][k] = (b - r) * (k + 1.0);
        double mean = 0.0;
        double p95 = 0.0;
        ReferenceThresholds(ref, false, &mean, &p95);
        // Grand mean (B + 1)/2 x mean of 1, 2, 3; entry q = (95B - 95)/100
        // of 1..B is q + 1.
        const int q = (95 * b - 95) / 100;
        EXPECT_DOUBLE_EQ(mean, (b + 1) / 2.0 * 2.0) << b;
        EXPECT_DOUBLE_EQ(p95, (q + 1) * 2.0) << b;
        ReferenceThresholds(ref, true, &mean, &p95);
        EXPECT_DOUBLE_EQ(mean, (b + 1) / 2.0 * 3.0) << b;
        EXPECT_DOUBLE_EQ(p95, (q + 1) * 3.0) << b;
    }
    // B = 500 takes the 475th smallest value.
    EXPECT_EQ((95 * 500 - 95) / 100, 474);

    // Values that are not numbers are skipped, in the means, the sorted
    // columns and the largest entries; the per-pair means .02 and .05 give a
    // largest mean of .05.
    Matriz* ref = kalder_testing::MakeMatrix({{0.01, 0.05}, {0.03, kNaN}, {kNaN, 0.05}});
    double mean = 0.0;
    double p95 = 0.0;
    ReferenceThresholds(ref, true, &mean, &p95);
    EXPECT_DOUBLE_EQ(mean, 0.05);
    EXPECT_DOUBLE_EQ(p95, 0.05);
    ReferenceThresholds(ref, false, &mean, &p95);
    EXPECT_DOUBLE_EQ(mean, 0.035);
    EXPECT_DOUBLE_EQ(p95, (0.01 + 0.05) / 2.0);  // q = 0 of two values each
}

TEST_F(DoubletDecisionTest, DriverGatesChooseTheForm)
{
    DoubletVariant v;
    EXPECT_FALSE(ChooseDoubletVariant(3, 2, false, true, &v));
    EXPECT_FALSE(ChooseDoubletVariant(0, 2, false, true, &v));
    ASSERT_TRUE(ChooseDoubletVariant(5, 3, true, false, &v));
    EXPECT_EQ(v.index, kDoubletEnide);
    EXPECT_TRUE(v.polychoric);
    EXPECT_TRUE(v.robust);
    EXPECT_FALSE(v.percentile);
    ASSERT_TRUE(ChooseDoubletVariant(4, 3, false, true, &v));
    EXPECT_FALSE(v.polychoric);
}

TEST_F(DoubletDecisionTest, SectionLayout)
{
    DoubletVariant v;
    v.index = kDoubletErec;
    v.percentile = true;
    DoubletResult result;
    result.cap = 1;
    result.decision.rows = {{3, 7, 0.31055, DoubletLabel::Both}, {1, 3, 0.10293, DoubletLabel::Neither}};
    result.decision.countMean = 1;
    result.decision.count95 = 1;
    result.warnings = {"WARNING: something"};
    const std::string text = kalder_testing::CaptureReport([&](ReportStream* r) { WriteDoubletSection(v, result, r); });
    const std::string head =
        "DETECTING CORRELATED RESIDUALS \n"
        "ASSESSMENT BASED ON MORGANA METHOD (Minimum expected bias Of Residual and loadinG vAlues iN sAmple estimates "
        "method) \n\n"
        "INDEX COMPUTED: EREC (Expected REsidual correlation direct Change index) \n\n";
    const std::string table =
        "  Pairs        EREC            Doublet according to     Doublet according to   \n"
        "                               Mean as threshold        95 Percentile as trheshold\n"
        "\n"
        "  3 -   7      0.31055            YES                     YES\n"
        "  1 -   3      0.10293            NO                      NO \n"
        "       \n"
        "\n*  Number of doublets detected:    1\n\n"
        "WARNING: something\n\n"
        "The EREC (Expected REsidual correlation direct Change) index assesses the residual correlation\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("(2022)\n\n" + table), std::string::npos) << text;
    const std::string tail = "for detecting doublets and is implemented as a default in KALDER.\n\n" +
                             std::string(SectionSeparator);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Two counts differ: two summary lines.
    result.decision.countMean = 4;
    result.decision.count95 = 3;
    const std::string two = kalder_testing::CaptureReport([&](ReportStream* r) { WriteDoubletSection(v, result, r); });
    EXPECT_NE(two.find("       \n\n*  Number of doublets detected when mean is considered:             4"
                       "\n*  Number of doublets detected when 95 percentile is considered:    3\n\n"),
              std::string::npos);

    // The failure section of the form: heading, WARNING line, separator.
    DoubletResult failed;
    failed.referenceFailed = true;
    v.index = kDoubletFittedResidual;
    v.robust = true;
    EXPECT_EQ(kalder_testing::CaptureReport([&](ReportStream* r) { WriteDoubletSection(v, failed, r); }),
              "DETECTING CORRELATED RESIDUALS BASED ON ROBUST ABSOLUTE RESIDUALS\n\n"
              "WARNING: Parallel analysis could not converge. Please try an implementation of Parallel Analysis based "
              "on Pearson Correlations \n\n" +
                  std::string(SectionSeparator));
}
