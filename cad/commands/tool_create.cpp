/*
 * Adds arcs, circles, ellipses, dimensions, leaders, centre marks, multilines and attribute
 * definitions to a drawing, and computes what such entities would look like before they exist. The
 * creating functions take the current layer, make the entity there with a new id and the current
 * properties, and give null or 0 when something they need is missing. The previews build the same
 * kind of entity on a scratch layer with id 0 and capture its drawing as runs of points. Two scope
 * guards swap the engine's creation hook, so that new entities are gathered into one undo record
 * or not recorded. The rest serves the interactive tools: picking, rubber-band colours, number
 * parsing and formatting, and settings.
 */
#include "commands/tool_create.h"
#include "db/engine_context.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/events.h"
#include "editor/cmd_line.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tool_dialogs.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_dim.h"
#include "db/ent_insert.h"
#include "db/ent_leader.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/ucs.h"
#include "drafcore.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/profile.h"
#include "platform/glshim.h"
#include "render/display.h"

// Always gives a usable direction: when the current UCS's Z axis has no length to normalise, the
// world Z axis stands in, so callers can pass the result straight to the plane conversions.
MPOINT vdUcsNormal(CDwgEdit* d) {
  MPOINT z = vdCurUcsZ(d);
  if (vdNormalize(&z, 0) == 0) z = MPOINT{0, 0, 1};
  return z;
}

namespace {

// Compares component by component with a tolerance of 1e-5, so it expects a unit vector: {0, 0, 2}
// counts as off the Z axis although it points along it.
bool OffZ(const MPOINT& n) { return std::fabs(n.x) > 1e-5 || std::fabs(n.y) > 1e-5 || std::fabs(n.z - 1) > 1e-5; }

// The current UCS's id; the reserved world id when there is none.
uint32_t CurUcsId(CDwgEdit* d) {
  CCADUCS* u = d->GetCurUCS();
  return u ? u->GetID() : kVdIdStandard;
}

}  // namespace

// Common maker behind vdAddCircle (kind 1), vdAddArc (2) and vdAddEllipse (3). The centre comes in
// world coordinates and is stored in the plane system of n. Radii and sweep are not checked here;
// the three callers refuse bad ones first.
CEntArc* vdNewArcFamily(CDwgEdit* d, int kind, MPOINT centre, double rx, double ry, double start, double sweep,
                        double rotation, MPOINT n) {
  CLayer* l = d ? d->GetCurLayer() : nullptr;
  if (!l) return nullptr;
  // A normal without length falls back to world Z. It is a by-value copy, so the caller's vector
  // stays as it was.
  if (vdNormalize(&n, 0) == 0) n = MPOINT{0, 0, 1};
  CEntArc* a = l->NewArc(d->NextEntityID(), kind);
  if (!a) return nullptr;
  d->ApplyCurProps(a);
  // For a normal along world Z the plane system and the world system coincide, so the conversion
  // is needed only for a tilted plane.
  if (OffZ(n)) d->WcsToOcs(&centre, 1, n);
  a->m_center = centre;
  a->SetNormal(n.x, n.y, n.z);
  a->m_sweep = 0;
  a->PutRadHor(rx);
  a->PutRadVer(ry);
  if (kind == 2) {
    a->PutStartAngle(start);
    a->PutAngle(sweep);
  }
  if (kind == 3) a->PutRotAngle(rotation);
  vdJoinEditedBlock(d, a);
  // Only an arc has an end to continue from. Its end point and leaving direction are kept in the
  // drawing for whatever is drawn next; circles and ellipses leave these values untouched.
  if (kind == 2) {
    a->GetEndPoint(&d->last_point);
    d->cont_point = d->last_point;
    // The tangent stands square to the radius, on the side the arc runs to: an arc ending at angle
    // 0 leaves at +90 degrees with a positive sweep and at -90 degrees with a negative one, before
    // normalising.
    d->last_dir = vdNormalizeAngle(a->GetEndAngle() + (sweep > 0 ? kVdPi / 2 : -kVdPi / 2));
  }
  return a;
}

CEntArc* vdAddArc(CDwgEdit* d, MPOINT c, double r, double start, double sweep, MPOINT n) {
  // Written as !(r > 0) so that a NaN radius is refused along with zero and negative ones. The
  // sweep keeps its sign, which gives the direction of the arc.
  if (!d || !(r > 0) || sweep == 0) return nullptr;
  return vdNewArcFamily(d, 2, c, r, r, vdNormalizeAngle(start), sweep, 0, n);
}

