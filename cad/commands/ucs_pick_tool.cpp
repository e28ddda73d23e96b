// The vertical UCS picking tool (5090): a vertical plane from two points of a
// horizontal line of it, or fitted to three or more points; the UCS goes to the
// host's EvaluateUCS callback.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/events.h"
#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tools.h"
#include "commands/ucs_pick.h"
#include "commands/tool_figure.h"
#include "commands/tool_create.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/table.h"
#include "base/eigen3.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "editor/profile.h"
#include "render/display.h"

// Takes the normal from the eigenvector of the points' scatter about their mean that has the
// smallest eigenvalue, then measures the fit in a second pass. With no points it returns 0 and
// leaves zero vectors in the outputs.
double vdPlaneFitRms(int n, const MPOINT* pts, MPOINT* origin, MPOINT* normal, MPOINT* axis1, MPOINT* axis2) {
  *origin = *normal = *axis1 = *axis2 = MPOINT{};
  if (n <= 0 || !pts) return 0;
  MPOINT m{};
  for (int i = 0; i < n; ++i) m.x += pts[i].x, m.y += pts[i].y, m.z += pts[i].z;
  m.x /= n, m.y /= n, m.z /= n;
  // The sums are not divided by n, since a common factor changes the eigenvalues but not their
  // directions or order.
  double c[3][3] = {};
  for (int i = 0; i < n; ++i) {
    const double d[3] = {pts[i].x - m.x, pts[i].y - m.y, pts[i].z - m.z};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) c[r][k] += d[r] * d[k];
  }
  const lumetra::base::SymmetricEigen3 e = lumetra::base::JacobiEigen3(c, 50);
  const int lo = e.Smallest();
  *normal = MPOINT{e.vectors[0][lo], e.vectors[1][lo], e.vectors[2][lo]};
  vdNormalize(normal, 0);
  // k is the plane's signed distance from the world origin along the normal. For points at z = 2
  // the normal is (0,0,1) with k = 2 or (0,0,-1) with k = -2, and the origin is (0,0,2) either
  // way.
  const double k = normal->x * m.x + normal->y * m.y + normal->z * m.z;
  *origin = MPOINT{normal->x * k, normal->y * k, normal->z * k};
  vdOrthonormalBasis(*normal, axis1, axis2);
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double dd = normal->x * pts[i].x + normal->y * pts[i].y + normal->z * pts[i].z - k;
    sum += dd * dd;
  }
  return std::sqrt(sum / n);
}

int vdFireUcsPick(CDwgEdit*, CCADUCS* ucs) {
  // Takes ownership at once, so the UCS is destroyed on each return, also when there is no
  // callback.
  std::unique_ptr<CCADUCS> own(ucs);
  using Fn = int (*)(void*);
  auto fn = reinterpret_cast<Fn>(vdGetEventFn("EvaluateUCS"));
  if (!fn || !own) return 0;
  // The callback gets a copy on the stack that ends with this call; a host that wants to keep the
  // UCS must copy it, as the test's callback does.
  CCADUCS copy(*own);
  return fn(&copy);
}

namespace {

// Step 4 waits for the mode, 2 and 1 for the two points of X axis mode, 3 collects the points to
// fit. Step 0 makes Finish build the UCS, while -1 ends without one.
class CToolPickUCSHorzVert : public CCmdTool {
 public:
  explicit CToolPickUCSHorzVert(CDwgEdit* d) : CCmdTool(d, 5090, 30179, false, false) {}

  void Start() override {
    m_pts.clear();
    vdDrawingSettings* s = vdDrawingState(dwg);
    // The user's snap settings are saved before the tool changes them; Finish puts them back, on a
    // cancel too.
    m_snapOn = s->snap_on;
    m_snapMode = s->snap_mode;
    m_planimetric = s->snap_planimetric;
    s->snap_on = 1;
    s->snap_mode |= 512;
    s->snap_planimetric = 0;
    m_hidWarp = false;
    // Only a layer that was shown is hidden and noted, so Finish doesn't turn on one the user had
    // off.
    if (auto* warp = static_cast<CLayer*>(dwg->layers()->GetByName("warp")); warp && warp->IsShown()) {
      warp->m_flags |= kLayOff;
      m_hidWarp = true;
      vdRegen(dwg, nullptr, true);
    }
    step = 4;
    m_xaxis = Setting();
    // The language changes only the word in the prompt; PutValue takes X and P in both.
    const bool english = vdProfileGetInt(dwg->settings_path, "Lingua", "Corrente", 16) == 9;
    const char* mode = m_xaxis ? (english ? "X axis" : "asse X") : (english ? "pick Points" : "seleziona Punti");
    PromptMsg(40028, mode);
    vdSelClear(dwg, 0);
  }

  void Finish() override {
    vdDrawingSettings* s = vdDrawingState(dwg);
    s->snap_on = m_snapOn;
    s->snap_mode = m_snapMode;
    s->snap_planimetric = m_planimetric;
    if (m_hidWarp) {
      if (auto* warp = static_cast<CLayer*>(dwg->layers()->GetByName("warp")))
        warp->m_flags &= uint8_t(~(kLayOff | kLayHidden2));
      m_hidWarp = false;
      vdRegen(dwg, nullptr, true);
    }
    // Comes after the snap settings and the layer are restored, so the host's callback meets the
    // drawing in its usual state, and before the points are cleared, since MakeUCS reads them.
    if (step == 0) MakeUCS();
    m_pts.clear();
  }

