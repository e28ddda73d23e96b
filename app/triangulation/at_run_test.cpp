#include "app/triangulation/at_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "base/json.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "tests/support/wait_until.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;

fs::path TempFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("lumetra_at_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " " + a;
  return text;
}

TEST(TrianorArguments, PiecesFollowTheSettings) {
  RunPlace place;
  place.atFolder = "/p/at";
  place.cancelFile = "/p/at/cancel.flag";
  place.title = "flight";
  place.language = "it";
  struct Case {
    const char* name;
    void (*change)(AtSettings&, RunPlace&);
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {"defaults", [](AtSettings&, RunPlace&) {}, " --gnss-sigma 3.0000,5.0000 --max-size 0 --max-features 10000",
       nullptr},
      {"image size limited", [](AtSettings& s, RunPlace&) { s.maxSize = 2000; }, " --max-size 2000 --max-features",
       nullptr},
      {"typed focal", [](AtSettings& s, RunPlace&) { s.cameraMode = 2, s.focalMm = 83, s.pixelUm = 5.2f; },
       " --focal-px 15961.538", nullptr},
      {"no pixel size", [](AtSettings& s, RunPlace&) { s.cameraMode = 2, s.focalMm = 83; }, "--title", "--focal-px"},
      {"strips drift", [](AtSettings& s, RunPlace&) { s.gnssStrips = 2; }, " --gnss-strips drift", nullptr},
      {"strips offset", [](AtSettings& s, RunPlace&) { s.gnssStrips = 1; }, " --gnss-strips offset", nullptr},
      {"GNSS ignored drops its models",
       [](AtSettings& s, RunPlace&) { s.ignoreGnss = true, s.gnssStrips = 2, s.estimateLever = true; }, " --no-gnss",
       "--gnss-strips"},
      {"estimated lever arm", [](AtSettings& s, RunPlace&) { s.estimateLever = true; },
       " --lever-arm 0.0000,0.0000,0.0000 --lever-sigma 0.5,0.5,0.5", nullptr},
      {"deep recovery needs self-calibration",
       [](AtSettings& s, RunPlace&) { s.deepRecovery = true, s.selfCalibration = false; }, " --no-selfcal",
       "--deep-recovery"},
      {"last CRS kept with ground points in a project",
       [](AtSettings& s, RunPlace& p) {
         s.gcpFile = "/g.txt", s.gcpMeasures = "/m.txt", s.lastResultCrs = "EPSG:32633", p.projectFolder = "/p";
       },
       " --crs EPSG:32633", nullptr},
      {"last CRS not used with GNSS alone",
       [](AtSettings& s, RunPlace& p) { s.lastResultCrs = "EPSG:32633", p.projectFolder = "/p"; }, " --ecw-cache /p/immagini_ecw",
       "--crs"},
      {"excluded images", [](AtSettings& s, RunPlace&) { s.excluded = {"a.jpg"}; }, " --exclude /p/at/excluded.txt",
       nullptr},
  };
  for (const Case& c : cases) {
    AtSettings s;
    s.images = "/img";
    RunPlace p = place;
    c.change(s, p);
    const std::string line = Joined(TrianorArguments(s, p));
    EXPECT_NE(line.find(c.present), std::string::npos) << c.name << ":" << line;
    if (c.absent) {
      EXPECT_EQ(line.find(c.absent), std::string::npos) << c.name << ":" << line;
    }
    EXPECT_EQ(line.rfind(" --title flight --lang it"), line.size() - 25) << c.name;
  }
}

// Typed limits that trianor cannot use come back into its ranges; 0 keeps
// the full image size.
TEST(ClampRunLimits, LimitsComeIntoTheirRanges) {
  struct Case {
    int maxSize, maxFeatures, neighbours;
    int wantSize, wantFeatures, wantNeighbours;
  };
  for (const Case c : {Case{0, 10000, 20, 0, 10000, 20}, Case{-5, 100, 1, 0, 500, 4}, Case{50, 499, 3, 800, 500, 4},
                       Case{20001, 100001, 101, 20000, 100000, 100}, Case{4000, 8000, 12, 4000, 8000, 12}}) {
    AtSettings s;
    s.maxSize = c.maxSize;
    s.maxFeatures = c.maxFeatures;
    s.neighbours = c.neighbours;
    ClampRunLimits(s);
    EXPECT_EQ(s.maxSize, c.wantSize) << c.maxSize;
    EXPECT_EQ(s.maxFeatures, c.wantFeatures) << c.maxFeatures;
    EXPECT_EQ(s.neighbours, c.wantNeighbours) << c.neighbours;
  }
}

