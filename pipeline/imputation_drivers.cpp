/*
 * Runs the multiple-imputation branch of an analysis: several hot-deck imputed data sets each get
 * a dispersion matrix, an extraction and a rotation into one shared orientation, and are then
 * averaged into a consensus solution, scored and checked for person fit. RunEfaImputationStage
 * drives the exploratory path in a fixed order: PrepareImputedSets, ComputeImputedDispersions,
 * RunMultipleImputationEfa, ComputeImputedScores, ComputeImputedPersonFit, then the warnings.
 * RunMultipleImputationCfa is the confirmatory counterpart of the extraction and consensus step.
 * PrepareImputedSets allocates each per-set matrix at its final shape, and later steps write into
 * those matrices through CopyInto, whose shape assertion ties the steps together. Problems are
 * tallied in ImputationCounts and reported by WriteImputationWarnings rather than stopping the
 * run.
 */
#include "pipeline/imputation_drivers.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

#include "data/bootstrap_alignment.h"
#include "data/cfa_rotation.h"
#include "data/rotate_loadings.h"
#include "data/rotation_settings.h"
#include "data/options.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/run_frame.h"
#include "report/cfa_sections.h"
#include "report/descriptives_section.h"
#include "extraction/extraction.h"
#include "extraction/dwls.h"
#include "extraction/morgana.h"
#include "extraction/mrfa.h"
#include "indices/factor_scores.h"
#include "indices/bifactor.h"
#include "indices/graded_eap.h"
#include "indices/person_fit.h"
#include "matrix/matriz.h"
#include "pipeline/smoothing_stage.h"
#include "platform/progress.h"
#include "rotation/target_rotation.h"

namespace {

// MORGANA convergence tolerance on trace(L'L), as for the sample.
constexpr double kMorganaTolerance = 1e-4;
// Loss tolerance of the ULS and DWLS extractions of the imputed sets.
constexpr double kUlsTolerance = 1e-8;
// Random starts of an MRFA extraction of an imputed set.
constexpr int kMrfaStarts = 10;
// Simplimax opens an interactive dialog; the imputed sets use Promin.
constexpr int kSimplimaxCode = 29;
constexpr int kProminCode = 28;
// Settings rows of the orthogonal and oblique Procrustean target rotations.
constexpr int kTargetRotationRow = 30;

// Mean of the five sets' matrices of one field into `out`.
void MeanInto(const ImputedSets& sets, Matriz* CImputedDataset::*field, Matriz* out)
{
    // All five sets are added, whatever their state, and the sum is divided by kImputations, so a
    // set whose field was left as prepared still counts. `out` must already have the field's
    // shape, and only its elements are overwritten.
    MatrixScope scope;
    Matriz* sum = Matriz::Zeros(out->m_rows, out->m_cols);
    for (const CImputedDataset& set : sets) sum = sum->Add(set.*field);
    for (int i = 0; i < out->m_rows; ++i)
        for (int j = 0; j < out->m_cols; ++j) out->m_elements[i][j] = sum->m_elements[i][j] / kImputations;
}

// The loadings of one imputed set by the extraction code, which a failed
// ML or MRFA extraction lowers to ULS (2) for the rest of the call.
Matriz* ExtractImputedSet(const Matriz* r, const ImputationSettings& s, const EfaImputationInputs& in, int* code,
                          Matriz** fitted, Matriz** doublets)
{
    const int p = r->m_rows;
    const int m = s.numFactors;
    Matriz* loadings = Matriz::Zeros(p, m);
    // A fresh zero matrix before ULS, so a failed ML or MRFA extraction leaves none of its own
    // output in the loadings.
    auto uls = [&]() {
        loadings = Matriz::Zeros(p, m);
        double chiSquare = 0.0;
        (void)ExtractUls(r, m, kUlsTolerance, s.sampleSize, &loadings, &chiSquare);
    };
    // *code is the caller's variable and survives across calls. Once ML or MRFA fails on one set,
    // the caller passes 2 for each later set: with ML requested and a failure on the second set,
    // sets two to five are all extracted by ULS.
    switch (*code) {
    case 1: {
        Matriz* weights = Matriz::Zeros(p, m);
        double explained = 0.0;
        (void)ExtractPrincipalComponents(r, m, &weights, &loadings, &explained);
        break;
    }
    case 3: {
        double f = 0.0;
        const ExtractionStatus status = ExtractMaximumLikelihood(r, &loadings, m, &f);
        if (!loadings || (status & kExtractionFailed)) {
            *code = 2;
            uls();
        }
        break;
    }
    case 4: {
        Matriz* reproduced = Matriz::Zeros(p, p);
        double objective = 0.0;
        const ExtractionStatus status = ExtractMrfa(r, m, kMrfaStarts, &loadings, &reproduced, &objective);
        if (!loadings || (status & kExtractionFailed)) {
            *code = 2;
            uls();
        }
        break;
    }
    case 5:
        // DWLS needs both the asymptotic covariance matrix and its pair index; without either, the
        // set is extracted by ULS and counted as a substitution.
        if (in.acv && in.pairIndex) {
            ExtractDwls(r, in.acv, in.pairIndex, m, kUlsTolerance, &loadings);
        } else {
            *code = 2;
            uls();
        }
        break;
    // MORGANA refits with the sample's doublets and also returns the fitted matrix, which the
    // caller uses as Theta for the unique variances and keeps as the set's residual correlations.
    case 9:
        *fitted = Matriz::Zeros(p, p);
        *doublets = ExtractMorganaGivenDoublets(r, m, s.matrixType, kMorganaTolerance, in.sampleDoublets, &loadings,
                                                fitted);
        break;
    // Any code other than 1, 3, 4, 5 and 9, including 2 itself, takes ULS.
    default:
        uls();
        break;
    }
    return loadings;
}

// The factors of L put in the order and orientation of the reference, with
// an identity as L's factor correlations.
void MatchToReference(const Matriz* reference, Matriz* loadings)
{
    // L is treated as having uncorrelated factors; the reordered and reflected loadings overwrite
    // L in place, and the matched correlations are not kept.
    Matriz* phi = Matriz::Identity(loadings->m_cols);
    MatchFactorsByCongruence(reference, loadings, phi, loadings, phi);
}

// Writes values into an existing matrix rather than replacing it. The shapes must agree, which is
// why PrepareImputedSets allocates each destination at its final size.
void CopyInto(const Matriz* from, Matriz* to)
{
    assert(from->m_rows == to->m_rows && from->m_cols == to->m_cols);
    for (int i = 0; i < from->m_rows; ++i)
        for (int j = 0; j < from->m_cols; ++j) to->m_elements[i][j] = from->m_elements[i][j];
}

// The set number shown is one-based (k = 0 is shown as 1); snprintf cuts the text to fit the
// 120-character buffer.
std::string SetProgressText(const char* what, int k)
{
    char text[120];
    std::snprintf(text, sizeof text, "Multiple imputation analysis. %s %3i (out of %i)", what, k + 1, kImputations);
    return text;
}

// The common part L Phi L' + U (Theta - I) U, U = diag(sqrt(1 - (L Phi L')_ii))
// (0 for a communality above 1), and the p x p diagonal of unique variances
// R_ii - Q_ii.
Matriz* UniqueVariances(const Matriz* r, const Matriz* loadings, const Matriz* phi, const Matriz* theta)
{
    const int p = loadings->m_rows;
    Matriz* common = loadings->MultiplyBy(phi)->MultiplyBy(loadings->Transpose());
    std::vector<double> u(p);
    // A communality above 1 gets u = 0, so its Theta term vanishes and its unique variance is R_ii
    // minus the communality, which is then below zero for a unit diagonal.
    for (int i = 0; i < p; ++i) u[i] = std::sqrt(std::max(1.0 - common->m_elements[i][i], 0.0));
    // Only the diagonal is filled; the off-diagonal entries stay zero.
    Matriz* psi = Matriz::Zeros(p, p);
    for (int i = 0; i < p; ++i) {
        // Worked numbers: a communality of 0.64 with Theta_ii = 0.9 gives u^2 = 0.36 and q = 0.64
        // + 0.36 * (-0.1) = 0.604, so with R_ii = 1 the unique variance is 0.396. With Theta = I,
        // q is just the communality.
        const double q = common->m_elements[i][i] + u[i] * (theta->m_elements[i][i] - 1.0) * u[i];
        psi->m_elements[i][i] = r->m_elements[i][i] - q;
    }
    return psi;
}

}  // namespace