CEntArc* vdAddCircle(CDwgEdit* d, MPOINT c, double r, MPOINT n) {
  if (!d || !(r > 0)) return nullptr;
  return vdNewArcFamily(d, 1, c, r, r, 0, 0, 0, n);
}

CEntArc* vdAddEllipse(CDwgEdit* d, MPOINT c, double r1, double r2, double rotation, MPOINT n) {
  if (!d || !(r1 > 0) || !(r2 > 0)) return nullptr;
  return vdNewArcFamily(d, 3, c, r1, r2, 0, 0, vdNormalizeAngle(rotation), n);
}

// The points are world points. They are turned into the plane system of n, solved there in x and y
// only, and the centre is turned back, because vdAddCircle and vdAddArc expect a world centre and
// convert it again themselves.
CEntArc* vdAddArc3P(CDwgEdit* d, const MPOINT p[3], MPOINT n, bool circle, bool mean_z) {
  if (!d) return nullptr;
  if (vdNormalize(&n, 0) == 0) n = MPOINT{0, 0, 1};
  MPOINT q[3] = {p[0], p[1], p[2]};
  d->WcsToOcs(q, 3, n);
  double cx, cy, r, start, sweep;
  // start and sweep are filled only by the arc branch, and only the arc result at the end reads
  // them.
  if (circle) {
    if (!vdCircle3P(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, &cx, &cy, &r)) return nullptr;
    // Collinear points put the centre out at infinity.
    if (!std::isfinite(r) || r > 1e12) return nullptr;
  } else if (!vdArc3PSweep(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, &cx, &cy, &r, &start, &sweep)) {
    return nullptr;
  }
  // Points of different elevation still give a flat figure: with elevations 0, 3 and 6 it lies at
  // 3 when mean_z is set, else at 0, the elevation of the first point.
  MPOINT c{cx, cy, mean_z ? (q[0].z + q[1].z + q[2].z) / 3 : q[0].z};
  d->OcsToWcs(&c, 1, n);
  return circle ? vdAddCircle(d, c, r, n) : vdAddArc(d, c, r, start, sweep, n);
}

namespace {

// The dimension style of a new dimension and, unless it is extended, the UCS's
// Z axis and id.
void PutDimStyleAndUcs(CDwgEdit* d, CEntDim* e, bool extended) {
  // The style is used without a test, so a caller must first make sure there is a current
  // dimension style, as vdNewDim and vdPreviewDim do.
  e->PutStyleID(d->GetCurDimStyle()->GetID());
  if (!extended) {
    MPOINT z = vdUcsNormal(d);
    e->SetNormal(z.x, z.y, z.z);
    e->m_ucsId = CurUcsId(d);
  }
}

}  // namespace

// The checks for a dimension style and a layer come before NextEntityID, so a refused call asks
// for no id and leaves the drawing as it was.
CEntDim* vdNewDim(CDwgEdit* d, int kind, const MPOINT* pts, double rotation, int ordinate_x, bool extended) {
  if (!d || !d->GetCurDimStyle()) return nullptr;
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  CEntDim* e = l->NewDim(d->NextEntityID(), kind, pts, rotation, ordinate_x, extended);
  d->ApplyCurProps(e);
  PutDimStyleAndUcs(d, e, extended);
  return e;
}

CEntDim* vdAddDim(CDwgEdit* d, int kind, const MPOINT* pts, double rotation, bool extended) {
  // The -1 stands in the ordinate_x place; a caller that has to choose that value goes to vdNewDim
  // directly.
  return vdNewDim(d, kind, pts, rotation, -1, extended);
}

namespace {

// A temporary entity of a preview takes the current layer, colour and page, as a new one would.
void StampPreview(CDwgEdit* d, CEntity* e) {
  // Without a current layer the entity keeps the layer id it was made with.
  if (CLayer* cur = d->GetCurLayer()) e->m_layerId = cur->GetID();
  e->PutColor(static_cast<int16_t>(d->cur_color));
  e->SetPageID(d->cur_page_id);
}

// What a temporary entity draws, as runs of world points (nothing enters the lists).
std::vector<std::vector<MPOINT>> DrawnRuns(CDwgEdit* d, CEntity* e) {
  std::vector<std::vector<MPOINT>> runs;
  // The capture has to be open before the regeneration starts, since it is what directs the drawn
  // output into runs.
  vdCaptureScope capture(&runs);
  vdRegenEntity(d, vdViewOf(d)->disp, e);
  return runs;
}

}  // namespace

