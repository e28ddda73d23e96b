/*
 * Adjusts a block in three stages: a robust solve with few camera values free, a robust solve with
 * the full set, and a least-squares solve with covariance. Between the second and the last,
 * rejected observations get another chance, the weights are estimated from the residuals, images
 * far from their GNSS are put back, and the ground control rules are applied. A last comparison
 * with the control points can loosen the GNSS and repeat the final solve. Stages work in place on
 * the caller's lists, and the job carries settings, strips, notes and stage records from one step
 * to the next.
 */
#include "tools/trianor/adjust/staged_adjustment.h"

#include <algorithm>
#include <cmath>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/text_format.h"
#include "tools/trianor/tie_point_statistics.h"
#include "tools/trianor/triangulation.h"

namespace lumetra::at {

namespace {

// True only when the image index and the image's camera index are both in range, so callers may
// index both lists afterwards without further checks.
bool Oriented(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras, int i) {
  return i >= 0 && i < static_cast<int>(images.size()) && images[i].oriented && images[i].cameraIndex >= 0 &&
         images[i].cameraIndex < static_cast<int>(cameras.size());
}

// The element at index n/2 of the sorted values (the upper middle for an even count).
double Median(std::vector<double> v) {
  // The list must not be empty, since the element is dereferenced; callers ask for at least three
  // values. It is taken by value because nth_element reorders it.
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

bool IsControl(const GroundPoint& g) { return !g.isCheck; }

// A point is precise only if all three sigmas are at most 0.1; one loose axis excludes it.
bool Precise(const GroundPoint& g) { return g.sigma[0] <= 0.1 && g.sigma[1] <= 0.1 && g.sigma[2] <= 0.1; }

std::string FirstNames(const std::vector<std::string>& names, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < limit; ++i) text += (i ? ", " : "") + names[i];
  return text;
}

}  // namespace

// The first stage rejects only gross errors: a robust sigma of 1.2 gives 10 px, 3 gives 15 px.
// Later stages are tighter: 0.3 gives 1.5 px, 0.5 gives 2 px. The floors stop a very small sigma
// from throwing out good observations.
double RejectionThreshold(int stageIndex, double robustSigma) {
  return stageIndex == 0 ? std::max(10.0, 5 * robustSigma) : std::max(1.5, 4 * robustSigma);
}

namespace {

// The lists, the job and the callbacks of one RunBundleAdjustment call.
struct Adjustment {
  // References to the caller's objects, valid for one call. RunBundleAdjustment fills the members
  // by position in braces, so their order must match that list.
  std::vector<AtImage>& images;
  std::vector<AtCamera>& cameras;
  std::vector<Track>& tracks;
  std::vector<GroundPoint>& groundPoints;
  AdjustmentJob& job;
  const AdjustLogFn& log;
  const AdjustProgressFn& progress;
  // Read at the start of each stage, so a new estimate takes effect from the next RunStage on.
  double imageSigma = 1.0;