// Gathers the option fields that the imputation steps read, so those steps need nothing else from
// KalderOptions.
ImputationSettings ImputationSettingsOf(const KalderOptions& o, int matrixType)
{
    ImputationSettings s;
    s.matrixType = matrixType;
    s.numFactors = o.m_numFactors;
    s.extractionMethod = o.m_extractionMethod;
    s.factorScores = o.m_factorScores;
    s.personFit = o.m_personFit;
    // True only for option value 1; any other value selects the linear scores.
    s.gradedScores = o.m_gradedScores == 1;
    s.gradedNodes = o.m_gradedNodes;
    s.sampleSize = o.m_analysedSampleSize;
    s.smoothingMethod = o.m_smoothingMethod;
    // -1 when no group smoothing settings exist; otherwise the first group's value.
    s.sweetInfo = o.m_groupSmoothing ? o.m_groupSmoothing[0].m_sweetInfo : -1;
    s.minima = o.m_variableMinima;
    s.maxima = o.m_variableMaxima;
    // At least two categories, so the threshold matrix of a polychoric set has at least one
    // column.
    s.numCategories = std::max(o.m_numCategories, 2);
    return s;
}

// Resets each set and gives it the k-th imputed data of the total dataset, together with zero or
// identity matrices of every shape the later steps copy into.
void PrepareImputedSets(ImputedSets& sets, const CGroupDataset& total, const ImputationSettings& s)
{
    const int m = s.numFactors;
    for (int k = 0; k < kImputations; ++k) {
        CImputedDataset& set = sets[k];
        set = CImputedDataset{};
        set.m_data = total.m_imputations[k].m_data;
        assert(set.m_data);
        const int n = set.m_data->m_rows;
        const int p = set.m_data->m_cols;
        set.m_dispersion = Matriz::Identity(p);
        // Thresholds exist only for polychoric correlations (matrix type 3).
        if (s.matrixType == 3) set.m_thresholds = Matriz::Zeros(p, s.numCategories - 1);
        set.m_loadings = Matriz::Zeros(p, m);
        set.m_uniqueVariances = Matriz::Identity(p);
        // MORGANA (code 9) starts from an identity residual correlation matrix; every other
        // extraction keeps zeros.
        set.m_residualCorrelations = s.extractionMethod == 9 ? Matriz::Identity(p) : Matriz::Zeros(p, p);
        set.m_alignedLoadings = Matriz::Zeros(p, m);
        set.m_factorCorrelations = Matriz::Identity(m);
        // The score matrices exist only when scores are requested; ComputeImputedScores and
        // ImputedScoreSets otherwise find them null.
        if (s.factorScores != 0) {
            // Graded EAP gives one posterior SD and reliability per case;
            // the linear model one per factor.
            const bool graded = s.matrixType == 3 && s.gradedScores;
            set.m_scores = Matriz::Zeros(n, m);
            set.m_scorePsd = graded ? Matriz::Zeros(n, m) : Matriz::Zeros(m, 1);
            set.m_scoreReliabilities = graded ? Matriz::Zeros(n, m) : Matriz::Zeros(m, 1);
            set.m_scoreLower = Matriz::Zeros(n, m);
            set.m_scoreUpper = Matriz::Zeros(n, m);
        }
        // These matrices also mark the sets that ComputeImputedPersonFit analyses.
        if (s.personFit != 0) PreparePersonFitMatrices(set);
    }
}

