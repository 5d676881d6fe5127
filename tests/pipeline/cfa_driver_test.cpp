// The confirmatory driver: the estimates of a simple-structure model against
// an independent CFA (lavaan, fixtures/holzinger_cfa.R), the imputation
// analysis, and headless runs with their report sections in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "extraction/acv.h"
#include "extraction/extraction.h"
#include "fit/duramix_record.h"
#include "matrix/random.h"
#include "pipeline/cfa_driver.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/imputation_drivers.h"
#include "pipeline/run_frame.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/cluster_model.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using kalder_testing::InOrder;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::RecordingHost;
using kalder_testing::MatricesNear;
using kalder_testing::PipelineFixture;
using kalder_testing::ReadFile;

namespace {

constexpr int kVariables = 9;
constexpr int kFactors = 3;
constexpr int kCases = 301;
// The target rotations restart from random orientations and stop at their
// convergence criterion, so two estimations of one matrix agree to about
// 1e-6, not to the last digit.
constexpr double kRotationTolerance = 1e-5;
// The bifactor rotations stop at their convergence criteria and their
// pass limits; on an exact population they recover the loadings to about
// 1e-3.
constexpr double kBifactorTolerance = 0.01;

// Cases x 9 values from a file of the fixtures folder, or from `path`
// itself when it names a file outside it.
Matriz* ReadData(const std::string& file, int cases)
{
    std::ifstream in(fs::exists(file) ? file : PipelineFixture(file));
    Matriz* x = Matriz::Zeros(cases, kVariables);
    for (int i = 0; i < cases; ++i)
        for (int j = 0; j < kVariables; ++j) in >> x->m_elements[i][j];
    EXPECT_TRUE(in.good());
    return x;
}

// Three correlated factors, three tests each: the pattern's free cells are
// 9, the others fixed at 0; every factor correlation free; no correlated
// residual. 36 moments, 12 free parameters.
void SetHolzingerModel(CCfaModel** model)
{
    kalder_testing::SetClusterModel(model, kalder_testing::ThreeClustersOfThree(), kFactors);
}

// Largest |a - b| over the cells of the model's pattern (free loadings) and
// over the fixed cells.
double MaxDifference(const Matriz* a, const Matriz* b)
{
    double most = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) most = std::max(most, std::fabs(a->m_elements[i][j] - b->m_elements[i][j]));
    return most;
}

}  // namespace

// The mild-restricted estimates of the three-factor model against lavaan's
// ULS and ML confirmatory solutions (standardised; fixtures/holzinger_cfa.R,
// fixtures/cfa_items_reference.R). The fixed cells are exactly 0 in both.
// On a sample from an exact simple-structure population (the
// simple-structure fixture, the example set examples/cfa_items.dat) the
// methods estimate the same loadings and agree to sampling noise, with one
// difference by design: the mild-restricted estimate is the rotated
// exploratory solution with the cross-loadings it fixes set to 0, where the
// restricted fit moves the free loadings to absorb what the fixed ones
// leave out. So a variable with a sample cross-loading (x4 of the example
// set, 0.14 on the first factor; x9 of the Holzinger-Swineford tests) keeps
// its exploratory loading in ours. For the example set that exploratory
// route was computed independently (minres and an oblique rotation to the
// partially specified target, psych and GPArotation) and ours matches it
// closely.
TEST(CfaEstimation, SimpleStructureModelAgreesWithLavaan)
{
    MatrixScope scope;
    CCfaModel* model = nullptr;
    SetHolzingerModel(&model);
    struct Case {
        std::string file;
        int cases;
        const char* referenceFile;
        const char* prefix;
        // Largest |ours - lavaan| over the loadings, ULS and ML, and over
        // the factor correlations.
        double ulsTolerance;
        double mlTolerance;
        double phiTolerance;
    };
    // Measured gaps, ULS / ML / factor correlations: simple structure 0.10,
    // 0.10, 0.04 (the sampling noise of the cross-loadings that the
    // rotation sets to 0); the example set 0.20 (x4, where lavaan's ULS and
    // ML estimates differ by 0.10 themselves), 0.10, 0.05;
    // Holzinger-Swineford 0.36, 0.36, 0.16 (x9, whose first-factor loading
    // is dropped). The bounds leave a little room above them; a free loading
    // that lost its salience, a Heywood loading or a swapped factor exceeds
    // them.
    const Case cases[] = {
        {"simple_structure9.txt", 600, "holzinger_cfa_reference.txt", "ss_", 0.12, 0.12, 0.06},
        {"holzinger9.txt", kCases, "holzinger_cfa_reference.txt", "hs_", 0.40, 0.40, 0.20},
        {std::string(KALDER_TEST_DATA) + "/../examples/cfa_items.dat", 300, "cfa_items_reference.txt", "ex_", 0.22,
         0.12, 0.06},
    };
    // Against the independent exploratory route: MORGANA without doublets
    // and minres fit the same least-squares loadings, each stopping at its
    // own convergence criterion (ours 1e-4 on trace(L'L)), and so do the two
    // rotations; measured 0.001.
    constexpr double kExploratoryRouteTolerance = 0.003;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reference = LoadMatrixFixture(std::string("pipeline/fixtures/") + c.referenceFile);
        const Matriz* r = ReadData(c.file, c.cases)->CorrelationMatrix();
        CfaSolution solution;
        ASSERT_TRUE(EstimateCfaSolution(r, kFactors, 2, model, solution));
        const Matriz* l = solution.loadings;
        if (std::getenv("KALDER_PRINT")) {
            for (int i = 0; i < kVariables; ++i)
                std::printf("%8.4f %8.4f %8.4f\n", l->m_elements[i][0], l->m_elements[i][1], l->m_elements[i][2]);
            for (int i = 0; i < 3; ++i)
                std::printf("%8.4f %8.4f %8.4f\n", solution.phi->m_elements[i][0], solution.phi->m_elements[i][1],
                            solution.phi->m_elements[i][2]);
        }
        for (int i = 0; i < kVariables; ++i) {
            for (int k = 0; k < kFactors; ++k) {
                if (k != i / 3) {
                    EXPECT_EQ(l->m_elements[i][k], 0.0) << i << "," << k;
                } else {
                    EXPECT_GT(l->m_elements[i][k], 0.3) << i << "," << k;
                }
            }
        }
        const std::pair<const char*, double> estimators[] = {{"uls", c.ulsTolerance}, {"ml", c.mlTolerance}};
        for (const auto& [estimator, tolerance] : estimators) {
            const std::string name = std::string(c.prefix) + estimator;
            EXPECT_LT(MaxDifference(l, reference.at(name + "_loadings")), tolerance) << name;
            EXPECT_LT(MaxDifference(solution.phi, reference.at(name + "_phi")), c.phiTolerance) << name;
        }
        const std::string route = std::string(c.prefix) + "target";
        if (reference.count(route + "_loadings")) {
            EXPECT_LT(MaxDifference(l, reference.at(route + "_loadings")), kExploratoryRouteTolerance);
            EXPECT_LT(MaxDifference(solution.phi, reference.at(route + "_phi")), kExploratoryRouteTolerance);
        }
        // Sigma reproduces the analysed diagonal; Psi = diag(R - Rc).
        for (int i = 0; i < kVariables; ++i) {
            EXPECT_DOUBLE_EQ(solution.sigma->m_elements[i][i], 1.0);
            EXPECT_NEAR(solution.psi->m_elements[i][i], 1.0 - solution.common->m_elements[i][i], 1e-12);
        }
    }
    FreeCfaModel(&model);
}

