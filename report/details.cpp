/*
 * Writes the details section of a report by echoing the fields of an AnalysisDetails record as
 * aligned "label: value" lines. WriteAnalysisDetailsEfa and WriteAnalysisDetailsCfa each print a
 * heading and then call the per-topic writers in a fixed order, so that call order is the order of
 * lines in the report. The confirmatory path skips the dimensionality, extraction, rotation and
 * doublet writers and prints a fixed approach line instead. Each writer reads only the record and
 * decides from its codes whether to print anything; a code it does not recognise prints no line.
 * Rotation names come from one table indexed by rotation code, which serves both the rotation line
 * and the clever-start line.
 */
#include "report/details.h"

#include <cstdio>

namespace {

// Every echo line is its label padded to this width, ": " and the value.
constexpr int kEchoLabelWidth = 53;

// Pads the label on the right to kEchoLabelWidth characters, so every value starts in the same
// column. A label longer than 53 characters is not cut; it pushes its value further right.
void Echo(ReportStream* report, const char* label, const std::string& value)
{
    std::fprintf(*report, "%-*s: %s\n", kEchoLabelWidth, label, value.c_str());
}

// Same layout as Echo, for an integer value. The other numeric lines in this file (percent,
// parameter, convergence) repeat this padded format inline, each with its own conversion.
void EchoInt(ReportStream* report, const char* label, int value)
{
    std::fprintf(*report, "%-*s: %i\n", kEchoLabelWidth, label, value);
}

// Citations of the methods' published sources: the program's own authors
// are named where they wrote first, the other sources go by their year.

struct RotationText {
    // Name printed when robust rotation is off, or when the row has no robust form.
    const char* text;
    // Only the weighted rows, and Promin, carry a robust name.
    const char* robust;  // nullptr: the same text whatever the robust flag
    // Name printed on the "Clever rotation start" line when this row's code is the chosen start.
    // Row 0 reads "No clever start", so a start code of 0 still prints a line.
    const char* cleverStart;
};

// By rotation code 0..29.
constexpr RotationText kRotationTexts[30] = {
    {"No Rotation", nullptr, "No clever start"},
    {"Raw Quartimax", nullptr, "Raw Quartimax"},
    {"Normalized Quartimax", nullptr, "Normalized Quartimax"},
    {"Weighted Quartimax", "Robust Quartimax (2019b)", "Weighted Quartimax"},
    {"Raw Varimax", nullptr, "Raw Varimax"},
    {"Normalized Varimax", nullptr, "Normalized Varimax"},
    {"Weighted Varimax", "Robust Varimax (2019b)", "Weighted Varimax"},
    {"Raw Equamax", nullptr, "Raw Equamax"},
    {"Normalized Equamax", nullptr, "Normalized Equamax"},
    {"Weighted Equamax", "Robust Equamax (2019b)", "Weighted Equamax"},
    {"Raw Orthomax", nullptr, "Raw Orthomax"},
    {"Normalized Orthomax", nullptr, "Normalized Orthomax"},
    {"Weighted Orthomax", "Robust Orthomax (2019b)", "Weighted Orthomax"},
    {"Raw Orthosim (1977)", nullptr, "Raw Orthosim"},
    {"Normalized Orthosim (1977)", nullptr, "Normalized Orthosim"},
    {"Weighted Orthosim (1977)", "Robust Orthosim (1977; 2019b)", "Weighted Orthosim"},
    {"Direct Quartimin", nullptr, "Direct Quartimin"},
    {"Normalized Direct Quartimin", nullptr, "Normalized Direct Quartimin"},
    {"Weighted Quartimin", "Robust Quartimin (2019b)", "Weighted Quartimin"},
    {"Direct Oblimin", nullptr, "Direct Oblimin"},
    {"Normalized Direct Oblimin", nullptr, "Normalized Direct Oblimin"},
    {"Weighted Oblimin (2000)", "Robust Oblimin (2019b)",
     "Weighted Oblimin (2000)"},
    {"Promax", nullptr, "Promax"},
    {"Normalized Promax", nullptr, "Normalized Promax"},
    {"Weighted Promax", "Robust Promax (2019b)", "Weighted Promax"},
    {"Promaj (1994)", nullptr, "Promaj (1994)"},
    {"Normalized Promaj (1994)", nullptr, "Normalized Promaj (1994)"},
    {"Weighted Promaj (1994)", "Robust Promaj (1994; 2019b)", "Weighted Promaj (1994)"},
    {"Promin (1999)", "Robust Promin (2019b)", "Promin (1999)"},
    {"Simplimax (1994)", nullptr, "Simplimax (1994)"},
};

// A user matrix (code 4) always names the covariance file. Otherwise, a single group or a Solomon
// split names dataFile, while several groups name the multi-group data file plus the group labels
// file. Example: dispersionMatrix 2, numGroups 3, solomonSplit 0 prints the multi-group file and
// the labels file.
void WriteDataFiles(const AnalysisDetails& d, ReportStream* report)
{
    if (d.dispersionMatrix == 4) {
        Echo(report, "Participants' variance/covariance data file", d.covarianceFile);
    } else if (d.numGroups == 1 || d.solomonSplit == 1) {
        Echo(report, "Participants' scores data file", d.dataFile);
    } else {
        Echo(report, "Participants' scores data file", d.multiGroupDataFile);
        Echo(report, "Group labels file", d.groupLabelsFile);
    }
    if (d.hasVariableLabels != 0) Echo(report, "Variable labels file", d.variableLabelsFile);
}

// A count of 0 (a matrix read without a sample size) is not written.
void WriteSample(const AnalysisDetails& d, ReportStream* report)
{
    // With missing-value handling on, the total and the complete-case counts are both printed only
    // when they differ. Example: 300 and 280 give two lines, while 300 and 300 give one "Number of
    // participants" line. Without handling, only analysedSampleSize is printed, and a count of 0
    // is skipped everywhere.
    if (d.handleMissingValues != 0) {
        Echo(report, "Method to handle missing values",
             "Hot-Deck Multiple Imputation in Exploratory Factor Analysis (2016)");
        EchoInt(report, "Missing code value", d.missingValueCode);
        if (d.sampleSize == d.analysedSampleSize) {
            if (d.sampleSize != 0) EchoInt(report, "Number of participants", d.sampleSize);
        } else {
            if (d.sampleSize != 0) EchoInt(report, "Number of participants", d.sampleSize);
            if (d.analysedSampleSize != 0)
                EchoInt(report, "Number of participants without missing data", d.analysedSampleSize);
        }
    } else if (d.analysedSampleSize != 0) {
        EchoInt(report, "Number of participants", d.analysedSampleSize);
    }
}

// Builds a comma-separated list such as "V1, V4, V7" of the file numbers whose inclusion flag
// equals `included`, keeping the order of `variables`. Returns an empty string when nothing
// matches.
std::string VariableList(const std::vector<VariableInclusion>& variables, bool included)
{
    std::string list;
    for (const VariableInclusion& v : variables) {
        if (v.included != included) continue;
        if (!list.empty()) list += ", ";
        list += 'V';
        list += std::to_string(v.number);
    }
    return list;
}

void WriteVariables(const AnalysisDetails& d, ReportStream* report)
{
    EchoInt(report, "Number of variables", d.numVariables);
    // Counts the included entries. ALL/NONE is printed only when that count equals numVariables,
    // so the record's numVariables and its variables vector have to agree; otherwise explicit
    // lists are printed.
    int includedCount = 0;
    for (const VariableInclusion& v : d.variables) includedCount += v.included ? 1 : 0;
    if (includedCount == d.numVariables) {
        Echo(report, "Variables included in the analysis", "ALL");
        Echo(report, "Variables excluded in the analysis", "NONE");
    } else {
        Echo(report, "Variables included in the analysis", VariableList(d.variables, true));
        Echo(report, "Variables excluded in the analysis", VariableList(d.variables, false));
    }
}

void WriteDimensionality(const AnalysisDetails& d, ReportStream* report)
{
    const char* label = "Procedure for determining the number of dimensions";
    switch (d.dimensionalityMethod) {
    case 1: Echo(report, label, "Minimum Average Partial (MAP) (1976)"); break;
    case 21:
        // Code 21 names the classical procedure only for paVariant 2; every other variant prints
        // the optimal implementation.
        if (d.paVariant == 2)
            Echo(report, label, "Classical Parallel Analysis (PA) (1965)");
        else
            Echo(report, label, "Optimal implementation of Parallel Analysis (PA) (2011)");
        break;
    case 22: Echo(report, label, "Hull method for selecting the number of common factors (2011)"); break;
    default: break;  // none, and BIC, write no line
    }
}

void WriteDispersionMatrix(const AnalysisDetails& d, ReportStream* report)
{
    static const char* const kNames[] = {"Covariances", "Pearson Correlations", "Polychoric Correlations",
                                         "User defined"};
    // Codes 1..4 index kNames from 0, so code 3 prints "Polychoric Correlations". Any other code
    // prints no line.
    if (d.dispersionMatrix >= 1 && d.dispersionMatrix <= 4) Echo(report, "Dispersion matrix", kNames[d.dispersionMatrix - 1]);
    // The rescale note applies only to a user matrix and follows its dispersion line.
    if (d.dispersionMatrix == 4 && d.userMatrixRescaled)
        Echo(report, "User defined matrix", "Variance/covariance matrix rescaled to a correlation matrix");
}

void WriteGradedNodes(const AnalysisDetails& d, ReportStream* report)
{
    if (d.gradedScores != 0) EchoInt(report, "Number of nodes used in the graded model", d.gradedNodes);
}

void WriteBootstrap(const AnalysisDetails& d, ReportStream* report)
{
    const char* acvLabel = "Asymptotic Covariance/Variance matrix";
    // The bootstrap lines need both bootstrap and robust analyses on. Inside that branch, an
    // interval method other than 1 or 2 prints nothing further, not even the sample counts.
    if (d.bootstrap != 0 && d.robustAnalyses != 0) {
        if (d.bootstrapCiMethod == 1)
            Echo(report, "Robust analyses", "Bootstrap on the basis of Percentile Method");
        else if (d.bootstrapCiMethod == 2)
            Echo(report, "Robust analyses", "Bias-corrected and accelerated  (BCa; 1991)");
        if (d.bootstrapCiMethod > 0) {
            EchoInt(report, "Number of bootstrap samples", d.bootstrapSamples);
            if (d.acvBootstrapSamples == 0) {
                Echo(report, acvLabel, "analytically estimated");
            } else {
                Echo(report, acvLabel, "estimated using bootstrap sampling");
                // The ACV sample count gets its own line only when it differs from the main count.
                // Example: 500 main and 1000 ACV samples add a line showing 1000.
                if (d.acvBootstrapSamples != d.bootstrapSamples)
                    EchoInt(report, "Number of bootstrap samples to compute ACV", d.acvBootstrapSamples);
            }
            // The level is printed as a width-3 integer followed by a percent sign, for example "
            // 95%".
            std::fprintf(*report, "%-*s: %3i%%\n", kEchoLabelWidth, "Bootstrap confidence intervals",
                         d.confidenceLevel);
        }
    } else {
        Echo(report, "Robust analyses based on bootstrap", "None");
    }
    // Robust analyses without bootstrap still report the ACV as analytic; this line follows the
    // "None" line printed by the else branch above.
    if (d.bootstrap == 0 && d.robustAnalyses != 0) Echo(report, acvLabel, "analytically estimated");
}

void WriteExtraction(const AnalysisDetails& d, ReportStream* report)
{
    // Methods 2, 3, 5 and 9 switch to their robust name when robustAnalyses is non-zero. An
    // unnamed code returns before Echo, so no extraction line is written.
    const bool robust = d.robustAnalyses != 0;
    const char* text = nullptr;
    switch (d.extractionMethod) {
    case 1: text = "Principal Components Analysis"; break;
    case 2: text = robust ? "Robust Unweighted Least Squares (RULS)" : "Unweighted Least Squares (ULS)"; break;
    case 3:
        text = robust ? "Exploratory Robust Maximum Likelihood (RML)" : "Exploratory Maximum Likelihood (ML)";
        break;
    case 4: text = "Minimum Rank Factor Analysis (MRFA) (1991)"; break;
    case 5:
        text = robust ? "Robust Diagonally Weighted Least Squares (RDWLS)" : "Diagonally Weighted Least Squares (DWLS)";
        break;
    case 9:
        text = robust ? "Robust MORGANA factor analysis (2023)"
                      : "MORGANA factor analysis (2024)";
        break;
    default: return;
    }
    Echo(report, d.extractionMethod == 1 ? "Method for components extraction" : "Method for factor extraction", text);
}

// Shared by the exploratory and confirmatory sections, so both print the same correction text.
constexpr char kDuramixText[] = "DURAMIX empirical correction (2023)";

void WriteDuramixLine(const AnalysisDetails& d, ReportStream* report)
{
    Echo(report, d.robustAnalyses != 0 ? "Correction for robust Chi square" : "Correction for Chi square", kDuramixText);
}

void WriteChiSquareCorrection(const AnalysisDetails& d, ReportStream* report)
{
    // A DURAMIX correction replaces any other correction line and is written whatever the
    // extraction method.
    if (d.duramixCorrection == 1) {
        WriteDuramixLine(d, report);
        return;
    }
    const int e = d.extractionMethod;
    // Otherwise a line appears only for robust ULS, ML or DWLS runs. The default robustChiSquare
    // value of 3 falls to the default branch and prints nothing.
    if (d.robustAnalyses == 0 || (e != 2 && e != 3 && e != 5)) return;
    const char* label = "Correction for robust Chi square";
    switch (d.robustChiSquare) {
    case 0: Echo(report, label, "Robust Mean-scaled"); break;
    case 1: Echo(report, label, "Robust Mean and Variance-scaled (Satterthwaite, 1941)"); break;
    case 2: Echo(report, label, "Robust Mean and Variance-scaled (2010)"); break;
    default: break;
    }
}

void WriteRotation(const AnalysisDetails& d, ReportStream* report)
{
    const int code = d.rotationMethod;
    if (d.rotateToTarget == 0) {
        // An empty text (a code outside 0..29) suppresses the rotation line. The kappa, gamma or k
        // parameter and the clever-start line are still considered independently.
        const std::string text = RotationDetailsText(code, d.robustRotation);
        if (!text.empty()) Echo(report, "Rotation to achieve factor simplicity", text);
        // Orthomax weighs its criterion by kappa; the oblimin family by
        // gamma; Promax raises its target to the power k.
        const char* parameter = nullptr;
        if (code >= 10 && code <= 12) parameter = "Value of parameter kappa";
        if (code >= 19 && code <= 21) parameter = "Value of parameter gamma";
        if (code >= 22 && code <= 24) parameter = "Value of parameter k";
        // The parameter uses four decimals, so a gamma of 0 prints 0.0000.
        if (parameter != nullptr)
            std::fprintf(*report, "%-*s: %6.4f\n", kEchoLabelWidth, parameter, d.rotationSettings.parameter);
        const std::string clever = CleverStartDetailsText(d.rotationSettings.cleverStart);
        if (!clever.empty()) Echo(report, "Clever rotation start", clever);
    } else {
        // A target with free entries is semi-specified. The oblique rotation
        // is named oblique, with the source of the oblique method.
        const char* text = nullptr;
        // Any targetRotationOblique value other than 1 is treated as orthogonal.
        if (d.targetRotationOblique == 1)
            text = d.targetHasFreeEntries ? "Semi-specified oblique Procrustes rotation (1972b)"
                                          : "Oblique Procrustes rotation (1972b)";
        else
            text = d.targetHasFreeEntries ? "Semi-specified orthogonal Procrustes rotation (1972a)"
                                          : "Orthogonal Procrustes rotation (1972a)";
        Echo(report, "Rotation to user defined target", text);
        if (d.retamRefinement > 0)
            Echo(report, "Procedure to refine user defined target matrix",
                 "RETAM, Refined Target Matrix (2020)");
    }
}

void WriteRotationSettings(const AnalysisDetails& d, ReportStream* report)
{
    const RotationSettingsEcho& s = d.rotationSettings;
    // Printed by both sections. Convergence uses eight decimals, so 0.00001 prints 0.00001000.
    EchoInt(report, "Number of random starts", s.randomStarts);
    EchoInt(report, "Maximum mumber of iterations", s.maxIterations);
    std::fprintf(*report, "%-*s: %10.8f\n", kEchoLabelWidth, "Convergence value", s.convergence);
}

void WriteDoubletIndex(const AnalysisDetails& d, ReportStream* report)
{
    // Nothing is printed when detection is off. Index codes other than 1, 2, 4 and 5 return
    // without a line.
    if (d.detectDoublets == 0) return;
    const char* text = nullptr;
    switch (d.doubletIndex) {
    case 1: text = "Fitted correlation residuals (see 2021)"; break;
    case 2: text = "Image-based partial correlations (see 2021)"; break;
    case 4: text = "EREC (Expected REsidual correlation direct Change; 2021)"; break;
    case 5: text = "ENIDE (Expected commuNalIty DirEct change; 2021)"; break;
    default: return;
    }
    Echo(report, "Index for detecting correlated residuals", text);
}

void WriteFactorScoreModel(const AnalysisDetails& d, ReportStream* report)
{
    // Only gradedScores 1 selects the graded text, with its node count; any other value prints the
    // linear model. Both forms end with a blank line before the section separator.
    if (d.gradedScores == 1)
        std::fprintf(*report, "%-*s: Estimates based on graded model (Nodes = %i)\n\n", kEchoLabelWidth,
                     "Factor scores estimates", d.gradedNodes);
    else
        std::fprintf(*report, "%-*s: Estimates based on linear model\n\n", kEchoLabelWidth, "Factor scores estimates");
}

}  // namespace

