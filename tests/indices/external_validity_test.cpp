#include "indices/external_validity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;

constexpr double kMissingCode = -9.0;
constexpr double kTolerance = 1e-12;

// Pearson r by its definition, the independent check of the section's r.
double Pearson(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = static_cast<double>(x.size());
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / n;
        my += y[i] / n;
    }
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// Eight data-set rows kept from ten data-file rows (rows 3 and 7 dropped),
// two factors, two criteria. Criterion 2 is missing in file rows 2 and 9; a
// score of factor 1 equals the missing code, which must not matter.
struct Fixture {
    Matriz* rowMap = MakeColumn({1, 2, 4, 5, 6, 8, 9, 10});
    Matriz* scores = MakeMatrix({{0.3, -1.1},
                                 {-9.0, 0.2},
                                 {1.2, 0.8},
                                 {-0.4, -0.3},
                                 {0.9, 1.5},
                                 {-1.3, -0.6},
                                 {0.1, 0.4},
                                 {1.7, 0.9}});
    Matriz* values = MakeMatrix({{2, 5},
                                 {1, -9},
                                 {7, 7},
                                 {4, 3},
                                 {3, 4},
                                 {6, 6},
                                 {9, 9},
                                 {2, 1},
                                 {5, -9},
                                 {8, 2}});
    Matriz* missing = MakeMatrix({{0, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 0}});
    Matriz* reliabilities = MakeColumn({0.81, 0.64});
    Matriz* scoreReliabilities = MakeColumn({0.9, 0.49});
    ExternalCriteria criteria{values, missing, reliabilities, 2, nullptr, false};
};

// The observed pairs of criterion e: file rows of the kept data-set rows.
void ObservedPairs(const Fixture& f, int e, int k, std::vector<double>* x, std::vector<double>* y)
{
    for (int i = 0; i < f.rowMap->m_rows; ++i) {
        const int r = static_cast<int>(f.rowMap->m_elements[i][0]) - 1;
        if (f.missing->m_elements[r][e] != 0.0) continue;
        x->push_back(f.values->m_elements[r][e]);
        y->push_back(f.scores->m_elements[i][k]);
    }
}

TEST(ExternalValidity, ObservedWayRecomputedFromTheScores)
{
    MatrixScope scope;
    Fixture f;
    bool failed = true;
    const auto pairs = PairCriteria(f.rowMap, f.scores, f.criteria, nullptr, &failed);
    EXPECT_FALSE(failed);
    const ExternalValidityTable t =
        ComputeExternalValidity(f.scores, f.scoreReliabilities, pairs, f.reliabilities, 0, 0);
    ASSERT_EQ(t.n, (std::vector<int>{8, 6}));  // file row 2 kept but missing on criterion 2; row 9 likewise
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k < 2; ++k) {
            std::vector<double> x, y;
            ObservedPairs(f, e, k, &x, &y);
            const double r = Pearson(x, y);
            const ExternalValidityCell& cell = t.cells[e][k];
            EXPECT_NEAR(cell.r, r, kTolerance) << e << k;
            EXPECT_NEAR(cell.disR,
                        r / std::sqrt(f.scoreReliabilities->m_elements[k][0] * f.reliabilities->m_elements[e][0]),
                        kTolerance);
        }
}

