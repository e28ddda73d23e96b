/*
 * Divides the work between a detached worker, which looks for the photographs on disk, and the
 * thread that draws the plan. The paths are copied out of the block first, so the two sides share
 * only the ImageCheckJob. The keys change with the project, its block.json or the height, which
 * shows when an earlier check or set of outlines no longer fits. ChooseGuide reduces the state to
 * one text, and DrawGuideBox places it.
 */
#include "app/triangulation/plan_guide.h"

#include <imgui.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "base/worker.h"
#include "pg/footprint.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;

// An enabled image without a stereo path is passed on as an empty path, which the check counts as
// missing.
std::vector<fs::path> PhotographsToCheck(const pg::PhotoBlock& block) {
  std::vector<fs::path> paths;
  for (const pg::BlockImage& image : block.images)
    if (image.enabled) paths.push_back(image.stereoPath);
  return paths;
}

void RunImageCheck(ImageCheckJob& job, const std::vector<fs::path>& paths) {
  int missing = 0;
  fs::path folder;
  for (const fs::path& path : paths) {
    std::error_code ec;
    // With the error code a place that cannot be reached counts as missing instead of throwing
    // inside the worker.
    if (!path.empty() && fs::is_regular_file(path, ec)) continue;
    // The old value is compared, so only the first missing path sets the folder.
    if (missing++ == 0) folder = path.parent_path();
  }
  job.missing = missing;
  job.total = static_cast<int>(paths.size());
  job.folder = folder;
  if (missing > 0)
    LogInfo("[plan] %d of %d photographs not found (the first expected in %s)", missing, job.total,
            PathText(folder).c_str());
  // The other fields are not atomic; this store publishes them, so nothing may be written to the
  // job after it.
  job.done.store(true);
}

std::shared_ptr<ImageCheckJob> StartImageCheck(std::vector<fs::path> paths) {
  auto job = std::make_shared<ImageCheckJob>();
  // The lambda holds its own reference to the job, so the caller may drop its pointer while the
  // check runs.
  const lumetra::base::Status started = lumetra::base::Worker::StartDetached(
      "image check", [job, paths = std::move(paths)] { RunImageCheck(*job, paths); });
  if (started) return job;
  LogThreadRefused("plan", "the check of the photographs' places", started.message());
  return nullptr;
}

std::string GuideKey(const fs::path& project, const fs::path& blockJson) {
  std::string key = PathText(project) + "|";
  std::error_code ec;
  if (blockJson.empty()) return key;
  const fs::file_time_type time = fs::last_write_time(blockJson, ec);
  // Saving block.json again changes its time and so the key. The tick count serves only for
  // comparison.
  if (!ec) key += std::to_string(static_cast<long long>(time.time_since_epoch().count()));
  return key;
}

std::vector<PlanOutline> BuildFootprints(const pg::PhotoBlock& block, std::optional<double> height,
                                         const WorldToPlan& toPlan) {
  std::vector<PlanOutline> out;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    const pg::FrameCamera* camera = block.CameraOf(i);
    // Skipped images leave no gap, so an outline's index is not the image's index.
    if (!image.enabled || image.camera < 0 || !camera) continue;
    PlanOutline outline;
    if (height) {
      for (const pg::Vec2& p : pg::ImageFootprint(*camera, image.pose, *height, 0))
        outline.push_back(toPlan(p.x, p.y, *height));
    }
    // Fewer than three corners enclose no area. The single point left is what makes DrawFootprints
    // draw a marker, and it is projected with the camera's own height.
    if (outline.size() < 3) {
      const pg::Vec3& c = image.pose.center;
      outline = {toPlan(c.x, c.y, c.z)};
    }
    out.push_back(std::move(outline));
  }
  return out;
}

// Heights equal to two decimals share a key: 12.341 and 12.344 both give "|12.34".
std::string FootprintKey(const std::string& guideKey, std::optional<double> height) {
  if (!height) return guideKey + "|centres";
  char text[64];
  std::snprintf(text, sizeof text, "|%.2f", *height);
  return guideKey + text;
}

