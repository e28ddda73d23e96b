// Dimension entity: construction, file record, measurement, point access,
// properties rows, grips and transforms with the text placement rules.
#include "db/ent_dim.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "db/codepage.h"
#include "db/dimstyle.h"
#include "db/ent_dim_plan.h"
#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "db/legacy_records.h"
#include "db/vector_geom.h"

using vddim::PAngle;
using vddim::PDist;
using vddim::Polar;

namespace {

// Angles here are in radians, swept counter-clockwise at v from the direction of a to the
// direction of b.
double Ccw(const MPOINT& a, const MPOINT& v, const MPOINT& b) { return vdAngleCCW3P(a, v, b, 0); }

// Which point each exported index names, per kind (-1: none).
const int kPointIndex[8][6] = {
    {2, 3, 6, 5, -1, -1}, {2, 3, 6, 5, -1, -1}, {2, 3, 4, 6, 1, 5}, {4, 6, 5, -1, -1, -1},
    {4, 6, 5, -1, -1, -1}, {2, 3, 4, 6, 5, -1}, {3, 4, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
};

}  // namespace

void vdSetCircleAtPoint(vdCircleAtPointFn fn) { vdEngine().circle_at_point = fn; }

// ------------------------------------------------------------ number format

void vdDimNumFormat::ToBytes(uint8_t out[kSize]) const {
  std::memset(out, 0, kSize);
  auto put = [&](int off, const void* v, size_t n) {
    // Little-endian host: the in-memory bytes are the stored bytes.
    std::memcpy(out + off, v, n);
  };
  // The fields lie end to end without padding: prefix starts at 22 and takes 16 bytes, so suffix
  // starts at 38, and its 18 bytes end at 56, where scale begins. FromBytes uses the same offsets,
  // so both must change together.
  put(0, &unit_format, 4);
  put(4, &precision, 4);
  put(8, &round_off, 8);
  put(16, &trim, 4);
  put(20, &separator, 2);
  put(22, prefix, 16);
  put(38, suffix, 18);
  put(56, &scale, 8);
}

vdDimNumFormat vdDimNumFormat::FromBytes(const uint8_t in[kSize]) {
  vdDimNumFormat f;
  std::memcpy(&f.unit_format, in, 4);
  std::memcpy(&f.precision, in + 4, 4);
  std::memcpy(&f.round_off, in + 8, 8);
  std::memcpy(&f.trim, in + 16, 4);
  std::memcpy(&f.separator, in + 20, 2);
  std::memcpy(f.prefix, in + 22, 16);
  std::memcpy(f.suffix, in + 38, 18);
  // Stored bytes may fill the whole field without a terminator; forcing the last byte to zero
  // keeps later string reads inside the arrays.
  f.prefix[15] = 0;
  f.suffix[17] = 0;
  std::memcpy(&f.scale, in + 56, 8);
  return f;
}

// ------------------------------------------------------------- construction

CEntDim::CEntDim(uint32_t id, int kind, uint8_t type) : CEntity(id, type), m_kind(static_cast<uint8_t>(kind)) {}

// The type comes from src and not from a default, so copying the base part of an extended
// dimension keeps the extended type.
CEntDim::CEntDim(uint32_t id, const CEntDim& src) : CEntity(id, src.m_type), m_kind(src.m_kind) {
  CopyBase(id, src);
  m_reservedByte = src.m_reservedByte;
  for (int i = 0; i < 7; ++i) m_p[i] = src.m_p[i];
  std::memcpy(m_reserved1, src.m_reserved1, 8);
  m_rotation = src.m_rotation;
  m_direction = src.m_direction;
  std::memcpy(m_reserved2, src.m_reserved2, 8);
  std::memcpy(m_reserved3, src.m_reserved3, 8);
  m_reserved4 = src.m_reserved4;
  m_reserved5 = src.m_reserved5;
  m_reserved6 = src.m_reserved6;
  m_value = src.m_value;
  m_blockId = src.m_blockId;
  m_styleId = src.m_styleId;
  std::memcpy(m_reserved7, src.m_reserved7, 8);
  std::memcpy(m_text, src.m_text, sizeof m_text);
  m_place = src.m_place;
  m_bisector = src.m_bisector;
  m_side = src.m_side;
  m_blockScale = src.m_blockScale;
  m_blockRotation = src.m_blockRotation;
}

// The buffer is cleared before the copy, so text must not point into m_text itself.
void CEntDim::PutText(const char* text) {
  std::memset(m_text, 0, sizeof m_text);
  // Cut before a character that does not fit whole, so that the shown text stays
  // well-formed (a split accented letter would turn the whole text into mojibake).
  vdStrCopyN(m_text, text, sizeof m_text - 1);
  SetModified(1);
}

// The rotated kind splits on an exact compare: a rotation of 0 answers 1, and any other angle,
// pi/2 included, answers 2.
int CEntDim::GetPublicType() const {
  switch (GetKind()) {
    case kDimRotated: return m_rotation == 0 ? 1 : 2;
    case kDimAligned: return 3;
    case kDimAngular2L: return 7;
    case kDimDiameter: return 9;
    case kDimRadius: return 8;
    case kDimAngular3P: return 6;
    case kDimOrdinate: return (m_kind & kDimOrdinateX) ? 4 : 5;
    default: return 0;
  }
}

// ---------------------------------------------------------------- the record

int CEntDim::Write(CVecStream* s) {
  // The order of the fields is the file format and Read must follow it step for step. Bisector,
  // side and vertex are not stored, since CalcValue derives them again from the points.
  if (!WriteBase(s) || !s->WriteU8(m_kind) || !s->WriteU8(m_reservedByte)) return 0;
  for (const MPOINT& p : m_p)
    if (!s->WriteF64(p.x) || !s->WriteF64(p.y) || !s->WriteF64(p.z)) return 0;
  return s->Write(m_reserved1, 8) && s->WriteF64(m_rotation) && s->WriteF64(m_direction) &&
         s->Write(m_reserved2, 8) && s->Write(m_reserved3, 8) && s->WriteI16(m_reserved4) &&
         s->WriteI16(m_reserved5) && s->WriteF64(m_reserved6) && s->WriteF64(m_value) && s->WriteU32(m_blockId) &&
         s->WriteU32(m_styleId) && s->Write(m_reserved7, 8) && s->WriteString(m_text) && s->WriteU8(m_place);
}

int CEntDim::Read(CVecStream* s, CDrawing*) {
  if (!ReadBase(s) || !s->ReadU8(&m_kind) || !s->ReadU8(&m_reservedByte)) return 0;
  for (MPOINT& p : m_p)
    if (!s->ReadF64(&p.x) || !s->ReadF64(&p.y) || !s->ReadF64(&p.z)) return 0;
  if (!s->Read(m_reserved1, 8) || !s->ReadF64(&m_rotation) || !s->ReadF64(&m_direction) ||
      !s->Read(m_reserved2, 8) || !s->Read(m_reserved3, 8) || !s->ReadI16(&m_reserved4) ||
      !s->ReadI16(&m_reserved5) || !s->ReadF64(&m_reserved6) || !s->ReadF64(&m_value) || !s->ReadU32(&m_blockId) ||
      !s->ReadU32(&m_styleId) || !s->Read(m_reserved7, 8) || !s->ReadString(m_text, sizeof m_text))
    return 0;
  // Records before version 626 end without the placement byte. Zero then means freely placed text,
  // which KeepTextPlace leaves where it is.
  m_place = 0;
  if (vdEngine().file_version >= 626 && !s->ReadU8(&m_place)) return 0;
  // Block scale and rotation are not in the record; they start neutral and gather later Scale and
  // Rotate calls.
  m_blockScale = 1;
  m_blockRotation = 0;
  // Replaces the value just read by one measured from the points, and fills the derived fields
  // that the text rules need.
  CalcValue();
  return 1;
}

int CEntDimEx::Write(CVecStream* s) { return CEntDim::Write(s) && s->WriteF64(m_value); }

// The base Read ends by measuring again, so the value stored a second time at the end of the
// record must be read after it. That way an extended dimension keeps its value as written.
int CEntDimEx::Read(CVecStream* s, CDrawing* dwg) { return CEntDim::Read(s, dwg) && s->ReadF64(&m_value); }

int CEntDim::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  *mn = *mx = m_p[5];
  return 0;
}

