#include "rotation/target_rotation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "rotation/rotation_support.h"

namespace {

using Grid = std::vector<std::vector<double>>;

// The specified rows of each target column (ascending) and whether any of
// them asks for a value other than 0.
struct SpecifiedCells {
    std::vector<std::vector<int>> rows;
    std::vector<bool> nonZero;
    int count = 0;
};

SpecifiedCells ListSpecifiedCells(const Matriz* target)
{
    SpecifiedCells s;
    s.rows.resize(target->m_cols);
    s.nonZero.assign(target->m_cols, false);
    for (int j = 0; j < target->m_cols; ++j)
        for (int i = 0; i < target->m_rows; ++i) {
            const double t = target->m_elements[i][j];
            if (IsFreeTargetCell(t)) continue;
            s.rows[j].push_back(i);
            if (t != 0.0) s.nonZero[j] = true;
            ++s.count;
        }
    return s;
}

void SwapColumns(Matriz* b, int i, int k)
{
    for (int r = 0; r < b->m_rows; ++r) std::swap(b->m_elements[r][i], b->m_elements[r][k]);
}

void NegateColumn(Matriz* b, int j)
{
    for (int r = 0; r < b->m_rows; ++r) b->m_elements[r][j] = -b->m_elements[r][j];
}

// Exchange and reflection of factors carried into the factor correlations.
void SwapFactors(Matriz* phi, int i, int k)
{
    if (!phi) return;
    SwapColumns(phi, i, k);
    std::swap(phi->m_elements[i], phi->m_elements[k]);
}

void ReflectFactor(Matriz* phi, int j)
{
    if (!phi) return;
    for (int c = 0; c < phi->m_cols; ++c) {
        if (c == j) continue;
        phi->m_elements[j][c] = -phi->m_elements[j][c];
        phi->m_elements[c][j] = -phi->m_elements[c][j];
    }
}

// W[j][k]: squared distance over the specified rows of target column j
// between it and loading column k taken with its better sign.
Grid MatchingCosts(const Matriz* b, const Matriz* target, const SpecifiedCells& cells)
{
    const int m = b->m_cols;
    Grid w(m, std::vector<double>(m, 0.0));
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) {
            double bb = 0.0, tt = 0.0, bt = 0.0;
            for (int i : cells.rows[j]) {
                const double x = b->m_elements[i][k], t = target->m_elements[i][j];
                bb += x * x;
                tt += t * t;
                bt += x * t;
            }
            w[j][k] = bb + tt - 2.0 * std::fabs(bt);
        }
    return w;
}

void SwapGridColumns(Grid& w, int i, int k)
{
    for (auto& row : w) std::swap(row[i], row[k]);
}

// Puts the loading columns in the order of the target columns that they fit
// best (a greedy assignment, then pairwise exchanges while one lowers the
// total cost) and reflects each column to agree with its target. The
// oblique rotation recomputes the costs after the greedy step only when it
// exchanged columns (recomputeAlways false).
void MatchColumns(Matriz* b, const Matriz* target, const SpecifiedCells& cells, Matriz* phi, bool recomputeAlways)
{
    const int m = b->m_cols;
    // Costs at or above this are not taken by the greedy assignment; taken
    // rows and columns are set to it.
    constexpr double kTaken = 1.0;
    Grid w = MatchingCosts(b, target, cells);
    bool exchanged = false;
    for (int step = 0; step < m; ++step) {
        int bj = -1, bk = -1;
        double least = kTaken;
        for (int k = 0; k < m; ++k)
            for (int j = 0; j < m; ++j)
                if (w[j][k] < least) {
                    least = w[j][k];
                    bj = j;
                    bk = k;
                }
        if (bj < 0) continue;
        if (bj != bk) {
            SwapColumns(b, bj, bk);
            SwapGridColumns(w, bj, bk);
            SwapFactors(phi, bj, bk);
            exchanged = true;
        }
        for (int c = 0; c < m; ++c) w[bj][c] = w[c][bj] = kTaken;
    }
    if (recomputeAlways || exchanged) w = MatchingCosts(b, target, cells);
    for (int pass = 0; pass < m * m; ++pass) {
        int bi = -1, bk = -1;
        double gain = 0.0;
        for (int i = 1; i < m; ++i)
            for (int k = 0; k < i; ++k) {
                const double g = w[i][k] + w[k][i] - w[i][i] - w[k][k];
                if (g < gain) {
                    gain = g;
                    bi = i;
                    bk = k;
                }
            }
        if (bi < 0) break;
        SwapColumns(b, bi, bk);
        SwapGridColumns(w, bi, bk);
        SwapFactors(phi, bi, bk);
    }
    for (int j = 0; j < m; ++j) {
        double bt = 0.0;
        for (int i : cells.rows[j]) bt += b->m_elements[i][j] * target->m_elements[i][j];
        if (bt < 0) {
            NegateColumn(b, j);
            ReflectFactor(phi, j);
        }
    }
}

