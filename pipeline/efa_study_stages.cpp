/*
 * Runs the optional studies that follow a reported exploratory solution: added value against a
 * general factor, IRT parameters, the greatest lower bound, conditional reliability,
 * Schmid-Leiman, the residual distribution, doublets, RETAM cross-validation and, separately,
 * external validity with UNIVAL. RunEfaStudyStages calls these studies in a fixed order once
 * loadings and a dispersion matrix exist, and RunEfaValidityStage runs afterwards on its own. The
 * studies share RunResults: the general-factor loadings, unique variances and scores written by
 * the added-value study are reused by the validity stage, which computes them only when they are
 * still absent. ReportedPairOf and MainScoresOf give every study the same solution and scores.
 * BootstrapIrtParameters also writes IRT parameters back into the dataset's bootstrap records.
 */
#include "pipeline/efa_study_stages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "data/resample_split.h"
#include "data/resampling_sets.h"
#include "doublets/doublets.h"
#include "extraction/extraction.h"
#include "fit/residuals.h"
#include "fit/robust_fit.h"
#include "indices/external_validity.h"
#include "indices/factor_scores.h"
#include "indices/graded_eap.h"
#include "indices/irt.h"
#include "indices/score_quality.h"
#include "indices/unival.h"
#include "matrix/matriz.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/efa_extraction_stages.h"
#include "pipeline/efa_rotation_stages.h"
#include "pipeline/run_frame.h"
#include "report/interval_listings.h"
#include "report/loading_sections.h"
#include "report/solution_sections.h"
#include "report/target_sections.h"
#include "rotation/resample_alignment.h"
#include "rotation/target_congruence.h"
#include "rotation/target_rotation.h"

namespace {

// Dispersion-matrix codes compared with options.m_dispersionMatrix: kUserMatrixType excludes
// user-matrix runs from the studies that need data, and kPolychoricType is the only type for which
// IRT parameters are written.
constexpr int kUserMatrixType = 4;
constexpr int kPolychoricType = 3;
// The one-factor fits of the second-order and Schmid-Leiman solutions: the
// least-squares convergence criterion of the run's extractions.
constexpr double kSecondOrderTolerance = 1e-8;

// True only for the exact option value 1; it also selects the general-factor-last layout in the
// IRT, RETAM and validity sections.
bool Bifactor(const RunContext& run) { return run.options.m_pureBifactor == 1; }

}  // namespace

// Gives the solution the studies treat as reported. The rotated pair (Lr, Phi) is used only with
// at least two factors, a rotation code of 1 or more, and both matrices present. Otherwise it
// returns the unrotated loadings with an m x m identity Phi and false. For example, a one-factor
// run always gets (A, I1, false).
ReportedPair ReportedPairOf(const RunContext& run)
{
    const RunResults& res = run.results;
    if (res.numFactors >= 2 && run.options.m_rotationMethod >= 1 && res.rotatedLoadings && res.factorCorrelations)
        return {res.rotatedLoadings, res.factorCorrelations, true};
    return {res.loadings, Matriz::Identity(res.numFactors), false};
}

// Gives the scores, posterior SDs and reliabilities the studies use. Scores stored by an earlier
// block are returned unchanged. Only a principal-components run with analysed data gets scores
// computed here, and they are not stored in RunResults. Any other run gets an empty result, which
// callers detect through a null scores pointer.
StudyScores MainScoresOf(RunContext& run)
{
    RunResults& res = run.results;
    const Matriz* data = AnalysedDataOf(run);
    // Stored scores take precedence over PCA scores, so a score block that already ran decides the
    // reliabilities.
    if (res.scores) return {res.scores, res.scorePsd, res.scoreReliabilities};
    if (res.extractionMethod != kExtractionPca || !data) return {};
    // The reported pair decides below whether the unrotated or the rotated component reliabilities
    // apply; the comparison is by pointer, against res.loadings.
    const ReportedPair pair = ReportedPairOf(run);
    StudyScores out;
    out.scores = ComputeCorrelationPreservingScores(data, pair.a, pair.phi, run.options.m_factorScores);
    // The unrotated components are the composites of their own weights.
    out.reliabilities = pair.a == res.loadings
                            ? ComputeComponentReliabilities(res.dispersion,
                                                            res.componentWeights ? res.componentWeights : res.loadings)
                            : ComponentReliabilitiesOf(res);
    // PSD_k = sqrt(1 - rel_k), clamped at zero: a reliability of 0.84 gives 0.4, and one of 1.02
    // gives 0 instead of a NaN.
    Matriz* psd = Matriz::Zeros(res.numFactors, 1);
    for (int k = 0; k < res.numFactors; ++k)
        psd->m_elements[k][0] = std::sqrt(std::max(0.0, 1.0 - out.reliabilities->m_elements[k][0]));
    out.psd = psd;
    return out;
}

