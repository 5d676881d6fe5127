/*
 * Tests the analysis-details section of the report, exploratory and confirmatory, against golden
 * fixture texts and against single labelled lines. EfaDefaults builds one baseline set of details.
 * Each test copies it, changes a few codes and captures the text through Efa or Cfa. Line rebuilds
 * the section's label layout, so a test can search for one exact label-value line. The case tables
 * pair codes with the text expected, or with nullptr where the line must be absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/details.h"
#include "tests/support/report_capture.h"

using kalder_testing::CaptureReport;
using kalder_testing::ReadFixture;

namespace {

// Builds variables numbered 1 to count, each included unless its number appears in excluded.
std::vector<VariableInclusion> Variables(int count, std::initializer_list<int> excluded = {})
{
    std::vector<VariableInclusion> variables;
    for (int v = 1; v <= count; ++v) {
        bool included = true;
        // Stays true only if v differs from every excluded number; an empty list includes all
        // variables.
        for (int e : excluded) included = included && e != v;
        variables.push_back({v, included});
    }
    return variables;
}

// The exploratory analysis as the options start: ULS with robust analyses,
// BCa bootstrap, optimal parallel analysis, robust Promin with its row of
// settings (clever start 6), the DURAMIX correction.
AnalysisDetails EfaDefaults()
{
    AnalysisDetails d;
    d.dispersionMatrix = 2;
    d.numGroups = 1;
    d.dataFile = "/home/ana/study one/items.dat";
    d.handleMissingValues = 1;
    d.missingValueCode = 999;
    d.sampleSize = 300;
    // Equal sample sizes: no case is dropped from the analysis.
    d.analysedSampleSize = 300;
    d.numVariables = 6;
    d.variables = Variables(6);
    d.extractionMethod = 2;
    d.numFactors = 2;
    d.dimensionalityMethod = 21;
    d.paVariant = 15;
    d.gradedNodes = 20;
    d.bootstrap = 1;
    d.robustAnalyses = 1;
    d.bootstrapCiMethod = 2;
    d.bootstrapSamples = 500;
    d.acvBootstrapSamples = 50;
    d.confidenceLevel = 95;
    d.duramixCorrection = 1;
    d.robustChiSquare = 3;
    d.rotationMethod = 28;
    d.robustRotation = 1;
    d.targetRotationOblique = 1;
    d.retamRefinement = 1;
    // The last field is the clever start 6 named above; the tolerance is written as a float
    // literal widened to double, so it carries float rounding rather than exactly 1e-5.
    d.rotationSettings = {1000, static_cast<double>(1e-5f), 0.0, 100, 6};
    d.doubletIndex = 4;
    return d;
}

std::string Efa(const AnalysisDetails& d)
{
    // Captures everything WriteAnalysisDetailsEfa writes into one string.
    return CaptureReport([&](ReportStream* report) { WriteAnalysisDetailsEfa(d, report); });
}

std::string Cfa(const AnalysisDetails& d)
{
    return CaptureReport([&](ReportStream* report) { WriteAnalysisDetailsCfa(d, report); });
}

std::string Line(const std::string& label, const std::string& value)
{
    // Pads the label with spaces to 53 characters, then adds ": " and the value; a 29-character
    // label, for example, gets 24 spaces. The label has to be at most 53 characters.
    return label + std::string(53 - label.size(), ' ') + ": " + value + "\n";
}

}  // namespace

TEST(AnalysisDetails, ExploratoryDefaultsMatchTheGoldenText)
{
    // Compared whole against the fixture, so any change of wording or spacing in the defaults
    // shows here.
    EXPECT_EQ(Efa(EfaDefaults()), ReadFixture("report/fixtures/details_efa_defaults.txt"));
}

TEST(AnalysisDetails, ExploratoryTargetRotationMatchesTheGoldenText)
{
    // Several groups, labels and external variables, two variables
    // excluded, no robust analyses, an oblique rotation to a target with free
    // entries and RETAM, the settings of the target rotation's own row.
    AnalysisDetails d = EfaDefaults();
    d.numGroups = 2;
    d.dataFile = "unused.dat";
    d.multiGroupDataFile = "groups.dat";
    d.groupLabelsFile = "group_labels.txt";
    d.hasVariableLabels = 1;
    d.variableLabelsFile = "labels.txt";
    d.externalDataLoaded = 1;
    d.externalDataFile = "external.dat";
    d.handleMissingValues = 0;
    d.sampleSize = 300;
    // 280 of the 300 cases are analysed.
    d.analysedSampleSize = 280;
    // Variables 2 and 5 are excluded.
    d.variables = Variables(6, {2, 5});
    d.extractionMethod = 3;
    d.numFactors = 3;
    d.numSecondOrderFactors = 1;
    d.dimensionalityMethod = 23;
    d.dispersionMatrix = 3;
    d.gradedScores = 1;
    d.bootstrap = 0;
    d.robustAnalyses = 0;
    d.duramixCorrection = 0;
    d.rotateToTarget = 1;
    d.targetHasFreeEntries = true;
    // The target rotation's own settings row, with clever start 0.
    d.rotationSettings = {500, static_cast<double>(1e-4f), 0.0, 25, 0};
    d.detectDoublets = 1;
    EXPECT_EQ(Efa(d), ReadFixture("report/fixtures/details_efa_target.txt"));
}

TEST(AnalysisDetails, ConfirmatoryWithAndWithoutDuramixMatchTheGoldenTexts)
{
    AnalysisDetails d;
    d.dispersionMatrix = 4;
    d.covarianceFile = "covariances.txt";
    d.dataFile = "unused.dat";
    d.numVariables = 5;
    d.variables = Variables(5);
    d.numFactors = 2;
    d.bootstrap = 1;
    d.robustAnalyses = 1;
    d.bootstrapCiMethod = 1;
    d.bootstrapSamples = 200;
    d.acvBootstrapSamples = 200;
    d.confidenceLevel = 90;
    d.duramixCorrection = 1;
    d.rotationSettings = {1000, static_cast<double>(1e-5f), 0.0, 100, 0};
    // Only the values the confirmatory section prints show in it.
    d.extractionMethod = 9;
    d.rotationMethod = 21;
    d.detectDoublets = 1;
    d.pureBifactor = 1;
    d.dimensionalityMethod = 1;
    d.externalDataLoaded = 1;
    EXPECT_EQ(Cfa(d), ReadFixture("report/fixtures/details_cfa_duramix.txt"));

    AnalysisDetails plain = d;
    // Dispersion code 1 reads the data file, with -9 as the missing-value code.
    plain.dispersionMatrix = 1;
    plain.dataFile = "items.dat";
    plain.handleMissingValues = 1;
    plain.missingValueCode = -9;
    plain.sampleSize = 300;
    plain.analysedSampleSize = 280;
    plain.numVariables = 4;
    // Only variable 3 stays included.
    plain.variables = Variables(4, {1, 2, 4});
    plain.numFactors = 1;
    plain.bootstrap = 0;
    plain.robustAnalyses = 0;
    plain.duramixCorrection = 0;
    EXPECT_EQ(Cfa(plain), ReadFixture("report/fixtures/details_cfa_no_duramix.txt"));
}

TEST(AnalysisDetails, RotationParameterIsNamedForItsFamily)
{
    struct Case {
        int code;
        const char* line;  // nullptr: no parameter line
    };
    const Case cases[] = {
        {10, "Value of parameter kappa"}, {12, "Value of parameter kappa"}, {19, "Value of parameter gamma"},
        {21, "Value of parameter gamma"}, {22, "Value of parameter k"},     {24, "Value of parameter k"},
        {4, nullptr},                     {28, nullptr},
    };
    for (const Case& c : cases) {
        AnalysisDetails d = EfaDefaults();
        d.rotationMethod = c.code;
        // The same parameter for every code; it prints with four decimals, as 0.2500.
        d.rotationSettings.parameter = 0.25;
        const std::string text = Efa(d);
        SCOPED_TRACE(c.code);
        // For the nullptr cases no parameter label of any family may appear.
        if (c.line != nullptr)
            EXPECT_NE(text.find(Line(c.line, "0.2500")), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("Value of parameter"), std::string::npos) << text;
    }
}

TEST(AnalysisDetails, RotationTextsTakeTheRobustFormOnlyWhereOneExists)
{
    AnalysisDetails d = EfaDefaults();
    d.rotationMethod = 21;
    d.robustRotation = 0;
    // The clever-start code 21 names the same method as rotation code 21.
    d.rotationSettings.cleverStart = 21;
    std::string text = Efa(d);
    EXPECT_NE(text.find(Line("Rotation to achieve factor simplicity", "Weighted Oblimin (2000)")),
              std::string::npos);
    EXPECT_NE(text.find(Line("Clever rotation start", "Weighted Oblimin (2000)")), std::string::npos);

    d.robustRotation = 1;
    text = Efa(d);
    EXPECT_NE(text.find(Line("Rotation to achieve factor simplicity", "Robust Oblimin (2019b)")),
              std::string::npos);
    // The clever start never takes the robust form.
    EXPECT_NE(text.find(Line("Clever rotation start", "Weighted Oblimin (2000)")), std::string::npos);

    // Code 5 with the robust flag set still gives the plain name, since it has no robust form.
    EXPECT_EQ(RotationDetailsText(5, 1), "Normalized Varimax");
    EXPECT_EQ(RotationDetailsText(0, 0), "No Rotation");
    EXPECT_EQ(CleverStartDetailsText(0), "No clever start");
    // A clever-start code outside the table writes no line.
    d.rotationSettings.cleverStart = 31;
    // An unknown clever-start code drops the whole line rather than writing an empty value.
    EXPECT_EQ(Efa(d).find("Clever rotation start"), std::string::npos);
}

TEST(AnalysisDetails, TargetRotationIsNamedByItsKind)
{
    struct Case {
        int oblique;
        bool free;
        const char* text;
    };
    const Case cases[] = {
        {0, false, "Orthogonal Procrustes rotation (1972a)"},
        {0, true, "Semi-specified orthogonal Procrustes rotation (1972a)"},
        {1, false, "Oblique Procrustes rotation (1972b)"},
        {1, true, "Semi-specified oblique Procrustes rotation (1972b)"},
    };
    for (const Case& c : cases) {
        AnalysisDetails d = EfaDefaults();
        // Rotating to a target removes the clever-start line, and RETAM turned off removes its own
        // line.
        d.rotateToTarget = 1;
        d.targetRotationOblique = c.oblique;
        d.targetHasFreeEntries = c.free;
        d.retamRefinement = 0;
        const std::string text = Efa(d);
        EXPECT_NE(text.find(Line("Rotation to user defined target", c.text)), std::string::npos) << text;
        EXPECT_EQ(text.find("RETAM"), std::string::npos);
        EXPECT_EQ(text.find("Clever rotation start"), std::string::npos);
    }
}

TEST(AnalysisDetails, ExtractionAndCorrectionLines)
{
    // Components: the components labels, no correction line without DURAMIX.
    AnalysisDetails d = EfaDefaults();
    // Extraction code 1 switches the labels from factors to components.
    d.extractionMethod = 1;
    d.duramixCorrection = 0;
    d.robustChiSquare = 0;
    std::string text = Efa(d);
    EXPECT_NE(text.find(Line("Number of components", "2")), std::string::npos);
    EXPECT_NE(text.find(Line("Number of second order components", "0")), std::string::npos);
    EXPECT_NE(text.find(Line("Method for components extraction", "Principal Components Analysis")), std::string::npos);
    EXPECT_EQ(text.find("Chi square"), std::string::npos);

    // MRFA gets no robust correction; ML does.
    d.extractionMethod = 4;
    // Code 4 writes no robust correction line even with the robust chi-square code set.
    EXPECT_EQ(Efa(d).find("Robust Mean-scaled"), std::string::npos);
    d.extractionMethod = 3;
    EXPECT_NE(Efa(d).find(Line("Correction for robust Chi square", "Robust Mean-scaled")), std::string::npos);

    // Robust analyses without bootstrap: the analytic ACV line.
    d.bootstrap = 0;
    text = Efa(d);
    // With no bootstrap, the "None" line is followed directly by the analytic ACV line.
    EXPECT_NE(text.find(Line("Robust analyses based on bootstrap", "None") +
                        Line("Asymptotic Covariance/Variance matrix", "analytically estimated")),
              std::string::npos);
    EXPECT_NE(text.find(Line("Method for factor extraction", "Exploratory Robust Maximum Likelihood (RML)")),
              std::string::npos);
}

TEST(AnalysisDetails, DimensionalityProcedure)
{
    struct Case {
        int method;
        int variant;
        const char* text;  // nullptr: no line
    };
    // Under method 21 the parallel-analysis variant selects the text: 2 gives the classical form
    // and 14 the optimal one, while methods 23 and 0 write no line.
    const Case cases[] = {
        {1, 0, "Minimum Average Partial (MAP) (1976)"},
        {21, 2, "Classical Parallel Analysis (PA) (1965)"},
        {21, 14, "Optimal implementation of Parallel Analysis (PA) (2011)"},
        {22, 0, "Hull method for selecting the number of common factors (2011)"},
        {23, 0, nullptr},
        {0, 0, nullptr},
    };
    const std::string label = "Procedure for determining the number of dimensions";
    for (const Case& c : cases) {
        AnalysisDetails d = EfaDefaults();
        d.dimensionalityMethod = c.method;
        d.paVariant = c.variant;
        const std::string text = Efa(d);
        if (c.text != nullptr)
            EXPECT_NE(text.find(Line(label, c.text)), std::string::npos) << c.method;
        else
            EXPECT_EQ(text.find(label), std::string::npos) << c.method;
    }
}
