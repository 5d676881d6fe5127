/*
 * Extracts the factor solution of the sample's dispersion matrix and of its resamples, and writes
 * the dimensionality, no-solution and fit sections that follow the data stages.
 * RunEfaExtractionStages runs the dimensionality test, the studies that need no solution, then,
 * when factors are asked for, the sample extraction, the resample extractions, the fit section and
 * the resamples' unique variances, in that order. ExtractSolution turns a matrix into a Solution
 * by the method in ExtractionSettings, which SettingsOf reads from the run's results, so the
 * extraction stage must record the method and number of factors first. A resample's extraction
 * reuses the sample solution: ULS starts from its loadings, MORGANA refits its doublets, and ML or
 * MRFA fall back to ULS. Solutions land in RunResults and in the CResample records of the total
 * data set, where the later stages read them.
 */
#include "pipeline/efa_extraction_stages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "data/resampling_sets.h"
#include "extraction/bic.h"
#include "extraction/dwls.h"
#include "extraction/extraction.h"
#include "extraction/hull.h"
#include "extraction/map_test.h"
#include "extraction/morgana.h"
#include "extraction/mrfa.h"
#include "extraction/parallel_analysis.h"
#include "fit/classical_fit.h"
#include "fit/duramix.h"
#include "fit/nested_comparison.h"
#include "fit/robust_fit.h"
#include "indices/construct_replicability.h"
#include "indices/simplicity_importance.h"
#include "indices/unidimensionality.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/run_frame.h"
#include "report/descriptives_section.h"
#include "report/solution_sections.h"

// The number of cases the statistics use: the complete rows of the total data set when it has any,
// otherwise the analysed sample size from the options (as when there is no data set or no complete
// row).
int SampleSizeOf(const RunContext& run)
{
    const CGroupDataset* total = run.dataset;
    return total && total->m_numCompleteRows > 0 ? total->m_numCompleteRows : run.options.m_analysedSampleSize;
}

