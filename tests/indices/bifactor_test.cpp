#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "indices/bifactor.h"
#include "indices/construct_replicability.h"
#include "indices/unidimensionality.h"
#include "matrix/random.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_support.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

using kalder_testing::ArenaTest;
using kalder_testing::CaptureReport;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;

namespace {

// Closed forms and psych's values agree with ours to rounding of a 12 x 12
// inverse; psych's ECV comes from its own iterative minres fit of the
// population matrix, good to about 1e-5.
constexpr double kClosedFormTolerance = 1e-10;
constexpr double kPsychTolerance = 1e-5;
// An exploratory rotation of sample-free population loadings recovers the
// population pattern up to the convergence of its iterative steps.
constexpr double kRecoveryTolerance = 0.02;

class Bifactor : public ArenaTest {
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        fixture = LoadMatrixFixture("indices/fixtures/bifactor_reference.txt");
        settings.assign(kRotationMethodCount, CRotationSettings{});
    }
    double Ref(const char* name, int i = 0) { return fixture.at(name)->m_elements[i][0]; }
    Matriz* UnrotatedLoadings(const Matriz* r, int m)
    {
        Matriz* a = Matriz::Zeros(r->m_rows, m);
        double chi = 0.0;
        (void)ExtractUls(r, m, 1e-10, 0, &a, &chi);
        return a;
    }

    std::map<std::string, Matriz*> fixture;
    std::vector<CRotationSettings> settings;
};

// Largest two-sided difference between the columns of B and the population
// columns after matching each group column of B with the population group
// column of highest absolute congruence (and its sign); the general factor
// must be the last column.
double LayoutError(const Matriz* b, const Matriz* population)
{
    const int p = b->m_rows, m = b->m_cols;
    double worst = 0.0;
    for (int j = 0; j < m; ++j) {
        int best = m - 1;
        double bestFit = -1.0, sign = 1.0;
        for (int k = 0; k < m; ++k) {
            if ((j == m - 1) != (k == m - 1)) continue;
            double ab = 0, aa = 0, bb = 0;
            for (int i = 0; i < p; ++i) {
                ab += b->m_elements[i][j] * population->m_elements[i][k];
                aa += b->m_elements[i][j] * b->m_elements[i][j];
                bb += population->m_elements[i][k] * population->m_elements[i][k];
            }
            const double c = ab / std::sqrt(aa * bb);
            if (std::fabs(c) > bestFit) bestFit = std::fabs(c), best = k, sign = c < 0 ? -1.0 : 1.0;
        }
        for (int i = 0; i < p; ++i)
            worst = std::max(worst, std::fabs(sign * b->m_elements[i][j] - population->m_elements[i][best]));
    }
    return worst;
}

