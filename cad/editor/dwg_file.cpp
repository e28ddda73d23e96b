// Opening and saving drawings, memory images and the drawing's file name.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/block.h"
#include "db/codepage.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "db/ent_insert.h"
#include "db/xref.h"
#include "db/vec_stream.h"
#include "editor/drawing_observer.h"
#include "editor/dwg_edit.h"
#include "editor/dwg_io.h"
#include "editor/edit_view.h"
#include "db/file_utils.h"
#include "platform/host_provider.h"
#include "render/display.h"

namespace fs = std::filesystem;

namespace {
// The drawings being opened on this thread, outermost first. A drawing that an
// open reaches again while it is still being read (external references that
// refer back) is refused, which cuts the cycle.
thread_local std::vector<std::string> t_opening;

class OpenGuard {
 public:
  explicit OpenGuard(const std::string& path) {
    std::error_code ec;
    key_ = fs::weakly_canonical(path, ec).string();
    for (const std::string& p : t_opening)
      if (p == key_) return;
    t_opening.push_back(key_);
    entered_ = true;
  }
  ~OpenGuard() {
    if (entered_) t_opening.pop_back();
  }
  bool entered() const { return entered_; }

 private:
  std::string key_;
  bool entered_ = false;
};

bool IsNativeExt(const std::string& path) {
  std::string e = vdGetFileExt(path);
  if (e == "vec") return true;
  std::string native = vdLoadString(10);
  return native != "?" && vdStrICmp(e.c_str(), native.c_str()) == 0;
}
}  // namespace

std::string CDwgEdit::DefaultFileName() const {
  std::string base = vdLoadString(104);
  std::string ext = vdLoadString(10);
  if (base == "?") base = "Drawing";
  if (ext == "?") ext = "vec";
  return base + "." + ext;
}

void CDwgEdit::PutFileName(const char* path, int keep) {
  if (keep && saved_path.empty()) saved_path = m_filePath;
  std::string p = path ? path : "";
  if (!vdGetFilePath(p, false).empty()) {
    m_filePath = p;
  } else {
    std::error_code ec;
    m_filePath = fs::current_path(ec).string() + "/" + p;
  }
}

void CDwgEdit::SetDefaultFileName() { PutFileName(DefaultFileName().c_str()); }

std::string CDwgEdit::GetShortFileName() const { return vdGetFileName(m_filePath, true); }

void CDwgEdit::TakeDrawing(CDwgEdit* src) {
  ForgetEntities();
  std::swap(m_tables, src->m_tables);
  std::swap(m_readNotes, src->m_readNotes);
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) static_cast<CLayer*>(r)->BindDrawing(this);
  for (CTableRec* r = ucss()->First(); r; r = CTable::Next(r)) static_cast<CCADUCS*>(r)->m_dwg = this;
  for (CTableRec* r = src->layers()->First(); r; r = CTable::Next(r)) static_cast<CLayer*>(r)->BindDrawing(src);
  for (CTableRec* r = src->ucss()->First(); r; r = CTable::Next(r)) static_cast<CCADUCS*>(r)->m_dwg = src;
  ++vdEngine().entity_epoch;
  m_walkLayer = nullptr;
  m_walkEnt = nullptr;
  edit_block = nullptr;
  std::swap(m_exData, src->m_exData);
  std::swap(m_descr, src->m_descr);
  m_nextEntityId = src->m_nextEntityId;
  cur_color = src->cur_color;
  cur_lweight = src->cur_lweight;
  hatch_regen = src->hatch_regen;
  lw_display = src->lw_display;
  lw_scale = src->lw_scale;
  lw_default = src->lw_default;
  text_params = src->text_params;
  dist_factor = src->dist_factor;
  dist_measured = src->dist_measured;
  dist_true = src->dist_true;
  std::memcpy(grid_size, src->grid_size, sizeof grid_size);
  std::memcpy(grid_bold, src->grid_bold, sizeof grid_bold);
  grid_shown = src->grid_shown;
  grid_snap = src->grid_snap;
  ltscale = src->ltscale;
  pnt_mode = src->pnt_mode;
  pnt_size = src->pnt_size;
  view_page = src->view_page;
  view_preset = src->view_preset;
  view_reserved = src->view_reserved;
  view_point = src->view_point;
  view_target = src->view_target;
  view_rot = src->view_rot;
  view_extra = src->view_extra;
  std::memcpy(view_window, src->view_window, sizeof view_window);
  std::memcpy(geo_value, src->geo_value, sizeof geo_value);
  std::memcpy(geo_entity, src->geo_entity, sizeof geo_entity);
  vdCopyFileSnapSettings(*vdDrawingState(src), vdDrawingState(this));
  vdEngine().drawings.erase(src);  // the reading editor's settings go with it
  std::memcpy(class_visible, src->class_visible, sizeof class_visible);
  std::memcpy(class_color, src->class_color, sizeof class_color);
  for (int i = 0; i < 256; ++i) class_name[i] = src->class_name[i];
  cur_page_id = src->cur_page_id;
  read_entity_total = src->read_entity_total;
}

