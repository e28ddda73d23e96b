// dwgforge's DWG reader on the drawings of the shared data (shared/data/dwg).
// Figures from shared/data/dwg/SOURCES.md: GDAL's autotest expectations for its
// R2000 files, ezdxf's loader test for 807_1.dwg, and the DXF twins of
// LibreDWG's example_<version>.dwg in shared/data/dxf/libredwg, read with
// dwgforge's DXF reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "objects/stub_records.h"
#include "objects/unknown_object.h"
#include "io/dxf/reader/dxf_reader.h"
#include "tests/support/shared_data.h"

namespace lumetra::realfiles {
namespace {

namespace fs = std::filesystem;
using dwgforge::CadDocument;
using dwgforge::CadError;
using dwgforge::EntityKind;

std::vector<std::uint8_t> SlurpBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::variant<CadDocument, CadError> ReadDwg(std::vector<std::uint8_t> bytes) {
  dwgforge::io::dwg::DwgReader reader;
  reader.data = std::move(bytes);
  auto read = dwgforge::io::dwg::read_dwg_document(reader);
  if (auto* e = std::get_if<CadError>(&read)) return *e;
  return std::move(std::get<0>(read).first);
}

std::optional<CadDocument> ReadDwgFile(const fs::path& path) {
  auto read = ReadDwg(SlurpBytes(path));
  if (auto* e = std::get_if<CadError>(&read)) {
    ADD_FAILURE() << path << ": " << dwgforge::format_error(*e);
    return std::nullopt;
  }
  return std::move(std::get<CadDocument>(read));
}

std::optional<CadDocument> ReadDxfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto opened = dwgforge::io::dxf::open_dxf_stream(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  if (auto* e = std::get_if<CadError>(&opened)) {
    ADD_FAILURE() << path << ": " << e->text;
    return std::nullopt;
  }
  auto read = dwgforge::io::dxf::read_dxf_file(std::move(std::get<dwgforge::io::dxf::DxfStream>(opened)));
  if (auto* e = std::get_if<CadError>(&read)) {
    ADD_FAILURE() << path << ": " << e->text;
    return std::nullopt;
  }
  return std::move(std::get<CadDocument>(read));
}

template <typename Record>
std::vector<const Record*> All(const CadDocument& doc) {
  std::vector<const Record*> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    if (const auto* r = doc.entity_at(i).get_if<Record>()) out.push_back(r);
  }
  return out;
}

TEST(DwgRealFiles, GdalR2000Geometries) {
  // GDAL autotest ogr_cad.py: POINT (50 50 0); LINESTRING (50 50 0, 100 100 0).
  LUMETRA_REQUIRE_SHARED(point_file, "data/dwg/gdal_cad/point2d_r2000.dwg");
  auto doc = ReadDwgFile(point_file);
  ASSERT_TRUE(doc);
  auto points = All<dwgforge::Point>(*doc);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0]->location.x, 50.0);
  EXPECT_EQ(points[0]->location.y, 50.0);
  EXPECT_EQ(points[0]->location.z, 0.0);

  doc = ReadDwgFile(point_file.parent_path() / "line_r2000.dwg");
  ASSERT_TRUE(doc);
  auto lines = All<dwgforge::Line>(*doc);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::make_tuple(lines[0]->start.x, lines[0]->start.y, lines[0]->start.z), std::make_tuple(50.0, 50.0, 0.0));
  EXPECT_EQ(std::make_tuple(lines[0]->end.x, lines[0]->end.y, lines[0]->end.z), std::make_tuple(100.0, 100.0, 0.0));

  // triple_circles_r2000.dwg: layers "0", "1", "2", one circle each, thickness 1.2, 0.8, 1.8.
  doc = ReadDwgFile(point_file.parent_path() / "triple_circles_r2000.dwg");
  ASSERT_TRUE(doc);
  std::map<std::string, double> thickness;
  for (const auto* c : All<dwgforge::Circle>(*doc)) thickness[c->common.layer] = c->thickness;
  ASSERT_EQ(thickness.size(), 3u);
  EXPECT_DOUBLE_EQ(thickness["0"], 1.2);
  EXPECT_DOUBLE_EQ(thickness["1"], 0.8);
  EXPECT_DOUBLE_EQ(thickness["2"], 1.8);

  // ellipse_r2000.dwg: one ellipse on layer "0".
  doc = ReadDwgFile(point_file.parent_path() / "ellipse_r2000.dwg");
  ASSERT_TRUE(doc);
  auto ellipses = All<dwgforge::Ellipse>(*doc);
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0]->common.layer, "0");
}

