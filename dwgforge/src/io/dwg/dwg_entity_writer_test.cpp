// The DWG writer's class-numbered and chained entities: images, wipeouts, lights,
// subdivision meshes, helices, arc-length and jogged radius dimensions, multileaders,
// polyface and polygon meshes and ACIS bodies are written in every version and come
// back from our reader as they went in (the fields the reader decodes).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "acis/acis.h"
#include "document/default_document.h"
#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Back {
  CadDocument doc;
  DwgWriteSummary summary;
};

std::optional<Back> write_and_read(CadDocument& doc, DwgVersion v) {
  Back out;
  auto back = testing::dwg_written_and_read_checked(doc, v, &out.summary);
  if (!back) return std::nullopt;
  out.doc = std::move(*back);
  return out;
}

template <typename T>
const T* entity_of(const CadDocument& doc, Handle h) {
  const Entity* e = doc.entity(h);
  return e != nullptr ? e->get_if<T>() : nullptr;
}

// Writes `doc` in every version the writer writes and hands each reading back, with
// the version's code, to `check`.
template <typename Check>
void each_written_version(CadDocument& doc, Check&& check) {
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    check(*back, what);
  }
}

CadDocument placed_kinds() {
  CadDocument doc;
  Wipeout w;
  w.common.handle = 0x41;
  w.common.layer = "masks";
  w.class_version = 0;
  w.insertion_point = {1, 2, 0};
  w.u_vector = {4, 0, 0};
  w.v_vector = {0, 3, 0};
  w.size = {1, 1};
  w.flags.bits = 7;
  w.clipping_enabled = true;
  w.brightness = 50;
  w.contrast = 60;
  w.fade = 10;
  w.clip_type = ClipType::Polygonal;
  w.clip_boundary_vertices = {{-0.5, -0.5}, {0.5, -0.5}, {0, 0.5}, {-0.5, -0.5}};
  testing::add_to_model_space(doc, Entity(w));
  RasterImage img;
  img.common.handle = 0x42;
  img.insertion_point = {10, 0, 0};
  img.u_vector = {0.01, 0, 0};
  img.v_vector = {0, 0.01, 0};
  img.size = {640, 480};
  img.flags.bits = 15;
  img.brightness = 40;
  img.clip_boundary.clip_type = ClipType::Rectangular;
  img.clip_boundary.vertices = {{-0.5, -0.5}, {639.5, 479.5}};
  testing::add_to_model_space(doc, Entity(img));
  Light lt;
  lt.common.handle = 0x43;
  lt.name = "Spot1";
  lt.class_version = 1;
  lt.light_type = 3;
  lt.status = true;
  lt.light_color = Color::from_index(5);
  lt.intensity = 2.5;
  lt.position = {1, 1, 10};
  lt.target = {1, 1, 0};
  lt.attenuation_type = 2;
  lt.use_attenuation_limits = true;
  lt.attenuation_start_limit = 1;
  lt.attenuation_end_limit = 20;
  lt.hotspot_angle = 0.7;
  lt.falloff_angle = 0.8;
  lt.cast_shadows = true;
  lt.shadow_type = 1;
  lt.shadow_map_size = 256;
  lt.shadow_map_softness = 3;
  testing::add_to_model_space(doc, Entity(lt));
  Mesh m;
  m.common.handle = 0x44;
  m.version = 2;
  m.blend_crease = true;
  m.subdivision_level = 1;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
  m.faces = {{{0, 1, 4}}, {{1, 2, 4}}, {{0, 1, 2, 3}}};
  m.edges = {{0, 1, 0.5}, {1, 2, std::nullopt}};
  m.override_option = 1;
  testing::add_to_model_space(doc, Entity(m));
  Underlay u;
  u.common.handle = 0x45;
  u.underlay_type = UnderlayType::Dgn;
  u.insertion_point = {3, 4, 0};
  u.x_scale = u.y_scale = u.z_scale = 2;
  u.rotation = 0.5;
  u.flags.bits = 3;
  u.clip_inverted = true;
  u.contrast = 20;
  u.fade = 30;
  u.clip_boundary_vertices = {{0, 0}, {1, 0}, {1, 1}};
  testing::add_to_model_space(doc, Entity(u));
  Hatch mp;
  mp.common.handle = 0x46;
  mp.is_mpolygon = true;
  mp.is_solid = true;
  mp.pattern.name = "SOLID";
  BoundaryPath loop;
  loop.edges.emplace_back(PolylineEdge{{{0, 0, 0}, {4, 0, 0.5}, {4, 4, 0}}, true});
  mp.paths = {loop};
  mp.mpolygon_hatch_color = Color::rgb(10, 20, 30);
  mp.mpolygon_x_direction = {1, 0};
  testing::add_to_model_space(doc, Entity(mp));
  return doc;
}

// Wipeouts, images, lights, subdivision meshes, underlays and multi-polygons keep
// every field our reader decodes.
TEST(DwgEntityWriter, PlacedKindsReadBackTheSame) {
  CadDocument doc = placed_kinds();
  const Wipeout w = *entity_of<Wipeout>(doc, 0x41);
  const RasterImage img = *entity_of<RasterImage>(doc, 0x42);
  const Light lt = *entity_of<Light>(doc, 0x43);
  const Mesh m = *entity_of<Mesh>(doc, 0x44);
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(back->summary.skipped.empty()) << what;
    const auto* gw = entity_of<Wipeout>(back->doc, 0x41);
    ASSERT_NE(gw, nullptr) << what;
    EXPECT_EQ(gw->common.layer, "masks") << what;
    EXPECT_EQ(gw->insertion_point, w.insertion_point) << what;
    EXPECT_EQ(gw->u_vector, w.u_vector) << what;
    EXPECT_EQ(gw->v_vector, w.v_vector) << what;
    EXPECT_EQ(gw->flags.bits, w.flags.bits) << what;
    EXPECT_EQ(gw->clip_type, ClipType::Polygonal) << what;
    EXPECT_EQ(gw->clip_boundary_vertices, w.clip_boundary_vertices) << what;
    EXPECT_EQ(std::make_tuple(gw->brightness, gw->contrast, gw->fade), std::make_tuple(50, 60, 10)) << what;
    const auto* gi = entity_of<RasterImage>(back->doc, 0x42);
    ASSERT_NE(gi, nullptr) << what;
    EXPECT_EQ(gi->size, img.size) << what;
    EXPECT_EQ(gi->clip_boundary.clip_type, ClipType::Rectangular) << what;
    EXPECT_EQ(gi->clip_boundary.vertices, img.clip_boundary.vertices) << what;
    EXPECT_EQ(gi->flags.bits, 15u) << what;
    const auto* gl = entity_of<Light>(back->doc, 0x43);
    ASSERT_NE(gl, nullptr) << what;
    Light expected = lt, got = *gl;
    expected.common = got.common = {};
    EXPECT_EQ(got, expected) << what;
    const auto* gm = entity_of<Mesh>(back->doc, 0x44);
    ASSERT_NE(gm, nullptr) << what;
    Mesh mesh = *gm, wanted = m;
    mesh.common = wanted.common = {};
    EXPECT_EQ(mesh, wanted) << what;
    const auto* gu = entity_of<Underlay>(back->doc, 0x45);
    ASSERT_NE(gu, nullptr) << what;
    EXPECT_EQ(gu->underlay_type, UnderlayType::Dgn) << what;
    EXPECT_EQ(gu->insertion_point, (Vector3{3, 4, 0})) << what;
    EXPECT_EQ(std::make_tuple(gu->x_scale, gu->rotation, gu->contrast, gu->fade), std::make_tuple(2.0, 0.5, 20, 30)) << what;
    EXPECT_TRUE(gu->clip_inverted) << what;
    EXPECT_EQ(gu->flags.bits & 15u, 3u) << what;
    EXPECT_EQ(gu->clip_boundary_vertices.size(), 3u) << what;
    const auto* gh = entity_of<Hatch>(back->doc, 0x46);
    ASSERT_NE(gh, nullptr) << what;
    EXPECT_TRUE(gh->is_mpolygon) << what;
    ASSERT_EQ(gh->paths.size(), 1u) << what;
    ASSERT_EQ(gh->paths[0].edges.size(), 1u) << what;
    const auto* poly = std::get_if<PolylineEdge>(&gh->paths[0].edges[0]);
    ASSERT_NE(poly, nullptr) << what;
    EXPECT_EQ(poly->vertices, (std::vector<Vector3>{{0, 0, 0}, {4, 0, 0.5}, {4, 4, 0}})) << what;
    EXPECT_EQ(gh->mpolygon_x_direction, (Vector2{1, 0})) << what;
    if (v >= DwgVersion::AC1018) EXPECT_EQ(gh->mpolygon_hatch_color, Color::rgb(10, 20, 30)) << what;
  }
}

