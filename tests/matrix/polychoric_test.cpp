#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/polychoric.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using Polychoric = ArenaTest;

namespace {

// The references solve the two-step likelihood equations to 1e-10; the
// bisection stops at a score of 1e-5 (about 2e-5 in rho) and stands +5 for
// +infinity, which moves a probability by at most 3e-7.
constexpr double kReferenceTolerance = 1e-4;
// Cell probabilities: +5 for +infinity (3e-7) and the rational error function
// of the orthant probability.
constexpr double kCellTolerance = 1e-6;
// Thresholds: the AS 111 quantile against R's qnorm.
constexpr double kThresholdTolerance = 1e-6;
// Central differences with step 1e-5 of probabilities accurate to about
// 1e-13 leave an error near 1e-8 in the derivative.
constexpr double kDerivativeTolerance = 1e-6;
constexpr double kDerivativeStep = 1e-5;
// Grid estimates: the second grid has spacing 0.6/39 around the first
// estimate and its prior pulls towards it; both stay within two spacings of
// the likelihood peak.
constexpr double kGridResolution = 2 * 0.6 / 39;

// Entries of fixtures/polychoric.txt (made by fixtures/make_polychoric.R).
std::map<std::string, Matriz*> LoadFixture() { return kalder_testing::LoadMatrixFixture("matrix/fixtures/polychoric.txt"); }

// Items 1 and 2 of the fixture data are binary, items 3 to 5 have 4, 5 and 3
// categories, all coded from 1.
const std::vector<double> kFixtureMaxima = {2, 2, 4, 5, 3};

// n x 2 data with the given number of cases in each (x, y) cell.
Matriz* DataFromCounts(const std::vector<std::vector<int>>& cells)
{
    int n = 0;
    for (const auto& c : cells) n += c[2];
    Matriz* data = Matriz::Zeros(n, 2);
    int row = 0;
    for (const auto& c : cells)
        for (int k = 0; k < c[2]; ++k, ++row) {
            data->m_elements[row][0] = c[0];
            data->m_elements[row][1] = c[1];
        }
    return data;
}

}  // namespace

TEST_F(Polychoric, CorrelationsMatchTwoStepReference)
{
    auto fx = LoadFixture();
    Matriz* data = fx["data"];
    const int p = data->m_cols;
    PolychoricCounts counts;
    Matriz* r = data->PolychoricCorrelations(Matriz::Filled(p, 1, 1.0), MakeColumn(kFixtureMaxima), &counts);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(MatricesNear(r, fx["correlations"], kReferenceTolerance));
    EXPECT_EQ(counts.pearsonPairs, 0);
    EXPECT_EQ(counts.boundaryPairs, 0);
}

TEST_F(Polychoric, WithTablesGivesEstimateThresholdsAndNaturalTables)
{
    auto fx = LoadFixture();
    // The two binary items share the range 1..2.
    Matriz* data = fx["data"]->Submatrix(1, 1, fx["data"]->m_rows, 2);
    Matriz* thresholds = Matriz::Zeros(2, 1);
    Matriz* tables = Matriz::Zeros(2, 2);
    Matriz* r = data->PolychoricWithTables(MakeColumn({1, 1}), MakeColumn({2, 2}), &thresholds, &tables);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->m_elements[0][1], fx["correlations"]->m_elements[0][1], kReferenceTolerance);
    EXPECT_NEAR(thresholds->m_elements[0][0], fx["thresholds"]->m_elements[0][0], kThresholdTolerance);
    EXPECT_NEAR(thresholds->m_elements[1][0], fx["thresholds"]->m_elements[1][0], kThresholdTolerance);
    // Natural orientation: rows are the first item's categories.
    Matriz* expected = Matriz::Zeros(2, 2);
    for (int i = 0; i < data->m_rows; ++i)
        expected->m_elements[static_cast<int>(data->m_elements[i][0]) - 1]
                            [static_cast<int>(data->m_elements[i][1]) - 1] += 1;
    EXPECT_TRUE(MatricesNear(tables, expected, 0.0));
}

