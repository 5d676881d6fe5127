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
#include <vector>

#include <unistd.h>

#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "extraction/extraction.h"
#include "fit/duramix_record.h"
#include "pipeline/cfa_driver.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/imputation_drivers.h"
#include "pipeline/run_frame.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/matrix_testing.h"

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

Matriz* ReadData(const std::string& file, int cases)
{
    std::ifstream in(PipelineFixture(file));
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
    FreeCfaModel(model);
    AllocCfaModel(model, kVariables);
    CCfaModel* m = *model;
    for (int i = 0; i < kVariables; ++i)
        for (int k = 0; k < m->m_loadingPattern->m_cols; ++k)
            m->m_loadingPattern->m_elements[i][k] = k == i / 3 ? 9.0 : 0.0;
    for (int k = 0; k < m->m_factorList->m_rows; ++k) m->m_factorList->m_elements[k][1] = k < kFactors ? 1.0 : 0.0;
    for (int r = 0; r < m->m_factorPairs->m_rows; ++r) {
        const bool inModel = m->m_factorPairs->m_elements[r][1] < kFactors;
        m->m_factorPairs->m_elements[r][2] = inModel ? 1.0 : 0.0;
        m->m_factorPairs->m_elements[r][3] = 9.0;
    }
    m->m_modelFactors = kFactors;
    m->m_freeParameters = kVariables + 3;
    m->m_degreesOfFreedom = m->m_observedMoments - m->m_freeParameters;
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
// ULS and ML confirmatory solutions (standardised). On a sample from an
// exact simple-structure population the two methods estimate the same
// thing and agree to sampling noise. On the Holzinger-Swineford tests,
// whose x9 also loads on the first factor in an unrestricted analysis, the
// mild-restricted estimate keeps the loadings of the rotated exploratory
// solution where the restricted fit moves them, so only the salient pattern
// is shared. The fixed cells are exactly 0 in both.
TEST(CfaEstimation, SimpleStructureModelAgreesWithLavaan)
{
    MatrixScope scope;
    const auto reference = LoadMatrixFixture("pipeline/fixtures/holzinger_cfa_reference.txt");
    CCfaModel* model = nullptr;
    SetHolzingerModel(&model);
    struct Case {
        const char* file;
        int cases;
        const char* prefix;
        double loadingTolerance;  // largest |ours - lavaan| over the pattern
        double phiTolerance;
    };
    // Measured gaps: simple structure 0.10 (loadings) and 0.04 (factor
    // correlations), the sampling noise of the cross-loadings that the
    // target rotation sets to 0; Holzinger-Swineford 0.36 (x9, whose
    // first-factor loading is dropped) and 0.16. The bounds leave a little
    // room above them; a free loading that lost its salience, a Heywood
    // loading or a swapped factor exceeds them.
    const Case cases[] = {
        {"simple_structure9.txt", 600, "ss_", 0.12, 0.06},
        {"holzinger9.txt", kCases, "hs_", 0.40, 0.20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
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
        for (const char* estimator : {"uls", "ml"}) {
            const std::string name = std::string(c.prefix) + estimator;
            EXPECT_LT(MaxDifference(l, reference.at(name + "_loadings")), c.loadingTolerance) << name;
            EXPECT_LT(MaxDifference(solution.phi, reference.at(name + "_phi")), c.phiTolerance) << name;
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

// ---- headless runs ----

class CfaRunTest : public kalder_testing::MainDialogTest {
protected:
    CfaRunTest()
    {
        m_folder = fs::temp_directory_path() /
                   ("kalder-cfa-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
    void LoadRun(const std::string& file, int handleMissing, int bootstrap = 0)
    {
        m_dialog.m_module = 2;
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_dataFile = file;
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = kCases;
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
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"xK A L D E R", "DETAILS OF CONFIRMATORY FACTOR ANALYSIS",
                               "STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)",
                               "ADEQUACY OF THE PEARSON CORRELATION MATRIX",
                               "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL",
                               "ROBUST GOODNESS OF FIT STATISTICS FOR CONFIRMATORY FACTOR ANALYSIS (CFA)",
                               "ESTIMATED LOADING MATRIX", "INTER-FACTORS CORRELATION MATRIX",
                               "DISTRIBUTION OF RESIDUALS",
                               "PARTICIPANTS' SCORE ESTIMATES ON FACTORS: ORION EAP scores", "References",
                               "KALDER completed"}));
    EXPECT_EQ(text.find("WARNING"), std::string::npos);
    EXPECT_EQ(text.find("CONSENSUS"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_folder / "scores.dat"));
    // The run's matrices are forgotten by the records that outlive it.
    EXPECT_EQ(m_dialog.m_totalDataset->m_residualCorrelations, nullptr);
    EXPECT_EQ(m_dialog.m_totalDataset->m_doublets, nullptr);
    EXPECT_TRUE(g_matrixMarks.empty());
}

TEST_F(CfaRunTest, MissingValuesWriteTheConsensusSolution)
{
    const fs::path withMissing = WriteDataWithMissingCells();
    LoadRun(withMissing.string(), 1);
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL", "MISSING",
                               "CONSENSUS", "References", "KALDER completed"}));
    // The imputed sets were made in the run and are forgotten with it.
    for (const CImputedSet& set : m_dialog.m_totalDataset->m_imputations) EXPECT_EQ(set.m_data, nullptr);
    EXPECT_TRUE(g_matrixMarks.empty());
}

// A one-factor model of five five-category items analysed as polychoric
// correlations: the IRT locations have one column per threshold (4), and
// the reliability section of the one-factor solution is written.
TEST_F(CfaRunTest, OneFactorPolychoricRunWritesIrtLocationsPerThreshold)
{
    m_dialog.m_module = 2;
    m_dialog.m_groupsInUse = 0;
    m_dialog.m_dataFile = PipelineFixture("five_items.txt");
    m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = 80;
    m_dialog.m_numVariables = 5;
    m_dialog.m_numGroups = 1;
    m_dialog.m_handleMissingValues = 0;
    m_dialog.m_bootstrap = 0;
    m_dialog.LoadData(0);
    ASSERT_EQ(m_dialog.m_dataRead, 1);
    m_dialog.m_analysisConfigured = 1;
    m_dialog.m_dispersionMatrix = 3;
    m_dialog.m_bootstrap = 0;
    m_dialog.m_robustAnalyses = 0;
    m_dialog.m_extractionMethod = 9;
    m_dialog.m_numFactors = 1;
    m_dialog.m_irtParameterization = 1;
    FreeCfaModel(&m_dialog.m_cfaModel);
    AllocCfaModel(&m_dialog.m_cfaModel, 5);
    m_dialog.m_duramix = &m_duramix;
    m_duramix.m_replicates = 200;
    m_duramix.m_closeFitTest = 0;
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

// A robust bootstrap run re-estimates the model in every bootstrap sample
// and lists the intervals after the estimated solution; with several
// factors the reliability intervals are written once.
TEST_F(CfaRunTest, BootstrapRunWritesIntervalListingsOnce)
{
    LoadRunWithBootstrap(PipelineFixture("holzinger9.txt"));
    m_dialog.m_printReliabilityIntervals = 1;
    m_dialog.m_bootstrapCiMethod = 1;
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL",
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
        RunFrame frame(m_host, m_dialog.m_efaOutputFile);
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
