/*
 * Builds and runs the two-tab Read Data dialog: a single-group page and a multi-group page laid
 * out from shared templates, held by a frame that is itself a ReadDataTransfer. The frame copies
 * the transfer fields into both pages, and the pages mirror each shared setting to each other
 * through Other(), ReadFields and ShowFields, so the tab left and the tab shown agree. Browse
 * buttons can fill counts from a file (ScanParticipantsFile, CountFileLines), and those count
 * boxes are then coloured. Open validates the active page and hands its values to the frame, which
 * copies them back to the transfer; InstallReadDataDialogs puts this dialog and the Solomon and
 * target dialogs into g_readDataSteps.
 */
#include "app/read_data_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/help_dialog.h"
#include "app/kalder_app.h"
#include "app/solomon_dialog.h"
#include "app/target_dialog.h"
#include "data/data_readers.h"
#include "data/text_input.h"
#include "matrix/matriz.h"
#include "platform/file_access.h"
#include "platform/text_files.h"

namespace {

// The last analysis' date and time are shown in a buffer of this size.
constexpr size_t kLastDateBytes = 249;

// Colours the page's colour handler returns: count boxes filled from a file get white text on
// kCountsFromFileColour, boxes filled by Recover get kRecoveredColour, the rejected control gets
// kErrorColour, and three of the group-box captions are drawn in kGroupCaptionColour.
constexpr uint32_t kBlack = RGB(0, 0, 0);
constexpr uint32_t kWhite = RGB(255, 255, 255);
constexpr uint32_t kCountsFromFileColour = RGB(0, 128, 0);
constexpr uint32_t kRecoveredColour = RGB(89, 165, 253);
constexpr uint32_t kErrorColour = RGB(255, 0, 0);
constexpr uint32_t kGroupCaptionColour = RGB(55, 69, 166);

// Tab captions, added by the frame in this order, so tab 0 is the single-group page and tab 1 the
// multi-group page, matching m_pages and Other().
const char* const kTabSingleText = "  Single group analysis  ";
const char* const kTabMultipleText = " Multiple group analysis ";

// atoi's reading of a typed number: leading blanks, a sign and the digits;
// 0 without digits; kept within int.
int TextToInt(const std::string& text)
{
    errno = 0;
    // Base 10 with no end pointer: "  -12abc" gives -12, "abc" and "" give 0, and "99999999999" is
    // clamped to INT_MAX so the cast cannot wrap.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The validation asks for a regular file that exists (platform/file_access.h):
// the message for the file `what` names, empty when it is one.
std::string FileProblem(const std::string& path, const std::string& what)
{
    struct stat st {};
    // An empty name is reported as missing without calling stat; any stat failure also gives the
    // "does not exist" message, whatever its cause.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return "The file name for the " + what + " does not exist";
    // A path that exists but is not a regular file (NotRegularFileError non-zero) gets a message
    // with the path and the platform's reason text.
    if (const int error = NotRegularFileError(st.st_mode))
        return "The file name for the " + what + " does not name a file that can be read:\n\n" + path + "\n\n" +
               FileErrorText(error);
    return {};
}

// ---- templates ----

// The two pages share one layout (dialog units).
constexpr int kPageWidth = 440;
constexpr int kPageHeight = 286;
// File rows start at y 94 and step down 18 units: row 0 at 94 and row 3 at 148, inside the File
// names group box that starts at 78 and is 90 high.
constexpr int kFileRowTop = 94;
constexpr int kFileRowStep = 18;


// An edit box that takes digits only, at most maxLength of them (0: any
// number).
ControlSpec DigitsBox(int id, int x, int y, int width, int maxLength = 0)
{
    // Every digits box is 12 units high; digitsOnly and maxLength are set on the returned copy, so
    // a caller can still change them.
    ControlSpec box{id, ControlKind::Edit, "", x, y, width, 12};
    box.digitsOnly = true;
    box.maxLength = maxLength;
    return box;
}

// The missing-value code has at most five digits.
constexpr int kMissingCodeDigits = 5;

// Adds the top group box both pages share: the first count (participants or groups), the number of
// variables, the Recover button and the static text that StartPage fills with the last analysis'
// date. With firstDigitsOnly false the groups box takes any text, which OnBnClickedOpen reads
// through TextToInt up to its first non-digit.
void AddSizes(DialogTemplate& t, const char* firstLabel, int firstId, bool firstDigitsOnly, int numVariablesId,
              int recoverId, int dateId)
{
    ControlSpec first = DigitsBox(firstId, 118, 36, 50);
    first.digitsOnly = firstDigitsOnly;  // the number of groups takes any characters
    t.controls.insert(t.controls.end(), {
        {IDC_GROUP_SIZES, ControlKind::GroupBox, "Size of data matrices", 7, 22, 426, 52},
        {kNoControlId, ControlKind::Static, firstLabel, 15, 38, 100, 10},
        first,
        {kNoControlId, ControlKind::Static, "Number of variables:", 15, 56, 100, 10},
        DigitsBox(numVariablesId, 118, 54, 50),
        {recoverId, ControlKind::Button, "Recover last data configuration", 273, 34, 150, 15},
        {dateId, ControlKind::Static, " ", 180, 56, 243, 10},
    });
}

// One row of the file-names box: its switch (radio, check box or label), the
// name box, Browse and the help button.
void AddFileRow(DialogTemplate& t, int row, ControlKind kind, int switchId, const char* text, int editId, int browseId,
                int helpId, bool groupStart = false)
{
    const int y = kFileRowTop + row * kFileRowStep;
    // SingleTemplate passes groupStart only for row 0's radio button, the first of the
    // scores/covariance pair.
    t.controls.push_back({switchId, kind, text, 15, y, 110, 12, true, groupStart});
    t.controls.push_back({editId, ControlKind::Edit, "", 128, y - 1, 232, 12});
    t.controls.push_back({browseId, ControlKind::Button, "Browse", 364, y - 2, 40, 14, true, false, 224});
    t.controls.push_back({helpId, ControlKind::Button, "?", 408, y - 2, 18, 14, true, false, 174});
}

// Adds the bottom of both pages: the bootstrap and missing-value group boxes, each with a check
// box, a digits box and a help button, then the encoding combo, Cancel and the accept button
// captioned acceptText. The missing code box takes at most kMissingCodeDigits digits.
void AddSettings(DialogTemplate& t, int bootstrapId, int samplesId, int bootstrapHelp, int missingId, int codeId,
                 int missingHelp, int encodingId, const char* acceptText)
{
    t.controls.insert(t.controls.end(), {
        {IDC_GROUP_ROBUST, ControlKind::GroupBox, "Settings for robust analyses", 7, 172, 426, 30},
        {bootstrapId, ControlKind::CheckBox,
         "Compute bootstrap samples to be used in robust analyses. Number of bootstrap samples:", 15, 185, 335, 12},
        DigitsBox(samplesId, 364, 184, 40),
        {bootstrapHelp, ControlKind::Button, "?", 408, 183, 18, 14, true, false, 174},
        {IDC_GROUP_MISSING, ControlKind::GroupBox, "Missing values", 7, 206, 426, 30},
        {missingId, ControlKind::CheckBox,
         "Compute Multiple Impution method to manage missing values. Missing value code:", 15, 219, 335, 12},
        DigitsBox(codeId, 364, 218, 40, kMissingCodeDigits),
        {missingHelp, ControlKind::Button, "?", 408, 217, 18, 14, true, false, 174},
        {kNoControlId, ControlKind::Static, "Encoding:", 15, 246, 40, 10},
        {encodingId, ControlKind::ComboBox, "", 58, 244, 70, 14},
        {IDCANCEL, ControlKind::Button, "Cancel", 246, 264, 70, 16, true, false, 222},
        {IDOK, ControlKind::DefaultButton, acceptText, 321, 264, 112, 16},
    });
}

// Single-group page: counts of participants and variables, then four file rows (scores and
// covariance radios choosing the data kind, labels and target check boxes) and the shared
// settings. The number passed after each Browse id is the id of that row's help button, which the
// page's constructor maps to a help topic.
DialogTemplate SingleTemplate()
{
    DialogTemplate t;
    t.id = IDD_SAMPLE_SIZE_SINGLE;
    t.caption = "Sample";
    t.width = kPageWidth;
    t.height = kPageHeight;
    AddSizes(t, "Number of participants:", IDC_S_SAMPLE_SIZE, true, IDC_S_NUM_VARIABLES, IDC_S_RECOVER,
             IDC_S_LAST_DATE);
    t.controls.push_back({IDC_GROUP_FILES, ControlKind::GroupBox, "File names", 7, 78, 426, 90});
    AddFileRow(t, 0, ControlKind::RadioButton, IDC_S_RAW_DATA, "Participants' scores:", IDC_S_DATA_FILE,
               IDC_S_BROWSE_DATA, 1252, true);
    AddFileRow(t, 1, ControlKind::RadioButton, IDC_S_COVARIANCE, "Variance/covariance matrix:", IDC_S_COVARIANCE_FILE,
               IDC_S_BROWSE_COVARIANCE, 1254);
    AddFileRow(t, 2, ControlKind::CheckBox, IDC_S_LABELS, "Variable labels:", IDC_S_LABELS_FILE, IDC_S_BROWSE_LABELS,
               1256);
    AddFileRow(t, 3, ControlKind::CheckBox, IDC_S_TARGET, "Rotation target matrix:", IDC_S_TARGET_FILE,
               IDC_S_BROWSE_TARGET, 1258);
    AddSettings(t, IDC_S_BOOTSTRAP, IDC_S_BOOTSTRAP_SAMPLES, 1260, IDC_S_MISSING, IDC_S_MISSING_CODE, 1262,
                IDC_S_ENCODING, "Open single group dataset");
    return t;
}

// Multi-group page: the same layout with the number of groups in the first count box, a plain
// label with kNoControlId in place of the scores radio (so it takes no command and PaintControls
// skips it), and a group-labels check box in row 1.
DialogTemplate MultipleTemplate()
{
    DialogTemplate t;
    t.id = IDD_SAMPLE_SIZE_MULTIPLE;
    t.caption = "Sample";
    t.width = kPageWidth;
    t.height = kPageHeight;
    AddSizes(t, "Number of groups:", IDC_M_NUM_GROUPS, false, IDC_M_NUM_VARIABLES, IDC_M_RECOVER, IDC_M_LAST_DATE);
    t.controls.push_back({IDC_GROUP_FILES, ControlKind::GroupBox, "File names", 7, 78, 426, 90});
    AddFileRow(t, 0, ControlKind::Static, kNoControlId, "Participants' scores:", IDC_M_DATA_FILE, IDC_M_BROWSE_DATA,
               1282);
    AddFileRow(t, 1, ControlKind::CheckBox, IDC_M_GROUP_LABELS, "Groups labels:", IDC_M_GROUP_LABELS_FILE,
               IDC_M_BROWSE_GROUP_LABELS, 1236);
    AddFileRow(t, 2, ControlKind::CheckBox, IDC_M_LABELS, "Variable labels:", IDC_M_LABELS_FILE, IDC_M_BROWSE_LABELS,
               1280);
    AddFileRow(t, 3, ControlKind::CheckBox, IDC_M_TARGET, "Rotation target matrix:", IDC_M_TARGET_FILE,
               IDC_M_BROWSE_TARGET, 1278);
    AddSettings(t, IDC_M_BOOTSTRAP, IDC_M_BOOTSTRAP_SAMPLES, 1276, IDC_M_MISSING, IDC_M_MISSING_CODE, 1274,
                IDC_M_ENCODING, "Open multi-group dataset");
    return t;
}

// The frame ends up 14 units wider and 30 taller than a page, so the tab control, placed at 7,7
// and 16 units taller than a page, holds either page.
DialogTemplate FrameTemplate()
{
    DialogTemplate t;
    t.id = IDD_SAMPLE_SIZE_FRAME;
    t.caption = "Sample";
    t.width = kPageWidth;
    t.height = kPageHeight;
    t.width = kPageWidth + 14;
    t.height = kPageHeight + 30;
    // The two pages are tabs; a tab's caption is in the program's title font.
    ControlSpec tabs{IDC_SAMPLE_TABS, ControlKind::TabControl, "", 7, 7, kPageWidth, kPageHeight + 16};
    tabs.font = "Times New Roman";
    tabs.fontHeight = 20;
    t.controls = {tabs};
    return t;
}

// Control ids of the single page; 0 stands for the number-of-groups box it lacks, and the tab id
// lets Other() tell which page this is.
const CDialegSampleSizePage::Ids kSingleIds{
    IDC_S_SAMPLE_SIZE, IDC_S_NUM_VARIABLES, 0, IDC_S_RECOVER, IDC_S_LAST_DATE,
    IDC_S_DATA_FILE, IDC_S_BROWSE_DATA,
    IDC_S_LABELS, IDC_S_LABELS_FILE, IDC_S_BROWSE_LABELS,
    IDC_S_TARGET, IDC_S_TARGET_FILE, IDC_S_BROWSE_TARGET,
    IDC_S_BOOTSTRAP, IDC_S_BOOTSTRAP_SAMPLES, IDC_S_MISSING, IDC_S_MISSING_CODE, IDC_S_ENCODING,
    IDC_TAB_SINGLE};

// Ids of the multi page; the 0 for its missing sample-size box is what keeps
// CopySharedTextsToOther from copying a sample size from this page to the single one.
const CDialegSampleSizePage::Ids kMultipleIds{
    0, IDC_M_NUM_VARIABLES, IDC_M_NUM_GROUPS, IDC_M_RECOVER, IDC_M_LAST_DATE,
    IDC_M_DATA_FILE, IDC_M_BROWSE_DATA,
    IDC_M_LABELS, IDC_M_LABELS_FILE, IDC_M_BROWSE_LABELS,
    IDC_M_TARGET, IDC_M_TARGET_FILE, IDC_M_BROWSE_TARGET,
    IDC_M_BOOTSTRAP, IDC_M_BOOTSTRAP_SAMPLES, IDC_M_MISSING, IDC_M_MISSING_CODE, IDC_M_ENCODING,
    IDC_TAB_MULTIPLE};

// ---- the scan ----

bool IsScanSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == ':' || c == '/'; }

// The fields of one line, counted as a reading with " %lf" does: fields run
// between separators; a field that does not start with a number is counted
// and ends the line. The first field's number is the line's group code.
int CountLineFields(std::string_view line, double* firstValue)
{
    // Examples: "12 3.5,4\r" gives fields 12, 3.5 and 4, so count 3 and first value 12; "1 2 x 5"
    // gives 1, 2 and x, count 3, since x is counted and the rest is dropped. An empty or
    // separator-only line counts 0 with first value 0.
    int count = 0;
    size_t k = 0;
    *firstValue = 0;
    while (true) {
        while (k < line.size() && (IsScanSeparator(line[k]) || line[k] == '\r' || line[k] == '\n')) ++k;
        if (k >= line.size()) return count;
        size_t end = k;
        while (end < line.size() && !IsScanSeparator(line[end])) ++end;
        const std::string field(line.substr(k, end - k));
        char* stop = nullptr;
        const double value = std::strtod(field.c_str(), &stop);
        ++count;
        // strtod consumed nothing, so the field is not a number: it is counted and the line ends.
        // A field such as "3abc" still counts as the number 3.
        if (stop == field.c_str()) return count;
        // Only the first field's value is kept; in a multi-group file it is the row's group code.
        if (count == 1) *firstValue = value;
        k = end;
    }
}

}  // namespace

