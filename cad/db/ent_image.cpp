// Raster image entity: geometry, record, grips and transforms, properties rows
// and placement.
#include "db/ent_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/codepage.h"
#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "db/legacy_records.h"
#include "db/file_utils.h"
#include "platform/host_provider.h"

namespace {
// Places a raster picture in space by an insertion point, a size per pixel, a turn angle and a
// matrix of axes, and handles its record, grips, transforms and property rows. Grips, outline and
// pixel positions all go through Turned, which turns a local point and passes it to ImageToModel
// for the axes and the insertion point. The inverse matrix serves the way back and has to be
// renewed with every change of the axes. An image with no usable pixel size is flagged unscaled
// and shrinks to its insertion point. Transforms follow a save, change and Finish pattern, where a
// display means a preview that is undone afterwards.
MPOINT Cross(const MPOINT& a, const MPOINT& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Stores the axes as the columns of a row-by-row matrix, the layout ImageToModel multiplies with.
void SetColumns(vdMat3* m, const MPOINT& x, const MPOINT& y, const MPOINT& z) {
  *m = {{x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z}};
}
// An image whose file has gone cannot be brought back: it is erased again.
void OnImageErase(CEntity* e, bool erased) {
  auto* im = static_cast<CEntImage*>(e);
  if (erased || im->IsPlaceholder()) return;
  std::string found;
  // An empty name skips the search and counts as a missing file.
  if (im->GetFile()[0] && vdFindFile(im->GetFile(), &found) >= 0) return;
  vdMessageBox(nullptr, vdLoadString(50022), vdMessageTitle(), kMbOk | kMbTopmost | kMbTaskModal);
  im->m_flags |= kEfDeleted;
  im->SetModified(1);
}
void InstallEraseHook() {
  // The static's initializer runs once, at the first image constructed, so later constructors cost
  // nothing and the hook is not set again.
  static const bool installed = (vdSetEraseHook(kEntImage, OnImageErase), true);
  (void)installed;
}
}  // namespace

CEntImage::CEntImage(uint32_t id, uint32_t placeholder, uint8_t flags, CDrawing* dwg)
    : CEntity(id, kEntImage), m_dwg(dwg), m_placeholder(placeholder),
      m_flags2(static_cast<uint8_t>(flags & (kImgPlaceholder | 0x70))) {
  InstallEraseHook();
  // Needs m_flags2 and m_placeholder, so it has to come after the initializer list.
  NameCustom();
}

// A placeholder the host supplies itself (neither 0x10 nor 0x40) is named by its number.
void CEntImage::NameCustom() {
  // Placeholder 12 becomes "Custom 12". For any other image the file name is left alone, so
  // callers may run this without a check.
  if (IsPlaceholder() && !(m_flags2 & 0x10) && !(m_flags2 & 0x40))
    std::snprintf(m_file, sizeof m_file, "Custom %u", m_placeholder);
}

CEntImage::CEntImage(uint32_t id, const CEntImage& src)
    : CEntity(id, kEntImage), m_dwg(src.m_dwg), m_placeholder(src.m_placeholder), m_flags2(src.m_flags2) {
  InstallEraseHook();
  CopyBase(id, src);
  m_ins = src.m_ins;
  m_pixW = src.m_pixW;
  m_pixH = src.m_pixH;
  m_psx = src.m_psx;
  m_psy = src.m_psy;
  m_angle = src.m_angle;
  m_switch = src.m_switch;
  m_clipShown = src.m_clipShown;
  m_clipOn = src.m_clipOn;
  std::memcpy(m_file, src.m_file, sizeof m_file);
  // After the memcpy, which would otherwise overwrite the name.
  NameCustom();
  // The copy's clip polygon stays within half a pixel of the image.
  m_clipX.resize(src.m_clipX.size());
  m_clipY.resize(src.m_clipY.size());
  for (size_t i = 0; i < m_clipX.size(); ++i) {
    // A width of 100 pixels allows -0.5 to 100.5. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp does not permit.
    m_clipX[i] = std::clamp(src.m_clipX[i], -0.5, std::max(-0.5, m_pixW + 0.5));
    m_clipY[i] = std::clamp(src.m_clipY[i], -0.5, std::max(-0.5, m_pixH + 0.5));
  }
  // The clamping may have moved corners, so a copy with a clip polygon is marked modified without
  // comparing them.
  if (!m_clipX.empty()) SetModified(1);
  m_axes = src.m_axes;
  m_invAxes = src.m_invAxes;
}

// Must follow every change to m_axes; otherwise ModelToImage would work with the former axes.
void CEntImage::UpdateInverse() { m_invAxes = vdMat3Inverse(m_axes, 1e-12); }

void CEntImage::SetNormal(double x, double y, double z) {
  // The base class has to store the normal first, because the matrix below is built from Normal().
  CEntity::SetNormal(x, y, z);
  MPOINT xa = GetXAxis();
  SetColumns(&m_axes, xa, Cross(Normal(), xa), Normal());
  UpdateInverse();
}

// Stores unit axes, with y as normal cross x: normal (0,0,1) and x (1,0,0) give y (0,1,0). The
// given x is not made perpendicular to the normal, so the caller has to pass one that is. The
// modified mark is not touched, which suits Read.
void CEntImage::SetXAxis(const MPOINT& v) {
  MPOINT x = v, n = Normal();
  vdNormalize(&x, 1e-12);
  vdNormalize(&n, 1e-12);
  StoreNormal(n);
  SetColumns(&m_axes, x, Cross(n, x), n);
  UpdateInverse();
}

void CEntImage::SetFile(const char* path) {
  // Null keeps the present name here, whereas PutFile clears it.
  if (path) vdStrCopyN(m_file, path, sizeof m_file - 1);
  SetModified(1);
}

void CEntImage::PutFile(const char* path) {
  vdStrCopyN(m_file, path ? path : "", sizeof m_file - 1);
  SetModified(1);
}

void CEntImage::SetClipCount(int n) {
  m_clipX.clear();
  m_clipY.clear();
  // Fewer than three corners enclose no area, so the polygon is removed. Otherwise all corners
  // start at zero and the caller fills them in.
  if (n >= 3) {
    m_clipX.assign(static_cast<size_t>(n), 0);
    m_clipY.assign(static_cast<size_t>(n), 0);
  }
  SetModified(1);
}

void CEntImage::SetPixelSize(double* size, double v) {
  // Zero, a negative number and NaN all take the other branch, which clears both sizes and not
  // just the given one: an unscaled image has no size in either direction.
  if (v > 0) {
    *size = v;
    m_flags2 &= static_cast<uint8_t>(~kImgUnscaled);
  } else {
    m_flags2 |= kImgUnscaled;
    m_psx = m_psy = 0;
  }
  SetModified(1);
}

void CEntImage::SetPixelSizeX(double v) { SetPixelSize(&m_psx, v); }
void CEntImage::SetPixelSizeY(double v) { SetPixelSize(&m_psy, v); }

void CEntImage::PutScale(double s) {
  if (!(s > 0)) return;
  // The scale counts pixels per drawing unit, so the stored size is its inverse: scale 4 gives
  // 0.25 units per pixel.
  SetPixelSize(&m_psx, 1 / s);
  SetPixelSize(&m_psy, 1 / s);
}
void CEntImage::PutScaleX(double s) {
  if (s > 0) SetPixelSize(&m_psx, 1 / s);
}
void CEntImage::PutScaleY(double s) {
  if (s > 0) SetPixelSize(&m_psy, 1 / s);
}

// ----------------------------------------------------------------- geometry

MPOINT CEntImage::ImageToModel(const MPOINT& l) const {
  const double* m = m_axes.m;
  return {m_ins.x + m[0] * l.x + m[1] * l.y + m[2] * l.z, m_ins.y + m[3] * l.x + m[4] * l.y + m[5] * l.z,
          m_ins.z + m[6] * l.x + m[7] * l.y + m[8] * l.z};
}

MPOINT CEntImage::ModelToImage(const MPOINT& p) const {
  const double* m = m_invAxes.m;
  // The insertion point is taken off before the inverse axes are applied, the reverse order of
  // ImageToModel. The result is in the local frame with the turn angle still in it.
  const double x = p.x - m_ins.x, y = p.y - m_ins.y, z = p.z - m_ins.z;
  return {m[0] * x + m[1] * y + m[2] * z, m[3] * x + m[4] * y + m[5] * z, m[6] * x + m[7] * y + m[8] * z};
}

// A local point (u, v) turned by the angle about the local origin, in model coordinates.
MPOINT CEntImage::Turned(double u, double v) const {
  const double c = std::cos(m_angle), s = std::sin(m_angle);
  return ImageToModel({u * c - v * s, u * s + v * c, 0});
}

// Pixel rows count down from the top while local y runs up. With 100 rows of 0.5 units, row 0 lies
// at height 50 and row 100 at 0.
MPOINT CEntImage::PixelToModel(int px, int py) const { return Turned(px * m_psx, (m_pixH - py) * m_psy); }

void CEntImage::GetGrips(MPOINT* g) {
  const double w = IsUnscaled() ? 0 : Width(), h = IsUnscaled() ? 0 : Height();
  g[0] = Turned(0, 0);
  // An unscaled image fills the first entry alone; the others are left as the caller passed them.
  if (IsUnscaled()) return;
  g[1] = Turned(0, h);
  g[2] = Turned(w, h);
  g[3] = Turned(w, 0);
}

int CEntImage::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= GetNumGrips()) return 0;
  MPOINT g[4];
  GetGrips(g);
  *pt = g[index];
  if (kind) *kind = 1;
  return 1;
}

