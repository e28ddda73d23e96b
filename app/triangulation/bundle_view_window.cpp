// Sections, in order:
//   - file, view basis and translation keys
//   - image selection and focus
//   - statistics and image colours
//   - load, file check and fitting the view
//   - the window, its canvas, picks and draw order
//   - the area, pick tooltip and legend
//   - the side panel: selection, block, images and ground tabs
//   - rasters: matched, requested, uploaded and drawn

#include "app/triangulation/bundle_view_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include <imgui.h>

#include "app/foundation/log.h"
#include "base/median.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/triangulation/plan_ties.h"
#include "pg/frame_camera.h"
#include "pg/rotation.h"
#include "project/layout.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;
using pg::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stands for no value: an image whose colour value is negative, or a ground point that was not
// estimated.
constexpr unsigned kGrey = IM_COL32(128, 128, 128, 192);

// Empty when there is no project or no active folder; the callers treat an empty path as a missing
// file.
fs::path BundleFile(const fs::path& project) {
  if (project.empty()) return {};
  const fs::path at = project::ProjectLayout::ActiveAtFolder(project);
  return at.empty() ? fs::path() : at / "bundle_view.bin";
}

// Screen axes of the view (orthographic, no depth test).
struct ViewBasis {
  Vec3 right, up;
  // The angles are azimuth, elevation and roll in radians. Both axes have unit length and are
  // perpendicular, so a dot product with a point gives its screen coordinate in world units. Roll
  // turns the level pair within the screen plane. For a = 0, e = pi / 2, r = 0 they become right
  // (1, 0, 0) and up (0, 1, 0), a look straight down with y upwards.
  ViewBasis(double a, double e, double r) {
    right = {std::cos(r) * std::cos(a) + std::sin(a) * std::sin(e) * std::sin(r),
             std::cos(r) * std::sin(a) - std::sin(e) * std::cos(a) * std::sin(r), -std::cos(e) * std::sin(r)};
    up = {-std::sin(a) * std::sin(e) * std::cos(r) + std::sin(r) * std::cos(a),
          std::sin(e) * std::cos(a) * std::cos(r) + std::sin(r) * std::sin(a), std::cos(e) * std::cos(r)};
  }
};

// The limits are the same as for levelCounts in ComputeStatistics; change both together, or the
// words and the counts disagree.
const char* LevelKey(double score) {
  return score >= 1 ? "lmtr.bundle.level.problem" : score > 0 ? "lmtr.bundle.level.check" : "lmtr.bundle.level.good";
}

const char* ReasonKey(int reason) {
  switch (reason) {
    case pg::ImageGrade::kNotOriented: return "lmtr.bundle.reason.not_oriented";
    case pg::ImageGrade::kRms: return "lmtr.bundle.reason.rms";
    case pg::ImageGrade::kObservations: return "lmtr.bundle.reason.observations";
    case pg::ImageGrade::kCenterSigma: return "lmtr.bundle.reason.sigma_center";
    default: return "lmtr.bundle.reason.none";
  }
}

// Null for a reason without advice, so callers test the result before they translate it.
const char* TodoKey(int reason) {
  switch (reason) {
    case pg::ImageGrade::kNotOriented: return "lmtr.bundle.todo.not_oriented";
    case pg::ImageGrade::kRms: return "lmtr.bundle.todo.rms";
    case pg::ImageGrade::kObservations: return "lmtr.bundle.todo.observations";
    case pg::ImageGrade::kCenterSigma: return "lmtr.bundle.todo.sigma_center";
    default: return nullptr;
  }
}

// ImGui refers this test to the item submitted last, so the call has to follow its widget
// directly.
void Tip(const char* key) {
  if (ImGui::IsItemHovered()) ShowTextTooltip(Translate(key));
}

}  // namespace

// Runs from green (60, 200, 110) at 0 through yellow (240, 200, 60) at 0.5 to orange (240, 140,
// 40) at 1. Both halves give the same colour at 0.5, so the ramp has no jump. A t of 0.25 gives s
// = 0.5 and (150, 200, 85). Values outside 0 to 1 take the colour of the nearer end.
unsigned ConfidenceColour(double t, int alpha) {
  const float c = static_cast<float>(std::clamp(t, 0.0, 1.0));
  float r, g, b;
  if (c < 0.5f) {
    const float s = 2 * c;
    r = 60 + 180 * s, g = 200, b = 110 - 50 * s;
  } else {
    const float s = 2 * c - 1;
    r = 240, g = 200 - 60 * s, b = 60 - 20 * s;
  }
  return IM_COL32(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b), alpha);
}

namespace {

// An estimated ground point's colour, the same in the view and the list: the
// length of its residual against the block's ground pixel (3 GSD good, 10 bad).
unsigned GroundPointColour(const pg::BundleViewGroundPoint& p, double blockGsd) {
  // A residual of 0.10 with a ground pixel of 0.02 is 5 GSD. The floor of 1e-6 prevents a division
  // by zero in a block without a ground pixel size.
  const double length = std::sqrt(pg::Dot(p.residual, p.residual));
  return ConfidenceColour(pg::ConfidenceRamp(length / std::max(blockGsd, 1e-6), 3, 10), 255);
}

}  // namespace

bool BundleViewFileExists(const fs::path& project) {
  const fs::path file = BundleFile(project);
  // With an error_code a failing query gives false and does not throw. Only the presence of a
  // regular file is tested, not whether its contents can be read.
  std::error_code ec;
  return !file.empty() && fs::is_regular_file(file, ec);
}

// A plain call makes the image the only selected one; an additive call toggles it and leaves the
// others. An index out of range clears the selection in a plain call and changes no flag in an
// additive one. Looking through an image ends in either case, so a caller that wants it calls
// FocusImage afterwards.
void BundleView::SelectImage(int index, bool additive) {
  focusImage = -1;
  // The flags run parallel to data.images; new places start as not selected.
  selectedImages.resize(data.images.size(), 0);
  if (!additive) std::fill(selectedImages.begin(), selectedImages.end(), 0);
  if (index >= 0 && index < static_cast<int>(selectedImages.size())) {
    selectedImages[index] = additive ? !selectedImages[index] : 1;
    selectionKind = 1;
    selectionIndex = index;
  } else if (!additive) {
    selectionKind = 0;
    selectionIndex = -1;
  }
}

bool BundleView::ImageSelected(int index) const {
  return index >= 0 && index < static_cast<int>(selectedImages.size()) && selectedImages[index];
}

int BundleView::SelectedImageCount() const {
  // Counting the value 1 is enough because SelectImage stores nothing but 0 and 1.
  return static_cast<int>(std::count(selectedImages.begin(), selectedImages.end(), 1));
}

void BundleView::ClearSelection() {
  focusImage = -1;
  selectedImages.assign(data.images.size(), 0);
  selectionKind = 0;
  selectionIndex = -1;
}

// Turns the view to look the way the image looked, with the image's y axis upwards, and scales it
// to the base of the drawn pyramid. False, with the view unchanged, for an image that is not
// oriented or has no pyramid, and before the canvas has been drawn once, since canvasSize comes
// from DrawCanvas. On success focusImage makes DrawArea leave out the other images.
bool BundleView::FocusImage(int index) {
  if (index < 0 || index >= static_cast<int>(data.images.size()) ||
      index >= static_cast<int>(geometry.size()) || canvasSize[0] <= 0 || canvasSize[1] <= 0)
    return false;
  const pg::BundleViewImage& im = data.images[index];
  const BundleImageGeometry& g = geometry[index];
  if (!im.oriented || g.pyramid.size() != 4) return false;
  const auto& R = im.rotation.m;
  // The viewing direction is the negated third column of the rotation.
  Vec3 v{-R[0][2], -R[1][2], -R[2][2]};
  const double length = std::sqrt(pg::Dot(v, v));
  // Written as a negation so that a NaN length is refused as well as zero.
  if (!(length > 0)) return false;
  v = v * (1 / length);
  // Inverts ViewBasis, whose looking direction at roll 0 is (-sin a cos e, cos a cos e, -sin e).
  // The clamp keeps rounding from pushing the argument of asin past 1. Looking straight down, x
  // and y of v vanish and give no azimuth, so it is set to 0 and the roll carries the whole
  // heading.
  const double e = std::asin(std::clamp(-v.z, -1.0, 1.0));
  const double a = std::cos(e) > 1e-6 ? std::atan2(-v.x, v.y) : 0.0;
  const ViewBasis level(a, e, 0);
  const Vec3 y{R[0][1], R[1][1], R[2][1]};
  // The roll is the angle of the image's y axis between the level screen axes. Looking straight
  // down with y along (1, 0, 0), the products are 1 and 0, the roll is pi / 2, and the rolled up
  // axis becomes (1, 0, 0).
  const double r = std::atan2(pg::Dot(level.right, y), pg::Dot(level.up, y));
  const ViewBasis b(a, e, r);
  // The same size as the pyramid drawn in DrawArea; a different factor here would frame something
  // other than what is seen.
  const double s = pyramidSize * typicalDepth;
  Vec3 corners[4];
  Vec3 mean{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    corners[k] = im.centre + (g.pyramid[k] - im.centre) * s;
    mean = mean + corners[k] * 0.25;
  }
  double xlo = 1e300, xhi = -1e300, ylo = 1e300, yhi = -1e300;
  for (const Vec3& p : corners) {
    const double x = pg::Dot(b.right, p - mean), yy = pg::Dot(b.up, p - mean);
    xlo = std::min(xlo, x), xhi = std::max(xhi, x), ylo = std::min(ylo, yy), yhi = std::max(yhi, yy);
  }
  elevation = e, azimuth = a, roll = r;
  target = {mean.x, mean.y, mean.z};
  // Scale is world units per pixel. A base 40 units wide on a canvas of 800 pixels needs 40 / 400
  // = 0.1, so it fills half the width; the larger need of the two directions wins, and 1e-6 keeps
  // the scale above zero.
  scale = std::max({(xhi - xlo) / (0.5 * canvasSize[0]), (yhi - ylo) / (0.5 * canvasSize[1]), 1e-6});
  // Without this the next Draw would call FitView and replace the view just set.
  fitted = true;
  focusImage = index;
  return true;
}