std::string ScanErrorText(const DataFileScan& scan, const std::string& path)
{
    // A file that opened but gave no usable counts gets only the shared message; one that failed
    // to open also gets its path and the text of the open error.
    if (scan.opened) return kScanErrorMessage;
    return kScanErrorMessage + ("\n\n" + path + "\n\n" + FileErrorText(scan.openError));
}

// Reads the file line by line, keeping the first decimal comma found and, for each line, its field
// count and first value. The number of variables is what ColumnModes gives for the counts (less 1
// for a multi-group file, whose first field is the group code), and the number of groups is the
// code SortColumns leaves in the last row.
DataFileScan ScanParticipantsFile(const std::string& path, bool multiGroup)
{
    DataFileScan scan;
    InputFile file;
    // A file that cannot be opened leaves opened false and records the error for ScanErrorText;
    // numRows stays 0.
    if (!file.Open(path)) {
        scan.openError = file.Error();
        return scan;
    }
    std::istream& in = file.Stream();
    scan.opened = true;
    MatrixScope scope;
    std::vector<double> fieldCounts, groupCodes;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first line with a decimal comma is recorded; its row is 1-based, the number of
        // lines read before it plus one.
        if (scan.decimalCommaRow == 0)
            if (const int column = FindDecimalComma(line, &scan.decimalCommaCell)) {
                scan.decimalCommaRow = static_cast<int>(fieldCounts.size()) + 1;
                scan.decimalCommaColumn = column;
            }
        double first = 0;
        fieldCounts.push_back(CountLineFields(line, &first));
        groupCodes.push_back(first);
    }
    scan.numRows = static_cast<int>(fieldCounts.size());
    // An empty file returns with numVariables and numGroups as DataFileScan leaves them; callers
    // treat numRows 0 as no counts.
    if (scan.numRows == 0) return scan;
    // The per-line counts and codes go into one-column matrices so the matrix library's
    // ColumnModes and SortColumns can be used on them.
    Matriz* counts = Matriz::Zeros(scan.numRows, 1);
    Matriz* codes = Matriz::Zeros(scan.numRows, 1);
    for (int i = 0; i < scan.numRows; ++i) {
        counts->m_elements[i][0] = fieldCounts[i];
        codes->m_elements[i][0] = groupCodes[i];
    }
    // The counts' mode, truncated to int, is taken as the number of fields per row, so a few lines
    // of another length, such as a blank line counting 0, do not change it.
    const int mode = static_cast<int>(counts->ColumnModes()->m_elements[0][0]);
    if (!multiGroup) {
        scan.numVariables = mode;
    } else {
        // The first field is the group code, not a variable: lines of 7 fields give 6 variables.
        scan.numVariables = mode - 1;
        // The code in the sorted column's last row is read as the largest group code and used as
        // the number of groups, so codes 1, 2 and 3 give 3 groups.
        const double largest = codes->SortColumns()->m_elements[scan.numRows - 1][0];
        // A NaN or infinite code gives 0 groups; other codes are clamped to plus or minus 1e9 so
        // the cast to int cannot overflow.
        scan.numGroups = std::isfinite(largest) ? static_cast<int>(std::clamp(largest, -1e9, 1e9)) : 0;
    }
    return scan;
}

