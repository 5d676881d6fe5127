/*
 * Writes the participants' score estimates, both into the report and into a separate score file.
 * For imputed runs, CombineImputedScores pools the per-imputation matrices and
 * CasesWithTooManyMissing flags the cases to blank out. WriteComponentScores and WriteOrionScores
 * call WriteScoreFile before printing anything, so the report's line about the file reflects
 * whether it was actually written and closed. Table rows follow caseNumbers, and WriteValue prints
 * any non-finite value as the data's missing-value code. Each writer returns the file's failure
 * cause, or an empty string.
 */
#include "report/score_sections.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "matrix/matriz.h"
#include "platform/file_access.h"

namespace {

constexpr char kTooManyMissing[] = "******    T O O   M A N Y   M I S S I N G   V A L U E S   ******";
constexpr char kIncompleteCase[] = "******    I N C O M P L E T E    C A S E    **********";

// tooManyMissing may be empty when no case is flagged, so any row past its end counts as not
// flagged.
bool TooMany(const ScoreEstimates& e, int row) { return row < static_cast<int>(e.tooManyMissing.size()) && e.tooManyMissing[row]; }

// A pointer to member lets one routine average any of the five fields. The shape is taken from the
// first set's matrix. Each term is divided by the set count as it is added. In root-mean-square
// mode, SDs of 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2) = sqrt(0.125), about 0.354.
Matriz* Average(const std::vector<ImputedScoreSet>& sets, const Matriz* ImputedScoreSet::*field, bool rootMeanSquare)
{
    const Matriz* first = sets.front().*field;
    // When the first set has no matrix for this field, the combined field stays null and the other
    // sets are not read.
    if (first == nullptr) return nullptr;
    Matriz* mean = Matriz::Zeros(first->m_rows, first->m_cols);
    for (const ImputedScoreSet& set : sets)
        for (int i = 0; i < first->m_rows; ++i)
            for (int j = 0; j < first->m_cols; ++j) {
                const double v = (set.*field)->m_elements[i][j];
                mean->m_elements[i][j] += (rootMeanSquare ? v * v : v) / static_cast<double>(sets.size());
            }
    if (rootMeanSquare)
        for (int i = 0; i < first->m_rows; ++i)
            for (int j = 0; j < first->m_cols; ++j) mean->m_elements[i][j] = std::sqrt(mean->m_elements[i][j]);
    return mean;
}

// One value in a field of `width` characters after the format's flags ("% "
// or ""), with `decimals` decimals; a value that is not a finite number is
// the missing-value code, an integer in the same field.
void WriteValue(std::FILE* out, double value, int width, int decimals, bool signBlank, int missingCode)
{
    if (std::isfinite(value))
        std::fprintf(out, signBlank ? "% *.*f" : "%*.*f", width, decimals, value);
    else
        std::fprintf(out, "%*d", width, missingCode);
}

// A score file that could not be written, with the cause.
void WriteScoreFileWarning(const std::string& path, const std::string& reason, ReportStream* report)
{
    std::fprintf(*report, "WARNING: the score file could not be written: %s (%s)\n\n", path.c_str(), reason.c_str());
}

}  // namespace

ScoreEstimates CombineImputedScores(const std::vector<ImputedScoreSet>& sets)
{
    ScoreEstimates e;
    // With no sets, every matrix stays null and missingValueCode keeps its default of 999.
    if (sets.empty()) return e;
    e.scores = Average(sets, &ImputedScoreSet::scores, false);
    e.lower = Average(sets, &ImputedScoreSet::lower, false);
    e.upper = Average(sets, &ImputedScoreSet::upper, false);
    // SDs are pooled on the variance scale and the square root is taken afterwards, not averaged
    // directly.
    e.posteriorSd = Average(sets, &ImputedScoreSet::posteriorSd, true);
    e.reliabilities = Average(sets, &ImputedScoreSet::reliabilities, false);
    return e;
}

std::vector<bool> CasesWithTooManyMissing(const Matriz* missingIndicator)
{
    const int p = missingIndicator->m_cols;
    std::vector<bool> result(missingIndicator->m_rows, false);
    for (int i = 0; i < missingIndicator->m_rows; ++i) {
        double count = 0.0;
        for (int j = 0; j < p; ++j) count += missingIndicator->m_elements[i][j];
        // A case is flagged when count >= p / 2. With p = 5, 3 missing gives 3 < 2.5 false, so it
        // is flagged, while 2 missing is not. With p = 4, 2 missing is flagged.
        result[i] = !(count < p * 0.5);
    }
    return result;
}

void ScoreFile::Open(const std::string& path)
{
    m_path = path;
    m_output.Open(path);
}

