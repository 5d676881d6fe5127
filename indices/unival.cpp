/*
 * Computes external-validity indices for each criterion (external variable): a differential
 * validity d_k per primary factor and one incremental validity I, optionally with bootstrap
 * percentile intervals, and writes them as a report section. ComputeUnival first places a general
 * score on every data row (AlignGeneralScores) and pairs each criterion's values with score rows.
 * It then builds one Context shared read-only by all criteria: phi for m = 2, or second-order
 * loadings, the composite correlation w and inverse score correlations for m >= 3. Each criterion
 * builds its joint rows and runs Indices on them and on bootstrap resamples. WriteUnivalSection
 * picks one of three table layouts, and the public Write entry points compute and write in a
 * single call.
 */
#include "indices/unival.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "extraction/extraction.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "report/report_layout.h"

namespace {

// Marks an index that cannot be computed; Value prints it as "--" and the interval helpers carry
// it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The second-order fit of Phi for m >= 4: ULS to this loss decrease, with a
// nominal sample size whose statistic is not used.
constexpr double kSecondOrderTolerance = 1e-8;
constexpr int kSecondOrderSampleSize = 1000;

// Monotonic milliseconds turned into seconds, used only for the remaining-time estimate in
// ComputeUnival.
double Seconds() { return Service<ClockService>().MonotonicMillis() / 1000.0; }

// Turns infinities, such as a division by zero, into NaN, so later code only has to test for NaN.
double FiniteOrNaN(double x) { return std::isfinite(x) ? x : kNaN; }

// The general scores of all N data-set rows: u0 itself, or u0 on the rows
// without a missing item and the rest imputed from the primary scores.
bool AlignGeneralScores(const UnivalInput& in, Matriz* u)
{
    const int n = in.scores->m_rows;
    const int m = in.scores->m_cols;
    const Matriz* u0 = in.generalScores;
    // With one general score per data row, they are copied as they stand and nothing is imputed.
    if (u0->m_rows == n) {
        for (int i = 0; i < n; ++i) u->m_elements[i][0] = u0->m_elements[i][0];
        return true;
    }
    // Otherwise both the missing indicator and an imputer are needed; a false return leaves
    // res.computed false in ComputeUnival.
    if (in.missingIndicator == nullptr || !in.imputer) return false;
    MatrixScope scope;
    // Columns 0..m-1 hold the primary scores and column m the general score; flags marks with 1
    // the cells of column m that the imputer has to fill.
    Matriz* data = Matriz::Filled(n, m + 1, 0.0);
    Matriz* flags = Matriz::Filled(n, m + 1, 0.0);
    int t = 0;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < m; ++k) data->m_elements[i][k] = in.scores->m_elements[i][k];
        double missingItems = 0.0;
        for (int j = 0; j < in.missingIndicator->m_cols; ++j) missingItems += in.missingIndicator->m_elements[i][j];
        // Rows without a missing item take the next general score in order, so u0 must follow the
        // complete rows' order. Example: n = 5, rows 1 and 3 with missing items, u0 with 3 rows:
        // rows 0, 2 and 4 take u0 rows 0..2 and t ends at 3.
        if (missingItems == 0.0 && t < u0->m_rows)
            data->m_elements[i][m] = u0->m_elements[t++][0];
        else
            flags->m_elements[i][m] = 1.0;
    }
    // Fewer complete rows than general scores leave t short and fail; surplus complete rows beyond
    // u0 are flagged and imputed, and t still matches.
    if (t != u0->m_rows) return false;  // the general scores do not match the complete rows
    // Only column m of the imputed matrix is read back.
    const Matriz* imputed = in.imputer(data, flags);
    if (imputed == nullptr) return false;
    for (int i = 0; i < n; ++i) u->m_elements[i][0] = imputed->m_elements[i][m];
    return true;
}

