#include "matrix/parallel.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "platform/progress.h"

namespace {

// The waiting thread hands progress on at least this often, also while no
// replicate finishes.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// The largest affinity mask asked for, well above the most CPUs a Linux
// kernel is built for (8192).
constexpr int kMostCpus = 1 << 16;

std::atomic<int> g_requestedThreads{0};

// KALDER_THREADS and the cores, read once per process.
struct ThreadSetting {
    int threads = 1;
    std::string note;
};

const ThreadSetting& DefaultSetting()
{
    static const ThreadSetting setting = [] {
        ThreadSetting s;
        s.threads = ThreadsFromSetting(std::getenv("KALDER_THREADS"), UsableCores(), &s.note);
        if (!s.note.empty()) std::fprintf(stderr, "%s\n", s.note.c_str());
        return s;
    }();
    return setting;
}

// FNV-1a (64 bits) of the loop's name.
uint64_t NameHash(const char* name)
{
    uint64_t h = 14695981039346656037u;
    for (; name && *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 1099511628211u;
    return h;
}

// Set on the pool's threads: a loop started there runs in place.
thread_local bool t_onWorker = false;

// What a replicate reported on a worker thread, to be shown on the waiting
// thread.
struct ProgressEvent {
    bool percent = false;
    ProgressStage stage = ProgressStage::SampleResiduals;
    int value = 0;
    unsigned second = 0;
    std::string text;
};

struct alignas(64) StepCounter {
    std::atomic<uint64_t> count{0};
};

// One loop handed to the pool.
struct Job {
    const ReplicateStreams* streams = nullptr;
    const ReplicateBody* body = nullptr;
    int first = 0;
    int last = 0;
    std::atomic<int> next{0};
    std::atomic<int> finished{0};                 // how many replicates have finished
    std::atomic<bool> stopped{false};             // no further replicate is started
    std::unique_ptr<std::atomic<bool>[]> ended;  // by replicate: finished
    std::vector<std::vector<Matriz*>> survivors;  // by replicate
    std::vector<std::exception_ptr> errors;       // by replicate
    std::mutex eventsMutex;
    std::vector<ProgressEvent> events;
};

// The progress service of a worker thread: steps are counted in the
// worker's own counter, texts and percentages queued in the job.
class WorkerProgress : public ProgressService {
public:
    void Attach(Job* job, StepCounter* steps)
    {
        m_job = job;
        m_steps = steps;
    }
    void Steps(uint64_t count) override
    {
        // Only this thread writes the counter.
        m_steps->count.store(m_steps->count.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    }
    void Percent(ProgressStage stage, int percent, unsigned value) override
    {
        Queue(ProgressEvent{true, stage, percent, value, {}});
    }
    void Detail(const std::string& text) override { Queue(ProgressEvent{false, {}, 0, 0, text}); }

private:
    void Queue(ProgressEvent event)
    {
        std::lock_guard<std::mutex> lock(m_job->eventsMutex);
        m_job->events.push_back(std::move(event));
    }
    Job* m_job = nullptr;
    StepCounter* m_steps = nullptr;
};

// Everything the worker does for a replicate is inside the try: a failure
// anywhere in it (an allocation of the hand-over included) is that
// replicate's failure, and nothing escapes the worker, which would end the
// process.
void RunOne(Job& job, int i)
{
    std::vector<Matriz*>& survivors = job.survivors[i - job.first];
    try {
        StartReplicateRandom(job.streams->Key(i));
        (*job.body)(i);
        // The worker's arena holds nothing between replicates; a copy keeps
        // the registry's room for the next one.
        survivors = TakeMatricesAfter(0);
    } catch (...) {
        job.errors[i - job.first] = std::current_exception();
        // Every replicate before this one has been started already.
        job.stopped.store(true, std::memory_order_release);
        // What the failed replicate left joins the caller's arena too, as on
        // one thread. The registry changes hands whole, which allocates
        // nothing and so cannot fail in turn.
        survivors.swap(g_matrixRegistry);
        g_matrixMarks.clear();
    }
}

class ReplicatePool {
public:
    explicit ReplicatePool(int threads) : m_steps(new StepCounter[threads])
    {
        m_threads.reserve(threads);
        for (int w = 0; w < threads; ++w) m_threads.emplace_back([this, w] { Work(w); });
    }
    ~ReplicatePool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    ReplicatePool(const ReplicatePool&) = delete;
    ReplicatePool& operator=(const ReplicatePool&) = delete;

    int Threads() const { return static_cast<int>(m_threads.size()); }

    // Runs the job; the replicates' own errors stay in the job. Returns what
    // the starting thread threw (a done call, the progress service), after
    // every worker has left the job.
    std::exception_ptr Run(Job& job, const ReplicateDone& done)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int w = 0; w < Threads(); ++w) m_steps[w].count.store(0, std::memory_order_relaxed);
            m_job = &job;
            ++m_generation;
        }
        m_wake.notify_all();
        std::exception_ptr thrown;
        try {
            Report(job, done);
        } catch (...) {
            thrown = std::current_exception();
            job.stopped.store(true, std::memory_order_release);
        }
        // The workers run the job's body, which lives in the caller's frame:
        // none may still be inside it when the caller goes on or unwinds.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_progress.wait(lock, [&] { return m_working == 0; });
        m_job = nullptr;
        return thrown;
    }

private:
    // Hands on the workers' progress and makes the done calls, in order,
    // until every replicate has finished or the calls reach one that failed.
    void Report(Job& job, const ReplicateDone& done)
    {
        const int count = job.last - job.first;
        int reported = 0;
        uint64_t forwarded = 0;
        for (bool complete = false; !complete;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_progress.wait_for(lock, kProgressInterval, [&] {
                    return (reported < count && job.ended[reported].load(std::memory_order_acquire)) ||
                           (m_working == 0 && job.finished.load(std::memory_order_acquire) == count);
                });
                complete = m_working == 0 && job.finished.load(std::memory_order_acquire) == count;
            }
            uint64_t steps = 0;
            for (int w = 0; w < Threads(); ++w) steps += m_steps[w].count.load(std::memory_order_relaxed);
            ProgressSteps(steps - forwarded);
            forwarded = steps;
            std::vector<ProgressEvent> events;
            {
                std::lock_guard<std::mutex> lock(job.eventsMutex);
                events.swap(job.events);
            }
            for (const ProgressEvent& e : events) {
                if (e.percent)
                    ProgressPercent(e.stage, e.value, e.second);
                else
                    ProgressDetail(e.text);
            }
            // In order: a done call may read its replicate's results.
            for (; reported < count && job.ended[reported].load(std::memory_order_acquire); ++reported) {
                if (job.errors[reported]) return;
                if (done) done(job.first + reported);
            }
        }
    }

    void Work(int w)
    {
        t_onWorker = true;
        WorkerProgress progress;
        InstallThreadProgress(&progress);
        uint64_t seen = 0;
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop) return;
                seen = m_generation;
                // A job that ended before this thread woke is gone.
                if (!m_job) continue;
                job = m_job;
                ++m_working;
            }
            progress.Attach(job, &m_steps[w]);
            for (int i; !job->stopped.load(std::memory_order_acquire) &&
                        (i = job->next.fetch_add(1, std::memory_order_relaxed)) < job->last;) {
                RunOne(*job, i);
                job->ended[i - job->first].store(true, std::memory_order_release);
                job->finished.fetch_add(1, std::memory_order_release);
                // No wake-up per replicate: the waiting thread looks on its
                // own every kProgressInterval, and the last worker to leave
                // the job wakes it.
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_working;
            }
            m_progress.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::unique_ptr<StepCounter[]> m_steps;
    std::mutex m_mutex;
    std::condition_variable m_wake;      // the workers wait for a job
    std::condition_variable m_progress;  // the starting thread waits for replicates
    Job* m_job = nullptr;
    uint64_t m_generation = 0;
    int m_working = 0;  // workers inside the current job
    bool m_stop = false;
};

