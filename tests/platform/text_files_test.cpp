/*
 * Checks three text-file helpers. CountFileLines counts the lines of a file and reports one that
 * cannot be opened. FormatReportDate turns a time into an English long-form date under a pinned
 * time zone. StringPrintf formats text of any length. ScriptedServices collects every message box,
 * so each test can check what was shown as well as what was returned.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/scripted_services.h"
#include "platform/text_files.h"

namespace fs = std::filesystem;

namespace {

TEST(CountFileLines, CountsLinesWithOrWithoutAFinalLineEnd)
{
    ScriptedServices services;
    // The process id in the name keeps two runs of the suite from writing the same file.
    const fs::path file = fs::temp_directory_path() / ("kalder-lines-" + std::to_string(::getpid()));
    struct Case {
        const char* content;
        unsigned lines;
    };
    const Case cases[] = {{"", 0},         {"a", 1},           {"a\n", 1},     {"a\nb", 2},
                          {"\n\n", 2},     {"a\r\nb\r\n", 2},  {"1 2 3\n4 5 6\n7 8 9", 3}};
    for (const Case& c : cases) {
        // Binary mode keeps "\r\n" as written, so the CRLF case checks that a carriage return adds
        // no line.
        std::ofstream(file, std::ios::binary) << c.content;
        // Starting at 99 means a call that never set the count fails every case, even the empty
        // file that expects 0.
        unsigned count = 99;
        CountFileLines(nullptr, file.string(), &count);
        EXPECT_EQ(count, c.lines) << '"' << c.content << '"';
    }
    fs::remove(file);
    EXPECT_TRUE(services.m_messages.m_shown.empty());
}

TEST(CountFileLines, AFileThatCannotBeOpenedGivesZeroAndAPlainMessage)
{
    ScriptedServices services;
    unsigned count = 7;
    // The folder does not exist, so the open fails with "No such file or directory", the text that
    // ends the expected message.
    CountFileLines(nullptr, "/nonexistent/kalder/labels.txt", &count);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(services.m_messages.m_shown[0].text, "Error reading the file:\n\n Please choose a different file\n\n"
                                                   "/nonexistent/kalder/labels.txt\n\nNo such file or directory");
    EXPECT_EQ(services.m_messages.m_shown[0].icon, MessageIcon::None);
    EXPECT_EQ(services.m_messages.m_shown[0].buttons, MessageButtons::Ok);
}

TEST(FormatReportDate, WritesTheLocalDateInEnglishLongForm)
{
    const char* saved = std::getenv("TZ");
    const std::string savedValue = saved ? saved : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        int64_t time;
        const char* text;
    };
    const Case cases[] = {
        {0, "Thursday, January 01, 1970"},
        {1741046400, "Tuesday, March 04, 2025"},   // 2025-03-04 00:00:00 UTC
        {1741132799, "Tuesday, March 04, 2025"},   // its last second
        {-1, ""},                                  // no local date
    };
    for (const Case& c : cases) {
        // Starting with "stale" shows that the output string is overwritten, and emptied for -1.
        std::string text = "stale";
        EXPECT_EQ(FormatReportDate(&c.time, text), c.text);
        EXPECT_EQ(text, c.text);
    }
    if (saved)
        ::setenv("TZ", savedValue.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(StringPrintf, HasNoLengthLimit)
{
    const std::string longText(1000, 'x');
    // "%3i" pads 7 to "  7" and "%%" gives one percent sign after the 1000 characters.
    EXPECT_EQ(StringPrintf("%s|%3i%%", longText.c_str(), 7), longText + "|  7%");
}

}  // namespace