// A drawing whose lighting units are 2 (its LIGHTINGUNITS variable, white space around
// the value aside, the name in any case, the first entry whose variable holds 2)
// keeps each light's photometric block, present or not; with other units the lights
// read without one.
TEST(DwgEntityWriter, PhotometricLightsFollowTheLightingUnits) {
  struct Case {
    const char* name;
    std::vector<std::string> units;  // one LIGHTINGUNITS entry each, in order
    bool photometric;
  };
  const Case cases[] = {
      {"LIGHTINGUNITS", {"2"}, true},
      {"LIGHTINGUNITS", {"1"}, false},
      {"LIGHTINGUNITS", {" 2"}, true},
      {"lightingunits", {" 2 "}, true},
      {"LIGHTINGUNITS", {"\u00a02\u3000"}, true},
      {"LIGHTINGUNITS", {"02"}, false},
      {"LIGHTINGUNITS", {" 1 ", "2"}, true},
  };
  for (const Case& c : cases) {
    CadDocument doc = placed_kinds();
    Dictionary root;
    root.handle = doc.allocate_handle();
    doc.header.named_objects_dictionary_handle = root.handle;
    const Handle nod = root.handle;
    Dictionary variables;
    variables.handle = doc.allocate_handle();
    variables.owner_handle = nod;
    std::vector<DictionaryVariable> lighting;
    for (const std::string& units : c.units) {
      DictionaryVariable v;
      v.handle = doc.allocate_handle();
      v.owner_handle = variables.handle;
      v.value = units;
      variables.entries.push_back({c.name, v.handle});
      lighting.push_back(v);
    }
    root.entries = {{"AcDbVariableDictionary", variables.handle}};
    doc.set_object(root.handle, CadObject(root));
    doc.set_object(variables.handle, CadObject(variables));
    for (const DictionaryVariable& v : lighting) doc.set_object(v.handle, CadObject(v));
    const bool photometric = c.photometric;
    const LightPhotometricData p = io::dxf::testing::sample_photometric_data();
    Entity* e = doc.entity_mut(0x43);
    e->get_if<Light>()->photometric_mode = photometric;
    e->get_if<Light>()->photometric_data = Boxed<LightPhotometricData>(p);
    Light second = *e->get_if<Light>();
    second.common.handle = 0x47;
    second.photometric_data = {};
    testing::add_to_model_space(doc, Entity(second));
    for (DwgVersion v : {DwgVersion::AC1021, DwgVersion::AC1032}) {
      std::string what = std::string(dwg_version_code(v)) + " " + c.name + " units";
      for (const std::string& units : c.units) what += " \"" + units + "\"";
      auto back = write_and_read(doc, v);
      ASSERT_TRUE(back) << what;
      const Light* with = entity_of<Light>(back->doc, 0x43);
      const Light* without = entity_of<Light>(back->doc, 0x47);
      ASSERT_NE(with, nullptr) << what;
      ASSERT_NE(without, nullptr) << what;
      EXPECT_EQ(with->photometric_mode, photometric) << what;
      EXPECT_EQ(without->photometric_mode, photometric) << what;
      EXPECT_FALSE(without->photometric_data) << what;
      if (photometric) {
        ASSERT_TRUE(with->photometric_data) << what;
        EXPECT_EQ(*with->photometric_data, p) << what;
        EXPECT_EQ(with->shadow_map_softness, 3) << what;
      } else {
        EXPECT_FALSE(with->photometric_data) << what;
      }
    }
  }
}

// A rectangular clip with fewer than its two corners keeps the rectangle: a wipeout
// takes the unit square about its centre.
TEST(DwgEntityWriter, ShortRectangularClipKeepsItsType) {
  CadDocument doc;
  Wipeout w;
  w.common.handle = 0x41;
  w.clip_type = ClipType::Rectangular;
  testing::add_to_model_space(doc, Entity(w));
  auto back = write_and_read(doc, DwgVersion::AC1018);
  ASSERT_TRUE(back);
  const auto* got = entity_of<Wipeout>(back->doc, 0x41);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->clip_type, ClipType::Rectangular);
  EXPECT_EQ(got->clip_boundary_vertices, (std::vector<Vector2>{{-0.5, -0.5}, {0.5, 0.5}}));
}