TEST(DwgRealFiles, GdalR2000CyrillicTextMTextAndAttributeDefinition) {
  // text_mtext_attdef_r2000.dwg: TEXT "Русские буквы" at (0.7413 1.7794), MTEXT
  // "English letters" at (2.8139 5.7963), ATTDEF "TESTTAG" at
  // (4.98953601938918 2.62670161690571).
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/gdal_cad/text_mtext_attdef_r2000.dwg");
  auto doc = ReadDwgFile(file);
  ASSERT_TRUE(doc);
  auto texts = All<dwgforge::Text>(*doc);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->value, "Русские буквы");
  EXPECT_NEAR(texts[0]->insertion_point.x, 0.7413, 5e-5);
  EXPECT_NEAR(texts[0]->insertion_point.y, 1.7794, 5e-5);
  auto mtexts = All<dwgforge::MText>(*doc);
  ASSERT_EQ(mtexts.size(), 1u);
  EXPECT_NE(mtexts[0]->value.find("English letters"), std::string::npos) << mtexts[0]->value;
  EXPECT_NEAR(mtexts[0]->insertion_point.x, 2.8139, 5e-5);
  EXPECT_NEAR(mtexts[0]->insertion_point.y, 5.7963, 5e-5);
  auto attdefs = All<dwgforge::AttributeDefinition>(*doc);
  ASSERT_EQ(attdefs.size(), 1u);
  EXPECT_EQ(attdefs[0]->tag, "TESTTAG");
  EXPECT_NEAR(attdefs[0]->insertion_point.x, 4.98953601938918, 1e-12);
  EXPECT_NEAR(attdefs[0]->insertion_point.y, 2.62670161690571, 1e-12);
}

TEST(DwgRealFiles, EzdxfClassSection) {
  // ezdxf test_807_dwg_loader_basics.py: 15 classes; 500 is ACDBDICTIONARYWDFLT, 514 LAYOUT.
  // The document also lists the standard classes the file lacks, numbered after
  // the file's own: the file's count is the read summary's.
  LUMETRA_REQUIRE_SHARED(file, "data/dwg/ezdxf/807_1.dwg");
  dwgforge::io::dwg::DwgReader reader;
  reader.data = SlurpBytes(file);
  auto read = dwgforge::io::dwg::read_dwg_document(reader);
  ASSERT_FALSE(std::holds_alternative<CadError>(read));
  const auto& [doc, summary] = std::get<0>(read);
  EXPECT_EQ(summary.file_classes, 15u);
  std::map<int, std::string> by_number;
  for (const auto& c : doc.classes) by_number[c.class_number] = c.dxf_name;
  EXPECT_EQ(by_number[500], "ACDBDICTIONARYWDFLT");
  EXPECT_EQ(by_number[514], "LAYOUT");
}

// Kind and layer of every entity whose kind the DXF reader decodes, and the
// defining points of the simple kinds, rounded to the twin's printed precision.
struct Inventory {
  std::map<std::pair<std::string, std::string>, int> counts;  // (kind, layer)
  std::vector<std::tuple<int, long long, long long, long long>> points;
};

long long Round(double v) { return std::llround(v * 1e6); }