// -------------------------------------------------------------- measurement

void CEntDim::GetDimLine(MPOINT* f1, MPOINT* f2) const {
  *f1 = {0, 0, 0};
  *f2 = {10, 10, 10};
  const MPOINT &p2 = m_p[2], &p3 = m_p[3], &p6 = m_p[6];
  // Half the length of the construction lines, which are really long segments: 1000 times the
  // distance between the origins each way, so that they reach each other.
  const double l = 1000 * PDist(p2, p3);
  // The dimension line runs through P6 at m_rotation, and the extension lines run square to it
  // through P2 and P3. With rotation 0, P2 (0,0), P3 (4,3) and P6 (2,5) the ends are (0,5) and
  // (4,5), which measures 4.
  if (GetKind() == kDimRotated) {
    const double a = m_rotation, b = m_rotation + kVdPi / 2;
    MPOINT dim[2] = {Polar(p6, a, l), Polar(p6, a, -l)};
    MPOINT e1[2] = {Polar(p2, b, l), Polar(p2, b, -l)};
    MPOINT e2[2] = {Polar(p3, b, l), Polar(p3, b, -l)};
    MPOINT x1, x2;
    // Both crossings must be found before either end is written; otherwise the preset ends stay as
    // a pair, and no real end is mixed with a preset one.
    if (vdIntersectLines3D(dim, e1, &x1) == 3 && vdIntersectLines3D(dim, e2, &x2) == 3) {
      *f1 = x1;
      *f2 = x2;
    }
  } else if (GetKind() == kDimAligned) {
    // Coinciding origins give no direction to measure along. The ends are set one unit apart in x
    // so that callers still get a line with a direction.
    if (l == 0) {
      *f1 = p2;
      *f2 = {p3.x + 1, p3.y, p3.z};
      return;
    }
    const double a = PAngle(p2, p3);
    MPOINT foot;
    double d = 0;
    // The projection gives a distance without a sign; the side test below adds it, positive
    // towards a + pi/2. With P2 (0,0), P3 (4,0) and P6 (2,3) d is 3 and the ends are (0,3) and
    // (4,3).
    vdProjectOnSegment(Polar(p2, a, -l), Polar(p2, a, l), p6, &foot, &d);
    MPOINT tip = Polar(p2, a, 1);
    if (vdClassifyPoint(p2, tip, p6) == 1) d = -d;
    *f1 = Polar(p2, a + kVdPi / 2, d);
    *f2 = Polar(p3, a + kVdPi / 2, d);
  }
}

