/*
 * Computes the person-fit indices of continuous responses and writes their report section.
 * ComputePersonalCorrelations correlates each participant's row with a reference column.
 * ComputeWeightedMeanSquareIndex scales the residuals of a one-factor model by the summed unique
 * variances. ComputePersonResidualZ turns a diagonally weighted residual quadratic form into the
 * square-root approximation of a chi-square with p - m degrees of freedom. WritePersonFitIndices
 * fits the one-factor solution itself for kind 2 and passes rp and WMSI to WriteSection, which
 * prints descriptives, summaries, flagged cases and optionally every case. The imputed variant
 * averages both across data sets first.
 */
#include "indices/person_fit.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "extraction/extraction.h"
#include "indices/factor_scores.h"
#include "indices/score_quality.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr char kOneFactorFailedWarning[] =
    "WARNING: The one-factor solution of the person-fit indices could not be computed; WMSI is not available.\n\n";
constexpr char kOneFactorIterationWarning[] =
    "WARNING: The one-factor solution of the person-fit indices stopped at its iteration limit.\n\n";

struct Summary {
    // The fields stay NaN when the column holds no finite value.
    double smallest = kNaN, largest = kNaN, mean = kNaN, variance = kNaN;
};

// Over the values that are numbers; the variance has the count as divisor.
Summary Summarize(const Matriz* column)
{
    Summary s;
    double sum = 0.0, sumSquares = 0.0;
    int n = 0;
    for (int i = 0; i < column->m_rows; ++i) {
        const double x = column->m_elements[i][0];
        if (!std::isfinite(x)) continue;
        // The first finite value seeds both extremes, since comparisons against the NaN start are
        // always false.
        if (n == 0 || x < s.smallest) s.smallest = x;
        if (n == 0 || x > s.largest) s.largest = x;
        sum += x;
        sumSquares += x * x;
        ++n;
    }
    if (n > 0) {
        s.mean = sum / n;
        // The clamp keeps rounding from giving a slightly negative variance for a constant column.
        // For example, values 1 and 3 give mean 2, sumSquares / n = 5 and variance 1.
        s.variance = std::max(0.0, sumSquares / n - s.mean * s.mean);
    }
    return s;
}

std::string Cell(const char* format, double value) { return FormatNumberOrDash(format, value); }

int CaseNumber(const std::vector<int>& caseNumbers, int i)
{
    // When caseNumbers is shorter than the rows (for example empty), the 1-based row number is
    // printed instead.
    return i < static_cast<int>(caseNumbers.size()) ? caseNumbers[i] : i + 1;
}

