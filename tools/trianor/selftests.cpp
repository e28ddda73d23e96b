/*
 * Runs the orientation and bundle adjustment on made-up blocks whose true poses, cameras and
 * strips are known, and judges the result against that truth. RunSelfTests picks the self-tests by
 * word. A block test takes its block from the seed, joins the matches into tracks, lets a first
 * orientation fill copies of the images and cameras, and lets the bundle adjustment refine those
 * same copies. The errors are then held against fixed limits and against the sigmas the adjustment
 * itself reports, so both the values and their stated accuracy are tested. Findings go to the
 * caller's log, the verdict into the return value.
 */
#include "tools/trianor/selftests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pg/photo_block.h"
#include "tools/trianor/adjust/ground_points.h"
#include "tools/trianor/adjust/run_reporting.h"
#include "tools/trianor/adjust/staged_adjustment.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/features.h"
#include "tools/trianor/global_orientation.h"
#include "tools/trianor/image_metadata.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/incremental_orientation.h"
#include "tools/trianor/input_stage.h"
#include "tools/trianor/run.h"
#include "tools/trianor/strips.h"
#include "tools/trianor/text_format.h"
#include "tools/trianor/tracks.h"

namespace lumetra::at {

namespace {

// One degree in radians: multiplying by it turns degrees into radians, dividing an angle by it
// gives degrees for the log.
constexpr double kDegree = 0.017453292519943295;

// Angle in radians of the rotation left between the two matrices. The trace of such a rotation is
// 1 + 2 cos(angle), so equal matrices give a trace of 3 and an angle of 0. The clamp matters
// because rounding can push the cosine just past 1, where acos returns NaN.
double RotationAngle(const Mat9& adjusted, const Mat9& truth) {
  const Mat9 e = Multiply(adjusted, Transpose(truth));
  return std::acos(std::clamp((e[0] + e[4] + e[8] - 1) / 2, -1.0, 1.0));
}

Vec3d Minus(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Tests each axis on its own against three times its sigma plus 0.1 mm: with a sigma of 0.01 m an
// error of 0.030 m passes and one of 0.031 m does not. An image without a covariance counts as
// outside. The negated comparison also turns a NaN into a failure.
bool CentreWithin(const AtImage& image, const Vec3d& d) {
  if (!image.hasPoseCovariance) return false;
  for (int a = 0; a < 3; ++a)
    if (!(std::abs(d[a]) <= 3 * image.poseSigma[a] + 1e-4)) return false;
  return true;
}

// Null when the job recorded no stage. RunCase and RunGnssSelfTest then take sigma0 as 0, which
// their lower limit of 0.8 rejects. The pointer leads into job.stages and holds only while that
// list is left unchanged.
const StageRecord* LastStage(const AdjustmentJob& job) { return job.stages.empty() ? nullptr : &job.stages.back(); }

const char* ReferenceName(Georeference g) {
  switch (g) {
    case Georeference::Gnss: return "GNSS";
    case Georeference::None: return "free";
    default: return "GCP";
  }
}

// Adjustment lines under a self-test: the detail lines (two leading blanks)
// dropped, the stage summaries indented.
AdjustLogFn IndentLog(const SelfTestLog& log) {
  // The log function is captured by copy, because the returned function may be called after the
  // reference passed in has gone.
  return [log](const std::string& line) {
    if (line.size() >= 2 && line[0] == ' ' && line[1] == ' ') return;
    log("  " + line);
  };
}

// ---------------------------------------------------------------------------
// The GNSS self-test's unit checks.

bool RadialTableRoundTrip() {
  // Sends pixels through the distortion model with both a polynomial term and a node table set,
  // then back, and wants the start pixel again within a millionth of a pixel.
  pg::FrameCamera camera;
  camera.widthPx = 5280;
  camera.heightPx = 3956;
  camera.fxPx = camera.fyPx = 3700;
  camera.cxPx = 2640;
  camera.cyPx = 1978;
  camera.k1 = -0.1;
  camera.radialStep = 0.07;
  // The sine gives neighbouring nodes uneven values of both signs, starting from 0 at the first
  // node, so the inverse has to follow a table that is not smooth.
  for (int i = 0; i < 12; ++i) camera.radialNodes[i] = 0.0003 * std::sin(1.3 * i);
  // Two pixels lie out towards opposite corners, one part way in, and (2641, 1979) is one pixel
  // off the principal point in x and y, where the radius is nearly zero.
  for (const pg::Vec2 pixel : {pg::Vec2{10, 20}, pg::Vec2{1000, 2000}, pg::Vec2{2641, 1979}, pg::Vec2{5000, 3900}}) {
    const std::optional<pg::Vec2> normalised = camera.PixelToNormalized(pixel, true);
    const pg::Vec2 back = normalised ? camera.NormalizedToPixel(*normalised, true) : pg::Vec2{1e9, 1e9};
    if (!(std::hypot(back.x - pixel.x, back.y - pixel.y) <= 1e-6)) return false;
  }
  return true;
}

// The same tags come in two spellings: as attributes of one element in the first text and as
// elements of their own in the second. The second text carries no standard deviations, so
// hasRtkStd has to stay false there, and its negative latitude checks that the sign survives.
bool DjiXmpParser() {
  const std::string a =
      "<rdf:Description drone-dji:GpsLatitude=\"+45.123456789\" drone-dji:GpsLongitude=\"+9.987654321\" "
      "drone-dji:RtkFlag=\"50\" drone-dji:RtkStdLon=\"0.01234\" drone-dji:RtkStdLat=\"0.01111\" "
      "drone-dji:RtkStdHgt=\"0.02345\"/>";
  const std::string b =
      "<drone-dji:RtkFlag>34</drone-dji:RtkFlag><drone-dji:GpsLatitude>-33.5</drone-dji:GpsLatitude>"
      "<drone-dji:GpsLongitude>151.25</drone-dji:GpsLongitude>";
  DroneXmp da, db;
  const bool okA = ParseDroneXmp(a, da) && da.hasRtkFlag && da.rtkFlag == 50 && da.hasRtkStd &&
                   std::abs(da.rtkStdLon - 0.01234) <= 1e-9 && std::abs(da.rtkStdHgt - 0.02345) <= 1e-9 &&
                   da.hasGpsPosition && std::abs(da.gpsLatitude - 45.123456789) <= 1e-12;
  // The expected latitude is -33.5, hence the plus sign inside the difference.
  const bool okB = ParseDroneXmp(b, db) && db.hasRtkFlag && db.rtkFlag == 34 && !db.hasRtkStd && db.hasGpsPosition &&
                   std::abs(db.gpsLatitude + 33.5) <= 1e-12 && std::abs(db.gpsLongitude - 151.25) <= 1e-12;
  return okA && okB;
}

// One regular grid has to be recognised as orthophoto tiles, and four sets that each break one
// condition have to be refused.
bool OrthophotoTiles() {
  std::vector<MapFootprint> a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      MapFootprint f;
      // Tiles 3900 m wide stand 3700 m apart, and tiles 3010 m high stand 2810 m apart, so
      // neighbours share 200 m either way. That is 200 / 3900 = 0.051 across and 200 / 3010 =
      // 0.066 down; the larger value is why the overlap is expected between 0.06 and 0.07.
      f.minX = 411740 + 3700.0 * j;
      f.maxX = f.minX + 3900;
      f.maxY = 4184080 - 2810.0 * i;
      f.minY = f.maxY - 3010;
      f.pixelSize = 0.2;
      f.crsText = "EPSG:7792 / WGS84";
      a.push_back(f);
    }
  std::vector<MapFootprint> b;
  // Footprints 1000 m wide at steps of 400 m share 600 m, or 60 percent, as photos along a flight
  // line do. Such a set must not pass for tiles.
  for (int k = 0; k < 6; ++k) b.push_back({400.0 * k, 0, 400.0 * k + 1000, 700, 0.1, "x"});
  std::vector<MapFootprint> c = a;
  // A tile of the same size as the others, but far away and with another pixel size.
  c.push_back({500000, 3996990, 503900, 4000000, 0.25, a[0].crsText});
  std::vector<MapFootprint> d = a;
  // Here the grid is intact and one tile alone names another coordinate system.
  d.back().crsText = "EPSG:25833";
  // Two tiles out of the good grid: too few to be taken for a tile set.
  const std::vector<MapFootprint> e(a.begin(), a.begin() + 2);
  const std::optional<OrthoTileSet> set = DetectOrthophotoTiles(a);
  const bool okA = set && set->count == 9 && std::abs(set->pixelSize - 0.2) <= 1e-12 && set->largestOverlap > 0.06 &&
                   set->largestOverlap < 0.07;
  return okA && !DetectOrthophotoTiles(b) && !DetectOrthophotoTiles(c) && !DetectOrthophotoTiles(d) &&
         !DetectOrthophotoTiles(e);
}

// ---------------------------------------------------------------------------
// The incremental self-test's cases.

bool RunCase(const Synthetic& block, bool gnss, bool twoBlocks, const SelfTestLog& log) {
  // One trip through incremental orientation and adjustment for a variant of the block. It works
  // on copies, so the block can serve the next case unchanged.
  const char* label = twoBlocks ? "incremental + GNSS, two separate blocks"
                                : (gnss ? "incremental + GNSS" : "incremental without GNSS");
  std::vector<PairGeometry> pairs;
  // Integer division sorts the images into groups of 39: images 0 to 38 give 0 and 39 to 77 give
  // 1. A pair of images 38 and 39 is therefore dropped, which cuts the image links between the
  // groups.
  for (const PairGeometry& p : block.pairs)
    if (!twoBlocks || p.imageA / 39 == p.imageB / 39) pairs.push_back(p);
  std::vector<AtImage> images = block.inputImages;
  if (!gnss)
    for (AtImage& im : images) im.hasGnss = false;
  std::vector<AtCamera> cameras = {block.startCamera};
  // Built from the filtered pairs and not from block.pairs, or the matches across the cut would
  // tie the two groups together again.
  std::vector<Track> tracks = BuildTracks(block.features, pairs);
  std::vector<GroundPoint> noPoints;

  InitOptions options;
  options.mode = 2;
  options.threads = 0;
  InitResult result;
  std::string error;
  if (!IncrementalOrientation(images, cameras, pairs, tracks, noPoints, options, result, &error, {}, nullptr,
                              DefaultBundleSolver())) {
    log(Format("FAIL %s: first orientation: %s", label, error.c_str()));
    return false;
  }
  log(Format("%s: %d images, %d intermediate adjustments, %d points, reference %s (similarity rms %.3f m)", label,
             result.images, result.intermediateAdjustments, result.points, ReferenceName(result.georeference),
             result.similarityRmsM));
  // Without GNSS nothing measured tells which way is up, so the orientation has to level the block
  // itself. The third row of a rotation is the optical axis in the ground frame; its mean has to
  // point almost straight down.
  if (!gnss) {
    Vec3d axis{};
    int n = 0;
    for (const AtImage& im : images)
      if (im.oriented) {
        for (int a = 0; a < 3; ++a) axis[a] += im.rotation[6 + a];
        ++n;
      }
    for (double& v : axis) v /= std::max(n, 1);
    log(Format("%s: mean optical axis after levelling %.3f %.3f %.3f", label, axis[0], axis[1], axis[2]));
    // The mean of unit vectors reaches -0.99 only if nearly all of them agree. A common tilt of
    // about 8 degrees already uses up the margin, as cos(8.1 deg) is 0.99.
    if (axis[2] > -0.99) {
      log(Format("FAIL %s: free block not levelled", label));
      return false;
    }
  }
  // With no pairs across the cut, the GNSS positions are what can bring both halves into one
  // frame, so a second group means that this step did not happen.
  if (twoBlocks && result.groups != 1) {
    log(Format("FAIL %s: %d separate groups oriented (expected 1)", label, result.groups));
    return false;
  }

  AdjustmentJob job;
  // A free block has no outside reference for position, attitude and scale. The job is given the
  // seed pair of the first orientation to hold them: one image for the datum, the other for the
  // scale.
  if (result.georeference == Georeference::None) {
    job.datumImage = result.seedA;
    job.scaleImage = result.seedB;
  }
  AdjustLogFn adjustLog;
  // Capturing by reference is enough here, since adjustLog is used only during this call.
  if (std::getenv("AT_SELFTEST_VERBOSE")) adjustLog = [&log](const std::string& line) { log("  " + line); };
  if (!RunBundleAdjustment(images, cameras, tracks, noPoints, job, adjustLog, {}, nullptr)) {
    log(Format("FAIL %s: adjustment: %s", label, job.error.c_str()));
    return false;
  }
  bool ok = true;
  const double sigma0 = LastStage(job) ? LastStage(job)->report.sigma0 : 0;
  int oriented = 0;
  for (const AtImage& im : images) oriented += im.oriented ? 1 : 0;
  // Signed error of the focal length as a share of the true one; the log lines multiply it by 100
  // for percent.
  const double e = (cameras[0].params.f - block.truthCamera.params.f) / block.truthCamera.params.f;
  if (oriented != static_cast<int>(images.size())) {
    log(Format("FAIL %s: %d of %zu images oriented", label, oriented, images.size()));
    ok = false;
  }
  // A sigma0 near 1 says that the residuals are as large as the assumed observation accuracy leads
  // one to expect. Well below or above it, the reported sigmas could not be relied on in the 3
  // sigma tests.
  if (sigma0 < 0.8 || sigma0 > 1.2) {
    log(Format("FAIL %s: sigma0 %.3f out of [0.8, 1.2]", label, sigma0));
    ok = false;
  }
  if (gnss) {
    double sum = 0;
    int within = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (!images[i].oriented) continue;
      // Images and truth are matched by index, so the orientation and the adjustment must keep the
      // images in their order.
      const Vec3d d = Minus(images[i].centre, block.truthImages[i].centre);
      sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      within += CentreWithin(images[i], d) ? 1 : 0;
    }
    const double rms = std::sqrt(sum / std::max(oriented, 1));
    log(Format("%s: sigma0 %.3f, centres rms error %.4f m, %d of %d within 3 sigma, focal error %.3f%%", label, sigma0,
               rms, within, oriented, 100 * e));
    // The bar is not rounded down: for 78 oriented images it is 74.1, so 74 hits fail and 75 pass.
    if (0.95 * oriented > within) {
      log(Format("FAIL %s: fewer than 95%% of the centres within 3 sigma", label));
      ok = false;
    }
    return ok;
  }
  // A free block sits in a frame of its own, so its centres cannot be compared with the truth
  // directly. The check stands left of the && so that it still runs and logs its findings when ok
  // is already false.
  return CheckFreeBlock(label, images, block.truthImages, sigma0, e, log) && ok;
}

}  // namespace

