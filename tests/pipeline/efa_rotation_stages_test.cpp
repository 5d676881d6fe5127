// The rotation and solution stages of an exploratory run: headless runs of a
// simplicity rotation, a target rotation with and without RETAM, a bifactor
// model and a cancelled Simplimax dialog, and the factor-score cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "data/resampling_sets.h"
#include "data/rotation_settings.h"
#include "matrix/matriz.h"
#include "pipeline/efa_rotation_stages.h"
#include "pipeline/run_frame.h"
#include "platform/services.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::InOrder;
using kalder_testing::MakeMatrix;

namespace {

// The closing banner. Each case adds it as the last expected section, so InOrder also checks that
// the report ran past every listed section to its end.
const std::string kClosing = "KALDER completed\n\nComputing time     : ";

// Runs a whole headless exploratory analysis through Compute() and judges the report text and
// m_outcome. Configure must be called again before each Compute, because every loop case rewrites
// the shared dialog options.
class EfaRotationStagesTest : public kalder_testing::HeadlessEfaTest {
protected:
    // The item file with two ULS factors and the options' defaults for the
    // rotation (Promin, detailed output).
    void Configure(int bootstrap = 0, int ciMethod = 0)
    {
        ReadItems(bootstrap, 20);
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_extractionMethod = 2;
        m_dialog.m_numFactors = 2;
        // Robust analyses, the robust-rotation flags and the interval method all follow the
        // bootstrap argument. A call with no arguments therefore gives a run without resampling.
        m_dialog.m_robustAnalyses = bootstrap;
        m_dialog.m_bootstrapCiMethod = ciMethod;
        m_dialog.m_dimensionalityMethod = 0;
        m_dialog.m_duramixRequested = 0;
        // What the configuration leaves for a robust bootstrap run.
        m_dialog.m_robustRotation = m_dialog.m_robustRotationCheck = m_dialog.m_robustRotationCapable = bootstrap;
    }
};

// The headings the report writes. kRotated keeps its leading newline and trailing space: "ROTATED
// LOADING MATRIX" is a substring of both kUnrotated and kBifactorRotated, and the extra characters
// stop it matching either of them.
const std::string kUnrotated = "UNROTATED LOADING MATRIX";
const std::string kRotated = "\nROTATED LOADING MATRIX \n";
const std::string kBifactorRotated = "ROTATED LOADING MATRIX (EXPLORATORY BIFACTOR MODEL)";
const std::string kOrion = "EXPLAINED VARIANCE OF ROTATED FACTORS AND RELIABILITY";
const std::string kSimplicity = "INDICES OF FACTOR SIMPLICITY";
const std::string kInterFactor = "INTER-FACTORS CORRELATION MATRIX";
const std::string kStructure = "STRUCTURE MATRIX";
const std::string kPrerotationTarget = "Obtained from prerotation of the loading matrix";
const std::string kLoadingIntervals = "BOOTSTRAP  95% CONFIDENCE INTERVALS FOR LOADING VALUES";
const std::string kCorrelationIntervals = "BOOTSTRAP  95% CONFIDENCE INTERVALS FOR INTER-FACTORS CORRELATION VALUES";
const std::string kCongruence = "CONGRUENCE BETWEEN ROTATED LOADING MATRIX AND TARGET MATRIX";
const std::string kRmsd = "ROOT MEAN SQUARE DISCREPANCY (RMSD) BETWEEN ROTATED LOADING MATRIX AND TARGET MATRIX";
const std::string kPratt = "PRATT'S IMPORTANCE MEASURES";
const std::string kReplicability = "CONSTRUCT REPLICABILITY";
const std::string kScoreQuality = "QUALITY AND EFFECTIVENESS OF FACTOR SCORE ESTIMATES";
const std::string kReliabilityIntervals = "CONFIDENCE INTERVALS FOR EAP RELIABILITY ESTIMATES";
// Compared byte for byte with the report, blank lines included, so the text must stay exactly as
// the report writes it.
const std::string kHalted = "WARNING: Analisys was halted by the user.\n\n";
const std::string kCapWarning = "WARNING: The rotation stopped at its maximum number of iterations";

// Copies nested rows into a new zero-filled Matriz whose size comes from the row count and the
// first row's length. Rows must therefore be non-empty and all as long as the first. The caller
// hands the matrix on, here to the dataset.
Matriz* TargetMatrix(const std::vector<std::vector<double>>& rows)
{
    Matriz* t = Matriz::Zeros(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j) t->m_elements[i][j] = rows[i][j];
    return t;
}

// Counts non-overlapping matches by resuming each search just past the previous match. For
// example, "aaaa" with part "aa" finds positions 0 and 2 and returns 2.
int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The settings table at its defaults; the Simplimax dialog is cancelled.
class CancellingHost : public RotationHost {
public:
    CancellingHost() { ResetRotationSettings(m_rows); }
    // Indexes the table by rotation code directly, so any code used must be below
    // kRotationSettingsRows.
    const CRotationSettings& RotationSettingsRow(int code) override { return m_rows[code]; }
    int RunSimplimaxDialog(const Matriz*, const CRotationSettings&, Matriz**, Matriz**) override
    {
        ++m_dialogs;
        return IDCANCEL;
    }
    CRotationSettings m_rows[kRotationSettingsRows];
    int m_dialogs = 0;
};

// The defaults of the options: Promin with its weighted-Varimax start,
// detailed output, no bootstrap. The whole report, banner to closing lines.
TEST_F(EfaRotationStagesTest, DefaultOptionsWriteTheWholeExploratoryReport)
{
    Configure();
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(report, {"MODULE FOR EXPLORATORY FACTOR ANALYSIS (EFA)",
                                 "DETAILS OF EXPLORATORY FACTOR ANALYSIS", "GOODNESS OF FIT STATISTICS", kUnrotated,
                                 "SEMI-SPECIFIED TARGET LOADING MATRIX\n" + kPrerotationTarget, kRotated, kOrion,
                                 kSimplicity, kInterFactor, kStructure, "References", kClosing}));
    // No warning of any kind, so neither the iteration-cap warning nor the halted warning appears
    // in a default run.
    EXPECT_EQ(report.find("WARNING"), std::string::npos);
    EXPECT_TRUE(m_host.Announced("Rotating solution to maximize factor simplicity..."));
    EXPECT_TRUE(m_host.Announced("Computing ORION factor score estimates..."));
    EXPECT_TRUE(m_host.Announced("Computing simplicity indices"));
}

