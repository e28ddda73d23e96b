/*
 * Condenses a photo block into the figures of a DatasetSummary. SummarizeBlock counts images and
 * cameras, keeps the near-vertical images, settles a ground height and groups the images into
 * flight strips; the footprints on that ground then give pixel size, overlaps, extent and covered
 * area. Figures that cannot be worked out stay unset. Capture dates are read before the satellite
 * part, which supplies dates just when no image gave one. The satellite recognizer is the one
 * piece of state shared by the process and is guarded by a mutex.
 */
#include "pg/import/summarize_block.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>

#include "base/median.h"
#include "pg/footprint.h"
#include "pg/metadata_text.h"
#include "pg/photo_block.h"
#include "pg/import/exif_date.h"

namespace lumetra::photoimport {
namespace {

using Clock = std::chrono::steady_clock;

// A static inside a function is built on first use, by one thread at a time, so a recognizer can
// also be set while other globals are still being built.
std::mutex& RecognizerMutex() {
  static std::mutex m;
  return m;
}
// Hands out a reference to the shared function, so the caller must hold RecognizerMutex for as
// long as it uses it.
SatelliteSceneRecognizer& Recognizer() {
  static SatelliteSceneRecognizer r;
  return r;
}

bool HasFile(const std::string& utf8) {
  if (utf8.empty()) return false;
  // With an error code the test answers false for a path that cannot be examined; the other
  // overload would throw and end the whole summary.
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(utf8), ec);
}

bool ValidCamera(const pg::PhotoBlock& block, int camera) {
  return camera >= 0 && camera < static_cast<int>(block.cameras.size());
}

// Angle between two axes that have no sense of direction, from 0 to 90 degrees. Bearings of 175
// and 5 differ by 170, which is above 90, so the result is 10.
double AxialDifference(double a, double b) {
  double d = std::fmod(std::abs(a - b), 180.0);
  return d > 90 ? 180 - d : d;
}

using Box = pg::PlanBox;
// Boxes that merely touch along an edge do not overlap, because the comparisons are strict.
bool Overlap(const Box& a, const Box& b) {
  return a.maxX > b.minX && b.maxX > a.minX && a.maxY > b.minY && b.maxY > a.minY;
}

struct Footprint {
  pg::Polygon polygon;
  Box box{};
  double area = 0;
};

// Dates are compared as text, so first and last come out right just for texts of one layout that
// starts with the year.
void KeepDate(DatasetSummary& s, const std::string& date) {
  if (s.dateFirst.empty() || date < s.dateFirst) s.dateFirst = date;
  if (s.dateLast.empty() || date > s.dateLast) s.dateLast = date;
}

void AddUnique(std::vector<std::string>& list, const std::string& text) {
  if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// Median height of the triangulated points, or nothing when there are fewer than the minimum. The
// median keeps a few badly placed points from moving the ground.
std::optional<double> GroundFromPoints(const std::vector<pg::TiePoint>& points, size_t minimum) {
  std::vector<double> z;
  for (const pg::TiePoint& p : points)
    if (p.triangulated) z.push_back(p.position.z);
  return z.size() >= minimum ? MedianOf(z) : std::nullopt;
}

// Tries the sources in order and stops at the first that gives a height: triangulated tie points,
// control points, tie points triangulated here, the height from the options, and last zero.
// Changing the order changes every figure that rests on the ground.
void SettleGround(const pg::PhotoBlock& block, const std::vector<int>& vertical, const SummaryOptions& options,
                  DatasetSummary& s) {
  if (auto z = GroundFromPoints(block.tiePoints, 3)) {
    s.groundZ = z, s.groundSource = GroundSource::TiePoints;
    return;
  }
  // One control point is enough, where tie points need three.
  if (auto z = GroundFromPoints(block.controlPoints, 1)) {
    s.groundZ = z, s.groundSource = GroundSource::ControlPoints;
    return;
  }
  if (!block.tiePoints.empty()) {
    std::vector<const pg::TiePoint*> candidates;
    for (const pg::TiePoint& p : block.tiePoints)
      if (!p.triangulated && p.observations.size() >= 3) candidates.push_back(&p);
    const size_t n = candidates.size();
    if (n >= 1) {
      // At most 2000 points are triangulated, which bounds the time on large blocks.
      const size_t k = std::min<size_t>(n, 2000);
      // Triangulating changes the points, and the block is const, so it runs on a copy of the
      // cameras and images with the chosen points.
      pg::PhotoBlock scratch;
      scratch.cameras = block.cameras;
      scratch.images = block.images;
      // Spreads the picks over the whole list instead of taking its start: with 5000 candidates
      // and k = 2000 the indices run 0, 2, 5, 7 and so on up to 4997.
      for (size_t j = 0; j < k; ++j) scratch.tiePoints.push_back(*candidates[j * n / k]);
      scratch.TriangulateTiePoints(3, 0);
      if (auto z = GroundFromPoints(scratch.tiePoints, 3)) {
        s.groundZ = z, s.groundSource = GroundSource::Triangulated;
        return;
      }
    }
  }
  if (options.groundZ) {
    s.groundZ = options.groundZ, s.groundSource = GroundSource::Images;
    return;
  }
  std::vector<double> z;
  for (int i : vertical) z.push_back(block.images[static_cast<size_t>(i)].pose.center.z);
  // Zero is assumed just when the median camera height is above it. Otherwise groundZ stays unset,
  // and the caller skips the footprint figures.
  if (const auto m = MedianOf(z); m && *m > 0) s.groundZ = 0.0, s.groundSource = GroundSource::AssumedZero;
}

// Turns one label per image into strips with a direction. The labels run parallel to block.images,
// and a negative one means no strip.
std::vector<StripRecord> MakeStrips(const pg::PhotoBlock& block, const std::vector<int>& labels) {
  std::map<int, std::vector<int>> groups;
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] >= 0) groups[labels[i]].push_back(static_cast<int>(i));
  std::vector<StripRecord> strips;
  for (auto& [label, members] : groups) {
    // A single image has no direction of flight, so it forms no strip.
    if (members.size() < 2) continue;
    double mx = 0, my = 0;
    for (int m : members) mx += block.images[static_cast<size_t>(m)].pose.center.x, my += block.images[static_cast<size_t>(m)].pose.center.y;
    mx /= static_cast<double>(members.size()), my /= static_cast<double>(members.size());
    double sxx = 0, syy = 0, sxy = 0;
    for (int m : members) {
      const double dx = block.images[static_cast<size_t>(m)].pose.center.x - mx;
      const double dy = block.images[static_cast<size_t>(m)].pose.center.y - my;
      sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
    }
    // The main axis of the scattered centres, found from their second moments, so it does not
    // depend on the order of the images or on which end the flight began.
    const double theta = 0.5 * std::atan2(2 * sxy, sxx - syy);
    StripRecord r;
    r.members = members;
    r.dirX = std::cos(theta), r.dirY = std::sin(theta);
    // From an angle counted from the x axis to a bearing from north, in 0 to 180 because a strip
    // has no sense: theta 30 gives 90 - 30 + 360 = 420, and the remainder by 180 is 60.
    r.bearingDeg = std::fmod(90 - theta * 180 / std::numbers::pi + 360, 180);
    strips.push_back(std::move(r));
  }
  return strips;
}

