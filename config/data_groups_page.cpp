/*
 * Runs the data-groups page. Two list boxes mirror column 1 of the frame's group-code matrix,
 * where 1 means included, and the arrow flips that column for the rows selected in the focused
 * list. Moving groups clears the up-to-date flag. UpdateSelectedData then checks the selection,
 * rebuilds the page's group list, the list-view rows, the count and the selected and complete-row
 * matrices, and raises the regeneration flag. Saving and committing both run a pending update
 * first, so the file written and the data handed on follow the groups included at that moment.
 */
#include "config/data_groups_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/output_file.h"
#include "platform/text_files.h"

namespace {

// Lays out the page. After the literal list, both group lists get multiple selection and the data
// list gets a fixed-width font so the columns of cells line up.
DialogTemplate DataGroupsTemplate()
{
    DialogTemplate t;
    t.id = IDD_DATA_GROUPS;
    t.caption = "Data groups";
    t.width = 390;
    t.height = 260;
    t.controls = {
        {IDC_GROUPS_FRAME, ControlKind::GroupBox, "Groups in the analysis", 7, 4, 376, 84},
        {kNoControlId, ControlKind::Static, "Groups included in the analysis:", 14, 15, 150, 10},
        {IDC_GROUPS_INCLUDED, ControlKind::ListBox, "", 14, 26, 150, 56},
        {IDC_GROUPS_ARROW, ControlKind::Button, ">", 176, 38, 30, 30, true, false, kArrowExcludeIcon},
        {kNoControlId, ControlKind::Static, "Groups excluded from the analysis:", 220, 15, 150, 10},
        {IDC_GROUPS_EXCLUDED, ControlKind::ListBox, "", 220, 26, 150, 56},
        {IDC_SELECTED_FRAME, ControlKind::GroupBox, "Selected dataset", 7, 92, 376, 164},
        {IDC_GROUPS_LIST_VIEW, ControlKind::ListView, "", 14, 104, 362, 112},
        {IDC_GROUPS_COUNT, ControlKind::Static, "", 14, 220, 240, 10},
        {IDC_GROUPS_UPDATE, ControlKind::Button, "Update selected data", 14, 234, 100, 16},
        {IDC_GROUPS_SAVE, ControlKind::Button, "Save selected data", 120, 234, 100, 16},
        {IDC_GROUPS_SENECA, ControlKind::Button, "Seneca Estimate of sample size", 226, 234, 150, 16},
    };
    for (ControlSpec& c : t.controls) {
        if (c.id == IDC_GROUPS_INCLUDED || c.id == IDC_GROUPS_EXCLUDED) c.multipleSelection = true;
        if (c.id == IDC_GROUPS_LIST_VIEW) {
            c.font = "Courier New";
            c.fontHeight = 16;
        }
    }
    return t;
}

bool IsInteger(double value) { return std::fabs(value) < 2147483647.0 && value == std::floor(value); }

// When both paths exist, the file system decides whether they name one file, so links or different
// spellings still match; otherwise the paths are compared as far as they can be resolved.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error))
        return std::filesystem::equivalent(a, b, error);
    return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

// The 1-based number of the first variable whose complete rows in the
// included groups all hold one value, 0 when every variable varies. Only a
// Solomon half can hold such a variable (the readers refuse such a group),
// when the one row where it differs fell in the other half.
int ConstantVariable(const CGroupDataset* groups, const Matriz* codes, int numGroups)
{
    // Only groups flagged 1 in column 1 of the codes that have at least one complete row are
    // compared; the first of them gives both the column count and the reference value.
    std::vector<const Matriz*> included;
    for (int g = 0; g < codes->m_rows && g < numGroups; ++g)
        if (static_cast<int>(codes->m_elements[g][1]) == 1 && groups[g].m_completeData &&
            groups[g].m_completeData->m_rows > 0)
            included.push_back(groups[g].m_completeData);
    if (included.empty()) return 0;
    for (int j = 0; j < included.front()->m_cols; ++j) {
        const double first = included.front()->m_elements[0][j];
        bool varies = false;
        // Every row of every included group is compared with the first group's first row, and the
        // inner loop stops at the first difference. If column 2 holds 5 in all complete rows of
        // both included groups, the result is 2.
        for (const Matriz* data : included)
            for (int i = 0; i < data->m_rows && !varies; ++i) varies = data->m_elements[i][j] != first;
        if (!varies) return j + 1;
    }
    return 0;
}

}  // namespace

