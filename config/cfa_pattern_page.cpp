/*
 * Edits the hypothesised pattern of a confirmatory factor model: the loading of each variable on
 * each factor, the inter-factor correlations and the correlated errors. CfaPatternDraft is a
 * working copy read from a CCfaModel by From; the dialog edits only that copy, m_work, and each
 * edit ends in Refresh, which calls Recount and rebuilds every list, the grid and the
 * degrees-of-freedom caption. A value whose magnitude reaches kFreeParameter marks a parameter to
 * estimate (FREE); any other value is fixed. CommitPage validates the copy with Check and writes
 * the factor count and the included variables into the configuration draft; CommitModel then
 * writes the copy back into the model through StoreInto.
 */
#include "config/cfa_pattern_page.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <tuple>

#include "config/config_help.h"
#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "platform/text_files.h"

namespace {

// The value boxes' colours.
constexpr uint32_t kValueText = RGB(255, 255, 255);
constexpr uint32_t kValueBackground = RGB(89, 165, 253);
constexpr uint32_t kCaptionColour = RGB(55, 69, 166);
// Steps of the arrow buttons and the bounds of the values they reach.
constexpr double kValueStep = 0.01;
// Arrow buttons stop loadings at ±1 and both correlation kinds at ±0.75.
constexpr double kLoadingBound = 1.0;
constexpr double kCorrelationBound = 0.75;
// A value that shows as 0.00 is 0 (never -0.00).
constexpr double kShownZero = 0.005;

// Tests magnitude, so both +kFreeParameter and -kFreeParameter count as free.
bool IsFree(double value) { return std::fabs(value) >= kFreeParameter; }

// Linear search; OnRemoveVariables uses it to drop duplicate grid rows.
bool Selected(const std::vector<int>& items, int item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

DialogTemplate PatternTemplate()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_CFA_PATTERN_PAGE;
    t.caption = "Model configuration";
    t.width = 392;
    t.height = 262;
    t.controls = {
        {IDC_PAT_GROUP_LOADINGS, K::GroupBox, "Define expected loading values of variables in the factor model", 4, 2,
         384, 134},
        {kNoControlId, K::Static, "Factors", 10, 12, 40, 9},
        {IDC_PAT_FACTORS, K::ListBox, "", 10, 22, 40, 72},
        {IDC_PAT_ADD_FACTOR, K::Button, "+", 10, 96, 19, 13, true, false, 225},
        {IDC_PAT_REMOVE_FACTOR, K::Button, "-", 31, 96, 19, 13, true, false, 226},
        {IDC_PAT_FACTORS_ALL, K::Button, "Select all", 10, 110, 40, 12},
        {IDC_PAT_FACTORS_NONE, K::Button, "Deselect all", 10, 122, 40, 12},
        {kNoControlId, K::Static, "Variables in the dataset", 54, 12, 90, 9},
        {IDC_PAT_VARIABLES, K::ListBox, "", 54, 22, 90, 94},
        {IDC_PAT_VARIABLES_ALL, K::Button, "Select all", 54, 118, 44, 12},
        {IDC_PAT_VARIABLES_NONE, K::Button, "Deselect all", 100, 118, 44, 12},
        {kNoControlId, K::Static, "Loading value", 148, 12, 56, 9},
        {IDC_PAT_LOADING_VALUE, K::Edit, "", 148, 24, 34, 12},
        {IDC_PAT_LOADING_UP, K::Button, "+", 184, 22, 18, 13, true, false, 227},
        {IDC_PAT_LOADING_DOWN, K::Button, "-", 184, 36, 18, 13, true, false, 228},
        {IDC_PAT_LOADING_FREE, K::Button, "FREE", 148, 40, 34, 12, true, false, 229},
        {IDC_PAT_LOADING_ASSIGN, K::Button, ">>", 148, 56, 34, 14, true, false, 235},
        {kNoControlId, K::Static, "Hypothetical loading matrix", 206, 12, 120, 9},
        {IDC_PAT_PATTERN, K::Grid, "", 206, 22, 176, 94},
        {IDC_PAT_REMOVE_VARIABLES, K::Button, "Remove", 206, 118, 40, 12, true, false, 220},
        {1363, K::Button, "?", 296, 118, 20, 14, true, false, kHelpIcon},
        {1368, K::Button, "1", 318, 118, 20, 14, true, false, 230},
        {1369, K::Button, "2", 340, 118, 20, 14, true, false, 231},
        {1370, K::Button, "3", 362, 118, 20, 14, true, false, 232},
        {IDC_PAT_GROUP_CORRELATIONS, K::GroupBox, "Define expected inter-factor correlation values", 4, 138, 190,
         108},
        {kNoControlId, K::Static, "Pairs", 10, 148, 40, 9},
        {IDC_PAT_FACTOR_PAIRS, K::ListBox, "", 10, 158, 50, 60},
        {IDC_PAT_FACTOR_PAIRS_ALL, K::Button, "Select all", 10, 219, 50, 12},
        {IDC_PAT_FACTOR_PAIRS_NONE, K::Button, "Deselect all", 10, 232, 50, 12},
        {kNoControlId, K::Static, "Value", 64, 148, 34, 9},
        {IDC_PAT_CORRELATION_VALUE, K::Edit, "", 64, 158, 34, 12},
        {IDC_PAT_CORRELATION_UP, K::Button, "+", 100, 150, 18, 13, true, false, 227},
        {IDC_PAT_CORRELATION_DOWN, K::Button, "-", 100, 164, 18, 13, true, false, 228},
        {IDC_PAT_CORRELATION_FREE, K::Button, "FREE", 64, 172, 34, 12, true, false, 229},
        {IDC_PAT_CORRELATION_ASSIGN, K::Button, ">>", 64, 188, 34, 14, true, false, 235},
        {IDC_PAT_CORRELATION_VIEW, K::ListBox, "", 120, 148, 70, 94},
        {IDC_PAT_GROUP_RESIDUALS, K::GroupBox, "Define correlated error values different from zero", 198, 138,
         190, 108},
        {kNoControlId, K::Static, "Pairs", 204, 148, 40, 9},
        {IDC_PAT_VARIABLE_PAIRS, K::ListBox, "", 204, 158, 50, 60},
        {IDC_PAT_VARIABLE_PAIRS_ALL, K::Button, "Select all", 204, 219, 50, 12},
        {IDC_PAT_VARIABLE_PAIRS_NONE, K::Button, "Deselect all", 204, 232, 50, 12},
        {kNoControlId, K::Static, "Value", 258, 148, 34, 9},
        {IDC_PAT_RESIDUAL_VALUE, K::Edit, "", 258, 158, 34, 12},
        {IDC_PAT_RESIDUAL_UP, K::Button, "+", 294, 150, 18, 13, true, false, 227},
        {IDC_PAT_RESIDUAL_DOWN, K::Button, "-", 294, 164, 18, 13, true, false, 228},
        {IDC_PAT_RESIDUAL_FREE, K::Button, "FREE", 258, 172, 34, 12, true, false, 229},
        {IDC_PAT_RESIDUAL_ASSIGN, K::Button, ">>", 258, 188, 34, 14, true, false, 235},
        {IDC_PAT_RESIDUAL_VIEW, K::ListBox, "", 314, 148, 70, 80},
        {IDC_PAT_RESIDUAL_ZERO, K::Button, "Fix to zero", 314, 230, 70, 12, true, false, 220},
        {IDC_PAT_DEGREES, K::Static, "", 4, 249, 300, 11},
    };
    // Every list allows multiple selection; the value edits are read-only, so values change only
    // through the arrow and FREE buttons; the variable and factor lists use a fixed-pitch font so
    // the "V1  | label" items line up.
    for (ControlSpec& c : t.controls) {
        if (c.kind == K::ListBox) c.multipleSelection = true;
        if (c.id == IDC_PAT_LOADING_VALUE || c.id == IDC_PAT_CORRELATION_VALUE || c.id == IDC_PAT_RESIDUAL_VALUE)
            c.readOnly = true;
        if (c.id == IDC_PAT_FACTORS || c.id == IDC_PAT_VARIABLES) {
            c.font = "Courier New";
            c.fontHeight = 16;
        }
        if (c.id == IDC_PAT_DEGREES) {
            c.font = "Times New Roman";
            c.fontHeight = 19;
        }
    }
    return t;
}

}  // namespace