// Derives the value and, depending on the kind, direction, bisector, vertex and side from the
// points. Run it after a change to the points or m_rotation and before text rules that read those
// fields. It does not set the modified flag.
void CEntDim::CalcValue() {
  m_value = 0;
  const MPOINT* p = m_p;
  switch (GetKind()) {
    case kDimRotated: {
      MPOINT f1, f2;
      GetDimLine(&f1, &f2);
      m_value = PDist(f1, f2);
      m_direction = vdNormalizeAngle(m_rotation);
      break;
    }
    // Measured between the origins themselves, so the place of P6 has no influence on the value.
    case kDimAligned:
      m_value = PDist(p[2], p[3]);
      m_direction = PAngle(p[2], p[3]);
      break;
    case kDimDiameter:
    case kDimRadius:
      // For a radius P6 is the centre, for a diameter the opposite end, so one distance serves
      // both. Centre (0,0) and curve point (3,0) give 3 as a radius and, with P6 at (-3,0), 6 as a
      // diameter.
      m_value = PDist(p[4], p[6]);
      m_direction = PAngle(p[6], p[4]);
      break;
    case kDimAngular3P: {
      // P6 chooses between the sweep from P2 to P3 and the rest of the circle. With P4 at the
      // origin, P2 at 0 and P3 at 90 degrees, P6 at 45 gives pi/2 with the bisector at pi/4; P6 at
      // 180 gives 3pi/2 with the bisector at 5pi/4.
      double s = Ccw(p[2], p[4], p[3]), t = Ccw(p[2], p[4], p[6]);
      if (s > t) {
        m_value = s;
        m_bisector = PAngle(p[4], p[2]) + s / 2;
      } else {
        m_value = kVdTwoPi - s;
        m_bisector = PAngle(p[4], p[3]) + m_value / 2;
      }
      m_bisector = vdNormalizeAngle(m_bisector);
      break;
    }
    case kDimAngular2L: {
      MPOINT l1[2] = {p[2], p[3]}, l2[2] = {p[4], p[6]};
      MPOINT v;
      int r = vdIntersectLines3D(l1, l2, &v);
      // Without a usable crossing the value stays 0, while vertex, bisector and side keep what
      // they had.
      if (r != 3 && r != 4) break;
      m_vertex = v;
      // The ends are pushed far out so that the vertex lies between the two ends of each line,
      // even when the drawn segments stop short of the crossing. The four ends then stand for the
      // four rays.
      vdExtendSegment(&l1[0], &l1[1], 1e8);
      vdExtendSegment(&l2[0], &l2[1], 1e8);
      const MPOINT &a1 = l1[0], &b1 = l1[1], &a2 = l2[0], &b2 = l2[1];
      const MPOINT* order[4];
      const bool first_line[4] = {true, false, true, false};
      // Puts the rays in counter-clockwise order, which the sector walk below relies on. With A1
      // at 180, B1 at 0, A2 at 270 and B2 at 90 degrees the sweep from A1 to B2 is 270, so the
      // order is A1, A2, B1, B2.
      if (Ccw(a1, v, b2) < kVdPi) {
        order[0] = &a1; order[1] = &b2; order[2] = &b1; order[3] = &a2;
      } else {
        order[0] = &a1; order[1] = &a2; order[2] = &b1; order[3] = &b2;
      }
      for (int i = 0; i < 4; ++i) {
        const MPOINT& x = *order[i];
        const MPOINT& y = *order[(i + 1) % 4];
        double sector = Ccw(x, v, y);
        // The sector holding P1 is the one measured. In the same layout with P1 at 45 degrees the
        // sectors from A1 and A2 fail (225 and 135 against 90) and the one from B1 fits: value
        // pi/2, bisector pi/4, side 0.
        if (sector > Ccw(x, v, p[1])) {
          m_value = sector;
          m_bisector = vdNormalizeAngle(PAngle(v, x) + sector / 2);
          // Sectors alternate between the lines: A1, B1 are even positions.
          m_side = first_line[i] ? 0 : 1;
          break;
        }
      }
      break;
    }
    case kDimOrdinate:
      // The value is the plain coordinate of the feature point, so it can be negative and changes
      // when the dimension is moved.
      if (m_kind & kDimOrdinateX) {
        m_value = p[3].x;
        m_direction = kVdPi / 2;
      } else {
        m_value = p[3].y;
        m_direction = 0;
      }
      break;
    default: break;
  }
}

// ------------------------------------------------------------ point access

MPOINT CEntDim::GetPoint(int index) const {
  // A bad index and an index that the kind does not use both answer the zero point, so a caller
  // cannot tell them from a point lying at the origin.
  if (index < 0 || index > 5) return {};
  int k = kPointIndex[GetKind()][index];
  return k < 0 ? MPOINT{} : m_p[k];
}

