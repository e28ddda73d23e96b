/*
 * Turns the self-test options of the command line into scenarios and steps them after each
 * rendered frame until the run may end. MakeSmokeRun gets the ordered entries from BuildScenarios,
 * which finds the builder of an option in kBuilt and puts an UnbuiltScenario where none delivers.
 * The resulting ScenarioRun owns the scenarios, and its AfterRender steps them, writes the
 * pictures they ask for, applies their time limits and returns true when the frame loop may stop.
 * The exit code starts at 0, becomes 1 for a failed picture that counts and 2 for a scenario that
 * ended with a false verdict.
 */
#include "app/selftest/smoke_run.h"

#include <utility>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/screenshot_bmp.h"
#include "app/selftest/smoke_ask_ai_scenario.h"
#include "app/selftest/smoke_cad_eye_bench_scenario.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/selftest/smoke_cadui_scenario.h"
#include "app/selftest/smoke_contours_scenario.h"
#include "app/selftest/smoke_dense_area_scenario.h"
#include "app/selftest/smoke_dense_network_scenario.h"
#include "app/selftest/smoke_eo_table_scenario.h"
#include "app/selftest/smoke_gcp_scenarios.h"
#include "app/selftest/smoke_gis_import_scenario.h"
#include "app/selftest/smoke_graph_scenario.h"
#include "app/selftest/smoke_heights_scenario.h"
#include "app/selftest/smoke_levels_scenario.h"
#include "app/selftest/smoke_map_update_scenario.h"
#include "app/selftest/smoke_nav_align_scenario.h"
#include "app/selftest/smoke_navsurf_scenario.h"
#include "app/selftest/smoke_ortho_full_scenario.h"
#include "app/selftest/smoke_relink_scenario.h"
#include "app/selftest/smoke_save_as_scenario.h"
#include "app/selftest/smoke_shots_scenario.h"
#include "app/selftest/smoke_support_scenario.h"
#include "app/selftest/smoke_terrain_scenario.h"
#include "app/selftest/smoke_triage_scenario.h"
#include "app/selftest/smoke_turned_plan_scenario.h"
#include "app/selftest/smoke_view3d_scenarios.h"
#include "app/selftest/smoke_visit_scenario.h"
#include "app/selftest/unbuilt_scenario.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

// Taking over the entries makes the run the owner of the scenarios. The writer and the clock are
// plain callables, so a caller can supply its own picture results and its own time.
ScenarioRun::ScenarioRun(std::vector<Entry> entries, std::string screenshotPath, int budget, PictureWriter writer,
                         std::function<Clock::time_point()> now)
    : entries_(std::move(entries)),
      screenshotPath_(std::move(screenshotPath)),
      budget_(budget),
      writer_(std::move(writer)),
      now_(std::move(now)) {}

// The writer is called before counts is looked at, so a picture whose failure does not matter is
// still attempted. An entry's verdict is judged after its pictures, so a false verdict on the same
// pass replaces this 1 by 2.
void ScenarioRun::Picture(const std::string& path, int width, int height, bool counts) {
  if (!writer_(path, width, height) && counts) exitCode_ = 1;
}

