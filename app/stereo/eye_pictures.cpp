/*
 * Renders the two eyes of a stereo panel, measures how far the mark's projection falls from the
 * cursor, and saves the result as BMP files. SaveEyePictures runs the chain: the panel renders two
 * GL textures, ReadTextureRgba copies them to memory, the hooks add cloud and drawing,
 * DrawMarkCross marks the cursor, and Anaglyph joins both eyes before WriteBmp24 stores them.
 * Pictures stay bottom row first from the GL read to the 24-bit file, so no step there flips rows,
 * while screen points count y downwards. The GL calls need a current context.
 */
#include "app/stereo/eye_pictures.h"

#include <GL/gl.h>

#include <cmath>

#include "app/foundation/log.h"
#include "base/atomic_file.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/stereo_pair.h"

namespace lumetra {

namespace {

// Shifting keeps the result independent of the host's byte order: 2880054 with 4 bytes becomes 36
// F2 2B 00 in hex. Keep bytes at 4 or below, since shifting a 32-bit value by 32 is undefined.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void DrawMarkCross(RgbaPicture& picture, int width, int height, int x, int y) {
  // y counts from the top but rows are stored from the bottom, so in a 30-row picture y 15 is row
  // 14.
  const int row = height - y - 1;
  const auto put = [&](int px, int py) {
    // Without the test on px, a point past the right border would land at the start of the next
    // stored row.
    if (px < 0 || py < 0 || px >= width || py >= height) return;
    std::uint8_t* p = &picture[(static_cast<size_t>(py) * width + px) * 4];
    p[0] = 40;
    p[1] = 255;
    p[2] = 120;
    p[3] = 255;
  };
  for (int k = -14; k <= 14; ++k) {
    if (std::abs(k) <= 4) continue;
    for (int l = -1; l <= 1; ++l) {
      put(x + k, row + l);
      put(x + l, row + k);
    }
  }
}

// The output takes the left picture's size; where the right one is shorter, the remaining pixels
// stay zero, alpha included. The sums are computed as int, so three channels of 255 do not wrap,
// and the division truncates.
RgbaPicture Anaglyph(const RgbaPicture& left, const RgbaPicture& right) {
  RgbaPicture out(left.size());
  for (size_t i = 0; i + 3 < left.size() && i + 3 < right.size(); i += 4) {
    out[i] = static_cast<std::uint8_t>((left[i] + left[i + 1] + left[i + 2]) / 3);
    out[i + 1] = out[i + 2] = static_cast<std::uint8_t>((right[i] + right[i + 1] + right[i + 2]) / 3);
    out[i + 3] = 255;
  }
  return out;
}

bool WriteBmp24(const std::filesystem::path& path, const RgbaPicture& picture, int width, int height) {
  if (width <= 0 || height <= 0 || picture.size() < static_cast<size_t>(width) * height * 4) return false;
  // BMP rows must fill a multiple of 4 bytes: width 3 gives 9 bytes, rounded up to 12, while width
  // 1200 gives 3600 and needs no padding.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
  std::string file;
  file.reserve(54 + imageBytes);
  file += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset where the
  // pixels start.
  PutLittleEndian(file, 54 + imageBytes, 4);
  PutLittleEndian(file, 0, 4);
  PutLittleEndian(file, 54, 4);
  PutLittleEndian(file, 40, 4);
  PutLittleEndian(file, static_cast<std::uint32_t>(width), 4);
  PutLittleEndian(file, static_cast<std::uint32_t>(height), 4);  // positive: bottom row first
  PutLittleEndian(file, 1, 2);
  PutLittleEndian(file, 24, 2);
  PutLittleEndian(file, 0, 4);
  PutLittleEndian(file, imageBytes, 4);
  PutLittleEndian(file, 2835, 4);
  PutLittleEndian(file, 2835, 4);
  PutLittleEndian(file, 0, 4);
  PutLittleEndian(file, 0, 4);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = &picture[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x) {
      file.push_back(static_cast<char>(row[x * 4 + 2]));
      file.push_back(static_cast<char>(row[x * 4 + 1]));
      file.push_back(static_cast<char>(row[x * 4]));
    }
    file.append(rowBytes - static_cast<std::uint32_t>(width) * 3, '\0');
  }
  return base::WriteFileAtomic(path, file).ok();
}

bool WriteHintPicture(const std::string& path, const std::vector<unsigned char>& rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return false;
  const std::uint32_t bytes = 4u * static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
  std::string file = "BM";
  PutLittleEndian(file, 54 + bytes, 4);
  PutLittleEndian(file, 0, 4);
  PutLittleEndian(file, 54, 4);
  PutLittleEndian(file, 40, 4);
  PutLittleEndian(file, static_cast<std::uint32_t>(width), 4);
  // The negative height is what marks the rows as top-down; in two's complement a height of 2 is
  // stored as FE FF FF FF.
  PutLittleEndian(file, static_cast<std::uint32_t>(-height), 4);  // top-down rows
  PutLittleEndian(file, 1, 2);
  PutLittleEndian(file, 32, 2);
  // These are the six remaining 4-byte header fields. Zero means no compression, and the image
  // size may be zero for uncompressed pixels.
  file.append(24, '\0');
  for (size_t i = 0; i < bytes; i += 4) {
    file.push_back(static_cast<char>(rgba[i + 2]));
    file.push_back(static_cast<char>(rgba[i + 1]));
    file.push_back(static_cast<char>(rgba[i]));
    file.push_back(static_cast<char>(rgba[i + 3]));
  }
  return base::WriteFileAtomic(path, file).ok();
}

