// The tools that act on the selection: erase, copy, move, rotate, scale, mirror.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/sel_edits.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "commands/tools.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

namespace {



// Falls back to the world Z axis when there is no current UCS or it is the world one, so callers
// get a usable axis without testing for null. Rotate takes it as its turning axis, mirror as the
// normal of its working plane.
MPOINT UcsZ(CDwgEdit* d) {
  CCADUCS* u = d->GetCurUCS();
  return u && !u->IsWCS() ? u->GetZAxis() : MPOINT{0, 0, 1};
}

// x and y of a world point in the current UCS.
MPOINT InUcs(CDwgEdit* d, const MPOINT& w) {
  CCADUCS* u = d->GetCurUCS();
  if (!u || u->IsWCS()) return w;
  // Projects the offset from the UCS origin on both axes, which gives true lengths only for unit
  // axes. With origin (10,0,0), X axis (0,1,0) and Y axis (-1,0,0), the world point (10,5,0)
  // becomes (5,0).
  MPOINT o = u->GetOrigin(), x = u->GetXAxis(), y = u->GetYAxis(), v = vdSub(w, o);
  return MPOINT{v.x * x.x + v.y * x.y + v.z * x.z, v.x * y.x + v.y * y.y + v.z * y.z, 0};
}

// Copy mode: the copies take the transform, the sources stay; the
// unselect-after-edit switch is off meanwhile.
template <typename Edit>
void CopyMode(CDwgEdit* d, Edit edit) {
  // The previous value is kept and put back, whichever it was. The copy has to come before the
  // edit, since the edit acts on the selection that the copy step leaves.
  int saved = vdEngine().unsel_after_edit;
  vdEngine().unsel_after_edit = 0;
  vdSelCopy(d);
  edit();
  vdEngine().unsel_after_edit = saved;
}

class CToolErase : public CCmdTool {
 public:
  explicit CToolErase(CDwgEdit* d) : CCmdTool(d, 311, 29151, true, true) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    vdSelErase(dwg);
    vdInvalidate(dwg, wnd);
    // Erasing needs no point or value: Start does the whole job and goes straight to 0, the step
    // in which the tools here end.
    step = 0;
  }
};

