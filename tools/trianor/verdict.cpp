/*
 * Judges a finished run and writes its figures as JSON. ComputeVerdict goes through the run once
 * and collects reasons, each with a severity, a value and the limit it was held against; the
 * highest severity becomes the level. The ground sample distance is found first, because the
 * limits for ground points are multiples of it. SummaryJson prints the verdict stored in the run
 * and does not compute it, so ComputeVerdict's result must be in run.verdict beforehand.
 * WriteSummaryJson puts that text into the output folder.
 */
#include "base/resource_usage.h"
#include "tools/trianor/verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/trianor/text_format.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace lumetra::at {

namespace {

// Names joined by ", ", a name appended only while the text is under 200
// characters (an accented name counts its characters, not its bytes).
std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  size_t characters = 0;
  for (const std::string& n : names) {
    // The test comes before a name is added, so names stay whole and the text may pass 200. Names
    // of 12 characters stand at 194 after the 14th; the 15th is still added and ends the list at
    // 208.
    if (characters >= 200) break;
    if (!text.empty()) {
      text += ", ";
      characters += 2;
    }
    text += n;
    for (size_t at = 0; at < n.size(); at += base::Utf8SequenceLength(n, at)) ++characters;
  }
  return text;
}


// Sums squared residuals by axis. Rms3d joins the axes, so one residual of (0.03, 0.04, 0) gives
// 0.05, while Rms(i) gives one axis alone. Without residuals both are 0.
struct RmsSum {
  int count = 0;
  Vec3d sq{};
  void Add(const Vec3d& r) {
    ++count;
    for (int i = 0; i < 3; ++i) sq[i] += r[i] * r[i];
  }
  double Rms3d() const { return count ? std::sqrt((sq[0] + sq[1] + sq[2]) / count) : 0; }
  double Rms(int i) const { return count ? std::sqrt(sq[i] / count) : 0; }
};

// A camera's text in a finding: at most 255 bytes, cut on a character boundary.
template <typename... Args>
std::string CameraText(const char* format, Args... args) {
  std::string text = Format(format, args...);
  text.resize(base::Utf8Fit(text, 255));
  return text;
}

// Asks for two measurements but not for a solved point, unlike the control sums further down.
bool UsableControl(const GroundPoint& g) { return !g.isCheck && g.measurements.size() >= 2; }

}  // namespace

const char* VerdictLevelName(int level) {
  return level >= 2 ? "problem" : level == 1 ? "check" : "good";
}

