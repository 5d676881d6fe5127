/*
 * Tests the DIANA routines: choosing items from factor loadings and a criterion score, forming sum
 * scores with reversed items, the ordinal fidelity (O-COF) of those sums, writing score files, and
 * the cross-validation section. SelectDianaItems yields one column per factor of -1, 0 or 1, and
 * that column feeds ComputeDianaSumScores, ComputeOrdinalFidelity and the score-file writers. A
 * file writer returns a DianaFileResult, and WriteDiana reads it to print either the saved path or
 * a warning. Small designs with orthogonal items keep the expected selections and sums exact, and
 * a seeded simulation checks fidelity against a correlation observed in the sample.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "indices/diana.h"
#include "indices/factor_scores.h"
#include "matrix/distributions.h"
#include "matrix/random.h"
#include "tests/indices/index_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"
#include "tests/support/temp_files.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::DataThresholds;
using kalder_testing::HasNoNonNumbers;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::MaxAbsDifference;
using kalder_testing::TestTempPath;

namespace {

// Relative weights are compared both with a stored reference and with an exact closed form, so
// only rounding may separate them.
constexpr double kWeightTolerance = 1e-9;
// A correlation estimated from 20000 simulated cases has a standard error
// below .003 near .85; four of them.
constexpr double kSimulationTolerance = 0.012;

using Diana = ArenaTest;

// Reads in binary so line endings are compared byte for byte with the expected file contents.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder of the running test.
std::string MakeFolder(const std::string& stem)
{
    // Removing the folder first keeps files from an earlier run from changing what a test reads or
    // refuses.
    const std::string path = TestTempPath(stem);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Eight cases of four orthogonal +-1 columns, coded 1 and 3.
Matriz* OrthogonalDesign()
{
    // Each column has four +1 and four -1 entries, and every two columns have a zero product sum,
    // so the items are uncorrelated. Adding 2 turns them into codes 1 and 3.
    const double c[8][4] = {{1, 1, 1, 1},   {1, 1, -1, 1},  {1, -1, 1, -1}, {1, -1, -1, -1},
                            {-1, 1, 1, -1}, {-1, 1, -1, -1}, {-1, -1, 1, 1}, {-1, -1, -1, 1}};
    Matriz* X = Matriz::Filled(8, 4, 0.0);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) X->m_elements[i][j] = 2.0 + c[i][j];
    return X;
}

TEST_F(Diana, RelativeWeightsAgreeWithTheSingularValueRoute)
{
    auto ref = LoadMatrixFixture("indices/fixtures/quality_reference.txt");
    EXPECT_TRUE(MatricesNear(ComputeRelativeWeights(ref["rw_corr"]), ref["rw_weights"], kWeightTolerance));
    // Uncorrelated predictors share in proportion to their squared validities.
    const Matriz* R = MakeMatrix({{1, .5, .3, .1}, {.5, 1, 0, 0}, {.3, 0, 1, 0}, {.1, 0, 0, 1}});
    // With row one as the criterion and uncorrelated predictors, the squared validities .25, .09
    // and .01 add up to .35. The weights are therefore about 71.43, 25.71 and 2.86 percent.
    EXPECT_TRUE(MatricesNear(ComputeRelativeWeights(R), MakeColumn({100 * .25 / .35, 100 * .09 / .35, 100 * .01 / .35}),
                             kWeightTolerance));
}

TEST_F(Diana, ItemsAtOrAboveTheAverageShareAreSelectedWithTheLoadingSign)
{
    const Matriz* X = OrthogonalDesign();
    struct Case {
        std::vector<double> criterionWeights;  // F = sum of w_j (x_j - 2)
        std::vector<double> loadings;
        std::vector<double> expected;
    };
    // In the second case the weights 2, 1, 1, 1 give squared validities in the ratio 4:1:1:1. The
    // shares are 4/7 (about 57 %) and 1/7 (about 14 %), so only item 1 reaches the 25 % average,
    // and it is selected as -1 because its loading is -.5.
    const Case cases[] = {
        // Equal validities: every weight is exactly the share 25 %.
        {{1, 1, 1, 1}, {.5, -.4, .3, .6}, {1, -1, 1, 1}},
        // Weights 4/7 and 1/7: only the first item.
        {{2, 1, 1, 1}, {-.5, .4, .3, .6}, {-1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Matriz* F = Matriz::Filled(8, 1, 0.0);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j) F->m_elements[i][0] += c.criterionWeights[j] * (X->m_elements[i][j] - 2.0);
        // A tolerance of zero demands the exact selection codes.
        EXPECT_TRUE(MatricesNear(SelectDianaItems(X, MakeColumn(c.loadings), F), MakeColumn(c.expected), 0.0));
    }
}

TEST_F(Diana, ReversedItemsUseTheRangeOfTheWholeMatrix)
{
    // Codes 1..5 over the matrix; item 2 only uses 2..4, yet a 2 counts as 4.
    const Matriz* X = MakeMatrix({{1, 2, 5}, {5, 4, 3}, {3, 3, 1}});
    // Column one sums item 1 with reversed item 2, column two sums reversed item 2 with item 3. A
    // reversed code is 1 + 5 - x over the whole matrix, so row one gives 1 + (6 - 2) = 5 and 4 + 5
    // = 9.
    const Matriz* S = MakeMatrix({{1, 0}, {-1, -1}, {0, 1}});
    EXPECT_TRUE(MatricesNear(ComputeDianaSumScores(X, S), MakeMatrix({{5, 9}, {7, 5}, {6, 4}}), 0.0));
}

TEST_F(Diana, OrdinalFidelityIsTheCorrelationOfTheSumWithTheFactor)
{
    // A fixed seed makes the simulated sample, and so the observed correlation, the same on every
    // run.
    SeedRandom(20261212);
    const int n = 20000, p = 6;
    const double lambda[p] = {.7, .6, .5, .7, .6, .5};
    const Matriz* tau = MakeMatrix({{-1, 0, 1}, {-1, 0, 1}, {-.5, .5, 1.5}, {-1.5, -.5, .5}, {-1, 0, 1}, {0, 1, 2}});
    // The last column of z is the common factor and the first p columns are the unique parts of
    // the items.
    const Matriz* z = Matriz::RandomNormal(n, p + 1);
    Matriz* X = Matriz::Filled(n, p, 0.0);
    Matriz* theta = Matriz::Filled(n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        theta->m_elements[i][0] = z->m_elements[i][p];
        for (int j = 0; j < p; ++j) {
            // The latent response has unit variance because lambda^2 + (1 - lambda^2) = 1, which
            // matches the thresholds being on a standard normal scale.
            const double y = lambda[j] * z->m_elements[i][p] + std::sqrt(1 - lambda[j] * lambda[j]) * z->m_elements[i][j];
            // The item code is the number of thresholds below y, from 0 to 3.
            for (int c = 0; c < 3; ++c) X->m_elements[i][j] += y > tau->m_elements[j][c] ? 1.0 : 0.0;
        }
    }
    Matriz* L = Matriz::Filled(p, 1, 0.0);
    for (int j = 0; j < p; ++j) L->m_elements[j][0] = lambda[j];
    const Matriz* S = Matriz::Filled(p, 1, 1.0);
    const Matriz* sums = ComputeDianaSumScores(X, S);
    const Matriz* ocof = ComputeOrdinalFidelity(X->ColumnStdDevs()->Transpose(), sums->ColumnStdDevs()->Transpose(),
                                                L, tau, S);
    // Stacking theta beside the sums puts their correlation at element [0][1].
    const double observed = sums->StackColumns(theta)->CorrelationMatrix()->m_elements[0][1];
    EXPECT_NEAR(ocof->m_elements[0][0], observed, kSimulationTolerance);
    // A sum score without variance has no O-COF.
    const Matriz* none = ComputeOrdinalFidelity(MakeColumn({1}), MakeColumn({0}), MakeColumn({.5}),
                                                MakeMatrix({{0}}), MakeColumn({1}));
    EXPECT_TRUE(std::isnan(none->m_elements[0][0]));
}

TEST_F(Diana, SeveralFactorsTakeTheStructureCoefficients)
{
    auto data = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = data["data"];
    const Matriz* L = data["fa_loadings"];
    const Matriz* Phi = data["fa_phi"];
    const Matriz* F = data["eap_scores"];
    const Matriz* tau = DataThresholds(X, 5);
    const Matriz* S = SelectDianaItems(X, L, F);
    // With several correlated factors the fidelity is expected from the structure coefficients L
    // Phi and not from the pattern L alone.
    const Matriz* expected = ComputeOrdinalFidelity(X->ColumnStdDevs()->Transpose(),
                                                    ComputeDianaSumScores(X, S)->ColumnStdDevs()->Transpose(),
                                                    L->MultiplyBy(Phi), tau, S);
    const Matriz* patternOnly = ComputeOrdinalFidelity(X->ColumnStdDevs()->Transpose(),
                                                       ComputeDianaSumScores(X, S)->ColumnStdDevs()->Transpose(), L,
                                                       tau, S);
    EXPECT_GT(MaxAbsDifference(expected, patternOnly), 0.01);  // the two readings differ in print
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteDiana(X, L, Phi, F, tau, DianaOptions{}, nullptr, r); });
    for (int k = 0; k < 3; ++k) {
        char row[64];
        // Each factor row of the printed section must carry the value computed from the structure
        // coefficients.
        std::snprintf(row, sizeof row, "F%4i    % 7.3f\n", k + 1, expected->m_elements[k][0]);
        EXPECT_NE(text.find(row), std::string::npos) << row << text;
    }
}

// Four cases of three orthogonal +-1 columns coded 1 and 3 and a criterion
// that weights them equally: every item is selected.
struct SmallData {
    Matriz* X;
    Matriz* L;
    Matriz* F;
};
SmallData MakeSmallData()
{
    SmallData d;
    d.X = MakeMatrix({{3, 3, 3}, {3, 1, 1}, {1, 3, 1}, {1, 1, 3}});
    d.L = MakeColumn({.6, .6, .6});
    // The criterion is the row sum: 9 for the first case and 5 for the other three.
    d.F = d.X->MultiplyBy(MakeColumn({1, 1, 1}));
    return d;
}

TEST_F(Diana, ScoreFileHasOneLinePerDataRow)
{
    const SmallData d = MakeSmallData();
    const std::string folder = MakeFolder("scores");
    DianaFileRequest request;
    request.fileName = "sums.dat";
    request.baseFolder = folder;
    // Data rows go to file rows 1, 3, 4 and 5, so file row 2 has no case and is written as the
    // incomplete-case line.
    const DianaFileResult result = WriteDianaScoresFile(d.X, d.L, d.F, {1, 3, 4, 5}, request);
    ASSERT_TRUE(result.written) << result.problem;
    EXPECT_EQ(result.path, folder + "/sums.dat");
    EXPECT_EQ(ReadText(result.path),
              " 9   \n"
              "******    I N C O M P L E T E    C A S E    **********\n"
              " 5   \n 5   \n 5   \n");
    // The section names the absolute file only once it was written.
    const std::string text = CaptureReport([&](ReportStream* r) {
        // Passing the result lets the section name the file that was written.
        WriteDiana(d.X, d.L, Matriz::Identity(1), d.F, nullptr, DianaOptions{}, &result, r);
    });
    EXPECT_NE(text.find("DIANA scores saved in file: " + folder + "/sums.dat \n\n\n"), std::string::npos) << text;
    std::filesystem::remove_all(folder);
}

TEST_F(Diana, ImputedScoreFileAveragesAndMarksTooManyMissing)
{
    const Matriz* X = OrthogonalDesign();
    Matriz* F = Matriz::Filled(8, 1, 0.0);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) F->m_elements[i][0] += X->m_elements[i][j];
    Matriz* second = X->Copy();
    // Only case 1 differs between the two imputations, 3 in one and 2 in the other. Its sums of 12
    // and 11 average to the expected 11.50.
    second->m_elements[0][0] = 2.0;  // the other imputation of a missing response
    Matriz* missing = Matriz::Filled(8, 4, 0.0);
    missing->m_elements[0][0] = 1.0;
    // Two missing answers out of four items reach the limit, so case 2 is marked as having too
    // many missing values.
    missing->m_elements[1][0] = missing->m_elements[1][1] = 1.0;  // exactly p / 2
    const std::string folder = MakeFolder("imputed");
    DianaFileRequest request;
    // The full path sits in the file name and the base folder is left empty.
    request.fileName = folder + "/imputed.dat";
    // File row 8 is not mapped, which gives nine lines with the incomplete-case marker at index 7.
    std::vector<int> rows = {1, 2, 3, 4, 5, 6, 7, 9};
    const DianaFileResult result =
        WriteDianaScoresFileImputed(X, MakeColumn({.6, .6, .6, .6}), F, {X, second}, missing, rows, request);
    ASSERT_TRUE(result.written) << result.problem;
    std::istringstream lines(ReadText(result.path));
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0], " 11.50  ");
    EXPECT_EQ(all[1], "******    T O O   M A N Y   M I S S I N G   V A L U E S   ******");
    EXPECT_EQ(all[7], "******    I N C O M P L E T E    C A S E    **********");
    std::filesystem::remove_all(folder);
}

TEST_F(Diana, ScoreFileFailuresAreReportedAndInputFilesRefused)
{
    const SmallData d = MakeSmallData();
    const std::string folder = MakeFolder("refuse");
    const std::string input = folder + "/data.dat";
    // The input file gets known contents so the test can check at the end that no case overwrote
    // it.
    std::ofstream(input) << "keep\n";
    struct Case {
        std::string fileName;
        std::string baseFolder;
        std::string problemPart;
    };
    // The cases refuse the input file by plain name, by a path through "..", and by absolute path,
    // and they report a folder that does not exist.
    const Case cases[] = {
        {"data.dat", folder, "input file"},
        {"sub/../data.dat", folder, "input file"},
        {input, "", "input file"},
        {folder + "/missing/sums.dat", "", "could not be created"},
    };
    for (const Case& c : cases) {
        // The third field lists the data files that must never be overwritten.
        DianaFileRequest request{c.fileName, c.baseFolder, {input}};
        const DianaFileResult result = WriteDianaScoresFile(d.X, d.L, d.F, {}, request);
        EXPECT_TRUE(result.requested);
        EXPECT_FALSE(result.written) << c.fileName;
        EXPECT_NE(result.problem.find(c.problemPart), std::string::npos) << result.problem;
        const std::string text = CaptureReport([&](ReportStream* r) {
            WriteDiana(d.X, d.L, Matriz::Identity(1), d.F, nullptr, DianaOptions{}, &result, r);
        });
        EXPECT_EQ(text.find("saved in file"), std::string::npos);
        EXPECT_NE(text.find("WARNING: The DIANA scores were not saved: " + result.problem + "\n"), std::string::npos);
    }
    EXPECT_EQ(ReadText(input), "keep\n");
    // A device that accepts the name but not the bytes.
    struct stat full;
    // The check runs only where /dev/full exists. That device opens but fails every write, so it
    // reaches the write-failure path.
    if (stat("/dev/full", &full) == 0) {
        const DianaFileResult result = WriteDianaScoresFile(d.X, d.L, d.F, {}, DianaFileRequest{"/dev/full", "", {}});
        EXPECT_FALSE(result.written);
        EXPECT_NE(result.problem.find("could not be written"), std::string::npos) << result.problem;
    }
    // No name, no file and no line.
    const DianaFileResult none = WriteDianaScoresFile(d.X, d.L, d.F, {}, DianaFileRequest{});
    EXPECT_FALSE(none.requested);
    std::filesystem::remove_all(folder);
}

// Two halves of the twelve-item data with one-factor ULS solutions: only
// the unrotated slots are filled, as a run without rotation leaves them.
std::vector<DianaSubsample> OneFactorHalves(const Matriz* X)
{
    std::vector<DianaSubsample> records(2);
    const int half = X->m_rows / 2, p = X->m_cols;
    for (int h = 0; h < 2; ++h) {
        ResampleSolution& r = records[h].solution;
        // Submatrix takes 1-based inclusive bounds, so the halves are rows 1..half and
        // half+1..2*half.
        r.analysedData = X->Submatrix(h * half + 1, 1, (h + 1) * half, p);
        r.dispersion = r.analysedData->CorrelationMatrix();
        Matriz* L = Matriz::Filled(p, 1, 0.0);
        double chi = 0.0;
        EXPECT_TRUE(Succeeded(ExtractUls(r.dispersion, 1, 1e-8, 0, &L, &chi)));
        r.loadings = L;
        Matriz* psi = Matriz::Identity(p);
        // Unique variances are 1 - l^2 for a single factor with standardized variables.
        for (int j = 0; j < p; ++j) psi->m_elements[j][j] = 1.0 - L->m_elements[j][0] * L->m_elements[j][0];
        r.uniqueVariances = psi;
        r.thresholds = DataThresholds(r.analysedData, 5);
    }
    return records;
}

TEST_F(Diana, CrossValidationTakesTheLoadingChoiceOfTheMainStep)
{
    auto data = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = data["data"];
    std::vector<DianaSubsample> records = OneFactorHalves(X);
    DianaOptions options;  // one factor, no rotation
    // With default options only the unrotated slots are read, and both halves have them.
    ASSERT_TRUE(ComputeDianaCrossValidationScores(records, options));
    const Matriz* R = X->CorrelationMatrix();
    Matriz* L = Matriz::Filled(12, 1, 0.0);
    double chi = 0.0;
    ASSERT_TRUE(Succeeded(ExtractUls(R, 1, 1e-8, 0, &L, &chi)));
    // The diagonal of L L' is taken and made into a diagonal matrix again, which gives the
    // uniquenesses 1 - l^2.
    Matriz* psi = Matriz::Identity(12)->Subtract(L->MultiplyBy(L->Transpose())->Diag()->Diag());
    Matriz *psd = Matriz::Filled(1, 1, 0.0), *rel = Matriz::Filled(1, 1, 0.0);
    Matriz *lo = Matriz::Filled(X->m_rows, 1, 0.0), *up = Matriz::Filled(X->m_rows, 1, 0.0);
    const Matriz* F = ComputeLinearEapScores(X, L, Matriz::Identity(1), R, psi, 0, &psd, &rel, &lo, &up);
    const std::string text = CaptureReport([&](ReportStream* r) {
        WriteDianaCrossValidation(X, L, Matriz::Identity(1), F, DataThresholds(X, 5), options, records, nullptr, r);
    });
    EXPECT_NE(text.find("           O-COF        Stability       |       Fidelity index        Stability      \n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("F   1      0."), std::string::npos) << text;
    // The report must show no nan or inf text anywhere.
    EXPECT_TRUE(HasNoNonNumbers(text)) << text;

    // Asking for rotated slots that were never filled is refused, not read.
    options.rotated = true;
    // Asking for rotated solutions that the halves do not hold must return false instead of
    // reading empty slots.
    EXPECT_FALSE(ComputeDianaCrossValidationScores(records, options));
    // These records never went through the cross-validation scoring, so the writer must print its
    // note and not a table.
    std::vector<DianaSubsample> unscored = OneFactorHalves(X);
    const std::string fallback = CaptureReport([&](ReportStream* r) {
        WriteDianaCrossValidation(X, L, Matriz::Identity(1), F, DataThresholds(X, 5), options, unscored, nullptr, r);
    });
    EXPECT_NE(fallback.find("NOTE: The cross-validation study was not computed"), std::string::npos);
}

}  // namespace
