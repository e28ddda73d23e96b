#pragma once
// The shown layer's rebuilt-roofs mask (dsm_fill.tif) on the plan: holes
// filled cyan, measures replaced orange, water made flat blue, not measurable
// violet.
#include <cstdint>
#include <filesystem>
#include <vector>

struct ImDrawList;

namespace lumetra {

// The mask as the plan shows it: one RGBA cell per block of f x f cells of
// the file (f keeps the longer side within 4096), coloured by the strongest
// change in the block; its pixels until they go to the graphics card, then
// its texture.
struct RoofMaskImage {
  std::vector<uint8_t> rgba;
  int32_t width = 0, height = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;  // ground extent of the whole file
  unsigned texture = 0;
  bool uploadPending = false;
};

class RoofMaskLayer {
 public:
  // Read anew, an old mask dropped; a missing or unreadable file leaves none.
  void LoadRoofMask(const std::filesystem::path& path);
  // The mask over the plan's screen rectangle showing the world rectangle given.
  void DrawRoofMask(ImDrawList* draw, float x, float y, float width, float height, double xmin, double ymin,
                    double xmax, double ymax);
  // The pixels dropped (the shown layer goes); the texture stays until ReleaseGl.
  void Drop() {
    image.rgba.clear();
    image.width = image.height = 0;
  }
  // Deletes the texture; with the program's GL context current.
  void ReleaseGl();
  const RoofMaskImage& Image() const { return image; }
  bool Has() const { return image.texture != 0 || !image.rgba.empty(); }

 private:
  RoofMaskImage image;
};

}  // namespace lumetra
