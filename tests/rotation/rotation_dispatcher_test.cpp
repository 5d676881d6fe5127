#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "matrix/random.h"
#include "rotation/oblimin.h"
#include "rotation/orthogonal_rotation.h"
#include "rotation/promax.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_support.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using rotation_testing::LoadReference;

namespace {

constexpr double kRounding = 1e-9;
// The settings are floats: values that a float holds exactly, so that the
// direct calls get the same doubles.
constexpr double kParameter = 0.25;  // kappa, gamma
constexpr double kPower = 3.0;       // k of Promax
constexpr double kTolerance = 1.0 / 65536.0;
constexpr int kStarts = 2;
constexpr int kCap = 100;
constexpr int kSeed = 101;

using Routine = std::function<void(const Matriz* a, const Matriz* w, Matriz** t, Matriz** target)>;

// The routine each code must run, called directly.
struct CodeCase {
    int code;
    int robust;
    Routine routine;
};

Routine Orthomax(double kappa, int normalize)
{
    return [=](const Matriz* a, const Matriz*, Matriz** t, Matriz**) {
        double c = 0.0;
        RotateOrthomax(a, kappa, kTolerance, &c, kStarts, normalize, kCap)->CopyTo(t);
    };
}
Routine WeightedOrthomax(double kappa)
{
    return [=](const Matriz* a, const Matriz*, Matriz** t, Matriz**) {
        double c = 0.0;
        RotateWeightedOrthomax(a, kappa, kTolerance, &c, kStarts, kCap)->CopyTo(t);
    };
}
Routine RobustOrthomax(double kappa)
{
    return [=](const Matriz* a, const Matriz* w, Matriz** t, Matriz**) {
        double c = 0.0;
        RotateOrthomax(WeightRows(a, w), kappa, kTolerance, &c, kStarts, 0, kCap)->CopyTo(t);
    };
}
Routine Oblimin(double gamma, int normalize, bool weighted, bool robust)
{
    return [=](const Matriz* a, const Matriz* w, Matriz** t, Matriz**) {
        double c = 0.0;
        Matriz* phi = Matriz::Identity(a->m_cols);
        if (weighted)
            RotateWeightedOblimin(a, t, &phi, gamma, kTolerance, &c, kStarts, kCap);
        else
            RotateDirectOblimin(robust ? WeightRows(a, w) : a, t, &phi, gamma, kTolerance, &c, kStarts, normalize,
                                kCap);
    };
}
Routine Promax(int normalize, bool robust)
{
    return [=](const Matriz* a, const Matriz* w, Matriz** t, Matriz** target) {
        Matriz* phi = Matriz::Identity(a->m_cols);
        Matriz* v = Matriz::Zeros(a->m_rows, a->m_cols);
        RotatePromax(robust ? WeightRows(a, w) : a, kPower, t, &phi, &v, target, kTolerance, kStarts, normalize, kCap);
    };
}
Routine Promaj(int normalize, bool weighted, bool robust)
{
    return [=](const Matriz* a, const Matriz* w, Matriz** t, Matriz** target) {
        Matriz* phi = Matriz::Identity(a->m_cols);
        if (weighted)
            RotateWeightedPromaj(a, t, &phi, target, kTolerance, kStarts, kCap);
        else
            RotatePromaj(robust ? WeightRows(a, w) : a, t, &phi, target, kTolerance, normalize);
    };
}

std::vector<CodeCase> Cases(int p, int m)
{
    const double varimax = 1.0 / p, equamax = static_cast<double>(m) / (2.0 * p);
    auto orthosim = [](int normalize, bool weighted, bool robust) -> Routine {
        return [=](const Matriz* a, const Matriz* w, Matriz** t, Matriz**) {
            (weighted ? RotateWeightedOrthosim(a, kTolerance, kStarts, kCap)
                      : RotateOrthosim(robust ? WeightRows(a, w) : a, kTolerance, kStarts, normalize, kCap))
                ->CopyTo(t);
        };
    };
    auto promin = [](bool robust) -> Routine {
        return [=](const Matriz* a, const Matriz* w, Matriz** t, Matriz** target) {
            Matriz* phi = Matriz::Identity(a->m_cols);
            Matriz* v = Matriz::Zeros(a->m_rows, a->m_cols);
            if (robust)
                RotateProminWithWeights(a, w, t, &phi, &v, target, kCap, kTolerance, kStarts);
            else
                RotatePromin(a, t, &phi, &v, target, kCap, kTolerance, kStarts);
        };
    };
    auto none = [](const Matriz*, const Matriz*, Matriz**, Matriz**) {};
    return {
        {0, 0, none},
        {1, 0, Orthomax(0.0, 0)}, {2, 0, Orthomax(0.0, 1)}, {3, 0, WeightedOrthomax(0.0)}, {3, 1, RobustOrthomax(0.0)},
        {4, 0, Orthomax(varimax, 0)}, {5, 0, Orthomax(varimax, 1)}, {6, 0, WeightedOrthomax(varimax)},
        {6, 1, RobustOrthomax(varimax)},
        {7, 0, Orthomax(equamax, 0)}, {8, 0, Orthomax(equamax, 1)}, {9, 0, WeightedOrthomax(equamax)},
        {9, 1, RobustOrthomax(equamax)},
        {10, 0, Orthomax(kParameter, 0)}, {11, 1, Orthomax(kParameter, 1)}, {12, 0, WeightedOrthomax(kParameter)},
        {12, 1, RobustOrthomax(kParameter)},
        {13, 0, orthosim(0, false, false)}, {14, 1, orthosim(1, false, false)}, {15, 0, orthosim(0, true, false)},
        {15, 1, orthosim(0, false, true)},
        {16, 0, Oblimin(0.0, 0, false, false)}, {17, 1, Oblimin(0.0, 1, false, false)},
        {18, 0, Oblimin(0.0, 0, true, false)}, {18, 1, Oblimin(0.0, 0, false, true)},
        {19, 0, Oblimin(kParameter, 0, false, false)}, {20, 0, Oblimin(kParameter, 1, false, false)},
        {21, 0, Oblimin(kParameter, 0, true, false)}, {21, 1, Oblimin(kParameter, 0, false, true)},
        {22, 1, Promax(0, false)}, {23, 0, Promax(1, false)},
        // The weighted Promax leaves the target at zero.
        {24, 0, [](const Matriz* a, const Matriz*, Matriz** t, Matriz**) {
             Matriz* phi = Matriz::Identity(a->m_cols);
             RotateWeightedPromax(a, kPower, t, &phi, kTolerance, kStarts, kCap);
         }},
        {24, 1, Promax(0, true)},
        {25, 0, Promaj(0, false, false)}, {26, 1, Promaj(1, false, false)}, {27, 0, Promaj(0, true, false)},
        {27, 1, Promaj(0, false, true)},
        {28, 0, promin(false)}, {28, 1, promin(true)},
    };
}

}  // namespace

