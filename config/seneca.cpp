/*
 * Estimates an advised sample size for factor analysis by simulation, and connects that estimate
 * to a settings dialog and to a page button that reports it. SenecaEstimate checks the data and
 * takes Pearson correlations, or polychoric ones for model 3. It lowers each correlation to the
 * low end of its 95% interval and fits an m-factor model to the result. For each replicate it then
 * draws a normal population whose correlations reproduce that model within the RMSR, and searches
 * for a size of its first rows that does the same. The lower middle of the replicates' sizes,
 * rounded up to tens, is the estimate. OnBnClickedSenecaEstimate seeds CDialegSeneca from the
 * page's stored settings, writes them back on OK, runs the estimate and shows the report lines in
 * a result dialog.
 */
#include "config/seneca.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "config/data_groups_page.h"
#include "config/prekalder.h"
#include "extraction/extraction.h"
#include "extraction/smoothing.h"
#include "matrix/distributions.h"
#include "matrix/random.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "platform/text_files.h"

namespace {

// A lower-bound matrix must be positive definite by this margin for its
// Cholesky factor to exist in floating point.
constexpr double kPositiveDefinite = 1e-10;
// Rows per block of the cumulative cross products of the population.
constexpr int kBlockRows = 512;
// At most this many accepted sizes per replicate (the search's own end).
constexpr int kMaxAcceptances = 20;
// A search never evaluates more sizes than this (it ends far earlier).
constexpr int kMaxSearchSteps = 10000;
// z of a two-sided 95% interval.
constexpr double kZ95 = 1.96;

// The simulated population and what the search needs of it: the rows of
// the population (reused across replicates), the cumulative sums and cross
// products at every block end, for Pearson correlations of any first s rows
// in O(kBlockRows p^2).
struct Population {
    int p = 0;
    int rows = 0;
    std::vector<double> data;    // rows x p, row-major
    std::vector<double> sums;    // (blocks + 1) x p
    std::vector<double> cross;   // (blocks + 1) x p x p (upper triangle used)

