/*
 * Runs the camera rules, the settings and the steps around the adjustment on small made-up blocks.
 * NadirBlock supplies cameras, images and one control point, and AddObservations sets the share of
 * corner observations that the nadir rule looks at. Lambdas in AtStages stand in for the solvers,
 * so what is tested is the handling of masks, messages, warnings and results, not the numerics.
 * Calibration files are written to temporary folders.
 */
#include "tools/trianor/camera_rules.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// The two cameras differ only in name and origin, so a rule meant for calibrated cameras must show
// on the first and leave the second alone. The ground point is no check point and has two
// measurements, which makes it usable control until a test sets isCheck.
AtRun NadirBlock(int images, int tilted) {
  AtRun run;
  AtCamera calibrated;
  calibrated.name = "cal";
  calibrated.fromCameraFile = true;
  calibrated.widthPx = 1000;
  calibrated.heightPx = 1000;
  calibrated.params.f = 1500;
  AtCamera exif = calibrated;
  exif.name = "exif";
  exif.fromCameraFile = false;
  run.cameras = {calibrated, exif};
  for (int i = 0; i < images; ++i) {
    AtImage image;
    image.name = "i" + std::to_string(i);
    image.oriented = true;
    image.cameraIndex = 0;
    image.rotation = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    // The last element is the cosine of the viewing direction against the vertical, with its sign
    // turned: -1 looks straight down, -0.5 is 60 degrees off.
    if (i < tilted) image.rotation = {1, 0, 0, 0, -0.5, 0.866, 0, -0.866, -0.5};
    run.images.push_back(image);
  }
  GroundPoint g;
  g.measurements.resize(2);
  run.groundPoints.push_back(g);
  return run;
}

// Tracks whose observations lie at the centre or in a corner of a 1000 x 1000 image.
void AddObservations(AtRun& run, int centre, int corner) {
  Track t;
  for (int i = 0; i < centre; ++i) t.observations.push_back({0, i, 500, 500});
  // (5, 5) is 700 px from the centre; the corner zone begins at 0.9 * 707.1 = 636.4 px.
  for (int i = 0; i < corner; ++i) t.observations.push_back({0, i, 5, 5});
  run.tracks.push_back(t);
}

TEST(CameraRules, CalibratedCamerasHeldWithoutControl) {
  AtRun run = NadirBlock(2, 0);
  run.groundPoints[0].isCheck = true;  // only a check point
  AtOptions options;
  std::vector<std::string> log;
  ApplyCameraRules(options, run, [&](const std::string& l) { log.push_back(l); });
  EXPECT_EQ(run.cameras[0].heldMask, kHeldAsCalibrated);
  // The camera without a calibration of its own stays free to adjust.
  EXPECT_EQ(run.cameras[1].heldMask, 0u);
  EXPECT_EQ(log[0], "camera cal: focal length and principal point held as calibrated (no ground control points)");
  AtRun free = NadirBlock(2, 0);
  free.groundPoints[0].isCheck = true;
  // The option lifts the hold although control is still lacking. The empty log function of the
  // next call must be accepted too.
  options.freeCalibratedCamera = true;
  ApplyCameraRules(options, free, {});
  EXPECT_EQ(free.cameras[0].heldMask, 0u);
}

TEST(CameraRules, NadirRuleByCornerShare) {
  AtRun run = NadirBlock(100, 1);  // 1 tilted < 2 % of 100
  AddObservations(run, 995, 5);    // 0.5 % in the corners
  ApplyCameraRules(AtOptions{}, run, {});
  EXPECT_TRUE(run.nadirOnly);
  // 5 of 1000 observations are below the 1 % limit, so the radial polynomial is held along with
  // the focal length.
  EXPECT_EQ(run.cameras[0].heldMask, 1u | 8u | 16u | 32u);
  EXPECT_EQ(run.cameras[1].heldMask, 0u);

  AtRun two = NadirBlock(100, 1);
  AddObservations(two, 98, 2);  // 2 %
  ApplyCameraRules(AtOptions{}, two, {});
  // With enough observations in the corners the polynomial stays free and the focal length alone
  // is held.
  EXPECT_EQ(two.cameras[0].heldMask, 1u);

  // 2 tilted of 100 reach the 2 % limit, which must already end the nadir rule. No observations
  // are needed, as the corner share is not asked for then.
  AtRun tilted = NadirBlock(100, 2);
  ApplyCameraRules(AtOptions{}, tilted, {});
  EXPECT_FALSE(tilted.nadirOnly);
}

