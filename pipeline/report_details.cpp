/*
 * Copies the run options into the two report records, AnalysisDetails and MethodsUsed, and derives
 * three values on the way: the variable list from the selection matrix, whether the total data
 * set's target is only partly specified, and the echo of the rotation settings in use.
 * RotationSettingsRowUsed chooses the row of rotation settings. Both fill functions read a row
 * from the RotationHost only when its index is in range, and they only read the options.
 */
#include "pipeline/report_details.h"

#include "data/bootstrap_alignment.h"
#include "data/group_dataset.h"
#include "matrix/matriz.h"

namespace {

// Target files mark a free entry with 9; a target with some entry of 9 or
// more is only partially specified.
constexpr double kFreeTargetEntry = 9.0;

// Returns false when there is no dataset or no target. Otherwise it stops at the first entry of 9
// or more. Example: the 2 x 2 target {1, 0; 9, 0} returns true at entry (1, 0).
bool TargetHasFreeEntries(const CGroupDataset* dataset)
{
    if (dataset == nullptr || dataset->m_target == nullptr) return false;
    const Matriz& t = *dataset->m_target;
    for (int i = 0; i < t.m_rows; ++i)
        for (int j = 0; j < t.m_cols; ++j)
            if (t.m_elements[i][j] >= kFreeTargetEntry) return true;
    return false;
}

// Column 0 of the selection holds each variable's 0-based index, column 1
// its inclusion flag. Without a selection every variable is included.
std::vector<VariableInclusion> VariablesOf(const KalderOptions& o)
{
    std::vector<VariableInclusion> variables;
    const Matriz* s = o.m_variableSelection;
    // A selection with fewer than two columns counts as none. Variables 1 to m_numVariables are
    // then listed, all included.
    if (s == nullptr || s->m_cols < 2) {
        for (int v = 1; v <= o.m_numVariables; ++v) variables.push_back({v, true});
        return variables;
    }
    // The row count of the selection, not m_numVariables, sets the length of the list. Each
    // 0-based index becomes 1-based and any nonzero flag counts as included. Example: the row {3,
    // 0} gives variable 4, excluded.
    for (int i = 0; i < s->m_rows; ++i)
        variables.push_back({static_cast<int>(s->m_elements[i][0]) + 1, static_cast<int>(s->m_elements[i][1]) != 0});
    return variables;
}

// Convergence and parameter are cast to double for the echo. The field order must match the
// aggregate layout of RotationSettingsEcho.
RotationSettingsEcho EchoOf(const CRotationSettings& s)
{
    return RotationSettingsEcho{s.m_maxIterations, static_cast<double>(s.m_convergence),
                                static_cast<double>(s.m_parameter), s.m_randomStarts, s.m_cleverStart};
}

}  // namespace

// A confirmatory run always uses the oblique target row. A target rotation uses the oblique row
// when targetRotationOblique is 1 and the orthogonal row for any other value. Otherwise the
// rotation method is itself the row index. It returns -1 outside 0 to kRotationSettingsRows - 1,
// so callers must check for a negative result before indexing.
int RotationSettingsRowUsed(const KalderOptions& o, bool confirmatory)
{
    if (confirmatory) return kObliqueTargetRow;
    if (o.m_rotateToTarget != 0) return o.m_targetRotationOblique == 1 ? kObliqueTargetRow : kOrthogonalTargetRow;
    return o.m_rotationMethod >= 0 && o.m_rotationMethod < kRotationSettingsRows ? o.m_rotationMethod : -1;
}

