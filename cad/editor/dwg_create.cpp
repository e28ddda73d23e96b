// Creation of entities on the current layer with the current properties.
#include <cmath>
#include <vector>

#include "db/block.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "editor/dwg_edit.h"

// Falls back to the world Z axis when the drawing has no current UCS, so callers can set a normal
// without a check of their own.
MPOINT vdCurUcsZ(const CDwgEdit* d) {
  CCADUCS* u = d->GetCurUCS();
  return u ? u->GetZAxis() : MPOINT{0, 0, 1};
}

// Block-edit handling: a line, polyline, curve, text or custom entity created
// while a block is edited joins the block (it stays on its layer as well).
void vdJoinEditedBlock(CDwgEdit* d, CEntity* e) {
  if (!d->edit_block) return;
  e->SetModified(0);
  e->SetInBlock(1);
  d->edit_block->AddEntity(e);
}

namespace {
MPOINT UcsZ(const CDwgEdit* d) { return vdCurUcsZ(d); }
void JoinEditedBlock(CDwgEdit* d, CEntity* e) { vdJoinEditedBlock(d, e); }
}  // namespace

// Runs right after a creator has made its entity on the layer. The undo hook therefore receives
// the entity before its points, text or normal are filled in and must not rely on them yet.
void CDwgEdit::ApplyCurProps(CEntity* e) {
  e->PutColor(static_cast<int16_t>(cur_color));
  e->SetPageID(cur_page_id);
  CLinetype* lt = GetCurLinetype();
  e->PutLinetypeID(lt ? lt->GetID() : kVdIdStandard);
  e->PutLineweight(static_cast<int16_t>(cur_lweight));
  if (vdEngine().undo_push_create) vdEngine().undo_push_create(this, e);
  modified = 1;
}

CEntLine* CDwgEdit::AddLine(MPOINT a, MPOINT b) {
  uint32_t id = NextEntityID();
  CLayer* l = GetCurLayer();
  if (!l) return nullptr;
  CEntLine* e = l->NewLine(id, 0);
  ApplyCurProps(e);
  e->m_p1 = a;
  e->m_p2 = b;
  MPOINT z = UcsZ(this);
  e->SetNormal(z.x, z.y, z.z);
  JoinEditedBlock(this, e);
  // The end of the line becomes both the last point and the point to continue from, and last_dir
  // keeps the angle from a to b for whatever is drawn next.
  last_point = cont_point = b;
  last_dir = vdGetPlaneAngle(a, b, 0);
  return e;
}

// Shared by AddXline (kind 1) and AddRay (kind 2). Here m_p2 holds a direction and not a second
// end point. Unlike AddLine it leaves last_point, cont_point and last_dir alone.
static CEntLine* AddInfinite(CDwgEdit* d, MPOINT base, MPOINT dir, int kind) {
  uint32_t id = d->NextEntityID();
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  CEntLine* e = l->NewLine(id, kind);
  d->ApplyCurProps(e);
  e->m_p1 = base;
  e->m_p2 = dir;
  return e;
}

CEntLine* CDwgEdit::AddXline(MPOINT base, MPOINT dir) { return AddInfinite(this, base, dir, 1); }
CEntLine* CDwgEdit::AddRay(MPOINT base, MPOINT dir) { return AddInfinite(this, base, dir, 2); }

CEntPolyline* CDwgEdit::AddPolyline(const vdVertex* verts, int count, int subtype) {
  if (!verts || count < 2) return nullptr;
  CLayer* l = GetCurLayer();
  if (!l) return nullptr;
  CEntPolyline* e = l->NewPolyline(NextEntityID(), subtype);
  ApplyCurProps(e);
  e->SetVertices(verts, count, true);
  MPOINT z = UcsZ(this);
  e->SetNormal(z.x, z.y, z.z);
  // Bulged segments are arcs in the plane of the normal, so the height of that plane is needed as
  // well. It is the z of the first vertex in object coordinates: with normal (0,0,1) and a first
  // vertex at z = 5 the elevation is 5.
  if (e->HasBulges()) {
    MPOINT p{verts[0].x, verts[0].y, verts[0].z};
    WcsToOcs(&p, 1, z);
    e->m_elevation = p.z;
  }
  JoinEditedBlock(this, e);
  e->GetLastVertex(&last_point);
  cont_point = last_point;
  last_dir = e->GetLastAngle();
  return e;
}

