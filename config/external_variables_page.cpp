/*
 * Loads an optional file of external variables, checks it against the analysed sample, shows it in
 * a list view, and then accepts label and reliability files for those variables. Browsing the data
 * file first scans it for its row and column counts; ReadExternalData then reads the values into
 * buffers laid out kMaxExternalVariables wide per row, and FillExternalList turns them into the
 * list's header and cells. The label and reliability controls and the three check boxes are
 * enabled by EnableLoadedControls after a successful read. A label or reliability file is accepted
 * only when it has one line per external variable. Failures on the data file go through
 * OnBnClickedCleanData, which empties the buffers, the file names and the flags.
 */
#include "config/external_variables_page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "config/config_help.h"
#include "data/data_readers.h"
#include "data/text_input.h"
#include "platform/file_access.h"
#include "platform/text_files.h"

namespace {

constexpr int kLabelShownBytes = 20;  // a label is cut to this in the list's header
constexpr int kBrowseIcon = 224;
constexpr int kCleanIcon = 220;
constexpr int kHelpValues = 1315, kHelpValidity = 1317, kHelpUnival = 1316;

// Filter string in the chooser's format: description and pattern pairs separated by bars, ended by
// a double bar.
const char* const kDataFilter = "data files (*.dat)|*.dat|txt files (*.txt)|*.txt|All files (*.*)|*.*||";

// Builds the page's layout. Each entry gives the control id, its kind, its text, then x, y, width
// and height. Entries with kNoControlId are labels and group boxes that no handler addresses.
DialogTemplate Page5Template()
{
    DialogTemplate t;
    t.id = IDD_PAGE5;
    t.caption = "";
    t.hasCaption = false;
    t.width = 380;
    t.height = 240;
    t.controls = {
        {kNoControlId, ControlKind::Static, "Page 5 / 5", 320, 4, 50, 10},
        {kNoControlId, ControlKind::GroupBox, "File with external variable", 7, 14, 366, 66},
        {kNoControlId, ControlKind::Static, "Data file:", 14, 28, 60, 10},
        {IDC_EXT_DATA_FILE, ControlKind::Edit, "", 80, 26, 240, 13},
        {IDC_EXT_BROWSE_DATA, ControlKind::Button, "Browse", 326, 25, 40, 15, true, false, kBrowseIcon},
        {kNoControlId, ControlKind::Static, "Labels file:", 14, 45, 60, 10},
        {IDC_EXT_LABELS_FILE, ControlKind::Edit, "", 80, 43, 240, 13},
        {IDC_EXT_BROWSE_LABELS, ControlKind::Button, "Browse", 326, 42, 40, 15, true, false, kBrowseIcon},
        {kNoControlId, ControlKind::Static, "Reliabilities file:", 14, 62, 64, 10},
        {IDC_EXT_RELIABILITIES_FILE, ControlKind::Edit, "", 80, 60, 240, 13},
        {IDC_EXT_BROWSE_RELIABILITIES, ControlKind::Button, "Browse", 326, 59, 40, 15, true, false, kBrowseIcon},
        {IDC_EXT_LIST, ControlKind::ListView, "", 7, 86, 300, 90},
        {IDC_EXT_CLEAN, ControlKind::Button, "Clean Data", 314, 86, 58, 16, true, false, kCleanIcon},
        {IDC_EXT_LOAD, ControlKind::Button, "Load file", 314, 106, 58, 16, false},
        {kHelpValues, ControlKind::Button, "?", 314, 130, 20, 20, true, false, kHelpIcon},
        {IDC_EXT_IMPUTE, ControlKind::CheckBox, "To imputate missing values in the external variables", 14, 182, 300, 12},
        {IDC_EXT_VALIDITY, ControlKind::CheckBox, "Compute validy analyses", 14, 198, 280, 12},
        {kHelpValidity, ControlKind::Button, "?", 320, 196, 18, 14, true, false, kHelpIcon},
        {IDC_EXT_UNIVAL, ControlKind::CheckBox,
         "To assess essential unidimensionality using external validity information (UNIVAL)", 14, 214, 300, 12},
        {kHelpUnival, ControlKind::Button, "?", 320, 212, 18, 14, true, false, kHelpIcon},
    };
    return t;
}

}  // namespace