// ===================== the shared page =====================

CDialegSampleSizePage::CDialegSampleSizePage(DialogTemplate dialogTemplate, const Ids& ids)
    : CDialogEx(std::move(dialogTemplate)), m_ids(ids)
{
    // Commands for the controls both pages have, found through m_ids; each derived page's
    // constructor adds its own commands and help buttons.
    OnCommand(ids.labels, [this] { OnBnClickedLabels(); });
    OnCommand(ids.target, [this] { OnBnClickedTarget(); });
    OnCommand(ids.bootstrap, [this] { OnBnClickedBootstrap(); });
    OnCommand(ids.missing, [this] { OnBnClickedMissingValues(); });
    OnCommand(ids.browseLabels, [this] { OnBnClickedBrowseLabels(); });
    OnCommand(ids.browseTarget, [this] { OnBnClickedBrowseTarget(); });
    OnCommand(ids.browseData, [this] { OnBnClickedBrowseData(); });
    OnCommand(ids.recover, [this] { OnBnClickedRecover(); });
    OnCommand(IDOK, [this] { OnBnClickedOpen(); });
    OnCommand(IDCANCEL, [this] { OnBnClickedCancel(); });
}

CDialegSampleSizePage& CDialegSampleSizePage::Other() const
{
    // Index 1 (the multi page) from the single page, 0 from the multi page; m_frame must already
    // be set, which the frame's constructor does.
    return m_frame->Page(m_ids.tab == IDC_TAB_SINGLE ? 1 : 0);
}

void CDialegSampleSizePage::DoDataExchange(CDataExchange* dx)
{
    // Fields both pages have; the labels and target flags are not exchanged here, since their
    // click handlers read the check boxes, and each derived page exchanges its own boxes after
    // this.
    DDX_Check(dx, m_ids.bootstrap, m_bootstrap);
    DDX_Check(dx, m_ids.missing, m_handleMissingValues);
    DDX_Text(dx, m_ids.numVariables, m_numVariablesText);
    DDX_Text(dx, m_ids.dataFile, m_dataFile);
    DDX_Text(dx, m_ids.labelsFile, m_variableLabelsFile);
    DDX_Text(dx, m_ids.targetFile, m_targetFile);
    DDX_Text(dx, m_ids.bootstrapSamples, m_bootstrapSamplesText);
    DDX_Text(dx, m_ids.missingCode, m_missingCodeText);
    // The host reports no change of the combo's selection: the page reads it
    // with the other fields.
    DDX_ListIndex(dx, m_ids.encoding, m_textEncoding);
    // A negative list index (no selection) becomes 0, the first encoding.
    if (m_textEncoding < 0) m_textEncoding = 0;
}

BOOL CDialegSampleSizePage::OnInitDialog()
{
    // The page comes to the front (again): it shows its fields.
    UpdateData(FALSE);
    return TRUE;
}

void CDialegSampleSizePage::StartPage()
{
    // Run once per dialog from the frame's OnInitDialog, before the page is shown. With a last
    // analysis the text "date(time)" is cut to kLastDateBytes as UTF-8; without one, Recover and
    // the date text are disabled, as there is no configuration to recover.
    const CxKalderApp* app = AfxGetApp();
    if (!app->m_lastAnalysisDate.empty()) {
        const std::string text = app->m_lastAnalysisDate + "(" + app->m_lastAnalysisTime + ")";
        Control(m_ids.lastDate).text = TruncateUtf8(text, kLastDateBytes);
    } else {
        Control(m_ids.recover).enabled = false;
        Control(m_ids.lastDate).enabled = false;
    }
    m_countsFromFile = false;
}

void CDialegSampleSizePage::EnableDependentBoxes()
{
    // Makes the check boxes show the flags and enables each name box and Browse, or each count
    // box, only while its flag is set; it reads the flags alone, so callers set them first.
    Control(m_ids.labels).checked = m_hasVariableLabels != 0;
    Control(m_ids.labelsFile).enabled = Control(m_ids.browseLabels).enabled = m_hasVariableLabels != 0;
    Control(m_ids.target).checked = m_hasTarget != 0;
    Control(m_ids.targetFile).enabled = Control(m_ids.browseTarget).enabled = m_hasTarget != 0;
    Control(m_ids.missing).checked = m_handleMissingValues != 0;
    Control(m_ids.missingCode).enabled = m_handleMissingValues != 0;
    Control(m_ids.bootstrap).checked = m_bootstrap != 0;
    Control(m_ids.bootstrapSamples).enabled = m_bootstrap != 0;
}

