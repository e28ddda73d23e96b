#include "render/shape_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "db/test_bytes.h"
#include "dialogs/dlg_fontconv.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_glyph_cells.h"
#include "dialogs/dlg_test_script.h"
#include "platform/host_provider.h"
#include "render/vector_font.h"
#include "tests/support/shared_data.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process's own: the tests of this file run at once in
// separate processes and write fonts of the same names.
std::string TempFile(const std::string& name) {
  std::string dir = testing::TempDir() + "shapes_" + std::to_string(::getpid()) + "_" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir + "/" + name;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct Def {
  uint16_t number;
  std::string name;
  std::vector<uint8_t> bytes;
};

// A compiled shapes file: the header text, the shape count at 28, the index of
// (number, byte count) and the definitions (name, NUL, bytes) in index order.
std::vector<uint8_t> ShapesFile(const std::vector<Def>& defs) {
  TestBytes b;
  b.raw("AutoCAD-86 shapes 1.0\r\n\x1a").zeros(4).u16(uint16_t(defs.size()));
  for (const Def& d : defs) b.u16(d.number).u16(uint16_t(d.name.size() + 1 + d.bytes.size()));
  for (const Def& d : defs) {
    b.raw(d.name).u8(0);
    for (uint8_t v : d.bytes) b.u8(v);
  }
  return b.bytes();
}

const std::vector<Def> kFont = {
    {0, "tiny", {1, 0, 0, 0}},                 // one unit above the baseline
    {65, "A", {1, 0x14, 0x10, 0}},             // pen down, north, east
    {32, "", {2, 0x10, 0}},                    // a space: moves only
    {66, "", {2, 0x10, 0}},                    // moves only: no record
    {67, "", {2, 5, 0x10, 5, 0x10, 5, 0x10, 5, 6, 6, 6, 6, 1, 0x14, 0}},  // stack limits
    {68, "", {1, 10, 1, 0x04, 0}},             // half circle of radius 1, counter-clockwise from octant 0
    {69, "", {1, 12, 2, 0, 127, 0}},           // bulge arc: half circle to (2, 0)
    {70, "", {7, 65, 2, 8, 3, 0, 1, 0x14, 0}}, // subshape A, then a displacement and a stroke
};

const CShapeFont::Glyph* Find(const CShapeFont& f, int code) {
  for (const auto& g : f.glyphs)
    if (g.code == code) return &g;
  return nullptr;
}

}  // namespace

TEST(ShapeFont, CompiledShapesBecomeGlyphRecords) {
  const std::string path = TempFile("tiny.shx");
  WriteBytes(path, ShapesFile(kFont));
  CShapeFont f;
  ASSERT_EQ(f.Load(path.c_str()), 1);
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.glyphs[0].code, 0);  // the box glyph
  EXPECT_EQ(f.glyphs[0].advance, 900);
  const auto* a = Find(f, 65);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->xy, (std::vector<int16_t>{0, 0, 0, 1000, 1000, 1000}));
  EXPECT_EQ(a->counts, (std::vector<int16_t>{3}));
  EXPECT_EQ(a->advance, 1000);
  EXPECT_EQ(a->name, "A");
  const auto* space = Find(f, 32);
  ASSERT_NE(space, nullptr);
  EXPECT_TRUE(space->xy.empty());
  EXPECT_EQ(space->advance, 1000);
  EXPECT_EQ(Find(f, 66), nullptr);
  // The fourth push is ignored, so three pops return to the start; the fourth pop does nothing.
  const auto* stack = Find(f, 67);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->xy, (std::vector<int16_t>{0, 0, 0, 1000}));
  const auto* arc = Find(f, 68);
  ASSERT_NE(arc, nullptr);
  ASSERT_EQ(arc->xy.size(), 2u * 19);  // 180 degrees in 10 degree steps
  EXPECT_EQ(arc->xy[18], -1000);       // the top at 90 degrees about (-1, 0)
  EXPECT_EQ(arc->xy[19], 1000);
  EXPECT_EQ(arc->xy[36], -2000);
  const auto* bulge = Find(f, 69);
  ASSERT_NE(bulge, nullptr);
  EXPECT_EQ(bulge->xy[18], 1000);  // a positive bulge passes right of the chord: (1, -1)
  EXPECT_EQ(bulge->xy[19], -1000);
  EXPECT_EQ(bulge->xy.back(), 0);
  EXPECT_EQ(bulge->xy[bulge->xy.size() - 2], 2000);
  const auto* sub = Find(f, 70);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->counts, (std::vector<int16_t>{3, 2}));
  EXPECT_EQ(sub->xy[6], 4000);  // after the subshape at (1, 1): moved by (3, 0), pen down
  EXPECT_EQ(sub->xy[9], 2000);
}