std::vector<MPOINT> CEntImage::GetOutline(bool use_clip) const {
  std::vector<MPOINT> out;
  // The clip polygon counts when the caller asks for it, it is switched on and it has at least
  // three corners. In every other case the full rectangle is used.
  if (!IsUnscaled() && use_clip && m_clipOn && m_clipX.size() > 2) {
    for (size_t i = 0; i < m_clipX.size(); ++i) out.push_back(Turned(m_clipX[i] * m_psx, (m_pixH - m_clipY[i]) * m_psy));
  } else {
    // With zero width and height an unscaled image yields its insertion point five times, so the
    // caller still gets a closed outline.
    const double w = IsUnscaled() ? 0 : Width(), h = IsUnscaled() ? 0 : Height();
    out = {Turned(0, 0), Turned(w, 0), Turned(w, h), Turned(0, h)};
  }
  // The first point is repeated to close the outline, so a rectangle has five points.
  out.push_back(out[0]);
  return out;
}

int CEntImage::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  *mn = m_ins;
  *mx = {m_ins.x + Width(), m_ins.y + Height(), m_ins.z};
  return 1;
}

// ---------------------------------------------------------------- the record

int CEntImage::Write(CVecStream* s) {
  char name[256];
  // A placeholder is saved by its number, as in "plchldr 12", and the name in m_file is not
  // written. Any other image must have a file name, or the write fails before anything reaches the
  // stream.
  if (IsPlaceholder()) std::snprintf(name, sizeof name, "plchldr %u", m_placeholder);
  else if (!m_file[0]) return 0;
  else vdStrCopyN(name, m_file, sizeof name - 1);
  if (!WriteBase(s) || !s->WriteString(name) || !s->WriteF64(m_ins.x) || !s->WriteF64(m_ins.y) ||
      !s->WriteF64(m_ins.z) || !s->WriteF64(m_pixW) || !s->WriteF64(m_pixH) || !s->WriteF64(m_psx) ||
      !s->WriteF64(m_psy) || !s->WriteU8(m_switch) || !s->WriteU8(m_clipShown) || !s->WriteU8(m_clipOn) ||
      !s->WriteU32(static_cast<uint32_t>(m_clipX.size())))
    return 0;
  for (size_t i = 0; i < m_clipX.size(); ++i)
    if (!s->WriteF64(m_clipX[i]) || !s->WriteF64(m_clipY[i])) return 0;
  const MPOINT x = GetXAxis();
  // Read steps over the constant 8 without using it, but it must stay in the record, because the x
  // axis follows it.
  return s->WriteF64(m_angle) && s->WriteU32(8) && s->WriteF64(x.x) && s->WriteF64(x.y) && s->WriteF64(x.z);
}

