#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "db/ent_dim.h"
#include "db/entity_fixture.h"
#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/layer.h"

namespace {


std::unique_ptr<CEntDim> Dim(int kind, std::initializer_list<MPOINT> pts, double rotation = 0, int ord_x = -1) {
  CLayer layer(1, nullptr);
  std::vector<MPOINT> v(pts);
  v.resize(6);
  CEntDim* d = layer.NewDim(9, kind, v.data(), rotation, ord_x, false);
  layer.Entities().Detach(d);
  return std::unique_ptr<CEntDim>(d);
}

TestBytes& DimFields(TestBytes& b, uint8_t kind, const MPOINT* p, double value, double direction, const char* text) {
  b.u8(kind).u8(0x5A);
  for (int i = 0; i < 7; ++i) b.pt(p[i].x, p[i].y, p[i].z);
  b.raw("ABCDEFGH").f64(0.25).f64(direction).raw("12345678").raw("abcdefgh").i16(1).i16(2).f64(0.5).f64(value);
  return b.u32(0).u32(44).raw("reserv7!").str(text);
}

TEST(DimRecord, ReadWriteKeepsEveryStoredField) {
  MPOINT p[7] = {{1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {7, 2, 0}, {9, 8, 0}, {9, 9, 0}, {0, 0, 0}};
  TestBytes b;
  EntityBase(b, kEntDim, 31);
  DimFields(b, 0x46, p, 7, kVdPi / 2, "<> m").u8(2);
  CEntDim d(0, 0);
  EXPECT_EQ(b.bytes(), EntityReadWrite(&d, b.bytes()));
  EXPECT_EQ(4, d.GetPublicType());
  EXPECT_EQ(std::string("<> m"), d.m_text);

  // A plain dimension is measured again on reading; the extended one keeps its value.
  TestBytes edited;
  EntityBase(edited, kEntDim, 31);
  DimFields(edited, 0x46, p, 123, kVdPi / 2, "").u8(0);
  CEntDim d2(0, 0);
  EntityReadWrite(&d2, edited.bytes());
  EXPECT_EQ(7, d2.m_value);
  TestBytes ex;
  EntityBase(ex, kEntDimEx, 32);
  DimFields(ex, 0x46, p, 123, kVdPi / 2, "").u8(0).f64(123);
  CEntDimEx dx(0, 0);
  EXPECT_EQ(ex.bytes(), EntityReadWrite(&dx, ex.bytes()));
  EXPECT_EQ(123, dx.m_value);
}

TEST(DimRecord, Version625HasNoPlacementFlags) {
  MPOINT p[7] = {};
  TestBytes b;
  b.u32(5).u32(1).u32(0).u32(1).i16(7).i16(256).f32(0).f32(0).f32(0).f32(1).f32(1).u8(0).i16(-1).i32(0);
  DimFields(b, 6, p, 0, 0, "x");
  vdEngine().file_version = 625;
  CEntDim d(0, 0);
  CVecStream s;
  s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
  EXPECT_EQ(1, d.Read(&s, nullptr));
  EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition());
  EXPECT_EQ(0, d.m_place);
  vdEngine().file_version = kVdCurrentVersion;
  // A short record fails.
  CVecStream s2;
  s2.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()) - 3);
  EXPECT_EQ(0, d.Read(&s2, nullptr));
}

TEST(DimMeasure, TableOfKinds) {
  const double a34 = std::atan2(4.0, 3.0);
  struct Case {
    const char* name;
    std::unique_ptr<CEntDim> d;
    double value, direction;
  };
  Case cases[] = {
      {"horizontal", Dim(kDimRotated, {{0, 0, 0}, {3, 4, 0}, {0, 10, 0}}), 3, 0},
      {"vertical", Dim(kDimRotated, {{0, 0, 0}, {3, 4, 0}, {0, 10, 0}}, kVdPi / 2), 4, kVdPi / 2},
      {"aligned", Dim(kDimAligned, {{0, 0, 0}, {3, 4, 0}, {0, 10, 0}}), 5, a34},
      {"radius", Dim(kDimRadius, {{4, 5, 0}, {1, 1, 0}, {5, 5, 0}}), 5, a34},
      {"diameter", Dim(kDimDiameter, {{4, 5, 0}, {1, 1, 0}, {5, 5, 0}}), 10, a34},
      {"3p inside", Dim(kDimAngular3P, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}}), kVdPi / 2, -1},
      {"3p outside", Dim(kDimAngular3P, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {-1, -1, 0}}), 3 * kVdPi / 2, -1},
      {"ordinate x", Dim(kDimOrdinate, {{7, 2, 0}, {7, 9, 0}}), 7, kVdPi / 2},
      {"ordinate y", Dim(kDimOrdinate, {{7, 2, 0}, {15, 2, 0}}), 2, 0},
      {"parallel lines", Dim(kDimAngular2L, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 0}}), 0, -1},
  };
  for (Case& c : cases) {
    EXPECT_NEAR(c.value, c.d->m_value, 1e-12) << c.name;
    if (c.direction >= 0) {
      EXPECT_NEAR(c.direction, c.d->m_direction, 1e-12) << c.name;
    }
  }
  EXPECT_EQ(-2, cases[4].d->m_p[6].x);
  EXPECT_EQ(-3, cases[4].d->m_p[6].y);
  EXPECT_EQ(2, cases[0].d->GetPublicType() + 1);
  // Moving the leader end changes no ordinate value.
  cases[7].d->PutPoint(1, {50, 60, 0});
  EXPECT_EQ(7, cases[7].d->m_value);
}

