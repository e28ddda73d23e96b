#pragma once
// The right-click menu of the drawing: with a selection, the commands that act
// on it; without one, repeat, zoom, pan, undo and redo. It knows no engine:
// every action goes out through the host record. Drawn inside an open popup.
#include <functional>
#include <string>
#include <vector>

namespace qv3d::ui {

struct CadContextMenuHost {
  bool drawingOpen = false;
  bool selectionMenu = false;
  bool hasVertices = false;
  bool openPolyline = false;  // a polyline of at least 3 vertices, not closed
  int selectionCount = 0;
  bool hasLastCommand = false;
  bool canUndo = false;
  bool canRedo = false;
  std::function<bool(int, const char*)> runCommand;
  std::function<void()> openVertexEditor;
  std::function<void()> closePolyline;
  std::function<void()> entityProperties;
  std::function<void()> unselectAll;
  std::function<void()> repeatLast;
  std::function<void()> undo;
  std::function<void()> redo;
  std::function<void()> onOpen;
  std::function<bool()> extraItems;  // true ends the selection menu there
  std::function<void()> afterSelection;
  std::function<void()> afterView;
};

// One menu line: an item (label key, or a literal when literal is set), or a separator.
struct CadContextMenuItem {
  std::string label;
  bool literal = false;
  bool enabled = true;
  bool separator = false;
  int command = 0;                   // an engine command to run, 0 for the fixed actions
  std::function<void()> CadContextMenuHost::*action = nullptr;
};

// The items of the form the host asks for, without the hooks.
std::vector<CadContextMenuItem> CadContextMenuItems(const CadContextMenuHost& host, bool selectionPart);

void DrawCadContextMenu(const CadContextMenuHost& host);

}  // namespace qv3d::ui
