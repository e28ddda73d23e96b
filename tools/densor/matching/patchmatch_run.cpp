/*
 * Gives every work item a depth map by running PatchMatch from the coarsest pyramid level down to
 * the requested one, with a photometric round and, if asked, a geometric round over all images at
 * each level. The rounds hand results on through grid files in the work folder: ".pm1" from the
 * photometric to the geometric round of a level, ".pmg" and ".pmc" from a level's last round to
 * the next finer level. A round must therefore end before the next begins. Workers share one
 * Context, whose mutex guards the counters, the message and the progress calls. The temporary
 * grids go at the end, and the ".lmdm" maps stay.
 */
#include "tools/densor/matching/patchmatch_run.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "base/parallel_for.h"
#include "base/text.h"
#include "pg/frame_camera.h"
#include "tools/densor/matching/depth_map.h"
#include "tools/densor/matching/patchmatch_engine.h"
#include "tools/densor/matching/patchmatch_grey.h"
#include "tools/densor/matching/relative_pose.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

// The longest progress line, in bytes.
constexpr size_t kProgressBytes = 95;

// The block's camera looks along its negative z axis with y up; the kernels
// use z forward and y down.
pg::Mat3 Flip() {
  // Only two entries are set, so the rest must come from a default Mat3 being the identity. The
  // result is its own inverse, so the same matrix converts in both directions.
  pg::Mat3 f;
  f.m[1][1] = -1;
  f.m[2][2] = -1;
  return f;
}

// State of one run, shared by all workers. RunPatchMatch changes level, geometric, pass, final and
// cache only between rounds, which is why workers read them without the lock; stats and the two
// message fields change under the mutex while a round runs.
struct Context {
  const pg::PhotoBlock& block;
  const std::vector<PmWorkItem>& items;
  fs::path folder;
  const PatchMatchOptions& options;
  const PmProgressFn& progress;
  PatchMatchStats& stats;
  std::mutex& mutex;
  std::atomic<int>& done;
  int total = 0;
  int startLevel = 0;
  int level = 0;
  bool geometric = false;
  int pass = 0;          // passes begun in this run
  int messagePass = -1;  // the pass and work item whose failure the message names
  int messageItem = -1;
  bool final = false;
  GreyCache* cache = nullptr;
  std::atomic<bool>* cancel = nullptr;
};

// The block index is the whole file name, so two work items with the same image would write the
// same files.
fs::path FileOf(const fs::path& folder, int image, const char* extension) {
  return folder / (std::to_string(image) + extension);
}

// Counts a failed image. The message stays the first failure's: that of the
// earliest pass, and within that pass the first failed image in work order,
// whichever worker finished first.
void Failure(Context& c, int number, const std::string& text) {
  // The lock is taken here, so a caller must not already hold this non-recursive mutex. An image
  // that fails in both rounds of a level is counted twice in failed.
  std::lock_guard<std::mutex> lock(c.mutex);
  ++c.stats.failed;
  // Example: in pass 1 item 5 fails and then item 2, so item 2's text replaces item 5's; item 0
  // failing in pass 2 changes only the count.
  if (c.messagePass < 0 || (c.messagePass == c.pass && number < c.messageItem)) {
    c.stats.message = text;
    c.messagePass = c.pass;
    c.messageItem = number;
  }
}