// Checked for FREE first; whole numbers print without decimals, others with two: 0 gives "0", 1
// gives "1", 0.4 gives "0.40".
std::string FormatPatternCell(double value)
{
    if (IsFree(value)) return "FREE";
    if (value == std::floor(value)) return StringPrintf("%i", static_cast<int>(value));
    return StringPrintf("%4.2f", value);
}

// p is the number of variables, M the largest number of factors and m the number in the model;
// loadings keep all M columns, so a factor removed and added back keeps its column.
CfaPatternDraft CfaPatternDraft::From(const CCfaModel& model)
{
    CfaPatternDraft d;
    d.p = model.m_numVariables;
    d.M = model.m_maxNumFactors;
    d.m = model.m_modelFactors;
    d.pattern.assign(static_cast<size_t>(d.p * d.M), 0.0);
    for (int i = 0; i < d.p; ++i)
        for (int k = 0; k < d.M; ++k) d.Loading(i, k) = model.m_loadingPattern->m_elements[i][k];
    d.included.assign(static_cast<size_t>(d.p), 0);
    // A variable is in the model only when column 1 of its row is exactly 1.0.
    for (int i = 0; i < d.p; ++i) d.included[static_cast<size_t>(i)] = model.m_variableList->m_elements[i][1] == 1.0;
    // Each pair row is read as first index, second index, in-model flag and value; a null matrix
    // gives no pairs.
    auto pairs = [](const Matriz* from) {
        std::vector<Pair> rows;
        for (int r = 0; from && r < from->m_rows; ++r) {
            const double* e = from->m_elements[r];
            rows.push_back({static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), e[3]});
        }
        return rows;
    };
    d.factorPairs = pairs(model.m_factorPairs);
    d.variablePairs = pairs(model.m_variablePairs);
    d.Recount();
    return d;
}

