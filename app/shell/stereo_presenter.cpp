/*
 * Runs the stereo output from the shell's frame loop and draws what lies over each eye. Step
 * starts the controller once and keeps it informed; Present then fetches the eye textures, fills
 * frame_ and has the output compose the frame. During that composition the output calls back for
 * each target, and DrawEyeOverlay paints it from frame_ and the current view geometry. The menu
 * methods do nothing until Step has set started_. Shutdown comes last, with the OpenGL context
 * still current.
 */
#include "app/shell/stereo_presenter.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/dense/dense_controller.h"
#include "app/display/stereo_desk_check.h"
#include "app/display/stereo_monitors.h"
#include "app/display/stereo_output_controller.h"
#include "app/display/stereo_output_menu.h"
#include "app/foundation/display_layout.h"
#include "app/foundation/log.h"
#include "app/foundation/overlay_renderer.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/image_stereo_link.h"
#include "app/shell/output_link.h"
#include "app/shell/status_bar.h"
#include "app/stereo/auto_z_controller.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

// Colour is left out of the comparison, so a mark that differs from the default only in colour
// still becomes the point cross and, being a copy, keeps that colour. Any other changed field
// returns the style untouched.
StereoMarkStyle MarkStyleOnOutput(const StereoMarkStyle& style, bool outputActive, int effectiveLayout) {
  const StereoMarkStyle defaults;
  const bool isDefault = style.shape == defaults.shape && style.ring == defaults.ring &&
                         style.radiusPx == defaults.radiusPx && style.crossArmHalfPx == defaults.crossArmHalfPx &&
                         style.thicknessPx == defaults.thicknessPx;
  if (!outputActive || effectiveLayout != static_cast<int>(DisplayLayout::BeamSplitterMirror) || !isDefault)
    return style;
  StereoMarkStyle mirror = style;
  mirror.shape = MarkShape::PointCross;
  mirror.radiusPx = 3;
  mirror.crossArmHalfPx = 20;
  mirror.thicknessPx = 3;
  return mirror;
}

// Integer division, then the limits: an eye 1080 high gives 30, one 400 high gives 11 and is
// raised to 16, one 2160 high gives 60 and is lowered to 48.
int HintFontHeight(int eyeHeight) { return std::clamp(eyeHeight / 36, 16, 48); }

// An empty eye size yields an empty rectangle instead of a division by zero. For a 960 x 1080
// rectangle at the origin, a 1920 x 1080 eye and a 400 x 40 texture, the label becomes 200 x 40;
// the margin rounds from 64.8 to 65, so it lands at x 380, y 975.
PixelRect HintPlace(const PixelRect& rect, int eyeWidth, int eyeHeight, int textureWidth, int textureHeight) {
  if (eyeWidth <= 0 || eyeHeight <= 0) return {};
  const int w = static_cast<int>(std::lround(double(textureWidth) * rect.width / eyeWidth));
  const int h = static_cast<int>(std::lround(double(textureHeight) * rect.height / eyeHeight));
  const int bottom = rect.y + rect.height - static_cast<int>(std::lround(0.06 * rect.height));
  return {rect.x + (rect.width - w) / 2, bottom - h, w, h};
}

// Members are initialised in the order the class declares them, not in the order listed here.
// controller_ and started_ must stay declared before outputLink_, which is built from both.
StereoPresenter::StereoPresenter(ImageStereoPanel& panel, AutoZController& autoZ, Host host)
    : host_(std::move(host)),
      autoZ_(autoZ),
      controller_(std::make_unique<StereoOutputController>()),
      deskCheck_(std::make_unique<StereoDeskCheck>()),
      panelLink_(std::make_unique<ImageStereoLink>(panel, autoZ)),
      outputLink_(std::make_unique<ControllerOutputLink>(*controller_, started_)) {}

// Defaulted here and not in the header, where the classes held by unique_ptr are only forward
// declared; deleting them needs their full definitions.
StereoPresenter::~StereoPresenter() = default;

StereoLink& StereoPresenter::PanelLink() { return *panelLink_; }

std::vector<PixelRect> StereoPresenter::EyeHostWindows() const {
  std::vector<PixelRect> windows;
  if (!started_ || !controller_->HasStereoOutput()) return windows;
  DesktopRect r;
  // The first pass asks for the stereo window, the second for the right eye's monitor. A rectangle
  // is added only when its query succeeds, so the result can hold one entry or none.
  for (const bool right : {false, true}) {
    if (right ? controller_->RightEyeMonitorRect(&r) : controller_->StereoWindowScreenRect(&r))
      windows.push_back({r.left, r.top, r.Width(), r.Height()});
  }
  return windows;
}

StereoOutputLink& StereoPresenter::OutputLink() { return *outputLink_; }

