#pragma once
// Summary of a photo block: counts, strips and flight direction, ground
// height, flying height, GSD, overlaps, extent and area, capture dates and, for
// satellite blocks, what the scene recognition says. Runs on worker threads.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/dataset_summary.h"

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra::photoimport {

struct SummaryOptions {
  bool readExifDates = false;
  double exifSeconds = 1.0;             // time allowed for the date reading
  std::function<bool()> stopRequested;  // may be empty; true ends the date reading
  std::optional<double> groundZ;        // ground height measured on the images
};

// One strip of two or more images inside the summary computation.
struct StripRecord {
  std::vector<int> members;  // image indices, ascending
  double bearingDeg = 0;     // clockwise from grid north, [0, 180)
  double dirX = 1, dirY = 0;  // cosine and sine of the strip's angle from the x axis
};

// What the satellite scene recognition found for one scene, as the summary
// reads it.
struct SummarySceneRecord {
  bool inSensorTable = false;  // the satellite is in the built-in satellite table
  std::string sensorName;      // of the table entry
  std::string operatorName;
  bool nameOnly = false;       // recognised from the file names only
  std::string level;
  bool hasRpc = false;
  bool hasRigorous = false;
  int geometryKind = 0;        // 1 sensor geometry, 2 projected, other: not said
  std::string acquisitionTime; // date and time separated by one character at index 10
};

struct SummarySceneReport {
  std::vector<SummarySceneRecord> scenes;
  std::vector<std::int32_t> passGroupSizes;  // scenes of each same-pass group
};

// The satellite scene recognition, given the image paths (UTF-8) of a
// satellite block. The program installs it where the satellite readers are
// built; while none is installed a satellite block gets no satellite part.
using SatelliteSceneRecognizer = std::function<SummarySceneReport(const std::vector<std::string>& paths)>;
void SetSatelliteSceneRecognizer(SatelliteSceneRecognizer recognizer);

// The summary of the block, which is not changed. Never fails: a value that
// cannot be computed stays absent.
DatasetSummary SummarizeBlock(const pg::PhotoBlock& block, const SummaryOptions& options);

// Absent for an empty list, else the element at floor(n/2) in ascending order.
std::optional<double> MedianOf(std::vector<double> values);

// 0..n-1 with the ends first, then the middles of the intervals breadth first
// (n = 10: 0 9 4 2 6 1 3 5 7 8); empty for n <= 0.
std::vector<int> SpreadOrder(int n);

}  // namespace lumetra::photoimport
