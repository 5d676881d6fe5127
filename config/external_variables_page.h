// The external variables page of the advanced indices dialog: up to ten
// variables measured on the participants outside the test (a data file, an
// optional labels file and an optional reliabilities file), shown in a list,
// and the three options that use them (imputation of their missing values,
// the validity study, UNIVAL).
//
// Every file is read into the page's own buffers. The main dialog's values
// change only through the dialog's OK (EditAdvancedIndices puts new
// matrices into the draft), so Cancel, a cancelled chooser or a refused file
// leaves them as they were.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

constexpr int IDD_PAGE5 = 208;
constexpr int IDC_EXT_DATA_FILE = 1323;
constexpr int IDC_EXT_BROWSE_DATA = 1320;
constexpr int IDC_EXT_LABELS_FILE = 1326;
constexpr int IDC_EXT_BROWSE_LABELS = 1327;
constexpr int IDC_EXT_RELIABILITIES_FILE = 1332;
constexpr int IDC_EXT_BROWSE_RELIABILITIES = 1333;
constexpr int IDC_EXT_LIST = 1321;
constexpr int IDC_EXT_CLEAN = 1324;
constexpr int IDC_EXT_LOAD = 1319;
constexpr int IDC_EXT_IMPUTE = 1330;
constexpr int IDC_EXT_VALIDITY = 1331;
constexpr int IDC_EXT_UNIVAL = 1322;

class CPage5 : public CDialogEx {
public:
    CPage5();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void PaintControls() override;

    // Applies the page's opening rules (the advanced dialog calls it once
    // the members are in).
    void ApplyInitialState();
    void OnBnClickedBrowseData();
    void OnBnClickedBrowseLabels();
    void OnBnClickedBrowseReliabilities();
    void OnBnClickedCleanData();
    // Reads m_externalDataFile into the buffers; false after its message.
    bool ReadExternalData();
    void ResetExternalList();
    void FillExternalList();

    // The list's header and rows as shown (the view draws them as columns).
    std::vector<std::string> m_listHeader;
    std::vector<std::vector<std::string>> m_listRows;

    // ---- in ----
    int m_analysedSampleSize = 0;
    int m_externalVariablesAllowed = 0;
    std::string m_numFactorsText;
    int m_handleMissingValues = 0;
    int m_missingValueCode = 999;
    int m_textEncoding = 0;
    // ---- in and back ----
    std::string m_externalDataFile = " ";
    std::string m_externalLabelsFile = " ";
    std::string m_externalReliabilitiesFile = " ";
    int m_numExternalVariables = 0;
    int m_externalDataLoaded = 0;
    int m_externalLabelsLoaded = 0;
    int m_externalReliabilitiesLoaded = 0;
    int m_unival = 0;
    int m_univalAvailable = 0;
    int m_externalValidity = 0;
    int m_imputeExternalMissing = 0;
    // The values behind the flags: N x 10 values and missing flags in row
    // order, 10 reliabilities, the labels. Filled from the main dialog's
    // when the dialog opens; m_buffersChanged says a file was read or the
    // page was cleaned, so OK must hand them back.
    std::vector<double> m_values;
    std::vector<int> m_missing;
    std::vector<double> m_reliabilities;
    std::vector<std::string> m_labels;
    bool m_buffersChanged = false;

    int m_markedControl = 0;

private:
    void ClearBuffers();
    void ResetReliabilities();
    void EnableLoadedControls();
    void SetCheck(int id, bool checked, bool enabled);
    // Chooses a labels or reliabilities file, keeps its name and checks that
    // it has a line per variable; false after a cancel or a refusal.
    bool ChooseCountedFile(const FileChoice& choice, int editId, std::string& name, const char* kind,
                           std::string* path);
};