namespace {
// The extents of the current page as the display measures it: a paper page starts
// from its sheet, model space from its first entity, and an empty model space is
// 0..100 both ways. Entities are added one by one, so that a walk over the drawing
// made for other reasons can measure the page on the way.
class PageExtents {
 public:
  explicit PageExtents(CDwgEdit* d) : m_dwg(d) {
    const CPage* page = d->GetCurPage();
    m_started = page && !page->IsStandard() && page->m_width >= 2 && page->m_height >= 2;
    if (m_started) m_hi = {double(page->m_width), double(page->m_height), 0};
  }
  static bool Counts(const CLayer* l) { return !l->IsDeleted() && l->IsShown(); }
  // e lies on a layer that Counts.
  void Add(CEntity* e) {
    MPOINT mn, mx;
    if (e->IsDeleted() || e->IsInBlock() || e->m_pageId != m_dwg->cur_page_id || !e->GetExtents(m_dwg, &mn, &mx))
      return;
    AddBox(mn, mx);
  }
  // The extents of entities that were measured already (the order does not matter).
  void AddBox(const MPOINT& mn, const MPOINT& mx) {
    if (!m_started) {
      m_lo = mn;
      m_hi = mx;
      m_started = true;
    }
    m_lo = {std::min(m_lo.x, mn.x), std::min(m_lo.y, mn.y), 0};
    m_hi = {std::max(m_hi.x, mx.x), std::max(m_hi.y, mx.y), 0};
  }
  void Result(double out[4]) const {
    out[0] = m_lo.x;
    out[1] = m_hi.y;
    out[2] = m_hi.x;
    out[3] = m_lo.y;
  }

 private:
  CDwgEdit* m_dwg;
  MPOINT m_lo{0, 0, 0}, m_hi{100, 100, 0};
  bool m_started = false;
};
}  // namespace

namespace {

// Older writers left the block-member flag on entities that no block lists:
// they are the drawing's own entities again, rebuilt by the next regeneration.
// The control points' layer keeps its flags (its entities make the control
// point block). The entities freed, in layer order (the order read); with
// read_in_block (the entities that had the flag as they were read) only those are
// looked at, instead of every entity of the drawing.
std::vector<CEntity*> FreeStrayBlockMembers(CDwgEdit* d, const std::vector<CEntity*>* read_in_block) {
  std::unordered_set<const CEntity*> members;
  std::unordered_set<uint32_t> unresolved;  // members known by id only
  for (CTableRec* r = d->blocks()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CBlock*>(r)->Members().head; o; o = o->next) {
      const auto* node = static_cast<CPtrEntity*>(o);
      if (node->entity) members.insert(node->entity);
      else unresolved.insert(node->ent_id);
    }
  std::vector<CEntity*> freed;
  auto isControlPoints = [](const CLayer* l) { return std::strcmp(l->GetName(), "Punti di Controllo") == 0; };
  auto free = [&](CEntity* e) {
    if (!e->IsInBlock() || members.count(e) || unresolved.count(e->GetID())) return;
    e->SetInBlock(0);
    e->SetModified(1);
    freed.push_back(e);
  };
  if (read_in_block) {
    for (CEntity* e : *read_in_block)
      if (e->m_layer && !isControlPoints(e->m_layer)) free(e);
    return freed;
  }
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (isControlPoints(l)) continue;
    for (CVdObj* o = l->Entities().head; o; o = o->next) free(static_cast<CEntity*>(o));
  }
  return freed;
}

}  // namespace

struct CDwgEdit::ReadNotes {
  // Inserts, and the entities whose extents need the tables that follow the layers
  // in the file (text styles, blocks and the rest), in the order read.
  std::vector<CEntity*> later;
  // The entities read with the block-member flag, in the order read.
  std::vector<CEntity*> in_block;
  // The extents of the other measurable entities by page.
  struct PageBox {
    uint32_t page;
    MPOINT lo, hi;
  };
  std::vector<PageBox> boxes;
  PageBox* lastBox = nullptr;  // into boxes, the box of the entity read last
};