// Five identical imputed sets: each set's confirmatory solution is the
// sample's, and the consensus equals each set.
TEST(CfaImputation, IdenticalSetsGiveTheSampleSolution)
{
    MatrixScope scope;
    Matriz* x = ReadData("holzinger9.txt", kCases);
    const Matriz* r = x->CorrelationMatrix();
    CCfaModel* model = nullptr;
    SetHolzingerModel(&model);
    CfaSolution sample;
    ASSERT_TRUE(EstimateCfaSolution(r, kFactors, 2, model, sample));

    CGroupDataset total;
    for (CImputedSet& set : total.m_imputations) set.m_data = x;
    ImputationSettings settings;
    settings.numFactors = kFactors;
    settings.factorScores = 1;
    settings.sampleSize = kCases;
    ImputedSets sets;
    ImputationCounts counts;
    PrepareImputedSets(sets, total, settings);
    ComputeImputedDispersions(sets, settings, counts);
    Matriz* loadings = Matriz::Zeros(kVariables, kFactors);
    Matriz* phi = Matriz::Identity(kFactors);
    Matriz* residuals = Matriz::Identity(kVariables);
    RunMultipleImputationCfa(sets, settings, model, sample.loadings, sample.doublets, loadings, phi, residuals,
                             counts);
    ComputeImputedScores(sets, settings);
    EXPECT_EQ(counts.estimationFailed, 0);
    for (const CImputedDataset& set : sets) {
        EXPECT_TRUE(MatricesNear(set.m_alignedLoadings, loadings, kRotationTolerance));
        EXPECT_TRUE(MatricesNear(set.m_factorCorrelations, phi, kRotationTolerance));
        // Linear EAP: one posterior SD per factor.
        EXPECT_EQ(set.m_scorePsd->m_rows, kFactors);
        EXPECT_EQ(set.m_scorePsd->m_cols, 1);
    }
    EXPECT_TRUE(MatricesNear(loadings, sample.loadings, kRotationTolerance));
    EXPECT_TRUE(MatricesNear(phi, sample.phi, kRotationTolerance));
    EXPECT_TRUE(MatricesNear(residuals, sample.theta, kRotationTolerance));
    FreeCfaModel(&model);
}

// Under the graded model every case has its own posterior SD and
// reliability: the records are N x m.
TEST(CfaImputation, GradedScoreRecordsAreShapedPerCase)
{
    MatrixScope scope;
    Matriz* x = Matriz::Zeros(20, 4);
    CGroupDataset total;
    for (CImputedSet& set : total.m_imputations) set.m_data = x;
    ImputationSettings settings;
    settings.numFactors = 2;
    settings.factorScores = 1;
    settings.matrixType = 3;
    settings.gradedScores = true;
    settings.numCategories = 5;
    ImputedSets sets;
    PrepareImputedSets(sets, total, settings);
    for (const CImputedDataset& set : sets) {
        EXPECT_EQ(set.m_scorePsd->m_rows, 20);
        EXPECT_EQ(set.m_scorePsd->m_cols, 2);
        EXPECT_EQ(set.m_scoreReliabilities->m_rows, 20);
        EXPECT_EQ(set.m_thresholds->m_cols, 4);
    }
    settings.gradedScores = false;
    PrepareImputedSets(sets, total, settings);
    EXPECT_EQ(sets[0].m_scorePsd->m_rows, 2);
    EXPECT_EQ(sets[0].m_scorePsd->m_cols, 1);
}

