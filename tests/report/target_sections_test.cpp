/*
 * Checks the target-rotation sections of the report: the semi-specified, full and refined target
 * tables, target congruence, RETAM cross-validation and the test that classifies a target as
 * semi-specified. Each table writer takes a TargetTableLayout that carries an extraction-method
 * number, the variable naming and a predicate that marks free cells. The method number decides the
 * C or F column headers, and a bifactor flag relabels the last column. MixedTarget gives one 3 x 2
 * target with specified, free and zero cells that several tests share. The congruence tests
 * compute their expected values by hand, on a tiny matrix or on the shared two-cluster solution.
 */
#include "report/target_sections.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rotation/target_congruence.h"
#include "platform/text_files.h"
#include "rotation/target_rotation.h"
#include "tests/report/section_testing.h"

namespace kalder_testing {
namespace {

// Every section checked here ends with a line of 80 dashes and a blank line.
const std::string kDashes = std::string(80, '-') + "\n\n";

// The user's rule for free cells, given to each layout as a plain function.
bool FreeCell(double cell) { return IsFreeTargetCell(cell); }

// 0.4 and 0 specified, 9, -9 and 12 free.
Matriz* MixedTarget()
{
    // Cells left at exactly 0 ([1][1] and [2][1]) count as specified under both the user's rule
    // and the program's rule.
    Matriz* t = Matriz::Zeros(3, 2);
    t->m_elements[0][0] = 0.4;
    t->m_elements[0][1] = 9.0;
    t->m_elements[1][0] = -9.0;
    t->m_elements[2][0] = 12.0;
    return t;
}

TEST(TargetTables, FreeCellsFollowEachWritersRuleAndTheFullTargetIgnoresLabelsAndMethod)
{
    MatrixScope scope;
    Matriz* target = MixedTarget();
    Naming naming = FirstVariables(3);
    // With method 3 the columns are headed F; the cases below with 1 and 2 give C.
    TargetTableLayout layout{3, naming.naming, FreeCell};

    // Under the user's rule, 0.4 and the zeros are printed, while 9, -9 and 12 are free and print
    // as ---.
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { WriteUserSemiSpecifiedTarget(target, layout, r); }),
              "SEMI-SPECIFIED TARGET LOADING MATRIX\n"
              "User defined semi-specified target matrix\n\n"
              "Variable     F   1    F   2 \n\n"
              "V   1        0.400     ---   \n"
              "V   2         ---     0.000  \n"
              "V   3         ---     0.000  \n"
              "\n\n" + kDashes);
    // The program's own targets: only an exact 0 is specified.
    EXPECT_EQ(CaptureReport([&](ReportStream* r) {
                  // The program's targets specify only exact zeros, so 0.4 also prints as ---
                  // here.
                  WriteSemiSpecifiedTarget(target, "Obtained from prerotation of the loading matrix", false, layout, r);
              }),
              "SEMI-SPECIFIED TARGET LOADING MATRIX\n"
              "Obtained from prerotation of the loading matrix\n\n"
              "Variable     F   1    F   2 \n\n"
              "V   1         ---      ---   \n"
              "V   2         ---     0.000  \n"
              "V   3         ---     0.000  \n"
              "\n\n" + kDashes);
    // A general factor is headed with four blanks; components with C.
    layout.extractionMethod = 1;
    // The bifactor flag heads the last column GC, after C for method 1.
    EXPECT_TRUE(Contains(CaptureReport([&](ReportStream* r) {
                             WriteSemiSpecifiedTarget(target, "Computed as target for the exploratory bifactor model",
                                                      true, layout, r);
                         }),
                         "\nVariable     C   1     GC \n\n"));

    // Labels read, factors extracted: still variable numbers and C headers.
    Naming labelled({1, 4, 5}, {"one", "two", "three", "four", "five"});
    // Method 2 with labels read: rows keep the selected numbers 1, 4 and 5 instead of the labels,
    // and the full target prints every cell, free ones included.
    TargetTableLayout labelledLayout{2, labelled.naming, FreeCell};
    EXPECT_EQ(CaptureReport([&](ReportStream* r) {
                  WriteFullTarget(target, "Obtained from prerotation of the loading matrix", labelledLayout, r);
              }),
              "FULL TARGET LOADING MATRIX\nObtained from prerotation of the loading matrix\n\n"
              "Variable     C   1    C   2 \n\n"
              "V   1        0.400    9.000  \n"
              "V   4       -9.000    0.000  \n"
              "V   5       12.000    0.000  \n"
              "\n" + kDashes);
}

