/*
 * Checks how the command-line parser turns argument lists into a mode, filled options and an error
 * message. Most cases go through WithFolders, which supplies the two required folders, so the
 * outcome depends on the options under test alone. The tests cover the special modes, refused
 * input, accepted values and defaults, the camera file and the usage text. Each call parses its
 * own list, so the tests need no order among them.
 */
#include "tools/trianor/options.h"

#include <gtest/gtest.h>

#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// The extra arguments go last, so args.back() in a failure message shows the end of the case under
// test. A special mode passed through here is therefore not the first argument.
std::vector<std::string> WithFolders(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--images", "in", "--out", "out"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(CommandLine, SpecialModesOnlyAsFirstArgument) {
  EXPECT_EQ(ParseCommandLine({}).mode, CommandMode::UsageError);
  EXPECT_EQ(ParseCommandLine({"--version"}).mode, CommandMode::Version);
  EXPECT_EQ(ParseCommandLine({"--help"}).mode, CommandMode::Help);
  EXPECT_EQ(ParseCommandLine({"-h"}).mode, CommandMode::Help);
  EXPECT_EQ(ParseCommandLine({"/?"}).mode, CommandMode::Help);
  EXPECT_EQ(ParseCommandLine({"--sift-bias"}).mode, CommandMode::SiftBias);
  // Behind other arguments these words lose their special meaning and are refused like unknown
  // options.
  EXPECT_EQ(ParseCommandLine(WithFolders({"--version"})).mode, CommandMode::UsageError);
  EXPECT_EQ(ParseCommandLine(WithFolders({"--help"})).mode, CommandMode::UsageError);

  // Seed and test name may both be left out; the CommandLine defaults, 1 and all, then stand.
  const CommandLine all = ParseCommandLine({"--selftest"});
  EXPECT_EQ(all.mode, CommandMode::SelfTest);
  EXPECT_EQ(all.selfTestSeed, 1);
  EXPECT_EQ(all.selfTestName, "all");
  const CommandLine one = ParseCommandLine({"--selftest", "7", "gnss"});
  EXPECT_EQ(one.selfTestSeed, 7);
  EXPECT_EQ(one.selfTestName, "gnss");
}

TEST(CommandLine, UsageErrors) {
  // The first two cases each lack one required folder. Among the others, --gnss-sigma and
  // --strip-sigma need two numbers and --lever-arm three, a GNSS or IMU sigma of 0 is refused,
  // --gcp needs its measures, and the capital letter makes Block an unknown strip mode.
  const std::vector<std::vector<std::string>> bad = {
      {"--images", "in"},
      {"--out", "out"},
      WithFolders({"--gnss-sigma", "2,0"}),
      WithFolders({"--gnss-sigma", "2"}),
      WithFolders({"--imu-sigma", "0"}),
      WithFolders({"--lever-arm", "1,2"}),
      WithFolders({"--gnss-strips", "Block"}),
      WithFolders({"--init", "fast"}),
      WithFolders({"--gcp", "p.txt"}),
      WithFolders({"--strip-sigma", "1"}),
      WithFolders({"--rs-sigma", "1"}),
      WithFolders({"--bogus"}),
      WithFolders({"--threads"}),  // value missing
  };
  for (const auto& args : bad) EXPECT_EQ(ParseCommandLine(args).mode, CommandMode::UsageError) << args.back();
}

TEST(CommandLine, NumbersBeyondTheirMeasureNameTheOption) {
  // Each pair is an option and one bad value: text that is no number or has a tail (12px), a
  // number too large for its type (99999999999 for a 32-bit int, 1e400 for a double), nan or inf,
  // or a number outside the option's range. In a list one bad piece is enough, like the x in
  // 0.1,x,0.3.
  const std::vector<std::vector<std::string>> refused = {
      {"--threads", "-4"},          {"--threads", "99999999999"},   {"--max-size", "10"},
      {"--max-size", "12px"},       {"--max-features", "99999999999"}, {"--max-features", "lots"},
      {"--neighbours", "0"},        {"--sigma-px", "nan"},          {"--focal-px", "-3"},
      {"--imu-sigma", "1e400"},     {"--boresight", "200"},         {"--gnss-sigma", "2,inf"},
      {"--lever-arm", "0.1,x,0.3"}, {"--lever-sigma", "0,0,-1"},    {"--strip-sigma", "1,-2"},
      {"--rolling-shutter", "0,-2"}, {"--rs-sigma", "1,720"},      {"--control-sigma", "0"},
  };
  for (const std::vector<std::string>& option : refused) {
    const CommandLine cl = ParseCommandLine(WithFolders(option));
    EXPECT_EQ(cl.mode, CommandMode::UsageError) << option[0] << " " << option[1];
    // The mode alone does not tell which argument was refused; finding the option's name in the
    // message shows that the tested value was the cause.
    EXPECT_NE(cl.message.find(option[0]), std::string::npos) << cl.message;
  }
  const CommandLine seed = ParseCommandLine({"--selftest", "seven"});
  EXPECT_EQ(seed.mode, CommandMode::UsageError);
  EXPECT_NE(seed.message.find("--selftest"), std::string::npos) << seed.message;
  // The accepted side of the same checks: 0 threads is valid although -4 is not, and the second
  // number of --rs-sigma is the one in degrees.
  const CommandLine taken = ParseCommandLine(WithFolders({"--max-size", "2000", "--threads", "0", "--rs-sigma", "0.5,1"}));
  ASSERT_EQ(taken.mode, CommandMode::Run);
  EXPECT_EQ(taken.options.features.maxSize, 2000);
  EXPECT_EQ(taken.options.rsSigmaDeg, 1);
  // 0 is the limit's default, no limit at all: a script may say so.
  const CommandLine unlimited = ParseCommandLine(WithFolders({"--max-size", "2000", "--max-size", "0"}));
  // The first --max-size sets 2000, so the 0 checked below must come from the second one and not
  // from an untouched default.
  ASSERT_EQ(unlimited.mode, CommandMode::Run) << unlimited.message;
  EXPECT_EQ(unlimited.options.features.maxSize, 0);
  // So is a focal length of 0: none given, the images' own data decide.
  const CommandLine unset = ParseCommandLine(WithFolders({"--focal-px", "3000", "--focal-px", "0"}));
  ASSERT_EQ(unset.mode, CommandMode::Run) << unset.message;
  EXPECT_EQ(unset.options.focalPx, 0);
}

