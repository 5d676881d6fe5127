// Whole exploratory runs that once froze, hid an impossible solution or
// printed "nan": each run of the ordinal example (or of its first rows) must
// write its own line, and neither the report nor the score file may hold a
// value that is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "fit/duramix_record.h"
#include "matrix/random.h"
#include "pipeline/efa_data_stages.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/printed_numbers.h"

using kalder_testing::PrintsNonFiniteValue;
using kalder_testing::ReadFile;

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 8;
constexpr int kCases = 500;
// The graded runs with 100 nodes need only their grid: fewer participants
// keep them short.
constexpr int kGradedCases = 100;
constexpr int kBootstrapSamples = 20;
// Any start of the generator: the runs read the same however they are
// ordered or filtered.
constexpr uint32_t kSeed = 20260;

struct Reproduction {
    const char* name;
    int rows;  // the first rows of the ordinal example
    int bootstrap;
    std::function<void(KalderOptions&)> configure;
    std::vector<std::string> lines;  // in the report, in this order
    // Checks of the report beyond its lines (null: none).
    std::function<void(const std::string& report, const std::string& scores)> check;
    // A run refused before its stages ends Stopped, its cause the last
    // message shown.
    RunOutcome outcome = RunOutcome::Done;
    // The cells of each row read (numbered from 0), changed first (null: as
    // they stand), and the number of items they leave.
    std::function<void(int row, std::vector<std::string>& cells)> edit = nullptr;
    int items = kItems;
};

// The run's name, where a test's name or a failure shows the parameter.
void PrintTo(const Reproduction& r, std::ostream* out) { *out << r.name; }

// The communalities of the unrotated loading table.
std::vector<double> Communalities(const std::string& report)
{
    std::vector<double> h;
    const size_t table = report.find("UNROTATED LOADING MATRIX");
    if (table == std::string::npos) return h;
    std::istringstream lines(report.substr(table));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && h.size() < kItems) {
        if (line.rfind("V ", 0) != 0) continue;
        h.push_back(std::stod(line.substr(line.find_last_of(' ') + 1)));
    }
    return h;
}

class DegenerateRunTest : public kalder_testing::HeadlessEfaTest,
                          public ::testing::WithParamInterface<Reproduction> {
protected:
    // The first `rows` rows of the ordinal example, read as the user reads
    // them, with the DURAMIX record the main window makes when it opens.
    void ReadOrdinal(int rows, int bootstrap, const Reproduction& r)
    {
        const fs::path copy = m_folder / "ordinal.dat";
        kalder_testing::CopyRows(kalder_testing::ExampleFile("ordinal_items.dat"), copy, rows, r.edit);
        m_dialog.m_dispersionMatrix = 0;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_dataFile = copy.string();
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = rows;
        m_dialog.m_numVariables = r.items;
        m_dialog.m_numGroups = 1;
        m_dialog.m_bootstrap = bootstrap;
        m_dialog.m_bootstrapSamples = m_dialog.m_acvBootstrapSamples = kBootstrapSamples;
        // The draws of the samples from the generator's own start, not from
        // wherever the tests run before left it: with three rows a sample is
        // refused now and then, and a run whose sample found no acceptable
        // draw has no bootstrap at all.
        SeedRandom(kSeed);
        m_dialog.LoadData(0);
        ASSERT_EQ(m_dialog.m_dataRead, 1);
        m_dialog.m_analysisConfigured = 1;
        m_dialog.m_duramix = &m_duramixRecord;
        KalderOptions& o = m_dialog;
        o.m_bootstrap = bootstrap;
        o.m_robustAnalyses = 1;
        o.m_bootstrapCiMethod = bootstrap ? 1 : 0;
        o.m_dimensionalityMethod = 0;
        o.m_duramixRequested = 0;  // the simulation is not what these runs are about
        o.m_extractionMethod = 2;
        o.m_scoresFile = (m_folder / "orion.dat").string();
    }

    CDuramixRecord m_duramixRecord;
};