// The common bearing of the main flight direction. Strips flown across it are left out, since
// averaging both would give a direction nobody flew.
std::optional<double> MeanBearing(const std::vector<StripRecord>& strips) {
  if (strips.empty()) return std::nullopt;
  size_t reference = 0;
  size_t bestWeight = 0;
  for (size_t a = 0; a < strips.size(); ++a) {
    // Each strip is weighed by the images in the strips within 20 degrees of it, itself included,
    // so the weight is never zero. On a tie the earlier strip wins.
    size_t weight = 0;
    for (const StripRecord& b : strips)
      if (AxialDifference(strips[a].bearingDeg, b.bearingDeg) < 20) weight += b.members.size();
    if (weight > bestWeight) bestWeight = weight, reference = a;
  }
  double sx = 0, cx = 0;
  for (const StripRecord& b : strips) {
    if (AxialDifference(strips[reference].bearingDeg, b.bearingDeg) >= 20) continue;
    const double w = static_cast<double>(b.members.size());
    const double beta = b.bearingDeg * std::numbers::pi / 180;
    // Doubling the angle makes opposite senses agree: bearings 175 and 5 become 350 and 10, which
    // average to north, while a plain mean would give 90.
    sx += w * std::sin(2 * beta), cx += w * std::cos(2 * beta);
  }
  // The factor 90 / pi halves the angle again and turns it into degrees in one step.
  return std::fmod(std::atan2(sx, cx) * 90 / std::numbers::pi + 180, 180);
}

