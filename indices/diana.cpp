/*
 * Chooses, for every factor, the items whose unit-weight sum best stands in for the factor score,
 * and reports how good those sums are. SelectDianaItems passes each factor's scores and the items
 * to ComputeRelativeWeights and keeps the items whose weight reaches the average share, signed by
 * their loading. ComputeDianaSumScores then adds the kept items, reflecting the negative ones, and
 * ComputeOrdinalFidelity turns the choice into O-COF from thresholds and structure loadings. For
 * cross-validation, ComputeDianaCrossValidationScores must first fill each subsample's own scores;
 * WriteDianaCrossValidation then scores each of the first two subsamples with the other's
 * estimates and averages the two steps. The file writers lay out one line per data row through
 * FileLines and write it through WriteFileText.
 */
#include "indices/diana.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "indices/factor_scores.h"
#include "indices/graded_eap.h"
#include "indices/score_quality.h"
#include "platform/output_file.h"
#include "platform/progress.h"

namespace {

// NaN marks what could not be computed; every comparison with it is false, which the !(x > 0)
// tests below rely on to catch it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 1/sqrt(2π), the standard normal density at zero; multiplied by exp(-t²/2) it gives the density
// at t.
constexpr double kInverseRootTwoPi = 0.398942258;
// Relative weights are percentages summed from k squared terms; a weight
// that equals the average share up to rounding of that sum is at the share.
constexpr double kShareTolerance = 1e-9;
// Codes compared with options.extractionMethod and options.dispersionMatrix; they must equal the
// values those options carry.
constexpr int kPrincipalComponentsExtraction = 1;
constexpr int kResidualCorrelationExtraction = 9;
constexpr int kUserMatrix = 4;

// Correlation of two columns over the rows where both are numbers.
double ColumnCorrelation(const Matriz* a, int ka, const Matriz* b, int kb)
{
    // PairedMoments also returns the two standard deviations; only the correlation is kept.
    double sdA = 0.0, sdB = 0.0, r = kNaN;
    PairedMoments(a, ka, b, kb, &sdA, &sdB, &r);
    return r;
}

// The scores of X with a solution's estimates, by the estimator of the run:
// graded EAP, implied-matrix EAP (residual correlations) or linear EAP.
// Reliabilities: N x m (graded) or m x 1.
Matriz* ScoreWithEstimates(const Matriz* X, const ResampleSolution& estimates, const Matriz* L, const Matriz* Phi,
                           const DianaOptions& options, Matriz** reliabilities, Matriz** psd, Matriz** lower,
                           Matriz** upper)
{
    const int n = X->m_rows, m = L->m_cols;
    *lower = Matriz::Filled(n, m, 0.0);
    *upper = Matriz::Filled(n, m, 0.0);
    // Output sizes differ by model: the graded scorer fills psd and reliabilities per person and
    // factor (n x m), the linear scorers one value per factor (m x 1). All are allocated here
    // before the call.
    if (options.graded) {
        *psd = Matriz::Filled(n, m, 0.0);
        *reliabilities = Matriz::Filled(n, m, 0.0);
        return ComputeGradedEapScores(X, L, Phi, estimates.thresholds, estimates.uniqueVariances,
                                      estimates.residualCorrelations, 0, psd, reliabilities, lower, upper, 0,
                                      options.nodeOption);
    }
    *psd = Matriz::Filled(m, 1, 0.0);
    *reliabilities = Matriz::Filled(m, 1, 0.0);
    // Residual-correlation solutions score from the implied matrix and need no dispersion, which
    // is why HasEstimates does not ask for one in that case.
    if (options.extractionMethod == kResidualCorrelationExtraction)
        return ComputeLinearEapScoresImplied(X, L, Phi, estimates.uniqueVariances, estimates.residualCorrelations,
                                             0, psd, reliabilities, lower, upper);
    return ComputeLinearEapScores(X, L, Phi, estimates.dispersion, estimates.uniqueVariances, 0, psd,
                                  reliabilities, lower, upper);
}

// Checks that the fields read by the matching branch of ScoreWithEstimates are present; the two
// functions must change together.
bool HasEstimates(const ResampleSolution& r, const DianaOptions& options)
{
    if (!r.analysedData || !r.uniqueVariances) return false;
    if (options.graded && !r.thresholds) return false;
    if (!options.graded && options.extractionMethod != kResidualCorrelationExtraction && !r.dispersion) return false;
    return true;
}

// Lstar = L (one factor) or the structure L Phi.
Matriz* StructureLoadings(const Matriz* L, const Matriz* Phi)
{
    // Example: two factors with a p x 2 L and a 2 x 2 Phi give a p x 2 structure. A single factor,
    // or no Phi, keeps L as it is, as a copy so that both branches return a new matrix.
    return L->m_cols == 1 || !Phi ? L->Copy() : L->MultiplyBy(Phi);
}

// O-COF exists only for graded items: without thresholds every factor stays NaN. Item SDs and
// sum-score SDs are both taken from the given X, as column vectors.
Matriz* FidelityOf(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* thresholds, const Matriz* S)
{
    const int m = L->m_cols;
    Matriz* ocof = Matriz::Filled(m, 1, kNaN);
    if (!thresholds) return ocof;
    MatrixScope scope;
    const Matriz* sums = ComputeDianaSumScores(X, S);
    const Matriz* result = ComputeOrdinalFidelity(X->ColumnStdDevs()->Transpose(),
                                                  sums->ColumnStdDevs()->Transpose(), StructureLoadings(L, Phi),
                                                  thresholds, S);
    // ocof was made before the scope opened; the values are copied into it from the result made
    // inside the scope.
    for (int k = 0; k < m; ++k) ocof->m_elements[k][0] = result->m_elements[k][0];
    return ocof;
}

void WriteHeading(const DianaOptions& options, int numFactors, const DianaFileResult* file, ReportStream* report)
{
    std::fprintf(*report, "DIRECT ITEM ADDITION OF NON AHEAD PROPOSED SETS (DIANA) \n");
    std::fprintf(*report, "Method: item selection for unit-weight sum scores in multiple factor solutions (2021).\n\n\n");
    if (options.graded)
        // The nodes the scoring used: the option resolved and bounded as the scoring does.
        std::fprintf(*report, "Model to estime factor scores: graded model with %i nodes \n",
                     GradedGridNodes(options.nodeOption, numFactors));
    else
        std::fprintf(*report, "Model to estime factor scores: linear aproximation \n");
    // The file line appears only when a file was asked for; it gives either where the scores went
    // or why they were not saved.
    if (file && file->requested) {
        if (file->written)
            std::fprintf(*report, "DIANA scores saved in file: %s \n", file->path.c_str());
        else
            std::fprintf(*report, "WARNING: The DIANA scores were not saved: %s\n", file->problem.c_str());
    }
    std::fprintf(*report, "\n\n");
}

void WriteItemTable(const Matriz* S, const DianaOptions& options, ReportStream* report)
{
    const int p = S->m_rows, m = S->m_cols;
    if (options.bifactor)
        std::fprintf(*report, "VARIABLES TO BE ADDED TO COMPUTE SUM SCORES (EXPLORATORY BIFACTOR MODEL)\n\n");
    else
        std::fprintf(*report, "VARIABLES TO BE ADDED TO COMPUTE SUM SCORES \n\n");
    // Labels are used only when a list of analysed variables exists; otherwise hasLabels is forced
    // to 0 so the header matches the V-numbered rows.
    const int hasLabels = options.naming.selectedVariables ? options.naming.hasLabels : 0;
    std::fprintf(*report, "%s%s\n\n", VariableColumnHeader(hasLabels).c_str(),
                 FactorColumnHeaders(m, options.extractionMethod, options.bifactor).c_str());
    for (int j = 0; j < p; ++j) {
        // Without a list of the analysed variables they are numbered 1..p.
        if (options.naming.selectedVariables)
            WriteVariableRowLabel(options.naming, j, report);
        else
            std::fprintf(*report, "V%4i      ", j + 1);
        for (int k = 0; k < m; ++k) {
            const double s = S->m_elements[j][k];
            const char mark = s > 0 ? '+' : s < 0 ? '-' : ' ';
            // In a bifactor solution the last column is the general factor, set off by a bar;
            // elsewhere unselected items print blanks of the same width so the columns stay
            // aligned.
            if (options.bifactor && k == m - 1)
                std::fprintf(*report, "  |    %c", mark);
            else
                std::fprintf(*report, mark == ' ' ? "         " : "    %c    ", mark);
        }
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "+: variables to be added in the corresponding factor\n");
    std::fprintf(*report, "-: variables to be reversed before to be added in the corresponding factor\n");
    std::fprintf(*report, "\n\n");
}

void WriteFactorRowLabel(int k, int m, bool bifactor, ReportStream* report)
{
    if (bifactor && k == m - 1)
        std::fprintf(*report, "GF       ");
    else
        std::fprintf(*report, "F%4i    ", k + 1);
}

void WriteNoteOpening(ReportStream* report)
{
    std::fprintf(*report, "DIANA is a procedure that helps to select the optimal set of items that must be added \n");
    std::fprintf(*report, "in order to compute individuals' scores as unit-weight sum scores. The procedure aims to\n");
    std::fprintf(*report, "maximize fidelity and correlational accuracy in the context of multiple factor solutions\n");
    std::fprintf(*report, "intended for ordered-categorical responses.\n\n");
}

// Writes the text and closes the file; the result says whether all went.
DianaFileResult WriteFileText(const DianaFileRequest& request, const std::string& text)
{
    // Returns requested = false for an empty name, and written = false with a problem text on any
    // failure; written becomes true only after Close succeeds.
    DianaFileResult result;
    result.requested = !request.fileName.empty();
    if (!result.requested) return result;
    if (!ResolveDianaFileName(request, &result.path, &result.problem)) return result;
    OutputFile here;
    // A file already opened by the caller is used and closed here; otherwise a local one is opened
    // at the resolved path.
    OutputFile& out = request.opened ? *request.opened : here;
    if (!request.opened) here.Open(result.path);
    if (!out.Stream()) {
        result.problem = "the file " + result.path + " could not be created (" + out.ErrorText() + ")";
        return result;
    }
    std::fwrite(text.data(), 1, text.size(), out.Stream());
    if (!out.Close()) {
        result.problem = "the file " + result.path +
                         (out.NotPutInPlace() ? " could not be put in place (" : " could not be written completely (") +
                         out.ErrorText() + ")";
        return result;
    }
    result.written = true;
    return result;
}

// The lines of the file: rows 1 .. the last analysed row; an analysed
// participant (the next entry of caseNumbers, or every row when it is empty)
// gets participantLine(index), any other row the incomplete-case line.
template <typename LineOf>
std::string FileLines(int numParticipants, const std::vector<int>& caseNumbers, LineOf participantLine);

constexpr char kIncompleteCaseLine[] = "******    I N C O M P L E T E    C A S E    **********\n";
constexpr char kTooManyMissingLine[] = "******    T O O   M A N Y   M I S S I N G   V A L U E S   ******\n";

template <typename LineOf>
std::string FileLines(int numParticipants, const std::vector<int>& caseNumbers, LineOf participantLine)
{
    std::string text;
    // The last entry of caseNumbers is taken as the last row, so the loop relies on the entries
    // rising.
    const int lastRow = caseNumbers.empty() ? numParticipants : caseNumbers.back();
    int next = 0;
    for (int row = 1; row <= lastRow; ++row) {
        // Trace with caseNumbers {1, 3, 4} and three participants: row 1 gets participant 0, row 2
        // the incomplete line, rows 3 and 4 participants 1 and 2. With no caseNumbers, caseRow is
        // always next + 1, so every row 1..n is a participant.
        const int caseRow = caseNumbers.empty() ? next + 1
                                                : (next < static_cast<int>(caseNumbers.size()) ? caseNumbers[next] : -1);
        // The next >= numParticipants test keeps participantLine inside its n rows when
        // caseNumbers lists more rows than there are participants.
        if (caseRow != row || next >= numParticipants) {
            text += kIncompleteCaseLine;
            continue;
        }
        text += participantLine(next);
        ++next;
    }
    return text;
}

}  // namespace

