/*
 * Checks RPC projection, derivatives, inverse and validation against references computed
 * separately. Ground points go through RpcGroundToImage, are compared with GDAL's transformer, and
 * come back through RpcImageToGround; polynomial and image derivatives are compared with central
 * differences. Other tests alter a fresh CubicTestRpc model so that the expected result can be
 * worked out by hand: a correction switched on, zero constant terms, a denominator that vanishes
 * at a chosen latitude, or one damaged field. No state passes between the tests.
 */
#include "pg/rpc_eval.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gdal_alg.h>
#include <gtest/gtest.h>

#include "pg/rpc_test_models.h"

namespace lumetra::pg {
namespace {

using testing::CubicTestRpc;

// GDAL's RPC transformer over the same model. GDAL takes the offsets of an RPC as
// pixel-centre values and answers corner-origin pixels (it adds half a pixel), so
// our corner-origin offsets are handed over half a pixel smaller.
class GdalRpc {
 public:
  explicit GdalRpc(const RpcModel& m) {
    GDALRPCInfoV2 info{};
    // An offset of 6000 goes in as 5999.5, and the half pixel GDAL adds to its answer brings the
    // position back to 6000. Without the shift both axes would disagree by 0.5.
    info.dfLINE_OFF = m.lineOff - 0.5;
    info.dfSAMP_OFF = m.sampOff - 0.5;
    info.dfLAT_OFF = m.latOff;
    info.dfLONG_OFF = m.longOff;
    info.dfHEIGHT_OFF = m.heightOff;
    info.dfLINE_SCALE = m.lineScale;
    info.dfSAMP_SCALE = m.sampScale;
    info.dfLAT_SCALE = m.latScale;
    info.dfLONG_SCALE = m.longScale;
    info.dfHEIGHT_SCALE = m.heightScale;
    for (int i = 0; i < 20; ++i) {
      info.adfLINE_NUM_COEFF[i] = m.lineNum[i];
      info.adfLINE_DEN_COEFF[i] = m.lineDen[i];
      info.adfSAMP_NUM_COEFF[i] = m.sampNum[i];
      info.adfSAMP_DEN_COEFF[i] = m.sampDen[i];
    }
    info.dfMIN_LONG = -180;
    info.dfMAX_LONG = 180;
    info.dfMIN_LAT = -90;
    info.dfMAX_LAT = 90;
    info.dfERR_BIAS = info.dfERR_RAND = -1;
    // FALSE keeps pixel to ground as the forward direction, so the calls below pass TRUE to go
    // from ground to image. The 1e-9 is the pixel error at which GDAL's own iterative inverse
    // stops.
    handle_ = GDALCreateRPCTransformerV2(&info, FALSE, 1e-9, nullptr);
  }
  ~GdalRpc() {
    if (handle_) GDALDestroyRPCTransformer(handle_);
  }
  bool Valid() const { return handle_ != nullptr; }
  std::optional<Vec2> ToImage(double lat, double lon, double h) const {
    // GDAL takes x as longitude and y as latitude and overwrites the arguments in place, so the
    // same variables hold sample and line after the call.
    double x = lon, y = lat, z = h;
    int ok = 0;
    GDALRPCTransform(handle_, TRUE, 1, &x, &y, &z, &ok);
    if (!ok) return std::nullopt;
    return Vec2{x, y};
  }
  std::optional<Vec2> ToGround(Vec2 image, double h) const {  // (lat, lon)
    double x = image.x, y = image.y, z = h;
    int ok = 0;
    GDALRPCTransform(handle_, FALSE, 1, &x, &y, &z, &ok);
    if (!ok) return std::nullopt;
    // Swapped back to latitude first, so callers read latitude from x and longitude from y.
    return Vec2{y, x};
  }

