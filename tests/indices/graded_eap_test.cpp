#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "indices/graded_eap.h"
#include "platform/progress.h"
#include "platform/scripted_services.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeMatrix;

namespace {

// Sums over the same grid in another order agree to rounding.
constexpr double kQuadratureTolerance = 1e-10;

struct Outputs {
    Matriz* psd;
    Matriz* rel;
    Matriz* lo;
    Matriz* hi;
    Outputs(int n, int m)
        : psd(Matriz::Filled(n, m, 0.0)), rel(Matriz::Filled(n, m, 0.0)), lo(Matriz::Filled(n, m, 0.0)),
          hi(Matriz::Filled(n, m, 0.0))
    {
    }
};

Matriz* Score(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* tau, const Matriz* psi,
              const Matriz* theta, int scoreType, Outputs& o, int nodes, const Matriz* minima = nullptr,
              GradedEapDiagnostics* d = nullptr)
{
    return ComputeGradedEapScores(X, L, Phi, tau, psi, theta, scoreType, &o.psd, &o.rel, &o.lo, &o.hi, 0, nodes,
                                  minima, d);
}

// The graded model written out directly: the posterior of one participant
// (codes from 0) summed over every node of the Q^m grid, with the normal
// prior of correlation Phi and the logistic ogive of slope 1.702 / s_j.
struct Posterior {
    std::vector<double> mean, variance;
};

Posterior BruteForce(const std::vector<int>& codes, const Matriz* L, const Matriz* Phi, const Matriz* tau,
                     const std::vector<double>& s, int Q)
{
    const int m = L->m_cols, p = L->m_rows, K = tau->m_cols;
    const Matriz* phiInverse = Phi->Inverse();
    auto F = [](double t, double eta, double sj) {
        // Capped at .9999; only an exact 0 (underflow) is raised to 1e-4.
        const double v = 1.0 / (1.0 + std::exp(-1.702 * (t - eta) / sj));
        return std::min(0.9999, v == 0.0 ? 1e-4 : v);
    };
    long G = 1;
    for (int k = 0; k < m; ++k) G *= Q;
    double W = 0;
    std::vector<double> s1(m, 0.0), s2(m, 0.0), th(m);
    for (long r = 0; r < G; ++r) {
        long v = r;
        for (int k = m - 1; k >= 0; --k, v /= Q) th[k] = -4.0 + (v % Q) * 8.0 / (Q - 1);
        double quad = 0;
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) quad += th[a] * phiInverse->m_elements[a][b] * th[b];
        double w = std::exp(-quad / 2);
        for (int j = 0; j < p; ++j) {
            double eta = 0;
            for (int k = 0; k < m; ++k) eta += L->m_elements[j][k] * th[k];
            const int x = codes[j];
            const double up = x < K ? F(tau->m_elements[j][x], eta, s[j]) : 1.0;
            const double lo = x > 0 ? F(tau->m_elements[j][x - 1], eta, s[j]) : 0.0;
            w *= up - lo;
        }
        W += w;
        for (int k = 0; k < m; ++k) {
            s1[k] += w * th[k];
            s2[k] += w * th[k] * th[k];
        }
    }
    Posterior post;
    for (int k = 0; k < m; ++k) {
        post.mean.push_back(s1[k] / W);
        post.variance.push_back(s2[k] / W - (s1[k] / W) * (s1[k] / W));
    }
    return post;
}

std::vector<double> ResidualSds(const Matriz* L, const Matriz* Phi)
{
    const Matriz* common = L->MultiplyBy(Phi)->MultiplyBy(L->Transpose());
    std::vector<double> s;
    for (int j = 0; j < L->m_rows; ++j) s.push_back(std::sqrt(1 - common->m_elements[j][j]));
    return s;
}

Matriz* UniqueVariances(const std::vector<double>& s)
{
    Matriz* psi = Matriz::Filled(static_cast<int>(s.size()), 1, 0.0);
    for (size_t j = 0; j < s.size(); ++j) psi->m_elements[j][0] = s[j] * s[j];
    return psi;
}

using GradedEap = ArenaTest;