namespace {

// Convergence criteria of the extractions, as the methods are configured for
// the analysis: the change of the least-squares loss per sweep (ULS, DWLS)
// and of trace(L'L) per MORGANA iteration.
constexpr double kLeastSquaresTolerance = 1e-8;
constexpr double kMorganaTolerance = 1e-4;
// Random starts of the MRFA communality search.
constexpr int kMrfaStarts = 10;

// The method's name for the warnings; codes outside the six methods get a generic phrase.
const char* MethodName(int method)
{
    switch (method) {
    case kExtractionPca: return "PCA";
    case kExtractionUls: return "ULS";
    case kExtractionMl: return "ML";
    case kExtractionMrfa: return "MRFA";
    case kExtractionDwls: return "DWLS";
    case kExtractionMorgana: return "MORGANA";
    default: return "the chosen method";
    }
}

// LL', each element summed over the factors in order as the product of L
// with its transpose sums it, without making the transpose.
Matriz* LoadingCrossProducts(const Matriz* loadings)
{
    const int p = loadings->m_rows;
    const int m = loadings->m_cols;
    // The elements are left unset by ForOverwrite; the loops below write every one of them.
    Matriz* r = Matriz::ForOverwrite(p, p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            double sum = 0.0;
            // Element (i, j) sums L[i][k]L[j][k] over the m factors; rows (0.6, 0.3) and (0.5,
            // 0.4) give 0.30 + 0.12 = 0.42.
            for (int k = 0; k < m; ++k) sum += loadings->m_elements[i][k] * loadings->m_elements[j][k];
            r->m_elements[i][j] = sum;
        }
    // The progress step grows with the p*p*m multiplications just done.
    TakeMatrixProgressStep(static_cast<uint64_t>(p) * p * m / 1002);
    return r;
}

// The reproduced matrix: the common part with the diagonal of S.
Matriz* ReproducedMatrixOf(const Matriz* s, const Matriz* common)
{
    // The common part is copied so that it stays as it was; off the diagonal the reproduced matrix
    // is the model's, on it S's own, so its residual diagonal is zero.
    Matriz* reproduced = common->Copy();
    for (int i = 0; i < s->m_rows; ++i) reproduced->m_elements[i][i] = s->m_elements[i][i];
    return reproduced;
}

// ---- extraction of one matrix ----

struct Solution {
    // p x m; null when the method could not give a solution, which the callers test before
    // anything else.
    Matriz* loadings = nullptr;
    // The component score weights; only PCA fills them.
    Matriz* weights = nullptr;
    Matriz* common = nullptr;  // M when the method gives it
    // Only MORGANA frees residual correlations; other methods leave this null.
    Matriz* residualCorrelations = nullptr;
    // MORGANA's doublets; a resample refits the sample's ones.
    Matriz* doublets = nullptr;
    NumericalStatus status = kStatusOk;
    // Set when ML or MRFA failed on a resample and a ULS solution stands in its place.
    bool ulsSubstituted = false;
};

// What every extraction of the run shares.
struct ExtractionSettings {
    // Extraction method code, set from the run's results so that a DWLS run without the ACV is
    // already ULS here.
    int method = kExtractionUls;
    // The number of factors.
    int m = 1;
    // The sample size, from SampleSizeOf.
    int n = 0;
    int type = 2;
    // Only the ACV's variances, with the pair index that locates each correlation in them; DWLS
    // reads both.
    const Matriz* acv = nullptr;
    const Matriz* pairIndex = nullptr;
};

// A ULS solution with m factors: from the given start loadings when there are any (the sample's,
// for a resample), otherwise from the method's own start for the matrix type. The chi-square it
// returns is not kept.
Solution ExtractUlsSolution(const Matriz* s, const ExtractionSettings& x, const Matriz* start)
{
    Solution out;
    const int p = s->m_rows;
    out.loadings = Matriz::Zeros(p, x.m);
    double chiSquare = 0.0;
    out.status = start ? ExtractUlsFromStart(s, x.m, kLeastSquaresTolerance, x.n, x.type, start, &out.loadings,
                                             &chiSquare)
                       : ExtractUlsForMatrixType(s, x.m, kLeastSquaresTolerance, x.n, x.type, &out.loadings,
                                                 &chiSquare);
    return out;
}

// The solution of one dispersion matrix. `sample` is the solution of the
// sample matrix when `s` is a resample's: ULS starts from it, MORGANA refits
// its doublets, and ML and MRFA fall back to ULS when they fail.
Solution ExtractSolution(const Matriz* s, const ExtractionSettings& x, const Solution* sample)
{
    const int p = s->m_rows;
    Solution out;
    switch (x.method) {
    case kExtractionPca: {
        out.weights = Matriz::Zeros(p, x.m);
        out.loadings = Matriz::Zeros(p, x.m);
        double explained = 0.0;
        // The explained variance is not kept; PCA fills both weights and loadings.
        out.status = ExtractPrincipalComponents(s, x.m, &out.weights, &out.loadings, &explained);
        break;
    }
    case kExtractionMl: {
        out.loadings = Matriz::Zeros(p, x.m);
        double f = -1.0;
        out.status = ExtractMaximumLikelihood(s, &out.loadings, x.m, &f);
        // A failed ML leaves no loadings. On a resample ULS takes over from the sample loadings;
        // on the sample matrix the failure goes back to the caller, which ends the run.
        if (!out.loadings && sample) {
            out = ExtractUlsSolution(s, x, sample->loadings);
            out.ulsSubstituted = true;
        }
        break;
    }
    case kExtractionMrfa: {
        out.loadings = Matriz::Zeros(p, x.m);
        out.common = Matriz::Zeros(p, p);
        double objective = -1.0;
        out.status = ExtractMrfa(s, x.m, kMrfaStarts, &out.loadings, &out.common, &objective);
        // MRFA fails when it leaves no loadings or its objective keeps the start value -1.0; a
        // resample then gets a ULS solution instead.
        if ((!out.loadings || objective == -1.0) && sample) {
            out = ExtractUlsSolution(s, x, sample->loadings);
            out.ulsSubstituted = true;
        } else if (!out.loadings) {
            // On the sample matrix a failed MRFA keeps no common part, so nothing reads one
            // without loadings.
            out.common = nullptr;
        }
        break;
    }
    case kExtractionDwls: {
        out.loadings = Matriz::Zeros(p, x.m);
        ExtractDwls(s, x.acv, x.pairIndex, x.m, kLeastSquaresTolerance, &out.loadings, &out.status);
        break;
    }
    case kExtractionMorgana: {
        out.loadings = Matriz::Zeros(p, x.m);
        out.residualCorrelations = Matriz::Zeros(p, p);
        // A resample refits the sample's doublets so that every resample frees the same pairs; the
        // sample matrix searches for its own.
        out.doublets = sample ? ExtractMorganaGivenDoublets(s, x.m, x.type, kMorganaTolerance, sample->doublets,
                                                            &out.loadings, &out.residualCorrelations, &out.status)
                              : ExtractMorgana(s, x.m, x.type, kMorganaTolerance, &out.loadings,
                                               &out.residualCorrelations, &out.status);
        // MORGANA's common part adds the residual correlations it frees to LL'.
        out.common = MorganaCommonPart(out.loadings, out.residualCorrelations);
        break;
    }
    default:
        // ULS and any unknown method code; a resample starts from the sample loadings.
        out = ExtractUlsSolution(s, x, sample ? sample->loadings : nullptr);
        break;
    }
    // A communality above the variance is no solution: such rows are bounded
    // as ULS bounds its own. Components have no unique part, and MRFA keeps
    // its communalities within the variances by construction (its common
    // part is its own).
    if (out.loadings && Succeeded(out.status) && x.method != kExtractionPca && x.method != kExtractionMrfa &&
        BoundHeywoodRows(s, out.loadings) && out.residualCorrelations)
        out.common = MorganaCommonPart(out.loadings, out.residualCorrelations);
    return out;
}

// The settings of the run's extractions; DWLS without the ACV is done by ULS.
ExtractionSettings SettingsOf(const RunContext& run)
{
    // Read from results, not options, so RunExtractionStage must set the method and factors before
    // any call.
    ExtractionSettings x;
    x.method = run.results.extractionMethod;
    x.m = run.results.numFactors;
    x.n = SampleSizeOf(run);
    x.type = run.options.m_dispersionMatrix;
    x.acv = run.results.acvVariances;
    x.pairIndex = run.results.pairIndex;
    return x;
}

// What a set's records keep of their solutions. The extended samples serve
// only the BCa intervals of the loadings (unrotated and, once aligned,
// rotated): their p x p common parts, reproduced matrices and unique
// variances, four per sample, would be N of each that nothing reads.
enum class KeptSolution { kWhole, kLoadings };

// Stores a resample's solution in its record. `noResiduals` is the set's one
// p x p zero matrix, the residual correlations of every solution that frees
// none (read only).
void StoreResampleSolution(CResample& r, const Solution& solution, KeptSolution kept, Matriz* noResiduals)
{
    // Loadings and weights are stored even when null, so a failed resample leaves null loadings
    // for the later stages to skip.
    r.m_loadings = solution.loadings;
    r.m_scoreWeights = solution.weights;
    // Doublets only replace the record's when MORGANA gave some.
    if (solution.doublets) r.m_doublets = solution.doublets;
    // Extended samples and failed solutions stop here: nothing below is computed for them.
    if (kept == KeptSolution::kLoadings || !solution.loadings) return;
    // The method's own common part when it has one (MRFA, MORGANA), otherwise LL'.
    r.m_loadingCrossProducts = solution.common ? solution.common : LoadingCrossProducts(solution.loadings);
    // Reads the record's dispersion matrix, which the caller has checked is present.
    r.m_reproducedMatrix = ReproducedMatrixOf(r.m_dispersion, r.m_loadingCrossProducts);
    // Solutions that free no residuals all point at the set's shared zero matrix, so no record may
    // change it.
    r.m_residualCorrelations = solution.residualCorrelations ? solution.residualCorrelations : noResiduals;
}


// The sample solution as the resamples see it.
Solution SampleSolutionOf(const RunResults& res)
{
    // Only loadings and doublets, the two parts ExtractSolution reads from a sample solution; for
    // one factor these are the reflected loadings of the sample.
    Solution s;
    s.loadings = res.loadings;
    s.doublets = res.doublets;
    return s;
}

// Re-extracts the first `count` records of a set, each as a replicate of
// its own; a record without a dispersion matrix is skipped. `after`
// finishes a resample's solution in its replicate, `done` follows each
// resample on the run's thread. Returns what was done.
template <typename AfterSample, typename Done>
ResampleExtractionCount ExtractResamples(RunContext& run, CResample* set, int count, KeptSolution kept,
                                         AfterSample after, Done done)
{
    // Settings and the sample solution are built once, before the replicates, and only read inside
    // them.
    const ExtractionSettings x = SettingsOf(run);
    const Solution sample = SampleSolutionOf(run.results);
    // The shared zero residual matrix is sized from the first record's dispersion matrix; it is
    // null when the set is empty or that record has none.
    Matriz* noResiduals = count > 0 && set[0].m_dispersion
                              ? Matriz::Zeros(set[0].m_dispersion->m_rows, set[0].m_dispersion->m_rows)
                              : nullptr;
    // One count slot a record, so each replicate writes only its own slot; std::max keeps a
    // negative count from sizing the vector.
    std::vector<ResampleExtractionCount> counts(std::max(count, 0));
    RunReplicates(
        "resample extraction", count,
        [&](int i) {
            CResample& r = set[i];
            if (r.m_dispersion) {
                const Solution solution = ExtractSolution(r.m_dispersion, x, &sample);
                StoreResampleSolution(r, solution, kept, noResiduals);
                // Extracted, substituted by ULS, failed: each 0 or 1 for this record. Skipped
                // records keep zeros.
                counts[i] = {1, solution.ulsSubstituted ? 1 : 0, Succeeded(solution.status) ? 0 : 1};
            }
            // Called for every record, with or without a solution, so the callbacks test the
            // loadings themselves.
            after(r);
        },
        done);
    // Summed on the run's thread after all replicates have finished.
    ResampleExtractionCount total;
    for (const ResampleExtractionCount& c : counts) {
        total.extracted += c.extracted;
        total.substituted += c.substituted;
        total.failed += c.failed;
    }
    return total;
}

// ---- fit sections ----

// The robust fit sections: ULS, ML or DWLS, without intervals or with
// percentile or BC intervals from the resample solutions.
void WriteRobustFit(EfaFitSection section, RunContext& run)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    RobustEstimator estimator = RobustEstimator::kUls;
    IntervalForm form = IntervalForm::kNone;
    // The plain RobustUls section and any other value keep ULS without intervals.
    switch (section) {
    case EfaFitSection::RobustUlsPercentile: form = IntervalForm::kPercentile; break;
    case EfaFitSection::RobustUlsBc: form = IntervalForm::kBc; break;
    case EfaFitSection::RobustMl: estimator = RobustEstimator::kMl; break;
    case EfaFitSection::RobustMlPercentile:
        estimator = RobustEstimator::kMl;
        form = IntervalForm::kPercentile;
        break;
    case EfaFitSection::RobustMlBc:
        estimator = RobustEstimator::kMl;
        form = IntervalForm::kBc;
        break;
    case EfaFitSection::RobustDwls: estimator = RobustEstimator::kDwls; break;
    case EfaFitSection::RobustDwlsPercentile:
        estimator = RobustEstimator::kDwls;
        form = IntervalForm::kPercentile;
        break;
    case EfaFitSection::RobustDwlsBc:
        estimator = RobustEstimator::kDwls;
        form = IntervalForm::kBc;
        break;
    default: break;
    }
    RobustFitInput in;
    in.loadings = res.loadings;
    in.s = res.dispersion;
    in.rc = res.commonPart;
    in.sigma = res.reproduced;
    // The first call builds the whole ACV for the run; later calls reuse it.
    in.acv = WholeAcv(run);
    in.pairs = res.pairIndex;
    in.n = SampleSizeOf(run);
    in.p = res.numAnalysed;
    in.m = res.numFactors;
    in.kind = o.m_robustChiSquare;
    // One loading a factor plus one unique variance a variable: p = 10 and m = 2 give 30
    // parameters.
    in.k = res.numAnalysed * (res.numFactors + 1);
    std::vector<BootstrapSolution> records;
    const CResample* set = run.dataset ? run.dataset->m_bootstrapSet : nullptr;
    if (form != IntervalForm::kNone && set) {
        // No more records than the set holds, however many samples the options ask for.
        const int b = std::min(o.m_bootstrapSamples, set[0].m_count);
        // Resamples without a dispersion matrix or loadings are left out, so intervals rest on the
        // solved ones only.
        for (int i = 0; i < b; ++i)
            if (set[i].m_dispersion && set[i].m_loadings)
                records.push_back({set[i].m_dispersion, set[i].m_loadings, set[i].m_loadingCrossProducts,
                                   set[i].m_reproducedMatrix});
    }
    WriteRobustFitSection(estimator, in, form, o.m_confidenceLevel, records, o.m_equivalenceTesting, run.report);
}

