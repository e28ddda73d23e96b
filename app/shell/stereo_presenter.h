#pragma once
// The stereo as the shell reaches it: the image panel as the shell's stereo,
// the stereo output with its desk check (started on the first frame with a
// window of a run with stored settings, told every frame after whether the
// stereo view is on), and each frame handed to the output: both eyes with the
// drawing baked into them, the dense cloud and the dense area, the floating
// mark, the coordinate readout and the stereo hint drawn over each eye.
//
// User-interface thread only; Present and Shutdown with the main window's
// OpenGL context current.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/pixel_rect.h"
#include "app/stereo/stereo_hint_label.h"

struct GLFWwindow;

namespace lumetra {

namespace surface {
struct CoarseSurface;
}

class AreaPolygonTool;
class AutoZController;
class ControllerOutputLink;
class DenseCloudController;
class ImageStereoLink;
class ImageStereoPanel;
class StereoDeskCheck;
class StereoLink;
class StereoOutputController;
class StereoOutputLink;
struct AppSettings;
struct StereoMarkStyle;

// The floating mark as drawn on the output: on the beam-splitter mirror the
// default small point is hard to find, so while that output is active the
// default look gives way to a larger point cross; a look the operator chose
// is kept.
StereoMarkStyle MarkStyleOnOutput(const StereoMarkStyle& style, bool outputActive, int effectiveLayout);

// The stereo hint over one eye's target rectangle: its text is rendered in
// eye pixels (font of a 36th of the eye height, 16 to 48, wrapped at three
// quarters of the eye width) and scaled with the eye to the rectangle,
// centred across it with its bottom 6 % of the rectangle's height above the
// rectangle's bottom.
int HintFontHeight(int eyeHeight);
PixelRect HintPlace(const PixelRect& rect, int eyeWidth, int eyeHeight, int textureWidth, int textureHeight);

class StereoPresenter {
 public:
  struct Host {
    AppSettings& settings;
    std::function<GLFWwindow*()> window;
    std::function<bool()> settingsPersistent;
    std::function<void(const char* reason)> saveSettings;
    // The stereo view is on; the frame shows the stereo (the view on, the
    // drawing ready, a current pair and no modal job).
    std::function<bool()> stereoOn;
    std::function<bool()> stereoFrame;
    // The output's window was closed from outside the program while the stereo was on.
    std::function<void()> outputClosed;
    // The shell's stereo and output (a test may have put its own in their place).
    std::function<StereoLink&()> stereo;
    std::function<StereoOutputLink&()> output;
    // The dense cloud's points go over the eyes this frame.
    std::function<bool()> cloudPointsInStereo;
    // The drawing baked into both eyes' textures at that size.
    std::function<void(int w, int h, uint32_t drawing[2])> bakeEyes;
    std::function<DenseCloudController*()> dense;  // null before the dense windows made it
    std::function<const surface::CoarseSurface*()> coarseSurface;
    std::function<bool()> markHeld;
    std::function<std::string()> hintText;
    // The terrain check's fence being traced; null when there is none.
    std::function<const AreaPolygonTool*()> terrainFence;
  };
  StereoPresenter(ImageStereoPanel& panel, AutoZController& autoZ, Host host);
  ~StereoPresenter();
  StereoPresenter(const StereoPresenter&) = delete;
  StereoPresenter& operator=(const StereoPresenter&) = delete;

  // The image panel and the output controller as the shell's links.
  StereoLink& PanelLink();
  StereoOutputLink& OutputLink();
  // The output has been started (never in a run without stored settings).
  bool Started() const { return started_; }
  StereoOutputController& Controller() { return *controller_; }
  // The desktop rectangles of the output's host windows for the eyes; empty
  // while the output shows no stereo.
  std::vector<PixelRect> EyeHostWindows() const;

  // Once per frame: starts the output when it may, takes a close of its
  // window, tells it whether the stereo is on and draws the desk check and
  // the trial window.
  void Step();
  // Hands this frame to the output (drawEyes: the stereo frame is live).
  // Nothing until the output exists.
  void Present(bool drawEyes);
  // The short status text of the stereo (the mark held, following locked, no
  // roaming, no pair, the point reached, roaming) that is drawn over each
  // eye; empty when there is none.
  std::string HintText() const { return host_.hintText(); }
  // The current hint rendered at 30 pixels, wrapped at 900, written as a
  // 32-bit BMP; false when there is no hint or the file cannot be written.
  bool SaveHintPicture(const std::string& path);
  // The output's state (the on/off caption; where the stereo goes only
  // while it is on), its monitor choice and its support items, drawn inside
  // the open Stereo menu; nothing before the output started.
  void DrawOutputStatus();
  void DrawMonitorMenu();
  void DrawSupportMenu();
  // Releases the output and the hint's texture while the context still exists.
  void Shutdown();

 private:
  // What is drawn over one target of a stereo frame: the cloud and the
  // drawing (eyes only), the dense area, the floating mark, the coordinate
  // readout and the hint.
  void DrawEyeOverlay(int target, const PixelRect& rect, int targetWidth, int targetHeight, int eyeWidth,
                      int eyeHeight, uint32_t drawingTexture);

  Host host_;
  const AutoZController& autoZ_;  // its last result ringed beside the mark
  std::unique_ptr<StereoOutputController> controller_;
  std::unique_ptr<StereoDeskCheck> deskCheck_;
  bool started_ = false;
  std::unique_ptr<ImageStereoLink> panelLink_;
  std::unique_ptr<ControllerOutputLink> outputLink_;
  // What the overlay of the frame being composed draws.
  struct Frame {
    bool live = false;
    int eyeWidth = 0, eyeHeight = 0;
    uint32_t drawing[2] = {0, 0};
    bool cloudPoints = false;  // the cloud's points go over the eyes
  } frame_;
  StereoHintLabel hintLabel_;
};

}  // namespace lumetra
