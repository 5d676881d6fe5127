// DIANA: the items whose raw responses are added (or reversed and added) to
// form a unit-weight sum score per factor, the ordinal coefficient of
// fidelity (O-COF) of each sum score, a split-sample cross-validation of the
// selection, and the file of every participant's sum scores.
#pragma once

#include <string>
#include <vector>

#include "indices/replicate_intervals.h"
#include "matrix/matriz.h"
#include "platform/output_file.h"
#include "report/report_layout.h"
#include "report/report_stream.h"

// Relative weights (percent) of the k predictors of a (k + 1) x (k + 1)
// correlation matrix whose first row and column belong to the criterion:
// Lambda = R_xx^1/2, beta = Lambda^-1 r_xy, eps_j = sum_h Lambda_jh^2 beta_h^2,
// weight_j = 100 eps_j / sum eps. Returns k x 1.
Matriz* ComputeRelativeWeights(const Matriz* R);

// p x m signs: +1 an item added as it is, -1 reversed, 0 not used. Item j
// enters factor k when its relative weight for the criterion F_k among all p
// items is at least the average share 100 / p; its sign is that of L_jk.
// Participants whose score is not a number are left out.
Matriz* SelectDianaItems(const Matriz* X, const Matriz* L, const Matriz* F);

// N x m sum scores: x_ij for S_jk = +1, (max + min - x_ij) for S_jk = -1,
// max and min of the whole data matrix.
Matriz* ComputeDianaSumScores(const Matriz* X, const Matriz* S);

// lambda / sd * sum_h phi(tau_h) over the item's finite thresholds (a column);
// 0 without thresholds.
double OrdinalItemFactorCorrelation(double lambda, const Matriz* thresholds, double sd);

// m x 1: O-COF_k = sum_j S_jk L*_jk sum_h phi(tau_jh) / SD(sum score k);
// NaN for a sum score without variance. Item SDs p x 1, sum-score SDs m x 1.
Matriz* ComputeOrdinalFidelity(const Matriz* itemSds, const Matriz* sumSds, const Matriz* Lstar,
                               const Matriz* thresholds, const Matriz* S);

// How the solution was estimated and how the section is labelled.
struct DianaOptions {
    int extractionMethod = 2;   // 1 components, 9 residual correlations
    int dispersionMatrix = 2;   // 4: a user-supplied matrix (no scores)
    bool graded = false;        // graded EAP scores (polychoric solutions)
    int nodeOption = 0;         // nodes-per-factor option of the graded scores
    // The loading choice of the main step: the rotated loadings and the
    // factor correlations when a rotation was applied and m >= 2, otherwise
    // the unrotated loadings and the identity. Cross-validation takes the
    // same choice in every subsample.
    bool rotated = false;
    bool bifactor = false;      // the last column is the general factor
    VariableNaming naming;
};

// One cross-validation subsample: its solution as the analysis keeps it
// (analysed data, dispersion, thresholds, unrotated and rotated loadings,
// factor correlations, unique variances, residual correlations) and the
// five score slots that ComputeDianaCrossValidationScores fills.
struct DianaSubsample {
    ResampleSolution solution;
    Matriz* scores = nullptr;
    Matriz* scorePsd = nullptr;
    Matriz* scoreReliabilities = nullptr;
    Matriz* scoreLower = nullptr;
    Matriz* scoreUpper = nullptr;
};

// The loadings and factor correlations of a subsample by the loading choice
// of the options; false (and nulls) when the chosen slots were never filled.
bool DianaSubsampleSolution(const ResampleSolution& record, const DianaOptions& options, const Matriz** L,
                            const Matriz** Phi);

// Scores every subsample with its own solution; the results belong to the
// caller's scope. False when a subsample lacks what its estimator needs.
bool ComputeDianaCrossValidationScores(std::vector<DianaSubsample>& records, const DianaOptions& options);

// The sum-score file: where to write it and what it must never overwrite.
struct DianaFileRequest {
    std::string fileName;                  // empty: no file
    std::string baseFolder;                // relative names are taken from here (empty: the working folder)
    std::vector<std::string> inputFiles;   // the run's input files, never overwritten
    // The file opened at fileName (absolute) when the run started, so that
    // the sums go into the folder held since then (platform/output_file.h);
    // null: the file is opened when the sums are written.
    OutputFile* opened = nullptr;
};

struct DianaFileResult {
    bool requested = false;  // a name was given
    bool written = false;    // written and closed without error
    std::string path;        // the absolute name
    std::string problem;     // why nothing was written
};

// The absolute name of the request, or false with the reason.
bool ResolveDianaFileName(const DianaFileRequest& request, std::string* path, std::string* problem);

// One line per data-file row up to the last analysed participant (caseNumbers:
// ascending 1-based rows of the analysed participants, one per row of X):
// the participant's sum scores, "% -3.0f  " each, or the incomplete-case line.
DianaFileResult WriteDianaScoresFile(const Matriz* X, const Matriz* L, const Matriz* F,
                                     const std::vector<int>& caseNumbers, const DianaFileRequest& request);
// The mean of the sum scores over the imputed data sets ("% -5.2f  "), with
// the selection made on X; a participant with p / 2 or more missing items
// (row sums of missingIndicator, N x p, 1 = missing) gets the
// too-many-missing line. caseNumbers, imputed rows and indicator rows align.
DianaFileResult WriteDianaScoresFileImputed(const Matriz* X, const Matriz* L, const Matriz* F,
                                            const std::vector<const Matriz*>& imputedSets,
                                            const Matriz* missingIndicator, const std::vector<int>& caseNumbers,
                                            const DianaFileRequest& request);

// The sections. file: the outcome of the sum-score file (null: not asked).
void WriteDiana(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* F, const Matriz* thresholds,
                const DianaOptions& options, const DianaFileResult* file, ReportStream* report);
// Needs two subsamples whose scores ComputeDianaCrossValidationScores filled;
// otherwise writes the plain section with a note.
void WriteDianaCrossValidation(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* F,
                               const Matriz* thresholds, const DianaOptions& options,
                               std::vector<DianaSubsample>& records, const DianaFileResult* file,
                               ReportStream* report);
