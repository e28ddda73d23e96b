/*
 * Locates a project's active block, loads it, and prepares it for a dense run. FindProjectPaths
 * gathers the paths that the lookup text, the output folder and LoadBlock start from. On a loaded
 * block, RestoreTiePoints fills in missing tie points from the COLMAP model it came from, and
 * NearestImages picks a limited set of images. Image numbers are positions in block.images, so
 * they hold only while that list keeps its order.
 */
#include "tools/densor/block_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "pg/colmap_model.h"
#include "project/layout.h"

namespace lumetra::dense {

namespace layout = lumetra::project::ProjectLayout;

ProjectPaths FindProjectPaths(const std::filesystem::path& project) {
  return {layout::ActiveOrientationMarker(project), layout::ActiveBlockJsonPath(project),
          layout::ActiveProductsFolder(project), layout::ActiveSurfaceJsonPath(project)};
}

std::string BlockLookupText(const ProjectPaths& paths) {
  if (!paths.blockJson.empty()) return paths.blockJson.string();
  return paths.activeMarker.string() + " (no active orientation)";
}

std::filesystem::path DefaultOutputFolder(const ProjectPaths& paths) { return paths.productsFolder / "densa"; }

std::optional<pg::PhotoBlock> LoadBlock(const std::filesystem::path& blockJson, std::string* error) {
  if (blockJson.empty()) {
    if (error) *error = "block file not found";
    return std::nullopt;
  }
  return pg::ReadPhotoBlock(blockJson, error);
}

bool RestoreTiePoints(pg::PhotoBlock& block, std::string* message) {
  if (!block.tiePoints.empty()) return true;
  // Our triangulation's block is read from the COLMAP model it wrote.
  if (block.sourceFormat != "colmap" && block.sourceFormat != "lumetra-at") {
    if (message) {
      *message = "the 3D mode needs the tie points: this block comes from \"" + block.sourceFormat +
                 "\", only a COLMAP model (Lumetra's AT or COLMAP) brings them back";
    }
    return false;
  }
  importers::ColmapReadOptions options;
  options.sparseFolder = std::filesystem::path(block.sourcePath);
  options.imagesFolder = options.sparseFolder;
  std::string reason;
  const auto model = importers::ReadColmapModel(options, &reason);
  if (!model) {
    if (message) *message = "cannot read the tie points of " + block.sourcePath + ": " + reason;
    return false;
  }
  // Model and block may number their images differently, so the label joins them. If a label
  // occurs twice in the block, the later image wins.
  std::map<std::string, int> byLabel;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) byLabel[block.images[i].label] = i;
  std::map<int, int> modelToBlock;
  int matched = 0;
  double worst = 0;
  for (int i = 0; i < static_cast<int>(model->images.size()); ++i) {
    const auto found = byLabel.find(model->images[i].label);
    if (found == byLabel.end()) continue;
    modelToBlock[i] = found->second;
    ++matched;
    worst = std::max(worst, pg::Length(model->images[i].pose.center - block.images[found->second].pose.center));
  }
  // One shared label is enough, but a single matched pair of centres more than 0.01 apart rejects
  // the whole model: equal labels alone do not prove that both describe the same orientation.
  if (matched < 1 || !(worst <= 0.01)) {
    if (message) {
      char text[201];
      std::snprintf(text, sizeof text,
                    "the tie points' model is not the block's (%d images matched, centres up to %.3f m apart)",
                    matched, worst);
      *message = text;
    }
    return false;
  }
  // Each point is copied with its observations renumbered from model to block images, and those of
  // unmatched images are dropped. A point seen in three model images of which only one is in the
  // block keeps one observation and is left out, since a tie needs at least two.
  for (const pg::TiePoint& point : model->tiePoints) {
    pg::TiePoint kept = point;
    kept.observations.clear();
    for (pg::TieObservation observation : point.observations) {
      const auto to = modelToBlock.find(observation.image);
      if (to == modelToBlock.end()) continue;
      observation.image = to->second;
      kept.observations.push_back(observation);
    }
    if (kept.observations.size() >= 2) block.tiePoints.push_back(std::move(kept));
  }
  return true;
}

std::vector<int> NearestImages(const pg::PhotoBlock& block, bool mode3d, int count) {
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    const pg::BlockImage& image = block.images[i];
    // For a rotation matrix, m[2][2] is the cosine of the angle between the image's z axis and the
    // vertical, so 0.7 admits tilts up to about 45 degrees. The absolute value accepts an axis
    // pointing either up or down.
    const bool steep = image.enabled && block.CameraOf(i) && !image.sourcePath.empty() &&
                       std::fabs(image.pose.rotation.m[2][2]) > 0.7;
    if (mode3d || steep) candidates.push_back(i);
  }
  // Without candidates the mean below would divide by zero.
  if (candidates.empty()) return {};
  double mx = 0, my = 0;
  for (int i : candidates) {
    mx += block.images[i].pose.center.x;
    my += block.images[i].pose.center.y;
  }
  mx /= candidates.size();
  my /= candidates.size();
  // Height plays no part in the distance. The mean is taken over all candidates before the cut, so
  // it does not depend on count.
  auto distance = [&](int i) {
    return std::hypot(block.images[i].pose.center.x - mx, block.images[i].pose.center.y - my);
  };
  // Stable, so images at equal distance stay in block order and the cut is repeatable. The result
  // is ordered by distance, not by image number.
  std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) { return distance(a) < distance(b); });
  if (static_cast<int>(candidates.size()) > count) candidates.resize(count);
  return candidates;
}

}  // namespace lumetra::dense
