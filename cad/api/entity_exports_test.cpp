#include <gtest/gtest.h>

#include <cmath>

#include "drafcore.h"

namespace {

struct Ends {
  double x1, y1, x2, y2;
};

Ends LineEnds(CadEnt line) {
  Ends e{};
  double z = 0;
  CadLineGetPoint1(line, &e.x1, &e.y1, &z);
  CadLineGetPoint2(line, &e.x2, &e.y2, &z);
  return e;
}

void ExpectEnds(CadEnt line, Ends want, const char* what) {
  const Ends got = LineEnds(line);
  EXPECT_NEAR(got.x1, want.x1, 1e-6) << what;
  EXPECT_NEAR(got.y1, want.y1, 1e-6) << what;
  EXPECT_NEAR(got.x2, want.x2, 1e-6) << what;
  EXPECT_NEAR(got.y2, want.y2, 1e-6) << what;
}

// Setters that range-check keep the old value for a value out of range; the
// colour is stored as given.
TEST(EntityExports, SettersKeepTheirRanges) {
  CadDwg d = CadCreate(0);
  CadEnt line = CadAddLine(d, 0, 0, 0, 1, 0, 0);
  struct {
    double scale, want;
  } scales[] = {{2.5, 2.5}, {1e-5, 2.5}, {1001, 2.5}, {1000, 1000}, {1e-4, 1e-4}, {-1, 1e-4}};
  for (const auto& c : scales) {
    CadEntityPutLtScale(line, c.scale);
    EXPECT_NEAR(CadEntityGetLtScale(line), c.want, c.want * 1e-6) << c.scale;
  }
  CadEntityPutBordColor(line, 7);
  CadEntityPutBordColor(line, 257);
  CadEntityPutBordColor(line, -1);
  EXPECT_EQ(CadEntityGetBordColor(line), 7);
  CadEntityPutColor(line, 300);
  EXPECT_EQ(CadEntityGetColor(line), 300);
  CadEntityPutColor(line, -5);
  EXPECT_EQ(CadEntityGetColor(line), -5);  // sign-extended
  const uint32_t ucs = CadEntityGetUCSID(line);
  EXPECT_EQ(CadEntityPutUCSID(d, line, 987654), 0);
  EXPECT_EQ(CadEntityGetUCSID(line), ucs);
  EXPECT_EQ(CadEntityPutUCSID(d, nullptr, 0), 0);
  CadDelete(d);
}

// A taken id is refused; a new id above the counter moves the counter past it.
TEST(EntityExports, PutIdRefusesATakenIdAndMovesTheCounter) {
  CadDwg d = CadCreate(0);
  CadEnt a = CadAddLine(d, 0, 0, 0, 1, 0, 0);
  CadEnt b = CadAddLine(d, 0, 1, 0, 1, 1, 0);
  const uint32_t idA = CadEntityGetID(a), idB = CadEntityGetID(b);
  EXPECT_EQ(CadEntityPutID(b, d, idA), 0);
  EXPECT_EQ(CadEntityGetID(b), idB);
  EXPECT_EQ(CadEntityPutID(b, nullptr, 5000), 0);
  EXPECT_EQ(CadEntityPutID(b, d, 5000), 1);
  EXPECT_EQ(CadGetEntityByID(d, 5000), b);
  EXPECT_EQ(CadGetEntityByID(d, idB), nullptr);
  EXPECT_EQ(CadGetNewEntID(d), 5001u);
  CadEnt c = CadAddLine(d, 0, 2, 0, 1, 2, 0);
  EXPECT_EQ(CadEntityGetID(c), 5001u);
  // An id below the counter leaves the counter alone.
  EXPECT_EQ(CadEntityPutID(a, d, 4000), 1);
  EXPECT_EQ(CadGetNewEntID(d), 5002u);
  CadDelete(d);
}

// Erasing and restoring go through the entity's flag and leave the walk and
// the lookups in step; a fresh entity has no extents until a regeneration.
TEST(EntityExports, EraseRestoreAndFreshExtents) {
  CadDwg d = CadCreate(0);
  CadEnt line = CadAddLine(d, 2, 3, 0, 8, 9, 0);
  EXPECT_EQ(CadEntityGetLeft(line), 0);
  EXPECT_EQ(CadEntityGetTop(line), 0);
  const int before = CadCountValidEntities(d);
  CadEntityErase(line, 1);
  EXPECT_EQ(CadEntityGetDeleted(line), 1);
  EXPECT_EQ(CadCountValidEntities(d), before - 1);
  EXPECT_EQ(CadGetEntityByID(d, CadEntityGetID(line)), nullptr);
  CadEntityErase(line, 0);
  EXPECT_EQ(CadEntityGetDeleted(line), 0);
  EXPECT_EQ(CadCountValidEntities(d), before);
  EXPECT_EQ(CadGetEntityByID(d, CadEntityGetID(line)), line);
  CadEntityErase(nullptr, 1);
  CadDelete(d);
}

// Mirror lines in the plan: sloped, vertical, nearly vertical; two equal
// points, or a coordinate that is no number, give no line and leave the entity
// as it was.
TEST(EntityExports, MirrorRotateAndScaleAboutTheirReferences) {
  CadDwg d = CadCreate(0);
  CadSetAngleUnit(0);
  struct {
    const char* what;
    double x1, y1, x2, y2;
    int result;
    Ends want;
  } cases[] = {
      {"vertical", 5, 0, 5, 10, 1, {9, 1, 7, 1}},
      {"diagonal", 0, 0, 2, 2, 1, {1, 1, 1, 3}},
      {"horizontal", 0, 4, 1, 4, 1, {1, 7, 3, 7}},
      {"nearly vertical", 5, 0, 5 + 1e-8, 1, 1, {9 + 1e-8, 1, 7 + 1e-8, 1}},
      {"no line", 4, 4, 4, 4, 0, {1, 1, 3, 1}},
      {"no number", 0, 0, std::nan(""), 1, 0, {1, 1, 3, 1}},
  };
  for (const auto& c : cases) {
    CadEnt line = CadAddLine(d, 1, 1, 0, 3, 1, 0);
    EXPECT_EQ(CadEntityMirror(line, c.x1, c.y1, 0, c.x2, c.y2, 0), c.result) << c.what;
    ExpectEnds(line, c.want, c.what);
  }
  CadEnt line = CadAddLine(d, 1, 0, 0, 2, 0, 0);
  EXPECT_EQ(CadEntityRotate(line, 0, 0, 0, 90, 0, 0, 1), 1);
  ExpectEnds(line, {0, 1, 0, 2}, "rotated");
  EXPECT_EQ(CadEntityScale(line, 0, 1, 0, 3), 1);
  ExpectEnds(line, {0, 1, 0, 4}, "scaled");
  EXPECT_EQ(CadEntityMove(line, 1, -1, 0), 1);
  ExpectEnds(line, {1, 0, 1, 3}, "moved");
  EXPECT_EQ(CadEntityMirror(nullptr, 0, 0, 0, 1, 1, 0), 0);
  CadDelete(d);
}

// The target takes the source's common properties; the page only when asked.
TEST(EntityExports, InheritPropsCopiesTheCommonProperties) {
  CadDwg d = CadCreate(0);
  CadEnt src = CadAddLine(d, 0, 0, 0, 1, 0, 0);
  CadEnt dst = CadAddLine(d, 0, 1, 0, 1, 1, 0);
  CadEntityPutColor(src, 3);
  CadEntityPutBordColor(src, 5);
  CadEntityPutThickness(src, 2.5f);
  CadEntityPutLtScale(src, 4);
  CadEntityPutLineweight(src, 35);
  CadEntityPutUserData(src, 77);
  CadEntityPutFilled(src, 1);
  CadEntityPutVisible(src, 0);
  CadEntityPutNormal(src, 0, 0, -2);
  CadEntityPutPageID(src, 9);
  EXPECT_EQ(CadEntityInheritProps(d, src, dst, 0, 0), 1);
  EXPECT_EQ(CadEntityGetColor(dst), 3);
  EXPECT_EQ(CadEntityGetBordColor(dst), 5);
  EXPECT_FLOAT_EQ(CadEntityGetThickness(dst), 2.5f);
  EXPECT_DOUBLE_EQ(CadEntityGetLtScale(dst), 4);
  EXPECT_EQ(CadEntityGetLineweight(dst), 35);
  EXPECT_EQ(CadEntityGetUserData(dst), 77);
  EXPECT_EQ(CadEntityGetFilled(dst), 1);
  EXPECT_EQ(CadEntityGetVisible(dst), 0);
  double nx = 0, ny = 0, nz = 0;
  CadEntityGetNormal(dst, &nx, &ny, &nz);
  EXPECT_DOUBLE_EQ(nz, -1);  // the normal was stored normalised
  EXPECT_NE(CadEntityGetPageID(dst), 9u);
  EXPECT_EQ(CadEntityInheritProps(d, src, dst, 1, 0), 1);
  EXPECT_EQ(CadEntityGetPageID(dst), 9u);
  EXPECT_EQ(CadEntityInheritProps(d, nullptr, dst, 1, 0), 0);
  CadDelete(d);
}

}  // namespace