// One image in the current round, run on a worker thread. Every early return skips the progress
// step at the end, so done stays below total when images fail or the run is cancelled.
void PatchMatchImage(Context& c, int number) {
  const PmWorkItem& item = c.items[static_cast<size_t>(number)];
  const int L = c.level;
  const std::string label = item.image >= 0 && item.image < static_cast<int>(c.block.images.size())
                                ? c.block.images[static_cast<size_t>(item.image)].label
                                : std::to_string(item.image);
  if (item.image < 0 || item.image >= static_cast<int>(c.block.images.size()) || !c.block.CameraOf(item.image)) {
    Failure(c, number, label + ": not an image of the block with a camera");
    return;
  }
  std::string error;
  const std::shared_ptr<const Grey> reference = c.cache->Get(item.image, &error);
  if (!reference) {
    Failure(c, number, label + ": " + error);
    return;
  }
  // The map is written by the last round of the finest level: the geometric one if it is enabled,
  // otherwise the photometric one.
  const bool writesFinal = c.final && (c.geometric || !c.options.geometricPass);

  // Entry 0 of greys, depths and views is the reference, and entry v is the same source in all
  // three, so they must grow together. The shared pointers also keep the pixels alive for the raw
  // pointers in images, whatever the cache drops meanwhile.
  std::vector<std::shared_ptr<const Grey>> greys{reference};
  std::vector<std::vector<float>> depths(1);
  std::vector<PmCamera> views{PmCameraFor(c.block, item.image, item.image, *reference)};
  for (int s : SelectPmSources(c.options, item)) {
    // A source that cannot be used is passed over and not replaced: the list was already cut to
    // options.sources, so the image runs with fewer views.
    if (s < 0 || s >= static_cast<int>(c.block.images.size()) || !c.block.CameraOf(s)) continue;
    std::shared_ptr<const Grey> grey = c.cache->Get(s);
    if (!grey) continue;
    std::vector<float> values;
    // These depths come from the photometric round of this level, and the geometric round does not
    // rewrite ".pm1", so the order of the workers does not matter. A missing grid, or one of
    // another size, leaves the source without depths and it takes part with a null pointer.
    if (c.geometric && !ReadPmGrid(FileOf(c.folder, s, ".pm1"), grey->width, grey->height, values)) values.clear();
    // The camera needs the grey image's size and scale, so it is built before grey is moved away.
    views.push_back(PmCameraFor(c.block, item.image, s, *grey));
    greys.push_back(std::move(grey));
    depths.push_back(std::move(values));
  }
  if (views.size() < 2) {
    Failure(c, number, label + ": no source image");
    return;
  }
  std::vector<PmImage> images;
  for (size_t v = 0; v < views.size(); ++v) {
    images.push_back(PmImage{greys[v]->width, greys[v]->height, greys[v]->pixels.data(),
                             v > 0 && !depths[v].empty() ? depths[v].data() : nullptr});
  }
  const int W = reference->width, H = reference->height;

  std::vector<float> initial;
  // A geometric round starts from the image's own photometric depths, a finer photometric round
  // from the coarser level's depths resampled to this size. At the start level, or when the grid
  // cannot be read, initial stays empty and the engine gets no starting planes.
  if (c.geometric) {
    std::vector<float> own;
    if (ReadPmGrid(FileOf(c.folder, item.image, ".pm1"), W, H, own)) initial = DepthsToHypotheses(own, W, H, views[0]);
  } else if (L < c.startLevel) {
    std::vector<float> coarse;
    int cw = 0, ch = 0;
    if (ReadPmGridAnySize(FileOf(c.folder, item.image, ".pmg"), cw, ch, coarse)) {
      initial = DepthsToHypotheses(ResampleDepthGrid(coarse, cw, ch, W, H), W, H, views[0]);
    }
  }

  const PatchMatchOptions& o = c.options;
  // Copies just the PmPassOptions part of the run's options, so the iteration count and seed set
  // below stay local to this image.
  PmPassOptions pass = o;
  pass.iterations = (!c.geometric && L < c.startLevel) ? o.fineIterations : o.iterations;
  // The seed depends on the round's kind, the level and the image alone, not on which worker runs
  // it. Image 2 at level 1, photometric, gets 1 + 15485863 + 2 * 7919 = 15501702; larger sums wrap
  // as unsigned numbers.
  pass.seed = (c.geometric ? 104730u : 1u) + static_cast<uint32_t>(L) * 15485863u +
              static_cast<uint32_t>(item.image) * 7919u;

  PmResult result;
  const float nearDepth = static_cast<float>(item.nearDepth), farDepth = static_cast<float>(item.farDepth);
  const std::vector<float>* start = initial.empty() ? nullptr : &initial;
  const bool ran =
      PatchMatchGpu::Instance().Run(views, images, nearDepth, farDepth, pass, c.geometric, start, result, &error);
  if (!ran && c.cancel && c.cancel->load()) return;  // a cancel, not a failure of the image
  if (!ran) {
    Failure(c, number, label + ": " + error);
    return;
  }

  // The final round writes the map. Otherwise a level's last round leaves hypothesisDepth in
  // ".pmg" to start the next level and depth in ".pmc" to fill gaps, while a photometric round
  // with a geometric one to follow leaves only ".pm1".
  if (writesFinal) {
    DepthMap map = DepthMap::Blank(W, H, L, reference->scaleX, reference->scaleY);
    int64_t own = 0, filled = 0;
    for (size_t i = 0; i < map.depth.size(); ++i) {
      if (result.depth[i] > 0) {
        map.depth[i] = result.depth[i];
        map.support[i] = 1;
        ++own;
      }
    }
    std::vector<float> coarse;
    int cw = 0, ch = 0;
    // At the finest level no ".pmc" is written, so the file read here is the next coarser level's.
    // With a single level there is none to read.
    if (o.coarseFill && L < c.startLevel &&
        ReadPmGridAnySize(FileOf(c.folder, item.image, ".pmc"), cw, ch, coarse)) {
      const std::vector<float> fill = ResampleDepthGrid(coarse, cw, ch, W, H);
      for (size_t i = 0; i < map.depth.size(); ++i) {
        // Emptiness is marked differently on each side: a map pixel without a value is not finite,
        // a grid pixel without one is 0. Filled pixels get support 129 and the image's own get 1,
        // so the two can be told apart later.
        if (!std::isfinite(map.depth[i]) && fill[i] > 0) {
          map.depth[i] = fill[i];
          map.support[i] = 129;
          ++filled;
        }
      }
    }
    // Written before the lock is taken, so workers do not wait on each other's files and Failure
    // can lock for itself.
    if (!WriteDepthMap(map, FileOf(c.folder, item.image, ".lmdm"), &error)) {
      Failure(c, number, error);
      return;
    }
    // This guard ends with the branch; the mutex has to be free again before the lock further
    // down.
    std::lock_guard<std::mutex> lock(c.mutex);
    c.stats.pixels += own;
    c.stats.coarsePixels += filled;
    ++c.stats.maps;
  } else if (c.geometric || !o.geometricPass) {
    (void)WritePmGrid(FileOf(c.folder, item.image, ".pmg"), W, H, result.hypothesisDepth);
    (void)WritePmGrid(FileOf(c.folder, item.image, ".pmc"), W, H, result.depth);
  } else {
    (void)WritePmGrid(FileOf(c.folder, item.image, ".pm1"), W, H, result.hypothesisDepth);
  }

  // Counting and reporting under one lock makes progress calls come one at a time with done rising
  // by 1. A slow callback holds up every worker that needs the lock.
  std::lock_guard<std::mutex> lock(c.mutex);
  c.stats.gpuSeconds += result.milliseconds / 1000;
  const int done = ++c.done;
  if (c.progress) {
    // The whole line fits 95 bytes: a long name is cut, at a character boundary.
    std::string text =
        label + base::FormatString(": PatchMatch %s, livello %d", c.geometric ? "geometrico" : "fotometrico", L);
    text.resize(base::Utf8Fit(text, kProgressBytes));
    c.progress(done, c.total, text);
  }
}

}  // namespace