RgbaPicture ReadTextureRgba(unsigned texture, int width, int height) {
  if (texture == 0 || width <= 0 || height <= 0) return {};
  RgbaPicture pixels(static_cast<size_t>(width) * height * 4);
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The buffer has exactly width * height * 4 bytes, so rows must follow one another without gaps;
  // an alignment of 8 would pad rows of odd width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The call takes no size and copies the whole of level 0, so width and height must be those of
  // the texture for the buffer to fit.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return pixels;
}

bool SaveEyePictures(ImageStereoPanel& panel, const std::string& name, int width, int height,
                     double* markInvariant, const EyePictureHooks& hooks) {
  if (!panel.HasPair() || !panel.GeometrySetUp()) return false;
  if (!name.empty() && hooks.enableEngineProjection) hooks.enableEngineProjection();
  unsigned leftTexture = 0, rightTexture = 0;
  if (!panel.RenderEyeTextures(width, height, true, leftTexture, rightTexture)) return false;
  const imagestereo::StereoViewGeometry& g = panel.geometry;
  const pg::Vec2 cursor = g.CursorScreenPoint(width, height, true);
  const std::optional<pg::Vec3> mark = g.CursorWorldPoint();
  double invariant = 0;
  for (int eye = 0; eye < 2; ++eye) {
    // This value stays when there is no ground point or the eye cannot project it. The larger of
    // the two distances is reported, so 0.2 and 0.5 give 0.5, and one eye without a projection
    // gives 1e9.
    double distance = 1e9;
    if (mark) {
      if (const std::optional<pg::Vec2> p = panel.currentPair->ProjectGround(eye, *mark)) {
        const pg::Vec2 s = imagestereo::ImageToScreen(g.EyeWindowForViewport(eye, width, height, true), *p);
        distance = std::hypot(s.x - cursor.x, s.y - cursor.y);
      }
    }
    invariant = std::max(invariant, distance);
  }
  // Set before any file is written, so the caller has the measurement even when a write fails; the
  // earlier returns leave it untouched.
  if (markInvariant) *markInvariant = invariant;
  if (name.empty()) return true;

  std::array<RgbaPicture, 2> eyes{ReadTextureRgba(leftTexture, width, height),
                                  ReadTextureRgba(rightTexture, width, height)};
  if (panel.OnCloud() && hooks.drawCloud) {
    const std::array<unsigned, 2> textures{leftTexture, rightTexture};
    for (int eye = 0; eye < 2; ++eye) {
      RgbaPicture withCloud;
      // An accepted cloud picture replaces the eye's whole picture, so this has to run before the
      // drawing and the cross, which it would erase. One of another size is dropped and the plain
      // eye kept.
      if (hooks.drawCloud(eye, textures[static_cast<size_t>(eye)], g.EyeWindowForViewport(eye, width, height, true),
                          withCloud) &&
          withCloud.size() == eyes[static_cast<size_t>(eye)].size()) {
        eyes[static_cast<size_t>(eye)] = std::move(withCloud);
      }
    }
  }
  bool cadDrawn = false;
  if (hooks.bakeDrawing) {
    for (int eye = 0; eye < 2; ++eye) {
      RgbaPicture layer;
      if (!hooks.bakeDrawing(eye, g.EyeWindowForViewport(eye, width, height, true), layer) ||
          layer.size() != eyes[static_cast<size_t>(eye)].size()) {
        continue;
      }
      cadDrawn = true;
      RgbaPicture& picture = eyes[static_cast<size_t>(eye)];
      for (size_t i = 0; i < picture.size(); i += 4) {
        // Alpha works as a mask here: a pixel with any alpha above 0 replaces the colour
        // completely, without blending.
        if (layer[i + 3] == 0) continue;
        picture[i] = layer[i];
        picture[i + 1] = layer[i + 1];
        picture[i + 2] = layer[i + 2];
      }
    }
  }
  const int cx = static_cast<int>(std::lround(cursor.x)), cy = static_cast<int>(std::lround(cursor.y));
  // Both eyes get the cross at the same pixel, on top of cloud and drawing. The anaglyph is built
  // afterwards so that it contains all of them.
  for (RgbaPicture& picture : eyes) DrawMarkCross(picture, width, height, cx, cy);
  const RgbaPicture anaglyph = Anaglyph(eyes[0], eyes[1]);
  const bool written = WriteBmp24(name + "_L.bmp", eyes[0], width, height) &&
                       WriteBmp24(name + "_R.bmp", eyes[1], width, height) &&
                       WriteBmp24(name + "_anaglyph.bmp", anaglyph, width, height);
  LogInfo("[smoke-shots] %s_L/_R/_anaglyph.bmp: cursor z %.3f, CAD %s, mark invariant %.4f px", name.c_str(),
          g.MarkHeight(), cadDrawn ? "in the eyes" : "off", invariant);
  return written;
}

bool CenterStereoOnModelArea(ImageStereoPanel& panel) {
  if (!panel.HasPair()) return false;
  if (!panel.GeometrySetUp()) {
    unsigned left = 0, right = 0;
    // Called for its effect of setting up the geometry; the result is ignored because the check
    // below decides.
    panel.RenderEyeTextures(1200, 800, true, left, right);
  }
  if (!panel.GeometrySetUp()) return false;
  const double h = panel.geometry.MarkHeight();
  const pg::Polygon area = panel.currentPair->ModelArea(h, 0.1);
  if (area.size() < 3) return false;
  pg::Vec2 mean;
  for (const pg::Vec2& v : area) mean = mean + v;
  // This is the mean of the corners, not the centre of gravity of the area, so closely spaced
  // corners pull it towards them.
  mean = (1.0 / static_cast<double>(area.size())) * mean;
  panel.geometry.SetMagnification(1);
  return panel.VisitPoint({mean.x, mean.y, h});
}

}  // namespace lumetra
