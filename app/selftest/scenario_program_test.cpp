// The development build run on its self-test options: each scenario in the
// real program under the X display, ending with the exit code of its verdict.
//
// Sections, in order:
//   - fixtures: programs, projects and datasets
//   - frame budget, navigation surface and map update refusals
//   - CAD scenarios: user guide, folders in use, the project life cycle
//   - support, levels, contours and heights scenarios
//   - ground points, triage and the AI assistant
//   - turned plan, navigation surface and alignment, CAD eye bench
//   - relink, graph, dense network, side click, 3D view elevation and terrain
//   - dense area, full ortho, GIS import, EO table, CAD UI and tutorial
//   - visit and shots scenarios
#include <gdal.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "app/dense/dense_controller.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/photo_block.h"
#include "pg/terrain/dtm_raster.h"
#include "base/process.h"
#include "project/layout.h"
#include "synthetic_old_map.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"
#include "tests/support/virtual_display.h"
#include "tools/octor/test_las.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path BinFolder() {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  return fs::absolute(bin ? bin : "bin");
}

// A program folder of its own beside the build's: the development build as a
// hard link (so that it finds its neighbours here), the build's other files
// as links, and a minimal user guide in English and Italian.
class ProgramFolder {
 public:
  explicit ProgramFolder(bool withGuide) {
    path_ = BinFolder().parent_path() / ("selftest-program-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
    for (const fs::directory_entry& entry : fs::directory_iterator(BinFolder())) {
      const fs::path name = entry.path().filename();
      if (name == "LumetraDev") {
        fs::create_hard_link(entry.path(), path_ / name, ec);
        if (ec) fs::copy_file(entry.path(), path_ / name, ec);
      } else if (name != "manual") {
        fs::create_symlink(entry.path(), path_ / name, ec);
      }
    }
    if (!withGuide) return;
    for (const char* language : {"", "it"}) {
      fs::create_directories(path_ / "manual" / language);
      std::ofstream(path_ / "manual" / language / "index.html")
          << "<html><body><h2 id=\"shortcuts\">Keys</h2><h2 id=\"from-lumetra64\">From Lumetra64</h2>"
             "<h2 id=\"troubleshooting\">Troubleshooting</h2></body></html>\n";
    }
  }
  ~ProgramFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path Program() const { return path_ / "LumetraDev"; }
  const fs::path& Folder() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

struct ProgramResult {
  int exitCode = -1;
  std::string log;  // standard error: the program's log lines
};

ProgramResult RunProgram(const fs::path& program, const TestFolder& home, std::vector<std::string> args,
                         std::chrono::seconds timeLimit = std::chrono::seconds(90),
                         std::vector<std::pair<std::string, std::string>> environment = {}) {
  lumetra::base::ProcessOptions options;
  options.argv = {program.string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment = {{"XDG_CONFIG_HOME", home.path().string()},
                         {"HOME", home.path().string()},
                         {"LUMETRA_SERVICE_URL", ""},
                         // Each test runs the program on an X server of its own, so that
                         // tests run side by side.
                         {"DISPLAY", UseOwnDisplay()}};
  // One drawing thread unless the case asks for more: a scenario that counts
  // the frames of a move gives its own.
  const bool threadsGiven = std::any_of(environment.begin(), environment.end(),
                                        [](const auto& entry) { return entry.first == "LP_NUM_THREADS"; });
  if (!threadsGiven) options.environment.emplace_back("LP_NUM_THREADS", SoftwareRendererThreads("1"));
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.stdoutMode = lumetra::base::ChildStream::kDiscard;
  options.timeLimit = timeLimit;
  const auto start = std::chrono::steady_clock::now();
  const lumetra::base::ProcessResult result = lumetra::base::RunProcess(options);
  ProgramResult run;
  run.exitCode = result.started && result.signal == 0 ? result.exitCode : -1;
  run.log = result.errors;
  // The checked lines and the run's time go to the test's output, which ctest
  // keeps for passed cases too: how near the frame and time checks came to
  // their limits can be read in the log of any run.
  std::istringstream lines(run.log);
  for (std::string line; std::getline(lines, line);) {
    const auto endsWith = [&line](const std::string& end) {
      return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith(": PASS") || endsWith(": FAIL")) std::cout << line << "\n";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[run] " << program.filename().string() << (args.empty() ? "" : " " + args.front()) << ": exit "
            << run.exitCode << " after " << std::fixed << std::setprecision(1) << seconds << " s" << std::endl;
  return run;
}

bool HaveDisplay() { return !UseOwnDisplay().empty(); }

// The scenarios that run for a minute or more wait for "make selftest-all",
// which sets LUMETRA_SELFTEST_LONG=1; the suite's own run skips them.
bool LongScenariosWanted() {
  const char* wanted = std::getenv("LUMETRA_SELFTEST_LONG");
  return wanted && std::string(wanted) == "1";
}
#define SKIP_UNLESS_LONG_SCENARIOS()                                                         \
  if (!LongScenariosWanted()) GTEST_SKIP() << "a long scenario: make selftest-all runs it"; \
  static_assert(true)

TEST(SelfTestProgram, FrameBudgetWithoutScenario) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  // "--smoke 3" alone draws three frames and ends passed, writing the
  // picture of each.
  const fs::path shot = home.path() / "main.bmp";
  const ProgramResult frames = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke", "3", "--screenshot", shot.string()});
  EXPECT_EQ(frames.exitCode, 0) << frames.log;
  EXPECT_THAT(frames.log, HasSubstr("=== Lumetra exit code 0"));
  const std::string bmp = ReadWholeFile(shot);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The window of a smoke run has the default smoke size, 1600 x 900.
  EXPECT_EQ(static_cast<unsigned char>(bmp[18]) | static_cast<unsigned char>(bmp[19]) << 8, 1600);
  EXPECT_EQ(static_cast<unsigned char>(bmp[22]) | static_cast<unsigned char>(bmp[23]) << 8, 900);
}

// The navigation surface scenario works on a copy: a project in the
// operator's projects folder is refused before anything is opened.
TEST(SelfTestProgram, NavSurfScenarioRefusesTheOperatorsProjects) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = home.path() / "LUMETRA PROGETTI" / "block";
  const ProgramResult run =
      RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-navsurf", (home.path() / "shots").string(), project.string()});
  EXPECT_EQ(run.exitCode, 2) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[smoke-navsurf] FAIL: takes a copy, not " + project.string()));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-navsurf] first stereo view")));
  EXPECT_FALSE(fs::exists(home.path() / "shots"));
  EXPECT_THAT(run.log, HasSubstr("=== Lumetra exit code 2"));
}

// The map-update scenario runs in the program from its four words: a copy
// folder that exists already ends it before anything is copied.
TEST(SelfTestProgram, MapUpdateScenarioRefusesAnExistingCopy) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path copy = home.path() / "copy";
  fs::create_directories(copy);
  std::ofstream(home.path() / "old.dxf") << "0\nEOF\n";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-map-update", copy.string(), home.path().string(), "-",
                                        (home.path() / "old.dxf").string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.log, HasSubstr("[smoke-map-update] FAIL: the folder exists already: the run works on a new copy"));
  EXPECT_TRUE(fs::is_empty(copy));
}

// The whole map-update road on a copy of the sample project: its old map
// (contours and spot heights 0.6 m below the sample's terrain, two spot
// heights displaced) analysed on the terrain, corrected, worked on in the
// map's system and the system kept when the copy opens again.
TEST(SelfTestProgram, MapUpdateScenarioPassesOnTheSamplesOldMap) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path sample = home.path() / "sample";
  lumetra::base::ProcessOptions maker;
  maker.argv = {(BinFolder().parent_path() / "tests" / "make_synthetic_project").string(), sample.string(),
                "--prepare", "--project", "Sample"};
  maker.stdoutMode = lumetra::base::ChildStream::kDiscard;
  ASSERT_TRUE(lumetra::base::RunProcess(maker).Succeeded());
  const fs::path products = lumetra::project::ProjectLayout::ActiveProductsFolder(sample);
  ASSERT_FALSE(products.empty());
  const fs::path terrain = products.parent_path() / "truth" / "terrain.tif";
  lumetra::synthetic::SyntheticOldMap map;
  std::string error;
  ASSERT_TRUE(lumetra::synthetic::WriteSyntheticOldMap(terrain, home.path() / "old.dxf", map, &error)) << error;
  const fs::path copy = home.path() / "copy";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-map-update", copy.string(), sample.string(), terrain.string(),
                                        (home.path() / "old.dxf").string()},
                                       std::chrono::seconds(300));
  for (const char* line : {"[smoke-map-update] analysed (PASS): Analysis done in ",
                           "[smoke-map-update] corrected: Done: ", "[smoke-map-update] map system check: PASS",
                           "[smoke-map-update] the map's system kept with the project (PASS)",
                           "[smoke-map-update] PASS"})
    EXPECT_THAT(run.log, HasSubstr(line));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const fs::path out = copy / "aggiornamento_cartografia" / "old";
  EXPECT_TRUE(fs::is_regular_file(out / "report.html"));
  EXPECT_TRUE(fs::is_regular_file(out / "old_corretta.dxf"));
}

TEST(SelfTestProgram, CadScenarioWithoutUserGuideCreatesNoProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  ProgramFolder program(false);
  const fs::path work = home.path() / "work";
  const ProgramResult run = RunProgram(program.Program(), home, {"--smoke-cad", work.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.log, HasSubstr("[smoke-cad] help: no user guide for it"));
  EXPECT_THAT(run.log, HasSubstr("[smoke-cad] FAIL at the user guide"));
  EXPECT_FALSE(fs::exists(work));
}

TEST(SelfTestProgram, CadScenarioRefusesAFolderInUse) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  ProgramFolder program(true);
  const fs::path work = home.path() / "work";
  fs::create_directories(work);
  std::ofstream(work / "someone-elses.txt") << "keep me\n";
  const ProgramResult run = RunProgram(program.Program(), home, {"--smoke-cad", work.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.log, HasSubstr("create failed: folder already exists and is not empty: "));
  EXPECT_EQ(ReadWholeFile(work / "someone-elses.txt"), "keep me\n");
}

TEST(SelfTestProgram, CadScenarioProjectLifeCycleAndCommandLine) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  ProgramFolder program(true);
  const fs::path work = home.path() / "work";
  const fs::path shot = home.path() / "triad.bmp";
  const ProgramResult run = RunProgram(program.Program(), home, {"--smoke-cad", work.string(), "--screenshot", shot.string()});
  std::vector<std::string> missing;
  for (const char* line : {
           "[smoke-cad] help: user guide en/it, anchors, jump pages, F1 -> PASS",
           "[smoke-cad] created ",
           "[smoke-cad] dialog over the triad: triad drawn, on top 'Smoke: a dialog over the drawing###SmokeCover': PASS",
           "-> PASS\n",  // the point symbol
           "[smoke-cad] libdrafcore.so still loaded after close",
           "[smoke-cad] reopened, engine=Lumetra, drawable entities=1",
           "[smoke-cad] stereo-project.json after save and reopen: unchanged",
           "[smoke-cad] F3 during LINE, keyboard on the command line 1: snap ",
           "[smoke-cad] F3 again: snap back to ",
           "[smoke-cad] one Esc on the command line: the command ended: PASS",
           "[smoke-cad] typed LINE 10,10 50,30: entities 1 -> 2, tool prompt shown=yes",
           "[smoke-cad] cad-eye: PASS",
           "[smoke-cad] features: active=EDIFC layer=EDIFC coded=yes id=",
           " window=yes typed=yes nome=Municipio uso=02 rules=0",
           "[smoke-cad] features: alias CHIUS -> TOMB01, layer CHIUSINI",
           "[smoke-cad] features: store on disk read, records=1",
           "[smoke-cad] GeoPackage feature fields: polygons=yes code=yes uso=yes nome=yes",
           "[smoke-cad] DXF feature XDATA: appid=yes xdata=yes value=yes",
           "[smoke-cad] features after re-import: imported records 1, import tags left 0",
           "[smoke-cad] cad round trip: PASS",
           "[smoke-cad] ortho export: IMAGE=yes IMAGEDEF=yes copy=yes dwg bytes=",
           " images=1 coded entities=",
           "[smoke-cad] dwg import: PASS",
           "[smoke-cad] zav import: PASS",
           "[smoke-cad] point dressing: no style 0, with the code ",
           "[smoke-cad] vertex on the side, off: line drawn yes, polyline 3 -> 3 vertices -> PASS",
           "[smoke-cad] vertex on the side, 2D: line drawn yes, polyline 3 -> 4 vertices (new vertex ",
           "[smoke-cad] vertex on the side, undo: the first leaves 1 lines (were 1) and 4 vertices, the second 3 "
           "vertices (were 3) -> PASS",
           "[smoke-cad] vertex on the side, 3D: line drawn yes, polyline 3 -> 4 vertices (new vertex ",
           "[smoke-cad] vertex on the side, 2D on an intersection: snapped at 40.000 0.000 14.000;",
           "[smoke-cad] vertex on the side, 3D on an intersection: snapped at 60.000 0.000 ",
           "[smoke-cad] tilted circle, circle on the mouth of a pipe: normal ",
           "[smoke-cad] tilted circle, arc centre-start-end on the mouth: ",
           "[smoke-cad] tilted circle, circle on a 10 degree slope: normal 0.0000 0.0000 1.0000",
           "[smoke-cad] pipe mouth, wall at 60 degrees, known size 480 mm: measured ",
           "[smoke-cad] pipe mouth, two points only: nothing drawn, told \"",
           "[smoke-cad] tilted circle: pictures in ",
           "[smoke-cad] PASS\n",
       }) {
    if (run.log.find(line) == std::string::npos) missing.push_back(line);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty()) << run.log;
  EXPECT_EQ(run.log.find("FAIL at"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(work / "stereo-project.json"), lumetra::selftest::kStereoProjectFixture);
  EXPECT_EQ(ReadWholeFile(shot).substr(0, 2), "BM");
  // The picture copied beside the exported DXF, which references it.
  EXPECT_TRUE(fs::is_regular_file(work / "export_ortho_ortofoto" / "smoke_ortho_ortho.tif"));
  // Every edge run, tilted circle and pipe mouth passed, and the scenario with them.
  EXPECT_EQ(run.log.find("-> FAIL"), std::string::npos) << run.log;
  for (const char* picture : {"tilted_plan.bmp", "tilted_side.bmp"})
    EXPECT_EQ(ReadWholeFile(work / picture).substr(0, 2), "BM") << picture;
  EXPECT_EQ(run.exitCode, 0);
}

// The drawing levels scenario on a new folder: every check line it prints,
// its passed end, the project it leaves and the panel's picture beside it.
TEST(SelfTestProgram, SupportScenarioBuildsThePackageAndUploadsTheMadeUpReport) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  const char* checks[] = {"package written: ", "package beside the made-up folder, not in Documents",
                          "package holds finestra.png: ", "package holds Lumetra.log: ",
                          "package holds Lumetra.prev.log: ", "package holds settings.json: ",
                          "package holds computer.txt: ", "package holds commento.txt: ",
                          "package holds crash/lmtr-20261028-120000-1.txt: ", "the comment is the operator's",
                          "the picture is a PNG"};
  {
    TestFolder home;
    const fs::path work = home.path() / "supporto";
    const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-support", work.string()});
    for (const char* check : checks) EXPECT_THAT(run.log, HasSubstr(std::string("[smoke-support] PASS ") + check));
    EXPECT_THAT(run.log, HasSubstr("[smoke-support] no local server: the upload is not tried"));
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-support] FAIL")));
    EXPECT_EQ(run.exitCode, 0) << run.log;
    for (const char* picture : {"1_dialog.bmp", "2_created.bmp", "3_crash_question.bmp"})
      EXPECT_EQ(ReadWholeFile(work / picture).substr(0, 2), "BM") << picture;
  }
  // A service on this computer takes the made-up report.
  std::string uploaded;
  lumetra::testing::LoopbackHttpServer server([&](const lumetra::testing::HttpRequestSeen& r) {
    if (r.path == "/api/crash-report") uploaded = r.body;
    return lumetra::testing::HttpAnswer{200, "{}", "Content-Type: application/json\r\n"};
  });
  TestFolder home;
  const fs::path work = home.path() / "supporto";
  const ProgramResult run =
      RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-support", work.string(), server.BaseUrl()});
  EXPECT_THAT(run.log, HasSubstr("[smoke-support] PASS server on this computer: " + server.BaseUrl()));
  EXPECT_THAT(run.log, HasSubstr("[smoke-support] PASS crash report accepted by the server: sent 1, failed 0"));
  EXPECT_THAT(run.log, HasSubstr("[smoke-support] PASS report moved to crash/sent"));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_THAT(uploaded, HasSubstr("lmtr-20261028-120000-1"));
  // An address elsewhere is refused and nothing is uploaded.
  TestFolder other;
  const ProgramResult away = RunProgram(BinFolder() / "LumetraDev", other,
                                        {"--smoke-support", (other.path() / "s").string(), "https://example.com"});
  EXPECT_THAT(away.log, HasSubstr("[smoke-support] FAIL server on this computer: https://example.com"));
  EXPECT_NE(away.exitCode, 0);
}

