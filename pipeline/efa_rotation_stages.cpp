/*
 * Runs the rotation stages of an exploratory run, after the extraction stages, and writes the
 * solution's sections. RunEfaRotationStages calls the unrotated-solution stage, the simplicity
 * rotation, the target rotation and the closing sections, in that order. The unrotated stage first
 * sets the reported solution to L with identity Phi and T, so later stages always find a solution
 * to read. A rotation replaces rotatedLoadings, factorCorrelations, transformation and
 * rotationTarget in RunResults. Each rotated solution then has its bootstrap, jackknife and
 * cross-validation records aligned with it in the dataset before their interval and index sections
 * read them. RunScoreBlock caches the graded scores of the last solution it scored.
 */
#include "pipeline/efa_rotation_stages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "data/bootstrap_alignment.h"
#include "data/group_dataset.h"
#include "data/imputation.h"
#include "data/options.h"
#include "data/resampling_sets.h"
#include "data/rotate_loadings.h"
#include "data/rotation_settings.h"
#include "indices/bifactor.h"
#include "indices/construct_replicability.h"
#include "indices/factor_scores.h"
#include "indices/graded_eap.h"
#include "indices/replicate_intervals.h"
#include "indices/score_quality.h"
#include "indices/simplicity_importance.h"
#include "indices/target_agreement.h"
#include "indices/unidimensionality.h"
#include "matrix/matriz.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/run_frame.h"
#include "platform/services.h"
#include "report/cfa_sections.h"
#include "report/interval_listings.h"
#include "report/loading_sections.h"
#include "report/target_sections.h"
#include "rotation/retam.h"
#include "rotation/target_congruence.h"
#include "rotation/target_rotation.h"

namespace {

// Method, matrix-type and rotation codes as the options hold them; Simplimax is the one rotation
// whose clever start is never run first.
constexpr int kSimplimaxCode = 29;
constexpr int kPrincipalComponents = 1;
constexpr int kMorgana = 9;
constexpr int kUserMatrixType = 4;
constexpr int kPolychoricType = 3;

// Gives the target tables a plain function pointer for telling free target cells apart.
bool IsFreeCell(double cell) { return IsFreeTargetCell(cell); }

// Exact element-by-element equality. A null on either side or a different shape gives false, so
// two null matrices never match and the first scoring call is never skipped.
bool SameMatrix(const Matriz* a, const Matriz* b)
{
    if (!a || !b || a->m_rows != b->m_rows || a->m_cols != b->m_cols) return false;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (a->m_elements[i][j] != b->m_elements[i][j]) return false;
    return true;
}

// The options' robust-with-bootstrap test needs both flags nonzero. It is kept apart from
// RunResults::robustBootstrapRun, and the stages below test one or the other.
bool Bifactor(const RunContext& run) { return run.options.m_pureBifactor == 1; }
bool RobustWithBootstrap(const KalderOptions& o) { return o.m_robustAnalyses != 0 && o.m_bootstrap != 0; }

// The layout the loading sections need: methods, reported matrix type, module, salient threshold
// and the bifactor flag.
LoadingSectionOptions SectionOptionsOf(const RunContext& run, int rotationCode)
{
    LoadingSectionOptions s;
    s.extractionMethod = run.results.extractionMethod;
    s.rotationMethod = rotationCode;
    s.requestedMatrixType = run.results.reportedType;
    s.module = run.options.m_module;
    s.salientThreshold = run.options.m_salientThreshold;
    s.bifactor = Bifactor(run);
    return s;
}

TargetTableLayout TargetLayoutOf(const RunContext& run)
{
    TargetTableLayout layout;
    layout.extractionMethod = run.results.extractionMethod;
    layout.naming = NamingOf(run.options);
    layout.isFreeCell = &IsFreeCell;
    return layout;
}

IndexSectionLayout IndexLayoutOf(const RunContext& run)
{
    IndexSectionLayout layout;
    layout.naming = NamingOf(run.options);
    layout.extractionMethod = run.results.extractionMethod;
    layout.confidenceLevel = run.options.m_confidenceLevel;
    return layout;
}

// The robust row weights of the rotation; ones when the run has none.
const Matriz* RotationWeights(const RunContext& run)
{
    // Without robust weights each call builds a new column of numAnalysed ones, so every row
    // weighs the same.
    if (run.results.robustWeights) return run.results.robustWeights;
    return Matriz::Filled(run.results.numAnalysed, 1, 1.0);
}

// The usable bootstrap samples: the fewer of those requested and those held in the first record's
// count. For example, 500 requested with 200 stored gives 200. Without a dataset or a bootstrap
// set it is 0, and every interval section below is skipped.
int BootstrapCount(const RunContext& run)
{
    const CGroupDataset* total = run.dataset;
    if (!total || !total->m_bootstrapSet) return 0;
    return std::min(run.options.m_bootstrapSamples, total->m_bootstrapSet[0].m_count);
}

// Jackknife samples are used only with the BC interval method (2); their presence turns the
// loading listings into BCa intervals.
int JackknifeCount(const RunContext& run)
{
    const CGroupDataset* total = run.dataset;
    if (!total || !total->m_jackknifeSet || run.options.m_bootstrapCiMethod != 2) return 0;
    return total->m_jackknifeSet[0].m_count;
}

// Null matrices are skipped, so the result can be shorter than count and its positions need not
// match the record indices.
ResampleMatrices Replicates(const CResample* set, int count, bool rotated)
{
    ResampleMatrices out;
    for (int i = 0; i < count; ++i) {
        const Matriz* x = rotated ? set[i].m_rotatedLoadings : set[i].m_loadings;
        if (x) out.push_back(x);
    }
    return out;
}

ResampleMatrices CorrelationReplicates(const CResample* set, int count)
{
    ResampleMatrices out;
    for (int i = 0; i < count; ++i)
        if (set[i].m_factorCorrelations) out.push_back(set[i].m_factorCorrelations);
    return out;
}

// The bootstrap solutions of an unrotated solution: each resample's own
// loadings (sign-aligned with L) with identity factor correlations.
BootstrapSolutions UnrotatedSolutionsOf(const RunContext& run)
{
    // Resamples without loadings are left out; the others get the same matrix as unrotated and
    // rotated loadings and a new identity Phi of their own width.
    BootstrapSolutions out;
    const int b = BootstrapCount(run);
    for (int i = 0; i < b; ++i) {
        const CResample& r = run.dataset->m_bootstrapSet[i];
        if (!r.m_loadings) continue;
        ResampleSolution s;
        s.dispersion = r.m_dispersion;
        s.analysedData = r.m_analysedData;
        s.thresholds = r.m_analysedThresholds;
        s.loadings = r.m_loadings;
        s.rotatedLoadings = r.m_loadings;
        s.factorCorrelations = Matriz::Identity(r.m_loadings->m_cols);
        s.reproduced = r.m_reproducedMatrix;
        s.uniqueVariances = r.m_uniqueVariances;
        s.residualCorrelations = r.m_residualCorrelations;
        out.push_back(s);
    }
    return out;
}

IntervalForm FormOf(const KalderOptions& o)
{
    // Method 2 gives BC intervals and every other value gives percentile, including 0; callers
    // decide whether intervals are written at all.
    return o.m_bootstrapCiMethod == 2 ? IntervalForm::kBc : IntervalForm::kPercentile;
}

bool EverySolutionHasData(const BootstrapSolutions& solutions)
{
    // An empty list gives false, so graded intervals are dropped when there are no resamples as
    // well as when one lacks data or thresholds.
    for (const ResampleSolution& r : solutions)
        if (!r.analysedData || !r.thresholds) return false;
    return !solutions.empty();
}

// The construct replicability of the solution (A, Phi), when asked for: the
// H form of the graded model for ordinal items (type 3), the G-H form
// otherwise; with interval forms from the bootstrap solutions when given.
void WriteConstructReplicabilitySection(RunContext& run, const Matriz* a, const Matriz* phi, IntervalForm form,
                                        const BootstrapSolutions& bootstrap)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_constructReplicability == 0) return;
    // A bifactor solution tells the replicability sections that its first factor is the general
    // one.
    const int general = Bifactor(run) ? 1 : 0;
    const Matriz* data = run.dataset ? run.dataset->m_analysedData : nullptr;
    // The graded form needs polychoric correlations, the analysed data and the thresholds; lacking
    // any of them, the linear form over the dispersion matrix is written.
    if (o.m_dispersionMatrix == kPolychoricType && data && o.m_polychoricThresholds) {
        // The graded intervals need every resample's own scores.
        const IntervalForm graded = EverySolutionHasData(bootstrap) ? form : IntervalForm::kNone;
        WriteConstructReplicabilityGraded(graded, data, a, phi, o.m_polychoricThresholds, bootstrap, general,
                                          o.m_confidenceLevel, run.report);
    } else {
        WriteConstructReplicabilityLinear(form, a, phi, res.dispersion, bootstrap, general, o.m_confidenceLevel,
                                          run.report);
    }
}