TEST(CameraRules, HeldCalibrationFile) {
  testing::TempFolder folder("held_calibration");
  const auto file = folder.path() / "calibration.txt";
  // One line for each case of the reader: heading, comment, plain values, a trailing word and a
  // value that is no number.
  testing::WriteText(file, "[camera]\n# lens\nf 3650.5\ncx 2000\nk1 -0.01 extra\nbogus x\n");
  const CameraParams p = ReadHeldCalibration(file);
  EXPECT_EQ(p.f, 3650.5);
  EXPECT_EQ(p.k1, -0.01);
  EXPECT_EQ(p.cy, 0);
  EXPECT_EQ(p.radialStep, 0);
  // Both images are tilted and control is present, so neither of the other two rules applies and
  // the masks come from the file alone.
  AtRun run = NadirBlock(2, 2);
  AtOptions options;
  options.heldCalibrationFile = file.string();
  ApplyCameraRules(options, run, {});
  // The held lens goes to both cameras, including the one that had no calibration.
  for (const AtCamera& c : run.cameras) {
    EXPECT_EQ(c.heldMask, 0xFFFFFFFFu);
    EXPECT_EQ(c.params.f, 3650.5);
    EXPECT_EQ(c.prior.f, 3650.5);
  }
  // 13 numbers, the step and then the nodes, so the last node is 12.
  testing::WriteText(file, "radial_table 0.1 1 2 3 4 5 6 7 8 9 10 11 12\n");
  const CameraParams t = ReadHeldCalibration(file);
  EXPECT_EQ(t.radialStep, 0.1);
  EXPECT_EQ(t.radialNodes[11], 12);
  EXPECT_EQ(ReadHeldCalibration(folder.path() / "none.txt").f, 0);
}

