#include "editor/edit_view.h"

#include <algorithm>
#include <string>

#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "platform/gdi.h"
#include "platform/profile.h"
#include "platform/glshim.h"
#include "platform/vwindow.h"
#include "render/display.h"

int g_vdButtonHandler = 0;
CDwgEdit* g_vdCurrentEditor = nullptr;
CDwgEdit* g_vdFocusEditor = nullptr;
double g_vdWheelSpeed = 1;
int g_vdWheelInverse = 0;

vdEditView* vdViewOf(CDwgEdit* d) {
  if (!d) return nullptr;
  if (!d->edit_view) {
    vdAllocDisplayBuffers();
    vdEditView* v = new vdEditView;
    v->dwg = d;
    if (!d->display) d->display = CDisplay::Create();
    v->disp = d->display;
    // Stereo settings of the editor's settings file.
    const std::string& ini = d->settings_path;
    v->autoPanActive = vdProfileGetInt(ini, "Stereo", "AutoPan", 0);
    v->autoPanPerc = vdProfileGetInt(ini, "Stereo", "AutoPanFramePerc", 10);
    v->pseudoscopic = vdProfileGetInt(ini, "Stereo", "Pseudoscopic", 0);
    v->monoBlend = std::clamp(vdProfileGetInt(ini, "Stereo", "MonoBlendWindowSize", 25), 1, 100);
    v->cursorThickness = vdProfileGetInt(ini, "Stereo", "Cursor Thickness", 1);
    v->useShiftForElevation = vdProfileGetInt(ini, "Tervo", "StereoUseShiftToElev", 1);
    v->autoZDelay = vdProfileGetInt(ini, "StereoAutoZ", "OnMouseStopDelay", 1000);
    d->edit_view = v;
  }
  return d->edit_view;
}

CDisplay* vdDisplayOf(CDwgEdit* d) { return d ? vdViewOf(d)->disp : nullptr; }

void vdReleaseView(CDwgEdit* d) {
  if (!d) return;
  if (vdEditView* v = d->edit_view) {
    if (v->stereoDC) ReleaseDC(v->stereoWnd, v->stereoDC);
    if (v->cad2dDC) ReleaseDC(v->cad2dWnd, v->cad2dDC);
    if (v->stereoGl) {
      if (IsWindow(v->stereoWnd) && v->stereoWnd->gl == v->stereoGl) v->stereoWnd->gl = nullptr;
      gls::Destroy(static_cast<gls::Context*>(v->stereoGl));
    }
    DeleteObject(v->backMono);
    DeleteObject(v->backLeft);
    DeleteObject(v->backRight);
    delete v;
    d->edit_view = nullptr;
  }
  // Entities point at records of the lists about to go.
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) static_cast<CEntity*>(o)->m_disp = nullptr;
  CDisplay::Destroy(d->display);
  d->display = nullptr;
  if (g_vdCurrentEditor == d) g_vdCurrentEditor = nullptr;
  if (g_vdFocusEditor == d) g_vdFocusEditor = nullptr;
}
