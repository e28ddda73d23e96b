#pragma once
// The axes triad in the drawing canvas's corner, with the buttons that turn
// the 3D view to a side: a small child window over the canvas that keeps the
// canvas window's layout as it was.
#include <functional>

namespace lumetra {

class ObliqueView;

class OrientationTriad {
 public:
  struct Host {
    // The project's drawing is open in its engine view.
    std::function<bool()> drawingReady;
    // The drawing panel shows the 3D view in place of the plan.
    std::function<bool()> view3dOn;
    std::function<void()> toggleView3d;
    // The 3D view's camera while it has one.
    std::function<ObliqueView*()> view3d;
  };
  explicit OrientationTriad(Host host) : host_(std::move(host)) {}

  // Once per frame over the canvas; its origin and size in screen pixels.
  void Draw(float left, float top, float width, float height);

 private:
  // A small child window over the canvas at the point less pivot times its
  // size; the canvas window's layout is kept. Always paired with EndOverlay.
  bool BeginOverlay(const char* id, float x, float y, float pivotX, float pivotY);
  void EndOverlay(const char* id);

  Host host_;
  struct OverlayLayout {
    float cursorPos[2], prevLine[2], maxPos[2], lineSize[2], lineOffset[2];
  } layout_{};
};

}  // namespace lumetra
