#include "extraction/mrfa.h"

#include <cmath>
#include <limits>
#include <vector>

#include "matrix/matriz.h"

namespace {

// Inner step: iteration cap, and the squared column length above which a
// column counts as longer than 1 (rounding of a column scaled to length 1).
constexpr int kInnerIterationCap = 1000;
constexpr double kUnitLengthSlack = 1.0000000001;
// Phase two evaluates feasibility in iterations k with k mod 10 in 0..5.
constexpr int kPhaseTwoPeriod = 10;
constexpr int kPhaseTwoLastEvaluated = 5;

// Search: inner steps per attempt and failed attempts per start.
constexpr int kStepsPerAttempt = 100;
constexpr int kAttemptsPerStart = 100;

// Communalities summing to this little are no solution.
constexpr double kSmallestCommonVariance = 1e-4;

// Tolerances of the three callers of the search.
constexpr double kMrfaTolOuter = 1e-5;
constexpr double kMrfaTolInner = 1e-4;
constexpr double kMrfaFastTolOuter = 0.001;
constexpr double kMrfaFastTolInner = 0.01;
constexpr double kGlbTolOuter = 1e-6;
constexpr double kGlbTolInner = 1e-5;
constexpr int kGlbStarts = 10;

// Work buffers of the inner step, made once per call and reused by every
// iteration. T is kept twice, by columns (column w at tc[w p]) for the
// products T q0_w and by rows (row r at tr[r p]) for the Gram matrix T'T;
// q0c holds the columns of Q0 the same way. The loops below run over
// contiguous memory and sum every product in the same order as the plain
// formulas (r or j ascending from 0), so they give the same numbers.
struct InnerStepWork {
    explicit InnerStepWork(int n)
        : p(n), tc(n * n), tr(n * n), q0c(n * n), gram(n * n), z(n), h(n), qh(n * n)
    {
    }
    int p;
    std::vector<double> tc;
    std::vector<double> tr;
    std::vector<double> q0c;
    // gram[i p + j] = t_i . t_j, of the T of the last objective evaluation.
    std::vector<double> gram;
    std::vector<double> z;
    std::vector<double> h;
    // Q0 + diag(h) by columns, and the eigenvalue buffers.
    std::vector<double> qh;
    std::vector<double> values;
    std::vector<double> eigenWork;

    void SetColumn(int w, int r, double x)
    {
        tc[w * p + r] = x;
        tr[r * p + w] = x;
    }
};

// f(T) = trace(T Q T') = sum_ij Q_ij (t_i . t_j), t_i the columns of T; the
// products t_i . t_j stay in work.gram, computed for j >= i only (the sum
// of t_ri t_rj is the same number in either order) and mirrored.
double MinimumTraceObjective(const Matriz* q, InnerStepWork& work)
{
    const int p = work.p;
    double* g = work.gram.data();
    for (int i = 0; i < p; ++i)
        for (int j = i; j < p; ++j) g[i * p + j] = 0.0;
    // Four rows of T per pass keep g_ij in a register for four additions,
    // made in the order r, r + 1, r + 2, r + 3.
    int r = 0;
    for (; r + 4 <= p; r += 4) {
        const double* row0 = work.tr.data() + r * p;
        const double* row1 = row0 + p;
        const double* row2 = row1 + p;
        const double* row3 = row2 + p;
        for (int i = 0; i < p; ++i) {
            const double t0 = row0[i];
            const double t1 = row1[i];
            const double t2 = row2[i];
            const double t3 = row3[i];
            double* gi = g + i * p;
            for (int j = i; j < p; ++j) gi[j] = gi[j] + t0 * row0[j] + t1 * row1[j] + t2 * row2[j] + t3 * row3[j];
        }
    }
    for (; r < p; ++r) {
        const double* row = work.tr.data() + r * p;
        for (int i = 0; i < p; ++i) {
            const double ti = row[i];
            double* gi = g + i * p;
            for (int j = i; j < p; ++j) gi[j] += ti * row[j];
        }
    }
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < i; ++j) g[i * p + j] = g[j * p + i];
    double f = 0.0;
    for (int i = 0; i < p; ++i) {
        const double* qi = q->m_elements[i];
        const double* gi = g + i * p;
        for (int j = 0; j < p; ++j) f += qi[j] * gi[j];
    }
    return f;
}

