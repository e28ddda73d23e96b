// Multiline texts and raster clip boundaries read from the example drawings against
// their DXF twins (data/dwg/SOURCES.md item 3, data/dxf/SOURCES.md): the twins are
// the same save of each drawing, so the same handles name the same entities.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "entities/dimension_entities.h"
#include "entities/entity.h"
#include "entities/placed_entities.h"
#include "entities/text_entities.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using testing::example_twins;
using testing::Twins;

template <typename Record>
std::map<Handle, const Record*> records_of(const CadDocument& doc) {
  std::map<Handle, const Record*> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    if (const auto* r = doc.entity_at(i).get_if<Record>()) out[doc.entity_at(i).handle()] = r;
  }
  return out;
}

// Every MTEXT of the twins, in model space and in the dimension blocks, has the
// DWG's flow direction, line spacing and attachment: each twin holds eight texts
// that flow by their style (group 72 = 5), which the reader used to make left to
// right. The extents come in the record's order, height before width: the first
// text of the drawings (handle 179) is three lines of a wide paragraph.
TEST(DwgTwinFields, MTextsKeepFlowLineSpacingAndExtents) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg && t.dxf);
    const auto ours = records_of<MText>(*t.dwg);
    int compared = 0, by_style = 0;
    for (const auto& [h, twin] : records_of<MText>(*t.dxf)) {
      SCOPED_TRACE(h);
      auto it = ours.find(h);
      ASSERT_NE(it, ours.end());
      const MText& m = *it->second;
      EXPECT_EQ(m.drawing_direction, twin->drawing_direction);
      EXPECT_EQ(m.line_spacing_style, twin->line_spacing_style);
      EXPECT_DOUBLE_EQ(m.line_spacing_factor, twin->line_spacing_factor);
      EXPECT_EQ(m.attachment_point, twin->attachment_point);
      EXPECT_EQ(m.background_fill_flags, twin->background_fill_flags);
      EXPECT_NEAR(std::remainder(m.rotation - twin->rotation, 2 * M_PI), 0.0, 1e-12);
      if (m.rectangle_width > 0) EXPECT_LE(m.extents_width, m.rectangle_width + 1e-9);
      ++compared;
      by_style += m.drawing_direction == DrawingDirection::ByStyle;
    }
    EXPECT_GT(compared, 8);
    EXPECT_EQ(by_style, 8);
    const MText* first = ours.at(Handle{0x179});
    EXPECT_GT(first->extents_width, first->extents_height);
    EXPECT_GT(first->extents_height, 2 * first->height);
  }
}

// A polygonal clip boundary is held open in DWG and written closed in DXF, as the
// twins have it: the wipeouts of the examples have 12 and 4 corners in the DWG, 13
// and 5 vertices in example_<version>.dxf; the five images of 2018/Leader.dwg one
// vertex more in Leader.dxf. A boundary already closed gets no further vertex.
TEST(DwgTwinFields, PolygonalClipBoundariesAreWrittenClosed) {
  auto boundaries = [](const CadDocument& doc) {
    std::map<Handle, std::vector<Vector2>> out;
    for (const auto& [h, w] : records_of<Wipeout>(doc))
      if (w->clip_type == ClipType::Polygonal) out[h] = w->clip_boundary_vertices;
    for (const auto& [h, i] : records_of<RasterImage>(doc))
      if (i->clip_boundary.clip_type == ClipType::Polygonal) out[h] = i->clip_boundary.vertices;
    return out;
  };
  auto near = [](const std::vector<Vector2>& a, const std::vector<Vector2>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::abs(a[i].x - b[i].x) > 1e-12 || std::abs(a[i].y - b[i].y) > 1e-12) return false;
    return true;
  };
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"data/dwg/libredwg/example_2000.dwg", "data/dxf/libredwg/example_2000.dxf"},
      {"data/dwg/libredwg/example_2018.dwg", "data/dxf/libredwg/example_2018.dxf"},
      {"data/dwg/libredwg/2018/Leader.dwg", "data/dwg/libredwg/2018/Leader.dxf"}};
  for (const auto& [dwg_name, dxf_name] : pairs) {
    SCOPED_TRACE(dwg_name);
    const auto dwg = lumetra::testing::SharedFile(dwg_name);
    const auto dxf = lumetra::testing::SharedFile(dxf_name);
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared drawings not found";
    const std::optional<CadDocument> read = testing::read_dwg_file(dwg);
    const std::optional<CadDocument> twin = io::dxf::testing::read_corpus_dxf(dxf);
    ASSERT_TRUE(read && twin);
    const auto held = boundaries(*read);
    const auto expected = boundaries(*twin);
    ASSERT_EQ(held.size(), expected.size());
    ASSERT_GE(held.size(), 2u);
    for (const auto& [h, v] : held) {
      ASSERT_GE(v.size(), 3u);
      EXPECT_NE(v.front(), v.back()) << h;
    }
    const auto written = boundaries(io::dxf::testing::write_and_read(*read, DwgVersion::AC1018, false));
    for (const auto& [h, v] : expected) {
      ASSERT_TRUE(written.count(h)) << h;
      EXPECT_EQ(v.size(), held.at(h).size() + 1) << h;
      EXPECT_TRUE(near(written.at(h), v)) << h;
    }
    EXPECT_EQ(boundaries(io::dxf::testing::write_and_read(*twin, DwgVersion::AC1018, false)), expected);
  }
}

