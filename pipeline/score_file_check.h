// The check of the score files' names before a run writes anything, and
// the files opened when the run starts: a score file is written at an
// absolute path and never over one of the run's input files or over the
// report, and the DIANA sums never into the file of the ORION scores.
#pragma once

#include <string>
#include <vector>

#include "data/options.h"
#include "pipeline/run_results.h"
#include "report/score_sections.h"

class Matriz;

// The absolute path of the score file named by `name` (the empty text for an
// empty name: no file is written), or, when the name cannot be used, the
// message that says why in *refusal (and the empty path). `reportPath` is
// the report's absolute path; `what` names the file in the message.
std::string CheckScoreFileName(const KalderOptions& options, const std::string& name, const std::string& reportPath,
                               std::string* refusal, const std::string& what = "score file");

// A score file of a run: the file, opened when the run starts where the
// options ask for it and its name may be used, and the refusal of its name
// (CheckScoreFileName; empty where it may be used), which the stage that
// would write the file tells.
struct RunScoreFile {
    ScoreFile file;
    std::string refusal;
};

// The score files a run writes besides its report, opened with it (the run
// frame) and written by the stages once their scores exist.
struct RunScoreFiles {
    RunScoreFile orion;  // m_scoresFile: ORION or component scores
    RunScoreFile diana;  // m_dianaScoresFile: DIANA sum scores (exploratory runs)
};

// Checks the names of the score files of a run whose report is at
// `reportPath` (absolute), and opens those that the options ask for: the
// ORION file where factor scores are asked, the DIANA file of an exploratory
// run where its sums are to be saved. Where both are asked, a DIANA name of
// the ORION file (the same name, a link, a second name) is refused.
void OpenScoreFiles(const KalderOptions& options, bool exploratory, const std::string& reportPath,
                    RunScoreFiles* files);

// The run's ORION score file, or null (no file) where none was opened; a
// refused name is first told, when `tellRefusal`, as a WARNING of the report
// and among the files the user is told of when the run ends.
ScoreFile* OrionScoreFile(RunContext& run, bool tellRefusal);

// The message box text for a score file that could not be created or
// written: `what` ("score file"), its path and the words of the cause.
std::string ScoreFileNotWrittenText(const std::string& what, const std::string& path, const std::string& reason);

// The 1-based data-file row of each of the first `rows` cases of a row map
// (its first column); i + 1 for a case the map does not cover.
std::vector<int> RowNumbersOf(const Matriz* rowMap, int rows);
