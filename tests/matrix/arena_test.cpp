/*
 * Exercises the matrix arena. Every Matriz made through the factories is appended to
 * g_matrixRegistry, and PushMatrixMark records the registry size in a mark that is itself
 * registered. PopMatrixMark frees every matrix registered from that mark on, so matrices made
 * before a mark survive its pop. Marks nest like a stack, and MatrixScope ties a push and a pop to
 * a block. Further tests cover empty shapes, CopyTo, FreeAllMatrices, ReleaseMatrices and the
 * progress steps reported while matrices are made and filled.
 */
#include <gtest/gtest.h>

#include "matrix/matriz.h"
#include "platform/scripted_services.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;

namespace {

Matriz* RoutineWithTemporaries()
{
    // This is made before the mark, so the pop below leaves it registered, while the ten 3 x 3
    // temporaries made after the mark are freed.
    Matriz* result = Matriz::Filled(2, 2, 0.0);
    PushMatrixMark();
    for (int i = 0; i < 10; ++i) Matriz::Filled(3, 3, i);
    result->m_elements[0][0] = 5.0;
    PopMatrixMark();
    return result;
}

}  // namespace

TEST_F(ArenaTest, RoutineLeavesOnlyItsResult)
{
    const size_t before = g_matrixRegistry.size();
    Matriz* r = RoutineWithTemporaries();
    // Only the result remains: the mark and the temporaries are gone, and the write made while the
    // mark was open is kept.
    EXPECT_EQ(g_matrixRegistry.size(), before + 1);
    EXPECT_EQ(g_matrixRegistry.back(), r);
    EXPECT_EQ(r->m_elements[0][0], 5.0);
}

TEST_F(ArenaTest, PopRightAfterPushDeletesOnlyTheMark)
{
    Matriz::Filled(1, 1, 0.0);
    const size_t before = g_matrixRegistry.size();
    const size_t marks = g_matrixMarks.size();
    PushMatrixMark();
    EXPECT_EQ(g_matrixRegistry.size(), before + 1);
    // The mark holds the registry size from before the push, which is where the pop cuts back to;
    // the matrix made first keeps that size above zero.
    EXPECT_EQ(g_matrixMarks.back()->m_elements[0][0], static_cast<double>(before));
    PopMatrixMark();
    EXPECT_EQ(g_matrixRegistry.size(), before);
    EXPECT_EQ(g_matrixMarks.size(), marks);
}

TEST_F(ArenaTest, NestedScopesCloseInReverseOrder)
{
    const size_t start = g_matrixRegistry.size();
    PushMatrixMark();
    Matriz* outerFirst = Matriz::Zeros(1, 1);
    PushMatrixMark();
    Matriz::Zeros(1, 1);
    Matriz::Zeros(1, 1);
    // The inner pop frees the inner mark and its two matrices.
    PopMatrixMark();
    // Outer mark + outerFirst remain.
    EXPECT_EQ(g_matrixRegistry.size(), start + 2);
    EXPECT_EQ(g_matrixRegistry.back(), outerFirst);
    Matriz::Zeros(1, 1);
    // The outer pop frees its mark, outerFirst, and the matrix made after the inner scope closed.
    PopMatrixMark();
    EXPECT_EQ(g_matrixRegistry.size(), start);
}

TEST_F(ArenaTest, ScopeGuardPopsOnEveryPath)
{
    const size_t start = g_matrixRegistry.size();
    {
        // The guard pushes a mark when it is constructed and pops it when the block ends.
        MatrixScope scope;
        Matriz::Zeros(4, 4);
    }
    EXPECT_EQ(g_matrixRegistry.size(), start);
}

