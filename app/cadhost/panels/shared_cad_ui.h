#pragma once
// The pieces of the shared CAD pass that do not need the application: the
// panel menu, the panel commands, the entity properties window frame and the
// rule that saves the interface once the mouse is released.
#include <functional>

struct CadComboToolbarsHost;
struct CadEntityInspectInfo;
struct CadUiState;

namespace qv3d::ui {
struct CadEntityEditHost;
}

// "Toolbars" always; "Layer Manager" and "Layer Order" only with a ready drawing.
// True when a flag was toggled (the interface changed).
bool DrawCadPanelsMenu(CadUiState& layouts, bool drawingReady);

// One-frame focus requests of the panels.
struct CadPanelFocus {
  bool layerManager = false;
  bool layerOrder = false;
  bool entityProperties = false;
};

// Commands 801 and 802 open their panel (and ask for its focus) instead of
// reaching the engine; true when taken.
bool TryPanelCommand(int commandId, const CadComboToolbarsHost& host, CadPanelFocus& focus);

// The interface is saved once it changed and the left button is up; never
// while a tutorial runs.
bool ShouldSaveCadInterface(bool interfaceChanged, bool leftMouseDown, bool tutorialRunning);

// The Entity Properties window: 360 x 420 on first use at (areaRight - 380,
// areaTop + 120) when the drawing area is known; the focus request is consumed.
void DrawEntityPropertiesWindow(bool* open, bool& focusRequest, float areaRight, float areaTop,
                                const qv3d::ui::CadEntityEditHost& host, const CadEntityInspectInfo& info);