TEST_F(GradedEap, AgreesWithDirectQuadrature)
{
    auto ref = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = ref["data"];
    const Matriz* tau = ref["poly_thresholds"];
    struct Case {
        const char* loadings;
        const char* phi;
        int participants;  // checked by the direct sum
        int nodes;         // option; 0 takes the count for m
        int expectedQ;
    };
    const Case cases[] = {{"poly1_loadings", nullptr, 300, 0, 21}, {"poly3_loadings", "poly3_phi", 25, 0, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loadings);
        const Matriz* L = ref[c.loadings];
        const int m = L->m_cols, n = X->m_rows;
        const Matriz* Phi = c.phi ? ref[c.phi] : Matriz::Identity(1);
        const std::vector<double> s = ResidualSds(L, Phi);
        EXPECT_EQ(GradedNodeCount(c.nodes, m), c.expectedQ);
        Outputs o(n, m);
        GradedEapDiagnostics d;
        const Matriz* eap = Score(X, L, Phi, tau, UniqueVariances(s), nullptr, 1, o, c.nodes, nullptr, &d);
        EXPECT_EQ(d.invalidResponses + d.missingScores, 0);
        EXPECT_LT(d.patterns, n + 1);
        for (int i = 0; i < c.participants; ++i) {
            std::vector<int> codes;
            for (int j = 0; j < X->m_cols; ++j) codes.push_back(static_cast<int>(X->m_elements[i][j]) - 1);
            const Posterior post = BruteForce(codes, L, Phi, tau, s, c.expectedQ);
            for (int k = 0; k < m; ++k) {
                EXPECT_NEAR(eap->m_elements[i][k], post.mean[k], kQuadratureTolerance);
                EXPECT_NEAR(o.psd->m_elements[i][k], std::sqrt(post.variance[k]), kQuadratureTolerance);
                EXPECT_NEAR(o.rel->m_elements[i][k], 1 - post.variance[k], kQuadratureTolerance);
                EXPECT_NEAR(o.hi->m_elements[i][k], post.mean[k] + 1.64485362695147 * std::sqrt(post.variance[k]),
                            1e-9);
            }
        }
    }
}

TEST_F(GradedEap, TScoresAndTheirPosteriorSds)
{
    auto ref = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = ref["data"];
    const Matriz* L = ref["poly1_loadings"];
    const Matriz* Phi = Matriz::Identity(1);
    Matriz* psi = UniqueVariances(ResidualSds(L, Phi));
    Outputs a(300, 1), t(300, 1);
    const Matriz* eap = Score(X, L, Phi, ref["poly_thresholds"], psi, nullptr, 1, a, 0);
    const Matriz* ts = Score(X, L, Phi, ref["poly_thresholds"], psi, nullptr, 2, t, 0);
    const double sd = eap->ColumnStdDevs()->m_elements[0][0];
    EXPECT_NEAR(ts->ColumnMeans()->m_elements[0][0], 50.0, 1e-9);
    EXPECT_NEAR(ts->ColumnStdDevs()->m_elements[0][0], 10.0, 1e-9);
    for (int i = 0; i < 300; i += 37) {
        EXPECT_NEAR(t.psd->m_elements[i][0], a.psd->m_elements[i][0] * 10 / sd, 1e-9);
        EXPECT_NEAR(t.lo->m_elements[i][0], ts->m_elements[i][0] - 1.64485362695147 * t.psd->m_elements[i][0],
                    1e-9);
    }
}

