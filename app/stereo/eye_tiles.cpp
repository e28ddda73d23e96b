/*
 * Chooses the resolution level of a tiled raw image for one eye and builds the screen quads of the
 * tiles that can be visible in its window. Two mappings run in opposite directions: screen points
 * go through the epipolar image to raw pixels to find the level and the tile range, and tile
 * corners go from level to raw to epipolar to screen to place the quads. Satellite pairs use the
 * pair's own mapping for the way back, other pairs a homography per eye.
 */
#include "app/stereo/eye_tiles.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pg/rpc_sensor.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {

std::optional<pg::Vec2> ScreenToRaw(const pg::StereoPair& pair, int eye, const EyeWindow& window,
                                    pg::Vec2 screen) {
  return pair.EpipolarToSource(eye, ScreenToImage(window, screen));
}

void RawSize(const pg::StereoPair& pair, int eye, double& width, double& height) {
  if (const pg::RpcSensor* sensor = pair.sensors[static_cast<std::size_t>(eye)].get()) {
    width = sensor->WidthPx();
    height = sensor->HeightPx();
    return;
  }
  const pg::FrameCamera& camera = pair.eyes[static_cast<std::size_t>(eye)].camera;
  width = camera.widthPx;
  height = camera.heightPx;
}

// Clamps before the cast so that far-off coordinates cannot overflow.
int FloorToInt(double v) { return static_cast<int>(std::floor(std::clamp(v, -1e9, 1e9))); }

}  // namespace

// Measures how many raw pixels one screen pixel spans at the window centre and takes the last
// level whose scale does not exceed that. With scales 1, 2, 4, 8 and a span of 5 the result is
// level 2. This relies on levels running from fine to coarse; level 0 is the answer when zoomed in
// or when a point cannot be mapped.
int ChooseTileLevel(const pg::StereoPair& pair, int eye, const ImageTileSource& source,
                    const EyeWindow& window) {
  const pg::Vec2 c{window.width / 2.0, window.height / 2.0};
  const auto centre = ScreenToRaw(pair, eye, window, c);
  const auto right = ScreenToRaw(pair, eye, window, {c.x + 1, c.y});
  const auto below = ScreenToRaw(pair, eye, window, {c.x, c.y + 1});
  if (!centre || !right || !below) return 0;
  const double m = std::max(pg::Length(*right - *centre), pg::Length(*below - *centre));
  int level = 0;
  for (int i = 1; i < source.LevelCount(); ++i) {
    if (source.Levels()[static_cast<std::size_t>(i)].scaleX <= m) level = i;
  }
  return level;
}

