// Seeded random configurations of whole runs on the small example sets: the
// exploratory analysis with any mix of matrix, extraction, number of factors,
// rotation, dimensionality test, smoothing, bootstrap, scores and studies,
// and the confirmatory analysis of the three-factor example. Each seed is a
// test of its own, so that ctest's timeout bounds every run. A run must end
// with its closing lines, and neither its report nor a score file may print
// a value that is not a number; under the sanitizers any report of theirs
// ends the test as well.
//
// A failing seed names its configuration in the test's output; the run is
// the same every time (fixed clock, so a fixed seed of the program's
// generator).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/simplimax_dialog.h"
#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "data/options.h"
#include "fit/duramix_record.h"
#include "tests/pipeline/run_testing.h"
#include "tests/support/printed_numbers.h"

using kalder_testing::PrintsNonFiniteValue;
using kalder_testing::ReadFile;

namespace {

namespace fs = std::filesystem;

// Seeds run; a few seconds each under the sanitizers.
constexpr int kSeeds = 40;
// Replicate counts kept small: every loop runs, none for long.
constexpr int kBootstrapSamples = 5;
constexpr int kRandomDatasets = 10;
constexpr int kDoubletReplicates = 5;
constexpr int kDuramixReplicates = 30;
constexpr int kDuramixDraws = 1000;
// Rows read of a data set: its first rows (a whole set would only make the
// resample loops longer).
constexpr int kFewRows = 60;
constexpr int kSomeRows = 120;

// The configuration's own choices: a small linear congruential generator
// (the program's generator is left to the program).
class Choices {
public:
    explicit Choices(int seed) : m_state(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(seed + 1)) {}
    int Below(int n)
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((m_state >> 33) % static_cast<uint64_t>(n));
    }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T>
    T OneOf(std::initializer_list<T> values)
    {
        return *(values.begin() + Below(static_cast<int>(values.size())));
    }

private:
    uint64_t m_state;
};

struct ExampleSet {
    const char* file;
    int rows, variables;
    bool matrix;   // a correlation matrix read as the user's
    bool ordinal;  // item codes 1 to 5
};

const ExampleSet kSets[] = {
    {"ordinal_items.dat", 500, 8, false, true},
    {"continuous_items.dat", 400, 10, false, false},
    {"cfa_items.dat", 300, 9, false, false},
    {"correlation_matrix.dat", 300, 9, true, false},
};

class RandomConfigurationTest : public kalder_testing::HeadlessEfaTest, public ::testing::WithParamInterface<int> {
protected:
    // The set's file, or a copy of its first `rows` rows with a few cells
    // set to the missing-value code 99.
    std::string DataFile(const ExampleSet& set, int rows, bool missingCells)
    {
        const std::string original = kalder_testing::ExampleFile(set.file);
        if (rows == set.rows && !missingCells) return original;
        const fs::path copy = m_folder / set.file;
        kalder_testing::CopyRows(original, copy, rows, [&](int r, std::vector<std::string>& cells) {
            if (missingCells && r % 37 == 5) cells[static_cast<size_t>(r % set.variables)] = "99";
        });
        return copy.string();
    }

    // Reads a set as Read Data does; false when the reader refused it.
    bool Read(const ExampleSet& set, int rows, bool missingCells, int bootstrap)
    {
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_numGroups = 1;
        m_dialog.m_numVariables = set.variables;
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = rows;
        m_dialog.m_bootstrap = bootstrap;
        m_dialog.m_bootstrapSamples = m_dialog.m_acvBootstrapSamples = kBootstrapSamples;
        m_dialog.m_handleMissingValues = missingCells ? 1 : 0;
        m_dialog.m_missingValueCode = missingCells ? 99 : 999;
        if (set.matrix) {
            m_dialog.m_dispersionMatrix = 4;
            m_dialog.m_covarianceFile = kalder_testing::ExampleFile(set.file);
        } else {
            m_dialog.m_dispersionMatrix = 0;
            m_dialog.m_dataFile = DataFile(set, rows, missingCells);
        }
        m_dialog.LoadData(0);
        if (m_dialog.m_dataRead != 1) return false;
        m_dialog.m_analysisConfigured = 1;
        return true;
    }

    // The options every run shares: short replicate loops, the DURAMIX
    // record the main window makes, files in the test's folder, and a
    // Simplimax dialog that takes its first line.
    void Common(Choices& c)
    {
        KalderOptions& o = m_dialog;
        o.m_paRandomDatasets = kRandomDatasets;
        o.m_doubletReplicates = kDoubletReplicates;
        m_duramix.m_replicates = kDuramixReplicates;
        m_duramix.m_draws = kDuramixDraws;
        m_duramix.m_closeFitTest = c.Chance(30) ? 1 : 0;
        o.m_duramix = &m_duramix;
        o.m_scoresFile = (m_folder / "orion.dat").string();
        o.m_dianaScoresFile = (m_folder / "diana.dat").string();
        for (int i = 0; i < 4; ++i)
            m_services.m_dialogs.Expect(IDD_SIMPLIMAX, [](CDialogEx& d) {
                d.Click(IDC_SIMPLIMAX_COMPUTE);
                d.SetControlSelection(IDC_SIMPLIMAX_LIST, 0);
                d.Click(IDOK);
            });
    }

