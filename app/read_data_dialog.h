// The Read Data dialog: a frame with two pages, one group (participants'
// scores or a variance/covariance matrix) and several groups. The frame
// carries the transfer fields; the pages mirror their shared settings, scan a
// chosen data file to prefill the counts and validate on accept.
//
// The pages are the two tabs of the frame's tab control; choosing the other
// tab re-reads the page left and shows the other one with the mirrored
// values. Each page carries its own accept and Cancel buttons, which end the
// frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/read_data.h"
#include "platform/dialog.h"

constexpr int IDD_SAMPLE_SIZE_FRAME = 196;
constexpr int IDD_SAMPLE_SIZE_SINGLE = 194;
constexpr int IDD_SAMPLE_SIZE_MULTIPLE = 195;
constexpr int IDC_SAMPLE_TABS = 1176;
// Which page a page is (the identity of its tab; no control carries it).
constexpr int IDC_TAB_SINGLE = 11761;
constexpr int IDC_TAB_MULTIPLE = 11762;

// Group boxes (both pages).
constexpr int IDC_GROUP_SIZES = 1012;
constexpr int IDC_GROUP_FILES = 1013;
constexpr int IDC_GROUP_ROBUST = 1014;
constexpr int IDC_GROUP_MISSING = 1171;

// One-group page.
constexpr int IDC_S_SAMPLE_SIZE = 1237;
constexpr int IDC_S_NUM_VARIABLES = 1238;
constexpr int IDC_S_RECOVER = 1250;
constexpr int IDC_S_LAST_DATE = 1263;
constexpr int IDC_S_RAW_DATA = 1243;
constexpr int IDC_S_DATA_FILE = 1239;
constexpr int IDC_S_BROWSE_DATA = 1251;
constexpr int IDC_S_COVARIANCE = 1244;
constexpr int IDC_S_COVARIANCE_FILE = 1240;
constexpr int IDC_S_BROWSE_COVARIANCE = 1253;
constexpr int IDC_S_LABELS = 1245;
constexpr int IDC_S_LABELS_FILE = 1241;
constexpr int IDC_S_BROWSE_LABELS = 1255;
constexpr int IDC_S_TARGET = 1246;
constexpr int IDC_S_TARGET_FILE = 1242;
constexpr int IDC_S_BROWSE_TARGET = 1257;
constexpr int IDC_S_BOOTSTRAP = 1247;
constexpr int IDC_S_BOOTSTRAP_SAMPLES = 1259;
constexpr int IDC_S_MISSING = 1248;
constexpr int IDC_S_MISSING_CODE = 1261;
constexpr int IDC_S_ENCODING = 1249;

// Several-groups page.
constexpr int IDC_M_NUM_GROUPS = 1232;
constexpr int IDC_M_NUM_VARIABLES = 1264;
constexpr int IDC_M_RECOVER = 1284;
constexpr int IDC_M_LAST_DATE = 1283;
constexpr int IDC_M_DATA_FILE = 1265;
constexpr int IDC_M_BROWSE_DATA = 1281;
constexpr int IDC_M_GROUP_LABELS = 1233;
constexpr int IDC_M_GROUP_LABELS_FILE = 1234;
constexpr int IDC_M_BROWSE_GROUP_LABELS = 1235;
constexpr int IDC_M_LABELS = 1268;
constexpr int IDC_M_LABELS_FILE = 1266;
constexpr int IDC_M_BROWSE_LABELS = 1279;
constexpr int IDC_M_TARGET = 1269;
constexpr int IDC_M_TARGET_FILE = 1267;
constexpr int IDC_M_BROWSE_TARGET = 1277;
constexpr int IDC_M_BOOTSTRAP = 1270;
constexpr int IDC_M_BOOTSTRAP_SAMPLES = 1275;
constexpr int IDC_M_MISSING = 1271;
constexpr int IDC_M_MISSING_CODE = 1273;
constexpr int IDC_M_ENCODING = 1272;

// Bootstrap samples accepted by the dialog.
constexpr int kMinBootstrapSamples = 500;
constexpr int kMaxBootstrapSamples = 5000;