// ComputeStatistics starts the box inverted, with 1e300 as minimum and -1e300 as maximum, so the
// first point sets both ends.
void BundleView::Extend(const Vec3& p) {
  const double v[3] = {p.x, p.y, p.z};
  for (int k = 0; k < 3; ++k) {
    boundsMin[k] = std::min(boundsMin[k], v[k]);
    boundsMax[k] = std::max(boundsMax[k], v[k]);
  }
}

// The order of the steps matters. The ground height comes first, because images without a GSD take
// their depth from it; the typical depth then limits the footprints, and the median sigma has to
// be known before the images are graded. Needs data filled by a successful read.
void BundleView::ComputeStatistics() {
  // Thins large sets for the median: 120000 points give a step of 2 and 60000 heights, while
  // anything below 100000 is used in full.
  const std::size_t step = std::max<std::size_t>(1, data.tiePoints.size() / 50000);
  std::vector<double> z;
  for (std::size_t t = 0; t < data.tiePoints.size(); t += step) z.push_back(data.tiePoints[t].z);
  // Ground points stand in for the height only where there are no tie points.
  if (z.empty())
    for (const pg::BundleViewGroundPoint& g : data.groundPoints) z.push_back(g.position.z);
  groundHeight = base::UpperMedian(z);

  std::vector<double> depths, gnss;
  for (const pg::BundleViewImage& im : data.images) {
    if (!im.oriented) continue;
    // GSD times the focal length in pixels is the distance to the ground: 0.05 * 12000 = 600.
    // Without these values the height of the centre above the ground is taken.
    depths.push_back(im.gsd > 0 && im.fxPx > 0 ? im.gsd * im.fxPx : std::abs(im.centre.z - groundHeight));
    if (im.hasGnss) gnss.push_back(std::hypot(im.gnssResidual.x, im.gnssResidual.y));
  }
  // The floor keeps the pyramid size and the limits derived from this depth above zero.
  typicalDepth = std::max(base::UpperMedian(depths), 0.001);
  if (gnss.empty()) {
    gnssScale = 1;
  } else {
    std::sort(gnss.begin(), gnss.end());
    // Takes the 95th percentile, so a few outliers do not stretch the colour ramp: with 40
    // residuals the index is 38, the second largest. The floor keeps the ramp from having zero
    // width when the residuals are all 0.
    gnssScale = std::max(gnss[std::min(gnss.size() * 95 / 100, gnss.size() - 1)], 0.001);
  }
  medianCentreSigma = pg::MedianCenterSigma(data);

  // One entry per image, in the order of data.images, so both share an index. Images that are not
  // oriented keep their place with a grade but without shapes.
  geometry.assign(data.images.size(), {});
  levelCounts = {};
  boundsMin = {1e300, 1e300, 1e300};
  boundsMax = {-1e300, -1e300, -1e300};
  for (std::size_t i = 0; i < data.images.size(); ++i) {
    const pg::BundleViewImage& im = data.images[i];
    BundleImageGeometry& g = geometry[i];
    g.confidence = pg::GradeBundleImage(im, medianCentreSigma);
    if (!im.oriented) {
      ++levelCounts[3];
      continue;
    }
    // A score of 0 counts as good, 0.4 as check and 1 as problem; the fourth counter holds the
    // images that are not oriented.
    ++levelCounts[g.confidence.score <= 0 ? 0 : g.confidence.score < 1 ? 1 : 2];
    Extend(im.centre);
    pg::FrameCamera camera;
    pg::ImagePose pose;
    // An image whose camera cannot be set up still counts in the levels and the bounds, through
    // its centre, but gets neither pyramid nor footprint.
    if (!BundleImageCamera(im, camera, pose)) continue;
    const std::optional<Vec3> axis = pg::PixelToRay(camera, pose, {im.cxPx, im.cyPx}, false);
    if (!axis) continue;
    // Goes round the image from the pixel origin, so corners 0 and 1 are its top edge. DrawArea
    // relies on this order when it thickens that edge.
    const pg::Vec2 corners[4] = {{0, 0},
                                 {static_cast<double>(im.widthPx), 0},
                                 {static_cast<double>(im.widthPx), static_cast<double>(im.heightPx)},
                                 {0, static_cast<double>(im.heightPx)}};
    bool footprintOk = true;
    for (const pg::Vec2& c : corners) {
      const std::optional<Vec3> d = pg::PixelToRay(camera, pose, c, false);
      // One corner without a ray gives up both shapes, as the drawing code expects four corners or
      // none.
      if (!d) {
        g.pyramid.clear();
        g.footprint.clear();
        footprintOk = false;
        break;
      }
      // Dividing by the part along the axis puts the four corners in one plane at depth 1. With
      // unit vectors, a ray 45 degrees off the axis has the product 0.707 and is lengthened to
      // 1.414. The drawing code multiplies by the wanted depth later, so the size slider needs no
      // new geometry.
      g.pyramid.push_back(im.centre + *d * (1.0 / std::max(pg::Dot(*d, *axis), 1e-6)));
      // A ray that is nearly level or points upwards has no useful ground point, and a single such
      // corner drops the whole footprint.
      if (footprintOk && d->z < -0.05) {
        // Meets the level plane at groundHeight: from a centre at 600 over ground at 100, a ray
        // with z = -0.8 arrives at t = -500 / -0.8 = 625.
        const double t = (groundHeight - im.centre.z) / d->z;
        // A negative t means that the centre lies below the ground. The upper limit drops corners
        // so far out that they would blow up the bounds and with them the fitted view.
        if (t > 0 && t <= 20 * typicalDepth)
          g.footprint.push_back(im.centre + *d * t);
        else
          footprintOk = false;
      } else {
        footprintOk = false;
      }
    }
    // Leaves the footprint with four corners or none, never a part of them.
    if (!footprintOk) g.footprint.clear();
    for (const Vec3& p : g.footprint) Extend(p);
  }
  for (const pg::BundleViewGroundPoint& gp : data.groundPoints) Extend(gp.position);
  // Tie points set the bounds only when neither an oriented image nor a ground point did.
  if (BoundsEmpty())
    for (std::size_t t = 0; t < data.tiePoints.size(); t += step)
      Extend({data.tiePoints[t].x, data.tiePoints[t].y, data.tiePoints[t].z});
}

// Runs from 0, good, to 1, bad, with -1 for no value, which is drawn grey. The value also decides
// the draw order. An image that is not oriented is 1 under every colouring, so it shows among the
// worst.
double BundleView::ImageColourValue(int i) const {
  if (i < 0 || i >= static_cast<int>(data.images.size())) return -1;
  const pg::BundleViewImage& im = data.images[i];
  if (!im.oriented) return 1;
  switch (static_cast<ImageColouring>(imageColouring)) {
    case ImageColouring::Confidence: return geometry[i].confidence.score;
    case ImageColouring::Rms: return pg::ConfidenceRamp(im.rmsPx, 0.5, 2);
    // The limits are reversed because many observations are good: 300 is the good end and 30 the
    // bad one.
    case ImageColouring::Observations: return pg::ConfidenceRamp(im.observations, 300, 30);
    case ImageColouring::SigmaCentre:
      // Judged against the block's own median, from half of it to three times it, so the colours
      // compare images within one block and not between blocks.
      return im.hasSigma && medianCentreSigma > 0 ? pg::ConfidenceRamp(pg::CenterSigma(im) / medianCentreSigma, 0.5, 3) : -1;
    case ImageColouring::Gnss:
      return im.hasGnss ? pg::ConfidenceRamp(std::hypot(im.gnssResidual.x, im.gnssResidual.y), 0, gnssScale) : -1;
  }
  return -1;
}