void CDwgEdit::NoteReadEntity(CEntity* e, bool layer_counts) {
  CDrawingData::IndexEntity(e);
  if (!m_readNotes) return;
  ReadNotes& n = *m_readNotes;
  // The regeneration rebuilds every entity of an opened drawing.
  e->m_flags |= kEfModified;
  if (e->IsInBlock()) n.in_block.push_back(e);
  // Lines and polylines measure themselves from their own points alone, called
  // directly as their class is known. (The type records are compared by address:
  // one that differs only costs the later visit.)
  const std::type_info* kind = &typeid(*e);
  const bool line = kind == &typeid(CEntLine);
  if (!line && kind != &typeid(CEntPolyline)) {
    n.later.push_back(e);
    return;
  }
  if (!layer_counts || e->IsDeleted() || e->IsInBlock()) return;
  MPOINT mn, mx;
  if (line ? !static_cast<CEntLine*>(e)->CEntLine::GetExtents(this, &mn, &mx)
           : !static_cast<CEntPolyline*>(e)->CEntPolyline::GetExtents(this, &mn, &mx))
    return;
  // Entities of one page mostly follow each other: the box of the last one first.
  ReadNotes::PageBox* box = n.lastBox;
  if (!box || box->page != e->m_pageId) {
    box = nullptr;
    for (ReadNotes::PageBox& p : n.boxes)
      if (p.page == e->m_pageId) {
        box = &p;
        break;
      }
    if (!box) {
      n.boxes.push_back({e->m_pageId, mn, mx});
      n.lastBox = &n.boxes.back();
      return;
    }
    n.lastBox = box;
  }
  ReadNotes::PageBox& b = *box;
  b.lo = {std::min(b.lo.x, mn.x), std::min(b.lo.y, mn.y), 0};
  b.hi = {std::max(b.hi.x, mx.x), std::max(b.hi.y, mx.y), 0};
}

void CDwgEdit::BeginReadNotes() { m_readNotes = std::make_unique<ReadNotes>(); }

void CDwgEdit::ComputeExtents(MPOINT* mn, MPOINT* mx) {
  *mn = {1e10, 1e10, 1e10};
  *mx = {-1e10, -1e10, -1e10};
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
    if (r->IsDeleted()) continue;
    auto* layer = static_cast<CLayer*>(r);
    layer->CalcExtents(this);
    if (layer->m_extMin.x > layer->m_extMax.x) continue;
    vdGrowExtents(mn, mx, layer->m_extMin, layer->m_extMax);
  }
  if (mn->x > mx->x) *mn = *mx = MPOINT{0, 0, 0};
}

void CDwgEdit::GetPageExtents(double out[4]) {
  PageExtents ext(this);
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (!PageExtents::Counts(l)) continue;
    for (CVdObj* o = l->Entities().head; o; o = o->next) ext.Add(static_cast<CEntity*>(o));
  }
  ext.Result(out);
}

void CDwgEdit::FitView(const double page[4], double out[4]) const {
  // The stored window (left, bottom, right, top) is kept when it shows part of the
  // page; an empty, default, vanishing or unrelated one gives way to the page.
  const double l = view_window[0], b = view_window[1], r = view_window[2], t = view_window[3];
  const bool empty = l == 0 && b == 0 && r == 0 && t == 0;
  const bool preset = l == 0 && t == 100 && r == 100 && b == 0;
  const bool apart = l > page[2] || page[0] > r || b > page[1] || t < page[3];
  const bool tiny = std::fabs(r - l) < 1e-7 && std::fabs(t - b) < 1e-7;
  // A window of values that are not finite numbers (or too far apart to measure)
  // would make the view and every pixel position NaN.
  const bool broken = !std::isfinite(r - l) || !std::isfinite(t - b);
  if (empty || preset || apart || tiny || broken) {
    std::copy(page, page + 4, out);
  } else {
    out[0] = l;
    out[1] = t;
    out[2] = r;
    out[3] = b;
  }
}

