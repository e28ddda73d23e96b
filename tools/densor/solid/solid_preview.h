// solid_preview.png: a small picture of the solid surface seen from above,
// its heights lit from the north-west in grey and transparent where the
// surface has none, rows from the north. The main program shows it while the
// surface is made; it stays beside mesh.ply afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

inline constexpr const char* kSolidPreviewName = "solid_preview.png";
inline constexpr int kSolidPreviewSide = 512;  // pixels of the longer side at most

// The north-up grid of a picture of a ground rectangle (min x, min y, max x,
// max y): square cells, the longer side in at most maxSide of them, at least
// one cell a side. An empty or not finite rectangle gives no cells.
struct PreviewGrid {
  double west = 0, north = 0, cell = 1;
  int width = 0, height = 0;
};
PreviewGrid PreviewGridFor(const double rect[4], int maxSide = kSolidPreviewSide);

// RGBA pixels of a height grid (emptyValue where there is none) shaded as
// above; the slope is taken over the cell size in ground units, and the range
// of the light over the surface is spread over the greys.
std::vector<std::uint8_t> ShadedHeightsRgba(const std::vector<float>& heights, int width, int height, double cell,
                                            float emptyValue);

// Writes the PNG of the pixels to path, atomically; false with the reason.
bool WritePreviewPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, int width, int height,
                     std::string* error);

// The picture of the whole mesh over its own plan extent, written atomically.
bool WriteSolidPreview(const std::filesystem::path& path, const SurfaceMesh& mesh, const double offset[3],
                       std::string* error);

// The picture of a surface that forms piece by piece (the tiles of a solid
// build): each piece replaces the cells whose centres lie in its rectangle.
class SolidPreviewPicture {
 public:
  SolidPreviewPicture() = default;
  explicit SolidPreviewPicture(const double rect[4], int maxSide = kSolidPreviewSide);
  bool empty() const { return grid_.width == 0 || grid_.height == 0; }
  const PreviewGrid& grid() const { return grid_; }
  // Draws the mesh into the cells of rect (scene coordinates; null for all).
  void Draw(const SurfaceMesh& mesh, const double offset[3], const double* rect);
  bool Write(const std::filesystem::path& path, std::string* error) const;

 private:
  PreviewGrid grid_;
  std::vector<float> heights_;
};

}  // namespace lumetra::dense
