#include "db/ent_insert.h"
#include "db/entity_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/xref.h"
#include "db/drawing.h"
#include "platform/host_provider.h"
#include "db/vector_geom.h"

namespace {
bool ScaleOk(double v) { double a = std::fabs(v); return a >= 1e-4 && a <= 10000; }
}  // namespace

struct CEntInsBlock::AttrState {
  CEntAttrib* a;
  MPOINT o, p;
  vdTextParams tp;
};

struct CEntInsBlock::Shape {
  MPOINT point, scale;
  double angle, row, col;
  std::vector<AttrState> attrs;
};

CEntInsBlock::CEntInsBlock(uint32_t id) : CEntity(id, kEntInsBlock) { vdInstallInsertClass(); }

CEntInsBlock::CEntInsBlock(uint32_t id, const CEntInsBlock& src) : CEntity(id, kEntInsBlock) {
  CopyBase(id, src);
  m_blockId = src.m_blockId;
  m_xrefId = src.m_xrefId;
  std::memcpy(m_xrefPath, src.m_xrefPath, sizeof m_xrefPath);
  m_point = src.m_point;
  m_scale = src.m_scale;
  m_angle = src.m_angle;
  m_rowDist = src.m_rowDist;
  m_colDist = src.m_colDist;
  m_rows = src.m_rows;
  m_cols = src.m_cols;
  if (CXref* x = vdGetXrefByID(static_cast<uint32_t>(m_xrefId))) {
    Bind(x);
    vdStrCopyN(m_xrefPath, x->GetPath(), 255);
  }
  for (CVdObj* o = src.m_attribs.head; o; o = o->next) AddAttrib(o->GetID(), static_cast<CEntAttrib*>(o));
}

CEntInsBlock::~CEntInsBlock() {
  Release();
  m_attribs.DeleteAll();
}

void CEntInsBlock::Bind(CXref* x) {
  if (m_xref == x && m_listed) return;
  Release();
  m_xref = x;
  m_listed = true;
  x->AddInsert(this);
}

static bool XrefListed(const CXref* x) {
  for (CVdObj* o = vdXrefList().head; o; o = o->next)
    if (o == x) return true;
  return false;
}

void CEntInsBlock::Release() {
  CXref* x = m_xref;
  if (!x || vdXrefsClosing()) return;
  m_xref = nullptr;
  // The reference may have been destroyed already when the list went first.
  if (!XrefListed(x)) return;
  if (m_listed) x->RemoveInsert(this);
  m_listed = false;
  x->Unload();
  vdReleaseXref(x);
}

void CEntInsBlock::OnErase(bool erased) {
  if (erased) {
    // Erasing only unlocks: the reference stays loaded until the insert is destroyed.
    if (m_xref && m_listed && XrefListed(m_xref)) m_xref->RemoveInsert(this);
    m_listed = false;
    return;
  }
  if (m_xrefId == 0 || m_listed) return;
  CXref* x = vdGetXrefByID(static_cast<uint32_t>(m_xrefId));
  if (!x) {
    // A reference that cannot be made again or whose drawing does not load is told to the user.
    if (m_xrefPath[0]) x = vdFindOrCreateXref(static_cast<uint32_t>(m_xrefId), m_xrefPath);
    if (!x || !x->Load()) {
      vdMessageBox(nullptr, vdLoadString(50021), vdMessageTitle(), kMbOk | kMbTopmost | kMbTaskModal);
      return;
    }
  }
  m_xref = x;
  m_listed = true;
  x->AddInsert(this);
}

void CEntInsBlock::PutXrefID(uint32_t id, bool no_register) {
  m_xrefId = static_cast<int32_t>(id);
  if (id == 0) {
    SetModified(1);
    return;
  }
  if (!no_register) {
    CXref* x = vdGetXrefByID(id);
    if (!x) {
      SetModified(1);
      return;
    }
    Bind(x);
  }
  m_blockId = 0;
  SetModified(1);
}

CEntAttrib* CEntInsBlock::AddAttrib(uint32_t id, const CEntAttrib* src) {
  auto* a = new CEntAttrib(id, 0);
  m_attribs.AddTail(a);
  if (src) {
    a->CopyFrom(*src);
    a->m_def = 0;
  }
  return a;
}