AnalysisDetails FillAnalysisDetails(const KalderOptions& o, RotationHost& rotations, bool confirmatory)
{
    AnalysisDetails d;
    d.dispersionMatrix = o.m_dispersionMatrix;
    d.numGroups = o.m_numGroups;
    d.solomonSplit = o.m_solomonSplit;
    d.dataFile = o.m_dataFile;
    d.multiGroupDataFile = o.m_multiGroupDataFile;
    d.covarianceFile = o.m_covarianceFile;
    d.groupLabelsFile = o.m_groupLabelsFile;
    d.hasVariableLabels = o.m_hasVariableLabels;
    d.variableLabelsFile = o.m_variableLabelsFile;
    d.externalDataLoaded = o.m_externalDataLoaded;
    d.externalDataFile = o.m_externalDataFile;
    d.handleMissingValues = o.m_handleMissingValues;
    d.missingValueCode = o.m_missingValueCode;
    d.sampleSize = o.m_sampleSize;
    d.analysedSampleSize = o.m_analysedSampleSize;
    d.numVariables = o.m_numVariables;
    d.variables = VariablesOf(o);
    d.extractionMethod = o.m_extractionMethod;
    d.numFactors = o.m_numFactors;
    d.numSecondOrderFactors = o.m_numSecondOrderFactors;
    d.pureBifactor = o.m_pureBifactor;
    d.dimensionalityMethod = o.m_dimensionalityMethod;
    d.paVariant = o.m_paVariant;
    d.gradedScores = o.m_gradedScores;
    d.gradedNodes = o.m_gradedNodes;
    d.bootstrap = o.m_bootstrap;
    d.robustAnalyses = o.m_robustAnalyses;
    d.bootstrapCiMethod = o.m_bootstrapCiMethod;
    d.bootstrapSamples = o.m_bootstrapSamples;
    d.acvBootstrapSamples = o.m_acvBootstrapSamples;
    d.confidenceLevel = o.m_confidenceLevel;
    d.duramixCorrection = o.m_duramixCorrection;
    d.robustChiSquare = o.m_robustChiSquare;
    d.rotateToTarget = o.m_rotateToTarget;
    d.rotationMethod = o.m_rotationMethod;
    d.robustRotation = o.m_robustRotation;
    d.targetRotationOblique = o.m_targetRotationOblique;
    d.targetHasFreeEntries = TargetHasFreeEntries(o.m_totalDataset);
    d.retamRefinement = o.m_retamRefinement;
    // A row of -1 leaves rotationSettings at its default, so the report gets no echo of rotation
    // settings.
    const int row = RotationSettingsRowUsed(o, confirmatory);
    if (row >= 0) d.rotationSettings = EchoOf(rotations.RotationSettingsRow(row));
    d.detectDoublets = o.m_detectDoublets;
    d.doubletIndex = o.m_doubletIndex;
    return d;
}

MethodsUsed FillMethodsUsed(const KalderOptions& o, RotationHost& rotations)
{
    MethodsUsed u;
    u.numFactors = o.m_numFactors;
    u.extractionMethod = o.m_extractionMethod;
    u.rotationMethod = o.m_rotationMethod;
    // This guard matches only the last case of RotationSettingsRowUsed. It ignores target
    // rotation, so cleverStart comes from the rotation method's row even when a target rotation is
    // on. An out-of-range method leaves cleverStart at its default.
    if (o.m_rotationMethod >= 0 && o.m_rotationMethod < kRotationSettingsRows)
        u.cleverStart = rotations.RotationSettingsRow(o.m_rotationMethod).m_cleverStart;
    u.rotateToTarget = o.m_rotateToTarget;
    u.targetRotationOblique = o.m_targetRotationOblique;
    u.retamRefinement = o.m_retamRefinement;
    u.pureBifactor = o.m_pureBifactor;
    u.robustAnalyses = o.m_robustAnalyses;
    u.robustChiSquare = o.m_robustChiSquare;
    u.smoothingMethod = o.m_smoothingMethod;
    u.notPositiveDefinite = o.m_notPositiveDefinite;
    u.dimensionalityMethod = o.m_dimensionalityMethod;
    u.paPermutation = o.m_paPermutation;
    u.paVariant = o.m_paVariant;
    u.personFit = o.m_personFit;
    u.detectDoublets = o.m_detectDoublets;
    u.unidimensionality = o.m_unidimensionality;
    u.factorScoreQuality = o.m_factorScoreQuality;
    u.constructReplicability = o.m_constructReplicability;
    u.dispersionMatrix = o.m_dispersionMatrix;
    u.requestedDispersionMatrix = o.m_requestedDispersionMatrix;
    u.addedValueFirstOrder = o.m_addedValueFirstOrder;
    u.addedValueSecondOrder = o.m_addedValueSecondOrder;
    u.unival = o.m_unival;
    u.diana = o.m_diana;
    u.conditionalReliability = o.m_conditionalReliability;
    u.rawDataLoaded = o.m_rawDataLoaded;
    u.gradedScores = o.m_gradedScores;
    u.bootstrapCiMethod = o.m_bootstrapCiMethod;
    u.irtParameterization = o.m_irtParameterization;
    u.numCategories = o.m_numCategories;
    u.solomonSplit = o.m_solomonSplit;
    u.robustRotationCapable = o.m_robustRotationCapable;
    u.robustRotationCheck = o.m_robustRotationCheck;
    u.duramixCorrection = o.m_duramixCorrection;
    u.handleMissingValues = o.m_handleMissingValues;
    u.detailedOutput = o.m_detailedOutput;
    u.factorScores = o.m_factorScores;
    u.schmidLeiman = o.m_schmidLeiman;
    u.prattMeasures = o.m_prattMeasures;
    u.equivalenceTesting = o.m_equivalenceTesting;
    return u;
}
