// Reader of the legacy drawing layout (versions 531 to 535): 16-bit record ids, RGB
// colours, a fixed set of table sections and entity records with codes of their own.
// Every kept record is converted into the current model through the ordinary table
// and entity operations, under its legacy id.
#include "editor/dwg_legacy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db/block.h"
#include "db/codepage.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/font_registry.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "editor/dwg_edit.h"
#include "platform/host_provider.h"
#include "render/color_table.h"


// Turns a legacy drawing stream into tables and entities of the current model. ReadLegacyVec runs
// ReadTables, which gathers plain records in a Scratch but sets the grid, the creation time and
// the blocks directly in the drawing, then ConvertTables, then ReadEntities, whose helpers for the
// record codes build entities that ApplyHeader finishes. The order matters, because entities look
// up layers, pages, styles and blocks made before them. The layout depends on
// vdEngine().file_version, which must be set beforehand. A failed read sticks in Rd and gives the
// result 0, yet the closing steps of ReadLegacyVec still run.
int16_t vdNearestStandardWeight(double h) {
  static const int16_t w[24] = {0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140,
                                158, 200, 211};
  int best = 0;
  // The values rise, so an input beyond either end lands on 0 or 211. For 16 the distances to 15
  // and 18 are 1 and 2, which gives 15.
  for (int i = 1; i < 24; ++i)
    if (std::fabs(w[i] - h) < std::fabs(w[best] - h)) best = i;
  return w[best];
}

