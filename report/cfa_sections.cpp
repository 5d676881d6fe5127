/*
 * Writes the report sections of particular analyses as formatted text sent through fprintf to the
 * ReportStream. The model-based writers read a CfaModelView, in which a pair value of plus or
 * minus 9 marks a free parameter (IsFreePairValue). ModelPosition maps a data-file variable to its
 * row among the included variables, and the bootstrap and consensus residual matrices are indexed
 * by that row. Residual-correlation listings can add a shifted percentile interval from
 * ShiftedResidualInterval. Every section writer ends with WriteSectionSeparator, except
 * WriteResidualPairsCfa when there are no pairs, in which case it writes nothing;
 * WriteMildRestrictedCfaModel also fills the caller's analysedPattern while printing.
 */
#include "report/cfa_sections.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "matrix/matriz.h"
#include "platform/text_files.h"
#include "report/adequacy_section.h"

namespace {

// IsFreePairValue compares the absolute value against this exactly, so 9.0 and -9.0 are free while
// 8.999 is printed as a fixed value.
constexpr double kFreePairValue = 9.0;

// Width of a label in the residual-pair lines.
constexpr int kPairLabelWidth = 120;

// Reads column 0 of the selected-variable list for analysed row `row`. Callers print this number
// as it stands and subtract one from it to index the label vector, so the numbers are treated as
// 1-based.
int DataFileNumber(const VariableNaming& naming, int row)
{
    return static_cast<int>(naming.selectedVariables->m_elements[row][0]);
}

// The pair lines of the exploratory residual sections; the bootstrap form
// has one blank less.
void WritePairLines(int a, int b, bool bootstrapForm, const VariableNaming& naming, ReportStream* report)
{
    // Without labels, both variables fit on one line; with labels, each variable gets its own line
    // because a label can take up to kPairLabelWidth characters.
    if (!naming.hasLabels) {
        std::fprintf(*report, bootstrapForm ? "PAIR:  V%4i  --   V%4i\n" : "PAIR:   V%4i  --   V%4i\n",
                     DataFileNumber(naming, a), DataFileNumber(naming, b));
        return;
    }
    // Labels are found by data-file number minus one, not by analysed row: if analysed row 0 holds
    // variable 7, label index 6 is printed.
    const std::string first = FitLabel((*naming.labels)[DataFileNumber(naming, a) - 1], kPairLabelWidth);
    const std::string second = FitLabel((*naming.labels)[DataFileNumber(naming, b) - 1], kPairLabelWidth);
    // In both the labelled and unlabelled layouts, the bootstrap form indents one blank less.
    std::fprintf(*report, bootstrapForm ? "PAIR:  %s \n" : "PAIR:   %s \n", first.c_str());
    std::fprintf(*report, bootstrapForm ? "       %s \n" : "        %s \n", second.c_str());
}

// Loadings and inter-factor correlations of the consensus sections.
void WriteConsensusLoadings(const Matriz* loadings, const Matriz* phi, const Matriz* scale, bool bifactor,
                            bool rescale, const VariableNaming& naming, ReportStream* report)
{
    // n is the number of variables (rows); m is the number of factors (columns), including the
    // general factor in a bifactor solution.
    const int n = loadings->m_rows;
    const int m = loadings->m_cols;
    std::fprintf(*report, bifactor ? " CONSENSUS LOADING MATRIX AMONG MULTIPLE IMPUTATED DATASETS (EXPLORATORY "
                                     "BIFACTOR MODEL)\n\n"
                                   : " CONSENSUS LOADING MATRIX AMONG MULTIPLE IMPUTATED DATASETS\n\n");
    // In a bifactor solution the last column is the general factor. Only the first m-1 columns get
    // F headers, and GF is headed separately. For example, m = 4 gives F1 to F3 plus GF.
    const int ordinary = bifactor ? m - 1 : m;
    std::string headers;
    for (int j = 0; j < ordinary; ++j) headers += StringPrintf("   F%4i ", j + 1);
    std::fprintf(*report, " %s%s%s\n\n", VariableColumnHeader(naming.hasLabels).c_str(), headers.c_str(),
                 bifactor ? "        GF " : "");
    for (int i = 0; i < n; ++i) {
        WriteVariableRowLabel(naming, i, report, true);
        // With rescale, every loading in row i is multiplied by scale entry (0, i). The scale is
        // therefore read as a row vector with at least n columns.
        const double factor = rescale ? scale->m_elements[0][i] : 1.0;
        for (int j = 0; j < m; ++j) {
            const double value = loadings->m_elements[i][j] * factor;
            // The general-factor column of a bifactor row is set off by a bar.
            std::fprintf(*report, bifactor && j == m - 1 ? "  |  %7.3f" : "% 7.3f  ", value);
        }
        std::fprintf(*report, "\n");
    }
    // A one-factor solution has no inter-factor correlations, so the whole block is skipped.
    if (m > 1) {
        std::fprintf(*report, "\n CONSENSUS INTER-FACTOR CORRELATION MATRIX AMONG MULTIPLE IMPUTATED DATASETS\n\n");
        // The loading headers are reused, so the factor numbering of both tables matches.
        std::fprintf(*report, " Factor    %s%s\n\n", headers.c_str(), bifactor ? "   GF " : "");
        for (int i = 0; i < m; ++i) {
            if (bifactor && i == m - 1)
                std::fprintf(*report, " GF         ");
            else
                std::fprintf(*report, " F%4i      ", i + 1);
            // Only the lower triangle and the diagonal of phi are printed.
            for (int j = 0; j <= i; ++j) std::fprintf(*report, "%7.3f  ", phi->m_elements[i][j]);
            std::fprintf(*report, "\n");
        }
    }
}

}  // namespace