std::vector<std::vector<MPOINT>> vdPreviewDim(CDwgEdit* d, int kind, const MPOINT* pts, double rotation,
                                              bool extended) {
  if (!d || !d->GetCurDimStyle()) return {};
  CLayer* cur = d->GetCurLayer();
  // The two angular kinds are refused without a current layer; the other kinds are still
  // previewed, with the reserved standard id as their layer.
  if (!cur && (kind == kDimAngular2L || kind == kDimAngular3P)) return {};
  // Built apart from the drawing: no undo record, no id, nothing marked modified.
  CLayer scratch(0, nullptr);
  CEntDim* e = scratch.NewDim(0, kind, pts, rotation, -1, extended);
  if (!e) return {};
  e->m_layerId = cur ? cur->GetID() : kVdIdStandard;
  e->PutColor(static_cast<int16_t>(d->cur_color));
  e->SetPageID(d->cur_page_id);
  PutDimStyleAndUcs(d, e, extended);
  // The result holds plain points, so nothing in it refers to the scratch layer, which ends with
  // this function.
  return DrawnRuns(d, e);
}

CEntLeader* vdAddLeader(CDwgEdit* d, const std::vector<MPOINT>& v, const char* text) {
  // A leader needs at least two vertices, and a dimension style because its id is read below. A
  // null text is allowed and becomes an empty one.
  if (!d || !d->GetCurDimStyle() || v.size() < 2) return nullptr;
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  CEntLeader* e = l->NewLeader(d->NextEntityID(), v.data(), int(v.size()), text ? text : "");
  d->ApplyCurProps(e);
  e->PutDimStyleID(int32_t(d->GetCurDimStyle()->GetID()));
  MPOINT z = vdUcsNormal(d);
  e->SetNormal(z.x, z.y, z.z);
  e->m_ucsId = CurUcsId(d);
  return e;
}

// The normal comes from the caller here, whereas vdAddLeader takes the current UCS's Z axis; the
// preview matches the finished leader only if the caller passes that same direction.
std::vector<std::vector<MPOINT>> vdPreviewLeader(CDwgEdit* d, const std::vector<MPOINT>& v, const char* text,
                                                 const MPOINT& normal) {
  if (!d || !d->GetCurDimStyle() || !d->GetCurLinetype() || v.size() < 2) return {};
  CLayer scratch(0, nullptr);  // apart from the drawing, as the dimension previews
  CEntLeader* e = scratch.NewLeader(0, v.data(), int(v.size()), text ? text : "");
  if (!e) return {};
  e->PutDimStyleID(int32_t(d->GetCurDimStyle()->GetID()));
  e->m_ltypeId = d->GetCurLinetype()->GetID();
  e->PutColor(static_cast<int16_t>(d->cur_color));
  e->SetPageID(d->cur_page_id);
  e->SetNormal(normal.x, normal.y, normal.z);
  return DrawnRuns(d, e);
}

// Here c is given in the plane system of the current UCS normal, not in world coordinates: the
// segments are laid out around it in x and y and converted with vdFromOcs only when the lines are
// made. Gives 1 when the mark was made.
int vdAddCenterMark(CDwgEdit* d, const MPOINT& c, double r) {
  CDimStyle* st = d ? d->GetCurDimStyle() : nullptr;
  if (!st) return 0;
  // The style's size holds two things: its magnitude is the half length of the cross, and a
  // negative sign asks for centre lines as well. Zero means no mark.
  const double s = st->CenterMarkSize(), a = std::fabs(s);
  if (a == 0) return 0;
  CLayer* l = d->GetCurLayer();
  if (!l) return 0;
  const MPOINT n = vdUcsNormal(d);
  std::vector<std::pair<MPOINT, MPOINT>> segs = {{{c.x - a, c.y, c.z}, {c.x + a, c.y, c.z}},
                                                 {{c.x, c.y - a, c.z}, {c.x, c.y + a, c.z}}};
  // Each centre line runs from r + a to 2a from the centre, leaving a gap of a beside the cross.
  // With size -2 and radius 10 the cross reaches 2, and the lines span 4 to 12.
  if (s < 0) {
    segs.push_back({{c.x, c.y - (r + a), c.z}, {c.x, c.y - 2 * a, c.z}});
    segs.push_back({{c.x, c.y + r + a, c.z}, {c.x, c.y + 2 * a, c.z}});
    segs.push_back({{c.x - (r + a), c.y, c.z}, {c.x - 2 * a, c.y, c.z}});
    segs.push_back({{c.x + r + a, c.y, c.z}, {c.x + 2 * a, c.y, c.z}});
  }
  for (auto& sg : segs) {
    CEntLine* e = l->NewLine(d->NextEntityID(), 0);
    d->ApplyCurProps(e);
    e->m_p1 = vdFromOcs(sg.first, n);
    e->m_p2 = vdFromOcs(sg.second, n);
    e->SetNormal(n.x, n.y, n.z);
    e->m_ucsId = CurUcsId(d);
    // Comes after ApplyCurProps so that the dimension style's colour replaces the current one.
    e->PutColor(st->Color(2));
  }
  return 1;
}

