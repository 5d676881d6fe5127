#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/matrix/descriptives_fixture.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::LoadDescriptivesFixture;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MardiaLargeSample;
using kalder_testing::MatricesNear;

using Descriptives = ArenaTest;

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Sums and products of a few dozen well-scaled values agree with R's to a
// small multiple of epsilon; the fixture stores 17 significant digits.
constexpr double kReferenceTol = 1e-12;
// Statistics built on an inverse of a well-conditioned 4 x 4 matrix, or on
// regressions in the reference, carry a few more digits of rounding.
constexpr double kInverseTol = 1e-10;

double At(const Matriz* m, int i, int j = 0) { return m->m_elements[i][j]; }

}  // namespace

TEST_F(Descriptives, ColumnStatisticsOfSmallColumns)
{
    struct Case {
        const char* what;
        std::vector<double> column;
        Matriz* (Matriz::*statistic)() const;
        double expected;
    };
    const Case cases[] = {
        {"median, even n: upper middle", {4, 1, 3, 2}, &Matriz::ColumnMedians, 3},
        {"median, odd n", {5, 1, 3}, &Matriz::ColumnMedians, 3},
        {"mode", {2, 1, 2, 3, 3}, &Matriz::ColumnModes, 2},
        {"mode, later longer run", {1, 2, 2}, &Matriz::ColumnModes, 2},
        {"mode, all tied: smallest", {1, 2, 3}, &Matriz::ColumnModes, 1},
        {"mode, one row", {7}, &Matriz::ColumnModes, 7},
        {"variance", {1, 2, 3, 4}, &Matriz::ColumnVariances, 1.25},
        {"skewness of a symmetric column", {1, 2, 3}, &Matriz::ColumnSkewness, 0},
        // Fourth moments summed over n - 1, sd with divisor n.
        {"excess kurtosis", {1, 2, 3, 4}, &Matriz::ColumnKurtosis, 10.25 / 3 / 1.5625 - 3},
        {"harmonic mean skips zeros, counts their rows", {1, 0, 2}, &Matriz::ColumnHarmonicMeans, 2},
        {"mean", {1, 2, 6}, &Matriz::ColumnMeans, 3},
    };
    for (const Case& c : cases) {
        Matriz* r = (MakeColumn(c.column)->*c.statistic)();
        ASSERT_EQ(r->m_rows, 1);
        ASSERT_EQ(r->m_cols, 1);
        EXPECT_NEAR(At(r, 0), c.expected, 8 * kEps) << c.what;
    }
}

// Skewness and kurtosis do not depend on the unit of a variable. For the
// column {0, 0, 0, 1}: mean 1/4, variance (divisor n) 3/16, third central
// moment summed over n - 1 3/8 / 3 = 1/8, fourth 21/64 / 3 = 7/64, so the
// skewness is (1/8) / (3/16)^(3/2) and the excess kurtosis (7/64) / (9/256)
// - 3 = 1/9. In units of 1e-160 the powers of the deviations underflowed
// to 0 and both were 0/0; in units of 1e+160 they overflowed.
TEST_F(Descriptives, SkewnessAndKurtosisInAnyUnit)
{
    const double skewness = 0.125 / std::pow(0.1875, 1.5);
    const double kurtosis = 1.0 / 9.0;
    struct Case {
        double unit;
        double offset;  // in units
    };
    const Case cases[] = {{1.0, 0.0}, {1e-160, 0.0}, {1e+160, 0.0}, {1e-300, 0.0}, {1e-160, 1000.0}, {0.1, 7.0}};
    for (const Case& c : cases) {
        std::vector<double> column;
        for (const double v : {0.0, 0.0, 0.0, 1.0}) column.push_back((c.offset + v) * c.unit);
        const Matriz* x = MakeColumn(column);
        // A deviation of one unit from an offset of 1000 keeps only 1e-13 of
        // its relative precision.
        const double tol = (c.offset > 100 ? 1e-12 : 16 * kEps);
        EXPECT_NEAR(At(x->ColumnSkewness(), 0), skewness, tol * skewness) << c.unit << " " << c.offset;
        // The excess kurtosis is the fourth moment ratio 28/9 less 3.
        EXPECT_NEAR(At(x->ColumnKurtosis(), 0), kurtosis, tol * (kurtosis + 3)) << c.unit << " " << c.offset;
    }
}

