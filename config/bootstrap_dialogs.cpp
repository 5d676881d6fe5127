/*
 * Defines two modal dialogs for robust-fit and bootstrap options: a DURAMIX settings dialog, and a
 * bootstrap dialog that opens it from its Configure button. Each dialog is built from a fixed
 * control template and binds its controls to member handlers in the constructor. OnInitDialog
 * shows each dialog's state from its members, and OnOK checks the typed counts before closing with
 * IDOK. The bootstrap dialog copies its DURAMIX settings into the child dialog and takes them back
 * only when that dialog returns IDOK, so Cancel leaves them unchanged.
 */
#include "config/bootstrap_dialogs.h"

#include <cstdio>
#include <cstdlib>

#include "config/config_help.h"

namespace {

// Lowest accepted nonzero number of bootstrap samples for the asymptotic covariance matrix; OnOK
// rejects 1 to 29 and lets 0 through.
constexpr int kMinAcvSamples = 30;

DialogTemplate DuramixTemplate()
{
    DialogTemplate t;
    t.id = IDD_DURAMIX;
    t.caption = "DURAMIX configuration";
    t.width = 330;
    t.height = 250;
    t.controls = {
        {IDC_DURAMIX_FRAME, ControlKind::GroupBox, "Short description of DURAMIX", 7, 7, 316, 120},
        {IDC_DURAMIX_DESCRIPTION, ControlKind::ListBox, "", 14, 19, 302, 102},
        {kNoControlId, ControlKind::Static,
         "Number of random samples to estimate the chi-square distribution under H0:", 7, 136, 250, 10},
        {IDC_DURAMIX_REPLICATES, ControlKind::Edit, "", 262, 134, 60, 13},
        {IDC_DURAMIX_CLOSE_FIT, ControlKind::CheckBox, "Compute tests of close-fit and power assessment", 7, 156, 250,
         12},
        {IDC_DURAMIX_DRAWS_LABEL, ControlKind::Static,
         "Number of random samples to estimate RMSEA distribution under H0 and H1:", 14, 174, 244, 10},
        {IDC_DURAMIX_DRAWS, ControlKind::Edit, "", 262, 172, 60, 13},
        {IDC_DURAMIX_ALPHA_LABEL, ControlKind::Static, "Alpha probability at the right tail of the distribution:", 14,
         192, 244, 10},
        {IDC_DURAMIX_ALPHA, ControlKind::ComboBox, "", 262, 190, 60, 40},
        {IDOK, ControlKind::DefaultButton, "Ok", 196, 227, 58, 16, true, false, kOkIcon},
        {IDCANCEL, ControlKind::Button, "Cancel", 265, 227, 58, 16, true, false, kCancelIcon},
    };
    // Only the group box title and the close-fit check box get the larger Times New Roman face;
    // the other controls keep their font.
    for (ControlSpec& c : t.controls)
        if (c.id == IDC_DURAMIX_FRAME || c.id == IDC_DURAMIX_CLOSE_FIT) {
            c.font = "Times New Roman";
            c.fontHeight = 20;
        }
    return t;
}

DialogTemplate BootstrapTemplate()
{
    DialogTemplate t;
    t.id = IDD_BOOTSTRAP;
    t.caption = "Bootstrap for robust analyses";
    t.width = 340;
    t.height = 330;
    t.controls = {
        {IDC_BOOT_CHI_FRAME, ControlKind::GroupBox, "Robust goodness-of-fit statistics based on", 7, 7, 326, 74},
        {IDC_BOOT_MEAN, ControlKind::RadioButton, "Mean-adjusted chi-square statistic", 14, 19, 300, 11, true, true},
        {IDC_BOOT_MEAN_VARIANCE, ControlKind::RadioButton,
         "Mean and variance adjusted chi-square statistic (scaled and shifted form)", 14, 31, 300, 11},
        {IDC_BOOT_MEAN_VARIANCE2, ControlKind::RadioButton,
         "Mean and variance adjusted chi-square statistic (second-order correction)", 14, 43, 300, 11},
        {IDC_BOOT_DURAMIX, ControlKind::RadioButton, "Chi-square distribution estimated by DURAMIX", 14, 55, 200, 11},
        {IDC_BOOT_CONFIGURE_DURAMIX, ControlKind::Button, "Configure", 260, 59, 60, 15},
        {IDC_BOOT_SAMPLING_FRAME, ControlKind::GroupBox, "Bootstrap sampling settings", 7, 86, 326, 130},
        {kNoControlId, ControlKind::Static, "Method for confidence intervals: ", 14, 99, 120, 10},
        {IDC_BOOT_CI_METHOD, ControlKind::ComboBox, "", 140, 97, 186, 40},
        {kNoControlId, ControlKind::Static, "Bootstrap confidence interval:", 14, 115, 120, 10},
        {IDC_BOOT_LEVEL, ControlKind::ComboBox, "", 140, 113, 186, 40},
        {kNoControlId, ControlKind::Static, "Number of bootstrap samples to estimate asymptotic covariance matrix:", 14,
         131, 250, 10},
        {IDC_BOOT_ACV_SAMPLES, ControlKind::Edit, "", 270, 129, 56, 13},
        {IDC_BOOT_DESCRIPTION, ControlKind::ListBox, "", 14, 146, 312, 50},
        {IDC_BOOT_PRINT_ACV, ControlKind::CheckBox, "Print asymptotic covariance matrix", 14, 200, 200, 11},
        {IDC_BOOT_PRINT_FRAME, ControlKind::GroupBox, "Select bootstrap confidence intervals to be printed", 7, 220,
         326, 80},
        {IDC_BOOT_PRINT_COVARIANCES, ControlKind::CheckBox, "Inter-variable variance/covariance", 14, 233, 150, 11},
        {IDC_BOOT_PRINT_LOADINGS, ControlKind::CheckBox, "Factor/component loading values", 14, 247, 150, 11},
        {IDC_BOOT_PRINT_RELIABILITIES, ControlKind::CheckBox, "Estimates of factor reliabilities", 14, 261, 150, 11},
        {IDC_BOOT_PRINT_CORRELATIONS, ControlKind::CheckBox, "Inter-factor correlations", 170, 233, 150, 11},
        {IDC_BOOT_PRINT_IRT, ControlKind::CheckBox, "IRT parameterization", 170, 247, 150, 11},
        {IDOK, ControlKind::DefaultButton, "OK", 206, 307, 58, 16, true, false, kOkIcon},
        {IDCANCEL, ControlKind::Button, "Cancel", 275, 307, 58, 16, true, false, kCancelIcon},
    };
    return t;
}

}  // namespace

