/*
 * Writes several sections of the exploratory report: the MAP test, the Heywood warning, the
 * variance explained by eigenvalues, the factor simplicity indices and the GLB, omega and alpha
 * reliabilities. SimplicitySolution prepares the loadings and factor correlations for the
 * simplicity computation by dropping a general factor. WriteSimplicityIndices shares its rule of
 * skipping a bifactor solution with two factors. GlbCoefficient turns a common-variance matrix
 * into the GLB ratio that WriteGlbReliability prints. Every section writer ends with the section
 * separator.
 */
#include "report/solution_sections.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "matrix/matriz.h"

namespace {

// Below this many analysed cases the GLB and omega are biased upwards.
constexpr int kGlbLargeSample = 1000;

}  // namespace

// This works in two passes: the first finds the smallest averaged partial, and the second prints
// the rows and stars those equal to it. The result is the last starred dimension, or 0 when none
// is starred.
int WriteMapTest(const Matriz* averagedPartials, ReportStream* report)
{
    std::fprintf(*report, "MINIMUM AVERAGE PARTIAL TEST (MAP)\n");
    std::fprintf(*report, "Minimum average partial correlation rule for the number of components (1976)\n\n");
    // A null column counts as zero rows, so only the headings and an advised number of 0 are
    // written.
    const int rows = averagedPartials != nullptr ? averagedPartials->m_rows : 0;
    double smallest = std::numeric_limits<double>::infinity();
    for (int d = 0; d < rows; ++d) {
        const double v = averagedPartials->m_elements[d][0];
        if (v < smallest) smallest = v;  // a NaN never compares smaller
    }
    std::fprintf(*report, "Dimensions    Averaged Partial\n\n");
    int advised = 0;
    for (int d = 0; d < rows; ++d) {
        const double v = averagedPartials->m_elements[d][0];
        // !(v > 0) also catches NaN, so non-positive and NaN rows are not printed at all.
        if (!(v > 0.0)) continue;
        // When the smallest value is not positive, no printed row matches it and advised stays 0.
        // With ties, the later dimension wins.
        if (v == smallest) {
            std::fprintf(*report, "%4i      %7.5f* \n", d + 1, v);
            advised = d + 1;
        } else {
            std::fprintf(*report, "%4i      %7.5f  \n", d + 1, v);
        }
    }
    std::fprintf(*report, "\n* Advised number of dimensions: %4i", advised);
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
    return advised;
}

void WriteHeywoodWarning(const std::vector<int>& rows, const VariableNaming& naming, ReportStream* report)
{
    if (rows.empty()) return;
    std::string names;
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string label = VariableRowLabel(naming, rows[k]);
        // VariableRowLabel pads its cell, so the trailing blanks are stripped before the names are
        // joined.
        label.erase(label.find_last_not_of(' ') + 1);
        // The names join as "A", "A and B" or "A, B and C".
        names += (k == 0 ? "" : k + 1 == rows.size() ? " and " : ", ") + label;
    }
    const bool one = rows.size() == 1;
    std::fprintf(*report,
                 "WARNING: Heywood case: the communality of %s %s the variance, so that %s no unique\n"
                 "         variance; the loadings were bounded there. Fewer factors or another extraction method "
                 "may avoid it.\n\n",
                 names.c_str(), one ? "reaches" : "reach", one ? "it has" : "they have");
}

