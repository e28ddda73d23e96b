/*
 * Decides which camera parameters the bundle adjustment may change, builds its settings, runs it
 * and tests control points by leaving them out in turn. ApplyCameraRules has to come before
 * AdjustBlock, because the masks it sets travel with the cameras and its nadirOnly becomes
 * gnssShapeOnly in MakeAdjustmentOptions. CrossValidate needs an adjusted run: it takes up the
 * last adjustment stage and controlRulesApplied, both stored by AdjustBlock. The solvers arrive as
 * functions in AtStages and may be absent; without the adjustment AdjustBlock fails, while absent
 * statistics functions are passed over.
 */
#include "tools/trianor/camera_rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "tools/trianor/adjust/run_reporting.h"
#include "tools/trianor/control_files.h"
#include "tools/trianor/text_format.h"

namespace lumetra::at {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds on a monotonic clock, so setting the system time during a run cannot distort a stage
// time.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One control point with two measurements is enough, since a single ray does not fix a point in
// space. Check points do not count, as they must not influence the solution.
bool HasUsableControl(const std::vector<GroundPoint>& points) {
  for (const GroundPoint& g : points)
    if (!g.isCheck && g.measurements.size() >= 2) return true;
  return false;
}

// Weaker than HasUsableControl: a control point counts whatever its number of measurements. It
// decides on the control rules, not on holding the cameras.
bool HasControl(const std::vector<GroundPoint>& points) {
  for (const GroundPoint& g : points)
    if (!g.isCheck) return true;
  return false;
}

bool NonZero(const std::array<double, 3>& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; }

}  // namespace


// Collects all number-valued keys first and then picks the nine intrinsics by name, so the order
// of the lines is free, unknown keys do no harm and the last of a repeated key wins.
CameraParams ReadHeldCalibration(const std::filesystem::path& file) {
  CameraParams p;
  std::istringstream in(ReadRunTextFile(file).value_or(std::string()));
  std::map<std::string, double> values;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    // A blank line yields no word; '#' starts a comment and '[' a section heading.
    if (!(words >> key) || key[0] == '#' || key[0] == '[') continue;
    if (key == "radial_table") {
      double v[13];
      int n = 0;
      while (n < 13 && (words >> v[n])) ++n;
      // The step and all 12 nodes, or nothing: a shorter line leaves the table at its defaults
      // instead of half filled. Numbers after the 13th are not read.
      if (n == 13) {
        p.radialStep = v[0];
        for (int i = 0; i < 12; ++i) p.radialNodes[i] = v[1 + i];
      }
      continue;
    }
    double v = 0;
    // A key whose value is no number stays out of the map and so reads as 0. Words after the value
    // are ignored: "k1 -0.01 extra" gives -0.01.
    if (words >> v) values[key] = v;
  }
  for (int i = 0; i < 9; ++i) {
    const auto it = values.find(kIntrinsicNames[i]);
    p.SetIntrinsic(i, it == values.end() ? 0 : it->second);
  }
  return p;
}

bool CheckHeldCalibration(const AtOptions& options, std::string* error) {
  if (options.heldCalibrationFile.empty()) return true;
  const std::filesystem::path file(options.heldCalibrationFile);
  std::string problem;
  if (!ReadRunTextFile(file)) {
    problem = "held calibration file not readable: " + options.heldCalibrationFile;
  } else if (const double f = ReadHeldCalibration(file).f; !(f > 0) || !std::isfinite(f)) {
    // Catches 0 from an absent key, negative values and NaN, for which f > 0 is false; infinity
    // passes that comparison and needs the isfinite test.
    problem = "held calibration file " + options.heldCalibrationFile + ": no positive focal length (key f)";
  }
  if (problem.empty()) return true;
  if (error) *error = std::move(problem);
  return false;
}

double CornerShare(const AtRun& run) { return CornerReachFraction(run.cameras, run.images, run.tracks); }