TEST_P(DegenerateRunTest, WritesItsLineAndOnlyNumbers)
{
    const Reproduction& r = GetParam();
    ReadOrdinal(r.rows, r.bootstrap, r);
    m_services.m_messages.m_shown.clear();
    r.configure(m_dialog);
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, r.outcome);
    EXPECT_TRUE(kalder_testing::InOrder(report, r.lines));
    if (r.outcome == RunOutcome::Stopped) {
        ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
        const std::string& shown = m_services.m_messages.m_shown[0].text;
        EXPECT_NE(report.find("WARNING: " + shown + "\n"), std::string::npos) << shown;
        EXPECT_EQ(m_host.m_status, "Analysis stopped!");
    }
    const std::string scores = ReadFile(m_folder / "orion.dat");
    EXPECT_FALSE(PrintsNonFiniteValue(report)) << report;
    EXPECT_FALSE(PrintsNonFiniteValue(scores)) << scores;
    if (r.check) r.check(report, scores);
}

void Polychoric(KalderOptions& o, int method, int m, int rotation)
{
    o.m_dispersionMatrix = 3;
    o.m_extractionMethod = method;
    o.m_numFactors = m;
    o.m_rotationMethod = rotation;
}

void GradedScores(KalderOptions& o, int nodes)
{
    o.m_gradedScores = 1;
    o.m_gradedNodes = nodes;
    o.m_factorScores = 1;
}

// A target of the ordinal example's items with `rows` rows and `columns`
// columns (item i on factor i mod columns), read with it as the user reads
// one, and rotation to it chosen for `factors` factors.
void RotateToTarget(KalderOptions& o, int rows, int columns, int factors)
{
    Matriz* target = Matriz::Zeros(rows, columns);
    for (int i = 0; i < rows; ++i) target->m_elements[i][i % columns] = 9.0;
    o.m_hasTarget = 1;
    o.m_userTarget = o.m_totalDataset->m_userTargetMatrix = target;
    o.m_rotateToTarget = 1;
    o.m_numFactors = factors;
}

// Item 2 of the first row coded `code`.
std::function<void(int, std::vector<std::string>&)> FirstRowCoded(const char* code)
{
    return [code](int row, std::vector<std::string>& cells) {
        if (row == 0) cells[1] = code;
    };
}

std::string TargetRefusal(int rows, int columns, int factors)
{
    return "WARNING: The rotation target does not fit this analysis: the target has " + std::to_string(rows) +
           " rows and " + std::to_string(columns) + " columns, but the analysis has 8 variables and " +
           std::to_string(factors) +
           " factors, and a target needs one row for each variable and one column for each factor. Please read a "
           "target of 8 rows and " + std::to_string(factors) +
           " columns, or choose a rotation to factor simplicity.\n";
}

std::string CodesRefusal(const std::string& highest)
{
    return "WARNING: The polychoric correlations cannot be computed: the codes of the items run from 1 to " + highest +
           ", which makes " + highest +
           " categories, and at most 1000 categories can be tabulated. Please recode the items into consecutive "
           "categories, or analyse Pearson correlations.\n";
}

constexpr int kPca = 1;
constexpr int kUls = 2;
constexpr int kDwls = 5;
constexpr int kVarimax = 5;
constexpr int kPromin = 28;

// A bootstrap sample whose correlation matrix is singular has no KMO, and
// neither have the Pearson correlations of its raw data (the analysed
// matrix itself): the note on samples without an index tells of it, and no
// note says that it had a KMO below .01, nor that it had no raw data to fall
// back on.
void NoteOnlyTheUndefinedSamples(const std::string& report, const std::string&)
{
    EXPECT_EQ(report.find("had a KMO below .01"), std::string::npos);
}

// One principal component of the Pearson correlations of two items, with
// bias-corrected intervals.
void MsaOfThreeParticipants(KalderOptions& o)
{
    o.m_dispersionMatrix = 2;
    o.m_extractionMethod = kPca;
    o.m_numFactors = 1;
    o.m_bootstrapCiMethod = 2;
    o.m_bcaJackknife = 1;
}

