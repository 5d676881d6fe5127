// External validity of the factor scores: the correlation r of every
// external criterion with every factor's score estimates, and the
// disattenuated dis-r = r / sqrt(rel_k relExt_e), which corrects r for the
// unreliability of the scores and of the criterion. Without bootstrap r
// carries the classical marks (|r| beyond 1.96 and 2.56 standard errors
// 1/sqrt(n - 3) of the Fisher z); with bootstrap every value gets a
// percentile interval.
//
// A value that cannot be computed (fewer than two pairs, a constant column,
// a reliability of 0 or below) is printed "--"; marks need n > 3.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/report_stream.h"

class Matriz;

// The external variables as the user loaded them.
struct ExternalCriteria {
    const Matriz* values = nullptr;         // one row per row of the data file, one column per criterion
    const Matriz* missing = nullptr;        // same shape: 0 observed, anything else missing
    const Matriz* reliabilities = nullptr;  // at least count x 1 (1 when none were read)
    int count = 0;                          // nExt, at most 10
    const std::vector<std::string>* labels = nullptr;  // null: no labels file
    bool impute = false;                    // impute the missing criterion values
};

// The data layer's averaged imputation: data with every cell flagged 1 in
// indicator replaced; null when it cannot impute.
using MissingValueImputer = std::function<Matriz*(const Matriz* data, const Matriz* indicator)>;

// rowMap: N x 1 (column 0), the 1-based data-file row of every data-set row.
// The criterion values of column col of the data-set rows whose value is
// observed (k x 1).
Matriz* SelectObservedCriterionValues(const Matriz* rowMap, const Matriz* values, const Matriz* missing, int col);
// All N values, missing or not (N x 1).
Matriz* SelectCriterionValues(const Matriz* rowMap, const Matriz* values, int col);
// As SelectObservedCriterionValues; row t of the caller's N x 1 positions
// receives the 0-based data-set row of the t-th kept value.
Matriz* SelectObservedCriterionValuesWithPositions(const Matriz* rowMap, const Matriz* values,
                                                   const Matriz* missing, Matriz* positions, int col);
// The element-wise mean of the score matrices of the imputed data sets.
Matriz* AverageOverImputations(const std::vector<const Matriz*>& imputedScores);

// One criterion's values and the score rows (0-based) they pair with.
struct CriterionPairs {
    std::vector<double> values;
    std::vector<int> scoreRows;
};

// Pairs every criterion with the score rows. Observed way: each criterion's
// observed values at their rows. Imputed way: [scores | criteria] imputed
// once, the cells to impute flagged from criteria.missing only (never a
// score or value that happens to equal the missing code), and every
// criterion has all N rows. extraColumn, when given (N x 1), is imputed
// along as the last column (its cells flagged in extraMissing, N x 1) and
// written back. *imputationFailed becomes true when the imputer gave
// nothing: the observed way is then taken.
std::vector<CriterionPairs> PairCriteria(const Matriz* rowMap, const Matriz* scores, const ExternalCriteria& criteria,
                                         const MissingValueImputer& imputer, bool* imputationFailed,
                                         Matriz** extraColumn = nullptr, const Matriz* extraMissing = nullptr);

// The n x 2 matrix (criterion value, score column k) of one criterion.
Matriz* PairMatrix(const CriterionPairs& pairs, const Matriz* scores, int column);
// Correlation of the two columns of an n x 2 matrix; NaN when n < 2 or a
// column is constant.
double PairCorrelation(const Matriz* pairs);
// r / (sqrt(rel) sqrt(relExt)); NaN when a reliability is 0 or below.
double Disattenuate(double r, double rel, double relExt);

// The percentile interval of the finite replicate values (those a
// replicate could not compute are left out); false when none is finite.
bool FiniteReplicateInterval(const std::vector<double>& values, int level, double* lower, double* upper);

// Significance of r against the standard errors of n pairs: 2 for beyond
// 2.56/sqrt(n - 3), 1 for beyond 1.96/sqrt(n - 3), 0 otherwise (strictly
// beyond); -1 when n <= 3 (no test).
int CorrelationMark(double r, int n);

struct ExternalValidityCell {
    double r = 0.0;
    double disR = 0.0;
    int mark = 0;  // plain form: CorrelationMark of r; bootstrap form: 1 when r's interval excludes 0
    double rLower = 0.0, rUpper = 0.0;
    double disLower = 0.0, disUpper = 0.0;
    bool intervals = false;  // false when no replicate gave a value
};

struct ExternalValidityTable {
    std::vector<int> n;                                    // pairs per criterion
    std::vector<std::vector<ExternalValidityCell>> cells;  // [criterion][factor]
    bool bootstrap = false;
    bool imputationFailed = false;
};

// B = 0: no intervals. Each replicate resamples the n pairs of a criterion
// and a factor (in its own matrix scope).
ExternalValidityTable ComputeExternalValidity(const Matriz* scores, const Matriz* scoreReliabilities,
                                              const std::vector<CriterionPairs>& pairs,
                                              const Matriz* criterionReliabilities, int replicates,
                                              int confidenceLevel);

// The section. generalFactorLast: the last score column is the general
// factor of a bifactor solution (headed GF).
void WriteExternalValidityTable(const ExternalValidityTable& table, const ExternalCriteria& criteria,
                                int generalFactorLast, int confidenceLevel, ReportStream* report);

// The driver's entry points: pair, compute, write. rowMap as above.
void WriteExternalValidityStudy(const Matriz* rowMap, const Matriz* scores, const Matriz* scoreReliabilities,
                                const ExternalCriteria& criteria, const MissingValueImputer& imputer,
                                int generalFactorLast, ReportStream* report);
void WriteExternalValidityStudyBootstrap(const Matriz* rowMap, const Matriz* scores,
                                         const Matriz* scoreReliabilities, const ExternalCriteria& criteria,
                                         const MissingValueImputer& imputer, int generalFactorLast,
                                         int replicates, int confidenceLevel, ReportStream* report);