// Called once for each rendered frame; true ends the run. An entry goes through a fixed order:
// step, its pictures, time limit, verdict. The pictures must follow the step because the step is
// what asks for them.
bool ScenarioRun::AfterRender(AppShell& shell, int width, int height) {
  // The clock starts with the first pass, not with construction, so the time the program takes to
  // reach its first frame is not charged to the limits.
  if (!started_) {
    started_ = true;
    start_ = now_();
  }
  // Counted before the budget is compared, so the first pass is number 1.
  ++passes_;
  // The picture of "--screenshot" is taken after every pass while no scenario
  // of the table but the CAD interface one runs, in its ordinary or its
  // tutorial mode (those of other areas aside).
  bool onlyCadUi = true;
  // Ended entries are looked at too, so a table scenario that has finished keeps suppressing the
  // picture while others still run. An option without a row matches no name and leaves the flag
  // true, as does an empty list.
  for (const Entry& e : entries_) {
    if (e.option == "--smoke-cadui" || e.option == "--smoke-tutorial") continue;
    for (const ScenarioOption& row : ScenarioOptions()) onlyCadUi = onlyCadUi && e.option != row.name;
  }

  bool stop = false;
  for (Entry& e : entries_) {
    // A scenario that has returned true is not stepped again, and its verdict is judged just once.
    if (e.ended) continue;
    SmokeScenario& s = *e.scenario;
    bool ended = s.Step(shell);
    // The request is read here but not cleared. A scenario has to empty it at the start of its
    // next step, or the same file would be written again on the following pass.
    if (!s.screenshotRequest.empty()) Picture(s.screenshotRequest, width, height, !s.ignoresPictureFailures);
    // A scenario can also ask for the picture of "--screenshot" itself. Its failure counts even
    // for a scenario that ignores the failures of its own pictures.
    if (s.commandLineShot && !screenshotPath_.empty()) Picture(screenshotPath_, width, height, true);
    // Every limit is measured from the first pass of the run, not from a start of the entry's own.
    // The comparison is strict: with 15 minutes, a pass at exactly 15:00 goes on and one at 15:01
    // ends the entry. A scenario that ended by itself on this pass is not reported as late.
    if (!ended && e.minutes > 0 && now_() - start_ > std::chrono::minutes(e.minutes)) {
      LogInfo("[smoke] %s ran out of its %d minutes", e.option.c_str(), e.minutes);
      ended = true;
    }
    if (ended) {
      e.ended = true;
      // Running out of time does not set the code by itself. The verdict the scenario holds at
      // that moment decides, so one that already holds true leaves the code as it is.
      if (!s.verdict) exitCode_ = 2;
    }
    // With several scenarios the last one in the order decides the end.
    stop = e.ended;
  }
  // Comes after the loop, so the picture of the command line is written after those the scenarios
  // asked for on the same pass.
  if (!screenshotPath_.empty() && onlyCadUi) Picture(screenshotPath_, width, height, true);
  // The budget matters only without scenarios. With a budget of 3 the third pass returns true;
  // with 0 or less the first one already does.
  if (entries_.empty() && passes_ >= budget_) stop = true;
  return stop;
}

namespace {

using Builder = std::unique_ptr<SmokeScenario> (*)(const CommandLineOptions&, const std::vector<std::string>&);

// Like the other builders, it returns nullptr when a required word is missing or empty, and
// BuildScenarios then puts an UnbuiltScenario in its place, so an incomplete option ends as a
// failure and not as a skipped test. The size is tested first because words[0] may not exist. The
// second path comes from an option of its own and stays empty when that was not given.
std::unique_ptr<SmokeScenario> BuildCad(const CommandLineOptions& options, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  return std::make_unique<SmokeCadScenario>(PathFromUtf8(words[0]),
                                            options.smokeZav.empty() ? std::filesystem::path()
                                                                     : PathFromUtf8(options.smokeZav));
}

// "--smoke-save-as <work folder> <project folder>".
std::unique_ptr<SmokeScenario> BuildSaveAs(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.size() < 2 || words[0].empty() || words[1].empty()) return nullptr;
  return std::make_unique<SmokeSaveAsScenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]));
}

// "--smoke-gcp-reload <project folder>" and "--smoke-gcp-edit <project folder>".
std::unique_ptr<SmokeScenario> BuildGcpReload(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  return std::make_unique<SmokeGcpReloadScenario>(PathFromUtf8(words[0]));
}
std::unique_ptr<SmokeScenario> BuildGcpEdit(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  return std::make_unique<SmokeGcpEditScenario>(PathFromUtf8(words[0]));
}

// "--smoke-triage <work folder>".
std::unique_ptr<SmokeScenario> BuildTriage(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  return std::make_unique<SmokeTriageScenario>(PathFromUtf8(words[0]));
}