Inventory Take(const CadDocument& doc, const std::vector<EntityKind>& kinds, bool model_space_only = false) {
  Inventory inv;
  std::set<dwgforge::Handle> model;
  if (model_space_only) {
    for (const char* name : {"*Model_Space", "*MODEL_SPACE"}) {
      if (const auto* b = doc.block_records.get(name)) model.insert(b->entity_handles.begin(), b->entity_handles.end());
    }
  }
  static const char* const kNames[] = {"Point", "Line", "Circle", "Arc", "Ellipse", "Polyline", "Polyline2D",
                                       "Polyline3D", "LwPolyline", "Text", "MText", "Spline", "Helix",
                                       "Dimension", "Hatch", "Solid", "Face3D", "Insert"};
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const dwgforge::Entity& e = doc.entity_at(i);
    if (std::find(kinds.begin(), kinds.end(), e.kind()) == kinds.end()) continue;
    if (model_space_only && model.count(e.common().handle) == 0) continue;
    const auto k = static_cast<std::size_t>(e.kind());
    const std::string name = k < std::size(kNames) ? kNames[k] : std::to_string(k);
    ++inv.counts[{name, e.common().layer}];
    auto add = [&](const dwgforge::Vector3& p) {
      inv.points.emplace_back(static_cast<int>(k), Round(p.x), Round(p.y), Round(p.z));
    };
    if (const auto* p = e.get_if<dwgforge::Point>()) add(p->location);
    if (const auto* l = e.get_if<dwgforge::Line>()) add(l->start), add(l->end);
    if (const auto* c = e.get_if<dwgforge::Circle>()) add(c->center);
    if (const auto* a = e.get_if<dwgforge::Arc>()) add(a->center);
    if (const auto* s = e.get_if<dwgforge::Solid>()) add(s->first_corner), add(s->third_corner);
    if (const auto* in = e.get_if<dwgforge::Insert>()) add(in->insert_point);
    if (const auto* lw = e.get_if<dwgforge::LwPolyline>()) {
      for (const auto& v : lw->vertices) add({v.location.x, v.location.y, 0.0});
    }
    if (const auto* d = e.get_if<dwgforge::Dimension>()) {
      add(d->base().definition_point);
      if (const auto* arc = std::get_if<dwgforge::DimensionArc>(&d->kind)) {
        add(arc->center_point);
        add({arc->arc_start_parameter, arc->arc_end_parameter, 0.0});
      }
    }
    if (const auto* m = e.get_if<dwgforge::MLine>()) {
      for (const auto& v : m->vertices) add(v.position);
    }
    if (const auto* l = e.get_if<dwgforge::Leader>()) {
      for (const auto& v : l->vertices) add(v);
    }
    if (const auto* h = e.get_if<dwgforge::Hatch>()) {
      add({h->pattern_angle, h->pattern_scale, static_cast<double>(h->pattern.lines.size())});
      for (const auto& path : h->paths) {
        for (const auto& edge : path.edges) {
          if (const auto* le = std::get_if<dwgforge::LineEdge>(&edge)) add({le->start.x, le->start.y, 1.0});
          if (const auto* ae = std::get_if<dwgforge::CircularArcEdge>(&edge)) add({ae->center.x, ae->center.y, ae->radius});
          if (const auto* pe = std::get_if<dwgforge::PolylineEdge>(&edge)) {
            for (const auto& v : pe->vertices) add(v);
          }
        }
      }
    }
  }
  std::sort(inv.points.begin(), inv.points.end());
  return inv;
}

