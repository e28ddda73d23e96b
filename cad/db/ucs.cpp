/*
 * Implements a coordinate system record whose matrix columns are its axes in world coordinates,
 * and converts points both ways. The constructors taking an id go through Init, which stores
 * origin and matrix and derives the inverse. From then on m_inv has to follow m_rot, so SetRotMat
 * and Read recompute it while the conversions merely use it. A record flagged as the world system
 * ignores SetOrigin, SetRotMat and put_Name.
 */
#include "db/ucs.h"

#include <cmath>
#include <cstring>

#include "db/entity.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "db/table.h"

vdMat3 vdMat3Inverse(const vdMat3& a, double tol) {
  const double* m = a.m;
  double det = m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
  vdMat3 r;
  // Written as a negated comparison so that a NaN determinant also ends here. The zeros are stored
  // explicitly because a fresh vdMat3 is the identity.
  if (!(std::fabs(det) > tol)) {
    for (double& v : r.m) v = 0;
    return r;
  }
  double k = 1.0 / det;
  // The cofactors go in transposed, each divided by the determinant through k.
  r.m[0] = (m[4] * m[8] - m[5] * m[7]) * k;
  r.m[1] = (m[2] * m[7] - m[1] * m[8]) * k;
  r.m[2] = (m[1] * m[5] - m[2] * m[4]) * k;
  r.m[3] = (m[5] * m[6] - m[3] * m[8]) * k;
  r.m[4] = (m[0] * m[8] - m[2] * m[6]) * k;
  r.m[5] = (m[2] * m[3] - m[0] * m[5]) * k;
  r.m[6] = (m[3] * m[7] - m[4] * m[6]) * k;
  r.m[7] = (m[1] * m[6] - m[0] * m[7]) * k;
  r.m[8] = (m[0] * m[4] - m[1] * m[3]) * k;
  return r;
}

MPOINT vdMat3Column(const vdMat3& m, int i) { return {m.m[i], m.m[i + 3], m.m[i + 6]}; }

// Dropping the smaller of x and y keeps the divisor away from zero: for a unit w, s is at least
// 1/2. The second axis is w × u, so w = (0,0,1) gives u = (-1,0,0) and v = (0,-1,0). A zero w
// gives two zero axes.
void vdOrthonormalBasis(MPOINT w, MPOINT* u, MPOINT* v) {
  if (std::fabs(w.x) >= std::fabs(w.y)) {
    double s = w.x * w.x + w.z * w.z;
    double k = s > 0 ? 1.0 / std::sqrt(s) : 0;
    *u = {-w.z * k, 0, w.x * k};
  } else {
    double s = w.y * w.y + w.z * w.z;
    double k = s > 0 ? 1.0 / std::sqrt(s) : 0;
    *u = {0, w.z * k, -w.y * k};
  }
  *v = {w.y * u->z - w.z * u->y, w.z * u->x - w.x * u->z, w.x * u->y - w.y * u->x};
}

static vdMat3 FromColumns(MPOINT x, MPOINT y, MPOINT z) {
  vdMat3 m;
  m.m[0] = x.x; m.m[3] = x.y; m.m[6] = x.z;
  m.m[1] = y.x; m.m[4] = y.y; m.m[7] = y.z;
  m.m[2] = z.x; m.m[5] = z.y; m.m[8] = z.z;
  return m;
}

void CCADUCS::Init(MPOINT origin, const vdMat3& rot) {
  m_origin = origin;
  m_rot = rot;
  m_inv = vdMat3Inverse(rot, 0);
  m_wcs = 0;
  // Runs last because SetWCS replaces the geometry just stored. It also reads m_dwg, which the
  // constructors therefore set before calling Init.
  if (m_id == kVdIdStandard) SetWCS();
}

CCADUCS::CCADUCS(uint32_t id, CDrawing* dwg) : CTableRec(id), m_dwg(dwg) { Init({}, vdMat3{}); }
CCADUCS::CCADUCS(uint32_t id, const char* name, CDrawing* dwg) : CTableRec(id, name), m_dwg(dwg) {
  Init({}, vdMat3{});
}
CCADUCS::CCADUCS(uint32_t id, const char* name, MPOINT origin, MPOINT x, MPOINT y, MPOINT z, CDrawing* dwg)
    : CTableRec(id, name), m_dwg(dwg) {
  Init(origin, FromColumns(x, y, z));
}
CCADUCS::CCADUCS(uint32_t id, const char* name, MPOINT origin, const vdMat3& rot, CDrawing* dwg)
    : CTableRec(id, name), m_dwg(dwg) {
  Init(origin, rot);
}
CCADUCS::CCADUCS(uint32_t id, const CCADUCS* src, CDrawing* dwg) : CTableRec(id, src), m_dwg(dwg) {
  // The world flag is not taken from src but decided again by the new id, so a copy of the world
  // system under an ordinary id can be edited.
  if (src) Init(src->m_origin, src->m_rot);
  else Init({}, vdMat3{});
}

CCADUCS& CCADUCS::operator=(const CCADUCS& o) {
  m_dwg = o.m_dwg;
  m_origin = o.m_origin;
  m_rot = o.m_rot;
  m_inv = o.m_inv;
  // The world flag travels with the geometry, so assigning from the world system also locks the
  // target, though it keeps its own id and name.
  m_wcs = o.m_wcs;
  return *this;
}

