// The data-groups page and the frame around it: group moves on the frame's
// copy, the selected data, Save selected data, and OK/Cancel of the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/analysis_frames.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;

namespace {

// Stored as a data value in group 2; the page shows it as "MV", and its row is left out of the
// complete selection.
constexpr int kMissing = 999;

// Three groups of two variables; the file's lines interleave the groups.
class DataGroupsTest : public ::testing::Test {
protected:
    // Builds three groups of two rows each. Column 0 of each row map holds the row's line in the
    // file, and column 1 holds the 1-based group number.
    DataGroupsTest()
    {
        m_groups = AllocateGroupDatasets(3);
        const double values[3][2][2] = {{{1, 2.5}, {3, 4}}, {{5, kMissing}, {6, 7}}, {{8, 9}, {0.25, 1}}};
        const int lines[3][2] = {{1, 4}, {2, 5}, {3, 6}};
        for (int g = 0; g < 3; ++g) {
            CGroupDataset& group = m_groups[g];
            group.m_numRows = 2;
            group.m_data = Matriz::Zeros(2, 2);
            group.m_rowMap = Matriz::Zeros(2, 2);
            for (int r = 0; r < 2; ++r) {
                for (int j = 0; j < 2; ++j) group.m_data->m_elements[r][j] = values[g][r][j];
                group.m_rowMap->m_elements[r][0] = lines[g][r];
                group.m_rowMap->m_elements[r][1] = g + 1;
            }
        }
        m_options.m_numGroups = 3;
        m_options.m_numVariables = 2;
        m_options.m_groupDatasets = m_groups;
        // Column 0 holds the 0-based group number, and column 1 is the inclusion flag read by the
        // page.
        m_options.m_groupCodes = Matriz::Zeros(3, 2);
        for (int g = 0; g < 3; ++g) {
            m_options.m_groupCodes->m_elements[g][0] = g;
            m_options.m_groupCodes->m_elements[g][1] = g == 1 ? 0 : 1;  // group 2 excluded
        }
        m_dir = kalder_testing::TestTempPath("groups");
        fs::create_directories(m_dir);
    }
    ~DataGroupsTest() override
    {
        // The error_code overload makes a removal failure leave the code in `error` instead of
        // throwing from the destructor.
        std::error_code error;
        fs::remove_all(m_dir, error);
        FreeGroupDatasets(m_groups, 3);
        FreeAllMatrices();
    }

    // Returns the whole file as one string; a file that cannot be opened gives an empty string.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The texts of all message boxes shown so far, in the order they appeared.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const MessageRequest& r : m_services.m_messages.m_shown) texts.push_back(r.text);
        return texts;
    }
    // Selects item `item` of the list and presses the arrow.
    static void Move(CDialegConfigurationDataGropus& page, int list, int item)
    {
        // The arrow works on the list that last had the focus, which is why that list is clicked
        // before the arrow.
        page.Click(list);  // the list has the focus
        page.Control(list).selectedItems = {item};
        page.Click(IDC_GROUPS_ARROW);
    }

    ScriptedServices m_services;
    CGroupDataset* m_groups = nullptr;
    KalderOptions m_options;
    fs::path m_dir;
};

// The save follows the page's own, unapplied selection, and it writes the rows sorted by file line
// rather than by group.
TEST_F(DataGroupsTest, SaveWritesThePagesOwnSelectionInFileOrder)
{
    ConfigurationDraft draft = MakeConfigurationDraft(m_options, nullptr, nullptr);
    CDialegConfiguracionFrame frame(draft, 1);
    CDialegConfigurationDataGropus& page = frame.m_dataGroups;
    page.OnInitDialog();
    // Group 2 is missing from this list because its inclusion flag is 0.
    EXPECT_EQ(page.Control(IDC_GROUPS_INCLUDED).items, (std::vector<std::string>{"Group 1", "Group 3"}));
    // Group 2 is included after the last regeneration of the total data set:
    // the file holds it all the same.
    Move(page, IDC_GROUPS_EXCLUDED, 0);
    // With the excluded list focused, the arrow points left.
    EXPECT_EQ(page.Control(IDC_GROUPS_ARROW).text, "<");
    EXPECT_TRUE(page.Control(IDC_GROUPS_UPDATE).enabled);
    const fs::path out = m_dir / "selected.dat";
    // The scripted file dialog returns the queued answers in order, so this path is the name the
    // next save gets.
    m_services.m_files.m_answers.push_back(out.string());
    page.Click(IDC_GROUPS_SAVE);
    // No message box at all means the save succeeded.
    EXPECT_TRUE(Texts().empty());
    // Each line gives the group number followed by the values. Whole numbers have no decimals and
    // fractions get three (2.5 as 2.500), and the missing value is written out as 999.
    EXPECT_EQ(Read(out), " 1       1 2.500 \n"
                         " 2       5 999 \n"
                         " 3       8   9 \n"
                         " 1       3   4 \n"
                         " 2       6   7 \n"
                         " 3     0.250   1 \n");
    // The file request itself does not prompt about overwriting, because the page asks with its
    // own Yes/No message (next test).
    EXPECT_FALSE(m_services.m_files.m_requests.back().overwritePrompt);
    EXPECT_EQ(page.Control(IDC_GROUPS_COUNT).text, "Number of observations in the selected data N = 6");
    EXPECT_EQ(page.m_rows[1][3], "MV");  // line 2 (group 2), second value
    EXPECT_EQ(page.m_selectedData->m_rows, 6);
    EXPECT_EQ(page.m_completeSelectedData->m_rows, 5);
    // The main dialog's inclusion column is untouched until the frame's OK
    // is applied.
    EXPECT_EQ(m_options.m_groupCodes->m_elements[1][1], 0.0);
    // The move landed on the draft's copy of the inclusion flags.
    EXPECT_EQ(draft.groupCodes->m_elements[1][1], 1.0);
}