// Each block reference's place, scales, rotation, extrusion and array, rounded as the
// points are; sorted.
std::vector<std::vector<long long>> InsertPlacements(const CadDocument& doc) {
  std::vector<std::vector<long long>> out;
  for (const auto* in : All<dwgforge::Insert>(doc)) {
    out.push_back({Round(in->insert_point.x), Round(in->insert_point.y), Round(in->insert_point.z),
                   Round(in->x_scale), Round(in->y_scale), Round(in->z_scale), Round(in->rotation),
                   Round(in->normal.x), Round(in->normal.y), Round(in->normal.z), in->column_count, in->row_count,
                   Round(in->column_spacing), Round(in->row_spacing)});
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DwgRealFiles, ExamplesMatchTheirDxfTwins) {
  // LibreDWG's example_<version>.dwg against example_<version>.dxf (the same
  // drawing saved as DXF): the same entities by kind and layer, at the same places,
  // and the block references with the same scales, rotation, extrusion and array.
  const std::vector<EntityKind> kinds = {EntityKind::Point,  EntityKind::Line,   EntityKind::Circle,
                                         EntityKind::Arc,    EntityKind::Ellipse, EntityKind::LwPolyline,
                                         EntityKind::Text,   EntityKind::MText,  EntityKind::Solid,
                                         EntityKind::Face3D, EntityKind::Insert, EntityKind::Polyline3D,
                                         EntityKind::Ray,    EntityKind::XLine,  EntityKind::AttributeDefinition,
                                         EntityKind::Hatch,  EntityKind::MLine,  EntityKind::Dimension};
  int compared = 0;
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    const fs::path dwg = testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const fs::path dxf = testing::SharedFile(std::string("data/dxf/libredwg/example_") + version + ".dxf");
    if (dwg.empty() || dxf.empty()) continue;
    auto from_dwg = ReadDwgFile(dwg);
    auto from_dxf = ReadDxfFile(dxf);
    ASSERT_TRUE(from_dwg && from_dxf) << version;
    const Inventory a = Take(*from_dwg, kinds);
    const Inventory b = Take(*from_dxf, kinds);
    EXPECT_EQ(a.counts, b.counts) << "example_" << version;
    EXPECT_EQ(a.points, b.points) << "example_" << version;
    EXPECT_EQ(InsertPlacements(*from_dwg), InsertPlacements(*from_dxf)) << "example_" << version;
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no example drawings in the shared data";
}

TEST(DwgRealFiles, OlderDrawingsMatchTheirDxfTwins) {
  // LibreDWG's R11 drawings of entities-2d.scr / entities-3d.scr with the DXF saved
  // beside them, and its R13/R14 example and v.dwg drawings with their DXF twins.
  // Model space only, inserts left out: the R13/R14 twins hold the table and the
  // multileader as inserts of blocks of their own. The R11 drawings' layer, linetype
  // and text style tables, read from their fixed-size records, match too.
  const std::vector<EntityKind> kinds = {EntityKind::Point,  EntityKind::Line,   EntityKind::Circle,
                                         EntityKind::Arc,    EntityKind::Text,   EntityKind::Solid,
                                         EntityKind::Face3D, EntityKind::AttributeDefinition,
                                         EntityKind::Ellipse, EntityKind::Ray,   EntityKind::XLine,
                                         EntityKind::MText,  EntityKind::Polyline3D, EntityKind::MLine};
  const std::pair<const char*, const char*> twins[] = {
      {"data/dwg/libredwg/r11/entities-2d.dwg", "data/dwg/libredwg/r11/entities-2d.dxf"},
      {"data/dwg/libredwg/r11/entities-3d.dwg", "data/dwg/libredwg/r11/entities-3d.dxf"},
      {"data/dwg/libredwg/example_r13.dwg", "data/dxf/libredwg/example_r13.dxf"},
      {"data/dwg/libredwg/example_r14.dwg", "data/dxf/libredwg/example_r14.dxf"},
      {"data/dwg/libredwg/r14/v.dwg", "data/dwg/libredwg/r13/v.dxf"},
  };
  auto layers = [](const CadDocument& d) {
    std::map<std::string, std::tuple<int, int, std::string, bool>> out;
    for (const auto& e : d.layers) out[e.record.name] = {static_cast<int>(e.record.color.kind), e.record.color.index, e.record.linetype, e.record.off};
    return out;
  };
  auto line_types = [](const CadDocument& d) {
    std::map<std::string, std::tuple<std::string, double, std::vector<double>>> out;
    for (const auto& e : d.line_types) {
      std::vector<double> dashes;
      for (const auto& el : e.record.elements) dashes.push_back(el.length);
      out[e.record.name] = {e.record.description, e.record.pattern_length, dashes};
    }
    return out;
  };
  auto styles = [](const CadDocument& d) {
    std::map<std::string, std::tuple<double, double, double, std::string, int>> out;
    for (const auto& e : d.text_styles) {
      const auto& r = e.record;
      out[r.name] = {r.height, r.width_factor, std::round(r.oblique_angle * 1e9) / 1e9, r.font_file, r.generation_flags};
    }
    return out;
  };
  int compared = 0;
  for (const auto& [dwg_name, dxf_name] : twins) {
    const fs::path dwg = testing::SharedFile(dwg_name);
    const fs::path dxf = testing::SharedFile(dxf_name);
    if (dwg.empty() || dxf.empty()) continue;
    auto from_dwg = ReadDwgFile(dwg);
    auto from_dxf = ReadDxfFile(dxf);
    ASSERT_TRUE(from_dwg && from_dxf) << dwg_name;
    const Inventory a = Take(*from_dwg, kinds, true);
    const Inventory b = Take(*from_dxf, kinds, true);
    EXPECT_EQ(a.counts, b.counts) << dwg_name;
    EXPECT_EQ(a.points, b.points) << dwg_name;
    EXPECT_FALSE(a.points.empty()) << dwg_name;
    if (std::string_view(dwg_name).find("/r11/") != std::string_view::npos) {
      EXPECT_EQ(layers(*from_dwg), layers(*from_dxf)) << dwg_name;
      EXPECT_EQ(line_types(*from_dwg), line_types(*from_dxf)) << dwg_name;
      EXPECT_EQ(styles(*from_dwg), styles(*from_dxf)) << dwg_name;
      EXPECT_FALSE(layers(*from_dwg).empty()) << dwg_name;
    }
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no older drawings in the shared data";
}

TEST(DwgRealFiles, LeaderMatchesItsDxfTwin) {
  // LibreDWG's 2018/Leader.dwg and the Leader.dxf saved beside it.
  const fs::path dwg = testing::SharedFile("data/dwg/libredwg/2018/Leader.dwg");
  const fs::path dxf = testing::SharedFile("data/dwg/libredwg/2018/Leader.dxf");
  if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "Leader drawing not in the shared data";
  auto from_dwg = ReadDwgFile(dwg);
  auto from_dxf = ReadDxfFile(dxf);
  ASSERT_TRUE(from_dwg && from_dxf);
  const std::vector<EntityKind> kinds = {EntityKind::Leader, EntityKind::Line, EntityKind::LwPolyline};
  // The geometry only: the drawing holds two layers named "0", which the twin's
  // writer told apart as "0 @ 1".
  const Inventory a = Take(*from_dwg, kinds);
  const Inventory b = Take(*from_dxf, kinds);
  EXPECT_EQ(a.points, b.points);
  EXPECT_FALSE(a.points.empty());
  // The leader's settings and its plane as its twin states them; an R2018 record
  // carries no annotation box, so the box keeps its default size.
  const auto* ld = from_dwg->entity(0x72E) ? from_dwg->entity(0x72E)->get_if<dwgforge::Leader>() : nullptr;
  const auto* lx = from_dxf->entity(0x72E) ? from_dxf->entity(0x72E)->get_if<dwgforge::Leader>() : nullptr;
  ASSERT_TRUE(ld != nullptr && lx != nullptr);
  EXPECT_EQ(ld->dimension_style, "Annotative");
  EXPECT_EQ(ld->dimension_style, lx->dimension_style);
  EXPECT_EQ(ld->arrow_enabled, lx->arrow_enabled);
  EXPECT_EQ(ld->path_type, lx->path_type);
  EXPECT_EQ(ld->creation_type, lx->creation_type);
  EXPECT_EQ(ld->hookline_direction, lx->hookline_direction);
  EXPECT_EQ(ld->annotation_handle, dwgforge::Handle{0x731});
  EXPECT_EQ(ld->annotation_handle, lx->annotation_handle);
  auto near = [](const dwgforge::Vector3& a, const dwgforge::Vector3& b) {
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.z - b.z) < 1e-9;
  };
  EXPECT_TRUE(near(ld->annotation_offset, lx->annotation_offset));
  EXPECT_TRUE(near(ld->annotation_offset, {0.0, -0.09, 0.0}));
  EXPECT_TRUE(near(ld->normal, lx->normal));
  EXPECT_TRUE(near(ld->horizontal_direction, lx->horizontal_direction));
  EXPECT_EQ(ld->text_height, 2.5);
  EXPECT_EQ(ld->text_width, 0.0);
  EXPECT_FALSE(ld->hookline_enabled);
}

TEST(DwgRealFiles, AnonymousBlocksKeepTheirOwnNames) {
  // LibreCAD's blockvisibility.dwg (R2018): a dynamic block whose anonymous copies
  // are stored under the two-letter name "*U". Each must stay a block of its own,
  // so the four inserts of model space name blocks that exist and hold entities.
  const fs::path dwg = testing::SharedFile("data/dwg/librecad/blockvisibility.dwg");
  if (dwg.empty()) GTEST_SKIP() << "blockvisibility.dwg not in the shared data";
  auto doc = ReadDwgFile(dwg);
  ASSERT_TRUE(doc);
  std::set<std::string> names;
  for (const auto& entry : doc->block_records) {
    EXPECT_TRUE(names.insert(entry.record.name).second) << entry.record.name;
    EXPECT_NE(entry.record.name, "*U");
  }
  const auto* model = doc->block_records.get("*Model_Space");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->entity_handles.size(), 4u);
  int inserts = 0;
  for (dwgforge::Handle h : model->entity_handles) {
    const auto* insert = doc->entity(h) ? doc->entity(h)->get_if<dwgforge::Insert>() : nullptr;
    if (insert == nullptr) continue;
    ++inserts;
    const auto* block = doc->block_records.get(insert->block_name);
    ASSERT_NE(block, nullptr) << insert->block_name;
    EXPECT_FALSE(block->entity_handles.empty()) << insert->block_name;
    EXPECT_TRUE(block->is_anonymous) << insert->block_name;
  }
  EXPECT_EQ(inserts, 4);
}

