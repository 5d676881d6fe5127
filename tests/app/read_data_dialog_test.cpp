/*
 * Exercises the read-data dialog: a frame holding a one-group page and a several-groups page,
 * driven through their controls as a user would. Each test builds the frame or the main dialog
 * against ScriptedServices, which records shown messages and file requests, replays queued
 * file-chooser answers, and runs scripts in place of modal windows. The tests cover the accept
 * checks, the settings one page copies to the other, counts scanned from browsed files, recovery
 * of the last analysis, the modal run that fills a ReadDataTransfer, and the full read command.
 * The fixture makes its own app current for each test and puts the previous one back afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/help_dialog.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data_dialog.h"
#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"
#include "tests/app/scripted_messages.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/temp_files.h"

using kalder_testing::FixturePath;

// g++ 12 warns wrongly about overlapping copies when short literals are
// assigned to strings in inlined code (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

// What the user does to a control of a page.
void Type(CDialogEx& page, int id, const std::string& text) { page.SetControlText(id, text); }
// Flips the stored check state before sending the click, so the page's handler reads the state the
// user leaves behind. Two calls restore the starting state, which is why the tests mark each Tick
// with the state it produces.
void Tick(CDialogEx& page, int id)
{
    page.SetControlChecked(id, !page.Control(id).checked);
    page.Click(id);
}
// Sets checked to true whatever it was and then clicks, so a choice already made stays made; the
// tests use it for the covariance option.
void Choose(CDialogEx& page, int id)
{
    page.SetControlChecked(id, true);
    page.Click(id);
}

// A frame as the main dialog's start values leave it, started.
void StartFrame(CDialegSampleSizeFrame& frame, int multiGroup)
{
    // These values are set before OnInitDialog so the pages start from them. Several rejection
    // cases depend on bootstrap and missing-value handling being on, because they expect an empty
    // samples box or an empty code box to be refused.
    frame.m_multiGroup = multiGroup;
    frame.m_bootstrap = 1;
    frame.m_handleMissingValues = 1;
    frame.m_missingCodeText = "999";
    // Initialisation comes last: it is what builds both pages from the fields set above.
    frame.OnInitDialog();
}

// Pages that pass every check.
void FillValid(CDialegSampleSizeSingle& page)
{
    // Every rejection case breaks exactly one field of this page, so a refusal can only come from
    // that one field.
    Type(page, IDC_S_SAMPLE_SIZE, "10");
    Type(page, IDC_S_NUM_VARIABLES, "4");
    Type(page, IDC_S_DATA_FILE, FixturePath("data_one_group.txt"));
}

void FillValid(CDialegSampleSizeMultiple& page)
{
    // scan_groups.dat scans to 3 participants, 10 variables and 3 groups, so these typed counts
    // agree with what an accept-time scan would put in the boxes.
    Type(page, IDC_M_NUM_GROUPS, "3");
    Type(page, IDC_M_NUM_VARIABLES, "10");
    Type(page, IDC_M_DATA_FILE, FixturePath("scan_groups.dat"));
}

// Shares one app, one set of scripted services and one frame across each test's steps. Members are
// built in declaration order, so m_app exists before the constructor makes it current, and it is
// made current before m_frame is built.
class ReadDataDialogTest : public ::testing::Test {
protected:
    // SetCurrentApp hands back the app that was current until now; keeping it lets the destructor
    // restore it.
    ReadDataDialogTest() : m_previousApp(SetCurrentApp(&m_app)) {}
    ~ReadDataDialogTest() override
    {
        SetCurrentApp(m_previousApp);
        // Runs after the old app is back, so no matrix allocated by one test is still alive when
        // the next test starts.
        FreeAllMatrices();
    }

    // The frame as the main dialog's start values leave it, started.
    void Start(int multiGroup = 0) { StartFrame(m_frame, multiGroup); }

    // A one-group page that passes every check.
    CDialegSampleSizeSingle& ValidSingle()
    {
        // Start with no argument leaves the frame on the one-group setting (multiGroup 0).
        Start();
        FillValid(m_frame.m_singlePage);
        return m_frame.m_singlePage;
    }

    CDialegSampleSizeMultiple& ValidMultiple()
    {
        // Passing 1 starts the frame with several groups selected before that page is filled.
        Start(1);
        FillValid(m_frame.m_multiplePage);
        return m_frame.m_multiplePage;
    }

    // Returns a reference to the live record, so a check made after a later click sees the
    // messages that click added.
    const std::vector<MessageRequest>& Messages() const { return m_services.m_messages.m_shown; }

    // Declared first, so it is built before the app and frame that use it and destroyed after
    // them.
    ScriptedServices m_services;
    CxKalderApp m_app;
    CxKalderApp* m_previousApp;
    CDialegSampleSizeFrame m_frame;
};

// ---- validation ----

struct RejectionCase {
    // Passed to SCOPED_TRACE, so a failure shows which case broke.
    const char* name;
    // Applied to a page that already passes every check; it must break exactly one field.
    std::function<void(CDialegSampleSizePage&)> change;
    // The full message text expected, compared exactly.
    std::string message;
    // The id that must become m_errorControl and be marked red.
    int control;
    // False only for the negative-number cases, where the message is shown but the focus stays
    // where it was.
    bool focusMoves;
};

// Puts the focus on a known id, applies the case's change and presses OK. It then expects exactly
// one message with the Hand icon, the failing control recorded and marked red, the focus moved or
// left according to focusMoves, and the frame still open.
void ExpectRejection(const RejectionCase& c, CDialegSampleSizePage& page, const CDialegSampleSizeFrame& frame,
                     const std::vector<MessageRequest>& shown)
{
    SCOPED_TRACE(c.name);
    // Any id other than the case's control will do here; the focus check at the end only needs to
    // tell whether the refusal moved the focus away from it.
    const int focusBefore = 4242;
    page.GotoDlgCtrl(focusBefore);
    c.change(page);
    // OK on the page runs the checks; a page that passes would end the frame, which the last check
    // rules out.
    page.Click(IDOK);
    // ASSERT rather than EXPECT: with no message, shown[0] below would read past the end.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.message);
    EXPECT_EQ(shown[0].icon, MessageIcon::Hand);
    EXPECT_EQ(page.m_errorControl, c.control);
    EXPECT_TRUE(page.Control(c.control).markedRed);
    EXPECT_EQ(page.m_focusControl, c.focusMoves ? c.control : focusBefore);
    EXPECT_FALSE(frame.HasEnded());
}

TEST_F(ReadDataDialogTest, OneGroupPageRejectsInOrderWithMessageAndControl)
{
    // Missing files are named through the fixture folder so only their absence, not an odd path,
    // causes the refusal.
    const std::string missing = FixturePath("no_such_file.dat");
    // The cases cover each check of the one-group page. An empty name with a ticked labels box
    // gets "does not exist", while an empty scores or matrix name gets "Please, select".
    const RejectionCase cases[] = {
        {"negative N", [](auto& p) { Type(p, IDC_S_SAMPLE_SIZE, "-3"); },
         "Please, check the number of participants in the sample.\n\nIt cannot be a negative number",
         IDC_S_SAMPLE_SIZE, false},
        {"N without digits", [](auto& p) { Type(p, IDC_S_SAMPLE_SIZE, "abc"); },
         "Please, enter the number of participants in the sample", IDC_S_SAMPLE_SIZE, true},
        {"no variables", [](auto& p) { Type(p, IDC_S_NUM_VARIABLES, "0"); }, "Please, enter the number of variables",
         IDC_S_NUM_VARIABLES, true},
        {"no scores file", [](auto& p) { Type(p, IDC_S_DATA_FILE, ""); },
         "Please, select a file name for the Participants' Scores", IDC_S_DATA_FILE, true},
        {"scores file missing", [&](auto& p) { Type(p, IDC_S_DATA_FILE, missing); },
         "The file name for the Participants' Scores does not exist", IDC_S_DATA_FILE, true},
        {"scores file is a folder", [](auto& p) { Type(p, IDC_S_DATA_FILE, KALDER_TEST_DATA); },
         std::string("The file name for the Participants' Scores does not name a file that can be read:\n\n") +
             KALDER_TEST_DATA + "\n\nIs a directory",
         IDC_S_DATA_FILE, true},
        {"no matrix file", [](auto& p) { Choose(p, IDC_S_COVARIANCE); },
         "Please, select a file name for the Variance/Covariance matrix", IDC_S_COVARIANCE_FILE, true},
        {"matrix file missing",
         [&](auto& p) {
             Choose(p, IDC_S_COVARIANCE);
             Type(p, IDC_S_COVARIANCE_FILE, missing);
         },
         "The file name for the Variance/Covariance matrix does not exist", IDC_S_COVARIANCE_FILE, true},
        {"labels without a name", [](auto& p) { Tick(p, IDC_S_LABELS); },
         "The file name for the Variable Labels does not exist", IDC_S_LABELS_FILE, true},
        {"target file missing",
         [&](auto& p) {
             Tick(p, IDC_S_TARGET);
             Type(p, IDC_S_TARGET_FILE, missing);
         },
         "The file name for the Rotation Target Matrix does not exist", IDC_S_TARGET_FILE, true},
        {"no bootstrap samples", [](auto& p) { Type(p, IDC_S_BOOTSTRAP_SAMPLES, ""); },
         "Enter a number of bootstrap samples", IDC_S_BOOTSTRAP_SAMPLES, true},
        {"499 bootstrap samples", [](auto& p) { Type(p, IDC_S_BOOTSTRAP_SAMPLES, "499"); },
         "The minimum number of bootstrap samples is 500", IDC_S_BOOTSTRAP_SAMPLES, true},
        {"5001 bootstrap samples", [](auto& p) { Type(p, IDC_S_BOOTSTRAP_SAMPLES, "5001"); },
         "The maximum number of bootstrap samples is 5000", IDC_S_BOOTSTRAP_SAMPLES, true},
        {"no missing-value code", [](auto& p) { Type(p, IDC_S_MISSING_CODE, ""); }, "Select a missing value code",
         IDC_S_MISSING_CODE, true},
    };
    // Each case gets a new frame, so red marks, focus, ticks and typed text from one case cannot
    // leak into the next.
    for (const RejectionCase& c : cases) {
        CDialegSampleSizeFrame frame;
        StartFrame(frame, 0);
        CDialegSampleSizeSingle& page = frame.m_singlePage;
        FillValid(page);
        // The services outlive the loop, so messages from earlier cases are cleared before the
        // single-message check runs.
        m_services.m_messages.m_shown.clear();
        ExpectRejection(c, page, frame, Messages());
    }
}

TEST_F(ReadDataDialogTest, SeveralGroupsPageRejectsInOrderWithMessageAndControl)
{
    const std::string missing = FixturePath("no_such_file.dat");
    // The same checks on the several-groups page. Zero groups is refused here, while a negative
    // count keeps the focus just as negative N does on the other page.
    const RejectionCase cases[] = {
        {"negative groups", [](auto& p) { Type(p, IDC_M_NUM_GROUPS, "-1"); },
         "Please, check the number of groups.\n\nIt cannot be a negative number", IDC_M_NUM_GROUPS, false},
        {"no groups", [](auto& p) { Type(p, IDC_M_NUM_GROUPS, "0"); }, "Please, enter the number of groups",
         IDC_M_NUM_GROUPS, true},
        {"no variables", [](auto& p) { Type(p, IDC_M_NUM_VARIABLES, ""); }, "Please, enter the number of variables",
         IDC_M_NUM_VARIABLES, true},
        {"no data file", [](auto& p) { Type(p, IDC_M_DATA_FILE, ""); },
         "Please, select a file name for the Participants' Scores", IDC_M_DATA_FILE, true},
        {"data file missing", [&](auto& p) { Type(p, IDC_M_DATA_FILE, missing); },
         "The file name for the Participants' Scores does not exist", IDC_M_DATA_FILE, true},
        {"group labels missing", [](auto& p) { Tick(p, IDC_M_GROUP_LABELS); },
         "The file name for the Group Labels does not exist", IDC_M_GROUP_LABELS_FILE, true},
        {"labels missing", [](auto& p) { Tick(p, IDC_M_LABELS); },
         "The file name for the Variable Labels does not exist", IDC_M_LABELS_FILE, true},
        {"target missing", [](auto& p) { Tick(p, IDC_M_TARGET); },
         "The file name for the Rotation Target Matrix does not exist", IDC_M_TARGET_FILE, true},
        {"499 bootstrap samples", [](auto& p) { Type(p, IDC_M_BOOTSTRAP_SAMPLES, "499"); },
         "The minimum number of bootstrap samples is 500", IDC_M_BOOTSTRAP_SAMPLES, true},
        {"no missing-value code", [](auto& p) { Type(p, IDC_M_MISSING_CODE, ""); }, "Select a missing value code",
         IDC_M_MISSING_CODE, true},
    };
    for (const RejectionCase& c : cases) {
        CDialegSampleSizeFrame frame;
        StartFrame(frame, 1);
        CDialegSampleSizeMultiple& page = frame.m_multiplePage;
        FillValid(page);
        m_services.m_messages.m_shown.clear();
        ExpectRejection(c, page, frame, Messages());
    }
}

// The first OK marks the variables box; after that is corrected and the file name is cleared, the
// second OK must move the red mark rather than add a second one.
TEST_F(ReadDataDialogTest, ALaterFailureMovesTheRedMark)
{
    CDialegSampleSizeSingle& page = ValidSingle();
    Type(page, IDC_S_NUM_VARIABLES, "0");
    page.Click(IDOK);
    Type(page, IDC_S_NUM_VARIABLES, "4");
    Type(page, IDC_S_DATA_FILE, "");
    page.Click(IDOK);
    EXPECT_FALSE(page.Control(IDC_S_NUM_VARIABLES).markedRed);
    EXPECT_TRUE(page.Control(IDC_S_DATA_FILE).markedRed);
    // OnCtlColor reads the mark, so the painted colour must agree with markedRed.
    EXPECT_EQ(page.OnCtlColor(IDC_S_DATA_FILE).background, RGB(255, 0, 0));
}

TEST_F(ReadDataDialogTest, AcceptsTheLimitsAndSkipsWhatIsSwitchedOff)
{
    struct Case {
        const char* name;
        std::function<void(CDialegSampleSizeSingle&)> change;
    };
    // Both bootstrap limits are accepted, and anything switched off is never examined. A
    // covariance matrix needs no sample size.
    const Case cases[] = {
        {"500 samples", [](auto& p) { Type(p, IDC_S_BOOTSTRAP_SAMPLES, "500"); }},
        {"5000 samples", [](auto& p) { Type(p, IDC_S_BOOTSTRAP_SAMPLES, "5000"); }},
        {"bootstrap off, box not examined",
         [](auto& p) {
             // The frame starts with bootstrap on, so one Tick turns it off and the nonsense in
             // the samples box must be ignored.
             Tick(p, IDC_S_BOOTSTRAP);
             Type(p, IDC_S_BOOTSTRAP_SAMPLES, "abc");
         }},
        {"labels and target off, names not examined",
         [](auto& p) {
             // Labels and target are off at start, so a missing name and an empty name alike must
             // pass.
             Type(p, IDC_S_LABELS_FILE, "nowhere.txt");
             Type(p, IDC_S_TARGET_FILE, "");
         }},
        {"a matrix without N",
         [](auto& p) {
             Choose(p, IDC_S_COVARIANCE);
             Type(p, IDC_S_SAMPLE_SIZE, "");
             Type(p, IDC_S_COVARIANCE_FILE, FixturePath("covariance.txt"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDialegSampleSizeFrame frame;
        StartFrame(frame, 0);
        CDialegSampleSizeSingle& page = frame.m_singlePage;
        FillValid(page);
        c.change(page);
        // Accepting ends the frame with IDOK and shows no message.
        page.Click(IDOK);
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(frame.HasEnded());
        EXPECT_EQ(frame.ModalResult(), IDOK);
        EXPECT_EQ(frame.m_multiGroup, 0);
        // The one-group page reports its group count as the text "1" and multiGroup as 0.
        EXPECT_EQ(frame.m_numGroupsText, "1");
    }
}

// ---- mirroring ----

TEST_F(ReadDataDialogTest, SharedSettingsFollowFromEitherPage)
{
    // The frame starts with bootstrap and missing values on and labels and target off, which the
    // comments on the Ticks below follow from.
    Start();
    CDialegSampleSizeSingle& single = m_frame.m_singlePage;
    CDialegSampleSizeMultiple& multiple = m_frame.m_multiplePage;

    Tick(single, IDC_S_BOOTSTRAP);  // off
    Tick(single, IDC_S_LABELS);     // on
    // Check boxes take effect on the other page at once, including the enabled state of the
    // controls they govern; no tab change is needed.
    EXPECT_EQ(multiple.m_bootstrap, 0);
    EXPECT_FALSE(multiple.Control(IDC_M_BOOTSTRAP).checked);
    EXPECT_FALSE(multiple.Control(IDC_M_BOOTSTRAP_SAMPLES).enabled);
    EXPECT_EQ(multiple.m_hasVariableLabels, 1);
    EXPECT_TRUE(multiple.Control(IDC_M_LABELS).checked);
    EXPECT_TRUE(multiple.Control(IDC_M_LABELS_FILE).enabled);
    EXPECT_TRUE(multiple.Control(IDC_M_BROWSE_LABELS).enabled);

    Tick(multiple, IDC_M_MISSING);  // off
    Tick(multiple, IDC_M_TARGET);   // on
    EXPECT_EQ(single.m_handleMissingValues, 0);
    EXPECT_FALSE(single.Control(IDC_S_MISSING).checked);
    EXPECT_FALSE(single.Control(IDC_S_MISSING_CODE).enabled);
    EXPECT_TRUE(single.Control(IDC_S_TARGET).checked);
    EXPECT_TRUE(single.Control(IDC_S_TARGET_FILE).enabled);

    // Typed texts and the encoding go across when the tab changes.
    Type(single, IDC_S_SAMPLE_SIZE, "250");
    Type(single, IDC_S_NUM_VARIABLES, "7");
    Type(single, IDC_S_MISSING_CODE, "-1");
    Type(single, IDC_S_DATA_FILE, "scores.dat");
    single.SetControlSelection(IDC_S_ENCODING, 1);
    // Typed texts and the encoding only go across on a tab change, so the values are checked after
    // it.
    m_frame.OnTcnSelchangeTabs(1);
    EXPECT_EQ(m_frame.m_currentPage, 1);
    EXPECT_EQ(multiple.m_sampleSizeText, "250");
    EXPECT_EQ(multiple.Control(IDC_M_NUM_VARIABLES).text, "7");
    EXPECT_EQ(multiple.Control(IDC_M_MISSING_CODE).text, "-1");
    EXPECT_EQ(multiple.Control(IDC_M_ENCODING).selection, 1);
    // Each page keeps its own data file name.
    EXPECT_EQ(multiple.Control(IDC_M_DATA_FILE).text, "");  // not shared

    Type(multiple, IDC_M_NUM_VARIABLES, "12");
    Type(multiple, IDC_M_BOOTSTRAP_SAMPLES, "800");
    // Groups exist only on this page; going back must leave the one-group page's N at 250.
    Type(multiple, IDC_M_NUM_GROUPS, "3");
    m_frame.OnTcnSelchangeTabs(0);
    EXPECT_EQ(single.Control(IDC_S_NUM_VARIABLES).text, "12");
    EXPECT_EQ(single.Control(IDC_S_BOOTSTRAP_SAMPLES).text, "800");
    EXPECT_EQ(single.Control(IDC_S_SAMPLE_SIZE).text, "250");
}

// ---- Browse ----

TEST_F(ReadDataDialogTest, BrowsingAScoresFileFillsNAndP)
{
    Start();
    CDialegSampleSizeSingle& single = m_frame.m_singlePage;
    m_services.m_files.m_answers.push_back(FixturePath("scan_scores.dat"));  // rows of 5, 5 and 4 numbers
    // The browse click takes the first queued answer as the chosen file and records the request it
    // made.
    single.Click(IDC_S_BROWSE_DATA);
    ASSERT_EQ(m_services.m_files.m_requests.size(), 1u);
    const FileChoice& asked = m_services.m_files.m_requests[0];
    EXPECT_EQ(asked.title, "PARTICIPANTS' SCORES: Choose your input file");
    EXPECT_EQ(asked.filter, kDataFileTypes);
    EXPECT_EQ(asked.defaultName, "*.dat");
    EXPECT_EQ(single.Control(IDC_S_DATA_FILE).text, FixturePath("scan_scores.dat"));
    // The three rows of the file give N of 3.
    EXPECT_EQ(single.Control(IDC_S_SAMPLE_SIZE).text, "3");
    EXPECT_EQ(single.Control(IDC_S_NUM_VARIABLES).text, "5");
    // The counts now come from the file, which paints the count boxes green.
    EXPECT_TRUE(single.m_countsFromFile);
    EXPECT_EQ(single.OnCtlColor(IDC_S_NUM_VARIABLES).background, RGB(0, 128, 0));
    // backgroundColour is the colour the control was actually given, not just what OnCtlColor
    // returns.
    EXPECT_EQ(single.Control(IDC_S_NUM_VARIABLES).backgroundColour, RGB(0, 128, 0)) << "painted through the table";
    EXPECT_EQ(single.Control(IDC_GROUP_SIZES).textColour, RGB(55, 69, 166));
    EXPECT_EQ(m_frame.m_multiplePage.Control(IDC_M_NUM_VARIABLES).text, "5");

    // An accept that is refused ends the green of the counts on the screen too.
    single.SetControlText(IDC_S_BOOTSTRAP_SAMPLES, "");
    // The refusal here is about the samples box, yet the counts that came from the file lose their
    // green as well.
    single.Click(IDOK);
    EXPECT_EQ(single.m_errorControl, IDC_S_BOOTSTRAP_SAMPLES);
    EXPECT_NE(single.Control(IDC_S_SAMPLE_SIZE).backgroundColour, RGB(0, 128, 0));
    EXPECT_NE(single.Control(IDC_S_NUM_VARIABLES).backgroundColour, RGB(0, 128, 0));
}

TEST_F(ReadDataDialogTest, BrowsingASeveralGroupsFileFillsNPAndGroups)
{
    Start(1);
    CDialegSampleSizeMultiple& multiple = m_frame.m_multiplePage;
    // Codes 2, 1 and 3, then ten values on each line.
    m_services.m_files.m_answers.push_back(FixturePath("scan_groups.dat"));
    // Scanning a several-groups file fills N, p and the count of distinct group codes together.
    multiple.Click(IDC_M_BROWSE_DATA);
    // N on this page lives in a member, not in a box, which is why it is read from
    // m_sampleSizeText.
    EXPECT_EQ(multiple.m_sampleSizeText, "3");
    EXPECT_EQ(multiple.Control(IDC_M_NUM_VARIABLES).text, "10");
    EXPECT_EQ(multiple.Control(IDC_M_NUM_GROUPS).text, "3");
    // Records that the file has been scanned.
    EXPECT_EQ(multiple.m_fileScanned, 1);
}

TEST_F(ReadDataDialogTest, ScanCountsFieldsUpToTheFirstTextField)
{
    const kalder_testing::TempPath file("scan_text.dat");
    const std::string& path = file.Path();
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("1;2:3/4\n\n5,6 x 7\n1 2 3 4\n", f);
    // The file holds four lines, one of them empty; the blank line still counts as a row, which
    // gives numRows 4.
    std::fclose(f);
    const DataFileScan scan = ScanParticipantsFile(path, false);
    EXPECT_TRUE(scan.opened);
    EXPECT_EQ(scan.numRows, 4);
    EXPECT_EQ(scan.numVariables, 4);  // counts 4, 0, 3 and 4
    // A path that does not exist gives opened false instead of throwing.
    EXPECT_FALSE(ScanParticipantsFile(path + ".none", false).opened);
}

TEST_F(ReadDataDialogTest, LabelTargetMatrixAndGroupLabelFilesFillOnlyEmptyCounts)
{
    Start(1);
    CDialegSampleSizeSingle& single = m_frame.m_singlePage;
    CDialegSampleSizeMultiple& multiple = m_frame.m_multiplePage;
    // Queues one chooser answer; each browse click uses up the oldest one.
    auto answer = [&](const char* name) { m_services.m_files.m_answers.push_back(FixturePath(name)); };

    // p 0: the four lines of the labels file become p on both pages.
    answer("labels_four.txt");
    multiple.Click(IDC_M_BROWSE_LABELS);  // disabled until labels are ticked
    // An empty request list shows the disabled button made no file request.
    EXPECT_TRUE(m_services.m_files.m_requests.empty());
    Tick(multiple, IDC_M_LABELS);
    multiple.Click(IDC_M_BROWSE_LABELS);
    EXPECT_EQ(m_services.m_files.m_requests.back().filter, kTextFileTypes);
    // A count from a browsed file goes to both pages at once, without a tab change.
    EXPECT_EQ(single.Control(IDC_S_NUM_VARIABLES).text, "4");
    EXPECT_EQ(multiple.Control(IDC_M_NUM_VARIABLES).text, "4");
    EXPECT_EQ(single.Control(IDC_S_LABELS_FILE).text, FixturePath("labels_four.txt"));
    EXPECT_TRUE(single.m_countsFromFile && multiple.m_countsFromFile);

    // p already given: a target of five lines leaves it.
    answer("target.txt");
    // Target is off at start, so this Tick enables its browse button.
    Tick(single, IDC_S_TARGET);
    single.Click(IDC_S_BROWSE_TARGET);
    EXPECT_EQ(single.Control(IDC_S_NUM_VARIABLES).text, "4");
    // The chosen target name is copied to the other page straight away.
    EXPECT_EQ(multiple.Control(IDC_M_TARGET_FILE).text, FixturePath("target.txt"));

    // A matrix file's lines replace p.
    answer("covariance.txt");
    Choose(single, IDC_S_COVARIANCE);
    single.Click(IDC_S_BROWSE_COVARIANCE);
    // The matrix file has three lines, and unlike labels and target it overwrites the p already
    // given.
    EXPECT_EQ(single.Control(IDC_S_NUM_VARIABLES).text, "3");

    // Group labels: the count of groups is filled only while it is below 1,
    // whatever p is.
    Type(multiple, IDC_M_NUM_VARIABLES, "0");
    Type(multiple, IDC_M_NUM_GROUPS, "5");
    // The group-labels browse is enabled only while its box is ticked.
    Tick(multiple, IDC_M_GROUP_LABELS);
    answer("group_labels_utf8.txt");
    multiple.Click(IDC_M_BROWSE_GROUP_LABELS);
    // A group count of 5 is kept even though p is 0.
    EXPECT_EQ(multiple.Control(IDC_M_NUM_GROUPS).text, "5");
    Type(multiple, IDC_M_NUM_VARIABLES, "9");
    Type(multiple, IDC_M_NUM_GROUPS, "0");
    answer("group_labels_utf8.txt");
    multiple.Click(IDC_M_BROWSE_GROUP_LABELS);
    // With the groups at 0 the count is filled from the labels file, while p is 9, showing p plays
    // no part.
    EXPECT_EQ(multiple.Control(IDC_M_NUM_GROUPS).text, "2");
    EXPECT_EQ(multiple.Control(IDC_M_GROUP_LABELS_FILE).text, FixturePath("group_labels_utf8.txt"));
}

// A chosen file that cannot be read is told with its name and cause; a
// named pipe, whose open once stopped the program, is refused at once (a
// blocked open would never return: the alarm ends the test program).
TEST_F(ReadDataDialogTest, AnUnreadableChoiceLeavesTheCounts)
{
    // Keeps the test program from hanging forever if an open blocks.
    const kalder_testing::HangAlarm hang;
    Start();
    CDialegSampleSizeSingle& single = m_frame.m_singlePage;
    Type(single, IDC_S_SAMPLE_SIZE, "10");
    kalder_testing::TempPath pipe("pipe.dat");
    // mkfifo creates a named pipe that only the owner may read or write; a refusal to create it
    // stops the test before any browse.
    ASSERT_EQ(::mkfifo(pipe.Path().c_str(), 0600), 0);
    m_services.m_files.m_answers.push_back(pipe.Path());
    // The pipe is chosen first and the missing file second; each must give its own message and
    // leave the counts alone.
    single.Click(IDC_S_BROWSE_DATA);
    m_services.m_files.m_answers.push_back(FixturePath("no_such_file.dat"));
    single.Click(IDC_S_BROWSE_DATA);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].text, std::string(kScanErrorMessage) + "\n\n" + pipe.Path() +
                                      "\n\nIs a named pipe (FIFO), not a regular file");
    EXPECT_EQ(Messages()[1].text, std::string(kScanErrorMessage) + "\n\n" + FixturePath("no_such_file.dat") +
                                      "\n\nNo such file or directory");
    // Scan errors use no icon, unlike the Hand of the accept checks.
    EXPECT_EQ(Messages()[1].icon, MessageIcon::None);
    // The N typed before browsing survives both failed scans.
    EXPECT_EQ(single.Control(IDC_S_SAMPLE_SIZE).text, "10");
    // A cancelled chooser changes nothing.
    single.Click(IDC_S_BROWSE_DATA);
    // No answer is queued, so the chooser returns nothing. The box still shows the last chosen
    // name, because a failed scan does not take the name back out.
    EXPECT_EQ(single.Control(IDC_S_DATA_FILE).text, FixturePath("no_such_file.dat"));
}

TEST_F(ReadDataDialogTest, SeveralGroupsAcceptScansAFileThatWasTypedIn)
{
    CDialegSampleSizeMultiple& page = ValidMultiple();
    // The typed 9 groups and 9 variables are wrong on purpose; accept scans the file and
    // overwrites them.
    Type(page, IDC_M_NUM_GROUPS, "9");
    Type(page, IDC_M_NUM_VARIABLES, "9");
    page.Click(IDOK);
    ASSERT_TRUE(m_frame.HasEnded());
    EXPECT_EQ(m_frame.m_multiGroup, 1);
    // The frame's results carry the scanned N 3, p 10 and 3 groups, not the typed values.
    EXPECT_EQ(m_frame.m_sampleSizeText, "3");
    EXPECT_EQ(m_frame.m_numVariablesText, "10");
    EXPECT_EQ(m_frame.m_numGroupsText, "3");
    // The several-groups file goes into its own field.
    EXPECT_EQ(m_frame.m_multiGroupDataFile, FixturePath("scan_groups.dat"));
    EXPECT_EQ(m_frame.m_dataKind, 0);
}

TEST_F(ReadDataDialogTest, SeveralGroupsAcceptStaysOpenWhenTheScanFails)
{
    CDialegSampleSizeMultiple& page = ValidMultiple();
    Type(page, IDC_M_NUM_GROUPS, "2");
    // empty.dat fails the scan at accept, so the frame must stay open.
    Type(page, IDC_M_DATA_FILE, FixturePath("empty.dat"));
    page.Click(IDOK);
    EXPECT_FALSE(m_frame.HasEnded());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, kScanErrorMessage);
    EXPECT_EQ(page.m_errorControl, IDC_M_DATA_FILE);
    // The typed counts are kept when the scan fails.
    EXPECT_EQ(page.Control(IDC_M_NUM_GROUPS).text, "2");
    EXPECT_EQ(page.Control(IDC_M_NUM_VARIABLES).text, "10");
}

// ---- recover ----

TEST_F(ReadDataDialogTest, RecoverLoadsTheLastAnalysisFromTheSettings)
{
    // The settings section that ReadLastAnalysis reads from.
    auto& last = m_services.m_settings.m_values[kLastAnalysisSection];
    last = {{"Data of last analysis", "Friday, December 11, 2026"},
            {"Time of last analysis", "10:15"},
            {"Last data file", "/data/scores.dat"},
            {"Last multi-group data file", "/data/groups.dat"},
            {"Last correlation file", "/data/matrix.dat"},
            {"Last multi-group labels file", "/data/groups.txt"},
            {"Last variable labels file", "/data/labels.txt"},
            {"Last target file", "/data/target.dat"},
            {"Sample size", "250"},
            {"Number of groups", "4"},
            {"Number of variables", "12"},
            {"Bootstrap", "0"},
            {"Bootstrap samples", "1000"},
            {"Target", "1"},
            {"Missing values", "1"},
            {"Missing values code", "-9"},
            {"Text encoding", "1"},
            {"Matrix analysed", "0"},
            {"Variable labels", "1"},
            {"Group labels", "1"}};
    // Read before Start, so the frame's initialisation can show the date and enable Recover.
    m_app.ReadLastAnalysis();
    Start();
    CDialegSampleSizeSingle& single = m_frame.m_singlePage;
    CDialegSampleSizeMultiple& multiple = m_frame.m_multiplePage;
    // The date and time are joined with the time in parentheses and no space.
    EXPECT_EQ(single.Control(IDC_S_LAST_DATE).text, "Friday, December 11, 2026(10:15)");

    // Recover on the one-group page fills its boxes and ticks from the saved values.
    single.Click(IDC_S_RECOVER);
    EXPECT_EQ(single.Control(IDC_S_SAMPLE_SIZE).text, "250");
    EXPECT_EQ(single.Control(IDC_S_NUM_VARIABLES).text, "12");
    EXPECT_EQ(single.Control(IDC_S_DATA_FILE).text, "/data/scores.dat");
    EXPECT_EQ(single.Control(IDC_S_COVARIANCE_FILE).text, "/data/matrix.dat");
    EXPECT_EQ(single.Control(IDC_S_LABELS_FILE).text, "/data/labels.txt");
    EXPECT_TRUE(single.Control(IDC_S_LABELS).checked);
    EXPECT_TRUE(single.Control(IDC_S_TARGET).checked);
    EXPECT_FALSE(single.Control(IDC_S_BOOTSTRAP).checked);
    EXPECT_EQ(single.Control(IDC_S_BOOTSTRAP_SAMPLES).text, "1000");
    EXPECT_EQ(single.Control(IDC_S_MISSING_CODE).text, "-9");
    EXPECT_EQ(single.Control(IDC_S_ENCODING).selection, 1);
    // The highlight flag is off again once recovery is done, yet the boxes keep their colour
    // because it was stored in the colour table.
    EXPECT_FALSE(single.m_highlightLastConfig);
    // The window paints from the table: the recovered boxes stay blue.
    EXPECT_EQ(single.Control(IDC_S_DATA_FILE).backgroundColour, RGB(89, 165, 253));
    EXPECT_EQ(single.Control(IDC_S_DATA_FILE).textColour, RGB(255, 255, 255));
    // Check boxes take no highlight colour.
    EXPECT_FALSE(single.Control(IDC_S_BOOTSTRAP).backgroundColour.has_value());
    // The shared values, the several-groups data file and the encoding also reach the other page.
    EXPECT_EQ(multiple.Control(IDC_M_DATA_FILE).text, "/data/groups.dat");
    EXPECT_EQ(multiple.Control(IDC_M_NUM_VARIABLES).text, "12");
    EXPECT_EQ(multiple.Control(IDC_M_ENCODING).selection, 1);
    // The one-group button leaves the groups alone.
    EXPECT_EQ(multiple.Control(IDC_M_NUM_GROUPS).text, "0");
    EXPECT_FALSE(multiple.Control(IDC_M_GROUP_LABELS).checked);

    // Recover on the several-groups page fills in the groups and the group labels.
    multiple.Click(IDC_M_RECOVER);
    EXPECT_EQ(multiple.Control(IDC_M_NUM_GROUPS).text, "4");
    EXPECT_TRUE(multiple.Control(IDC_M_GROUP_LABELS).checked);
    EXPECT_EQ(multiple.Control(IDC_M_GROUP_LABELS_FILE).text, "/data/groups.txt");
}

TEST_F(ReadDataDialogTest, RecoverIsDisabledWithoutALastAnalysis)
{
    // The settings are empty here, so nothing has been read.
    Start();
    EXPECT_FALSE(m_frame.m_singlePage.Control(IDC_S_RECOVER).enabled);
    EXPECT_FALSE(m_frame.m_multiplePage.Control(IDC_M_RECOVER).enabled);
    Type(m_frame.m_singlePage, IDC_S_NUM_VARIABLES, "6");
    // A click on the disabled button must change nothing.
    m_frame.m_singlePage.Click(IDC_S_RECOVER);
    EXPECT_EQ(m_frame.m_singlePage.Control(IDC_S_NUM_VARIABLES).text, "6");
}

TEST_F(ReadDataDialogTest, RecoveredBoxesAreHighlightedWhileTheyArePainted)
{
    Start();
    CDialegSampleSizeSingle& single = m_frame.m_singlePage;
    // With the flag on, OnCtlColor gives file boxes the highlight and check boxes no colour.
    single.m_highlightLastConfig = true;
    EXPECT_EQ(single.OnCtlColor(IDC_S_DATA_FILE).background, RGB(89, 165, 253));
    EXPECT_FALSE(single.OnCtlColor(IDC_S_BOOTSTRAP).background.has_value());
    single.m_highlightLastConfig = false;
    // With the flag off, edit boxes paint white and the group frames keep their blue text.
    EXPECT_EQ(single.OnCtlColor(IDC_S_NUM_VARIABLES).background, RGB(255, 255, 255));
    EXPECT_EQ(single.OnCtlColor(IDC_GROUP_FILES).text, RGB(55, 69, 166));
}

// ---- the modal frame ----

TEST_F(ReadDataDialogTest, TheFramesTabsShowThePagesAndHandBackTheAcceptedOne)
{
    ReadDataTransfer transfer;
    // Start values like those of StartFrame, plus a data file name that the several-groups accept
    // must leave alone.
    transfer.m_bootstrap = transfer.m_handleMissingValues = 1;
    transfer.m_missingCodeText = "999";
    transfer.m_dataFile = "kept.dat";
    // The script runs while the modal frame is open, standing in for the user.
    m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [](CDialogEx& d) {
        auto& frame = static_cast<CDialegSampleSizeFrame&>(d);
        // A reference to the live tab state, so the later selection check sees the change.
        const ControlState& tabs = frame.Control(IDC_SAMPLE_TABS);
        EXPECT_EQ(tabs.items.size(), 2u);
        EXPECT_EQ(tabs.selection, 0);
        EXPECT_TRUE(frame.m_singlePage.IsShowing());
        Type(frame.m_singlePage, IDC_S_NUM_VARIABLES, "10");
        // The one-group page's p goes across on this tab change.
        frame.SelectTab(IDC_SAMPLE_TABS, 1);
        EXPECT_EQ(tabs.selection, 1);
        CDialogEx& page = frame.m_multiplePage;
        EXPECT_EQ(page.Control(IDC_M_NUM_VARIABLES).text, "10");
        Type(page, IDC_M_NUM_GROUPS, "3");
        Type(page, IDC_M_DATA_FILE, FixturePath("scan_groups.dat"));
        page.Click(IDOK);
    });
    // The accepted page's values reach the transfer only on IDOK.
    EXPECT_EQ(RunReadDataDialog(transfer), IDOK);
    // Exactly one modal window was run; no help or other dialog was opened.
    EXPECT_EQ(m_services.m_dialogs.m_modalRuns, (std::vector<int>{IDD_SAMPLE_SIZE_FRAME}));
    EXPECT_EQ(transfer.m_multiGroup, 1);
    EXPECT_EQ(transfer.m_numGroupsText, "3");
    EXPECT_EQ(transfer.m_numVariablesText, "10");
    // An accept on the several-groups page does not touch the one-group data file.
    EXPECT_EQ(transfer.m_dataFile, "kept.dat");
}

TEST_F(ReadDataDialogTest, CancelEscOrClosingLeaveTheTransferUntouched)
{
    ReadDataTransfer transfer;
    transfer.m_numVariablesText = "5";
    m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [](CDialogEx& d) {
        auto& frame = static_cast<CDialegSampleSizeFrame&>(d);
        Type(frame.m_singlePage, IDC_S_NUM_VARIABLES, "10");
        // Cancelling after typing must leave the transfer's p as it was.
        frame.m_singlePage.Click(IDCANCEL);
    });
    EXPECT_EQ(RunReadDataDialog(transfer), IDCANCEL);
    // No script: the window is closed (Esc) as soon as it opens, on the tab
    // of several groups.
    transfer.m_multiGroup = 1;
    int shownTab = -1;
    m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [&shownTab](CDialogEx& d) {
        shownTab = d.Control(IDC_SAMPLE_TABS).selection;
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(RunReadDataDialog(transfer), IDCANCEL);
    EXPECT_EQ(shownTab, 1);
    // No script is queued for this run, so the window closes as soon as it opens.
    EXPECT_EQ(RunReadDataDialog(transfer), IDCANCEL);
    EXPECT_EQ(transfer.m_numVariablesText, "5");
}

TEST_F(ReadDataDialogTest, EveryHelpButtonOpensItsTopic)
{
    Start();
    // Each help button id is paired with the topic it must open; both pages have buttons with
    // topics 9 to 12.
    const struct {
        CDialogEx* page;
        int button;
        int topic;
    } buttons[] = {
        {&m_frame.m_singlePage, 1252, 7},    {&m_frame.m_singlePage, 1254, 8},
        {&m_frame.m_singlePage, 1256, 9},    {&m_frame.m_singlePage, 1258, 10},
        {&m_frame.m_singlePage, 1260, 11},   {&m_frame.m_singlePage, 1262, 12},
        {&m_frame.m_multiplePage, 1282, 36}, {&m_frame.m_multiplePage, 1236, 35},
        {&m_frame.m_multiplePage, 1280, 9},  {&m_frame.m_multiplePage, 1278, 10},
        {&m_frame.m_multiplePage, 1276, 11}, {&m_frame.m_multiplePage, 1274, 12},
    };
    for (const auto& b : buttons) {
        // Stays 0 if no help dialog runs, so a dead button fails the check.
        int shown = 0;
        // Queued before each click, since every script covers one modal run.
        m_services.m_dialogs.Expect(IDD_HELP,
                                    [&shown](CDialogEx& help) { shown = static_cast<CDialogHelp&>(help).m_topic; });
        b.page->Click(b.button);
        EXPECT_EQ(shown, b.topic) << "button " << b.button;
    }
}

// ---- the command ----

TEST_F(ReadDataDialogTest, ReadDataThroughTheDialogEndsReady)
{
    // InstallReadDataDialogs changes this global; the copy is put back at the end so other tests
    // see the original steps.
    const ReadDataSteps saved = g_readDataSteps;
    InstallReadDataDialogs();
    CxKalderDlg dialog;
    // The command reaches the main dialog through the app, so it is set before the click and
    // cleared afterwards.
    m_app.m_mainDialog = &dialog;
    // Gives the dialog the start values the frame is built from.
    dialog.SetStartValues();
    m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [](CDialogEx& frame) {
        CDialogEx& page = static_cast<CDialegSampleSizeFrame&>(frame).m_singlePage;
        Type(page, IDC_S_SAMPLE_SIZE, "10");
        Type(page, IDC_S_NUM_VARIABLES, "4");
        Type(page, IDC_S_DATA_FILE, FixturePath("data_one_group.txt"));
        // Turns bootstrap off, so the read skips the bootstrap step.
        Tick(page, IDC_S_BOOTSTRAP);
        page.Click(IDOK);
    });
    // Runs the frame, then reads the file with the accepted values.
    dialog.OnBnClickedReadData();
    EXPECT_EQ(dialog.m_dataRead, 1);
    EXPECT_EQ(dialog.m_statusLine1, "Ready!");
    EXPECT_EQ(dialog.m_numVariables, 4);
    // The read allocated the datasets and the model, and they are freed here.
    dialog.FreeDatasets(dialog.m_numGroups);
    FreeCfaModel(&dialog.m_cfaModel);
    m_app.m_mainDialog = nullptr;
    g_readDataSteps = saved;
}

}  // namespace

namespace {

// A file of blank-separated values with "2,5" in row 3, column 3: the scan
// names it and fills no counts, and when the user types the counts and
// accepts, the reader refuses the file with the same words; nothing is read.
TEST_F(ReadDataDialogTest, ADecimalCommaFileIsRefusedAtBrowseAndAtRead)
{
    const ReadDataSteps saved = g_readDataSteps;
    InstallReadDataDialogs();
    CxKalderDlg dialog;
    m_app.m_mainDialog = &dialog;
    dialog.SetStartValues();
    const std::string path = FixturePath("data_decimal_comma.txt");
    std::string sampleAfterBrowse, variablesAfterBrowse;
    // The chooser answer is queued before the frame opens, so the browse inside the script uses
    // it.
    m_services.m_files.m_answers.push_back(path);
    m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [&](CDialogEx& frame) {
        CDialogEx& page = static_cast<CDialegSampleSizeFrame&>(frame).m_singlePage;
        page.Click(IDC_S_BROWSE_DATA);
        sampleAfterBrowse = page.Control(IDC_S_SAMPLE_SIZE).text;
        variablesAfterBrowse = page.Control(IDC_S_NUM_VARIABLES).text;
        Type(page, IDC_S_SAMPLE_SIZE, "10");
        Type(page, IDC_S_NUM_VARIABLES, "4");
        // The typed counts pass the accept checks, so the refusal can only come from the reader.
        page.Click(IDOK);
    });
    dialog.OnBnClickedReadData();
    const std::string expected = "row number 3, column 3 holds \"2,5\", a number written with a decimal comma";
    // One message comes from the browse scan and one from the read; each must name the same cell.
    ASSERT_EQ(Messages().size(), 2u);
    for (const MessageRequest& shown : Messages()) {
        EXPECT_NE(shown.text.find(expected), std::string::npos) << shown.text;
        EXPECT_EQ(shown.icon, MessageIcon::Hand);
    }
    EXPECT_EQ(sampleAfterBrowse, "0") << "the scan must not count 2,5 as two values";
    EXPECT_EQ(variablesAfterBrowse, "0");
    EXPECT_EQ(dialog.m_dataRead, 0);
    EXPECT_NE(dialog.m_statusLine1, "Ready!");
    dialog.FreeDatasets(dialog.m_numGroups);
    FreeCfaModel(&dialog.m_cfaModel);
    m_app.m_mainDialog = nullptr;
    g_readDataSteps = saved;
}

// Counts near INT_MAX are refused at validation with the box marked, so no
// reader computes a size from them.
TEST_F(ReadDataDialogTest, CountsBeyondTheLimitsAreRefused)
{
    // The INT_MAX values exceed each page's limit; unlike negative counts, these refusals move the
    // focus to the box.
    const RejectionCase single[] = {
        {"participants", [](auto& p) { Type(p, IDC_S_SAMPLE_SIZE, "2147483647"); },
         "Please, check the number of participants in the sample.\n\nIt cannot be larger than 50000000",
         IDC_S_SAMPLE_SIZE, true},
        {"variables", [](auto& p) { Type(p, IDC_S_NUM_VARIABLES, "2147483647"); },
         "Please, check the number of variables.\n\nIt cannot be larger than 10000", IDC_S_NUM_VARIABLES, true},
    };
    for (const RejectionCase& c : single) {
        CDialegSampleSizeFrame frame;
        StartFrame(frame, 0);
        FillValid(frame.m_singlePage);
        m_services.m_messages.m_shown.clear();
        ExpectRejection(c, frame.m_singlePage, frame, Messages());
    }
    const RejectionCase multiple[] = {
        {"groups", [](auto& p) { Type(p, IDC_M_NUM_GROUPS, "2147483647"); },
         "Please, check the number of groups.\n\nIt cannot be larger than 10000", IDC_M_NUM_GROUPS, true},
        {"variables", [](auto& p) { Type(p, IDC_M_NUM_VARIABLES, "2147483646"); },
         "Please, check the number of variables.\n\nIt cannot be larger than 10000", IDC_M_NUM_VARIABLES, true},
    };
    for (const RejectionCase& c : multiple) {
        CDialegSampleSizeFrame frame;
        StartFrame(frame, 1);
        FillValid(frame.m_multiplePage);
        m_services.m_messages.m_shown.clear();
        ExpectRejection(c, frame.m_multiplePage, frame, Messages());
    }
}

}  // namespace

namespace {

// The count boxes take digits only, the missing-value code at most five of
// them; the number of groups takes any characters.
TEST_F(ReadDataDialogTest, EditBoxesCarryTheirInputLimits)
{
    Start();
    struct Case {
        CDialegSampleSizePage* page;
        int id;
        bool digitsOnly;
        int maxLength;
    };
    // Both pages are checked through the common base class.
    CDialegSampleSizePage* single = &m_frame.m_singlePage;
    CDialegSampleSizePage* multiple = &m_frame.m_multiplePage;
    // A maxLength of 0 here means the box has no length limit; only the missing-value codes are
    // limited to five characters.
    const Case cases[] = {
        {single, IDC_S_SAMPLE_SIZE, true, 0},        {single, IDC_S_NUM_VARIABLES, true, 0},
        {single, IDC_S_BOOTSTRAP_SAMPLES, true, 0},  {single, IDC_S_MISSING_CODE, true, 5},
        {multiple, IDC_M_NUM_GROUPS, false, 0},      {multiple, IDC_M_NUM_VARIABLES, true, 0},
        {multiple, IDC_M_BOOTSTRAP_SAMPLES, true, 0}, {multiple, IDC_M_MISSING_CODE, true, 5},
        {single, IDC_S_DATA_FILE, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ControlSpec* description = c.page->SpecOf(c.id);
        // An ASSERT, since a missing description would be dereferenced below.
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->digitsOnly, c.digitsOnly);
        EXPECT_EQ(description->maxLength, c.maxLength);
    }
    // Typing seven digits keeps only the first five, so the limit applies when text is set, not
    // only at accept.
    Type(m_frame.m_singlePage, IDC_S_MISSING_CODE, "1234567");
    EXPECT_EQ(m_frame.m_singlePage.Control(IDC_S_MISSING_CODE).text, "12345");
}

// A box that fails twice gets the focus again: the window follows each
// request, not only a change of control.
TEST_F(ReadDataDialogTest, TheSameBoxFailingTwiceAsksForTheFocusTwice)
{
    CDialegSampleSizeSingle& page = ValidSingle();
    Type(page, IDC_S_NUM_VARIABLES, "0");
    page.Click(IDOK);
    // The first failure puts the focus on the box.
    ASSERT_EQ(page.m_focusControl, IDC_S_NUM_VARIABLES);
    // The request count before the second OK; the focus control alone would not show a second
    // request.
    const int requests = page.m_focusRequests;
    page.Click(IDOK);
    EXPECT_EQ(page.m_focusControl, IDC_S_NUM_VARIABLES);
    // The second failure of the same box adds exactly one more request.
    EXPECT_EQ(page.m_focusRequests, requests + 1);
}

}  // namespace
