// The dimensionality, extraction and fit stages of an exploratory run:
// headless runs for each extraction method and fit form, the choice of the
// fit section, an ML failure ending the run, the ULS solutions of resamples
// where ML fails, and a run without factors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "extraction/extraction.h"
#include "fit/duramix_record.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/efa_extraction_stages.h"
#include "pipeline/run_frame.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/printed_numbers.h"

using kalder_testing::InOrder;
using kalder_testing::MakeMatrix;
using kalder_testing::RecordingHost;

namespace {

// Agreement of two reproduced matrices LL' from separate ULS fits of one
// matrix: both stop when a sweep lowers the loss by at most 1e-8.
constexpr double kSameFitTolerance = 1e-4;

// Each headless case appends this closing text to its list of expected sections, so InOrder also
// checks that the run got through to its end after them.
const std::string kClosing = "KALDER completed\n\nComputing time     : ";
// In the run without factors, 80 dashes are expected between the missing-data descriptives and the
// robust rotation weights.
const std::string kSeparatorLine(80, '-');
// These headings are matched as substrings, and kRobustHeading contains kFitHeading, so an absent
// kFitHeading also rules out the robust section.
const std::string kFitHeading = "GOODNESS OF FIT STATISTICS";
const std::string kNormalTheory = "MODEL-DATA FIT ASSESSMENT";
const std::string kRobustHeading = "ROBUST GOODNESS OF FIT STATISTICS";
const std::string kMrfaHeading = "OVERALL FACTOR ANALYSIS STATISTICS";
const std::string kMorganaHeading = "Goodness-of-fit statistics based on the reproduced common variance";

// A correlation matrix whose one-factor ML solution is a Heywood case: the
// first loading would be sqrt(.8 * .8 / .4) > 1. (R's factanal puts the
// first uniqueness at its lower bound .005.)
Matriz* HeywoodMatrix()
{
    // Variable 4 correlates .3 with each of the others, so only the first three variables carry
    // the Heywood case.
    return MakeMatrix({{1.0, 0.8, 0.8, 0.3}, {0.8, 1.0, 0.4, 0.3}, {0.8, 0.4, 1.0, 0.3}, {0.3, 0.3, 0.3, 1.0}});
}

// A one-factor matrix with loadings .8, .7, .6, .5 and a unit diagonal.
Matriz* OneFactorMatrix()
{
    // The diagonal stays 1 from the identity and each off-diagonal cell is l_i*l_j, e.g. r12 =
    // .8*.7 = .56. One factor then fits exactly, with unique variances .36, .51, .64 and .75.
    const double l[4] = {0.8, 0.7, 0.6, 0.5};
    Matriz* r = Matriz::Identity(4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j) r->m_elements[i][j] = l[i] * l[j];
    return r;
}

// LL' is compared in place of the loadings themselves, because fits that agree can still differ by
// a sign or, with several factors, by a rotation.
Matriz* CrossProduct(const Matriz* l) { return l->MultiplyBy(l->Transpose()); }

// Sizes are taken from a, so b needs at least as many rows and columns; an empty matrix gives 0.
double MaxAbsDifference(const Matriz* a, const Matriz* b)
{
    double worst = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            worst = std::max(worst, std::fabs(a->m_elements[i][j] - b->m_elements[i][j]));
    return worst;
}

// Each case calls Configure and then Compute on the same fixture, so every setting a case changes
// after Configure must be set again in each loop pass.
class EfaExtractionStagesTest : public kalder_testing::HeadlessEfaTest {
protected:
    // The item file with the settings every case shares: no dimensionality
    // test, no DURAMIX, m factors by `method`.
    void Configure(int method, int m, int robust, int bootstrap, int ciMethod)
    {
        ReadItems(bootstrap, 20);
        // The nested-comparison test pairs value 2 with the linear form and 3 with the non-linear
        // form.
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_extractionMethod = method;
        m_dialog.m_numFactors = m;
        m_dialog.m_robustAnalyses = robust;
        m_dialog.m_bootstrapCiMethod = ciMethod;
        m_dialog.m_dimensionalityMethod = 0;
        m_dialog.m_duramixRequested = 0;
        m_dialog.m_rotationMethod = 0;
        // The record the main window makes when it opens.
        m_dialog.m_duramix = &m_duramixRecord;
    }

