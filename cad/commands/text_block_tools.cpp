// The text and attribute tools, and the block, insertion and hatch tools. The
// dialogs they open go through the tool dialog seam (tool_dialogs.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "commands/hatch_boundaries.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/drawing_tools.h"
#include "commands/tool_create.h"
#include "commands/tool_dialogs.h"
#include "commands/tool_figure.h"
#include "db/block.h"
#include "db/engine_context.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {


// Keyboard focus back to the drawing window after a dialog; its next click counts.
void BackFromDialog(CCmdTool* t) {
  if (t->wnd) SetFocus(t->wnd);
  vdViewOf(t->dwg)->ignoreNextClick = 0;
}

std::string Num(double v) { return vdNumText(v, 5); }

// ------------------------------------------------------------------ text

class CToolText : public CCmdTool {
 public:
  explicit CToolText(CDwgEdit* d) : CCmdTool(d, 245, 29131, true, false) {}
  void Start() override {
    band.Forget();
    step = 3;
    PromptMsg(29243);
  }
  void OnLBDown() override {
    if (step == 3) return Insertion(model_pt, true);
    if (step != 2 && step != 1) return;
    const MPOINT n = vdUcsNormal(dwg), a = vdToOcs(m_ins, n), b = vdToOcs(model_pt, n);
    if (vdPointsNear(a, b, PickTolerance())) return step == 2 ? Repeat(29244) : Repeat(29245);
    if (step == 2) {
      dwg->text_params.height = vdGetPlaneDist(a, b, 0);
      vdCmdOf(dwg)->line.EchoValue(dwg->text_params.height);
      step = 1;
      PromptMsg(29245, vdFormatValue(dwg->text_params.rotation / kVdToRad).c_str());
    } else {
      dwg->text_params.rotation = vdGetPlaneAngle(a, b, 0);
      vdCmdOf(dwg)->line.EchoValue(dwg->text_params.rotation * 57.29577951308232);
      PromptMsg(29246);
      CreateText();
      step = 0;
    }
  }
  int PutValue(const char* text, int code) override {
    const bool empty = code != 0 || !*text;
    if (step == 3) {
      MPOINT p;
      if (empty || !vdParsePoint(dwg, text, &p)) return 0;
      Insertion(p, false);
      return 1;
    }
    double v;
    if (step == 2) {
      if (!empty) {
        if (!vdParseNumber(text, &v) || !(v > 0.001)) return 0;
        dwg->text_params.height = v;
      }
      step = 1;
      PromptMsg(29245, vdFormatValue(dwg->text_params.rotation / kVdToRad).c_str());
      return 1;
    }
    if (step == 1) {
      if (!empty) {
        if (!vdParseNumber(text, &v) || !(v > -360 && v < 360)) return 0;
        dwg->text_params.rotation = v * kVdToRad;
      }
      PromptMsg(29246);
      CreateText();
      step = 0;
      return 1;
    }
    return 0;
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (IsStereoView() || (step != 2 && step != 1)) return;
    Build(cur);
    band.Show(this);
  }
  // In the eyes the same figure to the editor's cursor, in the current colour.
  void Redraw() override {
    if (PaintingDc() || (step != 2 && step != 1) || !vdToolEyeView(this)) return;
    Build(vdToolCursor(this));
    vdEyeRuns(this, band.Runs(), vdToolBandColor(dwg));
    band.Clear();
  }

  // The text dialog, then the text; 1 when the dialog gave a text.
  int CreateText() {
    band.Forget();
    vdTextParams tp = dwg->text_params;
    // The dialog keeps at most the buffer less its end: 255 characters.
    if (!vdDlgText(dwg, wnd, &m_ins, &tp, m_text, int(sizeof m_text)) || !m_text[0]) return 0;
    dwg->text_params = tp;
    vdCmdOf(dwg)->line.PromptAdd(m_text);
    CCADUCS* u = dwg->GetCurUCS();
    const MPOINT z = vdUcsNormal(dwg), x = u ? u->GetXAxis() : MPOINT{1, 0, 0};
    if (CEntity* e = dwg->AddText(m_ins, m_text, dwg->text_params, z, x)) {
      vdToolCreated(this, e);
      BackFromDialog(this);
    } else {
      vdMessageBox(dwg->main_window, vdLoadString(50001), vdMessageTitle(),
                   kMbIconError | kMbTopmost | kMbTaskModal);
    }
    return 1;
  }