// ---- DURAMIX ----

CDialogDuramix::CDialogDuramix() : CDialogEx(DuramixTemplate())
{
    OnCommand(IDC_DURAMIX_CLOSE_FIT, [this] { OnCloseFit(); });
    OnCommand(IDC_DURAMIX_ALPHA, [this] { OnAlpha(); });
}

void CDialogDuramix::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_DURAMIX_REPLICATES, m_replicates);
    DDX_Text(dx, IDC_DURAMIX_DRAWS, m_draws);
}

void CDialogDuramix::EnableCloseFit()
{
    // The draws and alpha controls and their labels are usable only while the close-fit test is
    // on; the check mark is redrawn from the member here as well.
    Control(IDC_DURAMIX_CLOSE_FIT).checked = m_closeFitTest != 0;
    for (int id : {IDC_DURAMIX_DRAWS_LABEL, IDC_DURAMIX_DRAWS, IDC_DURAMIX_ALPHA_LABEL, IDC_DURAMIX_ALPHA})
        Control(id).enabled = m_closeFitTest != 0;
}

BOOL CDialogDuramix::OnInitDialog()
{
    ControlState& alpha = Control(IDC_DURAMIX_ALPHA);
    alpha.items = {"0.10", "0.05", "0.01"};
    // Exact comparison maps the stored alpha onto the combo list. Any other value leaves
    // m_alphaIndex as the caller set it: OnConfigureDuramix presets 1, so an alpha of 0.025 opens
    // showing 0.05.
    if (m_alpha == 0.1)
        m_alphaIndex = 0;
    else if (m_alpha == 0.05)
        m_alphaIndex = 1;
    else if (m_alpha == 0.01)
        m_alphaIndex = 2;
    alpha.selection = m_alphaIndex;
    EnableCloseFit();
    Control(IDC_DURAMIX_DESCRIPTION).items = {
        "",
        "DURAMIX: simulation-based scaled test statistic for assessing model-data fit",
        "",
        "The statistic is empirically obtained via intensive simulation based on a two-stage approach. First,",
        "a distribution of minimum fit-function values is obtained under perfect model-data fit.",
        "Then the statistic is transformed non-linearly so that its first four moments",
        "equal those of the reference chi-square distribution",
        "with the appropriate degrees of freedom.",
        ""};
    UpdateData(FALSE);
    return TRUE;
}

