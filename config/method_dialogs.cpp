/*
 * Builds the three settings dialogs of smoothing, parallel analysis and the Hull method from
 * control templates, and keeps each choice in the dialog's members. Each constructor hands its
 * template to CDialogEx and binds control commands to member handlers. The handlers change a
 * member, then push the members back into the control states (checks, enabled flags, list items)
 * and redraw or call UpdateData(FALSE). The given members (dispersion matrix, number of variables,
 * extraction method, robust analyses) are read in OnInitDialog, so they must be set before the
 * dialog opens.
 */
#include "config/method_dialogs.h"

#include <cstdio>

#include "config/config_help.h"
#include "matrix/matriz.h"

namespace {

// Floor that CDialogPA::OnOK enforces on the number of random matrices.
constexpr int kMinRandomMatrices = 100;
// Value the random-matrix count returns to whenever either parallel analysis implementation is
// chosen, replacing any typed value.
constexpr int kDefaultRandomMatrices = 500;

// Default button of every template, 58 by 16 with the OK icon; the smoothing dialog passes "Ok" as
// its caption.
ControlSpec Ok(int x, int y, const char* text = "OK")
{
    return {IDOK, ControlKind::DefaultButton, text, x, y, 58, 16, true, false, kOkIcon};
}
ControlSpec Cancel(int x, int y) { return {IDCANCEL, ControlKind::Button, "Cancel", x, y, 58, 16, true, false, kCancelIcon}; }

// The three radios share one row under the methods frame, and the description list box below them
// is filled by ShowMethod, not by the template.
DialogTemplate SmoothingTemplate()
{
    DialogTemplate t;
    t.id = IDD_SMOOTHING;
    t.caption = "Configure smoothing";
    t.width = 320;
    t.height = 230;
    t.controls = {
        {IDC_SMOOTH_PROBLEM_FRAME, ControlKind::GroupBox, "Description of the problem", 7, 7, 306, 50},
        {kNoControlId, ControlKind::Static,
         "In some cases, inter-item correlation matrix fails to be positive definite. A smoothing algorithm changes "
         "the relative weight of the diagonal elements so that the matrix can be analysed.",
         14, 18, 292, 34},
        {IDC_SMOOTH_METHODS_FRAME, ControlKind::GroupBox, "Available smoothing procedures", 7, 60, 306, 140},
        {IDC_SMOOTH_SWEET, ControlKind::RadioButton, "Sweet smoothing", 14, 72, 90, 11, true, true},
        {IDC_SMOOTH_RIDGE, ControlKind::RadioButton, "Ridge smoothing", 110, 72, 90, 11},
        {IDC_SMOOTH_NONE, ControlKind::RadioButton, "Not to compute any smoothing", 206, 72, 104, 11},
        {IDC_SMOOTH_DESCRIPTION, ControlKind::ListBox, "", 14, 88, 292, 106},
        Ok(186, 207, "Ok"),
        Cancel(255, 207),
    };
    return t;
}

// The second frame lies inside the first (y 97 to 135 within 7 to 137), so the count and
// generation controls sit within the implementation group; the combo's items are added in
// OnInitDialog.
DialogTemplate ParallelAnalysisTemplate()
{
    DialogTemplate t;
    t.id = IDD_PARALLEL_ANALYSIS;
    t.caption = "Configuration of Parallel Analysis";
    t.width = 330;
    t.height = 270;
    t.controls = {
        {IDC_PA_FRAME, ControlKind::GroupBox, "Implementation of Parallel Analysis", 7, 7, 316, 130},
        {IDC_PA_OPTIMAL, ControlKind::RadioButton, "Optimal implementation (factor-based, same matrix as the analysis)",
         14, 19, 300, 11, true, true},
        {IDC_PA_CLASSICAL, ControlKind::RadioButton, "Classical implementation (component-based, Pearson correlations)",
         14, 31, 300, 11},
        {IDC_PA_DESCRIPTION, ControlKind::ListBox, "", 14, 45, 300, 50},
        {IDC_PA_FRAME2, ControlKind::GroupBox, "Implementation of Parallel Analysis", 14, 97, 302, 38},
        {IDC_PA_DATASETS_LABEL, ControlKind::Static, "Number of random correlation matrices:", 20, 107, 150, 10},
        {IDC_PA_DATASETS, ControlKind::Edit, "", 176, 105, 50, 13},
        {IDC_PA_GENERATION_LABEL, ControlKind::Static, "Generation of random correlation matrices: ", 20, 121, 150, 10},
        {IDC_PA_GENERATION, ControlKind::ComboBox, "", 176, 119, 130, 40},
        {IDC_PA_MAXIMUM_FRAME, ControlKind::GroupBox, "Maximum number of factors to be considered in Parallel Analysis", 7,
         142, 316, 50},
        {IDC_PA_LEDERMANN, ControlKind::RadioButton, "Ledermann's bound", 14, 156, 200, 11, true, true},
        {IDC_PA_USER_MAXIMUM_RADIO, ControlKind::RadioButton, "Arbitray value defined by the user:", 14, 172, 140, 11},
        {IDC_PA_USER_MAXIMUM, ControlKind::Edit, "", 160, 170, 50, 13},
        Ok(196, 247),
        Cancel(265, 247),
    };
    return t;
}

DialogTemplate HullTemplate()
{
    DialogTemplate t;
    t.id = IDD_HULL;
    t.caption = "Hull method to decide the optimal number of factors";
    t.width = 330;
    t.height = 230;
    t.controls = {
        {IDC_HULL_DESCRIPTION_FRAME, ControlKind::GroupBox, "Short description of the method", 7, 7, 316, 110},
        {IDC_HULL_DESCRIPTION, ControlKind::ListBox, "", 14, 19, 302, 92},
        {IDC_HULL_INDEX_FRAME, ControlKind::GroupBox, "Goodness-of-fit index", 7, 122, 316, 80},
        {IDC_HULL_OPTIMAL, ControlKind::RadioButton, "Optimal index depending on the factor extraction used", 14, 134,
         300, 11, true, true},
        {IDC_HULL_RMSEA, ControlKind::RadioButton, "RMSEA (Root Mean Square Error of Approximation)", 14, 150, 300, 11},
        {IDC_HULL_CAF, ControlKind::RadioButton, "CAF (Common part Accounted For)", 14, 166, 300, 11},
        {IDC_HULL_CFI, ControlKind::RadioButton, "CFI (Comparative Fit Index)", 14, 182, 300, 11},
        Ok(196, 207),
        Cancel(265, 207),
    };
    // Matching by id rather than by position lets the two frames keep their larger font even if
    // the control list is reordered.
    for (ControlSpec& c : t.controls)
        if (c.id == IDC_HULL_DESCRIPTION_FRAME || c.id == IDC_HULL_INDEX_FRAME) {
            c.font = "Times New Roman";
            c.fontHeight = 16;
        }
    return t;
}

}  // namespace