TEST(TargetTables, LabelsAreCutAtCharacterBoundaries)
{
    MatrixScope scope;
    // 44 ASCII characters, then two-byte characters: the cut keeps 45
    // characters, the 45th whole.
    const std::string label = std::string(44, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9";
    Naming naming({1}, {label});
    Matriz* target = Matriz::Zeros(1, 1);
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteUserSemiSpecifiedTarget(target, {2, naming.naming, FreeCell}, r);
    });
    EXPECT_TRUE(Contains(text, "\n" + std::string(44, 'a') + "\xc3\xa9 " + "  0.000  \n")) << text;
}

TEST(RefinedTarget, CountsChangesButNotChangesOfSign)
{
    MatrixScope scope;
    Naming naming = FirstVariables(3);
    const TargetTableLayout layout{3, naming.naming, FreeCell};
    Matriz* user = MixedTarget();
    // A change of sign only: no change.
    Matriz* signOnly = user->Copy();
    // Turning -9 into 9 leaves the cell free, so no change is counted.
    signOnly->m_elements[1][0] = 9.0;
    int total = -1;
    const std::string none = CaptureReport([&](ReportStream* r) {
        // The writer returns how many cells it counted as changed and shows that total in its
        // closing sentence.
        total = WriteRefinedTarget(user, signOnly, false, layout, r);
    });
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(Contains(none, "User defined target matrix\n\nVariable     F   1    F   2 \n\n"));
    EXPECT_TRUE(Contains(none, "V   3         ---     0.000  \n\n"
                               "RETAM did not introduce any change in user's defined target matrix\n\n" + kDashes));

    Matriz* refined = user->Copy();
    // A zero (specified) cell becomes free, which counts as one change; the count is printed at
    // the end of row 3.
    refined->m_elements[2][1] = 9.0;  // one specified cell freed
    const std::string one = CaptureReport([&](ReportStream* r) {
        total = WriteRefinedTarget(user, refined, false, layout, r);
    });
    EXPECT_EQ(total, 1);
    EXPECT_TRUE(Contains(one, "Objectively refined target matrix\n\n"
                              "Variable     F   1    F   2     Number of changes\n\n"
                              "V   1        0.400     ---           \n"
                              "V   2         ---     0.000          \n"
                              "V   3         ---      ---          1\n"
                              "\n\n"
                              "RETAM introduced 1 change in user's defined target matrix\n\n" + kDashes));
    // A specified value changed from 0.4 to 0 is a second change. The bifactor flag also retitles
    // the table and heads the last column GF.
    refined->m_elements[0][0] = 0.0;
    const std::string two = CaptureReport([&](ReportStream* r) {
        total = WriteRefinedTarget(user, refined, true, layout, r);
    });
    EXPECT_EQ(total, 2);
    EXPECT_TRUE(Contains(two, "Target for the exploratory bifactor model based on user's defined target\n\n"
                              "Variable     F   1     GF \n\n"));
    EXPECT_TRUE(Contains(two, "RETAM introduced 2 changes in user's defined target matrix\n\n"));
}

TEST(TargetKind, AFreeCellOfNineOrMinusNineMakesTheTargetSemiSpecified)
{
    MatrixScope scope;
    const struct Case {
        double cell;
        bool semiSpecified;
    } cases[] = {{0.5, false}, {8.99, false}, {9.0, true}, {-9.0, true}, {12.0, true}};
    for (const Case& c : cases) {
        Matriz* target = Matriz::Zeros(3, 2);
        target->m_elements[1][1] = c.cell;
        target->m_elements[2][0] = c.cell;
        EXPECT_EQ(IsSemiSpecifiedTarget(target), c.semiSpecified) << c.cell;
    }
}