// Judges a block without outside reference by its shape, its focal length and its covariances.
// Here e is the relative focal error, so 0.003 means 0.3 percent; sigma0 is printed but not
// judged. The checks do not stop at the first failure, so one run logs all that is wrong.
bool CheckFreeBlock(const char* label, const std::vector<AtImage>& images, const std::vector<AtImage>& truth,
                    double sigma0, double e, const SelfTestLog& log) {
  bool ok = true;
  int oriented = 0;
  for (const AtImage& im : images) oriented += im.oriented ? 1 : 0;
  const ShapeAgainstTruth shape = MeasureShape(images, truth);
  const Similarity& s = shape.similarity;
  const double simRms = shape.centresRms, anglesRms = shape.anglesRmsDeg;
  // Without a similarity the shape cannot be judged, but the focal length and
  // the covariances still can: the case goes on with its remaining checks.
  if (!s.valid) {
    log(Format("FAIL %s: no similarity onto the truth", label));
    ok = false;
  }
  int covariance = 0;
  for (const AtImage& im : images) covariance += im.hasPoseCovariance ? 1 : 0;
  log(Format("%s: sigma0 %.3f, after the similarity (scale %.3f) centres rms %.4f m, angles rms %.5f deg, focal error %.3f%%, %d images with covariance",
             label, sigma0, s.scale, simRms, anglesRms, 100 * e, covariance));
  // Limits of 1 cm for the centres and 0.005 degrees for the rotations, both measured after the
  // similarity has taken out shift, turn and scale.
  if (simRms > 0.01 || anglesRms > 0.005) {
    log(Format("FAIL %s: shape off the truth", label));
    ok = false;
  }
  if (std::abs(e) > 0.003) {
    log(Format("FAIL %s: focal length off by more than 0.3%%", label));
    ok = false;
  }
  // The datum is fixed through the seed pair alone, and even so the number of images with a pose
  // covariance must equal the number oriented.
  if (covariance != oriented) {
    log(Format("FAIL %s: covariance missing (minimum datum)", label));
    ok = false;
  }
  return ok;
}

