#include "pipeline/efa_data_stages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/acv_resamples.h"
#include "data/group_dataset.h"
#include "data/options.h"
#include "data/resampling_sets.h"
#include "data/selected_variables.h"
#include "extraction/acv.h"
#include "indices/adequacy.h"
#include "indices/external_validity.h"
#include "matrix/kmo.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/polychoric.h"
#include "pipeline/run_frame.h"
#include "pipeline/smoothing_stage.h"
#include "platform/text_files.h"
#include "report/adequacy_section.h"
#include "report/cfa_sections.h"
#include "report/descriptives_section.h"
#include "report/interval_listings.h"
#include "report/solution_sections.h"
#include "rotation/resample_alignment.h"
#include "rotation/rotation_support.h"

VariableNaming NamingOf(const KalderOptions& o)
{
    VariableNaming naming;
    naming.selectedVariables = o.m_selectedVariables;
    naming.hasLabels = o.m_hasVariableLabels;
    naming.labels = &o.m_variableLabels;
    return naming;
}

namespace {

void CopyInto(const Matriz* from, Matriz* to)
{
    if (!from || !to) return;
    const int rows = std::min(from->m_rows, to->m_rows);
    const int cols = std::min(from->m_cols, to->m_cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) to->m_elements[i][j] = from->m_elements[i][j];
}

Matriz* Transposed(const Matriz* m) { return m ? m->Transpose() : nullptr; }

// The sample's own polychoric correlations of the N x P data x, with
// thresholds sized from the data's range; null when the data cannot be
// tabulated.
Matriz* ResamplePolychoric(const Matriz* x, Matriz** thresholdsOut)
{
    const Matriz* minima = Transposed(x->ColumnMinima());  // P x 1
    const Matriz* maxima = Transposed(x->ColumnMaxima());
    const int lo = static_cast<int>(minima->Min());
    const int hi = static_cast<int>(maxima->Max());
    *thresholdsOut = Matriz::Zeros(x->m_cols, std::max(hi - lo, 1));
    return x->PolychoricWithTables(minima, maxima, thresholdsOut, nullptr);
}

// Resets the smoothing records of a run: the records' matrices belonged to
// an earlier scope.
void ForgetSmoothingMatrices(CSmoothingResult* record)
{
    if (!record) return;
    record->m_beforeAfter = nullptr;
    record->m_smoothedVariables = nullptr;
    record->m_pcdi = nullptr;
}

DescriptivesSettings DescriptivesSettingsOf(const KalderOptions& o, const CGroupDataset* total, int reportedType,
                                           const std::vector<std::string>& externalLabels)
{
    DescriptivesSettings s;
    s.dispersionMatrix = reportedType;
    s.module = o.m_module == 2 ? 2 : 1;
    s.numGroups = std::max(o.m_numGroups, 1);
    if (o.m_numGroups > 1 && o.m_groupSelection && o.m_groupDatasets) {
        for (int i = 0; i < o.m_groupSelection->m_rows; ++i) {
            const int g = static_cast<int>(o.m_groupSelection->m_elements[i][0]);
            if (g < 0 || g >= o.m_numGroups) continue;
            const CGroupDataset& group = o.m_groupDatasets[g];
            s.includedGroups.push_back({group.m_name, group.m_numRows, group.m_numCompleteRows});
        }
    }
    // The external variables, with their values observed for the
    // participants of the total data set.
    s.showExternal = o.m_externalVariablesAllowed != 0 && o.m_externalDataLoaded != 0 && o.m_externalData &&
                     o.m_externalMissing && total && total->m_rowMap;
    s.externalLabelsLoaded = o.m_externalLabelsLoaded != 0;
    if (s.showExternal) {
        const int count = std::min(o.m_numExternalVariables, o.m_externalData->m_cols);
        MatrixScope scope;
        for (int e = 0; e < count; ++e) {
            ExternalVariableValues v;
            if (e < static_cast<int>(externalLabels.size())) v.label = externalLabels[e];
            const Matriz* observed =
                SelectObservedCriterionValues(total->m_rowMap, o.m_externalData, o.m_externalMissing, e);
            for (int i = 0; observed && i < observed->m_rows; ++i) v.observed.push_back(observed->m_elements[i][0]);
            s.external.push_back(std::move(v));
        }
    }
    return s;
}

}  // namespace

bool HasDataToAnalyse(const KalderOptions& options)
{
    const CGroupDataset* total = options.m_totalDataset;
    if (!total || !options.m_variableSelection) return false;
    return options.m_dispersionMatrix == 4 ? total->m_userMatrix != nullptr : total->m_completeData != nullptr;
}

bool UsesGradedScores(const KalderOptions& o) { return o.m_dispersionMatrix == 3 && o.m_gradedScores == 1; }

const Matriz* AnalysedDataOf(const RunContext& run) { return run.dataset ? run.dataset->m_analysedData : nullptr; }

bool IsRobustBootstrapRun(const KalderOptions& o)
{
    return o.m_bootstrap != 0 && o.m_robustAnalyses != 0 && o.m_dispersionMatrix != 4;
}

int AnalysedTypeOfEfa(const KalderOptions& o)
{
    const int t = o.m_dispersionMatrix;
    return t < 1 || t > 4 || t == 1 ? 2 : t;
}

namespace {

Matriz*& CandidateOf(CResample& r, int type)
{
    return type == 1 ? r.m_covariance : type == 2 ? r.m_pearson : r.m_polychoric;
}

}  // namespace

void MakeResampleCandidates(CResample* set, int type, int numVariables, int thresholdColumns, bool withStdDevs)
{
    if (!set || type < 1 || type > 3) return;
    RunReplicates("resample candidate matrices", set[0].m_count, [&](int i) {
        CResample& r = set[i];
        Matriz*& m = CandidateOf(r, type);
        if (!m) m = Matriz::Zeros(numVariables, numVariables);
        if (type == 3 && !r.m_thresholds) r.m_thresholds = Matriz::Zeros(numVariables, thresholdColumns);
        if (withStdDevs && !r.m_stdDevs) r.m_stdDevs = Matriz::Zeros(1, numVariables);
    });
}