void CDwgEdit::ShowOpenedView(void* window) {
  vdEditView* v = vdViewOf(this);
  if (v->viewKind != 0) {
    v->viewKind = 0;
    std::fill(v->viewAngles, v->viewAngles + 3, 0.0);
    vdApplyView3D(this);
  }
  vdRegen(this, nullptr, true);
  double page[4];
  v->disp->GetExtents(int(cur_page_id), page);
  FitView(page, open_view);
  vdViewRect(this, window ? static_cast<HWND>(window) : v->wnd, open_view, 0);
}

int CDwgEdit::AfterOpen() {
  modified = 0;
  view_rot = {};
  open_ok = 1;
  open_failed = 0;
  // Each entity is visited once: as the layer reader read it (see NoteReadEntity),
  // or else in one walk over the opened drawing. Every entity is marked for the
  // regeneration to rebuild; inserts count their block's references and bind their
  // external references; and the page is measured. Inserts can change what other
  // entities measure when their references bind, so a drawing with inserts is
  // measured again at the end.
  for (CTableRec* r = blocks()->First(); r; r = CTable::Next(r)) r->ClearRefs();
  const std::unique_ptr<ReadNotes> notes = std::move(m_readNotes);
  const std::vector<CEntity*> freed = FreeStrayBlockMembers(this, notes ? &notes->in_block : nullptr);
  PageExtents ext(this);
  bool inserts = false;
  auto visit = [&](CEntity* e, bool layer_counts) {
    e->m_flags |= kEfModified;
    const uint8_t t = e->GetRawType();
    if (t == kEntInsBlock || t == kEntXrefInsert) {
      inserts = true;
      if (e->GetType() == kEntInsBlock)
        if (CBlock* b = GetBlockByID(vdInsertBlockID(e))) b->AddRef();
      vdBindXrefInsert(this, e);
    } else if (layer_counts && !inserts) {
      ext.Add(e);
    }
  };
  if (notes) {
    for (CEntity* e : notes->later) visit(e, e->m_layer && PageExtents::Counts(e->m_layer));
    for (const ReadNotes::PageBox& b : notes->boxes)
      if (b.page == cur_page_id) ext.AddBox(b.lo, b.hi);
  } else {
    for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
      auto* l = static_cast<CLayer*>(r);
      const bool counts = PageExtents::Counts(l);
      for (CVdObj* o = l->Entities().head; o; o = o->next) visit(static_cast<CEntity*>(o), counts);
    }
  }
  // The freed lines and polylines were passed over as block members when they were read.
  for (CEntity* e : freed)
    if (e->m_layer && PageExtents::Counts(e->m_layer)) ext.Add(e);
  vdFixBlockInserts(this);
  double page[4];
  if (inserts) GetPageExtents(page);
  else ext.Result(page);
  FitView(page, open_view);
  return 1;
}

int CDwgEdit::FileOpen(const char* path, int option) {
  vdEngine().active_editor = this;
  std::string p = path ? path : "";
  std::string ext = vdGetFileExt(p);
  // The open drawing stays as it is until the new one has been read in full.
  if (p.empty() || ext == "dxf" || ext == "dwg" || !IsNativeExt(p)) {
    vdHostLog("open %s: not a native drawing file", p.c_str());
    return 0;
  }
  return FileOpenNative(path, option);
}

int CDwgEdit::FileOpenNative(const char* path, int option) {
  vdDrawingReading suspended(this);
  vdEngine().active_editor = this;
  std::string p = path ? path : "";
  if (p.empty()) return 0;
  std::string local = vdResolvePathForRead(p);
  std::error_code ec;
  if (!fs::is_regular_file(local, ec)) {
    vdHostLog("open %s: no such file", p.c_str());
    return 0;
  }
  OpenGuard guard(local);
  if (!guard.entered()) {
    vdHostLog("open %s: the drawing refers back to itself through its references; the reference is cut",
              p.c_str());
    return 0;
  }
  CDwgEdit scratch(0);
  scratch.ClearDrawing();
  scratch.load_target = this;
  scratch.m_filePath = local;
  vdEngine().active_editor = &scratch;
  int ok = scratch.ReadVecFile(option);
  vdEngine().active_editor = this;
  if (!ok) {
    vdHostLog("open %s: the file is not a readable drawing; the open drawing is kept", p.c_str());
    return 0;
  }
  TakeDrawing(&scratch);
  // A file of the legacy layout stores when its drawing was created; a current
  // file does not, and the editor keeps its own time.
  const uint32_t read_version = vdEngine().file_version;
  if (read_version >= 531 && read_version <= 535) creation_time = scratch.creation_time;
  PutFileName(local.c_str());
  vdAddSearchFolder(local);
  // An opened drawing shows its block references' attributes: a display mode
  // that hid them all gives way to the visible ones.
  if (vdDrawingSettings* st = vdDrawingState(this); st->attrib_mode == 0) st->attrib_mode = 1;
  return AfterOpen();
}