TEST_F(EfaRotationStagesTest, EachRotationWritesItsSections)
{
    // One rotation setup and its expected report. method and extras have defaults so the cases
    // listed first can leave them out.
    struct Case {
        const char* name;
        int code;
        int detailed;
        int numFactors;
        int bootstrap;                     // robust bootstrap run with percentile intervals
        std::vector<std::string> present;  // in this order
        std::vector<std::string> absent;
        int method = 2;
        int extras = 0;  // Pratt measures, construct replicability, score quality and reliability intervals
    };
    // The case names give the codes as used here: 5 Normalized Varimax, 22 Promax, 0 no rotation,
    // 28 Promin. For the extraction method, 1 is principal components and 9 is MORGANA. Entries in
    // present must appear in the given order; entries in absent must not appear at all.
    const Case cases[] = {
        {"Normalized Varimax, detailed output off: the full unrotated solution, then the rotated one",
         5,
         0,
         2,
         0,
         {kUnrotated, kRotated, kOrion, kSimplicity},
         {kInterFactor, kStructure, "TARGET LOADING MATRIX"}},
        {"Promax writes its prerotation target in full",
         22,
         1,
         2,
         0,
         {kUnrotated, "FULL TARGET LOADING MATRIX\n" + kPrerotationTarget, kRotated, kInterFactor, kStructure},
         {"SEMI-SPECIFIED TARGET"}},
        {"no rotation: the unrotated solution only",
         0,
         1,
         2,
         0,
         {kUnrotated, "EXPLAINED VARIANCE AND RELIABILITY OF EAP SCORES"},
         {kRotated, kSimplicity, kInterFactor}},
        {"one factor: no rotation for simplicity", 28, 1, 1, 0, {kUnrotated}, {kRotated, kSimplicity, "Rotating"}},
        {"robust bootstrap run: the rotated solution's intervals",
         28,
         1,
         2,
         1,
         {kUnrotated, "WEIGHTS OF ROBUST ROTATION", kRotated, kInterFactor, kStructure, kLoadingIntervals, kSimplicity,
          "Bootstrap  95% confidence interval", kCorrelationIntervals},
         {}},
        {"robust bootstrap one-factor run: the unrotated loadings' intervals",
         28,
         1,
         1,
         1,
         {kUnrotated, kLoadingIntervals},
         {kRotated}},
        {"Pratt measures once, then construct replicability",
         28,
         1,
         2,
         0,
         {kRotated, kSimplicity, kInterFactor, kStructure, kPratt, kReplicability},
         {},
         2,
         1},
        {"orthogonal rotation: no Pratt measures",
         5,
         1,
         2,
         0,
         {kRotated, kSimplicity, kReplicability},
         {kPratt, kInterFactor},
         2,
         1},
        {"robust bootstrap run: construct replicability with intervals after the listings",
         28,
         1,
         2,
         1,
         {kRotated, kPratt, kLoadingIntervals, kCorrelationIntervals, "CONSTRUCT REPLICABILITY: GENERALIZED H (G-H)"},
         {},
         2,
         1},
        {"principal components, Promin: component reliabilities, no scores",
         28, 1, 2, 0,
         {kUnrotated, kRotated, kSimplicity, kInterFactor},
         {kOrion},
         1, 0},
        {"principal components, Varimax without detailed output",
         5, 0, 2, 0,
         {kUnrotated, kRotated, kSimplicity},
         {kOrion, kInterFactor},
         1, 0},
        {"one principal component without intervals: its construct replicability",
         28, 1, 1, 0,
         {kUnrotated, "CONSTRUCT REPLICABILITY: GENERALIZED G-H INDEX"},
         {},
         1, 1},
        {"one principal component with bootstrap intervals: no construct replicability",
         28, 1, 1, 1,
         {kUnrotated, kLoadingIntervals},
         {kReplicability},
         1, 1},
        {"two principal components: no construct replicability",
         28, 1, 2, 0,
         {kUnrotated, kRotated},
         {kReplicability},
         1, 1},
        {"MORGANA: the residual pairs close the solution",
         28,
         1,
         1,
         0,
         {kUnrotated, "ESTIMATED RESIDUAL CORRELATION BETWEEN PAIRS OF VARIABLES", "PAIR:"},
         {},
         9,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Configure resets the shared options for each case. The interval method is 1 only for
        // bootstrap cases, matching the percentile intervals noted on the field.
        Configure(c.bootstrap, c.bootstrap ? 1 : 0);
        m_dialog.m_rotationMethod = c.code;
        m_dialog.m_detailedOutput = c.detailed;
        m_dialog.m_numFactors = c.numFactors;
        m_dialog.m_extractionMethod = c.method;
        // The single extras flag switches on four output options together: Pratt measures,
        // construct replicability, score quality and reliability intervals.
        m_dialog.m_prattMeasures = m_dialog.m_constructReplicability = c.extras;
        m_dialog.m_factorScoreQuality = m_dialog.m_printReliabilityIntervals = c.extras;
        // Clears what the host recorded from the previous case, so announcements do not carry over
        // between cases.
        m_host.m_stages.clear();
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> present = c.present;
        present.push_back(kClosing);
        EXPECT_TRUE(InOrder(report, present));
        for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << text;
        // Even in bootstrap runs, where interval listings follow the rotated solution, the Pratt
        // section may be written at most once.
        EXPECT_LE(Occurrences(report, kPratt), 1);
        EXPECT_EQ(report.find("WARNING"), std::string::npos);
    }
}

// The reported one-factor loadings are positive (reflected); the intervals
// of their resamples, aligned with them, hold them: no interval of the
// listing may lie below zero.
TEST_F(EfaRotationStagesTest, OneFactorIntervalsKeepTheReportedSign)
{
    // A robust bootstrap run with interval method 1 and a single factor, so the loading intervals
    // come from the unrotated loadings.
    Configure(1, 1);
    m_dialog.m_numFactors = 1;
    const std::string report = Compute();
    const size_t at = report.find(kLoadingIntervals);
    ASSERT_NE(at, std::string::npos) << report;
    // The listing ends at the first "----" after its heading. If there is none, find returns npos
    // and npos - at makes substr run to the end of the report.
    const std::string listing = report.substr(at, report.find("----", at) - at);
    int lines = 0;
    // Each row starts on a new line with "V ". Searching again from line + 1 moves past the
    // current row's newline to the next row.
    for (size_t line = listing.find("\nV "); line != std::string::npos; line = listing.find("\nV ", line + 1)) {
        double value = 0, lower = 0, upper = 0;
        int variable = 0;
        // A row that does not parse as number, value and a parenthesised lower/upper pair stops
        // the test. The first 60 characters of the row are printed.
        ASSERT_EQ(std::sscanf(listing.c_str() + line, "\nV %d %lf (%lf %lf)", &variable, &value, &lower, &upper), 4)
            << listing.substr(line, 60);
        EXPECT_GT(value, 0.0);
        EXPECT_LE(lower, value);
        EXPECT_GE(upper, value);
        EXPECT_GT(upper, 0.0);
        ++lines;
    }
    // Five rows: the item file has as many variables as the five-row targets in the next test.
    EXPECT_EQ(lines, 5) << listing;
}

TEST_F(EfaRotationStagesTest, TargetRotationWritesTheTargetCongruenceAndRmsd)
{
    // retam switches target refinement. target is the user matrix given to the dataset.
    struct Case {
        const char* name;
        int retam;
        std::vector<std::vector<double>> target;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"semi-specified user target",
         0,
         {{9, 0}, {9, 0}, {9, 0}, {0, 9}, {0, 9}},
         {kUnrotated, "SEMI-SPECIFIED TARGET LOADING MATRIX\nUser defined semi-specified target matrix", kRotated,
          kOrion, kInterFactor, kStructure, kCongruence, kRmsd},
         {"RETAM", kPrerotationTarget}},
        {"fully specified user target",
         0,
         {{0.6, 0}, {0.6, 0}, {0.6, 0}, {0, 0.6}, {0, 0.3}},
         {"FULL TARGET LOADING MATRIX\nUser defined semi-specified target matrix", kRotated, kCongruence, kRmsd},
         {"RETAM"}},
        {"RETAM that keeps the target: the congruence is still written",
         1,
         {{9, 0}, {9, 0}, {9, 0}, {0, 9}, {0, 9}},
         {"RETAM: objectively refined target matrix", "RETAM did not introduce any change", kRotated, kCongruence,
          kRmsd},
         {}},
        {"RETAM that changes the target: no congruence, only the RMSD",
         1,
         {{0, 9}, {0, 9}, {0, 9}, {0, 9}, {9, 0}},
         {"RETAM: objectively refined target matrix", kRotated, kRmsd},
         {kCongruence, "RETAM did not introduce any change"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target flag is cleared before Configure reads the items and set again afterwards.
        // The user target is then attached to the freshly read dataset.
        m_dialog.m_hasTarget = 0;
        Configure();
        m_dialog.m_hasTarget = 1;
        // A new target matrix for each case, held by the total dataset.
        m_dialog.m_totalDataset->m_userTargetMatrix = TargetMatrix(c.target);
        m_dialog.m_rotateToTarget = 1;
        m_dialog.m_retamRefinement = c.retam;
        m_host.m_stages.clear();
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> present = c.present;
        present.push_back(kClosing);
        EXPECT_TRUE(InOrder(report, present));
        for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << text;
        EXPECT_TRUE(m_host.Announced("Rotating solution based on Procrustean rotation ..."));
        // Comparing two booleans checks both directions at once. The congruence section must
        // appear exactly when RETAM changed nothing, which also covers the cases without RETAM,
        // where m_retamChanges must stay 0.
        EXPECT_EQ(m_dialog.m_retamChanges == 0, report.find(kCongruence) != std::string::npos);
    }
}

// RETAM with cross-validation: the target is refined against the first
// cross-validation sample's solution and the samples are aligned after the
// rotation (the aligned matrices die with the run's scope).
TEST_F(EfaRotationStagesTest, RetamCrossValidationRefinesAndAlignsTheSamples)
{
    m_dialog.m_hasTarget = 0;
    Configure();
    m_dialog.m_numCrossValidationSamples = 4;
    // The samples must be built before the run. ASSERT stops the test here, rather than let a run
    // without samples produce a misleading report.
    ASSERT_EQ(BuildCrossValidationSamples(m_dialog, m_dialog.m_totalDataset), 1);
    // Set by hand after building, since the test skips the configuration step that would otherwise
    // set it.
    m_dialog.m_crossValidationPossible = 1;
    m_dialog.m_hasTarget = 1;
    m_dialog.m_totalDataset->m_userTargetMatrix = TargetMatrix({{9, 0}, {9, 0}, {9, 0}, {0, 9}, {0, 9}});
    m_dialog.m_rotateToTarget = 1;
    m_dialog.m_retamRefinement = 1;
    m_dialog.m_retamCrossValidation = 1;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    // Unlike the single-sample case with an unchanged target, no congruence section is required
    // here, only the RMSD.
    EXPECT_TRUE(InOrder(report, {"RETAM: objectively refined target matrix", kRotated, kRmsd, kClosing}));
    EXPECT_TRUE(m_host.Announced("Computing rotation in samples for crossvalidation studies..."));
}

// The bifactor solution's section is written once, whether the rotation or
// the unrotated stage computes it; with rotation code 0 the solution is
// still computed and reported.
TEST_F(EfaRotationStagesTest, BifactorSolutionIsWrittenOnce)
{
    struct Case {
        const char* name;
        int code;
        int detailed;
    };
    // The last case uses rotation code 0, which still produces the bifactor section, written from
    // the unrotated stage.
    const Case cases[] = {
        {"Promin, detailed output", 28, 1},
        {"Promin, detailed output off", 28, 0},
        {"no rotation code, detailed output off", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure();
        m_dialog.m_pureBifactor = 1;
        m_dialog.m_numFactors = 2;
        m_dialog.m_rotationMethod = c.code;
        m_dialog.m_detailedOutput = c.detailed;
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        // Exactly once, so a second write by the other stage would fail here, with the full report
        // printed.
        EXPECT_EQ(Occurrences(report, kBifactorRotated), 1) << report;
        EXPECT_TRUE(InOrder(report, {kBifactorRotated, kOrion, "CLOSENESS TO UNIDIMENSIONALITY ASSESSMENT", kClosing}));
        if (c.detailed) {
            // Only detailed output writes the target the bifactor model is computed from, and it
            // comes before the rotated listing.
            EXPECT_TRUE(InOrder(report, {"Computed as target for the exploratory bifactor model", kBifactorRotated}));
        }
    }
}

// A cancelled Simplimax dialog ends the run with its warning, whether it is
// the chosen rotation or the clever start of another one.
TEST_F(EfaRotationStagesTest, CancelledSimplimaxEndsTheRunWithItsWarning)
{
    struct Case {
        const char* name;
        int code;
        int cleverStart;
    };
    // With code 28, clever start 29 makes Promin begin from Simplimax, so the cancel comes from
    // the start rather than the chosen rotation.
    const Case cases[] = {
        {"Simplimax chosen", 29, 0},
        {"Simplimax as the clever start of Promin", 28, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case, so m_dialogs counts only that case's dialogs. ScopedService
        // keeps it installed until the end of the iteration.
        CancellingHost host;
        host.m_rows[c.code].m_cleverStart = c.cleverStart;
        ScopedService<RotationHost> installed(host);
        Configure();
        m_dialog.m_rotationMethod = c.code;
        const std::string report = Compute();
        // One dialog: the run stops at the first cancel and never asks again.
        EXPECT_EQ(host.m_dialogs, 1);
        // The halted warning follows the unrotated solution and precedes the completion line. Only
        // that line's first part is required here.
        EXPECT_TRUE(InOrder(report, {kUnrotated, kHalted, "KALDER completed\n"}));
        EXPECT_EQ(report.find(kRotated), std::string::npos);
        EXPECT_EQ(report.find(kSimplicity), std::string::npos);
    }
}

TEST_F(EfaRotationStagesTest, RotationStoppedAtItsCapWritesAWarning)
{
    // CancellingHost serves only as an editable settings table here. Row 5 gets one iteration and
    // a 1e-12 convergence criterion, so Varimax reaches its iteration cap.
    CancellingHost host;
    host.m_rows[5].m_maxIterations = 1;
    host.m_rows[5].m_convergence = 1e-12f;
    ScopedService<RotationHost> installed(host);
    Configure();
    m_dialog.m_rotationMethod = 5;
    const std::string report = Compute();
    // The cap warning does not end the run: the rotated solution and the closing lines still
    // follow it.
    EXPECT_TRUE(InOrder(report, {kUnrotated, kCapWarning, kRotated, kClosing}));
}

// ---- the stages on a solution of their own ----

class RotationStageTest : public kalder_testing::HeadlessEfaTest {
protected:
    // The stages write to a temporary file. No variables are read, because each test builds its
    // own solution in m_results.
    RotationStageTest()
    {
        m_file = std::tmpfile();
        m_dialog.m_numVariables = 0;
    }
    ~RotationStageTest() override { std::fclose(m_file); }

    // Bundles the dialog, the total dataset (null when a test has none), the address of the report
    // file, the host and the results that the stages read and fill.
    RunContext Context(CGroupDataset* total) { return RunContext{m_dialog, total, &m_file, m_host, m_results}; }

    FILE* m_file = nullptr;
    RunResults m_results;
};

// Kaiser-normalised varimax of a fixed solution against R's stats::varimax
// (fixtures/varimax_reference.R), columns compared up to order and sign.
TEST_F(RotationStageTest, VarimaxSolutionMatchesAnIndependentRotation)
{
    // The rotation's own convergence criterion is 1e-5 on its criterion.
    constexpr double kTolerance = 2e-3;
    // Two clusters: three rows load positively and three negatively on the second column.
    const Matriz* l =
        MakeMatrix({{0.70, 0.30}, {0.60, 0.35}, {0.65, 0.25}, {0.55, -0.40}, {0.50, -0.35}, {0.60, -0.30}});
    const Matriz* reference = MakeMatrix({{0.724767, -0.233909},
                                          {0.682253, -0.130504},
                                          {0.654221, -0.238736},
                                          {0.151679, -0.662943},
                                          {0.146852, -0.592397},
                                          {0.255084, -0.620429}});
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}, {4}, {5}, {6}});
    m_dialog.m_rotationMethod = 5;
    m_dialog.m_rotateToTarget = 0;
    m_dialog.m_detailedOutput = 0;
    m_dialog.m_dispersionMatrix = 4;
    // Builds a consistent solution: dispersion is L L' with a unit diagonal, and unique variances
    // are 1 minus communality. For row 0, h = 0.49 + 0.09 = 0.58, so its unique variance is 0.42.
    m_results.numAnalysed = 6;
    m_results.numFactors = 2;
    // m_results takes non-const pointers; the loadings are only read by the stages.
    m_results.loadings = const_cast<Matriz*>(l);
    m_results.dispersion = l->MultiplyBy(l->Transpose());
    m_results.uniqueVariances = Matriz::Identity(6);
    for (int i = 0; i < 6; ++i) {
        m_results.dispersion->m_elements[i][i] = 1.0;
        m_results.uniqueVariances->m_elements[i][i] =
            1.0 - (l->m_elements[i][0] * l->m_elements[i][0] + l->m_elements[i][1] * l->m_elements[i][1]);
    }
    // No total dataset: the stages run on m_results alone.
    RunContext run = Context(nullptr);
    ASSERT_EQ(RunEfaRotationStages(run), StageEnd::Continue);
    const Matriz* lr = m_results.rotatedLoadings;
    ASSERT_NE(lr, nullptr);
    // Rotated columns may come out in either order and with either sign. Each factor is matched to
    // the reference column with the largest absolute inner product, and that product's sign is
    // carried over.
    for (int k = 0; k < 2; ++k) {
        // The column of the reference that matches factor k best, and the sign.
        int best = 0;
        double bestDot = 0.0;
        for (int r = 0; r < 2; ++r) {
            double dot = 0.0;
            for (int i = 0; i < 6; ++i) dot += lr->m_elements[i][k] * reference->m_elements[i][r];
            if (std::fabs(dot) > std::fabs(bestDot)) bestDot = dot, best = r;
        }
        const double sign = bestDot < 0 ? -1.0 : 1.0;
        double columnSum = 0.0;
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(lr->m_elements[i][k], sign * reference->m_elements[i][best], kTolerance) << i << "," << k;
            columnSum += lr->m_elements[i][k];
        }
        // The stage reflects each factor so its loadings sum to a non-negative value.
        EXPECT_GE(columnSum, 0.0);  // reflected
    }
    // Orthogonal: identity correlations, Lr = L T.
    const Matriz* lt = l->MultiplyBy(m_results.transformation);
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(lt->m_elements[i][k], lr->m_elements[i][k], 1e-9);
    // An orthogonal rotation leaves the factors uncorrelated: the off-diagonal correlation is 0.
    EXPECT_NEAR(m_results.factorCorrelations->m_elements[0][1], 0.0, 1e-12);
}

