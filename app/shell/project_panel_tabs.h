#pragma once
// The row of tabs over the place the project panels share (the Project
// window, the layer manager and the coding panel, app/foundation/panel_places.h):
// while two or more of them stand there, one tab each, the front one marked;
// a click on a tab brings its panel to the front. A panel the operator moved
// or resized elsewhere has no tab. Its windows are found by their names.
#include <array>
#include <string>
#include <vector>

namespace lumetra {

class ProjectPanelTabs {
 public:
  // Once per frame, after the three panels are drawn.
  void Draw();
  // The titles of the tabs of the last frame, front one first (self-tests).
  const std::vector<std::string>& Shown() const { return shown_; }

 private:
  std::vector<std::string> shown_;
  std::string together_;                     // the panels sharing the place, as last logged
  std::array<std::array<float, 2>, 3> places_{};  // each tab's centre and title, as last logged
  std::array<std::string, 3> titles_;
};

}  // namespace lumetra
