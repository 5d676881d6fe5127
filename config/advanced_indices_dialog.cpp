/*
 * Builds and runs the five-tab advanced-indices dialog of the configuration, plus the
 * doublet-index sub-dialog that its third tab opens. EditAdvancedIndices copies the draft's
 * options into an AdvancedContext and the pages' fields, runs the dialog modally and copies the
 * fields back only on OK. While the dialog is open, each page's click handlers keep its fields and
 * check boxes in step. OnInitDialog applies each page's availability rules, which depend on the
 * dispersion matrix, the extraction method, the rotation and the number of factors, before pushing
 * the field values into the controls. OnOK reads every page back, validates in a fixed order and
 * shows the offending tab on a rejection.
 */
#include "config/advanced_indices_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "config/config_help.h"
#include "data/data_readers.h"
#include "matrix/matriz.h"
#include "platform/text_files.h"

namespace {

// Dispersion-matrix code for polychoric correlations; only with it are the graded-model options on
// page 1 available.
constexpr int kPolychoric = 3;
// Dispersion-matrix code that switches off the score, doublet, nested and added-value options in
// the page rules and in CPage3::OnInitDialog.
constexpr int kUserMatrix = 4;
// Extraction-method code for which page 3 disables replicability and score quality, and page 4 its
// score options.
constexpr int kPca = 1;
// Rotation methods numbered at or above this count as oblique in AdvancedContext::Oblique when no
// target rotation is used.
constexpr int kFirstObliqueRotation = 16;
// Inclusive range for the number of nodes that OnOK accepts; its message text repeats the same
// bounds.
constexpr int kMinNodes = 7, kMaxNodes = 100;
// Sample size below which page 1 disables the conditional reliability function: 99 is refused and
// 100 passes.
constexpr int kMinConditionalSample = 100;
// Must match the number of AddTabPage calls and the array in Page; stored and incoming tab indices
// are checked against it.
constexpr int kPageCount = 5;
// Colour of the tab texts and of the doublet dialog's group-box captions.
constexpr uint32_t kGroupTextColour = RGB(55, 69, 166);

using C = ControlKind;

// Every tab page is captionless and the same size; the marker label, such as "Page 1 / 5", goes
// first in the control list, ahead of the caller's controls, at the top right.
DialogTemplate PageTemplate(int id, const char* marker, std::vector<ControlSpec> controls)
{
    DialogTemplate t;
    t.id = id;
    t.hasCaption = false;
    t.width = 380;
    t.height = 240;
    t.controls = std::move(controls);
    t.controls.insert(t.controls.begin(), ControlSpec(kNoControlId, C::Static, marker, 320, 4, 50, 10));
    return t;
}

// A "?" button with the help icon; each page maps these ids to help topics in its constructor.
ControlSpec Help(int id, int x, int y) { return ControlSpec(id, C::Button, "?", x, y, 20, 20, true, false, kHelpIcon); }

// Sets a control's check mark and enabled flag together; only the control changes, never the
// page's field.
void Set(CDialogEx& page, int id, bool checked, bool enabled)
{
    ControlState& c = page.Control(id);
    c.checked = checked;
    c.enabled = enabled;
}

void Enable(CDialogEx& page, std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids) page.Control(id).enabled = enabled;
}

// Clears the check mark and also disables each control, so such an option cannot be turned back on
// until a rule enables it again; the page fields are left as they are.
void Uncheck(CDialogEx& page, std::initializer_list<int> ids)
{
    for (int id : ids) Set(page, id, false, false);
}

}  // namespace

// The factor count comes from the main dialog's text; atoi yields 0 for empty or non-numeric text,
// so the m == 0 branches of the rules also cover a missing count.
int AdvancedContext::Factors() const { return std::atoi(m_numFactorsText.c_str()); }

bool AdvancedContext::Oblique() const
{
    // With target rotation the target's own oblique flag decides; otherwise the method's number
    // does, e.g. 16 or higher is oblique and 15 is not.
    return m_rotateToTarget ? m_targetRotationOblique != 0 : m_rotationMethod >= kFirstObliqueRotation;
}

// ---- pages ----

CPage1::CPage1()
    : CDialogEx(PageTemplate(IDD_PAGE1, "Page 1 / 5",
                             {{IDC_ADV_IRT, C::CheckBox, "Display Item Response Theory (IRT) parameterization", 14, 20, 300, 12},
                              Help(1183, 330, 16),
                              {IDC_ADV_GRADED, C::CheckBox, "Use graded model based on the number of nodes:", 14, 50, 200, 12},
                              {IDC_ADV_NODES, C::Edit, "", 220, 48, 40, 13},
                              Help(1184, 330, 46),
                              {IDC_ADV_DIANA, C::CheckBox, "DIANA: Direct Item addition of non ahead proposed sets", 14, 80, 300, 12},
                              Help(1185, 330, 76),
                              {IDC_ADV_CONDITIONAL, C::CheckBox, "Conditional EAP/ORION reliability function", 14, 110, 310, 12},
                              Help(1186, 330, 106)}))
{
    OnCheckFlip(IDC_ADV_IRT, m_irtParameterization);
    // The graded box governs the nodes field and the conditional function; turning it off also
    // clears the conditional setting, so that setting cannot stay on without the graded model.
    OnCommand(IDC_ADV_GRADED, [this] {
        m_gradedScores = !m_gradedScores;
        Control(IDC_ADV_GRADED).checked = m_gradedScores != 0;
        Enable(*this, {IDC_ADV_NODES, IDC_ADV_CONDITIONAL}, m_gradedScores != 0);
        if (!m_gradedScores) {
            m_conditionalReliability = 0;
            Control(IDC_ADV_CONDITIONAL).checked = false;
        }
    });
    OnCheckFlip(IDC_ADV_DIANA, m_diana);
    OnCheckFlip(IDC_ADV_CONDITIONAL, m_conditionalReliability);
    // The init capture is evaluated once per loop pass, so help buttons 1183 to 1186 open topics
    // 13, 14, 15 and 16 in that order.
    int topic = 13;
    for (int id : {1183, 1184, 1185, 1186}) OnCommand(id, [t = topic++] { OpenConfigurationHelp(t); });
}

// Only the nodes text goes through data exchange; the handlers keep the check boxes in step with
// their fields.
void CPage1::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_ADV_NODES, m_nodesText); }

// Draws the nodes field in red after OnOK has rejected it by setting m_markedControl.
void CPage1::PaintControls() { Control(IDC_ADV_NODES).markedRed = m_markedControl == IDC_ADV_NODES; }