TEST(DimFactories, KindAxisAndExtendedForms) {
  CLayer layer(1, nullptr);
  // Ordinate axis: 1 is X, another nonzero value Y, 0 follows the leader.
  struct Case {
    MPOINT end;
    int axis;
    bool x;
  } cases[] = {{{8, 9, 0}, 1, true}, {{7, 9, 0}, 2, false}, {{7, 9, 0}, 0, true}, {{15, 2, 0}, 0, false}};
  for (const Case& c : cases) {
    CEntDim* d = layer.NewDimOrdinate(layer.Entities().GetCount() + 1, {7, 2, 0}, c.end, c.axis);
    EXPECT_EQ(c.x, (d->m_kind & kDimOrdinateX) != 0) << c.axis;
    EXPECT_EQ(c.x ? 7 : 2, d->m_value) << c.axis;
  }
  CEntDim* dia = layer.NewDimDiameter(20, {1, 1, 0}, {4, 5, 0}, {5, 5, 0});
  EXPECT_EQ(kDimDiameter, dia->GetKind());
  EXPECT_EQ(10, dia->m_value);
  EXPECT_EQ(-2, dia->GetPoint(1).x);  // the far end of the diameter through the centre
  CEntDim* lin = layer.NewDimLinear(21, {0, 0, 0}, {3, 4, 0}, {0, 10, 0}, kVdPi / 2);
  EXPECT_NEAR(4, lin->m_value, 1e-12);
  CEntDim* ex = layer.NewDimExAligned(22, {0, 0, 0}, {3, 4, 0}, {0, 10, 0});
  EXPECT_EQ(kEntDimEx, ex->GetRawType());
  EXPECT_EQ(0, ex->m_value) << "an extended dimension is not measured";
}

TEST(DimMeasure, TwoLinesTakeTheSectorOfTheArcPoint) {
  // First line along x through the origin, second at 60 degrees.
  const double c60 = 0.5, s60 = std::sqrt(3.0) / 2;
  struct Case {
    MPOINT arc;
    double value;
    int side;
  } cases[] = {
      {{1, 0.2, 0}, kVdPi / 3, 0},
      {{-1, 1, 0}, 2 * kVdPi / 3, 1},
      {{-1, -0.2, 0}, kVdPi / 3, 0},
      {{1, -1, 0}, 2 * kVdPi / 3, 1},
  };
  for (const Case& c : cases) {
    auto d = Dim(kDimAngular2L, {{-1, 0, 0}, {1, 0, 0}, {-c60, -s60, 0}, {c60, s60, 0}, c.arc});
    EXPECT_NEAR(c.value, d->m_value, 1e-9) << c.arc.x << "," << c.arc.y;
    EXPECT_EQ(c.side, d->m_side) << c.arc.x << "," << c.arc.y;
    EXPECT_NEAR(0, d->m_vertex.x, 1e-12);
  }
}