// Depth is measured along the viewing axis, not along the ray. For a camera looking straight down
// from z = 1000 with low 0, high 100 and center 50, the extremes are 900 and 1000, so the range
// becomes 857.1 to 1050 with a median of 950.
PmDepthRange PmDepthRangeFromHeights(const pg::PhotoBlock& block, int image, double low, double high,
                                     double center) {
  PmDepthRange out;
  const pg::FrameCamera* camera = image >= 0 && image < static_cast<int>(block.images.size())
                                      ? block.CameraOf(image)
                                      : nullptr;
  if (!camera || !(camera->fxPx != 0) || !(camera->fyPx != 0)) return out;
  const pg::ImagePose& pose = block.images[static_cast<size_t>(image)].pose;
  const pg::Vec3 axis = pose.rotation.Column(2) * -1.0;
  double lo = 1e300, hi = 0, median = 0;
  const double columns[3] = {0.0, camera->widthPx / 2.0, static_cast<double>(camera->widthPx)};
  const double rows[3] = {0.0, camera->heightPx / 2.0, static_cast<double>(camera->heightPx)};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const double yn = (rows[r] - camera->cyPx) / camera->fyPx;
      const double xn = (columns[c] - camera->cxPx - camera->skewPx * yn) / camera->fxPx;
      const pg::Vec3 direction = pose.rotation * pg::Vec3{xn, -yn, -1.0};
      // Rays that are level or point upwards never meet the ground; the small margin also keeps
      // the division below away from zero.
      if (!(direction.z < -1e-6)) continue;
      for (double height : {low, high, center}) {
        const double s = (height - pose.center.z) / direction.z;
        if (!(s > 0)) continue;
        const double depth = s * pg::Dot(direction, axis);
        // The middle ray at the centre height supplies the median and stays out of the extremes.
        // The exact comparison works because height is a copy of center.
        if (r == 1 && c == 1 && height == center) {
          median = depth;
        } else if (depth > 0) {
          lo = std::min(lo, depth);
          hi = std::max(hi, depth);
        }
      }
    }
  }
  // Also refuses a range without extent: a vertical view with low, high and center all equal meets
  // the ground at one depth, so hi equals lo.
  if (!(hi > 0 && hi > lo)) return out;
  out.valid = true;
  out.nearDepth = lo / 1.05;
  out.farDepth = hi * 1.05;
  // If the image's middle ray misses the centre height, the midpoint of the unwidened extremes
  // stands in.
  out.medianDepth = median > 0 ? median : (lo + hi) / 2;
  return out;
}