    // A random exploratory configuration of a random set; its description
    // in *what.
    bool Exploratory(Choices& c, std::string* what)
    {
        const ExampleSet& set = kSets[c.Below(4)];
        const bool missing = !set.matrix && c.Chance(20);
        const int rows = set.matrix ? set.rows : c.OneOf({kSomeRows, kFewRows});
        const int bootstrap = set.matrix ? 0 : c.Chance(60) ? 1 : 0;
        if (!Read(set, rows, missing, bootstrap)) return false;
        KalderOptions& o = m_dialog;
        Common(c);
        const int p = set.variables;
        o.m_dispersionMatrix = set.matrix ? 4 : set.ordinal ? c.OneOf({2, 3, 3}) : c.OneOf({1, 2, 2});
        o.m_bootstrap = bootstrap;
        o.m_robustAnalyses = c.Chance(75) ? 1 : 0;
        o.m_bootstrapCiMethod = c.OneOf({0, 1, 2, 2});
        o.m_smoothingMethod = c.Below(5);
        o.m_dimensionalityMethod = c.OneOf({0, 1, 21, 22, 23});
        o.m_paVariant = c.OneOf({2, 5, 6, 8, 15, 16, 18});
        o.m_hullIndex = o.m_hullIndexUsed = c.Below(3);
        o.m_extractionMethod = c.OneOf({1, 2, 2, 3, 4, 5, 9});
        o.m_numFactors = c.OneOf({0, 1, 2, 2, 3, 3, 4});
        o.m_numFactors = std::min(o.m_numFactors, p - 2);
        o.m_rotationMethod = c.Chance(10) ? 29 : c.Below(29);
        o.m_robustRotation = c.Chance(50) ? 1 : 0;
        o.m_retamRefinement = c.Chance(50) ? 1 : 0;
        o.m_robustChiSquare = c.Below(4);
        o.m_duramixRequested = c.Chance(40) ? 1 : 0;
        o.m_duramixCorrection = c.Chance(70) ? 1 : 0;
        o.m_equivalenceTesting = c.Chance(50) ? 1 : 0;
        o.m_detailedOutput = c.Chance(70) ? 1 : 0;
        o.m_factorScores = c.Below(3);
        o.m_gradedScores = c.Chance(50) ? 1 : 0;
        o.m_gradedNodes = c.OneOf({7, 10, 15});
        o.m_irtParameterization = c.Chance(40) ? 1 : 0;
        o.m_printIrtIntervals = c.Chance(50) ? 1 : 0;
        o.m_glb = c.Chance(30) ? 1 : 0;
        o.m_unidimensionality = c.Chance(30) ? 1 : 0;
        const int exclusive = c.Below(6);  // the bifactor and added-value choices exclude one another
        o.m_pureBifactor = exclusive == 1 ? 1 : 0;
        o.m_schmidLeiman = exclusive == 2 ? 1 : 0;
        o.m_addedValueFirstOrder = exclusive == 3 ? 1 : 0;
        o.m_addedValueSecondOrder = exclusive == 4 ? 1 : 0;
        o.m_prattMeasures = c.Chance(30) ? 1 : 0;
        o.m_constructReplicability = c.Chance(30) ? 1 : 0;
        o.m_factorScoreQuality = c.Chance(30) ? 1 : 0;
        o.m_detectDoublets = c.Chance(25) ? 1 : 0;
        o.m_doubletIndex = c.OneOf({1, 2, 4, 4, 5});
        o.m_doubletPercentile = c.Chance(50) ? 1 : 0;
        o.m_nestedComparisons = c.Chance(20) ? 1 : 0;
        o.m_nestedFactors = o.m_numFactors + 1;
        o.m_personFit = c.Chance(30) ? 1 : 0;
        o.m_diana = c.Chance(30) ? 1 : 0;
        o.m_saveDianaScores = o.m_diana && c.Chance(50) ? 1 : 0;
        o.m_rawDataLoaded = set.matrix ? 0 : 1;
        o.m_conditionalReliability = c.Chance(30) ? 1 : 0;
        std::ostringstream d;
        d << "EFA of " << set.file << " (" << rows << " rows" << (missing ? ", missing cells" : "")
          << "): matrix " << o.m_dispersionMatrix << ", method " << o.m_extractionMethod << ", m " << o.m_numFactors
          << ", rotation " << o.m_rotationMethod << ", dimensionality " << o.m_dimensionalityMethod << "/"
          << o.m_paVariant << ", smoothing " << o.m_smoothingMethod << ", bootstrap " << o.m_bootstrap << "/"
          << o.m_robustAnalyses << "/" << o.m_bootstrapCiMethod << ", DURAMIX " << o.m_duramixRequested << ", scores "
          << o.m_factorScores << (o.m_gradedScores ? " graded " + std::to_string(o.m_gradedNodes) : "")
          << ", bifactor/SL/AV " << exclusive << ", doublets " << o.m_detectDoublets << "/" << o.m_doubletIndex;
        *what = d.str();
        return true;
    }

