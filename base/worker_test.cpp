#include "base/worker.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel_for.h"

namespace lumetra::base {
namespace {

// A flag one thread raises and another waits for, with a generous bound.
struct Signal {
  std::mutex mutex;
  std::condition_variable raised;
  bool up = false;
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex);
    up = true;
    raised.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return raised.wait_for(lock, std::chrono::seconds(60), [&] { return up; });
  }
};

std::string ThisThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(Worker, RunsTheBodyOnANamedThreadUntilAStopIsAsked) {
  Signal started;
  std::string seenName;
  std::atomic<int> rounds{0};
  Worker worker;
  EXPECT_FALSE(worker.Running());
  // A name beyond the system's 15 bytes is cut, not refused.
  ASSERT_TRUE(worker.Start("tile loader of the stereo view", [&](std::stop_token stop) {
    seenName = ThisThreadName();
    started.Raise();
    while (!stop.stop_requested()) ++rounds;
  }));
  ASSERT_TRUE(started.Wait());
  EXPECT_TRUE(worker.Running());
  EXPECT_FALSE(worker.StopRequested());
  worker.RequestStop();
  EXPECT_TRUE(worker.StopRequested());
  worker.Join();
  EXPECT_FALSE(worker.Running());
  EXPECT_EQ(seenName, "tile loader of ");
  worker.Join();  // a second join does nothing
}

TEST(Worker, ARaisedPriorityIsTheCallingThreadsOnly) {
  const int processBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  int before = 0, after = 0;
  bool raised = false;
  std::thread t([&] {
    before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    raised = RaiseThisThreadPriority();
    after = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  t.join();
  // Raised to a nice value of -5 where the limits allow, else left as it was;
  // never the process's own.
  EXPECT_EQ(after, raised ? -5 : before);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())), processBefore);
}

TEST(Worker, RestartAndDestructionStopAndJoinTheRunningBody) {
  std::atomic<int> finished{0};
  auto looping = [&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
    ++finished;
  };
  {
    Worker worker;
    ASSERT_TRUE(worker.Start("first", looping));
    ASSERT_TRUE(worker.Start("second", looping));  // the first must have ended here
    EXPECT_EQ(finished.load(), 1);
    Worker moved = std::move(worker);
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(moved.Running());
  }
  EXPECT_EQ(finished.load(), 2);
}

TEST(Worker, ABodyMayEndItsOwnOwner) {
  auto armed = std::make_shared<Signal>();
  auto done = std::make_shared<Signal>();
  auto owner = std::make_shared<std::unique_ptr<Worker>>(std::make_unique<Worker>());
  ASSERT_TRUE((*owner)->Start("self end", [owner, armed, done] {
    armed->Wait();
    owner->reset();  // destroys the worker from its own thread
    done->Raise();
  }));
  armed->Raise();
  EXPECT_TRUE(done->Wait());
}

TEST(Worker, ADetachedBodyRunsWithoutAnOwner) {
  auto done = std::make_shared<Signal>();
  auto name = std::make_shared<std::string>();
  ASSERT_TRUE(Worker::StartDetached("detached", [done, name] {
    *name = ThisThreadName();
    done->Raise();
  }));
  ASSERT_TRUE(done->Wait());
  EXPECT_EQ(*name, "detached");
}

// What a caller sees when the system refuses a thread: the failure with the
// system's reason, the body never run and what it held released, the worker
// free to start again; a task holds no result; a fan-out finishes on the
// threads it has. Once through the test hook, once for real in a child whose
// address space leaves no room for a thread's stack.
int RefusedStartsAnswerAsValues() {
  int wrong = 0;
  const auto expect = [&wrong](bool ok, const char* what) {
    if (!ok) {
      std::printf("wrong: %s\n", what);
      ++wrong;
    }
  };
  auto held = std::make_shared<int>(7);
  std::atomic<bool> ran{false};
  Worker worker;
  const Status refused = worker.Start("refused", [held, &ran] { ran = true; });
  expect(!refused, "a refused start reads as success");
  expect(refused.message().find("refused") != std::string::npos, "the failure does not name the thread");
  expect(refused.message().find(std::make_error_code(std::errc::resource_unavailable_try_again).message()) !=
             std::string::npos,
         "the failure does not give the system's reason");
  expect(!worker.Running(), "a refused worker reads as running");
  expect(held.use_count() == 1, "what the body held is not released");
  expect(!Worker::StartDetached("refused detached", [held, &ran] { ran = true; }), "a refused detached start");
  Task<int> task;
  expect(!task.Start("refused task", [] { return 1; }), "a refused task start reads as success");
  expect(!task.Pending(), "a refused task waits for a result");
  std::vector<std::atomic<int>> seen(64);
  ParallelFor(seen.size(), 4, [&](size_t i) { ++seen[i]; });
  for (const std::atomic<int>& s : seen) expect(s.load() == 1, "an item of the fan-out not done exactly once");
  expect(!ran.load(), "a refused body ran");
  return wrong;
}

