#pragma once
// The eye pictures as the operator sees the stereo: the engine's projection
// switched on first, the dense cloud drawn into both eyes while the stereo
// navigates on it and its relief does not stand for it, and the drawing baked
// into each eye.
#include <filesystem>
#include <functional>
#include <string>

struct GLFWwindow;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

struct AppSettings;
class CadEyeDrawing;
class DenseCloudController;
class ImageStereoPanel;

class EyePictureWriter {
 public:
  // What the pictures need of the program around them.
  struct Host {
    const AppSettings* settings = nullptr;
    std::function<ImageStereoPanel&()> stereo;
    std::function<DenseCloudController*()> dense;  // null before the dense products exist
    // The dense cloud is drawn under the stereo view this frame.
    std::function<bool()> cloudUnderStereo;
    std::function<GLFWwindow*()> window;
    std::function<CadEyeDrawing&()> cadEyes;
    // The open drawing's view; null while none is open.
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;
  };
  explicit EyePictureWriter(Host host);

  // Both eyes of the stereo at width x height centred on the cursor, with the
  // dense cloud (see below), the drawing and the mark cross drawn in, written
  // as name + "_L.bmp", "_R.bmp" and "_anaglyph.bmp" (an empty name measures
  // only); the mark invariant in pixels. False without a pair or set-up view,
  // or when rendering or a file fails.
  bool Save(const std::string& name, int width, int height, double* markInvariant = nullptr);
  // The pictures draw the dense cloud's points: the stereo navigates on a
  // loaded cloud whose relief does not stand for it, and the window's
  // framebuffer holds a picture of that size.
  bool CloudDrawn(int width, int height) const;
  // Asks for the cloud's nodes under pictures of that size; false (nothing
  // asked) when the pictures would not draw the cloud.
  bool SelectCloud(int width, int height);
  // The pictures of the current view with the map system off ("mapsys_off")
  // and on ("mapsys_on") in the shots folder, for a person to compare.
  bool WriteMapSystemPictures(const std::filesystem::path& shots);

 private:
  Host host_;
};

}  // namespace lumetra
