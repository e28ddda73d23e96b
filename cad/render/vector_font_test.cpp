#include "render/vector_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/events.h"
#include "drafcore.h"
#include "db/test_bytes.h"
#include "platform/host_provider.h"

namespace {

namespace fs = std::filesystem;

std::string TempFolder(const std::string& name) {
  std::string dir = testing::TempDir() + "fonts_" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void WriteFontBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A .vcf header laid out field by field: 100 bytes, then the directory.
TestBytes VcfHeader(const char* version, const std::string& name, uint16_t count, uint16_t units, uint8_t flags,
                    uint8_t kind) {
  TestBytes b;
  b.raw("VCFONT").raw(version).raw(name).zeros(48 - name.size());
  b.u16(count).u16(units).u8(flags).zeros(3).u32(100 + 6 * count).u8(kind).zeros(31);
  return b;
}

// A stroke font, version "01", 1000 units: "T" 700 high (two strokes), "L" shares
// the "T" record, "Q" points outside the file.
std::vector<uint8_t> StrokeFont(const std::string& name = "txt.font") {
  TestBytes b = VcfHeader("01", name, 3, 1000, 0, 1);
  b.u16('T').u32(0).u16('L').u32(0).u16('Q').u32(5000);
  b.u16(600).u16(700).u8(2).u8(2).u8(2);
  b.i16(0).i16(700).i16(600).i16(700);
  b.i16(300).i16(700).i16(300).i16(0);
  return b.bytes();
}

// An outline font, version "02", 1000 units, quadratic points: "T" 700 high,
// "O" a contour whose last points are off the curve.
std::vector<uint8_t> OutlineFont(bool outline_flag) {
  TestBytes b = VcfHeader("02", "round", 2, 1000, outline_flag ? 1 : 0, 0);
  const uint32_t o_rec = 8 + 1 + 4 * 5;
  b.u16('T').u32(0).u16('O').u32(o_rec);
  b.u16(0).u16(700).u16(700).u8(1).u8(0).u8(4);  // T: a box
  for (auto p : {std::pair{0, 0}, {0, 700}, {700, 700}, {700, 0}}) b.i16(int16_t(p.first)).i16(int16_t(p.second)).u8(1);
  b.u16(0).u16(700).u16(700).u8(1).u8(0).u8(3);  // O: on (0,0), on (700,0), off (700,700)
  b.i16(0).i16(0).u8(1).i16(700).i16(0).u8(1).i16(700).i16(700).u8(0);
  return b.bytes();
}

struct LogCapture {
  static std::string& Text() {
    static std::string t;
    return t;
  }
  HostProvider saved = vdGetHostProvider();
  LogCapture() {
    Text().clear();
    HostProvider p = saved;
    p.log = [](const char* line) { Text() += std::string(line) + "\n"; };
    vdSetHostProvider(p);
  }
  ~LogCapture() { vdSetHostProvider(saved); }
};

}  // namespace

TEST(VecFont, StrokeFontGlyphsLookupsAndBuiltins) {
  const std::string dir = TempFolder("stroke");
  WriteFontBytes(dir + "/txt.vcf", StrokeFont());
  WriteFontBytes(dir + "/broken.vcf", {'V', 'C', 'F', 'O', 'N', 'T', '0'});  // too short: skipped
  CFontList list;
  list.SetFolders({dir});
  list.SetSystemFolders({});
  ASSERT_EQ(list.LoadFonts(), 1);
  CVecFont* f = list.FindFont("txt.shx");  // a style naming the shape font finds txt.vcf
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->file, "txt.vcf");
  EXPECT_EQ(f->name, "txt");  // cut at its last "."
  EXPECT_EQ(CVecFont(7, std::make_shared<const std::vector<uint8_t>>(StrokeFont()), "txt.vcf").name, "txt");  // in memory alike
  EXPECT_EQ(list.FindFont("TXT"), f);
  EXPECT_DOUBLE_EQ(f->height_ratio, 0.7);
  vdGlyph g;
  ASSERT_EQ(f->GetGlyph('L', &g), 1);  // shares the "T" record
  ASSERT_EQ(g.Contours(), 2);
  EXPECT_EQ(g.counts[0], 2);
  EXPECT_DOUBLE_EQ(g.pts[1].x, 0.6);  // stroke fonts are not rescaled by the height ratio
  EXPECT_DOUBLE_EQ(g.pts[1].y, 0.7);
  EXPECT_DOUBLE_EQ(g.advance, 0.6);
  EXPECT_DOUBLE_EQ(f->GetCharWidth('T'), 0.6);
  EXPECT_DOUBLE_EQ(f->GetCharWidth('Z'), 1.0);
  // A record outside the file and a code not in the font: the open replacement box.
  for (uint32_t code : {uint32_t('Q'), uint32_t('Z')}) {
    EXPECT_EQ(f->GetGlyph(code, &g), 0);
    ASSERT_EQ(g.pts.size(), 6u);
    EXPECT_DOUBLE_EQ(g.pts[5].y, 0.5);
    EXPECT_DOUBLE_EQ(g.advance, 0.85);
  }
  EXPECT_EQ(f->GetGlyph('7', &g), 0);  // built-in digit: one contour in the cell
  EXPECT_EQ(g.Contours(), 1);
  for (const MPOINT& p : g.pts) EXPECT_TRUE(p.x >= 0.05 && p.x <= 0.75 && p.y >= 0 && p.y <= 1);
  std::vector<uint16_t> codes;
  EXPECT_EQ(f->GetCharCodes(&codes), 3);
  EXPECT_EQ(codes[2], 'Q');
  EXPECT_EQ(list.GetFont(9999), f);  // unknown id: the default, else the first font
  EXPECT_EQ(list.SetDefaultFont("romans"), 0);
  EXPECT_EQ(list.SetDefaultFont("txt.vcf"), 1);

