/*
 * Turns an orthogonal first stage into oblique rotations. Promax powers the row-normalized varimax
 * loadings into a target and fits it by least squares. Promin frees, in a target rotation, the
 * cells that a varimax solution marks as salient. Promaj thresholds the squared loadings of each
 * column into a partial target. The weighted forms wrap each of these in RotateWeightedForm. The
 * status flags of the stages are ORed, so one report carries an iteration cap or failure from any
 * of them.
 */
#include "rotation/promax.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rotation/orthogonal_rotation.h"
#include "rotation/rotation_support.h"
#include "rotation/target_rotation.h"

namespace {

// A squared row-normalized loading above this, after the Promin threshold,
// is salient.
constexpr double kSalient = 1e-4;
// Fixed cap on the passes of the Promaj target rotation.
constexpr int kPromajPasses = 100;

// For each column of L (rows scaled to unit length), the Promin threshold of
// that column: > kSalient marks a salient cell.
Matriz* SalientScores(const Matriz* l)
{
    Matriz* scores = Matriz::Create(l->m_rows, l->m_cols);
    MatrixScope scope;
    const Matriz* n = l->NormalizeRows();
    for (int j = 0; j < l->m_cols; ++j) {
        // The arguments (1, j+1, rows, j+1) select column j as a p x 1 matrix; each column gets
        // its own mean and spread.
        const Matriz* s = ComputeProminThreshold(n->Submatrix(1, j + 1, l->m_rows, j + 1));
        for (int i = 0; i < l->m_rows; ++i) scores->m_elements[i][j] = s->m_elements[i][0];
    }
    return scores;
}

// Promin from a starting solution V = A T_v.
NumericalStatus ProminFrom(const Matriz* a, const Matriz* tv, Matriz** t, Matriz** phi, Matriz** v,
                           Matriz** indicator, int maxIterations, double tolerance, int starts)
{
    MatrixScope scope;
    const Matriz* vv = a->MultiplyBy(tv);
    const Matriz* scores = SalientScores(vv);
    Matriz* target = Matriz::Zeros(a->m_rows, a->m_cols);
    Matriz* salient = Matriz::Zeros(a->m_rows, a->m_cols);
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (scores->m_elements[i][j] > kSalient) {
                target->m_elements[i][j] = kFreeTargetCell;
                salient->m_elements[i][j] = 1.0;
            }
    Matriz* tt = Matriz::Identity(a->m_cols);
    Matriz* ff = Matriz::Identity(a->m_cols);
    NumericalStatus status = kStatusOk;
    // This status is returned so that the callers can OR it with the status of their varimax
    // stage.
    RotateToTargetRandomStarts(a, target, &tt, &ff, 1, maxIterations, starts, tolerance, nullptr, &status);
    CopyIntoCallerMatrix(tt, t);
    CopyIntoCallerMatrix(ff, phi);
    // *v receives the starting solution A T_v, not the final pattern A T.
    CopyIntoCallerMatrix(vv, v);
    CopyIntoCallerMatrix(salient, indicator);
    return status;
}

}  // namespace

Matriz* BuildPromaxTarget(const Matriz* v, double k)
{
    Matriz* target = Matriz::Create(v->m_rows, v->m_cols);
    MatrixScope scope;
    // A zero row stays zero instead of being divided by its zero length.
    const Matriz* n = v->NormalizeRows();
    for (int j = 0; j < v->m_cols; ++j) {
        double largest = 0.0;
        // The largest absolute loading of the column scales that column to [-1, 1] before the
        // power, so the column's top loading maps to plus or minus 1.
        for (int i = 0; i < v->m_rows; ++i) largest = std::max(largest, std::fabs(n->m_elements[i][j]));
        for (int i = 0; i < v->m_rows; ++i) {
            const double x = largest > 0 ? n->m_elements[i][j] / largest : 0.0;
            // For example, normalized loadings 0.8, -0.4, 0.2 with k = 4 give x = 1, -0.5, 0.25
            // and targets 1, -0.0625, 0.0039: the signs stay and the small loadings shrink
            // fastest.
            target->m_elements[i][j] = x == 0.0 ? 0.0 : std::copysign(std::pow(std::fabs(x), k), x);
        }
    }
    return target;
}

Matriz* FitPromaxTransformation(const Matriz* v, const Matriz* target, NumericalStatus* status)
{
    const int m = v->m_cols;
    Matriz* tf = Matriz::Identity(m);
    MatrixScope scope;
    NumericalStatus fit = kStatusOk;
    // The columns of the least-squares transformation are scaled to unit length. Its transposed
    // inverse, with columns scaled again, is T_f, so T_f' T_f has a unit diagonal.
    const Matriz* un = LeastSquaresTransformation(v, target, &fit)->NormalizeColumns();
    // A fit that did not succeed, or an inverse with non-finite entries, leaves tf the identity
    // and adds kStatusFailed.
    const Matriz* result = fit == kStatusOk ? un->Transpose()->Inverse()->NormalizeColumns() : nullptr;
    if (result && AllFinite(result))
        result->CopyTo(&tf);
    else
        fit |= kStatusFailed;
    // The flags are ORed into *status, so the varimax flags already there survive.
    if (status) *status |= fit;
    return tf;
}

