#include "dialogs/dlg_fontconv.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "dialogs/dlg_fonts.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_glyph_cells.h"
#include "dialogs/dlg_test_script.h"
#include "drafcore.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "platform/system_faces.h"
#include "editor/text_layout.h"
#include "render/truetype_font.h"
#include "render/vector_font.h"

namespace fs = std::filesystem;

namespace fontconv_test {

using dlg_test::Field;

fs::path Folder(const char* name) {
  const fs::path f = fs::path(::testing::TempDir()) / ("fontconv-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(f);
  fs::create_directories(f);
  return f;
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint16_t U16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, size_t o) { return U16(b, o) | uint32_t(U16(b, o + 2)) << 16; }

// The record offset of each code of a file's index.
std::vector<std::pair<uint16_t, uint32_t>> IndexOf(const std::vector<uint8_t>& b) {
  std::vector<std::pair<uint16_t, uint32_t>> index;
  for (size_t i = 0, n = U16(b, 56); i < n; ++i) index.emplace_back(U16(b, 100 + 6 * i), U32(b, 100 + 6 * i + 2));
  return index;
}

// The BMP characters fontconfig finds in a face (its own reading of the
// character map), as "fc-query" prints them; empty when the tool is missing.
std::vector<uint16_t> FontconfigCodes(const std::string& path) {
  const auto run = lumetra::base::RunProcess({"fc-query", "--format", "%{charset}", path});
  std::vector<uint16_t> codes;
  if (!run.Succeeded()) return codes;
  std::istringstream ranges(run.output);
  std::string r;
  while (ranges >> r) {
    unsigned a = 0, z = 0;
    if (std::sscanf(r.c_str(), "%x-%x", &a, &z) == 1) z = a;
    for (unsigned c = a; c <= z && c <= 0xFFFF; ++c) codes.push_back(uint16_t(c));
  }
  return codes;
}

// The exact boxes (x0, y0, x1, y1) of the glyphs' outlines in font units, as
// FreeType measures the curves themselves.
std::vector<std::array<double, 4>> OutlineBoxes(const std::string& path, const std::vector<uint32_t>& codes) {
  std::vector<std::array<double, 4>> boxes;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return boxes;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
    for (uint32_t code : codes) {
      FT_BBox b{};
      if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0 ||
          FT_Outline_Get_BBox(&face->glyph->outline, &b) != 0)
        break;
      boxes.push_back({double(b.xMin), double(b.yMin), double(b.xMax), double(b.yMax)});
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return boxes;
}

// Messages answered with a fixed reply and kept, with the windows that own them.
std::vector<std::string> g_messages;
std::vector<CadHwnd> g_owners;
int g_reply = 6;
void ListenToMessages() {
  g_messages.clear();
  g_owners.clear();
  HostProvider host;
  host.message_box = [](CadHwnd owner, const char* text, const char*, uint32_t) {
    g_messages.push_back(text);
    g_owners.push_back(owner);
    return g_reply;
  };
  vdSetHostProvider(host);
  vdSetDialogProvider(dlg_test::Scripted);
}

int ItemOf(const CadDlgField* f, const std::string& text) {
  for (int i = 0; i < f->item_count; ++i)
    if (text == f->items[i]) return i;
  return -1;
}

uint32_t Pixel(const CadDlgField* pic, int x, int y) { return pic->pixels[size_t(y) * size_t(pic->width) + size_t(x)] & 0xFFFFFF; }

}  // namespace fontconv_test

// The TrueType converter on an installed face: the face chosen among the
// installed ones, its characters counted by Unicode block as fontconfig reads
// the face, a block chosen and a cell clicked, the glyphs drawn in the cells,
// and the written file read back by the engine's reader and drawn as a text.
TEST(TrueTypeConverter, WritesEveryCharacterOfAnInstalledFaceByBlock) {
  using namespace fontconv_test;
  vdTrueTypeFace dejavu;
  if (!vdMatchTrueTypeFace("DejaVu Sans", &dejavu) || dejavu.family != "DejaVu Sans") GTEST_SKIP() << "no DejaVu Sans";
  const fs::path folder = Folder("ttf");
  setenv("DRAFCORE_FONT_DIR", folder.string().c_str(), 1);
  ListenToMessages();
  g_reply = 6;
  std::vector<std::string> blockItems;
  std::string count;
  int cyrillic = 0;  // the index of U+0400 in the face's characters
  char clicked[32] = "";
  dlg_test::Steps() = {
      [&](CadDlgForm& f) {
        EXPECT_EQ(f.id, 1992);
        EXPECT_STREQ(Field(f, 1004)->label, "0");  // no face chosen yet
        EXPECT_EQ(Field(f, 1008)->flags & CAD_DLG_READONLY, CAD_DLG_READONLY);
        CadDlgField* faces = Field(f, 1002);
        faces->value = ItemOf(faces, dejavu.Title());
        EXPECT_GE(faces->value, 0);
        return 1002;
      },
      [&](CadDlgForm& f) {
        EXPECT_STREQ(Field(f, 1003)->label, "DejaVu Sans");
        EXPECT_STREQ(Field(f, 1005)->text, "DejaVu Sans");
        EXPECT_STREQ(Field(f, 1007)->text, "DejaVu Sans");
        count = Field(f, 1004)->label;
        const CadDlgField* blocks = Field(f, 1010);
        for (int i = 0; i < blocks->item_count; ++i) blockItems.push_back(blocks->items[i]);
        EXPECT_EQ(blocks->value, 0);
        // The first cell shows the face's first character, selected in red inside the grey frame.
        EXPECT_STREQ(Field(f, 1006)->label, "0020  (32)");
        EXPECT_STREQ(Field(f, 1012)->label, "1");
        EXPECT_STREQ(Field(f, 1009)->label, "0000 - 007F  Basic Latin");
        const CadDlgField* pic = Field(f, 101);
        const RECT first = vdGlyphCells::CellRect(101);
        EXPECT_EQ(Pixel(pic, first.left, first.top), 0x808080u);
        EXPECT_EQ(Pixel(pic, first.left + 1, first.top + 1), 0xFF0000u);
        EXPECT_EQ(Pixel(pic, first.left + 2, first.top + 2), 0xFFFFFFu);
        for (int i = 0; i < int(blockItems.size()); ++i)
          if (blockItems[size_t(i)].find("Cyrillic") != std::string::npos) Field(f, 1010)->value = i;
        return 1010;
      },
      [&](CadDlgForm& f) {
        // The block's first character is the first cell of the first shown row.
        EXPECT_STREQ(Field(f, 1006)->label, "0400  (1024)");
        EXPECT_EQ(Field(f, 1005)->flags & CAD_DLG_FOCUS, 0);
        EXPECT_STREQ(Field(f, 1009)->label, "0400 - 04FF  Cyrillic");
        EXPECT_GT(Field(f, 1001)->value, 0);
        cyrillic = std::atoi(Field(f, 1012)->label) - 1;
        // A click strictly inside the eighth cell selects it (second row, second column).
        const RECT r = vdGlyphCells::CellRect(108);
        std::snprintf(Field(f, 101)->text, 256, "click %d %d", int(r.left + 20), int(r.top + 20));
        return 101;
      },
      [&](CadDlgForm& f) {
        // Cyrillic is complete in the face: the code follows from the index.
        const unsigned code = 0x400 + (cyrillic / 6 * 6 + 7 - cyrillic);
        std::snprintf(clicked, sizeof clicked, "%04X  (%u)", code, code);
        EXPECT_STREQ(Field(f, 1006)->label, clicked);
        // The font name takes the keyboard after the pick.
        EXPECT_EQ(Field(f, 1005)->flags & CAD_DLG_FOCUS, CAD_DLG_FOCUS);
        // The glyph is drawn: black pixels inside the selected cell.
        const CadDlgField* pic = Field(f, 101);
        const RECT r = vdGlyphCells::CellRect(108);
        int black = 0;
        for (int y = r.top + 2; y < r.bottom - 2; ++y)
          for (int x = r.left + 2; x < r.right - 2; ++x) black += Pixel(pic, x, y) == 0;
        EXPECT_GT(black, 40);
        // A click on a cell's border selects nothing.
        std::snprintf(Field(f, 101)->text, 256, "click %d %d", int(r.left), int(r.top + 20));
        return 101;
      },
      [&](CadDlgForm& f) {
        EXPECT_STREQ(Field(f, 1006)->label, clicked);
        EXPECT_EQ(Field(f, 1005)->flags & CAD_DLG_FOCUS, 0);  // the border click picked nothing
        std::snprintf(Field(f, 1005)->text, 256, "%s", "Survey Sans");
        std::snprintf(Field(f, 1007)->text, 256, "%s", "survey");
        return 1008;
      },
      [](CadDlgForm&) { return kVdDlgCancel; }};
  // The progress line: each rounded percentage of the glyphs once, then of the records from 0.
  std::vector<std::string> progress;
  dlg_test::OnShown() = [&](const CadDlgForm& f) {
    for (int i = 0; i < f.field_count; ++i)
      if (f.fields[i].id == 1011) progress.push_back(f.fields[i].label);
  };
  // Opened over a window; its message boxes have no owner, as all of the engine's.
  CadHwnd parent = CadPlatWindowCreate(300, 200);
  EXPECT_EQ(vdDlgTtfToVcf(vdWnd(parent)), 1);
  CadPlatWindowDestroy(parent);
  dlg_test::OnShown() = nullptr;
  EXPECT_EQ(g_owners, std::vector<CadHwnd>(g_messages.size(), nullptr));
  const auto converting = std::find(progress.begin(), progress.end(), "Converting... 100%");
  ASSERT_NE(converting, progress.end());
  EXPECT_EQ(converting - progress.begin(), 100);  // 0 % to 100 %: the face has thousands of glyphs
  ASSERT_EQ(progress.end() - converting, 1 + 101);
  EXPECT_EQ(converting[1], "Saving... 0%");
  EXPECT_EQ(progress.back(), "Saving... 100%");
  ASSERT_EQ(g_messages.size(), 1u);  // written
  const fs::path vcf = folder / "survey.vcf";
  EXPECT_NE(g_messages[0].find(vcf.string()), std::string::npos);

  // Every BMP character the face has, by block, as fontconfig reads the face.
  std::vector<uint16_t> expected = FontconfigCodes(dejavu.path);
  const std::vector<uint8_t> b = Bytes(vcf);
  ASSERT_GT(b.size(), 100u);
  EXPECT_EQ(std::memcmp(b.data(), "VCFONT01", 8), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data()) + 8, "Survey Sans");
  const size_t n = U16(b, 56);
  EXPECT_EQ(std::to_string(n), count);
  EXPECT_EQ(U16(b, 58), 10000);
  EXPECT_EQ(U32(b, 60), 1u);
  EXPECT_EQ(U32(b, 64), 100 + 6 * n);
  EXPECT_EQ(U32(b, 68), 0u);
  std::vector<uint16_t> codes;
  CVecFont font(1, "", vcf.string());
  ASSERT_EQ(font.Open(), 1);
  font.GetCharCodes(&codes);
  ASSERT_EQ(codes.size(), n);
  if (!expected.empty()) {
    const std::vector<int> want = vdUnicodeBlockCounts(expected), got = vdUnicodeBlockCounts(codes);
    for (int k = 0; k < 101; ++k) EXPECT_EQ(got[size_t(k)], want[size_t(k)]) << kVdUnicodeBlocks[k].name;
  }
  // The combo holds "count   name" of every block the face has characters in.
  const std::vector<int> counts = vdUnicodeBlockCounts(codes);
  size_t item = 0;
  for (int k = 0; k < 101; ++k)
    if (counts[size_t(k)] > 0) {
      ASSERT_LT(item, blockItems.size());
      EXPECT_EQ(blockItems[item++], std::to_string(counts[size_t(k)]) + "   " + kVdUnicodeBlocks[k].name);
    }
  EXPECT_EQ(item, blockItems.size());
  EXPECT_EQ(counts[0], 95);  // U+0020..U+007E