// Needs s.groundZ to be set, since it is read without a test; the caller sees to that.
void FootprintFigures(const pg::PhotoBlock& block, const std::vector<int>& vertical,
                      const std::vector<StripRecord>& strips, DatasetSummary& s) {
  const double ground = *s.groundZ;
  // In a block that is nadir overall, images tilted by about 20 degrees or more (cosine 0.94) get
  // no footprint, as their long trapezoids would distort overlaps and pixel size.
  const bool mixed = block.NadirCosine() > 0.9;
  std::map<int, Footprint> prints;
  std::vector<double> heights, gsds;
  for (int i : vertical) {
    const pg::BlockImage& image = block.images[static_cast<size_t>(i)];
    // Taken before the skips below, so the flying height averages all the vertical images, even
    // those that end up without a footprint.
    heights.push_back(image.pose.center.z - ground);
    if (mixed && std::abs(image.pose.rotation.m[2][2]) <= 0.94) continue;
    const pg::FrameCamera& camera = block.cameras[static_cast<size_t>(image.camera)];
    if (camera.widthPx <= 0 || camera.heightPx <= 0) continue;
    pg::Polygon polygon = pg::ImageFootprint(camera, image.pose, ground, 0);
    // Strong lens distortion can leave no usable outline, so the footprint is tried again with the
    // distortion terms at zero: a slightly inexact outline serves better than none.
    if (polygon.size() < 3) {
      pg::FrameCamera ideal = camera;
      ideal.k1 = ideal.k2 = ideal.k3 = ideal.k4 = ideal.p1 = ideal.p2 = 0;
      ideal.radialStep = 0;
      ideal.radialNodes = {};
      polygon = pg::ImageFootprint(ideal, image.pose, ground, 0);
    }
    if (polygon.size() < 3) continue;
    const double area = pg::PolygonArea(polygon);
    // Written this way round so that a NaN area is dropped as well as zero.
    if (!(area > 0)) continue;
    // Side of the square of ground that one pixel covers: 600 x 400 m seen by 6000 x 4000 pixels
    // is 0.01 square metres per pixel, so 0.1 m.
    gsds.push_back(std::sqrt(area / (static_cast<double>(camera.widthPx) * camera.heightPx)));
    prints[i] = Footprint{polygon, pg::PlanBounds(polygon), area};
  }
  if (!heights.empty()) {
    double sum = 0;
    for (double h : heights) sum += h;
    s.flyingHeightM = sum / static_cast<double>(heights.size());
  }
  s.gsdM = MedianOf(gsds);

  const auto ratio = [&](const Footprint& a, const Footprint& b, double denominator) -> std::optional<double> {
    const pg::Polygon common = pg::IntersectConvexPolygons(a.polygon, b.polygon);
    if (common.size() < 3) return std::nullopt;
    return pg::PolygonArea(common) / denominator;
  };

  std::vector<double> forward;
  std::map<int, int> stripOf;
  for (size_t k = 0; k < strips.size(); ++k) {
    std::vector<int> order = strips[k].members;
    for (int m : order) stripOf[m] = static_cast<int>(k);
    // Position along the strip: the centre projected on its direction. Sorting by it puts
    // neighbours in flight side by side, whatever the order of the files.
    const auto along = [&](int m) {
      const pg::Vec3& c = block.images[static_cast<size_t>(m)].pose.center;
      return c.x * strips[k].dirX + c.y * strips[k].dirY;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return along(a) < along(b); });
    for (size_t j = 0; j + 1 < order.size(); ++j) {
      const auto a = prints.find(order[j]), b = prints.find(order[j + 1]);
      // An image without a footprint drops both of its pairs; its two neighbours are not compared
      // with each other, as that would look like a gap in the flight.
      if (a == prints.end() || b == prints.end()) continue;
      if (!Overlap(a->second.box, b->second.box)) {
        // A real gap between neighbours counts as zero overlap and is not left out.
        forward.push_back(0);
        continue;
      }
      // Measured against the smaller footprint: areas of 100 and 80 sharing 48 give 0.6.
      forward.push_back(ratio(a->second, b->second, std::min(a->second.area, b->second.area)).value_or(0.0));
    }
  }
  s.forwardOverlap = MedianOf(forward);

  // Side overlap is, for each image, the largest share of its own footprint covered by one image
  // of another, nearly parallel strip.
  std::vector<double> side;
  for (int i : vertical) {
    const auto own = prints.find(i);
    const auto strip = stripOf.find(i);
    if (own == prints.end() || strip == stripOf.end()) continue;
    double best = 0;
    for (int j : vertical) {
      const auto other = prints.find(j);
      const auto otherStrip = stripOf.find(j);
      if (other == prints.end() || otherStrip == stripOf.end() || otherStrip->second == strip->second) continue;
      if (!Overlap(own->second.box, other->second.box)) continue;
      if (AxialDifference(strips[static_cast<size_t>(strip->second)].bearingDeg,
                          strips[static_cast<size_t>(otherStrip->second)].bearingDeg) >= 20)
        continue;
      if (const auto r = ratio(own->second, other->second, own->second.area)) best = std::max(best, *r);
    }
    // Images with practically no neighbour across strips are left out, so isolated strips do not
    // pull the median down. With one strip the list stays empty and the figure unset.
    if (best > 0.01) side.push_back(best);
  }
  s.sideOverlap = MedianOf(side);

  if (prints.empty()) return;
  s.hasExtent = true;
  Box all = prints.begin()->second.box;
  for (const auto& [i, f] : prints) {
    all.minX = std::min(all.minX, f.box.minX), all.minY = std::min(all.minY, f.box.minY);
    all.maxX = std::max(all.maxX, f.box.maxX), all.maxY = std::max(all.maxY, f.box.maxY);
  }
  s.minX = all.minX, s.minY = all.minY, s.maxX = all.maxX, s.maxY = all.maxY;
  const double w = all.maxX - all.minX, h = all.maxY - all.minY;
  // The longer side is cut into 1024 cells, which bounds memory and time whatever the size of the
  // block: 2048 x 1000 m gives cells of 2 m and a grid of 1024 x 500.
  const double c = std::max(w, h) / 1024;
  if (!(c > 0)) return;
  const int nx = std::max(1, static_cast<int>(std::ceil(w / c)));
  const int ny = std::max(1, static_cast<int>(std::ceil(h / c)));
  std::vector<char> covered(static_cast<size_t>(nx) * static_cast<size_t>(ny), 0);
  size_t count = 0;
  for (const auto& [i, f] : prints) {
    const int c0 = std::max(0, static_cast<int>((f.box.minX - all.minX) / c));
    // The far edge of the extent falls on index nx, one past the last column, so it is held at nx
    // - 1; the rows are treated alike.
    const int c1 = std::min(static_cast<int>((f.box.maxX - all.minX) / c), nx - 1);
    const int r0 = std::max(0, static_cast<int>((f.box.minY - all.minY) / c));
    const int r1 = std::min(static_cast<int>((f.box.maxY - all.minY) / c), ny - 1);
    for (int row = r0; row <= r1; ++row) {
      for (int col = c0; col <= c1; ++col) {
        char& cell = covered[static_cast<size_t>(row) * static_cast<size_t>(nx) + static_cast<size_t>(col)];
        // Ground already covered by another footprint is counted once, which is why the area is
        // not simply the sum of the footprints.
        if (cell) continue;
        if (pg::PolygonContains(f.polygon, {all.minX + (col + 0.5) * c, all.minY + (row + 0.5) * c})) cell = 1, ++count;
      }
    }
  }
  s.areaM2 = static_cast<double>(count) * c * c;
}

