/*
 * Runs RunAerialTriangulation from start to end, mostly over tiny tagged images in a temporary
 * folder and with fake stages, so what is checked is the driver: its stage order, its choice of
 * orientation, its failure path and the way results replace those of an earlier run. MakeImages
 * and OptionsOver prepare the input, FakeStages supplies the stage table, and Recorder keeps the
 * log lines and progress keys; a test replaces single entries of the table to force its case. The
 * last tests start the built trianor program and check exit codes, console text and summary.json.
 * Many messages are compared word for word, so rewording one in the driver means changing it here
 * too.
 */
#include "tools/trianor/run.h"
#include "tools/trianor/block_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "base/atomic_file.h"
#include "base/json.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pg/bundle_view.h"
#include "tools/trianor/camera_model.h"
#include "tests/support/shared_data.h"
#include "tools/trianor/test_fixtures.h"
#include "tools/trianor/verdict.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

// What the stand-in matching gives for a candidate pair: 40 matches.
PairGeometry VerifiedPair(int a, int b) {
  PairGeometry p;
  p.imageA = a;
  p.imageB = b;
  // The matches keep their default contents; only their number matters. The 40 returns in the log
  // line that ListsTheImagesLeftOut expects ("img002*:40"), so the two change together.
  p.matches.resize(40);
  return p;
}

// A folder of small tagged images along a line, the first `withGnss` of them
// with an EXIF position.
void MakeImages(const fs::path& folder, int count, int withGnss) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    testing::TaggedImage t;
    t.items = {{"EXIF_Make", "M"}, {"EXIF_Model", "N"}, {"EXIF_FocalLength", "(8)"}};
    // The images without a position are the last ones: count 20 with withGnss 19 leaves only
    // img019 without GNSS.
    if (i < withGnss) {
      t.items["EXIF_GPSLatitude"] = "(45)";
      // A step of 0.0002 degrees of longitude is about 16 m on the ground at latitude 45.
      // Longitude 9 lies in UTM zone 32 north, which is where the EPSG:32632 of the full run comes
      // from. to_string keeps six decimals, enough for these steps.
      t.items["EXIF_GPSLongitude"] = "(" + std::to_string(9 + 0.0002 * i) + ")";
      t.items["EXIF_GPSAltitude"] = "(300)";
    }
    char name[32];
    // Padding to three digits makes the order by name the same as the order by index, which the
    // tests rely on when they take img002 to be image 2.
    std::snprintf(name, sizeof name, "img%03d.tif", i);
    // On failure ASSERT_TRUE returns from this helper only, not from the test that called it. It
    // also needs a function returning void, so a value cannot be returned from here.
    ASSERT_TRUE(testing::WriteTaggedImage(folder / name, t));
  }
}

// The options of a run over `count` such images (the first `withGnss` with a
// position) made in the folder's "images", writing to its "out".
AtOptions OptionsOver(const testing::TempFolder& folder, int count, int withGnss) {
  // The output folder is only named, not made: creating it is part of what the driver does. The
  // title stays unset, so the report takes it from the folder name "images".
  MakeImages(folder.path() / "images", count, withGnss);
  AtOptions options;
  options.imagesDir = folder.path() / "images";
  options.outDir = folder.path() / "out";
  return options;
}

// Collects what one run reports. The callbacks hold a pointer to this object, so it must stay in
// place and alive until the run has returned.
struct Recorder {
  std::vector<std::string> log;
  std::vector<std::string> keys;
  AtCallbacks callbacks() {
    AtCallbacks cb;
    cb.log = [this](const std::string& l) { log.push_back(l); };
    cb.progress = [this](const std::string& key, int, int, const std::string&) {
      // Repeats in a row count once, so keys is the sequence of stages however often each one
      // reports. A stage that came back after another would appear a second time and break the
      // comparison.
      if (keys.empty() || keys.back() != key) keys.push_back(key);
    };
    return cb;
  }
  // With a start position of 0, rfind can match only at the beginning of the line, so this is a
  // "starts with" test. It lets a test leave out a tail that varies, such as measured seconds.
  bool Logged(const std::string& prefix) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

// Stand-in stages: every image is oriented by the first orientation (except the
// last, which the recovery brings back), the adjustment converges, the writers
// write small files.
struct FakeStages {
  // Read when the orientation stage runs, not when the table is built, so a test can set it any
  // time before the run.
  bool globalFails = false;
  bool incrementalUsed = false;
  // When set, the feature stage raises this flag itself, which imitates a cancel that arrives in
  // the middle of a stage. The test must hand the same atomic to the run as its cancel flag.
  std::atomic<bool>* cancelDuringFeatures = nullptr;
  AtStages stages;

