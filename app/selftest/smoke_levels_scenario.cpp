/*
 * Builds a small project in an empty folder and checks how drawings stacked as levels are loaded,
 * locked, edited, saved and reopened, then brings in a GeoJSON file both as a level and as
 * entities. Step runs one phase on every fourth call and waits while a modal job is running. The
 * phases build on one another through the project on disk: each reads the levels anew, and the
 * saved files are counted by opening them separately from the live drawing. Failed checks add up
 * in failed_, which Finish turns into the verdict.
 */
#include "app/selftest/smoke_levels_scenario.h"

#include <cctype>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/cadhost/project_drawing.h"
#include "app/cadhost/tools/drawing_tree.h"
#include "app/cadio/drawing_files.h"
#include "app/features/feature_store.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/shell/reference_import.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;
using alventokits::drawingstack::DrawingLevel;
using alventokits::drawingstack::DrawingTree;
using alventokits::drawingstack::LevelState;

// Two features, a polygon and a line, in the same coordinate area as the test polylines. Phases 5
// and 7 expect exactly two entities, and phase 7 looks for uso=residenziale, so a change here
// needs a change there.
const char kLevelsGisFixture[] =
    "{\"type\":\"FeatureCollection\",\"features\":["
    "{\"type\":\"Feature\",\"properties\":{\"uso\":\"residenziale\",\"piani\":3},"
    "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[500010,4600010],[500040,4600010],[500040,4600030],"
    "[500010,4600030],[500010,4600010]]]}},"
    "{\"type\":\"Feature\",\"properties\":{\"uso\":\"strada\"},"
    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[500000,4600040],[500090,4600040]]}}]}";

namespace {

// Relative to the project folder and written with "/", as the levels are looked up by this very
// text. BaseDrawing must give the same file.
constexpr const char* kBaseFile = "cad/livelli/base.vec";
constexpr const char* kLevelFolder = "cad/livelli";
constexpr const char* kBaseName = "Cartografia";
constexpr const char* kNewName = "Aggiornamento";
constexpr const char* kNewFilePart = "livello-1";
constexpr const char* kBaseLayer = "EDIFICI";
constexpr const char* kActiveLayer = "STRADE";
constexpr const char* kGisName = "Carta GIS";
constexpr const char* kGisLayer = "carta";
// Counted in turns of phase 11, not in seconds.
constexpr int kLongestWait = 300;

fs::path GisFixture(const fs::path& folder) { return folder / "dati" / "carta.geojson"; }
fs::path BaseDrawing(const fs::path& folder) { return folder / "cad" / "livelli" / "base.vec"; }

std::string ManifestDrawing(const AppShell& shell) {
  return shell.project ? shell.project->manifest.cad.path : std::string();
}

// The project's levels as they stand on disk (the panel reads them again).
DrawingTree Levels(AppShell& shell) {
  // Clearing the flag makes the panel read the tree again, so a check sees what was stored and not
  // what the panel still remembers.
  DrawingLevelsPanelState& panel = DrawingLevelsPanel();
  panel.treeLoaded = false;
  return CurrentLevels(panel, shell.drawingWindows.cadPanels.LevelsHost());
}

// Stores the edited levels as the panel would; the error of this very apply.
bool ApplyLevels(AppShell& shell, const DrawingTree& tree, std::string* error) {
  // Emptied first, so a text left from an earlier call cannot pass for the error of this one.
  error->clear();
  const DrawingLevelsHost host = shell.drawingWindows.cadPanels.LevelsHost();
  const bool ok = host.apply && host.apply(tree, error);
  if (!host.apply) *error = "no project drawing open";
  // The panel's tree is dropped on failure too, so the next reader gets the stored state and not
  // the edit that was refused.
  DrawingLevelsPanel().treeLoaded = false;
  return ok;
}

// The live drawing's layer of a level, or null.
CadLayer LiveLayer(const DrafcoreApi& api, AppShell& shell, const std::string& key) {
  // Null covers a closed view, an engine without the lookup and an unknown layer alike, so callers
  // test the result before asking for its lock.
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->IsOpen() || !api.CadGetLayerByName) return nullptr;
  return api.CadGetLayerByName(view->Drawing(), key.c_str());
}

