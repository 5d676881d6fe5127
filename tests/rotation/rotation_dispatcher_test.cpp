#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "matrix/random.h"
#include "rotation/criteria.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_support.h"
#include "rotation/simplimax.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using rotation_testing::LoadReference;
using rotation_testing::SameUpToOrderAndSign;

namespace {

constexpr double kRounding = 1e-9;
// The settings are floats: values that a float holds exactly, so that two
// codes given the same parameter get the same doubles.
constexpr float kParameter = 0.25f;  // kappa, gamma
constexpr float kPower = 3.0f;       // k of Promax
constexpr float kTolerance = 1.0f / 65536.0f;
constexpr int kStarts = 2;
constexpr int kCap = 100;
constexpr int kSeed = 101;
// 1/p held by a float against the exact double: the two varimax solutions
// differ by rounding of the parameter only.
constexpr double kFloatParameter = 1e-6;
// Two routes to one weighted solution (the weighted form, and the raw member
// on the weighted rows carried by hand) differ by rounding of the
// least-squares step.
constexpr double kSameSolution = 1e-8;

CRotationSettings Row(float parameter) { return CRotationSettings{kCap, kTolerance, parameter, kStarts, 0}; }

// T and target of a code, from the same pseudo-random sequence every time.
struct Outcome {
    Matriz* t;
    Matriz* target;
    NumericalStatus status;
};

Outcome RunCode(const Matriz* a, const Matriz* w, int code, int robust, float parameter = kParameter)
{
    Outcome o{Matriz::Zeros(a->m_cols, a->m_cols), Matriz::Filled(a->m_rows, a->m_cols, 5.0), kStatusOk};
    SeedRandom(kSeed);
    o.status = RunRotationMethod(a, w, Row(parameter), code, robust, &o.t, &o.target);
    return o;
}

Matriz* RobustWeights(int p)
{
    Matriz* w = Matriz::Zeros(p, 1);
    for (int i = 0; i < p; ++i) w->m_elements[i][0] = 0.4 + 0.05 * (i % 7);
    return w;
}

bool IsThirdMember(int code) { return kRotationMethods[code].form == RotationForm::Third; }

}  // namespace

using RotationDispatcher = ArenaTest;

// The table: one row per code in code order; the nine families of three
// members; the robust-capable set is the third members and Promin; every
// simplicity code but 0 and Simplimax has a routine; only the orthomax,
// oblimin and Promax codes with a free parameter read the setting.
TEST_F(RotationDispatcher, TableInvariants)
{
    std::set<std::string> names;
    std::vector<int> robust, withRoutine, readsSetting;
    for (int code = 0; code < kRotationMethodCount; ++code) {
        const RotationMethodInfo& info = kRotationMethods[code];
        EXPECT_EQ(info.code, code);
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        if (info.robustCapable) robust.push_back(code);
        if (info.routine) withRoutine.push_back(code);
        if (info.parameter == RotationParameter::Setting) readsSetting.push_back(code);
        if (code >= 1 && code <= 27) {
            SCOPED_TRACE(code);
            const RotationMethodInfo& first = kRotationMethods[1 + 3 * ((code - 1) / 3)];
            EXPECT_EQ(info.family, first.family);
            EXPECT_EQ(info.parameter, first.parameter);
            EXPECT_EQ(info.routine, first.routine);
            EXPECT_EQ(static_cast<int>(info.form), static_cast<int>(RotationForm::Raw) + (code - 1) % 3);
            EXPECT_EQ(info.robustCapable, info.form == RotationForm::Third);
        } else {
            EXPECT_EQ(info.form, RotationForm::Single) << code;
        }
    }
    EXPECT_EQ(robust, (std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24, 27, 28}));
    std::vector<int> expectedRoutines;
    for (int code = 1; code <= 28; ++code) expectedRoutines.push_back(code);
    EXPECT_EQ(withRoutine, expectedRoutines);
    EXPECT_EQ(readsSetting, (std::vector<int>{10, 11, 12, 19, 20, 21, 22, 23, 24}));

    EXPECT_STREQ(RotationMethodName(0), "None");
    EXPECT_STREQ(RotationMethodName(17), "Normalized Direct Quartimin");
    EXPECT_STREQ(RotationMethodName(29), "Simplimax");
    EXPECT_STREQ(RotationMethodName(31), "Oblique Procrustean rotation");
    EXPECT_STREQ(RotationMethodName(32), "");
    EXPECT_STREQ(RotationMethodName(-1), "");
    for (int code = -1; code <= 32; ++code)
        EXPECT_EQ(IsRobustCapableRotation(code), code >= 0 && code < kRotationMethodCount &&
                                                     kRotationMethods[code].robustCapable);
}