  FakeStages() {
    stages.extractFeatures = [this](const std::vector<AtImage>& images, const FeatureOptions& options,
                                    std::vector<ImageFeatures>& features, std::vector<std::string>&,
                                    const TextProgressFn& progress, CancelFlag cancel) {
      EXPECT_EQ(options.cacheFolder.filename(), "features");
      // Raised before the return statement reads the run's flag, so the stage returns false in the
      // same call, as a real stage that noticed the cancel would.
      if (cancelDuringFeatures) cancelDuringFeatures->store(true);
      features.assign(images.size(), ImageFeatures{});
      // Ten keypoints per image give the featureCount of the full run: 6 images x 10 = 60.
      for (ImageFeatures& f : features) f.keypoints.resize(10);
      progress(static_cast<int>(images.size()), static_cast<int>(images.size()), "");
      return !(cancel && cancel->load());
    };
    stages.chooseCandidatePairs = [](const std::vector<AtImage>& images, const PairMatchOptions&,
                                     const std::vector<ImageFeatures>&, const CountProgressFn& progress) {
      progress(1, 1);
      std::vector<std::pair<int, int>> pairs;
      // A chain of neighbours: n images give n - 1 pairs, so 6 images give the 5 pair statistics
      // of the full run, and a single image gives none. Taking out an inner image cuts the chain
      // in two.
      for (int i = 0; i + 1 < static_cast<int>(images.size()); ++i) pairs.emplace_back(i, i + 1);
      return pairs;
    };
    stages.matchPairs = [](const std::vector<AtImage>&, const std::vector<AtCamera>&, const std::vector<ImageFeatures>&,
                           const std::vector<std::pair<int, int>>& candidates, const PairMatchOptions&,
                           std::vector<PairGeometry>& pairs, const CountProgressFn& progress, CancelFlag,
                           std::string&, const LogFn&) {
      progress(1, 1);
      // Every candidate passes, so the whole chain hangs together. Tests that need a broken block
      // replace this stage and drop pairs.
      for (const auto& [a, b] : candidates) pairs.push_back(VerifiedPair(a, b));
      return true;
    };
    stages.buildTracks = [](const std::vector<ImageFeatures>&, const std::vector<PairGeometry>& pairs) {
      std::vector<Track> tracks;
      for (const PairGeometry& p : pairs)
        for (int k = 0; k < kMinSharedTracks; ++k) {
          // Each verified pair gets kMinSharedTracks tracks of two observations, and no track
          // spans more than one pair. Images are therefore joined only through verified pairs, and
          // the track count is the number of pairs times kMinSharedTracks.
          Track t;
          t.valid = true;
          t.position = {0, 0, 0};
          t.observations = {{p.imageA, k, 32, 24}, {p.imageB, k, 32, 24}};
          tracks.push_back(t);
        }
      return tracks;
    };
    // Shared by both orientation stages. With leaveLast the last image stays unoriented, which
    // gives the recovery exactly one image to bring back.
    auto orient = [](std::vector<AtImage>& images, InitResult& result, bool leaveLast) {
      for (size_t i = 0; i < images.size(); ++i) {
        images[i].oriented = !(leaveLast && i + 1 == images.size());
        images[i].rotation = PoseRotationFromOpk(kIdentity9);
        images[i].centre = {10.0 * i, 0, 100};
      }
      // Must agree with the flags set above: six images with the last left out give 5.
      result.images = static_cast<int>(images.size()) - (leaveLast ? 1 : 0);
      // Images 0 and 1 appear in the incremental log line as the starting pair img000 - img001.
      result.seedA = 0;
      result.seedB = 1;
    };
    // orient is captured by value because it is a local of the constructor and is gone when the
    // stage runs.
    stages.globalOrientation = [this, orient](std::vector<AtImage>& images, std::vector<AtCamera>&,
                                              const std::vector<PairGeometry>&, std::vector<Track>&,
                                              const InitOptions&, InitResult& result, std::string& error) {
      if (globalFails) {
        // This text reaches the user in one of two ways: as run.error when the mode allows no
        // other orientation, or as run.init.note when the run goes on with the incremental one.
        error = "rotations do not agree";
        return false;
      }
      orient(images, result, true);
      result.georeference = Georeference::Gnss;
      return true;
    };
    stages.incrementalOrientation = [this, orient](std::vector<AtImage>& images, std::vector<AtCamera>&,
                                                   const std::vector<PairGeometry>&, std::vector<Track>&,
                                                   std::vector<GroundPoint>&, const InitOptions&, InitResult& result,
                                                   std::string&, const CountProgressFn&, CancelFlag) {
      incrementalUsed = true;
      // One positioned image is enough to count as georeferenced, and then the last image is left
      // out as in the global stage. With no positions at all every image is oriented and the
      // reference is None, the free block.
      const bool gnss = std::any_of(images.begin(), images.end(), [](const AtImage& i) { return i.hasGnss; });
      orient(images, result, gnss);
      result.georeference = gnss ? Georeference::Gnss : Georeference::None;
      return true;
    };
    stages.recoverImages = [](AtRun& run, const std::vector<ImageFeatures>&, const std::vector<PairGeometry>&,
                              const InitOptions&, const RecoveryOptions&, const LogFn&, const CountProgressFn& progress,
                              CancelFlag) {
      progress(0, 1);
      run.recovery.tried = 1;
      // Only the images and the recovery record are touched here. run.init.images stays at 5, so
      // the 6 that the full run expects has to come from the driver adding the recovered image.
      for (size_t i = 0; i < run.images.size(); ++i)
        if (!run.images[i].oriented) {
          run.images[i].oriented = true;
          // Kind 2 is counted as "from GNSS" in the recovery's log line. The fields not given keep
          // their defaults.
          run.recovery.recovered.push_back({static_cast<int>(i), 2});
        }
    };
    stages.adjust = [](auto&, auto&, auto&, auto&, AdjustmentOptions& a, const LogFn&, const ProgressFn& progress,
                       CancelFlag) {
      progress("adjust", 1, 1, "");
      a.stages.push_back({8, 2, true, 0.4, 1.0});
      return true;
    };
    stages.computeImageStatistics = [](std::vector<AtImage>& images, auto&, auto&) {
      for (AtImage& i : images) i.tieObservations = 300;
    };
    auto touch = [](const fs::path& file) {
      // The writers may be handed a path in a folder that does not exist yet, such as the COLMAP
      // one, so the folder is made first.
      fs::create_directories(file.parent_path());
      testing::WriteText(file, "x");
      return true;
    };
    stages.writeColmap = [touch](const AtRun&, const fs::path& folder, std::string&) {
      // Only cameras.txt is made, yet the full run expects images.txt and points3D.txt among the
      // outputs as well: the driver lists the model's files on the stage's success.
      return touch(folder / "cameras.txt");
    };
    stages.writeRollingShutter = [](const AtRun&, const fs::path&, bool& wrote, std::string&) {
      // Success with wrote false means there was nothing to write. The full run's output list
      // accordingly has no entry for it.
      wrote = false;
      return true;
    };
    stages.writeOrientationsOpk = [touch](const AtRun&, const fs::path& file, std::string&) { return touch(file); };
    stages.writeCalibration = [touch](const AtRun&, const fs::path& file, std::string&) { return touch(file); };
    stages.writeBundleView = [touch](const pg::BundleView& view, const fs::path& file, std::string&) {
      EXPECT_FALSE(view.images.empty());
      return touch(file);
    };
    stages.writeReport = [touch](const AtRun&, const std::string& title, const fs::path&, const std::string& lang,
                                 const fs::path& out, std::string&) {
      EXPECT_EQ(title, "images");
      // No test chooses a language, so this is the default one. It matches the Italian stage names
      // that the full run expects.
      EXPECT_EQ(lang, "it");
      return touch(out / "report.html");
    };
  }
};

TEST(RunDriver, FullRunWithStandInStages) {
  testing::TempFolder folder("run_full");
  AtOptions options = OptionsOver(folder, 6, 6);
  // Turns on the refraction log line and the "refraction 1" line in at_models.txt, both checked
  // below.
  options.refraction = true;
  FakeStages fake;
  Recorder rec;
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, rec.callbacks(), nullptr, fake.stages)) << run.error;
  EXPECT_FALSE(fake.incrementalUsed);
  // The order is part of the contract with whoever reads the progress. The global orientation is
  // used here, since all six images have a position.
  EXPECT_EQ(rec.keys, (std::vector<std::string>{"input", "features", "retrieval", "matching", "tracks", "init",
                                                "recovery", "adjust", "output", "report"}));
  EXPECT_EQ(run.outputs,
            (std::vector<std::string>{"colmap/cameras.txt", "colmap/images.txt", "colmap/points3D.txt",
                                      "colmap/crs.txt", "colmap/at_models.txt", "orientations_opk.txt",
                                      "calibration.txt", "bundle_view.bin", "report.md", "report.html"}));
  std::vector<std::string> stages;
  for (const StageTime& s : run.stageTimes) stages.push_back(s.name);
  // Eight timed stages stand against ten progress keys: retrieval and recovery report progress but
  // have no time entry under a name of their own.
  EXPECT_EQ(stages, (std::vector<std::string>{"Lettura immagini ed EXIF", "Estrazione dei punti (SIFT)",
                                              "Corrispondenze e verifica geometrica", "Tracce dei punti di legame",
                                              "Orientamento iniziale", "Compensazione a fasci",
                                              "Scrittura dei risultati", "Rapporto"}));
  EXPECT_EQ(run.crs, "EPSG:32632");
  EXPECT_EQ(run.featureCount, 60);
  EXPECT_EQ(run.pairStats.size(), 5u);
  EXPECT_EQ(run.init.images, 6);  // five plus the recovered one
  EXPECT_TRUE(rec.Logged("recovery of the images left out: 1 tried, 1 recovered (0 from ground points, 0 on ground "
                         "points alone, 1 from GNSS, 0 in groups of their own)"));
  EXPECT_TRUE(rec.Logged("verdict: "));
  EXPECT_TRUE(rec.Logged("refraction: mean K "));
  // Only the first line is fixed, the code and its line break; whatever follows it may change
  // freely.
  EXPECT_EQ(testing::ReadText(options.outDir / "colmap" / "crs.txt").rfind("EPSG:32632\n", 0), 0u);
  EXPECT_EQ(testing::ReadText(options.outDir / "colmap" / "at_models.txt"), "refraction 1\n");
  EXPECT_TRUE(WriteSummaryJson(run, options.outDir));
  const auto json = nlohmann::json::parse(testing::ReadText(options.outDir / "summary.json"));
  EXPECT_EQ(json["ok"], true);
  EXPECT_EQ(json["oriented"], 6);
  EXPECT_EQ(json["recovered"], 1);
  EXPECT_GT(json["peak_memory_mb"].get<int64_t>(), 0);
}