RunVerdict ComputeVerdict(const AtRun& run) {
  RunVerdict v;
  // Severity 0 is a note that leaves the level as it is; 1 raises it to "check" and 2 to
  // "problem".
  auto add = [&v](std::string code, int severity, double value, double limit, std::string detail) {
    v.reasons.push_back({std::move(code), severity, value, limit, std::move(detail)});
    v.level = std::max(v.level, severity);
  };

  if (run.init.georeference == Georeference::None) {
    add("free_datum", 1, 0, 0, "");
  } else {
    // Takes every k-th track to bound the work: 1000000 tracks give k = 50 and 20000 looked at.
    // Below 40000 tracks k is 1 and none is passed over.
    const size_t k = std::max<size_t>(1, run.tracks.size() / 20000);
    std::vector<double> samples;
    for (size_t t = 0; t < run.tracks.size(); t += k) {
      const Track& track = run.tracks[t];
      if (!track.valid) continue;
      for (const TrackObservation& o : track.observations) {
        if (o.imageIndex < 0 || o.imageIndex >= static_cast<int>(run.images.size())) continue;
        const AtImage& image = run.images[o.imageIndex];
        if (!image.oriented) continue;
        const Mat9& r = image.rotation;
        double depth = 0;
        // The third row of the rotation is the viewing axis, so this is the distance along it, not
        // the slant distance. Divided by the focal length in pixels it gives the ground size of a
        // pixel: 100 m at 4000 px is 0.025 m.
        for (int i = 0; i < 3; ++i) depth += (track.position[i] - image.centre[i]) * r[6 + i];
        const int c = image.cameraIndex;
        if (depth > 0 && c >= 0 && c < static_cast<int>(run.cameras.size()))
          samples.push_back(depth / run.cameras[c].params.f);
        // One sample a track at most: the first oriented image decides, even when its depth or
        // camera index gives none.
        break;
      }
    }
    v.gsdM = UpperMedian(samples);
  }

  const int imageCount = static_cast<int>(run.images.size());
  int oriented = 0;
  std::vector<std::string> notOriented;
  for (const AtImage& image : run.images) {
    if (image.oriented) ++oriented;
    else notOriented.push_back(image.name);
  }
  if (oriented < imageCount) {
    // With 100 images, 99 oriented are a note, 97 a check and 79 a problem.
    const double share = static_cast<double>(oriented) / std::max(1, imageCount);
    add("not_oriented", share < 0.8 ? 2 : share < 0.98 ? 1 : 0, imageCount - oriented, imageCount,
        NameList(notOriented));
  }

  if (!run.adjustStages.empty()) {
    // Only the last stage is judged; the earlier ones do not count here.
    const AdjustStageResult& last = run.adjustStages.back();
    if (last.rmsPx > 1.0) add("rms_high", last.rmsPx > 2.0 ? 2 : 1, last.rmsPx, 1.0, "");
    // A sigma0 of 0 or less is not judged. The limit reported is the side that was crossed: 0.5 is
    // shown against 0.6, and 1.8 against 1.6.
    if (last.sigma0 > 0 && (last.sigma0 < 0.6 || last.sigma0 > 1.6))
      add("sigma0", 1, last.sigma0, last.sigma0 < 0.6 ? 0.6 : 1.6, "");
  }

  std::vector<std::string> weak;
  for (const AtImage& image : run.images)
    if (image.oriented && image.tieObservations < 100) weak.push_back(image.name);
  // More than 2 in 100 oriented images make it a check: 2 weak ones of 100 are a note, 3 are not.
  // The value counts images, whereas the limit is the 100 observations an image should have.
  if (!weak.empty())
    add("weak_images", weak.size() > 0.02 * std::max(1, oriented) ? 1 : 0, weak.size(), 100, NameList(weak));

  double rtkSq = 0, otherSq = 0;
  int rtkCount = 0, otherCount = 0;
  for (const AtImage& image : run.images) {
    if (!image.oriented || !image.hasGnss) continue;
    // The antenna's position by the adjusted centre against the measured one, in plan only;
    // heights are left out. Class 3 is summed apart, since its limit is 0.1 and that of the others
    // is 10.
    const double dx = image.centre[0] + image.antennaOffset[0] - image.gnss[0];
    const double dy = image.centre[1] + image.antennaOffset[1] - image.gnss[1];
    if (image.gnssClass == 3) {
      rtkSq += dx * dx + dy * dy;
      ++rtkCount;
    } else {
      otherSq += dx * dx + dy * dy;
      ++otherCount;
    }
  }
  // One or two images are too few for a finding.
  if (rtkCount >= 3 && std::sqrt(rtkSq / rtkCount) > 0.1)
    add("rtk_inconsistent", 1, std::sqrt(rtkSq / rtkCount), 0.1, "");
  if (otherCount >= 3 && std::sqrt(otherSq / otherCount) > 10)
    add("gnss_large", 1, std::sqrt(otherSq / otherCount), 10.0, "");

  RmsSum control, check;
  for (const GroundPoint& g : run.groundPoints) {
    // SummaryJson picks its points by the same condition. Change both together, or the reasons and
    // the published figures will speak of different points.
    if (!g.solved || g.measurements.size() < 2) continue;
    (g.isCheck ? check : control).Add(g.residual);
  }
  // The floor keeps the limits above zero when gsdM is 0. At 0.02 m a pixel the tolerance is 0.06
  // m, and check points turn from check to problem above 0.20 m.
  const double gsd = std::max(1e-6, v.gsdM);
  const double tolerance = 3 * gsd;
  if (check.count > 0) {
    const double rms = check.Rms3d();
    add("check_points", rms > 10 * gsd ? 2 : rms > tolerance ? 1 : 0, rms, tolerance, "");
  }
  if (control.count > 0) {
    const double rms = control.Rms3d();
    add("control_points", rms > tolerance ? 1 : 0, rms, tolerance, "");
  }

  std::vector<std::string> unmeasured;
  // Control and check points both count here, and a single measurement is as good as none because
  // one ray fixes no position.
  for (const GroundPoint& g : run.groundPoints)
    if (g.measurements.size() < 2) unmeasured.push_back(g.name);
  if (!unmeasured.empty())
    add("ground_unmeasured", 1, unmeasured.size(), run.groundPoints.size(), NameList(unmeasured));
  if (control.count == 0 && check.count == 0 && run.groundPoints.empty()) add("no_ground_points", 0, 0, 0, "");

  for (const AtCamera& camera : run.cameras) {
    if (!camera.hasCovariance) continue;
    double best = 0;
    int bi = -1, bj = -1;
    for (int i = 0; i < 9; ++i)
      for (int j = i + 1; j < 9; ++j) {
        // Row i, column j of a 9 by 9 matrix stored by rows, so the pair (1, 2) is entry 11. Only
        // pairs above the diagonal are read, as the diagonal would always win. The strongest pair
        // of a camera is the one reported.
        const double c = std::abs(camera.correlation[9 * i + j]);
        if (c > best) {
          best = c;
          bi = i;
          bj = j;
        }
      }
    if (best > 0.95)
      v.reasons.push_back({"correlation", 0, best, 0.95,
                           std::string(kIntrinsicNames[bi]) + "-" + kIntrinsicNames[bj]});
  }

  // Control points decide below how a drifting focal length is judged, so this must be known
  // before the cameras are gone through.
  bool anyUsableControl = false;
  for (const GroundPoint& g : run.groundPoints) anyUsableControl |= UsableControl(g);
  for (const AtCamera& camera : run.cameras) {
    // Bit 0 of the mask stands for the focal length, which is also entry 0 of sigmas.
    const bool fHeld = camera.heldMask & 1u;
    // A camera gets at most one of these three codes, and the order decides: a held lens in a
    // nadir-only run is reported as such even when its values came from dewarp data.
    if (run.nadirOnly && fHeld) add("nadir_lens_held", 0, 0, 0, camera.name);
    else if (camera.fromDewarpData && fHeld) add("factory_held", 0, 0, 0, camera.name);
    else if (run.nadirOnly && !camera.fromCameraFile && !camera.fromDewarpData)
      add("nadir_no_lens", 1, 0, 0, camera.name);
    // What follows divides by prior.f and compares with the camera file, so it needs both.
    if (!camera.fromCameraFile || !(camera.prior.f > 0)) continue;
    const std::string label = camera.name.rfind("?", 0) == 0
                                  ? std::to_string(camera.widthPx) + "x" + std::to_string(camera.heightPx)
                                  : camera.name;
    // Focal lengths are kept in pixels; a known pixel size turns them into millimetres for the
    // text, as 4000 px at 0.0025 mm make 10 mm.
    const bool mm = camera.pixelSizeMm > 0;
    const double scale = mm ? camera.pixelSizeMm : 1;
    const char* unit = mm ? "mm" : "px";
    if (fHeld) {
      add("calibration_held", 0, 0, 0, CameraText("%s, f %.3f %s", label.c_str(), camera.prior.f * scale, unit));
      continue;
    }
    // From 3000 to 3030 px is 1 per cent, over the 0.5 limit. With control and a sigma of 12 the
    // 30 px lie within three sigmas and nothing is reported; with a sigma of 5 it is a check.
    // Without control the sigma is not asked and it is a problem. The value keeps its sign, the
    // limit has none.
    const double rel = (camera.params.f - camera.prior.f) / camera.prior.f;
    if (std::abs(rel) > 0.005 &&
        (!anyUsableControl || !camera.hasCovariance ||
         std::abs(camera.params.f - camera.prior.f) > 3 * camera.sigmas[0]))
      add("focal_drift", anyUsableControl ? 1 : 2, rel * 100, 0.5,
          CameraText("%s, %.3f -> %.3f %s", label.c_str(), camera.prior.f * scale, camera.params.f * scale, unit));
  }
  // Cameras without a camera file but with a focal length in millimetres, and only where the
  // adjustment was free to move it. The limit is wider here: 3000 to 3400 px is 13.3 per cent and
  // is reported, 3000 to 3200 is not.
  for (const AtCamera& camera : run.cameras) {
    if (camera.fromCameraFile || !(camera.focalMm > 0) || !(camera.prior.f > 0) || (camera.heldMask & 1u))
      continue;
    const double rel = (camera.params.f - camera.prior.f) / camera.prior.f;
    const bool mm = camera.pixelSizeMm > 0;
    const double scale = mm ? camera.pixelSizeMm : 1;
    if (std::abs(rel) > 0.1)
      add("focal_far_exif", 2, rel * 100, 10.0,
          CameraText("%s, %.2f -> %.2f %s", camera.name.c_str(), camera.prior.f * scale, camera.params.f * scale,
                 mm ? "mm" : "px"));
  }
  // Stable, so reasons of one severity stay in the order in which they were found.
  std::stable_sort(v.reasons.begin(), v.reasons.end(),
                   [](const VerdictReason& a, const VerdictReason& b) { return a.severity > b.severity; });
  return v;
}