int CEntImage::Read(CVecStream* s, CDrawing* dwg) {
  // Without a drawing the one given at construction stays.
  if (dwg) m_dwg = dwg;
  m_clipX.clear();
  m_clipY.clear();
  // Cleared first because the checks below only add bits; flags from an earlier state would
  // otherwise survive.
  m_flags2 = 0;
  m_angle = 0;
  char name[256];
  uint32_t n;
  if (!ReadBase(s) || !s->ReadString(name, sizeof name) || !s->ReadF64(&m_ins.x) || !s->ReadF64(&m_ins.y) ||
      !s->ReadF64(&m_ins.z) || !s->ReadF64(&m_pixW) || !s->ReadF64(&m_pixH) || !s->ReadF64(&m_psx) ||
      !s->ReadF64(&m_psy) || !s->ReadU8(&m_switch) || !s->ReadU8(&m_clipShown) || !s->ReadU8(&m_clipOn) ||
      !s->ReadU32(&n))
    return 0;
  // One bad size is enough to make the whole image unscaled, the rule SetPixelSize also follows.
  // NaN ends up here too.
  if (!(m_psx > 0) || !(m_psy > 0)) {
    m_flags2 |= kImgUnscaled;
    m_psx = m_psy = 0;
  }
  if (std::strncmp(name, "plchldr", 7) == 0) {
    m_flags2 |= kImgPlaceholder;
    // Skips the seven letters and the space: "plchldr 12" gives 12, and a name without a number
    // gives 0.
    m_placeholder = std::strlen(name) > 8 ? static_cast<uint32_t>(std::strtoul(name + 8, nullptr, 10)) : 0;
    NameCustom();
  } else {
    m_placeholder = 0;
    vdStrCopyN(m_file, name, sizeof m_file - 1);
  }
  // Each corner takes 16 bytes. Checked before the assign calls, so that a damaged count cannot
  // ask for huge arrays; a negative Remaining() means the length is not known.
  if (s->Remaining() >= 0 && 16LL * n > s->Remaining()) return 0;
  m_clipX.assign(n, 0);
  m_clipY.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i)
    if (!s->ReadF64(&m_clipX[i]) || !s->ReadF64(&m_clipY[i])) return 0;
  if (!s->ReadF64(&m_angle)) return 0;
  uint32_t eight;
  if (vdEngine().file_version >= 639 && !s->ReadU32(&eight)) return 0;
  // Reset for files before version 646, which store no x axis; otherwise axes from an earlier
  // state of the object would remain.
  m_axes = vdMat3{};
  m_invAxes = vdMat3{};
  if (vdEngine().file_version >= 646) {
    MPOINT x;
    if (!s->ReadF64(&x.x) || !s->ReadF64(&x.y) || !s->ReadF64(&x.z)) return 0;
    SetXAxis(x);
  }
  return 1;
}