// D R D rescaled is R, whatever the scale of D: the product of two
// variances of 1e-170 underflows to 0 and of 1e+170 overflows, so the
// square roots are taken apart. The diagonal is 1 exactly, also where
// sqrt(s) sqrt(s) is not s (s = 2).
TEST_F(Descriptives, CorrelationsOfCovariancesAtAnyScale)
{
    const Matriz* r = MakeMatrix({{1, 0.6, -0.3}, {0.6, 1, 0.2}, {-0.3, 0.2, 1}});
    for (const double scale : {1.0, 1e-170, 1e+170}) {
        const double sd[] = {std::sqrt(2.0) * std::sqrt(scale), 3.0 * std::sqrt(scale), 0.5 * std::sqrt(scale)};
        Matriz* s = Matriz::Zeros(3, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s->m_elements[i][j] = sd[i] * At(r, i, j) * sd[j];
        s->m_elements[0][0] = 2.0 * scale;
        const Matriz* rescaled = s->CorrelationsOfCovariances();
        EXPECT_TRUE(MatricesNear(rescaled, r, 8 * kEps)) << scale;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(At(rescaled, j, j), 1.0) << scale;
    }
}

// Every routine that forms squares or cross-products of raw data, in any
// unit. Column j multiplied by 2^k_j is exact, so the values at unit scale
// are the closed form at any other: the same correlations and z scores to
// the last bit, standard deviations times 2^k_j, variances times 2^2k_j and
// covariances times 2^(k_i + k_j), each rounded once (to a subnormal or 0
// where the true value is that small). 2^-531, 2^-565 and 2^498 are about
// 1e-160, 1e-170 and 1e+150: the squares of values of 1e-170 underflowed to
// 0 and made every correlation 0/0; of 1e-160 they kept a few digits. A
// sample of listed rows is summed from a side-by-side copy up to 2^21
// values and row by row beyond, so a sample of 2^21 / 8 + 1 rows (rows
// padded to 8 values) takes the second way.
TEST_F(Descriptives, DispersionInAnyUnit)
{
    auto ref = LoadDescriptivesFixture();
    const Matriz* base = ref["data"];
    constexpr int kLargeRows = (1 << 21) / 8 + 1;
    SeedRandom(31);
    Matriz* large = Matriz::RandomNormal(kLargeRows, base->m_cols);
    struct Case {
        const char* what;
        std::vector<int> exponents;  // k_j of each of the 4 columns
    };
    const Case cases[] = {
        {"unit", {0, 0, 0, 0}},
        {"1e-160", {-531, -531, -531, -531}},
        {"1e-170", {-565, -565, -565, -565}},
        {"1e+150", {498, 498, 498, 498}},
        {"mixed", {-565, 0, 498, -531}},
    };
    for (const Matriz* data : {base, static_cast<const Matriz*>(large)}) {
        const int n = data->m_rows;
        const int p = data->m_cols;
        // Rows of a resample, each row listed out of order, some twice.
        std::vector<int> rows(n);
        for (int i = 0; i < n; ++i) rows[i] = static_cast<int>((int64_t{i} * 7 + 3) % n);
        const auto scaledCopy = [&](const std::vector<int>& k) {
            Matriz* x = data->Copy();
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < p; ++j) x->m_elements[i][j] = std::ldexp(x->m_elements[i][j], k[j]);
            return x;
        };
        // The statistics of `x` in order: correlations, covariances,
        // standard deviations, variances, z scores, and those of the listed
        // rows and of the data with row 1 once more.
        const auto statistics = [&](const Matriz* x) {
            std::vector<const Matriz*> out = {x->CorrelationMatrix(), x->CovarianceMatrix(), x->ColumnStdDevs(),
                                              x->ColumnVariances()};
            if (n < 100) out.push_back(x->Standardize());
            Matriz* r = Matriz::Zeros(p, p);
            Matriz* c = Matriz::Zeros(p, p);
            Matriz* sd = Matriz::Zeros(1, p);
            Matriz* v = Matriz::Zeros(1, p);
            SampleDispersion(*x, rows.data(), n, DispersionKind::kCorrelation, r, sd);
            SampleDispersion(*x, rows.data(), n, DispersionKind::kCovariance, c, nullptr);
            SampleColumnVariances(*x, rows.data(), n, v->m_elements[0]);
            out.insert(out.end(), {r, c, sd, v});
            if (n < 100) {
                const ExtendedSampleDispersion extended(*x);
                Matriz* er = Matriz::Zeros(p, p);
                Matriz* ec = Matriz::Zeros(p, p);
                Matriz* esd = Matriz::Zeros(1, p);
                extended.Compute(1, DispersionKind::kCorrelation, er, esd);
                extended.Compute(1, DispersionKind::kCovariance, ec, nullptr);
                out.insert(out.end(), {er, ec, esd});
            }
            return out;
        };
        // How statistic s scales with the columns: 0 none, 1 by column, 2
        // by the column's square, 3 by the row's and the column's.
        const std::vector<int> unitScale = n < 100 ? std::vector<int>{0, 3, 1, 2, 0, 0, 3, 1, 2, 0, 3, 1}
                                                   : std::vector<int>{0, 3, 1, 2, 0, 3, 1, 2};
        const std::vector<const Matriz*> atUnit = statistics(data);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " rows");
            const std::vector<const Matriz*> got = statistics(scaledCopy(c.exponents));
            ASSERT_EQ(got.size(), unitScale.size());
            for (size_t s = 0; s < got.size(); ++s)
                for (int i = 0; i < got[s]->m_rows; ++i)
                    for (int j = 0; j < got[s]->m_cols; ++j) {
                        const int power = unitScale[s] == 0   ? 0
                                          : unitScale[s] == 1 ? c.exponents[j]
                                          : unitScale[s] == 2 ? 2 * c.exponents[j]
                                                              : c.exponents[i] + c.exponents[j];
                        EXPECT_EQ(got[s]->m_elements[i][j], std::ldexp(atUnit[s]->m_elements[i][j], power))
                            << "statistic " << s << " (" << i << ", " << j << ")";
                    }
        }
    }
}

