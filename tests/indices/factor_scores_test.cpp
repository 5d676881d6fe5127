/*
 * Checks the linear factor-score and reliability routines against a reference fixture whose
 * matrices are looked up by name. Each test loads the fixed solution with LoadSolution, allocates
 * the caller-made outputs with Outputs, and calls a scoring routine with score type 1 (factor
 * metric) or 2 (T-scores of mean 50 and SD 10). The results are compared with stored reference
 * matrices, with closed forms computed by hand, or with the output of a second routine.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "indices/factor_scores.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {

// Scores of N = 300 through a 12 x 12 inverse agree with R's to rounding.
constexpr double kScoreTolerance = 1e-9;

// Holds the fixture map and pointers into it. n is the row count of the data (participants) and m
// the column count of the loadings (factors).
struct Solution {
    std::map<std::string, Matriz*> ref;
    Matriz* X = nullptr;
    Matriz* L = nullptr;
    Matriz* Phi = nullptr;
    Matriz* Psi = nullptr;
    int n = 0, m = 0;
};

Solution LoadSolution()
{
    Solution s;
    s.ref = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    s.X = s.ref["data"];
    s.L = s.ref["fa_loadings"];
    s.Phi = s.ref["fa_phi"];
    // The uniqueness fixture goes through Diag before use, in the same way as the hand-made psi in
    // ReliabilityClosedFormsAndGuards.
    s.Psi = s.ref["fa_uniquenesses"]->Diag();
    s.n = s.X->m_rows;
    s.m = s.L->m_cols;
    return s;
}

Matriz* Covariance(const Matriz* scores) { return scores->CovarianceMatrix(); }

// The four caller-made outputs of a linear scoring routine.
struct Outputs {
    // psd and rel are m x 1, one value per factor. lo and hi are n x m, one bound per participant
    // and factor. Their addresses are passed so the routine can write through them.
    Matriz* psd;
    Matriz* rel;
    Matriz* lo;
    Matriz* hi;
    Outputs(int n, int m)
        : psd(Matriz::Filled(m, 1, 0.0)), rel(Matriz::Filled(m, 1, 0.0)), lo(Matriz::Filled(n, m, 0.0)),
          hi(Matriz::Filled(n, m, 0.0))
    {
    }
};

using LinearScores = ArenaTest;

TEST_F(LinearScores, EapScoresAreThePsychRegressionScores)
{
    Solution s = LoadSolution();
    Outputs o(s.n, s.m);
    // Sigma is the sample correlation matrix of the data, so the EAP form must reproduce the
    // regression scores.
    const Matriz* g =
        ComputeLinearEapScores(s.X, s.L, s.Phi, s.X->CorrelationMatrix(), s.Psi, 1, &o.psd, &o.rel, &o.lo, &o.hi);
    const Matriz *psd = o.psd, *rel = o.rel, *hi = o.hi;
    EXPECT_TRUE(MatricesNear(g, s.ref["psych_thurstone_scores"], kScoreTolerance));
    EXPECT_TRUE(MatricesNear(g, s.ref["eap_scores"], kScoreTolerance));
    const Matriz* M = s.ref["eap_posterior_cov"];
    for (int k = 0; k < s.m; ++k) {
        EXPECT_NEAR(psd->m_elements[k][0], std::sqrt(M->m_elements[k][k]), 1e-12);
        EXPECT_NEAR(rel->m_elements[k][0], 1 - M->m_elements[k][k], 1e-12);
        // Row 7 is an arbitrary participant: each interval is half-width z times the one posterior
        // SD of its factor.
        EXPECT_NEAR(hi->m_elements[7][k] - g->m_elements[7][k], kNormal95Quantile * psd->m_elements[k][0], 1e-12);
    }
    // The closed-form reliabilities must equal the rel output, which is 1 minus the posterior
    // variance.
    EXPECT_TRUE(MatricesNear(ComputeOrionReliabilities(s.L, s.Phi, s.Psi), rel, 1e-12));
}

TEST_F(LinearScores, TScoreBoundsAreOnTheTScale)
{
    Solution s = LoadSolution();
    Outputs o(s.n, s.m);
    const Matriz* t =
        ComputeLinearEapScores(s.X, s.L, s.Phi, s.X->CorrelationMatrix(), s.Psi, 2, &o.psd, &o.rel, &o.lo, &o.hi);
    const Matriz *psd = o.psd, *lo = o.lo;
    const Matriz* g = s.ref["eap_scores"];
    const Matriz* M = s.ref["eap_posterior_cov"];
    const Matriz* means = t->ColumnMeans();
    const Matriz* sds = t->ColumnStdDevs();
    const Matriz* gsd = g->ColumnStdDevs();
    for (int k = 0; k < s.m; ++k) {
        EXPECT_NEAR(means->m_elements[0][k], 50.0, 1e-10);
        EXPECT_NEAR(sds->m_elements[0][k], 10.0, 1e-10);
        // One factor-metric posterior SD is 10 / SD(G) T points.
        const double expected = 10.0 * std::sqrt(M->m_elements[k][k]) / gsd->m_elements[0][k];
        EXPECT_NEAR(psd->m_elements[k][0], expected, 1e-9);
        // The lower bound uses the T-metric SD, not the factor-metric one.
        EXPECT_NEAR(lo->m_elements[3][k], t->m_elements[3][k] - kNormal95Quantile * expected, 1e-9);
    }
}

TEST_F(LinearScores, CorrelationPreservingScoresKeepPhi)
{
    Solution s = LoadSolution();
    // Factor solution: the scores' divisor-N covariance is Phi.
    const Matriz* f = ComputeCorrelationPreservingScores(s.X, s.L, s.Phi, 1);
    EXPECT_TRUE(MatricesNear(Covariance(f), s.Phi, 1e-10));
    // Component solution: the weights are the exact component weights and the
    // scores coincide with psych's tenBerge scores.
    const Matriz* c = ComputeCorrelationPreservingScores(s.X, s.ref["pc_loadings"], s.ref["pc_phi"], 1);
    EXPECT_TRUE(MatricesNear(c, s.ref["pc_tenberge_scores"], 1e-8));
    // Orthogonal solution: uncorrelated scores; T-scores 50 and 10.
    const Matriz* o = ComputeCorrelationPreservingScores(s.X, s.L, Matriz::Identity(s.m), 2);
    const Matriz* cov = Covariance(o);
    for (int a = 0; a < s.m; ++a)
        for (int b = 0; b < s.m; ++b) EXPECT_NEAR(cov->m_elements[a][b], a == b ? 100.0 : 0.0, 1e-8);
}

TEST_F(LinearScores, ImpliedFormEqualsLinearFormOnItsOwnSigma)
{
    // Theta = 0 and a Sigma whose diagonal L Phi L' + Psi is 1.
    Solution s = LoadSolution();
    Matriz* sigma = s.L->MultiplyBy(s.Phi)->MultiplyBy(s.L->Transpose());
    Matriz* psi = Matriz::Filled(s.L->m_rows, s.L->m_rows, 0.0);
    for (int i = 0; i < sigma->m_rows; ++i) {
        // Psi takes what is left of each unit variance: a communality of .64 leaves .36. Psi is a
        // full p x p matrix here, with zeros off the diagonal.
        psi->m_elements[i][i] = 1 - sigma->m_elements[i][i];
        sigma->m_elements[i][i] = 1.0;
    }
    Outputs x(s.n, s.m), y(s.n, s.m);
    const Matriz* a = ComputeLinearEapScores(s.X, s.L, s.Phi, sigma, psi, 1, &x.psd, &x.rel, &x.lo, &x.hi);
    // A theta of Zeros(12, 12) matches the twelve items of the fixture.
    const Matriz* b = ComputeLinearEapScoresImplied(s.X, s.L, s.Phi, psi, Matriz::Zeros(12, 12), 1, &y.psd, &y.rel,
                                                    &y.lo, &y.hi);
    EXPECT_TRUE(MatricesNear(a, b, 1e-10));
    EXPECT_TRUE(MatricesNear(x.psd, y.psd, 1e-10));
    EXPECT_TRUE(MatricesNear(ComputeOrionReliabilitiesImplied(s.L, s.Phi, psi, nullptr), x.rel, 1e-10));
}

TEST_F(LinearScores, ReliabilityClosedFormsAndGuards)
{
    // One factor: lambda' Psi^-1 lambda / (1 + lambda' Psi^-1 lambda).
    Matriz* l = MakeMatrix({{.8}, {.6}, {.5}});
    Matriz* psi = MakeMatrix({{.36}, {.64}, {.75}})->Diag();
    // .64/.36 + .36/.64 + .25/.75 = 1.778 + .5625 + .333 = 2.674, which gives q/(1+q) ≈ .728.
    const double q = .64 / .36 + .36 / .64 + .25 / .75;
    EXPECT_NEAR(ComputeOrionReliabilities(l, Matriz::Identity(1), psi)->m_elements[0][0], q / (1 + q), 1e-14);
    NumericalStatus status = kStatusOk;
    // The same reliability comes from the implied correlation L L' and the loadings alone.
    EXPECT_NEAR(ComputeFactorReliabilities(l->MultiplyBy(l->Transpose()), l, &status)->m_elements[0][0],
                q / (1 + q), 1e-14);
    EXPECT_EQ(status, kStatusOk);

    // A communality of exactly 1 (and one above it) is guarded and reported.
    Matriz* heywood = MakeMatrix({{1.0}, {.6}, {.5}});
    // A loading of 1.0 gives a communality of 1, so the uniqueness is 0.
    const Matriz* r = ComputeFactorReliabilities(heywood->MultiplyBy(heywood->Transpose()), heywood, &status);
    EXPECT_TRUE(std::isfinite(r->m_elements[0][0]));
    EXPECT_GT(r->m_elements[0][0], 0.999);
    EXPECT_EQ(status, kStatusHeywood);
    status = kStatusOk;
    // Covers a uniqueness of 0 and a negative one, -.1, in the same call.
    Matriz* zeroPsi = MakeMatrix({{0.0}, {.64}, {-.1}});
    EXPECT_TRUE(std::isfinite(ComputeOrionReliabilities(l, Matriz::Identity(1), zeroPsi, &status)->m_elements[0][0]));
    EXPECT_EQ(status, kStatusHeywood);

    // Equal weights: alpha = p / (p - 1) (1 - p / sum R).
    Matriz* R = MakeMatrix({{1, .5, .4}, {.5, 1, .3}, {.4, .3, 1}});
    // sum R = 3 + 2(.5 + .4 + .3) = 5.4, and 3/5.4 = .556, so alpha = 1.5 × .444 = .667.
    const double alpha = 1.5 * (1 - 3 / (3 + 2 * 1.2));
    EXPECT_NEAR(ComputeComponentReliabilities(R, Matriz::Filled(3, 1, 1.0))->m_elements[0][0], alpha, 1e-14);
    // Covariances are rescaled first; opposite weights give 0, not a negative.
    Matriz* S = R->MultiplyScalar(4.0);
    EXPECT_NEAR(ComputeComponentReliabilities(S, Matriz::Filled(3, 1, 1.0))->m_elements[0][0], alpha, 1e-14);
    EXPECT_EQ(ComputeComponentReliabilities(R, MakeMatrix({{1}, {-1}, {0}}))->m_elements[0][0], 0.0);
}

}  // namespace