void ComputeImputedDispersions(ImputedSets& sets, const ImputationSettings& s, ImputationCounts& counts)
{
    for (int k = 0; k < kImputations; ++k) {
        ProgressDetail(SetProgressText("Computing dispersion matrix", k));
        CImputedDataset& set = sets[k];
        {
            MatrixScope scope;
            const Matriz* r = nullptr;
            // Matrix type 1 is covariances, type 3 polychoric correlations, and any other type
            // Pearson correlations.
            if (s.matrixType == 1) {
                r = set.m_data->CovarianceMatrix();
            } else if (s.matrixType == 3) {
                Matriz* thresholds = Matriz::Zeros(set.m_thresholds->m_rows, set.m_thresholds->m_cols);
                // The polychoric call fills `thresholds`, which is copied only on success; on
                // failure the set keeps the zero thresholds it was prepared with.
                r = set.m_data->PolychoricWithTables(s.minima, s.maxima, &thresholds, nullptr);
                if (r) {
                    CopyInto(thresholds, set.m_thresholds);
                } else {
                    // Codes that cannot be tabulated: Pearson correlations,
                    // counted for the report.
                    ++counts.smoothing.polychoricFailed;
                    r = set.m_data->CorrelationMatrix();
                }
            } else {
                r = set.m_data->CorrelationMatrix();
            }
            CopyInto(r, set.m_dispersion);
        }
        // An imputed matrix is smoothed silently; it never stops the run.
        if (s.matrixType == 3 && NeedsSmoothing(set.m_dispersion)) {
            set.m_smoothing.m_sweetInfo = s.sweetInfo;
            Matriz* smoothed = SmoothCorrelationMatrix(set.m_dispersion, &set.m_smoothing, s.smoothingMethod,
                                                       s.sampleSize);
            CopyInto(smoothed, set.m_dispersion);
            set.m_smoothed = true;
            ++counts.smoothing.smoothed;
            // A matrix that still fails the check after smoothing is counted both as smoothed and
            // as failed.
            if (NeedsSmoothing(set.m_dispersion)) ++counts.smoothing.failed;
        }
    }
}