// Expects the model's matrices to have the shapes From read (p rows, M columns, the same pair
// counts); of each pair row only the flag and value columns are written.
void CfaPatternDraft::StoreInto(CCfaModel& model) const
{
    for (int i = 0; i < p; ++i) {
        for (int k = 0; k < M; ++k) model.m_loadingPattern->m_elements[i][k] = Loading(i, k);
        model.m_variableList->m_elements[i][1] = included[static_cast<size_t>(i)];
    }
    // Flags the first m factors as in the model and the rest as out.
    for (int k = 0; k < M; ++k) model.m_factorList->m_elements[k][1] = k < m ? 1.0 : 0.0;
    auto store = [](const std::vector<Pair>& rows, Matriz* to) {
        for (size_t r = 0; r < rows.size(); ++r) {
            to->m_elements[r][2] = rows[r].inModel;
            to->m_elements[r][3] = rows[r].value;
        }
    };
    store(factorPairs, model.m_factorPairs);
    store(variablePairs, model.m_variablePairs);
    model.m_modelVariables = q;
    model.m_modelFactors = m;
    model.m_observedMoments = moments;
    model.m_freeParameters = freeParameters;
    model.m_degreesOfFreedom = degreesOfFreedom;
}

// Pair flags are recomputed from scratch here, so a flag set elsewhere lasts only until the next
// Recount. A factor pair is in the model only when both factors are below m, and a variable pair
// only when both variables are included. Pairs that drop out are reset to FREE or 0 respectively.
void CfaPatternDraft::Recount()
{
    for (Pair& pair : factorPairs) {
        pair.inModel = pair.a < m && pair.b < m;
        if (!pair.inModel) pair.value = kFreeParameter;
    }
    for (Pair& pair : variablePairs) {
        pair.inModel = included[static_cast<size_t>(pair.a)] && included[static_cast<size_t>(pair.b)];
        if (!pair.inModel) pair.value = 0.0;
    }
    q = static_cast<int>(std::count(included.begin(), included.end(), 1));
    int free = 0;
    // Only the loadings of included variables on the first m factors count. Example: with q = 6,
    // six free loadings and one free correlation give moments 15, free 7 and 8 degrees of freedom.
    for (int i = 0; i < p; ++i)
        if (included[static_cast<size_t>(i)])
            for (int k = 0; k < m; ++k) free += IsFree(Loading(i, k));
    for (const Pair& pair : factorPairs) free += pair.inModel && IsFree(pair.value);
    for (const Pair& pair : variablePairs) free += pair.inModel && IsFree(pair.value);
    moments = q * (q - 1) / 2;
    freeParameters = free;
    degreesOfFreedom = moments - freeParameters;
}

// Returns the first rule broken as a message for the user; CommitPage treats an empty result as
// passing.
std::string CfaPatternDraft::Check() const
{
    // A model of one or two variables holds no factor column.
    if (m < 1) return kOneFactorNeeded;
    for (int k = 0; k < m; ++k) {
        // Only included variables are looked at; with none included both flags stay true, so the
        // factor is reported as all zero.
        bool allZero = true, allFree = true;
        for (int i = 0; i < p; ++i) {
            if (!included[static_cast<size_t>(i)]) continue;
            allZero = allZero && Loading(i, k) == 0.0;
            allFree = allFree && IsFree(Loading(i, k));
        }
        if (allZero) return StringPrintf("Factor F%u cannot have all the loadings proposed to be zero", k + 1);
        // The first factor is exempt from the all-FREE rule; every later one needs at least one
        // fixed loading.
        if (k > 0 && allFree)
            return StringPrintf("Factor F%u cannot have all the loadings proposed to be estimated (FREE value)", k + 1);
    }
    for (int i = 0; i < p; ++i) {
        if (!included[static_cast<size_t>(i)]) continue;
        bool allZero = true;
        for (int k = 0; k < m; ++k) allZero = allZero && Loading(i, k) == 0.0;
        if (allZero) return StringPrintf("Variable V%u cannot have all the loadings proposed to be zero", i + 1);
    }
    // A model without a degree of freedom cannot be estimated or tested.
    if (degreesOfFreedom < 1)
        return StringPrintf("The factor model has %i degrees of freedom: at least 1 is needed to estimate it.\n\n"
                            "Please fix some loadings, correlations or correlated errors, or add variables.",
                            degreesOfFreedom);
    return "";
}

