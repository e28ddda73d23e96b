#include "db/styles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "db/test_bytes.h"
#include "db/engine_context.h"
#include "db/events.h"
#include "db/font_registry.h"
#include "db/vec_stream.h"
#include "platform/host_provider.h"

namespace {

TEST(Styles, TextStyleSetters) {
  CTextStyle t(0);
  t.PutWidth(0.5);
  t.PutWidth(7);
  t.PutWidth(-2);
  EXPECT_DOUBLE_EQ(0.5, t.m_width);
  t.PutWidth(0);
  EXPECT_DOUBLE_EQ(1, t.m_width);
  t.PutHeight(-3.5);
  EXPECT_DOUBLE_EQ(3.5, t.m_height);
  CTextStyle steep(0, "S", 0, 2, 1, 80 * M_PI / 180);
  EXPECT_DOUBLE_EQ(0, steep.m_oblique);
}

TEST(Styles, PointStyleDefaultLabelHeight) {
  vdEngine().default_label_height = 1.25;
  CPntStyle a(0, "A", 0, 1, 0, 0, 1);
  EXPECT_DOUBLE_EQ(1.25, a.m_textHeight);
  CPntStyle b(0, "B", 0, 1, 0, 4.0, 1);
  CPntStyle c(0);
  EXPECT_DOUBLE_EQ(4.0, c.m_textHeight);
  c.PutDrawMode(5);
  EXPECT_EQ(0, c.m_drawMode);
  c.PutDrawMode(2);
  c.PutDrawMode(-1);
  EXPECT_EQ(2, c.m_drawMode);
}

TEST(Styles, MlineElements) {
  CMlineStyle m(0, "M");
  EXPECT_EQ(0, m.DeleteElement(0));
  while (m.m_count < 10) m.AddElement();
  EXPECT_EQ(-1, m.AddElement());
  m.PutOffset(5, 9);
  m.Sort();
  EXPECT_DOUBLE_EQ(9, m.m_elems[0].offset);
  EXPECT_EQ(0, m.m_orderChanged);
}

TEST(Styles, MlineOfVersion612) {
  vdEngine().file_version = 612;
  TestBytes b;
  b.u16(0).str("").i16(256).f64(0).f64(0).u8(2).i16(1).u16(77).f64(1).i16(2).u16(77).f64(-1);
  CMlineStyle m(0);
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
  ASSERT_EQ(1, m.Read(&s, nullptr));
  EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition());
  EXPECT_EQ(kVdIdStandard, m.m_elems[1].ltype_id);
  vdEngine().file_version = kVdCurrentVersion;
}

TEST(Styles, PagesAndPaper) {
  struct {
    int code, orient;
    uint32_t w, h;
    int result;
    int16_t code_after;
    uint32_t w_after, h_after;
  } cases[] = {{3, 2, 0, 0, 1, 3, 594, 420}, {3, 1, 0, 0, 1, 3, 420, 594}, {255, 1, 100, 0, 1, 0, 0, 0},
               {255, 1, 100, 50, 1, 255, 100, 50}, {8, 1, 0, 0, 0, 5, 210, 297}};
  for (auto& c : cases) {
    CPage p(0);
    EXPECT_EQ(c.result, p.SetPaper(c.code, c.orient, c.w, c.h)) << c.code;
    EXPECT_EQ(c.code_after, p.m_code);
    EXPECT_EQ(c.w_after, p.m_width);
    EXPECT_EQ(c.h_after, p.m_height);
  }
  EXPECT_EQ(5, vdPaperSizeCode(210, 297));
  EXPECT_EQ(5, vdPaperSizeCode(297, 210));
  EXPECT_EQ(255, vdPaperSizeCode(100, 100));
  EXPECT_EQ(0, vdPaperSizeCode(1, 100));
  CPage sq(0);
  sq.SetPaper(255, 1, 100, 100);
  EXPECT_EQ(2, sq.GetOrient());
}