TEST_F(Polychoric, TetrachoricSeriesMatchesReferenceAndHandlesDegenerateTables)
{
    auto fx = LoadFixture();
    Matriz* t = fx["tetrachoric"];
    for (int i = 0; i < t->m_rows; ++i) {
        const double* c = t->m_elements[i];
        EXPECT_NEAR(TetrachoricAs116(int(c[0]), int(c[1]), int(c[2]), int(c[3])), c[4], kReferenceTolerance)
            << "table " << i;
    }
    // Median splits: the closed form 1/4 + asin(r)/(2 pi) = II/TOT.
    EXPECT_NEAR(TetrachoricAs116(30, 10, 10, 30), -std::cos(2 * M_PI * 30 / 80), 1e-8);
    EXPECT_NEAR(TetrachoricAs116(10, 30, 30, 10), -std::cos(2 * M_PI * 30 / 80), 1e-8);

    struct Case {
        int ii, jj, kk, ll;
        double expected;
    };
    const Case degenerate[] = {
        {0, 5, 7, 0, -1.0},                   // empty concordant diagonal
        {5, 0, 0, 7, 1.0},                    // empty discordant diagonal
        {0, 0, 5, 5, kTetrachoricFailure},    // zeros on both diagonals
        {-1, 5, 5, 5, kTetrachoricFailure},   // negative count
    };
    for (const Case& c : degenerate)
        EXPECT_EQ(TetrachoricAs116(c.ii, c.jj, c.kk, c.ll), c.expected) << c.ii << " " << c.jj << " " << c.kk;
    // An independent table (ad = bc) starts the series at 0 and stays there.
    EXPECT_NEAR(TetrachoricAs116(20, 10, 40, 20), 0.0, 1e-6);
}

TEST_F(Polychoric, CellProbabilitiesMatchReferenceAndDensitiesAreTheirDerivatives)
{
    auto fx = LoadFixture();
    Matriz* columns = MakeColumn({-100, -0.7, 0.4, 5});
    Matriz* rows = MakeColumn({-100, -1.1, 0, 0.9, 5});
    Matriz* shape = MakeColumn({3, 4});
    EXPECT_TRUE(MatricesNear(columns->BivariateCellProbabilities(rows, shape, 0.6), fx["cells"], kCellTolerance));

    for (double rho : {-0.8, 0.0, 0.35, 0.9}) {
        Matriz* up = columns->BivariateCellProbabilities(rows, shape, rho + kDerivativeStep);
        Matriz* down = columns->BivariateCellProbabilities(rows, shape, rho - kDerivativeStep);
        Matriz* numeric = up->Subtract(down)->DivideScalar(2 * kDerivativeStep);
        EXPECT_TRUE(MatricesNear(columns->BivariateDensityTerms(rows, shape, rho), numeric, kDerivativeTolerance))
            << "rho " << rho;
    }
}

TEST_F(Polychoric, BisectionOnBoundaryTablesStopsAtTheBoundWithAFlag)
{
    // All cases on one diagonal: the likelihood rises all the way to +-1.
    // Table layout: rows are y from the highest category down.
    Matriz* concordant = MakeMatrix({{0, 0, 20}, {0, 30, 0}, {25, 0, 0}});
    Matriz* discordant = MakeMatrix({{25, 0, 0}, {0, 30, 0}, {0, 0, 20}});
    Matriz* shape = MakeColumn({3, 3});
    const double z1 = InverseNormal(25.0 / 75), z2 = InverseNormal(55.0 / 75);
    Matriz* low = MakeColumn({-100, z1, z2, 5});
    Matriz* high = MakeColumn({-100, -z2, -z1, 5});
    bool converged = true;
    EXPECT_EQ(PolychoricBisection(concordant, low, low, shape, 1e-5, &converged), kPolychoricRhoBound);
    EXPECT_FALSE(converged);
    converged = true;
    EXPECT_EQ(PolychoricBisection(discordant, high, low, shape, 1e-5, &converged), -kPolychoricRhoBound);
    EXPECT_FALSE(converged);

    // The same through the driver, which counts the pair.
    Matriz* data = DataFromCounts({{1, 1, 25}, {2, 2, 30}, {3, 3, 20}});
    PolychoricCounts counts;
    Matriz* r = data->PolychoricCorrelations(MakeColumn({1, 1}), MakeColumn({3, 3}), &counts);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_elements[0][1], kPolychoricRhoBound);
    EXPECT_EQ(counts.boundaryPairs, 1);

    // Shapes that disagree, and a tolerance of 1 or more.
    EXPECT_EQ(PolychoricBisection(concordant, low, low, MakeColumn({2, 3}), 1e-5), kPolychoricShapeMismatch);
    EXPECT_EQ(PolychoricBisection(concordant, low, low, shape, 1.0), 0.0);
}