  CFontList none;
  none.SetFolders({TempFolder("none")});
  EXPECT_EQ(none.LoadFonts(), 0);
  CVecFont* empty = none.GetFont(1);
  EXPECT_TRUE(empty->IsEmptyFont());
  EXPECT_DOUBLE_EQ(empty->GetCharWidth('x'), 0.85);
}

TEST(VecFont, OutlineGlyphsAreScaledAndClosedBySplines) {
  std::vector<uint8_t> img = OutlineFont(true);
  CVecFont f(5, std::make_shared<const std::vector<uint8_t>>(img), "round.vcf");
  EXPECT_DOUBLE_EQ(f.height_ratio, 0.7);
  EXPECT_EQ(f.IsFilled(), 1);
  vdGlyph g;
  ASSERT_EQ(f.GetGlyph('T', &g), 1);
  ASSERT_EQ(g.counts[0], 5);  // closed by its first point
  EXPECT_NEAR(g.pts[1].y, 1.0, 1e-12);  // 700 / 1000 / 0.7
  EXPECT_NEAR(g.advance, 1.0, 1e-12);
  // "O": the trailing control point makes a spline back to the start, sampled
  // as finely as the host's character quality asks.
  const int saved = CadGetCharQuality();
  CadSetCharQuality(1);
  f.GetGlyph('O', &g);
  EXPECT_EQ(g.counts[0], 3);  // start, the on point, and the span's end (the start)
  CadSetCharQuality(7);
  f.GetGlyph('O', &g);
  EXPECT_EQ(g.counts[0], 2 + 6 + 1);  // six inner samples
  EXPECT_NEAR(g.pts.back().x, 0, 1e-12);
  EXPECT_NEAR(g.pts[2].x, 1 - 1.0 / 49, 1e-9);  // B(1/7) of (1,0), (1,1), (0,0)
  CadSetCharQuality(0);
  EXPECT_EQ(CadGetCharQuality(), 1);
  EXPECT_EQ(CadGetParam(5), 1);
  CadSetCharQuality(12);
  EXPECT_EQ(vdGetCharQuality(), 7);
  CadSetCharQuality(saved);
  // The same contour in a stroke font: the trailing control point is dropped.
  CVecFont s(6, std::make_shared<const std::vector<uint8_t>>(OutlineFont(false)), "round.vcf");
  s.GetGlyph('O', &g);
  EXPECT_EQ(g.counts[0], 2);
}

TEST(VecFont, QuadSplineSpans) {
  const MPOINT c[4] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
  MPOINT out[32];
  EXPECT_EQ(vdGenQuadSplinePoints(c, 2, 4, out, 32), 2);
  int n = vdGenQuadSplinePoints(c, 3, 2, out, 32);
  ASSERT_EQ(n, 3);
  EXPECT_DOUBLE_EQ(out[1].x, 1);  // B(0.5) of (0,0), (1,1), (2,1)
  EXPECT_DOUBLE_EQ(out[1].y, 0.75);
  n = vdGenQuadSplinePoints(c, 4, 2, out, 32);
  ASSERT_EQ(n, 5);
  EXPECT_DOUBLE_EQ(out[2].x, 1.5);  // the second span starts at the midpoint of P1 and P2
  EXPECT_DOUBLE_EQ(out[4].x, 3);
  EXPECT_EQ(vdGenQuadSplinePoints(c, 4, 7, out, 4), 4);  // the maximum holds
  EXPECT_DOUBLE_EQ(out[3].x, 3);                         // and the chain still ends on its last point
  EXPECT_DOUBLE_EQ(out[3].y, 0);
}