 private:
  void* handle_ = nullptr;
};

// Latitude and longitude in degrees, height in metres.
struct GroundCase {
  double lat, lon, h;
};
const GroundCase kGround[] = {
    {45.1, 15.2, 300},       {45.14, 15.26, 790},  {45.06, 15.13, -190},
    {45.149, 15.139, 0},     {45.051, 15.269, 1200}, {45.12, 15.21, 2500},
    {45.0501, 15.1301, 310}, {45.1499, 15.2699, 45},
};

TEST(RpcEvaluation, ForwardAndInverseAgreeWithGdal) {
  const RpcModel m = CubicTestRpc();
  GdalRpc gdal(m);
  ASSERT_TRUE(gdal.Valid());
  for (const GroundCase& c : kGround) {
    const Vec2 ours = RpcGroundToImage(m, c.lat, c.lon, c.h);
    std::optional<Vec2> theirs = gdal.ToImage(c.lat, c.lon, c.h);
    ASSERT_TRUE(theirs);
    // Both sides evaluate the same closed formula, so only rounding may separate them.
    EXPECT_NEAR(ours.x, theirs->x, 1e-8) << c.lat << " " << c.lon << " " << c.h;
    EXPECT_NEAR(ours.y, theirs->y, 1e-8) << c.lat << " " << c.lon << " " << c.h;

    std::optional<GeoPoint> back = RpcImageToGround(m, ours, c.h, 1e-7);
    ASSERT_TRUE(back);
    // A latitude difference of 1e-11 degrees is about a micrometre on the ground.
    EXPECT_NEAR(back->latitude, c.lat, 1e-11);
    EXPECT_NEAR(back->longitude, c.lon, 1e-11);
    // Height is an input of the inverse and not solved for, so it must come back bit for bit.
    EXPECT_EQ(back->height, c.h);
    std::optional<Vec2> gdalBack = gdal.ToGround(ours, c.h);
    ASSERT_TRUE(gdalBack);
    // The bound is looser than for the round trip because GDAL's result comes from its own
    // iteration with its own stopping rule.
    EXPECT_NEAR(back->latitude, gdalBack->x, 1e-9);
    EXPECT_NEAR(back->longitude, gdalBack->y, 1e-9);
  }
}

TEST(RpcEvaluation, TermOrdersShareOnlyTheirCommonPositions) {
  // The three values differ in size and none is 0 or 1. With a 0 or 1, different monomials could
  // give the same value and hide a swapped term.
  const double P = 0.3, L = -0.7, H = 0.45;
  for (int k = 0; k < 20; ++k) {
    std::array<double, 20> c{};
    c[k] = 1.5;
    // k counts from 0, so the shared positions are 1 to 7, 12, 16 and 20: the constant, the linear
    // terms, the pairwise products and the pure cubes L3, P3 and H3.
    const bool shared = k <= 6 || k == 11 || k == 15 || k == 19;
    const double a = RpcPolynomial(c, P, L, H, false), b = RpcPolynomial(c, P, L, H, true);
    if (shared)
      EXPECT_EQ(a, b) << "position " << k + 1;
    else
      EXPECT_NE(a, b) << "position " << k + 1;
  }
  // The eighth coefficient multiplies L^2 in order B and P L H in order A.
  std::array<double, 20> c{};
  c[7] = 1;
  EXPECT_DOUBLE_EQ(RpcPolynomial(c, P, L, H, true), L * L);
  EXPECT_DOUBLE_EQ(RpcPolynomial(c, P, L, H, false), P * L * H);
}

TEST(RpcEvaluation, DerivativesMatchDifferences) {
  const RpcModel m = CubicTestRpc();
  // With e = 1e-6 the truncation error of a central difference is of the order of e squared, and
  // rounding divided by 2e stays near 1e-10 for values around one. Both fit under the 1e-8 bound.
  const double P = 0.4, L = -0.6, H = 0.8, e = 1e-6;
  for (bool orderB : {true, false}) {
    for (const auto* c : {&m.lineNum, &m.sampDen}) {
      auto f = [&](double p, double l, double h) { return RpcPolynomial(*c, p, l, h, orderB); };
      EXPECT_NEAR(RpcPolynomialDP(*c, P, L, H, orderB), (f(P + e, L, H) - f(P - e, L, H)) / (2 * e), 1e-8);
      EXPECT_NEAR(RpcPolynomialDL(*c, P, L, H, orderB), (f(P, L + e, H) - f(P, L - e, H)) / (2 * e), 1e-8);
      EXPECT_NEAR(RpcPolynomialDH(*c, P, L, H, orderB), (f(P, L, H + e) - f(P, L, H - e)) / (2 * e), 1e-8);
    }
  }
  // Image partials, with the linear correction on, against differences in
  // normalised units.
  RpcModel corrected = m;
  // The constant bias cancels in a central difference, but the linear terms scale the derivatives,
  // so this checks that RpcPartials includes them.
  corrected.linear = {0.002, -0.001, 0.0015, 0.003};
  corrected.bias = {2.5, -1.25};
  const double lat = 45.12, lon = 15.17, h = 640;
  const std::array<double, 6> d = RpcPartials(corrected, lat, lon, h);
  // One step of e in normalised units is scale * e in degrees or metres. Dividing by 2e and not by
  // 2s therefore gives pixels per normalised unit, the unit of RpcPartials.
  const double steps[3] = {m.latScale * e, m.longScale * e, m.heightScale * e};
  for (int x = 0; x < 3; ++x) {
    const double s = steps[x];
    // The comparisons act as 0 or 1, so pass x moves just one of latitude, longitude and height.
    const Vec2 a = RpcGroundToImage(corrected, lat + (x == 0) * s, lon + (x == 1) * s, h + (x == 2) * s);
    const Vec2 b = RpcGroundToImage(corrected, lat - (x == 0) * s, lon - (x == 1) * s, h - (x == 2) * s);
    // Entries 0 to 2 are line derivatives and are compared with y; entries 3 to 5 are sample
    // derivatives and are compared with x. Rounding of the shifted coordinates is magnified by 1 /
    // (2e), hence the wider bound.
    EXPECT_NEAR(d[x], (a.y - b.y) / (2 * e), 1e-3) << x;
    EXPECT_NEAR(d[3 + x], (a.x - b.x) / (2 * e), 1e-3) << x;
  }
}

TEST(RpcEvaluation, ImageCorrectionShiftsTheProjection) {
  RpcModel m = CubicTestRpc();
  const Vec2 plain = RpcGroundToImage(m, 45.13, 15.22, 500);
  // The linear correction acts on the position relative to the image offsets, not on the absolute
  // pixel. For sampleR = 1000 and lineR = 500, sample moves by 1.5 + 1 + 1 = 3.5 and line by -2 -
  // 3 + 2 = -3.
  const double sampleR = plain.x - m.sampOff, lineR = plain.y - m.lineOff;
  m.bias = {1.5, -2.0};
  m.linear = {0.001, 0.002, -0.003, 0.004};
  const Vec2 shifted = RpcGroundToImage(m, 45.13, 15.22, 500);
  EXPECT_NEAR(shifted.x, plain.x + 1.5 + 0.001 * sampleR + 0.002 * lineR, 1e-9);
  EXPECT_NEAR(shifted.y, plain.y - 2.0 - 0.003 * sampleR + 0.004 * lineR, 1e-9);
  // The inverse undoes the correction too.
  std::optional<GeoPoint> back = RpcImageToGround(m, shifted, 500, 1e-7);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->latitude, 45.13, 1e-11);
  EXPECT_NEAR(back->longitude, 15.22, 1e-11);
}

TEST(RpcEvaluation, OffsetPointMapsToTheImageOffsets) {
  RpcModel m = CubicTestRpc();
  // At the offsets P, L and H are all 0, so only the constant terms remain. With zero numerators
  // the normalised output is exactly 0, which is why the comparisons below can be exact.
  m.lineNum[0] = 0;
  m.sampNum[0] = 0;
  const Vec2 at = RpcGroundToImage(m, m.latOff, m.longOff, m.heightOff);
  EXPECT_EQ(at.x, m.sampOff);
  EXPECT_EQ(at.y, m.lineOff);
  // Starting at the offsets, the inverse of the offset position needs no step.
  std::optional<GeoPoint> g = RpcImageToGround(m, at, m.heightOff, 1e-7);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->latitude, m.latOff);
  EXPECT_EQ(g->longitude, m.longOff);
  // Only a residual strictly below the tolerance stops the search: a target 3 and
  // 4 pixels away (a residual of exactly 5) is searched for with a tolerance of 5,
  // and taken at the offsets with a tolerance a hair above it.
  const Vec2 target{at.x + 3, at.y + 4};
  g = RpcImageToGround(m, target, m.heightOff, 5.0);
  ASSERT_TRUE(g);
  EXPECT_NE(g->latitude, m.latOff);
  const Vec2 reached = RpcGroundToImage(m, g->latitude, g->longitude, m.heightOff);
  EXPECT_LT(std::hypot(reached.x - target.x, reached.y - target.y), 5.0);
  // nextafter gives the next double above 5, so the strict comparison already holds at the first
  // evaluation and the start point is returned unchanged.
  g = RpcImageToGround(m, target, m.heightOff, std::nextafter(5.0, 6.0));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->latitude, m.latOff);
  EXPECT_EQ(g->longitude, m.longOff);
}