TEST(CommandLine, Values) {
  // --gcp-measures stands here without --gcp and is accepted; only the reverse is an error.
  const CommandLine cl = ParseCommandLine(
      WithFolders({"--gnss-sigma", "2,4", "--test-leave-out", "a,,b,", "--rolling-shutter", "0,2", "--max-features", "500",
           "--gcp-measures", "m.txt", "--fixed-weights", "--no-imu", "--gnss-strips", "drift", "--init", "incremental",
           "--lever-arm", "0.1,0.2,0.3", "--imu-sigma", "0.05", "--cancel-file", "stop", "--no-control-rules",
           "--threads", "3", "--threads", "5"}));
  ASSERT_EQ(cl.mode, CommandMode::Run);
  const AtOptions& o = cl.options;
  // The first number fills two components and the second number the third, so 2,4 becomes 2, 2, 4.
  EXPECT_EQ(o.gnssSigma, (std::array<double, 3>{2, 2, 4}));
  // Empty names are dropped, so a,,b, leaves two entries; the camera list further down treats
  // empty pieces differently.
  EXPECT_EQ(o.testLeaveOut, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o.rollingShutterCameras, (std::vector<int>{0, 2}));
  EXPECT_FALSE(o.rollingShutterAll);
  EXPECT_EQ(o.features.maxFeatures, 500);
  EXPECT_EQ(o.gcpMeasuresFile, "m.txt");
  EXPECT_FALSE(o.adaptiveWeights);
  EXPECT_FALSE(o.useImu);
  EXPECT_EQ(o.gnssStrips, kStripsDrift);
  EXPECT_EQ(o.init.mode, 2);
  EXPECT_EQ(o.leverArm, (std::array<double, 3>{0.1, 0.2, 0.3}));
  // A single number is spread over all three angles.
  EXPECT_EQ(o.imuSigmaDeg, (std::array<double, 3>{0.05, 0.05, 0.05}));
  EXPECT_EQ(cl.cancelFile, "stop");
  EXPECT_FALSE(o.controlRules);
  // A repeated single-value option replaces the earlier value: 3, then 5.
  EXPECT_EQ(o.threads, 5);
  EXPECT_TRUE(ParseCommandLine(WithFolders({"--rolling-shutter", "all"})).options.rollingShutterAll);
  // An empty piece of the camera list is camera 0; lists add up over repeated options.
  EXPECT_EQ(ParseCommandLine(WithFolders({"--rolling-shutter", "3,,2", "--rolling-shutter", "5,"}))
                .options.rollingShutterCameras,
            (std::vector<int>{3, 0, 2, 5, 0}));

  // The defaults are read through the parser and not from a fresh AtOptions, so this also fails if
  // parsing the folders alone changes one of them.
  const AtOptions defaults = ParseCommandLine(WithFolders({})).options;
  EXPECT_EQ(defaults.gnssCrs, "EPSG:4326");
  EXPECT_EQ(defaults.gnssStrips, kStripsAuto);
  EXPECT_TRUE(defaults.controlRules);
  EXPECT_EQ(defaults.lang, "it");
  EXPECT_EQ(defaults.matching.neighbours, 20);
  EXPECT_FLOAT_EQ(defaults.recovery.ratio, 0.85f);
}

TEST(CommandLine, CameraFile) {
  testing::TempFolder folder("cmdline_camera");
  const auto good = folder.path() / "cam.bcc";
  testing::WriteText(good, "camera name  Test\nw  6000\nh  4000\nps  0.004\nc  24\nppx  3001\nppy  1999\n");
  const CommandLine cl = ParseCommandLine(WithFolders({"--camera", good.string()}));
  ASSERT_EQ(cl.mode, CommandMode::Run);
  // The checks below dereference the optional, so the test has to stop here when it is empty.
  ASSERT_TRUE(cl.options.cameraPrior);
  EXPECT_EQ(cl.options.cameraPrior->widthPx, 6000);
  // The file gives the focal length in millimetres: 24 / 0.004 = 6000 pixels. The tolerance allows
  // for rounding in the division.
  EXPECT_NEAR(cl.options.cameraPrior->focalPx, 6000, 1e-9);
  EXPECT_EQ(cl.options.cameraPrior->ppx, 3001);
  EXPECT_EQ(cl.options.cameraPrior->pixelSizeMm, 0.004);

  const CommandLine missing = ParseCommandLine(WithFolders({"--camera", (folder.path() / "none.bcc").string()}));
  EXPECT_EQ(missing.mode, CommandMode::CameraError);
  // rfind with position 0 can match only at the start, so this tests a prefix. The reason after
  // the colon is left open.
  EXPECT_EQ(missing.message.rfind("camera " + (folder.path() / "none.bcc").string() + ": ", 0), 0u);
}

TEST(CommandLine, UsageTextHasThirteenLines) {
  const std::string& text = UsageText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
  EXPECT_EQ(text.rfind("usage: trianor --images <dir> --out <dir>", 0), 0u);
}

}  // namespace
}  // namespace lumetra::at