    // Each row is z'U for independent standard normals z, so with L = U'U the rows have covariance
    // L. The rows are overwritten on each call, and sums and cross still describe the previous
    // draw until Accumulate runs again.
    void Draw(int numRows, const Matriz* U)
    {
        rows = numRows;
        data.resize(static_cast<size_t>(rows) * p);
        std::vector<double> z(p);
        for (int i = 0; i < rows; ++i) {
            DrawStandardNormals(z.data(), p);
            double* row = &data[static_cast<size_t>(i) * p];
            // row = z' U, U upper triangular.
            for (int j = 0; j < p; ++j) {
                double s = 0.0;
                // Only k ≤ j contributes because column j of an upper triangular U is nonzero in
                // rows 0..j only.
                for (int k = 0; k <= j; ++k) s += z[k] * U->m_elements[k][j];
                row[j] = s;
            }
        }
    }
    // Prefix totals at each full-block boundary: entry b holds the sums and upper-triangle cross
    // products of the first b·512 rows, and entry 0 is all zeros. It must follow Draw before
    // Correlations is used, and only the linear path calls it.
    void Accumulate()
    {
        // With 5000 rows, blocks = 9 and the boundaries sit at 0, 512, …, 4608; the last 392 rows
        // are not stored and Correlations adds them on demand.
        const int blocks = rows / kBlockRows;
        sums.assign(static_cast<size_t>(blocks + 1) * p, 0.0);
        cross.assign(static_cast<size_t>(blocks + 1) * p * p, 0.0);
        for (int b = 0; b < blocks; ++b) {
            double* s = &sums[static_cast<size_t>(b + 1) * p];
            double* c = &cross[static_cast<size_t>(b + 1) * p * p];
            // Each block starts from the previous boundary's totals, so the stored values are
            // cumulative rather than per block.
            std::memcpy(s, &sums[static_cast<size_t>(b) * p], sizeof(double) * p);
            std::memcpy(c, &cross[static_cast<size_t>(b) * p * p], sizeof(double) * p * p);
            AddRows(b * kBlockRows, (b + 1) * kBlockRows, s, c);
        }
    }
    // Adds rows [from, to) into the running totals s (length p) and c (p×p, row-major); only cells
    // with k ≥ j are written, so the lower triangle of c stays as it was.
    void AddRows(int from, int to, double* s, double* c) const
    {
        for (int i = from; i < to; ++i) {
            const double* row = &data[static_cast<size_t>(i) * p];
            for (int j = 0; j < p; ++j) {
                s[j] += row[j];
                double* cj = c + static_cast<size_t>(j) * p;
                for (int k = j; k < p; ++k) cj[k] += row[j] * row[k];
            }
        }
    }
    // Pearson correlations of the first s rows.
    Matriz* Correlations(int s) const
    {
        // Picks the nearest stored boundary at or below s, capped at the last boundary when s lies
        // past the final full block. Example: s = 1300 gives block 2, which starts from the totals
        // of the first 1024 rows and adds 276 rows.
        const int block = std::min(s / kBlockRows, static_cast<int>(sums.size() / p) - 1);
        std::vector<double> sm(sums.begin() + static_cast<long>(block) * p, sums.begin() + static_cast<long>(block + 1) * p);
        std::vector<double> cr(cross.begin() + static_cast<long>(block) * p * p,
                               cross.begin() + static_cast<long>(block + 1) * p * p);
        AddRows(block * kBlockRows, s, sm.data(), cr.data());
        Matriz* r = Matriz::Identity(p);
        std::vector<double> sd(p);
        // Both variances and covariances divide by s, so the factor cancels in the correlation;
        // max(0, …) keeps rounding from making a variance negative.
        for (int j = 0; j < p; ++j) sd[j] = std::sqrt(std::max(0.0, cr[static_cast<size_t>(j) * p + j] / s - sm[j] / s * sm[j] / s));
        for (int j = 0; j < p; ++j)
            for (int k = j + 1; k < p; ++k) {
                const double cov = cr[static_cast<size_t>(j) * p + k] / s - sm[j] / s * sm[k] / s;
                // A column with no spread in these rows gets correlation 0 with every other column
                // instead of a division by zero.
                const double v = sd[j] > 0 && sd[k] > 0 ? cov / (sd[j] * sd[k]) : 0.0;
                r->m_elements[j][k] = r->m_elements[k][j] = v;
            }
        return r;
    }
    // The first s rows as a matrix (the non-linear model's tables).
    Matriz* FirstRows(int s) const
    {
        Matriz* x = Matriz::Create(s, p);
        for (int i = 0; i < s; ++i) std::memcpy(x->m_elements[i], &data[static_cast<size_t>(i) * p], sizeof(double) * p);
        return x;
    }
};

// Returns the reproduced correlations of an m-factor principal-axis solution: it extracts the p×m
// loadings A of r and returns A·A', whose off-diagonal cells are what fitOf compares.
Matriz* ModelMatrix(const Matriz* r, int m)
{
    Matriz* a = Matriz::Zeros(r->m_rows, m);
    ExtractPrincipalAxis(r, m, &a);
    return a->MultiplyBy(a->Transpose());
}

}  // namespace