TEST(RunFollow, ProgressLinesMakeStepsAndMessagesAreKept) {
  const auto p = ParseProgressLine("PROGRESS features 10 200 image 10 of 200");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->key, "features");
  EXPECT_EQ(p->done, 10);
  EXPECT_EQ(p->total, 200);
  EXPECT_EQ(p->text, "image 10 of 200");
  EXPECT_EQ(AtPhaseIndex(p->key), 1);
  EXPECT_FALSE(ParseProgressLine("PROGRESS adjust 3"));
  EXPECT_FALSE(ParseProgressLine("PROGRESS " + std::string(70, 'k') + " 1 2 x"));

  const Clock::time_point t0 = Clock::now();
  RunFollow f;
  f.Reset(t0);
  f.Take("PROGRESS tracks 1 1 ", t0 + std::chrono::seconds(10));
  f.Take("PROGRESS matching 5 9 again", t0 + std::chrono::seconds(20));
  EXPECT_EQ(f.uiPhase, 3);
  EXPECT_EQ(f.phaseSeconds[3], -1);
  f.Take("PROGRESS adjust 1 7 ", t0 + std::chrono::seconds(75));
  EXPECT_EQ(f.uiPhase, 4);
  EXPECT_DOUBLE_EQ(f.phaseSeconds[3], 65);
  for (int i = 0; i < 13; ++i) f.Take("line " + std::to_string(i), t0);
  f.Take("avanzamento: 50%", t0);
  ASSERT_EQ(f.lastLines.size(), 12u);
  EXPECT_EQ(f.lastLines.front(), "line 1");
  EXPECT_EQ(f.lastLines.back(), "line 12");
}