// "--smoke-support <work folder> [<crash-report service>]".
std::unique_ptr<SmokeScenario> BuildSupport(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  // The second word is optional; without it the scenario gets an empty string.
  return std::make_unique<SupportSelfCheck>(PathFromUtf8(words[0]), words.size() > 1 ? words[1] : std::string());
}

// "--smoke-ask-ai <work folder>".
std::unique_ptr<SmokeScenario> BuildAskAi(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  return std::make_unique<SmokeAskAiScenario>(PathFromUtf8(words[0]));
}

// "--smoke-levels <work folder>".
std::unique_ptr<SmokeScenario> BuildLevels(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  return std::make_unique<SmokeLevelsScenario>(PathFromUtf8(words[0]));
}

// "--smoke-map-update <copy folder> <source> <surface model or -> <old map>".
std::unique_ptr<SmokeScenario> BuildMapUpdate(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.size() < 4) return nullptr;
  // All words are checked, not just the four used, so an empty extra word also refuses the option.
  for (const std::string& word : words)
    if (word.empty()) return nullptr;
  // The third word stays text while the others become paths, because it may be "-" in place of a
  // model.
  return std::make_unique<SmokeMapUpdateScenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]), words[2],
                                                  PathFromUtf8(words[3]));
}

// "--smoke-contours <new project folder> <dense layer folder>".
std::unique_ptr<SmokeScenario> BuildContours(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.size() < 2 || words[0].empty() || words[1].empty()) return nullptr;
  return std::make_unique<SmokeContoursScenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]));
}

// "--smoke-heights <work folder> <camera file> <orientation file> <images
// folder>", and "--smoke-eo-table" with a BINGO file for the orientation file.
template <class Scenario>
std::unique_ptr<SmokeScenario> BuildOnFlight(const CommandLineOptions&, const std::vector<std::string>& words) {
  // Serves any scenario whose constructor takes four paths in this order. The count is checked
  // before the words are indexed below.
  if (words.size() < 4) return nullptr;
  for (const std::string& word : words)
    if (word.empty()) return nullptr;
  return std::make_unique<Scenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]), PathFromUtf8(words[2]),
                                    PathFromUtf8(words[3]));
}

// "--smoke-cad-eye-bench <copy folder> <project> [drawing]".
std::unique_ptr<SmokeScenario> BuildCadEyeBench(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.size() < 2 || words[0].empty() || words[1].empty()) return nullptr;
  // The third word may really be the next option of the command line. Searching backwards from
  // position 0 can match only at the very start, so "--screenshot" is not taken for a drawing,
  // while "a--b" still is.
  const bool drawing = words.size() > 2 && !words[2].empty() && words[2].rfind("--", 0) != 0;
  return std::make_unique<SmokeCadEyeBenchScenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]),
                                                    drawing ? PathFromUtf8(words[2]) : std::filesystem::path());
}

// "--smoke-relink <shots folder> <project copy> <photographs folder>".
std::unique_ptr<SmokeScenario> BuildRelink(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.size() < 3 || words[0].empty() || words[1].empty() || words[2].empty()) return nullptr;
  return std::make_unique<SmokeRelinkScenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]),
                                               PathFromUtf8(words[2]));
}

// "--smoke-graph <shots folder> <project copy>".
std::unique_ptr<SmokeScenario> BuildGraph(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.size() < 2 || words[0].empty() || words[1].empty()) return nullptr;
  return std::make_unique<SmokeGraphScenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]));
}

// "--smoke-dense-network <project copy>".
std::unique_ptr<SmokeScenario> BuildDenseNetwork(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  return std::make_unique<SmokeDenseNetworkScenario>(PathFromUtf8(words[0]));
}

// "--smoke-side-click <shots folder> <project copy>", and "--smoke-view3d-z",
// "--smoke-dense-area", "--smoke-ortho-full", "--smoke-turnedplan",
// "--smoke-terrain" and "--smoke-visit" with the same words.
template <class Scenario>
std::unique_ptr<SmokeScenario> BuildOnCopy(const CommandLineOptions&, const std::vector<std::string>& words) {
  // Serves any scenario constructed from two paths, the shots folder first and the project copy
  // second. Swapping them would still compile, since both have the same type.
  if (words.size() < 2 || words[0].empty() || words[1].empty()) return nullptr;
  return std::make_unique<Scenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]));
}

