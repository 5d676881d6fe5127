#include "rotation/retam.h"

#include <cmath>
#include <vector>

#include "matrix/matriz.h"
#include "rotation/target_rotation.h"

namespace {

// Oblique rotation of the loadings to the target; the rotated pattern.
Matriz* RotatedPattern(const Matriz* loadings, const Matriz* target, int maxIterations, int starts, double tolerance)
{
    const int m = loadings->m_cols;
    Matriz* t = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    double loss = 0.0;
    RotateToTargetRandomStarts(loadings, target, &t, &phi, 1, maxIterations, starts, tolerance, &loss);
    return loadings->MultiplyBy(t);
}

// Salience of cell (i, j) of the pattern P: for the column rule, its
// squared loading reaches tau_j = mean_j(P^2) + 0.25 SD_j(P^2) (divisor p);
// otherwise its absolute loading exceeds the threshold.
class Salience {
public:
    Salience(const Matriz* p, double threshold) : m_p(p), m_threshold(threshold)
    {
        if (threshold != kRetamColumnThreshold) return;
        m_tau.assign(p->m_cols, 0.0);
        const double n = p->m_rows;
        for (int j = 0; j < p->m_cols; ++j) {
            double sum = 0.0, sumSquares = 0.0;
            for (int i = 0; i < p->m_rows; ++i) {
                const double q = p->m_elements[i][j] * p->m_elements[i][j];
                sum += q;
                sumSquares += q * q;
            }
            const double mean = sum / n;
            const double variance = sumSquares / n - mean * mean;
            m_tau[j] = mean + 0.25 * std::sqrt(variance > 0.0 ? variance : 0.0);
        }
    }

    bool IsSalient(int i, int j) const
    {
        const double l = m_p->m_elements[i][j];
        if (m_tau.empty()) return std::fabs(l) > m_threshold;
        return l * l >= m_tau[j];
    }

private:
    const Matriz* m_p;
    double m_threshold;
    std::vector<double> m_tau;
};


// One pass: changes W from the reference target R and the salience of P;
// returns the number of changes.
int RefinePass(const Matriz* r, const Salience& salience, int refinement, Matriz* w)
{
    const bool complex = refinement == kRetamMakeComplex || refinement == kRetamBoth;
    const bool simple = refinement == kRetamMakeSimple || refinement == kRetamBoth;
    int changes = 0;
    if (complex)
        for (int i = 0; i < r->m_rows; ++i)
            for (int j = 0; j < r->m_cols; ++j)
                if (!IsFreeTargetCell(r->m_elements[i][j]) && salience.IsSalient(i, j)) {
                    w->m_elements[i][j] = kFreeTargetCell;
                    ++changes;
                }
    if (simple)
        for (int i = 0; i < r->m_rows; ++i)
            for (int j = 0; j < r->m_cols; ++j)
                if (IsFreeTargetCell(r->m_elements[i][j]) && !salience.IsSalient(i, j)) {
                    w->m_elements[i][j] = 0.0;
                    ++changes;
                }
    return changes;
}

std::vector<double> CellsOf(const Matriz* a)
{
    std::vector<double> cells;
    cells.reserve(static_cast<size_t>(a->m_rows) * a->m_cols);
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) cells.push_back(a->m_elements[i][j]);
    return cells;
}

}  // namespace

Matriz* RefineTargetWithRetam(const Matriz* loadings, const Matriz* target, int refinement, double threshold,
                              int maxIterations, int starts, double tolerance, RetamOutcome* outcome)
{
    Matriz* result = target->Copy();
    RetamOutcome done;
    {
        MatrixScope scope;
        Matriz* w = target->Copy();
        Matriz* r = target->Copy();
        Matriz* p = RotatedPattern(loadings, w, maxIterations, starts, tolerance);
        // Every target the passes have produced, the one given first: the
        // refinement is deterministic in the target only up to the random
        // starts of the rotation, so a repeated target means the cells have
        // begun to alternate.
        std::vector<std::vector<double>> seen{CellsOf(w)};
        while (done.passes < kRetamMaxPasses) {
            ++done.passes;
            const int changes = RefinePass(r, Salience(p, threshold), refinement, w);
            if (changes == 0) {
                done.settled = true;
                break;
            }
            std::vector<double> cells = CellsOf(w);
            for (const auto& earlier : seen)
                if (earlier == cells) done.cycled = true;
            if (done.cycled) break;
            seen.push_back(std::move(cells));
            MatrixScope passScope;
            RotatedPattern(loadings, w, maxIterations, starts, tolerance)->CopyTo(&p);
            w->CopyTo(&r);
        }
        w->CopyTo(&result);
    }
    for (int i = 0; i < result->m_rows; ++i)
        for (int j = 0; j < result->m_cols; ++j)
            if (result->m_elements[i][j] != target->m_elements[i][j]) ++done.changedCells;
    if (outcome) *outcome = done;
    return result;
}
