#include "convert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/parallel_for.h"
#include "base/worker.h"
#include "command_line.h"
#include "crs_names.h"
#include "src/codec/alloc.h"
#include "src/codec/header.h"
#include "src/codec/window_reader.h"
#include "src/tiff/bigtiff_writer.h"
#include "strip_channel.h"
#include "task_pool.h"

namespace lumetra::tilewave {

namespace {

struct ConversionState {
  const CodestreamHeader* header = nullptr;
  TileCompression compression;
  // The next job to claim: each job goes to one worker, in increasing order.
  std::atomic<uint64_t> next_job{0};
  std::mutex error_mutex;
  std::optional<std::string> error;
  uint64_t tile_size = 0;
  uint64_t row_bytes = 0;
  uint64_t jobs = 0;
  uint64_t threads = 1;
  uint64_t strips = 0;
  uint32_t samples = 1;
  uint32_t output_width = 0, output_height = 0;
  Region region;
  TaskPool* pool = nullptr;
  StripChannel* channel = nullptr;
  // What the jobs' windows share: the detail rows that one decodes above its first
  // row, handed to the window of the job above, which needs the whole of that tile
  // row; and the tile pool, on which a window's chunks are decoded together with
  // the workers that have run out of jobs.
  DecodeHelp help;
  // The workers that have not yet run out of jobs; each one that does lends
  // itself to the tile pool, and the last one recalls them.
  std::atomic<size_t> decoding{0};