    // The fixture owns the record and the dialog only points at it, so the DURAMIX test can read
    // m_succeeded back after Compute.
    CDuramixRecord m_duramixRecord;
};

// ---- the choice of the fit section ----

TEST(EfaFitChoice, EachMethodAndOptionGetsItsSection)
{
    using S = EfaFitSection;
    // noAcv is expected when robust statistics are asked for without asymptotic covariances, and
    // noIntervals when a robust bootstrap run has CI method 0. In both cases the section drops to
    // the plainer form.
    struct Case {
        const char* name;
        EfaFitChoice choice;
        S section;
        S fallback;
        bool noAcv;
        bool noIntervals;
    };
    // {method, robust, robust bootstrap run, bootstrap, CI method, ACV, DURAMIX}
    const Case cases[] = {
        {"PCA", {1, 1, true, 1, 2, true, false}, S::None, S::None, false, false},
        {"PCA with DURAMIX", {1, 1, true, 1, 2, true, true}, S::DuramixBootstrap, S::None, false, false},
        {"ULS classical", {2, 0, false, 0, 0, false, false}, S::Uls, S::None, false, false},
        {"ULS robust", {2, 1, false, 0, 0, true, false}, S::RobustUls, S::None, false, false},
        {"ULS percentile", {2, 1, true, 1, 1, true, false}, S::RobustUlsPercentile, S::None, false, false},
        {"ULS BC", {2, 1, true, 1, 2, true, false}, S::RobustUlsBc, S::None, false, false},
        {"ULS bootstrap without CI method", {2, 1, true, 1, 0, true, false}, S::RobustUls, S::None, false, true},
        {"ULS robust, user matrix (no ACV)", {2, 1, false, 0, 0, false, false}, S::Uls, S::None, true, false},
        {"ML classical", {3, 0, false, 1, 2, false, false}, S::NormalTheory, S::None, false, false},
        {"ML robust", {3, 1, false, 0, 0, true, false}, S::RobustMl, S::None, false, false},
        {"ML BC", {3, 1, true, 1, 2, true, false}, S::RobustMlBc, S::None, false, false},
        {"ML percentile", {3, 1, true, 1, 1, true, false}, S::RobustMlPercentile, S::None, false, false},
        {"ML bootstrap without CI method", {3, 1, true, 1, 0, true, false}, S::RobustMl, S::None, false, true},
        {"MRFA robust", {4, 1, true, 1, 2, true, false}, S::OverallFactorStatistics, S::None, false, false},
        {"DWLS without bootstrap", {5, 1, false, 0, 0, true, false}, S::RobustDwls, S::None, false, false},
        {"DWLS percentile", {5, 1, true, 1, 1, true, false}, S::RobustDwlsPercentile, S::None, false, false},
        {"DWLS BC", {5, 1, true, 1, 2, true, false}, S::RobustDwlsBc, S::None, false, false},
        {"DWLS bootstrap without CI method", {5, 1, true, 1, 0, true, false}, S::RobustDwls, S::None, false, true},
        {"DWLS never gets DURAMIX", {5, 1, false, 0, 0, true, true}, S::RobustDwls, S::None, false, false},
        {"MORGANA", {9, 0, false, 0, 0, false, false}, S::ReproducedVariance, S::None, false, false},
        {"DURAMIX without bootstrap", {2, 1, false, 0, 0, true, true}, S::Duramix, S::RobustUls, false, false},
        {"DURAMIX with bootstrap", {3, 1, true, 1, 2, true, true}, S::DuramixBootstrap, S::RobustMlBc, false,
         false},
        {"DURAMIX, user matrix", {2, 1, false, 1, 2, false, true}, S::Duramix, S::Uls, true, false},
        {"DURAMIX for MORGANA", {9, 1, true, 1, 2, true, true}, S::DuramixBootstrap, S::ReproducedVariance, false,
         false},
    };
    // In the cases, robust statistics with bootstrap intervals need a robust bootstrap run: "ML
    // classical" sets bootstrap and CI method 2 yet gets NormalTheory. Under DURAMIX the fallback
    // is the section the method would get without it, and DWLS never takes DURAMIX.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ChooseEfaFitSection is called on the choice alone; FitSectionName only makes a failed
        // comparison readable.
        const EfaFitDecision d = ChooseEfaFitSection(c.choice);
        EXPECT_EQ(d.section, c.section) << FitSectionName(d.section);
        EXPECT_EQ(d.fallback, c.fallback) << FitSectionName(d.fallback);
        EXPECT_EQ(d.noAcv, c.noAcv);
        EXPECT_EQ(d.noIntervalMethod, c.noIntervals);
    }
}

