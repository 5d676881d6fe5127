/*
 * Tests the person-fit indices: the personal correlation rp between a participant's responses and
 * the item means, the weighted mean square index WMSI and the residual z. One test checks all
 * three against reference fixture values. It feeds them the loadings from a one-factor ULS fit of
 * the covariance matrix and correlation-preserving scores. The other tests cover empty
 * denominators, the index kind chosen for a factor count and rotation, and the report text for
 * imputed and complete data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "indices/factor_scores.h"
#include "indices/person_fit.h"
#include "tests/indices/index_testing.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::HasNoNonNumbers;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {

// The R reference fits the one-factor ULS solution with a general-purpose
// optimiser to a relative change of 1e-16; our sweeps stop at 1e-8 of the
// loss, which leaves the loadings within this.
constexpr double kLoadingTolerance = 1e-4;
// The indices are computed from the extracted loadings and carry their error, so they get a wider
// margin than rp, which depends only on the data and the means.
constexpr double kIndexTolerance = 1e-3;
constexpr double kExactTolerance = 1e-12;

using PersonFit = ArenaTest;

TEST_F(PersonFit, IndicesAgreeWithADirectComputation)
{
    auto ref = LoadMatrixFixture("indices/fixtures/quality_reference.txt");
    auto data = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = data["data"];
    const int n = X->m_rows, p = X->m_cols;
    const Matriz* means = X->ColumnMeans()->Transpose();

    const Matriz* rp = ComputePersonalCorrelations(X, means);
    for (int i = 0; i < n; ++i) {
        const double expected = ref["pf_rp"]->m_elements[i][0];
        // A NaN in the reference marks a participant with no rp, and the computed value must then
        // be NaN too.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(rp->m_elements[i][0]));
        else
            EXPECT_NEAR(rp->m_elements[i][0], expected, kExactTolerance);
    }

    const Matriz* S = X->CovarianceMatrix();
    Matriz* lambda = Matriz::Filled(p, 1, 0.0);
    double chi = 0.0;
    ASSERT_TRUE(Succeeded(ExtractUlsUnconstrained(S, 1, kPersonFitUlsTolerance, n, &lambda, &chi)));
    // The reference loadings are compared with their sign, so the solution is turned to a positive
    // column sum.
    if (lambda->ColumnSums()->m_elements[0][0] < 0) lambda = lambda->MultiplyScalar(-1.0);
    ASSERT_TRUE(MatricesNear(lambda, ref["pf_lambda"], kLoadingTolerance));
    Matriz* psi = Matriz::Filled(p, 1, 0.0);
    // These uniquenesses are on the covariance scale: each item's variance minus its squared
    // loading.
    for (int j = 0; j < p; ++j)
        psi->m_elements[j][0] = S->m_elements[j][j] - lambda->m_elements[j][0] * lambda->m_elements[j][0];
    const Matriz* f = ComputeCorrelationPreservingScores(X, lambda, Matriz::Identity(1), 1);
    EXPECT_TRUE(MatricesNear(f, ref["pf_f"], kIndexTolerance));
    EXPECT_TRUE(MatricesNear(ComputeWeightedMeanSquareIndex(X, means, psi, lambda, f), ref["pf_wmsi"],
                             kIndexTolerance));
    // WMSI takes the uniquenesses as a column, while z takes them as a diagonal matrix.
    EXPECT_TRUE(MatricesNear(ComputePersonResidualZ(X, psi->Diag(), lambda, f), ref["pf_z"], kIndexTolerance));
}

TEST_F(PersonFit, EmptyDenominatorsGiveNoNumber)
{
    // One item: WMSI has p - 1 = 0; one item and one factor leave z no
    // residual degrees of freedom.
    const Matriz* X = MakeMatrix({{1}, {2}, {3}});
    const Matriz* w = ComputeWeightedMeanSquareIndex(X, MakeColumn({2}), MakeColumn({0.5}), MakeColumn({0.5}),
                                                     MakeColumn({-1, 0, 1}));
    const Matriz* z = ComputePersonResidualZ(X, MakeMatrix({{0.5}}), MakeColumn({0.5}), MakeColumn({-1, 0, 1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(w->m_elements[i][0]));
        EXPECT_TRUE(std::isnan(z->m_elements[i][0]));
    }
    // A participant who follows the item means exactly has rp = 1; a single
    // category responder has none.
    const Matriz* rp = ComputePersonalCorrelations(MakeMatrix({{1, 2, 3}, {4, 4, 4}}), MakeColumn({1, 2, 3}));
    EXPECT_NEAR(rp->m_elements[0][0], 1.0, kExactTolerance);
    EXPECT_TRUE(std::isnan(rp->m_elements[1][0]));
}

TEST_F(PersonFit, OrthogonalSolutionsOfSeveralFactorsGetTheCorrelationOnly)
{
    struct Case {
        int factors, rotation, kind;
    };
    const Case cases[] = {{1, 0, 2}, {2, 1, 1}, {3, 15, 1}, {2, 16, 2}, {3, 28, 2}};
    // Each pair of factor count and rotation code maps to the listed kind; in this table, kind 1
    // occurs only with two or three factors.
    for (const Case& c : cases) EXPECT_EQ(PersonFitKind(c.factors, c.rotation), c.kind) << c.factors << " " << c.rotation;
}

TEST_F(PersonFit, ImputedSectionFlagsStrictlyAboveTheCutoff)
{
    // Four participants; the stored WMSI is the same in every imputed set, so
    // the averages are 1.75, 1.76, 0.5 and 3.
    const Matriz* X = MakeMatrix({{1, 2, 3, 4}, {2, 2, 2, 2}, {4, 3, 2, 1}, {1, 3, 2, 4}});
    const Matriz* w = MakeColumn({1.75, 1.76, 0.5, 3.0});
    std::vector<ImputedPersonFitSet> sets(5, ImputedPersonFitSet{X, w});
    // The list {2, 3, 5, 7} gives the printed case numbers of the four rows.
    const std::string text = CaptureReport(
        [&](ReportStream* r) { WritePersonFitIndicesImputed(X, 2, true, sets, {2, 3, 5, 7}, r); });
    const std::string flagged =
        "\nCases with high WMSI (value larger than   1.75) \n\n"
        "Case         WMSI             rp\n\n"
        "   3         1.760            SCR  \n"
        "   7         3.000            1.000  \n\n";
    // Case 2 averages exactly 1.75 and is absent from this list, so flagging is strictly above the
    // cutoff. Case 7's responses (1, 3, 2, 4) deviate from the item means (2, 2.5, 2.25, 2.75) in
    // proportion, so its rp is 1.
    EXPECT_NE(text.find(flagged), std::string::npos) << text;
    // Case 2's rp: the deviations (-1.5, -.5, .5, 1.5) and (-.375, .125, -.125, .375) have a cross
    // product of 1 and sums of squares 5 and .3125, so r = 1 / 1.25 = .8.
    EXPECT_NE(text.find("   2           1.750            0.800  \n"), std::string::npos) << text;
    // In the full listing, a flagged case carries "**" after its number.
    EXPECT_NE(text.find("   3**         1.760            SCR  \n"), std::string::npos);
    EXPECT_NE(text.find("\n**: Individual with a large Person-Fit Index value\nSCR: Single Category Response\n\n"),
              std::string::npos);
    EXPECT_TRUE(HasNoNonNumbers(text));
}

TEST_F(PersonFit, SectionsOnTheTwelveItemData)
{
    auto data = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = data["data"];
    // Both indices: the high-WMSI heading is written even without rows.
    const std::string both = CaptureReport([&](ReportStream* r) { WritePersonFitIndices(X, 2, true, {}, r); });
    // With 2 and true, both the WMSI and the rp columns are printed.
    EXPECT_NE(both.find("            WMSI              rp\n\n"), std::string::npos);
    EXPECT_NE(both.find("Cases with high WMSI (value larger than   2.00) \n\n"), std::string::npos);
    EXPECT_NE(both.find("Case           WMSI             rp\n\n"), std::string::npos);
    EXPECT_TRUE(HasNoNonNumbers(both));
    // rp only.
    const std::string rpOnly = CaptureReport([&](ReportStream* r) { WritePersonFitIndices(X, 1, false, {}, r); });
    EXPECT_NE(rpOnly.find("            Personal Correlation (rp)\n\nSmallest    "), std::string::npos);
    EXPECT_EQ(rpOnly.find("WMSI"), std::string::npos);
    EXPECT_TRUE(HasNoNonNumbers(rpOnly));
}

}  // namespace
