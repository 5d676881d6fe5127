// The exploratory model page: its validation with each message, the score
// bounds adjusted to the data, and the handlers that keep the plain radio
// buttons and the draft in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/efa_model_page.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"

namespace {

class EfaModelPageTest : public ::testing::Test {
protected:
    // Frees the matrices each test makes through Variables and the cases.
    ~EfaModelPageTest() override { FreeAllMatrices(); }

    // A draft with `variables` variables of which the first `included` are in.
    void Variables(int variables, int included)
    {
        m_draft.options.m_numVariables = variables;
        // Column 0 holds the variable's 0-based number and column 1 its inclusion flag; the
        // options and the draft point at this same matrix.
        m_draft.variableSelection = Matriz::Zeros(variables, 2);
        for (int i = 0; i < variables; ++i) {
            m_draft.variableSelection->m_elements[i][0] = i;
            m_draft.variableSelection->m_elements[i][1] = i < included ? 1 : 0;
        }
        m_draft.options.m_variableSelection = m_draft.variableSelection;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const MessageRequest& r : m_services.m_messages.m_shown) texts.push_back(r.text);
        return texts;
    }

    ScriptedServices m_services;
    ConfigurationDraft m_draft;
};

// Table-driven check of CommitPage: whether it accepts, which messages it shows in which order,
// and how polychoric score bounds are fitted to the observed range.
TEST_F(EfaModelPageTest, ValidationRefusesOrWarnsWithItsMessage)
{
    // `factors` is the text typed into the box, `matrix` is the dispersion kind, `icon` belongs to
    // the last message, and the *After fields are the bounds expected after commit.
    struct Case {
        const char* name;
        int variables, included;
        const char* factors;
        int matrix, lowest, highest;
        bool accepted;
        std::vector<std::string> messages;
        MessageIcon icon;
        int lowestAfter, highestAfter;
    };
    // Ten variables are enough for five factors, but nine are not. With matrix 3, bounds 2..4 lie
    // inside the observed 1..5 and are widened with two warnings, highest first. Bounds 0..6
    // already cover the data and stay, and matrix 2 keeps the bounds as given.
    const Case cases[] = {
        {"two variables per factor exactly", 10, 10, "5", 2, 1, 5, true, {}, MessageIcon::None, 1, 5},
        {"fewer than two per factor", 10, 9, "5", 2, 1, 5, false, {kTwoVariablesPerFactor}, MessageIcon::Hand, 1, 5},
        {"every variable excluded", 6, 0, "1", 2, 1, 5, false, {kTwoVariablesPerFactor}, MessageIcon::Hand, 1, 5},
        {"no factor and one variable", 6, 1, "0", 2, 1, 5, false, {kTwoVariablesNeeded}, MessageIcon::Hand, 1, 5},
        {"no factor and no variable", 6, 0, "0", 2, 1, 5, false, {kTwoVariablesNeeded}, MessageIcon::Hand, 1, 5},
        {"no factor asked", 6, 6, "0", 2, 1, 5, true, {kFactorsNotSpecified}, MessageIcon::Exclamation, 1, 5},
        {"polychoric bounds inside the data", 6, 6, "2", 3, 2, 4, true, {kHighestAdjusted, kLowestAdjusted},
         MessageIcon::Exclamation, 1, 5},
        {"polychoric bounds around the data", 6, 6, "2", 3, 0, 6, true, {}, MessageIcon::None, 0, 6},
        {"Pearson keeps the bounds", 6, 6, "2", 2, 2, 4, true, {}, MessageIcon::None, 2, 4},
    };
    for (const Case& c : cases) {
        // Puts the case name on any failure inside this iteration.
        SCOPED_TRACE(c.name);
        m_services.m_messages.m_shown.clear();
        // A fresh draft for each case, so that adjustments from the previous case cannot carry
        // over.
        m_draft = ConfigurationDraft{};
        Variables(c.variables, c.included);
        KalderOptions& o = m_draft.options;
        o.m_dispersionMatrix = c.matrix;
        o.m_lowestScore = c.lowest;
        o.m_highestScore = c.highest;
        // The observed range that polychoric bounds are compared against.
        o.m_observedMinimum = 1;
        o.m_observedMaximum = 5;
        o.m_pureBifactor = 1;
        o.m_numFactors = 2;
        CDialegConfiguracion page(m_draft);
        page.OnInitDialog();
        page.SetControlText(IDC_EFA_FACTORS, c.factors);
        // CommitPage returns false only for refusals; warnings such as zero factors still return
        // true.
        EXPECT_EQ(page.CommitPage(), c.accepted);
        EXPECT_EQ(Texts(), c.messages);
        if (!c.messages.empty()) {
            EXPECT_EQ(m_services.m_messages.m_shown.back().icon, c.icon);
        }
        // Both refusals and a zero factor count mark the factors box red and make it the page's
        // error control.
        if (!c.accepted || std::string(c.factors) == "0") {
            EXPECT_EQ(page.m_errorControl, IDC_EFA_FACTORS);
            EXPECT_TRUE(page.Control(IDC_EFA_FACTORS).markedRed);
        }
        EXPECT_EQ(o.m_lowestScore, c.lowestAfter);
        EXPECT_EQ(o.m_highestScore, c.highestAfter);
        if (c.accepted) {
            EXPECT_EQ(o.m_numFactors, std::atoi(c.factors));
            EXPECT_EQ(o.m_pureBifactor, o.m_numFactors < 1 ? 0 : 1);
            // After commit the box shows the adjusted highest score.
            EXPECT_EQ(page.Control(IDC_EFA_HIGHEST).text, std::to_string(c.highestAfter));
        }
    }
}

