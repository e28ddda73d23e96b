// ALOS PRISM level 1B1 deliveries: one view read from its CEOS leader,
// supplementary and CCD image files into a rigorous pushbroom model of the
// joined image (camera calibrated on JAXA's geolocation polynomials, CCDs
// straightened, attitude jitter taken out), and the writing of that joined
// image as an 8-bit GeoTIFF.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pg/import/prism_geometry.h"
#include "pg/pushbroom.h"

namespace lumetra::importers {

struct SatelliteScene;
struct SatelliteReadOptions;

// One record of a CEOS file.
struct CeosRecord {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::array<std::uint8_t, 4> codes{};  // record bytes 4..7
};

// Records from offset 0 while a whole record fits; a length under 12 or a
// record running past the end ends the list.
std::vector<CeosRecord> SplitCeosRecords(std::string_view bytes);

// value(c, l) = a0 + a1 c + a2 l + a3 c l + a4 c² + a5 l² + a6 c² l + a7 c l² + a8 c³ + a9 l³
struct JaxaPolynomial {
  double a[10] = {};
};

// Per CCD: latitude, longitude and two unused polynomials.
using JaxaPolynomials = std::array<JaxaPolynomial, 4>;

using AlosCamera = PrismViewAngles;

struct AlosCcdImage {
  std::int32_t ccd = 0;
  std::filesystem::path path;
  std::int32_t firstColumn = 0, lastColumn = 0;  // 1-based CCD pixels
  std::int32_t joinedOffset = 0;                 // 0-based joined column of firstColumn
  std::uint64_t descriptorLength = 0;
  std::uint64_t recordLength = 0;
  std::int32_t pixels = 0;
  std::int32_t lines = 0;
};

struct AlosPrismView {
  std::filesystem::path folder;
  char view = 'N';
  std::string sceneId;
  std::vector<AlosCcdImage> ccds;
  std::int32_t width = 0, lines = 0;
  std::vector<float> columnMap;
  std::vector<float> lineShiftFirst, lineShiftLast;
  std::int32_t jitterStep = 50;
  std::array<std::vector<float>, 3> jitterColumnOffsets, jitterLineOffsets;  // left, centre, right
  pg::PushbroomModel rawModel;
  std::vector<pg::Vec3> rawLookTable;
  pg::PushbroomModel model;
  double calibrationRmsPx = 0, calibrationMaxPx = 0;
  std::array<double, 3> boresightArcsec{};
  double acrossScale = 1.0, alongWeight3 = 0.0, alongWeight4 = -1.0;
  std::vector<std::string> notes;

  // Column and line offsets of the jitter grids at an output position.
  PrismOffset JitterOffsets(double column, double line) const;

  // The joined, straightened, de-jittered image (the geometry of `model`),
  // written under "<path>.part" and put in place when complete. progress
  // receives (rows written, rows).
  bool WriteJoinedImage(const std::filesystem::path& path, std::string* error,
                        const std::function<void(int, int)>& progress) const;
};

std::optional<AlosPrismView> ReadAlosPrismView(const std::filesystem::path& folder,
                                               std::string* error);

// The stages that finish a read, in this order; false with the message in
// *error ends the read.
bool CalibrateAlosCamera(AlosPrismView& view, const AlosCamera& camera,
                         const std::vector<std::pair<std::int32_t, JaxaPolynomials>>& polynomials,
                         std::string* error);
bool BuildJoinedLookTable(AlosPrismView& view, const AlosCamera& camera, std::string* error);
bool StraightenAlosView(AlosPrismView& view, std::string* error);
bool TakeOutAlosJitter(AlosPrismView& view, std::string* error);

std::vector<pg::AttitudeSample> SmoothAttitude(const std::vector<pg::AttitudeSample>& samples,
                                               double windowStart, double windowEnd);

// The scene finder's names for the reader and the writer.
std::optional<AlosPrismView> ReadAlosPrism1B1(const std::filesystem::path& folder,
                                              std::string* error);
bool WriteAlosJoinedImage(const AlosPrismView& view, const std::filesystem::path& path,
                          const std::function<void(int, int)>& progress, std::string* error);

// The ALOS PRISM step of the scene finder: one scene per folder that reads,
// one message per folder that does not.
void AppendAlosPrismScenes(const std::vector<std::filesystem::path>& folders,
                           const SatelliteReadOptions& options, std::vector<std::string>* messages,
                           std::vector<SatelliteScene>& scenes);

}  // namespace lumetra::importers
