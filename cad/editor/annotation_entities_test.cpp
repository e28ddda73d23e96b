// Drawings holding dimensions, hatches, leaders and raster images: saved, opened
// and saved again byte for byte, and regenerated into display records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "db/dimstyle.h"
#include "db/ent_dim.h"
#include "db/ent_hatch.h"
#include "db/ent_image.h"
#include "db/ent_leader.h"
#include "db/ent_polyline.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/display_test_util.h"
#include "render/display.h"

namespace {

void BuildAnnotations(CDwgEdit* d) {
  CDimStyle* ds = d->AddDimStyleNamed("Plans");
  ds->PutArrowSize(0.5);
  CLayer* l = d->GetCurLayer();
  const MPOINT lin[3] = {{0, 0, 0}, {30, 40, 0}, {0, 60, 0}};
  for (int kind : {kDimRotated, kDimAligned})
    l->NewDim(d->NextEntityID(), kind, lin, 0.3, -1, false)->PutStyleID(ds->GetID());
  const MPOINT ang2[5] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {5, 8, 0}, {4, 2, 0}};
  l->NewDim(d->NextEntityID(), kDimAngular2L, ang2, 0, -1, false);
  const MPOINT ang3[4] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {6, 6, 0}};
  l->NewDim(d->NextEntityID(), kDimAngular3P, ang3, 0, -1, false);
  const MPOINT circ[3] = {{4, 5, 0}, {1, 1, 0}, {8, 9, 0}};
  l->NewDim(d->NextEntityID(), kDimRadius, circ, 0, -1, false);
  l->NewDim(d->NextEntityID(), kDimDiameter, circ, 0, -1, false)->PutText("<> typ.");
  const MPOINT ord[2] = {{7, 2, 0}, {7, 20, 0}};
  CEntDim* ex = l->NewDim(d->NextEntityID(), kDimOrdinate, ord, 0, -1, true);
  ex->m_value = 123.25;

  CEntHatch* solid = l->NewHatch(d->NextEntityID());
  MPOINT sq[8] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}};
  int32_t loops[2] = {4, 4};
  solid->SetBoundary(sq, loops, 2);
  CEntHatch* pattern = l->NewHatch(d->NextEntityID());
  pattern->PutPattern(nullptr, "45,0,0,0,0.5,0.25,-0.125\n135,0,0,0,0.5");
  pattern->PutAngle(0.2);
  pattern->SetBoundary(sq, loops, 2);
  MPOINT seed{1, 1, 0};
  pattern->PutSeedPoints(&seed, 1);

  MPOINT path[3] = {{0, 0, 0}, {5, 5, 0}, {10, 5, 0}};
  CEntLeader* leader = l->NewLeader(d->NextEntityID(), path, 3, "Note \x80");
  leader->PutDimStyleID(static_cast<int32_t>(ds->GetID()));
  leader->m_spline = 1;

  CEntImage* ph = vdAddImagePlace(d, 12, 100, 50, {1, 2, 0}, 0.5, 0.5, 0.1, {0, 0, 1}, {1, 0, 0});
  ASSERT_NE(nullptr, ph);
  CEntImage* file = l->NewImage(d->NextEntityID(), 0, 0, d);
  file->PutFile("/data/ortho.tif");
  file->SetClipCount(3);
  file->m_clipOn = 1;
  file->m_clipX = {0, 10, 10};
  file->m_clipY = {0, 0, 10};

  vdVertex v[3] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}};
  CEntPolyline* pl = d->AddPolyline(v, 3, 2);
  pl->PutFit(8);
  pl->InsertVer(0);
  pl->PutPrm(0, 0.5);
}

