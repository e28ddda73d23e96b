/*
 * Builds small AtRun values in memory, without images or an adjustment, and checks what
 * ComputeVerdict and SummaryJson make of them. The verdict cases start from a block that raises
 * nothing above severity 0, change one or two figures and look a reason up by its code.
 * ComputeVerdict sees the run as it is at the call, so a case that edits the run calls it again.
 * The summary cases parse the JSON back, and the last one goes through WriteSummaryJson and a real
 * file.
 */
#include "tools/trianor/verdict.h"

#include <gtest/gtest.h>
#include "base/json.h"

#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// The first `oriented` images are oriented and the rest are not. FreeBlockAndEmptyBlock expects
// level 0 from Oriented(3, 3), so the values set here must not cause a reason of severity 1 or 2
// by themselves.
AtRun Oriented(int images, int oriented) {
  AtRun run;
  run.init.georeference = Georeference::Gnss;
  run.images.resize(images);
  for (int i = 0; i < images; ++i) {
    run.images[i].name = "img" + std::to_string(i);
    run.images[i].oriented = i < oriented;
    run.images[i].tieObservations = 500;
  }
  return run;
}

// Returns null when no reason has the code, which is how cases check that a reason is absent.
const VerdictReason* Find(const RunVerdict& v, const std::string& code) {
  for (const VerdictReason& r : v.reasons)
    if (r.code == code) return &r;
  return nullptr;
}

TEST(Verdict, NotOrientedSeverity) {
  struct Case { int oriented; int severity; };
  // With 100 images the count is also the percentage. 98 oriented still gives a reason, with
  // severity 0, and the value counts the missing images: 3 for 97.
  for (const Case c : {Case{97, 1}, Case{79, 2}, Case{98, 0}}) {
    const RunVerdict v = ComputeVerdict(Oriented(100, c.oriented));
    const VerdictReason* r = Find(v, "not_oriented");
    ASSERT_TRUE(r) << c.oriented;
    EXPECT_EQ(r->severity, c.severity) << c.oriented;
    EXPECT_EQ(r->value, 100 - c.oriented);
    EXPECT_EQ(r->limit, 100);
  }
}

// The list of names stops after the name that takes it past 200 characters,
// an accented name counted by its characters: 17 names of 10 characters
// (11 bytes) each, where bytes would stop after 16.
TEST(Verdict, NameListsStopAfterTwoHundredCharacters) {
  AtRun run = Oriented(40, 10);
  // Adding 1000 keeps each number at four digits, so the names have equal length. With the
  // two-character separators, 16 names make 190 characters and 17 make 202; in bytes 16 names
  // already make 206.
  for (int i = 10; i < 40; ++i) run.images[i].name = "Citt\xC3\xA0_" + std::to_string(1000 + i);
  const VerdictReason* r = Find(ComputeVerdict(run), "not_oriented");
  ASSERT_TRUE(r);
  std::string expected;
  for (int i = 10; i < 27; ++i) expected += (expected.empty() ? "" : ", ") + run.images[i].name;
  EXPECT_EQ(r->detail, expected);
}

TEST(Verdict, AdjustmentFigures) {
  // Each row puts one figure out of range and leaves the other acceptable. The rms limit stays 1.0
  // at both severities, while sigma0 reports the bound it crossed, 0.6 below or 1.6 above.
  struct Case { double rms, sigma0; const char* code; int severity; double limit; };
  for (const Case c : {Case{2.5, 1, "rms_high", 2, 1.0}, Case{1.5, 1, "rms_high", 1, 1.0},
                       Case{0.5, 0.5, "sigma0", 1, 0.6}, Case{0.5, 1.7, "sigma0", 1, 1.6}}) {
    AtRun run = Oriented(3, 3);
    run.adjustStages.push_back({1, 1, true, c.rms, c.sigma0});
    const RunVerdict v = ComputeVerdict(run);
    const VerdictReason* r = Find(v, c.code);
    ASSERT_TRUE(r) << c.code;
    EXPECT_EQ(r->severity, c.severity);
    EXPECT_EQ(r->limit, c.limit);
  }
  // A sigma0 of 0 lies under the 0.6 bound but must give no reason.
  AtRun zero = Oriented(3, 3);
  zero.adjustStages.push_back({1, 1, true, 0.5, 0});
  EXPECT_FALSE(Find(ComputeVerdict(zero), "sigma0"));
}

