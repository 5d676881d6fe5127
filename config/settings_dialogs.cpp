/*
 * Implements the model page's settings buttons. Each Edit function copies fields of the frame's
 * draft (its KalderOptions, DURAMIX settings or one rotation settings row) into a modal dialog,
 * runs it, and on IDOK copies the edited fields back. Several dialogs also receive read-only
 * context, such as the extraction method or dispersion matrix, that they only show or use to
 * enable controls. EditRotation chooses its settings row from the target mode and, after the
 * dialog, may override the extraction method and chi-square correction. IncludedVariables and the
 * Simplimax checks serve the pages' validation.
 */
#include "config/settings_dialogs.h"

#include <algorithm>
#include <cstdlib>

#include "config/bootstrap_dialogs.h"
#include "config/method_dialogs.h"
#include "config/rotation_settings_dialog.h"
#include "matrix/matriz.h"
#include "platform/text_files.h"
#include "rotation/rotation_dispatcher.h"

namespace {

// These are the extraction-method codes (DWLS 5, ULS 2) and the chi-square correction code
// (DURAMIX 3) that EditRotation compares and assigns.
constexpr int kDwls = 5;
constexpr int kUls = 2;
constexpr int kDuramixCorrection = 3;

// Maps a confidence level in percent to the dialog's list index, 90 -> 0, 95 -> 1, 99 -> 2. It is
// the inverse of kLevels in EditBootstrap, so an unlisted level such as 80 opens as 95.
int LevelIndex(int level)
{
    switch (level) {
    case 90: return 0;
    case 95: return 1;
    case 99: return 2;
    default: return 1;  // the dialog's own default, 95
    }
}

}  // namespace

int IncludedVariables(const ConfigurationDraft& draft)
{
    const Matriz* selection = draft.options.m_variableSelection;
    // With no selection matrix, or one without the flag column, every variable counts.
    if (!selection || selection->m_cols < 2) return draft.options.m_numVariables;
    int n = 0;
    // Column 1 holds the flag, truncated to int: 1.0 counts, while 0.9 or 2.0 do not.
    for (int i = 0; i < selection->m_rows; ++i)
        if (static_cast<int>(selection->m_elements[i][1]) == 1) ++n;
    return n;
}

bool SimplimaxPossible(int numVariables, int numFactors)
{
    // For example, p = 6 and m = 2 give 12 - 6 = 6 >= 3, which is possible; p = 4 and m = 2 give 8
    // - 6 = 2, which is not.
    return numVariables * numFactors - 3 * numFactors >= 3;
}

std::string SimplimaxTooSmallMessage(int numVariables, int numFactors)
{
    return StringPrintf("Simplimax cannot be computed with %i variables and %i factors: it needs at least 3 zero "
                        "loadings beyond 3 salient loadings per factor.\n\nPlease choose another rotation.",
                        numVariables, numFactors);
}

int EditSmoothing(ConfigurationDraft& draft)
{
    CDialogSmoothing dialog;
    dialog.m_smoothingMethod = draft.options.m_smoothingMethod;
    const int result = dialog.DoModal();
    // A cancel leaves the draft's smoothing method untouched.
    if (result == IDOK) draft.options.m_smoothingMethod = dialog.m_smoothingMethod;
    return result;
}

int EditParallelAnalysis(ConfigurationDraft& draft)
{
    KalderOptions& o = draft.options;
    CDialogPA dialog;
    const int p = IncludedVariables(draft);
    dialog.m_classical = o.m_paClassical;
    dialog.m_randomDatasets = o.m_paRandomDatasets;
    dialog.m_permutation = o.m_paPermutation;
    dialog.m_dispersionMatrix = o.m_dispersionMatrix;
    dialog.m_numVariables = p;
    dialog.m_ledermannChoice = o.m_paLedermannLimit;
    // The largest factor count offered is p - 1, or the existing factor limit when it is nonzero
    // and smaller. For example, p = 10 with limit 4 gives 4, and limit 0 gives 9.
    dialog.m_userMaximum = o.m_factorLimit != 0 ? std::min(p - 1, o.m_factorLimit) : p - 1;
    const int result = dialog.DoModal();
    if (result != IDOK) return result;
    o.m_paClassical = dialog.m_classical;
    o.m_paRandomDatasets = dialog.m_randomDatasets;
    o.m_paPermutation = dialog.m_permutation;
    o.m_paLedermannLimit = dialog.m_ledermannChoice;
    // Ledermann choice 1 stores the dialog's bound as the factor limit; any other choice stores
    // the user's maximum.
    o.m_factorLimit = dialog.m_ledermannChoice == 1 ? dialog.m_ledermannBound : dialog.m_userMaximum;
    return result;
}