 private:
  // The line from the insertion point to the cursor; for the rotation also the
  // base box of the text's height (in the current UCS plane at the insertion
  // point's elevation).
  void Build(const MPOINT& cur) {
    band.Clear();
    band.Line(m_ins, cur);
    if (step != 1) return;
    const MPOINT n = vdUcsNormal(dwg), a = vdToOcs(m_ins, n);
    MPOINT c = vdToOcs(cur, n);
    c.z = a.z;
    const double ang = vdGetAngle(a.x, a.y, c.x, c.y) + kVdPi / 2, h = dwg->text_params.height;
    const MPOINT p2{a.x + h * std::cos(ang), a.y + h * std::sin(ang), a.z};
    const MPOINT p3{c.x + h * std::cos(ang), c.y + h * std::sin(ang), a.z};
    band.Line(m_ins, vdFromOcs(p2, n));
    band.Line(vdFromOcs(c, n), vdFromOcs(p3, n));
    band.Line(vdFromOcs(p2, n), vdFromOcs(p3, n));
  }
  void Insertion(const MPOINT& p, bool clicked) {
    m_ins = p;
    if (clicked) vdCmdOf(dwg)->line.EchoPoint(p);
    dwg->last_point = p;
    step = 2;
    PromptMsg(29244, vdFormatValue(dwg->text_params.height).c_str());
  }
  void Repeat(int msg) {
    const double value = msg == 29244 ? dwg->text_params.height : dwg->text_params.rotation / kVdToRad;
    PromptMsg(msg, vdFormatValue(value).c_str());
  }
  MPOINT m_ins{};
  char m_text[256] = {};
  vdXorFigure band;
};

// ------------------------------------------------------------------ attributes

class CToolAttdef : public CCmdTool {
 public:
  explicit CToolAttdef(CDwgEdit* d) : CCmdTool(d, 258, 29118, true, false), m_att(0, 1) {}
  void Start() override {
    step = 0;
    band.Forget();
    m_result = vdDlgAttdef(dwg, wnd, &m_att);
    if (m_result == 122) {
      step = 1;
    } else if (m_result == 136 || m_result == 138) {
      step = 2;
    } else if (m_result == kVdIdOk) {
      if (vdAddAttdef(dwg, m_att)) vdRegen(dwg, nullptr, false);
    }
    BackFromDialog(this);
  }
  void OnLBDown() override {
    if (m_result == 122) {
      m_att.PutPoint(model_pt);
      return Start();
    }
    if (m_result != 136 && m_result != 138) return;
    if (step == 2) {
      m_base = model_pt;
      step = 1;
      return;
    }
    if (step != 1) return;
    if (m_result == 136) {
      const double h = vdGetPlaneDist(m_base, model_pt, 0);
      if (!(h > 0.001)) return;
      m_att.PutHeight(h);
    } else {
      m_att.PutAngle(vdGetPlaneAngle(m_base, model_pt, 0));
    }
    Start();
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (IsStereoView() || step != 1 || (m_result != 136 && m_result != 138)) return;
    band.Clear();
    band.Line(m_base, cur);
    band.Show(this);
  }
  void Redraw() override {
    if (PaintingDc() || step != 1 || (m_result != 136 && m_result != 138) || !vdToolEyeView(this)) return;
    vdEyeRun(this, {m_base, vdToolCursor(this)}, vdToolBandColor(dwg));
  }
  int PutValue(const char*, int) override { return 0; }
  CEntAttrib& Attribute() { return m_att; }

 private:
  CEntAttrib m_att;
  int m_result = 0;
  MPOINT m_base{};
  vdXorFigure band;
};