namespace {

// Interval settings for the added-value PRMSE sections. A bootstrap CI method of 2 stays 2, and
// any other code, including 0, becomes 1. The sample count is the number of usable solutions
// passed in, not the number requested.
ReliabilityIntervalOptions IntervalOptionsOf(const RunContext& run, int bootstrapSamples)
{
    ReliabilityIntervalOptions options;
    options.method = run.options.m_bootstrapCiMethod == 2 ? 2 : 1;
    options.confidenceLevel = run.options.m_confidenceLevel;
    options.bootstrapSamples = bootstrapSamples;
    options.extractionMethod = run.results.extractionMethod;
    return options;
}

// ---- the general factor ----

// The p x p diagonal of the unique variances S_ii - M_ii of a general factor g
// with common part M (gg' when null).
Matriz* GeneralUniqueVariances(const Matriz* s, const Matriz* g, Matriz* common)
{
    // Only the unique-variance part of the solution matrices is kept.
    return SolutionMatricesOf(s, g, common).unique;
}

// First-order general factor: one factor of S by the run's method.
void ExtractFirstOrderGeneralFactor(RunContext& run)
{
    // Overwrites any general factor already in RunResults, so the last extraction decides what the
    // validity stage reuses.
    RunResults& res = run.results;
    const OneFactorSolution g =
        ExtractOneFactor(run, res.dispersion, res.extractionMethod, run.options.m_dispersionMatrix);
    // Reflected as the sample's single factor is, so that the general scores
    // run in the direction of the items.
    res.generalLoadings = ReflectLoadingColumn(g.loadings);
    // The extraction's own common part is passed, so the unique variances follow the method that
    // fitted g rather than gg'.
    res.generalUniqueVariances = GeneralUniqueVariances(res.dispersion, g.loadings, g.common);
}

// Second-order general factor: g2, one factor of Phi (principal components,
// ML or MRFA by the run's method, ULS otherwise), and g = Lr g2.
const Matriz* ExtractSecondOrderGeneralFactor(RunContext& run)
{
    // Requires rotatedLoadings and factorCorrelations from the rotation stages, because g is Lr
    // times gamma.
    RunResults& res = run.results;
    const int method = res.extractionMethod;
    // PCA, ML and MRFA fit Phi with their own method; every other extraction method falls back to
    // ULS.
    const bool own = method == kExtractionPca || method == kExtractionMl || method == kExtractionMrfa;
    const OneFactorSolution g2 = ExtractOneFactor(run, res.factorCorrelations, own ? method : kExtractionUls, 2);
    // Reflecting gamma before the product keeps g's sign tied to gamma. The caller needs gamma
    // itself for the model-based PRMSE.
    const Matriz* gamma = ReflectLoadingColumn(g2.loadings);
    res.generalLoadings = res.rotatedLoadings->MultiplyBy(gamma);
    // With a null common part the unique variances are S_ii minus (gg')_ii. For example, S_ii = 1
    // and g_i = 0.6 give 0.64.
    res.generalUniqueVariances = GeneralUniqueVariances(res.dispersion, res.generalLoadings, nullptr);
    return gamma;
}

// N x 1 scores of the general factor g with its unique variances Ug and a
// 1 x 1 identity prior: graded EAP scores for ordinal items scored by the
// graded model, linear EAP scores otherwise.
void ComputeGeneralScores(RunContext& run)
{
    // Writes scores, PSDs, reliabilities and bounds into the general* fields. Without data or
    // general loadings it returns and leaves them untouched, which is how the callers' later null
    // checks detect a missing general factor.
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    const Matriz* data = AnalysedDataOf(run);
    if (!data || !res.generalLoadings) return;
    const int n = data->m_rows;
    const Matriz* prior = Matriz::Identity(1);
    Matriz* lower = Matriz::Zeros(n, 1);
    Matriz* upper = Matriz::Zeros(n, 1);
    // Graded scoring needs the polychoric thresholds. Without them, even ordinal runs take the
    // linear branch.
    if (UsesGradedScores(o) && o.m_polychoricThresholds) {
        // In the graded branch, PSD and reliability are N x 1, one value per participant. The
        // linear branch below gives 1 x 1 values.
        Matriz* psd = Matriz::Zeros(n, 1);
        Matriz* reliability = Matriz::Zeros(n, 1);
        GradedEapDiagnostics diagnostics;
        res.generalScores = ComputeGradedEapScores(data, res.generalLoadings, prior, o.m_polychoricThresholds,
                                                   res.generalUniqueVariances, res.residualCorrelations, 0, &psd,
                                                   &reliability, &lower, &upper, 0, o.m_gradedNodes, nullptr,
                                                   &diagnostics);
        WriteGradedEapWarnings(diagnostics, run.report);
        res.generalPsd = psd;
        res.generalReliability = reliability;
    } else {
        Matriz* psd = Matriz::Zeros(1, 1);
        Matriz* reliability = Matriz::Zeros(1, 1);
        NumericalStatus status = kStatusOk;
        res.generalScores = ComputeLinearEapScores(data, res.generalLoadings, prior, res.dispersion,
                                                   res.generalUniqueVariances, 1, &psd, &reliability, &lower, &upper,
                                                   &status);
        // A Heywood flag only adds the communality warning line; the linear scores are still
        // stored.
        if (status & kStatusHeywood) std::fprintf(*run.report, "%s\n", kCommunalityGuardWarning);
        res.generalPsd = psd;
        res.generalReliability = reliability;
    }
    // Both branches fill N x 1 lower and upper bounds.
    res.generalLower = lower;
    res.generalUpper = upper;
}

// ---- the studies ----

void RunAddedValueStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    if (o.m_dispersionMatrix == kUserMatrixType || res.numFactors < 2) return;
    if (o.m_addedValueFirstOrder == 0 && o.m_addedValueSecondOrder == 0) return;
    AnnounceStage(run.host, "Computing added value to multidimensional factor model...", " ");
    const bool firstOrder = o.m_addedValueFirstOrder != 0;
    // A second-order general factor is a factor of Phi, so it needs an oblique rotation code.
    if (!firstOrder && !IsObliqueRotationCode(o.m_rotationMethod)) {
        std::fprintf(*run.report, "%s", kAddedValueNeedsObliqueRotation);
        return;
    }
    // Needs scores and data before any general factor is extracted, so a run without them leaves
    // RunResults unchanged.
    const StudyScores main = MainScoresOf(run);
    if (!main.scores || !AnalysedDataOf(run)) {
        std::fprintf(*run.report, "%s", kAddedValueNeedsScores);
        return;
    }
    const Matriz* gamma = nullptr;
    if (firstOrder)
        ExtractFirstOrderGeneralFactor(run);
    else
        gamma = ExtractSecondOrderGeneralFactor(run);
    ComputeGeneralScores(run);