TEST(DimText, DefaultSnapAndKeepRules) {
  auto d = Dim(kDimRotated, {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}});
  EXPECT_EQ(kDimTextDefault | kDimTextOnLine, d->m_place);
  EXPECT_EQ(5, d->m_p[5].x);
  // Dragged near the middle (no style: tolerance is a tenth of the line): snaps back.
  d->MoveGrip(nullptr, 4, 0.5, 0.3, 0);
  EXPECT_EQ(kDimTextDefault, d->m_place);
  EXPECT_EQ(5, d->m_p[5].x);
  EXPECT_EQ(5, d->m_p[5].y);
  d->MoveGrip(nullptr, 1, 10, 0, 0);  // the middle follows the origins
  EXPECT_EQ(10, d->m_p[5].x);
  // Slightly off the line: lands on it at the same distance from the middle.
  d->MoveGrip(nullptr, 4, 6, 0.2, 0);
  const double f = std::hypot(6, 0.2);
  EXPECT_EQ(kDimTextOnLine, d->m_place);
  EXPECT_NEAR(10 + f, d->m_p[5].x, 1e-9);
  EXPECT_NEAR(5, d->m_p[5].y, 1e-9);
  d->MoveGrip(nullptr, 2, 0, 3, 0);  // the dimension line moves up: the text follows
  EXPECT_NEAR(10 + f, d->m_p[5].x, 1e-9);
  EXPECT_NEAR(8, d->m_p[5].y, 1e-9);
  // Far away: both flags clear and later edits leave it.
  d->MoveGrip(nullptr, 4, 0, 20, 0);
  EXPECT_EQ(0, d->m_place);
  d->MoveGrip(nullptr, 0, -3, 0, 0);
  EXPECT_NEAR(28, d->m_p[5].y, 1e-9);
}

// An angular text dragged onto the arc near its bisector takes the bisector, on
// either side of the zero direction (no style: the tolerance is 0.5).
TEST(DimText, AngularTextSnapsToABisectorAcrossTheZeroDirection) {
  const double c30 = std::cos(kVdPi / 6), s30 = std::sin(kVdPi / 6);
  auto d = Dim(kDimAngular3P, {{c30, -s30, 0}, {c30, s30, 0}, {0, 0, 0}, {4, 0, 0}});
  ASSERT_NEAR(kVdPi / 3, d->m_value, 1e-12);
  ASSERT_NEAR(0, std::sin(d->m_bisector), 1e-12);
  for (double a : {-0.05, 0.05}) {
    const MPOINT to{4 * std::cos(a), 4 * std::sin(a), 0};
    d->MoveGrip(nullptr, 4, to.x - d->m_p[5].x, to.y - d->m_p[5].y, 0);
    EXPECT_EQ(kDimTextDefault | kDimTextOnLine, d->m_place) << a;
    EXPECT_NEAR(4, d->m_p[5].x, 1e-9) << a;
    EXPECT_NEAR(0, d->m_p[5].y, 1e-9) << a;
  }
}

// An angular text kept on its arc goes back onto the arc itself, at the
// height of the arc's centre, when the arc point is dragged.
TEST(DimText, AngularTextKeptOnItsArcTakesTheArcsHeight) {
  auto d = Dim(kDimAngular3P, {{1, -1, 2}, {1, 1, 2}, {0, 0, 2}, {4, 0, 2}});
  ASSERT_EQ(kDimTextDefault | kDimTextOnLine, d->m_place);
  d->m_p[5].z = 9;
  d->MoveGrip(nullptr, 3, 1, 0, 0);  // the arc point to (5, 0)
  EXPECT_NEAR(5, d->m_p[5].x, 1e-9);
  EXPECT_NEAR(0, d->m_p[5].y, 1e-9);
  EXPECT_EQ(2, d->m_p[5].z);
}

TEST(DimEdit, AlignedKeepsTheOffsetWhenAnOriginTurns) {
  auto d = Dim(kDimAligned, {{0, 0, 0}, {10, 0, 0}, {5, 2, 0}});
  d->MoveGrip(nullptr, 0, 10, 10, 0);  // P2 from (0,0) to (10,10): the line turns by 90 degrees about P3
  MPOINT f1, f2;
  d->GetDimLine(&f1, &f2);
  EXPECT_NEAR(12, f1.x, 1e-9);  // still 2 to the left of P2 -> P3
  EXPECT_NEAR(10, f1.y, 1e-9);
  EXPECT_NEAR(10, d->m_value, 1e-9);
}

