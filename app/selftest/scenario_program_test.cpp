// The development build run on its self-test options: each scenario in the
// real program under the X display, ending with the exit code of its verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/selftest/smoke_cad_scenario.h"
#include "app/triangulation/ground_points_panel.h"
#include "project/layout.h"
#include "base/process.h"
#include "tests/support/test_folder.h"
#include "synthetic_old_map.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path BinFolder() {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  return fs::absolute(bin ? bin : "bin");
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

struct ProgramResult {
  int exitCode = -1;
  std::string log;  // standard error: the program's log lines
};

ProgramResult RunProgram(const fs::path& program, const TestFolder& home, std::vector<std::string> args,
                         std::chrono::seconds timeLimit = std::chrono::seconds(90)) {
  lumetra::base::ProcessOptions options;
  options.argv = {program.string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment = {{"XDG_CONFIG_HOME", home.path().string()},
                         {"HOME", home.path().string()},
                         {"LUMETRA_SERVICE_URL", ""}};
  options.stdoutMode = lumetra::base::ChildStream::kDiscard;
  options.timeLimit = timeLimit;
  const lumetra::base::ProcessResult result = lumetra::base::RunProcess(options);
  ProgramResult run;
  run.exitCode = result.started && result.signal == 0 ? result.exitCode : -1;
  run.log = result.errors;
  return run;
}

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

TEST(SelfTestProgram, FrameBudgetWithoutScenario) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  // "--smoke 3" alone draws three frames and ends passed, writing the
  // picture of each.
  const fs::path shot = home.path() / "main.bmp";
  const ProgramResult frames = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke", "3", "--screenshot", shot.string()});
  EXPECT_EQ(frames.exitCode, 0) << frames.log;
  EXPECT_THAT(frames.log, HasSubstr("=== Lumetra exit code 0"));
  const std::string bmp = ReadText(shot);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The window of a smoke run has the default smoke size, 1600 x 900.
  EXPECT_EQ(static_cast<unsigned char>(bmp[18]) | static_cast<unsigned char>(bmp[19]) << 8, 1600);
  EXPECT_EQ(static_cast<unsigned char>(bmp[22]) | static_cast<unsigned char>(bmp[23]) << 8, 900);
}

TEST(SelfTestProgram, ScenarioNotBuiltFailsSayingSo) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home, {"--smoke-contours", "a", "b"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.log, HasSubstr("[smoke-contours] FAIL: this scenario is not built into this Lumetra yet"));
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
  EXPECT_EQ(ReadText(work / "someone-elses.txt"), "keep me\n");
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
           "[smoke-cad] the CAD engine library is still loaded after close",
           "[smoke-cad] reopened, engine=Lumetra, drawable entities=1",
           "[smoke-cad] stereo-project.json after save and reopen: unchanged",
           "[smoke-cad] one Esc on the command line: the command ended: PASS",
           "[smoke-cad] typed LINE 10,10 50,30: entities 1 -> 2, tool prompt shown=yes",
           "[smoke-cad] cad-eye: PASS",
       }) {
    if (run.log.find(line) == std::string::npos) missing.push_back(line);
  }
  EXPECT_THAT(missing, ::testing::IsEmpty()) << run.log;
  EXPECT_EQ(run.log.find("FAIL at"), std::string::npos);
  EXPECT_EQ(ReadText(work / "stereo-project.json"), lumetra::selftest::kStereoProjectFixture);
  EXPECT_EQ(ReadText(shot).substr(0, 2), "BM");
  // The phases after the eye projection check are not part of the program
  // yet: the run says so and fails rather than passing.
  EXPECT_THAT(run.log, HasSubstr("are not built into this Lumetra yet"));
  EXPECT_EQ(run.exitCode, 2);
}

// The drawing levels scenario on a new folder: every check line it prints,
// its passed end, the project it leaves and the panel's picture beside it.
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
  EXPECT_EQ(ReadText(work / "dati" / "carta.geojson").size(), 371u);
  // The references' conversion leaves no temporary drawing or side file behind.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(work / "cad" / "xrefs", ec))
    EXPECT_EQ(entry.path().filename().string().rfind("_xref_temp", 0), std::string::npos) << entry.path();
  EXPECT_EQ(ReadText(home.path() / "livelli_pannello.bmp").substr(0, 2), "BM");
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
  EXPECT_EQ(ReadText(work / "someone-elses.txt"), "keep me\n");
  EXPECT_FALSE(fs::exists(work / "manifest.json"));
}