// In the live drawing a level's layer carries the level's id in front: id "d1" and layer "EDIFICI"
// give "d1|EDIFICI". A missing level gives "?", which lets the check that follows fail with a
// readable text instead of a null access.
std::string LevelKey(const DrawingLevel* level, const char* layer) {
  return level ? level->id + "|" + layer : std::string("?");
}

}  // namespace

// Draws a level line of two points, creating the layer if needed: offset 50 and length 80 give a
// line from (500000, 4600050) to (500080, 4600050) at height 10. False when the engine lacks a
// function, the drawing is null or nothing was made.
bool AddTestPolyline(const DrafcoreApi& api, CadDwg drawing, const std::string& layer, double offset, double length) {
  if (!drawing || !api.CadGetLayerByName || !api.CadAddLayer || !api.CadGetCurLayer || !api.CadSetCurLayer ||
      !api.CadClearVertices || !api.CadAddVertex || !api.CadAddPolyline) {
    return false;
  }
  CadLayer target = api.CadGetLayerByName(drawing, layer.c_str());
  if (!target) target = api.CadAddLayer(drawing, layer.c_str(), 1, 0, 0);
  if (!target) return false;
  // The new entity goes on the current layer, so that is switched for the moment and put back
  // afterwards; otherwise later drawing in the live view would land on the test layer.
  CadLayer remembered = api.CadGetCurLayer(drawing);
  api.CadSetCurLayer(drawing, target);
  // The vertex list takes no drawing as argument, it is shared by the engine: vertices left from
  // an earlier use would become part of this line.
  api.CadClearVertices();
  api.CadAddVertex(500000.0, 4600000.0 + offset, 10.0, 0);
  api.CadAddVertex(500000.0 + length, 4600000.0 + offset, 10.0, 0);
  const bool made = api.CadAddPolyline(drawing, 0, 0) != nullptr;
  if (remembered) api.CadSetCurLayer(drawing, remembered);
  return made;
}

