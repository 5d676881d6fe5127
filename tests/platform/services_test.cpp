#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/scripted_services.h"
#include "platform/services.h"
#include "platform/spawn_editor.h"

namespace fs = std::filesystem;

namespace {

// How long a spawned helper may take to leave its trace on a loaded machine.
constexpr auto kSpawnPatience = std::chrono::seconds(10);

std::string MakeTempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "kalder-editor-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

TEST(OpenReportInEditor, RelativePathsBecomeAbsoluteInTheCurrentFolder)
{
    ScriptedServices services;
    services.m_folder.m_folder = "/home/user/study";
    OpenReportInEditor("output_EFA.txt");
    OpenReportInEditor("/tmp/report.txt");
    ASSERT_EQ(services.m_editor.m_opened.size(), 2u);
    EXPECT_EQ(services.m_editor.m_opened[0], "/home/user/study/output_EFA.txt");
    EXPECT_EQ(services.m_editor.m_opened[1], "/tmp/report.txt");
    EXPECT_TRUE(services.m_messages.m_shown.empty());
}

TEST(OpenReportInEditor, WhenNoEditorStartsTheMessageNamesTheReport)
{
    ScriptedServices services;
    services.m_editor.m_succeeds = false;
    OpenReportInEditor("/data/output_CFA.txt");
    ASSERT_EQ(services.m_messages.m_shown.size(), 1u);
    EXPECT_NE(services.m_messages.m_shown[0].text.find("/data/output_CFA.txt"), std::string::npos);
}

// Lines measured in characters, wrapped at 12.
TEST(WrapMessageText, BreaksAtBlanksAndKeepsTheTextsOwnLines)
{
    const auto characters = [](const std::string& line) { return static_cast<int>(line.size()); };
    const struct {
        const char* text;
        const char* wrapped;
    } cases[] = {
        {"short line", "short line"},
        {"twelve chars", "twelve chars"},
        {"a line of several words", "a line of\nseveral\nwords"},
        // The text's own breaks and blank lines stay, and so does an indent.
        {"Error:\n\n The file could not be opened!", "Error:\n\n The file\ncould not be\nopened!"},
        {"\n\nends with a break\n", "\n\nends with a\nbreak\n"},
        // Blanks between words where a line breaks are dropped.
        {"spaced    words  here", "spaced\nwords  here"},
        // A word too wide for a line is broken after a slash, where it has
        // one that leaves a part that fits; otherwise where a character
        // ends, never inside one (é is two bytes, each line at most 12).
        {"/home/user/a/long/path/data.txt is missing", "/home/user/\na/long/path/\ndata.txt is\nmissing"},
        {"in /home/user/a/long/path/data.txt", "in\n/home/user/\na/long/path/\ndata.txt"},
        {"  /a_very_long_folder/x", "  /a_very_lo\nng_folder/x"},  // nothing fits but the first slash
        {"an_unbreakable_word here", "an_unbreakab\nle_word here"},
        {"in /folder/a_file_name_of_27_chars.dat", "in\n/folder/\na_file_name_\nof_27_chars.\ndat"},
        {"x\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "x\u00e9\u00e9\u00e9\u00e9\u00e9\n\u00e9\u00e9\u00e9"},
        // No line begins with a combining mark: a decomposed "\u00e9" (e and
        // U+0301) stays whole where the cut would fall inside it, after a
        // slash as well, and a mark drawn on a blank keeps its blank.
        {"abcdefghijke\u0301xyz", "abcdefghijk\ne\u0301xyz"},
        {"/abcdefghij/\u0301x/more", "/abcdefghij\n/\u0301x/more"},
        {"abcdefghij \u0301z more", "abcdefghij\n \u0301z more"},
        {"abcdefghi\u05d0\u05b8xyz", "abcdefghi\n\u05d0\u05b8xyz"},
        // Devanagari: the vowel signs U+093F (a spacing mark) and U+0941
        // (a nonspacing one) stay with their consonant; so does a zero width
        // joiner with the letter before it.
        {"a\u0915\u093f\u0915\u0941\u0915\u0941\u0915\u0941\u0915\u0941",
         "a\u0915\u093f\n\u0915\u0941\u0915\u0941\n\u0915\u0941\u0915\u0941"},
        {"abcdefghi\u0915\u093fxyz", "abcdefghi\n\u0915\u093fxyz"},
        {"abcdefghijk\u200dxyz", "abcdefghij\nk\u200dxyz"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WrapMessageText(c.text, 12, characters), c.wrapped) << c.text;
}

// A file name in Latin-1, as an old archive unpacks it, is not UTF-8: the
// box shows every stray byte as U+FFFD instead of nothing.
TEST(ShowMessageBox, ShowsAFileNameInLatin1WithItsStrayBytesReplaced)
{
    ScriptedServices services;
    ShowMessageBox("The file r\xE9sum\xE9.txt could not be opened.", MessageIcon::Hand, MessageButtons::Ok,
                   "KALDER \xE9");
    ASSERT_EQ(services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(services.m_messages.m_shown[0].text, "The file r\uFFFDsum\uFFFD.txt could not be opened.");
    EXPECT_EQ(services.m_messages.m_shown[0].caption, "KALDER \uFFFD");
}

TEST(SpawnEditorLauncher, PassesThePathAsOneArgumentWithoutAShell)
{
    const std::string folder = MakeTempFolder();
    const std::string trace = folder + "/argument";
    const std::string helper = folder + "/editor";
    std::ofstream(helper) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << trace << ".part' && mv '" << trace
                          << ".part' '" << trace << "'\n";
    ::chmod(helper.c_str(), 0700);

    // Shell syntax in a file name must reach the editor as plain text.
    const std::string report = folder + "/report $(touch pwned); `id` 'quoted' \"x\".txt";
    SpawnEditorLauncher launcher(helper);
    ASSERT_TRUE(launcher.Open(report));

    const auto deadline = std::chrono::steady_clock::now() + kSpawnPatience;
    while (!fs::exists(trace) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::stringstream seen;
    seen << std::ifstream(trace).rdbuf();
    EXPECT_EQ(seen.str(), "1|" + report);
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(folder + "/pwned"));
    fs::remove_all(folder);
}

TEST(SpawnEditorLauncher, RefusesRelativePathsAndReportsAMissingProgram)
{
    SpawnEditorLauncher missing("/nonexistent/kalder-no-such-editor");
    EXPECT_FALSE(missing.Open("/tmp/report.txt"));
    SpawnEditorLauncher launcher("true");
    EXPECT_FALSE(launcher.Open("report.txt"));
    EXPECT_FALSE(launcher.Open(""));
    EXPECT_TRUE(launcher.Open("/tmp/report.txt"));
}

}  // namespace