// Sum of column j over the first `rows` rows (the loadings, not the rows of
// T carried below them).
double ColumnSum(const Matriz* b, int j, int rows)
{
    double s = 0.0;
    for (int i = 0; i < rows; ++i) s += b->m_elements[i][j];
    return s;
}

// The angle theta minimising L = q s^2 + x s c + y c + z s (s = sin theta,
// c = cos theta) over the whole circle: the change of the loss of a pair of
// columns turned by theta. A trigonometric polynomial of degree 2 has at most
// two local minima; every local minimum of a fine grid is polished by Newton
// steps and the least one is kept. 0 when no angle lowers L.
double LeastLossAngle(double q, double x, double y, double z)
{
    constexpr int kGridPoints = 48;
    constexpr int kNewtonSteps = 30;
    // L(theta) - L(0), with c - 1 = -2 sin^2(theta/2) so that the small
    // changes near convergence are not lost to cancellation.
    auto loss = [&](double t) {
        const double s = std::sin(t), c = std::cos(t), h = std::sin(t / 2);
        return q * s * s + x * s * c - 2.0 * y * h * h + z * s;
    };
    std::vector<double> grid(kGridPoints), value(kGridPoints);
    for (int g = 0; g < kGridPoints; ++g) {
        grid[g] = -std::numbers::pi + 2.0 * std::numbers::pi * (g + 1) / kGridPoints;
        value[g] = loss(grid[g]);
    }
    double best = 0.0, bestLoss = 0.0;
    for (int g = 0; g < kGridPoints; ++g) {
        if (value[g] > value[(g + kGridPoints - 1) % kGridPoints] || value[g] > value[(g + 1) % kGridPoints]) continue;
        double t = grid[g];
        for (int step = 0; step < kNewtonSteps; ++step) {
            const double s2 = std::sin(2 * t), c2 = std::cos(2 * t), s = std::sin(t), c = std::cos(t);
            const double d1 = q * s2 + x * c2 - y * s + z * c;
            const double d2 = 2 * q * c2 - 2 * x * s2 - y * c - z * s;
            if (!(d2 > 0)) break;
            const double move = d1 / d2;
            t -= move;
            if (std::fabs(move) < 1e-15) break;
        }
        const double l = loss(t);
        if (l < bestLoss) {
            bestLoss = l;
            best = t;
        }
    }
    return best;
}