// Each click must keep the radio buttons, their enabled state and the draft's option numbers
// consistent, including forced changes to a choice the new setting rules out.
TEST_F(EfaModelPageTest, HandlersKeepTheChoicesConsistent)
{
    Variables(8, 8);
    KalderOptions& o = m_draft.options;
    o.m_numFactors = 2;
    o.m_analysedSampleSize = 300;
    o.m_extractionMethod = 1;  // PCA
    o.m_dimensionalityMethod = 22;
    o.m_robustAnalyses = 1;
    CDialegConfiguracion page(m_draft);
    page.OnInitDialog();
    // With PCA chosen, MAP is shown and BIC is hidden; MAP and BIC seem to share one place on the
    // page.
    EXPECT_TRUE(page.Control(IDC_EFA_MAP).visible);
    EXPECT_FALSE(page.Control(IDC_EFA_BIC).visible);

    // PCA while Hull is chosen: classical parallel analysis with 500 sets.
    o.m_paRandomDatasets = 100;
    // Hull (22) cannot stay with PCA, so the page moves to classical parallel analysis (21) and
    // disables Hull.
    page.Click(IDC_EFA_PCA);
    EXPECT_EQ(o.m_dimensionalityMethod, 21);
    EXPECT_EQ(o.m_paClassical, 1);
    EXPECT_EQ(o.m_paRandomDatasets, 500);
    EXPECT_TRUE(page.Control(IDC_EFA_PA).checked);
    EXPECT_FALSE(page.Control(IDC_EFA_HULL).checked);
    EXPECT_FALSE(page.Control(IDC_EFA_HULL).enabled);

    // PCA to MRFA keeps MAP; MRFA to ML turns MAP into BIC.
    page.Click(IDC_EFA_MAP);
    // MRFA keeps MAP, which is method 1.
    page.Click(IDC_EFA_MRFA);
    EXPECT_EQ(o.m_dimensionalityMethod, 1);
    EXPECT_TRUE(page.Control(IDC_EFA_MAP).checked);
    // ML replaces MAP with BIC (23), and BIC takes the place MAP had on screen.
    page.Click(IDC_EFA_ML);
    EXPECT_EQ(o.m_dimensionalityMethod, 23);
    EXPECT_TRUE(page.Control(IDC_EFA_BIC).checked && page.Control(IDC_EFA_BIC).visible);
    EXPECT_FALSE(page.Control(IDC_EFA_MAP).visible);

    // Polychoric correlations while ML is chosen switch to ULS first.
    page.Click(IDC_EFA_POLYCHORIC);
    EXPECT_EQ(o.m_dispersionMatrix, 3);
    EXPECT_EQ(o.m_extractionMethod, 2);
    EXPECT_TRUE(page.Control(IDC_EFA_ULS).checked);
    EXPECT_FALSE(page.Control(IDC_EFA_ML).checked);
    EXPECT_FALSE(page.Control(IDC_EFA_ML).enabled);
    EXPECT_TRUE(page.Control(IDC_EFA_HIGHEST).enabled);

    // Robust off while DWLS is chosen selects ULS.
    page.Click(IDC_EFA_DWLS);
    EXPECT_EQ(o.m_extractionMethod, 5);
    // Turning robust off while DWLS (5) is chosen falls back to ULS and disables DWLS together
    // with the robust configure button.
    page.Click(IDC_EFA_ROBUST);
    EXPECT_EQ(o.m_robustAnalyses, 0);
    EXPECT_EQ(o.m_extractionMethod, 2);
    EXPECT_TRUE(page.Control(IDC_EFA_ULS).checked);
    EXPECT_FALSE(page.Control(IDC_EFA_DWLS).checked || page.Control(IDC_EFA_DWLS).enabled);
    EXPECT_FALSE(page.Control(IDC_EFA_ROBUST_CONFIGURE).enabled);

    // No factor: the extraction radios and the rotation are disabled.
    page.SetControlText(IDC_EFA_FACTORS, "0");
    for (int id : {IDC_EFA_ULS, IDC_EFA_ML, IDC_EFA_PCA, IDC_EFA_DWLS, IDC_EFA_MRFA, IDC_EFA_MORGANA,
                   IDC_EFA_SIMPLICITY, IDC_EFA_ROTATION_LIST, IDC_EFA_ROTATION_CONFIGURE})
        EXPECT_FALSE(page.Control(id).enabled) << id;

    // The rotation list and the detailed output.
    page.SetControlText(IDC_EFA_FACTORS, "2");
    page.SetControlSelection(IDC_EFA_ROTATION_LIST, 5);
    // The list's index is stored as the rotation method, so index 5 is method 5.
    page.Click(IDC_EFA_ROTATION_LIST);
    EXPECT_EQ(o.m_rotationMethod, 5);
    EXPECT_EQ(page.Control(IDC_EFA_ROTATION_LIST).items[5], "Normalized Varimax");
    // The detailed-output click flips the flag between 0 and 1 whatever it held before.
    const int detailed = o.m_detailedOutput;
    page.Click(IDC_EFA_DETAILED);
    EXPECT_EQ(o.m_detailedOutput, 1 - detailed);
}