std::vector<CEntAttrib*> CEntInsBlock::GetAttribsSorted() const {
  std::vector<CEntAttrib*> v;
  for (CVdObj* o = m_attribs.head; o; o = o->next) v.push_back(static_cast<CEntAttrib*>(o));
  std::stable_sort(v.begin(), v.end(), [](const CEntAttrib* a, const CEntAttrib* b) {
    return vdStrICmp(vdU16ToAnsi(a->TagW()).c_str(), vdU16ToAnsi(b->TagW()).c_str()) < 0;
  });
  return v;
}

// ------------------------------------------------------------------ record

int CEntInsBlock::Write(CVecStream* s) {
  const char* path = "";
  if (m_xrefId != 0) {
    CXref* x = vdGetXrefByID(static_cast<uint32_t>(m_xrefId));
    path = x ? x->GetPath() : m_xrefPath;
    if (!path[0]) return 0;
  }
  if (!WriteBase(s) || !s->WriteI32(m_blockId) || !s->WriteF64(m_point.x) || !s->WriteF64(m_point.y) ||
      !s->WriteF64(m_point.z) || !s->WriteF64(m_scale.x) || !s->WriteF64(m_scale.y) || !s->WriteF64(m_scale.z) ||
      !s->WriteF64(m_angle) || !s->WriteF64(m_rowDist) || !s->WriteF64(m_colDist) || !s->WriteI16(m_rows) ||
      !s->WriteI16(m_cols) || !s->WriteString(path))
    return 0;
  const uint32_t n = m_attribs.GetCount();
  if (n > 0xFFFF || !s->WriteU16(static_cast<uint16_t>(n))) return 0;
  for (CVdObj* o = m_attribs.head; o; o = o->next)
    if (!static_cast<CEntAttrib*>(o)->WriteRecord(s, false)) return 0;
  return 1;
}

int CEntInsBlock::Read(CVecStream* s, CDrawing*) {
  if (!ReadBase(s) || !s->ReadI32(&m_blockId) || !s->ReadF64(&m_point.x) || !s->ReadF64(&m_point.y) ||
      !s->ReadF64(&m_point.z) || !s->ReadF64(&m_scale.x) || !s->ReadF64(&m_scale.y) || !s->ReadF64(&m_scale.z) ||
      !s->ReadF64(&m_angle) || !s->ReadF64(&m_rowDist) || !s->ReadF64(&m_colDist) || !s->ReadI16(&m_rows) ||
      !s->ReadI16(&m_cols))
    return 0;
  // An array holds 1 to 10000 rows and columns; a damaged or hostile count is brought
  // into that range.
  m_rows = std::clamp<int16_t>(m_rows, 1, 10000);
  m_cols = std::clamp<int16_t>(m_cols, 1, 10000);
  if (vdEngine().file_version < 615) return 1;
  if (!s->ReadString(m_xrefPath, sizeof m_xrefPath)) return 0;
  if (m_xrefPath[0]) {
    CXref* x = vdFindOrCreateXref(0, m_xrefPath);
    if (!x) return 0;
    Bind(x);
    m_xrefId = static_cast<int32_t>(x->GetID());
    m_blockId = 0;
  }
  if (vdEngine().file_version < 633) return 1;
  uint16_t n;
  if (!s->ReadU16(&n)) return 0;
  // Each attribute record takes at least its fixed fields (107 bytes, or 103 without id).
  if (s->Remaining() >= 0 && static_cast<int64_t>(n) * 103 > s->Remaining()) return 0;
  for (uint16_t i = 0; i < n; ++i)
    if (!AddAttrib(0, nullptr)->ReadRecord(s, false)) return 0;
  return 1;
}

// ------------------------------------------------------------------ geometry

int CEntInsBlock::GetExtents(CDrawing* dwg, MPOINT* mn, MPOINT* mx) {
  if (!dwg) dwg = vdEngine().active_editor.drawing();
  CBlock* b = (dwg && m_blockId) ? dwg->GetBlockByID(static_cast<uint32_t>(m_blockId)) : nullptr;
  MPOINT a, c;
  if (b) {
    a = b->m_extMin;
    c = b->m_extMax;
  } else if (CXref* x = vdGetXrefByID(static_cast<uint32_t>(m_xrefId))) {
    // A reference whose drawing is not loaded (or is met inside itself) gives no
    // box of its own: the insert then spans its insertion point, where its label
    // is drawn.
    x->GetExtents(&a, &c);
  } else {
    return 0;
  }
  *mn = vdAdd(a, m_point);
  *mx = vdAdd(c, m_point);
  return 1;
}

