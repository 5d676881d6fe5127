// Headless exploratory runs on small data sets, up to the adequacy sections,
// and the smoothing stage on matrices with known eigenvalues.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/run_frame.h"
#include "pipeline/smoothing_stage.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/matrix_testing.h"

namespace fs = std::filesystem;
using kalder_testing::MakeMatrix;
using kalder_testing::InOrder;
using kalder_testing::PipelineFixture;
using kalder_testing::ReadFile;
using kalder_testing::RecordingHost;

namespace {

class EfaDataStagesTest : public kalder_testing::HeadlessEfaTest {};

// The heading is matched with the blank lines around it, so it counts only where it stands on a
// line of its own and not as part of a longer heading.
const std::string kDetails = "\nDETAILS OF EXPLORATORY FACTOR ANALYSIS\n\n";
// This is the ending of a complete report. A stopped run ends with a shorter form, the dashed rule
// followed by "KALDER completed\nComputing time: " with a single newline and no padding (see the
// stop test below), so matching kClosing also shows that the run was not stopped.
const std::string kClosing = "KALDER completed\n\nComputing time     : ";

// ---- headless runs ----

TEST_F(EfaDataStagesTest, PearsonRunWritesDescriptivesDispersionAndAdequacyInOrder)
{
    ReadItems(0);
    m_dialog.m_dispersionMatrix = 1;  // covariances: an exploratory run analyses Pearson correlations
    m_dialog.m_printAcvMatrix = 1;
    // Compute runs the headless pipeline and returns the report text. The run's result is left in
    // m_outcome.
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    // The parts must appear in this order; any text between them is not checked. The asymptotic
    // covariance heading appears only because m_printAcvMatrix was set just above.
    EXPECT_TRUE(InOrder(text, {"xK A L D E R", kDetails, "UNIVARIATE DESCRIPTIVES", "MULTIVARIATE DESCRIPTIVES",
                               "VARIANCE / COVARIANCE MATRIX", "ASYMPTOTIC COVARIANCE MATRIX\n\n",
                               "ADEQUACY OF THE STANDARDIZED COVARIANCE MATRIX",
                               "ITEM LOCATION AND ITEM ADEQUACY INDICES", "References", kClosing}));
    EXPECT_EQ(text.find("SMOOTHING OF CORRELATION MATRIX"), std::string::npos);
    EXPECT_EQ(m_dialog.m_dispersionMatrix, 1);  // restored at the end of the run
    // Announced looks through the stage messages the host recorded during this run. The bootstrap
    // stage must not be announced for this read, even though the data come from raw items.
    EXPECT_TRUE(m_host.Announced("Selecting items to be analysed..."));
    EXPECT_TRUE(m_host.Announced("Computing dispersion matrix..."));
    EXPECT_TRUE(m_host.Announced("Computing ACV matrix (analytically estimated)..."));
    EXPECT_TRUE(m_host.Announced("Computing fit indices..."));
    EXPECT_FALSE(m_host.Announced("Computing dispersion in bootstrap samples..."));
    // Nothing outside the run keeps a matrix of the run.
    EXPECT_EQ(m_dialog.m_totalDataset->m_dispersion, nullptr);
    EXPECT_EQ(m_dialog.m_totalDataset->m_analysedData, nullptr);
    EXPECT_EQ(m_dialog.m_selectedVariables, nullptr);
    EXPECT_NE(m_dialog.m_totalDataset->m_completeData, nullptr);  // read before the run: kept
    // Every matrix mark opened during the run must have been popped by the end, so no mark scope
    // outlives Compute.
    EXPECT_TRUE(g_matrixMarks.empty());
}

TEST_F(EfaDataStagesTest, PearsonRunPrintsTheReferenceCorrelationsAndAdequacy)
{
    ReadItems(0);
    m_dialog.m_dispersionMatrix = 2;
    const std::string text = Compute();
    // The search starts at the correlation heading, so the rows matched next are those of this
    // table and not of an earlier one with the same layout.
    const size_t section = text.find("STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)");
    ASSERT_NE(section, std::string::npos) << text;
    // The values of fixtures/five_items_reference.R (R's cor, det, and psych's
    // cortest.bartlett and KMO).
    EXPECT_TRUE(InOrder(text.substr(section),
                        {"Variable     1        2        3        4        5     \n",
                         "V   2        0.467    1.000  \n", "V   5        0.195    0.152    0.098    0.236    1.000  \n",
                         "ADEQUACY OF THE PEARSON CORRELATION MATRIX \n\n",
                         "Determinant of the matrix     = 0.357277208665503\n",
                         "Bartlett's statistic          =    78.7 (df =    10; ",
                         "Kaiser-Meyer-Olkin (KMO) test = 0.75878 (fair)\n"}));
}

TEST_F(EfaDataStagesTest, NoKindOfMatrixChosenAnalysesPearsonCorrelationsAndSaysSo)
{
    ReadItems(0);
    ASSERT_EQ(m_dialog.m_dispersionMatrix, 0);  // as Read Data leaves it for raw data
    const std::string text = Compute();
    EXPECT_TRUE(InOrder(text, {kDetails, "WARNING: No kind of dispersion matrix was chosen for this analysis; Pearson "
                                         "correlations are analysed.\n",
                               "STANDARIZED VARIANCE / COVARIANCE MATRIX (PEARSON CORRELATION)",
                               "ADEQUACY OF THE PEARSON CORRELATION MATRIX", kClosing}));
    // The fallback to Pearson applies only inside the run; the option stays at 0 afterwards.
    EXPECT_EQ(m_dialog.m_dispersionMatrix, 0);
}

TEST_F(EfaDataStagesTest, PolychoricBootstrapRunComputesEveryResampleOnceAndReusesThem)
{
    ReadItems(1);
    m_dialog.m_dispersionMatrix = 3;
    // The first run must compute both the bootstrap matrices and the extended samples' matrices,
    // and store them in the dataset's resample sets.
    const std::string first = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(first, {kDetails, "UNIVARIATE DESCRIPTIVES", "BAR CHARTS FOR ORDINAL VARIABLES",
                                "STANDARIZED VARIANCE / COVARIANCE MATRIX (POLYCHORIC CORRELATION)",
                                "ADEQUACY OF THE POLYCHORIC CORRELATION MATRIX", "References", kClosing}));
    EXPECT_TRUE(m_host.Announced("Computing dispersion in bootstrap samples..."));
    // BCa, the default: the extended samples' matrices are computed in the first run.
    EXPECT_TRUE(m_host.Announced("Computing dispersion in extended samples for BCa bootstrap..."));
    EXPECT_TRUE(m_host.Announced("Computing ACV matrix (estimated with bootstrap sampling)..."));
    EXPECT_TRUE(m_host.Announced("Computing fit indices in bootstrap samples..."));
    // The resample sets hang off the total dataset and outlive the run. The checks below show they
    // were filled: a unit diagonal, positive standard deviations and non-zero thresholds.
    const CGroupDataset* total = m_dialog.m_totalDataset;
    const CResample* boot = total->m_bootstrapSet;
    const CResample* extended = total->m_jackknifeSet;
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(boot[0].m_polychoric->m_elements[0][0], 1.0);
    // The first element's m_count holds the size of the set, so this checks the last extended
    // sample, not only the first one.
    EXPECT_EQ(extended[extended[0].m_count - 1].m_polychoric->m_elements[4][4], 1.0);
    EXPECT_GT(boot[0].m_stdDevs->m_elements[0][0], 0.0);
    EXPECT_NE(boot[0].m_thresholds->m_elements[0][0], 0.0);
    EXPECT_EQ(m_dialog.m_bootstrapPolychoricReady, 1);
    // The per-run matrices of the resamples died with the run.
    EXPECT_EQ(boot[0].m_dispersion, nullptr);

