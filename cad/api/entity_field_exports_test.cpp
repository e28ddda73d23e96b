#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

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
  std::memset(label, 'x', sizeof label);
  EXPECT_EQ(CadPointGetText(pt, label), 3);
  EXPECT_STREQ(label, "P1");
  // The rest of the buffer is cleared, not left as it was.
  EXPECT_EQ(std::count(label + 2, label + sizeof label, 0), int(sizeof label) - 2);
  // A long label: its first 250 characters are kept.
  EXPECT_EQ(CadPointPutText(pt, std::string(300, 'a').c_str()), 250);
  EXPECT_EQ(CadPointGetText(pt, label), 251);

  EXPECT_EQ(CadSetTextHeight(d, 5), 2.5);
  EXPECT_EQ(CadSetTextBackward(d, 7), 0);
  EXPECT_EQ(CadSetTextBackward(d, 0), 1);
  EXPECT_NEAR(CadSetTextOblique(d, 10), 0, 1e-12);
  EXPECT_NEAR(CadSetTextOblique(d, 0), 10 * M_PI / 180, 1e-12);
  CadDelete(d);
}

// The range rules of the arc, text and attribute setters, in the API's degrees.
TEST(EntityFieldExports, ArcTextAndAttributeSettersKeepTheirRanges) {
  CadDwg d = CadCreate(0);
  CadSetAngleUnit(0);
  const CadPoint3 up{0, 0, 1}, east{1, 0, 0};
  CadEnt arc = CadAddArc(d, 0, 0, 0, 5, 10, 90, up);
  ASSERT_NE(arc, nullptr);
  CadArcPutStartAngle(arc, 360);  // 2 pi is not strictly inside
  EXPECT_NEAR(CadArcGetStartAngle(arc), 10, 1e-9);
  CadArcPutAngle(arc, 360);  // the sweep may be a whole turn
  EXPECT_NEAR(CadArcGetAngle(arc), 360, 1e-9);
  CadArcPutRadius(arc, -1);
  EXPECT_EQ(CadArcGetRadHor(arc), 5);
  EXPECT_EQ(CadArcGetRadVer(arc), 5);

  CadEnt text = CadAddText(d, "abc", 0, 0, 0, up, east);
  ASSERT_NE(text, nullptr);
  for (const auto& [given, stored] : {std::pair{0.0, 1.0}, {30.0, 25.0}, {-2.0, 2.0}, {-30.0, 30.0}}) {
    CadTextPutWidth(text, given);
    EXPECT_EQ(CadTextGetWidth(text), stored) << given;
  }
  CadTextPutOblique(text, 1.5);  // radians, whatever the API unit
  EXPECT_NEAR(CadTextGetOblique(text), 70, 1e-9);
  EXPECT_EQ(CadTextGetText(text, nullptr, 0), 4);  // the bytes it needs, with the zero
  // A buffer too small for the text takes what fits, never half a character,
  // and the answer 0 tells that the text was cut; one that holds it all gets
  // the bytes written.
  CadTextPutText(text, "Λίμνη 12");
  const int whole = int(std::strlen("Λίμνη 12"));
  for (const auto& [size, kept, answer] : {std::tuple{4, "Λ", 0}, {5, "Λί", 0}, {whole, "Λίμνη 1", 0},
                                           {whole + 1, "Λίμνη 12", whole}, {64, "Λίμνη 12", whole}}) {
    char buffer[64];
    std::fill(buffer, buffer + sizeof buffer, 'x');
    EXPECT_EQ(CadTextGetText(text, buffer, size), answer) << size;
    EXPECT_STREQ(buffer, kept) << size;
  }

  CadEnt att = CadAddAttrib(d, "TAG", "", 0, 0, 0);
  ASSERT_NE(att, nullptr);
  CadAttPutTag(att, "two words");
  char tag[80];
  CadAttGetTag(att, tag, sizeof tag);
  EXPECT_STREQ(tag, "TWO_WORDS");
  // The width rule of texts: a negative factor is taken by its size, uncapped.
  CadAttPutWidth(att, -30);
  EXPECT_EQ(CadAttGetWidth(att), 30);
  // The text exports set an attribute's shared fields through its own setters.
  CadTextPutHeight(att, -4);
  CadTextPutWidth(att, 30);
  CadTextPutAngle(att, 90);  // the API's degrees
  CadTextPutOblique(att, 350 * M_PI / 180);
  CadTextPutStyleID(att, 12);
  CadTextPutBackward(att, 1);
  CadTextPutUpsideDown(att, 1);
  const struct {
    const char* field;
    double got, want;
  } shared[] = {{"height", CadAttGetHeight(att), 4},
                {"width", CadAttGetWidth(att), 25},
                {"rotation", CadAttGetAngle(att), M_PI / 2},
                {"oblique", CadAttGetOblique(att), -10 * M_PI / 180},
                {"style", double(CadAttGetStyleID(att)), 12},
                {"backward", double(CadAttGetBackward(att)), 1},
                {"upside down", double(CadAttGetUpsideDown(att)), 1}};
  for (const auto& c : shared) EXPECT_NEAR(c.want, c.got, 1e-12) << c.field;
  // A value longer than the buffer is cut before the character that does not fit.
  CadAttPutValue(att, "τιμή");
  EXPECT_EQ(CadAttGetValue(att, nullptr, 0), 9);
  char shortBuffer[4];
  EXPECT_EQ(CadAttGetValue(att, shortBuffer, sizeof shortBuffer), 2);
  EXPECT_STREQ(shortBuffer, "τ");
  CadDelete(d);
}