// Relative weights, as percentages summing to 100, of k predictors for the criterion held in the
// first row and column of the (k+1) x (k+1) correlation matrix R. The predictors are replaced by
// orthogonal counterparts through the symmetric square root of Rxx, the criterion is regressed on
// them, and each predictor's share sums its squared root entries times the squared coefficients. A
// k below 1 gives an empty result; a failed eigen solve or a non-positive total leaves all weights
// NaN.
Matriz* ComputeRelativeWeights(const Matriz* R)
{
    const int k = R->m_rows - 1;
    Matriz* weights = Matriz::Filled(k, 1, kNaN);
    if (k < 1) return weights;
    MatrixScope scope;
    // Submatrix bounds are 1-based and inclusive: rows and columns 2..k+1 are the predictors,
    // column 1 the criterion.
    const Matriz* rxx = R->Submatrix(2, 2, k + 1, k + 1);
    Matriz* rxy = R->Submatrix(2, 1, k + 1, 1);
    Matriz* values = Matriz::Filled(k, 1, 0.0);
    Matriz* vectors = Matriz::Filled(k, k, 0.0);
    if (!Succeeded(rxx->EigenSymmetricTop(&values, &vectors, k))) return weights;
    Matriz* root = Matriz::Filled(k, k, 0.0);
    // root = V diag(sqrt(ev)) V', the symmetric square root; eigenvalues at or below zero count as
    // zero, so rounding in a near-singular Rxx gives no NaN from the square root.
    for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b) {
            double s = 0.0;
            for (int h = 0; h < k; ++h) {
                const double ev = values->m_elements[h][0];
                s += vectors->m_elements[a][h] * (ev > 0.0 ? std::sqrt(ev) : 0.0) * vectors->m_elements[b][h];
            }
            root->m_elements[a][b] = s;
        }
    const Matriz* beta = root->Inverse()->MultiplyBy(rxy);
    double total = 0.0;
    std::vector<double> eps(static_cast<size_t>(k), 0.0);
    // Example: two uncorrelated predictors make root the identity, so beta is rxy; with
    // correlations .6 and .3, eps is .36 and .09 and the weights are 80 and 20.
    for (int j = 0; j < k; ++j) {
        for (int h = 0; h < k; ++h)
            eps[j] += root->m_elements[j][h] * root->m_elements[j][h] * beta->m_elements[h][0] * beta->m_elements[h][0];
        total += eps[j];
    }
    if (!(total > 0.0)) return weights;
    for (int j = 0; j < k; ++j) weights->m_elements[j][0] = 100.0 * eps[j] / total;
    return weights;
}