// An empty name and a single blank are skipped as input files. The check against the inputs comes
// first, so a file the analysis reads is refused even when the user would agree to replace it.
bool MayWriteOutputFile(const std::string& path, const std::vector<std::string>& inputFiles, const std::string& what)
{
    for (const std::string& input : inputFiles) {
        if (!input.empty() && input != " " && SameFile(path, input)) {
            ShowMessageBox(StringPrintf("%s cannot be written over a file that the analysis reads:\n%s", what.c_str(),
                                        path.c_str()),
                           MessageIcon::Hand);
            return false;
        }
    }
    std::error_code error;
    // A path that does not exist yet is accepted without asking; otherwise only a Yes answer
    // allows writing.
    return !std::filesystem::exists(path, error) ||
           ShowMessageBox(StringPrintf("The file %s already exists.\nDo you want to replace it?", path.c_str()),
                          MessageIcon::Question, MessageButtons::YesNo) == IDYES;
}

std::string FormatDataCell(double value, bool handleMissing, int missingCode)
{
    // The missing-value test comes before the integer test. With handling on and code 999, a
    // stored 999 shows as "MV", 4.0 shows as "4" and 2.5 as "2.500".
    if (handleMissing && value == missingCode) return "MV";
    if (IsInteger(value)) return StringPrintf("%i", static_cast<int>(value));
    return StringPrintf("%5.3f", value);
}

std::string FormatSavedValue(double value)
{
    // Integers are padded to width three and every value is followed by a space, so 4 gives "  4 "
    // and 0.25 gives "0.250 ".
    if (IsInteger(value)) return StringPrintf("%3i ", static_cast<int>(value));
    return StringPrintf("%5.3f ", value);
}

CDialegConfigurationDataGropus::CDialegConfigurationDataGropus() : CConfigurationPage(DataGroupsTemplate())
{
    m_showOnRefusal = false;  // the frame stays on the tab that is showing
    OnCommand(IDC_GROUPS_INCLUDED, [this] { OnFocusIncluded(); });
    OnCommand(IDC_GROUPS_EXCLUDED, [this] { OnFocusExcluded(); });
    OnCommand(IDC_GROUPS_ARROW, [this] { OnArrow(); });
    OnCommand(IDC_GROUPS_UPDATE, [this] { UpdateSelectedData(); });
    OnCommand(IDC_GROUPS_SAVE, [this] { SaveSelectedData(); });
    // The SENECA button does nothing when no tool has been given, and OnInitDialog leaves it
    // disabled in that case.
    OnCommand(IDC_GROUPS_SENECA, [this] {
        if (m_senecaTool) m_senecaTool(*this);
    });
}

void CDialegConfigurationDataGropus::FillGroupLists()
{
    ControlState& included = Control(IDC_GROUPS_INCLUDED);
    ControlState& excluded = Control(IDC_GROUPS_EXCLUDED);
    // Items and selections are cleared together, so a list position selected before a move can
    // never point at a different group afterwards.
    included.items.clear();
    excluded.items.clear();
    included.selectedItems.clear();
    excluded.selectedItems.clear();
    m_numIncluded = 0;
    // With one group or no code matrix, a single included item is shown and the included count is
    // 1.
    if (m_numGroups <= 1 || !m_groupCodes) {
        included.items.push_back("Group 1");
        m_numIncluded = 1;
        return;
    }
    for (int i = 0; i < m_groupCodes->m_rows; ++i) {
        const std::string name = m_groupDatasets ? m_groupDatasets[i].m_name : StringPrintf("Group %i", i + 1);
        // The lists keep the order of the code rows; OnArrow relies on this to map a list position
        // back to a row.
        if (static_cast<int>(m_groupCodes->m_elements[i][1]) == 1) {
            included.items.push_back(name);
            ++m_numIncluded;
        } else {
            excluded.items.push_back(name);
        }
    }
}

std::vector<std::pair<int, int>> CDialegConfigurationDataGropus::SelectedRows() const
{
    std::vector<std::pair<int, int>> rows;
    if (!m_groupCodes || !m_groupDatasets) return rows;
    // Pairs are gathered group by group first; the sort below then interleaves them by file line.
    for (int g = 0; g < m_groupCodes->m_rows && g < m_numGroups; ++g) {
        if (static_cast<int>(m_groupCodes->m_elements[g][1]) != 1) continue;
        const CGroupDataset& group = m_groupDatasets[g];
        for (int r = 0; r < group.m_numRows; ++r) rows.emplace_back(g, r);
    }
    auto line = [this](const std::pair<int, int>& row) {
        const CGroupDataset& group = m_groupDatasets[row.first];
        return group.m_rowMap ? static_cast<unsigned>(group.m_rowMap->m_elements[row.second][0])
                              : static_cast<unsigned>(row.second + 1);
    };
    // Ascending line numbers of the data file; stable, so equal numbers
    // keep the order of the groups.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const std::pair<int, int>& a, const std::pair<int, int>& b) { return line(a) < line(b); });
    return rows;
}

