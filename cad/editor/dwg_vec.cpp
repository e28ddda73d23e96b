// The native drawing file: signature, settings section, the nine tables, the
// current records and the trailer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/pool_alloc.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "editor/dwg_edit.h"
#include "editor/dwg_io.h"
#include "platform/host_provider.h"

namespace {

// The order of the table blocks in the file.
const uint8_t kFileTableOrder[9] = {kTabPages, kTabUCS, kTabLayers, kTabLinetypes, kTabTextStyles,
                                    kTabPntStyles, kTabDimStyles, kTabBlocks, kTabMlineStyles};

int ReadPoint(CVecStream* s, MPOINT* p) { return s->ReadF64(&p->x) && s->ReadF64(&p->y) && s->ReadF64(&p->z); }
int WritePoint(CVecStream* s, const MPOINT& p) { return s->WriteF64(p.x) && s->WriteF64(p.y) && s->WriteF64(p.z); }

uint32_t CurID(const CTable* t) { return t->GetCurrent() ? t->GetCurrent()->GetID() : 0; }

void ShowVersionMessage(int text_id) {
  vdMessageBox(nullptr, vdLoadString(text_id), vdMessageTitle(), kMbOk | kMbIconInfo | kMbTopmost | kMbTaskModal);
}

}  // namespace

int CDwgEdit::ReadVecHeader(CVecStream* s) {
  vdEngine().file_version = 0;
  char sig[8];
  if (!s->Read(sig, 8)) return 0;
  if (std::memcmp(sig, "VEC", 3) != 0) return 0;
  uint32_t v = 0;
  for (int i = 3; i < 7 && sig[i] >= '0' && sig[i] <= '9'; ++i) v = v * 10 + static_cast<uint32_t>(sig[i] - '0');
  vdEngine().file_version = v >= 4000 ? 400 : v;
  return 1;
}

namespace {

// The snap settings as a drawing file stores them: on, modes, the polar flags
// and increment code, the polar distance as a float, then the count and the
// additional angles (degrees, floats).
int vdReadSnapRecord(CVecStream* s, vdDrawingSettings* st) {
  uint8_t head[13];
  if (!s->Read(head, 13)) return 0;
  const uint8_t n = head[12];
  std::vector<float> angles(n);
  for (float& a : angles) {
    uint32_t bits;
    if (!s->ReadU32(&bits)) return 0;
    std::memcpy(&a, &bits, sizeof a);
  }
  st->snap_on = head[0];
  st->snap_mode = head[1] | head[2] << 8;
  st->polar_on = head[3];
  // A code outside the eight increments or more than the 60 angles the model
  // holds comes from a damaged file: the increment stays, the rest is dropped.
  if (head[4] <= 7) st->polar_inc = head[4];
  st->polar_add_on = head[5];
  st->polar_rel = head[6];
  st->polar_dist_on = head[7];
  float dist;
  std::memcpy(&dist, head + 8, sizeof dist);
  // The step is a length (never negative), and the additional angles are held
  // ascending and each once, as the polar settings keep them: another writer's
  // record may list them in any order or twice.
  st->polar_dist = std::isfinite(dist) ? std::fabs(double(dist)) : 1.0;
  st->polar_angles.clear();
  for (size_t i = 0; i < angles.size() && i < 60; ++i)
    if (std::isfinite(angles[i])) st->polar_angles.push_back(double(angles[i]));
  std::sort(st->polar_angles.begin(), st->polar_angles.end());
  st->polar_angles.erase(std::unique(st->polar_angles.begin(), st->polar_angles.end()), st->polar_angles.end());
  return 1;
}

int vdWriteSnapRecord(CVecStream* s, const vdDrawingSettings& st) {
  const size_t n = std::min<size_t>(st.polar_angles.size(), 60);
  uint8_t head[13] = {uint8_t(st.snap_on), uint8_t(st.snap_mode), uint8_t(st.snap_mode >> 8), uint8_t(st.polar_on),
                      uint8_t(st.polar_inc), uint8_t(st.polar_add_on), uint8_t(st.polar_rel),
                      uint8_t(st.polar_dist_on)};
  const float dist = float(st.polar_dist);
  std::memcpy(head + 8, &dist, sizeof dist);
  head[12] = uint8_t(n);
  if (!s->Write(head, 13)) return 0;
  for (size_t i = 0; i < n; ++i) {
    const float a = float(st.polar_angles[i]);
    uint32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    if (!s->WriteU32(bits)) return 0;
  }
  return 1;
}

}  // namespace