// Reliabilities start at 1.0 for every possible column, so any variable without a read reliability
// keeps 1.0.
CPage5::CPage5() : CDialogEx(Page5Template()), m_reliabilities(kMaxExternalVariables, 1.0)
{
    OnCommand(IDC_EXT_BROWSE_DATA, [this] { OnBnClickedBrowseData(); });
    OnCommand(IDC_EXT_BROWSE_LABELS, [this] { OnBnClickedBrowseLabels(); });
    OnCommand(IDC_EXT_BROWSE_RELIABILITIES, [this] { OnBnClickedBrowseReliabilities(); });
    OnCommand(IDC_EXT_CLEAN, [this] { OnBnClickedCleanData(); });
    // Load reads m_externalDataFile again, using the column count kept from the last scan. The
    // controls are enabled only if that read succeeds.
    OnCommand(IDC_EXT_LOAD, [this] {
        if (ReadExternalData()) EnableLoadedControls();
    });
    // The three check boxes are bound to their integer flags through OnCheckFlip rather than
    // through DoDataExchange.
    OnCheckFlip(IDC_EXT_IMPUTE, m_imputeExternalMissing);
    OnCheckFlip(IDC_EXT_VALIDITY, m_externalValidity);
    OnCheckFlip(IDC_EXT_UNIVAL, m_unival);
    OnCommand(kHelpValues, [] { OpenConfigurationHelp(38); });
    OnCommand(kHelpValidity, [] { OpenConfigurationHelp(40); });
    OnCommand(kHelpUnival, [] { OpenConfigurationHelp(39); });
}

BOOL CPage5::OnInitDialog() { return TRUE; }

void CPage5::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_EXT_DATA_FILE, m_externalDataFile);
    DDX_Text(dx, IDC_EXT_LABELS_FILE, m_externalLabelsFile);
    DDX_Text(dx, IDC_EXT_RELIABILITIES_FILE, m_externalReliabilitiesFile);
}

// Only the three file-name edits can carry the red mark: the one whose id equals m_markedControl.
// When m_markedControl is 0, no edit is marked.
void CPage5::PaintControls()
{
    for (int id : {IDC_EXT_DATA_FILE, IDC_EXT_LABELS_FILE, IDC_EXT_RELIABILITIES_FILE})
        Control(id).markedRed = id == m_markedControl;
}

// Sets the check and the enabled state together, so a disabled box can also be forced unchecked in
// one call.
void CPage5::SetCheck(int id, bool checked, bool enabled)
{
    ControlState& c = Control(id);
    c.checked = checked;
    c.enabled = enabled;
}

