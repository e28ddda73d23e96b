#pragma once
// The "Show:" strip over the plan, left of the blocks strip: the layers of the
// current block on and off, and an amber button for a product not made yet
// that opens the place where it is made.
#include <array>
#include <functional>

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra {

struct AppSettings;
class AccuracyController;
class DenseCloudController;

class PlanShowStrip {
 public:
  // What the strip needs of the program around it.
  struct Host {
    AppSettings* settings = nullptr;  // the plan layers' switches
    std::function<void(const char*)> saveSettings;
    // A project open with its drawing ready.
    std::function<bool()> drawingReady;
    // The blocks strip's screen rectangle (x, y, width, height); width 0 while not drawn.
    std::function<std::array<float, 4>()> blocksStrip;
    std::function<bool()> view3dOn;
    std::function<const pg::PhotoBlock*()> block;  // the stereo's block; null without one
    std::function<DenseCloudController*()> dense;
    std::function<bool()> drawingOrthophotos;  // orthophotos put into the drawing
    std::function<const AccuracyController*()> accuracy;
    std::function<void()> openDensePanel;
    std::function<void()> openAccuracy;
    // The project's base cloud handed to the contour lines: false when it is
    // not loaded or the contours did not take it.
    std::function<bool()> useBaseCloudForContours;
    // The Rotation button, for a block flown on the diagonal.
    std::function<bool()> navRotationOffered;
    std::function<bool()> navViewAligned;
    std::function<void()> alignNavView;
    std::function<bool()> cloudLayerShown;
    std::function<void()> togglePlanCloud;
  };
  // The layers the current block and the drawing offer.
  struct Offered {
    bool blockLoaded = false, satellite = false;
    bool ortho = false, dsm = false, dtm = false, cloud = false, reference = false, difference = false;
    bool comparable = false;  // references and surface products to compare
  };
  explicit PlanShowStrip(Host host);

  Offered Now() const;
  // Over the plan canvas at (left, top), once per frame.
  void Draw(float left, float top, float width, float height);

 private:
  Host host_;
};

}  // namespace lumetra