// Arc-length and jogged radius dimensions keep their points and parameters.
TEST(DwgEntityWriter, ArcAndJoggedDimensionsReadBackTheSame) {
  CadDocument doc;
  DimensionArc a;
  a.base.common.handle = 0x41;
  a.base.text_middle_point = {5, 6, 0};
  a.definition_point = {1, 2, 0};
  a.first_extension_point = {3, 0, 0};
  a.second_extension_point = {0, 3, 0};
  a.center_point = {0, 0, 0};
  a.is_partial = true;
  a.arc_start_parameter = 0.1;
  a.arc_end_parameter = 1.4;
  a.has_leader = true;
  a.first_leader_point = {2, 2, 0};
  a.second_leader_point = {2.5, 2.5, 0};
  testing::add_to_model_space(doc, Entity(Dimension{a}));
  DimensionLargeRadial r;
  r.base.common.handle = 0x42;
  r.definition_point = {7, 7, 0};
  r.chord_point = {10, 10, 0};
  r.jog_angle = 0.785;
  r.override_center = {8, 8, 0};
  r.jog_point = {9, 8.5, 0};
  testing::add_to_model_space(doc, Entity(Dimension{r}));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const auto* da = entity_of<Dimension>(back->doc, 0x41);
    ASSERT_TRUE(da != nullptr && std::holds_alternative<DimensionArc>(da->kind)) << what;
    const auto& ga = std::get<DimensionArc>(da->kind);
    EXPECT_EQ(ga.first_extension_point, a.first_extension_point) << what;
    EXPECT_EQ(ga.second_extension_point, a.second_extension_point) << what;
    EXPECT_EQ(ga.definition_point, a.definition_point) << what;
    EXPECT_EQ(std::make_tuple(ga.is_partial, ga.arc_start_parameter, ga.arc_end_parameter, ga.has_leader),
              std::make_tuple(true, 0.1, 1.4, true))
        << what;
    EXPECT_EQ(ga.second_leader_point, a.second_leader_point) << what;
    const auto* dr = entity_of<Dimension>(back->doc, 0x42);
    ASSERT_TRUE(dr != nullptr && std::holds_alternative<DimensionLargeRadial>(dr->kind)) << what;
    const auto& gr = std::get<DimensionLargeRadial>(dr->kind);
    EXPECT_EQ(gr.chord_point, r.chord_point) << what;
    EXPECT_EQ(gr.jog_angle, r.jog_angle) << what;
    EXPECT_EQ(gr.override_center, r.override_center) << what;
    EXPECT_EQ(gr.jog_point, r.jog_point) << what;
  }
}

// A polyface vertex read from DWG drops the flag bit of value 4, which has no meaning
// for it; the others stay. A vertex and a face keep what their own records say of
// colour, line type, line type scale and line weight.
TEST(DwgEntityWriter, PolyfaceVerticesDropTheUnusedFlagBitAndKeepTheirOwnData) {
  CadDocument doc;
  PolyfaceMesh pf;
  pf.common.handle = 0x43;
  for (const std::uint16_t bits : {0x84, 0x80, 0xC5}) {
    PolyfaceVertex v;
    v.flags.bits = bits;
    pf.vertices.push_back(v);
  }
  pf.vertices[1].common.color = Color::from_index(1);
  pf.vertices[1].common.linetype = "ByBlock";
  pf.vertices[1].common.linetype_scale = 2.5;
  pf.vertices[1].common.line_weight = LineWeight::width(35);
  PolyfaceFace f;
  f.index1 = 1;
  f.index2 = 2;
  f.index3 = 3;
  f.common.line_weight = LineWeight::width(50);
  f.common.linetype_scale = 0.5;
  pf.faces = {f};
  testing::add_to_model_space(doc, Entity(pf));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const auto* p = entity_of<PolyfaceMesh>(back->doc, 0x43);
    ASSERT_NE(p, nullptr) << what;
    ASSERT_EQ(p->vertices.size(), 3u) << what;
    EXPECT_EQ(p->vertices[0].flags.bits, 0x80) << what;
    EXPECT_EQ(p->vertices[1].flags.bits, 0x80) << what;
    EXPECT_EQ(p->vertices[2].flags.bits, 0xC1) << what;
    const EntityCommon& own = p->vertices[1].common;
    EXPECT_EQ(own.color, Color::from_index(1)) << what;
    EXPECT_EQ(own.linetype.str(), "ByBlock") << what;
    EXPECT_EQ(own.linetype_scale, 2.5) << what;
    EXPECT_EQ(own.line_weight, LineWeight::width(35)) << what;
    EXPECT_EQ(p->vertices[0].common.color, Color::by_layer()) << what;
    EXPECT_EQ(p->vertices[0].common.linetype_scale, 1.0) << what;
    ASSERT_EQ(p->faces.size(), 1u) << what;
    EXPECT_EQ(p->faces[0].common.linetype_scale, 0.5) << what;
    EXPECT_EQ(p->faces[0].common.line_weight, LineWeight::width(50)) << what;
  }
}

// Helices, multileaders and polyface and polygon meshes are written whole and come
// back as their kinds, on their layers, with the records after them intact.
TEST(DwgEntityWriter, ChainedAndComposedKindsKeepTheirPlace) {
  CadDocument doc;
  Helix hx;
  hx.common.handle = 0x41;
  hx.common.layer = "springs";
  hx.spline.degree = 3;
  hx.spline.control_points = {{1, 0, 0}, {1, 1, 0.25}, {0, 1, 0.5}, {-1, 1, 0.75}};
  hx.axis_vector = {0, 0, 1};
  hx.start_point = {1, 0, 0};
  hx.radius = 1;
  hx.turns = 3;
  hx.turn_height = 1;
  testing::add_to_model_space(doc, Entity(hx));
  MultiLeader ml;
  ml.common.handle = 0x42;
  ml.common.layer = "notes";
  LeaderRoot root;
  root.content_valid = true;
  root.connection_point = {5, 5, 0};
  root.direction = {1, 0, 0};
  LeaderLine line;
  line.points = {{0, 0, 0}, {4, 5, 0}};
  line.break_points = {{{1, 1, 0}, {2, 2, 0}}};
  root.lines = {line};
  ml.context.leader_roots = {root};
  ml.context.has_text_contents = true;
  ml.context.text_string = "Note";
  ml.content_type = MultiLeaderContentType::MText;
  ml.block_attributes = {{std::nullopt, 1, 2.0, "attr"}};
  testing::add_to_model_space(doc, Entity(ml));
  PolyfaceMesh pf;
  pf.common.handle = 0x43;
  pf.common.layer = "faces";
  for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}}) {
    PolyfaceVertex v;
    v.location = p;
    v.flags.bits = 192;
    pf.vertices.push_back(v);
  }
  pf.vertices[1].common.layer = "after";  // a vertex on a layer of its own
  PolyfaceFace f;
  f.flags.bits = 128;
  f.index1 = 1;
  f.index2 = 2;
  f.index3 = -3;
  f.common.layer = "notes";
  pf.faces = {f};
  testing::add_to_model_space(doc, Entity(pf));
  PolygonMesh pm;
  pm.common.handle = 0x44;
  pm.m_vertex_count = 2;
  pm.n_vertex_count = 2;
  for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{1, 1, 1}}) {
    PolygonMeshVertex v;
    v.location = p;
    v.flags = 64;
    pm.vertices.push_back(v);
  }
  testing::add_to_model_space(doc, Entity(pm));
  Line after;
  after.common.handle = 0x45;
  after.common.layer = "after";
  after.end = {3, 4, 0};
  testing::add_to_model_space(doc, Entity(after));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(back->summary.skipped.empty()) << what;
    const auto* h = entity_of<Helix>(back->doc, 0x41);
    ASSERT_NE(h, nullptr) << what;
    EXPECT_EQ(h->common.layer, "springs") << what;
    EXPECT_EQ(h->spline.control_points, hx.spline.control_points) << what;
    EXPECT_EQ(std::make_tuple(h->radius, h->turns, h->turn_height), std::make_tuple(1.0, 3.0, 1.0)) << what;
    EXPECT_EQ(h->axis_vector, hx.axis_vector) << what;
    const auto* m = entity_of<MultiLeader>(back->doc, 0x42);
    ASSERT_NE(m, nullptr) << what;
    EXPECT_EQ(m->common.layer, "notes") << what;
    const auto* p = entity_of<PolyfaceMesh>(back->doc, 0x43);
    ASSERT_NE(p, nullptr) << what;
    EXPECT_EQ(p->common.layer, "faces") << what;
    ASSERT_EQ(p->vertices.size(), 3u) << what;
    EXPECT_EQ(p->vertices[1].common.layer, "after") << what;
    ASSERT_EQ(p->faces.size(), 1u) << what;
    EXPECT_EQ(p->faces[0].common.layer, "notes") << what;
    EXPECT_NE(entity_of<PolygonMesh>(back->doc, 0x44), nullptr) << what;
    const auto* l = entity_of<Line>(back->doc, 0x45);
    ASSERT_NE(l, nullptr) << what;
    EXPECT_EQ(l->end, after.end) << what;
    EXPECT_EQ(l->common.layer, "after") << what;
  }
}

