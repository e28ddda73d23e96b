// Drawings of older file versions, written by hand from the file layout with its
// version gates, read by the editor.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_insert.h"
#include "db/ent_polyline.h"
#include "db/ent_line.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/test_bytes.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "editor/dwg_edit.h"

namespace {

// The entity base record of version v (type byte included).
TestBytes& Base(TestBytes& b, uint32_t v, uint8_t type, uint32_t id, uint8_t flags = 0, uint32_t ucs = 0) {
  b.u8(type).u32(id).u32(4).u32(0).u32(0).i16(256);
  if (v >= 622) b.i16(256);
  b.f32(0);
  if (v >= 648) b.pt(0, 0, 1);
  else b.f32(0).f32(0).f32(1);
  b.f32(1).u8(flags).i16(-1).i32(0);
  if (v >= 642) b.u8(0);
  if (v >= 644) b.u32(ucs);
  return b;
}

// Further records of an old drawing: entities after the line on layer "Base",
// block records, and user coordinate systems after the world record.
struct Extra {
  uint32_t entities = 0, blocks = 0, ucss = 0;
  uint32_t lw_scale = 7;
  TestBytes entity_bytes, block_bytes, ucs_bytes;
};

// A drawing of one layer holding one line (id 9) and what extra adds, in the layout of v.
std::vector<uint8_t> OldDrawing(uint32_t v, const Extra& x = Extra()) {
  TestBytes b;
  char sig[9];
  std::snprintf(sig, sizeof sig, "VEC%04u", v);
  b.raw(std::string(sig, 7)).u8(0);
  if (v >= 629) b.u32(0);                                  // preview
  b.u32(0).u32(0).pt(0, 0, 1).u32(0).pt(0, 0, 0);          // page, preset, view point, reserved, target
  if (v >= 647) b.pt(0, 0, 0);                             // view rotations
  b.pt(0, 0, 0).f64(0).f64(0).f64(100).f64(100);           // view reals, window
  b.pt(1, 1, 1).u8(0).u8(0).u8(0).u8(1).u8(0).u8(0);       // grid, bold steps, shown, snap, lw shown
  b.u32(x.lw_scale).i32(25).f64(1).i16(0).f64(0).zeros(128);  // lw scale, lw default, ltscale, point mode, size
  for (int i = 0; i < 4; ++i) b.f64(0).u32(0);              // geographic pairs
  if (v >= 621) b.zeros(12).u8(0);                         // snap record without extra angles
  if (v >= 623) b.zeros(1024);
  b.u32(1);                                                // valid entities
  if (v >= 636) b.f64(1).f64(1).f64(1);                    // calibration
  b.u32(0);                                                // pages
  if (v >= 644) {                                          // UCS table: the world record
    b.u32(1 + x.ucss).u32(1).str("WCS").i32(1).pt(0, 0, 0);
    b.f64(1).f64(0).f64(0).f64(0).f64(1).f64(0).f64(0).f64(0).f64(1);
    b.append(x.ucs_bytes);
  }
  b.u32(1).u32(4).str("Base");                             // layers: one record
  b.u8(0).i16(3);
  if (v >= 622) b.i16(7);
  b.i16(-3).u32(kVdIdContinuous).u32(0);
  if (v >= 624) b.u32(0);
  if (v >= 653) b.u32(0);
  b.u32(1 + x.entities);
  Base(b, v, 2, 9).u8(0).pt(0, 0, 0).pt(5, 5, 0);          // one line
  b.append(x.entity_bytes);
  for (int i = 0; i < 4; ++i) b.u32(0);                    // linetypes .. dimension styles
  b.u32(x.blocks).append(x.block_bytes);
  b.u32(0);                                                // multiline styles
  b.u32(4).u32(0).u32(0).u32(0).u32(256).u32(0xFFFFFFFF);  // current layer .. lineweight
  if (v >= 618) b.u32(0);
  if (v >= 635) b.u32(0);
  if (v >= 644) b.u32(1);
  if (v >= 614) b.u32(3).raw("abc");
  if (v >= 624) b.u32(2).raw("de");
  if (v >= 653)
    for (int i = 0; i < 256; ++i) b.u8(i < 10).u32(0xFFFFFF).u32(0);
  return b.bytes();
}

TEST(VecVersions, GatedSectionsOfOlderFiles) {
  struct Case {
    uint32_t version;
    size_t exdata, descr;
  } cases[] = {{613, 0, 0}, {620, 3, 0}, {643, 3, 2}, {652, 3, 2}, {654, 3, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image = OldDrawing(c.version);
    CDwgEdit d(0);
    ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size())) << c.version;
    EXPECT_EQ(c.exdata, d.GetExData().size()) << c.version;
    EXPECT_EQ(c.descr, d.GetDescr().size()) << c.version;
    ASSERT_EQ(1u, d.ucss()->GetCount()) << c.version;
    EXPECT_TRUE(static_cast<CCADUCS*>(d.ucss()->First())->IsWCS());
    EXPECT_EQ(1u, d.dimstyles()->GetCount());  // the standard style is added
    EXPECT_EQ(1u, d.mlinestyles()->GetCount());
    CEntity* e = d.GetEntityByID(9);
    ASSERT_NE(nullptr, e) << c.version;
    EXPECT_EQ(kVdIdStandard, e->m_ucsId) << c.version;
    EXPECT_EQ(c.version >= 622 ? 256 : 7, e->m_bordColor) << c.version;
    EXPECT_STREQ("Base", d.GetCurLayer()->GetName());
    EXPECT_EQ(10u, d.PeekNextEntityID());
    // Written again, it is a current-version drawing that reads back the same.
    std::vector<uint8_t> now = d.FileSaveMem();
    CDwgEdit e2(0);
    ASSERT_EQ(1, e2.FileOpenMem(now.data(), now.size()));
    EXPECT_EQ(now, e2.FileSaveMem()) << c.version;
  }
  EXPECT_EQ(kVdCurrentVersion, vdEngine().file_version);  // the memory open restores the version
}