// The order of the three rules matters. The first assigns its mask, the held file then replaces
// mask and lens of all cameras, and the nadir rule only adds bits, so it cannot release what the
// file holds. The first and the last exclude each other, as one needs usable control to be absent
// and the other present.
void ApplyCameraRules(const AtOptions& options, AtRun& run, const LogFn& log) {
  auto say = [&log](const std::string& text) {
    if (log) log(text);
  };
  const bool usableControl = HasUsableControl(run.groundPoints);
  if (options.selfCalibration && !usableControl && !options.freeCalibratedCamera)
    for (AtCamera& camera : run.cameras)
      if (camera.fromCameraFile || camera.fromDewarpData) {
        camera.heldMask = kHeldAsCalibrated;
        say("camera " + camera.name + ": focal length and principal point held as calibrated (no ground control points)");
      }
  if (!options.heldCalibrationFile.empty()) {
    const CameraParams held = ReadHeldCalibration(options.heldCalibrationFile);
    for (AtCamera& camera : run.cameras) {
      camera.params = held;
      // Parameters and prior become the same lens, so nothing of the camera's earlier values
      // remains in either.
      camera.prior = held;
      camera.heldMask = 0xFFFFFFFFu;
      say(Format("camera %s: lens of another block held whole, f %.2f px", camera.name.c_str(), held.f));
    }
  }
  if (options.nadirRule && options.selfCalibration && usableControl) {
    if (IsNadirBlock(run.images)) {
      run.nadirOnly = true;
      const double share = CornerShare(run);
      say(Format("nadir images only: %.3f%% of the tie observations reach the corners of the frame", share * 100));
      // With few observations in the corners the radial terms are poorly determined. 5 of 1000 is
      // a share of 0.005 and holds the polynomial as well; 2 of 100 is 0.02 and holds the focal
      // length alone.
      const bool polynomial = share < 0.01;
      for (AtCamera& camera : run.cameras) {
        if (!camera.fromCameraFile && !camera.fromDewarpData) continue;
        // Bit 1 stands for the focal length, bits 8, 16 and 32 for the radial polynomial.
        camera.heldMask |= polynomial ? (1u | 8u | 16u | 32u) : 1u;
        say(Format("camera %s: focal length%s held at the data of the camera, %.2f px", camera.name.c_str(),
                   polynomial ? " and radial polynomial" : "", camera.params.f));
      }
    }
  }
}

// Without a valid track there is no ground height, and the run is left as it was,
// refractionApplied included.
void ApplyRefraction(AtRun& run, const LogFn& log) {
  std::vector<double> heights;
  for (const Track& t : run.tracks)
    if (t.valid) heights.push_back(t.position[2]);
  if (heights.empty()) return;
  // Partial ordering suffices for one rank: of 4 heights index 2 is taken, the third smallest. A
  // median keeps a few stray tracks from shifting the ground.
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double ground = heights[heights.size() / 2];
  const double h0 = run.localFrame.originGeodetic[2];
  // The track heights are local, so the height of the frame's origin goes along; the log line adds
  // the two.
  SetRefraction(run.images, h0, ground);
  run.refractionApplied = true;
  double sum = 0;
  int count = 0;
  for (const AtImage& image : run.images)
    if (image.oriented) {
      sum += image.refraction;
      ++count;
    }
  // The factor 1e6 turns radians into microradians, and a block without oriented images logs 0
  // instead of dividing by zero.
  if (log) log(Format("refraction: mean K %.2f urad (ground %.1f m)", count ? sum / count * 1e6 : 0.0, h0 + ground));
}