TEST(Styles, StandardRecordsOfOldFiles) {
  vdSetHostString(27531, "Standard-host");
  vdEngine().file_version = 615;
  TestBytes b;
  b.u8(0).u32(1).f64(0).f64(2.5).f64(1).f64(2.5);
  CTextStyle t(0);
  t.SetName("standard");
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
  ASSERT_EQ(1, t.Read(&s, nullptr));
  EXPECT_TRUE(t.IsStandard());
  EXPECT_STREQ("Standard-host", t.GetName());
  vdEngine().file_version = kVdCurrentVersion;
}

// Reads a record of a file version; the record must consume the whole fixture.
void ReadWhole(CTableRec* r, const TestBytes& b, uint32_t version) {
  vdEngine().file_version = version;
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
  EXPECT_EQ(1, r->Read(&s, nullptr)) << version;
  EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition()) << version;
  vdEngine().file_version = kVdCurrentVersion;
}

// The fields that older files hold or lack, and a multiline style that stores more
// elements than a style can keep.
TEST(Styles, RecordsOfOlderVersionsAndOverlongElementLists) {
  {  // 617 and 618 keep two obsolete strings before the font file name
    TestBytes b;
    b.u8(0).str("obsolete description").str("old").str("romans.vcf").f64(0.1).f64(3).f64(2).f64(4);
    CTextStyle t(0);
    ReadWhole(&t, b, 618);
    EXPECT_DOUBLE_EQ(3, t.m_height);
    EXPECT_DOUBLE_EQ(4, t.m_height2);
  }
  {  // a point style of 618 has the obsolete strings after its block scale and, before
     // 654, no default layer
    TestBytes b;
    b.u8(2).u32(9).f64(2).str("a").str("b").str("romans.vcf").f64(1.5).f64(0.8).u8(1);
    CPntStyle p(0);
    p.m_layerId = 77;
    ReadWhole(&p, b, 618);
    EXPECT_EQ(9u, p.m_blockId);
    EXPECT_DOUBLE_EQ(1.5, p.m_textHeight);
    EXPECT_EQ(1, p.m_drawMode);
    EXPECT_EQ(0u, p.m_layerId);
  }
  {  // twelve stored elements: all are read, ten are kept
    TestBytes b;
    b.u16(0).str("many").i16(256).f64(0).f64(0).u8(12);
    for (int i = 0; i < 12; ++i) b.i16(1).u32(5).f64(i);
    CMlineStyle m(0);
    ReadWhole(&m, b, kVdCurrentVersion);
    EXPECT_EQ(10, m.m_count);
    EXPECT_DOUBLE_EQ(9, m.m_elems[9].offset);
  }
  {  // a page of 619 has no size code (it comes from the size) and stores its view
     // as left, bottom, right, top
    TestBytes b;
    b.u8(0).u32(297).u32(210).f64(1).f64(2).f64(3).f64(4);
    CPage p(0);
    ReadWhole(&p, b, 619);
    EXPECT_EQ(5, p.m_code);
    EXPECT_EQ(1, p.m_flags & 1) << "the view was read";
    EXPECT_DOUBLE_EQ(1, p.m_view[0]);
    EXPECT_DOUBLE_EQ(4, p.m_view[1]);
    EXPECT_DOUBLE_EQ(3, p.m_view[2]);
    EXPECT_DOUBLE_EQ(2, p.m_view[3]);
  }
  {  // before 616 model space is known by its name, and has no paper
    TestBytes b;
    b.u32(210).u32(297);
    CPage p(0);
    p.SetName("model space");
    ReadWhole(&p, b, 615);
    EXPECT_TRUE(p.IsStandard());
    EXPECT_STREQ(vdLoadString(27535), p.GetName());
    EXPECT_EQ(0u, p.m_width);
    EXPECT_EQ(0, p.m_code);
  }
}