TEST(TargetCongruence, OfARealRotatedSolutionWithAReflectedTarget)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(2);
    // The target of the two clusters, its second column reflected and its
    // free cells written 9 and -9.
    Matriz* target = Matriz::Zeros(6, 2);
    for (int i = 0; i < 6; ++i) {
        // Each row's target cell goes on the factor where its loading is larger: 9 on the first,
        // -9 on the reflected second.
        const bool first = s.rotated->m_elements[i][0] > s.rotated->m_elements[i][1];
        target->m_elements[i][first ? 0 : 1] = first ? 9.0 : -9.0;
    }
    bool aboveOne = false;
    // A target cell outside [-1, 1] sets aboveOne, which later prints the note about non-specified
    // values.
    const ReflectedCongruence c = ComputeTargetCongruence(s.rotated, target, false, &aboveOne);
    EXPECT_TRUE(aboveOne);
    // Independent: the column congruence with the 0/+-1 target, by hand.
    for (int j = 0; j < 2; ++j) {
        double ab = 0, aa = 0, bb = 0;
        for (int i = 0; i < 6; ++i) {
            // Dividing by 9 turns the target into 0/±1. Taking fabs of the cross-product makes the
            // reflected column score as high as an unreflected one.
            const double t = target->m_elements[i][j] / 9.0;
            ab += s.rotated->m_elements[i][j] * t;
            aa += s.rotated->m_elements[i][j] * s.rotated->m_elements[i][j];
            bb += t * t;
        }
        EXPECT_NEAR(c.factors->m_elements[j][0], std::fabs(ab) / std::sqrt(aa * bb), 1e-12);
    }
    Naming naming = FirstVariables(6);
    const std::string text = CaptureReport([&](ReportStream* r) {
        // Method 3 again heads the factor rows of the congruence table with F.
        WriteTargetCongruence(c.variables, c.factors, c.overall, aboveOne, {3, naming.naming, FreeCell}, r);
    });
    EXPECT_TRUE(Contains(text, "CONGRUENCE OF VARIABLES\n\nVariable   Congruence\n\nV   1      "));
    EXPECT_TRUE(Contains(text, StringPrintf("CONGRUENCE OF FACTORS\n\nFactor     Congruence\n\nF   1      %7.3f  \n"
                                            "F   2      %7.3f  \n\n\nOVERALL CONGRUENCE = %7.3f\n\n",
                                            c.factors->m_elements[0][0], c.factors->m_elements[1][0], c.overall)));
    EXPECT_TRUE(Contains(text, "Note: non-specified values in the target matrix were set to 1 (or -1)\n"));
    EXPECT_TRUE(text.ends_with("      to compute congruences.\n\n" + kDashes));
}

TEST(TargetCongruence, LeavesTheGeneralFactorOutAndTakesOtherFreeValuesAsTheyAre)
{
    MatrixScope scope;
    Matriz* rotated = Matriz::Zeros(2, 3);
    rotated->m_elements[0][0] = 1.0;
    rotated->m_elements[1][1] = 1.0;
    rotated->m_elements[0][2] = rotated->m_elements[1][2] = 0.5;
    Matriz* target = Matriz::Zeros(2, 3);
    target->m_elements[0][0] = 12.0;  // free, but enters as 12
    target->m_elements[1][0] = 3.0;
    target->m_elements[1][1] = 0.5;
    bool aboveOne = false;
    // With the general factor flagged, the last column is left out, so only two factor congruences
    // are returned.
    const ReflectedCongruence c = ComputeTargetCongruence(rotated, target, true, &aboveOne);
    ASSERT_EQ(c.factors->m_rows, 2);
    // Column 1 has target (12, 3) and loadings (1, 0): 12 / sqrt(144+9) ≈ 0.970. The free 12 is
    // not turned into 1.
    EXPECT_NEAR(c.factors->m_elements[0][0], 12.0 / std::sqrt(144.0 + 9.0), 1e-12);
    // Column 2 has target (0, 0.5) and loadings (0, 1): 0.5 / (1 × 0.5) = 1.
    EXPECT_NEAR(c.factors->m_elements[1][0], 1.0, 1e-12);
    // Cells within [-1, 1] only: no note.
    Matriz* small = Matriz::Filled(2, 3, 0.5);
    // Cells all within [-1, 1] clear aboveOne, even though the previous call had set it.
    ComputeTargetCongruence(rotated, small, true, &aboveOne);
    EXPECT_FALSE(aboveOne);
}

TEST(RetamCrossValidation, LabelsTheGeneralFactorAndReflectsTheSecondHalfsColumns)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(2);
    Matriz* second = s.rotated->Copy();
    // Negating the second column stands for the second half's reflected factor; reflected
    // congruence must still reach 1.
    for (int i = 0; i < 6; ++i) second->m_elements[i][1] = -second->m_elements[i][1];
    const ReflectedCongruence c = ComputeReflectedCongruence(second, s.rotated);
    EXPECT_NEAR(c.factors->m_elements[1][0], 1.0, 1e-12);
    EXPECT_NEAR(c.overall, 1.0, 1e-12);
    Naming naming = FirstVariables(6);
    const std::string text = CaptureReport([&](ReportStream* r) {
        // Method 1 with the bifactor flag labels the first component C and the last GC.
        WriteRetamCrossValidation(c.variables, c.factors, c.overall, true, {1, naming.naming, FreeCell}, r);
    });
    EXPECT_TRUE(Contains(text, "CONGRUENCE OF COMPONENTS\nComponent  Congruence\n C   1        1.000  \nGC   2        1.000  \n\n\n"
                               "OVERALL CONGRUENCE =   1.000\n\nGUIDELINES TO INTERPRET THE CROSSVALIDATION STUDY\n\n"
                               "RETAM risks to capitalize a factor solution on chance (i.e., the factor model is fitted to\n"));
    EXPECT_TRUE(Contains(text, "has been half-splitted in two random subsamples"));
}

}  // namespace
}  // namespace kalder_testing
