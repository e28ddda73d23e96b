// Tools defined by the host: every slot calls the host's callback of that slot.
#include <cstring>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "db/events.h"
#include "db/text_convert.h"
#include "editor/cmd_state.h"
#include "commands/tool_commands.h"
#include "commands/tool_create.h"
#include "editor/cmd_tool.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

// The display the host's direct-drawing exports draw into, at once, while a
// callback runs; the mouse-move callback draws the rubber band (temporary),
// whose lines are collected into band when one is given.
struct Published {
  Published(CDwgEdit* d, int temporary, std::vector<std::vector<MPOINT>>* band = nullptr) {
    vdPublishDisplay(vdViewOf(d)->disp, 1, temporary);
    vdEngine().draw_capture = band;
  }
  // Runs however the callback's scope is left. It clears both settings instead of restoring
  // earlier ones, so one scope must end before the next begins.
  ~Published() {
    vdEngine().draw_capture = nullptr;
    vdPublishDisplay(nullptr, 0);
  }
};

// Each slot looks its callback up again by event name when it fires, so a handler the host
// replaces takes effect at the next event, and a slot without one does nothing.
class CToolCustom : public CCmdTool {
 public:
  CToolCustom(CDwgEdit* d, int id, const char* name, bool needs_sel) : CCmdTool(d, uint32_t(id), -1, false, needs_sel) {
    const std::string n = name ? name : "";
    // copy() writes no terminator; the zero-filled 16-byte m_name supplies it as long as no more
    // than 15 bytes go in.
    n.copy(m_name, vdtext::Utf8Prefix(n, 15));  // cut between characters
  }
  const char* Name() const { return m_name; }
  void Start() override {
    // The same tool object serves every run of the command, so a band left from an earlier run is
    // dropped before the host hears of the start.
    m_band.Forget();
    Call2("CCmdStart");
  }
  void Finish() override { Call2("CCmdFinish"); }
  void OnLBDown() override { ClickCall("CCmdLBDown", model_pt); }
  void OnLBUp(POINT, const MPOINT&, const MPOINT&) override { ClickCall("CCmdLBUp", model_pt); }
  void OnRBDown(POINT, const MPOINT& disp, const MPOINT&) override { PointCall("CCmdRBDown", disp, 0); }
  // In the editor's own window the band drawn on a move is shown in XOR: the
  // next move takes it off, a repaint draws it again.
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    const HWND w = wnd ? wnd : vdViewOf(dwg)->wnd;
    // Without a live window, or in a stereo view this tool does not treat as 2D, no band is
    // collected: the callback's drawing goes straight to the published display.
    if (!w || !IsWindow(w) || (IsStereoView() && !vdToolCad2dView(this))) {
      PointCall("CCmdMouseMove", disp, 1);
      return;
    }
    std::vector<std::vector<MPOINT>> runs;
    PointCall("CCmdMouseMove", disp, 1, &runs);
    // PointCall's Published scope has ended by now, so capturing is off again before the band is
    // shown.
    for (auto& r : runs) m_band.Run(std::move(r));
    m_band.Show(this);
  }
  void Redraw() override { Call2("CCmdRedraw"); }
  int PutValue(const char* text, int code) override {
    using Fn = void (*)(void*, int, const char*, int);
    auto fn = reinterpret_cast<Fn>(vdGetEventFn("CCmdPutValue"));
    // Cleared first so that a value left by an earlier callback cannot pass for this one's answer;
    // only an explicit 1 counts as accepted.
    vdClearReturn();
    if (!fn) return 0;
    fn(dwg, int(GetID()), text, code);
    return vdGetReturnInt() == 1;
  }

 private:
  void Call2(const char* event) {
    using Fn = void (*)(void*, int);
    if (auto fn = reinterpret_cast<Fn>(vdGetEventFn(event))) {
      Published p(dwg, 0);
      fn(dwg, int(GetID()));
    }
  }
  void ClickCall(const char* event, const MPOINT& m) {
    using Fn = void (*)(void*, int, double, double, double, int, int);
    if (auto fn = reinterpret_cast<Fn>(vdGetEventFn(event))) {
      Published p(dwg, 0);
      fn(dwg, int(GetID()), m.x, m.y, m.z, shift_down, ctrl_down);
    }
  }
  void PointCall(const char* event, const MPOINT& disp, int temporary,
                 std::vector<std::vector<MPOINT>>* band = nullptr) {
    using Fn = void (*)(void*, int, double, double, double);
    if (auto fn = reinterpret_cast<Fn>(vdGetEventFn(event))) {
      // Clicks hand over model_pt, but here the point comes from the given display position.
      MPOINT m = vdViewOf(dwg)->disp->CoordDispToModel(disp.x, disp.y, 1);
      Published p(dwg, temporary, band);
      fn(dwg, int(GetID()), m.x, m.y, m.z);
    }
  }
  char m_name[16] = {};
  vdXorFigure m_band;
};

}  // namespace

int vdAddCustomCmd(CDwgEdit* d, int id, const char* name, const char* alias, intptr_t cursor,
                   bool needs_selection) {
  // Id 11001 is the lowest accepted; 11000, or an id that already has a tool, returns 0 and
  // changes nothing.
  if (id < 11001 || vdFindTool(d, id)) return 0;
  vdCmdState* s = vdCmdOf(d);
  auto tool = std::make_unique<CToolCustom>(d, id, name, needs_selection);
  tool->arrow_cursor = cursor == 0;
  // 0 gives the crosshair with arrow_cursor set, -1 the crosshair alone, and other values are
  // taken as a cursor handle.
  tool->cursor = cursor == 0 || cursor == -1 ? kVdCursorCrossHair : HCURSOR(cursor);
  // The list owns the tool from here on, and the local pointer is empty afterwards.
  s->tools.push_back(std::move(tool));
  s->line.AddCommand(id, name, alias);
  return 1;
}

const char* vdToolName(CCmdTool* t) {
  // The returned text lives inside the tool, so it is valid only as long as the tool is.
  if (auto* c = dynamic_cast<CToolCustom*>(t)) return c->Name();
  return "";
}
void vdToolPrompt(CCmdTool* t, const char* message, const char* arg) {
  vdShowPrompt(t->dwg, vdToolName(t), message, arg && *arg ? arg : nullptr);
}