// A bulge byte of -128 is drawn as -127: the half circle above the chord, not
// an arc beyond it.
TEST(ShapeFont, BulgeArcsStayWithinAHalfCircle) {
  const std::string path = TempFile("bulge.shx");
  WriteBytes(path, ShapesFile({{0, "info", {1, 0, 0, 0}}, {71, "", {1, 12, 2, 0, 0x80, 0}}}));
  CShapeFont f;
  ASSERT_EQ(f.Load(path.c_str()), 1);
  const auto* arc = Find(f, 71);
  ASSERT_NE(arc, nullptr);
  ASSERT_EQ(arc->xy.size(), 2u * 19);  // 180 degrees in 10 degree steps
  for (size_t i = 0; i < arc->xy.size(); i += 2) {
    EXPECT_GE(arc->xy[i], 0) << i / 2;
    EXPECT_LE(arc->xy[i], 2000) << i / 2;
  }
  EXPECT_EQ(arc->xy[18], 1000);  // the top of the half circle about (1, 0)
  EXPECT_EQ(arc->xy[19], 1000);
}

TEST(ShapeFont, MalformedFilesFailTheLoad) {
  CShapeFont f;
  std::vector<uint8_t> good = ShapesFile(kFont);
  const std::string path = TempFile("bad.shx");
  // A definition that ends inside its name.
  std::vector<uint8_t> cut = ShapesFile({{0, "tiny", {1}}, {65, "ABCDEF", {}}});
  cut[30 + 4 + 2] = 3;  // the byte count of shape 65 ends before the NUL
  WriteBytes(path, cut);
  EXPECT_EQ(f.Load(path.c_str()), 0);
  // A name of 120 bytes.
  WriteBytes(path, ShapesFile({{65, std::string(120, 'n'), {1, 0x14}}}));
  EXPECT_EQ(f.Load(path.c_str()), 0);
  // A shape count beyond the file, an unknown header word, a truncated file.
  std::vector<uint8_t> many = good;
  many[28] = 0xFF;
  WriteBytes(path, many);
  EXPECT_EQ(f.Load(path.c_str()), 0);
  std::vector<uint8_t> word = good;
  word[11] = 'x';
  WriteBytes(path, word);
  EXPECT_EQ(f.Load(path.c_str()), 0);
  WriteBytes(path, std::vector<uint8_t>(good.begin(), good.begin() + 20));
  EXPECT_EQ(f.Load(path.c_str()), 0);
  // A bigfont whose index runs past its data.
  TestBytes big;
  big.raw("AutoCAD-86 bigfont 1.0\r\n\x1a").u16(3).u16(4).u32(0x7FFFFFFF);
  WriteBytes(path, big.bytes());
  EXPECT_EQ(f.Load(path.c_str()), 0);
  EXPECT_EQ(f.Load((path + ".ttf").c_str()), 0);
  // A shape that calls itself over and over is cut short, not run for ever.
  std::vector<uint8_t> loop{1};
  for (int i = 0; i < 60; ++i) loop.insert(loop.end(), {7, 71, 0x11});
  WriteBytes(path, ShapesFile({{0, "f", {1}}, {71, "", loop}}));
  ASSERT_EQ(f.Load(path.c_str()), 1);
  EXPECT_NE(Find(f, 71), nullptr);
}

TEST(ShapeFont, TruncatedMutatedAndForeignFilesNeverCrashTheReader) {
  const std::vector<uint8_t> good = ShapesFile(kFont);
  const std::string path = TempFile("hostile.shx");
  CShapeFont f;
  for (size_t n = 0; n < good.size(); ++n) {
    WriteBytes(path, std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
    EXPECT_EQ(f.Load(path.c_str()), 0) << "cut at " << n;
  }
  // Seeded byte changes anywhere in the file: a load either fails or gives
  // glyphs that stay within the font's limits.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bad = good;
    for (int k = 0, changes = 1 + int(next() % 4); k < changes; ++k) bad[next() % bad.size()] = uint8_t(next());
    WriteBytes(path, bad);
    if (f.Load(path.c_str()) != 1) continue;
    for (const auto& g : f.glyphs) {
      size_t points = 0;
      for (int c : g.counts) points += size_t(std::max(c, 0));
      EXPECT_EQ(points * 2, g.xy.size()) << "round " << round;
    }
  }
  // Shapefile indexes share the extension with compiled shape fonts.
  for (const char* other : {"data/gis/fiona/gre.shx", "data/gis/pyshp/latin1.shx"}) {
    const fs::path at = lumetra::testing::SharedFile(other);
    if (at.empty()) continue;
    EXPECT_EQ(f.Load(at.string().c_str()), 0) << other;
  }
}

