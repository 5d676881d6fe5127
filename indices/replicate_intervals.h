// What the interval sections of the solution indices share: the bootstrap
// solutions they read, the three forms of a section and the interval of one
// statistic over its replicate values.
#pragma once

#include <string>
#include <vector>

#include "fit/interval_form.h"
#include "report/report_layout.h"

class Matriz;

// One bootstrap sample as the index sections read it. The rotated loadings
// and factor correlations are the sample's solution re-estimated on the
// resample and aligned with the sample solution. Fields a section does not
// read may stay null.
struct ResampleSolution {
    const Matriz* dispersion = nullptr;          // p x p analysed matrix
    const Matriz* analysedData = nullptr;        // n x p item scores
    const Matriz* thresholds = nullptr;          // p x c polychoric thresholds
    const Matriz* loadings = nullptr;            // p x m unrotated loadings
    const Matriz* rotatedLoadings = nullptr;     // p x m aligned pattern
    const Matriz* factorCorrelations = nullptr;  // m x m
    const Matriz* reproduced = nullptr;          // p x p L L' of the extraction
    const Matriz* uniqueVariances = nullptr;     // p x p diagonal
    const Matriz* residualCorrelations = nullptr;  // p x p, residual-correlation extraction only
};
using BootstrapSolutions = std::vector<ResampleSolution>;


// The layout settings of the item and factor rows of these sections.
struct IndexSectionLayout {
    VariableNaming naming;
    int extractionMethod = 2;
    int confidenceLevel = 90;
};

// The interval of a statistic from the column `column` of its B x k
// replicate matrix: the percentile rule or the bias-corrected interval
// around the estimate. With dropNegative the replicates below 0 (the -1 of
// an index that a replicate could not compute) are left out first; when no
// replicate is left both bounds are the estimate.
void ReplicateInterval(IntervalForm form, double estimate, const Matriz* replicates, int column, int level,
                       double* lower, double* upper, bool dropNegative = false);

// Communalities of a pattern with its factor correlations: diag(P Phi P')
// as a p x 1 column, or the diagonal of the extraction's reproduced matrix
// when it is given (minimum-rank analysis).
Matriz* SolutionCommunalities(const Matriz* pattern, const Matriz* phi, const Matriz* reproduced);

// The row labels of the listed 0-based items without their padding,
// separated by commas (for the note lines about single items).
std::string ItemLabelList(const std::vector<int>& items, const VariableNaming& naming);

// The first k columns of A (a registered copy).
Matriz* LeadingColumns(const Matriz* a, int k);