// Only the full path sets computed; every early exit leaves it false and fills in a message. m = 0
// asks the function to choose the number of factors itself.
SenecaOutcome SenecaEstimate(const Matriz* X, int model, int m, double rmsr, int replicates)
{
    SenecaOutcome out;
    // A null X gives N = p = 0 and ends at the first check.
    const int N = X ? X->m_rows : 0;
    const int p = X ? X->m_cols : 0;
    if (p < 2) {
        out.message = "SENECA needs at least two variables.";
        return out;
    }
    if (N < 4 || N < p) {
        out.message = StringPrintf("SENECA needs at least 4 complete cases and at least as many cases as variables: "
                                   "%i cases for %i variables.", N, p);
        return out;
    }
    // m must leave at least one variable over: with p = 5, m may be 0 to 4.
    if (m < 0 || m >= p) {
        out.message = StringPrintf("The number of expected factors (%i) must be smaller than the number of "
                                   "variables (%i).", m, p);
        return out;
    }
    // Written as !(rmsr > 0) so that a NaN threshold is refused as well.
    if (!(rmsr > 0.0) || replicates < 1) {
        out.message = "SENECA needs a positive RMSR threshold and at least one replication.";
        return out;
    }
    if (const int j = ConstantColumn(X); j >= 0) {
        out.message = StringPrintf("Variable %i has the same value in every complete case: it has no variance.\n"
                                   "Remove it before estimating the sample size.", j + 1);
        return out;
    }
    MatrixScope runScope;
    const Matriz* R = nullptr;
    int lo = 0, hi = 0;
    const Matriz* minima = nullptr;
    const Matriz* maxima = nullptr;
    Matriz* thresholds = nullptr;
    // The data's overall minimum and maximum become every item's category range, so lo = 1 and hi
    // = 5 give five categories and p×4 thresholds.
    if (model == 3) {
        lo = static_cast<int>(X->Min());
        hi = static_cast<int>(X->Max());
        if (hi - lo < 1 || hi - lo > 20) {
            out.message = "The non-linear model needs integer item scores with 2 to 21 categories.";
            return out;
        }
        minima = Matriz::Filled(p, 1, lo);
        maxima = Matriz::Filled(p, 1, hi);
        thresholds = Matriz::Zeros(p, hi - lo);
        R = X->GridPolychoricWithThresholds(minima, maxima, &thresholds);
        if (!R) {
            out.message = "The polychoric correlations of these data cannot be computed.";
            return out;
        }
        // A polychoric matrix with a negative eigenvalue goes through RidgeSmoothing with the
        // sample size N before the checks below.
        if (R->MinEigenvalue() < 0.0) R = RidgeSmoothing(R, N);
    } else {
        R = X->CorrelationMatrix();
    }
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
            if (!std::isfinite(R->m_elements[i][j])) {
                out.message = "The correlation matrix of these data has cells that are not numbers.";
                return out;
            }

    // The loop below moves L toward R as n grows, so R must pass this margin for that loop to have
    // a positive definite limit.
    if (!(R->MinEigenvalue() > kPositiveDefinite)) {
        out.message = "The correlation matrix of these data is singular or nearly so (some variables are linear "
                      "combinations of others):\nSENECA cannot estimate a sample size for them.";
        return out;
    }

    // Lower ends of the correlations' 95% intervals, with n growing until
    // the matrix is positive definite.
    Matriz* L = Matriz::Identity(p);
    long long n = N;
    for (;;) {
        // c is the half-width of the 95% interval on Fisher's z scale, 1.96/√(n−3); when n ≤ 3 the
        // root is undefined, so 1.96 is used.
        const double c = n > 3 ? kZ95 / std::sqrt(static_cast<double>(n - 3)) : kZ95;
        for (int i = 0; i < p; ++i)
            for (int j = i + 1; j < p; ++j) {
                // The clamp keeps Fisher's z finite for correlations of ±1.
                const double r = std::clamp(R->m_elements[i][j], -0.999999, 0.999999);
                // Example: r = 0.5 with n = 103 gives c = 0.196, z = 0.549 − 0.196 = 0.353, and a
                // lower bound of 0.339. The shift always goes toward −1, so a negative correlation
                // grows in size.
                L->m_elements[i][j] = L->m_elements[j][i] = std::tanh(FisherZ(r) - c);
            }
        if (L->MinEigenvalue() > kPositiveDefinite) break;
        // A larger n narrows the interval and moves L toward R: 100 becomes 150, then 225.
        n = std::llround(1.5 * static_cast<double>(n));
        if (n > kSenecaMaxLowerBoundSize) {
            out.message = "The correlation matrix of these data is singular or nearly so (some variables are linear "
                          "combinations of others):\nSENECA cannot estimate a sample size for them.";
            return out;
        }
    }
    // In the exploratory case m is the count of lower-bound eigenvalues of at least 1, kept within
    // 1..p−1. Example: eigenvalues 2.8, 1.1, 0.6, 0.3 and 0.2 for p = 5 give m = 2.
    if (m == 0) {
        Matriz* values = Matriz::Zeros(p, 1);
        Matriz* vectors = Matriz::Zeros(p, p);
        if (L->EigenNonNegative(&values, &vectors) != kStatusOk) {
            out.message = "The eigenvalues of the lower-bound correlation matrix could not be computed.";
            return out;
        }
        for (int i = 0; i < p; ++i)
            if (values->m_elements[i][0] >= 1.0) ++m;
        m = std::clamp(m, 1, p - 1);
    }
    out.factors = m;
    // Rm is the target that every population and sample is measured against; U is the Cholesky
    // factor with L = U'U that Draw uses.
    const Matriz* Rm = ModelMatrix(L, m);
    const Matriz* U = L->CholeskyUpper();

    // The smallest size the search tries is 2·(50 + p) for the linear model and 2·(100 + p) for
    // the non-linear one, so p = 10 gives 120 or 220.
    const int start = 2 * ((model == 3 ? 100 : 50) + p);
    // M lives outside the replicate loop, so a population size that had to grow for one replicate
    // stays grown for the later ones.
    int M = kSenecaPopulation;
    std::vector<int> sizes;
    sizes.reserve(static_cast<size_t>(replicates));
    int estimate = 0;
    Population pop;
    pop.p = p;
    const auto t0 = std::chrono::steady_clock::now();
    int counter = 0;

    // Off-diagonal root mean square difference between the target model and the same m-factor
    // model refitted to r.
    auto fitOf = [&](const Matriz* r) { return Rm->RootMeanSquareOffDiagonal(ModelMatrix(r, m)); };
    // The linear model uses Pearson correlations from the prefix totals. The non-linear model uses
    // polychoric correlations of the first s rows, ridge-smoothed with smoothN when an eigenvalue
    // is negative. A null result is returned as nullptr, and callers count it as a failure.
    auto sampleCorrelations = [&](int s, int smoothN) -> const Matriz* {
        if (model != 3) return pop.Correlations(s);
        const Matriz* rs = pop.FirstRows(s)->GridPolychoricCorrelations(minima, maxima);
        if (!rs) return nullptr;
        if (rs->MinEigenvalue() < 0.0) rs = RidgeSmoothing(rs, smoothN);
        return rs;
    };

    for (int r = 0; r < replicates; ++r) {
        ProgressPercent(ProgressStage::SenecaEstimate, static_cast<int>(r * 100.0 / replicates),
                        static_cast<unsigned>(estimate));
        // counter first passes 10 at r = 10, so the remaining time is refreshed every eleventh
        // replicate from the average so far. Example: 20 s for 10 of 100 replicates gives 90·20/10
        // = 180 s.
        if (++counter > 10 && r > 0) {
            counter = 0;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ProgressDetail(RemainingTimeText((replicates - r) * seconds / r));
        }
        MatrixScope scope;
        // A population that reproduces the model within the threshold.
        for (;;) {
            ProgressSteps();
            pop.Draw(M, U);
            // Cuts each normal value into a category. c is one plus the index of the first
            // threshold not below v, or the top category when v exceeds every threshold. Example
            // with lo = 1, hi = 5 and thresholds −1, −0.3, 0.3, 1: v = 0.1 stops at 0.3, giving c
            // = 3 and a score of 3, while v = 1.5 gives 5. The prefix totals are not rebuilt here,
            // since this path reads only the rows.
            if (model == 3) {
                for (int i = 0; i < M; ++i)
                    for (int j = 0; j < p; ++j) {
                        double& v = pop.data[static_cast<size_t>(i) * p + j];
                        int c = hi - lo + 1;
                        for (int t = 0; t < hi - lo; ++t)
                            if (thresholds->m_elements[j][t] >= v) {
                                c = t + 1;
                                break;
                            }
                        v = lo + c - 1;
                    }
            } else {
                pop.Accumulate();
            }
            MatrixScope drawScope;
            // The population's smoothing size is the lower-bound n, capped at 2^30 so it fits an
            // int.
            const Matriz* rp = sampleCorrelations(M, static_cast<int>(std::min<long long>(n, 1 << 30)));
            if (rp && fitOf(rp) <= rmsr) break;
            if (M + kSenecaPopulationStep > kSenecaMaxPopulation) {
                out.message = StringPrintf("A simulated population of %i observations does not reproduce the model "
                                           "within RMSR = %5.4f.\nChoose a larger RMSR threshold.",
                                           M, rmsr);
                ProgressDetail(" ");
                return out;
            }
            M += kSenecaPopulationStep;
        }
        // A size at or beyond M is accepted outright, because those rows are the population that
        // already passed. A smaller sample must fit strictly below rmsr, and start is its
        // smoothing size.
        auto accepted = [&](int s) {
            if (s >= M) return true;  // the population itself
            MatrixScope evalScope;
            const Matriz* rs = sampleCorrelations(s, start);
            return rs && fitOf(rs) < rmsr;
        };
        // If the smallest size already fits, it is the replicate's result. Otherwise s climbs by
        // step while samples fail. Each acceptance halves step and backs off four new steps, so
        // the next climb crosses the gap more finely. The search stops after 20 acceptances, when
        // step drops below 5, or at the guard.
        int s = start;
        const bool startFits = accepted(start);
        if (!startFits) {
            int step = (M - start) / 4;
            int acceptances = 0;
            for (int guard = 0; guard < kMaxSearchSteps; ++guard) {
                ProgressSteps();
                // Every sample is the first rows of the same population, so the answer at start
                // cannot change within a replicate and the first result is reused.
                const bool ok = s == start ? startFits : accepted(s);
                if (ok) {
                    if (++acceptances >= kMaxAcceptances) break;
                    // Example: start = 120, step = 500; 620 fails and 1120 fits, so step becomes
                    // 250 and s returns to 120 because 1120 − 1000 is not below start; the climb
                    // then tries 370, 620, and so on.
                    step = static_cast<int>(std::lround(step * 0.5));
                    if (step < 5) break;
                    if (s - 4 * step < start) {
                        // When backing off would pass start, the climb restarts at start with a
                        // quarter of the distance: s = 300 gives step max(2, (300 − 120)/4) = 45.
                        step = std::max(2, static_cast<int>(std::lround((s - start) * 0.25)));
                        s = start;
                    } else {
                        s -= 4 * step;
                    }
                } else {
                    // A failed size moves up one step but never past M, which accepted always
                    // passes.
                    s = std::min(s + step, M);
                }
            }
        }
        // sizes stays sorted, so after r + 1 replicates index r/2 is the middle, or the lower
        // middle for even counts. At r = 0 the shown estimate stays 0.
        sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), s), s);
        if (r > 0) estimate = static_cast<int>(std::ceil(sizes[static_cast<size_t>(r / 2)] / 10.0) * 10);
    }
    ProgressDetail(" ");
    // Example: sizes 150, 212, 260 and 400 from 4 replicates give index 1, so 212 is reported as
    // 220.
    out.estimate = static_cast<int>(std::ceil(sizes[static_cast<size_t>((replicates - 1) / 2)] / 10.0) * 10);
    out.computed = true;
    return out;
}