// Restores the page from its members. If external variables are allowed and data is already
// loaded, the list and checks are rebuilt and the flags are kept. Every other case disables the
// loaded-data controls and zeroes the flags.
void CPage5::ApplyInitialState()
{
    if (m_externalVariablesAllowed) {
        ResetExternalList();
        for (int id : {IDC_EXT_DATA_FILE, IDC_EXT_BROWSE_DATA, IDC_EXT_LABELS_FILE, IDC_EXT_BROWSE_LABELS,
                       IDC_EXT_RELIABILITIES_FILE, IDC_EXT_BROWSE_RELIABILITIES, IDC_EXT_IMPUTE, IDC_EXT_UNIVAL,
                       IDC_EXT_VALIDITY})
            Control(id).enabled = true;
        if (m_externalDataLoaded) {
            // UNIVAL needs at least two factors. A typed "3" gives 3 >= 2, so it is available; "1"
            // or an empty text (atoi gives 0) leaves it off.
            m_univalAvailable = std::atoi(m_numFactorsText.c_str()) >= 2 ? 1 : 0;
            FillExternalList();
            Control(IDC_EXT_LOAD).enabled = true;
            if (m_univalAvailable) {
                SetCheck(IDC_EXT_UNIVAL, m_unival != 0, true);
            } else {
                SetCheck(IDC_EXT_UNIVAL, false, false);
                m_unival = 0;
            }
            Control(IDC_EXT_IMPUTE).checked = m_imputeExternalMissing != 0;
            Control(IDC_EXT_VALIDITY).checked = m_externalValidity != 0;
            UpdateData(FALSE);
            return;
        }
        for (int id : {IDC_EXT_LOAD, IDC_EXT_UNIVAL, IDC_EXT_VALIDITY, IDC_EXT_IMPUTE, IDC_EXT_LABELS_FILE,
                       IDC_EXT_BROWSE_LABELS, IDC_EXT_CLEAN})
            Control(id).enabled = false;
    } else {
        for (int id : {IDC_EXT_DATA_FILE, IDC_EXT_BROWSE_DATA, IDC_EXT_LOAD, IDC_EXT_CLEAN, IDC_EXT_LABELS_FILE,
                       IDC_EXT_BROWSE_LABELS})
            Control(id).enabled = false;
        for (int id : {IDC_EXT_UNIVAL, IDC_EXT_IMPUTE, IDC_EXT_VALIDITY}) SetCheck(id, false, false);
    }
    // Reached only when nothing is loaded, so the reliabilities controls stay off until a data
    // file is read.
    Control(IDC_EXT_RELIABILITIES_FILE).enabled = false;
    Control(IDC_EXT_BROWSE_RELIABILITIES).enabled = false;
    m_externalValidity = m_unival = m_externalLabelsLoaded = m_externalReliabilitiesLoaded = 0;
    m_numExternalVariables = m_imputeExternalMissing = 0;
    UpdateData(FALSE);
}

void CPage5::ResetExternalList()
{
    // Header of the empty list, used before any data is loaded and after cleaning.
    m_listHeader = {"Row", "External variable"};
    m_listRows.clear();
    ControlState& list = Control(IDC_EXT_LIST);
    list.columnTitles = m_listHeader;
    list.cells.clear();
    list.selection = -1;
}

void CPage5::FillExternalList()
{
    // Rebuilds the header and the rows from the buffers, then copies both into the list control
    // and clears its selection.
    const int columns = m_numExternalVariables;
    m_listHeader = {"Row"};
    for (int j = 0; j < columns; ++j) {
        // A loaded label is cut to kLabelShownBytes bytes. Without one, column j = 1 is titled
        // "External variable 2".
        if (m_externalLabelsLoaded && j < static_cast<int>(m_labels.size()))
            m_listHeader.push_back(TruncateUtf8(m_labels[static_cast<size_t>(j)], kLabelShownBytes));
        else
            m_listHeader.push_back(StringPrintf("External variable %i", j + 1));
    }
    m_listRows.clear();
    // ClearBuffers sizes m_values to sample size times kMaxExternalVariables, so this gives one
    // list row per analysed case.
    const int rows = static_cast<int>(m_values.size()) / kMaxExternalVariables;
    for (int i = 0; i < rows; ++i) {
        std::vector<std::string> row = {StringPrintf("%u", static_cast<unsigned>(i + 1))};
        for (int j = 0; j < columns; ++j) {
            // Cell (i, j) sits at i * kMaxExternalVariables + j, whatever the number of loaded
            // columns. Only the first `columns` slots of each row are shown.
            const size_t k = static_cast<size_t>(i) * kMaxExternalVariables + static_cast<size_t>(j);
            const double v = m_values[k];
            // Missing cells read "MV" only while missing-value handling is on. Whole values within
            // int range print as integers, so 3.0 shows "3", while 2.5 shows "2.500".
            if (m_handleMissingValues && m_missing[k])
                row.push_back("MV");
            else if (v == std::floor(v) && std::fabs(v) < 2e9)
                row.push_back(StringPrintf("%i", static_cast<int>(v)));
            else
                row.push_back(StringPrintf("%5.3f", v));
        }
        m_listRows.push_back(std::move(row));
    }
    ControlState& list = Control(IDC_EXT_LIST);
    list.columnTitles = m_listHeader;
    list.cells = m_listRows;
    list.selection = -1;
    UpdateData(FALSE);
    RedrawWindow();
}