void CEntDim::PutPoint(int index, const MPOINT& pt) {
  const int kind = GetKind();
  const int k = (index >= 0 && index <= 5) ? kPointIndex[kind][index] : -1;
  switch (kind) {
    case kDimRotated:
    case kDimAligned:
    case kDimAngular2L:
    case kDimAngular3P: {
      if (k >= 0) {
        m_p[k] = pt;
        SetModified(1);
      }
      // The text point does not enter the measure, so only its placement is judged again.
      if (k == 5) {
        SnapText();
        return;
      }
      // Linear kinds re-place the text on the old measure, angular ones on the new.
      const bool linear = kind == kDimRotated || kind == kDimAligned;
      // For linear kinds KeepTextPlace works from the points and m_rotation, which CalcValue does
      // not change. For angular kinds it reads the bisector, and with two lines also the vertex,
      // so CalcValue has to come first there.
      if (linear) KeepTextPlace();
      CalcValue();
      if (!linear) KeepTextPlace();
      return;
    }
    case kDimDiameter:
    case kDimRadius:
      if (k >= 0) {
        m_p[k] = pt;
        SetModified(1);
        // SnapText has no rule for these kinds beyond clearing m_place, so the text stays exactly
        // where it was put.
        if (k == 5) SnapText();
      }
      CalcValue();
      return;
    case kDimOrdinate:
      if (k >= 0) {
        m_p[k] = pt;
        SetModified(1);
      }
      return;
    default: return;
  }
}

// ------------------------------------------------------------- properties

void CEntDim::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  w->AddRowInt(461, 28678, m_styleId, false);
  w->AddRowDouble(462, 28751, m_value, true);
  w->AddTextRow(463, 28752, m_text, false);
}

int CEntDim::SetProp(CDrawing*, int id, const char* text) {
  const char* t = text ? text : "";
  if (id == 461) {
    // Text that does not start with a number converts to style id 0.
    PutStyleID(static_cast<uint32_t>(std::strtoul(t, nullptr, 10)));
    return 1;
  }
  if (id == 463) {
    PutText(t);
    // The row gets the stored text back, because PutText may have cut what was typed.
    if (vdPropSink* w = vdGetPropSink()) w->SetRowText(463, m_text);
    return 1;
  }
  // Row 462 ends here too: the measured value follows from the points and cannot be typed in.
  return 0;
}

// ---------------------------------------------------------------- grips

int CEntDim::GetNumGrips() {
  // A dimension with a block has the block's insertion point P0 as its one grip, whatever its
  // kind.
  if (m_blockId) return 1;
  switch (GetKind()) {
    case kDimRotated: case kDimAligned: case kDimAngular3P: return 5;
    case kDimAngular2L: return 6;
    case kDimDiameter: case kDimRadius: return 3;
    case kDimOrdinate: return 2;
    default: return 0;
  }
}

// The caller's array must have room for GetNumGrips points. The order of the grips is a contract
// with ApplyGrip, which turns the same indexes back into points.
void CEntDim::GetGrips(MPOINT* g) {
  if (m_blockId) {
    g[0] = m_p[0];
    return;
  }
  int n = GetNumGrips();
  switch (GetKind()) {
    case kDimRotated:
    case kDimAligned:
      g[0] = m_p[2];
      g[1] = m_p[3];
      // Grips 2 and 3 are the computed ends of the dimension line, not stored points; dragging one
      // of them changes P6.
      GetDimLine(&g[2], &g[3]);
      g[4] = m_p[5];
      break;
    case kDimAngular2L:
    case kDimAngular3P: {
      // The three-point kind has five grips, so its loop ends before the last entry, P1, which
      // only the two-line kind uses.
      const int idx[6] = {2, 3, 4, 6, 5, 1};
      for (int i = 0; i < n; ++i) g[i] = m_p[idx[i]];
      break;
    }
    case kDimDiameter:
    case kDimRadius:
      g[0] = m_p[4];
      g[1] = m_p[6];
      g[2] = m_p[5];
      break;
    case kDimOrdinate:
      g[0] = m_p[3];
      g[1] = m_p[4];
      break;
    default: return;
  }
  // The points are kept in object coordinates, while grips are handed out in world coordinates.
  vdOcsToWcsPoints(g, n, Normal());
}

int CEntDim::GetGrip(int index, MPOINT* pt, int* kind) {
  int n = GetNumGrips();
  if (index < 0 || index >= n) return 0;
  // Six is the largest count GetNumGrips gives, reached by the two-line angular kind.
  MPOINT g[6];
  GetGrips(g);
  *pt = g[index];
  if (kind) *kind = 0;
  return 1;
}

// The fields that a transform or grip edit may change. An edit that starts to change another field
// must add it here, in SaveState and in RestoreState, or a preview would leave that field altered.
struct CEntDim::State {
  MPOINT p[7];
  double rotation, direction, value, bisector, block_rotation, block_scale;
  MPOINT vertex;
  uint8_t place, side;
};

CEntDim::State CEntDim::SaveState() const {
  State s;
  for (int i = 0; i < 7; ++i) s.p[i] = m_p[i];
  s.rotation = m_rotation;
  s.direction = m_direction;
  s.value = m_value;
  s.bisector = m_bisector;
  s.block_rotation = m_blockRotation;
  s.block_scale = m_blockScale;
  s.vertex = m_vertex;
  s.place = m_place;
  s.side = m_side;
  return s;
}

void CEntDim::RestoreState(const State& s) {
  for (int i = 0; i < 7; ++i) m_p[i] = s.p[i];
  m_rotation = s.rotation;
  m_direction = s.direction;
  m_value = s.value;
  m_bisector = s.bisector;
  m_blockRotation = s.block_rotation;
  m_blockScale = s.block_scale;
  m_vertex = s.vertex;
  m_place = s.place;
  m_side = s.side;
}

