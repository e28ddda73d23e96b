// The common data of entities read from newer drawings: from 2007 the material
// and shadow flags stand between the linetype and the plot-style flags, and the
// handles that follow come in that order. Line weights, transparencies, line types
// by flag and the entities' own drawings against the DXF twins; the bodies of
// viewports and polyface meshes likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "entities/block_entities.h"
#include "entities/curve_entities.h"
#include "entities/entity.h"
#include "entities/insert_entities.h"
#include "entities/polyline_entities.h"
#include "entities/viewport_light_entities.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tests/support/shared_data.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dwg {
namespace {

TEST(DwgEntityCommon, MaterialAndShadowFlagsComeBeforeThePlotStyle) {
  // librecad/dynblock_r2018.dwg (data/dwg/SOURCES.md): its texts on the layer
  // "labels" use the text style "labels", the drawing's $TEXTSTYLE; with the
  // flags read in the wrong order each one's handles slipped by one and the
  // style fell back to "Standard".
  const auto path = lumetra::testing::SharedFile("data/dwg/librecad/dynblock_r2018.dwg");
  if (path.empty()) GTEST_SKIP() << "shared drawing not found";
  const std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc);
  int labelled = 0, styled = 0;
  for (std::size_t i = 0; i < doc->entity_count(); ++i) {
    const auto* text = doc->entity_at(i).get_if<Text>();
    if (!text || text->common.layer != "labels") continue;
    ++labelled;
    styled += text->style == "labels";
  }
  ASSERT_GT(labelled, 0);
  EXPECT_EQ(styled, labelled);
}

// The attributes of inserts, through their owned list (2004 and later) and along
// the links from the first to the last (2000): the same tags, values, layers and
// placing (insertion point, height, rotation, width) as the DXF twins of the
// example drawings (data/dwg/SOURCES.md, data/dxf/SOURCES.md).
TEST(DwgEntityCommon, InsertsCarryTheirAttributes) {
  auto attributes = [](const CadDocument& doc) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < doc.entity_count(); ++i) {
      if (const auto* ins = doc.entity_at(i).get_if<Insert>()) {
        for (const AttributeEntity& a : ins->attributes) {
          std::ostringstream place;
          place.setf(std::ios::fixed);
          place.precision(6);
          place << " at " << a.insertion_point.x << "," << a.insertion_point.y << "," << a.insertion_point.z
                << " height " << a.height << " turned " << a.rotation << " width " << a.width_factor;
          out.push_back(ins->block_name + " " + a.tag + "=" + a.value + " on " + a.common.layer + place.str());
        }
      }
    }
    return out;
  };
  for (const char* version : {"2000", "2018"}) {
    SCOPED_TRACE(version);
    const auto [ours, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(ours && twin);
    const std::vector<std::string> expected = attributes(*twin);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(attributes(*ours), expected);
  }
}

// The example drawings and their twins (data/dwg/SOURCES.md, data/dxf/SOURCES.md)
// are one save: the same handles name the same entities.
using testing::example_twins;
using testing::Twins;

std::map<Handle, const Entity*> by_handle(const CadDocument& doc) {
  std::map<Handle, const Entity*> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) out[doc.entity_at(i).handle()] = &doc.entity_at(i);
  return out;
}

// Line weight, transparency, line type and the entity's own drawing (its size and
// head) as one text, for comparison. The twins' program leaves other bytes in a few
// padding places of the drawings, so only the head is compared byte for byte.
std::string common_text(const EntityCommon& c) {
  std::ostringstream s;
  s << "weight " << c.line_weight.to_code() << " transparency " << static_cast<int>(c.transparency.kind) << "/"
    << (c.transparency.kind == TransparencyKind::Explicit ? static_cast<int>(c.transparency.value) : 0)
    << " linetype '" << c.linetype << "' drawing " << (c.extras().graphic_data ? c.extras().graphic_data->size() : 0);
  if (c.extras().graphic_data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(c.extras().graphic_data->size(), 64); ++i)
      sum = sum * 31 + (*c.extras().graphic_data)[i];
    s << "#" << sum;
  }
  return s.str();
}