// The attribute edit (321) and the attribute manager (322): a picked insert with
// attributes opens the dialog; its answer 103 asks for another insert.
class CToolAttEdit : public CCmdTool {
 public:
  CToolAttEdit(CDwgEdit* d, int id, int prompt, bool manager)
      : CCmdTool(d, uint32_t(id), prompt, true, false), m_manager(manager) {}
  // The manager opens at once; the edit opens on the insert of a right-clicked
  // attribute grip, else waits for an insert picked with the pick box.
  void Start() override {
    m_ins = nullptr;
    step = 1;
    CEntity* grip = std::exchange(vdCmdOf(dwg)->grip_insert, nullptr);
    if (!m_manager && grip && grip->GetRawType() == kEntInsBlock) {
      m_ins = static_cast<CEntInsBlock*>(grip);
      if (!Answer(vdDlgAttEdit(dwg, wnd, m_ins))) return;
    } else if (m_manager) {
      if (!Answer(vdDlgAttMan(dwg, wnd, nullptr))) return;
    }
    SetPickCursor(true);
    PromptMsg(29441);
  }
  void OnLBDown() override {
    CEntity* e = vdToolPick(this);
    int refusal = !e ? 29445 : e->GetType() != kEntInsBlock ? 29444 : 0;
    if (!refusal && static_cast<CEntInsBlock*>(e)->Attribs().IsEmpty()) refusal = 29442;
    if (refusal) {
      PromptMsg(refusal);
      return PromptMsg(29441);
    }
    m_ins = static_cast<CEntInsBlock*>(e);
    if (Answer(m_manager ? vdDlgAttMan(dwg, wnd, m_ins) : vdDlgAttEdit(dwg, wnd, m_ins))) PromptMsg(29441);
  }
  int PutValue(const char*, int) override { return 0; }

 private:
  // 1 when the dialog asked for another insert.
  int Answer(int result) {
    BackFromDialog(this);
    step = result == 103 ? 1 : 0;
    return step;
  }
  bool m_manager;
  CEntInsBlock* m_ins = nullptr;
};

// ------------------------------------------------------------------ blocks and inserts

class CToolCreBlock : public CCmdTool {
 public:
  explicit CToolCreBlock(CDwgEdit* d) : CCmdTool(d, 257, 29132, true, false) {}
  void Start() override {
    step = 0;
    m_result = vdDlgCreBlock(dwg, wnd, &dwg->block_params);
    if (m_result == 102) {
      step = 1;
      PromptMsg(29250);
    } else if (m_result == 106) {
      restart = 1;  // started again once the operator has selected the entities
      vdSelClear(dwg, 0);
    } else if (m_result == 1) {
      MakeBlock();
    }
    BackFromDialog(this);
  }
  void OnLBDown() override {
    if (step != 1) return;
    dwg->block_params.base = model_pt;
    vdCmdOf(dwg)->line.EchoPoint(model_pt);
    Start();
  }
  int PutValue(const char* text, int code) override {
    MPOINT p;
    if (step != 1 || code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
    dwg->block_params.base = p;
    Start();
    return 1;
  }

 private:
  void MakeBlock() {
    std::vector<CEntity*> sel = vdCmdOf(dwg)->selection;
    // Without a selection the dialog only gave an existing block its description.
    if (sel.empty()) return vdInitBlockParams(&dwg->block_params);
    // The block keeps the undo record of the erased originals, clears the
    // history of a redefined block and the selection.
    if (!dwg->MakeBlock(dwg->block_params, sel)) vdSelClear(dwg, 0);
    vdRegen(dwg, nullptr, false);
    vdInitBlockParams(&dwg->block_params);
  }
  int m_result = 0;
};

class CToolInsBlock : public CCmdTool {
 public:
  explicit CToolInsBlock(CDwgEdit* d) : CCmdTool(d, 252, 29133, true, false) {}
  void Start() override {
    m_block = nullptr;
    band.Forget();
    step = 0;
    vdInsertParams& p = dwg->insert_params;
    m_dlg = p;  // what Finish restores, also after a cancelled dialog
    if (vdDlgInsertBlock(dwg, wnd, &p) != kVdIdOk) return;
    m_dlg = p;
    // Inserts follow the current UCS: its turn about its own Z axis is added.
    if (CCADUCS* u = dwg->GetCurUCS()) {
      const MPOINT z = vdUcsNormal(dwg), o = u->GetOrigin(), x = u->GetXAxis();
      const MPOINT a = vdToOcs(o, z), b = vdToOcs(MPOINT{o.x + x.x, o.y + x.y, o.z + x.z}, z);
      p.angle = m_dlg.angle + std::atan2(b.y - a.y, b.x - a.x);
    }
    m_block = dwg->GetBlockByID(p.block_id);
    if (!m_block) return;
    MPOINT size{};
    m_block->GetSize(&size);
    m_size = std::max(size.x, size.y);
    if (!p.point_typed) {
      step = 3;
      PromptMsg(29251);
      return;
    }
    m_ins = p.point;
    Next();
  }
  void Finish() override { dwg->insert_params.angle = m_dlg.angle; }
  void OnLBDown() override {
    vdInsertParams& p = dwg->insert_params;
    if (step == 3) {
      Point(model_pt);
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      Next();
    } else if (step == 2) {
      if (vdPointsNear(m_ins, model_pt, PickTolerance())) return;
      const double s = ScaleTo(model_pt);
      vdCmdOf(dwg)->line.EchoValue(s);
      p.scale_x = p.scale_y = p.scale_z = s;
      AfterScale();
    } else if (step == 1) {
      if (vdPointsNear(m_ins, model_pt, PickTolerance())) return;
      p.angle += AngleTo(model_pt);
      vdCmdOf(dwg)->line.EchoValue(p.angle / kVdToRad);
      Insert();
    }
  }
  int PutValue(const char* text, int code) override {
    const bool empty = code != 0 || !*text;
    vdInsertParams& p = dwg->insert_params;
    double v;
    int r = 0;
    if (step == 1) {
      if (!empty) {
        if (!vdParseNumber(text, &v) || !(v > -360 && v < 360)) return 0;
        p.angle += v * kVdToRad;
      }
      r = Insert();
    } else if (step == 2) {
      if (!empty) {
        if (!vdParseNumber(text, &v) || !(v > 0.001)) return 0;
        p.scale_x = p.scale_y = p.scale_z = v;
      }
      r = AfterScale();
    } else if (step == 3) {
      MPOINT q;
      if (empty || !vdParsePoint(dwg, text, &q)) return 0;
      Point(q);
      r = Next();
    }
    vdInvalidate(dwg, wnd);
    return r;
  }
  // The insert a click here would make: at the cursor while the point is asked,
  // then scaled or turned towards it, with the band from the insertion point.
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (IsStereoView() || step < 1 || step > 3 || !m_block) return;
    band.Clear();
    for (auto& run : PreviewAt(cur, PickTolerance())) band.Run(std::move(run));
    if (step == 1 || (step == 2 && Away(cur, PickTolerance()))) band.Line(m_ins, cur);
    band.Show(this);
  }
  // In the eyes the same preview to the editor's cursor (the line in the
  // rubber-band colour while turning, in the current colour while scaling).
  void Redraw() override {
    if (PaintingDc() || step < 1 || step > 3 || !m_block || !vdToolEyeView(this)) return;
    const MPOINT cur = vdToolCursor(this);
    vdEyeRuns(this, PreviewAt(cur, 1e-6), vdToolBandColor(dwg));
    if (step == 1) vdEyeRun(this, {m_ins, cur}, vdGetColorRGB(256));
    if (step == 2 && Away(cur, 1e-6)) vdEyeRun(this, {m_ins, cur}, vdToolBandColor(dwg));
  }

