/*
 * Drives whole runs through the main dialog's Compute button, and single RunFrame objects
 * directly. It checks what a run writes and leaves behind: the report's banner, details,
 * references and closing lines, status lines, files opened in the editor, messages, score files,
 * temporaries and the restored options. Each fixture gets a fresh folder per process that the
 * scripted services treat as the current folder, a fixed clock and time zone, and a dialog marked
 * as having data read and an analysis configured. Direct use follows Start, writing to Report(),
 * then one of EndNormally, EndEarly or EndWithError, after which ExpectIdle checks that the end
 * released everything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "app/dialog_computing.h"
#include "pipeline/run_frame.h"
#include "platform/file_access.h"
#include "tests/app/shell_testing.h"
#include "tests/support/fixed_time_zone.h"
#include "tests/support/other_user.h"

namespace fs = std::filesystem;

namespace {

// The 80-dash rule the report prints between its blocks; tests match it exactly.
const std::string kDashes(80, '-');

// Binary mode keeps line ends as written, so the '\r' check sees the real bytes; a file that
// cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A main dialog with data read and an analysis configured, in a folder of
// its own that is the current folder of the scripted services.
class RunFrameTest : public ShellTest {
protected:
    RunFrameTest()
    {
        // The process id in the name keeps test processes that run at once out of one another's
        // folders; remove_all clears a folder left by an earlier process with the same id.
        m_folder = fs::temp_directory_path() / ("kalder-run-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Relative report and score names in these tests resolve against this folder.
        m_services.m_folder.m_folder = m_folder.string();
        // A fixed clock makes the banner's time the same on every run; tests advance it to produce
        // elapsed times.
        m_services.m_clock.m_now = 1797066307;
        // The two flags are set after OnInitDialog, so Compute finds data read and an analysis
        // configured.
        m_dialog.OnInitDialog();
        m_dialog.m_dataRead = 1;
        m_dialog.m_analysisConfigured = 1;
    }
    ~RunFrameTest() override { fs::remove_all(m_folder); }

    // The run's state is back where it was before Compute.
    void ExpectIdle()
    {
        EXPECT_EQ(m_dialog.m_progressDialog, nullptr);
        EXPECT_EQ(m_dialog.m_computing, 0);
        EXPECT_FALSE(m_services.m_dialogs.m_busy);
        // The count is compared with the one taken at member initialisation, before the
        // constructor body ran OnInitDialog. Every matrix made since must therefore be freed.
        EXPECT_EQ(g_matrixRegistry.size(), m_matricesBefore);
        EXPECT_TRUE(g_matrixMarks.empty());
    }

    kalder_testing::FixedTimeZone m_zone;
    fs::path m_folder;
    size_t m_matricesBefore = g_matrixRegistry.size();
};

TEST_F(RunFrameTest, ComputeWritesTheBannerAndTheClosingLinesAndOpensTheReportByItsAbsolutePath)
{
    // Module 1 is the exploratory run and 2 the confirmatory one. Both use one fixture, so the
    // first must leave the dialog idle for the second.
    for (int module : {1, 2}) {
        m_dialog.m_module = module;
        // The editor must get the folder's efa.txt, so the "reports/.." part is resolved even
        // though no reports folder exists.
        m_dialog.m_efaOutputFile = "reports/../efa.txt";  // relative: taken in the current folder
        m_dialog.m_cfaOutputFile = "cfa.txt";
        // Checked after the run, which must give back the value it started with.
        m_dialog.m_dispersionMatrix = 3;
        m_services.m_editor.m_opened.clear();
        const int beeps = m_services.m_dialogs.m_beeps;
        m_dialog.Click(IDC_COMPUTE);
        EXPECT_EQ(m_services.m_dialogs.m_beeps, beeps + 1);  // the normal end sounds once

        const fs::path report = m_folder / (module == 1 ? "efa.txt" : "cfa.txt");
        ASSERT_EQ(m_services.m_editor.m_opened.size(), 1u);
        EXPECT_EQ(m_services.m_editor.m_opened[0], report.string());
        const std::string text = ReadFile(report);
        // rfind from position 0 can only match at the start, so the report must begin with the
        // banner line.
        EXPECT_EQ(text.rfind("\n                                   xK A L D E R   \n\n\n", 0), 0u);
        EXPECT_NE(text.find(module == 1 ? "(EFA)\n\n" : "(CFA)\n\n"), std::string::npos);
        // The banner's dashes, the details of the analysis, nothing from the
        // empty stages, the references, then the closing lines.
        const std::string details = module == 1 ? "\nDETAILS OF EXPLORATORY FACTOR ANALYSIS\n\n"
                                                : "\nDETAILS OF CONFIRMATORY FACTOR ANALYSIS\n\n";
        // The fixed clock and time zone give this time, printed with no zero padding of minutes or
        // seconds.
        EXPECT_NE(text.find("Time: 9:5:7\n" + kDashes + "\n" + details), std::string::npos) << text;
        EXPECT_NE(text.find("\n\n" + kDashes + "\n\nReferences\n\n"), std::string::npos) << text;
        const std::string head = kDashes +
                                 "\n\nKALDER completed\n\n"
                                 "Computing time     : 0.00000000 minutes.\n"
                                 "Matrices generated : ";
        const std::string tail = " \n\nOur last advice: Distrust 5% of statistics, and 95% of statisticians.\n\n";
        // The count of matrices is the only part of the closing that varies. It is cut out between
        // the fixed head and tail and must be a non-empty run of digits.
        const size_t at = text.find(head);
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_GT(text.size(), at + head.size() + tail.size());
        // The count's length is the text's size less the head's end and the tail: text.size() -
        // (at + head.size()) - tail.size().
        const std::string count = text.substr(at + head.size(), text.size() - at - head.size() - tail.size());
        EXPECT_FALSE(count.empty());
        EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << count;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        // The report uses bare "\n" line ends, with no '\r' anywhere.
        EXPECT_EQ(text.find('\r'), std::string::npos);

        EXPECT_EQ(m_dialog.m_statusLine1, module == 1 ? "EFA Computed" : "CFA Computed");
        EXPECT_EQ(m_dialog.m_statusLine2, "Job done!");
        EXPECT_EQ(m_dialog.m_dispersionMatrix, 3);
        EXPECT_EQ(m_app.m_progressTicks, 0u);
        ExpectIdle();
    }
    EXPECT_TRUE(m_services.m_messages.m_shown.empty());
    // One computing dialog is made and destroyed per run, for the two runs.
    EXPECT_EQ(m_services.m_dialogs.m_created, (std::vector<int>{IDD_COMPUTING, IDD_COMPUTING}));
    EXPECT_EQ(m_services.m_dialogs.m_destroyed, (std::vector<int>{IDD_COMPUTING, IDD_COMPUTING}));
}

// Names in Latin-1, as an old archive unpacks them: the report is written
// under its own name's bytes and stays UTF-8, showing the data file's name
// with U+FFFD for each stray byte.
TEST_F(RunFrameTest, AReportNamingAFileInLatin1StaysUtf8AndIsWrittenUnderItsOwnName)
{
    // 0xE9 stands alone here, so the name is not valid UTF-8.
    m_dialog.m_efaOutputFile = "r\xE9sum\xE9-efa.txt";
    m_dialog.m_numGroups = 1;
    m_dialog.m_dataFile = (m_folder / "r\xE9sum\xE9.dat").string();
    m_dialog.Click(IDC_COMPUTE);

    const fs::path report = m_folder / "r\xE9sum\xE9-efa.txt";
    // The editor gets the report name's bytes unchanged.
    EXPECT_EQ(m_services.m_editor.m_opened, std::vector<std::string>{report.string()});
    const std::string text = ReadFile(report);
    // Each stray byte of the data file's name is shown as U+FFFD, so no 0xE9 byte is left in the
    // report.
    const std::string shown = "Participants' scores data file                       : " + m_folder.string() +
                              "/r\uFFFDsum\uFFFD.dat\n";
    EXPECT_NE(text.find(shown), std::string::npos) << text;
    EXPECT_EQ(text.find("\xE9"), std::string::npos);
    ExpectIdle();
}

TEST_F(RunFrameTest, ASecondRunOverwritesTheReportAndAPureBifactorModelKeepsItsFactors)
{
    m_dialog.m_efaOutputFile = "efa.txt";
    m_dialog.m_pureBifactor = 1;
    m_dialog.m_numFactors = 3;
    m_dialog.Click(IDC_COMPUTE);
    // An hour later, so the surviving banner tells which run wrote the file.
    m_services.m_clock.m_now += 3600;
    m_dialog.Click(IDC_COMPUTE);
    const std::string text = ReadFile(m_folder / "efa.txt");
    // find and rfind agree only when the banner occurs once: the second run replaced the file
    // rather than appending to it.
    EXPECT_EQ(text.find("xK A L D E R"), text.rfind("xK A L D E R"));  // one banner: overwritten
    // The first run's time plus the hour.
    EXPECT_NE(text.find("Time: 10:5:7\n"), std::string::npos);
    // A general factor added for the pure bifactor model must be taken off again, leaving the
    // option at 3.
    EXPECT_EQ(m_dialog.m_numFactors, 3);
    EXPECT_EQ(m_services.m_editor.m_opened.size(), 2u);
    ExpectIdle();
}

TEST_F(RunFrameTest, TheComputingTimeHasEightDecimalsUnderAMinuteAndTwoFromAMinuteOn)
{
    struct Case {
        int seconds;
        const char* line;
    };
    const Case cases[] = {
        {30, "Computing time     : 0.50000000 minutes.\n"},
        {59, "Computing time     : 0.98333333 minutes.\n"},
        {60, "Computing time     :  1.00 minutes.\n"},
        {150, "Computing time     :  2.50 minutes.\n"},
        {6000, "Computing time     : 100.00 minutes.\n"},
    };
    m_dialog.m_efaOutputFile = "efa.txt";
    for (const Case& c : cases) {
        // The frame is used directly: Start opens the report, the clock moves by the case's
        // seconds, and EndNormally writes the closing from the elapsed time.
        RunFrame frame(m_dialog, m_dialog.m_efaOutputFile, true);
        ASSERT_TRUE(frame.Start());
        // 30 s is 0.5 minutes and 59 s is 59 / 60 = 0.98333333 with eight decimals; from 60 s on,
        // two decimals right-aligned in five places, so 100.00 takes six.
        m_services.m_clock.m_now += c.seconds;
        // Ticks above 2^32 show the counter's full 64 bits.
        m_app.m_progressTicks = 5000000000u;
        EXPECT_EQ(frame.EndNormally(true), RunOutcome::Done);
        const std::string text = ReadFile(m_folder / "efa.txt");
        EXPECT_NE(text.find(std::string(c.line) + "Matrices generated : 5000000000 \n\n"), std::string::npos)
            << c.seconds << "\n" << text;
        EXPECT_EQ(m_dialog.m_statusLine1, kJobDone);
    }
    ExpectIdle();
}

TEST_F(RunFrameTest, EarlyEndsWriteTheirReasonAndTheShortClosingAndRestoreTheOptions)
{
    struct Case {
        EarlyEnd reason;
        RunOutcome outcome;
        const char* status;
        std::string lines;
    };
    // Only the smoothing stop ends as Done with kJobDone; the other reasons end as Stopped and
    // print their warning and a dash rule before the short closing.
    const Case cases[] = {
        {EarlyEnd::SmoothingStop, RunOutcome::Done, kJobDone, ""},
        {EarlyEnd::MlNotConverged, RunOutcome::Stopped, kAnalysisStopped, kMlWarning + kDashes + "\n\n"},
        {EarlyEnd::MrfaNotConverged, RunOutcome::Stopped, kAnalysisStopped, kMrfaWarning + kDashes + "\n\n"},
        {EarlyEnd::SimplimaxCancelled, RunOutcome::Stopped, kAnalysisStopped, kHaltedWarning + kDashes + "\n\n"},
    };
    m_dialog.m_efaOutputFile = "efa.txt";
    m_dialog.m_pureBifactor = 1;
    m_dialog.m_numFactors = 2;
    m_dialog.m_dispersionMatrix = 1;
    for (const Case& c : cases) {
        m_services.m_editor.m_opened.clear();
        RunFrame frame(m_dialog, m_dialog.m_efaOutputFile, true);
        ASSERT_TRUE(frame.Start());
        // Adds the general factor a pure bifactor run adds, raising m_numFactors; each end must
        // bring it back to 2.
        frame.AddGeneralFactor();
        m_dialog.m_dispersionMatrix = 2;  // a covariance request analysed as correlations
        // Report() dereferences to the report's FILE*, written here as a stage would.
        std::fprintf(*frame.Report(), "STAGES\n");
        // 90 s gives the 1.50000000 minutes of the short closing, whose value sits in a wider
        // field than in the full closing.
        m_services.m_clock.m_now += 90;
        EXPECT_EQ(frame.EndEarly(c.reason), c.outcome);

        // The short closing is two lines, with no dash rule, no count of matrices and no closing
        // advice.
        EXPECT_EQ(ReadFile(m_folder / "efa.txt"),
                  "STAGES\n" + c.lines + "KALDER completed\nComputing time:           1.50000000 minutes.\n");
        EXPECT_EQ(m_dialog.m_statusLine1, c.status);
        EXPECT_EQ(m_dialog.m_statusLine2, "");
        EXPECT_EQ(m_dialog.m_numFactors, 2);
        EXPECT_EQ(m_dialog.m_dispersionMatrix, 1);
        EXPECT_EQ(m_services.m_editor.m_opened, std::vector<std::string>{(m_folder / "efa.txt").string()});
        ExpectIdle();
    }
    EXPECT_EQ(m_services.m_dialogs.m_beeps, 0);  // a short end sounds no beep
    EXPECT_TRUE(m_services.m_messages.m_shown.empty());
}

// Score files opened when the run starts but never written, the run having
// ended early or failed (a stage that threw) before its scores: each old
// file stays byte for byte, and no temporary is left beside it.
TEST_F(RunFrameTest, ScoreFilesThatTheRunNeverWroteKeepTheirOldText)
{
    enum class End { Early, Failed };
    const struct Case {
        const char* name;
        bool exploratory;
        End end;
    } cases[] = {
        {"EFA stopped early", true, End::Early},
        {"EFA failed", true, End::Failed},
        {"CFA stopped by the smoothing report", false, End::Early},
        {"CFA failed", false, End::Failed},
    };
    m_dialog.m_efaOutputFile = "efa.txt";
    m_dialog.m_cfaOutputFile = "cfa.txt";
    m_dialog.m_scoresFile = "orion.dat";
    m_dialog.m_dianaScoresFile = "diana.dat";
    m_dialog.m_factorScores = 1;
    m_dialog.m_saveDianaScores = 1;
    const std::string orion = "old ORION scores\n";
    const std::string diana = "old DIANA sums\n";
    std::ofstream(m_folder / "orion.dat") << orion;
    std::ofstream(m_folder / "diana.dat") << diana;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the frame before the files are checked, so all that its
            // destruction does has been done.
            RunFrame frame(m_dialog, c.exploratory ? m_dialog.m_efaOutputFile : m_dialog.m_cfaOutputFile,
                           c.exploratory);
            ASSERT_TRUE(frame.Start());
            EXPECT_EQ(frame.ScoreFiles()->orion.file.Path(), (m_folder / "orion.dat").string());
            // Only the exploratory frame opens the DIANA file; the confirmatory one leaves its
            // path empty.
            EXPECT_EQ(frame.ScoreFiles()->diana.file.Path().empty(), !c.exploratory);
            std::fprintf(*frame.Report(), "STAGES\n");
            // The confirmatory case ends by the smoothing stop and the exploratory one by the ML
            // stop.
            if (c.end == End::Early)
                frame.EndEarly(c.exploratory ? EarlyEnd::MlNotConverged : EarlyEnd::SmoothingStop);
            else
                frame.EndWithError("A stage failed.");
        }
        // Opened at Start but never written, both score files keep their old text byte for byte.
        EXPECT_EQ(ReadFile(m_folder / "orion.dat"), orion);
        EXPECT_EQ(ReadFile(m_folder / "diana.dat"), diana);
        // Any other name in the folder would be a temporary the run left behind.
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "efa.txt" || name == "cfa.txt" || name == "orion.dat" || name == "diana.dat") << name;
        }
        ExpectIdle();
    }
}

TEST_F(RunFrameTest, AnEndTakesOffOnlyAGeneralFactorThatTheRunAdded)
{
    // The confirmatory driver keeps the number of factors of a pure bifactor
    // model: its smoothing stop must not lower it.
    m_dialog.m_cfaOutputFile = "cfa.txt";
    // A confirmatory frame (false) on a pure bifactor model has added no factor, so the smoothing
    // stop must leave the 2 as it is.
    m_dialog.m_pureBifactor = 1;
    m_dialog.m_numFactors = 2;
    RunFrame frame(m_dialog, m_dialog.m_cfaOutputFile, false);
    ASSERT_TRUE(frame.Start());
    EXPECT_EQ(frame.EndEarly(EarlyEnd::SmoothingStop), RunOutcome::Done);
    EXPECT_EQ(m_dialog.m_numFactors, 2);
}

TEST_F(RunFrameTest, AReportThatCannotBeCreatedOrWrittenIsNamedAndNothingIsOpened)
{
    const fs::path data = m_folder / "items.dat";
    std::ofstream(data) << "1 2 3\n";
    // The link reaches the data file by another name, so the check must follow links, not only
    // compare names.
    fs::create_symlink(data, m_folder / "link.txt");
    m_dialog.m_dataFile = data.string();
    m_dialog.m_statusLine1 = "Exploratory Factor";

    struct Case {
        std::string name;
        std::string named;  // the path the message names
        const char* why;
    };
    const char* created = "cannot be created";
    const char* written = "could not be written completely";
    const char* input = "It is the input file";
    // /dev/full opens but every write to it fails, so the message names it as not written
    // completely. "./sub/../items.dat" passes through a folder that does not exist and must still
    // be known as the data file.
    const Case cases[] = {
        {"missing/folder/efa.txt", (m_folder / "missing/folder/efa.txt").string(), created},
        {"/dev/full", "/dev/full", written},  // opens, but no byte can be written
        {"items.dat", data.string(), input},
        {"./sub/../items.dat", data.string(), input},
        {"link.txt", (m_folder / "link.txt").string(), input},
    };
    for (const Case& c : cases) {
        m_services.m_messages.m_shown.clear();
        m_dialog.m_efaOutputFile = c.name;
        // Checked after each run; none of the cases reaches the analysis, and the value must be
        // unchanged.
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.Click(IDC_COMPUTE);
        ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u) << c.name;
        EXPECT_NE(LastMessage().text.find(c.named), std::string::npos) << LastMessage().text;
        EXPECT_NE(LastMessage().text.find(c.why), std::string::npos) << LastMessage().text;
        EXPECT_EQ(LastMessage().icon, MessageIcon::Hand);
        EXPECT_EQ(m_dialog.m_statusLine1, kReportNotWritten) << c.name;
        EXPECT_NE(m_dialog.m_statusLine2, "Job done!");
        EXPECT_EQ(m_dialog.m_dispersionMatrix, 2);
        ExpectIdle();
    }
    // No case opens the editor.
    EXPECT_TRUE(m_services.m_editor.m_opened.empty());
    EXPECT_EQ(ReadFile(data), "1 2 3\n");  // the user's data are untouched
}

// A report written whole that cannot take its name (a folder took the name
// during the run) is not said to be incomplete: the message says where the
// whole report is kept.
TEST_F(RunFrameTest, AWholeReportThatCannotTakeItsNameIsToldWhereItIsKept)
{
    m_dialog.m_efaOutputFile = "efa.txt";
    RunFrame frame(m_dialog, m_dialog.m_efaOutputFile, true);
    ASSERT_TRUE(frame.Start());
    // A folder holding an entry takes the report's name while the frame is running, so the
    // finished text cannot be put in place.
    fs::create_directories(m_folder / "efa.txt" / "taken");
    frame.EndNormally(true);
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    const fs::path kept = m_folder / "efa.txt.kalder.new";
    EXPECT_EQ(LastMessage().text, "The report could not be put in place:\n\n" + (m_folder / "efa.txt").string() +
                                      "\n\nIs a directory; the name was left as it was, and the complete new text "
                                      "is kept in " +
                                      kept.string());
    // The text kept beside the name is the whole report, closing lines included.
    EXPECT_NE(ReadFile(kept).find("KALDER completed"), std::string::npos);
    EXPECT_EQ(m_dialog.m_statusLine1, kReportNotWritten);
}

// Another user's report and score file in a shared sticky folder are known
// to be refused when the run starts: each is told then, with why and where
// its text will be kept (the first name of those beside it that is free),
// and the run goes on; its end says where the report was kept. The run used
// to say nothing until its end.
TEST_F(RunFrameTest, AFileRefusedWhenTheRunStartsIsToldThenAndTheRunGoesOn)
{
    // Giving a file to another user needs the superuser.
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    const fs::path shared = m_folder / "shared";
    fs::create_directory(shared);
    ASSERT_TRUE(kalder_testing::MakeStickyFolder(shared));
    for (const char* name : {"efa.txt", "scores.dat"}) {
        std::ofstream(shared / name) << "theirs\n";
        // Both files belong to kNobody; Start refuses them and shows the text of kErrorOthersFile
        // for each.
        ASSERT_EQ(::chown((shared / name).c_str(), kalder_testing::kNobody, kalder_testing::kNobody), 0);
    }
    // A text kept from an earlier run takes the first of the names.
    std::ofstream(shared / "scores.dat.kalder.new") << "kept before\n";
    m_dialog.m_efaOutputFile = (shared / "efa.txt").string();
    m_dialog.m_factorScores = 1;
    m_dialog.m_scoresFile = (shared / "scores.dat").string();
    const std::string why = FileErrorText(kErrorOthersFile);
    const auto warning = [&](const std::string& what, const std::string& name, const std::string& kept) {
        return "The " + what + " cannot be written:\n\n" + (shared / name).string() + "\n\n" + why +
               ".\n\nThe analysis goes on, and the complete text will be kept in " + (shared / kept).string() +
               " instead; the end of the analysis tells where it was kept.";
    };
    {
        RunFrame frame(m_dialog, m_dialog.m_efaOutputFile, true);
        ASSERT_TRUE(frame.Start());
        const std::vector<MessageRequest>& shown = m_services.m_messages.m_shown;
        // Both warnings are shown at Start, before any stage, each with the exclamation icon.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].text, warning("report file", "efa.txt", "efa.txt.kalder.new"));
        EXPECT_EQ(shown[1].text, warning("score file", "scores.dat", "scores.dat.kalder.2.new"));
        for (const MessageRequest& box : shown) EXPECT_EQ(box.icon, MessageIcon::Exclamation);
        ASSERT_NE(frame.Report(), nullptr);
        // The report was written whole but could not take its name, so the end reports Failed and
        // a third message says where it is kept.
        EXPECT_EQ(frame.EndNormally(true), RunOutcome::Failed);
    }
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 3u);
    const fs::path kept = shared / "efa.txt.kalder.new";
    EXPECT_EQ(LastMessage().text, "The report could not be put in place:\n\n" + (shared / "efa.txt").string() +
                                      "\n\n" + why +
                                      "; the file was left as it was, and the complete new text is kept in " +
                                      kept.string());
    EXPECT_NE(ReadFile(kept).find("KALDER completed"), std::string::npos);
    // Both refused files keep their owner's text.
    EXPECT_EQ(ReadFile(shared / "efa.txt"), "theirs\n");
    EXPECT_EQ(ReadFile(shared / "scores.dat"), "theirs\n");
    ExpectIdle();
}

TEST_F(RunFrameTest, AReportNameLongerThan255CharactersWorksAndTheEditorGetsThatName)
{
    fs::path folder = m_folder;
    // Four folder names of 80 characters each give a path over 255 characters while each single
    // name stays short.
    for (int i = 0; i < 4; ++i) folder /= std::string(80, static_cast<char>('a' + i));
    fs::create_directories(folder);
    const std::string name = (folder / "efa.txt").string();
    ASSERT_GT(name.size(), 255u);
    m_dialog.m_efaOutputFile = name;
    m_dialog.Click(IDC_COMPUTE);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(m_services.m_editor.m_opened, std::vector<std::string>{name});
}

TEST_F(RunFrameTest, AnEditorThatCannotStartLeavesTheReportAndSaysWhereItIs)
{
    m_dialog.m_efaOutputFile = "efa.txt";
    m_services.m_editor.m_succeeds = false;
    m_dialog.Click(IDC_COMPUTE);
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_NE(LastMessage().text.find((m_folder / "efa.txt").string()), std::string::npos);
    EXPECT_EQ(m_dialog.m_statusLine2, "Job done!");
}

TEST_F(RunFrameTest, ResampleLoopsShowTheirPercentageAndEveryEleventhSampleTheRemainingTime)
{
    // The loop writes its lines into this progress dialog, which the test opens and closes itself.
    m_dialog.OpenProgressDialog();
    CDialogComputing* progress = m_dialog.m_progressDialog;
    const int n = 500;
    const time_t start = m_services.m_clock.m_now;
    ResampleLoopProgress loop(ProgressStage::BootstrapDispersion, n);
    std::vector<int> estimatedAfter;
    std::string estimate;
    for (int b = 0; b < n; ++b) {
        // One second per sample: after the zero-based sample b, b + 1 seconds have passed.
        m_services.m_clock.m_now = start + b + 1;  // one second per sample
        // Cleared before each sample, so a non-empty line means this sample wrote an estimate.
        progress->m_statusLine2 = "";
        loop.SampleDone(b);
        if (b == 0) {
            // The percentage is the floor of 100 b / n for the zero-based b passed, right-aligned
            // in three places: 0 of 500 gives 0.
            EXPECT_EQ(progress->m_statusLine1, "Computing dispersion in bootstrap samples...   0%");
        }
        if (!progress->m_statusLine2.empty()) {
            estimatedAfter.push_back(b);
            if (b == 10) estimate = progress->m_statusLine2;
        }
    }
    // 499 of 500 gives 99, so the loop never shows 100%.
    EXPECT_EQ(progress->m_statusLine1, "Computing dispersion in bootstrap samples...  99%");
    ASSERT_GE(estimatedAfter.size(), 3u);
    EXPECT_EQ(estimatedAfter[0], 10);
    EXPECT_EQ(estimatedAfter[1], 21);
    EXPECT_EQ(estimatedAfter[2], 32);
    // Estimates come at b = 10 + 11 k; the last is 494 (k = 44), giving 45 of them, which is 500 /
    // 11.
    EXPECT_EQ(estimatedAfter.size(), static_cast<size_t>(n / 11));
    // (500 - 10) x 11 s / 10 = 539 s, shown as 9 minutes.
    EXPECT_EQ(estimate, "Estimated time to finish this analysis: 9 minutes\n");
    loop.Finish();
    // Finish replaces the last estimate with a single space.
    EXPECT_EQ(progress->m_statusLine2, " ");

    // The cross-validation loops show no estimate.
    ResampleLoopProgress quiet(ProgressStage::RetamDispersion, 30, false);
    progress->m_statusLine2 = "";
    for (int b = 0; b < 30; ++b) quiet.SampleDone(b);
    EXPECT_EQ(progress->m_statusLine2, "");
    // 29 of 30 gives 96.
    EXPECT_EQ(progress->m_statusLine1,
              "Computing dispersion in random samples for RETAM crossvalidation study...  96%");
    m_dialog.CloseProgressDialog();
}

TEST(RemainingTime, IsTheElapsedTimePerSampleTimesTheSamplesLeft)
{
    // The elapsed time per sample times the samples left: 10 / 10 × 490 = 490 and 42 / 21 × 479 =
    // 958. With no sample done, the result is 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(EstimatedRemainingSeconds(500, 10, 10.0), 490.0);
    EXPECT_DOUBLE_EQ(EstimatedRemainingSeconds(500, 21, 42.0), 958.0);
    EXPECT_DOUBLE_EQ(EstimatedRemainingSeconds(500, 0, 3.0), 0.0);
}

}  // namespace
