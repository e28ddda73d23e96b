// The stand-in driver's processor for the tests: the kernels' CUDA source
// (gpu_sgm_kernels.cu, patchmatch_kernels.cu) compiled as C++ over a small
// layer that runs the threads of a block as lanes taking turns (each on its
// own stack), with the warp exchanges and votes, the warp and block barriers,
// one block's shared memory and the atomic minimum. Blocks run one after the
// other; the lanes of a block meet at every barrier as on a card, so the
// kernels' shared-memory and warp code is what is checked.
// Lanes switch by _setjmp/_longjmp between their own stacks, which the
// checking longjmp of a fortified build would refuse.
#undef _FORTIFY_SOURCE
#include <setjmp.h>
#include <ucontext.h>

#include <algorithm>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace cuda_stand_in {

struct Dim3 {
  unsigned x = 0, y = 0, z = 0;
};

// A barrier of lanes that take turns: a lane that must wait hands the
// processor back to the block's scheduler until the last one arrives.
struct Barrier {
  int participants = 0, arrived = 0;
  unsigned generation = 0;
};

struct Warp {
  Barrier barrier;
  int values[32] = {};
  bool flags[32] = {};
};

struct Lane {
  ucontext_t context;  // the lane's start on its own stack
  jmp_buf resume;      // where it waits
  bool started = false;
  std::vector<char> stack;
  Dim3 thread;
  Warp* warp = nullptr;
  bool done = false;
  const Barrier* waiting = nullptr;  // the barrier it waits at, and its generation then
  unsigned generation = 0;
};

struct Block {
  Dim3 block, size;
  Barrier barrier;
  jmp_buf scheduler;
  const std::function<void(void**)>* kernel = nullptr;
  void** args = nullptr;
};

inline Block* block = nullptr;
inline Lane* lane = nullptr;

inline void Wait(Barrier& b) {
  const unsigned generation = b.generation;
  if (++b.arrived == b.participants) {
    b.arrived = 0;
    ++b.generation;
    return;
  }
  lane->waiting = &b;
  lane->generation = generation;
  if (!_setjmp(lane->resume)) _longjmp(block->scheduler, 1);  // resumed once the barrier opens
  lane->waiting = nullptr;
}

inline int LaneIndex() { return int(lane->thread.x & 31); }
inline int Exchange(int v, int source) {
  Warp& w = *lane->warp;
  w.values[LaneIndex()] = v;
  Wait(w.barrier);
  const int r = w.values[source];
  Wait(w.barrier);
  return r;
}

inline std::mutex atomics;

}  // namespace cuda_stand_in

#define __global__
#define __device__
#define __shared__
#define threadIdx (::cuda_stand_in::lane->thread)
#define blockIdx (::cuda_stand_in::block->block)
#define blockDim (::cuda_stand_in::block->size)

// One block's dynamic shared memory (blocks run one at a time).
int shared[16384];

inline int min(int a, int b) { return a < b ? a : b; }
inline int __shfl_sync(unsigned, int v, int lane) { return cuda_stand_in::Exchange(v, lane & 31); }
inline int __shfl_xor_sync(unsigned, int v, int mask) {
  return cuda_stand_in::Exchange(v, cuda_stand_in::LaneIndex() ^ mask);
}
inline int __shfl_up_sync(unsigned, int v, unsigned delta) {
  const int lane = cuda_stand_in::LaneIndex();
  return cuda_stand_in::Exchange(v, lane >= int(delta) ? lane - int(delta) : lane);
}
inline int __shfl_down_sync(unsigned, int v, unsigned delta) {
  const int lane = cuda_stand_in::LaneIndex();
  return cuda_stand_in::Exchange(v, lane + int(delta) < 32 ? lane + int(delta) : lane);
}
inline bool __any_sync(unsigned, bool predicate) {
  cuda_stand_in::Warp& w = *cuda_stand_in::lane->warp;
  w.flags[cuda_stand_in::LaneIndex()] = predicate;
  cuda_stand_in::Wait(w.barrier);
  const bool any = std::any_of(std::begin(w.flags), std::end(w.flags), [](bool f) { return f; });
  cuda_stand_in::Wait(w.barrier);  // every lane writes its own flag before the next vote reads
  return any;
}
inline void __syncwarp() { cuda_stand_in::Wait(cuda_stand_in::lane->warp->barrier); }
inline void __syncthreads() { cuda_stand_in::Wait(cuda_stand_in::block->barrier); }
inline uint32_t atomicMin(uint32_t* address, uint32_t value) {
  std::lock_guard<std::mutex> lock(cuda_stand_in::atomics);
  const uint32_t old = *address;
  *address = std::min(old, value);
  return old;
}

#include "tools/densor/gpu_sgm_kernels.cu"
#include "tools/densor/matching/patchmatch_kernels.cu"