Matriz* SelectDianaItems(const Matriz* X, const Matriz* L, const Matriz* F)
{
    const int n = X->m_rows, p = X->m_cols, m = L->m_cols;
    assert(L->m_rows == p && F->m_rows == n && F->m_cols == m);
    Matriz* S = Matriz::Filled(p, m, 0.0);
    MatrixScope scope;
    for (int k = 0; k < m; ++k) {
        MatrixScope pass;
        std::vector<int> rows;
        for (int i = 0; i < n; ++i)
            if (std::isfinite(F->m_elements[i][k])) rows.push_back(i);
        // A factor with fewer than two finite scores has no correlation to work from, so its
        // column of S stays all zero and it gets no items.
        if (rows.size() < 2) continue;
        // Column 0 holds the factor's scores and columns 1..p the items, the layout
        // ComputeRelativeWeights expects with the factor as criterion.
        Matriz* joined = Matriz::Filled(static_cast<int>(rows.size()), p + 1, 0.0);
        for (size_t a = 0; a < rows.size(); ++a) {
            joined->m_elements[a][0] = F->m_elements[rows[a]][k];
            for (int j = 0; j < p; ++j) joined->m_elements[a][j + 1] = X->m_elements[rows[a]][j];
        }
        const Matriz* weights = ComputeRelativeWeights(joined->CorrelationMatrix());
        // Example: p = 4 gives a share of 25, and weights 40, 30, 20, 10 select the first two
        // items. As the weights sum to 100 the largest always reaches the share, unless they are
        // NaN, in which case no item is chosen.
        const double share = 100.0 / p;
        for (int j = 0; j < p; ++j)
            if (weights->m_elements[j][0] >= share - kShareTolerance)
                S->m_elements[j][k] = L->m_elements[j][k] >= 0.0 ? 1.0 : -1.0;
    }
    return S;
}

