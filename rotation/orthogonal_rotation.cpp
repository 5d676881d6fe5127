#include "rotation/orthogonal_rotation.h"

#include <cmath>
#include <limits>
#include <vector>

#include "rotation/gradient_projection.h"
#include "rotation/rotation_support.h"

namespace {

// Pairs whose planar amplitude is below this have no defined best angle
// (the criterion is flat in the plane); they are left as they are.
constexpr double kFlatPair = 1e-11;

// Replaces columns j and k of M by (cjx x + cjy y) and (ckx x + cky y), x and
// y the old columns.
void CombineColumns(Matriz* m, int j, int k, double cjx, double cjy, double ckx, double cky)
{
    for (int i = 0; i < m->m_rows; ++i) {
        const double x = m->m_elements[i][j];
        const double y = m->m_elements[i][k];
        m->m_elements[i][j] = cjx * x + cjy * y;
        m->m_elements[i][k] = ckx * x + cky * y;
    }
}

// Varimax planar step (centred form): the exact maximum of V over the angle
// of the pair, tan 4 theta = J / N.
bool TurnPairVarimax(Matriz* l, Matriz* t, int j, int k, double)
{
    const int p = l->m_rows;
    double meanU = 0.0, meanV = 0.0;
    for (int i = 0; i < p; ++i) {
        const double x = l->m_elements[i][j], y = l->m_elements[i][k];
        meanU += x * x - y * y;
        meanV += 2.0 * x * y;
    }
    meanU /= p;
    meanV /= p;
    double suv = 0.0, suu = 0.0, svv = 0.0;
    for (int i = 0; i < p; ++i) {
        const double x = l->m_elements[i][j], y = l->m_elements[i][k];
        const double u = x * x - y * y - meanU;
        const double v = 2.0 * x * y - meanV;
        suv += u * v;
        suu += u * u;
        svv += v * v;
    }
    const double jj = 2.0 * suv;
    const double n = suu - svv;
    const double r = std::sqrt(n * n + jj * jj);
    if (r < kFlatPair) return false;
    const double c = std::sqrt((r + n) / (2.0 * r));
    const double s = jj >= 0 ? 1.0 : -1.0;
    const double a = std::sqrt((1.0 + c * s) / 2.0);
    const double b = std::sqrt((1.0 - c * s) / 2.0);
    if (c * s <= 0) {
        CombineColumns(l, j, k, b, -a, a, b);
        CombineColumns(t, j, k, b, -a, a, b);
    } else {
        CombineColumns(l, j, k, a, b, b, -a);
        CombineColumns(t, j, k, a, b, b, -a);
    }
    return true;
}

// Orthomax planar step: the exact maximum of Q_kappa over the angle.
bool TurnPairOrthomax(Matriz* l, Matriz* t, int j, int k, double kappa)
{
    double su = 0.0, sv = 0.0, suv = 0.0, suu = 0.0, svv = 0.0;
    for (int i = 0; i < l->m_rows; ++i) {
        const double x = l->m_elements[i][j], y = l->m_elements[i][k];
        const double u = x * x - y * y;
        const double v = 2.0 * x * y;
        su += u;
        sv += v;
        suv += u * v;
        suu += u * u;
        svv += v * v;
    }
    const double n = suu - kappa * su * su;
    const double pp = svv - kappa * sv * sv;
    const double o = 2.0 * (kappa * su * sv - suv);
    const double q = std::sqrt(o * o + (n - pp) * (n - pp));
    if (q < kFlatPair) return false;
    double h = std::sqrt((q + n - pp) / (2.0 * q));
    if (o < 0) h = -h;
    const double lambda = std::sqrt(0.5 + h / 2.0);
    const double mu = std::sqrt(std::max(0.0, 0.5 - h / 2.0));
    if (h >= 0) {
        CombineColumns(l, j, k, lambda, -mu, mu, lambda);
        CombineColumns(t, j, k, lambda, -mu, mu, lambda);
    } else {
        CombineColumns(l, j, k, mu, lambda, lambda, -mu);
        CombineColumns(t, j, k, mu, lambda, lambda, -mu);
    }
    return true;
}

double OrthomaxValue(const Matriz* l, double kappa) { return ComputeOrthomaxCriterion(l, kappa); }
double VarimaxValue(const Matriz* l, double) { return ComputeVarimaxCriterion(l); }

// A criterion with a closed-form best angle for every pair of columns: the
// value that the sweeps stop on and the runs are compared on (maximised),
// and the planar step.
struct PlanarCriterion {
    double (*value)(const Matriz* l, double kappa);
    bool (*turnPair)(Matriz* l, Matriz* t, int j, int k, double kappa);
    double kappa;
};

// Rows of A T scaled to unit length when asked.
Matriz* WorkingLoadings(const Matriz* a, const Matriz* t, int normalize)
{
    Matriz* l = Matriz::Create(a->m_rows, a->m_cols);
    MatrixScope scope;
    const Matriz* at = a->MultiplyBy(t);
    (normalize ? at->NormalizeRows() : at)->CopyTo(&l);
    return l;
}

// The shared engine of the orthomax family: runs of planar sweeps over the
// pairs (j, k), j < k, each sweep followed by the relative stopping test on
// the criterion's value.
Matriz* PlanarSweepRotation(const Matriz* a, const PlanarCriterion& criterion, double tolerance, int starts,
                            int normalize, int maxIterations, double* varimaxOfBest, NumericalStatus* status)
{
    const int m = a->m_cols;
    if (m < 2) {
        if (varimaxOfBest) *varimaxOfBest = ComputeVarimaxCriterion(a);
        ReportStatus(status, kStatusOk);
        return SingleFactorTransformation(a);
    }
    Matriz* best = Matriz::Identity(m);
    MatrixScope scope;
    double bestValue = -std::numeric_limits<double>::infinity();
    double bestVarimax = 0.0;
    bool bestConverged = false;
    for (int run = 0; run <= starts; ++run) {
        MatrixScope runScope;
        Matriz* t = StartingOrientation(run, m);
        Matriz* l = WorkingLoadings(a, t, normalize);
        double previous = criterion.value(l, criterion.kappa);
        bool done = false;
        for (int sweep = 0; sweep < std::max(1, maxIterations) && !done; ++sweep) {
            for (int j = 0; j < m - 1; ++j)
                for (int k = j + 1; k < m; ++k) criterion.turnPair(l, t, j, k, criterion.kappa);
            const double current = criterion.value(l, criterion.kappa);
            // |Q| because Q_kappa can be negative for kappa > 1/p.
            done = !(current - previous > std::fabs(current) * tolerance);
            previous = current;
        }
        if (run == 0 || previous > bestValue) {
            bestValue = previous;
            bestVarimax = ComputeVarimaxCriterion(l);
            bestConverged = done;
            t->CopyTo(&best);
        }
    }
    ReflectTransformation(a, &best);
    if (varimaxOfBest) *varimaxOfBest = bestVarimax;
    ReportStatus(status, bestConverged ? kStatusOk : kStatusIterationLimit);
    return best;
}

}  // namespace