  // Space and no-break space share one record; both codes stay in the index.
  const auto index = IndexOf(b);
  auto offset = [&](uint16_t code) {
    for (auto& [c, o] : index)
      if (c == code) return int64_t(o);
    return int64_t(-1);
  };
  EXPECT_GE(offset(0x20), 0);
  EXPECT_EQ(offset(0x20), offset(0xA0));

  // Outlines read back: the capital height is the text height, and each glyph's
  // bounds are those of the face's own outline (its exact curve box in font
  // units over the height of the "T").
  const std::vector<std::array<double, 4>> boxes = OutlineBoxes(dejavu.path, {'T', 'H', 'o', 'g', 0x416});
  ASSERT_EQ(boxes.size(), 5u);
  const double cap = boxes[0][3];
  EXPECT_GT(cap, 0);
  size_t k = 0;
  for (uint32_t code : {uint32_t('T'), uint32_t('H'), uint32_t('o'), uint32_t('g'), uint32_t(0x416)}) {
    vdGlyph g;
    ASSERT_EQ(font.GetGlyph(code, &g), 1) << code;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const MPOINT& p : g.pts) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    const std::array<double, 4>& want = boxes[k++];
    EXPECT_NEAR(x0, want[0] / cap, 0.005) << code;
    EXPECT_NEAR(y0, want[1] / cap, 0.005) << code;
    EXPECT_NEAR(x1, want[2] / cap, 0.005) << code;
    EXPECT_NEAR(y1, want[3] / cap, 0.005) << code;
  }
  EXPECT_NEAR(boxes[0][1], 0, 1e-9);  // the "T" stands on the baseline
  EXPECT_LT(boxes[3][1], 0);          // the "g" descends below it

  // A text drawn with the font: the font folder loaded, the text's box as wide as its advances.
  CFontList& list = vdFontList();
  list.SetFolders({folder.string()});
  ASSERT_EQ(list.LoadFonts(), 1);
  CVecFont* loaded = list.FindFont("survey.vcf", nullptr, 0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->file, "survey.vcf");
  MPOINT box[4];
  vdGetTextBox(MPOINT{0, 0, 0}, u"HoT", loaded->GetID(), 2.0, 1.0, 0.0, box);
  const double width = 2.0 * (loaded->GetCharWidth('H') + loaded->GetCharWidth('o') + loaded->GetCharWidth('T'));
  double left = 1e9, right = -1e9;
  for (const MPOINT& p : box) left = std::min(left, p.x), right = std::max(right, p.x);
  EXPECT_GT(right - left, 0.5 * width);
  EXPECT_LE(right - left, width + 1e-9);

  // The same file name again, answered No: the file stays as it was.
  const std::vector<uint8_t> before = Bytes(vcf);
  g_reply = 7;
  g_messages.clear();
  dlg_test::Steps() = {[&](CadDlgForm& f) {
                         CadDlgField* faces = Field(f, 1002);
                         faces->value = ItemOf(faces, dejavu.Title());
                         return 1002;
                       },
                       [](CadDlgForm& f) {
                         std::snprintf(Field(f, 1007)->text, 256, "%s", "survey");
                         return 1008;
                       },
                       [](CadDlgForm&) { return kVdDlgClosed; }};
  EXPECT_EQ(vdDlgTtfToVcf(nullptr), 0);  // the window's close box
  ASSERT_EQ(g_messages.size(), 1u);      // the question only
  EXPECT_EQ(Bytes(vcf), before);

  list.SetFolders({});
  list.LoadFonts();
  vdSetDialogProvider(nullptr);
  vdSetHostProvider(HostProvider{});
  unsetenv("DRAFCORE_FONT_DIR");
  g_reply = 6;
  fs::remove_all(folder);
}

