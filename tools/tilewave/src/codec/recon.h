#pragma once
// Inverse wavelet reconstruction of the rows of one window. Each level keeps a
// two-row cache of its four subband rows, pulls missing rows from its tiles' coded
// streams and gets its low-pass row from the level below; only the requested
// columns (and the filter's neighbours) are reconstructed.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "ecw_error.h"
#include "entropy.h"

namespace lumetra::tilewave {

struct CodestreamHeader;
class FileSource;

// Output columns first..last (inclusive) of a level go to output index onwards.
struct ColumnRequest {
  uint64_t output_index = 0;
  uint32_t first = 0;
  uint32_t last = 0;
};

struct ColumnSpan {
  int64_t first = 0, last = 0;  // subband columns held, one beyond either edge allowed
  uint64_t offset = 0;          // position in the subband row buffer
};

struct OutputChunk {
  uint64_t output_index = 0;
  uint64_t first = 0, last = 0;
  uint64_t span = 0;
  bool extra = false;  // columns 2W and 2W+1 into the pair buffer
};

struct RepeatRun {
  uint64_t output_index = 0, count = 0, parity = 0;
};

struct TileRun {
  uint32_t column_in_tile = 0, count = 0;
  uint64_t position = 0;
};

struct TileRuns {
  uint32_t tile_column = 0, tile_width = 0;
  std::vector<TileRun> runs;
};

struct RowCacheSlot {
  bool valid = false;
  uint32_t row = 0;
  bool detail_only = false;   // only the vertical and diagonal detail were filled
  std::vector<float> buffer;  // nb * 4 subbands * row width
};

// The vertical and diagonal detail of whole tile rows, handed from the window that
// decodes them first to the one that needs the rest of the same tile row. A window
// whose first row lies at the top of a tile row of some level needs, from the
// tile row above, only its last row's vertical and diagonal detail, and decodes
// those two kinds of stream through the whole tile row to get it; the window
// above it decodes that tile row in full later on. The first hands what it
// decoded here, and the second takes it instead of decoding those streams again:
// the same coefficients, each decoded once. Shared by the windows of one
// conversion, which all have the same level plans.
class DetailRowShare {
 public:
  // Keeps the coefficients of that tile row unless a window has already asked
  // for them.
  void Publish(uint32_t level, uint32_t tile_row, std::vector<int16_t> coefficients);
  // The coefficients of that tile row if they were published, else none; either
  // way, later ones for it are not kept.
  std::optional<std::vector<int16_t>> Take(uint32_t level, uint32_t tile_row);

