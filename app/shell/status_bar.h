#pragma once
// The texts and shapes of the status bar, the coordinate readout drawn into
// each stereo eye and the orientation triad, apart from the windows that
// draw them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/pixel_rect.h"

namespace lumetra {

struct StereoMarkStyle;

// The point the status bar shows, in drawing coordinates; no height when none is known.
struct StatusPoint {
  double x = 0, y = 0;
  std::optional<double> z;
};

// "X %.3f   Y %.3f   Z %.3f" (translated) with a height, else the same with
// "Z  ---.---"; a NaN height counts as none.
std::string CoordinateText(double x, double y, std::optional<double> z);
// The readout when there is no point at all.
inline constexpr const char* kNoCoordinateText = "X  ---.---   Y  ---.---   Z  ---.---";

// 100 * done / total truncated; 0 when the total is not positive.
int SurfaceProgressPercent(int64_t done, int64_t total);

// The folder's last component, trailing separators ignored.
std::string FolderDisplayName(const std::filesystem::path& folder);

// The triad fits a canvas of at least 260 x 160 screen pixels.
bool TriadFits(float width, float height);

// The readout's box in an eye viewport (top-left origin): at (x + 6, y + 6),
// never larger than the viewport less 8 pixels on either side. h is the text
// height (8..80), s the horizontal scale, widest the widest line at height h.
PixelRect EyeReadoutBox(const PixelRect& viewport, float h, float s, float widest);

// Draws the readout of the cursor's world point into one eye of a surface of
// height surfaceHeight, through the overlay renderer; nothing when the style
// switches it off or the viewport is empty.
void DrawEyeCoordinateReadout(const StereoMarkStyle& style, const PixelRect& viewport, float scale, int eye,
                              int surfaceHeight, double x, double y, double z);

// The status bar along the bottom of the main window: the point under the
// cursor, the project, the engine's last message, the stereo's zoom (a click
// puts it at one to one) and why it does not follow, the stereo's own lines,
// the running jobs' lines, the navigation surface's progress and the status
// line.
class StatusBar {
 public:
  struct Host {
    std::function<bool()> drawingReady;
    std::function<std::optional<StatusPoint>()> point;
    std::function<void()> drawMapSystemStatus;  // the map update's system, after the point
    std::function<std::filesystem::path()> projectFolder;
    std::function<std::string()> drawingMessage;  // the engine's last status message
    std::function<bool()> stereoLinked;
    std::function<std::string()> magnification;
    std::function<void()> zoomOneToOne;
    std::function<int()> followState;
    // The stereo's status and automatic elevation lines while the output presents it.
    std::function<std::vector<std::string>()> presentedLines;
    std::function<bool()> stereoLoading;  // the stereo is on and still loading
    // The navigation surface's job runs, with its progress.
    std::function<bool(long long* done, long long* total)> surfaceJob;
    // The status lines of the block triangulation, the dense products and the
    // accuracy check, in that order (empty while each is idle).
    std::function<std::vector<std::string>()> jobLines;
    std::function<std::string()> message;  // the status line
  };
  explicit StatusBar(Host host);
  // Once per frame.
  void Draw();
  // The lines after the stereo's zoom, in the bar's order: the stereo's own
  // while it presents, the running jobs', the navigation surface's wait or
  // progress, and the status line.
  std::vector<std::string> Lines() const;

 private:
  Host host_;
};

}  // namespace lumetra