// Common end of the edits: with a display the changed entity is drawn and then put back, without
// one the change stays and the entity is marked modified.
void CEntDim::FinishEdit(CDisplay* disp, const State& before) {
  if (!disp) {
    SetModified(1);
    return;
  }
  vdDrawPreview(disp, this);
  RestoreState(before);
}

// One grip drag of d (object coordinates); orig holds P2 and P3 from before the
// whole operation. The aligned kind turns P6 by the turn of the dragged origin
// from where it stood then, about the other origin where it stands now: both
// origins dragged by one delta (a stretch) move the dimension line with them at
// its offset, where turning about the other origin's former place would swing
// the line across the origins.
void CEntDim::ApplyGrip(int i, const MPOINT& d, const MPOINT* orig) {
  MPOINT* p = m_p;
  switch (GetKind()) {
    case kDimRotated:
    case kDimAligned: {
      MPOINT f1, f2;
      // The ends are taken before any point changes, since grips 2 and 3 are dragged from where
      // they are now.
      GetDimLine(&f1, &f2);
      if (i == 0 || i == 1) {
        MPOINT& moved = p[i == 0 ? 2 : 3];
        const MPOINT& pivot = p[i == 0 ? 3 : 2];
        const MPOINT old = orig[i];
        moved = vdAdd(moved, d);
        if (GetKind() == kDimAligned) {
          // The minus makes a counter-clockwise turn of the clockwise angle. With P2 (0,0), P3
          // (4,0) and P6 (2,1), dragging P3 to (0,4) turns P6 by 90 degrees to (-1,2), so the line
          // keeps its offset of 1.
          double turn = -vdAngleCW3P(old, pivot, moved, 0);
          vdPlaneRotatePoint(&p[6], &pivot, turn, 0);
        }
        KeepTextPlace();
      } else if (i == 2 || i == 3) {
        // P6 only has to lie on the dimension line, so the part of the drag along the line has no
        // effect and the part across it sets the new offset.
        p[6] = vdAdd(i == 2 ? f1 : f2, d);
        KeepTextPlace();
      } else if (i == 4) {
        p[5] = vdAdd(p[5], d);
        SnapText();
      }
      CalcValue();
      return;
    }
    case kDimAngular2L:
    case kDimAngular3P: {
      const int idx[6] = {2, 3, 4, 6, 5, GetKind() == kDimAngular2L ? 1 : -1};
      if (i == 4) {
        p[5] = vdAdd(p[5], d);
        SnapText();
        return;
      }
      if (i < 0 || i >= 6 || idx[i] < 0) return;  // no such grip: nothing is measured
      p[idx[i]] = vdAdd(p[idx[i]], d);
      // The text is kept in place relative to the bisector or arc, so these must be measured anew
      // before KeepTextPlace.
      CalcValue();
      KeepTextPlace();
      return;
    }
    case kDimDiameter:
    case kDimRadius:
      if (i == 0) {
        p[4] = vdAdd(p[4], d);
        // When a circle is found this may replace both P4 and P6; when none is found P4 stays
        // where it was dragged and P6 is unchanged.
        SnapToCircle();
      } else if (i == 1) {
        p[6] = vdAdd(p[6], d);
      } else if (i == 2) {
        p[5] = vdAdd(p[5], d);
      }
      CalcValue();
      return;
    case kDimOrdinate:
      if (i == 0) p[3] = vdAdd(p[3], d);
      else if (i == 1) p[4] = vdAdd(p[4], d);
      CalcValue();
      return;
    default: CalcValue(); return;
  }
}

void CEntDim::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntDim::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  MPOINT d{dx, dy, dz};
  // The drag comes in world coordinates and is added to points kept in object coordinates.
  vdWcsToOcsPoints(&d, 1, Normal());
  if (m_blockId) {
    // One foreign index drops the whole call before anything is changed or drawn.
    for (int i = 0; i < count; ++i)
      if (idx[i] != 0) return;  // only the insertion point of the block can move
  }
  State s = SaveState();
  // Taken before the loop, so that the second of two dragged origins is still compared with its
  // starting place. An index listed twice moves its point twice.
  const MPOINT orig[2] = {m_p[2], m_p[3]};
  for (int i = 0; i < count; ++i) {
    if (m_blockId) m_p[0] = vdAdd(m_p[0], d);
    else ApplyGrip(idx[i], d, orig);
  }
  FinishEdit(disp, s);
}

void CEntDim::Move(CDisplay* disp, double dx, double dy, double dz) {
  State s = SaveState();
  for (MPOINT& p : m_p) p = vdAdd(p, {dx, dy, dz});
  // Vertex and bisector have to follow the moved points before the text is placed by them; an
  // ordinate also gets a new value.
  CalcValue();
  KeepTextPlace();
  FinishEdit(disp, s);
}

void CEntDim::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  State s = SaveState();
  MPOINT n = axis ? *axis : MPOINT{0, 0, 1};
  for (MPOINT& p : m_p) vdRotatePointOcs(&p, centre, angle, n);
  // The angle is added without bringing it back into one turn; CalcValue normalizes it when it
  // derives m_direction.
  m_rotation += angle;
  m_blockRotation += angle;
  CalcValue();
  KeepTextPlace();
  FinishEdit(disp, s);
}

void CEntDim::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  State s = SaveState();
  MPOINT b = base ? *base : MPOINT{};
  for (MPOINT& p : m_p) p = {(p.x - b.x) * f.x + b.x, (p.y - b.y) * f.y + b.y, (p.z - b.z) * f.z + b.z};
  // The block has a single scale, which follows the x factor: a scale of 1 becomes 2 for factors
  // (2,2,2).
  m_blockScale *= f.x;
  CalcValue();
  KeepTextPlace();
  FinishEdit(disp, s);
}