int CDwgEdit::ReadVecSettings(CVecStream* s) {
  const uint32_t v = vdEngine().file_version;
  if (v >= 629) {
    uint32_t n;
    if (!s->ReadU32(&n)) return 0;
    if (s->Remaining() >= 0 && static_cast<int64_t>(n) > s->Remaining()) return 0;
    if (!s->Skip(static_cast<int32_t>(n))) return 0;
  }
  if (!s->ReadU32(&view_page) || !s->ReadU32(&view_preset) || !ReadPoint(s, &view_point) ||
      !s->ReadU32(&view_reserved) || !ReadPoint(s, &view_target))
    return 0;
  view_rot = {};
  if (v >= 647 && !ReadPoint(s, &view_rot)) return 0;
  if (!ReadPoint(s, &view_extra)) return 0;
  for (double& w : view_window)
    if (!s->ReadF64(&w)) return 0;
  for (double& g : grid_size)
    if (!s->ReadF64(&g)) return 0;
  uint8_t shown, snap, lwd;
  uint32_t lws;
  if (!s->Read(grid_bold, 3) || !s->ReadU8(&shown) || !s->ReadU8(&snap) || !s->ReadU8(&lwd) ||
      !s->ReadU32(&lws) || !s->ReadI32(&lw_default) || !s->ReadF64(&ltscale) || !s->ReadI16(&pnt_mode) ||
      !s->ReadF64(&pnt_size) || !s->Skip(128))
    return 0;
  lw_display = lwd;
  // The display scale is 1 to 20; another value (a damaged file) would widen
  // every pen beyond the picture: the drawing takes the scale of a new one.
  lw_scale = lws >= 1 && lws <= 20 ? lws : kDefaultLwScale;
  for (int i = 0; i < 4; ++i)
    if (!s->ReadF64(&geo_value[i]) || !s->ReadU32(&geo_entity[i])) return 0;
  // Older files carry no snap settings: they open with the starting ones.
  if (v < 621) vdCopyFileSnapSettings(vdDrawingSettings{}, vdDrawingState(this));
  else if (!vdReadSnapRecord(s, vdDrawingState(this))) return 0;
  if (v >= 623 && !s->Skip(1024)) return 0;
  if (!s->ReadU32(&read_entity_total)) return 0;
  if (v >= 636 && (!s->ReadF64(&dist_factor) || !s->ReadF64(&dist_measured) || !s->ReadF64(&dist_true))) return 0;
  grid_shown = shown;
  grid_snap = snap;
  return 1;
}

int CDwgEdit::WriteVecSettings(CVecStream* s) {
  if (!s->WriteU32(0) || !s->WriteU32(view_page) || !s->WriteU32(view_preset) || !WritePoint(s, view_point) ||
      !s->WriteU32(view_reserved) || !WritePoint(s, view_target) || !WritePoint(s, view_rot) ||
      !WritePoint(s, view_extra))
    return 0;
  for (double w : view_window)
    if (!s->WriteF64(w)) return 0;
  for (double g : grid_size)
    if (!s->WriteF64(g)) return 0;
  if (!s->Write(grid_bold, 3) || !s->WriteU8(grid_shown) || !s->WriteU8(grid_snap) || !s->WriteU8(lw_display) ||
      !s->WriteU32(lw_scale) || !s->WriteI32(lw_default) || !s->WriteF64(ltscale) || !s->WriteI16(pnt_mode) ||
      !s->WriteF64(pnt_size) || !s->WriteZeros(128))
    return 0;
  for (int i = 0; i < 4; ++i)
    if (!s->WriteF64(geo_value[i]) || !s->WriteU32(geo_entity[i])) return 0;
  // The entity total is that of every layer that is not deleted. Where every such
  // layer is saved, the layer records count it as they are written and it is
  // filled in after them (WriteVecStream); otherwise it is counted here.
  bool all_saved = true;
  for (CTableRec* r = layers()->First(); r && all_saved; r = CTable::Next(r))
    all_saved = r->IsDeleted() || r->CanBeSaved();
  if (!vdWriteSnapRecord(s, *vdDrawingState(this)) || !s->WriteZeros(1024)) return 0;
  s->entity_total_at = all_saved ? s->GetPosition() : -1;
  if (!s->WriteU32(all_saved ? 0 : CountValidEntities()) ||
      !s->WriteF64(dist_factor) || !s->WriteF64(dist_measured) || !s->WriteF64(dist_true))
    return 0;
  return 1;
}