// A 3D polyline keeps its curve fit through a DWG (the record's fit byte is 1 for a
// quadratic and 2 for a cubic B-spline); a block reference of no X scale is read with
// the smallest one.
TEST(DwgEntityWriter, PolylineFitsAndZeroScaleReadBack) {
  CadDocument doc;
  const SmoothSurfaceType fits[] = {SmoothSurfaceType::None, SmoothSurfaceType::QuadraticBSpline,
                                    SmoothSurfaceType::CubicBSpline};
  for (std::size_t i = 0; i < 3; ++i) {
    Polyline3D p;
    p.common.handle = 0x50 + i;
    p.flags.is_3d = true;
    p.flags.spline_fit = fits[i] != SmoothSurfaceType::None;
    p.smooth_type = fits[i];
    for (const Vector3& at : {Vector3{0, 0, 0}, Vector3{1, 2, 3}}) {
      Vertex3DPolyline v;
      v.position = at;
      p.vertices.push_back(v);
    }
    testing::add_to_model_space(doc, Entity(p));
  }
  each_written_version(doc, [&](const Back& back, const std::string& what) {
    for (std::size_t i = 0; i < 3; ++i) {
      const auto* p = entity_of<Polyline3D>(back.doc, 0x50 + i);
      ASSERT_NE(p, nullptr) << what << " " << i;
      EXPECT_EQ(p->smooth_type, fits[i]) << what << " " << i;
      EXPECT_EQ(p->flags.spline_fit, i != 0) << what << " " << i;
      EXPECT_EQ(p->vertices.size(), 2u) << what << " " << i;
    }
  });
  // An R2000 INSERT whose X scale is 0 and whose Y scale is 2.
  const auto read = testing::r2000_entity_drawing(7, [](BitWriter& w) {
    w.write_3bit_double({1, 2, 3});
    w.write_2bits(0);
    w.write_raw_double(0.0);
    w.write_default_double(2.0, 0.0);
    w.write_default_double(1.0, 0.0);
    w.write_bit_double(0.0);  // rotation
    w.write_3bit_double({0, 0, 1});
    w.write_bit(false);  // no attributes
  }, {Handle{0x1F}});
  ASSERT_TRUE(read);
  const auto* got = entity_of<Insert>(*read, 0x2A);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->x_scale, 1e-12);
  EXPECT_EQ(got->y_scale, 2.0);
  EXPECT_EQ(got->z_scale, 1.0);
}

// A polyline of no stated kind is written as a 3D polyline with its own vertex
// records: it comes back closed as its flags said, with no curve fit, its points and
// vertex handles of their own, instead of being left out of the file.
TEST(DwgEntityWriter, GenericPolylineIsWrittenAsA3dPolyline) {
  CadDocument doc;
  Polyline p;
  p.common.handle = 0x70;
  p.common.layer = "edges";
  p.flags.bits = 1;
  for (const Vector3& at : {Vector3{0, 0, 0}, Vector3{5, 0, 1}, Vector3{5, 4, 2}}) p.vertices.push_back({at, {}});
  testing::add_to_model_space(doc, Entity(p));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const auto* got = entity_of<Polyline3D>(back->doc, 0x70);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_TRUE(got->flags.closed) << what;
    EXPECT_EQ(got->smooth_type, SmoothSurfaceType::None) << what;
    EXPECT_EQ(got->common.layer, "edges") << what;
    ASSERT_EQ(got->vertices.size(), 3u) << what;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got->vertices[i].position, p.vertices[i].location) << what << " " << i;
      EXPECT_NE(got->vertices[i].handle, kNoHandle) << what << " " << i;
      EXPECT_NE(got->vertices[i].handle, 0x70u) << what << " " << i;
    }
    EXPECT_NE(got->vertices[0].handle, got->vertices[1].handle) << what;
  }
}

// A 2D polyline's vertex widths come back as they went, the equal ones through their
// short form; a negative start width beside a different end width, which a reader
// would take for that short form, goes as its size and leaves the rest of the record
// (the bulge, the following vertices) in place.
TEST(DwgEntityWriter, PolylineVertexWidthsKeepTheRecordInStep) {
  struct Case {
    double start, end, bulge;
    double start_back, end_back;
  };
  const Case cases[] = {{2.5, 2.5, 0.25, 2.5, 2.5}, {0, 0, 0.5, 0, 0},    {1, 2, -0.5, 1, 2},
                        {-1, 3, 0.75, 1, 3},        {-2, -2, 0.1, 2, 2}, {4, -1, 0.2, 4, -1}};
  CadDocument doc;
  Polyline2D p;
  p.common.handle = 0x80;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Vertex2D v;
    v.location = {static_cast<double>(i), 2.0 * static_cast<double>(i), 0};
    v.start_width = cases[i].start;
    v.end_width = cases[i].end;
    v.bulge = cases[i].bulge;
    p.vertices.push_back(v);
  }
  testing::add_to_model_space(doc, Entity(p));
  each_written_version(doc, [&](const Back& back, const std::string& what) {
    const auto* got = entity_of<Polyline2D>(back.doc, 0x80);
    ASSERT_NE(got, nullptr) << what;
    ASSERT_EQ(got->vertices.size(), std::size(cases)) << what;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Vertex2D& x = got->vertices[i];
      EXPECT_EQ(x.start_width, cases[i].start_back) << what << " " << i;
      EXPECT_EQ(x.end_width, cases[i].end_back) << what << " " << i;
      EXPECT_EQ(x.bulge, cases[i].bulge) << what << " " << i;
      EXPECT_EQ(x.location, p.vertices[i].location) << what << " " << i;
    }
  });
}