// Everything that holds an index into data is reset whatever the outcome, since the same index can
// mean another image in the new file. The textures go for the same reason, as they are keyed by
// image index.
void BundleView::Load() {
  const auto start = std::chrono::steady_clock::now();
  std::string message;
  loaded = pg::ReadBundleView(filePath, data, &message);
  errorText = loaded ? std::string() : message;
  selectionKind = 0;
  selectionIndex = -1;
  hoverKind = 0;
  hoverIndex = -1;
  selectedImages.assign(data.images.size(), 0);
  focusImage = -1;
  ClearRasters();
  if (!loaded) {
    LogInfo("[bundle-view] %s not read: %s", PathText(filePath).c_str(), message.c_str());
    // Emptied together with geometry, so the two stay of equal length after a failed read.
    data = pg::BundleView{};
    geometry.clear();
    return;
  }
  ComputeStatistics();
  MatchRasters(rasterBlock);
  // Makes the next Draw fit the view to the new bounds, which ComputeStatistics has just set.
  fitted = false;
  LogInfo("[bundle-view] %s: %zu images, %zu tie points, %zu ground points (%.2f s)", PathText(filePath).c_str(),
          data.images.size(), data.tiePoints.size(), data.groundPoints.size(),
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Runs in every frame in which the window is visible and loads the file again when it changes on
// disk.
void BundleView::CheckFile(const fs::path& project) {
  const fs::path path = BundleFile(project);
  const auto now = std::chrono::steady_clock::now();
  // The same path is looked up at most about once a second, while a changed path is looked at
  // without delay.
  if (path == filePath && now - lastCheck <= std::chrono::seconds(1)) return;
  lastCheck = now;
  std::error_code ec;
  const auto time = path.empty() ? fs::file_time_type{} : fs::last_write_time(path, ec);
  const bool missing = path.empty() || ec;
  // Nothing to do when the file is still missing or has kept its time. A file that could not be
  // read keeps its time as well, so it is not read again in every check but only after it has been
  // rewritten.
  if (path == filePath && ((missing && !loaded) || (!missing && time == fileTime))) return;
  filePath = path;
  if (missing) {
    fileTime = {};
    loaded = false;
    // Draw compares with this very word to leave out the line about a read error.
    errorText = "missing";
    data = pg::BundleView{};
    geometry.clear();
    return;
  }
  // The time was taken before the read, so a file rewritten during the read shows another time at
  // the next check and is loaded again.
  fileTime = time;
  Load();
}

// Keeps the angles and sets only target and scale. With empty bounds or no canvas it returns
// without setting fitted, so Draw tries again in the next frame.
void BundleView::FitView(float width, float height) {
  if (BoundsEmpty() || width <= 0 || height <= 0) return;
  for (int k = 0; k < 3; ++k) target[k] = (boundsMin[k] + boundsMax[k]) / 2;
  const ViewBasis b(azimuth, elevation, roll);
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  // The three bits of c choose minimum or maximum for x, y and z and so run through the corners of
  // the box: c = 5 is maximum x, minimum y, maximum z.
  for (int c = 0; c < 8; ++c) {
    const Vec3 p{(c & 1 ? boundsMax : boundsMin)[0], (c & 2 ? boundsMax : boundsMin)[1],
                 (c & 4 ? boundsMax : boundsMin)[2]};
    const double x = pg::Dot(b.right, p), y = pg::Dot(b.up, p);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  // The factor leaves a margin around the box. An extent of 1000 on 800 pixels gives 1.25 * 1.08 =
  // 1.35 units per pixel, so the box takes 741 pixels.
  scale = std::max({(x1 - x0) / width, (y1 - y0) / height, 1e-6}) * 1.08;
  fitted = true;
}

void BundleView::Draw(const fs::path& project, bool* open, const pg::PhotoBlock* block, unsigned blockStamp,
                      bool focus, const std::array<float, 4>* place) {
  // The clock of the texture cache: requests are stamped with it and eviction compares against it,
  // so it rises exactly once per call, before either of them.
  ++frameCounter;
  if (place && (*place)[2] > 0 && (*place)[3] > 0) {
    // FirstUseEver applies the place only while ImGui has no stored settings for the window, so a
    // window the user has moved stays where it is.
    ImGui::SetNextWindowPos(ImVec2((*place)[0], (*place)[1]), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2((*place)[2], (*place)[3]), ImGuiCond_FirstUseEver);
  } else {
    ImGui::SetNextWindowSize(ImVec2(ImGui::GetFontSize() * 60, ImGui::GetFontSize() * 36), ImGuiCond_FirstUseEver);
  }
  if (focus) ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  // ImGui takes the part after ### as the identity of the window, so its place and size survive a
  // change of the translated title.
  const std::string title = std::string(Translate("lmtr.bundle.title")) + "###BundleView";
  // Opened without a request to come in front (a project whose orientation holds the
  // view's file), the view takes no focus as it appears.
  const bool visible =
      ImGui::Begin(title.c_str(), open, ImGuiWindowFlags_NoCollapse | (focus ? 0 : ImGuiWindowFlags_NoFocusOnAppearing));
  ImGui::PopStyleVar();
  // End is due also when Begin returns false. Nothing is read or uploaded while the window is
  // collapsed or hidden.
  if (!visible) {
    ImGui::End();
    return;
  }
  CheckFile(project);
  // The pointer alone would miss a block changed in place, so the stamp and the number of images
  // are compared too. MatchRasters stores the pointer and the number; the stamp is stored here.
  if (loaded && (block != rasterBlock || blockStamp != rasterBlockStamp ||
                 (block && block->images.size() != rasterBlockImages))) {
    rasterBlockStamp = blockStamp;
    MatchRasters(block);
  }
  // Runs before the canvas is drawn, so a picture that has just arrived shows in this frame, and
  // before this frame's requests, as the eviction rule expects.
  if (loaded) UploadRasters();
  if (!loaded) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", Translate("lmtr.bundle.none"));
    if (errorText != "missing") ImGui::TextDisabled("%s", TranslateFormat("lmtr.bundle.read_error", errorText.c_str()));
    ImGui::PopTextWrapPos();
    ImGui::End();
    return;
  }
  const float font = ImGui::GetFontSize();
  // The buttons only raise this flag, because the size of the canvas, which FitView needs, is not
  // known until the tool row is finished.
  bool refit = false;
  const char* colourings[] = {Translate("lmtr.bundle.colour.confidence"), Translate("lmtr.bundle.colour.rms"),
                              Translate("lmtr.bundle.colour.observations"),
                              Translate("lmtr.bundle.colour.sigma_center"), Translate("lmtr.bundle.colour.gnss")};
  ImGui::SetNextItemWidth(font * 11);
  // The chosen position is cast to ImageColouring, so the names have to stay in the order of that
  // enumeration.
  ImGui::Combo(Translate("lmtr.bundle.image_colour"), &imageColouring, colourings, 5);
  Tip("lmtr.bundle.image_colour_tip");
  ImGui::SameLine();
  const char* displays[] = {Translate("lmtr.bundle.points.hidden"), Translate("lmtr.bundle.points.error"),
                            Translate("lmtr.bundle.points.rays"), Translate("lmtr.bundle.points.plain")};
  ImGui::SetNextItemWidth(font * 8);
  // Here too the position in the list is the value, cast to TiePointDisplay when the points are
  // drawn.
  ImGui::Combo(Translate("lmtr.bundle.points"), &tiePointDisplay, displays, 4);
  Tip("lmtr.bundle.points_tip");
  ImGui::SameLine();
  ImGui::Checkbox(Translate("lmtr.bundle.footprints"), &showFootprints);
  Tip("lmtr.bundle.footprints_tip");
  ImGui::SameLine();
  ImGui::Checkbox(Translate("lmtr.bundle.pyramids"), &showPyramids);
  Tip("lmtr.bundle.pyramids_tip");
  ImGui::SameLine();
  ImGui::Checkbox(Translate("lmtr.bundle.ground"), &showGroundPoints);
  Tip("lmtr.bundle.ground_tip");
  ImGui::SameLine();
  ImGui::Checkbox(Translate("lmtr.bundle.labels"), &showLabels);
  ImGui::SameLine();
  ImGui::Checkbox(Translate("lmtr.bundle.raster"), &showRasters);
  Tip("lmtr.bundle.raster_tip");
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.bundle.fit"))) refit = true, focusImage = -1;
  Tip("lmtr.bundle.fit_tip");
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.bundle.top"))) {
    // An elevation of pi / 2 looks straight down, and with azimuth and roll at 0 the y axis points
    // up the screen.
    azimuth = 0, elevation = kPi / 2, roll = 0, refit = true, focusImage = -1;
  }
  Tip("lmtr.bundle.top_tip");
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.bundle.oblique"))) {
    azimuth = -0.5, elevation = 0.6, roll = 0, refit = true, focusImage = -1;
  }
  Tip("lmtr.bundle.oblique_tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(font * 6);
  ImGui::SliderFloat("##pyr", &pyramidSize, 0.02f, 1.0f, Translate("lmtr.bundle.pyramid_size"),
                     ImGuiSliderFlags_Logarithmic);
  Tip("lmtr.bundle.pyramid_size_tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(font * 6);
  ImGui::SliderFloat("##exag", &exaggeration, 1.0f, 10000.0f, Translate("lmtr.bundle.exaggeration"),
                     ImGuiSliderFlags_Logarithmic);
  Tip("lmtr.bundle.exaggeration_tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(font * 6);
  ImGui::SliderInt("##maxpts", &maxTiePoints, 10000, 2000000, Translate("lmtr.bundle.max_points"),
                   ImGuiSliderFlags_Logarithmic);
  Tip("lmtr.bundle.max_points_tip");

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The side panel gets 24 font heights but at most 40 percent of the width. With 1000 pixels, a
  // font of 16 and a spacing of 8 it takes 384, and 608 remain for the canvas. The floor of 64
  // keeps the canvas usable in a very narrow window.
  const float width = std::max(avail.x - std::min(0.4f * avail.x, font * 24) - spacing, 64.0f);
  const float height = std::max(avail.y, 64.0f);
  if (refit || !fitted) FitView(width, height);
  // The child must not scroll with the mouse, as the wheel zooms the view.
  ImGui::BeginChild("##bundle_canvas", ImVec2(width, height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  DrawCanvas(width, height);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##bundle_side", ImVec2(0, height), false);
  // Drawn after the canvas, so a click there already shows its details in the same frame.
  DrawSidePanel();
  ImGui::EndChild();
  ImGui::End();
}

// Works in a fixed order: navigation changes the view, DrawArea draws with the changed view and
// finds what is under the mouse, and the clicks then act on that find. Handling the clicks before
// DrawArea would use the pick of the frame before.
void BundleView::DrawCanvas(float width, float height) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The button claims the mouse for the canvas, so dragging in it does not move the window.
  ImGui::InvisibleButton("##bundle_area", ImVec2(width, height),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered();
  ImGuiIO& io = ImGui::GetIO();
  // Kept for FocusImage, which can also be called from the image list, outside this function.
  canvasSize = {width, height};
  canvasOrigin = {origin.x, origin.y};
  const float cx = origin.x + width / 2, cy = origin.y + height / 2;
  ViewBasis b(azimuth, elevation, roll);
  const auto Move = [this](const Vec3& d) {
    target[0] += d.x, target[1] += d.y, target[2] += d.z;
  };

  // Navigation.
  if (hovered && io.MouseWheel != 0) {
    const double old = scale;
    // Zooms about the cursor. One notch takes scale 1 to 0.8; with the cursor 100 pixels right of
    // the centre the target moves 100 * 0.2 = 20 units, and the point that was 100 units from the
    // target is now 80 units away, again 100 pixels. The scale is clamped before the difference is
    // taken, so at either limit the view does not creep.
    scale = std::clamp(scale * std::pow(0.8, io.MouseWheel), 1e-5, 1e7);
    const double dx = io.MousePos.x - cx, dy = cy - io.MousePos.y;
    Move((b.right * dx + b.up * dy) * (old - scale));
  }
  // A drag has to begin over the canvas but goes on outside it until the button is up.
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) orbiting_ = true;
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) panning_ = true;
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    leftPressed_ = true;
    pressX_ = io.MousePos.x, pressY_ = io.MousePos.y;
  }
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Right)) orbiting_ = false;
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Middle)) panning_ = false;
  const bool leftDragged =
      leftPressed_ && std::hypot(io.MousePos.x - pressX_, io.MousePos.y - pressY_) >= 4;
  // Once the left button has been dragged 4 pixels it pans until it is up,
  // also where the cursor comes back near the press.
  if (leftDragged && ImGui::IsMouseDown(ImGuiMouseButton_Left)) leftPanning_ = true;
  if (!leftPressed_ || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) leftPanning_ = false;
  // The target moves against the mouse, so the scene follows the cursor: 10 pixels to the right at
  // scale 0.5 shift the target 5 units to the left.
  if (panning_ || leftPanning_) Move((b.right * io.MouseDelta.x - b.up * io.MouseDelta.y) * -scale);
  if (orbiting_) {
    // 100 pixels turn the view by 0.8 radians, about 46 degrees. The azimuth is wrapped to the
    // range from -pi to pi, and the elevation stops at the vertical, so the view cannot tip over.
    azimuth = std::remainder(azimuth - io.MouseDelta.x * 0.008, 2 * kPi);
    elevation = std::clamp(elevation + io.MouseDelta.y * 0.008, -kPi / 2, kPi / 2);
    // The basis has to be built anew here, or this frame would be drawn with the old angles.
    b = ViewBasis(azimuth, elevation, roll);
  }

  const Vec3 t{target[0], target[1], target[2]};
  // Maps a world point to screen pixels, with the target in the middle of the canvas. The vertical
  // part is subtracted because screen y grows downwards.
  const auto at = [&](const Vec3& p) {
    const Vec3 d = p - t;
    return ImVec2(cx + static_cast<float>(pg::Dot(b.right, d) / scale),
                  cy - static_cast<float>(pg::Dot(b.up, d) / scale));
  };
  ImDrawList* draw = ImGui::GetWindowDrawList();
  DrawArea(draw, origin, width, height, hovered, at);

  // Clicks: a release within 4 pixels of the press selects what is under the
  // mouse (a plain click on an image looks through it; Ctrl+click adds it to,
  // or takes it from, the selection), or in the void without Ctrl nothing.
  if (leftPressed_ && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    if (!leftDragged) {
      if (hoverKind == 1) {
        // SelectImage ends any looking through an image, so FocusImage has to come second. Where
        // it refuses the image, the image is selected and the view stays.
        SelectImage(hoverIndex, io.KeyCtrl);
        if (!io.KeyCtrl) FocusImage(hoverIndex);
      } else if (hoverKind == 2 || hoverKind == 3) {
        // A point becomes the current item without touching the flags of the selected images, so
        // their outlines and pictures stay.
        selectionKind = hoverKind;
        selectionIndex = hoverIndex;
      } else if (!io.KeyCtrl) {
        ClearSelection();
      }
      // Asks the image list to bring the row into view; DrawSidePanel lowers the flag later in the
      // same frame.
      scrollToSelection = true;
    }
    leftPressed_ = false;
  }
  // A double click centres the view on what is under the mouse.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (const std::optional<Vec3> p = PickPosition(hoverKind, hoverIndex)) target = {p->x, p->y, p->z};
  }
  // Works in two stages: the first press ends looking through an image, the next one clears the
  // selection.
  if (hovered && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
    if (focusImage >= 0)
      focusImage = -1;
    else
      ClearSelection();
  }
}

