// The rebuilt-roofs mask of the shown layer on the plan.
#include <GL/gl.h>
#include <gdal.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/dense/roof_mask.h"
#include "app/foundation/gl_texture.h"
#include "app/foundation/log.h"
#include "pg/gdal_quiet.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// The longer side of the mask as the graphics card holds it.
constexpr int kRoofMaskSide = 4096;

// The mask codes shown, each with its colour; the others (0 unchanged, 3 and 5) are not.
bool RoofMaskColour(uint8_t code, uint8_t rgba[4]) {
  switch (code) {
    case 1: rgba[0] = 48, rgba[1] = 208, rgba[2] = 240; break;   // hole filled: cyan
    case 2: rgba[0] = 255, rgba[1] = 154, rgba[2] = 32; break;   // measure replaced: orange
    case 4: rgba[0] = 42, rgba[1] = 92, rgba[2] = 255; break;    // water made flat: blue
    case 6: rgba[0] = 176, rgba[1] = 80, rgba[2] = 224; break;   // not measurable: violet
    default: return false;
  }
  rgba[3] = 150;
  return true;
}

}  // namespace

void RoofMaskLayer::LoadRoofMask(const fs::path& path) {
  image.rgba.clear();
  image.rgba.shrink_to_fit();
  image.width = image.height = 0;
  image.uploadPending = true;
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  GDALAllRegister();
  pg::QuietGdalErrors quiet;
  GDALDatasetH data = GDALOpen(path.string().c_str(), GA_ReadOnly);
  if (!data) {
    LogError("dense", "cannot open the roof mask %s", path.string().c_str());
    return;
  }
  double gt[6];
  const int width = GDALGetRasterXSize(data), height = GDALGetRasterYSize(data);
  // Any grid along the axes is shown, whichever way its rows and columns run;
  // cells without a size cover no ground.
  if (GDALGetGeoTransform(data, gt) != CE_None || gt[2] != 0 || gt[4] != 0 || !std::isfinite(gt[1]) ||
      !std::isfinite(gt[5]) || gt[1] == 0 || gt[5] == 0 || width < 1 || height < 1 || GDALGetRasterCount(data) < 1) {
    GDALClose(data);
    return;
  }
  // Worked out in 64 bits: a file may claim sides up to the largest int.
  const int64_t longest = std::max(width, height);
  const int f = static_cast<int>(std::max<int64_t>(1, (longest + kRoofMaskSide - 1) / kRoofMaskSide));
  const int w = static_cast<int>((int64_t{width} + f - 1) / f), h = static_cast<int>((int64_t{height} + f - 1) / f);
  // A row is read in pieces of at most kRowPiece cells, whatever width the
  // file claims.
  constexpr int kRowPiece = 1 << 20;
  std::vector<uint8_t> codes(static_cast<size_t>(w) * h, 0), row(static_cast<size_t>(std::min(width, kRowPiece)));
  GDALRasterBandH band = GDALGetRasterBand(data, 1);
  bool marked = false, readable = true;
  for (int r = 0; r < height && readable; ++r) {
    uint8_t* out = &codes[static_cast<size_t>(r / f) * w];
    for (int64_t first = 0; first < width; first += kRowPiece) {
      const int count = static_cast<int>(std::min<int64_t>(kRowPiece, width - first));
      if (GDALRasterIO(band, GF_Read, static_cast<int>(first), r, count, 1, row.data(), count, 1, GDT_Byte, 0, 0) !=
          CE_None) {
        readable = false;
        break;
      }
      for (int i = 0; i < count; ++i) {
        const uint8_t code = row[static_cast<size_t>(i)];
        const int c = static_cast<int>((first + i) / f);
        if ((code == 1 || code == 2 || code == 4 || code == 6) && code > out[c]) out[c] = code, marked = true;
      }
    }
  }
  GDALClose(data);
  if (!marked) return;
  image.rgba.assign(codes.size() * 4, 0);
  for (size_t i = 0; i < codes.size(); ++i) RoofMaskColour(codes[i], &image.rgba[4 * i]);
  image.width = w;
  image.height = h;
  image.minX = gt[0];
  image.maxX = gt[0] + width * gt[1];
  image.maxY = gt[3];
  image.minY = gt[3] + height * gt[5];
  LogInfo("[dense] roof mask %s: %dx%d, shown at %dx%d", path.string().c_str(), width, height, w, h);
}

void RoofMaskLayer::DrawRoofMask(ImDrawList* draw, float x, float y, float width, float height, double xmin,
                                 double ymin, double xmax, double ymax) {
  if (image.uploadPending) {
    image.uploadPending = false;
    if (image.rgba.empty()) {
      if (image.texture != 0) {
        const GLuint name = image.texture;
        glDeleteTextures(1, &name);
        image.texture = 0;
      }
    } else {
      image.texture =
          UploadRgbaTextureInto(image.texture, image.rgba.data(), image.width, image.height, false);
      image.rgba.clear();
      image.rgba.shrink_to_fit();
    }
  }
  if (!draw || image.texture == 0 || !(xmin < xmax) || !(ymin < ymax)) return;
  auto screenX = [&](double wx) { return static_cast<float>(x + (wx - xmin) / (xmax - xmin) * width); };
  auto screenY = [&](double wy) { return static_cast<float>(y + (ymax - wy) / (ymax - ymin) * height); };
  draw->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(image.texture)),
                 ImVec2(screenX(image.minX), screenY(image.maxY)),
                 ImVec2(screenX(image.maxX), screenY(image.minY)), ImVec2(0, 0), ImVec2(1, 1));
  draw->PopClipRect();
}

void RoofMaskLayer::ReleaseGl() {
  if (image.texture != 0) {
    const GLuint name = image.texture;
    glDeleteTextures(1, &name);
    image.texture = 0;
  }
}

}  // namespace lumetra
