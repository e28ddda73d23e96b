/*
 * Turns LAS and E57 files into points for the octree build, along two routes. StreamLasOrdered has
 * batches decoded into per-slot buffers and then passes their points to a callback one by one.
 * LoadLasPoints and LoadE57Points append a whole file to a vector, with colour and intensity
 * reduced to 8 bits. That reduction needs the colour maximum and an intensity percentile
 * beforehand: LAS gets them from a first read of the points, E57 from its probe. A caller that
 * passes the same intensityShift to successive loads gives them all one intensity scale.
 */
#include "tools/octor/las_input.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "pg/e57_file.h"
#include "tools/octor/point_batches.h"

namespace lumetra::octree {

namespace {

std::atomic<unsigned> g_workers{1};

void Keep(LasPointRec& p, const LasFieldsWanted& f) {
  if (!f.rgb) p.red = p.green = p.blue = 0;
  if (!f.intensity) p.intensity = 0;
  if (!f.classification) p.classification = 0;
}

}  // namespace

void SetStreamingWorkers(unsigned workers) { g_workers.store(workers); }
// A stored 0 reads back as 1, so callers can size buffers and start work without checking for it.
unsigned StreamingWorkers() { return std::max(1u, g_workers.load()); }

bool StreamLasOrdered(const std::filesystem::path& path, const LasFieldsWanted& fields,
                      const std::function<void(const LasPointRec&)>& fn, std::string* error) {
  // The batches of the passes over the points: decoded on workers, handed to
  // fn here one point after the other, in file order.
  const unsigned workers = StreamingWorkers();
  // Sized from the same local count that RunBatches gets; reading the global twice could give two
  // different counts if it were set in between.
  std::vector<std::vector<LasPointRec>> slots(BatchSlots(workers));
  return RunBatches(
      path, workers,
      [&](unsigned, size_t slot, const pg::LasPoint* points, size_t n) {
        std::vector<LasPointRec>& batch = slots[slot];
        // The decoded points are const, so the fields are cleared in a copy; assign reuses the
        // memory the slot has from earlier batches.
        batch.assign(points, points + n);
        for (LasPointRec& p : batch) Keep(p, fields);
      },
      [&](size_t slot) {
        // Only StopStreaming changes type here, keeping its text "stop streaming"; other
        // exceptions from fn leave as they are.
        try {
          for (const LasPointRec& p : slots[slot]) fn(p);
        } catch (const StopStreaming& e) {
          // A pass ended by its callback is not a complete one.
          throw std::runtime_error(e.what());
        }
      },
      error);
}

// For example, 255 gives 0, 256 gives 1 (128), and 40000 gives 8, since 40000 >> 7 is still 312.
// The limit of 8 is enough for any 16-bit value: 65535 >> 8 is 255.
int IntensityShiftFor(uint32_t p) {
  int s = 0;
  while (s < 8 && (p >> s) > 255) ++s;
  return s;
}

bool LoadLasPoints(const std::filesystem::path& path, std::vector<RawPoint>& points, bool& hasRgb,
                   bool& hasIntensity, bool& hasClass, int32_t& intensityShift, std::string* error) {
  pg::LasFileReader reader;
  if (!reader.Open(path, error)) return false;
  const pg::LasFileInfo& info = reader.info();
  // Every LAS point format carries intensity and classification.
  hasRgb = info.hasRgb;
  hasIntensity = true;
  hasClass = true;
  const uint64_t n = info.pointCount;
  if (n == 0) {
    if (error) *error = "LAS has no points: " + path.string();
    return false;
  }
  if (n > 60'000'000) {
    if (error) *error = "point count " + std::to_string(n) + " exceeds in-memory cap 60000000 (streaming build is a follow-up)";
    return false;
  }
  // Two passes in blocks, so that only the loaded points are whole in memory:
  // the first finds the colour depth and the intensity percentile, the second
  // converts.
  constexpr uint64_t kBlock = 65536;
  std::vector<LasPointRec> block;
  uint16_t top = 0;
  std::vector<uint64_t> bins(65536, 0);
  for (uint64_t first = 0; first < n; first += kBlock) {
    block.clear();
    if (!reader.Read(first, kBlock, block, error)) return false;
    for (const LasPointRec& p : block) {
      if (hasRgb) top = std::max({top, p.red, p.green, p.blue});
      ++bins[p.intensity];
    }
  }
  // Decided for the whole file: a single channel value above 255 makes every colour in it count as
  // 16-bit.
  const bool sixteenBit = hasRgb && top > 255;
  if (hasIntensity && intensityShift < 0) {
    // The rare brightest points must not set the scale. With 10 points the target is 9, so nine
    // values up to 200 and one of 60000 give percentile 200 and shift 0.
    const uint64_t target = static_cast<uint64_t>(n * 0.995);
    uint32_t percentile = 0;
    uint64_t cumulative = 0;
    for (uint32_t v = 0; v < 65536; ++v) {
      cumulative += bins[v];
      if (cumulative >= target) {
        percentile = v;
        break;
      }
    }
    intensityShift = IntensityShiftFor(percentile);
    std::printf("  intensity: 99.5th percentile %u -> shift %d (peak maps to %u)\n", percentile, intensityShift,
                percentile >> intensityShift);
  }
  const int shift = std::max(0, intensityShift);
  // Dividing by 257 maps the full 16-bit range exactly onto 8 bits: 65535 becomes 255 and 51400
  // becomes 200.
  auto to8 = [sixteenBit](uint16_t v) { return static_cast<uint8_t>(sixteenBit ? v / 257 : std::min<uint16_t>(v, 255)); };
  points.reserve(points.size() + n);
  for (uint64_t first = 0; first < n; first += kBlock) {
    block.clear();
    if (!reader.Read(first, kBlock, block, error)) return false;
    for (const LasPointRec& p : block) {
      RawPoint r;
      r.x = p.x;
      r.y = p.y;
      r.z = p.z;
      if (hasRgb) {
        r.red = to8(p.red);
        r.green = to8(p.green);
        r.blue = to8(p.blue);
      }
      // Values above the percentile can still exceed 255 after the shift. With shift 2, 1000
      // becomes 250, while 2000 becomes 500 and is clamped to 255; the bare cast would wrap it to
      // 244.
      r.intensity = static_cast<uint8_t>(std::min(255, p.intensity >> shift));
      r.classification = p.classification;
      points.push_back(r);
    }
  }
  return true;
}

bool LoadE57Points(const std::filesystem::path& path, std::vector<RawPoint>& points, bool& hasRgb,
                   bool& hasIntensity, bool& hasClass, int32_t& intensityShift, std::string* error) {
  pg::e57src::Probe probe;
  if (!pg::e57src::ProbeFile(path, probe, error)) return false;
  if (const std::string line = pg::e57src::NonFinitePointsLine(probe); !line.empty()) std::printf("%s\n", line.c_str());
  hasRgb = probe.hasRgb;
  hasIntensity = probe.hasIntensity;
  hasClass = false;  // E57 points carry no classification
  if (probe.pointCount > 60'000'000) {
    if (error) {
      *error = "point count " + std::to_string(probe.pointCount) +
               " exceeds in-memory cap 60000000 (use the out-of-core path)";
    }
    return false;
  }
  const bool sixteenBit = probe.maxColour > 255;
  if (hasIntensity && intensityShift < 0) {
    intensityShift = IntensityShiftFor(probe.intensityP995);
    std::printf("  intensity: 99.5th percentile %u -> shift %d (peak maps to %u)\n", probe.intensityP995,
                intensityShift, probe.intensityP995 >> intensityShift);
  }
  // A file without intensity leaves a negative intensityShift as it is, so a later file can still
  // choose; only this local copy is raised to 0.
  const int shift = std::max(0, intensityShift);
  points.reserve(points.size() + probe.pointCount);
  // One pass is enough, as the scales are known by now. Points are appended as they arrive, so
  // those delivered before a failure stay in the vector.
  return pg::e57src::StreamFile(
      path,
      [&](const pg::e57src::SourcePoint& p) {
        RawPoint r;
        r.x = p.x;
        r.y = p.y;
        r.z = p.z;
        if (hasRgb) {
          auto to8 = [&](uint16_t v) { return static_cast<uint8_t>(sixteenBit ? v / 257 : std::min<uint16_t>(v, 255)); };
          r.red = to8(p.red);
          r.green = to8(p.green);
          r.blue = to8(p.blue);
        }
        if (hasIntensity) r.intensity = static_cast<uint8_t>(std::min(255, p.intensity >> shift));
        points.push_back(r);
        return true;
      },
      error);
}

}  // namespace lumetra::octree