bool IsFreePairValue(double value) { return std::fabs(value) == kFreePairValue; }

// Counts the included variables (column 1 equal to 1) that come before `variable`; the variable
// itself need not be included. For example, flags 1,0,1,1 give position 2 for variable 3.
int ModelPosition(const CfaModelView& model, int variable)
{
    int position = 0;
    for (int j = 0; j < variable; ++j)
        if (model.variableList->m_elements[j][1] == 1.0) ++position;
    return position;
}

void ShiftedResidualInterval(double estimate, const ResampleMatrices& bootstrap, int row, int col,
                             int confidenceLevel, double* lower, double* upper)
{
    // The percentile rule is applied to the replicates of entry (row, col), with no second matrix
    // passed.
    ResampleEntryInterval(IntervalKind::kPercentile, estimate, bootstrap, nullptr, row, col, confidenceLevel, lower,
                          upper);
    // A bound that is not finite collapses onto the estimate before the shift. For example, lower
    // NaN, upper 0.30 and estimate 0.12 give lower 0.12.
    if (!std::isfinite(*lower)) *lower = estimate;
    if (!std::isfinite(*upper)) *upper = estimate;
    ShiftIntervalToContain(estimate, lower, upper);
}

void WriteMildRestrictedCfaModel(const CfaModelView& model, const VariableNaming& naming, Matriz* analysedPattern,
                                 ReportStream* report)
{
    const int m = model.numFactors;
    std::fprintf(*report, "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL\n");
    std::fprintf(*report, "Mild-restricted confirmatory factor analysis (2024)\n\n");
    std::fprintf(*report, "FACTOR MODEL: PROPOSED LOADING MATRIX\n\n");
    std::fprintf(*report, "%s", VariableColumnHeader(naming.hasLabels).c_str());
    for (int j = 0; j < m; ++j) std::fprintf(*report, "   F%4i ", j + 1);
    std::fprintf(*report, "\n\n");
    // r counts only the included variables, while v runs over every pattern row. For example, with
    // variable 1 excluded, pattern row 2 is written to analysedPattern row 1 and labelled as
    // analysed row 1.
    int r = 0;
    for (int v = 0; v < model.loadingPattern->m_rows; ++v) {
        if (model.variableList->m_elements[v][1] != 1.0) continue;
        WriteVariableRowLabel(naming, r, report);
        for (int j = 0; j < m; ++j) {
            const double cell = model.loadingPattern->m_elements[v][j];
            // A free cell prints as FREE, but its raw value is still copied into analysedPattern,
            // so the free marker reaches anything that later reads that pattern.
            if (model.isFreeCell(cell))
                std::fprintf(*report, "   FREE  ");
            else
                std::fprintf(*report, "%7.3f  ", cell);
            analysedPattern->m_elements[r][j] = cell;
        }
        std::fprintf(*report, "\n");
        ++r;
    }
    if (m > 1) {
        std::fprintf(*report, "\n\nFACTOR MODEL: INTER-FACTOR CORRELATION MATRIX\n\n");
        std::fprintf(*report, "Pair of factors   Correlation value  \n\n");
        for (int k = 0; k < model.factorPairs->m_rows; ++k) {
            const double* pair = model.factorPairs->m_elements[k];
            // Only factor pairs whose listed flag (column 2) is 1 are printed; the others are
            // skipped without notice.
            if (pair[2] != 1.0) continue;
            // Factor and variable indices are stored 0-based and printed 1-based.
            const int a = static_cast<int>(pair[0]) + 1;
            const int b = static_cast<int>(pair[1]) + 1;
            if (IsFreePairValue(pair[3]))
                std::fprintf(*report, "  f%2i -- f%2i       FREE  \n", a, b);
            else
                std::fprintf(*report, "  f%2i -- f%2i     % 6.2f  \n", a, b, pair[3]);
        }
    }
    // Unlike the factor pairs, all numResidualPairs rows are listed, with no flag check.
    if (model.numResidualPairs > 0) {
        std::fprintf(*report, "\n\nFACTOR MODEL: ERROR CORRELATION VALUES\n\n");
        std::fprintf(*report, "Pair of variables   Correlation value  \n\n");
        for (int k = 0; k < model.numResidualPairs; ++k) {
            const double* pair = model.residualPairs->m_elements[k];
            const int a = static_cast<int>(pair[0]) + 1;
            const int b = static_cast<int>(pair[1]) + 1;
            if (IsFreePairValue(pair[3]))
                std::fprintf(*report, " v%2i  --  v%2i        FREE  \n", a, b);
            else
                std::fprintf(*report, " v%2i  --  v%2i      % 6.2f  \n", a, b, pair[3]);
        }
    } else if (m > 1) {
        // This note appears only for models with more than one factor; a one-factor model without
        // residual pairs gets no error-correlation block at all.
        std::fprintf(*report, "\nFACTOR MODEL: ALL ERROR CORRELATIONS SET TO ZERO\n");
    }
    std::fprintf(*report,
                 "\n\nMild-Restricted Confirmatory Factor Analysis (mild-restricted factor analysis, 2025) is a two "
                 "steps method. \n"
                 "In a first step, the free parameters of the factor model are estimated by MORGANA factor analysis "
                 "(MORGANA factor analysis, 2024). \n"
                 "In a second step, the proposed factor-model restrictions are imposed to the fitted model. Finally, "
                 "the \n"
                 "chi-square statistic of the fit indices is scaled using DURAMIX (DURAMIX empirical correction, "
                 "2023). \n"
                 "Mild-restricted Confirmatory Factor Analysis aims not to overestimate the values of the estimated "
                 "parameters of the \n"
                 "factor model.\n\n");
    WriteSectionSeparator(report);
}