// Runs four save attempts with a single page: replace declined, replace accepted, a file the
// analysis reads, and a path in a folder that does not exist.
TEST_F(DataGroupsTest, SaveAsksBeforeReplacingAndRefusesInputFilesAndUnwritablePaths)
{
    const fs::path existing = m_dir / "old.dat";
    const fs::path input = m_dir / "input.dat";
    std::ofstream(existing) << "old\n";
    std::ofstream(input) << "data\n";
    // Registers `input` as a file the analysis reads, which makes it a name that saving must
    // refuse.
    m_options.m_multiGroupDataFile = input.string();
    ConfigurationDraft draft = MakeConfigurationDraft(m_options, nullptr, nullptr);
    CDialegConfiguracionFrame frame(draft, 1);
    CDialegConfigurationDataGropus& page = frame.m_dataGroups;
    page.OnInitDialog();

    m_services.m_files.m_answers.push_back(existing.string());
    // Answers No to the replace question, so `existing` must keep its text.
    m_services.m_messages.m_answers.push_back(IDNO);
    page.Click(IDC_GROUPS_SAVE);
    EXPECT_EQ(Read(existing), "old\n");
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_services.m_messages.m_shown[0].buttons, MessageButtons::YesNo);

    m_services.m_files.m_answers.push_back(existing.string());
    m_services.m_messages.m_answers.push_back(IDYES);
    page.Click(IDC_GROUPS_SAVE);
    // After Yes, the file starts with the first data line shown in the previous test.
    EXPECT_EQ(Read(existing).substr(0, 12), " 1       1 2");

    // Clearing the log lets Texts() count only the messages of this attempt.
    m_services.m_messages.m_shown.clear();
    m_services.m_files.m_answers.push_back(input.string());
    page.Click(IDC_GROUPS_SAVE);
    EXPECT_EQ(Read(input), "data\n");
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("cannot be written over a file that the analysis reads"), std::string::npos);

    m_services.m_messages.m_shown.clear();
    const fs::path nowhere = m_dir / "missing-folder" / "out.dat";
    m_services.m_files.m_answers.push_back(nowhere.string());
    page.Click(IDC_GROUPS_SAVE);
    ASSERT_EQ(Texts().size(), 1u);
    // The message is the fixed text, a colon, the path, a blank line and the system's reason.
    EXPECT_EQ(Texts()[0], std::string(kDatafileNotCreated) + ":\n" + nowhere.string() + "\n\nNo such file or directory");
    EXPECT_FALSE(fs::exists(nowhere));

    // A file that cannot be written in full says why.
    if (fs::exists("/dev/full")) {
        // A link to /dev/full opens fine, but every write fails with "No space left on device".
        // Because the name already exists, the replace question comes first, and so the error is
        // the second message.
        const fs::path full = m_dir / "full.dat";
        fs::create_symlink("/dev/full", full);
        m_services.m_messages.m_shown.clear();
        m_services.m_files.m_answers.push_back(full.string());
        m_services.m_messages.m_answers.push_back(IDYES);  // replace the existing name
        page.Click(IDC_GROUPS_SAVE);
        ASSERT_EQ(Texts().size(), 2u);
        EXPECT_EQ(Texts()[1], std::string(kDatafileNotCreated) + ":\n" + full.string() + "\n\nNo space left on device");
    }

    m_services.m_messages.m_shown.clear();
    // An empty answer stands for a cancelled file dialog; the only message is the fixed text, with
    // no path or reason.
    m_services.m_files.m_answers.push_back(std::string());
    page.Click(IDC_GROUPS_SAVE);
    EXPECT_EQ(Texts(), std::vector<std::string>{kDatafileNotCreated});
}

