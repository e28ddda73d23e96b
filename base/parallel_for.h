#pragma once
// The suite's one fan-out of work over threads. Work items are taken in order
// from a shared counter, so uneven items balance themselves. Work in phases,
// where every worker must finish one phase before any starts the next, runs
// on a team that meets at a barrier.
#include <barrier>
#include <cstddef>
#include <functional>

namespace lumetra::base {

// The number of threads to use when the caller asks for `requested` (0 = every
// core the process may run on); at least 1.
unsigned ResolveThreadCount(unsigned requested);

// As ResolveThreadCount (0 or less = every core), but never more than the
// cores the process may run on: for workers that each hold a large buffer,
// where workers beyond the cores add only memory.
unsigned ThreadCountWithinCores(int requested);

// Calls body(i) for every i in [0, count) on at most `threads` threads (0 =
// every core), the calling thread included, and returns when all are done.
// An exception thrown by body is rethrown on the calling thread after the
// others have stopped taking work. A thread the system refuses leaves its
// items to the threads that run, the calling thread at least (a warning on
// the log, at most one a minute).
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& body);

// As ParallelFor, but body also receives the index of the worker (0 .. used-1)
// running it, for per-thread scratch space; returns the number of workers used.
// A thread the system refuses to start is done without: its items go to the
// workers that run (the calling thread always is one).
unsigned ParallelForWorker(size_t count, unsigned threads,
                           const std::function<void(size_t index, unsigned worker)>& body);

// As ParallelForWorker over [0, count), but the indices are handed out in runs
// of `grain` (at least 1): body(begin, end, worker) covers [begin, end). The
// runs do not depend on the thread count, so a body that keeps one result per
// run gives the same results on any number of threads. For loops of many
// cheap items, where taking one index at a time from the shared counter costs
// more than the item.
unsigned ParallelForRuns(size_t count, unsigned threads, size_t grain,
                         const std::function<void(size_t begin, size_t end, unsigned worker)>& body);

// Runs body(index, size, meet) once for every index in [0, size) at the same
// time, index 0 on the calling thread and each other on a thread of its own,
// and returns size when all have returned. size is `threads` (0 = every core)
// or fewer where the system refuses a thread; every member learns the final
// size before it starts, and meet is a barrier of size participants. For
// phased work: members meet between the phases, and a team stops early only as
// a whole, on a decision one member published before the barrier that all of
// them pass. A member that throws leaves the barrier for the others (arrive
// and drop), and the first exception is rethrown on the calling thread after
// all have returned.
unsigned RunTeam(unsigned threads, const std::function<void(unsigned index, unsigned size, std::barrier<>& meet)>& body);

}  // namespace lumetra::base