CEntPoint* CDwgEdit::AddPoint(MPOINT p) {
  CLayer* l = GetCurLayer();
  if (!l) return nullptr;
  CEntPoint* e = l->NewPoint(NextEntityID());
  ApplyCurProps(e);
  e->m_pt = p;
  if (CPntStyle* ps = GetCurPntStyle()) {
    CDwgEdit* active = vdEngine().active_editor;
    // This drawing stands in as the active editor only while the style id is put; the former one
    // is restored straight after.
    vdEngine().active_editor = this;
    e->PutStyleID(static_cast<int32_t>(ps->GetID()));
    vdEngine().active_editor = active;
    e->PutTextX(static_cast<float>(ps->m_textHeight));
    // The label offset is one text height right and one down: a height of 2.5 gives (2.5, -2.5).
    e->PutTextY(static_cast<float>(-ps->m_textHeight));
  } else {
    e->m_styleId = 0;
  }
  return e;
}

CEntText* CDwgEdit::AddText(MPOINT p, const char* text, MPOINT normal, MPOINT dir) {
  return AddText(p, text, text_params, normal, dir);
}

CEntText* CDwgEdit::AddText(MPOINT p, const char* text, const vdTextParams& tp, MPOINT normal, MPOINT dir) {
  CLayer* l = GetCurLayer();
  if (!l) return nullptr;
  CDwgEdit* active = vdEngine().active_editor;
  vdEngine().active_editor = this;  // the alignment looks the text style up in this drawing
  CEntText* e = l->NewText(NextEntityID(), 0);
  ApplyCurProps(e);
  e->PutText(text ? text : "");
  e->SetParams(tp);
  e->PutPoint(p);
  CCADUCS* u = GetCurUCS();
  e->m_ucsId = u ? u->GetID() : kVdIdStandard;
  e->SetNormal(normal.x, normal.y, normal.z);
  e->SetXAxis(dir.x, dir.y, dir.z);
  JoinEditedBlock(this, e);
  vdEngine().active_editor = active;
  return e;
}

// The caller must provide room for as many points as there are sides. The result is 1 even for
// zero or fewer sides, where out stays untouched.
int CDwgEdit::GetRegularPolygonPoints(int sides, MPOINT c, double a, double r, bool inscribed, MPOINT* out) const {
  if (sides <= 0) return 1;
  // For a circumscribed polygon r reaches the middle of a side, so the corners lie further out and
  // half a step round. Four sides with r = 1 give a corner radius of 1 / cos(45°), about 1.414,
  // and a start angle 45° larger.
  if (!inscribed) {
    r /= std::cos(kVdPi / sides);
    a += kVdPi / sides;
  }
  CCADUCS* u = GetCurUCS();
  for (int i = 0; i < sides; ++i) {
    vdPlanePolarPointTo(c, &out[i], a, r, 0);
    // The centre and angle are taken in the current UCS; each corner is turned into world
    // coordinates only here.
    if (u) out[i] = u->UCSToWCS(out[i]);
    a += kVdTwoPi / sides;
  }
  return 1;
}

CEntPolyline* CDwgEdit::AddRegularPolygon(int sides, MPOINT centre, double a, double r, bool inscribed) {
  if (sides < 2) return nullptr;
  std::vector<MPOINT> pts(static_cast<size_t>(sides));
  GetRegularPolygonPoints(sides, centre, a, r, inscribed, pts.data());
  std::vector<vdVertex> v;
  for (const MPOINT& p : pts) v.push_back({p.x, p.y, p.z});
  CEntPolyline* e = AddPolyline(v.data(), sides, 2);
  if (!e) return nullptr;
  e->PutClosed(1);
  MPOINT z = UcsZ(this);
  e->SetNormal(z.x, z.y, z.z);
  return e;
}

// For this subtype mesh_m and mesh_n hold the numbers of vertices and faces, not the rows and
// columns of a grid.
CEntPolyline* CDwgEdit::AddPolyface(const vdFace* faces, int nfaces, const vdVertex* verts, int nverts) {
  CLayer* l = GetCurLayer();
  if (!l || !verts || nverts < 1) return nullptr;
  CEntPolyline* e = l->NewPolyline(NextEntityID(), 4);
  ApplyCurProps(e);
  e->SetVertices(verts, nverts, false);
  e->PutFaces(faces, nfaces);
  e->EditExtra().mesh_m = nverts;
  e->EditExtra().mesh_n = nfaces;
  e->EditExtra().dens_m = e->EditExtra().dens_n = 0;
  return e;
}
