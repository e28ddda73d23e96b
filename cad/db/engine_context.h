// The engine's process-wide state in one place, as the host's calls shape it:
// the settings the host tunes by number, the settings kept per drawing, the
// host's event callbacks and the return channel through which it answers, and
// what the drawing database shares between editors. All of it is reached
// through vdEngine(); calls come from one thread, the one that owns the windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "db/vd_base.h"
#include "drafcore.h"
#include "platform/platform_state.h"
#include "platform/win_types.h"

class CDisplay;
class CDrawing;
class CEntPolyline;
class CDwgEdit;
class CEntity;
class CLayer;
class vdActiveView;
class vdFontNames;
struct vdDialogRequest;
struct vdLegacyDim;
struct vdLegacyImage;
struct vdToolSet;
struct vdToolWindows;
class vdPropSink;

struct vdSettings {
  int blink_ms = 250;
  double view_zoom = 1.3, view_pan_x = 0.333, view_pan_y = 0.333;
  // Curve quality, draw-check step, pick box and select inside start as the
  // options record (CProfile) gives them.
  int curve_quality = 20;
  int draw_check_step = 8000;
  int pickbox = 4;
  int auto_sel = 1, auto_sel_rect = 1, sel_shift_add = 0, sel_inside = 1, sel_by_layer = 0;
  int use_grips = 1, show_cross = 1, show_polar_tooltip = 1, show_sys_cursor = 0;
  int faces_transparent = 0, image_border = 0;
  int dxf_dec_prec = 6;
  int dxf_version = 7, dwg_version = 7;  // the output versions of the settings sheet (codes 3..7)
  int suppress_paint_cursor = 0, empty_marker = 0;
  int snap_magnet = 0;  // the snap settings' magnet: a found snap pulls the cursor onto it
  // Parameters 29..45 by number (index 0 is parameter 29), at first the
  // defaults of the options record (CProfile): selected areas hatched (37),
  // snap aperture and marker 7 pixels (40, 41), live thumb panning (42), bars
  // disabled rather than hidden (33). Live navigation (29) starts off and
  // zoom to extents without a margin (44), as the settings exports give them.
  int params29[17] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 7, 7, 1, 1, 0, 0};
};
// Settings of one drawing kept beside the editor.
struct vdDrawingSettings {
  int lock_z = 0;
  int plane_repr = 0;
  double snap_cloud_dist = 1.0;
  int track_creation = 0;
  double track_distance = 1.0;
  int alert_on = 0, alert_mid_color = 0, alert_worst_color = 0;
  double alert_best = 0, alert_mid = 0;
  int axes_visible = 0;
  long long axes_offset = 0;
  int pen_up_enabled = 1, pen_up = 0;
  double fillet_radius = 0;
  int save_clouds = 1, rendering_qlas = 0;
  int va_on = 0, va_angle_on = 0, va_length_on = 0;
  double va_angle = 0, va_min_dist = 0, va_module = 0;
  int take_props = 0;
  // The stereo cursor shape and the five preset zoom factors of the settings file.
  int cursor_type = 0;
  double preset_zoom[5] = {1, 1, 1, 1, 1};
  int attrib_mode = 1;  // attributes of block references: 0 none, 1 the visible ones, 2 all
  // The grid colours (normal, bold) are RGB values as the host gives them; at
  // first the palette's grey and light grey.
  int grid_level = 0, grid_types[2] = {0, 0};
  COLORREF grid_colors[2] = {RGB(152, 152, 152), RGB(192, 192, 192)};
  int snap_mode = 0, snap_on = 0, snap_found = 0, snap_edge_vertex = 0, snap_planimetric = 0;
  uint32_t snap_edge_vertex_count = 0;  // vertices the edge vertex snap inserted; only grows
  int polar_on = 0, polar_rel = 0, polar_inc = 1, polar_dist_on = 0;  // 45 degrees at first
  double polar_dist = 1.0;
  std::vector<double> polar_angles;  // additional angles, degrees, ascending
  int polar_add_on = 0;              // the additional angles take part in tracking
  // New multilines: justification (0 top, 1 zero, 2 bottom) and scale.
  int mline_just = 1;
  double mline_scale = 1.0;
  // Bitmap export: the file, pixels per drawing unit (0: not chosen yet), the area
  // (0 the extents, 1 the current view, the first offered, 2 the window) and the window (left, top,
  // right, bottom).
  struct {
    char file[256] = "Image001.bmp";  // in the working folder
    double resolution = 0;
    int area = 1;
    double window[4] = {};
  } bmp_export;
};
// The host's callbacks of the event table; the drawing travels as the host's handle.
using vdEvMouse = void (*)(void* dwg, int buttons, int keys, int x, int y, double X, double Y, double Z);
using vdEvWheel = void (*)(void* dwg, int buttons, int keys, int delta, int x, int y, double X, double Y, double Z);
using vdEvPreWheel = int (*)(void* dwg, int buttons, int keys, int delta, int x, int y, double X, double Y,
                             double Z);