// Person fit of the imputed sets on data drawn from a one-factor model
// (loadings .7, unique variances .51): every case fits, so the residual
// statistic z, referred to its chi-square with p - 1 degrees of freedom,
// averages about 0 with a spread of about 1, and the WMSI averages about 1.
// z sums e^2 / psi over the items; taking the unique standard deviations
// for psi would move its mean to about -0.5.
TEST(ImputedPersonFit, IndicesOfOneFactorDataAreCentredOnTheirReference)
{
    MatrixScope scope;
    constexpr int kN = 2000;
    constexpr int kP = 6;
    constexpr double kLoading = 0.7;
    SeedRandom(4107);
    Matriz* x = Matriz::Zeros(kN, kP);
    std::vector<double> normals(kP + 1);
    for (int i = 0; i < kN; ++i) {
        DrawStandardNormals(normals.data(), kP + 1);
        for (int j = 0; j < kP; ++j)
            x->m_elements[i][j] = kLoading * normals[kP] + std::sqrt(1.0 - kLoading * kLoading) * normals[j];
    }
    CGroupDataset total;
    for (CImputedSet& set : total.m_imputations) set.m_data = x;
    ImputationSettings settings;
    settings.personFit = 1;
    ImputedSets sets;
    ImputationCounts counts;
    PrepareImputedSets(sets, total, settings);
    ComputeImputedPersonFit(sets, counts);
    EXPECT_EQ(counts.personFitFailed, 0);
    const auto meanAndSd = [](const Matriz* column) {
        double sum = 0.0, squares = 0.0;
        for (int i = 0; i < column->m_rows; ++i) {
            sum += column->m_elements[i][0];
            squares += column->m_elements[i][0] * column->m_elements[i][0];
        }
        const double mean = sum / column->m_rows;
        return std::make_pair(mean, std::sqrt(squares / column->m_rows - mean * mean));
    };
    // Sampling error of a mean of 2000 unit-variance values: about 0.02.
    constexpr double kMeanTolerance = 0.1;
    const auto [zMean, zSd] = meanAndSd(sets[0].m_personFitZ);
    EXPECT_NEAR(zMean, 0.0, kMeanTolerance);
    EXPECT_NEAR(zSd, 1.0, 0.15);
    EXPECT_NEAR(meanAndSd(sets[0].m_weightedMeanSquare).first, 1.0, kMeanTolerance);
    for (const CImputedDataset& set : sets)
        EXPECT_TRUE(MatricesNear(set.m_weightedMeanSquare, sets[0].m_weightedMeanSquare, 0.0));
    const std::vector<ImputedPersonFitSet> read = ImputedPersonFitSets(sets);
    ASSERT_EQ(read.size(), static_cast<size_t>(kImputations));
    EXPECT_EQ(read[2].wmsi, sets[2].m_weightedMeanSquare);
}

// ---- headless runs ----

class CfaRunTest : public kalder_testing::MainDialogTest {
protected:
    CfaRunTest()
    {
        m_folder = kalder_testing::TestTempPath("cfa");
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_services.m_folder.m_folder = m_folder.string();
        m_services.m_clock.m_now = 1797066307;
        m_dialog.m_cfaOutputFile = (m_folder / "cfa.txt").string();
        m_dialog.m_scoresFile = (m_folder / "scores.dat").string();
    }
    ~CfaRunTest() override
    {
        m_dialog.m_duramix = nullptr;
        fs::remove_all(m_folder);
    }

    // Reads the data (the fixture, or a copy with missing cells) and
    // configures the three-factor model as the configure step does.
    void LoadRun(const std::string& file, int handleMissing, int bootstrap = 0, int cases = kCases)
    {
        m_dialog.m_module = 2;
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_dataFile = file;
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = cases;
        m_dialog.m_numVariables = kVariables;
        m_dialog.m_numGroups = 1;
        m_dialog.m_handleMissingValues = handleMissing;
        m_dialog.m_missingValueCode = 999;
        m_dialog.m_bootstrap = bootstrap;
        m_dialog.LoadData(0);
        ASSERT_EQ(m_dialog.m_dataRead, 1);
        m_dialog.m_analysisConfigured = 1;
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_bootstrap = bootstrap;
        m_dialog.m_robustAnalyses = bootstrap;
        m_dialog.m_extractionMethod = 9;
        m_dialog.m_robustChiSquare = 3;
        m_dialog.m_restrictedCfa = 1;
        m_dialog.m_numFactors = kFactors;
        m_dialog.m_factorScores = 1;
        SetHolzingerModel(&m_dialog.m_cfaModel);
        // A short DURAMIX keeps the run quick; its values are not checked here.
        m_dialog.m_duramix = &m_duramix;
        m_dialog.m_duramix->m_replicates = 200;
        m_dialog.m_duramix->m_closeFitTest = 0;
    }

    // The Holzinger-Swineford data with every 15th case missing one test.
    fs::path WriteDataWithMissingCells()
    {
        const fs::path withMissing = m_folder / "holzinger_missing.txt";
        std::ifstream in(PipelineFixture("holzinger9.txt"));
        std::ofstream out(withMissing);
        std::string line;
        for (int i = 0; std::getline(in, line); ++i) {
            if (i % 15 == 7) {
                std::istringstream cells(line);
                std::vector<std::string> v((std::istream_iterator<std::string>(cells)),
                                           std::istream_iterator<std::string>());
                v[i % kVariables] = "999";
                line.clear();
                for (const std::string& c : v) line += c + " ";
            }
            out << line << "\n";
        }
        return withMissing;
    }

    void LoadRunWithBootstrap(const std::string& file)
    {
        m_dialog.m_bootstrap = 1;
        m_dialog.m_bootstrapSamples = 30;
        m_dialog.m_acvBootstrapSamples = 30;
        LoadRun(file, 0, 1);
    }

    // The 80 x 5 five-category items analysed as polychoric correlations
    // under a one-factor model (every loading free).
    void LoadFiveItems(int bootstrap, const std::string& file = PipelineFixture("five_items.txt"))
    {
        m_dialog.m_module = 2;
        ASSERT_TRUE(kalder_testing::ReadFiveItems(m_dialog, bootstrap, 30, file));
        m_dialog.m_dispersionMatrix = 3;
        m_dialog.m_bootstrap = bootstrap;
        m_dialog.m_robustAnalyses = bootstrap;
        m_dialog.m_extractionMethod = 9;
        m_dialog.m_numFactors = 1;
        m_dialog.m_irtParameterization = 1;
        FreeCfaModel(&m_dialog.m_cfaModel);
        AllocCfaModel(&m_dialog.m_cfaModel, 5);
        m_dialog.m_duramix = &m_duramix;
        m_duramix.m_replicates = 200;
        m_duramix.m_closeFitTest = 0;
    }

    std::string Compute()
    {
        m_outcome = ComputeCfa(m_host);
        return ReadFile(m_folder / "cfa.txt");
    }

    fs::path m_folder;
    CDuramixRecord m_duramix;
    RecordingHost m_host{m_dialog};
    RunOutcome m_outcome = RunOutcome::Failed;
};