// In the automatic mode the share of images without GNSS decides: 1 of 20 is 5 % and keeps the
// global orientation, 2 of 20 is 10 % and goes to the incremental one. The third case has the same
// 2 of 20 but asks for GNSS by mode, so the share no longer matters and a failure is not followed
// by another attempt.
TEST(RunDriver, OrientationChoice) {
  testing::TempFolder folder("run_choice");
  AtOptions options = OptionsOver(folder, 20, 19);
  {
    FakeStages fake;  // 1 of 20 without GNSS is not above 5 %
    AtRun run;
    EXPECT_TRUE(RunAerialTriangulation(options, run, {}, nullptr, fake.stages)) << run.error;
    EXPECT_FALSE(fake.incrementalUsed);
  }
  // One positioned image goes and one without a position is added below, so the total stays 20
  // while the images without GNSS rise from 1 to 2.
  fs::remove(folder.path() / "images" / "img000.tif");
  {
    // 2 of 20 without GNSS: incremental.
    testing::TaggedImage t;
    t.items = {{"EXIF_Make", "M"}, {"EXIF_Model", "N"}, {"EXIF_FocalLength", "(8)"}};
    ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "images" / "zz1.tif", t));
    FakeStages fake;
    Recorder rec;
    AtRun run;
    EXPECT_TRUE(RunAerialTriangulation(options, run, rec.callbacks(), nullptr, fake.stages)) << run.error;
    EXPECT_TRUE(fake.incrementalUsed);
    EXPECT_TRUE(rec.Logged("2 of 20 images without GNSS: incremental orientation"));
  }
  {
    FakeStages fake;
    fake.globalFails = true;
    // The options are shared by the three cases, so the mode is changed only in the last; the two
    // before it need the automatic choice.
    options.init.mode = 1;  // GNSS: a failure ends the run
    AtRun run;
    EXPECT_FALSE(RunAerialTriangulation(options, run, {}, nullptr, fake.stages));
    EXPECT_EQ(run.error, "rotations do not agree");
    EXPECT_FALSE(fake.incrementalUsed);
  }
}

