#include "editor/text_layout.h"
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/ent_text.h"
#include "drafcore.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "editor/dwg_edit.h"
#include "platform/gdi.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "render/vector_font.h"

namespace {

// A stroke font of the process font list: "A" and "B" a vertical stroke one unit
// high, one unit wide; the blank one unit wide; "W" one stroke of 250 points.
uint32_t FixtureFont() {
  static uint32_t id = 0;
  if (id) return id;
  std::vector<vdVcfGlyph> g(4);
  g[0].code = 'A';
  g[1].code = 'B';
  for (int i = 0; i < 2; ++i) {
    g[size_t(i)].advance = 1000;
    g[size_t(i)].height = 1000;
    g[size_t(i)].contours = {{{0, 0, true}, {0, 1000, true}}};
  }
  g[2].code = ' ';
  g[2].advance = 1000;
  g[3].code = 'W';
  g[3].advance = 1000;
  g[3].contours.resize(1);
  for (int i = 0; i < 250; ++i) g[3].contours[0].push_back({int16_t(i * 4), int16_t(i % 2 * 1000), true});
  auto image = std::make_shared<const std::vector<uint8_t>>(vdWriteVcf("fixture", 1000, false, 1, g));
  id = vdFontList().AddImage(image, "fixture.vcf")->GetID();
  return id;
}

struct Glyphs : vdGlyphSink {
  struct One {
    std::vector<MPOINT> pts;
    std::vector<int> counts;
    MPOINT box[5];
    bool filled;
    int color;
  };
  std::vector<One> got;
  std::vector<MPOINT> empty;
  void Glyph(const MPOINT* p, const int* c, int n, const MPOINT* box, bool filled, int color) override {
    One o;
    int total = 0;
    for (int i = 0; i < n; ++i) total += c[i];
    o.pts.assign(p, p + total);
    o.counts.assign(c, c + n);
    std::copy(box, box + 5, o.box);
    o.filled = filled;
    o.color = color;
    got.push_back(o);
  }
  void Empty(const MPOINT& base) override { empty.push_back(base); }
};

std::vector<vdParaEntry> Parse(const std::u16string& s, double h = 1) {
  static CVecFont fixed;  // the empty font: every character 0.85 wide
  std::vector<vdParaEntry> e;
  vdParseParagraphText(s, &e, &fixed, h, 1);
  return e;
}

}  // namespace

TEST(TextLayout, SingleLineCodes) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"%%c10 %%C", u"\u220510 \u2205"},
      {u"%%1234", u"{4"},        // character 123 and the digit
      {u"%%300", u"%%300"},      // out of range: as typed
      {u"%%d%%p%%%%%o", u"\u00b0\u00b1%"},
      {u"ab  \r\n", u"ab"},
      {u"   ", u""},
      {u"a\rb", u"ab"},
      {u"\\U+0041x", u"Ax"},
      {u"\\U+00G1", u"\\U+00G1"},
      {u"%%", u"%%"},
      {u"\\M+18260", u"\uFF21"},         // Shift-JIS lead and trail bytes
      {u"\\M+1ZZZZ", u"\\M+1ZZZZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(vdConvertTextCodes(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST(TextLayout, ParagraphCodes) {
  std::vector<vdParaEntry> e = Parse(u"\\H2x;A\\H2;B{\\H3;C}D\\C3;E\\C300;F", 1.5);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_FLOAT_EQ(e[0].height, 3);    // multiplied
  EXPECT_FLOAT_EQ(e[1].height, 2);    // set
  EXPECT_FLOAT_EQ(e[2].height, 3);
  EXPECT_FLOAT_EQ(e[3].height, 1.5);  // "}" restores the caller's height
  EXPECT_EQ(e[4].color, 3);
  EXPECT_EQ(e[5].color, 0);
  EXPECT_NEAR(e[1].x, 0.85 * 3, 1e-6);
  e = Parse(u"a\\Pb\\U+0041\\Qx\\A1;%%dz\\");
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(e[1].ch, 10);
  EXPECT_FLOAT_EQ(e[1].advance, 0);
  EXPECT_EQ(e[3].ch, u'A');
  EXPECT_EQ(e[4].ch, u'\\');  // an unknown code keeps the backslash and drops its letter
  EXPECT_EQ(e[5].ch, u'x');
  EXPECT_EQ(e[6].ch, 176);
  EXPECT_EQ(e[7].ch, u'z');
}