// Copy (312) and move (313): base point, then target points.
class CToolCopyMove : public CCmdTool {
 public:
  // One class serves both commands; m_copy decides between them. Steps count down: 2 waits for the
  // base point, 1 for a target, 0 is done.
  CToolCopyMove(CDwgEdit* d, bool copy) : CCmdTool(d, copy ? 312 : 313, copy ? 29152 : 29153, true, true), m_copy(copy) {}
  void Start() override {
    step = 2;
    m_first = 1;
    ClearBand();
    if (m_copy) {
      // Walks a copy of the selection, because the call in the loop changes the selection itself
      // and would disturb an iteration over it.
      for (CEntity* e : std::vector<CEntity*>(vdCmdOf(dwg)->selection)) {
        int t = e->GetRawType();
        // Entities of these three raw types are dropped from the selection before a copy; a move
        // keeps them.
        if (t == 77 || t == 79 || t == 80) vdSelectEntity(dwg, e, 0);
      }
      if (vdSelCount(dwg) == 0) step = 0;
    }
    PromptMsg(29301);
  }
  void Finish() override {
    if (m_copy && vdEngine().unsel_after_edit) {
      vdSelClear(dwg, 0);
      vdInvalidate(dwg, wnd);
    }
  }
  void OnLBDown() override {
    if (step == 2) {
      MPOINT on;
      // A point found on the picked entities takes precedence over the clicked one as base. The
      // display point stays that of the click, so the rubber band starts where the user pressed.
      Base(vdNearestPointOnPicked(dwg, model_pt, disp_pt, &on) ? on : model_pt, disp_pt);
      vdCmdOf(dwg)->line.EchoPoint(m_base);
      PromptMsg(29302);
    } else if (step == 1) {
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      // Shift or Ctrl turns a move into a copy for this click. Typed targets in PutValue pass
      // m_copy alone and ignore the keys.
      Target(model_pt, disp_pt, m_copy || shift_down || ctrl_down);
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT& model) override {
    if (step != 1 || IsStereoView()) return;
    Band(m_baseDisp, disp);
    // Kept for Redraw, which has no cursor argument and needs the offset from the base for its
    // preview.
    m_cursor = model;
  }
  void Redraw() override {
    if (step != 1) return;
    if (HDC dc = PaintingDc()) {
      const MPOINT o = vdSub(m_cursor, m_base);
      // The last argument tells the two uses of the selection edits apart: 1 here while
      // previewing, 0 where Target and PutValue carry out the edit.
      vdPaintToolPreview(this, dc, [&] { vdSelMove(dwg, o.x, o.y, o.z, 1); });
      return;
    }
    if (!vdToolEyeView(this)) return;
    const MPOINT cursor = vdViewOf(dwg)->cursorModel, o = vdSub(cursor, m_base);
    vdToolEyeLine(this, m_base, cursor, vdToolBandColor(dwg));
    vdSelMove(dwg, o.x, o.y, o.z, 1);
  }
  // Returns 1 when the input was taken and 0 when it was refused; a refusal leaves the step as it
  // was, so the same question stays open.
  int PutValue(const char* text, int code) override {
    MPOINT p;
    if (step == 2) {
      if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
      Base(p, DispOf(p));
      vdCmdOf(dwg)->line.echo_point = p;
      PromptMsg(29302);
      return 1;
    }
    if (step != 1) return 0;
    if (code != 0) {
      if (!m_copy && !m_first) return 0;
      if (m_first) {
        // Before any target is given, the base point itself serves as the displacement: base
        // (5,2,0) moves the selection by 5 in x and 2 in y. Once a target has been placed, a copy
        // simply ends here.
        CopyIfCopyTool();
        vdSelMove(dwg, m_base.x, m_base.y, m_base.z, 0);
        vdInvalidate(dwg, wnd);
      }
      step = 0;
      return 1;
    }
    if (!vdParsePoint(dwg, text, &p)) return 0;
    model_pt = p;
    disp_pt = DispOf(p);
    Target(p, disp_pt, m_copy);
    vdCmdOf(dwg)->line.echo_point = p;
    if (m_copy) PromptMsg(29303);
    else step = 0;
    return 1;
  }

 private:
  void CopyIfCopyTool() {
    if (m_copy) vdSelCopy(dwg);
  }
  void Base(const MPOINT& p, const MPOINT& disp) {
    m_base = m_cursor = p;
    m_baseDisp = disp;
    ClearBand();
    step = 1;
  }
  void Target(const MPOINT& p, const MPOINT& disp, bool copy) {
    // The offset must be taken before Base overwrites m_base. In copy mode the target becomes the
    // next base: from base x = 0, targets at x = 10 and x = 15 give offsets of 10 and then 5.
    MPOINT o = vdSub(p, m_base);
    ClearBand();
    if (copy) {
      CopyMode(dwg, [&] { vdSelMove(dwg, o.x, o.y, o.z, 0); });
      Base(p, disp);
      if (!m_copy) PromptMsg(29303);
    } else {
      vdSelMove(dwg, o.x, o.y, o.z, 0);
      step = 0;
    }
    vdInvalidate(dwg, wnd);
    m_first = 0;
  }
  bool m_copy;
  MPOINT m_base{}, m_baseDisp{}, m_cursor{};  // the cursor of the last mouse move (plain view)
  uint8_t m_first = 1;
};

// Steps run 3 for the centre, 2 for the direction to measure from, 1 for the direction to turn to.
// An angle typed in step 2 or 1 skips the remaining clicks.
class CToolRotate : public CCmdTool {
 public:
  explicit CToolRotate(CDwgEdit* d) : CCmdTool(d, 314, 29154, true, true) {}
  void Start() override {
    m_rotation = 0;
    m_refAngle = 0;
    step = 3;
    PromptMsg(29304);
  }
  void OnLBDown() override {
    if (step == 3) {
      m_centre = model_pt;
      step = 2;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptDefault();
    } else if (step == 2) {
      step = 1;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29535);
      m_refAngle = AngleTo(model_pt);
      m_cursor = model_pt;
    } else if (step == 1) {
      double a = AngleTo(model_pt);
      double rot = vdNormalizeAngle(a - m_refAngle);
      // The new direction becomes the reference, so after a copy the next angle counts from the
      // last one. With a reference of 30 degrees, clicks at 75 and 90 degrees turn by 45 and then
      // 15.
      m_refAngle = a;
      vdCmdOf(dwg)->line.EchoValue(rot * 180 / kVdPi);
      Apply(rot);
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT& model) override {
    if ((step != 1 && step != 2) || IsStereoView()) return;
    Band(DispOf(m_centre), disp);
    m_cursor = model;
  }
  void Redraw() override {
    if (step != 1 && step != 2) return;
    if (HDC dc = PaintingDc()) {
      // Step 2 has no reference direction yet, so there is no rotation to preview; only the band
      // from OnMouseMove is visible then.
      if (step == 1) vdPaintToolPreview(this, dc, [&] { vdSelRotate(dwg, m_centre, AngleTo(m_cursor) - m_refAngle, UcsZ(dwg), 1); });
      return;
    }
    if (!vdToolEyeView(this)) return;
    const MPOINT cursor = vdViewOf(dwg)->cursorModel;
    if (step == 1) vdSelRotate(dwg, m_centre, AngleTo(cursor) - m_refAngle, UcsZ(dwg), 1);
    vdToolEyeLine(this, m_centre, cursor, CadColorGetRGB(256));
  }
  int PutValue(const char* text, int code) override {
    // An angle is useless without a centre, so step 3 accepts no typed input.
    if (step != 1 && step != 2) return 0;
    // Typed angles are degrees and are stored as radians: 90 becomes about 1.5708. A nonzero code
    // repeats the default, which is already in radians.
    double rot = code != 0 ? m_default : std::strtod(text, nullptr) * 0.0174532925199433;
    // No finite angle (nan, inf) would leave the selection with no coordinates.
    if (!std::isfinite(rot)) return 0;
    Apply(rot);
    return 1;
  }