// Progress lines as their scan reads them: blanks before the key and any blank
// after it; a key cut at 63 characters is no progress line.
TEST(RunFollow, ProgressLinesReadAsTheScanReadsThem) {
  const struct {
    std::string line;
    bool read;
    std::string key;
    int done, total;
    const char* text;
  } cases[] = {
      {"PROGRESS  features 10 200 image 10", true, "features", 10, 200, "image 10"},
      {"PROGRESS matching\t3\t7\tpair 3", true, "matching", 3, 7, "pair 3"},
      {"PROGRESS adjust 5 9", true, "adjust", 5, 9, ""},
      {"PROGRESS " + std::string(63, 'k') + "12 1 2 x", false, "", 0, 0, ""},
      {"PROGRESS " + std::string(63, 'k') + " 1 2 x", true, std::string(63, 'k'), 1, 2, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto p = ParseProgressLine(c.line);
    ASSERT_EQ(p.has_value(), c.read);
    if (!p) continue;
    EXPECT_EQ(p->key, c.key);
    EXPECT_EQ(p->done, c.done);
    EXPECT_EQ(p->total, c.total);
    EXPECT_EQ(p->text, c.text);
  }
}

TEST(RunFollow, BarAndTimeLeft) {
  const Clock::time_point t0 = Clock::now();
  RunFollow f;
  f.Reset(t0);
  f.Take("PROGRESS features 50 200 x", t0);
  f.lastProgress = t0 + std::chrono::seconds(100);
  double left = 0;
  const double share = ProgressShare(f, t0 + std::chrono::seconds(100), &left);
  EXPECT_DOUBLE_EQ(left, 300);
  EXPECT_DOUBLE_EQ(share, 50.0 / 200);
  EXPECT_EQ(FormatDuration(left), "5:00 min");
  EXPECT_EQ(FormatDuration(75), "1:15 min");
  EXPECT_EQ(FormatDuration(12.4), "12 s");
  f.total = 0;
  EXPECT_LT(ProgressShare(f, t0, &left), 0);
}

TEST(ReadAtResult, SummaryCancelAndUnreadable) {
  const fs::path folder = TempFolder("summary");
  Write(folder / "summary.json",
        R"({"ok": true, "images": 26, "oriented": 24, "points": 12345, "sigma0": 0.91, "rms_px": 0.48,
            "check": {"points": 3, "rms_m": [0.03, 0.04, 0.07]}, "crs": "EPSG:32633",
            "reasons": [{"code": "weak", "detail": "two images weak", "severity": 1}]})");
  AtResult r = ReadAtResult(folder / "summary.json", 0);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.oriented, 24);
  EXPECT_EQ(r.points, 12345);
  EXPECT_EQ(r.check.pointCount, 3);
  EXPECT_NEAR(r.check.planM, 0.05, 1e-12);
  EXPECT_NEAR(r.check.heightM, 0.07, 1e-12);
  ASSERT_EQ(r.reasons.size(), 1u);
  EXPECT_EQ(r.reasons[0].severity, 1);
  EXPECT_FALSE(ReadAtResult(folder / "summary.json", 1).ok);  // the exit code counts too
  EXPECT_EQ(ReadAtResult(folder / "summary.json", 3).message, "lmtr.at.cancelled");

  Write(folder / "summary.json", R"({"ok": true, "images": "many"})");
  EXPECT_EQ(ReadAtResult(folder / "summary.json", 0).message, "summary.json not readable (exit 0)");
  // A reason whose member has the wrong type is unreadable too, not a crash.
  Write(folder / "summary.json", R"({"ok": true, "reasons": [{"code": "weak", "severity": "high"}]})");
  EXPECT_EQ(ReadAtResult(folder / "summary.json", 0).message, "summary.json not readable (exit 0)");
  // Lists of another type, or holding elements of another type, are wrong types as well.
  for (const char* text : {R"({"ok": true, "left_out_labels": "A"})", R"({"ok": true, "left_out_labels": ["A", 2]})",
                           R"({"ok": true, "reasons": {"code": "weak"}})", R"({"ok": true, "reasons": ["weak"]})",
                           // Counts beyond what they are read into.
                           R"({"ok": true, "images": 1e300})", R"({"ok": true, "oriented": 4294967296})",
                           R"({"ok": true, "points": 9223372036854775808})",
                           R"({"ok": true, "reasons": [{"code": "weak", "severity": -1e20}]})"}) {
    Write(folder / "summary.json", text);
    r = ReadAtResult(folder / "summary.json", 0);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_EQ(r.message, "summary.json not readable (exit 0)") << text;
  }
  Write(folder / "summary.json", R"({"ok": true, "left_out_labels": ["A", "B"], "reasons": [], "images": 120.0,
                                     "points": 5000000000, "control": {"points": 1e300, "rms_m": [0.03, 0.04, 0.05]}})");
  r = ReadAtResult(folder / "summary.json", 0);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.images, 120);
  EXPECT_EQ(r.points, 5000000000LL);
  EXPECT_EQ(r.control.pointCount, 0);  // no count, no row
  EXPECT_EQ(r.leftOutLabels, (std::vector<std::string>{"A", "B"}));
  Write(folder / "summary.json", "{\"ok\": tr");
  EXPECT_FALSE(ReadAtResult(folder / "summary.json", 0).ok);
  EXPECT_EQ(ReadAtResult(folder / "missing.json", 2).message, "summary.json not readable (exit 2)");
  fs::remove_all(folder);
}

// "Open the report" and "Open the log" on a computer where nothing opens
// them: the window says so and names the file.
TEST(AerialTriangulationDialog, AReportThatNothingOpensIsNamed) {
  const fs::path folder = TempFolder("noopener");
  Write(folder / "xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(folder / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", (folder.string() + ":" + saved).c_str(), 1);
  SetUiLanguage("en");
  AerialTriangulationDialog dialog;
  EXPECT_FALSE(dialog.OpenPath(folder / "report.html"));
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_NE(dialog.openProblem.find("Nothing on this computer opens it"), std::string::npos) << dialog.openProblem;
  EXPECT_NE(dialog.openProblem.find((folder / "report.html").string()), std::string::npos) << dialog.openProblem;
  fs::remove_all(folder);
}