TEST(RpcEvaluation, VanishingDenominatorFailsEverywhere) {
  RpcModel m = CubicTestRpc();
  m.lineDen = {};
  m.lineDen[0] = 1;
  m.lineDen[2] = 1;  // 1 + P vanishes at P = -1
  m.latOff = 45.0;
  m.latScale = 0.25;
  // P = (44.75 - 45) / 0.25 is exactly -1 in binary arithmetic, so the denominator becomes a true
  // 0 and not merely a small number.
  const double lat = 44.75;
  const Vec2 at = RpcGroundToImage(m, lat, m.longOff, m.heightOff);
  EXPECT_FALSE(std::isfinite(at.y));
  // Only the line denominator vanishes here, yet the sample derivatives must be 0 as well.
  for (double d : RpcPartials(m, lat, m.longOff, m.heightOff)) EXPECT_EQ(d, 0);
  // The search is started on the singular latitude, so its first residual is already non-finite.
  // From the default start it would begin at P = 0, where the denominator is 1.
  EXPECT_FALSE(RpcImageToGround(m, {6000, 5000}, m.heightOff, 1e-7, GeoPoint{lat, m.longOff, 0}));
  // No convergence: a target far outside what the model reaches.
  EXPECT_FALSE(RpcImageToGround(CubicTestRpc(), {1e12, -1e12}, 300, 1e-7));
}

