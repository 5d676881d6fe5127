// The check of the score file's name before a run writes anything: the
// file is written at an absolute path and never over one of the run's input
// files or over the report.
#pragma once

#include <string>
#include <vector>

#include "data/options.h"

class Matriz;

// The absolute path of the score file named by `name` (the empty text for an
// empty name: no file is written), or, when the name cannot be used, the
// message that says why in *refusal (and the empty path). `reportPath` is
// the report's absolute path; `what` names the file in the message.
std::string CheckScoreFileName(const KalderOptions& options, const std::string& name, const std::string& reportPath,
                               std::string* refusal, const std::string& what = "score file");

// The message box text for a score file that could not be created or
// written: `what` ("score file"), its path and the words of the cause.
std::string ScoreFileNotWrittenText(const std::string& what, const std::string& path, const std::string& reason);

// The 1-based data-file row of each of the first `rows` cases of a row map
// (its first column); i + 1 for a case the map does not cover.
std::vector<int> RowNumbersOf(const Matriz* rowMap, int rows);