TEST(SelfTestProgram, LevelsScenarioOnANewProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path work = home.path() / "livelli";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-levels", work.string()},
                                       std::chrono::seconds(120));
  std::vector<std::string> missing;
  for (const char* line : {
           "motore con i disegni a livelli",
           "disegno di base scritto",
           "base caricata come riferimento ",
           "albero con base e attivo",
           "caricare il riferimento non chiede di salvare",
           "il file dell'attivo ha solo le sue entita'",
           "la base e' inalterata",
           "base modificabile ",
           "il modificabile non e' bloccato",
           "la correzione e' nel file della base, coi suoi nomi",
           "l'attivo non ha ricevuto la correzione",
           "livello sopra attivo ",
           "il progetto apre il livello nuovo",
           "base e vecchio attivo restano accanto",
           "progetto riaperto ",
           "dopo la riapertura: tre disegni, lo stesso attivo",
           "la base resta modificabile",
           "GeoJSON preparato come disegno (2 entita') ",
           "carta GIS caricata come riferimento ",
           "importazione GIS avviata",
           "due entita' con il codice del layer GIS (2)",
           "l'attributo uso=residenziale e' nell'archivio dei codici",
           "un secondo riferimento durante il caricamento: rifiutato e pannello aperto",
           "il primo riferimento caricato",
       }) {
    if (run.log.find(std::string("[smoke-levels] ok    ") + line) == std::string::npos) missing.push_back(line);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty()) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[smoke-levels] PASS"));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(fs::is_regular_file(work / "cad" / "livelli" / "base.vec"));
  EXPECT_EQ(ReadWholeFile(work / "dati" / "carta.geojson").size(), 371u);
  // The references' conversion leaves no temporary drawing or side file behind.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(work / "cad" / "xrefs", ec))
    EXPECT_EQ(entry.path().filename().string().rfind("_xref_temp", 0), std::string::npos) << entry.path();
  EXPECT_EQ(ReadWholeFile(home.path() / "livelli_pannello.bmp").substr(0, 2), "BM");
}

// The working folder written with a trailing separator, as a shell completes
// it: the panel's picture still lands beside the folder under its name, not
// inside the project as "_pannello.bmp".
TEST(SelfTestProgram, LevelsScenarioOnAFolderWrittenWithATrailingSeparator) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path work = home.path() / "livelli";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-levels", work.string() + "/"},
                                       std::chrono::seconds(120));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(ReadWholeFile(home.path() / "livelli_pannello.bmp").substr(0, 2), "BM");
  EXPECT_FALSE(fs::exists(work / "_pannello.bmp"));
}

// A folder that holds anything is never taken for the scenario's project.
TEST(SelfTestProgram, LevelsScenarioRefusesAFolderInUse) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path work = home.path() / "livelli";
  fs::create_directories(work);
  std::ofstream(work / "someone-elses.txt") << "keep me\n";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-levels", work.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.log, HasSubstr("non e' vuota: mai su progetti veri"));
  EXPECT_THAT(run.log, HasSubstr("[smoke-levels] FAIL"));
  EXPECT_EQ(ReadWholeFile(work / "someone-elses.txt"), "keep me\n");
  EXPECT_FALSE(fs::exists(work / "manifest.json"));
}

// A round hill 10 m high on a 60 m square at 0.5 m cells, west-south corner
// at (1000, 2000) (the test LAS files hold coordinates in millimetres within
// 32 bits).
double HillHeight(double x, double y) {
  const double dx = x - 1030, dy = y - 2030;
  return 100 + 10 * std::exp(-(dx * dx + dy * dy) / (2 * 12.0 * 12.0));
}

// A dense layer (named as the base cloud, or as a dense cloud): the octree that
// the build's octor makes from the hill's points, and, when asked, its ground
// saved beside it.
fs::path MakeHillLayer(const fs::path& folder, bool saveGround) {
  fs::create_directories(folder);
  std::vector<lumetra::pg::LasPoint> points;
  for (int row = 0; row <= 60; ++row) {
    for (int col = 0; col <= 60; ++col) {
      lumetra::pg::LasPoint p;
      p.x = 1000 + col;
      p.y = 2000 + row;
      p.z = HillHeight(p.x, p.y);
      p.red = p.green = p.blue = 30000;
      points.push_back(p);
    }
  }
  const fs::path las = folder.parent_path() / "hill.las";
  lumetra::octree::testing::WriteTestLas(las, 2, points);
  lumetra::base::ProcessOptions options;
  options.argv = {(BinFolder() / "octor").string(), "--input", las.string(), "--output", folder.string(),
                  "--in-memory"};
  options.stdoutMode = lumetra::base::ChildStream::kDiscard;
  options.timeLimit = std::chrono::seconds(60);
  const lumetra::base::ProcessResult built = lumetra::base::RunProcess(options);
  if (!built.started || built.signal != 0 || built.exitCode != 0) return {};
  if (!saveGround) return folder;

  lumetra::terrain::GroundDtmRaster ground;
  ground.valid = true;
  ground.originX = 1000;
  ground.originY = 2000;
  ground.cellSize = 0.5;
  ground.width = ground.height = 120;
  for (int row = 0; row < ground.height; ++row)
    for (int col = 0; col < ground.width; ++col)
      ground.heights.push_back(static_cast<float>(HillHeight(ground.CellCentreX(col), ground.CellCentreY(row))));
  std::string error;
  if (!lumetra::terrain::SaveTerrain(folder, ground, {}, nullptr, error)) return {};
  return folder;
}

// The contour lines scenario on a new project that receives the layer as the
// cloud it shows: every check line, the three DXF files and the pictures.
// The two folders are written on the command line followed by `written`.
void RunContoursScenario(const fs::path& layer, const TestFolder& home, const std::vector<std::string>& alsoLogged,
                         const std::string& written = "") {
  const fs::path project = home.path() / "contours";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-contours", project.string() + written,
                                       layer.string() + written}, std::chrono::seconds(180));
  std::vector<std::string> missing;
  std::vector<std::string> lines = {
      "layer ", "Cloud > Contour lines opened: the ground filter runs", "ground filtered (PASS)", "drawn: ",
      "Layers panel: ", "close on the elevation at 10", "undo: ", "Layers panel after undo: 0 entities",
      "area ", "DTM to DXF: step 0.500 m, faces ", "[smoke-contours] PASS",
  };
  lines.insert(lines.end(), alsoLogged.begin(), alsoLogged.end());
  for (const std::string& line : lines) {
    if (run.log.find("[smoke-contours] " + line) == std::string::npos && run.log.find(line) == std::string::npos)
      missing.push_back(line);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty()) << run.log;
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-contours] FAIL")));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* dxf : {"dtm_faces.dxf", "dtm_points.dxf", "dtm_simplified.dxf"}) {
    const std::string text = ReadWholeFile(project / dxf);
    EXPECT_THAT(text, HasSubstr("EOF")) << dxf;
  }
  for (const char* shot : {"contours_window", "contours_drawn", "contours_label", "contours_undone", "contours_area",
                           "dtm_dxf_simplified_result", "dtm_dxf_window", "dense_result"})
    EXPECT_EQ(ReadWholeFile(project / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

// The base cloud, with a ground saved beside it (without its mask, so it is
// filtered again).
TEST(SelfTestProgram, ContoursScenarioOnABaseCloud) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path layer = MakeHillLayer(home.path() / "layers" / "nuvola_base", true);
  ASSERT_FALSE(layer.empty()) << "octor or the terrain failed";
  RunContoursScenario(layer, home, {"[contours] panel opened on the shown cloud "});
}

// Both folders written with a trailing separator, as a shell completes them:
// the project still takes its folder's name, and the layer is copied into the
// products under its own folder's name and shown from there.
TEST(SelfTestProgram, ContoursScenarioOnFoldersWrittenWithATrailingSeparator) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path layer = MakeHillLayer(home.path() / "layers" / "nuvola_base", true);
  ASSERT_FALSE(layer.empty()) << "octor or the terrain failed";
  RunContoursScenario(layer, home, {"[contours] panel opened on the shown cloud "}, "/");
  const fs::path products = lumetra::project::ProjectLayout::ActiveProductsFolder(home.path() / "contours");
  ASSERT_FALSE(products.empty());
  EXPECT_TRUE(fs::is_regular_file(products / "nuvola_base" / "octree" / "octree_metadata.json"));
  EXPECT_TRUE(fs::is_regular_file(products / "nuvola_base" / "dtm.tif"));
  EXPECT_EQ(ReadWholeFile(products / "shown.txt"), "nuvola_base\n");
}

// A dense cloud shown in the plan, no ground saved yet: the contour lines are
// opened on it, and its ground is filtered from its own points.
TEST(SelfTestProgram, ContoursScenarioOnADenseCloud) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path layer = MakeHillLayer(home.path() / "layers" / "densa", false);
  ASSERT_FALSE(layer.empty()) << "octor failed";
  RunContoursScenario(layer, home, {"[contours] panel opened on the shown cloud ",
                                    "[contours] ground: SMRF (photogrammetry, dry run) on "});
  // The ground the filter kept beside the project's cloud is the hill's.
  const fs::path kept = lumetra::project::ProjectLayout::ActiveProductsFolder(home.path() / "contours") / "densa";
  lumetra::terrain::GroundDtmRaster ground;
  std::string error;
  ASSERT_TRUE(lumetra::terrain::LoadSavedTerrain(kept, ground, {}, nullptr, error)) << error;
  double worst = 0;
  int cells = 0;
  for (int row = 0; row < ground.height; ++row)
    for (int col = 0; col < ground.width; ++col) {
      const double x = ground.CellCentreX(col), y = ground.CellCentreY(row);
      const float z = ground.heights[static_cast<size_t>(row) * ground.width + col];
      if (!std::isfinite(z) || x < 1002 || x > 1058 || y < 2002 || y > 2058) continue;
      worst = std::max(worst, std::abs(z - HillHeight(x, y)));
      ++cells;
    }
  EXPECT_GT(cells, 1000);
  EXPECT_LT(worst, 0.2);
}

