/*
 * Decides step by step how a block is tied to the ground, writing the results to the run and the
 * state and a line for each decision to the log. The order carries the logic: GNSS use fixes the
 * local frame, attitudes need that frame, and camera priors need the attitude count. Strips come
 * next, then the output system, which the ground points need to be read as coordinates. Ground
 * points define the frame only when GNSS did not.
 */
#include "tools/trianor/georef_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/trianor/control_files.h"
#include "tools/trianor/strips.h"
#include "tools/trianor/text_format.h"

namespace lumetra::at {

namespace {

bool NonZero(const std::array<double, 3>& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; }

// "1 image", "17 images".
std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int UtmEpsg(double latitude, double longitude) {
  // Longitude 12.5 gives floor(192.5 / 6) + 1 = 33. Longitude 180 would give 61, so the clamp puts
  // it in zone 60.
  const int zone = std::clamp(static_cast<int>(std::floor((longitude + 180) / 6)) + 1, 1, 60);
  return (latitude >= 0 ? 32600 : 32700) + zone;
}

// Steps write to run and state as they go, so after a failure the results of the earlier steps
// remain in place. Both log and error may be empty.
bool SetUpGeoreference(const AtOptions& options, AtRun& run, GeoreferenceState& state, const LogFn& log,
                       std::string* error) {
  auto say = [&log](const std::string& text) {
    if (log) log(text);
  };
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  std::vector<AtImage>& images = run.images;

  int withGnss = 0;
  double mean[3] = {0, 0, 0};
  for (const AtImage& image : images)
    if (image.hasGnss) {
      ++withGnss;
      for (int k = 0; k < 3; ++k) mean[k] += image.gnssRaw[k];
    }
  // With no GNSS image the mean stays at zero, and the later uses of it are guarded by a count.
  if (withGnss)
    for (double& m : mean) m /= withGnss;

  state.gnssImages = 0;
  // The mean and withGnss survive this branch: two positions are too few for the frame but still
  // serve to choose a UTM zone below.
  if (options.noGnss || withGnss < 3) {
    if (withGnss > 0)
      say(Format("GNSS of %s not used%s", Counted(withGnss, "image", "images").c_str(),
                 options.noGnss ? " (--no-gnss)" : ": fewer than three"));
    // Clearing the flags makes the steps below treat these images as having no position at all.
    for (AtImage& image : images) image.hasGnss = false;
  } else {
    state.gnssImages = withGnss;
    run.localFrame = LocalFrame::At(mean[0], mean[1], mean[2]);
    // The raw position is latitude, longitude and height. It is kept, and the metric position is
    // stored beside it.
    for (AtImage& image : images)
      if (image.hasGnss) image.gnss = run.localFrame.FromGeodetic(image.gnssRaw[0], image.gnssRaw[1], image.gnssRaw[2]);
  }
  say(Format("%s, %s, %d with GNSS", Counted(images.size(), "image", "images").c_str(),
             Counted(run.cameras.size(), "camera", "cameras").c_str(), state.gnssImages));

  int attitudes = 0;
  // An attitude counts only with a GNSS position. The flags may have just been cleared, so
  // dropping GNSS drops the attitudes too.
  for (const AtImage& image : images) attitudes += image.hasAttitude && image.hasGnss;
  state.imuImages = 0;
  if (attitudes > 0 && options.useImu) {
    std::string crsError;
    const auto gnssCrs = OpenCrs(options.gnssCrs, &crsError);
    // OpenCrs and TransformAttitudes share one error text; the short circuit ensures that only the
    // first failure writes it.
    if (!gnssCrs || !TransformAttitudes(images, run.localFrame, *gnssCrs, &crsError))
      return fail("IMU attitudes: " + crsError);
    say(Format("IMU attitudes of %s (sigma %.3f deg)", Counted(attitudes, "image", "images").c_str(),
               options.imuSigmaDeg[0]));
    state.imuImages = attitudes;
  } else {
    for (AtImage& image : images) image.hasAttitude = false;
  }

  for (size_t c = 0; c < run.cameras.size(); ++c) {
    AtCamera& camera = run.cameras[c];
    camera.lever = options.leverArm;
    camera.leverPrior = options.leverSigma;
    // The prior is converted to radians, so 1 degree becomes 0.01745. It is zero when no attitude
    // is in use, as there is then nothing to relate the boresight to.
    camera.boresightPrior = state.imuImages > 0 && options.useImu ? options.boresightSigmaDeg * kDegToRad : 0;
    camera.rollingShutter =
        options.rollingShutterAll || std::find(options.rollingShutterCameras.begin(), options.rollingShutterCameras.end(),
                                               static_cast<int>(c)) != options.rollingShutterCameras.end();
    if (camera.rollingShutter) say("rolling shutter: camera " + camera.name);
  }
  if (NonZero(options.leverArm) || NonZero(options.leverSigma))
    say(Format("lever arm %.3f %.3f %.3f m (camera frame), a-priori sigma %.3f %.3f %.3f m", options.leverArm[0],
               options.leverArm[1], options.leverArm[2], options.leverSigma[0], options.leverSigma[1],
               options.leverSigma[2]));

  int mode = options.gnssStrips;
  // Automatic mode estimates one offset for the whole block only when ground points and their
  // image measurements are both given; otherwise it uses no strips.
  if (mode == kStripsAuto)
    mode = !options.gcpFile.empty() && !options.gcpMeasuresFile.empty() ? kStripsBlock : kStripsNone;
  state.stripMode = mode;
  run.strips.clear();
  if (mode != kStripsNone && state.gnssImages > 0) {
    if (mode == kStripsBlock) {
      // All images with GNSS form strip 0 with tau 0, and the others are marked -1. The strip's
      // image and tau lists must stay parallel.
      Strip strip;
      for (size_t i = 0; i < images.size(); ++i) {
        images[i].stripTau = 0;
        images[i].stripIndex = images[i].hasGnss ? 0 : -1;
        if (images[i].hasGnss) {
          strip.images.push_back(static_cast<int>(i));
          strip.tau.push_back(0);
        }
      }
      run.strips.push_back(std::move(strip));
    } else {
      run.strips = FindStrips(images, StripOptions{});
    }
    size_t held = 0;
    for (const Strip& s : run.strips) held += s.images.size();
    const bool drift = mode == kStripsDrift;
    say(Format("GNSS strips: %zu (%d images), %s, a-priori sigma %.2f m%s", run.strips.size(), static_cast<int>(held),
               drift ? "offset and drift" : "offset", options.stripOffsetSigma,
               drift ? Format(" / %.2f m", options.stripDriftSigma).c_str() : ""));
  }

  run.crs = options.crs;
  // Tests withGnss, not state.gnssImages, so positions that were too few for the frame still
  // select the zone.
  if (run.crs.empty() && withGnss > 0) run.crs = "EPSG:" + std::to_string(UtmEpsg(mean[0], mean[1]));
  // Past this check a ground point file implies a non-empty CRS, and the block below fails if that
  // cannot be opened. The ground point loop relies on this when it dereferences state.output.
  if (run.crs.empty() && !options.gcpFile.empty())
    return fail("without GNSS the ground points need the output CRS (--crs)");
  state.output.reset();
  if (!run.crs.empty()) {
    std::string crsError;
    state.output = OpenCrs(run.crs, &crsError);
    if (!state.output) return fail(crsError);
    say("output CRS " + run.crs);
  }

  run.groundPoints.clear();
  if (!options.gcpFile.empty()) {
    std::string readError;
    if (!ReadGroundPoints(options.gcpFile, options.gcpMeasuresFile, images, run.groundPoints, &readError))
      return fail(readError);
    std::vector<Vec3d> geographic;
    for (const GroundPoint& g : run.groundPoints) {
      const auto p = state.output->ToWgs84(g.surveyed[0], g.surveyed[1], g.surveyed[2]);
      if (!p) return fail("ground point " + g.name + " cannot be transformed");
      geographic.push_back(*p);
    }
    // With GNSS in use the frame must not move any more, because the image positions are already
    // expressed in it. Otherwise the mean of the points becomes the origin: heights 100 and 110
    // give 105.
    if (state.gnssImages == 0 && !geographic.empty()) {
      double m[3] = {0, 0, 0};
      for (const Vec3d& p : geographic)
        for (int k = 0; k < 3; ++k) m[k] += p[k];
      for (double& v : m) v /= geographic.size();
      run.localFrame = LocalFrame::At(m[0], m[1], m[2]);
    }
    // A second loop is needed because the origin may depend on all points. Entry i of geographic
    // belongs to ground point i.
    for (size_t i = 0; i < geographic.size(); ++i)
      run.groundPoints[i].local = run.localFrame.FromGeodetic(geographic[i][0], geographic[i][1], geographic[i][2]);
    say(Counted(run.groundPoints.size(), "ground point", "ground points"));
  }
  // With neither source no origin was chosen here, so none is reported.
  if (state.gnssImages > 0 || !run.groundPoints.empty()) {
    const Vec3d& o = run.localFrame.originGeodetic;
    say(Format("local origin %.7f %.7f %.2f", o[0], o[1], o[2]));
  }
  return true;
}

}  // namespace lumetra::at