int CDwgEdit::WriteVecStream(CVecStream* s) {
  vdEngine().file_version = kVdCurrentVersion;
  char sig[9];
  std::snprintf(sig, sizeof sig, "VEC%04u", kVdCurrentVersion);
  if (!s->Write(sig, 8) || !WriteVecSettings(s)) return 0;
  s->entities_written = 0;
  for (uint8_t kind : kFileTableOrder)
    if (!GetTableOfKind(kind)->Write(s)) return 0;
  if (s->entity_total_at >= 0 && !s->PatchU32(s->entity_total_at, s->entities_written)) return 0;
  if (!s->WriteU32(CurID(layers())) || !s->WriteU32(CurID(linetypes())) || !s->WriteU32(CurID(tstyles())) ||
      !s->WriteU32(CurID(pntstyles())) || !s->WriteU32(static_cast<uint32_t>(cur_color)) ||
      !s->WriteU32(static_cast<uint32_t>(cur_lweight)) || !s->WriteU32(CurID(pages())) ||
      !s->WriteU32(CurID(mlinestyles())) || !s->WriteU32(CurID(ucss())))
    return 0;
  if (!s->WriteU32(static_cast<uint32_t>(m_exData.size())) ||
      !s->Write(m_exData.data(), static_cast<int32_t>(m_exData.size())) ||
      !s->WriteU32(static_cast<uint32_t>(m_descr.size())) ||
      !s->Write(m_descr.data(), static_cast<int32_t>(m_descr.size())))
    return 0;
  for (int i = 0; i < 256; ++i) {
    std::string name = class_name[i].substr(0, 63);
    if (!s->WriteU8(class_visible[i]) || !s->WriteU32(class_color[i]) ||
        !s->WriteU32(static_cast<uint32_t>(name.size())) || !s->Write(name.data(), static_cast<int32_t>(name.size())))
      return 0;
  }
  return 1;
}

namespace {
int ReadBytes(CVecStream* s, std::vector<uint8_t>* out) {
  uint32_t n;
  if (!s->ReadU32(&n)) return 0;
  if (s->Remaining() >= 0 && static_cast<int64_t>(n) > s->Remaining()) return 0;
  out->resize(n);
  return n == 0 || s->Read(out->data(), static_cast<int32_t>(n));
}
}  // namespace