// Confirmatory route: each set is fitted by MORGANA with the sample's doublets and rotated to the
// model's pattern, aligned with the sample loadings; the sets that could be estimated are then
// averaged.
void RunMultipleImputationCfa(ImputedSets& sets, const ImputationSettings& s, const CCfaModel* model,
                              const Matriz* sampleLoadings, const Matriz* sampleDoublets, Matriz* consensusLoadings,
                              Matriz* consensusPhi, Matriz* consensusResiduals, ImputationCounts& counts)
{
    const int m = s.numFactors;
    int estimated = 0;
    std::vector<bool> usable(kImputations, false);
    for (int k = 0; k < kImputations; ++k) {
        ProgressDetail(SetProgressText("Analyzing imputated sample", k));
        CImputedDataset& set = sets[k];
        const int p = set.m_dispersion->m_rows;
        // A doublet matrix is made only when the sample has doublets; otherwise the set's doublets
        // stay null and nothing is copied.
        if (sampleDoublets && sampleDoublets->m_rows > 0)
            set.m_doublets = Matriz::Zeros(sampleDoublets->m_rows, sampleDoublets->m_cols);
        MatrixScope scope;
        Matriz* l0 = Matriz::Zeros(p, m);
        Matriz* fitted = Matriz::Zeros(p, p);
        NumericalStatus status = 0;
        const Matriz* doublets = ExtractMorganaGivenDoublets(set.m_dispersion, m, s.matrixType, kMorganaTolerance,
                                                             sampleDoublets, &l0, &fitted, &status);
        Matriz* loadings = Matriz::Zeros(p, m);
        Matriz* phi = Matriz::Identity(m);
        Matriz* theta = Matriz::Zeros(p, p);
        // A set whose rotation fails keeps the matrices PrepareImputedSets gave it and is left out
        // of the consensus.
        if (!RotateToCfaPatternAligned(sampleLoadings, l0, fitted, model, &loadings, &phi, &theta)) {
            ++counts.estimationFailed;
            continue;
        }
        // The unique variances use the rotated L, Phi and Theta and are computed before the
        // one-factor reflection, which leaves L Phi L' unchanged.
        Matriz* psi = UniqueVariances(set.m_dispersion, loadings, phi, theta);
        if (m == 1) loadings = ReflectLoadingColumn(loadings);
        // The unrotated MORGANA loadings go to m_loadings, the model-rotated ones to
        // m_alignedLoadings.
        CopyInto(l0, set.m_loadings);
        CopyInto(loadings, set.m_alignedLoadings);
        CopyInto(psi, set.m_uniqueVariances);
        CopyInto(theta, set.m_residualCorrelations);
        CopyInto(phi, set.m_factorCorrelations);
        // Copied only when the shapes match; otherwise the set's doublets stay as prepared.
        if (set.m_doublets && doublets && doublets->m_rows == set.m_doublets->m_rows &&
            doublets->m_cols == set.m_doublets->m_cols)
            CopyInto(doublets, set.m_doublets);
        usable[k] = true;
        ++estimated;
    }
    // Every set is rotated to the model and aligned with the sample, so the
    // consensus is the plain mean of the sets that could be estimated.
    if (estimated > 0) {
        MatrixScope scope;
        Matriz* sumL = Matriz::Zeros(consensusLoadings->m_rows, consensusLoadings->m_cols);
        Matriz* sumPhi = Matriz::Zeros(m, m);
        Matriz* sumTheta = Matriz::Zeros(consensusResiduals->m_rows, consensusResiduals->m_cols);
        for (int k = 0; k < kImputations; ++k) {
            if (!usable[k]) continue;
            sumL = sumL->Add(sets[k].m_alignedLoadings);
            sumPhi = sumPhi->Add(sets[k].m_factorCorrelations);
            sumTheta = sumTheta->Add(sets[k].m_residualCorrelations);
        }
        // Divided by the number estimated, not by kImputations: with four sets estimated, the sums
        // are divided by 4. With none estimated, the three consensus matrices stay as the caller
        // passed them.
        CopyInto(sumL->DivideScalar(estimated), consensusLoadings);
        CopyInto(sumPhi->DivideScalar(estimated), consensusPhi);
        CopyInto(sumTheta->DivideScalar(estimated), consensusResiduals);
    }
    ProgressDetail("");
}