// A style record that names no font asks for one under "*empty*", as a missing
// font does; the host's answer, or the default font, serves.
TEST(Styles, RecordsWithoutAFontNameAskUnderEmpty) {
  static std::vector<std::string> asked;
  static std::string answer;
  asked.clear();
  answer = vdFontFileOfId(vdDefaultFontId());
  vdSetEventFn("FontReplace", reinterpret_cast<void*>(+[](void*, const char* name, int kind) {
                 asked.push_back(std::string(name) + " " + std::to_string(kind));
                 vdSetReturnStr(answer.c_str());
               }));
  TestBytes t;
  t.u8(0).str("").f64(0).f64(2.5).f64(1).f64(2.5);
  CTextStyle ts(0);
  ts.SetName("NoFont");
  ReadWhole(&ts, t, kVdCurrentVersion);
  TestBytes p;
  p.u8(0).u32(0).f64(1).str("").f64(1.5).f64(1).u8(3).u32(0);
  CPntStyle ps(0);
  ps.SetName("NoFontPoints");
  ReadWhole(&ps, p, kVdCurrentVersion);
  vdSetEventFn("FontReplace", nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"*empty* 0", "*empty* 0"}));
  EXPECT_EQ(ts.m_fontId, vdDefaultFontId());
  EXPECT_EQ(ps.m_fontId, vdDefaultFontId());
}

TEST(Layer, SettersAndPurge) {
  CLayer l(0, nullptr);
  struct {
    int16_t in, out;
  } weights[] = {{25, 25}, {26, -3}, {-1, -3}, {-2, -3}, {211, 211}};
  for (auto& w : weights) {
    l.PutLineweight(w.in);
    EXPECT_EQ(w.out, l.m_lweight);
  }
  l.PutColor(0);
  EXPECT_EQ(7, l.m_color);
  l.PutColor(256);
  EXPECT_EQ(7, l.m_color);
  CLayer q(0, "?", 3, 0, 25, nullptr);
  EXPECT_STREQ("0", q.GetName());
  EXPECT_FALSE(q.IsStandard());
}

TEST(Layer, PurgeExtentsAndStoredKinds) {
  CLayer l(0, nullptr);
  CEntity* a = l.NewLine(1, 0);
  CEntity* b = l.NewLine(2, 0);
  CEntity* c = l.NewLine(3, 0);
  b->Erase();
  c->Erase();
  c->SetInBlock(1);
  (void)a;
  l.Purge(1, 0);
  std::vector<uint32_t> ids;
  for (CVdObj* o = l.Entities().head; o; o = o->next) ids.push_back(o->GetID());
  EXPECT_EQ((std::vector<uint32_t>{1, 3}), ids);

  CLayer e(0, nullptr);
  e.NewPoint(4)->Erase();
  e.CalcExtents(nullptr);
  EXPECT_DOUBLE_EQ(1e10, e.m_extMin.x);
  EXPECT_DOUBLE_EQ(-1e10, e.m_extMax.x);

  // A layer record with an entity type byte that is never stored fails to read.
  for (uint8_t bad : {uint8_t{16}, uint8_t{76}, uint8_t{200}}) {
    TestBytes b2;
    b2.u8(0).i16(7).i16(7).i16(-3).u32(kVdIdContinuous).u32(0).u32(0).u32(0).u32(1).u8(bad).zeros(80);
    CLayer r(0, nullptr);
    CVecStream s;
    s.OpenMemory(const_cast<uint8_t*>(b2.bytes().data()), static_cast<int32_t>(b2.size()));
    EXPECT_EQ(0, r.Read(&s, nullptr)) << int(bad);
  }
  // Linetype ids of older files in the 2000000001.. range are moved up by 2000000000.
  struct {
    uint32_t stored, read;
  } ids2[] = {{kVdIdContinuous - 2000000000u, kVdIdContinuous}, {2100000000u, 2100000000u}};
  for (auto& c2 : ids2) {
    TestBytes b3;
    b3.u8(0).i16(7).i16(7).i16(-3).u32(c2.stored).u32(0).u32(0).u32(0).u32(0);
    CLayer r(0, nullptr);
    CVecStream s;
    s.OpenMemory(const_cast<uint8_t*>(b3.bytes().data()), static_cast<int32_t>(b3.size()));
    ASSERT_EQ(1, r.Read(&s, nullptr));
    EXPECT_EQ(c2.read, r.m_ltypeId);
  }
}

