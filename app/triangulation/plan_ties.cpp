/*
 * Keeps a bundle view file in memory and draws its tie points and cameras over the plan. Refresh
 * decides when the file must be read again and then fills the data, the draw order and the height
 * range together. Draw only reads these, and does nothing until a block judged oblique has been
 * loaded. The caller supplies the mapping from world to screen.
 */
#include "app/triangulation/plan_ties.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "pg/frame_camera.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;

void TieColour(double t, float rgb[3]) {
  // std::clamp would let NaN through, so a non-finite t becomes 0 first; even plus infinity comes
  // out blue.
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  double r = 0, g = 0, b = 0;
  // The halves meet in green at 0.5. At t = 0.25 green and blue are both 0.5, stored as 0.625.
  if (t < 0.5) {
    g = 2 * t;
    b = 1 - 2 * t;
  } else {
    r = 2 * (t - 0.5);
    g = 1 - 1.2 * (t - 0.5);
  }
  rgb[0] = float(0.25 + 0.75 * r);
  rgb[1] = float(0.25 + 0.75 * g);
  rgb[2] = float(0.25 + 0.75 * b);
}

void PlanTies::Refresh(const fs::path& path, std::int64_t nowNs) {
  // A changed path is looked at immediately; the same path waits a full second.
  if (path == path_ && nowNs - lastCheckNs_ <= 999'999'999) return;
  lastCheckNs_ = nowNs;
  std::error_code ec;
  bool exists = false;
  fs::file_time_type time{};
  bool timeRead = false;
  if (!path.empty()) {
    exists = fs::exists(path, ec) && !ec;
    if (exists) {
      time = fs::last_write_time(path, ec);
      timeRead = !ec;
    }
  }
  // The last two conditions drop the data of a file whose time can no longer be read, and try an
  // existing file that failed to load again at each check.
  const bool reset = path != path_ || (timeRead && (!timeKnown_ || time != time_)) || (!timeRead && loaded_) ||
                     (exists && !loaded_);
  if (!reset) return;
  path_ = path;
  time_ = timeRead ? time : fs::file_time_type{};
  timeKnown_ = timeRead;
  loaded_ = drawn_ = false;
  data_ = pg::BundleView{};
  order_.clear();
  if (!exists) return;
  std::string message;
  if (!pg::ReadBundleView(path, data_, &message)) {
    LogInfo("[plan-ties] %s not read: %s", PathText(path).c_str(), message.c_str());
    data_ = pg::BundleView{};
    return;
  }
  loaded_ = true;
  drawn_ = IsObliqueBlock(data_);
  order_.resize(data_.tiePoints.size());
  // Sorted from low to high, so higher points are painted over lower ones and drawing every n-th
  // point thins all heights evenly.
  std::iota(order_.begin(), order_.end(), 0u);
  std::sort(order_.begin(), order_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return data_.tiePoints[a].z < data_.tiePoints[b].z; });
  std::vector<double> heights;
  heights.reserve(data_.tiePoints.size());
  for (const pg::BundleViewTiePoint& t : data_.tiePoints) heights.push_back(t.z);
  zmin_ = Quantile(heights, 0.02);
  // The quantiles keep outliers from stretching the ramp, and the 0.1 keeps the span that Draw
  // divides by above zero.
  zmax_ = std::max(Quantile(std::move(heights), 0.98), zmin_ + 0.1);
  LogInfo("[plan-ties] %s: %zu tie points, %zu images, %s block%s", PathText(path).c_str(), data_.tiePoints.size(),
          data_.images.size(), drawn_ ? "oblique" : "nadir", drawn_ ? ": drawn on the plan" : "");
}

void PlanTies::Draw(ImDrawList* draw, float left, float top, float width, float height,
                    const ToScreen& toScreen) const {
  if (!loaded_ || !drawn_ || !draw) return;
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  const std::size_t step = Step();
  const double span = zmax_ - zmin_;
  for (std::size_t i = 0; i < order_.size(); i += step) {
    const pg::BundleViewTiePoint& t = data_.tiePoints[order_[i]];
    float sx = 0, sy = 0;
    if (!toScreen(t.x, t.y, sx, sy)) continue;
    // The margin of 2 exceeds the half size of 1.5, so a square partly in view is kept.
    if (sx < left - 2 || sx > left + width + 2 || sy < top - 2 || sy > top + height + 2) continue;
    float rgb[3];
    TieColour((t.z - zmin_) / span, rgb);
    draw->AddRectFilled(ImVec2(sx - 1.5f, sy - 1.5f), ImVec2(sx + 1.5f, sy + 1.5f),
                        ImGui::ColorConvertFloat4ToU32(ImVec4(rgb[0], rgb[1], rgb[2], 0.9f)));
  }
  const ImU32 white = IM_COL32(255, 255, 255, 224);
  for (const pg::BundleViewImage& im : data_.images) {
    if (!im.oriented) continue;
    float cx = 0, cy = 0;
    if (!toScreen(im.centre.x, im.centre.y, cx, cy)) continue;
    draw->AddCircleFilled(ImVec2(cx, cy), 4, white, 12);
    const auto axis = OpticalAxis(im);
    if (!axis) continue;
    const double w = std::hypot(axis->x, axis->y);
    // Written as a negation so that NaN is skipped too; a camera looking straight down keeps its
    // dot but gets no line.
    if (!(w > 0.001)) continue;
    float ax = 0, ay = 0;
    // Mapping a second point one world unit along the view direction gives its direction on
    // screen, whatever rotation or flip the mapping holds.
    if (!toScreen(im.centre.x + axis->x / w, im.centre.y + axis->y / w, ax, ay)) continue;
    const float f = std::hypot(ax - cx, ay - cy);
    if (!(f > 0.001f)) continue;
    // The line shows the tilt in pixels, independent of zoom: about 20 at 45 degrees.
    const float length = float(28 * w);
    draw->AddLine(ImVec2(cx, cy), ImVec2(cx + (ax - cx) / f * length, cy + (ay - cy) / f * length), white, 1.5f);
  }
  draw->PopClipRect();
}

}  // namespace lumetra::triangulation
