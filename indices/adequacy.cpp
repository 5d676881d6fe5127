/*
 * Computes and reports the sampling adequacy of a dispersion matrix: its determinant, Bartlett's
 * sphericity test, the KMO, each item's normed MSA with bootstrap intervals, and the item location
 * indices RDI and QIM from the raw data. ComputeMatrixAdequacy fills an AdequacyValues from the
 * sample matrix and then from each bootstrap replicate by the same rule. That rule takes the
 * analysed matrix or, when its KMO is below kKmoFallbackBound or not a number, the Pearson
 * correlations of its raw data. Each interval comes only from the replicates where its index is
 * finite. WriteMatrixAdequacy then prints those values as one report section, with its layout
 * chosen by the same AdequacyForm.
 */
#include "indices/adequacy.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "extraction/extraction.h"
#include "matrix/kmo.h"
#include "matrix/distributions.h"
#include "platform/progress.h"
#include "report/adequacy_section.h"
#include "matrix/resampling.h"

namespace {

// ElementwiseQuotient's floor of a denominator: the MSA of an item without
// any correlation is 0, not 0/0.
constexpr double kMsaDenominatorFloor = 0.00001;
// Determinants at most this are printed as "< 0.000001".
constexpr double kSmallestPrintedDeterminant = 0.000001;
// Marks a replicate value that could not be computed and an interval with no limits; later code
// tests for it with std::isnan or std::isfinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// MSA_j with the correlations of R and the anti-image correlations of the
// inverse A of another matrix.
Matriz* MsaFromInverse(const Matriz& R, const Matriz& inverse)
{
    // Items are counted from R, and inverse is read at the same p by p positions, so it must be at
    // least that size.
    const int p = R.m_cols;
    Matriz* result = Matriz::Filled(p, 1, 0.0);
    std::vector<double> d(p);
    for (int i = 0; i < p; ++i) {
        const double a = inverse.m_elements[i][i];
        // d[i] = 1/sqrt(a_ii) rescales the inverse to anti-image correlations; a non-positive
        // diagonal gives 0, which removes that item's anti-image terms from every sum.
        d[i] = a > 0.0 ? std::sqrt(1.0 / a) : 0.0;
    }
    for (int j = 0; j < p; ++j) {
        double sumR = 0.0, sumA = 0.0;
        for (int i = 0; i < p; ++i) {
            if (i == j) continue;
            const double r = R.m_elements[i][j];
            // This is the anti-image correlation up to its sign, and the sign does not matter
            // because only squares are summed.
            const double a = d[i] * inverse.m_elements[i][j] * d[j];
            sumR += r * r;
            sumA += a * a;
        }
        double denominator = sumR + sumA;
        // Both sums are sums of squares, so an item correlated with nothing has sumR = sumA = 0;
        // the floor turns 0/0 into 0/0.00001 = 0.
        if (std::fabs(denominator) <= kMsaDenominatorFloor) denominator = kMsaDenominatorFloor;
        // MSA_j = sumR / (sumR + sumA); for example, sumR = 0.30 and sumA = 0.10 give 0.75.
        result->m_elements[j][0] = sumR / denominator;
    }
    return result;
}

// Moves an interval that does not strictly hold its estimate so that it
// does, a tenth of its width inside; non-finite limits become the estimate.
void HoldEstimate(double estimate, double* lower, double* upper)
{
    // A missing limit collapses onto the estimate, so an interval with both limits missing becomes
    // [estimate, estimate] and then stays there, because its margin and shift are both zero.
    if (!std::isfinite(*lower)) *lower = estimate;
    if (!std::isfinite(*upper)) *upper = estimate;
    if (*lower < estimate && estimate < *upper) return;
    // Worked cases: estimate 0.80 with [0.85, 0.95] gives margin 0.01 and shift -0.06, so [0.79,
    // 0.89]. Estimate 0.90 with [0.70, 0.85] gives margin 0.015 and shift +0.065, so [0.765,
    // 0.915]. The width never changes.
    const double margin = (*upper - *lower) / 10.0;
    const double shift = *lower > estimate ? -((*lower - estimate) + margin) : (estimate - *upper) + margin;
    *lower += shift;
    *upper += shift;
}

// The replicates of column j that are numbers, in replicate order.
Matriz* FiniteColumnOf(const Matriz* m, int j)
{
    // Counts the finite replicates first and copies them in a second pass, so the result may have
    // zero rows.
    int count = 0;
    for (int b = 0; b < m->m_rows; ++b) count += std::isfinite(m->m_elements[b][j]) ? 1 : 0;
    Matriz* c = Matriz::Filled(count, 1, 0.0);
    for (int b = 0, k = 0; b < m->m_rows; ++b)
        if (std::isfinite(m->m_elements[b][j])) c->m_elements[k++][0] = m->m_elements[b][j];
    return c;
}

// The interval of one index from its replicates that are numbers (the
// bias-corrected form or the percentile one); no interval (both limits not
// numbers) when no replicate has the index.
void IntervalOfFinite(double estimate, const Matriz* replicates, int j, bool biasCorrected, int level, double* lower,
                      double* upper)
{
    Matriz* finite = FiniteColumnOf(replicates, j);
    // With no finite replicate both limits become NaN, and the interval routines are never called
    // on an empty column.
    if (finite->m_rows == 0)
        *lower = *upper = kNaN;
    else if (biasCorrected)
        BootstrapIntervalBc(estimate, finite, level, lower, upper);
    else
        PercentileInterval(finite, level, lower, upper);
}

}  // namespace

