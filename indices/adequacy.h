// Adequacy of a dispersion matrix for factor analysis: the determinant,
// Bartlett's test of sphericity, the Kaiser-Meyer-Olkin index with its
// verdict, and per item its measure of sampling adequacy (MSA), its relative
// difficulty (RDI) and the quartile of the participants' means in which it
// lies (QIM). The index functions are pure; the section writer prints the
// values that ComputeMatrixAdequacy returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "report/report_layout.h"
#include "report/report_stream.h"

// KMO with the correlations of R and the anti-image correlations of S; 0 when
// an anti-image correlation of S is not a number or exceeds 1 in absolute
// value (S is then no usable correlation matrix).
double ComputeKmoWithPartials(const Matriz& R, const Matriz& S);

// p x 1: the MSA of every item, sum_i r_ij^2 / (sum_i r_ij^2 + sum_i a_ij^2)
// over i != j, a the anti-image correlations of R's inverse; a denominator of
// at most 1e-5 in absolute value is taken as 1e-5 (the identity gives 0).
Matriz* NormedMsa(const Matriz& R);
// The same with the correlations of R and the anti-image correlations of S.
Matriz* NormedMsaWith(const Matriz& R, const Matriz& S);

// RDI of every item of the N x n data, in item order:
// (item mean - vmin) / (vmax - vmin) over the whole data; 0 when all values
// are equal.
Matriz* RelativeDifficultyIndex(const Matriz& X);
// n x 3, rows in ascending RDI (ties in item order): 0-based item position,
// QIM (1 to 4) and RDI. The participants' means are put on the RDI scale
// ((mean - vmin) / (vmax - vmin)) before their quartiles are cut, so that
// persons and items are compared on one scale. A quartile cut that a very
// small sample cannot fill stays at 4.
Matriz* ItemLocationIndices(const Matriz& X);

// M itself (a copy) when its trace is at least p, otherwise D^-1 M D^-1 with
// D = diag(sqrt(m_ii)).
Matriz* RescaledToUnitDiagonal(const Matriz& M);

// Bartlett's test of sphericity: -((N - 1) - (2p + 5) / 6) ln det R,
// df = p (p - 1) / 2. ln det R comes from the Cholesky factor or, for a
// matrix that is not positive definite but has a positive determinant, from
// the LU pivots; never from a clamped determinant. Not defined (defined =
// false) when det R <= 0 or N <= 0. The statistic itself is
// BartlettSphericityStatistic (extraction.h).
struct BartlettTest {
    bool requested = false;  // N > 0
    bool defined = false;
    double chiSquare = 0.0;
    double df = 0.0;
    double p = 1.0;
};
BartlettTest ComputeBartlettTest(const Matriz& R, int n);

// The three interval forms of the adequacy section with bootstrap intervals.
enum class AdequacyForm {
    kPercentile,          // analysed matrix positive definite
    kSmoothedPercentile,  // smoothed matrix, percentile intervals
    kSmoothedBc,          // smoothed matrix, bias-corrected intervals
};

// What the computation reads. Matrices are owned by the caller and left
// unchanged.
struct AdequacyInput {
    const Matriz* dispersion = nullptr;  // R, p x p (smoothed for the smoothed forms)
    const Matriz* pearson = nullptr;     // Pearson matrix of the raw data (smoothed forms)
    const Matriz* data = nullptr;        // X, N x p raw data of the analysed variables
    int numCompleteRows = 0;             // N of Bartlett's test; <= 0 leaves the test out
    // One analysed matrix per bootstrap sample, and the raw data of sample
    // b, made when the computation needs them: for every sample in the
    // smoothed forms (required), for the Pearson fallback of a sample in the
    // percentile form (absent or null: no raw data to fall back on). What it
    // makes belongs to the sample's own temporary-matrix scope, so the
    // samples' data are never all held at once.
    std::vector<const Matriz*> replicateDispersions;
    std::function<const Matriz*(int b)> replicateData;
    int confidenceLevel = 90;
};

// What the section prints.
struct AdequacyValues {
    double determinant = 0.0;
    BartlettTest bartlett;
    double kmo = 0.0;
    double kmoLower = 0.0;
    double kmoUpper = 0.0;
    std::vector<double> msa, msaLower, msaUpper;  // per item, item order
    std::vector<int> itemOrder;                   // items by ascending RDI
    std::vector<int> qim;                         // per item, item order
    std::vector<double> rdi;                      // per item, item order
    // KMO below .01 (or none) sends the sample to the Pearson correlations
    // of the raw data; every replicate follows the same rule. Of the
    // replicates that end with a KMO, these say how many took it from the
    // Pearson correlations, how many from their analysed matrix, and how
    // many of those were below .01 with no raw data to fall back on. A
    // replicate that ends without a KMO, either way, is told of by
    // replicatesUndefined.
    bool samplePearsonFallback = false;
    int replicatesPearsonFallback = 0;
    int replicatesAnalysedMatrix = 0;
    int replicatesWithoutFallbackData = 0;
    int numReplicates = 0;
    // Replicates whose KMO or an item's MSA is not a number (a bootstrap
    // sample whose correlation matrix is singular, or in which an item does
    // not vary): each interval is taken from the replicates that have its
    // index; when none has, both its limits are not numbers (printed "--").
    int replicatesUndefined = 0;
};

// KMO below this sends the indices to the Pearson matrix of the raw data.
constexpr double kKmoFallbackBound = 0.01;
// An item whose lower MSA limit is at most this is proposed for removal.
constexpr double kMsaRemovalBound = 0.50;

AdequacyValues ComputeMatrixAdequacy(const AdequacyInput& input, AdequacyForm form);

// The verdict printed after the KMO: "(very good)\n" ... "(inaceptable)\n".
const char* KmoVerdict(double kmo);

// The section, for matrix type 1 to 4 (heading), with the variables named as
// the report names them.
void WriteMatrixAdequacy(const AdequacyValues& values, AdequacyForm form, int matrixType, int confidenceLevel,
                         const VariableNaming& naming, ReportStream* report);