Matriz* ComputeDianaSumScores(const Matriz* X, const Matriz* S)
{
    const int n = X->m_rows, p = X->m_cols, m = S->m_cols;
    assert(S->m_rows == p);
    Matriz* sums = Matriz::Filled(n, m, 0.0);
    // Reversal uses the smallest and largest values of all of X, not of each item: on a 1..5 scale
    // reflect is 6, so a reversed response of 2 adds 4.
    const double reflect = X->Max() + X->Min();
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < m; ++k) {
            double s = 0.0;
            for (int j = 0; j < p; ++j) {
                const double sign = S->m_elements[j][k];
                if (sign > 0)
                    s += X->m_elements[i][j];
                else if (sign < 0)
                    s += reflect - X->m_elements[i][j];
            }
            sums->m_elements[i][k] = s;
        }
    return sums;
}

// Sums the standard normal density at each finite threshold of the item, skipping infinite bounds,
// and scales it by lambda / sd. Example: one threshold at 0, lambda .7 and sd .5 give .7 / .5 ×
// .3989 ≈ .559. An item with no finite threshold gives 0.
double OrdinalItemFactorCorrelation(double lambda, const Matriz* thresholds, double sd)
{
    double density = 0.0;
    int count = 0;
    for (int h = 0; h < thresholds->m_rows; ++h) {
        const double t = thresholds->m_elements[h][0];
        if (!std::isfinite(t)) continue;
        density += kInverseRootTwoPi * std::exp(-t * t / 2.0);
        ++count;
    }
    if (count == 0) return 0.0;
    return lambda / sd * density;
}