void CDialogDuramix::OnCloseFit()
{
    // The member is flipped, not read from the control, so the check mark follows it only through
    // EnableCloseFit.
    m_closeFitTest = m_closeFitTest ? 0 : 1;
    EnableCloseFit();
}

void CDialogDuramix::OnAlpha()
{
    const int selection = Control(IDC_DURAMIX_ALPHA).selection;
    // A negative selection (nothing chosen) keeps the previous index.
    if (selection >= 0) m_alphaIndex = selection;
}

void CDialogDuramix::OnOK()
{
    // The first call reads the two edits into the integers and stops here if that fails; the
    // second writes the parsed values back before the checks.
    if (!UpdateData(TRUE)) return;
    UpdateData(FALSE);
    // A count below the minimum is raised to it, shown in the edit and reported through
    // RejectControl. The method then goes on, so the dialog still closes with IDOK carrying the
    // raised value.
    if (m_replicates < kMinDuramixReplicates) {
        m_replicates = kMinDuramixReplicates;
        m_invalidControl = IDC_DURAMIX_REPLICATES;
        UpdateData(FALSE);
        RejectControl(IDC_DURAMIX_REPLICATES, "The number of samples is adjusted to 1000", MessageIcon::None);
    }
    // The draws are a count: compared as unsigned, a negative text is huge.
    if (static_cast<uint32_t>(m_draws) < kMinDuramixDraws) {
        m_draws = static_cast<int>(kMinDuramixDraws);
        m_invalidControl = IDC_DURAMIX_DRAWS;
        UpdateData(FALSE);
        RejectControl(IDC_DURAMIX_DRAWS, "The number of samples is adjusted to 100000", MessageIcon::None);
    }
    static const double kAlphas[] = {0.10, 0.05, 0.01};
    // The alpha is rewritten from the index only for indexes 0 to 2, so the combo's choice
    // replaces the value given on entry.
    if (m_alphaIndex >= 0 && m_alphaIndex <= 2) m_alpha = kAlphas[m_alphaIndex];
    EndDialog(IDOK);
}

// ---- bootstrap ----

std::vector<std::string> BootstrapCiDescription(int methodIndex)
{
    // Index 1 gives the BCa text; every other index, 0 or out of range, gives the percentile text.
    if (methodIndex == 1)
        return {"Bias-corrected and Accelerated (BCa) percentile method",
                "",
                "This method uses adapted percentiles of the bootstrap distribution to arrive at a",
                "confidence interval: a bias correction accounts for the distance between the centre",
                "of the bootstrap distribution and the sample estimate, and an acceleration accounts",
                "for the skewness of the distribution.",
                "",
                "KALDER implements BCa as proposed for the bootstrap of factor solutions",
                "in the context of exploratory factor analysis.",
                ""};
    return {"Percentile method",
            "",
            "This method uses the central(1 - 2 x alpha)  part of the cumulative bootstrap ",
            "distribution as the approximate central 100(1 - 2 x alpha)% confidence interval.",
            "It is accurate when the point estimate is centred in the bootstrap distribution",
            "and the distribution is symmetrical.",
            ""};
}