CPage2::CPage2()
    : CDialogEx(PageTemplate(IDD_PAGE2, "Page 2 / 5",
                             {{IDC_ADV_GLB, C::CheckBox, "Compute glb and Omega", 14, 20, 280, 12},
                              Help(1190, 330, 16),
                              {IDC_ADV_UNIDIMENSIONALITY, C::CheckBox, "Closeness to unidimensionality assessment", 14, 44, 280, 12},
                              Help(1191, 330, 40),
                              {kNoControlId, C::GroupBox, "Only one can be selected", 7, 64, 366, 110},
                              {IDC_ADV_PEBI, C::CheckBox, "PEBI: Pure exploratory bifactor model", 14, 80, 300, 12},
                              Help(1192, 330, 76),
                              {IDC_ADV_SCHMID_LEIMAN, C::CheckBox, "Schmid-Leiman bifactor model", 14, 102, 300, 12},
                              Help(1193, 330, 98),
                              {IDC_ADV_ADDED_FIRST, C::CheckBox, "Added value of multiple factor score estimates: first order factor model", 14, 124, 310, 12},
                              Help(1194, 330, 120),
                              {IDC_ADV_ADDED_SECOND, C::CheckBox, "Added value of multiple factor score estimates: second order factor model", 14, 146, 310, 12},
                              Help(1195, 330, 142)}))
{
    OnCheckFlip(IDC_ADV_GLB, m_glb);
    OnCheckFlip(IDC_ADV_UNIDIMENSIONALITY, m_unidimensionality);
    // The four bifactor and added-value boxes share one handler, so that at most one of them is
    // on.
    for (int id : {IDC_ADV_PEBI, IDC_ADV_SCHMID_LEIMAN, IDC_ADV_ADDED_FIRST, IDC_ADV_ADDED_SECOND})
        OnCommand(id, [this, id] { OnExclusive(id); });
    int topic = 17;
    // Help buttons 1190 to 1195 open topics 17 to 22.
    for (int id : {1190, 1191, 1192, 1193, 1194, 1195}) OnCommand(id, [t = topic++] { OpenConfigurationHelp(t); });
}

// Maps a box of the exclusive group to its page field; any other id yields nullptr, so callers
// pass only the four group ids.
int* CPage2::Member(int id)
{
    switch (id) {
    case IDC_ADV_PEBI: return &m_pureBifactor;
    case IDC_ADV_SCHMID_LEIMAN: return &m_schmidLeimanSetting;
    case IDC_ADV_ADDED_FIRST: return &m_addedValueFirstOrder;
    case IDC_ADV_ADDED_SECOND: return &m_addedValueSecondOrder;
    default: return nullptr;
    }
}

// Clicking a box that was on turns the whole group off, and clicking one that was off turns it on
// and the other three off. Example: with PEBI on, clicking Schmid-Leiman sets Schmid-Leiman to 1
// and PEBI to 0; clicking Schmid-Leiman again leaves all four at 0.
void CPage2::OnExclusive(int id)
{
    // Read before the loop, because the loop rewrites the field of id itself.
    const bool wasOn = *Member(id) != 0;
    for (int other : {IDC_ADV_PEBI, IDC_ADV_SCHMID_LEIMAN, IDC_ADV_ADDED_FIRST, IDC_ADV_ADDED_SECOND}) {
        const bool on = !wasOn && other == id;
        *Member(other) = on ? 1 : 0;
        Control(other).checked = on;
    }
}

CPage3::CPage3(const AdvancedContext& context)
    : CDialogEx(PageTemplate(IDD_PAGE3, "Page 3 / 5",
                             {{IDC_ADV_PRATT, C::CheckBox, "Display eta-squared and Pratt's importance measures", 14, 20, 300, 12},
                              Help(1208, 330, 16),
                              {IDC_ADV_DOUBLETS, C::CheckBox, "Indices for detecting correlated residuals (doublets)", 14, 44, 220, 12},
                              {IDC_ADV_CONFIGURE_DOUBLETS, C::Button, "Configure indices", 240, 42, 80, 15},
                              Help(1211, 330, 40),
                              {IDC_ADV_REPLICABILITY, C::CheckBox, "Assess construct replicability", 14, 68, 300, 12},
                              Help(1210, 330, 64),
                              {IDC_ADV_SCORE_QUALITY, C::CheckBox, "Assess quality of factor scores", 14, 92, 300, 12},
                              Help(1209, 330, 88),
                              {IDC_ADV_NESTED, C::CheckBox, "Non-inferential GOF indices for nested comparisons", 14, 116, 300, 12},
                              Help(1212, 330, 112),
                              {IDC_ADV_NESTED_LABEL, C::Static, "Number of factors to be compared:", 28, 134, 130, 10},
                              {IDC_ADV_NESTED_FACTORS, C::Edit, "", 160, 132, 40, 13}})),
      m_context(context)
{
    OnCheckFlip(IDC_ADV_PRATT, m_prattMeasures);
    OnCheckFlip(IDC_ADV_REPLICABILITY, m_constructReplicability);
    OnCheckFlip(IDC_ADV_SCORE_QUALITY, m_factorScoreQuality);
    // The configure button is usable only while doublet detection is on.
    OnCommand(IDC_ADV_DOUBLETS, [this] {
        m_detectDoublets = !m_detectDoublets;
        Control(IDC_ADV_DOUBLETS).checked = m_detectDoublets != 0;
        Control(IDC_ADV_CONFIGURE_DOUBLETS).enabled = m_detectDoublets != 0;
    });
    // The sub-dialog works on copies of the index and the percentile flag; they come back only
    // when it closes with OK, so Cancel leaves the page as it was.
    OnCommand(IDC_ADV_CONFIGURE_DOUBLETS, [this] {
        CDialogCorrelatedErrors dialog;
        dialog.m_doubletIndex = m_doubletIndex;
        dialog.m_doubletPercentile = m_doubletPercentile;
        if (dialog.DoModal() != IDOK) return;
        m_doubletIndex = dialog.m_doubletIndex;
        m_doubletPercentile = dialog.m_doubletPercentile;
    });
    OnCommand(IDC_ADV_NESTED, [this] { OnNested(); });
    // Help topics here are not consecutive, so each button id is paired with its topic explicitly.
    for (auto [id, topic] : {std::pair{1208, 23}, {1211, 30}, {1210, 24}, {1209, 25}, {1212, 42}})
        OnCommand(id, [t = topic] { OpenConfigurationHelp(t); });
}

