// The optional studies of an exploratory run: headless runs with each study
// on and off, the report lines of the studies a run cannot compute, and the
// Schmid-Leiman solution of an exact population against its closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "data/resampling_sets.h"
#include "data/imputation.h"
#include "matrix/matriz.h"
#include "pipeline/efa_study_stages.h"
#include "pipeline/run_frame.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::InOrder;
using kalder_testing::MakeMatrix;

namespace {

// The text every completed report ends with. Most order checks put it last, so each study they
// name is proven to be written before the closing lines rather than merely somewhere in the
// report.
const std::string kClosing = "KALDER completed\n\nComputing time     : ";
// Headings are matched with std::string::find, so each only has to be a substring of the report.
// kFirstOrder and kSecondOrder are subtitles under kAddedValue and are not in kEveryStudy, so
// OnlyThese never checks them.
const std::string kAddedValue = "ADDED VALUE OF MULTIPLE FACTOR SCORE ESTIMATES";
const std::string kFirstOrder = "a first order general factor versus a multiple factor model";
const std::string kSecondOrder = "a second order general factor versus a multiple factor model";
const std::string kIrt = "ITEM RESPONSE THEORY PARAMETERIZATION";
const std::string kGlb = "GREATEST LOWER BOUND (GLB) TO RELIABILITY";
const std::string kConditional = "CONDITIONAL EAP/ORION RELIABILITIES DISTRIBUTION";
const std::string kSchmidLeiman = "SCHMID-LEIMAN SOLUTION";
const std::string kResiduals = "DISTRIBUTION OF RESIDUALS";
const std::string kDoublets = "DETECTING CORRELATED RESIDUALS";
const std::string kValidity = "EXTERNAL VALIDITY STUDY";
const std::string kUnival = "UNIVAL: To assess Essential Unidimensionality";
const std::string kRetamCv = "RETAM: CROSSVALIDATION STUDY";

// Every study's heading; a case names those it must write, the rest must be
// absent.
const std::vector<std::string> kEveryStudy = {kAddedValue, kIrt,     kGlb,     kConditional, kSchmidLeiman,
                                              kResiduals,  kDoublets, kValidity, kUnival,     kRetamCv};

// The lines of the studies a run cannot compute.
const char* const kCannotComputeLines[] = {
    kAddedValueNeedsObliqueRotation, kAddedValueNeedsScores,       kIrtNeedsThresholds,
    kConditionalNeedsGradedScores,   kSchmidLeimanNeedsObliqueSolution, kRetamCrossValidationMissing,
    kValidityNeedsScores,            kUnivalNeedsGeneralScores,
};

// One fixture instance runs every case of a looped test, so each case calls Configure first to
// reset the options the previous case changed. m_dialog, m_host, Compute and m_outcome come from
// HeadlessEfaTest.
class EfaStudyStagesTest : public kalder_testing::HeadlessEfaTest {
protected:
    // The item file, two ULS factors, Promin (oblique), no detailed output,
    // no bootstrap unless asked for, no study.
    void Configure(int bootstrap = 0, int samples = 30)
    {
        // Reads the item file with the requested bootstrap flag and sample count; every assignment
        // below overrides options after the read.
        ReadItems(bootstrap, samples);
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_extractionMethod = 2;
        m_dialog.m_numFactors = 2;
        m_dialog.m_rotationMethod = 28;
        m_dialog.m_robustAnalyses = 0;
        m_dialog.m_bootstrapCiMethod = 0;
        m_dialog.m_dimensionalityMethod = 0;
        m_dialog.m_duramixRequested = 0;
        m_dialog.m_detailedOutput = 0;
        // The chained assignment zeroes all three robust-rotation flags.
        m_dialog.m_robustRotation = m_dialog.m_robustRotationCheck = m_dialog.m_robustRotationCapable = 0;
        m_dialog.m_rawDataLoaded = 1;
        // Set even though doublets are off, so the doublets case only has to switch
        // m_detectDoublets on.
        m_dialog.m_doubletReplicates = 20;
        // Zeroing every study flag through this list of pointers stops a flag set by one case's
        // lambda from leaking into the next case.
        for (int* study : {&m_dialog.m_addedValueFirstOrder, &m_dialog.m_addedValueSecondOrder,
                           &m_dialog.m_irtParameterization, &m_dialog.m_printIrtIntervals, &m_dialog.m_glb,
                           &m_dialog.m_gradedScores, &m_dialog.m_conditionalReliability, &m_dialog.m_schmidLeiman,
                           &m_dialog.m_detectDoublets, &m_dialog.m_externalValidity, &m_dialog.m_unival})
            *study = 0;
    }

