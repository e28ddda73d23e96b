// The switches of the stereo work: stereo on and off, holding the mark, the
// Esc rule, the drawing's keys, fine pointing, centring the plan on the cursor
// and the pointer rules of the stereo view.
#include "app/cadhost/oblique_view.h"
#include "app/shell/stereo_switches.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/shell_clock.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

// The speed is an exponential average with a 0.08 s time constant, so one jittery frame hardly
// counts. At 5 pixels per 0.01 s frame the raw 500 px/s is smoothed to about 59 in the first frame
// and 111 in the second, past the limit of 60.
bool EdgePanTracker::Update(bool inBand, bool freeZoneBand, double dt, double mouseDelta) {
  if (!(dt > 0)) dt = 1.0 / 60.0;
  speed_ += (1.0 - std::exp(-dt / 0.08)) * (std::fabs(mouseDelta) / dt - speed_);
  // Reset leaves speed_ as it is, so a mouse that enters the band fast must first slow down before
  // its rest is counted.
  if (!inBand) {
    Reset();
    return false;
  }
  // Once rolling, moving the mouse inside the band does not stop the roll.
  if (rolling_) return true;
  stillTime_ = speed_ < 60.0 ? stillTime_ + dt : 0.0;
  if (stillTime_ > (freeZoneBand ? 0.2 : 0.4)) {
    rolling_ = true;
    LogInfo("[edge-pan] rolling: mouse still %.2f s in the %s", stillTime_,
            freeZoneBand ? "free zone's band" : "edge band");
  }
  return rolling_;
}

void StereoTrip::Over(double mouseX, double mouseY, double dt, double now, const Point& cursor) {
  dt = std::max(dt, 0.001);
  // Without a previous position the speed counts as 0; otherwise re-entering the view would look
  // like a jump.
  const double instant = hasPrevious_ ? std::hypot(mouseX - previousX_, mouseY - previousY_) / dt : 0.0;
  speed_ += std::min(dt / 0.1, 1.0) * (instant - speed_);
  previousX_ = mouseX;
  previousY_ = mouseY;
  hasPrevious_ = true;
  // The first frame of a visit is stored at any speed, later ones only below 300 px/s, so a jerk
  // leaves the point from before it. From rest, 10 pixels per 0.016 s frame smooth to 100, 184,
  // 255 and 314 px/s: the fourth frame is the first not stored.
  if (!tracking_ || speed_ < 300.0) {
    slow_ = cursor;
    slowTime_ = now;
    hasSlow_ = true;
  }
  tracking_ = true;
}

std::optional<StereoTrip::Point> StereoTrip::Left(bool justLeft, const std::optional<Point>& cursor, bool held,
                                                  double now, double pixelSize) {
  std::optional<Point> back;
  const double age = now - slowTime_;
  // The distance is taken in plan only, without z. With a pixelSize of 0.1 the cursor must be more
  // than 0.3 m from the slow point.
  if (tracking_ && justLeft && hasSlow_ && cursor && !held && age < 1.5 && pixelSize > 0 &&
      std::hypot(cursor->x - slow_.x, cursor->y - slow_.y) > 3 * pixelSize) {
    back = slow_;
    lastAge_ = age;
  }
  // slow_ may stay, because the next Over finds tracking_ false and overwrites it.
  tracking_ = false;
  hasPrevious_ = false;
  speed_ = 0;
  return back;
}

double PlanWidthOnCursor(double footprintWidth, double footprintHeight, double aspect, double currentWidth) {
  const double wanted = footprintWidth > 0 && footprintHeight > 0
                            ? std::max(footprintHeight * aspect, footprintWidth)
                            : 0.0;
  double f = currentWidth;
  // The negated test also replaces a NaN width. With wanted at 100, widths from 1 to 2000 stay and
  // 3000 becomes 120.
  if (wanted > 0 && (!(f > 0) || f > 20 * wanted || f < 0.01 * wanted)) f = 1.2 * wanted;
  return f;
}

bool DrawingEscEnds(bool cancelled, bool busy, const std::function<void()>& commandEscaped,
                    const std::function<bool()>& stereoEsc) {
  if (cancelled || busy) {
    if (commandEscaped) commandEscaped();
    return cancelled;
  }
  return stereoEsc && stereoEsc();
}

int EngineKeyCode(int key) {
  switch (key) {
    case ImGuiKey_Enter:
    case ImGuiKey_KeyPadEnter:
      return 13;
    case ImGuiKey_Escape:
      return 27;
    case ImGuiKey_Backspace:
      return 8;
    case ImGuiKey_Delete:
      return 46;
    case ImGuiKey_Insert:
      return 45;
    case ImGuiKey_Tab:
      return 9;
    case ImGuiKey_LeftArrow:
      return 37;
    case ImGuiKey_RightArrow:
      return 39;
    case ImGuiKey_UpArrow:
      return 38;
    case ImGuiKey_DownArrow:
      return 40;
    case ImGuiKey_PageUp:
      return 33;
    case ImGuiKey_PageDown:
      return 34;
    default:
      return 0;
  }
}

bool StereoSwitches::SetOn(bool on, const char* reason) {
  // The project analysis and the self-test scenarios switch it themselves,
  // and the stereo then draws into its own panel.
  on_ = on;
  // Cleared before the callback, which thus finds both flags final; holdChanged is not called for
  // this release.
  if (!on) held_ = false;
  if (host_.switched) host_.switched(on);
  LogInfo("[stereo] %s (%s)", on ? "on" : "off", reason ? reason : "?");
  return true;
}

void StereoSwitches::ToggleHold() {
  held_ = !held_;
  if (host_.holdChanged) host_.holdChanged(held_);
  if (host_.status) host_.status(Translate(held_ ? "lmtr.status.stereo_held" : "lmtr.status.stereo_resumed"));
  LogInfo("[stereo-hold] %s", held_ ? "held" : "resumed");
}

bool StereoSwitches::Esc() {
  if (!on_ || !host_.hasPair || !host_.hasPair()) return false;
  if (host_.commandBusy && host_.commandBusy()) return false;
  // Roaming goes first and leaves the hold alone, so holding the mark takes another Esc.
  if (host_.roaming && host_.roaming()) {
    if (host_.endRoaming) host_.endRoaming();
    return true;
  }
  // Without a source for the time, the huge difference keeps the two-second rule from applying.
  const double since = SteadySeconds() - (host_.lastCommandEsc ? host_.lastCommandEsc() : -1e300);
  if (!held_ && since < 2.0) {
    LogInfo("[stereo-hold] Esc %.1f s after an Esc that ended a command: the stereo keeps going", since);
    return true;
  }
  ToggleHold();
  return true;
}

DenseUnderStereo NextDenseUnderStereo(DenseUnderStereo was, bool cloudPoints, double ratio, bool otherCloud,
                                      bool surfaceNodes) {
  DenseUnderStereo next = was;
  // The negated test also turns the points off for a NaN ratio.
  if (!cloudPoints || !(ratio > 0)) {
    next.cloud = false;
  } else if (ratio > 3.0) {
    next.cloud = true;
  } else if (ratio < 2.5) {
    next.cloud = false;
  }
  // This needs the new cloud flag, so it comes last. With another cloud at ratio 2.7, the surface
  // is drawn if the points were drawn last frame and left out if not.
  next.surface = otherCloud && !next.cloud ? false : cloudPoints || surfaceNodes;
  return next;
}

}  // namespace lumetra