    // Bootstrap solutions are gathered only in a robust bootstrap run. Intervals need the
    // bootstrap and robust options and at least one aligned solution.
    const BootstrapSolutions samples = res.robustBootstrapRun ? BootstrapSolutionsOf(run) : BootstrapSolutions{};
    const bool intervals = o.m_bootstrap != 0 && o.m_robustAnalyses != 0 && !samples.empty();
    const ReliabilityIntervalOptions options = IntervalOptionsOf(run, static_cast<int>(samples.size()));
    // First order compares the empirical scores of both models. Second order compares model-based
    // reliabilities through gamma, without using the score matrices.
    if (firstOrder) {
        if (intervals)
            WriteEmpiricalPrmseIntervals(main.scores, res.generalScores, main.reliabilities, main.psd, res.generalPsd,
                                         options, samples, run.report);
        else
            WriteEmpiricalPrmse(main.scores, res.generalScores, main.reliabilities, main.psd, res.generalPsd,
                                run.report);
    } else if (intervals) {
        WriteModelBasedPrmseIntervals(main.reliabilities, res.generalReliability, gamma, options, samples, run.report);
    } else {
        WriteModelBasedPrmse(main.reliabilities, res.generalReliability, gamma, run.report);
    }
}

// Runs only when the IRT option is 1. The rotated loadings are used under the same rule as
// ReportedPairOf, except that the pointers are not checked.
void RunIrtStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_irtParameterization != 1) return;
    AnnounceStage(run.host, "Computing TRI parameterization");
    const Matriz* loadings = res.numFactors >= 2 && o.m_rotationMethod >= 1 ? res.rotatedLoadings : res.loadings;
    IrtSolutionParameters irt;
    // A false return means no IRT section was written. The thresholds message then replaces it,
    // and the intervals are skipped.
    if (!WriteIrtParameterSection(run, loadings, res.uniqueVariances, &irt)) {
        std::fprintf(*run.report, "%s", kIrtNeedsThresholds);
        return;
    }
    const int method = o.m_bootstrapCiMethod;
    // Intervals need a robust bootstrap run, the print option, and a percentile (1) or BC (2)
    // method.
    if (!res.robustBootstrapRun || o.m_printIrtIntervals == 0 || (method != 1 && method != 2)) return;
    const IrtReplicates replicates = BootstrapIrtParameters(run);
    // Intervals are written only when at least one bootstrap sample yielded parameters.
    if (!replicates.discriminations.empty()) WriteIrtIntervalSection(run, irt, replicates);
}