// What every criterion's indices need besides its rows.
struct Context {
    // The number of primary factors; it selects the two-factor or the multi-factor formulas in
    // Indices.
    int m = 0;
    // Reliability of each primary factor's scores, read as column 0, row k.
    const Matriz* rel = nullptr;
    // Reliability of the general scores.
    double relG = 1.0;
    // Reliability of the current criterion; ComputeUnival sets it on a per-criterion copy.
    double relExt = 1.0;
    // Correlation between the two primary factors, read from Phi row 0, column 1.
    double phi = 0.0;                // m = 2
    // Second-order loadings of the primaries on the general factor, from SecondOrderLoadings.
    std::vector<double> lambda;      // m >= 3
    // Correlation of the weighted primary composite with the general factor, from
    // CompositeGeneralCorrelation.
    double w = kNaN;                 // m >= 3
    const Matriz* bInverse = nullptr;  // m >= 3: inverse correlations of the primary scores
};

// The rows of one criterion: N x (m + 3) [u, F, criterion, observed flag].
Matriz* JointRows(const Matriz* u, const Matriz* scores, const CriterionPairs& pairs)
{
    // Every data row gets a joint row; rows the criterion does not cover keep value 0 and flag 0
    // and are skipped later.
    const int n = scores->m_rows;
    const int m = scores->m_cols;
    Matriz* j = Matriz::Filled(n, m + 3, 0.0);
    for (int i = 0; i < n; ++i) {
        j->m_elements[i][0] = u->m_elements[i][0];
        for (int k = 0; k < m; ++k) j->m_elements[i][1 + k] = scores->m_elements[i][k];
    }
    // scoreRows gives the data row of each criterion value; a row listed twice keeps the last
    // value.
    for (size_t t = 0; t < pairs.values.size(); ++t) {
        const int i = pairs.scoreRows[t];
        j->m_elements[i][m + 1] = pairs.values[t];
        j->m_elements[i][m + 2] = 1.0;
    }
    return j;
}

// d_k and I from one set of joint rows (the sample's or a replicate's).
void Indices(const Matriz* joint, const Context& c, std::vector<double>* d, double* incremental)
{
    MatrixScope scope;
    const int m = c.m;
    // Every output starts as NaN, so each early return below leaves the indices NaN.
    d->assign(static_cast<size_t>(m), kNaN);
    *incremental = kNaN;
    int n = 0;
    for (int i = 0; i < joint->m_rows; ++i) n += joint->m_elements[i][m + 2] != 0.0 ? 1 : 0;
    // Fewer than two observed rows give no correlation.
    if (n < 2) return;
    // [criterion, F, u] over the rows that have the criterion.
    Matriz* x = Matriz::Filled(n, m + 2, 0.0);
    for (int i = 0, t = 0; i < joint->m_rows; ++i) {
        if (joint->m_elements[i][m + 2] == 0.0) continue;
        x->m_elements[t][0] = joint->m_elements[i][m + 1];
        for (int k = 0; k < m; ++k) x->m_elements[t][1 + k] = joint->m_elements[i][1 + k];
        x->m_elements[t][m + 1] = joint->m_elements[i][0];
        ++t;
    }
    // Row 0 of cx holds the criterion's correlations: column 1+k with F_k and column m+1 with u.
    const Matriz* cx = x->CorrelationMatrix();
    std::vector<double> r(static_cast<size_t>(m)), v(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) {
        r[k] = cx->m_elements[0][1 + k];
        // v_k is r_k passed through Disattenuate with factor k's reliability and the criterion's
        // reliability.
        v[k] = Disattenuate(r[k], c.rel->m_elements[k][0], c.relExt);
    }
    if (m == 2) {
        // m = 2: g_k comes from the correlation of F_k with u, read at row k+1 and column 0 of c3,
        // and is corrected with the factor's and the general scores' reliabilities.
        const Matriz* c3 = joint->Submatrix(1, 1, joint->m_rows, 3)->CorrelationMatrix();
        double g[2], dk[2], vk[2] = {v[0], v[1]};
        for (int k = 0; k < 2; ++k) g[k] = Disattenuate(c3->m_elements[k + 1][0], c.rel->m_elements[k][0], c.relG);
        TwoFactorUnival(vk, g, c.phi, dk, incremental);
        (*d)[0] = dk[0];
        (*d)[1] = dk[1];
        return;
    }
    // m >= 3: d_k = v_k / lambda_k; a zero or non-finite loading gives NaN.
    for (int k = 0; k < m; ++k) (*d)[k] = c.lambda[k] != 0.0 ? FiniteOrNaN(v[k] / c.lambda[k]) : kNaN;
    // q = v' B^-1 r, a quadratic form of the corrected correlations, the inverse score
    // correlations and the raw correlations; its root is the prediction from the primary scores.
    double q = 0.0;
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) q += v[a] * c.bInverse->m_elements[a][b] * r[b];
    const double rgc = cx->m_elements[0][m + 1];
    // Example: r_gc = 0.4, relG = 0.81 and w = 0.9 give 0.4 / 0.9 * 0.9 = 0.4.
    const double general = c.relG > 0.0 ? std::fabs(rgc / std::sqrt(c.relG)) * c.w : kNaN;
    // A q that is not positive counts as a zero primary prediction instead of producing a NaN
    // root.
    const double primary = q > 0.0 ? std::sqrt(q) : 0.0;
    *incremental = std::isfinite(q) ? FiniteOrNaN(primary - general) : kNaN;
}