TEST_F(Descriptives, HarmonicMeansAboveThreshold)
{
    // Column 0: over 2 and 4 only, 2 / (1/2 + 1/4). Column 1: the zero above
    // t = -1 counts in m but not in the sum, 3 / (1 + 1/3).
    Matriz* x = MakeMatrix({{1, 0}, {2, 1}, {4, 3}});
    Matriz* r = x->ColumnHarmonicMeansAbove(1);
    EXPECT_NEAR(At(r, 0, 0), 2 / 0.75, 4 * kEps);
    EXPECT_NEAR(x->ColumnHarmonicMeansAbove(-1)->m_elements[0][1], 3 / (4.0 / 3), 4 * kEps);
}

TEST_F(Descriptives, EmptyColumnsGiveZeros)
{
    Matriz* empty = Matriz::Zeros(0, 2);
    for (Matriz* r : {empty->ColumnMeans(), empty->ColumnVariances(), empty->ColumnStdDevs(),
                      empty->ColumnMedians(), empty->ColumnModes()})
        EXPECT_TRUE(MatricesNear(r, Matriz::Zeros(1, 2), 0));
}

TEST_F(Descriptives, ColumnStatisticsMatchReference)
{
    auto ref = LoadDescriptivesFixture();
    const Matriz* x = ref["data"];
    EXPECT_TRUE(MatricesNear(x->ColumnMeans(), ref["means"], kReferenceTol));
    EXPECT_TRUE(MatricesNear(x->ColumnVariances(), ref["variances"], kReferenceTol));
    EXPECT_TRUE(MatricesNear(x->ColumnStdDevs(), ref["variances"]->SqrtElements(), kReferenceTol));
    EXPECT_TRUE(MatricesNear(x->ColumnSkewness(), ref["skewness"], kReferenceTol));
    EXPECT_TRUE(MatricesNear(x->ColumnKurtosis(), ref["kurtosis"], kReferenceTol));
}

