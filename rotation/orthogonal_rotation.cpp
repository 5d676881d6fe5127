#include "rotation/orthogonal_rotation.h"

#include <cmath>
#include <limits>
#include <vector>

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
                            int normalize, int maxIterations, double* varimaxOfBest, bool* converged)
{
    const int m = a->m_cols;
    if (m < 2) {
        if (varimaxOfBest) *varimaxOfBest = ComputeVarimaxCriterion(a);
        if (converged) *converged = true;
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
    if (converged) *converged = bestConverged;
    return best;
}

// Negative log of Bentler's simplicity over four, -(log det B - log det D)/4,
// with its gradient -L o (L2 (B^-1 - D^-1)) in *gradient (p x m, made by the
// caller). +infinity when B is not positive definite.
double BentlerLoss(const Matriz* l, Matriz** gradient)
{
    const int p = l->m_rows;
    const int m = l->m_cols;
    MatrixScope scope;
    Matriz* l2 = Matriz::Create(p, m);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) l2->m_elements[i][j] = l->m_elements[i][j] * l->m_elements[i][j];
    const Matriz* b = l2->Transpose()->MultiplyBy(l2);
    const Matriz* u = b->CholeskyUpper();
    if (!u) return std::numeric_limits<double>::infinity();
    double logDet = 0.0, logDiag = 0.0;
    for (int j = 0; j < m; ++j) {
        logDet += 2.0 * std::log(u->m_elements[j][j]);
        logDiag += std::log(b->m_elements[j][j]);
    }
    Matriz* inner = b->Inverse();
    for (int j = 0; j < m; ++j) inner->m_elements[j][j] -= 1.0 / b->m_elements[j][j];
    const Matriz* g = l2->MultiplyBy(inner);
    Matriz* gg = *gradient;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) gg->m_elements[i][j] = -l->m_elements[i][j] * g->m_elements[i][j];
    const double f = -(logDet - logDiag) / 4.0;
    return std::isfinite(f) ? f : std::numeric_limits<double>::infinity();
}

// Gradient projection for an orthogonal rotation (the orthogonal
// gradient-projection algorithm with step halving): minimises the loss of
// A0 T over orthogonal T from T = I, stopping when the Frobenius norm of the
// projected gradient is below the tolerance. Writes the final T into *t and
// returns whether it stopped on the tolerance.
bool GradientProjectionOrthogonal(const Matriz* a0, double (*loss)(const Matriz*, Matriz**), double tolerance,
                                  int maxIterations, Matriz** t, double* finalLoss)
{
    const int p = a0->m_rows;
    const int m = a0->m_cols;
    // Step-halving trials per iteration.
    constexpr int kStepHalvings = 11;
    MatrixScope scope;
    Matriz* tt = *t;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) tt->m_elements[i][j] = i == j ? 1.0 : 0.0;
    Matriz* gq = Matriz::Zeros(p, m);
    double f = loss(a0, &gq);
    *finalLoss = f;
    if (!std::isfinite(f)) return false;
    Matriz* g = Matriz::Create(m, m);
    a0->Transpose()->MultiplyBy(gq)->CopyTo(&g);
    Matriz* u = Matriz::Zeros(m, m);
    Matriz* s = Matriz::Zeros(m, 1);
    Matriz* v = Matriz::Zeros(m, m);
    double alpha = 1.0;
    bool converged = false;
    for (int iteration = 0; iteration < std::max(1, maxIterations); ++iteration) {
        MatrixScope step;
        const Matriz* mm = tt->Transpose()->MultiplyBy(g);
        Matriz* sym = Matriz::Create(m, m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) sym->m_elements[i][j] = 0.5 * (mm->m_elements[i][j] + mm->m_elements[j][i]);
        const Matriz* gp = g->Subtract(tt->MultiplyBy(sym));
        double norm2 = 0.0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) norm2 += gp->m_elements[i][j] * gp->m_elements[i][j];
        if (std::sqrt(norm2) < tolerance) {
            converged = true;
            break;
        }
        alpha *= 2.0;
        Matriz* trial = Matriz::Create(m, m);
        double ft = f;
        for (int h = 0; h < kStepHalvings; ++h) {
            MatrixScope attempt;
            // A failed decomposition gives a NaN trial, which fails the
            // descent test below and ends the iterations unconverged.
            static_cast<void>(tt->Subtract(gp->MultiplyScalar(alpha))->Svd(&u, &s, &v));
            u->MultiplyBy(v->Transpose())->CopyTo(&trial);
            ft = loss(a0->MultiplyBy(trial), &gq);
            if (ft < f - 0.5 * norm2 * alpha) break;
            alpha /= 2.0;
        }
        if (!(ft < f)) break;  // no descent left: the rounding floor of the loss
        trial->CopyTo(&tt);
        f = ft;
        a0->Transpose()->MultiplyBy(gq)->CopyTo(&g);
    }
    *finalLoss = f;
    return converged;
}

}  // namespace