// A folder that exists is never made the scenario's project, and a layer
// without an octree is refused before anything is made.
TEST(SelfTestProgram, ContoursScenarioRefusals) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path existing = home.path() / "existing";
  fs::create_directories(existing);
  const fs::path empty = home.path() / "nuvola_base";
  fs::create_directories(empty);
  struct Case {
    fs::path project;
    const char* reason;
  };
  const Case cases[] = {
      {existing, "the folder exists already: the run makes a new project"},
      {home.path() / "new", "the dense layer has no octree"},
  };
  for (const Case& c : cases) {
    const ProgramResult run =
        RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-contours", c.project.string(), empty.string()});
    EXPECT_EQ(run.exitCode, 2) << run.log;
    EXPECT_THAT(run.log, HasSubstr(std::string("[smoke-contours] FAIL: ") + c.reason));
  }
  EXPECT_TRUE(fs::is_empty(existing));
  EXPECT_FALSE(fs::exists(home.path() / "new"));
}

// A coarse world grid of geoid undulations (45 m everywhere unless given) under the
// name of the EGM2008 grid, so that heights on the ellipsoid can be taken.
bool WriteTestGeoidGrid(const fs::path& file, float undulation = 45.0f) {
  fs::create_directories(file.parent_path());
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) return false;
  GDALDatasetH grid = GDALCreate(driver, file.c_str(), 36, 18, 1, GDT_Float32, nullptr);
  if (!grid) return false;
  double transform[6] = {-180, 10, 0, 90, 0, -10};
  GDALSetGeoTransform(grid, transform);
  std::vector<float> values(36 * 18, undulation);
  const CPLErr written = GDALRasterIO(GDALGetRasterBand(grid, 1), GF_Write, 0, 0, 36, 18, values.data(), 36, 18,
                                      GDT_Float32, 0, 0);
  GDALClose(grid);
  return written == CE_None;
}

// The height references scenario on a small BINGO dataset (camera file,
// orientation table, two images). With a geoid grid beside the program every
// check passes; without one the import and the orientation on the ellipsoid
// stay grey for the missing geoid, those two checks fail and the run still
// goes to its end.
TEST(SelfTestProgram, HeightsScenarioOnABingoDataset) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  const std::string ellipsoid = "import: Import ready on the ellipsoid, EPSG:32633 (";
  for (const bool geoid : {true, false}) {
    SCOPED_TRACE(geoid ? "with a geoid grid" : "without a geoid grid");
    TestFolder home;
    ProgramFolder program(false);
    std::error_code ec;
    fs::remove_all(program.Folder() / "proj", ec);
    if (geoid) {
      ASSERT_TRUE(WriteTestGeoidGrid(program.Folder() / "proj" / "us_nga_egm08_25.tif"));
    }
    const fs::path job = home.path() / "Job";
    fs::create_directories(job / "images");
    std::ofstream(job / "cam.bcc") << "v 1\nw 100.5\nps 0.012\nppx 0.01\n";
    std::ofstream(job / "eo.dat") << "ORIA 101 500000 4600000 1200 0 0 0\nORIA 102 500400 4600000 1200 0 0 0\n";
    for (const char* image : {"101.tif", "102.tif"}) std::ofstream(job / "images" / image) << "x";
    const fs::path work = home.path() / "heights";
    const ProgramResult run =
        RunProgram(program.Program(), home,
                   {"--smoke-heights", work.string(), (job / "cam.bcc").string(), (job / "eo.dat").string(),
                    (job / "images").string()});
    std::vector<std::string> missing;
    for (const std::string& label : {
             std::string("import: Import grey for the heights (lmtr.photo.heights): PASS"),
             geoid ? ellipsoid + "(nothing)): PASS" : ellipsoid + "lmtr.photo.heights_no_geoid): FAIL",
             std::string("import: camera typed, Import grey for the focal length (lmtr.photo.focal_mm): PASS"),
             std::string("import: camera typed 83 mm / 5.2 um, Import ready without a .bcc ((nothing)): PASS"),
             std::string("import: ImageStation with EPSG:2053, Import ready ((nothing)): PASS"),
             std::string("import: ImageStation with an unknown EPSG, Import grey for it "
                         "(lmtr.photo.imagestation_crs): PASS"),
             std::string("orientation: Start grey for the heights ("),
             geoid ? std::string("orientation: Start ready on the ellipsoid ((ready)): PASS")
                   : std::string("orientation: Start ready on the ellipsoid (The EGM2008 geoid grid is missing "
                                 "from the installation: install Lumetra again.): FAIL"),
             std::string("orientation: EXIF GNSS with ground points, Start grey for the heights ("),
             std::string("orientation: EXIF GNSS on the ellipsoid, the heights no longer asked ("),
             std::string("new project: Create grey for the heights (): PASS"),
             std::string("new project: Create ready above the sea (): PASS"),
         }) {
      if (run.log.find("[smoke-heights] " + label) == std::string::npos) missing.push_back(label);
    }
    EXPECT_THAT(missing, ::testing::IsEmpty()) << run.log;
    size_t failed = 0;
    for (size_t at = run.log.find(": FAIL\n"); at != std::string::npos; at = run.log.find(": FAIL\n", at + 1))
      ++failed;
    EXPECT_EQ(failed, geoid ? 0u : 2u) << run.log;
    EXPECT_THAT(run.log, HasSubstr(geoid ? "[smoke-heights] PASS\n" : "[smoke-heights] FAIL\n"));
    EXPECT_EQ(run.exitCode, geoid ? 0 : 2) << run.log;
    for (const char* shot : {"import_heights_unset", "import_heights_ellipsoid", "import_camera_typed_empty",
                             "import_camera_typed", "import_imagestation", "import_imagestation_bad_crs",
                             "at_heights_unset", "at_heights_ellipsoid", "at_exif_heights_unset",
                             "at_exif_heights_ellipsoid", "newproject_heights_unset", "newproject_heights_sea"})
      EXPECT_EQ(ReadWholeFile(work / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
  }
}

// A camera file in a folder of its own: the new-project window finds no
// dataset there, the run ends 30 s later on that one failed check, without a
// verdict line.
TEST(SelfTestProgram, HeightsScenarioEndsWhenTheDatasetIsNotRecognised) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  fs::create_directories(home.path() / "camera");
  std::ofstream(home.path() / "camera" / "cam.bcc") << "v 1\n";
  fs::create_directories(home.path() / "images");
  std::ofstream(home.path() / "eo.dat") << "ORIA 101 500000 4600000 1200 0 0 0\n";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-heights", (home.path() / "work").string(),
                                        (home.path() / "camera" / "cam.bcc").string(),
                                        (home.path() / "eo.dat").string(), (home.path() / "images").string()});
  EXPECT_THAT(run.log, HasSubstr("[smoke-heights] new project: the BINGO dataset recognised (not in 30 s): FAIL"));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-heights] new project: Create")));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-heights] PASS\n")));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-heights] FAIL\n")));
  EXPECT_EQ(run.exitCode, 2) << run.log;
}

// A synthetic project of four overlapping images (unless more options say
// otherwise) with their stereo images prepared, made by the build's sample maker.
fs::path MakeSyntheticProject(const fs::path& folder, const std::vector<std::string>& more = {}) {
  lumetra::base::ProcessOptions options;
  options.argv = {(BinFolder().parent_path() / "tests" / "make_synthetic_project").string(), folder.string(),
                  "--prepare", "--project", "Gcp"};
  options.argv.insert(options.argv.end(), more.begin(), more.end());
  options.stdoutMode = lumetra::base::ChildStream::kDiscard;
  options.timeLimit = std::chrono::seconds(60);
  const lumetra::base::ProcessResult result = lumetra::base::RunProcess(options);
  return result.started && result.signal == 0 && result.exitCode == 0 ? folder : fs::path();
}

// A scenario of "<option> <shots folder> <project copy>" on a synthetic project
// of its own in the home folder, its pictures in "shots" there; no result
// (exit code -1) when the sample maker failed.
ProgramResult RunOnSyntheticCopy(const TestFolder& home, const char* option, std::chrono::seconds limit) {
  const fs::path project = MakeSyntheticProject(home.path() / "copy");
  if (project.empty()) return {};
  return RunProgram(BinFolder() / "LumetraDev", home, {option, (home.path() / "shots").string(), project.string()},
                    limit);
}

// Every check line given, under the scenario's tag, and the passed end of the run.
void ExpectPassedRun(const ProgramResult& run, const std::string& tag, std::initializer_list<const char*> lines) {
  for (const char* line : lines) EXPECT_THAT(run.log, HasSubstr("[" + tag + "] " + line));
  EXPECT_THAT(run.log, HasSubstr("[" + tag + "] PASS\n"));
  EXPECT_EQ(run.exitCode, 0) << run.log;
}

// Save project as on a synthetic project, in Italian (the checks read the
// status line's texts): it waits while the navigation cloud is written,
// refuses a folder inside the project and a full one, copies with an unsaved
// line and opens the copy; the original's drawing stays as it was.
TEST(SelfTestProgram, SaveAsScenarioCopiesAProjectWithItsUnsavedLine) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "Rilievo");
  ASSERT_FALSE(project.empty());
  const fs::path work = home.path() / "work";
  const ProgramResult run =
      RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-save-as", work.string(), project.string()},
                 std::chrono::seconds(360), {{"LANGUAGE", "it"}, {"LC_ALL", "it_IT.UTF-8"}, {"LANG", "it_IT.UTF-8"}});
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.log.find(": FAIL"), std::string::npos) << run.log;
  for (const char* line : {"the line is an unsaved change: PASS",
                           "a folder inside the project refused, nothing made: ",
                           "a folder already full refused, nothing overwritten: ",
                           "the copy ran in the background with its progress: PASS",
                           "the copy open, named after its folder: Rilievo - copia: PASS",
                           "the copy's drawing has the unsaved line (3 entities, 2 before): PASS",
                           "the copy opens with nothing to save: PASS",
                           "the original's drawing unchanged on disk: PASS",
                           "the copy's stereo images read from its own cache (4 of 4): PASS",
                           "the copy's stereo has its pair: PASS"})
    EXPECT_THAT(run.log, HasSubstr(std::string("[smoke-save-as] ") + line));
  // Two projects open in the run (the original, then its copy): the engine is
  // pinned at the first and says so once.
  const std::string pinned = "[cad] libdrafcore.so pinned in the process (no unload until exit)\n";
  size_t pins = 0;
  for (size_t at = run.log.find(pinned); at != std::string::npos; at = run.log.find(pinned, at + 1)) ++pins;
  EXPECT_EQ(pins, 1u) << run.log;
  EXPECT_FALSE(fs::exists(project / "dentro"));
  EXPECT_FALSE(fs::exists(work / "piena" / "manifest.json"));
  EXPECT_TRUE(fs::is_regular_file(work / "Rilievo - copia" / "manifest.json"));
  // The picture of the copy under way is taken only when the copy lasts
  // more than two frames, which a project this small does not.
  EXPECT_EQ(ReadWholeFile(work / "02_copia_aperta.bmp").substr(0, 2), "BM");
}

// Both ground point scenarios on a project of their own: every check line
// they must print, a passed end and the pictures they take.
TEST(SelfTestProgram, GroundPointScenariosOnASyntheticProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  struct Case {
    const char* option;
    std::vector<std::string> lines;
    std::vector<std::string> shots;
  };
  const Case cases[] = {
      {"--smoke-gcp-reload",
       {"the points written by another program read in ", "usable points in the window and in the files: 3: PASS",
        "the measurements meet where the points were put", "the measurements alone changed elsewhere, read again",
        "a block not shortened to as many images as it has: PASS", "the block shortened to its first 3 images",
        "every measurement kept with the shorter block", "points still on two images placed from them alone",
        "the block file put back as it was: PASS"},
       {"gcp_reload_01_points.bmp", "gcp_reload_02_shorter_block.bmp"}},
      {"--smoke-gcp-edit",
       {"a survey list imported: 3 points", "the imported points in the project's file: PASS",
        "E1 measured by two clicks, usable in the window and in the files: PASS", "E1 placed from its clicks",
        "a second click on the same image replaces the measurement, in the file too: PASS",
        "E1 switched off: listed and measured, not usable: PASS", "E1 switched on again: PASS",
        "P1 deleted from the list and the file, E1 and its measurements kept: PASS",
        "the edits read back when the project's points are read again: PASS"},
       {"gcp_edit_01_measured.bmp", "gcp_edit_02_read_again.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TestFolder home;
    const fs::path project = MakeSyntheticProject(home.path() / "project");
    ASSERT_FALSE(project.empty()) << "the sample maker failed";
    const ProgramResult run =
        RunProgram(BinFolder() / "LumetraDev", home, {c.option, project.string()}, std::chrono::seconds(180));
    const std::string tag = "[" + std::string(c.option + 2) + "] ";
    std::vector<std::string> missing;
    for (const std::string& line : c.lines) {
      if (run.log.find(tag + line) == std::string::npos) missing.push_back(line);
    }
    EXPECT_THAT(missing, ::testing::IsEmpty()) << run.log;
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr(": FAIL"))) << run.log;
    EXPECT_THAT(run.log, HasSubstr(tag + "end: PASS"));
    EXPECT_EQ(run.exitCode, 0) << run.log;
    for (const std::string& shot : c.shots) EXPECT_EQ(ReadWholeFile(project / "shots" / shot).substr(0, 2), "BM") << shot;
  }
}

// A project with ground points of its own is not overwritten by the run.
TEST(SelfTestProgram, GroundPointScenarioLeavesAProjectsOwnPointsAlone) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "project");
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path points = lumetra::GroundPointsPath(project);
  fs::create_directories(points.parent_path());
  std::ofstream(points) << "A1 1 2 3 gcp\n";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-gcp-edit", project.string()});
  EXPECT_EQ(run.exitCode, 2) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[smoke-gcp-edit] a project without ground points of its own"));
  EXPECT_EQ(ReadWholeFile(points), "A1 1 2 3 gcp\n");
}

}  // namespace