// Both origins stretched by one delta: the dimension line moves with them and
// keeps its offset of 2 from the origins' line, and undoing the stretch (the
// opposite delta) puts it back at that offset.
TEST(DimEdit, AlignedStretchOfBothOriginsKeepsTheLinesOffset) {
  auto d = Dim(kDimAligned, {{0, 0, 0}, {10, 0, 0}, {5, 2, 0}});
  const int both[2] = {0, 1};
  d->MoveGrips(nullptr, both, 2, 0, 10, 0);
  MPOINT f1, f2;
  d->GetDimLine(&f1, &f2);
  EXPECT_NEAR(0, f1.x, 1e-9);
  EXPECT_NEAR(12, f1.y, 1e-9);
  EXPECT_NEAR(10, f2.x, 1e-9);
  EXPECT_NEAR(12, f2.y, 1e-9);
  EXPECT_NEAR(10, d->m_value, 1e-9);
  d->MoveGrips(nullptr, both, 2, 0, -10, 0);
  d->GetDimLine(&f1, &f2);
  EXPECT_NEAR(0, f1.x, 1e-9);
  EXPECT_NEAR(2, f1.y, 1e-9);
  EXPECT_NEAR(2, f2.y, 1e-9);
}

TEST(DimEdit, BlockDimensionHasOneGripAndPreviewsRestore) {
  static int drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity*) { ++drawn; });
  auto d = Dim(kDimRotated, {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}});
  auto* disp = reinterpret_cast<CDisplay*>(d.get());
  d->SetModified(0);
  const uint8_t place = d->m_place;
  MPOINT before[7];
  for (int i = 0; i < 7; ++i) before[i] = d->m_p[i];
  d->MoveGrip(disp, 4, 0, 30, 0);
  d->Move(disp, 1, 2, 3);
  d->Rotate(disp, nullptr, 1, nullptr);
  d->Scale(disp, nullptr, {2, 2, 2});
  d->Mirror(disp, 1, 0);
  EXPECT_EQ(5, drawn);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(before[i].y, d->m_p[i].y) << i;
  EXPECT_EQ(place, d->m_place);
  EXPECT_EQ(10, d->m_value);
  EXPECT_FALSE(d->IsModified());
  d->m_blockId = 5;
  EXPECT_EQ(1, d->GetNumGrips());
  d->MoveGrip(disp, 2, 1, 1, 0);
  EXPECT_EQ(5, drawn);  // no preview for another grip
  d->MoveGrip(nullptr, 0, 1, 1, 0);
  EXPECT_EQ(1, d->m_p[0].x);
  vdSetPreviewDrawer(nullptr);
}

TEST(DimEdit, MoveTakesTheDeltaAsGivenGripsConvertIt) {
  auto d = Dim(kDimOrdinate, {{1, 2, 0}, {5, 2, 0}});
  d->SetNormal(1, 0, 0);
  d->Move(nullptr, 1, 0, 0);
  EXPECT_EQ(2, d->m_p[3].x);
  int all[2] = {0, 1};
  d->MoveGrips(nullptr, all, 2, 1, 0, 0);  // +X world is the OCS z of a +X normal
  EXPECT_EQ(2, d->m_p[3].x);
  EXPECT_EQ(1, d->m_p[3].z);
}

TEST(DimEdit, DiameterSnapsToTheCircleUnderTheCursor) {
  const vdCircleAtPointFn installed = vdEngine().circle_at_point;
  vdSetCircleAtPoint([](const MPOINT&, MPOINT* c, double* r) {
    *c = {0, 0, 0};
    *r = 2;
    return 1;
  });
  CDwgEdit* saved = vdEngine().active_editor;
  vdEngine().active_editor = reinterpret_cast<CDwgEdit*>(&saved);  // any editor: only its presence counts
  auto d = Dim(kDimDiameter, {{5, 5, 0}, {4, 4, 0}, {0, 0, 0}});
  d->MoveGrip(nullptr, 0, 0, 1, 0);
  vdEngine().active_editor = saved;
  vdSetCircleAtPoint(installed);
  EXPECT_NEAR(4, d->m_value, 1e-12);
  EXPECT_NEAR(-d->m_p[4].x, d->m_p[6].x, 1e-12);
  EXPECT_NEAR(-d->m_p[4].y, d->m_p[6].y, 1e-12);
}

TEST(DimEdit, PutTextKeeps31Bytes) {
  CEntDim d(1, 0);
  d.PutText("0123456789012345678901234567890123456789");
  EXPECT_EQ(31u, std::strlen(d.m_text));
  // A letter that would straddle the limit is left out whole, and the rest of the
  // override is still shown as it was typed.
  d.PutText("<> m, głębokość rowu przy żwirowni");
  EXPECT_STREQ("<> m, głębokość rowu przy ", d.m_text);
  d.m_value = 1.5;
  vdDimNumFormat f;
  f.precision = 1;
  char16_t out[CEntDim::kMaxShownText];
  d.FormatValue(out, f);
  EXPECT_EQ(std::u16string(u"1.5 m, głębokość rowu przy "), std::u16string(out));
}