using RotationDispatcher = ArenaTest;

// Each code runs its routine with its parameter, its normalization and,
// for the robust-capable codes with the robust flag, the weighted rows; the
// robust flag changes nothing for the other codes (some cases above pass it).
TEST_F(RotationDispatcher, EachCodeRunsItsRoutine)
{
    const Matriz* a = LoadReference("unrotated");
    ASSERT_NE(a, nullptr);
    const int p = a->m_rows, m = a->m_cols;
    Matriz* w = Matriz::Zeros(p, 1);
    for (int i = 0; i < p; ++i) w->m_elements[i][0] = 0.4 + 0.05 * (i % 7);
    for (const CodeCase& c : Cases(p, m)) {
        SCOPED_TRACE("code " + std::to_string(c.code) + (c.robust ? " robust" : ""));
        const bool parameterised = (c.code >= 10 && c.code <= 12) || (c.code >= 19 && c.code <= 24);
        CRotationSettings row{kCap, static_cast<float>(kTolerance),
                              static_cast<float>(c.code >= 22 ? kPower : parameterised ? kParameter : 0.77),
                              kStarts, 0};
        Matriz* expectedT = Matriz::Identity(m);
        Matriz* expectedTarget = Matriz::Zeros(p, m);
        SeedRandom(kSeed);
        c.routine(a, w, &expectedT, &expectedTarget);
        Matriz* t = Matriz::Zeros(m, m);
        Matriz* target = Matriz::Filled(p, m, 5.0);
        SeedRandom(kSeed);
        RunRotationMethod(a, w, row, c.code, c.robust, &t, &target);
        EXPECT_TRUE(MatricesNear(t, expectedT, kRounding));
        EXPECT_TRUE(MatricesNear(target, expectedTarget, kRounding));
    }
}

