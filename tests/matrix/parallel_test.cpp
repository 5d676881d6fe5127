#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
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
    RandomStream stateAfter;             // the starting thread's generator after the loop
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

// A loop's streams follow from the seed, its name and how many loops of
// that name ran since the seeding: not from other loops run before it, nor
// from what the starting thread drew meanwhile.
TEST(ReplicateStreams, FollowTheSeedTheLoopAndItsOccurrence)
{
    SeedRandom(5);
    const uint64_t first = ReplicateStreams("a loop").Key(3);
    const uint64_t second = ReplicateStreams("a loop").Key(3);
    EXPECT_NE(first, second);
    EXPECT_NE(ReplicateStreams("another loop").Key(3), first);

    SeedRandom(5);
    RunReplicates("another loop", 4, [](int) { DrawRandom(); });
    for (int k = 0; k < 7; ++k) DrawRandom();
    EXPECT_EQ(ReplicateStreams("a loop").Key(3), first);
    EXPECT_EQ(ReplicateStreams("a loop").Key(3), second);

    SeedRandom(6);
    EXPECT_NE(ReplicateStreams("a loop").Key(3), first);

    // Nor from a loop started under a keyed stream (a fit whose result
    // depends on its input alone): the caller's count of its loops is after
    // the keyed stretch as it was before.
    SeedRandom(5);
    EXPECT_EQ(ReplicateStreams("a loop").Key(3), first);
    {
        const KeyedRandomStream keyed(77);
        static_cast<void>(ReplicateStreams("a loop"));
    }
    EXPECT_EQ(ReplicateStreams("a loop").Key(3), second);
}

