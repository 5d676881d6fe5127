#include "fit/classical_fit.h"

#include <gtest/gtest.h>

#include <string>

#include "fit/fit_indices.h"
#include "tests/fit/fit_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;
using kalder_testing::MakeMatrix;
using kalder_testing::ReadFixture;
using namespace fit_testing;

constexpr int kCorrelations = 2;
constexpr int kPolychoric = 3;
// The confirmatory model's degrees of freedom in the golden text.
constexpr double kCfaDf = 26.0;

class ClassicalFitTest : public kalder_testing::ArenaTest {
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        m_ref = LoadReference();
        m_s = m_ref.at("S");
    }

    // One call per solution: the section of the loadings' L L'.
    std::string NormalTheory(const char* loadings, int equivalence)
    {
        const Matriz* rc = ReproducedCommonMatrix(m_ref.at(loadings));
        const Matriz* sigma = ModelImpliedMatrix(m_s, rc);
        return CaptureReport([&](ReportStream* r) {
            WriteNormalTheoryFit(m_s, rc, sigma, kN, kP, kM, kFreeParameters, equivalence, r);
        });
    }
    std::string Uls(const char* loadings, int matrixType, double n = kN)
    {
        const Matriz* rc = ReproducedCommonMatrix(m_ref.at(loadings));
        const Matriz* sigma = ModelImpliedMatrix(m_s, rc);
        return CaptureReport(
            [&](ReportStream* r) { WriteUlsFit(m_s, rc, sigma, n, kP, kM, kFreeParameters, matrixType, r); });
    }

    std::map<std::string, Matriz*> m_ref;
    const Matriz* m_s = nullptr;
};

// The sections of an ML, a ULS and a principal-components solution of one
// data set, and the three other forms, against the text laid out in R with
// R's numbers.
TEST_F(ClassicalFitTest, SectionsMatchTheGoldenTextFromR)
{
    EXPECT_EQ(NormalTheory("loadings_ml", 1), ReadFixture("fit/fixtures/golden_ml.txt"));
    EXPECT_EQ(Uls("loadings_uls", kCorrelations), ReadFixture("fit/fixtures/golden_uls.txt"));
    EXPECT_EQ(Uls("loadings_pca", kCorrelations), ReadFixture("fit/fixtures/golden_pca.txt"));

    const Matriz* l = m_ref.at("loadings_uls");
    const Matriz* rc = ReproducedCommonMatrix(l);
    const Matriz* sigma = ModelImpliedMatrix(m_s, rc);
    // Minimum-rank communalities: .05 above those of LL', as in R.
    constexpr double kCommunalityShift = 0.05;
    Matriz* rcMinimumRank = ReproducedCommonMatrix(l);
    for (int i = 0; i < rcMinimumRank->m_rows; ++i) rcMinimumRank->m_elements[i][i] += kCommunalityShift;
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { WriteOverallFactorStatistics(l, rcMinimumRank, 10, 2, r); }),
              ReadFixture("fit/fixtures/golden_mrfa.txt"));
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { WriteReproducedVarianceFitEfa(l, m_s, rc, sigma, kP, kM, r); }),
              ReadFixture("fit/fixtures/golden_morgana.txt"));
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { WriteReproducedVarianceFitCfa(m_s, sigma, kCfaDf, r); }),
              ReadFixture("fit/fixtures/golden_cfa.txt"));
}

// The ML statistic of the section is psych's ML objective times N - 1 and
// lavaan's Wishart chi-square.
TEST_F(ClassicalFitTest, NormalTheoryStatisticAgreesWithPsychAndLavaan)
{
    const std::string text = NormalTheory("loadings_ml", 0);
    const double psychT = (kN - 1.0) * m_ref.at("ml_psych")->m_elements[0][0];
    const double lavaanT = m_ref.at("ml_lavaan")->m_elements[0][0];
    char expected[64];
    std::snprintf(expected, sizeof expected, "= %7.3f (P = ", psychT);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    std::snprintf(expected, sizeof expected, "= %7.3f (P = ", lavaanT);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(text.find("EQUIVALENCE TESTING"), std::string::npos);
}

TEST_F(ClassicalFitTest, WithoutASampleSizeOnlyTheGfiFamilyAndTheEigenvaluesAreWritten)
{
    const Matriz* rc = ReproducedCommonMatrix(m_ref.at("loadings_ml"));
    const Matriz* sigma = ModelImpliedMatrix(m_s, rc);
    const std::string text = CaptureReport(
        [&](ReportStream* r) { WriteNormalTheoryFit(m_s, rc, sigma, 0.0, kP, kM, kFreeParameters, 1, r); });
    // The golden section without its chi-square block and equivalence test.
    const std::string golden = ReadFixture("fit/fixtures/golden_ml.txt");
    const size_t chiStart = golden.find("             Root Mean");
    const size_t gfiStart = golden.find("                                 Goodness of Fit Index (GFI)");
    const size_t eqStart = golden.find("\n                                         EQUIVALENCE");
    const size_t eigenStart = golden.find("EIGENVALUES");
    const std::string expected = golden.substr(0, chiStart) + golden.substr(gfiStart, eqStart - gfiStart) +
                                 golden.substr(eigenStart);
    EXPECT_EQ(text, expected);
}