TEST(AnnotationDrawing, SaveOpenSaveKeepsEveryByte) {
  CDwgEdit d(0);
  BuildAnnotations(&d);
  std::vector<uint8_t> image = d.FileSaveMem();
  ASSERT_FALSE(image.empty());
  CDwgEdit e(0);
  ASSERT_EQ(1, e.FileOpenMem(image.data(), image.size()));
  std::vector<uint8_t> again = e.FileSaveMem();
  EXPECT_EQ(image, again);
  int kinds[256] = {};
  for (CEntity* x = e.GetFirstEntity(); x; x = e.GetNextEntity()) ++kinds[x->GetRawType()];
  EXPECT_EQ(6, kinds[kEntDim]);
  EXPECT_EQ(1, kinds[kEntDimEx]);
  EXPECT_EQ(2, kinds[kEntHatch]);
  EXPECT_EQ(1, kinds[kEntLeader]);
  EXPECT_EQ(2, kinds[kEntImage]);
  for (CEntity* x = e.GetFirstEntity(); x; x = e.GetNextEntity())
    if (x->GetRawType() == kEntDimEx) {
      EXPECT_EQ(123.25, static_cast<CEntDim*>(x)->m_value);
    }
}

TEST(AnnotationDrawing, RegenerationMakesDisplayRecords) {
  CDwgEdit d(0);
  BuildAnnotations(&d);
  // Dimensions are drawn only with a dimension style of the drawing.
  for (CEntity* x = d.GetFirstEntity(); x; x = d.GetNextEntity())
    if (x->GetRawType() == kEntDim || x->GetRawType() == kEntDimEx) {
      auto* dim = static_cast<CEntDim*>(x);
      if (!d.GetDimStyleByID(dim->m_styleId)) dim->PutStyleID(kVdIdStandard);
    }
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);  // with no window the records are built when first drawn
  int with = 0, total = 0;
  for (CEntity* x = d.GetFirstEntity(); x; x = d.GetNextEntity()) {
    ++total;
    CDispItem* it = static_cast<CDispItem*>(x->m_disp);
    if (it && it->first) ++with;
    else ADD_FAILURE() << "no primitives for type " << int(x->GetRawType());
  }
  EXPECT_EQ(total, with);
  vdReleaseView(&d);
}

}  // namespace

