#include "db/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "db/codepage.h"

namespace {

TEST(Geom, ObjectCoordinateSystems) {
  MPOINT p{1, 2, 3};
  vdOcsToWcs(&p, 1, {0, 0, -1});
  EXPECT_DOUBLE_EQ(-1, p.x);
  EXPECT_DOUBLE_EQ(2, p.y);
  EXPECT_DOUBLE_EQ(-3, p.z);
  MPOINT ax, ay, az;
  vdOcsAxes({0.01, 0, 1}, &ax, &ay, &az);  // world Y rule
  EXPECT_GT(ax.z, -1.0);
  EXPECT_NEAR(0, ax.y, 1e-15);
  vdOcsAxes({0.02, 0, 1}, &ax, &ay, &az);  // world Z rule
  EXPECT_NEAR(0, ax.z, 1e-15);
  for (MPOINT n : {MPOINT{0.3, -0.4, 0.8}, MPOINT{1, 0, 0}, MPOINT{0, 0, 1}}) {
    MPOINT q{5, -7, 2.5};
    vdWcsToOcs(&q, 1, n);
    vdOcsToWcs(&q, 1, n);
    EXPECT_NEAR(5, q.x, 1e-12);
    EXPECT_NEAR(-7, q.y, 1e-12);
    EXPECT_NEAR(2.5, q.z, 1e-12);
  }
  MPOINT z{4, 5, 6};
  vdWcsToOcs(&z, 1, {0, 0, 0});
  EXPECT_EQ(0, z.x);
}

// Extents grow as they did through the C library's fmin and fmax, bit for bit:
// values that are not numbers, infinities and zeros of either sign.
TEST(Geom, ExtentsGrowLikeTheCLibrary) {
  const double nan = std::nan(""), inf = INFINITY;
  const double v[] = {0.0, -0.0, 1.0, -1.0, 1e300, -1e300, inf, -inf, nan, 5e-324};
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
  for (double a : v)
    for (double b : v) {
      EXPECT_TRUE(same(std::fmin(a, b), vdFMin(a, b))) << a << " " << b;
      EXPECT_TRUE(same(std::fmax(a, b), vdFMax(a, b))) << a << " " << b;
    }
  MPOINT mn{0, 0, 0}, mx{0, 0, 0};
  vdGrowExtents(&mn, &mx, {-1, nan, 2}, {3, nan, -2});
  EXPECT_EQ(-1, mn.x);
  EXPECT_EQ(0, mn.y);
  EXPECT_EQ(0, mn.z);
  EXPECT_EQ(3, mx.x);
  EXPECT_EQ(0, mx.y);
  EXPECT_EQ(0, mx.z);
}

TEST(Geom, Angles) {
  EXPECT_DOUBLE_EQ(M_PI / 2, vdGetAngle(0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(M_PI, vdGetAngle(0, 0, -1, 0));
  EXPECT_DOUBLE_EQ(3 * M_PI / 2, vdGetAngle(0, 0, 0, -1));
  EXPECT_NEAR(3 * M_PI / 2, vdNormalizeAngle(-M_PI / 2), 1e-12);
  EXPECT_EQ(0, vdNormalizeAngle(2 * M_PI));
  EXPECT_EQ(0, vdNormalizeAngle(-1e-7));
  EXPECT_NEAR(M_PI, vdNormalizeAngle(5 * M_PI), 1e-9);
}

// A read file may hold any angle: the huge ones, where subtracting a turn no
// longer changes the value, come into range at once like the small ones.
TEST(Geom, AnglesOfAnySizeWrapAtOnce) {
  for (double a : {1e300, -1e300, 1e17, -1e17, 123456789.125, -7.5, 1e-300, -1e-300}) {
    const double n = vdNormalizeAngle(a);
    EXPECT_GE(n, 0) << a;
    EXPECT_LT(n, 2 * M_PI) << a;
    double reference = std::fmod(a, kVdTwoPi);
    if (reference < 0) reference += kVdTwoPi;
    if (reference < 1e-6 || reference > kVdTwoPi - 1e-6) reference = 0;
    EXPECT_DOUBLE_EQ(n, reference) << a;
  }
  for (double a : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(vdNormalizeAngle(a), 0) << a;
  struct Wrap {
    double a, from, period, expected;
  };
  for (const Wrap& w : {Wrap{3 * M_PI / 2, -M_PI, 2 * M_PI, -M_PI / 2}, Wrap{-M_PI, -M_PI, 2 * M_PI, -M_PI},
                        Wrap{M_PI, -M_PI, 2 * M_PI, -M_PI}, Wrap{725, 0, 360, 5}, Wrap{-1e-20, 0, 360, 0},
                        Wrap{NAN, 0, 360, 0}, Wrap{1e200, -M_PI, 2 * M_PI, std::fmod(1e200 + M_PI, 2 * M_PI) - M_PI}}) {
    EXPECT_NEAR(vdWrapAngle(w.a, w.from, w.period), w.expected, 1e-12) << w.a << " from " << w.from;
    const double r = vdWrapAngle(w.a, w.from, w.period);
    EXPECT_GE(r, w.from);
    EXPECT_LT(r, w.from + w.period);
  }
}

TEST(Geom, ArcsThroughThreePoints) {
  double cx, cy, r, s, e;
  ASSERT_EQ(1, vdArc3P(1, 0, 0, 1, -1, 0, &cx, &cy, &r, &s, &e));
  EXPECT_NEAR(0, cx, 1e-12);
  EXPECT_NEAR(1, r, 1e-12);
  EXPECT_NEAR(0, s, 1e-12);
  EXPECT_NEAR(M_PI, e, 1e-12);
  ASSERT_EQ(1, vdArc3P(-1, 0, 0, 1, 1, 0, &cx, &cy, &r, &s, &e));
  EXPECT_NEAR(0, s, 1e-12);
  EXPECT_NEAR(M_PI, e, 1e-12);
  double sw;
  ASSERT_EQ(1, vdArc3PSweep(-1, 0, 0, 1, 1, 0, &cx, &cy, &r, &s, &sw));
  EXPECT_NEAR(M_PI, s, 1e-12);
  EXPECT_NEAR(-M_PI, sw, 1e-12);
  EXPECT_EQ(0, vdArc3P(0, 0, 1, 1, 2, 2, &cx, &cy, &r, &s, &e));
  EXPECT_EQ(0, vdCircle3P(0, 0, 1, 1, 2, 2, &cx, &cy, &r));
}

TEST(Geom, TangentArcsAndIntersections) {
  double cx, cy, r, s, sw;
  ASSERT_EQ(1, vdArcTanPt(0, 0, 0, 1, 1, &cx, &cy, &r, &s, &sw));
  EXPECT_NEAR(0, cx, 1e-12);
  EXPECT_NEAR(1, cy, 1e-12);
  EXPECT_NEAR(1, r, 1e-12);
  EXPECT_NEAR(M_PI / 2, sw, 1e-12);
  MPOINT out;
  EXPECT_EQ(3, vdIntersectSegments2D({0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, &out));
  EXPECT_DOUBLE_EQ(1, out.x);
  EXPECT_EQ(4, vdIntersectSegments2D({0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, &out));
  EXPECT_EQ(3, vdIntersectSegments2D({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, &out));
  EXPECT_DOUBLE_EQ(1, out.x);
  MPOINT line[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  double pos;
  EXPECT_DOUBLE_EQ(1, vdDistToPolyline(line, 3, {3, 1, 0}, &out, &pos));
  EXPECT_DOUBLE_EQ(3, pos);
}

TEST(Geom, PolygonTests) {
  MPOINT sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  struct {
    MPOINT p;
    int r;
  } cases[] = {{{0.5, 0.5, 0}, 1}, {{1, 0.5, 0}, 2}, {{2, 0.5, 0}, 0}, {{0.5, 0, 0}, 0}, {{0.5, 1, 0}, 0}};
  for (auto& c : cases) EXPECT_EQ(c.r, vdPointInPolygon(sq, 4, c.p)) << c.p.x << "," << c.p.y;
  EXPECT_DOUBLE_EQ(1, vdPolygonArea(sq, 4));
}

TEST(Geom, BulgeArcSteps) {
  MPOINT pts[100];
  int n = 0;
  EXPECT_EQ(1, vdGenBulgeArcPoints({0, 0, 0}, {2, 0, 0}, 1.0, 10, pts, &n, 100));
  EXPECT_EQ(22, n);
  EXPECT_NEAR(-1, pts[11].y, 1e-9);  // a positive bulge bends to the right of A->B
  n = 0;
  vdGenBulgeArcPoints({0, 0, 0}, {2, 0, 0}, 0.005, 10, pts, &n, 100);
  EXPECT_EQ(1, n);
  // From a damaged drawing: a NaN bulge is the straight segment, an infinite
  // one the largest arc (here cut short by the full array), and a NaN end gives
  // no arc points.
  n = 0;
  EXPECT_EQ(0, vdGenBulgeArcPoints({0, 0, 0}, {2, 0, 0}, std::nan(""), 10, pts, &n, 100));
  EXPECT_EQ(1, n);
  n = 0;
  EXPECT_EQ(0, vdGenBulgeArcPoints({0, 0, 0}, {2, 0, 0}, INFINITY, 10, pts, &n, 100));
  EXPECT_EQ(100, n);
  n = 0;
  EXPECT_EQ(0, vdGenBulgeArcPoints({0, 0, 0}, {std::nan(""), 0, 0}, 1.0, 10, pts, &n, 100));
  EXPECT_LE(n, 1);
}

TEST(CodePage, Tables) {
  char16_t c = 0;
  EXPECT_EQ(1, vdCodePageChar(2, 0xC0, 0, &c));
  EXPECT_EQ(0x0410, c);
  EXPECT_EQ(1, vdCodePageChar(3, 0x80, 0, &c));
  EXPECT_EQ(0x20AC, c);
  EXPECT_EQ(1, vdCodePageChar(101, 0x82, 0xA0, &c));
  EXPECT_EQ(0x3042, c);
  char16_t out[8];
  EXPECT_EQ(3, vdCodePageText(1, "ABC", 0, out));
  EXPECT_EQ(0, vdCodePageText(101, "\x82", 0, out));  // a lone lead byte gives nothing
  // Hebrew letters, which may take combining points, convert one by one like any other.
  EXPECT_EQ(1, vdCodePageChar(6, 0xE0, 0, &c));
  EXPECT_EQ(0x05D0, c);
  ASSERT_EQ(4, vdCodePageText(6, "\xF9\xEC\xE5\xED", 0, out));
  EXPECT_EQ(std::u16string(u"\u05E9\u05DC\u05D5\u05DD"), std::u16string(out));
  ASSERT_EQ(3, vdCodePageText(6, "\xE1\xC8\xE9", 0, out)) << "a letter, a point, a letter";
  EXPECT_EQ(std::u16string(u"\u05D1\u05B8\u05D9"), std::u16string(out));
}

// One character of a page per case, each converted to its code.
struct CodeCase {
  int kind;
  uint8_t lead, trail;
  char16_t code;
};
template <size_t N> void ExpectCodes(const CodeCase (&cases)[N]) {
  for (const CodeCase& k : cases) {
    char16_t c = 0;
    EXPECT_EQ(1, vdCodePageChar(k.kind, k.lead, k.trail, &c)) << k.kind << " " << int(k.lead) << " " << int(k.trail);
    EXPECT_EQ(k.code, c) << k.kind << " " << int(k.lead) << " " << int(k.trail);
  }
}

// The user-defined ranges of the double-byte pages map, range after range, into the
// private use area from U+E000 on; both ends of every range are checked.
TEST(CodePage, UserDefinedDoubleBytesMapIntoThePrivateUseArea) {
  const CodeCase cases[] = {
      {101, 0xF0, 0x40, 0xE000}, {101, 0xF9, 0xFC, 0xE757},
      {102, 0xAA, 0xA1, 0xE000}, {102, 0xAF, 0xFE, 0xE233}, {102, 0xF8, 0xA1, 0xE234}, {102, 0xFE, 0xFE, 0xE4C5},
      {102, 0xA1, 0x40, 0xE4C6}, {102, 0xA1, 0x80, 0xE505}, {102, 0xA7, 0xA0, 0xE765},
      {103, 0xC9, 0xA1, 0xE000}, {103, 0xC9, 0xFE, 0xE05D}, {103, 0xFE, 0xA1, 0xE05E}, {103, 0xFE, 0xFE, 0xE0BB},
      {104, 0xFA, 0x40, 0xE000}, {104, 0xFA, 0xA1, 0xE03F}, {104, 0xFE, 0xFE, 0xE310}, {104, 0x8E, 0x40, 0xE311},
      {104, 0xA0, 0xFE, 0xEEB7}, {104, 0x81, 0x40, 0xEEB8}, {104, 0x8D, 0xFE, 0xF6B0}, {104, 0xC6, 0xA1, 0xF6B1},
      {250, 0xFA, 0x40, 0xE000},
  };
  ExpectCodes(cases);
  char16_t out[8];
  ASSERT_EQ(3, vdCodePageText(103, "A\xC9\xA1" "B", 0, out));
  EXPECT_EQ(std::u16string(u"A\uE000B"), std::u16string(out));
  char16_t c = 0;
  EXPECT_EQ(0, vdCodePageChar(103, 0xC9, 0x41, &c)) << "a trail byte outside the range";
}

// The single-byte pages hold an entry for every byte from 128 up: the positions a
// page leaves undefined read as a question mark, in a text as in one character.
TEST(CodePage, UndefinedSingleBytePositionsReadAsQuestionMarks) {
  const struct {
    int kind;
    uint8_t byte;
  } cases[] = {{3, 0x81}, {3, 0x9D}, {1, 0x83}, {4, 0xAA}, {6, 0xCA}, {9, 0xFC}};
  for (const auto& k : cases) {
    char16_t c = 0;
    EXPECT_EQ(1, vdCodePageChar(k.kind, k.byte, 0, &c)) << k.kind << " " << int(k.byte);
    EXPECT_EQ(u'?', c) << k.kind << " " << int(k.byte);
  }
  char16_t out[8];
  ASSERT_EQ(3, vdCodePageText(3, "A\x81" "B", 0, out));
  EXPECT_EQ(std::u16string(u"A?B"), std::u16string(out));
  // A trail byte that its lead's group lacks still drops both bytes.
  EXPECT_EQ(1, vdCodePageText(101, "\x82\x01Z", 0, out));
  EXPECT_EQ(u'Z', out[0]);
  // A byte that opens no character of the page drops alone: the next byte is read
  // for itself, not as its trail.
  const struct {
    int kind;
    const char* text;
    std::u16string shown;
  } stray[] = {
      {101, "\x85" "A\x82\xA0", u"A\u3042"},
      {101, "\x86" "B", u"B"},
      {103, "\x80" "C\xB0\xA1", u"C\uAC00"},
      {103, "\xFF" "D", u"D"},
  };
  for (const auto& k : stray) {
    ASSERT_EQ(int(k.shown.size()), vdCodePageText(k.kind, k.text, 0, out)) << k.kind;
    EXPECT_EQ(k.shown, std::u16string(out)) << k.kind;
  }
}

// What Windows gives beyond the character sets themselves: single bytes of the
// double-byte pages with codes of their own (932 as Python's cp932 decodes it),
// and the positions of page 936 that GBK leaves empty, which take the private use
// codes from U+E766 on in byte order (as GB18030-2000 decodes the ones it kept there).
TEST(CodePage, DoubleBytePagesKeepTheWindowsCodesOfTheirGaps) {
  const CodeCase cases[] = {
      {101, 0x80, 0, 0x0080}, {101, 0xA0, 0, 0xF8F0}, {101, 0xFD, 0, 0xF8F1}, {101, 0xFE, 0, 0xF8F2},
      {101, 0xFF, 0, 0xF8F3}, {102, 0x80, 0, 0x20AC}, {102, 0xFF, 0, 0xF8F5}, {104, 0xFF, 0, 0xF8F8},
      {250, 0xFF, 0, 0xF8F8}, {102, 0xA2, 0xAB, 0xE766}, {102, 0xA6, 0xD9, 0xE78D}, {102, 0xA8, 0xBC, 0xE7C7},
      {102, 0xFE, 0x51, 0xE816}, {102, 0xD7, 0xFA, 0xE810}, {102, 0xFE, 0xA0, 0xE864},
  };
  ExpectCodes(cases);
  char16_t out[8];
  ASSERT_EQ(4, vdCodePageText(101, "\xA0" "A\xFF\x82\xA0", 0, out));
  EXPECT_EQ(std::u16string(u"\uF8F0A\uF8F3\u3042"), std::u16string(out));
  ASSERT_EQ(3, vdCodePageText(102, "\xA6\xD9" "B\xFF", 0, out));
  EXPECT_EQ(std::u16string(u"\uE78DB\uF8F5"), std::u16string(out));
  char16_t c = 0;
  EXPECT_EQ(0, vdCodePageChar(102, 0xA2, 0x7F, &c)) << "no trail byte 0x7F";
}

TEST(CodePage, NarrowTextsAreUtf8) {
  // Greek, Cyrillic, CJK and a character beyond the BMP (a surrogate pair).
  const struct {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {{"Λίμνη", u"Λίμνη"}, {"Дорога", u"Дорога"}, {"道路 地図", u"道路 地図"}, {"𠀋x", u"\xD840\xDC0Bx"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.utf16, vdAnsiToU16(c.utf8)) << c.utf8;
    EXPECT_EQ(c.utf8, vdU16ToAnsi(c.utf16)) << c.utf8;
  }
  // Text that is not UTF-8 comes from an older caller in Windows-1252.
  EXPECT_EQ(u"\u20ac caf\u00e9", vdAnsiToU16("\x80 caf\xe9"));
  // Bounded conversions never end inside a character or a surrogate pair.
  char16_t w[3];
  EXPECT_EQ(1, vdAnsiToWide("a𠀋", -1, w, 3));
  char a[6];
  EXPECT_EQ(4, vdWideToAnsi(u"ΛΛΛ", -1, a, 6));
  EXPECT_STREQ("ΛΛ", a);
  char name[5];
  vdStrCopyN(name, "abcΛ", 4);
  EXPECT_STREQ("abc", name);
  // A lone surrogate becomes U+FFFD.
  EXPECT_EQ("\xEF\xBF\xBD", vdU16ToAnsi(std::u16string(1, char16_t(0xD800))));
  // Case folding covers Latin, Greek and Cyrillic; old Windows-1252 names too.
  EXPECT_EQ(0, vdStrICmp("Layer\xe9", "LAYER\xc9"));
  EXPECT_EQ(0, vdStrICmp("strade é", "STRADE É"));
  EXPECT_EQ(0, vdStrICmp("λίμνη", "ΛΊΜΝΗ"));
  EXPECT_EQ(0, vdStrICmp("дорога", "ДОРОГА"));
  EXPECT_NE(0, vdStrICmp("道路", "道"));
}

}  // namespace