Matriz* RotateVarimax(const Matriz* a, double tolerance, double* criterion, int starts, int normalize,
                      int maxIterations, NumericalStatus* status)
{
    const PlanarCriterion varimax{VarimaxValue, TurnPairVarimax, 0.0};
    return PlanarSweepRotation(a, varimax, tolerance, starts, normalize, maxIterations, criterion, status);
}

Matriz* RotateOrthomax(const Matriz* a, double kappa, double tolerance, double* criterion, int starts, int normalize,
                       int maxIterations, NumericalStatus* status)
{
    const PlanarCriterion orthomax{OrthomaxValue, TurnPairOrthomax, kappa};
    return PlanarSweepRotation(a, orthomax, tolerance, starts, normalize, maxIterations, criterion, status);
}

namespace {

// The weighted form of an orthogonal rotation; *rotatedVarimax, when given,
// receives V of the rotated principal-component loadings.
Matriz* WeightedOrthogonal(const Matriz* a, const WeightedBase& base, double* rotatedVarimax,
                           NumericalStatus* status)
{
    Matriz* t = Matriz::Identity(a->m_cols);
    MatrixScope scope;
    Matriz* rotated = Matriz::Zeros(a->m_rows, a->m_cols);
    ReportStatus(status, RotateWeightedForm(a, base, &t, nullptr, &rotated));
    if (rotatedVarimax) *rotatedVarimax = ComputeVarimaxCriterion(rotated);
    return t;
}

}  // namespace

