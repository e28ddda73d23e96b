// Drawings of older file versions, written by hand from the file layout with its
// version gates, read by the editor.
#include <gtest/gtest.h>

#include <string>

#include "db/dimstyle.h"
#include "db/ent_polyline.h"
#include "db/ent_line.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/test_bytes.h"
#include "db/ucs.h"
#include "db/vd_state.h"
#include "editor/dwg_edit.h"

namespace {

// A drawing of one layer holding one line, no other records, in the layout of v.
std::vector<uint8_t> OldDrawing(uint32_t v) {
  TestBytes b;
  char sig[9];
  std::snprintf(sig, sizeof sig, "VEC%04u", v);
  b.raw(std::string(sig, 7)).u8(0);
  if (v >= 629) b.u32(0);                                  // preview
  b.u32(0).u32(0).pt(0, 0, 1).u32(0).pt(0, 0, 0);          // page, preset, view point, reserved, target
  if (v >= 647) b.pt(0, 0, 0);                             // view rotations
  b.pt(0, 0, 0).f64(0).f64(0).f64(100).f64(100);           // view reals, window
  b.pt(1, 1, 1).u8(0).u8(0).u8(0).u8(1).u8(0).u8(0);       // grid, bold steps, shown, snap, lw shown
  b.u32(7).i32(25).f64(1).i16(0).f64(0).zeros(128);        // lw scale, lw default, ltscale, point mode, size
  for (int i = 0; i < 4; ++i) b.f64(0).u32(0);              // geographic pairs
  if (v >= 621) b.zeros(12).u8(0);                         // snap record without extra angles
  if (v >= 623) b.zeros(1024);
  b.u32(1);                                                // valid entities
  if (v >= 636) b.f64(1).f64(1).f64(1);                    // calibration
  b.u32(0);                                                // pages
  if (v >= 644) {                                          // UCS table: the world record
    b.u32(1).u32(1).str("WCS").i32(1).pt(0, 0, 0);
    b.f64(1).f64(0).f64(0).f64(0).f64(1).f64(0).f64(0).f64(0).f64(1);
  }
  b.u32(1).u32(4).str("Base");                             // layers: one record
  b.u8(0).i16(3);
  if (v >= 622) b.i16(7);
  b.i16(-3).u32(kVdIdContinuous).u32(0);
  if (v >= 624) b.u32(0);
  if (v >= 653) b.u32(0);
  b.u32(1).u8(2).u32(9).u32(4).u32(0).u32(0).i16(256);     // one line
  if (v >= 622) b.i16(256);
  b.f32(0);
  if (v >= 648) b.pt(0, 0, 1);
  else b.f32(0).f32(0).f32(1);
  b.f32(1).u8(0).i16(-1).i32(0);
  if (v >= 642) b.u8(0);
  if (v >= 644) b.u32(0);
  b.u8(0).pt(0, 0, 0).pt(5, 5, 0);
  for (int i = 0; i < 6; ++i) b.u32(0);                    // linetypes .. multiline styles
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
  EXPECT_EQ(kVdCurrentVersion, g_vdFileVersion);  // the memory open restores the version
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

}  // namespace