// "--smoke-gis-import <shots folder> <project copy> <file>...": the files are
// the words after the first two (none when an option follows them).
std::unique_ptr<SmokeScenario> BuildGisImport(const CommandLineOptions&, const std::vector<std::string>& words) {
  if (words.size() < 2 || words[0].empty() || words[1].empty()) return nullptr;
  // Stepping two places from the beginning is valid only because the size was checked above. With
  // exactly two words the range is empty and the scenario gets no files.
  return std::make_unique<SmokeGisImportScenario>(PathFromUtf8(words[0]), PathFromUtf8(words[1]),
                                                  std::vector<std::string>(words.begin() + 2, words.end()));
}

// "--smoke-cadui <work folder>", and "--smoke-tutorial <work folder>" with the
// folders of "--smoke-new-project" as its datasets.
template <bool kTutorial>
std::unique_ptr<SmokeScenario> BuildCadUi(const CommandLineOptions& options, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  std::vector<std::filesystem::path> datasets;
  // The ordinary mode gets an empty list even when "--smoke-new-project" was given.
  if (kTutorial) {
    for (const std::string& folder : options.smokeNewProject) datasets.push_back(PathFromUtf8(folder));
  }
  return std::make_unique<SmokeCadUiScenario>(PathFromUtf8(words[0]), kTutorial, std::move(datasets));
}

// "--smoke-shots <working folder>": the pictures go to its "shots" folder; the
// project copy comes from "--smoke-open", the dataset folders of a new project
// from "--smoke-new-project" and the accuracy reference from "--smoke-reference"
// (its path, a second text and a flag "1").
std::unique_ptr<SmokeScenario> BuildShots(const CommandLineOptions& options, const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return nullptr;
  std::vector<std::filesystem::path> datasets;
  for (const std::string& folder : options.smokeNewProject) datasets.push_back(PathFromUtf8(folder));
  SmokeShotsScenario::Reference reference;
  // The reference is filled only from exactly three texts. With any other count it keeps its
  // default state and the scenario is built all the same. The flag is true for the text "1" alone,
  // so "true" or "yes" gives false.
  if (options.smokeReference.size() == 3) {
    reference.path = options.smokeReference[0];
    reference.second = options.smokeReference[1];
    reference.flag = options.smokeReference[2] == "1";
  }
  return std::make_unique<SmokeShotsScenario>(PathFromUtf8(words[0]), std::move(datasets), options.smokeOpen,
                                              std::move(reference));
}

// Ties an option to the function that builds its scenario. The minutes are read only for options
// without a row in ScenarioOptions; for the others the row's limit applies and a number here has
// no effect.
struct BuiltScenario {
  const char* option;
  Builder build;
  int minutes = 0;  // for the options of other areas, which have no row of their own
};
// The order of these rows does not affect the stepping order, which comes from ScenarioOptions and
// then from the command line's own collection. A new scenario needs its row here, or its option
// ends up as an UnbuiltScenario.
constexpr BuiltScenario kBuilt[] = {
    {"--smoke-cad", BuildCad},
    {"--smoke-save-as", BuildSaveAs, 6},
    {"--smoke-gcp-reload", BuildGcpReload, 5},
    {"--smoke-gcp-edit", BuildGcpEdit, 5},
    {"--smoke-triage", BuildTriage},
    {"--smoke-ask-ai", BuildAskAi},
    {"--smoke-support", BuildSupport},
    {"--smoke-levels", BuildLevels},
    {"--smoke-graph", BuildGraph},
    {"--smoke-map-update", BuildMapUpdate},
    {"--smoke-contours", BuildContours},
    {"--smoke-relink", BuildRelink},
    {"--smoke-dense-network", BuildDenseNetwork},
    {"--smoke-heights", BuildOnFlight<SmokeHeightsScenario>},
    {"--smoke-cad-eye-bench", BuildCadEyeBench},
    {"--smoke-side-click", BuildOnCopy<SmokeSideClickScenario>},
    {"--smoke-view3d-z", BuildOnCopy<SmokeView3dZScenario>},
    {"--smoke-dense-area", BuildOnCopy<SmokeDenseAreaScenario>},
    {"--smoke-ortho-full", BuildOnCopy<SmokeOrthoFullScenario>},
    {"--smoke-turnedplan", BuildOnCopy<SmokeTurnedPlanScenario>},
    {"--smoke-gis-import", BuildGisImport},
    {"--smoke-eo-table", BuildOnFlight<SmokeEoTableScenario>},
    {"--smoke-terrain", BuildOnCopy<SmokeTerrainScenario>},
    {"--smoke-cadui", BuildCadUi<false>},
    {"--smoke-tutorial", BuildCadUi<true>},
    {"--smoke-visit", BuildOnCopy<SmokeVisitScenario>},
    {"--smoke-shots", BuildShots},
    {"--smoke-navsurf", BuildOnCopy<SmokeNavSurfScenario>},
    {"--smoke-nav-align", BuildOnCopy<SmokeNavAlignScenario>},
};

}  // namespace