// O-COF of each factor: the sum over its selected items of sign times sd_j times the item-factor
// correlation, divided by the SD of the factor's sum score. A factor whose sum-score SD is zero or
// NaN, as with one that has no items and so an all-zero sum, stays NaN.
Matriz* ComputeOrdinalFidelity(const Matriz* itemSds, const Matriz* sumSds, const Matriz* Lstar,
                               const Matriz* thresholds, const Matriz* S)
{
    const int p = S->m_rows, m = S->m_cols;
    Matriz* ocof = Matriz::Filled(m, 1, kNaN);
    MatrixScope scope;
    for (int k = 0; k < m; ++k) {
        const double sd = sumSds->m_elements[k][0];
        if (!(sd > 0.0)) continue;
        double s = 0.0;
        for (int j = 0; j < p; ++j) {
            const double sign = S->m_elements[j][k];
            if (sign == 0.0) continue;
            MatrixScope pass;
            // SD_j cancels against the item-factor correlation's divisor.
            const Matriz* tau = thresholds->Submatrix(j + 1, 1, j + 1, thresholds->m_cols)->Transpose();
            const double sdj = itemSds->m_elements[j][0];
            s += sign * sdj * OrdinalItemFactorCorrelation(Lstar->m_elements[j][k], tau, sdj);
        }
        ocof->m_elements[k][0] = s / sd;
    }
    return ocof;
}

// Unrotated solutions pair the loadings with an identity Phi so callers treat both cases alike; on
// false, L and Phi are left null.
bool DianaSubsampleSolution(const ResampleSolution& record, const DianaOptions& options, const Matriz** L,
                            const Matriz** Phi)
{
    *L = *Phi = nullptr;
    if (options.rotated) {
        if (!record.rotatedLoadings || !record.factorCorrelations) return false;
        *L = record.rotatedLoadings;
        *Phi = record.factorCorrelations;
        return true;
    }
    if (!record.loadings) return false;
    *L = record.loadings;
    *Phi = Matriz::Identity(record.loadings->m_cols);
    return true;
}

// Each record is scored on its own data with its own estimates. The first record that lacks data,
// a solution or the needed estimates stops the loop with false, and the records before it keep
// their scores.
bool ComputeDianaCrossValidationScores(std::vector<DianaSubsample>& records, const DianaOptions& options)
{
    const int count = static_cast<int>(records.size());
    for (int r = 0; r < count; ++r) {
        DianaSubsample& record = records[r];
        const ResampleSolution& solution = record.solution;
        char text[128];
        std::snprintf(text, sizeof text, "Computing cross validation study for DIANA. Analyzing subsample %3i (out of %i)",
                      r + 1, count);
        ProgressDetail(text);
        const Matriz* L = nullptr;
        const Matriz* Phi = nullptr;
        if (!solution.analysedData || !DianaSubsampleSolution(solution, options, &L, &Phi)) return false;
        const int n = solution.analysedData->m_rows, m = L->m_cols;
        // With the kUserMatrix dispersion no scores are computed, and the record gets n x m zeros.
        if (options.dispersionMatrix == kUserMatrix) {
            record.scores = Matriz::Filled(n, m, 0.0);
            continue;
        }
        if (options.extractionMethod == kPrincipalComponentsExtraction) {
            record.scores = ComputeCorrelationPreservingScores(solution.analysedData, L, Phi, 0);
            continue;
        }
        if (!HasEstimates(solution, options)) return false;
        record.scores = ScoreWithEstimates(solution.analysedData, solution, L, Phi, options, &record.scoreReliabilities,
                                           &record.scorePsd, &record.scoreLower, &record.scoreUpper);
    }
    return true;
}