// One loop at a time uses the pool; a loop started meanwhile on another
// thread runs in place. The pool lives until the process ends: a worker
// that ends the process (a shape error in matrix algebra) must not wait for
// itself to be joined.
std::mutex g_poolMutex;
ReplicatePool* g_pool = nullptr;

void RunInPlace(const ReplicateStreams& streams, int first, int last, const ReplicateBody& replicate,
                const ReplicateDone& done)
{
    // The starting thread's generator and loop counts are after the loop as
    // they were before it.
    struct Resume {
        RandomContext generator = SaveRandomContext();
        ~Resume() { RestoreRandomContext(generator); }
    } resume;
    for (int i = first; i < last; ++i) {
        StartReplicateRandom(streams.Key(i));
        replicate(i);
        if (done) done(i);
    }
}

}  // namespace

int ThreadsFromSetting(const char* text, int cores, std::string* note)
{
    note->clear();
    if (!text || !*text) return cores;
    // More threads than four per core only add switching between them.
    const long most = 4L * cores;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && errno == 0 && n >= 1 && n <= most) return static_cast<int>(n);
    *note = "KALDER_THREADS=\"" + std::string(text) + "\" is not a whole number from 1 to " + std::to_string(most) +
            "; using " + std::to_string(cores) + (cores == 1 ? " thread" : " threads") + ", one per core.";
    return cores;
}