// The drivers decide most bisection steps from a cheaply bounded score and
// must still return the plain bisection's estimate exactly: here the plain
// bisection (PolychoricBisection on the pair's table with the thresholds of
// its margins) is run on every pair of ordinal data sets from weak to very
// strong, negative and skewed correlations, few and many categories, and
// small samples with near-empty cells.
TEST_F(Polychoric, DriversReturnThePlainBisectionsEstimateBitForBit)
{
    struct Design {
        int cases;
        int categories;
        double skew;  // shifts every cut: unequal, sometimes tiny, margins
    };
    const Design designs[] = {{1000, 5, 0.0}, {1000, 3, 0.8}, {300, 7, -0.5}, {200, 4, 1.2}, {60, 5, 0.3}, {2000, 6, 0.0}};
    // Loadings of one factor: pair correlations from 0 to .94, of both signs.
    const std::vector<double> loadings = {0.97, 0.9, -0.8, 0.6, 0.3, 0.05, -0.97};
    const int p = static_cast<int>(loadings.size());
    int pairs = 0;
    for (size_t d = 0; d < std::size(designs); ++d) {
        const Design& design = designs[d];
        SeedRandom(4100 + static_cast<uint32_t>(d));
        const int k = design.categories;
        Matriz* z = Matriz::RandomNormal(design.cases, p + 1);
        Matriz* data = Matriz::Zeros(design.cases, p);
        for (int i = 0; i < design.cases; ++i)
            for (int j = 0; j < p; ++j) {
                const double l = loadings[j];
                const double v = l * z->m_elements[i][p] + std::sqrt(1.0 - l * l) * z->m_elements[i][j];
                int code = 1;
                for (int c = 1; c < k; ++c) code += v > design.skew + 3.0 * (c - k / 2.0) / k;
                data->m_elements[i][j] = code;
            }
        Matriz* r = data->PolychoricWithTables(Matriz::Filled(p, 1, 1.0), Matriz::Filled(p, 1, k), nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < p; ++i)
            for (int j = i + 1; j < p; ++j) {
                Matriz* pair = Matriz::Zeros(design.cases, 2);
                for (int c = 0; c < design.cases; ++c) {
                    pair->m_elements[c][0] = data->m_elements[c][i];
                    pair->m_elements[c][1] = data->m_elements[c][j];
                }
                Matriz* table = pair->CrossTabulate(1, 1, k, k);
                double total = 0.0;
                std::vector<double> columns(k, 0.0), rows(k, 0.0);
                for (int a = 0; a < k; ++a)
                    for (int b = 0; b < k; ++b) {
                        total += table->m_elements[a][b];
                        rows[a] += table->m_elements[a][b];
                        columns[b] += table->m_elements[a][b];
                    }
                // x from the lowest category up, y (rows: highest first) from the highest down.
                std::vector<double> x(k + 1), y(k + 1);
                x[0] = y[0] = -100;
                x[k] = y[k] = 5;
                double cx = 0.0, cy = 0.0;
                for (int m = 1; m < k; ++m) {
                    cx += columns[m - 1];
                    x[m] = InverseNormal(cx / total);
                    cy += rows[m - 1];
                    y[k - m] = -InverseNormal(cy / total);
                }
                const double expected = PolychoricBisection(table, MakeColumn(x), MakeColumn(y), MakeColumn({1.0 * k, 1.0 * k}), 1e-5);
                EXPECT_EQ(r->m_elements[i][j], expected) << "design " << d << ", pair " << i << ", " << j;
                ++pairs;
            }
        // The driver over observed ranges gives the same estimates to the
        // pairs of items whose every category is observed.
        std::vector<bool> complete(p);
        for (int j = 0; j < p; ++j) {
            std::vector<bool> seen(k + 1, false);
            for (int c = 0; c < design.cases; ++c) seen[static_cast<int>(data->m_elements[c][j])] = true;
            complete[j] = std::count(seen.begin() + 1, seen.end(), true) == k;
        }
        Matriz* observed = data->PolychoricCorrelations(Matriz::Filled(p, 1, 1.0), Matriz::Filled(p, 1, k));
        ASSERT_NE(observed, nullptr);
        for (int i = 0; i < p; ++i)
            for (int j = i + 1; j < p; ++j) {
                if (!complete[i] || !complete[j]) continue;
                EXPECT_EQ(observed->m_elements[i][j], r->m_elements[i][j]) << "design " << d;
            }
    }
    EXPECT_EQ(pairs, 6 * 21);
}