void CEntDim::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  State s = SaveState();
  for (MPOINT& p : m_p) vdMirrorPointOcs(&p, slope, intercept, MirrorPlane(plane));
  CalcValue();
  KeepTextPlace();
  FinishEdit(disp, s);
}

// ------------------------------------------------------------- text rules

const CDimStyle* CEntDim::Style() const {
  // Null without an active editor, so SnapText has fallback tolerances that need no style.
  return vdEngine().active_editor ? vdEngine().active_editor.drawing()->GetDimStyleByID(m_styleId) : nullptr;
}

// Gives the centre of the dimension arc and a point on it, for the angular kinds only. With two
// lines the centre is m_vertex, so CalcValue must have found the crossing first.
void CEntDim::ArcCentre(MPOINT* c, MPOINT* q) const {
  if (GetKind() == kDimAngular2L) {
    *c = m_vertex;
    *q = m_p[1];
  } else {
    *c = m_p[4];
    *q = m_p[6];
  }
}

// Needs a current bisector for the angular kinds. Radius, diameter and ordinate dimensions are
// left untouched.
void CEntDim::PlaceTextDefault() {
  const int kind = GetKind();
  if (kind == kDimRotated || kind == kDimAligned) {
    MPOINT f1, f2;
    GetDimLine(&f1, &f2);
    m_p[5] = vdMid(f1, f2);
    m_place = kDimTextDefault | kDimTextOnLine;
  } else if (kind == kDimAngular2L || kind == kDimAngular3P) {
    MPOINT c, q;
    ArcCentre(&c, &q);
    m_p[5] = Polar(c, m_bisector, PDist(c, q));
    m_place = kDimTextDefault | kDimTextOnLine;
    // The text runs along the tangent of the arc, a quarter turn from the radius: a bisector at
    // pi/4 gives 3pi/4.
    m_direction = vdNormalizeAngle(m_bisector + kVdPi / 2);
  }
}

// Judges freshly placed text: near the middle or the line it is pulled exactly onto it and
// flagged, and KeepTextPlace later holds it there. Otherwise m_place stays 0 and the text is free.
void CEntDim::SnapText() {
  m_place = 0;
  const int kind = GetKind();
  const CDimStyle* st = Style();
  if (kind == kDimRotated || kind == kDimAligned) {
    MPOINT f1, f2;
    GetDimLine(&f1, &f2);
    MPOINT m = vdMid(f1, f2);
    // How near the middle counts as on it, tested per axis. A text height of 3 with size factor 1
    // gives 2; without a style it is a tenth of the dimension line, also 2 for a length of 20.
    double t = st ? st->TextHeight() * st->SizeFactor() / 1.5 : PDist(f1, f2) / 10;
    MPOINT& p5 = m_p[5];
    if (std::fabs(p5.x - m.x) < t && std::fabs(p5.y - m.y) < t && std::fabs(p5.z - m.z) < t) {
      p5 = m;
      m_place = kDimTextDefault;
      return;
    }
    double a = Ccw(f1, m, p5), f = PDist(m, p5);
    // On the line means off it by less than a twentieth of the distance to the middle, about 2.9
    // degrees. Text 40 from the middle snaps when it is 1 off the line, but not when it is 3 off.
    if (f / 20 > std::fabs(std::sin(a) * f)) {
      double dir = PAngle(f1, f2);
      // The angle is measured from the f1 side, so values near pi lie towards f2. The text keeps
      // its distance from the middle on the side where it was dropped.
      bool far_side = a > kVdPi / 2 && a < 3 * kVdPi / 2;
      p5 = Polar(m, dir, far_side ? f : -f);
      m_place = kDimTextOnLine;
    }
  } else if (kind == kDimAngular2L || kind == kDimAngular3P) {
    MPOINT c, q;
    ArcCentre(&c, &q);
    double r = PDist(c, q);
    // Here the tolerance is the radial distance from the arc: half the scaled text height, or 0.5
    // drawing units without a style.
    double t = st ? st->TextHeight() * st->SizeFactor() * 0.5 : 0.5;
    double a = PAngle(c, m_p[5]);
    if (std::fabs(PDist(c, m_p[5]) - r) < t) {
      m_p[5] = Polar(c, a, r);
      m_place = kDimTextOnLine;
      // The angle between the two directions, also across the zero direction.
      double off = std::fabs(vdNormalizeAngle(m_bisector) - vdNormalizeAngle(a));
      if (off > kVdPi) off = kVdTwoPi - off;
      // Within 0.1 radian, about 5.7 degrees, of the bisector the text counts as centred.
      // Directions 0.05 and 6.25 differ by 6.20, which the wrap above turns into 0.083, so they
      // still match.
      if (off < 0.1) {
        m_p[5] = Polar(c, m_bisector, r);
        m_place |= kDimTextDefault;
      }
    }
    m_direction = vdNormalizeAngle(PAngle(c, m_p[5]) + kVdPi / 2);
  }
}