// Every dimension dependency body the class table counts is read (libredwg's
// 2018/Dynblocks.dwg: 18, LibreCAD's dynblock_r2018.dwg: 14, the instance counts of
// the files' own ASSOCDIMDEPENDENCYBODY class). In dynblock_r2018 the entities
// naming the book colour "RAL CLASSIC$RAL 1004" point at its DBCOLOR record 154 and
// carry its colour.
TEST(DwgRealFiles, DimDependencyBodiesAndBookColours) {
  for (const auto& [name, expected] : {std::pair<const char*, int>{"data/dwg/libredwg/2018/Dynblocks.dwg", 18},
                                       std::pair<const char*, int>{"data/dwg/librecad/dynblock_r2018.dwg", 14}}) {
    SCOPED_TRACE(name);
    const fs::path dwg = testing::SharedFile(name);
    if (dwg.empty()) GTEST_SKIP() << name << " not in the shared data";
    auto doc = ReadDwgFile(dwg);
    ASSERT_TRUE(doc);
    std::int32_t counted = -1;
    for (const auto& c : doc->classes) {
      if (c.dxf_name == "ASSOCDIMDEPENDENCYBODY") counted = c.instance_count;
    }
    EXPECT_EQ(counted, expected);
    int bodies = 0;
    for (const auto& [h, o] : doc->objects()) {
      const auto* u = o.get_if<dwgforge::UnknownObject>();
      if (u == nullptr || u->dxf_name != "ACDBASSOCDIMDEPENDENCYBODY" || !u->raw_dxf_codes) continue;
      ++bodies;
      EXPECT_NE(std::find(u->raw_dxf_codes->begin(), u->raw_dxf_codes->end(),
                          std::pair<std::int32_t, std::string>{100, "AcDbAssocDimDependencyBody"}),
                u->raw_dxf_codes->end());
    }
    EXPECT_EQ(bodies, expected);
    if (expected != 14) continue;
    int named = 0;
    for (std::size_t i = 0; i < doc->entity_count(); ++i) {
      const dwgforge::EntityCommon& c = doc->entity_at(i).common();
      if (c.extras().color_name != std::optional<std::string>("RAL CLASSIC$RAL 1004")) continue;
      ++named;
      EXPECT_EQ(c.extras().color_book_handle, std::optional<dwgforge::Handle>(0x154));
      EXPECT_EQ(c.color.true_color_value(), 14856199);
    }
    EXPECT_GT(named, 0);
  }
}