std::vector<TileQuad> BuildTileQuads(const pg::StereoPair& pair, int eye,
                                     const ImageTileSource& source, int imageIndex, int level,
                                     const EyeWindow& window) {
  std::vector<TileQuad> quads;
  if (eye < 0 || eye > 1 || level < 0 || level >= source.LevelCount()) return quads;
  double wr = 0, hr = 0;
  RawSize(pair, eye, wr, hr);

  // The range starts as the whole raw image and is narrowed only when all four window corners can
  // be mapped. Otherwise the box would be incomplete and visible tiles could be missed.
  double xmin = 0, ymin = 0, xmax = wr, ymax = hr;
  const double w = window.width, h = window.height;
  bool all = true;
  double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
  for (const pg::Vec2 s : {pg::Vec2{0, 0}, pg::Vec2{w, 0}, pg::Vec2{w, h}, pg::Vec2{0, h}}) {
    const auto p = ScreenToRaw(pair, eye, window, s);
    if (!p) {
      all = false;
      break;
    }
    bx0 = std::min(bx0, p->x);
    by0 = std::min(by0, p->y);
    bx1 = std::max(bx1, p->x);
    by1 = std::max(by1, p->y);
  }
  if (all) {
    xmin = std::max(bx0, 0.0);
    ymin = std::max(by0, 0.0);
    xmax = std::min(bx1, wr);
    ymax = std::min(by1, hr);
  }
  // Also ends here when the window lies beside the image, for example when bx1 is negative and
  // xmin has been raised to 0.
  if (!(xmin < xmax) || !(ymin < ymax)) return quads;

  const ImageTileSource::Level& lv = source.Levels()[static_cast<std::size_t>(level)];
  const double sx = lv.scaleX, sy = lv.scaleY;
  const int tx0 = std::max(FloorToInt(xmin / sx / kTileSize), 0);
  // An xmax exactly on the image border can give an index one past the last column, which the
  // minimum removes.
  const int tx1 = std::min(FloorToInt(xmax / sx / kTileSize), source.TileColumns(level) - 1);
  const int ty0 = std::max(FloorToInt(ymin / sy / kTileSize), 0);
  const int ty1 = std::min(FloorToInt(ymax / sy / kTileSize), source.TileRows(level) - 1);

  const bool satellite = pair.IsSatellite();
  const pg::Mat3& hm = pair.homographies[static_cast<std::size_t>(eye)];
  static constexpr float kUnit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int ty = ty0; ty <= ty1; ++ty) {
    for (int tx = tx0; tx <= tx1; ++tx) {
      const double x0 = tx * kTileSize, y0 = ty * kTileSize;
      // Tiles at the right and lower border are cut at the level's size, and texture coordinate 1
      // then lies on the cut edge.
      const double x1 = std::min<double>(lv.width, x0 + kTileSize);
      const double y1 = std::min<double>(lv.height, y0 + kTileSize);
      const pg::Vec2 levelCorners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      TileQuad q;
      q.key = {imageIndex, level, tx, ty};
      bool valid = true;
      for (int c = 0; c < 4 && valid; ++c) {
        const pg::Vec2 raw{levelCorners[c].x * sx, levelCorners[c].y * sy};
        pg::Vec2 epi;
        // Stays 1 for satellite pairs, whose texture coordinates are therefore interpolated
        // plainly.
        double W = 1;
        if (satellite) {
          const auto e = pair.SourceToEpipolar(eye, raw);
          valid = e.has_value();
          if (valid) epi = *e;
        } else {
          W = hm.m[2][0] * raw.x + hm.m[2][1] * raw.y + hm.m[2][2];
          // A corner with W of 0 or less has no usable image position, so the whole tile is left
          // out.
          valid = W > 0;
          if (valid) {
            epi = {(hm.m[0][0] * raw.x + hm.m[0][1] * raw.y + hm.m[0][2]) / W,
                   (hm.m[1][0] * raw.x + hm.m[1][1] * raw.y + hm.m[1][2]) / W};
          }
        }
        if (!valid) break;
        const pg::Vec2 s = ImageToScreen(window, epi);
        q.corners[c][0] = static_cast<float>(s.x);
        q.corners[c][1] = static_cast<float>(s.y);
        // u/W, v/W and 1/W vary linearly across the projected tile, whereas u and v do not.
        // Dividing the first two by the third at each pixel gives the right texture position:
        // corner (1, 1) with W 2 is stored as (0.5, 0.5, 0.5).
        q.uvw[c][0] = static_cast<float>(kUnit[c][0] / W);
        q.uvw[c][1] = static_cast<float>(kUnit[c][1] / W);
        q.uvw[c][2] = static_cast<float>(1 / W);
      }
      if (valid) quads.push_back(q);
    }
  }
  // Squared distance from the mean of the four corners to the window centre; the root is not
  // needed for comparing.
  const auto distance = [&](const TileQuad& q) {
    double mx = 0, my = 0;
    for (const auto& c : q.corners) {
      mx += c[0] / 4.0;
      my += c[1] / 4.0;
    }
    return (mx - w / 2) * (mx - w / 2) + (my - h / 2) * (my - h / 2);
  };
  // Tiles nearest the centre come first, and equally distant ones keep their row and column order,
  // so the same view gives the same sequence.
  std::stable_sort(quads.begin(), quads.end(), [&](const TileQuad& a, const TileQuad& b) {
    return distance(a) < distance(b);
  });
  return quads;
}

}  // namespace lumetra::imagestereo