// Exploratory route: each set is extracted by the run's method, then all sets are brought into one
// orientation by one of four routes before averaging.
void RunMultipleImputationEfa(ImputedSets& sets, const ImputationSettings& s, const EfaImputationInputs& in,
                              Matriz* consensusLoadings, Matriz* consensusPhi, Matriz* consensusResiduals,
                              ImputationCounts& counts, ConsensusOutcome* consensus)
{
    const int m = s.numFactors;
    // One code for the whole loop, so an extraction lowered to ULS on one set stays ULS for the
    // rest, and each of those later sets is also counted in ulsSubstituted.
    int code = s.extractionMethod;
    // ---- analysis loop
    for (int k = 0; k < kImputations; ++k) {
        ProgressDetail(SetProgressText("Analyzing imputated sample", k));
        CImputedDataset& set = sets[k];
        const int p = set.m_dispersion->m_rows;
        if (code == 9 && in.sampleDoublets && in.sampleDoublets->m_rows > 0)
            set.m_doublets = Matriz::Zeros(in.sampleDoublets->m_rows, in.sampleDoublets->m_cols);
        MatrixScope scope;
        const Matriz* r = set.m_dispersion->Copy();
        Matriz* fitted = nullptr;
        Matriz* doublets = nullptr;
        Matriz* loadings = ExtractImputedSet(r, s, in, &code, &fitted, &doublets);
        if (code != s.extractionMethod) ++counts.ulsSubstituted;
        // Only MORGANA supplies a Theta; for every other code the identity, together with
        // uncorrelated factors, makes psi the diagonal minus the communality.
        Matriz* theta = code == 9 ? fitted : Matriz::Identity(p);
        Matriz* psi = UniqueVariances(r, loadings, Matriz::Identity(m), theta);
        if (m == 1) loadings = ReflectLoadingColumn(loadings);
        CopyInto(psi, set.m_uniqueVariances);
        CopyInto(loadings, set.m_loadings);
        if (code == 9) {
            CopyInto(fitted, set.m_residualCorrelations);
            // The doublets are copied only when their row count matches the prepared matrix.
            if (set.m_doublets && doublets && doublets->m_rows == set.m_doublets->m_rows)
                CopyInto(doublets, set.m_doublets);
        }
    }
    // Tested after the loop with the final code; code 9 is never lowered, so this holds exactly
    // when MORGANA was requested.
    if (code == 9) {
        MeanInto(sets, &CImputedDataset::m_residualCorrelations, consensusResiduals);
        // The mean's diagonal is set back to 1.
        for (int i = 0; i < consensusResiduals->m_rows; ++i) consensusResiduals->m_elements[i][i] = 1.0;
    }

    // ---- rotation: one of four routes
    const Matriz* reference = in.sampleLoadings;
    // One factor needs no rotation: a column whose every loading is negative (its maximum below
    // zero) is reflected. The consensus phi stays as the caller passed it.
    if (m == 1) {
        for (CImputedDataset& set : sets) {
            if (set.m_loadings->Max() < 0.0) {
                MatrixScope scope;
                CopyInto(set.m_loadings->MultiplyScalar(-1.0), set.m_loadings);
            }
            CopyInto(set.m_loadings, set.m_alignedLoadings);
        }
        MeanInto(sets, &CImputedDataset::m_alignedLoadings, consensusLoadings);
    } else if (in.rotateToTarget == 1 && in.target) {
        // The settings row is kTargetRotationRow plus the oblique flag, so an oblique target
        // rotation reads the row after the orthogonal one.
        const CRotationSettings& row = Service<RotationHost>().RotationSettingsRow(kTargetRotationRow +
                                                                                   in.targetRotationOblique);
        for (CImputedDataset& set : sets) {
            MatrixScope scope;
            Matriz* rotated = Matriz::Zeros(set.m_loadings->m_rows, m);
            Matriz* phi = Matriz::Identity(m);
            // With a restricted CFA the target rotation returns the rotated loadings directly;
            // otherwise a transformation T is found and the loadings become L T.
            if (in.restrictedCfa != 0) {
                RotateToTargetEfa(set.m_loadings, in.target, &rotated, &phi, in.targetRotationOblique);
            } else {
                Matriz* t = Matriz::Identity(m);
                double loss = 0.0;
                if (in.pureBifactor == 1) {
                    Matriz* used = Matriz::Zeros(set.m_loadings->m_rows, m);
                    ComputeExploratoryBifactorToTarget(set.m_loadings, in.target, &t, &phi, &used,
                                                       in.targetRotationOblique, row.m_maxIterations,
                                                       row.m_randomStarts, row.m_convergence, &loss);
                } else {
                    RotateToTargetRandomStarts(set.m_loadings, in.target, &t, &phi, in.targetRotationOblique,
                                               row.m_maxIterations, row.m_randomStarts, row.m_convergence, &loss);
                }
                rotated = set.m_loadings->MultiplyBy(t);
            }
            CopyInto(rotated, set.m_alignedLoadings);
            CopyInto(phi, set.m_factorCorrelations);
        }
        MeanInto(sets, &CImputedDataset::m_alignedLoadings, consensusLoadings);
        MeanInto(sets, &CImputedDataset::m_factorCorrelations, consensusPhi);
    } else {
        // Consensus route: the loading matrices are rotated toward one another, and their mean is
        // then matched to the sample or rotated by the run's criterion.
        MatrixScope scope;
        const Matriz* loadings[kImputations];
        for (int k = 0; k < kImputations; ++k) loadings[k] = sets[k].m_loadings;
        ConsensusOutcome outcome;
        const Matriz* rotations = ComputeConsensusLoadings(loadings, m, kConsensusTolerance, &outcome);
        if (consensus) *consensus = outcome;
        Matriz* mean = Matriz::Zeros(consensusLoadings->m_rows, m);
        std::vector<Matriz*> turned;
        for (int k = 0; k < kImputations; ++k) {
            // The rotations come side by side in one matrix of m rows with m columns per set. Set
            // k's block is columns k*m+1 to (k+1)*m in one-based Submatrix terms, so with m = 2
            // set k = 1 uses columns 3 and 4.
            turned.push_back(sets[k].m_loadings->MultiplyBy(rotations->Submatrix(1, k * m + 1, m, (k + 1) * m)));
            mean = mean->Add(turned.back());
        }
        mean = mean->DivideScalar(kImputations);
        // No rotation: the mean and each turned set are matched to the sample loadings separately,
        // and the sets keep their prepared identity factor correlations.
        if (in.rotationMethod == 0) {
            Matriz* phi = Matriz::Identity(m);
            MatchFactorsByCongruence(reference, mean, phi, mean, phi);
            CopyInto(mean, consensusLoadings);
            CopyInto(phi, consensusPhi);
            for (int k = 0; k < kImputations; ++k) {
                MatchToReference(reference, turned[k]);
                CopyInto(turned[k], sets[k].m_alignedLoadings);
            }
        } else {
            const int c = in.rotationMethod == kSimplimaxCode ? kProminCode : in.rotationMethod;
            const int p = mean->m_rows;
            // Without robust weights, a p x 1 zero vector is passed.
            const Matriz* weights = in.robustWeights ? in.robustWeights : Matriz::Zeros(p, 1);
            Matriz* pattern = Matriz::Zeros(p, m);
            Matriz* work = Matriz::Zeros(p, m);
            Matriz* phi = Matriz::Identity(m);
            Matriz* t = Matriz::Identity(m);
            Matriz* start = Matriz::Identity(m);
            const int clever = Service<RotationHost>().RotationSettingsRow(c).m_cleverStart;
            if (in.pureBifactor == 1) {
                // The bifactor rotation of the consensus orientation, on the
                // mean of the five sets' matrices.
                Matriz* meanDispersion = Matriz::Zeros(p, p);
                for (const CImputedDataset& set : sets) meanDispersion = meanDispersion->Add(set.m_dispersion);
                meanDispersion = meanDispersion->DivideScalar(kImputations);
                // The rotator handed to the bifactor routine starts each rotation from an identity
                // matrix.
                const LoadingRotator rotate = [](const Matriz* a, const Matriz* w, int code, int robust,
                                                 Matriz** pattern, Matriz** phi, Matriz** t, Matriz** target,
                                                 NumericalStatus* status) {
                    return RotateLoadings(a, Matriz::Identity(a->m_cols), w, pattern, phi, t, target, code, robust,
                                          status);
                };
                (void)ComputeExploratoryBifactor(meanDispersion, mean, weights, &pattern, &phi, &t, &work, c,
                                                 in.robustRotation, clever, rotate);
            } else if (clever != 0) {
                (void)RotateLoadings(mean, start, weights, &pattern, &phi, &t, &work, clever, in.robustRotation);
                mean = pattern->Copy();
                start = phi->Copy();
                phi = Matriz::Identity(m);
            }
            // The bifactor routine has already produced pattern and phi, so the main rotation runs
            // only without it.
            if (in.pureBifactor != 1)
                (void)RotateLoadings(mean, start, weights, &pattern, &phi, &t, &work, c, in.robustRotation);
            MatchFactorsByCongruence(reference, pattern, phi, pattern, phi);
            CopyInto(pattern, consensusLoadings);
            CopyInto(phi, consensusPhi);
            for (CImputedDataset& set : sets) {
                // The least-squares image of the consensus pattern in the
                // column space of the set's loadings.
                const Matriz* a = set.m_loadings;
                // A (A'A)^-1 A' P needs A'A to be invertible; after the match, each set receives
                // the same consensus phi.
                Matriz* image = a->MultiplyBy(a->Transpose()->MultiplyBy(a)->Inverse())
                                    ->MultiplyBy(a->Transpose())
                                    ->MultiplyBy(pattern);
                MatchToReference(reference, image);
                CopyInto(image, set.m_alignedLoadings);
                CopyInto(phi, set.m_factorCorrelations);
            }
        }
    }
    ProgressDetail("");
}