TEST(TextLayout, ParagraphLinesAndAttachment) {
  const double w = 0.85, gap = 0.667;
  // "aa bb cc" wrapped at 4: "bb" ends beyond 4 and moves down with "cc".
  std::vector<vdParaEntry> e = Parse(u"aa bb cc");
  vdLayoutParagraph(&e, 4, 1, 1, {10, 20, 0}, 0);
  EXPECT_EQ(e[2].line, 0);
  EXPECT_EQ(e[3].line, 1);
  EXPECT_EQ(e[7].line, 1);
  EXPECT_DOUBLE_EQ(e[3].x, 10);
  EXPECT_DOUBLE_EQ(e[0].y, 19);
  EXPECT_NEAR(e[3].y, 20 - 2 - gap, 1e-12);
  // Bottom-right (9, and 0 alike): the last baseline at the point, each line ending there.
  for (int attach : {9, 0}) {
    e = Parse(u"aa bb cc");
    vdLayoutParagraph(&e, 4, 1, attach, {10, 20, 0}, 0);
    EXPECT_NEAR(e[7].y, 20, 1e-12);
    EXPECT_NEAR(e[1].x + w, 10, 1e-6);
    EXPECT_NEAR(e[7].x + w, 10, 1e-6);
  }
  // Middle-centre.
  e = Parse(u"aa");
  vdLayoutParagraph(&e, 0, 1, 5, {0, 0, 0}, 0);
  EXPECT_NEAR(e[0].x, -w, 1e-6);
  EXPECT_NEAR(e[0].y, -0.5, 1e-12);
  // A word longer than the wrap width stays on its line.
  e = Parse(u"aaaaaa");
  vdLayoutParagraph(&e, 1, 1, 1, {0, 0, 0}, 0);
  EXPECT_EQ(e.back().line, 0);
  // A closing line break opens an empty last line that counts for bottom attachment.
  e = Parse(u"a\\P");
  vdLayoutParagraph(&e, 0, 1, 7, {0, 0, 0}, 0);
  EXPECT_NEAR(e[0].y, gap, 1e-12);
  // Rotation turns the lines about the insertion point.
  e = Parse(u"aa");
  vdLayoutParagraph(&e, 0, 1, 7, {0, 0, 0}, M_PI / 2);
  EXPECT_NEAR(e[1].x, 0, 1e-9);
  EXPECT_NEAR(e[1].y, w, 1e-6);
}