void CDialegSampleSizePage::CopySharedTextsToOther()
{
    // Mirrors the shared texts and the encoding to the other page and shows them there; the sample
    // size goes only from a page that has a sample-size box, and the check flags are not copied
    // here.
    CDialegSampleSizePage& other = Other();
    if (m_ids.sampleSize) other.m_sampleSizeText = m_sampleSizeText;
    other.m_numVariablesText = m_numVariablesText;
    other.m_bootstrapSamplesText = m_bootstrapSamplesText;
    other.m_missingCodeText = m_missingCodeText;
    other.m_textEncoding = m_textEncoding;
    other.UpdateData(FALSE);
}

void CDialegSampleSizePage::ReadFields()
{
    // Controls to fields, then the mirror: the mirror must follow UpdateData(TRUE) or the other
    // page would get the texts from before the typing.
    UpdateData(TRUE);
    CopySharedTextsToOther();
}

void CDialegSampleSizePage::ShowFields()
{
    // Fields to controls, then the mirror; used after a handler has changed fields in code.
    UpdateData(FALSE);
    CopySharedTextsToOther();
}

// Each change in a shared box is read at once, so the other page always holds the same text.
void CDialegSampleSizePage::OnEnChangeNumVariables() { ReadFields(); }
void CDialegSampleSizePage::OnEnChangeBootstrapSamples() { ReadFields(); }
void CDialegSampleSizePage::OnEnChangeMissingCode() { ReadFields(); }

// The check boxes: the flag follows the box as the user left it (a toggle of
// the flag whenever the two agreed), and the other page takes the same.
void CDialegSampleSizePage::OnBnClickedLabels()
{
    m_countsFromFile = false;
    // Reading first keeps what was typed: the UpdateData(FALSE) calls at the end write the fields
    // back to the controls.
    ReadFields();
    CDialegSampleSizePage& other = Other();
    // The labels flag is not a DDX field, so it is taken from the check box's state and set on
    // both pages at once.
    m_hasVariableLabels = other.m_hasVariableLabels = Control(m_ids.labels).checked ? 1 : 0;
    EnableDependentBoxes();
    other.EnableDependentBoxes();
    other.UpdateData(FALSE);
    UpdateData(FALSE);
}

void CDialegSampleSizePage::OnBnClickedTarget()
{
    m_countsFromFile = false;
    ReadFields();
    CDialegSampleSizePage& other = Other();
    m_hasTarget = other.m_hasTarget = Control(m_ids.target).checked ? 1 : 0;
    EnableDependentBoxes();
    other.EnableDependentBoxes();
    other.UpdateData(FALSE);
    UpdateData(FALSE);
}

void CDialegSampleSizePage::OnBnClickedBootstrap()
{
    m_countsFromFile = false;
    ReadFields();
    CDialegSampleSizePage& other = Other();
    // m_bootstrap is a DDX check field, so ReadFields has already taken it from the box; only the
    // other page still needs it.
    other.m_bootstrap = m_bootstrap;
    EnableDependentBoxes();
    other.EnableDependentBoxes();
    other.UpdateData(FALSE);
    UpdateData(FALSE);
}

void CDialegSampleSizePage::OnBnClickedMissingValues()
{
    m_countsFromFile = false;
    ReadFields();
    CDialegSampleSizePage& other = Other();
    other.m_handleMissingValues = m_handleMissingValues;
    EnableDependentBoxes();
    other.EnableDependentBoxes();
    other.UpdateData(FALSE);
    UpdateData(FALSE);
}

void CDialegSampleSizePage::OnCbnSelchangeEncoding()
{
    // A negative selection (none) is stored as 0; the other page's field and combo are set
    // directly, without UpdateData, so its other controls keep what they show.
    m_textEncoding = std::max(0, Control(m_ids.encoding).selection);
    Other().m_textEncoding = m_textEncoding;
    Other().Control(Other().m_ids.encoding).selection = m_textEncoding;
}

void CDialegSampleSizePage::OnBnClickedCancel() { m_frame->OnCancel(); }

bool CDialegSampleSizePage::ChooseFile(const char* title, const char* types, const char* initialName,
                                       std::string* path)
{
    FileChoice choice;
    choice.title = title;
    choice.filter = types;
    choice.defaultName = initialName;
    // Returns what the file chooser service returns and fills *path; the handlers treat false as
    // Cancel and change nothing.
    return Service<FileChooserService>().Choose(choice, path);
}

void CDialegSampleSizePage::TakeVariableCountFile(std::string CDialegSampleSizePage::* field, const std::string& path)
{
    ReadFields();
    CDialegSampleSizePage& other = Other();
    this->*field = other.*field = path;
    ShowFields();
    other.UpdateData(FALSE);
    // A typed number of at least 1 wins over the file's line count; a count of 0 below leaves the
    // box as it is.
    if (TextToInt(m_numVariablesText) >= 1) return;
    BusyCursor busy;
    unsigned count = 0;
    CountFileLines(this, path, &count);
    if (count == 0) return;
    m_numVariablesText = other.m_numVariablesText = std::to_string(static_cast<int>(count));
    m_countsFromFile = other.m_countsFromFile = true;
    ShowFields();
}

void CDialegSampleSizePage::OnBnClickedBrowseLabels()
{
    m_countsFromFile = false;
    std::string path;
    if (!ChooseFile("VARIABLE LABELS: Choose your input file", kTextFileTypes, "*.txt", &path)) return;
    TakeVariableCountFile(&CDialegSampleSizePage::m_variableLabelsFile, path);
}

void CDialegSampleSizePage::OnBnClickedBrowseTarget()
{
    m_countsFromFile = false;
    std::string path;
    if (!ChooseFile("ROTATION TARGET MATRIX: Choose your input file", kDataFileTypes, "*.dat", &path)) return;
    TakeVariableCountFile(&CDialegSampleSizePage::m_targetFile, path);
}

void CDialegSampleSizePage::RejectKeepingFocus(int id, const std::string& message)
{
    // The control that had the focus before RejectControl gets it back afterwards.
    const int focus = m_focusControl;
    RejectControl(id, message);
    GotoDlgCtrl(focus);
}

bool CDialegSampleSizePage::Rejected(int id, const std::string& message)
{
    // Lets the bool validators reject a box and return false in one statement.
    RejectControl(id, message);
    return false;
}

bool CDialegSampleSizePage::ValidateOptionalSettings()
{
    // Checks the labels file, the target file, the bootstrap count and the missing code in this
    // order, each only while its option is on, and stops at the first problem, rejecting the box
    // it concerns.
    if (const std::string problem = m_hasVariableLabels ? FileProblem(m_variableLabelsFile, "Variable Labels") : "";
        !problem.empty())
        return Rejected(m_ids.labelsFile, problem);
    if (const std::string problem = m_hasTarget ? FileProblem(m_targetFile, "Rotation Target Matrix") : "";
        !problem.empty())
        return Rejected(m_ids.targetFile, problem);
    if (m_bootstrap) {
        const int samples = TextToInt(m_bootstrapSamplesText);
        // The empty test must come first: TextToInt("") is 0, which would otherwise bring the
        // minimum message instead.
        if (m_bootstrapSamplesText.empty())
            return Rejected(m_ids.bootstrapSamples, "Enter a number of bootstrap samples");
        if (samples < kMinBootstrapSamples)
            return Rejected(m_ids.bootstrapSamples, "The minimum number of bootstrap samples is 500");
        if (samples > kMaxBootstrapSamples)
            return Rejected(m_ids.bootstrapSamples, "The maximum number of bootstrap samples is 5000");
    }
    // Only emptiness is tested here; the box itself takes at most kMissingCodeDigits digits.
    if (m_handleMissingValues && m_missingCodeText.empty())
        return Rejected(m_ids.missingCode, "Select a missing value code");
    return true;
}

