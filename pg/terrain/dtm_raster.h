#pragma once
// The ground model of a dense cloud: a north-growing grid of heights with an
// optional provenance byte per cell, and its saved form beside the cloud's
// surface model (dtm.tif with the heights, dtm_mask.tif with the provenance).
// Row 0 is the SOUTH row in memory; the GeoTIFFs keep row 0 at the north and
// the reader and writer turn the rows over. A non-finite height means no height.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::terrain {

enum class DtmProvenance : uint8_t { None = 0, Measured = 1, Filled = 2, Extrapolated = 3 };

struct DtmFence;

struct GroundDtmRaster {
  bool valid = false;
  double originX = 0;  // west edge of column 0
  double originY = 0;  // south edge of row 0
  double cellSize = 0.5;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> heights;       // row-major, row 0 south; NaN: no height
  std::vector<uint8_t> provenance;  // DtmProvenance per cell, or empty

  void Reset();
  bool Usable() const { return valid && width > 0 && height > 0 && !heights.empty(); }
  bool IsEmpty() const { return !Usable(); }
  bool HasProvenance() const { return !heights.empty() && provenance.size() == heights.size(); }
  // Inside the covered rectangle of a usable raster.
  bool Contains(double x, double y) const;
  // Bilinear height between the four surrounding cell centres; false (z = 0)
  // within half a cell of the border or next to an empty cell.
  bool HeightAt(double x, double y, double& z) const;
  // The cells whose centre lies inside the fence, with or without a height.
  size_t CountCellsInside(const DtmFence& fence) const;
  double CellCentreX(int c) const { return originX + (c + 0.5) * cellSize; }
  double CellCentreY(int r) const { return originY + (r + 0.5) * cellSize; }
};

// Exponent test: NaN and the infinities alike.
inline bool HasHeight(float v) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof v);
  __builtin_memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7f800000u) != 0x7f800000u;
}

using TerrainProgress = std::function<void(float)>;

// The most cells a height raster read from a file may hold: a header that claims
// more (a corrupted or hostile file) is refused before anything is allocated.
inline constexpr int64_t kMaxReadRasterCells = 1'000'000'000;
// Whether a raster of that size may be read: both sides positive, within the limit.
inline bool RasterSizeReadable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxReadRasterCells;
}

std::filesystem::path DtmTifPath(const std::filesystem::path& folder);
std::filesystem::path DtmMaskTifPath(const std::filesystem::path& folder);
// Size and cell of a saved terrain without reading it; outputs untouched on false.
bool ProbeDtmTif(const std::filesystem::path& folder, int& width, int& height, double& cellSize);
// WKT of folder/dsm.tif; empty when it has none.
std::string ReadDsmProjection(const std::filesystem::path& folder);
// Both files present and not older than the cloud's octree metadata.
bool SavedTerrainIsCurrent(const std::filesystem::path& folder);
bool LoadSavedTerrain(const std::filesystem::path& folder, GroundDtmRaster& raster, const TerrainProgress& progress,
                      const std::atomic<bool>* cancel, std::string& error);
bool ReadTerrainFiles(const std::filesystem::path& heightFile, const std::filesystem::path& maskFile,
                      GroundDtmRaster& raster, const TerrainProgress& progress, const std::atomic<bool>* cancel,
                      std::string& error);
bool SaveTerrain(const std::filesystem::path& folder, const GroundDtmRaster& raster, const TerrainProgress& progress,
                 const std::atomic<bool>* cancel, std::string& error);

}  // namespace lumetra::terrain