void WriteEigenvalueVariance(const Matriz* r, int numFactors, ReportStream* report)
{
    std::fprintf(*report, "EXPLAINED VARIANCE BASED ON EIGENVALUES\n\n");
    std::fprintf(*report, "Variable  Eigenvalue   Proportion of   Cumulative Proportion\n");
    std::fprintf(*report, "                       Variance        of Variance\n\n");
    const int p = r->m_rows;
    if (p > 0) {
        MatrixScope scope;
        Matriz* values = Matriz::Zeros(p, 1);
        Matriz* vectors = Matriz::Zeros(p, p);
        // On failure the warning is written, and the rows below still print whatever the values
        // matrix holds.
        if (!Succeeded(r->EigenSymmetric(&values, &vectors)))
            std::fprintf(*report, "WARNING: The eigenvalues of the matrix could not be computed.\n");
        const double trace = r->Trace();
        double cumulative = 0.0;
        for (int i = 0; i < p; ++i) {
            const double value = values->m_elements[i][0];
            // Each proportion is of the trace, the total variance. A 10 x 10 correlation matrix
            // has trace 10, so an eigenvalue of 3.2 gives 0.32.
            const double proportion = value / trace;
            cumulative += proportion;
            std::fprintf(*report, "%4i    %9.5f    %9.5f  ", i + 1, value, proportion);
            // The cumulative proportion is printed only for the first numFactors rows.
            if (i < numFactors)
                std::fprintf(*report, "     %9.5f  \n", cumulative);
            else
                std::fprintf(*report, "\n");
        }
    }
    std::fprintf(*report, "       \n");
    WriteSectionSeparator(report);
}

bool SimplicitySolution(const Matriz* l, const Matriz* phi, bool bifactor, Matriz** lOut, Matriz** phiOut)
{
    const int m = l->m_cols;
    // Dropping the general factor from two columns would leave one, so false is returned and
    // neither output is set.
    if (bifactor && m == 2) return false;
    // For m > 2 the last loading column and the last row and column of phi are dropped. Otherwise
    // both are copied whole.
    if (bifactor && m > 2 && l->m_rows > 0) {
        // Submatrix takes 1-based inclusive bounds.
        *lOut = l->Submatrix(1, 1, l->m_rows, m - 1);
        *phiOut = phi->Submatrix(1, 1, m - 1, m - 1);
    } else {
        *lOut = l->Copy();
        *phiOut = phi->Copy();
    }
    return true;
}

void WriteSimplicityIndices(const SimplicityValues& v, int numFactors, bool bifactor, ReportStream* report)
{
    // This is the same skip rule as SimplicitySolution, so no section is written where no
    // simplicity solution exists.
    if (bifactor && numFactors == 2) return;
    std::fprintf(*report, "INDICES OF FACTOR SIMPLICITY\n");
    std::fprintf(*report, "Simplicity of a factor pattern (1977); loading simplicity index (2003)\n\n");
    // Percentiles are printed only when a positive one is supplied.
    if (v.sPercentile > 0.0) {
        std::fprintf(*report, "Bentler's simplicity index (S) = %9.5f (Percentile %3.0f)\n", v.s, v.sPercentile);
        std::fprintf(*report, "Loading simplicity index  (LS) = %9.5f (Percentile %3.0f)\n\n", v.ls, v.lsPercentile);
    } else {
        std::fprintf(*report, "Bentler's simplicity index (S) = %9.5f \n", v.s);
        std::fprintf(*report, "Loading simplicity index  (LS) = %9.5f \n\n", v.ls);
    }
    std::fprintf(*report, "       \n");
    WriteSectionSeparator(report);
}

// Variables whose first-column loading has the opposite sign to the first variable's get a sign of
// -1. Each element (i, j) then enters both sums multiplied by sign i times sign j. The result is
// the sum of common variance over the sum of observed covariance. A zero first loading flips no
// variable.
double GlbCoefficient(const Matriz* r, const Matriz* x, const Matriz* loadings)
{
    const int p = r->m_rows;
    std::vector<double> sign(static_cast<size_t>(p), 1.0);
    const double first = loadings->m_elements[0][0];
    for (int i = 1; i < p && i < loadings->m_rows; ++i) {
        const double li = loadings->m_elements[i][0];
        if ((first > 0.0 && li < 0.0) || (first < 0.0 && li > 0.0)) sign[static_cast<size_t>(i)] = -1.0;
    }
    double common = 0.0;
    double total = 0.0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            const double s = sign[static_cast<size_t>(i)] * sign[static_cast<size_t>(j)];
            common += s * x->m_elements[i][j];
            total += s * r->m_elements[i][j];
        }
    return common / total;
}