TEST(DwgEntityCommon, WeightsTransparenciesLinetypesAndDrawingsMatchTheTwins) {
  // example_2018.dxf: 58 entities of weight ByBlock, 123 ByBlock transparencies, 31
  // ByBlock and one Continuous line type by flag, six entities with their own drawing.
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg && t.dxf);
    const auto ours = by_handle(*t.dwg);
    int compared = 0, weighted = 0, drawn = 0;
    for (const auto& [h, twin] : by_handle(*t.dxf)) {
      auto it = ours.find(h);
      if (it == ours.end()) continue;
      ++compared;
      weighted += twin->common().line_weight.kind != LineWeightKind::ByLayer;
      drawn += twin->common().extras().graphic_data.has_value();
      EXPECT_EQ(common_text(it->second->common()), common_text(twin->common())) << "entity " << handle_hex(h);
    }
    EXPECT_GT(compared, 150);
    EXPECT_GT(weighted, 50);
    EXPECT_EQ(drawn, 6);
  }
}

TEST(DwgEntityCommon, ViewportsAndPolyfaceMeshesMatchTheTwins) {
  for (const char* version : {"2000", "2018"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg && t.dxf);
    const auto ours = by_handle(*t.dwg);
    int viewports = 0, meshes = 0;
    for (const auto& [h, twin] : by_handle(*t.dxf)) {
      auto it = ours.find(h);
      if (it == ours.end()) continue;
      if (const auto* b = twin->get_if<Viewport>()) {
        const auto* a = it->second->get_if<Viewport>();
        ASSERT_NE(a, nullptr);
        ++viewports;
        EXPECT_NEAR(a->center.x, b->center.x, 1e-9);
        EXPECT_NEAR(a->center.y, b->center.y, 1e-9);
        EXPECT_NEAR(a->width, b->width, 1e-9);
        EXPECT_NEAR(a->height, b->height, 1e-9);
        EXPECT_NEAR(a->view_height, b->view_height, 1e-9);
        EXPECT_NEAR(a->view_center.x, b->view_center.x, 1e-9);
        EXPECT_NEAR(a->lens_length, b->lens_length, 1e-9);
        EXPECT_EQ(a->view_direction, b->view_direction);
        EXPECT_EQ(a->snap_spacing, b->snap_spacing);
        EXPECT_EQ(a->circle_sides, b->circle_sides);
        EXPECT_EQ(a->ucs_per_viewport, b->ucs_per_viewport);
        EXPECT_EQ(a->ucs_x_axis, b->ucs_x_axis);
        EXPECT_EQ(a->status.is_on, true);
        EXPECT_GE(a->id, 1) << "a viewport of a paper space is numbered";
      }
      if (const auto* b = twin->get_if<PolyfaceMesh>()) {
        const auto* a = it->second->get_if<PolyfaceMesh>();
        ASSERT_NE(a, nullptr);
        ++meshes;
        ASSERT_EQ(a->vertices.size(), b->vertices.size());
        for (std::size_t i = 0; i < a->vertices.size(); ++i) {
          EXPECT_NEAR(a->vertices[i].location.x, b->vertices[i].location.x, 1e-9);
          EXPECT_NEAR(a->vertices[i].location.y, b->vertices[i].location.y, 1e-9);
          EXPECT_EQ(a->vertices[i].common.layer, b->vertices[i].common.layer);
        }
        ASSERT_EQ(a->faces.size(), b->faces.size());
        for (std::size_t i = 0; i < a->faces.size(); ++i) {
          const PolyfaceFace &fa = a->faces[i], &fb = b->faces[i];
          EXPECT_EQ(std::vector<int>({fa.index1, fa.index2, fa.index3, fa.index4}),
                    std::vector<int>({fb.index1, fb.index2, fb.index3, fb.index4}));
          EXPECT_EQ(fa.common.layer, fb.common.layer);
        }
      }
    }
    EXPECT_EQ(viewports, 2);
    EXPECT_EQ(meshes, 1);
  }
}