void CCADUCS::SetWCS() {
  // A drawing holds one record named "WCS"; if it is already there, this record keeps its geometry
  // and stays editable.
  if (m_dwg && m_dwg->ucss() && m_dwg->ucss()->GetByName("WCS")) return;
  m_wcs = 1;
  std::memset(m_name, 0, sizeof m_name);
  SetName("WCS");
  m_origin = {};
  m_rot = vdMat3{};
  m_inv = vdMat3{};
}

MPOINT CCADUCS::GetXAxis() const { return vdMat3Column(m_rot, 0); }
MPOINT CCADUCS::GetYAxis() const { return vdMat3Column(m_rot, 1); }
MPOINT CCADUCS::GetZAxis() const { return vdMat3Column(m_rot, 2); }

void CCADUCS::SetOrigin(MPOINT o) {
  if (!m_wcs) m_origin = o;
}
void CCADUCS::SetRotMat(const vdMat3& m) {
  if (m_wcs) return;
  m_rot = m;
  m_inv = vdMat3Inverse(m, 0);
}
void CCADUCS::SetRotMat(MPOINT x, MPOINT y, MPOINT z) { SetRotMat(FromColumns(x, y, z)); }
void CCADUCS::put_Name(const char* name) {
  if (!m_wcs) SetName(name);
}

static MPOINT MatTimes(const vdMat3& a, MPOINT p) {
  const double* m = a.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
          m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

// Rotates first, then shifts; WCSToUCS undoes this in reverse order. With origin (10,0,0), x axis
// (0,1,0) and y axis (-1,0,0), the point (1,0,0) becomes (10,1,0). A singular matrix has a zero
// inverse, so the way back then yields (0,0,0).
MPOINT CCADUCS::UCSToWCS(MPOINT p) const {
  MPOINT r = MatTimes(m_rot, p);
  return {r.x + m_origin.x, r.y + m_origin.y, r.z + m_origin.z};
}
MPOINT CCADUCS::WCSToUCS(MPOINT p) const {
  return MatTimes(m_inv, {p.x - m_origin.x, p.y - m_origin.y, p.z - m_origin.z});
}
void CCADUCS::UCSToWCS(MPOINT* pts, int n) const {
  for (int i = 0; i < n; ++i) pts[i] = UCSToWCS(pts[i]);
}
void CCADUCS::WCSToUCS(MPOINT* pts, int n) const {
  for (int i = 0; i < n; ++i) pts[i] = WCSToUCS(pts[i]);
}
void CCADUCS::UCSToWCS(const double src[3], double dst[3]) const {
  // The result is complete before dst is written, so src and dst may be the same array, as the
  // pointer-list overload requires.
  const MPOINT p = UCSToWCS(MPOINT{src[0], src[1], src[2]});
  dst[0] = p.x, dst[1] = p.y, dst[2] = p.z;
}
void CCADUCS::WCSToUCS(const double src[3], double dst[3]) const {
  const MPOINT p = WCSToUCS(MPOINT{src[0], src[1], src[2]});
  dst[0] = p.x, dst[1] = p.y, dst[2] = p.z;
}
void CCADUCS::UCSToWCS(double* const* pts, int n) const {
  for (int i = 0; i < n; ++i) UCSToWCS(pts[i], pts[i]);
}
void CCADUCS::WCSToUCS(double* const* pts, int n) const {
  for (int i = 0; i < n; ++i) WCSToUCS(pts[i], pts[i]);
}

int CCADUCS::Write(CVecStream* s) {
  // Writes 4 + 3 * 8 + 9 * 8 = 100 bytes; the order must match Read. The inverse is left out
  // because Read derives it.
  if (!s->WriteI32(m_wcs) || !s->WriteF64(m_origin.x) || !s->WriteF64(m_origin.y) || !s->WriteF64(m_origin.z))
    return 0;
  for (double v : m_rot.m)
    if (!s->WriteF64(v)) return 0;
  return 1;
}

int CCADUCS::Read(CVecStream* s, CDrawing*) {
  if (!s->ReadI32(&m_wcs) || !s->ReadF64(&m_origin.x) || !s->ReadF64(&m_origin.y) || !s->ReadF64(&m_origin.z))
    return 0;
  for (double& v : m_rot.m)
    if (!s->ReadF64(&v)) return 0;
  // Reached only when every field was read; after a failure some fields may be new while m_inv is
  // still the old one.
  m_inv = vdMat3Inverse(m_rot, 0);
  return 1;
}

static uint32_t CountUcsUsers(const CCADUCS* ucs, bool live_only) {
  if (!ucs->m_dwg) return 0;
  uint32_t n = 0;
  CDrawing* d = ucs->m_dwg;
  // The drawing holds the position of this walk, so do not count from inside another walk over the
  // same drawing's entities.
  for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity())
    if (e->m_ucsId == ucs->GetID() && !(live_only && e->IsDeleted())) ++n;
  return n;
}
uint32_t CCADUCS::CountEntities() const { return CountUcsUsers(this, false); }
uint32_t CCADUCS::CountValidEntities() const { return CountUcsUsers(this, true); }