// Relative names are joined to baseFolder, or to the current folder when it is empty, and that
// base must be absolute. path is set once the name is normalized, so the later problem texts can
// quote it.
bool ResolveDianaFileName(const DianaFileRequest& request, std::string* path, std::string* problem)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path name(request.fileName);
    if (name.is_relative()) {
        fs::path base = request.baseFolder.empty() ? fs::current_path(ec) : fs::path(request.baseFolder);
        if (ec || base.is_relative()) {
            *problem = "no absolute folder for the file name " + request.fileName;
            return false;
        }
        name = base / name;
    }
    name = name.lexically_normal();
    *path = name.string();
    // A name ending in a separator has no file-name part and is refused.
    if (!name.has_filename()) {
        *problem = "the name " + *path + " is a folder, not a file";
        return false;
    }
    const fs::path target = fs::weakly_canonical(name, ec);
    for (const std::string& input : request.inputFiles) {
        if (input.empty()) continue;
        std::error_code ec2;
        const fs::path other = fs::weakly_canonical(fs::absolute(input, ec2), ec2);
        // A name matches an input file either by equal canonical paths, when both resolutions
        // succeed, or by equal lexically normal paths, which still catches a match when a
        // resolution fails.
        if ((!ec && !ec2 && target == other) || name == fs::path(input).lexically_normal()) {
            *problem = "the file " + *path + " is an input file of this analysis and is not overwritten";
            return false;
        }
    }
    return true;
}

DianaFileResult WriteDianaScoresFile(const Matriz* X, const Matriz* L, const Matriz* F,
                                     const std::vector<int>& caseNumbers, const DianaFileRequest& request)
{
    // An empty name means no file was asked for; the default result says so.
    if (request.fileName.empty()) return {};
    MatrixScope scope;
    const Matriz* sums = ComputeDianaSumScores(X, SelectDianaItems(X, L, F));
    const int m = sums->m_cols;
    const std::string text = FileLines(X->m_rows, caseNumbers, [&](int i) {
        std::string line;
        char cell[64];
        for (int k = 0; k < m; ++k) {
            // Each factor's sum takes one cell with no decimals; the space flag keeps a column for
            // a sign.
            std::snprintf(cell, sizeof cell, "% -3.0f  ", sums->m_elements[i][k]);
            line += cell;
        }
        return line + "\n";
    });
    return WriteFileText(request, text);
}

DianaFileResult WriteDianaScoresFileImputed(const Matriz* X, const Matriz* L, const Matriz* F,
                                            const std::vector<const Matriz*>& imputedSets,
                                            const Matriz* missingIndicator, const std::vector<int>& caseNumbers,
                                            const DianaFileRequest& request)
{
    if (request.fileName.empty()) return {};
    MatrixScope scope;
    // Items are chosen once from X, L and F and then applied to every imputed set, so all sets add
    // the same items.
    const Matriz* S = SelectDianaItems(X, L, F);
    const int p = X->m_cols, m = S->m_cols;
    // The row count comes from the first imputed set; with no sets n is 0 and no participant line
    // is written.
    const int n = imputedSets.empty() ? 0 : imputedSets[0]->m_rows;
    Matriz* mean = Matriz::Filled(n, m, 0.0);
    for (const Matriz* set : imputedSets) {
        MatrixScope pass;
        const Matriz* sums = ComputeDianaSumScores(set, S);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < m; ++k) mean->m_elements[i][k] += sums->m_elements[i][k] / imputedSets.size();
    }
    const std::string text = FileLines(n, caseNumbers, [&](int i) {
        double missing = 0.0;
        if (missingIndicator)
            for (int j = 0; j < missingIndicator->m_cols; ++j) missing += missingIndicator->m_elements[i][j];
        // A participant missing half or more of the p items gets the warning line instead: with p
        // = 5 the limit is 2.5, so three missing values are too many and two are not. Row i of
        // missingIndicator is read as the same participant as row i of the imputed sets.
        if (!(missing < p / 2.0)) return std::string(kTooManyMissingLine);
        std::string line;
        char cell[64];
        for (int k = 0; k < m; ++k) {
            std::snprintf(cell, sizeof cell, "% -5.2f  ", mean->m_elements[i][k]);
            line += cell;
        }
        return line + "\n";
    });
    return WriteFileText(request, text);
}

