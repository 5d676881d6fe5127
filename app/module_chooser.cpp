/*
 * Shows the Configure Analysis choice between the exploratory and the confirmatory module as two
 * check boxes, each above a list box of fixed description lines. The caller sets m_choice before
 * DoModal and reads it after IDOK. The dialog opens with the matching box checked. Each click sets
 * m_choice and unchecks the other box, so the pair acts as a single choice.
 */
#include "app/module_chooser.h"

namespace {

// Trailing blanks are part of the lines.
const char* const kExploratoryLines[] = {
    "EFA based on unrestricted factor analysis is a powerful tool in order to explore",
    "a dataset and to decide on the underlying factor structure. The analysis can be ",
    "enriched when external variables are included in the analysis. ",
    " ",
    "If your sample is large enough to allow SOLOMON to split the sample in two  ",
    "halves, the first subsample can be used to explore the dataset using EFA and ",
    "decide on the optimal factor model.",
    " ",
};

// These lines fill the confirmatory list box row by row, as the exploratory lines fill theirs. The
// single-blank strings keep an empty row between paragraphs.
const char* const kConfirmatoryLines[] = {
    "CFA based on mild-restricted factor analysis helps to assess if a hypothetical ",
    "factor model can be expected to hold at the population level. This new approach ",
    "aims not to overestimate the value of the free parameters due to the restrictions ",
    "imposed to some parameters in the factor model. ",
    " ",
    "If your sample is large enough to allow SOLOMON to split the sample in two halves, ",
    "the second subsample can be used to assess if the model decided in the first subsample ",
    "can be expected to hold at the population level. ",
    " ",
};

// The two check boxes share one font and height, so the headings match. Each list box sits below
// its heading inside its own group box.
DialogTemplate ModuleTemplate()
{
    DialogTemplate t;
    t.id = IDD_MODULE_TO_RUN;
    t.caption = "Dialog";
    t.width = 400;
    t.height = 236;
    ControlSpec efa{IDC_MODULE_EFA, ControlKind::CheckBox, "Exploratory Factor Analysis", 14, 8, 372, 16};
    efa.font = "Times New Roman";
    efa.fontHeight = 20;
    ControlSpec cfa{IDC_MODULE_CFA, ControlKind::CheckBox, "Confirmatory Factor Analysis", 14, 106, 372, 16};
    cfa.font = efa.font;
    cfa.fontHeight = 20;
    t.controls = {
        {kNoControlId, ControlKind::GroupBox, "", 7, 2, 386, 96},
        efa,
        {IDC_MODULE_EFA_TEXT, ControlKind::ListBox, "", 14, 26, 372, 66},
        {kNoControlId, ControlKind::GroupBox, "", 7, 100, 386, 106},
        cfa,
        {IDC_MODULE_CFA_TEXT, ControlKind::ListBox, "", 14, 124, 372, 76},
        {IDOK, ControlKind::DefaultButton, "Aceptar", 270, 214, 58, 16, true, false, 221},
        {IDCANCEL, ControlKind::Button, "Cancelar", 335, 214, 58, 16, true, false, 222},
    };
    return t;
}

}  // namespace

CDialegModuleToRun::CDialegModuleToRun() : CDialogEx(ModuleTemplate())
{
    OnCommand(IDC_MODULE_EFA, [this] { OnClickedExploratory(); });
    OnCommand(IDC_MODULE_CFA, [this] { OnClickedConfirmatory(); });
}

BOOL CDialegModuleToRun::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Any value other than 1, such as 0 or 2, opens with the confirmatory box checked, so exactly
    // one box starts checked.
    Control(IDC_MODULE_EFA).checked = m_choice == 1;
    Control(IDC_MODULE_CFA).checked = m_choice != 1;
    Control(IDC_MODULE_EFA_TEXT).items.assign(std::begin(kExploratoryLines), std::end(kExploratoryLines));
    Control(IDC_MODULE_CFA_TEXT).items.assign(std::begin(kConfirmatoryLines), std::end(kConfirmatoryLines));
    UpdateData(FALSE);
    return TRUE;
}

void CDialegModuleToRun::OnClickedExploratory()
{
    // Clicking an already checked box keeps it checked, since the handler sets the states instead
    // of toggling them.
    m_choice = 1;
    Control(IDC_MODULE_EFA).checked = true;
    Control(IDC_MODULE_CFA).checked = false;
    UpdateData(FALSE);
}

void CDialegModuleToRun::OnClickedConfirmatory()
{
    m_choice = 2;
    Control(IDC_MODULE_CFA).checked = true;
    Control(IDC_MODULE_EFA).checked = false;
    UpdateData(FALSE);
}