// A target is kept only while its column count matches the number of factors; otherwise rotation
// falls back to simplicity, both when the number is typed and when the page opens with it.
TEST_F(EfaModelPageTest, TargetOfOtherWidthForcesRotationForSimplicity)
{
    Variables(8, 8);
    KalderOptions& o = m_draft.options;
    o.m_numFactors = 2;
    // Eight rows and two columns, which fits two factors.
    o.m_userTarget = Matriz::Zeros(8, 2);
    o.m_hasTarget = 1;
    o.m_rotateToTarget = 1;
    CDialegConfiguracion page(m_draft);
    page.OnInitDialog();
    EXPECT_TRUE(page.Control(IDC_EFA_TARGET).checked);
    EXPECT_TRUE(page.Control(IDC_EFA_TARGET_LIST).enabled);
    page.SetControlText(IDC_EFA_FACTORS, "3");
    // Typing 3 factors turns target rotation off straight away, without waiting for OK.
    EXPECT_EQ(o.m_rotateToTarget, 0);
    EXPECT_TRUE(page.Control(IDC_EFA_SIMPLICITY).checked);
    EXPECT_FALSE(page.Control(IDC_EFA_TARGET).enabled);
    EXPECT_FALSE(page.Control(IDC_EFA_TARGET_LIST).enabled);

    o.m_numFactors = 3;  // the page opens with a number the target does not fit
    o.m_rotateToTarget = 1;
    CDialegConfiguracion reopened(m_draft);
    reopened.OnInitDialog();
    EXPECT_EQ(o.m_rotateToTarget, 0);
    EXPECT_FALSE(reopened.Control(IDC_EFA_TARGET).enabled);
}