TEST_F(Descriptives, VariancesNeverCancelBelowZero)
{
    // sum(x^2)/n - mean^2 on these columns gives 2 (not 0) for the second,
    // -1.4e-17 (a NaN standard deviation) for the third and 0 (not 1.25) for
    // the fourth.
    struct Case {
        std::vector<double> column;
        double variance;
    };
    const Case cases[] = {
        {std::vector<double>(10, 0.1), 0},
        {std::vector<double>(3, 1e8 + 0.1), 0},
        {std::vector<double>(7, 0.3), 0},
        {{1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4}, 1.25},
    };
    for (const Case& c : cases) {
        Matriz* x = MakeColumn(c.column);
        EXPECT_EQ(At(x->ColumnVariances(), 0), c.variance) << c.column[0];
        EXPECT_EQ(At(x->ColumnStdDevs(), 0), std::sqrt(c.variance)) << c.column[0];
        EXPECT_EQ(At(x->CovarianceMatrix(), 0, 0), c.variance) << c.column[0];
    }
}

TEST_F(Descriptives, DispersionMatricesMatchReference)
{
    auto ref = LoadDescriptivesFixture();
    const Matriz* x = ref["data"];
    Matriz* r = x->CorrelationMatrix();
    EXPECT_TRUE(MatricesNear(r, ref["correlation"], kReferenceTol));
    for (int j = 0; j < r->m_cols; ++j) EXPECT_EQ(At(r, j, j), 1.0);
    EXPECT_TRUE(MatricesNear(x->CovarianceMatrix(), ref["covariance"], kReferenceTol));
    EXPECT_NEAR(x->Submatrix(1, 2, 15, 2)->CovarianceWith(x->Submatrix(1, 4, 15, 4)),
                At(ref["covariance"], 1, 3), kReferenceTol);
    EXPECT_TRUE(MatricesNear(MakeColumn({1, 3})->CovarianceMatrix(), MakeMatrix({{1}}), 0));
}

TEST_F(Descriptives, DispersionMatricesEqualThePlainProductToTheLastBit)
{
    // Z'Z / n formed with the algebra's product, whose sums run over the
    // rows in order: the blocked kernel keeps that order for every element,
    // so the matrices agree bit for bit at every width, padding and number
    // of row chunks. (A rounding difference can turn a near tie between two
    // rotated solutions, and with it the order of the factors in a report.)
    struct Case {
        int n;
        int p;
    };
    for (const Case c : {Case{3, 1}, Case{40, 7}, Case{300, 8}, Case{700, 9}, Case{257, 30}, Case{90, 61}, Case{300, 270}}) {
        SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.p));
        SeedRandom(static_cast<unsigned>(c.n + 1000 * c.p));
        Matriz* x = Matriz::RandomNormal(c.n, c.p);
        for (int i = 0; i < c.n; ++i)
            for (int j = 1; j < c.p; ++j) x->m_elements[i][j] += 0.5 * x->m_elements[i][j - 1] + 3.0;
        const Matriz* z = x->Standardize();
        const Matriz* r = z->Transpose()->MultiplyBy(z)->DivideScalar(c.n);
        for (int j = 0; j < c.p; ++j) r->m_elements[j][j] = 1.0;
        const Matriz* xc = x->Center();
        const Matriz* cov = xc->Transpose()->MultiplyBy(xc)->DivideScalar(c.n);
        EXPECT_TRUE(MatricesNear(x->CorrelationMatrix(), r, 0.0));
        EXPECT_TRUE(MatricesNear(x->CovarianceMatrix(), cov, 0.0));
    }
}