int EditHull(ConfigurationDraft& draft)
{
    KalderOptions& o = draft.options;
    CDialogHULL dialog;
    dialog.m_hullIndex = o.m_hullIndex;
    dialog.m_extractionMethod = o.m_extractionMethod;
    dialog.m_dispersionMatrix = o.m_dispersionMatrix;
    dialog.m_robustAnalyses = o.m_robustAnalyses;
    const int result = dialog.DoModal();
    // Only the Hull index is written back; the extraction method, dispersion matrix and robust
    // flag are context for the dialog.
    if (result == IDOK) o.m_hullIndex = dialog.m_hullIndex;
    return result;
}

int EditBootstrap(ConfigurationDraft& draft)
{
    KalderOptions& o = draft.options;
    CDialegBootstrap dialog;
    // Bootstrap intervals are offered only when bootstrap is on and the dispersion matrix code is
    // not 4. The stored CI method is written back only in that case.
    const bool available = o.m_bootstrap != 0 && o.m_dispersionMatrix != 4;
    dialog.m_bootstrapAvailable = available ? 1 : 0;
    // The jackknife samples of BCa are made by the run that needs them, so
    // the user's method stands whatever an earlier run did.
    dialog.m_bcaAvailable = available ? 1 : 0;
    // The stored CI method is 1-based and the dialog index 0-based. Method 2 opens as index 1 and
    // returns as 2; method 0 clamps to index 0 and returns as 1 if OK is pressed.
    dialog.m_ciMethodIndex = std::max(0, o.m_bootstrapCiMethod - 1);
    dialog.m_bootstrapSamples = o.m_bootstrapSamples;
    dialog.m_acvSamplesText = StringPrintf("%i", o.m_acvBootstrapSamples);
    dialog.m_printCovariances = o.m_printCovarianceIntervals;
    dialog.m_printLoadings = o.m_printLoadingIntervals;
    dialog.m_printCorrelations = o.m_printFactorCorrelationIntervals;
    dialog.m_printIrt = o.m_printIrtIntervals;
    dialog.m_printReliabilities = o.m_printReliabilityIntervals;
    dialog.m_robustKind = o.m_robustChiSquare;
    dialog.m_extractionMethod = o.m_extractionMethod;
    dialog.m_dispersionMatrix = o.m_dispersionMatrix;
    dialog.m_duramixReplicates = draft.duramix.m_replicates;
    dialog.m_duramixCloseFit = draft.duramix.m_closeFitTest;
    dialog.m_duramixDraws = draft.duramix.m_draws;
    dialog.m_duramixAlpha = draft.duramix.m_alpha;
    dialog.m_numFactors = o.m_numFactors;
    dialog.m_irtAvailable = o.m_dispersionMatrix == 3 ? 1 : 0;
    const int m = o.m_extractionMethod;
    // The ACV matrix option applies to extraction codes 2, 3 and 5 to 8; its print flag is written
    // back only then.
    dialog.m_acvApplicable = (m == 2 || m == 3 || (m >= 5 && m <= 8)) ? 1 : 0;
    dialog.m_printAcv = o.m_printAcvMatrix;
    dialog.m_levelIndex = LevelIndex(o.m_confidenceLevel);
    const int result = dialog.DoModal();
    if (result != IDOK) return result;
    if (available) o.m_bootstrapCiMethod = dialog.m_ciMethodIndex + 1;
    // atoi turns non-numeric text into 0 samples.
    o.m_acvBootstrapSamples = std::atoi(dialog.m_acvSamplesText.c_str());
    static const int kLevels[] = {90, 95, 99};
    // An index outside 0..2 keeps the previous confidence level.
    if (dialog.m_levelIndex >= 0 && dialog.m_levelIndex <= 2) o.m_confidenceLevel = kLevels[dialog.m_levelIndex];
    o.m_printCovarianceIntervals = dialog.m_printCovariances;
    o.m_printLoadingIntervals = dialog.m_printLoadings;
    o.m_printFactorCorrelationIntervals = dialog.m_printCorrelations;
    o.m_printIrtIntervals = dialog.m_printIrt;
    o.m_printReliabilityIntervals = dialog.m_printReliabilities;
    o.m_robustChiSquare = dialog.m_robustKind;
    draft.duramix.m_replicates = dialog.m_duramixReplicates;
    draft.duramix.m_closeFitTest = dialog.m_duramixCloseFit;
    draft.duramix.m_draws = dialog.m_duramixDraws;
    draft.duramix.m_alpha = dialog.m_duramixAlpha;
    if (dialog.m_acvApplicable) o.m_printAcvMatrix = dialog.m_printAcv;
    // Printing IRT intervals requires a nonzero parameterization, so 0 is switched to 1.
    if (o.m_printIrtIntervals == 1 && o.m_irtParameterization == 0) o.m_irtParameterization = 1;
    return result;
}