 private:
  double AngleTo(const MPOINT& p) const {
    // Both points go through the UCS so that the angle lies in the plane whose normal Apply
    // rotates about. World coordinates would give a wrong angle in a tilted UCS.
    MPOINT a = InUcs(dwg, p), c = InUcs(dwg, m_centre);
    return std::atan2(a.y - c.y, a.x - c.x);
  }
  void PromptDefault() {
    vdShowPromptId(dwg, prompt_id, 29305, vdFormatValue(m_default * 57.29577951308232).c_str());
  }
  void Apply(double rot) {
    ClearBand();
    // Clicked and typed angles alike become the next default. Start does not reset it.
    m_default = m_rotation = rot;
    MPOINT axis = UcsZ(dwg);
    if (shift_down || ctrl_down) {
      CopyMode(dwg, [&] { vdSelRotate(dwg, m_centre, rot, axis, 0); });
      // Copying keeps the tool running for further angles, while a plain rotation ends it.
      step = 1;
      PromptDefault();
    } else {
      vdSelRotate(dwg, m_centre, rot, axis, 0);
      step = 0;
    }
    vdInvalidate(dwg, wnd);
  }
  MPOINT m_centre{}, m_cursor{};  // the cursor of the last mouse move (plain view)
  // The initial default of 0.1745 radians is shown as 10 degrees by PromptDefault.
  double m_refAngle = 0, m_rotation = 0, m_default = 0.174532925199433;
};

// Steps run 4 for the base point, 3 for a typed factor or the first reference point, 2 for the
// second reference point, 1 for the end of the new length. The factor is the distance from second
// reference point to end, divided by that from base to first: 6 over 4 scales by 1.5.
class CToolScale : public CCmdTool {
 public:
  explicit CToolScale(CDwgEdit* d) : CCmdTool(d, 315, 29155, true, true) {}
  void Start() override {
    step = 4;
    PromptMsg(29315);
  }
  void OnLBDown() override {
    ClearBand();
    Point(model_pt, true);
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT& model) override {
    if (IsStereoView()) return;
    if (step == 1) {
      Band(DispOf(m_ref2), disp);
      m_cursor = model;
    } else if (step == 3) {
      Band(DispOf(m_base), disp);
    }
  }
  // The reference segment stays shown while the new length is given, in the
  // cursor's colour (palette 256) in both views.
  void Redraw() override {
    const bool eye = vdToolEyeView(this);
    const unsigned rgb = CadColorGetRGB(256);
    if (step == 1 || step == 2) {
      const MPOINT reference[2] = {m_base, m_ref1};
      if (eye) vdToolEyeLine(this, m_base, m_ref1, rgb);
      else XorModelPolyline(reference, 2, rgb);
    }
    if (HDC dc = PaintingDc()) {
      const double f = Dist(m_ref2, m_cursor) / m_refLen;
      if (step == 1) vdPaintToolPreview(this, dc, [&] { vdSelScale(dwg, m_base, MPOINT{f, f, f}, 1); });
      return;
    }
    if (!eye) return;
    const MPOINT cursor = vdViewOf(dwg)->cursorModel;
    if (step == 1) {
      vdToolEyeLine(this, m_ref2, cursor, rgb);
      const double f = std::hypot(cursor.x - m_ref2.x, cursor.y - m_ref2.y) / m_refLen;
      vdSelScale(dwg, m_base, MPOINT{f, f, f}, 1);
    } else if (step == 3) {
      vdToolEyeLine(this, m_base, cursor, rgb);
    }
  }
  int PutValue(const char* text, int code) override {
    MPOINT p;
    switch (step) {
      case 4:
        if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
        Point(p, false);
        return 1;
      case 3: {
        // The default is turned into text so that it passes through the same parsing as typed
        // input and can also be shown in the next prompt.
        std::string t = code != 0 ? vdFormatValue(m_default) : std::string(text);
        double f = 0;
        // A comma, @ or < marks a point rather than a factor: "2.5" scales at once, "10,5" is the
        // first reference point. Text that is no number is also tried as a point.
        if (t.find_first_of(",@<") != std::string::npos || !vdParseNumber(t.c_str(), &f)) {
          if (!vdParsePoint(dwg, text, &p)) return 0;
          Point(p, false);
          return 1;
        }
        // Zero and negative factors are refused before m_default changes, so the default stays one
        // that can be applied.
        if (f <= 0) return 0;
        m_default = f;
        m_refLen *= f;
        Apply(f, 3, t.c_str());
        return 1;
      }
      case 2:
        // Either phrase, or a nonzero code, reuses the base point, and the new length is then
        // measured from the base.
        if (code != 0 || std::strcmp(text, "PUNTO BASE") == 0 || std::strcmp(text, "BASE POINT") == 0) p = m_base;
        else if (!vdParsePoint(dwg, text, &p)) return 0;
        Point(p, false);
        return 1;
      case 1:
        if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
        Point(p, false);
        return 1;
      default: return 0;
    }
  }