void ReadDates(const pg::PhotoBlock& block, const SummaryOptions& options, DatasetSummary& s) {
  std::vector<const pg::BlockImage*> candidates;
  for (const pg::BlockImage& image : block.images)
    if (image.enabled && HasFile(image.sourcePath)) candidates.push_back(&image);
  const auto start = Clock::now();
  // The spread order makes an early stop harmless to the range: the first and last image are read
  // first, then ever finer midpoints.
  for (int index : SpreadOrder(static_cast<int>(candidates.size()))) {
    // Checked between files, so a slow read can overrun the limit by the time of that one file.
    if (std::chrono::duration<double>(Clock::now() - start).count() > options.exifSeconds) break;
    if (options.stopRequested && options.stopRequested()) break;
    // Counts attempts, including files that turn out to hold no date.
    ++s.imagesDateRead;
    const std::string date = ReadExifCaptureDate(std::filesystem::path(candidates[static_cast<size_t>(index)]->sourcePath));
    if (date.empty()) continue;
    ++s.imagesDated;
    KeepDate(s, date);
  }
}

void SatellitePart(const pg::PhotoBlock& block, DatasetSummary& s) {
  SatelliteSceneRecognizer recognizer;
  {
    std::lock_guard lock(RecognizerMutex());
    // Copied under the lock and called outside it, so a long recognition does not block another
    // thread that sets a new recognizer.
    recognizer = Recognizer();
  }
  if (!recognizer) return;
  std::vector<std::string> paths;
  for (const pg::BlockImage& image : block.images)
    if (image.enabled && !image.sourcePath.empty()) paths.push_back(image.sourcePath);
  const SummarySceneReport report = recognizer(paths);
  SatelliteDatasetSummary t;
  bool sensorGeometry = false, projected = false, other = false;
  for (const SummarySceneRecord& scene : report.scenes) {
    ++t.scenes;
    if (scene.inSensorTable) {
      AddUnique(t.sensors, scene.sensorName);
      AddUnique(t.operators, scene.operatorName);
    } else {
      ++t.unknown;
    }
    if (scene.nameOnly) ++t.nameOnly;
    AddUnique(t.levels, scene.level);
    if (scene.hasRpc) ++t.withRpc;
    if (scene.hasRigorous) ++t.withRigorous;
    (scene.geometryKind == 1 ? sensorGeometry : scene.geometryKind == 2 ? projected : other) = true;
    // Scene times fill in when no image gave a date. "2024-05-01T10:20:30Z" is cut to 19
    // characters and its T replaced, giving "2024-05-01 10:20:30".
    if (s.imagesDated == 0 && scene.acquisitionTime.size() >= 19) {
      std::string date = scene.acquisitionTime.substr(0, 19);
      date[10] = ' ';
      KeepDate(s, date);
    }
  }
  std::sort(t.sensors.begin(), t.sensors.end());
  t.geometry = sensorGeometry && projected ? "mixed" : sensorGeometry ? "sensor" : projected ? "projected" : "";
  // A scene of another kind beside a known one makes the set mixed; when all are of other kinds
  // the text stays empty.
  if (other && !t.geometry.empty()) t.geometry = "mixed";
  t.passGroups = report.passGroupSizes;
  s.satellite = std::move(t);
}

}  // namespace