// Empty for kind 0 and for an index outside its list, in which case the double click leaves the
// view alone.
std::optional<Vec3> BundleView::PickPosition(int kind, int index) const {
  if (index < 0) return std::nullopt;
  if (kind == 1 && index < static_cast<int>(data.images.size())) return data.images[index].centre;
  if (kind == 2 && index < static_cast<int>(data.groundPoints.size())) return data.groundPoints[index].position;
  if (kind == 3 && index < static_cast<int>(data.tiePoints.size())) {
    const pg::BundleViewTiePoint& p = data.tiePoints[index];
    return Vec3{p.x, p.y, p.z};
  }
  return std::nullopt;
}

// Inside means that the point lies on the same side of every edge, so corners may run either way
// round. In the square (0, 0), (10, 0), (10, 10), (0, 10) the point (15, 5) gives +50 at the first
// edge and -50 at the second and is outside. A product of 0, on the line of an edge, does not
// decide, so a point on the border counts as inside.
bool PointInConvexPolygon(const ImVec2& point, const ImVec2* corners, int count) {
  if (count < 3) return false;
  int sign = 0;
  for (int k = 0; k < count; ++k) {
    const ImVec2& a = corners[k];
    const ImVec2& b = corners[(k + 1) % count];
    const double cross = double(b.x - a.x) * (point.y - a.y) - double(b.y - a.y) * (point.x - a.x);
    if (cross == 0) continue;
    const int s = cross > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return true;
}

// Rounds the division up so that no more than the limit is drawn. 1000001 points with a limit of
// 500000 give a step of 3 and 333334 points; rounding down would give 2 and 500001. A limit below
// 2 counts as 1, which also rules out a division by zero.
std::size_t TiePointStep(std::size_t count, int maxTiePoints) {
  const std::size_t limit = maxTiePoints < 2 ? 1 : static_cast<std::size_t>(maxTiePoints);
  return std::max<std::size_t>(1, (count + limit - 1) / limit);
}

// The lowest score wins, and among equal scores the first offer. Scores are squared pixel
// distances, shifted by constants in DrawArea that set some kinds of hit ahead of others.
void BundlePick::Offer(int kind_, int index_, double score_) {
  if (score_ < score) kind = kind_, index = index_, score = score_;
}

std::vector<int> BundleView::ImageDrawOrder() const {
  std::vector<int> order(data.images.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<double> value(order.size());
  // Each value is computed once here and not again in every comparison. Images without a value
  // have -1 and come first, at the bottom; the stable sort keeps images of equal value in the
  // order of the file.
  for (std::size_t i = 0; i < order.size(); ++i) value[i] = ImageColourValue(static_cast<int>(i));
  std::stable_sort(order.begin(), order.end(), [&value](int a, int b) { return value[a] < value[b]; });
  return order;
}

// Paints from back to front, and as there is no depth test, what comes later covers what came
// before: tie points, images, ground points, then legend and texts. While it draws, each item near
// the mouse is offered to pick, and the winner is stored for the clicks and for the next frame's
// highlight.
void BundleView::DrawArea(ImDrawList* draw, const ImVec2& origin, float width, float height, bool hovered,
                          const std::function<ImVec2(const Vec3&)>& at) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 corner(origin.x + width, origin.y + height);
  draw->PushClipRect(origin, corner, true);
  draw->AddRectFilled(origin, corner, IM_COL32(22, 35, 49, 255));
  // During orbiting or panning with the middle button nothing is picked, so no tooltip or
  // highlight flickers past.
  const bool picking = hovered && !orbiting_ && !panning_;
  const ImVec2 mouse = io.MousePos;
  const auto distance2 = [&mouse](const ImVec2& p) {
    const double dx = p.x - mouse.x, dy = p.y - mouse.y;
    return dx * dx + dy * dy;
  };
  BundlePick pick;

  // Tie points, evenly thinned and culled to the canvas.
  if (tiePointDisplay != static_cast<int>(TiePointDisplay::Hidden) && !data.tiePoints.empty()) {
    const std::size_t step = TiePointStep(data.tiePoints.size(), maxTiePoints);
    // The squares grow from 2 to 3 pixels once the view is close: at a typical depth of 600 that
    // is below 1.2 units per pixel.
    const float half = scale < 0.002 * typicalDepth ? 1.5f : 1.0f;
    for (std::size_t k = 0; k < data.tiePoints.size(); k += step) {
      const pg::BundleViewTiePoint& p = data.tiePoints[k];
      const ImVec2 s = at({p.x, p.y, p.z});
      if (s.x < origin.x || s.y < origin.y || s.x > corner.x || s.y > corner.y) continue;
      unsigned colour = IM_COL32(156, 184, 180, 176);
      if (tiePointDisplay == static_cast<int>(TiePointDisplay::Error))
        colour = ConfidenceColour(pg::ConfidenceRamp(p.rmsPx, 0.5, 2), 192);
      else if (tiePointDisplay == static_cast<int>(TiePointDisplay::Rays))
        colour = ConfidenceColour(pg::ConfidenceRamp(p.rays, 8, 2), 192);
      draw->AddRectFilled(ImVec2(s.x - half, s.y - half), ImVec2(s.x + half, s.y + half), colour);
      // Distances are squared, so 16 stands for 4 pixels.
      if (picking && distance2(s) <= 16) pick.Offer(3, static_cast<int>(k), distance2(s));
    }
  }

  // Images, the worst drawn last, on top.
  for (const int i : ImageDrawOrder()) {
    if (focusImage >= 0 && focusImage != i) continue;
    const pg::BundleViewImage& im = data.images[i];
    const BundleImageGeometry& g = geometry[i];
    const double value = ImageColourValue(i);
    const unsigned colour = value < 0 ? kGrey : ConfidenceColour(value, 255);
    const ImVec2 c = at(im.centre);
    const double centre2 = distance2(c);
    if (!im.oriented) {
      // Zero for both coordinates is taken as no known position, so no cross is drawn at the
      // origin of the coordinate system.
      if (im.centre.x == 0 && im.centre.y == 0) continue;
      draw->AddLine(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), colour, 2);
      draw->AddLine(ImVec2(c.x - 5, c.y + 5), ImVec2(c.x + 5, c.y - 5), colour, 2);
      if (picking && centre2 <= 49) pick.Offer(1, i, centre2);
      continue;
    }
    const bool focus = focusImage == i;
    const bool selected = ImageSelected(i);
    const bool hot = hoverKind == 1 && hoverIndex == i;
    // White for a selected image wins over the colour of the one under the mouse. hoverKind still
    // holds the pick of the last frame here, as this frame's is not settled yet.
    const unsigned outline = selected ? IM_COL32(255, 255, 255, 255) : hot ? IM_COL32(111, 245, 228, 255) : colour;
    const float line = selected ? 3.0f : 1.6f;
    bool hasPicture = false;
    // With its picture's texture the footprint is not filled, also in a frame
    // whose rays did not let the picture be drawn.
    if (showRasters && selected) {
      // Asked for in every frame in which the image is drawn selected: the first ask starts the
      // read, and the later ones keep the texture from being evicted.
      if (const unsigned texture = RequestRaster(i)) {
        DrawRaster(draw, at, i, texture, focus);
        hasPicture = true;
      }
    }
    ImVec2 foot[4];
    const bool hasFootprint = g.footprint.size() == 4;
    if (hasFootprint)
      for (int k = 0; k < 4; ++k) foot[k] = at(g.footprint[k]);
    if (showFootprints && !focus && hasFootprint) {
      // The mask removes the alpha byte of the colour and the shift puts in a new one, denser for
      // a selected or hovered image.
      if (!hasPicture)
        draw->AddConvexPolyFilled(foot, 4, (colour & 0x00FFFFFFu) | (unsigned(selected || hot ? 80 : 24) << 24));
      draw->AddPolyline(foot, 4, outline, ImDrawFlags_Closed, line);
      // The added million makes the area of a footprint a weak hit: 100 pixels from the centre it
      // scores 1010000, while a hit on a centre scores at most 49. Among overlapping footprints
      // the one with the nearer centre wins. An image whose centre is more than 100000 pixels away
      // is not offered.
      if (picking && centre2 <= 1e10 && PointInConvexPolygon(mouse, foot, 4)) pick.Offer(1, i, centre2 + 1000000);
    }
    // The image looked through shows its pyramid even when pyramids are switched off, as its
    // picture lies on the base.
    if ((showPyramids || focus) && g.pyramid.size() == 4) {
      ImVec2 q[4];
      // FocusImage and DrawRaster use the same product; all three have to agree, or the picture
      // leaves its frame.
      const double s = pyramidSize * typicalDepth;
      for (int k = 0; k < 4; ++k) q[k] = at(im.centre + (g.pyramid[k] - im.centre) * s);
      const unsigned edge = (outline & 0x00FFFFFFu) | (144u << 24);
      for (int k = 0; k < 4; ++k) draw->AddLine(c, q[k], edge, 1.0f);
      draw->AddPolyline(q, 4, outline, ImDrawFlags_Closed, line);
      draw->AddLine(q[0], q[1], outline, line + 1.5f);  // the top of the image
      // Half the addition of a footprint, so at equal distance from the centre the pyramid is
      // preferred.
      if (picking && centre2 <= 1e10 && PointInConvexPolygon(mouse, q, 4)) pick.Offer(1, i, centre2 + 500000);
    }
    draw->AddCircleFilled(c, selected ? 3.5f : 2.0f, selected ? IM_COL32(255, 255, 255, 255) : IM_COL32(224, 240, 238, 224));
    if (picking && centre2 <= 49) pick.Offer(1, i, centre2);
    // The name appears only when the diagonal of the footprint exceeds 140 pixels, which keeps a
    // distant view free of overlapping text. foot is filled only with hasFootprint, so that test
    // has to stand before its use.
    if (showLabels && !focus && hasFootprint && std::hypot(foot[2].x - foot[0].x, foot[2].y - foot[0].y) > 140)
      draw->AddText(ImVec2(c.x + 5, c.y + 3), IM_COL32(232, 238, 236, 224), im.name.c_str());
  }

  // Ground points with their exaggerated residual vectors; they win over
  // every image and tie point under the mouse.
  if (showGroundPoints) {
    for (std::size_t k = 0; k < data.groundPoints.size(); ++k) {
      const pg::BundleViewGroundPoint& p = data.groundPoints[k];
      const unsigned colour = p.estimated ? GroundPointColour(p, data.gsd) : kGrey;
      const bool selected = selectionKind == 2 && selectionIndex == static_cast<int>(k);
      const unsigned rim = selected ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255);
      const ImVec2 s = at(p.position);
      if (p.estimated) {
        // The vector is drawn lengthened: a residual of 0.05 at an exaggeration of 100 reaches 5
        // units from the point.
        const ImVec2 end = at(p.position + p.residual * exaggeration);
        draw->AddLine(s, end, colour, 2.0f);
        draw->AddCircleFilled(end, 2.5f, colour);
      }
      const float size = selected ? 9.0f : 7.0f;
      // Check points are circles and control points triangles, so the two can be told apart
      // whatever their colour.
      if (p.checkPoint) {
        draw->AddCircleFilled(s, size, colour);
        draw->AddCircle(s, size, rim, 0, 1.5f);
      } else {
        const ImVec2 a(s.x, s.y - size), b(s.x + 0.9f * size, s.y + 0.6f * size), d(s.x - 0.9f * size, s.y + 0.6f * size);
        draw->AddTriangleFilled(a, b, d, colour);
        draw->AddTriangle(a, b, d, rim, 1.5f);
      }
      if (showLabels) draw->AddText(ImVec2(s.x + size + 3, s.y - size), IM_COL32(232, 238, 236, 224), p.name.c_str());
      // Within 10 pixels the score is at most 100 - 1000 = -900, below the zero that is the best a
      // tie point or an image can reach.
      if (picking && distance2(s) <= 100) pick.Offer(2, static_cast<int>(k), distance2(s) - 1000);
    }
  }
  draw->PopClipRect();

  DrawLegend(draw, origin);
  if (focusImage >= 0 && focusImage < static_cast<int>(data.images.size())) {
    const char* text = TranslateFormat("lmtr.bundle.focus", data.images[focusImage].name.c_str());
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 at_(corner.x - 14 - size.x, origin.y + 8);
    draw->AddRectFilled(ImVec2(at_.x - 6, at_.y - 4), ImVec2(at_.x + size.x + 6, at_.y + size.y + 4),
                        IM_COL32(0, 0, 0, 144), 4);
    draw->AddText(at_, IM_COL32(232, 238, 236, 224), text);
  }
  char help[512];
  std::snprintf(help, sizeof help, "%s  |  %s",
                TranslateFormat("lmtr.bundle.view_info", elevation * 180 / kPi, azimuth * 180 / kPi, scale),
                Translate("lmtr.bundle.mouse_help"));
  draw->AddText(ImVec2(origin.x + 8, corner.y - ImGui::GetFontSize() - 6), IM_COL32(176, 192, 190, 192), help);

  // Stored also when nothing was hit, so that an old highlight goes out.
  hoverKind = pick.kind;
  hoverIndex = pick.index;
  if (picking && pick.kind != 0) DrawPickTooltip(pick);
}