TEST_F(ArenaTest, EmptyShapesAndIdentity)
{
    // A zero-row matrix still keeps its column count.
    Matriz* empty = Matriz::Filled(0, 5, 1.0);
    EXPECT_EQ(empty->m_rows, 0);
    EXPECT_EQ(empty->m_cols, 5);
    Matriz* one = Matriz::Identity(1);
    EXPECT_EQ(one->m_elements[0][0], 1.0);
    Matriz* i3 = Matriz::Identity(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(i3->m_elements[i][j], i == j ? 1.0 : 0.0);
}

TEST_F(ArenaTest, CopyToLeavesExtraCellsUnchanged)
{
    Matriz* src = kalder_testing::MakeMatrix({{1, 2}, {3, 4}});
    Matriz* dst = Matriz::Filled(3, 3, 9.0);
    // CopyTo fills only the top-left 2 x 2 of the larger target.
    src->CopyTo(&dst);
    EXPECT_EQ(dst->m_elements[0][0], 1.0);
    EXPECT_EQ(dst->m_elements[1][1], 4.0);
    EXPECT_EQ(dst->m_elements[2][2], 9.0);
    EXPECT_EQ(dst->m_elements[0][2], 9.0);
    Matriz* copy = src->Copy();
    EXPECT_NE(copy, src);
    EXPECT_TRUE(kalder_testing::MatricesNear(copy, src, 0.0));
}

// This is a plain test instead of the fixture, because FreeAllMatrices empties the whole registry;
// the test then clears the mark stack itself.
TEST(ArenaExit, FreeAllMatricesEmptiesTheRegistry)
{
    PushMatrixMark();
    Matriz::Zeros(2, 2);
    Matriz::Zeros(2, 2);
    FreeAllMatrices();
    EXPECT_TRUE(g_matrixRegistry.empty());
    g_matrixMarks.clear();
}

TEST_F(ArenaTest, ProgressStepsPerMatrixAndPer1002Operations)
{
    RecordingProgress progress;
    {
        ScopedService<ProgressService> installed(progress);
        Matriz* a = Matriz::Filled(1, 1002, 1.0);  // one step for the matrix
        EXPECT_EQ(progress.m_steps, 1u);
        progress.m_steps = 0;
        a->AddScalar(1.0);  // result matrix + 1002 operations = 2 steps
        EXPECT_EQ(progress.m_steps, 2u);
        progress.m_steps = 0;
        Matriz::Filled(1, 1001, 1.0)->AddScalar(1.0);  // 2 matrices, 1001 operations
        EXPECT_EQ(progress.m_steps, 2u);
        // 2 x 3 by 3 x 334: 2004 multiply-adds, two loop steps, plus the result.
        Matriz* x = Matriz::Filled(2, 3, 1.0);
        Matriz* y = Matriz::Filled(3, 334, 1.0);
        progress.m_steps = 0;
        x->MultiplyBy(y);
        EXPECT_EQ(progress.m_steps, 3u);
    }
    // Outside the block the recorder is no longer installed, so making a matrix adds no steps.
    progress.m_steps = 0;
    Matriz::Zeros(2, 2);
    EXPECT_EQ(progress.m_steps, 0u);
}

// Released matrices leave the registry wherever they stand; a scope opened
// after them still frees exactly its own matrices, and a matrix listed
// twice, a null or one not registered is passed over.
TEST_F(ArenaTest, ReleasedMatricesLeaveTheRegistryAndScopesStayExact)
{
    const size_t before = g_matrixRegistry.size();
    Matriz* kept = Matriz::Zeros(1, 1);
    Matriz* old1 = Matriz::Zeros(2, 2);
    Matriz* old2 = Matriz::Zeros(2, 2);
    // A stack object never enters the registry.
    Matriz unregistered(1, 1);
    PushMatrixMark();
    Matriz* inside = Matriz::Zeros(3, 3);
    // The list repeats old1 and also holds a null and the stack object; only old1 and old2 leave,
    // from below the mark.
    ReleaseMatrices({old1, old2, old1, nullptr, &unregistered});
    EXPECT_EQ(g_matrixRegistry.size(), before + 3);  // kept, the mark, inside
    PopMatrixMark();
    // The pop frees only the mark and inside, which leaves kept as the last entry.
    ASSERT_EQ(g_matrixRegistry.size(), before + 1);
    EXPECT_EQ(g_matrixRegistry.back(), kept);
    (void)inside;
}