// File types of the choosers. Both cases of the extension are listed: the
// files often come from systems that write them in capitals.
inline constexpr const char* kDataFileTypes =
    "data files (*.dat)|*.dat;*.DAT|txt files (*.txt)|*.txt;*.TXT|All files (*.*)|*";
inline constexpr const char* kTextFileTypes = "Text files (*.txt)|*.txt;*.TXT|All files (*.*)|*";

inline constexpr const char* kScanErrorMessage = "Error reading data file:\n\n Please choose a different data file";

// What a scan of a participants' data file found.
struct DataFileScan {
    bool opened = false;
    int openError = 0;     // why it was not opened (platform/file_access.h)
    int numRows = 0;       // N, the lines of the file
    int numVariables = 0;  // p, the most frequent count of fields (less the group code)
    int numGroups = 0;     // several groups: the largest group code, truncated
    // The first value written with a decimal comma (row and column 1-based;
    // row 0: none). The counts are then not to be trusted.
    int decimalCommaRow = 0;
    int decimalCommaColumn = 0;
    std::string decimalCommaCell;
};

// Scans a participants' data file (several groups: each line starts with its
// group code). No message is shown.
DataFileScan ScanParticipantsFile(const std::string& path, bool multiGroup);
// The message for a scan of the file `path` that found no counts: with the
// name and the cause when the file was not opened.
std::string ScanErrorText(const DataFileScan& scan, const std::string& path);

// Text and background colour of a control, when the page gives it one.
struct ControlColours {
    uint32_t text = 0;
    std::optional<uint32_t> background;
};

class CDialegSampleSizeFrame;

// What the two pages share: the flags, the texts and the mirroring.
class CDialegSampleSizePage : public CDialogEx {
public:
    // The ids of one page's controls (0: the page has no such control).
    struct Ids {
        int sampleSize, numVariables, numGroups, recover, lastDate;
        int dataFile, browseData;
        int labels, labelsFile, browseLabels;
        int target, targetFile, browseTarget;
        int bootstrap, bootstrapSamples, missing, missingCode, encoding;
        int tab;  // which page this is (IDC_TAB_SINGLE or IDC_TAB_MULTIPLE)
    };

    CDialegSampleSizePage(DialogTemplate dialogTemplate, const Ids& ids);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Creation of the page inside the frame: icons, last date, check boxes,
    // combo. Runs once, when the frame starts.
    virtual void StartPage();

    void OnBnClickedLabels();
    void OnBnClickedTarget();
    void OnBnClickedBootstrap();
    void OnBnClickedMissingValues();
    void OnCbnSelchangeEncoding();
    void OnBnClickedBrowseLabels();
    void OnBnClickedBrowseTarget();
    void OnBnClickedCancel();
    virtual void OnBnClickedBrowseData() = 0;
    virtual void OnBnClickedOpen() = 0;
    virtual void OnBnClickedRecover() = 0;

    // The edit-change handlers: re-read the page and copy the text to the
    // other page.
    void OnEnChangeNumVariables();
    void OnEnChangeBootstrapSamples();
    void OnEnChangeMissingCode();

    // The colours of a control (the class library's colour handler), and
    // all of them written into the control table for the window.
    ControlColours OnCtlColor(int id) const;
    void PaintControls() override;

    // The other page, through the frame.
    CDialegSampleSizePage& Other() const;
    const Ids& PageIds() const { return m_ids; }

    CDialegSampleSizeFrame* m_frame = nullptr;
    int m_hasTarget = 0;
    int m_hasVariableLabels = 0;
    int m_handleMissingValues = 1;
    int m_bootstrap = 1;
    int m_textEncoding = 0;
    std::string m_dataFile;
    std::string m_variableLabelsFile;
    std::string m_targetFile;
    std::string m_sampleSizeText = "0";
    std::string m_numVariablesText = "0";
    std::string m_bootstrapSamplesText = "500";
    std::string m_missingCodeText = "999";
    bool m_countsFromFile = false;
    bool m_highlightLastConfig = false;

    // The check of p, and the checks after the data file's (labels, target,
    // bootstrap samples, missing-value code); false after a rejection.
    bool ValidateSharedSettings();
    bool ValidateOptionalSettings();