    // A second run finds them ready: a mark left in one of them survives.
    boot[1].m_polychoric->m_elements[0][1] = boot[1].m_polychoric->m_elements[1][0] = 0.123;
    // The stage log is cleared so that Announced sees only the messages of the next run.
    m_host.m_stages.clear();
    Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    // m_bootstrapDispersionReused set to 1 is how the run records that it took the stored matrices
    // instead of computing them.
    EXPECT_EQ(m_dialog.m_bootstrapDispersionReused, 1);
    EXPECT_FALSE(m_host.Announced("Computing dispersion in bootstrap samples..."));
    // The hand-made 0.123 is still there, which shows the second run did not overwrite the stored
    // polychoric matrix.
    EXPECT_EQ(boot[1].m_polychoric->m_elements[0][1], 0.123);

    // Pearson next: computed once; polychoric again: still reused.
    m_dialog.m_dispersionMatrix = 2;
    // Pearson and polychoric matrices are kept in separate fields (m_pearson, m_polychoric). So
    // computing the Pearson set once must not disturb the polychoric one, as the last two checks
    // show.
    m_host.m_stages.clear();
    Compute();
    EXPECT_TRUE(m_host.Announced("Computing dispersion in bootstrap samples..."));
    EXPECT_EQ(boot[0].m_pearson->m_elements[2][2], 1.0);
    m_dialog.m_dispersionMatrix = 3;
    m_host.m_stages.clear();
    Compute();
    EXPECT_FALSE(m_host.Announced("Computing dispersion in bootstrap samples..."));
    EXPECT_EQ(boot[1].m_polychoric->m_elements[0][1], 0.123);
}

