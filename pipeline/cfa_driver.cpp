/*
 * Runs the confirmatory factor analysis of a run, from the dispersion matrix to the person-fit
 * section, writing each part of the report as it goes. RunCfaStages is the entry point. It first
 * calls the shared data stages, then estimates the model: MORGANA extraction with the model's own
 * doublets, then rotation to the hypothesised pattern. It then re-estimates that model in every
 * resample and stores the matrices in each CResample, where the fit, interval, residual and
 * DURAMIX code later read them. The order of stages in RunCfaStages carries these dependencies.
 * All stages share the RunContext: options, results, dataset and report stream. The
 * m_eapScoresReady option flag is reset at the start and set once graded EAP scores exist.
 */
#include "pipeline/cfa_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/cfa_model.h"
#include "data/cfa_rotation.h"
#include "data/options.h"
#include "data/resampling_sets.h"
#include "extraction/extraction.h"
#include "extraction/morgana.h"
#include "fit/classical_fit.h"
#include "fit/duramix.h"
#include "fit/residuals.h"
#include "fit/robust_fit.h"
#include "indices/factor_scores.h"
#include "indices/graded_eap.h"
#include "indices/irt.h"
#include "indices/person_fit.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/efa_study_stages.h"
#include "pipeline/run_frame.h"
#include "pipeline/score_file_check.h"
#include "report/cfa_sections.h"
#include "report/descriptives_section.h"
#include "report/interval_listings.h"
#include "report/loading_sections.h"
#include "report/score_sections.h"
#include "report/solution_sections.h"
#include "rotation/target_rotation.h"