int CDialegSampleSizePage::BrowseAndScanDataFile(bool multiGroup, DataFileScan* scan)
{
    m_countsFromFile = false;
    std::string path;
    if (!ChooseFile("PARTICIPANTS' SCORES: Choose your input file", kDataFileTypes, "*.dat", &path)) return -1;
    // ReadFields before setting m_dataFile keeps typed values that ShowFields would otherwise
    // overwrite with older fields.
    ReadFields();
    m_dataFile = path;
    ShowFields();
    BusyCursor busy;
    *scan = ScanParticipantsFile(path, multiGroup);
    if (!scan->opened) {
        ShowMessageBox(ScanErrorText(*scan, path));
        return 0;
    }
    if (scan->numRows <= 0) return 0;
    if (scan->decimalCommaRow > 0) {
        // Counting "2,5" as two values would double p and split every number.
        ShowMessageBox(DataFileDecimalCommaText(scan->decimalCommaRow, scan->decimalCommaColumn,
                                                scan->decimalCommaCell),
                       MessageIcon::Hand);
        return 0;
    }
    // The counts go into the fields only; the caller shows them.
    m_sampleSizeText = std::to_string(scan->numRows);
    m_numVariablesText = std::to_string(scan->numVariables);
    m_countsFromFile = true;
    return 1;
}

bool CDialegSampleSizePage::ValidateSharedSettings()
{
    // The number of variables must lie in 1 to kMaxDataVariables; text such as "abc" reads as 0
    // and is asked for again.
    if (TextToInt(m_numVariablesText) <= 0) {
        RejectControl(m_ids.numVariables, "Please, enter the number of variables");
        return false;
    }
    if (TextToInt(m_numVariablesText) > kMaxDataVariables) {
        RejectControl(m_ids.numVariables, StringPrintf("Please, check the number of variables.\n\nIt cannot be "
                                                       "larger than %i",
                                                       kMaxDataVariables));
        return false;
    }
    return true;
}

void CDialegSampleSizePage::RecoverSharedValues()
{
    // Fills both pages from the application's last configuration: flags, files, encoding (field
    // and combo) and the numbers as decimal text, then makes each page's boxes follow the flags.
    // Page-only fields are left to the Recover handlers.
    const CxKalderApp* app = AfxGetApp();
    for (CDialegSampleSizePage* page : {this, &Other()}) {
        page->m_hasVariableLabels = app->m_lastVariableLabels;
        page->m_hasTarget = app->m_lastTarget;
        page->m_handleMissingValues = app->m_lastMissingValues;
        page->m_bootstrap = app->m_lastBootstrap;
        page->m_textEncoding = app->m_lastTextEncoding;
        page->Control(page->m_ids.encoding).selection = app->m_lastTextEncoding;
        page->m_variableLabelsFile = app->m_lastVariableLabelsFile;
        page->m_targetFile = app->m_lastTargetFile;
        page->m_sampleSizeText = std::to_string(app->m_lastSampleSize);
        page->m_numVariablesText = std::to_string(app->m_lastNumVariables);
        page->m_missingCodeText = std::to_string(app->m_lastMissingCode);
        page->m_bootstrapSamplesText = std::to_string(app->m_lastBootstrapSamples);
        page->EnableDependentBoxes();
    }
}

ControlColours CDialegSampleSizePage::OnCtlColor(int id) const
{
    // While Recover shows its values only the recovered boxes are coloured. Otherwise count boxes
    // follow m_countsFromFile, the group captions are recoloured, and the rejected control comes
    // last so its colours win over both.
    if (m_highlightLastConfig) {
        if (FilledByRecover(id)) return {kWhite, kRecoveredColour};
        return {kBlack, std::nullopt};
    }
    ControlColours colours{kBlack, std::nullopt};
    if (IsCountBox(id)) colours = m_countsFromFile ? ControlColours{kWhite, kCountsFromFileColour}
                                                   : ControlColours{kBlack, kWhite};
    if (id == IDC_GROUP_SIZES || id == IDC_GROUP_FILES || id == IDC_GROUP_ROBUST) colours.text = kGroupCaptionColour;
    // m_errorControl 0 means no control is rejected.
    if (m_errorControl != 0 && id == m_errorControl) colours = {kWhite, kErrorColour};
    return colours;
}

void CDialegSampleSizePage::PaintControls()
{
    // The colour handler's answer for every control goes into the table the
    // window paints from; black on the desktop's background is left to the
    // desktop.
    for (const ControlSpec& c : Template().controls) {
        if (c.id == kNoControlId) continue;
        const ControlColours colours = OnCtlColor(c.id);
        // A control answered with black text and no background gets no colours stored at all.
        const bool plain = colours.text == kBlack && !colours.background;
        ControlState& state = Control(c.id);
        state.textColour = plain ? std::nullopt : std::optional<uint32_t>(colours.text);
        state.backgroundColour = plain ? std::nullopt : colours.background;
    }
}

// ===================== one group =====================

CDialegSampleSizeSingle::CDialegSampleSizeSingle() : CDialegSampleSizePage(SingleTemplate(), kSingleIds)
{
    // Commands only this page has: the data-kind radios, the covariance Browse and the encoding
    // combo.
    OnCommand(IDC_S_RAW_DATA, [this] { OnBnClickedRawData(); });
    OnCommand(IDC_S_COVARIANCE, [this] { OnBnClickedCovarianceMatrix(); });
    OnCommand(IDC_S_BROWSE_COVARIANCE, [this] { OnBnClickedBrowseCovariance(); });
    OnCommand(IDC_S_ENCODING, [this] { OnCbnSelchangeEncoding(); });
    // Each help button id from SingleTemplate is paired with a help topic; the topic is captured
    // by value, so each button keeps its own.
    const std::pair<int, int> help[] = {{1252, 7}, {1254, 8}, {1256, 9}, {1258, 10}, {1260, 11}, {1262, 12}};
    for (const auto& [id, topic] : help) OnCommand(id, [topic] { OpenHelpTopic(topic); });
}

void CDialegSampleSizeSingle::DoDataExchange(CDataExchange* dx)
{
    CDialegSampleSizePage::DoDataExchange(dx);
    // After the shared fields come the sample size and the covariance file, which only this page
    // has.
    DDX_Text(dx, IDC_S_SAMPLE_SIZE, m_sampleSizeText);
    DDX_Text(dx, IDC_S_COVARIANCE_FILE, m_covarianceFile);
}

void CDialegSampleSizeSingle::StartPage()
{
    CDialegSampleSizePage::StartPage();
    // The data-kind handler picked by m_dataKind (4 a covariance matrix, any other value scores)
    // sets the radios and enabled boxes, and the scores handler also sets the missing-values flag
    // to 1; EnableDependentBoxes then makes the check boxes show the flags.
    if (m_dataKind == 4)
        OnBnClickedCovarianceMatrix();
    else
        OnBnClickedRawData();
    EnableDependentBoxes();
    Control(IDC_S_ENCODING).items = {"ANSI", "UTF-8"};
    Control(IDC_S_ENCODING).selection = m_textEncoding;
    UpdateData(FALSE);
}

