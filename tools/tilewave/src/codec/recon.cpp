#include "recon.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "alloc.h"
#include "header.h"

namespace lumetra::tilewave {

namespace {

constexpr uint64_t kWholeTileLimit = 1048576;
// Coefficients of the detail of one tile row that one window hands to another at
// most (64 MiB); a larger tile row is decoded by each window that needs it.
constexpr uint64_t kMaxSharedDetail = uint64_t{32} << 20;

Status Consistency(const char* what) { return Internal(std::string("internal error: ") + what); }

Status BuildPlan(const CodestreamHeader& header, uint32_t l, const std::vector<ColumnRequest>& requests,
                 uint32_t nb, LevelPlan& plan) {
  const StageRecord& stage = header.stages[l];
  const uint64_t W = stage.width;
  const uint64_t t = 2 * W;
  plan.level = l;
  plan.stage_width = stage.width;
  plan.stage_height = stage.height;
  plan.tile_width = header.block_width;
  plan.tile_height = header.block_height;
  plan.nsub = l == 0 ? 4 : 3;
  plan.nb = nb;
  plan.header = &header;

  for (const ColumnRequest& r : requests) {
    if (r.last < t) {
      plan.chunks.push_back({r.output_index, r.first, r.last, 0, false});
      continue;
    }
    if (r.first < t) plan.chunks.push_back({r.output_index, r.first, t - 1, 0, false});
    const uint64_t m = std::max<uint64_t>(r.first, t);
    plan.repeats.push_back({r.output_index + m - r.first, r.last - m + 1, m % 2});
  }
  if (!plan.repeats.empty()) plan.chunks.push_back({0, t, t + 1, 0, true});

  for (OutputChunk& c : plan.chunks) {
    const int64_t first = static_cast<int64_t>(std::min<uint64_t>(W, c.first / 2)) - 1;
    const int64_t last = static_cast<int64_t>(c.last / 2) + 1;
    if (!plan.spans.empty() && first <= plan.spans.back().last + 5) {
      plan.spans.back().last = std::max(plan.spans.back().last, last);
    } else {
      plan.spans.push_back({first, last, 0});
    }
    c.span = plan.spans.size() - 1;
  }
  uint64_t offset = 0;
  for (ColumnSpan& s : plan.spans) {
    s.offset = offset;
    offset += static_cast<uint64_t>(s.last - s.first + 1);
  }
  plan.row_width = offset;

  const uint64_t TW = header.block_width;
  for (const ColumnSpan& s : plan.spans) {
    const uint64_t end = static_cast<uint64_t>(std::min<int64_t>(s.last, static_cast<int64_t>(W) - 1));
    for (uint64_t c = static_cast<uint64_t>(std::max<int64_t>(s.first, 0)); c <= end;) {
      const uint64_t tc = c / TW;
      const uint64_t tile_end = std::min(tc * TW + TW, W);
      const uint64_t run_end = std::min(tile_end - 1, end);
      const TileRun run{static_cast<uint32_t>(c % TW), static_cast<uint32_t>(run_end - c + 1),
                        s.offset + static_cast<uint64_t>(static_cast<int64_t>(c) - s.first)};
      if (plan.tile_runs.empty() || plan.tile_runs.back().tile_column != tc)
        plan.tile_runs.push_back({static_cast<uint32_t>(tc), static_cast<uint32_t>(tile_end - tc * TW), {}});
      plan.tile_runs.back().runs.push_back(run);
      c = run_end + 1;
    }
  }

  for (uint32_t j = 0; j < nb; ++j)
    plan.steps.push_back(static_cast<float>(stage.bin_sizes[j]) / static_cast<float>(header.divisor));

  plan.report_rows = std::min({LevelPlan::kChunkRows, plan.tile_height, plan.stage_height});
  plan.tile_span = std::min(plan.tile_width, plan.stage_width);
  const uint64_t row_bytes = uint64_t{plan.tile_runs.size()} * plan.nsub * nb * plan.tile_span * sizeof(int16_t);
  // A whole number of chunks of report_rows, so that each lies inside the rows
  // decoded at once (or the tile row ends first).
  const uint64_t ahead = std::min<uint64_t>(row_bytes == 0 ? LevelPlan::kAheadRows : LevelPlan::kAheadBytes / row_bytes,
                                            LevelPlan::kAheadRows);
  const uint32_t unit = std::max<uint32_t>(plan.report_rows, 1);
  plan.chunk_rows = std::min({std::max(plan.report_rows, static_cast<uint32_t>(ahead / unit * unit)),
                              plan.tile_height, plan.stage_height});
  uint64_t pairs = 0;
  for (const OutputChunk& c : plan.chunks) pairs = std::max(pairs, c.last / 2 - c.first / 2 + 1);
  const uint64_t slot_floats = uint64_t{nb} * 4 * plan.row_width;
  if (plan.row_width != 0 && slot_floats / plan.row_width / 4 != nb) return Internal("window too large");
  const uint64_t Sd = uint64_t{plan.nsub} * nb;
  try {
    const uint64_t all = Sd * plan.tile_runs.size();
    plan.orders.assign(all, 0);
    plan.decoders.assign(all, nullptr);
    plan.destinations.assign(all, nullptr);
    plan.statuses.assign(all, Ok());
  } catch (const std::bad_alloc&) {
    return Internal("not enough memory for this window");
  }
  const uint64_t chunk = uint64_t{plan.tile_runs.size()} * Sd * plan.chunk_rows * plan.tile_span;
  if (!TryResize(plan.even, pairs) || !TryResize(plan.odd, pairs) || !TryResize(plan.coefficients, chunk) ||
      !TryResize(plan.slots[0].buffer, slot_floats) || !TryResize(plan.slots[1].buffer, slot_floats))
    return Internal("not enough memory for this window");
  return Ok();
}

Status LoadTileRow(LevelPlan& plan, uint32_t tr) {
  const CodestreamHeader& header = *plan.header;
  const StageRecord& stage = header.stages[plan.level];
  plan.streams.clear();
  plan.tile_bytes.clear();
  plan.loaded = false;
  const uint64_t S = uint64_t{plan.nsub} * header.band_count;
  const uint64_t Sd = uint64_t{plan.nsub} * plan.nb;
  const uint64_t table = 4 * (S - 1);
  const FileSource* src = &header.source;
  plan.streams.reserve(plan.tile_runs.size() * Sd);
  for (const TileRuns& entry : plan.tile_runs) {
    if (entry.tile_column >= stage.blocks_across || tr >= stage.blocks_down ||
        plan.level >= header.tile_bases.size())
      return Corrupt("tile index out of range");
    const uint64_t number =
        header.tile_bases[plan.level] + uint64_t{tr} * stage.blocks_across + entry.tile_column;
    auto location = header.Tile(number);
    if (!location) return location.status();
    const TileLocation tile = *location;
    if (tile.bytes == 0) {
      for (uint64_t k = 0; k < Sd; ++k) plan.streams.push_back(StreamDecoder::Zero());
      continue;
    }
    if (tile.bytes < table) return Corrupt("tile shorter than its stream table");
    const uint64_t tile_end = tile.offset + tile.bytes;
    if (tile.bytes <= kWholeTileLimit) {
      // The tile stays in memory while its row is loaded; each stream reads from
      // its start to the tile's end, as it would from the file.
      auto bytes = src->ReadExactAt(tile.offset, tile.bytes);
      if (!bytes) return bytes.status();
      try {
        bytes->resize(bytes->size() + StreamReader::kViewPadding, 0);
        plan.tile_bytes.push_back(std::move(*bytes));
      } catch (const std::bad_alloc&) {
        return Internal("not enough memory for this window");
      }
      const uint8_t* data = plan.tile_bytes.back().data();
      for (uint64_t k = 0; k < Sd; ++k) {
        auto start = StreamStart(data, table, tile.bytes, k);
        if (!start) return start.status();
        auto decoder = OpenStream(StreamReader::View(data + *start, tile.bytes - *start));
        if (!decoder) return decoder.status();
        plan.streams.push_back(std::move(*decoder));
      }
    } else {
      auto head = src->ReadExactAt(tile.offset, 4 * (std::min(S, Sd + 1) - 1));
      if (!head) return head.status();
      for (uint64_t k = 0; k < Sd; ++k) {
        auto start = StreamStart(head->data(), table, tile.bytes, k);
        if (!start) return start.status();
        auto decoder = OpenStream(StreamReader({}, src, tile.offset + *start, tile_end));
        if (!decoder) return decoder.status();
        plan.streams.push_back(std::move(*decoder));
      }
    }
  }
  plan.loaded = true;
  plan.gathering = plan.detail_taken = false;
  plan.ahead = std::all_of(plan.streams.begin(), plan.streams.end(),
                           [](const StreamDecoder& d) { return d.DecodesFromMemory(); });
  plan.report_end = 0;
  plan.failures.clear();
  plan.tile_row = tr;
  plan.next_row = 0;
  plan.chunk_first = plan.chunk_end = 0;
  return Ok();
}

// The rows of a chunk of up to `most` rows from row `first` of the loaded tile row:
// not past the rows it has, nor past the window's last row (a stream damaged below
// it must not fail a window that never needs those rows).
uint32_t ChunkRows(const LevelPlan& plan, uint32_t first, uint32_t most) {
  const uint32_t rows_here = static_cast<uint32_t>(
      std::min<uint64_t>(plan.tile_height, plan.stage_height - uint64_t{plan.tile_row} * plan.tile_height));
  uint32_t rows = std::min(most, rows_here - first);
  if (plan.last_row / plan.tile_height == plan.tile_row && plan.last_row % plan.tile_height >= first)
    rows = std::min(rows, plan.last_row % plan.tile_height + 1 - first);
  return rows;
}

// Decodes the next rows of every stream of the loaded tile row, up to chunk_rows
// (report_rows unless the tile row decodes from memory) and the rows the tile row
// has, so that each stream's coder and model serve many rows while they are in the
// cache. A failure is returned at once, or, decoding ahead, kept in `failures`.
// With `detail_only`, only the vertical and diagonal detail streams are decoded (see
// FillSlot); the others fall behind, which is sound only on the tile row's last rows.
// Where the plan has a share, a detail-only decode through the whole tile row hands
// those streams' rows to it, and a full decode takes them from it when they are
// there, decoding only the other streams.
Status DecodeChunk(LevelPlan& plan, bool detail_only) {
  const uint64_t Sd = uint64_t{plan.nsub} * plan.nb;
  const uint32_t first = plan.chunk_end;
  const uint32_t rows_here =
      static_cast<uint32_t>(std::min<uint64_t>(plan.tile_height, plan.stage_height - uint64_t{plan.tile_row} * plan.tile_height));
  const uint32_t rows = ChunkRows(plan, first, plan.ahead ? plan.chunk_rows : plan.report_rows);
  plan.chunk_first = first;
  plan.chunk_end = first + rows;
  if (plan.tile_runs.empty() || plan.streams.empty()) return Ok();
  const uint64_t per_stream = uint64_t{plan.chunk_rows} * plan.tile_span;
  const size_t tiles = plan.tile_runs.size();
  // The vertical and diagonal detail of the whole tile row, gathered from its
  // first chunk on for a detail-only decode, or taken at its first chunk.
  const uint64_t detail_size = uint64_t{tiles} * 2 * plan.nb * rows_here * plan.tile_span;
  DetailRowShare* share = plan.help != nullptr ? &plan.help->detail_rows : nullptr;
  if (first == 0 && share != nullptr) {
    if (detail_only) {
      plan.gathering = detail_size <= kMaxSharedDetail && TryResize(plan.detail, detail_size);
    } else if (auto taken = share->Take(plan.level, plan.tile_row); taken && taken->size() == detail_size) {
      plan.detail = std::move(*taken);
      plan.detail_taken = true;
    }
  }
  if (!detail_only) plan.gathering = false;
  auto subband = [&](uint64_t k) { return 4 - plan.nsub + k % plan.nsub; };
  auto is_detail = [&](uint64_t k) { return subband(k) == 1 || subband(k) == 3; };
  // Stream k of tile t from this chunk's first row on, in the gathered detail.
  auto detail_rows = [&](size_t t, uint64_t k) {
    const uint64_t d = k / plan.nsub * 2 + (subband(k) == 3 ? 1 : 0);
    return plan.detail.data() + (t * 2 * plan.nb + d) * rows_here * plan.tile_span +
           uint64_t{first} * plan.tile_runs[t].tile_width;
  };
  // Neighbouring tiles of one width go together, so that the decoder steps its
  // streams as many at a time as it can, not as the three colour bands of one
  // subband that a tile alone gives it: at least kTilesTogether, and as many as
  // make the group's streams a whole number of the decoder's steps.
  uint64_t per_tile = 0;
  for (uint64_t k = 0; k < Sd; ++k) per_tile += !(is_detail(k) ? plan.detail_taken : detail_only);
  const size_t together = std::max<size_t>(
      LevelPlan::kTilesTogether, per_tile == 0 ? 1 : std::lcm<uint64_t>(per_tile, StreamsSteppedTogether()) / per_tile);
  auto group_end = [&](size_t t) {
    const uint32_t width = plan.tile_runs[t].tile_width;
    size_t e = t + 1;
    while (e < tiles && e - t < together && plan.tile_runs[e].tile_width == width) ++e;
    return e;
  };
  // The groups are independent (each its own streams and coefficients), so other
  // threads may take some; the first failure is then told in tile and stream order,
  // as a stream-by-stream decode would report it.
  plan.groups.clear();
  for (size_t t = 0; t < tiles; t = group_end(t)) plan.groups.push_back(t);
  const size_t groups = plan.groups.size();
  auto decode_group = [&](size_t g) {
    const size_t t = plan.groups[g];
    const size_t end = g + 1 < groups ? plan.groups[g + 1] : tiles;
    if (end < tiles)
      for (size_t u = end, next_end = group_end(end); u < next_end; ++u)
        for (uint64_t k = 0; k < Sd; ++k) plan.streams[u * Sd + k].Prefetch();
    // The group's slots in the decoders, destinations and statuses: those of its
    // first tile's streams.
    StreamDecoder** decoders = plan.decoders.data() + t * Sd;
    int16_t** destinations = plan.destinations.data() + t * Sd;
    Status* statuses = plan.statuses.data() + t * Sd;
    uint64_t n = 0;
    for (size_t u = t; u < end; ++u)
      for (uint64_t k = 0; k < Sd; ++k) {
        if (is_detail(k) ? plan.detail_taken : detail_only) continue;
        decoders[n] = &plan.streams[u * Sd + k];
        destinations[n++] = plan.coefficients.data() + (u * Sd + k) * per_stream;
      }
    plan.decoded[g] = n;
    uint64_t* orders = plan.orders.data() + t * Sd;
    for (uint64_t i = 0, u = t; u < end; ++u)
      for (uint64_t k = 0; k < Sd; ++k)
        if (!(is_detail(k) ? plan.detail_taken : detail_only)) orders[i++] = u * Sd + k;
    if (n > 0)
      DecodeCoefficientsTogether(decoders, destinations, n, uint64_t{plan.tile_runs[t].tile_width} * rows, statuses);
    // Taken rows go in whatever the other streams met: decoded ahead, the rows
    // above a failure are still read.
    if (plan.gathering || plan.detail_taken)
      for (size_t u = t; u < end; ++u)
        for (uint64_t k = 0; k < Sd; ++k) {
          if (!is_detail(k)) continue;
          int16_t* chunk = plan.coefficients.data() + (u * Sd + k) * per_stream;
          const size_t bytes = size_t{plan.tile_runs[u].tile_width} * rows * sizeof(int16_t);
          if (plan.gathering)
            std::memcpy(detail_rows(u, k), chunk, bytes);
          else
            std::memcpy(chunk, detail_rows(u, k), bytes);
        }
  };
  plan.decoded.assign(groups, 0);
  if (plan.help != nullptr && plan.help->run && groups > 1 && plan.ahead) {
    plan.help->run(groups, decode_group);
  } else {
    for (size_t g = 0; g < groups; ++g) {
      decode_group(g);
      const Status* statuses = plan.statuses.data() + plan.groups[g] * Sd;
      if (!plan.ahead)
        for (uint64_t k = 0; k < plan.decoded[g]; ++k)
          if (!statuses[k]) return statuses[k];
    }
  }
  // Decoded ahead: each stream's first failure is kept with its row, to be told
  // when its chunk is asked for (see FillSlot).
  for (size_t g = 0; g < groups; ++g) {
    const size_t t = plan.groups[g];
    const Status* statuses = plan.statuses.data() + t * Sd;
    const uint64_t* orders = plan.orders.data() + t * Sd;
    for (uint64_t k = 0; k < plan.decoded[g]; ++k) {
      if (statuses[k]) continue;
      const bool known = std::any_of(plan.failures.begin(), plan.failures.end(),
                                     [&](const LevelPlan::Failure& f) { return f.order == orders[k]; });
      const uint64_t at = plan.streams[orders[k]].EndedAt() / plan.tile_runs[t].tile_width;
      if (!known) plan.failures.push_back({first + static_cast<uint32_t>(std::min<uint64_t>(at, rows - 1)), orders[k], statuses[k]});
    }
  }
  if (!plan.failures.empty()) plan.gathering = false;
  if (plan.gathering && plan.chunk_end == rows_here) {
    share->Publish(plan.level, plan.tile_row, std::move(plan.detail));
    plan.detail = {};
    plan.gathering = false;
  }
  return Ok();
}

// n coefficients times the band's step; for AVX2 and the baseline, as Synthesise.
[[gnu::target_clones("avx2", "default")]]
void Dequantise(const int16_t* __restrict from, float* __restrict dest, uint32_t n, float step) {
  for (uint32_t i = 0; i < n; ++i) dest[i] = static_cast<float>(from[i]) * step;
}

// Row `fr` of the loaded tile row, dequantised into `slot` at the requested columns.
void DequantiseRow(const LevelPlan& plan, uint32_t fr, float* slot) {
  const uint64_t Sd = uint64_t{plan.nsub} * plan.nb;
  const uint64_t W = plan.row_width;
  const uint64_t per_stream = uint64_t{plan.chunk_rows} * plan.tile_span;
  const uint64_t row = fr - plan.chunk_first;
  for (size_t t = 0; t < plan.tile_runs.size(); ++t) {
    const TileRuns& entry = plan.tile_runs[t];
    for (uint64_t k = 0; k < Sd; ++k) {
      const int16_t* coeff = plan.coefficients.data() + (t * Sd + k) * per_stream + row * entry.tile_width;
      // The stream's next row, decoded long before and by now out of the nearer
      // caches: asked for here, it is at hand when that row comes.
      if (row + 1 < plan.chunk_end - plan.chunk_first)
        for (uint32_t b = 0; b < entry.tile_width * sizeof(int16_t); b += 64)
          __builtin_prefetch(reinterpret_cast<const char*>(coeff + entry.tile_width) + b);
      const uint64_t j = k / plan.nsub;
      const uint64_t sub = 4 - plan.nsub + k % plan.nsub;
      const float step = plan.steps[j];
      float* band_row = slot + (4 * j + sub) * W;
      for (const TileRun& run : entry.runs) Dequantise(coeff + run.column_in_tile, band_row + run.position, run.count, step);
    }
  }
}

// Row f of level l into `slot`. With `detail_only` the caller needs only the row's
// vertical and diagonal detail: when f is the last row of its tile row, the other
// streams of that tile row are left undecoded and the level below is not asked for
// the row's low pass. That is the row above a job's first even row, whose tile row
// the job above decodes in full; this job would otherwise decode it again.
Status FillSlot(std::vector<LevelPlan>& plans, uint32_t l, RowCacheSlot& slot, uint32_t f, bool detail_only) {
  LevelPlan& plan = plans[l];
  if (f >= plan.stage_height) return Consistency("row outside plane");
  const uint32_t tr = f / plan.tile_height;
  const uint32_t fr = f % plan.tile_height;
  if (!plan.loaded || plan.tile_row != tr) {
    if (Status st = LoadTileRow(plan, tr); !st) return st;
  }
  if (fr < plan.next_row) return Consistency("rows requested out of order");
  const uint64_t rows_here = std::min<uint64_t>(plan.tile_height, plan.stage_height - uint64_t{tr} * plan.tile_height);
  detail_only = detail_only && fr + 1 == rows_here;
  while (plan.chunk_end <= fr) {
    if (Status st = DecodeChunk(plan, detail_only); !st) return st;
  }
  // The chunks of report_rows rows up to this one, in turn, each decoded by now:
  // the first failure in tile and stream order among the rows of the first chunk
  // that has one, as report_rows at a time would have met it.
  while (plan.report_end <= fr) {
    const uint32_t end = plan.report_end + ChunkRows(plan, plan.report_end, plan.report_rows);
    if (plan.chunk_end < end) return Consistency("chunk not decoded");
    const LevelPlan::Failure* failed = nullptr;
    for (const LevelPlan::Failure& f : plan.failures)
      if (f.row < end && (failed == nullptr || f.order < failed->order)) failed = &f;
    if (failed != nullptr) return failed->status;
    plan.report_end = end;
  }
  DequantiseRow(plan, fr, slot.buffer.data());
  plan.next_row = fr + 1;
  slot.detail_only = detail_only;

  const uint64_t W = plan.row_width;
  if (l > 0 && !detail_only) {
    if (Status st = ReconstructRow(plans, l - 1, f, slot.buffer.data(), slot.buffer.size(), 4 * W); !st) return st;
  }
  const int64_t last_col = static_cast<int64_t>(plan.stage_width) - 1;
  for (uint64_t row = 0; row < 4 * uint64_t{plan.nb}; ++row) {
    float* r = slot.buffer.data() + row * W;
    for (const ColumnSpan& s : plan.spans) {
      float* base = r + s.offset - s.first;  // base[c] is column c
      for (int64_t c = s.first; c < 0 && c <= s.last; ++c) base[c] = base[0];
      for (int64_t c = std::max(s.first, last_col + 1); c <= s.last; ++c) base[c] = base[last_col];
    }
  }
  return Ok();
}

// Built twice, for AVX2 and for the baseline, and chosen when the program loads:
// eight columns a step instead of four, each with the same operations in the same
// order (AVX2 alone brings no fused multiply-add to contract them into).
[[gnu::target_clones("avx2", "default")]]
void Synthesise(const LevelPlan& plan, const float* up, const float* lo, uint32_t j, bool odd_row, uint64_t x,
                uint64_t n, float* __restrict E, float* __restrict O) {
  // Each subband row from column x on; [i - 1] reaches the column before, which
  // the row buffers hold. Signed indices and unaliased pointers let the compiler
  // turn both loops into vector code (the same operations in the same order).
  const uint64_t W = plan.row_width;
  const float* __restrict Au = up + (4 * j + 0) * W + x;
  const float* __restrict Vu = up + (4 * j + 1) * W + x;
  const float* __restrict Hu = up + (4 * j + 2) * W + x;
  const float* __restrict Du = up + (4 * j + 3) * W + x;
  const float* __restrict Aw = lo + (4 * j + 0) * W + x;
  const float* __restrict Vw = lo + (4 * j + 1) * W + x;
  const float* __restrict Hw = lo + (4 * j + 2) * W + x;
  const float* __restrict Dw = lo + (4 * j + 3) * W + x;
  const ptrdiff_t count = static_cast<ptrdiff_t>(n);
  if (!odd_row) {
    for (ptrdiff_t i = 0; i < count; ++i) {
      E[i] = Aw[i] - 0.5f * (Vu[i] + Vw[i] + Hw[i - 1] + Hw[i]) + 0.25f * (Du[i - 1] + Du[i] + Dw[i - 1] + Dw[i]);
      O[i] = 0.5f * (Aw[i] + Aw[i + 1]) - 0.5f * (Du[i] + Dw[i]) - 0.25f * (Vu[i] + Vu[i + 1] + Vw[i] + Vw[i + 1]) +
             Hw[i];
    }
  } else {
    for (ptrdiff_t i = 0; i < count; ++i) {
      E[i] = 0.5f * (Au[i] + Aw[i]) + Vu[i] - 0.5f * (Du[i - 1] + Du[i]) - 0.25f * (Hu[i - 1] + Hu[i] + Hw[i - 1] + Hw[i]);
      O[i] = 0.25f * (Au[i] + Au[i + 1] + Aw[i] + Aw[i + 1]) + 0.5f * (Vu[i] + Vu[i + 1] + Hu[i] + Hw[i]) + Du[i];
    }
  }
}

}  // namespace

PlanBuffers TakeBuffers(std::vector<LevelPlan>& plans) {
  PlanBuffers taken;
  for (LevelPlan& plan : plans) {
    taken.coefficients.push_back(std::move(plan.coefficients));
    for (RowCacheSlot& slot : plan.slots) taken.slots.push_back(std::move(slot.buffer));
    taken.details.push_back(std::move(plan.detail));
  }
  return taken;
}

Result<std::vector<LevelPlan>> BuildLevelPlans(const CodestreamHeader& header, uint32_t top,
                                               const std::vector<ColumnRequest>& requests, uint32_t nb,
                                               PlanBuffers* reuse) {
  if (top >= header.stages.size() || nb < 1 || nb > 4 || nb > header.band_count)
    return Internal("not enough memory for this window");
  std::vector<LevelPlan> plans(top + 1);
  std::vector<ColumnRequest> current = requests;
  for (int64_t l = top; l >= 0; --l) {
    LevelPlan& plan = plans[static_cast<size_t>(l)];
    if (reuse != nullptr) {
      if (!reuse->coefficients.empty()) {
        plan.coefficients = std::move(reuse->coefficients.back());
        reuse->coefficients.pop_back();
      }
      for (RowCacheSlot& slot : plan.slots)
        if (!reuse->slots.empty()) {
          slot.buffer = std::move(reuse->slots.back());
          reuse->slots.pop_back();
        }
      if (!reuse->details.empty()) {
        plan.detail = std::move(reuse->details.back());
        reuse->details.pop_back();
      }
    }
    if (Status st = BuildPlan(header, static_cast<uint32_t>(l), current, nb, plan); !st) return st;
    std::vector<ColumnRequest> below;
    const int64_t last_col = static_cast<int64_t>(plan.stage_width) - 1;
    for (const ColumnSpan& s : plan.spans) {
      const int64_t a = std::max<int64_t>(s.first, 0);
      const int64_t b = std::min<int64_t>(s.last, last_col);
      below.push_back({s.offset + static_cast<uint64_t>(a - s.first), static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
    }
    current = std::move(below);
  }
  return plans;
}

void DetailRowShare::Publish(uint32_t level, uint32_t tile_row, std::vector<int16_t> coefficients) {
  std::lock_guard lock(mutex_);
  rows_.try_emplace((uint64_t{level} << 32) | tile_row, std::move(coefficients));
}

std::optional<std::vector<int16_t>> DetailRowShare::Take(uint32_t level, uint32_t tile_row) {
  std::lock_guard lock(mutex_);
  std::optional<std::vector<int16_t>>& entry = rows_[(uint64_t{level} << 32) | tile_row];
  std::optional<std::vector<int16_t>> taken = std::move(entry);
  entry.reset();
  return taken;
}

void ShareDecoding(std::vector<LevelPlan>& plans, DecodeHelp* help) {
  for (LevelPlan& plan : plans) plan.help = help;
}

void LimitLevelPlanRows(std::vector<LevelPlan>& plans, uint32_t last_row) {
  // Output row b takes the subband rows up to ceil(b / 2); each of those is an
  // output row of the level below.
  uint64_t b = last_row;
  for (size_t l = plans.size(); l-- > 0;) {
    LevelPlan& plan = plans[l];
    const uint64_t f = std::min<uint64_t>((b + 1) / 2, plan.stage_height == 0 ? 0 : plan.stage_height - 1);
    plan.last_row = static_cast<uint32_t>(f);
    b = f;
  }
}

Status ReconstructRow(std::vector<LevelPlan>& plans, uint32_t level, uint32_t b, float* output,
                      uint64_t output_length, uint64_t stride) {
  if (level >= plans.size()) return Consistency("missing lower level");
  LevelPlan& plan = plans[level];
  const int64_t H = plan.stage_height;
  const int64_t h = (int64_t{b} + 1) / 2;
  const uint32_t r0 = static_cast<uint32_t>(std::clamp<int64_t>(h - 1, 0, H - 1));
  const uint32_t r1 = static_cast<uint32_t>(std::clamp<int64_t>(h, 0, H - 1));
  const bool odd_row = b % 2 == 1;
  // An even row takes only the vertical and diagonal detail of the row above (see
  // Synthesise). Rows come in non-decreasing order, so no later row needs more of it.
  const bool up_detail_only = !odd_row && r0 != r1;
  auto serves = [](const RowCacheSlot& s, uint32_t r, bool detail_only) {
    return s.valid && s.row == r && (!s.detail_only || detail_only);
  };
  for (uint32_t r : {r0, r1}) {
    const bool detail_only = up_detail_only && r == r0;
    if (serves(plan.slots[0], r, detail_only) || serves(plan.slots[1], r, detail_only)) continue;
    const bool keep0 = plan.slots[0].valid && (plan.slots[0].row == r0 || plan.slots[0].row == r1);
    RowCacheSlot& victim = plan.slots[keep0 ? 1 : 0];
    victim.valid = false;
    if (Status st = FillSlot(plans, level, victim, r, detail_only); !st) return st;
    victim.valid = true;
    victim.row = r;
  }
  const RowCacheSlot* up = nullptr;
  const RowCacheSlot* lo = nullptr;
  for (const RowCacheSlot& s : plan.slots) {
    if (serves(s, r0, up_detail_only)) up = &s;
    if (serves(s, r1, false)) lo = &s;
  }
  if (up == nullptr || lo == nullptr) return Consistency("row cache");

  for (uint32_t j = 0; j < plan.nb; ++j) {
    float* out = output + j * stride;
    for (const OutputChunk& c : plan.chunks) {
      const ColumnSpan& span = plan.spans[c.span];
      const uint64_t x = span.offset + static_cast<uint64_t>(static_cast<int64_t>(c.first / 2) - span.first);
      const uint64_t n = c.last / 2 - c.first / 2 + 1;
      float* E = plan.even.data();
      float* O = plan.odd.data();
      Synthesise(plan, up->buffer.data(), lo->buffer.data(), j, odd_row, x, n, E, O);
      if (c.extra) {
        plan.pair[2 * j] = E[0];
        plan.pair[2 * j + 1] = O[0];
        continue;
      }
      const uint64_t count = c.last - c.first + 1;
      if (j * stride + c.output_index + count > output_length) return Consistency("row cache");
      float* dest = out + c.output_index;
      uint64_t written = 0, i = 0;
      if (c.first % 2 == 1) {
        dest[written++] = O[0];
        i = 1;
      }
      const uint64_t pairs = (count - written) / 2;
      float* to = dest + written;
      const float* even = E + i;
      const float* odd = O + i;
      for (uint64_t k = 0; k < pairs; ++k) {
        to[2 * k] = even[k];
        to[2 * k + 1] = odd[k];
      }
      written += 2 * pairs;
      if (written < count) dest[written] = E[i + pairs];
    }
    for (const RepeatRun& run : plan.repeats) {
      if (j * stride + run.output_index + run.count > output_length) return Consistency("row cache");
      for (uint64_t k = 0; k < run.count; ++k) out[run.output_index + k] = plan.pair[2 * j + (run.parity + k) % 2];
    }
  }
  return Ok();
}

}  // namespace lumetra::tilewave