TEST_F(CfaRunTest, WritesTheWholeConfirmatoryReportInOrder)
{
    LoadRun(PipelineFixture("holzinger9.txt"), 0);
    m_dialog.m_personFit = 1;
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"xK A L D E R", "DETAILS OF CONFIRMATORY FACTOR ANALYSIS",
                               "STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)",
                               "ADEQUACY OF THE PEARSON CORRELATION MATRIX",
                               "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL",
                               "ROBUST GOODNESS OF FIT STATISTICS FOR CONFIRMATORY FACTOR ANALYSIS (CFA)",
                               "ESTIMATED LOADING MATRIX", "INTER-FACTORS CORRELATION MATRIX",
                               "DISTRIBUTION OF RESIDUALS",
                               "PARTICIPANTS' SCORE ESTIMATES ON FACTORS: ORION EAP scores",
                               "PERSON-FIT INDICES FOR CONTINUOUS MODELS",
                               "Cases with high WMSI (value larger than   2.00)", "References", "KALDER completed"}));
    EXPECT_EQ(text.find("WARNING"), std::string::npos);
    EXPECT_EQ(text.find("CONSENSUS"), std::string::npos);
    EXPECT_EQ(text.find("SOLOMON"), std::string::npos);
    EXPECT_EQ(text.find("CONFIDENCE INTERVAL"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_folder / "scores.dat"));
    // The run's matrices are forgotten by the records that outlive it.
    EXPECT_EQ(m_dialog.m_totalDataset->m_residualCorrelations, nullptr);
    EXPECT_EQ(m_dialog.m_totalDataset->m_doublets, nullptr);
    EXPECT_TRUE(g_matrixMarks.empty());
}

// With person fit asked for, the person-fit section averages the five
// imputed sets (their cutoff of 1.75) and lists every case of the file.
TEST_F(CfaRunTest, MissingValuesWriteTheConsensusSolutionAndImputedPersonFit)
{
    const fs::path withMissing = WriteDataWithMissingCells();
    LoadRun(withMissing.string(), 1);
    m_dialog.m_personFit = 1;
    m_dialog.m_detailedOutput = 1;
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL", "MISSING",
                               "CONSENSUS", "PERSON-FIT INDICES FOR CONTINUOUS MODELS",
                               "Cases with high WMSI (value larger than   1.75)", "Person-Fit Indices for individuals",
                               " 301", "References", "KALDER completed"}));
    EXPECT_EQ(text.find("WARNING"), std::string::npos);
    // The imputed sets were made in the run and are forgotten with it.
    for (const CImputedSet& set : m_dialog.m_totalDataset->m_imputations) EXPECT_EQ(set.m_data, nullptr);
    EXPECT_TRUE(g_matrixMarks.empty());
}

// A one-factor model of five five-category items analysed as polychoric
// correlations: the IRT locations have one column per threshold (4), and
// the reliability section of the one-factor solution is written.
TEST_F(CfaRunTest, OneFactorPolychoricRunWritesIrtLocationsPerThreshold)
{
    LoadFiveItems(0);
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"(POLYCHORIC CORRELATION)", "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL",
                               "ROBUST GOODNESS OF FIT STATISTICS", "ESTIMATED LOADING MATRIX",
                               "EXPLAINED VARIANCE AND RELIABILITY OF EAP SCORES",
                               "ITEM RESPONSE THEORY PARAMETERIZATION: NORMAL-OGIVE GRADED RESPONSE MODEL",
                               "    b   4 \n", "References"}));
    EXPECT_EQ(text.find("b   5"), std::string::npos);
    EXPECT_EQ(text.find("INTER-FACTORS CORRELATION MATRIX"), std::string::npos);
}

// Codes far apart are refused before the run makes a table or a threshold
// matrix for them (codes 1 and 1e7 once ended in std::bad_alloc), in a
// confirmatory run as in an exploratory one.
TEST_F(CfaRunTest, PolychoricCodesBeyondWhatTheTablesHoldAreRefused)
{
    const fs::path file = m_folder / "far_codes.txt";
    kalder_testing::CopyRows(PipelineFixture("five_items.txt"), file, 80, [](int row, std::vector<std::string>& cells) {
        if (row == 0) cells[0] = "1e7";
    });
    LoadFiveItems(1, file.string());
    const std::string cause =
        "The polychoric correlations cannot be computed: the codes of the items run from 1 to 10000000, which makes "
        "10000000 categories, and at most 1000 categories can be tabulated. Please recode the items into consecutive "
        "categories, or analyse Pearson correlations.";
    m_services.m_messages.m_shown.clear();
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Stopped);
    EXPECT_TRUE(InOrder(text, {"MODULE FOR CONFIRMATORY FACTOR ANALYSIS", "\n\nWARNING: " + cause + "\n\n",
                               "KALDER completed\n"}));
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_services.m_messages.m_shown[0].text, cause);
}

// A model the simulated reference distribution cannot serve (one degree of
// freedom: five items, one factor, four residual pairs freed): the report
// says why and gives the robust statistics of the model's own chi-square,
// on its degrees of freedom, in place of the DURAMIX sections.
TEST_F(CfaRunTest, FailedDuramixWritesTheRobustFitOfTheModel)
{
    LoadFiveItems(1);
    CCfaModel* model = m_dialog.m_cfaModel;
    const int freed[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    for (int r = 0; r < model->m_variablePairs->m_rows; ++r)
        for (const auto& pair : freed)
            if (model->m_variablePairs->m_elements[r][0] == pair[0] && model->m_variablePairs->m_elements[r][1] == pair[1])
                model->m_variablePairs->m_elements[r][3] = kFreeParameter;
    model->m_freeParameters = 5 + 4;
    model->m_degreesOfFreedom = model->m_observedMoments - model->m_freeParameters;
    ASSERT_EQ(model->m_degreesOfFreedom, 1);
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL",
                               "WARNING: DURAMIX needs a model with at least 2 degrees of freedom; this model has 1.",
                               "The goodness-of-fit statistics without the DURAMIX correction follow.",
                               "ROBUST GOODNESS OF FIT STATISTICS \n",
                               "Minimum Fit Function Chi Square with   1 degrees of freedom = ",
                               "Robust Scaled-and-Shifted Chi Square with   1 degrees of freedom = ",
                               "Comparative Fit Index (CFI)", "ESTIMATED LOADING MATRIX"}));
    EXPECT_EQ(text.find("DURAMIX empirically corrected"), std::string::npos);
    EXPECT_EQ(text.find("CLOSE-FIT TEST"), std::string::npos);
    const size_t robust = text.find("Robust Scaled-and-Shifted Chi Square with   1 degrees of freedom = ");
    const double statistic = std::atof(text.c_str() + text.find("= ", robust) + 2);
    EXPECT_TRUE(std::isfinite(statistic) && statistic > 0.0) << statistic;
}