CEntMline* vdAddMline(CDwgEdit* d, const std::vector<MPOINT>& v, int closed) {
  if (!d || v.size() < 2) return nullptr;
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  CEntMline* m = l->NewMline(d->NextEntityID());
  d->ApplyCurProps(m);
  // The style is optional: without a current one the multiline keeps the style it was made with.
  if (CMlineStyle* st = d->GetCurMlineStyle()) m->PutStyleID(int32_t(st->GetID()));
  m->SetVertices(v.data(), uint32_t(v.size()));
  // The scale and justification the multiline style dialog set for new multilines.
  m->PutScale(vdDrawingState(d)->mline_scale);
  m->PutJust(int16_t(vdDrawingState(d)->mline_just));
  m->PutClosed(closed ? 1 : 0);
  MPOINT z = vdUcsNormal(d);
  m->SetNormal(z.x, z.y, z.z);
  return m;
}

// Style, scale, justification and closing are set as in vdAddMline; a change to one of the two
// functions belongs in the other, or the preview will differ from the multiline that is made.
std::vector<std::vector<MPOINT>> vdPreviewMline(CDwgEdit* d, const std::vector<MPOINT>& v, int closed) {
  if (!d || v.size() < 2) return {};
  CLayer scratch(0, nullptr);  // apart from the drawing, as the dimension previews
  CEntMline* m = scratch.NewMline(0);
  if (!m) return {};
  StampPreview(d, m);
  if (CMlineStyle* st = d->GetCurMlineStyle()) m->PutStyleID(int32_t(st->GetID()));
  m->SetVertices(v.data(), uint32_t(v.size()));
  m->PutScale(vdDrawingState(d)->mline_scale);
  m->PutJust(int16_t(vdDrawingState(d)->mline_just));
  m->PutClosed(closed ? 1 : 0);
  const MPOINT z = vdUcsNormal(d);
  m->SetNormal(z.x, z.y, z.z);
  m->m_ucsId = CurUcsId(d);
  return DrawnRuns(d, m);
}

std::vector<std::vector<MPOINT>> vdPreviewInsert(CDwgEdit* d, const vdInsertParams& p) {
  // An unknown block id gives an empty preview, so a tool can show the result without testing for
  // the block itself.
  if (!d || !d->GetBlockByID(p.block_id)) return {};
  CLayer scratch(0, nullptr);  // apart from the drawing, as the other previews
  CEntInsBlock* ins = scratch.NewInsBlock(0);
  if (!ins) return {};
  StampPreview(d, ins);
  if (CLinetype* lt = d->GetCurLinetype()) ins->m_ltypeId = lt->GetID();
  ins->m_blockId = int32_t(p.block_id);
  ins->m_point = p.point;
  ins->m_scale = {p.scale_x, p.scale_y, p.scale_z};
  ins->m_angle = p.angle;
  // Clamped before narrowing to 16 bits: 0 becomes 1, so that one insert shows, and 70000 becomes
  // 10000, where the cast alone would give 4464. The upper bound also limits how much one preview
  // draws.
  ins->m_rows = int16_t(std::clamp<uint32_t>(p.rows, 1, 10000));
  ins->m_cols = int16_t(std::clamp<uint32_t>(p.cols, 1, 10000));
  ins->m_rowDist = p.row_dist;
  ins->m_colDist = p.col_dist;
  const MPOINT z = vdUcsNormal(d);
  ins->SetNormal(z.x, z.y, z.z);
  return DrawnRuns(d, ins);
}