using vdEvKeyDown = void (*)(void* dwg, int key, int data, int ctrl, int shift);
using vdEvPaint = void (*)(void* dwg, void* dc, int target, int w, int h, double xmin, double ymin, double xmax,
                           double ymax, double unitsPerPixel);
using vdEvEndPaint = int (*)(void* dwg);
using vdEvView = void (*)(void* dwg, int w, int h, double xmin, double ymin, double xmax, double ymax,
                          double unitsPerPixel);
using vdEvExecute = void (*)(void* dwg, int command);
using vdEvPolyFill = void (*)(void* dwg, void* entity, void* dc, const POINT* pts, const int* counts, int rings,
                              COLORREF color, int highlighted);

struct vdEventTable {
  vdEvMouse mouseMove = nullptr, mouseDown = nullptr, mouseUp = nullptr;
  vdEvWheel mouseWheel = nullptr;
  vdEvPreWheel preMouseWheel = nullptr;
  vdEvKeyDown keyDown = nullptr;
  vdEvPaint paint = nullptr;
  vdEvEndPaint endPaint = nullptr;
  vdEvView view = nullptr;
  vdEvExecute execute = nullptr;
  vdEvPolyFill polyFill = nullptr;
  int polyFillMode = 0;
};

// An editor together with the drawing it edits: the database reaches the drawing
// through it without knowing the editor. Assigned from an editor (where the editor
// is a complete type) or null; reads as the editor pointer.
class vdEditorRef {
 public:
  template <class Editor>
  vdEditorRef& operator=(Editor* editor) {
    m_editor = editor;
    m_drawing = editor;
    return *this;
  }
  vdEditorRef& operator=(std::nullptr_t) {
    m_editor = nullptr;
    m_drawing = nullptr;
    return *this;
  }
  operator CDwgEdit*() const { return m_editor; }
  CDwgEdit* operator->() const { return m_editor; }
  CDrawing* drawing() const { return m_drawing; }

 private:
  CDwgEdit* m_editor = nullptr;
  CDrawing* m_drawing = nullptr;
};

// The command line's window: its area and the editor whose command line it shows.
struct vdCommandWindowState {
  HWND wnd = nullptr;
  RECT rect{0, 0, 0, 0};
  CDwgEdit* editor = nullptr;
};

// The native file version written by this engine.
constexpr uint32_t kVdCurrentVersion = 654;

struct EngineContext {
  vdSettings settings;
  std::map<const CDwgEdit*, std::unique_ptr<vdDrawingSettings>> drawings;  // made on first use

  vdEventTable events;
  std::map<std::string, void*> named_events;  // the other events, by the name after "CadOnEvent"
  struct {
    int i = 0;
    double d = 0;
    char s[512] = {};
  } ret;  // the host's answer to the event being raised
  CDwgEdit* fill_editor = nullptr;  // the drawing whose paint routes its fills to the host
  CDisplay* published = nullptr;    // the drawing context of the callback that runs; null outside one
  int published_mode = 0;