// Select-all and deselect-all buttons act on their own list, and each arrow and FREE button acts
// on its own value edit. Each id is copied into a plain int so the lambda captures a value.
CDialegConfiguracionPatternCFA::CDialegConfiguracionPatternCFA(ConfigurationDraft& draft, CCfaModel* model)
    : CConfigurationPage(PatternTemplate()), m_draft(draft), m_model(model)
{
    OnCommand(IDC_PAT_ADD_FACTOR, [this] { OnAddFactor(); });
    OnCommand(IDC_PAT_REMOVE_FACTOR, [this] { OnRemoveFactor(); });
    for (const auto& [list, all, none] : {std::tuple{IDC_PAT_FACTORS, IDC_PAT_FACTORS_ALL, IDC_PAT_FACTORS_NONE},
                                          std::tuple{IDC_PAT_VARIABLES, IDC_PAT_VARIABLES_ALL, IDC_PAT_VARIABLES_NONE},
                                          std::tuple{IDC_PAT_FACTOR_PAIRS, IDC_PAT_FACTOR_PAIRS_ALL,
                                                     IDC_PAT_FACTOR_PAIRS_NONE},
                                          std::tuple{IDC_PAT_VARIABLE_PAIRS, IDC_PAT_VARIABLE_PAIRS_ALL,
                                                     IDC_PAT_VARIABLE_PAIRS_NONE}}) {
        const int id = list;
        OnCommand(all, [this, id] { SelectAll(id, true); });
        OnCommand(none, [this, id] { SelectAll(id, false); });
    }
    for (const auto& [value, up, down, freeButton] :
         {std::tuple{IDC_PAT_LOADING_VALUE, IDC_PAT_LOADING_UP, IDC_PAT_LOADING_DOWN, IDC_PAT_LOADING_FREE},
          std::tuple{IDC_PAT_CORRELATION_VALUE, IDC_PAT_CORRELATION_UP, IDC_PAT_CORRELATION_DOWN,
                     IDC_PAT_CORRELATION_FREE},
          std::tuple{IDC_PAT_RESIDUAL_VALUE, IDC_PAT_RESIDUAL_UP, IDC_PAT_RESIDUAL_DOWN, IDC_PAT_RESIDUAL_FREE}}) {
        const int id = value;
        OnCommand(up, [this, id] { OnStep(id, kValueStep); });
        OnCommand(down, [this, id] { OnStep(id, -kValueStep); });
        OnCommand(freeButton, [this, id] { OnFreeToggle(id); });
    }
    OnCommand(IDC_PAT_LOADING_ASSIGN, [this] { OnAssignLoadings(); });
    OnCommand(IDC_PAT_CORRELATION_ASSIGN, [this] { OnAssignCorrelations(); });
    OnCommand(IDC_PAT_RESIDUAL_ASSIGN, [this] { OnAssignResiduals(); });
    OnCommand(IDC_PAT_REMOVE_VARIABLES, [this] { OnRemoveVariables(); });
    OnCommand(IDC_PAT_RESIDUAL_ZERO, [this] { OnFixResidualsToZero(); });
    // Cells the user types into are checked and stored by OnPatternCellTyped.
    OnCellChange(IDC_PAT_PATTERN, [this](int row, int column) { OnPatternCellTyped(row, column); });
    const int helpIds[] = {1363, 1368, 1369, 1370};
    const int topics[] = {43, 44, 45, 46};
    for (int k = 0; k < 4; ++k) {
        const int topic = topics[k];
        OnCommand(helpIds[k], [topic] { OpenConfigurationHelp(topic); });
    }
}

