#pragma once
// Passes over the points of one input, LAS or E57, that put the decoding and
// the per-point work on worker threads while the results still arrive in file
// order on the calling thread. Memory is fixed: each worker holds one batch of
// decoded points, and results wait in a ring of BatchSlots(workers) slots that
// the caller owns (batch k goes to slot k % BatchSlots), so no more than that
// many batches are ever ahead of the one being delivered.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "pg/las_file.h"

namespace lumetra::octree {

// Points per batch of a LAS file.
inline constexpr size_t kBatchPoints = 262'144;

// The most workers a pass uses, whatever it is given: the calling thread
// takes the results one batch after the other, and more workers would only
// hold more batches (each worker's decoded points and a slot of results).
inline constexpr unsigned kMostBatchWorkers = 8;

// The slots a pass with this many workers uses (1 for one worker).
size_t BatchSlots(unsigned workers);

// prepare(worker, slot, points, n) runs on a worker (0 .. workers-1) for each
// batch; deliver(slot) then runs on the calling thread, batch after batch in
// file order, never at the same time as another deliver. An E57 input is
// decoded on the calling thread (its packets are one sequential stream) and
// prepared there. A StopStreaming thrown by deliver ends the pass as a
// success; any other exception, or a read failure, ends it with the message.
bool RunBatches(const std::filesystem::path& path, unsigned workers,
                const std::function<void(unsigned worker, size_t slot, const pg::LasPoint* points, size_t n)>& prepare,
                const std::function<void(size_t slot)>& deliver, std::string* error);

// True for a path whose extension, lower-cased, is ".e57".
bool IsE57Path(const std::filesystem::path& path);

}  // namespace lumetra::octree