void CDialegSampleSizeSingle::OnBnClickedRawData()
{
    m_countsFromFile = false;
    Control(IDC_S_RAW_DATA).checked = true;
    Control(IDC_S_COVARIANCE).checked = false;
    Control(IDC_S_DATA_FILE).enabled = Control(IDC_S_BROWSE_DATA).enabled = true;
    GotoDlgCtrl(IDC_S_DATA_FILE);
    Control(IDC_S_COVARIANCE_FILE).enabled = Control(IDC_S_BROWSE_COVARIANCE).enabled = false;
    m_handleMissingValues = 1;
    Control(IDC_S_MISSING).enabled = Control(IDC_S_MISSING).checked = true;
    Control(IDC_S_MISSING_CODE).enabled = true;
    Control(IDC_S_BOOTSTRAP).enabled = Control(IDC_S_BOOTSTRAP).checked = true;
    Control(IDC_S_BOOTSTRAP_SAMPLES).enabled = true;
    m_dataKind = 0;
}

void CDialegSampleSizeSingle::OnBnClickedCovarianceMatrix()
{
    m_countsFromFile = false;
    Control(IDC_S_COVARIANCE).checked = true;
    Control(IDC_S_RAW_DATA).checked = false;
    Control(IDC_S_COVARIANCE_FILE).enabled = Control(IDC_S_BROWSE_COVARIANCE).enabled = true;
    GotoDlgCtrl(IDC_S_COVARIANCE_FILE);
    Control(IDC_S_DATA_FILE).enabled = Control(IDC_S_BROWSE_DATA).enabled = false;
    m_handleMissingValues = 0;
    Control(IDC_S_MISSING).enabled = Control(IDC_S_MISSING).checked = false;
    Control(IDC_S_MISSING_CODE).enabled = false;
    Control(IDC_S_BOOTSTRAP).enabled = Control(IDC_S_BOOTSTRAP).checked = false;
    Control(IDC_S_BOOTSTRAP_SAMPLES).enabled = false;
    m_dataKind = 4;
}

// The sample size is read at once so the multi page mirrors it.
void CDialegSampleSizeSingle::OnEnChangeSampleSize() { ReadFields(); }

void CDialegSampleSizeSingle::OnBnClickedBrowseData()
{
    DataFileScan scan;
    // Only a successful scan shows the counts; BrowseAndScanDataFile has already shown the path.
    if (BrowseAndScanDataFile(false, &scan) == 1) ShowFields();
}

void CDialegSampleSizeSingle::OnBnClickedBrowseCovariance()
{
    m_countsFromFile = false;
    std::string path;
    if (!ChooseFile("VARIANCE/COVARIANCE MATRIX: Choose your input file", kDataFileTypes, "*.dat", &path)) return;
    ReadFields();
    m_covarianceFile = path;
    ShowFields();
    BusyCursor busy;
    unsigned count = 0;
    CountFileLines(this, path, &count);
    if (count == 0) return;
    m_numVariablesText = std::to_string(static_cast<int>(count));
    m_countsFromFile = true;
    ShowFields();
}

void CDialegSampleSizeSingle::OnBnClickedOpen()
{
    m_countsFromFile = false;
    ReadFields();
    const int n = TextToInt(m_sampleSizeText);
    const bool scores = m_dataKind != 4;
    // Only this rejection puts the focus back where it was.
    if (n < 0)
        return RejectKeepingFocus(IDC_S_SAMPLE_SIZE,
                                  "Please, check the number of participants in the sample.\n\n"
                                  "It cannot be a negative number");
    if (n == 0 && scores)
        return RejectControl(IDC_S_SAMPLE_SIZE, "Please, enter the number of participants in the sample");
    if (n > kMaxDataRows)
        return RejectControl(IDC_S_SAMPLE_SIZE,
                             StringPrintf("Please, check the number of participants in the sample.\n\nIt cannot be "
                                          "larger than %i",
                                          kMaxDataRows));
    if (!ValidateSharedSettings()) return;
    if (scores && m_dataFile.empty())
        return RejectControl(IDC_S_DATA_FILE, "Please, select a file name for the Participants' Scores");
    if (const std::string problem = scores ? FileProblem(m_dataFile, "Participants' Scores") : ""; !problem.empty())
        return RejectControl(IDC_S_DATA_FILE, problem);
    if (!scores && m_covarianceFile.empty())
        return RejectControl(IDC_S_COVARIANCE_FILE, "Please, select a file name for the Variance/Covariance matrix");
    if (const std::string problem = scores ? "" : FileProblem(m_covarianceFile, "Variance/Covariance matrix");
        !problem.empty())
        return RejectControl(IDC_S_COVARIANCE_FILE, problem);
    if (!ValidateOptionalSettings()) return;
    m_frame->m_multiGroup = 0;
    m_frame->OnBnClickedOk();
}

void CDialegSampleSizeSingle::OnBnClickedRecover()
{
    // m_highlightLastConfig is true only while the fields are shown and redrawn, so OnCtlColor
    // colours the recovered boxes just then. The data-kind handler runs before RecoverSharedValues
    // so the recovered missing-values flag replaces the one the handler set. The multi page's data
    // and group-labels files are recovered too.
    const CxKalderApp* app = AfxGetApp();
    m_highlightLastConfig = true;
    m_countsFromFile = false;
    if (app->m_lastMatrixAnalysed == 4)
        OnBnClickedCovarianceMatrix();
    else
        OnBnClickedRawData();
    RecoverSharedValues();
    m_dataFile = app->m_lastDataFile;
    m_covarianceFile = app->m_lastCorrelationFile;
    auto& multiple = static_cast<CDialegSampleSizeMultiple&>(Other());
    multiple.m_dataFile = app->m_lastMultiGroupDataFile;
    multiple.m_groupLabelsFile = app->m_lastGroupLabelsFile;
    UpdateData(FALSE);
    multiple.UpdateData(FALSE);
    RedrawWindow();
    m_highlightLastConfig = false;
}

bool CDialegSampleSizeSingle::FilledByRecover(int id) const
{
    // Relies on the ids' numeric order: every id from IDC_S_SAMPLE_SIZE to IDC_S_TARGET_FILE
    // counts as recovered, plus the bootstrap and missing code boxes.
    return (id >= IDC_S_SAMPLE_SIZE && id <= IDC_S_TARGET_FILE) || id == IDC_S_BOOTSTRAP_SAMPLES ||
           id == IDC_S_MISSING_CODE;
}

bool CDialegSampleSizeSingle::IsCountBox(int id) const { return id == IDC_S_SAMPLE_SIZE || id == IDC_S_NUM_VARIABLES; }

// ===================== several groups =====================

CDialegSampleSizeMultiple::CDialegSampleSizeMultiple() : CDialegSampleSizePage(MultipleTemplate(), kMultipleIds)
{
    // Commands only this page has: group labels, its Browse and the encoding combo; the help
    // buttons follow, mapped to topics as on the single page.
    OnCommand(IDC_M_GROUP_LABELS, [this] { OnBnClickedGroupLabels(); });
    OnCommand(IDC_M_BROWSE_GROUP_LABELS, [this] { OnBnClickedBrowseGroupLabels(); });
    OnCommand(IDC_M_ENCODING, [this] { OnCbnSelchangeEncoding(); });
    const std::pair<int, int> help[] = {{1282, 36}, {1236, 35}, {1280, 9}, {1278, 10}, {1276, 11}, {1274, 12}};
    for (const auto& [id, topic] : help) OnCommand(id, [topic] { OpenHelpTopic(topic); });
}

void CDialegSampleSizeMultiple::DoDataExchange(CDataExchange* dx)
{
    CDialegSampleSizePage::DoDataExchange(dx);
    // After the shared fields come the number of groups and the group-labels file, which only this
    // page has.
    DDX_Text(dx, IDC_M_NUM_GROUPS, m_numGroupsText);
    DDX_Text(dx, IDC_M_GROUP_LABELS_FILE, m_groupLabelsFile);
}