TEST_F(Descriptives, DispersionOfExtendedAndResampledRowsEqualsThatOfTheirData)
{
    // The one-row update of the extended samples against the matrices of
    // the data with the row appended, and the dispersion of listed rows
    // against that of the rows copied out; a constant column keeps its
    // not-a-number correlations in both.
    auto ref = LoadDescriptivesFixture();
    Matriz* x = ref["data"]->StackColumns(MakeColumn(std::vector<double>(15, 2.5)));
    const int p = x->m_cols;
    const ExtendedSampleDispersion extended(*x);
    Matriz* r = Matriz::Zeros(p, p);
    Matriz* c = Matriz::Zeros(p, p);
    Matriz* sd = Matriz::Zeros(1, p);
    auto same = [](const Matriz* a, const Matriz* b) {
        for (int i = 0; i < a->m_rows; ++i)
            for (int j = 0; j < a->m_cols; ++j) {
                const double u = a->m_elements[i][j], v = b->m_elements[i][j];
                if (std::isnan(u) != std::isnan(v) || (!std::isnan(u) && std::fabs(u - v) > kReferenceTol))
                    return ::testing::AssertionFailure() << "(" << i << ", " << j << "): " << u << " and " << v;
            }
        return ::testing::AssertionSuccess();
    };
    for (int j = 0; j < x->m_rows; ++j) {
        SCOPED_TRACE(j);
        const Matriz* data = x->AppendCopyOfRow(j);
        extended.Compute(j, DispersionKind::kCorrelation, r, sd);
        extended.Compute(j, DispersionKind::kCovariance, c, nullptr);
        EXPECT_TRUE(same(r, data->CorrelationMatrix()));
        EXPECT_TRUE(same(c, data->CovarianceMatrix()));
        EXPECT_TRUE(same(sd, data->ColumnStdDevs()));
    }
    EXPECT_TRUE(std::isnan(At(r, p - 1, 0)) && std::isnan(At(r, p - 1, p - 1)));

    const std::vector<int> rows = {3, 3, 0, 14, 7, 7, 7, 2};
    Matriz* copied = Matriz::Zeros(static_cast<int>(rows.size()), p);
    for (size_t i = 0; i < rows.size(); ++i)
        for (int k = 0; k < p; ++k) copied->m_elements[i][k] = x->m_elements[rows[i]][k];
    SampleDispersion(*x, rows.data(), static_cast<int>(rows.size()), DispersionKind::kCorrelation, r, sd);
    EXPECT_TRUE(same(r, copied->CorrelationMatrix()));
    EXPECT_TRUE(same(sd, copied->ColumnStdDevs()));
}

// The dispersion of listed rows is summed on whole vectors of columns when
// the sample is copied side by side (up to 2^21 values) and row by row
// otherwise; either way every sum must run over the rows in order, as the
// plain loops below do: the corrected two-pass means and variances, then
// the cross-products of the standardised rows. Bit for bit, for a small
// sample of 10 columns and one too large to copy.
TEST_F(Descriptives, DispersionOfListedRowsSumsEachColumnInRowOrder)
{
    for (const int n : {1000, 300000}) {
        SCOPED_TRACE(n);
        const int p = 10;
        SeedRandom(77);
        Matriz* x = Matriz::RandomNormal(n, p);
        std::vector<int> rows(n);
        for (int i = 0; i < n; ++i) rows[i] = static_cast<int>((int64_t{i} * 7919 + 13) % n);
        std::vector<double> mean(p, 0.0), sd(p, 0.0);
        for (int j = 0; j < p; ++j) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += x->m_elements[rows[i]][j];
            double m = s / n;
            double r = 0.0;
            for (int i = 0; i < n; ++i) r += x->m_elements[rows[i]][j] - m;
            m += r / n;
            double d1 = 0.0, d2 = 0.0;
            for (int i = 0; i < n; ++i) {
                const double d = x->m_elements[rows[i]][j] - m;
                d1 += d;
                d2 += d * d;
            }
            mean[j] = m;
            sd[j] = std::sqrt(std::max(0.0, (d2 - d1 * d1 / n) / n));
        }
        Matriz* r = Matriz::Zeros(p, p);
        Matriz* sds = Matriz::Zeros(1, p);
        SampleDispersion(*x, rows.data(), n, DispersionKind::kCorrelation, r, sds);
        for (int j = 0; j < p; ++j) EXPECT_EQ(sds->m_elements[0][j], sd[j]) << j;
        for (int a = 0; a < p; ++a)
            for (int b = a + 1; b < p; ++b) {
                double c = 0.0;
                for (int i = 0; i < n; ++i) {
                    const double* row = x->m_elements[rows[i]];
                    c += ((row[a] - mean[a]) / sd[a]) * ((row[b] - mean[b]) / sd[b]);
                }
                EXPECT_EQ(r->m_elements[a][b], c / n) << a << ", " << b;
            }
    }
}

TEST_F(Descriptives, CovarianceWithUsesTheObjectsRows)
{
    // B may be longer: only the object's n rows enter, divisor n.
    Matriz* a = MakeColumn({1, 2, 3});
    Matriz* b = MakeColumn({2, 4, 9, 100});
    EXPECT_NEAR(a->CovarianceWith(b), (-1.0 * -3 + 0 + 1.0 * 4) / 3, 4 * kEps);
}