// The same for the solutions of common factors: principal components get
// no section, but for one component without intervals (below).
void WriteConstructReplicability(RunContext& run, const Matriz* a, const Matriz* phi, IntervalForm form,
                                 const BootstrapSolutions& bootstrap)
{
    if (run.results.extractionMethod == kPrincipalComponents) return;
    WriteConstructReplicabilitySection(run, a, phi, form, bootstrap);
}

// The quality of the sample's factor-score estimates (when asked for and
// the run has scores: a user matrix has none).
void WriteScoreQuality(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    // Principal components and runs without scores get no score-quality section. The last argument
    // tells the writer whether factor-score option 2 was chosen.
    if (o.m_factorScoreQuality == 0 || res.extractionMethod == kPrincipalComponents || !res.scores) return;
    WriteFactorScoreQuality(res.scores->m_cols, res.scoreReliabilities, res.scores, res.scorePsd, Bifactor(run),
                            run.report, o.m_factorScores == 2);
}

// The bootstrap intervals of the score reliabilities.
void WriteScoreReliabilityIntervals(RunContext& run, const BootstrapSolutions& solutions)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_printReliabilityIntervals == 0 || res.extractionMethod == kPrincipalComponents ||
        !res.scoreReliabilities || o.m_dispersionMatrix == kUserMatrixType)
        return;
    // Method 2 when the options ask for BC intervals, 1 otherwise.
    ReliabilityIntervalOptions options;
    options.method = o.m_bootstrapCiMethod == 2 ? 2 : 1;
    options.confidenceLevel = o.m_confidenceLevel;
    // The sample count is that of the solutions passed in, which can be below the requested number
    // when resamples lacked a solution.
    options.bootstrapSamples = static_cast<int>(solutions.size());
    options.extractionMethod = res.extractionMethod;
    WriteReliabilityIntervals(res.numFactors, res.scoreReliabilities, options, solutions, Bifactor(run), run.report);
}

void WritePrattOnce(RunContext& run)
{
    RunResults& res = run.results;
    // prattWritten keeps the measures to one section when both the oblique path and the
    // orthogonal-target path of WriteSolutionIndices reach here.
    if (run.options.m_prattMeasures == 0 || res.prattWritten) return;
    WritePrattMeasures(res.rotatedLoadings, res.factorCorrelations, res.reproduced, res.extractionMethod,
                       Bifactor(run) ? 1 : 0, NamingOf(run.options), run.report);
    res.prattWritten = true;
}

// The loading intervals of the unrotated solution (the resamples' loadings
// were aligned in sign with the reported L when they were extracted).
void WriteUnrotatedLoadingIntervals(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    // Nothing is listed without an interval method, for a user matrix, or when loading intervals
    // were not asked for.
    if (o.m_bootstrapCiMethod == 0 || o.m_dispersionMatrix == kUserMatrixType || o.m_printLoadingIntervals != 1) return;
    if (!res.robustBootstrapRun) return;
    const int b = BootstrapCount(run);
    if (b == 0) return;
    const ResampleMatrices boot = Replicates(run.dataset->m_bootstrapSet, b, false);
    const int nj = JackknifeCount(run);
    // The jackknife replicates exist only with BC chosen, and their presence makes the listing
    // BCa; otherwise it is percentile.
    const ResampleMatrices jack = nj > 0 ? Replicates(run.dataset->m_jackknifeSet, nj, false) : ResampleMatrices{};
    LoadingListingOptions listing;
    listing.listing = LoadingListing::kUnrotated;
    listing.extractionMethod = res.extractionMethod;
    // Reported type 1 has its listed loadings rescaled by the standard deviations.
    listing.rescale = res.reportedType == 1;
    listing.scale = res.standardDeviations;
    IntervalListingSettings settings;
    settings.kind = nj > 0 ? IntervalKind::kBca : IntervalKind::kPercentile;
    settings.confidenceLevel = o.m_confidenceLevel;
    WriteLoadingIntervals(res.loadings, boot, nj > 0 ? &jack : nullptr, listing, settings, NamingOf(o), run.report);
}