    // Two external criteria of every data-file row: the sum of the first
    // three items and the sum of the last two.
    void LoadExternalCriteria()
    {
        // Needs the data read by Configure, with at least five item columns, because columns 0 to
        // 4 are read below.
        const Matriz* x = m_dialog.m_totalDataset->m_data;
        Matriz* criteria = Matriz::Zeros(x->m_rows, 2);
        for (int i = 0; i < x->m_rows; ++i) {
            criteria->m_elements[i][0] = x->m_elements[i][0] + x->m_elements[i][1] + x->m_elements[i][2];
            criteria->m_elements[i][1] = x->m_elements[i][3] + x->m_elements[i][4];
        }
        m_dialog.m_externalData = criteria;
        // An all-zero missing indicator, one entry per criterion value, marks no value as missing.
        m_dialog.m_externalMissing = Matriz::Zeros(x->m_rows, 2);
        // One reliability per criterion, as a 2 x 1 column matching the two criteria columns.
        m_dialog.m_externalReliabilities = MakeMatrix({{0.8}, {0.8}});
        m_dialog.m_numExternalVariables = 2;
        m_dialog.m_externalVariablesAllowed = 1;
        m_dialog.m_externalDataLoaded = 1;
    }
};

::testing::AssertionResult OnlyThese(const std::string& report, const std::vector<std::string>& present)
{
    // For each known heading, the report's containing it must match whether the caller listed it.
    // For example, with present = {kGlb}, a report that also contains kIrt fails with "not asked
    // for: ITEM RESPONSE THEORY PARAMETERIZATION". Listed strings outside kEveryStudy, such as
    // kFirstOrder or kClosing, are ignored.
    for (const std::string& heading : kEveryStudy) {
        bool wanted = false;
        for (const std::string& p : present) wanted = wanted || p == heading;
        if (wanted != (report.find(heading) != std::string::npos))
            return ::testing::AssertionFailure() << (wanted ? "missing: " : "not asked for: ") << heading;
    }
    return ::testing::AssertionSuccess();
}

// Each case starts from the Configure defaults, always loads the external criteria, applies its
// own option lambda, and then checks the order of its headings, the absence of all other study
// headings, and its announced stage.
TEST_F(EfaStudyStagesTest, EachStudyWritesItsSectionOnlyUnderItsOption)
{
    using Options = std::function<void(KalderOptions&)>;
    // One case: a label for SCOPED_TRACE, the option changes, the headings expected in report
    // order, and the stage text that must be announced.
    struct Case {
        const char* name;
        Options set;
        std::vector<std::string> present;  // in this order, before the closing lines
        std::string stage;                 // announced, when not empty
    };
    const Case cases[] = {
        {"no study", [](KalderOptions&) {}, {}, ""},
        {"first-order added value: the empirical PRMSE",
         [](KalderOptions& o) { o.m_addedValueFirstOrder = 1; },
         {kAddedValue, kFirstOrder},
         "Computing added value to multidimensional factor model..."},
        {"second-order added value after an oblique rotation: the model-based PRMSE",
         [](KalderOptions& o) { o.m_addedValueSecondOrder = 1; },
         {kAddedValue, kSecondOrder},
         "Computing added value to multidimensional factor model..."},
        {"IRT parameters of polychoric correlations",
         [](KalderOptions& o) {
             // Switches the dispersion matrix from the Configure default of 2. The
             // conditional-reliability case makes the same switch.
             o.m_dispersionMatrix = 3;
             o.m_irtParameterization = 1;
         },
         {kIrt, "MULTIDIMENSIONAL"},
         "Computing TRI parameterization"},
        {"GLB of an oblique solution",
         [](KalderOptions& o) { o.m_glb = 1; },
         {kGlb},
         "Computing the greatest lower bound to reliability"},
        {"conditional reliabilities of graded scores",
         [](KalderOptions& o) {
             o.m_dispersionMatrix = 3;
             o.m_gradedScores = 1;
             o.m_conditionalReliability = 1;
         },
         {kConditional},
         ""},
        {"Schmid-Leiman solution", [](KalderOptions& o) { o.m_schmidLeiman = 1; }, {kSchmidLeiman}, ""},
        {"detailed output: the residuals", [](KalderOptions& o) { o.m_detailedOutput = 1; }, {kResiduals}, ""},
        {"doublets",
         [](KalderOptions& o) { o.m_detectDoublets = 1; },
         {kDoublets},
         "Computing indices for detecting correlated residuals ..."},
        {"external validity", [](KalderOptions& o) { o.m_externalValidity = 1; }, {kValidity},
         "Computing external validity analyses"},
        {"UNIVAL without the added value: its own general factor",
         [](KalderOptions& o) { o.m_unival = 1; },
         {kUnival},
         "Computing UNIVAL"},
        {"external validity and UNIVAL after the added value",
         [](KalderOptions& o) {
             // Three studies at once: the expected order puts the added value first, then external
             // validity, then UNIVAL.
             o.m_addedValueFirstOrder = 1;
             o.m_externalValidity = 1;
             o.m_unival = 1;
         },
         {kAddedValue, kValidity, kUnival},
         "Computing UNIVAL"},
    };
    // The cases share one fixture, so everything a case depends on is reset inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure();
        // Loaded in every case, including those without external validity, so loaded criteria
        // alone must not produce the validity section.
        LoadExternalCriteria();
        c.set(m_dialog);
        // Clearing the recorded stages makes Announced see only this run's announcements.
        m_host.m_stages.clear();
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        // Copied so kClosing can be appended for the order check. OnlyThese gets the case's own
        // list, because kClosing is not a study heading.
        std::vector<std::string> present = c.present;
        present.push_back(kClosing);
        EXPECT_TRUE(InOrder(report, present));
        EXPECT_TRUE(OnlyThese(report, c.present));
        // No case here lacks what its study needs, so none of the cannot-compute lines may appear.
        for (const char* line : kCannotComputeLines) EXPECT_EQ(report.find(line), std::string::npos) << line;
        // Only cases with a non-empty stage text check an announcement.
        if (!c.stage.empty()) {
            EXPECT_TRUE(m_host.Announced(c.stage));
        }
        // Whether or not doublets were asked for.
        EXPECT_TRUE(m_host.Announced("Computing ..."));
    }
}