// Scores each set from its aligned loadings and factor correlations, choosing the estimator by
// data type and extraction.
void ComputeImputedScores(ImputedSets& sets, const ImputationSettings& s)
{
    if (s.factorScores == 0) return;
    const int m = s.numFactors;
    const bool graded = s.matrixType == 3 && s.gradedScores;
    for (int k = 0; k < kImputations; ++k) {
        ProgressDetail(SetProgressText("Analyzing imputated sample", k));
        CImputedDataset& set = sets[k];
        const int n = set.m_data->m_rows;
        MatrixScope scope;
        Matriz* lower = Matriz::Zeros(n, m);
        Matriz* upper = Matriz::Zeros(n, m);
        Matriz* psd = graded ? Matriz::Zeros(n, m) : Matriz::Zeros(m, 1);
        Matriz* reliabilities = graded ? Matriz::Zeros(n, m) : Matriz::Zeros(m, 1);
        const Matriz* scores = nullptr;
        // Graded EAP needs polychoric data with graded scores and any extraction other than
        // components. It also takes the set's thresholds, its residual correlations and its
        // one-based number k + 1.
        if (graded && s.extractionMethod != 1) {
            scores = ComputeGradedEapScores(set.m_data, set.m_alignedLoadings, set.m_factorCorrelations,
                                            set.m_thresholds, set.m_uniqueVariances, set.m_residualCorrelations,
                                            s.factorScores, &psd, &reliabilities, &lower, &upper, k + 1,
                                            s.gradedNodes, s.minima);
        } else if (s.extractionMethod == 1) {
            // Components: correlation-preserving scores, no accuracy.
            scores = ComputeCorrelationPreservingScores(set.m_data, set.m_alignedLoadings, set.m_factorCorrelations,
                                                        s.factorScores);
            // Only the scores are kept; the set's posterior SDs, reliabilities and bounds stay as
            // prepared.
            if (scores) CopyInto(scores, set.m_scores);
            continue;
        } else if (s.extractionMethod == 9) {
            // MORGANA's scores use the set's residual correlations rather than its dispersion
            // matrix.
            scores = ComputeLinearEapScoresImplied(set.m_data, set.m_alignedLoadings, set.m_factorCorrelations,
                                                   set.m_uniqueVariances, set.m_residualCorrelations, s.factorScores,
                                                   &psd, &reliabilities, &lower, &upper);
        } else {
            scores = ComputeLinearEapScores(set.m_data, set.m_alignedLoadings, set.m_factorCorrelations,
                                            set.m_dispersion, set.m_uniqueVariances, s.factorScores, &psd,
                                            &reliabilities, &lower, &upper);
        }
        // A null result leaves all of the set's score matrices as prepared.
        if (!scores) continue;
        CopyInto(scores, set.m_scores);
        CopyInto(psd, set.m_scorePsd);
        CopyInto(reliabilities, set.m_scoreReliabilities);
        CopyInto(lower, set.m_scoreLower);
        CopyInto(upper, set.m_scoreUpper);
    }
    ProgressDetail("");
}