// One sweep of least-loss planar rotations over the pairs (k, j), k < j;
// returns the largest angle turned.
double OrthogonalTargetSweep(Matriz* b, const Matriz* target, const SpecifiedCells& cells)
{
    const int m = b->m_cols;
    double largest = 0.0;
    for (int k = 0; k < m; ++k) {
        if (!cells.nonZero[k] && ColumnSum(b, k, target->m_rows) < 0) NegateColumn(b, k);
        for (int j = k + 1; j < m; ++j) {
            double k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0;
            for (int i : cells.rows[k]) {
                const double bk = b->m_elements[i][k], bj = b->m_elements[i][j], t = target->m_elements[i][k];
                k1 += bk * bk;
                k2 += t * bk;
                k3 += bj * bj;
                k4 += bk * bj;
                k5 += t * bj;
            }
            if (k2 < 0) {
                NegateColumn(b, k);
                k2 = -k2;
                k4 = -k4;
            }
            double j1 = 0, j2 = 0, j3 = 0, j4 = 0, j5 = 0;
            for (int i : cells.rows[j]) {
                const double bk = b->m_elements[i][k], bj = b->m_elements[i][j], t = target->m_elements[i][j];
                j1 += bk * bk;
                j2 += bj * bj;
                j3 += bj * bk;
                j4 += t * bj;
                j5 += t * bk;
            }
            if (j4 < 0) {
                NegateColumn(b, j);
                j4 = -j4;
                k4 = -k4;
                j3 = -j3;
                k5 = -k5;
            }
            const double theta = LeastLossAngle((k3 - k1) + (j1 - j2), 2 * (k4 - j3), -2 * (k2 + j4), 2 * (j5 - k5));
            if (theta == 0.0) continue;
            const double s = std::sin(theta), c = std::cos(theta);
            for (int i = 0; i < b->m_rows; ++i) {
                const double bk = b->m_elements[i][k], bj = b->m_elements[i][j];
                b->m_elements[i][k] = c * bk + s * bj;
                b->m_elements[i][j] = c * bj - s * bk;
            }
            largest = std::max(largest, std::fabs(theta));
        }
    }
    return largest;
}

// The working copy of the loadings with T below them, [A; I]: every column
// operation of a rotation applies to both, so the lower block stays the T
// with upper block A T. No least-squares step is needed at the end (a
// rank-deficient A would make it singular).
Matriz* WithTransformationRows(const Matriz* a) { return a->StackRows(Matriz::Identity(a->m_cols)); }

Matriz* TransformationRows(const Matriz* b, int p) { return b->Submatrix(p + 1, 1, b->m_rows, b->m_cols); }

// A sweep or pass whose loss falls by no more than this (relative) has
// reached the rounding floor of the loss: nothing more can be gained.
constexpr double kLossFloor = 64 * std::numeric_limits<double>::epsilon();
// Newton steps (and step halvings) of the line search of an oblique move.
constexpr int kLineSteps = 30;

}  // namespace

double ComputeTargetLoss(const Matriz* b, const Matriz* target)
{
    double loss = 0.0;
    for (int i = 0; i < target->m_rows; ++i)
        for (int j = 0; j < b->m_cols; ++j) {
            const double t = target->m_elements[i][j];
            if (IsFreeTargetCell(t)) continue;
            const double d = b->m_elements[i][j] - t;
            loss += d * d;
        }
    return loss;
}

Matriz* FitOrthogonalProcrustes(const Matriz* a, const Matriz* b)
{
    const int m = a->m_cols;
    Matriz* t = Matriz::Create(m, m);
    MatrixScope scope;
    Matriz* u = Matriz::Zeros(m, m);
    Matriz* s = Matriz::Zeros(m, 1);
    Matriz* v = Matriz::Zeros(m, m);
    // A failed decomposition leaves NaN in t for the caller to see.
    static_cast<void>(a->Transpose()->MultiplyBy(b)->Svd(&u, &s, &v));
    u->MultiplyBy(v->Transpose())->CopyTo(&t);
    return t;
}

Matriz* RotateToPartialTargetOrthogonal(const Matriz* a, const Matriz* target, double* loss, int maxIterations,
                                        double tolerance, NumericalStatus* status)
{
    Matriz* t = Matriz::Create(a->m_cols, a->m_cols);
    MatrixScope scope;
    const SpecifiedCells cells = ListSpecifiedCells(target);
    Matriz* b = WithTransformationRows(a);
    MatchColumns(b, target, cells, nullptr, true);
    double previous = ComputeTargetLoss(b, target);
    bool done = false;
    for (int sweep = 0; sweep < std::max(1, maxIterations) && !done; ++sweep) {
        const double largest = OrthogonalTargetSweep(b, target, cells);
        const double current = ComputeTargetLoss(b, target);
        done = largest <= tolerance || previous - current <= kLossFloor * previous;
        previous = current;
    }
    if (loss) *loss = previous;
    ReportStatus(status, done ? kStatusOk : kStatusIterationLimit);
    TransformationRows(b, a->m_rows)->CopyTo(&t);
    return t;
}