namespace {

// Writes values only; commas, brackets and key names are up to the caller. Each writing method
// returns the object so that calls can be chained.
class JsonOut {
 public:
  JsonOut& Lit(const char* s) { out_ << s; return *this; }
  // The stream's default precision applies: six significant digits, so 0.0123456789 is written as
  // 0.0123457.
  JsonOut& Num(double v) { out_ << v; return *this; }
  JsonOut& Int(long long v) { out_ << v; return *this; }
  JsonOut& Bool(bool b) { out_ << (b ? "true" : "false"); return *this; }
  JsonOut& Text(const std::string& s) {
    out_ << '"';
    for (char c : s) {
      // Drops control characters, which JSON does not allow bare in a string. Without the cast,
      // the bytes of accented letters would be negative where char is signed, and would be dropped
      // too.
      if (static_cast<unsigned char>(c) < 0x20) continue;
      if (c == '"' || c == '\\') out_ << '\\';
      out_ << c;
    }
    out_ << '"';
    return *this;
  }
  JsonOut& Vec(const Vec3d& v, double scale = 1) {
    return Num(v[0] * scale).Lit(", ").Num(v[1] * scale).Lit(", ").Num(v[2] * scale);
  }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

}  // namespace

// Must also cope with a run that holds little more than an error text, as the program writes one
// for a cancelled run: empty lists give zeros and empty arrays.
std::string SummaryJson(const AtRun& run) {
  JsonOut j;
  int oriented = 0, leftOutGnss = 0;
  std::vector<std::string> leftOut;
  for (const AtImage& image : run.images) {
    if (image.oriented) {
      ++oriented;
    } else {
      leftOut.push_back(image.name);
      if (image.hasGnss) ++leftOutGnss;
    }
  }
  // Without a georeference the count of left-out images with GNSS is given as 0, whatever the
  // images carry.
  if (run.init.georeference == Georeference::None) leftOutGnss = 0;
  int alone = 0;
  for (const RecoveredImage& r : run.recovery.recovered) alone += r.kind == 1;
  double adjustSeconds = 0;
  // The stage is found by its name, so this text must stay equal to the one recorded by the run;
  // otherwise the seconds stay 0. If the name occurs twice, the last one counts.
  for (const StageTime& s : run.stageTimes)
    if (s.name == "Compensazione a fasci") adjustSeconds = s.seconds;
  const AdjustStageResult last = run.adjustStages.empty() ? AdjustStageResult{} : run.adjustStages.back();

  j.Lit("{\n  \"ok\": ").Bool(run.ok);
  j.Lit(",\n  \"error\": ").Text(run.error);
  j.Lit(",\n  \"orthophotos\": ").Int(run.orthophotos ? run.orthophotoCount : 0);
  j.Lit(",\n  \"orthophotos_pixel_m\": ").Num(run.orthophotoPixelM);
  j.Lit(",\n  \"orthophotos_overlap\": ").Num(run.orthophotoOverlap);
  j.Lit(",\n  \"orthophotos_crs\": ").Text(run.orthophotoCrs);
  j.Lit(",\n  \"images\": ").Int(run.images.size());
  j.Lit(",\n  \"oriented\": ").Int(oriented);
  j.Lit(",\n  \"recovered\": ").Int(run.recovery.recovered.size());
  j.Lit(",\n  \"recovered_alone\": ").Int(alone);
  j.Lit(",\n  \"deep_recovery\": ").Bool(run.recovery.onCalibratedCopy);
  j.Lit(",\n  \"left_out_gnss\": ").Int(leftOutGnss);
  j.Lit(",\n  \"left_out_labels\": [");
  for (size_t i = 0; i < leftOut.size(); ++i) {
    if (i) j.Lit(", ");
    j.Text(leftOut[i]);
  }
  j.Lit("]");
  j.Lit(",\n  \"adjust_s\": ").Num(adjustSeconds);
  j.Lit(",\n  \"peak_memory_mb\": ").Int(static_cast<long long>(base::PeakResidentMiB()));
  j.Lit(",\n  \"cameras\": ").Int(run.cameras.size());
  j.Lit(",\n  \"points\": ").Int(run.output.tiePoints.size());
  j.Lit(",\n  \"crs\": ").Text(run.crs);
  j.Lit(",\n  \"sigma0\": ").Num(last.sigma0);
  j.Lit(",\n  \"rms_px\": ").Num(last.rmsPx);
  j.Lit(",\n  \"gsd_m\": ").Num(run.verdict.gsdM);
  // A failed run is a problem whatever level its verdict holds, since it may have stopped before
  // one was computed.
  j.Lit(",\n  \"verdict\": ").Text(run.ok ? VerdictLevelName(run.verdict.level) : "problem");
  j.Lit(",\n  \"reasons\": [");
  for (size_t i = 0; i < run.verdict.reasons.size(); ++i) {
    const VerdictReason& r = run.verdict.reasons[i];
    j.Lit(i ? ",\n    " : "\n    ").Lit("{\"code\": ").Text(r.code).Lit(", \"severity\": ").Int(r.severity);
    j.Lit(", \"value\": ").Num(r.value).Lit(", \"limit\": ").Num(r.limit).Lit(", \"detail\": ").Text(r.detail).Lit("}");
  }
  j.Lit("],\n  \"stages\": [");
  for (size_t i = 0; i < run.adjustStages.size(); ++i) {
    const AdjustStageResult& s = run.adjustStages[i];
    if (i) j.Lit(", ");
    j.Lit("{\"iterations\": ").Int(s.iterations).Lit(", \"rounds\": ").Int(s.rounds);
    j.Lit(", \"converged\": ").Bool(s.converged).Lit(", \"rms_px\": ").Num(s.rmsPx).Lit("}");
  }
  j.Lit("],\n  \"models\": {\"cameras\": [");
  for (size_t i = 0; i < run.cameras.size(); ++i) {
    const AtCamera& c = run.cameras[i];
    if (i) j.Lit(", ");
    j.Lit("{\"lever\": [").Vec(c.lever).Lit("], \"lever_sigma\": [").Vec(c.leverSigma);
    j.Lit("], \"boresight_deg\": [").Vec(c.boresight, kRadToDeg);
    j.Lit("], \"boresight_sigma_deg\": [").Vec(c.boresightSigma, kRadToDeg);
    j.Lit("], \"rolling_shutter\": ").Bool(c.rollingShutter).Lit("}");
  }
  double offsetSq = 0, driftSq = 0;
  for (const Strip& s : run.strips)
    for (int i = 0; i < 3; ++i) {
      offsetSq += s.offset[i] * s.offset[i];
      driftSq += s.drift[i] * s.drift[i];
    }
  // Three axes a strip, so the figures are per axis: a single strip with offset (0.3, 0, 0) gives
  // 0.173. The 1 avoids a division by zero when there are no strips.
  const double stripDen = 3.0 * std::max<size_t>(1, run.strips.size());
  double rsV = 0, rsA = 0;
  int rsCount = 0;
  for (const AtImage& image : run.images) {
    const int c = image.cameraIndex;
    // Images of other cameras would add zeros or unused values and blur the mean, so they are left
    // out of both sum and count.
    if (!image.oriented || c < 0 || c >= static_cast<int>(run.cameras.size()) || !run.cameras[c].rollingShutter)
      continue;
    ++rsCount;
    for (int i = 0; i < 3; ++i) {
      rsV += image.rsVelocity[i] * image.rsVelocity[i];
      rsA += image.rsAngular[i] * image.rsAngular[i];
    }
  }
  j.Lit("], \"strips\": ").Int(run.strips.size());
  j.Lit(", \"strip_offset_rms_m\": ").Num(std::sqrt(offsetSq / stripDen));
  j.Lit(", \"strip_drift_rms_m\": ").Num(std::sqrt(driftSq / stripDen));
  j.Lit(", \"rolling_shutter_rms_m\": ").Num(rsCount ? std::sqrt(rsV / (3.0 * rsCount)) : 0);
  j.Lit(", \"rolling_shutter_rms_deg\": ").Num(rsCount ? std::sqrt(rsA / (3.0 * rsCount)) * kRadToDeg : 0);
  j.Lit(", \"refraction\": ").Bool(run.refractionApplied).Lit("}");

  RmsSum control, check, cross;
  for (const GroundPoint& g : run.groundPoints) {
    if (g.solved && g.measurements.size() >= 2) (g.isCheck ? check : control).Add(g.residual);
    if (g.crossValidated) cross.Add(g.crossResidual);
  }
  // Leaves the array and the object open: control and check close both at once, while cross
  // validation closes the array and adds its seconds first.
  auto stats = [&j](const RmsSum& s) {
    j.Int(s.count).Lit(", \"rms_m\": [").Num(s.Rms(0)).Lit(", ").Num(s.Rms(1)).Lit(", ").Num(s.Rms(2));
  };
  j.Lit(",\n  \"control\": {\"points\": ");
  stats(control);
  j.Lit("]}");
  j.Lit(",\n  \"check\": {\"points\": ");
  stats(check);
  j.Lit("]}");
  j.Lit(",\n  \"control_rules\": ").Bool(run.controlRulesApplied);
  j.Lit(",\n  \"cross_validation\": {\"points\": ");
  stats(cross);
  j.Lit("], \"seconds\": ").Num(run.crossValidationSeconds).Lit("}");
  j.Lit(",\n  \"colmap\": \"colmap\",\n  \"report\": \"report.html\"\n}\n");
  return j.str();
}

// False when the file could not be written; the reason is not passed on.
bool WriteSummaryJson(const AtRun& run, const std::filesystem::path& outDir) {
  return base::WriteFileAtomic(outDir / "summary.json", SummaryJson(run)).ok();
}

}  // namespace lumetra::at