TEST(DwgRealFiles, DynamicBlockDrawingRecordsDecode) {
  // LibreCAD's dynblock_r2018.dwg holds entities with book colours and every kind
  // of R2018 record, among them multi-line attributes: every record decodes.
  const fs::path dwg = testing::SharedFile("data/dwg/librecad/dynblock_r2018.dwg");
  if (dwg.empty()) GTEST_SKIP() << "dynblock_r2018.dwg not in the shared data";
  auto doc = ReadDwgFile(dwg);
  ASSERT_TRUE(doc);
  for (const auto& n : doc->notifications.entries()) {
    EXPECT_FALSE(n.kind == 3 && n.message.rfind("object ", 0) == 0) << n.message;
  }
  // The multi-line definition MD-ANNOTAG holds "md-annoMATT" and "1:1 scale" on
  // two lines; the records after it read their own tags.
  bool multiline = false;
  for (const auto* a : All<dwgforge::AttributeDefinition>(*doc)) {
    if (a->tag == "MD-ANNOTAG" && a->default_value == "md-annoMATT\\P1:1 scale") multiline = true;
  }
  EXPECT_TRUE(multiline);
  // Its insert 1B2 carries two MD-ANNOTAG attributes: "annoAtt" on one line and
  // "md-annoMATT\P1:1 scale" as multi-line text, each attached to the insert with its
  // own layer and style, the embedded text's style named too.
  const dwgforge::Insert* annotated = nullptr;
  for (const auto* i : All<dwgforge::Insert>(*doc)) {
    if (i->common.handle == 0x1B2) annotated = i;
  }
  ASSERT_NE(annotated, nullptr);
  ASSERT_EQ(annotated->attributes.size(), 2u);
  const dwgforge::AttributeEntity& single = annotated->attributes[0];
  const dwgforge::AttributeEntity& lines = annotated->attributes[1];
  EXPECT_EQ(single.tag, "MD-ANNOTAG");
  EXPECT_EQ(single.value, "annoAtt");
  EXPECT_EQ(lines.tag, "MD-ANNOTAG");
  EXPECT_EQ(lines.value, "md-annoMATT\\P1:1 scale");
  for (const dwgforge::AttributeEntity* a : {&single, &lines}) {
    EXPECT_EQ(a->common.layer, "md-anno");
    EXPECT_EQ(a->text_style, "md-annoStyle");
    EXPECT_EQ(a->common.owner_handle, 0x1B2u);
  }
  ASSERT_TRUE(lines.embedded_mtext);
  EXPECT_EQ(lines.embedded_mtext->style, "md-annoStyle");
  // Nothing is left out, its swept surface (object D4) included: its own modeler data
  // are in the data storage, and after its wireframe it holds one more modeler block
  // (18275 bytes of binary data); its profile is an arc and its path a spline, each
  // kept as its bits.
  for (const auto& n : doc->notifications.entries()) {
    EXPECT_EQ(n.message.find("left out"), std::string::npos) << n.message;
  }
  const dwgforge::Surface* swept = nullptr;
  for (const auto* box : All<dwgforge::Boxed<dwgforge::Surface>>(*doc)) {
    if ((*box)->common.handle == 0xD4) swept = box->get();
  }
  ASSERT_NE(swept, nullptr);
  EXPECT_EQ(swept->kind, dwgforge::SurfaceKind::Swept);
  EXPECT_EQ(swept->u_isolines, 6);
  EXPECT_EQ(swept->v_isolines, 6);
  ASSERT_TRUE(swept->acis_data.extra_acis_data);
  const std::vector<std::uint8_t>& sab = swept->acis_data.extra_acis_data->sab_data;
  EXPECT_EQ(sab.size(), 18275u);
  EXPECT_EQ(std::string(sab.begin(), sab.begin() + std::min<std::size_t>(15, sab.size())), "ASM BinaryFile4");
  const auto* data = std::get_if<dwgforge::SweptSurfaceData>(&swept->surface_data);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->options.sweep_alignment_flags, 1);
  EXPECT_EQ(data->options.path_flags, 1);
  EXPECT_TRUE(data->options.align_start && data->options.sweep_entity_transform_computed);
  EXPECT_NEAR(data->options.sweep_entity_transform[12], 11.526909331574215, 1e-12);  // row 0, column 3
  EXPECT_NEAR(data->sweep_transform[12], 0.2933591248876226, 1e-12);
  EXPECT_EQ(data->path_transform[15], 1.0);
  ASSERT_TRUE(data->sweep_entity && data->path_entity);
  // The profile is an arc (type 17, 600 bits) and the path a spline (type 36, 792
  // bits), both decoded into entities.
  const auto* profile = std::get_if<dwgforge::Arc>(&*data->sweep_entity);
  const auto* path = std::get_if<dwgforge::Spline>(&*data->path_entity);
  ASSERT_TRUE(profile && path);
  EXPECT_GT(profile->radius, 0.0);
  // Its one point cloud refers to ".\mustang.pcg": a cloud placed on a rotated UCS
  // whose definition object holds the same file, point count and extents.
  std::vector<const dwgforge::PointCloudData*> clouds;
  for (const auto* x : All<dwgforge::ExtendedEntity>(*doc)) {
    if (const auto* c = std::get_if<dwgforge::PointCloudData>(&x->data)) clouds.push_back(c);
  }
  ASSERT_EQ(clouds.size(), 1u);
  const dwgforge::PointCloudData& cloud = *clouds.front();
  EXPECT_EQ(cloud.saved_filename, ".\\mustang.pcg");
  EXPECT_TRUE(cloud.source_files.empty());
  EXPECT_EQ(cloud.point_count, 1261679u);
  EXPECT_NEAR(cloud.origin.x, 34.937241, 1e-6);
  EXPECT_NEAR(cloud.origin.y, 25.331491, 1e-6);
  EXPECT_NEAR(cloud.extents_min.x, 4.660897, 1e-6);
  EXPECT_NEAR(cloud.extents_max.y, 9.469510, 1e-6);
  EXPECT_NEAR(cloud.extents_max.z, 0.503844, 1e-6);
  EXPECT_NEAR(cloud.ucs_x_direction.x, 0.862544, 1e-6);
  EXPECT_NEAR(cloud.ucs_y_direction.x, -0.505981, 1e-6);
  EXPECT_NEAR(cloud.ucs_z_direction.z, 1.0, 1e-9);
  EXPECT_TRUE(cloud.clippings.empty());
  // The definition holds the same file, count and extents; its reactor names it.
  const dwgforge::CadObject* def = doc->object(cloud.definition_handle);
  ASSERT_NE(def, nullptr);
  const auto* stub = def->get_if<dwgforge::StubObject>();
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(stub->kind, dwgforge::StubObjectKind::PointCloudDef);
  const auto* def_values = std::get_if<dwgforge::PointCloudDef>(&stub->data);
  ASSERT_NE(def_values, nullptr);
  EXPECT_EQ(def_values->point_count, cloud.point_count);
  EXPECT_NE(def_values->source_file.find("mustang.pcg"), std::string::npos) << def_values->source_file;
  EXPECT_NEAR(def_values->extents_min.x, cloud.extents_min.x, 1e-9);
  EXPECT_NEAR(def_values->extents_max.z, cloud.extents_max.z, 1e-9);
  const dwgforge::CadObject* reactor = doc->object(cloud.reactor_handle);
  ASSERT_NE(reactor, nullptr);
  ASSERT_NE(reactor->get_if<dwgforge::StubObject>(), nullptr);
  EXPECT_EQ(reactor->get_if<dwgforge::StubObject>()->kind, dwgforge::StubObjectKind::PointCloudDefReactor);
}