// Toggles nested comparisons and enables the count field and its label along with it.
void CPage3::OnNested()
{
    m_nestedComparisons = !m_nestedComparisons;
    // IDC_ADV_NESTED is in this list and would be disabled when the option goes off; the next line
    // enables it again so the user can turn the option back on.
    Enable(*this, {IDC_ADV_NESTED_FACTORS, IDC_ADV_NESTED_LABEL, IDC_ADV_NESTED}, m_nestedComparisons != 0);
    Control(IDC_ADV_NESTED).enabled = true;
    Control(IDC_ADV_NESTED).checked = m_nestedComparisons != 0;
}

// Runs once from the dialog's OnInitDialog and again from ApplyPage3Rules.
BOOL CPage3::OnInitDialog()
{
    // Written so that running it twice gives the same state.
    if (m_context.m_dispersionMatrix == kUserMatrix) {
        // With a user-supplied matrix the score-quality, doublets and nested boxes are unchecked
        // and disabled, and doublet detection is cleared.
        Uncheck(*this, {IDC_ADV_SCORE_QUALITY, IDC_ADV_DOUBLETS, IDC_ADV_NESTED});
        m_detectDoublets = 0;
        Enable(*this, {IDC_ADV_CONFIGURE_DOUBLETS, IDC_ADV_NESTED_FACTORS, IDC_ADV_NESTED_LABEL}, false);
    } else {
        // Every other dispersion matrix enables score quality here; later rules may still disable
        // it for PCA or for zero factors.
        Control(IDC_ADV_SCORE_QUALITY).enabled = true;
    }
    return TRUE;
}

// Only the nested-factor count goes through data exchange on this page.
void CPage3::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_ADV_NESTED_FACTORS, m_nestedFactorsText); }

void CPage3::PaintControls()
{
    Control(IDC_ADV_NESTED_FACTORS).markedRed = m_markedControl == IDC_ADV_NESTED_FACTORS;
}

CPage4::CPage4()
    : CDialogEx(PageTemplate(IDD_PAGE4, "Page 4 / 5",
                             {{kNoControlId, C::GroupBox, "Factor score estimates: ORION", 7, 14, 366, 90},
                              {IDC_ADV_SCORES_NONE, C::RadioButton, "None", 14, 28, 200, 12, true, true},
                              {IDC_ADV_SCORES_EAP, C::RadioButton, "Expected A Posteriori (EAP) factor scores ", 14, 44, 250, 12},
                              {IDC_ADV_SCORES_T, C::RadioButton, " Expected A Posteriori (EAP) factor scores  transformed to T-scores", 14, 60, 290, 12},
                              Help(1218, 330, 40),
                              {kNoControlId, C::Static, "Output file name for factor score estimates:", 14, 80, 150, 10},
                              {IDC_ADV_SCORES_FILE, C::Edit, "", 170, 78, 150, 13},
                              {IDC_ADV_PERSON_FIT, C::CheckBox, "Compute continuous person-fit indices", 14, 114, 250, 12},
                              Help(1219, 330, 110),
                              {IDC_ADV_SAVE_DIANA, C::CheckBox, "Compute DIANA scores in output file:", 14, 138, 150, 12},
                              {IDC_ADV_DIANA_FILE, C::Edit, "", 170, 136, 150, 13},
                              Help(1221, 330, 134)}))
{
    // Radio kinds are 0 for none, 1 for EAP and 2 for EAP as T-scores; the number is stored in
    // m_factorScores, which OnOK tests.
    OnCommand(IDC_ADV_SCORES_NONE, [this] { OnScores(0); });
    OnCommand(IDC_ADV_SCORES_EAP, [this] { OnScores(1); });
    OnCommand(IDC_ADV_SCORES_T, [this] { OnScores(2); });
    OnCheckFlip(IDC_ADV_PERSON_FIT, m_personFit);
    // The DIANA file field is usable only while saving DIANA scores is on.
    OnCommand(IDC_ADV_SAVE_DIANA, [this] {
        m_saveDianaScores = !m_saveDianaScores;
        Control(IDC_ADV_SAVE_DIANA).checked = m_saveDianaScores != 0;
        Control(IDC_ADV_DIANA_FILE).enabled = m_saveDianaScores != 0;
    });
    for (auto [id, topic] : {std::pair{1218, 31}, {1221, 34}, {1219, 32}})
        OnCommand(id, [t = topic] { OpenConfigurationHelp(t); });
}

// Keeps the three radios consistent with kind by hand and enables the output file only when scores
// are requested (kind 1 or 2).
void CPage4::OnScores(int kind)
{
    m_factorScores = kind;
    Control(IDC_ADV_SCORES_NONE).checked = kind == 0;
    Control(IDC_ADV_SCORES_EAP).checked = kind == 1;
    Control(IDC_ADV_SCORES_T).checked = kind == 2;
    Control(IDC_ADV_SCORES_FILE).enabled = kind != 0;
}

void CPage4::DoDataExchange(CDataExchange* dx)
{
    // Both file names are read back in a single exchange, even when their fields are disabled.
    DDX_Text(dx, IDC_ADV_SCORES_FILE, m_scoresFile);
    DDX_Text(dx, IDC_ADV_DIANA_FILE, m_dianaScoresFile);
}

void CPage4::PaintControls()
{
    // Whichever of the two file fields OnOK last rejected is drawn in red.
    for (int id : {IDC_ADV_SCORES_FILE, IDC_ADV_DIANA_FILE}) Control(id).markedRed = m_markedControl == id;
}

// ---- the doublet index ----

