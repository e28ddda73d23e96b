// Setters of the host events that the engine keeps by name, the polygon-fill
// routing, the help request and the control creation.
#include <cstddef>

#include "api/api_common.h"
#include "db/events.h"
#include "api/settings.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"

#define CAD_NAMED_EVENTS(X) \
  X(Angle) X(Area) X(CCmdFinish) X(CCmdLBDown) X(CCmdLBUp) X(CCmdMouseMove) X(CCmdPutValue) X(CCmdRBDown) \
  X(CCmdRedraw) X(CCmdStart) X(CEntDisplay) X(CEntGetExts) X(CEntGetGrip) X(CEntGetName) X(CEntGetProps) \
  X(CEntMirror) X(CEntMoveGrip) X(CEntMove) X(CEntNumGrips) X(CEntPutProp) X(CEntRotate) X(CEntScale) \
  X(CmdFinish) X(CmdLBDown) X(CmdStart) X(Distance) X(DrawCursor) X(DrawImage) X(DrawStereoCursor) X(Engrave) \
  X(EntChange) X(EntCreate) X(EntErase) X(EntMove) X(EntSelect) X(EvaluateUCS) X(FontReplace) X(GetHelp) \
  X(GetShortcut) X(GlyphMouseStop) X(GripDrag) X(GripMove) X(LayerDescription) \
  X(LayerSetSnapToCloudZClassificationArray) X(LoadSave) X(MouseDblClk) X(MouseSnap) \
  X(PntStyleSetDefaultLayer) X(PolylineVerticesList) X(Prompt) X(Regen) X(SaveDib) X(SelPage) X(SnapPlanimetricZ)

// Events of the photogrammetric and device kit that a host may set and that
// nothing here raises: the table keeps the function all the same.
#define CAD_STORED_EVENTS(X) \
  X(BuildOrthophotoFrom3DModel) X(CheckInternalOrientation) X(CloudGenerateDelaunay) X(CollimateControlPoint) \
  X(CreateStereoProDlg) X(DTMStart) X(DrawStereoImage) X(EqualizeImages) X(EvaluateAffinity) \
  X(EvaluateAffinityVecToMultiImage) X(EvaluateCameraCalibration) X(EvaluateDLT) X(EvaluateDifferential) \
  X(EvaluateDifferentialVecToMultiImage) X(EvaluateHomography) X(EvaluateRpcModel) X(EvaluateSpaceResection) \
  X(GCPMeasureResiduals) X(GDALProcessListenerCreate) X(GDALProcessListenerDestroy) X(GlyphDrawBound) \
  X(GlyphVisitPoint) X(ImageExcludeSelection) X(ImageHSI) X(ImageHistograms) X(ImageKeepSelection) \
  X(ImageNullArea) X(InputDoubleValue) X(InputIntegerValue) X(InputStringValue) X(Mosaic) X(MoveAntenna) \
  X(PickUCSOrigin) X(PreStealthVMouseMove) X(PreStealthZMouseMove) X(PreStereoVisitPoint) X(PreTrackBallMove) \
  X(RadialDistance) X(SFProcessListenerCreate) X(SFProcessListenerDestroy) X(SaveComparedImage) X(SelCodepage) \
  X(SelectOrientedImages) X(SelectUCS) X(ShowCollimationsWindow) X(SnapToCloudZ) X(StealthVMouseDown) \
  X(StealthVMouseMove) X(StealthVMouseUp) X(StealthZMouseDown) X(StealthZMouseMove) X(StealthZMouseUp) \
  X(StereoChangeColor) X(StereoTurnOff) X(StereoVisitPoint) X(ToolStereoVisitPointPickPoint) \
  X(ToolStereoVisitPointStart) X(TrackBallDown) X(TrackBallMove) X(TrackBallUp) X(TrackBallWheel) \
  X(VtkProcessListenerCreate) X(VtkProcessListenerDestroy)

extern "C" {

// The table keeps each function by its event's name; the code that raises the
// event calls it through the event's own type.
#define CAD_NAMED_SETTER(name) \
  CAD_API void CadOnEvent##name(Cad##name##Event fn) { vdSetEventFn(#name, reinterpret_cast<void*>(fn)); }
CAD_NAMED_EVENTS(CAD_NAMED_SETTER)

CAD_API void CadOnNoteCreate(CadNoteCreateEvent fn) { vdSetEventFn("NoteCreate", reinterpret_cast<void*>(fn)); }
CAD_API void CadOnDEMPatch(void* fn) { vdSetEventFn("DEMPatch", fn); }
#define CAD_STORED_SETTER(name) \
  CAD_API void CadOnEvent##name(void* fn) { vdSetEventFn(#name, fn); }
CAD_STORED_EVENTS(CAD_STORED_SETTER)

// The paint hands its own pixel points to the host's function as they are.
static_assert(sizeof(CadPixelPoint) == sizeof(POINT) && offsetof(CadPixelPoint, y) == offsetof(POINT, y),
              "a filled area's points reach the host unconverted");
CAD_API void CadOnEventPolyFill(CadPolyFillEvent fn, int flag) {
  vdEvents().polyFill = reinterpret_cast<vdEvPolyFill>(fn);
  vdEvents().polyFillMode = flag ? 1 : 0;
}

CAD_API int CadHelp(CadHwnd w, const char* topic) {
  void* dwg = w && IsWindow(vdWnd(w))
                  ? reinterpret_cast<void*>(GetWindowLongPtr(vdWnd(w), GWLP_USERDATA))
                  : nullptr;
  return vdFireGetHelp(static_cast<CDwgEdit*>(dwg), topic);
}

CAD_API int CadOnCreateControl(CadDwg h, void* owner, CadHwnd w) {
  CDwgEdit* d = vdDwg(h);
  HWND wnd = vdWnd(w);
  if (!d || !IsWindow(wnd)) return 0;
  d->host_data = owner;
  vdAttachWindow(wnd, d);
  vdEditView* v = vdViewOf(d);
  v->wnd = wnd;
  d->AttachWindow(wnd);
  v->style = d->window_style;
  // The caret blinks at the blink period of the settings.
  return int(SetTimer(wnd, 78, UINT(vdGlobalSettings().blink_ms), nullptr));
}

}  // extern "C"