TEST(RunDriver, AutomaticModeFallsBackToIncremental) {
  testing::TempFolder folder("run_fallback");
  AtOptions options = OptionsOver(folder, 5, 5);
  FakeStages fake;
  // All five images have a position, so the global orientation is tried first and the incremental
  // stage can only be reached through its failure.
  fake.globalFails = true;
  Recorder rec;
  AtRun run;
  EXPECT_TRUE(RunAerialTriangulation(options, run, rec.callbacks(), nullptr, fake.stages)) << run.error;
  EXPECT_TRUE(fake.incrementalUsed);
  // The run succeeds, so run.error cannot carry the reason for the change of method; the note
  // keeps it.
  EXPECT_EQ(run.init.note, "rotations do not agree");
  EXPECT_TRUE(rec.Logged("global first orientation failed (rotations do not agree): incremental orientation"));
  EXPECT_TRUE(rec.Logged("incremental orientation: 4 images, 0 intermediate adjustments, starting pair img000 - img001; "
                         "reference GNSS"));
}

TEST(RunDriver, FreeBlock) {
  testing::TempFolder folder("run_free");
  AtOptions options = OptionsOver(folder, 4, 0);
  FakeStages fake;
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr, fake.stages)) << run.error;
  EXPECT_EQ(run.crs, "LOCAL");
  // The list and the disk are checked separately: a file written but not listed, or listed but not
  // written, would each mislead whoever reads the results.
  EXPECT_EQ(std::count(run.outputs.begin(), run.outputs.end(), "colmap/crs.txt"), 0);
  EXPECT_FALSE(fs::exists(options.outDir / "colmap" / "crs.txt"));
  EXPECT_NE(std::find(run.warnings.begin(), run.warnings.end(),
                      "block without GNSS and ground control points: arbitrary frame and scale"),
            run.warnings.end());
  // The free datum must come first among the reasons, not merely be present.
  EXPECT_EQ(run.verdict.reasons.front().code, "free_datum");
}

// A folder typed with its trailing separator (as a shell completes it) still
// names the report: the stand-in report expects the title "images".
TEST(RunDriver, ImagesFolderWithTrailingSeparatorTitlesTheReport) {
  testing::TempFolder folder("run_title");
  AtOptions options = OptionsOver(folder, 4, 4);
  options.imagesDir = fs::path(options.imagesDir.string() + "/");
  FakeStages fake;
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr, fake.stages)) << run.error;
}

// How a run of the default stages ends on images without features.
constexpr const char* kNoPairs = "no image pair could be verified: no common features";

// One AtRun goes through all the endings in turn, so a field that survived from the run before,
// such as ok or error, would show up here.
TEST(RunDriver, FailuresAndCancel) {
  testing::TempFolder folder("run_fail");
  AtOptions options;
  options.imagesDir = folder.path() / "images";
  options.outDir = folder.path() / "out";
  Recorder rec;
  AtRun run;
  // The images folder does not exist yet. The run must say so in its error and, as checked below,
  // has already made the output folder by then.
  EXPECT_FALSE(RunAerialTriangulation(options, run, rec.callbacks(), nullptr));
  EXPECT_EQ(run.error, "no images (jpg, tif, ecw) in " + options.imagesDir.string());
  EXPECT_EQ(rec.log.back(), "error: " + run.error);
  EXPECT_TRUE(fs::is_directory(options.outDir));

  MakeImages(options.imagesDir, 3, 3);
  // 3 x 3 pixel images have no features, so no pair can be verified.
  EXPECT_FALSE(RunAerialTriangulation(options, run, {}, nullptr));
  EXPECT_EQ(run.error, kNoPairs);
  EXPECT_FALSE(run.ok);

  FakeStages fake;
  std::atomic<bool> cancel{false};
  // The flag handed to the stage is the one passed to the run. The stage returns false without an
  // error text, and the run must report "cancelled".
  fake.cancelDuringFeatures = &cancel;
  EXPECT_FALSE(RunAerialTriangulation(options, run, {}, &cancel, fake.stages));
  EXPECT_EQ(run.error, "cancelled");

  // A stage that is truly missing ends the run by its name; the files made
  // before it are not published, so the results of the earlier run stay as
  // a set. The default table has every stage.
  options.imagesDir = folder.path() / "images6";
  MakeImages(options.imagesDir, 6, 6);
  FakeStages complete;
  options.title = "images";
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr, complete.stages)) << run.error;
  // Kept to compare with after the failed run. The checks that they are not empty matter, since
  // two missing files could otherwise pass as equal.
  const std::string bundle = testing::ReadText(options.outDir / "bundle_view.bin");
  const std::string summary = testing::ReadText(options.outDir / "summary.json");
  ASSERT_FALSE(bundle.empty());
  ASSERT_FALSE(summary.empty());
  fs::remove(options.outDir / "report.md");
  FakeStages noReport;
  // An empty std::function is how a stage is marked as not provided.
  noReport.stages.writeReport = nullptr;
  // Writes a text other than the usual "x", so if this file reached the output folder the
  // comparison below would see it.
  noReport.stages.writeBundleView = [](const pg::BundleView&, const fs::path& path, std::string&) {
    testing::WriteText(path, "of the failed run");
    return true;
  };
  EXPECT_FALSE(RunAerialTriangulation(options, run, {}, nullptr, noReport.stages));
  EXPECT_EQ(run.error, "the report is not available in this build of trianor");
  EXPECT_EQ(testing::ReadText(options.outDir / "bundle_view.bin"), bundle);
  EXPECT_EQ(testing::ReadText(options.outDir / "summary.json"), summary);
  for (const auto& e : fs::directory_iterator(options.outDir)) {
    // rfind from position 0 gives npos when the name does not begin with ".staging.", so no
    // working folder of the failed run may remain.
    EXPECT_EQ(e.path().filename().string().rfind(".staging.", 0), std::string::npos) << e.path();
  }
  EXPECT_TRUE(DefaultStages().writeReport);
}