// OK with no group included shows a message and leaves the frame open on its current tab; after a
// group is moved back, OK ends the frame and records the choices in the draft.
TEST_F(DataGroupsTest, FrameKeepsOpenWithoutGroupsAndCommitsOnlyOnOk)
{
    ConfigurationDraft draft = MakeConfigurationDraft(m_options, nullptr, nullptr);
    CDialegConfiguracionFrame frame(draft, 1);
    frame.m_initialTab = kModelTab;
    frame.OnInitDialog();
    CDialegConfigurationDataGropus& page = frame.m_dataGroups;
    page.Control(IDC_GROUPS_INCLUDED).selectedItems = {0, 1};
    page.Click(IDC_GROUPS_INCLUDED);
    page.Control(IDC_GROUPS_INCLUDED).selectedItems = {0, 1};
    // The arrow moves both included groups out, which leaves the included list empty.
    page.Click(IDC_GROUPS_ARROW);
    EXPECT_TRUE(page.Control(IDC_GROUPS_INCLUDED).items.empty());
    frame.Click(IDOK);
    // Because the group check fails, the frame does not end.
    EXPECT_FALSE(frame.HasEnded());
    EXPECT_EQ(Texts(), std::vector<std::string>{kNoGroupIncluded});
    EXPECT_EQ(frame.CurrentTab(), kModelTab);  // stays on the tab showing
    // The page records the refusal by setting m_stayOpen to 1.
    EXPECT_EQ(page.m_stayOpen, 1);

    Move(page, IDC_GROUPS_EXCLUDED, 2);  // group 3 back
    frame.SelectTab(IDC_FRAME_TABS, kDataGroupsTab);
    frame.Click(IDOK);
    // With one group included again, OK ends the frame and returns IDOK.
    EXPECT_EQ(frame.ModalResult(), IDOK);
    // The draft is marked for regeneration, and it remembers the tab that was showing when OK was
    // pressed.
    EXPECT_EQ(draft.regenerate, 1);
    EXPECT_EQ(draft.lastTab, kDataGroupsTab);
    EXPECT_EQ(page.m_groupSelection->m_rows, 1);
    // There is one row, holding group 3's 0-based number, 2.
    EXPECT_EQ(page.m_groupSelection->m_elements[0][0], 2.0);
}

// With a single group, the page lists its rows from the total data set and disables moving and
// saving, since there is nothing to choose between.
TEST_F(DataGroupsTest, OneGroupShowsItsRowsAndDisablesTheArrowAndSave)
{
    m_options.m_numGroups = 1;
    CGroupDataset* total = AllocateDataset("TOTAL GROUP DATASET");
    total->m_numRows = 2;
    // The total data set uses group 1's matrices rather than copies.
    total->m_data = m_groups[0].m_data;
    total->m_rowMap = m_groups[0].m_rowMap;
    m_options.m_totalDataset = total;
    ConfigurationDraft draft = MakeConfigurationDraft(m_options, nullptr, nullptr);
    CDialegConfiguracionFrame frame(draft, 1);
    CDialegConfigurationDataGropus& page = frame.m_dataGroups;
    page.OnInitDialog();
    EXPECT_EQ(page.Control(IDC_GROUPS_INCLUDED).items, std::vector<std::string>{"Group 1"});
    EXPECT_FALSE(page.Control(IDC_GROUPS_ARROW).enabled);
    EXPECT_FALSE(page.Control(IDC_GROUPS_SAVE).enabled);
    ASSERT_EQ(page.m_rows.size(), 2u);
    // Each row holds the file line first, then the values in the same format as the saved file.
    EXPECT_EQ(page.m_rows[0], (std::vector<std::string>{"1", "1", "2.500"}));
    EXPECT_EQ(page.m_header, (std::vector<std::string>{"Row", "V1", "V2"}));
    // The list view shows the header as its column titles and the rows as its cells.
    EXPECT_EQ(page.Control(IDC_GROUPS_LIST_VIEW).columnTitles, page.m_header);
    EXPECT_EQ(page.Control(IDC_GROUPS_LIST_VIEW).cells, page.m_rows);
    EXPECT_EQ(page.Control(IDC_GROUPS_COUNT).text, "Number of observations in the selected data N = 2");
    FreeDataset(total);
}

}  // namespace