std::vector<std::string> DoubletIndexDescription(int index)
{
    // Codes 1, 2, 4 and 5 each get their own text followed by the common reading note; any other
    // code, 3 included, yields an empty list, which leaves the description box blank.
    std::vector<std::string> lines;
    switch (index) {
    case 1:
        lines = {"", "Fitted correlation residuals", "",
                 "For each pair of items the fitted correlation residual is the difference between their original",
                 "correlation and the correlation that the fitted factor model reproduces, divided so that it is",
                 "on the scale of a correlation. A substantial residual for a pair means that the common factors",
                 "do not account for all that the two items share, and flags the pair as a possible doublet.", "",
                 "Although the fitted correlation residuals have a clear and simple interpretation, in some cases",
                 "they are biased by the misfit of the model as a whole, so small residuals spread over many",
                 "pairs can hide a doublet."};
        break;
    case 2:
        lines = {"", "Image-based partial correlations", "",
                 "For each pair of items, the image-based partial correlation is their correlation after the ",
                 "part that all the other items predict (their images) has been removed from both. A large",
                 "value flags a pair that shares something the rest of the test does not.", "",
                 "When the number of common factors is correctly specified, the image-based partial correlation ",
                 "is a sensitive indicator, but it can also flag pairs that are less related than they ",
                 "really are. "};
        break;
    case 4:
    case 5:
        lines = {"", "Indices based on empirically-assessed expected parameter change (MORGANA INDICES)", "",
                 "The indices in this group as implemented in KALDER attempt to provide unbiased estimates of ",
                 "(a) the residual correlation that freeing a pair would give and (b) the change in the",
                 "communalities of the pair, assessed against what random data of the same size give.", ""};
        // Codes 4 and 5 share the introduction and differ only in these closing lines.
        if (index == 4) {
            lines.push_back("The EREC (Expected REsidual correlation direct Change) index assesses point (a) above. EREC ");
            lines.push_back("is the best index for detecting doublets and is implemented as a default in KALDER.");
        } else {
            lines.push_back("ENIDE ( Expected commuNalIty DirEct change) is an estimate of the amount of bias in the factor");
            lines.push_back("loadings of a pair that a correlated residual produces (point (b) above).");
            lines.push_back("");
            lines.push_back("Please note that ENIDE is a highly computing time method, and it can take a while to compute it,");
            lines.push_back("so you must be patient.");
        }
        break;
    default: return {};
    }
    // Appended to the text of every code that reached this point; the default case has already
    // returned an empty list.
    for (const char* line : {"", "You can learn more about correlated residuals and MORGONA approach in this document:", "",
                             "A journal article of 2022 on detecting correlated residuals (doublets) in",
                             "exploratory factor analysis, which proposes the EREC and ENIDE indices",
                             "and compares them with the fitted residuals and the image-based partial",
                             "correlations.", ""})
        lines.push_back(line);
    return lines;
}

namespace {

// Template of the doublet sub-dialog; its OnInitDialog then sets the radios from m_doubletIndex.
DialogTemplate CorrelatedErrorsTemplate()
{
    DialogTemplate t;
    t.id = IDD_CORRELATED_ERRORS;
    t.caption = "Indices for detecting correlated residuals (doublets)";
    t.width = 420;
    t.height = 260;
    t.controls = {
        {1307, C::GroupBox, "Methods available", 7, 7, 130, 110},
        {IDC_DOUBLET_RESIDUALS, C::RadioButton, "Fitted correlation residuals", 14, 22, 120, 12, true, true},
        {IDC_DOUBLET_IMAGE, C::RadioButton, "Image-based partial correlations", 14, 42, 120, 12},
        {IDC_DOUBLET_EREC, C::RadioButton, "EREC", 14, 62, 120, 12},
        {IDC_DOUBLET_ENIDE, C::RadioButton, "ENIDE", 14, 82, 120, 12},
        {1306, C::GroupBox, "Short description of the methods", 144, 7, 269, 200},
        {IDC_DOUBLET_LIST, C::ListBox, "", 150, 20, 257, 180},
        {IDC_DOUBLET_PERCENTILE, C::CheckBox,
         "Compute centil 95 as a threshold for parallel analysis assessment of doublets", 7, 214, 330, 12},
        {IDOK, C::DefaultButton, "OK", 286, 236, 58, 16, true, false, kOkIcon},
        {IDCANCEL, C::Button, "Cancel", 355, 236, 58, 16, true, false, kCancelIcon},
    };
    // Ids 1306 and 1307 are the two group boxes; they and the description list get the larger
    // serif font.
    for (ControlSpec& c : t.controls)
        if (c.id == 1306 || c.id == 1307 || c.id == IDC_DOUBLET_LIST) {
            c.font = "Times New Roman";
            c.fontHeight = 16;
        }
    return t;
}

// Radio id to doublet index code; no radio has code 3, so an index of 3 shows no radio checked and
// an empty description.
constexpr std::pair<int, int> kDoubletRadios[] = {
    {IDC_DOUBLET_RESIDUALS, 1}, {IDC_DOUBLET_IMAGE, 2}, {IDC_DOUBLET_EREC, 4}, {IDC_DOUBLET_ENIDE, 5}};

}  // namespace

CDialogCorrelatedErrors::CDialogCorrelatedErrors() : CDialogEx(CorrelatedErrorsTemplate())
{
    // Each radio's lambda captures its own code, so every radio reports a different index.
    for (auto [id, index] : kDoubletRadios) OnCommand(id, [this, i = index] { OnIndex(i); });
    OnCheckFlip(IDC_DOUBLET_PERCENTILE, m_doubletPercentile);
}

// Stores the chosen code, checks only its radio and refills the description list before redrawing.
void CDialogCorrelatedErrors::OnIndex(int index)
{
    m_doubletIndex = index;
    for (auto [id, code] : kDoubletRadios) Control(id).checked = code == index;
    Control(IDC_DOUBLET_LIST).items = DoubletIndexDescription(index);
    RedrawWindow();
}

// Shows the index and percentile flag the caller copied in; m_doubletIndex stays as given until a
// radio is clicked.
BOOL CDialogCorrelatedErrors::OnInitDialog()
{
    // Group-box captions take the same colour as the main dialog's tab texts.
    for (int id : {1306, 1307}) Control(id).textColour = kGroupTextColour;
    for (auto [id, code] : kDoubletRadios) Control(id).checked = code == m_doubletIndex;
    Control(IDC_DOUBLET_LIST).items = DoubletIndexDescription(m_doubletIndex);
    Control(IDC_DOUBLET_PERCENTILE).checked = m_doubletPercentile != 0;
    return TRUE;
}

// ---- the dialog ----

namespace {

DialogTemplate AdvancedTemplate()
{
    DialogTemplate t;
    t.id = IDD_ADVANCED_INDICES;
    t.caption = "Configure advanced indices related to the factor model";
    t.width = 420;
    t.height = 320;
    t.controls = {
        {IDC_ADVANCED_TABS, C::TabControl, "", 7, 7, 406, 282},
        {IDOK, C::DefaultButton, "OK", 286, 298, 58, 16, true, false, kOkIcon},
        {IDCANCEL, C::Button, "Cancel", 355, 298, 58, 16, true, false, kCancelIcon},
    };
    // Control 0 is the tab control, the first entry of the list above.
    t.controls[0].font = "Times New Roman";
    t.controls[0].fontHeight = 20;
    return t;
}

}  // namespace