TEST_F(GradedEap, ResponseCodesAreCheckedPerItem)
{
    // Item 1 codes 1..3, item 2 codes 2..4 (its own lowest code is 2), two
    // thresholds each. Participant 3 has a code above the top category and
    // participant 4 a code that is not an integer; both are left out of the
    // likelihood of that item and reported.
    Matriz* X = MakeMatrix({{1, 2}, {2, 3}, {3, 4}, {1, 9}, {2.5, 3}, {3, 2}});
    Matriz* L = MakeMatrix({{.7}, {.6}});
    Matriz* tau = MakeMatrix({{-.5, .5}, {-.4, .6}});
    Matriz* psi = MakeMatrix({{.51}, {.64}});
    Outputs o(6, 1);
    GradedEapDiagnostics d;
    const Matriz* eap = Score(X, L, Matriz::Identity(1), tau, psi, nullptr, 1, o, 21, nullptr, &d);
    EXPECT_EQ(d.invalidResponses, 2);
    EXPECT_EQ(d.itemsWithInvalidResponses, 2);
    EXPECT_EQ(d.missingScores, 0);
    // Participant 1's lowest codes are category 0 of both items: the score is
    // the same as participant 4's item 1 alone would not give.
    const Posterior both = BruteForce({0, 0}, L, Matriz::Identity(1), tau, {std::sqrt(.51), .8}, 21);
    EXPECT_NEAR(eap->m_elements[0][0], both.mean[0], kQuadratureTolerance);
    EXPECT_LT(eap->m_elements[0][0], 0.0);
    // Participant 4: item 1 only.
    Matriz* L1 = MakeMatrix({{.7}});
    const Posterior first = BruteForce({0}, L1, Matriz::Identity(1), tau->Submatrix(1, 1, 1, 2), {std::sqrt(.51)}, 21);
    EXPECT_NEAR(eap->m_elements[3][0], first.mean[0], kQuadratureTolerance);

    // The minima the thresholds refer to can be given: item 2 then counts from 1.
    Matriz* minima = MakeMatrix({{1}, {1}});
    Score(X, L, Matriz::Identity(1), tau, psi, nullptr, 1, o, 21, minima, &d);
    EXPECT_EQ(d.invalidResponses, 3);  // 9 and 2.5 as before, 4 - 1 = 3 above K = 2

    char name[] = "/tmp/kalder_graded_XXXXXX";
    const int fd = mkstemp(name);
    ReportStream report = fdopen(fd, "w");
    WriteGradedEapWarnings(d, &report);
    std::fclose(report);
    FILE* in = std::fopen(name, "r");
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, in));
    std::fclose(in);
    std::remove(name);
    EXPECT_EQ(std::string(line),
              "WARNING: 3 responses in 2 items are not valid category codes of their item; they were left out of the "
              "ORION scores.\n");
}

TEST_F(GradedEap, AThresholdAtZeroIsAThreshold)
{
    // A dichotomous item split at its median has the threshold 0: category 0
    // is then no certainty, and the two response values give scores of
    // opposite sign.
    Matriz* X = MakeMatrix({{0, 0}, {1, 1}});
    Matriz* L = MakeMatrix({{.8}, {.8}});
    Matriz* tau = MakeMatrix({{0.0}, {0.0}});
    Matriz* psi = MakeMatrix({{.36}, {.36}});
    Outputs o(2, 1);
    const Matriz* eap = Score(X, L, Matriz::Identity(1), tau, psi, nullptr, 1, o, 21);
    EXPECT_LT(eap->m_elements[0][0], -0.5);
    EXPECT_NEAR(eap->m_elements[0][0], -eap->m_elements[1][0], 1e-12);
}

TEST_F(GradedEap, ScoresThatCannotBeComputedAreMissingAndCountedOnce)
{
    Matriz* X = MakeMatrix({{1, 2}, {2, 1}, {1, 1}});
    Matriz* L = MakeMatrix({{.7}, {.6}});
    Matriz* tau = MakeMatrix({{std::nan("")}, {0.1}});
    Matriz* psi = MakeMatrix({{.51}, {.64}});
    Outputs o(3, 1);
    GradedEapDiagnostics d;
    const Matriz* eap = Score(X, L, Matriz::Identity(1), tau, psi, nullptr, 2, o, 21, nullptr, &d);
    EXPECT_EQ(d.missingScores, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(eap->m_elements[i][0]));
        EXPECT_TRUE(std::isnan(o.lo->m_elements[i][0]));
    }
}