// ---- smoothing ----

std::vector<std::string> SmoothingDescription(int method)
{
    // Codes 1, 2 and 0 match the radio bindings in the constructor; any other code, such as 3 or
    // 4, yields an empty list, which clears the description box.
    switch (method) {
    case 1:
        return {"Sweet Smoothing: a non-linear smoothing algorithm",
                "It is expected to find the minimum number of variables that need to be smoothed,",
                "with the minimum loss of information. It can be slow when many large",
                "negative eigenvalues are observed.", "", "You can find more information in:",
                "   the technical notes on non-linear smoothing of correlation matrices."};
    case 2:
        return {"Ridge smoothing: a constant added to the diagonal",
                "A constant is added to every diagonal element; its size is found empirically",
                "so that the matrix becomes positive definite, and the matrix is standardized again.",
                "All the elements of the matrix change. It is preferable when many large",
                "negative eigenvalues are observed.", "", "You can find more information in:",
                "   the literature on ridge estimates of correlation matrices."};
    case 0:
        return {"If you preffer not to compute any smoothing algorithm, there is a number of different options that "
                "you can consider:",
                "   1. To use a larger sample.",
                "   2. To remove variables with a large correlation between them, or with a very low variance.",
                "   3. To analyse the Pearson correlation matrix as a proxy of the polychoric one:",
                "      polychoric estimates need large samples.",
                "", "You can find more information in:", "   the literature on smoothing indefinite correlation matrices."};
    default:
        return {};
    }
}

// The codes bound here must stay in step with SmoothingDescription and ShowMethod.
CDialogSmoothing::CDialogSmoothing() : CDialogEx(SmoothingTemplate())
{
    OnCommand(IDC_SMOOTH_SWEET, [this] { OnChoose(1); });
    OnCommand(IDC_SMOOTH_RIDGE, [this] { OnChoose(2); });
    OnCommand(IDC_SMOOTH_NONE, [this] { OnChoose(0); });
}

void CDialogSmoothing::ShowMethod()
{
    // At most one radio ends up checked; for a code such as 3 none is, and the member keeps that
    // code until a radio is clicked.
    Control(IDC_SMOOTH_SWEET).checked = m_smoothingMethod == 1;
    Control(IDC_SMOOTH_RIDGE).checked = m_smoothingMethod == 2;
    Control(IDC_SMOOTH_NONE).checked = m_smoothingMethod == 0;
    Control(IDC_SMOOTH_DESCRIPTION).items = SmoothingDescription(m_smoothingMethod);
    RedrawWindow();
}