// Report without cross-validation: the selection and O-COF come from the full sample, and
// FormatNumberOrDash receives NaN for every factor when there are no thresholds.
void WriteDiana(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* F, const Matriz* thresholds,
                const DianaOptions& options, const DianaFileResult* file, ReportStream* report)
{
    MatrixScope scope;
    const int m = L->m_cols;
    const Matriz* S = SelectDianaItems(X, L, F);
    const Matriz* ocof = FidelityOf(X, L, Phi, thresholds, S);
    WriteHeading(options, m, file, report);
    WriteItemTable(S, options, report);
    std::fprintf(*report, "Ordinal Coefficient of Fidelity (O-COF)\n\n");
    for (int k = 0; k < m; ++k) {
        WriteFactorRowLabel(k, m, options.bifactor, report);
        std::fprintf(*report, "%s\n", FormatNumberOrDash("% 7.3f", ocof->m_elements[k][0]).c_str());
    }
    std::fprintf(*report, "\n\n");
    WriteNoteOpening(report);
    std::fprintf(*report, "Ordinal Coefficient of Fidelity (O-COF) is a direct index for assessing the extent to\n");
    std::fprintf(*report, "which the raw addition of participants' responses is a good proxy for measuring the factor\n");
    std::fprintf(*report, "structure. When the factor model holds, the accuracy of the raw addition as a proxy for the\n");
    std::fprintf(*report, "true latent scores increases with the number of items and the the signal/noise ratio\n");
    std::fprintf(*report, "(i.e.increase in loadings and decrease in the residual variances).\n\n");
    std::fprintf(*report, "An O-COF value equal or larger than .90 would suggest an acceptable accuracy.\n\n");
    std::fprintf(*report, "A minimum sample of N=200 is needed in order to compute crossvlidation studies.\n");
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

void WriteDianaCrossValidation(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* F,
                               const Matriz* thresholds, const DianaOptions& options,
                               std::vector<DianaSubsample>& records, const DianaFileResult* file,
                               ReportStream* report)
{
    MatrixScope scope;
    const int m = L->m_cols;
    // Only the first two records are used; both need scores and the estimates ScoreWithEstimates
    // reads, or the plain report is written with a note.
    bool usable = records.size() >= 2;
    for (size_t r = 0; usable && r < 2; ++r)
        usable = records[r].scores && HasEstimates(records[r].solution, options);
    if (!usable) {
        WriteDiana(X, L, Phi, F, thresholds, options, file, report);
        std::fprintf(*report, "NOTE: The cross-validation study was not computed: the subsamples lack their "
                              "solutions or scores.\n\n");
        return;
    }
    const Matriz* S = SelectDianaItems(X, L, F);
    const Matriz* ocof = FidelityOf(X, L, Phi, thresholds, S);

    std::vector<double> sumStability(m, 0.0), scoreStability(m, 0.0), reliability(m, 0.0);
    const Matriz* lastCross = nullptr;
    // Each step takes one subsample's data and compares its own scores and sums with those from
    // the other subsample's estimates. Over the two steps each subsample plays both roles, and
    // each step adds half, so the figures are the mean of the two steps.
    for (int step = 0; step < 2; ++step) {
        ProgressDetail(step == 0 ? "Computing cross validation study for DIANA. Step 1 (out of 2)"
                                 : "Computing cross validation study for DIANA. Step 2 (out of 2)");
        const ResampleSolution& own = records[step].solution;
        const ResampleSolution& other = records[1 - step].solution;
        const Matriz* ownScores = records[step].scores;
        const Matriz* data = own.analysedData;
        const Matriz *ownL, *ownPhi, *otherL, *otherPhi;
        if (!DianaSubsampleSolution(own, options, &ownL, &ownPhi) ||
            !DianaSubsampleSolution(other, options, &otherL, &otherPhi)) {
            // If either solution is missing, every stability and reliability becomes NaN and the
            // loop ends; in step 1 this also overwrites the halves step 0 added.
            for (int k = 0; k < m; ++k) sumStability[k] = scoreStability[k] = reliability[k] = kNaN;
            break;
        }
        const Matriz* ownSums = ComputeDianaSumScores(data, SelectDianaItems(data, ownL, ownScores));
        Matriz *crossReliabilities = nullptr, *crossPsd = nullptr, *crossLower = nullptr, *crossUpper = nullptr;
        const Matriz* cross = ScoreWithEstimates(data, other, otherL, otherPhi, options, &crossReliabilities,
                                                 &crossPsd, &crossLower, &crossUpper);
        // Items are chosen again from the cross scores and the other subsample's loadings; these
        // are the selections the table can show.
        const Matriz* crossS = SelectDianaItems(data, otherL, cross);
        const Matriz* crossSums = ComputeDianaSumScores(data, crossS);
        const Matriz* meanReliability =
            SummarizeReliabilities(crossReliabilities, m, 0.0);
        for (int k = 0; k < m; ++k) {
            sumStability[k] += ColumnCorrelation(ownSums, k, crossSums, k) / 2.0;
            scoreStability[k] += ColumnCorrelation(ownScores, k, cross, k) / 2.0;
            reliability[k] += std::fabs(meanReliability->m_elements[k][0]) / 2.0;
        }
        // After both steps lastCross is the choice made on the second subsample's data with the
        // first's estimates; if no step finished, the full-sample S is shown instead.
        lastCross = crossS;
    }
    ProgressDetail("Computing cross validation study for DIANA. It is now ending");

    WriteHeading(options, m, file, report);
    WriteItemTable(lastCross ? lastCross : S, options, report);
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "Ordinal Coefficient of Fidelity (O-COF) and cross-validation stability\n\n");
    std::fprintf(*report, "              DIANA sum scores          |         Factor score estimates\n");
    std::fprintf(*report, "                                        |                                \n");
    std::fprintf(*report, "           O-COF        Stability       |       Fidelity index        Stability      \n");
    std::fprintf(*report, "                                        |                                \n");
    for (int k = 0; k < m; ++k) {
        WriteFactorRowLabel(k, m, options.bifactor, report);
        // A NaN reliability fails the test and stays NaN; otherwise fidelity is the square root,
        // so .81 gives .90.
        const double fidelity = reliability[k] >= 0.0 ? std::sqrt(reliability[k]) : kNaN;
        std::fprintf(*report, "%s      %s           |     %s               %s\n",
                     FormatNumberOrDash("% 7.3f", ocof->m_elements[k][0]).c_str(),
                     FormatNumberOrDash("% 7.3f", sumStability[k]).c_str(),
                     FormatNumberOrDash("% 7.3f", fidelity).c_str(),
                     FormatNumberOrDash("% 7.3f", scoreStability[k]).c_str());
    }
    std::fprintf(*report, "\n\n");
    WriteNoteOpening(report);
    const char* note[] = {
        "The Ordinal Coefficient of Fidelity (O-COF) is a direct index for assessing the extent to\n",
        "which the raw sum scores obtained according to DIANA are good proxies for the latent factors\n",
        "they intend to measure. When the factor model holds, the accuracy of the sum scores as\n",
        "measures of the true latent scores increases with the number of items and the signal/noise\n",
        "ratio (i.e., increase in loadings and decrease in the residual variances).\n",
        "Both O-COF (for the ordinal model) and fidelity can be interpreted as correlations between the\n",
        "chosen scores and the factor they intend to measure. Their squared values can be interpreted as\n",
        "reliability coefficients. An O-COF (or a fidelity) value equal or larger than .90 would suggest\n",
        "an acceptable measurement accuracy. This cutoff is roughly equivalent to a reliability coefficient\n",
        "of about .80. Factor scores and Sum scores have pros and cons. The inspection of the values of,\n",
        "O-COF, fidelity and stability indices must help the researcher to decide whether to compute\n",
        "factor scores or sum scores. This figure shows the pros and cons:\n\n",
        "             Sum scores                Factor scores\n",
        "          |-----------------------------------------------|\n",
        "PROS      |  Simple to compute      |  Larger fidelity    |\n",
        "          |  Larger stability       |                     |\n",
        "          |-----------------------------------------------|\n",
        "CONS      |  Lower fidelity         |  Complex to compute |\n",
        "          |                         |  Lower stability    |\n",
        "          |-----------------------------------------------|\n",
        "\n",
    };
    for (const char* line : note) std::fprintf(*report, "%s", line);
    WriteSectionSeparator(report);
    ProgressDetail(" ");
}