// A run killed while it writes its results, or stopped by a full disk,
// leaves the results of the earlier run as they were, as a set; the next
// complete run replaces them all and removes what the killed one left.
TEST(RunDriver, AKilledOrFullDiskRunKeepsTheEarlierResults) {
  testing::TempFolder folder("run_kill");
  AtOptions options = OptionsOver(folder, 6, 6);
  options.title = "images";
  const std::vector<std::string> names = {"colmap/cameras.txt", "orientations_opk.txt", "calibration.txt",
                                          "bundle_view.bin",    "report.html",          "summary.json"};
  // Reads the files in the order of names. The checks use that order: the first entry is the
  // COLMAP file, the last the summary.
  auto results = [&] {
    std::vector<std::string> texts;
    for (const std::string& n : names) texts.push_back(testing::ReadText(options.outDir / n));
    return texts;
  };
  // Each run writes its own mark into every file, so a mixed set shows.
  auto marked = [](const std::string& mark, std::function<bool()> pause = {}) {
    FakeStages fake;
    auto put = [mark](const fs::path& file) {
      fs::create_directories(file.parent_path());
      testing::WriteText(file, mark);
      return true;
    };
    fake.stages.writeColmap = [put](const AtRun&, const fs::path& folder, std::string&) { return put(folder / "cameras.txt"); };
    fake.stages.writeOrientationsOpk = [put](const AtRun&, const fs::path& file, std::string&) { return put(file); };
    fake.stages.writeCalibration = [put](const AtRun&, const fs::path& file, std::string&) { return put(file); };
    // The pause comes before the file is written, so a run held here has made its COLMAP model and
    // orientations but not its bundle view.
    fake.stages.writeBundleView = [put, pause](const pg::BundleView&, const fs::path& file, std::string& error) {
      if (pause && !pause()) {
        error = "stopped";
        return false;
      }
      return put(file);
    };
    fake.stages.writeReport = [put](const AtRun&, const std::string&, const fs::path&, const std::string&,
                                    const fs::path& out, std::string&) { return put(out / "report.html"); };
    return fake;
  };
  AtRun run;
  FakeStages first = marked("first");
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr, first.stages)) << run.error;
  const auto earlier = results();
  // Makes sure that the set to be kept really carries the first run's mark; otherwise the
  // comparisons below would prove little.
  ASSERT_EQ(earlier[0], "first");

  // Killed half way through its results: a child stops at the bundle view
  // (after the COLMAP model and the orientations) until it is killed.
  int ready[2];
  // The pipe replaces a guess at timing: the child sends one byte when it reaches the bundle view,
  // and the parent blocks until it arrives, so the kill always falls in the middle of the results.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    FakeStages second = marked("second", [&] {
      const char byte = 1;
      // _exit ends the child without running the test program's exit handlers or flushing the
      // buffers it inherited, which would otherwise print the parent's output twice.
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      // pause() returns after a handled signal, hence the loop. The return below is there only for
      // the lambda's type.
      for (;;) ::pause();
      return true;
    });
    AtRun own;
    RunAerialTriangulation(options, own, {}, nullptr, second.stages);
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so if the child dies early the read returns 0 and the
  // test fails; with that end still open it would wait for ever.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child never reached its results";
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // SIGKILL gives the child no chance to clean up, and waitpid has confirmed that it is gone. The
  // earlier set can only be intact if the new files were not put in place one by one as they were
  // made.
  EXPECT_EQ(results(), earlier);

  // A full disk at the orientations.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "orientations_opk.txt");
  FakeStages realOpk = marked("third");
  realOpk.stages.writeOrientationsOpk = DefaultStages().writeOrientationsOpk;
  EXPECT_FALSE(RunAerialTriangulation(options, run, {}, nullptr, realOpk.stages));
  // The message gives the final path in the output folder, which the user knows, and not that of a
  // working folder.
  EXPECT_EQ(run.error, "cannot write " + (options.outDir / "orientations_opk.txt").string() + ": No space left on device");
  EXPECT_EQ(results(), earlier);

  FakeStages fourth = marked("fourth");
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr, fourth.stages)) << run.error;
  const auto now = results();
  // Stops before the last name: summary.json comes from the driver and carries no mark, so it can
  // only be checked for having changed.
  for (size_t i = 0; i + 1 < names.size(); ++i) EXPECT_EQ(now[i], "fourth") << names[i];
  EXPECT_NE(now.back(), earlier.back());  // the summary of the new run
  for (const auto& e : fs::directory_iterator(options.outDir)) {
    EXPECT_NE(e.path().filename().string().rfind(".staging.", 0), 0u) << "left behind: " << e.path();
  }
}