// Tabs are added in the same order that Page uses, so tab index k and Page(k) name the same page;
// m_page3 receives the context at construction, and its OnInitDialog reads the dispersion matrix
// from it.
CDialegConfiguracionAvanzada::CDialegConfiguracionAvanzada()
    : CDialogEx(AdvancedTemplate()), m_page3(m_context)
{
    AddTabPage(IDC_ADVANCED_TABS, " Non-linear Factor Analysis ", &m_page1);
    AddTabPage(IDC_ADVANCED_TABS, "   Unidimensionality  ", &m_page2);
    AddTabPage(IDC_ADVANCED_TABS, " Quality of Factor Solution ", &m_page3);
    AddTabPage(IDC_ADVANCED_TABS, "    Factor Scores     ", &m_page4);
    AddTabPage(IDC_ADVANCED_TABS, "    External variable     ", &m_page5);
}

// Has no bounds check; callers keep index within 0 to kPageCount - 1.
CDialogEx* CDialegConfiguracionAvanzada::Page(int index) const
{
    const CDialogEx* pages[kPageCount] = {&m_page1, &m_page2, &m_page3, &m_page4, &m_page5};
    return const_cast<CDialogEx*>(pages[index]);
}

// Switches pages from code; OnOK uses it to show the page of a rejected or changed setting.
void CDialegConfiguracionAvanzada::ShowTab(int index)
{
    m_currentTab = index;
    Control(IDC_ADVANCED_TABS).selection = index;
    RedrawWindow();
}

// The page being left has its control values read into its fields, so edits survive switching
// tabs; a from outside 0 to 4, such as -1, skips this. Always returns true.
bool CDialegConfiguracionAvanzada::OnTabChange(int, int from, int to)
{
    if (from >= 0 && from < kPageCount) Page(from)->UpdateData(TRUE);
    m_currentTab = to;
    return true;
}

// Applies page 1's rules to the state that EditAdvancedIndices copied in; order matters, because
// later steps override check marks and texts set earlier.
void CDialegConfiguracionAvanzada::ApplyPage1Rules()
{
    CPage1& p = m_page1;
    const int m = m_context.Factors();
    const bool polychoric = m_context.m_dispersionMatrix == kPolychoric;
    if (polychoric) {
        p.Control(IDC_ADV_GRADED).checked = p.m_gradedScores != 0;
        Enable(p, {IDC_ADV_NODES, IDC_ADV_CONDITIONAL}, p.m_gradedScores != 0);
    } else {
        // Without polychoric correlations the graded model, nodes, conditional function and DIANA
        // are unavailable, and DIANA is switched off.
        Enable(p, {IDC_ADV_GRADED, IDC_ADV_NODES, IDC_ADV_CONDITIONAL, IDC_ADV_DIANA}, false);
        p.m_diana = 0;
    }
    if (p.m_diana) p.Control(IDC_ADV_DIANA).checked = true;
    // IRT keeps its check mark but cannot be changed unless the matrix is polychoric.
    if (!polychoric) Set(p, IDC_ADV_IRT, p.m_irtParameterization != 0, false);
    // A user matrix or no factors (m is 0 also for unparsable text) disables IRT and the
    // conditional function and unchecks DIANA.
    if (m_context.m_dispersionMatrix == kUserMatrix || m == 0) {
        Enable(p, {IDC_ADV_IRT, IDC_ADV_CONDITIONAL}, false);
        Uncheck(p, {IDC_ADV_DIANA});
    }
    if (p.m_irtParameterization) p.Control(IDC_ADV_IRT).checked = true;
    // The conditional function needs raw data, at least 100 participants and polychoric
    // correlations.
    const bool smallSample = p.m_analysedSampleSize < kMinConditionalSample;
    if (!p.m_rawDataLoaded || smallSample || !polychoric) {
        Uncheck(p, {IDC_ADV_CONDITIONAL});
        if (smallSample)
            p.Control(IDC_ADV_CONDITIONAL).text = "Conditional EAP/ORION reliability function (N must be larger than 99)";
        // Assigned after the sample-size text, so this message shows when both conditions apply.
        // Example: N = 80 with non-polychoric correlations gives the polychoric message.
        if (!polychoric)
            p.Control(IDC_ADV_CONDITIONAL).text =
                "Conditional EAP/ORION reliability function (only with polychoric correlations)";
    } else if (p.m_conditionalReliability) {
        // All conditions are met, so the stored setting is shown checked and enabled.
        Set(p, IDC_ADV_CONDITIONAL, true, true);
    }
}

// Page 2's rules reflect the stored flags, force unidimensionality for one factor, keep the
// exclusive group to one box and then disable what the factor count and matrix cannot support.
void CDialegConfiguracionAvanzada::ApplyPage2Rules()
{
    CPage2& p = m_page2;
    const int m = m_context.Factors();
    if (p.m_glb) p.Control(IDC_ADV_GLB).checked = true;
    // A checked PEBI clears Schmid-Leiman on screen; the group loop below makes the final choice
    // on the fields.
    if (p.m_pureBifactor) {
        p.Control(IDC_ADV_PEBI).checked = true;
        p.Control(IDC_ADV_SCHMID_LEIMAN).checked = false;
    }
    // Schmid-Leiman needs an oblique rotation and at least two factors.
    p.Control(IDC_ADV_SCHMID_LEIMAN).enabled = m_context.Oblique() && m > 1;
    // With one factor and no bootstrap intervals, the unidimensionality assessment is forced on.
    if (m == 1 && p.m_bootstrapIntervals == 0) p.m_unidimensionality = 1;
    if (p.m_unidimensionality) p.Control(IDC_ADV_UNIDIMENSIONALITY).checked = true;
    // At most one of the group: the first set in this order wins.
    for (int winner : {IDC_ADV_SCHMID_LEIMAN, IDC_ADV_PEBI, IDC_ADV_ADDED_FIRST, IDC_ADV_ADDED_SECOND}) {
        // The first set box in the loop's order wins. Example: with both PEBI and Schmid-Leiman
        // stored as 1, Schmid-Leiman is met first and wins, so m_pureBifactor becomes 0 and its
        // box is cleared, overriding the marks set above.
        if (!*p.Member(winner)) continue;
        for (int other : {IDC_ADV_PEBI, IDC_ADV_SCHMID_LEIMAN, IDC_ADV_ADDED_FIRST, IDC_ADV_ADDED_SECOND}) {
            if (other == winner) continue;
            *p.Member(other) = 0;
            p.Control(other).checked = false;
        }
        p.Control(winner).checked = true;
        break;
    }
    // These calls only grey the controls and leave the fields alone: m <= 1 removes Schmid-Leiman
    // and both added-value options, a user matrix removes both added-value options, and m == 0
    // removes all four.
    if (m <= 1) Enable(p, {IDC_ADV_SCHMID_LEIMAN, IDC_ADV_ADDED_FIRST, IDC_ADV_ADDED_SECOND}, false);
    if (m_context.m_dispersionMatrix == kUserMatrix) Enable(p, {IDC_ADV_ADDED_FIRST, IDC_ADV_ADDED_SECOND}, false);
    if (m == 0) Enable(p, {IDC_ADV_SCHMID_LEIMAN, IDC_ADV_PEBI, IDC_ADV_ADDED_FIRST, IDC_ADV_ADDED_SECOND}, false);
}