// The default font: "romans" from the system's Arial (or its stand-in) with
// the 224 characters 32..255, written when the font folder holds no font, and
// the folder read again with "romans" the default font.
TEST(TrueTypeConverter, DefaultFontIsWrittenIntoAnEmptyFontFolder) {
  using namespace fontconv_test;
  vdTrueTypeFace arial;
  if (!vdMatchTrueTypeFace("Arial", &arial) && vdFallbackFontPath().empty()) GTEST_SKIP() << "no TrueType face";
  const fs::path folder = Folder("default") / "FONTS";  // made by the writer
  CFontList list;
  list.SetFolders({folder.string()});
  EXPECT_EQ(list.LoadFonts(), 0);
  list.EnsureDefaultFont();
  const fs::path romans = folder / "romans.vcf";
  ASSERT_TRUE(fs::exists(romans));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetDefaultFontName(), "romans");
  EXPECT_EQ(list.GetFont(0)->file, "romans.vcf");
  const std::vector<uint8_t> b = Bytes(romans);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data()) + 8, "romans");
  const auto index = IndexOf(b);
  ASSERT_EQ(index.size(), 224u);
  for (size_t i = 0; i < index.size(); ++i) EXPECT_EQ(index[i].first, 32 + i);
  vdGlyph g;
  EXPECT_EQ(list.GetFont(0)->GetGlyph('A', &g), 1);
  EXPECT_GT(g.pts.size(), 4u);

  // Written again over the file without asking; a file name that is no plain name is refused.
  EXPECT_EQ(vdMakeDefaultVcfIn(folder.string(), "Arial", "romans"), 1);
  EXPECT_EQ(vdMakeDefaultVcfIn(folder.string(), "Arial", "../romans"), 0);
  fs::remove_all(folder.parent_path());
}