// A block reference the file held as an array stays one through a DWG, with counts of
// at least 1, even when it repeats its block once.
// A reference at handle 0x60 of the block "TAG", which is added to the drawing.
Insert tag_reference(CadDocument& doc) {
  BlockRecord tag;
  tag.name = "TAG";
  doc.block_records.insert(tag);
  Insert ins;
  ins.common.handle = 0x60;
  ins.block_name = "TAG";
  return ins;
}

TEST(DwgEntityWriter, ArrayReferenceOfOneStaysAnArray) {
  CadDocument doc;
  Insert ins = tag_reference(doc);
  ins.dwg_minsert = true;
  ins.column_count = 0;
  ins.row_count = 1;
  testing::add_to_model_space(doc, Entity(ins));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const auto* got = entity_of<Insert>(back->doc, 0x60);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_TRUE(got->dwg_minsert) << what;
    EXPECT_EQ(got->column_count, 1) << what;
    EXPECT_EQ(got->row_count, 1) << what;
  }
}

// An array reference with and without attributes: from R2004 on the count of owned
// attributes stands between the attributes bit and the column count, so the counts
// and spacings read back as written either way.
TEST(DwgEntityWriter, ArrayReferenceKeepsItsCountsBesideItsAttributes) {
  for (const bool with_attributes : {false, true}) {
    CadDocument doc = new_default_document();
    Insert ins = tag_reference(doc);
    ins.column_count = 3;
    ins.row_count = 2;
    ins.column_spacing = 2.5;
    ins.row_spacing = 4.0;
    if (with_attributes) {
      AttributeEntity a;
      a.tag = "NO";
      a.value = "12";
      a.height = 2.0;
      ins.attributes = {a};
    }
    testing::add_to_model_space(doc, Entity(ins));
    for (DwgVersion v : testing::kWrittenVersions) {
      const std::string what = std::string(dwg_version_code(v)) + (with_attributes ? " with attributes" : "");
      auto back = write_and_read(doc, v);
      ASSERT_TRUE(back) << what;
      const auto* got = entity_of<Insert>(back->doc, 0x60);
      ASSERT_NE(got, nullptr) << what;
      EXPECT_TRUE(got->dwg_minsert) << what;
      EXPECT_EQ(got->column_count, 3) << what;
      EXPECT_EQ(got->row_count, 2) << what;
      EXPECT_EQ(got->column_spacing, 2.5) << what;
      EXPECT_EQ(got->row_spacing, 4.0) << what;
      EXPECT_FALSE(got->view_rep_handle) << what;
      ASSERT_EQ(got->attributes.size(), with_attributes ? 1u : 0u) << what;
      if (with_attributes) EXPECT_EQ(got->attributes[0].value, "12") << what;
    }
  }
}

// An attribute given its handle by the writer is the owner its extension dictionary
// names; the attributes keep their order with the handles they had, and the end
// marker follows them.
TEST(DwgEntityWriter, AttributeWithoutHandleOwnsItsExtensionDictionary) {
  CadDocument doc = new_default_document();
  Insert ins = tag_reference(doc);
  Dictionary own;
  own.handle = doc.allocate_handle();
  doc.set_object(own.handle, CadObject(own));
  AttributeEntity fresh;
  fresh.tag = "FRESH";
  fresh.common.xdictionary_handle = own.handle;
  AttributeEntity kept;
  kept.tag = "KEPT";
  kept.common.handle = 0x90;
  ins.attributes = {fresh, kept};
  testing::add_to_model_space(doc, Entity(ins));
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back);
    const auto* got = entity_of<Insert>(back->doc, 0x60);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->attributes.size(), 2u);
    EXPECT_EQ(got->attributes[0].tag, "FRESH");
    EXPECT_EQ(got->attributes[1].common.handle, 0x90u);
    const Handle assigned = got->attributes[0].common.handle;
    EXPECT_NE(assigned, kNoHandle);
    EXPECT_EQ(got->attributes[0].common.xdictionary_handle, own.handle);
    const CadObject* dict = back->doc.object(own.handle);
    ASSERT_NE(dict, nullptr);
    ASSERT_NE(dict->get_if<Dictionary>(), nullptr);
    EXPECT_EQ(dict->get_if<Dictionary>()->owner_handle, assigned);
  }
}

// A reference of a view representation keeps the representation it names through a
// DWG of every version; one naming nothing the file holds is a plain insert.
TEST(DwgEntityWriter, ViewRepresentationReferenceReadsBack) {
  CadDocument doc = new_default_document();
  const std::optional<Handle> rep = testing::add_test_dictionary(doc, "REP");
  ASSERT_TRUE(rep);
  Insert ins = tag_reference(doc);
  ins.insert_point = {4.0, 5.0, 0.0};
  ins.view_rep_handle = *rep;
  testing::add_to_model_space(doc, Entity(ins));
  Insert lost = ins;
  lost.common.handle = 0x61;
  lost.view_rep_handle = 0xABCDE;
  testing::add_to_model_space(doc, Entity(lost));
  // An array of the representation stays its reference (its record carries the
  // counts and spacings after the insert's own fields).
  Insert array = ins;
  array.common.handle = 0x62;
  array.column_count = 3;
  array.column_spacing = 2.5;
  testing::add_to_model_space(doc, Entity(array));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const auto* got = entity_of<Insert>(back->doc, 0x60);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->block_name, "TAG") << what;
    EXPECT_EQ(got->insert_point, ins.insert_point) << what;
    EXPECT_EQ(got->view_rep_handle, rep) << what;
    const auto* plain = entity_of<Insert>(back->doc, 0x61);
    ASSERT_NE(plain, nullptr) << what;
    EXPECT_FALSE(plain->view_rep_handle) << what;
    const auto* arrayed = entity_of<Insert>(back->doc, 0x62);
    ASSERT_NE(arrayed, nullptr) << what;
    EXPECT_EQ(arrayed->view_rep_handle, rep) << what;
    EXPECT_EQ(arrayed->insert_point, ins.insert_point) << what;
  }
}

