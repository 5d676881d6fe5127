// The closing stages of an exploratory run: the multiple imputation with
// its consensus solution, DIANA, the participants' scores and their file,
// the DIANA score file and the person-fit indices, in headless runs on the
// 80 x 5 item file, complete or with missing cells.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "matrix/matriz.h"
#include "tests/pipeline/run_testing.h"

using kalder_testing::InOrder;
using kalder_testing::PipelineFixture;
using kalder_testing::ReadFile;

namespace {

namespace fs = std::filesystem;

constexpr int kCases = 80;
constexpr int kItems = 5;
const std::string kMissingSection = "DESCRIPTIVES RELATED TO MISSING DATA";
const std::string kConsensus = "CONSENSUS LOADING MATRIX AMONG MULTIPLE IMPUTATED DATASETS";
const std::string kOrion = "PARTICIPANTS' SCORE ESTIMATES ON FACTORS: ORION EAP scores";
const std::string kComponents = "PARTICIPANTS' SCORE ESTIMATES ON COMPONENTS";
const std::string kImputedMethod = "Method to handle missing data: Hot-Deck Multiple Imputation";
const std::string kDiana = "DIRECT ITEM ADDITION OF NON AHEAD PROPOSED SETS (DIANA)";
const std::string kPersonFit = "PERSON-FIT INDICES FOR CONTINUOUS MODELS";
const std::string kHotDeck = "Hot-Deck multiple imputation of missing data";
const std::string kIncomplete = "******    I N C O M P L E T E    C A S E    **********";
const std::string kTooMany = "******    T O O   M A N Y   M I S S I N G   V A L U E S   ******";
const std::string kReferences = "References";

// Rows (1-based) and items (0-based) of the missing cells. Row 79 misses
// three of five items: too many to show its scores.
const std::vector<std::pair<int, int>> kMissingCells = {{3, 1}, {10, 2}, {11, 4}, {40, 0}};
const std::vector<std::pair<int, int>> kTooManyCells = {{79, 0}, {79, 1}, {79, 2}};
const std::set<int> kIncompleteRows = {3, 10, 11, 40, 79};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<double> Numbers(const std::string& line)
{
    std::istringstream in(line);
    return {std::istream_iterator<double>(in), std::istream_iterator<double>()};
}

int Occurrences(const std::vector<std::string>& texts, const std::string& text)
{
    int n = 0;
    for (const std::string& s : texts) n += s == text;
    return n;
}

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class EfaClosingStagesTest : public kalder_testing::HeadlessEfaTest {
protected:
    EfaClosingStagesTest()
    {
        m_dialog.m_scoresFile = (m_folder / "orion.dat").string();
        m_dialog.m_dianaScoresFile = (m_folder / "diana.dat").string();
    }

    // The item file with the given cells set to the missing-value code.
    std::string ItemsWithMissing(bool tooMany = true)
    {
        std::vector<std::pair<int, int>> cells = kMissingCells;
        if (tooMany) cells.insert(cells.end(), kTooManyCells.begin(), kTooManyCells.end());
        const fs::path path = m_folder / "items_missing.txt";
        std::ifstream in(PipelineFixture("five_items.txt"));
        std::ofstream out(path);
        std::string line;
        for (int row = 1; std::getline(in, line); ++row) {
            std::istringstream words(line);
            std::vector<std::string> v = {std::istream_iterator<std::string>(words), {}};
            for (const auto& [r, item] : cells)
                if (r == row) v[item] = "999";
            for (const std::string& c : v) out << c << " ";
            out << "\n";
        }
        return path.string();
    }

    // Reads the file (with missing-value handling at read time) and asks
    // for an analysis of m ULS factors (Promin for two) of Pearson
    // correlations; no other study.
    void Read(const std::string& file, int handleMissing, int numFactors, int method = 2)
    {
        ReadItems(0, 30, file, handleMissing);
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_bootstrap = 0;
        m_dialog.m_robustAnalyses = 0;
        m_dialog.m_dimensionalityMethod = 0;
        m_dialog.m_duramixRequested = 0;
        m_dialog.m_extractionMethod = method;
        m_dialog.m_numFactors = numFactors;
        m_dialog.m_detailedOutput = 1;
    }

    std::vector<std::string> FileLines(const std::string& name) { return Lines(ReadFile(m_folder / name)); }
};

// A factor run on data with missing cells: the missing-data section, one
// imputation, the consensus solution, and every later section in its
// imputed form; the score files hold one line per data-file row.
TEST_F(EfaClosingStagesTest, MissingValuesImputeOnceAndEveryLaterSectionCombinesTheFiveSets)
{
    Read(ItemsWithMissing(), 1, 2);
    m_dialog.m_factorScores = 1;
    m_dialog.m_personFit = 1;
    m_dialog.m_diana = 1;
    m_dialog.m_saveDianaScores = 1;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(report, {kMissingSection, kConsensus, kDiana, "DIANA scores saved in file: ", kOrion,
                                 kImputedMethod, kPersonFit, "larger than   1.75", kReferences}));
    EXPECT_EQ(Occurrences(report, kMissingSection), 1);
    EXPECT_EQ(Occurrences(m_host.m_stages, kHotDeck), 1);
    EXPECT_EQ(m_dialog.m_numFactors, 2);