// ---- report ----

bool HasLabels(const UnivalInput& in) { return in.criteria.labels != nullptr && !in.criteria.labels->empty(); }

// Gives an empty label when there are fewer labels than criteria.
std::string Label(const UnivalInput& in, int e)
{
    const auto& labels = *in.criteria.labels;
    return e < static_cast<int>(labels.size()) ? labels[static_cast<size_t>(e)] : std::string();
}

// A value in its printf format, or "--" right-aligned in the width the format
// gives an ordinary value (6 for "% 4.3f", 7 for "% 5.4f").
void Value(double x, const char* format, int width, ReportStream* report)
{
    if (std::isfinite(x))
        std::fprintf(*report, format, x);
    else
        std::fprintf(*report, "%*s", width, "--");
}

// Prints the value and then "(lower  --  upper)"; the bounds print as "--" unless row.intervals is
// set. fourDigits selects the incremental column's format.
void Interval(const UnivalRow& row, double value, double lower, double upper, bool fourDigits, ReportStream* report)
{
    const char* f = fourDigits ? "% 5.4f" : "% 4.3f";
    const int w = fourDigits ? 7 : 6;
    Value(value, f, w, report);
    std::fprintf(*report, "  (");
    Value(row.intervals ? lower : kNaN, f, w, report);
    std::fprintf(*report, "  --  ");
    Value(row.intervals ? upper : kNaN, f, w, report);
    std::fprintf(*report, ")");
}

// With generalFactorLast, the last factor is headed "GF" instead of its number.
void FactorHead(const char* format, int k, int m, bool generalLast, ReportStream* report)
{
    if (generalLast && k == m - 1)
        std::fprintf(*report, "GF               ");
    else
        std::fprintf(*report, format, k + 1);
}

void PlainExplanation(ReportStream* report)
{
    std::fprintf(*report, "Differential validity: Assesses the extent to which the primary factor scores relate\n ");
    std::fprintf(*report, "                       differentially to the external variables.\n\n");
    std::fprintf(*report, "Incremental validity: Assesses the extent to which the primary factor scores increase");
    std::fprintf(*report,
                 "                      the predictive power with respect to that from the single general factor scores.\n");
    std::fprintf(*report, "\n");
}