void RotateToPartialTargetOblique(const Matriz* a, const Matriz* target, Matriz** t, Matriz** phi, int maxIterations,
                                  double tolerance, double* loss, NumericalStatus* status)
{
    const int p = a->m_rows;
    const int m = a->m_cols;
    MatrixScope scope;
    const SpecifiedCells cells = ListSpecifiedCells(target);
    Matriz* b = WithTransformationRows(a);
    Matriz* f = Matriz::Identity(m);
    Matriz* savedB = Matriz::Zeros(p + m, m);
    Matriz* savedF = Matriz::Zeros(m, m);
    // The matching only relabels and reflects the factors; the passes are
    // judged from the state it leaves.
    MatchColumns(b, target, cells, f, false);
    double previous = ComputeTargetLoss(b, target);
    double** e = b->m_elements;
    bool done = false;
    for (int pass = 0; pass < std::max(1, maxIterations); ++pass) {
        b->CopyTo(&savedB);
        f->CopyTo(&savedF);
        bool changed = false;
        for (int k = 0; k < m; ++k) {
            double a1 = 0.0, a2 = 0.0;
            for (int i : cells.rows[k]) {
                a1 += e[i][k] * e[i][k];
                if (cells.nonZero[k]) a2 += target->m_elements[i][k] * e[i][k];
            }
            if ((!cells.nonZero[k] && ColumnSum(b, k, p) < 0) || (cells.nonZero[k] && a2 < 0)) {
                NegateColumn(b, k);
                ReflectFactor(f, k);
                a2 = -a2;
            }
            for (int j = 0; j < m; ++j) {
                if (j == k) continue;
                const double phiKj = f->m_elements[k][j];
                const double kappa = 1.0 - phiKj * phiKj;
                double s3 = 0.0, s2 = 0.0;
                for (int i : cells.rows[j]) {
                    s3 += e[i][k] * e[i][k];
                    s2 += e[i][k] * (e[i][j] - target->m_elements[i][j]);
                }
                // Change of the loss by the move of factor k towards j with
                // step d, written without the cancellation of nu^2 - 1 and
                // nu - 1 near d = 0.
                auto change = [&](double d) {
                    const double grow = 2.0 * d * phiKj + d * d;  // nu^2 - 1
                    const double nuLessOne = grow / (std::sqrt(1.0 + grow) + 1.0);
                    return d * d * s3 - 2.0 * d * s2 + grow * a1 - 2.0 * nuLessOne * a2;
                };
                double delta = 0.0;
                if (a2 == 0.0) {
                    if (s3 + a1 == 0.0) continue;
                    delta = (s2 - phiKj * a1) / (s3 + a1);
                } else {
                    const double jHat = s3 != 0.0 ? s2 / s3 : 0.0;
                    double q = std::sqrt(std::fabs(a2 / a1 - kappa));
                    if (jHat + phiKj < 0) q = -q;
                    double v = q - phiKj;
                    if (s3 == 0.0) {
                        delta = v;
                    } else {
                        if (pass > 0 && v * jHat <= 0) {
                            v = 0.0;
                        } else {
                            const double h = kappa * a1 / a2;
                            const double w = 2.0 * a1 * (1.0 - h);
                            v = (2.0 * s3 * jHat + w * v) / (2.0 * s3 + w);
                        }
                        // One Halley step on the change from v.
                        const double r = 2.0 * (s3 + a1), g = -2.0 * a2;
                        const double o = 1.0 / std::sqrt(1.0 + 2.0 * v * phiKj + v * v);
                        const double d1 = r * v + 2.0 * (phiKj * a1 - s2) + g * (v + phiKj) * o;
                        const double d2 = r + g * kappa * o * o * o;
                        const double d3 = -3.0 * g * kappa * (v + phiKj) * std::pow(o, 5);
                        delta = v - d1 / (d2 - d1 * d3 / (2.0 * d2));
                    }
                }
                // The step above is one Halley step and can overshoot or stop
                // short: it is kept only when it lowers the loss, and then
                // refined by safeguarded Newton steps to the minimum along
                // the line, so that passes do not stall on a partial move.
                auto valid = [&](double d) { return std::isfinite(d) && 1.0 + 2.0 * d * phiKj + d * d > 0; };
                double best = 0.0, bestChange = 0.0;
                if (valid(delta) && change(delta) < 0.0) {
                    best = delta;
                    bestChange = change(delta);
                }
                const double r = 2.0 * (s3 + a1), g = -2.0 * a2;
                for (int step = 0; step < kLineSteps && r > 0; ++step) {
                    const double o = 1.0 / std::sqrt(1.0 + 2.0 * best * phiKj + best * best);
                    const double d1 = r * best + 2.0 * (phiKj * a1 - s2) + g * (best + phiKj) * o;
                    const double d2 = r + g * kappa * o * o * o;
                    double move = -d1 / (d2 > 0 ? d2 : r);
                    bool improved = false;
                    for (int halving = 0; halving < kLineSteps && !improved; ++halving, move /= 2.0) {
                        const double trial = best + move;
                        if (!valid(trial)) continue;
                        const double c = change(trial);
                        if (c < bestChange) {
                            best = trial;
                            bestChange = c;
                            improved = true;
                        }
                    }
                    if (!improved || std::fabs(move) <= 1e-16 * (1.0 + std::fabs(best))) break;
                }
                delta = best;
                if (delta == 0.0) continue;
                const double nu2 = 1.0 + 2.0 * delta * phiKj + delta * delta;
                const double nu = std::sqrt(nu2);
                for (int i = 0; i < p + m; ++i) {
                    e[i][j] -= delta * e[i][k];
                    e[i][k] *= nu;
                }
                for (int c = 0; c < m; ++c) {
                    if (c == k) continue;
                    const double r = (f->m_elements[k][c] + delta * f->m_elements[j][c]) / nu;
                    f->m_elements[k][c] = f->m_elements[c][k] = r;
                }
                f->m_elements[k][k] = 1.0;
                a1 *= nu2;
                a2 *= nu;
                if ((1.0 + delta * phiKj) / nu < 1.0 - tolerance) changed = true;
            }
        }
        const double current = ComputeTargetLoss(b, target);
        if (current > previous) {
            // The pass made things worse: keep the state before it.
            savedB->CopyTo(&b);
            savedF->CopyTo(&f);
            done = true;
            break;
        }
        const bool stalled = previous - current <= kLossFloor * previous;
        previous = current;
        if (!changed || stalled) {
            done = true;
            break;
        }
    }
    if (loss) *loss = cells.count > 0 ? std::sqrt(previous / cells.count) : 0.0;
    ReportStatus(status, done ? kStatusOk : kStatusIterationLimit);
    TransformationRows(b, p)->CopyTo(t);
    f->CopyTo(phi);
}

