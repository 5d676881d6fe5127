/*
 * Shows the counts found in a rotation-target file, beneath a fixed explanation of fully and
 * semi-specified targets. The constructor builds the window from the template in TargetTemplate.
 * OnInitDialog fills the explanation list box and puts focus on OK. DoDataExchange pairs each of
 * the four count fields with its edit box.
 */
#include "app/target_dialog.h"

namespace {

// Each entry is one row of the explanation list box, in order. The " " entries give blank rows
// between paragraphs.
const char* const kExplanation[] = {
    "The user provided target matrix is used in the Procrustean rotation.",
    "Source: oblique and orthogonal rotation to a partially specified target (psychometric literature, 1972).",
    " ",
    "The target matrix can be fully specified (i.e., each value in the target indicates",
    "the expected value in the loading matrix after rotation) or semi-specified (i.e., only",
    "some values in the target indicate the expected value in the loading matrix after",
    "rotation). Typically, the speficied values are the ones expected to be zero (or as",
    "close as possible to zero) in the loading matrix after rotation.",
    " ",
    "The non-specified values are indicated with values of '+9' or '-9':",
    " ",
    "    +9: non-specified value that is expected to be larger than zero.",
    "    -9: non-specified value that is expected to be lower than zero.",
    " ",
    "Please note that the sign of the non-specified values are important in order to",
    "allow Kalder to assess the congruence between the target matrix and the rotated",
    " loading matrix: non-specified values will be set to +1 (or -1) in the target.",
};

// Controls with kNoControlId are the labels and the picture, and no code here refers to them. Code
// here only names the list box, the four edit boxes and OK. Each label sits at x 62 on the same
// row as its edit box at x 330, and the rows are 18 units apart.
DialogTemplate TargetTemplate()
{
    DialogTemplate t;
    t.id = IDD_TARGET;
    t.caption = "User provided target matrix";
    t.width = 400;
    t.height = 250;
    t.controls = {
        {IDC_TARGET_GROUP_WHAT, ControlKind::GroupBox, "What is a semi-specified target matrix?", 7, 4, 386, 130},
        {IDC_TARGET_EXPLANATION, ControlKind::ListBox, "", 14, 16, 372, 112},
        {IDC_TARGET_GROUP_YOURS, ControlKind::GroupBox, "Your semi-specified target has the following specifications",
         7, 138, 386, 86},
        {kNoControlId, ControlKind::Picture, "", 14, 152, 40, 40, true, false, 134},
        {kNoControlId, ControlKind::Static, "Number of columns:", 62, 152, 260, 10},
        {IDC_TARGET_COLUMNS, ControlKind::Edit, "", 330, 150, 50, 12},
        {kNoControlId, ControlKind::Static, "Number of non-specified values expected to be larger than zero: ", 62,
         170, 260, 10},
        {IDC_TARGET_POSITIVE, ControlKind::Edit, "", 330, 168, 50, 12},
        {kNoControlId, ControlKind::Static, "Number of non-specified values expected to be lower than zero: ", 62,
         188, 260, 10},
        {IDC_TARGET_NEGATIVE, ControlKind::Edit, "", 330, 186, 50, 12},
        {kNoControlId, ControlKind::Static, "Number of specified values:", 62, 206, 260, 10},
        {IDC_TARGET_SPECIFIED, ControlKind::Edit, "", 330, 204, 50, 12},
        {IDOK, ControlKind::DefaultButton, "OK", 323, 230, 70, 16, true, false, 221},
    };
    return t;
}

}  // namespace

CDialogTarget::CDialogTarget() : CDialogEx(TargetTemplate()) {}

BOOL CDialogTarget::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // std::begin and std::end take the array's length from its initialiser, so adding or removing
    // a line of text needs no count changed anywhere.
    Control(IDC_TARGET_EXPLANATION).items.assign(std::begin(kExplanation), std::end(kExplanation));
    GotoDlgCtrl(IDOK);
    return TRUE;
}

void CDialogTarget::DoDataExchange(CDataExchange* dx)
{
    // The fields are bound in the order of the edit-box rows: columns, positive, negative, then
    // specified non-zero values.
    DDX_Text(dx, IDC_TARGET_COLUMNS, m_numColumns);
    DDX_Text(dx, IDC_TARGET_POSITIVE, m_numPositive);
    DDX_Text(dx, IDC_TARGET_NEGATIVE, m_numNegative);
    DDX_Text(dx, IDC_TARGET_SPECIFIED, m_numSpecified);
}
