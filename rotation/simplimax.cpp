#include "rotation/simplimax.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_support.h"

namespace {

// Caps of the alternation: sweeps of one inner rotation, and mask updates
// of one run.
constexpr int kMaxSweeps = 51;
constexpr int kMaxMaskUpdates = 49;

// Clever start of the Promax codes: the family's usual power.
constexpr double kPromaxPower = 4.0;

// One inner rotation on plain arrays: L (p x m) and T (m x m) row-major,
// Phi symmetric m x m; the mask as 1 - w (the weight of a loading).
// Returns whether the sweeps met the tolerance before their cap.
bool SweepToConvergence(int p, int m, const std::vector<double>& weight, std::vector<double>& l,
                        std::vector<double>& t, std::vector<double>& phi, double tolerance)
{
    auto loss = [&] {
        double f = 0.0;
        for (int c = 0; c < p * m; ++c) f += weight[c] * weight[c] * l[c] * l[c];
        return f;
    };
    double previous = loss();
    std::vector<double> rowI(m);
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) {
                if (j == i) continue;
                double sj = 0.0, si = 0.0, sij = 0.0;
                for (int k = 0; k < p; ++k) {
                    const double li = l[k * m + i];
                    const double wj = weight[k * m + j], wi = weight[k * m + i];
                    sj += wj * li * l[k * m + j];
                    si += wi * li * li;
                    sij += wj * li * li;
                }
                // The move minimises the loss of columns i and j along the
                // line h; with s_i + s_ij = 0 (no loading of factor i under a
                // 0 of the mask in column i or j) the loss does not depend on
                // h and the step 0/0 is undefined: the axis stays.
                const double denominator = si + sij;
                if (!(denominator > 0.0)) continue;
                const double f = phi[i * m + j];
                const double h = (sj - f * si) / denominator;
                const double g = std::sqrt(h * h + 2.0 * f * h + 1.0);
                if (!(g > 0.0) || !std::isfinite(h)) continue;
                for (int k = 0; k < p; ++k) {
                    l[k * m + j] -= h * l[k * m + i];
                    l[k * m + i] *= g;
                }
                for (int k = 0; k < m; ++k) {
                    t[k * m + j] -= h * t[k * m + i];
                    t[k * m + i] *= g;
                }
                for (int c = 0; c < m; ++c) rowI[c] = (phi[i * m + c] + h * phi[j * m + c]) / g;
                rowI[i] = 1.0;
                for (int c = 0; c < m; ++c) {
                    phi[i * m + c] = rowI[c];
                    phi[c * m + i] = rowI[c];
                }
            }
        }
        const double current = loss();
        if (std::fabs(current - previous) < tolerance || current < 0.1 * tolerance) return true;
        previous = current;
    }
    return false;
}

void ToArray(const Matriz* x, std::vector<double>& out)
{
    out.resize(static_cast<size_t>(x->m_rows) * x->m_cols);
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j) out[static_cast<size_t>(i) * x->m_cols + j] = x->m_elements[i][j];
}

void FromArray(const std::vector<double>& in, Matriz* x)
{
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j) x->m_elements[i][j] = in[static_cast<size_t>(i) * x->m_cols + j];
}

// One Simplimax run from T0: masks and inner rotations alternate until the
// loss settles. Leaves the run's pattern in *p and mask in *w; *settled says
// whether the loss settled before the cap.
double RunFrom(const Matriz* a, const Matriz* t0, int k, Matriz** p, Matriz** w, double tolerance, bool* settled)
{
    const int m = a->m_cols;
    MatrixScope scope;
    BuildSimplimaxMask(a->MultiplyBy(t0), k, w);
    double previous = ComputeSimplimaxLoss(a->MultiplyBy(t0), *w);
    double f = previous;
    Matriz* t = Matriz::Create(m, m);
    Matriz* phi = Matriz::Create(m, m);
    Matriz* s = Matriz::Create(a->m_rows, m);
    for (int iteration = 1;; ++iteration) {
        Matriz::Identity(m)->CopyTo(&t);
        Matriz::Identity(m)->CopyTo(&phi);
        SimplimaxFromStart(a, *w, p, &t, &phi, &s, tolerance);
        BuildSimplimaxMask(*p, k, w);
        f = ComputeSimplimaxLoss(*p, *w);
        *settled = !(std::fabs(previous - f) > previous * tolerance);
        if (*settled || iteration >= kMaxMaskUpdates) break;
        previous = f;
    }
    return f;
}

}  // namespace

void BuildSimplimaxMask(const Matriz* l, int k, Matriz** w)
{
    const int p = l->m_rows, m = l->m_cols, cells = p * m;
    const int salient = std::clamp(cells - k + 1, 0, cells);
    std::vector<double> square(cells);
    for (int c = 0; c < cells; ++c) square[c] = l->m_elements[c / m][c % m] * l->m_elements[c / m][c % m];
    std::vector<int> order(cells);
    std::iota(order.begin(), order.end(), 0);
    // Larger square first, the earlier cell first among equal ones: a strict
    // order, so the first `salient` cells are the ones that a repeated
    // maximum search would take.
    auto before = [&](int x, int y) { return square[x] > square[y] || (square[x] == square[y] && x < y); };
    if (salient > 0 && salient < cells) std::nth_element(order.begin(), order.begin() + salient, order.end(), before);
    Matriz* mask = *w;
    for (int c = 0; c < cells; ++c) mask->m_elements[c / m][c % m] = 0.0;
    for (int r = 0; r < salient; ++r) mask->m_elements[order[r] / m][order[r] % m] = 1.0;
}