// The transformation convention holds through a clever start (Promin starts
// from weighted Varimax): Lr = L T and Phi = T^-1 T^-T.
TEST_F(RotationStageTest, CleverStartKeepsTheTransformationOfTheUnrotatedLoadings)
{
    constexpr double kTolerance = 1e-8;
    Matriz* l = MakeMatrix({{0.70, 0.30}, {0.60, 0.35}, {0.65, 0.25}, {0.55, -0.40}, {0.50, -0.35}, {0.60, -0.30}});
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}, {4}, {5}, {6}});
    CancellingHost host;
    // Per the settings row, Promin's clever start is set to code 6.
    host.m_rows[28].m_cleverStart = 6;  // weighted Varimax
    ScopedService<RotationHost> installed(host);
    m_dialog.m_rotationMethod = 28;
    m_dialog.m_rotateToTarget = 0;
    m_dialog.m_dispersionMatrix = 4;
    m_results.numAnalysed = 6;
    m_results.numFactors = 2;
    m_results.loadings = l;
    m_results.dispersion = l->MultiplyBy(l->Transpose());
    m_results.uniqueVariances = Matriz::Identity(6);
    for (int i = 0; i < 6; ++i) {
        const double h = l->m_elements[i][0] * l->m_elements[i][0] + l->m_elements[i][1] * l->m_elements[i][1];
        m_results.dispersion->m_elements[i][i] = 1.0;
        m_results.uniqueVariances->m_elements[i][i] = 1.0 - h;
    }
    RunContext run = Context(nullptr);
    // The reported transformation must map the original unrotated loadings, not the clever start's
    // output, to the rotated ones.
    ASSERT_EQ(RunEfaRotationStages(run), StageEnd::Continue);
    const Matriz* t = m_results.transformation;
    const Matriz* lt = l->MultiplyBy(t);
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(lt->m_elements[i][k], m_results.rotatedLoadings->m_elements[i][k], kTolerance);
    // Phi T' T = I for the 2 x 2 case: Phi = (T' T)^-1.
    const Matriz* product = m_results.factorCorrelations->MultiplyBy(t->Transpose()->MultiplyBy(t));
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(product->m_elements[i][k], i == k ? 1.0 : 0.0, 1e-6);
}

