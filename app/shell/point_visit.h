#pragma once
// The visit of a typed point (Stereo > Visit point): the window opens with
// the point under the mark, or the centre of the plan, lists the ground
// points of the stereo's block and sends the plan and the stereo to the
// point asked for; the outcome goes into the window's message line.
#include <functional>
#include <optional>

#include "app/stereo/visit_point_window.h"

namespace lumetra::pg {
struct PhotoBlock;
struct Vec2;
}

namespace lumetra {

class GroundPointsPanel;
class StereoNavigator;

class PointVisit {
 public:
  // What the visit needs of the program around it.
  struct Host {
    std::function<StereoNavigator&()> navigator;
    // The stereo panel's block (null without one) and its generation.
    std::function<const pg::PhotoBlock*()> block;
    std::function<unsigned()> blockGeneration;
    // The ground points window's panel; null before it is made.
    std::function<GroundPointsPanel*()> groundPoints;
    // The middle of the plan view in world coordinates, when there is a view.
    std::function<std::optional<pg::Vec2>()> planViewCentre;
  };
  explicit PointVisit(Host host);

  // Opens the window; its open flag is the navigator's visitWindowOpen.
  void Start();
  // Once per frame while the drawing is ready.
  void Draw();
  // Each frame without a drawing: an open window closes and the mark it held
  // is free again.
  void CloseWithoutDrawing();
  // The window's fields, point list and message, kept between openings.
  VisitPointWindow& Window() { return window_; }

 private:
  Host host_;
  VisitPointWindow window_;
};

}  // namespace lumetra
