#include "rotation/gradient_projection.h"

#include <cmath>

namespace {

// Step-halving trials per iteration; the step doubles at the start of every
// iteration, so a step that was halved too far grows back.
constexpr int kStepHalvings = 11;

double FrobeniusNorm(const Matriz* x)
{
    double s = 0.0;
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j) s += x->m_elements[i][j] * x->m_elements[i][j];
    return std::sqrt(s);
}

void SetIdentity(Matriz* x)
{
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j) x->m_elements[i][j] = i == j ? 1.0 : 0.0;
}

// The step condition: the criterion falls by at least half of what the
// gradient promises for the step.
bool SufficientDecrease(double current, double next, double norm, double alpha)
{
    return std::isfinite(next) && current - next > 0.5 * norm * norm * alpha;
}

// Rescales every column of X to unit length.
void NormalizeColumnsInPlace(Matriz* x)
{
    for (int j = 0; j < x->m_cols; ++j) {
        double s = 0.0;
        for (int i = 0; i < x->m_rows; ++i) s += x->m_elements[i][j] * x->m_elements[i][j];
        const double length = std::sqrt(s);
        for (int i = 0; i < x->m_rows; ++i) x->m_elements[i][j] /= length;
    }
}

}  // namespace

NumericalStatus GradientProjectionOrthogonal(const Matriz* a, CriterionFunction f, double parameter,
                                             double tolerance, int maxIterations, Matriz** t, double* value)
{
    const int p = a->m_rows, m = a->m_cols;
    Matriz* tt = *t;
    SetIdentity(tt);
    MatrixScope scope;
    Matriz* gq = Matriz::Zeros(p, m);
    double current = f(a, parameter, &gq);
    *value = current;
    if (!std::isfinite(current)) return kStatusFailed;
    // G = A' dQ/dL: the gradient of the criterion with respect to T.
    Matriz* g = Matriz::Create(m, m);
    a->Transpose()->MultiplyBy(gq)->CopyTo(&g);
    Matriz* u = Matriz::Zeros(m, m);
    Matriz* s = Matriz::Zeros(m, 1);
    Matriz* v = Matriz::Zeros(m, m);
    Matriz* trial = Matriz::Create(m, m);
    double alpha = 1.0;
    for (int iteration = 0;; ++iteration) {
        MatrixScope step;
        // Projection on the tangent space of the orthogonal matrices at T:
        // G - T sym(T'G).
        const Matriz* mm = tt->Transpose()->MultiplyBy(g);
        Matriz* sym = Matriz::Create(m, m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) sym->m_elements[i][j] = 0.5 * (mm->m_elements[i][j] + mm->m_elements[j][i]);
        const Matriz* gp = g->Subtract(tt->MultiplyBy(sym));
        const double norm = FrobeniusNorm(gp);
        if (norm < tolerance) break;
        if (iteration >= maxIterations) {
            *value = current;
            return kStatusIterationLimit;
        }
        alpha *= 2.0;
        double next = current;
        for (int h = 0; h < kStepHalvings; ++h) {
            MatrixScope attempt;
            // The nearest orthogonal matrix to T - alpha Gp: U V' of its SVD.
            // A failed decomposition is a trial that does not descend.
            if (tt->Subtract(gp->MultiplyScalar(alpha))->Svd(&u, &s, &v) != kStatusOk) {
                next = current;
                alpha /= 2.0;
                continue;
            }
            u->MultiplyBy(v->Transpose())->CopyTo(&trial);
            next = f(a->MultiplyBy(trial), parameter, &gq);
            if (SufficientDecrease(current, next, norm, alpha)) break;
            alpha /= 2.0;
        }
        // The last trial is taken when it lowers the criterion at all, even
        // by less than the step asks; when no trial does, the criterion is
        // at its rounding floor and the search ends short of the tolerance.
        if (!(next < current)) {
            *value = current;
            return kStatusIterationLimit;
        }
        trial->CopyTo(&tt);
        current = next;
        a->Transpose()->MultiplyBy(gq)->CopyTo(&g);
    }
    *value = current;
    return kStatusOk;
}

NumericalStatus GradientProjectionOblique(const Matriz* a, CriterionFunction f, double parameter, double tolerance,
                                          int maxIterations, Matriz** t, Matriz** phi, double* value)
{
    const int p = a->m_rows, m = a->m_cols;
    SetIdentity(*t);
    SetIdentity(*phi);
    MatrixScope scope;
    // X = (T^-1)': unit-length columns, pattern L = A (X')^-1, Phi = X'X.
    Matriz* x = Matriz::Identity(m);
    Matriz* gq = Matriz::Zeros(p, m);
    double current = f(a, parameter, &gq);
    *value = current;
    if (!std::isfinite(current)) return kStatusFailed;
    // Gradient with respect to X: -(L' Gq X^-1)'.
    auto gradientOf = [&](const Matriz* l, const Matriz* xx, Matriz** g) {
        MatrixScope inner;
        l->Transpose()->MultiplyBy(gq)->MultiplyBy(xx->Inverse())->Transpose()->MultiplyScalar(-1.0)->CopyTo(g);
    };
    Matriz* g = Matriz::Create(m, m);
    gradientOf(a, x, &g);
    Matriz* trial = Matriz::Create(m, m);
    Matriz* trialL = Matriz::Create(p, m);
    double alpha = 1.0;
    NumericalStatus status = kStatusOk;
    for (int iteration = 0;; ++iteration) {
        MatrixScope step;
        // Projection on the tangent space of the unit-column matrices at X:
        // G - X diag(1'(X o G)).
        Matriz* gp = g->Copy();
        for (int j = 0; j < m; ++j) {
            double d = 0.0;
            for (int i = 0; i < m; ++i) d += x->m_elements[i][j] * g->m_elements[i][j];
            for (int i = 0; i < m; ++i) gp->m_elements[i][j] -= x->m_elements[i][j] * d;
        }
        const double norm = FrobeniusNorm(gp);
        if (norm < tolerance) break;
        if (iteration >= maxIterations) {
            status = kStatusIterationLimit;
            break;
        }
        alpha *= 2.0;
        double next = current;
        for (int h = 0; h < kStepHalvings; ++h) {
            MatrixScope attempt;
            Matriz* moved = x->Subtract(gp->MultiplyScalar(alpha));
            NormalizeColumnsInPlace(moved);
            moved->CopyTo(&trial);
            a->MultiplyBy(moved->Transpose()->Inverse())->CopyTo(&trialL);
            next = f(trialL, parameter, &gq);
            if (SufficientDecrease(current, next, norm, alpha)) break;
            alpha /= 2.0;
        }
        if (!(next < current)) {
            status = kStatusIterationLimit;
            break;
        }
        trial->CopyTo(&x);
        current = next;
        gradientOf(trialL, x, &g);
    }
    *value = current;
    const Matriz* tt = x->Transpose()->Inverse();
    tt->CopyTo(t);
    x->Transpose()->MultiplyBy(x)->CopyTo(phi);
    return status;
}