// With no model the page works on an empty draft; new loadings and correlations start fixed at 0,
// new correlated errors start FREE.
BOOL CDialegConfiguracionPatternCFA::OnInitDialog()
{
    m_work = m_model ? CfaPatternDraft::From(*m_model) : CfaPatternDraft{};
    m_loadingValue = m_correlationValue = 0.0;
    m_residualValue = kFreeParameter;
    Refresh();
    // Data exchange here only pushes the values out to the controls.
    UpdateData(FALSE);  // the colours
    return TRUE;
}

void CDialegConfiguracionPatternCFA::PaintControls()
{
    for (int id : {IDC_PAT_GROUP_LOADINGS, IDC_PAT_GROUP_CORRELATIONS, IDC_PAT_GROUP_RESIDUALS, IDC_PAT_DEGREES})
        Control(id).textColour = kCaptionColour;
    for (int id : {IDC_PAT_LOADING_VALUE, IDC_PAT_CORRELATION_VALUE, IDC_PAT_RESIDUAL_VALUE}) {
        Control(id).textColour = kValueText;
        Control(id).backgroundColour = kValueBackground;
    }
}

// Any id other than the loading or correlation edit selects the correlated-error value.
double& CDialegConfiguracionPatternCFA::ValueOf(int valueId)
{
    if (valueId == IDC_PAT_LOADING_VALUE) return m_loadingValue;
    if (valueId == IDC_PAT_CORRELATION_VALUE) return m_correlationValue;
    return m_residualValue;
}

void CDialegConfiguracionPatternCFA::ShowValues()
{
    for (int id : {IDC_PAT_LOADING_VALUE, IDC_PAT_CORRELATION_VALUE, IDC_PAT_RESIDUAL_VALUE}) {
        const double v = ValueOf(id);
        // "% 3.2f" leaves a space where a minus sign would go, so positive and negative values
        // line up.
        Control(id).text = IsFree(v) ? "FREE" : StringPrintf("% 3.2f", v);
    }
}

void CDialegConfiguracionPatternCFA::OnStep(int valueId, double step)
{
    double& v = ValueOf(valueId);
    const double bound = valueId == IDC_PAT_LOADING_VALUE ? kLoadingBound : kCorrelationBound;
    if (IsFree(v))
        v = 0.0;
    else
        v = std::clamp(v + step, -bound, bound);
    // Snaps tiny sums such as 0.01 - 0.01 to exactly 0, so 0 is stored and -0.00 is never shown.
    if (std::fabs(v) < kShownZero) v = 0.0;
    ShowValues();
}

void CDialegConfiguracionPatternCFA::OnFreeToggle(int valueId)
{
    double& v = ValueOf(valueId);
    // Only an exact kFreeParameter turns into 0; any other value becomes FREE.
    v = v == kFreeParameter ? 0.0 : kFreeParameter;
    ShowValues();
}

// Grid row r shows variable PatternRows()[r]; cell edits and removal map grid rows back through
// this list.
std::vector<int> CDialegConfiguracionPatternCFA::PatternRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < m_work.p; ++i)
        if (m_work.included[static_cast<size_t>(i)]) rows.push_back(i);
    return rows;
}

// The pair list shows only pairs in the model, so list positions are translated to pair indexes
// through this.
std::vector<int> CDialegConfiguracionPatternCFA::ModelFactorPairs() const
{
    std::vector<int> rows;
    for (size_t r = 0; r < m_work.factorPairs.size(); ++r)
        if (m_work.factorPairs[r].inModel) rows.push_back(static_cast<int>(r));
    return rows;
}

std::vector<int> CDialegConfiguracionPatternCFA::ModelVariablePairs() const
{
    std::vector<int> rows;
    for (size_t r = 0; r < m_work.variablePairs.size(); ++r)
        if (m_work.variablePairs[r].inModel) rows.push_back(static_cast<int>(r));
    return rows;
}

// Matches the filter of the residual view in Refresh: pairs in the model whose value is not 0.
std::vector<int> CDialegConfiguracionPatternCFA::ShownResiduals() const
{
    std::vector<int> rows;
    for (int r : ModelVariablePairs())
        if (m_work.variablePairs[static_cast<size_t>(r)].value != 0.0) rows.push_back(r);
    return rows;
}