namespace {

// Dimensions and leaders drawn in an upright plane (normal -Y, the plane y = 0):
// the text lies in that plane with the dimension line, not flat in plan.
TEST(AnnotationDrawing, TextOfADimensionInAnUprightPlaneStandsInThatPlane) {
  CDwgEdit d(0);
  CDimStyle* ds = d.AddDimStyleNamed("Upright");
  ds->PutArrowSize(0.5);
  d.AddUCSAxes("Facade", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  ASSERT_NE(nullptr, d.SetCurUCSByName("Facade"));
  CLayer* l = d.GetCurLayer();
  const MPOINT lin[3] = {{0, 0, 0}, {30, 0, 0}, {15, 8, 0}};  // object coordinates of the plane
  CEntDim* dim = l->NewDim(d.NextEntityID(), kDimAligned, lin, 0, -1, false);
  dim->PutStyleID(ds->GetID());
  dim->StoreNormal({0, -1, 0});
  MPOINT path[2] = {{0, 0, 0}, {5, 0, 5}};  // world points in the plane y = 0
  CEntLeader* leader = l->NewLeader(d.NextEntityID(), path, 2, "Note");
  leader->PutDimStyleID(static_cast<int32_t>(ds->GetID()));
  leader->StoreNormal({0, -1, 0});
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  for (CEntity* e : {static_cast<CEntity*>(dim), static_cast<CEntity*>(leader)}) {
    const std::vector<MPOINT> pts = DisplayRecordPoints(e);
    ASSERT_GT(pts.size(), 20u) << "type " << int(e->GetRawType());  // lines, arrows and the glyphs
    double zmin = 1e9, zmax = -1e9;
    for (const MPOINT& p : pts) {
      EXPECT_NEAR(p.y, 0, 1e-6) << "type " << int(e->GetRawType()) << " at " << p.x << "," << p.z;
      zmin = std::min(zmin, p.z);
      zmax = std::max(zmax, p.z);
    }
    EXPECT_GT(zmax - zmin, 1) << "the text stands up in the plane";
  }
  vdReleaseView(&d);
}

}  // namespace

namespace {

// A text moved off its dimension line gets the leader back to the line when it
// stands apart at the style's text height (the overall scale only sizes the parts).
TEST(AnnotationDrawing, TheTextLeaderTestTakesTheStylesTextHeight) {
  CDwgEdit d(0);
  CDimStyle* ds = d.AddDimStyleNamed("Scaled");
  ds->PutTextHeight(2.5);
  ds->PutSizeFactor(4);
  CLayer* l = d.GetCurLayer();
  const MPOINT pts[3] = {{0, 0, 0}, {30, 0, 0}, {15, 5, 0}};
  CEntDim* dim = l->NewDim(d.NextEntityID(), kDimRotated, pts, 0, -1, false);
  dim->PutStyleID(ds->GetID());
  MPOINT f1, f2;
  dim->GetDimLine(&f1, &f2);
  const MPOINT mid{(f1.x + f2.x) / 2, (f1.y + f2.y) / 2, 0};
  dim->m_p[5] = {mid.x, mid.y + 20, 0};  // 20 above the line's middle, 25 from its ends
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  int leaders = 0;
  for (const CDispEntity* q = static_cast<CDispItem*>(dim->m_disp)->first; q; q = q->next) {
    MPOINT p;
    if (q->GetPoint(0, &p) && std::fabs(p.x - mid.x) < 1e-9 && std::fabs(p.y - mid.y) < 1e-9) ++leaders;
  }
  EXPECT_EQ(leaders, 1);
  vdReleaseView(&d);
}

}  // namespace

namespace {

// A dimension made in a user coordinate system turned in the plan: its text
// follows its dimension line exactly as the same dimension's made in the world
// system. The text's angle is measured in the entity's plane, so the glyphs take
// that plane's axes whatever the UCS the dimension was made in.
TEST(AnnotationDrawing, TextOfADimensionMadeInATurnedUcsFollowsItsLine) {
  CDwgEdit d(0);
  CDimStyle* ds = d.AddDimStyleNamed("Turned");
  ds->PutArrowSize(0.5);
  CCADUCS* turned = d.AddUCSAxes("North", {5, 5, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  ASSERT_NE(nullptr, turned);
  CLayer* l = d.GetCurLayer();
  const MPOINT pts[3] = {{0, 0, 0}, {0, 30, 0}, {-8, 15, 0}};  // along the UCS x axis
  CEntDim* in_ucs = l->NewDim(d.NextEntityID(), kDimAligned, pts, 0, -1, false);
  CEntDim* in_world = l->NewDim(d.NextEntityID(), kDimAligned, pts, 0, -1, false);
  for (CEntDim* e : {in_ucs, in_world}) e->PutStyleID(ds->GetID());
  in_ucs->m_ucsId = turned->GetID();
  in_world->m_ucsId = kVdIdStandard;
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  const std::vector<MPOINT> a = DisplayRecordPoints(in_ucs), b = DisplayRecordPoints(in_world);
  ASSERT_GT(a.size(), 20u);  // lines, arrows and the glyphs
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-9) << i;
    EXPECT_NEAR(a[i].y, b[i].y, 1e-9) << i;
  }
  // The glyphs stand along the line (x about -8), not across it.
  double xmin = 1e9, xmax = -1e9;
  for (const MPOINT& p : a)
    if (p.y > 10 && p.y < 20) xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
  EXPECT_LT(xmax - xmin, 6) << "text across the dimension line";
  vdReleaseView(&d);
}

}  // namespace

namespace {

// A style's text template without the value's place "<>" is all prefix: the
// dimension shows it before the value, as the style dialog and the exports read it.
TEST(AnnotationDrawing, ATemplateWithoutThePlaceOfTheValueIsItsPrefix) {
  CDwgEdit d(0);
  CLayer* l = d.GetCurLayer();
  const MPOINT pts[3] = {{0, 0, 0}, {30, 0, 0}, {15, 8, 0}};
  auto drawn = [&](const char* name, const char* tmpl) {
    CDimStyle* ds = d.AddDimStyleNamed(name);
    ds->PutTextTemplate(tmpl);
    CEntDim* e = l->NewDim(d.NextEntityID(), kDimAligned, pts, 0, -1, false);
    e->PutStyleID(ds->GetID());
    return e;
  };
  CEntDim* bare = drawn("Bare", "Width ");
  CEntDim* placed = drawn("Placed", "Width <>");
  CEntDim* none = drawn("None", "");
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  const std::vector<MPOINT> a = DisplayRecordPoints(bare), b = DisplayRecordPoints(placed), c = DisplayRecordPoints(none);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-9) << i;
    EXPECT_NEAR(a[i].y, b[i].y, 1e-9) << i;
  }
  EXPECT_GT(a.size(), c.size()) << "the prefix is drawn";
  vdReleaseView(&d);
}