// Uses the index without a test, as it comes from the pick made in the same frame over the same
// lists.
void BundleView::DrawPickTooltip(const BundlePick& pick) {
  ImGui::BeginTooltip();
  if (pick.kind == 1) {
    const pg::BundleViewImage& im = data.images[pick.index];
    const pg::ImageGrade& grade = geometry[pick.index].confidence;
    ImGui::TextUnformatted(im.name.c_str());
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ConfidenceColour(grade.score, 255)), "%s - %s",
                       Translate(LevelKey(grade.score)), Translate(ReasonKey(grade.reason)));
    if (im.oriented) ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.image_tip", im.rmsPx, im.observations));
    // Advice appears only for an image with something to improve and a reason that has a text.
    if (grade.score > 0 && TodoKey(grade.reason)) {
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24);
      ImGui::TextUnformatted(Translate(TodoKey(grade.reason)));
      ImGui::PopTextWrapPos();
    }
  } else if (pick.kind == 2) {
    const pg::BundleViewGroundPoint& p = data.groundPoints[pick.index];
    ImGui::Text("%s (%s)", p.name.c_str(), Translate(p.checkPoint ? "lmtr.bundle.check_point" : "lmtr.bundle.control_point"));
    if (p.estimated)
      ImGui::TextUnformatted(
          TranslateFormat("lmtr.bundle.residual_tip", p.residual.x * 100, p.residual.y * 100, p.residual.z * 100));
    else
      ImGui::TextDisabled("%s", Translate("lmtr.bundle.not_estimated"));
  } else if (pick.kind == 3) {
    const pg::BundleViewTiePoint& p = data.tiePoints[pick.index];
    ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.tie_tip", p.rays, p.rmsPx));
    ImGui::Text("%.3f  %.3f  %.3f", p.x, p.y, p.z);
  }
  ImGui::EndTooltip();
}