// The arrow moves the selected items of the focused list, and both lists stay in variable order.
TEST_F(EfaModelPageTest, ArrowMovesTheSelectedVariablesBetweenTheLists)
{
    Variables(5, 4);
    CDialegConfiguracion page(m_draft);
    page.OnInitDialog();
    EXPECT_EQ(page.Control(IDC_EFA_INCLUDED).items, (std::vector<std::string>{"V1", "V2", "V3", "V4"}));
    page.Click(IDC_EFA_INCLUDED);
    // Items 1 and 3 are V2 and V4.
    page.Control(IDC_EFA_INCLUDED).selectedItems = {1, 3};
    page.Click(IDC_EFA_ARROW);
    EXPECT_EQ(page.Control(IDC_EFA_INCLUDED).items, (std::vector<std::string>{"V1", "V3"}));
    // V2 and V4 join V5 in variable order.
    EXPECT_EQ(page.Control(IDC_EFA_EXCLUDED).items, (std::vector<std::string>{"V2", "V4", "V5"}));
    page.Click(IDC_EFA_EXCLUDED);
    EXPECT_EQ(page.Control(IDC_EFA_ARROW).text, "<");
    // In the excluded list V2, V4, V5, index 2 is V5.
    page.Control(IDC_EFA_EXCLUDED).selectedItems = {2};
    page.Click(IDC_EFA_ARROW);
    // The move sets V5's inclusion flag in the draft's selection matrix.
    EXPECT_EQ(m_draft.variableSelection->m_elements[4][1], 1.0);
    EXPECT_EQ(page.Control(IDC_EFA_INCLUDED).items, (std::vector<std::string>{"V1", "V3", "V5"}));
}

// CommitPage accepts, but corrects two combinations at OK: DWLS with the restricted model, and
// DIANA with the draft's default matrix.
TEST_F(EfaModelPageTest, DwlsWithTheRestrictedModelAndDianaWithoutPolychoricAreCorrectedAtOk)
{
    Variables(8, 8);
    KalderOptions& o = m_draft.options;
    o.m_numFactors = 2;
    o.m_extractionMethod = 5;
    o.m_restrictedCfa = 1;
    o.m_robustChiSquare = 1;
    o.m_diana = o.m_saveDianaScores = 1;
    CDialegConfiguracion page(m_draft);
    page.OnInitDialog();
    EXPECT_TRUE(page.CommitPage());
    EXPECT_EQ(Texts(), std::vector<std::string>{kDwlsRestricted});
    // DWLS becomes ULS and robust chi-square 1 becomes 3, together with the kDwlsRestricted
    // notice.
    EXPECT_EQ(o.m_extractionMethod, 2);
    EXPECT_EQ(o.m_robustChiSquare, 3);
    EXPECT_EQ(o.m_diana, 0);
    EXPECT_EQ(o.m_saveDianaScores, 0);
}

// Without a sample size, a user matrix cannot use parallel analysis, so OnInitDialog turns method
// 21 into Hull (22) and switches robust analyses off.
TEST_F(EfaModelPageTest, UserMatrixWithoutSampleSizeOpensOnHull)
{
    Variables(6, 6);
    KalderOptions& o = m_draft.options;
    o.m_dispersionMatrix = 4;
    o.m_analysedSampleSize = 0;
    o.m_dimensionalityMethod = 21;
    o.m_numFactors = 2;
    CDialegConfiguracion page(m_draft);
    page.OnInitDialog();
    EXPECT_EQ(o.m_dimensionalityMethod, 22);
    EXPECT_TRUE(page.Control(IDC_EFA_HULL).checked);
    EXPECT_FALSE(page.Control(IDC_EFA_PA).enabled);
    EXPECT_FALSE(page.Control(IDC_EFA_BIC).enabled);
    EXPECT_FALSE(page.Control(IDC_EFA_ROBUST).enabled);
    EXPECT_EQ(o.m_robustAnalyses, 0);
}

}  // namespace