namespace {

// MORGANA convergence tolerance on trace(L'L).
constexpr double kMorganaTolerance = 1e-4;

// Plain function whose address is stored as a function pointer in model views and listing options;
// it forwards each cell to IsFreeTargetCell.
bool IsFreeCell(double cell) { return IsFreeTargetCell(cell); }

// Assigns the model's pattern, variable list, factor pairs and residual pairs to the view that the
// report writers take, with numFactors from the caller rather than from the model.
CfaModelView ViewOf(const CCfaModel& model, int numFactors)
{
    CfaModelView view;
    view.numFactors = numFactors;
    view.loadingPattern = model.m_loadingPattern;
    view.variableList = model.m_variableList;
    view.factorPairs = model.m_factorPairs;
    view.residualPairs = model.m_residualPairs;
    view.numResidualPairs = model.m_numCorrelatedResiduals;
    view.isFreeCell = &IsFreeCell;
    return view;
}

// Every loading section written by this file uses these settings; bifactor is on only when the
// option is exactly 1.
LoadingSectionOptions LoadingOptionsOf(const KalderOptions& o)
{
    LoadingSectionOptions s;
    s.extractionMethod = o.m_extractionMethod;
    s.rotationMethod = o.m_rotationMethod;
    s.requestedMatrixType = o.m_requestedDispersionMatrix;
    s.module = 2;
    s.bifactor = o.m_pureBifactor == 1;
    return s;
}


// "Estimating loading matrix for mild-restricted CFA ...". False, with a
// warning, when the model does not fit the analysed variables.
bool RunCfaEstimationStage(RunContext& run, CfaSolution& s)
{
    // The stage needs both the options and the analysed dispersion matrix; r must be non-null
    // because the warning prints its row count.
    KalderOptions& o = run.options;
    const Matriz* r = run.results.dispersion;
    AnnounceStage(run.host, "Estimating loading matrix for mild-restricted CFA ...", " ");
    // Starts with no bits set; EstimateCfaSolution may set kStatusIterationLimit, tested below.
    NumericalStatus status = 0;
    // With no model the estimation is not attempted at all (short-circuit), and the same warning
    // is written as for a model that does not match.
    if (!o.m_cfaModel || !EstimateCfaSolution(r, o.m_numFactors, o.m_dispersionMatrix, o.m_cfaModel, s, &status)) {
        std::fprintf(*run.report,
                     "WARNING: The hypothesised model does not match the %d analysed variables and %d factors;\n"
                     "         the model could not be estimated.\n\n",
                     r->m_rows, o.m_numFactors);
        WriteSectionSeparator(run.report);
        return false;
    }
    if (status & kStatusIterationLimit)
        std::fprintf(*run.report, "WARNING: MORGANA factor analysis did not converge in its iteration limit.\n\n");
    // Written after the convergence warning and before the solution is stored, so a run whose
    // MORGANA pass hit its limit still reports the Heywood rows.
    WriteHeywoodWarning(HeywoodRows(r, s.loadings, s.phi), NamingOf(o), run.report);
    // Stored on the dataset so that code reading the dataset sees the confirmatory residual
    // correlations and the model's doublets rather than exploratory ones.
    run.dataset->m_residualCorrelations = s.theta;
    run.dataset->m_doublets = s.doublets;
    return true;
}

// The resamples of a robust bootstrap run that hold an analysis: the first
// B bootstrap samples, or every extended sample.
int BootstrapCount(const KalderOptions& o, const CResample* set)
{
    // A null set yields 0. Otherwise the count is the smaller of the requested samples and the
    // count held in the first resample. For example, 500 requested of 1000 held gives 500, and
    // 2000 requested of 1000 held gives 1000.
    return set ? std::min(o.m_bootstrapSamples, set[0].m_count) : 0;
}

bool BcaIntervals(const KalderOptions& o, const CGroupDataset* total)
{
    // BCa needs method code 2 and an extended (jackknife) set. Because of this, callers can index
    // m_jackknifeSet[0] whenever this returns true.
    return o.m_bootstrapCiMethod == 2 && total->m_jackknifeSet != nullptr;
}

// The model re-estimated in one resample with the sample's doublet pairs,
// rotated to the pattern in the orientation of the sample's solution. The
// matrices stay in the resample until the run's scope closes.
void EstimateInResample(CResample& r, const CfaSolution& sample, int matrixType, const CCfaModel* model)
{
    // The factor count is taken from the sample's solution, so every resample is fitted with the
    // same shape.
    const int m = sample.loadings->m_cols;
    // Uses the same tolerance and the same doublets as the sample, so replicates differ only by
    // the resampled data.
    CfaSolution s = EstimateAsTheSample(r.m_dispersion, sample, matrixType, model, kMorganaTolerance);
    // One factor: the sign of the sample's final loadings, which are
    // reflected to a positive sum.
    if (m == 1) s.loadings = AlignSignWithReference(s.loadings, sample.loadings);
    // The same loadings are stored as both the unrotated and the rotated loadings, because the
    // later listings and reliability replicates read m_rotatedLoadings.
    r.m_loadings = s.loadings;
    r.m_rotatedLoadings = s.loadings;
    r.m_factorCorrelations = s.phi;
    r.m_residualCorrelations = s.theta;
    r.m_loadingCrossProducts = s.common;
    r.m_reproducedMatrix = s.sigma;
    r.m_uniqueVariances = s.psi;
    r.m_doublets = s.doublets;
}

// "Computing dimensions in bootstrap samples...": the re-estimation in every
// bootstrap sample and, for BCa intervals, every extended sample.
void RunCfaResampleStage(RunContext& run, const CfaSolution& sample)
{
    KalderOptions& o = run.options;
    CGroupDataset* total = run.dataset;
    // Resample matrices exist only in a robust bootstrap run; otherwise no replicate is estimated,
    // and the later stages see null or empty replicates.
    if (!run.results.robustBootstrapRun) return;
    struct Loop {
        CResample* set;
        int count;
        const char* text;
        ProgressStage stage;
    };
    // First the bootstrap samples, then the extended samples. The extended set is listed only when
    // BCa intervals are requested; otherwise its set pointer is null and the loop skips it even
    // though a count is filled in.
    const Loop loops[] = {
        {total->m_bootstrapSet, BootstrapCount(o, total->m_bootstrapSet), "Computing dimensions in bootstrap samples...",
         ProgressStage::BootstrapDimensions},
        {BcaIntervals(o, total) ? total->m_jackknifeSet : nullptr,
         total->m_jackknifeSet ? total->m_jackknifeSet[0].m_count : 0,
         "Computing dimensions in BCa bootstrap samples...", ProgressStage::ExtendedDimensions},
    };
    for (const Loop& loop : loops) {
        // Skips a missing set or an empty count, so no stage announcement or progress bar is shown
        // for it.
        if (!loop.set || loop.count < 1) continue;
        AnnounceStage(run.host, loop.text);
        ResampleLoopProgress progress(loop.stage, loop.count);
        // Each replicate b writes only into loop.set[b]. The second callback reports sample b as
        // done to the progress display.
        RunReplicates(
            "confirmatory resamples", loop.count,
            [&](int b) { EstimateInResample(loop.set[b], sample, o.m_dispersionMatrix, o.m_cfaModel); },
            [&](int b) { progress.SampleDone(b); });
        // Closes the progress display of this loop before the next loop announces itself.
        progress.Finish();
    }
}

// The pointer to member chooses which stored matrix to collect; for example,
// &CResample::m_rotatedLoadings gives one loading matrix per resample. A null set or a count below
// 1 yields an empty list.
ResampleMatrices ResampleField(const CResample* set, int count, Matriz* CResample::*field)
{
    ResampleMatrices matrices;
    for (int b = 0; set && b < count; ++b) matrices.push_back(set[b].*field);
    return matrices;
}

// The percentile (or BCa) intervals of the m reliabilities of the EAP
// scores, from the reliabilities of each resample's solution.
void WriteReliabilityIntervals(RunContext& run, const Matriz* reliabilities)
{
    KalderOptions& o = run.options;
    CGroupDataset* total = run.dataset;
    // Without sample reliabilities there is no estimate to bracket, so nothing is written, not
    // even the heading.
    if (!reliabilities) return;
    const int m = o.m_numFactors;
    // Matrices made after this point last only until the function returns; the resample matrices
    // it reads were made earlier and outlive it.
    MatrixScope scope;
    // One reliability per factor in column 0, read as perFactor->m_elements[k][0] below.
    const Matriz* perFactor = EapReliabilityPerFactor(reliabilities, m);
    // Recomputes the ORION reliabilities implied by each resample's own loadings, correlations,
    // unique variances and residual correlations, so that each replicate matches the sample
    // estimate computed the same way.
    auto replicates = [](const CResample* set, int count) {
        ResampleMatrices values;
        for (int b = 0; set && b < count; ++b)
            values.push_back(ComputeOrionReliabilitiesImplied(set[b].m_rotatedLoadings, set[b].m_factorCorrelations,
                                                              set[b].m_uniqueVariances, set[b].m_residualCorrelations));
        return values;
    };
    const ResampleMatrices bootstrap = replicates(total->m_bootstrapSet, BootstrapCount(o, total->m_bootstrapSet));
    const bool bca = BcaIntervals(o, total);
    // Extended-sample replicates are built only for BCa; percentile intervals pass a null
    // jackknife list.
    const ResampleMatrices jackknife =
        bca ? replicates(total->m_jackknifeSet, total->m_jackknifeSet[0].m_count) : ResampleMatrices{};
    std::fprintf(*run.report, "RELIABILITY OF EAP SCORES: BOOTSTRAP %d%% CONFIDENCE INTERVALS (%s)\n\n",
                 o.m_confidenceLevel, bca ? "BCa" : "percentile");
    std::fprintf(*run.report, "Factor      ORION        Confidence Interval\n\n");
    for (int k = 0; k < m; ++k) {
        double lower = 0.0;
        double upper = 0.0;
        const double estimate = perFactor->m_elements[k][0];
        // Each factor's interval is taken from entry (k, 0) of every replicate matrix.
        ResampleEntryInterval(bca ? IntervalKind::kBca : IntervalKind::kPercentile, estimate, bootstrap,
                              bca ? &jackknife : nullptr, k, 0, o.m_confidenceLevel, &lower, &upper);
        std::fprintf(*run.report, "%4d       %6.3f      (%6.3f  %6.3f)\n", k + 1, estimate, lower, upper);
    }
    std::fprintf(*run.report, "\n");
    WriteSectionSeparator(run.report);
}

// The interval listings of the estimated loadings, of the inter-factor
// correlations of an oblique model and of the reliabilities.
void RunCfaIntervalListings(RunContext& run, const CfaSolution& s, const Matriz* analysedPattern,
                            const Matriz* reliabilities)
{
    KalderOptions& o = run.options;
    CGroupDataset* total = run.dataset;
    // Without a robust bootstrap run there are no replicates, so none of the three listings is
    // written.
    if (!run.results.robustBootstrapRun) return;
    const int m = s.loadings->m_cols;
    // The announcement is shown only with several factors; one-factor runs go straight to the
    // listings.
    if (m > 1) AnnounceStage(run.host, "Estimating loading matrix for CFA in bootstrap samples ...", " ");
    const int count = BootstrapCount(o, total->m_bootstrapSet);
    const bool bca = BcaIntervals(o, total);
    // The sample's loadings are bracketed by the rotated loadings stored by RunCfaResampleStage,
    // which must therefore have run first.
    const ResampleMatrices bootstrap = ResampleField(total->m_bootstrapSet, count, &CResample::m_rotatedLoadings);
    const ResampleMatrices jackknife =
        bca ? ResampleField(total->m_jackknifeSet, total->m_jackknifeSet[0].m_count, &CResample::m_rotatedLoadings)
            : ResampleMatrices{};
    IntervalListingSettings settings;
    settings.kind = bca ? IntervalKind::kBca : IntervalKind::kPercentile;
    settings.confidenceLevel = o.m_confidenceLevel;
    if (o.m_printLoadingIntervals == 1) {
        // One factor: the loadings as a one-column solution (reflected when
        // its largest loading is negative); several: the estimated
        // loadings with the model's fixed cells named.
        LoadingListingOptions options;
        options.listing = m == 1 ? LoadingListing::kUnrotated : LoadingListing::kEstimated;
        options.extractionMethod = o.m_extractionMethod;
        options.bifactor = o.m_pureBifactor == 1;
        // Rescaling is on only for requested dispersion code 1, with the sample's standard
        // deviations as the scale.
        options.rescale = o.m_requestedDispersionMatrix == 1;
        options.scale = run.results.standardDeviations;
        options.analysedPattern = analysedPattern;
        options.isFreeCell = &IsFreeCell;
        WriteLoadingIntervals(s.loadings, bootstrap, bca ? &jackknife : nullptr, options, settings, NamingOf(o),
                              run.report);
    }
    // Inter-factor correlation intervals are written only with several factors, an oblique target
    // rotation, and the option set.
    if (m > 1 && o.m_targetRotationOblique == 1 && o.m_printFactorCorrelationIntervals == 1) {
        IntervalListingSettings phiSettings = settings;
        // The correlations use BC rather than BCa when extended samples exist, and only the
        // bootstrap replicates are passed to them.
        phiSettings.kind = bca ? IntervalKind::kBc : IntervalKind::kPercentile;
        WriteInterFactorCorrelationIntervals(
            s.phi, ResampleField(total->m_bootstrapSet, count, &CResample::m_factorCorrelations),
            o.m_extractionMethod, o.m_pureBifactor == 1, false, phiSettings, run.report);
    }
    // Once per run, whatever the number of factors.
    if (o.m_printReliabilityIntervals != 0) WriteReliabilityIntervals(run, reliabilities);
}

// The fit of the solution without the DURAMIX correction: with the ACV of
// the correlations the robust statistics of its minimum fit function
// chi-square on the model's degrees of freedom, else those statistics
// themselves. A run whose correction failed still has a chi-square.
void WriteConfirmatoryFitWithoutDuramix(RunContext& run, const CfaSolution& s, int n)
{
    const KalderOptions& o = run.options;
    const CCfaModel* model = o.m_cfaModel;
    const Matriz* r = run.results.dispersion;
    const int p = s.loadings->m_rows;
    const int m = s.loadings->m_cols;
    // Free parameters counted as (m + 1) p. For example, p = 10 variables and m = 2 factors give k
    // = 30.
    const int k = (m + 1) * p;
    // Without both the ACV variances and the pair index, the robust statistics cannot be formed,
    // so only the minimum fit function statistics are written.
    if (run.results.acvVariances == nullptr || run.results.pairIndex == nullptr) {
        WriteMinimumFitFunctionFit(r, s.common, s.sigma, n, p, model->m_degreesOfFreedom, k, o.m_dispersionMatrix,
                                   run.report);
        return;
    }
    // Made before the scope opens: it lives as long as the run.
    const Matriz* acv = WholeAcv(run);
    MatrixScope scope;
    RobustFitInput in;
    in.loadings = s.loadings;
    in.s = r;
    in.rc = s.common;
    in.sigma = s.sigma;
    in.acv = acv;
    in.pairs = run.results.pairIndex;
    in.n = n;
    in.p = p;
    in.m = m;
    in.kind = o.m_robustChiSquare;
    in.k = k;
    // This map costs two complete re-estimations per correlation pair; see
    // ConfirmatoryResidualMap.
    in.residualMap = ConfirmatoryResidualMap(r, s, o.m_dispersionMatrix, model, in.pairs);
    in.degreesOfFreedom = model->m_degreesOfFreedom;
    // ULS estimator, with no interval form and no replicates.
    WriteRobustFitSection(RobustEstimator::kUls, in, IntervalForm::kNone, 0, {}, 0, run.report);
}

// "Computing goodness-of-fit indices ...": the reproduced-variance fit of a
// user matrix, DURAMIX otherwise.
void RunCfaFitStage(RunContext& run, const CfaSolution& s)
{
    KalderOptions& o = run.options;
    const CCfaModel* model = o.m_cfaModel;
    AnnounceStage(run.host, "Computing goodness-of-fit indices ...");
    // Code 4, named a user matrix in this file's comments, has no data behind it, so only the fit
    // of the reproduced variances is written and DURAMIX is skipped.
    if (o.m_dispersionMatrix == 4) {
        WriteReproducedVarianceFitCfa(run.results.dispersion, s.sigma, model->m_degreesOfFreedom, run.report);
        return;
    }
    // Sample size: the complete rows when there are any, otherwise the analysed sample size set in
    // the options.
    const int n = run.dataset->m_numCompleteRows > 0 ? run.dataset->m_numCompleteRows : o.m_analysedSampleSize;
    // Without a DURAMIX record the stage warns and falls back to the uncorrected fit.
    if (!o.m_duramix) {
        std::fprintf(*run.report, "WARNING: DURAMIX has no record in this run; the fit is not corrected.\n\n");
        WriteConfirmatoryFitWithoutDuramix(run, s, n);
        return;
    }
    DuramixCfaInput input = DuramixInputOf(s, run.results.dispersion, model, o.m_dispersionMatrix, n);
    input.thresholds = o.m_polychoricThresholds;
    input.minima = o.m_variableMinima;
    input.maxima = o.m_variableMaxima;
    CDuramixRecord* record = o.m_duramix;
    const bool bootstrap = run.results.robustBootstrapRun;
    if (bootstrap) {
        std::vector<DuramixResample> samples;
        // Reads each bootstrap sample's dispersion, cross products and reproduced matrix stored by
        // RunCfaResampleStage; that stage runs earlier in RunCfaStages.
        const CResample* set = run.dataset->m_bootstrapSet;
        for (int b = 0; b < BootstrapCount(o, set); ++b)
            samples.push_back({set[b].m_dispersion, set[b].m_loadingCrossProducts, set[b].m_reproducedMatrix});
        // The outcome is kept on the record itself, and the writers below and on failure read it
        // from there.
        record->m_succeeded = RunDuramixCfaBootstrap(input, o.m_confidenceLevel, samples, record);
    } else {
        record->m_succeeded = RunDuramixCfa(input, record);
    }
    // A failed correction still reports a fit, without the DURAMIX correction.
    if (!record->m_succeeded) {
        WriteDuramixFailureWarning(*record, run.report);
        WriteConfirmatoryFitWithoutDuramix(run, s, n);
        return;
    }
    if (bootstrap)
        CDuramixRecord::WriteCfaFitBootstrap(*record, o.m_confidenceLevel, run.report);
    else
        CDuramixRecord::WriteCfaFit(*record, run.report);
    // The close-fit test and its power are added only when the record asks for them.
    if (record->m_closeFitTest) CDuramixRecord::WriteCloseFitAndPower(*record, run.report);
}

// The sample's EAP estimates (graded or linear model); a user matrix has no
// data, only the reliabilities of the model.
void ComputeSampleScores(RunContext& run, const CfaSolution& s, CfaScores& scores)
{
    KalderOptions& o = run.options;
    const int m = s.loadings->m_cols;
    // A user matrix has no cases to score, so only the model-implied reliabilities are computed
    // and the score matrices stay unset.
    if (o.m_dispersionMatrix == 4) {
        scores.reliabilities = ComputeOrionReliabilitiesImplied(s.loadings, s.phi, s.psi, s.theta);
        return;
    }
    const Matriz* x = run.dataset->m_analysedData;
    const int n = x->m_rows;
    // Score type is at least 1, so an option value of 0 still produces type-1 estimates for the
    // reliabilities and the loading tables.
    const int scoreType = std::max(o.m_factorScores, 1);
    scores.lower = Matriz::Zeros(n, m);
    scores.upper = Matriz::Zeros(n, m);
    // Graded scores keep posterior SDs and reliabilities per case (n by m); the linear branch
    // keeps one value per factor (m by 1).
    if (UsesGradedScores(o)) {
        scores.psd = Matriz::Zeros(n, m);
        scores.reliabilities = Matriz::Zeros(n, m);
        // The flag keeps graded EAP scores from being computed twice in one run; RunCfaStages
        // resets it to 0 before any stage.
        if (o.m_eapScoresReady == 0) {
            GradedEapDiagnostics diagnostics;
            scores.scores = ComputeGradedEapScores(x, s.loadings, s.phi, o.m_polychoricThresholds, s.psi, s.theta,
                                                   scoreType, &scores.psd, &scores.reliabilities, &scores.lower,
                                                   &scores.upper, 0, o.m_gradedNodes, o.m_variableMinima,
                                                   &diagnostics);
            WriteGradedEapWarnings(diagnostics, run.report);
            o.m_eapScoresReady = 1;
        }
    } else {
        scores.psd = Matriz::Zeros(m, 1);
        scores.reliabilities = Matriz::Zeros(m, 1);
        scores.scores = ComputeLinearEapScoresImplied(x, s.loadings, s.phi, s.psi, s.theta, scoreType, &scores.psd,
                                                      &scores.reliabilities, &scores.lower, &scores.upper);
    }
}

// The estimated solution: one factor as the "ESTIMATED" loading table with
// its reliabilities, several with the estimated loadings and the
// inter-factor correlations.
void RunCfaSolutionStage(RunContext& run, const CfaSolution& s, CfaScores& scores)
{
    KalderOptions& o = run.options;
    const int m = s.loadings->m_cols;
    const LoadingSectionOptions options = LoadingOptionsOf(o);
    const VariableNaming naming = NamingOf(o);
    const Matriz* r = run.results.dispersion;
    // With one factor, the unrotated loading table is written with the reliabilities, and no
    // inter-factor correlations are written.
    if (m == 1) {
        // For a user matrix, ComputeSampleScores computes only the implied reliabilities, so no
        // score-estimation stage is announced.
        if (o.m_dispersionMatrix == 4) {
            ComputeSampleScores(run, s, scores);
            WriteUnrotatedLoadingsWithReliability(r, s.common, s.loadings, scores.reliabilities,
                                                  run.results.standardDeviations, options, naming, run.report);
        } else {
            AnnounceStage(run.host, "Computing factor score estimates...");
            ComputeSampleScores(run, s, scores);
            WriteUnrotatedLoadingsWithEap(r, s.common, s.loadings, scores.reliabilities,
                                          run.results.standardDeviations, options, naming, run.report);
        }
        return;
    }
    // With several factors, scores are computed first because the estimated loading table prints
    // their reliabilities.
    AnnounceStage(run.host, "Computing EAP factor score estimates...", "Analyzing the full sample");
    ComputeSampleScores(run, s, scores);
    AnnounceStage(run.host, "Computing ORION factor score estimates...", "Analyzing the full sample");
    WriteEstimatedLoadings(s.loadings, s.phi, scores.reliabilities, run.results.standardDeviations, options, naming,
                           run.report);
    WriteInterFactorCorrelations(s.phi, o.m_extractionMethod, o.m_pureBifactor == 1, run.report);
}

// "Computing TRI parameterization": the item response theory parameters of
// the estimated loadings with the polychoric thresholds, and in a robust
// bootstrap run their intervals when asked. The locations (one factor) and
// intercepts (several) have one column per threshold, K - 1 for items of K
// categories.
void RunCfaIrtStage(RunContext& run, const CfaSolution& s)
{
    KalderOptions& o = run.options;
    // Runs only when the IRT parameterisation is requested, the dispersion code is 3, and
    // polychoric thresholds exist.
    if (o.m_irtParameterization != 1) return;
    const Matriz* thresholds = o.m_polychoricThresholds;
    if (o.m_dispersionMatrix != 3 || !thresholds) return;
    AnnounceStage(run.host, "Computing TRI parameterization");
    IrtSolutionParameters irt;
    // If the parameter section cannot be written, neither are the intervals.
    if (!WriteIrtParameterSection(run, s.loadings, s.psi, &irt)) return;
    if (!run.results.robustBootstrapRun || o.m_printIrtIntervals == 0) return;
    const IrtReplicates replicates = BootstrapIrtParameters(run);
    // Replicates with no discriminations mean the resamples had no thresholds, so the intervals
    // are replaced by a warning.
    if (replicates.discriminations.empty()) {
        std::fprintf(*run.report, "WARNING: The bootstrap samples hold no thresholds of their own; the intervals of "
                                  "the IRT parameters are not available.\n\n");
        return;
    }
    WriteIrtIntervalSection(run, irt, replicates);
}

// The distribution of the residuals (detailed output only): with bootstrap
// intervals in a robust bootstrap run, with the WRMR when the ACV matrix was
// estimated, otherwise without it.
void RunCfaResidualStage(RunContext& run, const CfaSolution& s)
{
    KalderOptions& o = run.options;
    // The whole residual distribution is part of the detailed output only.
    if (o.m_detailedOutput == 0) return;
    const RunResults& res = run.results;
    // Same sample-size rule as the fit stage: complete rows first, else the option.
    const int n = run.dataset->m_numCompleteRows > 0 ? run.dataset->m_numCompleteRows : o.m_analysedSampleSize;
    const Matriz* labels = o.m_selectedVariables;
    if (res.robustBootstrapRun) {
        AnnounceStage(run.host, "Computing residuals in bootstrap samples...", " ");
        std::vector<BootstrapSolution> records;
        const CResample* set = run.dataset->m_bootstrapSet;
        // The same count of bootstrap samples as the intervals and DURAMIX, read from the matrices
        // stored by the resample stage.
        for (int b = 0; b < BootstrapCount(o, set); ++b)
            records.push_back({set[b].m_dispersion, set[b].m_rotatedLoadings, set[b].m_loadingCrossProducts,
                               set[b].m_reproducedMatrix});
        // Here the BC listing is chosen by method code 2 alone, whether or not an extended set
        // exists.
        if (o.m_bootstrapCiMethod == 2)
            WriteResidualDistributionBc(res.dispersion, s.sigma, labels, n, res.acvVariances, res.pairIndex,
                                        o.m_confidenceLevel, records, o.m_extractionMethod, run.report);
        else
            WriteResidualDistributionPercentile(res.dispersion, s.sigma, labels, n, res.acvVariances, res.pairIndex,
                                                o.m_confidenceLevel, records, o.m_extractionMethod, run.report);
    } else if (o.m_robustAnalyses != 0 && o.m_dispersionMatrix != 4 && res.acvVariances) {
        WriteResidualDistribution(res.dispersion, s.sigma, labels, n, res.acvVariances, res.pairIndex, o.m_extractionMethod,
                                  run.report);
    } else {
        WriteResidualDistributionNoWrmr(res.dispersion, s.sigma, labels, n, o.m_extractionMethod, run.report);
    }
}

// Missing-data section and, when cells are missing, the analysis of the
// five imputed sets and the consensus solution. True when the imputation
// ran.
bool RunCfaImputationStage(RunContext& run, const CfaSolution& s, ImputedSets& sets)
{
    KalderOptions& o = run.options;
    CGroupDataset* total = run.dataset;
    // Imputation needs missing-value handling switched on, data rather than a user matrix, and a
    // missing-value indicator.
    if (o.m_handleMissingValues == 0 || o.m_dispersionMatrix == 4 || !total->m_analysedMissingIndicator) return false;
    // If the imputation itself does not run, the caller falls back to the sample's scores and
    // person fit.
    if (!ImputeMissingData(run)) return false;
    const int p = s.loadings->m_rows;
    const int m = s.loadings->m_cols;
    // Starting consensus matrices: zero loadings with identity correlations among factors and
    // among residuals; RunMultipleImputationCfa fills them.
    Matriz* consensusLoadings = Matriz::Zeros(p, m);
    Matriz* consensusPhi = Matriz::Identity(m);
    Matriz* consensusResiduals = Matriz::Identity(p);
    AnnounceStage(run.host, "Exploratory factor analysis of five imputated datasets");
    const ImputationSettings settings = ImputationSettingsOf(o, o.m_dispersionMatrix);
    ImputationCounts counts;
    // Order matters: the sets are prepared, then their dispersions computed, then each is fitted
    // with the sample's loadings and doublets.
    PrepareImputedSets(sets, *total, settings);
    ComputeImputedDispersions(sets, settings, counts);
    RunMultipleImputationCfa(sets, settings, o.m_cfaModel, s.loadings, s.doublets, consensusLoadings, consensusPhi,
                             consensusResiduals, counts);
    // Imputed scores and person fit are made only when requested; the score and person-fit
    // sections read them from the sets.
    if (o.m_factorScores != 0) ComputeImputedScores(sets, settings);
    if (o.m_personFit != 0) ComputeImputedPersonFit(sets, counts);
    WriteImputationWarnings(counts, run.report);
    WriteConsensusSolutionCfa(consensusLoadings, consensusPhi, consensusResiduals, run.results.standardDeviations,
                              ViewOf(*o.m_cfaModel, m), o.m_requestedDispersionMatrix == 1, NamingOf(o), run.report);
    return true;
}

// The ORION score sections and the score file: of the imputed sets
// combined after an imputation, else of the sample.
void RunCfaScoreSections(RunContext& run, const CfaScores& scores, const ImputedSets* imputed,
                         ScoreFile* scoreFile)
{
    KalderOptions& o = run.options;
    // Nothing is written when scores are off or the matrix is a user matrix, which has no cases.
    if (o.m_factorScores == 0 || o.m_dispersionMatrix == 4) return;
    CGroupDataset* total = run.dataset;
    ScoreSectionOptions options;
    options.detailed = o.m_detailedOutput != 0;
    options.scoreOption = o.m_factorScores;
    options.bifactor = o.m_pureBifactor == 1;
    options.gradedScores = UsesGradedScores(o);
    options.withReliability = UsesGradedScores(o);
    ScoreEstimates estimates;
    if (imputed) {
        options.imputed = true;
        // After imputation, every case is kept, so case numbers come from the full row map rather
        // than the complete-row map.
        estimates = CombineImputedScores(ImputedScoreSets(*imputed));
        estimates.caseNumbers = RowNumbersOf(total->m_rowMap, estimates.scores->m_rows);
        estimates.tooManyMissing = CasesWithTooManyMissing(total->m_analysedMissingIndicator);
    } else {
        // If no sample scores were computed, there is nothing to write and no score file is made.
        if (!scores.scores) return;
        AnnounceStage(run.host, "Computing ORION factor score estimates");
        estimates.scores = scores.scores;
        estimates.lower = scores.lower;
        estimates.upper = scores.upper;
        estimates.posteriorSd = scores.psd;
        if (options.withReliability) estimates.reliabilities = scores.reliabilities;
        // Prefers the complete-row map when one exists, so that case numbers match the rows
        // actually scored.
        const Matriz* rows = total->m_completeRowMap ? total->m_completeRowMap : total->m_rowMap;
        estimates.caseNumbers = RowNumbersOf(rows, scores.scores->m_rows);
    }
    options.gradedNodes = GradedGridNodes(o.m_gradedNodes, estimates.scores->m_cols);
    estimates.missingValueCode = o.m_missingValueCode;
    // A file error does not stop the run; it is recorded in filesNotWritten with the score file's
    // path.
    if (const std::string fileError = WriteOrionScores(estimates, options, scoreFile, run.report);
        !fileError.empty())
        run.results.filesNotWritten.push_back(ScoreFileNotWrittenText("score file", scoreFile->Path(), fileError));
}

// "Computing person-fit indices": the indices under a one-factor model of
// the responses, averaged over the imputed sets after an imputation. WMSI
// and rp for one factor or an oblique model, rp alone for an orthogonal one.
void RunCfaPersonFitStage(RunContext& run, int numFactors, const ImputedSets* imputed)
{
    KalderOptions& o = run.options;
    CGroupDataset* total = run.dataset;
    if (o.m_personFit == 0 || o.m_dispersionMatrix == 4 || !total->m_analysedData) return;
    // Kind 2 is used for one factor or an oblique target rotation; kind 1 is used for an
    // orthogonal one.
    const int kind = numFactors == 1 || o.m_targetRotationOblique == 1 ? 2 : 1;
    const bool listing = o.m_detailedOutput != 0;
    if (imputed) {
        // Every case is listed, so the item descriptives are those of the
        // imputed data (their mean over the five sets), never of the data
        // with its missing-value codes.
        MatrixScope scope;
        // Element-wise mean of the imputed data: the sets are summed onto a zero matrix and
        // divided by kImputations.
        Matriz* mean = Matriz::Zeros((*imputed)[0].m_data->m_rows, (*imputed)[0].m_data->m_cols);
        for (const CImputedDataset& set : *imputed) mean = mean->Add(set.m_data);
        mean = mean->DivideScalar(kImputations);
        WritePersonFitIndicesImputed(mean, kind, listing, ImputedPersonFitSets(*imputed),
                                     RowNumbersOf(total->m_rowMap, mean->m_rows), run.report);
        return;
    }
    AnnounceStage(run.host, "Computing person-fit indices");
    // Complete-row numbering when rows were dropped, else the full row map.
    const Matriz* rows = total->m_completeRowMap ? total->m_completeRowMap : total->m_rowMap;
    WritePersonFitIndices(total->m_analysedData, kind, listing, RowNumbersOf(rows, total->m_analysedData->m_rows),
                          run.report);
}

}  // namespace