// The studies the options ask for but the run cannot compute say so in one
// line, and the rest of the report goes on.
TEST_F(EfaStudyStagesTest, StudiesWithoutWhatTheyNeedWriteAReportLine)
{
    using Options = std::function<void(KalderOptions&)>;
    // One case: the options, the one-line message the run must write, and the study heading that
    // must then be absent.
    struct Case {
        const char* name;
        Options set;
        std::string line;
        std::string absent;
    };
    const Case cases[] = {
        {"second-order added value after an orthogonal rotation",
         [](KalderOptions& o) {
             // Replaces the Configure rotation; the case name calls this one orthogonal.
             o.m_rotationMethod = 5;
             o.m_addedValueSecondOrder = 1;
         },
         kAddedValueNeedsObliqueRotation, kAddedValue},
        {"IRT parameters of Pearson correlations: no thresholds",
         [](KalderOptions& o) { o.m_irtParameterization = 1; }, kIrtNeedsThresholds, kIrt},
        {"conditional reliabilities of linear scores: one reliability per factor only",
         [](KalderOptions& o) {
             // Unlike the graded-scores case in the previous test, the dispersion matrix stays at
             // the Configure value of 2.
             o.m_gradedScores = 1;
             o.m_conditionalReliability = 1;
         },
         kConditionalNeedsGradedScores, kConditional},
        {"Schmid-Leiman after an orthogonal rotation",
         [](KalderOptions& o) {
             o.m_rotationMethod = 5;
             o.m_schmidLeiman = 1;
         },
         kSchmidLeimanNeedsObliqueSolution, kSchmidLeiman},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No external criteria are loaded here; none of these studies reads them.
        Configure();
        c.set(m_dialog);
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        // The message comes before the closing lines, showing the run went on past the study it
        // could not compute.
        EXPECT_TRUE(InOrder(report, {c.line, kClosing}));
        EXPECT_EQ(report.find(c.absent), std::string::npos);
    }
}