MPOINT CEntInsBlock::HalfSize() const {
  MPOINT size{};
  CDrawing* d = vdEngine().active_editor.drawing();
  if (CBlock* b = (d && m_blockId) ? d->GetBlockByID(static_cast<uint32_t>(m_blockId)) : nullptr) b->GetSize(&size);
  else if (CXref* x = vdGetXrefByID(static_cast<uint32_t>(m_xrefId))) x->GetSize(&size);
  return {std::fabs(m_scale.x * size.x) / 2, std::fabs(m_scale.y * size.y) / 2, 0};
}

int CEntInsBlock::GetNumGrips() {
  int n = 5;
  for (CVdObj* o = m_attribs.head; o; o = o->next) n += !static_cast<CEntAttrib*>(o)->IsHidden();
  return n;
}

int CEntInsBlock::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0) return 0;
  if (index >= 5) {
    int i = index - 5;
    for (CVdObj* o = m_attribs.head; o; o = o->next) {
      auto* a = static_cast<CEntAttrib*>(o);
      if (a->IsHidden()) continue;
      if (i-- == 0) {
        *pt = a->m_alignPt;
        if (kind) *kind = 0;
        return 1;
      }
    }
    return 0;
  }
  const MPOINT hs = HalfSize();
  MPOINT p = m_point;
  vdWcsToOcsPoints(&p, 1, Normal());
  MPOINT g = p;
  switch (index) {
    case 1: g = vdPolar(p, m_angle + kVdPi / 2, hs.y); break;
    case 2:
      g = {p.x + hs.x, p.y + hs.y, p.z};
      vdPlaneRotatePoint(&g, &p, m_angle, 0);
      break;
    case 3: g = vdPolar(p, m_angle, hs.x); break;
    case 4: g = vdPolar(p, m_angle, 2 * hs.x); break;
    default: break;
  }
  vdOcsToWcsPoints(&g, 1, Normal());
  *pt = g;
  if (kind) *kind = index == 0 ? 1 : 0;
  return 1;
}

void CEntInsBlock::GetGrips(MPOINT* pts) {
  for (int i = 0, n = GetNumGrips(); i < n; ++i) GetGrip(i, &pts[i], nullptr);
}

void CEntInsBlock::GetCellTransform(int row, int col, double m[9], MPOINT* t) const {
  const double c = std::cos(m_angle), s = std::sin(m_angle);
  // Columns of rotation x scale in object coordinates, then into world axes.
  MPOINT cols[3] = {{c * m_scale.x, s * m_scale.x, 0}, {-s * m_scale.y, c * m_scale.y, 0}, {0, 0, m_scale.z}};
  vdOcsToWcs(cols, 3, Normal());
  for (int r = 0; r < 3; ++r) {
    m[r * 3 + 0] = (&cols[0].x)[r];
    m[r * 3 + 1] = (&cols[1].x)[r];
    m[r * 3 + 2] = (&cols[2].x)[r];
  }
  const double ox = col * m_colDist * m_scale.x, oy = row * m_rowDist * m_scale.y;
  MPOINT off{ox * c - oy * s, ox * s + oy * c, 0};
  vdOcsToWcs(&off, 1, Normal());
  *t = vdAdd(m_point, off);
}

// ------------------------------------------------------------------ edits

CEntInsBlock::Shape CEntInsBlock::Save() const {
  Shape s{m_point, m_scale, m_angle, m_rowDist, m_colDist, {}};
  for (CVdObj* o = m_attribs.head; o; o = o->next) {
    auto* a = static_cast<CEntAttrib*>(o);
    s.attrs.push_back({a, a->m_origin, a->m_alignPt, a->m_tp});
  }
  return s;
}

void CEntInsBlock::Restore(const Shape& s) {
  m_point = s.point;
  m_scale = s.scale;
  m_angle = s.angle;
  m_rowDist = s.row;
  m_colDist = s.col;
  for (const AttrState& a : s.attrs) {
    a.a->m_origin = a.o;
    a.a->m_alignPt = a.p;
    a.a->m_tp = a.tp;
  }
}

void CEntInsBlock::Finish(CDisplay* disp, const Shape& before) {
  if (disp) {
    vdDrawPreview(disp, this);
    Restore(before);
  } else {
    SetModified(1);
  }
}

