/*
 * Aligns the loadings of the imputed sets with generalised Procrustes analysis. Each pass rotates
 * every set in turn toward the sum of the others, and each set's rotations are multiplied into its
 * T_k. Spread, the total squared distance of the sets to their element-wise mean, decides when the
 * passes stop. WriteConsensusWarning writes a line only for a consensus that stopped at the pass
 * cap.
 */
#include "pipeline/consensus.h"

#include <cassert>
#include <cstdio>

#include "matrix/matriz.h"
#include "rotation/target_rotation.h"

namespace {

// Sum over the sets of ||B_k - mean(B)||^2.
double Spread(Matriz* const b[kImputations])
{
    // The shape of set 0 stands for every set; the caller asserts that they all match.
    const int rows = b[0]->m_rows;
    const int cols = b[0]->m_cols;
    double total = 0.0;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            double mean = 0.0;
            for (int k = 0; k < kImputations; ++k) mean += b[k]->m_elements[i][j];
            mean /= kImputations;
            for (int k = 0; k < kImputations; ++k) {
                const double d = b[k]->m_elements[i][j] - mean;
                total += d * d;
            }
        }
    }
    return total;
}

void CopyInto(const Matriz* from, Matriz* to)
{
    for (int i = 0; i < from->m_rows; ++i)
        for (int j = 0; j < from->m_cols; ++j) to->m_elements[i][j] = from->m_elements[i][j];
}

}  // namespace

Matriz* ComputeConsensusLoadings(const Matriz* const loadings[kImputations], int m, double tol,
                                 ConsensusOutcome* outcome, int maxPasses)
{
    for (int k = 0; k < kImputations; ++k) {
        assert(loadings[k] != nullptr && loadings[k]->m_cols == m);
        assert(loadings[k]->m_rows == loadings[0]->m_rows);
    }
    // Made before the inner MatrixScope opens, so it outlives the copies b and t.
    Matriz* result = Matriz::Zeros(m, kImputations * m);
    ConsensusOutcome done;
    {
        MatrixScope scope;
        Matriz* b[kImputations];
        Matriz* t[kImputations];
        for (int k = 0; k < kImputations; ++k) {
            b[k] = loadings[k]->Copy();
            t[k] = Matriz::Identity(m);
        }
        double before = Spread(b);
        done.initialSpread = before;
        while (done.passes < maxPasses) {
            MatrixScope passScope;
            for (int j = 0; j < kImputations; ++j) {
                // Sets before j in this pass are already rotated, so each step sees the newest
                // orientation.
                Matriz* others = Matriz::Zeros(b[j]->m_rows, m);
                for (int k = 0; k < kImputations; ++k) {
                    if (k == j) continue;
                    others = others->Add(b[k]);
                }
                Matriz* step = FitOrthogonalProcrustes(b[j], others);
                // Products are copied back into b[j] and t[j], the matrices made in the outer
                // scope.
                CopyInto(b[j]->MultiplyBy(step), b[j]);
                CopyInto(t[j]->MultiplyBy(step), t[j]);
            }
            ++done.passes;
            const double after = Spread(b);
            done.finalSpread = after;
            // The spread never grows from pass to pass; stop once it falls
            // by no more than tol relative to its new value.
            if (!(before - after > tol * after)) {
                done.converged = true;
                break;
            }
            before = after;
        }
        // Set k fills columns k*m to k*m+m-1, so m = 2 and k = 3 fill columns 6 and 7.
        for (int k = 0; k < kImputations; ++k)
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) result->m_elements[i][k * m + j] = t[k]->m_elements[i][j];
    }
    // The caller gets the outcome only when it passes a pointer.
    if (outcome) *outcome = done;
    return result;
}

void WriteConsensusWarning(const ConsensusOutcome& outcome, ReportStream* report)
{
    if (outcome.converged) return;
    char line[200];
    std::snprintf(line, sizeof line,
                  "WARNING: The consensus rotation of the imputed data sets did not converge in %d passes.\n\n",
                  outcome.passes);
    std::fprintf(*report, "%s", line);
}