// The residual map of the estimation at a matrix with the model's exact
// structure (three clusters of three, correlated factors): the estimation
// reproduces every matrix of that structure, so a change of the analysed
// correlations along the structure (the derivatives of L Phi L' with
// respect to a free loading or factor correlation, in closed form) leaves
// no residual, A is a projection, and its trace counts the degrees of
// freedom (36 correlations less 9 loadings and 3 factor correlations).
TEST(CfaResidualMap, IsTheProjectionThatAnnihilatesTheModelsDirections)
{
    MatrixScope scope;
    constexpr int p = 9;
    constexpr int m = 3;
    CCfaModel* model = nullptr;
    kalder_testing::SetClusterModel(&model, kalder_testing::ThreeClustersOfThree(), m);
    Matriz* l = Matriz::Zeros(p, m);
    for (int i = 0; i < p; ++i) l->m_elements[i][i / 3] = 0.8 - 0.1 * (i % 3);
    const Matriz* phi = kalder_testing::MakeMatrix({{1, .5, .4}, {.5, 1, .3}, {.4, .3, 1}});
    Matriz* r = l->MultiplyBy(phi)->MultiplyBy(l->Transpose());
    for (int i = 0; i < p; ++i) r->m_elements[i][i] = 1.0;
    CfaSolution s;
    ASSERT_TRUE(EstimateCfaSolution(r, m, 2, model, s));
    const int q = p * (p - 1) / 2;
    Matriz* pairs = Matriz::Zeros(q, 2);
    FillCorrelationPairIndex(pairs);
    const Matriz* a = ConfirmatoryResidualMap(r, s, 2, model, pairs);

    // d(L Phi L')_ij: for loading (v, k), (Phi L')_kj at i = v and
    // (L Phi)_ik at j = v; for the correlation of factors f and g,
    // l_if l_jg + l_ig l_jf.
    const Matriz* lphi = l->MultiplyBy(phi);
    std::vector<std::vector<double>> directions;
    for (int v = 0; v < p; ++v) {
        std::vector<double> d(q);
        for (int t = 0; t < q; ++t) {
            const int i = static_cast<int>(pairs->m_elements[t][0]), j = static_cast<int>(pairs->m_elements[t][1]);
            d[t] = (i == v ? lphi->m_elements[j][v / 3] : 0.0) + (j == v ? lphi->m_elements[i][v / 3] : 0.0);
        }
        directions.push_back(d);
    }
    for (const auto& [f, g] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        std::vector<double> d(q);
        for (int t = 0; t < q; ++t) {
            const int i = static_cast<int>(pairs->m_elements[t][0]), j = static_cast<int>(pairs->m_elements[t][1]);
            d[t] = l->m_elements[i][f] * l->m_elements[j][g] + l->m_elements[i][g] * l->m_elements[j][f];
        }
        directions.push_back(d);
    }
    // The estimation is a chain of iterations stopped at their convergence
    // criteria: its derivatives agree with the exact structure's to about
    // 1e-4, the same with steps of 1e-4 and 3e-3 (so not a truncation
    // error of the differences).
    constexpr double kTolerance = 3e-4;
    for (size_t c = 0; c < directions.size(); ++c)
        for (int t = 0; t < q; ++t) {
            double x = 0.0;
            for (int u = 0; u < q; ++u) x += a->m_elements[t][u] * directions[c][u];
            EXPECT_NEAR(x, 0.0, kTolerance) << "direction " << c << ", pair " << t;
        }
    const Matriz* squared = a->MultiplyBy(a);
    for (int t = 0; t < q; ++t)
        for (int u = 0; u < q; ++u) EXPECT_NEAR(squared->m_elements[t][u], a->m_elements[t][u], kTolerance);
    EXPECT_NEAR(a->Trace(), 24.0, kTolerance * q);
    FreeCfaModel(&model);
}

namespace {

struct ListedInterval {
    double value = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};

// The first `count` lines "label value (lower upper)" after `marker`.
std::vector<ListedInterval> ListedIntervals(const std::string& text, const std::string& marker, int count)
{
    std::vector<ListedInterval> out;
    const size_t at = text.find(marker);
    if (at == std::string::npos) return out;
    std::istringstream lines(text.substr(at + marker.size()));
    std::string line;
    while (static_cast<int>(out.size()) < count && std::getline(lines, line)) {
        const size_t open = line.find('(');
        if (open == std::string::npos) continue;
        std::istringstream before(line.substr(0, open));
        std::string token, last;
        while (before >> token) last = token;
        ListedInterval v;
        if (std::sscanf(last.c_str(), "%lf", &v.value) != 1) continue;
        if (std::sscanf(line.c_str() + open, "(%lf %lf)", &v.lower, &v.upper) != 2) continue;
        out.push_back(v);
    }
    return out;
}

// The number after `label` in the text; NaN when absent.
double NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    double value = std::nan("");
    if (at != std::string::npos) std::sscanf(text.c_str() + at + label.size(), "%lf", &value);
    return value;
}