// The DURAMIX simulation of the solution, with bootstrap intervals from the
// resample solutions in the bootstrap form (the form without them when no
// resample has a solution). The fitted matrix of MRFA keeps its own
// communalities (the reduced matrix of its eigenvalue account).
bool RunDuramix(EfaFitSection& section, RunContext& run)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    // Without a DURAMIX record there is nothing to simulate: false, and the caller writes its own
    // warning.
    if (!o.m_duramix) return false;
    DuramixEfaInput in;
    in.loadings = res.loadings;
    in.dispersion = res.dispersion;
    in.reproduced = res.commonPart;
    // MRFA is fitted through its common part; the other methods through the reproduced matrix.
    in.fitted = res.extractionMethod == kExtractionMrfa ? res.commonPart : res.reproduced;
    in.extractionCode = res.extractionMethod;
    in.matrixType = o.m_dispersionMatrix;
    in.thresholds = o.m_polychoricThresholds;
    in.minima = o.m_variableMinima;
    in.maxima = o.m_variableMaxima;
    in.sampleSize = SampleSizeOf(run);
    in.numParameters = res.numAnalysed * (res.numFactors + 1);
    in.doublets = res.doublets;
    // The same MRFA choice is made for each resample's fitted matrix below.
    if (section == EfaFitSection::DuramixBootstrap) {
        std::vector<DuramixResample> set;
        const CResample* records = run.dataset ? run.dataset->m_bootstrapSet : nullptr;
        const int b = records ? std::min(o.m_bootstrapSamples, records[0].m_count) : 0;
        for (int i = 0; i < b; ++i)
            if (records[i].m_dispersion && records[i].m_loadingCrossProducts)
                set.push_back({records[i].m_dispersion, records[i].m_loadingCrossProducts,
                               res.extractionMethod == kExtractionMrfa ? records[i].m_loadingCrossProducts
                                                                       : records[i].m_reproducedMatrix});
        // A nonzero result counts as success.
        if (!set.empty()) return RunDuramixEfaBootstrap(in, o.m_confidenceLevel, set, o.m_duramix) != 0;
        // No resample has a solution: the section falls back to the form without intervals, which
        // the caller reads back through the reference.
        section = EfaFitSection::Duramix;
    }
    return RunDuramixEfa(in, o.m_duramix) != 0;
}