 private:
  std::mutex mutex_;
  std::map<uint64_t, std::optional<std::vector<int16_t>>> rows_;  // none once asked for
};

// What the windows of one conversion share: the detail rows they hand each other,
// and a way to decode the tile groups of a chunk on threads that have nothing else
// to do (set by the caller: run(n, fn) calls fn(0) .. fn(n - 1), on any threads,
// and returns when all have returned). The rows read are the same with or without.
struct DecodeHelp {
  DetailRowShare detail_rows;
  std::function<void(size_t, const std::function<void(size_t)>&)> run;
};

struct LevelPlan {
  uint32_t level = 0;
  uint32_t stage_width = 0, stage_height = 0;
  uint32_t tile_width = 0, tile_height = 0;
  uint32_t nsub = 4;
  uint32_t nb = 1;
  std::vector<float> steps;
  std::vector<ColumnSpan> spans;
  uint64_t row_width = 0;
  std::vector<OutputChunk> chunks;
  std::vector<RepeatRun> repeats;
  float pair[8] = {};  // even and odd value of each band
  std::vector<TileRuns> tile_runs;
  bool loaded = false;
  uint32_t tile_row = 0;
  std::vector<StreamDecoder> streams;
  std::vector<std::vector<uint8_t>> tile_bytes;  // the loaded tiles read whole, which their streams view
  uint32_t next_row = 0;
  // The last subband row the window needs: the streams are never decoded past it.
  uint32_t last_row = UINT32_MAX;
  // Rows chunk_first .. chunk_end - 1 of the loaded tile row, decoded ahead: for
  // tile t and stream k, up to chunk_rows rows of the tile's width from
  // (t * streams per tile + k) * chunk_rows * tile_span on; tile_span is the tile
  // width or the plane width if less. A chunk is report_rows rows: kChunkRows, or
  // the tile or plane height if less. Where every stream of the tile row decodes
  // from memory, chunk_rows rows go at once (up to kAheadRows, as many as
  // kAheadBytes of coefficients hold), and a failure among them is told when the
  // chunk of report_rows that holds its row is asked for, as report_rows at a
  // time would have told it.
  static constexpr uint32_t kChunkRows = 16;
  static constexpr uint32_t kAheadRows = 64;
  static constexpr uint64_t kAheadBytes = uint64_t{8} << 20;
  // At most this many neighbouring tiles of a row are decoded together.
  static constexpr size_t kTilesTogether = 4;
  std::vector<int16_t> coefficients;
  uint32_t chunk_rows = 0, report_rows = 0, tile_span = 0;
  uint32_t chunk_first = 0, chunk_end = 0;
  bool ahead = false;      // the loaded tile row's streams all decode from memory
  uint32_t report_end = 0;  // the chunks of report_rows before this row are told
  // The first failure of each stream of the loaded tile row decoded ahead: its
  // row, and its place in tile and stream order.
  struct Failure {
    uint32_t row = 0;
    uint64_t order = 0;
    Status status = Ok();
  };
  std::vector<Failure> failures;
  // A chunk's tiles go in groups of neighbours (the first tile of each in
  // `groups`); a group's streams, their destinations and outcomes take the slots
  // from its first tile's streams on (Sd a tile), `decoded` of them.
  std::vector<size_t> groups;
  std::vector<uint64_t> decoded;
  std::vector<uint64_t> orders;  // each slot's stream, t * Sd + k
  std::vector<StreamDecoder*> decoders;
  std::vector<int16_t*> destinations;
  std::vector<Status> statuses;
  RowCacheSlot slots[2];
  std::vector<float> even, odd;
  const CodestreamHeader* header = nullptr;
  // The loaded tile row's vertical and diagonal detail streams, rows_here rows of
  // each: gathered from the chunks while a detail-only decode goes through the
  // tile row (then published), or taken from the share (then those streams are
  // not decoded). Stream d of tile t (d counting the detail streams in stream
  // order) starts at (t * 2 nb + d) * rows_here * tile_span, its rows one tile
  // width apart.
  DecodeHelp* help = nullptr;
  std::vector<int16_t> detail;
  bool gathering = false;
  bool detail_taken = false;
};

// The large buffers of a window's plans (each level's decoded coefficients, row
// cache and detail rows), kept when the window is done so that the next window
// of the same thread fills memory already in use instead of new pages.
struct PlanBuffers {
  std::vector<std::vector<int16_t>> coefficients;
  std::vector<std::vector<float>> slots;
  std::vector<std::vector<int16_t>> details;
};
PlanBuffers TakeBuffers(std::vector<LevelPlan>& plans);

// Plans for levels 0..top for the given requests of the top level and nb bands
// (1..4), in the buffers of `reuse` where it has them (their contents do not
// matter: the buffers are filled as new ones are).
Result<std::vector<LevelPlan>> BuildLevelPlans(const CodestreamHeader& header, uint32_t top,
                                               const std::vector<ColumnRequest>& requests, uint32_t nb,
                                               PlanBuffers* reuse = nullptr);
// Lets every level's plan share with the other windows of a conversion.
void ShareDecoding(std::vector<LevelPlan>& plans, DecodeHelp* help);
// Bounds every level's decoding to the subband rows that rows 0..last_row of the
// top level's output need, so that a window never decodes rows below its own.
void LimitLevelPlanRows(std::vector<LevelPlan>& plans, uint32_t last_row);
// Row `row` of level `level`'s output: band j's requested columns land at
// output[j * stride + index]. Rows of a level must come in non-decreasing order.
Status ReconstructRow(std::vector<LevelPlan>& plans, uint32_t level, uint32_t row, float* output,
                      uint64_t output_length, uint64_t stride);

}  // namespace lumetra::tilewave