bool ResampleCandidatesMade(const CResample* set, int type)
{
    if (!set || type < 1 || type > 3) return false;
    for (int i = 0; i < set[0].m_count; ++i) {
        CResample& r = const_cast<CResample&>(set[i]);
        if (!CandidateOf(r, type) || (type == 3 && !r.m_thresholds)) return false;
    }
    return true;
}

void MakeResampleMatricesForRun(KalderOptions& o)
{
    CGroupDataset* total = o.m_totalDataset;
    const int type = AnalysedTypeOfEfa(o);
    if (!total || !total->m_completeData || type == 4) return;
    const Matriz* data = total->m_completeData;
    const int p = data->m_cols;
    // Thresholds for the range of codes of all P variables.
    // Thresholds for the range of codes of all P variables; a run refuses
    // polychoric correlations of included variables with more categories
    // than the tables hold (RunRefusal), so no selection needs more columns.
    int columns = 1;
    if (type == 3 && data->m_rows > 0) {
        MatrixScope scope;
        const double range = data->Max() - data->Min();
        columns = static_cast<int>(std::clamp(range, 1.0, kMaxPolychoricCategories - 1.0));
    }
    if (o.m_bootstrap != 0 && o.m_robustAnalyses != 0) {
        MakeResampleCandidates(total->m_bootstrapSet, type, p, columns, true);
        if (o.m_bootstrapCiMethod == 2) MakeResampleCandidates(total->m_jackknifeSet, type, p, columns, true);
    }
    if (o.m_crossValidationPossible != 0) MakeResampleCandidates(total->m_crossValidationSet, type, p, columns, false);
}

// ---- refusals before the run ----

namespace {

// The polychoric tables hold every code from the smallest to the largest:
// their number, counted over the included variables' complete rows before
// anything is made for it, must stay within what they can hold.
std::string PolychoricCodesRefusal(const KalderOptions& o)
{
    const CGroupDataset* total = o.m_totalDataset;
    if (o.m_dispersionMatrix != 3 || !total || !total->m_completeData) return {};
    const Matriz* data = total->m_completeData;
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (const int j : IncludedVariables(o.m_variableSelection)) {
        if (j >= data->m_cols) continue;
        for (int i = 0; i < data->m_rows; ++i) {
            const double v = data->m_elements[i][j];
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    }
    if (!any || hi - lo + 1.0 <= kMaxPolychoricCategories) return {};
    return StringPrintf("The polychoric correlations cannot be computed: the codes of the items run from %.15g to "
                        "%.15g, which makes %.15g categories, and at most %i categories can be tabulated. Please "
                        "recode the items into consecutive categories, or analyse Pearson correlations.",
                        lo, hi, hi - lo + 1.0, kMaxPolychoricCategories);
}

// A target rotation needs a target of one row per variable of the data and
// one column per factor (per group factor in a bifactor model, whose
// general factor has no column of the target).
std::string TargetShapeRefusal(const KalderOptions& o)
{
    const CGroupDataset* total = o.m_totalDataset;
    // A run without factors rotates nothing.
    if (o.m_rotateToTarget != 1 || o.m_hasTarget != 1 || o.m_numFactors < 1 || !total || !total->m_userTargetMatrix)
        return {};
    const Matriz* variablesOf = o.m_dispersionMatrix == 4 ? total->m_userMatrix : total->m_completeData;
    if (!variablesOf) return {};
    const int variables = o.m_dispersionMatrix == 4 ? variablesOf->m_rows : variablesOf->m_cols;
    const Matriz* target = total->m_userTargetMatrix;
    if (target->m_rows == variables && target->m_cols == o.m_numFactors) return {};
    return StringPrintf("The rotation target does not fit this analysis: the target has %i rows and %i columns, but "
                        "the analysis has %i variables and %i factors%s, and a target needs one row for each variable "
                        "and one column for each factor. Please read a target of %i rows and %i columns, or choose a "
                        "rotation to factor simplicity.",
                        target->m_rows, target->m_cols, variables, o.m_numFactors,
                        o.m_pureBifactor == 1 ? " besides the general factor" : "", variables, o.m_numFactors);
}

}  // namespace

std::string RunRefusal(const KalderOptions& options, bool exploratory)
{
    std::string refusal = PolychoricCodesRefusal(options);
    if (refusal.empty() && exploratory) refusal = TargetShapeRefusal(options);
    return refusal;
}

// ---- selection ----

namespace {

bool HasUnitDiagonal(const Matriz& m)
{
    for (int i = 0; i < m.m_rows; ++i)
        if (m.m_elements[i][i] != 1.0) return false;
    return true;
}

// Factor analysis of a user matrix is an analysis of correlations: a matrix
// of variances and covariances S is analysed as D^-1/2 S D^-1/2 (D the
// variances), so that every stage, from the adequacy and the smoothing to
// the reliabilities, reads a correlation matrix. A matrix whose diagonal is
// exactly 1 is left as it is.
void TakeUserMatrix(RunContext& run)
{
    CGroupDataset* total = run.dataset;
    const Matriz& s = *total->m_dispersion;
    if (HasUnitDiagonal(s)) return;
    total->m_dispersion = s.CorrelationsOfCovariances();
    run.results.userMatrixRescaled = true;
    run.results.userMatrixExcess = PrintedCorrelationExcess(*total->m_dispersion);
}

}  // namespace

void RunSelectionStage(RunContext& run)
{
    AnnounceStage(run.host, "Selecting items to be analysed...");
    // A data file read but no kind of matrix chosen yet: the run analyses
    // Pearson correlations, the option's start value, and says so; the run
    // frame puts the option back at the end.
    KalderOptions& o = run.options;
    if (o.m_dispersionMatrix < 1 || o.m_dispersionMatrix > 4) {
        run.results.dispersionTypeReplaced = true;
        o.m_dispersionMatrix = 2;
    }
    SelectVariables(o);
    if (o.m_dispersionMatrix == 4) TakeUserMatrix(run);
}

void RunAnalysisSetupStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    if (o.m_dispersionMatrix != 4) {
        res.numAnalysed = total->m_analysedData->m_cols;
        res.numFileVariables = total->m_completeData->m_cols;
    } else {
        res.numAnalysed = res.numFileVariables = total->m_dispersion->m_rows;
    }
    const int p = res.numAnalysed;
    if (res.dispersionTypeReplaced) {
        std::fprintf(*run.report,
                     "WARNING: No kind of dispersion matrix was chosen for this analysis; Pearson correlations are "
                     "analysed.\n\n");
        WriteSectionSeparator(run.report);
    }
    if (res.userMatrixExcess.Found()) {
        const CorrelationExcess& e = res.userMatrixExcess;
        std::fprintf(*run.report,
                     "WARNING: Row %i, column %i of the variance/covariance matrix makes a correlation of %.3f: the "
                     "matrix seems to be printed with too few decimals, and correlations above 1 distort every "
                     "result of this analysis.\n\n",
                     VariableNumber(o.m_selectedVariables, e.row), VariableNumber(o.m_selectedVariables, e.column),
                     e.correlation);
        WriteSectionSeparator(run.report);
    }
    res.robustMeanVariance = Matriz::Zeros(p, 1);
    res.robustWeights = Matriz::Zeros(p, 1);
    if (o.m_duramix) {
        o.m_duramix->m_eigenvalues = Matriz::Zeros(p, 1);
        o.m_duramix->m_eigenvalueProportions = Matriz::Zeros(p, 1);
        o.m_duramix->m_cumulativeProportions = Matriz::Zeros(p, 1);
    }
    // An exploratory run analyses Pearson correlations when covariances were
    // chosen; the run frame puts the requested type back at every end.
    // The writers that name the kind of matrix name the one the user asked
    // for.
    const int requested = o.m_requestedDispersionMatrix;
    res.reportedType = requested >= 1 && requested <= 4 ? requested : o.m_dispersionMatrix;
    if (o.m_dispersionMatrix == 1) o.m_dispersionMatrix = 2;
    o.m_eapScoresReady = 0;
    // Without bootstrap samples (none could be drawn) nothing is resampled.
    res.robustBootstrapRun = IsRobustBootstrapRun(o) && total->m_bootstrapSet != nullptr;
}