CDialegBootstrap::CDialegBootstrap() : CDialogEx(BootstrapTemplate())
{
    OnCommand(IDC_BOOT_MEAN, [this] { OnRobustKind(0); });
    OnCommand(IDC_BOOT_MEAN_VARIANCE, [this] { OnRobustKind(1); });
    OnCommand(IDC_BOOT_MEAN_VARIANCE2, [this] { OnRobustKind(2); });
    OnCommand(IDC_BOOT_DURAMIX, [this] { OnRobustKind(3); });
    OnCommand(IDC_BOOT_CONFIGURE_DURAMIX, [this] { OnConfigureDuramix(); });
    OnCommand(IDC_BOOT_CI_METHOD, [this] { OnCiMethod(); });
    OnCommand(IDC_BOOT_LEVEL, [this] { OnLevel(); });
    // One handler serves all six print check boxes; each lambda captures its own id by value, so
    // each box flips only its own flag.
    for (int id : {IDC_BOOT_PRINT_ACV, IDC_BOOT_PRINT_COVARIANCES, IDC_BOOT_PRINT_LOADINGS, IDC_BOOT_PRINT_RELIABILITIES,
                   IDC_BOOT_PRINT_CORRELATIONS, IDC_BOOT_PRINT_IRT})
        OnCommand(id, [this, id] { OnPrintFlag(id); });
    // Each edit in the ACV box runs UpdateData(TRUE), so m_acvSamplesText follows the typed text
    // before OK is pressed.
    OnTextChange(IDC_BOOT_ACV_SAMPLES, [this] { UpdateData(TRUE); });
}

void CDialegBootstrap::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_BOOT_ACV_SAMPLES, m_acvSamplesText); }

int& CDialegBootstrap::Flag(int id)
{
    // Any id not listed, IDC_BOOT_PRINT_IRT included, maps to m_printIrt, so callers pass only the
    // six print ids.
    switch (id) {
    case IDC_BOOT_PRINT_ACV: return m_printAcv;
    case IDC_BOOT_PRINT_COVARIANCES: return m_printCovariances;
    case IDC_BOOT_PRINT_LOADINGS: return m_printLoadings;
    case IDC_BOOT_PRINT_RELIABILITIES: return m_printReliabilities;
    case IDC_BOOT_PRINT_CORRELATIONS: return m_printCorrelations;
    default: return m_printIrt;
    }
}

void CDialegBootstrap::ShowCiDescription()
{
    Control(IDC_BOOT_DESCRIPTION).items = BootstrapCiDescription(m_ciMethodIndex);
}

void CDialegBootstrap::ShowRobustKind()
{
    // For kinds 0 to 3 exactly one radio is checked, and Configure is enabled only with DURAMIX
    // (kind 3).
    Control(IDC_BOOT_MEAN).checked = m_robustKind == 0;
    Control(IDC_BOOT_MEAN_VARIANCE).checked = m_robustKind == 1;
    Control(IDC_BOOT_MEAN_VARIANCE2).checked = m_robustKind == 2;
    Control(IDC_BOOT_DURAMIX).checked = m_robustKind == 3;
    Control(IDC_BOOT_CONFIGURE_DURAMIX).enabled = m_robustKind == 3;
}