TEST(DwgRealFiles, SolidHistoriesKeepTheirEvaluationGraphs) {
  // ATMOS-DC22S (LibreDWG's test data) holds 42 solid histories, each owned by an
  // evaluation graph; 31 of the graphs link their nodes by edges. Every graph is
  // kept, edges included, and each history's owner is its graph.
  const fs::path dwg = testing::SharedFile("data/dwg/libredwg/2007/ATMOS-DC22S.dwg");
  if (dwg.empty()) GTEST_SKIP() << "ATMOS-DC22S.dwg not in the shared data";
  auto doc = ReadDwgFile(dwg);
  ASSERT_TRUE(doc);
  int histories = 0, graphs = 0, with_edges = 0;
  for (const auto& [handle, object] : doc->objects()) {
    const auto* u = object.get_if<dwgforge::UnknownObject>();
    if (u == nullptr || !u->raw_dxf_codes) continue;
    if (u->dxf_name == "ACAD_EVALUATION_GRAPH") {
      ++graphs;
      with_edges += std::any_of(u->raw_dxf_codes->begin(), u->raw_dxf_codes->end(),
                                [](const auto& p) { return p.first == 94; });
    } else if (u->dxf_name == "ACSH_HISTORY_CLASS") {
      ++histories;
      const auto owner = std::find_if(u->raw_dxf_codes->begin(), u->raw_dxf_codes->end(),
                                      [](const auto& p) { return p.first == 360; });
      ASSERT_NE(owner, u->raw_dxf_codes->end());
      const dwgforge::CadObject* graph = doc->object(std::stoull(owner->second, nullptr, 16));
      ASSERT_NE(graph, nullptr) << owner->second;
      ASSERT_NE(graph->get_if<dwgforge::UnknownObject>(), nullptr);
      EXPECT_EQ(graph->get_if<dwgforge::UnknownObject>()->dxf_name, "ACAD_EVALUATION_GRAPH");
    }
  }
  EXPECT_EQ(histories, 42);
  EXPECT_EQ(graphs, 42);
  EXPECT_EQ(with_edges, 31);
}