TEST_F(GradedEap, CancellingResidualCorrelationsAreNotTheIdentity)
{
    // Off-diagonal residual correlations +.3 and -.3 sum to 0, so the matrix
    // sums to its order; it still frees two pairs, and the EAP shrinks by
    // c = [Phi L' S1^-1 L Phi] / [Phi L' S0^-1 L Phi].
    Matriz* L = MakeMatrix({{.7}, {.6}, {.5}, {.6}});
    Matriz* psi = MakeMatrix({{.51}, {.64}, {.75}, {.64}});
    Matriz* theta = Matriz::Identity(4);
    theta->m_elements[0][1] = theta->m_elements[1][0] = 0.3;
    theta->m_elements[2][3] = theta->m_elements[3][2] = -0.3;
    Matriz* tau = MakeMatrix({{-.5, .5}, {-.4, .6}, {-.2, .7}, {-.6, .3}});
    Matriz* X = MakeMatrix({{0, 1, 2, 1}, {2, 2, 2, 2}, {0, 0, 1, 0}});
    Outputs a(3, 1), b(3, 1);
    const Matriz* plain = Score(X, L, Matriz::Identity(1), tau, psi, Matriz::Identity(4), 1, a, 21);
    const Matriz* freed = Score(X, L, Matriz::Identity(1), tau, psi, theta, 1, b, 21);
    auto implied = [&](bool withTheta) {
        Matriz* s = L->MultiplyBy(L->Transpose());
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (i != j && withTheta)
                    s->m_elements[i][j] += std::sqrt(psi->m_elements[i][0] * psi->m_elements[j][0]) *
                                           theta->m_elements[i][j];
        for (int i = 0; i < 4; ++i) s->m_elements[i][i] = 1.0;
        return L->Transpose()->MultiplyBy(s->Inverse())->MultiplyBy(L)->m_elements[0][0];
    };
    const double c = implied(true) / implied(false);
    ASSERT_GT(std::fabs(c - 1), 1e-3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(freed->m_elements[i][0], c * plain->m_elements[i][0], 1e-12);
}

TEST_F(GradedEap, ProgressMovesOncePerParticipant)
{
    auto ref = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* L = ref["poly1_loadings"];
    RecordingProgress recording;
    {
        ScopedService<ProgressService> installed(recording);
        Outputs o(300, 1);
        Score(ref["data"], L, Matriz::Identity(1), ref["poly_thresholds"],
              UniqueVariances(ResidualSds(L, Matriz::Identity(1))), nullptr, 1, o, 0);
    }
    const std::vector<int> percents = recording.Percents(ProgressStage::OrionScores);
    ASSERT_EQ(percents.size(), 300u);
    EXPECT_EQ(percents[150], 50);
    // A time estimate every eleventh participant, and the cleared line.
    ASSERT_EQ(recording.m_details.size(), 300u / 11 + 1);
    EXPECT_EQ(recording.m_details.back(), " ");
}

TEST_F(GradedEap, TheGridIsBoundedAndSaysSo)
{
    // The grid keeps at most 2^18 points: fewer nodes per factor as the
    // factors grow, none at all once three nodes per factor are too many.
    const struct {
        int option, m, used;
    } grids[] = {{100, 1, 100}, {100, 2, 100}, {100, 3, 64}, {20, 4, 20}, {20, 5, 12},
                 {0, 6, 7},     {0, 7, 5},     {0, 11, 3},  {0, 12, 0}};
    for (const auto& c : grids) EXPECT_EQ(GradedGridNodes(c.option, c.m), c.used) << c.m;

    // Three factors asked with 100 nodes are scored exactly as with 64.
    auto ref = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* X = ref["data"]->Submatrix(1, 1, 10, ref["data"]->m_cols);
    const Matriz* L = ref["poly3_loadings"];
    const Matriz* Phi = ref["poly3_phi"];
    Matriz* psi = UniqueVariances(ResidualSds(L, Phi));
    Outputs asked(10, 3), bounded(10, 3);
    GradedEapDiagnostics d;
    const Matriz* a = Score(X, L, Phi, ref["poly_thresholds"], psi, nullptr, 1, asked, 100, nullptr, &d);
    const Matriz* b = Score(X, L, Phi, ref["poly_thresholds"], psi, nullptr, 1, bounded, 64);
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a->m_elements[i][k], b->m_elements[i][k]);
    EXPECT_EQ(d.nodesRequested, 100);
    EXPECT_EQ(d.nodesUsed, 64);
    EXPECT_THAT(CaptureReport([&](ReportStream* r) { WriteGradedEapWarnings(d, r); }),
                ::testing::StartsWith("WARNING: 100 nodes per factor give 1000000 grid points for 3 factors; the "
                                      "ORION scores were computed with 64 nodes per factor (262144 points).\n"));

    // Twelve factors: no grid; every score is missing and the report says why.
    Matriz* L12 = Matriz::Filled(4, 12, 0.2);
    Matriz* X12 = MakeMatrix({{1, 2, 1, 2}, {2, 2, 1, 1}});
    Outputs none(2, 12);
    GradedEapDiagnostics d12;
    const Matriz* e12 = Score(X12, L12, Matriz::Identity(12), MakeMatrix({{0}, {0}, {0}, {0}}),
                              Matriz::Filled(4, 1, 0.52), nullptr, 1, none, 7, nullptr, &d12);
    EXPECT_EQ(d12.missingScores, 2);
    EXPECT_TRUE(std::isnan(e12->m_elements[1][11]));
    EXPECT_EQ(CaptureReport([&](ReportStream* r) { WriteGradedEapWarnings(d12, r); }),
              "WARNING: A grid of 12 factors has more than 262144 points even with 3 nodes per factor; the ORION "
              "scores of the graded model could not be computed.\n"
              "WARNING: The ORION scores of 2 participants could not be computed; they are reported as missing.\n");
}