// The output folder is checked before anything is computed, and the run
// names the cause: a file in its place, a folder that cannot be made.
TEST(RunDriver, AnUnusableOutputFolderEndsTheRunAtOnce) {
  testing::TempFolder folder("run_bad_out");
  MakeImages(folder.path() / "images", 6, 6);
  // An ordinary file serves both cases: first as the output folder itself, then as the parent in
  // which a folder cannot be made.
  testing::WriteText(folder.path() / "a-file", "x");
  struct Case {
    fs::path out;
    std::string error;
  };
  const Case cases[] = {
      {folder.path() / "a-file", "the output folder cannot be used: " + (folder.path() / "a-file").string() +
                                     " exists and is not a folder"},
      {folder.path() / "a-file" / "out", "the output folder cannot be used: cannot create the folder " +
                                             (folder.path() / "a-file" / "out").string() + ": Not a directory"},
  };
  for (const Case& c : cases) {
    AtOptions options;
    options.imagesDir = folder.path() / "images";
    options.outDir = c.out;
    FakeStages fake;
    bool featuresRan = false;
    fake.stages.extractFeatures = [&](const std::vector<AtImage>&, const FeatureOptions&, std::vector<ImageFeatures>&,
                                      std::vector<std::string>&, const TextProgressFn&, CancelFlag) {
      // If the run came this far the flag would show it, and returning false would end the run
      // there.
      featuresRan = true;
      return false;
    };
    AtRun run;
    EXPECT_FALSE(RunAerialTriangulation(options, run, {}, nullptr, fake.stages));
    EXPECT_EQ(run.error, c.error);
    EXPECT_FALSE(featuresRan);
  }
}

TEST(RunDriver, TestLeaveOutRemovesPairs) {
  testing::TempFolder folder("run_leave_out");
  AtOptions options = OptionsOver(folder, 5, 5);
  // Five images give the pairs 0-1, 1-2, 2-3 and 3-4. Leaving out img002 removes the middle two,
  // and the two that remain give the 2 * kMinSharedTracks tracks checked below.
  options.testLeaveOut = {"img002"};
  FakeStages fake;
  Recorder rec;
  AtRun run;
  // The result is deliberately not checked: without img002 no track joins the first two images to
  // the last two, and this test is only about the pairs removed.
  RunAerialTriangulation(options, run, rec.callbacks(), nullptr, fake.stages);
  EXPECT_TRUE(rec.Logged("TEST: 2 pairs of 1 images removed (--test-leave-out)"));
  EXPECT_EQ(run.trackCount, 2 * kMinSharedTracks);
}

TEST(RunDriver, ListsTheImagesLeftOut) {
  testing::TempFolder folder("run_left_out");
  AtOptions options = OptionsOver(folder, 4, 4);
  // With the recovery off, the last image stays unoriented and must be listed with its pairs.
  options.recover = false;
  FakeStages fake;
  fake.stages.matchPairs = [](const std::vector<AtImage>&, const std::vector<AtCamera>&,
                              const std::vector<ImageFeatures>&, const std::vector<std::pair<int, int>>& candidates,
                              const PairMatchOptions&, std::vector<PairGeometry>& pairs, const CountProgressFn&,
                              CancelFlag, std::string& message, const LogFn&) {
    // A message together with a true return is information, not an error: it must reach the log
    // while the run goes on.
    message = "matching: 1 pair not verified";
    for (const auto& [a, b] : candidates) {
      if (a == 1) continue;  // (1, 2) fails the verification
      pairs.push_back(VerifiedPair(b, a));  // either order
    }
    return true;
  };
  Recorder rec;
  AtRun run;
  // The stand-in orientation places img002 although no tie point joins it to
  // img000 and img001: the run names the two pieces and writes nothing.
  EXPECT_FALSE(RunAerialTriangulation(options, run, rec.callbacks(), nullptr, fake.stages));
  // The tracks come from the pairs 0-1 and 3-2 only. img003 is not oriented, so it cannot join
  // anything, and img002 is left as a piece of its own.
  EXPECT_EQ(run.error,
            "the block falls apart into 2 pieces that no tie point joins: img000, img001 (2 images); "
            "img002 (1 image); no orientation written");
  EXPECT_FALSE(fs::exists(options.outDir / "orientations_opk.txt"));
  EXPECT_TRUE(rec.Logged("matching: 1 pair not verified"));
  // img003 has the one candidate 2-3, which counts as verified although matching returned it as
  // (3, 2). The star marks img002 as oriented, and 40 is the number of matches from VerifiedPair.
  EXPECT_TRUE(rec.Logged("not oriented: img003 (GNSS), 1 candidate pairs, 1 verified (* oriented, - not verified): "
                         "img002*:40"));
  EXPECT_FALSE(rec.Logged("recovery of the images left out"));
}

