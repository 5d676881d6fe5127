// Allocations that fail inside a replicate loop. This executable replaces
// the global allocation functions (with malloc and free, as the library's
// own do) so that a test can make the next allocation of one thread fail;
// it is kept apart from the other matrix tests so that they keep the
// ordinary ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "tests/support/matrix_testing.h"

namespace {

// Set on a thread, the next allocation on that thread throws std::bad_alloc.
thread_local bool t_failNextAllocation = false;

void* Allocate(std::size_t size)
{
    if (t_failNextAllocation) {
        t_failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// Out of line: inlined into a caller, free() of what operator new returned
// looks mismatched to the compiler.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using kalder_testing::ArenaTest;

class ScopedThreads {
public:
    explicit ScopedThreads(int threads) { SetReplicateThreads(threads); }
    ~ScopedThreads() { SetReplicateThreads(0); }
};

// The tags of the matrices registered on this thread after the first `from`.
std::vector<double> TagsAfter(size_t from)
{
    std::vector<double> tags;
    for (size_t k = from; k < g_matrixRegistry.size(); ++k) tags.push_back(g_matrixRegistry[k]->m_elements[0][0]);
    return tags;
}

}  // namespace

// A replicate whose allocation fails, in its body or in the hand-over of its
// matrices after the body (a worker's own step), fails alone: the loop ends
// with std::bad_alloc after the done calls of the replicates before it, the
// matrices of every replicate that ran reach the caller in replicate order,
// the failed one's too, and the pool runs the next loop with nothing left
// over on its threads.
TEST_F(ArenaTest, AnAllocationThatFailsInAReplicatesTurnFailsThatReplicate)
{
    constexpr int kReplicates = 12;
    constexpr int kFailing = 5;
    struct Case {
        int threads;
        bool inBody;  // else when the worker hands the replicate's matrices over
    };
    const Case cases[] = {{1, true}, {4, true}, {2, false}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << (c.inBody ? "in the body" : "in the hand-over"));
        ScopedThreads scoped(c.threads);
        MatrixScope scope;
        const size_t before = g_matrixRegistry.size();
        std::vector<int> done;
        done.reserve(kReplicates);
        std::string caught = "no exception";
        try {
            RunReplicates(
                "allocation loop", kReplicates,
                [&](int i) {
                    {
                        MatrixScope inner;
                        Matriz::Filled(2, 2, -1.0);
                    }
                    Matriz::Filled(1, 1, i);
                    if (i != kFailing) return;
                    t_failNextAllocation = true;
                    if (c.inBody) std::vector<double> more(8);
                },
                [&](int i) { done.push_back(i); });
        } catch (const std::bad_alloc&) {
            caught = "bad_alloc";
        }
        t_failNextAllocation = false;
        EXPECT_EQ(caught, "bad_alloc");
        EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
        // Replicates after the failed one that were under way left theirs too.
        const std::vector<double> tags = TagsAfter(before);
        ASSERT_GE(tags.size(), static_cast<size_t>(kFailing + 1));
        std::vector<double> inOrder(tags.size());
        for (size_t k = 0; k < inOrder.size(); ++k) inOrder[k] = static_cast<double>(k);
        EXPECT_EQ(tags, inOrder);

        const size_t next = g_matrixRegistry.size();
        std::vector<int> again(8, -1);
        RunReplicates("next loop", 8, [&](int i) {
            again[i] = i;
            Matriz::Filled(1, 1, 100 + i);
        });
        EXPECT_EQ(again, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(TagsAfter(next), (std::vector<double>{100, 101, 102, 103, 104, 105, 106, 107}));
    }
}