TEST(ShapeFont, ManyShapesThatEachRunTheLimitAreBoundedTogether) {
  // A small file of 3000 shapes, each calling one that calls itself: each shape
  // alone stays within its own command limit, the font as a whole must too
  // (before, this 40 KB file made glyphs of 800 MB).
  std::vector<uint8_t> loop{1};
  for (int i = 0; i < 60; ++i) loop.insert(loop.end(), {7, 71, 0x11});
  std::vector<Def> defs = {{0, "f", {1}}, {71, "", loop}};
  for (uint16_t n = 100; n < 3100; ++n) defs.push_back({n, "", {7, 71, 0}});
  const std::string path = TempFile("many.shx");
  WriteBytes(path, ShapesFile(defs));
  CShapeFont f;
  ASSERT_EQ(f.Load(path.c_str()), 1);
  size_t points = 0;
  for (const auto& g : f.glyphs) points += g.xy.size() / 2;
  EXPECT_LE(points, 4100000u);
  EXPECT_LT(f.glyphs.size(), defs.size());
  // Shapes are still found by number past the first ones.
  std::vector<double> xy;
  std::vector<int> counts;
  double advance = 0;
  EXPECT_TRUE(f.RunShape(3099, &xy, &counts, &advance));
  EXPECT_FALSE(f.RunShape(3100, &xy, &counts, &advance));
}

// Bigfont: W words whose last six bytes give the font information's byte count
// and offset (the end of the index); then 8-byte index entries. One shape,
// 0x8141, a stroke north then east.
std::vector<uint8_t> BigFontFile() {
  TestBytes big;
  const uint32_t info_at = 27 + 6 + 8;
  big.raw("AutoCAD-86 bigfont 1.0\r\n\x1a").u16(3).u16(6).u32(info_at);
  big.u16(0x8141).u16(5).u32(info_at + 6);
  big.raw("info").u8(0).u8(1);             // shape 0: above = 1
  big.u8(0).u8(1).u8(0x14).u8(0x10).u8(0);  // unnamed 0x8141
  return big.bytes();
}

TEST(ShapeFont, BigfontAndUnifontLayouts) {
  const std::string bpath = TempFile("big.shx");
  WriteBytes(bpath, BigFontFile());
  CShapeFont b;
  ASSERT_EQ(b.Load(bpath.c_str()), 1);
  EXPECT_EQ(b.kind, 3);
  ASSERT_NE(Find(b, 0x8141), nullptr);
  EXPECT_EQ(Find(b, 0x8141)->advance, 1000);

  TestBytes uni;
  uni.raw("AutoCAD-86 unifont 1.0\r\n\x1a").u16(2);
  uni.u16(0).u16(6).raw("u").u8(0).u8(2).u8(0).u8(0).u8(0);  // font information: above = 2
  uni.u16(0x41).u16(5).raw("A").u8(0).u8(1).u8(0x24).u8(0);
  const std::string upath = TempFile("uni.shx");
  WriteBytes(upath, uni.bytes());
  CShapeFont u;
  ASSERT_EQ(u.Load(upath.c_str()), 1);
  EXPECT_EQ(u.kind, 2);
  EXPECT_EQ(Find(u, 0x41)->xy, (std::vector<int16_t>{0, 0, 0, 1000}));  // 2 units at scale 1/2
}

