// The participants' scores: the report sections of component scores and of
// ORION EAP factor scores (plain and under multiple imputation) and the
// score file, one line per row of the data file.
//
// The score file is opened when the run starts, as the report is, and
// written before the section that names it, so that the report says "ORION
// scores saved in file" only when the file was written and closed without
// error; a file that cannot be opened or written gets a WARNING line that
// names it and the cause, and the writers return that cause so that the run
// can tell the user. No file writes no file and no such line.
// The name arrives absolute and already checked against the run's input
// files and report (pipeline/score_file_check.h).
#pragma once

#include <string>
#include <vector>

#include "platform/output_file.h"
#include "report/report_stream.h"

class Matriz;

// The scores a section prints, one row per listed case, and that case's
// row number in the data file (1-based, ascending).
struct ScoreEstimates {
    const Matriz* scores = nullptr;         // N x m
    const Matriz* lower = nullptr;          // N x m interval bounds (ORION)
    const Matriz* upper = nullptr;          // N x m
    // Posterior SDs: m x 1 (one per factor) or N x m (one per case).
    const Matriz* posteriorSd = nullptr;
    const Matriz* reliabilities = nullptr;  // N x m, the graded-model form
    std::vector<int> caseNumbers;
    // Imputed forms: a case with too many missing values is shown without
    // scores; empty when no case is.
    std::vector<bool> tooManyMissing;
    // Written, as an integer in the value's field, in place of a score, bound,
    // SD or reliability that could not be computed (not a finite number):
    // the data's missing-value code.
    int missingValueCode = 999;
};

// One imputed data set's score estimates (same shapes as above).
struct ImputedScoreSet {
    const Matriz* scores = nullptr;
    const Matriz* lower = nullptr;
    const Matriz* upper = nullptr;
    const Matriz* posteriorSd = nullptr;
    const Matriz* reliabilities = nullptr;
};

// The combined estimates of the imputed sets: scores, bounds and
// reliabilities averaged element by element, posterior SDs as the square
// root of the mean of their squares. Null fields stay null. The matrices are
// registered in the caller's scope; caseNumbers and tooManyMissing are left
// for the caller.
ScoreEstimates CombineImputedScores(const std::vector<ImputedScoreSet>& sets);

// A case has too many missing values when at least half of the p analysed
// variables miss (missing indicator N x p, 1 = missing).
std::vector<bool> CasesWithTooManyMissing(const Matriz* missingIndicator);

struct ScoreSectionOptions {
    bool detailed = false;     // accuracy blocks per factor
    int scoreOption = 0;       // 2: rescaled to mean 50, SD 10 (values arrive rescaled)
    bool bifactor = false;     // general factor last
    bool gradedScores = false; // graded model (model line)
    int gradedNodes = 0;
    bool imputed = false;      // the multiple-imputation forms
    // The graded-model form: per-case SDs and reliabilities.
    bool withReliability = false;
};

// A score file opened when its run starts, long before its scores exist:
// its folder is held from then on (platform/output_file.h), and the scores
// go into that folder also where its path has come to name another folder
// meanwhile. A file that could not be opened keeps the cause, which is told
// where the scores would have been written.
class ScoreFile {
public:
    // Opens the file at the absolute `path`.
    void Open(const std::string& path);
    // Its absolute name; empty while it was never opened.
    const std::string& Path() const { return m_path; }
    OutputFile& Output() { return m_output; }

private:
    std::string m_path;
    OutputFile m_output;
};

// Writes the score file `file` (no file: null or never opened) and closes
// it: per row of the data file up to the last listed case, the case's scores
// or an INCOMPLETE CASE line for a row that was not analysed; imputed forms
// write a TOO MANY MISSING line for such cases. Returns nothing when the
// file was written (or none was asked for), else the words of the failure to
// open, write or close it (OutputFile::ErrorText).
[[nodiscard]] std::string WriteScoreFile(ScoreFile* file, const ScoreEstimates& estimates, bool imputed);

// Component scores of a principal component analysis and the score file;
// returns what WriteScoreFile returned.
std::string WriteComponentScores(const ScoreEstimates& estimates, const ScoreSectionOptions& options,
                                 ScoreFile* scoresFile, ReportStream* report);

// ORION EAP scores (with their accuracy blocks when detailed) and the score
// file; returns what WriteScoreFile returned.
std::string WriteOrionScores(const ScoreEstimates& estimates, const ScoreSectionOptions& options,
                             ScoreFile* scoresFile, ReportStream* report);