// ---- the settings dialog ----

namespace {

// These texts quote fixed figures; OnOK shows them when it replaces a value by the matching limit
// constant.
const char* const kRmsrLow = "The RMSR is adjusted to .01";
const char* const kRmsrHigh = "The RMSR is adjusted to .10";
const char* const kReplicationsLow = "The number of samples is adjusted to 50";
const char* const kFactorsLow = "The number of dimensions is adjusted to 1";

// Builds the layout in code. Replications and factors accept digits only, while the RMSR edit is
// left free so that decimals can be typed.
DialogTemplate SenecaTemplate()
{
    DialogTemplate t;
    t.id = IDD_SENECA;
    t.caption = "Seneca estimate for the advised size of the sample ";
    // Laid out to fit a screen of 1024 x 768 pixels with its window frame.
    t.width = 400;
    t.height = 302;
    ControlSpec frame(IDC_SENECA_DESCRIPTION_FRAME, ControlKind::GroupBox, "Short description of Seneca Estimate", 8,
                      134, 384, 142);
    frame.font = "Times New Roman";
    frame.fontHeight = 20;
    ControlSpec replications(IDC_SENECA_REPLICATIONS, ControlKind::Edit, "", 320, 26, 60, 14);
    replications.digitsOnly = true;
    ControlSpec factors(IDC_SENECA_FACTORS, ControlKind::Edit, "", 320, 62, 60, 14);
    factors.digitsOnly = true;
    t.controls = {
        {kNoControlId, ControlKind::Static,
         "RMSR threshold value between the sample and the population reproduced correlation matrices:", 10, 10, 304, 14},
        {IDC_SENECA_RMSR, ControlKind::Edit, "", 320, 8, 60, 14},
        {kNoControlId, ControlKind::Static, "Number of replications to estimate the advised size of the sample: ", 10,
         28, 304, 14},
        replications,
        {IDC_SENECA_CONFIRMATORY, ControlKind::CheckBox,
         "Confirmatory aim: an exact number of factors is expected in the population", 10, 46, 304, 14},
        {IDC_SENECA_FACTORS_LABEL, ControlKind::Static, "Number of factors expected in the population:", 24, 64, 290, 14},
        factors,
        {kNoControlId, ControlKind::GroupBox, "Factor model", 8, 84, 384, 46},
        {IDC_SENECA_LINEAR, ControlKind::RadioButton, "Linear factor model (Pearson correlation)", 16, 96, 300, 14, true,
         true},
        {IDC_SENECA_NONLINEAR, ControlKind::RadioButton, "Non-Linear factor model (polychoric correlations)", 16, 112,
         300, 14},
        frame,
        {IDC_SENECA_DESCRIPTION, ControlKind::ListBox, "", 16, 150, 368, 120},
        {IDOK, ControlKind::DefaultButton, "Compute", 250, 282, 60, 16, true, false, 221},
        {IDCANCEL, ControlKind::Button, "Cancel", 320, 282, 60, 16, true, false, 222},
    };
    return t;
}

// Reference lines appended both to the dialog's description and to the report, so the two show the
// same text.
const char* const kSenecaCitation[] = {
    "Brelloch, T., & Quillard, J. (2024). SENECA: a simple empirical numerical estimate of the sample",
    "   size needed in exploratory and confirmatory factor analysis (article on the method, 2024).",
    "   KALDER's sample-size estimate.",
};

}  // namespace