TEST(SelfTestProgram, TriageScenarioWithTheScriptedAssistant) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  // A "projects" folder left by an earlier run is removed first.
  fs::create_directories(home.path() / "work" / "projects" / "empty" / "settings");
  std::ofstream(home.path() / "work" / "projects" / "empty" / "settings" / "project_triage.json") << "{}";
  const ProgramResult run =
      RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-triage", (home.path() / "work").string()});
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[smoke-triage] language en: PASS"));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr(": FAIL")));
  EXPECT_THAT(run.log, HasSubstr("[smoke-triage] 10 analyse again"));
  const std::string text = ReadWholeFile(home.path() / "work" / "4_oriented_analysis.txt");
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_THAT(text, HasSubstr("  (x) half\r\n"));
  EXPECT_GE(ReadWholeFile(home.path() / "work" / "1_empty.bmp").size(), 54u);
}

// In Brazilian Portuguese the request asks for the answers in that language,
// and the accented texts of the study come back whole in the analysis saved
// as text.
TEST(SelfTestProgram, TriageScenarioInBrazilianPortuguese) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const ProgramResult run =
      RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-triage", (home.path() / "work").string()},
                 std::chrono::seconds(150), {{"LANGUAGE", "pt"}, {"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "pt_BR.UTF-8"}});
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[smoke-triage] 1 the answer is asked in the interface language: PASS - Brazilian "
                                 "Portuguese"));
  EXPECT_THAT(run.log, HasSubstr("[smoke-triage] language pt: PASS"));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr(": FAIL")));
  const std::string text = ReadWholeFile(home.path() / "work" / "4_oriented_analysis.txt");
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_THAT(text, HasSubstr("Bloco orientado de 4 imagens com uma c\xC3\xA2mera, em UTM 33N, com um desenho CAD.\r\n"));
  EXPECT_THAT(text, HasSubstr("  (x) da superf\xC3\xAD" "cie\r\n"));
  EXPECT_THAT(text, HasSubstr("  (x) metade\r\n"));
  EXPECT_THAT(text, HasSubstr(": Primeiro \xC3\xA9 preciso uma nuvem densa.\r\n"));
}

// The drawing timed over both eyes of a synthetic project's copy, every row
// with culling changing no pixel, and the stereo held by Esc while the mouse
// moves. The synthetic block is some 300 x 100 m: with the plan 3000 m wide
// from the last row, the mouse given back lands off the block, where no pair
// sees the point, so the run ends there with a false verdict. A second run on
// the same copy folder is refused before anything is copied.
// The ask buttons of every window that carries one, in English (and in
// Italian with the long scenarios): each opens Velmo with its window's question, sends nothing,
// steps aside or stays beside, takes the keys typed next after the question.
TEST(SelfTestProgram, AskAiScenarioInEnglishAndItalian) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  for (const char* language : {"en", "it"}) {
    SCOPED_TRACE(language);
    // Each run takes about 35 s: the second language waits for make selftest-all.
    if (std::string(language) != "en" && !LongScenariosWanted()) continue;
    TestFolder home;
    const fs::path work = home.path() / "work";
    const std::string locale = std::string(language) == "it" ? "it_IT.UTF-8" : "en_US.UTF-8";
    const ProgramResult run =
        RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-ask-ai", work.string()}, std::chrono::seconds(150),
                   {{"LANGUAGE", language}, {"LC_ALL", locale}, {"LANG", locale}});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_THAT(run.log, HasSubstr("[smoke-ask-ai] language " + std::string(language) + ": PASS"));
    EXPECT_EQ(run.log.find(": FAIL"), std::string::npos) << run.log;
    for (const char* line : {"[smoke-ask-ai] import: the modal window steps aside: PASS",
                             "[smoke-ask-ai] orientation: back when Velmo is closed, its fields as they were: PASS",
                             "[smoke-ask-ai] dense: the window stays open beside Velmo, neither covers the other: PASS",
                             "[smoke-ask-ai] stereo_menu: the button is drawn in its window: PASS",
                             " ok\"\n"})
      EXPECT_THAT(run.log, HasSubstr(line));
    for (const char* picture : {"1_import_window.bmp", "1_import_back.bmp", "4_dense_typed.bmp",
                                "7_stereo_menu_asked.bmp"})
      EXPECT_EQ(ReadWholeFile(work / picture).substr(0, 2), "BM") << picture;
  }
}

// On a synthetic block flown 30 degrees off east: the 3D view turned like
// the stereo in both cycles, the mark moving along the stereo's horizontal on
// the turned plan, roaming off with the stereo, two right clicks holding and
// freeing the stereo, and the pictures of each step.
TEST(SelfTestProgram, TurnedPlanScenarioOnABlockFlownOffEast) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "project", {"--heading", "30"});
  ASSERT_FALSE(project.empty());
  const fs::path shots = home.path() / "shots";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-turnedplan", shots.string(), project.string()},
                                       std::chrono::seconds(240));
  ExpectPassedRun(run, "smoke-turnedplan",
                  {"01_turned: block axis 29.8 deg from east, 3D view right 29.8 deg from east",
                   "02_right: plan turned like the stereo, the mouse 300 px right, the mark ",
                   "03_north: north-up plan, the mouse 300 px right",
                   "stereo off from the 3D view with the roaming on: roaming off, 3D view on: PASS",
                   "04_turned_again: block axis 29.8 deg",
                   "06_right_click 1: the stereo held: PASS", "06_right_click 2: the stereo free: PASS"});
  EXPECT_EQ(run.log.find(": FAIL"), std::string::npos) << run.log;
  for (const char* picture : {"01_turned.bmp", "02_right.bmp", "02_right_anaglyph.bmp", "03_north.bmp",
                              "05_right_again_L.bmp"})
    EXPECT_EQ(ReadWholeFile(shots / picture).substr(0, 2), "BM") << picture;
}

// The navigation surface scenario on a synthetic project: the first stereo
// view, the mark in depth there and at the four far points, navigation on
// the cloud, the navigation cloud that starts by itself with its orthophoto
// under the plan, and its points on the stereo and in the eye pictures.
TEST(SelfTestProgram, NavSurfScenarioOnASyntheticProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const ProgramResult run = RunOnSyntheticCopy(home, "--smoke-navsurf", std::chrono::seconds(300));
  const fs::path shots = home.path() / "shots";
  ExpectPassedRun(run, "smoke-navsurf",
                  {"first stereo view ", "the navigation cloud started by itself ",
                   "navigation on the cloud available after ", "the navigation cloud started by itself: PASS",
                   "the navigation orthophoto under the plan: PASS",
                   "09_navigation_cloud: the navigation cloud's points on the stereo: PASS"});
  for (const char* text : {"block ground measured, navigation surface ready, dense cloud or DSM yes",
                           "block ground measured, navigation surface ready, step "})
    EXPECT_THAT(run.log, HasSubstr(text));
  EXPECT_THAT(run.log, ::testing::ContainsRegex("the first view at z [0-9.]+ was out of depth by [0-9.]+ px: PASS"));
  for (const char* check : {"01_start", "02_ready", "03_far", "04_far", "05_far", "06_far", "07_cloud",
                            "09_navigation_cloud"}) {
    EXPECT_THAT(run.log, ::testing::ContainsRegex(std::string("\\[smoke-navsurf\\] ") + check +
                                                  ": navigation on the (photographs|cloud) .* out of depth [0-9.]+ px: PASS"))
        << check;
    EXPECT_EQ(ReadWholeFile(shots / (std::string(check) + "_anaglyph.bmp")).substr(0, 2), "BM") << check;
  }
  EXPECT_EQ(ReadWholeFile(shots / "08_plan_navortho.bmp").substr(0, 2), "BM");
  // The points fill the view at the last zoom: they are drawn, in the stereo
  // and in its eye pictures; zoomed further out too; on the photographs not.
  for (const char* check : {"09_navigation_cloud: navigation on the cloud, points [0-2]\\.[0-9] px apart, the cloud's "
                            "points in the eye pictures: [0-9]+ pixels \\(wanted\\): PASS",
                            "10_cloud_points: navigation on the cloud, points [0-2]\\.[0-9] px apart, the cloud's "
                            "points in the eye pictures: [0-9]+ pixels \\(wanted\\): PASS",
                            "11_photographs: navigation on the photographs, points [0-9.]+ px apart, the cloud's "
                            "points in the eye pictures: 0 pixels \\(none wanted\\): PASS"})
    EXPECT_THAT(run.log, ::testing::ContainsRegex(check));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("the stereo is not there")));
  EXPECT_EQ(run.log.find(": FAIL"), std::string::npos) << run.log;
}