void CDialegSampleSizeMultiple::ShowGroupLabelsState()
{
    // Group labels exist only on this page, so they are not mirrored.
    Control(IDC_M_GROUP_LABELS).checked = m_hasGroupLabels != 0;
    Control(IDC_M_GROUP_LABELS_FILE).enabled = Control(IDC_M_BROWSE_GROUP_LABELS).enabled = m_hasGroupLabels != 0;
}

void CDialegSampleSizeMultiple::StartPage()
{
    // Sets the check boxes from the flags, group labels included, and fills the encoding combo
    // with the transfer's selection before the fields are shown.
    CDialegSampleSizePage::StartPage();
    EnableDependentBoxes();
    ShowGroupLabelsState();
    Control(IDC_M_ENCODING).items = {"ANSI", "UTF-8"};
    Control(IDC_M_ENCODING).selection = m_textEncoding;
    UpdateData(FALSE);
}

void CDialegSampleSizeMultiple::OnBnClickedGroupLabels()
{
    m_countsFromFile = false;
    ReadFields();
    // The group-labels flag is taken from the check box; the single page has none, so nothing is
    // mirrored.
    m_hasGroupLabels = Control(IDC_M_GROUP_LABELS).checked ? 1 : 0;
    ShowGroupLabelsState();
    UpdateData(FALSE);
}

// Reads this page's fields only; the number of groups exists only here, so no mirror is needed.
void CDialegSampleSizeMultiple::OnEnChangeNumGroups() { UpdateData(TRUE); }

void CDialegSampleSizeMultiple::OnBnClickedBrowseData()
{
    DataFileScan scan;
    const int counted = BrowseAndScanDataFile(true, &scan);
    // Any chosen file, even one whose scan gave no counts, sets m_fileScanned, so Open does not
    // scan the file again; on success the number of groups joins the other counts.
    if (counted < 0) return;
    m_fileScanned = 1;
    if (counted == 0) return;
    m_numGroupsText = std::to_string(scan.numGroups);
    ShowFields();
}

// The count of groups comes from a group-labels file only while no count of
// groups has been given.
void CDialegSampleSizeMultiple::OnBnClickedBrowseGroupLabels()
{
    m_countsFromFile = false;
    std::string path;
    if (!ChooseFile("GROUP LABELS: Choose your input file", kTextFileTypes, "*.txt", &path)) return;
    ReadFields();
    m_groupLabelsFile = path;
    ShowFields();
    // Example: a 3-line group-labels file with the groups box at "0" sets "3".
    if (TextToInt(m_numGroupsText) >= 1) return;
    BusyCursor busy;
    unsigned count = 0;
    CountFileLines(this, path, &count);
    if (count == 0) return;
    m_numGroupsText = std::to_string(static_cast<int>(count));
    m_countsFromFile = true;
    ShowFields();
}

void CDialegSampleSizeMultiple::OnBnClickedOpen()
{
    m_countsFromFile = false;
    ReadFields();
    const int groups = TextToInt(m_numGroupsText);
    if (groups < 0)
        return RejectKeepingFocus(IDC_M_NUM_GROUPS,
                                  "Please, check the number of groups.\n\nIt cannot be a negative number");
    if (groups == 0) return RejectControl(IDC_M_NUM_GROUPS, "Please, enter the number of groups");
    if (groups > kMaxDataGroups)
        return RejectControl(IDC_M_NUM_GROUPS, StringPrintf("Please, check the number of groups.\n\nIt cannot be "
                                                            "larger than %i",
                                                            kMaxDataGroups));
    if (!ValidateSharedSettings()) return;
    if (m_dataFile.empty())
        return RejectControl(IDC_M_DATA_FILE, "Please, select a file name for the Participants' Scores");
    if (const std::string problem = FileProblem(m_dataFile, "Participants' Scores"); !problem.empty())
        return RejectControl(IDC_M_DATA_FILE, problem);
    if (const std::string problem = m_hasGroupLabels ? FileProblem(m_groupLabelsFile, "Group Labels") : "";
        !problem.empty())
        return RejectControl(IDC_M_GROUP_LABELS_FILE, problem);
    if (!ValidateOptionalSettings()) return;
    if (!m_fileScanned) {
        // A file that cannot be scanned here would fail the reader too: the
        // dialog stays open and the numbers typed stay as they were.
        DataFileScan scan;
        {
            BusyCursor busy;
            scan = ScanParticipantsFile(m_dataFile, true);
        }
        if (scan.opened && scan.decimalCommaRow > 0)
            return RejectControl(IDC_M_DATA_FILE, DataFileDecimalCommaText(scan.decimalCommaRow,
                                                                            scan.decimalCommaColumn,
                                                                            scan.decimalCommaCell));
        // The scan must have opened the file and found counts above 0 and within kMaxDataRows,
        // kMaxDataVariables and kMaxDataGroups; otherwise the data file box is rejected.
        if (!scan.opened || scan.numRows <= 0 || scan.numVariables <= 0 || scan.numGroups <= 0 ||
            scan.numRows > kMaxDataRows || scan.numVariables > kMaxDataVariables || scan.numGroups > kMaxDataGroups)
            return RejectControl(IDC_M_DATA_FILE, ScanErrorText(scan, m_dataFile));
        m_sampleSizeText = std::to_string(scan.numRows);
        m_numVariablesText = std::to_string(scan.numVariables);
        m_numGroupsText = std::to_string(scan.numGroups);
        m_countsFromFile = true;
        ShowFields();
    }
    m_frame->m_multiGroup = 1;
    m_frame->OnBnClickedOk();
}

void CDialegSampleSizeMultiple::OnBnClickedRecover()
{
    const CxKalderApp* app = AfxGetApp();
    m_highlightLastConfig = true;
    m_countsFromFile = false;
    auto& single = static_cast<CDialegSampleSizeSingle&>(Other());
    if (app->m_lastMatrixAnalysed == 4)
        single.OnBnClickedCovarianceMatrix();
    else
        single.OnBnClickedRawData();
    m_hasGroupLabels = app->m_lastGroupLabels;
    ShowGroupLabelsState();
    RecoverSharedValues();
    single.m_dataFile = app->m_lastDataFile;
    single.m_covarianceFile = app->m_lastCorrelationFile;
    m_dataFile = app->m_lastMultiGroupDataFile;
    m_groupLabelsFile = app->m_lastGroupLabelsFile;
    m_numGroupsText = std::to_string(app->m_lastNumGroups);
    UpdateData(FALSE);
    single.UpdateData(FALSE);
    RedrawWindow();
    m_highlightLastConfig = false;
}

bool CDialegSampleSizeMultiple::FilledByRecover(int id) const
{
    // Relies on the ids' numeric order: every id from IDC_M_NUM_VARIABLES to IDC_M_TARGET_FILE
    // counts as recovered, plus the groups, group-labels file, missing code and bootstrap boxes.
    return id == IDC_M_NUM_GROUPS || id == IDC_M_GROUP_LABELS_FILE ||
           (id >= IDC_M_NUM_VARIABLES && id <= IDC_M_TARGET_FILE) || id == IDC_M_MISSING_CODE ||
           id == IDC_M_BOOTSTRAP_SAMPLES;
}

bool CDialegSampleSizeMultiple::IsCountBox(int id) const
{
    return id == IDC_M_NUM_GROUPS || id == IDC_M_NUM_VARIABLES;
}

// ===================== the frame =====================

CDialegSampleSizeFrame::CDialegSampleSizeFrame()
    : CDialogEx(FrameTemplate()), m_pages{&m_singlePage, &m_multiplePage}
{
    // The pages' m_frame is set before the tabs are added; tab order matches m_pages {single,
    // multiple}, the indexes Other() and OnTabChange use.
    m_singlePage.m_frame = this;
    m_multiplePage.m_frame = this;
    AddTabPage(IDC_SAMPLE_TABS, kTabSingleText, &m_singlePage);
    AddTabPage(IDC_SAMPLE_TABS, kTabMultipleText, &m_multiplePage);
}