// Computes the KMO from the correlations of R and the partial correlations of S; R and S must be
// of the same order.
double ComputeKmoWithPartials(const Matriz& R, const Matriz& S)
{
    const int p = R.m_cols;
    // Returns 0 for an empty matrix, as it also does below for an unusable partial correlation;
    // ComputeMatrixAdequacy's below-the-bound tests then take the Pearson fallback.
    if (p == 0) return 0.0;
    MatrixScope scope;
    const Matriz* Q = S.PartialCorrelations();
    double sumR = 0.0, sumQ = 0.0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            if (i == j) continue;
            const double q = Q->m_elements[i][j];
            // The negated test also catches a NaN partial; any value outside [-1, 1] makes the
            // whole KMO 0 rather than a meaningless quotient.
            if (!(std::fabs(q) <= 1.0)) return 0.0;
            sumR += R.m_elements[i][j] * R.m_elements[i][j];
            sumQ += q * q;
        }
    // The 0.000001 keeps the quotient defined when every off-diagonal value is 0; for example,
    // sumR = 2 and sumQ = 0.5 give about 0.8.
    return sumR / (sumR + sumQ + 0.000001);
}

// Takes the correlations and the anti-image both from R.
Matriz* NormedMsa(const Matriz& R) { return NormedMsaWith(R, R); }

Matriz* NormedMsaWith(const Matriz& R, const Matriz& S)
{
    Matriz* result = Matriz::Filled(R.m_cols, 1, 0.0);
    MatrixScope scope;
    // The anti-image comes from the inverse of S, while the squared correlations come from R.
    const Matriz* msa = MsaFromInverse(R, *S.Inverse());
    // Copies the MSA column into result, which was created before the local MatrixScope was
    // opened.
    for (int j = 0; j < R.m_cols; ++j) result->m_elements[j][0] = msa->m_elements[j][0];
    return result;
}

// Gives one value per column: the column mean rescaled by the smallest and largest value anywhere
// in X, so each index lies in [0, 1]. For example, values from 1 to 5 and a column mean of 4 give
// (4 - 1) / 4 = 0.75.
Matriz* RelativeDifficultyIndex(const Matriz& X)
{
    const int n = X.m_cols;
    Matriz* result = Matriz::Filled(n, 1, 0.0);
    if (X.m_rows == 0) return result;
    const double vmax = X.Max();
    const double vmin = X.Min();
    // With no rows, or no spread (all values equal, or NaN extremes), every index stays 0 and no
    // division by zero happens.
    if (!(vmax - vmin > 0.0)) return result;
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < X.m_rows; ++i) sum += X.m_elements[i][j];
        result->m_elements[j][0] = (sum / X.m_rows - vmin) / (vmax - vmin);
    }
    return result;
}