void CDialegConfigurationDataGropus::ShowRows()
{
    ControlState& list = Control(IDC_GROUPS_LIST_VIEW);
    // Replaces the whole contents of the list view, and a selection of -1 leaves no row selected.
    list.columnTitles = m_header;
    list.cells = m_rows;
    list.selection = -1;
}

BOOL CDialegConfigurationDataGropus::OnInitDialog()
{
    FillGroupLists();
    // Moving groups needs several groups. The page opens up to date with Update disabled, because
    // nothing has been moved yet.
    Control(IDC_GROUPS_ARROW).enabled = m_numGroups > 1;
    m_upToDate = 1;
    Control(IDC_GROUPS_UPDATE).enabled = false;

    m_rows.clear();
    const bool handle = m_handleMissingValues != 0;
    const CGroupDataset* total = m_totalDataset;
    int count = 0;
    // A single group analysed from a user-supplied matrix (dispersion code 4) has no raw data. The
    // matrix itself is listed with V labels on both sides, and the count comes from the total
    // set's complete rows.
    if (total && m_numGroups <= 1 && m_dispersionMatrix == 4 && total->m_userMatrix) {
        const Matriz* matrix = total->m_userMatrix;
        m_numColumns = matrix->m_cols + 1;
        m_header = {" "};
        for (int j = 0; j < matrix->m_cols; ++j) m_header.push_back(StringPrintf("V%i", j + 1));
        for (int i = 0; i < matrix->m_rows; ++i) {
            std::vector<std::string> row{StringPrintf("V%i", i + 1)};
            for (int j = 0; j < matrix->m_cols; ++j) row.push_back(StringPrintf("% 6.4f", matrix->m_elements[i][j]));
            m_rows.push_back(std::move(row));
        }
        count = total->m_numCompleteRows;
    } else if (total && total->m_data) {
        const Matriz* data = total->m_data;
        const bool several = m_numGroups > 1;
        // With several groups a Group column follows the Row column, so 6 variables give 8
        // columns.
        m_numColumns = data->m_cols + (several ? 2 : 1);
        m_header = {"Row"};
        if (several) m_header.push_back("Group");
        for (int j = 0; j < data->m_cols; ++j) m_header.push_back(StringPrintf("V%i", j + 1));
        for (int i = 0; i < data->m_rows; ++i) {
            const unsigned line = total->m_rowMap ? static_cast<unsigned>(total->m_rowMap->m_elements[i][0])
                                                  : static_cast<unsigned>(i + 1);
            std::vector<std::string> row{StringPrintf("%u", line)};
            if (several) {
                // Column 1 of the row map holds the 1-based group number; a number outside the
                // groups leaves the Group cell empty.
                const int g = total->m_rowMap ? static_cast<int>(total->m_rowMap->m_elements[i][1]) - 1 : 0;
                row.push_back(m_groupDatasets && g >= 0 && g < m_numGroups ? m_groupDatasets[g].m_name : "");
            }
            for (int j = 0; j < data->m_cols; ++j)
                row.push_back(FormatDataCell(data->m_elements[i][j], handle, m_missingValueCode));
            m_rows.push_back(std::move(row));
        }
        // With several groups the count is the rows of the total data matrix; otherwise it is the
        // total set's m_numRows.
        count = several ? data->m_rows : total->m_numRows;
    }
    ShowRows();
    Control(IDC_GROUPS_COUNT).text = StringPrintf("Number of observations in the selected data N = %i", count);
    // Saving is offered only with several groups. The SENECA tool is offered only when raw data
    // rather than a user matrix are analysed and the tool exists.
    Control(IDC_GROUPS_SAVE).enabled = m_numGroups > 1;
    Control(IDC_GROUPS_SENECA).enabled = m_dispersionMatrix != 4 && m_senecaTool != nullptr;
    // Both flags start cleared: nothing has to be regenerated and nothing holds the frame open
    // until an update sets them.
    m_regenerate = 0;
    m_stayOpen = 0;
    RedrawWindow();
    return TRUE;
}

