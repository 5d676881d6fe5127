// Replicate loops on every core.
//
// A resample loop (bootstrap samples, simulated replicates, random data
// sets) runs its replicates on a small pool of threads, and its results are
// the same for any number of threads:
//  - replicate i draws from a stream of its own (random.h), whose key is
//    ReplicateStreams::Key(i): the key of the starting thread's generator
//    (the run's seed, or the key of the replicate a loop is nested in), the
//    loop's name, how many loops of that name the thread has started since
//    its generator was last seeded, and i, mixed together. Replicates never
//    share draws, however many each makes. The loop draws nothing from the
//    starting thread's generator, so a loop added or left out elsewhere
//    changes no other loop's numbers, nor the thread's own;
//  - a replicate writes only results of its own (its resample's record, its
//    row of a table); whatever the loop combines (sums, counts, the first
//    failure) the caller combines after the loop, in replicate order;
//  - every thread has a temporary-matrix arena of its own: the matrices a
//    replicate leaves registered outside its scopes join the starting
//    thread's innermost scope after the loop, in replicate order;
//  - what a replicate reports to the progress service (matrices made,
//    percentages, texts) reaches the service on the starting thread, which
//    hands it on while it waits, together with the loop's own `done` calls:
//    one per replicate, in replicate order, there too. The count of progress steps
//    ("Matrices generated") therefore does not depend on the threads either;
//  - a loop that fails ends as on one thread, which runs replicate(first),
//    done(first), replicate(first + 1), ... until a call throws: the same
//    done calls are made, in the same order, and the same exception reaches
//    the caller. A failed replicate gets no done call, nor does any after
//    it; no replicate is started once one has failed, and those already
//    under way after it finish with their results unread. What a worker
//    does for a replicate besides its body (starting its stream, handing
//    its matrices over) fails as part of the replicate;
//  - no exception leaves the loop before the replicates under way, whose
//    bodies live in the caller's frame, have finished. A throw of the
//    progress service on the starting thread ends the loop too (no further
//    replicate, done or progress call); where it comes depends on the
//    threads, the workers' reports being handed on in batches, so the done
//    calls before it are only a prefix of the order.
// A loop started inside a replicate runs on that replicate's thread, its
// replicates one after the other, with the same streams as on the pool.
// The bodies must not show windows or use the run's host: those belong to
// the starting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The cores the calling thread may run on: the CPUs of its affinity mask
// (fewer than the machine's under taskset or in a container given some of
// them), the machine's count when the mask cannot be read, at least 1.
int UsableCores();
// The number of threads the replicate loops use: KALDER_THREADS when it
// holds a whole number from 1 to four times the usable cores, else the
// usable cores, counted once per process (a value out of that range is
// named on standard error, once).
int ReplicateThreads();
// The line that names a KALDER_THREADS out of range and the count used
// instead (ThreadsFromSetting's note), empty when the setting is unset or
// in range: for the program to show where its user sees it. Reading it
// counts the threads as ReplicateThreads does.
const std::string& ThreadSettingNote();
// The thread count that the text of KALDER_THREADS (null when unset) gives
// with `cores` usable cores; `note` receives the line that says what is
// used instead of a text out of range, and is empty otherwise.
int ThreadsFromSetting(const char* text, int cores, std::string* note);
// Sets that number for the loops that follow (a test compares one thread
// with several); 0 goes back to the default.
void SetReplicateThreads(int threads);

// The keys of the streams of one loop's replicates. Making it counts one
// more loop of its name on the calling thread. With k the key of the
// thread's generator (RandomKey), h the 64-bit FNV-1a hash of the loop's
// name and o the occurrence, the loop's key is
// L = MixKey(MixKey(MixKey(k) ^ h) ^ o) and replicate i's key MixKey(L ^ i)
// (MixKey is a bijection, so replicates of one loop never share a key).
class ReplicateStreams {
public:
    explicit ReplicateStreams(const char* loop);
    // The key of replicate `replicate`'s stream.
    uint64_t Key(int64_t replicate) const;

private:
    uint64_t m_loop = 0;
};

using ReplicateBody = std::function<void(int replicate)>;
// Called on the starting thread once for each replicate, in order, when the
// replicate and every one before it have finished: it may read their
// results (and show them, count them, announce them).
using ReplicateDone = std::function<void(int replicate)>;

// Runs replicate(i) for i = first .. last - 1, each on its stream.
void RunReplicates(const ReplicateStreams& streams, int first, int last, const ReplicateBody& replicate,
                   const ReplicateDone& done = nullptr);
// The whole loop of `count` replicates with streams of its own.
void RunReplicates(const char* loop, int count, const ReplicateBody& replicate, const ReplicateDone& done = nullptr);