// Model codes 2 and 3 are the linear and non-linear models that SenecaEstimate distinguishes.
CDialegSeneca::CDialegSeneca() : CDialogEx(SenecaTemplate())
{
    OnCommand(IDC_SENECA_CONFIRMATORY, [this] { OnConfirmatory(); });
    OnCommand(IDC_SENECA_LINEAR, [this] { OnModel(2); });
    OnCommand(IDC_SENECA_NONLINEAR, [this] { OnModel(3); });
}

// Sets the controls from members the caller filled before DoModal; any model other than 2 shows as
// non-linear. m_matrixType 2 forces the linear model and disables the other button, so the
// non-linear model cannot be chosen.
BOOL CDialegSeneca::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    Control(IDC_SENECA_CONFIRMATORY).checked = m_confirmatory == 1;
    Control(IDC_SENECA_FACTORS).enabled = m_confirmatory == 1;
    Control(IDC_SENECA_FACTORS_LABEL).enabled = m_confirmatory == 1;
    Control(IDC_SENECA_LINEAR).checked = m_model == 2;
    Control(IDC_SENECA_NONLINEAR).checked = m_model != 2;
    if (m_matrixType == 2) {
        m_model = 2;
        Control(IDC_SENECA_LINEAR).checked = true;
        Control(IDC_SENECA_NONLINEAR).checked = false;
        Control(IDC_SENECA_NONLINEAR).enabled = false;
    }
    // Pushes m_rmsr, m_replications and m_factors into their edits.
    UpdateData(FALSE);
    std::vector<std::string>& d = Control(IDC_SENECA_DESCRIPTION).items;
    d = {" ",
         "SENECA ESTIMATE: Simple Empiric Numerical Estimate of sample size in factor analysis.",
         "Brelloch and Quillard (2024)",
         " ",
         "The statistic is empirically obtained via intensive simulation based on a two-stage approach. First,",
         "the population correlation matrix is estimated from the available sample. Second, a population is",
         "produced in which a factor model of that matrix holds, and the sample size needed to estimate the",
         "reproduced population correlation matrix at a given precision is determined. A fully exploratory",
         "analysis knows only the number of observed variables; a confirmatory one also uses the number of",
         "expected factors.",
         " ",
         "The parameters that can be configured are:",
         "",
         "1. RMSR: it is the precision level that is aimed. The closer to zero, the better the precision attained",
         "   and the larger the sample advised. A value of .05 would be realistic in most situations; where",
         "   greater precision is required, 0.03 is recommended (the smallest value accepted is .01).",
         "",
         "2. Number of replications: SENECA ESTIMATED is based on a simulation study based on the data at",
         "   hand. The advised number of replications is 100; larger numbers give the most stable sizes but",
         "   need much longer computing time.",
         "",
         "3. Factor model: The liner model is based on Pearson correlations. The non-linear model is based on ",
         "   polychoric correlations. Polichoric correlations typically need larger samples.",
         "",
         "4. Confirmatory aim: when a specific number of factors are expected in the population, this information",
         "   can be used by the estimate; the sample advised is then usually smaller than in a fully",
         "   exploratory analysis.",
         "",
         "You can learn more about SENECA ESTIMATE in this paper: ",
         " "};
    for (const char* line : kSenecaCitation) d.push_back(line);
    d.push_back(" ");
    return TRUE;
}