// The navigation alignment scenario on a synthetic project of 1600 x 1200
// images, so that 1:1 lies above the smallest stereo zoom (the whole model in
// the view) and the wheel can take the zoom out of it and back. The project's
// navigation cloud is marked as stopped by the operator: its run would share
// the processor with the frames the scenario measures one by one.
TEST(SelfTestProgram, NavAlignScenarioOnASyntheticProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "copy", {"--size", "1600x1200"});
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path products = lumetra::project::ProjectLayout::ActiveProductsFolder(project);
  ASSERT_FALSE(products.empty());
  fs::create_directories(products);
  std::ofstream(products / "navigazione_fermata.flag") << "";
  const fs::path shots = home.path() / "shots";
  // The sweep and the slow move count the frames drawn while the mouse moves:
  // two drawing threads, as for the desk.
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-nav-align", shots.string(), project.string()},
                                       std::chrono::seconds(300), {{"LP_NUM_THREADS", SoftwareRendererThreads("2")}});
  ExpectPassedRun(run, "smoke-nav-align",
                  {"stereo on IMG_000 - IMG_001, plan ", "plan sweep: ",
                   "mouse across the Overview in 0.5 s without stopping: mark moved 0.000 m, drive engaged 0: PASS",
                   "mouse stopped on the Overview ", "after the stop: drive 1, mark ", "slow move on the Overview: ",
                   "plan dragged 200 px with the middle button: ", "mouse off the Overview: drive off: PASS",
                   "Ctrl+1: stereo zoom 1.0000 (1:1)", "three wheel notches out: zoom 0.",
                   "wheel 3 out and 3 in on the plan: zoom 1.0000 (1:1): PASS", "visit far away: ",
                   "after the jump to another pair: zoom 1.0000 (1:1): PASS", "after ten elevation steps (z "});
  EXPECT_EQ(run.log.find(": FAIL"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("BACK AND FORTH"), std::string::npos) << run.log;
  for (const char* shot : {"01_plan_sweep", "01_plan_sweep_stereo_anaglyph", "02_overview_dwell", "03_overview_drive",
                           "04_overview_follow", "05_zoom_1to1", "06_zoom_kept_stereo_L"})
    EXPECT_EQ(ReadWholeFile(shots / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

TEST(SelfTestProgram, CadEyeBenchScenarioOnACopy) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "project");
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path copy = home.path() / "bench";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-cad-eye-bench", copy.string(), project.string()},
                                       std::chrono::seconds(300));
  EXPECT_THAT(run.log, HasSubstr("[smoke-cad-eye] project " + project.string() + " copied into " + copy.string() +
                                 ", drawing its own"));
  for (const char* row : {"1:1, plan as opened, still", "1:1, plan as opened, moving", "1:1, plan 300 m, still",
                          "1:1, plan 300 m, moving", "zoom 0.3, plan 1000 m, moving", "zoom 0.1, plan 3000 m, still",
                          "zoom 0.1, plan 3000 m, moving"}) {
    EXPECT_THAT(run.log, HasSubstr(std::string("[smoke-cad-eye] ") + row + ": 60 frames, ")) << row;
    EXPECT_THAT(run.log, ::testing::ContainsRegex(std::string(row) + ": with and without culling 0 of [1-9][0-9]* "
                                                  "drawn pixels differ"))
        << row;
  }
  ExpectPassedRun(run, "smoke-cad-eye",
                  {"hold: the mouse moved 160 x 90 px on the plan, the mark 0.000 m", "hold: given back, the mouse moved",
                   "hold: PASS", "double Esc after a command: the stereo keeps going: PASS", "area: stereo ",
                   "trip: PASS", "wheel: the mark rose ", "wheel: and down again, ", "wheel and mouse: "});
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-cad-eye] FAIL")));
  for (const char* shot : {"stereo_held", "stereo_menu", "mark_kept"})
    EXPECT_EQ(ReadWholeFile(copy / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
  EXPECT_TRUE(fs::exists(project / "manifest.json"));

  const ProgramResult again = RunProgram(BinFolder() / "LumetraDev", home,
                                         {"--smoke-cad-eye-bench", copy.string(), project.string()});
  EXPECT_EQ(again.exitCode, 2) << again.log;
  EXPECT_THAT(again.log,
              HasSubstr("[smoke-cad-eye] FAIL: the folder exists already: the run works on a new copy"));
  EXPECT_THAT(again.log, ::testing::Not(HasSubstr("copied into")));
}

// The eye bench's copy folder inside the project it copies is refused before
// anything is copied: the project is left as it was.
TEST(SelfTestProgram, CadEyeBenchRefusesACopyInsideTheProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = home.path() / "progetto è";
  fs::create_directories(project / "cad");
  std::ofstream(project / "manifest.json") << "{}\n";
  std::ofstream(project / "cad" / "drawing.vec") << "keep me\n";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-cad-eye-bench", (project / "cad" / "bench").string(), project.string()});
  EXPECT_EQ(run.exitCode, 2) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[smoke-cad-eye] FAIL: the copy folder lies inside the project it copies"));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("copied into")));
  EXPECT_FALSE(fs::exists(project / "cad" / "bench"));
  EXPECT_EQ(ReadWholeFile(project / "cad" / "drawing.vec"), "keep me\n");
}

// The photo relink scenario on a synthetic project whose stereo images were
// moved out of it: the window asks, an empty folder changes nothing, the
// folder they went to finds all of them and the block file points there.
TEST(SelfTestProgram, RelinkScenarioFindsTheMovedPhotographs) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "copy");
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path photographs = home.path() / "foto";
  fs::create_directories(photographs);
  int moved = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(project / "dataset")) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 9 && name.substr(name.size() - 9) == ".rect.tif") {
      fs::rename(entry.path(), photographs / name);
      ++moved;
    }
  }
  ASSERT_GT(moved, 0);
  const fs::path shots = home.path() / "shots";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-relink", shots.string(), project.string(), photographs.string()},
                                       std::chrono::seconds(180));
  for (const std::string line : {
           "the photographs not found, the window asks where they are (" + std::to_string(moved) + " missing): PASS",
           std::string("an empty folder: said, nothing changed: "),
           std::string("the folder with the photographs: "),
           "block.json of the copy points to the folder given (" + std::to_string(moved) + " of " +
               std::to_string(moved) + "): PASS",
           std::string("no photograph missing, the stereo has its pair: PASS"),
       })
    EXPECT_THAT(run.log, HasSubstr("[smoke-relink] " + line));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr(": FAIL")));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* shot : {"01_domanda", "02_cartella_sbagliata", "03_foto_ritrovate"})
    EXPECT_EQ(ReadWholeFile(shots / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
  // A project under the operator's projects folder is refused before it is opened.
  const fs::path operators = home.path() / "LUMETRA PROGETTI" / "copy";
  const ProgramResult refused = RunProgram(BinFolder() / "LumetraDev", home,
                                           {"--smoke-relink", shots.string(), operators.string(), photographs.string()});
  EXPECT_THAT(refused.log, HasSubstr("[smoke-relink] FAIL: takes a copy, not " + operators.string()));
  EXPECT_EQ(refused.exitCode, 2);
}

// The project graph scenario on an oriented synthetic project: the analysis
// window follows the work started at the opening and ends on a graph that
// fits the project.
TEST(SelfTestProgram, GraphScenarioOnAnOrientedProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const ProgramResult run = RunOnSyntheticCopy(home, "--smoke-graph", std::chrono::seconds(180));
  const fs::path shots = home.path() / "shots";
  ExpectPassedRun(run, "smoke-graph",
                  {"01_open: window shown, graph images=have", "03_done: window shown, graph ",
                   "the images are there: PASS",
                   "oriented: the navigation surface is there (or not needed: satellite): PASS",
                   "oriented: a cloud is there, or the dense cloud is offered: PASS",
                   "oriented: the stereo pairs are there: PASS"});
  for (const char* shot : {"01_open", "03_done"})
    EXPECT_EQ(ReadWholeFile(shots / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

// The dense stereo-network option scenario: a run stopped without the network
// turns the option off when the panel opens; the navigation cloud started with
// the option on runs without it and without the roof edges.
TEST(SelfTestProgram, DenseNetworkScenarioOnASyntheticProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "copy");
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-dense-network", project.string()},
                                       std::chrono::seconds(180));
  ExpectPassedRun(run, "smoke-dense-network",
                  {"a run stopped without the network puts the box off again: PASS",
                   "the navigation cloud without the stereo network, the box on: PASS",
                   "the roof edges from the photos off: densor asked without SAM: PASS"});
  // The panel was opened with its new-run section open: its Generate button was drawn.
  EXPECT_THAT(run.log, HasSubstr("[dense] panel: Generate at "));
}

namespace {

// A synthetic project of one stereo pair of 1280 x 960 images (a ground pixel
// of some 10 cm; the stereo opens on the middle of the plan) whose active
// orientation holds a dense layer shown at the opening: the sample's true
// terrain every 0.25 m with a flat-roofed building 20 x 13 m (its roof at
// 105 m) just north of the middle, as points (the build's octor makes the
// octree) and as the layer's surface model. The terrain falls northwards,
// away from a side view looking north: the building's south wall is what
// such a view sees.
// The sample maker's words may ask for another flight.
fs::path MakeCloudProject(const fs::path& folder,
                          const std::vector<std::string>& flight = {"--images", "2", "--size", "1280x960"}) {
  if (MakeSyntheticProject(folder, flight).empty()) return {};
  const fs::path products = lumetra::project::ProjectLayout::ActiveProductsFolder(folder);
  if (products.empty()) return {};
  const fs::path terrain = products.parent_path() / "truth" / "terrain.tif";
  GDALAllRegister();
  GDALDatasetH grid = GDALOpen(terrain.string().c_str(), GA_ReadOnly);
  if (!grid) return {};
  const int width = GDALGetRasterXSize(grid), height = GDALGetRasterYSize(grid);
  double t[6] = {};
  GDALGetGeoTransform(grid, t);
  const std::string wkt = GDALGetProjectionRef(grid);
  std::vector<float> z(size_t(width) * height);
  const CPLErr read = GDALRasterIO(GDALGetRasterBand(grid, 1), GF_Read, 0, 0, width, height, z.data(), width, height,
                                   GDT_Float32, 0, 0);
  GDALClose(grid);
  if (read != CE_None || width < 2 || height < 2) return {};
  const auto at = [&](double col, double row) {  // bilinear between cell centres
    const double c = std::clamp(col - 0.5, 0.0, width - 1.0), r = std::clamp(row - 0.5, 0.0, height - 1.0);
    const int c0 = std::min(int(c), width - 2), r0 = std::min(int(r), height - 2);
    const double fc = c - c0, fr = r - r0;
    const auto v = [&](int cc, int rr) { return double(z[size_t(rr) * width + cc]); };
    return (v(c0, r0) * (1 - fc) + v(c0 + 1, r0) * fc) * (1 - fr) +
           (v(c0, r0 + 1) * (1 - fc) + v(c0 + 1, r0 + 1) * fc) * fr;
  };
  const double cx = t[0] + 0.5 * width * t[1], cy = t[3] + 0.5 * height * t[5];
  const int w4 = width * 4, h4 = height * 4;
  std::vector<float> dsm(size_t(w4) * h4);
  std::vector<lumetra::BaseCloudPoint> points;
  for (int row = 0; row < h4; ++row) {
    for (int col = 0; col < w4; ++col) {
      lumetra::BaseCloudPoint p;
      p.x = t[0] + (col + 0.5) * 0.25 * t[1];
      p.y = t[3] + (row + 0.5) * 0.25 * t[5];
      const bool roof = std::fabs(p.x - cx) < 10 && p.y > cy + 3 && p.y < cy + 16;
      p.z = roof ? 105.0 : at((col + 0.5) / 4, (row + 0.5) / 4);
      p.red = p.green = p.blue = roof ? 200 : 120;
      dsm[size_t(row) * w4 + col] = float(p.z);
      points.push_back(p);
    }
  }
  const fs::path layer = products / "nuvola";
  fs::create_directories(layer);
  GDALDatasetH out = GDALCreate(GDALGetDriverByName("GTiff"), (layer / "dsm.tif").string().c_str(), w4, h4, 1,
                                GDT_Float32, nullptr);
  if (!out) return {};
  double outTransform[6] = {t[0], t[1] / 4, 0, t[3], 0, t[5] / 4};
  GDALSetGeoTransform(out, outTransform);
  GDALSetProjection(out, wkt.c_str());
  const CPLErr written = GDALRasterIO(GDALGetRasterBand(out, 1), GF_Write, 0, 0, w4, h4, dsm.data(), w4, h4,
                                      GDT_Float32, 0, 0);
  GDALClose(out);
  if (written != CE_None) return {};
  const fs::path las = folder.parent_path() / "cloud.las";
  std::string error;
  if (!lumetra::WriteTiePointLas(points, las, &error)) return {};
  lumetra::base::ProcessOptions options;
  options.argv = {(BinFolder() / "octor").string(), "--input", las.string(), "--output", layer.string(), "--in-memory"};
  options.stdoutMode = lumetra::base::ChildStream::kDiscard;
  options.timeLimit = std::chrono::seconds(120);
  const lumetra::base::ProcessResult built = lumetra::base::RunProcess(options);
  if (!built.started || built.signal != 0 || built.exitCode != 0) return {};
  std::ofstream(products / "shown.txt") << "nuvola\n";  // the layer the opening shows
  return folder;
}

// A 3D-view scenario on a cloud project of its own, its pictures in "shots".
ProgramResult RunOnCloudProject(const TestFolder& home, const char* option) {
  const fs::path project = MakeCloudProject(home.path() / "copy");
  if (project.empty()) return {};
  return RunProgram(BinFolder() / "LumetraDev", home, {option, (home.path() / "shots").string(), project.string()},
                    std::chrono::seconds(480));
}

// Points drawn in the 3D view on the cloud and on the stereo mark in a side
// view and on the cloud looking down, each where the hand pointed.
TEST(SelfTestProgram, SideClickScenarioOnACloudProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const ProgramResult run = RunOnCloudProject(home, "--smoke-side-click");
  ExpectPassedRun(run, "smoke-side-click",
                  {"cloud the side view looks horizontally: PASS", "zoom: ", "cloud vertex at ", "mark vertex at ",
                   "top vertex at "});
  for (const char* shot : {"cloud", "mark", "top"})
    EXPECT_EQ(ReadWholeFile(home.path() / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

// The floating mark raised by wheel notches in a side view of the 3D view,
// with the stereo off and then on: the elevation goes up, the mark is drawn
// higher, the stereo comes on at the 3D view's elevation and follows it.
TEST(SelfTestProgram, View3dElevationScenarioRaisesTheMarkInTheSideView) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const ProgramResult run = RunOnCloudProject(home, "--smoke-view3d-z");
  ExpectPassedRun(run, "smoke-view3d-z",
                  {"off before: mark z ", "off the mark drawn higher in the view: ", "on before: mark z ",
                   "on the stereo came on at the elevation the 3D view showed: ", "on the mark drawn higher in the view: ",
                   "on the stereo's mark at the same elevation: PASS"});
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr(": FAIL\n")));
  for (const char* shot : {"off_before", "off_after", "on_before", "on_after"})
    EXPECT_EQ(ReadWholeFile(home.path() / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

// The layer's surface model saved as its terrain, as a ground filter that
// left the building standing would have made it.
bool SaveDsmAsTerrain(const fs::path& layer) {
  GDALDatasetH dsm = GDALOpen((layer / "dsm.tif").string().c_str(), GA_ReadOnly);
  if (!dsm) return false;
  lumetra::terrain::GroundDtmRaster ground;
  ground.width = GDALGetRasterXSize(dsm);
  ground.height = GDALGetRasterYSize(dsm);
  double t[6] = {};
  GDALGetGeoTransform(dsm, t);
  std::vector<float> rows(size_t(ground.width) * ground.height);
  const CPLErr read = GDALRasterIO(GDALGetRasterBand(dsm, 1), GF_Read, 0, 0, ground.width, ground.height,
                                   rows.data(), ground.width, ground.height, GDT_Float32, 0, 0);
  GDALClose(dsm);
  if (read != CE_None) return false;
  ground.valid = true;
  ground.provenance.assign(rows.size(), static_cast<uint8_t>(lumetra::terrain::DtmProvenance::Measured));
  ground.cellSize = t[1];
  ground.originX = t[0];
  ground.originY = t[3] + ground.height * t[5];
  for (int row = ground.height - 1; row >= 0; --row)  // the raster's row 0 is the south one
    ground.heights.insert(ground.heights.end(), rows.begin() + ptrdiff_t(row) * ground.width,
                          rows.begin() + ptrdiff_t(row + 1) * ground.width);
  std::string error;
  return lumetra::terrain::SaveTerrain(layer, ground, {}, nullptr, error);
}

// The terrain check on a cloud project, twice: on a layer without a terrain
// (the window filters it from the cloud as it opens, the building goes) and on
// one whose terrain kept the building (a suspicious island, corrected). Each
// time the terrain is banded over the DSM and the DTM, fenced on the plan and
// by a closed polyline, the corrections removed again, two tiles walked with
// F5 and the check finished with its record.
TEST(SelfTestProgram, TerrainScenarioOnACloudProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  struct Case {
    const char* name;
    bool buildingInTheTerrain;
    const char* islandLine;
  };
  const Case cases[] = {
      {"filtered", false, "no suspicious island in this terrain: Correct / It is ground not tried"},
      {"building left", true, "the island corrected: 1 correction: PASS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder home;
    const fs::path project = MakeCloudProject(home.path() / "copy");
    ASSERT_FALSE(project.empty()) << "the cloud project was not made";
    const fs::path layer = lumetra::project::ProjectLayout::ActiveProductsFolder(project) / "nuvola";
    if (c.buildingInTheTerrain) ASSERT_TRUE(SaveDsmAsTerrain(layer));
    // Squares of 200 m, so that each square of the 195 x 113 m terrain holds
    // some of the pair's model and the stereo mark can reach it.
    std::ofstream(layer / "terrain_check.json") << "{\"tileM\": 200}\n";
    const ProgramResult run =
        RunProgram(BinFolder() / "LumetraDev", home,
                   {"--smoke-terrain", (home.path() / "shots").string(), project.string()}, std::chrono::seconds(480));
    ExpectPassedRun(run, "smoke-terrain",
                    {"bands on the DSM ready", "bands on the DTM ready", "the key switched the plan to the DTM: PASS",
                     "fence vertex 3 at ",
                     "the original terrain kept next to it (dtm_uncorrected.tif, dtm_mask_uncorrected.tif): PASS",
                     "cells changed outside the fence: 0: PASS",
                     "the fill again changes 0 cells (harmonic, idempotent): PASS",
                     "F4 with a closed polyline selected corrects inside it, no trace: PASS",
                     "corrections recorded: 2: PASS", "after Remove the last: 1 corrections: PASS",
                     "the file again with the remaining one: outside 0, refill 0: PASS",
                     "after Remove all: the terrain is the original (0 cells differ): PASS", "the stereo mark on the tile: ",
                     "the first tile marked seen: PASS", c.islandLine, "Check finished: terrain_check_done.json: PASS"});
    for (const char* shot : {"window_step1", "bands_dsm", "bands_dtm", "fence_traced", "fence_applied",
                             "polyline_applied", "tile1", "tile2", "window_check", "fence_stereo_L"})
      EXPECT_EQ(ReadWholeFile(home.path() / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
  }
}

}  // namespace

namespace {

// The area of a dense run traced by three clicks on the plan of a synthetic
// project, with the stereo on and off, in a map system shifted by (40, 25) m
// and roaming: every vertex where the click was on the plan, and where the
// mark stood in both eyes.
// The mouse slides to each click, and the mark keeps its height over moves
// within the eye's reach: the eyes are checked at the ground's height under
// the vertex, which is the mark's own only on level ground. The project's
// ground is level for that (its texture is the same).
TEST(SelfTestProgram, DenseAreaScenarioOnASyntheticProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "copy", {"--relief", "0"});
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path shots = home.path() / "shots";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-dense-area", shots.string(), project.string()},
                                       std::chrono::seconds(480));
  for (const char* variant : {"stereo", "nostereo", "mapsys", "roaming"}) {
    for (int vertex = 0; vertex < 3; ++vertex) {
      const std::string name = std::string(variant) + " vertex " + std::to_string(vertex);
      const std::string line = "[smoke-dense-area] " + name;
      EXPECT_THAT(run.log, ::testing::ContainsRegex("\\[smoke-dense-area\\] " + name +
                                                    " at [0-9. ]+: on the plan [0-9.]+ px off the click: PASS"));
      if (std::string(variant) == "nostereo")
        EXPECT_THAT(run.log, ::testing::Not(HasSubstr(line + " in eye")));
      else
        EXPECT_THAT(run.log, HasSubstr(line + " in eye 1 "));
    }
  }
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr(": FAIL\n")));
  EXPECT_THAT(run.log, HasSubstr("[smoke-dense-area] PASS\n"));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* shot : {"stereo", "nostereo", "mapsys", "roaming", "view3d", "dense_panel", "stereo_stereo_L"})
    EXPECT_EQ(ReadWholeFile(shots / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

}  // namespace

namespace {

// The full-resolution orthophoto of a cloud project's layer, its surface model
// at 0.25 m and its images at some 10 cm, made from the dense panel's button.
TEST(SelfTestProgram, OrthoFullScenarioOnACloudProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const ProgramResult run = RunOnCloudProject(home, "--smoke-ortho-full");
  ExpectPassedRun(run, "smoke-ortho-full",
                  {"the Full resolution button on the shown cloud's Orthophoto row: PASS",
                   "the click starts densor --ortho ... --full: PASS", "the orthophoto written: PASS",
                   "a pixel finer than half the DSM cell: PASS", "the orthophoto in the drawing: PASS"});
  // The panel was opened with its new-run section open: its Generate button was drawn.
  EXPECT_THAT(run.log, HasSubstr("[dense] panel: Generate at "));
  for (const char* shot : {"panel", "plan"})
    EXPECT_EQ(ReadWholeFile(home.path() / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

}  // namespace

// The GIS files of the import scenario on a synthetic block (EPSG 32632, the
// strip flown east from 500000 5000000): four ground points on the terrain,
// the same points in 3D ("gcp") and in 2D ("punti_2d"), the line through them
// ("percorso") and an area 120 m wide with a hole ("area").
struct GisFixture {
  std::vector<std::string> files;
  fs::path points;
};

GisFixture MakeGisFiles(const fs::path& project, const fs::path& folder) {
  GisFixture fixture;
  const fs::path products = lumetra::project::ProjectLayout::ActiveProductsFolder(project);
  if (products.empty()) return fixture;
  GDALAllRegister();
  GDALDatasetH grid = GDALOpen((products.parent_path() / "truth" / "terrain.tif").string().c_str(), GA_ReadOnly);
  if (!grid) return fixture;
  double t[6] = {};
  GDALGetGeoTransform(grid, t);
  const double plan[4][2] = {{500020, 4999990}, {500060, 5000010}, {500100, 4999985}, {500140, 5000015}};
  double z[4] = {};
  for (int i = 0; i < 4; ++i) {
    const int col = int((plan[i][0] - t[0]) / t[1]), row = int((plan[i][1] - t[3]) / t[5]);
    float value = 0;
    if (GDALRasterIO(GDALGetRasterBand(grid, 1), GF_Read, col, row, 1, 1, &value, 1, 1, GDT_Float32, 0, 0) !=
        CE_None) {
      GDALClose(grid);
      return fixture;
    }
    z[i] = std::round(value * 1000) / 1000;
  }
  GDALClose(grid);
  fs::create_directories(folder);
  std::ostringstream list;
  list << "# name x y h\n\n";
  std::string gcp, flat, line;
  for (int i = 0; i < 4; ++i) {
    char text[200];
    std::snprintf(text, sizeof text, "G%d %.3f %.3f %.3f 0.02 0.02 0.03 gcp\n", i + 1, plan[i][0], plan[i][1], z[i]);
    list << text;
    const char* comma = i ? "," : "";
    std::snprintf(text, sizeof text, "%s{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[%.3f,%.3f,%.3f]}}", comma, plan[i][0], plan[i][1], z[i]);
    gcp += text;
    std::snprintf(text, sizeof text, "%s{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[%.3f,%.3f]}}", comma, plan[i][0], plan[i][1]);
    flat += text;
    std::snprintf(text, sizeof text, "%s[%.3f,%.3f]", comma, plan[i][0], plan[i][1]);
    line += text;
  }
  list << "a line that is no point\n";
  const auto write = [&](const std::string& name, const std::string& features) {
    const fs::path file = folder / (name + ".geojson");
    std::ofstream(file) << "{\"type\":\"FeatureCollection\",\"name\":\"" << name
                        << "\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"urn:ogc:def:crs:EPSG::32632\"}},"
                           "\"features\":[" << features << "]}\n";
    fixture.files.push_back(file.string());
  };
  write("gcp", gcp);
  write("punti_2d", flat);
  write("percorso", "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[" +
                        line + "]}}");
  write("area",
        "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":["
        "[[500000,4999960],[500120,4999960],[500120,5000040],[500000,5000040],[500000,4999960]],"
        "[[500040,4999990],[500080,4999990],[500080,5000010],[500040,5000010],[500040,4999990]]]}}");
  fixture.points = lumetra::project::ProjectLayout::DatasetFolder(project) / "gcp_points.txt";
  std::ofstream(fixture.points) << list.str();
  return fixture;
}

// A synthetic project with its ground points and the four GIS files.
class GisImportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
    project = MakeSyntheticProject(home.path() / "project");
    ASSERT_FALSE(project.empty()) << "the sample maker failed";
    gis = MakeGisFiles(project, home.path() / "gis");
    ASSERT_EQ(gis.files.size(), 4u);
  }
  TestFolder home;
  fs::path project;
  GisFixture gis;
};

// Four GIS files imported into a synthetic project with ground points: each
// import judged on its layer, then the stereo at every ground point with its
// pictures.
TEST_F(GisImportProgram, ScenarioOnTheGroundPoints) {
  const fs::path shots = home.path() / "shots";
  std::vector<std::string> args{"--smoke-gis-import", shots.string(), project.string()};
  args.insert(args.end(), gis.files.begin(), gis.files.end());
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, args, std::chrono::seconds(240));
  ExpectPassedRun(run, "smoke-gis-import",
                  {"ready: 4 ground points, 4 files", "ok    gcp.geojson: import started",
                   "ok    gcp.geojson: 4 of 4 gcp points on the ground points (worst 0.000 m in plan, 0.000 m in height)",
                   "ok    punti_2d.geojson: 4 of 4 2D points on the ground points in plan (worst 0.000 m)",
                   "ok    punti_2d.geojson: 2D points at the navigation surface's elevation",
                   "ok    punti_2d.geojson: 2D points near the ground",
                   "ok    percorso.geojson: the line through the ground points, 4 vertices",
                   "ok    area.geojson: the area, outer ring and hole closed, 120 m wide",
                   "area.geojson: layer area points 0 polylines 2 (closed 2) vertices 8 other 0, extent 500000.000 "
                   "4999960.000 - 500120.000 5000040.000",
                   "stereo at ground point G1: the mark 0.0", "stereo at ground point G4: the mark 0.0"});
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-gis-import] FAIL"))) << run.log;
  for (const char* picture : {"import_1.bmp", "import_4.bmp", "gcp_G1.bmp", "gcp_G3_stereo_L.bmp",
                              "gcp_G4_stereo_anaglyph.bmp"})
    EXPECT_EQ(ReadWholeFile(shots / picture).substr(0, 2), "BM") << picture;
}

// Without ground points the import is judged on the plan framing the block,
// and the run ends without visits; without a file to import it fails at once.
TEST_F(GisImportProgram, ScenarioWithoutGroundPointsOrFiles) {
  fs::remove(gis.points);
  const fs::path shots = home.path() / "shots";
  const ProgramResult none = RunProgram(BinFolder() / "LumetraDev", home,
                                        {"--smoke-gis-import", shots.string(), project.string(), "--smoke-size",
                                         "1600x900"});
  EXPECT_THAT(none.log, HasSubstr("[smoke-gis-import] FAIL  files to import"));
  EXPECT_EQ(none.exitCode, 2) << none.log;

  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-gis-import", shots.string(), project.string(), gis.files[0],
                                        gis.files[3]},
                                       std::chrono::seconds(240));
  ExpectPassedRun(run, "smoke-gis-import",
                  {"ready: 0 ground points, 2 files", "ok    gcp.geojson: the plan on the block (view ",
                   "ok    gcp.geojson: 0 of 0 gcp points on the ground points",
                   "ok    area.geojson: the plan on the block (view ",
                   "ok    area.geojson: the area, outer ring and hole closed, 120 m wide"});
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("stereo at ground point")));
}

// The flight of the orientation-table run: a BINGO camera file, three "ORIA"
// rows (one short row skipped) and their images.
fs::path MakeBingoFlight(const fs::path& job) {
  fs::create_directories(job / "images");
  std::ofstream(job / "cam.bcc") << "w  4000\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\n";
  std::ofstream(job / "eo.dat")
      << "* BINGO exterior orientations\n"
         "ORIA h50_0094_fot_054-02663 538512.253 4712345.678 2150.125 0.1234 -0.2345 99.8765\n"
         "ORIA h50_0094_fot_054-02664 538912.5 4712350.25 2151.5 0.2 0.1 100.25 CAM\n"
         "ORIA h50_0094_fot_054-02665 539300 4712355\n"
         "ORIA h50_0094_fot_054-02665 539312.75 4712355.5 2149.75 -0.05 0.15 99.5\n";
  for (const char* image : {"02663", "02664", "02665"})
    std::ofstream(job / "images" / ("h50_0094_fot_054-" + std::string(image) + ".tif")) << "x";
  return job;
}

// The supplier's table through the Import window and the scripted assistant:
// the preview, the file written into the project, the Import window filled and
// ready, and the file read back with the BINGO orientation of every image; a
// work folder in use is refused.
TEST(SelfTestProgram, EoTableScenarioWithTheScriptedAssistant) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path job = MakeBingoFlight(home.path() / "job");
  const std::vector<std::string> flight{(job / "cam.bcc").string(), (job / "eo.dat").string(),
                                        (job / "images").string()};
  const fs::path work = home.path() / "eo";
  std::vector<std::string> args{"--smoke-eo-table", work.string()};
  args.insert(args.end(), flight.begin(), flight.end());
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, args, std::chrono::seconds(180));
  const fs::path written = work / "progetto" / "dataset" / "tabelle_orientamenti" / "orientamenti_volo_lumetra.txt";
  ExpectPassedRun(run, "smoke-eo-table",
                  {"Import stepped aside for Velmo (): PASS", "question asked (): PASS",
                   "the tool offered to Velmo (): PASS",
                   "preview: every row read, every image found (3 rows, 3 found of 3): PASS",
                   "preview: the first row as BINGO, with the image's extension (ORIA  h50_0094_fot_054-02663.tif  "
                   "538512.253  ",
                   "preview: nothing written (): PASS"});
  for (const std::string line :
       {"file written in the project (" + written.string() + "): PASS",
        "Import filled with it, waiting for Velmo to close (" + written.string() + "): PASS",
        std::string("the file written gives every image the BINGO orientation (read as "),
        std::string("; 3/3 images, 3 with their file, centres 0.0e+00 m, rotations 0.0e+00): PASS"),
        std::string("Import back and ready (camera, heights, images, file) ((nothing missing)): PASS")})
    EXPECT_THAT(run.log, HasSubstr(line));
  EXPECT_EQ(ReadWholeFile(work / "cliente" / "orientamenti_volo.txt"),
            "Volo PNOA 2020 - orientamenti esterni consegnati dal fornitore\n\nFoto;Est;Nord;Quota;Phi;Omega;Kappa\n"
            "h50_0094_fot_054-02663;538512,253;4712345,678;2150,125;0,1234;-0,2345;99,8765\n"
            "h50_0094_fot_054-02664;538912,5;4712350,25;2151,5;0,2;0,1;100,25\n"
            "h50_0094_fot_054-02665;539312,75;4712355,5;2149,75;-0,05;0,15;99,5\n");
  for (const char* picture : {"eo_import_raw.bmp", "eo_ai_preview.bmp", "eo_ai_written.bmp", "eo_import_filled.bmp"})
    EXPECT_EQ(ReadWholeFile(work / picture).substr(0, 2), "BM") << picture;

  // The folder now holds the run: a second run refuses it at once.
  const ProgramResult again = RunProgram(BinFolder() / "LumetraDev", home, args);
  EXPECT_THAT(again.log, HasSubstr("[smoke-eo-table] a new folder (" + work.string() + " is not empty): FAIL"));
  EXPECT_EQ(again.exitCode, 2) << again.log;

  // In Italian the operator and the script speak Italian, with the same end.
  args[1] = (home.path() / "eo_it").string();
  args.insert(args.end(), {"--smoke-lang", "it"});
  const ProgramResult italian = RunProgram(BinFolder() / "LumetraDev", home, args, std::chrono::seconds(180));
  ExpectPassedRun(italian, "smoke-eo-table",
                  {"preview: every row read, every image found (3 rows, 3 found of 3): PASS",
                   "Import back and ready (camera, heights, images, file) ((nothing missing)): PASS"});
}

