// The sections that describe the data before any factor is extracted: the
// groups analysed, univariate and multivariate descriptives with the advice
// on the correlation to use, bar charts of ordinal items, the missing data,
// the asymptotic covariance matrix of the correlations and the dispersion
// matrix analysed.
#pragma once

#include <string>
#include <vector>

#include "report/report_layout.h"
#include "report/report_stream.h"

class Matriz;

// One included group of a multiple-group analysis.
struct GroupSummary {
    std::string name;
    int rows = 0;
    int completeRows = 0;
};

// One external variable: its label and its values observed for the
// participants of the total data set (missing values left out).
struct ExternalVariableValues {
    std::string label;
    std::vector<double> observed;
};

// What the descriptives need besides the data: the dispersion-matrix type
// (1 covariances, 2 Pearson, 3 polychoric, 4 user), the module (1
// exploratory, 2 confirmatory), the groups and the external variables.
struct DescriptivesSettings {
    int dispersionMatrix = 2;
    int module = 1;
    // Groups read; the groups table is written when there are several.
    int numGroups = 1;
    // The included groups in the order the table lists them.
    std::vector<GroupSummary> includedGroups;
    // Written when showExternal (external variables allowed and loaded).
    bool showExternal = false;
    bool externalLabelsLoaded = false;
    std::vector<ExternalVariableValues> external;
};

// Half-width factor of the univariate interval labelled 95%: the normal
// 97.5% quantile.
inline constexpr double kMeanInterval95Z = 1.959963984540054;

// Groups table (several groups), univariate descriptives of the N x p data
// with the interval of each mean from `completeRows` cases, the external
// variables, the advice on the correlation to use, the bar charts of ordinal
// items (polychoric exploratory analyses) or a separator, and Mardia's
// multivariate skewness and kurtosis.
void WriteDescriptives(const Matriz* data, int completeRows, const DescriptivesSettings& settings,
                       const VariableNaming& naming, ReportStream* report);

// Bar chart of each analysed variable's categories, with a warning for a
// variable that does not show every category of the data. Returns the
// number of variables warned about.
int WriteOrdinalBarCharts(const Matriz* data, const VariableNaming& naming, ReportStream* report);

// Amount and pattern of missing data from the N x p indicator (1 missing, 0
// observed). Returns the total number of missing cells; when it is above 0
// the caller goes on with the multiple-imputation sections (this section
// then ends without a separator).
int WriteMissingDataDescriptives(const Matriz* indicator, int missingValueCode, const VariableNaming& naming,
                                 ReportStream* report);

// The lower triangle of the q x q asymptotic covariance matrix of the
// correlations, each pair labelled with the file numbers of its variables
// (pairIndex q x 2: the 0-based positions of the pair's two variables).
void WriteAsymptoticCovarianceMatrix(const Matriz* acv, const Matriz* pairIndex, const Matriz* selectedVariables,
                                     int matrixType, ReportStream* report);

// The lower triangle of the p x p dispersion matrix with its kind, and a
// warning when it has a negative eigenvalue.
void WriteDispersionMatrix(const Matriz* matrix, int matrixType, const Matriz* selectedVariables,
                           ReportStream* report);