// z = T times column w of Q0.
void ProductWithColumn(int w, InnerStepWork& work)
{
    const int p = work.p;
    double* z = work.z.data();
    const double* q0w = work.q0c.data() + w * p;
    for (int r = 0; r < p; ++r) z[r] = 0.0;
    // Four columns of T per pass, added in the order j, ..., j + 3.
    int j = 0;
    for (; j + 4 <= p; j += 4) {
        const double c0 = q0w[j];
        const double c1 = q0w[j + 1];
        const double c2 = q0w[j + 2];
        const double c3 = q0w[j + 3];
        const double* t0 = work.tc.data() + j * p;
        const double* t1 = t0 + p;
        const double* t2 = t1 + p;
        const double* t3 = t2 + p;
        for (int r = 0; r < p; ++r) z[r] = z[r] + t0[r] * c0 + t1[r] * c1 + t2[r] * c2 + t3[r] * c3;
    }
    for (; j < p; ++j) {
        const double c = q0w[j];
        const double* tj = work.tc.data() + j * p;
        for (int r = 0; r < p; ++r) z[r] += tj[r] * c;
    }
}

// Communalities of the current T, h_i = |T q0_i| for a column of length at
// most 1 and Q_ii otherwise, and the smallest eigenvalue of Q0 + diag(h).
// The column lengths are the diagonal of work.gram, so T must be the T of
// the last objective evaluation.
double EvaluateFeasibility(const Matriz* q, InnerStepWork& work)
{
    const int p = work.p;
    for (int i = 0; i < p; ++i) {
        const double length2 = work.gram[i * p + i];
        if (length2 <= kUnitLengthSlack) {
            ProductWithColumn(i, work);
            double s = 0.0;
            for (int r = 0; r < p; ++r) s += work.z[r] * work.z[r];
            work.h[i] = std::sqrt(s);
        } else {
            work.h[i] = q->m_elements[i][i];
        }
    }
    work.qh = work.q0c;
    for (int i = 0; i < p; ++i) work.qh[i * p + i] = work.h[i];
    return Matriz::MinEigenvalueOfColumns(p, work.qh, work.values, work.eigenWork);
}

// Puts h on the diagonal of S, computes its eigenpairs (descending) and
// returns the sum of the p - m smallest eigenvalues.
double SmallestEigenvalueSum(Matriz* s, const Matriz* h, int m, Matriz** values, Matriz** vectors)
{
    const int p = s->m_rows;
    for (int i = 0; i < p; ++i) s->m_elements[i][i] = h->m_elements[i][0];
    if (s->EigenAll(values, vectors) != kStatusOk) return std::numeric_limits<double>::quiet_NaN();
    double u = 0.0;
    for (int k = m; k < p; ++k) u += (*values)->m_elements[k][0];
    return u;
}

bool AllFinite(const Matriz* a)
{
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (!std::isfinite(a->m_elements[i][j])) return false;
    return true;
}

// The communality search of the extraction and the GLB: R with the best
// communalities on its diagonal, in the caller's scope; null when every
// start failed or the communalities sum to no common variance. The status
// says whether some starts failed.
Matriz* SearchReducedMatrix(const Matriz* r, int m, int starts, double tolOuter, double tolInner, double* best,
                            ExtractionStatus* status)
{
    const int p = r->m_cols;
    Matriz* rh = r->Copy();
    MatrixScope scope;
    Matriz* h = Matriz::Filled(p, 1, 0.0);
    int failedStarts = 0;
    *best = SearchMrfaCommunalities(r, m, starts, tolOuter, tolInner, &h, &failedStarts);
    *status = failedStarts > 0 ? kExtractionSomeStartsFailed : kExtractionConverged;
    if (!h) return nullptr;
    double total = 0.0;
    for (int i = 0; i < p; ++i) total += h->m_elements[i][0];
    if (total <= kSmallestCommonVariance) return nullptr;
    for (int i = 0; i < p; ++i) rh->m_elements[i][i] = h->m_elements[i][0];
    return rh;
}