// ---- the sample's dispersion matrix ----

namespace {

// "variable number 3" or "variables number 3, 5 and 7".
std::string VariableList(const std::vector<int>& numbers)
{
    std::string text = numbers.size() == 1 ? "variable number " : "variables number ";
    for (size_t k = 0; k < numbers.size(); ++k) {
        if (k > 0) text += k + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[k]);
    }
    return text;
}

constexpr const char* kDispersionNotComputed = "The dispersion matrix of the analysed variables could not be computed: ";

// Why the correlations of the analysed data x (null: a matrix of the user's)
// are not numbers: its columns without variance (every value equal) and
// those holding values that are not numbers, named by their numbers in the
// data file.
std::string DispersionNotFiniteCause(const Matriz* x, const Matriz* selectedVariables)
{
    const std::string unnamed = std::string(kDispersionNotComputed) + "it holds values that are not numbers.";
    if (!x) return unnamed;
    std::vector<int> constant, notNumbers;
    for (int j = 0; j < x->m_cols; ++j) {
        bool finite = true, varies = false;
        for (int i = 0; i < x->m_rows; ++i) {
            const double v = x->m_elements[i][j];
            finite = finite && std::isfinite(v);
            varies = varies || v != x->m_elements[0][j];
        }
        if (!finite) notNumbers.push_back(VariableNumber(selectedVariables, j));
        else if (!varies) constant.push_back(VariableNumber(selectedVariables, j));
    }
    if (constant.empty() && notNumbers.empty()) return unnamed;
    std::string cause = kDispersionNotComputed;
    if (!constant.empty())
        cause += VariableList(constant) + (constant.size() == 1 ? " has" : " have") + " zero variance";
    if (!constant.empty() && !notNumbers.empty()) cause += "; ";
    if (!notNumbers.empty())
        cause += VariableList(notNumbers) + (notNumbers.size() == 1 ? " holds" : " hold") +
                 " values that are not numbers";
    return cause + ".";
}

}  // namespace

StageEnd RunSampleDispersionStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    const int type = o.m_dispersionMatrix;
    const int p = res.numAnalysed;
    AnnounceStage(run.host, "Computing dispersion matrix...");

    const Matriz* x = total->m_analysedData;
    if (o.m_detailedOutput != 0 && type != 4)
        WriteDescriptives(x, total->m_numCompleteRows, DescriptivesSettingsOf(o, total, res.reportedType, run.host.ExternalLabels()), NamingOf(o), run.report);

    // The standard deviations rescale loadings to the metric of covariances;
    // a user matrix is analysed as correlations and has none.
    if (type != 4) res.standardDeviations = x->ColumnStdDevs();

    if (type == 2) {
        total->m_dispersion = x->CorrelationMatrix();
    } else if (type == 3) {
        const int k = std::max(o.m_numCategories, 2);
        o.m_polychoricThresholds = Matriz::Zeros(p, k - 1);
        Matriz* r = x->PolychoricWithTables(o.m_variableMinima, o.m_variableMaxima, &o.m_polychoricThresholds, nullptr);
        if (!r) {
            // Codes that cannot be tabulated: the run goes on with Pearson
            // correlations and says so.
            std::fprintf(*run.report,
                         "WARNING: The polychoric correlations could not be computed from these data (codes out of "
                         "range or not integers).\n         Pearson correlations are analysed instead.\n\n");
            WriteSectionSeparator(run.report);
            res.reportedType = 2;
            r = x->CorrelationMatrix();
        }
        total->m_dispersion = r;
    }
    if (type != 4) res.pearson = x->CorrelationMatrix();
    if (!AllFinite(total->m_dispersion)) {
        res.stopCause = DispersionNotFiniteCause(type == 4 ? nullptr : x, o.m_selectedVariables);
        return StageEnd::DispersionNotFinite;
    }

    if (NeedsSmoothing(total->m_dispersion)) {
        o.m_notPositiveDefinite = 1;
        res.notPositiveDefinite = true;
        const std::string text = SmoothingStageText(o.m_smoothingMethod);
        if (!text.empty()) AnnounceStage(run.host, text);
        if (type == 4) res.unsmoothedUserMatrix = total->m_dispersion->Copy();
        total->m_dispersion =
            SmoothCorrelationMatrix(total->m_dispersion, total->m_smoothing, o.m_smoothingMethod, o.m_analysedSampleSize);
    }
    res.dispersion = total->m_dispersion;
    if (res.notPositiveDefinite &&
        WriteSmoothingReport(*total->m_smoothing, o.m_smoothingMethod, o.m_selectedVariables, run.report) != 0)
        return StageEnd::SmoothingStop;
    return StageEnd::Continue;
}