// The interval listings of a rotated solution, after its resamples were
// aligned with it: loadings, simplicity indices and (oblique) inter-factor
// correlations.
void WriteRotatedIntervals(RunContext& run, bool oblique)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    const int b = BootstrapCount(run);
    if (b == 0) return;
    const CResample* set = run.dataset->m_bootstrapSet;
    const int nj = JackknifeCount(run);
    // Loading and simplicity intervals are written together, both under the loading-interval
    // option.
    if (o.m_printLoadingIntervals == 1) {
        const ResampleMatrices boot = Replicates(set, b, true);
        const ResampleMatrices jack = nj > 0 ? Replicates(run.dataset->m_jackknifeSet, nj, true) : ResampleMatrices{};
        LoadingListingOptions listing;
        listing.listing = LoadingListing::kGeneralFactor;
        listing.extractionMethod = res.extractionMethod;
        listing.bifactor = Bifactor(run);
        listing.rescale = res.reportedType == 1;
        listing.scale = res.standardDeviations;
        IntervalListingSettings settings;
        settings.kind = nj > 0 ? IntervalKind::kBca : IntervalKind::kPercentile;
        settings.confidenceLevel = o.m_confidenceLevel;
        WriteLoadingIntervals(res.rotatedLoadings, boot, nj > 0 ? &jack : nullptr, listing, settings, NamingOf(o),
                              run.report);
        // Simplicity intervals use only resamples with both rotated loadings and factor
        // correlations (SolutionsOf).
        WriteSimplicityIndices(FormOf(o), res.rotatedLoadings, res.factorCorrelations, SolutionsOf(set, b),
                               Bifactor(run) ? 1 : 0, o.m_confidenceLevel, run.report);
    }
    if (oblique && o.m_printFactorCorrelationIntervals == 1) {
        IntervalListingSettings settings;
        // The correlation intervals are BC or percentile only; the jackknife set is not passed to
        // them.
        settings.kind = o.m_bootstrapCiMethod == 2 ? IntervalKind::kBc : IntervalKind::kPercentile;
        settings.confidenceLevel = o.m_confidenceLevel;
        WriteInterFactorCorrelationIntervals(res.factorCorrelations, CorrelationReplicates(set, b),
                                             res.extractionMethod, Bifactor(run), false, settings, run.report);
    }
    // In this path the score-reliability intervals, the replicability with intervals and the score
    // quality follow the listings; without robust bootstrap, WriteSolutionIndices writes the last
    // two without intervals.
    const BootstrapSolutions solutions = SolutionsOf(set, b);
    WriteScoreReliabilityIntervals(run, solutions);
    WriteConstructReplicability(run, res.rotatedLoadings, res.factorCorrelations, FormOf(o), solutions);
    WriteScoreQuality(run);
}

void AlignResamples(RunContext& run, const Matriz* reference, int rotationCode, bool toTarget, const Matriz* target)
{
    // Bootstrap samples are aligned first and then the jackknife samples, both against the same
    // reference, so BCa intervals compare resamples in one factor order and sign.
    CGroupDataset* total = run.dataset;
    const int b = BootstrapCount(run);
    if (b > 0) {
        // Target alignment passes the target along with the reference solution.
        if (toTarget)
            AlignBootstrapSolutionsToTarget(reference, b, rotationCode, total->m_bootstrapSet, 0, target);
        else
            AlignBootstrapSolutions(reference, b, rotationCode, total->m_bootstrapSet);
    }
    const int nj = JackknifeCount(run);
    if (nj > 0) {
        if (toTarget)
            AlignBootstrapSolutionsToTarget(reference, nj, rotationCode, total->m_jackknifeSet, 0, target);
        else
            AlignBootstrapSolutions(reference, nj, rotationCode, total->m_jackknifeSet);
    }
}


// Outputs of a rotation of L (p x m): zero pattern and target, identity
// Phi and T.
struct RotationOutputs {
    Matriz* pattern;
    Matriz* phi;
    Matriz* t;
    Matriz* target;
};
RotationOutputs FreshOutputs(int p, int m)
{
    // Zero pattern and target of p x m, identity Phi and T of m x m, all new matrices for one
    // rotation call to fill.
    return {Matriz::Zeros(p, m), Matriz::Identity(m), Matriz::Identity(m), Matriz::Zeros(p, m)};
}

void KeepSolution(RunResults& res, const RotationOutputs& out)
{
    // Only the pointers are stored; the rotation's outputs become the reported solution.
    res.rotatedLoadings = out.pattern;
    res.factorCorrelations = out.phi;
    res.transformation = out.t;
    res.rotationTarget = out.target;
}

LoadingRotator DialogRotator()
{
    // Adapts RotateLoadings to the rotator the bifactor routine calls, starting every call from an
    // identity Phi of L's width and returning RotateLoadings' result unchanged.
    return [](const Matriz* a, const Matriz* w, int code, int robust, Matriz** pattern, Matriz** phi, Matriz** t,
              Matriz** target, NumericalStatus* status) {
        const Matriz* phi0 = Matriz::Identity(a->m_cols);
        return RotateLoadings(a, phi0, w, pattern, phi, t, target, code, robust, status);
    };
}