// The robust form of every third member is the raw member run on diag(w) A;
// the robust flag changes nothing for a code without a robust form; the
// weighted form of every family but Promaj is its raw member run on the
// row-weighted principal-component loadings H and carried to E.
TEST_F(RotationDispatcher, RobustAndWeightedFormsAreTheRawMemberOnOtherRows)
{
    const Matriz* a = LoadReference("unrotated");
    ASSERT_NE(a, nullptr);
    const int p = a->m_rows, m = a->m_cols;
    const Matriz* w = RobustWeights(p);
    Matriz* e = Matriz::Zeros(p, m);
    Matriz* h = Matriz::Zeros(p, m);
    BuildRowWeightedLoadings(a, &e, &h);
    for (int code = 0; code <= 28; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        MatrixScope scope;
        const float parameter = code >= 22 && code <= 24 ? kPower : kParameter;
        if (!IsThirdMember(code)) {
            if (code == kRotationPromin) continue;
            const Outcome plain = RunCode(a, w, code, 0, parameter);
            const Outcome flagged = RunCode(a, nullptr, code, 1, parameter);
            EXPECT_TRUE(MatricesNear(flagged.t, plain.t, 0.0));
            EXPECT_TRUE(MatricesNear(flagged.target, plain.target, 0.0));
            continue;
        }
        const Outcome robust = RunCode(a, w, code, 1, parameter);
        const Outcome raw = RunCode(WeightRows(a, w), nullptr, code - 2, 0, parameter);
        EXPECT_EQ(robust.status, raw.status);
        EXPECT_TRUE(MatricesNear(robust.t, raw.t, kRounding));
        EXPECT_TRUE(MatricesNear(robust.target, raw.target, kRounding));

        if (kRotationMethods[code].family == RotationFamily::Promaj) continue;
        const Outcome weighted = RunCode(a, nullptr, code, 0, parameter);
        const Outcome rawOfH = RunCode(h, nullptr, code - 2, 0, parameter);
        EXPECT_TRUE(SameUpToOrderAndSign(a->MultiplyBy(weighted.t), e->MultiplyBy(rawOfH.t), kSameSolution));
        // The weighted Promax has no target; no other family here has one
        // either.
        EXPECT_TRUE(MatricesNear(weighted.target, Matriz::Zeros(p, m), 0.0));
    }
}

// The named members are the parameterised ones with their parameter, and
// each orthomax member maximises its own criterion among the three.
TEST_F(RotationDispatcher, NamedParametersAndOwnCriteria)
{
    const Matriz* a = LoadReference("unrotated");
    const int p = a->m_rows, m = a->m_cols;
    // Quartimax = orthomax with 0, varimax = orthomax with 1/p, equamax =
    // orthomax with m/2p, quartimin = oblimin with 0 (raw and normalized).
    const struct {
        int named, parameterised;
        float parameter;
        double tolerance;
    } same[] = {
        {1, 10, 0.0f, 0.0},
        {2, 11, 0.0f, 0.0},
        {4, 10, 1.0f / p, kFloatParameter},
        {8, 11, static_cast<float>(m) / (2 * p), kFloatParameter},
        {16, 19, 0.0f, 0.0},
        {17, 20, 0.0f, 0.0},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(std::to_string(c.named) + " = " + std::to_string(c.parameterised));
        EXPECT_TRUE(MatricesNear(RunCode(a, nullptr, c.named, 0).t, RunCode(a, nullptr, c.parameterised, 0, c.parameter).t,
                                 c.tolerance));
    }
    const int raw[] = {1, 4, 7};
    const double kappa[] = {0.0, 1.0 / p, static_cast<double>(m) / (2 * p)};
    for (int own = 0; own < 3; ++own) {
        const double best = ComputeOrthomaxCriterion(a->MultiplyBy(RunCode(a, nullptr, raw[own], 0).t), kappa[own]);
        for (int other = 0; other < 3; ++other)
            EXPECT_GE(best, ComputeOrthomaxCriterion(a->MultiplyBy(RunCode(a, nullptr, raw[other], 0).t), kappa[own]) -
                                kRounding)
                << "criterion of code " << raw[own] << " at the solution of code " << raw[other];
    }
}