// Fits a similarity from the adjusted centres onto the true ones and measures what is left over.
// Images and truth are paired by index, and images that are not oriented are left out of both the
// fit and the angles.
ShapeAgainstTruth MeasureShape(const std::vector<AtImage>& images, const std::vector<AtImage>& truth) {
  ShapeAgainstTruth out;
  std::vector<Vec3d> adjusted, trueCentres;
  for (std::size_t i = 0; i < images.size() && i < truth.size(); ++i)
    if (images[i].oriented) {
      adjusted.push_back(images[i].centre);
      trueCentres.push_back(truth[i].centre);
    }
  // Every oriented centre counts: a fit that set the worst ones aside would
  // pass a block bent out of shape.
  // Without a valid fit (it then holds the identity) the rotations are
  // compared as they are.
  out.similarity = EstimateSimilarity(adjusted, trueCentres, nullptr, &out.centresRms);
  double angles = 0;
  for (std::size_t i = 0; i < images.size() && i < truth.size(); ++i) {
    if (!images[i].oriented) continue;
    // The rotations lead from the ground frame to the camera, so a change of ground frame is
    // undone on the right-hand side, with the transposed rotation of the similarity.
    const Mat9 a = Multiply(images[i].rotation, Transpose(out.similarity.rotation));
    double dot = 0;
    // The sum of the products of matching elements equals the trace of a times the transposed
    // truth. This is the angle formula of RotationAngle without forming the matrix product.
    for (int k = 0; k < 9; ++k) dot += a[k] * truth[i].rotation[k];
    const double angle = std::acos(std::clamp((dot - 1) / 2, -1.0, 1.0));
    angles += angle * angle;
  }
  // The number of fitted centres is also the number of angles summed, as both loops skip the same
  // images. The lower bound of 1 avoids dividing by zero when none is oriented.
  out.anglesRmsDeg = std::sqrt(angles / static_cast<double>(std::max<std::size_t>(adjusted.size(), 1))) / kDegree;
  return out;
}