CEntAttrib* vdAddAttdef(CDwgEdit* d, const CEntAttrib& src) {
  CLayer* l = d ? d->GetCurLayer() : nullptr;
  if (!l) return nullptr;
  // Copies src under a new id, so the caller keeps its own object and can go on editing it, as the
  // attribute tool does with its member.
  auto* a = static_cast<CEntAttrib*>(l->AppendEntity(new CEntAttrib(d->NextEntityID(), src)));
  // Layer and flags are set outright rather than left to whatever the copy brought along from src.
  a->m_layerId = l->GetID();
  a->m_flags = 0;
  d->ApplyCurProps(a);
  return a;
}

// ------------------------------------------------------------------ undo group

namespace {
// Serves as the engine's creation hook while a vdCreateGroup lives. Only the entity reported last
// is remembered, so repeats are dropped when they follow each other: A, A, B records A and B.
void GroupCollect(CDwgEdit* d, CEntity* e) {
  // An entity reported twice is recorded once.
  if (e == vdEngine().group_last) return;
  vdEngine().group_last = e;
  CUndoData data;
  data.entity = e;
  vdCmdOf(d)->undo.AddData(data);
}
}  // namespace

// Opens a group that lasts as long as the object. The previous hook is kept and put back at the
// end, so groups must end in the reverse order of their start, as scoped objects do.
vdCreateGroup::vdCreateGroup(CDwgEdit* d) : m_dwg(d), m_prev(vdEngine().undo_push_create) {
  vdCmdOf(d);
  // Cleared so that an entity remembered from an earlier group is not taken for a repeat and left
  // out of this one.
  vdEngine().group_last = nullptr;
  vdEngine().undo_push_create = GroupCollect;
}

vdCreateGroup::~vdCreateGroup() {
  vdEngine().undo_push_create = m_prev;
  vdEngine().group_last = nullptr;
  // Turns everything collected since the constructor into one undo record. A caller that wants the
  // record complete before going on closes the scope first, as the block insertion tool does with
  // its inner braces.
  vdCmdOf(m_dwg)->undo.PushCreateList();
}

// While this object lives there is no creation hook, so new entities are not handed to the undo
// collection; the destructor puts back the hook that was there, be it a group's or none.
vdCreateUnrecorded::vdCreateUnrecorded() : m_prev(vdEngine().undo_push_create) {
  vdEngine().undo_push_create = nullptr;
}

vdCreateUnrecorded::~vdCreateUnrecorded() { vdEngine().undo_push_create = m_prev; }

// ------------------------------------------------------------------ tool helpers

void vdToolCreated(CCmdTool* t, CEntity* e) {
  // The entity is regenerated before the creation event goes out, so its handlers run with the
  // display already built; the repaint is requested last, after they are done.
  vdRegen(t->dwg, nullptr, false);
  vdFireEntCreate(t->dwg, e);
  vdInvalidate(t->dwg, t->wnd);
}

// Picks at the tool's current model point with the pick box size; callers test for null, which
// means nothing was hit.
CEntity* vdToolPick(CCmdTool* t, bool anyLayer) { return vdPickEntity(t->dwg, t->model_pt, vdPickBoxPixels(), anyLayer); }

unsigned vdToolBandColor(CDwgEdit* d) {
  int c = d->cur_color;
  // 256 means by layer. A layer's colour can be negative, the usual mark of a layer that is off,
  // hence the absolute value: -3 gives colour 3. By block (0) and values above 255 have no palette
  // entry of their own here and show as 7.
  if (c == 256) {
    CLayer* l = d->GetCurLayer();
    c = l ? std::abs(l->m_color) : 7;
  }
  if (c == 0 || c > 255) c = 7;
  return CadColorGetRGB(c);
}

// True for a stereo view or for draw targets 1 and 2. The tools' Redraw methods test it before
// drawing their figures through the eye helpers.
bool vdToolEyeView(const CCmdTool* t) {
  const vdEditView* v = vdViewOf(t->dwg);
  const int target = v->disp->GetDrawTarget();
  return v->stereoType != -1 || target == 1 || target == 2;
}

bool vdToolCad2dView(const CCmdTool* t) { return vdViewOf(t->dwg)->disp->GetDrawTarget() == 3; }