double ComputeSimplimaxLoss(const Matriz* l, const Matriz* w)
{
    double f = 0.0;
    for (int i = 0; i < l->m_rows; ++i)
        for (int j = 0; j < l->m_cols; ++j) {
            const double x = (1.0 - w->m_elements[i][j]) * l->m_elements[i][j];
            f += x * x;
        }
    return f;
}

void SimplimaxFromStart(const Matriz* a, const Matriz* w, Matriz** p, Matriz** t, Matriz** phi, Matriz** s,
                        double tolerance, NumericalStatus* status)
{
    const int rows = a->m_rows, m = a->m_cols;
    MatrixScope scope;
    std::vector<double> l, tt, ph, weight;
    ToArray(a->MultiplyBy(*t), l);
    ToArray(*t, tt);
    ToArray(*phi, ph);
    ToArray(w, weight);
    for (double& x : weight) x = 1.0 - x;
    const bool swept = SweepToConvergence(rows, m, weight, l, tt, ph, tolerance);
    ReportStatus(status, swept ? kStatusOk : kStatusIterationLimit);
    for (int j = 0; j < m; ++j) {
        double sum = 0.0;
        for (int k = 0; k < rows; ++k) sum += l[k * m + j];
        if (sum >= 0.0) continue;
        for (int k = 0; k < rows; ++k) l[k * m + j] = -l[k * m + j];
        for (int k = 0; k < m; ++k) tt[k * m + j] = -tt[k * m + j];
    }
    Matriz* pattern = Matriz::Create(rows, m);
    FromArray(l, pattern);
    Matriz* transformation = Matriz::Create(m, m);
    FromArray(tt, transformation);
    const Matriz* correlations = FactorCorrelationsOf(transformation);
    pattern->CopyTo(p);
    transformation->CopyTo(t);
    correlations->CopyTo(phi);
    pattern->MultiplyBy(correlations)->CopyTo(s);
}

Matriz* ComputeSimplimaxCleverStart(const Matriz* a, int cleverStart, int maxIterations, double tolerance, int starts)
{
    const int m = a->m_cols;
    Matriz* start = Matriz::Identity(m);
    // 0, Simplimax itself and codes outside the table: the identity.
    if (cleverStart < 1 || cleverStart >= kRotationSimplimax) return start;
    MatrixScope scope;
    // The family's fixed member whatever the code's settings: the settings'
    // parameter is 0 (kappa, gamma) or the usual power of Promax.
    const double parameter = kRotationMethods[cleverStart].family == RotationFamily::Promax ? kPromaxPower : 0.0;
    Matriz* target = Matriz::Zeros(a->m_rows, m);
    // A start that failed is the identity, which is a start all the same.
    (void)RunRotationMethodWith(a, nullptr, cleverStart, 0, parameter, tolerance, starts, maxIterations, &start,
                                &target);
    return start;
}

void RotateSimplimaxFrom(const Matriz* a, const Matriz* cleverStartT, int k, Matriz** t, Matriz** phi, Matriz** w,
                         double tolerance, double* loss, int starts, NumericalStatus* status)
{
    const int p = a->m_rows, m = a->m_cols;
    MatrixScope scope;
    if (!AllFinite(a) || !AllFinite(cleverStartT)) {
        // Squares that are not numbers have no order to choose a mask by.
        Matriz::Identity(m)->CopyTo(t);
        Matriz::Identity(m)->CopyTo(phi);
        Matriz::Zeros(p, m)->CopyTo(w);
        *loss = -1.0;
        ReportStatus(status, kStatusInvalidInput);
        return;
    }
    Matriz* bestPattern = Matriz::Zeros(p, m);
    Matriz* bestMask = Matriz::Zeros(p, m);
    Matriz* pattern = Matriz::Zeros(p, m);
    Matriz* mask = Matriz::Zeros(p, m);
    double best = 0.0;
    bool bestSettled = true;
    for (int run = 0; run <= starts; ++run) {
        MatrixScope runScope;
        const Matriz* t0 = run == 0 ? cleverStartT : StartingOrientation(run, m);
        bool settled = true;
        const double f = RunFrom(a, t0, k, &pattern, &mask, tolerance, &settled);
        if (run == 0 || f < best) {
            best = f;
            bestSettled = settled;
            pattern->CopyTo(&bestPattern);
            mask->CopyTo(&bestMask);
        }
    }
    // The inner rotations restart from A each time, so the best pattern's
    // transformation is recovered from A by least squares.
    NumericalStatus outcome = bestSettled ? kStatusOk : kStatusIterationLimit;
    const Matriz* transformation = LeastSquaresTransformation(a, bestPattern, &outcome);
    transformation->CopyTo(t);
    (outcome & kStatusFailed ? Matriz::Identity(m) : FactorCorrelationsOf(transformation))->CopyTo(phi);
    ReportStatus(status, outcome);
    bestMask->CopyTo(w);
    *loss = best;
}

void RotateSimplimax(const Matriz* a, int k, Matriz** t, Matriz** phi, Matriz** w, int maxIterations,
                     double tolerance, double* loss, int starts, int cleverStart, NumericalStatus* status)
{
    MatrixScope scope;
    const Matriz* start = ComputeSimplimaxCleverStart(a, cleverStart, maxIterations, tolerance, starts);
    RotateSimplimaxFrom(a, start, k, t, phi, w, tolerance, loss, starts, status);
}