TEST_F(Descriptives, PartialAndSquaredMultipleCorrelationsMatchRegressions)
{
    // The reference takes both from least-squares regressions, not from an
    // inverse; data and its correlation matrix must give the same result.
    auto ref = LoadDescriptivesFixture();
    const Matriz* x = ref["data"];
    for (const Matriz* input : {x, static_cast<const Matriz*>(ref["correlation"])}) {
        EXPECT_TRUE(MatricesNear(input->PartialCorrelations(), ref["partial"], kInverseTol));
        EXPECT_TRUE(MatricesNear(input->SquaredMultipleCorrelations(), ref["smc"], kInverseTol));
    }
}

TEST_F(Descriptives, CollinearVariableGivesMinusInfinityAndNaN)
{
    // Variables 0 and 1 are identical: the sweep zeroes the second pivot.
    Matriz* r = MakeMatrix({{1, 1, 0.2}, {1, 1, 0.2}, {0.2, 0.2, 1}});
    Matriz* smc = r->SquaredMultipleCorrelations();
    EXPECT_EQ(At(smc, 1), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(At(smc, 2)));
    Matriz* partial = r->PartialCorrelations();
    for (int j = 0; j < 3; ++j) {
        EXPECT_TRUE(std::isnan(At(partial, 1, j)));
        EXPECT_TRUE(std::isnan(At(partial, j, 1)));
    }
    EXPECT_EQ(At(partial, 2, 2), 1.0);
}

TEST_F(Descriptives, StandardizedAlpha)
{
    Matriz* equal = MakeMatrix({{1, 0.5, 0.5}, {0.5, 1, 0.5}, {0.5, 0.5, 1}});
    EXPECT_NEAR(equal->StandardizedAlpha(MakeColumn({0.7, 0.6, 0.5})), 0.75, 4 * kEps);

    // The reference reverses the negatively keyed item in the data itself;
    // raw data, its covariance matrix (rescaled) and its correlation matrix
    // must all give the same coefficient.
    auto ref = LoadDescriptivesFixture();
    const Matriz* loadings = ref["alpha_loadings"];
    const double expected = At(ref["alpha"], 0);
    EXPECT_NEAR(ref["data"]->StandardizedAlpha(loadings), expected, kReferenceTol);
    EXPECT_NEAR(ref["covariance"]->StandardizedAlpha(loadings), expected, kReferenceTol);
    EXPECT_NEAR(ref["correlation"]->StandardizedAlpha(loadings), expected, kReferenceTol);
}

TEST_F(Descriptives, OmegaReflectsToTheFirstItem)
{
    struct Case {
        std::vector<double> loadings;
        double omega;
    };
    const double a = 0.6 + 0.7 + 0.8;
    const double u = 3 - (0.36 + 0.49 + 0.64);
    const Case cases[] = {
        {{0.5, -0.5}, 0.4},  // a = 1, u = 1.5
        {{0.6, 0.7, 0.8}, a * a / (a * a + u)},
        {{-0.6, 0.7, -0.8}, a * a / (a * a + u)},
        {{0.0, 0.7, -0.8}, 0.01 / (0.01 + 3 - 0.49 - 0.64)},  // zero reference: no reflection
    };
    for (const Case& c : cases) EXPECT_NEAR(MakeColumn(c.loadings)->Omega(), c.omega, 8 * kEps) << c.loadings[0];
}

TEST_F(Descriptives, MardiaCoefficientsMatchReference)
{
    // Rows 3, 5 and 8 are probabilities of the distribution routines, checked
    // in mardia_pvalues_test.cpp.
    auto ref = LoadDescriptivesFixture();
    Matriz* r = ref["data"]->MardiaTest();
    ASSERT_EQ(r->m_rows, 9);
    for (int row : {0, 1, 2, 4, 6, 7}) EXPECT_NEAR(At(r, row), At(ref["mardia"], row), kInverseTol) << row;
}

// The coefficients are free of each variable's unit: with every column in
// units of 1e-160 (covariances of 1e-320, which keep a few digits) or of
// 1e+100 they are R's for the data as they stand.
TEST_F(Descriptives, MardiaCoefficientsInAnyUnit)
{
    auto ref = LoadDescriptivesFixture();
    for (const double unit : {1e-160, 1e+100}) {
        Matriz* r = ref["data"]->MultiplyScalar(unit)->MardiaTest();
        for (int row : {0, 1, 2, 4, 6, 7})
            EXPECT_NEAR(At(r, row), At(ref["mardia"], row), kInverseTol) << unit << " " << row;
    }
}