// Flattens the outcome of a run into one list in a fixed order: cameras, then images, then tracks.
// CompareRunNumbers matches by position, so anything added here has to come at the same place in
// every run.
std::vector<double> RunNumbers(const std::vector<AtCamera>& cameras, const std::vector<AtImage>& images,
                               const std::vector<Track>& tracks) {
  std::vector<double> out;
  for (const AtCamera& c : cameras) {
    const CameraParams& p = c.params;
    for (double v : {p.f, p.cx, p.cy, p.k1, p.k2, p.k3, p.p1, p.p2, p.b1, p.radialStep}) out.push_back(v);
    out.insert(out.end(), p.radialNodes.begin(), p.radialNodes.end());
    out.insert(out.end(), c.sigmas.begin(), c.sigmas.end());
  }
  for (const AtImage& im : images) {
    out.insert(out.end(), im.centre.begin(), im.centre.end());
    out.insert(out.end(), im.poseSigma.begin(), im.poseSigma.end());
    out.insert(out.end(), im.rotation.begin(), im.rotation.end());
  }
  for (const Track& t : tracks) {
    out.insert(out.end(), t.position.begin(), t.position.end());
    // The validity flag and the number of observations go in as numbers too, so a run that rejects
    // another point or observation is noticed even if the coordinates agree.
    out.push_back(t.valid ? 1.0 : 0.0);
    out.push_back(static_cast<double>(t.observations.size()));
  }
  return out;
}

// Returns nothing when both lists are the same bit for bit, otherwise the largest difference. A
// returned 0 still means that they differ, for instance 0.0 against -0.0, or lists of unequal
// length that agree as far as the shorter one goes.
std::optional<double> CompareRunNumbers(const std::vector<double>& reference, const std::vector<double>& numbers) {
  // The test for an empty list keeps memcmp away from the data pointer of an empty vector, which
  // may be null.
  if (reference.size() == numbers.size() &&
      (reference.empty() || std::memcmp(reference.data(), numbers.data(), reference.size() * sizeof(double)) == 0))
    return std::nullopt;
  double largest = 0;
  for (std::size_t i = 0; i < std::min(reference.size(), numbers.size()); ++i)
    if (std::memcmp(&reference[i], &numbers[i], sizeof(double)) != 0)
      largest = std::max(largest, std::abs(numbers[i] - reference[i]));
  return largest;
}

// Repeats the whole way from tracks to adjustment on fresh copies and compares each later run with
// the first, single-threaded one. The count of 8 comes twice, so that a change from run to run
// with equal threads shows up as well.
bool RunDeterminismSelfTest(const Synthetic& block, const SelfTestLog& log) {
  std::vector<double> reference;
  int run = 0;
  for (const int threads : {1, 3, 8, 8}) {
    // The last run has its lists mapped apart from the heap (room for
    // thousands of entries): the numbers may not follow where blocks lie.
    const bool apart = ++run == 4;
    std::vector<AtImage> images;
    std::vector<AtCamera> cameras;
    if (apart) {
      images.reserve(8192);
      cameras.reserve(4096);
    }
    // Filling by assign keeps the capacity reserved above, so a block of up to 8192 images stays
    // in that large piece of memory.
    images.assign(block.inputImages.begin(), block.inputImages.end());
    cameras.push_back(block.startCamera);
    std::vector<PairGeometry> pairs = block.pairs;
    std::vector<Track> tracks = BuildTracks(block.features, pairs);
    std::vector<GroundPoint> noPoints;
    InitOptions options;
    options.mode = 2;
    options.threads = threads;
    InitResult result;
    std::string error;
    AdjustmentJob job;
    job.threads = threads;
    const bool oriented = IncrementalOrientation(images, cameras, pairs, tracks, noPoints, options, result, &error,
                                                 {}, nullptr, DefaultBundleSolver());
    if (!oriented || !RunBundleAdjustment(images, cameras, tracks, noPoints, job, {}, {}, nullptr)) {
      log(Format("FAIL the same at every run: not adjusted (%s%s)", error.c_str(), job.error.c_str()));
      return false;
    }
    std::vector<double> numbers = RunNumbers(cameras, images, tracks);
    // An empty reference marks the first run. This works because the one camera already
    // contributes numbers, so a finished run never yields an empty list.
    if (reference.empty()) {
      reference = std::move(numbers);
      continue;
    }
    if (const std::optional<double> d = CompareRunNumbers(reference, numbers)) {
      log(Format("FAIL the same at every run: %d threads against 1, up to %.3g", threads, *d));
      return false;
    }
  }
  log(Format("the same at every run: 1, 3, 8 and 8 threads, %zu numbers the same bit for bit", reference.size()));
  return true;
}