// The pure bifactor solution of L by the rotation code; 1 when a rotation
// dialog was cancelled.
int ComputeBifactorSolution(RunContext& run, int code)
{
    RunResults& res = run.results;
    // Outputs sized by the analysed variables and the factors.
    RotationOutputs out = FreshOutputs(res.numAnalysed, res.numFactors);
    const CRotationSettings& row = Service<RotationHost>().RotationSettingsRow(code);
    BifactorNotes notes;
    // The rotation code's settings row supplies the clever start for the bifactor computation, and
    // the robust weights come from RotationWeights.
    const int cancelled = ComputeExploratoryBifactor(res.dispersion, res.loadings, RotationWeights(run), &out.pattern,
                                                     &out.phi, &out.t, &out.target, code, run.options.m_robustRotation,
                                                     row.m_cleverStart, DialogRotator(), &notes);
    // On cancel RunResults keeps its previous solution and no notes are written.
    if (cancelled) return 1;
    KeepSolution(res, out);
    // OR-ed in, so status flags from earlier rotations in the run stay set.
    res.rotationStatus |= notes.rotationStatus;
    WriteBifactorNotes(notes, run.report);
    return 0;
}

// The composite weights of the principal components (the loadings when the
// extraction left none).
const Matriz* ComponentWeights(const RunResults& res)
{
    return res.componentWeights ? res.componentWeights : res.loadings;
}

// Rotated components: the reliabilities of the composites W T after an
// orthogonal rotation (T the rotation's transformation), the factor-score
// reliabilities of Lr Phi Lr' after an oblique one.
const Matriz* RotatedComponentReliabilities(const RunResults& res)
{
    const Matriz* phi = res.factorCorrelations;
    bool orthogonal = true;
    // Phi counts as orthogonal only when every off-diagonal cell is exactly 0.0. An identity Phi,
    // as left by the unrotated stage, takes the composite branch; any nonzero correlation takes
    // the factor-score branch.
    for (int i = 0; i < phi->m_rows; ++i)
        for (int j = 0; j < phi->m_cols; ++j)
            if (i != j && phi->m_elements[i][j] != 0.0) orthogonal = false;
    // Without a transformation the factor-score form is used even for an orthogonal Phi.
    if (orthogonal && res.transformation)
        return ComputeComponentReliabilities(res.dispersion, ComponentWeights(res)->MultiplyBy(res.transformation));
    // The common part Lr Phi Lr' of the rotated solution, whose diagonal the reliabilities of each
    // factor are taken from.
    const Matriz* common = res.rotatedLoadings->MultiplyBy(phi)->MultiplyBy(res.rotatedLoadings->Transpose());
    return ComputeFactorReliabilities(common, res.rotatedLoadings);
}

// The rotated solution's loading section with its reliabilities.
void WriteRotatedSolution(RunContext& run, int rotationCode)
{
    RunResults& res = run.results;
    const LoadingSectionOptions options = SectionOptionsOf(run, rotationCode);
    const VariableNaming naming = NamingOf(run.options);
    // Principal components get composite reliabilities and no factor scores, so the section is
    // written without the ORION step.
    if (res.extractionMethod == kPrincipalComponents) {
        const Matriz* reliabilities = RotatedComponentReliabilities(res);
        WriteRotatedLoadingsWithReliability(res.dispersion, res.commonPart, res.rotatedLoadings, res.factorCorrelations,
                                            reliabilities, options, naming, run.report);
        return;
    }
    AnnounceStage(run.host, "Computing ORION factor score estimates...", "Analyzing the full sample");
    // The ORION section reads scoreReliabilities, which RunScoreBlock fills for the rotated
    // loadings and Phi.
    RunScoreBlock(run, res.rotatedLoadings, res.factorCorrelations);
    WriteRotatedLoadingsWithOrion(res.dispersion, res.commonPart, res.rotatedLoadings, res.factorCorrelations,
                                  res.scoreReliabilities, res.standardDeviations, options, naming, run.report);
    // Recorded so later sections know the bifactor solution's section has been written.
    if (Bifactor(run)) res.bifactorSectionWritten = true;
}

// Simplicity indices, inter-factor correlations and structure matrix of the
// reported solution.
void WriteSolutionIndices(RunContext& run, int rotationCode, bool oblique)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    AnnounceStage(run.host, "Computing simplicity indices", " ");
    // With robust bootstrap the simplicity indices are written with intervals by
    // WriteRotatedIntervals instead, so they are skipped here.
    if (!RobustWithBootstrap(o))
        WriteSimplicityIndices(IntervalForm::kNone, res.rotatedLoadings, res.factorCorrelations, {},
                               Bifactor(run) ? 1 : 0, o.m_confidenceLevel, run.report);
    // obliqueCode looks at the options' rotation method, while `oblique` says whether the rotation
    // written here is oblique; the two differ for target rotations.
    const bool obliqueCode = o.m_rotationMethod >= kFirstObliqueRotationCode;
    if (oblique) {
        WriteInterFactorCorrelations(res.factorCorrelations, res.extractionMethod, Bifactor(run), run.report);
        // The structure matrix Lr Phi is written only in detailed output and when the section's
        // rotation code is an oblique one.
        if (o.m_detailedOutput != 0 && rotationCode >= kFirstObliqueRotationCode) {
            const Matriz* structure = res.rotatedLoadings->MultiplyBy(res.factorCorrelations);
            WriteStructureMatrix(structure, res.standardDeviations, SectionOptionsOf(run, rotationCode), NamingOf(o),
                                 run.report);
        }
        if (obliqueCode) WritePrattOnce(run);
    }
    // The intervals of these sections come from WriteRotatedIntervals in robust bootstrap runs, so
    // here they are written only without robust bootstrap.
    if (!RobustWithBootstrap(o)) {
        WriteConstructReplicability(run, res.rotatedLoadings, res.factorCorrelations, IntervalForm::kNone, {});
        WriteScoreQuality(run);
    }
    // An orthogonal target rotation writes the Pratt measures after the
    // replicability (an oblique rotation code asked for them).
    if (!oblique && obliqueCode) WritePrattOnce(run);
}

}  // namespace