void CPage5::ClearBuffers()
{
    // A negative sample size is clamped to 0, which leaves both buffers empty. Clearing the values
    // also drops the labels and the reliabilities.
    const size_t n = static_cast<size_t>(std::max(0, m_analysedSampleSize)) * kMaxExternalVariables;
    m_values.assign(n, 0.0);
    m_missing.assign(n, 0);
    ResetReliabilities();
    m_labels.clear();
    // m_buffersChanged records that the buffers differ from what they held before. It is set here
    // and in ResetReliabilities, and is not cleared anywhere on this page.
    m_buffersChanged = true;
}

void CPage5::ResetReliabilities()
{
    m_reliabilities.assign(kMaxExternalVariables, 1.0);
    m_externalReliabilitiesLoaded = 0;
    m_buffersChanged = true;
}

// Also the common failure path: it empties buffers, flags and all three file names, and disables
// everything that depends on loaded data.
void CPage5::OnBnClickedCleanData()
{
    ResetExternalList();
    m_externalDataLoaded = m_externalLabelsLoaded = m_externalValidity = 0;
    ClearBuffers();
    for (int id : {IDC_EXT_UNIVAL, IDC_EXT_IMPUTE, IDC_EXT_VALIDITY}) SetCheck(id, false, false);
    for (int id : {IDC_EXT_LABELS_FILE, IDC_EXT_BROWSE_LABELS, IDC_EXT_CLEAN, IDC_EXT_RELIABILITIES_FILE,
                   IDC_EXT_BROWSE_RELIABILITIES})
        Control(id).enabled = false;
    m_externalDataFile.clear();
    m_externalLabelsFile.clear();
    m_externalReliabilitiesFile.clear();
    m_unival = m_imputeExternalMissing = m_externalReliabilitiesLoaded = 0;
    UpdateData(FALSE);
    RedrawWindow();
}

void CPage5::EnableLoadedControls()
{
    for (int id : {IDC_EXT_LABELS_FILE, IDC_EXT_BROWSE_LABELS, IDC_EXT_CLEAN, IDC_EXT_RELIABILITIES_FILE,
                   IDC_EXT_BROWSE_RELIABILITIES})
        Control(id).enabled = true;
    // The checks are cleared. UNIVAL becomes clickable only if ApplyInitialState last found at
    // least two factors.
    SetCheck(IDC_EXT_UNIVAL, false, m_univalAvailable != 0);
    SetCheck(IDC_EXT_IMPUTE, false, true);
    SetCheck(IDC_EXT_VALIDITY, false, true);
}