TEST_F(Descriptives, MardiaOnTwentyThousandCases)
{
    // The reference computes b1p through third-moment tensors of the
    // whitened data, an identity independent of the pairwise sum; an n x n
    // matrix here would need 3.2 GB.
    auto ref = LoadDescriptivesFixture();
    const Matriz* expected = ref["mardia_large"];
    Matriz* r = MardiaLargeSample(20000)->MardiaTest();
    for (int row : {0, 1, 2, 4, 6, 7})
        EXPECT_NEAR(At(r, row), At(expected, row), kInverseTol * std::fabs(At(expected, row))) << row;
}

TEST_F(Descriptives, MardiaSkewnessEqualsThePairwiseSum)
{
    // b1p from the third-moment tensor of the whitened cases against its
    // definition, sum_ij G_ij^3 / n^2 with the n x n matrix
    // G = Xc S^-1 Xc' formed in full, for skewed data of several widths.
    struct Case {
        int n;
        int p;
    };
    for (const Case c : {Case{40, 1}, Case{60, 3}, Case{200, 10}, Case{90, 17}}) {
        SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.p));
        SeedRandom(static_cast<unsigned>(c.n * 100 + c.p));
        Matriz* x = Matriz::RandomNormal(c.n, c.p);
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.p; ++j) {
                double& v = x->m_elements[i][j];
                v = std::exp(0.5 * v) + (j > 0 ? 0.4 * x->m_elements[i][j - 1] : 0.0);
            }
        const Matriz* xc = x->Center();
        const Matriz* s = x->CovarianceMatrix()->MultiplyScalar(c.n / (c.n - 1.0));
        const Matriz* g = xc->MultiplyBy(s->Inverse())->MultiplyBy(xc->Transpose());
        double cubes = 0.0;
        double diagonalSquares = 0.0;
        for (int i = 0; i < c.n; ++i) {
            for (int j = 0; j < c.n; ++j) cubes += std::pow(g->m_elements[i][j], 3);
            diagonalSquares += g->m_elements[i][i] * g->m_elements[i][i];
        }
        const double b1p = cubes / (static_cast<double>(c.n) * c.n);
        const double b2p = diagonalSquares / c.n;
        const Matriz* r = x->MardiaTest();
        EXPECT_NEAR(At(r, 0), b1p, kInverseTol * b1p);
        EXPECT_NEAR(At(r, 6), b2p, kInverseTol * b2p);
    }
}