std::string WriteScoreFile(ScoreFile* scoreFile, const ScoreEstimates& estimates, bool imputed)
{
    // When no file was asked for, nothing is written and the result is empty.
    if (!scoreFile || scoreFile->Path().empty()) return {};
    OutputFile& output = scoreFile->Output();
    std::FILE* file = output.Stream();
    // A stream that failed to open at the start of the run is null here, and the cause stored then
    // is returned.
    if (!file) return output.ErrorText();
    const Matriz* scores = estimates.scores;
    bool ok = true;
    // expected is the next 1-based row of the data file still to be written.
    int expected = 1;
    for (int i = 0; i < scores->m_rows; ++i) {
        const int number = estimates.caseNumbers[i];
        // Gaps in the ascending case numbers are filled. For caseNumbers 1, 2, 5, rows 3 and 4
        // each get an INCOMPLETE CASE line. fprintf sits left of &&, so every write is still
        // attempted after a failure.
        for (; expected < number; ++expected) ok = std::fprintf(file, "%s\n", kIncompleteCase) > 0 && ok;
        if (imputed && TooMany(estimates, i)) {
            ok = std::fprintf(file, "%s", kTooManyMissing) > 0 && ok;
        } else {
            for (int j = 0; j < scores->m_cols; ++j) {
                // Imputed scores take 14 characters and the others 15, each with 10 decimals and a
                // blank in place of a plus sign.
                WriteValue(file, scores->m_elements[i][j], imputed ? 14 : 15, 10, true, estimates.missingValueCode);
                ok = std::fprintf(file, "  ") > 0 && ok;
            }
        }
        ok = std::fprintf(file, "\n") > 0 && ok;
        ++expected;
    }
    // A full disk can show itself only when the buffer is flushed.
    const bool written = output.Close() && ok;
    if (written) return {};
    // When the stream recorded no error code, the text for EIO stands as the cause.
    return output.Error() != 0 ? output.ErrorText() : FileErrorText(EIO);
}