TEST(CountMeasuredGroundPoints, PointsOnTwoImages) {
  const fs::path folder = TempFolder("gcp");
  Write(folder / "m.txt", "# name image x y\nA i1 1 2\nA i2 3 4\nB i1 5 6\nB i1 7 8\nC i3 1\n");
  EXPECT_EQ(CountMeasuredGroundPoints(folder / "m.txt"), 1);
  EXPECT_EQ(CountMeasuredGroundPoints(folder / "none.txt"), 0);
  // Read again when the file changes; the same path and time give the count kept.
  const fs::file_time_type first = fs::last_write_time(folder / "m.txt");
  Write(folder / "m.txt", "A i1 1 2\nA i2 3 4\nB i1 5 6\nB i2 7 8\n");
  fs::last_write_time(folder / "m.txt", first + std::chrono::seconds(5));
  EXPECT_EQ(CountMeasuredGroundPoints(folder / "m.txt"), 2);
  Write(folder / "m.txt", "A i1 1 2\n");
  fs::last_write_time(folder / "m.txt", first + std::chrono::seconds(5));
  EXPECT_EQ(CountMeasuredGroundPoints(folder / "m.txt"), 2);
  fs::last_write_time(folder / "m.txt", first + std::chrono::seconds(9));
  EXPECT_EQ(CountMeasuredGroundPoints(folder / "m.txt"), 0);
  // Separated by commas, semicolons or tabs as in the other readers; a pixel
  // value that is not wholly a number leaves its line out.
  Write(folder / "m.txt", "A;i1;1;2\nA,i2,3,4\nB\ti1\t5\t6\nB i2 12x 8\n  # C i1 1 2\n# C i2 1 2\n");
  fs::last_write_time(folder / "m.txt", first + std::chrono::seconds(13));
  EXPECT_EQ(CountMeasuredGroundPoints(folder / "m.txt"), 1);
  fs::remove_all(folder);
}