std::vector<int> SelectPmSources(const PatchMatchOptions& options, const PmWorkItem& item) {
  std::vector<int> taken;
  for (int n : item.neighbours) {
    // Duplicates do not use up a place: with 3 sources, the neighbours 4, 2, 4, 7, 9, 1 give 4, 2,
    // 7. A limit of 0 or less gives an empty list.
    if (static_cast<int>(taken.size()) >= options.sources) break;
    if (std::find(taken.begin(), taken.end(), n) == taken.end()) taken.push_back(n);
  }
  return taken;
}

void PmRelativeFrame(const pg::PhotoBlock& block, int r, int k, double rotation[9], double translation[3]) {
  const RelativePose relative = PatchMatchRelativePose(block, r, k);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rotation[3 * i + j] = relative.rotation.m[i][j];
  }
  translation[0] = relative.translation.x;
  translation[1] = relative.translation.y;
  translation[2] = relative.translation.z;
}

PmCamera PmCameraFor(const pg::PhotoBlock& block, int r, int k, const Grey& grey) {
  PmCamera cam;
  const pg::FrameCamera* camera = block.CameraOf(k);
  if (!camera) return cam;
  cam.fx = static_cast<float>(camera->fxPx / grey.scaleX);
  cam.fy = static_cast<float>(camera->fyPx / grey.scaleY);
  // Skew shifts x in proportion to the normalised y, so it scales with the image's width like fx.
  cam.skew = static_cast<float>(camera->skewPx / grey.scaleX);
  // Camera coordinates count from the image's edge, kernel coordinates from the centre of the
  // first pixel, hence the half pixel. At scale 2 a centre of 80 becomes 39.5, the middle of
  // pixels 0 to 79.
  cam.cx = static_cast<float>(camera->cxPx / grey.scaleX - 0.5);
  cam.cy = static_cast<float>(camera->cyPx / grey.scaleY - 0.5);
  cam.width = static_cast<float>(grey.width);
  cam.height = static_cast<float>(grey.height);
  cam.pixelOffset = 0;
  cam.depthOffset = -1;
  // From the reference's kernel coordinates to the view's: R = F Rk^T M Rr F
  // and t = F Rk^T t', with (M, t') between their camera vectors.
  const RelativePose relative = PatchMatchRelativePose(block, r, k);
  // The F on the right takes kernel coordinates to the camera's, the one on the left takes them
  // back. For r == k the rotations cancel and F times F leaves the identity.
  const pg::Mat3 F = Flip();
  const pg::Mat3 Rkt = pg::Mat3::Transpose(block.images[static_cast<size_t>(k)].pose.rotation);
  const pg::Mat3 R = pg::Mat3::Multiply(
      F, pg::Mat3::Multiply(Rkt, pg::Mat3::Multiply(relative.rotation,
                                                    pg::Mat3::Multiply(block.images[static_cast<size_t>(r)].pose.rotation, F))));
  const pg::Vec3 t = F * (Rkt * relative.translation);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) cam.R[3 * i + j] = static_cast<float>(R.m[i][j]);
  }
  cam.t[0] = static_cast<float>(t.x);
  cam.t[1] = static_cast<float>(t.y);
  cam.t[2] = static_cast<float>(t.z);
  return cam;
}