    // Every row of the data file, the row with too many missing values
    // marked; two scores on every other line.
    for (const std::string name : {"orion.dat", "diana.dat"}) {
        const std::vector<std::string> lines = FileLines(name);
        ASSERT_EQ(lines.size(), static_cast<size_t>(kCases)) << name;
        for (int row = 1; row <= kCases; ++row) {
            if (row == 79)
                EXPECT_EQ(lines[row - 1], kTooMany) << name;
            else
                EXPECT_EQ(Numbers(lines[row - 1]).size(), 2u) << name << " row " << row << ": " << lines[row - 1];
        }
    }
    // The person-fit listing shows the imputed rows too.
    EXPECT_NE(report.find("\n   3         "), std::string::npos);
    EXPECT_NE(report.find("\n  79         "), std::string::npos);
    // The imputed sets belong to the run and are forgotten with it.
    for (const CImputedSet& set : m_dialog.m_totalDataset->m_imputations) EXPECT_EQ(set.m_data, nullptr);
    EXPECT_TRUE(g_matrixMarks.empty());
}

// A pure bifactor model carries its general factor through the imputed
// sets and their scores (last column "GF"); the run takes it off the number
// of factors once, so the options keep the configured number.
TEST_F(EfaClosingStagesTest, PureBifactorModelUnderImputationKeepsTheConfiguredNumberOfFactors)
{
    Read(ItemsWithMissing(), 1, 2);
    m_dialog.m_pureBifactor = 1;
    m_dialog.m_factorScores = 1;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(InOrder(report, {kMissingSection, "CONSENSUS LOADING MATRIX AMONG MULTIPLE IMPUTATED DATASETS "
                                                  "(EXPLORATORY",
                                 kOrion, kImputedMethod, "   GF   ", kReferences}));
    EXPECT_EQ(m_dialog.m_numFactors, 2);
    const std::vector<std::string> lines = FileLines("orion.dat");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kCases));
    EXPECT_EQ(Numbers(lines[0]).size(), 3u);
}

// DWLS without the asymptotic covariances extracts the sample by ULS; the
// imputed sets follow it without a warning of their own.
TEST_F(EfaClosingStagesTest, ImputedSetsAreExtractedAsTheSampleWas)
{
    Read(ItemsWithMissing(), 1, 1, 5);
    const std::string report = Compute();
    EXPECT_TRUE(InOrder(report, {"WARNING: DWLS needs the asymptotic covariances", kMissingSection, kConsensus,
                                 kReferences}));
    EXPECT_EQ(report.find("ULS was used instead"), std::string::npos) << report;
}