// Builds the doublet list MORGANA is given. Only pairs whose variables are both analysed and whose
// row meets the two column tests below are kept. Each pair is written with the smaller position
// first, and the third column is left at 0. For example, a pair whose variables sit at positions 4
// and 1 becomes the row (1, 4, 0). No kept pairs gives a zero-row request.
Matriz* ModelDoubletList(const CCfaModel* model)
{
    const std::vector<int> position = ModelVariablePositions(model);
    std::vector<std::pair<int, int>> pairs;
    const Matriz* list = model->m_variablePairs;
    for (int k = 0; list && k < list->m_rows; ++k) {
        const int a = ModelVariablePosition(position, list->m_elements[k][0]);
        const int b = ModelVariablePosition(position, list->m_elements[k][1]);
        // A pair is skipped when either variable has no position, column 2 is not exactly 1.0, or
        // column 3 is not kFreeParameter.
        if (a < 0 || b < 0 || list->m_elements[k][2] != 1.0 || list->m_elements[k][3] != kFreeParameter) continue;
        pairs.emplace_back(std::min(a, b), std::max(a, b));
    }
    Matriz* doublets = Matriz::Zeros(static_cast<int>(pairs.size()), 3);
    for (size_t k = 0; k < pairs.size(); ++k) {
        doublets->m_elements[k][0] = pairs[k].first;
        doublets->m_elements[k][1] = pairs[k].second;
    }
    return doublets;
}

