// Offset copies and the offset tools (336, and 337 at a chosen height).
#include "commands/offset.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmd_state.h"
#include "commands/cmd_tool.h"
#include "commands/tools.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/profile.h"
#include "render/display.h"

double vdGetMiterLimit();

namespace {

MPOINT P(const vdVertex& v) { return MPOINT{v.x, v.y, v.z}; }
double Plan(const MPOINT& a, const MPOINT& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Left unit normal of a->b in plan (zero for a point).
MPOINT LeftOf(const MPOINT& a, const MPOINT& b) {
  const double l = Plan(a, b);
  if (l == 0) return MPOINT{};
  return MPOINT{-(b.y - a.y) / l, (b.x - a.x) / l, 0};
}

MPOINT UcsNormal(CDwgEdit* d) {
  CCADUCS* u = d->GetCurUCS();
  return u && !u->IsWCS() ? u->GetZAxis() : MPOINT{0, 0, 1};
}

// The copy of a line, polyline or multiline with every point replaced.
CEntity* CopyOf(CDwgEdit* d, CEntity* e) {
  CLayer* layer = d->GetLayerByID(e->m_layerId);
  return layer ? layer->AddEntityCopy(d->NextEntityID(), e) : nullptr;
}

CEntity* OffsetLine(CDwgEdit* d, CEntLine* l, const MPOINT& side, double dist) {
  const MPOINT n = UcsNormal(d);
  MPOINT pts[3] = {l->m_p1, l->m_p2, side};
  d->WcsToOcs(pts, 3, n);
  const double sd = vdOffsetSide(pts[2], pts[0], pts[1], dist);
  auto* c = static_cast<CEntLine*>(CopyOf(d, l));
  if (!c) return nullptr;
  MPOINT q[2] = {vdMiterPoint(nullptr, pts[0], &pts[1], sd), vdMiterPoint(&pts[0], pts[1], nullptr, sd)};
  d->OcsToWcs(q, 2, n);
  c->PutPoint1(q[0]);
  c->PutPoint2(q[1]);
  return c;
}

// Every point of a path moved by its miter point; closed paths wrap round.
std::vector<MPOINT> OffsetPath(const std::vector<MPOINT>& v, bool closed, double sd) {
  const size_t n = v.size();
  std::vector<MPOINT> out(n);
  for (size_t i = 0; i < n; ++i) {
    const MPOINT* prev = i > 0 ? &v[i - 1] : closed ? &v[n - 1] : nullptr;
    const MPOINT* next = i + 1 < n ? &v[i + 1] : closed ? &v[0] : nullptr;
    out[i] = vdMiterPoint(prev, v[i], next, sd);
  }
  return out;
}

CEntity* OffsetPline(CDwgEdit* d, CEntPolyline* pl, const MPOINT& side_w, double dist) {
  if (pl->m_subtype != 1 && pl->m_subtype != 2) return nullptr;
  const auto& verts = pl->Vertices();
  const int n = int(verts.size());
  if (n < 2) return nullptr;
  const MPOINT nrm = UcsNormal(d);
  std::vector<MPOINT> v;
  for (const vdVertex& x : verts) v.push_back(P(x));
  d->WcsToOcs(v.data(), n, nrm);
  MPOINT side = side_w;
  d->WcsToOcs(&side, 1, nrm);
  const bool closed = pl->m_closed != 0;
  int k = 0;
  double best = 1e100;
  for (int i = 0; i < n; ++i) {
    const double dd = Plan(v[size_t(i)], side);
    if (dd < best) best = dd, k = i;
  }
  int prev = k > 0 ? k - 1 : closed ? n - 1 : -1;
  int next = k + 1 < n ? k + 1 : closed ? 0 : -1;
  int other = next >= 0 ? next : prev;
  if (prev >= 0 && next >= 0) {
    // The side point projected on the direction towards the previous vertex.
    const MPOINT& a = v[size_t(k)];
    const MPOINT& b = v[size_t(prev)];
    const double len = Plan(a, b);
    const double t = len > 0 ? ((side.x - a.x) * (b.x - a.x) + (side.y - a.y) * (b.y - a.y)) / len : -1;
    other = t >= 0 && t <= len ? prev : next;
  }
  int s = std::min(k, other), e = std::max(k, other);
  if (closed && s == 0 && e == n - 1) s = n - 1, e = 0;  // the closing segment runs last -> first
  const MPOINT& S = v[size_t(s)];
  const MPOINT& E = v[size_t(e)];
  const MPOINT M{(S.x + E.x) / 2, (S.y + E.y) / 2, (S.z + E.z) / 2};
  const MPOINT T = vdMiterPoint(&S, M, &E, dist);
  MPOINT mt{T.x - M.x, T.y - M.y, T.z - M.z}, mp{side.x - M.x, side.y - M.y, side.z - M.z};
  vdNormalize(&mt, 0);
  vdNormalize(&mp, 0);
  const double sd = mt.x * mp.x + mt.y * mp.y + mt.z * mp.z > 0 ? dist : -dist;
  auto* c = static_cast<CEntPolyline*>(CopyOf(d, pl));
  if (!c) return nullptr;
  std::vector<MPOINT> q = OffsetPath(v, closed, sd);
  d->OcsToWcs(q.data(), n, nrm);
  for (int i = 0; i < n; ++i) {
    vdVertex x = verts[size_t(i)];
    x.x = q[size_t(i)].x, x.y = q[size_t(i)].y, x.z = q[size_t(i)].z;
    c->PutVer(i, x);
  }
  return c;
}

CEntity* OffsetArc(CDwgEdit* d, CEntArc* a, const MPOINT& side_w, double dist) {
  const MPOINT nrm = UcsNormal(d);
  MPOINT c = a->m_center;
  d->OcsToWcs(&c, 1, *a->GetNormalPt());
  MPOINT pts[2] = {c, side_w};
  d->WcsToOcs(pts, 2, nrm);
  MPOINT side = pts[1];
  vdPlaneRotatePoint(&side, &pts[0], -a->m_rotation, 0);
  const double phi = std::atan2(side.y - pts[0].y, side.x - pts[0].x);
  const double r = a->GetRadiusAt(phi);
  double sd = dist;
  if (Plan(side, pts[0]) < r) {
    sd = -dist;
    if (std::min(a->m_rx, a->m_ry) - dist <= 0) return nullptr;
  }
  auto* cp = static_cast<CEntArc*>(CopyOf(d, a));
  if (!cp) return nullptr;
  cp->PutRadHor(a->m_rx + sd);
  cp->PutRadVer(a->m_ry + sd);
  return cp;
}

CEntity* OffsetMline(CDwgEdit* d, CEntMline* m, const MPOINT& side, double dist) {
  std::vector<MPOINT> v = m->Vertices();
  if (v.size() < 2) return nullptr;
  const bool closed = m->IsClosed();
  const size_t used = closed && v.size() > 2 ? v.size() - 1 : v.size();
  int bs = 0, be = 1;
  double best = 1e100;
  auto consider = [&](size_t s, size_t e) {
    const MPOINT &S = v[s], &E = v[e];
    const double dir = std::atan2(E.y - S.y, E.x - S.x);
    const double al = vdNormalizeAngle(std::atan2(side.y - S.y, side.x - S.x) - dir);
    const double be_ = vdNormalizeAngle(std::atan2(side.y - E.y, side.x - E.x) - dir);
    const double q = kVdPi / 2, q3 = 3 * kVdPi / 2;
    const bool on = (al <= q && be_ >= q) || (al >= q3 && be_ <= q3);
    const double l = Plan(S, E);
    if (!on || l == 0) return;
    const double dd = std::fabs((E.x - S.x) * (side.y - S.y) - (E.y - S.y) * (side.x - S.x)) / l;
    if (dd < best) best = dd, bs = int(s), be = int(e);
  };
  for (size_t k = 0; k + 1 < used; ++k) consider(k, k + 1);
  if (closed) consider(used - 1, 0);
  const double sd = vdOffsetSide(side, v[size_t(bs)], v[size_t(be)], dist);
  auto* c = static_cast<CEntMline*>(CopyOf(d, m));
  if (!c) return nullptr;
  const std::vector<MPOINT> q = OffsetPath(v, closed, sd);
  c->SetVertices(q.data(), uint32_t(q.size()));
  return c;
}

}  // namespace

double vdOffsetSide(const MPOINT& p, const MPOINT& s, const MPOINT& e, double distance) {
  const double dx = e.x - s.x, dy = e.y - s.y;
  const double m = dx != 0 ? dy / dx : (dy == 0 ? 0 : HUGE_VAL);
  bool negative;
  if (std::fabs(m) > 100000) negative = s.x < p.x;
  else if (std::fabs(m) < 1e-5) negative = s.y < p.y;
  else negative = p.x < s.x + (p.y - s.y) / m;
  const bool keep = (dx > 1e-8 && dy < -1e-8) || (dx < -1e-8 && (dy < -1e-8 || std::fabs(dy) < 1e-8)) ||
                    (std::fabs(dx) < 1e-8 && dy > 1e-8);
  if (!keep) negative = !negative;
  return negative ? -distance : distance;
}

MPOINT vdMiterPoint(const MPOINT* prev, const MPOINT& p, const MPOINT* next, double d) {
  auto moved = [&](const MPOINT& n, double by) { return MPOINT{p.x + n.x * by, p.y + n.y * by, p.z}; };
  if (!prev && !next) return p;
  if (!prev) return moved(LeftOf(p, *next), d);
  if (!next) return moved(LeftOf(*prev, p), d);
  const MPOINT n1 = LeftOf(*prev, p), n2 = LeftOf(p, *next);
  MPOINT bis{n1.x + n2.x, n1.y + n2.y, 0};
  const double bl = std::hypot(bis.x, bis.y);
  if (bl < 1e-12) return moved(n1, d);  // the path turns back on itself
  bis.x /= bl, bis.y /= bl;
  const double c = bis.x * n1.x + bis.y * n1.y;  // cos of half the turn
  const double s = c != 0 ? 1 / std::fabs(c) : 1000;
  const double limit = vdGetMiterLimit();
  if (s <= limit) return moved(bis, d * s);
  if (s <= 100) return moved(bis, d * limit);
  return moved(n1, d);
}

CEntity* vdOffsetEntity(CDwgEdit* d, CEntity* e, const MPOINT& side, double distance) {
  if (!d || !e || distance == 0 || e->IsDeleted()) return nullptr;
  const double dist = std::fabs(distance);
  CEntity* c = nullptr;
  switch (e->GetType()) {
    case kEntLine: c = static_cast<CEntLine*>(e)->m_kind == 0 ? OffsetLine(d, static_cast<CEntLine*>(e), side, dist) : nullptr; break;
    case kEntPolyline: c = OffsetPline(d, static_cast<CEntPolyline*>(e), side, dist); break;
    case kEntArc: c = OffsetArc(d, static_cast<CEntArc*>(e), side, dist); break;
    case kEntMline: c = OffsetMline(d, static_cast<CEntMline*>(e), side, dist); break;
    default: break;
  }
  if (c) {
    vdCmdOf(d)->undo.PushCreate(c);
    d->modified = 1;
  }
  return c;
}

// ------------------------------------------------------------------ tools

namespace {

bool IsNumber(const char* text, double* out) {
  const std::string t = text ? text : "";
  if (t.empty() || t.find_first_of(",@<") != std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (!end || end == t.c_str() || *end) return false;
  *out = v;
  return true;
}

bool Offsettable(CEntity* e) {
  const int t = e ? e->GetType() : 0;
  return t == kEntLine || t == kEntPolyline || t == kEntArc || t == kEntMline;
}

// Both offset tools: the 3D one has one step more (the elevation) and asks for a
// new entity after each copy.
class CToolOffset : public CCmdTool {
 public:
  CToolOffset(CDwgEdit* d, bool three_d)
      : CCmdTool(d, three_d ? 337 : 336, three_d ? 30271 : 29198, true, false), m_3d(three_d) {}

  void Start() override {
    Unselect();
    m_ent = nullptr;
    m_elev = DBL_MAX;
    const std::string s = vdProfileGetString(dwg->settings_path, Section(), "Distanza", "1.0");
    double v;
    if (IsNumber(s.c_str(), &v)) m_dist = v;
    if (!(m_dist > 0)) m_dist = 1;
    step = DistStep();
    PromptDist();
  }
  void Finish() override {
    step = 0;
    Unselect();
  }

  void OnLBDown() override {
    const int s = Rel();
    if (s == 4) {
      FirstPoint(model_pt);
    } else if (s == 3) {
      SecondPoint(model_pt, true);
    } else if (s == 2) {
      CEntity* e = vdPickEntity(dwg, model_pt, kVdPickBox);
      if (!e) {
        if (!m_3d) PromptMsg(61001);
        return;
      }
      if (!Offsettable(e)) {
        if (!m_3d) PromptMsg(61002);
        return;
      }
      vdSelClear(dwg, 0);
      vdSelectEntity(dwg, e, 1);
      m_ent = e;
      if (!m_3d) {
        PromptMsg(29517);
        step = 1;
      } else if (m_elev != DBL_MAX) {
        PromptMsg(40145);
        step = 1;
      } else {
        PromptMsg(40146);
        step = 2;
      }
    } else if (m_3d && step == 2) {
      m_elev = model_pt.z;
      PromptMsg(40145);
      step = 1;
    } else if (step == 1) {
      Side(model_pt);
    }
  }

  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    const int s = Rel();
    if (s == 4 || s == 3) {
      ToEntity();
      return;
    }
    step = 0;
  }

  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (Rel() == 3 && !IsStereoView()) Band(DispOf(m_first), disp);
  }
  void Redraw() override {
    ClearBand();
    if (Rel() == 3 && IsStereoView()) {
      const MPOINT l[2] = {m_first, vdCmdOf(dwg)->mouse_point};
      GlOutline(l, 2);
    }
  }