bool RunIncrementalSelfTest(const SelfTestLog& log, int seed) {
  const Synthetic block = MakeSynthetic(seed);
  log(Format("synthetic block for the incremental orientation: %zu images, %zu pairs", block.inputImages.size(),
             block.pairs.size()));
  const bool a = RunCase(block, false, false, log);
  const bool b = RunCase(block, true, false, log);
  const bool c = RunCase(block, true, true, log);
  const bool d = RunDeterminismSelfTest(block, log);
  // The four results are joined only after all the cases have run; calling them inside the &&
  // chain would skip the rest after the first failure.
  const bool ok = a && b && c && d;
  log(ok ? "INCREMENTAL SELFTEST PASSED" : "INCREMENTAL SELFTEST FAILED");
  return ok;
}

// The quick checks of the parts come first and end the test at the first failure. The full block
// follows, with GNSS and the global first orientation, and there the limits are collected so that
// all of them are reported.
bool RunGnssSelfTest(const SelfTestLog& log, int seed) {
  double dx = 0, dy = 0;
  int spots = 0;
  MeasureSiftBias(dx, dy, spots);
  // Both offsets must lie between 0.23 and 0.27 pixels. Finding no spots fails too, as there is
  // then no measurement behind the offsets.
  if (spots == 0 || std::abs(dx - 0.25) > 0.02 || std::abs(dy - 0.25) > 0.02) {
    log(Format("SIFT position bias %f %f, expected 0.25", dx, dy));
    log("SELFTEST FAILED");
    return false;
  }
  if (!RadialTableRoundTrip()) {
    log("radial table: the pixel does not come back");
    log("SELFTEST FAILED");
    return false;
  }
  if (!DjiXmpParser()) {
    log("FAIL DJI XMP parser");
    return false;
  }
  log("DJI XMP parser: ok");
  if (!OrthophotoTiles()) {
    log("FAIL orthophoto tiles");
    return false;
  }
  log("orthophoto tiles: ok");

  Synthetic block = MakeSynthetic(seed, true);
  const std::size_t n = block.pairs.size();
  for (std::size_t j = 0; j < 5 && j < n; ++j) {
    // Turns the relative rotation of up to five pairs by 30 degrees, so the first orientation has
    // to cope with false pairs. The factor 7919 spreads them over the list: with 300 pairs it
    // picks 0, 119, 238, 57 and 176. As it is a prime, the five are distinct unless the number of
    // pairs is a multiple of it.
    PairGeometry& p = block.pairs[(7919 * j) % n];
    p.rotation = Multiply(RotZ(30 * kDegree), p.rotation);
  }
  std::vector<Track> tracks = BuildTracks(block.features, block.pairs);
  log(Format("synthetic block: %zu images, %zu points seen, %zu pairs, %zu tracks", block.truthImages.size(),
             static_cast<std::size_t>(block.pointsSeen), block.pairs.size(), tracks.size()));

  std::vector<AtImage> images = block.inputImages;
  std::vector<AtCamera> cameras = {block.startCamera};
  InitOptions options;
  InitResult result;
  std::string error;
  if (!GlobalFirstOrientation(images, cameras, block.pairs, tracks, options, result, &error)) {
    log("FAIL first orientation: " + error);
    return false;
  }
  log(Format("first orientation: %d images, %d pairs (%d rejected), rotation rms %.3f deg, alignment rms %.2f deg",
             result.images, result.pairs, result.rejectedPairs, result.rotationRmsDeg, result.alignmentRmsDeg));
  std::vector<GroundPoint> noPoints;
  AdjustmentJob job;
  if (!RunBundleAdjustment(images, cameras, tracks, noPoints, job, log, {}, nullptr)) {
    log("FAIL adjustment: " + job.error);
    return false;
  }
  bool ok = true;
  const double sigma0 = LastStage(job) ? LastStage(job)->report.sigma0 : 0;
  log(Format("sigma0 %.3f (a-priori image sigma %.3f px, true %.3f px)", sigma0, job.imageSigmaUsed, 0.5));
  if (sigma0 < 0.8 || sigma0 > 1.2) {
    log("FAIL sigma0 out of [0.8, 1.2]");
    ok = false;
  }
  int count = 0, within = 0;
  double centres = 0, angles = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!images[i].oriented) continue;
    ++count;
    const Vec3d d = Minus(images[i].centre, block.truthImages[i].centre);
    centres += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double angle = RotationAngle(images[i].rotation, block.truthImages[i].rotation);
    angles += angle * angle;
    within += CentreWithin(images[i], d) ? 1 : 0;
  }
  const double centreRms = count ? std::sqrt(centres / count) : 0;
  const double rotationRms = count ? std::sqrt(angles / count) / kDegree : 0;
  log(Format("centres: rms error %.4f m, %d of %d images within 3 sigma; rotation rms error %.4f deg", centreRms,
             within, count, rotationRms));
  if (count != static_cast<int>(images.size())) {
    log("FAIL not every image oriented");
    ok = false;
  }
  if (0.95 * count > within) {
    log("FAIL fewer than 95% of the centres within 3 sigma");
    ok = false;
  }
  const AtCamera& adjusted = cameras[0];
  for (int k = 0; k < 9; ++k) {
    const double truth = block.truthCamera.params.Intrinsic(k);
    const double est = adjusted.params.Intrinsic(k);
    const double sigma = adjusted.sigmas[k];
    // The small allowance lets a parameter with zero sigma pass if it agrees with the truth up to
    // rounding. Without a covariance the parameter fails whatever its value.
    const bool in = adjusted.hasCovariance && 3 * sigma + 1e-12 >= std::abs(est - truth);
    log(Format("  %-3s true %12.6g  est %12.6g  diff %10.3g  sigma %10.3g %s", kIntrinsicNames[k], truth, est,
               est - truth, sigma, in ? "" : "  <-- out of 3 sigma"));
    // The loop goes on after a miss, so the log shows the whole table of camera parameters.
    ok = ok && in;
  }
  log(ok ? "SELFTEST PASSED" : "SELFTEST FAILED");
  return ok;
}