// Recounts first so the captions and checks use current counts; the variable and factor lists keep
// selections still in range, while the pair lists always lose theirs.
void CDialegConfiguracionPatternCFA::Refresh()
{
    m_work.Recount();
    const std::vector<std::string>& labels = m_draft.options.m_variableLabels;
    // The variable list: every variable, "*" before the bar when it is out
    // of the model.
    ControlState& variables = Control(IDC_PAT_VARIABLES);
    std::vector<int> keep = variables.selectedItems;
    variables.items.clear();
    for (int i = 0; i < m_work.p; ++i) {
        // Labels are used only when their count equals p; otherwise a numbered default is shown.
        const std::string label = static_cast<int>(labels.size()) == m_work.p ? labels[static_cast<size_t>(i)]
                                                                             : StringPrintf("Variable %i", i + 1);
        const std::string name = StringPrintf("V%i", i + 1);
        const bool in = m_work.included[static_cast<size_t>(i)];
        // Pads names to five characters: "V1" gets three spaces and "V12" two; a variable out of
        // the model shows '*' in place of the last space, as "V1  *| label".
        std::string item = name + std::string(name.size() < 3 ? 3 : 2, ' ');
        if (!in) item.back() = '*';
        variables.items.push_back(item + "| " + label);
    }
    variables.selectedItems.clear();
    for (int item : keep)
        if (item < m_work.p) variables.selectedItems.push_back(item);

    ControlState& factors = Control(IDC_PAT_FACTORS);
    keep = factors.selectedItems;
    factors.items.clear();
    for (int k = 0; k < m_work.m; ++k) factors.items.push_back(StringPrintf("F%i", k + 1));
    factors.selectedItems.clear();
    for (int item : keep)
        if (item < m_work.m) factors.selectedItems.push_back(item);

    // The grid of the loadings of the model.
    ControlState& grid = Control(IDC_PAT_PATTERN);
    grid.columnTitles.clear();
    for (int k = 0; k < m_work.m; ++k) grid.columnTitles.push_back(StringPrintf("F%u", k + 1));
    grid.rowTitles.clear();
    grid.cells.clear();
    for (int i : PatternRows()) {
        grid.rowTitles.push_back(StringPrintf("V%u", i + 1));
        std::vector<std::string> row;
        for (int k = 0; k < m_work.m; ++k) row.push_back(FormatPatternCell(m_work.Loading(i, k)));
        grid.cells.push_back(std::move(row));
    }
    // Drops grid selections that fall outside the rebuilt grid, so later row lookups stay in
    // range.
    std::erase_if(grid.selectedCells, [&](const std::pair<int, int>& cell) {
        return cell.first >= static_cast<int>(grid.cells.size()) || cell.second >= m_work.m;
    });

    ControlState& factorPairs = Control(IDC_PAT_FACTOR_PAIRS);
    ControlState& correlations = Control(IDC_PAT_CORRELATION_VIEW);
    factorPairs.items.clear();
    correlations.items.clear();
    for (int r : ModelFactorPairs()) {
        const CfaPatternDraft::Pair& pair = m_work.factorPairs[static_cast<size_t>(r)];
        const std::string name = StringPrintf("F%u - F%u", pair.a + 1, pair.b + 1);
        factorPairs.items.push_back(name);
        correlations.items.push_back(name + "   " + (IsFree(pair.value) ? "FREE" : StringPrintf("% 5.2f", pair.value)));
    }
    factorPairs.selectedItems.clear();

    ControlState& variablePairs = Control(IDC_PAT_VARIABLE_PAIRS);
    ControlState& residuals = Control(IDC_PAT_RESIDUAL_VIEW);
    variablePairs.items.clear();
    residuals.items.clear();
    for (int r : ModelVariablePairs()) {
        const CfaPatternDraft::Pair& pair = m_work.variablePairs[static_cast<size_t>(r)];
        variablePairs.items.push_back(StringPrintf("%u - %u", pair.a + 1, pair.b + 1));
        if (pair.value != 0.0)
            residuals.items.push_back(StringPrintf("V%u - V%u", pair.a + 1, pair.b + 1) + "   " +
                                      (IsFree(pair.value) ? "FREE" : StringPrintf("% 5.2f", pair.value)));
    }
    variablePairs.selectedItems.clear();
    residuals.selectedItems.clear();

    Control(IDC_PAT_DEGREES).text =
        StringPrintf("Number of degrees of freedom of factor model = %i", m_work.degreesOfFreedom);
    ShowValues();
}

void CDialegConfiguracionPatternCFA::SelectAll(int listId, bool select)
{
    ControlState& list = Control(listId);
    list.selectedItems.clear();
    if (select)
        for (int k = 0; k < static_cast<int>(list.items.size()); ++k) list.selectedItems.push_back(k);
}

// The count cannot exceed M, the number of columns the pattern holds.
void CDialegConfiguracionPatternCFA::OnAddFactor()
{
    if (m_work.m >= m_work.M) {
        ShowMessageBox(StringPrintf("The maximum number of factors for this dataset is %u.", m_work.M),
                       MessageIcon::Hand);
        return;
    }
    ++m_work.m;
    Refresh();
}

