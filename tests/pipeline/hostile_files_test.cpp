// Hostile input and output files through the whole program, headless: a
// value too large to analyse in every reader, a Solomon half with a constant
// item, decimal commas and tiny reliabilities in the external-variable
// files, and a report or score file that cannot be written. Each case says
// what the user is told, and no report holds a number printed as nan or inf.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/solomon_dialog.h"
#include "config/advanced_indices_dialog.h"
#include "config/analysis_frames.h"
#include "config/data_groups_page.h"
#include "config/efa_model_page.h"
#include "config/external_variables_page.h"
#include "data/data_readers.h"
#include "tests/support/other_user.h"
#include "tests/support/user_session.h"

namespace {

namespace fs = std::filesystem;
using kalder_testing::AnalysisToConfigure;
using kalder_testing::DataToRead;
using Session = kalder_testing::UserSession<>;

constexpr std::time_t kMoment = 1797066307;
const std::string kOrdinalItems = std::string(KALDER_TEST_DATA) + "/../examples/ordinal_items.dat";
constexpr int kOrdinalRows = 500;
constexpr int kOrdinalItemsCount = 8;
// A small data set for the runs whose data do not matter: 80 rows of 5 items.
const std::string kFiveItems = std::string(KALDER_TEST_DATA) + "/pipeline/fixtures/five_items.txt";
constexpr int kFiveRows = 80;
constexpr int kFiveItemsCount = 5;

// The numbers printed as nan or inf, in any case and sign.
std::vector<std::string> NonNumbers(const std::string& text)
{
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    std::string lower(text.size(), ' ');
    std::transform(text.begin(), text.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::vector<std::string> found;
    for (size_t at = 0; at + 3 <= lower.size(); ++at) {
        const std::string three = lower.substr(at, 3);
        if ((three != "nan" && three != "inf") || (at > 0 && word(lower[at - 1])) ||
            (at + 3 < lower.size() && word(lower[at + 3])))
            continue;
        found.push_back(at > 0 && lower[at - 1] == '-' ? text.substr(at - 1, 4) : text.substr(at, 3));
    }
    return found;
}

std::vector<std::string> Shown(const Session& session)
{
    std::vector<std::string> texts;
    for (const MessageRequest& r : session.m_services.m_messages.m_shown) texts.push_back(r.text);
    return texts;
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The ordinal example with one line replaced.
std::string OrdinalItemsWith(int row, const std::string& replacement)
{
    std::ifstream in(kOrdinalItems);
    std::ostringstream out;
    std::string line;
    for (int r = 1; std::getline(in, line); ++r) out << (r == row ? replacement : line) << '\n';
    return out.str();
}

// The messages of a reader driven directly, with a fixed answer to its
// questions.
class CollectedMessages : public ReaderMessages {
public:
    explicit CollectedMessages(bool answer = false) : m_answer(answer) {}
    void Show(const std::string& text, ReaderIcon, const std::string&) override { texts.push_back(text); }
    bool AskYesNo(const std::string& text, const std::string&) override
    {
        texts.push_back(text);
        return m_answer;
    }
    std::vector<std::string> texts;

private:
    bool m_answer;
};

// ---- a value too large to analyse, in every reader ----

// Each reader refuses a value of 1e300 and names its row and column: read
// as it stood, it made the report full of nan (KMO "-nan (unacceptable)")
// and the bootstrap blame "the dataset is too homogeneous".
TEST(HostileFiles, AValueTooLargeIsRefusedWithItsRowAndColumn)
{
    struct Case {
        const char* name;
        std::string expected;
        // Reads the faulty file; returns the messages shown.
        std::function<std::vector<std::string>(Session&)> read;
    };
    const std::string dataAdvice = "\n\nPlease check your data file!";
    const Case cases[] = {
        {"participants' data",
         "Error reading data file: row number 3, column 2 holds 1e+300, a value too large to be analysed: values must "
         "lie between -1e+09 and 1e+09" + dataAdvice,
         [](Session& s) {
             const fs::path file = s.m_folder / "data.dat";
             WriteText(file, OrdinalItemsWith(3, "3 1e300 4 3 4 4 3 3"));
             EXPECT_FALSE(s.ReadData({file.string(), false, kOrdinalRows, kOrdinalItemsCount}));
             EXPECT_EQ(s.m_dialog.m_statusLine1, "Error in data file!");
             return Shown(s);
         }},
        // Printed to 6 digits the value was the limit itself ("holds 1e+09").
        {"participants' data just beyond the limit",
         "Error reading data file: row number 3, column 2 holds 1000001000, a value too large to be analysed: values "
         "must lie between -1e+09 and 1e+09" + dataAdvice,
         [](Session& s) {
             const fs::path file = s.m_folder / "data.dat";
             WriteText(file, OrdinalItemsWith(3, "3 1.000001e9 4 3 4 4 3 3"));
             EXPECT_FALSE(s.ReadData({file.string(), false, kOrdinalRows, kOrdinalItemsCount}));
             return Shown(s);
         }},
        {"multi-group data",
         "Error reading data file: row number 2, column 3 holds -1e+300, a value too large to be analysed: values "
         "must lie between -1e+09 and 1e+09" + dataAdvice,
         [](Session& s) {
             const fs::path file = s.m_folder / "groups.dat";
             WriteText(file, "1 1 2\n2 3 -1e300\n1 2 3\n2 1 1\n");
             s.m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [&file](CDialogEx& frame) {
                 CDialogEx& page = static_cast<CDialegSampleSizeFrame&>(frame).m_multiplePage;
                 page.SetControlText(IDC_M_NUM_GROUPS, "2");
                 page.SetControlText(IDC_M_NUM_VARIABLES, "2");
                 page.SetControlText(IDC_M_DATA_FILE, file.string());
                 page.Click(IDOK);
             });
             s.m_dialog.Click(IDC_READ_DATA);
             EXPECT_EQ(s.m_dialog.m_dataRead, 0);
             return Shown(s);
         }},
        {"covariance matrix",
         "Error reading data file: row number 2, column 1 holds 1e+300, a value too large to be analysed: values must "
         "lie between -1.8e+19 and 1.8e+19" + dataAdvice,
         [](Session& s) {
             const fs::path file = s.m_folder / "matrix.dat";
             WriteText(file, "1 0.5\n1e300 1\n");
             EXPECT_FALSE(s.ReadData({file.string(), true, 200, 2}));
             return Shown(s);
         }},
        {"rotation target",
         "Error reading rotation target file: row number 4, column 2 holds 1e+300, a value too large to be analysed: "
         "values must lie between -1.8e+19 and 1.8e+19\n\nPlease check rotation target file!",
         [](Session& s) {
             const fs::path target = s.m_folder / "target.dat";
             WriteText(target, "9 0\n9 0\n9 0\n9 1e300\n0 9\n0 9\n0 9\n0 9\n");
             s.m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [&target](CDialogEx& frame) {
                 CDialogEx& page = static_cast<CDialegSampleSizeFrame&>(frame).m_singlePage;
                 page.SetControlText(IDC_S_SAMPLE_SIZE, std::to_string(kOrdinalRows));
                 page.SetControlText(IDC_S_NUM_VARIABLES, std::to_string(kOrdinalItemsCount));
                 page.SetControlText(IDC_S_DATA_FILE, kOrdinalItems);
                 page.SetControlChecked(IDC_S_TARGET, true);  // ticked as a user does
                 page.Click(IDC_S_TARGET);
                 page.SetControlText(IDC_S_TARGET_FILE, target.string());
                 page.Click(IDOK);
             });
             s.m_dialog.Click(IDC_READ_DATA);
             EXPECT_EQ(s.m_dialog.m_statusLine1, "Error in target file!");
             return Shown(s);
         }},
        {"external data",
         "Error reading data file: row number 2, column 1 holds 1e+300, a value too large to be analysed: values must "
         "lie between -1.8e+19 and 1.8e+19\n\nPlease check your file!",
         [](Session&) {
             std::istringstream in("1\n1e300\n3\n");
             CollectedMessages messages;
             ExternalDataScan scan;
             EXPECT_EQ(ScanExternalDataLines(in, messages, scan), -1);
             return messages.texts;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(std::string("large-") + std::to_string(&c - cases), kMoment);
        const std::vector<std::string> shown = c.read(session);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), c.expected);
    }
}

// The largest value taken leaves every number of a detailed report a number.
TEST(HostileFiles, TheLargestValueTakenLeavesNoNanInTheReport)
{
    Session session("largest", kMoment);
    const fs::path file = session.m_folder / "data.dat";
    WriteText(file, OrdinalItemsWith(3, "3 1e9 4 3 4 4 3 3"));
    ASSERT_TRUE(session.ReadData({file.string(), false, kOrdinalRows, kOrdinalItemsCount}));
    ASSERT_TRUE(session.Configure({}));
    session.m_dialog.m_detailedOutput = 1;
    const std::string report = Session::ReadFile(session.Compute());
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(NonNumbers(report), std::vector<std::string>{});
}

// ---- a Solomon half with a constant item ----

// Item 1 is 1 in every row but row 7. The split only informs: the data are
// read, the half without row 7 has no KMO and the halves no ratio ("could
// not be computed" in the dialog and the report), and only that half alone
// cannot be chosen for the analysis.
TEST(HostileFiles, ASolomonHalfWithAConstantItemIsReadWithoutItsIndices)
{
    Session session("solomon", kMoment);
    std::ifstream in(kOrdinalItems);
    std::ostringstream data;
    std::string line;
    for (int row = 1; std::getline(in, line); ++row) data << (row == 7 ? '2' : '1') << line.substr(1) << '\n';
    const fs::path file = session.m_folder / "rare.dat";
    WriteText(file, data.str());
    std::vector<std::string> shown;
    session.m_services.m_dialogs.Expect(IDD_SOLOMON, [&shown](CDialogEx& d) {
        for (int id : {IDC_SOLOMON_KMO_FIRST, IDC_SOLOMON_KMO_SECOND, IDC_SOLOMON_S_INDEX})
            shown.push_back(d.Control(id).text);
        d.Click(IDOK);
    });
    ASSERT_TRUE(session.ReadData({file.string(), false, kOrdinalRows, kOrdinalItemsCount}));
    CxKalderDlg& dialog = session.m_dialog;
    EXPECT_EQ(dialog.m_statusLine1, "Ready!");
    ASSERT_EQ(dialog.m_solomonSplit, 1);
    // Its bootstrap samples would miss row 7: the robust analyses are off,
    // and the message names item 1.
    EXPECT_EQ(Shown(session),
              std::vector<std::string>{"Sorry, the dataset is too homogeneous in order to compute bootstrap analyses."
                                       "\n\nVariables with variance close to zero should be eliminated from the "
                                       "sample\n\nOne bootstrap sample was drawn 9 times, and each draw had a "
                                       "variable whose variance fell below 0.01 (in the last draw: V1). This floor "
                                       "is in the data's own units: data in small units, such as proportions, can "
                                       "be multiplied (by 10 or 100, for instance) to pass it."});
    // The total's row map holds each row's half + 1; row 7 varies item 1.
    const int constantHalf = 1 - (static_cast<int>(dialog.m_totalDataset->m_rowMap->m_elements[6][1]) - 1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[constantHalf], "could not be computed");
    EXPECT_NE(shown[1 - constantHalf], "could not be computed");
    EXPECT_EQ(shown[2], "could not be computed");

    session.m_services.m_messages.m_shown.clear();
    ASSERT_TRUE(session.Configure({IDC_MODULE_EFA, 1, [&](ScriptedDialogHost&, CConfigurationFrame& frame) {
                                       CConfigurationPage& groups = *frame.Page(kDataGroupsTab);
                                       groups.Click(IDC_GROUPS_INCLUDED);
                                       groups.Control(IDC_GROUPS_INCLUDED).selectedItems = {1 - constantHalf};
                                       groups.Click(IDC_GROUPS_ARROW);
                                       groups.Click(IDC_GROUPS_UPDATE);
                                       // Both halves again.
                                       groups.Click(IDC_GROUPS_EXCLUDED);
                                       groups.Control(IDC_GROUPS_EXCLUDED).selectedItems = {0};
                                       groups.Click(IDC_GROUPS_ARROW);
                                   }}));
    EXPECT_EQ(Shown(session), std::vector<std::string>{"Variable number 1 has zero variance in the groups included in "
                                                       "the analysis\n\nPlease, include other groups in the "
                                                       "analysis"});
    dialog.m_detailedOutput = 1;
    const std::string report = Session::ReadFile(session.Compute());
    EXPECT_NE(report.find("Ratio Communatily Index could not be computed: the KMO of a subsample is not defined.\n"),
              std::string::npos);
    EXPECT_NE(report.find("KALDER completed"), std::string::npos);
    EXPECT_EQ(NonNumbers(report), std::vector<std::string>{});
}

// ---- the external-variable files ----

// A file of one column written with decimal commas read as two variables
// without a word, "0,8" read as a reliability of 0, and a reliability of
// 1e-300 accepted (its disattenuated validity printed with 150 digits).
TEST(HostileFiles, ExternalFilesWithDecimalCommasOrATinyReliability)
{
    struct Case {
        const char* name;
        std::string data;
        std::string reliabilities;  // empty: none chosen
        int answer;                 // to the question about the commas (0: none asked)
        std::string message;        // the last message; empty: none
        int variables;              // read; 0: none
    };
    std::string commaData, pointData;
    for (int i = 0; i < kFiveRows; ++i) {
        commaData += std::to_string(i % 7 + 1) + "," + std::to_string(i % 3) + "\n";
        pointData += std::to_string(i % 7 + 1) + "." + std::to_string(i % 3) + "\n";
    }
    const std::string question =
        "Every row of the data file holds two numbers separated by a comma, such as \"1,0\" in row 1.\n\nIf that "
        "comma is a decimal comma, the file holds one variable: write decimal numbers with a point (3.5, not "
        "3,5).\n\nDo you want to read the file as two variables?";
    const std::string advice = "\n\nPlease check your file!";
    const Case cases[] = {
        {"decimal commas", commaData, "", IDNO, question, 0},
        {"two variables after all", commaData, "", IDYES, question, 2},
        {"a reliability with a decimal comma", pointData, "0,8\n", 0,
         "Error reading reliabilities file: row number 1, column 1 holds \"0,8\", a number written with a decimal "
         "comma\n\nWrite decimal numbers with a point (2.5, not 2,5)" + advice, 1},
        {"a tiny reliability", pointData, "1e-300\n", 0,
         "Error reading reliabilities file: row number 1 holds 1e-300, but a reliability must be at least 0.01 and not "
         "larger than 1" + advice, 1},
        {"the smallest reliability", pointData, "0.01\n", 0, "", 1},
        {"a reliability just above 1", pointData, "1.0000001\n", 0,
         "Error reading reliabilities file: row number 1 holds 1.0000001, but a reliability must be at least 0.01 and "
         "not larger than 1" + advice, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(std::string("external-") + std::to_string(&c - cases), kMoment);
        ASSERT_TRUE(session.ReadData({kFiveItems, false, kFiveRows, kFiveItemsCount}));
        session.m_services.m_messages.m_shown.clear();
        const fs::path data = session.m_folder / "external.dat";
        const fs::path reliabilities = session.m_folder / "reliabilities.dat";
        WriteText(data, c.data);
        WriteText(reliabilities, c.reliabilities);
        auto& chooser = session.m_services.m_files.m_answers;
        chooser.push_back(data.string());
        if (!c.reliabilities.empty()) chooser.push_back(reliabilities.string());
        if (c.answer != 0) session.m_services.m_messages.m_answers.push_back(c.answer);
        int variables = -1;
        ASSERT_TRUE(session.Configure({IDC_MODULE_EFA, 1, [&](ScriptedDialogHost& host, CConfigurationFrame& frame) {
                                           host.Expect(IDD_ADVANCED_INDICES, [&](CDialogEx& d) {
                                               CPage5& page = static_cast<CDialegConfiguracionAvanzada&>(d).m_page5;
                                               page.Click(IDC_EXT_BROWSE_DATA);
                                               if (!c.reliabilities.empty()) page.Click(IDC_EXT_BROWSE_RELIABILITIES);
                                               if (page.m_externalDataLoaded) page.Click(IDC_EXT_VALIDITY);
                                               variables = page.m_externalDataLoaded ? page.m_numExternalVariables : 0;
                                               d.Click(IDOK);
                                           });
                                           frame.Page(kModelTab)->Click(IDC_EFA_OTHER);
                                       }}));
        EXPECT_EQ(variables, c.variables);
        const std::vector<std::string> shown = Shown(session);
        EXPECT_EQ(shown.empty() ? std::string() : shown.back(), c.message);
        session.m_dialog.m_duramixRequested = 0;  // its simulation is long and beside the point
        const std::string report = Session::ReadFile(session.Compute());
        ASSERT_NE(report.find("KALDER completed"), std::string::npos);
        EXPECT_EQ(report.find("EXTERNAL VALIDITY STUDY") != std::string::npos, c.variables > 0);
        EXPECT_EQ(NonNumbers(report), std::vector<std::string>{});
    }
}

// ---- a report or score file that cannot be written ----

// A folder "shared" that every user may write, with the sticky bit (as
// /tmp), in which another user made the link "dir" to the folder "private":
// a name through it is refused, with the link's name in the cause. Only the
// superuser may make it; false elsewhere.
bool PlantFolderLink(const fs::path& folder)
{
    fs::create_directory(folder / "shared");
    fs::create_directory(folder / "private");
    return kalder_testing::MakeStickyFolder(folder / "shared") &&
           kalder_testing::PlantLink(folder / "private", folder / "shared" / "dir");
}

// Each is told in a message box with its cause, as the report's own failure
// is, and a score file also in a WARNING line of the report. The cases work
// as root too: a full device, a path through a regular file, a folder where
// a file is expected; the planted link needs root.
TEST(HostileFiles, AnOutputFileThatCannotBeWrittenIsToldWithItsCause)
{
    struct Case {
        const char* name;
        std::function<void(CxKalderDlg&, const fs::path& folder)> choose;
        std::string box;         // {folder} stands for the session's folder
        std::string reportLine;  // empty: no report
        bool planted = false;    // through PlantFolderLink's link
    };
    const std::string notWritten = "The score file could not be written:\n\n";
    const std::string notFollowed =
        "Is a link that another user made in a folder open to all users, so it is not followed: {folder}/shared/dir";
    const Case cases[] = {
        {"report on a full device", [](CxKalderDlg& d, const fs::path&) { d.m_efaOutputFile = "/dev/full"; },
         "The report could not be written completely:\n\n/dev/full\n\nNo space left on device", ""},
        {"report through a regular file",
         [](CxKalderDlg& d, const fs::path& folder) { d.m_efaOutputFile = (folder / "plain" / "efa.txt").string(); },
         "The report file cannot be created:\n\n{folder}/plain/efa.txt\n\nNot a directory", ""},
        {"scores on a full device", [](CxKalderDlg& d, const fs::path&) { d.m_scoresFile = "/dev/full"; },
         notWritten + "/dev/full\n\nNo space left on device",
         "WARNING: the score file could not be written: /dev/full (No space left on device)\n"},
        {"scores through a regular file",
         [](CxKalderDlg& d, const fs::path& folder) { d.m_scoresFile = (folder / "plain" / "scores.dat").string(); },
         notWritten + "{folder}/plain/scores.dat\n\nNot a directory",
         "WARNING: the score file could not be written: {folder}/plain/scores.dat (Not a directory)\n"},
        {"scores on a folder", [](CxKalderDlg& d, const fs::path& folder) { d.m_scoresFile = folder.string(); },
         notWritten + "{folder}\n\nIs a directory",
         "WARNING: the score file could not be written: {folder} (Is a directory)\n"},
        {"DIANA scores on a full device",
         [](CxKalderDlg& d, const fs::path&) {
             d.m_diana = 1;
             d.m_saveDianaScores = 1;
             d.m_dianaScoresFile = "/dev/full";
         },
         "The DIANA scores were not saved: the file /dev/full could not be written completely (No space left on "
         "device)",
         "WARNING: The DIANA scores were not saved: the file /dev/full could not be written completely (No space left "
         "on device)\n"},
        {"report through another user's link in a sticky folder",
         [](CxKalderDlg& d, const fs::path& folder) {
             d.m_efaOutputFile = (folder / "shared" / "dir" / "efa.txt").string();
         },
         "The report file cannot be created:\n\n{folder}/shared/dir/efa.txt\n\n" + notFollowed, "", true},
        {"scores through another user's link in a sticky folder",
         [](CxKalderDlg& d, const fs::path& folder) {
             d.m_scoresFile = (folder / "shared" / "dir" / "scores.dat").string();
         },
         notWritten + "{folder}/shared/dir/scores.dat\n\n" + notFollowed,
         "WARNING: the score file could not be written: {folder}/shared/dir/scores.dat (" + notFollowed + ")\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(std::string("output-") + std::to_string(&c - cases), kMoment);
        const std::string folder = session.m_folder.string();
        const auto placed = [&folder](std::string text) {
            for (size_t at; (at = text.find("{folder}")) != std::string::npos;) text.replace(at, 8, folder);
            return text;
        };
        WriteText(session.m_folder / "plain", "a regular file\n");
        if (c.planted && !PlantFolderLink(session.m_folder)) continue;
        ASSERT_TRUE(session.ReadData({kFiveItems, false, kFiveRows, kFiveItemsCount}));
        ASSERT_TRUE(session.Configure({IDC_MODULE_EFA, 1, nullptr}));
        CxKalderDlg& dialog = session.m_dialog;
        dialog.m_duramixRequested = 0;  // its simulation is long and beside the point
        dialog.m_factorScores = 1;
        dialog.m_scoresFile = (session.m_folder / "scores.dat").string();
        c.choose(dialog, session.m_folder);
        session.m_services.m_messages.m_shown.clear();
        const std::string reportPath = session.Compute();
        ASSERT_EQ(session.m_services.m_messages.m_shown.size(), 1u);
        EXPECT_EQ(session.m_services.m_messages.m_shown[0].text, placed(c.box));
        EXPECT_EQ(session.m_services.m_messages.m_shown[0].icon, MessageIcon::Hand);
        if (c.reportLine.empty()) {
            EXPECT_EQ(reportPath, "");  // no editor for a report not written
            EXPECT_EQ(dialog.m_statusLine1, "Report not written!");
            continue;
        }
        const std::string report = Session::ReadFile(reportPath);
        EXPECT_NE(report.find(placed(c.reportLine)), std::string::npos) << report;
        EXPECT_NE(report.find("KALDER completed"), std::string::npos);
        EXPECT_EQ(NonNumbers(report), std::vector<std::string>{});
    }
}

}  // namespace
