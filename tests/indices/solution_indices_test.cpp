/*
 * Checks the solution-quality index sections: bifactor and two-factor unidimensionality, Pratt's
 * importance measures, agreement with a target matrix, construct replicability, simplicity indices
 * and robust rotation weights. Each test builds small loading or correlation matrices, calls a
 * Compute or Assess function to check the numbers against hand-worked values, and calls the
 * matching Write function inside CaptureReport to check the printed text. The expected strings are
 * exact substrings of the report, so column widths and blanks in them matter. Layout and Numbers
 * supply the row labels used by every writer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "indices/construct_replicability.h"
#include "indices/simplicity_importance.h"
#include "indices/target_agreement.h"
#include "indices/unidimensionality.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"
#include "rotation/orthogonal_rotation.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;

namespace {

using SolutionIndices = ArenaTest;

// Used where the expected value follows in closed form from the inputs, so only rounding separates
// the two.
constexpr double kExact = 1e-12;

// Plain substring search. Checks match whole printed lines including their padding, so a change in
// a writer's field width fails them.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The default level of 90 is the one the interval headers are expected to show, as in the "90%"
// line built in the target agreement test.
IndexSectionLayout Layout(const Matriz* selected, int level = 90)
{
    IndexSectionLayout layout;
    layout.naming.selectedVariables = selected;
    layout.extractionMethod = 2;
    layout.confidenceLevel = level;
    return layout;
}

// Column of 1..p. Writers print a row's label from the number stored here, not from its position.
// Item index 2 therefore prints as "V   3", and the robust weights test passes 3 and 7 to get "V
// 3" and "V   7".
Matriz* Numbers(int p)
{
    Matriz* v = Matriz::Zeros(p, 1);
    for (int i = 0; i < p; ++i) v->m_elements[i][0] = i + 1;
    return v;
}

// Zero rows are guarded per item: the item gets 0 and a note, and the other
// items keep their own values (a non-number reaching the congruence matrix
// used to turn every item's I-UniCo into 1).
TEST_F(SolutionIndices, BifactorUnidimensionalityGuardsItemsWithoutCommonVariance)
{
    // Item 2 has no loadings at all, so its communality is 0. Item 0 loads only on the last,
    // general column.
    const Matriz* pattern = MakeMatrix({{0.0, 0.0, 0.7}, {0.5, 0.0, 0.5}, {0.0, 0.0, 0.0}, {0.0, 0.6, 0.3}});
    // With identity correlations the communalities are row sums of squares: .49, .5, 0 and .45.
    const Matriz* h = SolutionCommunalities(pattern, Matriz::Identity(3), nullptr);
    Matriz* uniCo = Matriz::Zeros(4, 1);
    Matriz* ecv = Matriz::Zeros(4, 1);
    double overallUniCo = 0, overallEcv = 0;
    UnidimensionalityNotes notes;
    AssessBifactorUnidimensionality(pattern, h, &overallUniCo, &uniCo, &overallEcv, &ecv, &notes);
    // Congruence of (0, 0, 1) and of (.5, 0, .5) with (1e-4, 1e-4, 1 - 2e-4).
    const double t0 = 1e-4, t2 = 1 - 2e-4, norm = std::sqrt(2 * t0 * t0 + t2 * t2);
    // I-ECV is the general squared loading over h: .49/.49 = 1, .25/.5 = .5 and .09/.45 = .2.
    // I-UniCo compares each row of squared loadings over h with the target. For item 3 that row is
    // (0, .36/.45, .09/.45) = (0, .8, .2), whose norm is sqrt(.68).
    const struct {
        int item;
        double uniCo, ecv;
    } cases[] = {{0, t2 / norm, 1.0},
                 {1, (0.5 * t0 + 0.5 * t2) / (std::sqrt(0.5) * norm), 0.5},
                 {2, 0.0, 0.0},
                 {3, (0.8 * t0 + 0.2 * t2) / (std::sqrt(0.68) * norm), 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_NEAR(uniCo->m_elements[c.item][0], c.uniCo, kExact);
        EXPECT_NEAR(ecv->m_elements[c.item][0], c.ecv, kExact);
    }
    EXPECT_EQ(notes.zeroCommunality, std::vector<int>{2});
    // Overall ECV is the sum of squared general loadings (.83) over the total communality (1.44).
    // Item 2 adds nothing to either sum.
    EXPECT_NEAR(overallEcv, (0.49 + 0.25 + 0.09) / (0.49 + 0.5 + 0.45), kExact);

    const std::string text = CaptureReport([&](ReportStream* report) {
        UnidimensionalityLayout layout;
        layout.rows = Layout(Numbers(4));
        WriteBifactorUnidimensionality(IntervalForm::kNone, pattern, Matriz::Identity(3), nullptr, {}, layout, report);
    });
    // The guarded item prints zeros under the label from Numbers, and the note names it by that
    // same label.
    EXPECT_TRUE(Contains(text, "V   3        0.000      0.000\n"));
    EXPECT_TRUE(Contains(text, "Note: items without common variance (I-UniCo and I-ECV set to 0): V   3\n"));
    EXPECT_FALSE(Contains(text, "nan"));
}

// The bootstrap loop shows its percentage before every sample and a time
// estimate at the eleventh sample and after every eleven more.
TEST_F(SolutionIndices, BifactorBootstrapLoopReportsProgress)
{
    RecordingProgress progress;
    ScopedService<ProgressService> installed(progress);
    const Matriz* pattern = MakeMatrix({{.5, 0, .6}, {.4, 0, .5}, {0, .5, .6}, {0, .4, .7}});
    BootstrapSolutions bootstrap(23);
    // The comma operator sets both fields on each replicate. Every replicate therefore equals the
    // sample, and the count of progress calls alone is what the test checks.
    for (auto& b : bootstrap) b.rotatedLoadings = pattern, b.factorCorrelations = Matriz::Identity(3);
    UnidimensionalityLayout layout;
    layout.rows = Layout(Numbers(4));
    CaptureReport([&](ReportStream* report) {
        WriteBifactorUnidimensionality(IntervalForm::kBc, pattern, Matriz::Identity(3), nullptr, bootstrap, layout,
                                       report);
    });
    const auto percents = progress.Percents(ProgressStage::BootstrapUniCoEcv);
    ASSERT_EQ(percents.size(), 23u);
    EXPECT_EQ(percents[0], 0);
    // Percent is 100 * b / 23 in integer division, so the last of the 23 samples (b = 22) reports
    // 95, not 100.
    EXPECT_EQ(percents[22], 100 * 22 / 23);
    ASSERT_EQ(progress.m_details.size(), 3u);  // b = 10, b = 21, then the blank
    EXPECT_EQ(progress.m_details[0].rfind("Estimated time to finish this analysis: ", 0), 0u);
    EXPECT_EQ(progress.m_details.back(), " ");
}

TEST_F(SolutionIndices, TwoFactorAssessmentOfOneFactorDataAndItsNotes)
{
    // One common factor: the second factor carries nothing.
    const Matriz* l = MakeColumn({0.8, 0.7, 0.6, 0.5, 0.6, 0.7});
    // l l' with a unit diagonal is an exact one-factor correlation matrix. ECV should be near 1
    // and MIREAL near 0.
    Matriz* r = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < 6; ++i) r->m_elements[i][i] = 1.0;
    Matriz* uniCo = Matriz::Zeros(6, 1);
    Matriz* ecvReal = Matriz::Zeros(6, 2);
    double overallUniCo = 0, ecv = 0, mireal = 0;
    UnidimensionalityNotes notes;
    AssessUnidimensionality(r, 100, &overallUniCo, &uniCo, &ecv, &ecvReal, &mireal, &notes);
    EXPECT_NEAR(ecv, 1.0, 1e-3);
    EXPECT_NEAR(mireal, 0.0, 1e-2);
    // The expected value is the congruence of (1, 0) with (0.9999, 1e-4), checked only to 1e-3.
    EXPECT_NEAR(overallUniCo, 0.9999 / std::sqrt(0.9999 * 0.9999 + 1e-8), 1e-3);
    EXPECT_FALSE(notes.smoothed);

    // A matrix that is not positive definite is smoothed, and the section
    // says so.
    const Matriz* bad = MakeMatrix({{1, .9, .9, -.9}, {.9, 1, .9, .9}, {.9, .9, 1, .9}, {-.9, .9, .9, 1}});
    const std::string text = CaptureReport([&](ReportStream* report) {
        UnidimensionalityLayout layout;
        layout.rows = Layout(Numbers(4));
        WriteUnidimensionality(IntervalForm::kNone, bad, 0, {}, layout, report);
    });
    EXPECT_TRUE(Contains(text, "Note: the analysed matrix was not positive definite and was smoothed"));
    EXPECT_TRUE(Contains(text, "lower than 0.300 suggests"));
}

TEST_F(SolutionIndices, PrattMeasuresTable)
{
    const Matriz* phi = MakeMatrix({{1, .5}, {.5, 1}});
    // With phi = .5 the structure row of (.8, -.3) is (.65, .1), giving products .52 and -.03 and
    // h = .49. For (.4, .4) both structure values are .6, both products are .24, h is .48 and the
    // shares are equal.
    const struct {
        std::vector<double> row;
        std::vector<double> standardized;  // C
        double h;
        bool guarded;
    } cases[] = {
        // Plain orthogonal-like shares: products sum to h.
        {{0.6, 0.0}, {1.0, 0.0}, 0.36, false},
        // Negative product (-0.03) set to 0, the other (.52 > h = .49)
        // capped at 1 before the row is rescaled.
        {{0.8, -0.3}, {1.0, 0.0}, 0.49, false},
        {{0.4, 0.4}, {0.5, 0.5}, 0.48, false},
        // No common variance: no share to divide.
        {{0.0, 0.0}, {0.0, 0.0}, 0.0, true},
    };
    for (const auto& c : cases) {
        MatrixScope scope;
        const Matriz* pattern = MakeMatrix({{c.row[0], c.row[1]}});
        const Matriz* h = SolutionCommunalities(pattern, phi, nullptr);
        EXPECT_NEAR(h->m_elements[0][0], c.h, kExact);
        const PrattMeasures m = ComputePrattMeasures(pattern, phi, h);
        EXPECT_EQ(m.guardedItems.size(), c.guarded ? 1u : 0u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(m.standardized->m_elements[0][k], c.standardized[k], kExact);
            // The unstandardized measure is the share times h, and eta is its square root; the
            // loop checks both for each factor.
            EXPECT_NEAR(m.unstandardized->m_elements[0][k], c.standardized[k] * c.h, kExact);
            EXPECT_NEAR(m.eta->m_elements[0][k], std::sqrt(c.standardized[k] * c.h), kExact);
        }
    }
}

TEST_F(SolutionIndices, PrattSectionSetsTheGeneralFactorApart)
{
    const Matriz* pattern = MakeMatrix({{.5, 0, .6}, {.4, 0, .5}, {0, .5, .6}, {0, .4, .7}});
    Matriz* selected = Numbers(4);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WritePrattMeasures(pattern, Matriz::Identity(3), nullptr, 2, 1, Layout(selected).naming, report);
    });
    EXPECT_TRUE(Contains(text, "PRATT'S IMPORTANCE MEASURES (EXPLORATORY BIFACTOR MODEL)\n"));
    EXPECT_TRUE(Contains(text, "Variable     F   1    F   2         GF \n\n"));
    // With identity correlations the printed values are the products, loading squared: .25 and 0
    // for the two group factors, and .36 for the general factor after the bar.
    EXPECT_TRUE(Contains(text, "V   1        0.250    0.000    |    0.360\n"));
    // A single group factor: nothing is written.
    const std::string none = CaptureReport([&](ReportStream* report) {
        // Two columns make one group factor plus the general factor. The writer prints nothing at
        // all, not even a header.
        WritePrattMeasures(MakeMatrix({{.5, .6}, {.4, .5}}), Matriz::Identity(2), nullptr, 2, 1,
                           Layout(selected).naming, report);
    });
    EXPECT_TRUE(none.empty());
}

TEST_F(SolutionIndices, TargetAgreementReflectsAndKeepsOneOverallStatistic)
{
    // 9 marks an unspecified cell and 0 a cell specified as zero, as the all-9 targets in the next
    // test show.
    const Matriz* target = MakeMatrix({{9, 0, 9}, {9, 0, 9}, {0, 9, 9}, {0, 9, 9}, {9, 9, 9}});
    // Factor 2 comes out reflected; the last column is the general factor.
    const Matriz* pattern =
        MakeMatrix({{.6, .1, .5}, {.5, -.1, .4}, {.1, -.6, .5}, {0, -.5, .6}, {.3, -.3, .5}});
    const TargetAgreement a = ComputeTargetAgreement(pattern, target, 2);
    // Factor 2's loadings are mostly negative, yet its congruence is above .9, so the column is
    // compared after reflection.
    EXPECT_GT(a.factorCongruence->m_elements[1][0], 0.9);
    // RMSD of factor 2 on the reflected column: cells 1 and 2 are 0.
    EXPECT_NEAR(a.factorRmsd->m_elements[1][0], std::sqrt((0.01 + 0.01) / 2), kExact);
    // Row 4 of the target has no specified zero, so its RMSD is the sentinel -1. Writers print
    // "--" for it, as the next test checks.
    EXPECT_EQ(a.variableRmsd->m_elements[4][0], -1.0);

    // Bootstrap solutions equal to the sample (one with both group columns
    // reflected): every replicate statistic equals the sample's, so each
    // interval collapses onto its value, the overall congruence included.
    Matriz* flipped = pattern->Copy();
    // The comma operator negates both group columns in each row and leaves the general column as
    // it is.
    for (int i = 0; i < 5; ++i) flipped->m_elements[i][0] *= -1, flipped->m_elements[i][1] *= -1;
    BootstrapSolutions bootstrap(6);
    for (int b = 0; b < 6; ++b) bootstrap[b].rotatedLoadings = b % 2 ? flipped : pattern;
    Matriz* selected = Numbers(5);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteTargetCongruence(IntervalForm::kPercentile, pattern, target, bootstrap, 1, Layout(selected), report);
    });
    // Since every replicate gives the sample statistic, both interval bounds print the sample
    // value.
    char overall[160];
    std::snprintf(overall, sizeof overall,
                  "                OVERALL CONGRUENCE =  %7.3f\nBOOTSTRAP  90%% CONFIDENCE INTERVAL = (%7.3f    %7.3f)",
                  a.overallCongruence, a.overallCongruence, a.overallCongruence);
    EXPECT_TRUE(Contains(text, overall)) << text;
    EXPECT_TRUE(Contains(text, "Note: non-specified values in the target matrix were set to 1 (or -1)"));
}

TEST_F(SolutionIndices, RmsdWithoutSpecifiedCellsPrintsDashes)
{
    const Matriz* pattern = MakeMatrix({{.6, .1}, {.5, .2}, {.1, .6}});
    Matriz* selected = Numbers(3);
    BootstrapSolutions bootstrap(4);
    for (auto& b : bootstrap) b.rotatedLoadings = pattern;
    // In the third target, items 0 and 2 each have one specified zero, and the loading in that
    // cell is .1, so their RMSD is .1. Item 1 has none and prints "--".
    struct Case {
        const Matriz* target;
        IntervalForm form;
        std::vector<std::string> expected;
    } cases[] = {
        {MakeMatrix({{9, 9}, {9, 9}, {9, 9}}), IntervalForm::kNone, {"V   1         -- \n", "OVERALL RMSD =      --\n"}},
        {MakeMatrix({{9, 9}, {9, 9}, {9, 9}}),
         IntervalForm::kBc,
         {"F   2         -- \n", "                         OVERALL RMSD =       --\n"}},
        {MakeMatrix({{9, 0}, {9, 9}, {0, 9}}),
         IntervalForm::kPercentile,
         {"V   2         -- \n", "V   1        0.100          (  0.100      0.100)\n"}},
    };
    for (const Case& c : cases) {
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteTargetRmsd(c.form, pattern, c.target, bootstrap, 0, Layout(selected), report);
        });
        for (const std::string& line : c.expected) EXPECT_TRUE(Contains(text, line)) << line << "\n" << text;
        // The -1 sentinel must never reach the printed text, with or without intervals.
        EXPECT_FALSE(Contains(text, "-1.000"));
    }
}

TEST_F(SolutionIndices, WritersLabelTheGeneralFactor)
{
    const Matriz* pattern = MakeMatrix({{.6, 0, .5}, {.5, 0, .5}, {.4, 0, .6}, {0, .6, .5}, {0, .5, .4}, {0, .4, .6}});
    // Setting the diagonal to 1 gives the correlation matrix implied by the pattern with
    // orthogonal factors.
    Matriz* r = pattern->MultiplyBy(pattern->Transpose());
    for (int i = 0; i < 6; ++i) r->m_elements[i][i] = 1.0;
    const std::string h = CaptureReport([&](ReportStream* report) {
        WriteConstructReplicabilityGH(pattern, Matriz::Identity(3), r, 1, report);
    });
    EXPECT_TRUE(Contains(h, "CONSTRUCT REPLICABILITY: GENERALIZED G-H INDEX\n"));
    EXPECT_TRUE(Contains(h, "F   1      ") && Contains(h, "F   2      ") && Contains(h, "GF           "));

    // The graded section: its row label of the general factor is one blank
    // narrower without intervals.
    SeedRandom(5);
    Matriz* thresholds = Matriz::Zeros(6, 2);
    for (int i = 0; i < 6; ++i) thresholds->m_elements[i][0] = -0.5, thresholds->m_elements[i][1] = 0.5;
    // Normal scores take the correlations of r through the upper Cholesky factor. They are then
    // cut at -0.5 and 0.5 into three categories.
    const Matriz* scores = Matriz::RandomNormal(300, 6)->MultiplyBy(r->CholeskyUpper())->Categorize(thresholds);
    const std::string graded = CaptureReport([&](ReportStream* report) {
        WriteConstructReplicabilityH(scores, pattern, Matriz::Identity(3), thresholds, 1, report);
    });
    EXPECT_TRUE(Contains(graded, "Factor       H-Latent        H-Observed\n\n"));
    EXPECT_TRUE(Contains(graded, "\nGF          0.")) << graded;
    EXPECT_TRUE(Contains(graded, "whereas H-Observed assesses"));
    EXPECT_FALSE(Contains(graded, "nan"));

    // The simplicity indices leave the general column out.
    const std::string s = CaptureReport([&](ReportStream* report) {
        WriteSimplicityIndices(IntervalForm::kNone, pattern, Matriz::Identity(3), {}, 1, 90, report);
    });
    char line[120];
    std::snprintf(line, sizeof line, "Bentler's simplicity index (S)     = %9.5f",
                  ComputeBentlerSimplicity(LeadingColumns(pattern, 2)));
    EXPECT_TRUE(Contains(s, line)) << s;
}

TEST_F(SolutionIndices, RobustWeightsListVariableNumbers)
{
    const std::string text = CaptureReport([&](ReportStream* report) {
        // The third column holds the variable numbers. Rows print as "V   3" and "V   7" from
        // those values, not from their positions.
        WriteRobustRotationWeights(MakeColumn({.01, .02}), MakeColumn({.5, 0.0}), MakeColumn({3, 7}), report);
    });
    EXPECT_TRUE(Contains(text, "Variable     h       w\n\nV   3       0.0100   0.5000\nV   7       0.0200   0.0000\n"));
}

}  // namespace