int CDwgEdit::ReadVecStream(CVecStream* s) {
  const uint32_t v = vdEngine().file_version;
  FireLoadSave(0, 0, 0);
  m_exData.clear();
  m_descr.clear();
  hatch_regen = 0;
  if (!ReadVecSettings(s)) return 0;
  BeginReadNotes();
  vdEngine().read_entity_counter = 0;
  vdEngine().read_entity_total = read_entity_total;
  if (!pages()->Read(s, this)) return 0;
  if (v >= 644) {
    if (!ucss()->Read(s, this)) return 0;
  } else {
    AddUCS(kVdIdStandard);
  }
  for (int i = 2; i < 9; ++i)
    if (!GetTableOfKind(kFileTableOrder[i])->Read(s, this)) return 0;

  uint32_t layer_id, ltype_id, tstyle_id, pstyle_id, color, lweight, page_id = 0, mstyle_id = 0, ucs_id = 0;
  if (!s->ReadU32(&layer_id) || !s->ReadU32(&ltype_id) || !s->ReadU32(&tstyle_id) || !s->ReadU32(&pstyle_id) ||
      !s->ReadU32(&color) || !s->ReadU32(&lweight))
    return 0;
  if (v >= 618 && !s->ReadU32(&page_id)) return 0;
  if (v >= 635 && !s->ReadU32(&mstyle_id)) return 0;
  if (v >= 644 && !s->ReadU32(&ucs_id)) return 0;
  layers()->SetCurrentByID(layer_id);
  SetCurLinetypeByID(ltype_id);
  if (tstyle_id == kVdIdStandard) SetCurTStyle(GetTStyleByID(kVdIdStandard));
  else if (CTextStyle* ts = static_cast<CTextStyle*>(tstyles()->GetByID(tstyle_id))) SetCurTStyle(ts);
  SetCurPntStyleByID(pstyle_id);
  cur_color = static_cast<int32_t>(color);
  cur_lweight = static_cast<int32_t>(lweight);
  // Switching to another page restores its saved window; the page that is already
  // current keeps the window of the settings section.
  if (v >= 618) SetCurPageByID(page_id);
  if (CPage* cur = GetCurPage()) cur_page_id = cur->GetID();
  if (v >= 635) SetCurMlineStyleByID(mstyle_id);
  if (v >= 644) ucss()->SetCurrentByID(ucs_id);

  if (s->reader_notes & 1) hatch_regen = 1;
  if (dimstyles()->IsEmpty()) AddDimStyle(kVdIdStandard);
  if (v >= 614 && !ReadBytes(s, &m_exData)) return 0;
  if (v >= 624 && !ReadBytes(s, &m_descr)) return 0;
  if (v >= 653) {
    for (int i = 0; i < 256; ++i) {
      uint32_t n;
      if (!s->ReadU8(&class_visible[i]) || !s->ReadU32(&class_color[i]) || !s->ReadU32(&n)) return 0;
      // A name longer than its 63-byte slot is cut; the stored bytes are consumed.
      if (s->Remaining() >= 0 && static_cast<int64_t>(n) > s->Remaining()) return 0;
      std::string name(n, '\0');
      if (n && !s->Read(name.data(), static_cast<int32_t>(n))) return 0;
      class_name[i] = name.substr(0, 63);
    }
  }
  uint32_t highest = 0;
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r))
    highest = std::max(highest, static_cast<CLayer*>(r)->m_highestId);
  m_nextEntityId = highest + 1;
  if (CTextStyle* ts = GetCurTStyle()) {
    text_params.style_id = ts->GetID();
    text_params.height = ts->m_height > 0 ? ts->m_height : 2.5;
  }
  for (CTableRec* r = blocks()->First(); r; r = CTable::Next(r)) {
    auto* b = static_cast<CBlock*>(r);
    if (!b->ResolveMembers(this)) {
      vdHostLog("drawing read: block \"%s\" names a member entity that the drawing does not hold", b->GetName());
      return 0;
    }
    b->CalcExtents(this);
  }
  // The references to each block are counted by AfterOpen, in its walk over every entity.
  if (mlinestyles()->IsEmpty()) AddMlineStyle(kVdIdStandard);
  if (v == 633) RelinkAttributes();
  // Memory images of these versions need the conversion as much as files do.
  if (v <= 651) ConvertOldBlocks();
  FireLoadSave(0, 2, 100);
  return 1;
}