std::vector<ImputedScoreSet> ImputedScoreSets(const ImputedSets& sets)
{
    // One entry per set, pointing at the set's own matrices, which are null when scores were not
    // prepared.
    std::vector<ImputedScoreSet> out;
    for (const CImputedDataset& set : sets) {
        ImputedScoreSet one;
        one.scores = set.m_scores;
        one.lower = set.m_scoreLower;
        one.upper = set.m_scoreUpper;
        one.posteriorSd = set.m_scorePsd;
        // Per-case reliabilities belong to the graded form only.
        if (set.m_scoreReliabilities && set.m_scores && set.m_scoreReliabilities->m_rows == set.m_scores->m_rows)
            one.reliabilities = set.m_scoreReliabilities;
        out.push_back(one);
    }
    return out;
}

void PreparePersonFitMatrices(CImputedDataset& set)
{
    // One column per case for each of the three person-fit statistics.
    const int n = set.m_data->m_rows;
    set.m_personFitZ = Matriz::Zeros(n, 1);
    set.m_personalCorrelations = Matriz::Zeros(n, 1);
    set.m_weightedMeanSquare = Matriz::Zeros(n, 1);
}

void ComputeImputedPersonFit(ImputedSets& sets, ImputationCounts& counts)
{
    for (int k = 0; k < kImputations; ++k) {
        CImputedDataset& set = sets[k];
        // Sets without a WMSI matrix were not prepared for person fit and are skipped.
        if (!set.m_weightedMeanSquare) continue;
        ProgressDetail(SetProgressText("Analyzing imputated sample", k));
        MatrixScope scope;
        // In the unit of the items where their squares do not underflow:
        // rp, the residual statistic and WMSI are free of it.
        const Matriz* x = InCommonProductUnit(set.m_data);
        const int n = x->m_rows;
        const int p = x->m_cols;
        const Matriz* means = x->ColumnMeans()->Transpose();
        CopyInto(ComputePersonalCorrelations(x, means), set.m_personalCorrelations);
        const Matriz* s = x->CovarianceMatrix();
        Matriz* l = Matriz::Zeros(p, 1);
        double chiSquare = 0.0;
        // A one-factor unconstrained ULS solution on the covariance of x gives the loadings that
        // the residual statistic and WMSI are built on.
        const ExtractionStatus status = ExtractUlsUnconstrained(s, 1, kPersonFitUlsTolerance, n, &l, &chiSquare);
        if (!Succeeded(status)) {
            ++counts.personFitFailed;
            // On failure, the residual statistic and WMSI become NaN for every case, while the
            // personal correlations already computed are kept.
            CopyInto(Matriz::Filled(n, 1, std::nan("")), set.m_personFitZ);
            CopyInto(Matriz::Filled(n, 1, std::nan("")), set.m_weightedMeanSquare);
            continue;
        }
        Matriz* psi = Matriz::Zeros(p, p);
        // Unique variance s_jj - l_j^2: for example, s_jj = 1.5 with l_j = 0.9 gives 1.5 - 0.81 =
        // 0.69.
        for (int j = 0; j < p; ++j) psi->m_elements[j][j] = s->m_elements[j][j] - l->m_elements[j][0] * l->m_elements[j][0];
        // The one-factor scores take a 1 x 1 identity as their factor correlation.
        const Matriz* f = ComputeCorrelationPreservingScores(x, l, Matriz::Identity(1), 1);
        // The residual statistic sums e^2 / psi over the items, so it takes
        // the unique variances (with their square roots it would not be
        // referred to its chi-square).
        CopyInto(ComputePersonResidualZ(x, psi, l, f), set.m_personFitZ);
        CopyInto(ComputeWeightedMeanSquareIndex(x, means, psi, l, f), set.m_weightedMeanSquare);
    }
    ProgressDetail("");
}

std::vector<ImputedPersonFitSet> ImputedPersonFitSets(const ImputedSets& sets)
{
    std::vector<ImputedPersonFitSet> out;
    // Pairs each set's data with its WMSI; the WMSI pointer is null for sets not prepared for
    // person fit.
    for (const CImputedDataset& set : sets) out.push_back({set.m_data, set.m_weightedMeanSquare});
    return out;
}