TEST(ShapeFont, SourceTextValues) {
  const std::string path = TempFile("src.shp");
  {
    std::ofstream f(path);
    f << "*UNIFONT,6,source font\n2,0,2,0,0,0\n"
      << "*00041,6,UCA\n1,014,(2,-3),-012,0\n"
      << "*66,4,bee\n1,0x14,0\n"
      << "*-5,4,neg\n1,0\n"
      << "*67,1,short\n1\n";
  }
  CShapeFont f;
  ASSERT_EQ(f.ReadShp(path.c_str()), 1);
  EXPECT_EQ(f.kind, 2);
  ASSERT_EQ(f.shapes.size(), 3u);  // the negative number and the short count start nothing
  EXPECT_EQ(f.shapes[1].number, 0x41);
  EXPECT_EQ(f.shapes[1].name, "UCA");
  EXPECT_EQ(f.shapes[2].name, "");  // names must start with 0..Z
  EXPECT_EQ(f.shapes[1].bytes, (std::vector<int>{1, 0x14, 2, -3, 0x92, 0}));
  EXPECT_EQ(f.shapes[2].bytes, (std::vector<int>{1, 0x14, 0}));  
}

TEST(ShapeFont, ANumberDefinedTwiceKeepsEachDefinitionsStrokes) {
  const std::string path = TempFile("twice.shp");
  {
    std::ofstream f(path);
    f << "*0,4,twice\n1,0,0,0\n"
      << "*65,4,NORTH\n1,014,0,0\n"
      << "*65,4,EAST\n1,010,0,0\n";
  }
  CShapeFont f;
  ASSERT_EQ(f.Load(path.c_str()), 1);
  ASSERT_EQ(f.glyphs.size(), 3u);  // the box, then one record per definition
  EXPECT_EQ(f.glyphs[1].name, "NORTH");
  EXPECT_EQ(f.glyphs[1].xy, (std::vector<int16_t>{0, 0, 0, 1000}));
  EXPECT_EQ(f.glyphs[1].advance, 0);
  EXPECT_EQ(f.glyphs[2].name, "EAST");
  EXPECT_EQ(f.glyphs[2].xy, (std::vector<int16_t>{0, 0, 1000, 0}));
  EXPECT_EQ(f.glyphs[2].advance, 1000);
}

TEST(ShapeFont, ShapeFontsNamedByDrawingsAreConverted) {
  const std::string path = TempFile("tiny.shx");
  WriteBytes(path, ShapesFile(kFont));
  CFontList list;
  list.SetFolders({fs::path(path).parent_path().string()});
  list.SetSystemFolders({});
  EXPECT_EQ(list.LoadFonts(), 0);
  CVecFont* f = list.FindFont("tiny.shx");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->file, "tiny.vcf");
  EXPECT_EQ(list.FindFont("TINY.SHX"), f);
  EXPECT_EQ(f->IsFilled(), 0);
  vdGlyph g;
  ASSERT_EQ(f->GetGlyph('A', &g), 1);
  ASSERT_EQ(g.pts.size(), 3u);
  EXPECT_DOUBLE_EQ(g.pts[2].x, 1);
  EXPECT_DOUBLE_EQ(g.pts[2].y, 1);
  EXPECT_DOUBLE_EQ(g.advance, 1);
  EXPECT_DOUBLE_EQ(f->GetCharWidth(' '), 1);
}