// With 200 cases or more DIANA is cross-validated in the two random halves,
// each scored with its own solution aligned to the sample's.
TEST_F(EfaClosingStagesTest, DianaIsCrossValidatedInLargeSamples)
{
    m_dialog.m_dispersionMatrix = 0;
    m_dialog.m_groupsInUse = 0;
    m_dialog.m_dataFile = PipelineFixture("holzinger9.txt");
    m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = 301;
    m_dialog.m_numVariables = 9;
    m_dialog.m_numGroups = 1;
    m_dialog.m_handleMissingValues = 0;
    m_dialog.m_bootstrap = 0;
    m_dialog.m_diana = 1;
    m_dialog.LoadData(0);
    ASSERT_EQ(m_dialog.m_dataRead, 1);
    ASSERT_EQ(m_dialog.m_crossValidationPossible, 1);
    m_dialog.m_analysisConfigured = 1;
    m_dialog.m_dispersionMatrix = 2;
    m_dialog.m_robustAnalyses = 0;
    m_dialog.m_dimensionalityMethod = 0;
    m_dialog.m_duramixRequested = 0;
    m_dialog.m_extractionMethod = 2;
    m_dialog.m_numFactors = 3;
    m_dialog.m_saveDianaScores = 1;
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(m_host.Announced("Computing DIANA to select the optimal sets of items that must be added"));
    EXPECT_TRUE(InOrder(report, {kDiana, "DIANA scores saved in file: ",
                                 "Ordinal Coefficient of Fidelity (O-COF) and cross-validation stability", kReferences}));
    EXPECT_EQ(report.find("The cross-validation study was not computed"), std::string::npos) << report;
    EXPECT_EQ(FileLines("diana.dat").size(), 301u);
}

// Graded scores of polychoric correlations carry one reliability per case,
// in the complete-case form and averaged over the imputed sets.
TEST_F(EfaClosingStagesTest, GradedScoresReportTheirReliabilities)
{
    for (const bool imputed : {false, true}) {
        SCOPED_TRACE(imputed ? "imputed" : "complete cases");
        Read(imputed ? ItemsWithMissing() : PipelineFixture("five_items.txt"), imputed ? 1 : 0, 1);
        m_dialog.m_dispersionMatrix = 3;
        m_dialog.m_gradedScores = 1;
        m_dialog.m_gradedNodes = 20;
        m_dialog.m_factorScores = 1;
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        EXPECT_TRUE(InOrder(report, {kOrion, imputed ? kImputedMethod : "ORION",
                                     "Model to estime factor scores: graded model with 20 nodes",
                                     "Case          Factor", "Posterior   Reliability", kReferences}));
        EXPECT_EQ(FileLines("orion.dat").size(), static_cast<size_t>(kCases));
    }
}

// Rescaled scores (option 2) keep their heading and their values under
// imputation: each imputed set's scores have mean 50 over all the cases, so
// their average does too.
TEST_F(EfaClosingStagesTest, ImputedScoresKeepTheRescaledOption)
{
    Read(ItemsWithMissing(false), 1, 1);
    m_dialog.m_factorScores = 2;
    const std::string report = Compute();
    EXPECT_TRUE(InOrder(report, {kOrion + "\n Rescaled to mean = 50 and standard deviation = 10 in the sample",
                                 kImputedMethod, kReferences}));
    const std::vector<std::string> lines = FileLines("orion.dat");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kCases));
    double sum = 0.0;
    for (const std::string& line : lines) {
        const std::vector<double> v = Numbers(line);
        ASSERT_EQ(v.size(), 1u) << line;
        sum += v[0];
    }
    // The file keeps ten decimals.
    EXPECT_NEAR(sum / kCases, 50.0, 1e-8);
}

