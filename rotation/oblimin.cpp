#include "rotation/oblimin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "rotation/rotation_support.h"

double SolveCubic(double a, double b, double c, double d)
{
    if (d == 0.0 || !std::isfinite(d)) return 0.0;
    // Depressed form y^3 + p y + q = 0 with x = y - a/3.
    const double shift = a / 3.0;
    const double p = b - a * a / 3.0;
    const double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    const double h = q * q / 4.0 + p * p * p / 27.0;
    std::vector<double> roots;
    if (h < 0) {
        // Three distinct real roots, trigonometric form (p < 0 here).
        const double r = 2.0 * std::sqrt(-p / 3.0);
        const double angle = std::acos(std::clamp(3.0 * q / (p * r), -1.0, 1.0)) / 3.0;
        for (int k = 0; k < 3; ++k) roots.push_back(r * std::cos(angle - 2.0 * std::numbers::pi * k / 3.0) - shift);
    } else {
        // One real root and a complex pair, or a double root (h = 0), or a
        // triple root (p = q = 0, where the Cardano terms vanish).
        const double u = std::cbrt(-q / 2.0 + std::sqrt(h));
        const double v = std::cbrt(-q / 2.0 - std::sqrt(h));
        roots.push_back(u + v - shift);
        roots.push_back(-(u + v) / 2.0 - shift);  // the double root when h = 0
    }
    auto cubic = [&](double x) { return ((x + a) * x + b) * x + c; };
    auto quartic = [&](double x) { return d * (((x / 4.0 + a / 3.0) * x + b / 2.0) * x + c) * x; };
    double best = 0.0, bestValue = 0.0;
    for (double x : roots) {
        // Newton polish; near a multiple root the derivative vanishes and
        // the formula's value is kept.
        for (int step = 0; step < 4; ++step) {
            const double slope = (3.0 * x + 2.0 * a) * x + b;
            if (slope == 0.0) break;
            const double next = x - cubic(x) / slope;
            if (!std::isfinite(next) || std::fabs(cubic(next)) >= std::fabs(cubic(x))) break;
            x = next;
        }
        const double value = quartic(x);
        if (std::isfinite(value) && value < bestValue) {
            best = x;
            bestValue = value;
        }
    }
    return best;
}

namespace {

// Running sums of one run: column sums of squares S2, C_j = sum l^4 - g S2^2,
// row sums of squares h and their total D.
struct ObliminSums {
    std::vector<double> s2, c, h;
    double d = 0.0;

    void Recompute(const Matriz* l, double g)
    {
        const int p = l->m_rows, m = l->m_cols;
        s2.assign(m, 0.0);
        c.assign(m, 0.0);
        h.assign(p, 0.0);
        d = 0.0;
        for (int j = 0; j < m; ++j) RecomputeColumn(l, j, g);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < m; ++j) h[i] += l->m_elements[i][j] * l->m_elements[i][j];
        for (int j = 0; j < m; ++j) d += s2[j];
    }

    void RecomputeColumn(const Matriz* l, int j, double g)
    {
        double a2 = 0.0, a4 = 0.0;
        for (int i = 0; i < l->m_rows; ++i) {
            const double x2 = l->m_elements[i][j] * l->m_elements[i][j];
            a2 += x2;
            a4 += x2 * x2;
        }
        s2[j] = a2;
        c[j] = a4 - g * a2 * a2;
    }
};