void CDialegConfigurationDataGropus::OnFocusIncluded()
{
    m_fromIncluded = 1;
    Control(IDC_GROUPS_ARROW).text.assign(1, '>');  // (assign: g++ 12 warns wrongly on a 1-character literal)
}

void CDialegConfigurationDataGropus::OnFocusExcluded()
{
    m_fromIncluded = 0;
    Control(IDC_GROUPS_ARROW).text.assign(1, '<');
}

void CDialegConfigurationDataGropus::OnArrow()
{
    if (!m_groupCodes) return;
    const ControlState& source = Control(m_fromIncluded ? IDC_GROUPS_INCLUDED : IDC_GROUPS_EXCLUDED);
    const int flag = m_fromIncluded ? 1 : 0;
    // The k-th item of the source list is the k-th row whose flag is the
    // list's.
    std::vector<int> rows;
    // Take flags [1,0,1,1], moving from the included list with item 1 selected: rows becomes
    // [0,2,3] and row 2's flag turns to 0. Items outside the list are ignored.
    for (int i = 0; i < m_groupCodes->m_rows; ++i)
        if (static_cast<int>(m_groupCodes->m_elements[i][1]) == flag) rows.push_back(i);
    for (int item : source.selectedItems)
        if (item >= 0 && item < static_cast<int>(rows.size())) m_groupCodes->m_elements[rows[item]][1] = 1 - flag;
    // Refilling also clears both selections. The selected data are now out of date, so Update is
    // enabled and a later Save or commit rebuilds them.
    FillGroupLists();
    m_upToDate = 0;
    Control(IDC_GROUPS_UPDATE).enabled = true;
    RedrawWindow();
}

bool CDialegConfigurationDataGropus::UpdateSelectedData()
{
    int included = 0;
    for (int i = 0; m_groupCodes && i < m_groupCodes->m_rows; ++i)
        if (static_cast<int>(m_groupCodes->m_elements[i][1]) == 1) ++included;
    // With no group included the update is refused, and m_stayOpen asks the frame to keep the page
    // open; the selection matrices keep their previous values.
    if (included == 0) {
        ShowMessageBox(kNoGroupIncluded, MessageIcon::Hand);
        m_stayOpen = 1;
        return false;
    }
    // A variable with no variance in the included groups' complete rows is refused the same way,
    // with its 1-based number in the message.
    if (const int variable = m_groupDatasets ? ConstantVariable(m_groupDatasets, m_groupCodes, m_numGroups) : 0) {
        ShowMessageBox(StringPrintf(kConstantInSelection, variable), MessageIcon::Hand);
        m_stayOpen = 1;
        return false;
    }
    // The page's own list holds the 0-based indices of the included code rows in ascending order,
    // one per row.
    m_groupSelection = Matriz::Zeros(included, 1);
    for (int i = 0, k = 0; i < m_groupCodes->m_rows; ++i)
        if (static_cast<int>(m_groupCodes->m_elements[i][1]) == 1) m_groupSelection->m_elements[k++][0] = i;

    const bool handle = m_handleMissingValues != 0;
    const std::vector<std::pair<int, int>> rows = SelectedRows();
    m_rows.clear();
    // The number of variables p is taken from the first included group's data, or 0 when that
    // group has none; the matrices below use p columns for every group.
    const int p = m_groupDatasets[static_cast<int>(m_groupSelection->m_elements[0][0])].m_data
                      ? m_groupDatasets[static_cast<int>(m_groupSelection->m_elements[0][0])].m_data->m_cols
                      : 0;
    m_header = {"Row", "Group"};
    for (int j = 0; j < p; ++j) m_header.push_back(StringPrintf("V%i", j + 1));
    // The list view shows the rows in file-line order, each with its group's name.
    for (const auto& [g, r] : rows) {
        const CGroupDataset& group = m_groupDatasets[g];
        const unsigned line = group.m_rowMap ? static_cast<unsigned>(group.m_rowMap->m_elements[r][0])
                                             : static_cast<unsigned>(r + 1);
        std::vector<std::string> row{StringPrintf("%u", line), group.m_name};
        for (int j = 0; group.m_data && j < group.m_data->m_cols; ++j)
            row.push_back(FormatDataCell(group.m_data->m_elements[r][j], handle, m_missingValueCode));
        m_rows.push_back(std::move(row));
    }
    ShowRows();
    Control(IDC_GROUPS_UPDATE).enabled = false;
    // N counts every row of the included groups, missing values included, so it matches the number
    // of rows of m_selectedData.
    int n = 0;
    for (int k = 0; k < m_groupSelection->m_rows; ++k)
        n += m_groupDatasets[static_cast<int>(m_groupSelection->m_elements[k][0])].m_numRows;
    Control(IDC_GROUPS_COUNT).text = StringPrintf("Number of observations in the selected data N = %i", n);
    // A successful update asks the configure step to regenerate and lets the frame close the page.
    m_regenerate = 1;
    m_stayOpen = 0;
    m_upToDate = 1;

    // The selected data, group after group, and their complete rows.
    m_selectedData = Matriz::Zeros(n, p);
    std::vector<int> complete;
    int out = 0;
    // Unlike the list view, this matrix keeps group order: all rows of the first included group,
    // then the next, with out counting rows in that order.
    for (int k = 0; k < m_groupSelection->m_rows; ++k) {
        const CGroupDataset& group = m_groupDatasets[static_cast<int>(m_groupSelection->m_elements[k][0])];
        for (int r = 0; r < group.m_numRows && group.m_data; ++r, ++out) {
            bool missing = false;
            for (int j = 0; j < p && j < group.m_data->m_cols; ++j) {
                const double v = group.m_data->m_elements[r][j];
                m_selectedData->m_elements[out][j] = v;
                // With missing-value handling on, a row holding the missing code in any of its p
                // columns is left out of the complete-row matrix; with handling off, every row
                // counts as complete.
                if (handle && v == m_missingValueCode) missing = true;
            }
            if (!missing) complete.push_back(out);
        }
    }
    // Complete rows are copied in their order in m_selectedData; when there are none, the matrix
    // has zero rows.
    m_completeSelectedData = Matriz::Zeros(static_cast<int>(complete.size()), p);
    for (size_t k = 0; k < complete.size(); ++k)
        for (int j = 0; j < p; ++j) m_completeSelectedData->m_elements[k][j] = m_selectedData->m_elements[complete[k]][j];
    RedrawWindow();
    return true;
}