// Page 3's rules begin by running its OnInitDialog again, so the user-matrix restrictions are in
// place before the factor-dependent ones.
void CDialegConfiguracionAvanzada::ApplyPage3Rules()
{
    CPage3& p = m_page3;
    const int m = m_context.Factors();
    p.OnInitDialog();
    // PCA extraction rules out replicability and factor-score quality; otherwise the stored flags
    // are shown.
    if (m_context.m_extractionMethod == kPca) {
        Enable(p, {IDC_ADV_REPLICABILITY, IDC_ADV_SCORE_QUALITY}, false);
    } else {
        if (p.m_constructReplicability) p.Control(IDC_ADV_REPLICABILITY).checked = true;
        if (p.m_factorScoreQuality) p.Control(IDC_ADV_SCORE_QUALITY).checked = true;
    }
    // Pratt's measures need an oblique rotation and at least two factors.
    p.Control(IDC_ADV_PRATT).enabled = m_context.Oblique() && m > 1;
    if (m == 0)
        Enable(p, {IDC_ADV_REPLICABILITY, IDC_ADV_SCORE_QUALITY, IDC_ADV_PRATT, IDC_ADV_CONFIGURE_DOUBLETS,
                   IDC_ADV_DOUBLETS},
               false);
    if (p.m_prattMeasures) p.Control(IDC_ADV_PRATT).checked = true;
    // Only the value 1 counts, both for the check mark and for enabling the configure button.
    p.Control(IDC_ADV_DOUBLETS).checked = p.m_detectDoublets == 1;
    p.Control(IDC_ADV_CONFIGURE_DOUBLETS).enabled = p.m_detectDoublets == 1;
    if (m != 0) {
        if (m_context.m_dispersionMatrix != kUserMatrix) {
            Enable(p, {IDC_ADV_NESTED_FACTORS, IDC_ADV_NESTED_LABEL}, p.m_nestedComparisons != 0);
            p.Control(IDC_ADV_NESTED).checked = p.m_nestedComparisons != 0;
        }
        // The nested count must exceed the model's factors, so a stored count that does not, or
        // empty text, becomes m + 1. Example: m = 3 with text "2" gives "4".
        if (std::atoi(p.m_nestedFactorsText.c_str()) <= m) p.m_nestedFactorsText = StringPrintf("%i", m + 1);
    } else {
        // Without factors, nested comparisons cannot be set at all.
        Enable(p, {IDC_ADV_NESTED_FACTORS, IDC_ADV_NESTED_LABEL}, false);
        Uncheck(p, {IDC_ADV_NESTED});
    }
}

// Page 4's rules use OnScores to restore the radios and file field from the stored kind; after
// that, a user matrix, PCA extraction or a zero factor count takes controls away.
void CDialegConfiguracionAvanzada::ApplyPage4Rules()
{
    CPage4& p = m_page4;
    const int m = m_context.Factors();
    p.OnScores(p.m_factorScores);
    if (p.m_personFit) p.Control(IDC_ADV_PERSON_FIT).checked = true;
    p.Control(IDC_ADV_SAVE_DIANA).checked = p.m_saveDianaScores != 0;
    p.Control(IDC_ADV_DIANA_FILE).enabled = p.m_saveDianaScores != 0;
    if (m_context.m_dispersionMatrix == kUserMatrix || m_context.m_extractionMethod == kPca) {
        // Uncheck also disables, so none of the score radios can be chosen; m_factorScores itself
        // is not changed here.
        Uncheck(p, {IDC_ADV_SCORES_NONE, IDC_ADV_SCORES_EAP, IDC_ADV_SCORES_T, IDC_ADV_SAVE_DIANA});
        Enable(p, {IDC_ADV_PERSON_FIT, IDC_ADV_SCORES_FILE, IDC_ADV_DIANA_FILE}, false);
    }
    // With no factors, the radios and both file fields are disabled and saving DIANA scores is
    // unchecked.
    if (m == 0) {
        Enable(p, {IDC_ADV_SCORES_NONE, IDC_ADV_SCORES_EAP, IDC_ADV_SCORES_T, IDC_ADV_SCORES_FILE,
                   IDC_ADV_DIANA_FILE},
               false);
        Uncheck(p, {IDC_ADV_SAVE_DIANA});
    }
}

// Order matters: each page's own OnInitDialog runs first, then the cross-page rules, and
// UpdateData(FALSE) comes last so that texts rewritten by the rules, such as the nested count,
// reach the controls.
BOOL CDialegConfiguracionAvanzada::OnInitDialog()
{
    Control(IDC_ADVANCED_TABS).textColour = kGroupTextColour;
    // A stored tab outside 0 to 4 falls back to the first page.
    if (m_currentTab < 0 || m_currentTab >= kPageCount) m_currentTab = 0;
    Control(IDC_ADVANCED_TABS).selection = m_currentTab;
    for (int k = 0; k < kPageCount; ++k) Page(k)->OnInitDialog();
    ApplyPage1Rules();
    ApplyPage2Rules();
    ApplyPage3Rules();
    ApplyPage4Rules();
    // Page 5 sets its initial state through its own method instead of a rule here.
    m_page5.ApplyInitialState();
    for (int k = 0; k < kPageCount; ++k) Page(k)->UpdateData(FALSE);
    return TRUE;
}