// The CAD interface scenario on a new project of its own: every stage passes,
// with its pictures in the shots folder; a folder in use is refused untouched.
TEST(SelfTestProgram, CadUiScenarioOnANewProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path work = home.path() / "cadui";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-cadui", work.string()},
                                       std::chrono::seconds(180));
  for (const char* line : {
           "floating toolbars do not overlap (0): PASS", "floating toolbars inside the plan (4 of 4): PASS",
           "LAYER opens the shared Layer Manager: PASS", "the panels read the three layers (3 of 3): PASS",
           "a layer switched off through the shared helper is off in the engine: PASS",
           "LAYERSORDER opens the shared Layer Order: PASS",
           "Offset ended: its dialog closed, no Start left (now 0): PASS",
           "QZ typed opens the rivev dialog of Constant height: PASS",
           "Apply to selection: STRADE's lines at the dialog's height 0 (2 of 2): PASS",
           "on the polyline: the entity menu, the polyline selected (Polyline): PASS",
           "a click on vertex 2 in the drawing: vertex 2 current and selected in the list: PASS",
           "Ctrl+Z (the engine's undo) puts the vertex height back: PASS", "the vertex removed (5 -> 4): PASS",
           "on empty space: the view menu (Repeat, zooms, Undo/Redo): PASS",
           "3D view, a polyline selected: the right button gives the entity menu (Properties): PASS",
           "the Code classes window on screen: PASS", "Right: the next scene, starting clean: PASS",
           "the operator's layers on again: PASS", "Save after the tutorial writes the project's drawing: PASS",
           "PASS (0 failures)"})
    EXPECT_THAT(run.log, HasSubstr(std::string("[smoke-cadui] ") + line));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* picture : {"cadui_toolbars", "cadui_layers", "cadui_rivev_qz", "cadui_vertices_pick",
                              "cadui_rbd_3d_selection", "cadui_codes_classes", "cadui_tutorial_scene"})
    EXPECT_EQ(ReadWholeFile(work / "shots" / (std::string(picture) + ".bmp")).substr(0, 2), "BM") << picture;

  const fs::path used = home.path() / "used";
  fs::create_directories(used);
  std::ofstream(used / "someone-elses.txt") << "keep me\n";
  const ProgramResult refused = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-cadui", used.string()});
  EXPECT_EQ(refused.exitCode, 2) << refused.log;
  EXPECT_THAT(refused.log, HasSubstr(" is not empty: the scenario only works in a new folder"));
  EXPECT_THAT(refused.log, ::testing::Not(HasSubstr("[smoke-cadui] PASS")));
  EXPECT_EQ(ReadWholeFile(used / "someone-elses.txt"), "keep me\n");
  EXPECT_FALSE(fs::exists(used / "shots"));
}