TEST_F(Bifactor, RecoversKnownPopulationWithGeneralFactorLast)
{
    const Matriz* r = fixture.at("full_rank_r");
    const Matriz* population = fixture.at("full_rank_pattern");
    const Matriz* a = UnrotatedLoadings(r, 4);
    const Matriz* w = Matriz::Filled(12, 1, 1.0);
    struct Case {
        int code;
        int cleverStart;
    } cases[] = {{kRotationPromin, 0}, {16 /* direct quartimin */, 0}, {5 /* normalized varimax */, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        MatrixScope scope;
        Matriz* p = Matriz::Zeros(12, 4);
        Matriz* phi = Matriz::Zeros(4, 4);
        Matriz* t = Matriz::Zeros(4, 4);
        Matriz* target = Matriz::Zeros(12, 4);
        BifactorNotes notes;
        ASSERT_EQ(ComputeExploratoryBifactor(r, a, w, &p, &phi, &t, &target, c.code, 0, c.cleverStart,
                                             SettingsRotator(settings.data()), &notes),
                  0);
        EXPECT_LT(LayoutError(p, population), kRecoveryTolerance);
        EXPECT_TRUE(kalder_testing::MatricesNear(a->MultiplyBy(t), p, 1e-12));
        for (int i = 0; i < 12; ++i) EXPECT_EQ(target->m_elements[i][3], 9.0);
        // The general factor stays uncorrelated with the group factors.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(phi->m_elements[k][3], 0.0, 1e-12);
        EXPECT_EQ(notes.passes, kBifactorSimplicityPasses);

        // Closeness to unidimensionality of the recovered solution against
        // the population's ECV.
        Matriz* itemUniCo = Matriz::Zeros(12, 1);
        Matriz* itemEcv = Matriz::Zeros(12, 1);
        double uniCo = 0, ecv = 0;
        AssessBifactorUnidimensionality(p, SolutionCommunalities(p, phi, nullptr), &uniCo, &itemUniCo, &ecv, &itemEcv);
        EXPECT_NEAR(ecv, Ref("full_rank_ecv"), kRecoveryTolerance);
    }
}

TEST_F(Bifactor, IndicesOfPopulationPatternMatchPsychAndClosedForms)
{
    const Matriz* population = fixture.at("population_pattern");
    const Matriz* r = fixture.at("population_r");
    Matriz* itemUniCo = Matriz::Zeros(12, 1);
    Matriz* itemEcv = Matriz::Zeros(12, 1);
    double uniCo = 0, ecv = 0;
    AssessBifactorUnidimensionality(population, SolutionCommunalities(population, Matriz::Identity(4), nullptr),
                                    &uniCo, &itemUniCo, &ecv, &itemEcv);
    EXPECT_NEAR(ecv, Ref("ecv_closed"), kClosedFormTolerance);
    EXPECT_NEAR(ecv, Ref("ecv_psych"), kPsychTolerance);
    // I-ECV of an item is its general share gamma^2 of the group it is in.
    const double gamma[] = {.8, .7, .6};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(itemEcv->m_elements[i][0], gamma[i / 4] * gamma[i / 4], 1e-12);

    Matriz* h = Matriz::Zeros(4, 1);
    ComputeGeneralizedH(population, Matriz::Identity(4), r, &h);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(h->m_elements[k][0], Ref("h_closed", k), kClosedFormTolerance);

    // One factor: H = 1 / (1 + 1 / sum(l^2 / (1 - l^2))).
    const Matriz* l = fixture.at("one_factor_loadings");
    Matriz* r1 = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < l->m_rows; ++i) r1->m_elements[i][i] = 1.0;
    Matriz* h1 = Matriz::Zeros(1, 1);
    ComputeGeneralizedH(l, Matriz::Identity(1), r1, &h1);
    EXPECT_NEAR(h1->m_elements[0][0], Ref("h_one"), kClosedFormTolerance);

    // The graded model's H-Latent uses R* = L Phi L' on a unit diagonal: for
    // a population matrix that is the linear model's H.
    Matriz* latent = Matriz::Zeros(4, 1);
    Matriz* observed = Matriz::Zeros(4, 1);
    ComputeGeneralizedHOrdinal(population, Matriz::Identity(4), r, Matriz::Zeros(12, 2), Matriz::Filled(12, 1, 1.0),
                               &latent, &observed);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(latent->m_elements[k][0], Ref("h_closed", k), kClosedFormTolerance);
}

TEST_F(Bifactor, ItemScoreCorrelationIsClippedAtPointNineNine)
{
    const Matriz* thresholds = MakeColumn({-1.0, 0.0, 1.0});
    // Density sum: phi(-1) + phi(0) + phi(1) = 0.88295...
    const double density = 0.398942258 * (1.0 + 2.0 * std::exp(-0.5));
    EXPECT_NEAR(OrdinalItemFactorCorrelationClipped(0.5, thresholds, 1.0), 0.5 * density, 1e-12);
    EXPECT_EQ(OrdinalItemFactorCorrelationClipped(0.9, thresholds, 0.5), 0.99);
    EXPECT_EQ(OrdinalItemFactorCorrelationClipped(-0.9, thresholds, 0.5), -0.99);
}

TEST_F(Bifactor, OneGroupFactorWithOneSignedSecondFactorIsWarned)
{
    struct Case {
        std::vector<double> second;
        bool fixedAtZero;
    } cases[] = {{{.3, .2, .25, .1, .3, .2}, true},
                 {{-.3, -.2, -.25, -.1, -.3, -.2}, true},
                 {{.3, .2, .25, -.1, -.3, -.2}, false}};
    for (const Case& c : cases) {
        MatrixScope scope;
        Matriz* a = Matriz::Zeros(6, 2);
        for (int i = 0; i < 6; ++i) a->m_elements[i][0] = 0.6, a->m_elements[i][1] = c.second[i];
        Matriz* r = a->MultiplyBy(a->Transpose());
        for (int i = 0; i < 6; ++i) r->m_elements[i][i] = 1.0;
        Matriz* p = Matriz::Zeros(6, 2);
        Matriz* phi = Matriz::Zeros(2, 2);
        Matriz* t = Matriz::Zeros(2, 2);
        Matriz* target = Matriz::Zeros(6, 2);
        BifactorNotes notes;
        ASSERT_EQ(ComputeExploratoryBifactor(r, a, Matriz::Filled(6, 1, 1.0), &p, &phi, &t, &target, 28, 0, 0,
                                             SettingsRotator(settings.data()), &notes),
                  0);
        EXPECT_EQ(notes.groupFactorFixedAtZero, c.fixedAtZero);
        const std::string text = CaptureReport([&](ReportStream* report) { WriteBifactorNotes(notes, report); });
        EXPECT_EQ(text.find("WARNING") != std::string::npos, c.fixedAtZero);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(target->m_elements[i][1], 9.0);
    }
}