const Reproduction kReproductions[] = {
    {"GradedScoresOfThreeFactorsWith100Nodes", kGradedCases, 0,
     [](KalderOptions& o) {
         Polychoric(o, kUls, 3, kVarimax);
         GradedScores(o, 100);
     },
     {"WARNING: 100 nodes per factor give 1000000 grid points for 3 factors; the ORION scores were computed with "
      "64 nodes per factor (262144 points).\n",
      "Model to estime factor scores: graded model with 64 nodes \n"},
     nullptr},
    {"GradedScoresOfAPureBifactorModelWith100Nodes", kGradedCases, 0,
     [](KalderOptions& o) {
         Polychoric(o, kUls, 3, kPromin);
         o.m_pureBifactor = 1;
         GradedScores(o, 100);
     },
     {"WARNING: 100 nodes per factor give 100000000 grid points for 4 factors; the ORION scores were computed with "
      "22 nodes per factor (234256 points).\n"},
     nullptr},
    {"DwlsOfThreeFactorsHasNoCommunalityAboveOne", kCases, 1, [](KalderOptions& o) { Polychoric(o, kDwls, 3, 0); },
     {"ROBUST GOODNESS OF FIT STATISTICS", "UNROTATED LOADING MATRIX"},
     [](const std::string& report, const std::string&) {
         const std::vector<double> h = Communalities(report);
         ASSERT_EQ(h.size(), static_cast<size_t>(kItems));
         for (double v : h) EXPECT_LE(v, 1.0);
         EXPECT_EQ(report.find("Heywood"), std::string::npos);
     }},
    {"UlsOfThreeFactorsNamesItsHeywoodItem", kCases, 0, [](KalderOptions& o) { Polychoric(o, kUls, 3, 0); },
     {"WARNING: Heywood case: the communality of V   7 reaches the variance, so that it has no unique\n",
      "UNROTATED LOADING MATRIX"},
     [](const std::string& report, const std::string&) {
         const std::vector<double> h = Communalities(report);
         ASSERT_EQ(h.size(), static_cast<size_t>(kItems));
         EXPECT_EQ(h[6], 1.0);
     }},
    {"GradedScoresThatCannotBeComputedAreTheMissingValueCode", kCases, 0,
     [](KalderOptions& o) {
         Polychoric(o, kUls, 3, kPromin);
         GradedScores(o, 7);
     },
     {"WARNING: Heywood case: the communality of V   7", "WARNING: The ORION scores of ",
      " participants could not be computed; they are reported as missing.\n",
      "PARTICIPANTS' SCORE ESTIMATES ON FACTORS: ORION EAP scores", "      999      999      999  \n"},
     [](const std::string&, const std::string& scores) {
         EXPECT_NE(scores.find("            999              999              999  \n"), std::string::npos);
     }},
    {"KmoOfFewerParticipantsThanItems", 5, 0,
     [](KalderOptions& o) {
         o.m_dispersionMatrix = 2;
         o.m_numFactors = 2;
     },
     {"Kaiser-Meyer-Olkin (KMO) and MSA could not be computed\n\n"}, nullptr},
    {"KmoOfThreeParticipants", 3, 0,
     [](KalderOptions& o) {
         o.m_dispersionMatrix = 2;
         o.m_numFactors = 1;
     },
     {"Kaiser-Meyer-Olkin (KMO) and MSA could not be computed\n\n"}, nullptr},
    // A target narrower than the factors once overran the cost matrix of
    // the column matching; wider or longer ones rotated without a word.
    {"TargetOfOneColumnForTwoFactors", kCases, 0, [](KalderOptions& o) { RotateToTarget(o, kItems, 1, 2); },
     {TargetRefusal(kItems, 1, 2)}, nullptr, RunOutcome::Stopped},
    {"TargetOfThreeColumnsForTwoFactors", kCases, 0, [](KalderOptions& o) { RotateToTarget(o, kItems, 3, 2); },
     {TargetRefusal(kItems, 3, 2)}, nullptr, RunOutcome::Stopped},
    {"TargetOfMoreRowsThanItems", kCases, 0, [](KalderOptions& o) { RotateToTarget(o, kItems + 2, 2, 2); },
     {TargetRefusal(kItems + 2, 2, 2)}, nullptr, RunOutcome::Stopped},
    {"TargetThatFitsIsUsed", kCases, 0, [](KalderOptions& o) { RotateToTarget(o, kItems, 2, 2); },
     {"ROTATED LOADING MATRIX"}, nullptr},
    // Codes far apart once made a table of every code between them before
    // the limit on categories was checked: 275 MB for 1e6, std::bad_alloc
    // for 1e7 and beyond.
    {"PolychoricOfCodesUpTo1e7", kCases, 1, [](KalderOptions& o) { Polychoric(o, kUls, 2, 0); },
     {CodesRefusal("10000000")}, nullptr, RunOutcome::Stopped, FirstRowCoded("1e7")},
    {"PolychoricOfCodesUpTo1e9", kCases, 1, [](KalderOptions& o) { Polychoric(o, kUls, 2, 0); },
     {CodesRefusal("1000000000")}, nullptr, RunOutcome::Stopped, FirstRowCoded("1e9")},
    {"PolychoricOfCodesUpTo1001", kCases, 0, [](KalderOptions& o) { Polychoric(o, kUls, 2, 0); },
     {CodesRefusal("1001")}, nullptr, RunOutcome::Stopped, FirstRowCoded("1001")},
    // Three participants, two items: most bootstrap samples repeat a row,
    // and their correlation of +-1 (or 0/0) has no MSA; those once made
    // the items' intervals nan. Every sample with an MSA has the sample's
    // 0.5 (two items have MSA r^2 / (r^2 + r^2)).
    {"MsaIntervalsOfThreeParticipantsAndTwoItems", 3, 1, MsaOfThreeParticipants,
     {"Kaiser-Meyer-Olkin (KMO) test             = 0.50000 (inaceptable)\n",
      "bootstrap samples had no KMO or no MSA of an item",
      "   1      2        0.50000      0.50000        (  0.500      0.500)\n",
      "   2      2        0.50000      0.50000        (  0.500      0.500)\n"},
     NoteOnlyTheUndefinedSamples, RunOutcome::Done,
     [](int row, std::vector<std::string>& cells) {
         // (1, 1), (2, 3), (3, 2): a correlation of 0.5.
         cells = {std::to_string(row + 1), std::to_string(row == 0 ? 1 : 4 - row)};
     },
     2},
    // (1, 1), (1, 6), (2, 6), again a correlation of 0.5: a sample of two
    // distinct rows here has a correlation of 1 + 2^-52, whose inverse has
    // a negative diagonal and once gave an MSA of 1, and intervals of
    // (0.500, 1.000).
    {"MsaIntervalsOfThreeParticipantsLeaveOutSingularSamples", 3, 1, MsaOfThreeParticipants,
     {"Kaiser-Meyer-Olkin (KMO) test             = 0.50000 (inaceptable)\n",
      "bootstrap samples had no KMO or no MSA of an item",
      "   1      2        0.06667      0.50000        (  0.500      0.500)\n",
      "   2      4        0.66667      0.50000        (  0.500      0.500)\n"},
     NoteOnlyTheUndefinedSamples, RunOutcome::Done,
     [](int row, std::vector<std::string>& cells) {
         cells = {row < 2 ? "1" : "2", row == 0 ? "1" : "6"};
     },
     2},
};