// Returns one row per item, sorted by ascending RDI: column 0 holds the item index, column 1 its
// QIM (1 to 4) and column 2 its RDI.
Matriz* ItemLocationIndices(const Matriz& X)
{
    const int n = X.m_cols;
    const int N = X.m_rows;
    Matriz* result = Matriz::Filled(n, 3, 0.0);
    MatrixScope scope;
    const Matriz* rdi = RelativeDifficultyIndex(X);
    std::vector<double> s(N, 0.0);
    const double vmax = N > 0 ? X.Max() : 0.0;
    const double vmin = N > 0 ? X.Min() : 0.0;
    if (vmax - vmin > 0.0)
        for (int i = 0; i < N; ++i) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j) sum += X.m_elements[i][j];
            // s[i] is participant i's mean over the items, rescaled like the RDI so both share the
            // 0 to 1 scale; without spread, every s[i] stays 0.
            s[i] = (sum / n - vmin) / (vmax - vmin);
        }
    std::sort(s.begin(), s.end());
    // Quartile walk: c_k is the last mean whose rank i / N lies below k / 4.
    double cut[5] = {4.0, 4.0, 4.0, 4.0, 4.0};
    // k rises at most once per participant, when rank i/N reaches k/4. With N = 8 this leaves
    // cut[1] = s[1], cut[2] = s[3] and cut[3] = s[5]. Cuts never reached keep 4.0, which is above
    // any rescaled value, so with N = 0 every item falls in quartile 1.
    int k = 1;
    double bound = 0.25;
    for (int i = 0; i < N; ++i) {
        if (static_cast<double>(i) / N >= bound && k < 4) {
            ++k;
            bound += 0.25;
        }
        cut[k] = s[i];
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps items with equal RDI in their column order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return rdi->m_elements[a][0] < rdi->m_elements[b][0]; });
    for (int r = 0; r < n; ++r) {
        const int j = order[r];
        const double v = rdi->m_elements[j][0];
        // An item's QIM is the first quartile whose cut its RDI lies below, and 4 when it lies
        // below none.
        const int qim = v < cut[1] ? 1 : v < cut[2] ? 2 : v < cut[3] ? 3 : 4;
        // The index is stored as a double; ComputeMatrixAdequacy casts it back to int.
        result->m_elements[r][0] = j;
        result->m_elements[r][1] = qim;
        result->m_elements[r][2] = v;
    }
    return result;
}

Matriz* RescaledToUnitDiagonal(const Matriz& M)
{
    // A matrix whose trace reaches its order is copied as it is (a correlation matrix of order 3
    // has trace 3); any smaller trace is rescaled to correlations.
    return M.Trace() >= M.m_cols ? M.Copy() : M.CorrelationsOfCovariances();
}

BartlettTest ComputeBartlettTest(const Matriz& R, int n)
{
    BartlettTest test;
    const int p = R.m_cols;
    // df is filled even when no test is run; for example, p = 4 gives 6.
    test.df = p * (p - 1) / 2.0;
    // With no rows or no items, requested stays false and the report prints no Bartlett line.
    if (n <= 0 || p == 0) return test;
    test.requested = true;
    double logDet = 0.0;
    // When LogDeterminantSpd reports failure, the plain determinant is tried instead; a
    // non-positive or non-finite determinant leaves defined false, and the report then prints that
    // the test cannot be computed.
    if (!LogDeterminantSpd(&R, &logDet)) {
        const double det = R.Determinant();
        if (!(det > 0.0) || !std::isfinite(det)) return test;
        logDet = std::log(det);
    }
    test.defined = true;
    test.chiSquare = BartlettSphericityStatistic(logDet, p, n);
    // p(p - 1)/2 is a whole number for every p, so the cast loses nothing.
    test.p = ChiSquareUpperTail(test.chiSquare, static_cast<int>(test.df));
    return test;
}

