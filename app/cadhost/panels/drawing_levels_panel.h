#pragma once
// The project drawings panel: the tree of drawing levels of the open project,
// where the operator sets a level's state, makes a level active, puts a new
// empty level on top of one, removes or renames a level and merges every level
// that is not off into one new file. Every change is made on a copy of the
// tree and handed whole to the host's `apply`, which saves the open drawing
// when needed, stores the tree and reopens the active level's drawing.
//
// The panel's state lives for the whole process, on the user-interface thread;
// it is never saved. Actions chosen while the tree is drawn run after the
// window has ended (a later choice in the same frame replaces an earlier one).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/cadhost/tools/drawing_tree.h"

struct DrafcoreApi;
struct GLFWwindow;

namespace lumetra {

// What the panel needs of the open project, filled by the caller every frame.
struct DrawingLevelsHost {
  std::filesystem::path folder;   // the project folder; empty while no project is open
  std::string manifestDrawing;    // the project's drawing, relative to the folder
  bool drawingOpen = false;       // the project's drawing is open in the plan
  const DrafcoreApi* api = nullptr;  // the engine of the open drawing (merge, new level files)
  GLFWwindow* window = nullptr;   // owner of the file dialogs
  // Stores the edited tree and reopens the drawing on its active level.
  std::function<bool(const alventokits::drawingstack::DrawingTree& tree, std::string* error)> apply;
  // True when nothing is unsaved or the save succeeded.
  std::function<bool(std::string* error)> saveIfUnsaved;
  // The reference import: its dialog (absent when the host cannot import), and
  // while one runs, its progress text in place of the status.
  std::function<void()> requestImport;
  bool importRunning = false;
  std::string importProgress;
};

using LevelsStatusFn = std::function<void(const std::string&)>;

struct DrawingLevelsPanelState {
  bool panelOpen = false;
  std::string selectedLevelId;
  std::string statusText;
  std::string renameLevelId;
  char renameBuffer[128] = {};
  std::function<void()> pendingAction;
  std::optional<std::filesystem::path> pendingMergeTarget;
  // A file chosen in the reference import's dialog, taken by the host.
  std::optional<std::filesystem::path> pendingImportFile;
  // The tree as last read for `treeFolder`/`treeDrawing`; read again after each commit.
  alventokits::drawingstack::DrawingTree tree;
  std::filesystem::path treeFolder;
  std::string treeDrawing;
  bool treeLoaded = false;
};

// The one panel of the process.
DrawingLevelsPanelState& DrawingLevelsPanel();
bool* DrawingLevelsPanelOpenFlag();

// Once per frame. `busy` disables every button (a modal job of the caller runs).
void DrawDrawingLevelsPanel(const DrawingLevelsHost& host, const LevelsStatusFn& setStatus, bool busy);

// The window-free steps of the panel, on a given state.
// The project's tree: the levels file, with the project's drawing as the active
// level (a one-level tree when the project has no levels file).
const alventokits::drawingstack::DrawingTree& CurrentLevels(DrawingLevelsPanelState& panel,
                                                            const DrawingLevelsHost& host);
bool CommitLevels(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host,
                  const alventokits::drawingstack::DrawingTree& edited, const LevelsStatusFn& setStatus,
                  const std::string& message);
void SetLevelState(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& id,
                   alventokits::drawingstack::LevelState state, const LevelsStatusFn& setStatus);
void NewLevelAbove(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& parentId,
                   const LevelsStatusFn& setStatus);
void RemoveLevel(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& id,
                 const LevelsStatusFn& setStatus);
// Tabs and line breaks of the name become spaces.
void RenameLevel(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& id,
                 const std::string& name, const LevelsStatusFn& setStatus);
void MergeInto(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::filesystem::path& target,
               const LevelsStatusFn& setStatus);

}  // namespace lumetra