void WriteFitSection(EfaFitSection section, RunContext& run)
{
    RunResults& res = run.results;
    const int p = res.numAnalysed;
    const int m = res.numFactors;
    // n is a double for the fit formulas; k counts p(m+1) parameters as in WriteRobustFit.
    const double n = SampleSizeOf(run);
    const int k = p * (m + 1);
    switch (section) {
    case EfaFitSection::None:
    case EfaFitSection::Duramix:
    // The DURAMIX sections are written by RunFitStage, not here.
    case EfaFitSection::DuramixBootstrap: return;
    case EfaFitSection::Uls:
        WriteUlsFit(res.dispersion, res.commonPart, res.reproduced, n, p, m, k, run.options.m_dispersionMatrix,
                    run.report);
        return;
    case EfaFitSection::NormalTheory:
        WriteNormalTheoryFit(res.dispersion, res.commonPart, res.reproduced, n, p, m, k,
                             run.options.m_equivalenceTesting, run.report);
        return;
    case EfaFitSection::OverallFactorStatistics:
        WriteOverallFactorStatistics(res.loadings, res.commonPart, p, m, run.report);
        return;
    case EfaFitSection::ReproducedVariance:
        WriteReproducedVarianceFitEfa(res.loadings, res.dispersion, res.commonPart, res.reproduced, p, m,
                                      run.report);
        return;
    // Every robust section, with or without intervals.
    default: WriteRobustFit(section, run); return;
    }
}

}  // namespace

// ---- pieces ----

Matriz* MorganaCommonPart(const Matriz* loadings, const Matriz* q)
{
    // LL' with the residual correlations added off the diagonal, each scaled by the unique
    // standard deviations: d_i = sqrt(1 - communality), clipped at zero. Communalities 0.64 and
    // 0.36 give d = 0.6 and 0.8, so q = 0.1 adds 0.048. The diagonal stays LL''s.
    Matriz* common = LoadingCrossProducts(loadings);
    const int p = common->m_rows;
    std::vector<double> d(p);
    for (int i = 0; i < p; ++i) d[i] = std::sqrt(std::max(0.0, 1.0 - common->m_elements[i][i]));
    // Without residual correlations the common part is plain LL'.
    if (q)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j)
                if (i != j) common->m_elements[i][j] += d[i] * q->m_elements[i][j] * d[j];
    return common;
}

void StoreResampleUniqueVariances(CResample* set, int count)
{
    // A missing set leaves nothing to do.
    if (!set) return;
    RunReplicates("resample unique variances", count, [&](int i) {
        // Records without a common part (failed or loadings-only solutions) keep no unique
        // variances; each replicate writes its own record only.
        if (set[i].m_loadingCrossProducts)
            set[i].m_uniqueVariances = UniqueVariancesOf(set[i].m_dispersion, set[i].m_loadingCrossProducts);
    });
}

Matriz* UniqueVariancesOf(const Matriz* s, const Matriz* common)
{
    const int p = s->m_rows;
    Matriz* unique = Matriz::Zeros(p, p);
    for (int i = 0; i < p; ++i) unique->m_elements[i][i] = s->m_elements[i][i] - common->m_elements[i][i];
    return unique;
}

SolutionMatrices SolutionMatricesOf(const Matriz* s, const Matriz* loadings, Matriz* common)
{
    SolutionMatrices out;
    // A common part given by the method (MRFA, MORGANA) is kept as it is; otherwise it is LL'.
    out.common = common ? common : LoadingCrossProducts(loadings);
    out.reproduced = ReproducedMatrixOf(s, out.common);
    out.unique = UniqueVariancesOf(s, out.common);
    return out;
}

