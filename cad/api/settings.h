// Process-wide engine settings that the host tunes through the settings exports
// and reads back by number (CadGetParam / CadSetParam), and the per-drawing
// settings that have no field in the drawing editor. The rendering keeps its own
// values (cross size, grip size, selection pen ...); these are the rest.
#pragma once
#include <string>
#include <vector>

class CDwgEdit;

struct vdSettings {
  int blink_ms = 250;
  double view_zoom = 1.3, view_pan_x = 0.333, view_pan_y = 0.333;
  int curve_quality = 16, char_quality = 4;
  int draw_check_step = 0;
  int pickbox = 3;
  int auto_sel = 1, auto_sel_rect = 1, sel_shift_add = 0, sel_inside = 0, sel_by_layer = 0;
  int use_grips = 1, show_cross = 1, show_polar_tooltip = 1, show_sys_cursor = 0;
  int faces_transparent = 0, image_border = 0;
  int dxf_dec_prec = 6;
  int dxf_version = 7, dwg_version = 7;  // the output versions of the settings sheet (codes 3..7)
  int suppress_paint_cursor = 0, empty_marker = 0;
  // Parameters 29..45 by number (index 0 is parameter 29).
  int params29[17] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 5, 8, 0, 0, 0, 0};
};
vdSettings& vdGlobalSettings();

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
  int pen_up_enabled = 0, pen_up = 0;
  double fillet_radius = 0;
  int save_clouds = 1, rendering_qlas = 0;
  int va_on = 0, va_angle_on = 0, va_length_on = 0;
  double va_angle = 0, va_min_dist = 0, va_module = 0;
  int take_props = 0;
  // The stereo cursor shape and the five preset zoom factors of the settings file.
  int cursor_type = 0;
  double preset_zoom[5] = {1, 1, 1, 1, 1};
  int attrib_mode = 1;  // attributes of block references: 0 none, 1 the visible ones, 2 all
  int grid_level = 0, grid_colors[2] = {8, 9}, grid_types[2] = {0, 0};
  int snap_mode = 0, snap_ind_mode = 0, snap_on = 0, snap_found = 0, snap_edge_vertex = 0, snap_planimetric = 0;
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
    char file[256] = {};
    double resolution = 0;
    int area = 1;
    double window[4] = {};
  } bmp_export;
};
// The settings of d (made on first use); null for a null drawing.
vdDrawingSettings* vdDrawingState(const CDwgEdit* d);
// Reads the keys of d's settings file that a new editor takes (distance alert,
// stereo cursor colour and shape, preset zooms, the elevation snap to the point
// cloud, vertex acquisition); a missing or refused value leaves the default.
// The cursor colour goes to palette entry 256 when the file names it.
void vdReadEditorSettings(CDwgEdit* d);
// Called when a drawing is deleted: forgets whatever the exports kept for it.
void vdForgetDrawing(const CDwgEdit* d);

// Polar tracking: the increment of a code 0..7 in degrees (a code outside
// counts as 0), and the angles tracked: the multiples of the increment below
// 360 and, while they are on, the additional angles not among them, ascending.
double vdPolarIncrement(int code);
std::vector<double> vdPolarTrackingList(const vdDrawingSettings& s);