// RETAM with cross-validation: the congruence of the two cross-validation
// samples' solutions rotated to the refined target; only when asked for.
TEST_F(EfaStudyStagesTest, RetamCrossValidationComparesTheTwoSamples)
{
    // The same run is made with the cross-validation study off and then on, so its section appears
    // only when asked for.
    for (int asked : {0, 1}) {
        SCOPED_TRACE(asked);
        // The target flag is cleared while Configure reads the items and the samples are built,
        // and set only afterwards.
        m_dialog.m_hasTarget = 0;
        Configure();
        m_dialog.m_numCrossValidationSamples = 4;
        // Splits the loaded data set into the four cross-validation samples; a return value of 1
        // is required before the run goes on.
        ASSERT_EQ(BuildCrossValidationSamples(m_dialog, m_dialog.m_totalDataset), 1);
        m_dialog.m_crossValidationPossible = 1;
        m_dialog.m_hasTarget = 1;
        // A 5 x 2 target with nonzero entries for items 1 to 3 on the first factor and items 4 and
        // 5 on the second, and zero elsewhere.
        m_dialog.m_totalDataset->m_userTargetMatrix = MakeMatrix({{9, 0}, {9, 0}, {9, 0}, {0, 9}, {0, 9}});
        m_dialog.m_rotateToTarget = 1;
        m_dialog.m_retamRefinement = 1;
        m_dialog.m_retamCrossValidation = asked;
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        if (asked) {
            EXPECT_TRUE(InOrder(report, {kRetamCv, "OVERALL CONGRUENCE = ", kClosing}));
        }
        // With the study off, no study heading of any kind may be written.
        EXPECT_TRUE(OnlyThese(report, asked ? std::vector<std::string>{kRetamCv} : std::vector<std::string>{}));
        // The samples were built above, so the missing-cross-validation line must never appear in
        // either run.
        EXPECT_EQ(report.find(kRetamCrossValidationMissing), std::string::npos);
    }
}

// Principal components have no factor-score estimates before the studies:
// the added value and UNIVAL use the component scores. A MORGANA run's
// UNIVAL extracts its own MORGANA general factor.
TEST_F(EfaStudyStagesTest, ComponentsAndMorganaGetTheScoresAndGeneralFactorTheyNeed)
{
    // One case: a label, the extraction method to use, and whether the first-order added value is
    // also asked for.
    struct Case {
        const char* name;
        int method;
        int addedValue;
    };
    const Case cases[] = {
        {"components, added value and UNIVAL", 1, 1},
        {"MORGANA, UNIVAL only", 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure();
        LoadExternalCriteria();
        // Overrides the extraction method of 2 set by Configure.
        m_dialog.m_extractionMethod = c.method;
        m_dialog.m_addedValueFirstOrder = c.addedValue;
        m_dialog.m_externalValidity = 1;
        m_dialog.m_unival = 1;
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> present;
        // The added value, when asked for, must come before external validity and UNIVAL.
        if (c.addedValue) present.push_back(kAddedValue);
        present.insert(present.end(), {kValidity, kUnival, kClosing});
        EXPECT_TRUE(InOrder(report, present));
        // UNIVAL must find the general-factor scores it needs, so its not-computed message is
        // absent.
        EXPECT_EQ(report.find("UNIVAL is not computed"), std::string::npos);
        EXPECT_EQ(report.find(kValidityNeedsScores), std::string::npos);
    }
}

// Under bootstrap with robust analyses the studies take their interval
// forms; the doublets their robust form over the bootstrap samples.
TEST_F(EfaStudyStagesTest, RobustBootstrapRunWritesTheIntervalForms)
{
    // Bootstrap on with 12 samples, which the chained order check below relies on for the interval
    // sections.
    Configure(1, 12);
    m_dialog.m_dispersionMatrix = 3;
    m_dialog.m_robustAnalyses = 1;
    m_dialog.m_bootstrapCiMethod = 1;
    m_dialog.m_robustRotation = m_dialog.m_robustRotationCheck = m_dialog.m_robustRotationCapable = 1;
    m_dialog.m_detailedOutput = 1;
    m_dialog.m_addedValueSecondOrder = 1;
    m_dialog.m_irtParameterization = 1;
    m_dialog.m_printIrtIntervals = 1;
    m_dialog.m_detectDoublets = 1;
    m_dialog.m_doubletIndex = 1;
    m_dialog.m_doubletReplicates = 20;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    // Each interval form is checked by its position: "CONFIDENCE INTERVALS" after the second-order
    // added value, and "BOOTSTRAP" after the IRT heading.
    EXPECT_TRUE(InOrder(report, {kAddedValue, kSecondOrder, "CONFIDENCE INTERVALS", kIrt, "BOOTSTRAP", kResiduals,
                                 kDoublets, kClosing}));
    EXPECT_TRUE(m_host.Announced("Computing residuals in bootstrap samples..."));
}

// ---- the stages on a solution of their own ----

class StudyStageTest : public kalder_testing::HeadlessEfaTest {
protected:
    // Stages run in this fixture write to an anonymous temporary file, which the destructor
    // closes.
    StudyStageTest() { m_file = std::tmpfile(); }
    ~StudyStageTest() override { std::fclose(m_file); }

    // Bundles the dialog options, an optional total data set, the address of the report file, the
    // host and the results into the context the stage functions take.
    RunContext Context(CGroupDataset* total = nullptr) { return RunContext{m_dialog, total, &m_file, m_host, m_results}; }

    // Flushes pending output and rewinds, so the whole report written so far is read from its
    // start, in 4096-byte chunks, until fread returns 0.
    std::string Written()
    {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) text.append(buffer, n);
        return text;
    }

    FILE* m_file = nullptr;
    // Filled directly by each test in place of an extraction, so the stages work on a hand-made
    // solution.
    RunResults m_results;
};

