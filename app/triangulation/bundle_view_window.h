#pragma once
// The bundle view: the block of the project's last triangulation as
// bundle_view.bin describes it (cameras as pyramids and ground footprints, tie
// points, ground points with their residual vectors) in an orbiting
// orthographic view, beside a panel with the block's verdict, the selection
// and the list of images.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/triangulation/bundle_view_rasters.h"
#include "pg/bundle_view.h"
#include "pg/photo_block.h"

struct ImDrawList;
struct ImVec2;

namespace lumetra::triangulation {

enum class ImageColouring { Confidence = 0, Rms, Observations, SigmaCentre, Gnss };
enum class TiePointDisplay { Hidden = 0, Error, Rays, Plain };

struct BundleImageGeometry {
  std::vector<pg::Vec3> footprint;  // empty, or four ground points (corner order TL, TR, BR, BL)
  std::vector<pg::Vec3> pyramid;    // empty, or four points at unit distance along the axis
  pg::ImageGrade confidence;
};

// The view's ramp from green (0) through yellow (0.5) to orange (1), packed as ImGui colour.
unsigned ConfidenceColour(double t, int alpha);

// True when the list has at least three points and the point lies on the same
// side of every edge of the closed polygon (points on an edge count as inside).
bool PointInConvexPolygon(const ImVec2& point, const ImVec2* corners, int count);
// Every step-th tie point is drawn, so that about maxTiePoints are (a limit
// below 2 draws all).
std::size_t TiePointStep(std::size_t count, int maxTiePoints);

// The item under the mouse in one frame: kind 0 none, 1 image, 2 ground
// point, 3 tie point; the lowest score wins.
struct BundlePick {
  int kind = 0;
  int index = -1;
  double score = 1e30;
  void Offer(int kind, int index, double score);
};

// True when the project's active orientation holds a bundle_view.bin.
bool BundleViewFileExists(const std::filesystem::path& project);

class BundleView {
 public:
  // Once per frame while the window is open; `open` is cleared when it is closed.
  // The project's photo block (with a stamp that changes when it is read
  // again) gives the selected images their pictures; `focus` brings the
  // window in front in this frame. `place` (left, top, width, height in
  // screen pixels, the shell gives its drawing window's) is where the window
  // opens the first time it is ever shown, in the drawing's place; without
  // one it opens 60 x 36 font heights large.
  void Draw(const std::filesystem::path& project, bool* open, const pg::PhotoBlock* block = nullptr,
            unsigned blockStamp = 0, bool focus = false, const std::array<float, 4>* place = nullptr);
  void Load();
  void ComputeStatistics();
  void FitView(float width, float height);
  double ImageColourValue(int image) const;

  // Model.
  pg::BundleView data;
  bool loaded = false;
  double groundHeight = 0;
  double typicalDepth = 0.001;
  double gnssScale = 1;
  double medianCentreSigma = 0;
  std::array<int, 4> levelCounts{};
  std::array<double, 3> boundsMin{1e300, 1e300, 1e300};
  std::array<double, 3> boundsMax{-1e300, -1e300, -1e300};
  std::vector<BundleImageGeometry> geometry;

  // File.
  std::filesystem::path filePath;
  std::filesystem::file_time_type fileTime{};
  std::chrono::steady_clock::time_point lastCheck{};
  std::string errorText = "missing";

  // View.
  std::array<double, 3> target{};
  double scale = 1.0;
  double azimuth = 0;
  double elevation = 1.5707963267948966;
  double roll = 0;
  bool fitted = false;
  int imageColouring = 0;
  int tiePointDisplay = 1;
  bool showFootprints = true;
  bool showPyramids = true;
  bool showGroundPoints = true;
  bool showLabels = true;
  bool showRasters = true;
  float pyramidSize = 0.25f;
  float exaggeration = 100;
  int maxTiePoints = 150000;

  // The item under the mouse in the last frame (kinds as BundlePick's).
  int hoverKind = 0;
  int hoverIndex = -1;
  // Images in drawing order: a stable sort by colour value, the worst last.
  std::vector<int> ImageDrawOrder() const;
  // The 3D area of the canvas: tie points, images and ground points, the pick
  // under the mouse with its tooltip, the legend, focus banner and help line.
  void DrawArea(ImDrawList* draw, const ImVec2& origin, float width, float height, bool hovered,
                const std::function<ImVec2(const pg::Vec3&)>& at);
  void DrawLegend(ImDrawList* draw, const ImVec2& canvasTopLeft);
  struct LegendLabels {
    std::string title, left, right;
  };
  LegendLabels LegendFor(int colouring) const;
  // The images list's row order: true when image a comes before b sorted on
  // the column (0 name, 1 state, 2 RMS, 3 observations, 4 centre sigma).
  bool ImageTableLess(int a, int b, int column, bool ascending) const;
  // File order stably sorted on the column; a negative column keeps file order.
  std::vector<int> ImageTableOrder(int column, bool ascending) const;

  // Selection: kind 0 none, 1 image, 2 ground point, 3 tie point. Images also carry one flag
  // each, so that Ctrl+click can pick several; `focusImage` is the image looked
  // through, -1 for all the images.
  int selectionKind = 0;
  int selectionIndex = -1;
  bool scrollToSelection = false;
  std::vector<char> selectedImages;
  int focusImage = -1;
  std::array<float, 2> canvasSize{};
  std::array<float, 2> canvasOrigin{};  // screen position of the canvas's top left

  // Selects one image (-1 for none); an additive selection toggles its flag and
  // keeps the others. Either ends the focus.
  void SelectImage(int index, bool additive);
  bool ImageSelected(int index) const;
  int SelectedImageCount() const;
  void ClearSelection();
  // Looks through the camera of an oriented image with its pyramid: the view turns
  // to its direction, its top up, its pyramid base over half the canvas. False,
  // with nothing changed, when that is not possible.
  bool FocusImage(int index);

  // Pictures of the selected images.
  int frameCounter = 0;
  std::vector<std::string> rasterPaths;  // one per view image, empty without a file
  const pg::PhotoBlock* rasterBlock = nullptr;
  std::size_t rasterBlockImages = 0;
  unsigned rasterBlockStamp = 0;
  std::unique_ptr<BundleRasters> rasters = std::make_unique<BundleRasters>();
  void MatchRasters(const pg::PhotoBlock* block);
  void ClearRasters();
  unsigned RequestRaster(int index);
  void UploadRasters();
  // Draws image i's picture on its footprint or, with onPyramid, on its camera
  // pyramid's base; `at` projects a world point to the screen. False when nothing was drawn.
  bool DrawRaster(ImDrawList* draw, const std::function<ImVec2(const pg::Vec3&)>& at, int index, unsigned texture,
                  bool onPyramid);

 private:
  bool BoundsEmpty() const { return boundsMin[0] > boundsMax[0]; }
  void Extend(const pg::Vec3& p);
  void CheckFile(const std::filesystem::path& project);
  void DrawCanvas(float width, float height);
  void DrawSidePanel();
  void DrawSelection();
  void DrawBlockTab();
  void DrawImagesTab();
  void DrawGroundTab();
  void DrawPickTooltip(const BundlePick& pick);
  std::optional<pg::Vec3> PickPosition(int kind, int index) const;
  bool orbiting_ = false;
  bool panning_ = false;
  bool leftPressed_ = false;
  bool leftPanning_ = false;  // the left button dragged past 4 pixels since its press
  float pressX_ = 0, pressY_ = 0;
};

}  // namespace lumetra::triangulation