// The MTEXT fields read above go back into DWG as read: the texts of example_2018
// written in each version and read again keep their flow, spacing and extents; one
// given a background (flag 1, written from 2004; flag 0x10, written only for 2018),
// one made annotative and one with columns (2018 only) keep those too.
TEST(DwgTwinFields, MTextFieldsSurviveADwgWrite) {
  const Twins t = example_twins("2018");
  if (!t.dwg) GTEST_SKIP() << "shared example drawings not found";
  CadDocument doc = *t.dwg;
  std::vector<Handle> texts;
  for (const auto& [h, m] : records_of<MText>(doc)) texts.push_back(h);
  ASSERT_GE(texts.size(), 3u);
  MText& shaded = *doc.entity_mut(texts[0])->get_if<MText>();
  shaded.background_fill_flags = 1;
  shaded.background_scale = 1.25;
  shaded.background_color = Color::from_index(3);
  shaded.background_transparency = 0x02000040;
  MText& screened = *doc.entity_mut(texts[1])->get_if<MText>();
  screened.background_fill_flags = 0x10;
  screened.background_scale = 2.0;
  screened.is_annotative = true;
  MText& columned = *doc.entity_mut(texts[2])->get_if<MText>();
  columned.column_data = {2, 2, false, false, 40.0, 5.0, {12.5, 7.5}};
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    const auto got = records_of<MText>(*back);
    const bool r2018 = v == DwgVersion::AC1032;
    for (const auto& [h, m] : records_of<MText>(doc)) {
      SCOPED_TRACE(h);
      ASSERT_TRUE(got.count(h));
      const MText& g = *got.at(h);
      EXPECT_EQ(g.value, m->value);
      EXPECT_EQ(g.drawing_direction, m->drawing_direction);
      EXPECT_EQ(g.line_spacing_style, m->line_spacing_style);
      EXPECT_EQ(g.extents_width, m->extents_width);
      EXPECT_EQ(g.extents_height, m->extents_height);
      EXPECT_EQ(g.attachment_point, m->attachment_point);
      EXPECT_EQ(g.style, m->style);
      const bool background = v >= DwgVersion::AC1018 &&
                              ((m->background_fill_flags & 1) != 0 || (r2018 && m->background_fill_flags != 0));
      EXPECT_EQ(g.background_fill_flags, v >= DwgVersion::AC1018 ? m->background_fill_flags : 0);
      EXPECT_EQ(g.background_scale, background ? m->background_scale : 1.5);
      EXPECT_EQ(g.background_color, background ? m->background_color : Color{});
      EXPECT_EQ(g.background_transparency, background ? m->background_transparency : 0);
      EXPECT_EQ(g.is_annotative, r2018 && m->is_annotative);
      EXPECT_EQ(g.column_data, r2018 && !m->is_annotative ? m->column_data : MTextColumnData{});
    }
  }
}

// The solids and regions of the example drawings from R2007 on have the history
// references their DXF twins give (ezdxf reads the 3D solid's 350 as 2E4; the regions
// have none), and the wipeouts their display flags.
TEST(DwgTwinFields, ModelerHistoriesAndWipeoutFlagsAsTheTwins) {
  for (const char* version : {"2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg && t.dxf);
    const auto solids = records_of<Solid3D>(*t.dwg);
    ASSERT_EQ(solids.count(Handle{0x2E1}), 1u);
    EXPECT_EQ(solids.at(Handle{0x2E1})->history_handle, std::optional<Handle>(Handle{0x2E4}));
    const auto regions = records_of<Region>(*t.dwg);
    const auto twin_regions = records_of<Region>(*t.dxf);
    ASSERT_EQ(regions.size(), 2u);
    for (const auto& [h, r] : regions) {
      ASSERT_EQ(twin_regions.count(h), 1u) << h;
      EXPECT_EQ(r->history_handle, twin_regions.at(h)->history_handle) << h;
      EXPECT_FALSE(r->history_handle.has_value()) << h;
    }
    const auto wipeouts = records_of<Wipeout>(*t.dwg);
    const auto twin_wipeouts = records_of<Wipeout>(*t.dxf);
    ASSERT_EQ(wipeouts.size(), 2u);
    for (const auto& [h, w] : wipeouts) {
      ASSERT_EQ(twin_wipeouts.count(h), 1u) << h;
      EXPECT_EQ(w->flags.bits, twin_wipeouts.at(h)->flags.bits) << h;
    }
  }
}

// A dimension's flags byte has bit 0 set when its text stands at the default
// place: the nine dimensions of every example drawing carry that bit, and their
// twins (group 70 without 128) say none of the texts was placed by the user.
// A DWG written from them keeps the bit and the reading.
TEST(DwgTwinFields, DimensionTextsAtTheDefaultPlaceCarryFlagBitZero) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg && t.dxf);
    const auto ours = records_of<Dimension>(*t.dwg);
    int compared = 0;
    for (const auto& [h, twin] : records_of<Dimension>(*t.dxf)) {
      SCOPED_TRACE(h);
      auto it = ours.find(h);
      ASSERT_NE(it, ours.end());
      const DimensionBase& b = it->second->base();
      EXPECT_FALSE(twin->base().text_user_positioned);
      EXPECT_EQ(b.text_user_positioned, twin->base().text_user_positioned);
      EXPECT_EQ(b.dwg_flags_byte & 1, 1);
      ++compared;
    }
    EXPECT_GE(compared, 9);
    const auto again = testing::dwg_written_and_read(*t.dwg, DwgVersion::AC1032);
    ASSERT_TRUE(again);
    EXPECT_EQ(records_of<Dimension>(*again).size(), ours.size());
    for (const auto& [h, d] : records_of<Dimension>(*again)) {
      SCOPED_TRACE(h);
      EXPECT_FALSE(d->base().text_user_positioned);
      EXPECT_EQ(d->base().dwg_flags_byte & 1, 1);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
