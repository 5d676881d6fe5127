// Whole exploratory runs that once froze, hid an impossible solution or
// printed "nan": each run of the ordinal example (or of its first rows) must
// write its own line, and neither the report nor the score file may hold a
// value that is not a number.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "fit/duramix_record.h"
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

struct Reproduction {
    const char* name;
    int rows;  // the first rows of the ordinal example
    int bootstrap;
    std::function<void(KalderOptions&)> configure;
    std::vector<std::string> lines;  // in the report, in this order
    // Checks of the report beyond its lines (null: none).
    std::function<void(const std::string& report, const std::string& scores)> check;
};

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
    void ReadOrdinal(int rows, int bootstrap)
    {
        const fs::path copy = m_folder / "ordinal.dat";
        kalder_testing::CopyRows(kalder_testing::ExampleFile("ordinal_items.dat"), copy, rows);
        m_dialog.m_dispersionMatrix = 0;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_dataFile = copy.string();
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = rows;
        m_dialog.m_numVariables = kItems;
        m_dialog.m_numGroups = 1;
        m_dialog.m_bootstrap = bootstrap;
        m_dialog.m_bootstrapSamples = m_dialog.m_acvBootstrapSamples = kBootstrapSamples;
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
    ReadOrdinal(r.rows, r.bootstrap);
    r.configure(m_dialog);
    const std::string report = Compute();
    EXPECT_EQ(m_outcome, RunOutcome::Done);
    EXPECT_TRUE(kalder_testing::InOrder(report, r.lines));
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

constexpr int kUls = 2;
constexpr int kDwls = 5;
constexpr int kVarimax = 5;
constexpr int kPromin = 28;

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
};

INSTANTIATE_TEST_SUITE_P(Reproductions, DegenerateRunTest, ::testing::ValuesIn(kReproductions),
                         [](const ::testing::TestParamInfo<Reproduction>& info) { return info.param.name; });

}  // namespace
