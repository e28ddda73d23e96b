// The overview window "###Overview": the whole photo block in plan (image
// footprints at the ground height, flight strips, the open pair and its model
// area, the stereo view's ground footprint, the mark, ground points and the
// drawing's extent), and the moves it drives: a click sends the stereo to a
// point, a drag keeps sending it, a resting pointer makes the mark follow it,
// the wheel zooms, the middle button pans, two clicks in pair-selection mode
// open a chosen pair, and a context menu offers the pair commands.
// User-interface thread, inside an interface frame.
#pragma once

#include <string>
#include <vector>

#include "pg/footprint.h"
#include "pg/photo_block.h"

struct ImVec2;

namespace lumetra {

class ImageStereoPanel;

struct OverviewFootprint {
  pg::Polygon polygon;
  pg::Vec2 position;
  int strip = -1;
};

struct OverviewWindowState {
  const pg::PhotoBlock* block = nullptr;
  std::string firstLabel;
  double footprintZ = 1e300;
  std::vector<OverviewFootprint> footprints;
  std::vector<std::vector<int>> strips;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  double centreX = 0, centreY = 0;
  double scale = 1.0;  // metres per canvas pixel
  bool fitted = false;
  bool panning = false;
  bool driving = false;
  double restTime = 0;
  double pointerSpeed = 0;
  float lastPointer[2] = {-1e9f, -1e9f};
  float canvasOrigin[2] = {0, 0};
  float canvasWidth = 0, canvasHeight = 0;
  int canvasFrame = -100;
  bool leftHeld = false;
  pg::Vec2 lastSent;
  pg::Vec2 goPoint;
  // The window is brought up (uncollapsed and focused) by its next draw.
  bool bringUp = false;
  bool goRequested = false;
  bool visitRequested = false;
  bool hovered = false;
  bool selecting = false;
  int firstImage = -1;
  std::string message;
  pg::Vec2 menuPoint;  // the plan point under the pointer when the context menu opened
};

struct OverviewGroundPoint {
  double x = 0, y = 0;
  bool flagged = false;
  std::string name;
};

struct OverviewOverlay {
  unsigned texture = 0;
  double left = 0, bottom = 0, right = 0, top = 0;
  std::vector<OverviewGroundPoint> groundPoints;
  pg::Vec2 rememberedPoint;
  bool rememberedShown = false;
  bool stereoShown = false;
  int outputWidth = 0, outputHeight = 0;
  bool fixedMark = false;
};

enum OverviewAnswer { kOverviewNothing = 0, kOverviewGo = 1, kOverviewFollow = 2 };

// dockNode: 0 for none. drawingExtent: four plan points or none. Answers an
// OverviewAnswer; goRequested and visitRequested are left for the caller.
int DrawOverviewWindow(OverviewWindowState& state, ImageStereoPanel& panel, unsigned dockNode,
                       const std::vector<pg::Vec2>& drawingExtent, bool centre, bool driveAllowed,
                       const OverviewOverlay& overlay);

// Footprints at height z, strips ordered along their direction, bounds.
void BuildOverviewFootprints(OverviewWindowState& state, const ImageStereoPanel& panel, const pg::PhotoBlock& block,
                             double z);

// Whether the footprints are rebuilt for a ground height d (a new block, or a
// move of more than 1 % of the flying height).
bool OverviewNeedsRebuild(const OverviewWindowState& state, const pg::PhotoBlock& block, double d, bool* newBlock);

pg::Vec2 OverviewWorldToCanvas(const OverviewWindowState& state, pg::Vec2 world, pg::Vec2 origin, double width,
                               double height);
pg::Vec2 OverviewCanvasToWorld(const OverviewWindowState& state, pg::Vec2 canvas, pg::Vec2 origin, double width,
                               double height);

}  // namespace lumetra