// Runs for one factor, or for two or more factors under an oblique rotation code. An orthogonal
// multifactor solution is skipped without a message.
void RunGlbStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const int m = run.results.numFactors;
    if (o.m_glb != 1 || !(m == 1 || (m >= 2 && IsObliqueRotationCode(o.m_rotationMethod)))) return;
    AnnounceStage(run.host, "Computing the greatest lower bound to reliability");
    MatrixScope scope;
    WriteGlbReliability(GlbValuesOf(run.results.dispersion, o.m_dispersionMatrix, SampleSizeOf(run)), NamingOf(o),
                        run.report);
}

// Needs the option, loaded raw data and graded scoring. The shape check then requires one
// reliability per score cell: for example, 300 x 3 scores need 300 x 3 reliabilities, so a
// reliability matrix with one row per factor gets the message instead.
void RunConditionalReliabilityStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_conditionalReliability != 1 || o.m_rawDataLoaded != 1 || o.m_gradedScores != 1) return;
    // Only graded scores have a reliability per participant.
    if (!res.scores || !res.scoreReliabilities || res.scoreReliabilities->m_rows != res.scores->m_rows ||
        res.scoreReliabilities->m_cols != res.scores->m_cols) {
        std::fprintf(*run.report, "%s", kConditionalNeedsGradedScores);
        return;
    }
    WriteConditionalReliabilities(res.scores, res.scoreReliabilities, res.extractionMethod, Bifactor(run),
                                  run.report);
}

// Needs an oblique solution with at least two factors and both rotated matrices. g2 is one ULS
// factor of Phi.
void RunSchmidLeimanStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_schmidLeiman != 1) return;
    const int m = res.numFactors;
    if (m < 2 || !IsObliqueRotationCode(o.m_rotationMethod) || !res.rotatedLoadings || !res.factorCorrelations) {
        std::fprintf(*run.report, "%s", kSchmidLeimanNeedsObliqueSolution);
        return;
    }
    Matriz* g2 = Matriz::Zeros(m, 1);
    double chiSquare = 0.0;
    (void)ExtractUls(res.factorCorrelations, 1, kSecondOrderTolerance, o.m_analysedSampleSize, &g2, &chiSquare);
    // Factor signs are arbitrary, so g2 is flipped when its loadings sum below zero. For example,
    // (-0.7, -0.5, 0.2) sums to -1.0 and becomes (0.7, 0.5, -0.2).
    double sum = 0.0;
    for (int k = 0; k < m; ++k) sum += g2->m_elements[k][0];
    if (sum < 0.0)
        for (int k = 0; k < m; ++k) g2->m_elements[k][0] = -g2->m_elements[k][0];
    // Group factors Lr D, D = diag(sqrt(1 - g2_k^2)); general factor Lr g2.
    Matriz* d = Matriz::Zeros(m, m);
    // D_kk = sqrt(1 - g2_k^2): g2_k = 0.6 gives 0.8, and |g2_k| >= 1 gives 0, which removes that
    // group factor.
    for (int k = 0; k < m; ++k)
        d->m_elements[k][k] = std::sqrt(std::max(0.0, 1.0 - g2->m_elements[k][0] * g2->m_elements[k][0]));
    WriteSchmidLeimanSolution(g2, res.rotatedLoadings->MultiplyBy(d), res.rotatedLoadings->MultiplyBy(g2),
                              NamingOf(o), run.report);
}