namespace {

// The replicate streams as documented (random.h, parallel.h), written out
// again from the published algorithms: splitmix64, the 64-bit FNV-1a hash,
// xoshiro256**, and the derivation of a replicate's key.
namespace oracle {

uint64_t SplitMix(uint64_t& x)
{
    uint64_t z = (x += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

uint64_t Mix(uint64_t x) { return SplitMix(x); }

uint64_t Fnv1a(const std::string& text)
{
    uint64_t h = 0xcbf29ce484222325u;
    for (const unsigned char c : text) h = (h ^ c) * 0x100000001b3u;
    return h;
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

struct Xoshiro {
    uint64_t s[4];
    explicit Xoshiro(uint64_t key)
    {
        for (uint64_t& w : s) w = SplitMix(key);
    }
    uint64_t Next()
    {
        const uint64_t result = Rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl(s[3], 45);
        return result;
    }
};

uint64_t LoopKey(uint64_t parent, const std::string& loop, uint64_t occurrence)
{
    return Mix(Mix(Mix(parent) ^ Fnv1a(loop)) ^ occurrence);
}

// The first `n` 15-bit draws of replicate `i` of a loop with key `loop`.
std::vector<int> Draws(uint64_t loop, uint64_t i, int n)
{
    Xoshiro x(Mix(loop ^ i));
    std::vector<int> d(n);
    for (int& v : d) v = static_cast<int>(x.Next() >> 49);
    return d;
}

}  // namespace oracle

// Every replicate's first draws, and those of a loop nested in replicate
// 0, as the loop's bodies drew them.
struct StreamRecord {
    std::vector<std::vector<int>> draws;
    std::vector<int> nested;
};

constexpr int kStreamReplicates = 48;
constexpr int kStreamDraws = 16;

StreamRecord RecordStreams(uint32_t seed, int threads)
{
    ScopedThreads scoped(threads);
    SeedRandom(seed);
    StreamRecord r;
    r.draws.assign(kStreamReplicates, std::vector<int>(kStreamDraws));
    RunReplicates("stream test loop", kStreamReplicates, [&](int i) {
        for (int& v : r.draws[i]) v = DrawRandom();
        if (i == 0) {
            r.nested.assign(4, 0);
            RunReplicates("stream test inner loop", 4, [&](int k) { r.nested[k] = DrawRandom(); });
        }
    });
    return r;
}

}  // namespace

// The oracle itself against the algorithms' published first outputs.
TEST(ReplicateStreams, OracleGivesThePublishedOutputs)
{
    uint64_t x = 0;
    EXPECT_EQ(oracle::SplitMix(x), 0xe220a8397b1dcdafu);
    oracle::Xoshiro g(0);
    g.s[0] = 1, g.s[1] = 2, g.s[2] = 3, g.s[3] = 4;
    const uint64_t expected[] = {11520u, 0u, 1509978240u, 1215971899390074240u};
    for (const uint64_t e : expected) EXPECT_EQ(g.Next(), e);
}

// Each replicate draws the stream its key gives, on any number of threads:
// the first draws of every replicate, and of a loop nested in one, are
// those the documented derivation gives from the run's seed. A loop whose
// replicates shared a stream, or started from the one stream at different
// points, would fail here.
TEST(ReplicateStreams, EveryReplicateDrawsTheStreamOfItsOwnKey)
{
    constexpr uint32_t kSeed = 20261213;
    const uint64_t loop = oracle::LoopKey(kSeed, "stream test loop", 0);
    const uint64_t nestedLoop = oracle::LoopKey(oracle::Mix(loop ^ 0), "stream test inner loop", 0);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const StreamRecord r = RecordStreams(kSeed, threads);
        for (int i = 0; i < kStreamReplicates; ++i)
            EXPECT_EQ(r.draws[i], oracle::Draws(loop, i, kStreamDraws)) << "replicate " << i;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.nested[k], oracle::Draws(nestedLoop, k, 1)[0]) << "inner " << k;
    }
}

// No two replicates of a loop draw the same numbers: their first draws all
// differ, and no replicate's first draws turn up anywhere among the first
// draws of another (one stream read from two starting points). 16 draws of
// 15 bits agree by chance with probability 2^-240.
TEST(ReplicateStreams, NoTwoReplicatesShareDraws)
{
    constexpr int kReplicates = 64;
    constexpr int kDraws = 2000;
    constexpr int kWindow = 16;
    SeedRandom(77);
    std::vector<std::vector<int>> draws(kReplicates, std::vector<int>(kDraws));
    RunReplicates("distinct streams loop", kReplicates, [&](int i) {
        for (int& v : draws[i]) v = DrawRandom();
    });
    int sharing = 0;
    std::string first;
    for (int a = 0; a < kReplicates; ++a)
        for (int b = 0; b < kReplicates; ++b) {
            if (a == b) continue;
            const auto found = std::search(draws[b].begin(), draws[b].end(), draws[a].begin(), draws[a].begin() + kWindow);
            if (found == draws[b].end()) continue;
            if (sharing++ == 0)
                first = "replicate " + std::to_string(a) + "'s first draws are among replicate " + std::to_string(b) + "'s";
        }
    EXPECT_EQ(sharing, 0) << first;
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
    EXPECT_EQ(one.stateAfter, RandomStream::Congruential(20261213));
    EXPECT_EQ(one.percents.size(), 37u);
}

namespace {

// What a failing loop left: the message that reached the caller, the done
// calls, and how many bodies were still running when it returned.
struct FailedLoop {
    std::string message;
    std::vector<int> done;
    int running = -1;
};

// Steps of progress on the starting thread throw.
class ThrowingProgress : public ProgressService {
public:
    void Steps(uint64_t) override { throw std::runtime_error("progress"); }
    void Percent(ProgressStage, int, unsigned) override {}
    void Detail(const std::string&) override {}
};

enum class Thrower { Replicates, Done, Progress };

// 64 replicates of a few milliseconds, each reporting a step. Replicates 5
// and 9 throw (5 last: it takes longest), or done(2), or the progress
// service's first call.
FailedLoop RunFailingLoop(int threads, Thrower thrower)
{
    constexpr int kReplicates = 64;
    ScopedThreads scoped(threads);
    ThrowingProgress throwing;
    RecordingProgress recording;
    ScopedService<ProgressService> install(thrower == Thrower::Progress ? static_cast<ProgressService&>(throwing)
                                                                        : recording);
    std::atomic<int> running{0};
    FailedLoop loop;
    try {
        RunReplicates(
            "failing loop", kReplicates,
            [&](int i) {
                struct Running {
                    std::atomic<int>& count;
                    explicit Running(std::atomic<int>& c) : count(c) { ++count; }
                    ~Running() { --count; }
                } guard(running);
                std::this_thread::sleep_for(std::chrono::milliseconds(i == 5 ? 40 : 2));
                ProgressSteps(1);
                if (thrower == Thrower::Replicates && (i == 5 || i == 9))
                    throw std::runtime_error("replicate " + std::to_string(i));
            },
            [&](int i) {
                loop.done.push_back(i);
                if (thrower == Thrower::Done && i == 2) throw std::runtime_error("done 2");
            });
        loop.message = "no exception";
    } catch (const std::runtime_error& e) {
        loop.message = e.what();
    }
    loop.running = running.load();
    return loop;
}

}  // namespace

// A loop that fails ends as it does on one thread: the same done calls,
// none for a failed replicate, the exception of the first call that threw,
// and no body left running on the caller's frame (AddressSanitizer reports
// the use of that frame after it is gone). The pool is whole again after.
TEST_F(ArenaTest, ReplicateLoopThatFailsEndsAsOnOneThread)
{
    struct Case {
        Thrower thrower;
        const char* message;
        int doneCalls;
    };
    const Case cases[] = {
        {Thrower::Replicates, "replicate 5", 5},
        {Thrower::Done, "done 2", 3},
        {Thrower::Progress, "progress", 0},
    };
    for (const Case& c : cases)
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.message << ", " << threads << " threads");
            const FailedLoop loop = RunFailingLoop(threads, c.thrower);
            EXPECT_EQ(loop.message, c.message);
            std::vector<int> expected(c.doneCalls);
            for (int i = 0; i < c.doneCalls; ++i) expected[i] = i;
            EXPECT_EQ(loop.done, expected);
            EXPECT_EQ(loop.running, 0);
            std::vector<int> again(8, 0);
            RunReplicates("next loop", 8, [&](int i) { again[i] = i; });
            for (int i = 0; i < 8; ++i) EXPECT_EQ(again[i], i);
        }
}