const char* FitSectionName(EfaFitSection section)
{
    switch (section) {
    case EfaFitSection::None: return "no fit section";
    case EfaFitSection::Duramix: return "DURAMIX fit";
    case EfaFitSection::DuramixBootstrap: return "DURAMIX fit with bootstrap intervals";
    case EfaFitSection::Uls: return "ULS fit";
    case EfaFitSection::RobustUls: return "Robust ULS fit";
    case EfaFitSection::RobustUlsPercentile: return "Robust ULS fit with percentile intervals";
    case EfaFitSection::RobustUlsBc: return "Robust ULS fit with BC intervals";
    case EfaFitSection::NormalTheory: return "Normal-theory ML fit";
    case EfaFitSection::RobustMl: return "Robust ML fit";
    case EfaFitSection::RobustMlPercentile: return "Robust ML fit with percentile intervals";
    case EfaFitSection::RobustMlBc: return "Robust ML fit with BC intervals";
    case EfaFitSection::OverallFactorStatistics: return "MRFA overall factor statistics";
    case EfaFitSection::RobustDwls: return "Robust DWLS fit";
    case EfaFitSection::RobustDwlsPercentile: return "Robust DWLS fit with percentile intervals";
    case EfaFitSection::RobustDwlsBc: return "Robust DWLS fit with BC intervals";
    case EfaFitSection::ReproducedVariance: return "MORGANA fit";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

EfaFitDecision ChooseEfaFitSection(const EfaFitChoice& c)
{
    EfaFitDecision d;
    // The section of the method. Robust forms need the ACV; an interval form
    // needs an interval method, else the robust form without intervals.
    auto robustForm = [&](EfaFitSection plain, EfaFitSection robust, EfaFitSection percentile, EfaFitSection bc,
                          bool intervals, bool robustAsked) {
        // Neither intervals nor robust analyses asked: the method's normal-theory section.
        if (!intervals && !robustAsked) return plain;
        // Robust forms need the ACV; without it the plain section is used and noAcv tells the
        // caller to write its note.
        if (!c.acvAvailable) {
            d.noAcv = true;
            return plain;
        }
        if (!intervals) return robust;
        // Interval method 1 is percentile and 2 BC; any other value gives the robust section
        // without intervals and the noIntervalMethod note. A robust bootstrap ULS run with the ACV
        // and method 2 gets RobustUlsBc.
        if (c.ciMethod == 1) return percentile;
        if (c.ciMethod == 2) return bc;
        d.noIntervalMethod = true;
        return robust;
    };
    EfaFitSection methodSection = EfaFitSection::None;
    switch (c.method) {
    case kExtractionUls:
        methodSection = robustForm(EfaFitSection::Uls, EfaFitSection::RobustUls, EfaFitSection::RobustUlsPercentile,
                                   EfaFitSection::RobustUlsBc, c.robustBootstrapRun, c.robustAnalyses != 0);
        break;
    case kExtractionMl:
        methodSection =
            robustForm(EfaFitSection::NormalTheory, EfaFitSection::RobustMl, EfaFitSection::RobustMlPercentile,
                       EfaFitSection::RobustMlBc, c.robustBootstrapRun, c.robustAnalyses != 0);
        break;
    // MRFA and MORGANA have one section each, whatever the robust options.
    case kExtractionMrfa: methodSection = EfaFitSection::OverallFactorStatistics; break;
    case kExtractionDwls:
        // DWLS is always robust; without the ACV the solution was extracted
        // by ULS and gets the ULS section.
        methodSection = robustForm(EfaFitSection::Uls, EfaFitSection::RobustDwls, EfaFitSection::RobustDwlsPercentile,
                                   EfaFitSection::RobustDwlsBc, c.bootstrap != 0 && c.acvAvailable, true);
        break;
    case kExtractionMorgana: methodSection = EfaFitSection::ReproducedVariance; break;
    default: break;
    }
    // DURAMIX takes the place of the method's section, except for DWLS; the method's section stays
    // as the fallback when DURAMIX fails or has no record.
    if (c.duramix && c.method != kExtractionDwls) {
        // Intervals need the resample solutions, which only a robust
        // bootstrap run computes.
        d.section = c.robustBootstrapRun ? EfaFitSection::DuramixBootstrap : EfaFitSection::Duramix;
        d.fallback = methodSection;
    } else {
        d.section = methodSection;
    }
    return d;
}

EfaFitChoice FitChoiceOf(const RunContext& run)
{
    const KalderOptions& o = run.options;
    EfaFitChoice c;
    c.method = run.results.extractionMethod;
    c.robustAnalyses = o.m_robustAnalyses;
    c.robustBootstrapRun = run.results.robustBootstrapRun;
    c.bootstrap = o.m_bootstrap;
    c.ciMethod = o.m_bootstrapCiMethod;
    // Robust fit needs both the ACV variances and the pair index that locates the correlations in
    // them.
    c.acvAvailable = run.results.acvVariances != nullptr && run.results.pairIndex != nullptr;
    // DURAMIX only when it is requested, corrected and the analyses are robust, each option equal
    // to 1.
    c.duramix = o.m_duramixRequested == 1 && o.m_duramixCorrection == 1 && o.m_robustAnalyses == 1;
    return c;
}

void WriteResampleExtractionWarning(int method, const char* setName, int numSamples,
                                    const ResampleExtractionCount& count, ReportStream* report)
{
    // The two warnings are independent; one sample counts as "it", more as "them", as in 3 of 500
    // bootstrap samples.
    if (count.substituted > 0)
        std::fprintf(*report,
                     "WARNING: %s could not be computed in %d of %d %s samples; the ULS solution was used in %s.\n\n",
                     MethodName(method), count.substituted, numSamples, setName, count.substituted == 1 ? "it" : "them");
    if (count.failed > 0)
        std::fprintf(*report, "WARNING: No solution could be computed in %d of %d %s samples.\n\n", count.failed,
                     numSamples, setName);
}

// ---- stages ----

void RunDimensionalityStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    const Matriz* s = res.dispersion;
    // Without a dispersion matrix no dimensionality test can run.
    if (!s) return;
    const Matriz* data = run.dataset ? run.dataset->m_analysedData : nullptr;
    const int n = SampleSizeOf(run);
    const int type = o.m_dispersionMatrix;
    const bool hasAcv = res.acvVariances && res.pairIndex;
    // Hull and BIC fit the solutions by the chosen method; DWLS needs the ACV.
    int method = o.m_extractionMethod;
    // Robust forms exist only for ULS, ML and DWLS.
    const bool robustForm = o.m_robustAnalyses != 0 &&
                            (method == kExtractionUls || method == kExtractionMl || method == kExtractionDwls);
    auto noAcvNote = [&](const char* what) {
        std::fprintf(*run.report,
                     "NOTE: The %s needs the asymptotic covariances of the correlations, which this analysis has "
                     "not\n      computed; the normal-theory form%s is used.\n\n",
                     what, method == kExtractionDwls ? " with ULS" : "");
        if (method == kExtractionDwls) method = kExtractionUls;
    };

    switch (o.m_dimensionalityMethod) {
    case kDimensionalityMap: {
        AnnounceStage(run.host, "Computing MAP...");
        MatrixScope scope;
        NumericalStatus status = kStatusOk;
        const Matriz* averages = ComputeMapTest(s, &status);
        // Without principal components there is no MAP table, only the warning.
        if (!Succeeded(status)) {
            std::fprintf(*run.report, "WARNING: The MAP test could not be computed: the principal components of the "
                                      "matrix could not be computed.\n\n");
            break;
        }
        // Undefined averages are NaN rows; they are counted for the warning before the table is
        // written.
        if (status & kStatusNumericalIssue) {
            int undefined = 0;
            for (int d = 0; d < averages->m_rows; ++d) undefined += std::isnan(averages->m_elements[d][0]) ? 1 : 0;
            std::fprintf(*run.report,
                         "WARNING: For %d of the %d numbers of dimensions a variable is reproduced exactly by the "
                         "components\n         and has no partial correlations; they are left out of the MAP "
                         "table.\n\n",
                         undefined, averages->m_rows);
        }
        WriteMapTest(averages, run.report);
        break;
    }
    case kDimensionalityHull:
        AnnounceStage(run.host, "Computing HULL...");
        // The robust Hull method reads the whole ACV, not only its variances.
        if (robustForm && hasAcv) {
            RunRobustHullMethod(data, s, WholeAcv(run), res.pairIndex, n, method, type, o.m_hullIndexUsed,
                                o.m_robustChiSquare, o.m_detailedOutput, run.report);
        } else {
            // The note is written when a robust form was wanted, or when DWLS has no ACV even with
            // robust analyses off.
            if (robustForm || method == kExtractionDwls) noAcvNote("robust Hull method");
            RunHullMethod(data, s, n, method, type, o.m_hullIndexUsed, o.m_detailedOutput, run.report);
        }
        break;
    case kDimensionalityBic:
        AnnounceStage(run.host, "Computing BIC dimesionality test...");
        if (robustForm && hasAcv) {
            WriteRobustBicDimensionalityTest(s, n, method, type, WholeAcv(run), res.pairIndex, o.m_robustChiSquare,
                                             run.report);
        } else {
            if (robustForm || method == kExtractionDwls) noAcvNote("robust BIC dimensionality test");
            WriteBicDimensionalityTest(s, n, method, type, run.report);
        }
        break;
    case kDimensionalityParallelAnalysis:
        AnnounceStage(run.host, "Computing PA...");
        // Parallel analysis uses neither the extraction method nor the ACV.
        WriteParallelAnalysis(o.m_paVariant, data, s, o.m_variableMinima, o.m_variableMaxima, n, o.m_paRandomDatasets,
                              o.m_factorLimit, run.report);
        break;
    default: break;
    }
}

OneFactorSolution ExtractOneFactor(const RunContext& run, const Matriz* s, int method, int type)
{
    ExtractionSettings x = SettingsOf(run);
    // DWLS weighs by the ACV; without it the factor is a ULS one.
    x.method = method == kExtractionDwls && (!x.acv || !x.pairIndex) ? kExtractionUls : method;
    x.m = 1;
    x.type = type;
    Solution solution = ExtractSolution(s, x, nullptr);
    OneFactorSolution out;
    // ExtractSolution gets no sample solution here, so it does no fallback of its own; an MRFA
    // solution also needs its common part. Only this fallback sets ulsSubstituted.
    if (!solution.loadings || (method == kExtractionMrfa && !solution.common)) {
        solution = ExtractUlsSolution(s, x, nullptr);
        out.ulsSubstituted = true;
    }
    out.loadings = solution.loadings;
    out.common = solution.common;
    out.residualCorrelations = solution.residualCorrelations;
    out.status = solution.status;
    return out;
}

GlbValues GlbValuesOf(const Matriz* s, int type, int n)
{
    GlbValues v;
    v.r = s;
    v.matrixType = type;
    v.analysedSampleSize = n;
    const int p = s->m_rows;
    Matriz* uls = Matriz::Zeros(p, 1);
    double chiSquare = 0.0;
    // The n of 0 is passed to the one-factor ULS; omega is computed only when it succeeds.
    if (Succeeded(ExtractUls(s, 1, kLeastSquaresTolerance, 0, &uls, &chiSquare))) {
        v.ulsLoadings = uls;
        v.omega = uls->Omega();
    }
    Matriz* mrfa = Matriz::Zeros(p, 1);
    Matriz* common = Matriz::Zeros(p, p);
    double objective = -1.0;
    (void)ExtractMrfa(s, 1, kMrfaStarts, &mrfa, &common, &objective);
    v.mrfaLoadings = mrfa;
    Matriz* glb = Matriz::Zeros(p, p);
    double sum = -1.0;
    (void)ComputeGreatestLowerBound(s, &glb, &sum);
    v.commonVariance = glb;
    return v;
}

namespace {

// The nested comparison of the run's m with the second number of factors:
// linear or, for polychoric correlations, non-linear, with bootstrap
// intervals in a robust bootstrap run.
void WriteNestedComparison(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    const Matriz* s = res.dispersion;
    std::vector<NestedResample> bootstrap;
    const CResample* set = run.dataset ? run.dataset->m_bootstrapSet : nullptr;
    // Bootstrap matrices, thresholds and data go to the comparison only in a robust bootstrap run.
    if (res.robustBootstrapRun && set) {
        const int b = std::min(o.m_bootstrapSamples, set[0].m_count);
        for (int i = 0; i < b; ++i)
            if (set[i].m_dispersion)
                bootstrap.push_back({set[i].m_dispersion, set[i].m_analysedThresholds, set[i].m_analysedData});
    }
    // The comparison uses the number of factors from the options.
    const int m = o.m_numFactors;
    // Type 3 matrices take the non-linear comparison, which needs the thresholds and the item
    // ranges.
    if (o.m_dispersionMatrix == 3) {
        const NestedOrdinalItems items{o.m_polychoricThresholds, o.m_variableMinima, o.m_variableMaxima,
                                       res.standardDeviations, OrdinalItemFactorCorrelationClipped};
        if (res.robustBootstrapRun)
            WriteNestedComparisonNonLinearBootstrap(s, items, m, o.m_nestedFactors, o.m_confidenceLevel, bootstrap,
                                                    run.report);
        else
            WriteNestedComparisonNonLinear(s, items, m, o.m_nestedFactors, run.report);
    } else if (res.robustBootstrapRun) {
        WriteNestedComparisonLinearBootstrap(s, m, o.m_nestedFactors, o.m_confidenceLevel, bootstrap, run.report);
    } else {
        WriteNestedComparisonLinear(s, m, o.m_nestedFactors, run.report);
    }
}

}  // namespace

void RunStudiesWithoutSolutionStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    const Matriz* s = res.dispersion;
    if (!s) return;
    const int n = SampleSizeOf(run);
    const int type = o.m_dispersionMatrix;
    // The greatest lower bound section is written only when no factors are asked for.
    if (o.m_glb == 1 && o.m_numFactors == 0) {
        MatrixScope scope;
        WriteGlbReliability(GlbValuesOf(s, type, n), NamingOf(o), run.report);
    }
    if (o.m_unidimensionality == 1) {
        IntervalForm form = IntervalForm::kNone;
        BootstrapSolutions bootstrap;
        if (res.robustBootstrapRun && run.dataset && run.dataset->m_bootstrapSet) {
            AnnounceStage(run.host, "Computing I-UniCo and I-ECV in bootstrap samples...");
            // Without an interval method the section has no intervals.
            form = o.m_bootstrapCiMethod == 1 ? IntervalForm::kPercentile
                   : o.m_bootstrapCiMethod == 2 ? IntervalForm::kBc
                                                : IntervalForm::kNone;
            const CResample* set = run.dataset->m_bootstrapSet;
            const int b = std::min(o.m_bootstrapSamples, set[0].m_count);
            // Records are collected only with an interval form, so without one the bootstrap list
            // stays empty.
            for (int i = 0; form != IntervalForm::kNone && i < b; ++i) {
                ResampleSolution r;
                // Only the dispersion matrix is filled: this stage runs before any resample has a
                // solution.
                r.dispersion = set[i].m_dispersion;
                bootstrap.push_back(r);
            }
        }
        UnidimensionalityLayout layout;
        layout.rows.naming = NamingOf(o);
        layout.rows.extractionMethod = o.m_extractionMethod;
        layout.rows.confidenceLevel = o.m_confidenceLevel;
        layout.salientThreshold = o.m_salientThreshold;
        MatrixScope scope;
        WriteUnidimensionality(form, s, n, bootstrap, layout, run.report);
    }
    if (o.m_nestedComparisons == 1) {
        AnnounceStage(run.host, "Non-inferential GOF indices for nested comparisons...");
        WriteNestedComparison(run);
    }
}

void RunNoFactorsStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    const CGroupDataset* total = run.dataset;
    if (o.m_handleMissingValues != 0 && total && total->m_analysedMissingIndicator) {
        AnnounceStage(run.host, "Computing descriptives of missing data");
        // The count of missing values is kept in the results for later stages.
        res.missingValueCount = WriteMissingDataDescriptives(total->m_analysedMissingIndicator, o.m_missingValueCode,
                                                             NamingOf(o), run.report);
        WriteSectionSeparator(run.report);
    }
    // The robust rotation weights are written only when robust analyses are on and both parts were
    // computed.
    if (o.m_robustAnalyses == 1 && res.robustMeanVariance && res.robustWeights)
        WriteRobustRotationWeights(res.robustMeanVariance, res.robustWeights, o.m_selectedVariables, run.report);
}

StageEnd RunExtractionStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    const Matriz* s = res.dispersion;
    const int p = res.numAnalysed;
    // Set before anything else, since SettingsOf reads them from the results.
    res.numFactors = o.m_numFactors;
    res.extractionMethod = o.m_extractionMethod;
    AnnounceStage(run.host, "Computing loadings...");

    // The number of factors must be between 1 and p: 5 factors from 4 variables end the run with
    // NoSolution.
    if (!s || p < 1 || res.numFactors < 1 || res.numFactors > p) {
        std::fprintf(*run.report,
                     "WARNING: %d factors cannot be extracted from %d variables; no solution is computed.\n\n",
                     res.numFactors, p);
        return StageEnd::NoSolution;
    }
    if (res.extractionMethod == kExtractionDwls && !(res.acvVariances && res.pairIndex)) {
        std::fprintf(*run.report,
                     "WARNING: DWLS needs the asymptotic covariances of the correlations, which this analysis has "
                     "not computed\n         (robust analyses off, or a matrix read from file); the factors are "
                     "extracted by ULS.\n\n");
        // Recorded in the results, so the fit and resample stages also see ULS.
        res.extractionMethod = kExtractionUls;
    }

    const ExtractionSettings x = SettingsOf(run);
    Solution solution = ExtractSolution(s, x, nullptr);
    res.extractionStatus = solution.status;
    // A failure of ML or MRFA ends the run with its own stage end; the other methods write the
    // warning here.
    if (!solution.loadings || !Succeeded(solution.status)) {
        if (x.method == kExtractionMl) return StageEnd::MlNotConverged;
        if (x.method == kExtractionMrfa) return StageEnd::MrfaNotConverged;
        std::fprintf(*run.report, "WARNING: The %s extraction failed; no solution is computed.\n\n",
                     MethodName(x.method));
        return StageEnd::NoSolution;
    }
    // A solution stopped at its iteration limit still counts as a success, with a warning.
    if (solution.status & kStatusIterationLimit)
        std::fprintf(*run.report,
                     "WARNING: The %s extraction stopped at its iteration limit before converging; the solution "
                     "below is the last one reached.\n\n",
                     MethodName(x.method));

    if (x.method != kExtractionPca) WriteHeywoodWarning(HeywoodRows(s, solution.loadings), NamingOf(o), run.report);

    // The matrices come from the unreflected loadings, and LL' does not change when a column
    // changes sign.
    const SolutionMatrices mats = SolutionMatricesOf(s, solution.loadings, solution.common);
    // A single factor is reflected; multifactor loadings are kept as extracted.
    res.loadings = x.m == 1 ? ReflectLoadingColumn(solution.loadings) : solution.loadings;
    res.componentWeights = solution.weights;
    res.commonPart = mats.common;
    res.reproduced = mats.reproduced;
    res.uniqueVariances = mats.unique;
    // Methods that free no residuals get a zero matrix, so later stages always find one.
    res.residualCorrelations = solution.residualCorrelations ? solution.residualCorrelations : Matriz::Zeros(p, p);
    if (x.method == kExtractionMorgana) {
        res.doublets = solution.doublets;
        // MORGANA's residuals and doublets are also kept on the total data set.
        if (total) {
            total->m_residualCorrelations = res.residualCorrelations;
            total->m_doublets = res.doublets;
        }
    }
    return StageEnd::Continue;
}

void RunResampleExtractionStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    // Resamples need the sample solution and the data set that holds them.
    if (!res.loadings || !total) return;
    const int m = res.numFactors;
    const int method = res.extractionMethod;

    if (res.robustBootstrapRun && total->m_bootstrapSet) {
        AnnounceStage(run.host, "Computing dimensions in bootstrap samples...");
        CResample* set = total->m_bootstrapSet;
        const int b = std::min(o.m_bootstrapSamples, set[0].m_count);
        ResampleLoopProgress progress(ProgressStage::BootstrapDimensions, b);
        res.bootstrapExtraction = ExtractResamples(
            run, set, b, KeptSolution::kWhole,
            [&](CResample& r) {
                // With one factor each bootstrap solution takes the sign of the sample loadings,
                // so their intervals compare like with like.
                if (m == 1 && r.m_loadings) r.m_loadings = AlignSignWithReference(r.m_loadings, res.loadings);
            },
            [&](int i) { progress.SampleDone(i); });
        progress.Finish();
        WriteResampleExtractionWarning(method, "bootstrap", b, res.bootstrapExtraction, run.report);
    }

    // Extended samples are extracted only for BCa intervals; the flag in the options records that
    // they are wanted.
    if (o.m_bootstrap != 0 && o.m_robustAnalyses != 0 && o.m_bootstrapCiMethod == 2) {
        o.m_bcaJackknife = 1;
        // Type 4 matrices are not extracted in the extended samples; those keep loadings only.
        if (o.m_dispersionMatrix != 4 && total->m_jackknifeSet) {
            AnnounceStage(run.host, "Computing dimensions in BCa bootstrap samples...");
            CResample* set = total->m_jackknifeSet;
            const int n = set[0].m_count;
            ResampleLoopProgress progress(ProgressStage::ExtendedDimensions, n);
            res.jackknifeExtraction = ExtractResamples(
                run, set, n, KeptSolution::kLoadings,
                [&](CResample& r) {
                    if (m == 1 && r.m_loadings) r.m_loadings = AlignSignWithReference(r.m_loadings, res.loadings);
                },
                [&](int i) { progress.SampleDone(i); });
            progress.Finish();
            WriteResampleExtractionWarning(method, "extended", n, res.jackknifeExtraction, run.report);
        }
    }

    if (CrossValidationSamplesWanted(o, total)) {
        AnnounceStage(run.host, "Computing dimensions in random samples for crossvalidation studies...");
        CResample* set = total->m_crossValidationSet;
        const int n = set[0].m_count;
        res.crossValidationExtraction = ExtractResamples(
            run, set, n, KeptSolution::kWhole,
            [&](CResample& r) {
                if (!r.m_loadings) return;
                // Cross-validation solutions are reflected on their own, not aligned with the
                // sample.
                if (m == 1) ReflectIfMostlyNegative(r.m_loadings);
                // With one factor or no rotation the unrotated loadings serve as the rotated ones,
                // with identity factor correlations, so later studies find them filled.
                if (m == 1 || o.m_rotationMethod == 0) {
                    r.m_rotatedLoadings = r.m_loadings->Copy();
                    r.m_factorCorrelations = Matriz::Identity(m);
                }
            },
            nullptr);
        WriteResampleExtractionWarning(method, "crossvalidation", n, res.crossValidationExtraction, run.report);
    }
}