// Only the last factor can be removed, and at least one must remain.
void CDialegConfiguracionPatternCFA::OnRemoveFactor()
{
    if (m_work.m <= 1) {
        ShowMessageBox(kOneFactorNeeded, MessageIcon::Exclamation);
        return;
    }
    const int last = m_work.m - 1;
    bool defined = false;
    // Any non-zero loading, FREE included, counts as defined and asks for confirmation.
    for (int i = 0; i < m_work.p; ++i) defined = defined || m_work.Loading(i, last) != 0.0;
    if (defined &&
        ShowMessageBox(StringPrintf("Factor F%u has already defined loading values.\nDo you want to delete it?",
                                    m_work.m),
                       MessageIcon::Exclamation, MessageButtons::OkCancel) != IDOK)
        return;
    // The column is cleared so a factor added back starts with zero loadings.
    for (int i = 0; i < m_work.p; ++i) m_work.Loading(i, last) = 0.0;
    --m_work.m;
    Refresh();
}

// Assigning a loading also puts the selected variables into the model, which is how a variable
// enters it; variable list positions equal variable indexes because that list shows every
// variable.
void CDialegConfiguracionPatternCFA::OnAssignLoadings()
{
    const std::vector<int> factors = Control(IDC_PAT_FACTORS).selectedItems;
    const std::vector<int> variables = Control(IDC_PAT_VARIABLES).selectedItems;
    const int cells = static_cast<int>(factors.size() * variables.size());
    if (factors.empty()) {
        ShowMessageBox(kNoFactorSelected, MessageIcon::Hand);
        return;
    }
    if (variables.empty()) {
        ShowMessageBox(kNoVariableSelected, MessageIcon::Hand);
        return;
    }
    // Counts every selected cell, so with 5 degrees of freedom, 2 factors by 3 variables (6 cells)
    // of FREE loadings is refused.
    if (IsFree(m_loadingValue) && m_work.degreesOfFreedom - cells < 1) {
        ShowMessageBox(
            StringPrintf("There are not enough degrees of freedom in the model to estimate %u loadings.", cells),
            MessageIcon::Hand);
        return;
    }
    for (int i : variables) {
        m_work.included[static_cast<size_t>(i)] = 1;
        for (int k : factors) m_work.Loading(i, k) = m_loadingValue;
    }
    Refresh();
}

// Selected items are positions in ModelFactorPairs; positions out of range are skipped.
void CDialegConfiguracionPatternCFA::OnAssignCorrelations()
{
    const std::vector<int> chosen = Control(IDC_PAT_FACTOR_PAIRS).selectedItems;
    if (chosen.empty()) {
        ShowMessageBox(kNoFactorPairSelected, MessageIcon::Hand);
        return;
    }
    if (IsFree(m_correlationValue) && m_work.degreesOfFreedom - static_cast<int>(chosen.size()) < 1) {
        ShowMessageBox(StringPrintf("There are not enough degrees of freedom in the model to estimate %u "
                                    "inter-factor correlations?",
                                    static_cast<unsigned>(chosen.size())),
                       MessageIcon::Hand);
        return;
    }
    const std::vector<int> rows = ModelFactorPairs();
    for (int item : chosen)
        if (item >= 0 && item < static_cast<int>(rows.size())) {
            CfaPatternDraft::Pair& pair = m_work.factorPairs[static_cast<size_t>(rows[static_cast<size_t>(item)])];
            pair.inModel = 1;
            pair.value = m_correlationValue;
        }
    Refresh();
}

// Only values change here; which pairs are in the model depends on the included variables alone.
void CDialegConfiguracionPatternCFA::OnAssignResiduals()
{
    const std::vector<int> chosen = Control(IDC_PAT_VARIABLE_PAIRS).selectedItems;
    if (chosen.empty()) {
        ShowMessageBox(kNoResidualPairSelected, MessageIcon::Hand);
        return;
    }
    if (IsFree(m_residualValue) && m_work.degreesOfFreedom - static_cast<int>(chosen.size()) < 1) {
        ShowMessageBox(StringPrintf("There are not enough degrees of freedom in the model to estimate %u correlated "
                                    "residuals.",
                                    static_cast<unsigned>(chosen.size())),
                       MessageIcon::Hand);
        return;
    }
    const std::vector<int> rows = ModelVariablePairs();
    for (int item : chosen)
        if (item >= 0 && item < static_cast<int>(rows.size()))
            m_work.variablePairs[static_cast<size_t>(rows[static_cast<size_t>(item)])].value = m_residualValue;
    Refresh();
}