void BundleView::DrawLegend(ImDrawList* draw, const ImVec2& canvasTopLeft) {
  const ImVec2 o(canvasTopLeft.x + 8, canvasTopLeft.y + 8);
  const float font = ImGui::GetFontSize();
  draw->AddRectFilled(ImVec2(o.x - 4, o.y - 4), ImVec2(o.x + 176, o.y + 18 + 3.2f * font), IM_COL32(0, 0, 0, 144), 4);
  const LegendLabels labels = LegendFor(imageColouring);
  draw->AddText(o, IM_COL32(232, 238, 236, 224), labels.title.c_str());
  const float barTop = o.y + font + 4;
  constexpr int kCells = 24;
  // The bar is 160 pixels wide. Its cells take i / 23 as value, so the first shows exactly 0 and
  // the last exactly 1, through the same function that colours the scene.
  const float cell = 160.0f / kCells;
  for (int i = 0; i < kCells; ++i)
    draw->AddRectFilled(ImVec2(o.x + i * cell, barTop), ImVec2(o.x + (i + 1) * cell, barTop + 10),
                        ConfidenceColour(i / double(kCells - 1), 255));
  draw->AddText(ImVec2(o.x, barTop + 12), IM_COL32(232, 238, 236, 224), labels.left.c_str());
  const float rightWidth = ImGui::CalcTextSize(labels.right.c_str()).x;
  draw->AddText(ImVec2(o.x + 160 - rightWidth, barTop + 12), IM_COL32(232, 238, 236, 224), labels.right.c_str());
}

BundleView::LegendLabels BundleView::LegendFor(int colouring) const {
  char left[64] = "", right[64] = "";
  switch (static_cast<ImageColouring>(colouring)) {
    case ImageColouring::Rms:
      return {Translate("lmtr.bundle.colour.rms"), "0.5 px", "2 px"};
    case ImageColouring::Observations:
      return {Translate("lmtr.bundle.colour.observations"), "300", "30"};
    case ImageColouring::SigmaCentre:
      std::snprintf(left, sizeof left, "%.1f cm", medianCentreSigma * 0.5 * 100);
      std::snprintf(right, sizeof right, "%.1f cm", medianCentreSigma * 3 * 100);
      return {Translate("lmtr.bundle.colour.sigma_center"), left, right};
    case ImageColouring::Gnss:
      std::snprintf(right, sizeof right, "%.1f cm", gnssScale * 100);
      return {Translate("lmtr.bundle.colour.gnss"), "0 cm", right};
    case ImageColouring::Confidence:
    default:
      return {Translate("lmtr.bundle.colour.confidence"), Translate("lmtr.bundle.level.good"),
              Translate("lmtr.bundle.level.problem")};
  }
}

// The column numbers follow the order in which DrawImagesTab sets up its columns.
bool BundleView::ImageTableLess(int a, int b, int column, bool ascending) const {
  const pg::BundleViewImage& x = data.images[a];
  const pg::BundleViewImage& y = data.images[b];
  double difference = 0;
  switch (column) {
    case 0: difference = x.name.compare(y.name); break;
    case 1: difference = geometry[a].confidence.score - geometry[b].confidence.score; break;
    case 2: difference = x.rmsPx - y.rmsPx; break;
    // Subtracted as doubles, so the difference cannot overflow.
    case 3: difference = double(x.observations) - double(y.observations); break;
    // An image without a sigma counts as -1 and so sorts before the real values when ascending.
    case 4: difference = (x.hasSigma ? pg::CenterSigma(x) : -1) - (y.hasSigma ? pg::CenterSigma(y) : -1); break;
    default: return false;
  }
  // Descending turns the comparison round and does not negate the result, so equal images compare
  // as not less both ways. A sort needs that, and it keeps ties in file order.
  return ascending ? difference < 0 : difference > 0;
}

std::vector<int> BundleView::ImageTableOrder(int column, bool ascending) const {
  std::vector<int> order(data.images.size());
  std::iota(order.begin(), order.end(), 0);
  // Column -1, for a table that reports no sorting, leaves the order of the file.
  if (column >= 0)
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ImageTableLess(a, b, column, ascending); });
  return order;
}