// A face without characters gives a file of the header alone; a face that
// cannot be created gives its message and nothing.
TEST(TrueTypeConverter, EmptyAndMissingFaces) {
  using namespace fontconv_test;
  const std::vector<uint8_t> empty = vdWriteVcf("none", 10000, true, 0, {});
  ASSERT_EQ(empty.size(), 100u);
  EXPECT_EQ(U16(empty, 56), 0);
  EXPECT_EQ(U32(empty, 64), 100u);
  vdTtfFace face;
  EXPECT_FALSE(face.Open("/nonexistent/face.ttf"));
  const fs::path folder = Folder("missing");
  const fs::path junk = folder / "junk.ttf";
  std::ofstream(junk) << "not a font";
  EXPECT_FALSE(face.Open(junk.string()));
  setenv("DRAFCORE_FONT_DIR", folder.string().c_str(), 1);
  ListenToMessages();
  vdTrueTypeFace bad;
  bad.family = "junk";
  bad.path = junk.string();
  EXPECT_EQ(vdTtfToVcf(bad, "junk", "junk", {'A'}), 0);
  EXPECT_EQ(g_messages.size(), 1u);
  EXPECT_FALSE(fs::exists(folder / "junk.vcf"));
  // A face without characters: the header alone, its saving shown from 0.
  vdTrueTypeFace good;
  good.path = vdFallbackFontPath();
  if (!good.path.empty()) {
    std::vector<std::string> progress;
    dlg_test::OnShown() = [&](const CadDlgForm& f) {
      for (int i = 0; i < f.field_count; ++i)
        if (f.fields[i].id == 1011) progress.push_back(f.fields[i].label);
    };
    vdDlgForm form(1992, "Convert");
    form.Label(1011, " ");
    vdConvertProgress shown(nullptr, form);
    EXPECT_EQ(vdTtfToVcf(good, "none", "none", {}, &shown), 1);
    dlg_test::OnShown() = nullptr;
    EXPECT_EQ(progress, std::vector<std::string>{"Saving... 0%"});
    EXPECT_EQ(Bytes(folder / "none.vcf"), empty);
  }
  vdSetDialogProvider(nullptr);
  vdSetHostProvider(HostProvider{});
  unsetenv("DRAFCORE_FONT_DIR");
  fs::remove_all(folder);
}
