/*
 * Keeps a project's tree of drawings and moves its levels between their files and the open
 * drawing. Shown levels are merged beside the active drawing under a source number taken from
 * their id, and saving uses the same number to write an editable level back to its own file.
 * Loading therefore has to come before saving: a level whose source is on no layer is skipped. A
 * separate path merges the levels that are not off into one output file through a scratch drawing.
 * Problems are told through the return values and an optional log function.
 */
#include "app/cadhost/tools/drawing_levels.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_location.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/tools/file_replace.h"

namespace alventokits::drawingstack {
namespace {

void LevelsLog(const LevelsLogFn& log, const std::string& text) {
  if (log) log("[levels] " + text);
}

std::string EnginePath(const std::filesystem::path& p) {
  // The error code form does not throw for a failed lookup; the path is then used as it was given.
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(p, ec);
  return (ec ? p : abs).string();
}

bool Exists(const std::filesystem::path& p) {
  std::error_code ec;
  // A path that cannot be examined counts as absent.
  return std::filesystem::exists(p, ec) && !ec;
}

// True when some layer of the drawing carries the source; true as well when the
// layer walk is not bound (nothing can be told then).
bool SourceLoaded(const DrafcoreApi& api, CadDwg drawing, uint32_t source) {
  if (!api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetSource) return true;
  int walked = 0;
  // The cap ends the walk even if the engine's layer list never does.
  for (CadLayer l = api.CadGetFirstLayer(drawing); l && walked < 16384; l = api.CadGetNextLayer(drawing, l), ++walked) {
    if (uint32_t(api.CadLayerGetSource(l)) == source) return true;
  }
  return false;
}

// True when a level before this one among those merged beside the active
// drawing has the same source number ("d7" and "d07" would share one): a
// shared number would mix two levels' entities in one saved file. Source 0,
// which the engine refuses, is nobody's.
bool SharesSource(const DrawingTree& tree, const DrawingLevel& level) {
  const uint32_t source = LevelSourceNumber(level.id);
  if (source == 0) return false;
  for (const DrawingLevel* l : tree.ShownBesideActive()) {
    // The first level with this number owns it. With "d7" before "d07", the search for "d7" meets
    // itself and gives false, while "d07" meets "d7" and gives true. The comparison is by address,
    // so the level must be the tree's own object; a copy would seem to share with itself.
    if (LevelSourceNumber(l->id) == source) return l != &level;
  }
  return false;
}

// A level owns its source number when the number is not 0 and no level before
// it shares it.
bool OwnsSource(const DrawingTree& tree, const DrawingLevel& level) {
  return LevelSourceNumber(level.id) != 0 && !SharesSource(tree, level);
}

}  // namespace

std::filesystem::path DrawingTreePath(const std::filesystem::path& projectFolder) {
  return projectFolder / "cad" / "livelli-disegno.txt";
}

std::filesystem::path LevelDrawingPath(const std::filesystem::path& projectFolder, const DrawingLevel& level) {
  return projectFolder / std::filesystem::path(level.file);
}

uint32_t LevelSourceNumber(std::string_view id) {
  // The first character is skipped whatever it is, and reading stops at the first non-digit: "d12"
  // gives 12, "d07" gives 7, "d7b" gives 7, and "d" or "dx" gives 0.
  if (id.size() < 2) return 0;
  uint32_t n = 0;
  for (size_t i = 1; i < id.size() && std::isdigit(static_cast<unsigned char>(id[i])); ++i)
    n = n * 10 + uint32_t(id[i] - '0');
  return n;
}

DrawingTree LoadDrawingTree(const std::filesystem::path& projectFolder, const LevelsLogFn& log) {
  const std::filesystem::path path = DrawingTreePath(projectFolder);
  // A project without a tree file is a normal case and gives an empty tree with no log line. A
  // file that cannot be loaded also gives an empty tree, but logs an error.
  if (!Exists(path)) return {};
  std::vector<std::string> warnings;
  std::string error;
  std::optional<DrawingTree> tree = DrawingTree::Load(path, &warnings, &error);
  for (const std::string& w : warnings) LevelsLog(log, "albero aggiustato: " + w);
  if (!tree) {
    LevelsLog(log, "ERROR lettura dell'albero: " + error);
    return {};
  }
  return std::move(*tree);
}

bool SaveDrawingTree(const std::filesystem::path& projectFolder, const DrawingTree& tree, const LevelsLogFn& log) {
  const std::filesystem::path path = DrawingTreePath(projectFolder);
  // With fewer than two levels there is nothing to record, so no file is started and this counts
  // as success. A file that already exists is still updated, even when the tree has shrunk to one
  // level.
  if (tree.levels.size() < 2 && !Exists(path)) return true;
  // A project whose cad folder is not there yet gets it for the tree file; a
  // project folder that is not there is not made.
  std::error_code ec;
  // The outcome is not tested here; if the folder could not be made, the save below reports it.
  if (std::filesystem::is_directory(projectFolder, ec)) std::filesystem::create_directory(path.parent_path(), ec);
  std::string error;
  if (!tree.Save(path, &error)) {
    LevelsLog(log, "ERROR scrittura dell'albero: " + error);
    return false;
  }
  return true;
}

LevelsLoadResult LoadLevelsBesideActive(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& projectFolder,
                                        const std::string& manifestDrawing, DrawingTree& tree, const LevelsLogFn& log) {
  LevelsLoadResult r;
  // The tree's text is compared before and after the activation, so the file is written only when
  // that changed something. A failed write is logged and the loading goes on.
  const std::string before = tree.Format();
  tree.ActivateFile(manifestDrawing, DrawingStem(manifestDrawing));
  if (tree.Format() != before) SaveDrawingTree(projectFolder, tree, log);
  const std::vector<const DrawingLevel*> shown = tree.ShownBesideActive();
  if (shown.empty() || !drawing) return r;
  // This is tested after the empty case, so an engine without the entry is reported only when
  // there is a level to load.
  if (!api.CadMergeDrawingAsSource) {
    LevelsLog(log, "ERROR il motore CAD non carica i disegni a livelli (drafcore.dll vecchia)");
    r.engineTooOld = true;
    return r;
  }
  for (const DrawingLevel* level : shown) {
    const std::filesystem::path path = LevelDrawingPath(projectFolder, *level);
    if (!IsUsableDrawingFile(path)) {
      LevelsLog(log, "manca " + level->file + " (" + level->name + ")");
      ++r.missing;
      continue;
    }
    // A level without a source number goes to the engine, which refuses it
    // with a negative count.
    if (SharesSource(tree, *level)) {
      LevelsLog(log, "sorgente doppia per " + level->id + " " + level->file + ": non caricato");
      ++r.missing;
      continue;
    }
    const bool reference = level->state == LevelState::Reference;
    // The source number and the layer prefix both come from the level's id, which is how its
    // entities and layers can be told from the others later. The last argument is 1 for a
    // reference and 0 for an editable level.
    const int copied = api.CadMergeDrawingAsSource(drawing, EnginePath(path).c_str(), int(LevelSourceNumber(level->id)),
                                                   LevelLayerPrefix(level->id).c_str(), reference ? 1 : 0);
    LevelsLog(log, std::string(reference ? "riferimento " : "modificabile ") + level->id + " " + level->file +
                       " entita'=" + std::to_string(copied));
    // A negative count means the engine refused the level. A count of 0 is a drawing without
    // entities and still counts as loaded.
    if (copied < 0) {
      ++r.missing;
    } else if (reference) {
      ++r.references;
    } else {
      ++r.editables;
    }
  }
  if (api.CadGetFirstLayer && api.CadGetNextLayer && api.CadLayerGetName && api.CadLayerGetSource &&
      api.CadLayerPutVisible) {
    int walked = 0;
    for (CadLayer l = api.CadGetFirstLayer(drawing); l && walked < 16384; l = api.CadGetNextLayer(drawing, l), ++walked) {
      // Layers with source 0 were not brought in by a merged level, so their visibility is left
      // alone.
      if (api.CadLayerGetSource(l) == 0) continue;
      if (SplitLevelLayerName(lumetra::cadhost::EngineLayerName(api, l)) != "QV3D_CLOUD_BOUNDS") continue;
      // A layer already hidden is not written again; when the visibility cannot be read, the layer
      // is hidden in any case.
      if (!api.CadLayerGetVisible || api.CadLayerGetVisible(l)) api.CadLayerPutVisible(l, 0);
    }
  }
  LevelsLog(log, "caricati accanto all'attivo: riferimenti=" + std::to_string(r.references) +
                     " modificabili=" + std::to_string(r.editables) + " mancanti=" + std::to_string(r.missing));
  return r;
}

int MergeLevels(const DrafcoreApi& api, const std::filesystem::path& projectFolder, const DrawingTree& tree,
                const std::filesystem::path& output, const LevelsLogFn& log) {
  if (!api.CadCreate || !api.CadMergeDrawingFile || !api.CadFileSaveAs || !api.CadDelete) return 0;
  // The merge happens in a drawing of its own, so the open one is not involved.
  CadDwg scratch = api.CadCreate(0);
  if (!scratch) return 0;
  int count = 0;
  for (const DrawingLevel* level : tree.TreeOrder()) {
    // Reference and editable levels are both merged; only those that are off stay out.
    if (level->state == LevelState::Off) continue;
    const std::filesystem::path path = LevelDrawingPath(projectFolder, *level);
    if (!IsUsableDrawingFile(path)) {
      LevelsLog(log, "unione: manca " + level->file);
      continue;
    }
    // A file the engine refuses is not counted, and the merge goes on with the rest.
    if (api.CadMergeDrawingFile(scratch, EnginePath(path).c_str())) ++count;
  }
  // With nothing merged the save is not tried, so no empty output file is written. The scratch
  // drawing is deleted before the result is judged, which covers success and failure alike.
  const bool saved = count > 0 && api.CadFileSaveAs(scratch, nullptr, EnginePath(output).c_str()) != 0;
  api.CadDelete(scratch);
  if (!saved) {
    LevelsLog(log, "ERROR unione in " + output.string());
    return 0;
  }
  LevelsLog(log, "uniti " + std::to_string(count) + " disegni in " + output.string());
  return count;
}

int SaveEditableLevels(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& projectFolder,
                       const DrawingTree& tree, const LevelsLogFn& log, std::string* failedName) {
  int failures = 0;
  for (const DrawingLevel* level : tree.LevelsToSave()) {
    if (level->state != LevelState::Editable) continue;
    if (!api.CadFileSaveSource || !drawing) return failures + 1;
    const uint32_t source = LevelSourceNumber(level->id);
    // A level that was not loaded at opening has no entities in the drawing:
    // writing its source would replace its file with an empty drawing.
    if (!OwnsSource(tree, *level) || !SourceLoaded(api, drawing, source)) {
      LevelsLog(log, "salto il modificabile " + level->file + ": non caricato");
      continue;
    }
    const std::filesystem::path target = LevelDrawingPath(projectFolder, *level);
    // The engine writes to a second file beside the target, so a failed save leaves the level's
    // file as it was. The ending is added to the whole name: "pianta.vec" gives
    // "pianta.vec.salvataggio.vec".
    std::filesystem::path tmp = target;
    tmp += ".salvataggio.vec";
    std::error_code ignored;
    // Shared by both failure cases: it removes the temporary file and counts the failure. With
    // several failures, failedName ends up holding the last one.
    auto fail = [&](const std::string& text) {
      LevelsLog(log, text);
      std::filesystem::remove(tmp, ignored);
      if (failedName) *failedName = level->name;
      ++failures;
    };
    if (!api.CadFileSaveSource(drawing, EnginePath(tmp).c_str(), int(source))) {
      fail("ERROR salvataggio di " + level->file);
      continue;
    }
    // An unchanged level keeps its file untouched, and only the temporary copy goes.
    if (FilesIdentical(tmp, target)) {
      std::filesystem::remove(tmp, ignored);
      continue;
    }
    std::error_code ec;
    if (!lumetra::cadtools::MoveReplacing(tmp, target, ec)) {
      fail("ERROR sostituzione di " + level->file + ": " + ec.message());
      continue;
    }
    LevelsLog(log, "salvato il modificabile " + level->file);
  }
  return failures;
}

bool FilesIdentical(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (!Exists(a) || !Exists(b)) return false;
  std::error_code ea, eb;
  const auto sa = std::filesystem::file_size(a, ea);
  const auto sb = std::filesystem::file_size(b, eb);
  // Different sizes settle the matter without reading: "abc" and "abcd" stop here. If neither size
  // can be read, the bytes decide.
  if (bool(ea) != bool(eb) || (!ea && sa != sb)) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::istreambuf_iterator<char> ia(fa), ib(fb), end;
  for (; ia != end && ib != end; ++ia, ++ib) {
    if (*ia != *ib) return false;
  }
  // Both streams must end together; if one ends first, the files differ.
  return ia == end && ib == end;
}

// Only the last extension is dropped along with the folders: "cad/pianta.vec" gives "pianta" and
// "a.b.vec" gives "a.b".
std::string DrawingStem(const std::string& utf8Path) { return std::filesystem::path(utf8Path).stem().string(); }

}  // namespace alventokits::drawingstack