// Adjusts the drone block once, with or without the systematic models, and gathers the errors
// against the truth. RunSystematicsSelfTest calls it both ways on the same block. If a step fails,
// an empty Outcome comes back, and the caller has to look at ok before using the numbers.
Outcome Adjust(const DroneBlock& block, bool withModels, const SelfTestLog& log) {
  std::vector<AtImage> images = block.inputImages;
  AtCamera camera = block.camera;
  // The block's camera holds the true values. Its parameters, lever arm and boresight are
  // overwritten with plain start values, so that the adjustment has to find the truth and is not
  // handed it.
  camera.params = CameraParams{};
  camera.params.f = 3450;
  camera.params.cx = 2000;
  camera.params.cy = 1500;
  camera.prior = camera.params;
  camera.lever = {0, 0, 0};
  camera.boresight = {0, 0, 0};
  camera.leverPrior = withModels ? Vec3d{0.5, 0.5, 0.5} : Vec3d{0, 0, 0};
  camera.boresightPrior = withModels ? kDegree : 0;
  std::vector<Track> tracks = BuildTracks(block.features, block.pairs);
  std::vector<GroundPoint> groundPoints = block.groundPoints;

  // With the variable unset, all the models are on. Otherwise a model is on if its word occurs in
  // the text: "mount strips" switches on the lever arm with the boresight and the strips, and
  // leaves out the attitudes and the rolling shutter. Without withModels, none is on.
  const char* models = std::getenv("AT_SYS_MODELS");
  auto on = [&](const char* word) {
    return withModels && (models == nullptr || std::strstr(models, word) != nullptr);
  };
  // Has to be set before the next line, which copies the camera into the list that is adjusted.
  // The job settings further down carry the same switch and must agree with it.
  camera.rollingShutter = on("rs");
  std::vector<AtCamera> cameras = {camera};

  InitOptions options;
  InitResult result;
  std::string error;
  if (!GlobalFirstOrientation(images, cameras, block.pairs, tracks, options, result, &error)) {
    log("FAIL first orientation: " + error);
    return {};
  }
  AdjustmentJob job;
  // A fixed image sigma without adaptive weights gives both runs the same weighting, so their
  // sigma0 values can be compared.
  job.imageSigma = 0.5;
  job.adaptiveWeights = false;
  job.baseSettings.leverArm = on("mount");
  job.baseSettings.imuAttitude = on("imu");
  job.baseSettings.rollingShutter = on("rs");
  job.baseSettings.stripDrift = on("strips");
  job.hasStrips = on("strips");
  job.baseSettings.stripOffsetSigma = 0.15;
  job.baseSettings.stripDriftSigma = 0.15;
  if (withModels) {
    StripOptions strips;
    strips.minImages = 4;
    strips.maxTurnDeg = 20;
    strips.gapFactor = 4;
    strips.timeGapFactor = 4;
    // The strips are looked for after the first orientation and before the adjustment, which takes
    // them through the job; the adjusted strips are read back from the same list.
    job.strips = FindStrips(images, strips);
  }
  if (!RunBundleAdjustment(images, cameras, tracks, groundPoints, job, IndentLog(log), {}, nullptr)) {
    log("FAIL adjustment: " + job.error);
    return {};
  }
  // Comes after the adjustment, since it needs the final poses and cameras, and before the loop
  // below that reads the solved and adjusted fields.
  EvaluateGroundPoints(images, cameras, groundPoints);

  Outcome out;
  out.ok = true;
  if (const StageRecord* last = LastStage(job)) {
    out.sigma0 = last->report.sigma0;
    out.rmsPx = last->report.rmsPx;
  }
  double centres = 0, angles = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!images[i].oriented) continue;
    ++out.centresCounted;
    const Vec3d d = Minus(images[i].centre, block.truthImages[i].centre);
    centres += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double angle = RotationAngle(images[i].rotation, block.truthImages[i].rotation);
    angles += angle * angle;
    out.centresWithin += CentreWithin(images[i], d) ? 1 : 0;
  }
  if (out.centresCounted) {
    out.centreRms = std::sqrt(centres / out.centresCounted);
    out.angleRms = std::sqrt(angles / out.centresCounted) / kDegree;
  }
  double plan = 0, height = 0;
  int m = 0;
  for (std::size_t j = 0; j < groundPoints.size() && j < block.groundTruth.size(); ++j) {
    const GroundPoint& g = groundPoints[j];
    // Only check points count: control points take part in the adjustment, so their small errors
    // would say little. A point that was not solved has no position to compare.
    if (!g.isCheck || !g.solved) continue;
    const Vec3d d = Minus(g.adjusted, block.groundTruth[j]);
    plan += d[0] * d[0] + d[1] * d[1];
    height += d[2] * d[2];
    ++m;
  }
  if (m) {
    out.checkPlanRms = std::sqrt(plan / m);
    out.checkHeightRms = std::sqrt(height / m);
  }
  // The lists are moved out, not copied, so this has to follow the last use of images and cameras.
  out.adjustedImages = std::move(images);
  out.adjustedCameras = std::move(cameras);
  out.adjustedStrips = job.strips;
  return out;
}

