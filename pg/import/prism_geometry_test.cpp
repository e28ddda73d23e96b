/*
 * Checks the helpers of the PRISM scene reader against values worked out by hand or built so that
 * the answer is known beforehand. Records and line times come from short in-memory strings, so no
 * delivery file is needed. The last case goes round a loop: it projects a point to the ground with
 * a synthetic pushbroom model and feeds that position back, so the residuals must vanish.
 */
#include "pg/import/prism_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "pg/pushbroom.h"
#include "pg/satellite_synthetic.h"

namespace lumetra::importers {
namespace {

TEST(PrismGeometry, FieldsAndNumbers) {
  const std::string record = "ABCD 12.5xyz";
  EXPECT_EQ(CeosField(record, 0, 6, 4), "12.5");
  // The field would start at byte 5 + 6 - 1 = 10 and needs four bytes, but the record has only 12,
  // so nothing of it is returned.
  EXPECT_EQ(CeosField(record, 5, 6, 4), "");
  EXPECT_EQ(NumberOrZero(CeosField(record, 5, 6, 4)), 0);
  EXPECT_EQ(NumberOrZero("  12.5xyz"), 12.5);
  // Fields hold decimal numbers: what the C library would also read is no number here.
  const struct {
    const char* text;
    double value;
  } numbers[] = {{" -1.25E+2  ", -125}, {"7e", 7},  {"+.5", 0.5}, {"0x1A", 0},
                 {"inf", 0},            {"nan", 0}, {"1e999", 0}, {"", 0}};
  for (const auto& n : numbers) EXPECT_EQ(NumberOrZero(n.text), n.value) << '"' << n.text << '"';
  EXPECT_EQ(NthNumber("1 2", 1), 2);
  EXPECT_EQ(NthNumber("1 2", 2), 0);
  EXPECT_EQ(NthNumber("1 2", -1), 0);
  const std::string be("\x00\x00\x01\x02", 4);
  EXPECT_EQ(BigEndianU32(be, 0), 0x0102u);
  EXPECT_EQ(BigEndianU32(be, 1), 0u);
  EXPECT_EQ(LittleEndianU16(be, 2), 0x0201);
}

TEST(PrismGeometry, LineTime) {
  PrismImageFile image;
  image.headerLength = 10;
  image.recordLength = 30;
  std::string data(10 + 60, '\0');
  // Line 2: 1234 ms and 567 us.
  const std::size_t at = 10 + 30 + 20;
  // High byte first, 0x04D2 is 1234 and 0x0237 is 567.
  data[at + 2] = 0x04;
  data[at + 3] = static_cast<char>(0xD2);
  data[at + 4] = 0x02;
  data[at + 5] = 0x37;
  std::istringstream file(data);
  const auto t = PrismLineTime(file, image, 2);
  ASSERT_TRUE(t);
  EXPECT_NEAR(*t, 1.234567, 1e-12);
  EXPECT_FALSE(PrismLineTime(file, image, 3));
}

TEST(PrismGeometry, LookDirection) {
  PrismViewAngles view;
  PrismCcdAlignment ccd;
  ccd.x0 = 1;
  ccd.x1 = 101;
  EXPECT_EQ(PrismLookDirection(view, ccd, 50, {}), (pg::Vec3{0, 0, 1}));
  ccd.a0 = 1;
  ccd.a1 = 3;
  const pg::Vec3 atX0 = PrismLookDirection(view, ccd, 1, {});
  EXPECT_NEAR(atX0.y, -std::sin(1 * M_PI / 180), 1e-12);  // -u / h lands in the second component
  EXPECT_NEAR(atX0.x, 0, 1e-15);
  // A grows by 2 degrees over 100 columns, and column 151 is 150 past x0: 1 + 2 * 1.5 = 4.
  const pg::Vec3 beyond = PrismLookDirection(view, ccd, 151, {});  // extrapolated: A = 4
  EXPECT_NEAR(beyond.y, -std::sin(4 * M_PI / 180), 1e-12);
}

TEST(PrismGeometry, PolynomialAndCubicFit) {
  const double c[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The summands show the order of the coefficients: 1, x, y, xy, xx, yy, xxy, xyy, xxx, yyy, with
  // x = 2 and y = 3.
  EXPECT_EQ(EvaluateJaxaPolynomial(c, 2, 3), 1 + 4 + 9 + 24 + 20 + 54 + 84 + 144 + 72 + 270);
  std::vector<double> cubic;
  for (int i = 0; i < 9; ++i) {
    const double u = 2.0 * i / 8 - 1;
    cubic.push_back(1 - 2 * u + 0.5 * u * u + 3 * u * u * u);
  }
  const std::vector<double> fitted = FitCubicSeries(9, cubic.data());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(fitted[i], cubic[i], 1e-12);
  const double four[4] = {3, -1, 7, 2};
  const std::vector<double> same = FitCubicSeries(4, four);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(same[i], four[i], 1e-12);
  EXPECT_TRUE(FitCubicSeries(0, nullptr).empty());
  EXPECT_TRUE(SeriesNotPast({1, 2, 3}, true, 2, 1));
  EXPECT_FALSE(SeriesNotPast({1, 2, 3}, true, 2, 2));
  EXPECT_TRUE(SeriesNotPast({3, 2, 1}, false, 2, 1));
}

TEST(PrismGeometry, StraighteningOffsets) {
  PrismStraightening t;
  t.step = 50;
  t.width = 101;
  t.columnLeft = {1, 2};
  t.columnMiddle = {10, 20};
  t.columnRight = {100, 200};
  t.lineLeft = {-1, -2};
  t.lineMiddle = {-10, -20};
  t.lineRight = {-100, -200};
  EXPECT_EQ(PrismStraighteningOffset(t, 0.5, 0.5).column, 1);
  // Column index 50 is the centre of 101 columns and line index 25 lies halfway between the nodes
  // at 0 and 50: (10 + 20) / 2 = 15.
  EXPECT_EQ(PrismStraighteningOffset(t, 50.5, 25.5).column, 15);
  // Lines beyond the last node, or before the first, take the value of the nearest one.
  EXPECT_EQ(PrismStraighteningOffset(t, 100.5, 1e6).line, -200);
  EXPECT_EQ(PrismStraighteningOffset(t, 0.5, -20).line, -1);
  t.step = 0;
  EXPECT_EQ(PrismStraighteningOffset(t, 0.5, 0.5).column, 0);
}

TEST(PrismGeometry, ResidualsAgainstCheckPoints) {
  pg::PushbroomModel model = pg::MakeSyntheticPushbroom({});
  PrismViewAngles view;
  view.ccds[3] = PrismCcdAlignment{1, 101, 0.1, 0, 0, 0, 0.2, 0, 0, 0};
  PrismCalibrationPoint point{3, 50, 1000.5, 0, 0};
  model.lookTable = {PrismLookDirection(view, view.ccds[3], point.column, {})};
  const auto ground = model.ImageToGround(0.5, point.line - 0.5, 0);
  ASSERT_TRUE(ground);
  point.latitude = ground->latitude;
  point.longitude = ground->longitude;
  std::vector<double> residuals;
  ASSERT_TRUE(PrismCalibrationResiduals({point, point}, model, view, {}, residuals));
  ASSERT_EQ(residuals.size(), 4u);
  for (double r : residuals) EXPECT_NEAR(r, 0, 1e-6);

  PrismCalibration upward;
  upward.p[1] = M_PI / 2;  // a horizontal ray passes above the horizon
  EXPECT_FALSE(PrismCalibrationResiduals({point}, model, view, upward, residuals));
}

}  // namespace
}  // namespace lumetra::importers