// Runs only with detailed output and a reproduced matrix. It picks one of three listings by the
// bootstrap setup and by whether the ACV variances and pair index exist.
void RunResidualDistributionStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_detailedOutput == 0 || !res.reproduced) return;
    const int n = SampleSizeOf(run);
    const Matriz* labels = o.m_selectedVariables;
    const int method = res.extractionMethod;
    const bool acv = res.acvVariances && res.pairIndex;
    // Bootstrap intervals need a robust bootstrap run and the ACV.
    if (res.robustBootstrapRun && acv) {
        AnnounceStage(run.host, "Computing residuals in bootstrap samples...", " ");
        // Any method other than percentile or BC returns after the announcement, so no residual
        // listing at all is written.
        if (o.m_bootstrapCiMethod != 1 && o.m_bootstrapCiMethod != 2) return;
        std::vector<BootstrapSolution> records;
        const int b = BootstrapSampleCount(run);
        const CResample* set = b > 0 ? run.dataset->m_bootstrapSet : nullptr;
        // A sample is kept only when its dispersion, loadings and reproduced matrix exist. Its
        // loading cross-products are passed as they are.
        for (int i = 0; i < b; ++i)
            if (set[i].m_dispersion && set[i].m_loadings && set[i].m_reproducedMatrix)
                records.push_back(
                    {set[i].m_dispersion, set[i].m_loadings, set[i].m_loadingCrossProducts, set[i].m_reproducedMatrix});
        if (o.m_bootstrapCiMethod == 1)
            WriteResidualDistributionPercentile(res.dispersion, res.reproduced, labels, n, res.acvVariances, res.pairIndex,
                                                o.m_confidenceLevel, records, method, run.report);
        else
            WriteResidualDistributionBc(res.dispersion, res.reproduced, labels, n, res.acvVariances, res.pairIndex,
                                        o.m_confidenceLevel, records, method, run.report);
    } else if (o.m_bootstrap == 0 && o.m_robustAnalyses != 0 && o.m_dispersionMatrix != kUserMatrixType && acv) {
        WriteResidualDistribution(res.dispersion, res.reproduced, labels, n, res.acvVariances, res.pairIndex, method,
                                  run.report);
    } else {
        // Also a robust run whose ACV could not be estimated: the WRMR needs it.
        WriteResidualDistributionNoWrmr(res.dispersion, res.reproduced, labels, n, method, run.report);
    }
}

// The variant depends on the doublet index, matrix type, robust setting and percentile flag. When
// ChooseDoubletVariant returns false, nothing is written.
void RunDoubletStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_detectDoublets > 0) {
        AnnounceStage(run.host, "Computing indices for detecting correlated residuals ...", " ");
        const bool robust = o.m_bootstrap != 0 && o.m_robustAnalyses != 0;
        DoubletVariant variant;
        if (ChooseDoubletVariant(o.m_doubletIndex, o.m_dispersionMatrix, robust, o.m_doubletPercentile != 0,
                                 &variant)) {
            DoubletInput input;
            input.data = AnalysedDataOf(run);
            input.dispersion = res.dispersion;
            input.minima = o.m_variableMinima;
            input.maxima = o.m_variableMaxima;
            input.thresholds = o.m_polychoricThresholds;
            input.selectedVariables = o.m_selectedVariables;
            input.numFactors = res.numFactors;
            input.matrixType = o.m_dispersionMatrix;
            input.replicates = o.m_doubletReplicates;
            // Only bootstrap samples that have a dispersion matrix are passed, so the list can be
            // shorter than the sample count.
            if (robust) {
                const int b = BootstrapSampleCount(run);
                for (int i = 0; i < b; ++i)
                    if (run.dataset->m_bootstrapSet[i].m_dispersion)
                        input.bootstrapDispersions.push_back(run.dataset->m_bootstrapSet[i].m_dispersion);
            }
            DetectDoublets(variant, input, run.report);
        }
    }
    // Runs whether or not doublets were studied.
    AnnounceStage(run.host, "Computing ...", " ");
}