Matriz* RotateWeightedVarimax(const Matriz* a, double tolerance, double* criterion, int starts, int maxIterations,
                              NumericalStatus* status)
{
    return WeightedOrthogonal(
        a,
        [&](const Matriz* h, Matriz** tb) {
            NumericalStatus s = kStatusOk;
            RotateVarimax(h, tolerance, nullptr, starts, 0, maxIterations, &s)->CopyTo(tb);
            return s;
        },
        criterion, status);
}

Matriz* RotateWeightedOrthomax(const Matriz* a, double kappa, double tolerance, double* criterion, int starts,
                               int maxIterations, NumericalStatus* status)
{
    return WeightedOrthogonal(
        a,
        [&](const Matriz* h, Matriz** tb) {
            NumericalStatus s = kStatusOk;
            RotateOrthomax(h, kappa, tolerance, nullptr, starts, 0, maxIterations, &s)->CopyTo(tb);
            return s;
        },
        criterion, status);
}

Matriz* RotateOrthosim(const Matriz* a, double tolerance, int starts, int normalize, int maxIterations,
                       NumericalStatus* status)
{
    const int m = a->m_cols;
    if (m < 2) {
        ReportStatus(status, kStatusOk);
        return SingleFactorTransformation(a);
    }
    Matriz* result = Matriz::Create(m, m);
    MatrixScope scope;
    Matriz* best = Matriz::Zeros(a->m_rows, m);
    Matriz* bestT = Matriz::Identity(m);
    double bestSimplicity = -std::numeric_limits<double>::infinity();
    bool bestConverged = false;
    bool found = false;
    for (int run = 0; run <= starts; ++run) {
        MatrixScope runScope;
        const Matriz* orientation = StartingOrientation(run, m);
        const Matriz* l0 = WorkingLoadings(a, orientation, normalize);
        Matriz* t = Matriz::Identity(m);
        double loss = 0.0;
        const NumericalStatus runStatus =
            GradientProjectionOrthogonal(l0, ComputeBentlerLoss, 0.0, tolerance, maxIterations, &t, &loss);
        // A start where the simplicity is not defined has nothing to climb.
        if (runStatus & kStatusFailed) continue;
        const bool runConverged = runStatus == kStatusOk;
        const Matriz* solution = l0->MultiplyBy(t);
        const double simplicity = ComputeBentlerSimplicity(solution);
        if (!std::isfinite(simplicity)) continue;
        if (!found || simplicity > bestSimplicity) {
            found = true;
            bestSimplicity = simplicity;
            bestConverged = runConverged;
            solution->CopyTo(&best);
            orientation->MultiplyBy(t)->CopyTo(&bestT);
        }
    }
    // S lies in [0, 1]; a negative best value is rounding around a singular
    // B, where no run found any simplicity to keep. No run with a defined
    // simplicity at its start (every start leaves a factor without loadings,
    // or the squared columns linearly dependent): nothing to rotate towards.
    ReportStatus(status, !found ? kStatusFailed : bestConverged ? kStatusOk : kStatusIterationLimit);
    if (!found || bestSimplicity < 0) {
        Matriz::Identity(m)->CopyTo(&result);
        return result;
    }
    // Row scaling commutes with T, so the best run's T (with the columns of
    // negative sum reflected) maps A itself to the solution; no
    // least-squares step, which a rank-deficient A would make singular.
    for (int j = 0; j < m; ++j) {
        double sum = 0.0;
        for (int i = 0; i < best->m_rows; ++i) sum += best->m_elements[i][j];
        if (sum < 0)
            for (int k = 0; k < m; ++k) bestT->m_elements[k][j] = -bestT->m_elements[k][j];
    }
    bestT->CopyTo(&result);
    return result;
}

Matriz* RotateWeightedOrthosim(const Matriz* a, double tolerance, int starts, int maxIterations,
                               NumericalStatus* status)
{
    return WeightedOrthogonal(
        a,
        [&](const Matriz* h, Matriz** tb) {
            NumericalStatus s = kStatusOk;
            RotateOrthosim(h, tolerance, starts, 0, maxIterations, &s)->CopyTo(tb);
            return s;
        },
        nullptr, status);
}