// A run without factors joins the closing stages at the DIANA score file:
// with missing values it imputes only for person fit, and person fit then
// lists every case; the model kind of a run without factors is the personal
// correlation alone, whatever the rotation code.
TEST_F(EfaClosingStagesTest, RunWithoutFactorsImputesOnlyForPersonFit)
{
    const struct Case {
        const char* name;
        bool missing;
        int personFit;
        bool imputes;
    } cases[] = {
        {"missing values, person fit", true, 1, true},
        {"missing values, no person fit", true, 0, false},
        {"complete data, person fit", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.m_stages.clear();
        Read(c.missing ? ItemsWithMissing() : PipelineFixture("five_items.txt"), 1, 0);
        m_dialog.m_personFit = c.personFit;
        m_dialog.m_rotationMethod = 28;
        m_dialog.m_saveDianaScores = 1;
        fs::remove(m_folder / "diana.dat");
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        EXPECT_EQ(Occurrences(m_host.m_stages, kHotDeck), c.imputes ? 1 : 0);
        EXPECT_EQ(Occurrences(report, kMissingSection), 1);
        EXPECT_EQ(report.find(kConsensus), std::string::npos);
        // No factors, no DIANA sum scores: said so, and no file.
        EXPECT_NE(report.find("WARNING: The DIANA scores were not saved"), std::string::npos);
        EXPECT_FALSE(fs::exists(m_folder / "diana.dat"));
        if (c.personFit == 0) {
            EXPECT_EQ(report.find(kPersonFit), std::string::npos);
            continue;
        }
        EXPECT_TRUE(InOrder(report, {kMissingSection, kPersonFit, "            Personal Correlation (rp)",
                                     "Person-Fit Indices for individuals", kReferences}));
        EXPECT_EQ(report.find("WMSI"), std::string::npos);
        // Case 3 misses a value: listed only when it was imputed.
        EXPECT_EQ(report.find("\n   3         ") != std::string::npos, c.imputes || !c.missing);
    }
}

// Without missing-value handling in the run the incomplete rows are left
// out: both score files mark them, up to the last analysed row.
TEST_F(EfaClosingStagesTest, ScoreFilesMarkTheRowsLeftOut)
{
    Read(ItemsWithMissing(), 1, 2);
    m_dialog.m_handleMissingValues = 0;
    m_dialog.m_factorScores = 1;
    m_dialog.m_diana = 1;
    m_dialog.m_saveDianaScores = 1;
    const std::string report = Compute();
    EXPECT_TRUE(InOrder(report, {"DIANA scores saved in file: " + (m_folder / "diana.dat").string(), kOrion,
                                 "ORION scores saved in file: " + (m_folder / "orion.dat").string(), kReferences}));
    EXPECT_EQ(Occurrences(m_host.m_stages, kHotDeck), 0);
    EXPECT_EQ(report.find(kImputedMethod), std::string::npos);
    for (const std::string name : {"orion.dat", "diana.dat"}) {
        const std::vector<std::string> lines = FileLines(name);
        ASSERT_EQ(lines.size(), static_cast<size_t>(kCases)) << name;
        for (int row = 1; row <= kCases; ++row) {
            const std::string& line = lines[row - 1];
            if (kIncompleteRows.count(row)) {
                EXPECT_EQ(line, kIncomplete) << name << " row " << row;
                continue;
            }
            const std::vector<double> v = Numbers(line);
            ASSERT_EQ(v.size(), 2u) << name << " row " << row;
            // Sum scores are sums of item codes 1 to 5.
            if (name == "diana.dat") {
                for (double s : v) EXPECT_EQ(s, std::round(s)) << line;
            }
        }
    }
}

// Score-file names that would overwrite the data, the report or the other
// score file are refused with a warning; the run goes on. A DIANA name of
// the ORION file is refused whatever its spelling: the same name, a link (to
// a file that does not exist yet) or a second name (a hard link); the
// ORION scores keep their file.
TEST_F(EfaClosingStagesTest, RefusedScoreFileNamesWriteAWarningAndNoFile)
{
    const std::string data = PipelineFixture("five_items.txt");
    const std::string dataBefore = ReadFile(data);
    fs::create_symlink("fresh.dat", m_folder / "alias.dat");
    std::ofstream(m_folder / "old.dat") << "old scores\n";
    fs::create_hard_link(m_folder / "old.dat", m_folder / "second.dat");
    const std::string orionOfThisRun = "It is the file of the ORION scores of this run.";
    const struct Case {
        const char* name;
        std::string scores;
        std::string diana;
        std::string warning;
    } cases[] = {
        {"scores over the data", data, "", "WARNING: The score file cannot be written:"},
        {"DIANA over the report", "", m_dialog.m_efaOutputFile,
         "WARNING: The DIANA score file cannot be written:\n\n" + m_dialog.m_efaOutputFile +
             "\n\nIt is the report of the run."},
        {"DIANA over the scores", "same.dat", "./sub/../same.dat", orionOfThisRun},
        {"DIANA a link to the scores", "fresh.dat", "alias.dat", orionOfThisRun},
        {"DIANA a second name of the scores", "old.dat", "second.dat", orionOfThisRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read(data, 0, 2);
        m_dialog.m_factorScores = 1;
        m_dialog.m_diana = 1;
        m_dialog.m_saveDianaScores = 1;
        m_dialog.m_scoresFile = c.scores;
        m_dialog.m_dianaScoresFile = c.diana;
        const std::string report = Compute();
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        EXPECT_NE(report.find(c.warning), std::string::npos) << report;
        EXPECT_TRUE(InOrder(report, {kDiana, kOrion, kReferences, "KALDER completed"}));
        EXPECT_EQ(report.find("DIANA scores saved"), std::string::npos) << report;
        if (c.warning != orionOfThisRun) continue;
        // The ORION scores kept their file: ten-decimal scores, two per line.
        const std::vector<std::string> lines = FileLines(c.scores);
        ASSERT_EQ(lines.size(), static_cast<size_t>(kCases));
        EXPECT_EQ(Numbers(lines[0]).size(), 2u);
        const size_t point = lines[0].find('.');
        ASSERT_NE(point, std::string::npos);
        EXPECT_EQ(lines[0].find(' ', point) - point - 1, 10u) << lines[0];
    }
    EXPECT_EQ(ReadFile(data), dataBefore);
    EXPECT_TRUE(fs::is_symlink(m_folder / "alias.dat"));
    EXPECT_EQ(ReadFile(m_folder / "second.dat"), ReadFile(m_folder / "old.dat"));
}

// A run host that calls `hook` once, at the run's first stage: by then the
// report and the score files are open, and no score exists yet.
class FirstStageHook : public kalder_testing::RecordingHost {
public:
    FirstStageHook(KalderOptions& options, std::function<void()> hook)
        : RecordingHost(options), m_hook(std::move(hook))
    {
    }
    void ShowProgressStatus(const std::string* line1, const std::string* line2) override
    {
        if (m_hook) std::exchange(m_hook, nullptr)();
        RecordingHost::ShowProgressStatus(line1, line2);
    }

private:
    std::function<void()> m_hook;
};

// The folder of both score files is moved away once the run has started,
// and a link to a private folder put in its place, as another user may do
// with a folder of theirs: the scores, computed long after, go into the
// folder that was opened when the run started, now under its new name, and
// nothing is written or made in the private folder.
TEST_F(EfaClosingStagesTest, ScoreFilesGoIntoTheFolderOpenedWhenTheRunStarted)
{
    const fs::path shared = m_folder / "shared";
    const fs::path moved = m_folder / "moved";
    const fs::path hidden = m_folder / "private";
    fs::create_directories(shared);
    fs::create_directories(hidden);
    std::ofstream(hidden / "orion.dat") << "private\n";
    Read(PipelineFixture("five_items.txt"), 0, 2);
    m_dialog.m_factorScores = 1;
    m_dialog.m_saveDianaScores = 1;
    m_dialog.m_scoresFile = (shared / "orion.dat").string();
    m_dialog.m_dianaScoresFile = (shared / "diana.dat").string();
    FirstStageHook host(m_dialog, [&] {
        fs::rename(shared, moved);
        fs::create_directory_symlink(hidden, shared);
    });
    EXPECT_EQ(ComputeEfa(host), RunOutcome::Done);
    EXPECT_TRUE(InOrder(ReadFile(m_folder / "efa.txt"),
                        {"ORION scores saved in file: " + m_dialog.m_scoresFile,
                         "DIANA scores saved in file: " + m_dialog.m_dianaScoresFile}));
    EXPECT_TRUE(m_services.m_messages.m_shown.empty());
    EXPECT_EQ(kalder_testing::FolderNames(moved), (std::vector<std::string>{"diana.dat", "orion.dat"}));
    for (const std::string name : {"moved/orion.dat", "moved/diana.dat"})
        EXPECT_EQ(FileLines(name).size(), static_cast<size_t>(kCases)) << name;
    EXPECT_EQ(kalder_testing::FolderNames(hidden), std::vector<std::string>{"orion.dat"});
    EXPECT_EQ(ReadFile(hidden / "orion.dat"), "private\n");
}

// Each closing section is written when, and only when, its option asks for
// it; principal components give DIANA and the scores their component
// scores.
TEST_F(EfaClosingStagesTest, EachSectionFollowsItsOption)
{
    const struct Case {
        const char* name;
        int method;
        int scores;
        int personFit;
        int diana;
        int saveDiana;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"nothing asked", 2, 0, 0, 0, 0, {}, {kOrion, kPersonFit, kDiana, "DIANA scores saved"}},
        {"scores", 2, 1, 0, 0, 0, {kOrion}, {kPersonFit, kDiana}},
        {"person fit", 2, 0, 1, 0, 0, {kPersonFit}, {kOrion, kDiana}},
        {"DIANA", 2, 0, 0, 1, 0, {kDiana}, {kOrion, kPersonFit, "DIANA scores saved"}},
        // The file without its section: a line of its own says where it is.
        {"DIANA file alone", 2, 0, 0, 0, 1, {"DIANA scores saved in file: "}, {kDiana, kOrion}},
        {"components", 1, 1, 1, 1, 0,
         {"NOTE: Principal components: DIANA selects the items", kDiana, kComponents, kPersonFit},
         {kOrion}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read(PipelineFixture("five_items.txt"), 0, 2, c.method);
        m_dialog.m_factorScores = c.scores;
        m_dialog.m_personFit = c.personFit;
        m_dialog.m_diana = c.diana;
        m_dialog.m_saveDianaScores = c.saveDiana;
        fs::remove(m_folder / "diana.dat");
        const std::string report = Compute();
        EXPECT_EQ(fs::exists(m_folder / "diana.dat"), c.saveDiana == 1);
        EXPECT_EQ(m_outcome, RunOutcome::Done);
        std::vector<std::string> order = c.present;
        order.push_back(kReferences);
        EXPECT_TRUE(InOrder(report, order));
        for (const std::string& part : c.absent) EXPECT_EQ(report.find(part), std::string::npos) << part;
        EXPECT_EQ(report.find("WARNING"), std::string::npos);
    }
}

// The person-fit listing of a listwise analysis: the data-file row numbers
// of the complete cases, each with its personal correlation, the Pearson
// correlation between its responses and the item means of the complete
// cases, computed here from the file.
TEST_F(EfaClosingStagesTest, PersonFitListsTheCompleteRowsWithTheirPersonalCorrelations)
{
    const std::string file = ItemsWithMissing();
    Read(file, 1, 1);
    m_dialog.m_handleMissingValues = 0;
    m_dialog.m_personFit = 1;
    const std::string report = Compute();

    std::vector<std::vector<double>> rows;
    std::vector<int> numbers;
    std::ifstream in(file);
    std::string line;
    for (int row = 1; std::getline(in, line); ++row) {
        if (kIncompleteRows.count(row)) continue;
        rows.push_back(Numbers(line));
        numbers.push_back(row);
    }
    std::vector<double> means(kItems, 0.0);
    for (const auto& r : rows)
        for (int j = 0; j < kItems; ++j) means[j] += r[j] / rows.size();
    double meanOfMeans = 0.0;
    for (double m : means) meanOfMeans += m / kItems;

    const size_t begin = report.find("Person-Fit Indices for individuals");
    const size_t end = report.find("SCR: Single Category Response", begin);
    ASSERT_NE(end, std::string::npos);
    // The listed rows: a row number, a "**" mark for a large WMSI, the WMSI
    // and rp.
    std::vector<std::pair<int, std::vector<double>>> listed;
    for (std::string l : Lines(report.substr(begin, end - begin))) {
        if (l.size() < 5 || l.substr(0, 4).find_first_not_of(" 0123456789") != std::string::npos ||
            !std::isdigit(static_cast<unsigned char>(l[3])))
            continue;
        const int row = std::stoi(l.substr(0, 4));
        for (char& ch : l) if (ch == '*') ch = ' ';
        listed.push_back({row, Numbers(l.substr(4))});
    }
    ASSERT_EQ(listed.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(listed[k].first, numbers[k]);
        double meanRow = 0.0;
        for (double x : rows[k]) meanRow += x / kItems;
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        for (int j = 0; j < kItems; ++j) {
            sxy += (rows[k][j] - meanRow) * (means[j] - meanOfMeans);
            sxx += (rows[k][j] - meanRow) * (rows[k][j] - meanRow);
            syy += (means[j] - meanOfMeans) * (means[j] - meanOfMeans);
        }
        const std::vector<double>& values = listed[k].second;
        // A single-category responder has WMSI and "SCR".
        if (sxx == 0.0) {
            EXPECT_EQ(values.size(), 1u);
            continue;
        }
        ASSERT_EQ(values.size(), 2u) << "row " << numbers[k];
        EXPECT_NEAR(values[1], sxy / std::sqrt(sxx * syy), 5e-4) << "row " << numbers[k];
    }
}

}  // namespace