// Needs cross-validation, the RETAM option with refinement, a data-based matrix, two or more
// factors, and a target rotation.
void RunRetamCrossValidationStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_crossValidationPossible == 0 || o.m_retamCrossValidation == 0 || o.m_retamRefinement < 1 ||
        o.m_dispersionMatrix == kUserMatrixType || res.numFactors < 2 || o.m_rotateToTarget != 1)
        return;
    const CResample* set = run.dataset ? run.dataset->m_crossValidationSet : nullptr;
    // The count is read from the first record. At least two records are needed, because the
    // congruence compares records 0 and 1.
    const Matriz* first = set && set[0].m_count >= 2 ? set[0].m_rotatedLoadings : nullptr;
    const Matriz* second = first ? set[1].m_rotatedLoadings : nullptr;
    // Both rotated solutions must exist and have the same p x m shape, or the missing-results
    // message is written.
    if (!first || !second || first->m_rows != second->m_rows || first->m_cols != second->m_cols) {
        std::fprintf(*run.report, "%s", kRetamCrossValidationMissing);
        return;
    }
    const ReflectedCongruence c = ComputeReflectedCongruence(first, second);
    TargetTableLayout layout;
    layout.extractionMethod = res.extractionMethod;
    layout.naming = NamingOf(o);
    // Free target cells are identified with the same IsFreeTargetCell rule as the target sections.
    layout.isFreeCell = [](double cell) { return IsFreeTargetCell(cell); };
    WriteRetamCrossValidation(c.variables, c.factors, c.overall, Bifactor(run), layout, run.report);
}

// ---- external validity and UNIVAL ----

// The element-wise mean of the imputed sets' scores; null when a set has
// none.
const Matriz* AveragedImputedScores(const ImputedSets& sets)
{
    // Any set without scores nulls the whole average, so the caller falls back to the sample's
    // scores instead of averaging fewer sets.
    std::vector<const Matriz*> scores;
    for (const CImputedDataset& set : sets) {
        if (!set.m_scores) return nullptr;
        scores.push_back(set.m_scores);
    }
    return AverageOverImputations(scores);
}

// Wraps ImputeMissingValues as a plain function so that it can serve as the validity stage's
// MissingValueImputer.
Matriz* ImputeCells(const Matriz* data, const Matriz* indicator) { return ImputeMissingValues(data, indicator); }

}  // namespace

// Gathers usable bootstrap samples, computes their IRT parameters, and stores each result both in
// its resample record and in the replicate lists.
IrtReplicates BootstrapIrtParameters(RunContext& run)
{
    IrtReplicates replicates;
    const int b = BootstrapSampleCount(run);
    CResample* set = b > 0 ? run.dataset->m_bootstrapSet : nullptr;
    const int code = run.options.m_rotationMethod;
    // Rotated samples need rotated loadings only when m >= 2 and a nonzero rotation code.
    const bool rotated = run.results.numFactors >= 2 && code != 0;
    std::vector<CResample*> records;
    std::vector<IrtSampleSolution> samples;
    for (int i = 0; i < b; ++i) {
        CResample& r = set[i];
        // Samples missing any needed matrix are skipped, so the replicate count can be below the
        // bootstrap count.
        if (!r.m_loadings || !r.m_analysedThresholds || !r.m_uniqueVariances || (rotated && !r.m_rotatedLoadings))
            continue;
        records.push_back(&r);
        samples.push_back({r.m_loadings, r.m_rotatedLoadings, r.m_analysedThresholds, r.m_uniqueVariances});
    }
    const std::vector<IrtParameters> parameters = ComputeBootstrapIrtParameters(samples, code);
    // parameters[i] is written back to records[i], so the results must keep the order of the
    // samples passed and never outnumber them.
    for (size_t i = 0; i < parameters.size(); ++i) {
        const IrtParameters& x = parameters[i];
        records[i]->m_irtDiscriminations = x.discriminations;
        records[i]->m_irtLocations = x.locations;
        records[i]->m_irtIntercepts = x.intercepts;
        records[i]->m_irtMdisc = x.mdisc;
        replicates.discriminations.push_back(x.discriminations);
        replicates.locations.push_back(x.locations);
        // Intercepts and MDISC exist only in the multidimensional case, so those lists stay empty
        // for one factor.
        if (x.intercepts) replicates.intercepts.push_back(x.intercepts);
        if (x.mdisc) replicates.mdisc.push_back(x.mdisc);
    }
    return replicates;
}