void CEntDim::KeepTextPlace() {
  // Free text is not pulled along when the measured geometry changes.
  if (!(m_place & (kDimTextDefault | kDimTextOnLine))) return;
  const int kind = GetKind();
  if (kind == kDimRotated || kind == kDimAligned) {
    MPOINT f1, f2;
    GetDimLine(&f1, &f2);
    if (m_place & kDimTextDefault) {
      m_p[5] = vdMid(f1, f2);
      return;
    }
    // The line is stretched far past both ends, so text that sits outside the extension lines is
    // projected where it is and not pulled back to an end.
    double l = 1000 * PDist(f1, f2), a = PAngle(f1, f2);
    MPOINT a1 = f1, a2 = f2;
    vdPlanePolarMove(&a1, a, -l, 0);
    vdPlanePolarMove(&a2, a, l, 0);
    MPOINT foot;
    double dist;
    vdProjectOnSegment(a1, a2, m_p[5], &foot, &dist);
    m_p[5].x = foot.x;
    m_p[5].y = foot.y;
  } else if (kind == kDimAngular2L || kind == kDimAngular3P) {
    MPOINT c, q;
    ArcCentre(&c, &q);
    double r = PDist(c, q);
    // Centred text follows the bisector; other text on the arc keeps its own direction from the
    // centre and only takes the new radius.
    m_p[5] = Polar(c, (m_place & kDimTextDefault) ? m_bisector : PAngle(c, m_p[5]), r);
    m_direction = vdNormalizeAngle(PAngle(c, m_p[5]) + kVdPi / 2);
  }
}

void CEntDim::SnapToCircle() {
  const int kind = GetKind();
  const vdCircleAtPointFn circle_at = vdEngine().circle_at_point;
  // Finding the circle is left to a registered callback and needs an open editor; without either
  // the points stay as they are.
  if ((kind != kDimDiameter && kind != kDimRadius) || !vdEngine().active_editor || !circle_at) return;
  MPOINT c;
  double r;
  if (!circle_at(m_p[4], &c, &r)) return;
  m_p[6] = c;
  double a = PAngle(c, m_p[4]);
  m_p[4] = Polar(c, a, r);
  // The diameter needs the far end of the circle in P6 instead of the centre. Centre (0,0), radius
  // 5 and a pick at (3,0) give P4 (5,0) and P6 (-5,0).
  if (kind == kDimDiameter) m_p[6] = Polar(c, a + kVdPi, r);
}

// ------------------------------------------------------------- layer factory

CEntDim* CLayer::NewDim(uint32_t id, int kind, const MPOINT* pts, double rotation, int ordinate_x, bool extended) {
  // The mask keeps the kind within the eight rows of kPointIndex.
  const int k = kind & 7;
  CEntDim* e = extended ? new CEntDimEx(id, k) : new CEntDim(id, k);
  AppendEntity(e);
  // A null pts makes every point zero. Otherwise the array must hold the points its kind reads:
  // two for an ordinate, three for linear, radius and diameter, four or five for the angular
  // kinds.
  auto at = [&](int i) { return pts ? pts[i] : MPOINT{}; };
  switch (k) {
    case kDimOrdinate: {
      e->PutP3(at(0));
      e->PutP4(at(1));
      // A negative ordinate_x lets the leader decide: a mostly vertical one measures x. Feature
      // (10,5) with leader end (11,20) gives 15 against 1, so the value is 10; equal distances
      // choose y.
      bool x = ordinate_x < 0 ? std::fabs(at(1).y - at(0).y) > std::fabs(at(1).x - at(0).x) : ordinate_x != 0;
      if (x) e->m_kind |= kDimOrdinateX;
      break;
    }
    case kDimDiameter:
    case kDimRadius: {
      MPOINT c = at(1), p = at(0);
      e->PutP4(p);
      e->PutP5(at(2));
      // The far end is the curve point reflected in the centre: centre (5,5) and curve point (8,5)
      // give (2,5), so the value is 6.
      e->PutP6(k == kDimDiameter ? MPOINT{2 * c.x - p.x, 2 * c.y - p.y, 2 * c.z - p.z} : c);
      break;
    }
    default:
      for (int i = 0; i < 6; ++i) {
        int pi = kPointIndex[k][i];
        // The text point is not taken from pts for these kinds; PlaceTextDefault sets it below.
        if (pi >= 0 && pi != 5) e->m_p[pi] = at(i);
      }
      break;
  }
  if (k == kDimRotated) e->PutRotation(rotation);
  // The rotation must be set before this, and the text placed after it, because the angular
  // placement reads the bisector found here.
  e->CalcValue();
  if (k == kDimRotated || k == kDimAligned || k == kDimAngular2L || k == kDimAngular3P) e->PlaceTextDefault();
  e->SetModified(1);
  return e;
}

namespace {
// Axis 0 leaves the choice to the leader, 1 measures x and any other number measures y.
int OrdinateAxis(int axis) { return axis == 0 ? -1 : axis == 1 ? 1 : 0; }
}  // namespace

