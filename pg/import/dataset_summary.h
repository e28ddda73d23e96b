#pragma once
// The description of one photo dataset (a block of images with its
// orientation) and its file dataset.json, kept beside the block of an
// orientation. Computed by SummarizeBlock (summarize_block.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::photoimport {

// Where the ground height of a summary came from.
enum class GroundSource : std::int32_t {
  TiePoints = 0,      // median of the tie points with ground coordinates
  ControlPoints = 1,  // median of the control points with coordinates
  Triangulated = 2,   // median of tie points intersected for the summary
  Images = 3,         // handed in by the caller, measured on the images
  AssumedZero = 4,    // 0: nothing known and the cameras lie above 0
  Unknown = 5,
};

// "tie-points", "control-points", "triangulated", "images", "assumed-zero";
// "unknown" for any other value.
std::string GroundSourceName(GroundSource source);

struct DatasetCameraSummary {
  std::string name;
  std::int32_t widthPx = 0;
  std::int32_t heightPx = 0;
  double focalPx = 0;
  std::optional<double> focalMm;
  std::optional<double> pixelSizeUm;
  std::int32_t images = 0;  // images of the block on this camera, enabled or not
  bool operator==(const DatasetCameraSummary&) const = default;
};

struct SatelliteDatasetSummary {
  std::vector<std::string> sensors;    // ascending byte order
  std::vector<std::string> operators;  // in the order first met
  std::vector<std::string> levels;     // processing levels, first met first
  std::string geometry;                // "sensor", "projected", "mixed" or ""
  std::int32_t scenes = 0;
  std::int32_t withRpc = 0;
  std::int32_t withRigorous = 0;
  std::int32_t nameOnly = 0;
  std::int32_t unknown = 0;
  std::vector<std::int32_t> passGroups;  // scenes of each same-pass group
  bool operator==(const SatelliteDatasetSummary&) const = default;
};

struct DatasetSummary {
  std::string format;
  std::string sourcePath;
  std::int32_t images = 0;
  std::int32_t imagesEnabled = 0;
  std::int32_t imagesWithoutFile = 0;
  std::int32_t imagesOblique = 0;
  std::vector<DatasetCameraSummary> cameras;
  std::int32_t strips = 0;
  std::int32_t imagesInStrips = 0;
  std::string flightImageAxis;               // "x" or "y"
  std::optional<double> flightBearingDeg;    // clockwise from grid north, [0, 180)
  GroundSource groundSource = GroundSource::Unknown;
  std::optional<double> groundZ;             // metres, block height system
  std::optional<double> flyingHeightM;
  std::optional<double> gsdM;
  std::optional<double> forwardOverlap;      // 0..1
  std::optional<double> sideOverlap;         // 0..1
  bool hasExtent = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::optional<double> areaM2;
  std::optional<std::int32_t> epsg;
  std::string crsName;
  std::string dateFirst;  // "YYYY:MM:DD hh:mm:ss" (EXIF) or "YYYY-MM-DD hh:mm:ss"
  std::string dateLast;
  std::int32_t imagesDated = 0;
  std::int32_t imagesDateRead = 0;
  std::optional<SatelliteDatasetSummary> satellite;
  double seconds = 0;  // time the computation took; never written
};

// Writes dataset.json in place (creating its folder). False with "cannot
// write <path>: <reason>" or "write failed: <path>[: <reason>]" (the system's
// reason) in *error when given.
bool WriteDatasetSummary(const DatasetSummary& summary, const std::filesystem::path& path,
                         std::string* error = nullptr);

// Reads dataset.json; nothing with the reason in *error when given ("cannot
// read <path>", "dataset.json: <parser message>", "dataset.json written by a
// newer Lumetra"). A missing key takes the default of a new record.
std::optional<DatasetSummary> ReadDatasetSummary(const std::filesystem::path& path,
                                                 std::string* error = nullptr);

// One log line with every figure of the summary.
std::string DatasetSummaryText(const DatasetSummary& summary);

}  // namespace lumetra::photoimport