// The shape font converter: the main font typed, converted into <name>.vcf of
// the font folder with the message that says so; the same name again asks
// first and keeps the file on No; a big font in the main font's place is
// refused. The code page choice maps the codes above 127.
TEST(ShapeFont, ConverterWritesTheVectorFontOfTheFontFolder) {
  const std::string path = TempFile("tiny.shx");
  std::vector<Def> defs = kFont;
  defs.push_back({0xC0, "", {1, 0x14, 0}});  // Cyrillic A in code page 1251
  WriteBytes(path, ShapesFile(defs));
  const fs::path folder = fs::path(TempFile("fonts")).parent_path() / "FONTS";
  setenv("DRAFCORE_FONT_DIR", folder.string().c_str(), 1);
  static std::vector<std::string> messages;
  static int reply = 6;
  messages.clear();
  HostProvider host;
  host.message_box = [](CadHwnd, const char* text, const char*, uint32_t) {
    messages.push_back(text);
    return reply;
  };
  vdSetHostProvider(host);
  vdSetDialogProvider(dlg_test::Scripted);
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         EXPECT_EQ(f.id, 1993);
                         std::snprintf(dlg_test::Field(f, 102)->text, 256, "%s", path.c_str());
                         return 105;  // the glyph viewer first
                       },
                       [](CadDlgForm& f) {
                         // The viewer's cells: the placeholder, then "A" (north, east) in the second cell.
                         EXPECT_EQ(f.id, 1994);
                         EXPECT_STREQ(dlg_test::Field(f, 1006)->label, "0000  (0)");
                         const CadDlgField* pic = dlg_test::Field(f, 101);
                         const RECT r = vdGlyphCells::CellRect(102);
                         const int h = r.bottom - r.top, x = r.left + (r.right - r.left) / 5, base = r.bottom - h / 5;
                         auto at = [&](int px, int py) { return pic->pixels[size_t(py) * size_t(pic->width) + size_t(px)] & 0xFFFFFF; };
                         EXPECT_EQ(at(x, base - 5), 0u);  // the stroke north from the origin
                         EXPECT_EQ(at(x + 10, base - 5), 0xFFFFFFu);
                         std::snprintf(dlg_test::Field(f, 101)->text, 256, "click %d %d", int(r.left + 9), int(r.top + 9));
                         return 101;
                       },
                       [](CadDlgForm& f) {
                         EXPECT_STREQ(dlg_test::Field(f, 1006)->label, "0041  (65)");
                         EXPECT_STREQ(dlg_test::Field(f, 1012)->label, "2");
                         return 2;
                       },
                       [](CadDlgForm& f) {
                         // The names follow the loaded main font; the code page starts at "Undefined".
                         EXPECT_STREQ(dlg_test::Field(f, 1005)->text, "tiny");
                         EXPECT_STREQ(dlg_test::Field(f, 1007)->text, "tiny");
                         EXPECT_EQ(dlg_test::Field(f, 103)->value, 0);
                         EXPECT_STREQ(dlg_test::Field(f, 104)->label, "8");  // the placeholder and seven shapes
                         dlg_test::Field(f, 103)->value = 2;  // Cyrillic (1251)
                         std::snprintf(dlg_test::Field(f, 1005)->text, 256, "%s", "Tiny survey");
                         return 1008;
                       },
                       [](CadDlgForm& f) {
                         EXPECT_STREQ(dlg_test::Field(f, 1011)->label, " ");  // after the conversion
                         return kVdDlgCancel;
                       }};
  // The progress line of the form while the eight glyphs are converted and saved.
  std::vector<std::string> progress;
  dlg_test::OnShown() = [&](const CadDlgForm& f) {
    EXPECT_EQ(f.id, 1993);
    for (int i = 0; i < f.field_count; ++i)
      if (f.fields[i].id == 1011) progress.push_back(f.fields[i].label);
  };
  EXPECT_EQ(vdDlgShxToVcf(nullptr), 1);
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "Converting... 13%", "Converting... 25%", "Converting... 38%", "Converting... 50%",
                          "Converting... 63%", "Converting... 75%", "Converting... 88%", "Converting... 100%",
                          "Saving... 0%", "Saving... 13%", "Saving... 25%", "Saving... 38%", "Saving... 50%",
                          "Saving... 63%", "Saving... 75%", "Saving... 88%", "Saving... 100%"}));
  progress.clear();
  const fs::path vcf = folder / "tiny.vcf";  // the file name follows the shape file
  ASSERT_TRUE(fs::exists(vcf)) << vcf;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(vcf.string()), std::string::npos) << messages[0];
  CVecFont font(1, "", vcf.string());
  ASSERT_EQ(font.Open(), 1);
  std::ifstream in(vcf, std::ios::binary);
  char header[56] = {};
  in.read(header, sizeof header);
  EXPECT_STREQ(header + 8, "Tiny survey");  // the font name of the header
  std::vector<uint16_t> codes;
  font.GetCharCodes(&codes);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 'A'), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x410), codes.end());  // 0xC0 of 1251

  // Again under the same name: the question answered No writes nothing.
  const auto written = fs::last_write_time(vcf);
  reply = 7;
  messages.clear();
  dlg_test::Steps() = {[](CadDlgForm&) { return 1008; }, [](CadDlgForm&) { return kVdDlgClosed; }};
  EXPECT_EQ(vdDlgShxToVcf(nullptr), 0);  // the window's close box
  ASSERT_EQ(messages.size(), 1u);  // the question only
  EXPECT_EQ(fs::last_write_time(vcf), written);
  EXPECT_TRUE(progress.empty());  // asked before anything was converted
  dlg_test::OnShown() = nullptr;

  // A file name that is no plain name is refused; nothing is written outside the folder.
  EXPECT_EQ(vdVcfOutputPath("../x"), "");
  EXPECT_EQ(vdSaveConvertedFont("..", {1, 2, 3}), 0);
  vdSetDialogProvider(nullptr);
  vdSetHostProvider(HostProvider{});
  unsetenv("DRAFCORE_FONT_DIR");
  reply = 6;
  fs::remove_all(folder);
}