// A block record keeps its insertion units through a DWG of every version (before
// R2007 in its design-centre data), its description, and from R2007 whether it may be
// exploded and must be scaled uniformly.
TEST(DwgEntityWriter, BlockRecordSettingsReadBack) {
  CadDocument doc = new_default_document();
  BlockRecord tag;
  tag.name = "TAG";
  tag.insert_units = 6;
  tag.description = "a tag";
  tag.explodable = false;
  tag.scalable = true;
  doc.block_records.insert(tag);
  Insert ins;
  ins.common.handle = 0x61;
  ins.block_name = "TAG";
  testing::add_to_model_space(doc, Entity(ins));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const BlockRecord* got = back->doc.block_records.get("TAG");
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->insert_units, 6) << what;
    EXPECT_EQ(got->description, "a tag") << what;
    const bool flags = v >= DwgVersion::AC1021;
    EXPECT_EQ(got->explodable, !flags) << what;
    EXPECT_EQ(got->scalable, flags) << what;
  }
}

// The BLOCK and ENDBLK markers of a block carry their own application data, as any
// entity does.
TEST(DwgEntityWriter, BlockMarkersKeepTheirExtendedData) {
  CadDocument doc = new_default_document();
  auto tagged = [](EntityCommon& c, Handle h, const char* value) {
    c.handle = h;
    ExtendedDataRecord rec;
    rec.application_name = "SURVEY";
    rec.values = {ExtendedDataValue::string(ExtendedDataKind::String, value)};
    c.edit_extras().extended_data.records.push_back(rec);
  };
  Block begin;
  begin.name = "TAG";
  tagged(begin.common, 0x81, "block start");
  BlockEnd end;
  tagged(end.common, 0x82, "block end");
  BlockRecord tag;
  tag.name = "TAG";
  tag.handle = 0x80;
  tag.block_entity_handle = 0x81;
  tag.block_end_handle = 0x82;
  doc.block_records.insert(tag);
  doc.add_entity(Entity(begin));
  doc.add_entity(Entity(end));
  auto value_of = [](const CadDocument& d, Handle h) -> std::string {
    const Entity* e = d.entity(h);
    if (e == nullptr) return "(no entity)";
    for (const ExtendedDataRecord& rec : e->common().extras().extended_data.records) {
      if (rec.application_name != "SURVEY" || rec.values.empty()) continue;
      return rec.values.front().text;
    }
    return "(no data)";
  };
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const BlockRecord* got = back->doc.block_records.get("TAG");
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(value_of(back->doc, got->block_entity_handle), "block start") << what;
    EXPECT_EQ(value_of(back->doc, got->block_end_handle), "block end") << what;
  }
}

std::size_t acis_records(const AcisData& a) {
  if (a.is_binary) {
    const auto parsed = acis::sab::parse_sab(a.sab_data);
    const auto* p = std::get_if<acis::sab::Parsed>(&parsed);
    return p != nullptr ? p->document.records.size() : 0;
  }
  const auto parsed = acis::parser::parse_sat(a.sat_data);
  const auto* d = std::get_if<acis::AcisDocument>(&parsed);
  return d != nullptr ? d->records.size() : 0;
}

// ezdxf's torus_r2000.dxf (shared/data/dxf/SOURCES.md) holds one 3D solid in SAT
// text. It comes back with the same ACIS records as SAT text in AC1015 (under ACIS
// 4.0) and as SAB in the record from AC1018; from AC1027 the data-storage section
// holds its topology and geometry only (body, lump, transform, shell, face and the
// torus surface, without the attributes and the refinement).
TEST(DwgEntityWriter, SolidsCarryTheirAcisBody) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/torus_r2000.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  CadDocument doc = std::move(*read);
  const Solid3D* source = nullptr;
  for (std::size_t i = 0; i < doc.entity_count() && source == nullptr; ++i) source = doc.entity_at(i).get_if<Solid3D>();
  ASSERT_NE(source, nullptr);
  const Handle handle = source->common.handle;
  const std::size_t records = acis_records(source->acis_data);
  ASSERT_EQ(records, 12u);
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(back->summary.skipped.empty()) << what;
    const auto* got = entity_of<Solid3D>(back->doc, handle);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->acis_data.is_binary, v >= DwgVersion::AC1018) << what;
    EXPECT_EQ(acis_records(got->acis_data), v >= DwgVersion::AC1027 ? 6u : records) << what;
    if (v == DwgVersion::AC1015) {
      const auto parsed = acis::parser::parse_sat(got->acis_data.sat_data);
      ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(parsed)) << what;
      EXPECT_EQ(std::get<acis::AcisDocument>(parsed).version_number(), 400u) << what;
    }
  }
}

// From AC1021 a 3D solid names its history after its handles; a region has none, so
// whatever its record's handle stream ends with is not taken as one.
TEST(DwgEntityWriter, OnlySolidsReadAHistory) {
  CadDocument doc = testing::one_line();
  Solid3D s;
  s.common.handle = 0x41;
  s.history_handle = Handle{0x40};
  testing::add_to_model_space(doc, Entity(s));
  Region g;
  g.common.handle = 0x42;
  g.history_handle = Handle{0x40};
  testing::add_to_model_space(doc, Entity(g));
  for (DwgVersion v : {DwgVersion::AC1021, DwgVersion::AC1024}) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const auto* solid = entity_of<Solid3D>(back->doc, 0x41);
    const auto* region = entity_of<Region>(back->doc, 0x42);
    ASSERT_TRUE(solid != nullptr && region != nullptr) << what;
    EXPECT_EQ(solid->history_handle, std::optional<Handle>(Handle{0x40})) << what;
    EXPECT_FALSE(region->history_handle.has_value()) << what;
  }
}

// A solid without ACIS data is written in every version, AC1027 and later included.
TEST(DwgEntityWriter, EmptySolidWrittenInEveryVersion) {
  CadDocument doc;
  Solid3D s;
  s.common.handle = 0x41;
  s.common.layer = "bodies";
  testing::add_to_model_space(doc, Entity(s));
  Line after;
  after.common.handle = 0x42;
  after.end = {1, 1, 0};
  testing::add_to_model_space(doc, Entity(after));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(back->summary.skipped.empty()) << what;
    const auto* got = entity_of<Solid3D>(back->doc, 0x41);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->common.layer, "bodies") << what;
    EXPECT_TRUE(got->acis_data.sat_data.empty() && got->acis_data.sab_data.empty()) << what;
    EXPECT_NE(entity_of<Line>(back->doc, 0x42), nullptr) << what;
  }
}