void WriteResidualPairsEfa(const Matriz* pairs, const Matriz* residuals, const ResampleMatrices* bootstrap,
                           int confidenceLevel, const VariableNaming& naming, ReportStream* report)
{
    // Passing bootstrap matrices turns on both the interval columns and the bootstrap layout of
    // the pair lines.
    const bool withIntervals = bootstrap != nullptr;
    std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION BETWEEN PAIRS OF VARIABLES ESTIMATED BY MORGANA FACTOR "
                          "ANALYSIS\n");
    std::fprintf(*report, withIntervals ? "MORGANA estimation of residual correlations (2024)\n\n"
                                        : "MORGANA estimation of residual correlations (2023)\n\n");
    std::fprintf(*report, "PAIRS OF VARIABLES \n\n");
    for (int k = 0; k < pairs->m_rows; ++k) {
        // The pair entries are 0-based analysed-variable indices. They are used directly as the
        // row and column of both the residual matrix and the bootstrap entries.
        const int a = static_cast<int>(pairs->m_elements[k][0]);
        const int b = static_cast<int>(pairs->m_elements[k][1]);
        WritePairLines(a, b, withIntervals, naming, report);
        const double value = residuals->m_elements[a][b];
        if (withIntervals) {
            double lower = 0.0, upper = 0.0;
            ShiftedResidualInterval(value, *bootstrap, a, b, confidenceLevel, &lower, &upper);
            std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: % 7.3f   (% 7.3f   % 7.3f) ",
                         value, lower, upper);
        } else {
            std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: % 7.3f  ", value);
        }
        std::fprintf(*report, "\n\n");
    }
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteResidualPairsCfa(const CfaModelView& model, const ResampleMatrices* bootstrap, int confidenceLevel,
                           ReportStream* report)
{
    // With no pairs, even the heading and the separator are left out.
    if (model.numResidualPairs < 1) return;
    std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION BETWEEN PAIRS OF VARIABLES\n");
    std::fprintf(*report, "MORGANA estimation of residual correlations (2024)\n\n");
    std::fprintf(*report, "PAIRS OF VARIABLES \n\n");
    for (int k = 0; k < model.numResidualPairs; ++k) {
        const double* pair = model.residualPairs->m_elements[k];
        const int a = static_cast<int>(pair[0]);
        const int b = static_cast<int>(pair[1]);
        // These numbers are the data-file indices plus one; unlike the exploratory listing, this
        // does not go through the selected-variable list or labels.
        std::fprintf(*report, "PAIR:   V%4i  --   V%4i\n", a + 1, b + 1);
        // Column 4 holds the value in force for every pair; column 3 only decides whether the pair
        // is fixed or free.
        const double value = pair[4];
        // A fixed pair never gets an interval, even when bootstrap matrices are given.
        if (!IsFreePairValue(pair[3])) {
            std::fprintf(*report, "FIXED RESIDUAL CORRELATION VALUE OF THE PAIR:     % 7.3f  ", value);
        } else if (bootstrap != nullptr) {
            double lower = 0.0, upper = 0.0;
            // The bootstrap residual matrices cover only the model's variables, so data-file
            // indices are mapped to model positions. For example, pair (3,5) with variable 1
            // excluded reads entry (2,4).
            ShiftedResidualInterval(value, *bootstrap, ModelPosition(model, a), ModelPosition(model, b),
                                    confidenceLevel, &lower, &upper);
            std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: % 7.3f  (% 7.3f   % 7.3f)", value,
                         lower, upper);
        } else {
            std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: % 7.3f  ", value);
        }
        std::fprintf(*report, "\n\n");
    }
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteConsensusSolutionEfa(const Matriz* loadings, const Matriz* phi, const Matriz* scale, const Matriz* pairs,
                               const Matriz* residuals, bool bifactor, bool rescale, int extractionMethod,
                               const VariableNaming& naming, ReportStream* report)
{
    WriteConsensusLoadings(loadings, phi, scale, bifactor, rescale, naming, report);
    // pairs and residuals are read only for code 9, so callers using other extraction methods need
    // not fill them.
    if (extractionMethod == 9) {
        std::fprintf(*report, "\n\nCONSENSUS ESTIMATED RESIDUAL CORRELATION BETWEEN PAIRS OF VARIABLES\n\n");
        for (int k = 0; k < pairs->m_rows; ++k) {
            const int a = static_cast<int>(pairs->m_elements[k][0]);
            const int b = static_cast<int>(pairs->m_elements[k][1]);
            // The consensus listing always uses the non-bootstrap pair layout.
            WritePairLines(a, b, false, naming, report);
            std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: % 7.3f  \n\n",
                         residuals->m_elements[a][b]);
        }
    }
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

