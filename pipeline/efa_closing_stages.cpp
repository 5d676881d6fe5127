#include "pipeline/efa_closing_stages.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "indices/diana.h"
#include "indices/factor_scores.h"
#include "indices/graded_eap.h"
#include "indices/person_fit.h"
#include "matrix/matriz.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/efa_rotation_stages.h"
#include "pipeline/efa_study_stages.h"
#include "pipeline/run_frame.h"
#include "pipeline/score_file_check.h"
#include "report/score_sections.h"

namespace {

constexpr int kPrincipalComponents = 1;
constexpr int kUserMatrixType = 4;

// The participants' score sections and files need the participants'
// responses; a user matrix has none.
bool ScoresPossible(const KalderOptions& o) { return o.m_dispersionMatrix != kUserMatrixType; }

bool DianaFileAsked(const KalderOptions& o) { return o.m_saveDianaScores != 0 && ScoresPossible(o); }

// Data-file rows of the analysed (complete) cases and of every case kept.
std::vector<int> CompleteRowNumbers(const RunContext& run, int rows)
{
    const CGroupDataset* total = run.dataset;
    return RowNumbersOf(total->m_completeRowMap ? total->m_completeRowMap : total->m_rowMap, rows);
}

std::vector<int> AllRowNumbers(const RunContext& run, int rows) { return RowNumbersOf(run.dataset->m_rowMap, rows); }

// The loadings that the five imputed solutions are matched to: the final
// solution when the run rotated it (a rotation code with several factors, a
// target rotation or a pure bifactor model), the unrotated one otherwise.
const Matriz* ImputationReference(const RunContext& run)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    const int m = res.loadings ? res.loadings->m_cols : 0;
    const bool rotated = (m >= 2 && o.m_rotationMethod >= 1) || o.m_rotateToTarget == 1 || o.m_pureBifactor == 1;
    return rotated && res.rotatedLoadings ? res.rotatedLoadings : res.loadings;
}

// ---- missing data and multiple imputation

bool RunImputationStage(RunContext& run, ImputedSets& sets)
{
    const KalderOptions& o = run.options;
    const RunResults& res = run.results;
    if (o.m_handleMissingValues == 0 || !res.loadings) return false;
    EfaImputationInputs in;
    in.sampleLoadings = ImputationReference(run);
    in.sampleDoublets = res.doublets;
    // The ACV exists only in robust analyses; DWLS needs it.
    if (o.m_robustAnalyses != 0) {
        in.acv = res.acvVariances;
        in.pairIndex = res.pairIndex;
    }
    in.robustWeights = res.robustWeights;
    in.target = run.dataset ? run.dataset->m_target : nullptr;
    in.rotateToTarget = o.m_rotateToTarget;
    in.rotationMethod = o.m_rotationMethod;
    in.robustRotation = o.m_robustRotation;
    in.restrictedCfa = o.m_restrictedCfa;
    in.targetRotationOblique = o.m_targetRotationOblique;
    return RunEfaImputationStage(run, in, sets);
}

// ---- DIANA

// Writes the DIANA score file of the reported pair and its scores (under
// imputation, the sum scores averaged over the five sets). A refused name
// gets its warning and no file; the result tells the DIANA section.
DianaFileResult WriteDianaFile(RunContext& run, const ReportedPair& pair, const Matriz* scores,
                               const ImputedSets* imputed)
{
    run.results.dianaFileDone = true;
    AnnounceStage(run.host, "Computing DIANA scores");
    // A file that is refused or cannot be written is a WARNING line of the
    // report and a message box when the run ends.
    const auto refuse = [&run](const std::string& refusal) {
        std::fprintf(*run.report, "WARNING: %s\n\n", refusal.c_str());
        run.results.filesNotWritten.push_back(refusal);
        return DianaFileResult{};
    };
    if (!run.scoreFiles) return {};
    RunScoreFile& diana = run.scoreFiles->diana;
    if (!diana.refusal.empty()) return refuse(diana.refusal);
    const DianaFileRequest request{diana.file.Path(), "", {}, &diana.file.Output()};
    const Matriz* x = AnalysedDataOf(run);
    DianaFileResult file;
    if (imputed) {
        std::vector<const Matriz*> sets;
        for (const CImputedDataset& set : *imputed) sets.push_back(set.m_data);
        file = WriteDianaScoresFileImputed(x, pair.a, scores, sets, run.dataset->m_analysedMissingIndicator,
                                           AllRowNumbers(run, sets.front()->m_rows), request);
    } else {
        file = WriteDianaScoresFile(x, pair.a, scores, CompleteRowNumbers(run, x->m_rows), request);
    }
    if (file.requested && !file.written)
        run.results.filesNotWritten.push_back("The DIANA scores were not saved: " + file.problem);
    return file;
}