// Splines keep their form, fit points and flags as the twins hold them; written as
// DXF, the viewports of a layout block carry the paper-space flag, as in the twins
// (one of the two viewports of each example lies in *Paper_Space0).
TEST(DwgEntityCommon, SplinesAndLayoutViewportsMatchTheTwins) {
  for (const char* version : {"2000", "2007", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg && t.dxf);
    const auto ours = by_handle(*t.dwg);
    int splines = 0;
    for (const auto& [h, twin] : by_handle(*t.dxf)) {
      const auto* b = twin->get_if<Spline>();
      auto it = ours.find(h);
      if (b == nullptr || it == ours.end()) continue;
      const auto* a = it->second->get_if<Spline>();
      ASSERT_NE(a, nullptr);
      ++splines;
      EXPECT_EQ(a->degree, b->degree);
      EXPECT_EQ(a->flags.closed, b->flags.closed);
      EXPECT_EQ(a->flags.periodic, b->flags.periodic);
      ASSERT_EQ(a->fit_points.size(), b->fit_points.size());
      for (std::size_t i = 0; i < a->fit_points.size(); ++i) EXPECT_NEAR(a->fit_points[i].x, b->fit_points[i].x, 1e-9);
    }
    EXPECT_EQ(splines, 2);
    auto written = io::dxf::write_dxf_bytes(*t.dwg);
    ASSERT_TRUE(std::holds_alternative<std::string>(written));
    int viewports = 0, flagged = 0;
    bool in_viewport = false;
    for (const auto& [code, value] : io::dxf::testing::text_dxf_pairs(std::get<std::string>(written))) {
      if (code == 0) {
        in_viewport = value == "VIEWPORT";
        viewports += in_viewport;
      } else if (in_viewport && code == 67 && io::dxf::str_trim(value) == "1") {
        ++flagged;
      }
    }
    EXPECT_EQ(viewports, 2);
    EXPECT_EQ(flagged, 2);
  }
}

// Up to 2004 a block's insertion units stand in its "DesignCenter Data" extended
// data; the example blocks are in units 4 (millimetres), as the twins' data says.
TEST(DwgEntityCommon, OlderBlocksTakeTheirUnitsFromTheirExtendedData) {
  for (const char* version : {"2000", "2004"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg);
    const BlockRecord* block = t.dwg->block_records.get("bloko");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->insert_units, 4);
  }
}

TEST(DwgEntityCommon, LayersKeepTheirWeightPlotFlagAndExtensionDictionary) {
  // example_2000.dxf and example_2018.dxf: every layer of weight Default;
  // "Defpoints" is not plotted; the layers "0", "Tavolo 2" and "Tavolo 3" own an
  // extension dictionary; the 2000 drawing describes its lights layer.
  for (const char* version : {"2000", "2018"}) {
    SCOPED_TRACE(version);
    const Twins t = example_twins(version);
    if (!t.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(t.dwg && t.dxf);
    if (std::string(version) == "2000") {
      const LayerRecord* lights = t.dwg->layers.get("ADSK_SYSTEM_LIGHTS");
      ASSERT_NE(lights, nullptr);
      EXPECT_EQ(lights->description, "Special layer for Autodesk lights, do not use");
    }
    int dictionaries = 0;
    for (const auto& e : t.dxf->layers) {
      const LayerRecord* ours = t.dwg->layers.get(e.record.name);
      ASSERT_NE(ours, nullptr) << e.record.name;
      EXPECT_EQ(ours->line_weight, e.record.line_weight) << e.record.name;
      EXPECT_EQ(ours->plot, e.record.plot) << e.record.name;
      const auto x = t.dxf->xdictionary_of(e.record.handle);
      EXPECT_EQ(t.dwg->xdictionary_of(ours->handle), x) << e.record.name;
      if (x) {
        ++dictionaries;
        EXPECT_NE(t.dwg->object(*x), nullptr) << e.record.name;
        EXPECT_EQ(t.dwg->xdictionary_map.count(ours->handle), 1u) << e.record.name;
      }
    }
    EXPECT_EQ(dictionaries, 3);
  }
}

TEST(DwgEntityCommon, LineWeightIndicesMapToWidths) {
  const std::pair<int, LineWeight> cases[] = {
      {29, LineWeight::by_layer()},       {28, LineWeight::by_layer()}, {30, LineWeight::by_block()},
      {31, LineWeight::default_weight()}, {25, LineWeight::default_weight()},
      {7, LineWeight::width(25)},         {0, LineWeight::width(0)},    {23, LineWeight::width(211)},
      {200, LineWeight::default_weight()},
  };
  for (const auto& [index, weight] : cases) EXPECT_EQ(LineWeight::from_dwg_index(static_cast<std::uint8_t>(index)), weight) << index;
}

}  // namespace
}  // namespace dwgforge::io::dwg