TEST(Worker, ARefusedStartIsAFailureAndTheWorkerStaysFree) {
  RefuseThreadStartsForTest(1000);
  const int wrong = RefusedStartsAnswerAsValues();
  RefuseThreadStartsForTest(0);
  EXPECT_EQ(wrong, 0);
  // The hook spent, threads start again.
  Worker worker;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.Start("again", [&ran] { ran = true; }));
  worker.Join();
  EXPECT_TRUE(ran.load());
  Task<int> task;
  ASSERT_TRUE(task.Start("task", [] { return 42; }));
  EXPECT_TRUE(task.Pending());
  EXPECT_EQ(task.Take(), 42);
}

TEST(Worker, TheSystemsRefusalInAChildAtItsProcessLimit) {
  // The child may have no process or thread beyond itself. The limit does not
  // bind the super-user, so a child of the super-user first becomes nobody.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(77);
    const int wrong = RefusedStartsAnswerAsValues();
    std::fflush(nullptr);
    _exit(wrong);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the child cannot lower its process limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "wrong answers in the child (its lines above)";
}

// Many threads taking a gate of two places over and over: never more than two
// inside, and every one of them comes through.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitable = false;  // the sanitizers reserve terabytes up front
#else
constexpr bool kAddressSpaceLimitable = true;
#endif

// Leaves this process a few MiB of address space beyond what it maps now, so
// that the system refuses every new thread (each wants its stack mapped).
bool RefuseNewThreads() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  const bool read = statm && std::fscanf(statm, "%lu", &pages) == 1;
  if (statm) std::fclose(statm);
  if (!read) return false;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (4u << 20);
  const rlimit r{limit, limit};
  return ::setrlimit(RLIMIT_AS, &r) == 0;
}

// Where the system lets no thread start, a pool does its work on the threads
// it has (ParallelFor: the caller's) or reports that it has none, and the
// process goes on.
TEST(WorkerPools, GoOnWhenTheSystemRefusesThreads) {
  if (!kAddressSpaceLimitable) GTEST_SKIP() << "no address-space limit under the sanitizers";
  EXPECT_EXIT(
      {
        if (!RefuseNewThreads()) std::_Exit(3);
        std::atomic<int> done{0};
        const unsigned used = ParallelForWorker(500, 64, [&](size_t, unsigned worker) {
          if (worker == 0) done.fetch_add(1);
        });
        if (done.load() != 500 || used != 1) std::_Exit(4);
        std::vector<Worker> workers(8);
        if (StartEach(workers, "refused", [](size_t) {}) != 0) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WorkerPools, StartEachGivesEveryWorkerItsIndex) {
  std::vector<Worker> workers(5);
  std::mutex mutex;
  std::vector<size_t> seen;
  ASSERT_EQ(StartEach(workers, "indexed",
                      [&](size_t i) {
                        std::lock_guard<std::mutex> lock(mutex);
                        seen.push_back(i);
                      }),
            5u);
  for (Worker& w : workers) w.Join();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

// A team's members run at once and meet at its barrier: after the first
// phase every member sees what all the others wrote in it. A member that
// throws leaves the barrier to the rest, and the caller gets its exception.
// Where the system refuses a thread the team is smaller, and says so.
TEST(WorkerPools, ATeamMeetsAtItsBarrierAsAWhole) {
  std::vector<std::atomic<int>> slots(4);
  std::atomic<int> complete{0}, members{0};
  EXPECT_EQ(RunTeam(4, [&](unsigned index, unsigned size, std::barrier<>& meet) {
              EXPECT_EQ(size, 4u);
              members.fetch_add(1);
              slots[index] = static_cast<int>(index) + 1;
              meet.arrive_and_wait();
              int sum = 0;
              for (const auto& s : slots) sum += s.load();
              if (sum == 10) complete.fetch_add(1);
              meet.arrive_and_wait();
            }),
            4u);
  EXPECT_EQ(members.load(), 4);
  EXPECT_EQ(complete.load(), 4);

  std::atomic<int> through{0};
  EXPECT_THROW(RunTeam(3,
                       [&](unsigned index, unsigned, std::barrier<>& meet) {
                         if (index == 1) throw std::runtime_error("member 1");
                         for (int phase = 0; phase < 5; ++phase) meet.arrive_and_wait();
                         through.fetch_add(1);
                       }),
               std::runtime_error);
  EXPECT_EQ(through.load(), 2);

  RefuseThreadStartsForTest(1);
  std::vector<unsigned> seen;
  EXPECT_EQ(RunTeam(4, [&](unsigned index, unsigned size, std::barrier<>& meet) {
              seen.push_back(index * 10 + size);
              meet.arrive_and_wait();
            }),
            1u);
  RefuseThreadStartsForTest(0);
  EXPECT_EQ(seen, (std::vector<unsigned>{1}));
}

TEST(CountingGate, LetsAtMostItsCountInAndEveryWaiterThrough) {
  CountingGate gate(2);
  std::atomic<int> inside{0}, most{0}, passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        CountingGate::Hold hold(gate);
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inside;
        ++passed;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(passed.load(), 8 * 2000);
}

}  // namespace
}  // namespace lumetra::base