void RunDianaStage(RunContext& run, const ImputedSets* imputed)
{
    const KalderOptions& o = run.options;
    if (o.m_diana != 1) return;
    AnnounceStage(run.host, "Computing DIANA to select the optimal sets of items that must be added");
    const ReportedPair pair = ReportedPairOf(run);
    const Matriz* x = AnalysedDataOf(run);
    const Matriz* scores = MainScoresOf(run).scores;
    if (!x || !pair.a || !scores || !ScoresPossible(o)) {
        std::fprintf(*run.report, "WARNING: DIANA needs the participants' responses and their factor score "
                                  "estimates, which this analysis has not computed; DIANA is not reported.\n\n");
        return;
    }
    const RunResults& res = run.results;
    if (res.extractionMethod == kPrincipalComponents)
        std::fprintf(*run.report, "NOTE: Principal components: DIANA selects the items for the component score "
                                  "estimates.\n\n");
    DianaFileResult file;
    if (DianaFileAsked(o)) file = WriteDianaFile(run, pair, scores, imputed);

    DianaOptions options;
    options.extractionMethod = res.extractionMethod;
    options.dispersionMatrix = o.m_dispersionMatrix;
    options.graded = UsesGradedScores(o);
    options.nodeOption = o.m_gradedNodes;
    options.rotated = pair.rotated;
    options.bifactor = o.m_pureBifactor == 1;
    options.naming = NamingOf(o);
    const Matriz* thresholds = o.m_polychoricThresholds;
    const int ncv = CrossValidationCount(run);
    if (ncv > 0) {
        AnnounceStage(run.host, "Computing DIANA to select the optimal sets of items that must be added",
                      "Computing cross validation study");
        std::vector<DianaSubsample> records;
        for (const ResampleSolution& solution : SolutionsOf(run.dataset->m_crossValidationSet, ncv))
            records.push_back({solution});
        // Subsamples that cannot be scored leave their slots empty; the
        // section then says that the cross-validation was not computed.
        (void)ComputeDianaCrossValidationScores(records, options);
        WriteDianaCrossValidation(x, pair.a, pair.phi, scores, thresholds, options, records, &file,
                                  run.report);
    } else {
        WriteDiana(x, pair.a, pair.phi, scores, thresholds, options, &file, run.report);
    }
}

// ---- participants' scores

void RunScoreSectionStage(RunContext& run, ImputedSets* imputed)
{
    KalderOptions& o = run.options;
    if (o.m_factorScores == 0 || !ScoresPossible(o)) return;
    const bool components = run.results.extractionMethod == kPrincipalComponents;
    const int m = run.results.loadings ? run.results.loadings->m_cols : o.m_numFactors;
    ScoreSectionOptions options;
    options.detailed = o.m_detailedOutput != 0;
    options.scoreOption = o.m_factorScores;
    options.bifactor = o.m_pureBifactor == 1;
    // The model line names the model the scores were computed with.
    options.gradedScores = UsesGradedScores(o);
    options.gradedNodes = GradedGridNodes(o.m_gradedNodes, m);
    options.withReliability = UsesGradedScores(o) && !components;

    ScoreEstimates estimates;
    if (imputed) {
        options.imputed = true;
        estimates = CombineImputedScores(ImputedScoreSets(*imputed));
        if (estimates.scores) {
            estimates.caseNumbers = AllRowNumbers(run, estimates.scores->m_rows);
            estimates.tooManyMissing = CasesWithTooManyMissing(run.dataset->m_analysedMissingIndicator);
        }
    } else if (components) {
        AnnounceStage(run.host, "Computing component score estimates", " ");
        estimates.scores = MainScoresOf(run).scores;
    } else {
        AnnounceStage(run.host, "Computing ORION factor score estimates");
        const RunResults& res = run.results;
        estimates.scores = res.scores;
        estimates.lower = res.scoreLower;
        estimates.upper = res.scoreUpper;
        estimates.posteriorSd = res.scorePsd;
        if (options.withReliability) estimates.reliabilities = res.scoreReliabilities;
    }
    if (!estimates.scores || (!components && (!estimates.lower || !estimates.upper || !estimates.posteriorSd))) {
        std::fprintf(*run.report, "WARNING: The participants' scores could not be computed in this analysis; they "
                                  "are not reported and no score file is written.\n\n");
        return;
    }
    if (!imputed) estimates.caseNumbers = CompleteRowNumbers(run, estimates.scores->m_rows);
    estimates.missingValueCode = o.m_missingValueCode;
    ScoreFile* file = OrionScoreFile(run, true);
    const std::string fileError = components ? WriteComponentScores(estimates, options, file, run.report)
                                             : WriteOrionScores(estimates, options, file, run.report);
    if (!fileError.empty())
        run.results.filesNotWritten.push_back(ScoreFileNotWrittenText("score file", file->Path(), fileError));
}