// The m x m identity turned by an angle in the plane of its first two axes.
Matriz* PlanarTurn(int m, double angle)
{
    Matriz* turn = Matriz::Identity(m);
    turn->m_elements[0][0] = turn->m_elements[1][1] = std::cos(angle);
    turn->m_elements[0][1] = -std::sin(angle);
    turn->m_elements[1][0] = std::sin(angle);
    return turn;
}

// A rotator whose main rotation turns the two group factors by a different
// angle in every pass: only a criterion on the delivered group block tells
// the passes apart.
TEST_F(Bifactor, SearchKeepsThePassWithTheStrongestWeakestGroupFactor)
{
    const Matriz* r = fixture.at("full_rank_r");
    const Matriz* a = UnrotatedLoadings(r, 3);  // two group factors
    const double angles[] = {0.9, 0.1, 0.5, 0.0, 0.7};
    const int kBestAngle = 4;
    int call = 0;
    LoadingRotator rotator = [&](const Matriz* x, const Matriz*, int code, int, Matriz** pattern, Matriz** phi,
                                 Matriz** t, Matriz** target, NumericalStatus* status) {
        // The main rotation says it stopped at its cap: the search passes it on.
        *status = code != kRotationPromin ? kStatusIterationLimit : kStatusOk;
        MatrixScope scope;
        const Matriz* turn = PlanarTurn(x->m_cols, code != kRotationPromin ? angles[(call++) % 5] : 0.0);
        x->MultiplyBy(turn)->CopyTo(pattern);
        Matriz::Identity(x->m_cols)->CopyTo(phi);
        turn->CopyTo(t);
        Matriz::Zeros(x->m_rows, x->m_cols)->CopyTo(target);
        return 0;
    };
    Matriz* p = Matriz::Zeros(12, 3);
    Matriz* phi = Matriz::Zeros(3, 3);
    Matriz* t = Matriz::Zeros(3, 3);
    Matriz* target = Matriz::Zeros(12, 3);
    BifactorNotes notes;
    ASSERT_EQ(ComputeExploratoryBifactor(r, a, Matriz::Filled(12, 1, 1.0), &p, &phi, &t, &target, 4, 0, 0, rotator,
                                         &notes),
              0);
    // Score every angle on the outcome and find the best one directly.
    auto weakest = [](const Matriz* b) {
        double smallest = 1e300;
        for (int j = 0; j < 2; ++j) {
            double ss = 0;
            for (int i = 0; i < b->m_rows; ++i) ss += b->m_elements[i][j] * b->m_elements[i][j];
            smallest = std::min(smallest, ss);
        }
        return smallest;
    };
    const double kept = weakest(p);
    EXPECT_EQ(notes.rotationStatus, kStatusIterationLimit);
    EXPECT_NE(CaptureReport([&](ReportStream* report) { WriteBifactorNotes(notes, report); })
                  .find("stopped at its maximum number of iterations"),
              std::string::npos);
    // The angles are ordered so that the best one is not the first pass.
    EXPECT_EQ(notes.keptPass % 5, kBestAngle);
    for (int k = 0; k < 5; ++k) {
        // Re-rotating the kept block by the other angles never improves it.
        const Matriz* turn = PlanarTurn(3, angles[k] - angles[notes.keptPass % 5]);
        EXPECT_LE(weakest(p->MultiplyBy(turn)), kept + 1e-12);
    }
}