// A robust bootstrap run whose ACV could not be estimated writes the
// residuals without the WRMR (which needs it) instead of reading a missing
// matrix.
TEST_F(StudyStageTest, ResidualsOfARobustRunWithoutAcvLeaveOutTheWrmr)
{
    // A one-factor matrix l l' with unit diagonal.
    const Matriz* l = MakeMatrix({{0.7}, {0.6}, {0.5}, {0.4}});
    Matriz* r = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < 4; ++i) r->m_elements[i][i] = 1.0;
    // Raising r12 from 0.7 x 0.6 = 0.42 to 0.5 leaves one nonzero residual, 0.08, so the residuals
    // section has something to report.
    r->m_elements[0][1] = r->m_elements[1][0] = 0.5;
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}, {4}});
    m_dialog.m_detailedOutput = 1;
    m_dialog.m_bootstrap = 1;
    m_dialog.m_robustAnalyses = 1;
    m_dialog.m_bootstrapCiMethod = 2;
    m_dialog.m_dispersionMatrix = 2;
    m_dialog.m_analysedSampleSize = 200;
    m_results.numAnalysed = 4;
    m_results.numFactors = 1;
    m_results.robustBootstrapRun = true;
    // The cast is needed only because the results field holds a non-const pointer.
    m_results.loadings = const_cast<Matriz*>(l);
    m_results.dispersion = r;
    // The reproduced matrix is l l' with unit diagonal, so the residual r minus reproduced is 0.08
    // at (1,2) and (2,1) and zero elsewhere.
    m_results.reproduced = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < 4; ++i) m_results.reproduced->m_elements[i][i] = 1.0;
    RunContext run = Context();
    // robustBootstrapRun is set, but no ACV matrix is given to the results.
    RunEfaStudyStages(run);
    const std::string text = Written();
    EXPECT_NE(text.find(kResiduals), std::string::npos);
    EXPECT_EQ(text.find("WRMR"), std::string::npos);
}

// The first-order general factor of an exact one-factor matrix is its own
// loadings l, its unique variances 1 - l^2, and the reliability of its
// linear EAP scores 1 - 1 / (1 + sum l^2 / (1 - l^2)).
TEST_F(StudyStageTest, GeneralFactorOfAnExactOneFactorMatrix)
{
    // Worked numbers: l^2 / (1 - l^2) is 1.778, 0.961, 0.5625 and 0.333, which sum to about 3.634,
    // so the expected reliability is 1 - 1 / 4.634, about 0.784.
    const double l[4] = {0.8, 0.7, 0.6, 0.5};
    Matriz* s = Matriz::Identity(4);
    double information = 0.0;
    for (int i = 0; i < 4; ++i) {
        information += l[i] * l[i] / (1.0 - l[i] * l[i]);
        for (int j = 0; j < 4; ++j)
            if (i != j) s->m_elements[i][j] = l[i] * l[j];
    }
    // Six rows of raw data, one per score row below; the general scores must have the same six
    // rows.
    Matriz* data = MakeMatrix({{1, 2, 1, 3}, {2, 2, 3, 1}, {3, 4, 2, 2}, {4, 3, 5, 4}, {2, 1, 2, 3}, {5, 4, 4, 5}});
    CGroupDataset* total = TotalWithData(data);
    // The analysed data is the same matrix as the data set's data.
    total->m_analysedData = data;
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}, {4}});
    m_dialog.m_dispersionMatrix = 2;
    m_dialog.m_bootstrap = 0;
    m_dialog.m_detailedOutput = 0;
    m_dialog.m_rotationMethod = 28;
    m_dialog.m_addedValueFirstOrder = 1;
    m_results.numAnalysed = 4;
    // Two factors with two-column loadings, while s is exactly one-factor. The expected general
    // factor rests only on s, not on these loadings.
    m_results.numFactors = 2;
    m_results.extractionMethod = 2;
    m_results.dispersion = s;
    m_results.loadings = m_results.rotatedLoadings = MakeMatrix({{0.7, 0.1}, {0.6, 0.2}, {0.1, 0.6}, {0.2, 0.5}});
    m_results.factorCorrelations = MakeMatrix({{1.0, 0.5}, {0.5, 1.0}});
    // Six cases by two factors, matching the data rows and the factor count.
    m_results.scores = MakeMatrix({{-1, 0.5}, {0.2, -1}, {0.4, 0.1}, {1.2, 1.5}, {-0.8, -0.2}, {0.9, 0.3}});
    m_results.scorePsd = MakeMatrix({{0.5}, {0.6}});
    m_results.scoreReliabilities = MakeMatrix({{0.75}, {0.64}});
    RunContext run = Context(total);
    RunEfaStudyStages(run);
    ASSERT_NE(m_results.generalLoadings, nullptr);
    // ULS converges to 1e-8 in its loss.
    constexpr double kTolerance = 1e-4;
    // Reflected as a single factor is: positive loadings.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(m_results.generalLoadings->m_elements[i][0], l[i], kTolerance) << i;
        EXPECT_NEAR(m_results.generalUniqueVariances->m_elements[i][i], 1.0 - l[i] * l[i], kTolerance) << i;
    }
    EXPECT_NEAR(m_results.generalReliability->m_elements[0][0], 1.0 - 1.0 / (1.0 + information), kTolerance);
    // One general score per data row.
    EXPECT_EQ(m_results.generalScores->m_rows, 6);
    EXPECT_TRUE(InOrder(Written(), {kAddedValue, kFirstOrder}));
}

