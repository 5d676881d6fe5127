// The confirmatory pages: the pattern editor on its working copy of the
// model (factors, loadings, correlations, residual pairs, degrees of
// freedom, the check at OK) and the analysis page.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/analysis_frames.h"
#include "config/cfa_analysis_page.h"
#include "config/cfa_pattern_page.h"
#include "config/efa_model_page.h"
#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"

namespace {

class CfaPagesTest : public ::testing::Test {
protected:
    ~CfaPagesTest() override
    {
        // Frees the model and then every matrix, including the variable selection that Model
        // builds. The loops below call FreeCfaModel before each Model, so a fixture can rebuild
        // its model many times.
        FreeCfaModel(&m_model);
        FreeAllMatrices();
    }
    // Allocates a model of p variables and links the draft to it. The selection matrix is p by 2:
    // column 0 holds the variable's index and column 1 holds 1, so every variable starts in the
    // model. Both the options and the draft point at that same matrix.
    void Model(int p)
    {
        AllocCfaModel(&m_model, p);
        m_draft.options.m_numVariables = p;
        m_draft.options.m_cfaModel = m_model;
        m_draft.variableSelection = Matriz::Zeros(p, 2);
        for (int i = 0; i < p; ++i) {
            m_draft.variableSelection->m_elements[i][0] = i;
            m_draft.variableSelection->m_elements[i][1] = 1;
        }
        m_draft.options.m_variableSelection = m_draft.variableSelection;
    }
    std::vector<std::string> Texts() const
    {
        // Collects the texts of every message shown so far, in the order shown. Tests compare
        // either the whole list or its last entry.
        std::vector<std::string> texts;
        for (const MessageRequest& r : m_services.m_messages.m_shown) texts.push_back(r.text);
        return texts;
    }
    // Gives `value` to the cells of the chosen factors and variables.
    static void Assign(CDialegConfiguracionPatternCFA& page, std::vector<int> factors, std::vector<int> variables,
                       double value)
    {
        // The value is set before the click, so the assign handler reads it together with both
        // selections.
        page.m_loadingValue = value;
        page.Control(IDC_PAT_FACTORS).selectedItems = std::move(factors);
        page.Control(IDC_PAT_VARIABLES).selectedItems = std::move(variables);
        page.Click(IDC_PAT_LOADING_ASSIGN);
    }