void CPage5::OnBnClickedBrowseData()
{
    FileChoice choice;
    choice.title = "EXTERNAL VARIABLE DATA: Choose your input file";
    choice.defaultName = "*.dat";
    choice.filter = kDataFilter;
    std::string path;
    // Cancelling the chooser returns before any state is touched, so a loaded file stays as it
    // was.
    if (!Service<FileChooserService>().Choose(choice, &path)) return;  // nothing changes

    // Choosing a new file forgets the previous load before the new one is checked. A refusal below
    // therefore never leaves the old data half in place.
    m_externalDataLoaded = m_externalLabelsLoaded = m_externalValidity = m_externalReliabilitiesLoaded = 0;
    m_unival = m_imputeExternalMissing = 0;
    for (int id : {IDC_EXT_UNIVAL, IDC_EXT_VALIDITY, IDC_EXT_IMPUTE}) SetCheck(id, false, false);
    // Pulls the edits into the members first, so typed label and reliability names survive the
    // refresh that shows the new path.
    UpdateData(TRUE);
    m_externalDataFile = path;
    UpdateData(FALSE);

    MessageBoxReaderMessages messages;
    ExternalDataScan scan;
    bool scanned = false;
    {
        BusyCursor busy;
        InputFile file;
        if (!file.Open(path)) {
            ShowMessageBox("Error reading file:\n\n Please choose a different data file\n\n" + path + "\n\n" +
                           file.ErrorText());
        } else {
            scanned = ScanExternalDataLines(file.Stream(), messages, scan) == 1;
            if (!scanned) {  // a faulty cell, named in its message
                OnBnClickedCleanData();
                m_markedControl = IDC_EXT_DATA_FILE;
                PaintControls();
                GotoDlgCtrl(IDC_EXT_DATA_FILE);
                return;
            }
        }
    }
    const auto refuse = [this](const std::string& message) {
        OnBnClickedCleanData();
        m_markedControl = IDC_EXT_DATA_FILE;
        RejectControl(IDC_EXT_DATA_FILE, message, MessageIcon::Hand);
    };
    // The row count must equal the analysed sample size. For example, 240 rows against a sample of
    // 250 is refused, and the file is cleaned and marked.
    if (!scanned || scan.lines != m_analysedSampleSize) {
        refuse(StringPrintf("Error reading data file: the file has %i rows instead of %i\n\nPlease check your file!",
                            scan.lines, m_analysedSampleSize));
        return;
    }
    if (scan.columns > kMaxExternalVariables) {
        refuse(StringPrintf("Error reading data file: the file has %i columns, whereas the maximum number of external "
                            "variables allowed is %i\n\nPlease check your file!",
                            scan.columns, kMaxExternalVariables));
        return;
    }
    if (scan.columns == 0) {
        refuse("Error reading data file: the file holds no values\n\nPlease check your file!");
        return;
    }
    // The file passed every check, so the mark is removed before the values are read.
    m_markedControl = 0;
    GotoDlgCtrl(IDC_EXT_DATA_FILE);
    m_unival = m_imputeExternalMissing = m_externalValidity = 0;
    m_numExternalVariables = scan.columns;
    if (ReadExternalData()) {
        EnableLoadedControls();
    } else {
        m_markedControl = IDC_EXT_DATA_FILE;
        GotoDlgCtrl(IDC_EXT_DATA_FILE);
    }
    PaintControls();
}

bool CPage5::ReadExternalData()
{
    // All flags are zeroed first, so a failure below leaves nothing marked as loaded.
    m_externalDataLoaded = m_externalLabelsLoaded = m_externalValidity = m_imputeExternalMissing = 0;
    m_externalReliabilitiesLoaded = m_unival = 0;
    InputFile file;
    if (!file.Open(m_externalDataFile)) {
        ShowMessageBox("Error reading external criterion data file:\n\n The file could not be opened!\n\n" +
                           m_externalDataFile + "\n\n" + file.ErrorText(),
                       MessageIcon::None, MessageButtons::Ok, "KALDER");
        OnBnClickedCleanData();
        return false;
    }
    std::istream& in = file.Stream();
    MessageBoxReaderMessages messages;
    ExternalDataContents contents;
    const int c = m_numExternalVariables;
    // The column count is checked before reading. The || chain skips ReadExternalDataLines when c
    // is outside 1 to kMaxExternalVariables.
    if (c < 1 || c > kMaxExternalVariables ||
        ReadExternalDataLines(in, m_analysedSampleSize, c, m_handleMissingValues != 0, m_missingValueCode, messages,
                              contents) != 1) {
        OnBnClickedCleanData();
        return false;
    }
    // Cleared only after a successful read. Because this also drops labels and reliabilities,
    // reloading the data means loading those files again.
    ClearBuffers();
    for (int i = 0; i < contents.rows; ++i)
        for (int j = 0; j < c; ++j) {
            // The reader returns rows exactly c wide; they are spread into the
            // kMaxExternalVariables-wide layout. With c = 3, cell (2, 1) moves from index 7 to 2 *
            // kMaxExternalVariables + 1.
            const size_t from = static_cast<size_t>(i) * static_cast<size_t>(c) + static_cast<size_t>(j);
            const size_t to = static_cast<size_t>(i) * kMaxExternalVariables + static_cast<size_t>(j);
            m_values[to] = contents.values[from];
            m_missing[to] = contents.missing[from];
        }
    m_externalDataLoaded = 1;
    FillExternalList();
    return true;
}