TEST_F(Polychoric, CrossTabulateLayoutAndRefusal)
{
    // (x, y) counts in row maxY - y, column x - minX.
    Matriz* codes = MakeMatrix({{1, 1}, {1, 2}, {3, 2}, {3, 2}, {2, 1}});
    Matriz* t = codes->CrossTabulate(1, 1, 3, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(MatricesNear(t, MakeMatrix({{1, 0, 2}, {1, 1, 0}}), 0.0));
    // A code outside the range has no cell.
    EXPECT_EQ(codes->CrossTabulate(1, 1, 2, 2), nullptr);
    EXPECT_EQ(codes->CrossTabulate(1, 2, 3, 2), nullptr);
    EXPECT_EQ(MakeMatrix({{1, NAN}})->CrossTabulate(1, 1, 3, 2), nullptr);
}

TEST_F(Polychoric, MissingCategoriesFallBackToPearsonAndBadCodesGiveNull)
{
    // Item 2 (range 1..3) never takes code 2: every pair with it is Pearson.
    Matriz* data = MakeMatrix({{1, 1, 1}, {2, 1, 2}, {3, 3, 3}, {1, 3, 2}, {2, 1, 1}, {3, 3, 3}, {1, 1, 2}, {2, 3, 3}});
    Matriz* ones = MakeColumn({1, 1, 1});
    Matriz* threes = MakeColumn({3, 3, 3});
    PolychoricCounts counts;
    Matriz* r = data->PolychoricCorrelations(ones, threes, &counts);
    ASSERT_NE(r, nullptr);
    Matriz* pearson = data->CorrelationMatrix();
    EXPECT_EQ(r->m_elements[0][1], pearson->m_elements[0][1]);
    EXPECT_EQ(r->m_elements[2][1], pearson->m_elements[2][1]);
    EXPECT_NE(r->m_elements[0][2], pearson->m_elements[0][2]);
    EXPECT_EQ(counts.pearsonPairs, 2);

    // A code above the given maximum, and a value that is not a number.
    Matriz* beyond = data->Copy();
    beyond->m_elements[0][0] = 4;
    EXPECT_EQ(beyond->PolychoricCorrelations(ones, threes), nullptr);
    EXPECT_EQ(beyond->PolychoricWithTables(ones, threes, nullptr, nullptr), nullptr);
    EXPECT_EQ(beyond->GridPolychoricCorrelations(ones, threes), nullptr);
    beyond->m_elements[0][0] = NAN;
    EXPECT_EQ(beyond->PolychoricCorrelations(ones, threes), nullptr);
    // A fractional code inside the range is not a category: refused, never
    // truncated into the category below it.
    beyond->m_elements[0][0] = 2.5;
    EXPECT_EQ(beyond->PolychoricCorrelations(ones, threes), nullptr);
    EXPECT_EQ(beyond->PolychoricWithTables(ones, threes, nullptr, nullptr), nullptr);
    EXPECT_EQ(beyond->GridPolychoricCorrelations(ones, threes), nullptr);
    // A constant item (common in small bootstrap samples) has no correlation
    // at all; null rather than a matrix with undefined entries.
    Matriz* constant = data->Copy();
    for (int i = 0; i < constant->m_rows; ++i) constant->m_elements[i][2] = 2;
    EXPECT_EQ(constant->PolychoricCorrelations(ones, threes), nullptr);
    // The grid routines once settled on the first grid point, -1.
    EXPECT_EQ(constant->GridPolychoricCorrelations(ones, threes), nullptr);
    EXPECT_EQ(constant->GridPolychoricWithThresholds(ones, threes, nullptr), nullptr);
}

TEST_F(Polychoric, BinaryItemsWithAnEmptyCellGetHalfCountsButTheSeriesSeesIntegers)
{
    // II (y low, x low) is empty: a negative association.
    Matriz* data = DataFromCounts({{1, 2, 10}, {2, 1, 15}, {2, 2, 20}});
    Matriz* ones = MakeColumn({1, 1});
    Matriz* twos = MakeColumn({2, 2});
    Matriz* thresholds = Matriz::Zeros(2, 1);
    Matriz* tables = Matriz::Zeros(2, 2);
    Matriz* r = data->PolychoricWithTables(ones, twos, &thresholds, &tables);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(MatricesNear(tables, MakeMatrix({{0.5, 10.5}, {15.5, 20.5}}), 0.0));
    EXPECT_NEAR(r->m_elements[0][1], -TetrachoricAs116(0, 10, 15, 20), 1e-12);
    // Thresholds from the margins of the table with 0.5 added (47 cases).
    EXPECT_NEAR(thresholds->m_elements[0][0], InverseNormal(11.0 / 47), 1e-12);
    EXPECT_NEAR(thresholds->m_elements[1][0], -InverseNormal(31.0 / 47), 1e-12);
    EXPECT_EQ(data->PolychoricCorrelations(ones, twos)->m_elements[0][1], r->m_elements[0][1]);
}

TEST_F(Polychoric, GridEstimatesLieNearTheMaximumLikelihoodValues)
{
    auto fx = LoadFixture();
    // Items 3 to 5 share no range, so the grid works over 1..5 for all;
    // the two binary items alone give k = 2.
    Matriz* data = fx["data"]->Submatrix(1, 1, fx["data"]->m_rows, 2);
    Matriz* thresholds = Matriz::Filled(2, 1, -7);
    Matriz* r = data->GridPolychoricWithThresholds(MakeColumn({1, 1}), MakeColumn({2, 2}), &thresholds);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->m_elements[0][1], fx["correlations"]->m_elements[0][1], kGridResolution);
    EXPECT_NEAR(thresholds->m_elements[0][0], fx["thresholds"]->m_elements[0][0], kThresholdTolerance);
    EXPECT_NEAR(thresholds->m_elements[1][0], fx["thresholds"]->m_elements[1][0], kThresholdTolerance);
    EXPECT_TRUE(MatricesNear(r, data->GridPolychoricCorrelations(MakeColumn({1, 1}), MakeColumn({2, 2})), 0.0));
}