// ---- resamples ----

bool ResampleMatricesComputed(const CResample* set, int type)
{
    if (!set || set[0].m_count < 1) return false;
    const CResample& first = set[0];
    const Matriz* m = type == 1 ? first.m_covariance : type == 2 ? first.m_pearson : first.m_polychoric;
    if (!m || m->m_rows < 1) return false;
    return type == 1 ? m->m_elements[0][0] > 0.0 : m->m_elements[0][0] >= 1.0;
}

bool DecideBootstrapReuse(KalderOptions& o, const CGroupDataset* dataset)
{
    const int type = o.m_dispersionMatrix;
    int* ready = type == 1 ? &o.m_bootstrapCovariancesReady
                 : type == 2 ? &o.m_bootstrapPearsonReady
                 : type == 3 ? &o.m_bootstrapPolychoricReady
                             : nullptr;
    if (!ready) return false;
    bool reused = *ready == 1;
    // BCa intervals need the extended samples' matrices too: a first BCa
    // run after a run with percentile intervals finds them missing.
    if (reused && o.m_bootstrapCiMethod == 2 && dataset->m_jackknifeSet &&
        !ResampleMatricesComputed(dataset->m_jackknifeSet, type))
        reused = false;
    *ready = 1;
    o.m_bootstrapDispersionReused = reused ? 1 : 0;
    return reused;
}

namespace {

// A polychoric matrix of a resample into its own matrices: smoothed
// silently when it is not positive definite, and counted.
ResampleSmoothingCount StorePolychoric(CResample& r, Matriz* m, const Matriz* thresholds, const KalderOptions& o)
{
    ResampleSmoothingCount count;
    if (NeedsSmoothing(m)) {
        count.smoothed = 1;
        CSmoothingResult scratch;
        CSmoothingResult* record = r.m_smoothing ? r.m_smoothing : &scratch;
        record->m_sweetInfo = o.m_groupSmoothing ? o.m_groupSmoothing[0].m_sweetInfo : -1;
        m = SmoothCorrelationMatrix(m, record, o.m_smoothingMethod, o.m_analysedSampleSize);
        if (record->m_status == 1 || NeedsSmoothing(m)) count.failed = 1;
        // The record's tables die with the sample's pass.
        ForgetSmoothingMatrices(record);
    }
    CopyInto(m, r.m_polychoric);
    CopyInto(thresholds, r.m_thresholds);
    return count;
}

}  // namespace

ResampleSmoothingCount ComputeResampleDispersion(CResample& r, int type, bool withStdDevs, const KalderOptions& o)
{
    // A bootstrap sample's covariances or correlations straight from the
    // rows it drew: no copy of its data is made.
    if ((type == 1 || type == 2) && r.m_source && r.m_duplicatedRow < 0) {
        thread_local std::vector<int> rows;
        BootstrapSampleRows(r, rows);
        SampleDispersion(*r.m_source, rows.data(), static_cast<int>(rows.size()),
                         type == 1 ? DispersionKind::kCovariance : DispersionKind::kCorrelation,
                         type == 1 ? r.m_covariance : r.m_pearson, withStdDevs ? r.m_stdDevs : nullptr);
        return {};
    }
    // One pass, one scope: every temporary of the sample dies here, the
    // results are copied into the resample's own matrices.
    MatrixScope pass;
    const Matriz* x = r.m_source ? ResampleData(r) : r.m_data;
    if (withStdDevs && r.m_stdDevs) CopyInto(x->ColumnStdDevs(), r.m_stdDevs);
    if (type == 1) {
        CopyInto(x->CovarianceMatrix(), r.m_covariance);
    } else if (type == 2) {
        CopyInto(x->CorrelationMatrix(), r.m_pearson);
    } else if (type == 3) {
        Matriz* thresholds = nullptr;
        Matriz* m = ResamplePolychoric(x, &thresholds);
        const bool failed = m == nullptr;
        if (failed) m = x->CorrelationMatrix();
        ResampleSmoothingCount count = StorePolychoric(r, m, thresholds, o);
        count.polychoricFailed = failed ? 1 : 0;
        return count;
    }
    return {};
}

void CountResampleSmoothing(const ResampleSmoothingCount& sample, RunContext& run, const char* set,
                            ResampleSmoothingCount& count)
{
    count += sample;
    if (sample.smoothed == 0) return;
    const std::string text = ResampleSmoothingStageText(run.options.m_smoothingMethod, set);
    if (!text.empty()) AnnounceStage(run.host, text);
}

// ---- the extended samples ----

const Matriz* ExtendedSetSource(const CResample* set)
{
    if (!set || set[0].m_count < 1) return nullptr;
    const Matriz* base = set[0].m_source;
    const int n = set[0].m_count;
    if (!base || base->m_rows != n) return nullptr;
    for (int j = 0; j < n; ++j)
        if (set[j].m_source != base || set[j].m_duplicatedRow != j) return nullptr;
    return base;
}

