// Legacy drawing files (versions 531 to 535), written by hand from their layout.
#include "editor/dwg_legacy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_dim.h"
#include "db/ent_image.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/test_bytes.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "editor/dwg_edit.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/vcf_file.h"

namespace {

// Builds legacy drawing files byte by byte and checks what CDwgEdit makes of them. Legacy writes
// the file header in its constructor, the tables in Tables and an entity header in Ent, after
// which the test appends the payload to the same buffer. DimStyle and PointStyle only collect
// records, so they have to be called before Tables, which copies them in. ReadLegacy then opens
// the bytes, checks the header, clears the drawing and reads. The tests share the global
// vdEngine(), so they set its version back and clear the active editor at their end.
struct Legacy {
  uint32_t version;
  TestBytes b;
  // The dimension styles table's records and count, and the text style's font file.
  TestBytes dims, points;
  // Tables writes these counts in front of the collected records, so they must match the number of
  // records appended.
  uint16_t dimCount = 0, pointCount = 0;
  std::string font = "txt.vcf";
  // Version 533 gives the signature VEC0533, followed by a zero byte.
  explicit Legacy(uint32_t v) : version(v) {
    std::string sig = "VEC0" + std::to_string(v);
    b.raw(sig).u8(0);
    // Header: creation time, display switches (grid shown), skipped words, grid.
    b.u32(1234).u32(1u << 9).zeros(21 * 4).f32(2.5f).f32(5.0f).u32(0).u8(0).u8(4).u8(8);
    // Bit 6 of the word after the 50 skipped bytes switches the grid snap on.
    b.zeros(14 + 36).u16(1u << 6).zeros(28 + 61);
    b.str("title").str("author").str("notes").zeros(16);
  }
  // Pages, layers (given in file order), one linetype, the 532 table, one text style.
  Legacy& Tables(const std::string& page_name) {
    // One page with id 7, 420 by 297. The second word is the index of the current page, so 0
    // selects this one.
    b.u16(1).u16(0).u16(7).str(page_name).u16(0).u8(0).u16(420).u16(297).u8(0);
    b.u16(3).u16(0);
    const char* names[3] = {"Base", "Roads", "Water"};
    // Layers 10, 11 and 12. The reader turns a layer without 0x20 off, so all three have it; Roads
    // also has 0x08 and is locked.
    for (uint16_t i = 0; i < 3; ++i)
      b.u16(uint16_t(10 + i)).str(names[i]).u32(0x0000FF).u32(0x00FF00).zeros(4).i16(i == 1 ? 0x20 | 0x08 : 0x20)
          .u16(0);
    // Linetype 5 with two elements; an element is one byte, the length and 16 bytes that the
    // reader skips.
    b.u16(1).u16(0).u16(5).str("Dashed").u8(0).u8(2);
    b.u8(0).f32(0.5f).zeros(16).u8(0).f32(-0.25f).zeros(16);
    // Even an empty table takes two words, and a 531 file must not have them.
    if (version >= 532) b.u16(0).u16(0);
    b.u16(1).u16(0).u16(3).str("Notes").str(font).u16(0).u16(0).f32(0.8f).u32(0).u8(0);
    b.u16(0).u16(0);  // skipped pattern table
    b.u16(dimCount).u16(0).append(dims);
    b.u16(pointCount).u16(0).append(points);
    for (int i = 0; i < 3; ++i) b.u16(0).u16(0);
    b.u16(0).str("").str("").zeros(24 + 2 + 2 + 4 + 1).u32(0);
    // Block 40 lists entity 100 as its only member, whether or not a test writes that entity.
    b.u16(1).u16(0).u16(40).f64(0).f64(0).str("Door").u8(0).u32(1).u32(100);
    return *this;
  }
  // One dimension style record.
  Legacy& DimStyle(uint16_t id, const std::string& name, uint8_t flags, const std::string& tmpl, uint8_t sign) {
    // The numbers are fixed, so tests can expect them: arrow 0.18, extension 0.0625 and 0.125,
    // text height 2.5, gap 0.75, scale 10, centre mark 0.5, rounding 0.25. The three colours
    // before the sign are those of the line, the extension lines and the text.
    dims.u16(id).str(name).u16(0).u8(flags).f32(0.18f).u32(0).f32(0.0625f).f32(0.125f).str(tmpl).u16(0).u8(0)
        .f32(2.5f).u8(0).f32(0.75f).f32(10.0f).u32(0).u32(0).u32(0x0000FF).u32(0x00FF00).u32(0xFF0000).u8(sign)
        .f32(0.5f).f32(0.25f);
    ++dimCount;
    return *this;
  }
  // One point style record: its label height and width factor, block scale, block and text style.
  Legacy& PointStyle(uint16_t id, const std::string& name, uint16_t block) {
    points.u16(id).str(name).u16(0).f32(1.5f).f32(0.8f).f32(2.0f).u16(block).u16(3).u16(0);
    ++pointCount;
    return *this;
  }
  // Common entity header.
  TestBytes& Ent(uint8_t code, uint32_t id, uint32_t flags, uint16_t layer, float lw = 0.25f) {
    // The page is 7 and the linetype 0, which the reader turns into continuous. lw counts only
    // when flags has 0x80. The buffer is returned so that the payload can be chained on.
    return b.u8(code).u32(id).u32(77).u32(flags).u16(7).u16(layer).u16(0).u8(0).u32(0x0000FF).u32(0x00FF00).f32(lw);
  }
};

// Reads a legacy image into d as the file reader does; the read's result.
int ReadLegacy(CDwgEdit* d, std::vector<uint8_t> bytes, int32_t* consumed = nullptr) {
  // The pointer outlives this call and refers to the caller's d, which is why the tests reset it.
  vdEngine().active_editor = d;
  CVecStream s;
  s.OpenMemory(bytes.data(), int32_t(bytes.size()));
  // -1 tells a refused header from the 0 of a failed legacy read. The header also sets the version
  // that the legacy reader goes by.
  if (!CDwgEdit::ReadVecHeader(&s)) return -1;
  d->ClearDrawing();
  int r = d->ReadLegacyVec(&s);
  // 0 when the whole file was read, negative while bytes are left over, which shows up a record
  // that was read too short.
  if (consumed) *consumed = s.GetPosition() - int32_t(bytes.size());
  return r;
}

// Goes through the reading steps by hand with several kinds of record, then checks the converted
// tables and entities and a round trip through the current layout.
TEST(LegacyDrawing, Version533ReadsIntoTheCurrentModel) {
  Legacy f(533);
  f.Tables("Sheet");
  f.b.u32(9);
  // Flag 0x10 together with id 100, which Door lists, makes this line a member of block 40.
  f.Ent(22, 100, 0x10 | 0x20, 10).f64(0).f64(0).f64(1).f64(1).u8(0).u8(0);  // block member
  // 0.16 becomes 16 hundredths, and the nearest weight is 15.
  f.Ent(24, 101, 0x80, 11, 0.16f).f64(5).f64(5).f64(2);
  // 3.0 becomes 300, above the largest weight, so 211 is taken. The arc runs from 0 to 1.5.
  f.Ent(25, 102, 0x80, 11, 3.0f).u8(0).f64(0).f64(0).f64(1).f32(0).f32(1.5f).u8(0).u8(0);
  // Equal radii with sweep 0 count as a full circle, so the start of 0.5 and the rotation are
  // dropped. Without flag 0x80 the weight becomes -1.
  f.Ent(26, 103, 0x4000, 12).u8(0).f64(1).f64(1).f64(3).f64(3).f32(0.5f).f32(0).f32(0.2f).u8(0).u8(0);
  f.Ent(23, 104, 0x10000 | 0x4000, 12).u8(0).u8(0).u8(0).zeros(16).u32(5);
  // The vertices are (0, 0), (1, 1), (2, 4), (3, 9) and once more (0, 0), which closes the ring.
  for (int i = 0; i < 5; ++i) f.b.f64(i == 4 ? 0 : i).f64(i == 4 ? 0 : i * i);
  f.Ent(33, 105, 0, 10);  // a code without payload
  // From version 533 on this code ends in two more bytes.
  f.Ent(41, 106, 0, 10).str("x").zeros(41).u16(0);
  // Height -2 and alignment 4. The two characters take four bytes of codes and four more that are
  // skipped.
  f.Ent(28, 107, 0, 10).u16(3).f64(2).f64(3).f32(-2.0f).f32(1.0f).f32(0).u8(4).zeros(16).u8(0).u8(0).u16(2)
      .u16('O').u16('K').u8(0).u8(0).u8(0).u8(0);
  // The single insertion of block 40, and so the one reference expected of door below.
  f.Ent(30, 108, 0, 10).u16(40).f64(9).f64(9).f32(0.5f).f32(2).f32(2);

  CDwgEdit d(0);
  vdEngine().active_editor = &d;
  CVecStream s;
  std::vector<uint8_t> bytes = f.b.bytes();
  ASSERT_EQ(1, s.OpenMemory(bytes.data(), int32_t(bytes.size())));
  ASSERT_EQ(1, CDwgEdit::ReadVecHeader(&s));
  ASSERT_EQ(533u, vdEngine().file_version);
  d.ClearDrawing();
  ASSERT_EQ(1, d.ReadLegacyVec(&s));
  // Ending exactly at the last byte shows that the payloads, dropped ones included, were read at
  // their full length.
  EXPECT_EQ(int32_t(bytes.size()), s.GetPosition());

  EXPECT_EQ(1234u, d.creation_time);
  EXPECT_EQ(1, d.grid_shown);
  EXPECT_EQ(1, d.grid_snap);
  EXPECT_DOUBLE_EQ(2.5, d.grid_size[2]);
  EXPECT_EQ(8, d.grid_bold[1]);
  // Layers are made last to first; the file's last is current.
  EXPECT_STREQ("Water", d.GetCurLayer()->GetName());
  CLayer* roads = d.GetLayerByID(11);
  ASSERT_NE(nullptr, roads);
  EXPECT_TRUE(roads->m_flags & kLayLocked);
  EXPECT_FALSE(roads->m_flags & kLayOff);
  EXPECT_EQ(2, static_cast<CLinetype*>(d.linetypes()->GetByName("Dashed"))->m_count);
  // The file has no such linetype; the reader adds it.
  EXPECT_NE(nullptr, d.GetLinetypeContinuous());
  EXPECT_EQ(7u, d.GetCurPage()->GetID());

  auto* door = d.GetBlockByID(40);
  ASSERT_NE(nullptr, door);
  ASSERT_EQ(1u, door->MemberCount());
  // The member list holds CPtrEntity links that point to the entities, not the entities
  // themselves.
  CEntity* member = static_cast<CPtrEntity*>(door->Members().head)->entity;
  EXPECT_EQ(100u, member->GetID());

  auto* circle = static_cast<CEntArc*>(d.GetEntityByID(101));
  ASSERT_NE(nullptr, circle);
  EXPECT_EQ(1, circle->m_kind);
  EXPECT_EQ(15, circle->m_lweight);
  auto* arc = static_cast<CEntArc*>(d.GetEntityByID(102));
  EXPECT_EQ(211, arc->m_lweight);
  EXPECT_NEAR(1.5, arc->m_sweep, 1e-6);
  auto* full = static_cast<CEntArc*>(d.GetEntityByID(103));
  EXPECT_EQ(1, full->m_kind) << "equal radii and sweep 0: a full circle";
  EXPECT_DOUBLE_EQ(0, full->m_start);
  EXPECT_EQ(-1, full->m_lweight);
  auto* pl = static_cast<CEntPolyline*>(d.GetEntityByID(104));
  ASSERT_NE(nullptr, pl);
  EXPECT_EQ(4u, pl->Vertices().size()) << "the closing vertex is dropped";
  EXPECT_TRUE(pl->m_flags & kEfFilled);
  auto* t = static_cast<CEntText*>(d.GetEntityByID(107));
  ASSERT_NE(nullptr, t);
  EXPECT_TRUE(t->m_tflags & 0x04) << "a negative height turns the text upside down";
  EXPECT_EQ(4, t->m_align);
  auto* ins = static_cast<CEntInsBlock*>(d.GetEntityByID(108));
  ASSERT_NE(nullptr, ins);
  EXPECT_EQ(40, ins->m_blockId);
  EXPECT_EQ(1u, door->GetNumRefs());

  // Saved again it is a current drawing that reads back to the same bytes.
  std::vector<uint8_t> image = d.FileSaveMem();
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  EXPECT_EQ(image, e.FileSaveMem());
  // Both settings are global and outlive the test, while d ends with it.
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

// A single-line text aligns its point by (horizontal, vertical); a multi-line one
// keeps the point as the paragraph's origin and attaches the paragraph there.
TEST(LegacyDrawing, TextAlignmentBySingleOrMultiLine) {
  Legacy f(535);
  f.Tables("Sheet");
  f.b.u32(2);
  // Both texts share the point (20, 30), height 2 and alignment 4, so the line feed is what makes
  // them differ. The second loop writes the two bytes for each character that the reader skips.
  auto text = [&](uint32_t id, std::u16string chars) {
    f.Ent(28, id, 0, 10).u16(3).f64(20).f64(30).f32(2.0f).f32(1.0f).f32(0).u8(4).zeros(16).u8(0).u8(0)
        .u16(uint16_t(chars.size()));
    for (char16_t c : chars) f.b.u16(c);
    for (size_t i = 0; i < chars.size(); ++i) f.b.u8(0).u8(0);
  };
  text(300, u"Centre");
  text(301, u"Two\nlines");
  CDwgEdit d(0);
  ASSERT_EQ(1, ReadLegacy(&d, f.b.bytes()));
  auto* single = static_cast<CEntText*>(d.GetEntityByID(300));
  auto* multi = static_cast<CEntText*>(d.GetEntityByID(301));
  ASSERT_NE(nullptr, single);
  ASSERT_NE(nullptr, multi);
  // Alignment 4 maps to horizontal 1 and vertical 2 for a single line.
  EXPECT_EQ(1, single->m_halign);
  EXPECT_EQ(2, single->m_valign);
  EXPECT_LT(single->m_origin.x, 20) << "a centred single-line text starts left of its point";
  EXPECT_LT(single->m_origin.y, 30);
  EXPECT_EQ(5, multi->m_attach) << "alignment 4 attaches the paragraph at its middle centre";
  EXPECT_EQ(0, multi->m_halign);
  EXPECT_EQ(0, multi->m_valign);
  EXPECT_DOUBLE_EQ(20, multi->m_origin.x) << "the paragraph's origin is the stored point";
  EXPECT_DOUBLE_EQ(30, multi->m_origin.y);
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

// Point styles without a block are dropped, a repeated numbered name gets its index,
// and a point keeps the label place its record stores whatever its style.
TEST(LegacyDrawing, PointsKeepTheirLabelAndFindTheirStyleByName) {
  // Has to be in place before the read, since the reader compares the style names with it.
  vdSetHostString(27511, "Point style");
  Legacy f(535);
  // Block 40 exists as Door, block 0 drops the second style, and the third name differs from the
  // first only in case. It stands at index 2, so it becomes POINT STYLE2 although its id is 4.
  f.PointStyle(1, "Point style", 40).PointStyle(2, "No block", 0).PointStyle(4, "POINT STYLE", 40);
  f.Tables("Sheet");
  f.b.u32(3);
  auto point = [&](uint32_t id, uint32_t flags, uint16_t style) {
    f.Ent(21, id, flags, 10).f64(3).f64(4).u16(style).u16(0).str("P7").f32(0.4f).f32(-0.6f).f32(0.5f).f32(0.25f);
  };
  point(400, 0x20000, 4);
  // Style 2 is dropped, so this point falls back to the first style left.
  point(401, 0, 2);
  point(402, 0x20000 | 0x10, 4);  // a member of no block: a free point
  CDwgEdit d(0);
  const int read = ReadLegacy(&d, f.b.bytes());
  // Reset before the first assertion, which could leave the test early and keep the string set for
  // later tests.
  vdSetHostString(27511, nullptr);
  ASSERT_EQ(1, read);
  EXPECT_EQ(nullptr, d.pntstyles()->GetByName("No block"));
  CTableRec* first = d.pntstyles()->GetByName("Point style");
  CTableRec* third = d.pntstyles()->GetByName("POINT STYLE2");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, third) << "the third entry's numbered name gets its index";
  EXPECT_EQ(first, d.pntstyles()->GetCurrent());
  EXPECT_EQ(40u, static_cast<CPntStyle*>(third)->m_blockId);
  // fixed follows flag 0x20000, which point 401 lacks.
  struct Case {
    uint32_t id;
    CTableRec* style;
    int fixed;
  } cases[] = {{400, third, 1}, {401, first, 0}, {402, third, 1}};
  for (const Case& c : cases) {
    auto* p = static_cast<CEntPoint*>(d.GetEntityByID(c.id));
    ASSERT_NE(nullptr, p) << c.id;
    // The expected id is taken from the drawing's record, because point styles do not keep the ids
    // of the file.
    EXPECT_EQ(int32_t(c.style->GetID()), p->m_styleId) << c.id;
    EXPECT_EQ(c.fixed, p->m_pflags & 1) << c.id;
    EXPECT_FLOAT_EQ(0.4f, p->m_textOff[0]) << c.id << ": the stored label place";
    EXPECT_FLOAT_EQ(-0.6f, p->m_textOff[1]) << c.id;
    EXPECT_FLOAT_EQ(0.5f, p->m_textAngle) << c.id;
    EXPECT_FLOAT_EQ(0.25f, p->m_blockAngle) << c.id;
  }
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

// Covers the parts of the layout that depend on the version, the limit on the entity count and the
// lineweight search.
TEST(LegacyDrawing, VersionGatesAndRefusals) {
  struct Case {
    uint32_t version;
    std::string page;
    bool ok;
  } cases[] = {{531, "Short", true}, {532, "Short", true}, {534, std::string(60, 'p'), true}};
  // 531 lacks the table that 532 brings, and 534 takes a page name of 60 characters, above the
  // earlier limit of 32.
  for (const Case& c : cases) {
    Legacy f(c.version);
    f.Tables(c.page);
    f.b.u32(1);
    f.Ent(41, 1, 0, 10).str("x").zeros(41);
    // Files of 531 and 532 end the record without these two bytes.
    if (c.version >= 533) f.b.u16(0);
    CDwgEdit d(0);
    int32_t left = -1;
    EXPECT_EQ(1, ReadLegacy(&d, f.b.bytes(), &left)) << c.version;
    // A gate at the wrong version would leave bytes over or run short here.
    EXPECT_EQ(0, left) << c.version;
    EXPECT_STREQ(c.page.c_str(), d.GetCurPage()->GetName());
  }
  // An entity count above the limit ends the read.
  Legacy f(533);
  f.Tables("P");
  // Above the 5000500 that the reader accepts, so it stops before the first record.
  f.b.u32(6000000);
  CDwgEdit d(0);
  EXPECT_EQ(0, ReadLegacy(&d, f.b.bytes()));
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;

  // 16 is 1 away from 15 and 2 from 18; 22 is 2 away from 20 and 3 from 25; 300 lies past the last
  // weight.
  EXPECT_EQ(15, vdNearestStandardWeight(16));
  EXPECT_EQ(20, vdNearestStandardWeight(22));
  EXPECT_EQ(211, vdNearestStandardWeight(300));
}

// Covers the records that the reader hands to the dimension and image builders of the engine.
TEST(LegacyDrawing, DimensionsAndImagesAreKept) {
  Legacy f(535);
  f.Tables("Sheet");
  f.b.u32(8);
  // Linear dimensions from (0, 0) to (10, 5) by orientation; 3 is not a linear kind.
  for (uint8_t orientation : {0, 1, 2, 3})
    f.Ent(35, uint32_t(200 + orientation), 0, 10).u16(0).f64(0).f64(0).u8(0).u8(orientation)
        .f64(0).f64(0).f64(10).f64(5).f32(-3.0f);
  // A centre at (0, 0) with points (10, 0) and (0, 10) gives a right angle, and radius 5 puts the
  // arc point at (5, 0). The flag byte 1 announces the text, which the reader drops.
  f.Ent(36, 210, 0, 10).u16(0).f64(0).f64(0).u8(1).u8(0).str("<>").f64(0).f64(0).f64(10).f64(0).f64(0).f64(10)
      .f32(5.0f);
  // From (0, 0) to (3, 4) is 5, the radius here and half the diameter in the next record, which
  // lacks the trailing float.
  f.Ent(37, 211, 0, 10).u16(0).f64(7).f64(8).u8(0).u8(0).f64(0).f64(0).f64(3).f64(4).f32(0);
  f.Ent(38, 212, 0, 10).u16(0).f64(7).f64(8).u8(0).u8(0).f64(0).f64(0).f64(3).f64(4);
  // Scales 4 and 2 turn into pixel sizes 0.25 and 0.5, so 640 pixels give a width of 160.
  f.Ent(29, 213, 0, 11).str("C:\\maps\\ortho.tif").f64(100).f64(200).f32(4.0f).f32(2.0f).f32(640).f32(480);
  CDwgEdit d(0);
  int32_t left = -1;
  ASSERT_EQ(1, ReadLegacy(&d, f.b.bytes(), &left));
  EXPECT_EQ(0, left);

  // The offset -3 is measured from the first point, (0, 0). Horizontal gives 10 with the line at
  // (5, -3), vertical 5 at (-3, 2.5). The aligned one is sqrt(125) long with the normal (-5, 10)
  // over that length, so its point is about (1.34, -2.68).
  struct Case {
    uint32_t id;
    int kind;
    double value;
    MPOINT line;  // the dimension line point (linear), the arc point (angular)
  } cases[] = {{200, kDimRotated, 10, {5, -3, 0}},
               {201, kDimRotated, 5, {-3, 2.5, 0}},
               {202, kDimAligned, std::sqrt(125.0), {-3 * -5 / std::sqrt(125.0), -3 * 10 / std::sqrt(125.0), 0}},
               {210, kDimAngular3P, 3.141592653589793 / 2, {5, 0, 0}},
               {211, kDimRadius, 5, {}},
               {212, kDimDiameter, 10, {}}};
  for (const Case& c : cases) {
    auto* dim = static_cast<CEntDim*>(d.GetEntityByID(c.id));
    ASSERT_NE(nullptr, dim) << c.id;
    EXPECT_EQ(kEntDim, dim->GetType());
    EXPECT_EQ(c.kind, dim->GetKind()) << c.id;
    EXPECT_NEAR(c.value, dim->m_value, 1e-9) << c.id;
    // The file has no dimension styles, so the standard one is current and stands in for style 0.
    EXPECT_EQ(d.GetCurDimStyle()->GetID(), dim->m_styleId) << c.id;
    // These two kinds have no line point to compare; their text was stored at (7, 8).
    if (c.kind == kDimRadius || c.kind == kDimDiameter) {
      EXPECT_EQ(7, dim->GetPoint(2).x) << "the stored text point";
      continue;
    }
    // The angular kind has its arc point at index 3, the linear kinds their line point at 2.
    MPOINT p = dim->GetPoint(c.kind == kDimAngular3P ? 3 : 2);
    EXPECT_NEAR(c.line.x, p.x, 1e-9) << c.id;
    EXPECT_NEAR(c.line.y, p.y, 1e-9) << c.id;
  }
  EXPECT_EQ(nullptr, d.GetEntityByIDAny(203)) << "an unknown orientation is left out";
  auto* img = static_cast<CEntImage*>(d.GetEntityByID(213));
  ASSERT_NE(nullptr, img);
  EXPECT_STREQ("C:\\maps\\ortho.tif", img->GetFile());
  EXPECT_EQ(100, img->m_ins.x);
  EXPECT_EQ(200, img->m_ins.y);
  EXPECT_EQ(0.25, img->m_psx);
  EXPECT_EQ(0.5, img->m_psy);
  EXPECT_EQ(160, img->Width());
  EXPECT_EQ(11u, img->m_layerId);
  // Saved and read again, both kinds stay.
  std::vector<uint8_t> image = d.FileSaveMem();
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  EXPECT_NE(nullptr, e.GetEntityByID(213));
  EXPECT_NE(nullptr, e.GetEntityByID(210));
  EXPECT_EQ(image, e.FileSaveMem());
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

TEST(LegacyDrawing, DimensionStylesKeepTheirSettings) {
  Legacy f(535);
  // Flags 0x40 colours used, 0x02 not horizontal; a template longer than the 15 bytes kept.
  f.DimStyle(30, "Survey", 0x40 | 0x02, "<> m (measured)!", 2);
  // Without 0x40 the stored colours are ignored, and sign 1 keeps the centre mark positive.
  f.DimStyle(31, "Plain", 0x08, "", 1);
  f.Tables("Sheet");
  // No entities at all: a count of 0 is still a successful read.
  f.b.u32(0);
  CDwgEdit d(0);
  ASSERT_EQ(1, ReadLegacy(&d, f.b.bytes()));
  // Dimension styles keep the file's ids, unlike point styles, so they can be looked up by them.
  auto* survey = static_cast<CDimStyle*>(d.dimstyles()->GetByID(30));
  auto* plain = static_cast<CDimStyle*>(d.dimstyles()->GetByID(31));
  ASSERT_NE(nullptr, survey);
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(survey, d.GetCurDimStyle()) << "the first style is current";
  // Both records hold the same numbers, so the centre mark shows what the sign does: 2 turns 0.5
  // into -0.5 and 1 leaves it.
  struct Case {
    const char* what;
    double got, want;
  } cases[] = {{"arrow size", survey->ArrowSize(), 0.18f},     {"text height", survey->TextHeight(), 2.5},
               {"text gap", survey->TextGap(), 0.75},          {"scale", survey->Scale(), 10},
               {"extension offset", survey->ExtOffset(), 0.0625}, {"extension beyond", survey->ExtBeyond(), 0.125},
               {"round", survey->Round(), 0.25},               {"centre mark, sign 2", survey->CenterMarkSize(), -0.5},
               {"centre mark, sign 1", plain->CenterMarkSize(), 0.5}};
  for (const Case& c : cases) EXPECT_NEAR(c.want, c.got, 1e-7) << c.what;
  EXPECT_FALSE(survey->TextHorizontal()) << "0x02 clears the first placement switch";
  EXPECT_TRUE(survey->TextAbove());
  EXPECT_TRUE(plain->TextHorizontal());
  EXPECT_FALSE(plain->TextAbove()) << "0x08 clears the second placement switch";
  EXPECT_STREQ("<> m (measured)", survey->TextTemplate());
  EXPECT_STREQ("", plain->TextTemplate());
  // Slot 3 is the text colour, taken over only because flag 0x40 is set.
  EXPECT_EQ(vdSeekColor(0xFF0000), survey->Color(3));
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

TEST(LegacyDrawing, AMissingFontNamesTheTextStyleThatAsks) {
  if (vdFallbackFontPath().empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  Legacy f(535);
  // Has to be set before Tables, which writes the name into the text style.
  f.font = "legacy_gone_font.shx";
  f.Tables("Sheet");
  f.b.u32(0);
  // Static, so the lambda can reach it without a capture; it is cleared because it would keep its
  // text if the test ran twice in one process.
  static std::string log;
  log.clear();
  // The provider is global, so it is saved here and put back right after the read, before the
  // first expectation.
  HostProvider saved = vdGetHostProvider();
  HostProvider p = saved;
  p.log = [](const char* line) { log += std::string(line) + "\n"; };
  vdSetHostProvider(p);
  CDwgEdit d(0);
  const int read = ReadLegacy(&d, f.b.bytes());
  vdSetHostProvider(saved);
  EXPECT_EQ(1, read);
  // Notes is the text style that Tables writes with this font.
  EXPECT_NE(std::string::npos, log.find("legacy_gone_font.shx of style Notes")) << log;
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

}  // namespace

namespace {

// Records of the codes that carry nothing kept are read to their end, and the
// shapes of the common header come through: fills, colours, linetype, closure.
TEST(LegacyDrawing, SkippedRecordsAndHeaderRules) {
  Legacy f(535);
  f.Tables("Sheet");
  // Must match the number of records below, which have the ids 500 to 511.
  f.b.u32(12);
  f.Ent(27, 500, 0, 10).zeros(36);
  // The word 2 counts the 4-byte values that follow it.
  f.Ent(31, 501, 0, 10).u16(0).u32(0).u32(0).u16(2).u32(1).u32(2);
  f.Ent(32, 502, 0, 10).zeros(16);
  f.Ent(201, 503, 0, 10).str("ref.vec").zeros(13 * 8 + 1);
  // The payload is 3 + 2 * 2 = 7 bytes long.
  f.Ent(255, 504, 0, 10).u32(0).u32(3).u32(2).u32(2).zeros(3 + 4);
  // Code 39 is read as a dimension with 16 bytes in place of the points, and makes no entity.
  f.Ent(39, 505, 0, 10).u16(0).f64(0).f64(0).u8(0).u8(0).f64(1).f64(2);
  // Filled and closed without the closed flag: not filled; shape 7 rounds every corner.
  f.Ent(23, 506, 0x4000 | 0x8000, 11).u8(0).u8(0).u8(7).zeros(16).u32(3).f64(0).f64(0).f64(4).f64(0).f64(4).f64(4)
      .f64(0.5);
  // A filled partial ellipse with a sector, its own colour and fill, dashed.
  f.b.u8(26).u32(507).u32(0).u32(0x4000 | 0x20 | 0x40 | 0x8000).u16(7).u16(12).u16(5).u8(0).u32(0x0000FF)
      .u32(0xFF0000).f32(0.5f);
  // Closure 2 makes it a sector, which a partial ellipse needs in order to be filled. Radii 3 and
  // 1 differ, so the kind is 3 and the rotation of 0.3 stays.
  f.b.u8(2).f64(0).f64(0).f64(3).f64(1).f32(0).f32(1.0f).f32(0.3f).u8(0).u8(0);
  // A rectangle 4 x 2 about (10, 10) turned a quarter, rounded.
  f.Ent(34, 508, 0x10000 | 0x4000, 10).f64(10).f64(10).f32(4).f32(2).f32(float(kVdPi / 2)).f32(0.5f);
  // Members of a block that the drawing does not hold: the line is left out, the text kept.
  f.Ent(22, 509, 0x10, 10).f64(0).f64(0).f64(1).f64(1).u8(0).u8(0);
  // The flag byte 1 after the 17 skipped bytes announces the 12 bytes at the end.
  f.Ent(28, 510, 0x10, 10).u16(3).f64(0).f64(0).f32(2).f32(1).f32(0).u8(0).zeros(16).u8(0).u8(1).u16(1).u16('A')
      .u8(0).u8(0).zeros(12);
  f.Ent(24, 511, 0, 99).f64(0).f64(0).f64(1);  // an unknown layer: the first one
  // Static, as the lambda that fills it captures nothing.
  static std::vector<int> events;
  events.clear();
  auto saved = vdEngine().load_save_event;
  // Packs a call into one number: loading, stage 1, 50 percent gives 150.
  vdEngine().load_save_event = [](CDwgEdit*, int saving, int stage, int percent) {
    events.push_back(saving * 1000 + stage * 100 + percent);
  };
  CDwgEdit d(0);
  int32_t left = -1;
  const int read = ReadLegacy(&d, f.b.bytes(), &left);
  // Put back before the first assertion, so a failure does not leave the recording handler in
  // place.
  vdEngine().load_save_event = saved;
  ASSERT_EQ(1, read);
  EXPECT_EQ(0, left) << "every record read to its end";
  for (uint32_t id : {500u, 501u, 502u, 503u, 504u, 505u, 509u}) EXPECT_EQ(nullptr, d.GetEntityByIDAny(id)) << id;
  // Record 6 of 12 gives 50 percent.
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), 100 + 50)) << "stage 1 at half the records";

  auto* pl = static_cast<CEntPolyline*>(d.GetEntityByID(506));
  ASSERT_NE(nullptr, pl);
  EXPECT_FALSE(pl->m_flags & kEfFilled) << "fill needs the closed flag";
  EXPECT_TRUE(pl->m_flags & kEfBorder);
  EXPECT_EQ(201, pl->m_fit);
  // The single radius of shape 7 is copied to each vertex.
  for (const vdVertex& v : pl->Vertices()) EXPECT_EQ(0.5, v.bulge);

  auto* el = static_cast<CEntArc*>(d.GetEntityByID(507));
  ASSERT_NE(nullptr, el);
  EXPECT_EQ(3, el->m_kind);
  EXPECT_EQ(1, el->m_sector);
  EXPECT_TRUE(el->m_flags & kEfFilled);
  EXPECT_EQ(vdSeekColor(0x0000FF), el->m_bordColor) << "a filled record's own colour is its border";
  EXPECT_EQ(vdSeekColor(0xFF0000), el->m_color) << "and its fill colour its colour";
  // This record names linetype 5, Dashed; its header is written by hand because Ent puts 0 there.
  EXPECT_EQ(5u, el->m_ltypeId);
  EXPECT_EQ(-1, el->m_lweight) << "a lineweight without its flag is by layer";
  EXPECT_NEAR(0.3, el->m_rotation, 1e-7);

  auto* rect = static_cast<CEntPolyline*>(d.GetEntityByID(508));
  ASSERT_NE(nullptr, rect);
  ASSERT_EQ(4u, rect->Vertices().size());
  EXPECT_TRUE(rect->m_flags & kEfFilled);
  EXPECT_EQ(1, rect->m_closed);
  // The first corner is (8, 9) before the turn, at (-2, -1) from the centre; the turn takes that
  // to (1, -2), which is (11, 8).
  const double corners[4][2] = {{11, 8}, {9, 8}, {9, 12}, {11, 12}};  // turned a quarter about the centre
  size_t k = 0;
  for (const vdVertex& v : rect->Vertices()) {
    EXPECT_NEAR(corners[k][0], v.x, 1e-6) << k;
    EXPECT_NEAR(corners[k][1], v.y, 1e-6) << k;
    EXPECT_EQ(0.5, v.bulge);
    ++k;
  }
  EXPECT_NE(nullptr, d.GetEntityByID(510)) << "a text of a missing block is kept as a free text";
  auto* c = d.GetEntityByID(511);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(d.layers()->First()->GetID(), c->m_layerId);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(0, events.front()) << "loading, stage 0, 0 %";
  EXPECT_EQ(300, events.back()) << "stage 2 at 100 %";
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

// Opened from a file, a legacy drawing keeps what its header says of the editor:
// the time it was created and its grid.
TEST(LegacyDrawing, AnOpenedFileKeepsItsCreationTimeAndGrid) {
  Legacy f(534);
  f.Tables("Sheet");
  f.b.u32(0);
  // The process id keeps test runs side by side from sharing one file.
  const std::string path = ::testing::TempDir() + "/legacy_header_" + std::to_string(::getpid()) + ".vec";
  const std::vector<uint8_t> bytes = f.b.bytes();
  {
    // The inner block closes the stream, so the bytes are written out before FileOpen reads them.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  CDwgEdit d(0);
  // Shows that the value is not there from the start, or the check after the read would prove
  // nothing.
  ASSERT_NE(1234u, d.creation_time);
  // Takes the public way in, unlike ReadLegacy, so it also covers what FileOpen does around the
  // legacy reader.
  ASSERT_EQ(1, d.FileOpen(path.c_str(), 0));
  EXPECT_EQ(1234u, d.creation_time);
  EXPECT_DOUBLE_EQ(5.0, d.grid_size[1]);
  EXPECT_EQ(1, d.grid_snap);
  std::remove(path.c_str());
  vdEngine().file_version = kVdCurrentVersion;
  vdEngine().active_editor = nullptr;
}

}  // namespace