TEST_F(Polychoric, GridSearchOfStrongBinaryPairsStaysWithinCorrelations)
{
    // phi = 0.84: divided by the binary attenuation 0.637 the start is 1.32,
    // which would put the whole first grid, r0 +- 0.3, above 1.
    Matriz* ones = MakeColumn({1, 1});
    Matriz* twos = MakeColumn({2, 2});
    Matriz* strong = DataFromCounts({{1, 1, 46}, {1, 2, 4}, {2, 1, 4}, {2, 2, 46}});
    Matriz* r = strong->GridPolychoricCorrelations(ones, twos);
    ASSERT_NE(r, nullptr);
    EXPECT_LE(r->m_elements[0][1], 1.0);
    EXPECT_NEAR(r->m_elements[0][1], TetrachoricAs116(46, 4, 4, 46), kGridResolution);
    // A start of 1.5 searches [0.7, 1], not [1.2, 1.5].
    Matriz* table = MakeMatrix({{4, 46}, {46, 4}});
    Matriz* median = MakeColumn({-5, 0, 5});
    const double best = PolychoricGridSearch(table, median, median, MakeColumn({2, 2}), 0, 1.5);
    EXPECT_NEAR(best, TetrachoricAs116(46, 4, 4, 46), 0.3 / 39);

    // An empty cell: 0.5 added and the smoothed thresholds reported,
    // InverseNormal((count + 0.5) / (n + k/2)).
    Matriz* empty = DataFromCounts({{1, 1, 45}, {1, 2, 5}, {2, 2, 45}});
    Matriz* thresholds = Matriz::Zeros(2, 1);
    r = empty->GridPolychoricWithThresholds(ones, twos, &thresholds);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->m_elements[0][1], 0.7);
    EXPECT_LE(r->m_elements[0][1], 1.0);
    EXPECT_NEAR(thresholds->m_elements[0][0], InverseNormal(50.5 / 96), 1e-12);
    EXPECT_NEAR(thresholds->m_elements[1][0], InverseNormal(45.5 / 96), 1e-12);
}