// The DIANA score file when the DIANA section did not write it: a line of
// its own says where it went.
void RunDianaFileStage(RunContext& run, bool withSolution, const ImputedSets* imputed)
{
    const KalderOptions& o = run.options;
    if (!DianaFileAsked(o) || run.results.dianaFileDone) return;
    const ReportedPair pair = withSolution && run.results.loadings ? ReportedPairOf(run) : ReportedPair{};
    const Matriz* scores = pair.a ? MainScoresOf(run).scores : nullptr;
    if (!AnalysedDataOf(run) || !scores) {
        AnnounceStage(run.host, "Computing DIANA scores");
        std::fprintf(*run.report, "WARNING: The DIANA scores were not saved: DIANA selects its items from the "
                                  "factor score estimates of a solution, and this analysis has none.\n\n");
        return;
    }
    const DianaFileResult file = WriteDianaFile(run, pair, scores, imputed);
    if (file.written)
        std::fprintf(*run.report, "DIANA scores saved in file: %s \n\n", file.path.c_str());
    else if (file.requested)
        std::fprintf(*run.report, "WARNING: The DIANA scores were not saved: %s\n\n", file.problem.c_str());
}

// ---- person fit

void RunPersonFitStage(RunContext& run, bool withSolution, const ImputedSets* imputed)
{
    KalderOptions& o = run.options;
    if (o.m_personFit == 0) return;
    const Matriz* x = AnalysedDataOf(run);
    if (!x) {
        std::fprintf(*run.report, "WARNING: Person-fit indices need the participants' responses, which this "
                                  "analysis has not read; they are not reported.\n\n");
        return;
    }
    const int m = o.m_numFactors;
    const int kind = m < 1 ? 1 : PersonFitKind(m, o.m_rotationMethod);
    const bool listing = o.m_detailedOutput != 0;

    // A run without a solution counted its missing values without imputing
    // them; person fit imputes them now (once per run) and computes the
    // indices of every set, as the imputation stage does for a solution.
    ImputedSets own;
    const ImputedSets* sets = imputed;
    if (!sets && !withSolution && o.m_handleMissingValues != 0 && run.results.missingValueCount >= 1 &&
        ImputeHotDeckSets(run)) {
        for (int k = 0; k < kImputations; ++k) {
            CImputedDataset& set = own[k];
            set.m_data = run.dataset->m_imputations[k].m_data;
            PreparePersonFitMatrices(set);
        }
        ImputationCounts counts;
        ComputeImputedPersonFit(own, counts);
        WriteImputationWarnings(counts, run.report);
        sets = &own;
    }
    if (!sets) {
        AnnounceStage(run.host, "Computing person-fit indices");
        WritePersonFitIndices(x, kind, listing, CompleteRowNumbers(run, x->m_rows), run.report);
        return;
    }
    WritePersonFitIndicesImputed(x, kind, listing, ImputedPersonFitSets(*sets),
                                 AllRowNumbers(run, (*sets)[0].m_data->m_rows), run.report);
}

}  // namespace

bool RunEfaImputationAndDianaStages(RunContext& run, ImputedSets& sets)
{
    const bool imputed = RunImputationStage(run, sets);
    RunDianaStage(run, imputed ? &sets : nullptr);
    return imputed;
}

void RunEfaScoreStages(RunContext& run, bool withSolution, ImputedSets* imputed)
{
    if (withSolution) RunScoreSectionStage(run, imputed);
    RunDianaFileStage(run, withSolution, imputed);
    RunPersonFitStage(run, withSolution, imputed);
}
