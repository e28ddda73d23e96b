// The tone window, the engine's projection callbacks and the scale queries.
#include <imgui.h>

#include <cmath>
#include <limits>

#include "app/foundation/translate.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/tone_controls.h"
#include "pg/stereo_pair.h"

namespace lumetra {

// Draws the tone settings and answers the engine's and the panel's questions about projection and
// scale. Tone edits go straight into the panel's fields, and the state is saved once at the end of
// a frame in which something changed. The two static callbacks receive the panel as an untyped
// context and run through its open pair, converting between map and world coordinates when a map
// system is set. The scale queries only read the panel and answer 0 when they have no scale to
// give.
void ImageStereoPanel::DrawToneWindow() {
  bool changed = false;
  ImGui::TextUnformatted(Translate("lmtr.stereo.tone_all"));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.stereo.tone_all_tip"));
  imagestereo::ToneControls("##toneAll", toneAll, changed);
  ImGui::Separator();
  // A virtual pair has image indices of -1, so only the common tone can be edited on it.
  if (!block || !currentPair || currentImages.first < 0) {
    ImGui::TextWrapped("%s", Translate("lmtr.stereo.tone_no_pair"));
  } else {
    for (int eye = 0; eye < 2; ++eye) {
      const int image = EyeImage(eye);
      if (image < 0) continue;
      const std::string& label = block->images[static_cast<size_t>(image)].label;
      ImGui::TextUnformatted(TranslateFormat(eye == 0 ? "lmtr.stereo.tone_left" : "lmtr.stereo.tone_right", label.c_str()));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.stereo.tone_image_tip"));
      const auto it = imageTone.find(label);
      imagestereo::ImageTone tone = it != imageTone.end() ? it->second : imagestereo::ImageTone{};
      // Stored only on an edit, so images merely shown add no entry to the count on the reset
      // button.
      if (imagestereo::ToneControls(eye == 0 ? "##toneLeft" : "##toneRight", tone, changed)) imageTone[label] = tone;
    }
  }
  ImGui::BeginDisabled(imageTone.empty());
  if (ImGui::Button(TranslateFormat("lmtr.stereo.tone_reset_images", static_cast<int>(imageTone.size())))) {
    imageTone.clear();
    changed = true;
  }
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", Translate("lmtr.stereo.tone_reset_images_tip"));
  }
  if (changed) SaveState();
}

// Takes map coordinates and returns 1 on success. On 0 the outputs are left untouched.
int ImageStereoPanel::ProjectForEngine(void* context, int eye, double x, double y, double z, double* u, double* v) {
  auto* panel = static_cast<ImageStereoPanel*>(context);
  if (!panel || !panel->currentPair || eye < 0 || eye > 1 || !u || !v) return 0;
  pg::Vec3 world{x, y, z};
  if (panel->mapSystem && panel->mapSystem->mapToWorld) world = panel->mapSystem->mapToWorld(world);
  const std::optional<pg::Vec2> p = panel->currentPair->ProjectGround(eye, world);
  if (!p) return 0;
  *u = p->x;
  *v = p->y;
  return 1;
}

int ImageStereoPanel::UnprojectForEngine(void* context, int eye, double u, double v, double z, double* x, double* y,
                                         double* zOut) {
  auto* panel = static_cast<ImageStereoPanel*>(context);
  if (!panel || !panel->currentPair || eye < 0 || eye > 1 || !x || !y || !zOut) return 0;
  const pg::StereoPair& pair = *panel->currentPair;
  const std::shared_ptr<const MapConversion> map = panel->mapSystem;
  if (!map || !map->worldToMap) {
    const std::optional<pg::Vec3> w = pair.ImageToGround(eye, {u, v}, z);
    if (!w) return 0;
    *x = w->x;
    *y = w->y;
    *zOut = w->z;
    return 1;
  }
  // The height asked for is a map height: the world height is adjusted until
  // the map height of the ground point matches it.
  double h = z;
  pg::Vec3 mapPoint;
  // With a map 10 m above the world and z = 110, the first round gives map height 120 and lowers h
  // to 100; the second gives 110 and h stays.
  for (int round = 0; round < 4; ++round) {
    const std::optional<pg::Vec3> w = pair.ImageToGround(eye, {u, v}, h);
    if (!w) return 0;
    mapPoint = map->worldToMap(*w);
    h += z - mapPoint.z;
  }
  *x = mapPoint.x;
  *y = mapPoint.y;
  *zOut = z;
  return 1;
}

double ImageStereoPanel::StereoPixelSize() const {
  return currentPair && GeometrySetUp() ? geometry.metresPerPixel : 0;
}

// Uses the enabled frame camera nearest in plan: its height difference to the point over its focal
// length in pixels. 500 m at 5000 px gives 0.1 m per pixel.
double ImageStereoPanel::GroundSampleAt(pg::Vec3 point) const {
  if (!block) return 0;
  double best = std::numeric_limits<double>::infinity();
  double sample = 0;
  for (int i = 0; i < static_cast<int>(block->images.size()); ++i) {
    const pg::BlockImage& image = block->images[static_cast<size_t>(i)];
    const pg::FrameCamera* camera = block->CameraOf(i);
    if (!image.enabled || !camera || !(camera->fxPx > 0)) continue;
    const double d = std::hypot(image.pose.center.x - point.x, image.pose.center.y - point.y);
    if (d < best) {
      best = d;
      sample = std::abs(image.pose.center.z - point.z) / camera->fxPx;
    }
  }
  return sample;
}

}  // namespace lumetra