void StereoPresenter::Step() {
  GLFWwindow* window = host_.window();
  if (!window) return;
  // Runs without stored settings (the self-tests) never start the output.
  if (!started_) {
    if (!host_.settingsPersistent()) return;
    controller_->Init(
        window, &host_.settings, [](const std::string& line) { LogInfo("%s", line.c_str()); },
        [this](const char* reason) { host_.saveSettings(reason); });
    started_ = true;
  }
  // TakeWindowClosed stands first so that it is called on every started frame, even with the
  // stereo off. The host hears of the close before stereoFrame is asked below, so Update already
  // sees a switch-off made in that callback.
  if (controller_->TakeWindowClosed() && host_.stereoOn()) host_.outputClosed();
  controller_->Update(host_.stereoFrame());
  deskCheck_->Draw(*controller_, host_.settings, [this](const char* reason) { host_.saveSettings(reason); });
  DrawTrialWindow(*controller_);
  // The native stereo panel cannot be closed by the operator: the request is
  // taken and dropped; the Stereo menu switches the output off.
  TakePanelCloseRequest();
}

void StereoPresenter::Present(bool drawEyes) {
  StereoOutputLink& output = host_.output();
  if (!output.Created()) return;
  int w = 0, h = 0;
  if (!output.EyeSize(w, h)) return;
  const AppSettings& settings = host_.settings;
  StereoLink& stereo = host_.stereo();
  // Both textures stay 0 when no eyes are to be drawn. The frame is then not live, yet
  // ComposeFrame still runs and the overlay returns at once.
  unsigned left = 0, right = 0;
  if (drawEyes) stereo.RenderEyeTextures(w, h, settings.stereoFixedMark, left, right);
  const imagestereo::StereoViewGeometry* g = stereo.Geometry();
  // Cleared first so that no drawing texture of an earlier frame survives into one that is not
  // live.
  frame_ = {};
  frame_.live = left && right && g && g->ready;
  frame_.cloudPoints = host_.cloudPointsInStereo();
  frame_.eyeWidth = w;
  frame_.eyeHeight = h;
  if (frame_.live) host_.bakeEyes(w, h, frame_.drawing);
  DenseCloudController* dense = host_.dense();
  if (frame_.live && dense && g->pair) {
    // The override goes into a copy, so this frame's choice never reaches the stored settings. The
    // nodes are selected once, with the left eye's window, before either eye is drawn.
    AppSettings shown = settings;
    shown.denseShowStereo = frame_.cloudPoints;
    dense->SelectNodesForStereoView(*g->pair, g->EyeWindowForViewport(0, w, h, settings.stereoFixedMark), w, h,
                                    g->MarkHeight(), shown);
  }
  // OverlayDrawer is a plain function pointer, so the lambda may capture nothing and the presenter
  // travels through the context argument.
  output.ComposeFrame(
      left, right, w, h,
      [](void* context, int target, int x, int y, int width, int height, int targetWidth, int targetHeight) {
        StereoPresenter& self = *static_cast<StereoPresenter*>(context);
        const Frame& f = self.frame_;
        if (!f.live) return;
        const uint32_t drawing = (target == 0 || target == 1) ? f.drawing[target] : 0;
        self.DrawEyeOverlay(target, PixelRect{x, y, width, height}, targetWidth, targetHeight, f.eyeWidth,
                            f.eyeHeight, drawing);
      },
      this);
}