TEST(Verdict, GroundPointsAgainstTheGsd) {
  AtRun run = Oriented(2, 2);
  AtCamera camera;
  camera.params.f = 1000;
  run.cameras.push_back(camera);
  for (AtImage& i : run.images) {
    i.cameraIndex = 0;
    // Turns the camera about its x axis to look straight down, so the tie point lies in front of
    // it.
    i.rotation = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    i.centre = {0, 0, 20};  // 20 m above the tie point at f 1000: GSD 0.02 m
  }
  Track t;
  t.valid = true;
  t.observations = {{0, 0, 1, 1}, {1, 0, 1, 1}};
  run.tracks.push_back(t);
  GroundPoint check;
  check.name = "C1";
  check.isCheck = true;
  check.solved = true;
  check.measurements.resize(2);
  // 0.07 m is 3.5 times the GSD of 0.02 m; the 0.25 m set further down is 12.5 times.
  check.residual = {0.07, 0, 0};
  run.groundPoints.push_back(check);
  RunVerdict v = ComputeVerdict(run);
  EXPECT_NEAR(v.gsdM, 0.02, 1e-12);
  ASSERT_TRUE(Find(v, "check_points"));
  EXPECT_EQ(Find(v, "check_points")->severity, 1);
  run.groundPoints[0].residual = {0.25, 0, 0};
  v = ComputeVerdict(run);
  EXPECT_EQ(Find(v, "check_points")->severity, 2);
  // A check point alone is enough to keep this reason away.
  EXPECT_FALSE(Find(v, "no_ground_points"));
}

TEST(Verdict, FreeBlockAndEmptyBlock) {
  AtRun run = Oriented(3, 3);
  RunVerdict v = ComputeVerdict(run);
  // The missing ground points are reported, yet the level stays 0.
  EXPECT_EQ(v.level, 0);
  ASSERT_TRUE(Find(v, "no_ground_points"));
  run.init.georeference = Georeference::None;
  GroundPoint g;
  g.solved = true;
  g.measurements.resize(2);
  g.residual = {1e-6, 0, 0};
  run.groundPoints.push_back(g);
  v = ComputeVerdict(run);
  EXPECT_EQ(v.gsdM, 0);
  EXPECT_TRUE(Find(v, "free_datum"));
  // With a GSD of 0 the limit still has to be above zero.
  EXPECT_EQ(Find(v, "control_points")->limit, 3e-6);
  EXPECT_EQ(v.reasons.front().severity, 1);  // sorted by severity
}

TEST(Verdict, CameraCalibrationReasons) {
  AtRun run = Oriented(3, 3);
  AtCamera c;
  // The detail texts below show the image size in place of this name.
  c.name = "?";
  c.widthPx = 4000;
  c.heightPx = 3000;
  c.fromCameraFile = true;
  c.prior.f = 1000;
  c.params.f = 1010;
  run.cameras.push_back(c);
  const RunVerdict first = ComputeVerdict(run);
  const VerdictReason* drift = Find(first, "focal_drift");
  ASSERT_TRUE(drift);
  EXPECT_EQ(drift->severity, 2);  // no usable control point
  EXPECT_EQ(drift->detail, "4000x3000, 1000.000 -> 1010.000 px");
  run.cameras[0].heldMask = kHeldAsCalibrated;
  const RunVerdict held = ComputeVerdict(run);
  ASSERT_TRUE(Find(held, "calibration_held"));
  // The text gives the prior focal length, 1000, not the 1010 in params.
  EXPECT_EQ(Find(held, "calibration_held")->detail, "4000x3000, f 1000.000 px");
  // A long name leaves a text of at most 255 bytes, cut between characters.
  run.cameras[0].name = std::string(200, 'a') + std::string(40, 'x');
  for (int i = 0; i < 20; ++i) run.cameras[0].name += "\xC3\xA0";
  const std::string cut = Find(ComputeVerdict(run), "calibration_held")->detail;
  // Byte 255 would be the first half of the eighth accented character, so the cut falls back to
  // 254.
  EXPECT_EQ(cut, run.cameras[0].name.substr(0, 254));  // 240 bytes and 7 two-byte characters

  AtCamera exif;
  exif.name = "A B 8.8 mm";
  exif.focalMm = 8.8;
  exif.pixelSizeMm = 0.0044;
  exif.prior.f = 2000;
  // The detail is in millimetres: 2300 px times 0.0044 mm is 10.12 mm, against 8.8 mm for the
  // prior.
  exif.params.f = 2300;
  exif.hasCovariance = true;
  // Row 0, column 1 of a matrix nine wide, the pair reported as f-cx.
  exif.correlation[9 * 0 + 1] = 0.97;
  run.cameras = {exif};
  const RunVerdict v = ComputeVerdict(run);
  ASSERT_TRUE(Find(v, "focal_far_exif"));
  EXPECT_EQ(Find(v, "focal_far_exif")->detail, "A B 8.8 mm, 8.80 -> 10.12 mm");
  ASSERT_TRUE(Find(v, "correlation"));
  EXPECT_EQ(Find(v, "correlation")->detail, "f-cx");
}