// The confirmatory adequacy form of a robust bootstrap run: the wide
// labels, the KMO's interval holding the KMO and capped at 1, and neither
// an item table nor MSA intervals.
void ExpectConfirmatoryBootstrapAdequacy(const std::string& text)
{
    EXPECT_TRUE(InOrder(text, {"ADEQUACY OF THE PEARSON CORRELATION MATRIX",
                               "Kaiser-Meyer-Olkin (KMO) test             = ",
                               "Bootstrap  95% confidence interval of KMO = (",
                               "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL"}));
    EXPECT_EQ(text.find("MSA"), std::string::npos);
    const double kmo = NumberAfter(text, "Kaiser-Meyer-Olkin (KMO) test             = ");
    double lower = 0.0, upper = 0.0;
    const size_t at = text.find("confidence interval of KMO = ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(text.c_str() + at, "confidence interval of KMO = (%lf %lf)", &lower, &upper), 2);
    EXPECT_LT(lower, kmo);
    EXPECT_LE(kmo, upper);
    EXPECT_LE(upper, 1.0);
}

}  // namespace

// A robust bootstrap run re-estimates the model in every bootstrap sample
// and lists the intervals after the estimated solution; with several
// factors the reliability intervals are written once. Percentile intervals
// of an oblique model: the correlations' listing after the analysed
// matrix, the confirmatory adequacy form, the inter-factor listing.
TEST_F(CfaRunTest, BootstrapRunWritesIntervalListingsOnce)
{
    LoadRunWithBootstrap(PipelineFixture("holzinger9.txt"));
    m_dialog.m_printReliabilityIntervals = 1;
    m_dialog.m_printCovarianceIntervals = 1;
    m_dialog.m_bootstrapCiMethod = 1;
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)",
                               "BOOTSTRAP  95% CONFIDENCE INTERVALS FOR CORRELATIONS BETWEEN VARIABLES",
                               "ADEQUACY OF THE PEARSON CORRELATION MATRIX",
                               "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL",
                               "ROBUST GOODNESS OF FIT STATISTICS", "ESTIMATED LOADING MATRIX",
                               "INTER-FACTORS CORRELATION MATRIX", "RELIABILITY OF EAP SCORES: BOOTSTRAP",
                               "References"}));
    const std::string reliability = "RELIABILITY OF EAP SCORES: BOOTSTRAP";
    const size_t first = text.find(reliability);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(reliability, first + 1), std::string::npos);
    for (const char* stage : {"Computing dimensions in bootstrap samples...",
                                     "Estimating loading matrix for CFA in bootstrap samples ..."})
        EXPECT_TRUE(m_host.Announced(stage)) << stage;
    EXPECT_NE(text.find("BOOTSTRAP  95% CONFIDENCE INTERVALS FOR ESTIMATED LOADING VALUES"), std::string::npos);
    EXPECT_NE(text.find("BOOTSTRAP  95% CONFIDENCE INTERVALS FOR INTER-FACTORS CORRELATION VALUES"), std::string::npos);
    ExpectConfirmatoryBootstrapAdequacy(text);
    // The resamples' solutions belonged to the run; the records outlive it.
    const CResample* set = m_dialog.m_totalDataset->m_bootstrapSet;
    ASSERT_NE(set, nullptr);
    for (int b = 0; b < set[0].m_count; ++b) {
        EXPECT_EQ(set[b].m_loadings, nullptr);
        EXPECT_EQ(set[b].m_factorCorrelations, nullptr);
        EXPECT_EQ(set[b].m_doublets, nullptr);
    }
    EXPECT_TRUE(g_matrixMarks.empty());
}

// A sample of 600 rows is split into two Solomon halves when it is read: the
// SOLOMON section follows the details of the analysis, and its ratio of the
// halves' KMO is close to 1 (the halves are built to be equivalent). A run
// of a sample that was not split writes no such section.
TEST_F(CfaRunTest, SolomonSectionOnlyForASplitSample)
{
    LoadRun(PipelineFixture("simple_structure9.txt"), 0, 0, 600);
    ASSERT_EQ(m_dialog.m_solomonSplit, 1);
    std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"DETAILS OF CONFIRMATORY FACTOR ANALYSIS",
                               "SOLOMON: A METHOD FOR SPLITTING A SAMPLE INTO TWO EQUIVALENT SUBSAMPLES",
                               "Ratio Communatily Index = ", "ADEQUACY OF THE PEARSON CORRELATION MATRIX",
                               "KALDER completed"}));
    const double ratio = NumberAfter(text, "Ratio Communatily Index = ");
    EXPECT_GT(ratio, 0.95);
    EXPECT_LE(ratio, 1.0);

    m_dialog.m_solomonSplit = 0;
    text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_EQ(text.find("SOLOMON"), std::string::npos);
}

// BC and BCa intervals of an orthogonal model: the BC listing of the
// correlations, the BCa listing of the estimated loadings, the
// confirmatory adequacy form (a percentile interval of the KMO whatever
// the method), and no inter-factor listing.
TEST_F(CfaRunTest, BcaRunOfAnOrthogonalModelListsNoInterFactorIntervals)
{
    LoadRunWithBootstrap(PipelineFixture("holzinger9.txt"));
    m_dialog.m_bootstrapCiMethod = 2;
    m_dialog.m_targetRotationOblique = 0;
    m_dialog.m_printCovarianceIntervals = 1;
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(
        text, {"STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)",
               "BIAS-CORRECTED (BC) BOOTSTRAP  95% CONFIDENCE INTERVALS FOR CORRELATIONS BETWEEN VARIABLES",
               "ADEQUACY OF THE PEARSON CORRELATION MATRIX",
               "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL",
               "BIAS-CORRECTED AND ACCELERATED (BCa) BOOTSTRAP  95% CONFIDENCE INTERVALS FOR ESTIMATED LOADING VALUES",
               "References"}));
    ExpectConfirmatoryBootstrapAdequacy(text);
    EXPECT_EQ(text.find("CONFIDENCE INTERVALS FOR INTER-FACTORS"), std::string::npos);
    EXPECT_TRUE(g_matrixMarks.empty());
}

