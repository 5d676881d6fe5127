#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "platform/progress.h"
#include "platform/scripted_services.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;

namespace {

// The thread count of the loops for one test's scope.
class ScopedThreads {
public:
    explicit ScopedThreads(int threads) { SetReplicateThreads(threads); }
    ~ScopedThreads() { SetReplicateThreads(0); }
};

// Everything a loop leaves behind that could depend on the threads.
struct LoopTrace {
    std::vector<double> results;         // by replicate
    std::vector<double> survivors;       // the tag of every matrix the loop left, in registry order
    std::vector<int> done;               // the replicates of the done calls, in call order
    std::set<std::thread::id> doneThreads;
    std::set<std::thread::id> bodyThreads;
    uint32_t stateAfter = 0;             // the starting thread's generator after the loop
    uint64_t steps = 0;
    std::vector<int> percents;           // sorted: the workers' reports interleave
    std::vector<std::string> details;    // sorted
};

// 37 replicates that draw different amounts of numbers, make matrices
// (some inside a scope of their own, one left for the caller, tagged with
// its replicate), report progress, and in every third replicate run a loop
// of their own.
LoopTrace RunTracedLoop(int threads)
{
    constexpr int kReplicates = 37;
    ScopedThreads scoped(threads);
    RecordingProgress progress;
    ScopedService<ProgressService> install(progress);
    LoopTrace trace;
    trace.results.assign(kReplicates, 0.0);
    std::vector<std::thread::id> bodyThreads(kReplicates);
    SeedRandom(20261213);
    const size_t before = g_matrixRegistry.size();
    {
        MatrixScope loopScope;
        RunReplicates(
            "test loop", kReplicates,
            [&](int i) {
                bodyThreads[i] = std::this_thread::get_id();
                std::vector<double> z(10 + 7 * i);
                DrawStandardNormals(z.data(), static_cast<int>(z.size()));
                double sum = 0.0;
                {
                    MatrixScope scope;
                    const Matriz* x = Matriz::RandomUniform(i + 1, 3);
                    sum += x->ColumnSums()->m_elements[0][0];
                }
                for (double v : z) sum += v;
                if (i % 3 == 0) {
                    std::vector<double> inner(4, 0.0);
                    RunReplicates("nested loop", 4, [&](int k) { inner[k] = DrawRandom(); });
                    for (double v : inner) sum += v;
                }
                Matriz::Filled(1, 1, i);
                ProgressPercent(ProgressStage::SimplicityIndices, i);
                ProgressDetail("replicate " + std::to_string(i));
                trace.results[i] = sum;
            },
            [&](int i) {
                trace.done.push_back(i);
                trace.doneThreads.insert(std::this_thread::get_id());
            });
        for (size_t k = before + 1; k < g_matrixRegistry.size(); ++k)
            trace.survivors.push_back(g_matrixRegistry[k]->m_elements[0][0]);
    }
    EXPECT_EQ(g_matrixRegistry.size(), before);
    trace.bodyThreads.insert(bodyThreads.begin(), bodyThreads.end());
    trace.stateAfter = RandomState();
    trace.steps = progress.m_steps;
    trace.percents = progress.Percents(ProgressStage::SimplicityIndices);
    std::sort(trace.percents.begin(), trace.percents.end());
    trace.details = progress.m_details;
    std::sort(trace.details.begin(), trace.details.end());
    return trace;
}

}  // namespace

// Jumping the generator ahead must land where drawing one number after the
// other does.
TEST(RandomGenerator, AdvanceLandsWhereStepByStepDrawingDoes)
{
    const uint32_t seeds[] = {0u, 1u, 20261213u, 0xffffffffu};
    const uint64_t steps[] = {0, 1, 2, 3, 1000, 65537, 1000003};
    for (uint32_t seed : seeds)
        for (uint64_t n : steps) {
            SeedRandom(seed);
            for (uint64_t k = 0; k < n; ++k) DrawRandom();
            EXPECT_EQ(AdvanceRandomState(seed, n), RandomState()) << "seed " << seed << ", " << n << " steps";
        }
    // The cycle is 2^32 long: a whole turn comes back to the start.
    EXPECT_EQ(AdvanceRandomState(12345u, uint64_t{1} << 32), 12345u);
}

// A loop's streams follow from the seed, its name and how many loops of
// that name ran since the seeding: not from other loops run before it, nor
// from what the starting thread drew meanwhile.
TEST(ReplicateStreams, FollowTheSeedTheLoopAndItsOccurrence)
{
    SeedRandom(5);
    const uint32_t first = ReplicateStreams("a loop", 10).Seed(3);
    const uint32_t second = ReplicateStreams("a loop", 10).Seed(3);
    EXPECT_NE(first, second);
    EXPECT_NE(ReplicateStreams("another loop", 10).Seed(3), first);

    SeedRandom(5);
    RunReplicates("another loop", 4, [](int) { DrawRandom(); });
    for (int k = 0; k < 7; ++k) DrawRandom();
    EXPECT_EQ(ReplicateStreams("a loop", 10).Seed(3), first);
    EXPECT_EQ(ReplicateStreams("a loop", 10).Seed(3), second);

    SeedRandom(6);
    EXPECT_NE(ReplicateStreams("a loop", 10).Seed(3), first);
}