TEST(VecFont, MissingFontsResolveByTableHostAndFallback) {
  const std::string dir = TempFolder("replace");
  WriteFontBytes(dir + "/romans.vcf", StrokeFont());
  {
    std::ofstream r(dir + "/replace.txt");
    r << "arial 1\nromans.vcf\n*\nghost 0\nnotloaded.vcf\n*\n";
  }
  CFontList list;
  list.SetFolders({dir});
  list.SetSystemFolders({});
  ASSERT_EQ(list.LoadFonts(), 1);
  ASSERT_EQ(list.Replacements().size(), 1u);  // the entry naming an unloaded font is dropped
  vdGlyph g, r;
  CVecFont* romans = list.FindFont("romans.vcf");
  romans->GetGlyph('T', &r);
  // The alternate name arial maps to romans; the stand-in keeps the name asked for.
  CVecFont* alt = list.FindFont("x.shx", "arial");
  ASSERT_NE(alt, romans);
  EXPECT_EQ(alt->file, "arial.vcf");
  alt->GetGlyph('T', &g);
  EXPECT_EQ(g.pts.size(), r.pts.size());
  EXPECT_EQ(list.FindFont("arial.vcf"), alt);  // found by its name from now on

  // The host names the font to use.
  vdSetEventFn("FontReplace", reinterpret_cast<void*>(+[](void*, const char* name, int kind) {
                 if (std::string(name) == "hosted.shx" && kind == 0) vdSetReturnStr("romans");
               }));
  CVecFont* hosted = list.FindFont("hosted.shx");
  vdSetEventFn("FontReplace", nullptr);
  hosted->GetGlyph('T', &g);
  EXPECT_EQ(hosted->file, "hosted.vcf");
  EXPECT_EQ(g.pts.size(), r.pts.size());

  // A key-kind 0 lookup of arial does not match the kind 1 entry: the fallback, logged.
  LogCapture log;
  CVecFont* fb = list.FindFont("arial.ttf");
  if (vdFallbackFontPath().empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  EXPECT_EQ(fb, alt);  // the wanted file name arial.vcf was made above
  CVecFont* missing = list.FindFont("nosuch.shx");
  EXPECT_EQ(missing->file, "nosuch.vcf");
  EXPECT_EQ(missing->IsFilled(), 1);  // DejaVu Sans as an outline font
  EXPECT_NE(LogCapture::Text().find("nosuch.shx"), std::string::npos);
  EXPECT_EQ(list.FindFont(nullptr), nullptr);

  // A font without a name is asked for under "*empty*"; unanswered, the default font.
  std::string asked;
  static std::string* seen = nullptr;
  seen = &asked;
  vdSetEventFn("FontReplace", reinterpret_cast<void*>(+[](void*, const char* name, int) { *seen = name; }));
  EXPECT_EQ(list.FindFont(""), list.GetFont(0));
  EXPECT_EQ(asked, "*empty*");
  vdSetEventFn("FontReplace", nullptr);
  list.AddReplacement("*empty*", 0, "romans.vcf");
  EXPECT_EQ(list.FindFont(""), romans);

  list.AddReplacement("gone", 0, "romans.vcf");
  ASSERT_EQ(list.SaveReplaceFile(), 1);
  std::ifstream in(dir + "/replace.txt");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "arial 1\nromans.vcf\n*\n*empty* 0\nromans.vcf\n*\ngone 0\nromans.vcf\n*\n");
}

// Two files whose names differ only in case are both fonts of the list; a
// lookup by file name takes the first in font name order.
TEST(VecFont, FileNamesDifferingInCaseAreBothLoaded) {
  const std::string dir = TempFolder("case");
  WriteFontBytes(dir + "/Txt.vcf", StrokeFont("beta"));
  WriteFontBytes(dir + "/txt.vcf", StrokeFont("alpha"));
  CFontList list;
  list.SetFolders({dir});
  list.SetSystemFolders({});
  ASSERT_EQ(list.LoadFonts(), 2);
  EXPECT_EQ(list.At(0)->name, "alpha");
  EXPECT_EQ(list.FindFont("txt.shx"), list.At(0));
  EXPECT_EQ(list.FindFont("TXT.vcf"), list.At(0));
  EXPECT_EQ(list.FindFont("beta")->file, "Txt.vcf");
}