double ComputeVarimaxCriterion(const Matriz* l)
{
    const int p = l->m_rows;
    double v = 0.0;
    for (int j = 0; j < l->m_cols; ++j) {
        double mean = 0.0;
        for (int i = 0; i < p; ++i) mean += l->m_elements[i][j] * l->m_elements[i][j];
        mean /= p;
        for (int i = 0; i < p; ++i) {
            const double d = l->m_elements[i][j] * l->m_elements[i][j] - mean;
            v += d * d;
        }
    }
    return v;
}

double ComputeOrthomaxCriterion(const Matriz* l, double kappa)
{
    double q = 0.0;
    for (int j = 0; j < l->m_cols; ++j) {
        double s2 = 0.0, s4 = 0.0;
        for (int i = 0; i < l->m_rows; ++i) {
            const double x2 = l->m_elements[i][j] * l->m_elements[i][j];
            s2 += x2;
            s4 += x2 * x2;
        }
        q += s4 - kappa * s2 * s2;
    }
    return q;
}

Matriz* RotateVarimax(const Matriz* a, double tolerance, double* criterion, int starts, int normalize,
                      int maxIterations, bool* converged)
{
    const PlanarCriterion varimax{[](const Matriz* l, double) { return ComputeVarimaxCriterion(l); },
                                  TurnPairVarimax, 0.0};
    return PlanarSweepRotation(a, varimax, tolerance, starts, normalize, maxIterations, criterion, converged);
}

Matriz* RotateOrthomax(const Matriz* a, double kappa, double tolerance, double* criterion, int starts, int normalize,
                       int maxIterations, bool* converged)
{
    const PlanarCriterion orthomax{OrthomaxValue, TurnPairOrthomax, kappa};
    return PlanarSweepRotation(a, orthomax, tolerance, starts, normalize, maxIterations, criterion, converged);
}

namespace {

// The weighted forms: rotate H = diag(omega) F by the base rotation, carry
// the transformation to the principal-component loadings E and return the
// least-squares transformation of A to E T_b. *rotatedVarimax, when given,
// receives V(E T_b).
template <typename BaseRotation>
Matriz* WeightedForm(const Matriz* a, BaseRotation base, double* rotatedVarimax)
{
    if (a->m_cols < 2) {
        if (rotatedVarimax) *rotatedVarimax = ComputeVarimaxCriterion(a);
        return SingleFactorTransformation(a);
    }
    Matriz* t = Matriz::Create(a->m_cols, a->m_cols);
    MatrixScope scope;
    Matriz* e = Matriz::Zeros(a->m_rows, a->m_cols);
    Matriz* h = Matriz::Zeros(a->m_rows, a->m_cols);
    BuildRowWeightedLoadings(a, &e, &h);
    const Matriz* rotated = e->MultiplyBy(base(h));
    if (rotatedVarimax) *rotatedVarimax = ComputeVarimaxCriterion(rotated);
    LeastSquaresTransformation(a, rotated)->CopyTo(&t);
    ReflectTransformation(a, &t);
    return t;
}

}  // namespace

Matriz* RotateWeightedVarimax(const Matriz* a, double tolerance, double* criterion, int starts, int maxIterations,
                              bool* converged)
{
    if (converged) *converged = true;
    return WeightedForm(
        a,
        [&](const Matriz* h) { return RotateVarimax(h, tolerance, nullptr, starts, 0, maxIterations, converged); },
        criterion);
}

Matriz* RotateWeightedOrthomax(const Matriz* a, double kappa, double tolerance, double* criterion, int starts,
                               int maxIterations, bool* converged)
{
    if (converged) *converged = true;
    return WeightedForm(
        a,
        [&](const Matriz* h) {
            return RotateOrthomax(h, kappa, tolerance, nullptr, starts, 0, maxIterations, converged);
        },
        criterion);
}

Matriz* RotateOrthosim(const Matriz* a, double tolerance, int starts, int normalize, int maxIterations,
                       bool* converged)
{
    const int m = a->m_cols;
    if (m < 2) {
        if (converged) *converged = true;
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
        const bool runConverged = GradientProjectionOrthogonal(l0, BentlerLoss, tolerance, maxIterations, &t, &loss);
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
    // B, where no run found any simplicity to keep.
    if (converged) *converged = found && bestConverged;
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

Matriz* RotateWeightedOrthosim(const Matriz* a, double tolerance, int starts, int maxIterations, bool* converged)
{
    if (converged) *converged = true;
    return WeightedForm(
        a, [&](const Matriz* h) { return RotateOrthosim(h, tolerance, starts, 0, maxIterations, converged); },
        nullptr);
}

double ComputeBentlerSimplicity(const Matriz* l)
{
    const int m = l->m_cols;
    MatrixScope scope;
    Matriz* l2 = Matriz::Create(l->m_rows, m);
    for (int i = 0; i < l->m_rows; ++i)
        for (int j = 0; j < m; ++j) l2->m_elements[i][j] = l->m_elements[i][j] * l->m_elements[i][j];
    Matriz* b = l2->Transpose()->MultiplyBy(l2);
    std::vector<double> root(m);
    for (int j = 0; j < m; ++j) {
        if (!(b->m_elements[j][j] > 0)) return 0.0;
        root[j] = std::sqrt(b->m_elements[j][j]);
    }
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) b->m_elements[i][j] /= root[i] * root[j];
    return b->Determinant();
}