void ComputeExtendedSampleDispersion(const ExtendedSampleDispersion& base, CResample& r, int type)
{
    if (type == 1)
        base.Compute(r.m_duplicatedRow, DispersionKind::kCovariance, r.m_covariance, r.m_stdDevs);
    else
        base.Compute(r.m_duplicatedRow, DispersionKind::kCorrelation, r.m_pearson, r.m_stdDevs);
}

bool ComputeExtendedDispersion(CResample* set, int type, ResampleLoopProgress* progress)
{
    const Matriz* source = ExtendedSetSource(set);
    if (!source || (type != 1 && type != 2)) return false;
    const ExtendedSampleDispersion base(*source);
    RunReplicates(
        "extended sample dispersion", source->m_rows,
        [&](int j) { ComputeExtendedSampleDispersion(base, set[j], type); },
        [&](int j) {
            if (progress) progress->SampleDone(j);
        });
    return true;
}

// ---- polychoric correlations of the extended samples ----
//
// Extended sample j is the data with row j once more. For a pair of
// variables its contingency table is the data's table with one more case in
// the cell of row j's two codes, and the two-step estimate (thresholds from
// the margins, rho by maximum likelihood from the Pearson start of the same
// two columns) depends on nothing else. So a pair has at most K^2 distinct
// estimates over all N extended samples, one per cell: they are computed
// once each, on the two columns with the cell's case appended, and each
// sample's matrix is assembled from them.
namespace {

struct PairEstimates {
    std::vector<double> rho;          // by cell a K + b; NaN: not computed yet
    std::vector<double> thresholds;   // by cell: K - 1 of the first variable, K - 1 of the second
    std::vector<char> failed;
};

}  // namespace

bool ComputeExtendedPolychoric(CResample* set, RunContext& run, ResampleSmoothingCount& count,
                               ResampleLoopProgress* progress)
{
    const Matriz* base = ExtendedSetSource(set);
    if (!base) return false;
    const int n = base->m_rows;
    const int p = base->m_cols;
    if (p < 2) return false;

    // Integer codes within the common range, as the tabulation needs them.
    double low = base->m_elements[0][0];
    double high = low;
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < p; ++v) {
            const double c = base->m_elements[i][v];
            if (!std::isfinite(c) || c != std::floor(c)) return false;
            low = std::min(low, c);
            high = std::max(high, c);
        }
    const int lo = static_cast<int>(low);
    const int k = static_cast<int>(high) - lo + 1;
    if (k < 2) return false;

    const int cells = k * k;
    std::vector<PairEstimates> pairs(static_cast<size_t>(p) * p);
    auto pairAt = [&](int a, int b) -> PairEstimates& { return pairs[static_cast<size_t>(a) * p + b]; };
    for (int a = 0; a < p - 1; ++a)
        for (int b = a + 1; b < p; ++b) {
            PairEstimates& e = pairAt(a, b);
            e.rho.assign(cells, std::nan(""));
            e.thresholds.assign(static_cast<size_t>(cells) * 2 * (k - 1), 0.0);
            e.failed.assign(cells, 0);
        }

    // The estimate of pair (a, b) with one more case in cell `cell`.
    auto estimate = [&](int a, int b, int cell) {
        PairEstimates& e = pairAt(a, b);
        MatrixScope scope;
        Matriz* two = Matriz::Zeros(n + 1, 2);
        for (int i = 0; i < n; ++i) {
            two->m_elements[i][0] = base->m_elements[i][a];
            two->m_elements[i][1] = base->m_elements[i][b];
        }
        two->m_elements[n][0] = lo + cell / k;
        two->m_elements[n][1] = lo + cell % k;
        Matriz* minima = Matriz::Filled(2, 1, lo);
        Matriz* maxima = Matriz::Filled(2, 1, lo + k - 1);
        Matriz* thresholds = Matriz::Zeros(2, k - 1);
        const Matriz* r = two->PolychoricWithTables(minima, maxima, &thresholds, nullptr);
        if (!r) {
            e.failed[cell] = 1;
            return;
        }
        e.rho[cell] = r->m_elements[0][1];
        double* t = &e.thresholds[static_cast<size_t>(cell) * 2 * (k - 1)];
        for (int m = 0; m < k - 1; ++m) {
            t[m] = thresholds->m_elements[0][m];
            t[k - 1 + m] = thresholds->m_elements[1][m];
        }
    };
    auto cellOf = [&](const double* row, int a, int b) {
        return (static_cast<int>(row[a]) - lo) * k + (static_cast<int>(row[b]) - lo);
    };

    // First the estimates of every cell that some row falls in, each pair on
    // its own; then the samples, each from the estimates of its row's cells.
    std::vector<std::pair<int, int>> pairList;
    for (int a = 0; a < p - 1; ++a)
        for (int b = a + 1; b < p; ++b) pairList.emplace_back(a, b);
    RunReplicates("extended polychoric pairs", static_cast<int>(pairList.size()), [&](int q) {
        const auto [a, b] = pairList[q];
        std::vector<char> occurs(cells, 0);
        for (int j = 0; j < n; ++j) occurs[cellOf(base->m_elements[j], a, b)] = 1;
        for (int cell = 0; cell < cells; ++cell)
            if (occurs[cell]) estimate(a, b, cell);
    });

    const char* setName = "jackknife";
    std::vector<ResampleSmoothingCount> sampleCounts(n);
    RunReplicates(
        "extended polychoric samples", n,
        [&](int j) {
            CResample& r = set[j];
            MatrixScope pass;
            const double* row = base->m_elements[j];
            Matriz* m = Matriz::Identity(p);
            Matriz* thresholds = Matriz::Zeros(p, k - 1);
            bool failed = false;
            for (int a = 0; a < p - 1 && !failed; ++a)
                for (int b = a + 1; b < p; ++b) {
                    const int cell = cellOf(row, a, b);
                    const PairEstimates& e = pairAt(a, b);
                    if (e.failed[cell]) {
                        failed = true;
                        break;
                    }
                    m->m_elements[a][b] = m->m_elements[b][a] = e.rho[cell];
                    // A variable's thresholds come from its pair with the
                    // next variable, the last one's from the pair of the
                    // last two.
                    const double* t = &e.thresholds[static_cast<size_t>(cell) * 2 * (k - 1)];
                    if (b == a + 1)
                        for (int q = 0; q < k - 1; ++q) thresholds->m_elements[a][q] = t[q];
                    if (a == p - 2)
                        for (int q = 0; q < k - 1; ++q) thresholds->m_elements[b][q] = t[k - 1 + q];
                }
            const Matriz* x = ResampleData(r);
            if (r.m_stdDevs) CopyInto(x->ColumnStdDevs(), r.m_stdDevs);
            if (failed) m = x->CorrelationMatrix();
            sampleCounts[j] = StorePolychoric(r, m, thresholds, run.options);
            sampleCounts[j].polychoricFailed = failed ? 1 : 0;
        },
        [&](int j) {
            CountResampleSmoothing(sampleCounts[j], run, setName, count);
            if (progress) progress->SampleDone(j);
        });
    return true;
}