void WriteGlbReliability(const GlbValues& v, const VariableNaming& naming, ReportStream* report)
{
    std::fprintf(*report, "GREATEST LOWER BOUND (GLB) TO RELIABILITY \n");
    std::fprintf(*report, "Search procedure for the greatest lower bound to reliability (1977)\n\n");
    // Samples smaller than 1,000 analysed cases get the bias warning.
    if (v.analysedSampleSize < kGlbLargeSample) {
        std::fprintf(*report, "WARNING: The GLB and Omega can only be trusted in large samples, preferably 1,000 cases or more,\n");
        std::fprintf(*report, "         due to a positive sampling bias (sampling bias of the greatest lower bound, 2004). \n\n\n");
    }
    const int p = v.r != nullptr ? v.r->m_rows : 0;
    // MRFA loadings are preferred. ULS loadings serve only for alpha when no MRFA loadings exist,
    // so the GLB is then neither searched nor printed.
    const Matriz* loadings = v.mrfaLoadings != nullptr ? v.mrfaLoadings : v.ulsLoadings;
    const bool shapesAgree = p >= 1 && loadings != nullptr && loadings->m_rows >= p && loadings->m_cols >= 1;
    const bool glbSearched = v.mrfaLoadings != nullptr && shapesAgree;
    // The GLB is reported only when the MRFA search ran on loadings of matching shape and produced
    // a common-variance matrix with p rows.
    const bool glbReported = glbSearched && v.commonVariance != nullptr && v.commonVariance->m_rows == p;
    if (glbSearched && !glbReported)
        std::fprintf(*report, "WARNING: Greatest Lower Bound to Reliability computing fails to converge!\n\n");

    // When the shapes disagree, alpha is printed as NaN.
    const double alpha = shapesAgree ? v.r->StandardizedAlpha(loadings) : std::numeric_limits<double>::quiet_NaN();
    if (glbReported)
        std::fprintf(*report, "Greatest Lower Bound to Reliability = %10.6f  \n",
                     GlbCoefficient(v.r, v.commonVariance, v.mrfaLoadings));
    // Matrix type 3 labels omega as ordinal.
    if (v.matrixType == 3)
        std::fprintf(*report, "           McDonald's ordinal Omega = %10.6f  \n", v.omega);
    else
        std::fprintf(*report, "                   McDonald's Omega = %10.6f  \n", v.omega);
    std::fprintf(*report, "      Standardized Cronbach's alpha = %10.6f  \n", alpha);
    if (glbReported) {
        std::fprintf(*report, "            Total observed variance = %7.3f  \n", v.r->Trace());
        std::fprintf(*report, "              Total Common Variance = %7.3f  \n\n", v.commonVariance->Trace());
    }
    std::fprintf(*report, "\n\n");

    if (glbReported) {
        std::fprintf(*report, "ASSOCIATED COMMUNALITIES \n\n");
        if (naming.hasLabels != 0)
            std::fprintf(*report, "Variable                                     Communality\n\n");
        else
            std::fprintf(*report, "Variable  Communality\n\n");
        for (int i = 0; i < p; ++i) {
            WriteVariableRowLabel(naming, i, report);
            // Each communality is a diagonal element of the common-variance matrix.
            std::fprintf(*report, "%10.6f  \n", v.commonVariance->m_elements[i][i]);
        }
        std::fprintf(*report, "\n");
        std::fprintf(*report, "\nThe greatest lower bound (glb) to reliability represents the smallest reliability possible");
        std::fprintf(*report, "\ngiven observed covariance matrix under the restriction that the sum of error variances ");
        std::fprintf(*report, "\nis maximized for errors that correlate 0 with other variables (lower bounds to "
                              "reliability, 1981).");
    }
    std::fprintf(*report, "\n\nOmega can be interpreted as the square of the correlation between the scale score and the latent");
    std::fprintf(*report, "\nvariable common to all the indicators in the infinite universe of indicators of which the scale");
    std::fprintf(*report, "\nindicators are a subset (test theory, 1999, p. 89).\n\n");
    WriteSectionSeparator(report);
}