  // Makes the insert with the editor's parameters; 1 when made.
  int Insert() {
    CEntity* e = nullptr;
    {
      vdCreateGroup one_record(dwg);
      e = dwg->AddInsBlock(dwg->insert_params);
    }
    if (!e) return 0;
    band.Forget();
    vdToolCreated(this, e);
    step = 0;
    return 1;
  }

 private:
  bool Away(const MPOINT& cur, double tol) const { return !vdPointsNear(m_ins, cur, tol); }
  // The insert a click at cur would make: there while the point is asked, then
  // scaled or turned towards it (not while it lies on the insertion point).
  std::vector<std::vector<MPOINT>> PreviewAt(const MPOINT& cur, double tol) {
    vdInsertParams p = dwg->insert_params;
    const bool away = Away(cur, tol);
    p.point = step == 3 ? cur : m_ins;
    if (step == 2 && !away) return {};
    if (step == 2) p.scale_x = p.scale_y = p.scale_z = ScaleTo(cur);
    if (step == 1 && away) p.angle += AngleTo(cur);
    return vdPreviewInsert(dwg, p);
  }
  void Point(const MPOINT& p) {
    m_ins = p;
    dwg->insert_params.point = p;
    dwg->last_point = p;
  }
  // After the insertion point: insert, or ask for what the dialog left open.
  int Next() {
    vdInsertParams& p = dwg->insert_params;
    if (p.scale_typed && p.angle_typed) return Insert();
    if (p.scale_typed) return AskRotation();
    step = 2;
    PromptMsg(29252, Num(p.scale_x).c_str());
    return 1;
  }
  int AfterScale() { return dwg->insert_params.angle_typed ? Insert() : AskRotation(); }
  int AskRotation() {
    step = 1;
    PromptMsg(29253, Num(m_dlg.angle / kVdToRad).c_str());
    return 1;
  }
  double ScaleTo(const MPOINT& p) const {
    CCADUCS* u = dwg->GetCurUCS();
    const MPOINT a = u ? u->WCSToUCS(m_ins) : m_ins, b = u ? u->WCSToUCS(p) : p;
    const double d = vdGetPlaneDist(a, b, 0);
    return m_size > 0 ? d / m_size : d;
  }
  double AngleTo(const MPOINT& p) const {
    CCADUCS* u = dwg->GetCurUCS();
    const MPOINT a = u ? u->WCSToUCS(m_ins) : m_ins, b = u ? u->WCSToUCS(p) : p;
    return vdGetPlaneAngle(a, b, 0);
  }
  CBlock* m_block = nullptr;
  double m_size = 0;
  vdInsertParams m_dlg;
  MPOINT m_ins{};
  vdXorFigure band;
};

