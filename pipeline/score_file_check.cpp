#include "pipeline/score_file_check.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "matrix/matriz.h"
#include "pipeline/run_frame.h"
#include "platform/replace_file.h"

namespace fs = std::filesystem;

namespace {

// Whether two absolute names name one file: the same name, two names of one
// file (a link, a hard link, a folder reached through a link), or names
// whose replacement writes one file. A file takes its name only when it is
// written: a link to one that does not exist yet is told by where it points.
bool NameOneFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    if (a == b || (fs::equivalent(a, b, error) && !error)) return true;
    const std::string file = ReplacedFile(a);
    return !file.empty() && file == ReplacedFile(b);
}

}  // namespace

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
    if (NameOneFile(AbsoluteOutputPath(reportPath), path)) {
        *refusal = "The " + what + " cannot be written:\n\n" + path +
                   "\n\nIt is the report of the run. Please choose another name for the " + what + ".";
        return {};
    }
    return path;
}

void OpenScoreFiles(const KalderOptions& options, bool exploratory, const std::string& reportPath,
                    RunScoreFiles* files)
{
    const bool orionAsked = options.m_factorScores != 0;
    const bool dianaAsked = exploratory && options.m_saveDianaScores != 0;
    const std::string orion = CheckScoreFileName(options, options.m_scoresFile, reportPath, &files->orion.refusal);
    std::string diana =
        CheckScoreFileName(options, options.m_dianaScoresFile, reportPath, &files->diana.refusal, "DIANA score file");
    // The ORION scores are written after the DIANA sums: in one file, the
    // report would say that the DIANA sums were saved where the ORION scores
    // are.
    if (orionAsked && dianaAsked && !orion.empty() && !diana.empty() && NameOneFile(orion, diana)) {
        files->diana.refusal = "The DIANA score file cannot be written:\n\n" + diana +
                               "\n\nIt is the file of the ORION scores of this run. Please choose another name for "
                               "the DIANA score file.";
        diana.clear();
    }
    if (orionAsked && !orion.empty()) files->orion.file.Open(orion);
    if (dianaAsked && !diana.empty()) files->diana.file.Open(diana);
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