void BundleView::DrawSidePanel() {
  // A titled separator.
  ImGui::TextDisabled("%s", Translate("lmtr.bundle.selection"));
  ImGui::Separator();
  // The count and its button appear from two images on; a single one is described below.
  if (SelectedImageCount() > 1) {
    ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.picked", SelectedImageCount()));
    ImGui::SameLine();
    if (ImGui::SmallButton(Translate("lmtr.bundle.unpick"))) ClearSelection();
  }
  DrawSelection();
  ImGui::Spacing();
  if (ImGui::BeginTabBar("##bundle_tabs")) {
    if (ImGui::BeginTabItem(Translate("lmtr.bundle.tab.block"))) {
      DrawBlockTab();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(Translate("lmtr.bundle.tab.images"))) {
      DrawImagesTab();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(Translate("lmtr.bundle.tab.ground"))) {
      DrawGroundTab();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  // Lowered whichever tab is open, so a request to scroll lasts one frame and does not jump the
  // list when its tab is opened later.
  scrollToSelection = false;
}

// Shows the current item, the one clicked last, however many images are selected. Each branch
// tests the index against its own list before using it.
void BundleView::DrawSelection() {
  if (selectionKind == 1 && selectionIndex >= 0 && selectionIndex < static_cast<int>(data.images.size())) {
    const pg::BundleViewImage& im = data.images[selectionIndex];
    const pg::ImageGrade& grade = geometry[selectionIndex].confidence;
    ImGui::TextUnformatted(im.name.c_str());
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ConfidenceColour(grade.score, 255)), "%s - %s",
                       Translate(LevelKey(grade.score)), Translate(ReasonKey(grade.reason)));
    if (grade.score > 0 && TodoKey(grade.reason)) {
      ImGui::PushTextWrapPos(0);
      ImGui::TextUnformatted(Translate(TodoKey(grade.reason)));
      ImGui::PopTextWrapPos();
    }
    if (showRasters) {
      // Looks into the cache without asking for the picture, so this text neither starts a read
      // nor marks the entry as used. A picture that is ready needs no line.
      const auto entry = rasters->textures.find(selectionIndex);
      if (selectionIndex >= static_cast<int>(rasterPaths.size()) || rasterPaths[selectionIndex].empty())
        ImGui::TextDisabled("%s", Translate("lmtr.bundle.raster_none"));
      else if (entry != rasters->textures.end() && entry->second.failed)
        ImGui::TextDisabled("%s", Translate("lmtr.bundle.raster_failed"));
      else if (entry != rasters->textures.end() && entry->second.loading)
        ImGui::TextDisabled("%s", Translate("lmtr.bundle.raster_loading"));
    }
    if (im.oriented) {
      ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.sel.rms", im.rmsPx, im.observations));
      if (im.gsd > 0) ImGui::Text("GSD %.2f cm", im.gsd * 100);
      if (im.hasSigma) {
        ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.sel.sigma_center", im.sigmaCentre.x * 100,
                                               im.sigmaCentre.y * 100, im.sigmaCentre.z * 100));
        ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.sel.sigma_opk", im.sigmaOpk.x * 3600,
                                               im.sigmaOpk.y * 3600, im.sigmaOpk.z * 3600));
      }
      if (im.hasGnss)
        ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.sel.gnss", im.gnssResidual.x * 100,
                                               im.gnssResidual.y * 100, im.gnssResidual.z * 100));
      ImGui::Text("X %.3f  Y %.3f  Z %.3f", im.centre.x, im.centre.y, im.centre.z);
      // The angles are worked out from the rotation for display and turned from radians into
      // degrees.
      const pg::OpkAngles a = pg::AnglesFromRotation(im.rotation);
      ImGui::TextUnformatted(
          TranslateFormat("lmtr.bundle.sel.opk", a.omega * 180 / kPi, a.phi * 180 / kPi, a.kappa * 180 / kPi));
    }
  } else if (selectionKind == 2 && selectionIndex >= 0 &&
             selectionIndex < static_cast<int>(data.groundPoints.size())) {
    const pg::BundleViewGroundPoint& p = data.groundPoints[selectionIndex];
    ImGui::Text("%s (%s)", p.name.c_str(),
                Translate(p.checkPoint ? "lmtr.bundle.check_point" : "lmtr.bundle.control_point"));
    ImGui::Text("X %.3f  Y %.3f  Z %.3f", p.position.x, p.position.y, p.position.z);
    if (p.estimated) {
      ImGui::TextUnformatted(
          TranslateFormat("lmtr.bundle.residual_tip", p.residual.x * 100, p.residual.y * 100, p.residual.z * 100));
      const double length = std::sqrt(pg::Dot(p.residual, p.residual));
      // A residual of 0.03 with a ground pixel of 0.02 reads 3.00 cm = 1.5 GSD. Without a ground
      // pixel size the line is left out, as the ratio has no meaning.
      if (data.gsd > 0) ImGui::Text("|r| %.2f cm = %.1f GSD", length * 100, length / data.gsd);
    } else {
      ImGui::TextDisabled("%s", Translate("lmtr.bundle.not_estimated"));
    }
    ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.sel.ground_rays", p.imageCount, p.rmsPx));
  } else if (selectionKind == 3 && selectionIndex >= 0 && selectionIndex < static_cast<int>(data.tiePoints.size())) {
    const pg::BundleViewTiePoint& p = data.tiePoints[selectionIndex];
    ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.tie_tip", p.rays, p.rmsPx));
    ImGui::Text("X %.3f  Y %.3f  Z %.3f", p.x, p.y, p.z);
  } else {
    ImGui::TextDisabled("%s", Translate("lmtr.bundle.select_hint"));
  }
}

void BundleView::DrawBlockTab() {
  const int total = static_cast<int>(data.images.size());
  // The images that are not oriented are held in the fourth counter, so the total less that
  // counter is the number oriented.
  ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.block.images", total - levelCounts[3], total));
  ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.block.points", static_cast<int>(data.tiePoints.size()),
                                         static_cast<int>(data.groundPoints.size())));
  ImGui::Text("sigma0 %.3f   RMS %.3f px", data.sigma0, data.rmsPx);
  if (medianCentreSigma > 0)
    ImGui::TextUnformatted(TranslateFormat("lmtr.bundle.block.median_sigma", medianCentreSigma * 100));
  if (data.gsd > 0)
    ImGui::Text("GSD %.2f cm   %s", data.gsd * 100, data.crs.c_str());
  else
    ImGui::TextUnformatted(data.crs.c_str());
  const char* verdictWord = Translate(data.verdict <= 0   ? "lmtr.bundle.level.good"
                                      : data.verdict == 1 ? "lmtr.bundle.level.check"
                                                          : "lmtr.bundle.level.problem");
  // Halving turns the verdicts 0, 1 and 2 into 0, 0.5 and 1, the green, yellow and orange of the
  // three level lines below.
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ConfidenceColour(data.verdict * 0.5, 255)), "%s",
                     TranslateFormat("lmtr.bundle.block.verdict", verdictWord));
  ImGui::Separator();
  const char* levels[3] = {"lmtr.bundle.level.good", "lmtr.bundle.level.check", "lmtr.bundle.level.problem"};
  for (int k = 0; k < 3; ++k)
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ConfidenceColour(k * 0.5, 255)), "%s: %d", Translate(levels[k]),
                       levelCounts[k]);
  const ImVec4 worst = ImGui::ColorConvertU32ToFloat4(ConfidenceColour(1, 255));
  ImGui::PushTextWrapPos(0);
  if (levelCounts[2] > 0) ImGui::TextColored(worst, "%s", Translate("lmtr.bundle.block.improve_todo"));
  if (levelCounts[3] > 0) ImGui::TextColored(worst, "%s", TranslateFormat("lmtr.bundle.block.not_oriented", levelCounts[3]));
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  ImGui::PushTextWrapPos(0);
  ImGui::TextDisabled("%s", Translate("lmtr.bundle.confidence_help"));
  ImGui::PopTextWrapPos();
}

void BundleView::DrawImagesTab() {
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_ScrollY | ImGuiTableFlags_Sortable;
  // EndTable may be called only after a BeginTable that returned true, hence the return here.
  if (!ImGui::BeginTable("##bundle_images", 5, flags)) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn(Translate("lmtr.bundle.col.image"), ImGuiTableColumnFlags_WidthStretch, 3);
  // Sorted by state at first, in descending order, so the images with the worst scores head the
  // list.
  ImGui::TableSetupColumn(Translate("lmtr.bundle.col.state"),
                          ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_DefaultSort |
                              ImGuiTableColumnFlags_PreferSortDescending,
                          1);
  ImGui::TableSetupColumn("RMS px", ImGuiTableColumnFlags_WidthStretch, 1.2f);
  ImGui::TableSetupColumn(Translate("lmtr.bundle.col.obs"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
  ImGui::TableSetupColumn(Translate("lmtr.bundle.col.sigma"), ImGuiTableColumnFlags_WidthStretch, 1.4f);
  ImGui::TableHeadersRow();
  int column = -1;
  bool ascending = true;
  if (const ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs(); specs && specs->SpecsCount > 0) {
    column = specs->Specs[0].ColumnIndex;
    ascending = specs->Specs[0].SortDirection != ImGuiSortDirection_Descending;
  }
  // Built anew in each frame the tab is drawn, so a new sorting or newly loaded data takes effect
  // without any flag to keep.
  const std::vector<int> order = ImageTableOrder(column, ascending);
  int scrollRow = -1;
  // The selected image has to be found under the present sorting, since its row is not its index.
  if (scrollToSelection && selectionKind == 1)
    for (std::size_t r = 0; r < order.size(); ++r)
      if (order[r] == selectionIndex) scrollRow = static_cast<int>(r);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(order.size()));
  // The clipper submits only the visible rows. Without this the selected row could be skipped, and
  // the call that scrolls to it would never run. It has to come before the first Step.
  if (scrollRow >= 0) clipper.ForceDisplayRangeByIndices(scrollRow, scrollRow + 1);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const int i = order[r];
      const pg::BundleViewImage& im = data.images[i];
      const pg::ImageGrade& grade = geometry[i].confidence;
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // The index as identifier keeps two images of the same name apart for ImGui.
      ImGui::PushID(i);
      if (ImGui::Selectable(im.name.c_str(), ImageSelected(i), ImGuiSelectableFlags_SpanAllColumns)) {
        const bool ctrl = ImGui::GetIO().KeyCtrl;
        SelectImage(i, ctrl);
        // An image placed only by its position is centred instead.
        if (!ctrl && !FocusImage(i) && im.centre.x != 0) target = {im.centre.x, im.centre.y, im.centre.z};
      }
      ImGui::PopID();
      if (r == scrollRow) ImGui::SetScrollHereY(0.5f);
      ImGui::TableSetColumnIndex(1);
      ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ConfidenceColour(grade.score, 255)), "%s",
                         Translate(LevelKey(grade.score)));
      if (ImGui::IsItemHovered() && grade.score > 0 && TodoKey(grade.reason))
        ShowTextTooltip(Translate(TodoKey(grade.reason)));
      // The cells stay empty for an image that is not oriented, so no figure there can be read as
      // a measurement.
      if (im.oriented) {
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%.2f", im.rmsPx);
        ImGui::TableSetColumnIndex(3);
        ImGui::Text("%d", im.observations);
      }
      if (im.hasSigma) {
        ImGui::TableSetColumnIndex(4);
        ImGui::Text("%.1f", pg::CenterSigma(im) * 100);
      }
    }
  }
  ImGui::EndTable();
}