// Cancelling the rotation (the Simplimax dialog) in a later pass returns 1
// at once and leaves the pass kept so far in the outputs.
TEST_F(Bifactor, CancelledRotationKeepsTheLastKeptPass)
{
    const Matriz* r = fixture.at("full_rank_r");
    const Matriz* a = UnrotatedLoadings(r, 4);
    int mainCalls = 0;
    const LoadingRotator base = SettingsRotator(settings.data());
    LoadingRotator cancelling = [&](const Matriz* x, const Matriz* w, int code, int robust, Matriz** pattern,
                                    Matriz** phi, Matriz** t, Matriz** target, NumericalStatus* status) {
        EXPECT_NE(code, 5) << "clever start applied before Simplimax";
        if (code == kRotationSimplimax && ++mainCalls == 3) return 1;
        return base(x, w, code == kRotationSimplimax ? 16 : code, robust, pattern, phi, t, target, status);
    };
    Matriz* p = Matriz::Zeros(12, 4);
    Matriz* phi = Matriz::Zeros(4, 4);
    Matriz* t = Matriz::Zeros(4, 4);
    Matriz* target = Matriz::Zeros(12, 4);
    BifactorNotes notes;
    // A clever start is never applied before Simplimax.
    EXPECT_EQ(ComputeExploratoryBifactor(r, a, Matriz::Filled(12, 1, 1.0), &p, &phi, &t, &target,
                                         kRotationSimplimax, 0, 5, cancelling, &notes),
              1);
    EXPECT_EQ(notes.passes, 2);
    EXPECT_TRUE(kalder_testing::MatricesNear(a->MultiplyBy(t), p, 1e-12));
    EXPECT_LT(LayoutError(p, fixture.at("full_rank_pattern")), kRecoveryTolerance);
}

TEST_F(Bifactor, NoRotationCodeRunsOneProcrustesPass)
{
    const Matriz* r = fixture.at("population_r");
    const Matriz* a = UnrotatedLoadings(r, 4);
    Matriz* p = Matriz::Zeros(12, 4);
    Matriz* phi = Matriz::Zeros(4, 4);
    Matriz* t = Matriz::Zeros(4, 4);
    Matriz* target = Matriz::Zeros(12, 4);
    BifactorNotes notes;
    ASSERT_EQ(ComputeExploratoryBifactor(r, a, Matriz::Filled(12, 1, 1.0), &p, &phi, &t, &target, 0, 0, 0,
                                         SettingsRotator(settings.data()), &notes),
              0);
    EXPECT_EQ(notes.passes, 1);
    EXPECT_TRUE(kalder_testing::MatricesNear(phi, Matriz::Identity(4), 1e-12));
    EXPECT_TRUE(kalder_testing::MatricesNear(t->Transpose()->MultiplyBy(t), Matriz::Identity(4), 1e-12));
}

TEST_F(Bifactor, TargetRoutineReadsOnlyTheGroupColumnsOfTheTarget)
{
    const Matriz* r = fixture.at("full_rank_r");
    const Matriz* a = UnrotatedLoadings(r, 4);
    const Matriz* population = fixture.at("full_rank_pattern");
    Matriz* u = Matriz::Zeros(12, 3);
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 3; ++j) u->m_elements[i][j] = population->m_elements[i][j] != 0.0 ? 9.0 : 0.0;
    // The same target with a fourth column of noise that must not count.
    Matriz* wide = Matriz::Zeros(12, 4);
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 3; ++j) wide->m_elements[i][j] = u->m_elements[i][j];
        wide->m_elements[i][3] = (i % 3) * 0.4 - 0.4;
    }
    for (int oblique = 0; oblique <= 1; ++oblique) {
        SCOPED_TRACE(oblique);
        Matriz* results[2];
        const Matriz* targets[2] = {u, wide};
        for (int k = 0; k < 2; ++k) {
            Matriz* t = Matriz::Zeros(4, 4);
            Matriz* phi = Matriz::Zeros(4, 4);
            Matriz* used = Matriz::Zeros(12, 4);
            double loss = 0;
            SeedRandom(11);
            ComputeExploratoryBifactorToTarget(a, targets[k], &t, &phi, &used, oblique, 20, 1, 1e-5, &loss);
            results[k] = a->MultiplyBy(t);
            for (int i = 0; i < 12; ++i) EXPECT_EQ(used->m_elements[i][3], 9.0);
        }
        EXPECT_TRUE(kalder_testing::MatricesNear(results[0], results[1], 1e-12));
        EXPECT_LT(LayoutError(results[0], population), kRecoveryTolerance);
    }
}

}  // namespace