// Opens the file in a drawing of its own, so the numbers are those on disk and not those of the
// live view. A layer without entities does not appear in the result. A file that can't be read
// gives one entry with the count -1 under a name that is no layer of the test.
LayerCounts CountEntitiesByLayer(const DrafcoreApi& api, const fs::path& file) {
  const LayerCounts unreadable = {{"<non si apre>", -1}};
  if (!api.CadCreate || !api.CadDelete || !api.CadFileOpen || !api.CadGetFirstLayer || !api.CadGetNextLayer ||
      !api.CadLayerGetDeleted || !api.CadLayerGetName || !api.CadLayerGetID || !api.CadGetFirstEntity ||
      !api.CadGetNextEntity || !api.CadEntityGetDeleted || !api.CadEntityGetLayerID) {
    return unreadable;
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  if (ec) absolute = file;
  const std::string path = PathToUtf8(absolute);
  CadDwg drawing = api.CadCreate(0);
  if (!drawing) return unreadable;
  // A second attempt with the other value of the last argument is made before the file counts as
  // unreadable; the drawing is deleted on that path as well.
  if (!api.CadFileOpen(drawing, nullptr, path.c_str(), 1) && !api.CadFileOpen(drawing, nullptr, path.c_str(), 0)) {
    api.CadDelete(drawing);
    return unreadable;
  }
  std::map<uint32_t, std::string> names;
  // Entities carry a layer number, so the names are collected first. Deleted layers are left out,
  // and an entity still pointing to one is counted under the empty name.
  for (CadLayer layer = api.CadGetFirstLayer(drawing); layer; layer = api.CadGetNextLayer(drawing, layer)) {
    if (api.CadLayerGetDeleted(layer)) continue;
    names[api.CadLayerGetID(layer)] = cadhost::EngineLayerName(api, layer);
  }
  LayerCounts counts;
  for (CadEnt entity = api.CadGetFirstEntity(drawing); entity; entity = api.CadGetNextEntity(drawing, entity)) {
    if (api.CadEntityGetDeleted(entity)) continue;
    const auto found = names.find(api.CadEntityGetLayerID(entity));
    ++counts[found == names.end() ? std::string() : found->second];
  }
  api.CadDelete(drawing);
  return counts;
}

// Zero both for a layer with no entities and for a file that did not open, so a check for zero
// proves something only beside one that expects a positive count.
int64_t EntitiesOnLayer(const LayerCounts& counts, const std::string& name) {
  const auto found = counts.find(name);
  return found == counts.end() ? 0 : found->second;
}

// Looks for "d", one or more digits and a bar at the start of a name: "d12|EDIFICI" matches,
// "d|EDIFICI" and "dati|EDIFICI" do not. Such a name in a saved file means that a level's live
// prefix leaked into it.
bool HasLevelPrefixedLayer(const LayerCounts& counts) {
  for (const auto& [name, count] : counts) {
    const size_t bar = name.find('|');
    if (bar == std::string::npos || bar < 2 || name[0] != 'd') continue;
    bool digits = true;
    for (size_t i = 1; i < bar; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
    if (digits) return true;
  }
  return false;
}

// Gives a text such as "EDIFICI=2, STRADE=1" for the log, in the order of the map.
std::string FormatLayerCounts(const LayerCounts& counts) {
  std::string text;
  for (const auto& [name, count] : counts) {
    if (!text.empty()) text += ", ";
    text += name + "=" + std::to_string(count);
  }
  return text;
}

SmokeLevelsScenario::SmokeLevelsScenario(fs::path folder) : folder_(std::move(folder)) {}

// Hands ok back so that a caller can stop the run on it; most callers ignore it and go on, leaving
// the failure in failed_.
bool SmokeLevelsScenario::Check(bool ok, const std::string& text) {
  LogInfo("[smoke-levels] %s  %s", ok ? "ok  " : "FAIL", text.c_str());
  if (!ok) ++failed_;
  return ok;
}

// The operation's error is appended directly to the text, which is why the labels passed in end
// with a space.
bool SmokeLevelsScenario::CheckDone(const std::string& text, const std::function<bool(std::string*)>& operation) {
  std::string error;
  const bool ok = operation(&error);
  return Check(ok, text + error);
}

// Returns true in all cases, since that tells Step's caller that the run is over; the outcome is
// in verdict.
bool SmokeLevelsScenario::Finish() {
  verdict = failed_ == 0;
  LogInfo("[smoke-levels] %s", verdict ? "PASS" : "FAIL");
  return true;
}

bool SmokeLevelsScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++calls_;
  // Calls are counted during a modal job too, but no phase starts until it has ended: phase 7
  // relies on this to find the import of phase 6 done.
  if (shell.modalJob || calls_ % 4 != 0) return false;
  const fs::path folder = shell.session.FolderIfOpen();
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view && view->IsOpen() ? view->Api() : nullptr;
  // The phase moves on before it runs, so a phase that wants another turn has to set phase_ back
  // itself, as phase 11 does.
  const int phase = phase_++;
  // The phases from 2 on take the engine by reference or need an open project. Phases 0 and 1 are
  // left out: the first creates the project, the second tests the engine pointer itself.
  if (phase >= 2 && phase <= 11 && (folder.empty() || !api)) {
    // The project or its drawing went away under the run (a failed reopen):
    // the later phases have nothing to work on.
    Check(false, "progetto e disegno ancora aperti");
    return Finish();
  }
  switch (phase) {
    case 0:
      return Phase0(shell);
    case 1:
      return Phase1(shell, folder, api);
    case 2:
      Phase2(shell, folder, *api);
      return false;
    case 3:
      Phase3(shell, folder, *api);
      return false;
    case 4:
      Phase4(shell, folder);
      return false;
    case 5:
      Phase5(shell, folder);
      return false;
    case 6:
      Phase6(shell, folder, *api);
      return false;
    case 7:
      Phase7(shell);
      return false;
    case 8:
      return false;  // the panel is drawn on the following frames
    case 9: {
      // Beside the folder under its own name, however the folder was written.
      const fs::path work = WithoutTrailingSeparators(folder_);
      fs::path name = work.filename();
      name += "_pannello.bmp";
      screenshotRequest = PathToUtf8(work.parent_path() / name);
      return false;
    }
    case 10:
      Phase10(shell, folder);
      return false;
    case 11:
      return Phase11(shell);
    default:
      return Finish();
  }
}

// Accepts a folder that does not exist yet or an empty one; a file or a folder with content ends
// the run before anything is written.
bool SmokeLevelsScenario::Phase0(AppShell& shell) {
  std::error_code ec;
  if (fs::exists(folder_, ec) && !(fs::is_directory(folder_, ec) && fs::is_empty(folder_, ec))) {
    LogError("smoke-levels", "%s non e' vuota: mai su progetti veri", PathToUtf8(folder_).c_str());
    LogInfo("[smoke-levels] %s", "FAIL");
    verdict = false;
    return true;
  }
  std::error_code abs;
  // Create wants the parent folder and the project name apart, so the path is made absolute and
  // freed of trailing separators first: "prove/livelli/" gives the parent "prove" and the name
  // "livelli".
  fs::path target = fs::absolute(folder_, abs).lexically_normal();
  if (abs) target = folder_;
  target = WithoutTrailingSeparators(target);
  std::string error;
  if (!shell.session.Create(target.parent_path(), PathToUtf8(target.filename()), &error)) {
    LogError("smoke-levels", "creazione: %s", error.c_str());
    verdict = false;
    return true;
  }
  LogInfo("[smoke-levels] progetto %s", PathToUtf8(shell.session.FolderIfOpen()).c_str());
  return false;
}

bool SmokeLevelsScenario::Phase1(AppShell& shell, const fs::path& folder, const DrafcoreApi* api) {
  // Without these two engine functions there are no levels to test, so the run ends here instead
  // of failing at each later phase. The null test also covers a view that did not open.
  if (!Check(api && api->CadMergeDrawingAsSource && api->CadFileSaveSource, "motore con i disegni a livelli")) {
    return Finish();
  }
  std::error_code ec;
  fs::create_directories(folder / "cad" / "livelli", ec);
  bool saved = false;
  // The base is made in a drawing apart from the live one and written straight to its file, with
  // one line on EDIFICI. Later counts start from that one entity.
  if (CadDwg base = api->CadCreate ? api->CadCreate(0) : nullptr) {
    AddTestPolyline(*api, base, kBaseLayer, 0, 100);
    const std::string path = PathToUtf8(fs::absolute(BaseDrawing(folder), ec));
    saved = api->CadFileSaveAs && api->CadFileSaveAs(base, nullptr, path.c_str()) != 0;
    api->CadDelete(base);
  }
  Check(saved, "disegno di base scritto");
  DrawingTree tree = Levels(shell);
  // The file has to be there before the level that names it is applied.
  tree.AddTop(kBaseName, kBaseFile, LevelState::Reference);
  CheckDone("base caricata come riferimento ", [&](std::string* error) { return ApplyLevels(shell, tree, error); });
  return false;
}

// Checks that a reference level is locked and that saving splits the drawing rightly: a line drawn
// on STRADE must reach the active file, and the base must keep its single entity. At the end the
// base becomes editable, which phase 3 depends on.
void SmokeLevelsScenario::Phase2(AppShell& shell, const fs::path& folder, const DrafcoreApi& api) {
  DrawingTree tree = Levels(shell);
  const DrawingLevel* base = tree.FindByFile(kBaseFile);
  Check(base && tree.Active(), "albero con base e attivo");
  const std::string key = LevelKey(base, kBaseLayer);
  CadLayer layer = LiveLayer(api, shell, key);
  Check(layer && api.CadLayerGetLock(layer) != 0 && api.CadLayerGetSource(layer) != 0,
        "nel disegno vivo " + key + " bloccato");
  // Has to be asked before the test line is drawn, as that line is a real change to the drawing.
  Check(!shell.session.HasUnsavedChanges(), "caricare il riferimento non chiede di salvare");
  AddTestPolyline(api, shell.CadView()->Drawing(), kActiveLayer, 50, 80);
  CheckDone("salvato ", [&](std::string* error) { return shell.session.Save(error); });
  const LayerCounts active = CountEntitiesByLayer(api, folder / PathFromUtf8(ManifestDrawing(shell)));
  const LayerCounts onBase = CountEntitiesByLayer(api, BaseDrawing(folder));
  LogInfo("[smoke-levels] attivo: %s | base: %s", FormatLayerCounts(active).c_str(),
          FormatLayerCounts(onBase).c_str());
  // The count of one on STRADE also shows that the file opened; the zero on EDIFICI shows that the
  // base was not copied into the active file.
  Check(EntitiesOnLayer(active, kActiveLayer) == 1 && EntitiesOnLayer(active, kBaseLayer) == 0 &&
            !HasLevelPrefixedLayer(active),
        "il file dell'attivo ha solo le sue entita'");
  // Counts hold layers with entities, so this allows at most one such layer besides EDIFICI.
  Check(EntitiesOnLayer(onBase, kBaseLayer) == 1 && onBase.size() <= 2, "la base e' inalterata");
  if (base) tree.SetState(base->id, LevelState::Editable);
  CheckDone("base modificabile ", [&](std::string* error) { return ApplyLevels(shell, tree, error); });
}

// Draws a correction on the base's layer in the live drawing and expects the save to carry it to
// the base's own file, under the plain layer name. Then a new level is placed above the base, to
// become the active one.
void SmokeLevelsScenario::Phase3(AppShell& shell, const fs::path& folder, const DrafcoreApi& api) {
  DrawingTree tree = Levels(shell);
  const DrawingLevel* base = tree.FindByFile(kBaseFile);
  const std::string key = LevelKey(base, kBaseLayer);
  CadLayer layer = LiveLayer(api, shell, key);
  Check(layer && api.CadLayerGetLock(layer) == 0, "il modificabile non e' bloccato");
  // Here the layer is the prefixed one, such as "d1|EDIFICI", so the line belongs to the base
  // level and not to the active drawing.
  AddTestPolyline(api, shell.CadView()->Drawing(), key, 20, 60);
  CheckDone("salvato ", [&](std::string* error) { return shell.session.Save(error); });
  const LayerCounts onBase = CountEntitiesByLayer(api, BaseDrawing(folder));
  const LayerCounts active = CountEntitiesByLayer(api, folder / PathFromUtf8(ManifestDrawing(shell)));
  LogInfo("[smoke-levels] base: %s | attivo: %s", FormatLayerCounts(onBase).c_str(),
          FormatLayerCounts(active).c_str());
  // One line from phase 1 and the correction make two.
  Check(EntitiesOnLayer(onBase, kBaseLayer) == 2 && EntitiesOnLayer(onBase, kActiveLayer) == 0 &&
            !HasLevelPrefixedLayer(onBase),
        "la correzione e' nel file della base, coi suoi nomi");
  Check(EntitiesOnLayer(active, kActiveLayer) == 1 && !HasLevelPrefixedLayer(active),
        "l'attivo non ha ricevuto la correzione");
  // The tree chooses a file name for the new level and the drawing is created under it before the
  // level is added and applied.
  const std::string file = tree.NewLevelFile(kLevelFolder, 1, folder);
  CheckDone("creato " + file + " ", [&](std::string* error) { return EnsureProjectDrawing(folder, file, error, &api); });
  std::string why, error;
  // An empty id means that the tree refused the level, or that the base was not found; nothing is
  // applied then, and the check shows the reason in why.
  const std::string id = base ? tree.AddAbove(base->id, kNewName, file, &why) : std::string();
  bool applied = false;
  if (id.empty()) {
    error = why;
  } else {
    applied = ApplyLevels(shell, tree, &error);
  }
  Check(applied, "livello sopra attivo " + error);
}

void SmokeLevelsScenario::Phase4(AppShell& shell, const fs::path& folder) {
  const DrawingTree tree = Levels(shell);
  const DrawingLevel* active = tree.Active();
  // The tree and the project's manifest both name the active drawing, and the two have to agree
  // after the switch.
  Check(active && active->file == ManifestDrawing(shell) && active->file.find(kNewFilePart) != std::string::npos,
        "il progetto apre il livello nuovo");
  Check(tree.ShownBesideActive().size() == 2, "base e vecchio attivo restano accanto");
  const fs::path remembered = folder;
  // Closing and opening again makes phase 5 work on what was written to disk rather than on what
  // the session still held.
  shell.session.Close();
  CheckDone("progetto riaperto ", [&](std::string* error) { return shell.session.Open(remembered, error); });
}

void SmokeLevelsScenario::Phase5(AppShell& shell, const fs::path& folder) {
  DrawingTree tree = Levels(shell);
  const DrawingLevel* active = tree.Active();
  // The three are the base, the drawing that was active at first and the new level.
  Check(tree.levels.size() == 3 && active && active->file == ManifestDrawing(shell),
        "dopo la riapertura: tre disegni, lo stesso attivo");
  const DrawingLevel* base = tree.FindByFile(kBaseFile);
  Check(base && base->state == LevelState::Editable, "la base resta modificabile");
  std::error_code ec;
  fs::create_directories(folder / "dati", ec);
  {
    // The inner block closes the stream, so the whole text is on disk before the file is prepared
    // as a drawing below.
    std::ofstream out(GisFixture(folder), std::ios::binary | std::ios::trunc);
    out << kLevelsGisFixture;
  }
  fs::path prepared;
  std::string error;
  const bool ok = PrepareXrefDrawing(
      folder, GisFixture(folder), &prepared, &error, [](const std::string& line) { LogInfo("%s", line.c_str()); }, {});
  // The two entities are the polygon and the line of the fixture; the count is taken only if the
  // preparation succeeded.
  Check(ok && cadio::CountDrawingEntities(prepared) == 2, "GeoJSON preparato come disegno (2 entita') " + error);
  const std::string relative = RelativeProjectPath(folder, prepared);  // "/" separated
  tree.AddTop(kGisName, relative, LevelState::Reference);
  CheckDone("carta GIS caricata come riferimento ", [&](std::string* error) { return ApplyLevels(shell, tree, error); });
}

void SmokeLevelsScenario::Phase6(AppShell& shell, const fs::path& folder, const DrafcoreApi& api) {
  const DrawingTree tree = Levels(shell);
  const DrawingLevel* gis = nullptr;
  // Searched by name, as the path of the prepared drawing is chosen by the preparation and not
  // known here as a constant.
  for (const DrawingLevel& level : tree.levels) {
    if (level.name == kGisName) gis = &level;
  }
  const std::string key = LevelKey(gis, kGisLayer);
  CadLayer layer = LiveLayer(api, shell, key);
  Check(layer && api.CadLayerGetLock(layer) != 0, "nel disegno vivo " + key + " bloccato");
  // The same GeoJSON now goes in as an import into the drawing, not as a level. It runs as a modal
  // job, which holds back phase 7 until it ends.
  shell.drawingWindows.transferDialogs.StartImport(GisFixture(folder));
  Check(shell.modalJob != nullptr, "importazione GIS avviata");
}

void SmokeLevelsScenario::Phase7(AppShell& shell) {
  int count = 0;
  bool found = false;
  // Without a store the count stays 0 and found stays false, so both checks below fail instead of
  // being skipped.
  if (const features::FeatureStore* store = shell.drawingWindows.DrawingFeatures()) {
    for (const auto& [id, entry] : store->entries()) {
      if (entry.code != kGisLayer) continue;
      ++count;
      // One match among all values is enough: the polygon has uso=residenziale, the line
      // uso=strada.
      for (const auto& [name, value] : entry.values) found = found || (name == "uso" && value == "residenziale");
    }
  }
  Check(count == 2, "due entita' con il codice del layer GIS (" + std::to_string(count) + ")");
  Check(found, "l'attributo uso=residenziale e' nell'archivio dei codici");
  *DrawingLevelsPanelOpenFlag() = true;
}

void SmokeLevelsScenario::Phase10(AppShell& shell, const fs::path& folder) {
  // Taken before the import starts, as phase 11 compares with it. With the levels of the earlier
  // phases in place it is 4, so 5 are expected at the end.
  levelsBefore_ = static_cast<int64_t>(Levels(shell).levels.size());
  *DrawingLevelsPanelOpenFlag() = false;
  StartDrawingLevelImport(shell.session, GisFixture(folder));
  const bool running = IsDrawingLevelImportRunning();
  // Asked while the first import is still running. The panel's flag was set to false above, so
  // finding it true afterwards shows that the refusal opened the panel.
  const bool accepted = RequestDrawingLevelImport(shell.session, nullptr);
  Check(running && !accepted && *DrawingLevelsPanelOpenFlag(),
        "un secondo riferimento durante il caricamento: rifiutato e pannello aperto");
}

bool SmokeLevelsScenario::Phase11(AppShell& shell) {
  const bool running = IsDrawingLevelImportRunning();
  // Step has already moved phase_ on to 12, so 11 is put back to be called again. The phase gives
  // up waiting at the 300th turn, and the check below then fails if the import is still running.
  if (running && ++waits_ < kLongestWait) {
    phase_ = 11;
    return false;
  }
  // Exactly one more level: the first reference arrived and the refused second one left nothing
  // behind.
  Check(!running && static_cast<int64_t>(Levels(shell).levels.size()) == levelsBefore_ + 1,
        "il primo riferimento caricato");
  return false;
}

}  // namespace lumetra::selftest