int CDwgEdit::FileOpenMem(const void* data, size_t len) {
  vdDrawingReading suspended(this);
  vdEngine().active_editor = this;
  if (!data || len < 8 || len > 0x7FFFFFFF) return 0;
  uint32_t old_version = vdEngine().file_version;
  CDwgEdit scratch(0);
  scratch.ClearDrawing();
  scratch.load_target = this;
  vdEngine().active_editor = &scratch;
  CVecStream s;
  int ok = s.OpenMemory(const_cast<void*>(data), static_cast<int32_t>(len)) && ReadVecHeader(&s) &&
           vdEngine().file_version >= 612 && vdEngine().file_version <= 654 && scratch.ReadVecStream(&s);
  s.Close();
  vdEngine().file_version = old_version;
  vdEngine().active_editor = this;
  if (!ok) {
    vdHostLog("open memory image: not a complete drawing; the open drawing is kept");
    return 0;
  }
  TakeDrawing(&scratch);
  SetDefaultFileName();
  return AfterOpen();
}

int32_t CDwgEdit::FileSaveMem(void* buffer, int32_t size) {
  CVecStream s;
  if (!buffer) {
    s.OpenMemory(nullptr, 1);
    WriteVecStream(&s);
    return s.Close() + 32;
  }
  if (!s.OpenMemory(buffer, size)) return 0;
  int ok = WriteVecStream(&s);
  int32_t r = s.Close();
  return ok ? r : 0;
}

std::vector<uint8_t> CDwgEdit::FileSaveMem() {
  int32_t need = FileSaveMem(nullptr, 0);
  std::vector<uint8_t> buf(static_cast<size_t>(need));
  int32_t r = FileSaveMem(buf.data(), need);
  if (r <= 0) return {};
  buf.resize(static_cast<size_t>(r - 16));
  return buf;
}

int CDwgEdit::FileSaveAs(const char* path) {
  std::string p = path ? path : "";
  if (p.empty() || !IsNativeExt(p)) return 0;
  if (!WriteVecFile(p.c_str())) return 0;
  PutFileName(p.c_str());
  modified = 0;
  return 1;
}

int CDwgEdit::FileSave(void* window) {
  std::string def = DefaultFileName();
  const bool named = vdStrICmp(GetShortFileName().c_str(), def.c_str()) == 0;
  if (named) {
    // A drawing that still has the default name is asked for one. Without an
    // answer it is written under the default name in its folder all the same, so
    // that a save asked for (also on closing) never loses the drawing.
    char chosen[4096] = {};
    std::string filter = std::string(vdLoadString(11)) + "|*." + vdGetFileExt(def);
    if (vdHostSaveFile(window, "", filter.c_str(), def.c_str(), chosen, sizeof chosen) && *chosen)
      PutFileName(chosen);
    else
      vdHostLog("save: no file name given; the drawing is written as %s", m_filePath.c_str());
  }
  if (!saved_path.empty() && saved_path != m_filePath) {
    std::string target = m_filePath;
    m_filePath = saved_path;
    return FileSaveAs(target.c_str());
  }
  if (!IsNativeExt(m_filePath)) {
    // A name just chosen is not asked for again: save-as refuses what it cannot write.
    if (named) return FileSaveAs(m_filePath.c_str());
    char chosen[4096] = {};
    if (!vdHostSaveFile(window, "", "", m_filePath.c_str(), chosen, sizeof chosen)) return 0;
    return FileSaveAs(chosen);
  }
  std::error_code ec;
  if (fs::exists(m_filePath, ec)) {
    size_t dot = m_filePath.find_last_of('.');
    size_t sep = m_filePath.find_last_of("/\\");
    std::string bak = (dot != std::string::npos && (sep == std::string::npos || dot > sep))
                          ? m_filePath.substr(0, dot + 1) + "bak"
                          : m_filePath + ".bak";
    if (!vdCopyFileAtomically(m_filePath, bak)) vdHostLog("save: cannot make the backup copy %s", bak.c_str());
  }
  if (!WriteVecFile(m_filePath.c_str())) return 0;
  modified = 0;
  return 1;
}