void RotateToTargetRandomStarts(const Matriz* a, const Matriz* target, Matriz** t, Matriz** phi, int oblique,
                                int maxIterations, int starts, double tolerance, double* loss, NumericalStatus* status)
{
    const int m = a->m_cols;
    MatrixScope scope;
    Matriz* best = Matriz::Identity(m);
    double bestLoss = std::numeric_limits<double>::infinity();
    NumericalStatus bestStatus = kStatusOk;
    for (int start = 0; start <= starts + 1; ++start) {
        MatrixScope startScope;
        const Matriz* orientation = StartingOrientation(start, m);
        const Matriz* a0 = a->MultiplyBy(orientation);
        Matriz* tr = Matriz::Identity(m);
        Matriz* phiR = Matriz::Identity(m);
        double l = 0.0;
        NumericalStatus c = kStatusOk;
        if (oblique)
            RotateToPartialTargetOblique(a0, target, &tr, &phiR, maxIterations, tolerance, &l, &c);
        else
            tr = RotateToPartialTargetOrthogonal(a0, target, &l, maxIterations, tolerance, &c);
        if (start == 0 || l < bestLoss) {
            bestLoss = l;
            bestStatus = c;
            orientation->MultiplyBy(tr)->CopyTo(&best);
        }
    }
    best->CopyTo(t);
    if (oblique) FactorCorrelationsOf(best)->CopyTo(phi);
    if (loss) *loss = bestLoss;
    ReportStatus(status, bestStatus);
}