    // The three-factor model of the confirmatory example (variables 1-3,
    // 4-6 and 7-9, factor correlations free) with random options.
    bool Confirmatory(Choices& c, std::string* what)
    {
        constexpr int kVariables = 9;
        constexpr int kFactors = 3;
        const ExampleSet& set = kSets[2];
        const int bootstrap = c.Chance(60) ? 1 : 0;
        if (!Read(set, c.OneOf({kSomeRows, kFewRows}), c.Chance(20), bootstrap)) return false;
        KalderOptions& o = m_dialog;
        Common(c);
        o.m_module = 2;
        o.m_dispersionMatrix = c.OneOf({1, 2});
        o.m_bootstrap = bootstrap;
        o.m_robustAnalyses = c.Chance(75) ? 1 : 0;
        o.m_bootstrapCiMethod = c.OneOf({0, 1, 2});
        o.m_extractionMethod = 9;
        o.m_restrictedCfa = 1;
        o.m_numFactors = kFactors;
        o.m_robustChiSquare = c.Below(4);
        o.m_duramixRequested = c.Chance(40) ? 1 : 0;
        o.m_factorScores = c.Below(3);
        o.m_irtParameterization = c.Chance(30) ? 1 : 0;
        o.m_personFit = c.Chance(30) ? 1 : 0;
        o.m_detailedOutput = c.Chance(70) ? 1 : 0;
        FreeCfaModel(&o.m_cfaModel);
        AllocCfaModel(&o.m_cfaModel, kVariables);
        CCfaModel* model = o.m_cfaModel;
        for (int i = 0; i < kVariables; ++i)
            for (int k = 0; k < model->m_loadingPattern->m_cols; ++k)
                model->m_loadingPattern->m_elements[i][k] = k == i / 3 ? 9.0 : 0.0;
        for (int k = 0; k < model->m_factorList->m_rows; ++k)
            model->m_factorList->m_elements[k][1] = k < kFactors ? 1.0 : 0.0;
        for (int r = 0; r < model->m_factorPairs->m_rows; ++r) {
            model->m_factorPairs->m_elements[r][2] = model->m_factorPairs->m_elements[r][1] < kFactors ? 1.0 : 0.0;
            model->m_factorPairs->m_elements[r][3] = 9.0;
        }
        model->m_modelFactors = kFactors;
        model->m_freeParameters = kVariables + kFactors;
        model->m_degreesOfFreedom = model->m_observedMoments - model->m_freeParameters;
        std::ostringstream d;
        d << "CFA of " << set.file << " (" << o.m_analysedSampleSize << " rows, missing "
          << o.m_handleMissingValues << "): matrix " << o.m_dispersionMatrix << ", bootstrap " << o.m_bootstrap
          << "/" << o.m_robustAnalyses << "/" << o.m_bootstrapCiMethod << ", DURAMIX " << o.m_duramixRequested
          << ", scores " << o.m_factorScores;
        *what = d.str();
        return true;
    }

    CDuramixRecord m_duramix;
};

TEST_P(RandomConfigurationTest, EndsAndPrintsOnlyNumbers)
{
    Choices c(GetParam());
    const bool confirmatory = c.Chance(20);
    std::string what;
    ASSERT_TRUE(confirmatory ? Confirmatory(c, &what) : Exploratory(c, &what)) << "the example set was not read";
    SCOPED_TRACE(what);
    if (std::getenv("SWEEP_SHOW")) std::printf("%s\n", what.c_str());
    std::string report;
    if (confirmatory) {
        m_dialog.m_cfaOutputFile = (m_folder / "efa.txt").string();
        m_outcome = ComputeCfa(m_host);
        report = ReadFile(m_folder / "efa.txt");
    } else {
        report = Compute();
    }
    // A run may end early and say why (ML or MRFA without a solution, the
    // Simplimax dialog without a line to take); it must end.
    EXPECT_NE(m_outcome, RunOutcome::Failed);
    EXPECT_NE(report.find("KALDER completed\n"), std::string::npos) << report;
    EXPECT_FALSE(PrintsNonFiniteValue(report)) << report;
    for (const char* file : {"orion.dat", "diana.dat"}) {
        const std::string scores = ReadFile(m_folder / file);
        EXPECT_FALSE(PrintsNonFiniteValue(scores)) << file << "\n" << scores;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomConfigurationTest, ::testing::Range(0, kSeeds));

}  // namespace
