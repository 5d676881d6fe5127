#include "pipeline/score_file_check.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "matrix/matriz.h"
#include "pipeline/run_frame.h"
#include "platform/replace_file.h"

namespace fs = std::filesystem;

std::string CheckScoreFileName(const KalderOptions& options, const std::string& name, const std::string& reportPath,
                               std::string* refusal, const std::string& what)
{
    refusal->clear();
    if (name.empty()) return {};
    const std::string path = AbsoluteOutputPath(name);
    const std::string input = InputFileNamedBy(options, path);
    if (!input.empty()) {
        *refusal = "The " + what + " cannot be written:\n\n" + path + "\n\nIt is the input file " + input +
                   ", which the scores would overwrite. Please choose another name for the " + what + ".";
        return {};
    }
    std::error_code error;
    const std::string report = AbsoluteOutputPath(reportPath);
    // The report takes its name only when the run ends: a link to a report
    // that does not exist yet is told by where it points.
    const std::string reportFile = ReplacedFile(report);
    if (report == path || (fs::equivalent(report, path, error) && !error) ||
        (!reportFile.empty() && reportFile == ReplacedFile(path))) {
        *refusal = "The " + what + " cannot be written:\n\n" + path +
                   "\n\nIt is the report of the run. Please choose another name for the " + what + ".";
        return {};
    }
    return path;
}

void OpenScoreFiles(const KalderOptions& options, bool exploratory, const std::string& reportPath,
                    RunScoreFiles* files)
{
    const auto open = [&](const std::string& name, const std::string& what, bool asked, RunScoreFile* file) {
        const std::string path = CheckScoreFileName(options, name, reportPath, &file->refusal, what);
        if (asked && !path.empty()) file->file.Open(path);
    };
    open(options.m_scoresFile, "score file", options.m_factorScores != 0, &files->orion);
    open(options.m_dianaScoresFile, "DIANA score file", exploratory && options.m_saveDianaScores != 0, &files->diana);
}

ScoreFile* OrionScoreFile(RunContext& run, bool tellRefusal)
{
    if (!run.scoreFiles) return nullptr;
    RunScoreFile& orion = run.scoreFiles->orion;
    if (!orion.refusal.empty() && tellRefusal) {
        std::fprintf(*run.report, "WARNING: %s\n\n", orion.refusal.c_str());
        run.results.filesNotWritten.push_back(orion.refusal);
    }
    return orion.file.Path().empty() ? nullptr : &orion.file;
}

std::string ScoreFileNotWrittenText(const std::string& what, const std::string& path, const std::string& reason)
{
    return "The " + what + " could not be written:\n\n" + path + "\n\n" + reason;
}

std::vector<int> RowNumbersOf(const Matriz* rowMap, int rows)
{
    std::vector<int> numbers;
    for (int i = 0; i < rows; ++i)
        numbers.push_back(rowMap && i < rowMap->m_rows ? static_cast<int>(rowMap->m_elements[i][0]) : i + 1);
    return numbers;
}
