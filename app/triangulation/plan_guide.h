#pragma once
// What the plan shows while a project of photographs has nothing under its
// drawing yet: the footprint of every photograph on the ground (or its centre
// while no ground height is known), a short guide text at the bottom of the
// plan saying what is being made or that the photographs cannot be found, and
// the background check that the photographs exist.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

struct ImDrawList;

namespace lumetra::triangulation {

// The background check that the block's photographs are where the block says.
// The worker writes the counters and the folder, then sets done last; the
// main thread reads them only after seeing done.
struct ImageCheckJob {
  std::atomic<bool> done{false};
  int missing = 0;
  int total = 0;
  std::filesystem::path folder;  // where the first missing photograph was expected
};

// The stereo paths of the enabled images of the block.
std::vector<std::filesystem::path> PhotographsToCheck(const pg::PhotoBlock& block);
// The worker's body: counts the paths that are empty or name no existing
// regular file (links followed), logs the "[plan]" line when some are missing,
// then sets done.
void RunImageCheck(ImageCheckJob& job, const std::vector<std::filesystem::path>& paths);
// Starts RunImageCheck on a detached thread; null, logged, when the system
// refuses the thread (the plan then shows no guide about the photographs).
std::shared_ptr<ImageCheckJob> StartImageCheck(std::vector<std::filesystem::path> paths);

// The guide key: the project folder, "|", and the last-write time of the
// active orientation's block.json in decimal (empty when it cannot be read).
std::string GuideKey(const std::filesystem::path& project, const std::filesystem::path& blockJson);

// One outline (several points) or one projection centre (a single point) per
// enabled image with a valid camera, in drawing coordinates.
using PlanOutline = std::vector<std::array<double, 2>>;
using WorldToPlan = std::function<std::array<double, 2>(double x, double y, double z)>;
// With a height, each image's footprint at that height; fewer than three
// corners (or no height) give the image's projection centre.
std::vector<PlanOutline> BuildFootprints(const pg::PhotoBlock& block, std::optional<double> height,
                                         const WorldToPlan& toPlan);
// The footprint cache's key: the guide key, "|" and the height "%.2f", or
// "|centres" without a height.
std::string FootprintKey(const std::string& guideKey, std::optional<double> height);

// Draws the outlines into the canvas (screen rectangle left, top, width,
// height) that shows the plan rectangle; nothing when the rectangle is empty.
void DrawFootprints(ImDrawList* draw, float left, float top, float width, float height, double xmin, double ymin,
                    double xmax, double ymax, const std::vector<PlanOutline>& outlines);

// What decides the guide text.
struct GuideState {
  bool projectAndDrawing = false;
  // The last image check was started for the current guide key and is done.
  bool checkCurrentAndDone = false;
  int missing = 0, total = 0;
  std::string folder;  // UTF-8
  bool needsGuide = false;  // the plan has nothing under the drawing
  bool surfaceJob = false;
  long long surfaceDone = 0, surfaceTotal = 0;
  bool navigationCloudRunning = false;
  bool groundDone = false, groundFound = false;
  bool surfaceLoaded = false;
};
struct GuideText {
  std::string text;  // empty: no guide
  bool warning = false;
};
// The guide to show, translated, cut to 1023 bytes.
GuideText ChooseGuide(const GuideState& state);

// The guide box at the bottom of the canvas; nothing when the wrap width
// (min(48 x font size, canvas width - 32)) is below 50 pixels. True when drawn.
bool DrawGuideBox(ImDrawList* draw, float left, float top, float width, float height, const GuideText& guide);
// The wrap width of the guide for a font size and canvas width.
float GuideWrapWidth(float fontSize, float canvasWidth);

}  // namespace lumetra::triangulation
