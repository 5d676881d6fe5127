// The data-groups page of both configuration frames: which groups of a
// multi-group data set take part in the analysis, the selected participants'
// data in a list, the selected-data matrices of the preliminary tools, and
// "Save selected data".
//
// The page edits the frame's copy of the group inclusion column; the frame
// hands it back only on OK. An update builds the page's own list of selected
// groups and raises the regeneration flag that asks the configure step to
// rebuild the total data set and its resamples.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/configuration_frame.h"
#include "data/group_dataset.h"

constexpr int IDD_DATA_GROUPS = 198;
constexpr int IDC_GROUPS_FRAME = 1141;
constexpr int IDC_SELECTED_FRAME = 1142;
constexpr int IDC_GROUPS_UPDATE = 1287;
constexpr int IDC_GROUPS_SAVE = 1288;
constexpr int IDC_GROUPS_LIST_VIEW = 1295;
constexpr int IDC_GROUPS_EXCLUDED = 1296;
constexpr int IDC_GROUPS_INCLUDED = 1297;
constexpr int IDC_GROUPS_ARROW = 1298;
constexpr int IDC_GROUPS_COUNT = 1299;
constexpr int IDC_GROUPS_SENECA = 1337;

// Arrow icons: towards the excluded list and back.
constexpr int kArrowExcludeIcon = 219;
constexpr int kArrowIncludeIcon = 236;

inline constexpr const char* kNoGroupIncluded = "At least a group should be included in the analysis";
inline constexpr const char* kConstantInSelection =
    "Variable number %i has zero variance in the groups included in the analysis\n\nPlease, include other groups "
    "in the analysis";
inline constexpr const char* kDatafileNotCreated = "Datafile could not be created";

// Whether an output file may be written at path: never over one of the
// files the analysis reads (refused with a message naming `what`), and over
// an existing file only when the user agrees.
bool MayWriteOutputFile(const std::string& path, const std::vector<std::string>& inputFiles, const std::string& what);

// A cell of the data list: "MV" for a handled missing value, "%i" for an
// integer, "%5.3f" otherwise.
std::string FormatDataCell(double value, bool handleMissing, int missingCode);
// A value of the selected-data file: "%3i " or "%5.3f ".
std::string FormatSavedValue(double value);

class CDialegConfigurationDataGropus : public CConfigurationPage {
public:
    CDialegConfigurationDataGropus();
    BOOL OnInitDialog() override;
    bool CommitPage() override;

    void OnFocusIncluded();
    void OnFocusExcluded();
    void OnArrow();
    // Builds the selection from the inclusion column; false (with the
    // message) when no group is included or a variable does not vary in the
    // groups included.
    bool UpdateSelectedData();
    void SaveSelectedData();

    // ---- given by the frame ----
    int m_mode = 1;                        // 1 exploratory, 2 confirmatory
    Matriz* m_groupCodes = nullptr;        // groups x 2, the frame's copy
    Matriz* m_groupSelection = nullptr;    // the page's own list, replaced by an update
    const CGroupDataset* m_groupDatasets = nullptr;
    const CGroupDataset* m_totalDataset = nullptr;
    int m_dispersionMatrix = 2;
    int m_numGroups = 1;
    int m_missingValueCode = 999;
    int m_handleMissingValues = 1;
    int m_senecaReplications = 100;
    double m_senecaRmsr = 0.05;
    int m_senecaFactors = 1;
    int m_senecaConfirmatory = 0;
    int m_senecaModel = 2;
    Matriz* m_selectedData = nullptr;
    Matriz* m_completeSelectedData = nullptr;
    // The files the analysis reads; the selected data are never written
    // over one of them.
    std::vector<std::string> m_inputFiles;
    // The SENECA tool, when the application provides it.
    std::function<void(CDialegConfigurationDataGropus&)> m_senecaTool;

    // ---- the page's state ----
    int m_fromIncluded = 1;
    int m_numIncluded = 0;
    int m_upToDate = 1;
    int m_regenerate = 0;
    int m_stayOpen = 0;
    int m_numColumns = 0;
    // The list of selected data: its column titles and one row of cells per
    // participant (the list box shows the titles as its first line).
    std::vector<std::string> m_header;
    std::vector<std::vector<std::string>> m_rows;

private:
    void FillGroupLists();
    void ShowRows();
    // The rows of the groups included on the page: (group, row) pairs in
    // ascending order of the row's line in the data file.
    std::vector<std::pair<int, int>> SelectedRows() const;
};