// Works in two rounds: first the options that have a row, in the order of the rows, then the given
// options that have none. Each entry returned holds a scenario, which AfterRender relies on when
// it dereferences the pointer without a test.
std::vector<ScenarioRun::Entry> BuildScenarios(const CommandLineOptions& options) {
  std::vector<ScenarioRun::Entry> entries;
  for (const ScenarioOption& row : ScenarioOptions()) {
    const std::vector<std::string>* words = options.Scenario(row.name);
    // A null pointer means that the option was not given, so it makes no entry.
    if (!words) continue;
    ScenarioRun::Entry entry;
    entry.option = row.name;
    entry.minutes = row.minutes;
    for (const BuiltScenario& built : kBuilt) {
      if (entry.option == built.option) entry.scenario = built.build(options, *words);
    }
    // Covers both cases at once: no builder is known for the option, or the builder returned
    // nullptr because of its words.
    if (!entry.scenario) entry.scenario = std::make_unique<UnbuiltScenario>(row.name);
    // Has to come after the fallback above, since it writes through the pointer. Only this one
    // option gets true.
    entry.scenario->ignoresPictureFailures = entry.option == "--smoke-levels";
    entries.push_back(std::move(entry));
  }
  // Self-test options of other areas come last; those without a scenario here fail as unbuilt.
  for (const auto& [option, words] : options.scenarios) {
    // The first round has already made entries for the options with a row. Without this test they
    // would be run twice.
    bool listed = false;
    for (const ScenarioOption& row : ScenarioOptions()) listed = listed || option == row.name;
    if (listed) continue;
    ScenarioRun::Entry entry;
    entry.option = option;
    for (const BuiltScenario& built : kBuilt) {
      if (option != built.option) continue;
      entry.scenario = built.build(options, words);
      // There is no row to take the limit from, so it comes from kBuilt. An option unknown there
      // keeps 0, which means no limit.
      entry.minutes = built.minutes;
    }
    if (!entry.scenario) entry.scenario = std::make_unique<UnbuiltScenario>(option);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Logs the scenarios in stepping order before the first frame, or the frame budget when there are
// none.
std::unique_ptr<SmokeRun> MakeSmokeRun(const CommandLineOptions& options) {
  std::vector<ScenarioRun::Entry> entries = BuildScenarios(options);
  for (const ScenarioRun::Entry& e : entries) LogInfo("[smoke] scenario %s", e.option.c_str());
  if (entries.empty()) LogInfo("[smoke] no scenario: %d frames", options.selfTestFrames);
  // No clock is passed, so the steady clock of the default argument is used, and a change of the
  // system time cannot shorten or stretch a limit.
  return std::make_unique<ScenarioRun>(std::move(entries), options.screenshotPath, options.selfTestFrames,
                                       WriteScreenshotBmp);
}

}  // namespace lumetra::selftest
