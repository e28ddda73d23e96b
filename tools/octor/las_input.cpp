#include "tools/octor/las_input.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "base/worker.h"
#include "pg/e57_file.h"

namespace lumetra::octree {

namespace {

std::atomic<unsigned> g_workers{1};

void Keep(LasPointRec& p, const LasFieldsWanted& f) {
  if (!f.rgb) p.red = p.green = p.blue = 0;
  if (!f.intensity) p.intensity = 0;
  if (!f.classification) p.classification = 0;
}

bool SinglePass(const std::filesystem::path& path, const LasFieldsWanted& fields,
                const std::function<void(const LasPointRec&)>& fn, std::string* error) {
  pg::LasFileReader reader;
  if (!reader.Open(path, error)) return false;
  std::vector<LasPointRec> block;
  try {
    for (uint64_t first = 0; first < reader.info().pointCount; first += 65536) {
      block.clear();
      if (!reader.Read(first, 65536, block, error)) return false;
      for (LasPointRec& p : block) {
        Keep(p, fields);
        fn(p);
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

}  // namespace

void SetStreamingWorkers(unsigned workers) { g_workers.store(workers); }
unsigned StreamingWorkers() { return std::max(1u, g_workers.load()); }

bool StreamLasOrdered(const std::filesystem::path& path, const LasFieldsWanted& fields,
                      const std::function<void(const LasPointRec&)>& fn, std::string* error) {
  const unsigned workers = StreamingWorkers();
  if (workers == 1) return SinglePass(path, fields, fn, error);
  uint64_t total = 0;
  {
    pg::LasFileReader preview;
    if (preview.Open(path, nullptr)) total = preview.info().pointCount;
  }
  const uint64_t chunks = (total + kLasChunkPoints - 1) / kLasChunkPoints;
  if (chunks < 2) return SinglePass(path, fields, fn, error);

  struct Shared {
    std::mutex mutex;
    std::condition_variable workersWait, callerWait;
    bool stop = false, failed = false;
    std::string error;
    uint64_t nextClaim = 0, nextDeliver = 0;
    std::map<uint64_t, std::vector<LasPointRec>> ready;
  } s;
  const uint64_t window = workers + 4;
  auto fail = [&](const std::string& message) {
    if (!s.failed) {
      s.failed = true;
      s.error = message;
    }
  };
  auto worker = [&] {
    pg::LasFileReader reader;  // each worker reads through its own handle
    std::string openError;
    const bool opened = reader.Open(path, &openError);
    while (true) {
      std::unique_lock lock(s.mutex);
      s.workersWait.wait(lock, [&] {
        return s.stop || s.failed || s.nextClaim >= chunks || s.nextClaim < s.nextDeliver + window;
      });
      if (s.stop || s.failed || s.nextClaim >= chunks) return;
      const uint64_t k = s.nextClaim++;
      lock.unlock();
      std::vector<LasPointRec> list;
      std::string readError = openError;
      const uint64_t start = k * kLasChunkPoints;
      const bool ok = opened && reader.Read(start, std::min(total - start, kLasChunkPoints), list, &readError);
      lock.lock();
      if (!ok) {
        fail(readError);
        s.callerWait.notify_all();
        s.workersWait.notify_all();
        return;
      }
      s.ready.try_emplace(k, std::move(list));
      lock.unlock();
      s.callerWait.notify_all();
    }
  };
  std::vector<base::Worker> threads(std::min<uint64_t>(chunks, workers));
  // The readers the system starts share the chunks; with none the reading fails with the reason.
  for (size_t t = 0; t < threads.size(); ++t) {
    const base::Status started = threads[t].Start("las reader", worker);
    if (!started) {
      if (t == 0) {
        std::lock_guard lock(s.mutex);
        fail(started.message());
      }
      break;
    }
  }
  for (uint64_t i = 0; i < chunks; ++i) {
    std::vector<LasPointRec> list;
    {
      std::unique_lock lock(s.mutex);
      s.callerWait.wait(lock, [&] { return s.failed || s.ready.count(i); });
      if (s.failed) break;
      list = std::move(s.ready[i]);
      s.ready.erase(s.ready.begin(), s.ready.upper_bound(i));
      s.nextDeliver = i + 1;
    }
    s.workersWait.notify_all();
    try {
      for (LasPointRec& p : list) {
        Keep(p, fields);
        fn(p);
      }
    } catch (const std::exception& e) {
      std::lock_guard lock(s.mutex);
      fail(e.what());
      break;
    }
    if (list.size() < std::min(total - i * kLasChunkPoints, kLasChunkPoints)) break;
  }
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.workersWait.notify_all();
  for (base::Worker& t : threads) t.Join();
  if (s.failed) {
    if (error) *error = s.error;
    return false;
  }
  return true;
}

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
  const bool sixteenBit = hasRgb && top > 255;
  if (hasIntensity && intensityShift < 0) {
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
  const int shift = std::max(0, intensityShift);
  points.reserve(points.size() + probe.pointCount);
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