// Reads every page and stops on the first whose exchange fails, then checks in order the node
// count, the nested count, T-scores against first-order added value, the score file, the DIANA
// file and PEBI against Unival. The two conflicts are resolved with a message and do not stop OK;
// each other failure marks its field, shows its tab and returns without closing.
void CDialegConfiguracionAvanzada::OnOK()
{
    for (int k = 0; k < kPageCount; ++k)
        if (!Page(k)->UpdateData(TRUE)) return;
    const int m = m_context.Factors();
    // Non-numeric text gives 0 and is refused like any value outside 7 to 100.
    const int nodes = std::atoi(m_page1.m_nodesText.c_str());
    if (nodes < kMinNodes || nodes > kMaxNodes) {
        // Setting m_markedControl before the tab is shown makes PaintControls draw the field red.
        m_page1.m_markedControl = IDC_ADV_NODES;
        ShowTab(0);
        m_page1.RejectControl(IDC_ADV_NODES, "The number of nodes must be a number between 7 and 100!");
        return;
    }
    // Checked against the current factor count; e.g. m = 4 requires at least 5.
    if (m_page3.m_nestedComparisons && std::atoi(m_page3.m_nestedFactorsText.c_str()) <= m) {
        m_page3.m_markedControl = IDC_ADV_NESTED_FACTORS;
        ShowTab(2);
        m_page3.RejectControl(IDC_ADV_NESTED_FACTORS, "The number of nested factors has to be larger than the number "
                                                      "of factors in the model analysed");
        return;
    }
    // T-scores (kind 2) and first-order added value exclude each other, so the added value is
    // dropped, the user is told and validation continues.
    if (m_page4.m_factorScores == 2 && m_page2.m_addedValueFirstOrder) {
        m_page2.m_addedValueFirstOrder = 0;
        m_page2.Control(IDC_ADV_ADDED_FIRST).checked = false;
        ShowTab(1);
        ShowMessageBox("If T scores are computed, added value of multiple factor scores esitmates (first order factor "
                       "model) cannot be computed.",
                       MessageIcon::Information);
    }
    // Any score kind other than none needs a file name.
    if (m_page4.m_factorScores != 0 && m_page4.m_scoresFile.empty()) {
        m_page4.m_markedControl = IDC_ADV_SCORES_FILE;
        ShowTab(3);
        m_page4.RejectControl(IDC_ADV_SCORES_FILE, "A file name must be provided to save ORION scores!");
        return;
    }
    if (m_page4.m_saveDianaScores) {
        if (m_page4.m_dianaScoresFile.empty()) {
            m_page4.m_markedControl = IDC_ADV_DIANA_FILE;
            ShowTab(3);
            m_page4.RejectControl(IDC_ADV_DIANA_FILE, "A file name must be provided to save DIANA scores!");
            return;
        }
        // Saving DIANA scores also sets page 1's DIANA flag, which EditAdvancedIndices writes back
        // with the rest.
        m_page1.m_diana = 1;
    }
    // PEBI excludes Unival: page 5's Unival and its availability are cleared and its tab shown,
    // and validation continues.
    if (m_page2.m_pureBifactor && m_page5.m_unival) {
        m_page5.m_unival = 0;
        m_page5.m_univalAvailable = 0;
        m_page5.Control(IDC_EXT_UNIVAL).checked = false;
        ShowTab(4);
        ShowMessageBox("Unival cannot be computed with PEBI models", MessageIcon::Information);
    }
    // Reached only when no check returned early.
    EndDialog(IDOK);
}

// ---- the opener ----

namespace {

// A new rows x 10 matrix of the page's values (row order, 10 a row).
Matriz* MatrixOf(const std::vector<double>& values, int columns)
{
    // Rows come from whole multiples of columns, so a trailing partial row is dropped, and columns
    // of 0 or less give an empty matrix. Example: 25 values with 10 columns give a 2 x 10 matrix
    // and the last 5 values are ignored.
    const int rows = columns > 0 ? static_cast<int>(values.size()) / columns : 0;
    Matriz* m = Matriz::Zeros(rows, columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) m->m_elements[i][j] = values[static_cast<size_t>(i * columns + j)];
    return m;
}

// Returns a rows x columns row-major buffer prefilled with fill and overlaid with the top-left
// part of m that fits; a null m leaves only fill. Example: a 3 x 2 matrix into 5 x 10 copies six
// values and leaves the other 44 at fill.
std::vector<double> ValuesOf(const Matriz* m, int rows, int columns, double fill)
{
    std::vector<double> values(static_cast<size_t>(rows) * static_cast<size_t>(columns), fill);
    if (!m) return values;
    for (int i = 0; i < rows && i < m->m_rows; ++i)
        for (int j = 0; j < columns && j < m->m_cols; ++j)
            values[static_cast<size_t>(i * columns + j)] = m->m_elements[i][j];
    return values;
}

}  // namespace