BOOL CDialogSmoothing::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Runs after the base initialisation, so the controls show whatever m_smoothingMethod held
    // when the dialog opened.
    ShowMethod();
    return TRUE;
}

void CDialogSmoothing::OnChoose(int method)
{
    m_smoothingMethod = method;
    ShowMethod();
}

// ---- parallel analysis ----

CDialogPA::CDialogPA() : CDialogEx(ParallelAnalysisTemplate())
{
    OnCommand(IDC_PA_OPTIMAL, [this] { OnOptimal(); });
    OnCommand(IDC_PA_CLASSICAL, [this] { OnClassical(); });
    OnCommand(IDC_PA_LEDERMANN, [this] { OnLedermann(); });
    OnCommand(IDC_PA_USER_MAXIMUM_RADIO, [this] { OnUserMaximum(); });
    OnCommand(IDC_PA_GENERATION, [this] { OnGeneration(); });
    // Both edits route to the same handler, which reads every exchanged control into the members
    // on each change.
    OnTextChange(IDC_PA_DATASETS, [this] { OnEditChange(); });
    OnTextChange(IDC_PA_USER_MAXIMUM, [this] { OnEditChange(); });
}

void CDialogPA::DoDataExchange(CDataExchange* dx)
{
    // Only the two edits are exchanged; the radios and the combo are held in members by their
    // handlers.
    DDX_Text(dx, IDC_PA_DATASETS, m_randomDatasets);
    DDX_Text(dx, IDC_PA_USER_MAXIMUM, m_userMaximum);
}

void CDialogPA::ShowImplementation()
{
    const bool optimal = m_classical == 0;
    Control(IDC_PA_OPTIMAL).checked = optimal;
    Control(IDC_PA_CLASSICAL).checked = !optimal;
    // The classical implementation disables the count, the generation and both maximum radios,
    // since it uses fixed settings.
    for (int id : {IDC_PA_DATASETS_LABEL, IDC_PA_GENERATION_LABEL, IDC_PA_DATASETS, IDC_PA_GENERATION, IDC_PA_LEDERMANN,
                   IDC_PA_USER_MAXIMUM_RADIO})
        Control(id).enabled = optimal;
    // The user's maximum is editable only under the optimal implementation with the user's value
    // chosen.
    Control(IDC_PA_USER_MAXIMUM).enabled = optimal && m_ledermannChoice == 0;
    Control(IDC_PA_LEDERMANN).checked = m_ledermannChoice == 1;
    // Any value other than 1 checks the user's radio, so the two radios always show exactly one
    // choice.
    Control(IDC_PA_USER_MAXIMUM_RADIO).checked = m_ledermannChoice != 1;
    Control(IDC_PA_DESCRIPTION).items =
        optimal ? std::vector<std::string>{"Optimal implementation of Parallel Analysis:",
                                           "Parallel Analysis is computed on the same type of correlation matrix",
                                           "(Pearson or polychoric) and the same type of dimensions (components or",
                                           "factors) as the whole analysis. You can set the number of random",
                                           "correlation matrices and how they are obtained."}
                : std::vector<std::string>{"Classical implementation of Parallel Analysis:",
                                           "500 random Pearson correlation matrices are obtained from the normal",
                                           "distribution. It is recommended for principal components of a Pearson",
                                           "matrix, and tends to overestimate the number of factors when there are",
                                           "many variables per factor."};
    // The combo selection mirrors m_permutation, and UpdateData(FALSE) rewrites both edits from
    // the members, so a reset count appears at once.
    Control(IDC_PA_GENERATION).selection = m_permutation;
    UpdateData(FALSE);
}

BOOL CDialogPA::OnInitDialog()
{
    ControlState& generation = Control(IDC_PA_GENERATION);
    // "Normal distribution" is always item 0, so index 0 is valid for every dispersion matrix; the
    // permutation item exists only when the matrix is not type 4.
    generation.items = {"Normal distribution"};
    if (m_dispersionMatrix != 4) generation.items.push_back("Permutation of sample values");
    if (m_dispersionMatrix == 4) m_permutation = 0;  // no sample values to permute
    // The bound is computed from m_numVariables, which must be set before the dialog opens, and
    // its value is shown in the radio's caption.
    m_ledermannBound = LedermannBound(m_numVariables);
    char caption[64];
    std::snprintf(caption, sizeof caption, "Ledermann's bound = %i factors", m_ledermannBound);
    Control(IDC_PA_LEDERMANN).text = caption;
    ShowImplementation();
    return TRUE;
}

void CDialogPA::OnOptimal()
{
    m_classical = 0;
    // Permutation becomes the default generation unless the matrix is type 4, where only the
    // normal item exists.
    m_permutation = m_dispersionMatrix == 4 ? 0 : 1;
    m_randomDatasets = kDefaultRandomMatrices;
    ShowImplementation();
}