TEST_F(Descriptives, FrequencyBins)
{
    struct Case {
        const char* what;
        Matriz* data;
        std::vector<double> values;
        std::vector<double> counts;
    };
    const Case cases[] = {
        {"codes 1..5", MakeColumn({3, 1, 5, 2, 2, 4, 5, 5, 1}), {1, 2, 3, 4, 5}, {2, 2, 1, 1, 3}},
        // Bins of width 1 with edges -0.5, 0.5, 1.5, 2.5: 0.5 lies on an edge
        // and belongs to the bin above it.
        {"value on an edge", MakeColumn({0, 0.5, 1, 2}), {0, 1, 2}, {1, 2, 1}},
        // The range comes from every column, the counts from column 0.
        {"range of the whole object", MakeMatrix({{2, 1}, {3, 5}, {3, 1}}), {1, 2, 3, 4, 5}, {0, 1, 2, 0, 0}},
        // int(3.5) - int(1.5) = 2: three bins of width 1 from 1.5.
        {"non-integer extremes", MakeColumn({1.5, 2.4, 2.6, 3.5}), {1.5, 2.5, 3.5}, {1, 2, 1}},
        // One integer part: one bin holding every value.
        {"constant column", MakeColumn({3, 3, 3}), {3}, {3}},
        {"within one integer", MakeColumn({0.2, 0.8, 0.5}), {0.5}, {3}},
        {"no finite extremes", MakeColumn({1, std::numeric_limits<double>::infinity()}), {}, {}},
        {"empty", Matriz::Zeros(0, 1), {}, {}},
        {"range beyond any scale", MakeColumn({0, 1e12}), {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(MatricesNear(c.data->CategoryValues(), MakeColumn(c.values), 4 * kEps)) << c.what;
        EXPECT_TRUE(MatricesNear(c.data->FrequencyCounts(), MakeColumn(c.counts), 0)) << c.what;
    }
}

TEST_F(Descriptives, PercentileRank)
{
    Matriz* v = MakeColumn({3, 1, 4, 2});
    const std::pair<double, double> cases[] = {{2.5, 50}, {9, 99.995}, {0, 0}, {2, 25}, {4, 75}};
    for (auto [x, rank] : cases) EXPECT_NEAR(v->PercentileRank(x), rank, 4 * kEps * 100) << x;
}

TEST_F(Descriptives, RootMeanSquareOffDiagonalUsesTheUpperTriangle)
{
    Matriz* a = MakeMatrix({{1, 0.3, 0.2}, {0.3, 1, 0.4}, {0.2, 0.4, 1}});
    // Off by 0.1 above the diagonal; the diagonal and the lower triangle
    // differ too but do not count.
    Matriz* b = MakeMatrix({{5, 0.2, 0.3}, {9, 5, 0.5}, {9, 9, 5}});
    EXPECT_NEAR(a->RootMeanSquareOffDiagonal(b), 0.1, 4 * kEps);
    EXPECT_EQ(MakeMatrix({{1}})->RootMeanSquareOffDiagonal(MakeMatrix({{2}})), 0.0);
}

TEST_F(Descriptives, ConstantColumnLeavesOtherCorrelationsIntact)
{
    // A constant column has sd 0: its own correlations are not numbers, the
    // others are unaffected.
    Matriz* x = MakeMatrix({{1, 0.3, 2}, {2, 0.3, 4}, {4, 0.3, 8}});
    Matriz* r = x->CorrelationMatrix();
    EXPECT_EQ(At(x->ColumnStdDevs(), 0, 1), 0.0);
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isnan(At(r, 1, j)) && std::isnan(At(r, j, 1))) << j;
    EXPECT_NEAR(At(r, 0, 2), 1.0, 4 * kEps);
}

TEST_F(Descriptives, DegenerateShapesGiveResultsOfTheirShape)
{
    // Tiny and empty inputs reach every routine; the values are divisions by
    // zero, the point is that every result has the shape its input gives
    // (and, under the sanitizers, that nothing reads outside a matrix).
    auto shape = [](const Matriz* m) { return m ? std::make_pair(m->m_rows, m->m_cols) : std::make_pair(-1, -1); };
    struct Case {
        Matriz* x;
        int categories;  // distinct values
    };
    for (const Case& c : {Case{Matriz::Zeros(0, 0), 0}, Case{Matriz::Zeros(0, 2), 0}, Case{MakeMatrix({{5}}), 1},
                          Case{MakeColumn({2, 2}), 1}}) {
        const Matriz* x = c.x;
        const int n = x->m_rows, p = x->m_cols;
        SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(p));
        EXPECT_EQ(shape(x->ColumnSkewness()), std::make_pair(1, p));
        EXPECT_EQ(shape(x->ColumnKurtosis()), std::make_pair(1, p));
        EXPECT_EQ(shape(x->ColumnHarmonicMeans()), std::make_pair(1, p));
        EXPECT_EQ(shape(x->Standardize()), std::make_pair(n, p));
        EXPECT_EQ(shape(x->CorrelationMatrix()), std::make_pair(p, p));
        EXPECT_EQ(shape(x->CovarianceMatrix()), std::make_pair(p, p));
        EXPECT_EQ(shape(x->PartialCorrelations()), std::make_pair(p, p));
        EXPECT_EQ(shape(x->SquaredMultipleCorrelations()), std::make_pair(p, 1));
        // Without variables the chi-square df is 0, which the tail routine
        // reports as undefined.
        if (p > 0) {
            EXPECT_EQ(shape(x->MardiaTest()), std::make_pair(9, 1));
        }
        EXPECT_EQ(shape(x->FrequencyCounts()), std::make_pair(c.categories, 1));
        EXPECT_EQ(shape(x->CategoryValues()), std::make_pair(c.categories, 1));
        x->PercentileRank(1);
    }
}