// The imputed way flags the criterion cells that the missing matrix marks,
// whatever their value, and never a score cell (one score equals the code).
TEST(ExternalValidity, ImputationFlagsComeFromTheMissingMatrixOnly)
{
    MatrixScope scope;
    Fixture f;
    f.criteria.impute = true;
    // Made here: matrices made inside the imputer belong to the pairing's scope.
    Matriz* seenFlags = Matriz::Filled(8, 4, -1.0);
    const MissingValueImputer imputer = [&](const Matriz* data, const Matriz* flags) {
        Matriz* out = Matriz::Filled(data->m_rows, data->m_cols, 0.0);
        for (int i = 0; i < data->m_rows; ++i)
            for (int j = 0; j < data->m_cols; ++j) {
                seenFlags->m_elements[i][j] = flags->m_elements[i][j];
                out->m_elements[i][j] = flags->m_elements[i][j] != 0.0 ? 5.0 : data->m_elements[i][j];
            }
        return out;
    };
    bool failed = true;
    const auto pairs = PairCriteria(f.rowMap, f.scores, f.criteria, imputer, &failed);
    EXPECT_FALSE(failed);
    for (int i = 0; i < 8; ++i) {
        const int r = static_cast<int>(f.rowMap->m_elements[i][0]) - 1;
        EXPECT_EQ(seenFlags->m_elements[i][0], 0.0);
        EXPECT_EQ(seenFlags->m_elements[i][1], 0.0);
        EXPECT_EQ(seenFlags->m_elements[i][2], 0.0);
        EXPECT_EQ(seenFlags->m_elements[i][3], f.missing->m_elements[r][1]);
    }
    ASSERT_EQ(pairs[1].values.size(), 8u);
    EXPECT_EQ(pairs[1].values[1], 5.0);  // file row 2, imputed
    // An imputer that cannot impute leaves the observed way.
    const auto fallback = PairCriteria(f.rowMap, f.scores, f.criteria,
                                       [](const Matriz*, const Matriz*) -> Matriz* { return nullptr; }, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(fallback[1].values.size(), 6u);
}

TEST(ExternalValidity, MarksAgainstTheStandardErrorOfNPairs)
{
    struct Case {
        double r;
        int n;
        int mark;
    };
    // n = 4: the standard error is 1, so the points are 1.96 and 2.56 themselves.
    const Case cases[] = {{1.96, 4, 0}, {1.9601, 4, 1}, {-1.9601, 4, 1}, {2.56, 4, 1}, {2.5601, 4, 2},
                          {-2.5601, 4, 2}, {0.99, 3, -1}, {0.5, 0, -1}};
    for (const Case& c : cases) EXPECT_EQ(CorrelationMark(c.r, c.n), c.mark) << c.r << " " << c.n;
}

// What cannot be computed prints "--" (no nan, no inf): a criterion with
// three pairs gets r but no mark, a reliability of 0 leaves dis-r out, a
// criterion without observed values has neither.
TEST(ExternalValidity, GuardsPrintDashes)
{
    MatrixScope scope;
    Fixture f;
    Matriz* missing = Matriz::Filled(10, 2, 1.0);
    for (int r : {0, 3, 4}) missing->m_elements[r][0] = 0.0;  // three observed values of criterion 1
    f.missing = missing;
    f.criteria.missing = missing;
    Matriz* reliabilities = MakeColumn({0.81, 0.0});
    f.criteria.reliabilities = reliabilities;
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteExternalValidityStudy(f.rowMap, f.scores, f.scoreReliabilities, f.criteria, nullptr, 0, report);
    });
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("*"), text.find("    *: significant at 0.05") + 4);
    EXPECT_NE(text.find("V   2        0        --         --          --         --      \n"), std::string::npos)
        << text;
    std::vector<double> x, y;
    ObservedPairs(f, 0, 0, &x, &y);
    char expected[64];
    std::snprintf(expected, sizeof expected, "V   1        3    % 4.3f     ", Pearson(x, y));
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST(ExternalValidity, PlainSectionLayout)
{
    MatrixScope scope;
    Fixture f;
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteExternalValidityStudy(f.rowMap, f.scores, f.scoreReliabilities, f.criteria, nullptr, 1, report);
    });
    const std::string head =
        "EXTERNAL VALIDITY STUDY\n\n"
        "                   F 1                    GF               \n\n"
        "Variable     N     r          dis-r       r          dis-r       \n"
        "                   ===================    ===================    \n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("dis-r: Disattenuated zero-order correlation"), std::string::npos);
}

// Bootstrap form: a strong correlation is marked on r (its interval lies
// above 0 and holds r); dis-r carries its interval but no mark.
TEST(ExternalValidity, BootstrapIntervalsMarkROnly)
{
    MatrixScope scope;
    SeedRandom(20261212);
    const int n = 40;
    Matriz* rowMap = Matriz::Filled(n, 1, 0.0);
    Matriz* scores = Matriz::Filled(n, 1, 0.0);
    Matriz* values = Matriz::Filled(n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        rowMap->m_elements[i][0] = i + 1;
        scores->m_elements[i][0] = std::sin(i * 1.3);
        values->m_elements[i][0] = std::sin(i * 1.3) + 0.3 * std::cos(i * 2.9);
    }
    Matriz* missing = Matriz::Filled(n, 1, 0.0);
    const ExternalCriteria criteria{values, missing, MakeColumn({0.8}), 1, nullptr, false};
    bool failed = false;
    const auto pairs = PairCriteria(rowMap, scores, criteria, nullptr, &failed);
    const ExternalValidityTable t = ComputeExternalValidity(scores, MakeColumn({0.9}), pairs, criteria.reliabilities,
                                                            200, 90);
    const ExternalValidityCell& c = t.cells[0][0];
    ASSERT_TRUE(c.intervals);
    EXPECT_EQ(c.mark, 1);
    EXPECT_LT(c.rLower, c.r);
    EXPECT_GT(c.rUpper, c.r);
    EXPECT_NEAR(c.disLower, c.rLower / std::sqrt(0.9 * 0.8), kTolerance);
    const std::string text =
        CaptureReport([&](ReportStream* report) { WriteExternalValidityTable(t, criteria, 0, 90, report); });
    EXPECT_NE(text.find("r       BOOTSTRAP  90%  CI    dis-r   BOOTSTRAP  90%  CI"), std::string::npos);
    EXPECT_EQ(text.find(" * ("), text.rfind(" * ("));  // one mark: r's
    EXPECT_NE(text.find("    *: significant index at 0.10\n"), std::string::npos);
}

}  // namespace