// Extracts with MORGANA using the model's doublets, bounds Heywood rows, then rotates to the
// model's pattern. Returns false only when that rotation fails, leaving s partly filled. When it
// succeeds, CompleteCfaSolution derives the reproduced matrices, and a single factor is reflected.
// status receives MORGANA's flags.
bool EstimateCfaSolution(const Matriz* r, int m, int matrixType, CCfaModel* model, CfaSolution& s,
                         NumericalStatus* status)
{
    const int p = r->m_rows;
    s.morganaLoadings = Matriz::Zeros(p, m);
    s.fitted = Matriz::Zeros(p, p);
    // MORGANA frees exactly the residual correlations the model frees. Its
    // own choice of doublets would fit the loadings with residual
    // correlations that the model then fixes at 0, which on a
    // three-indicator factor can drive a loading past 1.
    s.doublets = ExtractMorganaGivenDoublets(r, m, matrixType, kMorganaTolerance, ModelDoubletList(model), &s.morganaLoadings,
                                             &s.fitted, status);
    // A communality above the variance is bounded as the bounded ULS does.
    BoundHeywoodRows(r, s.morganaLoadings);
    // Starting matrices for the rotation: zero loadings with identity factor and residual
    // correlations, replaced by RotateToCfaPattern.
    s.loadings = Matriz::Zeros(p, m);
    s.phi = Matriz::Identity(m);
    s.theta = Matriz::Identity(p);
    if (!RotateToCfaPattern(s.morganaLoadings, s.fitted, model, &s.loadings, &s.phi, &s.theta)) return false;
    CompleteCfaSolution(r, s);
    // Reflection of the one-factor column gives the sample a fixed orientation, which the resample
    // stage later aligns to.
    if (m == 1) s.loadings = ReflectLoadingColumn(s.loadings);
    return true;
}