// LibreDWG's TS1.dwg (shared/data/dwg/SOURCES.md) holds an OLE frame. It is written
// in every version (the drawing was refused whole) and reads back the same: object
// type, space, aspect lock, corners and data.
TEST(DwgEntityWriter, OleFrameWrittenAsRead) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/2000/TS1.dwg");
  std::ifstream in(path, std::ios::binary);
  DwgReader reader;
  reader.data.assign(std::istreambuf_iterator<char>(in), {});
  auto read = read_dwg_document(reader);
  ASSERT_EQ(read.index(), 0u);
  CadDocument doc = std::move(std::get<0>(read).first);
  const Ole2Frame* frame = nullptr;
  for (std::size_t i = 0; i < doc.entity_count() && frame == nullptr; ++i) frame = doc.entity_at(i).get_if<Ole2Frame>();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->storage.compound_file.has_value());
  const Handle handle = frame->common.handle;
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    const auto* got = entity_of<Ole2Frame>(back->doc, handle);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(std::make_tuple(got->ole_object_type, got->dwg_mode, got->is_paper_space, got->lock_aspect),
              std::make_tuple(frame->ole_object_type, frame->dwg_mode, frame->is_paper_space, frame->lock_aspect))
        << what;
    EXPECT_EQ(got->upper_left_corner, frame->upper_left_corner) << what;
    EXPECT_EQ(got->lower_right_corner, frame->lower_right_corner) << what;
    EXPECT_EQ(got->object_data(), frame->object_data()) << what;
  }
}

// An OLE frame's mode says paper space whatever mode the frame held, and a model
// space frame never writes the mode that would move it there.
TEST(DwgEntityWriter, OleFrameModeFollowsItsSpace) {
  struct Case {
    bool paper;
    std::int16_t mode;
    bool paper_back;
    std::int16_t mode_back;
  };
  const Case cases[] = {{true, 0, true, 1}, {true, 2, true, 1}, {false, 1, false, 0}, {false, 2, false, 2}};
  for (const Case& k : cases) {
    CadDocument doc;
    Ole2Frame f;
    f.common.handle = 0x41;
    f.is_paper_space = k.paper;
    f.dwg_mode = k.mode;
    f.lock_aspect = 1;
    f.upper_left_corner = {2, 5, 0};
    f.lower_right_corner = {6, 1, 0};
    testing::add_to_model_space(doc, Entity(f));
    const std::string what = std::to_string(k.paper) + "/" + std::to_string(k.mode);
    auto back = write_and_read(doc, DwgVersion::AC1015);
    ASSERT_TRUE(back) << what;
    const auto* got = entity_of<Ole2Frame>(back->doc, 0x41);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(std::make_tuple(got->is_paper_space, got->dwg_mode, got->lock_aspect),
              std::make_tuple(k.paper_back, k.mode_back, std::uint8_t{1}))
        << what;
  }
}

// The suns of ezdxf's VP4.dxf (shared/data/dxf/SOURCES.md) are written in every
// version and read back with their day, time and intensity; they were left out.
TEST(DwgEntityWriter, SunsWritten) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/VP4.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  CadDocument doc = std::move(*read);
  std::map<Handle, Sun> suns;
  for (const auto& [h, o] : doc.objects()) {
    if (const auto* st = o.get_if<StubObject>(); st != nullptr && std::holds_alternative<Sun>(st->data)) {
      suns[h] = std::get<Sun>(st->data);
    }
  }
  ASSERT_FALSE(suns.empty());
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    for (const auto& [h, sun] : suns) {
      const CadObject* o = back->doc.object(h);
      const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
      ASSERT_TRUE(u != nullptr && u->dxf_name == "SUN" && u->raw_dxf_codes) << what << " " << h;
      std::map<int, std::string> pairs;
      for (const auto& [code, text] : *u->raw_dxf_codes) pairs[code] = text;
      EXPECT_EQ(std::stoul(pairs[91]), sun.julian_day) << what;
      EXPECT_EQ(std::stoul(pairs[92]), sun.milliseconds) << what;
      EXPECT_DOUBLE_EQ(std::stod(pairs[40]), sun.intensity) << what;
      EXPECT_EQ(pairs[290] == "1", sun.is_on) << what;
    }
  }
}

// The detail and section view styles of ezdxf's VP4.dxf are written in every version;
// a detail view style reads back with its name, identifier height and model edge.
TEST(DwgEntityWriter, ViewStylesWritten) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/VP4.dxf");
  std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  CadDocument doc = std::move(*read);
  std::map<Handle, DetailViewStyle> details;
  std::size_t sections = 0;
  for (const auto& [h, o] : doc.objects()) {
    const auto* st = o.get_if<StubObject>();
    if (st == nullptr) continue;
    if (const auto* d = std::get_if<DetailViewStyle>(&st->data)) details[h] = *d;
    if (std::holds_alternative<SectionViewStyle>(st->data)) ++sections;
  }
  ASSERT_FALSE(details.empty());
  ASSERT_GT(sections, 0u);
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    for (const auto& [h, style] : details) {
      const CadObject* o = back->doc.object(h);
      const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
      ASSERT_TRUE(u != nullptr && u->raw_dxf_codes) << what << " " << h;
      std::vector<std::string> names, heights, edges;
      for (const auto& [code, text] : *u->raw_dxf_codes) {
        if (code == 3) names.push_back(text);
        if (code == 40) heights.push_back(text);
        if (code == 280) edges.push_back(text);
      }
      ASSERT_FALSE(names.empty() || heights.empty() || edges.empty()) << what;
      EXPECT_EQ(names.front(), style.base.description) << what;
      EXPECT_DOUBLE_EQ(std::stod(heights.front()), style.identifier_height) << what;
      EXPECT_EQ(std::stoi(edges.back()), style.model_edge) << what;
    }
  }
}

// An application's entity that carries nothing but its class (a WALL read from a DXF
// without its application) is written as a record of that class, its payload bits and
// references after the common data; it was left out of the DWG.
TEST(DwgEntityWriter, ClassOnlyApplicationEntityWrittenAsItsClass) {
  CadDocument doc;
  ClassDefinition wall = ClassDefinition::make("WALL", "AecDbWall");
  wall.item_class_id = kEntityClassId;
  wall.class_number = 500;
  doc.classes.add(wall);
  ExtendedEntity x;
  x.common.handle = 0x9F0;
  x.common.layer = "walls";
  RegisteredClassEntityData data;
  data.dxf_name = "WALL";
  data.cpp_class_name = "AecDbWall";
  const std::uint8_t bits[] = {0xA5, 0xC0};
  data.payload = ProxyPayload::from_bytes(bits, 10, ProxyEncoding::Bits);
  x.data = data;
  testing::add_to_model_space(doc, Entity(x));
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    EXPECT_TRUE(back->summary.left_out.empty()) << what;
    const auto* got = entity_of<UnknownEntity>(back->doc, 0x9F0);
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got->dxf_name, "WALL") << what;
    EXPECT_EQ(got->common.layer, "walls") << what;
    ASSERT_TRUE(got->proxy_form.has_value()) << what;
    const std::vector<std::uint8_t> held = ProxyPayload::to_bytes(got->proxy_form->payload);
    ASSERT_GE(held.size(), 2u) << what;
    EXPECT_EQ(held[0], 0xA5) << what;
    EXPECT_EQ(held[1] & 0xC0, 0xC0) << what;
  }
}

