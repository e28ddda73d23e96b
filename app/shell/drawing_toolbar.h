#pragma once
// The program's own buttons of the drawing toolbar, as data: which exist, in
// which order and with which gaps, and whether each is enabled and selected in
// a given state. The panel draws them and acts on the clicked id.
#include <functional>
#include <string>
#include <vector>

namespace lumetra {

class StereoLink;

struct DrawingToolbarState {
  bool drawingUsable = false;  // a drawing is open and no modal job runs
  bool denseAvailable = false;  // a project is open for the dense products
  bool denseAreaAvailable = false;  // the dense area can be traced on the plan
  bool densePanelOpen = false;
  bool areaTracing = false;
  bool view3dAvailable = false;  // the 3D view can be entered or left
  bool view3dOn = false;
  bool stereoAvailable = false;  // drawing open, a pair, a stereo output
  bool stereoOn = false;
  bool linked = false;  // stereo on with a valid view geometry
  bool navigationOnCloud = false;
  bool denseCloudLoaded = false;
  bool referenceGrid = false;  // a reference surface with a non-empty grid
  bool pairOpen = false;
  bool cadOverlay = false;
  bool freeZone = false;
  int autoZMode = 1;
  bool blockLoaded = false;
};

struct DrawingToolbarItem {
  std::string id;       // "##tbStereoOn"
  int icon = -1;        // icon number, -1 when the button draws its own
  const char* caption;  // translation key
  float gap = 2;        // pixels before the item
  bool selected = false;
  bool enabled = false;
  const char* tooltip;  // translation key
  bool groupStart = false;  // the "Stereo" group label comes before it
};

// A point cloud to navigate on: linked, and a dense cloud or a reference grid.
bool CloudAvailable(const DrawingToolbarState& state);

std::vector<DrawingToolbarItem> DrawingToolbarItems(const DrawingToolbarState& state);

// The row of those buttons at the top of the drawing panel: drawn from the
// state its host reports each frame, the clicked button carried out at once.
class DrawingToolbar {
 public:
  // What the toolbar needs of the program around it.
  struct Host {
    std::function<DrawingToolbarState()> state;
    std::function<StereoLink&()> stereo;  // the shell's stereo, never null
    std::function<void()> toggleDensePanel;
    // Starts tracing the dense area, or cancels the tracing under way.
    std::function<void(bool tracing)> toggleDenseArea;
    std::function<void()> toggleView3d;
    std::function<void(bool on)> setStereoEnabled;
    // Runs a program action by its id (the automatic-elevation switch).
    std::function<bool(const std::string& id)> runAction;
    std::function<void(const std::string&)> setStatus;
    // The engine's general command strip, drawn before the program's buttons.
    std::function<void()> drawCommandStrip;
  };
  explicit DrawingToolbar(Host host) : host_(std::move(host)) {}

  // Inside the drawing panel's window, at the cursor.
  void Draw();
  // What the buttons are drawn from this frame.
  DrawingToolbarState State() const { return host_.state(); }

 private:
  Host host_;
};

}  // namespace lumetra
