// The transfer of a ground point measured by hand to the other images: a patch
// of the measured image resampled into each image's geometry through the
// point's height, searched by normalized cross-correlation around the expected
// pixel, refined to a fraction of a pixel and, with a marker, to its centre.
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/platform/frame_wake.h"
#include "app/triangulation/ground_points_panel.h"
#include "base/worker.h"
#include "pg/frame_camera.h"
#include "pg/gdal_quiet.h"
#include "pg/rays.h"

namespace lumetra {

namespace {

// Carries one hand-made measurement over to other images on a worker thread. StartTransfer, on the
// panel's side, copies what the worker needs into a TransferTask, and RunTransfer handles the
// candidates one by one without touching the panel. Its results gather in the shared TransferJob,
// whose done flag is set last. FinishTransfer, called from Poll, then joins the worker and merges
// the results into measures, leaving hand measurements alone. Pixel positions have their origin at
// the image corner, so a pixel's centre lies at .5, while window cells count from centres.
constexpr int kSourceSide = 120;
// Must hold template and search together: 47 cells on either side of the centre, against a reach
// of 16 + 30 = 46. The one cell left over is the neighbour that Sample needs, so a larger template
// or search calls for a larger window and a new offset in RunTransfer.
constexpr int kTargetSide = 95;
// Half the side without the middle pixel: 2 * 16 + 1 = 33 pixels, an odd number, so that the
// template has a true centre.
constexpr int kHalfTemplate = 16;
constexpr int kTemplateSide = 2 * kHalfTemplate + 1;
// Farthest shift tried, in pixels to each side. A best match at exactly this distance is rejected,
// so the largest shift accepted is 29.
constexpr int kSearch = 30;
constexpr double kMinScore = 0.75;

// Bilinear sample at (u, v) in window cells: integer values are the centres of
// the window's pixels; empty when a neighbour lies outside the window.
std::optional<float> Sample(const GreyWindow& w, double u, double v) {
  const double fx = std::floor(u), fy = std::floor(v);
  // Compared before the conversion: a projection far off the image (a ray
  // grazing the camera plane) or not a number never reaches an int.
  if (!(fx >= 0 && fy >= 0 && fx + 1 < w.width && fy + 1 < w.height)) return std::nullopt;
  // The test above guarantees that the cell to the right and the row below exist, which the
  // pointers below rely on. In a window 120 wide, u = 118.9 is sampled and u = 119 is not.
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double ax = u - fx, ay = v - fy;
  const float* row0 = &w.values[static_cast<size_t>(iy) * w.width + ix];
  const float* row1 = row0 + w.width;
  return static_cast<float>((1 - ay) * ((1 - ax) * row0[0] + ax * row0[1]) + ay * ((1 - ax) * row1[0] + ax * row1[1]));
}

// Top of the parabola through three neighbouring scores, as an offset from the middle one. For
// 0.80, 0.90 and 0.86 it is -0.03 / -0.14, about 0.21 towards the right. Three scores in a line
// have no top and give 0. The limit of half a pixel keeps the result nearest to the middle score.
double ParabolaOffset(double left, double centre, double right) {
  const double denominator = left - 2 * centre + right;
  if (std::fabs(denominator) <= 1e-12) return 0;
  return std::clamp((left - right) / 2 / denominator, -0.5, 0.5);
}

}  // namespace

void RegisterRasterDrivers() {
  // A static local is initialised once even when several threads arrive together, which matters
  // because windows are also read on the worker thread.
  static const bool registered = [] {
    GDALAllRegister();
    return true;
  }();
  (void)registered;
}

std::optional<int> GreyWindowStart(double position, int before) {
  // No raster is a billion pixels wide; beyond that the position is not one.
  if (!(std::fabs(position) < 1e9)) return std::nullopt;
  // A position of 1000.7 with 60 pixels before it starts at 940. The result can be negative near
  // the image's edge; ReadGreyWindow brings it back inside.
  return static_cast<int>(std::trunc(position)) - before;
}

// Averages up to three bands into one grey value. The window returned can be smaller than asked
// for and start elsewhere, so callers must use the x0, y0, width and height in out. On failure out
// is left untouched.
bool ReadGreyWindow(const std::string& path, int x0, int y0, int width, int height, GreyWindow* out) {
  RegisterRasterDrivers();
  pg::QuietGdalErrors quiet;
  std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dataset || dataset->GetRasterCount() < 1) return false;
  const int imageW = dataset->GetRasterXSize(), imageH = dataset->GetRasterYSize();
  x0 = imageW < 2 ? 0 : std::clamp(x0, 0, imageW - 1);
  y0 = imageH < 2 ? 0 : std::clamp(y0, 0, imageH - 1);
  // Near the right or lower edge the window shrinks: in an image 1000 wide, a start of 950 leaves
  // 50 of 120 columns. At the left edge it is moved instead, from -20 to 0.
  const int w = std::min(imageW - x0, width), h = std::min(imageH - y0, height);
  if (w <= 2 || h <= 2) return false;
  const int bands = std::min(3, dataset->GetRasterCount());
  std::vector<float> interleaved(static_cast<size_t>(w) * h * bands);
  int bandList[3] = {1, 2, 3};
  // The three spacings lay the bands of a pixel side by side: one float to the next band, bands
  // floats to the next pixel, bands * w to the next row. The averaging loop below depends on this
  // layout.
  if (dataset->RasterIO(GF_Read, x0, y0, w, h, interleaved.data(), w, h, GDT_Float32, bands, bandList,
                        sizeof(float) * bands, sizeof(float) * bands * w, sizeof(float), nullptr) != CE_None)
    return false;
  out->x0 = x0, out->y0 = y0, out->width = w, out->height = h;
  out->values.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out->values.size(); ++i) {
    float sum = 0;
    for (int b = 0; b < bands; ++b) sum += interleaved[i * bands + b];
    out->values[i] = sum / bands;
  }
  return true;
}