// Only Promax, Promaj and Promin give a target: Promax its powered varimax
// loadings, Promaj its column targets, Promin a 0/1 indicator; the weighted
// Promax none, its robust form that of the weighted rows.
TEST_F(RotationDispatcher, TargetsOfTheMethods)
{
    const Matriz* a = LoadReference("unrotated");
    const int p = a->m_rows, m = a->m_cols;
    const Matriz* w = RobustWeights(p);
    for (int code = 0; code <= 28; ++code)
        for (int robust = 0; robust <= 1; ++robust) {
            SCOPED_TRACE("code " + std::to_string(code) + (robust ? " robust" : ""));
            MatrixScope scope;
            const Outcome o = RunCode(a, w, code, robust, code >= 22 && code <= 24 ? kPower : kParameter);
            const RotationFamily family = kRotationMethods[code].family;
            const bool weightedPromax = code == 24 && !robust;
            const bool hasTarget = (family == RotationFamily::Promax && !weightedPromax) ||
                                   family == RotationFamily::Promaj || family == RotationFamily::Promin;
            EXPECT_EQ(!MatricesNear(o.target, Matriz::Zeros(p, m), 0.0), hasTarget);
            if (family != RotationFamily::Promin) continue;
            for (int i = 0; i < p; ++i)
                for (int j = 0; j < m; ++j)
                    EXPECT_TRUE(o.target->m_elements[i][j] == 0.0 || o.target->m_elements[i][j] == 1.0);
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
    EXPECT_EQ(FinishRotation(a, t, target, &pattern, &phi, &transformation, &turned), kStatusOk);
    // A T has column sums -1.4 and -0.84: both columns turn.
    EXPECT_TRUE(MatricesNear(transformation, t->MultiplyScalar(-1.0), kRounding));
    EXPECT_TRUE(MatricesNear(pattern, a->MultiplyBy(t)->MultiplyScalar(-1.0), kRounding));
    EXPECT_TRUE(MatricesNear(turned, MakeMatrix({{-1, 0}, {-1, -1}, {0, -1}}), 0.0));
    EXPECT_TRUE(MatricesNear(phi, FactorCorrelationsOf(t), kRounding));

    // Code 0: A itself with the negative column turned, T = diag(1, -1).
    const Matriz* b = MakeMatrix({{0.7, -0.2}, {0.6, -0.5}, {0.1, 0.6}});
    EXPECT_EQ(FinishRotation(b, Matriz::Identity(2), Matriz::Zeros(3, 2), &pattern, &phi, &transformation, &turned),
              kStatusOk);
    EXPECT_TRUE(MatricesNear(transformation, MakeMatrix({{1, 0}, {0, -1}}), 0.0));
    EXPECT_TRUE(MatricesNear(phi, Matriz::Identity(2), kRounding));
    EXPECT_TRUE(MatricesNear(turned, Matriz::Zeros(3, 2), 0.0));

    // A singular T has no factor correlations: the identity and a failure,
    // not cells that are not numbers.
    EXPECT_EQ(FinishRotation(b, MakeMatrix({{1, 2}, {2, 4}}), Matriz::Zeros(3, 2), &pattern, &phi, &transformation,
                             &turned),
              kStatusFailed);
    EXPECT_TRUE(MatricesNear(transformation, MakeMatrix({{1, 0}, {0, -1}}), 0.0));
    EXPECT_TRUE(MatricesNear(phi, Matriz::Identity(2), 0.0));
}

// Bad loadings through every code: a cell that is not a number is refused
// as invalid input; a factor without loadings makes A'A singular, which the
// rotations that end in a least-squares step (the weighted forms, Promax and
// Simplimax) report as a failure. Neither lets a cell that is not a number
// reach the caller.
TEST_F(RotationDispatcher, NotANumberAndEmptyFactorThroughEveryCode)
{
    const Matriz* a = LoadReference("unrotated");
    const int p = a->m_rows, m = a->m_cols;
    Matriz* nan = a->Copy();
    nan->m_elements[3][1] = std::nan("");
    Matriz* empty = a->Copy();
    for (int i = 0; i < p; ++i) empty->m_elements[i][2] = 0.0;
    const Matriz* w = RobustWeights(p);
    // Codes whose result is a least-squares transformation of A: the
    // weighted forms and Promax.
    const std::set<int> leastSquares = {3, 6, 9, 12, 15, 18, 21, 22, 23, 24, 27};
    auto expectFinite = [](const Matriz* x) {
        for (int i = 0; i < x->m_rows; ++i)
            for (int j = 0; j < x->m_cols; ++j) ASSERT_TRUE(std::isfinite(x->m_elements[i][j]));
    };
    for (int code = 0; code <= 28; ++code)
        for (int robust = 0; robust <= 1; ++robust) {
            SCOPED_TRACE("code " + std::to_string(code) + (robust ? " robust" : ""));
            MatrixScope scope;
            const float parameter = code >= 22 && code <= 24 ? kPower : kParameter;
            const Outcome bad = RunCode(nan, w, code, robust, parameter);
            EXPECT_EQ(bad.status, kStatusInvalidInput);
            EXPECT_TRUE(MatricesNear(bad.t, Matriz::Identity(m), 0.0));
            EXPECT_TRUE(MatricesNear(bad.target, Matriz::Zeros(p, m), 0.0));

            const Outcome o = RunCode(empty, w, code, robust, parameter);
            expectFinite(o.t);
            expectFinite(o.target);
            const bool promax = kRotationMethods[code].family == RotationFamily::Promax;
            const bool singular = promax || (leastSquares.count(code) && !robust);
            EXPECT_EQ((o.status & kStatusFailed) != 0, singular) << "status " << o.status;
            // Promin takes its salient cells from A when its weighted varimax
            // fails, and says so.
            if (code == kRotationPromin && !robust) {
                EXPECT_TRUE(o.status & kStatusNumericalIssue);
            }
            Matriz* pattern = Matriz::Zeros(p, m);
            Matriz* phi = Matriz::Zeros(m, m);
            Matriz* transformation = Matriz::Zeros(m, m);
            Matriz* target = Matriz::Zeros(p, m);
            (void)FinishRotation(empty, o.t, o.target, &pattern, &phi, &transformation, &target);
            expectFinite(pattern);
            expectFinite(phi);
        }

    // Simplimax, which the dialog runs, by the same rules.
    for (const Matriz* x : {static_cast<const Matriz*>(nan), static_cast<const Matriz*>(empty)}) {
        Matriz* t = Matriz::Zeros(m, m);
        Matriz* phi = Matriz::Zeros(m, m);
        Matriz* mask = Matriz::Zeros(p, m);
        double loss = 0.0;
        NumericalStatus status = kStatusOk;
        SeedRandom(kSeed);
        RotateSimplimax(x, p * (m - 1) + 1, &t, &phi, &mask, kCap, kTolerance, &loss, kStarts, 4, &status);
        EXPECT_EQ(status, x == nan ? kStatusInvalidInput : kStatusFailed);
        expectFinite(t);
        expectFinite(phi);
    }
}

TEST_F(RotationDispatcher, SimplimaxRange)
{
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