BootstrapSolutions SolutionsOf(const CResample* set, int count)
{
    BootstrapSolutions out;
    for (int i = 0; i < count; ++i) {
        // Resamples lacking rotated loadings or factor correlations are skipped, so the list can
        // be shorter than count.
        if (!set[i].m_rotatedLoadings || !set[i].m_factorCorrelations) continue;
        ResampleSolution r;
        r.dispersion = set[i].m_dispersion;
        r.analysedData = set[i].m_analysedData;
        r.thresholds = set[i].m_analysedThresholds;
        r.loadings = set[i].m_loadings;
        r.rotatedLoadings = set[i].m_rotatedLoadings;
        r.factorCorrelations = set[i].m_factorCorrelations;
        r.reproduced = set[i].m_reproducedMatrix;
        r.uniqueVariances = set[i].m_uniqueVariances;
        r.residualCorrelations = set[i].m_residualCorrelations;
        out.push_back(r);
    }
    return out;
}

int CrossValidationCount(const RunContext& run)
{
    const CGroupDataset* total = run.dataset;
    // 0 unless cross-validation is possible and the dataset holds a cross-validation set;
    // otherwise the first record's count.
    if (!run.options.m_crossValidationPossible || !total || !total->m_crossValidationSet) return 0;
    return total->m_crossValidationSet[0].m_count;
}

int BootstrapSampleCount(const RunContext& run) { return BootstrapCount(run); }

BootstrapSolutions BootstrapSolutionsOf(const RunContext& run)
{
    const int b = BootstrapCount(run);
    return b > 0 ? SolutionsOf(run.dataset->m_bootstrapSet, b) : BootstrapSolutions{};
}

const Matriz* ComponentReliabilitiesOf(const RunResults& res) { return RotatedComponentReliabilities(res); }

void WriteRotationStatusWarning(NumericalStatus status, ReportStream* report)
{
    // Only the iteration-limit flag writes a warning; other status bits pass silently.
    if (status & kStatusIterationLimit)
        std::fprintf(*report,
                     "WARNING: The rotation stopped at its maximum number of iterations before converging; "
                     "the rotated solution may not be the optimum.\n\n");
}

void RunScoreBlock(RunContext& run, const Matriz* a, const Matriz* phi)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    const Matriz* data = AnalysedDataOf(run);
    const int m = a->m_cols;
    // Graded EAP scores when the options call for them and the run has analysed data; other runs
    // take the linear or data-free branch below.
    if (UsesGradedScores(o) && data) {
        // The scores of the earlier call belong to its solution only.
        if (SameMatrix(res.scoredLoadings, a) && SameMatrix(res.scoredPhi, phi) && res.scores) return;
        // The graded outputs are person by factor: posterior SDs, reliabilities and bounds of n x
        // m.
        const int n = data->m_rows;
        Matriz* psd = Matriz::Zeros(n, m);
        Matriz* reliabilities = Matriz::Zeros(n, m);
        Matriz* lower = Matriz::Zeros(n, m);
        Matriz* upper = Matriz::Zeros(n, m);
        GradedEapDiagnostics diagnostics;
        res.scores = ComputeGradedEapScores(data, a, phi, o.m_polychoricThresholds, res.uniqueVariances,
                                            res.residualCorrelations, o.m_factorScores, &psd, &reliabilities, &lower,
                                            &upper, 0, o.m_gradedNodes, nullptr, &diagnostics);
        WriteGradedEapWarnings(diagnostics, run.report);
        res.scorePsd = psd;
        res.scoreReliabilities = reliabilities;
        res.scoreLower = lower;
        res.scoreUpper = upper;
        res.scoredLoadings = a->Copy();
        res.scoredPhi = phi->Copy();
        // Marks in the options that EAP scores now exist.
        run.options.m_eapScoresReady = 1;
        return;
    }
    // The MORGANA forms need the residual correlations of its doublets; without them the plain
    // forms are used.
    const bool morgana = res.extractionMethod == kMorgana && res.residualCorrelations;
    // A user matrix or a run without data has no scores; the reliabilities are computed from the
    // loadings, Phi and unique variances alone.
    if (o.m_dispersionMatrix == kUserMatrixType || !data) {
        res.scores = nullptr;
        res.scoreReliabilities =
            morgana ? ComputeOrionReliabilitiesImplied(a, phi, res.uniqueVariances, res.residualCorrelations)
                    : ComputeOrionReliabilities(a, phi, res.uniqueVariances);
    } else {
        const int n = data->m_rows;
        // Here the posterior SDs and reliabilities are one per factor (m x 1), while the bounds
        // stay n x m.
        Matriz* psd = Matriz::Zeros(m, 1);
        Matriz* reliabilities = Matriz::Zeros(m, 1);
        Matriz* lower = Matriz::Zeros(n, m);
        Matriz* upper = Matriz::Zeros(n, m);
        res.scores = morgana
                         ? ComputeLinearEapScoresImplied(data, a, phi, res.uniqueVariances, res.residualCorrelations,
                                                         o.m_factorScores, &psd, &reliabilities, &lower, &upper)
                         : ComputeLinearEapScores(data, a, phi, res.dispersion, res.uniqueVariances, o.m_factorScores,
                                                  &psd, &reliabilities, &lower, &upper);
        res.scorePsd = psd;
        res.scoreReliabilities = reliabilities;
        res.scoreLower = lower;
        res.scoreUpper = upper;
    }
    // Copies of the scored solution are kept so a later graded call with the same solution can
    // reuse these scores.
    res.scoredLoadings = a->Copy();
    res.scoredPhi = phi->Copy();
}

StageEnd RunUnrotatedSolutionStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    const int m = res.numFactors;
    const int code = o.m_rotationMethod;
    const int method = res.extractionMethod;
    const VariableNaming naming = NamingOf(o);
    const LoadingSectionOptions options = SectionOptionsOf(run, code);
    // Until a rotation replaces them, the reported solution is L itself.
    res.rotatedLoadings = res.loadings;
    res.factorCorrelations = Matriz::Identity(m);
    res.transformation = Matriz::Identity(m);

    // With two or more factors, detailed output and a rotation code, only the plain unrotated
    // loadings are written here; the rotation stage writes scores and indices of its solution.
    if (m >= 2 && o.m_detailedOutput != 0 && code >= 1) {
        WriteUnrotatedLoadings(res.dispersion, res.commonPart, res.loadings, res.standardDeviations, options, naming,
                               run.report);
        return StageEnd::Continue;
    }
    // Two or more factors that reach here have no rotation code or no detailed output.
    if (m >= 2) {
        if (method == kPrincipalComponents) {
            // Components have no factor scores, so their composite reliabilities come from the
            // weights, or from the loadings when no weights were left.
            const Matriz* reliabilities = ComputeComponentReliabilities(res.dispersion, ComponentWeights(res));
            WriteUnrotatedLoadingsWithReliability(res.dispersion, res.commonPart, res.loadings, reliabilities,
                                                  res.standardDeviations, options, naming, run.report);
        } else if (Bifactor(run)) {
            // With a rotation code the rotation stage computes and writes the
            // bifactor solution; here only when nothing rotates it, so that
            // its section is written once and later stages read it.
            if (code >= 1 || o.m_rotateToTarget == 1) return StageEnd::Continue;
            // A cancelled rotation dialog ends the stages early.
            if (ComputeBifactorSolution(run, code)) return StageEnd::SimplimaxCancelled;
            WriteRotatedSolution(run, code);
            if (res.robustBootstrapRun) {
                AnnounceStage(run.host, "Computing rotation in bootstrap samples...");
                // The bifactor solution was found against its computed target, so the resamples
                // are aligned to that target.
                AlignResamples(run, res.rotatedLoadings, code, true, res.rotationTarget);
                WriteRotatedIntervals(run, false);
            }
            return StageEnd::Continue;
        } else {
            AnnounceStage(run.host, "Computing EAP factor score estimates...", "Analyzing the full sample");
            RunScoreBlock(run, res.loadings, res.factorCorrelations);
            WriteUnrotatedLoadingsWithEap(res.dispersion, res.commonPart, res.loadings, res.scoreReliabilities,
                                          res.standardDeviations, options, naming, run.report);
        }
        WriteUnrotatedLoadingIntervals(run);
        // Score-reliability intervals of the unrotated solution need a robust bootstrap run with
        // both bootstrap and robust options set.
        if (res.robustBootstrapRun && o.m_bootstrap != 0 && o.m_robustAnalyses != 0)
            WriteScoreReliabilityIntervals(run, UnrotatedSolutionsOf(run));
        WriteConstructReplicability(run, res.loadings, res.factorCorrelations, IntervalForm::kNone, {});
        WriteScoreQuality(run);
        return StageEnd::Continue;
    }
    // One factor.
    if (method == kPrincipalComponents || o.m_dispersionMatrix == kUserMatrixType) {
        const Matriz* reliabilities =
            method == kPrincipalComponents
                ? ComputeComponentReliabilities(res.dispersion, ComponentWeights(res))
                : ComputeFactorReliabilities(res.loadings->MultiplyBy(res.loadings->Transpose()), res.loadings);
        WriteUnrotatedLoadingsWithReliability(res.dispersion, res.commonPart, res.loadings, reliabilities,
                                              res.standardDeviations, options, naming, run.report);
        // One component without bootstrap intervals has its construct
        // replicability; with them it has none.
        if (method == kPrincipalComponents && !(res.robustBootstrapRun && BootstrapCount(run) > 0))
            WriteConstructReplicabilitySection(run, res.loadings, res.factorCorrelations, IntervalForm::kNone, {});
    } else {
        // One common factor with data gets scores of its own, whose reliabilities the section
        // reports.
        AnnounceStage(run.host, "Computing factor score estimates...");
        RunScoreBlock(run, res.loadings, res.factorCorrelations);
        WriteUnrotatedLoadingsWithEap(res.dispersion, res.commonPart, res.loadings, res.scoreReliabilities,
                                      res.standardDeviations, options, naming, run.report);
        // In a robust bootstrap run with the intervals of the resample
        // solutions (their loadings aligned in sign with L).
        if (res.robustBootstrapRun && BootstrapCount(run) > 0)
            WriteConstructReplicability(run, res.loadings, res.factorCorrelations, FormOf(o), UnrotatedSolutionsOf(run));
        else
            WriteConstructReplicability(run, res.loadings, res.factorCorrelations, IntervalForm::kNone, {});
        WriteScoreQuality(run);
    }
    // Reached by every one-factor run; this writes the loading intervals when their conditions
    // hold.
    WriteUnrotatedLoadingIntervals(run);
    return StageEnd::Continue;
}