void CDialegSeneca::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_SENECA_RMSR, m_rmsr);
    DDX_Text(dx, IDC_SENECA_REPLICATIONS, m_replications);
    DDX_Text(dx, IDC_SENECA_FACTORS, m_factors);
}

// Paints at most one edit red: the one named by the last Adjust call.
void CDialegSeneca::PaintControls()
{
    for (int id : {IDC_SENECA_RMSR, IDC_SENECA_REPLICATIONS, IDC_SENECA_FACTORS})
        Control(id).markedRed = id == m_markedControl;
    Control(IDC_SENECA_DESCRIPTION_FRAME).textColour = RGB(55, 69, 166);
}

void CDialegSeneca::OnConfirmatory()
{
    // Flips the member and drives the box from it; the factors edit and its label are usable only
    // under a confirmatory aim.
    m_confirmatory = m_confirmatory ? 0 : 1;
    Control(IDC_SENECA_CONFIRMATORY).checked = m_confirmatory == 1;
    Control(IDC_SENECA_FACTORS).enabled = m_confirmatory == 1;
    Control(IDC_SENECA_FACTORS_LABEL).enabled = m_confirmatory == 1;
}

void CDialegSeneca::OnModel(int model)
{
    m_model = model;
    Control(IDC_SENECA_LINEAR).checked = model == 2;
    Control(IDC_SENECA_NONLINEAR).checked = model == 3;
}