void BootstrapExplanation(ReportStream* report)
{
    std::fprintf(*report,
                 "Differential validity: Assesses the extent to which the primary factor scores relate differentially \n"
                 "                       to the external variables. When the confidence intervals overlap, the primary factors\n"
                 "                       relate to the criterion in the same way as they relate to the general factor, and \n"
                 "                       the primary factors do not add information beyond that obtained from the general factor.\n"
                 "                       \n"
                 "Incremental validity : Assesses the extent to which the primary factor scores increase the predictive power\n"
                 "                       with respect to that from the single general factor scores. When the confidence interval\n"
                 "                       does not include the zero value, there is a significant gain in predictive power if the\n"
                 "                       criterion is predicted from the primary factors instead of predicting it from the general\n"
                 "                       factor. The incremental validity index is a difference between two estimated correlations.\n"
                 "                       So, its size in absolute value can be interpretd as an effect size for judging how important\n"
                 "                       the gain is in practical terms.\n\n");
}

// The plain table of either writer; multi: the layout of m >= 3.
void WritePlain(const UnivalResult& res, const UnivalInput& in, bool multi, ReportStream* report)
{
    const bool labels = HasLabels(in);
    const int m = res.m;
    // Extra 8-character widths added to the header and the rule: m - 3 (at least 0) in the multi
    // layout and m - 2 otherwise. Example: m = 5 multi gives 2 blocks and a 37-character rule.
    const int blocks = multi ? std::max(0, m - 3) : m - 2;
    // Indentation that puts the factor headings over the differential columns: 55 with labels, 20
    // for multi, 19 otherwise.
    const std::string pad(labels ? 55 : (multi ? 20 : 19), ' ');
    if (labels)
        std::fprintf(*report, "\n\nVariable%sN     Differential validity   ", std::string(41, ' ').c_str());
    else
        std::fprintf(*report, multi ? "\n\nVariable     N      Differential validity   "
                                    : "\n\nVariable     N     Differential validity   ");
    for (int b = 0; b < blocks; ++b) std::fprintf(*report, "        ");
    std::fprintf(*report, "Incremental validity\n%s", pad.c_str());
    for (int k = 0; k < m; ++k) FactorHead("F%2i     ", k, m, in.generalFactorLast != 0, report);
    std::fprintf(*report, "\n%s", pad.c_str());
    std::string rule = "=====================";
    for (int b = 0; b < blocks; ++b) rule += "========";
    std::fprintf(*report, "%s   ====================\n", rule.c_str());
    for (size_t e = 0; e < res.rows.size(); ++e) {
        const UnivalRow& row = res.rows[e];
        if (labels)
            std::fprintf(*report, "%s ", FitLabel(Label(in, static_cast<int>(e)), kLabelWidth).c_str());
        else
            std::fprintf(*report, "V%4i      ", static_cast<int>(e) + 1);
        std::fprintf(*report, "% 4i    ", row.n);
        for (double d : row.differential) {
            Value(d, "% 4.3f", 6, report);
            std::fprintf(*report, "  ");
        }
        // Only m = 2 passes this test (16 < 17), adding 24 - 16 = 8 spaces so the incremental
        // column sits where it does for three factors.
        if (8 * m < 17) std::fprintf(*report, "%s", std::string(static_cast<size_t>(24 - 8 * m), ' ').c_str());
        Value(row.incremental, "% 4.3f", 6, report);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "%s%s   ====================\n\n", pad.c_str(), rule.c_str());
    PlainExplanation(report);
}