// The options are copied into the context and the page fields and the modal dialog runs; the
// edited fields are written back only when it returns IDOK, and any other result is returned with
// the draft untouched.
int EditAdvancedIndices(ConfigurationDraft& draft, const std::string& numFactorsText)
{
    KalderOptions& o = draft.options;
    CDialegConfiguracionAvanzada dialog;
    AdvancedContext& c = dialog.m_context;
    c.m_dispersionMatrix = o.m_dispersionMatrix;
    c.m_extractionMethod = o.m_extractionMethod;
    c.m_rotateToTarget = o.m_rotateToTarget;
    c.m_targetRotationOblique = o.m_targetRotationOblique;
    c.m_rotationMethod = o.m_rotationMethod;
    c.m_numFactorsText = numFactorsText;
    // The tab used last is restored; OnInitDialog clamps an invalid one.
    dialog.m_currentTab = o.m_advancedTab;

    CPage1& p1 = dialog.m_page1;
    p1.m_irtParameterization = o.m_irtParameterization;
    p1.m_gradedScores = o.m_gradedScores;
    // Numeric options travel through the pages as text and are parsed back with atoi after OK.
    p1.m_nodesText = StringPrintf("%i", o.m_gradedNodes);
    p1.m_diana = o.m_diana;
    p1.m_conditionalReliability = o.m_conditionalReliability;
    p1.m_rawDataLoaded = o.m_rawDataLoaded;
    p1.m_analysedSampleSize = o.m_analysedSampleSize;
    CPage2& p2 = dialog.m_page2;
    p2.m_glb = o.m_glb;
    p2.m_unidimensionality = o.m_unidimensionality;
    p2.m_pureBifactor = o.m_pureBifactor;
    p2.m_schmidLeimanSetting = o.m_schmidLeimanSetting;
    p2.m_addedValueFirstOrder = o.m_addedValueFirstOrder;
    p2.m_addedValueSecondOrder = o.m_addedValueSecondOrder;
    // The robust-analyses option is read on page 2 only by the one-factor unidimensionality rule.
    p2.m_bootstrapIntervals = o.m_robustAnalyses;
    CPage3& p3 = dialog.m_page3;
    p3.m_prattMeasures = o.m_prattMeasures;
    p3.m_constructReplicability = o.m_constructReplicability;
    p3.m_factorScoreQuality = o.m_factorScoreQuality;
    p3.m_detectDoublets = o.m_detectDoublets;
    p3.m_doubletIndex = o.m_doubletIndex;
    // The replicate count has no control on page 3, but it is carried through and written back.
    p3.m_doubletReplicates = o.m_doubletReplicates;
    p3.m_doubletPercentile = o.m_doubletPercentile;
    p3.m_nestedComparisons = o.m_nestedComparisons;
    p3.m_nestedFactorsText = StringPrintf("%i", o.m_nestedFactors);
    CPage4& p4 = dialog.m_page4;
    p4.m_factorScores = o.m_factorScores;
    p4.m_personFit = o.m_personFit;
    p4.m_saveDianaScores = o.m_saveDianaScores;
    p4.m_scoresFile = o.m_scoresFile;
    p4.m_dianaScoresFile = o.m_dianaScoresFile;
    CPage5& p5 = dialog.m_page5;
    // Sample size, the permission flag, the factor text, the missing-value settings and the text
    // encoding are given to page 5 but not copied back after OK.
    p5.m_analysedSampleSize = o.m_analysedSampleSize;
    p5.m_externalVariablesAllowed = o.m_externalVariablesAllowed;
    p5.m_numFactorsText = numFactorsText;
    p5.m_handleMissingValues = o.m_handleMissingValues;
    p5.m_missingValueCode = o.m_missingValueCode;
    p5.m_textEncoding = o.m_textEncodingChoice;
    p5.m_externalDataFile = o.m_externalDataFile;
    p5.m_externalLabelsFile = o.m_externalLabelsFile;
    p5.m_externalReliabilitiesFile = o.m_externalReliabilitiesFile;
    p5.m_numExternalVariables = o.m_numExternalVariables;
    p5.m_externalDataLoaded = o.m_externalDataLoaded;
    p5.m_externalLabelsLoaded = o.m_externalLabelsLoaded;
    p5.m_externalReliabilitiesLoaded = o.m_externalReliabilitiesLoaded;
    p5.m_unival = o.m_unival;
    p5.m_univalAvailable = o.m_univalAvailable;
    p5.m_externalValidity = o.m_externalValidity;
    p5.m_imputeExternalMissing = o.m_imputeExternalMissing;
    // A negative sample size is treated as 0, which gives empty data and missing-value buffers.
    const int n = std::max(0, o.m_analysedSampleSize);
    // Page 5 edits fixed-size buffers: n rows of kMaxExternalVariables values for the data and the
    // missing flags, and one reliability for each possible variable.
    p5.m_values = ValuesOf(o.m_externalData, n, kMaxExternalVariables, 0.0);
    std::vector<double> missing = ValuesOf(o.m_externalMissing, n, kMaxExternalVariables, 0.0);
    // The missing flags are converted from double to the element type of m_missing.
    p5.m_missing.assign(missing.begin(), missing.end());
    // Reliabilities absent from the stored matrix default to 1.0.
    p5.m_reliabilities = ValuesOf(o.m_externalReliabilities, kMaxExternalVariables, 1, 1.0);
    p5.m_labels = draft.externalLabels;

    // Blocks until the dialog closes; the page fields then hold whatever OnOK left in them.
    const int result = dialog.DoModal();
    if (result != IDOK) return result;

    o.m_irtParameterization = p1.m_irtParameterization;
    o.m_gradedScores = p1.m_gradedScores;
    // OnOK has already checked that this text lies between 7 and 100.
    o.m_gradedNodes = std::atoi(p1.m_nodesText.c_str());
    o.m_diana = p1.m_diana;
    o.m_conditionalReliability = p1.m_conditionalReliability;
    o.m_glb = p2.m_glb;
    o.m_unidimensionality = p2.m_unidimensionality;
    o.m_pureBifactor = p2.m_pureBifactor;
    o.m_schmidLeimanSetting = p2.m_schmidLeimanSetting;
    o.m_addedValueFirstOrder = p2.m_addedValueFirstOrder;
    o.m_addedValueSecondOrder = p2.m_addedValueSecondOrder;
    o.m_prattMeasures = p3.m_prattMeasures;
    o.m_constructReplicability = p3.m_constructReplicability;
    o.m_factorScoreQuality = p3.m_factorScoreQuality;
    o.m_detectDoublets = p3.m_detectDoublets;
    o.m_doubletIndex = p3.m_doubletIndex;
    o.m_doubletReplicates = p3.m_doubletReplicates;
    o.m_doubletPercentile = p3.m_doubletPercentile;
    o.m_nestedComparisons = p3.m_nestedComparisons;
    o.m_nestedFactors = std::atoi(p3.m_nestedFactorsText.c_str());
    o.m_factorScores = p4.m_factorScores;
    o.m_personFit = p4.m_personFit;
    o.m_saveDianaScores = p4.m_saveDianaScores;
    o.m_scoresFile = p4.m_scoresFile;
    o.m_dianaScoresFile = p4.m_dianaScoresFile;
    o.m_externalDataFile = p5.m_externalDataFile;
    o.m_externalLabelsFile = p5.m_externalLabelsFile;
    o.m_externalReliabilitiesFile = p5.m_externalReliabilitiesFile;
    o.m_numExternalVariables = p5.m_numExternalVariables;
    o.m_externalDataLoaded = p5.m_externalDataLoaded;
    o.m_externalLabelsLoaded = p5.m_externalLabelsLoaded;
    o.m_externalReliabilitiesLoaded = p5.m_externalReliabilitiesLoaded;
    o.m_unival = p5.m_unival;
    o.m_univalAvailable = p5.m_univalAvailable;
    o.m_externalValidity = p5.m_externalValidity;
    o.m_imputeExternalMissing = p5.m_imputeExternalMissing;
    // The external matrices and labels are rebuilt only if page 5 reports that its buffers
    // changed; otherwise the draft keeps its current ones.
    if (p5.m_buffersChanged) {
        // New matrices: the main dialog's own stay as they were until the
        // frame's OK hands the draft back.
        o.m_externalData = MatrixOf(p5.m_values, kMaxExternalVariables);
        std::vector<double> flags(p5.m_missing.begin(), p5.m_missing.end());
        o.m_externalMissing = MatrixOf(flags, kMaxExternalVariables);
        o.m_externalReliabilities = MatrixOf(p5.m_reliabilities, 1);
        draft.externalLabels = p5.m_labels;
    }
    // Remembered so that the next opening starts on the same tab.
    o.m_advancedTab = dialog.m_currentTab;
    // Either bifactor choice turns off restricted CFA and its availability; the chained assignment
    // sets both to 0.
    if (o.m_pureBifactor || o.m_schmidLeimanSetting) o.m_restrictedCfaAvailable = o.m_restrictedCfa = 0;
    return result;
}