void DrawFootprints(ImDrawList* draw, float left, float top, float width, float height, double xmin, double ymin,
                    double xmax, double ymax, const std::vector<PlanOutline>& outlines) {
  // Written as a negated comparison so that NaN bounds are refused too; it also keeps the
  // divisions below from a zero span.
  if (!draw || !(xmin < xmax && ymin < ymax) || outlines.empty()) return;
  // Plan y grows upwards and screen y downwards, so ymax lands on the top edge.
  const auto screen = [&](const std::array<double, 2>& p) {
    return ImVec2(left + float((p[0] - xmin) / (xmax - xmin) * width),
                  top + float((ymax - p[1]) / (ymax - ymin) * height));
  };
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  std::vector<ImVec2> points;
  for (const PlanOutline& outline : outlines) {
    if (outline.size() > 1) {
      points.clear();
      for (const auto& p : outline) points.push_back(screen(p));
      draw->AddPolyline(points.data(), static_cast<int>(points.size()), IM_COL32(111, 245, 228, 112),
                        ImDrawFlags_Closed, 1.0f);
    } else if (outline.size() == 1) {
      const ImVec2 c = screen(outline.front());
      draw->AddCircleFilled(c, 4.0f, IM_COL32(111, 245, 228, 208), 12);
      draw->AddCircle(c, 9.0f, IM_COL32(111, 245, 228, 112), 16, 1.5f);
    }
  }
  draw->PopClipRect();
}

namespace {

// The key's text used as a format, cut at 1023 bytes.
std::string Format(const char* key, ...) {
  char text[1024];
  va_list args;
  va_start(args, key);
  // Each translation must take the caller's arguments in the same order and types, as the format
  // is known only at run time.
  std::vsnprintf(text, sizeof text, Translate(key), args);
  va_end(args);
  return text;
}

}  // namespace

// The order is the priority: missing photographs are reported even when no guide is needed, then
// come running jobs, then the ground.
GuideText ChooseGuide(const GuideState& s) {
  if (s.projectAndDrawing && s.checkCurrentAndDone && s.missing > 0) {
    if (s.missing < s.total)
      return {Format("lmtr.plan.guide_missing_some", s.missing, s.total, s.folder.c_str()), true};
    return {Format("lmtr.plan.guide_missing_all", s.folder.c_str()), true};
  }
  if (!s.needsGuide) return {};
  if (s.surfaceJob) {
    // Multiplying first keeps the integer division useful: 37 of 200 gives 3700 / 200 = 18, not 0.
    const int percent = s.surfaceTotal > 0 ? static_cast<int>(s.surfaceDone * 100 / s.surfaceTotal) : 0;
    return {Format("lmtr.plan.guide_surface", percent), false};
  }
  if (s.navigationCloudRunning) return {Format("lmtr.plan.guide_cloud"), false};
  if (s.groundDone) {
    if (!s.groundFound && !s.surfaceLoaded) return {Format("lmtr.plan.guide_unmeasured"), true};
    return {};
  }
  return {Format("lmtr.plan.guide_ground"), false};
}

float GuideWrapWidth(float fontSize, float canvasWidth) { return std::min(48 * fontSize, canvasWidth - 32); }

bool DrawGuideBox(ImDrawList* draw, float left, float top, float width, float height, const GuideText& guide) {
  if (!draw || guide.text.empty()) return false;
  const float wrap = GuideWrapWidth(ImGui::GetFontSize(), width);
  if (wrap < 50) return false;
  const char* begin = guide.text.c_str();
  const char* end = begin + guide.text.size();
  const ImVec2 size = ImGui::CalcTextSize(begin, end, false, wrap);
  // Text starts 8 pixels inside the box, and the box ends 16 pixels above the canvas bottom.
  const ImVec2 a(left + (width - size.x) / 2 - 8, top + height - size.y - 32);
  const ImVec2 b(a.x + size.x + 16, a.y + size.y + 16);
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  draw->AddRectFilled(a, b, IM_COL32(16, 24, 36, 224), 4.0f);
  draw->AddRect(a, b, guide.warning ? IM_COL32(255, 176, 48, 255) : IM_COL32(111, 245, 228, 160), 4.0f, 0, 1.5f);
  // The wrap width must be the one used for measuring, or the lines would break differently and
  // leave the box.
  draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(a.x + 8, a.y + 8),
                guide.warning ? IM_COL32(255, 216, 144, 255) : IM_COL32(232, 244, 242, 255), begin, end, wrap);
  draw->PopClipRect();
  return true;
}

}  // namespace lumetra::triangulation