// Marks the control, writes the corrected members back into the edits and shows the message; it
// does not stop OnOK, which goes on to its next check.
void CDialegSeneca::Adjust(int control, const char* message)
{
    m_markedControl = control;
    UpdateData(FALSE);
    ShowMessageBox(message, MessageIcon::None);
}

void CDialegSeneca::OnOK()
{
    UpdateData(TRUE);  // a text that does not parse keeps the member's value
    // Writing back at once shows the values that were actually kept.
    UpdateData(FALSE);
    // RMSR is pushed into its limits. Factors are raised to 1 only under a confirmatory aim, since
    // the exploratory estimate picks its own count. One OK can fire several adjustments, each with
    // its own message, and the last one's control is marked.
    if (m_rmsr < kSenecaMinRmsr) {
        m_rmsr = kSenecaMinRmsr;
        Adjust(IDC_SENECA_RMSR, kRmsrLow);
    }
    if (m_rmsr > kSenecaMaxRmsr) {
        m_rmsr = kSenecaMaxRmsr;
        Adjust(IDC_SENECA_RMSR, kRmsrHigh);
    }
    if (m_replications < kSenecaMinReplications) {
        m_replications = kSenecaMinReplications;
        Adjust(IDC_SENECA_REPLICATIONS, kReplicationsLow);
    }
    if (m_confirmatory && m_factors < 1) {
        m_factors = 1;
        Adjust(IDC_SENECA_FACTORS, kFactorsLow);
    }
    // The dialog closes with the adjusted values in every case; replacements are reported, not
    // sent back for editing.
    EndDialog(IDOK);
}

// ---- the page's button ----

