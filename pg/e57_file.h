#pragma once
// Reading point clouds from E57 files (the ASTM 3D imaging data exchange
// format): the paged file with its CRC-32C per page, the XML section that
// describes the scans, and the compressed vectors of points in the binary
// sections (bit-packed integers, scaled integers and floats). Every scan's
// points are placed in the file's frame by the scan's pose; invalid points are
// left out and intensities are scaled onto 0..65535 by the scan's limits.
// Damaged or hostile files end in false with a message: every page is checked
// against its CRC before use, sizes are checked before anything is allocated
// and the XML nesting depth is bounded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::pg::e57src {

// One posed point, valid only during the call it is passed to.
struct SourcePoint {
  double x = 0, y = 0, z = 0;
  uint16_t red = 0, green = 0, blue = 0;  // as stored (8- or 16-bit values alike); 0 without colour
  uint16_t intensity = 0;                 // scaled onto 0..65535 by the scan's limits
};

// The statistics of one file; the caller passes it zero-initialised.
struct Probe {
  uint64_t pointCount = 0;
  double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
  bool hasBounds = false;
  bool hasRgb = false;        // a valid point's scan declares colour (its red field)
  bool hasIntensity = false;
  uint16_t maxColour = 0;       // over the first 2,000,000 valid points
  uint32_t intensityP995 = 0;   // 99.5th percentile of the same sample's intensities
  int32_t scanCount = 0;
  int32_t identityPoseScans = 0;
  uint64_t nonFinitePoints = 0;  // points whose coordinates are no numbers, left out
};

// One full pass gathering the statistics; false with "E57 holds no valid
// points: <path>" when there is no valid point, or the reader's message.
bool ProbeFile(const std::filesystem::path& path, Probe& probe, std::string* error);

// The line that tells how many points were left out for coordinates that are no
// numbers, "  points without finite coordinates left out: N of M"; empty when none.
std::string NonFinitePointsLine(const Probe& probe);

// Hands every valid point, scans in order, to fn; fn returns false to stop
// (which is no failure). A scan whose header cannot be read ends the walk
// there with "E57 scan <index> has an unreadable header: <path>", the points
// of the scans before it handed on.
bool StreamFile(const std::filesystem::path& path, const std::function<bool(const SourcePoint&)>& fn,
                std::string* error);

// One station of an alignment: the pose that replaces the header pose of one
// scan of one file (only the file name counts, ASCII letters in any case).
struct AlignmentStation {
  std::string file;
  int32_t scan = 0;
  double q[4] = {1, 0, 0, 0};  // w, x, y, z as read, not normalised
  double t[3] = {0, 0, 0};
};

// The process-wide station table: empty unless installed once, before any
// file is read. With stations, every non-empty scan takes its station's pose
// and a scan without one is an error.
void SetAlignmentStations(std::vector<AlignmentStation> stations);
const std::vector<AlignmentStation>& AlignmentStations();
// The first station for the file's name and this scan index, or null.
const AlignmentStation* FindAlignmentStation(const std::filesystem::path& path, int32_t scan);

// One pinhole image written out by ExportImages.
struct ImageRecord {
  int32_t index = 0;
  std::string name, sensorModel, scanGuid;
  double q[4] = {1, 0, 0, 0};  // camera to world: rotation w, x, y, z
  double t[3] = {0, 0, 0};     // camera position
  int32_t width = 0, height = 0;
  double focalLengthM = 0, pixelWidthM = 0, pixelHeightM = 0, principalPointX = 0, principalPointY = 0;
  std::string fileName;
};

// Writes the JPEG bytes of every pinhole image of the file into folder as
// "img_%03d.jpg" (by image index) and returns their records; images without a
// usable pinhole JPEG only raise skipped. With an alignment, image poses follow
// their scan's correction. A file without images writes nothing.
bool ExportImages(const std::filesystem::path& path, const std::filesystem::path& folder,
                  std::vector<ImageRecord>& records, int32_t& skipped, std::string* error);

// The CRC-32C (Castagnoli) that closes every page, over its first pageSize - 4
// bytes; stored most significant byte first.
uint32_t PageChecksum(const uint8_t* data, size_t size);

}  // namespace lumetra::pg::e57src