void vdToolEyeLine(CCmdTool* t, const MPOINT& a, const MPOINT& b, unsigned rgb) {
  // The current colour is OpenGL state and applies to what follows, so it has to be set before the
  // line is drawn.
  gls::Color3ub(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  vdViewOf(t->dwg)->disp->DrawRubberLine(a, b);
  gls::Color3ub(255, 255, 255);  // white again, as the view draws
}

// The text acts as a printf format and may hold anything, so it reaches snprintf only with exactly
// one conversion, and that one for a double. "W %.2f" with 1.5 gives "W 1.50". Otherwise the first
// conversion is cut out and the number put in its place: "%d mm" becomes the number and " mm", and
// further conversions stay as text.
std::string vdFormatHostDouble(const std::string& text, double v) {
  // The conversions of the text; "%%" is a plain percent sign.
  size_t at = std::string::npos, end = 0;
  int conversions = 0;
  bool fits = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t k = i + 1;
    while (k < text.size() && std::strchr("-+ #0", text[k])) ++k;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
    if (k < text.size() && text[k] == '.') {
      ++k;
      while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
    }
    if (k < text.size() && text[k] == 'l') ++k;
    // The length limit keeps out overlong width and precision digits; "%08.3f" has k - i = 5 and
    // passes.
    const bool dbl = k < text.size() && std::strchr("fFeEgG", text[k]) && k - i < 16;
    if (++conversions == 1) {
      at = i;
      end = k < text.size() ? k + 1 : k;
      fits = dbl;
    }
    // Scanning goes on behind the conversion letter, so no part of a conversion is counted twice.
    i = k;
  }
  if (conversions == 0) return text;
  if (conversions == 1 && fits && text.size() < 400) {
    char buf[512];
    std::snprintf(buf, sizeof buf, text.c_str(), v);
    return buf;
  }
  return text.substr(0, at) + vdNumText(v, 4) + text.substr(end);
}

// Gives 1 and writes *v only for a complete, finite number; on 0 the caller's value is untouched.
// Blanks around it are dropped, so " 12.5e-1 " reads as 1.25.
int vdParseNumber(const char* text, double* v) {
  if (!text || !v) return 0;
  std::string t(text);
  const size_t first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
  if (first == std::string::npos) return 0;
  t = t.substr(first, last - first + 1);
  if (t.size() > 1023) return 0;
  // Digits, at most one point, at most one exponent mark (not last), a sign
  // only first or right after the exponent mark.
  int points = 0, exps = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') continue;
    if (c == 'e' || c == 'E') {
      if (++exps > 1 || i + 1 == t.size()) return 0;
    } else if (c == '+' || c == '-') {
      if (i != 0 && t[i - 1] != 'e' && t[i - 1] != 'E') return 0;
    } else if (c == '.') {
      // Letters other than the exponent mark are refused below, which keeps out forms strtod
      // itself would accept, such as "inf", "nan" and "0x10". Other punctuation passes this loop
      // and is left to the check that strtod read the whole text.
      if (++points > 1) return 0;
    } else if (!std::ispunct(static_cast<unsigned char>(c))) {
      return 0;
    }
  }
  // The whole text is the number: one that stops early ("1,5") is refused
  // rather than read as its first part.
  char* end = nullptr;
  const double x = std::strtod(t.c_str(), &end);
  // Also catches what the loop lets by: "1e+" stops at the "e", and "1e999" overflows to infinity.
  if (end == t.c_str() || *end || !std::isfinite(x)) return 0;
  *v = x;
  return 1;
}

// Takes an optional sign and decimal digits, without blanks. v may be null when the caller only
// wants to know whether the text is an integer.
int vdParseInt(const char* text, int* v) {
  if (!text) return 0;
  const char* p = text;
  if (!*p) return 0;
  if (*p == '+' || *p == '-') ++p;  // a lone sign reads as 0
  for (const char* q = p; *q; ++q)
    if (*q < '0' || *q > '9') return 0;
  long x = std::strtol(text, nullptr, 10);
  // The range is symmetric, so -2147483648 is refused although an int could hold it.
  if (x > 2147483647L || x < -2147483647L) return 0;
  if (v) *v = int(x);
  return 1;
}

std::string vdToolSetting(CDwgEdit* d, const char* section, const char* key, const char* def) {
  // A drawing without a settings file reads the default for every key, and vdToolWriteSetting then
  // drops the value silently.
  if (d->settings_path.empty()) return def;
  return vdProfileGetString(d->settings_path, section, key, def);
}

void vdToolWriteSetting(CDwgEdit* d, const char* section, const char* key, const char* value) {
  if (!d->settings_path.empty()) vdProfileWriteString(d->settings_path, section, key, value);
}

