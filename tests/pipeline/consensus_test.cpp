// The consensus rotation of five imputed solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "matrix/matriz.h"
#include "pipeline/consensus.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {

// Orthogonal m x m rotation in the plane of factors (0, 1) by `angle`.
Matriz* PlaneRotation(int m, double angle)
{
    Matriz* t = Matriz::Identity(m);
    t->m_elements[0][0] = std::cos(angle);
    t->m_elements[0][1] = -std::sin(angle);
    t->m_elements[1][0] = std::sin(angle);
    t->m_elements[1][1] = std::cos(angle);
    return t;
}

Matriz* Block(const Matriz* t, int k, int m) { return t->Submatrix(1, k * m + 1, m, (k + 1) * m); }

Matriz* SampleLoadings()
{
    return MakeMatrix({{0.71, 0.10}, {0.65, 0.05}, {0.58, 0.22}, {0.12, 0.69}, {0.03, 0.61}, {0.20, 0.55}});
}

}  // namespace

// Five identical solutions are already in consensus: every T is the identity
// and the loop stops after its first pass.
TEST(Consensus, IdenticalSetsKeepTheirLoadings)
{
    MatrixScope scope;
    Matriz* a = SampleLoadings();
    const Matriz* sets[kImputations] = {a, a, a, a, a};
    ConsensusOutcome outcome;
    Matriz* t = ComputeConsensusLoadings(sets, 2, kConsensusTolerance, &outcome);
    ASSERT_EQ(t->m_rows, 2);
    ASSERT_EQ(t->m_cols, 10);
    EXPECT_TRUE(outcome.converged);
    EXPECT_EQ(outcome.passes, 1);
    for (int k = 0; k < kImputations; ++k) EXPECT_TRUE(MatricesNear(a->MultiplyBy(Block(t, k, 2)), a, 1e-12));
}

// Five rotated copies of one solution: the exact consensus puts all five on
// top of each other (A_k T_k equal for every k), which the sequential
// rotations reach only after several passes. A single pass leaves a spread
// many orders of magnitude above the converged one.
TEST(Consensus, RepeatsPassesUntilTheSetsAgree)
{
    MatrixScope scope;
    Matriz* a = SampleLoadings();
    const double angles[kImputations] = {0.0, 0.9, -0.7, 1.4, 0.35};
    const Matriz* sets[kImputations];
    for (int k = 0; k < kImputations; ++k) sets[k] = a->MultiplyBy(PlaneRotation(2, angles[k]));

    ConsensusOutcome onePass;
    ComputeConsensusLoadings(sets, 2, kConsensusTolerance, &onePass, 1);
    EXPECT_FALSE(onePass.converged);

    ConsensusOutcome outcome;
    Matriz* t = ComputeConsensusLoadings(sets, 2, kConsensusTolerance, &outcome);
    EXPECT_TRUE(outcome.converged);
    EXPECT_GT(outcome.passes, 1);
    EXPECT_LT(outcome.finalSpread, 1e-6 * onePass.finalSpread);
    Matriz* first = sets[0]->MultiplyBy(Block(t, 0, 2));
    for (int k = 0; k < kImputations; ++k) {
        Matriz* tk = Block(t, k, 2);
        // Every T_k is orthogonal and maps the set's original loadings.
        EXPECT_TRUE(MatricesNear(tk->Transpose()->MultiplyBy(tk), Matriz::Identity(2), 1e-10));
        EXPECT_TRUE(MatricesNear(sets[k]->MultiplyBy(tk), first, 1e-5)) << "set " << k;
    }
}

// Noisy solutions that settle slowly stop at the pass cap, which the
// outcome and the report warning say.
TEST(Consensus, StopsAtThePassCapAndWarns)
{
    MatrixScope scope;
    Matriz* a = SampleLoadings();
    const double angles[kImputations] = {0.0, 0.9, -0.7, 1.4, 0.35};
    const Matriz* sets[kImputations];
    for (int k = 0; k < kImputations; ++k) {
        Matriz* noisy = a->Copy();
        noisy->m_elements[k][0] += 0.05;
        noisy->m_elements[5 - k][1] -= 0.04;
        sets[k] = noisy->MultiplyBy(PlaneRotation(2, angles[k]));
    }
    constexpr int kCap = 3;
    ConsensusOutcome outcome;
    ComputeConsensusLoadings(sets, 2, kConsensusTolerance, &outcome, kCap);
    EXPECT_FALSE(outcome.converged);
    EXPECT_EQ(outcome.passes, kCap);
    EXPECT_LT(outcome.finalSpread, outcome.initialSpread);

    char buffer[512] = {};
    FILE* stream = fmemopen(buffer, sizeof buffer - 1, "w");
    ASSERT_NE(stream, nullptr);
    WriteConsensusWarning(outcome, &stream);
    outcome.converged = true;
    WriteConsensusWarning(outcome, &stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer),
              "WARNING: The consensus rotation of the imputed data sets did not converge in 3 passes.\n\n");
}