 private:
  double Dist(const MPOINT& a, const MPOINT& b) const {
    CDisplay* disp = vdViewOf(dwg)->disp;
    // Lengths are compared after projection to the screen and only in x and y, so depth along the
    // view does not count.
    MPOINT da = disp->ModelToScreen(a), db = disp->ModelToScreen(b);
    return std::hypot(db.x - da.x, db.y - da.y);
  }
  // The point of a step: a click is echoed, so is a typed reference point; the
  // end of the new length shows the factor instead.
  void Point(const MPOINT& p, bool echo) {
    if (step != 1 && (echo || step != 4)) vdCmdOf(dwg)->line.EchoPoint(p);
    switch (step) {
      case 4:
        m_base = p;
        step = 3;
        vdShowPromptId(dwg, prompt_id, 29316, vdFormatValue(m_default).c_str());
        break;
      case 3:
        m_ref1 = p;
        m_refLen = Dist(m_base, p);
        step = 2;
        PromptMsg(29317);
        break;
      case 2:
        m_ref2 = m_cursor = p;
        step = 1;
        PromptMsg(29317);
        break;
      case 1: {
        double f = Dist(m_ref2, p) / m_refLen;
        vdCmdOf(dwg)->line.EchoValue(f);
        // A zero length (the end on the second reference point, or a reference
        // of no length) gives no factor: the scale refuses it, and it is not
        // offered as the next default, which Enter could not take.
        if (f > 0 && std::isfinite(f)) {
          m_default = f;
          // The reference grows with the copy just made, so the next factor is relative to that
          // copy. Reference 4 and end at 6 give 1.5; an end at 9 then gives 9 / 6, again 1.5.
          m_refLen *= f;
        }
        Apply(f, 1, nullptr);
        break;
      }
      default: break;
    }
  }
  // copy_step is where the tool resumes after a copy: 3 after a typed factor, 1 after a pointed
  // length. arg is read only for 3, which is why the pointed case may pass null.
  void Apply(double f, int copy_step, const char* arg) {
    MPOINT fs{f, f, f};
    if (shift_down || ctrl_down) {
      CopyMode(dwg, [&] { vdSelScale(dwg, m_base, fs, 0); });
      if (copy_step == 3) vdShowPromptId(dwg, prompt_id, 29316, arg);
      else PromptMsg(29315);
      step = copy_step;
    } else {
      vdSelScale(dwg, m_base, fs, 0);
      step = 0;
    }
    vdInvalidate(dwg, wnd);
  }
  MPOINT m_base{}, m_ref1{}, m_ref2{}, m_cursor{};  // m_cursor: of the last mouse move (plain view)
  double m_refLen = 0, m_default = 1.0;
};

// Steps run 2 for the first axis point, 1 for the second, then 3, which asks whether the originals
// are to be replaced.
class CToolMirror : public CCmdTool {
 public:
  explicit CToolMirror(CDwgEdit* d) : CCmdTool(d, 316, 29156, true, true) {}
  void Start() override {
    step = 2;
    PromptMsg(29308);
  }
  void OnLBDown() override {
    if (step == 2) {
      m_first = model_pt;
      m_axis = false;
      step = 1;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29309);
    } else if (step == 1) {
      // Two points this close define no axis; the click is ignored and step 1 keeps waiting.
      if (vdPointsNear(m_first, model_pt, PickTolerance())) return;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      m_second = model_pt;
      // Shift or Ctrl already says that the originals stay, so the question of step 3 is skipped.
      if (shift_down || ctrl_down) {
        Apply(false);
      } else {
        step = 3;
        vdShowPromptId(dwg, 0, 61044);
      }
    }
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    if (step != 1 || IsStereoView()) return;
    // Compared in the plane of the mirror: a cursor above the first point draws nothing.
    const MPOINT n = UcsZ(dwg);
    // Works on local copies because WcsToOcs converts in place; m_first must stay in world
    // coordinates for the edit.
    MPOINT a = m_first, b = model;
    dwg->WcsToOcs(&a, 1, n);
    dwg->WcsToOcs(&b, 1, n);
    m_axis = !vdPointsNear(a, b, PickTolerance());
    if (!m_axis) {
      EraseBand();  // no axis through one point: the last one shown goes
      return;
    }
    m_cursor = model;
    // The axis runs on 2000 pixels beyond both points.
    const MPOINT da = DispOf(m_first), db = DispOf(model);
    const MPOINT h{db.x - da.x, db.y - da.y, 0};
    const int span = vdViewOf(dwg)->disp->DistModelToWin(std::max(std::fabs(h.x), std::fabs(h.y)));
    // If the larger component spans 400 pixels, k is 5 and the band runs five times the segment
    // beyond each end, 2000 pixels along that component. A span of 0 gives k = 0, which avoids the
    // division and draws just the segment.
    const double k = span > 0 ? 2000.0 / span : 0;
    Band(MPOINT{da.x - k * h.x, da.y - k * h.y, 0}, MPOINT{db.x + k * h.x, db.y + k * h.y, 0});
  }
  void Redraw() override {
    if (step != 1) return;
    if (HDC dc = PaintingDc()) {
      if (m_axis) vdPaintToolPreview(this, dc, [&] { vdSelMirror(dwg, m_first, m_cursor, UcsZ(dwg), 1); });
      return;
    }
    if (!vdToolEyeView(this)) return;
    const MPOINT cursor = vdViewOf(dwg)->cursorModel;
    if (vdPointsNear(m_first, cursor, 0.000001)) return;
    vdSelMirror(dwg, m_first, cursor, MPOINT{0, 0, 1}, 1);
    const MPOINT e{cursor.x - m_first.x, cursor.y - m_first.y, 0};
    const int span = vdViewOf(dwg)->disp->DistModelToWin(std::max(std::fabs(e.x), std::fabs(e.y)));
    const double k = span > 0 ? 2000.0 / span : 0;
    vdToolEyeLine(this, MPOINT{m_first.x - k * e.x, m_first.y - k * e.y, m_first.z},
                  MPOINT{cursor.x + k * e.x, cursor.y + k * e.y, cursor.z}, vdToolBandColor(dwg));
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    // The right button answers the open question with no, keeping the originals; in the earlier
    // steps it ends the tool without an edit.
    if (step == 3) Apply(false);
    else step = 0;
  }
  int PutValue(const char* text, int code) override {
    if (step == 3) {
      if (code != 0 || !*text) {
        Apply(false);
        return 1;
      }
      if (std::strlen(text) != 1) return 0;
      // The cast matters: toupper is undefined for negative values, which a plain char can hold
      // for accented letters.
      char c = char(std::toupper(static_cast<unsigned char>(text[0])));
      if (c == 'J' || c == 'O' || c == 'S' || c == 'Y') Apply(true);
      else if (c == 'N') Apply(false);
      else return 0;
      return 1;
    }
    if (step != 1 && step != 2) return 0;
    MPOINT p;
    if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
    // Tested here as well as in OnLBDown, which would ignore the point silently while this method
    // went on to report it as taken.
    if (step == 1 && vdPointsNear(m_first, p, PickTolerance())) return 0;
    if (step == 2) vdCmdOf(dwg)->line.echo_point = p;
    // OnLBDown reads the point from these members, so they must be set before the call. A typed
    // point then follows the click path, including its Shift and Ctrl test.
    model_pt = p;
    disp_pt = DispOf(p);
    OnLBDown();
    return 1;
  }