// The entities of the application classes that wrap their data (a NanoSPDS wall, a
// proxy entity wrapper) read back as entities of their class, whose payload is the
// rest of the record: its bits and its references, whatever the class's DXF name.
TEST(DwgEntityWriter, WrapperClassEntitiesReadAsTheirClass) {
  struct Case {
    const char* dxf_name;
    const char* app_name;
  };
  for (const Case& k : {Case{"Wall", "PtDbWall"}, Case{"ACAD_PROXY_ENTITY_WRAPPER", "AcDbProxyEntityWrapper"}}) {
    CadDocument doc = new_default_document();
    ClassDefinition cls = ClassDefinition::make(k.dxf_name, k.app_name);
    cls.item_class_id = kEntityClassId;
    cls.class_number = 500;
    doc.classes.add(cls);
    ExtendedEntity x;
    x.common.handle = 0x9F2;
    RegisteredClassEntityData data;
    data.dxf_name = k.dxf_name;
    data.cpp_class_name = k.app_name;
    const std::uint8_t bits[] = {0xA5, 0xC0};
    data.payload = ProxyPayload::from_bytes(bits, 10, ProxyEncoding::Bits);
    data.object_ids = {{doc.layers.get("0")->handle, ProxyReferenceKind::HardPointer}};
    x.data = data;
    testing::add_to_model_space(doc, Entity(x));
    for (DwgVersion v : testing::kWrittenVersions) {
      const std::string what = std::string(k.app_name) + " " + std::string(dwg_version_code(v));
      auto back = write_and_read(doc, v);
      ASSERT_TRUE(back) << what;
      const auto* got = entity_of<ExtendedEntity>(back->doc, 0x9F2);
      ASSERT_NE(got, nullptr) << what;
      const auto* r = std::get_if<RegisteredClassEntityData>(&got->data);
      ASSERT_NE(r, nullptr) << what;
      EXPECT_EQ(r->dxf_name, k.dxf_name) << what;
      EXPECT_EQ(r->cpp_class_name, k.app_name) << what;
      EXPECT_TRUE(r->properties.empty()) << what;
      const std::vector<std::uint8_t> held = ProxyPayload::to_bytes(r->payload);
      ASSERT_GE(held.size(), 2u) << what;
      EXPECT_EQ(held[0], 0xA5) << what;
      EXPECT_EQ(held[1] & 0xC0, 0xC0) << what;
      EXPECT_EQ(r->object_ids, data.object_ids) << what;
    }
  }
}

// An application's entity with properties travels in DWG as a proxy holding its packed
// record and keeps the references the proxy carries beside the record.
TEST(DwgEntityWriter, ApplicationEntityKeepsItsReferences) {
  CadDocument doc = new_default_document();
  ExtendedEntity x;
  x.common.handle = 0x9F1;
  RegisteredClassEntityData data;
  data.dxf_name = "WALL";
  data.cpp_class_name = "AecDbWall";
  RegisteredClassValue width;
  width.kind = RegisteredClassValue::Kind::Double;
  width.real = 0.25;
  data.properties.push_back({"AecDbWall", 40, width});
  const Handle layer = doc.layers.get("0")->handle;
  const Handle model = doc.block_records.get("*Model_Space")->handle;
  data.object_ids = {{layer, ProxyReferenceKind::HardPointer}, {model, ProxyReferenceKind::SoftPointer}};
  x.data = data;
  testing::add_to_model_space(doc, Entity(x));
  auto check = [&](const CadDocument& back, const std::string& what) {
    const auto* got = entity_of<ExtendedEntity>(back, 0x9F1);
    ASSERT_NE(got, nullptr) << what;
    const auto* r = std::get_if<RegisteredClassEntityData>(&got->data);
    ASSERT_NE(r, nullptr) << what;
    EXPECT_EQ(r->dxf_name, "WALL") << what;
    EXPECT_EQ(r->properties, data.properties) << what;
    EXPECT_EQ(r->object_ids, data.object_ids) << what;
  };
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    check(back->doc, what);
  }
  // In DXF the entity is a record of its own name: its references follow its pairs
  // and read back as pairs of their own, the handles they name.
  for (bool binary : {false, true}) {
    const CadDocument back = io::dxf::testing::write_and_read(doc, DwgVersion::AC1032, binary);
    const auto* got = entity_of<ExtendedEntity>(back, 0x9F1);
    ASSERT_NE(got, nullptr);
    const auto* r = std::get_if<RegisteredClassEntityData>(&got->data);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dxf_name, "WALL");
    ASSERT_GE(r->properties.size(), data.properties.size() + data.object_ids.size());
    EXPECT_TRUE(std::equal(data.properties.begin(), data.properties.end(), r->properties.begin()));
    for (std::size_t i = 0; i < data.object_ids.size(); ++i) {
      EXPECT_EQ(r->properties[data.properties.size() + i].value.handle, data.object_ids[i].handle);
    }
  }
}

// An entity that names ByLayer, ByBlock or Continuous by its record (a handle kept from
// its file) keeps that reference; by name alone it keeps the short flag, and a name
// the table lacks is drawn by layer.
TEST(DwgEntityWriter, LinetypesNamedByTheirRecordKeepTheReference) {
  CadDocument doc = new_default_document();
  struct Case {
    Handle handle;
    const char* linetype;
    bool by_record;
    const char* back_name;
    bool back_by_record;
  };
  const Case cases[] = {{0x70, "ByLayer", true, "ByLayer", true},        {0x71, "ByLayer", false, "", false},
                        {0x72, "ByBlock", true, "ByBlock", true},        {0x73, "BYBLOCK", false, "ByBlock", false},
                        {0x74, "Continuous", true, "Continuous", true},  {0x75, "continuous", false, "Continuous", false},
                        {0x76, "NO_SUCH_TYPE", false, "", false}};
  for (const Case& c : cases) {
    Line l;
    l.common.handle = c.handle;
    l.common.linetype = c.linetype;
    if (c.by_record) l.common.linetype_handle = doc.line_types.get(c.linetype)->handle;
    l.end = {1, 1, 0};
    testing::add_to_model_space(doc, Entity(l));
  }
  for (DwgVersion v : testing::kWrittenVersions) {
    const std::string what(dwg_version_code(v));
    auto back = write_and_read(doc, v);
    ASSERT_TRUE(back) << what;
    for (const Case& c : cases) {
      const auto* got = entity_of<Line>(back->doc, c.handle);
      ASSERT_NE(got, nullptr) << what << " " << c.linetype;
      const bool by_layer_name = got->common.linetype.empty() || ascii_upper(got->common.linetype) == "BYLAYER";
      if (std::string(c.back_name).empty()) {
        EXPECT_TRUE(by_layer_name) << what << " " << c.linetype << " -> " << got->common.linetype;
      } else {
        EXPECT_EQ(got->common.linetype, c.back_name) << what;
      }
      EXPECT_EQ(got->common.linetype_handle.has_value(), c.back_by_record) << what << " " << c.linetype;
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