AdequacyValues ComputeMatrixAdequacy(const AdequacyInput& input, AdequacyForm form)
{
    AdequacyValues v;
    // Both smoothed forms, plain and BC, take partial correlations from raw-data Pearson matrices;
    // only kPercentile works from the analysed matrix alone.
    const bool smoothed = form != AdequacyForm::kPercentile;
    const int B = static_cast<int>(input.replicateDispersions.size());
    // The smoothed forms take the partial correlations from the raw data of
    // the sample and of every replicate.
    assert(input.dispersion);
    assert(!smoothed || (input.pearson && (B == 0 || input.replicateData)));
    const Matriz& R = *input.dispersion;
    const int p = R.m_cols;
    v.numReplicates = B;
    MatrixScope scope;

    v.determinant = R.Determinant();
    // Bartlett's test takes the count of complete rows as its n.
    v.bartlett = ComputeBartlettTest(R, input.numCompleteRows);

    // Sample indices, with the Pearson fallback of a KMO below .01.
    const Matriz* rs = RescaledToUnitDiagonal(R);
    const Matriz* msa = nullptr;
    if (!smoothed) {
        v.kmo = ComputeKmo(*rs);
        // The negated comparison also sends a NaN KMO to the fallback, but only when raw data
        // exist; both the KMO and the MSA then come from the Pearson matrix.
        if (!(v.kmo >= kKmoFallbackBound) && input.data) {
            rs = input.data->CorrelationMatrix();
            v.kmo = ComputeKmo(*rs);
            v.samplePearsonFallback = true;
        }
        msa = NormedMsa(*rs);
    } else {
        v.kmo = ComputeKmoWithPartials(*rs, *input.pearson);
        // A KMO below the bound, including NaN and the 0 that ComputeKmoWithPartials returns for
        // bad partials, takes both the KMO and the MSA entirely from the Pearson matrix.
        if (!(v.kmo >= kKmoFallbackBound)) {
            v.kmo = ComputeKmo(*input.pearson);
            msa = NormedMsa(*input.pearson);
            v.samplePearsonFallback = true;
        } else {
            // Otherwise the MSA pairs the correlations of rs with the anti-image of the Pearson
            // matrix, just as the KMO paired them with its partial correlations.
            msa = NormedMsaWith(*rs, *input.pearson);
        }
    }

    // Replicates, each by the sample's rule.
    Matriz* kmoReplicates = Matriz::Filled(B, 1, 0.0);
    // Row b holds replicate b: its KMO in kmoReplicates and its p item MSAs in msaReplicates.
    Matriz* msaReplicates = Matriz::Filled(B, p, 0.0);
    for (int b = 0; b < B; ++b) {
        // Each replicate opens its own MatrixScope, and what it keeps is copied into kmoReplicates
        // and msaReplicates before the pass ends.
        MatrixScope pass;
        const Matriz* m = RescaledToUnitDiagonal(*input.replicateDispersions[b]);
        double kmo = 0.0;
        bool pearson = false;
        // The MSA takes the correlations of msaR and the anti-image of msaS.
        const Matriz* msaR = nullptr;
        const Matriz* msaS = nullptr;
        if (!smoothed) {
            kmo = ComputeKmo(*m);
            if (!(kmo >= kKmoFallbackBound)) {
                // replicateData is tested before use here, because the percentile form may run
                // without raw data for its replicates.
                const Matriz* x = input.replicateData ? input.replicateData(b) : nullptr;
                if (x) {
                    m = x->CorrelationMatrix();
                    kmo = ComputeKmo(*m);
                    pearson = true;
                } else if (std::isfinite(kmo)) {
                    // Only a finite low KMO counts as lacking fallback data; a NaN KMO is counted
                    // among the undefined replicates later.
                    ++v.replicatesWithoutFallbackData;
                }
            }
            msaR = msaS = m;
        } else {
            // replicateData is not tested here, because the assertion above requires it for the
            // smoothed forms whenever there are replicates.
            const Matriz* pb = input.replicateData(b)->CorrelationMatrix();
            kmo = ComputeKmoWithPartials(*m, *pb);
            msaR = m;
            msaS = pb;
            if (!(kmo >= kKmoFallbackBound)) {
                kmo = ComputeKmo(*pb);
                msaR = pb;
                pearson = true;
            }
        }
        // A finite KMO is counted once, as either a Pearson fallback or an analysed matrix; a
        // non-finite one is counted in neither.
        if (std::isfinite(kmo)) ++(pearson ? v.replicatesPearsonFallback : v.replicatesAnalysedMatrix);
        kmoReplicates->m_elements[b][0] = kmo;
        // A KMO that is not a number means that the partial correlations of
        // msaS could not be computed: the matrix is singular (or not a
        // correlation matrix), and has no anti-image either. What LAPACK
        // still returns as its inverse is rounding: for two items with a
        // correlation of 1 + 2^-52 (two distinct rows drawn) the inverse has
        // a negative diagonal and the MSA comes out as 1.
        if (std::isfinite(kmo)) {
            const Matriz* msaB = NormedMsaWith(*msaR, *msaS);
            for (int j = 0; j < p; ++j) msaReplicates->m_elements[b][j] = msaB->m_elements[j][0];
        } else {
            for (int j = 0; j < p; ++j) msaReplicates->m_elements[b][j] = kNaN;
        }
        // Advances the progress display by one step per replicate.
        ProgressSteps();
    }

    // Intervals.
    v.msa.resize(p);
    v.msaLower.assign(p, 0.0);
    v.msaUpper.assign(p, 0.0);
    for (int j = 0; j < p; ++j) v.msa[j] = msa->m_elements[j][0];
    if (B > 0) {
        // A replicate counts once as undefined if its KMO or any item's MSA is not finite.
        for (int b = 0; b < B; ++b) {
            bool defined = std::isfinite(kmoReplicates->m_elements[b][0]);
            for (int j = 0; j < p; ++j) defined = defined && std::isfinite(msaReplicates->m_elements[b][j]);
            if (!defined) ++v.replicatesUndefined;
        }
        const bool bc = form == AdequacyForm::kSmoothedBc;
        IntervalOfFinite(v.kmo, kmoReplicates, 0, bc, input.confidenceLevel, &v.kmoLower, &v.kmoUpper);
        for (int j = 0; j < p; ++j)
            IntervalOfFinite(v.msa[j], msaReplicates, j, bc, input.confidenceLevel, &v.msaLower[j], &v.msaUpper[j]);
        // Only the KMO interval is moved to hold its estimate, and only when it exists; MSA
        // intervals are left as computed.
        if (!std::isnan(v.kmoLower)) HoldEstimate(v.kmo, &v.kmoLower, &v.kmoUpper);
    } else {
        // Without replicates, every interval has zero width at its estimate.
        v.kmoLower = v.kmoUpper = v.kmo;
        v.msaLower = v.msa;
        v.msaUpper = v.msa;
    }
    // The upper KMO limit is capped at 1, so 1.02 becomes 1.0; a missing limit stays NaN.
    if (!std::isnan(v.kmoUpper)) v.kmoUpper = std::min(1.0, v.kmoUpper);

    // Item location (RDI and QIM) of the raw data.
    v.qim.assign(p, 0);
    v.rdi.assign(p, 0.0);
    // With raw data, items are listed by ascending RDI with their QIM and RDI; without it they
    // keep column order with QIM and RDI left at 0.
    if (input.data) {
        const Matriz* location = ItemLocationIndices(*input.data);
        for (int r = 0; r < location->m_rows; ++r) {
            const int j = static_cast<int>(location->m_elements[r][0]);
            v.itemOrder.push_back(j);
            v.qim[j] = static_cast<int>(location->m_elements[r][1]);
            v.rdi[j] = location->m_elements[r][2];
        }
    } else {
        for (int j = 0; j < p; ++j) v.itemOrder.push_back(j);
    }
    return v;
}