INSTANTIATE_TEST_SUITE_P(Reproductions, DegenerateRunTest, ::testing::ValuesIn(kReproductions),
                         [](const ::testing::TestParamInfo<Reproduction>& info) { return info.param.name; });

// A host that fails when the dispersion stage is announced, as a stage does
// that runs out of memory or meets a failure of the library.
class FailingHost : public kalder_testing::RecordingHost {
public:
    FailingHost(KalderOptions& options, std::function<void()> fail)
        : RecordingHost(options), m_fail(std::move(fail))
    {
    }
    void ShowProgressStatus(const std::string* line1, const std::string* line2) override
    {
        RecordingHost::ShowProgressStatus(line1, line2);
        if (line1 && *line1 == "Computing dispersion matrix...") m_fail();
    }

private:
    std::function<void()> m_fail;
};

using FailingStageTest = kalder_testing::HeadlessEfaTest;

// No failure leaves Compute as an exception: the run ends with its cause in
// the report and in a message box, gives back what it held, and the next
// run is whole. A dispersion matrix that is not a number (here of columns
// made constant, or given values that are not numbers, behind the reader's
// back) is such a failure: no later stage can compute anything from it, and
// the run used to print a matrix of -nan and nan eigenvalues and end with
// "EFA Computed". Its cause names the variables that made it so.
TEST_F(FailingStageTest, EndsTheRunWithItsCause)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string cause;
    };
    // Columns of the analysed data set to a constant value, or one that is
    // not a number in their last row.
    const auto spoil = [this](std::vector<int> constant, std::vector<int> notNumbers) {
        return [this, constant, notNumbers] {
            Matriz* x = m_dialog.m_totalDataset->m_analysedData;
            for (const int j : constant)
                for (int i = 0; i < x->m_rows; ++i) x->m_elements[i][j] = 3.0;
            for (const int j : notNumbers) x->m_elements[x->m_rows - 1][j] = std::nan("");
        };
    };
    // V2 is left out: the analysed columns are V1, V3, V4 and V5, and the
    // cause names the variables by their numbers in the data file.
    const std::string notComputed = "The dispersion matrix of the analysed variables could not be computed: ";
    const Case cases[] = {
        {"a constant column", spoil({0}, {}), notComputed + "variable number 1 has zero variance."},
        {"constant columns and one not a number", spoil({1, 2}, {3}),
         notComputed + "variables number 3 and 4 have zero variance; variable number 5 holds values that are not "
                       "numbers."},
        {"columns not numbers", spoil({}, {0, 1, 3}),
         notComputed + "variables number 1, 3 and 5 hold values that are not numbers."},
        {"memory", [] { throw std::bad_alloc(); },
         "The analysis was stopped: the memory of this computer does not suffice for it."},
        {"library", [] { throw std::length_error("vector::reserve"); },
         "The analysis was stopped by an unexpected failure: vector::reserve"},
        {"anything else", [] { throw 7; }, "The analysis was stopped by an unexpected failure."},
    };
    ReadItems(0);
    m_dialog.m_variableSelection->m_elements[1][1] = 0;
    m_dialog.m_numFactors = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.m_messages.m_shown.clear();
        FailingHost host(m_dialog, c.fail);
        EXPECT_EQ(ComputeEfa(host), RunOutcome::Stopped);
        const std::string report = ReadFile(m_folder / "efa.txt");
        EXPECT_TRUE(kalder_testing::InOrder(report, {"DETAILS OF EXPLORATORY FACTOR ANALYSIS",
                                                     "\n\nWARNING: " + c.cause + "\n\n", "KALDER completed\n"}));
        ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
        EXPECT_EQ(m_services.m_messages.m_shown[0].text, c.cause);
        EXPECT_EQ(m_services.m_messages.m_shown[0].icon, MessageIcon::Hand);
        EXPECT_EQ(host.m_status, "Analysis stopped!");
        EXPECT_FALSE(host.ProgressDialogOpen());
        EXPECT_TRUE(g_matrixMarks.empty());
    }
    EXPECT_EQ(ComputeEfa(m_host), RunOutcome::Done);
    EXPECT_NE(ReadFile(m_folder / "efa.txt").find("UNROTATED LOADING MATRIX"), std::string::npos);
}

