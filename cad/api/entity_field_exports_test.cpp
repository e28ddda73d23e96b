#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drafcore.h"

namespace {

TEST(EntityFieldExports, LinesPointsTextsAndCurrentTextSettings) {
  CadDwg d = CadCreate(0);
  CadSetAngleUnit(0);
  CadEnt line = CadAddLine(d, 0, 0, 0, 1, 2, 3);
  CadLinePutY2(line, 7);
  double x, y, z;
  CadLineGetPoint2(line, &x, &y, &z);
  EXPECT_EQ(y, 7);
  EXPECT_EQ(z, 3);

  CadEnt pt = CadAddPoint(d, 1, 1, 0);
  CadPointPutBlockAngle(pt, -90);
  EXPECT_NEAR(CadPointGetBlockAngle(pt), 270, 1e-4);
  CadPointPutTextAngle(pt, 360);
  EXPECT_EQ(CadPointGetTextAngle(pt), 0);
  EXPECT_EQ(CadPointPutText(pt, "P1"), 2);
  char label[255];
  EXPECT_EQ(CadPointGetText(pt, label), 3);
  EXPECT_STREQ(label, "P1");

  EXPECT_EQ(CadSetTextHeight(d, 5), 2.5);
  EXPECT_EQ(CadSetTextBackward(d, 7), 0);
  EXPECT_EQ(CadSetTextBackward(d, 0), 1);
  EXPECT_NEAR(CadSetTextOblique(d, 10), 0, 1e-12);
  EXPECT_NEAR(CadSetTextOblique(d, 0), 10 * M_PI / 180, 1e-12);
  CadDelete(d);
}

}  // namespace
