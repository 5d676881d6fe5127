#include "pipeline/score_file_check.h"

#include <filesystem>
#include <system_error>

#include "pipeline/run_frame.h"

namespace fs = std::filesystem;

std::string CheckScoreFileName(const KalderOptions& options, const std::string& name, const std::string& reportPath,
                               std::string* refusal)
{
    refusal->clear();
    if (name.empty()) return {};
    const std::string path = AbsoluteOutputPath(name);
    const std::string input = InputFileNamedBy(options, path);
    if (!input.empty()) {
        *refusal = "The score file cannot be written:\n\n" + path + "\n\nIt is the input file " + input +
                   ", which the scores would overwrite. Please choose another name for the score file.";
        return {};
    }
    std::error_code error;
    const std::string report = AbsoluteOutputPath(reportPath);
    if (report == path || (fs::equivalent(report, path, error) && !error)) {
        *refusal = "The score file cannot be written:\n\n" + path +
                   "\n\nIt is the report of the run. Please choose another name for the score file.";
        return {};
    }
    return path;
}