BOOL CDialegBootstrap::OnInitDialog()
{
    ControlState& method = Control(IDC_BOOT_CI_METHOD);
    method.items = {"Percentile"};
    // The BCa entry exists only when m_bcaAvailable; a stored index of 1 without it falls back to
    // 0, the percentile method.
    if (m_bcaAvailable) method.items.push_back("Bias-corrected and Accelerated (BCa) percentile");
    if (m_ciMethodIndex >= static_cast<int>(method.items.size())) m_ciMethodIndex = 0;
    method.selection = m_ciMethodIndex;
    ShowCiDescription();
    ControlState& level = Control(IDC_BOOT_LEVEL);
    level.items = {"90% Confidence Interval", "95% Confidence Interval", "99% Confidence Interval"};
    level.selection = m_levelIndex;
    ShowRobustKind();
    // Only a flag equal to 1 shows as checked. The ACV flag is left out here because its state
    // depends on m_acvApplicable below.
    for (int id : {IDC_BOOT_PRINT_COVARIANCES, IDC_BOOT_PRINT_CORRELATIONS, IDC_BOOT_PRINT_RELIABILITIES,
                   IDC_BOOT_PRINT_LOADINGS, IDC_BOOT_PRINT_IRT})
        Control(id).checked = Flag(id) == 1;
    if (!m_irtAvailable) Control(IDC_BOOT_PRINT_IRT).enabled = false;
    // Clears the flag as well as the box, so a disabled option never stays set in the member read
    // after the dialog closes.
    auto off = [this](int id) {
        Flag(id) = 0;
        Control(id).checked = false;
        Control(id).enabled = false;
    };
    // A single factor has no inter-factor correlations. With zero factors the loading, IRT and
    // reliability flags are cleared too, and every robust-statistic choice is unchecked and
    // disabled.
    if (m_numFactors < 2) off(IDC_BOOT_PRINT_CORRELATIONS);
    if (m_numFactors == 0) {
        for (int id : {IDC_BOOT_PRINT_LOADINGS, IDC_BOOT_PRINT_IRT, IDC_BOOT_PRINT_RELIABILITIES}) off(id);
        for (int id : {IDC_BOOT_MEAN, IDC_BOOT_MEAN_VARIANCE, IDC_BOOT_MEAN_VARIANCE2, IDC_BOOT_DURAMIX,
                       IDC_BOOT_CONFIGURE_DURAMIX}) {
            Control(id).checked = false;
            Control(id).enabled = false;
        }
    }
    if (!m_acvApplicable) {
        off(IDC_BOOT_PRINT_ACV);
        Control(IDC_BOOT_ACV_SAMPLES).enabled = false;
    } else {
        Control(IDC_BOOT_PRINT_ACV).checked = m_printAcv == 1;
    }
    // These rules run after the zero-factor block, so for methods 1, 4 and 5 they re-check and
    // re-enable some robust choices even with zero factors. Methods 1 and 4 force DURAMIX (kind
    // 3); method 5 forces the second-order correction (kind 2) and disables DURAMIX.
    if (m_extractionMethod == 1 || m_extractionMethod == 4) {
        m_robustKind = 3;
        ShowRobustKind();
        for (int id : {IDC_BOOT_MEAN, IDC_BOOT_MEAN_VARIANCE, IDC_BOOT_MEAN_VARIANCE2}) Control(id).enabled = false;
        Control(IDC_BOOT_DURAMIX).enabled = true;
        Control(IDC_BOOT_CONFIGURE_DURAMIX).enabled = true;
    } else if (m_extractionMethod == 5) {
        m_robustKind = 2;
        ShowRobustKind();
        for (int id : {IDC_BOOT_MEAN, IDC_BOOT_MEAN_VARIANCE, IDC_BOOT_MEAN_VARIANCE2}) Control(id).enabled = true;
        Control(IDC_BOOT_DURAMIX).enabled = false;
        Control(IDC_BOOT_CONFIGURE_DURAMIX).enabled = false;
    }
    // Without bootstrap every sampling control is disabled, while the robust-statistic radios and
    // the ACV print box keep the state set above.
    if (!m_bootstrapAvailable) {
        for (int id : {IDC_BOOT_CI_METHOD, IDC_BOOT_LEVEL, IDC_BOOT_PRINT_COVARIANCES, IDC_BOOT_PRINT_LOADINGS,
                       IDC_BOOT_PRINT_RELIABILITIES, IDC_BOOT_PRINT_CORRELATIONS, IDC_BOOT_PRINT_IRT,
                       IDC_BOOT_ACV_SAMPLES, IDC_BOOT_DESCRIPTION})
            Control(id).enabled = false;
        m_acvSamplesText.assign(1, ' ');  // read back as 0
    }
    UpdateData(FALSE);
    return TRUE;
}