void WriteConsensusSolutionCfa(const Matriz* loadings, const Matriz* phi, const Matriz* residuals,
                               const Matriz* scale, const CfaModelView& model, bool rescale,
                               const VariableNaming& naming, ReportStream* report)
{
    // The confirmatory consensus is never printed as bifactor.
    WriteConsensusLoadings(loadings, phi, scale, false, rescale, naming, report);
    // The residual block is printed only when at least one pair is free, because a fixed pair has
    // no estimate to report.
    bool anyFree = false;
    for (int k = 0; k < model.numResidualPairs; ++k)
        anyFree = anyFree || IsFreePairValue(model.residualPairs->m_elements[k][3]);
    if (anyFree) {
        std::fprintf(*report, "\n\nCONSENSUS ESTIMATED RESIDUAL CORRELATION BETWEEN PAIRS OF VARIABLES\n\n");
        std::fprintf(*report, "Pairs of variables\n\n");
        for (int k = 0; k < model.numResidualPairs; ++k) {
            const double* pair = model.residualPairs->m_elements[k];
            if (!IsFreePairValue(pair[3])) continue;
            const int a = static_cast<int>(pair[0]);
            const int b = static_cast<int>(pair[1]);
            std::fprintf(*report, "PAIR:   V%4i  --   V%4i\n", a + 1, b + 1);
            std::fprintf(*report, "ESTIMATED RESIDUAL CORRELATION VALUE OF THE PAIR: % 7.3f  \n\n",
                         residuals->m_elements[ModelPosition(model, a)][ModelPosition(model, b)]);
        }
    }
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

void WriteSolomonSplit(double kmoFirstHalf, double kmoSecondHalf, ReportStream* report)
{
    // A half whose KMO is not a positive number (a constant variable in it)
    // cannot be compared: no ratio is printed rather than "nan" or a ratio
    // of 0 that reads as two very different halves.
    const bool comparable = std::isfinite(kmoFirstHalf) && std::isfinite(kmoSecondHalf) && kmoFirstHalf > 0.0 &&
                            kmoSecondHalf > 0.0;
    std::fprintf(*report, "SOLOMON: A METHOD FOR SPLITTING A SAMPLE INTO TWO EQUIVALENT SUBSAMPLES\n");
    std::fprintf(*report, "SOLOMON method for splitting a sample into equivalent subsamples (2022)\n\n");
    std::fprintf(*report,
                 "When the sample is at least of 400 observations (i.e., the number of rows is larger than 399), two "
                 "subsamples are\n"
                 "computed using Solomon method. This method optimally splits the sample in two equivalent halves, and "
                 "guarantees the\n"
                 "representativeness of the subsamples (i.e., all possible sources of variance  are enclosed in the "
                 "subsamples). \n"
                 "To assess how equivalents are the two subsamples, the Ratio Communatily Index is reported: the "
                 "closer its value to 1,\n"
                 "the most equivalent subsamples are.\n\n");
    // Dividing the smaller KMO by the larger keeps the ratio in (0,1] whatever the order of the
    // halves. For example, 0.82 and 0.80 give 0.80/0.82, printed as 0.975610.
    if (comparable)
        std::fprintf(*report, "Ratio Communatily Index = %7.6f\n\n",
                     std::min(kmoFirstHalf, kmoSecondHalf) / std::max(kmoFirstHalf, kmoSecondHalf));
    else
        std::fprintf(*report, "Ratio Communatily Index could not be computed: the KMO of a subsample is not defined.\n\n");
    WriteSectionSeparator(report);
}
