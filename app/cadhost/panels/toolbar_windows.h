#pragma once
// Where the CAD tool windows stand (the window table of the CAD interface
// settings), the frame of a floating toolbar window (colours, title row with
// scale, layout and minimise buttons, icon and font scaling), and the
// Toolbars panel. The interface library's own window memory is off for these
// windows: the window table is their only memory. User-interface thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/foundation/dialog_layout.h"

struct CadToolbarsPanelHost;

using CadWindowTable = std::map<std::string, DialogLayout>;

// The default placement a window hands in each frame.
struct CadWindowPlacement {
  float x = 0, y = 0;
  float w = 0, h = 0;  // 0: no default size
  float pivotX = 0, pivotY = 0;
  bool autoSize = false;  // the window sizes itself; no size is stored or applied
};

// Both coordinates finite within +-16384.
bool IsLayoutPositionValid(const DialogLayout& layout);
// Height finite within 80..16384.
bool IsLayoutHeightValid(float h);
// Non-finite: 1; else within 0.25..2.5.
float ClampToolbarScale(float scale);
// The step after the nearest one of 0.25, 0.5 ... 2.5 (ties to the smaller); 2.5 wraps to 0.25.
float NextToolbarScale(float scale);
// The entry, added with an invalid (NaN) position when missing.
DialogLayout& FindOrAddWindowLayout(CadWindowTable& table, const std::string& key);

// The work area of the main viewport.
struct CadWorkArea {
  float x = 0, y = 0, w = 0, h = 0;
};

// Where a window at (x, y) of size (w, h) is stored, kept inside the work
// area; none when its position (or, unless auto-sized, its size) is invalid.
std::optional<DialogLayout> TrackedPlace(float x, float y, float w, float h, bool autoSize, const CadWorkArea& work);
// The place as the new entry, keeping the stored minimised, vertical and scale
// choices; none when it moved (and resized) by less than half a pixel.
std::optional<DialogLayout> ChangedLayout(const DialogLayout& previous, DialogLayout candidate, bool autoSize);
// Both: what a window is stored as against the stored entry (none: 0, 0).
std::optional<DialogLayout> TrackedLayout(const DialogLayout* stored, float x, float y, float w, float h,
                                          bool autoSize, const CadWorkArea& work);

// Right before the window begins: the stored position (and size) on the frame
// it appears, else the placement until the window has settled.
void ApplySavedWindowLayout(const CadWindowTable& table, const std::string& key, const CadWindowPlacement& placement);
// Inside the window after its content: stores its place once its size has
// settled; true (and onChanged called) when the entry changed.
bool TrackWindowLayout(CadWindowTable& table, const std::string& key, const CadWindowPlacement& placement,
                       const std::function<void()>& onChanged);

struct ToolbarStyleScope {
  int colors = 0;
  int vars = 0;
};
void PushToolbarStyle(ToolbarStyleScope& scope);
void PopToolbarStyle(ToolbarStyleScope& scope);

struct ToolbarWindowState {
  bool begun = false;
  bool collapsed = false;
  bool vertical = false;
  bool show = false;  // the content is drawn
  float scale = 1;
  bool scaled = false;  // scale pushed, popped by EndToolbarWindow
};

ToolbarWindowState BeginToolbarWindow(const char* title, const std::string& key, bool* showFlag,
                                      const CadWindowPlacement& placement, CadWindowTable& table,
                                      const std::function<void()>& onChanged, int extraFlags = 0);
void DrawToolbarChrome(ToolbarWindowState& state, const char* title, const std::string& key, CadWindowTable& table,
                       const std::function<void()>& onChanged);
void EndToolbarWindow(ToolbarWindowState& state, const std::string& key, const CadWindowPlacement& placement,
                      CadWindowTable& table, const std::function<void()>& onChanged,
                      const std::function<void()>& onMoved);
// Stays on the row only in a shown horizontal toolbar.
void ToolbarSameLine(const ToolbarWindowState& state);

void DrawCadToolbarsPanel(const CadToolbarsPanelHost& host);