void RotatePromax(const Matriz* a, double k, Matriz** t, Matriz** phi, Matriz** v, Matriz** target, double tolerance,
                  int starts, int normalize, int maxIterations, NumericalStatus* status)
{
    const int m = a->m_cols;
    MatrixScope scope;
    NumericalStatus outcome = kStatusOk;
    const Matriz* tv = RotateVarimax(a, tolerance, nullptr, starts, normalize, maxIterations, &outcome);
    const Matriz* vv = a->MultiplyBy(tv);
    const Matriz* p = BuildPromaxTarget(vv, k);
    const Matriz* tf = FitPromaxTransformation(vv, p, &outcome);
    // outcome carries both the varimax and the fit flags; on failure T and Phi are set to the
    // identity.
    if (outcome & kStatusFailed) {
        CopyIntoCallerMatrix(Matriz::Identity(m), t);
        CopyIntoCallerMatrix(Matriz::Identity(m), phi);
    } else {
        // Pattern V (T_f')^-1 = A T_v (T_f')^-1.
        CopyIntoCallerMatrix(tv->MultiplyBy(tf->Transpose()->Inverse()), t);
        CopyIntoCallerMatrix(tf->Transpose()->MultiplyBy(tf), phi);
    }
    CopyIntoCallerMatrix(vv, v);
    CopyIntoCallerMatrix(p, target);
    ReportStatus(status, outcome);
}

void RotateWeightedPromax(const Matriz* a, double k, Matriz** t, Matriz** phi, double tolerance, int starts,
                          int maxIterations, NumericalStatus* status)
{
    const NumericalStatus outcome = RotateWeightedForm(
        a,
        [&](const Matriz* h, Matriz** tb) {
            NumericalStatus s = kStatusOk;
            // Only T_b leaves through tb. One scratch matrix takes both the v and the target
            // outputs, and phiH is discarded.
            Matriz* unused = Matriz::Zeros(0, 0);
            Matriz* phiH = Matriz::Identity(h->m_cols);
            RotatePromax(h, k, tb, &phiH, &unused, &unused, tolerance, starts, 0, maxIterations, &s);
            return s;
        },
        t, phi);
    ReportStatus(status, outcome);
}

Matriz* ComputeProminThreshold(const Matriz* x)
{
    const int p = x->m_rows;
    Matriz* s = Matriz::Create(p, 1);
    double mean = 0.0, square = 0.0;
    for (int i = 0; i < p; ++i) {
        s->m_elements[i][0] = x->m_elements[i][0] * x->m_elements[i][0];
        mean += s->m_elements[i][0];
        square += s->m_elements[i][0] * s->m_elements[i][0];
    }
    mean /= p;
    // This is the population deviation; the max keeps rounding from producing a negative variance.
    const double sd = std::sqrt(std::max(0.0, square / p - mean * mean));
    for (int i = 0; i < p; ++i)
        if (s->m_elements[i][0] < mean + 0.25 * sd) s->m_elements[i][0] = 0.0;
    return s;
}

void RotatePromin(const Matriz* a, Matriz** t, Matriz** phi, Matriz** v, Matriz** indicator, int maxIterations,
                  double tolerance, int starts, NumericalStatus* status)
{
    MatrixScope scope;
    NumericalStatus varimax = kStatusOk;
    const Matriz* tw = RotateWeightedVarimax(a, tolerance, nullptr, starts, maxIterations, &varimax);
    // A weighted varimax without a solution leaves the identity: Promin then
    // takes its salient cells from A itself, a result all the same, which
    // the status marks.
    if (varimax & kStatusFailed) varimax = (varimax & ~kStatusFailed) | kStatusNumericalIssue;
    ReportStatus(status, varimax | ProminFrom(a, tw, t, phi, v, indicator, maxIterations, tolerance, starts));
}

void RotateProminWithWeights(const Matriz* a, const Matriz* w, Matriz** t, Matriz** phi, Matriz** v,
                             Matriz** indicator, int maxIterations, double tolerance, int starts,
                             NumericalStatus* status)
{
    MatrixScope scope;
    NumericalStatus varimax = kStatusOk;
    // The varimax runs on the rows weighted by w without normalization, but Promin then starts
    // from A T_v with A unweighted.
    const Matriz* tv = RotateVarimax(WeightRows(a, w), tolerance, nullptr, starts, 0, maxIterations, &varimax);
    ReportStatus(status, varimax | ProminFrom(a, tv, t, phi, v, indicator, maxIterations, tolerance, starts));
}