// Collects the distinct grid rows of the selected cells and asks about each variable in turn;
// answering no stops the loop, and variables already removed stay removed. Their loadings remain
// in the pattern but no longer count.
void CDialegConfiguracionPatternCFA::OnRemoveVariables()
{
    std::vector<int> selectedRows;
    for (const auto& [row, column] : Control(IDC_PAT_PATTERN).selectedCells)
        if (!Selected(selectedRows, row)) selectedRows.push_back(row);
    if (selectedRows.empty()) {
        ShowMessageBox(kNoPatternRowSelected, MessageIcon::Exclamation);
        return;
    }
    const std::vector<int> rows = PatternRows();
    for (int row : selectedRows) {
        if (row >= static_cast<int>(rows.size())) continue;
        const int variable = rows[static_cast<size_t>(row)];
        if (ShowMessageBox(StringPrintf("Do you want to remove variable V%u from the factor model?", variable + 1),
                           MessageIcon::Question, MessageButtons::YesNo) != IDYES)
            break;
        m_work.included[static_cast<size_t>(variable)] = 0;
    }
    Control(IDC_PAT_PATTERN).selectedCells.clear();
    Refresh();
}

// Items are positions in ShownResiduals; a pair set to 0 disappears from the view at the next
// Refresh.
void CDialegConfiguracionPatternCFA::OnFixResidualsToZero()
{
    const std::vector<int> chosen = Control(IDC_PAT_RESIDUAL_VIEW).selectedItems;
    if (chosen.empty()) {
        ShowMessageBox(kNoResidualSelected, MessageIcon::Exclamation);
        return;
    }
    const std::vector<int> rows = ShownResiduals();
    for (int item : chosen) {
        if (item >= static_cast<int>(rows.size())) continue;
        CfaPatternDraft::Pair& pair = m_work.variablePairs[static_cast<size_t>(rows[static_cast<size_t>(item)])];
        if (ShowMessageBox(StringPrintf("Do you want to fix to zero the correlated error between variables V%i and "
                                        "V%i?",
                                        pair.a + 1, pair.b + 1),
                           MessageIcon::Question, MessageButtons::YesNo) != IDYES)
            break;
        pair.value = 0.0;
    }
    Refresh();
}

// Spaces are removed and "FREE" or "F" in any case marks FREE; anything else must be a number with
// nothing left over after it.
void CDialegConfiguracionPatternCFA::OnPatternCellTyped(int row, int column)
{
    const std::vector<int> rows = PatternRows();
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 || column >= m_work.m) return;
    double& cell = m_work.Loading(rows[static_cast<size_t>(row)], column);
    std::string text = Control(IDC_PAT_PATTERN).cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
    std::erase_if(text, [](char c) { return c == ' '; });
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    double value = 0.0;
    if (upper == "FREE" || upper == "F") {
        value = kFreeParameter;
    } else {
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        // The negated test also refuses NaN, and Refresh puts the grid text back to the stored
        // value.
        if (text.empty() || end != text.c_str() + text.size() || !(std::fabs(value) <= kLoadingBound)) {
            ShowMessageBox(kLoadingTyped, MessageIcon::Hand);
            Refresh();
            return;
        }
        if (std::fabs(value) < kShownZero) value = 0.0;
    }
    // The degrees-of-freedom check applies only when a fixed cell becomes FREE.
    if (IsFree(value) && !IsFree(cell) && m_work.degreesOfFreedom - 1 < 1) {
        ShowMessageBox("There are not enough degrees of freedom in the model to estimate 1 loadings.",
                       MessageIcon::Hand);
        Refresh();
        return;
    }
    cell = value;
    Refresh();
}

// With no model there is nothing to check. Otherwise the factor count and the included flags go
// into the configuration draft, the flags into column 1 of each selection row that both the
// selection and the model have.
bool CDialegConfiguracionPatternCFA::CommitPage()
{
    if (!m_model) return true;
    m_work.Recount();
    if (const std::string refusal = m_work.Check(); !refusal.empty()) {
        ShowMessageBox(refusal, MessageIcon::Hand);
        return false;
    }
    m_draft.options.m_numFactors = m_work.m;
    Matriz* selection = m_draft.variableSelection;
    for (int i = 0; selection && selection->m_cols >= 2 && i < std::min(selection->m_rows, m_work.p); ++i)
        selection->m_elements[i][1] = m_work.included[static_cast<size_t>(i)];
    return true;
}

// Separate from CommitPage, so the model is written only when the caller chooses.
void CDialegConfiguracionPatternCFA::CommitModel()
{
    if (m_model) m_work.StoreInto(*m_model);
}
