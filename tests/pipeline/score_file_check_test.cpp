/*
 * Checks CheckScoreFileName on a table of names in a fresh temporary folder installed as the
 * current folder. A relative name comes back as an absolute path inside that folder, an empty name
 * yields no path and no refusal, and a name reaching the input file or the report is refused with
 * a message. Reaching them through a symlink counts too.
 */
#include "pipeline/score_file_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/scripted_services.h"

namespace {

namespace fs = std::filesystem;

TEST(ScoreFileName, IsMadeAbsoluteAndRefusedWhenItNamesAnInputFileOrTheReport)
{
    // The process id in the name keeps concurrent test processes from sharing one folder.
    const fs::path folder = fs::temp_directory_path() / ("kalder_score_check_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "items.dat") << "1 2 3\n";
    // A symlink to the input file, so a refusal must follow links rather than compare names.
    fs::create_symlink(folder / "items.dat", folder / "link.dat");
    // The report takes its name only when the run ends.
    fs::create_symlink("report.txt", folder / "report-link.dat");
    ScriptedFolder current;
    current.m_folder = folder.string();
    ScopedService<FolderService> install(current);

    KalderOptions options;
    options.m_dataFile = (folder / "items.dat").string();
    const std::string report = (folder / "report.txt").string();
    const struct Case {
        std::string name;
        std::string path;     // the absolute name, or empty when refused / no file
        std::string refusal;  // a part of the message
    } cases[] = {
        {"scores.dat", (folder / "scores.dat").string(), ""},
        {"sub/../scores.dat", (folder / "scores.dat").string(), ""},
        {"", "", ""},
        {"items.dat", "", "It is the input file " + options.m_dataFile},
        {"link.dat", "", "It is the input file " + options.m_dataFile},
        {"./report.txt", "", "It is the report of the run."},
        {"report-link.dat", "", "It is the report of the run."},
    };
    for (const Case& c : cases) {
        // Fresh per case, so one case's message cannot carry into the next.
        std::string refusal;
        EXPECT_EQ(CheckScoreFileName(options, c.name, report, &refusal), c.path) << c.name;
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "") << c.name;
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