void WriteSection(const Matriz* X, int kind, bool listing, const Matriz* rp, const Matriz* wmsi, double cutoff,
                  bool imputed, const std::vector<int>& caseNumbers, const char* warning, ReportStream* report)
{
    MatrixScope scope;
    // The participants are the rows of the indices: under imputation every
    // case kept, while X (the item descriptives) may hold the complete ones.
    const int n = rp->m_rows;
    // Summarize reads column 0 of each row, so the row of item means is turned into a p x 1 column
    // first.
    const Summary means = Summarize(X->ColumnMeans()->Transpose());
    const Summary sds = Summarize(X->ColumnStdDevs()->Transpose());
    std::fprintf(*report, "PERSON-FIT INDICES FOR CONTINUOUS MODELS\n");
    std::fprintf(*report, "Method: person-fit indices for continuous responses under the linear factor model (2017).\n\n");
    std::fprintf(*report, "\nSummary of item Descriptives\n\n");
    std::fprintf(*report, "Lowest  mean                  %s\n", Cell("% 7.4f", means.smallest).c_str());
    std::fprintf(*report, "Largest mean                  %s\n", Cell("% 7.4f", means.largest).c_str());
    std::fprintf(*report, "Lowest  standard deviation    %s\n", Cell("% 7.4f", sds.smallest).c_str());
    std::fprintf(*report, "Largest standard deviation    %s\n\n", Cell("% 7.4f", sds.largest).c_str());

    const Summary r = Summarize(rp);
    std::fprintf(*report, "\nSummary Statistics for Person Fit Indices\n\n");
    if (kind == 1) {
        std::fprintf(*report, "            Personal Correlation (rp)\n\n");
        std::fprintf(*report, "Smallest    %s\n", Cell("% 7.4f", r.smallest).c_str());
        std::fprintf(*report, " Largest    %s\n", Cell("% 7.4f", r.largest).c_str());
        std::fprintf(*report, "    Mean    %s\n", Cell("% 7.4f", r.mean).c_str());
        std::fprintf(*report, "Variance    %s\n\n", Cell("% 7.4f", r.variance).c_str());
    } else {
        const Summary w = Summarize(wmsi);
        std::fprintf(*report, "Indices computed \n\n");
        std::fprintf(*report, "\t  Weighted Mean-Squared Index (WMSI)\n\t  Personal Correlation (rp)\n\n");
        std::fprintf(*report, "            WMSI              rp\n\n");
        std::fprintf(*report, "Smallest    %s           %s\n", Cell("% 7.4f", w.smallest).c_str(),
                     Cell("% 7.4f", r.smallest).c_str());
        std::fprintf(*report, " Largest    %s           %s\n", Cell("% 7.4f", w.largest).c_str(),
                     Cell("% 7.4f", r.largest).c_str());
        std::fprintf(*report, "    Mean    %s           %s\n", Cell("% 7.4f", w.mean).c_str(),
                     Cell("% 7.4f", r.mean).c_str());
        std::fprintf(*report, "Variance    %s           %s\n\n", Cell("% 7.4f", w.variance).c_str(),
                     Cell("% 7.4f", r.variance).c_str());
    }

    // The test is strict, and a NaN WMSI is never flagged because the comparison is false.
    auto flagged = [&](int i) { return kind == 2 && wmsi->m_elements[i][0] > cutoff; };
    auto rpCell = [&](int i) {
        const double v = rp->m_elements[i][0];
        // A NaN rp comes from a participant whose responses are all one value, so it is printed as
        // SCR.
        return std::isnan(v) ? std::string("  SCR") : Cell("% 7.3f", v);
    };
    bool anyFlagged = false;
    if (kind == 2) {
        std::fprintf(*report, "\nCases with high WMSI (value larger than %6.2f) \n\n", cutoff);
        std::fprintf(*report, "Case         WMSI             rp\n\n");
        for (int i = 0; i < n; ++i) {
            if (!flagged(i)) continue;
            anyFlagged = true;
            std::fprintf(*report, "%4i       %s          %s  \n", CaseNumber(caseNumbers, i),
                         Cell("% 7.3f", wmsi->m_elements[i][0]).c_str(), rpCell(i).c_str());
        }
    }
    std::fprintf(*report, "\n");
    if (listing) {
        std::fprintf(*report, "\nPerson-Fit Indices for individuals\n\n");
        std::fprintf(*report, kind == 2 ? "Case           WMSI             rp\n\n" : "Case           rp\n\n");
        for (int i = 0; i < n; ++i) {
            std::fprintf(*report, "%4i", CaseNumber(caseNumbers, i));
            if (kind == 1) {
                const double v = rp->m_elements[i][0];
                std::fprintf(*report, "         %s\n", std::isnan(v) ? "SCR" : Cell("% 7.3f", v).c_str());
            } else {
                std::fprintf(*report, "%s", flagged(i) ? "**       " : "         ");
                std::fprintf(*report, "%s          %s  \n", Cell("% 7.3f", wmsi->m_elements[i][0]).c_str(),
                             rpCell(i).c_str());
            }
        }
        // anyFlagged is set only in the kind 2 loop, so the ** legend appears only when some case
        // exceeded the cutoff.
        if (anyFlagged) std::fprintf(*report, "\n**: Individual with a large Person-Fit Index value\n");
        // The imputed flag changes only the blank line before the SCR legend.
        std::fprintf(*report, imputed ? "SCR: Single Category Response\n\n" : "\nSCR: Single Category Response\n\n");
    }
    if (warning) std::fprintf(*report, "%s", warning);
    WriteSectionSeparator(report);
}

}  // namespace