namespace {
// Rebuilds an attribute from its transformed alignment point P, baseline end B and top T.
void Rebuild(CEntAttrib* a, MPOINT p, MPOINT b, MPOINT t) {
  double o = kVdPi / 2 - vdAngleCCW3P(b, p, t, 0);
  double s = vdDist2D(p, t), c = std::cos(std::fabs(o));
  a->PutHeight(s * c * c);
  a->PutOblique(o);
  if (s * c != 0 && c != 0) a->PutWidth(vdDist2D(p, b) / (s * c) / c);
  a->PutAngle(vdGetPlaneAngle(p, b, 0));
  a->PutPoint(p);
}
}  // namespace

void CEntInsBlock::ApplyGrip(int index, MPOINT d) {
  const MPOINT ip = m_point;
  auto each = [&](auto&& f) {
    for (CVdObj* o = m_attribs.head; o; o = o->next) f(static_cast<CEntAttrib*>(o));
  };
  auto ratio = [&](int grip, double* k) {
    MPOINT g;
    GetGrip(grip, &g, nullptr);
    double before = vdDist2D(ip, g);
    if (!(before > 1e-4)) return false;
    *k = vdDist2D(ip, vdAdd(g, d)) / before;
    return true;
  };
  double k;
  switch (index) {
    case 0:
      m_point = vdAdd(m_point, d);
      each([&](CEntAttrib* a) { a->PutPoint(vdAdd(a->m_alignPt, d)); });
      break;
    case 1:
    case 3: {
      if (!ratio(index, &k)) return;
      const bool y = index == 1;
      (y ? m_scale.y : m_scale.x) *= k;
      each([&](CEntAttrib* a) {
        MPOINT p = a->m_alignPt;
        MPOINT b = vdPolar(p, a->m_tp.rotation, a->m_tp.height * a->m_tp.width);
        MPOINT t = vdPolar(p, a->m_tp.rotation + kVdPi / 2, a->m_tp.height);
        for (MPOINT* q : {&p, &b, &t}) {
          if (y) q->y = ip.y + (q->y - ip.y) * k;
          else q->x = ip.x + (q->x - ip.x) * k;
        }
        Rebuild(a, p, b, t);
      });
      break;
    }
    case 2:
      if (!ratio(2, &k)) return;
      m_scale.x *= k;
      m_scale.y *= k;
      each([&](CEntAttrib* a) {
        MPOINT p = a->m_alignPt;
        a->PutHeight(a->m_tp.height * k);
        a->PutPoint({ip.x + (p.x - ip.x) * k, ip.y + (p.y - ip.y) * k, ip.z + (p.z - ip.z) * k});
      });
      break;
    case 4: {
      MPOINT g;
      GetGrip(4, &g, nullptr);
      MPOINT a = ip, b = vdAdd(g, d);
      if (vdEngine().active_editor) {
        vdWcsToOcsPoints(&a, 1, Normal());
        vdWcsToOcsPoints(&b, 1, Normal());
      }
      double na = vdGetPlaneAngle(a, b, 0), change = na - m_angle;
      m_angle = na;
      each([&](CEntAttrib* at) {
        MPOINT p = at->m_alignPt;
        vdPlaneRotatePoint(&p, &ip, change, 0);
        at->PutAngle(at->m_tp.rotation + change);
        at->PutPoint(p);
      });
      break;
    }
    default: {
      int i = index - 5;
      each([&](CEntAttrib* a) {
        if (a->IsHidden() || i < 0) return;
        if (i-- == 0) a->PutPoint(vdAdd(a->m_alignPt, d));
      });
      break;
    }
  }
}

void CEntInsBlock::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntInsBlock::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  Shape before = Save();
  for (int i = 0; i < count; ++i) ApplyGrip(idx[i], {dx, dy, dz});
  Finish(disp, before);
}

void CEntInsBlock::Move(CDisplay* disp, double dx, double dy, double dz) {
  Shape before = Save();
  const MPOINT d{dx, dy, dz};
  m_point = vdAdd(m_point, d);
  for (CVdObj* o = m_attribs.head; o; o = o->next) {
    auto* a = static_cast<CEntAttrib*>(o);
    a->PutPoint(vdAdd(a->m_alignPt, d));
  }
  Finish(disp, before);
}

