// The navigation state of the stereo view and the arithmetic that ties the
// screen to the stereo model of the pair shown: where the view is centred,
// metres per screen pixel, the cursor, the floating mark's height, and per eye
// the part of its epipolar image that fills the viewport. No image data, no
// OpenGL; user-interface thread.
//
// Model frame: world = rotation * model + origin. For a frame pair that is
// neither plan-levelled nor a satellite pair it is the pair's epipolar frame
// (origin the base midpoint, z along the epipolar z axis); otherwise model is
// world. A screen offset (dx, dy) pixels from the viewport's centre is the
// model-plane offset metresPerPixel * (dx * ex - dy * ey), ex and ey being the
// epipolar x and y axes in the model plane (ScreenAxes).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {
struct StereoPair;
}

namespace lumetra::imagestereo {

// What one eye shows in a viewport: the epipolar image point at its centre and
// epipolar pixels per screen pixel. Default: image point (0, 0), scale 1.
struct EyeWindow {
  double imageX = 0;
  double imageY = 0;
  double scale = 1;
  int width = 1;
  int height = 1;
};

pg::Vec2 ImageToScreen(const EyeWindow& window, pg::Vec2 image);
pg::Vec2 ScreenToImage(const EyeWindow& window, pg::Vec2 screen);

struct StereoViewGeometry {
  const pg::StereoPair* pair = nullptr;  // not owned; kept alive by the panel while shown
  int viewportWidth = 0;
  int viewportHeight = 0;
  pg::Vec2 centre;             // model-plane point at the viewport's centre
  double metresPerPixel = 1;
  pg::Vec2 cursor;             // viewport pixels, x right, y down
  double navigationHeight = 0;  // model height of the floating mark
  bool ready = false;          // the view's point projects into both eyes
  bool epipolarFrame = false;
  pg::Mat3 rotation;           // model to world
  pg::Vec3 origin;

  void SetModelFrame(const pg::StereoPair* newPair);
  // ex, ey of the current model frame; (1, 0), (0, 1) without a pair.
  void ScreenAxes(pg::Vec2& ex, pg::Vec2& ey) const;

  // Shows a pair fitted to the viewport; heightHint is used outside the
  // epipolar frame, reference (a world point) helps pick the epipolar height.
  void FitPair(const pg::StereoPair* newPair, int width, int height, double heightHint,
               std::optional<pg::Vec3> reference = std::nullopt);
  // Shows another pair keeping the world point under the screen point.
  void SwitchPair(const pg::StereoPair* newPair, pg::Vec3 world, pg::Vec2 screen);
  // The world point under the screen point at the point's own height; false
  // when an eye does not see it.
  bool PlaceUnderScreenPoint(pg::Vec3 world, pg::Vec2 screen);
  void Resize(int width, int height);
  void SetCursor(pg::Vec2 screen);
  pg::Vec2 CursorScreenPoint(int width, int height, bool centred) const;
  std::optional<pg::Vec3> CursorModelPoint() const;
  std::optional<pg::Vec3> CursorWorldPoint() const;
  double MarkHeight() const;

  EyeWindow EyeWindowAt(int eye, pg::Vec2 modelCentre, int width, int height) const;
  EyeWindow CurrentEyeWindow(int eye) const;
  EyeWindow EyeWindowForViewport(int eye, int width, int height, bool onCursor) const;
  double ImagePixelsPerMetre() const;
  // Screen pixels per epipolar pixel of the left eye; 1 when undefined.
  double Magnification() const;
  // Clamped to 1/64 .. 64; the model point under the cursor stays.
  void SetMagnification(double magnification);
  void PanPixels(double dx, double dy);
  pg::Vec2 PlanAxis() const;
  double ImageParallax() const;
  // Moves the mark in height until the screen parallax under the cursor has
  // changed by pixels (a tenth of it when fine) times factor.
  void StepParallax(double pixels, bool fine, double factor);
  void SetMarkHeight(double z);
  // Puts the mark on a world point that stays under the cursor's screen
  // pixel (the view moves beneath it); false, with nothing changed, without a
  // ready view or when an eye does not see the point.
  bool PlaceMarkOn(pg::Vec3 world);
  bool CentreOnPoint(pg::Vec3 world, bool force);
  void CentreExactly(pg::Vec3 world);
  // The magnification at which the model fills a viewport of that size; 0 in
  // the epipolar frame or when it cannot be told.
  double FitMagnification(int width, int height) const;
  // World x, y of a w x h screen rectangle's corners (top-left, top-right,
  // bottom-right, bottom-left) on the mark's plane; empty without a pair.
  std::vector<pg::Vec2> ScreenRectCorners(int width, int height, bool aroundCursor) const;
  std::vector<pg::Vec2> ViewportCorners() const;
  // An eye's image corners (inset by a fraction) on the model plane at z, in
  // the epipolar frame only; empty when a corner fails.
  std::vector<pg::Vec2> EyeFootprintAt(int eye, double z, double inset) const;

  // Both eyes see the world point.
  bool BothEyesSee(pg::Vec3 world) const;
  pg::Vec3 ModelToWorld(pg::Vec3 model) const;
  pg::Vec3 WorldToModel(pg::Vec3 world) const;
};

}  // namespace lumetra::imagestereo