int UsableCores()
{
    // The mask is made larger until it holds every CPU the kernel counts
    // (EINVAL: too small for them), as nproc does.
    for (int cpus = CPU_SETSIZE; cpus <= kMostCpus; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const bool tooSmall = !read && errno == EINVAL;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0) return count;
        if (!tooSmall) break;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

int ReplicateThreads()
{
    const int requested = g_requestedThreads.load(std::memory_order_relaxed);
    return requested > 0 ? requested : DefaultSetting().threads;
}

const std::string& ThreadSettingNote() { return DefaultSetting().note; }

void SetReplicateThreads(int threads) { g_requestedThreads.store(threads > 0 ? threads : 0); }

ReplicateStreams::ReplicateStreams(const char* loop)
{
    // The occurrence tells a loop's streams from those of the same loop
    // run again.
    const uint64_t name = NameHash(loop);
    const uint64_t occurrence = CountLoopStarted(name);
    m_loop = MixKey(MixKey(MixKey(RandomKey()) ^ name) ^ occurrence);
}

uint64_t ReplicateStreams::Key(int64_t replicate) const { return MixKey(m_loop ^ static_cast<uint64_t>(replicate)); }

void RunReplicates(const ReplicateStreams& streams, int first, int last, const ReplicateBody& replicate,
                   const ReplicateDone& done)
{
    if (last <= first) return;
    const int threads = ReplicateThreads();
    std::unique_lock<std::mutex> poolLock(g_poolMutex, std::defer_lock);
    if (threads <= 1 || last - first == 1 || t_onWorker || !poolLock.try_lock())
        return RunInPlace(streams, first, last, replicate, done);
    if (g_pool && g_pool->Threads() != threads) {
        delete g_pool;
        g_pool = nullptr;
    }
    if (!g_pool) g_pool = new ReplicatePool(threads);

    Job job;
    job.streams = &streams;
    job.body = &replicate;
    job.first = first;
    job.last = last;
    job.next.store(first);
    job.ended.reset(new std::atomic<bool>[last - first]);
    for (int i = 0; i < last - first; ++i) job.ended[i].store(false, std::memory_order_relaxed);
    job.survivors.resize(last - first);
    job.errors.resize(last - first);
    const std::exception_ptr thrown = g_pool->Run(job, done);
    for (const std::vector<Matriz*>& made : job.survivors) AdoptMatrices(made);
    // A throw of the starting thread ended the loop before its done calls
    // reached a failed replicate; otherwise the error is that of the first
    // replicate in order that failed (every one before it ran: replicates
    // are started in order).
    if (thrown) std::rethrow_exception(thrown);
    for (const std::exception_ptr& error : job.errors)
        if (error) std::rethrow_exception(error);
}

void RunReplicates(const char* loop, int count, const ReplicateBody& replicate, const ReplicateDone& done)
{
    const ReplicateStreams streams(loop);
    RunReplicates(streams, 0, count, replicate, done);
}