// ----------------------------------------------------------------- editing

void CEntImage::Finish(CDisplay* disp, const Shape& s) {
  if (!disp) {
    SetModified(1);
    return;
  }
  // The preview must be drawn before the restore below, or it would show the unchanged image.
  // Shape covers the insertion point, angle and pixel sizes, so a transform that alters more must
  // extend it.
  vdDrawPreview(disp, this);
  m_ins = s.ins;
  m_angle = s.angle;
  m_psx = s.psx;
  m_psy = s.psy;
}

void CEntImage::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntImage::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  Shape s{m_ins, m_angle, m_psx, m_psy};
  const double w = Width(), h = Height();
  for (int i = 0; i < count; ++i) {
    const int k = idx[i];
    if (IsUnscaled()) {
      // An unscaled image has nothing to stretch, so its one grip simply moves it.
      if (k == 0) m_ins = {m_ins.x + dx, m_ins.y + dy, m_ins.z + dz};
      continue;
    }
    if (k < 0 || k > 3) continue;
    MPOINT g[4];
    GetGrips(g);
    g[k] = {g[k].x + dx, g[k].y + dy, g[k].z + dz};
    const bool diagonal = k == 0 || k == 2;
    // Grips 0 and 2 lie opposite each other, as do 1 and 3, so the new size is measured across the
    // pair that the dragged corner belongs to.
    const double a = diagonal ? std::fabs(g[2].x - g[0].x) : std::fabs(g[1].x - g[3].x);
    const double c = diagonal ? std::fabs(g[2].y - g[0].y) : std::fabs(g[1].y - g[3].y);
    double w2 = w, h2 = h;
    // A corner dropped level with its opposite gives no usable proportion; the size then stays and
    // the divisions are avoided.
    if (a > 0 && c > 0 && w > 0 && h > 0) {
      // The larger factor serves both directions, so the proportions hold. For an unturned 100 by
      // 50 image, dragging grip 2 by (100, 20) gives 200 / 100 = 2 and 70 / 50 = 1.4; the result
      // is 200 by 100.
      const double f = std::fmax(a / w, c / h);
      m_psx *= f;
      m_psy *= f;
      w2 = Width();
      h2 = Height();
    }
    switch (k) {
      case 2: m_ins = g[0]; break;
      // The opposite corner stays put, so the insertion point is found by going back from it by
      // the new size. With that 100 by 50 image at the origin, dragging grip 0 by (-100, 0)
      // doubles it and puts the insertion point at (100 - 200, 50 - 100) = (-100, -50).
      case 0: m_ins = {g[2].x - w2, g[2].y - h2, g[0].z}; break;
      case 1: m_ins = {g[3].x - w2, g[0].y, g[0].z}; break;
      default: m_ins = {g[0].x, g[1].y - h2, g[0].z}; break;
    }
    // The height comes from grip 0, so dz has an effect only when that grip is the dragged one.
    m_ins.z = g[0].z;
  }
  Finish(disp, s);
}