void RunFitStage(RunContext& run)
{
    RunResults& res = run.results;
    if (!res.loadings) return;
    AnnounceStage(run.host, "Computing goodness-of-fit indices ...");
    // The decision may carry two notes, written before any section.
    const EfaFitDecision d = ChooseEfaFitSection(FitChoiceOf(run));
    if (d.noAcv)
        std::fprintf(*run.report,
                     "NOTE: Robust fit statistics need the asymptotic covariances of the correlations, which this "
                     "analysis\n      has not computed; normal-theory fit statistics are given.\n\n");
    if (d.noIntervalMethod)
        std::fprintf(*run.report,
                     "NOTE: No bootstrap interval method was chosen; the robust fit statistics are given without "
                     "intervals.\n\n");

    res.fitSection = d.section;
    if (d.section == EfaFitSection::Duramix || d.section == EfaFitSection::DuramixBootstrap) {
        // RunDuramix may change the section to plain Duramix when no resample has a solution.
        res.duramixSucceeded = RunDuramix(res.fitSection, run);
        if (run.options.m_duramix) {
            run.options.m_duramix->m_succeeded = res.duramixSucceeded ? 1 : 0;
            // A failed run writes its warning and the method's own section.
            WriteDuramixEfaSections(*run.options.m_duramix, res.fitSection == EfaFitSection::DuramixBootstrap,
                                    run.options.m_confidenceLevel, run.options.m_equivalenceTesting,
                                    res.extractionMethod,
                                    [&](ReportStream*) { WriteFitSection(d.fallback, run); }, run.report);
        } else {
            std::fprintf(*run.report, "WARNING: DURAMIX has no record in this run; the fit is not corrected.\n\n");
            WriteFitSection(d.fallback, run);
        }
        // After a failure the results name the section that was actually written.
        if (!res.duramixSucceeded) res.fitSection = d.fallback;
        return;
    }
    WriteFitSection(res.fitSection, run);
}

StageEnd RunEfaExtractionStages(RunContext& run)
{
    RunDimensionalityStage(run);
    RunStudiesWithoutSolutionStage(run);
    // With no factors asked for, only the no-factor sections follow and the run ends without a
    // solution.
    if (run.options.m_numFactors < 1) {
        RunNoFactorsStage(run);
        return StageEnd::NoSolution;
    }
    const StageEnd end = RunExtractionStage(run);
    if (end != StageEnd::Continue) return end;
    RunResampleExtractionStage(run);
    RunFitStage(run);
    CGroupDataset* total = run.dataset;
    // Unique variances are stored after the fit stage, for the bootstrap and cross-validation
    // records, whose whole solutions were kept; extended samples keep loadings only.
    if (run.results.robustBootstrapRun && total->m_bootstrapSet)
        StoreResampleUniqueVariances(total->m_bootstrapSet,
                                     std::min(run.options.m_bootstrapSamples, total->m_bootstrapSet[0].m_count));
    if (CrossValidationSamplesWanted(run.options, total))
        StoreResampleUniqueVariances(total->m_crossValidationSet, total->m_crossValidationSet[0].m_count);
    return StageEnd::Continue;
}