StageEnd RunSimplicityRotationStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    RunResults& res = run.results;
    const int m = res.numFactors;
    const int p = res.numAnalysed;
    const int code = o.m_rotationMethod;
    // Only a simplicity rotation of two or more factors with a rotation code and no target
    // rotation runs here.
    if (o.m_rotateToTarget != 0 || code < 1 || m < 2) return StageEnd::Continue;
    AnnounceStage(run.host, "Rotating solution to maximize factor simplicity...", " ");
    RotationHost& rotations = Service<RotationHost>();
    const Matriz* w = RotationWeights(run);
    const int robust = o.m_robustRotation;

    if (Bifactor(run)) {
        if (ComputeBifactorSolution(run, code)) return StageEnd::SimplimaxCancelled;
    } else {
        const Matriz* a = res.loadings;
        // The main rotation starts from an identity Phi unless a clever start replaces it.
        Matriz* start = Matriz::Identity(m);
        const Matriz* cleverStart = nullptr;
        const int cleverCode = rotations.RotationSettingsRow(code).m_cleverStart;
        // The settings row of the code names a clever-start rotation; a zero code, or Simplimax
        // itself, skips it.
        if (cleverCode != 0 && code != kSimplimaxCode) {
            // The clever start rotates L first; the main rotation starts from
            // its pattern. Its own Simplimax dialog can be cancelled too.
            RotationOutputs first = FreshOutputs(p, m);
            if (RotateLoadings(a, start, w, &first.pattern, &first.phi, &first.t, &first.target, cleverCode, robust))
                return StageEnd::SimplimaxCancelled;
            // The main rotation then rotates the clever start's pattern, starting from its Phi,
            // and its T1 is kept to combine below.
            a = first.pattern;
            start = first.phi;
            cleverStart = first.t;
        }
        RotationOutputs out = FreshOutputs(p, m);
        NumericalStatus status = kStatusOk;
        if (RotateLoadings(a, start, w, &out.pattern, &out.phi, &out.t, &out.target, code, robust, &status))
            return StageEnd::SimplimaxCancelled;
        // A clever start's transformation comes first: Lr = L T1 T2.
        if (cleverStart) out.t = cleverStart->MultiplyBy(out.t);
        KeepSolution(res, out);
        res.rotationStatus |= status;
    }
    // The warning reads the accumulated status, so a flag set by an earlier rotation of the run is
    // reported here too.
    WriteRotationStatusWarning(res.rotationStatus, run.report);

    const int ncv = CrossValidationCount(run);
    // Cross-validation samples are aligned with the rotated solution only when the DIANA option is
    // on.
    if (ncv > 0 && o.m_diana != 0) {
        AnnounceStage(run.host, "Computing rotation in samples for crossvalidation studies...");
        AlignBootstrapSolutions(res.rotatedLoadings, ncv, code, run.dataset->m_crossValidationSet);
    }

    if (o.m_detailedOutput != 0) {
        // The robust weights are listed only when robust rotation was possible and checked and
        // both matrices exist.
        if (o.m_robustRotationCapable == 1 && o.m_robustRotationCheck == 1 && res.robustMeanVariance &&
            res.robustWeights)
            WriteRobustRotationWeights(res.robustMeanVariance, res.robustWeights, o.m_selectedVariables, run.report);
        const TargetTableLayout layout = TargetLayoutOf(run);
        // Codes 22 to 27 write the full target; the bifactor case and codes 28 and 29 write a
        // semi-specified one; other codes write none.
        if (code >= 22 && code <= 27)
            WriteFullTarget(res.rotationTarget, "Obtained from prerotation of the loading matrix", layout, run.report);
        else if (Bifactor(run))
            WriteSemiSpecifiedTarget(res.rotationTarget, "Computed as target for the exploratory bifactor model", true,
                                     layout, run.report);
        else if (code == 28 || code == kSimplimaxCode)
            WriteSemiSpecifiedTarget(res.rotationTarget, "Obtained from prerotation of the loading matrix", false,
                                     layout, run.report);
    }

    const bool oblique = IsObliqueRotationCode(code);
    WriteRotatedSolution(run, code);
    WriteSolutionIndices(run, code, oblique);

    // Resamples are aligned with the sample's rotated solution before any interval listing reads
    // them.
    if (res.robustBootstrapRun) {
        AnnounceStage(run.host, "Computing rotation to maximize factor simplicity in bootstrap samples...");
        AlignResamples(run, res.rotatedLoadings, code, false, nullptr);
        WriteRotatedIntervals(run, oblique);
    }
    return StageEnd::Continue;
}

void RunTargetRotationStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    // Runs only when target rotation is chosen and the dataset holds a target.
    if (o.m_rotateToTarget != 1 || !total || !total->m_target) return;
    const int m = res.numFactors;
    AnnounceStage(run.host, "Rotating solution based on Procrustean rotation ...", " ");
    // The change count is reset in results and options, and is set again only when the refined
    // target is written.
    res.retamChanges = 0;
    o.m_retamChanges = 0;
    const bool oblique = o.m_targetRotationOblique != 0;
    const TargetRotationControl control =
        TargetRotationControlOfRow(oblique ? kObliqueTargetRow : kOrthogonalTargetRow);
    // A copy of the user's target is kept because RETAM replaces the dataset's target, and the
    // refined-target section compares the two.
    const Matriz* userTarget = total->m_target->Copy();
    const bool retam = o.m_retamRefinement >= 1;
    if (retam) {
        // The first cross-validation sample's solution when one was computed
        // (a one-factor run may have none), the sample's otherwise.
        const Matriz* solution = res.loadings;
        if (o.m_crossValidationPossible != 0 && o.m_retamCrossValidation != 0 && total->m_crossValidationSet) {
            const Matriz* first = total->m_crossValidationSet[0].m_loadings;
            // The cross-validation solution is used only when its shape matches the sample
            // loadings.
            if (first && first->m_rows == res.loadings->m_rows && first->m_cols == res.loadings->m_cols)
                solution = first;
        }
        // The refined target replaces the dataset's target for the rest of the run.
        total->m_target = RefineTargetWithRetam(solution, userTarget, o.m_retamRefinement, o.m_retamThreshold,
                                                control.maxIterations, control.starts, control.tolerance);
    }
    const Matriz* target = total->m_target;

    Matriz* t = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    // The bifactor rotation reports a target of all m columns (the group
    // factors' and a free general column), wider than a target of the group
    // factors alone.
    Matriz* used = Bifactor(run) ? Matriz::Zeros(res.loadings->m_rows, m) : target->Copy();
    double loss = 0.0;
    NumericalStatus status = kStatusOk;
    if (Bifactor(run)) {
        BifactorNotes notes;
        // The bifactor routine fills `used` with the target it rotated to; its status comes back
        // through the notes.
        ComputeExploratoryBifactorToTarget(res.loadings, target, &t, &phi, &used, oblique ? 1 : 0,
                                           control.maxIterations, control.starts, control.tolerance, &loss, &notes);
        status = notes.rotationStatus;
        WriteBifactorNotes(notes, run.report);
    } else {
        RotateToTargetRandomStarts(res.loadings, target, &t, &phi, oblique ? 1 : 0, control.maxIterations,
                                   control.starts, control.tolerance, &loss, &status);
    }
    res.transformation = t;
    res.factorCorrelations = phi;
    // The rotated loadings are L T with the transformation found, so Lr always follows from L and
    // T.
    res.rotatedLoadings = res.loadings->MultiplyBy(t);
    // Without bifactor a copy of the target rotated to is kept, so later stages read the target
    // actually used.
    res.rotationTarget = Bifactor(run) ? used : target->Copy();
    res.rotationStatus |= status;
    WriteRotationStatusWarning(status, run.report);

    const TargetTableLayout layout = TargetLayoutOf(run);
    if (o.m_detailedOutput != 0) {
        // Without RETAM the target written is the computed bifactor one, the user's semi-specified
        // one, or the user's full one; with RETAM the refined target is written along with its
        // count of changed cells.
        if (!retam) {
            if (Bifactor(run))
                WriteSemiSpecifiedTarget(res.rotationTarget, "Computed as target for the exploratory bifactor model",
                                         true, layout, run.report);
            else if (IsSemiSpecifiedTarget(target))
                WriteUserSemiSpecifiedTarget(target, layout, run.report);
            else
                WriteFullTarget(target, "User defined semi-specified target matrix", layout, run.report);
        } else {
            res.retamChanges = WriteRefinedTarget(userTarget, target, Bifactor(run), layout, run.report);
            o.m_retamChanges = res.retamChanges;
        }
    }

    // Code 1 (or the oblique codes) only tells the sections the kind of rotation.
    const int sectionCode = oblique ? kFirstObliqueRotationCode : 1;
    WriteRotatedSolution(run, sectionCode);
    WriteSolutionIndices(run, sectionCode, oblique);

    // Bootstrap samples are aligned to the target used only for two or more factors.
    if (res.robustBootstrapRun && m >= 2) {
        AnnounceStage(run.host, "Computing rotation in bootstrap samples...");
        AlignResamples(run, res.rotatedLoadings, sectionCode, true, res.rotationTarget);
        WriteRotatedIntervals(run, oblique);
    }

    const int ncv = CrossValidationCount(run);
    // RETAM cross-validation needs the RETAM option and refinement, data rather than a user
    // matrix, and two or more factors; DIANA alone also aligns the samples.
    const bool retamCv = o.m_retamCrossValidation != 0 && retam && o.m_dispersionMatrix != kUserMatrixType && m >= 2;
    if (ncv > 0 && (retamCv || o.m_diana != 0)) {
        AnnounceStage(run.host, "Computing rotation in samples for crossvalidation studies...");
        CResample* set = total->m_crossValidationSet;
        // The samples are aligned with the target itself as the reference solution.
        AlignBootstrapSolutionsToTarget(res.rotationTarget, ncv, sectionCode, set, 0, res.rotationTarget);
        // Every later sample takes the first one's order and orientation.
        for (int i = 1; i < ncv; ++i)
            if (set[0].m_rotatedLoadings && set[i].m_rotatedLoadings && set[i].m_factorCorrelations)
                MatchFactorsByCongruence(set[0].m_rotatedLoadings, set[i].m_rotatedLoadings,
                                         set[i].m_factorCorrelations, set[i].m_rotatedLoadings,
                                         set[i].m_factorCorrelations);
    }

    if (o.m_detailedOutput != 0) {
        const IndexSectionLayout indexLayout = IndexLayoutOf(run);
        const int general = Bifactor(run) ? 1 : 0;
        const int b = BootstrapCount(run);
        if (res.robustBootstrapRun && b > 0) {
            const BootstrapSolutions solutions = SolutionsOf(total->m_bootstrapSet, b);
            // Congruence with the target is written only when RETAM changed no cell; the RMSD is
            // written in either case.
            if (res.retamChanges == 0) {
                AnnounceStage(run.host, "Computing congruences in bootstrap samples...");
                WriteTargetCongruence(FormOf(o), res.rotatedLoadings, res.rotationTarget, solutions, general,
                                      indexLayout, run.report);
            }
            AnnounceStage(run.host, "Computing RMSD in bootstrap samples...");
            WriteTargetRmsd(FormOf(o), res.rotatedLoadings, res.rotationTarget, solutions, general, indexLayout,
                            run.report);
        } else {
            if (res.retamChanges == 0)
                WriteTargetCongruence(IntervalForm::kNone, res.rotatedLoadings, res.rotationTarget, {}, general,
                                      indexLayout, run.report);
            WriteTargetRmsd(IntervalForm::kNone, res.rotatedLoadings, res.rotationTarget, {}, general, indexLayout,
                            run.report);
        }
    }
}

void RunSolutionEndStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    // Resample intervals in the closing sections need a robust bootstrap run; otherwise b is 0.
    const int b = res.robustBootstrapRun ? BootstrapCount(run) : 0;
    // The bifactor unidimensionality section needs a rotated solution with a general and at least
    // one group factor.
    if (Bifactor(run) && res.rotatedLoadings && res.rotatedLoadings->m_cols >= 2) {
        UnidimensionalityLayout layout;
        layout.rows = IndexLayoutOf(run);
        layout.salientThreshold = o.m_salientThreshold;
        // Intervals also need the robust and bootstrap options, as the other interval sections do.
        if (RobustWithBootstrap(o) && b > 0)
            WriteBifactorUnidimensionality(FormOf(o), res.rotatedLoadings, res.factorCorrelations, res.reproduced,
                                           SolutionsOf(run.dataset->m_bootstrapSet, b), layout, run.report);
        else
            WriteBifactorUnidimensionality(IntervalForm::kNone, res.rotatedLoadings, res.factorCorrelations,
                                           res.reproduced, {}, layout, run.report);
    }
    // The MORGANA residual pairs need the doublets and their fitted residual correlations.
    if (res.extractionMethod == kMorgana && res.doublets && res.residualCorrelations) {
        ResampleMatrices residuals;
        if (RobustWithBootstrap(o) && b > 0)
            for (int i = 0; i < b; ++i)
                if (run.dataset->m_bootstrapSet[i].m_residualCorrelations)
                    residuals.push_back(run.dataset->m_bootstrapSet[i].m_residualCorrelations);
        // With no resample residuals a null list is passed, so the section has no intervals.
        WriteResidualPairsEfa(res.doublets, res.residualCorrelations, residuals.empty() ? nullptr : &residuals,
                              o.m_confidenceLevel, NamingOf(o), run.report);
    }
}

StageEnd RunEfaRotationStages(RunContext& run)
{
    // A run with no loadings writes none of these sections.
    if (!run.results.loadings) return StageEnd::Continue;
    if (RunUnrotatedSolutionStage(run) == StageEnd::SimplimaxCancelled) return StageEnd::SimplimaxCancelled;
    if (RunSimplicityRotationStage(run) == StageEnd::SimplimaxCancelled) return StageEnd::SimplimaxCancelled;
    // Target rotation runs only when the simplicity stage skipped, since that stage returns early
    // whenever target rotation is set.
    RunTargetRotationStage(run);
    RunSolutionEndStage(run);
    return StageEnd::Continue;
}