namespace {

// The CPUs in the calling thread's affinity mask.
int CpusOfMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    return CPU_COUNT(&set);
}

}  // namespace

// Without KALDER_THREADS the CPUs the process may run on;
// tests/matrix/CMakeLists.txt registers it once more with KALDER_THREADS=3,
// and CountTheCoresOfTheAffinityMask runs it under a mask of one CPU.
TEST(ReplicateThreads, FollowTheEnvironment)
{
    const char* text = std::getenv("KALDER_THREADS");
    const int expected = text ? std::atoi(text) : CpusOfMask();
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
    const int cores = CpusOfMask();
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

// A thread held to one CPU (taskset -c 2 does the same to a process)
// counts one core, and a process started from it runs its loops on one
// thread: FollowTheEnvironment, run in that process, expects as many
// threads as CPUs in the mask.
TEST(ReplicateThreads, CountTheCoresOfTheAffinityMask)
{
    EXPECT_EQ(UsableCores(), CpusOfMask());
    std::string skipped;
    int cores = -1;
    int status = -1;
    std::thread held([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) {
            skipped = "the affinity mask cannot be read";
            return;
        }
        int cpu = 0;
        while (!CPU_ISSET(cpu, &set)) ++cpu;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            skipped = "this thread cannot be held to one CPU";
            return;
        }
        cores = UsableCores();
        const std::string filter = "--gtest_filter=ReplicateThreads.FollowTheEnvironment";
        char* argv[] = {const_cast<char*>("test_matrix"), const_cast<char*>(filter.c_str()), nullptr};
        // Unset: the count follows the mask alone.
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("KALDER_THREADS=", 0) != 0) variables.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_t child = -1;
        if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return;
        if (waitpid(child, &status, 0) != child) status = -1;
    });
    held.join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(cores, 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process held to one CPU failed, status "
                                                               << status;
}