Matriz* ComputePersonalCorrelations(const Matriz* X, const Matriz* reference)
{
    const int n = X->m_rows, p = X->m_cols;
    assert(reference->m_rows == p);
    // Rows whose responses or reference have zero spread keep this NaN.
    Matriz* rp = Matriz::Filled(n, 1, kNaN);
    // rp is free of the unit of the items and of the reference: both are
    // taken in units where the squares of values of 1e-170 do not underflow.
    MatrixScope scope;
    X = InCommonProductUnit(X);
    reference = InCommonProductUnit(reference);
    double meanRef = 0.0;
    for (int j = 0; j < p; ++j) meanRef += reference->m_elements[j][0];
    meanRef /= p;
    for (int i = 0; i < n; ++i) {
        double meanX = 0.0;
        for (int j = 0; j < p; ++j) meanX += X->m_elements[i][j];
        meanX /= p;
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        for (int j = 0; j < p; ++j) {
            const double a = X->m_elements[i][j] - meanX, b = reference->m_elements[j][0] - meanRef;
            sxy += a * b;
            sxx += a * a;
            syy += b * b;
        }
        // For example, a row (1, 2, 3) against the reference (2, 4, 6) gives deviations (-1, 0, 1)
        // and (-2, 0, 2), so sxy = 4, sxx = 2, syy = 8 and rp = 4 / sqrt(16) = 1.
        if (sxx > 0.0 && syy > 0.0) rp->m_elements[i][0] = sxy / std::sqrt(sxx * syy);
    }
    return rp;
}

Matriz* ComputeWeightedMeanSquareIndex(const Matriz* X, const Matriz* means, const Matriz* psi,
                                       const Matriz* lambda, const Matriz* f)
{
    const int n = X->m_rows, p = X->m_cols;
    Matriz* w = Matriz::Filled(n, 1, kNaN);
    double sumPsi = 0.0;
    // Psi is read as a p x p diagonal only when it is square of order p; any other shape is read
    // as a column.
    for (int j = 0; j < p; ++j) sumPsi += psi->m_rows == p && psi->m_cols == p ? psi->m_elements[j][j] : psi->m_elements[j][0];
    // In these cases every participant keeps NaN.
    if (p < 2 || !(sumPsi > 0.0)) return w;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < p; ++j) {
            const double e = X->m_elements[i][j] - means->m_elements[j][0] - lambda->m_elements[j][0] * f->m_elements[i][0];
            s += e * e;
        }
        // For example, p = 4, a residual sum of squares of 2 and sumPsi = 2 give 4 / 3 * 2 / 2 =
        // 1.3333.
        w->m_elements[i][0] = static_cast<double>(p) / (p - 1) * s / sumPsi;
    }
    return w;
}

double PersonResidualQuadraticForm(const Matriz* x, const Matriz* L, const Matriz* Q, const Matriz* f)
{
    double q = 0.0;
    for (int j = 0; j < L->m_rows; ++j) {
        double e = x->m_elements[j][0];
        for (int k = 0; k < L->m_cols; ++k) e -= L->m_elements[j][k] * f->m_elements[k][0];
        const double d = Q->m_elements[j][j];
        // A non-positive diagonal element makes the whole form NaN for this participant.
        q += d > 0.0 ? e * e / d : kNaN;
    }
    return q;
}

Matriz* ComputePersonResidualZ(const Matriz* X, const Matriz* Q, const Matriz* L, const Matriz* F)
{
    const int n = X->m_rows, p = X->m_cols, m = L->m_cols;
    Matriz* z = Matriz::Filled(n, 1, kNaN);
    if (p - m < 1) return z;
    MatrixScope scope;
    const Matriz* centred = X->Center();
    // For example, p = 6 and m = 1 give 5 degrees of freedom and a shift of 3, so q = 8 gives
    // sqrt(16) - 3 = 1.
    const double shift = std::sqrt(2.0 * (p - m) - 1.0);
    for (int i = 0; i < n; ++i) {
        // The per-participant scope releases x and f at the end of each pass.
        MatrixScope pass;
        Matriz* x = Matriz::Filled(p, 1, 0.0);
        Matriz* f = Matriz::Filled(m, 1, 0.0);
        for (int j = 0; j < p; ++j) x->m_elements[j][0] = centred->m_elements[i][j];
        for (int k = 0; k < m; ++k) f->m_elements[k][0] = F->m_elements[i][k];
        const double q = PersonResidualQuadraticForm(x, L, Q, f);
        // A NaN q fails the test and gives NaN.
        z->m_elements[i][0] = q >= 0.0 ? std::sqrt(2.0 * q) - shift : kNaN;
    }
    return z;
}