// Reflection: every factor's loadings sum to a non-negative value; T, the
// target and the factor correlations turn with it.
TEST_F(RotationDispatcher, ReflectionTurnsFactorsWithNegativeSums)
{
    const Matriz* a = MakeMatrix({{-0.7, 0.2}, {-0.6, -0.5}, {-0.1, -0.6}});
    const Matriz* t = MakeMatrix({{1.0, 0.3}, {0.0, 0.9}});
    const Matriz* target = MakeMatrix({{1, 0}, {1, 1}, {0, 1}});
    Matriz* pattern = Matriz::Zeros(3, 2);
    Matriz* phi = Matriz::Zeros(2, 2);
    Matriz* transformation = Matriz::Zeros(2, 2);
    Matriz* turned = Matriz::Zeros(3, 2);
    FinishRotation(a, t, target, &pattern, &phi, &transformation, &turned);
    // A T has column sums -1.4 and -0.84: both columns turn.
    EXPECT_TRUE(MatricesNear(transformation, t->MultiplyScalar(-1.0), kRounding));
    EXPECT_TRUE(MatricesNear(pattern, a->MultiplyBy(t)->MultiplyScalar(-1.0), kRounding));
    EXPECT_TRUE(MatricesNear(turned, MakeMatrix({{-1, 0}, {-1, -1}, {0, -1}}), 0.0));
    EXPECT_TRUE(MatricesNear(phi, FactorCorrelationsOf(t), kRounding));

    // Code 0: A itself with the negative column turned, T = diag(1, -1).
    const Matriz* b = MakeMatrix({{0.7, -0.2}, {0.6, -0.5}, {0.1, 0.6}});
    FinishRotation(b, Matriz::Identity(2), Matriz::Zeros(3, 2), &pattern, &phi, &transformation, &turned);
    EXPECT_TRUE(MatricesNear(transformation, MakeMatrix({{1, 0}, {0, -1}}), 0.0));
    EXPECT_TRUE(MatricesNear(phi, Matriz::Identity(2), kRounding));
    EXPECT_TRUE(MatricesNear(turned, Matriz::Zeros(3, 2), 0.0));
}

TEST_F(RotationDispatcher, NamesAndSimplimaxRange)
{
    for (int code = 0; code < kRotationMethodCount; ++code) EXPECT_EQ(kRotationMethods[code].code, code);
    EXPECT_STREQ(RotationMethodName(0), "None");
    EXPECT_STREQ(RotationMethodName(17), "Normalized Direct Quartimin");
    EXPECT_STREQ(RotationMethodName(29), "Simplimax");
    EXPECT_STREQ(RotationMethodName(31), "Oblique Procrustean rotation");
    EXPECT_STREQ(RotationMethodName(32), "");
    std::vector<int> robust;
    for (int code = -1; code <= 32; ++code)
        if (IsRobustCapableRotation(code)) robust.push_back(code);
    EXPECT_EQ(robust, (std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24, 27, 28}));

    struct Range {
        int p, m, minimum, maximum;
    };
    for (const Range& r : {Range{10, 3, 7, 23}, Range{12, 3, 8, 28}, Range{30, 5, 40, 130}, Range{5, 1, 0, 1}}) {
        int lo = -1, hi = -1;
        SimplimaxZeroRange(r.p, r.m, &lo, &hi);
        EXPECT_EQ(lo, r.minimum) << r.p << " x " << r.m;
        EXPECT_EQ(hi, r.maximum) << r.p << " x " << r.m;
    }
}
