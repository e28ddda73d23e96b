// Golden fixtures: each record written by hand from the file layout, read, then
// written again; the bytes must come back identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/test_bytes.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "db/ent_test_util.h"
#include "db/vec_stream.h"
#include "platform/host_provider.h"

namespace {

template <class Rec>
std::vector<uint8_t> ReadThenWrite(Rec* rec, const std::vector<uint8_t>& in) {
  vdEngine().file_version = kVdCurrentVersion;
  CVecStream r;
  r.OpenMemory(const_cast<uint8_t*>(in.data()), static_cast<int32_t>(in.size()));
  EXPECT_EQ(1, rec->Read(&r, nullptr));
  EXPECT_EQ(static_cast<int32_t>(in.size()), r.GetPosition()) << "the whole fixture is consumed";
  std::vector<uint8_t> out(in.size() + 64);
  CVecStream w;
  w.OpenMemory(out.data(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(1, rec->Write(&w));
  out.resize(static_cast<size_t>(w.GetPosition()));
  return out;
}

// The 65-byte entity base record (type byte included).
TestBytes& Base(TestBytes& b, uint8_t type, uint32_t id) {
  return b.u8(type).u32(id).u32(3).u32(kVdIdStandard).u32(1).i16(5).i16(256).f32(0.5f).pt(0, 0, 1).f32(2.0f)
      .u8(0x10).i16(25).i32(-7).u8(1).u32(kVdIdStandard);
}

TEST(RecordGolden, UcsRecordIs100Bytes) {
  TestBytes b;
  b.i32(0).pt(10, 20, 0).f64(0).f64(-1).f64(0).f64(1).f64(0).f64(0).f64(0).f64(0).f64(1);
  ASSERT_EQ(100u, b.size());
  CCADUCS u(0, nullptr);
  EXPECT_EQ(b.bytes(), ReadThenWrite(&u, b.bytes()));
  MPOINT w = u.UCSToWCS({1, 0, 0});
  EXPECT_DOUBLE_EQ(10, w.x);
  EXPECT_DOUBLE_EQ(21, w.y);
  MPOINT back = u.WCSToUCS(w);
  EXPECT_NEAR(1, back.x, 1e-12);
  EXPECT_NEAR(0, back.y, 1e-12);
}

TEST(RecordGolden, DimStyleKeepsAll260Bytes) {
  TestBytes b;
  for (int i = 0; i < 260; ++i) b.u8(static_cast<uint8_t>(i * 7 + 1));
  std::vector<uint8_t> fixture = b.bytes();
  fixture[2] = 0;                                 // flags: not the standard style
  for (int i = 49; i < 55; ++i) fixture[i] = 0;   // reserved words are written as 0
  CDimStyle d(0);
  EXPECT_EQ(fixture, ReadThenWrite(&d, fixture));
  // Reserved words read as anything come back as zeros.
  std::vector<uint8_t> dirty = fixture;
  dirty[50] = 9;
  CDimStyle d2(0);
  EXPECT_EQ(fixture, ReadThenWrite(&d2, dirty));
}

// Leaves a recognisable pattern where the next calls keep their locals.
__attribute__((noinline)) void DirtyStack() {
  volatile uint8_t fill[4096];
  for (auto& b : fill) b = 0xA5;
}

// The template field is 16 bytes: after a new, shorter template the bytes past
// its terminator are zero, so the file holds only what was set.
TEST(RecordGolden, DimStyleTemplateIsZeroPastItsEnd) {
  for (const char* text : {"ab<>", "<>mm", "0123456789<>abcdefgh"}) {
    CDimStyle d(0);
    DirtyStack();
    d.PutTextTemplate(text);
    std::vector<uint8_t> out(CDimStyle::kPayloadSize + 64);
    CVecStream w;
    w.OpenMemory(out.data(), static_cast<int32_t>(out.size()));
    ASSERT_EQ(1, d.Write(&w));
    const size_t used = std::min<size_t>(std::strlen(text), 15);
    EXPECT_EQ(0, std::memcmp(out.data() + 130, text, used)) << text;
    for (size_t i = used; i < 16; ++i) EXPECT_EQ(0, out[130 + i]) << text << " byte " << i;
  }
}

// Which style is the standard one: from version 616 the stored flags say so, in
// older files its name does; the standard style takes the host's name.
TEST(RecordGolden, TheStandardDimensionStyleOfOldAndNewFiles) {
  const std::string host_name = vdLoadString(27561);
  vdSetHostString(27561, "Standard-host");
  struct Case {
    uint32_t version;
    const char* name;
    uint8_t flags;
    bool standard;
    const char* after;
  } cases[] = {{615, "STANDARD", 0, true, "Standard-host"},
               {616, "STANDARD", 0, false, "STANDARD"},
               {616, "Plan", 0x80, true, "Standard-host"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> payload(CDimStyle::kPayloadSize);
    payload[2] = c.flags;
    CDimStyle d(0);
    d.SetName(c.name);
    vdEngine().file_version = c.version;
    CVecStream s;
    s.OpenMemory(payload.data(), static_cast<int32_t>(payload.size()));
    ASSERT_EQ(1, d.Read(&s, nullptr));
    vdEngine().file_version = kVdCurrentVersion;
    EXPECT_EQ(c.standard, d.IsStandard() != 0) << c.version << " " << c.name;
    EXPECT_STREQ(c.after, d.GetName()) << c.version << " " << c.name;
  }
  // A new style has an empty template: no prefix, no suffix.
  CDimStyle fresh(5, "Fresh");
  std::string prefix = "x", suffix = "y";
  fresh.TemplateParts(&prefix, &suffix);
  EXPECT_EQ("", prefix);
  EXPECT_EQ("", suffix);
  vdSetHostString(27561, host_name.c_str());
}

TEST(RecordGolden, StyleAndPageRecords) {
  {
    TestBytes b;
    b.u8(0x06).str("txt.vcf").f64(0.2).f64(3.5).f64(0.8).f64(2.5);
    CTextStyle t(0);
    EXPECT_EQ(b.bytes(), ReadThenWrite(&t, b.bytes()));
    EXPECT_DOUBLE_EQ(3.5, t.m_height);
  }
  {
    TestBytes b;
    b.u8(1).u32(4).f64(2.0).str("txt.vcf").f64(1.5).f64(1.0).u8(3).u32(12);
    CPntStyle p(0);
    EXPECT_EQ(b.bytes(), ReadThenWrite(&p, b.bytes()));
    EXPECT_EQ(12u, p.m_layerId);
  }
  {
    TestBytes b;
    b.u16(2).str("two lines").i16(256).f64(0).f64(0).u8(3);
    b.i16(1).u32(kVdIdStandard).f64(0.5).i16(2).u32(7).f64(0).i16(256).u32(kVdIdContinuous).f64(-0.5);
    CMlineStyle m(0);
    EXPECT_EQ(b.bytes(), ReadThenWrite(&m, b.bytes()));
    EXPECT_EQ(3, m.m_count);
  }
  {
    TestBytes b;
    b.u8(0x01).i16(4).u32(420).u32(297).f64(0).f64(-5).f64(100).f64(50);
    CPage p(0);
    EXPECT_EQ(b.bytes(), ReadThenWrite(&p, b.bytes()));
    EXPECT_DOUBLE_EQ(50, p.m_view[1]);  // top
  }
}

TEST(RecordGolden, LinetypeRecord) {
  TestBytes b;
  b.u8(0).str("dash dot").f64(1.5).f64(1.25).f64(1.0).u8(0).u8(3);
  auto elem = [&](double len, const char16_t* text, const char* font, uint8_t flags) {
    b.f64(len);
    for (int i = 0; i < 15; ++i) b.u16(i < 2 && text[0] ? static_cast<uint16_t>(text[i]) : 0);
    b.str(font).f64(0.1).f64(-0.2).f64(2.0).f64(0.5).u8(flags);
  };
  elem(1.0, u"AB", "txt.vcf", 0);
  elem(-0.25, u"", "", 0);
  elem(0.25, u"\x2a", "shapes.vcf", 4);
  CLinetype lt(0);
  EXPECT_EQ(b.bytes(), ReadThenWrite(&lt, b.bytes()));
  EXPECT_EQ(0x2A, lt.GetShapeCode(2));
}

TEST(RecordGolden, BlockRecordKeepsMemberOrder) {
  TestBytes b;
  b.u8(2).str("a door").pt(1, 2, 3).u32(3).u32(3).u32(9).u32(4);
  CBlock blk(0);
  EXPECT_EQ(b.bytes(), ReadThenWrite(&blk, b.bytes()));
  std::vector<uint32_t> ids;
  for (CVdObj* o = blk.Members().head; o; o = o->next) {
    ids.push_back(o->GetID());
    EXPECT_EQ(nullptr, static_cast<CPtrEntity*>(o)->entity);
  }
  EXPECT_EQ((std::vector<uint32_t>{3, 9, 4}), ids);
}

TEST(RecordGolden, LayerWithEveryEntityKind) {
  TestBytes b;
  b.u8(0x02).i16(3).i16(5).i16(25).u32(kVdIdContinuous).u32(0).u32(4).raw("road").u32(2).u8(2).u8(6).u32(4);
  // line
  Base(b, 2, 11).u8(0).pt(0, 0, 0).pt(10, 5, 1);
  // point with a style and a label
  Base(b, 1, 12).pt(1, 2, 3).i32(2).f32(0.5f).f32(1.0f).f32(1.0f).f32(-1.0f).f32(0.0f).u8(2).u16('P').u16('1');
  // polyline with two vertices and a bulge
  Base(b, 3, 13).u8(2).i16(0).u8(1).u8(0).u32(0).u8(1).f64(0).f64(0).u8(0).u8(0).f64(0).f64(0).pt(0, 0, 0)
      .pt(0, 0, 0).i16(16).i16(16).i32(1).i32(1).u8(0).u32(2).u32(0).u32(0);
  b.pt(0, 0, 0).f64(0.5).f32(0).f32(0).u8(0).pt(4, 0, 0).f64(0).f32(0).f32(0).u8(1);
  // text
  Base(b, 5, 14).u8(0).pt(1, 1, 0).pt(1, 1, 0).i32(3).u16('a').u16(0xE9).u16('z').f64(2.5).f64(0).f64(1).f64(0)
      .u8(0).u8(0).u8(0).f64(1).f64(1).u32(kVdIdStandard).f64(0).f64(0.5).u8(1).f64(0).f64(0).f64(0).u8(0).f64(0)
      .pt(1, 0, 0);
  CLayer l(0, nullptr);
  EXPECT_EQ(b.bytes(), ReadThenWrite(&l, b.bytes()));
  EXPECT_EQ(4u, l.Entities().GetCount());
  EXPECT_EQ(14u, l.m_highestId);
}

// The values that nearly every entity leaves at their defaults (the normal,
// thickness, linetype scale and user value) are held apart from it only when they
// differ, told by their bytes: a negative zero read is written back as one, and a
// copy keeps them. (The polyline's own are in polyline_test.)
TEST(RecordGolden, SeldomSetValuesComeBackByTheirBytes) {
  const double nz = -0.0;
  struct Case {
    float thickness;
    MPOINT normal;
    float lt_scale;
    int32_t user;
  } cases[] = {
      {0.0f, {0, 0, 1}, 1.0f, 0}, {-0.0f, {0, 0, 1}, 1.0f, 0}, {0.0f, {nz, 0, 1}, 1.0f, 0},
      {0.0f, {0, 0, 1}, -1.0f, 0}, {0.0f, {0, 0, 1}, 1.0f, -7}, {0.5f, {0, -1, 0}, 2.0f, 3},
  };
  for (const Case& c : cases) {
    TestBytes b;
    b.u8(kEntLine).u32(9).u32(3).u32(kVdIdStandard).u32(1).i16(5).i16(256).f32(c.thickness);
    b.pt(c.normal.x, c.normal.y, c.normal.z).f32(c.lt_scale).u8(0).i16(25).i32(c.user).u8(0).u32(kVdIdStandard);
    b.u8(0).pt(1, 2, 3).pt(4, 5, 6);
    CEntLine line(0, 0);
    EXPECT_EQ(b.bytes(), ReadWriteEntity(&line, b.bytes())) << c.thickness << " " << c.normal.x;
    std::unique_ptr<CEntity> copy(line.Clone(9));
    EXPECT_EQ(b.bytes(), WrittenEntity(copy.get(), b.size() + 64)) << "the copy keeps them";
  }
}

TEST(RecordGolden, EntityBaseVersionGates) {
  struct Case {
    uint32_t version;
    size_t bytes;
    int16_t border;
    uint32_t ucs;
  } cases[] = {{654, 64, 256, 9}, {644, 52, 256, kVdIdStandard}, {643, 48, 256, kVdIdStandard},
               {647, 52, 256, 9}, {621, 45, 7, kVdIdStandard}};
  for (const Case& c : cases) {
    TestBytes b;
    b.u32(21).u32(3).u32(0).u32(1).i16(5);
    if (c.version >= 622) b.i16(256);
    b.f32(0);
    if (c.version >= 648) b.pt(0, 0, 1);
    else b.f32(0).f32(0).f32(1);
    b.f32(1).u8(0).i16(-1).i32(0);
    if (c.version >= 642) b.u8(0);
    if (c.version >= 644) b.u32(c.version == 644 ? 0 : 9);
    vdEngine().file_version = c.version;
    CEntLine e(0, 0);
    CVecStream s;
    s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
    ASSERT_EQ(1, e.ReadBase(&s)) << c.version;
    EXPECT_EQ(static_cast<int32_t>(c.bytes), s.GetPosition()) << c.version;
    EXPECT_EQ(c.border, e.m_bordColor) << c.version;
    EXPECT_EQ(c.ucs, e.m_ucsId) << c.version;
    EXPECT_EQ(21u, e.GetID());
    EXPECT_DOUBLE_EQ(1.0, e.Normal().z);
  }
  vdEngine().file_version = kVdCurrentVersion;
}

TEST(RecordGolden, OlderRecordLayoutsRead) {
  // Polyline of version 640: mesh sizes and face indices in 2 bytes, no vertex flag.
  vdEngine().file_version = 640;
  TestBytes b;
  b.u32(5).u32(1).u32(0).u32(1).i16(7).i16(256).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).i16(-1).i32(0);
  b.u8(4).i16(0).u8(0).u8(0).u32(0).u8(1).f64(0).f64(0).u8(0).u8(0).f64(0).f64(0).pt(0, 0, 0).pt(0, 0, 0)
      .i16(0).i16(0).u16(3).u16(1).u8(0).u32(3).u32(0).u32(1);
  for (int i = 0; i < 3; ++i) b.pt(i, i * 2, 0).f64(0).f32(0).f32(0);
  b.u8(3).u16(1).u16(2).u16(3).u16(0);
  CEntPolyline p(0, 0);
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
  ASSERT_EQ(1, p.Read(&s, nullptr));
  EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition());
  EXPECT_EQ(3, p.Extra().mesh_m);
  ASSERT_EQ(1u, p.Extra().faces.size());
  EXPECT_EQ(3, p.Extra().faces[0].idx[2]);
  // Point of version 636: no label offset z.
  vdEngine().file_version = 636;
  TestBytes q;
  q.u32(6).u32(1).u32(0).u32(1).i16(7).i16(256).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).i16(-1).i32(0);
  q.pt(1, 2, 3).i32(1).f32(0).f32(0).f32(2).f32(-2).u8(0);
  CEntPoint pt(0);
  CVecStream s2;
  s2.OpenMemory(const_cast<uint8_t*>(q.bytes().data()), static_cast<int32_t>(q.size()));
  ASSERT_EQ(1, pt.Read(&s2, nullptr));
  EXPECT_EQ(static_cast<int32_t>(q.size()), s2.GetPosition());
  EXPECT_FLOAT_EQ(0, pt.m_textOff[2]);
  vdEngine().file_version = kVdCurrentVersion;
}

TEST(RecordGolden, CountsBeyondTheDataAreRefused) {
  // A polyline claiming a billion vertices in a short image fails before allocating.
  TestBytes b;
  b.u32(5).u32(1).u32(0).u32(1).i16(7).i16(256).f32(0).pt(0, 0, 1).f32(1).u8(0).i16(-1).i32(0).u8(0).u32(0);
  b.u8(2).i16(0).u8(0).u8(0).u32(0).u8(1).f64(0).f64(0).u8(0).u8(0).f64(0).f64(0).pt(0, 0, 0).pt(0, 0, 0)
      .i16(16).i16(16).i32(1).i32(1).u8(0).u32(1000000000).u32(0).u32(0);
  CEntPolyline p(0, 0);
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
  EXPECT_EQ(0, p.Read(&s, nullptr));
  EXPECT_TRUE(p.Vertices().empty());
}

}  // namespace