 private:
  void Apply(bool replace) {
    ClearBand();
    MPOINT n = UcsZ(dwg);
    double m, q;
    vdLineEquation(dwg, m_first, m_second, n, &m, &q);
    // An axis without a usable equation sends the tool back to step 1 for another second point.
    // The test precedes the copy, so a refused axis leaves no extra entities behind.
    if (std::isnan(m) || !std::isfinite(q)) {
      step = 1;
      vdShowPromptId(dwg, 0, 61045);
      return;
    }
    // Keeping the originals means copying first and then mirroring the selection; copying
    // afterwards would duplicate the mirrored result.
    if (!replace) vdSelCopy(dwg);
    vdSelMirror(dwg, m_first, m_second, n, 0);
    vdInvalidate(dwg, wnd);
    step = 0;
  }
  MPOINT m_first{}, m_second{}, m_cursor{};  // m_cursor: of the last mouse move (plain view)
  bool m_axis = false;                       // the cursor is off the first point: an axis to mirror in
};

}  // namespace

// The caller's vector owns the tools. They keep the drawing pointer they are given and use it in
// later events, so the drawing must outlive that use.
void vdAddEditTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolErase>(d));
  out.push_back(std::make_unique<CToolCopyMove>(d, true));
  out.push_back(std::make_unique<CToolCopyMove>(d, false));
  out.push_back(std::make_unique<CToolRotate>(d));
  out.push_back(std::make_unique<CToolScale>(d));
  out.push_back(std::make_unique<CToolMirror>(d));
}