// A held lens of f 0 projects every point onto the principal point: a file
// that is missing, or names no focal length, ends the run before any stage.
TEST(CameraRules, HeldCalibrationWithoutAFocalLengthIsRefused) {
  testing::TempFolder folder("held_calibration_check");
  AtOptions options;
  std::string error;
  // Naming no file is valid and must not be mistaken for a missing one.
  EXPECT_TRUE(CheckHeldCalibration(options, &error));
  struct Case {
    const char* text;  // nullptr: no file
    const char* problem;
  };
  for (const Case& c : {Case{nullptr, "not readable: "}, Case{"cx 2000\nk1 -0.01\n", ": no positive focal length (key f)"},
                        Case{"f -3650\n", ": no positive focal length (key f)"}, Case{"f 3650.5\n", nullptr}}) {
    const auto file = folder.path() / "lens.txt";
    // The cases share one path, so the file of the previous case must be gone before a case
    // without a file is tried.
    std::filesystem::remove(file);
    if (c.text) testing::WriteText(file, c.text);
    options.heldCalibrationFile = file.string();
    error.clear();
    // A case without a problem text expects success; the others must also name their reason.
    EXPECT_EQ(CheckHeldCalibration(options, &error), c.problem == nullptr) << (c.text ? c.text : "no file");
    if (c.problem) {
      EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
  }
  options.heldCalibrationFile = folder.path().string();  // a folder is no calibration
  EXPECT_FALSE(CheckHeldCalibration(options, &error));
  EXPECT_EQ(error, "held calibration file not readable: " + options.heldCalibrationFile);
  options.heldCalibrationFile = (folder.path() / "none.txt").string();
  options.imagesDir = folder.path();
  options.outDir = folder.path() / "out";
  AtRun run;
  // The folder given for the images holds just the text file of the last case. Getting the
  // calibration error here, and not one about images, shows that the check comes first.
  EXPECT_FALSE(RunAerialTriangulation(options, run, {}, nullptr));
  EXPECT_EQ(run.error, "held calibration file not readable: " + options.heldCalibrationFile);
}

TEST(CameraRules, AdjustmentOptionsFromTheRun) {
  AtRun run = NadirBlock(2, 0);
  run.strips.resize(2);
  run.init.georeference = Georeference::None;
  run.init.seedA = 3;
  run.init.seedB = 7;
  AtOptions options;
  // One non-zero component of the sigma has to switch the lever arm on.
  options.leverSigma = {0, 0, 0.1};
  options.rsSigmaDeg = 0.2;
  // Listing a single camera is enough for the rolling shutter terms, without the option for all
  // cameras.
  options.rollingShutterCameras = {0};
  GeoreferenceState state;
  state.stripMode = kStripsDrift;
  state.imuImages = 2;
  const AdjustmentOptions a = MakeAdjustmentOptions(options, run, state, true);
  EXPECT_TRUE(a.lever);
  EXPECT_TRUE(a.imu);
  EXPECT_TRUE(a.rollingShutter);
  EXPECT_NEAR(a.rsSigmaRad, 0.2 * kDegToRad, 1e-15);
  EXPECT_TRUE(a.hasStrips);
  EXPECT_TRUE(a.stripDrift);
  // Without a georeference the seed images 3 and 7 must arrive as the datum, in that order.
  EXPECT_EQ(a.datumImages, (std::array<std::int32_t, 2>{3, 7}));
  EXPECT_TRUE(a.controlRules);
  EXPECT_TRUE(a.radialTable);
  // Same options and same run: the difference comes from the last argument alone, which keeps the
  // extra settings at their defaults.
  const AdjustmentOptions copy = MakeAdjustmentOptions(options, run, state, false);
  EXPECT_FALSE(copy.controlRules);
  EXPECT_FALSE(copy.radialTable);
}

TEST(CameraRules, AdjustmentDropsUnsupportedImages) {
  AtRun run = NadirBlock(15, 0);
  AtStages stages;
  // Writes its stage and note into the options, the way a real adjustment hands back results.
  stages.adjust = [](auto&, auto&, auto&, auto&, AdjustmentOptions& a, const LogFn&, const ProgressFn&, CancelFlag) {
    a.stages.push_back({10, 1, true, 0.5, 1.0});
    a.notes.push_back("adjusted");
    return true;
  };
  stages.computeImageStatistics = [](std::vector<AtImage>& images, auto&, auto&) {
    // 13 images get 2 observations, one below the minimum of 3, and the last two get plenty. 13 is
    // also one more than the message lists by name.
    for (size_t i = 0; i < images.size(); ++i) images[i].tieObservations = i < 13 ? 2 : 50;
  };
  std::vector<std::string> log;
  AtCallbacks callbacks;
  callbacks.log = [&](const std::string& l) { log.push_back(l); };
  std::string error;
  ASSERT_TRUE(AdjustBlock(AtOptions{}, run, GeoreferenceState{}, stages, callbacks, nullptr, &error));
  EXPECT_EQ(std::count_if(run.images.begin(), run.images.end(), [](const AtImage& i) { return i.oriented; }), 2);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "images left without tie points by the adjustment, not oriented: 13 (i0, i1, i2, i3, i4, i5, i6, i7, "
                    "i8, i9, i10, i11, ...)");
  EXPECT_EQ(run.adjustStages.size(), 1u);
  // The adjustment's own notes come before the warning about dropped images.
  EXPECT_EQ(run.warnings.front(), "adjusted");
  EXPECT_EQ(run.stageTimes.back().name, "Compensazione a fasci");

  // A failing adjustment that still reports a stage: AdjustBlock must pass on its error text and
  // keep that stage.
  stages.adjust = [](auto&, auto&, auto&, auto&, AdjustmentOptions& a, const LogFn&, const ProgressFn&, CancelFlag) {
    a.stages.push_back({1, 1, false, 9, 9});
    a.error = "the first bundle adjustment failed: diverged";
    return false;
  };
  EXPECT_FALSE(AdjustBlock(AtOptions{}, run, GeoreferenceState{}, stages, callbacks, nullptr, &error));
  EXPECT_EQ(error, "the first bundle adjustment failed: diverged");
  // Still 1 after two calls, because the stages of the second replace those of the first and are
  // not appended.
  EXPECT_EQ(run.adjustStages.size(), 1u);  // kept for summary.json
}