// The tutorial mode plays every scene of the tutorial and leaves the verify
// log in its folder: without datasets on the three-layer drawing, with one on
// the project that the new-project window made of a synthetic BINGO flight by
// itself, once its reference surface is ready.
TEST(SelfTestProgram, TutorialScenarioPlaysEveryScene) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  for (const bool withDataset : {false, true}) {
    SCOPED_TRACE(withDataset ? "a dataset" : "no dataset");
    TestFolder home;
    const fs::path work = home.path() / "tutorial";
    std::vector<std::string> args = {"--smoke-tutorial", work.string()};
    if (withDataset) {
      const fs::path flight = home.path() / "flight";
      lumetra::base::ProcessOptions maker;
      maker.argv = {(BinFolder().parent_path() / "tests" / "make_synthetic_project").string(), flight.string(),
                    "--bingo"};
      maker.stdoutMode = lumetra::base::ChildStream::kDiscard;
      maker.timeLimit = std::chrono::seconds(60);
      ASSERT_TRUE(lumetra::base::RunProcess(maker).Succeeded()) << "the sample maker failed";
      args.insert(args.end(), {"--smoke-new-project", flight.string()});
    }
    const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, args, std::chrono::seconds(1800),
                                         {{"TMPDIR", home.path().string()}});
    EXPECT_THAT(run.log, HasSubstr(withDataset ? "[smoke-cadui] project from the dataset with its reference surface: PASS"
                                               : "[smoke-cadui] engine API to fill the drawing: PASS"));
    if (withDataset) {
      // The smoke projects sit in the run's private folder under TMPDIR.
      const std::string head = "[smoke-cadui] project " + home.path().string() + "/lumetra-";
      const std::string tail = "/lumetra_smoke_projects/flight from the dataset, surface ready, scenes at ";
      const std::size_t at = run.log.find(head);
      ASSERT_NE(at, std::string::npos) << "no project line under " << home.path();
      const std::size_t end = run.log.find('\n', at);
      const std::string line = run.log.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const std::size_t private_end = line.find('/', head.size());
      EXPECT_TRUE(private_end != std::string::npos && line.compare(private_end, tail.size(), tail) == 0) << line;
    }
    EXPECT_THAT(run.log, HasSubstr("[smoke-cadui] the tutorial starts: PASS"));
    EXPECT_THAT(run.log, HasSubstr("[smoke-cadui] every scene played ("));
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr(": FAIL")));
    EXPECT_THAT(run.log,
                HasSubstr("[smoke-cadui] tutorial run over: tools/script_mode/tutverify_check " + work.string()));
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_THAT(ReadWholeFile(work / "verify_log.txt"), HasSubstr("[tutorial] verify scene "));
    // Every scene played its script to the end inside the view and left its
    // verify listing.
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr("reason=verb unknown to this player")));
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr("reason=point outside the view")));
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr("ERROR [tutorial] verify scene")));
    std::set<std::string> listed;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(work / "tutverify", ec)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 7) listed.insert(name.substr(3, name.size() - 7));
    }
    for (const char* key :
         {"line", "polyline_open", "polyline_closed", "rect", "rect3p", "circle", "arc", "polyline_arc", "circle_d",
          "circle_cd", "circle_2p", "circle_3p", "arc_sce", "arc_sca", "arc_sea", "arc_sed", "arc_ser", "arc_cse",
          "arc_csa", "arc_cont", "ellipse", "spline", "point", "fillet0", "fillet5", "splitx", "clip_inside",
          "clip_outside", "addvertices", "densify_interval", "densify_count", "smooth", "trim", "extend", "break",
          "lengthen", "shorten", "offset", "squaring", "divide", "join", "closepolylines", "explode", "invertway",
          "simplify", "dedupe", "reshape", "erase", "move", "copy", "rotate", "scale", "mirror", "drape",
          "drape_dense", "zcontour", "zinterp"}) {
      EXPECT_TRUE(listed.count(std::string("tutorial.sc.") + key)) << key << " left no verify listing";
    }
  }
}

// The visit scenario on a synthetic strip of eight images flown high enough
// that a point 45 m above the ground is seen by two of them, run twice on the
// same copy: the first run makes the navigation cloud by itself, so the
// second opens with a cloud, whose plan layer comes on again by itself. Every
// check of the second run passes, the surface made again with the stereo on
// included: the stereo preparation window waits for it.
// The same strip flown 30 degrees off east, of square images wide enough for
// the held drag on the Overview to end on ground the images see, turns the
// stereo: the 3D view stands in for the plan and the rotation checks run.
struct VisitStripCase {
  const char* name;
  const char* size;     // the images' size
  const char* heading;  // degrees from east
  std::vector<std::string> extraLines;
};

void PrintTo(const VisitStripCase& c, std::ostream* out) { *out << c.name; }

class VisitScenarioStrip : public ::testing::TestWithParam<VisitStripCase> {};

TEST_P(VisitScenarioStrip, OnASyntheticStrip) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "copy", {"--images", "8", "--size", GetParam().size,
                                                                        "--flying-height", "300", "--heading",
                                                                        GetParam().heading});
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path shots = home.path() / "shots";
  const std::vector<std::string> args = {"--smoke-visit", shots.string(), project.string()};
  const ProgramResult first = RunProgram(BinFolder() / "LumetraDev", home, args, std::chrono::seconds(400));
  // The first run only prepares the copy (its navigation cloud and its
  // ground points); the checks are those of the second.
  EXPECT_THAT(first.log, HasSubstr("[smoke-visit] 3 ground points written"));
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, args, std::chrono::seconds(400));
  for (const char* line :
       {"coordinates pasted with comma or dot, spaces or semicolons: PASS",
        "a project without a surface: the opening waited in a modal window: PASS",
        "the plan's cloud on again by itself: PASS", "a list with semicolons and decimal commas: ",
        "North before East, swapped and said: ", "the offset of a measured point from its survey: dX 1.000 dZ 45.000",
        "one notch of the wheel on the plan: stereo zoom ", "the keypad's + did not end up on the command line: PASS",
        "stereo off, a click on the Overview: the plan ", "stereo off, Visit point: the plan 0.000 m from it",
        "the stereo starts on the point visited with it off: 0.000 m from it: PASS",
        "stereo on, Visit point: mark 0.000 m and 0.000 m in height from it, zoom 1:1",
        "Ctrl+G: the field X is the mark's, not the old point's: PASS",
        "a ground point from the list: mark 0.000 m and 0.000 m in height from it: PASS",
        "continuous roaming: ", "Esc ends the continuous roaming: PASS",
        "the pointer on the stereo monitor: back on the plan, roaming: PASS",
        "the mouse off the plan, the stereo says: ", "a point no image sees: the stereo stays, the window says: ",
        "the card How to move around: PASS", "stereo off, a ground point visited: the plan 0.000 m from it: PASS",
        "the navigation orthophoto under the plan: PASS",
        "the surface made again with the stereo on: the program waited, and it is there: PASS"})
    EXPECT_THAT(run.log, HasSubstr(std::string("[smoke-visit] ") + line)) << line;
  for (const std::string& line : GetParam().extraLines)
    EXPECT_THAT(run.log, HasSubstr("[smoke-visit] " + line)) << line;
  std::istringstream lines(run.log);
  int failed = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("[smoke-visit]") != std::string::npos && line.find(": FAIL") != std::string::npos) ++failed;
  EXPECT_EQ(failed, 0) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* picture : {"00_gcp_list.bmp", "00a_start_whole_block_stereo_L.bmp", "04_visit_mono.bmp",
                              "06_visit_stereo_stereo_anaglyph.bmp", "07_gcp.bmp", "09_roam_stereo_R.bmp", "11_outside.bmp",
                              "14_gcp_plan.bmp"})
    EXPECT_EQ(ReadWholeFile(shots / picture).substr(0, 2), "BM") << picture;
  for (const char* hint : {"hint_reached.bmp", "hint_away.bmp"}) EXPECT_EQ(ReadWholeFile(shots / hint).substr(0, 2), "BM");
}

INSTANTIATE_TEST_SUITE_P(
    SelfTestProgram, VisitScenarioStrip,
    ::testing::Values(VisitStripCase{"EastWest", "1280x960", "0", {}},
                      VisitStripCase{"Turned30", "1280x1280", "30",
                                     {"the left button held on the Overview: mark ",
                                      "fine pointing: the engine's cursor on the mark, ",
                                      "3D off: the plan north up, the rotation lost: PASS",
                                      "the Rotation button: the view turned like the stereo again: PASS",
                                      "Auto Z: continuous on and off: PASS"}}),
    [](const ::testing::TestParamInfo<VisitStripCase>& info) { return std::string(info.param.name); });

// A project under the operator's projects folder is never opened.
TEST(SelfTestProgram, VisitScenarioTakesACopy) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path operators = home.path() / "LUMETRA PROGETTI" / "copy";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-visit", (home.path() / "shots").string(), operators.string()});
  EXPECT_THAT(run.log, HasSubstr("[smoke-visit] FAIL: takes a copy, not " + operators.string()));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[open-project]")));
  EXPECT_EQ(run.exitCode, 2) << run.log;
}

// The screenshot scenario takes a copy: a project under the operator's
// projects folder is refused at its first phase, and a run without a copy
// and without dataset folders has no project to make.
TEST(SelfTestProgram, ShotsScenarioRefusals) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path operators = home.path() / "LUMETRA PROGETTI" / "cantiere";
  fs::create_directories(operators);
  const ProgramResult refused = RunProgram(BinFolder() / "LumetraDev", home,
                                           {"--smoke-shots", (home.path() / "work").string(), "--smoke-open",
                                            operators.string()});
  EXPECT_THAT(refused.log, HasSubstr("[smoke-shots] FAIL: --smoke-open takes a copy, not " + operators.string()));
  EXPECT_EQ(refused.exitCode, 2) << refused.log;
  EXPECT_TRUE(fs::is_empty(operators));

  const ProgramResult nothing =
      RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-shots", (home.path() / "work2").string()});
  EXPECT_THAT(nothing.log, HasSubstr("no dataset folder for the new project"));
  EXPECT_EQ(nothing.exitCode, 2) << nothing.log;
}