std::u16string Fmt(const CEntDim& d, vdDimNumFormat f) {
  char16_t out[CEntDim::kMaxShownText];
  d.FormatValue(out, f);
  return out;
}

vdDimNumFormat Num(int unit, int prec, bool trim, char sep = '.', double round = 0, double scale = 1) {
  vdDimNumFormat f;
  f.unit_format = unit;
  f.precision = prec;
  f.trim = trim;
  f.separator = sep;
  f.round_off = round;
  f.scale = scale;
  return f;
}

TEST(DimValueText, LinearFormats) {
  CEntDim d(1, kDimAligned);
  struct Case {
    double v;
    vdDimNumFormat f;
    std::u16string want;
  } cases[] = {
      {12.5, Num(2, 2, true, ','), u"12,5"},
      {12.5, Num(2, 2, false, ','), u"12,50"},
      {12.5, Num(2, 0, false, '.', 5, 2), u"15"},
      {1.5e10, Num(1, 3, true), u"1.500E+10"},
      {1.5e10, Num(1, 3, false), u"1.500E+10"},
      {30, Num(3, 0, false), u"2'-6\""},
      {6, Num(3, 0, false), u"6\""},
      {-30, Num(3, 0, false), u"-2'-6\""},
      {30.5, Num(3, 1, false), u"2'-6.5\""},
  };
  for (const Case& c : cases) {
    d.m_value = c.v;
    EXPECT_EQ(c.want, Fmt(d, c.f)) << c.v;
  }
}

TEST(DimValueText, AngularFormats) {
  CEntDim d(1, kDimAngular3P);
  d.m_value = kVdPi / 4;
  EXPECT_EQ(u"45\u00B0", Fmt(d, Num(0, 0, false)));
  EXPECT_EQ(u"45\u00B000'00\"", Fmt(d, Num(1, 2, false)));
  EXPECT_EQ(u"50g", Fmt(d, Num(2, 0, false)));
  // Seconds with decimals: 10.5 degrees and 0.5 seconds.
  d.m_value = (10.5 + 0.5 / 3600) / 57.29577951308232;
  EXPECT_EQ(u"10\u00B030'0.5\"", Fmt(d, Num(1, 3, true)));
  d.m_value = kVdPi / 4;
  EXPECT_EQ(u"0,79r", Fmt(d, Num(3, 2, false, ',')));
}

TEST(DimValueText, PrefixesAndOverrides) {
  CEntDim r(1, kDimRadius), dia(2, kDimDiameter);
  r.m_value = 5;
  dia.m_value = 10;
  vdDimNumFormat f = Num(2, 0, false);
  EXPECT_EQ(u"R5", Fmt(r, f));
  EXPECT_EQ(u"\u220510", Fmt(dia, f));
  std::strcpy(f.prefix, "#");
  std::strcpy(f.suffix, " #");
  EXPECT_EQ(u"\u220510 #", Fmt(dia, f));
  r.PutText("<> mm");
  EXPECT_EQ(u"5 mm", Fmt(r, f));
  r.PutText("fixed");
  EXPECT_EQ(u"fixed", Fmt(r, f));
  // A long text and a long value are shown whole: 27 characters of text and 40 of value.
  r.PutText("<> of the parcel edge, metres");
  r.m_value = 1e30;
  const std::u16string whole = Fmt(r, Num(2, 8, false));
  EXPECT_EQ(whole.size(), 67u);
  EXPECT_EQ(whole.substr(whole.size() - 8), u", metres");
  uint8_t bytes[64];
  f.ToBytes(bytes);
  EXPECT_EQ('#', bytes[22]);
  vdDimNumFormat back = vdDimNumFormat::FromBytes(bytes);
  EXPECT_EQ(std::string(" #"), back.suffix);
  EXPECT_EQ(f.scale, back.scale);
}