AdjustmentOptions MakeAdjustmentOptions(const AtOptions& options, const AtRun& run, const GeoreferenceState& state,
                                        bool full) {
  AdjustmentOptions a;
  a.imageSigmaPx = options.sigmaPx;
  a.selfCalibration = options.selfCalibration;
  a.distortion = options.distortion;
  a.adaptiveWeights = options.adaptiveWeights;
  a.threads = options.threads;
  // A sigma alone is enough: a lever arm of zero with an uncertainty is still to be estimated.
  a.lever = NonZero(options.leverArm) || NonZero(options.leverSigma);
  a.imu = state.imuImages > 0 && options.useImu;
  a.rollingShutter = options.rollingShutterAll || !options.rollingShutterCameras.empty();
  a.rsSigmaM = options.rsSigmaM;
  a.rsSigmaRad = options.rsSigmaDeg * kDegToRad;
  if (!run.strips.empty()) {
    a.hasStrips = true;
    a.strips = run.strips;
    a.stripDrift = state.stripMode == kStripsDrift;
    a.stripOffsetSigma = options.stripOffsetSigma;
    a.stripDriftSigma = options.stripDriftSigma;
  }
  // Images and tie points alone leave position, turn and scale of a block open, so the two seed
  // images are named as its datum.
  if (run.init.georeference == Georeference::None) a.datumImages = {run.init.seedA, run.init.seedB};
  if (full) {
    a.controlRules = options.controlRules && HasControl(run.groundPoints);
    a.controlSigma = options.controlSigma;
    a.gnssShapeOnly = run.nadirOnly || options.gnssShapeOnly;
    a.radialTable = options.radialTable;
  }
  return a;
}

// The settings object goes to the adjustment by reference and brings the results back: stages,
// strips, sigmas, notes and the error text.
bool AdjustBlock(const AtOptions& options, AtRun& run, const GeoreferenceState& state, const AtStages& stages,
                 const AtCallbacks& callbacks, const std::atomic<bool>* cancel, std::string* error) {
  AdjustmentOptions a = MakeAdjustmentOptions(options, run, state, true);
  run.controlRulesApplied = a.controlRules;
  run.gnssShapeOnly = a.gnssShapeOnly;
  if (a.hasStrips && run.groundPoints.empty())
    run.warnings.push_back(
        "GNSS strip offsets without ground control points: the block's position and turn rest on the a-priori sigmas of the offsets (Dorere: 1 m moved it by 1 m and 0.2 deg)");
  if (!stages.adjust) {
    if (error) *error = "the bundle adjustment is not available in this build of trianor";
    return false;
  }
  const auto start = Clock::now();
  const bool ok = stages.adjust(run.images, run.cameras, run.tracks, run.groundPoints, a, SafeLog(callbacks),
                                SafeProgress(callbacks), cancel);
  // Copied before ok is looked at, so a failed adjustment still leaves its stages and notes in the
  // run for the report.
  run.adjustStages = a.stages;
  run.strips = a.adjustedStrips;
  run.gnssSigmaUsed = a.gnssSigmaUsed;
  run.imageSigmaPx = a.imageSigmaUsed;
  run.warnings.insert(run.warnings.end(), a.notes.begin(), a.notes.end());
  if (!ok) {
    if (error) *error = a.error;
    return false;
  }
  // Has to precede the loop below, which judges each image by the tie observations it has after
  // the adjustment.
  if (stages.computeImageStatistics) stages.computeImageStatistics(run.images, run.cameras, run.tracks);
  std::vector<std::string> dropped;
  for (AtImage& image : run.images)
    if (image.oriented && image.tieObservations < 3) {
      image.oriented = false;
      dropped.push_back(image.name);
    }
  if (!dropped.empty()) {
    std::string names;
    // At most 12 names are listed: with 13 images dropped, 12 names and ", ..." follow the count.
    for (size_t i = 0; i < dropped.size() && i < 12; ++i) names += (i ? ", " : "") + dropped[i];
    const char* more = dropped.size() > 12 ? ", ..." : "";
    const int n = static_cast<int>(dropped.size());
    if (callbacks.log)
      callbacks.log(Format("images left without tie points by the adjustment, not oriented: %d (%s%s)", n,
                           names.c_str(), more));
    run.warnings.push_back(Format(
        "%d immagini rimaste senza punti di legame dopo la compensazione, tolte dal blocco orientato: %s%s", n,
        names.c_str(), more));
  }
  // Comes after the dropping, so that the ground points are computed with the final oriented
  // flags.
  if (stages.computeGroundPointValues) stages.computeGroundPointValues(run.images, run.cameras, run.groundPoints);
  run.stageTimes.push_back({"Compensazione a fasci", Since(start)});
  return true;
}