// After an imputation the external validity correlates the criteria with
// the scores averaged over the five imputed sets, not with the sample's.
TEST_F(StudyStageTest, ExternalValidityAfterImputationUsesTheAveragedScores)
{
    // Six cases with three items; the external criterion has one value per case.
    constexpr int kCases = 6;
    Matriz* data = MakeMatrix({{1, 2, 1}, {2, 2, 3}, {3, 4, 2}, {4, 3, 5}, {2, 1, 2}, {5, 4, 4}});
    CGroupDataset* total = TotalWithData(data);
    total->m_analysedData = data;
    total->m_analysedMissingIndicator = Matriz::Zeros(kCases, 3);
    // The first column maps each analysed row i to the 1-based row i + 1, so the criteria line up
    // row for row.
    total->m_rowMap = Matriz::Zeros(kCases, 2);
    for (int i = 0; i < kCases; ++i) total->m_rowMap->m_elements[i][0] = i + 1;
    const double criterion[kCases] = {3, 1, 4, 1, 5, 9};
    Matriz* external = Matriz::Zeros(kCases, 1);
    for (int i = 0; i < kCases; ++i) external->m_elements[i][0] = criterion[i];
    m_dialog.m_externalData = external;
    m_dialog.m_externalMissing = Matriz::Zeros(kCases, 1);
    m_dialog.m_externalReliabilities = MakeMatrix({{0.9}});
    m_dialog.m_numExternalVariables = 1;
    m_dialog.m_externalVariablesAllowed = m_dialog.m_externalDataLoaded = m_dialog.m_externalValidity = 1;
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}});
    m_results.numAnalysed = 3;
    m_results.numFactors = 2;
    m_results.loadings = MakeMatrix({{0.7, 0.1}, {0.6, 0.2}, {0.1, 0.6}});
    m_results.dispersion = Matriz::Identity(3);
    // The sample's own scores differ from the imputed ones, so finding the averaged-score
    // correlations shows which scores were used.
    m_results.scores = MakeMatrix({{1, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 1}});
    m_results.scoreReliabilities = MakeMatrix({{0.8}, {0.7}});
    ImputedSets sets;
    for (int t = 0; t < kImputations; ++t) {
        sets[t].m_scores = Matriz::Zeros(kCases, 2);
        for (int i = 0; i < kCases; ++i) {
            // The first column is i plus a shift that grows with t. Its mean over the sets is i
            // plus a constant, so factor 1's r equals the criterion's r with 0..5: 19.5 /
            // sqrt(17.5 x 44.833), about 0.696.
            sets[t].m_scores->m_elements[i][0] = i + 0.3 * t;
            sets[t].m_scores->m_elements[i][1] = (i * i) % 5 - 0.2 * t * i;
        }
    }
    RunContext run = Context(total);
    // Runs only the validity stage, handing it the imputed sets directly.
    RunEfaValidityStage(run, &sets);
    const std::string text = Written();
    ASSERT_NE(text.find(kValidity), std::string::npos) << text;
    EXPECT_TRUE(m_host.Announced("Computing external validity analyses"));
    // Pearson r of the criterion with each column of the mean of the sets.
    for (int k = 0; k < 2; ++k) {
        // Recomputes the expected Pearson r from the mean of the imputed score sets, column by
        // column.
        double mean[kCases], sx = 0, sy = 0;
        for (int i = 0; i < kCases; ++i) {
            mean[i] = 0.0;
            for (int t = 0; t < kImputations; ++t) mean[i] += sets[t].m_scores->m_elements[i][k] / kImputations;
            sx += mean[i];
            sy += criterion[i];
        }
        sx /= kCases;
        sy /= kCases;
        double sxy = 0, sxx = 0, syy = 0;
        for (int i = 0; i < kCases; ++i) {
            sxy += (mean[i] - sx) * (criterion[i] - sy);
            sxx += (mean[i] - sx) * (mean[i] - sx);
            syy += (criterion[i] - sy) * (criterion[i] - sy);
        }
        char r[16];
        // The space flag prints a positive r with a leading blank, to width 4 and three decimals,
        // for example " 0.696" against "-0.696". The report must hold that exact text.
        std::snprintf(r, sizeof r, "% 4.3f", sxy / std::sqrt(sxx * syy));
        EXPECT_NE(text.find(r), std::string::npos) << "factor " << k + 1 << ": r = " << r << "\n" << text;
    }
}