TEST(DimGeometry, OrdinateLeaderJogs) {
  const double s = 1, h = 2;
  struct Case {
    MPOINT end;
    double l1x, l2x, l2y;
  } cases[] = {
      {{10, 0.2, 0}, 8, 9, 0},    // straight: within s/3.7 of the feature's y
      {{10, 3, 0}, 8, 9, 3},      // long: jogs 2s before the end
      {{2, 3, 0}, 1, 1, 3},       // short: jogs s after the feature
      {{-10, 3, 0}, -8, -9, 3},   // the other way
  };
  for (const Case& c : cases) {
    auto d = Dim(kDimOrdinate, {{0, 0, 0}, c.end}, 0, 1);
    MPOINT l[4], tp;
    double ta;
    d->GetOrdinateLeader(l, s, h, &tp, &ta);
    EXPECT_DOUBLE_EQ(c.l1x, l[1].x) << c.end.x;
    EXPECT_DOUBLE_EQ(0, l[1].y);
    EXPECT_DOUBLE_EQ(c.l2x, l[2].x) << c.end.x;
    EXPECT_DOUBLE_EQ(c.l2y, l[2].y) << c.end.x;
    EXPECT_DOUBLE_EQ(kVdPi / 2, ta);
    EXPECT_DOUBLE_EQ(c.end.x, tp.x);
    EXPECT_NEAR(c.l2y + (c.end.x > 0 ? h : -h), tp.y, 1e-12);
  }
}

TEST(DimGeometry, TextLeaderAndExtensionLines) {
  auto d = Dim(kDimRotated, {{0, 0, 0}, {100, 0, 0}, {0, 5, 0}});
  d->m_p[5] = {50, 6, 0};
  EXPECT_EQ(0, d->NeedsTextLeader(1));
  d->m_p[5] = {50, 10, 0};
  EXPECT_EQ(1, d->NeedsTextLeader(1));
  MPOINT a, b;
  ASSERT_EQ(1, d->GetExtLine(1, &a, &b));
  EXPECT_DOUBLE_EQ(100, a.x);
  EXPECT_DOUBLE_EQ(5, b.y);
  // Two-line angular whose arc ends lie on the segments: no extension lines.
  auto ang = Dim(kDimAngular2L, {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, {3, 3, 0}});
  EXPECT_EQ(0, ang->GetExtLine(0, &a, &b));
  EXPECT_EQ(0, ang->GetExtLine(1, &a, &b));
  // Arc ends beyond the lines' far ends: each extension line runs from that end to the arc.
  auto beyond = Dim(kDimAngular2L, {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {3, 3, 0}});
  const double r = std::sqrt(18.0);
  bool onX = false, onY = false;
  for (int side = 0; side < 2; ++side) {
    ASSERT_EQ(1, beyond->GetExtLine(side, &a, &b)) << side;
    onX = onX || (std::fabs(a.x - 1) < 1e-9 && std::fabs(a.y) < 1e-9 && std::fabs(b.x - r) < 1e-9 &&
                  std::fabs(b.y) < 1e-9);
    onY = onY || (std::fabs(a.y - 1) < 1e-9 && std::fabs(a.x) < 1e-9 && std::fabs(b.y - r) < 1e-9 &&
                  std::fabs(b.x) < 1e-9);
  }
  EXPECT_TRUE(onX && onY);
  // Three-point angular: the line from the ray point reaches the arc.
  auto a3 = Dim(kDimAngular3P, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {3, 3, 0}});
  ASSERT_EQ(1, a3->GetExtLine(0, &a, &b));
  EXPECT_NEAR(std::sqrt(18.0), b.x, 1e-12);
  MPOINT arc[300];
  int n = 0;
  a3->GetArcPoints(arc, &n, 16);
  ASSERT_GT(n, 2);
  EXPECT_NEAR(std::sqrt(18.0), arc[0].x, 1e-9);
  EXPECT_NEAR(std::sqrt(18.0), arc[n - 1].y, 1e-9);
}

// However fine the curve quality, the arc reaches both rays within its 300 points.
TEST(DimGeometry, AWideArcAtTheFinestQualityEndsOnTheSecondRay) {
  const double far = 185 * kVdPi / 180;
  auto d = Dim(kDimAngular3P, {{1, 0, 0}, {std::cos(far), std::sin(far), 0}, {0, 0, 0}, {0, 3, 0}});
  ASSERT_NEAR(far, d->m_value, 1e-9);
  for (int quality : {16, 60, 200}) {
    MPOINT arc[300];
    int n = 0;
    d->GetArcPoints(arc, &n, quality);
    ASSERT_GT(n, 2) << quality;
    ASSERT_LE(n, 300) << quality;
    EXPECT_NEAR(3, arc[0].x, 1e-9) << quality;
    EXPECT_NEAR(3 * std::cos(far), arc[n - 1].x, 1e-9) << quality;
    EXPECT_NEAR(3 * std::sin(far), arc[n - 1].y, 1e-9) << quality;
  }
}

}  // namespace
