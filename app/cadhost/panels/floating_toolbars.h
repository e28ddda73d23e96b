#pragma once
// The floating CAD toolbars (Draw, Circle, Arc, Dimension, Modify, Flow):
// icon buttons for the engine's drawing commands. They keep nothing of their
// own: places live in the window table, every action goes out through the host.
#include <span>

namespace qv3d::ui {

struct CadFloatingToolbarsHost;

struct CadToolbarCommand {
  const char* englishName;
  const char* englishShort;
  int commandId;
  const char* labelKey;  // tooltip and the text handed to runCommand
  const char* shortKey;  // printed under the icon
};

std::span<const CadToolbarCommand> CadDrawCommands();       // 9 rows
std::span<const CadToolbarCommand> CadCircleCommands();     // 4 variants
std::span<const CadToolbarCommand> CadArcCommands();        // 11 variants
std::span<const CadToolbarCommand> CadDimensionCommands();  // 5 rows
std::span<const CadToolbarCommand> CadModifyCommands();     // 14 rows

// The default stacking of toolbar slot s: one column down from (left, top),
// slotHeight apart, a new column 400 px to the right when the work area is full.
struct ToolbarSlotPosition {
  float x, y;
};
ToolbarSlotPosition DefaultToolbarPosition(int slot, float left, float top, float slotHeight, float workBottom);

void DrawCadFloatingToolbars(const CadFloatingToolbarsHost& host);

}  // namespace qv3d::ui