// One line per criterion with each factor's d_k interval and then the incremental interval; labels
// are cut to 10 characters here.
void WriteTwoFactorBootstrap(const UnivalResult& res, const UnivalInput& in, int level, ReportStream* report)
{
    const bool labels = HasLabels(in);
    const int m = res.m;
    std::fprintf(*report, "\n\nVariable      N     Differential validity%sIncremental validity\n\n",
                 std::string(41, ' ').c_str());
    std::fprintf(*report, "%s", std::string(20, ' ').c_str());
    for (int k = 0; k < m; ++k)
        FactorHead(labels ? "F%2i                              " : "F%2i                             ", k, m,
                   in.generalFactorLast != 0, report);
    std::fprintf(*report, "\n");
    std::fprintf(*report,
                 "                    v       BOOTSTRAP %3i%%  CI      v       BOOTSTRAP %3i%%  CI     v        "
                 "BOOTSTRAP %3i%%  CI\n",
                 level, level, level);
    const std::string rule = std::string(19, ' ') + std::string(60, '=') + "   ===============================\n";
    std::fprintf(*report, "%s", rule.c_str());
    for (size_t e = 0; e < res.rows.size(); ++e) {
        const UnivalRow& row = res.rows[e];
        if (labels)
            std::fprintf(*report, "%s ", FitLabel(Label(in, static_cast<int>(e)), 10).c_str());
        else
            std::fprintf(*report, "V%4i      ", static_cast<int>(e) + 1);
        std::fprintf(*report, "% 4i    ", row.n);
        for (int k = 0; k < m; ++k) {
            Interval(row, row.differential[k], row.differentialLower[k], row.differentialUpper[k], false, report);
            std::fprintf(*report, "    ");
        }
        Interval(row, row.incremental, row.incrementalLower, row.incrementalUpper, true, report);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "%s\n", rule.c_str());
    BootstrapExplanation(report);
}

// One block per criterion with a line per factor's differential interval, followed by one table of
// incremental intervals for all criteria.
void WriteMultiFactorBootstrap(const UnivalResult& res, const UnivalInput& in, int level, ReportStream* report)
{
    const bool labels = HasLabels(in);
    const std::string rule = "                    ============================\n";
    std::fprintf(*report, "\nDIFFERENTIAL VALIDITY   \n\n");
    for (size_t e = 0; e < res.rows.size(); ++e) {
        const UnivalRow& row = res.rows[e];
        if (labels)
            std::fprintf(*report, "External variable:  %s \n\n",
                         FitLabel(Label(in, static_cast<int>(e)), kLabelWidth).c_str());
        else
            std::fprintf(*report, "External variable:  V % 4i\n\n", static_cast<int>(e) + 1);
        std::fprintf(*report, "              N     v       BOOTSTRAP %3i%% \n%s", level, rule.c_str());
        for (int k = 0; k < res.m; ++k) {
            std::fprintf(*report, "F%2i        % 4i    ", k + 1, row.n);
            Interval(row, row.differential[k], row.differentialLower[k], row.differentialUpper[k], false, report);
            std::fprintf(*report, "\n");
        }
        std::fprintf(*report, "%s\n", rule.c_str());
    }
    std::fprintf(*report, "INCREMENTAL VALIDITY\n\n");
    const std::string incrementalRule =
        std::string(labels ? 22 : 19, ' ') + std::string(30, '=') + "\n";
    std::fprintf(*report, labels ? "Variable              v       BOOTSTRAP %3i%% \n" : "Variable           v       BOOTSTRAP %3i%% \n",
                 level);
    std::fprintf(*report, "%s", incrementalRule.c_str());
    for (size_t e = 0; e < res.rows.size(); ++e) {
        const UnivalRow& row = res.rows[e];
        if (labels) {
            std::string label = CutUtf8(Label(in, static_cast<int>(e)), kLabelWidth);
            // Pads the label to 15 characters by UTF-8 character count, not bytes, so multi-byte
            // labels keep the columns aligned.
            const int shortBy = 15 - Utf8CharacterCount(label);
            if (shortBy > 0) label += std::string(static_cast<size_t>(shortBy), ' ');
            std::fprintf(*report, "%s      ", label.c_str());
        } else {
            std::fprintf(*report, "V % 4i            ", static_cast<int>(e) + 1);
        }
        Interval(row, row.incremental, row.incrementalLower, row.incrementalUpper, true, report);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "%s\n\n", incrementalRule.c_str());
    BootstrapExplanation(report);
}