// One set of bodies makes both the plain and the extended factories. Diameter and Radius take the
// centre first but pass the curve point first, the order NewDim reads.
#define VD_DIM_FACTORIES(Linear, Aligned, Angular, Diameter, Radius, Angular3P, Ordinate, EXT)                  \
  CEntDim* CLayer::Linear(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, double angle) {        \
    const MPOINT p[3] = {a, b, c};                                                                             \
    return NewDim(id, kDimRotated, p, angle, 0, EXT);                                                          \
  }                                                                                                            \
  CEntDim* CLayer::Aligned(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c) {                     \
    const MPOINT p[3] = {a, b, c};                                                                             \
    return NewDim(id, kDimAligned, p, 0, 0, EXT);                                                              \
  }                                                                                                            \
  CEntDim* CLayer::Angular(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d,      \
                           const MPOINT& e) {                                                                  \
    const MPOINT p[5] = {a, b, c, d, e};                                                                       \
    return NewDim(id, kDimAngular2L, p, 0, 0, EXT);                                                            \
  }                                                                                                            \
  CEntDim* CLayer::Diameter(uint32_t id, const MPOINT& centre, const MPOINT& on_curve, const MPOINT& text) {     \
    const MPOINT p[3] = {on_curve, centre, text};                                                              \
    return NewDim(id, kDimDiameter, p, 0, 0, EXT);                                                             \
  }                                                                                                            \
  CEntDim* CLayer::Radius(uint32_t id, const MPOINT& centre, const MPOINT& on_curve, const MPOINT& text) {       \
    const MPOINT p[3] = {on_curve, centre, text};                                                              \
    return NewDim(id, kDimRadius, p, 0, 0, EXT);                                                               \
  }                                                                                                            \
  CEntDim* CLayer::Angular3P(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d) {  \
    const MPOINT p[4] = {a, b, c, d};                                                                          \
    return NewDim(id, kDimAngular3P, p, 0, 0, EXT);                                                            \
  }                                                                                                            \
  CEntDim* CLayer::Ordinate(uint32_t id, const MPOINT& feature, const MPOINT& leader_end, int axis) {            \
    const MPOINT p[2] = {feature, leader_end};                                                                 \
    return NewDim(id, kDimOrdinate, p, 0, OrdinateAxis(axis), EXT);                                            \
  }

// The names are matched by position. Diameter and Radius have the same signature, so swapping them
// would still compile and exchange the two kinds.
VD_DIM_FACTORIES(NewDimLinear, NewDimAligned, NewDimAngular, NewDimDiameter, NewDimRadius, NewDimAngular3P,
                 NewDimOrdinate, false)
VD_DIM_FACTORIES(NewDimExLinear, NewDimExAligned, NewDimExAngular, NewDimExDiameter, NewDimExRadius,
                 NewDimExAngular3P, NewDimExOrdinate, true)
#undef VD_DIM_FACTORIES

namespace {
// Dimensions of legacy files: linear (horizontal, vertical or aligned), angular by
// three points, radius and diameter, from their stored points.
CEntity* BuildLegacyDim(CDrawing*, CLayer* layer, uint32_t id, const vdLegacyDim& d) {
  MPOINT pts[6] = {};
  int kind;
  double rotation = 0;
  switch (d.code) {
    case 35: {
      pts[0] = d.p1;
      pts[1] = d.p2;
      kind = kDimRotated;
      // Offset is the y of a horizontal dimension line or the x of a vertical one. With points
      // (0,0) and (4,3), orientation 0 and offset 5 give a line through (2,5) that measures 4;
      // orientation 1 and offset 6 give one through (6,1.5) that measures 3.
      if (d.orientation == 0) {
        pts[2] = {(d.p1.x + d.p2.x) / 2, d.offset, 0};
      } else if (d.orientation == 1) {
        pts[2] = {d.offset, (d.p1.y + d.p2.y) / 2, 0};
        rotation = kVdPi / 2;
      } else if (d.orientation == 2) {
        kind = kDimAligned;
        // A quarter turn from the direction p1 to p2, so a positive offset lies to its left:
        // (0,0), (4,0) and offset 2 put the line through (0,2).
        const double a = std::atan2(d.p2.y - d.p1.y, d.p2.x - d.p1.x) + kVdPi / 2;
        pts[2] = {d.p1.x + d.offset * std::cos(a), d.p1.y + d.offset * std::sin(a), 0};
      } else {
        // An unknown orientation or code returns before NewDim is called, so no half-built entity
        // reaches the layer.
        return nullptr;
      }
      break;
    }
    case 36: {
      kind = kDimAngular3P;
      pts[0] = d.p1;
      pts[1] = d.p2;
      pts[2] = d.centre;
      MPOINT dir = {d.p1.x - d.centre.x, d.p1.y - d.centre.y, 0};
      const double len = std::hypot(dir.x, dir.y);
      // When p1 lies on the centre there is no direction; dir stays zero, the division is avoided
      // and the arc point falls on the centre.
      if (len > 0) dir = {dir.x / len, dir.y / len, 0};
      pts[3] = {d.centre.x + d.radius * dir.x, d.centre.y + d.radius * dir.y, 0};
      break;
    }
    case 37:
    case 38:
      kind = d.code == 37 ? kDimRadius : kDimDiameter;
      pts[0] = d.p1;
      pts[1] = d.centre;
      pts[2] = {d.L, d.M, 0};
      break;
    default: return nullptr;
  }
  CEntDim* e = layer->NewDim(id, kind, pts, rotation, 0, false);
  e->PutStyleID(d.style_id);
  return e;
}
}  // namespace

void vdRegisterDimTypes() {
  vdEngine().legacy_dim_builder = BuildLegacyDim;
  // The factories make blank entities of id 0 and kind 0; Read then takes the kind from the
  // record.
  vdRegisterEntityType(kEntDim, [](CDrawing*) -> CEntity* { return new CEntDim(0, 0); });
  vdRegisterEntityType(kEntDimEx, [](CDrawing*) -> CEntity* { return new CEntDimEx(0, 0); });
}