// RETAM refines against the first cross-validation sample's solution only
// when that sample has one; a one-factor run whose cross-validation samples
// were never analysed refines against the sample solution.
TEST_F(RotationStageTest, RetamWithoutCrossValidationSolutionsUsesTheSampleSolution)
{
    const Matriz* l = MakeMatrix({{0.7}, {0.6}, {0.65}, {0.55}, {0.5}, {0.6}});
    // A six-by-six zero data matrix serves as the total dataset. Its target keeps a zero in row 5.
    CGroupDataset* total = TotalWithData(Matriz::Zeros(6, 6));
    total->m_target = MakeMatrix({{9}, {9}, {9}, {9}, {0}, {9}});
    // Two cross-validation slots that are never analysed, so no sample solution exists for RETAM
    // to refine against.
    total->m_crossValidationSet = AllocateResampleSet(2);
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}, {4}, {5}, {6}});
    m_dialog.m_dispersionMatrix = 4;
    m_dialog.m_rotateToTarget = 1;
    m_dialog.m_retamRefinement = 1;
    m_dialog.m_crossValidationPossible = 1;
    m_dialog.m_retamCrossValidation = 1;
    m_dialog.m_detailedOutput = 1;
    m_results.numAnalysed = 6;
    m_results.numFactors = 1;
    m_results.loadings = const_cast<Matriz*>(l);
    m_results.dispersion = Matriz::Identity(6);
    m_results.uniqueVariances = Matriz::Identity(6);
    for (int i = 0; i < 6; ++i)
        m_results.uniqueVariances->m_elements[i][i] = 1.0 - l->m_elements[i][0] * l->m_elements[i][0];
    RunContext run = Context(total);
    ASSERT_EQ(RunEfaRotationStages(run), StageEnd::Continue);
    ASSERT_NE(m_results.rotatedLoadings, nullptr);
    // One factor: the target rotation can only reflect it.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(std::fabs(m_results.rotatedLoadings->m_elements[i][0]), l->m_elements[i][0], 1e-9);
    // The test allocated the set, so it frees it and clears the dataset's pointer, leaving the
    // dataset pointing at nothing freed.
    FreeResampleSet(total->m_crossValidationSet);
    total->m_crossValidationSet = nullptr;
}