TEST(TextLayout, SingleLinePlacementAndFallbacks) {
  const uint32_t fixture = FixtureFont();
  CDwgEdit d(0);
  CTextStyle* st = d.AddTStyleNamed("Fix", "fixture.vcf", 1, 1);
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(st->m_fontId, fixture);
  CEntText t(1, 0);
  t.m_styleId = st->GetID();
  t.m_height = 2;
  t.m_width = 0.5;
  t.m_oblique = M_PI / 4;
  t.PutTextW(u"AB");
  t.PutPoint({10, 10, 0});
  t.PutAlign(1);  // baseline centre: the text is 2 x 2 x 0.5 = 2 wide
  Glyphs g;
  vdLayoutText(&d, &t, &g);
  ASSERT_EQ(g.got.size(), 2u);
  EXPECT_DOUBLE_EQ(g.got[0].pts[0].x, 9);
  EXPECT_DOUBLE_EQ(g.got[0].pts[1].x, 11);  // slanted by 45 degrees over the height of 2
  EXPECT_DOUBLE_EQ(g.got[0].pts[1].y, 12);
  EXPECT_DOUBLE_EQ(g.got[1].pts[0].x, 10);  // the pen moved by advance x height x width
  EXPECT_DOUBLE_EQ(g.got[0].box[2].x, 12);  // top-right: advance plus slant
  EXPECT_DOUBLE_EQ(g.got[0].box[3].x, 10);
  EXPECT_FALSE(g.got[0].filled);
  // Backward (2) mirrors in X; upside-down (4) in Y.
  t.m_oblique = 0;
  t.m_tflags = 2 | 4;
  g.got.clear();
  vdLayoutText(&d, &t, &g);
  EXPECT_DOUBLE_EQ(g.got[1].pts[1].x, g.got[0].pts[0].x - 1);
  EXPECT_DOUBLE_EQ(g.got[1].pts[1].y, 8);
  // Only blanks: one point at the base point. A missing style: the standard one, rebound.
  t.PutTextW(u"   ");
  t.m_styleId = 12345;
  vdLayoutText(&d, &t, &g);
  ASSERT_EQ(g.empty.size(), 1u);
  EXPECT_EQ(t.m_styleId, d.GetTStyleByID(kVdIdStandard)->GetID());
  // Arc text of one character sits at start + atan(height / radius) / 2.
  CEntText arc(2, 2);
  arc.m_styleId = st->GetID();
  arc.m_height = 1;
  arc.m_width = 1;
  arc.EditExtra().arc_radius = 10;
  arc.EditExtra().arc_sweep = 1;
  arc.PutTextW(u"A");
  arc.PutPoint({0, 0, 0});
  g.got.clear();
  vdLayoutText(&d, &arc, &g);
  ASSERT_EQ(g.got.size(), 1u);
  const double t0 = std::atan(0.1) / 2;
  // The glyph is centred on the radius: its stroke starts half an advance back.
  EXPECT_NEAR(g.got[0].pts[0].x, 10 * std::cos(t0) + 0.5 * std::sin(t0), 1e-9);
  EXPECT_NEAR(g.got[0].pts[0].y, 10 * std::sin(t0) - 0.5 * std::cos(t0), 1e-9);
  // The box of a string.
  MPOINT box[4];
  vdGetTextBox({0, 0, 0}, u"AB", FixtureFont(), 2, 1, 0, box);
  EXPECT_DOUBLE_EQ(box[2].x, 4);
  EXPECT_DOUBLE_EQ(box[2].y, 2);
  vdGetTextBox({5, 5, 0}, u"", FixtureFont(), 100, 1, 0, box);
  EXPECT_DOUBLE_EQ(box[0].x, 4);
}

TEST(TextLayout, LinetypeElementsCarryTheirGlyphs) {
  FixtureFont();
  CLinetype lt(7, "T", "t", "1,[fixture.vcf,T=AW,S=2,X=0.5],-0.5");
  lt.m_elems[0].flags |= 1;  // asks for filling: cleared by the stroke font
  // The drawing's linetype scale and the linetype's own scale both stretch the
  // dashes, the gaps, the glyphs and their offsets.
  for (const double own : {1.0, 2.0})
    for (const double drawing : {1.0, 3.0}) {
      lt.m_scale = own;
      const double k = own * drawing;
      std::vector<CDispLtype::Element> p = vdBuildLinetypePattern(&lt, drawing);
      ASSERT_EQ(p.size(), 2u);
      ASSERT_EQ(p[0].runs.size(), 2u);
      EXPECT_EQ(p[0].filled, 0);
      EXPECT_DOUBLE_EQ(p[0].length, k);
      EXPECT_DOUBLE_EQ(p[1].length, -0.5 * k);
      EXPECT_DOUBLE_EQ(p[0].shape[0].x, 0.5 * k);
      EXPECT_DOUBLE_EQ(p[0].shape[1].y, 2 * k);
      EXPECT_EQ(p[0].runs[1], 250);
    }
  CLinetype many(8, "M", "m", "1,[fixture.vcf,T=WWWWW],-0.5");
  std::vector<CDispLtype::Element> p = vdBuildLinetypePattern(&many, 1.0);
  EXPECT_EQ(p[0].shape.size(), 1000u);  // cut at 1000 points
  EXPECT_EQ(vdGetCharQuality(), 3);
}