// Zero replicates select the plain table; level only matters for the bootstrap tables.
void WriteUnival(const UnivalInput& in, int replicates, int level, ReportStream* report)
{
    const UnivalResult result = ComputeUnival(in, replicates, level);
    WriteUnivalSection(result, in, level, report);
}

}  // namespace

std::vector<double> SecondOrderLoadings(const Matriz* phi)
{
    const int m = phi->m_rows;
    std::vector<double> lambda(static_cast<size_t>(m), kNaN);
    // m = 3 has a closed form from phi_ab = lambda_a lambda_b. Example: loadings 0.8, 0.7, 0.6
    // give p12 = 0.56, p13 = 0.48, p23 = 0.42, and sqrt(0.56 * 0.48 / 0.42) = 0.8. A negative
    // ratio or a zero correlation gives NaN.
    if (m == 3) {
        const double p12 = phi->m_elements[0][1], p13 = phi->m_elements[0][2], p23 = phi->m_elements[1][2];
        lambda[0] = std::sqrt(p12 * p13 / p23);
        lambda[1] = std::sqrt(p12 * p23 / p13);
        lambda[2] = std::sqrt(p13 * p23 / p12);
        for (double& l : lambda) l = FiniteOrNaN(l);
        return lambda;
    }
    // Fewer than three factors give no second-order loadings: every entry stays NaN.
    if (m < 3) return lambda;
    MatrixScope scope;
    Matriz* l = Matriz::Filled(m, 1, 0.0);
    double unused = 0.0;
    // For m >= 4, a one-factor ULS fit of Phi; if it fails, every loading stays NaN.
    const ExtractionStatus status =
        ExtractUls(phi, 1, kSecondOrderTolerance, kSecondOrderSampleSize, &l, &unused);
    if (!Succeeded(status)) return lambda;
    double sum = 0.0;
    for (int k = 0; k < m; ++k) sum += l->m_elements[k][0];
    const double sign = sum < 0.0 ? -1.0 : 1.0;  // the general factor is taken positive
    for (int k = 0; k < m; ++k) lambda[k] = FiniteOrNaN(sign * l->m_elements[k][0]);
    return lambda;
}

// Weights w_k proportional to lambda_k / (1 - lambda_k^2), then |w'lambda| / sqrt(w'Phi w) with
// the implied Phi (unit diagonal, lambda_a lambda_b off it). Example: three loadings of 0.6 give
// equal weights and 1.8 / sqrt(3 + 6 * 0.36) = 0.792.
double CompositeGeneralCorrelation(const std::vector<double>& lambda)
{
    const size_t m = lambda.size();
    std::vector<double> psi(m);
    double s = 0.0;
    for (size_t k = 0; k < m; ++k) {
        psi[k] = 1.0 - lambda[k] * lambda[k];
        if (!(psi[k] > 0.0)) return kNaN;  // lambda_k = 1 (or NaN): the weights do not exist
        s += lambda[k] * lambda[k] / psi[k];
    }
    std::vector<double> w(m);
    for (size_t k = 0; k < m; ++k) w[k] = lambda[k] / psi[k] / s;
    double wl = 0.0, quad = 0.0;
    for (size_t a = 0; a < m; ++a) {
        wl += w[a] * lambda[a];
        for (size_t b = 0; b < m; ++b) quad += w[a] * w[b] * (a == b ? 1.0 : lambda[a] * lambda[b]);
    }
    return quad > 0.0 ? FiniteOrNaN(std::fabs(wl) / std::sqrt(quad)) : kNaN;
}