// Later layers cover earlier ones, so the order of the steps matters: cloud, baked drawing, traced
// areas, mark, readout, hint. Targets other than 0 and 1 skip the first three.
void StereoPresenter::DrawEyeOverlay(int target, const PixelRect& rect, int targetWidth, int targetHeight,
                                     int eyeWidth, int eyeHeight, uint32_t drawingTexture) {
  StereoLink& stereo = host_.stereo();
  const AppSettings& settings = host_.settings;
  const imagestereo::StereoViewGeometry* g = stereo.Geometry();
  if (!g || !g->ready || eyeWidth <= 0 || eyeHeight <= 0) return;
  const bool eye = target == 0 || target == 1;
  DenseCloudController* dense = host_.dense();
  if (eye && dense && g->pair && frame_.cloudPoints) {  // the shown cloud over the images, under the drawing
    dense->DrawCloudInEye(*g->pair, target, g->EyeWindowForViewport(target, eyeWidth, eyeHeight, settings.stereoFixedMark),
                         eyeWidth, eyeHeight, rect.x, rect.y, rect.width, rect.height, targetHeight, settings);
  }
  if (eye && drawingTexture && stereo.CadOverlay()) {
    DrawTextureRect(drawingTexture, rect, targetWidth, targetHeight, 0, 0, 1, 1, true, 1.0f);
  }
  const std::optional<pg::Vec3> mark = g->CursorWorldPoint();
  if (eye && dense && g->pair) {
    // The dense area, then the terrain check's fence being traced, laid on the
    // coarse surface where it has a height.
    const imagestereo::EyeWindow window =
        g->EyeWindowForViewport(target, eyeWidth, eyeHeight, settings.stereoFixedMark);
    const AreaPolygonTool* fence = host_.terrainFence ? host_.terrainFence() : nullptr;
    for (const AreaPolygonTool* tool : {static_cast<const AreaPolygonTool*>(&dense->area), fence}) {
      if (tool)
        tool->DrawStereoEye(*g->pair, target, window, {eyeWidth, eyeHeight, rect, targetWidth, targetHeight},
                            mark ? &*mark : nullptr, host_.coarseSurface());
    }
  }
  const pg::Vec2 cursor = g->CursorScreenPoint(eyeWidth, eyeHeight, settings.stereoFixedMark);
  const float x = rect.x + rect.width * float(cursor.x) / eyeWidth;
  // The cursor and rect count rows from the top, while the mark's y counts from the bottom of the
  // target. In a full target 1080 high, a cursor at row 270 gives 810.
  const float y = targetHeight - (rect.y + rect.height * float(cursor.y) / eyeHeight);
  const StereoMarkStyle m = MarkStyleOnOutput(settings.stereoMarkStyle, controller_->HasStereoOutput(),
                                              static_cast<int>(controller_->EffectiveLayout()));
  std::array<float, 4> colour = m.color;
  // A held mark turns grey but keeps its own opacity.
  if (host_.markHeld()) colour = {0.6f, 0.6f, 0.6f, m.color[3]};
  // The scales are separate because an eye may be squeezed in one direction: 1920 eye pixels
  // across 960 target pixels give sx 0.5 while sy can stay 1.
  const float sx = float(rect.width) / eyeWidth, sy = float(rect.height) / eyeHeight;
  DrawFloatingMark(targetWidth, targetHeight, x, y, static_cast<MarkStyle>(m.shape), m.radiusPx, m.crossArmHalfPx,
                   m.thicknessPx, m.ring, sx, sy, colour[0], colour[1], colour[2], colour[3], rect, false);
  // The automatic elevation's last result beside the mark, as on the plan.
  autoZ_.DrawEyeIndicator(targetWidth, targetHeight, x, y, std::max(m.radiusPx, m.crossArmHalfPx), sx, sy, rect);
  if (mark) {
    DrawEyeCoordinateReadout(m, rect, sx, target, targetHeight, mark->x, mark->y, mark->z);
  }
  // The stereo hint, low in the eye.
  const std::string hint = HintText();
  if (const uint32_t label = hintLabel_.Render(hint, HintFontHeight(eyeHeight), eyeWidth * 3 / 4)) {
    const PixelRect place =
        HintPlace(rect, eyeWidth, eyeHeight, hintLabel_.TextureWidth(), hintLabel_.TextureHeight());
    DrawTextureRect(label, place, targetWidth, targetHeight, 0, 1, 1, 0, false, 1.0f);
  }
}

// Shares hintLabel_ with the eyes, which render it again at their own size on the next overlay.
bool StereoPresenter::SaveHintPicture(const std::string& path) {
  if (!hintLabel_.Render(HintText(), 30, 900)) return false;
  return WriteHintPicture(path, hintLabel_.Pixels(), hintLabel_.TextureWidth(), hintLabel_.TextureHeight());
}

void StereoPresenter::DrawOutputStatus() {
  if (!started_) return;
  // The caption (stereo on or off, with the layout in force), then, while the
  // stereo is on, where it goes.
  const bool on = host_.stereoOn && host_.stereoOn();
  DrawStereoCaption(controller_.get(), on);
  // The qualification is needed: inside the class the bare name finds this member, which takes no
  // arguments.
  if (on) lumetra::DrawOutputStatus(*controller_, host_.settings);
}

void StereoPresenter::DrawMonitorMenu() {
  if (!started_) return;
  // The two flags select the part of the shared layout menu; DrawSupportMenu passes them the other
  // way round. Settings are saved only when the menu returns true.
  if (DrawDisplayLayoutMenu(*controller_, host_.settings, true, false)) {
    host_.saveSettings("stereo monitor chosen from the Stereo menu");
  }
}

void StereoPresenter::DrawSupportMenu() {
  if (!started_) return;
  ImGui::TextDisabled("%s", Translate("lmtr.menu.stereo.output_menu"));
  if (DrawDisplayLayoutMenu(*controller_, host_.settings, false, true)) {
    host_.saveSettings("stereo display settings changed from the Stereo menu");
  }
  ImGui::Separator();
  ImGui::TextDisabled("%s", Translate("lmtr.stereo.diagnostics_menu"));
  if (DrawCalibrationMenuItem(*controller_)) host_.saveSettings("stereo diagnostics changed from the Stereo menu");
}

void StereoPresenter::Shutdown() {
  if (started_) controller_->Shutdown();
  // Released even if the output never started, since SaveHintPicture can render the label without
  // it. started_ stays true, so a later Step would not call Init again.
  hintLabel_.Release();
}

}  // namespace lumetra