// An empty function removes the recognizer, and satellite blocks then get no satellite part.
void SetSatelliteSceneRecognizer(SatelliteSceneRecognizer recognizer) {
  std::lock_guard lock(RecognizerMutex());
  Recognizer() = std::move(recognizer);
}

std::optional<double> MedianOf(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  return base::UpperMedian(std::move(values));
}

// Order in which to visit n items so that any beginning of it is spread over the whole range: for
// n = 5 it is 0, 4, 2, 1, 3. A midpoint lies strictly inside its interval, so no index comes
// twice.
std::vector<int> SpreadOrder(int n) {
  std::vector<int> order;
  if (n <= 0) return order;
  order.push_back(0);
  if (n == 1) return order;
  order.push_back(n - 1);
  std::deque<std::pair<int, int>> queue{{0, n - 1}};
  while (!queue.empty()) {
    const auto [lo, hi] = queue.front();
    queue.pop_front();
    if (hi - lo <= 1) continue;
    const int m = (lo + hi) / 2;
    order.push_back(m);
    queue.emplace_back(lo, m);
    queue.emplace_back(m, hi);
  }
  return order;
}

DatasetSummary SummarizeBlock(const pg::PhotoBlock& block, const SummaryOptions& options) {
  const auto start = Clock::now();
  DatasetSummary s;
  s.format = block.sourceFormat;
  s.sourcePath = block.sourcePath;
  s.images = static_cast<std::int32_t>(block.images.size());
  // The block's own code wins; zero means none, and the coordinate system text is searched
  // instead.
  s.epsg = block.epsg ? block.epsg : pg::EpsgFromWkt(block.crsWkt);
  s.crsName = pg::WktName(block.crsWkt);

  std::vector<bool> hasFile(block.images.size(), false);
  for (size_t i = 0; i < block.images.size(); ++i) {
    if (!block.images[i].enabled) continue;
    ++s.imagesEnabled;
    hasFile[i] = HasFile(block.images[i].sourcePath);
    if (!hasFile[i]) ++s.imagesWithoutFile;
  }
  for (const pg::FrameCamera& camera : block.cameras) {
    DatasetCameraSummary c;
    c.name = camera.name;
    c.widthPx = camera.widthPx;
    c.heightPx = camera.heightPx;
    c.focalPx = camera.fxPx;
    // The focal length in millimetres needs the pixel size: 8000 pixels of 0.004 mm give 32 mm and
    // 4 micrometres.
    if (camera.pixelSizeMm > 0) c.focalMm = camera.fxPx * camera.pixelSizeMm, c.pixelSizeUm = camera.pixelSizeMm * 1000;
    s.cameras.push_back(std::move(c));
  }
  for (const pg::BlockImage& image : block.images)
    if (ValidCamera(block, image.camera)) ++s.cameras[static_cast<size_t>(image.camera)].images;

  // Once one enabled image has its file, those without are left out of the geometry. When none
  // has, as after moving a project without its pictures, all of them are used.
  const bool anyFile = s.imagesWithoutFile < s.imagesEnabled;
  std::vector<int> vertical;
  for (size_t i = 0; i < block.images.size(); ++i) {
    const pg::BlockImage& image = block.images[i];
    if (!image.enabled || !ValidCamera(block, image.camera) || (anyFile && !hasFile[i])) continue;
    // The cosine of the tilt, without its sign, is below 0.5 from 60 degrees on; such images are
    // counted as oblique and take no part in ground, strips or footprints.
    if (std::abs(image.pose.rotation.m[2][2]) < 0.5) {
      ++s.imagesOblique;
    } else {
      vertical.push_back(static_cast<int>(i));
    }
  }

  SettleGround(block, vertical, options, s);

  pg::PhotoBlock scratch;
  // The copy keeps all the images and switches off the unwanted ones instead of removing them, so
  // the strip labels still match the indices of the block.
  scratch.cameras = block.cameras;
  scratch.images = block.images;
  for (pg::BlockImage& image : scratch.images) image.enabled = false;
  for (int i : vertical) {
    scratch.images[static_cast<size_t>(i)].enabled = true;
    scratch.images[static_cast<size_t>(i)].stereoPath = "x";
  }
  const bool alongY = !vertical.empty() && scratch.StripsAlongCameraY();
  s.flightImageAxis = alongY ? "y" : "x";
  const std::vector<StripRecord> strips =
      vertical.empty() ? std::vector<StripRecord>{} : MakeStrips(block, scratch.StripLabels(alongY));
  s.strips = static_cast<std::int32_t>(strips.size());
  // Can be less than the number of vertical images, since strips of one image were dropped.
  for (const StripRecord& r : strips) s.imagesInStrips += static_cast<std::int32_t>(r.members.size());
  s.flightBearingDeg = MeanBearing(strips);

  if (s.groundZ) FootprintFigures(block, vertical, strips, s);
  if (options.readExifDates) ReadDates(block, options, s);
  // Must follow ReadDates, because it looks at imagesDated to decide whether scene times are
  // needed.
  if (block.sourceFormat == "satellite") SatellitePart(block, s);
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return s;
}

}  // namespace lumetra::photoimport