// Writes the IRT section for polychoric runs whose thresholds have one row per item. It returns
// false without writing otherwise, including when loadings are null.
bool WriteIrtParameterSection(RunContext& run, const Matriz* loadings, const Matriz* psi, IrtSolutionParameters* out)
{
    const KalderOptions& o = run.options;
    const Matriz* thresholds = o.m_polychoricThresholds;
    if (o.m_dispersionMatrix != kPolychoricType || !thresholds || !loadings || thresholds->m_rows != loadings->m_rows)
        return false;
    const int p = loadings->m_rows;
    const int m = loadings->m_cols;
    const int k = thresholds->m_cols;
    IrtSolutionParameters irt;
    NumericalStatus status = kStatusOk;
    // For one factor, discriminations are p x 1 and locations p x k, one per threshold. Otherwise
    // discriminations are p x m, intercepts p x k, and locations and MDISC p x 1.
    if (m == 1) {
        irt.discriminations = Matriz::Zeros(p, 1);
        irt.locations = Matriz::Zeros(p, k);
        status = LoadingsToIrt(loadings, thresholds, &irt.discriminations, &irt.locations);
        WriteIrtParameters(irt.discriminations, irt.locations, NamingOf(o), run.report);
    } else {
        irt.discriminations = Matriz::Zeros(p, m);
        irt.locations = Matriz::Zeros(p, 1);
        irt.intercepts = Matriz::Zeros(p, k);
        irt.mdisc = Matriz::Zeros(p, 1);
        status = LoadingsToIrtMultidimensional(loadings, thresholds, psi, &irt.discriminations, &irt.locations,
                                               &irt.intercepts, &irt.mdisc);
        WriteMultidimensionalIrtParameters(irt.discriminations, irt.locations, irt.intercepts, irt.mdisc,
                                           Bifactor(run), NamingOf(o), run.report);
    }
    // A Heywood status still returns true: the bounded parameters are written along with the
    // warning.
    if (status & kStatusHeywood)
        std::fprintf(*run.report, "WARNING: Some items have a communality of 1 or more; their IRT discriminations "
                                  "are not defined and were bounded.\n\n");
    // The caller reuses these matrices as the point estimates for the interval section.
    if (out) *out = irt;
    return true;
}

void WriteIrtIntervalSection(RunContext& run, const IrtSolutionParameters& irt, const IrtReplicates& replicates)
{
    const KalderOptions& o = run.options;
    IntervalListingSettings settings;
    settings.kind = o.m_bootstrapCiMethod == 2 ? IntervalKind::kBc : IntervalKind::kPercentile;
    settings.confidenceLevel = o.m_confidenceLevel;
    // One discrimination column selects the unidimensional interval layout. Code 2 selects BC
    // intervals, and any other code selects percentile intervals.
    if (irt.discriminations->m_cols == 1)
        WriteIrtParameterIntervals(irt.discriminations, irt.locations, replicates, settings, NamingOf(o), run.report);
    else
        WriteMultidimensionalIrtIntervals(irt.discriminations, irt.locations, irt.intercepts, irt.mdisc, replicates,
                                          Bifactor(run), settings, NamingOf(o), run.report);
}

// Every study needs loadings and a dispersion matrix. Added value runs first so that its general
// factor is in RunResults for the later stages.
void RunEfaStudyStages(RunContext& run)
{
    if (!run.results.loadings || !run.results.dispersion) return;
    RunAddedValueStage(run);
    RunIrtStage(run);
    RunGlbStage(run);
    RunConditionalReliabilityStage(run);
    RunSchmidLeimanStage(run);
    RunResidualDistributionStage(run);
    RunDoubletStage(run);
    RunRetamCrossValidationStage(run);
}