// The parameter count follows the same (m + 1) p rule as the fit without DURAMIX. The rotation
// closure keeps the model and reference loading pointers, which must stay valid while DURAMIX
// calls it.
DuramixCfaInput DuramixInputOf(const CfaSolution& s, const Matriz* r, const CCfaModel* model, int matrixType, int n)
{
    const int p = s.loadings->m_rows;
    const int m = s.loadings->m_cols;
    DuramixCfaInput input;
    input.loadings = s.loadings;
    input.phi = s.phi;
    input.theta = s.theta;
    input.dispersion = r;
    input.fitted = s.common;
    input.matrixType = matrixType;
    input.sampleSize = n;
    input.numParameters = (m + 1) * p;
    input.doublets = s.doublets;
    input.degreesOfFreedom = model->m_degreesOfFreedom;
    // Each replicate is rotated to the same hypothesised pattern, in the
    // orientation of the sample's solution.
    const Matriz* reference = s.loadings;
    // Each DURAMIX replicate is rotated to the pattern in the orientation of the sample's
    // loadings, as the resamples are.
    input.rotation = [model, reference](const Matriz* loadings, const Matriz* fitted, Matriz** loadingsOut,
                                        Matriz** phiOut, Matriz** thetaOut) {
        return RotateToCfaPatternAligned(reference, loadings, fitted, model, loadingsOut, phiOut, thetaOut);
    };
    return input;
}