BOOL CDialegSampleSizeFrame::OnInitDialog()
{
    // Transfer fields go to both pages: the single page takes m_dataFile and the covariance file,
    // the multi page m_multiGroupDataFile as its data file plus the groups and group labels.
    CDialegSampleSizeSingle& s = m_singlePage;
    s.m_dataKind = m_dataKind;
    s.m_hasTarget = m_hasTarget;
    s.m_hasVariableLabels = m_hasVariableLabels;
    s.m_handleMissingValues = m_handleMissingValues;
    s.m_bootstrap = m_bootstrap;
    s.m_textEncoding = m_textEncoding;
    s.m_dataFile = m_dataFile;
    s.m_covarianceFile = m_covarianceFile;
    s.m_sampleSizeText = m_sampleSizeText;
    s.m_numVariablesText = m_numVariablesText;
    s.m_bootstrapSamplesText = m_bootstrapSamplesText;
    s.m_missingCodeText = m_missingCodeText;
    s.m_variableLabelsFile = m_variableLabelsFile;
    s.m_targetFile = m_targetFile;

    CDialegSampleSizeMultiple& m = m_multiplePage;
    m.m_hasTarget = m_hasTarget;
    m.m_hasVariableLabels = m_hasVariableLabels;
    m.m_hasGroupLabels = m_hasGroupLabels;
    m.m_handleMissingValues = m_handleMissingValues;
    m.m_bootstrap = m_bootstrap;
    m.m_textEncoding = m_textEncoding;
    m.m_sampleSizeText = m_sampleSizeText;
    m.m_numVariablesText = m_numVariablesText;
    m.m_numGroupsText = m_numGroupsText;
    m.m_bootstrapSamplesText = m_bootstrapSamplesText;
    m.m_missingCodeText = m_missingCodeText;
    m.m_dataFile = m_multiGroupDataFile;
    m.m_groupLabelsFile = m_groupLabelsFile;
    m.m_variableLabelsFile = m_variableLabelsFile;
    m.m_targetFile = m_targetFile;

    // StartPage comes before each page's OnInitDialog so the controls are set up before the fields
    // are shown.
    s.StartPage();
    m.StartPage();
    // The multi page is shown first only when m_multiGroup is 1; m_result stays 0 until OK or
    // Cancel.
    m_currentPage = m_multiGroup == 1 ? 1 : 0;
    m_result = 0;
    s.OnInitDialog();
    m.OnInitDialog();
    Control(IDC_SAMPLE_TABS).selection = m_currentPage;
    RedrawWindow();
    return TRUE;
}

bool CDialegSampleSizeFrame::OnTabChange(int, int from, int to)
{
    // The page left keeps what was typed (and mirrors it to the other page,
    // which then shows it).
    m_pages[from]->ReadFields();
    // The new page's OnInitDialog only shows its fields, which already hold what was mirrored;
    // returning true lets the tab change.
    m_currentPage = to;
    m_pages[to]->OnInitDialog();
    return true;
}

void CDialegSampleSizeFrame::OnTcnSelchangeTabs(int index) { SelectTab(IDC_SAMPLE_TABS, index); }

void CDialegSampleSizeFrame::OnBnClickedOk()
{
    // Copies from the page named by m_multiGroup, which that page's Open has just set. From the
    // single page, the multi page's group labels and data file are kept and the number of groups
    // becomes "1". From the multi page, the data kind becomes 0 (scores) and the single page's
    // files are kept.
    if (m_multiGroup == 0) {
        const CDialegSampleSizeSingle& s = m_singlePage;
        m_hasTarget = s.m_hasTarget;
        m_hasVariableLabels = s.m_hasVariableLabels;
        m_handleMissingValues = s.m_handleMissingValues;
        m_bootstrap = s.m_bootstrap;
        m_textEncoding = s.m_textEncoding;
        m_dataKind = s.m_dataKind;
        m_dataFile = s.m_dataFile;
        m_covarianceFile = s.m_covarianceFile;
        m_variableLabelsFile = s.m_variableLabelsFile;
        m_targetFile = s.m_targetFile;
        m_sampleSizeText = s.m_sampleSizeText;
        m_numVariablesText = s.m_numVariablesText;
        m_bootstrapSamplesText = s.m_bootstrapSamplesText;
        m_missingCodeText = s.m_missingCodeText;
        m_hasGroupLabels = m_multiplePage.m_hasGroupLabels;
        m_groupLabelsFile = m_multiplePage.m_groupLabelsFile;
        m_multiGroupDataFile = m_multiplePage.m_dataFile;
        m_numGroupsText.assign(1, '1');
    } else {
        const CDialegSampleSizeMultiple& m = m_multiplePage;
        m_hasTarget = m.m_hasTarget;
        m_hasVariableLabels = m.m_hasVariableLabels;
        m_hasGroupLabels = m.m_hasGroupLabels;
        m_handleMissingValues = m.m_handleMissingValues;
        m_bootstrap = m.m_bootstrap;
        m_textEncoding = m.m_textEncoding;
        m_sampleSizeText = m.m_sampleSizeText;
        m_numVariablesText = m.m_numVariablesText;
        m_numGroupsText = m.m_numGroupsText;
        m_bootstrapSamplesText = m.m_bootstrapSamplesText;
        m_missingCodeText = m.m_missingCodeText;
        m_multiGroupDataFile = m.m_dataFile;
        m_groupLabelsFile = m.m_groupLabelsFile;
        m_variableLabelsFile = m.m_variableLabelsFile;
        m_targetFile = m.m_targetFile;
        m_dataKind = 0;
        m_dataFile = m_singlePage.m_dataFile;
        m_covarianceFile = m_singlePage.m_covarianceFile;
    }
    m_result = IDOK;
    EndDialog(IDOK);
}

void CDialegSampleSizeFrame::OnCancel()
{
    // The frame's transfer fields are left as they were; RunReadDataDialog copies nothing back on
    // IDCANCEL.
    m_result = IDCANCEL;
    EndDialog(IDCANCEL);
}

// ===================== the command's steps =====================

int RunReadDataDialog(ReadDataTransfer& transfer)
{
    CDialegSampleSizeFrame frame;
    // The frame is a ReadDataTransfer: the caller's fields are copied into it before the modal run
    // and copied back only on IDOK, so Cancel leaves transfer as it was.
    static_cast<ReadDataTransfer&>(frame) = transfer;
    const int result = frame.DoModal();
    if (result == IDOK) transfer = frame;
    return result;
}

void InstallReadDataDialogs()
{
    // Only runDialog, showSolomon and showTarget are set; the split and resampling steps keep what
    // they hold. The lambdas capture nothing, so they convert to the steps' function pointers, and
    // each shows its dialog modally and ignores its result.
    g_readDataSteps.runDialog = RunReadDataDialog;
    g_readDataSteps.showSolomon = [](float kmoFirst, float kmoSecond, float ratio) {
        CDialogSolomon dialog;
        dialog.m_kmoFirst = kmoFirst;
        dialog.m_kmoSecond = kmoSecond;
        dialog.m_sIndex = ratio;
        dialog.DoModal();
    };
    g_readDataSteps.showTarget = [](int numColumns, int numSpecified, int numNegative, int numPositive) {
        CDialogTarget dialog;
        dialog.m_numColumns = numColumns;
        dialog.m_numSpecified = numSpecified;
        dialog.m_numNegative = numNegative;
        dialog.m_numPositive = numPositive;
        dialog.DoModal();
    };
}