void TwoFactorUnival(const double v[2], const double g[2], double phi, double d[2], double* incremental)
{
    // d_k = v_k / g_k: the ratio of the criterion correlation to the general correlation of factor
    // k.
    for (int k = 0; k < 2; ++k) d[k] = g[k] != 0.0 ? FiniteOrNaN(v[k] / g[k]) : kNaN;
    *incremental = kNaN;
    const double det = 1.0 - phi * phi;
    if (!(det > 0.0)) return;  // phi = +-1: the regression weights do not exist
    // bg and bc are regression weights on the two correlated factors, the inverse of [[1, phi],
    // [phi, 1]] applied to g and to v.
    const double bg[2] = {(g[0] - phi * g[1]) / det, (g[1] - phi * g[0]) / det};
    const double bc[2] = {(v[0] - phi * v[1]) / det, (v[1] - phi * v[0]) / det};
    // rg and rc are sqrt(b' Phi b), the standard deviations of the two weighted composites.
    const double rg = std::sqrt(bg[0] * bg[0] + bg[1] * bg[1] + 2.0 * phi * bg[0] * bg[1]);
    const double rc = std::sqrt(bc[0] * bc[0] + bc[1] * bc[1] + 2.0 * phi * bc[0] * bc[1]);
    // The criterion's correlation with each composite: v'b / sd. The difference between the bc
    // composite and the bg composite is I; a zero sd turns into NaN.
    const double primary = std::fabs((v[0] * bc[0] + v[1] * bc[1]) / rc);
    const double general = std::fabs((v[0] * bg[0] + v[1] * bg[1]) / rg);
    *incremental = FiniteOrNaN(primary - general);
}

UnivalResult ComputeUnival(const UnivalInput& in, int replicates, int confidenceLevel)
{
    UnivalResult res;
    res.m = in.scores->m_cols;
    // Any positive replicate count selects the bootstrap form and the bootstrap tables.
    res.bootstrap = replicates > 0;
    MatrixScope scope;
    Matriz* u = Matriz::Filled(in.scores->m_rows, 1, 0.0);
    // Fewer than two factors, no general scores, or failed alignment leave computed false, and the
    // writer prints only a warning.
    if (res.m < 2 || in.generalScores == nullptr || !AlignGeneralScores(in, u)) return res;
    res.computed = true;
    bool failed = false;
    // failed reports that the criteria's missing values could not be imputed; the writer turns it
    // into a warning.
    const std::vector<CriterionPairs> pairs = PairCriteria(in.rowMap, in.scores, in.criteria, in.imputer, &failed);
    res.imputationFailed = failed;

    Context c;
    c.m = res.m;
    c.rel = in.reliabilities;
    c.relG = in.generalReliability;
    if (res.m == 2) {
        c.phi = in.phi->m_elements[0][1];
    } else {
        c.lambda = SecondOrderLoadings(in.phi);
        c.w = CompositeGeneralCorrelation(c.lambda);
        // Inverse correlations of the primary scores over all rows, computed once and shared by
        // every criterion.
        c.bInverse = in.scores->CorrelationMatrix()->Inverse();
    }
    const double start = Seconds();
    const int count = static_cast<int>(pairs.size());
    // Each criterion is a replicate of its own, and so is each bootstrap
    // sample within it (drawn in place when the criteria run on the pool).
    res.rows.assign(static_cast<size_t>(count), UnivalRow{});
    RunReplicates(
        "UNIVAL criteria", count,
        [&](int e) {
            MatrixScope criterion;
            // A copy per task, so relExt can differ between criteria running at the same time.
            Context ce = c;
            ce.relExt = in.criteria.reliabilities->m_elements[e][0];
            UnivalRow& row = res.rows[static_cast<size_t>(e)];
            row.n = static_cast<int>(pairs[e].values.size());
            const Matriz* joint = JointRows(u, in.scores, pairs[e]);
            Indices(joint, ce, &row.differential, &row.incremental);
            if (!res.bootstrap) return;
            // One slot per bootstrap sample, so the nested parallel tasks never share an output.
            std::vector<std::vector<double>> db(static_cast<size_t>(replicates));
            std::vector<double> inc(static_cast<size_t>(replicates), kNaN);
            RunReplicates("UNIVAL bootstrap", replicates, [&](int b) {
                MatrixScope replicate;
                Indices(joint->BootstrapRows(), ce, &db[b], &inc[b]);
            });
            // Regroups the per-sample vectors into one vector per factor for the interval calls.
            std::vector<std::vector<double>> d(static_cast<size_t>(res.m));
            for (int b = 0; b < replicates; ++b)
                for (int k = 0; k < res.m; ++k) d[k].push_back(db[b][k]);
            row.differentialLower.assign(static_cast<size_t>(res.m), kNaN);
            row.differentialUpper.assign(static_cast<size_t>(res.m), kNaN);
            row.intervals = FiniteReplicateInterval(inc, confidenceLevel, &row.incrementalLower, &row.incrementalUpper);
            for (int k = 0; k < res.m; ++k)
                if (!FiniteReplicateInterval(d[k], confidenceLevel, &row.differentialLower[k],
                                             &row.differentialUpper[k]))
                    row.differentialLower[k] = row.differentialUpper[k] = kNaN;
            if (!row.intervals) row.incrementalLower = row.incrementalUpper = kNaN;
            row.intervals = true;  // each bound that could not be computed is NaN and printed "--"
        },
        [&](int e) {
            // Remaining time = criteria left times mean seconds per finished criterion. Example:
            // 10 criteria, e = 1 done after 4 s gives 8 * 4 / 2 = 16 s.
            if (res.bootstrap && count > 1)
                ProgressDetail(RemainingTimeText((count - e - 1.0) * (Seconds() - start) / (e + 1.0)));
        });
    // Clears the progress detail once all criteria are done.
    if (res.bootstrap) ProgressDetail(" ");
    return res;
}