  void OnLBDown() override {
    if (step == 4) return;
    Add(model_pt, true);
  }

  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    if (step == 4 || step == 2) {
      step = -1;  // ended without a UCS
    } else if (step == 1) {
      Warn(50172);
    } else if (step == 3) {
      if (m_pts.size() >= 3) step = 0;
      else Warn(50171);
    }
  }

  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    if (step == 1 && !IsStereoView()) m_cursor = model;
  }
  // The X axis being given: from the first point to the cursor, dotted red and
  // 2 pixels wide in the plain view (XOR), solid red in the eyes.
  void Redraw() override {
    if (step != 1 || m_pts.empty()) return;
    const COLORREF red = RGB(255, 0, 0);
    if (HDC dc = PaintingDc()) {
      vdBandPen pen{PS_DOT, 2, red};
      pen.xor_mode = true;
      return vdPaintModelRun(this, dc, {m_pts[0], m_cursor}, pen);
    }
    if (vdToolEyeView(this)) vdEyeRun(this, {m_pts[0], vdToolCursor(this)}, red);
  }

  int PutValue(const char* text, int code) override {
    if (step == 4) {
      // An empty entry or a non-zero code takes the remembered mode.
      if (code != 0 || !*text) {
        m_xaxis = Setting();
      } else if (std::string(text) == "X" || std::string(text) == "P") {
        m_xaxis = text[0] == 'X';
      } else {
        return 0;
      }
      vdProfileWriteString(dwg->settings_path, "PickUCSHorzVert", "XAxis", m_xaxis ? "1" : "0");
      PromptMsg(m_xaxis ? 40029 : 40031);
      step = m_xaxis ? 2 : 3;
      return 1;
    }
    MPOINT p;
    if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
    dwg->last_point = p;
    Add(p, false);
    return 1;
  }

  // The UCS of the collected points handed to the host; 0 when they define none.
  int MakeUCS() {
    MPOINT x, o;
    if (m_xaxis) {
      if (m_pts.size() < 2) return 0;
      // The height difference is dropped to keep the axis horizontal: (0,0,5) and (10,10,7) give
      // about (0.707,0.707,0), with the origin still at height 5.
      x = MPOINT{m_pts[1].x - m_pts[0].x, m_pts[1].y - m_pts[0].y, 0};
      vdNormalize(&x, 0);
      o = m_pts[0];
    } else {
      if (m_pts.size() < 3) return 0;
      MPOINT n, a1, a2;
      vdPlaneFitRms(int(m_pts.size()), m_pts.data(), &o, &n, &a1, &a2);
      const double* r = vdViewOf(dwg)->disp->GetUCS();
      // The view's axes are the columns of the row by row 3x3 matrix, hence the stride of 3.
      const MPOINT vz{r[2], r[5], r[8]}, vx{r[0], r[3], r[6]};
      if (n.x * vz.x + n.y * vz.y + n.z * vz.z < 0) n = MPOINT{-n.x, -n.y, -n.z};
      // The normal turned a quarter in the XY plane: (1,0,0) gives (0,1,0). Its z is left out, so
      // a slightly tilted fit still makes a vertical UCS.
      x = MPOINT{-n.y, n.x, 0};
      if (vdNormalize(&x, 0) == 0) return 0;  // a horizontal plane
      // Turning x round also turns the z axis built from it below, so the view's x axis decides
      // which side of the plane z points to.
      if (x.x * vx.x + x.y * vx.y + x.z * vx.z < 0) x = MPOINT{-x.x, -x.y, 0};
    }
    if (x.x == 0 && x.y == 0) return 0;  // two points on one vertical
    // z is x cross y, which keeps the system right-handed: x = (1,0,0) gives z = (0,-1,0).
    const MPOINT y{0, 0, 1}, z{x.y, -x.x, 0};
    return vdFireUcsPick(dwg, new CCADUCS(0, "temp", o, x, y, z, dwg));
  }

 private:
  // "1" or "0"; any other text keeps the mode as it is.
  bool Setting() const {
    const std::string v = vdProfileGetString(dwg->settings_path, "PickUCSHorzVert", "XAxis", "1");
    return v == "1" ? true : v == "0" ? false : m_xaxis;
  }
  void Add(const MPOINT& p, bool echo) {
    // Points beyond the thousandth are ignored without a message.
    if (m_pts.size() >= 1000) return;
    m_pts.push_back(p);
    if (echo) vdCmdOf(dwg)->line.EchoPoint(p);
    if (step == 2) {
      // The band starts with no length at the first point until the mouse moves.
      m_cursor = p;
      PromptMsg(40030);
      step = 1;
    } else if (step == 1) {
      ClearBand();
      step = 0;
    } else if (step == 3) {
      PromptMsg(40031);
    }
  }
  void Warn(int id) {
    vdMessageBox(wnd, vdLoadString(id), vdMessageTitle(), MB_TOPMOST | MB_TASKMODAL | MB_ICONWARNING);
  }

  std::vector<MPOINT> m_pts;
  MPOINT m_cursor{};
  bool m_xaxis = true;
  int m_snapOn = 0, m_snapMode = 0, m_planimetric = 0;
  bool m_hidWarp = false;
};

}  // namespace

void vdAddUcsPickTool(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolPickUCSHorzVert>(d));
}