// The lineweight display scale is 1 to 20; a file holding another keeps the
// scale of a new drawing (its pens would otherwise be thousands of pixels wide).
TEST(VecVersions, ALineweightScaleOutOfRangeIsNotTaken) {
  struct Case {
    uint32_t stored, read;
  } cases[] = {{1, 1}, {20, 20}, {12, 12}, {0, 7}, {21, 7}, {0xFFFFFFFFu, 7}};
  for (const Case& c : cases) {
    Extra x;
    x.lw_scale = c.stored;
    std::vector<uint8_t> image = OldDrawing(654, x);
    CDwgEdit d(0);
    ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size())) << c.stored;
    EXPECT_EQ(c.read, d.lw_scale) << c.stored;
  }
}

TEST(VecVersions, SnapSettingsTravelWithTheDrawing) {
  CDwgEdit d(0), e(0);
  vdDrawingSettings* st = vdDrawingState(&d);
  st->snap_on = 1;
  st->snap_mode = 2 | 4 | 512;
  st->polar_on = 1;
  st->polar_inc = 3;
  st->polar_add_on = 1;
  st->polar_rel = 1;
  st->polar_dist_on = 1;
  st->polar_dist = 2.5;
  st->polar_angles = {10, 33.5, 271};
  const std::vector<uint8_t> image = d.FileSaveMem();
  const vdDrawingSettings written = *st;
  st->polar_angles.clear();
  EXPECT_EQ(image.size(), d.FileSaveMem().size() + 12);  // four bytes an additional angle

  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  const vdDrawingSettings* r = vdDrawingState(&e);
  auto carried = [](const vdDrawingSettings& x) {
    return std::make_tuple(x.snap_on, x.snap_mode, x.polar_on, x.polar_inc, x.polar_add_on, x.polar_rel,
                           x.polar_dist_on, x.polar_dist, x.polar_angles);
  };
  EXPECT_TRUE(carried(*r) == carried(written));
  EXPECT_EQ(e.FileSaveMem(), image);

  // A file from before the record opens with the starting settings.
  const std::vector<uint8_t> old = OldDrawing(620);
  ASSERT_EQ(1, e.FileOpenMem(old.data(), old.size()));
  EXPECT_EQ(r->snap_on, 0);
  EXPECT_EQ(r->snap_mode, 0);
  EXPECT_EQ(r->polar_inc, 1);
  EXPECT_TRUE(r->polar_angles.empty());
  vdEngine().drawings.erase(&d);
  vdEngine().drawings.erase(&e);
}

TEST(VecVersions, EveryCutOfAnImageIsRefused) {
  std::vector<uint8_t> image = OldDrawing(654);
  CDwgEdit d(0);
  for (size_t len = 0; len < image.size(); len += 7) {
    EXPECT_EQ(0, d.FileOpenMem(image.data(), len)) << len;
  }
  EXPECT_EQ(1, d.FileOpenMem(image.data(), image.size()));
}

TEST(VecVersions, CorruptedImagesAreReadSafely) {
  // A drawing with every record kind, corrupted at random places: reads either
  // fail or give some drawing, never a read outside the image.
  CDwgEdit src(0);
  src.AddLayerNamed("L", 3, 0, 25);
  src.AddLinetypeNamed("D", "d", "1,-1,[txt.vcf,T=ab]");
  src.AddPntStyleNamed("P", 0, 1, 0, 1, 1);
  src.AddPageNamed("A4", 4, 1, 0, 0);
  src.AddLine({0, 0, 0}, {1, 1, 1});
  vdVertex v[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  src.AddPolyline(v, 3, 2);
  src.AddText({0, 0, 0}, "text");
  src.AddPoint({1, 2, 3});
  src.AddBlockNamed("B", {0, 0, 0});
  const std::vector<uint8_t> image = src.FileSaveMem();
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int read = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bad = image;
    for (int k = 0; k < 4; ++k) bad[8 + next() % (bad.size() - 8)] = static_cast<uint8_t>(next() >> 24);
    CDwgEdit d(0);
    read += d.FileOpenMem(bad.data(), bad.size());
  }
  EXPECT_GT(read, 0);  // corruptions of plain values still read
}