  bool Failed() {
    std::lock_guard lock(error_mutex);
    return error.has_value();
  }
  void Record(std::string message) {
    std::lock_guard lock(error_mutex);
    if (!error) error = std::move(message);
  }
  // The next job, claimed; none when every job has been.
  std::optional<uint64_t> Claim() {
    const uint64_t j = next_job.fetch_add(1, std::memory_order_relaxed);
    return j < jobs ? std::optional<uint64_t>(j) : std::nullopt;
  }
};

// A worker claims jobs until none is left. When the job it claims follows the
// one it has just finished (one worker, or the others still busy), its reader
// simply continues, where a reader opened for a job's first row would decode
// the tile rows above it (which the job above decodes too) again.
void DecodeWorker(ConversionState& s) {
  const uint64_t T = s.tile_size;
  std::vector<uint8_t> strip;
  if (!TryResize(strip, T * s.row_bytes)) {
    s.Record("not enough memory for this window");
    return;
  }
  std::optional<WindowReader> reader;
  uint64_t reader_end = 0;  // the strip after the last one the reader was asked for
  for (std::optional<uint64_t> job = s.Claim(); job; job = s.Claim()) {
    if (s.Failed()) return;
    const uint64_t j = *job;
    const uint64_t s0 = j * s.strips / s.jobs, s1 = (j + 1) * s.strips / s.jobs;
    const uint64_t r0 = s0 * T, r1 = std::min<uint64_t>(s1 * T, s.output_height);
    if (reader && reader_end == s0) {
      if (Status st = ExtendRows(*reader, static_cast<uint32_t>(r1 - r0)); !st) {
        s.Record(st.message());
        return;
      }
    } else {
      // The new window takes the large buffers of the last one.
      PlanBuffers spent;
      if (reader) spent = TakeBuffers(reader->plans);
      reader.reset();
      auto opened = OpenWindowReader(*s.header, s.region.x, s.region.y, s.region.w, s.region.h, s.output_width,
                                     s.output_height, static_cast<uint32_t>(r0), static_cast<uint32_t>(r1 - r0),
                                     &s.help, &spent);
      if (!opened) {
        s.Record(opened.message());
        return;
      }
      reader.emplace(std::move(*opened));
    }
    reader_end = s1;
    for (uint64_t strip_index = s0; strip_index < s1; ++strip_index) {
      const uint64_t rows = std::min<uint64_t>(T, s.output_height - strip_index * T);
      for (uint64_t r = 0; r < rows; ++r) {
        if (Status st = ReadOutputRow(*reader, strip.data() + r * s.row_bytes, s.row_bytes); !st) {
          s.Record("row " + std::to_string(strip_index * T + r) + ": " + st.message());
          return;
        }
      }
      const uint64_t across = (s.output_width + T - 1) / T;
      std::vector<EncodedTile> encoded(across);
      s.pool->ParallelFor(across, [&](size_t c) {
        encoded[c] = EncodeTile(c, strip.data(), rows, s.output_width, s.samples, T, s.compression);
      });
      StripMessage message{strip_index, {}};
      message.tiles.reserve(across);
      for (EncodedTile& t : encoded) {
        if (!t.error.empty()) {
          s.Record(t.error);
          return;
        }
        message.tiles.push_back(std::move(t.bytes));
      }
      if (!s.channel->Send(std::move(message))) return;
    }
  }
}

void WriteProgress(uint64_t rows_done, uint32_t width, uint32_t height, double seconds) {
  const double percent = static_cast<double>(rows_done) * 100.0 / height;
  const double rate = static_cast<double>(rows_done) * width / seconds / 1e6;
  std::fprintf(stderr, "\r%6.2f%%  %7.1f Mpx/s ", percent, rate);
  std::fflush(stderr);
}

}  // namespace

WorkSplit SplitWork(std::optional<uint64_t> requested, uint64_t strips) {
  WorkSplit split;
  const uint64_t wanted = requested ? *requested : base::ResolveThreadCount(0);
  split.total = std::max<uint64_t>(1, wanted);
  split.threads = std::max<uint64_t>(1, std::min(wanted, strips));
  split.jobs = std::max<uint64_t>(1, std::min(4 * split.threads, strips));
  return split;
}

std::optional<uint16_t> DeriveEpsgCode(const CodestreamHeader& h) {
  if (auto crs = DeriveCrs(h)) return crs->code;
  return std::nullopt;
}

int ConvertToTiff(const ConvertOptions& o, const CodestreamHeader& header) {
  const Region region = o.region ? *o.region : Region{0, 0, header.width, header.height};
  if (region.w == 0 || region.h == 0 || uint64_t{region.x} + region.w > header.width ||
      uint64_t{region.y} + region.h > header.height) {
    std::fputs("error: region out of bounds\n", stderr);
    return 2;
  }
  const uint32_t ow = static_cast<uint32_t>((uint64_t{region.w} + o.scale - 1) / o.scale);
  const uint32_t oh = static_cast<uint32_t>((uint64_t{region.h} + o.scale - 1) / o.scale);
  const uint32_t samples = SamplesPerPixel(header.colour_model, header.band_count);
  const uint64_t T = o.tile_size;

  GeoReference geo;
  geo.pixel_size_x = header.cell_size_x * region.w / ow;
  geo.pixel_size_y = header.cell_size_y * region.h / oh;
  geo.corner_x = header.origin_x + region.x * header.cell_size_x;
  geo.corner_y = header.origin_y + region.y * header.cell_size_y;
  const std::optional<EpsgCrs> crs = DeriveCrs(header);
  if (crs) geo.epsg = crs->code;
  geo.geographic = crs ? crs->geographic : header.units == 2;
  geo.citation = header.projection + " / " + header.datum;
  if (!crs && !NamesAreLocal(header.datum, header.projection))
    std::fprintf(stderr, "warning: no EPSG code known for projection \"%s\" on datum \"%s\"; "
                 "the output carries the names only\n", header.projection.c_str(), header.datum.c_str());
  if (header.band_count > samples)
    std::fprintf(stderr, "warning: the file has %llu bands; only the first %u are written\n",
                 static_cast<unsigned long long>(header.band_count), samples);

  const std::string& path = *o.output;
  BigTiffWriter::CreateError create_error;
  std::unique_ptr<BigTiffWriter> writer =
      BigTiffWriter::Create(path, ow, oh, samples, T, o.compression, geo, &create_error);
  if (writer && (samples == 2 || samples == 4))
    writer->set_extra_sample(ExtraSampleIsAlpha(header.colour_model, header.band_count) ? ExtraSample::Alpha
                                                                                        : ExtraSample::Unspecified);
  if (!writer) {
    if (create_error.create_failed)
      std::fprintf(stderr, "error: cannot create %s: %s\n", path.c_str(), create_error.message.c_str());
    else
      std::fprintf(stderr, "error: tiff init: %s\n", create_error.message.c_str());
    return 1;
  }

  const uint64_t strips = (oh + T - 1) / T;
  const WorkSplit split = SplitWork(o.threads, strips);
  const uint64_t threads = split.threads;
  ConversionState state;
  state.header = &header;
  state.compression = o.compression;
  state.tile_size = T;
  state.row_bytes = uint64_t{ow} * samples;
  state.strips = strips;
  state.jobs = split.jobs;
  state.threads = threads;
  state.samples = samples;
  state.output_width = ow;
  state.output_height = oh;
  state.region = region;
  // The tile encoders use only the threads that the decode workers leave of the
  // requested count (a worker also encodes its own tiles), so the process never
  // computes on more threads than asked for. They start after the decoders,
  // which wait for them: where the system runs out of threads, the encoders go
  // short, and the decoders' callers encode instead.
  std::optional<TaskPool> pool;
  base::CountingGate poolReady(0);
  StripChannel channel(2 * threads, threads);
  state.channel = &channel;

  const auto start = std::chrono::steady_clock::now();
  std::string write_error;
  {
    // Workers claim the jobs, so the jobs of one that could not start go to
    // those that did; with none the run stops with the reason.
    std::vector<base::Worker> workers(threads);
    const size_t started = base::StartEach(workers, "strip decoder", [&state, &channel, &poolReady](size_t) {
      { base::CountingGate::Hold wait(poolReady); }
      DecodeWorker(state);
      channel.CloseSender();
      if (state.decoding.fetch_sub(1) == 1)
        state.pool->Recall();
      else
        state.pool->Lend();
    });
    if (started == 0) state.Record(std::string("cannot start a decode thread: ") + base::kNoWorkerThread);
    for (size_t i = started; i < threads; ++i) channel.CloseSender();
    pool.emplace(split.total - threads);
    state.pool = &*pool;
    state.help.run = [&pool](size_t n, const std::function<void(size_t)>& fn) { pool->ParallelFor(n, fn); };
    state.decoding = started;
    poolReady.Release();
    std::map<uint64_t, std::vector<std::vector<uint8_t>>> reorder;
    uint64_t next = 0, rows_done = 0;
    while (auto message = channel.Receive()) {
      reorder.emplace(message->strip, std::move(message->tiles));
      for (auto it = reorder.find(next); it != reorder.end(); it = reorder.find(next)) {
        for (size_t c = 0; c < it->second.size() && write_error.empty(); ++c)
          write_error = writer->WriteTile(c, next, it->second[c]);
        reorder.erase(it);
        if (!write_error.empty()) break;
        rows_done += std::min<uint64_t>(T, oh - next * T);
        if (o.progress) {
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          WriteProgress(rows_done, ow, oh, seconds);
        }
        ++next;
      }
      if (!write_error.empty()) {
        channel.CloseReceiver();
        reorder.clear();
        break;
      }
    }
  }  // joins every worker
  if (o.progress) std::fputs("\n", stderr);
  if (state.error) {
    std::fprintf(stderr, "error: decode failed: %s\n", state.error->c_str());
    return 1;
  }
  if (!write_error.empty()) {
    std::fprintf(stderr, "error: write failed: %s\n", write_error.c_str());
    return 1;
  }
  if (std::string e = writer->Finish(); !e.empty()) {
    std::fprintf(stderr, "error: finalize failed: %s\n", e.c_str());
    return 1;
  }
  if (o.progress) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "done: %ux%u in %.1fs\n", ow, oh, seconds);
  }
  return 0;
}

}  // namespace lumetra::tilewave