TEST(Summary, FailedRunAndTextEscaping) {
  AtRun run;
  run.error = "line\none \"quoted\" \\ end";
  // Level 0 would read "good", but a run that is not ok must be written as "problem", even with no
  // reasons.
  run.verdict.level = 0;
  run.images.resize(2);
  run.images[0].name = "a";
  run.images[1].name = "b";
  run.images[1].oriented = true;
  const std::string text = SummaryJson(run);
  // Checked on the raw text: the line break is dropped, while quotes and backslashes are escaped.
  EXPECT_NE(text.find("\"error\": \"lineone \\\"quoted\\\" \\\\ end\""), std::string::npos);
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["ok"], false);
  EXPECT_EQ(json["verdict"], "problem");
  EXPECT_TRUE(json["reasons"].empty());
  EXPECT_EQ(json["left_out_labels"], nlohmann::json::array({"a"}));
  EXPECT_EQ(json["oriented"], 1);
  EXPECT_EQ(json["report"], "report.html");
}

TEST(Summary, FiguresOfASuccessfulRun) {
  AtRun run = Oriented(2, 2);
  run.ok = true;
  // Computed before the stage, camera, strip and ground point are added, so the stored verdict
  // does not reflect them.
  run.verdict = ComputeVerdict(run);
  run.adjustStages.push_back({12, 2, true, 0.45, 0.9});
  run.stageTimes.push_back({"Compensazione a fasci", 2.5});
  AtCamera c;
  // One degree in radians, since the summary gives degrees.
  c.boresight = {kDegToRad, 0, 0};
  c.rollingShutter = true;
  run.cameras.push_back(c);
  run.images[0].cameraIndex = 0;
  run.images[0].rsVelocity = {0.3, 0, 0};
  Strip s;
  s.offset = {0.3, 0, 0};
  run.strips.push_back(s);
  GroundPoint g;
  g.solved = true;
  g.measurements.resize(2);
  g.residual = {0.01, 0.02, 0.03};
  run.groundPoints.push_back(g);
  testing::TempFolder folder("summary");
  ASSERT_TRUE(WriteSummaryJson(run, folder.path()));
  const auto json = nlohmann::json::parse(testing::ReadText(folder.path() / "summary.json"));
  EXPECT_EQ(json["verdict"], "good");
  EXPECT_EQ(json["adjust_s"], 2.5);
  EXPECT_EQ(json["stages"][0]["iterations"], 12);
  EXPECT_DOUBLE_EQ(json["models"]["cameras"][0]["boresight_deg"][0].get<double>(), 1);
  EXPECT_NEAR(json["models"]["strip_offset_rms_m"].get<double>(), 0.3 / std::sqrt(3.0), 1e-5);
  // The rms is taken per axis: sqrt(0.3² / 3) is about 0.173. Only the first image counts;
  // averaging over both would give about 0.122.
  EXPECT_NEAR(json["models"]["rolling_shutter_rms_m"].get<double>(), 0.3 / std::sqrt(3.0), 1e-5);
  EXPECT_EQ(json["control"]["points"], 1);
  EXPECT_DOUBLE_EQ(json["control"]["rms_m"][2].get<double>(), 0.03);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "summary.json.tmp"));
}

}  // namespace
}  // namespace lumetra::at