// Subtracting the means and dividing by the spreads makes the score independent of brightness and
// contrast: {1, 2, 3} against {10, 20, 30} gives 20 / sqrt(2 * 200) = 1. A flat patch has no
// spread and returns 0, which can never pass kMinScore.
double NormalizedCrossCorrelation(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || a.size() != b.size()) return 0;
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size(), mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    ab += da * db, aa += da * da, bb += db * db;
  }
  if (aa <= 1e-9 || bb <= 1e-9) return 0;
  return ab / std::sqrt(aa * bb);
}

// Every pixel with a gradient defines a line, and the centre is the point nearest to all of them
// by weighted least squares. Each round moves the disc to the new centre and solves again, at most
// 15 times. Other types return the start unchanged; an empty result means that no reliable centre
// was found.
std::optional<pg::Vec2> RefineMarkerCentre(const GreyWindow& w, pg::Vec2 start, int type, double r) {
  if (type != 1 && type != 2) return start;
  pg::Vec2 c = start;
  // Pixels near the centre count most: at the rim, where d2 = r * r, the weight has fallen to
  // about 0.25.
  const double s = 0.6 * r;
  for (int iteration = 1; iteration <= 15; ++iteration) {
    // The limits stay one cell inside the window because the gradients read both neighbours.
    // Subtracting 0.5 and x0 turns an image position into a cell number.
    const int k0 = std::max(1, static_cast<int>(std::floor(c.x - 0.5 - w.x0 - r)));
    const int k1 = std::min(static_cast<int>(std::ceil(c.x - 0.5 - w.x0 + r)), w.width - 2);
    const int j0 = std::max(1, static_cast<int>(std::floor(c.y - 0.5 - w.y0 - r)));
    const int j1 = std::min(static_cast<int>(std::ceil(c.y - 0.5 - w.y0 + r)), w.height - 2);
    double n00 = 0, n01 = 0, n11 = 0, b0 = 0, b1 = 0;
    for (int j = j0; j <= j1; ++j) {
      for (int k = k0; k <= k1; ++k) {
        const double px = w.x0 + k + 0.5, py = w.y0 + j + 0.5;
        const double d2 = (px - c.x) * (px - c.x) + (py - c.y) * (py - c.y);
        if (d2 > r * r) continue;
        const auto v = [&](int jj, int kk) { return static_cast<double>(w.values[static_cast<size_t>(jj) * w.width + kk]); };
        const double gx = (v(j, k + 1) - v(j, k - 1)) / 2, gy = (v(j + 1, k) - v(j - 1, k)) / 2;
        if (gx * gx + gy * gy < 1e-6) continue;
        const double weight = std::exp(-d2 / (2 * s * s));
        double m00, m01, m11;
        // The line runs along the gradient, which suits a round mark: across its edge the gradient
        // points to or from the centre.
        if (type == 1)
          m00 = gy * gy, m01 = -gx * gy, m11 = gx * gx;
        else
          m00 = gx * gx, m01 = gx * gy, m11 = gy * gy;
        // Sums of the normal equations N * c = b. Stronger gradients weigh more by themselves,
        // since m00, m01 and m11 hold their squares.
        n00 += weight * m00, n01 += weight * m01, n11 += weight * m11;
        b0 += weight * (m00 * px + m01 * py);
        b1 += weight * (m01 * px + m11 * py);
      }
    }
    const double det = n00 * n11 - n01 * n01, trace = n00 + n11;
    // When the gradients all share one direction, as along a single straight edge, the lines are
    // parallel and fix no point. Written as a negation so that a disc without gradients (0 > 0)
    // and a value that is not a number are refused too.
    if (!(det > 1e-9 * trace * trace)) return std::nullopt;
    const pg::Vec2 next{(n11 * b0 - n01 * b1) / det, (n00 * b1 - n01 * b0) / det};
    // Measured from the start, not from the previous round, so that many small steps can't wander
    // off to another object.
    if (pg::Length(next - start) > r) return std::nullopt;
    const bool settled = pg::Length(next - c) < 0.01;
    c = next;
    if (settled) break;
  }
  return c;
}