  // Drawings are read, written and edited from one thread at a time.
  uint32_t file_version = kVdCurrentVersion;  // of the drawing being read or written
  bool blocks_changed = false;  // an entity of a block definition changed: every insert counts as modified
  int32_t save_source_filter = -1;  // layers saved: all when negative, else those of this source id
  vdEditorRef active_editor;  // the editor that last received input or a file operation
  uint32_t read_entity_counter = 0, read_entity_total = 0;  // the file reader's progress
  // Progress of reading and saving, and the page made current, for the host's events.
  void (*load_save_event)(CDwgEdit* dwg, int saving, int stage, int percent) = nullptr;
  void (*sel_page_event)(CDwgEdit* dwg, const char* page_name) = nullptr;
  // The host's description of a layer by id (mode 0 asks into text, 2048 bytes;
  // mode 1 hands an edited one over); false when the host keeps none.
  bool (*layer_description)(CDrawing* dwg, uint32_t layer_id, char* text, int mode) = nullptr;
  int unsel_after_edit = 0;  // move, rotate, scale and mirror clear the selection
  uint32_t last_error = 0;  // of the table operations (0 success, 1 not found, 101.. refusals)
  // Undo recording: the undo stack installs these; creation records one entity, a
  // successful delete one table record (table kind and record id).
  void (*undo_push_create)(CDwgEdit* dwg, CEntity* ent) = nullptr;
  void (*undo_push_delete)(CDwgEdit* dwg, uint8_t table_kind, uint32_t rec_id) = nullptr;
  // Layers were added to a drawing outside the layer table's own operations: the
  // layer window, once made, lists them anew when it shows that drawing.
  void (*layers_changed)(CDwgEdit* dwg) = nullptr;
  // The view's transforms, for entities that measure themselves on the screen.
  MPOINT (*model_to_screen)(CDwgEdit* dwg, const MPOINT& p) = nullptr;
  MPOINT (*screen_to_model)(CDwgEdit* dwg, const MPOINT& p) = nullptr;
  const vdActiveView* active_view = nullptr;  // installed by the editor (db/entity_preview.h)
  int font_viewer_cell = 0;  // the font viewer's selected cell for the process; 0 before the first opening
  vdFontNames* fonts = nullptr;               // installed by the font list (db/font_registry.h)
  // Bumped whenever an entity leaves a layer list or is destroyed, so that id
  // indexes built over the lists know they are stale.
  uint64_t entity_epoch = 0;
  double default_label_height = 0;  // new point styles start with it (the latest accepted one)
  // Makes the private drawing of an external reference and, with a path, opens that
  // native drawing file into it under the reference's name; opened: the file was read.
  // The caller owns the drawing returned.
  // converted: the file is the converter's output, a native drawing whatever its
  // extension.
  CDrawing* (*open_reference)(const char* path, const char* name, bool converted, bool* opened) = nullptr;
  // The builders of the dimensions and images of files older than the native version.
  CEntity* (*legacy_dim_builder)(CDrawing* dwg, CLayer* layer, uint32_t id, const vdLegacyDim& dim) = nullptr;
  CEntity* (*legacy_image_builder)(CDrawing* dwg, CLayer* layer, uint32_t id, const vdLegacyImage& img) = nullptr;
  // The entity classes by stored type byte (db/entity.h), and what runs when an
  // entity of a class is erased or restored.
  CEntity* (*entity_makers[256])(CDrawing* dwg) = {};
  void (*erase_hooks[256])(CEntity* e, bool erased) = {};
  uint32_t (*insert_block_reader)(const CEntity* e) = nullptr;  // the block a reference inserts
  vdPropSink* prop_sink = nullptr;  // where the entities show their properties; none: nowhere
  void (*preview_drawer)(CDisplay* disp, CEntity* ent) = nullptr;  // db/entity_preview.h
  // The circle under a point of the active editor (db/ent_dim.h) and the host's
  // vertex list and vertex dialog of a polyline (db/ent_polyline.h).
  int (*circle_at_point)(const MPOINT& pt, MPOINT* centre, double* radius) = nullptr;
  void (*polyline_vertices_list)(CDrawing* dwg, CEntPolyline* pline) = nullptr;
  int (*polyline_vertex_dialog)(CDrawing* dwg, CEntPolyline* pline, int index) = nullptr;
  // The folders where files a drawing names are looked for after its own (db/file_utils.h).
  std::mutex search_folders_mutex;
  std::vector<std::string> search_folders;
  bool xrefs_closing = false;  // the process is ending: references go without releases
  // The point buffers that curves are flattened into, sized on their first use
  // (vdSizedPoints) and kept for the process; one per caller, since one caller's
  // points may still be in use while another runs.
  struct {
    std::vector<MPOINT> arc_pick;                        // CEntArc::GetDist
    std::vector<MPOINT> explode_arc, explode_polyline;   // the explode command
    std::vector<MPOINT> trim_boundary, trim_polyline, trim_arc;  // trim and extend
    std::vector<MPOINT> polyline_export, direct_arc;     // CadPlineGenSized, the direct drawing's arcs
    std::vector<MPOINT> selection_outline;              // the selection by polygon and fence
  } curve_points;

  // Views and input.
  int button_handler = 0;  // 1 while a button handler runs
  // Wheel speed and inverse sense of the elevation wheel in stereo (the trackball settings).
  double wheel_speed = 1;
  int wheel_inverse = 0;
  CDwgEdit* current_editor = nullptr;
  CDwgEdit* focus_editor = nullptr;  // the editor whose window last had the focus (the command line's)
  int fillet_message_shown = 0;
  char leader_text[99] = {};  // the leader tool's last text

  // The exports' own state.
  HWND paint_wnd = nullptr;  // the window and drawing of the paint being run
  CDwgEdit* paint_dwg = nullptr;
  // The drawings whose layer visibility changed through their records: the
  // next paint of each passes it to its display.
  std::vector<const CDrawing*> layers_pending;
  int angle_unit = 3;     // of CadSetAngleUnit
  std::string hatch_file;  // the hatch pattern file found at start
  int filter_choice = 0;   // the file type chosen in the last file dialog
  double hatch_scale = 50.0;  // as the options record gives it
  int draw_temporary = 0;  // the published drawing is a rubber band: polygons show their outline only
  // While set, the lines the direct drawing would draw at once are collected
  // here as runs of model points instead (a host tool's moving rubber band).
  std::vector<std::vector<MPOINT>>* draw_capture = nullptr;
  HWND prop_parent = nullptr;
  HWND pickers[5] = {};
  uint32_t last_pick_id = 0;  // the entity that the last pick found
  double miter_limit = 10;
  MPOINT dim_points[6] = {};  // the points of the next CadAddDim