  void Log(const std::string& text) const {
    if (log) log(text);
  }
  bool RunStage(const std::string& name, std::uint32_t freeMask, double cauchyScale, bool final, int stageIndex);
};

// Solves, measures the robust sigma, rejects outliers and repeats, up to four rounds; the final
// stage solves once and rejects nothing. It returns false only when a solve fails. Stage index 0
// leaves strips and rolling shutter out, and both come in from index 1, once the poses have
// settled.
bool Adjustment::RunStage(const std::string& name, std::uint32_t freeMask, double cauchyScale, bool final,
                          int stageIndex) {
  StageRecord record;
  record.name = name;
  AdjustSettings& s = record.settings;
  const AdjustSettings& base = job.baseSettings;
  s.imageSigma = imageSigma;
  s.cauchyScale = cauchyScale;
  s.freeMask = freeMask;
  s.useGnss = true;
  s.datumImage = job.datumImage;
  s.scaleImage = job.scaleImage;
  s.maxIterations = final ? 100 : 30;
  s.functionTolerance = final ? 1e-9 : 1e-6;
  s.threads = job.threads;
  s.covariance = final;
  s.leverArm = base.leverArm;
  s.imuAttitude = base.imuAttitude;
  s.stripDrift = base.stripDrift;
  s.stripOffsetSigma = base.stripOffsetSigma;
  s.stripDriftSigma = base.stripDriftSigma;
  s.stripRotationSigma = base.stripRotationSigma;
  s.rsTranslationSigma = base.rsTranslationSigma;
  s.rsRotationSigma = base.rsRotationSigma;
  // The solver gets a pointer into the job, and the stored record keeps it, so it holds only while
  // the job stays where it is.
  s.strips = job.hasStrips && stageIndex > 0 ? &job.strips : nullptr;
  s.rigidStrips = final && base.rigidStrips;
  s.rollingShutter = stageIndex > 0 && base.rollingShutter;

  if (progress) progress("adjust", stageIndex, 3, name);
  const int maxRounds = final ? 1 : 4;
  for (int r = 1;; ++r) {
    if (!SolveAdjustment(images, cameras, tracks, groundPoints, s, record.report)) {
      // A failed stage is recorded as well: the caller builds its error text from the message of
      // the last record.
      job.stages.push_back(record);
      return false;
    }
    record.rounds = r;
    // Iterations add up over the rounds, while the report is that of the last round.
    record.iterationsTotal += record.report.iterations;
    record.robustSigma = RobustResidualSigma(images, cameras, tracks, job.threads);
    const AdjustReport& rep = record.report;
    Log(Format("%s%s: %d images, %d points, %d observations, %d iterations, rms %.3f px, robust sigma %.3f px, "
               "sigma0 %.3f, %.1f s",
               name.c_str(), maxRounds > 1 ? Format(" (round %d)", r).c_str() : "", rep.images, rep.points,
               rep.observations, rep.iterations, rep.rmsPx, record.robustSigma, rep.sigma0, rep.seconds));
    Log("  " + rep.message);
    if (final) {
      if (!rep.covarianceMessage.empty()) job.notes.push_back(rep.covarianceMessage);
      break;
    }
    // The threshold is set in the first round and kept. The robust sigma tends to fall as outliers
    // go, and a limit following it down would cut further into good observations at each round.
    if (r == 1) record.threshold = RejectionThreshold(stageIndex, record.robustSigma);
    const int n = RemoveOutlierObservations(images, cameras, tracks, record.threshold, job.threads);
    record.rejectedTotal += n;
    Log(Format("  rejected %d observations over %.2f px", n, record.threshold));
    // Stops once the solve has converged and the round rejected at most 0.1 % of the observations,
    // for example 100 of 100000. Observations rejected in the last round are gone without another
    // solve in this stage.
    if ((rep.converged && 0.001 * rep.observations >= n) || r >= maxRounds) break;
  }
  job.stages.push_back(record);
  return true;
}

}  // namespace

double EstimateImageSigma(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                          const std::vector<Track>& tracks, int threads) {
  double sum = 0;
  long m = 0;
  // Root mean square per image coordinate, hence the 2 in the divisor: a single residual of (3, 4)
  // gives sqrt(25 / 2) = 3.54. Observations without a residual are skipped, and 0 comes back when
  // none has one, which is why callers apply a floor.
  for (const std::optional<Pixel>& r : ComputeObservationResiduals(images, cameras, tracks, threads).residuals) {
    if (!r) continue;
    sum += r->u * r->u + r->v * r->v;
    ++m;
  }
  return m ? std::sqrt(sum / (2.0 * m)) : 0;
}

// Where the adjusted model expects the GNSS antenna: the projection centre, plus the lever arm
// turned by the transposed rotation, plus the strip's correction. Without a valid strip the last
// part is left out.
Vec3d PredictedGnssPosition(const AtImage& image, const AtCamera& camera, const AdjustmentJob& job) {
  Vec3d p = image.centre;
  if (job.baseSettings.leverArm) {
    const Vec3d l = Apply(Transpose(image.rotation), camera.lever);
    for (int a = 0; a < 3; ++a) p[a] += l[a];
  }
  const int k = image.stripIndex;
  if (job.hasStrips && k >= 0 && k < static_cast<int>(job.strips.size())) {
    const Strip& strip = job.strips[k];
    const Vec3d& s = strip.offset;
    const Vec3d& r = strip.drift;
    if (job.baseSettings.rigidStrips) {
      // For rigid strips the drift acts as a small rotation about the strip's centre, added as the
      // cross product of drift and distance. A drift of 0.001 about z and a distance of 100 along
      // x move the position by 0.1 along y.
      const Vec3d d = {p[0] - strip.centre[0], p[1] - strip.centre[1], p[2] - strip.centre[2]};
      p = {p[0] + s[0] + r[1] * d[2] - r[2] * d[1], p[1] + s[1] + r[2] * d[0] - r[0] * d[2],
           p[2] + s[2] + r[0] * d[1] - r[1] * d[0]};
    } else {
      // Here the same drift field is a rate instead, multiplied by the image's stripTau.
      for (int a = 0; a < 3; ++a) p[a] += s[a] + image.stripTau * r[a];
    }
  }
  return p;
}

// Rescales the GNSS sigmas class by class so that they match the misfits seen after a solve.
// Misfits are divided by the present sigmas, so a repeated call corrects the last result instead
// of starting over. The sigmas must not be zero.
void EstimateGnssClassWeights(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                              const AdjustmentJob& job, const AdjustLogFn& log) {
  std::vector<double> h[6], v[6];
  for (std::size_t i = 0; i < images.size(); ++i) {
    const AtImage& image = images[i];
    if (!image.hasGnss || !Oriented(images, cameras, static_cast<int>(i))) continue;
    // Only classes 0 to 5 have a slot in the arrays.
    if (image.gnssClass < 0 || image.gnssClass > 5) continue;
    const Vec3d g = PredictedGnssPosition(image, cameras[image.cameraIndex], job);
    const Vec3d& s = image.gnssSigma;
    const double dx = g[0] - image.gnss[0], dy = g[1] - image.gnss[1], dz = g[2] - image.gnss[2];
    h[image.gnssClass].push_back(std::sqrt((dx * dx / (s[0] * s[0]) + dy * dy / (s[1] * s[1])) / 2));
    v[image.gnssClass].push_back(std::fabs(dz) / s[2]);
  }
  for (int c = 0; c < 6; ++c) {
    const int n = static_cast<int>(h[c].size());
    // Fewer than three images say too little about a class, so its sigmas stay as they are.
    if (n < 3) continue;
    // For normal errors of unit sigma the median of the horizontal measure is sqrt(ln 2) = 0.8326
    // and that of an absolute value 0.6745. Dividing by them turns a median into a sigma factor: a
    // horizontal median of 1.665 doubles the sigma. Medians keep a few slipped images from
    // inflating the whole class.
    const double fh = std::max(0.001, Median(h[c]) / 0.8326), fv = std::max(0.001, Median(v[c]) / 0.6745);
    double sumH = 0, sumV = 0;
    for (AtImage& image : images) {
      if (!image.hasGnss || image.gnssClass != c) continue;
      Vec3d& s = image.gnssSigma;
      // The 0.01 floor keeps a class that fits very well from getting unlimited weight.
      s = {std::max(0.01, fh * s[0]), std::max(0.01, fh * s[1]), std::max(0.01, fv * s[2])};
      sumH += s[0];
      sumV += s[2];
    }
    if (log)
      log(Format("weights: GNSS class %d (%d images): x%.3f horizontal, x%.3f vertical -> sigma %.3f / %.3f m", c, n,
                 fh, fv, sumH / n, sumV / n));
  }
}

// Tells whether the precise control points spread over an area instead of lying along a line,
// which decides whether the block may also turn against the GNSS. Check points do not count, and
// fewer than three points give false.
bool ControlPointsSpreadInPlan(const std::vector<GroundPoint>& groundPoints) {
  std::vector<const GroundPoint*> precise;
  for (const GroundPoint& g : groundPoints)
    if (IsControl(g) && Precise(g)) precise.push_back(&g);
  if (precise.size() < 3) return false;
  double mx = 0, my = 0;
  for (const GroundPoint* g : precise) {
    mx += g->local[0];
    my += g->local[1];
  }
  mx /= static_cast<double>(precise.size());
  my /= static_cast<double>(precise.size());
  double sxx = 0, sxy = 0, syy = 0;
  for (const GroundPoint* g : precise) {
    const double dx = g->local[0] - mx, dy = g->local[1] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // c + b and c - b are the eigenvalues of the plan scatter matrix. The smaller must exceed 1 % of
  // the larger, a tenth in length. Scatter of 100 and 4 along the axes gives c = 52, b = 48 and
  // passes, as 4 > 1; points on one line give c - b near 0 and fail.
  const double c = (sxx + syy) / 2, b = std::sqrt(std::pow((sxx - syy) / 2, 2) + sxy * sxy);
  return c - b > 0.01 * (c + b);
}

// Returns false with job.error set when a stage fails or the run is cancelled; the lists then keep
// what the completed steps made of them. The cancel flag is looked at between stages, not inside a
// solve.
bool RunBundleAdjustment(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
                         std::vector<GroundPoint>& groundPoints, AdjustmentJob& job, const AdjustLogFn& log,
                         const AdjustProgressFn& progress, const std::atomic<bool>* cancel) {
  Adjustment a{images, cameras, tracks, groundPoints, job, log, progress, job.imageSigma};
  const auto cancelled = [cancel] { return cancel && cancel->load(); };
  const auto lastMessage = [&job] { return job.stages.empty() ? std::string() : job.stages.back().report.message; };

  const std::uint32_t classic =
      job.selfCalibration ? (job.distortion ? kClassicMask : kNoDistortionMask) : 0u;
  // The table needs both self-calibration and distortion. Its nodes are freed only in the final
  // stage.
  const std::uint32_t table = job.radialTable && job.selfCalibration && job.distortion ? kTableNodesMask : 0u;
  if (table) {
    std::vector<int> count(cameras.size(), 0);
    for (std::size_t i = 0; i < images.size(); ++i)
      if (Oriented(images, cameras, static_cast<int>(i))) ++count[images[i].cameraIndex];
    for (std::size_t c = 0; c < cameras.size(); ++c) {
      AtCamera& camera = cameras[c];
      // A camera with fewer than 100 oriented images, or one read from a camera file, has its
      // table nodes held. The others get a node step of the half diagonal over f, divided by 13: a
      // 1000 x 800 frame with f = 1000 gives 0.6403 / 13 = 0.0493.
      if (count[c] < 100 || camera.fromCameraFile)
        camera.heldMask |= kTableNodesMask;
      else
        camera.params.radialStep = std::hypot(camera.widthPx, camera.heightPx) / (2 * camera.params.f) / 13;
    }
  }
  // Copied after the table nodes are held and before the radial polynomial is, so the first hold
  // outlasts this call and the second does not.
  std::vector<std::uint32_t> heldMasks;
  for (const AtCamera& camera : cameras) heldMasks.push_back(camera.heldMask);
  // The destructor puts the masks back on every return, failures and cancellation included. The
  // masks are declared first and so outlive it.
  struct RestoreMasks {
    std::vector<AtCamera>& cameras;
    const std::vector<std::uint32_t>& masks;
    ~RestoreMasks() {
      for (std::size_t c = 0; c < cameras.size() && c < masks.size(); ++c) cameras[c].heldMask = masks[c];
    }
  } restore{cameras, heldMasks};
  // The robust stages remove observations from the tracks, so the full lists are kept for
  // re-admission and for slipped images. They are matched by track index, so tracks must not be
  // reordered or resized meanwhile.
  std::vector<std::vector<TrackObservation>> saved;
  saved.reserve(tracks.size());
  for (const Track& t : tracks) saved.push_back(t.observations);

  const std::string robustName =
      job.selfCalibration ? "Compensazione robusta, calibrazione principale" : "Compensazione robusta";
  // Only the main camera values are free at first, or the focal mask alone without distortion,
  // because outliers are still in and could bend the weaker ones.
  const std::uint32_t first = job.selfCalibration ? (job.distortion ? kMainCalibrationMask : kFocalMask) : 0u;
  if (!a.RunStage(robustName, first, 3.0, false, 0)) {
    job.error = "the first bundle adjustment failed: " + lastMessage();
    return false;
  }
  if (cancelled()) {
    job.error = "cancelled";
    return false;
  }
  const std::string fullName =
      job.selfCalibration ? "Compensazione robusta con autocalibrazione completa" : "Compensazione robusta";
  if (!a.RunStage(fullName, classic, 3.0, false, 1)) {
    job.error = "the second bundle adjustment failed: " + lastMessage();
    return false;
  }
  if (cancelled()) {
    job.error = "cancelled";
    return false;
  }

  // The limit of the second stage, read before any further stage is appended.
  const double threshold = job.stages.back().threshold;
  // Observations rejected while poses and camera were still rough are put back and judged again
  // with the improved ones.
  for (std::size_t t = 0; t < tracks.size(); ++t) tracks[t].observations = saved[t];
  TriangulateTracks(images, cameras, tracks, 1.0, threshold, job.threads);
  job.readmittedObservations = 0;
  for (const Track& t : tracks)
    if (t.valid) job.readmittedObservations += static_cast<long long>(t.observations.size());
  a.Log(Format("re-admission within %.2f px: %lld observations", threshold, job.readmittedObservations));

  if (job.adaptiveWeights) {
    // The estimate is floored at 0.1 px, which also covers the 0 returned without residuals.
    a.imageSigma = std::max(0.1, EstimateImageSigma(images, cameras, tracks, job.threads));
    EstimateGnssClassWeights(images, cameras, job, log);
    a.Log(Format("weights: image sigma %.3f px", a.imageSigma));
    // At most two passes, since putting images back and solving again can reveal others; a pass
    // that finds none ends the loop without a solve.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<char> slipped(images.size(), 0);
      std::vector<std::string> names;
      for (std::size_t i = 0; i < images.size(); ++i) {
        AtImage& image = images[i];
        if (!image.hasGnss || !Oriented(images, cameras, static_cast<int>(i))) continue;
        const Vec3d g = PredictedGnssPosition(image, cameras[image.cameraIndex], job);
        const Vec3d d = {g[0] - image.gnss[0], g[1] - image.gnss[1], g[2] - image.gnss[2]};
        const Vec3d& s = image.gnssSigma;
        // Both limits must be exceeded, five sigma and 5 m: a sigma of 0.05 leaves the limit at 5
        // m, a sigma of 2 raises it to 10 m. Plan and height are tested apart, and either is
        // enough.
        if (std::hypot(d[0], d[1]) > std::max(5.0, 5 * std::max(s[0], s[1])) ||
            std::fabs(d[2]) > std::max(5.0, 5 * s[2])) {
          // The whole difference comes off the centre, while the rotation is kept for the solve to
          // correct.
          for (int k = 0; k < 3; ++k) image.centre[k] -= d[k];
          slipped[i] = 1;
          names.push_back(image.name);
        }
      }
      if (names.empty()) break;
      std::vector<std::int32_t> listed;
      for (std::size_t t = 0; t < tracks.size(); ++t) {
        // The saved lists are searched, not the current ones, because the observations of a
        // slipped image may already have been rejected.
        const bool touches = std::any_of(saved[t].begin(), saved[t].end(), [&](const TrackObservation& o) {
          return o.imageIndex >= 0 && o.imageIndex < static_cast<int>(slipped.size()) && slipped[o.imageIndex];
        });
        if (!touches) continue;
        tracks[t].observations = saved[t];
        listed.push_back(static_cast<std::int32_t>(t));
      }
      // Only the touched tracks are intersected again, with 300 where the earlier call had the
      // stage's threshold: images just moved still have rough poses, and their observations must
      // survive until the solve.
      TriangulateTrackList(images, cameras, tracks, listed, 1.0, 300, job.threads);
      const int count = static_cast<int>(names.size());
      const std::string list = FirstNames(names, 12);
      const char* more = names.size() > 12 ? ", ..." : "";
      a.Log(Format("slipped images back on their GNSS: %d (%s%s); %zu tracks intersected again", count, list.c_str(),
                   more, listed.size()));
      job.notes.push_back(Format("%d immagini scivolate lungo la strisciata (oltre 5 sigma e 5 m dal loro GNSS) rimesse sul GNSS e compensate di nuovo: %s%s",
                                 count, list.c_str(), more));
      // The second stage runs again in full, with its own rejection rounds and a further record in
      // job.stages.
      if (!a.RunStage(fullName, classic, 3.0, false, 1)) {
        job.error = "the bundle adjustment after the slipped images failed: " + lastMessage();
        return false;
      }
      if (cancelled()) {
        job.error = "cancelled";
        return false;
      }
      // Both estimates are renewed, as the earlier ones came from poses that have since changed.
      a.imageSigma = std::max(0.1, EstimateImageSigma(images, cameras, tracks, job.threads));
      EstimateGnssClassWeights(images, cameras, job, log);
    }
  }

  if (job.controlRules) {
    int count = 0;
    for (GroundPoint& g : groundPoints) {
      if (!IsControl(g)) continue;
      ++count;
      for (double& s : g.sigma)
        if (s <= 0.1) s = job.controlSigma;
    }
    if (job.gnssShapeOnly && job.hasStrips) {
      // Decided after the control sigmas are set, because the test reads them.
      job.baseSettings.rigidStrips = ControlPointsSpreadInPlan(groundPoints);
      a.Log(Format("ground control rules: %d control points at %.1f mm, GNSS for the shape only (one shift%s for the "
                   "block)",
                   count, job.controlSigma * 1000, job.baseSettings.rigidStrips ? " and one turn" : ""));
    } else {
      // Without the shape-only rule the GNSS is weakened to 10 m, replacing the class weights
      // estimated above, so that the ground control governs the position.
      for (AtImage& image : images)
        if (image.hasGnss) image.gnssSigma = {10, 10, 10};
      int withGnss = 0;
      for (const AtImage& image : images) withGnss += image.hasGnss;
      a.Log(Format("ground control rules: %d control points at %.1f mm, %d GNSS positions at 10 m", count,
                   job.controlSigma * 1000, withGnss));
    }
  }
  // The first image with GNSS stands for the block; without one the job's value stays untouched.
  // It has to be called again whenever the sigmas change.
  const auto setGnssSigmaUsed = [&] {
    for (const AtImage& image : images)
      if (image.hasGnss) {
        job.gnssSigmaUsed = image.gnssSigma;
        break;
      }
  };
  setGnssSigmaUsed();
  job.imageSigmaUsed = a.imageSigma;
  // Where a table is in use the radial polynomial is held, since both describe radial distortion
  // and could trade off against each other.
  if (table)
    for (AtCamera& camera : cameras)
      if (camera.params.radialStep > 0) camera.heldMask |= kRadialPolynomialMask;

  const std::string finalName = "Compensazione finale (minimi quadrati)";
  if (!a.RunStage(finalName, classic | table, 0, true, 2)) {
    job.error = "the final bundle adjustment failed: " + lastMessage();
    return false;
  }

  // Checks the control points against their own sigmas after the final solve. Misfits well beyond
  // them mean the GNSS pulls too hard. Skipped under the control rules, which set the GNSS weight
  // themselves.
  if (job.adaptiveWeights && !job.controlRules) {
    for (int check = 0; check < 4; ++check) {
      std::vector<double> h, v;
      for (const GroundPoint& g : groundPoints) {
        if (!IsControl(g) || !g.solved) continue;
        const Vec3d& s = g.sigma;
        // Plan and height are collected apart, so a point precise only in height still counts
        // there.
        if (s[0] <= 0.1 && s[1] <= 0.1)
          h.push_back(std::sqrt((std::pow(g.adjusted[0] - g.local[0], 2) / (s[0] * s[0]) +
                                 std::pow(g.adjusted[1] - g.local[1], 2) / (s[1] * s[1])) /
                                2));
        if (s[2] <= 0.1) v.push_back(std::fabs(g.adjusted[2] - g.local[2]) / s[2]);
      }
      // Fewer than three values give 0, which never triggers a loosening. A horizontal median of
      // 2.5 gives 3.0, above the limit of 2, and the horizontal GNSS sigmas are tripled.
      const double V = h.size() >= 3 ? Median(h) / 0.8326 : 0;
      const double W = v.size() >= 3 ? Median(v) / 0.6745 : 0;
      if (V > 2 || W > 2) {
        if (check == 3) break;  // three loosened finals at most
        int withGnss = 0;
        double mh = 0, mv = 0;
        for (AtImage& image : images) {
          if (!image.hasGnss) continue;
          if (V > 2) {
            image.gnssSigma[0] *= V;
            image.gnssSigma[1] *= V;
          }
          if (W > 2) image.gnssSigma[2] *= W;
          mh += image.gnssSigma[0];
          mv += image.gnssSigma[2];
          ++withGnss;
        }
        // With no GNSS there is nothing to loosen, and the averages below would divide by zero.
        if (withGnss == 0) break;
        mh /= withGnss;
        mv /= withGnss;
        a.Log(Format("weights: ground control points off by %.2f horizontal, %.2f vertical times their sigma (%zu / "
                     "%zu points): GNSS loosened to %.3f / %.3f m, final stage again",
                     V, W, h.size(), v.size(), mh, mv));
        const char* where = V > 2 && W > 2 ? "pianta e quota" : (W > 2 ? "quota" : "pianta");
        job.notes.push_back(Format("Pesi: i punti d'appoggio scartavano %.1f volte la loro precisione in %s: il GNSS era troppo stretto e la sua precisione è stata allargata a %.1f cm in pianta e %.1f cm in quota, poi la compensazione finale è stata rifatta",
                                   W > 2 ? W : V, where, mh * 100, mv * 100));
        setGnssSigmaUsed();
        if (cancelled()) {
          job.error = "cancelled";
          return false;
        }
        if (!a.RunStage("Compensazione finale (minimi quadrati), GNSS allargato", classic | table, 0, true, 2)) {
          job.error = "the final bundle adjustment after the GNSS weights failed: " + lastMessage();
          return false;
        }
        // The new final solve is measured against the control points again, and the factors
        // multiply sigmas that are already loosened.
        continue;
      }
      if (!h.empty() || !v.empty())
        a.Log(Format("weights: ground control points agree with the GNSS (%.2f horizontal, %.2f vertical times their "
                     "sigma)",
                     V, W));
      break;
    }
  }

  // Done last, so that the offsets rest on the final rotations, lever arms and strip corrections.
  // They are cleared first, which leaves zero for images without orientation or camera.
  for (AtImage& image : images) {
    image.antennaOffset = {};
    if (!image.oriented || image.cameraIndex < 0 || image.cameraIndex >= static_cast<int>(cameras.size())) continue;
    const Vec3d g = PredictedGnssPosition(image, cameras[image.cameraIndex], job);
    for (int k = 0; k < 3; ++k) image.antennaOffset[k] = g[k] - image.centre[k];
  }
  return true;
}

}  // namespace lumetra::at
