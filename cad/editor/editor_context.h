// The editor's process-wide state in one place: the entity display generators
// and the state of a regeneration (previews, the block references being
// expanded, the reference colour), the generators' point buffers and the
// vertex buffer of new polylines, the depth of nested copies, the views kept
// per drawing and the drag zoom of the pointer. Reached through vdEditing();
// used from the thread that owns the windows (the view sets also from others,
// under their lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "db/ent_polyline.h"
#include "db/vd_base.h"
#include "platform/win_types.h"
#include "render/disp_list.h"

class CDisplay;
class CDwgEdit;
class CEntity;
struct vdViewSet;

// A display generator of one entity class (by stored type byte).
using vdRegenFn = void (*)(CDwgEdit* d, CDisplay* disp, CEntity* e);

// The transform of one block reference being expanded: p' = m (p - base) + t.
struct vdBlockTransform {
  MPOINT base;
  double m[9];
  MPOINT t;
};

struct vdEditorContext {
  vdRegenFn regen[256] = {};
  // Direct mode (previews) and the window its rubber lines go to, or the runs
  // that collect them instead.
  HWND direct_wnd = nullptr;
  bool direct = false;
  std::vector<std::vector<MPOINT>>* capture = nullptr;
  // Beside the captured runs, when given: the palette colour of each, the
  // preview colour of the entity that drew it.
  std::vector<int>* capture_colours = nullptr;
  int preview_colour = 7;
  // The block transforms of the references being expanded, innermost last;
  // every generated point goes through them.
  std::vector<vdBlockTransform> block_chain;
  int second_color = 7;  // the outline colour of filled areas of the entity being generated
  int insert_depth = 0;  // block references being expanded inside one another
  // Block members generated for the entity being regenerated (a reference, a point
  // symbol, and the references inside them), and how many one entity may generate:
  // arrays and blocks nested in one another can multiply beyond what memory holds
  // (ten thousand by ten thousand cells, ten references of ten references ten deep).
  int regen_depth = 0;
  long long members_generated = 0;
  long long member_budget = 5000000;
  vdImageDrawFn image_draw = nullptr;  // how images are drawn; null: the library's own
  int copy_depth = 0;  // entity copies running inside one another

  // The generators' point buffers, allocated on first use (vdScratch) and not
  // filled in advance: the system supplies their pages as a curve first writes
  // them, so a drawing of short curves keeps a few pages, not the capacity.
  MPOINT* polyline_points = nullptr;  // kVdGenCapacity points
  float* polyline_widths = nullptr;   // a start and end width per point
  std::uint8_t* polyline_flags = nullptr;  // the vertex flag byte per point
  MPOINT* arc_points = nullptr;       // kVdGenCapacity + 3 points
  std::vector<MPOINT> hatch_segments, leader_path;
  std::vector<vdVertex> vertices;  // the vertices of the next polyline, as the exports add them

  bool refreshing_view = false;  // a view catches up with edits made through another
  std::mutex view_sets_mutex;
  std::unordered_map<const CDwgEdit*, vdViewSet*> view_sets;

  // Drag zoom (right button with Ctrl): on, and where the button went down.
  struct {
    int on = 0;
    POINT press{0, 0};
  } drag_zoom;
};

// The editor's state; made on first use and kept for the process.
vdEditorContext& vdEditing();

// The buffer of count elements held in slot, allocated (not filled) on the first
// call; null when it cannot be had.
template <class T>
T* vdScratch(T*& slot, std::size_t count) {
  if (!slot) slot = static_cast<T*>(std::malloc(count * sizeof(T)));
  return slot;
}