// The style's zero suppression trims the value's trailing zeros, for lengths and
// angles apart; an angular format outside the four known ones shows radians with
// no unit mark. Each case is drawn exactly as a dimension whose own text is the
// expected one.
TEST(AnnotationDrawing, TheValueFollowsTheStylesZeroSuppressionAndAngularFormat) {
  CDwgEdit d(0);
  CLayer* l = d.GetCurLayer();
  const MPOINT lin[3] = {{0, 0, 0}, {30, 0, 0}, {15, 8, 0}};
  const MPOINT ang[4] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {6, 6, 0}};
  struct Case {
    const char* name;
    bool angular, zero_sup;
    int units;  // angular format, -1 keeps the style's
    const char* shown;
  } cases[] = {
      {"LinTrim", false, true, -1, "30.0"},      {"LinKeep", false, false, -1, "30.00"},
      {"AngTrim", true, true, 0, "90.0\xB0"},   {"AngKeep", true, false, 0, "90.00\xB0"},
      {"AngOther", true, false, 7, "1.57"},
  };
  std::vector<std::pair<CEntDim*, CEntDim*>> pairs;
  for (const Case& c : cases) {
    CDimStyle* ds = d.AddDimStyleNamed(c.name);
    ds->PutPrecisionLinear(2);
    ds->PutPrecisionAngular(2);
    ds->PutSeparator('.');
    ds->PutZeroSupLinear(c.angular || c.zero_sup);
    ds->PutZeroSupAngular(!c.angular || c.zero_sup);
    if (c.units >= 0) ds->PutUnitsAngular(static_cast<int16_t>(c.units));
    auto make = [&] {
      CEntDim* e = c.angular ? l->NewDim(d.NextEntityID(), kDimAngular3P, ang, 0, -1, false)
                             : l->NewDim(d.NextEntityID(), kDimAligned, lin, 0, -1, false);
      e->PutStyleID(ds->GetID());
      return e;
    };
    CEntDim* measured = make();
    CEntDim* written = make();
    written->PutText(c.shown);
    pairs.emplace_back(measured, written);
  }
  vdRegen(&d, nullptr, true);
  vdEnsureDisplayLists(&d);
  for (size_t k = 0; k < pairs.size(); ++k) {
    const std::vector<MPOINT> a = DisplayRecordPoints(pairs[k].first), b = DisplayRecordPoints(pairs[k].second);
    EXPECT_EQ(a.size(), b.size()) << cases[k].name;
    if (a.size() != b.size()) continue;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i].x, b[i].x, 1e-9) << cases[k].name << " " << i;
      EXPECT_NEAR(a[i].y, b[i].y, 1e-9) << cases[k].name << " " << i;
    }
  }
  vdReleaseView(&d);
}

}  // namespace
