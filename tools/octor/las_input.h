#pragma once
// LAS input of octor: the points of one file delivered in file order (read in
// batches ahead on worker threads, RunBatches), and whole files loaded for the
// in-memory build.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/las_file.h"
#include "tools/octor/node_tree.h"

namespace lumetra::octree {

struct LasFieldsWanted {
  bool rgb = false;
  bool intensity = false;
  bool classification = false;
};

// A streamed point; fields not wanted are 0.
using LasPointRec = pg::LasPoint;

// Thrown by a callback to end a pass early; the code that started the pass
// treats it as complete.
struct StopStreaming : std::exception {
  const char* what() const noexcept override { return "stop streaming"; }
};

// The process-wide count of streaming workers (1 until the out-of-core build sets it).
void SetStreamingWorkers(unsigned workers);
unsigned StreamingWorkers();

// Hands every point of the file to fn on the calling thread, in file order.
// False with the reason (a read failure, or the text of an exception thrown by
// fn, a StopStreaming too: a pass that fn ended is not complete).
bool StreamLasOrdered(const std::filesystem::path& path, const LasFieldsWanted& fields,
                      const std::function<void(const LasPointRec&)>& fn, std::string* error);

// The smallest shift s (0..8) with (p >> s) <= 255.
int IntensityShiftFor(uint32_t percentile);

// Appends the file's points (colour to 8 bits, intensity shifted, the shift
// chosen from the 99.5th percentile by the first file that has intensities).
bool LoadLasPoints(const std::filesystem::path& path, std::vector<RawPoint>& points, bool& hasRgb,
                   bool& hasIntensity, bool& hasClass, int32_t& intensityShift, std::string* error);

// The same for an E57 file (no classification; colour depth and intensity
// percentile from the file's probe).
bool LoadE57Points(const std::filesystem::path& path, std::vector<RawPoint>& points, bool& hasRgb,
                   bool& hasIntensity, bool& hasClass, int32_t& intensityShift, std::string* error);

}  // namespace lumetra::octree