TEST_F(GradedEap, ALikelihoodThatUnderflowsIsSummedOnTheLogScale)
{
    // 1200 items of one factor answered 0, 1, 0, 1, ...: the likelihood is
    // [P0 P1]^600, below the smallest double at every node, and symmetric
    // about 0 with loadings of one sign. The log-scale sums give the
    // posterior of the direct sum written with the log of one pair (loadings
    // of .02 keep that posterior wide).
    constexpr int kItems = 1200;
    constexpr double kLoading = 0.02;
    Matriz* L = Matriz::Filled(kItems, 1, kLoading);
    Matriz* tau = Matriz::Zeros(kItems, 1);
    Matriz* psi = Matriz::Filled(kItems, 1, 1 - kLoading * kLoading);
    Matriz* X = Matriz::Zeros(1, kItems);
    for (int j = 1; j < kItems; j += 2) X->m_elements[0][j] = 1;
    Matriz* minima = Matriz::Zeros(kItems, 1);
    Outputs o(1, 1);
    GradedEapDiagnostics d;
    const Matriz* eap = Score(X, L, Matriz::Identity(1), tau, psi, nullptr, 1, o, 21, minima, &d);
    EXPECT_EQ(d.missingScores, 0);
    double largest = -INFINITY, w = 0, s2 = 0;
    std::vector<double> logs;
    for (int g = 0; g < 21; ++g) {
        const double t = -4 + g * 0.4;
        const double below = LogisticResponse(kLoading * t, 0, std::sqrt(1 - kLoading * kLoading));
        logs.push_back(-t * t / 2 + kItems / 2 * std::log(below * (1 - below)));
        largest = std::max(largest, logs.back());
    }
    for (int g = 0; g < 21; ++g) {
        const double t = -4 + g * 0.4;
        w += std::exp(logs[g] - largest);
        s2 += std::exp(logs[g] - largest) * t * t;
    }
    ASSERT_GT(s2 / w, 0.1);
    EXPECT_NEAR(eap->m_elements[0][0], 0.0, kQuadratureTolerance);
    EXPECT_NEAR(o.psd->m_elements[0][0], std::sqrt(s2 / w), kQuadratureTolerance);
}

TEST_F(GradedEap, GridHelpers)
{
    const Matriz* grid = QuadratureGrid(4, -4, 5);
    EXPECT_EQ(grid->m_elements[0][0], -4.0);
    EXPECT_EQ(grid->m_elements[4][0], 4.0);
    EXPECT_NEAR(grid->m_elements[2][1], 0.398942258 * 2.0, 1e-15);
    const Matriz* product = QuadratureProductGrid(3, 2);
    ASSERT_EQ(product->m_rows, 9);
    EXPECT_EQ(product->m_elements[5][0], 1.0);  // 5 = 1 * 3 + 2
    EXPECT_EQ(product->m_elements[5][1], 2.0);
    const struct {
        int option, m, q;
    } nodes[] = {{0, 0, 7}, {0, 1, 21}, {3, 2, 21}, {0, 3, 17}, {0, 4, 11}, {0, 6, 7}, {4, 3, 4}, {20, 4, 20}};
    for (const auto& c : nodes) EXPECT_EQ(GradedNodeCount(c.option, c.m), c.q);
    EXPECT_EQ(LogisticResponse(0, 100, 1), 0.9999);
    EXPECT_EQ(LogisticResponse(0, -1000, 1), 1e-4);
    EXPECT_NEAR(LogisticResponse(.5, 1, .5), 1 / (1 + std::exp(-1.702)), 1e-15);
    // The bivariate standard normal density at the origin with correlation .5.
    EXPECT_NEAR(MultivariateNormalDensity(Matriz::Zeros(2, 1), MakeMatrix({{1, .5}, {.5, 1}})),
                1 / (2 * M_PI * std::sqrt(.75)), 1e-15);
}

}  // namespace