// The layer record by file version: the border colour from 622, the description
// from 624, the snap classes from 653; a layer named "?" is read as the standard one.
TEST(Layer, RecordOfEachVersion) {
  struct {
    uint32_t version;
    const char* name;
    int16_t border;
    const char* descr;
    std::vector<uint8_t> classes;
    bool standard;
  } cases[] = {
      {621, "roads", 7, "", {}, false},      {623, "roads", 5, "", {}, false},
      {652, "roads", 5, "ab", {}, false},    {654, "roads", 5, "ab", {2, 9}, false},
      {654, "?", 5, "ab", {2, 9}, true},     {615, "0", 7, "", {}, true},
  };
  for (const auto& c : cases) {
    TestBytes b;
    b.u8(0).i16(3);
    if (c.version >= 622) b.i16(5);
    b.i16(25).u32(kVdIdContinuous).u32(0);
    if (c.version >= 624) b.u32(2).raw("ab");
    if (c.version >= 653) b.u32(2).u8(2).u8(9);
    b.u32(0);
    vdEngine().file_version = c.version;
    CLayer r(0, nullptr);
    r.SetName(c.name);
    CVecStream s;
    s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
    ASSERT_EQ(1, r.Read(&s, nullptr)) << c.version;
    EXPECT_EQ(3, r.m_color) << c.version;
    EXPECT_EQ(c.border, r.m_bordColor) << c.version;
    EXPECT_EQ(25, r.m_lweight) << c.version;
    EXPECT_EQ(std::string(c.descr), std::string(r.m_descr.begin(), r.m_descr.end())) << c.version;
    EXPECT_EQ(c.classes, r.GetSnapClasses()) << c.version;
    EXPECT_EQ(c.standard, r.IsStandard() != 0) << c.version << c.name;
    if (c.standard) EXPECT_STREQ("0", r.GetName());
  }
  vdEngine().file_version = kVdCurrentVersion;

  // Written and read back: the highest entity id is the largest read, whatever the order.
  CLayer l(0, nullptr);
  for (uint32_t id : {7u, 12u, 9u}) l.NewLine(id, 0);
  std::vector<uint8_t> image(4096);
  CVecStream out;
  ASSERT_TRUE(out.OpenMemory(image.data(), int32_t(image.size())));
  ASSERT_EQ(1, l.Write(&out));
  const int32_t size = out.GetPosition();
  out.Close();
  CVecStream in;
  ASSERT_TRUE(in.OpenMemory(image.data(), size));
  CLayer back(0, nullptr);
  ASSERT_EQ(1, back.Read(&in, nullptr));
  EXPECT_EQ(3u, back.CountValidEntities());
  EXPECT_EQ(12u, back.m_highestId);
}

TEST(Ucs, WorldRecordRules) {
  CCADUCS w(kVdIdStandard, nullptr);
  EXPECT_TRUE(w.IsWCS());
  EXPECT_STREQ("WCS", w.GetName());
  w.SetOrigin({5, 5, 5});
  w.put_Name("Other");
  vdMat3 turned;
  turned.m[0] = 2;
  w.SetRotMat(turned);
  w.SetRotMat(MPOINT{0, 1, 0}, MPOINT{-1, 0, 0}, MPOINT{0, 0, 1});
  EXPECT_DOUBLE_EQ(1, w.GetXAxis().x) << "the world axes stay";
  EXPECT_DOUBLE_EQ(1, w.GetInvRotMat().m[0]);
  EXPECT_DOUBLE_EQ(0, w.GetOrigin().x);
  EXPECT_STREQ("WCS", w.GetName());
  EXPECT_STREQ("WCS", w.get_Name());
  MPOINT p = w.UCSToWCS({1, 2, 3});
  EXPECT_DOUBLE_EQ(2, p.y);
  MPOINT u, v;
  vdOrthonormalBasis({0, 0, 1}, &u, &v);
  EXPECT_DOUBLE_EQ(-1, u.x);
  EXPECT_DOUBLE_EQ(-1, v.y);
  vdMat3 singular;
  for (double& m : singular.m) m = 1;
  CCADUCS s(0, "S", {}, singular, nullptr);
  EXPECT_DOUBLE_EQ(0, s.WCSToUCS({4, 5, 6}).x);
}