// A copy adjusted on the side is not among the block's stages: a solve of it
// that stopped short is told in the line of the work done on the copy.
TEST(RunDriver, CopySolveThatDidNotConvergeIsTold) {
  testing::TempFolder folder("run_copy_solve");
  AtOptions options = OptionsOver(folder, 6, 6);
  options.deepRecovery = true;
  FakeStages fake;
  int solves = 0;
  fake.stages.adjust = [&solves](auto&, auto&, auto&, auto&, AdjustmentOptions& a, const LogFn&, const ProgressFn&,
                                 CancelFlag) {
    const bool copy = solves++ == 0;  // the recovery's copy comes before the block's own adjustment
    // The copy stops after 101 iterations without converging; the block's own solve converges
    // after 8. That difference shows which of the two a message speaks of.
    a.stages.push_back({copy ? 101 : 8, 1, !copy, 0.4, 1.0});
    a.stages.back().name = "self-calibration";
    return true;
  };
  // FakeStages leaves this entry empty, and deepRecovery makes the run use it. The images are
  // brought back in run, not in the copy.
  fake.stages.recoverOnCopy = [](AtRun&, AtRun& run, const std::vector<ImageFeatures>&,
                                 const std::vector<PairGeometry>&, const InitOptions&, const RecoveryOptions&,
                                 const LogFn&, const CountProgressFn&, CancelFlag) {
    for (size_t i = 0; i < run.images.size(); ++i)
      if (!run.images[i].oriented) {
        run.images[i].oriented = true;
        run.recovery.recovered.push_back({static_cast<int>(i), 2});
      }
  };
  Recorder rec;
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, rec.callbacks(), nullptr, fake.stages)) << run.error;
  const auto line = std::find_if(rec.log.begin(), rec.log.end(), [](const std::string& l) {
    return l.rfind("recovery of the images left out: ", 0) == 0;
  });
  ASSERT_NE(line, rec.log.end());
  // Searched for inside the line because the counts and the elapsed seconds stand before it, and
  // the seconds vary.
  EXPECT_NE(line->find(" s; the copy's self-calibration: the solve did not converge (stopped after 101 iterations)"),
            std::string::npos)
      << *line;
  // The block's own adjustment converged: no warning about it.
  EXPECT_TRUE(std::none_of(run.warnings.begin(), run.warnings.end(), [](const std::string& w) {
    return w.find("did not converge") != std::string::npos;
  }));
}

// Three parallel strips of three images (img000-002, img003-005, img006-008):
// the outer strips overlap only the middle one, so the middle strip holds the
// block together. Without it the two outer strips are two pieces, named, and
// nothing is written as one orientation.
TEST(RunDriver, ThreeStripsNeedTheMiddleStrip) {
  testing::TempFolder folder("run_three_strips");
  MakeImages(folder.path() / "images", 9, 9);
  FakeStages fake;
  fake.stages.chooseCandidatePairs = [](const std::vector<AtImage>&, const PairMatchOptions&,
                                        const std::vector<ImageFeatures>&, const CountProgressFn&) {
    std::vector<std::pair<int, int>> pairs;
    // Image i is in strip i / 3. Image 0, for example, gives 0-1 along its strip, 0-3 to the
    // middle strip and 0-6 to the far one; image 8 gives none.
    for (int i = 0; i < 9; ++i) {
      if (i % 3 != 2) pairs.emplace_back(i, i + 1);  // along a strip
      if (i + 3 < 9) pairs.emplace_back(i, i + 3);   // to the next strip
      if (i + 6 < 9) pairs.emplace_back(i, i + 6);   // outer to outer: no overlap
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  };
  fake.stages.matchPairs = [](const std::vector<AtImage>&, const std::vector<AtCamera>&,
                              const std::vector<ImageFeatures>&, const std::vector<std::pair<int, int>>& candidates,
                              const PairMatchOptions&, std::vector<PairGeometry>& pairs, const CountProgressFn&,
                              CancelFlag, std::string&, const LogFn&) {
    for (const auto& [a, b] : candidates) {
      // An index difference of 6 means one outer strip against the other. Such pairs are proposed
      // but not verified, so a candidate alone must not count as a link.
      if (b - a == 6) continue;
      pairs.push_back(VerifiedPair(a, b));
    }
    return true;
  };
  for (const bool middle : {true, false}) {
    SCOPED_TRACE(middle ? "with the middle strip" : "without the middle strip");
    AtOptions options;
    options.imagesDir = folder.path() / "images";
    // Separate output folders, so the files of the first, complete run cannot be taken for results
    // of the second.
    options.outDir = folder.path() / (middle ? "all" : "outer");
    // What remains verified is 0-1, 1-2, 6-7 and 7-8: two pieces of three images each.
    if (!middle) options.testLeaveOut = {"img003", "img004", "img005"};
    AtRun run;
    const bool ok = RunAerialTriangulation(options, run, {}, nullptr, fake.stages);
    EXPECT_EQ(ok, middle) << run.error;
    EXPECT_EQ(fs::exists(options.outDir / "orientations_opk.txt"), middle);
    EXPECT_EQ(fs::exists(options.outDir / "bundle_view.bin"), middle);
    if (!middle)
      EXPECT_EQ(run.error,
                "the block falls apart into 2 pieces that no tie point joins: img000, img001, img002 (3 images); "
                "img006, img007, img008 (3 images); no orientation written");
  }
}

// The program itself: exit codes, console lines and summary.json.
struct Program {
  int code = -1;
  std::string out;
};

// The program's output, standard error included unless `errors` is false.
Program RunTrianor(const std::string& args, const fs::path& folder, bool errors = true) {
  // Falls back to a "bin" folder relative to the working directory when the variable is not set.
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const fs::path exe = fs::path(bin ? bin : "bin") / "trianor";
  const fs::path out = folder / "stdout.txt";
  // Standard output is redirected first, so 2>&1 sends the errors to the same file. The arguments
  // go to the shell as they are, so callers must quote their own paths.
  const std::string command =
      "'" + exe.string() + "' " + args + " > '" + out.string() + "' " + (errors ? "2>&1" : "2>/dev/null");
  const int status = std::system(command.c_str());
  // The code stays -1 unless the command ended by a normal exit, and no test expects that value.
  // stdout.txt is overwritten by the next call, so its text is read here.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadText(out)};
}

// The exit codes seen here are 0 for success, 1 for a run that failed, 2 for arguments that cannot
// be used and 3 for a cancelled run.
TEST(TrianorProgram, ExitCodesAndLines) {
  testing::TempFolder folder("trianor_program");
  EXPECT_EQ(RunTrianor("", folder.path()).code, 2);
  const Program version = RunTrianor("--version", folder.path());
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("trianor ", 0), 0u);
  const Program help = RunTrianor("--help", folder.path());
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: trianor --images", 0), 0u);
  // The usage text, asked for or not, stays off standard output, which carries only the run's lines.
  EXPECT_EQ(RunTrianor("--help", folder.path(), false).out, "");
  EXPECT_EQ(RunTrianor("--bogus", folder.path(), false).out, "");
  // Help counts as a request only on its own; mixed with the arguments of a run it is an error in
  // the command line.
  EXPECT_EQ(RunTrianor("--images a --out b --help", folder.path()).code, 2);
  EXPECT_EQ(RunTrianor("--images a --out b --gcp p.txt", folder.path()).code, 2);
  // A camera file it cannot read is named with the reader's reason, alone.
  const std::string camera = (folder.path() / "none.bcc").string();
  const Program unread = RunTrianor("--images a --out b --camera '" + camera + "'", folder.path());
  EXPECT_EQ(unread.code, 2);
  EXPECT_EQ(unread.out.rfind("camera " + camera + ": ", 0), 0u) << unread.out;
  // Exactly one line: the reason must not be followed by the usage text.
  EXPECT_EQ(std::count(unread.out.begin(), unread.out.end(), '\n'), 1) << unread.out;
  // A selector that names no test runs none (selectors are case-sensitive).
  const Program none = RunTrianor("--selftest 1 GNSS", folder.path());
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");

  const fs::path images = folder.path() / "images", out = folder.path() / "out";
  MakeImages(images, 3, 3);
  const std::string args = "--images '" + images.string() + "' --out '" + out.string() + "'";
  const Program failed = RunTrianor(args, folder.path());
  EXPECT_EQ(failed.code, 1);
  // The line is the key, the two counts and the text. The text is empty here, which leaves the
  // blank before the line break.
  EXPECT_NE(failed.out.find("PROGRESS input 0 0 \n"), std::string::npos);
  EXPECT_NE(failed.out.find("error: " + std::string(kNoPairs) + "\n"), std::string::npos);
  // The elapsed seconds depend on the machine's load; the line's shape does not.
  EXPECT_THAT(failed.out, ::testing::ContainsRegex("failed after [0-9]+ s: " + std::string(kNoPairs)));
  // A run that failed still leaves its summary, with the number of images it had read.
  const auto json = nlohmann::json::parse(testing::ReadText(out / "summary.json"));
  EXPECT_EQ(json["ok"], false);
  EXPECT_EQ(json["images"], 3);

  // An empty file is enough, since its existence is the signal. It is there before the program
  // starts, so the run is cancelled from the outset.
  testing::WriteText(folder.path() / "cancel", "");
  EXPECT_EQ(RunTrianor(args + " --cancel-file '" + (folder.path() / "cancel").string() + "'", folder.path()).code, 3);
}