  // The pages the settings dialogs open on, kept between openings.
  int dimstyle_page = 0;
  int settings_page = 0;
  int drafting_page = 0;  // 0 polar tracking, 1 object snap
  // The dialogs' other choices kept between openings, for the process.
  char polar_last_angle[32] = {};  // what was typed for a new additional angle the previous time
  int font_replacement_row = 0;    // the font replacement list's row chosen last
  int mline_element = -1;          // the multiline style's element row picked last
  int pntstyle_filter = 0;         // point styles listed: 0 all, 1 referenced, 2 unreferenced
  bool pntstyle_details = false;   // the point style dialog shows its details
  int pntstyle_last_row = -1;      // the point style dialog's row clicked last (-1 none yet)
  int layer_filter = 0;            // layers listed: 0 all, 1 referenced, 2 unreferenced
  bool layer_details = false;      // the layer manager shows the selected layer's details
  int linetype_filter = 0;         // linetypes listed: 0 all, 1 referenced, 2 unreferenced
  // The host's side of the dialogs: the provider that draws them (none: every
  // dialog answers cancel) and whether the host draws the properties window.
  CadDialogFn dialog_provider = nullptr;
  bool prop_wnd_host_drawn = false;

  // The commands' state for the process.
  vdCommandWindowState command_window;  // the command line's window, its area and the editor it shows
  CEntity* group_last = nullptr;        // the entity last added to the group of the running creation
  int* explode_pieces = nullptr;        // counts the pieces while an explode runs; null otherwise
  // The host's hooks of the commands: the maker of the arcs an explode leaves,
  // the calibration dialog, the message pump of the modal picks (with its
  // argument) and the handler of the tools' dialogs; null: the engine's own.
  CEntity* (*explode_arc_maker)(CDwgEdit* dwg, CLayer* layer, uint32_t id, const MPOINT& centre, double radius,
                                double start, double sweep, const MPOINT& normal) = nullptr;
  int (*calibrate_dialog)(CDwgEdit* dwg, void* window) = nullptr;
  int (*message_pump)(void* user) = nullptr;
  void* message_pump_user = nullptr;
  int (*tool_dialog_handler)(vdDialogRequest* req) = nullptr;
  const vdToolSet* tool_set = nullptr;  // the editor's tools, installed by the commands (editor/tool_set.h)
  const vdToolWindows* tool_windows = nullptr;  // installed by the dialogs (commands/tool_dialogs.h)

  // The exports' devices and windows.
  struct {
    double xySpeed = 1, zSpeed = 1;  // as the options record gives them
    int inverse = 0, type = 0;
  } stealth_mouse, trackball;  // the stereo input devices' settings
  std::mutex window_registry_mutex;
  std::vector<HWND> window_registry;  // the engine windows a drawing was attached to
  bool started = false;  // the library has started (the host texts and defaults are in place)
  std::once_flag start_once;  // the start's work runs once, on the first call that needs it
  // The emergency reserve: freed when an allocation fails, so that the message
  // about it can still be shown; the host's own handler is called after it.
  struct {
    char* block = nullptr;
    std::new_handler previous = nullptr;
    bool in_handler = false;  // the message is being shown
  } memory_reserve;

  vdPlatformState platform;  // the platform layer's part
};

// The engine's state; made on first use and kept for the process.
EngineContext& vdEngine();

// points, grown to count zeroed points the first time it is asked for them.
inline std::vector<MPOINT>& vdSizedPoints(std::vector<MPOINT>& points, size_t count) {
  if (points.size() < count) points.resize(count);
  return points;
}

// While the active editor reads a file through a scratch reader, the drawing that
// reader fills (the one its load events name); null otherwise. Defined with the editor.
CDwgEdit* vdActiveLoadTarget();

vdSettings& vdGlobalSettings();
// The settings of d (made on first use); null for a null drawing.
vdDrawingSettings* vdDrawingState(const CDwgEdit* d);
// The settings a drawing file carries (snap modes and on, polar tracking) from one record to another.
void vdCopyFileSnapSettings(const vdDrawingSettings& from, vdDrawingSettings* to);
// Polar tracking: the increment of a code 0..7 in degrees (a code outside
// counts as 0), and the angles tracked: the multiples of the increment below
// 360 and, while they are on, the additional angles not among them, ascending.
double vdPolarIncrement(int code);
std::vector<double> vdPolarTrackingList(const vdDrawingSettings& s);