TEST_F(ArenaTest, ReplicateLoopGivesTheSameForAnyNumberOfThreads)
{
    const LoopTrace one = RunTracedLoop(1);
    for (int threads : {2, 5}) {
        SCOPED_TRACE(threads);
        const LoopTrace several = RunTracedLoop(threads);
        EXPECT_EQ(several.results, one.results);
        EXPECT_EQ(several.survivors, one.survivors);
        EXPECT_EQ(several.done, one.done);
        EXPECT_EQ(several.stateAfter, one.stateAfter);
        EXPECT_EQ(several.steps, one.steps);
        EXPECT_EQ(several.percents, one.percents);
        EXPECT_EQ(several.details, one.details);
        // The pool ran the replicates; the starting thread only waited and
        // made the done calls.
        EXPECT_EQ(several.doneThreads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(several.bodyThreads.count(std::this_thread::get_id()), 0u);
    }
    // The survivors joined the starting scope in replicate order, the done
    // calls came in order, and the loop drew nothing from the starting
    // thread's generator.
    std::vector<double> order(37);
    std::vector<int> indices(37);
    for (int i = 0; i < 37; ++i) order[i] = indices[i] = i;
    EXPECT_EQ(one.survivors, order);
    EXPECT_EQ(one.done, indices);
    EXPECT_EQ(one.stateAfter, 20261213u);
    EXPECT_EQ(one.percents.size(), 37u);
}

TEST_F(ArenaTest, ReplicateLoopPassesAReplicatesErrorToTheCaller)
{
    for (int threads : {1, 3}) {
        ScopedThreads scoped(threads);
        std::vector<int> ran(8, 0);
        EXPECT_THROW(RunReplicates("failing loop", 8,
                                   [&](int i) {
                                       ran[i] = 1;
                                       if (i == 5) throw std::runtime_error("replicate 5");
                                   }),
                     std::runtime_error);
        // The pool is whole again for the next loop.
        std::vector<int> again(8, 0);
        RunReplicates("next loop", 8, [&](int i) { again[i] = i; });
        for (int i = 0; i < 8; ++i) EXPECT_EQ(again[i], i);
    }
}

// Without KALDER_THREADS the machine's cores; tests/matrix/CMakeLists.txt
// registers it once more with KALDER_THREADS=3.
TEST(ReplicateThreads, FollowTheEnvironment)
{
    const char* text = std::getenv("KALDER_THREADS");
    const unsigned cores = std::thread::hardware_concurrency();
    const int expected = text ? std::atoi(text) : (cores > 0 ? static_cast<int>(cores) : 1);
    EXPECT_EQ(ReplicateThreads(), expected);
    SetReplicateThreads(2);
    EXPECT_EQ(ReplicateThreads(), 2);
    SetReplicateThreads(0);
    EXPECT_EQ(ReplicateThreads(), expected);
}

// What KALDER_THREADS's text gives on a machine of 8 cores, and the line
// that names a text out of range.
TEST(ReplicateThreads, SettingOutOfRangeIsNamedAndReplaced)
{
    struct Case {
        const char* text;
        int threads;
        bool noted;
    };
    const Case cases[] = {
        {nullptr, 8, false}, {"", 8, false},    {"1", 1, false},     {"3", 3, false},   {"32", 32, false},
        {"0", 8, true},      {"-1", 8, true},   {"abc", 8, true},    {"4x", 8, true},   {"2000", 8, true},
        {"33", 8, true},     {"2.5", 8, true},  {"99999999999999999999", 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        std::string note = "left over";
        EXPECT_EQ(ThreadsFromSetting(c.text, 8, &note), c.threads);
        if (c.noted)
            EXPECT_EQ(note, "KALDER_THREADS=\"" + std::string(c.text) +
                                "\" is not a whole number from 1 to 32; using 8 threads, one per core.");
        else
            EXPECT_EQ(note, "");
    }
    std::string note;
    EXPECT_EQ(ThreadsFromSetting("5", 1, &note), 1);
    EXPECT_EQ(note, "KALDER_THREADS=\"5\" is not a whole number from 1 to 4; using 1 thread, one per core.");
}

// Standard error gets the line once, however often the count is read;
// tests/matrix/CMakeLists.txt registers this test with KALDER_THREADS=abc
// as well, and without it nothing is written.
TEST(ReplicateThreads, NameASettingOutOfRangeOnce)
{
    const char* text = std::getenv("KALDER_THREADS");
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    testing::internal::CaptureStderr();
    const int first = ReplicateThreads();
    RunReplicates("threads note loop", 4, [](int) {});
    EXPECT_EQ(ReplicateThreads(), first);
    const std::string written = testing::internal::GetCapturedStderr();
    if (text && std::string(text) == "abc") {
        EXPECT_EQ(first, cores);
        EXPECT_EQ(written, "KALDER_THREADS=\"abc\" is not a whole number from 1 to " + std::to_string(4 * cores) +
                               "; using " + std::to_string(cores) + (cores == 1 ? " thread" : " threads") +
                               ", one per core.\n");
    } else {
        EXPECT_EQ(written, "");
    }
}