// common starts as L Phi L'. Each off-diagonal entry then gains theta_ij scaled by the unique
// standard deviations. For example, communalities 0.64 and 0.36 give scales 0.6 and 0.8, and
// theta_12 = 0.25 adds 0.6 x 0.25 x 0.8 = 0.12. Diagonal entries gain (theta_ii - 1) times the
// squared scale. sigma then takes r's diagonal, and psi holds each variance minus its communality.
void CompleteCfaSolution(const Matriz* r, CfaSolution& s)
{
    const int p = s.loadings->m_rows;
    Matriz* common = s.loadings->MultiplyBy(s.phi)->MultiplyBy(s.loadings->Transpose());
    std::vector<double> scale(p);
    // A communality above 1 gives a scale of 0 instead of the square root of a negative number, so
    // that variable's residual correlations add nothing.
    for (int i = 0; i < p; ++i) scale[i] = std::sqrt(std::max(1.0 - common->m_elements[i][i], 0.0));
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            const double unique = s.theta->m_elements[i][j] - (i == j ? 1.0 : 0.0);
            common->m_elements[i][j] += scale[i] * unique * scale[j];
        }
    s.common = common;
    s.sigma = common->Copy();
    s.psi = Matriz::Zeros(p, p);
    for (int i = 0; i < p; ++i) {
        s.sigma->m_elements[i][i] = r->m_elements[i][i];
        s.psi->m_elements[i][i] = r->m_elements[i][i] - common->m_elements[i][i];
    }
}