void WriteResampleSmoothingWarning(const char* setName, int numSamples, const ResampleSmoothingCount& c,
                                   ReportStream* report)
{
    if (c.failed == 0 && c.polychoricFailed == 0) return;
    if (c.failed > 0)
        std::fprintf(*report,
                     "WARNING: In %i of the %i %s the smoothing did not reach a positive definite correlation "
                     "matrix;\n         their last smoothed matrices are analysed.\n\n",
                     c.failed, numSamples, setName);
    if (c.polychoricFailed > 0)
        std::fprintf(*report,
                     "WARNING: In %i of the %i %s the polychoric correlations could not be computed;\n"
                     "         their Pearson correlations are analysed.\n\n",
                     c.polychoricFailed, numSamples, setName);
    WriteSectionSeparator(report);
}

namespace {

void WriteNoRoomWarning(const char* setName, const char* consequence, ReportStream* report)
{
    std::fprintf(*report, "WARNING: The %s have no room for their dispersion matrices; %s.\n\n", setName, consequence);
    WriteSectionSeparator(report);
}

// The first `count` records of a set, one pass each, with the loop's
// progress.
void ComputeSetDispersion(CResample* set, int count, int type, bool withStdDevs, RunContext& run, const char* setName,
                          ResampleSmoothingCount& smoothing, ResampleLoopProgress& progress)
{
    std::vector<ResampleSmoothingCount> sampleCounts(count);
    RunReplicates(
        "resample dispersion", count,
        [&](int i) { sampleCounts[i] = ComputeResampleDispersion(set[i], type, withStdDevs, run.options); },
        [&](int i) {
            CountResampleSmoothing(sampleCounts[i], run, setName, smoothing);
            progress.SampleDone(i);
        });
    progress.Finish();
}

}  // namespace

void RunBootstrapDispersionStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    if (!res.robustBootstrapRun || !total->m_bootstrapSet) return;
    const int type = o.m_dispersionMatrix;

    if (!ResampleCandidatesMade(total->m_bootstrapSet, type) ||
        (o.m_bootstrapCiMethod == 2 && total->m_jackknifeSet && !ResampleCandidatesMade(total->m_jackknifeSet, type))) {
        // The driver makes them before the run; without them no resample
        // result would be kept.
        WriteNoRoomWarning("bootstrap samples", "the analysis goes on without bootstrap intervals", run.report);
        res.robustBootstrapRun = false;
        return;
    }
    res.bootstrapDispersionReused = DecideBootstrapReuse(o, total);
    if (!res.bootstrapDispersionReused) {
        AnnounceStage(run.host, "Computing dispersion in bootstrap samples...");
        CResample* set = total->m_bootstrapSet;
        const int b = std::min(o.m_bootstrapSamples, set[0].m_count);
        ResampleLoopProgress progress(ProgressStage::BootstrapDispersion, b);
        ComputeSetDispersion(set, b, type, true, run, "bootstrap", res.bootstrapSmoothing, progress);

        // The extended samples of BCa intervals: decided by the interval
        // method of this run.
        CResample* extended = total->m_jackknifeSet;
        if (o.m_bootstrapCiMethod == 2 && extended) {
            AnnounceStage(run.host, "Computing dispersion in extended samples for BCa bootstrap...");
            const int n = extended[0].m_count;
            ResampleLoopProgress extendedProgress(ProgressStage::ExtendedDispersion, n);
            if (type == 3 ? ComputeExtendedPolychoric(extended, run, res.jackknifeSmoothing, &extendedProgress)
                          : ComputeExtendedDispersion(extended, type, &extendedProgress))
                extendedProgress.Finish();
            else
                ComputeSetDispersion(extended, n, type, true, run, "jackknife", res.jackknifeSmoothing,
                                     extendedProgress);
        }
        o.m_bootstrapDispersionReused = 1;
        WriteResampleSmoothingWarning("bootstrap samples", b, res.bootstrapSmoothing, run.report);
        if (extended)
            WriteResampleSmoothingWarning("extended samples for BCa intervals", extended[0].m_count,
                                          res.jackknifeSmoothing, run.report);
    }
    PrepareBootstrapMatrices(o);
}

bool CrossValidationSamplesWanted(const KalderOptions& o, const CGroupDataset* total)
{
    const bool wanted = (o.m_retamCrossValidation != 0 && o.m_rotateToTarget == 1 && o.m_numFactors >= 2) ||
                        o.m_diana != 0;
    return o.m_crossValidationPossible != 0 && wanted && o.m_dispersionMatrix != 4 && total &&
           total->m_crossValidationSet;
}

void RunCrossValidationDispersionStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    if (!CrossValidationSamplesWanted(o, total)) return;
    const int type = o.m_dispersionMatrix;
    if (!ResampleCandidatesMade(total->m_crossValidationSet, type)) {
        WriteNoRoomWarning("crossvalidation samples", "they are not analysed", run.report);
        return;
    }
    int* ready = type == 1 ? &o.m_crossValidationCovariancesReady
                 : type == 2 ? &o.m_crossValidationPearsonReady
                             : &o.m_crossValidationPolychoricReady;
    res.crossValidationDispersionReused = *ready == 1;
    o.m_crossValidationDispersionReused = res.crossValidationDispersionReused ? 1 : 0;
    *ready = 1;
    if (!res.crossValidationDispersionReused) {
        AnnounceStage(run.host, "Computing dispersion in random samples for crossvalidation studies...");
        CResample* set = total->m_crossValidationSet;
        const int k = set[0].m_count;
        ResampleLoopProgress progress(ProgressStage::RetamDispersion, k, false);
        ComputeSetDispersion(set, k, type, false, run, "crossvalidation", res.crossValidationSmoothing, progress);
        o.m_crossValidationDispersionReused = 1;
        WriteResampleSmoothingWarning("crossvalidation samples", k, res.crossValidationSmoothing, run.report);
    }
    PrepareCrossValidationMatrices(o);
}

// ---- sections, ACV, adequacy ----

void RunSolomonStage(RunContext& run)
{
    const KalderOptions& o = run.options;
    if (o.m_solomonSplit == 0 || o.m_numGroups < 2 || !o.m_groupDatasets) return;
    const CGroupDataset& first = o.m_groupDatasets[0];
    const CGroupDataset& second = o.m_groupDatasets[1];
    if (!first.m_completeData || !second.m_completeData) return;
    MatrixScope scope;
    WriteSolomonSplit(ComputeKmo(*first.m_completeData->CorrelationMatrix()),
                      ComputeKmo(*second.m_completeData->CorrelationMatrix()), run.report);
}

void RunDispersionSectionsStage(RunContext& run, bool confirmatory)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_detailedOutput == 0 && !confirmatory) return;
    if (!res.notPositiveDefinite)
        WriteDispersionMatrix(res.dispersion, res.reportedType, o.m_selectedVariables, run.report);
    // The correlations' intervals need the bootstrap samples' matrices,
    // which only a robust bootstrap run computes.
    if (o.m_bootstrap == 0 || o.m_bootstrapCiMethod == 0 || o.m_dispersionMatrix == 4 ||
        o.m_printCovarianceIntervals != 1 || !res.robustBootstrapRun)
        return;
    const CResample* set = run.dataset->m_bootstrapSet;
    ResampleMatrices replicates;
    for (int b = 0; b < std::min(o.m_bootstrapSamples, set[0].m_count); ++b) replicates.push_back(set[b].m_dispersion);
    IntervalListingSettings settings;
    settings.kind = o.m_bootstrapCiMethod == 2 ? IntervalKind::kBc : IntervalKind::kPercentile;
    settings.confidenceLevel = o.m_confidenceLevel;
    WriteCorrelationIntervals(res.dispersion, replicates, settings, NamingOf(o), run.report);
}

void RunAcvStage(RunContext& run)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    if (o.m_robustAnalyses != 1 || o.m_dispersionMatrix == 4) return;
    const int p = res.numAnalysed;
    const int q = p * (p - 1) / 2;
    if (q < 1) return;

    res.pairIndex = Matriz::Zeros(q, 2);
    const bool fromBootstrap = o.m_bootstrap != 0 && total->m_bootstrapSet && o.m_acvBootstrapSamples != 0;
    if (o.m_bootstrap != 0 && total->m_bootstrapSet) {
        AnnounceStage(run.host, "Computing ACV matrix (estimated with bootstrap sampling)...");
    } else {
        AnnounceStage(run.host, "Computing ACV matrix (analytically estimated)...");
    }
    FillCorrelationPairIndex(res.pairIndex);
    if (fromBootstrap) {
        const int b = std::min({o.m_acvBootstrapSamples, o.m_bootstrapSamples, total->m_bootstrapSet[0].m_count});
        res.acvEstimate = PrepareAcvBootstrap(total->m_bootstrapSet, b);
    } else if (o.m_dispersionMatrix == 3) {
        res.acvEstimate = PrepareAcvPolychoric(total->m_analysedData, res.dispersion, o.m_polychoricThresholds,
                                               o.m_variableMaxima, o.m_variableMinima);
    } else {
        res.acvEstimate = PrepareAcvPearson(total->m_analysedData, res.dispersion);
    }
    if (!res.acvEstimate) {
        std::fprintf(*run.report,
                     "WARNING: The asymptotic covariance matrix of the correlations could not be estimated;\n"
                     "         the robust rotation weights are not used.\n\n");
        WriteSectionSeparator(run.report);
        res.pairIndex = nullptr;
        return;
    }
    res.acvVariances = res.acvEstimate->Variances();
    if (o.m_printAcvMatrix != 0)
        WriteAsymptoticCovarianceMatrix(WholeAcv(run), res.pairIndex, o.m_selectedVariables, res.reportedType,
                                        run.report);
    res.robustMeanVariance = Matriz::Zeros(p, 1);
    res.robustWeights = Matriz::Zeros(p, 1);
    ComputeRobustRotationWeights(res.acvVariances, res.pairIndex, &res.robustMeanVariance, &res.robustWeights);
}

const Matriz* WholeAcv(RunContext& run)
{
    RunResults& res = run.results;
    if (!res.acv && res.acvEstimate && res.acvVariances) res.acv = res.acvEstimate->Whole();
    return res.acv;
}