// Whether two texts hold the same words, numbers apart by at most one unit
// of their last printed decimal.
::testing::AssertionResult AgreeToTheLastDigit(const std::string& a, const std::string& b)
{
    std::istringstream x(a), y(b);
    std::string u, v;
    while (true) {
        const bool more = static_cast<bool>(x >> u);
        if (more != static_cast<bool>(y >> v)) return ::testing::AssertionFailure() << "the texts end apart";
        if (!more) return ::testing::AssertionSuccess();
        if (u == v) continue;
        const size_t dot = u.find('.');
        char* endU = nullptr;
        char* endV = nullptr;
        const double du = std::strtod(u.c_str(), &endU);
        const double dv = std::strtod(v.c_str(), &endV);
        const double unit = dot == std::string::npos ? 0.0 : std::pow(10.0, -static_cast<double>(u.size() - dot - 1));
        if (*endU != '\0' || *endV != '\0' || std::fabs(du - dv) > 1.5 * unit)
            return ::testing::AssertionFailure() << "\"" << u << "\" and \"" << v << "\"";
    }
}

// A whole run of the continuous example in units of 2^-531 and 2^-565
// (about 1e-160 and 1e-170; values beyond 1e9 are refused when read). A
// power of two changes none of the statistics free of the unit, so the
// report is the one of the example's own units to the last digit (but for
// the means, variances and standard deviations of the items, which are in
// the data's units): correlations, adequacy, dimensionality, the robust
// statistics from the asymptotic covariances, loadings, scores and person
// fit. In units of 1e-170 the correlations were 0/0, printed -nan with nan
// eigenvalues; in units of 1e-160 they were off in the third decimal. The
// data once more with missing cells and DIANA: the hot-deck donors, and so
// the consensus of the imputed sets and every imputed section, and the
// cross-validation stability of the DIANA sum scores; in units of 1e-170
// the donors were the first five complete cases and the stability "--".
class UnitsRunTest : public kalder_testing::HeadlessEfaTest {
protected:
    CDuramixRecord m_duramixRecord;
};

