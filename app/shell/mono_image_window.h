#pragma once
// The image window: the left eye of the stereo pair for an ordinary monitor,
// with the stereo cursor, the middle-button pan, the wheel's zoom and
// parallax, a left click that measures the point under the mark, and the
// drawing's keys while it has the keyboard or the mouse.
#include <functional>
#include <string>

namespace lumetra {

class StereoLink;
struct AppSettings;

class MonoImageWindow {
 public:
  struct Host {
    std::function<StereoLink&()> stereo;
    AppSettings& settings;
    bool& open;  // the window is shown; its close box clears it
    // One stereo zoom step with the plan in step (factor > 1 zooms in).
    std::function<void(double factor)> zoomStereoStep;
    std::function<void()> mouseOver;  // the mouse is over a view of the drawing this frame
    std::function<bool()> commandRunning;
    std::function<void(const std::string&)> cadMessage;
    // The mark's point as the running command's next point.
    std::function<void()> feedClickToCommand;
    // The drawing's keys (Enter, Space, Esc, Backspace, ...) while the window
    // has the keyboard or the mouse.
    std::function<void()> drawingKeys;
    // The mark's height was moved by the operator (Shift and the wheel): the
    // automatic elevation and the plan cursor keep it.
    std::function<void()> markHeightChanged;
  };
  explicit MonoImageWindow(Host host);
  // Once per frame while open.
  void Draw();

 private:
  Host host_;
  bool dragging_ = false;  // the middle button pans the picture
};

}  // namespace lumetra