// A point whose adjustment fails is logged and passed over, and the result is still true. On
// cancelling, the points already done keep their cross-validation values, but no stage time is
// recorded.
bool CrossValidate(AtRun& run, const AtStages& stages, const AtCallbacks& callbacks,
                   const std::atomic<bool>* cancel, std::string* error) {
  const auto start = Clock::now();
  std::vector<int> candidates;
  for (size_t i = 0; i < run.groundPoints.size(); ++i) {
    const GroundPoint& g = run.groundPoints[i];
    if (g.isCheck || !g.solved) continue;
    // A set, because two measurements in one image are still one ray direction too few. The index
    // is checked against the images before it is used.
    std::set<int> images;
    for (const TrackObservation& m : g.measurements)
      if (m.imageIndex >= 0 && m.imageIndex < static_cast<int>(run.images.size()) && run.images[m.imageIndex].oriented)
        images.insert(m.imageIndex);
    if (images.size() > 1) candidates.push_back(static_cast<int>(i));
  }
  const int n = static_cast<int>(candidates.size());
  AdjustmentOptions last;
  // The copies start from adjusted values, so the last stage is the only one handed on.
  if (!run.adjustStages.empty()) last.stages = {run.adjustStages.back()};
  for (int i = 0; i < n; ++i) {
    if (IsCancelled(cancel)) {
      if (error) *error = "cancelled";
      return false;
    }
    GroundPoint& point = run.groundPoints[candidates[i]];
    ReportProgress(callbacks, "crossval", i, n, point.name);
    // Fresh copies for each point: every solution starts from the adjusted block and not from the
    // previous trial, and the run's own orientations stay untouched.
    std::vector<AtImage> images = run.images;
    std::vector<AtCamera> cameras = run.cameras;
    std::vector<Track> tracks = run.tracks;
    std::vector<GroundPoint> points = run.groundPoints;
    points[candidates[i]].isCheck = true;
    // Clears the flag carried over from the main adjustment; otherwise the test of copy.solved
    // below could accept the old position as a new one.
    points[candidates[i]].solved = false;
    // Tested again on the reduced set, since the points that remain may no longer meet the rules
    // without this one.
    const bool controlRules =
        run.controlRulesApplied && stages.controlRulesTest && stages.controlRulesTest(points);
    int iterations = 0;
    std::string solveError = "the adjustment of a copy is not available in this build of trianor";
    const bool ok = stages.solveCopy &&
                    stages.solveCopy(images, cameras, tracks, points, last, controlRules, &iterations, solveError);
    if (!ok) {
      if (callbacks.log) callbacks.log("cross-validation: " + point.name + " failed: " + solveError);
      continue;
    }
    if (stages.computeGroundPointValues) stages.computeGroundPointValues(images, cameras, points);
    const GroundPoint& copy = points[candidates[i]];
    if (!copy.solved) continue;
    point.crossValidated = true;
    point.crossPosition = copy.adjusted;
    point.crossImageRmsPx = copy.imageRmsPx;
    if (callbacks.log)
      callbacks.log(Format("cross-validation: %s without itself off by %.3f %.3f %.3f m (local), %.2f px, %d iterations",
                           point.name.c_str(), point.crossPosition[0] - point.local[0],
                           point.crossPosition[1] - point.local[1], point.crossPosition[2] - point.local[2],
                           point.crossImageRmsPx, iterations));
  }
  // Closes the progress at n of n, also when the last point failed or there was no candidate.
  ReportProgress(callbacks, "crossval", n, n, "");
  run.crossValidationSeconds = Since(start);
  run.stageTimes.push_back({"Verifica incrociata", run.crossValidationSeconds});
  return true;
}

}  // namespace lumetra::at