void CEntInsBlock::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  Shape before = Save();
  const MPOINT n = axis ? *axis : MPOINT{0, 0, 1};
  vdRotatePointOcs(&m_point, centre, angle, n);
  m_angle += angle;
  for (CVdObj* o = m_attribs.head; o; o = o->next) {
    auto* a = static_cast<CEntAttrib*>(o);
    MPOINT p = a->m_alignPt;
    vdRotatePointOcs(&p, centre, angle, n);
    a->PutAngle(a->m_tp.rotation + angle);
    a->PutPoint(p);
  }
  Finish(disp, before);
}

void CEntInsBlock::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  Shape before = Save();
  const MPOINT b = base ? *base : MPOINT{};
  auto sc = [&](MPOINT p) {
    return MPOINT{(p.x - b.x) * f.x + b.x, (p.y - b.y) * f.y + b.y, (p.z - b.z) * f.z + b.z};
  };
  m_point = sc(m_point);
  m_scale = {m_scale.x * f.x, m_scale.y * f.y, m_scale.z * f.z};
  m_rowDist *= f.y;
  m_colDist *= f.x;
  for (CVdObj* o = m_attribs.head; o; o = o->next) {
    auto* a = static_cast<CEntAttrib*>(o);
    a->PutHeight(a->m_tp.height * f.x);
    a->PutPoint(sc(a->m_alignPt));
  }
  Finish(disp, before);
}

void CEntInsBlock::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Shape before = Save();
  MPOINT far = vdPolar(m_point, m_angle, 100);
  vdMirrorPointOcs(&m_point, slope, intercept, MirrorPlane(plane));
  vdMirrorPointOcs(&far, slope, intercept, MirrorPlane(plane));
  m_angle = vdGetPlaneAngle(m_point, far, 0);
  m_scale.y = -m_scale.y;
  m_rowDist = -m_rowDist;
  Finish(disp, before);
}

// ------------------------------------------------------------------ setters

void CEntInsBlock::PutAngle(double a) { m_angle = vdNormalizeAngle(a); SetModified(1); }

void CEntInsBlock::PutScale(double x, double y, double z) {
  auto ok = [](double v) { return v >= 1e-4 && v <= 10000; };
  if (!ok(x) || !ok(y) || !ok(z)) return;
  m_scale = {x, y, z};
  SetModified(1);
}
void CEntInsBlock::PutScaleX(double v) { if (ScaleOk(v)) { m_scale.x = v; SetModified(1); } }
void CEntInsBlock::PutScaleY(double v) { if (ScaleOk(v)) { m_scale.y = v; SetModified(1); } }
void CEntInsBlock::PutScaleZ(double v) { if (ScaleOk(v)) { m_scale.z = v; SetModified(1); } }
void CEntInsBlock::PutNumRows(int n) { if (n >= 1 && n <= 10000) { m_rows = int16_t(n); SetModified(1); } }
void CEntInsBlock::PutNumCols(int n) { if (n >= 1 && n <= 10000) { m_cols = int16_t(n); SetModified(1); } }

// ------------------------------------------------------------------ properties

void CEntInsBlock::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  if (m_xrefId) {
    w->AddRowInt(417, 28698, m_xrefId, true);
    w->AddRowInt(418, 28699, m_xrefId, true);
  } else {
    w->AddRowInt(401, 28709, m_blockId, false);
  }
  w->AddRowDouble(402, 28684, m_point.x, false);
  w->AddRowDouble(403, 28685, m_point.y, false);
  w->AddRowDouble(404, 28686, m_point.z, false);
  w->AddRowDouble(405, 28681, m_angle * kVdToDeg, false);
  w->AddRowDouble(406, 28691, m_scale.x, false);
  w->AddRowDouble(407, 28692, m_scale.y, false);
  w->AddRowDouble(408, 28693, m_scale.z, false);
  if (!m_xrefId) {
    w->AddHeader(28708);
    w->AddRowInt(409, 28710, m_cols, false);
    w->AddRowDouble(410, 28711, m_colDist, false);
    w->AddRowInt(411, 28712, m_rows, false);
    w->AddRowDouble(412, 28713, m_rowDist, false);
  }
  if (m_attribs.IsEmpty()) return;
  w->AddHeader(28764);
  int id = 501;
  for (CVdObj* o = m_attribs.head; o; o = o->next, ++id) {
    auto* a = static_cast<CEntAttrib*>(o);
    w->AddRowLabelText(id, vdU16ToAnsiCut(a->TagW(), 63).c_str(), vdU16ToAnsiCut(a->ValueW(), 1023).c_str(), false);
  }
}