void GroundPointsPanel::RunTransfer(TransferTask task) {
  TransferJob* job = task.job;
  GreyWindow source;
  // The 60 pixels on each side leave room for a template that is turned, or up to roughly 2.5
  // times larger, in the source image.
  const auto sourceX0 = GreyWindowStart(task.sourceX, 60), sourceY0 = GreyWindowStart(task.sourceY, 60);
  const bool sourceRead =
      sourceX0 && sourceY0 && ReadGreyWindow(task.sourcePath, *sourceX0, *sourceY0, kSourceSide, kSourceSide, &source);
  const auto sampleAt = [](const GreyWindow& w, double u, double v) {
    return Sample(w, u - 0.5 - w.x0, v - 0.5 - w.y0);
  };
  for (const TransferCandidate& candidate : task.candidates) {
    job->progress.fetch_add(1);
    // The running count beside the button moves with every image.
    platform::WakeFrameLoop();
    // The counter above runs on even when the source window couldn't be read, so the progress
    // still reaches the total and the job ends normally with no results.
    if (!sourceRead) continue;
    // Centring on a pixel makes the target samples below fall on whole cells, so the search
    // compares original values rather than interpolated ones.
    const double cx = std::floor(candidate.expectedX) + 0.5, cy = std::floor(candidate.expectedY) + 0.5;
    GreyWindow target;
    const auto targetX0 = GreyWindowStart(cx, 47), targetY0 = GreyWindowStart(cy, 47);
    if (!targetX0 || !targetY0 ||
        !ReadGreyWindow(candidate.sourcePath, *targetX0, *targetY0, kTargetSide, kTargetSide, &target))
      continue;
    std::vector<float> patch(kTemplateSide * kTemplateSide);
    bool complete = true;
    for (int i = -kHalfTemplate; i <= kHalfTemplate && complete; ++i) {
      for (int j = -kHalfTemplate; j <= kHalfTemplate; ++j) {
        // Each template pixel goes from the candidate image down to a level plane at the point's
        // height and back up into the measured image. This evens out rotation, scale and tilt
        // before the comparison. One step without a result leaves a hole in the patch, and the
        // whole candidate is dropped.
        const auto ray = pg::PixelToCurvedRay(candidate.camera, candidate.pose, {cx + j, cy + i}, true);
        const auto ground = ray ? pg::RayAtHeight(*ray, task.height) : std::nullopt;
        const auto px = ground ? pg::WorldToPixel(task.camera, task.pose, *ground, true) : std::nullopt;
        const auto value = px ? sampleAt(source, px->x, px->y) : std::nullopt;
        if (!value) {
          complete = false;
          break;
        }
        patch[(i + kHalfTemplate) * kTemplateSide + (j + kHalfTemplate)] = *value;
      }
    }
    if (!complete) continue;
    constexpr int kScoreSide = 2 * kSearch + 1;
    // One score per shift, 61 * 61 in all. Shifts whose window leaves the image keep -1, the
    // lowest possible correlation, so the parabola leans away from them.
    std::vector<double> scores(kScoreSide * kScoreSide, -1.0);
    std::vector<float> window(patch.size());
    double best = -2;
    int bestX = 0, bestY = 0;
    for (int dy = -kSearch; dy <= kSearch; ++dy) {
      for (int dx = -kSearch; dx <= kSearch; ++dx) {
        bool inside = true;
        for (int i = -kHalfTemplate; i <= kHalfTemplate && inside; ++i) {
          for (int j = -kHalfTemplate; j <= kHalfTemplate; ++j) {
            const auto value = sampleAt(target, cx + dx + j, cy + dy + i);
            if (!value) {
              inside = false;
              break;
            }
            window[(i + kHalfTemplate) * kTemplateSide + (j + kHalfTemplate)] = *value;
          }
        }
        if (!inside) continue;
        const double score = NormalizedCrossCorrelation(patch, window);
        scores[(dy + kSearch) * kScoreSide + (dx + kSearch)] = score;
        if (score > best) best = score, bestX = dx, bestY = dy;
      }
    }
    // A best match at the search limit may be the slope of a peak farther out, and it lacks a
    // neighbour for the parabola. The same test drops a candidate with no shift inside the image,
    // since best is then still -2.
    if (best < kMinScore || std::abs(bestX) == kSearch || std::abs(bestY) == kSearch) continue;
    const auto score = [&](int dx, int dy) { return scores[(dy + kSearch) * kScoreSide + (dx + kSearch)]; };
    // The template was resampled about the centre of the expected pixel, so
    // the shift found applies to that centre's place in the expected
    // geometry: the expected position itself, not the pixel centre.
    pg::Vec2 position{candidate.expectedX + bestX +
                          ParabolaOffset(score(bestX - 1, bestY), best, score(bestX + 1, bestY)),
                      candidate.expectedY + bestY +
                          ParabolaOffset(score(bestX, bestY - 1), best, score(bestX, bestY + 1))};
    if (task.markerType != 0) {
      // The cap of 44 keeps the disc within the window's 47 cells around its centre. If no centre
      // is found, the position from the correlation stands.
      if (const auto refined = RefineMarkerCentre(target, position, task.markerType, std::min(44.0, task.markerRadius)))
        position = *refined;
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    job->results.push_back({job->pointName, candidate.label, position.x, position.y, true});
  }
  // Set after the last result is stored, because FinishTransfer takes it as the sign that results
  // is complete.
  job->done.store(true);
  // The next frame merges the results, even with no input coming.
  platform::WakeFrameLoop();
}

void GroundPointsPanel::StartTransfer(const pg::PhotoBlock& block, int sourceImage) {
  // One transfer at a time: a running job is never replaced.
  if (transferJob && !transferJob->done.load()) return;
  if (selectedPoint < 0 || selectedPoint >= static_cast<int>(points.size())) return;
  if (sourceImage < 0 || sourceImage >= static_cast<int>(block.images.size()) || !block.CameraOf(sourceImage)) return;
  const GcpPoint& point = points[selectedPoint];
  const auto position = EstimatePosition(block, selectedPoint, true);
  const int sourceMeasure = FindMeasure(point.name, block.images[sourceImage].label);
  if (!position || sourceMeasure < 0) return;
  TransferTask task;
  for (const GcpImageEntry& entry : imageList) {
    if (entry.imageIndex == sourceImage || !block.CameraOf(entry.imageIndex)) continue;
    const pg::BlockImage& image = block.images[entry.imageIndex];
    const int existing = FindMeasure(point.name, image.label);
    // Hand measurements are not searched again; automatic ones are, and can be replaced by the new
    // result.
    if (existing >= 0 && !measures[existing].automatic) continue;
    task.candidates.push_back(
        {image.label, image.sourcePath, *block.CameraOf(entry.imageIndex), image.pose, entry.x, entry.y});
  }
  if (task.candidates.empty()) return;
  auto job = std::make_shared<TransferJob>();
  job->total = static_cast<int>(task.candidates.size());
  job->pointName = point.name;
  job->projectFolder = projectFolder;
  transferJob = job;
  transferStatus.clear();
  const pg::BlockImage& source = block.images[sourceImage];
  // A plain pointer: the job owns the worker that uses it and waits for it on destruction, so it
  // outlives the task.
  task.job = job.get();
  task.camera = *block.CameraOf(sourceImage);
  task.pose = source.pose;
  task.sourcePath = source.sourcePath;
  task.sourceX = measures[sourceMeasure].x;
  task.sourceY = measures[sourceMeasure].y;
  task.height = position->z;
  task.markerType = markerType;
  task.markerRadius = markerRadius;
  const lumetra::base::Status started =
      job->worker.Start("point transfer", [task = std::move(task)]() mutable { RunTransfer(std::move(task)); });
  if (!started) {
    LogThreadRefused("gcp", "the transfer of the point to the other images", started.message());
    // The worker never ran, so done would never be set. A job kept here would block later
    // transfers and the disk check in Poll.
    transferJob.reset();
    transferStatus = Translate("lmtr.thread.refused");
  }
}

void GroundPointsPanel::FinishTransfer() {
  if (!transferJob || !transferJob->done.load()) return;
  const std::shared_ptr<TransferJob> job = std::move(transferJob);
  transferJob.reset();
  // Joined before results is read, so the worker no longer adds to it and the mutex isn't needed
  // below.
  if (job->worker.Running()) job->worker.Join();
  // The project may have changed or the point been deleted while the worker ran. The results are
  // then dropped, since merging them would put measurements into the wrong project or leave them
  // without a point.
  if (job->projectFolder != projectFolder) return;
  if (std::none_of(points.begin(), points.end(), [&](const GcpPoint& p) { return p.name == job->pointName; })) return;
  int count = 0;
  for (const GcpMeasure& result : job->results) {
    const int existing = FindMeasure(result.point, result.image);
    if (existing < 0) {
      measures.push_back(result);
      ++count;
    } else if (measures[existing].automatic) {
      measures[existing] = result;
      ++count;
    }
  }
  if (count > 0) Save();
  chipImage = -1;
  transferStatus = TranslateFormat("lmtr.gcp.transfer_done", count, job->total);
  LogInfo("[gcp] %s transferred to %d of %d images", job->pointName.c_str(), count, job->total);
}

}  // namespace lumetra