// A bootstrap sample whose analysed matrix has a KMO below .01 falls back
// on the Pearson correlations of its raw data, as the sample would: a run
// of raw data has them to fall back on. Three samples' polychoric matrices,
// kept from a first run, are made the identity (KMO 0).
TEST_F(EfaDataStagesTest, ABootstrapSampleWithAKmoBelowOnePercentFallsBackOnItsRawData)
{
    ReadItems(1);
    m_dialog.m_dispersionMatrix = 3;
    // This first run fills every bootstrap sample's polychoric matrix; the second run reuses them,
    // including the three edited below.
    Compute();
    const CResample* boot = m_dialog.m_totalDataset->m_bootstrapSet;
    // Setting the first three samples to the identity zeroes all their off-diagonal correlations.
    // That alone is what should push them under the KMO limit.
    for (int b = 0; b < 3; ++b) {
        Matriz* r = boot[b].m_polychoric;
        for (int i = 0; i < r->m_rows; ++i)
            for (int j = 0; j < r->m_cols; ++j) r->m_elements[i][j] = i == j ? 1.0 : 0.0;
    }
    const std::string report = Compute();
    EXPECT_EQ(m_dialog.m_bootstrapDispersionReused, 1);
    // The count in the note must be exactly the three edited samples out of the set, and the
    // sample itself is said to keep its analysed matrix.
    EXPECT_NE(report.find("NOTE: 3 of 30 bootstrap samples had a KMO below .01 and used the Pearson correlations\n"
                          "      of their raw data; the sample used the analysed matrix.\n"),
              std::string::npos)
        << report;
    // Raw data were read, so the message about having nothing to fall back on must not appear.
    EXPECT_EQ(report.find("no raw data to fall back on"), std::string::npos);
}

TEST_F(EfaDataStagesTest, AFirstBcaRunAfterPercentileIntervalsComputesTheExtendedSamples)
{
    ReadItems(1);
    m_dialog.m_dispersionMatrix = 2;
    m_dialog.m_bootstrapCiMethod = 1;  // percentile: the extended samples are not needed
    Compute();
    // Under percentile intervals the extended set itself exists, but its matrices are not even
    // allocated: m_pearson stays null.
    const CResample* extended = m_dialog.m_totalDataset->m_jackknifeSet;
    ASSERT_NE(extended, nullptr);
    EXPECT_FALSE(m_host.Announced("Computing dispersion in extended samples for BCa bootstrap..."));
    EXPECT_EQ(extended[0].m_pearson, nullptr);  // not even made
    EXPECT_EQ(m_dialog.m_bootstrapPearsonReady, 1);

    // Code 2 makes the extended samples needed. The second run is expected to announce both
    // dispersion stages, the extended one for the first time, and to fill the extended Pearson
    // matrices.
    m_dialog.m_bootstrapCiMethod = 2;
    m_host.m_stages.clear();
    Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(m_host.Announced("Computing dispersion in bootstrap samples..."));
    EXPECT_TRUE(m_host.Announced("Computing dispersion in extended samples for BCa bootstrap..."));
    EXPECT_EQ(extended[0].m_pearson->m_elements[0][0], 1.0);

    // A third BCa run reuses both.
    m_host.m_stages.clear();
    // With both sets now ready, a third BCa run must announce no dispersion stage and report
    // reuse.
    Compute();
    EXPECT_FALSE(m_host.Announced("Computing dispersion in bootstrap samples..."));
    EXPECT_EQ(m_dialog.m_bootstrapDispersionReused, 1);
}

TEST_F(EfaDataStagesTest, ExcludedVariablesKeepTheResamplesOnAllFileVariables)
{
    ReadItems(1, 12);
    m_dialog.m_dispersionMatrix = 3;
    m_dialog.m_variableSelection->m_elements[1][1] = 0;  // V2 left out
    const std::string text = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(text, {"ADEQUACY OF THE POLYCHORIC CORRELATION MATRIX", kClosing}));
    // The resample matrices stay 5 x 5 and V2's row is filled with a unit diagonal and a non-zero
    // correlation, although V2 is not analysed in this run.
    const CResample& first = m_dialog.m_totalDataset->m_bootstrapSet[0];
    // P = 5 variables in the resample's matrices, V2 included.
    EXPECT_EQ(first.m_polychoric->m_rows, 5);
    EXPECT_EQ(first.m_polychoric->m_elements[1][1], 1.0);
    EXPECT_NE(first.m_polychoric->m_elements[1][2], 0.0);
    EXPECT_NE(first.m_thresholds->m_elements[4][0], 0.0);
}