std::string WriteComponentScores(const ScoreEstimates& estimates, const ScoreSectionOptions& options,
                                 ScoreFile* scoresFile, ReportStream* report)
{
    // Writing the file first means its outcome is known before the section's warning line is
    // printed.
    const std::string fileError = WriteScoreFile(scoresFile, estimates, options.imputed);
    const Matriz* scores = estimates.scores;
    const int m = scores->m_cols;
    if (options.imputed) {
        std::fprintf(*report, "PARTICIPANTS' SCORE ESTIMATES ON COMPONENTS\n");
        std::fprintf(*report, "Method to handle missing data: Hot-Deck Multiple Imputation in Exploratory Factor "
                              "Analysis (2016)\n\n");
        std::fprintf(*report, "Case          Component    \n\n");
    } else {
        std::fprintf(*report, "PARTICIPANTS' SCORE ESTIMATES ON COMPONENTS \n\n");
        std::fprintf(*report, "Individual    Component \n");
    }
    std::fprintf(*report, "           ");
    for (int k = 0; k < m; ++k) {
        // In a bifactor solution the last column is the general component.
        if (options.bifactor && k == m - 1)
            std::fprintf(*report, "   GC    ");
        else
            std::fprintf(*report, "%4i     ", k + 1);
    }
    std::fprintf(*report, "\n");
    for (int i = 0; i < scores->m_rows; ++i) {
        // The number printed is the case's row in the data file, not the table row index.
        std::fprintf(*report, "%4i        ", estimates.caseNumbers[i]);
        if (options.imputed && TooMany(estimates, i)) {
            std::fprintf(*report, "%s\n", kTooManyMissing);
            continue;
        }
        for (int k = 0; k < m; ++k) {
            WriteValue(*report, scores->m_elements[i][k], 7, 3, false, estimates.missingValueCode);
            std::fprintf(*report, "  ");
        }
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    // The component section names the file only when writing it failed; a success prints no line
    // about it.
    if (!fileError.empty()) WriteScoreFileWarning(scoresFile->Path(), fileError, report);
    WriteSectionSeparator(report);
    return fileError;
}

namespace {

void WriteAccuracyBlocks(const ScoreEstimates& e, const ScoreSectionOptions& options, ReportStream* report)
{
    const int m = e.scores->m_cols;
    // The graded model gives each case its own SD; the linear one, one per factor.
    const bool perCaseSd = options.withReliability;
    // One block is written per factor, and each block lists every case.
    for (int j = 0; j < m; ++j) {
        std::fprintf(*report, "ACCURACY OF FACTOR SCORE ESTIMATES \n\n");
        if (options.bifactor && j == m - 1)
            std::fprintf(*report, "FACTOR: GF\n\n");
        else
            std::fprintf(*report, "FACTOR: %2i \n\n", j + 1);
        std::fprintf(*report, options.withReliability
                                  ? "Case         Approximate 95%%       Posterior   Reliability\n"
                                  : "Case         Approximate 95%%       Posterior   \n");
        std::fprintf(*report, "             confidence interval   SE         \n\n");
        for (int i = 0; i < e.scores->m_rows; ++i) {
            std::fprintf(*report, "%4i        ", e.caseNumbers[i]);
            if (options.imputed && TooMany(e, i)) {
                std::fprintf(*report, "%s\n", kTooManyMissing);
                continue;
            }
            // Printed at the precision they were kept in.
            const float lower = static_cast<float>(e.lower->m_elements[i][j]);
            const float upper = static_cast<float>(e.upper->m_elements[i][j]);
            // Per-case SDs are read at (i, j), and the m x 1 per-factor SDs at (j, 0).
            const float sd = static_cast<float>(perCaseSd ? e.posteriorSd->m_elements[i][j]
                                                          : e.posteriorSd->m_elements[j][0]);
            // In the graded form without imputation, a NaN lower bound replaces the whole row with
            // the inconsistent-responder text.
            if (options.withReliability && !options.imputed && std::isnan(lower)) {
                std::fprintf(*report, "     inconsistent responder\n");
                continue;
            }
            const int code = e.missingValueCode;
            std::fprintf(*report, "(");
            WriteValue(*report, lower, 6, 3, true, code);
            std::fprintf(*report, "  ");
            WriteValue(*report, upper, 6, 3, true, code);
            std::fprintf(*report, ")     ");
            WriteValue(*report, sd, 7, 3, true, code);
            if (options.withReliability) {
                const float reliability = static_cast<float>(e.reliabilities->m_elements[i][j]);
                // A reliability of 0.1 or below, or a NaN, is shown as an inconsistent responder.
                // Imputed forms always print the number.
                if (options.imputed || reliability > 0.1f) {
                    std::fprintf(*report, "     ");
                    WriteValue(*report, reliability, 7, 3, true, code);
                } else {
                    std::fprintf(*report, "     inconsistent responder");
                }
            }
            std::fprintf(*report, "\n");
        }
        std::fprintf(*report, "\n\n");
    }
    std::fprintf(*report, "\n\n");
}

}  // namespace

std::string WriteOrionScores(const ScoreEstimates& estimates, const ScoreSectionOptions& options,
                             ScoreFile* scoresFile, ReportStream* report)
{
    const std::string fileError = WriteScoreFile(scoresFile, estimates, options.imputed);
    // path is empty when no score file is in use; it then selects the plain blank line below.
    const std::string path = scoresFile ? scoresFile->Path() : std::string();
    const Matriz* scores = estimates.scores;
    const int m = scores->m_cols;
    std::fprintf(*report, "PARTICIPANTS' SCORE ESTIMATES ON FACTORS: ORION EAP scores\n");
    if (options.scoreOption == 2)
        std::fprintf(*report, " Rescaled to mean = 50 and standard deviation = 10 in the sample \n");
    std::fprintf(*report, "\n");
    std::fprintf(*report, "ORION: Orthogonal Refined Individual score estimates (2016)\n\n");
    if (options.imputed)
        std::fprintf(*report, "Method to handle missing data: Hot-Deck Multiple Imputation in Exploratory Factor "
                              "Analysis (2016)\n\n");
    if (options.gradedScores)
        std::fprintf(*report, "Model to estime factor scores: graded model with %i nodes \n", options.gradedNodes);
    else
        std::fprintf(*report, "Model to estime factor scores: linear aproximation \n");
    // With a file there are two outcomes: a saved line on success, or a WARNING with the cause.
    // Without a file, only a blank line is written.
    if (!path.empty()) {
        if (fileError.empty())
            std::fprintf(*report, "ORION scores saved in file: %s \n\n", path.c_str());
        else
            WriteScoreFileWarning(path, fileError, report);
    } else {
        std::fprintf(*report, "\n");
    }
    // The graded-model and imputed tables are one character wider.
    const bool wide = options.withReliability || options.imputed;
    std::fprintf(*report, wide ? "Case          Factor    \n" : "Case         Factor    \n");
    std::fprintf(*report, "           ");
    for (int k = 0; k < m; ++k) {
        if (options.bifactor && k == m - 1)
            std::fprintf(*report, "   GF   ");
        else
            std::fprintf(*report, wide ? "%4i     " : "%4i    ", k + 1);
    }
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < scores->m_rows; ++i) {
        std::fprintf(*report, "%4i        ", estimates.caseNumbers[i]);
        if (options.imputed && TooMany(estimates, i)) {
            std::fprintf(*report, "%s\n", kTooManyMissing);
            continue;
        }
        for (int k = 0; k < m; ++k) {
            // The value field is 7 characters in the wide forms and 6 otherwise, matching the
            // header widths chosen above.
            WriteValue(*report, scores->m_elements[i][k], wide ? 7 : 6, 3, false, estimates.missingValueCode);
            std::fprintf(*report, "  ");
        }
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n\n");
    // The accuracy blocks follow the score table and come before the section's closing separator.
    if (options.detailed) WriteAccuracyBlocks(estimates, options, report);
    WriteSectionSeparator(report);
    return fileError;
}
