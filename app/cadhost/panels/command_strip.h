#pragma once
// The command strip of the drawing panel's toolbar and the CAD menus (Draw,
// Modify, View) of the main menu bar: two fixed views of the engine's commands
// sharing one host record. User-interface thread only.
#include <functional>
#include <span>
#include <string>

struct CadStripCommand {
  int commandId;
  const char* labelKey;
  const char* shortKey;
};

// What the strip and menus show of one of the program's own editing tools.
struct CadHostToolInfo {
  std::string typedName;  // "PAR"
  std::string labelKey;
  std::string shortKey;
  std::string descriptionKey;  // may be empty
  int icon = 0;
};

struct CadCommandBarHost {
  std::function<void(int)> runCommand;
  std::function<void(int)> runHostTool;
  // The table entry of a host tool id; empty: the host tools are not offered.
  std::function<CadHostToolInfo(int)> hostToolInfo;
  int activeCommand = 0;
  bool enabled = false;
  bool canUndo = false;
  bool canRedo = false;
  // The engine's selection count: the entity windows of the Modify menu wait for one.
  int selectionCount = 0;
  std::function<void()> viewMenuExtras;
  std::function<void()> modifyMenuOverride;
};

std::span<const CadStripCommand> StripDimensionCommands();  // 6
std::span<const CadStripCommand> StripModifyCommands();     // 15
std::span<const CadStripCommand> StripPolylineCommands();   // 6
std::span<const CadStripCommand> StripSelectionCommands();  // 7
std::span<const CadStripCommand> StripMeasureCommands();    // 2
std::span<const CadStripCommand> StripZoomCommands();       // 4

// The submenus of Modify that hold the program's own tools: the title key and
// the tool numbers of each, in menu order.
struct CadHostToolGroup {
  const char* titleKey;
  int tools[4];
};
std::span<const CadHostToolGroup> StripHostToolGroups();  // trim, clean-up, elevations

// A group button is highlighted while its first command runs, or with
// variants while any command of the group runs.
bool StripGroupHighlighted(std::span<const CadStripCommand> group, bool variants, int activeCommand);

// Layout 0: the general strip; 1: the editing strip, vertical; other: the editing strip, horizontal.
void DrawCadCommandStrip(const CadCommandBarHost& host, int layout);
// Inside the main menu bar.
void DrawCadMenus(const CadCommandBarHost& host);
// The Modify menu's Entity Properties and Vertices items, enabled while something is selected.
void DrawCadEntityWindowItems(const CadCommandBarHost& host);
// The program's own items of the Modify menu: those two, then the command
// window's commands of groups 1 to 7, each group under its name.
void DrawCadHostMenuItems(const CadCommandBarHost& host);