namespace {


// Field reader: the first failed read sticks, so a section is read straight through
// and checked once.
struct Rd {
  // Borrowed from the caller of ReadLegacyVec; the reader moves its position but does not close or
  // free it.
  CVecStream* s;
  bool ok = true;
  // ok is tested before the stream, so after a failure later calls return 0 and no longer move the
  // position.
  uint8_t u8() { uint8_t v = 0; ok = ok && s->ReadU8(&v); return v; }
  uint16_t u16() { uint16_t v = 0; ok = ok && s->ReadU16(&v); return v; }
  int16_t i16() { int16_t v = 0; ok = ok && s->ReadI16(&v); return v; }
  uint32_t u32() { uint32_t v = 0; ok = ok && s->ReadU32(&v); return v; }
  float f32() { float v = 0; ok = ok && s->ReadF32(&v); return v; }
  double f64() { double v = 0; ok = ok && s->ReadF64(&v); return v; }
  // One byte more than cap is allocated and zeroed, so the text stays terminated when cap bytes
  // are filled; the result stops at the first zero byte.
  std::string str(int cap) {
    std::vector<char> b(size_t(cap) + 1, 0);
    ok = ok && s->ReadString(b.data(), cap);
    return b.data();
  }
  // A negative length fails the reader instead of reaching the stream.
  void skip(int32_t n) { ok = ok && n >= 0 && s->Skip(n); }
  // A count read from the file: refused above max, or when the records cannot fit.
  bool count(uint32_t n, uint32_t max, int64_t min_record) {
    // Refusing a count also makes the failure stick, so a caller may return at once or rely on a
    // later check of ok.
    if (!ok || n > max) return ok = false;
    // A negative Remaining() leaves only the test against max. The product is taken in 64 bits:
    // 2999 records of at least 9 bytes need 26991 bytes left.
    if (s->Remaining() >= 0 && int64_t(n) * min_record > s->Remaining()) return ok = false;
    return true;
  }
};

// Finds the colour table index of an RGB value; a search result below 1 becomes 7.
int Nearest(uint32_t rgb) {
  int i = vdSeekColor(static_cast<COLORREF>(rgb));
  return i < 1 ? 7 : i;
}

struct LegacyPage { uint16_t id; std::string name; uint16_t w, h; };
struct LegacyLayer { uint16_t id; std::string name; uint32_t color, fill; int16_t flags; };
struct LegacyLtype { uint16_t id; std::string name; std::vector<double> lengths; };
struct LegacyTStyle { uint16_t id; std::string name, font; uint16_t flags; float width; };
struct LegacyDimStyle {
  uint16_t id; std::string name, tmpl; uint8_t flags, sign;
  float arrow, ext_off, ext_beyond, text_h, gap, scale, cm, round;
  uint32_t c_dim, c_ext, c_text;
};
struct LegacyPntStyle { uint16_t id; std::string name; float lh, lw, bs; uint16_t block, tstyle; };
// members holds entity ids. The entities come later in the file, so BlockOf matches them as they
// are read.
struct LegacyBlock { uint16_t id; std::string name; std::vector<uint32_t> members; };

// Stays alive through ReadEntities, because entity records name linetypes, point styles and blocks
// by their file ids, and these are looked up here first.
struct Scratch {
  std::vector<LegacyPage> pages;
  // An index into pages in file order, not a page id; ConvertTables checks it against the size.
  uint16_t cur_page = 0;
  std::vector<LegacyLayer> layers;
  std::vector<LegacyLtype> ltypes;
  std::vector<LegacyTStyle> tstyles;
  std::vector<LegacyDimStyle> dimstyles;
  std::vector<LegacyPntStyle> pntstyles;
  std::vector<LegacyBlock> blocks;
};

// Reads the sections in their fixed order. Even the dropped ones must be passed byte for byte,
// since nothing marks where the next one starts. Pages, layers, linetypes and text styles need at
// least one record; the other tables may be empty.
bool ReadTables(Rd& r, CDwgEdit* d, Scratch* sc) {
  const uint32_t v = vdEngine().file_version;
  // Header.
  d->creation_time = r.u32();
  uint32_t disp = r.u32();
  r.skip((8 + 11 + 2) * 4);
  float gx = r.f32(), gy = r.f32();
  r.skip(5);
  uint8_t bx = r.u8(), by = r.u8();
  r.skip(14 + 36);
  uint16_t snap = r.u16();
  r.skip(28 + 61);
  // Checked before the grid is stored, so a header cut short leaves the grid as it was;
  // creation_time has been replaced by then.
  if (!r.ok) return false;
  // The file has two grid steps and the first also fills the third entry: 2.5 and 5.0 give 2.5,
  // 5.0, 2.5.
  d->grid_size[0] = d->grid_size[2] = gx;
  d->grid_size[1] = gy;
  d->grid_bold[0] = d->grid_bold[2] = bx;
  d->grid_bold[1] = by;
  d->grid_shown = (disp >> 9) & 1;
  d->grid_snap = (snap >> 6) & 1;
  r.str(64);
  r.str(64);
  r.str(250);
  r.skip(16);

  uint16_t n = r.u16();
  sc->cur_page = r.u16();
  // The last argument is a lower bound for one record's bytes. It refuses a count that cannot fit
  // before any record is read; a record cut short is still caught through r.ok.
  if (!r.count(n, 2999, 9) || n < 1) return false;
  for (uint16_t i = 0; i < n; ++i) {
    LegacyPage p;
    p.id = r.u16();
    // The limit of a page name is the only part of this record that depends on the version.
    p.name = r.str(v >= 534 ? 100 : 32);
    r.u16();
    r.u8();
    p.w = r.u16();
    p.h = r.u16();
    r.u8();
    sc->pages.push_back(p);
  }
  n = r.u16();
  r.u16();
  if (!r.count(n, 2999, 20) || n < 1) return false;
  for (uint16_t i = 0; i < n; ++i) {
    LegacyLayer l;
    l.id = r.u16();
    l.name = r.str(32);
    l.color = r.u32();
    l.fill = r.u32();
    r.skip(4);
    l.flags = r.i16();
    r.u16();
    sc->layers.push_back(l);
  }
  n = r.u16();
  r.u16();
  if (!r.count(n, 999, 6) || n < 1) return false;
  for (uint16_t i = 0; i < n; ++i) {
    LegacyLtype lt;
    lt.id = r.u16();
    lt.name = r.str(32);
    r.u8();
    uint8_t m = r.u8();
    // At most 20 elements of 21 bytes each, of which only the 4-byte length is kept.
    if (m > 20) return r.ok = false;
    for (uint8_t k = 0; k < m; ++k) {
      r.u8();
      lt.lengths.push_back(r.f32());
      r.skip(16);
    }
    sc->ltypes.push_back(lt);
  }
  // Version 531 does not have this table. Reading it there would take the text style count for its
  // own and shift all that follows.
  if (v >= 532) {
    n = r.u16();
    r.u16();
    if (!r.count(n, 999, 7)) return false;
    for (uint16_t i = 0; i < n; ++i) {
      r.u16();
      r.str(32);
      r.u16();
      uint8_t m = r.u8();
      if (m > 10) return r.ok = false;
      r.skip(m * 6);
    }
  }
  n = r.u16();
  r.u16();
  if (!r.count(n, 999, 17) || n < 1) return false;
  for (uint16_t i = 0; i < n; ++i) {
    LegacyTStyle t;
    t.id = r.u16();
    t.name = r.str(32);
    t.font = r.str(256);
    t.flags = r.u16();
    r.u16();
    t.width = r.f32();
    r.u32();
    r.u8();
    sc->tstyles.push_back(t);
  }
  n = r.u16();
  r.u16();
  if (!r.count(n, 999, 6)) return false;
  for (uint16_t i = 0; i < n; ++i) {
    r.u16();
    r.str(80);
    r.u8();
    uint8_t lines = r.u8();
    // A line takes 41 bytes plus 8 for each of at most 6 dashes. Both counts come from the file
    // and are bounded before they steer the skips.
    if (lines > 30) return r.ok = false;
    for (uint8_t k = 0; k < lines && r.ok; ++k) {
      r.skip(40);
      uint8_t dashes = r.u8();
      if (dashes > 6) return r.ok = false;
      r.skip(dashes * 8);
    }
  }
  n = r.u16();
  r.u16();
  if (!r.count(n, 999, 60)) return false;
  for (uint16_t i = 0; i < n; ++i) {
    LegacyDimStyle ds{};
    ds.id = r.u16();
    ds.name = r.str(32);
    r.u16();
    ds.flags = r.u8();
    ds.arrow = r.f32();
    r.u32();
    ds.ext_off = r.f32();
    ds.ext_beyond = r.f32();
    ds.tmpl = r.str(20);
    r.u16();
    r.u8();
    ds.text_h = r.f32();
    r.u8();
    ds.gap = r.f32();
    ds.scale = r.f32();
    r.u32();
    r.u32();
    ds.c_dim = r.u32();
    ds.c_ext = r.u32();
    ds.c_text = r.u32();
    ds.sign = r.u8();
    ds.cm = r.f32();
    ds.round = r.f32();
    sc->dimstyles.push_back(ds);
  }
  n = r.u16();
  r.u16();
  if (!r.count(n, 2999, 22)) return false;
  const std::string numbered = vdLoadString(27511);
  for (uint16_t i = 0; i < n; ++i) {
    LegacyPntStyle p;
    p.id = r.u16();
    p.name = r.str(32);
    // Repeats of host string 27511, compared without case, get their index appended; otherwise
    // ConvertTables could drop them as duplicates and their points would find the first one. A
    // third entry named "POINT STYLE" has i = 2 and becomes "POINT STYLE2".
    if (i > 0 && vdStrICmp(p.name.c_str(), numbered.c_str()) == 0) p.name += std::to_string(i);
    r.u16();
    p.lh = r.f32();
    p.lw = r.f32();
    p.bs = r.f32();
    p.block = r.u16();
    p.tstyle = r.u16();
    r.u16();
    sc->pntstyles.push_back(p);
  }
  // Three tables are passed over, and t picks the record layout that belongs to each.
  for (int t = 0; t < 3 && r.ok; ++t) {
    n = r.u16();
    r.u16();
    if (!r.count(n, 2999, 3)) return false;
    for (uint16_t i = 0; i < n && r.ok; ++i) {
      if (t == 0) {
        r.u16();
        r.str(32);
        r.u8();
      } else if (t == 1) {
        r.str(16);
        r.skip(16 + 12);
      } else {
        r.u32();
        r.str(32);
        r.skip(2 + 16);
      }
    }
  }
  r.u16();
  r.str(64);
  r.str(240);
  r.skip(24 + 2 + 2 + 4 + 1);
  // This count has 32 bits and no second word after it, unlike those of the tables above.
  uint32_t m = r.u32();
  if (!r.count(m, 2999, 6)) return false;
  for (uint32_t i = 0; i < m && r.ok; ++i) {
    r.str(16);
    r.skip(4);
  }
  n = r.u16();
  r.u16();
  if (!r.count(n, 2999, 25)) return false;
  for (uint16_t i = 0; i < n && r.ok; ++i) {
    LegacyBlock b;
    b.id = r.u16();
    double x = r.f64(), y = r.f64();
    b.name = r.str(32);
    r.u8();
    uint32_t k = r.u32();
    // The maximum given here excludes no 32-bit count, so it is the bytes left, at 4 for each id,
    // that bound k. This has to come before the resize.
    if (!r.count(k, 0xFFFFFFFFu, 4)) return false;
    b.members.resize(k);
    for (uint32_t& id : b.members) id = r.u32();
    if (!r.ok) return false;
    // Blocks enter the drawing at once, under the file's id. When the name or id is taken no block
    // is made, but the record is still kept in sc: BlockOf later goes by its id, and the point
    // styles by its name.
    if (!d->blocks()->GetByName(b.name.c_str()) && !d->blocks()->GetByID(b.id)) {
      auto* blk = static_cast<CBlock*>(d->blocks()->Add(new CBlock(b.id)));
      blk->SetName(b.name.c_str());
      blk->m_base = {x, y, 0};
    }
    sc->blocks.push_back(std::move(b));
  }
  return r.ok;
}

// The font of a stored file name; the style that asks (kind 1 a text style, 2 a
// point style) is named to the host when the font is missing.
uint32_t FontOf(const std::string& file, const std::string& style, int kind) {
  // An empty file name gives font id 0 without a lookup.
  return file.empty() ? 0 : vdFontIdOfFile(file.c_str(), style.c_str(), kind);
}

// Makes the drawing's records from sc. A record whose name or id is already in its table is
// skipped, so the first of two duplicates wins; point styles are compared by name alone. Layers
// need a linetype id, so linetypes come before them.
void ConvertTables(CDwgEdit* d, const Scratch& sc) {
  for (const LegacyTStyle& t : sc.tstyles) {
    if (d->tstyles()->GetByName(t.name.c_str()) || d->tstyles()->GetByID(t.id)) continue;
    auto* st = static_cast<CTextStyle*>(
        d->tstyles()->Add(new CTextStyle(t.id, t.name.c_str(), FontOf(t.font, t.name, 1), 1.0, 1.0, 0)));
    st->m_height2 = 3.0;
    // Flag 0x200 replaces the stored width with 1.0.
    st->PutWidth((t.flags & 0x200) ? 1.0 : t.width);
  }
  if (!sc.tstyles.empty())
    if (auto* first = d->GetTStyleByID(sc.tstyles[0].id)) d->SetCurTStyle(first);
  for (const LegacyLtype& lt : sc.ltypes) {
    if (d->linetypes()->GetByName(lt.name.c_str()) || d->linetypes()->GetByID(lt.id)) continue;
    auto* rec = static_cast<CLinetype*>(d->linetypes()->Add(new CLinetype(lt.id)));
    rec->SetName(lt.name.c_str());
    // The file may hold 20 lengths and 15 are kept; the rest are cut off.
    rec->m_count = uint8_t(lt.lengths.size() > 15 ? 15 : lt.lengths.size());
    for (int i = 0; i < rec->m_count; ++i) rec->SetLength(i, lt.lengths[size_t(i)]);
  }
  // Added after the file's linetypes, so an id the file uses itself keeps the file's record.
  for (uint32_t id : {kVdIdContinuous, kVdIdStandard, kVdIdByBlock})
    if (!d->linetypes()->GetByID(id)) d->AddLinetype(id);
  if (!sc.ltypes.empty()) d->SetCurLinetypeByID(sc.ltypes[0].id);
  CLinetype* cont = d->GetLinetypeContinuous();
  // The layers made below all start with the continuous linetype, or with the file's first one if
  // that is absent.
  const uint32_t cont_id = cont ? cont->GetID() : (sc.ltypes.empty() ? 0 : sc.ltypes[0].id);
  CLayer* first_made = nullptr;
  // Walked from last to first, so first_made is the last layer in the file that could be added,
  // and it becomes current: for Base, Roads, Water it is Water.
  for (auto it = sc.layers.rbegin(); it != sc.layers.rend(); ++it) {
    if (d->layers()->GetByName(it->name.c_str()) || d->layers()->GetByID(it->id)) continue;
    auto* l = static_cast<CLayer*>(
        d->layers()->Add(new CLayer(it->id, it->name.c_str(), int16_t(Nearest(it->color)), cont_id, -3, d)));
    // Only the standard bit survives from the constructor. 0x20 works the other way round from the
    // other bits, as a layer without it is off: 0x28 gives a layer that is locked and on.
    uint8_t f = l->m_flags & kLayStandard;
    if (it->flags & 0x08) f |= kLayLocked;
    if (!(it->flags & 0x20)) f |= kLayOff;
    if (it->flags & 0x10) f |= kLayNoPrint;
    l->m_flags = f;
    // Kept as RGB; ApplyHeader passes it through Nearest when it needs the colour.
    l->m_userData = it->fill;
    if (!first_made) first_made = l;
  }
  if (first_made) d->layers()->SetCurrent(first_made);
  for (const LegacyPage& p : sc.pages) {
    if (d->pages()->GetByName(p.name.c_str()) || d->pages()->GetByID(p.id)) continue;
    // A page of at most 1 by 1 counts as having no size and gets zeros; 420 by 297 is passed on.
    bool sized = p.w > 1 || p.h > 1;
    d->pages()->Add(new CPage(p.id, p.name.c_str(), sized ? 255 : 0, 0, sized ? p.w : 0, sized ? p.h : 0));
  }
  // Entities whose page is missing go to the standard page, which every drawing has.
  if (!d->pages()->GetByID(kVdIdStandard)) d->AddPage(kVdIdStandard);
  // The index may lie past the end, or its page may have been skipped as a duplicate; in both
  // cases the first page becomes current.
  if (sc.cur_page < sc.pages.size() && d->GetPageByID(sc.pages[sc.cur_page].id))
    d->SetCurPageByID(sc.pages[sc.cur_page].id);
  else if (CPage* fp = d->GetFirstPage())
    d->SetCurPage(fp);
  CPntStyle* first_ps = nullptr;
  for (const LegacyPntStyle& p : sc.pntstyles) {
    // Points that use a style dropped for having no block later fall back to the first style of
    // the table.
    if (p.block == 0 || d->pntstyles()->GetByName(p.name.c_str())) continue;
    // Goes from the file's block id to its name and then to the drawing's record, since a block of
    // that name may exist under another id. No match leaves 0.
    uint32_t block_id = 0;
    for (const LegacyBlock& b : sc.blocks)
      if (b.id == p.block)
        if (CTableRec* rb = d->blocks()->GetByName(b.name.c_str())) block_id = rb->GetID();
    uint32_t font = 0;
    for (const LegacyTStyle& t : sc.tstyles)
      if (t.id == p.tstyle) font = FontOf(t.font, t.name, 2);
    // The file's id is not passed on, which is why ReadLegacyPoint finds the style by name.
    auto* ps = static_cast<CPntStyle*>(
        d->pntstyles()->Add(new CPntStyle(0, p.name.c_str(), block_id, p.bs, font, p.lh, p.lw)));
    if (!first_ps) first_ps = ps;
  }
  if (first_ps) d->SetCurPntStyle(first_ps);
  for (const LegacyDimStyle& s : sc.dimstyles) {
    if (d->dimstyles()->GetByName(s.name.c_str()) || d->dimstyles()->GetByID(s.id)) continue;
    auto* ds = static_cast<CDimStyle*>(d->dimstyles()->Add(new CDimStyle(s.id, s.name.c_str())));
    ds->PutArrowSize(s.arrow);
    ds->PutTextHeight(s.text_h);
    ds->PutTextGap(s.gap);
    ds->PutScale(s.scale);
    ds->PutExtOffset(s.ext_off);
    ds->PutExtBeyond(s.ext_beyond);
    ds->PutRound(s.round);
    // sign decides how cm is used: 0 gives size 0, 1 gives cm and 2 gives -cm, so 0.5 becomes
    // -0.5. Another value leaves the size as the constructor set it.
    if (s.sign == 0) ds->PutCenterMarkSize(0);
    else if (s.sign == 1) ds->PutCenterMarkSize(s.cm);
    else if (s.sign == 2) ds->PutCenterMarkSize(-s.cm);
    // Without flag 0x40 the three stored colours are ignored.
    if (s.flags & 0x40) {
      ds->PutColor(1, int16_t(Nearest(s.c_dim)));
      ds->PutColor(2, int16_t(Nearest(s.c_ext)));
      ds->PutColor(3, int16_t(Nearest(s.c_text)));
    }
    // Flag 0x02 turns the horizontal text off, 0x08 the text above the line.
    ds->PutTextAbove((s.flags & 0x08) == 0);
    ds->PutTextHorizontal((s.flags & 0x02) == 0);
    ds->PutTextTemplate(s.tmpl.c_str());
  }
  if (!sc.dimstyles.empty()) d->dimstyles()->SetCurrentByID(sc.dimstyles[0].id);
  // Dimensions of a file without styles take the standard one, made before them.
  if (d->dimstyles()->IsEmpty()) d->AddDimStyle(kVdIdStandard);
  if (!d->mlinestyles()->GetByID(kVdIdStandard)) d->AddMlineStyle(kVdIdStandard);
  if (!d->ucss()->GetByID(kVdIdStandard)) d->AddUCS(kVdIdStandard);
  if (!d->tstyles()->GetByID(kVdIdStandard)) d->AddTStyle(kVdIdStandard);
}

// The fields in front of an entity's payload. Bits of flags used here: 0x10 block member, 0x20 own
// colour, 0x40 own fill, 0x80 own lineweight, 0x4000 filled, 0x8000 border, 0x10000 closed,
// 0x20000 fixed point.
struct Header {
  uint8_t code;
  uint32_t id, user, flags;
  uint16_t page, layer, ltype;
  uint32_t color, fill;
  float lw;
};

// Finds the first block that lists the entity id. missing becomes true both when no block lists it
// and when the listed block is not in the drawing; null comes back in both cases. The search is
// linear over the member lists.
CBlock* BlockOf(CDwgEdit* d, const Scratch& sc, uint32_t id, bool* missing) {
  *missing = false;
  for (const LegacyBlock& b : sc.blocks)
    for (uint32_t m : b.members)
      if (m == id) {
        CBlock* blk = d->GetBlockByID(b.id);
        *missing = blk == nullptr;
        return blk;
      }
  *missing = true;
  return nullptr;
}

void ApplyHeader(CDwgEdit* d, const Scratch& sc, CEntity* e, const Header& h, CBlock* blk, CLayer* layer) {
  if (blk) {
    blk->AddEntity(e);
    e->m_color = e->m_bordColor = 0;
  }
  // In a filled record the fill is the main colour: with 0x20 and 0x40 set, h.color goes to the
  // border and h.fill to m_color.
  if (h.flags & 0x4000) {
    e->m_bordColor = int16_t((h.flags & 0x20) ? Nearest(h.color) : Nearest(layer ? layer->m_userData : 0));
    e->m_color = int16_t((h.flags & 0x40) ? Nearest(h.fill) : (layer ? layer->m_color : 256));
  } else {
    e->m_color = int16_t((h.flags & 0x20) ? Nearest(h.color) : 256);
  }
  // The stored width is in millimetres and the table in hundredths: 0.16 becomes 16 and then 15.
  e->m_lweight = (h.flags & 0x80) ? vdNearestStandardWeight(double(h.lw) * 100) : int16_t(-1);
  e->m_pageId = d->GetPageByID(h.page) ? h.page : kVdIdStandard;
  e->StoreUserData(int32_t(h.user));
  // Linetype 0 stands for continuous. Another id must be known both to the file and to the
  // drawing, or the entity keeps the linetype it was created with.
  if (h.ltype == 0) {
    CLinetype* c = d->GetLinetypeContinuous();
    if (c) e->m_ltypeId = c->GetID();
    else if (!sc.ltypes.empty()) e->m_ltypeId = sc.ltypes[0].id;
  } else {
    for (const LegacyLtype& lt : sc.ltypes)
      if (lt.id == h.ltype && d->GetLinetypeByID(lt.id)) e->m_ltypeId = lt.id;
  }
}

// A point with its label and style; false when the record is cut short.
bool ReadLegacyPoint(Rd& r, CDwgEdit* d, const Scratch& sc, const Header& h, CLayer* layer, CBlock* blk, CEntity*& e) {
  double x = r.f64(), y = r.f64();
  uint16_t ps = r.u16();
  r.u16();
  std::string label = r.str(16);
  float lx = r.f32(), ly = r.f32(), la = r.f32(), sa = r.f32();
  if (!r.ok) return false;
  CEntPoint* p = layer->NewPoint(h.id);
  p->PutCoord({x, y, 0});
  // The style first: it places the label by its height, and the record's own
  // label place then replaces that.
  CTableRec* st = nullptr;
  // Goes from file id to name to record. A dropped or unknown style gives way to the first of the
  // table; with an empty table no style is set.
  for (const LegacyPntStyle& s : sc.pntstyles)
    if (s.id == ps) st = d->pntstyles()->GetByName(s.name.c_str());
  if (!st) st = d->pntstyles()->First();
  if (st) p->PutStyleID(int32_t(st->GetID()));
  p->PutText(label.c_str());
  p->PutTextX(lx);
  p->PutTextY(ly);
  p->PutTextAngle(la);
  p->PutBlockAngle(sa);
  // blk is null for a member whose block is absent, so such a free point can still be fixed, while
  // a real member is not.
  if ((h.flags & 0x20000) && !blk) p->PutFixed(1);
  e = p;
  return true;
}

// A line; false when the record is cut short.
bool ReadLegacyLine(Rd& r, const Header& h, CLayer* layer, bool member_missing, CEntity*& e) {
  double x1 = r.f64(), y1 = r.f64(), x2 = r.f64(), y2 = r.f64();
  r.u8();
  r.u8();
  if (!r.ok) return false;
  // The payload has been read in full, so returning true without an entity leaves the stream at
  // the next record.
  if (member_missing) return true;
  CEntLine* l = layer->NewLine(h.id, 0);
  l->m_p1 = {x1, y1, 0};
  l->m_p2 = {x2, y2, 0};
  e = l;
  return true;
}

// A polyline: its shape gives the fit and the meaning of the bulges; false when the record is cut short.
bool ReadLegacyPolyline(Rd& r, const Header& h, CLayer* layer, bool member_missing, CEntity*& e) {
  r.u8();
  r.u8();
  uint8_t shape = r.u8();
  r.skip(16);
  uint32_t k = r.u32();
  // 16 bytes is one x, y pair; the check comes before the vector is sized.
  if (!r.count(k, 20000, 16)) return false;
  std::vector<vdVertex> vs(k);
  for (vdVertex& x : vs) {
    x.x = r.f64();
    x.y = r.f64();
  }
  int16_t fit = 0;
  // Shape 4 stores a byte for each vertex, 7 a single radius for all of them, 8 and 9 a double for
  // each. The other shapes add no bytes and only choose the fit.
  if (shape == 4) {
    for (vdVertex& x : vs) x.bulge = r.u8();
    fit = 202;
  } else if (shape == 7) {
    double rad = r.f64();
    for (vdVertex& x : vs) x.bulge = rad;
    fit = 201;
  } else if (shape == 8 || shape == 9) {
    for (vdVertex& x : vs) x.bulge = r.f64();
    fit = shape == 8 ? 201 : 0;
  } else {
    fit = shape == 1 ? 5 : shape == 2 ? 6 : shape == 3 ? 99 : shape == 6 ? 8 : 0;
  }
  if (!r.ok) return false;
  const bool closed = (h.flags & 0x10000) != 0;
  // The last vertex of a closed record closes the ring and is dropped, as PutClosed takes its
  // place: 5 stored vertices leave 4. With 3 or fewer all stay.
  if (closed && vs.size() > 3) vs.pop_back();
  if (member_missing || vs.size() < 2) return true;
  CEntPolyline* pl = layer->NewPolyline(h.id, 1);
  pl->SetVertices(vs.data(), int(vs.size()), false);
  pl->PutFitKind(fit);
  pl->PutClosed(closed);
  if (closed && (h.flags & 0x4000)) pl->PutFilled(1);
  pl->PutBorder((h.flags & 0x8000) != 0);
  e = pl;
  return true;
}

// A circle (24), an arc (25) or an ellipse or elliptic arc (26); false when the record is cut short.
bool ReadLegacyArc(Rd& r, const Header& h, CLayer* layer, bool member_missing, CEntity*& e) {
  uint8_t closure = 0;
  double x, y, rx, ry, start = 0, sweep = 0, rot = 0;
  // Codes 25 and 26 begin with a byte, kept only for 26. Codes 24 and 25 store one radius, used
  // for both axes.
  if (h.code == 25) r.u8();
  if (h.code == 26) closure = r.u8();
  x = r.f64();
  y = r.f64();
  rx = r.f64();
  ry = h.code == 26 ? r.f64() : rx;
  if (h.code == 25) {
    float s0 = r.f32(), s1 = r.f32();
    start = s0;
    // When the end angle is not above the start, a full turn is added: 6 to 1 gives 1 + 6.283 - 6
    // = 1.283. Equal angles give a full turn.
    sweep = s1 > s0 ? s1 - s0 : s1 + kVdTwoPi - s0;
  } else if (h.code == 26) {
    start = r.f32();
    sweep = r.f32();
    rot = r.f32();
  }
  if (h.code != 24) {
    r.u8();
    r.u8();
  }
  if (!r.ok) return false;
  if (member_missing) return true;
  int kind = h.code == 24 ? 1 : 2;
  bool full = false;
  if (h.code == 26) {
    // Sweep 0 counts as full, and so does a sweep above a limit 0.00001 short of a full turn,
    // which a turn stored as a float still passes.
    full = sweep == 0 || std::fabs(sweep) > 6.283175307179587;
    if (full) {
      sweep = sweep < 0 ? -kVdTwoPi : kVdTwoPi;
      start = 0;
    }
    // Unequal radii decide first and give 3, full or not. Equal radii give 1 for a full turn and 2
    // otherwise, and the rotation is dropped.
    kind = rx != ry ? 3 : full ? 1 : 2;
    if (kind != 3) rot = 0;
  }
  CEntArc* a = layer->NewArc(h.id, kind);
  a->m_center = {x, y, 0};
  a->m_rx = rx;
  a->m_ry = ry;
  // A code 24 circle gets start and sweep 0, while a circle from code 26 keeps its full-turn
  // sweep.
  a->m_start = kind == 1 && h.code != 26 ? 0 : start;
  a->m_sweep = kind == 1 && h.code != 26 ? 0 : sweep;
  a->m_rotation = rot;
  if (h.code == 26) {
    a->m_sector = closure == 2;
    // A full ellipse needs only the fill flag; a partial one must also be a sector, closure 2.
    if (full ? (h.flags & 0x4000) : (closure == 2 && (h.flags & 0x4000))) a->PutFilled(1);
    a->PutBorder((h.flags & 0x8000) != 0);
  }
  e = a;
  return true;
}

// A text, multi-line when it holds a line feed; false when the record is cut short.
bool ReadLegacyText(Rd& r, CDwgEdit* d, const Header& h, CLayer* layer, std::vector<char16_t>& chars, CEntity*& e) {
  uint16_t ts = r.u16();
  double x = r.f64(), y = r.f64();
  float height = r.f32(), width = r.f32(), rot = r.f32();
  uint8_t align = r.u8();
  r.skip(16 + 1);
  uint8_t tflags = r.u8();
  uint16_t k = r.u16();
  // A character takes 4 bytes: 2 for its code and 2 that are skipped after the whole text. The
  // extra element in chars keeps the text terminated, and the buffer is reused by the next record.
  if (!r.count(k, 31999, 4)) return false;
  chars.assign(size_t(k) + 1, 0);
  for (uint16_t c = 0; c < k; ++c) chars[c] = r.u16();
  r.skip(k * 2);
  if (tflags & 1) r.skip(12);
  if (!r.ok) return false;
  bool multi = false;
  for (char16_t c : chars) {
    if (c == 0) break;
    if (c == 10) multi = true;
  }
  CEntText* t = layer->NewText(h.id, multi ? 1 : 0);
  vdTextParams tp;
  // Sizes are stored as absolute values and their signs become flags: height -2 gives 2 with 0x04.
  // A width of 0 becomes 1 and one above 25 becomes 25.
  tp.height = std::fabs(height);
  double w = std::fabs(width);
  tp.width = w == 0 ? 1 : (w > 25 ? 25 : w);
  tp.rotation = rot;
  if (width < 0) tp.flags |= 0x02;
  if (height < 0) tp.flags |= 0x04;
  CTextStyle* st = d->GetTStyleByID(ts);
  if (!st) st = d->GetCurTStyle();
  tp.style_id = st ? st->GetID() : 0;
  // Indexed by the stored alignment, 0 to 8. For 4 a single line gets halign 1 and valign 2, and a
  // paragraph attachment 5. A larger value leaves the defaults.
  static const uint8_t hs[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2}, vs[9] = {0, 0, 0, 2, 2, 2, 3, 3, 3};
  static const uint8_t attach[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
  // A single-line text aligns its point; a multi-line one keeps its point as the
  // paragraph's origin and attaches the paragraph to it.
  if (!multi && align <= 8) {
    tp.halign = hs[align];
    tp.valign = vs[align];
    tp.align = align;
  }
  t->SetParams(tp);
  if (multi && align <= 8) t->PutAttachment(attach[align]);
  t->PutTextW(chars.data());
  t->PutPoint({x, y, 0});
  t->UpdateOriginWithStyle(st);
  e = t;
  return true;
}

// An image, built by the image class; false when the record is cut short.
bool ReadLegacyImage(Rd& r, CDwgEdit* d, const Header& h, CLayer* layer, bool member_missing, CEntity*& e) {
  vdLegacyImage img;
  std::string f = r.str(255);
  vdStrCopyN(img.file, f.c_str(), 255);
  // A braced list is evaluated from left to right, so x is read before y; the dimension reader
  // relies on this too.
  img.point = {r.f64(), r.f64(), 0};
  float sx = r.f32(), sy = r.f32();
  img.width = r.f32();
  img.height = r.f32();
  if (!r.ok) return false;
  // The model takes the inverse of the stored scale: 4 gives 0.25. Zero cannot be inverted and
  // gives 1.
  img.pixel_x = sx != 0 ? 1.0 / sx : 1;
  img.pixel_y = sy != 0 ? 1.0 / sy : 1;
  if (!member_missing && vdEngine().legacy_image_builder) e = vdEngine().legacy_image_builder(d, layer, h.id, img);
  return true;
}

// A block insertion; false when the record is cut short.
bool ReadLegacyInsert(Rd& r, const Header& h, CLayer* layer, bool member_missing, CEntity*& e) {
  uint16_t bid = r.u16();
  double x = r.f64(), y = r.f64();
  float rot = r.f32(), sx = r.f32(), sy = r.f32();
  if (!r.ok) return false;
  if (member_missing) return true;
  CEntInsBlock* ins = layer->NewInsBlock(h.id);
  ins->PutPoint({x, y, 0});
  // The block is not looked up here; ReadLegacyVec counts the reference after the entities are
  // read.
  ins->PutBlockID(bid);
  ins->PutAngle(rot);
  ins->PutScaleX(sx);
  ins->PutScaleY(sy);
  e = ins;
  return true;
}

// A rectangle, rounded when it has a radius, as a closed polyline; false when the record is cut short.
bool ReadLegacyRectangle(Rd& r, const Header& h, CLayer* layer, bool member_missing, CEntity*& e) {
  double cx = r.f64(), cy = r.f64();
  float w = r.f32(), hgt = r.f32(), rot = r.f32(), rad = r.f32();
  if (!r.ok) return false;
  if (member_missing) return true;
  // Corners in the order (left, low), (left, high), (right, high), (right, low), then turned about
  // the centre. For 4 by 2 about (10, 10) the first is (8, 9), which a quarter turn takes to (11,
  // 8).
  const double xs[4] = {cx - w / 2, cx - w / 2, cx + w / 2, cx + w / 2};
  const double ys[4] = {cy - hgt / 2, cy + hgt / 2, cy + hgt / 2, cy - hgt / 2};
  vdVertex vs[4];
  MPOINT c{cx, cy, 0};
  for (int k = 0; k < 4; ++k) {
    MPOINT p{xs[k], ys[k], 0};
    vdPlaneRotatePoint(&p, &c, rot, 0);
    vs[k].x = p.x;
    vs[k].y = p.y;
    vs[k].bulge = rad > 0 ? rad : 0;
  }
  CEntPolyline* pl = layer->NewPolyline(h.id, 1);
  pl->SetVertices(vs, 4, false);
  pl->PutFitKind(rad > 0 ? 201 : 0);
  pl->PutClosed(1);
  if ((h.flags & 0x10000) && (h.flags & 0x4000)) pl->PutFilled(1);
  pl->PutBorder((h.flags & 0x8000) != 0);
  e = pl;
  return true;
}

// A dimension (35 to 38 built by the dimension class; 39 read and dropped); false when the record is cut short.
bool ReadLegacyDimension(Rd& r, CDwgEdit* d, const Header& h, CLayer* layer, CEntity*& e) {
  vdLegacyDim dm;
  dm.code = h.code;
  uint16_t sid = r.u16();
  dm.L = r.f64();
  dm.M = r.f64();
  uint8_t dflags = r.u8();
  dm.orientation = r.u8();
  // Present only with this flag; it is read to keep the stream in step and then dropped.
  if (dflags & 1) r.str(20);
  if (h.code == 35) {
    dm.p1 = {r.f64(), r.f64(), 0};
    dm.p2 = {r.f64(), r.f64(), 0};
    dm.offset = r.f32();
  } else if (h.code == 36) {
    dm.centre = {r.f64(), r.f64(), 0};
    dm.p1 = {r.f64(), r.f64(), 0};
    dm.p2 = {r.f64(), r.f64(), 0};
    dm.radius = r.f32();
  } else if (h.code == 37 || h.code == 38) {
    dm.centre = {r.f64(), r.f64(), 0};
    dm.p1 = {r.f64(), r.f64(), 0};
    if (h.code == 37) r.f32();
  } else {
    r.skip(16);
  }
  if (!r.ok) return false;
  // The record's style if the drawing has it, else the current one, else 0.
  dm.style_id = d->GetDimStyleByID(sid) ? sid
                : d->GetCurDimStyle() ? d->GetCurDimStyle()->GetID() : 0;
  if (h.code != 39 && vdEngine().legacy_dim_builder) e = vdEngine().legacy_dim_builder(d, layer, h.id, dm);
  return true;
}

// Returns 1 when the records were read to the end, also for a count of 0, and 0 at the first
// failure. Entities built before a failure stay in the drawing.
int ReadEntities(Rd& r, CDwgEdit* d, const Scratch& sc) {
  const uint32_t v = vdEngine().file_version;
  uint32_t n = r.u32();
  // 32 bytes is the size of the common header, the least a record can take.
  if (!r.count(n, 5000500, 32)) return 0;
  int last = -1;
  std::vector<char16_t> chars;
  for (uint32_t i = 0; i < n; ++i) {
    Header h{};
    h.code = r.u8();
    h.id = r.u32();
    h.user = r.u32();
    h.flags = r.u32();
    h.page = r.u16();
    h.layer = r.u16();
    h.ltype = r.u16();
    r.u8();
    h.color = r.u32();
    h.fill = r.u32();
    h.lw = r.f32();
    if (!r.ok) return 0;
    bool missing = false;
    CBlock* blk = (h.flags & 0x10) ? BlockOf(d, sc, h.id, &missing) : nullptr;
    const bool member_missing = (h.flags & 0x10) && missing;
    CLayer* layer = d->GetLayerByID(h.layer);
    // ReadTables refuses a file without layers, so there is a first layer to stand in for an
    // unknown id.
    if (!layer) layer = static_cast<CLayer*>(d->layers()->First());
    CEntity* e = nullptr;
    switch (h.code) {
      case 21:
        if (!ReadLegacyPoint(r, d, sc, h, layer, blk, e)) return 0;
        break;
      case 22:
        if (!ReadLegacyLine(r, h, layer, member_missing, e)) return 0;
        break;
      case 23:
        if (!ReadLegacyPolyline(r, h, layer, member_missing, e)) return 0;
        break;
      case 24:
      case 25:
      case 26:
        if (!ReadLegacyArc(r, h, layer, member_missing, e)) return 0;
        break;
      case 27: r.skip(36); break;
      case 28:
        if (!ReadLegacyText(r, d, h, layer, chars, e)) return 0;
        break;
      case 29:
        if (!ReadLegacyImage(r, d, h, layer, member_missing, e)) return 0;
        break;
      case 30:
        if (!ReadLegacyInsert(r, h, layer, member_missing, e)) return 0;
        break;
      case 31: {
        r.u16();
        r.u32();
        r.u32();
        uint16_t k = r.u16();
        r.skip(k * 4);
        break;
      }
      case 32: r.skip(16); break;
      case 34:
        if (!ReadLegacyRectangle(r, h, layer, member_missing, e)) return 0;
        break;
      case 35: case 36: case 37: case 38: case 39:
        if (!ReadLegacyDimension(r, d, h, layer, e)) return 0;
        break;
      case 41: {
        r.str(255);
        r.skip(41);
        if (v >= 533) r.u16();
        break;
      }
      case 201: r.str(255); r.skip(13 * 8 + 1); break;
      case 255: {
        r.u32();
        uint32_t a = r.u32(), w = r.u32(), hh = r.u32();
        // Computed in 64 bits, as the product of two 32-bit sizes may not fit in 32. The test
        // against 0x7FFFFFFF comes before the narrowing to the int32_t that skip takes.
        uint64_t total = uint64_t(a) + uint64_t(w) * hh;
        if (!r.ok || (r.s->Remaining() >= 0 && int64_t(total) > r.s->Remaining()) || total > 0x7FFFFFFF) return 0;
        r.skip(int32_t(total));
        break;
      }
      // A code not listed is taken to have no payload, so reading goes on with the next header.
      default: break;
    }
    if (!r.ok) return 0;
    if (e) ApplyHeader(d, sc, e, h, blk, layer);
    // The percentage is rounded and reported only when it changes: record 6 of 12 gives 50.
    int pct = int(double(i + 1) * 100.0 / n + 0.5);
    if (pct != last) {
      d->FireLoadSave(0, 1, pct);
      last = pct;
    }
  }
  return 1;
}

}  // namespace

int CDwgEdit::ReadLegacyVec(CVecStream* s) {
  vdEnsureEntityTypes();  // the dimension and image classes build their legacy records
  FireLoadSave(0, 0, 0);
  Scratch sc;
  Rd r{s};
  int ok = 0;
  if (ReadTables(r, this, &sc)) {
    ConvertTables(this, sc);
    ok = ReadEntities(r, this, sc);
  }
  // Reference counts are rebuilt from zero once the entities exist. An insertion whose block is
  // not found counts for nothing.
  for (CTableRec* b = blocks()->First(); b; b = CTable::Next(b)) b->ClearRefs();
  for (CTableRec* l = layers()->First(); l; l = CTable::Next(l))
    for (CVdObj* o = static_cast<CLayer*>(l)->Entities().head; o; o = o->next) {
      auto* e = static_cast<CEntity*>(o);
      if (e->GetType() == kEntInsBlock)
        if (CBlock* b = GetBlockByID(vdInsertBlockID(e))) b->AddRef();
    }
  uint32_t highest = 0;
  for (CTableRec* l = layers()->First(); l; l = CTable::Next(l))
    for (CVdObj* o = static_cast<CLayer*>(l)->Entities().head; o; o = o->next) highest = std::max(highest, o->GetID());
  // New entities continue above the highest id in the drawing, so they do not repeat one from the
  // file.
  SetNextEntityID(highest + 1);
  // Has to follow ReadEntities, because that is where members join their blocks.
  for (CTableRec* b = blocks()->First(); b; b = CTable::Next(b)) static_cast<CBlock*>(b)->CalcExtents(this);
  // Matters when ReadTables failed, as ConvertTables, which otherwise adds this style, did not
  // run.
  if (dimstyles()->IsEmpty()) AddDimStyle(kVdIdStandard);
  FireLoadSave(0, 2, 100);
  return ok;
}