// The interval forms spell the lowest band as the bootstrap variants of the
// report's adequacy section do.
const char* KmoVerdict(double kmo) { return KmoVerdict(kmo, true); }

// Prints v as one report section: the heading comes from matrixType, and level is printed in every
// interval heading.
void WriteMatrixAdequacy(const AdequacyValues& v, AdequacyForm form, int matrixType, int level,
                         const VariableNaming& naming, ReportStream* report)
{
    FILE* out = *report;
    const bool bc = form == AdequacyForm::kSmoothedBc;
    WriteAdequacyHeading(matrixType, report);
    // The BC interval heading is longer, so the BC form pads the determinant, Bartlett and KMO
    // lines by four spaces to line them up.
    const char* pad = bc ? "    " : "";
    // A NaN determinant also fails this test and prints as "< 0.000001".
    if (v.determinant > kSmallestPrintedDeterminant)
        std::fprintf(out, "Determinant of the matrix                 %s= %17.15f\n", pad, v.determinant);
    else
        std::fprintf(out, "Determinant of the matrix                 %s< 0.000001\n", pad);
    // Prints the statistic, or a line saying it cannot be computed when the test was requested
    // without a usable determinant, or nothing when no test was requested.
    if (v.bartlett.defined)
        std::fprintf(out, "Bartlett's statistic                      %s= %7.1f (df = %5.0f; P = %7.6f)\n", pad,
                     v.bartlett.chiSquare, v.bartlett.df, v.bartlett.p);
    else if (v.bartlett.requested)
        std::fprintf(out, "Bartlett's statistic cannot be computed: the determinant of the matrix is not positive.\n");
    // The section ends here, after its separator, without the item table.
    if (!std::isfinite(v.kmo)) {
        // A singular matrix, and singular Pearson correlations to fall back on.
        std::fprintf(out, "Kaiser-Meyer-Olkin (KMO) and MSA could not be computed\n\n");
        WriteSectionSeparator(report);
        return;
    }
    std::fprintf(out, "Kaiser-Meyer-Olkin (KMO) test             %s= %7.5f ", pad, v.kmo);
    std::fprintf(out, "%s", KmoVerdict(v.kmo));
    const std::string kmoInterval = BootstrapIntervalText(v.kmoLower, v.kmoUpper);
    if (bc)
        std::fprintf(out, "BC Bootstrap %3i%% confidence interval of KMO  = %s\n", level, kmoInterval.c_str());
    else
        std::fprintf(out, "Bootstrap %3i%% confidence interval of KMO = %s\n", level, kmoInterval.c_str());
    // The sample and its replicates are meant to be computed the same way;
    // say so when they were not.
    if (v.samplePearsonFallback && v.replicatesAnalysedMatrix > 0)
        std::fprintf(out,
                     "NOTE: The KMO of the sample was computed from the Pearson correlations of the raw data;\n"
                     "      %i of %i bootstrap samples used their analysed matrix.\n",
                     v.replicatesAnalysedMatrix, v.numReplicates);
    else if (!v.samplePearsonFallback && v.replicatesPearsonFallback > 0)
        std::fprintf(out,
                     "NOTE: %i of %i bootstrap samples had a KMO below .01 and used the Pearson correlations\n"
                     "      of their raw data; the sample used the analysed matrix.\n",
                     v.replicatesPearsonFallback, v.numReplicates);
    // Printed independently of the notes above; only the percentile form counts these replicates.
    if (v.replicatesWithoutFallbackData > 0)
        std::fprintf(out,
                     "NOTE: %i of %i bootstrap samples had a KMO below .01 and no raw data to fall back on.\n",
                     v.replicatesWithoutFallbackData, v.numReplicates);
    // replicatesUndefined counts the KMO and all MSAs together, so this one note covers both kinds
    // of missing interval.
    if (v.replicatesUndefined > 0)
        std::fprintf(out,
                     "NOTE: %i of %i bootstrap samples had no KMO or no MSA of an item (their correlation matrix\n"
                     "      is singular, or an item does not vary in them); each interval comes from the samples\n"
                     "      that have its index, and is -- where none has.\n",
                     v.replicatesUndefined, v.numReplicates);
    std::fprintf(out, "\n");

    std::fprintf(out, "ITEM LOCATION AND ITEM ADEQUACY INDICES \n\n");
    // With labels, the columns widen to fit the label cell, and the "Confidence interval" line is
    // indented to match.
    if (naming.hasLabels) {
        std::fprintf(out, "Items%45sQIM      RDI          Normed MSA     Bootstrap %3i%% \n", "", level);
        std::fprintf(out, "%87sConfidence interval\n\n", "");
    } else {
        std::fprintf(out, "Items     QIM      RDI          Normed MSA     Bootstrap %3i%% \n", level);
        std::fprintf(out, "%47sConfidence interval\n\n", "");
    }
    int removed = 0;
    // itemOrder is RDI order when raw data were given, and column order otherwise.
    for (const int j : v.itemOrder) {
        // An item without an interval has no lower limit to propose it by.
        const bool flagged = v.msaLower[j] <= kMsaRemovalBound;
        // removed feeds the summary line printed after the table.
        if (flagged) ++removed;
        const std::string interval = BootstrapIntervalText(v.msaLower[j], v.msaUpper[j]);
        if (naming.hasLabels) {
            // The label cell is kLabelWidth characters and a blank.
            const std::string label = VariableRowLabel(naming, j);
            if (flagged)
                std::fprintf(out, "%s    %1i        %7.5f    **%7.5f        %s %s\n", label.c_str(), v.qim[j], v.rdi[j],
                             v.msa[j], interval.c_str(), bc ? " " : "");
            else
                std::fprintf(out, "%s    %1i        %7.5f      %7.5f        %s \n", label.c_str(), v.qim[j], v.rdi[j],
                             v.msa[j], interval.c_str());
        } else if (flagged && bc) {
            // The unlabelled BC row for a flagged item uses wider spacing than the other rows.
            std::fprintf(out, "%4i **   %1i           %7.5f       %7.5f        %s\n", j + 1, v.qim[j], v.rdi[j], v.msa[j],
                         interval.c_str());
        } else {
            std::fprintf(out, flagged ? "%4i **   %1i        %7.5f      %7.5f        %s\n"
                                      : "%4i      %1i        %7.5f      %7.5f        %s\n",
                         j + 1, v.qim[j], v.rdi[j], v.msa[j], interval.c_str());
        }
    }
    std::fprintf(out, "\n");
    if (removed > 0)
        std::fprintf(out, "** Number of items proposed to be removed based on MSA: %i\n\n\n", removed);
    else
        std::fprintf(out, "Number of items proposed to be removed based on MSA: NONE\n\n\n");

    std::fprintf(out, "Quartile of Ipsative Means (QIM): The means of the variables are placed in the distribution \n");
    std::fprintf(out, "of the average of the values registered for each participant, and the quartile in which \n");
    std::fprintf(out, "the means are situated is reported. In a normal-range test, few items should be placed\n");
    std::fprintf(out, "in the extreme quartiles, whereas most of items should be placed in the central quartiles.\n\n");
    std::fprintf(out, "Relative Difficulty Index (RDI): it assesses the position of the items. For a normal-range\n");
    std::fprintf(out, "test, an optimal pool of items should have about 75%% RDI values between .40 and .60 and the\n"
                      "remaining values evenly distributed in both tails.\n\n");
    std::fprintf(out, "In test intended for clinical screening or selection purposes, a larger amount of more extreme\n"
                      "items in the appropriate direction is generally recommended.\n\n");
    std::fprintf(out, "Measure of Sampling Adequacy (MSA): Values of MSA below .50 suggest that the item does not\n");
    std::fprintf(out, "measure the same domain as the remaining items in the pool, and so that it should be removed. \n\n");
    std::fprintf(out, "When removing items from the pool, all these aspects should be taken into\n");
    std::fprintf(out, "account. Sometimes, the conclusion is that new items should be added to the pool\n");
    std::fprintf(out, "of items.\n\n");
    std::fprintf(out, "Item adequacy: the measure of sampling adequacy as an index for spotting inappropriate\n");
    std::fprintf(out, "            items before an item factor analysis (2021).\n\n");
    // Closes the section with the same separator used by the early return above.
    WriteSectionSeparator(report);
}