// ---- headless runs ----

TEST_F(EfaExtractionStagesTest, EveryMethodWritesItsFitSection)
{
    // The present strings must occur in this order, with kClosing after them. The absent strings
    // must not occur anywhere in the report.
    struct Case {
        const char* name;
        int method;
        int robust;
        int bootstrap;
        int ciMethod;
        int duramix;
        std::vector<std::string> present;  // in this order
        std::vector<std::string> absent;
    };
    // The ML chi square has 5 degrees of freedom for one factor of five variables: ((5-1)^2 -
    // (5+1))/2 = (16-6)/2 = 5. DWLS without robust analyses has no asymptotic covariances, so it
    // warns and is fitted by ULS.
    const Case cases[] = {
        {"PCA", 1, 0, 0, 0, 0, {}, {kFitHeading, kMrfaHeading}},
        {"ULS", 2, 0, 0, 0, 0, {kFitHeading}, {kNormalTheory, kMorganaHeading, "NOTE:", "WARNING:"}},
        // The statistic as R's factanal gives it (fixtures/five_items_ml_reference.R).
        {"ML",
         3, 0, 0, 0, 0,
         {kNormalTheory, kFitHeading, "Normal Theory Chi Square with   5 degrees of freedom =   2.615"},
         {"WARNING:"}},
        {"MRFA", 4, 0, 0, 0, 0, {kMrfaHeading}, {kFitHeading}},
        {"MORGANA", 9, 0, 0, 0, 0, {kFitHeading, kMorganaHeading}, {kNormalTheory}},
        {"DWLS without ACV is extracted and fitted by ULS",
         5, 0, 0, 0, 0,
         {"WARNING: DWLS needs the asymptotic covariances", kFitHeading},
         {kNormalTheory}},
        {"robust DWLS", 5, 1, 0, 0, 0, {kRobustHeading}, {"WARNING:", "confidence interval", "NOTE:"}},
        {"robust ML", 3, 1, 0, 0, 0, {kNormalTheory, kRobustHeading}, {"confidence interval", "NOTE:"}},
        {"robust bootstrap ULS without CI method",
         2, 1, 1, 0, 0,
         {"NOTE: No bootstrap interval method was chosen", kRobustHeading},
         {}},
        {"robust bootstrap ULS, BC intervals",
         2, 1, 1, 2, 0,
         {kRobustHeading, "BC Bootstrap  95% confidence interval"},
         {}},
        {"robust bootstrap ML, percentile intervals",
         3, 1, 1, 1, 0,
         {kNormalTheory, kRobustHeading, "; Bootstrap  95% confidence interval"},
         {"BC Bootstrap"}},
        {"DWLS with bootstrap, BC intervals", 5, 1, 1, 2, 0, {kRobustHeading, "BC Bootstrap  95% confidence interval"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Configure resets m_duramixRequested to 0, so the case's DURAMIX value is set after it.
        Configure(c.method, 1, c.robust, c.bootstrap, c.ciMethod);
        m_dialog.m_duramixRequested = c.duramix;
        // The host records the stage messages, and clearing them keeps each case's Announced
        // checks to its own run.
        m_host.m_stages.clear();
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> present = c.present;
        present.push_back(kClosing);
        EXPECT_TRUE(InOrder(report, present));
        for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << text;
        EXPECT_TRUE(m_host.Announced("Computing loadings..."));
        // Loadings are announced in every case, but the bootstrap dimensions only when bootstrap
        // is on.
        EXPECT_EQ(c.bootstrap != 0, m_host.Announced("Computing dimensions in bootstrap samples..."));
    }
}

TEST_F(EfaExtractionStagesTest, DuramixWritesItsSectionsOrItsWarningAndTheMethodsSection)
{
    struct Case {
        const char* name;
        int method;
        int m;
        int bootstrap;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        bool succeeded;
    };
    // For the last case, ((5-2)^2 - (5+2))/2 = (9-7)/2 = 1. The run is still Done, but it carries
    // the DURAMIX warning and the plain robust section with no corrected one, and m_succeeded is
    // 0.
    const Case cases[] = {
        {"ULS", 2, 1, 0,
         {"ROBUST GOODNESS OF FIT STATISTICS AFTER DURAMIX CORRECTION",
          "CLOSE-FIT TEST AND POWER ANALYSIS RESULTS AFTER DURAMIX CORRECTION"},
         {"NOTE:", "WARNING: DURAMIX"}, true},
        {"ULS with bootstrap intervals", 2, 1, 1,
         {"ROBUST GOODNESS OF FIT STATISTICS AFTER DURAMIX CORRECTION"}, {"WARNING: DURAMIX"}, true},
        // Two factors of five variables leave one degree of freedom.
        {"too few degrees of freedom", 2, 2, 0,
         {"WARNING: DURAMIX", kRobustHeading},
         {"AFTER DURAMIX CORRECTION"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.method, c.m, 1, c.bootstrap, 2);
        m_dialog.m_duramixRequested = 1;
        m_dialog.m_duramixCorrection = 1;
        // Configure points the dialog at m_duramixRecord. Asserting here stops the case before a
        // null pointer would be dereferenced below.
        ASSERT_NE(m_dialog.m_duramix, nullptr);
        // Small simulations: the sections, not the values, are checked.
        m_dialog.m_duramix->m_replicates = 200;
        m_dialog.m_duramix->m_draws = 2000;
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> present = c.present;
        present.push_back(kClosing);
        EXPECT_TRUE(InOrder(report, present));
        for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << text;
        EXPECT_EQ(m_dialog.m_duramix->m_succeeded, c.succeeded ? 1 : 0);
    }
}

TEST_F(EfaExtractionStagesTest, MlFailingOnTheSampleEndsTheRunWithItsWarning)
{
    // A matrix read from a user file comes with no asymptotic covariances. With ML and one factor
    // it holds the Heywood case, and the run must stop with kMlWarning before any fit section.
    ReadUserMatrix("heywood.txt", 4);
    m_dialog.m_extractionMethod = 3;
    m_dialog.m_numFactors = 1;
    m_dialog.m_dimensionalityMethod = 0;
    m_dialog.m_duramixRequested = 0;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Stopped);
    EXPECT_NE(report.find(kMlWarning), std::string::npos) << report;
    EXPECT_EQ(report.find(kFitHeading), std::string::npos);
}

// The DWLS case also sets dimensionality procedure 23 (BIC). Its note comes first, then the
// extraction warning, then the robust-fit note, and the normal-theory section follows them.
TEST_F(EfaExtractionStagesTest, AUserMatrixHasNoAcvSoRobustFormsGiveWayToNormalTheoryAfterANote)
{
    struct Case {
        const char* name;
        int method;
        int procedure;
        std::vector<std::string> present;
    };
    const Case cases[] = {
        {"ULS", 2, 0, {"NOTE: Robust fit statistics need the asymptotic covariances", kFitHeading}},
        {"DWLS", 5, 23,
         {"NOTE: The robust BIC dimensionality test needs", "WARNING: DWLS needs the asymptotic covariances",
          "NOTE: Robust fit statistics need the asymptotic covariances", kFitHeading}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadUserMatrix("heywood.txt", 4);
        m_dialog.m_extractionMethod = c.method;
        m_dialog.m_numFactors = 1;
        m_dialog.m_robustAnalyses = 1;
        m_dialog.m_dimensionalityMethod = c.procedure;
        m_dialog.m_duramixRequested = 0;
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> present = c.present;
        present.push_back(kClosing);
        EXPECT_TRUE(InOrder(report, present));
    }
}

TEST_F(EfaExtractionStagesTest, RunWithoutFactorsWritesTheStudiesMissingDataAndRobustWeightsOnly)
{
    // This is ULS with robust analyses and zero factors. The run writes only the requested
    // studies, missing data and the robust weights, and it never announces the loadings.
    Configure(2, 0, 1, 0, 0);
    // Procedure 1 is the MAP test, and its section opens the expected order below.
    m_dialog.m_dimensionalityMethod = 1;
    m_dialog.m_handleMissingValues = 1;
    m_dialog.m_glb = 1;
    m_dialog.m_unidimensionality = 1;
    m_dialog.m_nestedComparisons = 1;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(report, {"MINIMUM AVERAGE PARTIAL TEST (MAP)", "GREATEST LOWER BOUND (GLB) TO RELIABILITY",
                                 "CLOSENESS TO UNIDIMENSIONALITY ASSESSMENT",
                                 "NON-INFERENTIAL GOF INDICES FOR NESTED COMPARISONS",
                                 "DESCRIPTIVES RELATED TO MISSING DATA", kSeparatorLine,
                                 "WEIGHTS OF ROBUST ROTATION", kClosing}));
    EXPECT_EQ(report.find(kFitHeading), std::string::npos);
    EXPECT_FALSE(m_host.Announced("Computing loadings..."));
}

TEST_F(EfaExtractionStagesTest, WithFactorsTheGreatestLowerBoundWaitsForTheSolutionAndTheNestedComparisonComesFirst)
{
    struct Case {
        const char* name;
        int type;
        int bootstrap;
        std::string form;
    };
    const Case cases[] = {
        {"linear", 2, 0, "BASED ON LINEAR FACTOR ANALYSIS"},
        {"linear with intervals", 2, 1, "BASED ON LINEAR FACTOR ANALYSIS"},
        {"non-linear", 3, 0, "BASED ON NON-LINEAR FACTOR ANALYSIS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Robust analyses and bootstrap are both set from the case's bootstrap flag, and CI method
        // 1 is used only when bootstrap is on.
        Configure(2, 1, c.bootstrap, c.bootstrap, c.bootstrap ? 1 : 0);
        m_dialog.m_dispersionMatrix = c.type;
        m_dialog.m_glb = 1;
        m_dialog.m_nestedComparisons = 1;
        // The comparison is between 2 factors and the 1-factor model asked for, hence "less
        // parameterized model = 1" in the report.
        m_dialog.m_nestedFactors = 2;
        m_host.m_stages.clear();
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        // The section of the one-factor solution comes with the studies after it.
        EXPECT_TRUE(InOrder(report, {"NON-INFERENTIAL GOF INDICES FOR NESTED COMPARISONS", c.form,
                                     " Number of factors in the less parameterized model = 1", kFitHeading,
                                     "GREATEST LOWER BOUND"}));
        EXPECT_TRUE(m_host.Announced("Non-inferential GOF indices for nested comparisons..."));
    }
}

TEST_F(EfaExtractionStagesTest, DimensionalityProceduresWriteTheirSections)
{
    struct Case {
        const char* name;
        // Codes as used here: 1 MAP, 21 parallel analysis, 22 Hull, 23 BIC. Each stage string must
        // match the announced text exactly.
        int procedure;
        int method;
        int robust;
        std::vector<std::string> present;
        std::string stage;
    };
    const Case cases[] = {
        {"MAP", 1, 2, 0, {"MINIMUM AVERAGE PARTIAL TEST (MAP)"}, "Computing MAP..."},
        {"Hull", 22, 2, 0, {"HULL"}, "Computing HULL..."},
        {"robust Hull with ML", 22, 3, 1, {"HULL"}, "Computing HULL..."},
        {"BIC", 23, 2, 0, {"BIC"}, "Computing BIC dimesionality test..."},
        // A DWLS run without robust analyses has no ACV: the tests run with ULS.
        {"robust BIC without ACV", 23, 5, 0, {"NOTE: The robust BIC dimensionality test needs", "BIC"},
         "Computing BIC dimesionality test..."},
        {"PA", 21, 2, 0, {"PARALLEL ANALYSIS"}, "Computing PA..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.method, 1, c.robust, 0, 0);
        m_dialog.m_dimensionalityMethod = c.procedure;
        m_dialog.m_paRandomDatasets = 20;
        m_dialog.m_paVariant = 2;
        // A factor limit of 2 and 20 random datasets keep the procedures small for five variables.
        m_dialog.m_factorLimit = 2;
        m_host.m_stages.clear();
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> present = c.present;
        // The fit heading goes last in the list, so each procedure's section must come before the
        // fit section.
        present.push_back(kFitHeading);
        EXPECT_TRUE(InOrder(report, present));
        EXPECT_TRUE(m_host.Announced(c.stage));
    }
}

// ---- the stages on records made by hand ----

// One stage of a run over a total data set with a set of bootstrap
// records, without the data stages: the report goes to a memory stream.
class ResampleStageTest : public kalder_testing::MainDialogTest {
protected:
    // open_memstream updates m_buffer and m_size only on fflush or fclose, which is why Report
    // flushes before it reads them.
    ResampleStageTest()
    {
        m_stream = open_memstream(&m_buffer, &m_size);
        m_total = AllocateDataset("total");
        m_results.numAnalysed = 4;
        m_results.numFactors = 1;
        m_results.robustBootstrapRun = true;
        m_dialog.m_bootstrap = 1;
        m_dialog.m_robustAnalyses = 1;
        m_dialog.m_bootstrapCiMethod = 1;
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_crossValidationPossible = 0;
    }
    // The stream is closed before its buffer is freed, since open_memstream leaves the buffer to
    // the caller only after fclose.
    ~ResampleStageTest() override
    {
        std::fclose(m_stream);
        std::free(m_buffer);
        FreeDataset(m_total);
    }
    std::string Report()
    {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

    CGroupDataset* m_total = nullptr;
    RunResults m_results;
    RecordingHost m_host{m_dialog};
    char* m_buffer = nullptr;
    size_t m_size = 0;
    ReportStream m_stream = nullptr;
    // m_run is built after the other members but before the constructor body, so it takes m_total
    // while it is still nullptr, and it takes the address of m_stream. The resample tests
    // therefore assign m_run.dataset once the set is attached.
    RunContext m_run{m_dialog, m_total, &m_stream, m_host, m_results};
};

TEST_F(ResampleStageTest, ResamplesWhereMlFailsGetTheUlsSolutionAndTheReportCountsThem)
{
    // Bootstrap records 1 and 3 hold the Heywood matrix, record 4 a matrix
    // with a value that is not a number (no method has a solution for it).
    const int b = 5;
    m_total->m_bootstrapSet = AllocateResampleSet(b);
    m_dialog.m_bootstrapSamples = b;
    // i % 2 puts the Heywood matrix in records 1 and 3 and the one-factor matrix in records 0 and
    // 2.
    for (int i = 0; i < 4; ++i) m_total->m_bootstrapSet[i].m_dispersion = i % 2 ? HeywoodMatrix() : OneFactorMatrix();
    Matriz* broken = OneFactorMatrix();
    // Both mirrored cells are set, so the matrix stays symmetric.
    broken->m_elements[0][1] = broken->m_elements[1][0] = std::nan("");
    m_total->m_bootstrapSet[4].m_dispersion = broken;
    // The sample matrix fits one factor exactly, so the sample ML extraction continues and its
    // loadings serve as the sign reference below.
    m_results.dispersion = OneFactorMatrix();
    m_dialog.m_extractionMethod = 3;
    m_dialog.m_numFactors = 1;
    m_run.dataset = m_total;
    ASSERT_EQ(RunExtractionStage(m_run), StageEnd::Continue);
    RunResampleExtractionStage(m_run);
    StoreResampleUniqueVariances(m_total->m_bootstrapSet, b);

    EXPECT_EQ(m_results.bootstrapExtraction.extracted, b);
    // ML fails in records 1, 3 and 4, which makes 3 substitutions. Record 4 has no ULS solution
    // either, which makes 1 failure. The warnings below give the same counts out of 5.
    EXPECT_EQ(m_results.bootstrapExtraction.substituted, 3);
    EXPECT_EQ(m_results.bootstrapExtraction.failed, 1);
    const std::string report = Report();
    EXPECT_NE(report.find("WARNING: ML could not be computed in 3 of 5 bootstrap samples; the ULS solution was used "
                          "in them.\n\nWARNING: No solution could be computed in 1 of 5 bootstrap samples.\n"),
              std::string::npos)
        << report;

    // Record 4 has no solution, so only records 0 to 3 are checked.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CResample& r = m_total->m_bootstrapSet[i];
        ASSERT_NE(r.m_loadings, nullptr);
        // Every bootstrap solution of one factor has the sign of the sample's.
        double congruence = 0.0;
        // For one factor this is the sum of products of bootstrap and sample loadings. A positive
        // sum means the two point the same way.
        for (int k = 0; k < 4; ++k) congruence += r.m_loadings->m_elements[k][0] * m_results.loadings->m_elements[k][0];
        EXPECT_GT(congruence, 0.0);
        // The reproduced matrix is the common part plus the unique variances.
        const Matriz* sum = r.m_loadingCrossProducts->Add(r.m_uniqueVariances);
        EXPECT_LT(MaxAbsDifference(sum, r.m_reproducedMatrix), 1e-12);
        // An equal diagonal means each unique variance is the variable's variance minus its
        // communality.
        EXPECT_LT(MaxAbsDifference(r.m_reproducedMatrix->DiagonalVector(), r.m_dispersion->DiagonalVector()), 1e-12);
        // The odd records hold the Heywood matrix, where ML was replaced.
        if (i % 2) {
            // The substitute is the ULS fit of the resample's own matrix.
            Matriz* uls = Matriz::Zeros(4, 1);
            double chi = 0.0;
            (void)ExtractUls(r.m_dispersion, 1, 1e-8, 0, &uls, &chi);
            // The two ULS fits stop by the same 1e-8 rule, so their LL' agree only within
            // kSameFitTolerance.
            EXPECT_LT(MaxAbsDifference(CrossProduct(uls), CrossProduct(r.m_loadings)), kSameFitTolerance);
        }
    }
    FreeResampleSet(m_total->m_bootstrapSet);
}

// What the sample matrix does to a method that has no answer for it is a
// line of the report: a cell that is not a number, a variable the
// components reproduce exactly, a communality that reaches the variance.
TEST_F(ResampleStageTest, NumericalTroubleOfTheSampleMatrixIsAReportLine)
{
    Matriz* broken = OneFactorMatrix();
    broken->m_elements[0][1] = broken->m_elements[1][0] = std::nan("");
    // Variable 4 equal to variable 1: three components reproduce every one.
    Matriz* twin = MakeMatrix({{1, .5, .4, 1}, {.5, 1, .3, .5}, {.4, .3, 1, .4}, {1, .5, .4, 1}});
    struct Case {
        const char* name;
        Matriz* r;
        int method, dimensionality;
        const char* line;
    };
    const Case cases[] = {
        {"components of a matrix with a cell that is not a number", broken, 1, 0,
         "WARNING: The PCA extraction failed; no solution is computed.\n"},
        {"MAP of a matrix with a cell that is not a number", broken, 2, 1,
         "WARNING: The MAP test could not be computed: the principal components of the matrix could not be "
         "computed.\n"},
        {"MAP of a singular matrix", twin, 2, 1,
         "WARNING: For 1 of the 3 numbers of dimensions a variable is reproduced exactly by the components\n"
         "         and has no partial correlations; they are left out of the MAP table.\n"},
        {"one ULS factor of a Heywood matrix", HeywoodMatrix(), 2, 0,
         "WARNING: Heywood case: the communality of V   1 reaches the variance, so that it has no unique\n"},
    };
    m_results.robustBootstrapRun = false;
    m_dialog.m_bootstrap = 0;
    // Four selected variables match the four rows of every case matrix.
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}, {4}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream collects every case's output, so only the text after this offset belongs to
        // the current case.
        const size_t before = Report().size();
        // The results are reset so that no loadings or counts carry over from the previous case.
        m_results = RunResults{};
        m_results.numAnalysed = 4;
        m_results.dispersion = c.r;
        m_dialog.m_extractionMethod = c.method;
        m_dialog.m_numFactors = 1;
        m_dialog.m_dimensionalityMethod = c.dimensionality;
        // The dimensionality stage runs first, then extraction, and the extraction result is
        // ignored because some cases end the run.
        RunDimensionalityStage(m_run);
        (void)RunExtractionStage(m_run);
        const std::string report = Report().substr(before);
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
        // A warning must replace the numbers, so no non-finite value may be printed.
        EXPECT_FALSE(kalder_testing::PrintsNonFiniteValue(report)) << report;
    }
}

TEST_F(ResampleStageTest, UlsResamplesStartedFromTheSampleSolutionReachTheColdStartFit)
{
    // Two-factor matrices: the sample's and perturbed copies of it.
    const int b = 6;
    // Variables 1 to 3 and 4 to 6 form two blocks with small cross-block correlations, a
    // two-factor pattern.
    Matriz* sample = MakeMatrix({{1.0, .56, .48, .12, .10, .08},
                                 {.56, 1.0, .42, .11, .09, .07},
                                 {.48, .42, 1.0, .10, .08, .06},
                                 {.12, .11, .10, 1.0, .42, .35},
                                 {.10, .09, .08, .42, 1.0, .30},
                                 {.08, .07, .06, .35, .30, 1.0}});
    m_results.numAnalysed = 6;
    m_results.dispersion = sample;
    m_dialog.m_extractionMethod = 2;
    m_dialog.m_numFactors = 2;
    m_total->m_bootstrapSet = AllocateResampleSet(b);
    m_dialog.m_bootstrapSamples = b;
    for (int i = 0; i < b; ++i) {
        Matriz* r = sample->Copy();
        // shift alternates sign and grows: -.02, +.04, -.06, +.08, -.10, +.12. For the last record
        // r12 becomes .68 and r46 becomes .23.
        const double shift = 0.02 * (i + 1) * (i % 2 ? 1 : -1);
        r->m_elements[0][1] = r->m_elements[1][0] = r->m_elements[0][1] + shift;
        r->m_elements[3][5] = r->m_elements[5][3] = r->m_elements[3][5] - shift;
        m_total->m_bootstrapSet[i].m_dispersion = r;
    }
    m_run.dataset = m_total;
    ASSERT_EQ(RunExtractionStage(m_run), StageEnd::Continue);
    // The sample is extracted first, and the resamples then have its solution to start from. No
    // WARNING may be written.
    RunResampleExtractionStage(m_run);
    EXPECT_EQ(m_results.bootstrapExtraction.extracted, b);
    EXPECT_EQ(Report().find("WARNING"), std::string::npos);
    for (int i = 0; i < b; ++i) {
        SCOPED_TRACE(i);
        const CResample& r = m_total->m_bootstrapSet[i];
        Matriz* cold = Matriz::Zeros(6, 2);
        double chi = 0.0;
        (void)ExtractUls(r.m_dispersion, 2, 1e-8, 0, &cold, &chi);
        // Each resample's loadings must give the LL' that ExtractUls reaches on that matrix alone.
        // LL' is compared because two-factor loadings can differ by a rotation.
        EXPECT_LT(MaxAbsDifference(CrossProduct(cold), CrossProduct(r.m_loadings)), kSameFitTolerance);
    }
    FreeResampleSet(m_total->m_bootstrapSet);
}

}  // namespace