bool ReadPmGridAnySize(const fs::path& path, int& width, int& height, std::vector<float>& values) {
  std::ifstream in(path, std::ios::binary);
  int32_t header[2] = {0, 0};
  if (!in || !in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  if (header[0] <= 0 || header[1] <= 0) return false;
  // The values must be in the file before anything is allocated for them.
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  const uint64_t count = static_cast<uint64_t>(header[0]) * static_cast<uint64_t>(header[1]);
  // The size test comes before the subtraction, which would wrap for a shorter file. A 3 x 2 grid
  // needs 6 values: a file of 12 bytes holds (12 - 8) / 4 = 1 and is refused, while extra bytes at
  // the end are accepted.
  if (ec || size < 8 || (size - 8) / 4 < count) return false;
  values.resize(static_cast<size_t>(count));
  if (!in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * 4))) return false;
  // The caller's width and height change only after a complete read; values may already have been
  // resized when the read fails.
  width = header[0];
  height = header[1];
  return true;
}

bool ReadPmGrid(const fs::path& path, int width, int height, std::vector<float>& values) {
  int w = 0, h = 0;
  std::ifstream probe(path, std::ios::binary);
  int32_t header[2] = {0, 0};
  if (!probe || !probe.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  // Comparing the header first means a grid of another size, such as one from a coarser level, is
  // refused without loading it and leaves values as they were.
  if (header[0] != width || header[1] != height) return false;
  return ReadPmGridAnySize(path, w, h, values) && w == width && h == height;
}

bool WritePmGrid(const fs::path& path, int width, int height, const std::vector<float>& values) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const int32_t header[2] = {width, height};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  // Surplus values are cut off. With too few, the header still promises the full grid, so the
  // readers refuse the file.
  const size_t count = std::min(values.size(), static_cast<size_t>(std::max(0, width)) * std::max(0, height));
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(count * 4));
  return static_cast<bool>(out);
}