// The Schmid-Leiman solution of an exact three-factor population (loadings
// .8/.7/.6 on each factor, factor correlations .5/.4/.3), rotated by direct
// quartimin, which recovers an independent-cluster pattern exactly. The
// one-factor fit of the 3 x 3 factor correlations is just identified:
// g_1 = sqrt(.5 .4 / .3), g_2 = sqrt(.5 .3 / .4), g_3 = sqrt(.4 .3 / .5);
// the general loadings are l g_k and the group loadings l sqrt(1 - g_k^2).
TEST_F(EfaStudyStagesTest, SchmidLeimanSolutionOfAnExactPopulation)
{
    // Variable i loads loading[i % 3] on factor i / 3: variables 1 to 3 on the first factor, 4 to
    // 6 on the second, and 7 to 9 on the third.
    const double loading[3] = {0.8, 0.7, 0.6};
    const double phi[3][3] = {{1, 0.5, 0.4}, {0.5, 1, 0.3}, {0.4, 0.3, 1}};
    const std::string path = (m_folder / "population.txt").string();
    {
        // The inner scope closes the stream, so the file is complete before LoadData reads it.
        std::ofstream out(path);
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                // Off-diagonal r is l_i l_j phi between the two variables' factors. Variables 1
                // and 2 share a factor, so r = 0.8 x 0.7 = 0.56; variables 1 and 4 give 0.8 x 0.8
                // x 0.5 = 0.32.
                const double r = i == j ? 1.0 : loading[i % 3] * loading[j % 3] * phi[i / 3][j / 3];
                out << r << (j < 8 ? " " : "\n");
            }
        }
    }
    // The matrix is read from the file written above, with the sample size set below.
    m_dialog.m_dispersionMatrix = 4;
    m_dialog.m_groupsInUse = 0;
    m_dialog.m_covarianceFile = path;
    m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = 500;
    m_dialog.m_numVariables = 9;
    m_dialog.m_numGroups = 1;
    m_dialog.m_bootstrap = 0;
    m_dialog.LoadData(0);
    // The run cannot go on unless the matrix file was read.
    ASSERT_EQ(m_dialog.m_dataRead, 1);
    m_dialog.m_analysisConfigured = 1;
    m_dialog.m_extractionMethod = 2;
    m_dialog.m_numFactors = 3;
    m_dialog.m_rotationMethod = 16;
    m_dialog.m_dimensionalityMethod = 0;
    m_dialog.m_duramixRequested = 0;
    m_dialog.m_detailedOutput = 0;
    m_dialog.m_robustAnalyses = 0;
    m_dialog.m_schmidLeiman = 1;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    // The exact header text, spaces and blank lines included, locates the second-order table.
    const size_t at = report.find("SCHMID-LEIMAN SOLUTION \n(1957)\n\nSecond order factor solution (ULS)\n\n"
                                  "Factor       G   1 \n\n");
    ASSERT_NE(at, std::string::npos) << report;
    // Worked values: g is about 0.8165, 0.6124 and 0.4899. For variable 1 this gives a general
    // loading of 0.8 x 0.8165 = 0.653 and a group loading of 0.8 x 0.577 = 0.462.
    const double g[3] = {std::sqrt(0.5 * 0.4 / 0.3), std::sqrt(0.5 * 0.3 / 0.4), std::sqrt(0.4 * 0.3 / 0.5)};
    // Printed to three decimals; the rotation converges to 1e-5.
    constexpr double kTolerance = 1e-3;
    std::istringstream in(report.substr(at));
    std::string line;
    // The matched header spans seven lines, so the next three lines are the "F k value" rows of
    // the second-order loadings.
    for (int skip = 0; skip < 7; ++skip) std::getline(in, line);
    double secondOrder[3];
    for (double& value : secondOrder) {
        std::getline(in, line);
        int factor = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "F %d %lf", &factor, &value), 2) << line;
    }
    // Five lines take the reading to the column header of the first-order group loadings, which
    // must match exactly.
    for (int skip = 0; skip < 5; ++skip) std::getline(in, line);
    ASSERT_EQ(line, "Variable     F   1    F   2    F   3     G   1 ");
    // Skips the line between the column header and the first variable row.
    std::getline(in, line);
    double group[9][3], general[9];
    for (int i = 0; i < 9; ++i) {
        std::getline(in, line);
        int variable = 0;
        // Each row holds three group loadings, then the general loading after a '|'.
        ASSERT_EQ(std::sscanf(line.c_str(), "V %d %lf %lf %lf | %lf", &variable, &group[i][0], &group[i][1],
                              &group[i][2], &general[i]),
                  5)
            << line;
        EXPECT_EQ(variable, i + 1);
    }
    // The rotation orders the factors its own way: factor k is the
    // population factor whose variables load on it.
    for (int k = 0; k < 3; ++k) {
        // The block with the largest absolute loading on column k, compared on the first variable
        // of each block (variables 1, 4 and 7), is the population factor that column stands for.
        int block = 0;
        for (int b = 1; b < 3; ++b)
            if (std::fabs(group[3 * b][k]) > std::fabs(group[3 * block][k])) block = b;
        EXPECT_NEAR(secondOrder[k], g[block], kTolerance) << k;
        for (int i = 0; i < 9; ++i) {
            const double l = loading[i % 3];
            // A variable has a group loading only on its own block's factor; every other entry
            // must be near zero.
            const double expected = i / 3 == block ? l * std::sqrt(1.0 - g[block] * g[block]) : 0.0;
            EXPECT_NEAR(group[i][k], expected, kTolerance) << i << "," << k;
            if (i / 3 == block) {
                // The general loading is checked once for each variable, under its own block's
                // factor.
                EXPECT_NEAR(general[i], l * g[block], kTolerance) << i;
            }
        }
    }
}

}  // namespace