// One factor of polychoric correlations in a robust bootstrap run: the IRT
// intervals follow the IRT parameters. The discrimination a = l / sqrt(1 -
// l^2) is increasing in the loading, and a percentile interval goes with
// an increasing map, so each item's percentile interval of a is the map of
// its loading's interval (to the printed precision); the BC form is
// written under its own heading.
TEST_F(CfaRunTest, IrtIntervalsFollowTheLoadingIntervals)
{
    // The bootstrap samples are drawn when the data are read; a fixed seed
    // keeps every loading's upper bound below 0.99, where the map's slope
    // still lets printed values be compared.
    SeedRandom(5111);
    LoadFiveItems(1);
    m_dialog.m_printIrtIntervals = 1;
    m_dialog.m_printLoadingIntervals = 1;
    m_dialog.m_bootstrapCiMethod = 1;
    std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"BOOTSTRAP  95% CONFIDENCE INTERVALS FOR LOADING VALUES",
                               "ITEM RESPONSE THEORY PARAMETERIZATION: NORMAL-OGIVE GRADED RESPONSE MODEL",
                               "BOOTSTRAP  95% CONFIDENCE INTERVALS FOR ITEM RESPONSE THEORY PARAMETERIZATION",
                               "ITEM DISCRIMINATION", "DIFFICULTIES OF ITEM", "References"}));
    const std::vector<ListedInterval> loadings =
        ListedIntervals(text, "BOOTSTRAP  95% CONFIDENCE INTERVALS FOR LOADING VALUES", 5);
    const std::vector<ListedInterval> discriminations =
        ListedIntervals(text, "INTERVALS FOR ITEM RESPONSE THEORY PARAMETERIZATION", 5);
    ASSERT_EQ(loadings.size(), 5u);
    ASSERT_EQ(discriminations.size(), 5u);
    const auto a = [](double l) { return l / std::sqrt(1.0 - l * l); };
    // The loadings are printed to 3 decimals (half a unit of 0.001 off at
    // most), which the map's slope (1 - l^2)^-3/2 magnifies; the
    // discriminations are printed to 3 decimals too.
    constexpr double kHalfUnit = 0.0005;
    const auto near = [&](double printedA, double printedL) {
        const double l = printedL + kHalfUnit;
        const double tolerance = kHalfUnit * std::pow(1.0 - l * l, -1.5) + kHalfUnit + 1e-9;
        return std::fabs(printedA - a(printedL)) <= tolerance;
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(loadings[i].upper, 0.99);
        EXPECT_TRUE(near(discriminations[i].value, loadings[i].value));
        EXPECT_TRUE(near(discriminations[i].lower, loadings[i].lower));
        EXPECT_TRUE(near(discriminations[i].upper, loadings[i].upper));
    }

    m_dialog.m_bootstrapCiMethod = 2;
    text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"ITEM RESPONSE THEORY PARAMETERIZATION: NORMAL-OGIVE GRADED RESPONSE MODEL",
                               "BIAS-CORRECTED BOOTSTRAP  95% CONFIDENCE INTERVALS FOR ITEM RESPONSE THEORY "
                               "PARAMETERIZATION",
                               "   Value    BC Confidence Interval", "References"}));
    EXPECT_TRUE(g_matrixMarks.empty());
}

// ---- the exploratory imputation analysis ----

namespace {

// Five records over one data matrix, each set's dispersion matrix r.
void PrepareSets(ImputedSets& sets, CGroupDataset& total, Matriz* data, const Matriz* r,
                 const ImputationSettings& settings)
{
    for (CImputedSet& set : total.m_imputations) set.m_data = data;
    PrepareImputedSets(sets, total, settings);
    for (CImputedDataset& set : sets)
        for (int i = 0; i < r->m_rows; ++i)
            for (int j = 0; j < r->m_cols; ++j) set.m_dispersion->m_elements[i][j] = r->m_elements[i][j];
}

}  // namespace

// Three variables whose one-factor ML solution is a Heywood case
// (r12 r13 / r23 = 1.28 > 1): maximum likelihood fails in the first set,
// and every set is extracted by ULS instead, which the counts and the
// warning say.
TEST(EfaImputation, FailedMaximumLikelihoodFallsBackToUlsAndIsCounted)
{
    MatrixScope scope;
    Matriz* r = kalder_testing::MakeMatrix({{1.0, 0.8, 0.8}, {0.8, 1.0, 0.5}, {0.8, 0.5, 1.0}});
    CGroupDataset total;
    ImputationSettings settings;
    settings.numFactors = 1;
    settings.extractionMethod = 3;
    settings.sampleSize = 200;
    ImputedSets sets;
    PrepareSets(sets, total, Matriz::Zeros(10, 3), r, settings);
    EfaImputationInputs inputs;
    Matriz* sample = Matriz::Filled(3, 1, 0.7);
    inputs.sampleLoadings = sample;
    Matriz* loadings = Matriz::Zeros(3, 1);
    Matriz* phi = Matriz::Identity(1);
    Matriz* residuals = Matriz::Zeros(3, 3);
    ImputationCounts counts;
    RunMultipleImputationEfa(sets, settings, inputs, loadings, phi, residuals, counts);
    EXPECT_EQ(counts.ulsSubstituted, kImputations);
    // ULS keeps the communality of the first variable at 1.
    EXPECT_LE(loadings->m_elements[0][0], 1.0 + 1e-9);
    EXPECT_GT(loadings->m_elements[0][0], 0.9);
    EXPECT_TRUE(MatricesNear(residuals, Matriz::Zeros(3, 3), 0.0));  // left alone without MORGANA

    char buffer[400] = {};
    FILE* stream = fmemopen(buffer, sizeof buffer - 1, "w");
    ASSERT_NE(stream, nullptr);
    WriteImputationWarnings(counts, &stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer),
              "WARNING: The extraction of 5 imputed data sets did not converge; ULS was used instead.\n\n");
}