// Tests the nadir rule, the corner reach and the refraction on small hand-made cases, then adjusts
// one drone block without and with the models. A missed limit only clears the flag, so the later
// parts still report; a failed adjustment ends the test at once.
bool RunSystematicsSelfTest(const SelfTestLog& log, int seed) {
  // The nadir rule and the corner reach on hand-made records.
  const double pi = std::acos(-1.0);
  std::vector<AtImage> nadirImages(100);
  for (AtImage& im : nadirImages) {
    im.oriented = true;
    im.cameraIndex = 0;
    // Half a turn about x makes the third row of the rotation (0, 0, -1): the camera looks
    // straight down.
    im.rotation = RotX(pi);
  }
  const bool nadir = IsNadirBlock(nadirImages);
  // The angle is 135 degrees, so three of the hundred images look 45 degrees off the vertical.
  // That small share must already keep the block from counting as nadir.
  for (int i = 0; i < 3; ++i) nadirImages[i].rotation = RotX(2.356194490192345);
  const bool oblique = !IsNadirBlock(nadirImages);
  // Now 170 degrees: the same three images are 10 degrees off the vertical, which the rule has to
  // accept as nadir.
  for (int i = 0; i < 3; ++i) nadirImages[i].rotation = RotX(2.9670597283903604);
  const bool gimbal = IsNadirBlock(nadirImages);
  AtCamera frame;
  frame.widthPx = 1000;
  frame.heightPx = 800;
  Track track;
  for (int k = 0; k < 2000; ++k) {
    TrackObservation o;
    o.imageIndex = 0;
    o.keypointIndex = k;
    // One observation lies at (2, 2) in the image corner and the other 1999 at the centre (500,
    // 400). The expected share is 1 / 2000 = 0.0005.
    o.x = k == 0 ? 2 : 500;
    o.y = k == 0 ? 2 : 400;
    track.observations.push_back(o);
  }
  const double share = CornerReachFraction({frame}, nadirImages, {track});
  const bool corners = std::abs(share - 0.0005) < 1e-9 && share < 0.01;
  log(Format("nadir rule: nadir %d, oblique %d, gimbal at 10 deg %d, corners %d", nadir ? 1 : 0, oblique ? 1 : 0,
             gimbal ? 1 : 0, corners ? 1 : 0));
  bool flag = nadir && oblique && gimbal && corners;

  // Refraction: the projection and its inverse ray.
  AtCamera wide;
  wide.widthPx = 10000;
  wide.heightPx = 8000;
  wide.params.f = 12000;
  wide.params.cx = 5000;
  wide.params.cy = 4000;
  wide.prior = wide.params;
  AtImage high;
  high.centre = {0, 0, 3000};
  high.rotation = RotX(pi);
  high.refraction = 30e-6;
  high.oriented = true;
  high.cameraIndex = 0;
  high.widthPx = 10000;
  high.heightPx = 8000;
  const Vec3d P = {1300, -900, 0};
  const std::optional<Pixel> p1 = ProjectPoint(wide, high, P);
  AtImage straight = high;
  straight.refraction = 0;
  const std::optional<Pixel> p0 = ProjectPoint(wide, straight, P);
  // The huge start value stays if the point does not project or the ray cannot be formed, and the
  // limit below then fails.
  double back = 1e9;
  if (p1)
    if (const std::optional<ImageRayResult> ray = ImageRay(MakeCameraModel(wide), wide, high, p1->u, p1->v)) {
      const Vec3d d = Minus(P, ray->origin);
      const double n = Length(ray->direction);
      const Vec3d u = {ray->direction[0] / n, ray->direction[1] / n, ray->direction[2] / n};
      // Takes away the part of the offset that runs along the ray; what remains is the distance of
      // the point from the ray, wherever on it the point lies.
      const double along = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
      back = Length({d[0] - along * u[0], d[1] - along * u[1], d[2] - along * u[2]});
    }
  const double shift = p1 && p0 ? std::hypot(p1->u - p0->u, p1->v - p0->v) : 0;
  // The expected shift can be checked by hand. The point lies 1581 m off nadir at 3000 m, a
  // tangent of 0.527. A bend of 30e-6 times that tangent, times the focal length of 12000 and 1 +
  // 0.527 squared, gives about 0.242 pixels.
  const bool refractionOk = back < 1e-4 && std::abs(shift - 0.243) < 0.01;
  log(Format("refraction: K(3000 m) %.2f urad, image shift %.2f px at %.0f m off nadir, ray back within %.1e m %s",
             30.0, shift, std::hypot(1300.0, -900.0), back, refractionOk ? "ok" : "FAIL"));

  // The systematic models on the drone block.
  const DroneBlock block = MakeDroneBlock(seed, 9000);
  const AtCamera& truth = block.camera;
  log(Format("systematic models block: %zu images, %zu pairs, lever %.2f %.2f %.2f m, boresight %.2f %.2f %.2f deg, rolling shutter 0.40 m over the readout",
             block.truthImages.size(), block.pairs.size(), truth.lever[0], truth.lever[1], truth.lever[2],
             truth.boresight[0] / kDegree, truth.boresight[1] / kDegree, truth.boresight[2] / kDegree));
  log("without the models:");
  const Outcome w = Adjust(block, false, log);
  log("with the models:");
  const Outcome m = Adjust(block, true, log);
  // Both runs have finished by now, so the log holds the lines of each, but a comparison needs two
  // valid outcomes.
  if (!w.ok || !m.ok) return false;
  for (const Outcome* o : {&w, &m})
    log(Format("%s: sigma0 %.3f, rms %.3f px, centres %.4f m (%d/%d within 3 sigma), angles %.4f deg, check points %.4f m plan %.4f m height",
               o == &w ? "without" : "with   ", o->sigma0, o->rmsPx, o->centreRms, o->centresWithin,
               o->centresCounted, o->angleRms, o->checkPlanRms, o->checkHeightRms));
  flag = flag && refractionOk;
  // Only the run with the models is held to the limits; the other serves as the yardstick that it
  // has to beat.
  if (m.sigma0 < 0.8 || m.sigma0 > 1.2) {
    log("FAIL sigma0 with the models out of [0.8, 1.2]");
    flag = false;
  }
  if (0.95 * m.centresCounted > m.centresWithin || m.centresCounted != static_cast<int>(block.truthImages.size())) {
    log("FAIL fewer than 95% of the centres within 3 sigma");
    flag = false;
  }
  // Both the check point heights and the centres must get strictly better with the models. Equal
  // values fail, as they would mean that the models changed nothing.
  if (!(w.checkHeightRms > m.checkHeightRms && w.centreRms > m.centreRms)) {
    log("FAIL the models do not improve the check points and the centres");
    flag = false;
  }
  const AtCamera& est = m.adjustedCameras.front();
  for (int a = 0; a < 3; ++a) {
    const double ls = est.leverSigma[a], bs = est.boresightSigma[a];
    // A zero sigma fails here even at the right value: the lever arm and the boresight must really
    // have been estimated, not held fixed.
    const bool leverOk = ls > 0 && 3 * ls >= std::abs(est.lever[a] - truth.lever[a]);
    const bool boreOk = bs > 0 && 3 * bs >= std::abs(est.boresight[a] - truth.boresight[a]);
    log(Format("  lever %c true %8.4f est %8.4f sigma %.4f m%s   boresight true %8.4f est %8.4f sigma %.4f deg%s",
               "xyz"[a], truth.lever[a], est.lever[a], ls, leverOk ? "" : " <-- out", truth.boresight[a] / kDegree,
               est.boresight[a] / kDegree, bs / kDegree, boreOk ? "" : " <-- out"));
    flag = flag && leverOk && boreOk;
  }
  for (int j = 0; j < 9; ++j) {
    const double t = truth.params.Intrinsic(j), e = est.params.Intrinsic(j), s = est.sigmas[j];
    // Other than for the lever arm, a zero sigma is accepted for a camera parameter, but then the
    // value must equal the truth exactly, as for a parameter held at its start value.
    const bool ok = (s > 0 && 3 * s >= std::abs(e - t)) || (s == 0 && e == t);
    log(Format("  camera %-3s true %12.6g est %12.6g sigma %10.3g%s", kIntrinsicNames[j], t, e, s,
               ok ? "" : "  <-- out of 3 sigma"));
    flag = flag && ok;
  }
  {
    const std::size_t n = m.adjustedStrips.size();
    double sum = 0;
    int within = 0, counted = 0;
    for (std::size_t i = 0; i < n && i < block.truthStrips.size(); ++i)
      for (int p = 0; p < 6; ++p) {
        const Strip& s = m.adjustedStrips[i];
        const Strip& t = block.truthStrips[i];
        // Six numbers for a strip: p from 0 to 2 is the offset, 3 to 5 the drift, with the sigmas
        // in the same order. So p = 4 compares drift[1] and uses sigmas[4]. Strips are matched by
        // index and must come in the order of the truth.
        const double d = (p < 3 ? s.offset[p] : s.drift[p - 3]) - (p < 3 ? t.offset[p] : t.drift[p - 3]);
        sum += d * d;
        within += s.sigmas[p] > 0 && 3 * s.sigmas[p] >= std::abs(d) ? 1 : 0;
        ++counted;
      }
    const double rms = counted ? std::sqrt(sum / counted) : 0;
    log(Format("  GNSS strips: %zu, offsets and drifts rms error %.4f m, %d of %d within 3 sigma", n, rms, within,
               counted));
    // A wrong number of strips fails even when the compared ones agree. The share asked for is 90
    // percent: 36 numbers give a bar of 32.4, so 33 of them must be within.
    if (n != block.truthStrips.size() || 0.9 * counted > within) {
      log("FAIL GNSS strips");
      flag = false;
    }
  }
  {
    double tErr = 0, tTruth = 0, rErr = 0, rTruth = 0;
    int within = 0, counted = 0;
    for (std::size_t i = 0; i < m.adjustedImages.size() && i < block.truthImages.size(); ++i) {
      const AtImage& a = m.adjustedImages[i];
      const AtImage& t = block.truthImages[i];
      for (int k = 0; k < 3; ++k) {
        const double dt = a.rsVelocity[k] - t.rsVelocity[k], dr = a.rsAngular[k] - t.rsAngular[k];
        within += a.rsSigma[k] > 0 && 3 * a.rsSigma[k] >= std::abs(dt) ? 1 : 0;
        // rsSigma holds the three velocity sigmas first and the three angular ones after them,
        // hence the shift by 3.
        within += a.rsSigma[k + 3] > 0 && 3 * a.rsSigma[k + 3] >= std::abs(dr) ? 1 : 0;
        counted += 2;
        tErr += dt * dt;
        rErr += dr * dr;
        tTruth += t.rsVelocity[k] * t.rsVelocity[k];
        rTruth += t.rsAngular[k] * t.rsAngular[k];
      }
    }
    // Three components for each image, so the values printed are rms per axis. The lower bound
    // keeps the division valid for an empty list.
    const double N = std::max<double>(1, 3.0 * m.adjustedImages.size());
    const double te = std::sqrt(tErr / N), tt = std::sqrt(tTruth / N);
    const double re = std::sqrt(rErr / N) / kDegree, rt = std::sqrt(rTruth / N) / kDegree;
    log(Format("  rolling shutter: translation error %.3f m rms (truth %.3f m rms), rotation error %.4f deg rms (truth %.4f), %d of %d within 3 sigma",
               te, tt, re, rt, within, counted));
    // Motion left at zero would have an error as large as the truth itself, so asking for less
    // than half shows that it was recovered. The negated comparison also fails a NaN. The rotation
    // error has no limit of its own but counts in the 3 sigma share.
    if (0.9 * counted > within || !(te < 0.5 * tt)) {
      log("FAIL rolling shutter not recovered (under 90% within 3 sigma, or the translation error over half of it)");
      flag = false;
    }
  }
  log(flag ? "SYSTEMATICS SELFTEST PASSED" : "SYSTEMATICS SELFTEST FAILED");
  return flag;
}

// The call stands left of the && so that a chosen self-test runs even after an earlier one has
// failed; with "all", one start reports on the three of them.
bool RunSelfTests(const std::string& which, int seed, const SelfTestLog& log) {
  bool ok = true;
  if (which == "all" || which == "gnss") ok = RunGnssSelfTest(log, seed) && ok;
  if (which == "all" || which == "incremental") ok = RunIncrementalSelfTest(log, seed) && ok;
  if (which == "all" || which == "systematics") ok = RunSystematicsSelfTest(log, seed) && ok;
  return ok;
}

}  // namespace lumetra::at