void CDialegConfigurationDataGropus::SaveSelectedData()
{
    // The file holds the groups included now, so an outstanding move is
    // applied first.
    if (!m_upToDate || m_regenerate) {
        // Every successful update leaves m_regenerate at 1, so once any update has run, the data
        // are rebuilt again here before the file is chosen. A refused update cancels the save.
        if (!UpdateSelectedData()) return;
    }
    FileChoice choice;
    choice.save = true;
    choice.title = "OUTPUT SELECTED PARTICIPANTS' SCORES: name of the output file";
    choice.defaultName = "*.dat";
    choice.filter = "data files (*.dat)|*.dat|txt files (*.txt)|*.txt|All files (*.*)|*.*||";
    choice.overwritePrompt = false;  // asked below, for every chooser
    std::string path;
    if (!Service<FileChooserService>().Choose(choice, &path)) return;
    // A chooser accepted with an empty name gets the not-created message, and no file is written.
    if (path.empty()) {
        ShowMessageBox(kDatafileNotCreated, MessageIcon::Hand);
        return;
    }
    // Only a name without any extension gets ".dat", so "scores" becomes "scores.dat" while
    // "scores.txt" stays as it is.
    if (std::filesystem::path(path).extension().empty()) path += ".dat";
    if (!MayWriteOutputFile(path, m_inputFiles, "The selected data")) return;

    // A file that cannot be made or written keeps its earlier text; the
    // message gives the cause.
    OutputFile output;
    if (output.Open(path)) {
        for (const auto& [g, r] : SelectedRows()) {
            const CGroupDataset& group = m_groupDatasets[g];
            // Each line starts with the 1-based group number in two places and five spaces, then
            // the group's values in FormatSavedValue form; lines follow the file-line order of
            // SelectedRows.
            std::string line = StringPrintf("%2u     ", static_cast<unsigned>(g + 1));
            for (int j = 0; group.m_data && j < group.m_data->m_cols; ++j)
                line += FormatSavedValue(group.m_data->m_elements[r][j]);
            line += '\n';
            std::fputs(line.c_str(), output.Stream());
        }
        // Only a successful close returns quietly. A failure to open or to close falls through to
        // the message with the output's error text.
        if (output.Close()) return;
    }
    ShowMessageBox(StringPrintf("%s:\n%s\n\n%s", kDatafileNotCreated, path.c_str(), output.ErrorText().c_str()),
                   MessageIcon::Hand);
}

bool CDialegConfigurationDataGropus::CommitPage()
{
    // An outstanding move is applied before the frame leaves the page, and a refused update keeps
    // the page from being accepted.
    if (!m_upToDate && !UpdateSelectedData()) return false;
    return true;
}