void CDwgEdit::RelinkAttributes() {
  // Attributes of version-633 inserts were stored without ids: each takes the id
  // of its block's attribute definition of the same tag.
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->GetRawType() != kEntInsBlock) continue;
      auto* ins = static_cast<CEntInsBlock*>(e);
      CBlock* b = GetBlockByID(vdInsertBlockID(ins));
      for (CVdObj* a = ins->Attribs().head; a; a = a->next) {
        auto* att = static_cast<CEntAttrib*>(a);
        uint32_t id = 0;
        for (CVdObj* m = b ? b->Members().head : nullptr; m && !id; m = m->next) {
          CEntity* def = static_cast<CPtrEntity*>(m)->entity;
          if (def && def->GetRawType() == kEntAttrib && static_cast<CEntAttrib*>(def)->TagW() == att->TagW())
            id = def->GetID();
        }
        att->SetID(id);
      }
    }
}

void CDwgEdit::ConvertOldBlocks() {
  // Files before 652 kept block members in world coordinates around the base point;
  // they move into the block's coordinates, in the coordinate system of the first
  // member drawn in one the drawing still holds. Every member moves, so that the
  // members before it do not stay behind.
  CCADUCS world(0, this);
  world.SetWCS();
  for (CTableRec* r = blocks()->First(); r; r = CTable::Next(r)) {
    auto* b = static_cast<CBlock*>(r);
    const MPOINT base = b->m_base;
    b->m_base = {};
    const CCADUCS* u = nullptr;
    for (CVdObj* o = b->Members().head; o && !u; o = o->next)
      if (CEntity* e = static_cast<CPtrEntity*>(o)->entity) u = GetUCSByID(e->m_ucsId);
    for (CVdObj* o = b->Members().head; o; o = o->next)
      if (CEntity* e = static_cast<CPtrEntity*>(o)->entity) {
        MPOINT at = base;
        TransformToBlock(e, u ? *u : world, &at);
      }
    b->CalcExtents(this);
  }
}

int CDwgEdit::ReadVecFile(int) {
  CVecStream s;
  if (!s.Open(vdResolvePathForRead(m_filePath).c_str(), false)) return 0;
  // The entities of a large file need fresh memory: the pool fetches it alongside.
  vdPoolFillAhead fill_ahead(s.Remaining());
  if (!ReadVecHeader(&s)) {
    s.Close();
    return 0;
  }
  const uint32_t v = vdEngine().file_version;
  int r = 0;
  if (v < 531) ShowVersionMessage(101);
  else if (v <= 535) r = ReadLegacyVec(&s);
  else if (v < 612) ShowVersionMessage(102);
  else if (v <= 654) {
    r = ReadVecStream(&s);
  } else {
    ShowVersionMessage(103);
  }
  s.Close();
  return r;
}

int CDwgEdit::WriteVecFile(const char* path) {
  int32_t old_filter = vdEngine().save_source_filter;
  if (vdEngine().save_source_filter < 0) vdEngine().save_source_filter = 0;
  CTableRec* old_cur = layers()->GetCurrent();
  if (old_cur && !old_cur->CanBeSaved()) {
    CTableRec* pick = GetLayerByID(kVdIdStandard);
    if (!pick || !pick->CanBeSaved()) {
      pick = nullptr;
      for (CTableRec* r = layers()->First(); r && !pick; r = CTable::Next(r))
        if (r->CanBeSaved()) pick = r;
    }
    if (pick) layers()->m_current = pick;
  }
  int r = vdWriteFileAtomically(path, [&](CVecStream* s) { return WriteVecStream(s); });
  layers()->m_current = old_cur;
  vdEngine().save_source_filter = old_filter;
  return r;
}

int CDwgEdit::WriteVecSource(const char* path, int32_t source_id) {
  if (source_id < 0 || !path || !*path) return 0;
  // Layers merged from this source are written under the names they had there.
  std::vector<std::pair<CLayer*, std::string>> renamed;
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    if (l->m_sourceId != static_cast<uint32_t>(source_id) || l->m_mergedName.empty()) continue;
    renamed.emplace_back(l, l->GetName());
    l->SetName(l->m_mergedName.c_str());
  }
  int32_t old_filter = vdEngine().save_source_filter;
  vdEngine().save_source_filter = source_id;
  int r = WriteVecFile(path);
  vdEngine().save_source_filter = old_filter;
  for (auto& [layer, name] : renamed) layer->SetName(name.c_str());
  return r;
}