// The host walks mixed entity lists; an export made for one kind answers 0 for
// another and changes nothing, instead of reading the entity as what it is not.
// Each axis export builds the frame on the axis it is given: the Y axis of a
// text on a slope stays as given, the X axis follows as Y x normal.
TEST(EntityFieldExports, TextAxisExportsKeepTheGivenAxis) {
  CadDwg d = CadCreate(0);
  const CadPoint3 up{0, 0, 1}, east{1, 0, 0};
  CadEnt text = CadAddText(d, "abc", 0, 0, 0, up, east);
  ASSERT_NE(text, nullptr);
  const double r = std::sqrt(0.5);
  struct Case {
    bool y_axis;
    double given[3], x[3], y[3];
  } cases[] = {
      {true, {0, 2, 2}, {1, 0, 0}, {0, r, r}},
      {true, {-1, 0, 0}, {0, 1, 0}, {-1, 0, 0}},
      {false, {0, 3, 0}, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    if (c.y_axis) CadTextSetYAxis(text, c.given[0], c.given[1], c.given[2]);
    else CadTextSetXAxis(text, c.given[0], c.given[1], c.given[2]);
    double x[3], y[3];
    CadTextGetXAxis(text, &x[0], &x[1], &x[2]);
    CadTextGetYAxis(text, &y[0], &y[1], &y[2]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(x[i], c.x[i], 1e-12) << c.y_axis << " " << c.given[1] << " x " << i;
      EXPECT_NEAR(y[i], c.y[i], 1e-12) << c.y_axis << " " << c.given[1] << " y " << i;
    }
  }
  CadDelete(d);
}

TEST(EntityFieldExports, ExportsOfOneKindLeaveOtherKindsAlone) {
  CadDwg d = CadCreate(0);
  CadSetAngleUnit(0);
  CadEnt line = CadAddLine(d, 1, 2, 3, 4, 5, 6);
  CadEnt pt = CadAddPoint(d, 7, 8, 9);
  ASSERT_TRUE(line && pt);

  EXPECT_EQ(CadArcGetRadius(line), 0);
  EXPECT_EQ(CadArcGetCenterX(pt), 0);
  EXPECT_EQ(CadPlineGetNumVers(line), 0);
  EXPECT_EQ(CadPlineGetArea(pt), 0);
  EXPECT_EQ(CadTextGetHeight(line), 0);
  EXPECT_EQ(CadInsBlockGetScale(pt), 0);
  EXPECT_EQ(CadPointGetX(line), 0);
  double x = -1, y = -1, z = -1;
  CadLineGetPoint1(pt, &x, &y, &z);
  EXPECT_EQ(x, 0);

  // Writers of another kind change nothing.
  CadLinePutPoint1(pt, 100, 100, 100);
  CadArcPutRadius(line, 50);
  CadPlinePutClosed(line, 1);
  CadPointGetCoord(pt, &x, &y, &z);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(z, 9);
  CadLineGetPoint1(line, &x, &y, &z);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(z, 3);

  // The right kind still answers.
  EXPECT_EQ(CadPointGetX(pt), 7);
  EXPECT_EQ(CadLineGetX2(line), 4);
  CadDelete(d);
}

// Texts copied into a caller's buffer of a stated size: cut at a character
// boundary, always terminated, and the size the whole text needs returned.
TEST(EntityFieldExports, SizedTextsKeepToTheCallersBuffer) {
  CadDwg d = CadCreate(0);
  CadLayer layer = CadAddLayer(d, "\xCE\xB1\xCE\xB2\xCE\xB3", 1, 0, 0);  // Greek alpha beta gamma
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(CadLayerGetNameSized(layer, nullptr, 0), 7);
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(CadLayerGetNameSized(layer, small, sizeof small), 7);
  EXPECT_STREQ(small, "\xCE\xB1");  // gamma's first byte would split it: only alpha fits whole
  char enough[16];
  EXPECT_EQ(CadLayerGetNameSized(layer, enough, sizeof enough), 7);
  EXPECT_STREQ(enough, "\xCE\xB1\xCE\xB2\xCE\xB3");

  CadEnt pt = CadAddPoint(d, 0, 0, 0);
  CadPointPutText(pt, "station 17");
  char two[2];
  EXPECT_EQ(CadPointGetTextSized(pt, two, sizeof two), 11);
  EXPECT_STREQ(two, "s");
  // Another kind of entity: an empty text.
  EXPECT_EQ(CadHatchGetNameSized(pt, enough, sizeof enough), 1);
  EXPECT_STREQ(enough, "");
  CadDelete(d);
}

// Bytes and points into the caller's buffer: the size the whole result has is
// returned, and nothing is written past the capacity given.
TEST(EntityFieldExports, BytesAndPointsStayInsideTheCallersBuffer) {
  CadDwg d = CadCreate(0);
  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(10, 0, 0, 0);
  CadAddVertex(10, 10, 0, 0);
  CadEnt pl = CadAddPolyline(d, 0, 0);
  ASSERT_NE(pl, nullptr);
  double points[3 * 3] = {};
  double guard[3] = {-1, -1, -1};
  double two[3 * 2 + 3];
  std::copy(guard, guard + 3, two + 6);
  int count = -1;
  EXPECT_EQ(CadPlineGenSized(pl, two, &count, 2), 3);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(two[6], -1);  // the third point was not written
  EXPECT_EQ(CadPlineGenSized(pl, points, &count, 3), 3);
  EXPECT_EQ(points[7], 10);
  // A line is no polyline: nothing, and no cast of it.
  CadEnt line = CadAddLine(d, 0, 0, 0, 1, 1, 0);
  EXPECT_EQ(CadPlineGenSized(line, points, &count, 3), 0);
  EXPECT_EQ(count, 0);

  CadPutDescr(d, "survey of 2024", -1);
  char shortBuf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(CadGetDescrSized(d, shortBuf, sizeof shortBuf), 14);
  EXPECT_EQ(shortBuf[0], 'x');  // too short: untouched
  char whole[14];
  EXPECT_EQ(CadGetDescrSized(d, whole, sizeof whole), 14);
  EXPECT_EQ(std::string(whole, 14), "survey of 2024");
  CadPutDescr(d, "", -1);  // an empty text changes nothing
  EXPECT_EQ(CadGetDescrLen(d), 14);
  CadPutDescr(d, "roads", -1);  // a second one replaces the first
  EXPECT_EQ(CadGetDescrLen(d), 5);
  EXPECT_EQ(CadGetExDataSized(d, nullptr, 0), 0);

  char vb[5];
  EXPECT_EQ(CadGetVBStringSized("abcdefgh", vb, sizeof vb), 9);
  EXPECT_STREQ(vb, "abcd");
  CadDelete(d);
}

}  // namespace