// A bifactor rotation to a target of the group factors alone (9 x 3, the
// solution 9 x 4): from a turned copy of an exact bifactor population the
// rotation gives the population loadings, general factor last, and the
// target it reports has all four columns.
TEST_F(RotationStageTest, BifactorRotationToATargetOfTheGroupFactorsAlone)
{
    // The bifactor rotation stops at its convergence criterion and pass
    // limit; on an exact population it recovers the loadings to about 1e-3.
    constexpr double kTolerance = 0.01;
    Matriz* target = nullptr;
    // Returns the exact population loadings and writes the target through the out parameter.
    Matriz* population = kalder_testing::BifactorPopulation(&target);
    const int kItems = population->m_rows;
    const int kColumns = population->m_cols;
    // Two plane rotations turn the population away from the target.
    Matriz* turn = Matriz::Identity(kColumns);
    const double c = std::cos(0.5), s = std::sin(0.5);
    for (const auto& [a, b] : {std::pair{0, 3}, std::pair{1, 2}}) {
        Matriz* g = Matriz::Identity(kColumns);
        g->m_elements[a][a] = g->m_elements[b][b] = c;
        g->m_elements[a][b] = -s;
        g->m_elements[b][a] = s;
        turn = turn->MultiplyBy(g);
    }
    CGroupDataset* total = TotalWithData(Matriz::Zeros(kItems, kItems));
    total->m_target = target;
    m_dialog.m_selectedVariables = MakeMatrix({{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}});
    m_dialog.m_dispersionMatrix = 4;
    m_dialog.m_pureBifactor = 1;
    m_dialog.m_rotateToTarget = 1;
    m_dialog.m_retamRefinement = 0;
    m_dialog.m_targetRotationOblique = 0;
    m_dialog.m_detailedOutput = 0;
    m_results.numAnalysed = kItems;
    m_results.numFactors = kColumns;
    // The rotation starts from the turned loadings, while dispersion is built from the population.
    // Since turn is orthogonal, both give the same product.
    m_results.loadings = population->MultiplyBy(turn);
    m_results.dispersion = population->MultiplyBy(population->Transpose());
    m_results.uniqueVariances = Matriz::Identity(kItems);
    // Order matters: each unique variance reads the diagonal communality before the next line
    // overwrites it with 1.
    for (int i = 0; i < kItems; ++i) {
        m_results.uniqueVariances->m_elements[i][i] = 1.0 - m_results.dispersion->m_elements[i][i];
        m_results.dispersion->m_elements[i][i] = 1.0;
    }
    RunContext run = Context(total);
    ASSERT_EQ(RunEfaRotationStages(run), StageEnd::Continue);
    // The rotation must undo the turn and return the population loadings, general factor last as
    // the population has it.
    EXPECT_TRUE(kalder_testing::MatricesNear(m_results.rotatedLoadings, population, kTolerance));
    ASSERT_NE(m_results.rotationTarget, nullptr);
    // The reported target is widened to the solution's columns, though the given target covers the
    // group factors only.
    EXPECT_EQ(m_results.rotationTarget->m_cols, kColumns);
}

