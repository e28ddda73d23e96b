/*
 * Samples a height grid on a regular stride and counts the samples that at least two images see,
 * splitting those into samples with a height and empty ones. Each usable image first gets a ground
 * box that limits which samples are projected into it. Rows then run in parallel, each gathering
 * the images per sample before counting, and the totals are finally scaled to areas. The
 * classifier runs inside those parallel rows, so it must tolerate concurrent calls.
 */
#include "tools/densor/build/stereo_coverage.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/parallel_for.h"
#include "pg/footprint.h"
#include "pg/frame_camera.h"

namespace lumetra::dense {

namespace {

// The cells an image can see: its footprint's box at the ground height, grown
// by half its size for relief and tilt; the whole grid when no footprint forms.
struct ViewBox {
  int image = -1;
  double minX = -1e300, minY = -1e300, maxX = 1e300, maxY = 1e300;
};

}  // namespace

StereoCoverage MeasureStereoCoverage(const pg::PhotoBlock& block, const std::vector<int>& images,
                                     const CoverageGrid& grid, unsigned threads, const EmptyCellClass& classify) {
  StereoCoverage result;
  const size_t cells = static_cast<size_t>(std::max(0, grid.width)) * static_cast<size_t>(std::max(0, grid.height));
  // Written as a negated comparison so that a NaN cell size is rejected along with zero and
  // negative ones. The returned result then has zero samples, which tells the caller that nothing
  // was measured.
  if (cells == 0 || !grid.heights || grid.heights->size() != cells || !(grid.cell > 0)) return result;
  // A mask of the wrong size is ignored and the whole grid counts.
  const bool withArea = grid.inside && grid.inside->size() == cells;
  std::vector<ViewBox> boxes;
  auto consider = [&](int i) {
    // An image listed twice would get two boxes and count as two views, so the caller must list
    // each one once.
    if (i < 0 || static_cast<size_t>(i) >= block.images.size() || !block.images[i].enabled) return;
    const pg::FrameCamera* camera = block.CameraOf(i);
    if (!camera) return;
    ViewBox box;
    box.image = i;
    const pg::Polygon footprint = pg::ImageFootprint(pg::IdealCamera(*camera), block.images[i].pose, grid.groundZ, 0.0);
    if (footprint.size() >= 3) {
      box.minX = box.minY = 1e300;
      box.maxX = box.maxY = -1e300;
      for (const pg::Vec2& v : footprint) {
        box.minX = std::min(box.minX, v.x), box.maxX = std::max(box.maxX, v.x);
        box.minY = std::min(box.minY, v.y), box.maxY = std::max(box.maxY, v.y);
      }
      // The longer side sets the margin on all four sides: a 100 x 60 m box grows by 50 m each way
      // to 200 x 160 m.
      const double grow = 0.5 * std::max(box.maxX - box.minX, box.maxY - box.minY);
      box.minX -= grow, box.maxX += grow, box.minY -= grow, box.maxY += grow;
    }
    boxes.push_back(box);
  };
  if (images.empty()) {
    for (size_t i = 0; i < block.images.size(); ++i) consider(static_cast<int>(i));
  } else {
    for (int i : images) consider(i);
  }
  // A grid of 4000 x 4000 cells gives sqrt(16e6 / 4e6) = 2, so every second cell of every second
  // row is sampled, 4 million in all.
  const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells) / 4e6))));
  const int rows = (grid.height + step - 1) / step, columns = (grid.width + step - 1) / step;
  std::atomic<int64_t> samples{0}, seen{0}, measured{0};
  std::atomic<int64_t> classes[3] = {0, 0, 0};
  base::ParallelFor(static_cast<size_t>(rows), std::max(1u, threads), [&](size_t k) {
    const int r = static_cast<int>(k) * step;
    const double y = grid.north - (r + 0.5) * grid.cell;
    auto heightAt = [&](int j, bool* valid) {
      // A NaN compares unequal to nodata, so the finite test is what makes such a cell count as
      // empty.
      const float z = (*grid.heights)[static_cast<size_t>(r) * grid.width + static_cast<size_t>(j) * step];
      *valid = z != grid.nodata && std::isfinite(z);
      return *valid ? static_cast<double>(z) : grid.groundZ;
    };
    // The images that see each sample: two are enough for a cell with a
    // height; an empty one collects them all for the classifier.
    std::vector<std::vector<int>> views(static_cast<size_t>(columns));
    for (const ViewBox& box : boxes) {
      if (y < box.minY || y > box.maxY) continue;
      const pg::FrameCamera* camera = block.CameraOf(box.image);
      const pg::ImagePose& pose = block.images[box.image].pose;
      const int first = std::max(0, static_cast<int>(std::floor((box.minX - grid.west) / grid.cell)) / step);
      const int last = std::min(columns - 1, static_cast<int>(std::ceil((box.maxX - grid.west) / grid.cell)) / step);
      for (int j = first; j <= last; ++j) {
        bool valid = false;
        const double z = heightAt(j, &valid);
        if (views[j].size() >= 2 && (valid || !classify)) continue;
        const pg::Vec3 point{grid.west + (j * step + 0.5) * grid.cell, y, z};
        if (camera->ProjectsInside(pose, point, 0.0)) views[j].push_back(box.image);
      }
    }
    // Plain counters per row keep the shared atomics down to one addition each per row.
    int64_t rowSamples = 0, rowSeen = 0, rowMeasured = 0, rowClasses[3] = {0, 0, 0};
    for (int j = 0; j < columns; ++j) {
      const size_t at = static_cast<size_t>(r) * grid.width + static_cast<size_t>(j) * step;
      // Cells outside the area leave before any count, so they affect neither the share nor the
      // area per sample.
      if (withArea && !(*grid.inside)[at]) continue;
      ++rowSamples;
      if (views[j].size() < 2) continue;
      ++rowSeen;
      bool valid = false;
      heightAt(j, &valid);
      if (valid) {
        ++rowMeasured;
      } else {
        // Clamping keeps the index inside the array, so a class of 7 is counted as 2, and the
        // three classes add up to the seen samples without a height.
        ++rowClasses[classify ? std::clamp(classify(views[j]), 0, 2) : 0];
      }
    }
    samples += rowSamples, seen += rowSeen, measured += rowMeasured;
    for (int c = 0; c < 3; ++c) classes[c] += rowClasses[c];
  });
  for (int c = 0; c < 3; ++c) result.emptyByClass[c] = classes[c].load();
  result.samples = samples.load();
  result.seenSamples = seen.load();
  result.heightSamples = measured.load();
  // Each sample stands for the same share of the cells looked at (the last
  // row and column of a stride stand for fewer cells than step x step).
  int64_t looked = withArea ? std::count(grid.inside->begin(), grid.inside->end(), uint8_t{0}) : 0;
  looked = static_cast<int64_t>(cells) - looked;
  // With 16 million cells of 0.1 m looked at through 4 million samples, each sample stands for
  // 0.01 x 4 = 0.04 square metres.
  const double sampleArea =
      result.samples > 0 ? grid.cell * grid.cell * static_cast<double>(looked) / static_cast<double>(result.samples) : 0.0;
  result.seenAreaM2 = static_cast<double>(result.seenSamples) * sampleArea;
  result.emptyAreaM2 = static_cast<double>(result.seenSamples - result.heightSamples) * sampleArea;
  return result;
}

}  // namespace lumetra::dense