// A loaded big font stays on show with the switch off (its path, its viewer)
// and is left out of the conversion; the message that the file was written
// names the file and the application, a "%s" of the typed file name kept as typed.
TEST(ShapeFont, BigFontSwitchedOffIsShownButNotConverted) {
  // A file of its own: the dialog keeps the font it last loaded from a path.
  const std::string main_path = TempFile("main.shx"), big_path = TempFile("big.shx");
  WriteBytes(main_path, ShapesFile(kFont));
  WriteBytes(big_path, BigFontFile());
  const fs::path folder = fs::path(TempFile("fonts")).parent_path() / "FONTS";
  setenv("DRAFCORE_FONT_DIR", folder.string().c_str(), 1);
  std::vector<std::string>& messages = dlg_test::CaptureMessages(kIdYes);
  vdSetHostString(139, "Wrote %s for %s.");
  vdSetDialogProvider(dlg_test::Scripted);
  auto viewer = [](CadDlgForm& f) {
    EXPECT_EQ(f.id, 1994);
    EXPECT_STREQ(dlg_test::Field(f, 1003)->label, "big.shx");
    EXPECT_STREQ(dlg_test::Field(f, 1004)->label, "2");  // the placeholder and 0x8141
    return 2;
  };
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         std::snprintf(dlg_test::Field(f, 102)->text, 256, "%s", main_path.c_str());
                         dlg_test::Field(f, 111)->value = 1;
                         return 111;
                       },
                       [&](CadDlgForm& f) {
                         for (int id : {112, 113, 114, 115, 131})
                           EXPECT_EQ(dlg_test::Field(f, id)->flags & CAD_DLG_READONLY, 0) << id;
                         std::snprintf(dlg_test::Field(f, 113)->text, 256, "%s", big_path.c_str());
                         return 116;
                       },
                       viewer,
                       [&](CadDlgForm& f) {
                         EXPECT_STREQ(dlg_test::Field(f, 115)->label, "2");
                         dlg_test::Field(f, 111)->value = 0;
                         return 111;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_STREQ(dlg_test::Field(f, 113)->text, big_path.c_str());
                         for (int id : {112, 113, 114, 115, 131})
                           EXPECT_EQ(dlg_test::Field(f, id)->flags & CAD_DLG_READONLY, CAD_DLG_READONLY) << id;
                         EXPECT_EQ(dlg_test::Field(f, 116)->flags & CAD_DLG_READONLY, 0);
                         return 116;
                       },
                       viewer,
                       [&](CadDlgForm& f) {
                         EXPECT_EQ(f.id, 1993);
                         std::snprintf(dlg_test::Field(f, 1007)->text, 256, "%s", "main%sonly");
                         return 1008;
                       },
                       [](CadDlgForm&) { return kVdDlgCancel; }};
  EXPECT_EQ(vdDlgShxToVcf(nullptr), 1);
  const fs::path vcf = folder / "main%sonly.vcf";
  ASSERT_TRUE(fs::exists(vcf));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Wrote " + vcf.string() + " for " + vdMessageTitle() + ".");
  CVecFont font(1, "", vcf.string());
  ASSERT_EQ(font.Open(), 1);
  CShapeFont main;
  ASSERT_EQ(main.Load(main_path.c_str()), 1);
  std::vector<uint16_t> codes, main_codes;
  font.GetCharCodes(&codes);
  for (const CShapeFont::Glyph& g : main.glyphs) main_codes.push_back(g.code);
  EXPECT_EQ(codes, main_codes);  // the main font's glyphs alone, no 0x8141
  vdSetHostString(139, nullptr);
  vdSetDialogProvider(nullptr);
  vdSetHostProvider(HostProvider{});
  unsetenv("DRAFCORE_FONT_DIR");
  fs::remove_all(folder);
}