// Turns a depth grid into four floats per pixel, the unit normal and the depth, with the normal
// taken from the positions of the neighbouring pixels in space. A pixel left at zero has no
// starting plane.
std::vector<float> DepthsToHypotheses(const std::vector<float>& depths, int width, int height,
                                      const PmCamera& ref) {
  std::vector<float> out(4 * static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0.0f);
  // Depths of another size give a grid with no planes at all rather than reads out of range.
  if (depths.size() * 4 != out.size()) return out;
  auto point = [&](int x, int y, float P[3]) {
    // Clamping repeats the border pixel, so at x = 0 the horizontal difference runs from the pixel
    // itself to its right neighbour.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const float d = depths[static_cast<size_t>(y) * width + x];
    P[1] = (static_cast<float>(y) - ref.cy) / ref.fy;
    P[0] = (static_cast<float>(x) - ref.cx - ref.skew * P[1]) / ref.fx;
    P[2] = 1;
    for (int c = 0; c < 3; ++c) P[c] *= d;
    return d;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float P[3], Pr[3], Pl[3], Pd[3], Pu[3];
      const float d = point(x, y, P);
      if (!(d > 0)) continue;
      // Kept when one of the four neighbours has no depth: a plane facing straight back along the
      // viewing axis.
      float n[3] = {0, 0, -1};
      if (point(x + 1, y, Pr) > 0 && point(x - 1, y, Pl) > 0 && point(x, y + 1, Pd) > 0 && point(x, y - 1, Pu) > 0) {
        const float a[3] = {Pr[0] - Pl[0], Pr[1] - Pl[1], Pr[2] - Pl[2]};
        const float b[3] = {Pd[0] - Pu[0], Pd[1] - Pu[1], Pd[2] - Pu[2]};
        n[0] = a[1] * b[2] - a[2] * b[1];
        n[1] = a[2] * b[0] - a[0] * b[2];
        n[2] = a[0] * b[1] - a[1] * b[0];
      }
      // The normal has to face the camera, against the ray to the point. For a flat grid at depth
      // 7 the cross product points along +z, its product with P is positive, and the flip gives
      // (0, 0, -1).
      if (n[0] * P[0] + n[1] * P[1] + n[2] * P[2] > 0) {
        for (float& c : n) c = -c;
      }
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // In a grid one pixel wide or high both neighbours clamp to the same point and the cross
      // product is zero; such a pixel stays empty.
      if (!(length > 0)) continue;
      float* h = &out[4 * (static_cast<size_t>(y) * width + x)];
      h[0] = n[0] / length;
      h[1] = n[1] / length;
      h[2] = n[2] / length;
      h[3] = d;
    }
  }
  return out;
}

std::vector<float> ResampleDepthGrid(const std::vector<float>& values, int sw, int sh, int width, int height) {
  std::vector<float> out(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0.0f);
  if (sw <= 0 || sh <= 0 || values.size() != static_cast<size_t>(sw) * sh) return out;
  for (int i = 0; i < height; ++i) {
    // Pixel centres are aligned, not corners. From 2 rows to 4, row 0 falls at -0.25 and is
    // clamped to source row 0, and row 1 falls at 0.25.
    const double sy = (i + 0.5) * sh / height - 0.5;
    const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, sh - 1);
    const int y1 = std::min(y0 + 1, sh - 1);
    const double fy = std::clamp(sy - y0, 0.0, 1.0);
    for (int j = 0; j < width; ++j) {
      const double sx = (j + 0.5) * sw / width - 0.5;
      const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, sw - 1);
      const int x1 = std::min(x0 + 1, sw - 1);
      const double fx = std::clamp(sx - x0, 0.0, 1.0);
      const double corner[4] = {values[static_cast<size_t>(y0) * sw + x0], values[static_cast<size_t>(y0) * sw + x1],
                                values[static_cast<size_t>(y1) * sw + x0], values[static_cast<size_t>(y1) * sw + x1]};
      const double weight[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double sum = 0, wsum = 0;
      for (int k = 0; k < 4; ++k) {
        // Empty corners are left out and the weights rescaled, so gaps do not pull depths towards
        // 0. Corners 10 and 0 with weights 0.75 and 0.25 give 7.5 / 0.75 = 10; if only corners of
        // zero weight have values, the result is 0.
        if (corner[k] > 0) {
          sum += weight[k] * corner[k];
          wsum += weight[k];
        }
      }
      out[static_cast<size_t>(i) * width + j] = wsum > 0 ? static_cast<float>(sum / wsum) : 0.0f;
    }
  }
  return out;
}

