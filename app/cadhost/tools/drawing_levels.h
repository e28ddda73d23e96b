#pragma once
// The drawing levels of a project joined to the project folder and the CAD
// engine: reading and writing the tree file, merging the editable and reference
// levels beside the active drawing as engine sources (layers named "<id>|<name>",
// read-only for references), saving the editable levels back to their own files
// and merging every level into one file. Log texts go to the callback as
// "[levels] " + text. Engine entries are tested before every call.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/cadhost/tools/drawing_tree.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace alventokits::drawingstack {

using LevelsLogFn = std::function<void(const std::string&)>;

struct LevelsLoadResult {
  int32_t references = 0, editables = 0, missing = 0;
  bool engineTooOld = false;  // the engine lacks the merge-as-source entries
};

// "<project>/cad/livelli-disegno.txt".
std::filesystem::path DrawingTreePath(const std::filesystem::path& projectFolder);
std::filesystem::path LevelDrawingPath(const std::filesystem::path& projectFolder, const DrawingLevel& level);
// The decimal number after the id's first character (d7 -> 7); 0 when none.
uint32_t LevelSourceNumber(std::string_view id);
// Empty tree when there is no tree file or it cannot be read.
DrawingTree LoadDrawingTree(const std::filesystem::path& projectFolder, const LevelsLogFn& log);
// A single-level tree without a file is not written; true when written or not needed.
bool SaveDrawingTree(const std::filesystem::path& projectFolder, const DrawingTree& tree, const LevelsLogFn& log);
// Makes the manifest's drawing the active level (rewriting the tree file when
// that changed it) and merges the editable and reference levels.
LevelsLoadResult LoadLevelsBesideActive(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& projectFolder,
                                        const std::string& manifestDrawing, DrawingTree& tree, const LevelsLogFn& log);
// Merges every level that is not off into a new drawing file; the number merged, 0 when nothing was written.
int MergeLevels(const DrafcoreApi& api, const std::filesystem::path& projectFolder, const DrawingTree& tree,
                const std::filesystem::path& output, const LevelsLogFn& log);
// Writes each editable level's source to its file; the number that could not
// be saved (failedName gets the last one's name).
int SaveEditableLevels(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& projectFolder,
                       const DrawingTree& tree, const LevelsLogFn& log, std::string* failedName = nullptr);
bool FilesIdentical(const std::filesystem::path& a, const std::filesystem::path& b);
// File name without folder and last extension ("cad/drawing.vec" -> "drawing").
std::string DrawingStem(const std::string& utf8Path);

}  // namespace alventokits::drawingstack