    ScriptedServices m_services;
    ConfigurationDraft m_draft;
    CCfaModel* m_model = nullptr;
};

TEST_F(CfaPagesTest, TwoFactorPatternIsEditedCountedAndCommitted)
{
    Model(6);  // M = 3; one factor on which all six load freely
    CDialegConfiguracionPatternCFA page(m_draft, m_model);
    page.OnInitDialog();
    // Six variables give 6 * 5 / 2 = 15 moments. The single factor has six free loadings, which
    // leaves 15 - 6 = 9.
    EXPECT_EQ(page.Control(IDC_PAT_DEGREES).text, "Number of degrees of freedom of factor model = 9");  // 15 - 6
    page.Click(IDC_PAT_ADD_FACTOR);
    EXPECT_EQ(page.Control(IDC_PAT_FACTORS).items, (std::vector<std::string>{"F1", "F2"}));
    // F1 - F2 joins the model FREE: 15 - 7.
    EXPECT_EQ(page.m_work.degreesOfFreedom, 8);
    EXPECT_EQ(page.Control(IDC_PAT_CORRELATION_VIEW).items, std::vector<std::string>{"F1 - F2   FREE"});
    // Fixing F1 at 0 on V4-V6 and F2 at 0 on V1-V3 gives a simple structure. F1 stays free on
    // V1-V3 and F2 is made free on V4-V6.
    Assign(page, {0}, {3, 4, 5}, 0.0);
    Assign(page, {1}, {0, 1, 2}, 0.0);
    Assign(page, {1}, {3, 4, 5}, kFreeParameter);
    // Loadings: 3 + 3 free, one correlation: 15 - 7 = 8.
    EXPECT_EQ(page.m_work.degreesOfFreedom, 8);
    // A typed cell: V1 on F1 fixed at 0.5.
    page.SetCellText(IDC_PAT_PATTERN, 0, 0, "0.5");
    // Fixing one free loading at 0.5 frees a degree: 8 + 1 = 9.
    EXPECT_EQ(page.m_work.degreesOfFreedom, 9);
    const ControlState& grid = page.Control(IDC_PAT_PATTERN);
    EXPECT_EQ(grid.columnTitles, (std::vector<std::string>{"F1", "F2"}));
    EXPECT_EQ(grid.rowTitles, (std::vector<std::string>{"V1", "V2", "V3", "V4", "V5", "V6"}));
    // Fixed values are shown with two decimals and a zero as "0". The FREE marker is shown as
    // text.
    EXPECT_EQ(grid.cells[0], (std::vector<std::string>{"0.50", "0"}));
    EXPECT_EQ(grid.cells[4], (std::vector<std::string>{"0", "FREE"}));
    // A correlated residual V2 - V3, FREE: 9 - 1.
    page.m_residualValue = kFreeParameter;
    // Pairs are listed by first variable, then second: 1-2 through 1-6 take indices 0 to 4, so
    // index 5 is V2 - V3.
    page.Control(IDC_PAT_VARIABLE_PAIRS).selectedItems = {5};  // pairs 1-2 ... 1-6, then 2-3
    page.Click(IDC_PAT_RESIDUAL_ASSIGN);
    EXPECT_EQ(page.Control(IDC_PAT_RESIDUAL_VIEW).items, std::vector<std::string>{"V2 - V3   FREE"});
    EXPECT_EQ(page.m_work.degreesOfFreedom, 8);

    ASSERT_TRUE(page.CommitPage());
    EXPECT_EQ(m_draft.options.m_numFactors, 2);
    // CommitPage only records the factor count in the draft. The loadings reach the model only
    // through CommitModel.
    const double before = m_model->m_loadingPattern->m_elements[4][1];
    EXPECT_EQ(before, 0.0);  // nothing written before the frame accepts
    page.CommitModel();
    EXPECT_EQ(m_model->m_modelFactors, 2);
    EXPECT_EQ(m_model->m_degreesOfFreedom, 8);
    EXPECT_EQ(m_model->m_loadingPattern->m_elements[0][0], 0.5);
    EXPECT_EQ(m_model->m_loadingPattern->m_elements[4][1], kFreeParameter);
    EXPECT_EQ(m_model->m_loadingPattern->m_elements[4][0], 0.0);
    // Row 1 of the factor list stands for F2 and row 0 of the factor pairs for F1 - F2. Row 5 of
    // the variable pairs is V2 - V3, matching the order of the pair list.
    EXPECT_EQ(m_model->m_factorList->m_elements[1][1], 1.0);
    EXPECT_EQ(m_model->m_factorPairs->m_elements[0][2], 1.0);
    EXPECT_EQ(m_model->m_variablePairs->m_elements[5][3], kFreeParameter);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(CfaPagesTest, EditorRefusesWithItsMessages)
{
    struct Case {
        const char* name;
        std::function<void(CDialegConfiguracionPatternCFA&)> act;
        std::string message;
    };
    // Each case makes one refused edit. It must produce exactly its message, and V1's F1 cell must
    // keep the FREE it had at start.
    const Case cases[] = {
        {"the only factor removed", [](auto& page) { page.Click(IDC_PAT_REMOVE_FACTOR); }, kOneFactorNeeded},
        {"a factor beyond the largest",
         [](auto& page) {
             for (int k = 0; k < 3; ++k) page.Click(IDC_PAT_ADD_FACTOR);
         },
         "The maximum number of factors for this dataset is 3."},
        {"no factor selected", [](auto& page) { Assign(page, {}, {0}, 0.3); }, kNoFactorSelected},
        {"no variable selected", [](auto& page) { Assign(page, {0}, {}, 0.3); }, kNoVariableSelected},
        {"free loadings beyond the degrees of freedom",
         [](auto& page) {
             // A third factor brings F1 - F3 and F2 - F3 in FREE, so three correlations and six
             // loadings are free: 15 - 9 = 6.
             page.Click(IDC_PAT_ADD_FACTOR);  // df 8
             page.Click(IDC_PAT_ADD_FACTOR);  // F1-F3, F2-F3 free: df 6
             // Six more free loadings against 6 degrees would leave 0, which is below the minimum
             // of 1, so the assignment is refused whole.
             Assign(page, {1, 2}, {0, 1, 2}, kFreeParameter);  // 6 - 6 < 1
         },
         "There are not enough degrees of freedom in the model to estimate 6 loadings."},
        {"no correlation pair", [](auto& page) { page.Click(IDC_PAT_CORRELATION_ASSIGN); }, kNoFactorPairSelected},
        {"no residual pair", [](auto& page) { page.Click(IDC_PAT_RESIDUAL_ASSIGN); }, kNoResidualPairSelected},
        {"no grid row to remove", [](auto& page) { page.Click(IDC_PAT_REMOVE_VARIABLES); }, kNoPatternRowSelected},
        {"no residual to fix", [](auto& page) { page.Click(IDC_PAT_RESIDUAL_ZERO); }, kNoResidualSelected},
        {"a typed loading out of range", [](auto& page) { page.SetCellText(IDC_PAT_PATTERN, 0, 0, "1.5"); },
         kLoadingTyped},
    };
    // Each case starts from a fresh model and an empty message log, so no refusal carries into the
    // next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.m_messages.m_shown.clear();
        FreeCfaModel(&m_model);
        Model(6);
        CDialegConfiguracionPatternCFA page(m_draft, m_model);
        page.OnInitDialog();
        c.act(page);
        ASSERT_EQ(Texts(), std::vector<std::string>{c.message});
        // Every edit goes to the page's working copy, and this cell shows that the refused change
        // left no trace there.
        EXPECT_EQ(page.Control(IDC_PAT_PATTERN).cells[0][0], "FREE");  // the refused change left no trace
    }
}

TEST_F(CfaPagesTest, CheckAtOkRefusesModelsThatCannotBeEstimated)
{
    struct Case {
        const char* name;
        int p;
        std::function<void(CDialegConfiguracionPatternCFA&)> act;
        std::string message;
    };
    // These edits are accepted while the page is open, and only the check in CommitPage rejects
    // them. Each rejection uses the Hand icon and leaves the draft's factor count unchanged.
    const Case cases[] = {
        {"a factor of zeros", 6,
         [](auto& page) { page.Click(IDC_PAT_ADD_FACTOR); },
         "Factor F2 cannot have all the loadings proposed to be zero"},
        {"a second factor all FREE", 6,
         [](auto& page) {
             page.Click(IDC_PAT_ADD_FACTOR);
             Assign(page, {1}, {0, 1, 2, 3, 4, 5}, kFreeParameter);
         },
         "Factor F2 cannot have all the loadings proposed to be estimated (FREE value)"},
        {"a variable of zeros", 6, [](auto& page) { Assign(page, {0}, {2}, 0.0); },
         "Variable V3 cannot have all the loadings proposed to be zero"},
        {"no degree of freedom left", 4,
         [](auto& page) {
             page.Control(IDC_PAT_PATTERN).selectedCells = {{3, 0}};
             // With four variables the model has 6 moments. Removing V4 leaves q = 3, so 3 moments
             // against 3 free loadings leaves 0 degrees of freedom.
             page.Click(IDC_PAT_REMOVE_VARIABLES);  // q = 3: 3 moments, 3 free loadings
         },
         "The factor model has 0 degrees of freedom: at least 1 is needed to estimate it.\n\n"
         "Please fix some loadings, correlations or correlated errors, or add variables."},
        {"two variables: no factor", 2, [](auto&) {}, kOneFactorNeeded},
        {"a model read with none", 3, [](auto&) {},
         "The factor model has 0 degrees of freedom: at least 1 is needed to estimate it.\n\n"
         "Please fix some loadings, correlations or correlated errors, or add variables."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.m_messages.m_shown.clear();
        FreeCfaModel(&m_model);
        Model(c.p);
        CDialegConfiguracionPatternCFA page(m_draft, m_model);
        page.OnInitDialog();
        c.act(page);
        // Read before the commit, so the last check can show that the failed commit wrote nothing
        // to the draft.
        const int factorsBefore = m_draft.options.m_numFactors;
        EXPECT_FALSE(page.CommitPage());
        EXPECT_EQ(Texts().back(), c.message);
        EXPECT_EQ(m_services.m_messages.m_shown.back().icon, MessageIcon::Hand);
        EXPECT_EQ(m_draft.options.m_numFactors, factorsBefore);
    }
}

TEST_F(CfaPagesTest, ValueButtonsStepFromFreeAndNeverShowMinusZero)
{
    Model(6);
    CDialegConfiguracionPatternCFA page(m_draft, m_model);
    page.OnInitDialog();
    EXPECT_EQ(page.Control(IDC_PAT_RESIDUAL_VALUE).text, "FREE");
    // Stepping up from FREE lands on 0.00, not on a step above zero.
    page.Click(IDC_PAT_RESIDUAL_UP);
    EXPECT_EQ(page.Control(IDC_PAT_RESIDUAL_VALUE).text, " 0.00");
    page.Click(IDC_PAT_LOADING_UP);
    page.Click(IDC_PAT_LOADING_DOWN);
    page.Click(IDC_PAT_LOADING_DOWN);
    // Up, down, down, up returns to zero. Both the text and the stored value must be a plain zero,
    // with no sign left over from the arithmetic.
    page.Click(IDC_PAT_LOADING_UP);
    EXPECT_EQ(page.Control(IDC_PAT_LOADING_VALUE).text, " 0.00");
    EXPECT_EQ(page.m_loadingValue, 0.0);
    // Far more clicks than the range needs: the correlation value stops at 0.75.
    for (int k = 0; k < 80; ++k) page.Click(IDC_PAT_CORRELATION_UP);
    EXPECT_EQ(page.Control(IDC_PAT_CORRELATION_VALUE).text, " 0.75");
    // The FREE button toggles: a first press shows FREE, and a second press returns to 0.00.
    page.Click(IDC_PAT_LOADING_FREE);
    EXPECT_EQ(page.Control(IDC_PAT_LOADING_VALUE).text, "FREE");
    page.Click(IDC_PAT_LOADING_FREE);
    EXPECT_EQ(page.Control(IDC_PAT_LOADING_VALUE).text, " 0.00");
}

TEST_F(CfaPagesTest, RemovingFactorsAndVariablesResetsTheirPairs)
{
    Model(6);
    // Confirmations consume these answers in order: the first is for the factor removal, the
    // second for the variable removal.
    m_services.m_messages.m_answers = {IDOK, IDYES};
    CDialegConfiguracionPatternCFA page(m_draft, m_model);
    page.OnInitDialog();
    page.Click(IDC_PAT_ADD_FACTOR);
    page.m_correlationValue = 0.3;
    page.Control(IDC_PAT_FACTOR_PAIRS).selectedItems = {0};
    page.Click(IDC_PAT_CORRELATION_ASSIGN);
    Assign(page, {1}, {0}, 0.4);
    // The question comes only because F2 has a loading. After it is accepted, F2's pair with F1
    // leaves the model and its value goes back to FREE.
    page.Click(IDC_PAT_REMOVE_FACTOR);  // F2 has a loading: asked with OK and Cancel, OK
    EXPECT_EQ(Texts().back(), "Factor F2 has already defined loading values.\nDo you want to delete it?");
    EXPECT_EQ(m_services.m_messages.m_shown.back().buttons, MessageButtons::OkCancel);
    EXPECT_EQ(page.m_work.m, 1);
    EXPECT_EQ(page.m_work.factorPairs[0].inModel, 0);
    EXPECT_EQ(page.m_work.factorPairs[0].value, kFreeParameter);
    EXPECT_EQ(page.m_work.Loading(0, 1), 0.0);

    page.m_residualValue = 0.2;
    page.Control(IDC_PAT_VARIABLE_PAIRS).selectedItems = {0};  // 1 - 2
    page.Click(IDC_PAT_RESIDUAL_ASSIGN);
    page.Control(IDC_PAT_PATTERN).selectedCells = {{1, 0}};  // V2
    page.Click(IDC_PAT_REMOVE_VARIABLES);
    EXPECT_EQ(Texts().back(), "Do you want to remove variable V2 from the factor model?");
    // Removing V2 resets its pair 1 - 2 to 0, even though it was assigned 0.2 above.
    EXPECT_EQ(page.m_work.variablePairs[0].value, 0.0);
    // The star in the variable list marks V2 as outside the model, while it stays listed.
    EXPECT_EQ(page.Control(IDC_PAT_VARIABLES).items[1], "V2  *| Variable 2");
    EXPECT_EQ(page.Control(IDC_PAT_PATTERN).rowTitles.size(), 5u);
    // Five variables remaining give 5 * 4 / 2 = 10 moments.
    EXPECT_EQ(page.m_work.moments, 10);  // q = 5
    // Giving V2 a loading brings it back.
    Assign(page, {0}, {1}, 0.6);
    EXPECT_EQ(page.m_work.q, 6);
    EXPECT_EQ(page.Control(IDC_PAT_VARIABLES).items[1], "V2   | Variable 2");
}

TEST_F(CfaPagesTest, FrameOkCommitsTheModelAndCancelLeavesIt)
{
    Model(6);
    // Cancel runs first, so the OK run starts from the same untouched six-variable model. Each run
    // builds a new frame over the same draft.
    for (int end : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(end);
        CDialegConfiguracionFrame frame(m_draft, 2);
        ASSERT_EQ(frame.PageCount(), 3);
        frame.OnInitDialog();
        auto& page = static_cast<CDialegConfiguracionPatternCFA&>(*frame.Page(kModelTab));
        page.Control(IDC_PAT_PATTERN).selectedCells = {{5, 0}};
        // The single queued answer confirms removing V6, which is the selected grid row 5.
        m_services.m_messages.m_answers = {IDYES};
        page.Click(IDC_PAT_REMOVE_VARIABLES);
        frame.Click(end);
        EXPECT_TRUE(frame.HasEnded());
        // Column 1 of both lists marks V6. Only OK writes the removal back to the model and to the
        // draft's selection.
        EXPECT_EQ(m_model->m_variableList->m_elements[5][1], end == IDOK ? 0.0 : 1.0);
        EXPECT_EQ(m_draft.variableSelection->m_elements[5][1], end == IDOK ? 0.0 : 1.0);
        EXPECT_EQ(m_model->m_modelVariables, end == IDOK ? 5 : 6);
    }
    // Neither run added a factor, so the draft keeps its single factor.
    EXPECT_EQ(m_draft.options.m_numFactors, 1);
}

TEST_F(CfaPagesTest, AnalysisPageFollowsTheMatrixAndAdjustsBoundsToTheData)
{
    Model(6);
    KalderOptions& o = m_draft.options;
    // With matrix 3 the IRT option starts checked and enabled and the nodes control is enabled.
    // The scores file stays disabled until a score method such as EAP is chosen.
    o.m_dispersionMatrix = 3;
    o.m_irtParameterization = 1;
    o.m_gradedScores = 1;
    o.m_lowestScore = 2;
    o.m_highestScore = 3;
    o.m_observedMinimum = 1;
    o.m_observedMaximum = 5;
    CDialegConfiguracionAnalysisCFA page(m_draft);
    page.OnInitDialog();
    EXPECT_TRUE(page.Control(IDC_CFA_IRT).checked && page.Control(IDC_CFA_IRT).enabled);
    EXPECT_TRUE(page.Control(IDC_CFA_NODES).enabled);
    EXPECT_FALSE(page.Control(IDC_CFA_SCORES_FILE).enabled);
    page.Click(IDC_CFA_SCORES_EAP);
    EXPECT_EQ(o.m_factorScores, 1);
    EXPECT_TRUE(page.Control(IDC_CFA_SCORES_FILE).enabled);

    // Graded scores 2 to 3 lie inside the observed 1 to 5, so the commit widens them to the data.
    // It reports the highest bound first and then the lowest, and updates the edit box.
    ASSERT_TRUE(page.CommitPage());
    EXPECT_EQ(Texts(), (std::vector<std::string>{kHighestAdjusted, kLowestAdjusted}));
    EXPECT_EQ(o.m_lowestScore, 1);
    EXPECT_EQ(o.m_highestScore, 5);
    EXPECT_EQ(page.Control(IDC_CFA_HIGHEST).text, "5");

    // Pearson clears both the IRT and graded options and disables their controls. Going back to
    // polychoric re-enables IRT but leaves it unchecked.
    page.Click(IDC_CFA_PEARSON);
    EXPECT_EQ(o.m_irtParameterization, 0);
    EXPECT_EQ(o.m_gradedScores, 0);
    EXPECT_FALSE(page.Control(IDC_CFA_IRT).enabled || page.Control(IDC_CFA_HIGHEST).enabled);
    page.Click(IDC_CFA_POLYCHORIC);
    EXPECT_TRUE(page.Control(IDC_CFA_IRT).enabled);
    EXPECT_FALSE(page.Control(IDC_CFA_IRT).checked);

    // Matrix 4 disables the robust, matrix and IRT controls at init, and clears a robust setting
    // that was already stored.
    o.m_dispersionMatrix = 4;
    o.m_robustAnalyses = 1;
    CDialegConfiguracionAnalysisCFA user(m_draft);
    user.OnInitDialog();
    for (int id : {IDC_CFA_ROBUST, IDC_CFA_PEARSON, IDC_CFA_POLYCHORIC, IDC_CFA_IRT, IDC_CFA_GRADED,
                   IDC_CFA_ROBUST_CONFIGURE})
        EXPECT_FALSE(user.Control(id).enabled) << id;
    EXPECT_EQ(o.m_robustAnalyses, 0);
}

// The frames' captions and tabs as the user reads them, blanks included.
TEST_F(CfaPagesTest, FramesCarryTheirCaptionsAndTabs)
{
    Model(3);
    struct Case {
        int mode;
        const char* caption;
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {1, "EFA: Factor analysis configuration", {"     Data configuration     ", " Factor model configuration "}},
        {2, "CFA: Factor analysis configuration",
         {"     Data configuration     ", "     Model configuration    ", "   Analysis configuration   "}},
    };
    // Mode 1 is the exploratory frame with two tabs and mode 2 the confirmatory one with three.
    // The tab texts are padded with blanks, and the padding must match exactly.
    for (const Case& c : cases) {
        CDialegConfiguracionFrame frame(m_draft, c.mode);
        EXPECT_EQ(frame.Template().caption, c.caption);
        EXPECT_EQ(frame.Control(IDC_FRAME_TABS).items, c.tabs) << c.caption;
    }
}

}  // namespace