void RunOnWorkers(int count, int threads, std::atomic<bool>* cancel, const std::function<void(int)>& job) {
  if (count <= 0) return;
  // Once cancelled, the items not yet begun are passed over.
  base::ParallelFor(static_cast<size_t>(count), static_cast<unsigned>(std::max(1, threads)), [&](size_t i) {
    // Looked at once before each job; a job already begun is not interrupted from here.
    if (cancel && cancel->load()) return;
    job(static_cast<int>(i));
  });
}

bool RunPatchMatch(const pg::PhotoBlock& block, const std::vector<PmWorkItem>& items, const fs::path& folder,
                   const PatchMatchOptions& options, const PmProgressFn& progress, std::atomic<bool>* cancel,
                   PatchMatchStats* statsOut, const std::function<std::string(int)>& imagePath) {
  PatchMatchStats stats;
  // Every return goes through here, so the caller gets the figures and the message on failure too.
  auto finish = [&](bool ok) {
    if (statsOut) *statsOut = stats;
    return ok;
  };
  std::string why;
  // Comes before the resume check, so even a complete set of maps is reported as reused only where
  // the card can be used.
  if (!PatchMatchGpu::Instance().Init(&why)) {
    stats.message = "PatchMatch needs an NVIDIA GPU: " + why;
    return finish(false);
  }

  // Resume is all or nothing: a single missing map makes every image run again. Existence alone
  // counts, so maps made with other options are reused as well.
  if (options.resume && !items.empty()) {
    bool all = true;
    for (const PmWorkItem& item : items) {
      std::error_code ec;
      const bool there = fs::exists(FileOf(folder, item.image, ".lmdm"), ec);
      // A missing file is not an error here; ec is set when the file's state cannot be determined,
      // and the run stops instead of guessing.
      if (ec) {
        stats.message = FileOf(folder, item.image, ".lmdm").string() + ": " + ec.message();
        return finish(false);
      }
      all = all && there;
    }
    if (all) {
      stats.maps = stats.reused = static_cast<int32_t>(items.size());
      return finish(true);
    }
  }

  const int level = options.level;
  const int startLevel = level + std::max(0, options.pyramidLevels);
  std::mutex mutex;
  std::atomic<int> done{0};
  Context c{block, items, folder, options, progress, stats, mutex, done};
  // Example: 4 images, one extra pyramid level and the geometric pass make 4 * 2 * 2 = 16 steps.
  c.total = static_cast<int>(items.size()) * (startLevel - level + 1) * (options.geometricPass ? 2 : 1);
  c.startLevel = startLevel;
  c.cancel = cancel;
  const int count = static_cast<int>(items.size());
  for (int L = startLevel; L >= level; --L) {
    if (cancel && cancel->load()) break;
    // Each level has its own cache, with room for at least one image more than a job's reference
    // and sources. It ends with the loop body, so the pointer in the context is cleared first.
    GreyCache cache(block, L, static_cast<size_t>(std::max(options.cacheImages, options.sources + 2)), imagePath);
    c.cache = &cache;
    c.level = L;
    c.final = L == level;
    c.geometric = false;
    ++c.pass;
    RunOnWorkers(count, options.threads, cancel, [&](int i) { PatchMatchImage(c, i); });
    // Starts only after the photometric round has covered all images, because each image now reads
    // the ".pm1" depths of its sources.
    if (options.geometricPass && !(cancel && cancel->load())) {
      c.geometric = true;
      ++c.pass;
      RunOnWorkers(count, options.threads, cancel, [&](int i) { PatchMatchImage(c, i); });
    }
    c.cache = nullptr;
  }
  // Runs after a cancel as well. Removal waits until all levels are done because each level reads
  // the grids of the coarser one; files that do not exist are ignored.
  for (const PmWorkItem& item : items) {
    std::error_code ec;
    for (const char* extension : {".pm1", ".pmg", ".pmc"}) fs::remove(FileOf(folder, item.image, extension), ec);
  }
  // One written map is enough for success; failed images show only in stats.failed and the
  // message.
  return finish(stats.maps > 0);
}

}  // namespace lumetra::dense