// Runs only when external variables are allowed and loaded. It then needs the validity or
// available-UNIVAL option plus loadings, dispersion and a dataset.
void RunEfaValidityStage(RunContext& run, const ImputedSets* imputed)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    if (o.m_externalVariablesAllowed != 1 || o.m_externalDataLoaded != 1) return;
    if (res.robustBootstrapRun)
        AnnounceStage(run.host, "Computing external validity analyses", "Bootstrap confidence intervals are been computed");
    else
        AnnounceStage(run.host, "Computing external validity analyses");
    const bool validity = o.m_externalValidity == 1;
    const bool unival = o.m_unival != 0 && o.m_univalAvailable != 0;
    const CGroupDataset* total = run.dataset;
    if ((validity || unival) && res.loadings && res.dispersion && total) {
        // The scores: averaged over the imputed sets, else the sample's
        // (computed now when no earlier stage did).
        const Matriz* averaged = imputed ? AveragedImputedScores(*imputed) : nullptr;
        // Non-PCA runs without averaged or stored scores compute them now from the reported pair.
        // PCA runs get theirs from MainScoresOf.
        if (!averaged && !res.scores && res.extractionMethod != kExtractionPca && AnalysedDataOf(run)) {
            if (UsesGradedScores(o)) AnnounceStage(run.host, "Computing external validity analyses",
                                                "Computing ORION factor score estimates...");
            const ReportedPair pair = ReportedPairOf(run);
            RunScoreBlock(run, pair.a, pair.phi);
        }
        const StudyScores main = MainScoresOf(run);
        AnnounceStage(run.host, "Computing external validity analyses", " ");
        const Matriz* scores = averaged ? averaged : main.scores;
        if (!scores || !main.reliabilities) {
            std::fprintf(*run.report, "%s", kValidityNeedsScores);
        } else {
            const bool general = unival && res.numFactors >= 2;
            // An existing general factor from the added-value study, first or second order, is
            // reused. Only a missing one is extracted as a first-order factor.
            if (general && !res.generalLoadings) ExtractFirstOrderGeneralFactor(run);
            if (general && !res.generalScores) ComputeGeneralScores(run);
            const Matriz* reliabilities =
                SummarizeReliabilities(main.reliabilities, res.numFactors, kQualityReliabilityFloor);
            // Averaged scores, or datasets without a complete-row map, use the full row map.
            // Otherwise the complete-row map aligns scores with criteria.
            const Matriz* rowMap = averaged || !total->m_completeRowMap ? total->m_rowMap : total->m_completeRowMap;
            ExternalCriteria criteria;
            criteria.values = o.m_externalData;
            criteria.missing = o.m_externalMissing;
            criteria.reliabilities = o.m_externalReliabilities;
            criteria.count = o.m_numExternalVariables;
            criteria.impute = o.m_imputeExternalMissing != 0;
            if (o.m_externalLabelsLoaded != 0 && !run.host.ExternalLabels().empty())
                criteria.labels = &run.host.ExternalLabels();
            const MissingValueImputer imputer = ImputeCells;
            const int generalLast = Bifactor(run) ? 1 : 0;
            // The requested bootstrap count is passed, not the number of usable samples.
            const int replicates = o.m_bootstrapSamples;
            if (validity) {
                if (res.robustBootstrapRun)
                    WriteExternalValidityStudyBootstrap(rowMap, scores, reliabilities, criteria, imputer, generalLast,
                                                        replicates, o.m_confidenceLevel, run.report);
                else
                    WriteExternalValidityStudy(rowMap, scores, reliabilities, criteria, imputer, generalLast, run.report);
            }
            if (unival && res.numFactors >= 2) {
                AnnounceStage(run.host, "Computing UNIVAL", " ");
                if (!res.generalScores) {
                    std::fprintf(*run.report, "%s", kUnivalNeedsGeneralScores);
                } else {
                    UnivalInput in;
                    in.rowMap = rowMap;
                    in.missingIndicator = total->m_analysedMissingIndicator;
                    in.scores = scores;
                    in.reliabilities = reliabilities;
                    in.phi = res.factorCorrelations ? res.factorCorrelations : Matriz::Identity(res.numFactors);
                    in.generalScores = res.generalScores;
                    // Summarizing also yields one value when the general reliability is N x 1 from
                    // graded scores instead of 1 x 1.
                    in.generalReliability =
                        SummarizeReliabilities(res.generalReliability, 1, kQualityReliabilityFloor)->m_elements[0][0];
                    in.criteria = criteria;
                    in.imputer = imputer;
                    in.generalFactorLast = generalLast;
                    // Two factors use their own UNIVAL layout. Robust bootstrap runs add intervals
                    // at the run's confidence level.
                    const bool two = res.numFactors == 2;
                    if (res.robustBootstrapRun && two)
                        WriteUnivalTwoFactorsBootstrap(in, replicates, o.m_confidenceLevel, run.report);
                    else if (res.robustBootstrapRun)
                        WriteUnivalMultiFactorBootstrap(in, replicates, o.m_confidenceLevel, run.report);
                    else if (two)
                        WriteUnivalTwoFactors(in, run.report);
                    else
                        WriteUnivalMultiFactor(in, run.report);
                }
            }
        }
    }
    // Runs on every path, including the early returns of the study checks.
    AnnounceStage(run.host, " ", " ");
}
