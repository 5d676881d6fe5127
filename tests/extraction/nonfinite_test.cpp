// Matrices that hold values that are not numbers, singular regressions and
// numbers of factors out of range: every routine says it failed instead of
// returning numbers that look like a solution.
#include <gtest/gtest.h>

#include <cmath>

#include "extraction/dwls.h"
#include "extraction/extraction.h"
#include "extraction/morgana.h"
#include "extraction/mrfa.h"
#include "extraction/smoothing.h"
#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;

using NonFinite = ArenaTest;

namespace {

constexpr double kTolerance = 1e-10;

bool AllNaN(const Matriz* a)
{
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (!std::isnan(a->m_elements[i][j])) return false;
    return true;
}

// Five variables with correlations .3 and one NaN cell.
Matriz* MatrixWithNaN()
{
    Matriz* r = Matriz::Filled(5, 5, 0.3);
    for (int i = 0; i < 5; ++i) r->m_elements[i][i] = 1.0;
    r->m_elements[1][3] = r->m_elements[3][1] = std::nan("");
    return r;
}

}  // namespace

TEST_F(NonFinite, ExtractionsAndSmoothingsReportTheirFailure)
{
    const Matriz* r = MatrixWithNaN();
    Matriz* weights = Matriz::Filled(5, 2, 0.0);
    Matriz* loadings = Matriz::Filled(5, 2, 0.0);
    double explained = 0.0;
    EXPECT_EQ(ExtractPrincipalComponents(r, 2, &weights, &loadings, &explained), kStatusFailed | kStatusInvalidInput);
    EXPECT_TRUE(AllNaN(loadings));
    EXPECT_TRUE(AllNaN(weights));

    for (const bool bounded : {true, false}) {
        Matriz* uls = Matriz::Filled(5, 2, 0.0);
        double chi = 0.0;
        const ExtractionStatus status = bounded ? ExtractUls(r, 2, kTolerance, 100, &uls, &chi)
                                                : ExtractUlsUnconstrained(r, 2, kTolerance, 100, &uls, &chi);
        EXPECT_EQ(status, kStatusFailed | kStatusInvalidInput) << bounded;
        EXPECT_TRUE(AllNaN(uls)) << bounded;
        EXPECT_EQ(chi, -1.0) << bounded;
    }

    // DWLS: the ULS fit it starts from fails, and says so.
    Matriz* pairIndex = Matriz::Filled(10, 2, 0.0);
    for (int i = 0, row = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j, ++row) {
            pairIndex->m_elements[row][0] = i;
            pairIndex->m_elements[row][1] = j;
        }
    Matriz* dwls = Matriz::Filled(5, 2, 0.0);
    ExtractionStatus dwlsStatus = kStatusOk;
    ExtractDwls(r, Matriz::Identity(10), pairIndex, 2, kTolerance, &dwls, &dwlsStatus);
    EXPECT_FALSE(Succeeded(dwlsStatus));
    EXPECT_TRUE(AllNaN(dwls));

    // MORGANA: no pair ranks, and the fit fails instead of returning the
    // zero loadings of components of a NaN matrix.
    Matriz* morgana = Matriz::Filled(5, 1, 0.0);
    Matriz* fitted = Matriz::Filled(5, 5, 0.0);
    NumericalStatus morganaStatus = kStatusOk;
    EXPECT_EQ(ExtractMorgana(r, 1, 2, kTolerance, &morgana, &fitted, &morganaStatus)->m_rows, 0);
    EXPECT_EQ(morganaStatus, kStatusFailed | kStatusInvalidInput);
    EXPECT_TRUE(AllNaN(morgana));

    const struct {
        const char* name;
        Matriz* (*smooth)(const Matriz*, int*);
    } smoothings[] = {
        {"sweet", [](const Matriz* m, int* failed) {
             int factors = -1;
             return SweetSmoothing(m, nullptr, &factors, failed);
         }},
        {"ridge", [](const Matriz* m, int* failed) { return RidgeSmoothing(m, 100, failed); }},
        {"straight", [](const Matriz* m, int* failed) { return StraightSmoothing(m, nullptr, 100, failed); }},
        {"non-linear", [](const Matriz* m, int* failed) { return NonLinearSmoothing(m, 100, failed); }},
    };
    for (const auto& s : smoothings) {
        int failed = 0;
        const Matriz* smoothed = s.smooth(r, &failed);
        EXPECT_EQ(failed, 1) << s.name;
        // Never a NaN made into a number that passes as smoothed.
        const double cell = smoothed->m_elements[1][3];
        EXPECT_TRUE(std::isnan(cell) || smoothed->m_elements[0][1] == 0.0) << s.name << " " << cell;
    }
}

TEST_F(NonFinite, SingularRowRegressionKeepsFiniteUlsLoadings)
{
    // Four items correlating .49 (one factor, loadings .7) and an item
    // uncorrelated with them. With two factors the second is loaded by the
    // fifth item alone, so its row regression is singular: the fit still
    // reproduces every correlation, with finite loadings, and says the
    // loadings were not determined.
    Matriz* r = Matriz::Identity(5);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j) r->m_elements[i][j] = 0.49;
    Matriz* loadings = Matriz::Filled(5, 2, 0.0);
    double chi = 0.0;
    const ExtractionStatus status = ExtractUls(r, 2, 1e-12, 0, &loadings, &chi);
    EXPECT_TRUE(Succeeded(status));
    EXPECT_NE(status & kStatusNumericalIssue, 0u);
    const Matriz* fitted = loadings->MultiplyBy(loadings->Transpose());
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            EXPECT_TRUE(std::isfinite(fitted->m_elements[i][j]));
            if (i == j) continue;
            EXPECT_NEAR(fitted->m_elements[i][j], r->m_elements[i][j], 1e-6) << i << " " << j;
        }
}

TEST_F(NonFinite, NumbersOfFactorsOutOfRangeAreRefused)
{
    Matriz* r = Matriz::Identity(4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j) r->m_elements[i][j] = 0.4;
    // More components than variables once wrote past the loadings.
    Matriz* weights = Matriz::Filled(4, 5, 0.0);
    Matriz* loadings = Matriz::Filled(4, 5, 0.0);
    double explained = 0.0;
    EXPECT_EQ(ExtractPrincipalComponents(r, 5, &weights, &loadings, &explained), kStatusFailed | kStatusInvalidInput);
    Matriz* none = Matriz::Filled(4, 1, 0.0);
    EXPECT_EQ(ExtractUls(r, 0, kTolerance, 0, &none, nullptr), kStatusFailed | kStatusInvalidInput);
    for (const int m : {0, 4}) {
        Matriz* l = Matriz::Filled(4, 1, 0.0);
        Matriz* reproduced = Matriz::Filled(4, 4, 0.0);
        double objective = 0.0;
        EXPECT_EQ(ExtractMrfa(r, m, 1, &l, &reproduced, &objective), kStatusFailed | kStatusInvalidInput) << m;
        EXPECT_EQ(l, nullptr) << m;
        EXPECT_EQ(objective, -1.0) << m;
    }
}