void WritePersonFitIndices(const Matriz* X, int kind, bool listing, const std::vector<int>& caseNumbers,
                           ReportStream* report)
{
    MatrixScope scope;
    const int n = X->m_rows, p = X->m_cols;
    const Matriz* means = X->ColumnMeans()->Transpose();
    // Each participant's response profile is correlated with the profile of item means.
    const Matriz* rp = ComputePersonalCorrelations(X, means);
    // Kind 1 keeps this all-NaN column so WriteSection always has a WMSI column to read.
    const Matriz* wmsi = Matriz::Filled(n, 1, kNaN);
    const char* warning = nullptr;
    if (kind == 2) {
        // The one-factor solution of the covariances, the residuals and WMSI
        // in the unit of the items where their squares do not underflow:
        // WMSI is free of it.
        const Matriz* y = InCommonProductUnit(X);
        // The means are recomputed only when the unit changed, so they match the scaled data.
        const Matriz* yMeans = y == X ? means : y->ColumnMeans()->Transpose();
        const Matriz* s = y->CovarianceMatrix();
        Matriz* lambda = Matriz::Filled(p, 1, 0.0);
        double chiSquare = 0.0;
        const ExtractionStatus status = ExtractUlsUnconstrained(s, 1, kPersonFitUlsTolerance, n, &lambda, &chiSquare);
        if (!Succeeded(status)) {
            // On failure the section is still written with rp, an all-NaN WMSI and the failure
            // warning.
            WriteSection(X, kind, listing, rp, wmsi, kWmsiCutoff, false, caseNumbers, kOneFactorFailedWarning, report);
            return;
        }
        // A fit that stopped at its iteration limit is still used, and the section carries a
        // warning.
        if (status & kStatusIterationLimit) warning = kOneFactorIterationWarning;
        Matriz* psi = Matriz::Filled(p, 1, 0.0);
        // The one-factor unique variance of each item is its covariance diagonal minus its squared
        // loading.
        for (int j = 0; j < p; ++j)
            psi->m_elements[j][0] = s->m_elements[j][j] - lambda->m_elements[j][0] * lambda->m_elements[j][0];
        // The single factor's scores, with a 1 x 1 identity as the factor correlation.
        const Matriz* f = ComputeCorrelationPreservingScores(y, lambda, Matriz::Identity(1), 1);
        wmsi = ComputeWeightedMeanSquareIndex(y, yMeans, psi, lambda, f);
    }
    WriteSection(X, kind, listing, rp, wmsi, kWmsiCutoff, false, caseNumbers, warning, report);
}

void WritePersonFitIndicesImputed(const Matriz* X, int kind, bool listing,
                                  const std::vector<ImputedPersonFitSet>& sets,
                                  const std::vector<int>& caseNumbers, ReportStream* report)
{
    MatrixScope scope;
    // Rows follow the imputed sets, since X may hold only the complete cases.
    const int n = sets.empty() ? X->m_rows : sets.front().data->m_rows;
    Matriz* rp = Matriz::Filled(n, 1, 0.0);
    Matriz* wmsi = Matriz::Filled(n, 1, 0.0);
    const int count = static_cast<int>(sets.size());
    for (const ImputedPersonFitSet& set : sets) {
        MatrixScope pass;
        const Matriz* r = ComputePersonalCorrelations(set.data, set.data->ColumnMeans()->Transpose());
        for (int i = 0; i < n; ++i) {
            rp->m_elements[i][0] += r->m_elements[i][0];
            // A set without a WMSI adds NaN, which makes every averaged WMSI NaN. A NaN rp in any
            // set likewise makes that case's average NaN, and it prints as SCR.
            wmsi->m_elements[i][0] += set.wmsi ? set.wmsi->m_elements[i][0] : kNaN;
        }
    }
    for (int i = 0; i < n; ++i) {
        // With no sets, both indices are NaN for every case.
        rp->m_elements[i][0] = count > 0 ? rp->m_elements[i][0] / count : kNaN;
        wmsi->m_elements[i][0] = count > 0 ? wmsi->m_elements[i][0] / count : kNaN;
    }
    // The imputed section uses the lower cutoff of 1.75 and carries no warning.
    WriteSection(X, kind, listing, rp, wmsi, kWmsiCutoffImputed, true, caseNumbers, nullptr, report);
}