TEST(CameraRules, CrossValidation) {
  AtRun run = NadirBlock(3, 0);
  run.groundPoints.clear();
  for (const char* name : {"A", "B", "C"}) {
    GroundPoint g;
    g.name = name;
    g.solved = true;
    g.local = {1, 2, 3};
    // Measured in images 0 and 1, which makes A and B candidates.
    g.measurements = {{0, -1, 1, 1}, {1, -1, 1, 1}};
    run.groundPoints.push_back(g);
  }
  run.groundPoints[2].measurements = {{0, -1, 1, 1}, {0, -1, 2, 2}};  // one image only: no candidate
  run.adjustStages.push_back({});
  AtStages stages;
  // Fails exactly when B is the point left out, so one trial succeeds and one does not within the
  // same call.
  stages.solveCopy = [](auto&, auto&, auto&, std::vector<GroundPoint>& points, const AdjustmentOptions&, bool,
                        int* iterations, std::string& error) {
    if (points[1].isCheck) {
      error = "too few oriented images or tie points to adjust";
      return false;
    }
    *iterations = 4;
    return true;
  };
  stages.computeGroundPointValues = [](auto&, auto&, std::vector<GroundPoint>& points) {
    for (GroundPoint& g : points) {
      g.solved = true;
      // 0.1 off the local x of 1, which must come out as 0.100 in the log.
      g.adjusted = {1.1, 2, 3};
    }
  };
  std::vector<std::string> log, progress;
  AtCallbacks callbacks;
  callbacks.log = [&](const std::string& l) { log.push_back(l); };
  callbacks.progress = [&](const std::string& k, int d, int t, const std::string& text) {
    progress.push_back(k + " " + std::to_string(d) + "/" + std::to_string(t) + " " + text);
  };
  std::string error;
  // True although B fails: a single failed trial does not end the cross-validation.
  ASSERT_TRUE(CrossValidate(run, stages, callbacks, nullptr, &error));
  // The total is 2 and not 3, as C never enters the list. The closing call carries no name.
  EXPECT_EQ(progress, (std::vector<std::string>{"crossval 0/2 A", "crossval 1/2 B", "crossval 2/2 "}));
  EXPECT_TRUE(run.groundPoints[0].crossValidated);
  EXPECT_FALSE(run.groundPoints[0].isCheck);  // only the copy changed
  EXPECT_FALSE(run.groundPoints[1].crossValidated);
  EXPECT_EQ(log[0], "cross-validation: A without itself off by 0.100 0.000 0.000 m (local), 0.00 px, 4 iterations");
  EXPECT_EQ(log[1], "cross-validation: B failed: too few oriented images or tie points to adjust");
  EXPECT_EQ(run.stageTimes.back().name, "Verifica incrociata");

  // Set before the start, so the call ends ahead of its first trial. A and B are candidates again,
  // because the first call left their flags alone.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(CrossValidate(run, stages, callbacks, &cancel, &error));
  EXPECT_EQ(error, "cancelled");
}

}  // namespace
}  // namespace lumetra::at