int EditRotation(ConfigurationDraft& draft)
{
    KalderOptions& o = draft.options;
    CDialegConfiguracionRotacion dialog;
    const bool target = o.m_rotateToTarget != 0;
    // In target mode the dialog shows the obliqueness flag as its rotation code, and the settings
    // row is kOrthogonalTargetRow plus that flag. Otherwise the row is the rotation method itself.
    const int inEffect = target ? o.m_targetRotationOblique : o.m_rotationMethod;
    const int row = target ? kOrthogonalTargetRotation + o.m_targetRotationOblique : o.m_rotationMethod;
    // An out-of-range row would index past rotationSettings, so the dialog is not opened and the
    // caller sees a cancel.
    if (row < 0 || row >= kRotationSettingsRows) return IDCANCEL;
    const bool robustOffered = o.m_robustAnalyses != 0 && IsRobustCapableRotation(o.m_rotationMethod) && !target;
    // This flag is set on the draft before the dialog opens, so it stays set even if the dialog is
    // cancelled.
    if (robustOffered) o.m_robustRotationCapable = 1;
    dialog.m_targetMode = target ? 1 : 0;
    dialog.m_salientThreshold = o.m_salientThreshold;
    dialog.m_retamRefinement = o.m_retamRefinement;
    dialog.m_retamThreshold = o.m_retamThreshold;
    dialog.m_retamCrossValidation = o.m_retamCrossValidation;
    dialog.m_sampleSize = o.m_analysedSampleSize;
    dialog.m_crossValidationPossible = o.m_crossValidationPossible;
    dialog.m_restrictedCfaAvailable = o.m_restrictedCfaAvailable;
    dialog.m_restrictedCfa = o.m_restrictedCfa;
    dialog.m_rotationCode = inEffect;
    const CRotationSettings& settings = draft.rotationSettings[row];
    dialog.m_maxIterations = settings.m_maxIterations;
    dialog.m_convergence = settings.m_convergence;
    dialog.m_parameter = settings.m_parameter;
    dialog.m_randomStarts = settings.m_randomStarts;
    dialog.m_cleverStart = settings.m_cleverStart;
    dialog.m_robustRotationCapable = robustOffered ? 1 : 0;
    dialog.m_robustRotationCheck = o.m_robustRotationCheck;
    const int result = dialog.DoModal();
    if (result != IDOK) return result;

    o.m_salientThreshold = dialog.m_salientThreshold;
    o.m_restrictedCfa = dialog.m_restrictedCfa;
    // Procrustes confirmatory analysis with DWLS is replaced, after the message, by ULS with the
    // DURAMIX correction.
    if (o.m_restrictedCfa == 1 && o.m_extractionMethod == kDwls) {
        ShowMessageBox("Procrustes Confirmatory Analysis cannot be computed with DWLS.\n\nULS has been set, and "
                       "chi-square correction applied is DURAMIX!",
                       MessageIcon::Hand);
        o.m_extractionMethod = kUls;
        o.m_robustChiSquare = kDuramixCorrection;
    }
    // The edited values return to the same row they were read from.
    CRotationSettings& edited = draft.rotationSettings[row];
    edited.m_maxIterations = dialog.m_maxIterations;
    edited.m_convergence = dialog.m_convergence;
    edited.m_parameter = dialog.m_parameter;
    edited.m_randomStarts = dialog.m_randomStarts;
    edited.m_cleverStart = dialog.m_cleverStart;
    // RETAM settings are kept only in target mode, where the dialog offers them.
    if (target) {
        o.m_retamRefinement = dialog.m_retamRefinement;
        o.m_retamThreshold = dialog.m_retamThreshold;
        o.m_retamCrossValidation = dialog.m_retamCrossValidation;
    }
    // With robust analyses on, the capability flag is recomputed from the rotation method, and
    // target mode also counts as capable here. With robust analyses off, both the capability flag
    // and the robust check are left unchanged.
    if (o.m_robustAnalyses) {
        if (IsRobustCapableRotation(o.m_rotationMethod) || target) {
            o.m_robustRotationCapable = 1;
            o.m_robustRotationCheck = dialog.m_robustRotationCheck;
        } else {
            o.m_robustRotationCapable = 0;
        }
    }
    return result;
}