namespace cuda_stand_in {

// Calls a kernel with the launch's argument array: each entry points at the
// value of one parameter (a device pointer's 8 bytes, an integer, a block).
template <typename... A, size_t... I>
void Invoke(void (*kernel)(A...), void** args, std::index_sequence<I...>) {
  kernel(*static_cast<std::remove_cv_t<std::remove_reference_t<A>>*>(args[I])...);
}
template <typename... A>
std::function<void(void**)> Entry(void (*kernel)(A...)) {
  return [kernel](void** args) { Invoke(kernel, args, std::index_sequence_for<A...>()); };
}

const std::map<std::string, std::function<void(void**)>>& Kernels() {
  static const std::map<std::string, std::function<void(void**)>> table = {
      {"sgm_prefilter", Entry(sgm_prefilter)},   {"sgm_bounds", Entry(sgm_bounds)},
      {"sgm_hsum", Entry(sgm_hsum)},             {"sgm_vbox", Entry(sgm_vbox)},
      {"sgm_hpass", Entry(sgm_hpass)},           {"sgm_vpass", Entry(sgm_vpass)},
      {"sgm_wta", Entry(sgm_wta)},               {"sgm_lrcheck", Entry(sgm_lrcheck)},
      {"sgm_hsum_slide", Entry(sgm_hsum_slide)}, {"sgm_vbox_slide", Entry(sgm_vbox_slide)},
      {"sgm_hpass_w", Entry(sgm_hpass_w)},       {"sgm_vpass_wta", Entry(sgm_vpass_wta)},
      {"band_cost", Entry(band_cost)},           {"band_hpass", Entry(band_hpass)},
      {"band_vpass_wta", Entry(band_vpass_wta)}, {"band_census", Entry(band_census)},
      {"pm_init", Entry(pm_init)},               {"pm_iterate", Entry(pm_iterate)},
      {"pm_finish", Entry(pm_finish)}};
  return table;
}

}  // namespace cuda_stand_in

namespace cuda_stand_in {

void LaneMain() {
  (*block->kernel)(block->args);
  lane->done = true;
  _longjmp(block->scheduler, 1);
}

}  // namespace cuda_stand_in

// Runs one launch on this thread: the grid's blocks one after the other, the
// threads of a block as lanes that take turns at every barrier and exchange.
// False for a kernel it does not know, or whose lanes wait at a barrier that
// never opens.
bool RunKernelOnProcessor(const std::string& name, const unsigned grid[3], unsigned threads, void** args) {
  using namespace cuda_stand_in;
  const auto found = Kernels().find(name);
  if (found == Kernels().end()) return false;
  Block b;
  b.size = {threads, 1, 1};
  b.kernel = &found->second;
  b.args = args;
  b.barrier.participants = int(threads);
  std::vector<Warp> warps((threads + 31) / 32);
  for (size_t w = 0; w < warps.size(); ++w) warps[w].barrier.participants = int(std::min(32u, threads - 32 * unsigned(w)));
  std::vector<Lane> lanes(threads);
  for (unsigned t = 0; t < threads; ++t) {
    lanes[t].thread = {t, 0, 0};
    lanes[t].warp = &warps[t / 32];
    lanes[t].stack.resize(size_t(64) << 10);
  }
  block = &b;
  // Kernels without barriers or warp exchanges run their threads in turn.
  static const char* const together[] = {"sgm_hpass",     "sgm_vpass",  "sgm_wta",       "sgm_hpass_w",
                                         "sgm_vpass_wta", "band_hpass", "band_vpass_wta"};
  const bool turns = std::find(std::begin(together), std::end(together), name) != std::end(together);
  bool deadlocked = false;
  for (unsigned z = 0; z < grid[2]; ++z) {
    for (unsigned y = 0; y < grid[1]; ++y) {
      for (unsigned x = 0; x < grid[0]; ++x) {
        b.block = {x, y, z};
        if (!turns) {
          for (Lane& l : lanes) {
            lane = &l;
            (*b.kernel)(args);
          }
          continue;
        }
        for (Lane& l : lanes) {
          l.done = false;
          l.started = false;
          l.waiting = nullptr;
          getcontext(&l.context);
          l.context.uc_stack.ss_sp = l.stack.data();
          l.context.uc_stack.ss_size = l.stack.size();
          l.context.uc_link = nullptr;
          makecontext(&l.context, LaneMain, 0);
        }
        // Each pass resumes every lane that can go on; none can when all are done.
        for (bool running = true; running;) {
          running = false;
          for (Lane& l : lanes) {
            if (l.done || (l.waiting && l.waiting->generation == l.generation)) continue;
            lane = &l;
            running = true;
            if (_setjmp(b.scheduler)) continue;  // the lane waits or is done
            if (l.started) _longjmp(l.resume, 1);
            l.started = true;
            setcontext(&l.context);
          }
        }
        // Lanes left waiting: a barrier that never opens (a fault of the kernel).
        for (const Lane& l : lanes) {
          if (!l.done) deadlocked = true;
        }
        if (deadlocked) break;
      }
    }
  }
  block = nullptr;
  lane = nullptr;
  return !deadlocked;
}