// A main font that fails to load leaves the one loaded before on show, with
// its path, its count and the code page chosen for it.
TEST(ShapeFont, AFailedLoadKeepsTheFontShownBefore) {
  const std::string good = TempFile("kept.shx"), missing = TempFile("missing.shx");
  WriteBytes(good, ShapesFile(kFont));
  std::remove(missing.c_str());
  std::vector<std::string>& messages = dlg_test::CaptureMessages(kIdYes);
  vdSetDialogProvider(dlg_test::Scripted);
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         std::snprintf(dlg_test::Field(f, 102)->text, 256, "%s", good.c_str());
                         return 105;
                       },
                       [](CadDlgForm& f) {
                         EXPECT_EQ(f.id, 1994);
                         return 2;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_STREQ(dlg_test::Field(f, 102)->text, good.c_str());
                         dlg_test::Field(f, 103)->value = 2;
                         std::snprintf(dlg_test::Field(f, 102)->text, 256, "%s", missing.c_str());
                         return 105;
                       },
                       [&](CadDlgForm& f) {
                         EXPECT_EQ(f.id, 1993);  // no viewer for a font that did not load
                         EXPECT_STREQ(dlg_test::Field(f, 102)->text, good.c_str());
                         EXPECT_STREQ(dlg_test::Field(f, 104)->label, "7");
                         EXPECT_EQ(dlg_test::Field(f, 103)->value, 2);
                         return kVdDlgCancel;
                       }};
  EXPECT_EQ(vdDlgShxToVcf(nullptr), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(missing), std::string::npos) << messages[0];
  vdSetDialogProvider(nullptr);
  vdSetHostProvider(HostProvider{});
}

// The codes of a converted shape font: the lead byte is the code below 256,
// else its high byte; a single-byte page reads the lead byte alone, a
// double-byte page the lead byte's own character first, then the pair; what a
// page cannot give is 0.
TEST(ShapeFont, ConvertedCodesFollowLeadAndTrailBytes) {
  struct Case {
    uint16_t code;
    int page;
    uint16_t unicode;
  };
  for (const Case& c : {Case{0x41, 0, 0x41}, Case{0x1C0, 0, 0x1C0}, Case{0xC0, 1251, 0x410}, Case{0xC1C0, 1251, 0x411},
                        Case{0x41, 932, 0x41}, Case{0x8260, 932, 0xFF21}, Case{0x4142, 932, 0x41},
                        Case{0xB0A1, 936, 0x554A}, Case{0xFFFF, 932, 0}, Case{0x0041, 1253, 0x41}})
    EXPECT_EQ(vdShapeCodeToUnicode(c.code, c.page), c.unicode) << std::hex << c.code << " " << std::dec << c.page;
}

// A converted shape font keeps every glyph of the main font, also a second one
// of the same code, with the absolute value of its advance; the big font adds
// only codes the index does not hold, so its own placeholder (code 0) is left out.
TEST(ShapeFont, ConversionKeepsMainGlyphsAndSkipsKnownBigFontCodes) {
  CShapeFont main, big;
  auto glyph = [](uint16_t code, int16_t advance) {
    CShapeFont::Glyph g;
    g.code = code;
    g.advance = advance;
    g.counts = {2};
    g.xy = {0, 0, 7, 999};
    return g;
  };
  main.glyphs = {glyph(0, 900), glyph('A', -700), glyph('A', 500)};
  big.glyphs = {glyph(0, 900), glyph('A', 300), glyph(0x8140, 1000)};
  const std::vector<uint8_t> b = vdVcfFromShapeFont(main, &big, "two", 0, 0);
  ASSERT_GE(b.size(), 100u);
  ASSERT_EQ(b[56] | b[57] << 8, 4);  // 0, A, A, 8140
  auto code = [&](int i) { return b[size_t(100 + 6 * i)] | b[size_t(101 + 6 * i)] << 8; };
  EXPECT_EQ(code(0), 0);
  EXPECT_EQ(code(1), 'A');
  EXPECT_EQ(code(2), 'A');
  EXPECT_EQ(code(3), 0x8140);
  CVecFont font(1, std::make_shared<const std::vector<uint8_t>>(b), "two.vcf");
  ASSERT_EQ(font.Open(), 1);
  EXPECT_DOUBLE_EQ(font.GetCharWidth('A'), 0.7);  // the first "A", its advance made positive
  vdGlyph g;
  ASSERT_EQ(font.GetGlyph('A', &g), 1);
  EXPECT_NEAR(g.pts[1].x, 0.007, 1e-9);
  EXPECT_NEAR(g.pts[1].y, 0.999, 1e-9);
}