// One sweep: every factor i moves towards every other factor j by the step
// that minimises the criterion along that line. Returns the number of moves
// made (a move turning the axis by less than `tolerance` radians is not).
int ObliminSweep(Matriz* l, Matriz* f, Matriz* t, ObliminSums& sums, double g, double tolerance)
{
    const int p = l->m_rows, m = l->m_cols;
    double** e = l->m_elements;
    int moves = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            if (j == i) continue;
            const double ci = sums.c[i];
            // A factor without loadings has no quartic to minimise.
            if (ci == 0.0 || !std::isfinite(ci)) continue;
            const double dr = sums.d - sums.s2[i] - sums.s2[j];
            double sab = 0, sa2b2 = 0, sa3b = 0, sca2 = 0, scab = 0;
            for (int k = 0; k < p; ++k) {
                const double a = e[k][i], b = e[k][j];
                const double ck = sums.h[k] - a * a - b * b;
                sab += a * b;
                sa2b2 += a * a * b * b;
                sa3b += a * a * a * b;
                sca2 += ck * a * a;
                scab += ck * a * b;
            }
            const double phi = f->m_elements[i][j];
            sa2b2 -= g * sums.s2[i] * sums.s2[j];
            sa3b -= g * sums.s2[i] * sab;
            sca2 -= g * sums.s2[i] * dr;
            scab -= g * sab * dr;
            const double alpha = 1.5 * (phi - sa3b / ci);
            const double beta = 0.5 * (ci - 4.0 * phi * sa3b + sa2b2 + 2.0 * sca2) / ci;
            const double delta = 0.5 * ((sca2 + sa2b2) * phi - sa3b - scab) / ci;
            const double x = SolveCubic(alpha, beta, delta, ci);
            const double n2 = std::fabs(1.0 + 2.0 * phi * x + x * x);
            const double n = std::sqrt(n2);
            // The new axis (a_i + x a_j) / n makes the angle psi with the old
            // one, sin psi = |x| sqrt(1 - phi^2) / n: the sine, unlike
            // 1 - cos psi, keeps small angles to full precision.
            if (!(n > 0) || std::fabs(x) * std::sqrt(std::max(0.0, 1.0 - phi * phi)) / n < tolerance) continue;
            ++moves;
            for (int k = 0; k < p; ++k) {
                const double a = e[k][i];
                const double ck = sums.h[k] - a * a - e[k][j] * e[k][j];
                e[k][j] -= x * a;
                e[k][i] = n * a;
                sums.h[k] = ck + e[k][i] * e[k][i] + e[k][j] * e[k][j];
            }
            // The same column operations on T keep L = A T exact.
            for (int k = 0; k < m; ++k) {
                t->m_elements[k][j] -= x * t->m_elements[k][i];
                t->m_elements[k][i] *= n;
            }
            sums.s2[i] *= n2;
            sums.c[i] *= n2 * n2;
            sums.RecomputeColumn(l, j, g);
            sums.d = dr + sums.s2[i] + sums.s2[j];
            for (int k = 0; k < m; ++k) {
                if (k == i) continue;
                const double r = (f->m_elements[k][i] + x * f->m_elements[k][j]) / n;
                f->m_elements[k][i] = f->m_elements[i][k] = r;
            }
            f->m_elements[i][i] = 1.0;
        }
    return moves;
}

}  // namespace

void RotateDirectOblimin(const Matriz* a, Matriz** t, Matriz** phi, double gamma, double tolerance, double* criterion,
                         int starts, int normalize, int maxIterations, NumericalStatus* status)
{
    const int p = a->m_rows, m = a->m_cols;
    const double g = gamma / p;
    MatrixScope scope;
    Matriz* bestF = Matriz::Identity(m);
    Matriz* bestT = Matriz::Identity(m);
    double bestK = std::numeric_limits<double>::infinity();
    bool bestConverged = false;
    for (int run = 0; run <= starts + 1; ++run) {
        MatrixScope runScope;
        // T is carried along the moves (row scaling commutes with them), so
        // the result needs no least-squares step, which a rank-deficient A
        // would turn into numbers that are not numbers.
        Matriz* tr = StartingOrientation(run, m);
        const Matriz* start = a->MultiplyBy(tr);
        Matriz* l = normalize ? start->NormalizeRows() : start->Copy();
        Matriz* f = Matriz::Identity(m);
        ObliminSums sums;
        sums.Recompute(l, g);
        bool done = false;
        for (int sweep = 0; sweep < std::max(1, maxIterations) && !done; ++sweep) {
            done = ObliminSweep(l, f, tr, sums, g, tolerance) == 0;
            sums.Recompute(l, g);
        }
        for (int j = 0; j < m; ++j) {
            double sum = 0.0;
            for (int i = 0; i < p; ++i) sum += l->m_elements[i][j];
            if (sum >= 0) continue;
            for (int i = 0; i < p; ++i) l->m_elements[i][j] = -l->m_elements[i][j];
            for (int k = 0; k < m; ++k) tr->m_elements[k][j] = -tr->m_elements[k][j];
            for (int k = 0; k < m; ++k)
                if (k != j) f->m_elements[j][k] = f->m_elements[k][j] = -f->m_elements[k][j];
        }
        const double k = ComputeObliminCriterion(l, gamma);
        if (run == 0 || k < bestK) {
            bestK = k;
            bestConverged = done;
            f->CopyTo(&bestF);
            tr->CopyTo(&bestT);
        }
    }
    bestT->CopyTo(t);
    bestF->CopyTo(phi);
    if (criterion) *criterion = bestK;
    ReportStatus(status, bestConverged ? kStatusOk : kStatusIterationLimit);
}

void RotateWeightedOblimin(const Matriz* a, Matriz** t, Matriz** phi, double gamma, double tolerance,
                           double* criterion, int starts, int maxIterations, NumericalStatus* status)
{
    if (criterion) *criterion = 0.0;
    const NumericalStatus outcome = RotateWeightedForm(
        a,
        [&](const Matriz* h, Matriz** tb) {
            NumericalStatus s = kStatusOk;
            Matriz* phiH = Matriz::Identity(h->m_cols);
            RotateDirectOblimin(h, tb, &phiH, gamma, tolerance, criterion, starts, 0, maxIterations, &s);
            return s;
        },
        t, phi);
    ReportStatus(status, outcome);
}
