/*
 * Writes the descriptive sections of a report: univariate and multivariate statistics, ordinal bar
 * charts, missing-data counts, the dispersion matrix and its asymptotic covariance matrix.
 * WriteDescriptives drives the main path in this order: groups table, univariate table, external
 * variables, correlation advice, then either the bar charts or a separator, and finally the Mardia
 * test. Results computed by Matriz methods (means, covariances, Mardia statistics, submatrices,
 * eigenvalues) are obtained inside a MatrixScope block. Variables are shown by their data-file
 * numbers from the selected-variable list or by their labels through VariableNaming.
 */
#include "report/descriptives_section.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "matrix/matriz.h"
#include "report/textplot.h"

namespace {

// Univariate values are printed as single-precision numbers.
double AsFloat(double x) { return static_cast<double>(static_cast<float>(x)); }

// Absolute skewness or kurtosis above this advises polychoric correlations.
constexpr double kAdviceBound = 1.0;
// A Mardia line is marked at P <= 0.05; the footnote needs a P below it.
constexpr double kMardiaAlpha = 0.05;

// Returns column 0 of the selected-variable list for analysed index i, which is the number shown
// in the headers and in the bar charts.
int VariableNumber(const Matriz* selectedVariables, int i)
{
    return static_cast<int>(selectedVariables->m_elements[i][0]);
}

void WriteGroupsTable(const DescriptivesSettings& settings, ReportStream* report)
{
    // With one group or none, the whole table is left out.
    if (settings.numGroups <= 1) return;
    std::fprintf(*report, "GROUPS INCLUDED IN THE ANALYSIS \n\n");
    std::fprintf(*report, "                             GROUP          N          N without missing values\n");
    for (const GroupSummary& g : settings.includedGroups)
        std::fprintf(*report, "%s         %4i       %4i\n", PadLeftUtf8(g.name, 34).c_str(), g.rows, g.completeRows);
    std::fprintf(*report, "\n\n");
}

void WriteExternalVariables(const DescriptivesSettings& settings, ReportStream* report)
{
    if (!settings.showExternal) return;
    std::fprintf(*report, "\nEXTERNAL VARIABLES\n\n");
    if (settings.externalLabelsLoaded)
        std::fprintf(*report, "Variable                                   Complet cases         Mean          Variance\n\n");
    else
        std::fprintf(*report, "Variable     Complet cases         Mean          Variance\n\n");
    // Each external variable is summarised over its observed values only. The variance divides by
    // n: values 1, 2, 3 give mean 2 and variance 2/3, printed as 0.67.
    for (size_t e = 0; e < settings.external.size(); ++e) {
        const std::vector<double>& x = settings.external[e].observed;
        const int n = static_cast<int>(x.size());
        double mean = 0.0;
        for (double v : x) mean += v;
        double variance = 0.0;
        // A variable with no observed values prints NaN for both statistics instead of dividing by
        // zero.
        if (n > 0) {
            mean /= n;
            for (double v : x) variance += (v - mean) * (v - mean);
            variance /= n;
        } else {
            mean = variance = std::numeric_limits<double>::quiet_NaN();
        }
        // Without labels, external variables are numbered by their position in the list, starting
        // at 1, not by data-file number.
        if (settings.externalLabelsLoaded)
            std::fprintf(*report, "%s ", FitLabel(settings.external[e].label, kLabelWidth).c_str());
        else
            std::fprintf(*report, "V%4i           ", static_cast<int>(e) + 1);
        std::fprintf(*report, "% 4i              ", n);
        std::fprintf(*report, "% 7.2f      ", mean);
        std::fprintf(*report, "% 8.2f", variance);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n\n");
}

void WriteCorrelationAdvice(ReportStream* report)
{
    std::fprintf(*report,
                 "Polychoric correlation is advised when the univariate distributions of ordinal items are \n"
                 "asymmetric or with excess of kurtosis. If both indices are lower than one in absolute value, \n"
                 "then Pearson correlation is advised. You can read more about this subject in:\n\n");
    std::fprintf(*report, "Factor analysis of non-normal Likert variables: a Monte Carlo study of estimation (1985).\n");
    std::fprintf(*report, "The same study revisited: the effect of the size of the model (1992).\n\n");
}

void WriteMardiaLine(const char* label, double coefficient, double statistic, const double* df, double p,
                     ReportStream* report)
{
    const char* mark = p <= kMardiaAlpha ? "**" : "";
    // The kurtosis line has no degrees of freedom; passing null leaves that column blank.
    if (df != nullptr)
        std::fprintf(*report, "%s% 11.3f      % 11.3f   %4.0f     %5.4f%s\n", label, coefficient, statistic, *df, p,
                     mark);
    else
        std::fprintf(*report, "%s% 11.3f      % 11.3f            %5.4f%s\n", label, coefficient, statistic, p, mark);
}

void WriteMultivariateDescriptives(const Matriz* data, ReportStream* report)
{
    std::fprintf(*report, "MULTIVARIATE DESCRIPTIVES \n\n");
    std::fprintf(*report, "Analysis of the Mardia's (1970) multivariate asymmetry skewness and kurtosis.\n\n");
    // The covariance matrix of p variables from n <= p cases is singular:
    // the statistics do not exist.
    if (data->m_rows <= data->m_cols) {
        std::fprintf(*report, "Not computed: the test needs more cases than variables.\n\n");
        WriteSectionSeparator(report);
        return;
    }
    std::fprintf(*report, "                                            Coefficient        Statistic     df       P\n\n");
    MatrixScope scope;
    // The Mardia result is read as a flat array of at least nine values. Indices 0 to 3 are the
    // skewness coefficient, statistic, df and P; 4 and 5 are the corrected statistic and P; 6 to 8
    // are the kurtosis coefficient, statistic and P.
    const double* t = &data->MardiaTest()->m_elements[0][0];
    WriteMardiaLine("Skewness                                    ", t[0], t[1], &t[2], t[3], report);
    // The corrected line reuses the skewness coefficient and df; only its statistic and P differ.
    WriteMardiaLine("SKewness corrected for small sample         ", t[0], t[4], &t[2], t[5], report);
    WriteMardiaLine("Kurtosis                                    ", t[6], t[7], nullptr, t[8], report);
    if (t[3] < kMardiaAlpha || t[5] < kMardiaAlpha || t[8] < kMardiaAlpha)
        std::fprintf(*report, "\n** Significant at 0.05\n");
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

}  // namespace

void WriteDescriptives(const Matriz* data, int completeRows, const DescriptivesSettings& settings,
                       const VariableNaming& naming, ReportStream* report)
{
    WriteGroupsTable(settings, report);

    std::fprintf(*report, "UNIVARIATE DESCRIPTIVES \n\n");
    if (naming.hasLabels != 0) {
        std::fprintf(*report, "Variable                                        Mean       Confidence Interval     "
                              "Variance   Skewness     Kurtosis\n");
        std::fprintf(*report, "                                                           (95%%)                  "
                              "                        (Zero centered)\n\n");
    } else {
        std::fprintf(*report, "Variable     Mean       Confidence Interval     Variance   Skewness     Kurtosis\n");
        std::fprintf(*report, "                        (95%%)                                          (Zero centered)\n\n");
    }
    // With an empty data matrix, processing stops after the headers. External variables, advice,
    // bar charts and the Mardia section are all skipped.
    if (data->m_rows == 0 || data->m_cols == 0) {
        std::fprintf(*report, "No data to describe.\n\n");
        WriteSectionSeparator(report);
        return;
    }

    bool advise = false;
    {
        MatrixScope scope;
        const Matriz* means = data->ColumnMeans();
        const Matriz* covariance = data->CovarianceMatrix();
        const Matriz* skewness = data->ColumnSkewness();
        const Matriz* kurtosis = data->ColumnKurtosis();
        for (int j = 0; j < data->m_cols; ++j) {
            const double mean = means->m_elements[0][j];
            const double variance = covariance->m_elements[j][j];
            // The standard error of a mean needs two cases at least.
            const double se = completeRows > 1 ? std::sqrt(variance / (completeRows - 1))
                                               : std::numeric_limits<double>::quiet_NaN();
            // The half-width is kMeanInterval95Z times the standard error, which divides the
            // covariance diagonal by completeRows - 1. For example, variance 2.0 with 51 complete
            // rows gives se 0.2. With fewer than two complete rows, both bounds print as NaN.
            const double h = kMeanInterval95Z * se;
            const double skew = skewness->m_elements[0][j];
            const double kurt = kurtosis->m_elements[0][j];
            WriteVariableRowLabel(naming, j, report);
            std::fprintf(*report, "% 7.3f     ", AsFloat(mean));
            std::fprintf(*report, "(% 7.2f  % 7.2f)", AsFloat(mean - h), AsFloat(mean + h));
            std::fprintf(*report, "     % 7.3f", AsFloat(variance));
            std::fprintf(*report, "    % 7.3f      % 7.3f", AsFloat(skew), AsFloat(kurt));
            std::fprintf(*report, "\n");
            // A single variable beyond the bound on either index is enough to trigger the advice;
            // for example, skewness -1.2 counts.
            if (std::fabs(skew) > kAdviceBound || std::fabs(kurt) > kAdviceBound) advise = true;
        }
        std::fprintf(*report, "\n");
    }

    WriteExternalVariables(settings, report);
    if (advise) WriteCorrelationAdvice(report);

    // Bar charts are drawn only for dispersion type 3 in module 1. They write their own closing
    // separator, so the else branch supplies one in every other case.
    if (settings.dispersionMatrix == 3 && settings.module == 1) {
        std::fprintf(*report, "\n\n");
        WriteOrdinalBarCharts(data, naming, report);
    } else {
        WriteSectionSeparator(report);
    }
    WriteMultivariateDescriptives(data, report);
}

int WriteOrdinalBarCharts(const Matriz* data, const VariableNaming& naming, ReportStream* report)
{
    std::fprintf(*report, "BAR CHARTS FOR ORDINAL VARIABLES\n\n");
    int warned = 0;
    if (data->m_rows > 0 && data->m_cols > 0) {
        // k is the number of categories implied by the range of the whole matrix, with values
        // truncated to int. For example, min 1 and max 5 give 5. A column that shows fewer
        // categories than k gets a warning.
        const int k = static_cast<int>(data->Max()) - static_cast<int>(data->Min()) + 1;
        for (int j = 0; j < data->m_cols; ++j) {
            MatrixScope scope;
            const int number = VariableNumber(naming.selectedVariables, j);
            std::fprintf(*report, "Variable %4i  ", number);
            std::fprintf(*report, "\n");
            // PrintFrequencyTable returns the number of categories it found. Submatrix takes
            // 1-based bounds here: rows 1 to m_rows of column j+1.
            const int categories = PrintFrequencyTable(data->Submatrix(1, j + 1, data->m_rows, j + 1), report);
            if (categories < k) {
                std::fprintf(*report, "     Warning: Not all the categories are observed in variable %4i\n", number);
                std::fprintf(*report, "              You should consider to remove this variable from the analysis\n\n");
                ++warned;
            }
        }
    }
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
    // Returns the number of variables that were warned about.
    return warned;
}

int WriteMissingDataDescriptives(const Matriz* indicator, int missingValueCode, const VariableNaming& naming,
                                 ReportStream* report)
{
    std::fprintf(*report, "DESCRIPTIVES RELATED TO MISSING DATA\n\n");
    const int n = indicator->m_rows;
    const int p = indicator->m_cols;
    std::vector<int> perCase(static_cast<size_t>(n), 0);
    std::vector<int> perVariable(static_cast<size_t>(p), 0);
    int total = 0;
    // Any nonzero indicator entry counts as missing, and each one is counted per case, per
    // variable and in the total.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j)
            if (indicator->m_elements[i][j] != 0.0) {
                ++perCase[static_cast<size_t>(i)];
                ++perVariable[static_cast<size_t>(j)];
                ++total;
            }

    // With no missing data, only the code and a note are printed, and the function returns 0 after
    // a separator.
    if (total == 0) {
        std::fprintf(*report, " Missing value code           :     % 5.2i\n\n", missingValueCode);
        std::fprintf(*report, " No missing data was observed in your data\n\n");
        WriteSectionSeparator(report);
        return 0;
    }

    std::fprintf(*report, " Missing value code           :     %i\n", missingValueCode);
    std::fprintf(*report, " Total number of missing data :     %i\n", total);
    std::fprintf(*report, " Method to handle missing data:     Hot-Deck Multiple Imputation in Exploratory Factor "
                          "Analysis (2016)\n");
    std::fprintf(*report, " Number of imputated datasets :     Five\n");
    std::fprintf(*report, "\n\n");

    std::fprintf(*report, " NUMBER OF VARIABLES MISSING PER CASE\n\n");
    std::fprintf(*report, " Number of variables     Frequency\n");
    std::fprintf(*report, "             missing      \n\n");
    // Sorting groups equal counts into runs, and each run prints one line. For example, counts
    // 0,0,0,1 give "0 | 3 (75.0%)" and "1 | 1 (25.0%)"; n is positive here because total is.
    std::sort(perCase.begin(), perCase.end());
    for (size_t i = 0; i < perCase.size();) {
        size_t end = i;
        while (end < perCase.size() && perCase[end] == perCase[i]) ++end;
        const int cases = static_cast<int>(end - i);
        std::fprintf(*report, "                %4i  |   %6i (%5.1f%%)\n", perCase[i], cases, 100.0 * cases / n);
        i = end;
    }
    std::fprintf(*report, "\n\n");

    std::fprintf(*report, " NUMBER OF CASES MISSING PER VARIABLE\n\n");
    if (naming.hasLabels != 0)
        std::fprintf(*report, " Variable                                       Frequency of cases missing\n");
    else
        std::fprintf(*report, " Variable      Frequency of cases missing\n");
    for (int j = 0; j < p; ++j) {
        WriteVariableRowLabel(naming, j, report, true);
        std::fprintf(*report, "% 6i     \n", perVariable[static_cast<size_t>(j)]);
    }
    // This branch returns without writing a separator, whereas the no-missing branch writes one.
    std::fprintf(*report, "\n\n");
    return total;
}

void WriteAsymptoticCovarianceMatrix(const Matriz* acv, const Matriz* pairIndex, const Matriz* selectedVariables,
                                     int matrixType, ReportStream* report)
{
    // A matrix type other than 1 to 3 prints no title.
    switch (matrixType) {
    case 1: std::fprintf(*report, "ASYMPTOTIC COVARIANCE MATRIX\n\n"); break;
    case 2: std::fprintf(*report, "ASYMPTOTIC COVARIANCE MATRIX (PEARSON CORRELATIONS)\n\n"); break;
    case 3: std::fprintf(*report, "ASYMPTOTIC COVARIANCE MATRIX (POLYCHORIC CORRELATIONS)\n\n"); break;
    default: break;
    }
    // Only as many pairs as both the matrix and the pair index hold are printed.
    const int q = std::min(acv->m_rows, pairIndex->m_rows);
    // Each pairIndex row holds two analysed indices, which are turned into data-file numbers for
    // the headers.
    auto pairNumbers = [&](int k, int* a, int* b) {
        *a = VariableNumber(selectedVariables, static_cast<int>(pairIndex->m_elements[k][0]));
        *b = VariableNumber(selectedVariables, static_cast<int>(pairIndex->m_elements[k][1]));
    };
    std::fprintf(*report, "Pair of variables ");
    for (int k = 0; k < q; ++k) {
        int a = 0, b = 0;
        pairNumbers(k, &a, &b);
        std::fprintf(*report, "%3i-%-3i ", a, b);
    }
    for (int i = 0; i < q; ++i) {
        int a = 0, b = 0;
        pairNumbers(i, &a, &b);
        std::fprintf(*report, "\n");
        std::fprintf(*report, "%3i-%-3i           ", a, b);
        // Only the lower triangle and the diagonal are printed.
        for (int j = 0; j <= i; ++j) std::fprintf(*report, "%7.3f ", acv->m_elements[i][j]);
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteDispersionMatrix(const Matriz* matrix, int matrixType, const Matriz* selectedVariables,
                           ReportStream* report)
{
    switch (matrixType) {
    case 1: std::fprintf(*report, "VARIANCE / COVARIANCE MATRIX \n\n"); break;
    case 2: std::fprintf(*report, "STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)\n\n"); break;
    case 3:
        std::fprintf(*report, "STANDARIZED VARIANCE / COVARIANCE MATRIX (POLYCHORIC CORRELATION)\n");
        std::fprintf(*report, "(Polychoric algorithm: Bayes modal estimation; Bayes modal estimation of "
                              "polychoric correlations, 2011)\n\n");
        break;
    case 4: std::fprintf(*report, "DISPERSION MATRIX (USER DEFINED)\n\n"); break;
    default: break;
    }
    // The matrix is treated as square with p taken from its rows, and only the lower triangle and
    // the diagonal are printed.
    const int p = matrix->m_rows;
    std::fprintf(*report, "Variable  ");
    for (int j = 0; j < p; ++j) std::fprintf(*report, "%4i     ", VariableNumber(selectedVariables, j));
    for (int i = 0; i < p; ++i) {
        std::fprintf(*report, "\n");
        std::fprintf(*report, "V%4i      ", VariableNumber(selectedVariables, i));
        for (int j = 0; j <= i; ++j) std::fprintf(*report, "%7.3f  ", matrix->m_elements[i][j]);
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "\n");
    // Positive-definiteness is judged from all eigenvalues. A failed decomposition or a negative
    // smallest eigenvalue triggers the warning, but a smallest eigenvalue of exactly zero does
    // not.
    if (p > 0) {
        MatrixScope scope;
        Matriz* values = Matriz::Zeros(p, 1);
        Matriz* vectors = Matriz::Zeros(p, p);
        const bool ok = Succeeded(matrix->EigenAll(&values, &vectors));
        if (!ok || values->Min() < 0.0)
            std::fprintf(*report, "\nWARNING: Matrix to be analyzed is not positive-definite.\n\n");
    }
    WriteSectionSeparator(report);
}