void CEntImage::Move(CDisplay* disp, double dx, double dy, double dz) {
  Shape s{m_ins, m_angle, m_psx, m_psy};
  m_ins = {m_ins.x + dx, m_ins.y + dy, m_ins.z + dz};
  Finish(disp, s);
}

void CEntImage::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  Shape s{m_ins, m_angle, m_psx, m_psy};
  m_angle += angle;
  vdRotatePointOcs(&m_ins, centre, angle, axis ? *axis : MPOINT{0, 0, 1});
  Finish(disp, s);
}

void CEntImage::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  Shape s{m_ins, m_angle, m_psx, m_psy};
  const MPOINT b = base ? *base : MPOINT{};
  m_ins = {(m_ins.x - b.x) * f.x + b.x, (m_ins.y - b.y) * f.y + b.y, (m_ins.z - b.z) * f.z + b.z};
  // An unscaled image keeps its zero sizes, and just its insertion point is scaled about the base.
  if (!IsUnscaled()) {
    m_psx *= f.x;
    m_psy *= f.y;
  }
  Finish(disp, s);
}

void CEntImage::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Shape s{m_ins, m_angle, m_psx, m_psy};
  vdMirrorPointOcs(&m_ins, slope, intercept, MirrorPlane(plane));
  m_angle += kVdPi;
  Finish(disp, s);
}

// ------------------------------------------------------------- properties

void CEntImage::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  w->AddRowDouble(381, 28735, m_ins.x, false);
  w->AddRowDouble(384, 28738, m_ins.y, false);
  w->AddRowDouble(398, 28686, m_ins.z, false);
  w->AddRowDouble(385, 28542, Width(), false);
  w->AddRowDouble(386, 28543, Height(), false);
  w->AddRowDouble(387, 28739, std::round(m_pixW), true);
  w->AddRowDouble(388, 28740, std::round(m_pixH), true);
  // An unscaled image gets different row labels and shows 0; the row ids stay the same, so SetProp
  // needs no second set of cases.
  w->AddRowDouble(389, IsUnscaled() ? 28694 : 28696, IsUnscaled() ? 0 : m_psx, false);
  w->AddRowDouble(390, IsUnscaled() ? 28695 : 28697, IsUnscaled() ? 0 : m_psy, false);
  std::string name = vdGetFileName(m_file, false);
  w->AddTextRow(391, 28698, name.c_str(), true);
  w->AddTextRow(392, 28699, m_file, true);
}