namespace {

AdequacySectionValues SectionValuesOf(const AdequacyValues& v, int type, int p, int n)
{
    AdequacySectionValues s;
    s.matrixType = type;
    s.numVariables = p;
    s.determinant = v.determinant;
    s.sampleSize = n;
    s.bartlett = v.bartlett.defined ? v.bartlett.chiSquare : -1.0;
    s.kmo = v.kmo;
    s.kmoFromPearson = v.samplePearsonFallback;
    Matriz* msa = Matriz::Zeros(p, 1);
    for (int i = 0; i < p && i < static_cast<int>(v.msa.size()); ++i) msa->m_elements[i][0] = v.msa[i];
    s.msa = msa;
    return s;
}

// A user matrix has no raw data to fall back on: the KMO and MSA of the
// (standardised) matrix, or with the partial correlations of the matrix as
// read when it was smoothed.
AdequacySectionValues UserMatrixValues(const Matriz& m, const Matriz* asRead, int n)
{
    const int p = m.m_rows;
    AdequacySectionValues s;
    s.matrixType = 4;
    s.numVariables = p;
    s.sampleSize = n;
    s.determinant = m.Determinant();
    const BartlettTest bartlett = ComputeBartlettTest(m, n);
    s.bartlett = bartlett.defined ? bartlett.chiSquare : -1.0;
    const Matriz* k = RescaledToUnitDiagonal(m);
    s.kmo = asRead ? ComputeKmoWithPartials(*k, *asRead) : ComputeKmo(*k);
    s.msa = asRead ? NormedMsaWith(*k, *asRead) : NormedMsa(*k);
    return s;
}

}  // namespace

void RunAdequacyStage(RunContext& run, bool confirmatory)
{
    KalderOptions& o = run.options;
    RunResults& res = run.results;
    CGroupDataset* total = run.dataset;
    const int type = o.m_dispersionMatrix;
    const int p = res.numAnalysed;
    const int n = total->m_numCompleteRows > 0 ? total->m_numCompleteRows : o.m_analysedSampleSize;
    const bool smoothed = res.notPositiveDefinite;
    AnnounceStage(run.host, "Computing fit indices...");
    MatrixScope scope;

    if (!res.robustBootstrapRun) {
        if (smoothed && o.m_smoothingMethod < 1) return;
        AdequacyVariant variant = type == 4 ? (smoothed ? AdequacyVariant::ExploratorySmoothedUser
                                                        : AdequacyVariant::ExploratoryUser)
                                            : (smoothed ? AdequacyVariant::ExploratorySmoothed
                                                        : AdequacyVariant::Exploratory);
        if (confirmatory)
            variant = type == 4 ? AdequacyVariant::ConfirmatoryUser
                                : (smoothed ? AdequacyVariant::ConfirmatorySmoothed : AdequacyVariant::Confirmatory);
        AdequacySectionValues s;
        if (type == 4) {
            s = UserMatrixValues(*res.dispersion, smoothed ? res.unsmoothedUserMatrix : nullptr,
                                 o.m_analysedSampleSize);
        } else {
            AdequacyInput input;
            input.dispersion = res.dispersion;
            input.data = total->m_analysedData;
            input.numCompleteRows = n;
            input.pearson = smoothed ? res.pearson : nullptr;
            const AdequacyValues v =
                ComputeMatrixAdequacy(input, smoothed ? AdequacyForm::kSmoothedPercentile : AdequacyForm::kPercentile);
            s = SectionValuesOf(v, res.reportedType, p, n);
            s.itemLocation = ItemLocationIndices(*total->m_analysedData);
        }
        WriteAdequacySection(variant, s, NamingOf(o), run.report);
    } else {
        AnnounceStage(run.host, "Computing fit indices in bootstrap samples...");
        if (smoothed && o.m_smoothingMethod < 1) return;
        const CResample* set = total->m_bootstrapSet;
        const int b = set ? std::min(o.m_bootstrapSamples, set[0].m_count) : 0;
        AdequacyInput input;
        input.dispersion = res.dispersion;
        input.data = total->m_analysedData;
        input.numCompleteRows = n;
        input.confidenceLevel = o.m_confidenceLevel;
        for (int i = 0; i < b; ++i) input.replicateDispersions.push_back(set[i].m_dispersion);
        // Each sample's raw data, made from its rows when the computation
        // asks: the smoothed forms take every sample's partial correlations
        // from them, the percentile form falls back on their Pearson
        // correlations.
        input.replicateData = [set](int i) -> const Matriz* { return ResampleAnalysedData(set[i]); };
        AdequacyForm form = AdequacyForm::kPercentile;
        if (smoothed) {
            // The confirmatory section gives the KMO's percentile interval
            // whatever the interval method.
            form = o.m_bootstrapCiMethod == 2 && !confirmatory ? AdequacyForm::kSmoothedBc
                                                               : AdequacyForm::kSmoothedPercentile;
            input.pearson = res.pearson;
        }
        const AdequacyValues v = ComputeMatrixAdequacy(input, form);
        if (confirmatory) {
            // The KMO interval alone: the percentile rule, a bound that is
            // not finite replaced by the KMO, the interval moved to hold it,
            // the upper bound capped at 1 (as ComputeMatrixAdequacy gives it).
            AdequacySectionValues values = SectionValuesOf(v, res.reportedType, p, n);
            values.confidenceLevel = o.m_confidenceLevel;
            values.kmoLower = v.kmoLower;
            values.kmoUpper = v.kmoUpper;
            WriteAdequacySection(smoothed ? AdequacyVariant::ConfirmatorySmoothedBootstrap
                                          : AdequacyVariant::ConfirmatoryBootstrap,
                                 values, NamingOf(o), run.report);
        } else {
            WriteMatrixAdequacy(v, form, res.reportedType, o.m_confidenceLevel, NamingOf(o), run.report);
        }
    }
    if (o.m_detailedOutput != 0 && !confirmatory) WriteEigenvalueVariance(res.dispersion, o.m_numFactors, run.report);
}

StageEnd RunEfaDataStages(RunContext& run)
{
    RunAnalysisSetupStage(run);
    const StageEnd dispersion = RunSampleDispersionStage(run);
    if (dispersion != StageEnd::Continue) return dispersion;
    RunBootstrapDispersionStage(run);
    RunCrossValidationDispersionStage(run);
    RunDispersionSectionsStage(run);
    RunAcvStage(run);
    RunAdequacyStage(run);
    return StageEnd::Continue;
}