void CDialogPA::OnClassical()
{
    m_classical = 1;
    m_randomDatasets = kDefaultRandomMatrices;
    m_permutation = 0;
    ShowImplementation();
}

void CDialogPA::OnLedermann()
{
    m_ledermannChoice = 1;
    ShowImplementation();
}

void CDialogPA::OnUserMaximum()
{
    m_ledermannChoice = 0;
    ShowImplementation();
}

void CDialogPA::OnGeneration()
{
    const int selection = Control(IDC_PA_GENERATION).selection;
    // A negative selection (nothing chosen) leaves the previous generation in place.
    if (selection >= 0) m_permutation = selection;
}

void CDialogPA::OnEditChange() { UpdateData(TRUE); }

// Records the control, writes the already clamped members back into the edits, then reports the
// control with the message.
void CDialogPA::Adjusted(int id, const std::string& message)
{
    m_invalidControl = id;
    UpdateData(FALSE);
    RejectControl(id, message, MessageIcon::Exclamation);
}

void CDialogPA::OnOK()
{
    // If reading the controls fails, the dialog stays open.
    if (!UpdateData(TRUE)) return;
    // For example, a typed count of 50 becomes 100 and the edit shows 100.
    if (m_randomDatasets < kMinRandomMatrices) {
        m_randomDatasets = kMinRandomMatrices;
        Adjusted(IDC_PA_DATASETS, "A minimum of 100 random correlation matrices are needed!");
    }
    // With Ledermann's bound chosen, the bound is copied into m_userMaximum, so a caller reads the
    // maximum from that one member either way.
    if (m_ledermannChoice == 1) {
        m_userMaximum = m_ledermannBound;
    } else if (m_userMaximum < 1) {
        m_userMaximum = 1;
        Adjusted(IDC_PA_USER_MAXIMUM, "A minimum of 1 factor is needed!");
    } else if (m_userMaximum > m_numVariables - 1) {
        m_userMaximum = m_numVariables - 1;
        char message[96];
        std::snprintf(message, sizeof message, "No more than %i factors can be considered!", m_numVariables - 1);
        Adjusted(IDC_PA_USER_MAXIMUM, message);
    }
    // The dialog closes with IDOK even after an adjustment, keeping the clamped values.
    EndDialog(IDOK);
}

// ---- Hull ----

CDialogHULL::CDialogHULL() : CDialogEx(HullTemplate())
{
    // The codes do not follow the on-screen order: optimal is 3, RMSEA 2, CAF 0, CFI 1, matching
    // the comment on m_hullIndex.
    OnCommand(IDC_HULL_OPTIMAL, [this] { OnChoose(3); });
    OnCommand(IDC_HULL_RMSEA, [this] { OnChoose(2); });
    OnCommand(IDC_HULL_CAF, [this] { OnChoose(0); });
    OnCommand(IDC_HULL_CFI, [this] { OnChoose(1); });
}

BOOL CDialogHULL::OnInitDialog()
{
    Control(IDC_HULL_DESCRIPTION).items = {
        "Hull method for selecting the number of common factors (HULL)",
        "",
        "Hull aims to find a model with an optimal balance between model fit",
        "and the number of parameters. The method can use different fit indices:",
        "you can choose CAF, CFI or RMSEA, or let KALDER use the most advisable",
        "one for the factor extraction of the analysis.",
        "This method seems especially efficient when the number of mesured variables per factor is large.",
        ""};
    // CAF is the only index offered for extraction methods 1 and 4, and for method 2 on dispersion
    // matrix 3 without robust analyses.
    const bool onlyCaf = m_extractionMethod == 1 || m_extractionMethod == 4 ||
                         (m_extractionMethod == 2 && m_dispersionMatrix == 3 && m_robustAnalyses == 0);
    if (onlyCaf) {
        // Forces CAF and disables the other three radios, leaving CAF the only enabled radio
        // whatever index was passed in.
        m_hullIndex = 0;
        for (int id : {IDC_HULL_OPTIMAL, IDC_HULL_RMSEA, IDC_HULL_CFI}) Control(id).enabled = false;
    }
    // Sets the checks for the starting index through the same path a click takes.
    OnChoose(m_hullIndex);
    return TRUE;
}

void CDialogHULL::OnChoose(int index)
{
    m_hullIndex = index;
    // For indices 0 to 3 exactly one radio is checked; any other index leaves all four unchecked.
    Control(IDC_HULL_OPTIMAL).checked = index == 3;
    Control(IDC_HULL_RMSEA).checked = index == 2;
    Control(IDC_HULL_CAF).checked = index == 0;
    Control(IDC_HULL_CFI).checked = index == 1;
    RedrawWindow();
}