// ------------------------------------------------------------------ hatch

class CToolHatch : public CCmdTool {
 public:
  explicit CToolHatch(CDwgEdit* d) : CCmdTool(d, 246, 29142, true, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    m_band.End();
    if (IsStereoView()) {
      vdShowPrompt(dwg, "", "Unable to process this command in stereo/monoschopic mode!", nullptr);
      step = 0;
      return;
    }
    m_z = vdViewOf(dwg)->disp->GetDispZ();
    vdSelClear(dwg, 0);
    vdForgetHatchBoundaries(dwg);
    OnRBDown(POINT{}, MPOINT{}, MPOINT{});
  }
  void Finish() override {
    if (!IsStereoView()) vdViewOf(dwg)->disp->SetDispZ(m_z);
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    step = 0;
    if (vdDlgHatch(dwg, wnd) == 107) {
      step = 2;
      PromptMsg(29263);
    } else {
      vdHatchSelection(dwg);
    }
  }
  void OnLBDown() override {
    if (step == 2) {
      if (CEntity* e = vdToolPick(this)) {
        AddPath(e);
        vdInvalidate(dwg, wnd);
        return;
      }
      m_corner = disp_pt;
      m_band.Begin(disp_pt, model_pt);
      step = 1;
      PromptMsg(29402);
    } else if (step == 1) {
      m_band.End();
      {
        // The window takes what it reaches whatever Shift-adds says; the
        // operator's choice is back once it has.
        int& shift_adds = vdGlobalSettings().sel_shift_add;
        const int kept = std::exchange(shift_adds, 0);
        vdSelectByRect(dwg, m_corner, disp_pt, disp_pt.x <= m_corner.x ? 1 : 0, 0);
        shift_adds = kept;
      }
      std::vector<CEntity*> sel = vdCmdOf(dwg)->selection;
      for (CEntity* e : sel) AddPath(e);
      vdSelClear(dwg, 0);
      PromptMsg(29263);
      vdInvalidate(dwg, wnd);
      step = 2;
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step == 1 && !IsStereoView()) m_band.Move(disp);
  }
  // The boundaries collected so far (solid, 3 pixels, colour 261) and the
  // selection window being dragged (dotted when it selects crossing).
  void Redraw() override {
    if (step == 1) m_band.Draw(this);
    HDC dc = PaintingDc();
    if (!dc) return;
    vdBandPen pen = vdPalettePen(261);
    pen.width = 3;
    for (const auto& path : vdHatchBoundaries(dwg)) vdPaintModelRun(this, dc, path, pen);
  }
  int PutValue(const char*, int) override { return 0; }

 private:
  // A boundary path; the collector moves the display plane to its elevation.
  void AddPath(CEntity* e) { vdCollectHatchBoundary(dwg, e); }
  double m_z = 0;
  MPOINT m_corner{};
  vdCornerBand m_band;
};

}  // namespace

void vdAddTextBlockTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolText>(d));
  out.push_back(std::make_unique<CToolAttdef>(d));
  out.push_back(std::make_unique<CToolAttEdit>(d, 321, 29119, false));
  out.push_back(std::make_unique<CToolAttEdit>(d, 322, 29120, true));
  out.push_back(std::make_unique<CToolCreBlock>(d));
  out.push_back(std::make_unique<CToolInsBlock>(d));
  out.push_back(std::make_unique<CToolHatch>(d));
}