TEST_F(UnitsRunTest, AReportInTinyUnitsIsTheReportInOrdinaryUnits)
{
    constexpr int kRows = 400;
    constexpr int kVariables = 10;
    // With missing cells, one cell in about 100 holds the code.
    constexpr int kMissingCode = 999;
    constexpr int kMissingStride = 97;
    const auto run = [this](int exponent, bool withMissing) {
        std::ifstream in(kalder_testing::ExampleFile("continuous_items.dat"));
        const std::filesystem::path file = m_folder / "continuous.dat";
        {
            std::ofstream out(file);
            double v;
            for (int k = 0; in >> v; ++k) {
                char text[32];
                std::snprintf(text, sizeof text, "%.17g", std::ldexp(v, exponent));
                if (withMissing && k % kMissingStride == 3) std::snprintf(text, sizeof text, "%d", kMissingCode);
                out << text << ((k + 1) % kVariables ? " " : "\n");
            }
        }
        // The previous read's groups (the Solomon halves) are freed by the
        // new read.
        const int previousGroups = m_dialog.m_numGroups;
        m_dialog.m_dispersionMatrix = 0;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_dataFile = file.string();
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = kRows;
        m_dialog.m_numVariables = kVariables;
        m_dialog.m_numGroups = 1;
        m_dialog.m_bootstrap = 0;
        m_dialog.m_handleMissingValues = withMissing ? 1 : 0;
        m_dialog.m_missingValueCode = kMissingCode;
        // The read draws the cross-validation samples, parallel analysis and
        // the rotation's random starts draw from the generator: each read
        // and each run from the same start.
        SeedRandom(kSeed);
        m_dialog.LoadData(previousGroups);
        EXPECT_EQ(m_dialog.m_dataRead, 1);
        m_dialog.m_analysisConfigured = 1;
        m_dialog.m_duramix = &m_duramixRecord;
        m_dialog.m_duramixRequested = 0;
        m_dialog.m_robustAnalyses = 1;
        m_dialog.m_detailedOutput = 1;
        m_dialog.m_numFactors = 2;
        m_dialog.m_factorScores = 1;
        m_dialog.m_personFit = 1;
        m_dialog.m_diana = withMissing ? 1 : 0;
        SeedRandom(kSeed);
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        EXPECT_EQ(m_host.m_status, "Job done!");
        EXPECT_FALSE(PrintsNonFiniteValue(report)) << report;
        // From the multivariate descriptives on, without the summary of
        // the items' means and standard deviations of the person fit.
        const size_t from = report.find("MULTIVARIATE DESCRIPTIVES");
        EXPECT_NE(from, std::string::npos);
        std::istringstream lines(report.substr(std::min(from, report.size())));
        std::string kept, line;
        while (std::getline(lines, line))
            if (line.rfind("Lowest ", 0) != 0 && line.rfind("Largest ", 0) != 0) kept += line + "\n";
        return kept;
    };
    for (const bool withMissing : {false, true}) {
        SCOPED_TRACE(withMissing ? "with missing cells and DIANA" : "complete data");
        const std::string ordinary = run(0, withMissing);
        EXPECT_TRUE(kalder_testing::InOrder(ordinary, {"ROBUST", "UNROTATED LOADING MATRIX", "SCORE ESTIMATES",
                                                       "PERSON-FIT"}));
        if (withMissing) {
            EXPECT_TRUE(kalder_testing::InOrder(
                ordinary, {"CONSENSUS LOADING MATRIX AMONG MULTIPLE IMPUTATED DATASETS", "cross-validation stability",
                           "SCORE ESTIMATES"}));
        }
        const size_t personFit = ordinary.find("PERSON-FIT INDICES");
        for (const int exponent : {-531, -565}) {
            SCOPED_TRACE(exponent);
            const std::string report = run(exponent, withMissing);
            EXPECT_EQ(report.substr(0, personFit), ordinary.substr(0, personFit));
            // WMSI rests on a one-factor solution of the covariances found
            // to a tolerance, which the data in their own unit and in the
            // unit that brings their largest value into [1, 2) reach at
            // points a little apart: a WMSI may differ in its last printed
            // digit.
            EXPECT_TRUE(AgreeToTheLastDigit(report.substr(std::min(personFit, report.size())),
                                            ordinary.substr(personFit)));
        }
    }
}

}  // namespace