// Five identical sets of the simple-structure sample: the consensus, with
// or without a rotation for simplicity, is each set's solution, and needs
// one consensus pass.
TEST(EfaImputation, IdenticalSetsGiveEachSetsSolution)
{
    MatrixScope scope;
    Matriz* x = ReadData("simple_structure9.txt", 600);
    const Matriz* r = x->CorrelationMatrix();
    Matriz* sample = Matriz::Zeros(kVariables, kFactors);
    double chiSquare = 0.0;
    (void)ExtractUls(r, kFactors, 1e-8, 600, &sample, &chiSquare);
    for (const int rotation : {0, 28}) {
        SCOPED_TRACE(rotation);
        CGroupDataset total;
        ImputationSettings settings;
        settings.numFactors = kFactors;
        settings.extractionMethod = 2;
        settings.sampleSize = 600;
        ImputedSets sets;
        PrepareSets(sets, total, x, r, settings);
        EfaImputationInputs inputs;
        inputs.sampleLoadings = sample;
        inputs.rotationMethod = rotation;
        Matriz* loadings = Matriz::Zeros(kVariables, kFactors);
        Matriz* phi = Matriz::Identity(kFactors);
        Matriz* residuals = Matriz::Zeros(kVariables, kVariables);
        ImputationCounts counts;
        ConsensusOutcome outcome;
        RunMultipleImputationEfa(sets, settings, inputs, loadings, phi, residuals, counts, &outcome);
        EXPECT_EQ(counts.ulsSubstituted, 0);
        EXPECT_TRUE(outcome.converged);
        EXPECT_EQ(outcome.passes, 1);
        for (const CImputedDataset& set : sets) {
            EXPECT_TRUE(MatricesNear(set.m_alignedLoadings, loadings, 1e-8));
            EXPECT_TRUE(MatricesNear(set.m_factorCorrelations, phi, 1e-8));
        }
        if (rotation == 0) {
            EXPECT_TRUE(MatricesNear(loadings, sample, 1e-6));
            EXPECT_TRUE(MatricesNear(phi, Matriz::Identity(kFactors), 0.0));
        } else {
            // An oblique simple structure: one salient loading per row.
            for (int i = 0; i < kVariables; ++i) {
                int salient = 0;
                for (int k = 0; k < kFactors; ++k) salient += std::fabs(loadings->m_elements[i][k]) > 0.3 ? 1 : 0;
                EXPECT_EQ(salient, 1) << "row " << i;
            }
        }
    }
}

// Five sets whose matrix is that of an exact bifactor population (a
// general factor on every item, three group factors on items 1-3, 4-6 and
// 7-9, all orthogonal): with the bifactor flag, both the rotation for
// simplicity and the rotation to a target of the group factors give the
// population loadings, general factor last; without it the rotation for
// simplicity gives no general factor.
TEST(EfaImputation, BifactorRoutesRecoverTheGeneralFactor)
{
    MatrixScope scope;
    Matriz* target = nullptr;
    Matriz* population = kalder_testing::BifactorPopulation(&target);
    const int kItems = population->m_rows;
    const int kColumns = population->m_cols;
    Matriz* r = population->MultiplyBy(population->Transpose());
    for (int i = 0; i < kItems; ++i) r->m_elements[i][i] = 1.0;
    struct Case {
        int pureBifactor;
        int rotateToTarget;
        bool generalFactorExpected;
    };
    const Case cases[] = {{1, 0, true}, {1, 1, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bifactor " << c.pureBifactor << " target " << c.rotateToTarget);
        CGroupDataset total;
        ImputationSettings settings;
        settings.numFactors = kColumns;
        settings.extractionMethod = 2;
        settings.sampleSize = 500;
        ImputedSets sets;
        PrepareSets(sets, total, Matriz::Zeros(10, kItems), r, settings);
        EfaImputationInputs inputs;
        inputs.sampleLoadings = population;
        inputs.rotationMethod = 28;
        inputs.pureBifactor = c.pureBifactor;
        inputs.rotateToTarget = c.rotateToTarget;
        inputs.target = target;
        inputs.targetRotationOblique = 0;
        Matriz* loadings = Matriz::Zeros(kItems, kColumns);
        Matriz* phi = Matriz::Identity(kColumns);
        Matriz* residuals = Matriz::Zeros(kItems, kItems);
        ImputationCounts counts;
        RunMultipleImputationEfa(sets, settings, inputs, loadings, phi, residuals, counts);
        if (std::getenv("KALDER_PRINT"))
            for (int i = 0; i < kItems; ++i)
                std::printf("%8.4f %8.4f %8.4f %8.4f\n", loadings->m_elements[i][0], loadings->m_elements[i][1],
                            loadings->m_elements[i][2], loadings->m_elements[i][3]);
        double generalMin = 1.0;
        for (int i = 0; i < kItems; ++i) generalMin = std::min(generalMin, loadings->m_elements[i][kColumns - 1]);
        if (c.generalFactorExpected) {
            EXPECT_TRUE(MatricesNear(loadings, population, kBifactorTolerance));
        } else {
            EXPECT_LT(generalMin, 0.3);
        }
    }
}

// The exploratory imputation stage after a sample solution (ULS, Promin):
// the missing-data section, then the consensus solution.
TEST_F(CfaRunTest, ExploratoryImputationStageWritesTheConsensusSolution)
{
    LoadRun(WriteDataWithMissingCells().string(), 1);
    m_dialog.m_module = 1;
    m_dialog.m_extractionMethod = 2;
    m_dialog.m_rotationMethod = 28;
    m_dialog.m_efaOutputFile = (m_folder / "efa.txt").string();
    {
        RunFrame frame(m_host, m_dialog.m_efaOutputFile, true);
        ASSERT_TRUE(frame.Start());
        RunResults results;
        RunContext run{m_dialog, m_dialog.m_totalDataset, frame.Report(), m_host, results};
        RunSelectionStage(run);
        ASSERT_EQ(RunEfaDataStages(run), StageEnd::Continue);
        Matriz* sample = Matriz::Zeros(kVariables, kFactors);
        double chiSquare = 0.0;
        (void)ExtractUls(results.dispersion, kFactors, 1e-8, kCases, &sample, &chiSquare);
        EfaImputationInputs inputs;
        inputs.sampleLoadings = sample;
        inputs.rotationMethod = 28;
        ImputedSets sets;
        EXPECT_TRUE(RunEfaImputationStage(run, inputs, sets));
        frame.EndNormally(true);
    }
    const std::string text = ReadFile(m_folder / "efa.txt");
    EXPECT_TRUE(InOrder(text, {"MISSING", "CONSENSUS", "KALDER completed"}));
    EXPECT_TRUE(g_matrixMarks.empty());
}