// Text fields of an attribute from its origin on (tag and value as wide strings).
TestBytes& AttribFields(TestBytes& b, const std::u16string& tag, const std::u16string& value) {
  b.pt(1, 1, 0).pt(1, 1, 0).u8(0).f64(2.5).f64(0).f64(1).f64(0).u8(0).u8(0).u8(0).f64(1).f64(1).u32(0);
  const std::u16string none;
  for (const std::u16string* t : {&tag, &none, &value, &none}) {
    b.u16(uint16_t(t->size()));
    for (char16_t c : *t) b.u16(uint16_t(c));
  }
  return b;
}

TEST(VecVersions, AttributesOfVersion633TakeTheIdsOfTheirDefinitions) {
  const uint32_t v = 633;
  Extra x;
  x.entities = 3;
  AttribFields(Base(x.entity_bytes, v, 17, 20, kEfInBlock), u"NAME", u"");
  AttribFields(Base(x.entity_bytes, v, 17, 21, kEfInBlock), u"NUM", u"");
  Base(x.entity_bytes, v, 6, 30).i32(50).pt(0, 0, 0).pt(1, 1, 1).f64(0).f64(0).f64(0).i16(1).i16(1).str("");
  x.entity_bytes.u16(2);
  for (const char16_t* tag : {u"NAME", u"OTHER"}) {
    x.entity_bytes.u32(4).u32(0).i16(256).i16(-1);  // no id before 634
    AttribFields(x.entity_bytes, tag, u"v");
  }
  x.blocks = 1;
  x.block_bytes.u32(50).str("Door").u8(0).str("").pt(0, 0, 0).u32(2).u32(20).u32(21);
  std::vector<uint8_t> image = OldDrawing(v, x);
  CDwgEdit d(0);
  ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size()));
  auto* ins = static_cast<CEntInsBlock*>(d.GetEntityByID(30));
  ASSERT_NE(nullptr, ins);
  std::vector<uint32_t> ids;
  for (CVdObj* o = ins->Attribs().head; o; o = o->next) ids.push_back(o->GetID());
  EXPECT_EQ((std::vector<uint32_t>{20, 0}), ids) << "a tag the block does not define gives 0";
}

TEST(VecVersions, BlocksBefore652MoveIntoBlockCoordinates) {
  // Block 50: base (10, 20, 0), its line drawn in the world system. Block 51: base
  // (10, 0, 0), a line of a system the drawing lacks, then one of UCS 2, whose X axis
  // is the world's Y: both go into UCS 2.
  const uint32_t v = 651;
  Extra x;
  x.ucss = 1;
  x.ucs_bytes.u32(2).str("Turned").i32(0).pt(0, 0, 0);
  x.ucs_bytes.f64(0).f64(-1).f64(0).f64(1).f64(0).f64(0).f64(0).f64(0).f64(1);
  x.entities = 3;
  Base(x.entity_bytes, v, 2, 20, kEfInBlock).u8(0).pt(11, 21, 0).pt(15, 25, 0);
  Base(x.entity_bytes, v, 2, 21, kEfInBlock, 77).u8(0).pt(12, 0, 0).pt(10, 3, 0);
  Base(x.entity_bytes, v, 2, 22, kEfInBlock, 2).u8(0).pt(12, 0, 0).pt(10, 3, 0);
  x.blocks = 2;
  x.block_bytes.u32(50).str("A").u8(0).str("").pt(10, 20, 0).u32(1).u32(20);
  x.block_bytes.u32(51).str("B").u8(0).str("").pt(10, 0, 0).u32(2).u32(21).u32(22);
  std::vector<uint8_t> image = OldDrawing(v, x);
  for (int current : {0, 1}) {
    if (current) image[6] = '2';  // the same drawing as version 652: nothing moves
    CDwgEdit d(0);
    ASSERT_EQ(1, d.FileOpenMem(image.data(), image.size())) << current;
    EXPECT_EQ(current ? 10 : 0, d.GetBlockByID(50)->m_base.x);
    auto* a = static_cast<CEntLine*>(d.GetEntityByIDAny(20));
    EXPECT_EQ(current ? 11 : 1, a->m_p1.x);
    EXPECT_EQ(current ? 21 : 1, a->m_p1.y);
    EXPECT_EQ(current ? 25 : 5, a->m_p2.y);
    if (current) continue;
    for (uint32_t id : {21u, 22u}) {
      auto* l = static_cast<CEntLine*>(d.GetEntityByIDAny(id));
      EXPECT_NEAR(0, l->m_p1.x, 1e-12) << id;
      EXPECT_NEAR(-2, l->m_p1.y, 1e-12) << id;
      EXPECT_NEAR(3, l->m_p2.x, 1e-12) << id;
      EXPECT_NEAR(0, l->m_p2.y, 1e-12) << id;
    }
  }
}

}  // namespace
