/*
 * Checks the help topic table, the built-in help texts against their source files, the help
 * viewer, the Solomon result dialog and the target dialog. ScriptedServices stands in for the
 * dialog and message services. Each Expect callback runs when the named modal dialog opens: it
 * copies control contents out, clicks buttons, and the test checks the copies once the opening
 * call returns. Tests that go through g_readDataSteps save the step table, call
 * InstallReadDataDialogs and restore the table at the end, so later tests see the steps they
 * started with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/help_dialog.h"
#include "app/read_data.h"
#include "app/read_data_dialog.h"
#include "app/solomon_dialog.h"
#include "app/target_dialog.h"
#include "platform/scripted_services.h"

namespace {

// Builds the path of a topic's source text under resources/help, next to the test data directory;
// %02d pads the number, so topic 7 becomes topic_07.txt.
std::string HelpFile(int topic)
{
    char name[32];
    std::snprintf(name, sizeof name, "topic_%02d.txt", topic);
    return std::string(KALDER_TEST_DATA) + "/../resources/help/" + name;
}

// Topics 26 to 29 have no entry, and nothing exists below 1 or above 46.
bool TopicExpected(int topic) { return (topic >= 1 && topic <= 25) || (topic >= 30 && topic <= 46); }

TEST(HelpTopics, EveryNumberedTopicExistsAndNoOther)
{
    // The range runs from -1 to 50, so each bound of both topic ranges is checked from both sides,
    // along with zero and negative numbers.
    for (int topic = -1; topic <= 50; ++topic)
        EXPECT_EQ(FindHelpTopic(topic) != nullptr, TopicExpected(topic)) << "topic " << topic;
}

// The built-in texts are generated from resources/help: a topic edited there
// and not generated again shows here.
TEST(HelpTopics, BuiltInTextsMatchTheirSourceFiles)
{
    for (int k = 0; k < kNumHelpTopicTexts; ++k) {
        const HelpTopicText& topic = kHelpTopicTexts[k];
        std::ifstream in(HelpFile(topic.number));
        ASSERT_TRUE(in) << HelpFile(topic.number);
        std::ostringstream contents;
        contents << in.rdbuf();
        const std::string file = contents.str();
        // The title is everything before the first newline, and the body starts right after it, so
        // any trailing newline in the file must also end the built-in text.
        const size_t newline = file.find('\n');
        EXPECT_EQ(file.substr(0, newline), topic.title);
        EXPECT_EQ(file.substr(newline + 1), topic.text) << "run scripts/make_help_texts.py";
        // The texts cite subjects and years only.
        EXPECT_EQ(file.find("http"), std::string::npos);
        EXPECT_EQ(file.find("www."), std::string::npos);
        EXPECT_EQ(file.find(" et al"), std::string::npos);
    }
}

// The file-format topics say what the readers do with a row of another
// length: a short data row is dropped, anything else stops the reading.
TEST(HelpTopics, FileFormatTopicsDescribeTheReaders)
{
    // These are the four file-format topics; the old wording about rows with another number of
    // values must be gone from every one of them.
    for (const int number : {7, 8, 10, 36}) {
        SCOPED_TRACE(number);
        const std::string text = FindHelpTopic(number)->text;
        EXPECT_EQ(text.find("another number of values"), std::string::npos);
        EXPECT_NE(text.find("stops the reading"), std::string::npos);
    }
    EXPECT_NE(std::string(FindHelpTopic(7)->text).find("decimal commas (2,5) is refused"), std::string::npos);
}

TEST(HelpTopics, TheViewerShowsTitleAndLinesInOrder)
{
    ScriptedServices services;
    std::vector<std::string> items;
    std::string title;
    int result = 0;
    std::optional<uint32_t> titleColour;
    // The callback only records what the viewer shows and closes it; the assertions run after
    // OpenHelpTopic returns.
    services.m_dialogs.Expect(IDD_HELP, [&](CDialogEx& help) {
        title = help.Control(IDC_HELP_TITLE).text;
        titleColour = help.Control(IDC_HELP_TITLE).textColour;
        items = help.Control(IDC_HELP_TEXT).items;
        help.Click(IDCANCEL);  // the button labelled "OK"
        result = help.ModalResult();
    });
    OpenHelpTopic(7);
    EXPECT_EQ(title, "Format of data file");
    EXPECT_EQ(titleColour, RGB(55, 69, 166));
    EXPECT_EQ(result, IDCANCEL);
    // The list is padded with a blank " " line at the top and the bottom, so more than three lines
    // means there is content, and the line before the last padding is real text.
    ASSERT_GT(items.size(), 3u);
    EXPECT_EQ(items.front(), " ");
    EXPECT_EQ(items.back(), " ");
    EXPECT_NE(items[items.size() - 2], " ");
    EXPECT_EQ(items[1].rfind("The participants' scores file is a plain text file", 0), 0u);
    // The example rows stand on lines of their own.
    EXPECT_NE(std::find(items.begin(), items.end(), "  3 4 2 5 1"), items.end());

    // Topic 26 has no entry, so the viewer falls back to the template title and leaves the list
    // empty.
    services.m_dialogs.Expect(IDD_HELP, [&](CDialogEx& help) {
        title = help.Control(IDC_HELP_TITLE).text;
        items = help.Control(IDC_HELP_TEXT).items;
    });
    OpenHelpTopic(26);
    EXPECT_EQ(title, kHelpTemplateTitle);
    EXPECT_TRUE(items.empty());
}

// ---- Solomon ----

struct SolomonShown {
    std::string first, second, ratio;
};

// Drives the installed showSolomon step, captures the three boxes' texts, and checks that OK ends
// the dialog with IDOK.
SolomonShown ShowSolomon(ScriptedServices& services, float k1, float k2, float s)
{
    SolomonShown shown;
    services.m_dialogs.Expect(IDD_SOLOMON, [&](CDialogEx& dialog) {
        shown = {dialog.Control(IDC_SOLOMON_KMO_FIRST).text, dialog.Control(IDC_SOLOMON_KMO_SECOND).text,
                 dialog.Control(IDC_SOLOMON_S_INDEX).text};
        dialog.Click(IDOK);
        EXPECT_EQ(dialog.ModalResult(), IDOK);
    });
    g_readDataSteps.showSolomon(k1, k2, s);
    return shown;
}

TEST(SolomonDialog, ShowsTheRoundedIndicesAndNoRatioOfTwoZeros)
{
    ScriptedServices services;
    // InstallReadDataDialogs replaces the steps in this global with the dialog versions, so a copy
    // is kept and put back at the end.
    const ReadDataSteps saved = g_readDataSteps;
    InstallReadDataDialogs();
    // KMO .81234 and .79876: the ratio is taken before rounding.
    const SolomonShown values = ShowSolomon(services, RoundToFourDecimals(.81234), RoundToFourDecimals(.79876),
                                            RoundToFourDecimals(.79876 / .81234));
    EXPECT_EQ(values.first, "0.8123");
    EXPECT_EQ(values.second, "0.7988");
    EXPECT_EQ(values.ratio, "0.9833");
    // A ratio of exactly 1 is shown as "1", without trailing zeros.
    EXPECT_EQ(ShowSolomon(services, 0.7f, 0.7f, 1.0f).ratio, "1");
    // Both KMO values are zero, so the ratio is shown as not available even though the index
    // passed is 1.
    const SolomonShown zeros = ShowSolomon(services, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(zeros.first, "0");
    EXPECT_EQ(zeros.ratio, kNotAvailable);
    // A half without a KMO (a constant column): no "nan" and no ratio.
    const SolomonShown missing = ShowSolomon(services, 0.7f, NAN, NAN);
    EXPECT_EQ(missing.first, "0.7");
    EXPECT_EQ(missing.second, kNotAvailable);
    EXPECT_EQ(missing.ratio, kNotAvailable);
    // With a zero second KMO and a zero index, the ratio is also shown as not available.
    EXPECT_EQ(ShowSolomon(services, 0.7f, 0.0f, 0.0f).ratio, kNotAvailable);
    g_readDataSteps = saved;
}

// The three values are read-only boxes: typing into them changes nothing.
TEST(SolomonDialog, TheValuesAreReadOnly)
{
    ScriptedServices services;
    // The dialog is built directly, and OnInitDialog fills the boxes from its fields, so the first
    // box shows "0.5".
    CDialogSolomon dialog;
    dialog.m_kmoFirst = 0.5f;
    dialog.OnInitDialog();
    for (const int id : {IDC_SOLOMON_KMO_FIRST, IDC_SOLOMON_KMO_SECOND, IDC_SOLOMON_S_INDEX}) {
        ASSERT_NE(dialog.SpecOf(id), nullptr);
        EXPECT_TRUE(dialog.SpecOf(id)->readOnly);
    }
    // Writing to a read-only box must leave the text from OnInitDialog in place.
    dialog.SetControlText(IDC_SOLOMON_KMO_FIRST, "0.9");
    EXPECT_EQ(dialog.Control(IDC_SOLOMON_KMO_FIRST).text, "0.5");
}

TEST(SolomonDialog, HelpOpensTheSolomonTopic)
{
    ScriptedServices services;
    std::string title;
    services.m_dialogs.Expect(IDD_HELP, [&](CDialogEx& help) { title = help.Control(IDC_HELP_TITLE).text; });
    CDialogSolomon dialog;
    // The help button opens the viewer on the Solomon topic, whose title also serves as the
    // dialog's caption.
    dialog.Click(IDC_SOLOMON_HELP);
    EXPECT_EQ(title, "SOLOMON: a method for splitting a sample into equivalent subsamples in factor analysis");
    EXPECT_EQ(title, dialog.Template().caption);
}

// ---- target ----

TEST(TargetDialog, ShowsTheCountsAndRefusesANonIntegerOnOk)
{
    ScriptedServices services;
    const ReadDataSteps saved = g_readDataSteps;
    InstallReadDataDialogs();
    services.m_dialogs.Expect(IDD_TARGET, [&](CDialogEx& dialog) {
        const std::vector<std::string>& lines = dialog.Control(IDC_TARGET_EXPLANATION).items;
        ASSERT_EQ(lines.size(), 17u);
        EXPECT_EQ(lines[0], "The user provided target matrix is used in the Procrustean rotation.");
        EXPECT_EQ(lines[11], "    +9: non-specified value that is expected to be larger than zero.");
        EXPECT_EQ(dialog.Control(IDC_TARGET_COLUMNS).text, "2");
        EXPECT_EQ(dialog.Control(IDC_TARGET_POSITIVE).text, "1");
        EXPECT_EQ(dialog.Control(IDC_TARGET_NEGATIVE).text, "3");
        EXPECT_EQ(dialog.Control(IDC_TARGET_SPECIFIED).text, "4");
        // "two" is not an integer, so OK shows kPromptInteger once and keeps the dialog open until
        // a valid count is typed.
        dialog.SetControlText(IDC_TARGET_COLUMNS, "two");
        dialog.Click(IDOK);
        EXPECT_FALSE(dialog.HasEnded());
        ASSERT_EQ(services.m_messages.m_shown.size(), 1u);
        EXPECT_EQ(services.m_messages.m_shown[0].text, kPromptInteger);
        dialog.SetControlText(IDC_TARGET_COLUMNS, "2");
        dialog.Click(IDOK);
        EXPECT_EQ(dialog.ModalResult(), IDOK);
    });
    // The reader's order: columns, specified, -9 values, +9 values.
    g_readDataSteps.showTarget(2, 4, 3, 1);
    // Only the target dialog ran modally; the refused OK did not open any further dialog.
    EXPECT_EQ(services.m_dialogs.m_modalRuns, std::vector<int>{IDD_TARGET});
    g_readDataSteps = saved;
}

}  // namespace