// A synthetic project of four overlapping images with their stereo images
// prepared, made by the build's sample maker.
fs::path MakeSyntheticProject(const fs::path& folder) {
  lumetra::base::ProcessOptions options;
  options.argv = {(BinFolder().parent_path() / "tests" / "make_synthetic_project").string(), folder.string(),
                  "--prepare", "--project", "Gcp"};
  options.stdoutMode = lumetra::base::ChildStream::kDiscard;
  options.timeLimit = std::chrono::seconds(60);
  const lumetra::base::ProcessResult result = lumetra::base::RunProcess(options);
  return result.started && result.signal == 0 && result.exitCode == 0 ? folder : fs::path();
}

// Both ground point scenarios on a project of their own: every check line
// they must print, a passed end and the pictures they take.
TEST(SelfTestProgram, GroundPointScenariosOnASyntheticProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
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
    for (const std::string& shot : c.shots) EXPECT_EQ(ReadText(project / "shots" / shot).substr(0, 2), "BM") << shot;
  }
}

// The whole map update on a synthetic oriented project, its terrain as the
// surface model and an old map drawn off it: analysed, corrected, confirmed,
// seen in the map's system and kept with the project.
TEST(SelfTestProgram, MapUpdateScenarioOnASyntheticProject) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display: run under xvfb-run";
  TestFolder home;
  const fs::path project = MakeSyntheticProject(home.path() / "project");
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path dsm = lumetra::project::ProjectLayout::ActiveOrientationFolder(project) / "truth" / "terrain.tif";
  lumetra::synthetic::SyntheticOldMap map;
  std::string error;
  ASSERT_TRUE(lumetra::synthetic::WriteSyntheticOldMap(dsm, home.path() / "carta.dxf", map, &error)) << error;
  const fs::path copy = home.path() / "copia";
  const ProgramResult run = RunProgram(BinFolder() / "LumetraDev", home,
                                       {"--smoke-map-update", copy.string(), project.string(), dsm.string(),
                                        (home.path() / "carta.dxf").string()},
                                       std::chrono::seconds(600));
  EXPECT_THAT(run.log, HasSubstr("[smoke-map-update] analysed (PASS)"));
  EXPECT_THAT(run.log, HasSubstr("[smoke-map-update] the map's system kept with the project (PASS)"));
  EXPECT_THAT(run.log, HasSubstr("[smoke-map-update] PASS"));
  EXPECT_THAT(run.log, ::testing::Not(HasSubstr("[smoke-map-update] FAIL")));
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // Both displaced spot heights are set aside, and nothing else.
  const fs::path results = copy / "aggiornamento_carta";
  const std::string facts = ReadText(results / "facts.json");
  ASSERT_FALSE(facts.empty()) << run.log;
  std::set<int> found;
  for (const auto& f : nlohmann::json::parse(facts)["diagnosis"]["changed_features"]) found.insert(f["feature"].get<int>());
  EXPECT_EQ(found, map.displaced);
  EXPECT_TRUE(fs::is_regular_file(results / "carta_corretta.dxf"));
  for (const char* shot : {"mapupdate_window.bmp", "mapupdate_result.bmp", "mapupdate_applied.bmp"})
    EXPECT_EQ(ReadText(copy / "shots" / shot).substr(0, 2), "BM") << shot;
  // The source project is left as it was: the run works on its copy.
  EXPECT_FALSE(fs::exists(project / "aggiornamento_carta"));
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
  EXPECT_EQ(ReadText(points), "A1 1 2 3 gcp\n");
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
  const std::string text = ReadText(home.path() / "work" / "4_oriented_analysis.txt");
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_THAT(text, HasSubstr("  (x) half\r\n"));
  EXPECT_GE(ReadText(home.path() / "work" / "1_empty.bmp").size(), 54u);
}