// Fits a resample like the sample: MORGANA is given the sample's doublets at the caller's
// tolerance, no status is returned, and the rotation is aligned to the sample's loadings. Shapes
// come from the sample's loadings, not from r.
CfaSolution EstimateAsTheSample(const Matriz* r, const CfaSolution& sample, int matrixType, const CCfaModel* model,
                                double tolerance)
{
    const int p = sample.loadings->m_rows;
    const int m = sample.loadings->m_cols;
    CfaSolution s;
    s.morganaLoadings = Matriz::Zeros(p, m);
    s.fitted = Matriz::Zeros(p, p);
    s.doublets = ExtractMorganaGivenDoublets(r, m, matrixType, tolerance, sample.doublets, &s.morganaLoadings,
                                             &s.fitted);
    BoundHeywoodRows(r, s.morganaLoadings);
    s.loadings = Matriz::Zeros(p, m);
    s.phi = Matriz::Identity(m);
    s.theta = Matriz::Identity(p);
    if (!RotateToCfaPatternAligned(sample.loadings, s.morganaLoadings, s.fitted, model, &s.loadings, &s.phi,
                                   &s.theta)) {
        // Cannot happen with the sample's shapes; the sample's solution
        // stands in so that the listings stay aligned.
        s.loadings = sample.loadings->Copy();
        s.phi = sample.phi->Copy();
        s.theta = sample.theta->Copy();
    }
    CompleteCfaSolution(r, s);
    return s;
}