// Shows the chosen path in editId and counts its lines. It returns true only when the count equals
// m_numExternalVariables. For example, a 5-line file for 4 variables is refused and marked,
// although its name stays in the edit.
bool CPage5::ChooseCountedFile(const FileChoice& choice, int editId, std::string& name, const char* kind,
                               std::string* path)
{
    // A cancelled chooser keeps what was read before, and its name.
    if (!Service<FileChooserService>().Choose(choice, path)) return false;
    UpdateData(TRUE);
    name = *path;
    UpdateData(FALSE);
    unsigned lines = 0;
    {
        BusyCursor busy;
        CountFileLines(this, *path, &lines);
    }
    if (static_cast<int>(lines) == m_numExternalVariables) return true;
    m_markedControl = editId;
    RejectControl(editId, StringPrintf("Error reading %s file: the file has %u rows instead of %i\n\nPlease check "
                                       "your file!",
                                       kind, lines, m_numExternalVariables));
    return false;
}

void CPage5::OnBnClickedBrowseLabels()
{
    FileChoice choice;
    choice.title = "EXTERNAL VARIABLES LABELS: Choose your input file";
    choice.defaultName = "*.txt";
    choice.filter = "Text files (*.txt)|*.txt|All files (*.*)|*.*||";
    std::string path;
    if (!ChooseCountedFile(choice, IDC_EXT_LABELS_FILE, m_externalLabelsFile, "labels", &path)) return;
    MessageBoxReaderMessages messages;
    std::vector<std::string> labels;
    // Set before reading, so even a refused labels file counts as a change, because the old labels
    // are cleared on failure.
    m_buffersChanged = true;
    if (ReadLabelFile(path, LabelKind::Variable, m_numExternalVariables, m_textEncoding, messages, labels) != 1) {
        m_labels.clear();
        m_externalLabelsLoaded = 0;
        return;
    }
    m_labels = std::move(labels);
    m_externalLabelsLoaded = 1;
    m_markedControl = 0;
    // The header is rebuilt so the new labels replace the generic column titles.
    ResetExternalList();
    FillExternalList();
}

void CPage5::OnBnClickedBrowseReliabilities()
{
    FileChoice choice;
    choice.title = "EXTERNAL VARIABLES RELIABILITIES: Choose your input file";
    choice.defaultName = "*.dat";
    choice.filter = kDataFilter;
    std::string path;
    if (!ChooseCountedFile(choice, IDC_EXT_RELIABILITIES_FILE, m_externalReliabilitiesFile, "reliabilities", &path))
        return;
    InputFile file;
    if (!file.Open(path)) {
        ResetReliabilities();
        ShowMessageBox("Error reading reliabilities file:\n\n The file could not be opened!\n\n" + path + "\n\n" +
                       file.ErrorText());
        return;
    }
    std::istream& in = file.Stream();
    MessageBoxReaderMessages messages;
    std::vector<double> read;
    // A faulty or short file forgets only the reliabilities: the values and
    // labels read before stay.
    ResetReliabilities();
    if (ReadExternalReliabilityLines(in, m_numExternalVariables, messages, read) != 1) return;
    // Copies the read values into the leading slots, one per external variable in file order.
    for (size_t j = 0; j < read.size(); ++j) m_reliabilities[j] = read[j];
    m_externalReliabilitiesLoaded = 1;
    m_markedControl = 0;
    ResetExternalList();
    FillExternalList();
}