// A cancel asked for while one photograph's features are being detected (which
// does not look at the flag) still ends with exit 3 and a summary.json that
// says the run was cancelled, whether the run stops itself or overruns the
// grace time.
TEST(TrianorProgram, CancelDuringFeatureDetectionLeavesACancelledSummary) {
  LUMETRA_REQUIRE_SHARED(photos, "data/photos/seneca_repeat");
  testing::TempFolder folder("trianor_cancel_late");
  const fs::path out = folder.path() / "out", cancel = folder.path() / "cancel", log = folder.path() / "log.txt";
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const fs::path exe = fs::path(bin ? bin : "bin") / "trianor";
  // The cancel file appears once the first photograph's detection has begun.
  const std::string script =
      "'" + exe.string() + "' --images '" + photos.string() + "' --out '" + out.string() +
      "' --threads 1 --cancel-file '" + cancel.string() + "' > '" + log.string() + "' 2>&1 & pid=$!; " +
      "for i in $(seq 1 1200); do grep -q 'PROGRESS features 0 ' '" + log.string() +
      "' && break; sleep 0.05; done; touch '" + cancel.string() + "'; wait $pid";
  // The script looks for the first features line up to 1200 times, 0.05 s apart, so for about a
  // minute, and then creates the cancel file in any case. Its last command, wait, passes on the
  // program's exit code as its own.
  const fs::path runner = folder.path() / "cancel_late.sh";
  testing::WriteText(runner, script + "\n");
  // Running the script from a file keeps its single quotes intact; on a command line they would
  // have to be quoted a second time.
  const int status = std::system(("bash '" + runner.string() + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << testing::ReadText(log);
  const std::string console = testing::ReadText(log);
  EXPECT_NE(console.find("error: cancelled\n"), std::string::npos) << console;
  EXPECT_THAT(console, ::testing::ContainsRegex("failed after [0-9]+ s: cancelled"));
  ASSERT_TRUE(fs::exists(out / "summary.json")) << console;
  const auto json = nlohmann::json::parse(testing::ReadText(out / "summary.json"));
  EXPECT_EQ(json["ok"], false);
  EXPECT_EQ(json["error"], "cancelled");
  // A cancelled run has no results to judge, and its verdict must still not read as good.
  EXPECT_EQ(json["verdict"], "problem");
}

}  // namespace
}  // namespace lumetra::at