// Axes are kept as given (not normalised), the inverse follows every change,
// and a record made from another takes its frame but never its WCS flag;
// assignment takes the frame and the flag but keeps the record's id and name.
TEST(Ucs, InverseFollowsTheAxesAndCopiesKeepTheirOwnRecord) {
  CCADUCS u(3, "Skew", {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, nullptr);
  u.SetRotMat(MPOINT{2, 0, 0}, MPOINT{1, 3, 0}, MPOINT{0, 1, 0.5});
  EXPECT_DOUBLE_EQ(u.GetYAxis().x, 1);
  EXPECT_DOUBLE_EQ(u.GetXAxis().x, 2) << "not normalised";
  const vdMat3 r = u.GetRotMat(), ri = u.GetInvRotMat();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += ri.m[i * 3 + k] * r.m[k * 3 + j];
      EXPECT_NEAR(v, i == j ? 1 : 0, 1e-12) << i << j;
    }
  const MPOINT back = u.WCSToUCS(u.UCSToWCS(MPOINT{4, -5, 6}));
  EXPECT_NEAR(back.x, 4, 1e-12);
  EXPECT_NEAR(back.y, -5, 1e-12);
  EXPECT_NEAR(back.z, 6, 1e-12);

  CCADUCS world(kVdIdStandard, nullptr);
  CCADUCS fromWorld(9, &world, nullptr);
  EXPECT_FALSE(fromWorld.IsWCS());
  EXPECT_STREQ(fromWorld.GetName(), "WCS");
  fromWorld.SetOrigin({7, 7, 7});
  EXPECT_DOUBLE_EQ(fromWorld.GetOrigin().x, 7) << "an ordinary record moves";
  CCADUCS fromNull(10, static_cast<const CCADUCS*>(nullptr), nullptr);
  EXPECT_DOUBLE_EQ(fromNull.UCSToWCS(MPOINT{1, 2, 3}).y, 2);

  CCADUCS target(11, "Target", nullptr);
  target = u;
  EXPECT_EQ(target.GetID(), 11u);
  EXPECT_STREQ(target.GetName(), "Target");
  EXPECT_DOUBLE_EQ(target.GetOrigin().z, 3);
  EXPECT_DOUBLE_EQ(target.GetInvRotMat().m[0], ri.m[0]);
  target = world;
  EXPECT_TRUE(target.IsWCS());
  EXPECT_STREQ(target.GetName(), "Target");
}

// A turned and shifted UCS maps its points the same way in every form of the
// conversions, and back.
TEST(Ucs, EveryFormOfTheConversionsAgrees) {
  CCADUCS u(7, "Turned", {10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, nullptr);
  EXPECT_DOUBLE_EQ(1, u.GetXAxis().y) << "the first column";
  const MPOINT w = u.UCSToWCS(MPOINT{1, 0, 0});
  EXPECT_DOUBLE_EQ(10, w.x);
  EXPECT_DOUBLE_EQ(21, w.y);
  double a[3] = {1, 0, 0}, b[3] = {2, 3, 4}, out[3];
  double* both[2] = {a, b};
  u.UCSToWCS(both, 2);
  EXPECT_DOUBLE_EQ(10, a[0]);
  EXPECT_DOUBLE_EQ(21, a[1]);
  const MPOINT wb = u.UCSToWCS(MPOINT{2, 3, 4});
  EXPECT_DOUBLE_EQ(wb.x, b[0]);
  EXPECT_DOUBLE_EQ(wb.y, b[1]);
  EXPECT_DOUBLE_EQ(wb.z, b[2]);
  u.WCSToUCS(both, 2);
  EXPECT_NEAR(1, a[0], 1e-12);
  EXPECT_NEAR(0, a[1], 1e-12);
  EXPECT_NEAR(3, b[1], 1e-12);
  const double world[3] = {10, 21, 0};
  u.WCSToUCS(world, out);
  EXPECT_NEAR(1, out[0], 1e-12);
  EXPECT_NEAR(0, out[1], 1e-12);
  u.UCSToWCS(out, out);
  EXPECT_NEAR(21, out[1], 1e-12);
  u.UCSToWCS(both, 0);  // nothing to convert
  EXPECT_NEAR(1, a[0], 1e-12);
}

}  // namespace
