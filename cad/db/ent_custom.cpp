#include "db/ent_custom.h"

#include <cstdio>
#include <cstring>

#include "db/entity_preview.h"
#include "db/events.h"
#include "db/layer.h"
#include "db/vec_stream.h"
#include "platform/host_provider.h"

namespace {
template <class Fn>
Fn Callback(const char* name) {
  return reinterpret_cast<Fn>(vdGetEventFn(name));
}
}  // namespace

CEntCustom::CEntCustom(uint32_t id, int type, CDrawing* dwg) : CEntity(id, kEntCustom), m_dwg(dwg), m_customType(type) {}

CEntCustom::CEntCustom(uint32_t id, const CEntCustom& src)
    : CEntity(id, kEntCustom), m_dwg(src.m_dwg), m_customType(src.m_customType), m_data(src.m_data) {
  CopyBase(id, src);
}

int CEntCustom::PutData(const void* bytes, uint32_t size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (b) m_data.assign(b, b + size);
  else m_data.assign(size, 0);
  SetModified(1);
  return 1;
}

int CEntCustom::Write(CVecStream* s) {
  const auto n = static_cast<uint32_t>(m_data.size());
  return WriteBase(s) && s->WriteI32(m_customType) && s->WriteU32(n) &&
         (n == 0 || s->Write(m_data.data(), static_cast<int32_t>(n)));
}

int CEntCustom::Read(CVecStream* s, CDrawing* dwg) {
  uint32_t n;
  if (dwg) m_dwg = dwg;
  if (!ReadBase(s) || !s->ReadI32(&m_customType) || !s->ReadU32(&n)) return 0;
  if ((s->Remaining() >= 0 && static_cast<int64_t>(n) > s->Remaining()) || n > 0x7FFFFFFFu) return 0;
  m_data.assign(n, 0);
  return n == 0 || s->Read(m_data.data(), static_cast<int32_t>(n));
}

int CEntCustom::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  if (auto f = Callback<vdCEntGetExtsFn>("CEntGetExts"))
    f(m_dwg, this, &mn->x, &mn->y, &mn->z, &mx->x, &mx->y, &mx->z);
  return 1;
}

void CEntCustom::ShowProps(CDrawing*) {
  if (auto f = Callback<vdCEntNotifyFn>("CEntGetProps")) f(m_dwg, this);
}

int CEntCustom::RowIndex(int id) { return id < 20000 ? id - 10000 : id < 30000 ? id - 20000 : id - 30000; }

int CEntCustom::SetProp(CDrawing*, int id, const char* text) {
  if (auto f = Callback<vdCEntPutPropFn>("CEntPutProp")) f(m_dwg, this, RowIndex(id), text ? text : "");
  SetModified(1);
  return 1;
}

int CEntCustom::GetNumGrips() {
  int n = 0;
  if (auto f = Callback<vdCEntNumGripsFn>("CEntNumGrips")) f(m_dwg, this, &n);
  return n > 0 ? n : 0;
}

void CEntCustom::GetGrips(MPOINT* pts) {
  auto f = Callback<vdCEntGetGripFn>("CEntGetGrip");
  for (int i = 0, n = GetNumGrips(); f && i < n; ++i) f(m_dwg, this, i, &pts[i].x, &pts[i].y, &pts[i].z);
}

int CEntCustom::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= GetNumGrips()) return 0;
  if (auto f = Callback<vdCEntGetGripFn>("CEntGetGrip")) f(m_dwg, this, index, &pt->x, &pt->y, &pt->z);
  if (kind) *kind = 1;
  return 1;
}

void CEntCustom::GetName(char* buf) const {
  buf[0] = 0;
  vdClearReturn();
  if (auto f = Callback<vdCEntNotifyFn>("CEntGetName")) {
    f(m_dwg, const_cast<CEntCustom*>(this));
    const char* r = vdGetReturnStr();
    if (r && r[0]) std::snprintf(buf, 512, "%s", r);
  }
  if (!buf[0]) std::snprintf(buf, 512, "%s", vdLoadString(28529));
}

void CEntCustom::Draw(CDisplay* disp, int mode) {
  auto f = Callback<vdCEntDisplayFn>("CEntDisplay");
  if (!f) return;
  // The host gives the entity its look through the direct drawing exports: the
  // display is published for the call (building primitives in mode 0, drawn at
  // once otherwise), then whatever was published before is again.
  auto& engine = vdEngine();
  CDisplay* const saved = engine.published;
  const int savedMode = engine.published_mode, savedTemporary = engine.draw_temporary;
  vdPublishDisplay(disp, mode, 1);
  f(m_dwg, this, mode, disp);
  vdPublishDisplay(saved, savedMode, savedTemporary);
}

// The host changes the data; a preview draws the changed entity and puts back the
// data exactly as it was, size included. The preview is drawn as the other
// entities' are (in the entity's colour, into the figure the edit collects or
// the eye being drawn), the host's display callback running in mode 1.
template <class F>
void CEntCustom::Edit(CDisplay* disp, F&& call) {
  std::vector<uint8_t> before = m_data;
  call();
  if (disp) {
    vdDrawPreview(disp, this);
    m_data = std::move(before);
  } else {
    SetModified(1);
  }
}

void CEntCustom::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntCustom::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  Edit(disp, [&] {
    if (auto f = Callback<vdCEntMoveGripFn>("CEntMoveGrip"))
      for (int i = 0; i < count; ++i) f(m_dwg, this, idx[i], dx, dy, dz);
  });
}

void CEntCustom::Move(CDisplay* disp, double dx, double dy, double dz) {
  Edit(disp, [&] {
    if (auto f = Callback<vdCEntMoveFn>("CEntMove")) f(m_dwg, this, dx, dy, dz);
  });
}

void CEntCustom::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  const MPOINT c = centre ? *centre : MPOINT{}, a = axis ? *axis : MPOINT{0, 0, 1};
  Edit(disp, [&] {
    if (auto f = Callback<vdCEntRotateFn>("CEntRotate")) f(m_dwg, this, c.x, c.y, c.z, angle, a.x, a.y, a.z);
  });
}

void CEntCustom::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& fs) {
  // Without a base point the others scale about the origin; the host gets the origin.
  const MPOINT b = base ? *base : MPOINT{};
  Edit(disp, [&] {
    if (auto f = Callback<vdCEntScaleFn>("CEntScale")) f(m_dwg, this, b.x, b.y, b.z, fs.x, fs.y, fs.z);
  });
}

void CEntCustom::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Edit(disp, [&] {
    const MPOINT p = MirrorPlane(plane);
    double n[3] = {p.x, p.y, p.z};
    if (auto f = Callback<vdCEntMirrorFn>("CEntMirror")) f(m_dwg, this, slope, intercept, n);
  });
}

CEntCustom* CLayer::NewCustom(uint32_t id, int type) {
  return static_cast<CEntCustom*>(AppendEntity(new CEntCustom(id, type, m_dwg)));
}

void vdCustomEntityTypeName(const CEntity* e, char* out) {
  char name[512];
  static_cast<const CEntCustom*>(e)->GetName(name);
  std::snprintf(out, 320, "%.319s", name);  // cut to the caller's 320 bytes
}