    // Re-reads the page's controls (what the user typed) and copies the
    // shared texts to the other page, as the edit-change handlers do.
    void ReadFields();

protected:
    // Shows the page's fields and copies its shared texts to the other page.
    void ShowFields();
    void CopySharedTextsToOther();
    // Enables the boxes that depend on the check boxes.
    void EnableDependentBoxes();
    // The last analysis' shared values into both pages.
    void RecoverSharedValues();
    // Rejects a control; false.
    bool Rejected(int id, const std::string& message);
    // Browse of the data file: the path, a scan and N and p from it. -1 when
    // the user cancelled, 1 when the counts were filled, else 0.
    int BrowseAndScanDataFile(bool multiGroup, DataFileScan* scan);
    // Rejects a control without moving the focus.
    void RejectKeepingFocus(int id, const std::string& message);
    // Asks for a file; false when the user cancelled.
    bool ChooseFile(const char* title, const char* types, const char* initialName, std::string* path);
    // A labels or target file chosen on this page: both pages take it; when p
    // is still below 1 the file's lines become p on both pages.
    void TakeVariableCountFile(std::string CDialegSampleSizePage::* field, const std::string& path);
    // The boxes that the recover button fills.
    virtual bool FilledByRecover(int id) const = 0;
    // Counts, group boxes and the help buttons of this page.
    virtual bool IsCountBox(int id) const = 0;

    Ids m_ids;
    bool m_started = false;
};

class CDialegSampleSizeSingle : public CDialegSampleSizePage {
public:
    CDialegSampleSizeSingle();

    void StartPage() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnBnClickedRawData();
    void OnBnClickedCovarianceMatrix();
    void OnBnClickedBrowseData() override;
    void OnBnClickedBrowseCovariance();
    void OnBnClickedOpen() override;
    void OnBnClickedRecover() override;
    void OnEnChangeSampleSize();

    int m_dataKind = 0;  // 0 participants' scores, 4 variance/covariance matrix
    std::string m_covarianceFile;

protected:
    bool FilledByRecover(int id) const override;
    bool IsCountBox(int id) const override;
};

class CDialegSampleSizeMultiple : public CDialegSampleSizePage {
public:
    CDialegSampleSizeMultiple();

    void StartPage() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnBnClickedGroupLabels();
    void OnBnClickedBrowseData() override;
    void OnBnClickedBrowseGroupLabels();
    void OnBnClickedOpen() override;
    void OnBnClickedRecover() override;
    void OnEnChangeNumGroups();

    int m_hasGroupLabels = 0;
    std::string m_groupLabelsFile;
    std::string m_numGroupsText = "0";
    int m_fileScanned = 0;

protected:
    bool FilledByRecover(int id) const override;
    bool IsCountBox(int id) const override;

private:
    void ShowGroupLabelsState();
};

class CDialegSampleSizeFrame : public CDialogEx, public ReadDataTransfer {
public:
    CDialegSampleSizeFrame();

    // Copies the transfer fields into both pages and starts them.
    BOOL OnInitDialog() override;
    // The accepted page into the transfer fields; ends with IDOK.
    void OnBnClickedOk();
    void OnCancel() override;
    // The user chose the tab of page index (0 one group, 1 several groups):
    // the page left is read first.
    void OnTcnSelchangeTabs(int index);
    bool OnTabChange(int tabId, int from, int to) override;

    CDialegSampleSizePage& Page(int index)
    {
        return index == 0 ? static_cast<CDialegSampleSizePage&>(m_singlePage) : m_multiplePage;
    }

    int m_numPages = 2;
    CDialegSampleSizePage* m_pages[2];
    int m_currentPage = 0;
    CDialegSampleSizeSingle m_singlePage;
    CDialegSampleSizeMultiple m_multiplePage;

private:
    int m_result = 0;  // IDOK or IDCANCEL once the frame has ended
};

// Runs the Read Data dialog on the main dialog's transfer fields (the
// command's dialog step); the fields change only with IDOK.
int RunReadDataDialog(ReadDataTransfer& transfer);

// Puts the Read Data, Solomon and target dialogs into the Read Data command.
void InstallReadDataDialogs();