void WriteImputationWarnings(const ImputationCounts& counts, ReportStream* report)
{
    // Each warning is written only when its count is positive, so a run with no problems writes
    // none of them.
    if (counts.smoothing.smoothed > 0)
        std::fprintf(*report, "WARNING: %d of the %d imputed data sets had a correlation matrix that was not "
                              "positive definite and was smoothed.\n\n",
                     counts.smoothing.smoothed, kImputations);
    if (counts.smoothing.failed > 0)
        std::fprintf(*report, "WARNING: %d smoothed imputed matrices are still not positive definite.\n\n",
                     counts.smoothing.failed);
    if (counts.smoothing.polychoricFailed > 0)
        std::fprintf(*report, "WARNING: The polychoric correlations of %d imputed data sets could not be computed; "
                              "Pearson correlations were analysed instead.\n\n",
                     counts.smoothing.polychoricFailed);
    if (counts.ulsSubstituted > 0)
        std::fprintf(*report, "WARNING: The extraction of %d imputed data sets did not converge; ULS was used "
                              "instead.\n\n",
                     counts.ulsSubstituted);
    if (counts.personFitFailed > 0)
        std::fprintf(*report, "WARNING: The one-factor solution of the person-fit indices could not be computed in "
                              "%d imputed data sets; their WMSI is not available.\n\n",
                     counts.personFitFailed);
    if (counts.estimationFailed > 0)
        std::fprintf(*report, "WARNING: The model could not be estimated in %d imputed data sets; the consensus "
                              "solution is the mean of the others.\n\n",
                     counts.estimationFailed);
}

bool ImputeMissingData(RunContext& run)
{
    const KalderOptions& o = run.options;
    const CGroupDataset* total = run.dataset;
    AnnounceStage(run.host, "Computing multiple imputation of missing data", " ");
    // Writes the missing-data descriptives; with no missing value it returns false and makes no
    // sets.
    const int missing =
        WriteMissingDataDescriptives(total->m_analysedMissingIndicator, o.m_missingValueCode, NamingOf(o), run.report);
    if (missing <= 0) return false;
    return ImputeHotDeckSets(run);
}

bool ImputeHotDeckSets(RunContext& run)
{
    KalderOptions& o = run.options;
    // Imputation happens at most once per run: a later call returns true without imputing again.
    if (o.m_imputationDone) return true;
    AnnounceStage(run.host, "Hot-Deck multiple imputation of missing data");
    std::string message;
    if (!ImputeHotDeckMultiple(run.dataset, &message)) {
        std::fprintf(*run.report, "WARNING: %s\n\n", message.c_str());
        // On failure the flag stays unset, so a later call tries again.
        WriteSectionSeparator(run.report);
        return false;
    }
    o.m_imputationDone = true;
    return true;
}

bool RunEfaImputationStage(RunContext& run, const EfaImputationInputs& inputs, ImputedSets& sets)
{
    KalderOptions& o = run.options;
    CGroupDataset* total = run.dataset;
    // Returns false, touching no set, when missing values are not handled, the dispersion matrix
    // is type 4, nothing is flagged as missing or there is no sample solution.
    if (o.m_handleMissingValues == 0 || o.m_dispersionMatrix == 4 || !total->m_analysedMissingIndicator ||
        !inputs.sampleLoadings)
        return false;
    if (!ImputeMissingData(run)) return false;
    const VariableNaming naming = NamingOf(o);
    const int p = inputs.sampleLoadings->m_rows;
    const int m = inputs.sampleLoadings->m_cols;
    // The consensus matrices start as zeros, identity and zeros, and keep those values wherever a
    // route does not write them, for example phi with one factor or the residuals without MORGANA.
    Matriz* loadings = Matriz::Zeros(p, m);
    Matriz* phi = Matriz::Identity(m);
    Matriz* residuals = Matriz::Zeros(p, p);
    AnnounceStage(run.host, "Exploratory factor analysis of five imputated datasets");
    ImputationSettings settings = ImputationSettingsOf(o, o.m_dispersionMatrix);
    // The sets are extracted as the sample was: DWLS without an ACV matrix
    // was ULS there already, not a failure of the sets.
    settings.extractionMethod = run.results.extractionMethod;
    ImputationCounts counts;
    ConsensusOutcome consensus;
    // Preset to converged, since only the consensus-rotation route overwrites it.
    consensus.converged = true;
    EfaImputationInputs in = inputs;
    in.pureBifactor = o.m_pureBifactor;
    PrepareImputedSets(sets, *total, settings);
    ComputeImputedDispersions(sets, settings, counts);
    RunMultipleImputationEfa(sets, settings, in, loadings, phi, residuals, counts, &consensus);
    // Loaded external data also need the imputed scores, not only a request for factor scores.
    if (o.m_factorScores != 0 || o.m_externalDataLoaded != 0) ComputeImputedScores(sets, settings);
    if (o.m_personFit != 0) ComputeImputedPersonFit(sets, counts);
    WriteImputationWarnings(counts, run.report);
    WriteConsensusWarning(consensus, run.report);
    // The pooled matrices are reported with the sample's standard deviations and doublets.
    WriteConsensusSolutionEfa(loadings, phi, run.results.standardDeviations, inputs.sampleDoublets, residuals,
                              o.m_pureBifactor == 1, o.m_requestedDispersionMatrix == 1, o.m_extractionMethod, naming,
                              run.report);
    return true;
}