// The C library's "%f" of the value, however many digits it has.
std::string Fixed6(double v) {
  // Called without a buffer, snprintf only returns the length needed. For 6.77278e227 that is 228
  // digits, the point and six decimals, 235 characters.
  const int size = std::snprintf(nullptr, 0, "%f", v);
  std::string text(static_cast<std::size_t>(size), '\0');
  // The extra 1 leaves room for the terminating null, which lands on the string's own terminator.
  std::snprintf(text.data(), text.size() + 1, "%f", v);
  return text;
}

TEST(RpcEvaluation, ValidationReportsTheFirstFault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty message marks a model that must pass. Cases with two faults pin the order of the
  // checks: denominators before numerators, numerators before zero scales, zero scales before
  // non-finite numbers. The last cases show that latitude -90 and longitude 360 are still
  // accepted, while 91 and -360.5 are not.
  struct Case {
    std::function<void(RpcModel&)> spoil;
    std::string message;
  } cases[] = {
      {[](RpcModel&) {}, ""},
      {[](RpcModel& m) { m.sampDen[0] = 0; m.lineNum = {}; }, "RPC: a denominator with a zero constant term"},
      {[](RpcModel& m) { m.sampNum = {}; m.heightScale = 0; }, "RPC: a numerator with all coefficients zero"},
      {[nan](RpcModel& m) { m.latScale = 0; m.lineOff = nan; }, "RPC: a zero normalisation scale"},
      {[nan](RpcModel& m) { m.longScale = nan; }, "RPC: a normalisation number is not finite"},
      {[](RpcModel& m) { m.heightOff = INFINITY; }, "RPC: a normalisation number is not finite"},
      {[nan](RpcModel& m) { m.lineNum[5] = nan; }, ""},  // coefficients are not checked
      // A damaged offset (6.8e227 read from a satellite image's RPC tag), and the edges that stay.
      {[](RpcModel& m) { m.latOff = 45; m.longOff = 6.77278e227; },
       "the validity box is not on the Earth (latitude 45.000000, longitude " + Fixed6(6.77278e227) + ")"},
      {[](RpcModel& m) { m.latOff = 45; m.longOff = -360.5; },
       "the validity box is not on the Earth (latitude 45.000000, longitude -360.500000)"},
      {[](RpcModel& m) { m.latOff = 91; m.longOff = 0; },
       "the validity box is not on the Earth (latitude 91.000000, longitude 0.000000)"},
      {[](RpcModel& m) { m.latOff = -90; m.longOff = 360; }, ""},
  };
  for (const Case& c : cases) {
    RpcModel m = CubicTestRpc();
    c.spoil(m);
    // The marker text shows that *reason is written on failure only.
    std::string reason = "untouched";
    const bool ok = ValidateRpc(m, &reason);
    EXPECT_EQ(ok, c.message.empty()) << c.message;
    EXPECT_EQ(reason, ok ? "untouched" : c.message);
    // Leaving out the reason pointer must not change the verdict.
    EXPECT_EQ(ValidateRpc(m), ok);
  }
}

}  // namespace
}  // namespace lumetra::pg