Matriz* BuildPromajColumnTarget(const Matriz* x)
{
    const int p = x->m_rows;
    Matriz* target = Matriz::Zeros(p, 1);
    std::vector<double> s(p);
    for (int i = 0; i < p; ++i) s[i] = x->m_elements[i][0] * x->m_elements[i][0];
    std::sort(s.begin(), s.end());
    double mean = 0.0;
    for (double v : s) mean += v;
    mean /= p;
    // c is the largest squared loading strictly below the mean. It stays the smallest one when
    // none lies below, as when all are equal, which zeroes only that smallest value.
    double c = s.empty() ? 0.0 : s[0];
    for (double v : s)
        if (v < mean) c = v;
    for (int i = 0; i < p; ++i) {
        const double d = x->m_elements[i][0] * x->m_elements[i][0] - c;
        // For example, loadings 0.8, 0.3, 0.1, 0 give squares 0, 0.01, 0.09, 0.64, mean 0.185 and
        // c = 0.09. The targets are 0.742, 0, 0, 0, never negative.
        target->m_elements[i][0] = d > 0 ? std::sqrt(d) : 0.0;
    }
    return target;
}

void RotatePromaj(const Matriz* a, Matriz** t, Matriz** phi, Matriz** target, double tolerance, int normalize,
                  NumericalStatus* status)
{
    const int p = a->m_rows, m = a->m_cols;
    MatrixScope scope;
    const Matriz* mm = normalize ? a->NormalizeRows() : a;
    Matriz* tj = Matriz::Zeros(p, m);
    for (int j = 0; j < m; ++j) {
        const Matriz* column = BuildPromajColumnTarget(mm->Submatrix(1, j + 1, p, j + 1));
        for (int i = 0; i < p; ++i) tj->m_elements[i][j] = column->m_elements[i][0];
    }
    Matriz* tt = Matriz::Zeros(m, m);
    Matriz* ff = Matriz::Identity(m);
    RotateToPartialTargetOblique(mm, tj, &tt, &ff, kPromajPasses, tolerance, nullptr, status);
    // With normalized rows, restoring the row lengths of M T gives A T: the
    // transformation and its factor correlations stand as they are.
    CopyIntoCallerMatrix(tt, t);
    CopyIntoCallerMatrix(ff, phi);
    CopyIntoCallerMatrix(tj, target);
}

void RotateWeightedPromaj(const Matriz* a, Matriz** t, Matriz** phi, Matriz** target, double tolerance, int starts,
                          int maxIterations, NumericalStatus* status)
{
    // Orthosim of the weighted rows, then Promaj of that solution:
    // T_b = T_o T_j.
    const NumericalStatus outcome = RotateWeightedForm(
        a,
        [&](const Matriz* h, Matriz** tb) {
            const int m = h->m_cols;
            NumericalStatus orthosim = kStatusOk, promaj = kStatusOk;
            const Matriz* to = RotateOrthosim(h, tolerance, starts, 0, maxIterations, &orthosim);
            Matriz* tj = Matriz::Zeros(m, m);
            Matriz* phiJ = Matriz::Zeros(m, m);
            // Promaj rotates the Orthosim solution H T_o itself, so its T_j composes after T_o.
            // The caller's target receives the Promaj target of that solution, and phiJ is
            // discarded.
            RotatePromaj(h->MultiplyBy(to), &tj, &phiJ, target, tolerance, 0, &promaj);
            to->MultiplyBy(tj)->CopyTo(tb);
            // ORing the two statuses lets an iteration cap or failure in either stage reach the
            // weighted form.
            return orthosim | promaj;
        },
        t, phi);
    ReportStatus(status, outcome);
}

namespace {

Matriz* SalientCells(const Matriz* l, double mark)
{
    Matriz* result = Matriz::Zeros(l->m_rows, l->m_cols);
    MatrixScope scope;
    const Matriz* scores = SalientScores(l);
    // Loadings in [-1e-4, 0] are salient by their score but have no sign.
    constexpr double kNegative = -1e-4;
    for (int i = 0; i < l->m_rows; ++i)
        for (int j = 0; j < l->m_cols; ++j) {
            if (!(scores->m_elements[i][j] > kSalient)) continue;
            const double x = l->m_elements[i][j];
            // A cell with a score above kSalient gets +mark for any positive loading, -mark below
            // -1e-4, and 0 in between. Every other cell stays 0.
            result->m_elements[i][j] = x > 0 ? mark : (x < kNegative ? -mark : 0.0);
        }
    return result;
}

}  // namespace

// Salient cells become signed free target cells, and all others have target 0.
Matriz* BuildSalientTarget(const Matriz* l) { return SalientCells(l, kFreeTargetCell); }

// The same cells appear as a pattern of +1, -1 and 0.
Matriz* BuildSalientSignPattern(const Matriz* l) { return SalientCells(l, 1.0); }