void CDialegBootstrap::OnRobustKind(int kind)
{
    m_robustKind = kind;
    ShowRobustKind();
}

void CDialegBootstrap::OnConfigureDuramix()
{
    CDialogDuramix dialog;
    dialog.m_replicates = m_duramixReplicates;
    dialog.m_closeFitTest = m_duramixCloseFit;
    dialog.m_draws = m_duramixDraws;
    dialog.m_alpha = m_duramixAlpha;
    // Preset so that an alpha matching none of 0.10, 0.05 and 0.01 opens the child dialog on 0.05.
    dialog.m_alphaIndex = 1;
    // The four settings come back only on IDOK; any other result leaves the members as they were.
    if (dialog.DoModal() != IDOK) return;
    m_duramixReplicates = dialog.m_replicates;
    m_duramixCloseFit = dialog.m_closeFitTest;
    m_duramixDraws = dialog.m_draws;
    m_duramixAlpha = dialog.m_alpha;
}

void CDialegBootstrap::OnCiMethod()
{
    const int selection = Control(IDC_BOOT_CI_METHOD).selection;
    // A negative selection is ignored, so both the index and the description stay as they were.
    if (selection < 0) return;
    m_ciMethodIndex = selection;
    ShowCiDescription();
}

void CDialegBootstrap::OnLevel()
{
    const int selection = Control(IDC_BOOT_LEVEL).selection;
    if (selection >= 0) m_levelIndex = selection;
}

void CDialegBootstrap::OnPrintFlag(int id)
{
    // Flips between 0 and 1; a stored value other than 0 becomes 0 on the first click.
    Flag(id) = Flag(id) ? 0 : 1;
    Control(id).checked = Flag(id) != 0;
}

void CDialegBootstrap::OnOK()
{
    if (!UpdateData(TRUE)) return;
    // atoi gives 0 for empty or non-numeric text, which passes the minimum check below. A typed 12
    // is below 30 and is rejected.
    const int a = std::atoi(m_acvSamplesText.c_str());
    if (a >= 1 && a < kMinAcvSamples) {
        m_invalidControl = IDC_BOOT_ACV_SAMPLES;
        RejectControl(IDC_BOOT_ACV_SAMPLES,
                      "To use bootstrap sampling to estimate asymptotic covariance matrix, a minimum of 30 bootstrap "
                      "samples are needed.",
                      MessageIcon::Hand);
        return;
    }
    // The upper bound is the maximum fixed when the data were loaded: with m_bootstrapSamples 500,
    // a typed 600 is rejected. snprintf cuts the message to fit the 256-byte buffer.
    if (a > m_bootstrapSamples) {
        char message[256];
        std::snprintf(message, sizeof message,
                      "When loading your data, you defined a maximum of %i bootstrap samples. The number of samples to "
                      "estimate the ACV cannot be larger than this maximum.",
                      m_bootstrapSamples);
        m_invalidControl = IDC_BOOT_ACV_SAMPLES;
        RejectControl(IDC_BOOT_ACV_SAMPLES, message, MessageIcon::Hand);
        return;
    }
    // Reached only when both checks pass; unlike in the DURAMIX dialog, a rejected count returns
    // before EndDialog and keeps the dialog open.
    EndDialog(IDOK);
}
