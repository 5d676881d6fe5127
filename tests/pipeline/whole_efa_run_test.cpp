// One exploratory run with every study it can hold at once: the ordinal
// example with a few missing cells, polychoric correlations, a robust
// bootstrap, two oblique factors, every optional study, the scores and both
// score files, person fit and the external variables. Every section must be
// there, once, in the run's order, and the run must end normally.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "matrix/matriz.h"
#include "tests/pipeline/run_testing.h"

using kalder_testing::InOrder;
using kalder_testing::ReadFile;

namespace {

namespace fs = std::filesystem;

constexpr int kCases = 500;
constexpr int kItems = 8;

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class WholeEfaRunTest : public kalder_testing::HeadlessEfaTest {
protected:
    // The ordinal example with six cells set to the missing-value code.
    std::string ExampleWithMissingCells()
    {
        const std::vector<std::pair<int, int>> cells = {{2, 0}, {17, 3}, {101, 5}, {250, 7}, {333, 1}, {499, 6}};
        const fs::path path = m_folder / "ordinal_missing.dat";
        kalder_testing::CopyRows(kalder_testing::ExampleFile("ordinal_items.dat"), path, kCases,
                                 [&](int row, std::vector<std::string>& v) {
                                     for (const auto& [r, item] : cells)
                                         if (r == row + 1) v[static_cast<size_t>(item)] = "99";
                                 });
        return path.string();
    }

    // Two criteria per data-file row: the sums of the first and of the last
    // four items (missing codes count as missing criteria).
    void LoadExternalCriteria()
    {
        const Matriz* x = m_dialog.m_totalDataset->m_data;
        Matriz* criteria = Matriz::Zeros(x->m_rows, 2);
        Matriz* missing = Matriz::Zeros(x->m_rows, 2);
        for (int i = 0; i < x->m_rows; ++i)
            for (int j = 0; j < kItems; ++j) {
                const double v = x->m_elements[i][j];
                if (v == 99) missing->m_elements[i][j / 4] = 1;
                criteria->m_elements[i][j / 4] += v;
            }
        m_dialog.m_externalData = criteria;
        m_dialog.m_externalMissing = missing;
        m_dialog.m_externalReliabilities = Matriz::Filled(2, 1, 0.8);
        m_dialog.m_numExternalVariables = 2;
        m_dialog.m_externalVariablesAllowed = 1;
        m_dialog.m_externalDataLoaded = 1;
        m_dialog.m_univalAvailable = 1;
    }

    fs::path m_scoresFile;
    fs::path m_dianaFile;
};

TEST_F(WholeEfaRunTest, EveryStudyOnWritesAWholeReport)
{
    m_dialog.m_dispersionMatrix = 0;
    m_dialog.m_groupsInUse = 0;
    m_dialog.m_dataFile = ExampleWithMissingCells();
    m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = kCases;
    m_dialog.m_numVariables = kItems;
    m_dialog.m_numGroups = 1;
    m_dialog.m_handleMissingValues = 1;
    m_dialog.m_missingValueCode = 99;
    m_dialog.m_bootstrap = 1;
    m_dialog.m_bootstrapSamples = m_dialog.m_acvBootstrapSamples = 20;
    m_dialog.LoadData(0);
    ASSERT_EQ(m_dialog.m_dataRead, 1);
    ASSERT_EQ(m_dialog.m_crossValidationPossible, 1);
    m_dialog.m_analysisConfigured = 1;
    m_scoresFile = m_folder / "orion.dat";
    m_dianaFile = m_folder / "diana.dat";
    m_dialog.m_scoresFile = m_scoresFile.string();
    m_dialog.m_dianaScoresFile = m_dianaFile.string();

    KalderOptions& o = m_dialog;
    o.m_dispersionMatrix = 3;
    o.m_bootstrap = 1;
    o.m_robustAnalyses = 1;
    o.m_bootstrapCiMethod = 1;
    o.m_dimensionalityMethod = 0;
    o.m_duramixRequested = 0;
    o.m_extractionMethod = 2;
    o.m_numFactors = 2;
    o.m_rotationMethod = 28;  // Promin, oblique
    o.m_detailedOutput = 1;
    o.m_addedValueFirstOrder = 1;
    o.m_irtParameterization = 1;
    o.m_printIrtIntervals = 1;
    o.m_glb = 1;
    o.m_gradedScores = 1;
    o.m_gradedNodes = 20;
    o.m_conditionalReliability = 1;
    o.m_rawDataLoaded = 1;
    o.m_schmidLeiman = 1;
    o.m_detectDoublets = 1;
    o.m_doubletIndex = 1;
    o.m_doubletReplicates = 10;
    o.m_diana = 1;
    o.m_factorScores = 1;
    o.m_saveDianaScores = 1;
    o.m_personFit = 1;
    o.m_externalValidity = 1;
    o.m_unival = 1;
    LoadExternalCriteria();

    const std::string report = Compute();
    ASSERT_EQ(m_outcome, RunOutcome::Done);
    const std::vector<std::string> sections = {
        "ADEQUACY OF THE POLYCHORIC CORRELATION MATRIX",
        "ADDED VALUE OF MULTIPLE FACTOR SCORE ESTIMATES",
        "ITEM RESPONSE THEORY PARAMETERIZATION:",
        "GREATEST LOWER BOUND (GLB) TO RELIABILITY",
        "CONDITIONAL EAP/ORION RELIABILITIES DISTRIBUTION",
        "SCHMID-LEIMAN SOLUTION",
        "DISTRIBUTION OF RESIDUALS",
        "DETECTING CORRELATED RESIDUALS",
        "DESCRIPTIVES RELATED TO MISSING DATA",
        "CONSENSUS LOADING MATRIX AMONG MULTIPLE IMPUTATED DATASETS",
        "DIRECT ITEM ADDITION OF NON AHEAD PROPOSED SETS (DIANA)",
        "EXTERNAL VALIDITY STUDY",
        "UNIVAL: To assess Essential Unidimensionality",
        "PARTICIPANTS' SCORE ESTIMATES ON FACTORS: ORION EAP scores",
        "PERSON-FIT INDICES",
        "References",
    };
    EXPECT_TRUE(InOrder(report, sections));
    for (const std::string& s : sections) EXPECT_EQ(Occurrences(report, s), 1) << s;
    // No study fell back to a line saying it could not be computed, and no
    // number printed as "nan" or "inf".
    EXPECT_EQ(report.find("not computed"), std::string::npos);
    EXPECT_EQ(report.find("cannot be computed"), std::string::npos);
    std::istringstream words(report);
    for (std::string w; words >> w;)
        for (const char* bad : {"nan", "-nan", "inf", "-inf", "NaN"}) EXPECT_NE(w, bad);
    int imputations = 0;
    for (const std::string& stage : m_host.m_stages) imputations += stage == "Hot-Deck multiple imputation of missing data";
    EXPECT_EQ(imputations, 1);

    // Both score files hold one line per participant.
    for (const fs::path& file : {m_scoresFile, m_dianaFile}) {
        std::istringstream lines(ReadFile(file));
        int n = 0;
        for (std::string line; std::getline(lines, line);) ++n;
        EXPECT_EQ(n, kCases) << file;
    }
}

}  // namespace