std::string RotationDetailsText(int code, int robust)
{
    // Codes outside the 30-row table give an empty string, which the callers treat as "print
    // nothing".
    if (code < 0 || code >= 30) return {};
    const RotationText& t = kRotationTexts[code];
    // The robust form replaces the plain name only when the row has one. Example: code 4 with
    // robust 1 still gives "Raw Varimax", while code 6 gives "Robust Varimax (2019b)".
    return robust != 0 && t.robust != nullptr ? t.robust : t.text;
}

std::string CleverStartDetailsText(int code)
{
    // Row 0 gives "No clever start", so code 0 returns a non-empty string and its line is printed.
    if (code < 0 || code >= 30) return {};
    return kRotationTexts[code].cleverStart;
}

void WriteAnalysisDetailsEfa(const AnalysisDetails& d, ReportStream* report)
{
    std::fprintf(*report, "\nDETAILS OF EXPLORATORY FACTOR ANALYSIS\n\n");
    WriteDataFiles(d, report);
    // The external file line sits between the data files and the sample lines; only this
    // exploratory section prints it.
    if (d.externalDataLoaded != 0) Echo(report, "External variable file", d.externalDataFile);
    WriteSample(d, report);
    WriteVariables(d, report);
    // Extraction code 1 switches the factor-count labels to components.
    const bool components = d.extractionMethod == 1;
    EchoInt(report, components ? "Number of components" : "Number of factors", d.numFactors);
    EchoInt(report, components ? "Number of second order components" : "Number of second order factors",
            d.numSecondOrderFactors);
    if (d.pureBifactor == 1)
        Echo(report, "Specific factor model", "Pure Exploratory Bifactor Model (2019a)");
    WriteDimensionality(d, report);
    WriteDispersionMatrix(d, report);
    WriteGradedNodes(d, report);
    WriteBootstrap(d, report);
    WriteExtraction(d, report);
    WriteChiSquareCorrection(d, report);
    WriteRotation(d, report);
    WriteRotationSettings(d, report);
    WriteDoubletIndex(d, report);
    WriteFactorScoreModel(d, report);
    WriteSectionSeparator(report);
}

void WriteAnalysisDetailsCfa(const AnalysisDetails& d, ReportStream* report)
{
    std::fprintf(*report, "\nDETAILS OF CONFIRMATORY FACTOR ANALYSIS\n\n");
    WriteDataFiles(d, report);
    WriteSample(d, report);
    WriteVariables(d, report);
    // Always labelled as factors. No second-order count, dimensionality, extraction, rotation or
    // doublet line follows in this section.
    EchoInt(report, "Number of factors", d.numFactors);
    WriteDispersionMatrix(d, report);
    WriteGradedNodes(d, report);
    WriteBootstrap(d, report);
    Echo(report, "Confirmatory factor analysis (CFA) approach",
         "Mild-Resctricted Confirmatory Factor Analysis (2025)");
    // The correction is echoed only when the run applies it.
    if (d.duramixCorrection == 1) WriteDuramixLine(d, report);
    WriteRotationSettings(d, report);
    WriteFactorScoreModel(d, report);
    WriteSectionSeparator(report);
}