TEST_F(ClassicalFitTest, PolychoricUlsSectionHasNoChiSquareLines)
{
    const std::string golden = ReadFixture("fit/fixtures/golden_uls.txt");
    const size_t chiStart = golden.find("  Minimum Fit");
    const size_t gfiStart = golden.find("                                  Goodness of Fit Index (GFI)");
    const size_t eigenStart = golden.find("EIGENVALUES");
    const std::string expected = golden.substr(0, chiStart) + golden.substr(gfiStart, eigenStart - gfiStart) + "\n" +
                                 golden.substr(eigenStart);
    EXPECT_EQ(Uls("loadings_uls", kPolychoric), expected);
}

// Three variables and one factor leave no degrees of freedom: no P, NNFI,
// RMSEA, close-fit test or AGFI, and no band that pretends a fit.
TEST_F(ClassicalFitTest, NoDegreesOfFreedomSaysNotApplicable)
{
    const Matriz* s = MakeMatrix({{1.0, 0.5, 0.4}, {0.5, 1.0, 0.3}, {0.4, 0.3, 1.0}});
    const Matriz* l = MakeMatrix({{0.8}, {0.6}, {0.5}});
    const Matriz* rc = ReproducedCommonMatrix(l);
    const Matriz* sigma = ModelImpliedMatrix(s, rc);
    const std::string ml =
        CaptureReport([&](ReportStream* r) { WriteNormalTheoryFit(s, rc, sigma, 100.0, 3.0, 1.0, 6, 1, r); });
    EXPECT_NE(ml.find("(RMSEA) = not applicable\n"), std::string::npos) << ml;
    EXPECT_NE(ml.find("(NCP) = not applicable\n"), std::string::npos) << ml;
    EXPECT_NE(ml.find("Degrees of Freedom = 0\n"), std::string::npos) << ml;
    EXPECT_NE(ml.find("P = not applicable\n"), std::string::npos) << ml;
    EXPECT_NE(ml.find("(P = not applicable)\n"), std::string::npos) << ml;
    EXPECT_NE(ml.find("Tucker & Lewis) = not applicable\n"), std::string::npos) << ml;
    EXPECT_NE(ml.find("(AGFI) = not applicable\n"), std::string::npos) << ml;
    EXPECT_NE(ml.find("EQUIVALENCE TESTING"), std::string::npos) << ml;
    EXPECT_NE(ml.find("Not applicable"), std::string::npos) << ml;
    EXPECT_EQ(ml.find("nan"), std::string::npos) << ml;
    EXPECT_EQ(ml.find("inf"), std::string::npos) << ml;

    const std::string uls =
        CaptureReport([&](ReportStream* r) { WriteUlsFit(s, rc, sigma, 100.0, 3.0, 1.0, 6, kCorrelations, r); });
    EXPECT_NE(uls.find("(P = not applicable)\n"), std::string::npos) << uls;
    EXPECT_NE(uls.find("Tucker & Lewis) = not applicable\n"), std::string::npos) << uls;
    EXPECT_EQ(uls.find("nan"), std::string::npos) << uls;
}

// A Heywood loading makes Sigma indefinite: the product of pivots in
// absolute value would give a finite "chi-square"; the section says why it
// has none instead.
TEST_F(ClassicalFitTest, IndefiniteModelImpliedMatrixIsReported)
{
    const Matriz* s = MakeMatrix({{1.0, 0.3, 0.3, 0.3}, {0.3, 1.0, 0.3, 0.3}, {0.3, 0.3, 1.0, 0.3},
                                  {0.3, 0.3, 0.3, 1.0}});
    const Matriz* l = MakeMatrix({{1.2}, {0.9}, {0.2}, {0.2}});
    const Matriz* rc = ReproducedCommonMatrix(l);
    const Matriz* sigma = ModelImpliedMatrix(s, rc);
    ASSERT_FALSE(sigma->CholeskyUpper());
    const std::string text =
        CaptureReport([&](ReportStream* r) { WriteNormalTheoryFit(s, rc, sigma, 100.0, 4.0, 1.0, 8, 1, r); });
    EXPECT_NE(text.find("WARNING: The model-implied matrix is not positive definite"), std::string::npos) << text;
    EXPECT_EQ(text.find("Chi Square with"), std::string::npos) << text;
    EXPECT_EQ(text.find("excellent"), std::string::npos) << text;
    EXPECT_EQ(text.find("EQUIVALENCE"), std::string::npos) << text;
    EXPECT_NE(text.find("Goodness of Fit Index (GFI)"), std::string::npos) << text;
}

// Many items: the determinant of S underflows as a product of pivots, the
// Cholesky log-determinant does not. 600 equicorrelated items (r = .81) under
// their exact one-factor model: F = 0.
TEST_F(ClassicalFitTest, ManyItemsKeepAFiniteStatistic)
{
    constexpr int kItems = 600;
    constexpr double kLoading = 0.9;  // r = .81
    Matriz* l = Matriz::Filled(kItems, 1, kLoading);
    const Matriz* rc = ReproducedCommonMatrix(l);
    Matriz* s = ModelImpliedMatrix(Matriz::Identity(kItems), rc);
    ASSERT_EQ(s->Determinant(), 0.0);  // (1 - .81)^599 (1 + 599 .81) underflows
    const std::string text = CaptureReport(
        [&](ReportStream* r) { WriteNormalTheoryFit(s, rc, s, 500.0, kItems, 1.0, 2 * kItems, 0, r); });
    EXPECT_NE(text.find("(RMSEA) =   0.000; (between .000 and 0.010 : excellent)"), std::string::npos)
        << text.substr(0, 2000);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(text.find("WARNING"), std::string::npos);
}

}  // namespace