  int PutValue(const char* text, int code) override {
    const int s = Rel();
    MPOINT p;
    double v;
    if (s == 4) {
      if (code != 0) {
        ToEntity();
        return 1;
      }
      if (IsNumber(text, &v)) {
        if (!(v > 0)) return 0;
        SaveDist(v);
        ToEntity();
        return 1;
      }
      if (!vdParsePoint(dwg, text, &p)) return 0;
      FirstPoint(p);
      return 1;
    }
    if (s == 3) {
      if (code != 0) {
        ToEntity();
        return 1;
      }
      if (!vdParsePoint(dwg, text, &p)) return 0;
      return SecondPoint(p, false) ? 1 : 0;
    }
    if (m_3d && step == 2 && code == 0 && IsNumber(text, &v)) {
      m_elev = v;
      PromptMsg(40145);
      step = 1;
      return 1;
    }
    return 0;
  }

 private:
  const char* Section() const { return m_3d ? "Offset3d" : "Offset"; }
  int DistStep() const { return m_3d ? 5 : 4; }
  // The step as the 2D tool counts it (4 distance, 3 second point, 2 entity).
  int Rel() const { return m_3d ? (step >= 3 ? step - 1 : step == 2 ? 0 : step) : step; }
  void PromptDist() { PromptMsg(m_3d ? 40142 : 29514, vdNumText(m_dist, 3).c_str()); }
  void ToEntity() {
    ClearBand();
    PromptMsg(m_3d ? 40144 : 29516);
    step = m_3d ? 3 : 2;
  }
  void FirstPoint(const MPOINT& p) {
    m_first = p;
    ClearBand();
    PromptMsg(m_3d ? 40143 : 29515);
    step = m_3d ? 4 : 3;
  }
  bool SecondPoint(const MPOINT& p, bool clicked) {
    const double dd = Plan(m_first, p);
    if (dd == 0) {
      if (!m_3d && clicked) PromptMsg(61003);
      return false;
    }
    SaveDist(dd);
    if (m_3d && clicked) m_elev = p.z;
    ToEntity();
    return true;
  }
  void SaveDist(double v) {
    m_dist = v;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lf", v);
    vdProfileWriteString(dwg->settings_path, Section(), "Distanza", buf);
  }
  void Side(const MPOINT& p) {
    vdSelClear(dwg, 0);
    CEntity* c = vdOffsetEntity(dwg, m_ent, p, m_dist);
    if (m_3d) {
      if (c) {
        Elevate(c);
        dwg->MoveEntityToLayer(c, dwg->GetCurLayer() ? dwg->GetCurLayer()->GetID() : c->m_layerId);
      }
      vdRegen(dwg, nullptr, false);
      ToEntity();
    } else {
      vdRegen(dwg, nullptr, false);
    }
    vdInvalidate(dwg, wnd);
  }
  void Elevate(CEntity* c) {
    const double z = m_elev;
    switch (c->GetType()) {
      case kEntLine: {
        auto* l = static_cast<CEntLine*>(c);
        l->PutPoint1(MPOINT{l->m_p1.x, l->m_p1.y, z});
        l->PutPoint2(MPOINT{l->m_p2.x, l->m_p2.y, z});
        break;
      }
      case kEntArc: static_cast<CEntArc*>(c)->PutCenterZ(z); break;
      case kEntPolyline: {
        auto* p = static_cast<CEntPolyline*>(c);
        for (int i = 0; i < p->GetNumVers(); ++i) p->PutZ(i, z);
        break;
      }
      case kEntMline: {
        auto* m = static_cast<CEntMline*>(c);
        for (uint32_t i = 0; i < m->GetNumVers(); ++i) m->PutVerZ(i, z);
        break;
      }
      default: break;
    }
  }

  bool m_3d;
  CEntity* m_ent = nullptr;
  double m_dist = 1.0;
  double m_elev = DBL_MAX;
  MPOINT m_first{};
};

}  // namespace

void vdAddOffsetTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolOffset>(d, false));
  out.push_back(std::make_unique<CToolOffset>(d, true));
}