TEST_F(Polychoric, CategorizeSendsAThresholdValueUpAndAtLeastSendsItDown)
{
    // Thresholds -0.5 and 0.5 for both items: by row for Categorize, by
    // column for CategorizeAtLeast.
    Matriz* scores = MakeMatrix({{-1, 0.5}, {-0.5, 0}, {2, -0.6}});
    Matriz* byRow = MakeMatrix({{-0.5, 0.5}, {-0.5, 0.5}});
    EXPECT_TRUE(MatricesNear(scores->Categorize(byRow), MakeMatrix({{1, 3}, {2, 2}, {3, 1}}), 0.0));
    EXPECT_TRUE(MatricesNear(scores->CategorizeAtLeast(byRow->Transpose()), MakeMatrix({{1, 2}, {1, 2}, {3, 1}}), 0.0));
}

TEST_F(Polychoric, ThresholdsFromBinnedData)
{
    // Codes 1..3 binned at 1.5 and 2.5 (k = 3 over [1, 3]).
    Matriz* codes = MakeColumn({1, 2, 2, 3, 3, 3, 1, 2});
    EXPECT_TRUE(MatricesNear(codes->CumulativeBinCounts(3, 1, 3), MakeColumn({2, 5, 8}), 0.0));
    // Shift 1 turns codes 0..2 into 1..3.
    Matriz* shifted = codes->SubtractScalar(1);
    Matriz* plain = shifted->ThresholdsFromData(1, 3, 1, 3);
    EXPECT_TRUE(MatricesNear(plain, MakeMatrix({{InverseNormal(2.0 / 8), InverseNormal(5.0 / 8), 5}}), 1e-15));
    Matriz* smoothed = shifted->ThresholdsFromDataSmoothed(1, 3, 1, 3);
    EXPECT_TRUE(MatricesNear(smoothed, MakeMatrix({{InverseNormal(2.5 / 9.5), InverseNormal(5.5 / 9.5), 5}}), 1e-15));
}

TEST_F(Polychoric, OneItemGivesTheIdentityAndLeavesOutputsUntouched)
{
    Matriz* data = MakeColumn({1, 2, 3, 2});
    Matriz* lo = MakeColumn({1});
    Matriz* hi = MakeColumn({3});
    Matriz* thresholds = Matriz::Filled(1, 2, -7);
    Matriz* tables = Matriz::Filled(3, 3, -7);
    Matriz* results[] = {data->PolychoricCorrelations(lo, hi), data->PolychoricWithTables(lo, hi, &thresholds, &tables),
                         data->GridPolychoricWithThresholds(lo, hi, &thresholds), data->GridPolychoricCorrelations(lo, hi)};
    for (Matriz* r : results) EXPECT_TRUE(MatricesNear(r, Matriz::Identity(1), 0.0));
    EXPECT_TRUE(MatricesNear(thresholds, Matriz::Filled(1, 2, -7), 0.0));
    EXPECT_TRUE(MatricesNear(tables, Matriz::Filled(3, 3, -7), 0.0));
}