Matriz* ConfirmatoryResidualMap(const Matriz* r, const CfaSolution& s, int matrixType, const CCfaModel* model,
                                const Matriz* pairIndex)
{
    const int q = pairIndex->m_rows;
    Matriz* map = Matriz::Identity(q);
    MatrixScope scope;
    // Central differences of the whole estimation, each refitted to a
    // tolerance far below the step (the derivatives agree for steps from
    // 1e-4 to 3e-3).
    constexpr double kStep = 1e-3;
    constexpr double kTolerance = 1e-10;
    auto fitted = [&](int k, double step) {
        // Each refit's matrices are released when this pass ends; only the std::vector of values
        // leaves it.
        MatrixScope pass;
        const int i = static_cast<int>(pairIndex->m_elements[k][0]);
        const int j = static_cast<int>(pairIndex->m_elements[k][1]);
        Matriz* moved = r->Copy();
        // Both symmetric cells are moved, so the perturbed matrix stays symmetric for the refit.
        moved->m_elements[i][j] += step;
        moved->m_elements[j][i] += step;
        const Matriz* common = EstimateAsTheSample(moved, s, matrixType, model, kTolerance).common;
        std::vector<double> out(q);
        for (int l = 0; l < q; ++l)
            out[l] = common->m_elements[static_cast<int>(pairIndex->m_elements[l][0])]
                                       [static_cast<int>(pairIndex->m_elements[l][1])];
        return out;
    };
    for (int k = 0; k < q; ++k) {
        const std::vector<double> up = fitted(k, kStep);
        const std::vector<double> down = fitted(k, -kStep);
        // Subtracting from the identity leaves 1 minus the slope on the diagonal and minus the
        // slope elsewhere.
        for (int l = 0; l < q; ++l) map->m_elements[l][k] -= (up[l] - down[l]) / (2.0 * kStep);
    }
    return map;
}

StageEnd RunCfaStages(RunContext& run)
{
    KalderOptions& o = run.options;
    // The refusal of the score file's name comes first.
    ScoreFile* scoreFile = OrionScoreFile(run, true);

    // Clears the flag so graded EAP scores are computed afresh in this run.
    o.m_eapScoresReady = 0;
    RunAnalysisSetupStage(run);
    AnnounceStage(run.host, "Computing dispersion matrix...");
    const StageEnd dispersion = RunSampleDispersionStage(run);
    // Any end other than Continue from the dispersion stage stops the run here and is passed on.
    if (dispersion != StageEnd::Continue) return dispersion;
    RunBootstrapDispersionStage(run);
    RunAcvStage(run);
    // The confirmatory report shows the analysed matrix whatever the detail.
    RunDispersionSectionsStage(run, true);
    RunAdequacyStage(run, true);

    CfaSolution solution;
    // A model that cannot be estimated has already been warned about, so the run ends normally
    // with nothing more written.
    if (!RunCfaEstimationStage(run, solution)) return StageEnd::Continue;
    const int m = solution.loadings->m_cols;
    // Created here and handed to WriteMildRestrictedCfaModel before RunCfaIntervalListings reads
    // it; the column count is at least 1.
    Matriz* analysedPattern = Matriz::Zeros(solution.loadings->m_rows, std::max(m, 1));
    // Must run before the fit, interval, residual-pair, IRT and residual stages, because they read
    // the matrices stored in each resample.
    RunCfaResampleStage(run, solution);
    WriteMildRestrictedCfaModel(ViewOf(*o.m_cfaModel, m), NamingOf(o), analysedPattern, run.report);
    RunCfaFitStage(run, solution);
    CfaScores scores;
    // Fills scores, whose reliabilities the interval listings need and whose estimates the score
    // sections write later.
    RunCfaSolutionStage(run, solution, scores);
    RunCfaIntervalListings(run, solution, analysedPattern, scores.reliabilities);
    // Outside a robust bootstrap run, the set is null, so the replicate list is empty and a null
    // pointer tells the writer there are no intervals.
    const CResample* bootstrapSet = run.results.robustBootstrapRun ? run.dataset->m_bootstrapSet : nullptr;
    const ResampleMatrices residualReplicates =
        ResampleField(bootstrapSet, BootstrapCount(o, bootstrapSet), &CResample::m_residualCorrelations);
    WriteResidualPairsCfa(ViewOf(*o.m_cfaModel, m), bootstrapSet ? &residualReplicates : nullptr,
                          o.m_confidenceLevel, run.report);
    RunCfaIrtStage(run, solution);
    RunCfaResidualStage(run, solution);
    AnnounceStage(run.host, "Computing CFA...", " ");
    ImputedSets imputed;
    // The imputation result decides whether the score and person-fit sections use the imputed sets
    // or the sample.
    const bool imputationRan = RunCfaImputationStage(run, solution, imputed);
    RunCfaScoreSections(run, scores, imputationRan ? &imputed : nullptr, scoreFile);
    RunCfaPersonFitStage(run, m, imputationRan ? &imputed : nullptr);
    return StageEnd::Continue;
}