// Records of "replace.txt" that name a font the list does not hold are
// dropped when it is read, and the table written back at the end lacks them.
TEST(VecFont, DroppedReplacementsAreNotWrittenBack) {
  const std::string dir = TempFolder("dropped");
  WriteFontBytes(dir + "/romans.vcf", StrokeFont());
  {
    std::ofstream r(dir + "/replace.txt");
    r << "arial 1\nromans.vcf\n*\nghost 0\nnotloaded.vcf\n*\nheimat 0\nromans.vcf\n*\n";
  }
  {
    CFontList list;
    list.SetFolders({dir});
    list.SetSystemFolders({});
    ASSERT_EQ(list.LoadFonts(), 1);
    ASSERT_EQ(list.Replacements().size(), 2u);
  }
  std::ifstream in(dir + "/replace.txt");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "arial 1\nromans.vcf\n*\nheimat 0\nromans.vcf\n*\n");
}

// A missing font is the host's to replace before any font file of that name
// is made into a font; with no answer, such a file serves.
TEST(VecFont, AFontFileOfTheNameIsUsedAndOnlyAMissingFontGoesToTheHost) {
  const std::string face = vdFallbackFontPath();
  if (face.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  const std::string dir = TempFolder("filefirst"), system = TempFolder("filefirst_system");
  WriteFontBytes(dir + "/romans.vcf", StrokeFont());
  fs::copy_file(face, system + "/sysface.ttf");
  CFontList list;
  list.SetFolders({dir});
  list.SetSystemFolders({system});
  ASSERT_EQ(list.LoadFonts(), 1);
  static std::string asked;
  asked.clear();
  vdSetEventFn("FontReplace", reinterpret_cast<void*>(+[](void*, const char* name, int kind) {
                 asked += std::string(name) + " " + std::to_string(kind) + ";";
                 vdSetReturnStr("romans");
               }));
  CVecFont* made = list.FindFont("sysface.ttf");
  CVecFont* hosted = list.FindFont("nowhere.ttf");
  vdSetEventFn("FontReplace", nullptr);
  EXPECT_EQ(made->IsFilled(), 1) << "the TrueType file of the name serves";
  EXPECT_EQ(made->file, "sysface.vcf");
  EXPECT_EQ(asked, "nowhere.ttf 0;");
  EXPECT_EQ(hosted->IsFilled(), 0) << "drawn with the host's stroke font romans";
}

// Ids are handed out in order and never reused; the empty font's is skipped,
// so that no font of the list is taken for the empty font.
TEST(VecFont, NoFontOfTheListGetsTheEmptyFontsId) {
  CFontList list;
  list.SetFolders({TempFolder("ids")});
  list.SetSystemFolders({});
  auto image = std::make_shared<const std::vector<uint8_t>>(StrokeFont());
  for (uint32_t i = 1; i <= kVdEmptyFontId + 1; ++i) {
    CVecFont* f = list.AddImage(image, "f" + std::to_string(i) + ".vcf");
    ASSERT_FALSE(f->IsEmptyFont()) << i;
  }
  EXPECT_EQ(list.At(int(kVdEmptyFontId) - 1)->GetID(), kVdEmptyFontId + 1);
  vdGlyph g;
  EXPECT_EQ(list.GetFont(kVdEmptyFontId)->GetGlyph('T', &g), 1);  // the default (first) font
}

TEST(VecFont, TrueTypeFacesBecomeOutlineFonts) {
  const std::string path = vdFallbackFontPath();
  if (path.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  std::vector<uint8_t> img = vdVcfFromTrueType(path, "DejaVu Sans");
  ASSERT_GT(img.size(), 100u);
  CVecFont f(7, std::make_shared<const std::vector<uint8_t>>(img), "dejavu.vcf");
  EXPECT_EQ(f.IsFilled(), 1);
  vdGlyph g;
  ASSERT_EQ(f.GetGlyph('T', &g), 1);
  double top = 0;
  for (const MPOINT& p : g.pts) top = std::max(top, p.y);
  EXPECT_NEAR(top, 1.0, 1e-3);  // the "T" is one unit high
  EXPECT_DOUBLE_EQ(g.pts.front().x, g.pts[size_t(g.counts[0] - 1)].x);  // contours closed
  ASSERT_EQ(f.GetGlyph(0xB0, &g), 1);  // degree sign
  ASSERT_EQ(f.GetGlyph(0x20AC, &g), 1);  // the euro of the ANSI code page
  EXPECT_TRUE(vdVcfFromTrueType("/nonexistent.ttf", "x").empty());
}