// The road on a project copy with a stereo pair and a dense cloud shown at the
// opening (the synthetic cloud project, or the real aerial project that
// LUMETRA_SHOTS_COPY names): the stereo as opened, the free zone, fine
// pointing in the stereo and in the 3D view, the project check, the import
// window, the ground points in their window and the end.
TEST(SelfTestProgram, ShotsScenarioOnAProjectCopy) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const fs::path project = home.path() / "copy";
  const char* source = std::getenv("LUMETRA_SHOTS_COPY");
  if (source && *source) {
    std::error_code ec;
    fs::copy(source, project, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
  } else {
    // Two images from 600 m: a model some 380 m wide, so that the stroke of
    // fine pointing, from 150 m west of the block's middle eastwards, stays
    // on it.
    ASSERT_FALSE(MakeCloudProject(project, {"--images", "2", "--size", "1280x960", "--flying-height", "600"}).empty())
        << "the sample maker failed";
  }
  const fs::path work = home.path() / "work";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-shots", work.string(), "--smoke-open", project.string(),
                                        "--smoke-size", "1024x700"},
                                       std::chrono::seconds(600));
  std::vector<std::string> missing;
  for (const char* line :
       {"stereo as opened: picture 1, ", "free zone 50%, mouse from the centre to the tools column in ",
        "free zone 50%, mouse at 85% towards the right edge for 1.5 s: the plan moved ",
        "free zone 90%, mouse at 85% towards the right edge for 1.5 s: the plan moved ",
        "fine pointing in step, hand 4 s to the right past the plan's edge: fine all along 1, ",
        "fine pointing in the 3D view, the click: at the mark: PASS",
        "project opened: drawing cad/drawing.vec, ", "import window: stereo images in the project 1, Import grey because missing ",
        "import window closed: PASS", "the road ended: PASS"})
    if (run.log.find(std::string("[smoke-shots] ") + line) == std::string::npos) missing.push_back(line);
  EXPECT_THAT(missing, ::testing::IsEmpty());
  EXPECT_EQ(run.log.find(": FAIL\n"), std::string::npos);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* shot : {"stereo_open_L", "free_zone_travel", "free_zone_50", "free_zone_90", "fine_in_step_edge",
                           "fine_3d_edge", "opened_project", "import_dialog"})
    EXPECT_EQ(ReadWholeFile(work / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

// A BINGO flight for a new project laid out by the sample maker ("--bingo":
// the camera file, the table "eo.dat" with the images' own angles and the
// images in "job"), a map of the block beside it ("carta.dxf"), and a second
// flight of three images 400 m east in the folder "IMMAGINI_GIUSTE" next to
// "job" (its camera, its "EVENTI" table and its images in the folder itself).
// Empty when the maker fails.
fs::path MakeShotsFlight(const fs::path& home) {
  const fs::path job = home / "job", second = home / "IMMAGINI_GIUSTE", made = home / "maker_2";
  const auto make = [](const fs::path& folder, const char* count, const char* seed) {
    lumetra::base::ProcessOptions options;
    options.argv = {(BinFolder().parent_path() / "tests" / "make_synthetic_project").string(), folder.string(),
                    "--images", count, "--seed", seed, "--bingo"};
    options.stdoutMode = lumetra::base::ChildStream::kDiscard;
    options.timeLimit = std::chrono::seconds(60);
    return lumetra::base::RunProcess(options).Succeeded();
  };
  // The second flight has one image fewer, so the stereo tells the blocks apart.
  if (!make(job, "4", "1") || !make(made, "3", "2")) return {};
  fs::create_directories(second);
  fs::copy_file(made / "camera.bcc", second / "camera.bcc");
  for (const fs::directory_entry& image : fs::directory_iterator(made / "images"))
    fs::copy_file(image.path(), second / image.path().filename());
  // The same rows, 400 m further east.
  std::ifstream rows(made / "eo.dat");
  std::ofstream table(second / "EVENTI_volo.csv");
  for (std::string line; std::getline(rows, line);) {
    std::istringstream words(line);
    std::string tag, label;
    double x = 0;
    if (!(words >> tag >> label >> x) || tag != "ORIA") {
      table << line << "\n";
      continue;
    }
    std::string rest;
    std::getline(words, rest);
    char east[64];
    std::snprintf(east, sizeof east, "%.4f", x + 400);
    table << tag << "  " << label << "  " << east << rest << "\n";
  }
  if (!table) return {};
  std::ofstream(job / "carta.dxf") << "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n500010.0\n20\n4999990.0\n30\n0.0\n"
                                      "9\n$EXTMAX\n10\n500100.0\n20\n5000010.0\n30\n0.0\n0\nENDSEC\n"
                                      "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nStrade\n10\n500010.0\n20\n4999990.0\n30\n"
                                      "0.0\n11\n500100.0\n21\n5000010.0\n31\n0.0\n0\nENDSEC\n0\nEOF\n";
  return job;
}

// The road of a new project: the import, the drawing beside the dataset
// offered and imported, the project opened again, a drawing on the block,
// zoom extents, the plan's menu and zooms, a second block from the folder
// beside the dataset and the switches between the two, the project tree and
// the ground points, and the end.
TEST(SelfTestProgram, ShotsScenarioOnANewProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  TestFolder home;
  const fs::path job = MakeShotsFlight(home.path());
  ASSERT_FALSE(job.empty()) << "the sample maker failed";
  const fs::path work = home.path() / "work";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-shots", work.string(), "--smoke-new-project", job.string(),
                                        "--smoke-size", "1024x700"},
                                       std::chrono::seconds(900), {{"TMPDIR", home.path().string()}});
  std::vector<std::string> missing;
  for (const char* line : {"drawings beside the dataset: import started, remembered (PASS)",
                           "project opened again in ", "drawing on the block ",
                           "drawing beside the dataset imported, whole drawing in the plan and shown: PASS",
                           "zoom extents with the drawing off in the plan: shown again PASS",
                           "zoom extents shows the drawing and the block: PASS",
                           "plan context menu after a right click: PASS",
                           "plan menu, Frame the block: chosen 1, plan on the block 1: PASS", "zoom in: ",
                           "zoom selection: ", "plan zooms: PASS", "import window closed: PASS",
                           "add block from ", "block added: 2 blocks, current ", "zoom extents shows both blocks: PASS",
                           "plan over block 1: current 1, 4 images: PASS",
                           "block blocco_2 keeps its own dataset.json after the switch: PASS",
                           "ground point GCP1B ", "the road ended: PASS"})
    if (run.log.find(std::string("[smoke-shots] ") + line) == std::string::npos) missing.push_back(line);
  EXPECT_THAT(missing, ::testing::IsEmpty());
  EXPECT_EQ(run.log.find(": FAIL\n"), std::string::npos);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* shot : {"import_result", "nearby_drawings", "open_progress", "drawing_on_block", "zoom_extents",
                           "plan_menu", "plan_menu_frame_block", "plan_middle_pan_drag", "import_dialog",
                           "block_added", "two_blocks", "block1_current", "block2_current", "project_tree",
                           "ground_points_panned"})
    EXPECT_EQ(ReadWholeFile(work / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
}

// The road of a new project on a satellite delivery, with a geoid grid beside
// the program: the plan steps, no second block beside the delivery, the ground
// points, then the satellite pair in the stereo and in the 3D view, a dense
// cloud on it, the 3D view's free zone, wheel and menu, the accuracy against
// the delivery's terrain when it has one, and the end. Two deliveries: the
// Pleiades triplet of s2p's test data (RPCs in the TIFF tags; copied, so that
// the project is made beside nothing of the shared data), which has no
// reference terrain, and two synthetic scenes of the sample maker with their
// terrain, under a flat geoid so that their heights are those of the terrain.
struct SatelliteRoad {
  const char* name;
  bool synthetic;
};

// Two synthetic satellite scenes of the sample maker in `folder` ("images"),
// with the terrain they were made of ("truth/terrain.tif").
bool MakeSatelliteScenes(const fs::path& folder) {
  lumetra::base::ProcessOptions maker;
  maker.argv = {(BinFolder().parent_path() / "tests" / "make_synthetic_project").string(), folder.string(),
                "--satellite", "--size", "1000x1000"};
  maker.stdoutMode = lumetra::base::ChildStream::kDiscard;
  maker.timeLimit = std::chrono::seconds(300);
  return lumetra::base::RunProcess(maker).Succeeded();
}

class ShotsScenarioOnASatelliteDelivery : public ::testing::TestWithParam<SatelliteRoad> {};

TEST_P(ShotsScenarioOnASatelliteDelivery, RunsToItsEnd) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  SKIP_UNLESS_LONG_SCENARIOS();
  const bool synthetic = GetParam().synthetic;
  const fs::path triplet = lumetra::testing::SharedFile("data/satellite/s2p/input_triplet");
  if (!synthetic && triplet.empty()) GTEST_SKIP() << "shared file not found: data/satellite/s2p/input_triplet";
  TestFolder home;
  ProgramFolder program(false);
  std::error_code ec;
  fs::remove_all(program.Folder() / "proj", ec);
  ASSERT_TRUE(WriteTestGeoidGrid(program.Folder() / "proj" / "us_nga_egm08_25.tif", synthetic ? 0.0f : 45.0f));
  // The dense programs look for the grid beside themselves, not beside the link.
  for (const char* tool : {"densor", "octor"}) {
    fs::remove(program.Folder() / tool, ec);
    fs::create_hard_link(BinFolder() / tool, program.Folder() / tool, ec);
    if (ec) fs::copy_file(BinFolder() / tool, program.Folder() / tool, ec);
    ASSERT_FALSE(ec) << tool << ": " << ec.message();
  }
  fs::path delivery = home.path() / "triplet";
  std::vector<std::string> args;
  if (synthetic) {
    ASSERT_TRUE(MakeSatelliteScenes(home.path() / "scenes")) << "the sample maker failed";
    delivery = home.path() / "scenes" / "images";
    args = {"--smoke-reference", (home.path() / "scenes" / "truth" / "terrain.tif").string(), "", "1"};
  } else {
    fs::create_directories(delivery);
    for (const fs::directory_entry& entry : fs::directory_iterator(triplet))
      if (entry.path().extension() == ".tif") fs::copy_file(entry.path(), delivery / entry.path().filename());
  }
  const fs::path work = home.path() / "work";
  args.insert(args.begin(), {"--smoke-shots", work.string(), "--smoke-new-project", delivery.string(),
                             "--smoke-size", "1024x700"});
  const ProgramResult run =
      RunProgram(program.Program(), home, args, std::chrono::seconds(900), {{"TMPDIR", home.path().string()}});
  std::vector<std::string> lines = {"plan zooms: PASS", "no second block beside the dataset: blocks skipped",
                                    "satellite pair: cursor to its centre: PASS", "satellite_stereo: mark invariant ",
                                    "satellite elevation: 20 notches up, ", "satellite 3D view turned like the stereo: ",
                                    "3D view over the cloud: elevation ", "3D view free zone: mouse right of the centre",
                                    "3D view, Shift+wheel 3 notches: ", "3D view, plain wheel: ",
                                    "3D view context menu after a right click: PASS", "3D view menu, Zoom in: ",
                                    "3D view menu, Frame the block: 3D again 1, ", "plan after the 3D view, frame 4: ",
                                    "the road ended: PASS"};
  if (synthetic) lines.insert(lines.end(), {"accuracy: reference imported after ", "accuracy: comparison started 1"});
  std::vector<std::string> missing;
  for (const std::string& line : lines)
    if (run.log.find("[smoke-shots] " + line) == std::string::npos) missing.push_back(line);
  EXPECT_THAT(missing, ::testing::IsEmpty());
  EXPECT_EQ(run.log.find(": FAIL\n"), std::string::npos);
  if (synthetic) {
    // The comparison's figures against the terrain the scenes were made of.
    EXPECT_THAT(run.log, ::testing::ContainsRegex("\\[smoke-shots\\] accuracy: after [0-9.]+ s NMAD [0-9.]+ m, "
                                                  "median [-+][0-9.]+ m, flat NMAD [0-9.]+ m, report .*: PASS"));
  } else {
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-shots] accuracy:")));
  }
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const char* shot : {"satellite_stereo_anaglyph", "satellite_view3d", "satellite_view3d_cloud",
                           "satellite_view3d_freezone", "satellite_view3d_frame_block", "satellite_plan_after_3d"})
    EXPECT_EQ(ReadWholeFile(work / "shots" / (std::string(shot) + ".bmp")).substr(0, 2), "BM") << shot;
  if (synthetic) EXPECT_EQ(ReadWholeFile(work / "shots" / "accuracy_report_window.bmp").substr(0, 2), "BM");
}

INSTANTIATE_TEST_SUITE_P(SelfTestProgram, ShotsScenarioOnASatelliteDelivery,
                         ::testing::Values(SatelliteRoad{"PleiadesTriplet", false},
                                           SatelliteRoad{"SyntheticScenesWithTheirTerrain", true}),
                         [](const ::testing::TestParamInfo<SatelliteRoad>& info) { return info.param.name; });

namespace {

// A satellite delivery whose heights need the geoid grid, with no grid beside
// the program: the import is refused, and the road ends there with a failure
// that names the step instead of walking on over an empty project.
TEST(SelfTestProgram, ShotsScenarioEndsWhenTheImportIsRefused) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  ProgramFolder program(false);
  std::error_code ec;
  fs::remove_all(program.Folder() / "proj", ec);
  ASSERT_TRUE(MakeSatelliteScenes(home.path() / "scenes")) << "the sample maker failed";
  const fs::path work = home.path() / "work";
  const ProgramResult run = RunProgram(
      program.Program(), home,
      {"--smoke-shots", work.string(), "--smoke-new-project", (home.path() / "scenes" / "images").string(),
       "--smoke-size", "1024x700"},
      std::chrono::seconds(600), {{"TMPDIR", home.path().string()}});
  EXPECT_THAT(run.log, HasSubstr("[smoke-shots] FAIL: the import was refused: "));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-shots] the road ended: PASS")));
  EXPECT_EQ(run.exitCode, 2) << run.log;
  EXPECT_EQ(ReadWholeFile(work / "shots" / "import_result.bmp").substr(0, 2), "BM");
}

}  // namespace
