#pragma once
// The command rivev: icon buttons for the rows of the command table under
// eight collapsible, coloured group headers. A click starts the command (and
// opens its command dialog when the dialogs are on), a right-click opens the
// dialog without starting it. The same commands as menu items for the CAD
// menu. State that outlives a frame lives in the host's settings.
#include <cstdint>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/command_rivev.h"

struct ImVec2;

namespace qv3d::app {

struct CadRivevGroup {
  const char* nameKey;
  uint32_t defaultColor;  // 0xRRGGBB
};
inline constexpr CadRivevGroup kCadRivevGroups[8] = {
    {"cadatlas.group.draw", 0x4A90D9},       {"cadatlas.group.vertices", 0xE39B3B},
    {"cadatlas.group.trimextend", 0xD9534F}, {"cadatlas.group.construct", 0x5CB85C},
    {"cadatlas.group.joinsplit", 0x9B6FD0},  {"cadatlas.group.cleanup", 0x3BB8B0},
    {"cadatlas.group.transform", 0xD4C24A},  {"cadatlas.group.zheights", 0xD96AA7},
};

// The grid chosen for the available space.
struct CadRivevLayout {
  int columns = 1;
  float buttonWidth = 0, buttonHeight = 0;
  bool labels = false;
};
// The large layout (50 px buttons, 44 px wide at least, labels) when its
// height fits, else the small one (30 x 30, no labels). scale multiplies the
// sizes; rowsPerGroup counts the rows of each group that take part.
CadRivevLayout ChooseCadRivevLayout(float availableWidth, float availableHeight, float spacingX, float spacingY,
                                    float fontSize, float scale, const int (&rowsPerGroup)[8], uint32_t collapsed,
                                    bool showGroup0, bool showOthers);

// The group's colour: the user's when set, else the table's.
uint32_t CadRivevGroupColor(const CadRivevHost& host, int group);
// An edited colour as stored: channels clamped to 0..1, rounded to bytes,
// pure black kept apart from "default" as 0x010101.
uint32_t PackCadRivevColor(float r, float g, float b);

// What a click on a row's button (or its menu item) does.
void ClickCadRivevRow(const CadRivevHost& host, const CadRivevCommand& row);

// The panel's content into the current window.
void DrawCadRivev(const CadRivevHost& host, bool showGroup0, bool showOthers);
// Groups 1 to 7 as menu items of the open menu.
void DrawRivevCommandMenu(const CadRivevHost& host);
void DrawRivevCommandButton(const CadRivevHost& host, const CadRivevCommand& row, float width, float height,
                            bool labels);
void ShowRivevCommandTooltip(const CadRivevCommand& row);

// The floating window that holds the rivev where the side column shows the
// command strip; its open flag lives for the run.
bool& CadRivevWindowOpen();
void DrawCadRivevWindow(const CadRivevHost& host);
// The right edge and top of the rivev's window as drawn on the last frame (0: not drawn).
struct CadRivevWindowEdge {
  float right = 0, top = 0;
};
CadRivevWindowEdge& LastCadRivevWindowEdge();
// The same of the drawing panel's side column of commands.
CadRivevWindowEdge& LastSideToolsEdge();

// The host record of the last frame, for the menus drawn before the panels.
void RememberCadRivevHost(const CadRivevHost& host);
const CadRivevHost* LastCadRivevHost();

}  // namespace qv3d::app