void BundleView::DrawGroundTab() {
  if (data.groundPoints.empty()) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", Translate("lmtr.bundle.no_ground"));
    ImGui::PopTextWrapPos();
    return;
  }
  const ImGuiTableFlags flags =
      ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollY;
  if (!ImGui::BeginTable("##bundle_ground", 6, flags)) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn(Translate("lmtr.bundle.col.point"), ImGuiTableColumnFlags_WidthStretch, 2);
  ImGui::TableSetupColumn(Translate("lmtr.bundle.col.type"), ImGuiTableColumnFlags_WidthStretch, 0.8f);
  ImGui::TableSetupColumn("dE cm", ImGuiTableColumnFlags_WidthStretch, 1);
  ImGui::TableSetupColumn("dN cm", ImGuiTableColumnFlags_WidthStretch, 1);
  ImGui::TableSetupColumn("dH cm", ImGuiTableColumnFlags_WidthStretch, 1);
  ImGui::TableSetupColumn(Translate("lmtr.bundle.col.rays"), ImGuiTableColumnFlags_WidthStretch, 0.8f);
  ImGui::TableHeadersRow();
  for (std::size_t k = 0; k < data.groundPoints.size(); ++k) {
    const pg::BundleViewGroundPoint& p = data.groundPoints[k];
    // The same function as in the canvas, so a row and its symbol share their colour.
    const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(GroundPointColour(p, data.gsd));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::PushID(static_cast<int>(k));
    const bool selected = selectionKind == 2 && selectionIndex == static_cast<int>(k);
    if (ImGui::Selectable(p.name.c_str(), selected, ImGuiSelectableFlags_SpanAllColumns)) {
      selectionKind = 2;
      selectionIndex = static_cast<int>(k);
      // Centres the point without changing the scale or the angles.
      target = {p.position.x, p.position.y, p.position.z};
    }
    ImGui::PopID();
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(p.checkPoint ? "CP" : "GCP");
    const double values[3] = {p.residual.x, p.residual.y, p.residual.z};
    // Columns 2 to 4 hold the residual along x, y and z, signed and multiplied by 100 for
    // centimetres.
    for (int c = 0; c < 3; ++c) {
      ImGui::TableSetColumnIndex(2 + c);
      if (p.estimated)
        ImGui::TextColored(colour, "%+.1f", values[c] * 100);
      else
        ImGui::TextDisabled("-");
    }
    ImGui::TableSetColumnIndex(5);
    ImGui::Text("%d", p.imageCount);
  }
  ImGui::EndTable();
}

// Remembers the block and its number of images, which Draw compares in later frames. The cache has
// to be emptied along with the paths, because it finds pictures by image index and does not notice
// that the path behind an index has changed.
void BundleView::MatchRasters(const pg::PhotoBlock* block) {
  rasterBlock = block;
  rasterBlockImages = block ? block->images.size() : 0;
  ClearRasters();
  int hits = 0;
  rasterPaths = MatchRasterPaths(data, block, &hits);
  if (!block) return;
  LogInfo("[bundle-view] rasters: %d of %zu images found in the project's block", hits, data.images.size());
}

void BundleView::ClearRasters() { rasters->Clear(); }

// Gives 0 for an index without a path entry; an empty path is turned away by the cache, so an
// unmatched image costs no read.
unsigned BundleView::RequestRaster(int index) {
  if (index < 0 || index >= static_cast<int>(rasterPaths.size())) return 0;
  return rasters->Request(index, rasterPaths[static_cast<size_t>(index)], frameCounter);
}

void BundleView::UploadRasters() { rasters->Upload(frameCounter); }

// Lays the picture over a grid and not over one rectangle, as a texture runs straight across each
// triangle and a single pair would not follow the perspective between the corners. False when a
// node cannot be placed; the nodes are all computed before the draw list is touched, so no half
// picture is left behind.
bool BundleView::DrawRaster(ImDrawList* draw, const std::function<ImVec2(const Vec3&)>& at, int index,
                            unsigned texture, bool onPyramid) {
  if (!draw || texture == 0 || index < 0 || index >= static_cast<int>(data.images.size())) return false;
  const pg::BundleViewImage& im = data.images[static_cast<size_t>(index)];
  pg::FrameCamera camera;
  pg::ImagePose pose;
  if (!BundleImageCamera(im, camera, pose)) return false;
  const std::optional<Vec3> axis = OpticalAxis(im);
  if (!axis) return false;
  // The picture lies on the ground when footprints are shown and this image has one, otherwise on
  // the base of its pyramid. The image looked through always uses the pyramid.
  const bool onFootprint = !onPyramid && showFootprints && geometry.size() > static_cast<size_t>(index) &&
                           geometry[static_cast<size_t>(index)].footprint.size() == 4;
  // 12 x 12 cells need 13 x 13 = 169 nodes and 12 * 12 * 6 = 864 indices.
  constexpr int kCells = 12, kNodes = kCells + 1;
  ImVec2 positions[kNodes * kNodes];
  for (int k = 0; k < kNodes; ++k) {
    for (int l = 0; l < kNodes; ++l) {
      // Nodes run from 0 to the full width and height, so the outer ones lie on the edges of the
      // image and meet the outline.
      const std::optional<Vec3> d =
          pg::PixelToRay(camera, pose, {camera.widthPx * double(l) / kCells, camera.heightPx * double(k) / kCells}, false);
      if (!d) return false;
      Vec3 node;
      if (onFootprint) {
        // A ray that does not point down never reaches the ground. The negated comparison refuses
        // NaN as well.
        if (!(d->z < -1e-6)) return false;
        // The same level plane as in ComputeStatistics, so the picture ends where the footprint's
        // corners are.
        node = im.centre + *d * ((groundHeight - im.centre.z) / d->z);
      } else {
        // Stretches the ray until its part along the axis equals the depth of the drawn pyramid,
        // which puts all nodes in the plane of its base.
        node = im.centre + *d * (pyramidSize * typicalDepth / std::max(pg::Dot(*d, *axis), 1e-6));
      }
      positions[k * kNodes + l] = at(node);
    }
  }
  const ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
  draw->PushTextureID(id);
  // The writes below do not check for room, so these counts have to equal the indices and vertices
  // written.
  draw->PrimReserve(kCells * kCells * 6, kNodes * kNodes);
  // Read after PrimReserve, which may start a new vertex range, and before the vertices are
  // written, as each of them moves the counter on.
  const ImDrawIdx base = static_cast<ImDrawIdx>(draw->_VtxCurrentIdx);
  // Texture coordinates run with the nodes, and v = 0 is the top row, matching pixel rows that are
  // stored from the top.
  for (int k = 0; k < kNodes; ++k)
    for (int l = 0; l < kNodes; ++l)
      draw->PrimWriteVtx(positions[k * kNodes + l], ImVec2(float(l) / kCells, float(k) / kCells), IM_COL32_WHITE);
  for (int k = 0; k < kCells; ++k) {
    for (int l = 0; l < kCells; ++l) {
      const int v = k * kNodes + l;
      // Two triangles per cell share its diagonal: the first cell uses the nodes 0, 1, 14 and 0,
      // 14, 13.
      for (const int offset : {0, 1, kNodes + 1, 0, kNodes + 1, kNodes})
        draw->PrimWriteIdx(static_cast<ImDrawIdx>(base + v + offset));
    }
  }
  draw->PopTextureID();
  return true;
}

}  // namespace lumetra::triangulation