TEST(TextLayout, TextsArePaintedWithTheirGlyphs) {
  const uint32_t fixture = FixtureFont();
  CDwgEdit d(0);
  CTextStyle* st = d.AddTStyleNamed("Fix", "fixture.vcf", 1, 1);
  ASSERT_EQ(st->m_fontId, fixture);
  CTextStyle* dv = d.AddTStyleNamed("DejaVu", "nosuchfont.ttf", 1, 1);  // falls back to DejaVu Sans
  CDisplay disp;
  disp.AddPage(1, "Model", 0, 0);
  disp.AddLayer(1, 7, 0, 0, 1, 1);
  HBITMAP bm = vdCreateBitmap32(101, 101, 0);
  HDC dc = vdCreateBitmapDC(bm);
  RECT client{0, 0, 101, 101};
  double view[4] = {0, 0, 100, 100};
  CEntText a(1, 0), i(2, 0);
  a.m_styleId = st->GetID();
  a.m_height = 40;
  a.m_width = 1;
  a.PutTextW(u"A");
  a.PutPoint({10, 10, 0});
  disp.BeginItem(1, &a, 1, 0, 0, 0);  // red
  vdRegenText(&d, &disp, &a);
  i.m_styleId = dv->GetID();
  i.m_height = 40;
  i.m_width = 1;
  i.PutTextW(u"I");
  i.PutPoint({50, 10, 0});
  disp.BeginItem(1, &i, 3, 0, 0, 0);  // green
  vdRegenText(&d, &disp, &i);
  disp.ComputePageExtents();
  ASSERT_EQ(disp.DrawPage(dc, &client, view, 1, 0, nullptr, nullptr, 1, 0, 1, nullptr), 1);
  auto at = [&](int x, int y) { return vdColorFromPixel(bm->pixels[size_t(y) * 101 + size_t(x)]); };
  EXPECT_EQ(at(10, 70), RGB(255, 0, 0));  // the stroke of "A" from y 10 to 50
  EXPECT_EQ(at(10, 55), RGB(255, 0, 0));
  EXPECT_EQ(at(20, 70), RGB(0, 0, 0));
  if (!vdFallbackFontPath().empty()) {
    // The filled "I" of DejaVu Sans: its stem's middle is lit.
    vdGlyph g;
    vdFontList().GetFont(dv->m_fontId)->GetGlyph('I', &g);
    double lo = 1e9, hi = -1e9;
    for (const MPOINT& p : g.pts) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    const int x = int(std::lround(50 + 40 * (lo + hi) / 2));
    EXPECT_EQ(at(x, 70), RGB(0, 255, 0));
    EXPECT_EQ(at(x, 95), RGB(0, 0, 0));  // below the baseline
  }
  DeleteDC(dc);
  DeleteObject(bm);
}

TEST(TextLayout, DrawingTextsArePaintedInTheCadWindow) {
  const uint32_t fixture = FixtureFont();
  CadDwg h = CadCreate(0);
  CadHwnd main = CadWndCreate(h, nullptr, 0, 0, 0, 200, 100);
  auto* d = vdDwg(h);
  CTextStyle* st = d->AddTStyleNamed("Fix", "fixture.vcf", 40, 1);
  ASSERT_EQ(st->m_fontId, fixture);
  CEntText* t = d->AddText({20, 10, 0}, "AA");
  ASSERT_NE(t, nullptr);
  t->m_styleId = st->GetID();
  t->m_height = 40;
  t->m_width = 1;
  t->m_oblique = 0;
  t->m_rotation = 0;
  t->PutAlign(0);
  CadEntityPutColor(vdToHandle(t), 1);
  CadRegen(h);
  CadViewRect(h, main, 0, 0, 199, 99);
  CadWinPaint(h, main);
  int w = 0, ht = 0;
  const uint32_t* px = CadPlatWindowPixels(main, &w, &ht, nullptr);
  ASSERT_EQ(w, 200);
  auto at = [&](int x, int y) { return px[size_t(y) * 200 + size_t(x)] & 0xFFFFFF; };
  EXPECT_EQ(at(20, 70), 0xFF0000u);  // the two strokes, one advance (40) apart, from y 10 to 50
  EXPECT_EQ(at(60, 70), 0xFF0000u);
  EXPECT_EQ(at(40, 70), 0u);
  EXPECT_EQ(at(20, 30), 0u);  // above the glyphs
  CadDelete(h);
  DestroyWindow(vdWnd(main));
}
