#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "api/api_common.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "drafcore.h"

namespace {

struct Dwg {
  Dwg() : d(CadCreate(0)) { CadSetAngleUnit(0); }
  ~Dwg() { CadDelete(d); }
  CadDwg d;
};

TEST(TableExports, LayersAddFindDeleteAndUndelete) {
  Dwg w;
  CadLayer roads = CadAddLayer(w.d, "Roads", 3, 0, 35);
  ASSERT_NE(roads, nullptr);
  EXPECT_EQ(CadAddLayer(w.d, "ROADS", 1, 0, 0), nullptr);
  EXPECT_EQ(CadGetLayerByName(w.d, "roads"), roads);
  char name[128];
  EXPECT_STREQ(CadLayerGetName(roads, name), "Roads");
  const int before = CadCountLayers(w.d);

  CadLayer cur = CadGetCurLayer(w.d);
  EXPECT_EQ(CadDeleteLayer(w.d, cur), 0);
  EXPECT_NE(CadGetError(), 0);
  EXPECT_EQ(CadDeleteLayer(w.d, roads), 1);
  EXPECT_EQ(CadCountLayers(w.d), before);  // deleted records still count and walk
  bool walked = false;
  for (CadLayer l = CadGetFirstLayer(w.d); l; l = CadGetNextLayer(w.d, l)) walked |= l == roads;
  EXPECT_TRUE(walked);
  EXPECT_EQ(CadLayerPutDeleted(w.d, roads, 0), 1);
  EXPECT_EQ(CadSetCurLayerByName(w.d, "ROADS"), roads);

  // Layers ordered by level, highest first: a change the drawing has to save.
  CadLayerPutLevel(roads, 50);
  CadPutDirty(w.d, 0);
  CadSortLayers(w.d);
  EXPECT_EQ(CadGetFirstLayer(w.d), roads);
  EXPECT_EQ(CadGetDirty(w.d), 1);

  CadLayerPutColor(roads, 300);
  EXPECT_EQ(CadLayerGetColor(roads), 7);
  CadLayerPutLineweight(roads, 17);
  EXPECT_EQ(CadLayerGetLineweight(roads), -3);
  EXPECT_EQ(CadLayerPutVisible(roads, 0), 1);
  EXPECT_EQ(CadLayerGetVisible(roads), 0);
  CadLayerPutDescr(roads, "abc", -1);
  char descr[8] = {};
  EXPECT_EQ(CadLayerGetDescrLen(roads), 3);
  EXPECT_STREQ(static_cast<char*>(CadLayerGetDescr(roads, descr)), "abc");
}

// The outputs that take the caller's capacity write no further than it: a text
// is cut with its zero, bytes that do not fit are not written at all, and each
// answers the size the whole result needs.
TEST(TableExports, SizedOutputsStayInsideTheCallersBuffer) {
  Dwg w;
  CadLayer roads = CadAddLayer(w.d, "Roads", 3, 0, -3);
  CadLayerPutDescr(roads, "abc", -1);
  const char payload[] = {'x', 'y', 'z', 'w'};
  CadEnt custom = CadAddCustom(w.d, 7, payload, int(sizeof payload));
  ASSERT_NE(custom, nullptr);
  CadEnt line = CadAddLine(w.d, 0, 0, 0, 1, 1, 0);

  struct Case {
    const char* what;
    int (*call)(CadLayer, CadEnt, char*, int);
    int capacity;
    int needs;
    const char* written;  // nullptr: the buffer is left as it was
  };
  const Case cases[] = {
      {"version cut", [](CadLayer, CadEnt, char* b, int c) { return CadGetVersionSized(b, c); }, 4, 7, "6.0"},
      {"version whole", [](CadLayer, CadEnt, char* b, int c) { return CadGetVersionSized(b, c); }, 16, 7, "6.0.61"},
      {"version asked", [](CadLayer, CadEnt, char* b, int c) { return CadGetVersionSized(b, c); }, 0, 7, nullptr},
      {"number cut", [](CadLayer, CadEnt, char* b, int c) { return vuNumToStrSized(3.14159, b, c, 2, 0); }, 3, 5, "3."},
      {"number whole", [](CadLayer, CadEnt, char* b, int c) { return vuNumToStrSized(3.14159, b, c, 2, 0); }, 8, 5,
       "3.14"},
      {"hatch pattern", [](CadLayer, CadEnt e, char* b, int c) { return CadHatchGetPatternSized(e, b, c); }, 8, 1, ""},
      {"image file", [](CadLayer, CadEnt, char* b, int c) { return CadImageGetFileSized(nullptr, b, c); }, 8, 1, ""},
      {"description short", [](CadLayer l, CadEnt, char* b, int c) { return CadLayerGetDescrSized(l, b, c); }, 2, 3,
       nullptr},
      {"description whole", [](CadLayer l, CadEnt, char* b, int c) { return CadLayerGetDescrSized(l, b, c); }, 3, 3,
       "abc"},
      {"custom short", [](CadLayer, CadEnt e, char* b, int c) { return CadCustomGetDataSized(e, b, c); }, 3, 4,
       nullptr},
      {"custom whole", [](CadLayer, CadEnt e, char* b, int c) { return CadCustomGetDataSized(e, b, c); }, 4, 4, "xyzw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    CadEnt e = std::strncmp(c.what, "custom", 6) == 0 ? custom : line;
    EXPECT_EQ(c.call(roads, e, buffer, c.capacity), c.needs);
    // Nothing at or past the capacity is touched.
    for (size_t i = size_t(c.capacity); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
    if (!c.written) {
      for (int i = 0; i < c.capacity; ++i) EXPECT_EQ(buffer[i], '#') << i;
    } else {
      EXPECT_EQ(std::string(buffer, std::strlen(c.written)), c.written);
    }
  }
}

// The exported number text trims with "." as its point; the last argument keeps
// ".0" on a whole number.
TEST(TableExports, NumberTextTrimsAndKeepsPointZeroWhenAsked) {
  struct {
    double v;
    int decimals, trim, keep;
    const char* out;
  } cases[] = {{2.0, 4, 1, 0, "2"}, {2.0, 4, 1, 1, "2.0"}, {1.25, 4, 1, 1, "1.25"}, {2.0, 2, 0, 1, "2.00"}};
  for (const auto& c : cases) {
    char buffer[64];
    EXPECT_STREQ(c.out, vuNumToStr(c.v, buffer, c.decimals, c.trim, c.keep)) << c.out;
  }
}

TEST(TableExports, PagesStylesAndCoordinateSystems) {
  Dwg w;
  CadPage page = CadAddPage(w.d, "Sheet", 5, 2, 0, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(CadPagePutSize(page, 4), 1);
  EXPECT_EQ(CadPageGetOrient(page), 2);
  EXPECT_EQ(CadPageGetWidth(page), 420);
  EXPECT_EQ(CadPageGetHeight(page), 297);
  EXPECT_EQ(CadPagePutSize(page, 8), 0);
  CadPagePutWidth(page, 0);
  EXPECT_EQ(CadPageGetWidth(page), 420);
  CadPagePutWidth(page, 500);
  EXPECT_EQ(CadPageGetSize(page), 255);
  // 1 turns the page upright, any other orientation lays it down.
  const struct {
    int orient, width;
  } turns[] = {{1, 297}, {3, 500}, {1, 297}, {0, 500}, {2, 500}};
  for (const auto& t : turns) {
    CadPagePutOrient(page, t.orient);
    EXPECT_EQ(CadPageGetWidth(page), t.width) << t.orient;
  }

  CadMlineStyle ms = CadAddMlineStyle(w.d, "Double");
  ASSERT_NE(ms, nullptr);
  CadMlineStylePutNumLines(ms, 12);
  EXPECT_EQ(CadMlineStyleGetNumLines(ms), 10);
  EXPECT_EQ(CadMlineStyleGetColor(ms, 9), 256);
  EXPECT_EQ(CadMlineStyleGetColor(ms, 10), 256);

  CadTStyle ts = CadAddTStyle(w.d, "Notes", "");
  ASSERT_NE(ts, nullptr);
  CadTStylePutOblique(ts, 30);
  CadTStylePutOblique(ts, 80);
  EXPECT_NEAR(CadTStyleGetOblique(ts), 30, 1e-9);
  // A text style made current brings its height to the next texts; by id the
  // reserved id is the standard style, by name the letter case does not count.
  CadTStyle standard = CadGetCurTStyle(w.d);
  CadTStylePutHeight(ts, 7);
  EXPECT_EQ(CadSetCurTStyle(w.d, ts), ts);
  EXPECT_EQ(CadGetCurTStyle(w.d), ts);
  EXPECT_DOUBLE_EQ(CadSetTextHeight(w.d, 1), 7);
  EXPECT_EQ(CadSetCurTStyleByID(w.d, 0xEE6BA7FFu), standard);
  EXPECT_EQ(CadSetCurTStyleByName(w.d, "NOTES"), ts);
  EXPECT_EQ(CadSetCurTStyleByName(w.d, "none such"), nullptr);
  EXPECT_EQ(CadGetCurTStyle(w.d), ts);

  CadUCS ucs = CadAddUCS_Axes(w.d, CadPoint3{10, 0, 0}, CadPoint3{0, 1, 0}, CadPoint3{-1, 0, 0},
                             CadPoint3{0, 0, 1}, "Turned");
  ASSERT_NE(ucs, nullptr);
  CadUCS cur = CadGetCurUCS(w.d);
  EXPECT_EQ(CadSetCurUCSByName(w.d, "nothing"), cur);
  CadPoint3 p{1, 0, 0};
  CadUCSUCSToWCS(ucs, &p, 1);
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  CadUCSWCSToUCS(ucs, &p, 1);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 0, 1e-12);
}


// A point style id that names no style leaves the current style as it was; only
// id 0 clears it.
TEST(TableExports, CurrentPointStyleChangesOnlyForAStyleOrZero) {
  Dwg w;
  CadPntStyle ps = CadAddPntStyle(w.d, "Survey", 0, 1, "", 1.5, 1);
  ASSERT_NE(ps, nullptr);
  ASSERT_EQ(CadSetCurPntStyle(w.d, ps), ps);
  EXPECT_EQ(CadSetCurPntStyleByID(w.d, 98765), nullptr);
  EXPECT_EQ(CadGetCurPntStyle(w.d), ps);
  EXPECT_EQ(CadSetCurPntStyleByName(w.d, "none such"), nullptr);
  EXPECT_EQ(CadGetCurPntStyle(w.d), ps);
  EXPECT_EQ(CadSetCurPntStyleByID(w.d, 0), nullptr);
  EXPECT_EQ(CadGetCurPntStyle(w.d), nullptr);
}

// A new layer takes the linetype it is given unless that is none, or the first by
// layer or by block record: those give the first continuous one.
TEST(TableExports, NewLayersTakeTheirLinetypeOrContinuous) {
  Dwg w;
  CadLinetype dashed = CadAddLinetype(w.d, "Dashed", "", "A,.5,-.25");
  // A by-layer record behind the first one (as a foreign drawing may bring) is a
  // linetype of its own.
  CadLinetype second = CadAddLinetype(w.d, "ByLayer2", "", "A,.5,-.25");
  ASSERT_NE(dashed, nullptr);
  ASSERT_NE(second, nullptr);
  static_cast<CLinetype*>(vdRecord(second))->m_kind = 1;
  const uint32_t continuous = CadLinetypeGetID(CadGetLinetypeContinuous(w.d));
  const struct {
    const char* name;
    uint32_t ltype, expected;
  } cases[] = {
      {"Given", CadLinetypeGetID(dashed), CadLinetypeGetID(dashed)},
      {"Second", CadLinetypeGetID(second), CadLinetypeGetID(second)},
      {"ByLayer", 0xEE6BA7FFu, continuous},
      {"ByBlock", CadLinetypeGetID(CadGetLinetypeByBlock(w.d)), continuous},
      {"Unknown", 4242, continuous},
  };
  for (const auto& c : cases) {
    CadLayer l = CadAddLayer(w.d, c.name, 7, c.ltype, 25);
    ASSERT_NE(l, nullptr) << c.name;
    EXPECT_EQ(CadLayerGetLinetypeID(l), c.expected) << c.name;
  }
  EXPECT_EQ(CadAddLayer(w.d, "", 7, 0, 25), nullptr);
}
}  // namespace

namespace {

TEST(TableExports, ControlPointRecordsMadeOnceAndCurrentRecordsKept) {
  CadDwg d = CadCreate(0);
  CadAddPntStyle(d, "Earlier", 0, 1, "Courier New", 2.5, 2.5);  // a label size of its own taken last
  CadLayer cur = CadGetCurLayer(d);
  int layer = 0, block = 0, style = 0;
  ASSERT_EQ(CadInitControlPoints(d, &layer, &block, &style), 1);
  EXPECT_NE(layer, 0);
  EXPECT_NE(block, 0);
  EXPECT_NE(style, 0);
  EXPECT_EQ(CadGetCurLayer(d), cur);
  EXPECT_EQ(CadBlockCountEntities(CadGetBlockByID(d, uint32_t(block))), 6);
  CadPntStyle ps = CadGetPntStyleByID(d, uint32_t(style));
  EXPECT_EQ(CadPntStyleGetTextHeight(ps), 1.0);  // labels of size 1, whatever the last style took
  EXPECT_EQ(CadPntStyleGetTextWidth(ps), 1.0);
  EXPECT_EQ(CadPntStyleGetBlockScale(ps), 0.01);
  int again = 0;
  CadInitControlPoints(d, &again, nullptr, nullptr);
  EXPECT_EQ(again, layer);
  EXPECT_EQ(CadBlockCountEntities(CadGetBlockByID(d, uint32_t(block))), 6);
  CadDelete(d);
}

// Making a text style current takes its height for new texts and leaves the
// width factor and oblique angle the host set.
TEST(TableExports, CurrentTextStyleGivesItsHeightOnly) {
  Dwg w;
  CadTStyle ts = CadAddTStyle(w.d, "Narrow", "");
  ASSERT_NE(ts, nullptr);
  CadTStylePutHeight(ts, 4);
  CadTStylePutWidth(ts, 0.5);
  CadTStylePutOblique(ts, 20);
  CadSetTextWidth(w.d, 2);
  CadSetTextOblique(w.d, 10);
  ASSERT_EQ(CadSetCurTStyleByName(w.d, "narrow"), ts);
  EXPECT_DOUBLE_EQ(CadSetTextHeight(w.d, 1), 4);
  EXPECT_DOUBLE_EQ(CadSetTextWidth(w.d, 1), 2);
  EXPECT_NEAR(CadSetTextOblique(w.d, 0), 10 * M_PI / 180, 1e-12);
  CadTStylePutHeight(ts, 0);
  ASSERT_EQ(CadSetCurTStyle(w.d, ts), ts);
  EXPECT_DOUBLE_EQ(CadSetTextHeight(w.d, 1), 2.5);  // a style without a height gives 2.5
  // Adding a style takes the whole current text settings from the current style.
  CadSetTextWidth(w.d, 3);
  ASSERT_NE(CadAddTStyle(w.d, "Wide", ""), nullptr);
  EXPECT_DOUBLE_EQ(CadSetTextWidth(w.d, 1), 0.5);
  EXPECT_NEAR(CadSetTextOblique(w.d, 0), 20 * M_PI / 180, 1e-12);
}

// An off and frozen control-point layer is on while the call works and comes
// back off and still frozen: the call turns only the off bit.
TEST(TableExports, ControlPointLayerKeepsItsOffAndFrozenFlags) {
  Dwg w;
  CadLayer l = CadAddLayer(w.d, "Punti di Controllo", 3, 0, -3);
  ASSERT_NE(l, nullptr);
  auto* layer = static_cast<CLayer*>(vdRecord(l));
  layer->m_flags |= kLayOff | kLayHidden2;
  int id = 0;
  ASSERT_EQ(CadInitControlPoints(w.d, &id, nullptr, nullptr), 1);
  EXPECT_EQ(uint32_t(id), CadLayerGetID(l));
  EXPECT_EQ(layer->m_flags & (kLayOff | kLayHidden2), kLayOff | kLayHidden2);
}

}  // namespace
