#pragma once
// The shown cloud in the two eyes of the stereo view: the nodes under the
// view, chosen before the pair is presented, and each eye drawn through its
// epipolar camera into its viewport. The plan's nodes are kept beside them,
// so that each view's request keeps the other's nodes asked for.
#include <cstdint>
#include <vector>

#include "app/dense/node_cache.h"
#include "app/dense/point_renderer.h"

namespace lumetra {

namespace pg {
struct StereoPair;
}
namespace imagestereo {
struct EyeWindow;
}

class StereoCloud {
 public:
  // The stereo pair's eye as the point renderer sees it.
  static cloudview::EyeView EyeViewOf(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window);
  // Chooses and asks for the nodes the stereo view shows: eye 0's window
  // grown by 15 % on every side, cast to the ground at the mark height.
  void SelectNodesForStereoView(NodeCache& octree, const pg::StereoPair& pair, const imagestereo::EyeWindow& window,
                                int width, int height, double markHeight);
  // Draws the selection into one eye's viewport of the current framebuffer
  // (x, y from its top left, the framebuffer's height given).
  void DrawInEye(NodeCache& octree, cloudview::PointRenderer& renderer, const pg::StereoPair& pair, int eye,
                 const imagestereo::EyeWindow& window, int width, int height, int x, int y, int viewportWidth,
                 int viewportHeight, int framebufferHeight, float pointSize) const;
  // The plan's nodes: asked for with the stereo view's own, which stay asked for.
  void RequestWithPlan(NodeCache& octree, const std::vector<int32_t>& planNodes);
  // The 3D view's nodes asked for first, the stereo view's after them.
  void RequestWith3d(NodeCache& octree, const std::vector<int32_t>& view3dNodes) const;
  void Clear() {
    selection.clear();
    planSelection.clear();
  }
  void ClearSelection() { selection.clear(); }
  const std::vector<int32_t>& Selection() const { return selection; }

 private:
  std::vector<int32_t> selection, planSelection;
};

}  // namespace lumetra