// The labels of the external variables, when a labels file was read, head
// their rows in the descriptives and in the external validity study.
TEST_F(EfaStudyStagesTest, ExternalVariablesAreNamedByTheirLabels)
{
    // The labels must appear twice, in the order checked below: first in the descriptives that
    // detailed output writes, then in the validity study.
    Configure();
    LoadExternalCriteria();
    m_dialog.m_detailedOutput = 1;
    m_dialog.m_externalValidity = 1;
    // The host supplies the labels in criterion order, one per external column.
    m_host.m_externalLabels = {"Sum of the first three", "Sum of the last two"};
    m_dialog.m_externalLabelsLoaded = 1;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(report, {"EXTERNAL VARIABLES", "Sum of the first three", "Sum of the last two", kValidity,
                                 "Sum of the first three", "Sum of the last two"}));

    // Without a labels file the rows are numbered.
    Configure();
    // Configure zeroes the validity flag, so this run writes only the descriptives, whose rows are
    // numbered "V   1" and "V   2".
    LoadExternalCriteria();
    m_dialog.m_detailedOutput = 1;
    m_dialog.m_externalLabelsLoaded = 0;
    m_host.m_externalLabels.clear();
    const std::string numbered = Compute();
    EXPECT_TRUE(InOrder(numbered, {"EXTERNAL VARIABLES", "V   1", "V   2"}));
    // After the labels are cleared, no label text from the first run may appear.
    EXPECT_EQ(numbered.find("Sum of the first three"), std::string::npos);
}