// A stand-in for trianor that reports progress, honours the cancel file and
// writes its summary, so that the dialog's whole run can be followed here.
TEST(AerialTriangulationDialog, RunFollowedToItsResult) {
  const fs::path folder = TempFolder("dialog");
  fs::create_directories(folder / "images");
  const fs::path program = folder / "fake_trianor";
  Write(program,
        "#!/bin/sh\n"
        "while [ $# -gt 0 ]; do case \"$1\" in --out) out=\"$2\"; shift;; --cancel-file) cancel=\"$2\"; shift;; esac; "
        "shift; done\n"
        "echo 'PROGRESS features 1 2 image 1'\n"
        "echo 'PROGRESS adjust 1 1 '\n"
        "sleep 0.3; if [ -e \"$cancel\" ]; then exit 3; fi\n"
        "echo '{\"ok\": true, \"images\": 2, \"oriented\": 2, \"sigma0\": 1.0}' > \"$out/summary.json\"\n"
        "echo done\n");
  fs::permissions(program, fs::perms::owner_all);

  AerialTriangulationDialog dialog;
  dialog.programPath = program;
  dialog.settings.images = (folder / "images").string();
  dialog.settings.outFolder = (folder / "out").string();
  EXPECT_TRUE(dialog.StartBlocker().empty()) << dialog.StartBlocker();
  dialog.RunTriangulation();
  ASSERT_TRUE(dialog.IsRunning()) << dialog.message;
  lumetra::testing::WaitUntil([&] { return !dialog.IsRunning(); }, [&] { dialog.PollRun(); });
  ASSERT_FALSE(dialog.IsRunning());
  ASSERT_TRUE(dialog.result);
  EXPECT_TRUE(dialog.result->ok) << dialog.result->message;
  EXPECT_EQ(dialog.result->oriented, 2);
  EXPECT_EQ(dialog.follow.uiPhase, 4);
  EXPECT_TRUE(fs::exists(folder / "out" / "at_settings.json"));
  std::ifstream log(folder / "out" / "trianor.log");
  const std::string logged((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(logged.find("PROGRESS adjust 1 1"), std::string::npos);
  EXPECT_FALSE(dialog.TakeImportOrder());  // not a project run

  // A cancel asked for before the program looks gives exit code 3.
  dialog.RunTriangulation();
  dialog.RequestCancel();
  lumetra::testing::WaitUntil([&] { return !dialog.IsRunning(); }, [&] { dialog.PollRun(); });
  ASSERT_TRUE(dialog.result);
  EXPECT_FALSE(dialog.result->ok);

  // Ended by the system: the cause and the program's memory, not an exit code.
  Write(program, "#!/bin/sh\necho 'PROGRESS features 1 17 image 1'\nkill -9 $$\n");
  dialog.RunTriangulation();
  lumetra::testing::WaitUntil([&] { return !dialog.IsRunning(); }, [&] { dialog.PollRun(); });
  ASSERT_TRUE(dialog.result);
  EXPECT_FALSE(dialog.result->ok);
  EXPECT_EQ(dialog.result->message.rfind("trianor was ended by the system (SIGKILL) after using ", 0), 0u)
      << dialog.result->message;
  EXPECT_NE(dialog.result->message.find("fewer threads"), std::string::npos) << dialog.result->message;

  // A missing program is reported, never a run.
  dialog.programPath = folder / "nothing";
  dialog.RunTriangulation();
  EXPECT_FALSE(dialog.IsRunning());
  EXPECT_TRUE(dialog.showResult);
  fs::remove_all(folder);
}

// trianor is started with its arguments one by one: a folder with blanks and
// quotes reaches it whole, and one chosen with a trailing separator still
// gives its own name as the title.
TEST(AerialTriangulationDialog, ArgumentsReachTheProgramWhole) {
  const fs::path folder = TempFolder("arguments");
  const fs::path images = folder / "volo \"A\" 2026";
  fs::create_directories(images);
  const fs::path program = folder / "echo_trianor";
  const fs::path seen = folder / "seen.txt";
  Write(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + seen.string() + "\"\nexit 1\n");
  fs::permissions(program, fs::perms::owner_all);

  AerialTriangulationDialog dialog;
  dialog.programPath = program;
  dialog.settings.images = images.string() + "/";
  dialog.settings.outFolder = (folder / "out").string();
  dialog.RunTriangulation();
  ASSERT_TRUE(dialog.IsRunning()) << dialog.message;
  lumetra::testing::WaitUntil([&] { return !dialog.IsRunning(); }, [&] { dialog.PollRun(); });
  std::ifstream in(seen);
  std::vector<std::string> arguments;
  for (std::string line; std::getline(in, line);) arguments.push_back(line);
  ASSERT_GE(arguments.size(), 4u);
  EXPECT_EQ(arguments[0], "--images");
  EXPECT_EQ(arguments[1], images.string() + "/");
  const auto title = std::find(arguments.begin(), arguments.end(), "--title");
  ASSERT_NE(title, arguments.end());
  ASSERT_NE(title + 1, arguments.end());
  EXPECT_EQ(title[1], "volo \"A\" 2026");
  fs::remove_all(folder);
}

// A stand-in for trianor in the folder that says one line and fails.
fs::path FailingTrianor(const fs::path& folder) {
  const fs::path program = folder / "failing_trianor";
  Write(program, "#!/bin/sh\necho 'no images'\nexit 1\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// In a project, a run that gave no block leaves its orientation to be taken
// up again by the next start; once it holds a block a new one is made.
TEST(AerialTriangulationDialog, ProjectRunResumesItsUnfinishedOrientation) {
  namespace Layout = project::ProjectLayout;
  const fs::path project = TempFolder("project_run");
  const fs::path images = project / "photos";
  fs::create_directories(images);
  const fs::path program = FailingTrianor(project);
  const fs::path logPath = project / "lumetra.log";
  OpenLogFile(logPath);
  auto logged = [&] {
    std::ifstream in(logPath);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };

  AerialTriangulationDialog dialog;
  dialog.programPath = program;
  dialog.projectFolder = project;
  dialog.settings.images = images.string();
  dialog.settings.outFolder = Layout::OrientationsFolder(project).string();
  auto run = [&] {
    dialog.RunTriangulation();
    EXPECT_TRUE(dialog.IsRunning()) << dialog.message;
    lumetra::testing::WaitUntil([&] { return !dialog.IsRunning(); }, [&] { dialog.PollRun(); });
    EXPECT_FALSE(dialog.IsRunning());
    return dialog.orientationName;
  };

  const std::string first = run();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(dialog.atFolder, Layout::AtFolder(Layout::OrientationFolder(project, first)));
  EXPECT_NE(logged().find("[at] started: images " + images.string() + ", out " + dialog.settings.outFolder +
                          " (project)"),
            std::string::npos)
      << logged();
  EXPECT_EQ(run(), first);
  EXPECT_NE(logged().find("[at] resuming the unfinished orientation " + first), std::string::npos) << logged();

  ASSERT_TRUE(pg::PhotoBlock().Write(Layout::BlockJsonPath(Layout::OrientationFolder(project, first))));
  const std::string second = run();
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  CloseLogFile();
  fs::remove_all(project);
}

// A project run that cannot make its orientation folder never started: its
// failure shows no lines and no log of the run before it.
TEST(AerialTriangulationDialog, ARunThatCannotStartShowsNothingOfTheRunBefore) {
  namespace Layout = project::ProjectLayout;
  const fs::path folder = TempFolder("no_start");
  const fs::path images = folder / "photos";
  fs::create_directories(images);
  const fs::path program = FailingTrianor(folder);

  AerialTriangulationDialog dialog;
  dialog.programPath = program;
  dialog.settings.images = images.string();
  dialog.settings.outFolder = (folder / "out").string();
  dialog.RunTriangulation();
  ASSERT_TRUE(dialog.IsRunning()) << dialog.message;
  lumetra::testing::WaitUntil([&] { return !dialog.IsRunning(); }, [&] { dialog.PollRun(); });
  ASSERT_FALSE(dialog.IsRunning());
  ASSERT_FALSE(dialog.follow.lastLines.empty());
  ASSERT_FALSE(dialog.logFile.empty());

  // A file where the project's orientations go.
  const fs::path project = folder / "project";
  const fs::path orientations = Layout::OrientationsFolder(project);
  fs::create_directories(orientations.parent_path());
  Write(orientations, "");
  dialog.projectFolder = project;
  dialog.settings.outFolder = orientations.string();
  dialog.showResult = false;
  dialog.RunTriangulation();
  EXPECT_FALSE(dialog.IsRunning());
  EXPECT_TRUE(dialog.showResult);
  EXPECT_FALSE(dialog.result);
  EXPECT_FALSE(dialog.message.empty());
  EXPECT_TRUE(dialog.follow.lastLines.empty());
  EXPECT_TRUE(dialog.logFile.empty());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::triangulation

namespace lumetra::triangulation {
namespace {

// The images folder the orientation opens on: the latest run's own, else the
// one the dialog last opened on; an empty folder or project writes nothing.
TEST(LatestAtSettingsPath, TheGreatestFolderWithSettingsWhateverTheListingOrder) {
  namespace Layout = project::ProjectLayout;
  const fs::path project = TempFolder("latest_settings");
  EXPECT_TRUE(LatestAtSettingsPath(project).empty());
  // Folders without settings (an import, an unfinished run, a plain file) lie
  // around the two runs in every order the folder listing may give.
  for (const char* name : {"20250101_080000_import", "20250301_090000_at", "20250401_070000_at",
                           "20250501_120000_import", "20250601_101500_at", "20250701_110000_import",
                           "20250801_060000_import", "20250901_060000_import"})
    fs::create_directories(Layout::AtFolder(Layout::OrientationFolder(project, name)));
  Write(Layout::OrientationsFolder(project) / "notes.txt", "x");
  for (const char* name : {"20250301_090000_at", "20250601_101500_at"})
    Write(Layout::AtFolder(Layout::OrientationFolder(project, name)) / "at_settings.json", "{}");
  EXPECT_EQ(LatestAtSettingsPath(project),
            Layout::AtFolder(Layout::OrientationFolder(project, "20250601_101500_at")) / "at_settings.json");
  fs::remove_all(project);
}

TEST(ReadAtImagesFolder, TheLatestRunsFolderFirstThenTheDialogsFile) {
  namespace Layout = project::ProjectLayout;
  const fs::path project = TempFolder("images_folder");
  EXPECT_TRUE(ReadAtImagesFolder(project).empty());
  EXPECT_FALSE(WriteAtImagesFolder(project, ""));
  EXPECT_FALSE(WriteAtImagesFolder({}, "/flight/opened"));
  EXPECT_FALSE(fs::exists(AtImagesJsonPath(project)));
  ASSERT_TRUE(WriteAtImagesFolder(project, "/flight/opened"));
  EXPECT_EQ(ReadAtImagesFolder(project), fs::path("/flight/opened"));

  const fs::path at = Layout::AtFolder(Layout::OrientationFolder(project, "20250601_101500_at"));
  fs::create_directories(at);
  AtSettings run;
  run.images = "/flight/oriented";
  Write(at / "at_settings.json", SettingsJson(run));
  EXPECT_EQ(ReadAtImagesFolder(project), fs::path("/flight/oriented"));
  // A run's settings that name no folder, or cannot be read, give way to the dialog's file.
  run.images.clear();
  Write(at / "at_settings.json", SettingsJson(run));
  EXPECT_EQ(ReadAtImagesFolder(project), fs::path("/flight/opened"));
  Write(at / "at_settings.json", "{\"images\": ");
  EXPECT_EQ(ReadAtImagesFolder(project), fs::path("/flight/opened"));
  fs::remove_all(project);
}

TEST(SettingsJson, EveryKeyWithItsTypeSortedAndUnescaped) {
  AtSettings s;
  s.images = "/volo/citt\u00e0";
  s.focalMm = 2.4f;
  s.leverArm = {0.5f, 0, -1};
  // The project tree and the assistant read this file: every key is written
  // on every run, in ascending order, floats widened as they are held.
  const std::string text = SettingsJson(s);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"images\": \"/volo/citt\u00e0\""), std::string::npos);
  EXPECT_NE(text.find("\"focalMm\": 2.4000000953674316"), std::string::npos);
  EXPECT_NE(text.find("\"excluded\": []"), std::string::npos);
  const nlohmann::json j = nlohmann::json::parse(text);
  const char* const strings[] = {"images", "gnssFile", "gnssCrs", "gcpFile", "gcpMeasures", "cameraFile"};
  const char* const integers[] = {"gnssSource", "gnssHeights", "cameraMode", "maxSize",
                                  "maxFeatures", "neighbours", "gnssStrips"};
  const char* const booleans[] = {"crossValidation", "gcpRule",   "ignoreGnss", "subfolders",
                                  "freeCalibrated",  "noDistortion", "rollingShutter", "gnssOpk",
                                  "boresight",       "estimateLever", "refraction", "deepRecovery"};
  for (const char* key : strings) EXPECT_TRUE(j.at(key).is_string()) << key;
  for (const char* key : integers) EXPECT_TRUE(j.at(key).is_number_integer()) << key;
  for (const char* key : booleans) EXPECT_TRUE(j.at(key).is_boolean()) << key;
  for (const char* key : {"focalMm", "pixelUm"}) EXPECT_TRUE(j.at(key).is_number_float()) << key;
  ASSERT_EQ(j.at("leverArm").size(), 3u);
  EXPECT_TRUE(j.at("leverArm")[2].is_number_float());
  EXPECT_EQ(j.size(), std::size(strings) + std::size(integers) + std::size(booleans) + 4);
  // Keys in ascending byte order, one per line at two spaces.
  std::vector<std::string> keys;
  for (size_t at = text.find("\n  \""); at != std::string::npos; at = text.find("\n  \"", at + 1))
    keys.push_back(text.substr(at + 4, text.find('"', at + 4) - at - 4));
  EXPECT_EQ(keys.size(), j.size());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(ReadSettingsJson, LastRunComesBackAndAWrongTypeStopsTheReading) {
  const std::filesystem::path folder = TempFolder("settings");
  AtSettings written;
  written.images = "/flight";
  written.gnssSource = 1;
  written.gnssFile = "/gnss.txt";
  written.gnssHeights = 1;
  written.cameraMode = 2;
  written.focalMm = 35;
  written.pixelUm = 4.4f;
  written.gnssStrips = 2;
  written.leverArm = {0.1f, 0.2f, -0.3f};
  written.maxFeatures = 8000;
  written.excluded = {"a.jpg", "b.jpg"};
  // Positions from the images' georeferencing are said only when they are used.
  EXPECT_EQ(SettingsJson(written).find("gnssFrom"), std::string::npos);
  EXPECT_NE(SettingsJson(written, true).find("\"gnssFrom\": \"georef\""), std::string::npos);
  Write(folder / "at_settings.json", SettingsJson(written, true));
  AtSettings read;
  ASSERT_TRUE(ReadSettingsJson(folder / "at_settings.json", read));
  EXPECT_EQ(read.images, "/flight");
  EXPECT_EQ(read.gnssFile, "/gnss.txt");
  EXPECT_EQ(read.gnssHeights, 1);
  EXPECT_EQ(read.cameraMode, 2);
  EXPECT_FLOAT_EQ(read.pixelUm, 4.4f);
  EXPECT_EQ(read.gnssStrips, 2);
  EXPECT_FLOAT_EQ(read.leverArm[2], -0.3f);
  EXPECT_EQ(read.maxFeatures, 8000);
  EXPECT_EQ(read.excluded, written.excluded);

  // A given images folder wins; a wrong type keeps what was read before it.
  Write(folder / "at_settings.json", R"({"images": "/old", "gnssSource": 1, "gnssFile": 7, "ignoreGnss": true})");
  AtSettings partial;
  partial.images = "/given";
  ASSERT_TRUE(ReadSettingsJson(folder / "at_settings.json", partial));
  EXPECT_EQ(partial.images, "/given");
  EXPECT_EQ(partial.gnssSource, 1);
  EXPECT_TRUE(partial.gnssFile.empty());
  EXPECT_FALSE(partial.ignoreGnss);
  // The saved folder is not read when one is given, so its type does not stop
  // the reading then; read for an empty folder, a wrong type stops it there.
  Write(folder / "at_settings.json", R"({"images": 5, "gnssSource": 1})");
  for (const char* given : {"/given", ""}) {
    SCOPED_TRACE(given);
    AtSettings folderType;
    folderType.images = given;
    ASSERT_TRUE(ReadSettingsJson(folder / "at_settings.json", folderType));
    EXPECT_EQ(folderType.images, given);
    EXPECT_EQ(folderType.gnssSource, *given ? 1 : 0);
  }
  // A number its field cannot hold is read as a wrong type.
  const char* const beyond[] = {
      R"({"gnssSource": 1, "gnssHeights": 1e300, "rollingShutter": true})",
      R"({"gnssSource": 1, "gnssHeights": -2147483649, "rollingShutter": true})",
      R"({"gnssSource": 1, "cameraMode": 2, "focalMm": 1e39, "rollingShutter": true})",
  };
  for (const char* text : beyond) {
    SCOPED_TRACE(text);
    Write(folder / "at_settings.json", text);
    AtSettings huge;
    ASSERT_TRUE(ReadSettingsJson(folder / "at_settings.json", huge));
    EXPECT_EQ(huge.gnssSource, 1);
    EXPECT_EQ(huge.gnssHeights, -1);
    EXPECT_EQ(huge.focalMm, 0.0f);
    EXPECT_FALSE(huge.rollingShutter);
  }
  // A lever arm beyond a float is left as it was, and the reading goes on.
  Write(folder / "at_settings.json", R"({"leverArm": [1, 1e39, 2], "refraction": true})");
  AtSettings lever;
  ASSERT_TRUE(ReadSettingsJson(folder / "at_settings.json", lever));
  EXPECT_EQ(lever.leverArm, (std::array<float, 3>{0, 0, 0}));
  EXPECT_TRUE(lever.refraction);
  Write(folder / "at_settings.json", "{\"images\": ");
  EXPECT_FALSE(ReadSettingsJson(folder / "at_settings.json", partial));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::triangulation