// Graded EAP scores belong to the solution they were computed for: the same
// solution reuses them, another one (other correlations) gets its own.
TEST_F(RotationStageTest, GradedScoresAreReusedOnlyForTheSameSolution)
{
    // Eight respondents on three items scored 0 to 2. Two thresholds per item separate the three
    // categories.
    CGroupDataset* total = TotalWithData(
        MakeMatrix({{0, 1, 2}, {1, 1, 0}, {2, 2, 2}, {0, 0, 1}, {1, 2, 1}, {2, 1, 0}, {0, 0, 0}, {2, 2, 1}}));
    // The analysed data is the same matrix as the raw data.
    total->m_analysedData = total->m_data;
    m_dialog.m_dispersionMatrix = 3;
    m_dialog.m_gradedScores = 1;
    m_dialog.m_polychoricThresholds = MakeMatrix({{-0.5, 0.5}, {-0.5, 0.5}, {-0.5, 0.5}});
    m_results.extractionMethod = 2;
    m_results.uniqueVariances = MakeMatrix({{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}});
    const Matriz* l = MakeMatrix({{0.6, 0.3}, {0.5, 0.4}, {0.3, 0.6}});
    const Matriz* identity = Matriz::Identity(2);
    const Matriz* correlated = MakeMatrix({{1.0, 0.6}, {0.6, 1.0}});
    RunContext run = Context(total);

    // The first call computes scores for loadings l and uncorrelated factors.
    RunScoreBlock(run, l, identity);
    const Matriz* first = m_results.scores;
    ASSERT_NE(first, nullptr);
    // Copies with equal values but new pointers must still reuse the first scores, so the cache is
    // expected to compare the solution by content.
    RunScoreBlock(run, l->Copy(), identity->Copy());
    EXPECT_EQ(m_results.scores, first);  // the same solution: reused

    // The same loadings with factor correlation 0.6 count as another solution and get new scores.
    RunScoreBlock(run, l, correlated);
    ASSERT_NE(m_results.scores, first);
    double difference = 0.0;
    for (int i = 0; i < first->m_rows; ++i)
        for (int k = 0; k < 2; ++k)
            difference += std::fabs(first->m_elements[i][k] - m_results.scores->m_elements[i][k]);
    // The summed absolute difference over all eight-by-two scores must exceed 1e-3, so the new
    // scores really differ and are not a copy of the first.
    EXPECT_GT(difference, 1e-3);
}

}  // namespace