ExtractionStatus ExtractMrfaWith(const Matriz* r, int m, int starts, double tolOuter, double tolInner,
                                 Matriz** loadingsOut, Matriz** reproducedOut, double* objectiveOut)
{
    const int p = r->m_cols;
    // MRFA needs at least one factor and fewer factors than variables.
    if (m < 1 || m >= p) {
        *loadingsOut = nullptr;
        *reproducedOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | kStatusInvalidInput;
    }
    MatrixScope scope;
    double best = -1.0;
    ExtractionStatus status = kExtractionConverged;
    Matriz* rh = SearchReducedMatrix(r, m, starts, tolOuter, tolInner, &best, &status);
    if (!rh) {
        *loadingsOut = nullptr;
        *reproducedOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | status;
    }
    Matriz* values = Matriz::Filled(m, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, m, 0.0);
    if (rh->EigenSymmetricTop(&values, &vectors, m) != kStatusOk) {
        *loadingsOut = nullptr;
        *reproducedOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | kStatusNumericalIssue | status;
    }
    Matriz* l = vectors->MultiplyBy(values->SqrtElements()->Diag());
    if (m == 1) l = ReflectLoadingColumn(l);
    l->CopyTo(loadingsOut);
    Matriz* reproduced = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < p; ++i) reproduced->m_elements[i][i] = rh->m_elements[i][i];
    reproduced->CopyTo(reproducedOut);
    *objectiveOut = best;
    return status;
}

}  // namespace

Matriz* UpdateMrfaCommunalities(const Matriz* q, double tol)
{
    const int p = q->m_rows;
    Matriz* result = Matriz::Filled(p, 1, 0.0);
    InnerStepWork work(p);
    {
        MatrixScope scope;
        const Matriz* t = Matriz::RandomUniformRange(-1, 1, p, p)->NormalizeColumns();
        for (int r = 0; r < p; ++r)
            for (int w = 0; w < p; ++w) work.SetColumn(w, r, t->m_elements[r][w]);
    }
    // Q0 = Q with a zero diagonal.
    for (int w = 0; w < p; ++w)
        for (int j = 0; j < p; ++j) work.q0c[w * p + j] = j == w ? 0.0 : q->m_elements[j][w];

    double current = MinimumTraceObjective(q, work);
    double previous = 2.0 * tol + current;
    double u = -10000.0;
    const double infeasible = -0.1 * tol;
    bool phaseTwo = false;
    int phaseTwoIteration = 0;
    int iterations = 0;
    while (!(previous - current <= tol && u >= infeasible)) {
        for (int w = 0; w < p; ++w) {
            ProductWithColumn(w, work);
            const double* z = work.z.data();
            double d2 = 0.0;
            for (int r = 0; r < p; ++r) d2 += z[r] * z[r];
            const double d = std::sqrt(d2);
            const double qww = q->m_elements[w][w];
            const double* tw = work.tc.data() + w * p;
            if (d == 0.0) {
                // Variable w is uncorrelated with the others (z = 0): its
                // column only needs unit length, which gives it the
                // communality |z| = 0. Dividing each entry by its own
                // absolute value instead would leave a column of length
                // sqrt(p), count it as too long and give the variable its
                // whole variance as communality.
                double length = 0.0;
                for (int r = 0; r < p; ++r) length += tw[r] * tw[r];
                length = std::sqrt(length);
                for (int r = 0; r < p; ++r) work.SetColumn(w, r, tw[r] / length);
            } else if (d < qww) {
                for (int r = 0; r < p; ++r) work.SetColumn(w, r, -z[r] / d);
            } else {
                for (int r = 0; r < p; ++r) work.SetColumn(w, r, -z[r] / qww);
            }
        }
        const double next = MinimumTraceObjective(q, work);
        if (phaseTwo) {
            ++phaseTwoIteration;
            if (phaseTwoIteration % kPhaseTwoPeriod <= kPhaseTwoLastEvaluated) u = EvaluateFeasibility(q, work);
        } else if (current - next <= tol) {
            u = EvaluateFeasibility(q, work);
            if (u < infeasible) {
                phaseTwo = true;
                phaseTwoIteration = 1;
            }
        }
        if (++iterations > kInnerIterationCap) return nullptr;
        previous = current;
        current = next;
    }
    u = EvaluateFeasibility(q, work);
    for (int i = 0; i < p; ++i) result->m_elements[i][0] = u < infeasible ? -1.0 : work.h[i];
    return result;
}