TEST_F(EfaDataStagesTest, CrossValidationSamplesGetTheirMatricesWhenAStudyNeedsThemOnlyOnce)
{
    ReadItems(0);
    m_dialog.m_dispersionMatrix = 2;
    // Four cross-validation samples are asked for, and the samples are built here by hand.
    // m_crossValidationPossible is then set directly, since no data read sets it in this test.
    m_dialog.m_numCrossValidationSamples = 4;
    ASSERT_EQ(BuildCrossValidationSamples(m_dialog, m_dialog.m_totalDataset), 1);
    m_dialog.m_crossValidationPossible = 1;
    const CResample* set = m_dialog.m_totalDataset->m_crossValidationSet;
    const std::string announced = "Computing dispersion in random samples for crossvalidation studies...";

    // No study asks for them: nothing computed.
    Compute();
    EXPECT_FALSE(m_host.Announced(announced));
    // The matrix exists but its first diagonal cell is still 0. A computed correlation matrix has
    // a unit diagonal, as checked after the DIANA run.
    EXPECT_EQ(set[3].m_pearson->m_elements[0][0], 0.0);

    // DIANA needs them, even without a target rotation.
    m_dialog.m_diana = 1;
    // Setting m_diana alone makes the run compute the cross-validation matrices. A second DIANA
    // run then reuses them and records the reuse in m_crossValidationDispersionReused.
    m_host.m_stages.clear();
    Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(m_host.Announced(announced));
    EXPECT_EQ(set[3].m_pearson->m_elements[4][4], 1.0);
    EXPECT_EQ(m_dialog.m_crossValidationPearsonReady, 1);
    m_host.m_stages.clear();
    Compute();
    EXPECT_FALSE(m_host.Announced(announced));
    EXPECT_EQ(m_dialog.m_crossValidationDispersionReused, 1);
}

// ---- smoothing ----

struct SmoothingCase {
    int method;
    // The text the report's algorithm line must start with for this method.
    const char* methodLine;
    const char* variablesLine;  // nullptr: no such line
};