TEST(DwgRealFiles, EveryDrawingReadsOrSaysWhatIsNotSupported) {
  LUMETRA_REQUIRE_SHARED(folder, "data/dwg");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".dwg") continue;
    ++files;
    const std::vector<std::uint8_t> bytes = SlurpBytes(entry.path());
    const std::string version(bytes.begin(), bytes.begin() + std::min<std::size_t>(6, bytes.size()));
    auto read = ReadDwg(bytes);
    if (const auto* e = std::get_if<CadError>(&read)) {
      // Only the versions before R11 are refused, by name; an R11/R12 drawing that
      // fails says which record does.
      if (version == "AC1009") {
        EXPECT_EQ(e->kind, dwgforge::CadErrorKind::InvalidFormat) << entry.path() << ": " << e->text;
        EXPECT_NE(e->text.find("R12"), std::string::npos) << e->text;
        continue;
      }
      EXPECT_EQ(e->kind, dwgforge::CadErrorKind::UnsupportedVersion) << entry.path() << ": " << e->text;
      EXPECT_NE(e->text.find(version), std::string::npos) << e->text;
      EXPECT_TRUE(version < "AC1009" || version.compare(0, 3, "AC1") != 0) << entry.path();
      continue;
    }
    const CadDocument& doc = std::get<CadDocument>(read);
    EXPECT_GT(doc.entity_count(), 0u) << entry.path();
    EXPECT_FALSE(doc.layers.empty()) << entry.path();
  }
  EXPECT_GT(files, 50);
}

TEST(DwgRealFiles, DamagedDrawingsGiveMessages) {
  // Cut and corrupted copies of one drawing of each container: every read ends
  // with a document or an error, never a fault.
  for (const char* name : {"data/dwg/gdal_cad/line_r2000.dwg", "data/dwg/libredwg/2004/Line.dwg",
                           "data/dwg/libredwg/2018/Line.dwg", "data/dwg/libredwg/r11/entities-2d.dwg",
                           "data/dwg/libredwg/r14/v.dwg"}) {
    const fs::path file = testing::SharedFile(name);
    if (file.empty()) continue;
    const std::vector<std::uint8_t> bytes = SlurpBytes(file);
    for (std::size_t cut : {std::size_t{7}, std::size_t{0x30}, std::size_t{0xF0}, bytes.size() / 3,
                            bytes.size() / 2, bytes.size() - 1}) {
      auto read = ReadDwg(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
      if (auto* e = std::get_if<CadError>(&read)) {
        EXPECT_FALSE(dwgforge::format_error(*e).empty());
      }
    }
    // Overwrite runs of bytes with 0xFF at spread places: sizes, counts and offsets turn huge.
    for (std::size_t at = 0x0D; at < bytes.size(); at += bytes.size() / 37 + 1) {
      std::vector<std::uint8_t> bad = bytes;
      for (std::size_t k = at; k < std::min(at + 6, bad.size()); ++k) bad[k] = 0xFF;
      auto read = ReadDwg(std::move(bad));
      if (auto* e = std::get_if<CadError>(&read)) {
        EXPECT_FALSE(dwgforge::format_error(*e).empty());
      }
    }
  }
}

}  // namespace
}  // namespace lumetra::realfiles