double SearchMrfaCommunalities(const Matriz* r, int m, int starts, double tolOuter, double tolInner,
                               Matriz** communalitiesOut, int* failedStartsOut, MrfaInnerStep innerStep)
{
    const int p = r->m_cols;
    if (!AllFinite(r)) {
        // Every attempt would fail only after its inner step's 1000
        // iterations; a matrix with non-numbers has no communalities.
        if (failedStartsOut) *failedStartsOut = starts;
        *communalitiesOut = nullptr;
        return -1.0;
    }
    MatrixScope scope;
    Matriz* s = r->Copy();
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    Matriz* a = Matriz::Filled(p, 1, 0.0);
    double best = -1.0;
    bool found = false;
    int failedStarts = 0;

    for (int start = 0; start < starts; ++start) {
        Matriz* h = Matriz::RandomUniform(p, 1);
        double u = SmallestEigenvalueSum(s, h, m, &values, &vectors);
        double g = u;
        double v = u;
        int steps = 0;
        int fails = 0;
        while (fails != kAttemptsPerStart) {
            g = u;
            if (steps >= 2 && (v - g <= g * tolOuter || g <= 0.01 * tolOuter)) break;
            ++steps;
            MatrixScope stepScope;
            // a_i: length of row i of the eigenvectors of the p - m smallest
            // eigenvalues; Q = [a_i a_j R_ij].
            for (int i = 0; i < p; ++i) {
                double s2 = 0.0;
                for (int k = m; k < p; ++k) s2 += vectors->m_elements[i][k] * vectors->m_elements[i][k];
                a->m_elements[i][0] = std::sqrt(s2);
            }
            Matriz* q = Matriz::Filled(p, p, 0.0);
            for (int i = 0; i < p; ++i)
                for (int j = 0; j < p; ++j)
                    q->m_elements[i][j] = a->m_elements[i][0] * a->m_elements[j][0] * r->m_elements[i][j];
            Matriz* next = innerStep(q, tolInner);
            // An attempt fails when the inner step ran out of iterations,
            // found no feasible communalities (all -1: dividing them by a_i^2
            // would pass negative communalities on as a result), or when the
            // attempt has used up its steps.
            bool failed = !next || steps > kStepsPerAttempt || next->m_elements[0][0] == -1.0;
            if (!failed) {
                Matriz* scaled = Matriz::Filled(p, 1, 0.0);
                for (int i = 0; i < p; ++i)
                    scaled->m_elements[i][0] = next->m_elements[i][0] / (a->m_elements[i][0] * a->m_elements[i][0]);
                failed = !AllFinite(scaled);
                if (!failed) scaled->CopyTo(&h);
            }
            if (failed) {
                Matriz* fresh = Matriz::RandomUniform(p, 1);
                fresh->CopyTo(&h);
                ++fails;
                steps = 0;
            } else {
                v = g;
            }
            u = SmallestEigenvalueSum(s, h, m, &values, &vectors);
            const double smallest = values->m_elements[p - 1][0];
            if (smallest < 0.0) {
                // Raising every communality by -e_min makes R_h positive
                // semidefinite and raises every eigenvalue with it.
                for (int i = 0; i < p; ++i) h->m_elements[i][0] -= smallest;
                u -= (p - m) * smallest;
            }
        }
        if (fails == kAttemptsPerStart) {
            // This start found nothing; the others still count.
            ++failedStarts;
            continue;
        }
        if (!found || g < best) {
            h->CopyTo(communalitiesOut);
            best = g;
            found = true;
        }
    }
    if (failedStartsOut) *failedStartsOut = failedStarts;
    if (!found) {
        *communalitiesOut = nullptr;
        return -1.0;
    }
    return best;
}

ExtractionStatus ExtractMrfa(const Matriz* r, int m, int starts, Matriz** loadingsOut, Matriz** reproducedOut,
                             double* objectiveOut)
{
    return ExtractMrfaWith(r, m, starts, kMrfaTolOuter, kMrfaTolInner, loadingsOut, reproducedOut, objectiveOut);
}

ExtractionStatus ExtractMrfaFast(const Matriz* r, int m, int starts, Matriz** loadingsOut,
                                 Matriz** reproducedOut, double* objectiveOut)
{
    return ExtractMrfaWith(r, m, starts, kMrfaFastTolOuter, kMrfaFastTolInner, loadingsOut, reproducedOut,
                           objectiveOut);
}

ExtractionStatus ComputeGreatestLowerBound(const Matriz* r, Matriz** commonVarianceOut, double* objectiveOut)
{
    MatrixScope scope;
    double best = -1.0;
    ExtractionStatus status = kExtractionConverged;
    Matriz* rh = SearchReducedMatrix(r, 0, kGlbStarts, kGlbTolOuter, kGlbTolInner, &best, &status);
    if (!rh) {
        *commonVarianceOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | status;
    }
    rh->CopyTo(commonVarianceOut);
    *objectiveOut = best;
    return status;
}