void WriteUnivalSection(const UnivalResult& res, const UnivalInput& in, int confidenceLevel, ReportStream* report)
{
    std::fprintf(*report, "UNIVAL: To assess Essential Unidimensionality Using External Validity Information\n");
    std::fprintf(*report, "Assessing essential unidimensionality by means of external validity information (2019)\n\n");
    // Without general scores for every row, only the warning and the separator are written.
    if (!res.computed) {
        std::fprintf(*report,
                     "WARNING: The general factor scores could not be obtained for every participant;\n"
                     "         UNIVAL is not computed.\n\n");
        WriteSectionSeparator(report);
        return;
    }
    if (res.imputationFailed)
        std::fprintf(*report,
                     "WARNING: The missing values of the external variables could not be imputed; each criterion\n"
                     "         uses its observed values only.\n\n");
    // Plain table without bootstrap; otherwise the two-factor or the multi-factor bootstrap
    // layout, chosen by m.
    if (!res.bootstrap)
        WritePlain(res, in, res.m >= 3, report);
    else if (res.m == 2)
        WriteTwoFactorBootstrap(res, in, confidenceLevel, report);
    else
        WriteMultiFactorBootstrap(res, in, confidenceLevel, report);
    WriteSectionSeparator(report);
}

void WriteUnivalTwoFactors(const UnivalInput& in, ReportStream* report) { WriteUnival(in, 0, 0, report); }

void WriteUnivalTwoFactorsBootstrap(const UnivalInput& in, int replicates, int confidenceLevel, ReportStream* report)
{
    // At least one replicate, so a zero or negative count still takes the bootstrap layout.
    WriteUnival(in, std::max(1, replicates), confidenceLevel, report);
}

void WriteUnivalMultiFactor(const UnivalInput& in, ReportStream* report) { WriteUnival(in, 0, 0, report); }

void WriteUnivalMultiFactorBootstrap(const UnivalInput& in, int replicates, int confidenceLevel,
                                     ReportStream* report)
{
    WriteUnival(in, std::max(1, replicates), confidenceLevel, report);
}