TEST_F(EfaDataStagesTest, EachSmoothingMethodReportsAndTheRunGoesOnToTheAdequacy)
{
    // All four methods are run on the same matrix. Only methods 1 and 2 are expected to write a
    // line about which variables were smoothed.
    const SmoothingCase cases[] = {
        {1, "Smoothing algorithm applied:  Sweet Smoothing as proposed by", "Variables smoothered during the process"},
        {2, "Smoothing algorithm applied:  Ridge Smoothing as proposed by", "= ALL OF THEM\n"},
        {3, "Smoothing algorithm applied:  Straight Smoothing as proposed by", nullptr},
        {4, "Smoothing algorithm applied:  Smoothing of smallest correlation values as proposed by", nullptr},
    };
    for (const SmoothingCase& c : cases) {
        SCOPED_TRACE(c.method);
        // The matrix is read again on each pass, so every method starts from the same unsmoothed
        // matrix with its one negative eigenvalue, not from the previous method's result.
        ReadUserMatrix("not_positive_definite.txt", 4);
        m_dialog.m_smoothingMethod = c.method;
        m_host.m_stages.clear();
        const std::string text = Compute();
        EXPECT_TRUE(InOrder(text, {kDetails, "\nSMOOTHING OF CORRELATION MATRIX\n\n",
                                   "\nCorrelation matrix is not positive definite.\n\n", c.methodLine,
                                   "         Number of negative eigenvalues                         = 1\n",
                                   // -0.372 from R's eigen()
                                   "         Value of the largest negative eigenvalue               = -0.372\n",
                                   "Number of smoothed elements in the correlation matrix  = ",
                                   "Percentage of covariance destroyed", "Correlation matrix before and after",
                                   "ADEQUACY OF THE USER DEFINED COVARIANCE MATRIX"}));
        if (c.variablesLine) {
            EXPECT_NE(text.find(c.variablesLine), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("VARIANCE / COVARIANCE MATRIX"), std::string::npos);  // not printed once smoothed
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        // The run records in m_notPositiveDefinite that the analysed matrix needed smoothing.
        EXPECT_EQ(m_dialog.m_notPositiveDefinite, 1);
        // SmoothingStageText builds the host message for a method; it returns an empty string for
        // method 0 (see the last test).
        EXPECT_TRUE(m_host.Announced(SmoothingStageText(c.method)));
        // The record keeps its numbers; its tables died with the run.
        EXPECT_EQ(m_dialog.m_totalDataset->m_smoothing->m_method, c.method);
        EXPECT_EQ(m_dialog.m_totalDataset->m_smoothing->m_beforeAfter, nullptr);
    }
}

TEST_F(EfaDataStagesTest, NoSmoothingOrTooMuchCovarianceDestroyedStopsTheRunWithItsShortEnding)
{
    // Each case gives the file, its matrix order p, the smoothing method, and the report parts
    // expected between the smoothing heading and the short ending.
    struct Case {
        const char* file;
        int p, method;
        std::vector<std::string> parts;
    } cases[] = {
        {"not_positive_definite.txt", 4, 0,
         {"\nIt means that some of the eigenvalues related to the correlation matrix are negative.\n\n",
          "needed.\n\n               2. To eliminate",
          "The largest correlation among variables is 0.700 (observed between variables 2 and 1).\n",
          "               4. To analyze Pearson correlation matrix",
          "Not positive definite correlation matrix\n\n",
          "V   4       0.100        0.200        0.300        -- --       \n"}},
        // Equicorrelation -0.9: eigenvalue 1 - 1.8 = -0.8; the ridge divides
        // every correlation by about 1.8, destroying 1 - 1/1.8^2 = 69%.
        {"strongly_negative.txt", 3, 2,
         {"Value of the largest negative eigenvalue               = -0.800\n",
          "Percentage of covariance destroyed                     =  69.",
          "(unacceptable)\n\n", "         standard errors, and fit indices.\n\n",
          "The largest correlation among variables is -0.900 (observed between variables 2 and 1).\n",
          "smoothed correlation matrix where most information has been destroied\n\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        ReadUserMatrix(c.file, c.p);
        m_dialog.m_smoothingMethod = c.method;
        const std::string text = Compute();
        // The expected parts run from the smoothing heading, through the case's parts, to the
        // stopped run's short ending: an 80-dash rule, then "KALDER completed" and "Computing
        // time: " on separate lines.
        std::vector<std::string> parts = {"\nSMOOTHING OF CORRELATION MATRIX\n\n"};
        parts.insert(parts.end(), c.parts.begin(), c.parts.end());
        parts.push_back("\n " + std::string(80, '-') + "\n\nKALDER completed\nComputing time: ");
        EXPECT_TRUE(InOrder(text, parts));
        // A stop comes before the adequacy section, so neither it nor the references may appear.
        EXPECT_EQ(text.find("ADEQUACY"), std::string::npos);
        EXPECT_EQ(text.find("References"), std::string::npos);
        EXPECT_EQ(m_outcome, RunOutcome::Done);  // a smoothing stop still shows the report
        // Even a stopped run ends with the option at 4 and with every matrix mark closed.
        EXPECT_EQ(m_dialog.m_dispersionMatrix, 4);
        EXPECT_TRUE(g_matrixMarks.empty());
    }
}

// The record on a matrix with known eigenvalues: equicorrelation -0.6 of
// three variables has eigenvalues 1.6, 1.6 and 1 - 1.2 = -0.2.
TEST_F(EfaDataStagesTest, SmoothingRecordOfAnEquicorrelationMatrix)
{
    MatrixScope scope;
    // The matrices made here belong to the MatrixScope opened on the line above.
    const Matriz* r = MakeMatrix({{1, -0.6, -0.6}, {-0.6, 1, -0.6}, {-0.6, -0.6, 1}});
    ASSERT_TRUE(NeedsSmoothing(r));
    EXPECT_FALSE(NeedsSmoothing(MakeMatrix({{1, 1}, {1, 1}})));  // smallest eigenvalue exactly 0
    CSmoothingResult record;
    // Method 2 is applied. The record must keep the method, the eigenvalue count and the smallest
    // eigenvalue, -0.2 as derived in the comment above.
    const Matriz* s = SmoothCorrelationMatrix(r, &record, 2, 100);
    EXPECT_EQ(record.m_method, 2);
    EXPECT_EQ(record.m_numNegativeEigenvalues, 1);
    EXPECT_NEAR(record.m_smallestEigenvalue, -0.2, 1e-12);
    // A 3 x 3 matrix has 3 x 2 / 2 = 3 pairs, and the ridge changes all three.
    EXPECT_EQ(record.m_numPairs, 3);
    EXPECT_EQ(record.m_numChanged, 3);
    // Ties keep the first pair in row order; the sign is kept.
    EXPECT_EQ(record.m_largestCorrelation, -0.6);
    EXPECT_EQ(record.m_largestPairFirst, 0);
    EXPECT_EQ(record.m_largestPairSecond, 1);
    // The smoothed result itself must no longer need smoothing.
    EXPECT_FALSE(NeedsSmoothing(s));
    // Every correlation shrinks by the same factor c, so d = 1 - c^2 overall
    // and in each variable, and the rms ratio is c.
    const double c = s->m_elements[0][1] / -0.6;
    EXPECT_NEAR(record.m_covarianceDestroyed, 1 - c * c, 1e-12);
    EXPECT_NEAR(record.m_pcdi->m_elements[2][0], 1 - c * c, 1e-12);
    EXPECT_NEAR(record.m_rmsSmoothed / record.m_rmsOriginal, c, 1e-12);
    // m_beforeAfter keeps the input correlation below the diagonal and the smoothed one above it.
    // Its diagonal is 0 after method 2 but 1 after method 0, as checked at the end of this test.
    EXPECT_EQ(record.m_beforeAfter->m_elements[1][0], -0.6);
    EXPECT_EQ(record.m_beforeAfter->m_elements[0][1], s->m_elements[0][1]);
    EXPECT_EQ(record.m_beforeAfter->m_elements[1][1], 0.0);
    EXPECT_EQ(r->m_elements[0][1], -0.6);  // the input is not changed

    CSmoothingResult none;
    // Method 0 returns the input values unchanged, yet still fills a full before/after table and
    // counts no changed cell.
    const Matriz* same = SmoothCorrelationMatrix(r, &none, 0, 100);
    EXPECT_EQ(same->m_elements[0][1], -0.6);
    EXPECT_EQ(none.m_beforeAfter->m_elements[1][1], 1.0);  // a full copy with method 0
    EXPECT_EQ(none.m_numChanged, 0);
}

TEST_F(EfaDataStagesTest, ACellThatIsNotANumberIsASmoothingThatFailed)
{
    // No method can turn it into a positive definite matrix (ridge would
    // keep the cell, non-linear smoothing would give the identity): each
    // record says the smoothing failed, and the report stops the analysis.
    MatrixScope scope;
    Matriz* r = MakeMatrix({{1, -0.6, -0.6}, {-0.6, 1, -0.6}, {-0.6, -0.6, 1}});
    // Both symmetric cells are set to NaN, so the matrix stays symmetric while no method can give
    // a positive definite result.
    r->m_elements[0][2] = r->m_elements[2][0] = std::nan("");
    for (int method = 1; method <= 4; ++method) {
        CSmoothingResult record;
        SmoothCorrelationMatrix(r, &record, method, 100);
        EXPECT_EQ(record.m_method, method);
        // m_status 1 is the record's mark of a failed smoothing, and it is set whatever the
        // method.
        EXPECT_EQ(record.m_status, 1) << method;
        char* buffer = nullptr;
        size_t size = 0;
        // open_memstream gives an in-memory FILE. Its buffer is valid only after fclose and must
        // be released with free, which is the order kept below.
        FILE* stream = open_memstream(&buffer, &size);
        // WriteSmoothingReport returns 1 when the analysis must stop. The column of numbers passed
        // in labels the variables, as 3, 7 and 9 show in the next test.
        EXPECT_EQ(WriteSmoothingReport(record, method, MakeMatrix({{1}, {2}, {3}}), &stream), 1) << method;
        std::fclose(stream);
        const std::string text(buffer, size);
        std::free(buffer);
        EXPECT_NE(text.find("is stil non a positive definite matrix"), std::string::npos) << method;
    }
}

TEST_F(EfaDataStagesTest, VerdictBoundsAndStopBlocks)
{
    MatrixScope scope;
    struct Case {
        double destroyed;
        int status;
        const char* verdict;
        int stop;
        const char* block;
    } cases[] = {
        {0.05, 0, "(very  good)\n\n", 0, nullptr},
        {0.10, 0, "(good)\n\n", 0, nullptr},
        {0.50, 0, "(bad)\n\n", 0, nullptr},
        {0.5000001, 0, "(unacceptable)\n\n", 1, "While the smoothed matrix\n"},
        {0.10, 1, "(good)\n\n", 1, "Even though the smoothed matrix\n         is stil non a positive definite matrix.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destroyed);
        CSmoothingResult record;
        record.m_covarianceDestroyed = c.destroyed;
        record.m_status = c.status;
        record.m_beforeAfter = Matriz::Zeros(3, 3);
        // m_smoothedVariables flags variables 2 and 3 out of three. With the selected file numbers
        // 3, 7 and 9 the report's list reads "V7;V9;" (checked below).
        record.m_smoothedVariables = MakeMatrix({{0}, {1}, {1}});
        record.m_pcdi = Matriz::Zeros(3, 1);
        const Matriz* selected = MakeMatrix({{3}, {7}, {9}});
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        const int stop = WriteSmoothingReport(record, 1, selected, &stream);
        std::fclose(stream);
        const std::string text(buffer, size);
        std::free(buffer);
        EXPECT_EQ(stop, c.stop);
        // The verdict is written right after the percentage sign of the covariance destroyed.
        EXPECT_NE(text.find("% " + std::string(c.verdict)), std::string::npos) << text;
        if (c.block) {
            EXPECT_NE(text.find(c.block), std::string::npos) << text;
            // The short list of options: no empty line between its items.
            EXPECT_NE(text.find("needed.\n               2. To eliminate"), std::string::npos) << text;
            EXPECT_NE(text.find("               3. To analyze Pearson correlation matrix"), std::string::npos);
        } else {
            // Without a stop, none of the stop block's text may be written.
            EXPECT_EQ(text.find("Unfortunately"), std::string::npos);
        }
        EXPECT_NE(text.find("= V7;V9;\n"), std::string::npos) << text;
        EXPECT_NE(text.find("            PCDi         V   3        V   7        V   9        \n\n"),
                  std::string::npos);
    }
}

// A resample whose smoothing fails is counted and the count written.
TEST_F(EfaDataStagesTest, AResampleLeftNotPositiveDefiniteIsCountedAndReported)
{
    // Twelve cases of four three-category items whose polychoric matrix has
    // the eigenvalue -0.18; with no smoothing method it stays so.
    MatrixScope scope;
    // These are the twelve cases described above, one row per case and one column per item.
    Matriz* data = MakeMatrix({{2, 2, 1, 1}, {2, 2, 3, 3}, {1, 2, 2, 3}, {1, 3, 2, 3}, {3, 2, 3, 2}, {2, 2, 2, 3},
                               {1, 2, 2, 2}, {3, 2, 1, 1}, {3, 2, 3, 2}, {2, 1, 3, 1}, {2, 2, 1, 3}, {3, 3, 1, 3}});
    CResample* set = AllocateResampleSet(1);
    set[0].m_data = data;
    set[0].m_polychoric = Matriz::Zeros(4, 4);
    set[0].m_thresholds = Matriz::Zeros(4, 2);
    set[0].m_smoothing = new CSmoothingResult;
    m_dialog.m_smoothingMethod = 0;
    // Dispersion code 3 is the polychoric matrix, as in the headless runs above. With no smoothing
    // method the matrix stays not positive definite, so it counts once as smoothed and once as
    // failed.
    const ResampleSmoothingCount count = ComputeResampleDispersion(set[0], 3, false, m_dialog);
    EXPECT_TRUE(NeedsSmoothing(set[0].m_polychoric));
    EXPECT_EQ(count.smoothed, 1);
    EXPECT_EQ(count.failed, 1);
    // Ridge smoothing succeeds: counted as smoothed only, the matrix kept is
    // the smoothed one.
    m_dialog.m_smoothingMethod = 2;
    const ResampleSmoothingCount ridge = ComputeResampleDispersion(set[0], 3, false, m_dialog);
    EXPECT_EQ(ridge.smoothed, 1);
    EXPECT_EQ(ridge.failed, 0);
    // The ridge result replaces the resample's polychoric matrix, so it no longer needs smoothing,
    // and the record names method 2.
    EXPECT_FALSE(NeedsSmoothing(set[0].m_polychoric));
    EXPECT_EQ(set[0].m_smoothing->m_method, 2);
    EXPECT_EQ(set[0].m_smoothing->m_beforeAfter, nullptr);  // died with the pass
    FreeResampleSet(set);

    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    // The count {4, 3, 1} yields a warning for three samples whose smoothing failed and one for a
    // sample whose polychoric correlations failed, both out of 500. The count {4, 0, 0}, with
    // smoothing only, yields no warning.
    WriteResampleSmoothingWarning("bootstrap samples", 500, ResampleSmoothingCount{4, 3, 1}, &stream);
    WriteResampleSmoothingWarning("bootstrap samples", 500, ResampleSmoothingCount{4, 0, 0}, &stream);
    std::fclose(stream);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_TRUE(InOrder(text, {"WARNING: In 3 of the 500 bootstrap samples the smoothing did not reach a positive "
                               "definite correlation matrix;\n",
                               "WARNING: In 1 of the 500 bootstrap samples the polychoric correlations could not be "
                               "computed;\n"}));
    EXPECT_EQ(text.find("WARNING", text.rfind("-----")), std::string::npos);  // nothing for a clean set
}

}  // namespace

namespace {

// Every pointer into the closing run scope is cleared, wherever a record
// keeps it; what was made before the run stays.
TEST_F(EfaDataStagesTest, ClosingTheRunScopeClearsEveryPointerIntoIt)
{
    ReadItems(1, 5);
    CGroupDataset* total = m_dialog.m_totalDataset;
    CResample& sample = total->m_bootstrapSet[2];
    // These candidate matrices are made before the mark is pushed, so they do not belong to the
    // run scope and must survive it.
    MakeCandidateMatrices(sample, 5, 5, true);
    Matriz* before = sample.m_pearson;  // made before the run
    // Every matrix made between this push and the pop belongs to the run scope. They are placed in
    // the dataset, a resample, the group smoothing records and the dialog itself.
    PushMatrixMark();
    total->m_residualCorrelations = Matriz::Zeros(5, 5);
    total->m_doublets = Matriz::Zeros(3, 2);
    total->m_imputations[4].m_data = Matriz::Zeros(80, 5);
    total->m_smoothing->m_pcdi = Matriz::Zeros(5, 1);
    sample.m_loadings = Matriz::Zeros(5, 1);
    sample.m_residualCorrelations = Matriz::Zeros(5, 5);
    m_dialog.m_groupSmoothing[0].m_beforeAfter = Matriz::Zeros(5, 5);
    m_dialog.m_polychoricThresholds = Matriz::Zeros(5, 4);
    // The pointers are cleared before the mark is popped, so no record is left pointing into the
    // closed scope.
    ForgetRunMatrices(m_dialog);
    PopMatrixMark();
    EXPECT_EQ(total->m_residualCorrelations, nullptr);
    EXPECT_EQ(total->m_doublets, nullptr);
    EXPECT_EQ(total->m_imputations[4].m_data, nullptr);
    EXPECT_EQ(total->m_smoothing->m_pcdi, nullptr);
    EXPECT_EQ(sample.m_loadings, nullptr);
    EXPECT_EQ(sample.m_residualCorrelations, nullptr);
    EXPECT_EQ(m_dialog.m_groupSmoothing[0].m_beforeAfter, nullptr);
    EXPECT_EQ(m_dialog.m_polychoricThresholds, nullptr);
    EXPECT_EQ(sample.m_pearson, before);
    EXPECT_NE(total->m_completeData, nullptr);
}

}  // namespace

namespace {

// The extended samples' polychoric matrices assembled from one estimate per
// cell of each pair's table equal those computed sample by sample.
TEST_F(EfaDataStagesTest, ExtendedPolychoricMatricesEqualThoseComputedSampleBySample)
{
    ReadItems(1, 5);
    CGroupDataset* total = m_dialog.m_totalDataset;
    ASSERT_EQ(BuildJackknifeSamples(m_dialog, total), 1);
    CResample* fast = total->m_jackknifeSet;
    // The first set is detached from the dataset so that the second build yields a separate set
    // for the sample-by-sample path.
    total->m_jackknifeSet = nullptr;
    ASSERT_EQ(BuildJackknifeSamples(m_dialog, total), 1);
    CResample* slow = total->m_jackknifeSet;
    const int n = fast[0].m_count;
    // The extended set has one sample per case, 80 for this item file.
    ASSERT_EQ(n, 80);
    MakeResampleCandidates(fast, 3, 5, 4, true);
    MakeResampleCandidates(slow, 3, 5, 4, true);

    RunResults results;
    // The report stream of this run context goes to /dev/null, since only the matrices are
    // compared.
    FILE* devnull = std::fopen("/dev/null", "w");
    RunContext run{m_dialog, total, &devnull, m_host, results};
    ResampleSmoothingCount fastCount, slowCount;
    // The fast path fills the whole extended set in one call. The slow path computes each sample
    // alone, and its counts are summed with +=.
    ASSERT_TRUE(ComputeExtendedPolychoric(fast, run, fastCount, nullptr));
    for (int j = 0; j < n; ++j) slowCount += ComputeResampleDispersion(slow[j], 3, true, m_dialog);
    std::fclose(devnull);

    // The maximum-likelihood steps end at the estimator's own tolerance.
    constexpr double kEstimateTolerance = 1e-9;
    for (int j = 0; j < n; ++j) {
        SCOPED_TRACE(j);
        EXPECT_TRUE(kalder_testing::MatricesNear(fast[j].m_polychoric, slow[j].m_polychoric, kEstimateTolerance));
        EXPECT_TRUE(kalder_testing::MatricesNear(fast[j].m_thresholds, slow[j].m_thresholds, kEstimateTolerance));
        // The standard deviations are held to 1e-12 rather than the estimator's tolerance, and the
        // polychoric diagonal must be exactly 1.
        EXPECT_TRUE(kalder_testing::MatricesNear(fast[j].m_stdDevs, slow[j].m_stdDevs, 1e-12));
    }
    EXPECT_EQ(fast[7].m_polychoric->m_elements[2][2], 1.0);
    EXPECT_EQ(fastCount.smoothed, slowCount.smoothed);
    EXPECT_EQ(fastCount.polychoricFailed, 0);
    // Only the detached set is freed here; the second set stays attached to the dataset as its
    // jackknife set.
    FreeResampleSet(fast);
}

}  // namespace

namespace {

TEST(SmoothingStageTexts, BySetAndMethod)
{
    struct Case {
        int method;
        const char* set;
        const char* text;
    } cases[] = {
        {2, "bootstrap", "Computing Ridge Smoothing  in bootstrap samples..."},
        {1, "jackknife", "Computing Sweet Smoothing in BCa bootstrap samples..."},
        {4, "crossvalidation", "Computing Non-linear Smoothing crossvalidation samples..."},
        {3, "crossvalidation", "Computing Straight Smoothing for crossvalidation samples..."},
        {0, "bootstrap", ""},
    };
    // The texts are compared exactly, spacing and wording included. They differ by set, for
    // example "in BCa bootstrap samples" for the jackknife set, and method 0 gives an empty text.
    for (const Case& c : cases) EXPECT_EQ(ResampleSmoothingStageText(c.method, c.set), c.text);
    EXPECT_EQ(SmoothingStageText(4), "Computing Non-linear Smoothing...");
    EXPECT_EQ(SmoothingStageText(0), "");
}

}  // namespace