int CEntImage::SetProp(CDrawing*, int id, const char* text) {
  const double v = std::strtod(text ? text : "", nullptr);
  vdPropSink* w = vdGetPropSink();
  // Width and pixel size depend on each other, so a change to one must rewrite both rows.
  auto refresh = [&](int a, double va, int b, double vb) {
    if (!w) return;
    w->SetRowDouble(a, va);
    w->SetRowDouble(b, vb);
  };
  switch (id) {
    // The three coordinates share the code after the switch, which marks the image modified and
    // writes the row.
    case 381: m_ins.x = v; break;
    case 384: m_ins.y = v; break;
    case 398: m_ins.z = v; break;
    case 385:
      if (!IsUnscaled() && m_pixW > 0) {
        // A typed width changes the pixel size and not the pixel count: 200 units over 400 pixels
        // gives 0.5. The condition above rules out a division by zero, and an edit it refuses
        // still counts as handled.
        m_psx = v / m_pixW;
        SetModified(1);
        refresh(385, Width(), 389, m_psx);
      }
      return 1;
    case 386:
      if (!IsUnscaled() && m_pixH > 0) {
        m_psy = v / m_pixH;
        SetModified(1);
        refresh(386, Height(), 390, m_psy);
      }
      return 1;
    case 389:
      // A zero, a negative number or text that is no number makes the image unscaled through
      // SetPixelSize.
      SetPixelSizeX(v);
      refresh(389, m_psx, 385, Width());
      return 1;
    case 390:
      SetPixelSizeY(v);
      refresh(390, m_psy, 386, Height());
      return 1;
    default: return 0;
  }
  SetModified(1);
  if (w) w->SetRowDouble(id, v);
  return 1;
}

// ---------------------------------------------------------------- creation

CEntImage* vdAddImagePlace(CDrawing* dwg, uint32_t placeholder, double pix_w, double pix_h, const MPOINT& ins,
                           double psx, double psy, double angle, const MPOINT& normal, const MPOINT& x_axis) {
  CLayer* l = dwg ? dwg->GetCurLayer() : nullptr;
  // Without a drawing or a current layer nothing is created, so the caller must be ready for null.
  if (!l) return nullptr;
  auto* e = new CEntImage(dwg->NextEntityID(), placeholder, kImgPlaceholder, dwg);
  l->AppendEntity(e);
  dwg->ApplyCurProps(e);
  e->m_ins = ins;
  e->m_pixW = pix_w;
  e->m_pixH = pix_h;
  // One size that is not positive makes the image unscaled in both directions.
  if (psx <= 0 || psy <= 0) {
    e->m_psx = e->m_psy = 0;
    e->m_flags2 |= kImgUnscaled;
  } else {
    e->m_psx = psx;
    e->m_psy = psy;
  }
  e->m_angle = angle;
  e->SetNormal(normal.x, normal.y, normal.z);
  // Has to follow SetNormal, because it combines the x axis with the normal already stored.
  e->SetXAxis(x_axis);
  return e;
}

CEntImage* CLayer::NewImage(uint32_t id, uint32_t placeholder, uint8_t flags, CDrawing* dwg) {
  return static_cast<CEntImage*>(AppendEntity(new CEntImage(id, placeholder, flags, dwg)));
}

namespace {
// Images of legacy files: a file at a point, with sizes in pixels.
CEntity* BuildLegacyImage(CDrawing* dwg, CLayer* layer, uint32_t id, const vdLegacyImage& img) {
  // Placeholder number and flags of 0 make it an ordinary file image, so its name comes from the
  // PutFile call that follows.
  CEntImage* e = layer->NewImage(id, 0, 0, dwg);
  e->PutFile(img.file);
  e->m_ins = img.point;
  e->m_pixW = img.width;
  e->m_pixH = img.height;
  e->SetPixelSizeX(img.pixel_x);
  e->SetPixelSizeY(img.pixel_y);
  return e;
}
}  // namespace

void vdRegisterImageType() {
  // Legacy images arrive through this builder and not through the factory below, so both must be
  // set before a drawing is loaded.
  vdEngine().legacy_image_builder = BuildLegacyImage;
  vdRegisterEntityType(kEntImage, [](CDrawing* dwg) -> CEntity* { return new CEntImage(0, 0, 0, dwg); });
}
