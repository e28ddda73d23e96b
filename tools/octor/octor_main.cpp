// octor: point clouds to the out-of-core octree, as a console program.
#include <malloc.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "lumetra_version.h"
#include "tools/octor/octor_run.h"

int main(int argc, char** argv) {
  // The node tasks grow and drop many column buffers on several threads: the
  // allocator keeps freed memory for reuse and grows its heaps in large steps
  // instead of returning pages to the system and faulting them in again.
  // Each of the allocator's heaps keeps its own, so the heaps are few: what
  // the build holds must not grow with the number of threads that freed it.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const lumetra::base::ProgramText program{"octor", LUMETRA_VERSION, lumetra::octree::OctorUsageText()};
  if (auto answered = lumetra::base::AnswerStandardOption(program, args)) return *answered;
  return lumetra::octree::RunOctor(args);
}
