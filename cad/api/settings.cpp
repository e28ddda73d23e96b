/*
 * Exposes settings, queries and a few geometry helpers as flat C exports. Process-wide values live
 * in the global settings object, the engine context or the render modules; per-drawing values live
 * in the drawing itself or in the state that vdDrawingState returns for it. Setters differ in how
 * they treat a bad value: some clamp it, some ignore it and some reduce it to 0 or 1. The numbered
 * parameters run through the same named setters, so both routes keep the same limits. Most drawing
 * calls accept a null handle and then do nothing or answer 0.
 */
#include "api/settings.h"
#include "api/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "api/api_common.h"
#include "api/entity_kinds.h"
#include "commands/tool_commands.h"
#include "editor/layer_window.h"
#include "editor/nav_view.h"
#include "db/layer.h"
#include "editor/dwg_edit.h"
#include "editor/editor_settings.h"
#include "db/geom.h"
#include "editor/cmd_state.h"
#include "editor/edit_view.h"
#include "db/file_utils.h"
#include "editor/profile.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"
#include "render/vector_font.h"
#include "db/engine_context.h"

namespace {

// Must stay at 24 entries in this order: CadPutLwDefault returns a position in this table to its
// caller and compares it with the literal 24.
constexpr int kLineweights[24] = {0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50,
                                  53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// Reduces a flag to exactly 0 or 1, so 8 and -1 both read back as 1. Code that compares a stored
// flag with a new one, such as CadAxesSetVisible, depends on this.
int Bool(int v) { return v ? 1 : 0; }

// This flag sits in the engine context, not in vdSettings. It is returned by reference so that
// CadSetParam can assign through the call.
int& UnselAfterEdit() { return vdEngine().unsel_after_edit; }

vdSettings& S() { return vdGlobalSettings(); }

}  // namespace

// Drops what the selection, the editor and the pending-layers list remember about one drawing. An
// entry left behind would keep pointing at a drawing that is gone, or match a later one allocated
// at the same address.
void vdForgetDrawing(const CDwgEdit* d) {
  vdForgetSelectionNodes(d);
  vdForgetEditorState(d);
  // The cast gives the base-class address, which is what the list is compared by. Every matching
  // entry is removed, and a drawing that is not in the list is no error.
  std::erase(vdEngine().layers_pending, static_cast<const CDrawing*>(d));
}

extern "C" {

// ---- process-wide settings

CAD_API int CadGetAngleUnit(void) { return vdAngleUnit(); }
// A value outside 100 to 1000 is ignored, not clamped: 50 leaves the old time in place. The result
// is the time now in force, so a caller can compare it with the request.
CAD_API int CadSetBlinkTime(int ms) {
  if (ms >= 100 && ms <= 1000) S().blink_ms = ms;
  return S().blink_ms;
}
CAD_API int CadGetBlinkTime(void) { return S().blink_ms; }
// Each coefficient is clamped on its own, so the stored zoom stays above 1 and the pans above 0. A
// zoom of 1.0 is kept as 1.05.
CAD_API void CadSetViewCoefs(double zoom, double pan_x, double pan_y) {
  S().view_zoom = std::clamp(zoom, 1.05, 5.0);
  S().view_pan_x = std::clamp(pan_x, 0.01, 1.0);
  S().view_pan_y = std::clamp(pan_y, 0.01, 1.0);
}
CAD_API void CadGetViewCoefs(double* zoom, double* pan_x, double* pan_y) {
  if (zoom) *zoom = S().view_zoom;
  if (pan_x) *pan_x = S().view_pan_x;
  if (pan_y) *pan_y = S().view_pan_y;
}
// Clamps instead of refusing, so 0 gives 1 and 500 gives 100. The answer is read back from the
// module that holds the size.
CAD_API int CadSetCrossSize(int v) {
  vdSetCrossSize(double(std::clamp(v, 1, 100)));
  return vdGetCrossSize();
}
CAD_API int CadGetCrossSize(void) { return vdGetCrossSize(); }
// Anything up to 2 becomes 3 and anything above 200 becomes 200, so a reader of curve_quality set
// here finds at least 3.
CAD_API void CadSetCurveQuality(int v) { S().curve_quality = v <= 2 ? 3 : std::min(v, 200); }
CAD_API int CadGetCurveQuality(void) { return S().curve_quality; }
// The spline samples of outline glyphs, kept where the glyph decoder reads them.
CAD_API void CadSetCharQuality(int v) { vdSetCharQuality(v <= 0 ? 1 : std::min(v, 7)); }
CAD_API int CadGetCharQuality(void) { return vdGetCharQuality(); }
// Out-of-range sizes are ignored and the size in force is returned. NaN fails both comparisons and
// is ignored too.
CAD_API double CadSetMinCharSize(double v) {
  if (v >= 1 && v <= 50) vdSetMinCharSize(v);
  return vdGetMinCharSize();
}
CAD_API double CadGetMinCharSize(void) { return vdGetMinCharSize(); }
CAD_API double CadSetMinCharFSize(double v) {
  // Zero or a negative size is replaced by 1000000, and that is also what the getter then reports,
  // not the value passed in.
  vdSetMinCharFillSize(v <= 0 ? 1000000 : v);
  return vdGetMinCharFillSize();
}
CAD_API double CadGetMinCharFSize(void) { return vdGetMinCharFillSize(); }
CAD_API double CadSetMinEntSize(double v) {
  // The limit applies to the magnitude, so negative sizes down to -50 are stored with their sign.
  if (std::fabs(v) <= 50) vdSetMinEntSize(v);
  return vdGetMinEntSize();
}
CAD_API double CadGetMinEntSize(void) { return vdGetMinEntSize(); }
CAD_API double CadSetMiterLimit(double v) {
  // The engine context keeps the value the getter reads, and vdSetMiterLimit passes the same
  // clamped value on. Both must be set together or the getter would no longer describe the limit
  // handed to the renderer.
  vdEngine().miter_limit = std::clamp(v, 3.0, 100.0);
  vdSetMiterLimit(vdEngine().miter_limit);
  return vdEngine().miter_limit;
}
CAD_API double CadGetMiterLimit(void) { return vdEngine().miter_limit; }
// Zero is kept as a value of its own. Everything else is forced into 3000 to 50000, so 1 and -5
// both become 3000.
CAD_API void CadSetDrawCheckStep(int v) { S().draw_check_step = v == 0 ? 0 : std::clamp(v, 3000, 50000); }
CAD_API int CadGetDrawCheckStep(void) { return S().draw_check_step; }
CAD_API int CadSetPickboxSize(int v) {
  if (v >= 2 && v <= 20) S().pickbox = v;
  return S().pickbox;
}
CAD_API int CadGetPickboxSize(void) { return S().pickbox; }
CAD_API int CadSetGripSize(int v) {
  if (v >= 2 && v <= 20) vdSetGripSize(v);
  return vdGetGripSize();
}
CAD_API int CadGetGripSize(void) { return vdGetGripSize(); }
CAD_API void CadSetSelLine(int v) {
  if (v >= 0 && v <= 2) vdSetSelLineStyle(v);
}
CAD_API int CadGetSelLine(void) { return vdGetSelLineStyle(); }

// Generates a setter and getter over one field of the global settings. For a setting that must
// also be passed to another module a plain function is needed, as with CadSetSelInside.
#define CAD_BOOL_SETTING(Set, Get, field)             \
  CAD_API void Set(int v) { S().field = Bool(v); }   \
  CAD_API int Get(void) { return S().field; }
CAD_BOOL_SETTING(CadSetAutoSel, CadGetAutoSel, auto_sel)
CAD_BOOL_SETTING(CadSetAutoSelRect, CadGetAutoSelRect, auto_sel_rect)
CAD_BOOL_SETTING(CadSetSelShiftAdd, CadGetSelShiftAdd, sel_shift_add)
CAD_BOOL_SETTING(CadSetSelByLayer, CadGetSelByLayer, sel_by_layer)
CAD_BOOL_SETTING(CadSetUseGrips, CadGetUseGrips, use_grips)
CAD_BOOL_SETTING(CadSetShowCross, CadGetShowCross, show_cross)
CAD_BOOL_SETTING(CadSetShowPolarTooltip, CadGetShowPolarTooltip, show_polar_tooltip)
#undef CAD_BOOL_SETTING
CAD_API void CadSetSelInside(int v) {
  S().sel_inside = Bool(v);
  // The picking code receives the value through this call, so a new write to sel_inside elsewhere
  // has to repeat it.
  vdSetPickInsideAreas(S().sel_inside);
}
CAD_API int CadGetSelInside(void) { return S().sel_inside; }
CAD_API intptr_t CadSetShowSysCursor(int v) {
  S().show_sys_cursor = Bool(v);
  // GetFocus sees only windows of the calling thread. The focused one is sent the focus message
  // again, synchronously, so its handler runs with the new flag already stored; that is why the
  // flag is set first. The result is the handler's answer, or 0 without a focused window, and not
  // the old setting.
  HWND f = GetFocus();
  return f ? SendMessage(f, 0x0007 /* WM_SETFOCUS */, 0, 0) : 0;
}
CAD_API int CadGetShowSysCursor(void) { return S().show_sys_cursor; }
// Returns the stored 0 or 1, not the previous setting.
CAD_API int CadSetFacesTransparent(int v) { return S().faces_transparent = Bool(v); }
CAD_API int CadGetFacesTransparent(void) { return S().faces_transparent; }
CAD_API void CadSetImageBorder(int v) {
  S().image_border = Bool(v);
  vdSetImageBorder(S().image_border);
}
CAD_API int CadGetImageBorder(void) { return S().image_border; }
// Only 1 to 9 are accepted; any other request leaves the precision alone and returns the current
// one.
CAD_API int CadSetDxfDecPrec(int v) {
  if (v >= 1 && v <= 9) S().dxf_dec_prec = v;
  return S().dxf_dec_prec;
}
CAD_API int CadGetDxfDecPrec(void) { return S().dxf_dec_prec; }
CAD_API int CadGetDxfVersion(void) { return S().dxf_version; }
CAD_API int CadGetDwgVersion(void) { return S().dwg_version; }
// Kept exactly as passed, without reduction to 0 or 1.
CAD_API void CadSetSuppressPaintCursor(int v) { S().suppress_paint_cursor = v; }
CAD_API void CadShowEmptyRect(int v) {
  S().empty_marker = v;
  vdSetShowEmptyMarker(v);
}

// ---- palette (the process-wide colour table)

CAD_API uint32_t CadGetColor(int index) { return vdGetColorRGB(unsigned(index)); }
CAD_API uint32_t CadSetColor(int index, uint32_t rgb) { return vdSetColorRGB(unsigned(index), rgb); }
CAD_API int CadSeekColor(uint32_t rgb) { return vdSeekColor(rgb); }
// The cached solid brush of a colour index, for hosts that draw with the
// engine's device contexts.
CAD_API CadBrush CadGetBrush(int index) { return vdToHandle(vdGetColorBrush(unsigned(index))); }
// The CadColor names forward to the calls above, so both sets of names work on the same table.
CAD_API uint32_t CadColorGetRGB(int index) { return CadGetColor(index); }
CAD_API uint32_t CadColorPutRGB(int index, uint32_t rgb) { return CadSetColor(index, rgb); }
CAD_API int CadColorSeek(uint32_t rgb) { return CadSeekColor(rgb); }
// The grip and selection colours are ordinary slots of the colour table, 262 and 261. CadSetColor
// with those indexes changes them too.
CAD_API uint32_t CadSetGripColor(uint32_t rgb) { return vdSetColorRGB(262, rgb); }
CAD_API uint32_t CadGetGripColor(void) { return vdGetColorRGB(262); }
CAD_API uint32_t CadSetSelColor(uint32_t rgb) { return vdSetColorRGB(261, rgb); }
CAD_API uint32_t CadGetSelColor(void) { return vdGetColorRGB(261); }

// Palette files "<name>.vcp" in the library's folder; names are plain file names
// (a name holding a folder separator is refused, so the file stays in that folder).
static bool PlainPaletteName(const char* name) {
  // Either kind of slash refuses the name. Dots inside a name are fine: "my.colors" passes and
  // becomes "my.colors.vcp", while the bare ".." is refused.
  return !std::strpbrk(name, "/\\") && std::strcmp(name, "..") != 0;
}
// A refused name yields an empty path, which both callers turn into a result of 0 before any file
// is touched.
static std::string PaletteFile(const char* name) {
  if (!name || !*name || !PlainPaletteName(name)) return "";
  return vdGetModulePath() + "/" + name + ".vcp";
}
// An empty or missing name resets the palette to its defaults.
CAD_API int CadLoadColors(const char* name) {
  // This test has to come before PaletteFile, which refuses a missing name and would turn the
  // reset into a failure.
  if (!name || !*name) return vdLoadColors(nullptr);
  std::string f = PaletteFile(name);
  return f.empty() ? 0 : vdLoadColors(f.c_str());
}
// Saving has no default case: a missing name is refused with 0 here, where CadLoadColors would
// reset the palette.
CAD_API int CadSaveColors(const char* name) {
  std::string f = PaletteFile(name);
  return f.empty() ? 0 : vdSaveColors(f.c_str());
}

// ---- parameters by number

CAD_API int CadGetParam(int id) {
  // Settings held as double are cut toward zero, so a minimum character size of 2.7 reads as 2. An
  // unknown id also answers 0, which a caller cannot tell from a setting that is 0.
  switch (id) {
    case 1: return S().show_sys_cursor;
    case 2: return vdGetCrossSize();
    case 3: return S().show_cross;
    case 4: return S().curve_quality;
    case 5: return vdGetCharQuality();
    case 6: return int(vdGetMinCharSize());
    case 7: return int(vdGetMinCharFillSize());
    case 8: return int(vdGetMinEntSize());
    case 9: return S().draw_check_step;
    case 10: return int(vdEngine().miter_limit);
    case 11: return S().auto_sel;
    case 12: return S().auto_sel_rect;
    case 13: return S().sel_shift_add;
    case 14: return S().sel_inside;
    case 15: return S().sel_by_layer;
    case 16: return UnselAfterEdit();
    case 17: return vdGetSelLineStyle();
    case 18: return S().pickbox;
    case 19: return S().use_grips;
    case 20: return vdGetGripSize();
    case 21: return S().image_border;
    case 22: return S().dxf_dec_prec;
    case 23: return CadGetDxfVersion();
    case 24: return CadGetDwgVersion();
    case 25: return vdAngleUnit();
    case 26: return CadGetFileFilter();
    case 28: return S().blink_ms;
    default:
      // Ids 29 to 45 share one array, offset by 29: id 32 is element 3 and id 45 is element 16.
      return id >= 29 && id <= 45 ? S().params29[id - 29] : 0;
  }
}

// Returns the value from before the call, even when the new one is refused or adjusted. To learn
// what was really stored, call CadGetParam afterwards.
CAD_API int CadSetParam(int id, int v) {
  if (id < 1 || id > 45) return 0;
  // Has to be read before the switch, since the cases below overwrite the setting.
  const int before = CadGetParam(id);
  // Null for ids below 29. The default case writes through it, which holds only because every id
  // from 1 to 28 has a case of its own; removing one of those would send it to a null write.
  int* p = id >= 29 ? &S().params29[id - 29] : nullptr;
  auto in = [&](int lo, int hi) { return v >= lo && v <= hi; };
  switch (id) {
    // The named setters are called instead of writing the fields, so clamping and the notices to
    // other modules happen on this route as well.
    case 1: CadSetShowSysCursor(v); break;
    case 2: CadSetCrossSize(v); break;
    case 3: CadSetShowCross(v); break;
    case 4: CadSetCurveQuality(v); break;
    case 5: CadSetCharQuality(v); break;
    case 6: CadSetMinCharSize(v); break;
    case 7: CadSetMinCharFSize(v); break;
    case 8: CadSetMinEntSize(v); break;
    case 9: CadSetDrawCheckStep(v); break;
    case 10: CadSetMiterLimit(v); break;
    case 11: CadSetAutoSel(v); break;
    case 12: CadSetAutoSelRect(v); break;
    case 13: CadSetSelShiftAdd(v); break;
    case 14: CadSetSelInside(v); break;
    case 15: CadSetSelByLayer(v); break;
    case 16: UnselAfterEdit() = Bool(v); break;
    case 17: CadSetSelLine(v); break;
    case 18: CadSetPickboxSize(v); break;
    case 19: CadSetUseGrips(v); break;
    case 20: CadSetGripSize(v); break;
    case 21: CadSetImageBorder(v); break;
    case 22: CadSetDxfDecPrec(v); break;
    // The two file versions can only be read by number; setting them is silently ignored.
    case 23: case 24: break;
    case 25: CadSetAngleUnit(v); break;
    // Values other than 1, 2 and 3 select 0 instead of keeping the old filter.
    case 26: CadSetFileFilter(in(1, 3) ? v : 0); break;
    case 27: CadShowEmptyRect(v); break;
    case 28: CadSetBlinkTime(v); break;
    // A two-way choice stored as 1 or 2: only 2 gives 2, and everything else, 0 included, gives 1.
    case 32: *p = v == 2 ? 2 : 1; break;
    // Here an out-of-range value keeps the old one, unlike the on/off ids, which always store
    // something.
    case 40: case 41: if (in(2, 20)) *p = v; break;
    case 44: if (in(0, 100)) *p = v; break;
    // Ids 36 and 37 are also handed to another module, from the element just written so that it
    // receives 0 or 1.
    case 36: *p = Bool(v); vdSetPickInsidePolylines(*p); break;
    case 37: *p = Bool(v); vdSetHatchSelectedFills(*p); break;
    default: *p = Bool(v); break;
  }
  return before;
}

// ---- drawing settings

CAD_API int CadSetCurColor(CadDwg h, int c) {
  // Both ends of 0 to 256 are valid. The result is the colour now in force; 0 may mean a null
  // handle, but it is also an accepted colour.
  if (h && c >= 0 && c <= 256) vdDwg(h)->cur_color = c;
  return h ? vdDwg(h)->cur_color : 0;
}
CAD_API int CadGetCurColor(CadDwg h) { return h ? vdDwg(h)->cur_color : 0; }
CAD_API int CadSetCurLweight(CadDwg h, int w) {
  // Three negative codes, -3 to -1, are accepted besides the widths, and 211 is the largest entry
  // of kLineweights.
  if (h && w >= -3 && w <= 211) vdDwg(h)->cur_lweight = w;
  return h ? vdDwg(h)->cur_lweight : 0;
}
CAD_API int CadGetCurLweight(CadDwg h) { return h ? vdDwg(h)->cur_lweight : 0; }
CAD_API int CadPutLwDefault(CadDwg h, int w) {
  // The lookup runs even without a drawing, so the call can serve to find a width's index: 25
  // gives 7. A width that is not listed, such as 26, gives 24 and leaves the drawing unchanged.
  const int* hit = std::find(std::begin(kLineweights), std::end(kLineweights), w);
  const int index = int(hit - std::begin(kLineweights));
  if (h && index < 24) vdDwg(h)->lw_default = w;
  return index;
}
CAD_API int CadGetLwDefault(CadDwg h) { return h ? vdDwg(h)->lw_default : 0; }
CAD_API void CadPutLwDisplay(CadDwg h, int on) {
  if (h) vdDwg(h)->lw_display = uint8_t(Bool(on));
}
CAD_API int CadGetLwDisplay(CadDwg h) { return h ? vdDwg(h)->lw_display : 0; }
CAD_API int CadPutLwScale(CadDwg h, int s) {
  if (h && s >= 1 && s <= 20) vdDwg(h)->lw_scale = uint32_t(s);
  return h ? int(vdDwg(h)->lw_scale) : 0;
}
CAD_API int CadGetLwScale(CadDwg h) { return h ? int(vdDwg(h)->lw_scale) : 0; }
CAD_API int CadGetPointMode(CadDwg h) { return h ? vdDwg(h)->pnt_mode : 0; }
CAD_API double CadGetPointSize(CadDwg h) { return h ? vdDwg(h)->pnt_size : 0; }
CAD_API void CadPutDrawOnlyCurLayer(CadDwg h, int on) {
  if (h) vdDwg(h)->only_cur_layer = uint8_t(Bool(on));
}
CAD_API int CadGetDrawOnlyCurLayer(CadDwg h) { return h ? vdDwg(h)->only_cur_layer : 0; }
CAD_API int CadSetWkt(CadDwg h, const char* wkt) {
  if (!h) return 0;
  // A null text clears the stored one and still counts as success.
  vdDwg(h)->wkt = wkt ? wkt : "";
  return 1;
}
// The text has no stated size in the contract; the caller's buffer must hold
// CadGetWkt(dwg, NULL) bytes, which the call returns when the buffer is NULL.
CAD_API int CadGetWkt(CadDwg h, char* buffer) {
  if (!h) return 0;
  const std::string& w = vdDwg(h)->wkt;
  // The extra byte is for the terminating zero: a text of 12 characters needs 13 bytes.
  if (!buffer) return int(w.size() + 1);
  std::memcpy(buffer, w.c_str(), w.size() + 1);
  return 1;
}
// The form for callers that know their buffer size. A null handle is treated as a drawing with no
// text, and the result is whatever vdCopyOut reports.
CAD_API int CadGetWktSized(CadDwg h, char* buffer, int capacity) {
  return vdCopyOut(h ? vdDwg(h)->wkt : std::string(), buffer, capacity);
}

// Generates a pair over one field of the drawing state. Values are stored as given, with no range
// check; the flags that must be 0 or 1 use CAD_DWG_BOOL further down.
#define CAD_DWG_VALUE(Set, Get, T, field)                                          \
  CAD_API void Set(CadDwg h, T v) {                                               \
    if (h) vdDrawingState(vdDwg(h))->field = v;                                   \
  }                                                                               \
  CAD_API T Get(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->field : T(0); }
CAD_DWG_VALUE(CadSetMouseTrackingCreation, CadGetMouseTrackingCreation, int, track_creation)
CAD_DWG_VALUE(CadSetMouseTrackingCreationDistance, CadGetMouseTrackingCreationDistance, double, track_distance)
CAD_DWG_VALUE(CadSetAlertOnTooFarDistEnabled, CadGetAlertOnTooFarDistEnabled, int, alert_on)
CAD_DWG_VALUE(CadAlertSetBestDistThreshold, CadAlertGetBestDistThreshold, double, alert_best)
CAD_DWG_VALUE(CadAlertSetMiddleDistThreshold, CadAlertGetMiddleDistThreshold, double, alert_mid)
CAD_DWG_VALUE(CadAlertSetMiddleColor, CadAlertGetMiddleColor, int, alert_mid_color)
CAD_DWG_VALUE(CadAlertSetWorstColor, CadAlertGetWorstColor, int, alert_worst_color)
CAD_DWG_VALUE(CadFilletSetRad, CadFilletGetRad, double, fillet_radius)
CAD_DWG_VALUE(CadSetSaveClouds, CadGetSaveClouds, int, save_clouds)
CAD_DWG_VALUE(CadSetRenderingQLAS, CadIsRenderingQLAS, int, rendering_qlas)
CAD_DWG_VALUE(CadVAAngleSetAngle, CadVAAngleGetAngle, double, va_angle)
CAD_DWG_VALUE(CadVAAngleSetMinDistance, CadVAAngleGetMinDistance, double, va_min_dist)
CAD_DWG_VALUE(CadVAModuleSetDistance, CadVAModuleGetDistance, double, va_module)
#undef CAD_DWG_VALUE

// The running modes are one 16-bit word, as the drawing file keeps them.
CAD_API void CadSnapPutMode(CadDwg h, int v) {
  // Higher bits are dropped, so 0x12345 is kept as 0x2345.
  if (h) vdDrawingState(vdDwg(h))->snap_mode = v & 0xFFFF;
}
CAD_API int CadSnapGetMode(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->snap_mode : 0; }

CAD_API int CadSetSnapToCloudZMaxAllowedDist(CadDwg h, double d) {
  // Written as a negated comparison so that NaN is refused along with zero and negative distances;
  // "d <= 0" would let it through.
  if (!h || !(d > 0)) return 0;
  vdDrawingState(vdDwg(h))->snap_cloud_dist = d;
  // Also written under the drawing's settings path, so each accepted call does more than change
  // memory.
  vdWriteSnapToCloudDist(vdDwg(h)->settings_path, d);
  return 1;
}
CAD_API double CadGetSnapToCloudZMaxAllowedDist(CadDwg h) {
  return h ? vdDrawingState(vdDwg(h))->snap_cloud_dist : 0;
}

// Same shape as CAD_DWG_VALUE, but the setter reduces its argument to 0 or 1.
#define CAD_DWG_BOOL(Set, Get, field)                                              \
  CAD_API void Set(CadDwg h, int v) {                                             \
    if (h) vdDrawingState(vdDwg(h))->field = Bool(v);                             \
  }                                                                               \
  CAD_API int Get(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->field : 0; }
CAD_DWG_BOOL(CadSnapPutOn, CadSnapGetOn, snap_on)
CAD_DWG_BOOL(CadPolarPutOn, CadPolarGetOn, polar_on)
CAD_DWG_BOOL(CadPolarPutDistOn, CadPolarGetDistOn, polar_dist_on)
CAD_DWG_BOOL(CadSetPenUpEnabled, CadIsPenUpEnabled, pen_up_enabled)
CAD_DWG_BOOL(CadSnapSetOnlyPlanimetric, CadSnapGetOnlyPlanimetric, snap_planimetric)
#undef CAD_DWG_BOOL

CAD_API void CadPenUp(CadDwg h) {
  if (h) vdDrawingState(vdDwg(h))->pen_up = 1;
}
CAD_API void CadPenDown(CadDwg h) {
  if (h) vdDrawingState(vdDwg(h))->pen_up = 0;
}
CAD_API int CadPenIsUp(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->pen_up : 0; }
// The subtraction works because pen_up is written as 0 or 1. With a null handle this and
// CadPenIsUp both answer 0, so neither state is reported.
CAD_API int CadPenIsDown(CadDwg h) { return h ? 1 - vdDrawingState(vdDwg(h))->pen_up : 0; }

CAD_API void CadVASetActive(CadDwg h, int on, int angle, int length) {
  if (!h) return;
  vdDrawingSettings* s = vdDrawingState(vdDwg(h));
  s->va_on = on;
  s->va_angle_on = angle;
  s->va_length_on = length;
}
CAD_API void CadVAGetActive(CadDwg h, int* on, int* angle, int* length) {
  // Nothing is written for a null handle, so callers should set their variables beforehand.
  if (!h) return;
  vdDrawingSettings* s = vdDrawingState(vdDwg(h));
  if (on) *on = s->va_on;
  if (angle) *angle = s->va_angle_on;
  if (length) *length = s->va_length_on;
}

// Read from the running command's state, whereas CadSnapGetMode reads the modes kept in the
// drawing state.
CAD_API int CadSnapGetIndMode(CadDwg h) { return h ? vdCmdOf(vdDwg(h))->snap_once : 0; }
CAD_API int CadSnapGetFoundMode(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->snap_found : 0; }
CAD_API void CadSnapSetEdgeVertex(CadDwg h, int v) {
  // Anything but 1 or 2 resets the choice to 0; the previous value is not kept.
  if (h) vdDrawingState(vdDwg(h))->snap_edge_vertex = v == 1 || v == 2 ? v : 0;
}
CAD_API int CadSnapGetEdgeVertex(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->snap_edge_vertex : 0; }
CAD_API int CadSnapGetEdgeVertexCount(CadDwg h) {
  return h ? int(vdDrawingState(vdDwg(h))->snap_edge_vertex_count) : 0;
}

// ---- polar tracking


// The step length is kept as the stored record holds it: a 32-bit float, never negative.
CAD_API void CadPolarPutDist(CadDwg h, double v) {
  // Passing through float rounds the value, so -0.1 is read back as about 0.1000000015, not
  // exactly 0.1.
  if (h) vdDrawingState(vdDwg(h))->polar_dist = double(std::fabs(float(v)));
}
CAD_API double CadPolarGetDist(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->polar_dist : 0; }
CAD_API void CadPolarPutAbs(CadDwg h, int abs) {
  // The state holds the opposite flag, so it is inverted here and again in CadPolarGetAbs.
  if (h) vdDrawingState(vdDwg(h))->polar_rel = abs ? 0 : 1;
}
CAD_API int CadPolarGetAbs(CadDwg h) { return h ? 1 - vdDrawingState(vdDwg(h))->polar_rel : 0; }
CAD_API void CadPolarPutInc(CadDwg h, int code) {
  // The code is a selector, not an angle; vdPolarIncrement turns it into the angle that
  // CadPolarGetAngle reports for index -1.
  if (h && code >= 0 && code <= 7) vdDrawingState(vdDwg(h))->polar_inc = code;
}
CAD_API int CadPolarGetInc(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->polar_inc : 0; }
CAD_API int CadPolarAddAngle(CadDwg h, double degrees) {
  if (!h) return 0;
  // Held as the stored record holds it (a 32-bit float), so an angle is
  // found again equal after the drawing is saved and read back.
  const double stored = double(float(degrees));
  std::vector<double>& a = vdDrawingState(vdDwg(h))->polar_angles;
  // At most 60 angles and no duplicates. The exact comparison is sound because the entries added
  // here were rounded in the same way.
  if (a.size() >= 60 || std::find(a.begin(), a.end(), stored) != a.end()) return 0;
  // Inserting at this place keeps the list ascending: 30 added to 10, 45 gives 10, 30, 45. The
  // indexes of larger angles move up by one, so an index a caller remembered may now name another
  // angle.
  a.insert(std::upper_bound(a.begin(), a.end(), stored), stored);
  vdDrawingState(vdDwg(h))->polar_add_on = 1;
  return 1;
}
CAD_API int CadPolarDelAngle(CadDwg h, int index) {
  if (!h) return 0;
  std::vector<double>& a = vdDrawingState(vdDwg(h))->polar_angles;
  if (index < 0 || index >= int(a.size())) return 0;
  // Later angles move down by one. To delete several by index, go from the highest to the lowest.
  a.erase(a.begin() + index);
  return 1;
}
CAD_API double CadPolarGetAngle(CadDwg h, int index) {
  if (!h) return 0;
  vdDrawingSettings* s = vdDrawingState(vdDwg(h));
  // Index -1 asks for the regular increment; 0 and up address the added angles. Any other index
  // answers 0.
  if (index == -1) return vdPolarIncrement(s->polar_inc);
  return index >= 0 && index < int(s->polar_angles.size()) ? s->polar_angles[size_t(index)] : 0;
}
CAD_API int CadPolarGetNumAng(CadDwg h) { return h ? int(vdDrawingState(vdDwg(h))->polar_angles.size()) : 0; }

// ---- grid (saved with the drawing)

CAD_API void CadGridPutSize(CadDwg h, double x, double y, double z) {
  if (!h) return;
  vdDwg(h)->grid_size[0] = x;
  vdDwg(h)->grid_size[1] = y;
  vdDwg(h)->grid_size[2] = z;
}
CAD_API double CadGridGetSize(CadDwg h, double* x, double* y, double* z) {
  if (!h) return 0;
  if (x) *x = vdDwg(h)->grid_size[0];
  if (y) *y = vdDwg(h)->grid_size[1];
  if (z) *z = vdDwg(h)->grid_size[2];
  // The z step is returned as well as written, so it can be read with all three pointers null.
  return vdDwg(h)->grid_size[2];
}
CAD_API void CadGridPutBoldStep(CadDwg h, int x, int y, int z) {
  if (!h) return;
  // Each step is kept in one byte, so only 0 to 255 survive: 300 would be read back as 44.
  vdDwg(h)->grid_bold[0] = uint8_t(x);
  vdDwg(h)->grid_bold[1] = uint8_t(y);
  vdDwg(h)->grid_bold[2] = uint8_t(z);
}
CAD_API void CadGridGetBoldStep(CadDwg h, int* x, int* y, int* z) {
  if (!h) return;
  if (x) *x = vdDwg(h)->grid_bold[0];
  if (y) *y = vdDwg(h)->grid_bold[1];
  if (z) *z = vdDwg(h)->grid_bold[2];
}
CAD_API void CadGridPutShow(CadDwg h, int on) {
  if (h) vdDwg(h)->grid_shown = uint8_t(Bool(on));
}
CAD_API int CadGridGetShow(CadDwg h) { return h ? vdDwg(h)->grid_shown : 0; }
CAD_API void CadGridPutSnap(CadDwg h, int on) {
  if (h) vdDwg(h)->grid_snap = uint8_t(Bool(on));
}
CAD_API int CadGridGetSnap(CadDwg h) { return h ? vdDwg(h)->grid_snap : 0; }
CAD_API void CadGridPutLevel(CadDwg h, int on) {
  if (h) vdDrawingState(vdDwg(h))->grid_level = on ? 0 : 1;
}
CAD_API int CadGridGetLevel(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->grid_level : 0; }
CAD_API void CadGridPutColor(CadDwg h, int which, int color) {
  // Two slots exist; 0 selects the first and any other value the second, so no index can run past
  // the array.
  if (h) vdDrawingState(vdDwg(h))->grid_colors[which ? 1 : 0] = COLORREF(color);
}
CAD_API int CadGridGetColor(CadDwg h, int which) {
  return h ? int(vdDrawingState(vdDwg(h))->grid_colors[which ? 1 : 0]) : 0;
}
CAD_API void CadGridPutType(CadDwg h, int which, int type) {
  if (h && type >= 0 && type <= 2) vdDrawingState(vdDwg(h))->grid_types[which ? 1 : 0] = type;
}
CAD_API int CadGridGetType(CadDwg h, int which) { return h ? vdDrawingState(vdDwg(h))->grid_types[which ? 1 : 0] : 0; }

// ---- queries

CAD_API int CadGetNumEntities(CadDwg h) { return h ? int(vdDwg(h)->CountEntities()) : 0; }
CAD_API int CadCountEntities(CadDwg h) { return CadGetNumEntities(h); }

CAD_API CadDispList CadGetDispList(CadDwg h) {
  // A null handle gives a handle of -1, not null, so testing the result against null does not
  // detect it.
  return h ? vdToHandle(vdDisplayOf(vdDwg(h))) : reinterpret_cast<CadDispList>(intptr_t(-1));
}

// Extents of the current page as the drawing context computes them.
// The display keeps page extents as left, top, right, bottom; this export
// answers left, bottom, right, top.
CAD_API void CadGetExtentRect(CadDwg h, double* xmin, double* ymin, double* xmax, double* ymax) {
  // Starts at zero so that a null handle reports an empty rectangle at the origin.
  double e[4] = {0, 0, 0, 0};
  if (h) vdDisplayOf(vdDwg(h))->GetExtents(int(vdDwg(h)->cur_page_id), e);
  if (xmin) *xmin = e[0];
  if (ymin) *ymin = e[3];
  if (xmax) *xmax = e[2];
  if (ymax) *ymax = e[1];
}
CAD_API void CadPutExtentsOnly(CadDwg h, int on) {
  if (h) vdViewOf(vdDwg(h))->extentsOnly = on != 0;
}
// The index follows the parameter order of CadGetExtentRect: left, bottom, right, top. Each call
// computes the whole rectangle, so a caller needing all four edges does better with one
// CadGetExtentRect.
#define CAD_EXTENT_EDGE(name, i)                             \
  CAD_API double name(CadDwg h) {                            \
    double e[4];                                             \
    CadGetExtentRect(h, &e[0], &e[1], &e[2], &e[3]);         \
    return e[i];                                             \
  }
CAD_EXTENT_EDGE(CadGetExtentLeft, 0)
CAD_EXTENT_EDGE(CadGetExtentBottom, 1)
CAD_EXTENT_EDGE(CadGetExtentRight, 2)
CAD_EXTENT_EDGE(CadGetExtentTop, 3)
#undef CAD_EXTENT_EDGE

static void vdDrawingExtents(CadDwg h, MPOINT* mn, MPOINT* mx) {
  // These extents come from the drawing itself, not from the display of the current page that
  // CadGetExtentRect asks, so the two sets of exports need not agree.
  if (h) vdDwg(h)->ComputeExtents(mn, mx);
  else *mn = *mx = MPOINT{0, 0, 0};
}
// Both points are filled on either path of the helper, so the expression never reads an unset
// value. The extents are computed again for each coordinate asked.
#define CAD_STORED_EXTENT(name, expr)   \
  CAD_API double name(CadDwg h) {       \
    MPOINT mn, mx;                      \
    vdDrawingExtents(h, &mn, &mx);      \
    return expr;                        \
  }
CAD_STORED_EXTENT(CadGetExtentXmin, mn.x)
CAD_STORED_EXTENT(CadGetExtentYmin, mn.y)
CAD_STORED_EXTENT(CadGetExtentZmin, mn.z)
CAD_STORED_EXTENT(CadGetExtentXmax, mx.x)
CAD_STORED_EXTENT(CadGetExtentYmax, mx.y)
CAD_STORED_EXTENT(CadGetExtentZmax, mx.z)
#undef CAD_STORED_EXTENT

// The model rectangle shown in the window. The display keeps its window in
// display space, which is centred on the view's target once a view lies far
// from the origin (a projected survey at E 500 000, say): the corners go back
// through the view to model units.
CAD_API void CadGetWinRect(CadDwg h, double* xmin, double* ymin, double* xmax, double* ymax) {
  double r[4] = {0, 0, 0, 0};  // left, top, right, bottom
  if (h) {
    const CDisplay* disp = vdDisplayOf(vdDwg(h));
    disp->GetViewRect(r);
    // A rectangle with no size in either direction is left as it is and does not go through the
    // view.
    if (r[0] != r[2] || r[1] != r[3]) {
      // Starting from infinities lets the first corner replace all four limits.
      double mn[2] = {HUGE_VAL, HUGE_VAL}, mx[2] = {-HUGE_VAL, -HUGE_VAL};
      // The two low bits pick the corner: 0 is left top, 1 right top, 2 left bottom, 3 right
      // bottom. All four are needed when the view turns the axes: a 10 by 10 square turned by 45
      // degrees is about 14.14 wide, yet two of its opposite corners then share the same x.
      for (int corner = 0; corner < 4; ++corner) {
        const MPOINT p = disp->view.DisplayToModel(r[corner & 1 ? 2 : 0], r[corner & 2 ? 3 : 1], 0, false);
        mn[0] = std::min(mn[0], p.x), mn[1] = std::min(mn[1], p.y);
        mx[0] = std::max(mx[0], p.x), mx[1] = std::max(mx[1], p.y);
      }
      // Put back in the order left, top, right, bottom, with the larger y as top.
      r[0] = mn[0], r[1] = mx[1], r[2] = mx[0], r[3] = mn[1];
    }
  }
  // Sorting here makes the output ordered even for a rectangle that skipped the conversion above.
  if (xmin) *xmin = std::min(r[0], r[2]);
  if (ymin) *ymin = std::min(r[1], r[3]);
  if (xmax) *xmax = std::max(r[0], r[2]);
  if (ymax) *ymax = std::max(r[1], r[3]);
}
#define CAD_WIN_EDGE(name, i)                              \
  CAD_API double name(CadDwg h) {                          \
    double r[4];                                           \
    CadGetWinRect(h, &r[0], &r[1], &r[2], &r[3]);          \
    return r[i];                                           \
  }
CAD_WIN_EDGE(CadGetWinLeft, 0)
CAD_WIN_EDGE(CadGetWinBottom, 1)
CAD_WIN_EDGE(CadGetWinRight, 2)
CAD_WIN_EDGE(CadGetWinTop, 3)
#undef CAD_WIN_EDGE

// The closed outline around a model point, as x, y pairs in an array of the
// library's that the next call through the same pointer frees.
CAD_API int CadGetOutlineByInnerPoint(CadDwg h, double x, double y, double** points, int* count) {
  if (!points) return 0;
  // The caller's pointer must be null or an array from an earlier call before it gets here; an
  // uninitialised one would be freed. It is cleared next, so every later failure leaves null and
  // not a dangling address.
  std::free(*points);
  *points = nullptr;
  if (count) *count = 0;
  // Tested after the release, so a call with a null drawing or count still frees the previous
  // array.
  if (!h || !count) return 0;
  vdEnsureDisplayLists(vdDwg(h));  // a drawing without a window keeps only extents
  const CDisplay* disp = vdDisplayOf(vdDwg(h));
  // The boundary is traced in screen coordinates, so the point goes in at the display's current Z
  // and each vertex is converted back below.
  const MPOINT at = disp->ModelToScreen(MPOINT{x, y, disp->GetDispZ()});
  std::vector<MPOINT> ring;
  if (!disp->TraceBoundary(at, &ring, 100000)) return 0;
  // Two doubles per vertex: 5 vertices take 10 doubles. It must come from malloc because the next
  // call releases it with free.
  auto* out = static_cast<double*>(std::malloc(ring.size() * 2 * sizeof(double)));
  if (!out) return 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const MPOINT m = disp->ScreenToModel(ring[i]);
    out[2 * i] = m.x, out[2 * i + 1] = m.y;
  }
  *points = out;
  *count = int(ring.size());
  return 1;
}

// Marks the stretch of a polyline's display from start to start + length
// (mark kind: its id among the marks; 0 with no stretch empties the marks).
CAD_API int CadSetPlineMark(CadDwg h, int kind, CadEnt ent, double start, double length, int a, int b, int c) {
  if (!h || !ent) return 0;
  // Done before the entity's display item is read, since the mark is placed on that item.
  vdEnsureDisplayLists(vdDwg(h));
  CDisplay* disp = vdDisplayOf(vdDwg(h));
  auto* e = vdEntity(ent);
  // Signs are dropped from both distances, so a start of -5 marks from 5.
  return disp->SetPolylineMark(disp->curPage, e, kind, static_cast<CDispItem*>(e->m_disp), std::fabs(start),
                               std::fabs(length), a, b, c, nullptr, nullptr);
}

CAD_API int CadSetLockZ(CadDwg h, int lock, double z) {
  if (!h) return 0;
  vdDrawingState(vdDwg(h))->lock_z = Bool(lock);
  // The Z is applied only when locking. Unlocking ignores the argument and leaves the display at
  // its current Z.
  if (lock) vdDisplayOf(vdDwg(h))->SetDispZ(z);
  return 1;
}
CAD_API int CadGetLockZ(CadDwg h, double* z) {
  if (!h) return 0;
  const int lock = vdDrawingState(vdDwg(h))->lock_z;
  // The caller's z is written only while the lock is on; otherwise it keeps its earlier value.
  if (lock && z) *z = vdDisplayOf(vdDwg(h))->GetDispZ();
  return lock;
}
CAD_API int CadSetUCSElevation(CadDwg h, double z) {
  if (!h) return 0;
  CDwgEdit* d = vdDwg(h);
  // A locked Z wins: the call reports success but the elevation stays as it was.
  if (vdDrawingState(d)->lock_z) return 1;
  vdEditView* v = vdViewOf(d);
  v->disp->SetDispZ(z);
  // The cursor's model point carries its own z, which has to follow the plane or it would stay at
  // the old height until updated elsewhere.
  v->cursorModel.z = z;
  if (v->stereoType != -1) vdInvalidate(d, v->wnd);
  return 1;
}
CAD_API int CadSetPlaneRepresentationType(CadDwg h, int type) {
  if (!h || type < 0 || type > 3) return 0;
  CDwgEdit* d = vdDwg(h);
  // Held by reference so the comparison and the write use the same field. The window is redrawn
  // only on a real change, and setting the same type again still returns 1.
  int& stored = vdDrawingState(d)->plane_repr;
  if (stored != type) {
    stored = type;
    vdInvalidate(d, vdViewOf(d)->wnd);
  }
  return 1;
}
CAD_API int CadGetPlaneRepresentationType(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->plane_repr : 0; }
CAD_API void CadAxesSetVisible(CadDwg h, int on) {
  // Compares with the reduced flag, since the field holds 0 or 1; against a raw 5 every call would
  // look like a change and redraw.
  if (!h || vdDrawingState(vdDwg(h))->axes_visible == Bool(on)) return;
  vdDrawingState(vdDwg(h))->axes_visible = Bool(on);
  vdInvalidate(vdDwg(h), nullptr);
}
CAD_API int CadAxesGetVisible(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->axes_visible : 0; }
CAD_API void CadAxesSetOffset(CadDwg h, long long packed) {
  // The packed offset is compared and stored whole and is not unpacked here; an equal value costs
  // no redraw.
  if (!h || vdDrawingState(vdDwg(h))->axes_offset == packed) return;
  vdDrawingState(vdDwg(h))->axes_offset = packed;
  vdInvalidate(vdDwg(h), nullptr);
}
CAD_API long long CadAxesGetOffset(CadDwg h) { return h ? vdDrawingState(vdDwg(h))->axes_offset : 0; }

// ---- geometry without a drawing

CAD_API double vuScalePoint(double* x, double* y, double* z, double bx, double by, double bz, double fx, double fy,
                            double fz) {
  // Each coordinate is scaled about its own base: x 3 with base 1 and factor 2 gives 1 + (3 - 1) *
  // 2 = 5. A factor of 1 changes nothing, 0 moves the point onto the base and a negative one
  // mirrors it.
  if (x) *x = bx + (*x - bx) * fx;
  if (y) *y = by + (*y - by) * fy;
  if (z) *z = bz + (*z - bz) * fz;
  return bz;
}
CAD_API double vuNormalizeAngle(double a) { return vdNormalizeAngle(a); }
// The buffer has no stated size; at most 64 bytes are written.
// keep_point_zero: a trimmed whole number keeps ".0" (2 reads "2.0").
CAD_API char* vuNumToStr(double value, char* buffer, int decimals, int trim, int keep_point_zero) {
  if (!buffer) return buffer;
  // The 64 bytes include the terminating zero, so longer text is cut to 63 characters. Negative
  // decimals are raised to 0 before the cast, which would otherwise turn -1 into a huge count.
  std::snprintf(buffer, 64, "%s",
                vdNumToStr(value, unsigned(std::max(decimals, 0)), trim != 0, keep_point_zero, '.').c_str());
  return buffer;
}
CAD_API int vuNumToStrSized(double value, char* buffer, int capacity, int decimals, int trim) {
  // Passes 0 for keep_point_zero, so a trimmed whole number reads "2" here, and the copy is
  // bounded by the caller's capacity.
  return vdCopyOut(vdNumToStr(value, unsigned(std::max(decimals, 0)), trim != 0, 0, '.'), buffer, capacity);
}
CAD_API int vuCompress(void*, ...) { return -1; }
CAD_API int vuExpand(void*, ...) { return -1; }

}  // extern "C"