namespace {

// Builds the report as text lines: a header with date and clock time, the data's size, the
// settings, the estimate, then the reference lines. The factor count is printed only for a
// confirmatory aim; the count that SenecaEstimate chose for an exploratory run is not reported.
std::vector<std::string> SenecaLines(std::time_t dateTime, std::time_t clockTime, int N, int p, double rmsr,
                                     int replications, int model, int confirmatory, int factors, int estimate)
{
    std::vector<std::string> out;
    // Separator made of 103 dashes and a space.
    const std::string rule = std::string(103, '-') + " ";
    std::string date;
    const int64_t when = dateTime;
    // The date is formatted from dateTime, while the hours, minutes and seconds come from
    // clockTime in local time.
    FormatReportDate(&when, date);
    std::tm local{};
    localtime_r(&clockTime, &local);
    out.push_back("                           P R E  -  K A L D E R");
    out.push_back(" ");
    out.push_back("                        Drumvale University");
    out.push_back("                             Ostrel, NORVANE");
    out.push_back(" ");
    out.push_back("                           Tavin Brelloch " + std::string(29, ' ') + "Joss Quillard");
    out.push_back(" ");
    out.push_back(StringPrintf("                       Date: %s", date.c_str()));
    out.push_back(StringPrintf("                             Time: %i:%i:%i", local.tm_hour, local.tm_min, local.tm_sec));
    out.push_back(" ");
    out.push_back(rule);
    out.push_back(StringPrintf("Sample size : %i", N));
    out.push_back(StringPrintf("Number of variables: %i", p));
    out.push_back(rule);
    out.push_back(" ");
    out.push_back("                           S E N E C A   E S T I M A T E");
    out.push_back(" ");
    out.push_back(StringPrintf("RMSR threshold:         %5.4f", rmsr));
    out.push_back(StringPrintf("Number of replications: %i", replications));
    out.push_back(model == 2 ? "Factor model:           Linear Factor Model " : "Factor model:           Non-Linear Factor Model ");
    out.push_back(confirmatory
                      ? StringPrintf("Aim of analysis:        Confirmatory Factor Analysis with %i expected dimensions", factors)
                      : std::string("Aim of analysis:        Truely Exploratory Factor Analysis"));
    out.push_back(" ");
    out.push_back(StringPrintf("Size of sample advised by SENECA ESTIMATE: %i observations", estimate));
    out.push_back(" ");
    out.push_back(" ");
    out.push_back("Warning:  Remember that the sample has to be representative of the population!");
    out.push_back(" ");
    out.push_back(" ");
    out.push_back("REFERENCES ");
    out.push_back(" ");
    for (const char* line : kSenecaCitation) out.push_back(line);
    out.push_back(rule);
    return out;
}

}  // namespace

// Reads the page's stored settings into the dialog, stores the dialog's values back on OK, runs
// the estimate on the page's complete selected data and shows the report. A cancel, a refused
// update or a failed estimate ends the tool with no report.
void OnBnClickedSenecaEstimate(CDialegConfigurationDataGropus& page, int matrixType,
                               std::vector<std::string>& resultLines, const ToolProgressWindow& progress)
{
    // dateTime is read before the dialog opens and clockTime after it closes, so the report's date
    // and time come from different moments.
    const std::time_t dateTime = Service<ClockService>().Now();
    if (page.m_dispersionMatrix == 4) return;
    // A refused update (no group included) ends the tool: the selection it
    // would report on is no longer the one on the page.
    if (page.m_numGroups > 1 && !page.UpdateSelectedData()) return;
    CDialegSeneca dialog;
    dialog.m_rmsr = page.m_senecaRmsr;
    dialog.m_replications = page.m_senecaReplications;
    dialog.m_factors = page.m_senecaFactors;
    dialog.m_confirmatory = page.m_senecaConfirmatory;
    dialog.m_model = page.m_senecaModel;
    dialog.m_matrixType = matrixType;
    if (dialog.DoModal() != IDOK) return;
    // The settings are stored even if the estimate later fails, so the next run reopens with them.
    page.m_senecaRmsr = dialog.m_rmsr;
    page.m_senecaReplications = dialog.m_replications;
    page.m_senecaFactors = dialog.m_factors;
    page.m_senecaConfirmatory = dialog.m_confirmatory;
    page.m_senecaModel = dialog.m_model;

    const Matriz* X = page.m_completeSelectedData;
    if (progress.open) progress.open("Computing Seneca Estimate ...");
    const std::time_t clockTime = Service<ClockService>().Now();
    Service<DialogHost>().SetBusyCursor(true);
    // An exploratory aim passes 0 factors, which SenecaEstimate replaces by its own count.
    const SenecaOutcome outcome = SenecaEstimate(X, dialog.m_model, dialog.m_confirmatory ? dialog.m_factors : 0,
                                                 dialog.m_rmsr, dialog.m_replications);
    Service<DialogHost>().SetBusyCursor(false);
    if (progress.close) progress.close();
    // Both the failure message and the report come after the busy cursor and the progress window
    // have been cleared.
    if (!outcome.computed) {
        ShowMessageBox(outcome.message, MessageIcon::Exclamation);
        return;
    }
    // X is non-null here: a null X stops SenecaEstimate at its first check, which leaves computed
    // false.
    resultLines = SenecaLines(dateTime, clockTime, X->m_rows, X->m_cols, dialog.m_rmsr, dialog.m_replications,
                              dialog.m_model, dialog.m_confirmatory, dialog.m_factors, outcome.estimate);
    Service<DialogHost>().MessageBeep();
    // The report lines also stay in resultLines for the caller.
    CDialogPreKalder result(resultLines, page.m_inputFiles);
    result.DoModal();
}