int CEntInsBlock::SetProp(CDrawing*, int id, const char* text) {
  const char* t = text ? text : "";
  vdPropSink* w = vdGetPropSink();
  if (id >= 501 && id <= 700) {
    if (m_attribs.IsEmpty()) return 0;
    CVdObj* o = m_attribs.head;
    for (int i = 501; o && i < id; ++i) o = o->next;
    if (!o) return 0;
    auto* a = static_cast<CEntAttrib*>(o);
    std::vector<char16_t> buf(1025);
    vdAnsiToWide(t, -1, buf.data(), 1025);
    a->PutValueW(buf.data());
    SetModified(1);
    if (w) w->SetRowText(id, vdU16ToAnsi(a->ValueW()).c_str());
    return 1;
  }
  const double v = std::strtod(t, nullptr);
  const long n = std::strtol(t, nullptr, 10);
  bool accepted = true;
  switch (id) {
    case 401: m_blockId = static_cast<int32_t>(n); SetModified(1); return 1;
    case 402: m_point.x = v; break;
    case 403: m_point.y = v; break;
    case 404: m_point.z = v; break;
    case 405: m_angle = vdNormalizeAngle(v * kVdToRad); break;
    case 406: accepted = ScaleOk(v); if (accepted) m_scale.x = v; break;
    case 407: accepted = ScaleOk(v); if (accepted) m_scale.y = v; break;
    case 408: accepted = ScaleOk(v); if (accepted) m_scale.z = v; break;
    case 409: accepted = n >= 1 && n <= 10000; if (accepted) m_cols = int16_t(n); break;
    case 410: m_colDist = v; break;
    case 411: accepted = n >= 1 && n <= 10000; if (accepted) m_rows = int16_t(n); break;
    case 412: m_rowDist = v; break;
    default: return 0;
  }
  if (accepted) SetModified(1);
  if (w) {
    const double vals[] = {m_point.x, m_point.y, m_point.z, m_angle * kVdToDeg, m_scale.x, m_scale.y, m_scale.z};
    if (id <= 408) w->SetRowDouble(id, vals[id - 402]);
    else if (id == 409) w->SetRowInt(409, m_cols);
    else if (id == 411) w->SetRowInt(411, m_rows);
    else w->SetRowDouble(id, id == 410 ? m_colDist : m_rowDist);
  }
  return 1;
}

void vdInstallInsertClass() {
  vdSetEraseHook(kEntInsBlock,
                 [](CEntity* e, bool erased) { static_cast<CEntInsBlock*>(e)->OnErase(erased); });
  vdSetInsertBlockReader([](const CEntity* e) {
    return static_cast<uint32_t>(static_cast<const CEntInsBlock*>(e)->m_blockId);
  });
}

CEntInsBlock* CLayer::NewInsBlock(uint32_t id) {
  return static_cast<CEntInsBlock*>(AppendEntity(new CEntInsBlock(id)));
}

namespace {
// A member-less block whose name is the path of a drawing file stands for an
// external reference (the form older drawings stored them in).
bool NamesDrawing(const char* name) {
  std::string ext = std::filesystem::path(name ? name : "").extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".vec" || ext == ".dwg" || ext == ".dxf";
}
}  // namespace

void vdBindXrefInsert(CDrawing* dwg, CEntity* e) {
  if (e->GetRawType() != kEntInsBlock && e->GetRawType() != kEntXrefInsert) return;
  auto* ins = static_cast<CEntInsBlock*>(e);
  if (ins->GetXrefID() != 0) {
    CXref* x = vdGetXrefByID(ins->GetXrefID());
    if (x && x->available && !x->loaded) x->Load();
    return;
  }
  CBlock* b = dwg->GetBlockByID(uint32_t(ins->m_blockId));
  if (!b || b->MemberCount() != 0 || !NamesDrawing(b->GetName())) return;
  if (CXref* x = vdFindOrCreateXref(0, b->GetName())) {
    ins->PutXrefID(x->GetID(), false);
    ins->PutBlockID(0);
  }
}

void vdBindXrefInserts(CDrawing* dwg) {
  if (!dwg) return;
  for (CTableRec* r = dwg->layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next)
      vdBindXrefInsert(dwg, static_cast<CEntity*>(o));
}
