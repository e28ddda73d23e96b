#include "io/dxf/writer/dxf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "document/default_document.h"
#include "entities/entity_defaults.h"
#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/table_content_pairs.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/mleader_context_writer.h"
#include "io/dxf/writer/pair_writer.h"
#include "io/dxf/writer/record_writer.h"
#include "io/dxf/writer/writer_test_support.h"
#include "tests/support/shared_data.h"
#include "acis/acis.h"

namespace dwgforge::io::dxf {
namespace {

namespace fs = std::filesystem;

std::variant<CadDocument, CadError> read_bytes(std::string bytes) {
  auto opened = open_dxf_stream(std::move(bytes));
  if (auto* e = std::get_if<CadError>(&opened)) return *e;
  return read_dxf_file(std::move(std::get<DxfStream>(opened)));
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An entity's kind as its file gives it back: a plain 2D polyline written from R2000
// on comes back as the lightweight polyline it was written as.
EntityKind written_kind(const CadDocument& d, const Entity& e) {
  const Polyline2D* p = e.get_if<Polyline2D>();
  return p != nullptr && written_as_lightweight(*p, dxf_output_version(d.version)) ? EntityKind::LwPolyline : e.kind();
}

std::map<std::string, int> kinds(const CadDocument& d, bool as_written = false) {
  std::map<std::string, int> out;
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    const Entity& e = d.entity_at(i);
    ++out[std::string(entity_type_name(as_written && e.kind() != written_kind(d, e) ? Entity(LwPolyline{}) : e))];
  }
  return out;
}

// The name an object's record is written under (a layout made by the read comes
// back as the LAYOUT record it was written as).
std::string record_name(const CadObject& o) {
  const std::string name = o.record_name();
  return name.empty() ? "?" : name;
}

// What a re-read must give back: the entities by type, each under its handle on its
// layer, the layers in order, and the objects by handle. The values themselves are
// compared through the written files below.
std::string difference(const CadDocument& a, const CadDocument& b) {
  if (kinds(a, true) != kinds(b)) return "entity counts by type differ";
  for (std::size_t i = 0; i < a.entity_count(); ++i) {
    const Entity& e = a.entity_at(i);
    const Entity* other = b.entity(e.handle());
    if (other == nullptr) return "entity " + handle_hex(e.handle()) + " is missing";
    if (other->kind() != written_kind(a, e)) return "entity " + handle_hex(e.handle()) + " changed its kind";
    if (!(other->common().layer == e.common().layer)) return "entity " + handle_hex(e.handle()) + " changed its layer";
  }
  std::vector<std::string> la, lb;
  for (const auto& l : a.layers) la.push_back(l.record.name);
  for (const auto& l : b.layers) lb.push_back(l.record.name);
  if (la != lb) return "layers differ";
  // The writer adds the root and group dictionaries a drawing without objects lacks,
  // and the read completes the layouts; nothing else may appear.
  for (const auto& [h, o] : b.objects()) {
    if (a.object(h) == nullptr && o.get_if<Dictionary>() == nullptr && o.get_if<Layout>() == nullptr)
      return "object " + handle_hex(h) + " appeared";
  }
  for (const auto& [h, o] : a.objects()) {
    const CadObject* other = b.object(h);
    if (other == nullptr) return "object " + handle_hex(h) + " is missing";
    if (record_name(*other) != record_name(o)) return "object " + handle_hex(h) + " changed its kind";
  }
  return {};
}

// The two documents written as text must give the same pairs: every value the same
// (the handle seed aside),
// a real to the last digits that an angle's turn from degrees to radians and back
// may change.
std::string written_difference(const CadDocument& a, const CadDocument& b) {
  const auto pa = testing::text_dxf_pairs(std::get<std::string>(write_dxf_bytes(a)));
  const auto pb = testing::text_dxf_pairs(std::get<std::string>(write_dxf_bytes(b)));
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    const auto& [ca, va] = pa[i];
    const auto& [cb, vb] = pb[i];
    // Own handles (code 5) of what the model keeps without one, vertices and ends of
    // sequences, are drawn anew each time; the entities' handles are checked above.
    bool same = ca == cb && (va == vb || ca == 5);
    const GroupValueType type = group_code_value_type(ca);
    if (!same && ca == cb && type == GroupValueType::Real) {
      const auto x = parse_real(str_trim(va)), y = parse_real(str_trim(vb));
      same = x && y && std::abs(*x - *y) <= 1e-12 * std::max(1.0, std::abs(*x));
    } else if (!same && ca == cb && type != GroupValueType::Text && type != GroupValueType::Unknown &&
               type != GroupValueType::Handle && type != GroupValueType::Binary) {
      // A number kept as read: "   688" from a text file, "688" from a binary one.
      const auto x = parse_decimal(str_trim(va), 64), y = parse_decimal(str_trim(vb), 64);
      same = x && y && *x == *y;
    }
    if (!same) return "pair " + std::to_string(i) + ": " + std::to_string(ca) + " '" + va + "' / " + std::to_string(cb) + " '" + vb + "'";
  }
  if (pa.size() != pb.size()) return "pair counts " + std::to_string(pa.size()) + " / " + std::to_string(pb.size());
  return {};
}

// Every drawing of the shared DXF collection that reads: written in its own version
// (text, and binary) and read again, it gives back the same document.
TEST(DxfWriter, SharedDrawingsReadBackUnchanged) {
  const fs::path root = ::lumetra::testing::SharedDir();
  if (root.empty()) GTEST_SKIP() << "shared folder not found";
  int read = 0;
  for (const auto& item : fs::recursive_directory_iterator(root / "data" / "dxf")) {
    const std::string ext = item.path().extension().string();
    if (ext != ".dxf" && ext != ".DXF" && ext != ".dxfb") continue;
    auto first = read_bytes(slurp(item.path()));
    if (std::holds_alternative<CadError>(first)) continue;  // the damaged ones of the collection
    ++read;
    const CadDocument& doc = std::get<CadDocument>(first);
    for (bool binary : {false, true}) {
      SCOPED_TRACE(item.path().string() + (binary ? " (binary)" : " (text)"));
      auto bytes = write_dxf_bytes(doc, {binary});
      ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
      auto again = read_bytes(std::get<std::string>(bytes));
      ASSERT_TRUE(std::holds_alternative<CadDocument>(again)) << format_error(std::get<CadError>(again));
      const CadDocument& back = std::get<CadDocument>(again);
      EXPECT_EQ(back.version, dxf_output_version(doc.version));
      EXPECT_EQ(difference(doc, back), "");
      EXPECT_EQ(written_difference(doc, back), "");
    }
  }
  // SOURCES.md lists 125 drawings; a handful are damaged on purpose.
  EXPECT_GE(read, 110);
}

// A body whose modeler data came from binary form (format 2) is written as format 1,
// whose encoding its text lines have: a solid and a surface read back with the same
// plain text.
TEST(DxfWriter, ModelerTextReadsBackPlain) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  const std::string sat = "700 0 1 0\n@8 acadrust @4 ACIS\n1 9.9999999999999995e-07 1e-10\nbody $-1 -1 $-1 $-1 #";
  Solid3D solid;
  solid.acis_data.sat_data = sat;
  solid.acis_data.version = AcisDataVersion::Version2;
  Surface surface;
  surface.acis_data = solid.acis_data;
  doc.add_entity(Entity(solid));
  doc.add_entity(Entity(Boxed<Surface>(surface)));
  auto bytes = write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  auto back = read_bytes(std::get<std::string>(bytes));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
  const CadDocument& d = std::get<CadDocument>(back);
  ASSERT_EQ(d.entity_count(), 2u);
  const Entity* s = &d.entity_at(0);
  const Entity* f = &d.entity_at(1);
  ASSERT_TRUE(s != nullptr && s->get_if<Solid3D>() != nullptr);
  ASSERT_TRUE(f != nullptr && f->get_if<Boxed<Surface>>() != nullptr);
  EXPECT_EQ(s->get_if<Solid3D>()->acis_data.sat_data, (*f->get_if<Boxed<Surface>>())->acis_data.sat_data);
  EXPECT_EQ(acis::normalize_sat_text((*f->get_if<Boxed<Surface>>())->acis_data.sat_data),
            acis::normalize_sat_text(sat));
}

// A solid without modeler data still holds one text line, an empty one, after its
// format flag, and reads back without data.
TEST(DxfWriter, SolidWithoutModelerDataHoldsOneEmptyLine) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  doc.add_entity(Entity(Solid3D{}));
  const auto bytes = write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> g = testing::groups_of(std::get<std::string>(bytes));
  const auto at = std::find(g.begin(), g.end(), "100 AcDbModelerGeometry");
  ASSERT_TRUE(at != g.end() && g.end() - at >= 4);
  EXPECT_EQ(at[1], "70 1");
  EXPECT_TRUE(at[2] == "1" || at[2] == "1 ") << at[2];
  EXPECT_EQ(at[3].rfind("1 ", 0) == 0 || at[3].rfind("3 ", 0) == 0, false) << at[3];
  const auto back = read_bytes(std::get<std::string>(bytes));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
  const CadDocument& d = std::get<CadDocument>(back);
  ASSERT_EQ(d.entity_count(), 1u);
  ASSERT_TRUE(d.entity_at(0).get_if<Solid3D>() != nullptr);
  EXPECT_TRUE(d.entity_at(0).get_if<Solid3D>()->acis_data.sat_data.empty());
}

// A light keeps its cone angles, its true colour and its photometric data through a
// write and a read.
TEST(DxfWriter, LightReadsBackWithItsPhotometricData) {
  CadDocument doc = new_default_document();
  Light light;
  light.name = "Lamp";
  light.light_color = Color::rgb(10, 20, 30);
  light.hotspot_angle = 0.5;
  light.falloff_angle = 0.75;
  light.photometric_mode = true;
  const LightPhotometricData data = testing::sample_photometric_data();
  light.photometric_data = Boxed<LightPhotometricData>(data);
  doc.add_entity(Entity(light));
  auto back = read_bytes(std::get<std::string>(write_dxf_bytes(doc)));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
  const CadDocument& d = std::get<CadDocument>(back);
  ASSERT_EQ(d.entity_count(), 1u);
  const Light* read = d.entity_at(0).get_if<Light>();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name, "Lamp");
  EXPECT_EQ(read->light_color, Color::rgb(10, 20, 30));
  EXPECT_DOUBLE_EQ(read->hotspot_angle, 0.5);
  EXPECT_DOUBLE_EQ(read->falloff_angle, 0.75);
  ASSERT_TRUE(read->photometric_mode);
  ASSERT_NE(read->photometric_data.get(), nullptr);
  // The fourth web angle goes out on code 53, which the reader takes as the rotation's y:
  // those two are the format's, the rest comes back as written.
  LightPhotometricData got = *read->photometric_data.get();
  EXPECT_DOUBLE_EQ(got.web_rotation.x, data.web_rotation.x);
  EXPECT_DOUBLE_EQ(got.web_rotation.z, data.web_rotation.z);
  got.web_rotation.y = data.web_rotation.y;
  got.web_angles[3] = data.web_angles[3];
  EXPECT_EQ(got, data);
}

// The light's shadow map size and the photometric 16-bit fields are signed: a negative
// value goes out as itself and comes back, never as a number past 16 bits.
TEST(DxfWriter, LightSignedShortsReadBackNegative) {
  CadDocument doc = new_default_document();
  Light light;
  light.shadow_map_size = -1;
  light.photometric_mode = true;
  LightPhotometricData data = testing::sample_photometric_data();
  data.lamp_color_type = -1;
  data.web_symmetry = -2;
  light.photometric_data = Boxed<LightPhotometricData>(data);
  doc.add_entity(Entity(light));
  const std::string text = std::get<std::string>(write_dxf_bytes(doc));
  const std::vector<std::string> groups = testing::groups_of(text);
  const auto at = std::find(groups.begin(), groups.end(), "100 AcDbLight");
  ASSERT_NE(at, groups.end());
  EXPECT_NE(std::find(at, groups.end(), "91 -1"), groups.end());
  EXPECT_NE(std::find(at, groups.end(), "71 -1"), groups.end());
  auto back = read_bytes(text);
  ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
  const Light* read = std::get<CadDocument>(back).entity_at(0).get_if<Light>();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->shadow_map_size, -1);
  ASSERT_NE(read->photometric_data.get(), nullptr);
  EXPECT_EQ(read->photometric_data.get()->lamp_color_type, -1);
  EXPECT_EQ(read->photometric_data.get()->web_symmetry, -2);
}

// A light's colour number is always written: a light by layer comes back by layer,
// an index colour as that index.
TEST(DxfWriter, LightColourNumberIsAlwaysWritten) {
  for (const auto& [color, group] : {std::pair<Color, const char*>{Color::by_layer(), "63 256"},
                                     {Color::from_aci(7), "63 7"}, {Color::by_block(), "63 0"}}) {
    CadDocument doc = new_default_document();
    Light light;
    light.light_color = color;
    doc.add_entity(Entity(light));
    const std::string text = std::get<std::string>(write_dxf_bytes(doc));
    const std::vector<std::string> groups = testing::groups_of(text);
    const auto at = std::find(groups.begin(), groups.end(), "100 AcDbLight");
    ASSERT_NE(at, groups.end()) << group;
    EXPECT_NE(std::find(at, groups.end(), group), groups.end()) << group;
    auto back = read_bytes(text);
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back)) << group;
    const Light* read = std::get<CadDocument>(back).entity_at(0).get_if<Light>();
    ASSERT_NE(read, nullptr) << group;
    EXPECT_EQ(read->light_color, color) << group;
  }
}

// A shape file's text style goes out without a name, whatever the record holds; a
// text style keeps its own.
TEST(DxfWriter, ShapeFileStylesHaveNoName) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  doc.text_styles.insert(TextStyleRecord{.name = "ltypeshp", .handle = 0x9A1, .flags = 1, .font_file = "ltypeshp.shx"});
  auto bytes = write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> g = testing::groups_of(std::get<std::string>(bytes));
  const auto at = std::find(g.begin(), g.end(), "5 9A1");
  ASSERT_NE(at, g.end());
  const auto name = std::find_if(at, g.end(), [](const std::string& x) { return x.rfind("2 ", 0) == 0 || x == "2"; });
  ASSERT_NE(name, g.end());
  EXPECT_EQ(*name, "2 ");
  EXPECT_EQ(*(name + 1), "70 1");
  EXPECT_NE(std::find(g.begin(), g.end(), "2 Standard"), g.end());
}

// A layout's head names its extension dictionary before its reactors, as the file
// that held it did, and leaves out a reactor the file does not hold.
TEST(DxfWriter, LayoutHeadNamesItsDictionaryFirst) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/dxf-parser/mtext-test.dxf");
  auto read = read_bytes(slurp(path));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(read));
  CadDocument doc = std::move(std::get<CadDocument>(read));
  Handle with_dictionary = kNoHandle, plain = kNoHandle;
  for (const auto& [h, o] : doc.objects()) {
    const Layout* l = o.get_if<Layout>();
    if (l == nullptr || l->reactors.empty()) continue;
    (l->xdictionary_handle && *l->xdictionary_handle != kNoHandle ? with_dictionary : plain) = h;
  }
  ASSERT_NE(with_dictionary, kNoHandle);
  ASSERT_NE(plain, kNoHandle);
  doc.object_mut(plain)->get_if<Layout>()->reactors = {0xFFFFF0};
  const std::vector<std::string> groups = testing::groups_of(std::get<std::string>(write_dxf_bytes(doc)));
  auto head_of = [&](Handle h) {
    char id[32];
    std::snprintf(id, sizeof id, "5 %llX", static_cast<unsigned long long>(h));
    auto at = std::find(groups.begin(), groups.end(), id);
    EXPECT_TRUE(at != groups.end() && at != groups.begin() && *(at - 1) == "0 LAYOUT") << id;
    if (at == groups.end()) return std::vector<std::string>();
    return std::vector<std::string>(at, std::find(at, groups.end(), "100 AcDbPlotSettings"));
  };
  const std::vector<std::string> first = head_of(with_dictionary);
  const auto dictionary = std::find(first.begin(), first.end(), "102 {ACAD_XDICTIONARY");
  const auto reactors = std::find(first.begin(), first.end(), "102 {ACAD_REACTORS");
  ASSERT_NE(dictionary, first.end());
  ASSERT_NE(reactors, first.end());
  EXPECT_LT(dictionary - first.begin(), reactors - first.begin());
  const std::vector<std::string> second = head_of(plain);
  EXPECT_EQ(std::count(second.begin(), second.end(), "102 {ACAD_REACTORS"), 0);
}

// The plot settings' flag word: a layout named "Model", exactly so, marks
// itself a model layout, "MODEL" does not; only the bits 256 and 32768 of the
// word as read survive beside the flags; a layout without viewport and plot
// settings without a shade-plot handle name none.
TEST(DxfWriter, PlotFlagsAndTheModelLayout) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  Handle model = kNoHandle, other = kNoHandle;
  for (const auto& [h, o] : doc.objects())
    if (const Layout* l = o.get_if<Layout>()) (l->name == "Model" ? model : other) = h;
  ASSERT_NE(model, kNoHandle);
  ASSERT_NE(other, kNoHandle);
  for (const Handle h : {model, other}) {
    Layout* l = doc.object_mut(h)->get_if<Layout>();
    l->flags = PlotLayoutFlags{};
    l->raw_plot_codes.reset();
    l->viewport_handle = kNoHandle;
    l->shade_plot_handle = kNoHandle;
    if (h == other) l->name = "MODEL";
  }
  PlotSettings page;
  page.handle = doc.allocate_handle();
  page.flags.raw_value = 0x12345;
  doc.set_object(page.handle, CadObject(page));
  const std::vector<std::string> g = testing::groups_of(std::get<std::string>(write_dxf_bytes(doc)));
  auto record = [&](Handle h) {
    char id[32];
    std::snprintf(id, sizeof id, "5 %llX", static_cast<unsigned long long>(h));
    const auto at = std::find(g.begin(), g.end(), id);
    if (at == g.end()) return std::vector<std::string>();
    return std::vector<std::string>(at, std::find_if(at + 1, g.end(), [](const std::string& x) { return x.rfind("0 ", 0) == 0; }));
  };
  auto first = [](const std::vector<std::string>& r, const std::string& code) {
    const auto it = std::find_if(r.begin(), r.end(), [&](const std::string& x) { return x.rfind(code + " ", 0) == 0; });
    return it == r.end() ? std::string() : *it;
  };
  const std::vector<std::string> m = record(model), o = record(other), p = record(page.handle);
  ASSERT_FALSE(m.empty());
  ASSERT_FALSE(o.empty());
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(first(m, "70"), "70 1024");
  EXPECT_EQ(first(o, "70"), "70 0");
  EXPECT_EQ(first(p, "70"), "70 256");
  for (const auto* r : {&m, &o}) EXPECT_EQ(first(*r, "331"), "");
  for (const auto* r : {&m, &o, &p}) EXPECT_EQ(first(*r, "333"), "");
}

// A dimension style's table has its own subclass from R2000 on only; its records
// keep the reactors the file gave them, as drawings saved by other programs have.
TEST(DxfWriter, DimensionStyleTableHeadByVersion) {
  CadDocument doc = new_default_document();
  const DimStyleRecord* standard = doc.dim_styles.get("Standard");
  ASSERT_NE(standard, nullptr);
  const Handle style = standard->handle;
  doc.reactors[style] = {doc.dim_styles.handle};
  for (DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1018}) {
    doc.version = v;
    const std::vector<std::string> groups = testing::groups_of(std::get<std::string>(write_dxf_bytes(doc)));
    const auto table = std::find(groups.begin(), groups.end(), "2 DIMSTYLE");
    ASSERT_NE(table, groups.end());
    const auto end = std::find(table, groups.end(), "0 ENDTAB");
    const std::vector<std::string> part(table, end);
    EXPECT_EQ(std::count(part.begin(), part.end(), "100 AcDbDimStyleTable"), v == DwgVersion::AC1018 ? 1 : 0);
    EXPECT_EQ(std::count(part.begin(), part.end(), "102 {ACAD_REACTORS"), 1) << dwg_version_code(v);
    EXPECT_GE(std::count(part.begin(), part.end(), "0 DIMSTYLE"), 1);
  }
}

// A table head carries its extension dictionary between its handle and the 330 0
// line, even one the file does not hold, and never a reactor group.
TEST(DxfWriter, TableHeadsNameTheirDictionaryAndNoReactors) {
  CadDocument doc = new_default_document();
  const Handle layers = doc.layers.handle;
  ASSERT_NE(layers, kNoHandle);
  doc.reactors[layers] = {doc.header.named_objects_dictionary_handle};
  doc.xdictionary_map[layers] = 0x7FFFF0;
  const std::vector<std::string> groups = testing::groups_of(std::get<std::string>(write_dxf_bytes(doc)));
  const auto table = std::find(groups.begin(), groups.end(), "2 LAYER");
  ASSERT_NE(table, groups.end());
  const std::vector<std::string> head(table + 1, table + 7);
  const std::vector<std::string> expected{"5 " + handle_hex(layers), "102 {ACAD_XDICTIONARY", "360 7FFFF0", "102 }",
                                          "330 0", "100 AcDbSymbolTable"};
  EXPECT_EQ(head, expected);
}

// A dimension style writes its fixed extension length, jog angle and alternate
// rounding only when they differ from their defaults; the jog angle in degrees within
// 5 to 90. A length of 0 is a length like any other and comes back as such.
TEST(DxfWriter, DimensionStyleWritesValuesThatDifferFromTheirDefaults) {
  struct Case {
    const char* name;
    double fxl, jog, altrnd;
    std::vector<std::string> expected;  // the 49, 50 and 148 groups, as written
  };
  const Case cases[] = {
      {"Defaults", 1.0, 0.7853981633974483, 0.0, {}},
      {"Zeros", 0.0, 0.0, 0.5, {"49 0.0", "50 5.0", "148 0.5"}},
      {"Steep", 1.0, 3.0, 0.0, {"50 90.0"}},
      {"Shallow", 2.5, 0.01, 0.0, {"49 2.5", "50 5.0"}},
  };
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1021;
  for (const Case& c : cases) {
    DimStyleRecord style = DimStyleRecord::standard();
    style.name = c.name;
    style.dimfxl = c.fxl;
    style.dimjogang = c.jog;
    style.dimaltrnd = c.altrnd;
    doc.dim_styles.insert(style);
  }
  const std::string text = std::get<std::string>(write_dxf_bytes(doc));
  const std::vector<std::string> groups = testing::groups_of(text);
  for (const Case& c : cases) {
    const auto at = std::find(groups.begin(), groups.end(), std::string("2 ") + c.name);
    ASSERT_NE(at, groups.end()) << c.name;
    const auto end = std::find_if(at, groups.end(), [](const std::string& g) { return g.rfind("0 ", 0) == 0; });
    std::vector<std::string> written;
    for (auto g = at; g != end; ++g) {
      if (g->rfind("49 ", 0) == 0 || g->rfind("50 ", 0) == 0 || g->rfind("148 ", 0) == 0) written.push_back(*g);
    }
    EXPECT_EQ(written, c.expected) << c.name;
  }
  const CadDocument back = testing::read_bytes_ok(text);
  const DimStyleRecord* zeros = back.dim_styles.get("Zeros");
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(zeros->dimfxl, 0.0);
}

// From AC1027 the bodies go to the ACDSDATA section, one data record per body in the
// order written, its bytes in 310 groups of at most 127; with no body, no section.
TEST(DxfWriter, ModelerDataSectionRecords) {
  auto section_groups = [](const CadDocument& doc) {
    auto bytes = write_dxf_bytes(doc);
    EXPECT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> groups = testing::groups_of(std::get<std::string>(bytes));
    auto begin = std::find(groups.begin(), groups.end(), "2 ACDSDATA");
    return std::vector<std::string>(begin, std::find(begin, groups.end(), "0 ENDSEC"));
  };
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1027;
  EXPECT_TRUE(section_groups(doc).empty());
  for (std::size_t size : {300u, 127u}) {
    Solid3D solid;
    solid.common.handle = doc.allocate_handle();
    solid.acis_data.is_binary = true;
    solid.acis_data.sab_data.assign(size, 0xAB);
    doc.add_entity(Entity(solid));
  }
  const std::vector<std::string> groups = section_groups(doc);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(std::count(groups.begin(), groups.end(), "0 ACDSSCHEMA"), 6);
  EXPECT_EQ(std::count(groups.begin(), groups.end(), "2 AcDs:Indexable"), 3);  // two property records, one schema
  // The data records: the handle, the size and the lengths of the 310 groups.
  std::vector<std::string> records;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i] == "0 ACDSRECORD") records.emplace_back();
    if (records.empty()) continue;
    const std::string& g = groups[i];
    if (g.rfind("320 ", 0) == 0 || g.rfind("94 ", 0) == 0) records.back() += g + ";";
    if (g.rfind("310 ", 0) == 0) records.back() += std::to_string((g.size() - 4) / 2) + ";";
  }
  const std::string first = handle_hex(doc.entity_at(0).handle()), second = handle_hex(doc.entity_at(1).handle());
  EXPECT_EQ(records, (std::vector<std::string>{"320 " + first + ";94 300;127;127;46;",
                                               "320 " + second + ";94 127;127;"}));
}

TEST(DxfWriter, VersionsAndHeader) {
  CadDocument doc = new_default_document();
  for (DwgVersion v : {DwgVersion::AC1009, DwgVersion::AC1012, DwgVersion::AC1015, DwgVersion::AC1018,
                       DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032}) {
    doc.version = v;
    Line line;
    line.start = {1.5, -2.25, 1e-7};
    line.end = {1e16, 0.1, 3};
    line.common.layer = "Λayer ü";
    CadDocument d = doc;
    d.add_entity(Entity(line));
    auto bytes = write_dxf_bytes(d);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& text = std::get<std::string>(bytes);
    // Up to 2004 the text is in the drawing's code page, where Greek needs an escape.
    EXPECT_EQ(text.find("\\U+039Bayer") != std::string::npos, v < DwgVersion::AC1021) << dwg_version_code(v);
    auto back = read_bytes(text);
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    const CadDocument& r = std::get<CadDocument>(back);
    EXPECT_EQ(r.version, v == DwgVersion::AC1009 ? DwgVersion::AC1012 : v);
    ASSERT_EQ(r.entity_count(), 1u);
    const Line* got = r.entity_at(0).get_if<Line>();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->start, line.start);
    EXPECT_EQ(got->end, line.end);
    EXPECT_EQ(got->common.layer, line.common.layer);
  }
}

// The value groups of one header variable as "code value" texts joined by ';', or
// "absent" when the header does not write it.
std::string header_variable(const CadDocument& doc, const std::string& name) {
  const auto bytes = write_dxf_bytes(doc);
  if (!std::holds_alternative<std::string>(bytes)) return "failed";
  const std::vector<std::string> g = testing::groups_of(std::get<std::string>(bytes));
  const auto end = std::find(g.begin(), g.end(), "0 ENDSEC");
  auto at = std::find(g.begin(), end, "9 " + name);
  if (at == end) return "absent";
  std::string out;
  for (++at; at != end && at->rfind("9 ", 0) != 0; ++at) out += (out.empty() ? "" : ";") + *at;
  return out;
}

// Which variables each output version writes, and how.
TEST(DxfWriter, HeaderVariablesByVersion) {
  struct Case {
    DwgVersion version;
    const char* acadver;
    const char* maintver;
    bool xclip, r2007;
  };
  const Case cases[] = {
      {DwgVersion::AC1009, "1 AC1012", "absent", false, false}, {DwgVersion::AC1012, "1 AC1012", "absent", false, false},
      {DwgVersion::AC1014, "1 AC1014", "absent", false, false}, {DwgVersion::AC1015, "1 AC1015", "70 0", true, false},
      {DwgVersion::AC1018, "1 AC1018", "70 0", true, false},    {DwgVersion::AC1021, "1 AC1021", "70 0", true, true},
      {DwgVersion::AC1027, "1 AC1027", "70 0", true, true},     {DwgVersion::AC1032, "1 AC1032", "90 377", true, true},
  };
  CadDocument doc = new_default_document();
  doc.header.fingerprintguid = "{A}";
  doc.header.tdcreate = 2459000.5;
  for (const Case& c : cases) {
    doc.version = c.version;
    const char* v = c.acadver;
    EXPECT_EQ(header_variable(doc, "$ACADVER"), c.acadver);
    EXPECT_EQ(header_variable(doc, "$ACADMAINTVER"), c.maintver) << v;
    EXPECT_EQ(header_variable(doc, "$XCLIPFRAME") != "absent", c.xclip) << v;
    EXPECT_EQ(header_variable(doc, "$TDUCREATE") != "absent", c.xclip) << v;
    EXPECT_EQ(header_variable(doc, "$FINGERPRINTGUID") != "absent", c.xclip) << v;
    for (const char* name : {"$DWFFRAME", "$DGNFRAME", "$SOLIDHIST", "$SHOWHIST"})
      EXPECT_EQ(header_variable(doc, name) != "absent", c.r2007) << v << " " << name;
  }
}

// Values the header writes by its own rules: checked lineweights, colour indices,
// clamped modes, the byte of the solid history, the low bits of the snap mode.
TEST(DxfWriter, HeaderVariableValues) {
  CadDocument base = new_default_document();
  base.version = DwgVersion::AC1024;
  struct Case {
    void (*set)(HeaderVariables&);
    const char* name;
    const char* written;
  };
  const Case cases[] = {
      {[](HeaderVariables& h) { h.celweight = 211; }, "$CELWEIGHT", "370 211"},
      {[](HeaderVariables& h) { h.celweight = 212; }, "$CELWEIGHT", "370 -1"},
      {[](HeaderVariables& h) { h.celweight = 17; }, "$CELWEIGHT", "370 -1"},
      {[](HeaderVariables& h) { h.celweight = -3; }, "$CELWEIGHT", "370 -3"},
      {[](HeaderVariables& h) { h.celweight = -4; }, "$CELWEIGHT", "370 -1"},
      {[](HeaderVariables& h) { h.cecolor = Color::rgb(255, 0, 0); }, "$CECOLOR", "62 1"},
      {[](HeaderVariables& h) { h.cecolor = Color::rgb(250, 5, 5); }, "$CECOLOR", "62 1"},
      {[](HeaderVariables& h) { h.cecolor = Color::rgb(255, 255, 255); }, "$CECOLOR", "62 7"},
      {[](HeaderVariables& h) { h.cecolor = Color::rgb(128, 128, 128); }, "$CECOLOR", "62 8"},
      {[](HeaderVariables& h) { h.cecolor = Color::rgb(0, 0, 0); }, "$CECOLOR", "62 18"},
      {[](HeaderVariables& h) { h.cecolor = Color::none(); }, "$CECOLOR", "62 257"},
      {[](HeaderVariables& h) { h.dimclrd = Color::from_index(7); }, "$DIMCLRD", "70 7"},
      {[](HeaderVariables& h) { h.skpoly = 5; }, "$SKPOLY", "70 2"},
      {[](HeaderVariables& h) { h.skpoly = -1; }, "$SKPOLY", "70 0"},
      {[](HeaderVariables& h) { h.xclipframe = 7; }, "$XCLIPFRAME", "280 2"},
      {[](HeaderVariables& h) { h.solidhist = 5; }, "$SOLIDHIST", "280 5"},
      {[](HeaderVariables& h) { h.osmode = 70000; }, "$OSMODE", "70 4464"},
      {[](HeaderVariables& h) { h.angbase = M_PI / 2; }, "$ANGBASE", "50 90.0"},
      {[](HeaderVariables& h) { h.tdcreate = 2459000.25; }, "$TDUCREATE", "40 2459000.25"},
      {[](HeaderVariables& h) { h.tdupdate = 2459001.5; }, "$TDUUPDATE", "40 2459001.5"},
      {[](HeaderVariables& h) { h.ctablestyle = "STANDARD"; }, "$CTABLESTYLE", "absent"},
      {[](HeaderVariables& h) { h.ctablestyle = ""; }, "$CTABLESTYLE", "absent"},
      {[](HeaderVariables& h) { h.ctablestyle = "Standard2"; }, "$CTABLESTYLE", "2 Standard2"},
      {[](HeaderVariables& h) { h.cmleaderstyle = "sTaNdArD"; }, "$CMLEADERSTYLE", "absent"},
      {[](HeaderVariables& h) { h.textstyle = ""; }, "$TEXTSTYLE", "7 "},
      {[](HeaderVariables& h) { h.versionguid = ""; }, "$VERSIONGUID", "absent"},
  };
  for (const Case& c : cases) {
    CadDocument doc = base;
    c.set(doc.header);
    EXPECT_EQ(header_variable(doc, c.name), c.written) << c.name;
  }
}

// A drawing whose code page is named UTF-8 keeps its text in UTF-8, characters outside
// the basic plane included; a single-byte page escapes what it cannot hold.
TEST(DxfWriter, Utf8CodePageKeepsUtf8) {
  const std::string layer = "\xCE\x9B\xC3\xBC \xF0\x9F\x98\x80";  // Greek, Latin-1 and an emoji
  for (const char* page : {"UTF8", "ANSI_1252"}) {
    CadDocument doc = new_default_document();
    doc.version = DwgVersion::AC1018;
    doc.header.dwgcodepage = page;
    Line line;
    line.common.layer = layer;
    doc.add_entity(Entity(line));
    const std::string text = std::get<std::string>(write_dxf_bytes(doc));
    const bool known = std::string(page) == "ANSI_1252";
    SCOPED_TRACE(page);
    EXPECT_EQ(text.find(layer) != std::string::npos, !known);
    EXPECT_EQ(text.find("\\U+039B\xFC") != std::string::npos, known);
    auto back = read_bytes(text);
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    EXPECT_EQ(std::get<CadDocument>(back).entity_at(0).common().layer, layer);
  }
}

// Values that a value line cannot hold as they are come back unchanged.
TEST(DxfWriter, TextValuesSurvive) {
  CadDocument doc = new_default_document();
  Text t;
  t.value = "a^Jb\nc^ d\te";
  doc.add_entity(Entity(t));
  for (bool binary : {false, true}) {
    auto bytes = write_dxf_bytes(doc, {binary});
    auto back = read_bytes(std::get<std::string>(bytes));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    EXPECT_EQ(std::get<CadDocument>(back).entity_at(0).get_if<Text>()->value, t.value) << binary;
  }
}


// Where a written text breaks its line rule: the offset of the first CR or LF that is
// not part of a CR LF pair; none when CR LF, and only CR LF, ends every line.
std::optional<std::size_t> lone_line_break(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return i;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return i;
  }
  return std::nullopt;
}

// Every line of a text file ends with CR LF and nothing else ends one: not the line
// breaks, tabs and carets of a value (which come back as they were), nor the lines of
// modeler data or of paragraph text in real drawings, nor a stray CR in a value kept as
// it was read; the file ends with its EOF line.
TEST(DxfWriter, TextLinesEndWithCrLfAndNothingElse) {
  CadDocument doc = new_default_document();
  Text t;
  t.value = "one\ntwo\rthree\r\nfour\tfive^six^ seven";
  doc.add_entity(Entity(t));
  std::vector<std::pair<std::string, CadDocument>> cases;
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    doc.version = v;
    cases.emplace_back(dwg_version_code(v), doc);
  }
  for (const char* name : {"data/dxf/ezdxf/torus_r2000.dxf", "data/dxf/ezdxf/mtext_complex_inline_codes.dxf"}) {
    const std::filesystem::path path = lumetra::testing::SharedFile(name);
    if (path.empty()) continue;
    std::optional<CadDocument> read = testing::read_corpus_dxf(path);
    ASSERT_TRUE(read.has_value()) << name;
    cases.emplace_back(name, std::move(*read));
  }
  for (const auto& [what, d] : cases) {
    SCOPED_TRACE(what);
    auto bytes = write_dxf_bytes(d, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& text = std::get<std::string>(bytes);
    const std::optional<std::size_t> lone = lone_line_break(text);
    EXPECT_EQ(lone, std::nullopt) << text.substr(lone.value_or(0) < 80 ? 0 : *lone - 80, 160);
    ASSERT_GE(text.size(), 7u);
    EXPECT_EQ(text.substr(text.size() - 7), "\r\nEOF\r\n");
    EXPECT_EQ(testing::text_dxf_lines(text).size() % 2, 0u);
    if (what.rfind("data/", 0) == 0) continue;
    auto back = read_bytes(text);
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    EXPECT_EQ(std::get<CadDocument>(back).entity_at(0).get_if<Text>()->value, t.value);
  }
  // Values kept as they were read, a stray CR left in them.
  PairWriter kept(false, std::nullopt, false);
  for (const auto& [code, value] : std::vector<std::pair<std::int32_t, std::string>>{
           {40, "1.5\r"}, {70, "\r3"}, {310, "AB\rCD"}, {1, "a\rb"}, {1071, "7\r"}})
    kept.raw(code, value);
  EXPECT_EQ(lone_line_break(kept.data()), std::nullopt) << kept.data();
  EXPECT_EQ(testing::text_dxf_lines(kept.data()).size(), 10u);
}

// The spline body: the flags join what the drawing gave (1024), the shape bits and the
// DWG's fit-drawn bit (32); the tolerances are always there; a rational spline that
// kept fewer weights than control points gives the others weight 1.
TEST(DxfWriter, SplineBodyFlagsTolerancesAndWeights) {
  CadDocument doc = new_default_document();
  Spline sp;
  sp.degree = 3;
  sp.dxf_flags = 1024;
  sp.dwg_flags1 = 1;
  sp.flags.closed = true;
  sp.flags.rational = true;
  sp.control_points = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
  sp.weights = {1.0, 0.5};
  sp.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  doc.add_entity(Entity(sp));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  const std::size_t at = text.find("AcDbSpline");
  ASSERT_NE(at, std::string::npos);
  const std::string body = text.substr(at - 5, text.find("\r\n  0\r\n", at) - at + 5);
  const std::vector<std::string> groups = testing::groups_of(body);
  auto count = [&](const std::string& prefix) {
    return std::count_if(groups.begin(), groups.end(), [&](const std::string& g) { return g.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("70 1061"), 1) << body;
  for (const char* tolerance : {"42 ", "43 ", "44 "}) EXPECT_EQ(count(tolerance), 1) << tolerance;
  EXPECT_EQ(count("41 "), 4);
  EXPECT_EQ(count("41 1.0"), 3);
  auto back = read_bytes(text);
  ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
  const Spline* read = std::get<CadDocument>(back).entity_at(0).get_if<Spline>();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->weights, (std::vector<double>{1.0, 0.5, 1.0, 1.0}));
  EXPECT_EQ(read->control_points, sp.control_points);
}

// The groups of the first record after the common entity data of a drawing made of
// one entity: from its first subclass marker past "AcDbEntity" to the next record.
std::vector<std::string> entity_body(const Entity& e, std::optional<DwgVersion> version = std::nullopt) {
  CadDocument doc = new_default_document();
  if (version) doc.version = *version;
  doc.add_entity(e);
  auto bytes = write_dxf_bytes(doc, {false});
  if (!std::holds_alternative<std::string>(bytes)) return {};
  const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
  const auto entities = std::find(all.begin(), all.end(), "2 ENTITIES");
  auto at = std::find(entities, all.end(), "100 AcDbEntity");
  if (at == all.end()) return {};
  at = std::find_if(at + 1, all.end(), [](const std::string& g) { return g.rfind("100 ", 0) == 0; });
  std::vector<std::string> out;
  for (; at != all.end() && at->rfind("0 ", 0) != 0; ++at) out.push_back(*at);
  return out;
}

// A drawing of one entity written as text DXF of the version and read back by our
// reader; none when either step fails.
std::optional<CadDocument> one_entity_read_back(const Entity& e, DwgVersion version) {
  CadDocument doc = new_default_document();
  doc.version = version;
  doc.add_entity(e);
  auto bytes = write_dxf_bytes(doc, {false});
  if (!std::holds_alternative<std::string>(bytes)) return std::nullopt;
  auto back = read_bytes(std::get<std::string>(bytes));
  if (!std::holds_alternative<CadDocument>(back)) return std::nullopt;
  return std::get<CadDocument>(std::move(back));
}

// The common entity groups in their order: handle, owner, extension dictionary, the
// reactors the file holds, the layer, the entity's own drawing in pieces of 127
// bytes, then its properties (line type scale before the line weight).
TEST(DxfWriter, EntityHeadGroupsInOrder) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  const Handle model = doc.header.model_space_block_handle;
  ASSERT_NE(model, kNoHandle);
  Line line;
  line.common.handle = 0x9A;
  line.common.reactors = {0xFFFFF0, model};
  line.common.xdictionary_handle = model;
  line.common.linetype_scale = 2.0;
  line.common.line_weight = LineWeight::width(25);
  line.common.transparency = Transparency{TransparencyKind::Explicit, 0};
  line.common.edit_extras().graphic_data = std::vector<std::uint8_t>(300, 0xAB);
  doc.add_entity(Entity(line));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
  const auto head = std::find(all.begin(), all.end(), "0 LINE");
  ASSERT_NE(head, all.end());
  const std::vector<std::string> got(head + 1, std::find(head, all.end(), "100 AcDbLine"));
  char owner[32];
  std::snprintf(owner, sizeof owner, "330 %llX", static_cast<unsigned long long>(model));
  char dictionary[32];
  std::snprintf(dictionary, sizeof dictionary, "360 %llX", static_cast<unsigned long long>(model));
  auto hex = [](std::size_t n) {
    std::string h;
    for (std::size_t i = 0; i < n; ++i) h += "AB";
    return h;
  };
  const std::vector<std::string> expected{"5 9A", owner, "102 {ACAD_XDICTIONARY", dictionary, "102 }",
                                          "102 {ACAD_REACTORS", owner, "102 }", "100 AcDbEntity", "8 0", "92 300",
                                          "310 " + hex(127), "310 " + hex(127), "310 " + hex(46), "48 2.0", "370 25",
                                          "440 33554687"};
  EXPECT_EQ(got, expected);

  // An independent reader finds the same owner, reactors and dictionary in them.
  if (!testing::ezdxf_available()) return;
  const std::optional<std::string> read = testing::ezdxf_script_output(
      std::get<std::string>(bytes),
      "import sys, ezdxf\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "e = d.entitydb['9A']\n"
      "x = e.get_extension_dict().dictionary.dxf.handle if e.has_extension_dict else '-'\n"
      "print(e.dxf.owner, ' '.join(e.get_reactors()), x)\n");
  const std::string h = std::string(owner).substr(4);
  EXPECT_EQ(read, std::optional<std::string>(h + " " + h + " " + h + "\n"));
}

// An owner the file does not hold is written as the model space, when there is one;
// an owner of 0, a held one and one the writer handed out itself stay as they are.
TEST(DxfWriter, EntityOwnerOutsideTheFileBecomesTheModelSpace) {
  struct Case {
    const char* what;
    Handle model, owner;
    const char* written;
  };
  const Case cases[] = {
      {"held", 0x1F, 0x50, "330 50"},
      {"not held", 0x1F, 0x77, "330 1F"},
      {"not held, no model space", kNoHandle, 0x77, "330 77"},
      {"none", 0x1F, kNoHandle, "330 0"},
      {"handed out while writing", 0x1F, 0x2001, "330 2001"},
  };
  const CadDocument doc = new_default_document();
  for (const Case& c : cases) {
    dxf_out::Writer w{doc, DwgVersion::AC1018, PairWriter(false, std::nullopt, false), 0x2000};
    w.model = c.model;
    w.fresh_from = 0x2000;
    w.known_handles = {0x1F, 0x50, 0x60};
    Line line;
    w.entity_head("LINE", line.common, 0x60, c.owner);
    const std::vector<std::string> g = testing::groups_of(w.out.data());
    ASSERT_GE(g.size(), 3u) << c.what;
    EXPECT_EQ(g[2], c.written) << c.what;
  }
}

// A rational spline's weight follows its control point; a spline that is not rational
// writes none, whatever it keeps. The normal is left out only when it is the z axis.
TEST(DxfWriter, SplineWeightsFollowTheirPointsAndTheNormalRule) {
  struct Case {
    bool rational;
    Vector3 normal;
    std::vector<std::string> expected;  // the groups from 10 on, and whether 210 is written
    bool writes_normal;
  };
  const Case cases[] = {
      {true, {0, 0, 1}, {"10 0.0", "20 0.0", "30 0.0", "41 2.0", "10 1.0", "20 1.0", "30 0.0", "41 1.0"}, false},
      {false, {0, 0, 0}, {"10 0.0", "20 0.0", "30 0.0", "10 1.0", "20 1.0", "30 0.0"}, true},
      {false, {0, 0, -1}, {"10 0.0", "20 0.0", "30 0.0", "10 1.0", "20 1.0", "30 0.0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rational ? "rational" : "not rational");
    Spline sp;
    sp.degree = 1;
    sp.flags.rational = c.rational;
    sp.normal = c.normal;
    sp.control_points = {{0, 0, 0}, {1, 1, 0}};
    sp.weights = {2.0};
    sp.knots = {0, 0, 1, 1};
    const std::vector<std::string> body = entity_body(Entity(sp));
    ASSERT_FALSE(body.empty());
    const auto first = std::find(body.begin(), body.end(), "10 0.0");
    ASSERT_NE(first, body.end());
    EXPECT_EQ(std::vector<std::string>(first, body.end()), c.expected);
    EXPECT_EQ(std::any_of(body.begin(), body.end(), [](const std::string& g) { return g.rfind("210 ", 0) == 0; }),
              c.writes_normal);
  }
}

// The codes of groups as groups_of gives them.
std::vector<std::string> codes_of(const std::vector<std::string>& groups) {
  std::vector<std::string> out;
  for (const std::string& g : groups) out.push_back(g.substr(0, g.find(' ')));
  return out;
}

// Point cloud bodies write every group, empty lists as a count of 0; a point count
// past 32 bits keeps its digits; a cropping's two directions share codes 213/223/233.
TEST(DxfWriter, PointCloudBodies) {
  PointCloudData cloud;
  cloud.class_version = 1;
  cloud.origin = {1, 2, 3};
  cloud.saved_filename = "scan.pcg";
  cloud.source_files = {"a.pcg", "b.pcg"};
  cloud.extents_max = {10, 10, 5};
  cloud.point_count = 5000000000ll;
  cloud.ucs_name = "World";
  cloud.definition_handle = 0x1A;
  cloud.reactor_handle = 0x1B;
  cloud.show_intensity = true;
  cloud.intensity_scheme = 2;
  cloud.maximum_intensity = 255;
  cloud.clippings.push_back({true, 1, {{0, 0}, {5, 5}}, -1, 4});
  auto pt = [](int c, const char* x, const char* y, const char* z) {
    return std::vector<std::string>{std::to_string(c) + " " + x, std::to_string(c + 10) + " " + y,
                                    std::to_string(c + 20) + " " + z};
  };
  std::vector<std::string> want = {"100 AcDbPointCloud", "70 1"};
  auto add = [&](const std::vector<std::string>& g) { want.insert(want.end(), g.begin(), g.end()); };
  add(pt(10, "1.0", "2.0", "3.0"));
  add({"1 scan.pcg", "90 2", "2 a.pcg", "2 b.pcg"});
  add(pt(11, "0.0", "0.0", "0.0"));
  add(pt(12, "10.0", "10.0", "5.0"));
  add({"92 5000000000", "3 World"});
  add(pt(13, "0.0", "0.0", "0.0"));
  add(pt(210, "1.0", "0.0", "0.0"));
  add(pt(211, "0.0", "1.0", "0.0"));
  add(pt(212, "0.0", "0.0", "1.0"));
  add({"330 1A", "360 1B", "290 1", "71 2", "40 0.0", "41 255.0", "42 0.0", "43 0.0"});
  ExtendedEntity x;
  x.data = cloud;
  EXPECT_EQ(entity_body(Entity(x)), want);

  PointCloudExData ex;
  ex.class_version = 1;
  ex.definition_handle = 0x1A;
  ex.reactor_handle = 0x1B;
  ex.name = "Scan 1";
  x.data = ex;
  std::vector<std::string> body = entity_body(Entity(x));
  ASSERT_GE(body.size(), 3u);
  // With no croppings, hidden scans or hidden regions the body ends with three counts
  // of 0, and the empty colour-scheme names are still there.
  EXPECT_EQ(std::vector<std::string>(body.end() - 3, body.end()), (std::vector<std::string>{"92 0", "93 0", "93 0"}));
  const auto named = std::find(body.begin(), body.end(), "1 Scan 1");
  ASSERT_GE(std::distance(named, body.end()), 6);
  EXPECT_EQ(std::vector<std::string>(named + 3, named + 6), (std::vector<std::string>{"1 ", "1 ", "1 "}));
  PointCloudExCrop crop;
  crop.crop_type = 1;
  crop.inside = true;
  crop.plane = {0, 0, 1};
  crop.x_direction = {1, 0, 0};
  crop.y_direction = {0, 1, 0};
  crop.points = {{4, 5, 6}};
  ex.croppings.push_back(crop);
  ex.hidden_scans = {"scan-2"};
  ex.hidden_regions = {3, 4};
  x.data = ex;
  body = entity_body(Entity(x));
  const auto crops = std::find(body.begin(), body.end(), "92 1");
  ASSERT_NE(crops, body.end());
  want = {"92 1", "280 1", "290 1", "290 0"};
  add(pt(13, "0.0", "0.0", "1.0"));
  add(pt(213, "1.0", "0.0", "0.0"));
  add(pt(213, "0.0", "1.0", "0.0"));
  add({"93 1"});
  add(pt(13, "4.0", "5.0", "6.0"));
  add({"93 1", "1 scan-2", "93 2", "93 3", "93 4"});
  EXPECT_EQ(std::vector<std::string>(crops, body.end()), want);
}

// The application table: one "ACAD" record first whatever its case, the others in their
// order; a name of nothing but forbidden characters writes no record but is counted.
TEST(DxfWriter, ApplicationTableOrderAndCleanNames) {
  CadDocument doc = new_default_document();
  doc.app_ids = {};
  const std::pair<const char*, Handle> apps[] = {{"Mine", 0x980}, {"acad", 0x981}, {"*?|", 0x982},
                                                 {"ACAD", 0x983}, {"N\xC3\xA4me<1>", 0x984}};
  for (const auto& [name, handle] : apps) {
    AppIdRecord r;
    r.name = name;
    r.handle = handle;
    doc.app_ids.insert_keeping_duplicates(r);
  }
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
  const auto table = std::find(all.begin(), all.end(), "2 APPID");
  const auto end = std::find(table, all.end(), "0 ENDTAB");
  ASSERT_NE(end, all.end());
  std::vector<std::string> records;
  for (auto at = table + 1; at != end; ++at)
    if (at->rfind("2 ", 0) == 0) records.push_back(*at);
  EXPECT_EQ(records, (std::vector<std::string>{"2 acad", "2 Mine", "2 N\xC3\xA4me1"}));
  EXPECT_EQ(std::count(table, end, std::string("70 5")), 1);
}

// A legacy OLE frame: flag, mode, the storage's byte count and its bytes in chunks of
// at most 127 (none for empty storage); our DXF reader and our DWG writer and reader
// give back the same frame.
TEST(DxfWriter, OleFrameGroupsAndReadBack) {
  for (std::size_t size : {std::size_t{0}, std::size_t{127}, std::size_t{300}}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ExtendedEntity x;
    OleFrameData frame;
    frame.flag = 2;
    frame.mode = 1;
    frame.storage = CompoundFile::from_bytes(bytes);
    x.data = frame;
    const std::vector<std::string> body = entity_body(Entity(x));
    std::vector<std::string> expected = {"100 AcDbOleFrame", "70 2", "71 1", "90 " + std::to_string(size)};
    for (std::size_t at = 0; at < size; at += 127) {
      std::string hex;
      for (std::size_t i = at; i < std::min(size, at + 127); ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        hex += b;
      }
      expected.push_back("310 " + hex);
    }
    EXPECT_EQ(body, expected) << size;

    CadDocument doc = new_default_document();
    doc.add_entity(Entity(x));
    auto text = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(text));
    auto read = read_bytes(std::get<std::string>(text));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(read)) << size;
    const CadDocument& back = std::get<CadDocument>(read);
    const OleFrameData* got = nullptr;
    for (std::size_t i = 0; i < back.entity_count(); ++i) {
      if (const auto* e = back.entity_at(i).get_if<ExtendedEntity>()) got = std::get_if<OleFrameData>(&e->data);
    }
    ASSERT_NE(got, nullptr) << size;
    EXPECT_EQ(*got, frame) << size;
    EXPECT_EQ(CompoundFile::to_bytes(got->storage), bytes) << size;

    // The drawing as read, its records complete, through DWG.
    CadDocument as_read = back;
    as_read.version = DwgVersion::AC1015;
    auto dwg = dwg::write_dwg_document(as_read);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(dwg)) << std::get<CadError>(dwg).text;
    dwg::DwgReader reader;
    reader.data = std::get<std::vector<std::uint8_t>>(dwg);
    auto from_dwg = dwg::read_dwg_document(reader);
    ASSERT_EQ(from_dwg.index(), 0u) << size;
    const CadDocument& d = std::get<0>(from_dwg).first;
    got = nullptr;
    for (std::size_t i = 0; i < d.entity_count(); ++i) {
      if (const auto* e = d.entity_at(i).get_if<ExtendedEntity>()) got = std::get_if<OleFrameData>(&e->data);
    }
    ASSERT_NE(got, nullptr) << size;
    EXPECT_EQ(*got, frame) << size;
  }
}

// Dynamic-block nodes kept as entities, by kind: a grip entity is its record name and
// marker whatever payload it holds; a node of any other kind is a DYNAMICBLOCKENTITY
// record with the common data only.
TEST(DxfWriter, DynamicBlockEntitiesByKind) {
  auto node = [](DynamicBlockKind kind, auto payload) {
    DynamicBlockData d;
    d.kind = kind;
    d.payload = std::move(payload);
    ExtendedEntity x;
    x.common.layer = "Nodes";
    x.data = std::move(d);
    return Entity(x);
  };
  const struct {
    Entity entity;
    const char* name;
    std::vector<std::string> own;
  } cases[] = {
      {node(DynamicBlockKind::LinearGripEntity, DynamicBlockNoData{}), "LINEARGRIPENTITY",
       {"100 AcDbBlockLinearGripEntity"}},
      {node(DynamicBlockKind::XYGripEntity, BlockGrip{}), "XYGRIPENTITY", {"100 AcDbBlockXYGripEntity"}},
      {node(DynamicBlockKind::MoveAction, BlockMoveAction{}), "DYNAMICBLOCKENTITY", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CadDocument doc = new_default_document();
    doc.add_entity(c.entity);
    auto bytes = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    auto at = std::find(std::find(all.begin(), all.end(), "2 ENTITIES"), all.end(), std::string("0 ") + c.name);
    ASSERT_NE(at, all.end());
    std::vector<std::string> record;
    for (++at; at != all.end() && at->rfind("0 ", 0) != 0; ++at) record.push_back(*at);
    EXPECT_NE(std::find(record.begin(), record.end(), "8 Nodes"), record.end());
    const auto common_end = std::find(record.begin(), record.end(), "100 AcDbEntity");
    ASSERT_NE(common_end, record.end());
    std::vector<std::string> own;
    for (auto g = common_end + 1; g != record.end(); ++g)
      if (g->rfind("100 ", 0) == 0 || !own.empty()) own.push_back(*g);
    EXPECT_EQ(own, c.own);
  }
}

// A position marker's text alignment is a byte: written unaligned in text DXF, where
// its flags take the six columns of a boolean.
TEST(DxfWriter, PositionMarkerAlignmentIsAByte) {
  GeoPositionMarkerData marker;
  marker.text_alignment = 2;
  marker.mtext_visible = true;
  ExtendedEntity x;
  x.data = marker;
  CadDocument doc = new_default_document();
  doc.add_entity(Entity(x));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const auto pairs = testing::text_dxf_pairs(std::get<std::string>(bytes));
  auto at = std::find_if(pairs.begin(), pairs.end(),
                         [](const auto& p) { return p.first == 100 && p.second == "AcDbGeoPositionMarker"; });
  ASSERT_NE(at, pairs.end());
  std::vector<std::pair<std::int32_t, std::string>> flags;
  for (++at; at != pairs.end() && at->first != 0 && at->first != 100; ++at)
    if (at->first == 280 || at->first == 290) flags.push_back(*at);
  EXPECT_EQ(flags, (std::vector<std::pair<std::int32_t, std::string>>{{290, "     1"}, {280, "2"}, {290, "     0"}}));
}

// A multileader's record by output version: the groups of later releases only in
// their versions, a leader line's absent line type and arrowhead as 0, a root's index
// before its breaks, and a 44 only as a block attribute's width.
TEST(DxfWriter, MultileaderGroupsByVersion) {
  MultiLeader m;
  m.line_weight = LineWeight::default_weight();
  m.text_height = 2.5;
  m.context.has_text_contents = true;
  m.context.text_string = "NOTE";
  m.context.text_color = Color::from_index(1);
  LeaderRoot root;
  root.leader_index = 7;
  root.break_points.push_back({{1, 1, 0}, {2, 2, 0}});
  LeaderLine line;
  line.points = {{0, 0, 0}, {5, 5, 0}};
  line.line_weight = LineWeight::default_weight();
  root.lines.push_back(line);
  m.context.leader_roots.push_back(root);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    const std::vector<std::string> body = entity_body(Entity(m), v);
    ASSERT_FALSE(body.empty());
    auto count = [&](const std::string& prefix) {
      return std::count_if(body.begin(), body.end(), [&](const std::string& g) { return g.rfind(prefix, 0) == 0; });
    };
    auto at = [&](const std::string& g) { return std::find(body.begin(), body.end(), g) - body.begin(); };
    const bool r2010 = v >= DwgVersion::AC1024, r2013 = v >= DwgVersion::AC1027;
    SCOPED_TRACE(static_cast<int>(v));
    EXPECT_EQ(count("270 "), r2010 ? 1 : 0);
    EXPECT_EQ(count("271 "), r2010 ? 2 : 0);  // the root's and the entity's
    EXPECT_EQ(count("272 "), r2010 ? 2 : 0);
    EXPECT_EQ(count("273 "), r2010 ? 2 : 0);
    EXPECT_EQ(count("295 "), r2013 ? 2 : 0);  // word break and extend-to-text
    EXPECT_EQ(count("90 -1023410175"), 1);    // text colour index 1: 0xC3000001
    EXPECT_EQ(count("171 -3"), 2);            // the entity's and the leader line's
    const auto line_at = at("304 LEADER_LINE{");
    ASSERT_LT(line_at, static_cast<std::ptrdiff_t>(body.size()));
    EXPECT_EQ(body[line_at + 10], "340 0");  // after two points, the index, path type and colour
    EXPECT_EQ(count("341 0"), 1);
    EXPECT_LT(at("90 7"), at("12 1.0"));
    const auto context_end = at("301 }");
    EXPECT_EQ(std::count_if(body.begin() + context_end, body.end(),
                            [](const std::string& g) { return g.rfind("44 ", 0) == 0; }),
              0);
  }
  BlockAttribute attribute;
  attribute.width = 5.5;
  attribute.text = "A-1";
  m.block_attributes.push_back(attribute);
  const std::vector<std::string> body = entity_body(Entity(m), DwgVersion::AC1032);
  const auto at = [&](const std::string& g) { return std::find(body.begin(), body.end(), g) - body.begin(); };
  const auto width_at = at("44 5.5");
  ASSERT_LT(width_at, static_cast<std::ptrdiff_t>(body.size()));
  EXPECT_EQ(body[width_at + 1], "302 A-1");
  EXPECT_EQ(at("44 2.5"), static_cast<std::ptrdiff_t>(body.size()));
}

// The context block of the annotation-scale context object: groups of text and block
// contents only with them, the groups of later releases only in their versions, a
// leader line's absent line type and arrowhead left out, and a line's break groups
// written in place of its own breaks.
TEST(DxfWriter, MultileaderContextObjectBlock) {
  auto block = [](const MultiLeaderAnnotContext& c, DwgVersion v) {
    PairWriter out(false, std::nullopt, false);
    write_mleader_context_block(out, v, c);
    return testing::groups_of(out.data());
  };
  auto count = [](const std::vector<std::string>& body, const std::string& prefix) {
    return std::count_if(body.begin(), body.end(), [&](const std::string& g) { return g.rfind(prefix, 0) == 0; });
  };

  MultiLeaderAnnotContext bare;
  const std::vector<std::string> empty = block(bare, DwgVersion::AC1032);
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(empty.front(), "300 CONTEXT_DATA{");
  EXPECT_EQ(empty.back(), "301 }");
  EXPECT_EQ(count(empty, "290 0"), 1);
  EXPECT_EQ(count(empty, "296 0"), 1);
  for (const char* absent : {"304 ", "11 ", "12 ", "90 ", "295 ", "341 ", "14 ", "47 ", "93 "})
    EXPECT_EQ(count(empty, absent), 0) << absent;

  MultiLeaderAnnotContext c;
  c.has_text_contents = true;
  c.text_string = "NOTE";
  c.text_color = Color::by_layer();
  LeaderRoot root;
  LeaderLine line;
  line.points = {{0, 0, 0}, {5, 5, 0}};
  line.segment_index = 9;
  line.break_points = {{{7, 7, 0}, {8, 8, 0}}};
  line.break_infos = {{3, {{{1, 1, 0}, {2, 2, 0}}}}, {4, {{{3, 3, 0}, {4, 4, 0}}}}};
  root.lines.push_back(line);
  c.leader_roots.push_back(root);
  struct Case {
    DwgVersion version;
    int root_and_context;  // 271, 272 and 273 each
    int word_break;        // 295
  };
  for (const Case& k : {Case{DwgVersion::AC1021, 0, 0}, Case{DwgVersion::AC1024, 1, 0}, Case{DwgVersion::AC1027, 1, 1}}) {
    SCOPED_TRACE(static_cast<int>(k.version));
    const std::vector<std::string> body = block(c, k.version);
    EXPECT_EQ(count(body, "271 "), k.root_and_context);
    EXPECT_EQ(count(body, "272 "), k.root_and_context);
    EXPECT_EQ(count(body, "273 "), k.root_and_context);
    EXPECT_EQ(count(body, "295 "), k.word_break);
    EXPECT_EQ(count(body, "90 -1073741824"), 1);  // the text colour ByLayer
    EXPECT_EQ(count(body, "340 "), 0);             // no text style, no line type
    EXPECT_EQ(count(body, "341 "), 0);             // no arrowhead
    const auto line_at = std::find(body.begin(), body.end(), "304 LEADER_LINE{");
    ASSERT_NE(line_at, body.end());
    const std::vector<std::string> breaks(line_at + 7, line_at + 21);
    EXPECT_EQ(breaks, (std::vector<std::string>{"90 3", "11 1.0", "21 1.0", "31 0.0", "12 2.0", "22 2.0", "32 0.0",
                                                "90 4", "11 3.0", "21 3.0", "31 0.0", "12 4.0", "22 4.0", "32 0.0"}));
    EXPECT_EQ(count(body, "90 9"), 0);  // the line's own breaks give way to its break groups
    EXPECT_EQ(count(body, "11 7.0"), 0);
  }
}

// Group order and the conditions of the curve, face and shape groups: thickness after
// the radius, an ellipse's normal only when not the default, a face's four edge bits,
// and a shape's values left out within 1e-10 of their defaults.
TEST(DxfWriter, CurveFaceAndShapeGroups) {
  Circle circle;
  circle.center = {1, 2, 3};
  circle.radius = 4;
  circle.thickness = 0.5;
  EXPECT_EQ(entity_body(Entity(circle)),
            (std::vector<std::string>{"100 AcDbCircle", "10 1.0", "20 2.0", "30 3.0", "40 4.0", "39 0.5"}));
  Arc arc;
  arc.radius = 1;
  arc.start_angle = 0;
  arc.end_angle = M_PI / 2;
  EXPECT_EQ(entity_body(Entity(arc)), (std::vector<std::string>{"100 AcDbCircle", "10 0.0", "20 0.0", "30 0.0",
                                                                "40 1.0", "100 AcDbArc", "50 0.0", "51 90.0"}));
  Ellipse ellipse;
  ellipse.major_axis = {2, 0, 0};
  ellipse.minor_axis_ratio = 0.5;
  ellipse.end_parameter = 1;
  const std::vector<std::string> flat = entity_body(Entity(ellipse));
  EXPECT_EQ(std::vector<std::string>(flat.begin() + 7, flat.end()),
            (std::vector<std::string>{"40 0.5", "41 0.0", "42 1.0"}));
  ellipse.normal = {0, 0, -1};
  const std::vector<std::string> flipped = entity_body(Entity(ellipse));
  ASSERT_GE(flipped.size(), 9u);
  EXPECT_EQ(flipped[7], "40 0.5");
  EXPECT_EQ(flipped[8], "210 0.0");

  Face3D face;
  face.invisible_edges.bits = 0x13;
  const std::vector<std::string> f = entity_body(Entity(face));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back(), "70 3");

  Shape shape;
  shape.size = 1;
  shape.shape_name = "BOX";
  shape.relative_x_scale = 1.00000000001;
  shape.normal = {0, 0, 0.9999999999};
  shape.rotation = 1e-12;
  EXPECT_EQ(entity_body(Entity(shape)), (std::vector<std::string>{"100 AcDbShape", "10 0.0", "20 0.0", "30 0.0",
                                                                  "40 1.0", "2 BOX"}));
  shape.normal = {0, 0, -1};
  const std::vector<std::string> down = entity_body(Entity(shape));
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back(), "230 -1.0");
}

// A plain text leaves out its default width, rotation and alignment point but always
// names its style and both alignments.
TEST(DxfWriter, PlainTextGroups) {
  Text text;
  text.height = 2.5;
  text.value = "A";
  text.style = "Standard";
  EXPECT_EQ(entity_body(Entity(text)),
            (std::vector<std::string>{"100 AcDbText", "10 0.0", "20 0.0", "30 0.0", "40 2.5", "1 A", "7 Standard",
                                      "72 0", "100 AcDbText", "73 0"}));
}

// An attribute's record by output version: every flag bit, its line breaks as
// paragraph breaks on one line, the record's version and its lock where their releases
// have them, and its text as an embedded MTEXT only in R2018 files; each reads back.
TEST(DxfWriter, AttributeRecordsByVersion) {
  AttributeEntity a = AttributeEntity::make("ROOM", "first\r\nsecond\nthird");
  a.flags.invisible = true;
  a.flags.locked_position = true;
  a.flags.annotative = true;
  a.lock_position = true;
  MText m;
  m.value = "North\r\nwing";
  m.insertion_point = {5, 6, 0};
  m.rectangle_width = 30;
  a.embedded_mtext = Boxed<MText>(m);
  a.is_multiline = true;
  struct Case {
    DwgVersion version;
    bool version_group, lock_group, embedded;
  };
  for (const Case c : {Case{DwgVersion::AC1018, false, false, false}, Case{DwgVersion::AC1024, false, true, false},
                       Case{DwgVersion::AC1027, true, true, false}, Case{DwgVersion::AC1032, true, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.version));
    CadDocument doc = new_default_document();
    doc.version = c.version;
    BlockRecord tag;
    tag.name = "TAG";
    doc.block_records.insert(tag);
    Insert ins;
    ins.block_name = "TAG";
    ins.attributes.push_back(a);
    doc.add_entity(Entity(ins));
    auto bytes = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    const auto from = std::find(all.begin(), all.end(), "0 ATTRIB");
    ASSERT_NE(from, all.end());
    const std::vector<std::string> g(
        from, std::find_if(from + 1, all.end(), [](const std::string& x) { return x.rfind("0 ", 0) == 0; }));
    auto count = [&](const std::string& s) { return std::count(g.begin(), g.end(), s); };
    const auto marker = std::find(g.begin(), g.end(), "100 AcDbAttribute");
    ASSERT_NE(marker, g.end());
    EXPECT_EQ(*(marker + 1) == "280 0", c.version_group);
    EXPECT_EQ(count("70 145"), 1);
    EXPECT_EQ(count("280 1"), c.lock_group ? 1 : 0);
    EXPECT_EQ(count("1 first\\Psecond\\Pthird"), c.embedded ? 0 : 1);
    EXPECT_EQ(count("1 North\\Pwing"), c.embedded ? 2 : 0);  // the value, and the embedded text
    EXPECT_EQ(count("101 Embedded Object"), c.embedded ? 1 : 0);

    auto back = read_bytes(std::get<std::string>(bytes));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    const CadDocument& d = std::get<CadDocument>(back);
    ASSERT_EQ(d.entity_count(), 1u);
    const Insert* read = d.entity_at(0).get_if<Insert>();
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->attributes.size(), 1u);
    const AttributeEntity& got = read->attributes.front();
    EXPECT_EQ(got.flags, a.flags);
    EXPECT_EQ(got.lock_position, c.lock_group);
    EXPECT_EQ(got.value, c.embedded ? "North\\Pwing" : "first\\Psecond\\Pthird");
    EXPECT_EQ(static_cast<bool>(got.embedded_mtext), c.embedded);
    if (c.embedded) {
      EXPECT_EQ(got.embedded_mtext->insertion_point, m.insertion_point);
      EXPECT_EQ(got.embedded_mtext->rectangle_width, 30.0);
    }
  }
  // A multi-line definition without an MTEXT of its own embeds one made from its value.
  AttributeDefinition def;
  def.tag = "NOTE";
  def.default_value = "one\ntwo";
  def.insertion_point = {1, 2, 0};
  def.height = 1.5;
  def.text_style = "Standard";
  def.is_multiline = true;
  const std::vector<std::string> g = entity_body(Entity(def), DwgVersion::AC1032);
  const auto embedded = std::find(g.begin(), g.end(), "101 Embedded Object");
  ASSERT_NE(embedded, g.end());
  EXPECT_EQ(*(embedded - 5), "71 4");
  EXPECT_EQ(std::count(embedded, g.end(), "1 one\\Ptwo"), 1);
  EXPECT_EQ(std::count(embedded, g.end(), "40 1.5"), 1);
}

// A paragraph text keeps its line breaks as paragraph breaks; a dimension's own text
// stands even when empty, its clone insertion point is kept whatever its kind, and
// directions, spacing and normal within their tolerances of the defaults are left out.
TEST(DxfWriter, MTextBreaksAndDimensionTexts) {
  MText m;
  m.value = "a\r\nb\nc\rd";
  const std::vector<std::string> mtext = entity_body(Entity(m));
  EXPECT_EQ(std::count(mtext.begin(), mtext.end(), "1 a\\Pb\\Pc\\Pd"), 1);

  DimensionRadius r;
  r.base = DimensionBase::make(DimensionType::Radius);
  r.base.text = "R5";
  r.base.user_text = "";
  r.base.insertion_point = {0, 0, 1e-300};
  r.base.horizontal_direction = 1e-13;
  r.base.line_spacing_factor = 1.00000000001;
  r.base.normal = {0, 1e-13, 1};
  const std::vector<std::string> g = entity_body(Entity(Dimension{r}));
  for (const char* absent : {"51 ", "41 ", "210 "})
    EXPECT_EQ(std::count_if(g.begin(), g.end(), [&](const std::string& x) { return x.rfind(absent, 0) == 0; }), 0)
        << absent;
  EXPECT_EQ(std::count(g.begin(), g.end(), "53 0.0"), 1);
  EXPECT_EQ(std::count(g.begin(), g.end(), "1 "), 1);
  EXPECT_EQ(std::count(g.begin(), g.end(), "1 R5"), 0);
  EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& x) { return x.rfind("32 ", 0) == 0; }), 1);
  r.base.user_text.reset();
  r.base.insertion_point = {};
  const std::vector<std::string> plain = entity_body(Entity(Dimension{r}));
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "1 R5"), 1);
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const std::string& x) { return x.rfind("12 ", 0) == 0; }), 0);
}

// The dimension groups in their order: type, measurement, text angle, attachment,
// spacing style, style and text, then the kind's; a rotated dimension's rotation also
// at 0, an arc dimension's partial flag before its parameters.
TEST(DxfWriter, DimensionGroupsInOrder) {
  DimensionLinear l;
  l.base = DimensionBase::make(DimensionType::Linear);
  l.base.text = "12";
  const std::vector<std::string> linear = codes_of(entity_body(Entity(Dimension{l})));
  EXPECT_EQ(linear, (std::vector<std::string>{"100", "10", "20", "30", "11", "21", "31", "70", "42", "53", "71", "72",
                                              "3", "1", "100", "13", "23", "33", "14", "24", "34", "50", "100"}));
  DimensionArc a;
  a.base = DimensionBase::make(DimensionType::ArcLength);
  const std::vector<std::string> arc = codes_of(entity_body(Entity(Dimension{a})));
  const auto from = std::find(arc.begin(), arc.end(), "35");
  ASSERT_NE(from, arc.end());
  EXPECT_EQ(std::vector<std::string>(from + 1, arc.end()),
            (std::vector<std::string>{"70", "40", "41", "71", "16", "26", "36", "17", "27", "37"}));
}

// Point 10 is the kind's own definition point (a radius dimension's centre), whatever
// the base record holds; an ordinate's value comes from its points, not the stale
// stored one: from (2, 1) to (12, 5) it is 10 along X and 4 along Y.
TEST(DxfWriter, DimensionPointTenAndOrdinateValue) {
  auto group = [](const std::vector<std::string>& g, const std::string& code) {
    const auto at = std::find_if(g.begin(), g.end(), [&](const std::string& x) { return x.rfind(code + " ", 0) == 0; });
    return at == g.end() ? std::string() : *at;
  };
  DimensionAligned aligned;
  aligned.definition_point = {3, 4, 0};
  DimensionDiameter diameter;
  diameter.definition_point = {3, 4, 0};
  diameter.angle_vertex = {7, 8, 0};
  DimensionRadius radius;
  radius.definition_point = {7, 8, 0};
  radius.angle_vertex = {3, 4, 0};
  DimensionAngular2Ln angular;
  angular.definition_point = {3, 4, 0};
  DimensionArc arc;
  arc.definition_point = {3, 4, 0};
  for (const Dimension& d : {Dimension{aligned}, Dimension{diameter}, Dimension{radius}, Dimension{angular}, Dimension{arc}}) {
    const std::vector<std::string> g = entity_body(Entity(d));
    EXPECT_EQ(group(g, "10"), "10 3.0") << d.kind.index();
    EXPECT_EQ(group(g, "20"), "20 4.0") << d.kind.index();
  }
  for (const bool x : {true, false}) {
    DimensionOrdinate o;
    o.base = DimensionBase::make(DimensionType::Ordinate);
    o.base.actual_measurement = 99.0;
    o.feature_location = {12, 5, 0};
    o.definition_point = o.base.definition_point = {2, 1, 0};
    o.is_ordinate_type_x = x;
    const std::vector<std::string> g = entity_body(Entity(Dimension{o}));
    EXPECT_EQ(group(g, "42"), x ? "42 10.0" : "42 4.0");
    EXPECT_EQ(group(g, "70"), x ? "70 70" : "70 6");
    EXPECT_EQ(o.base.actual_measurement, 99.0);
  }
}

// A multi-line attribute carries its paragraph text in an embedded object from R2018
// on: one made from the attribute when none is stored (its value with paragraph marks,
// placement and style), the stored one as it stands, its x direction kept when it
// matches the rotation. Older versions write none.
TEST(DxfWriter, MultilineAttributesEmbedTheirParagraphTextInR2018) {
  // From the marker's five groups before it to the end of the record.
  auto embedded = [](const std::vector<std::string>& body) {
    const auto at = std::find(body.begin(), body.end(), "101 Embedded Object");
    if (at == body.end() || at - body.begin() < 5) return std::vector<std::string>{};
    const auto end = std::find_if(at, body.end(), [](const std::string& g) { return g.rfind("0 ", 0) == 0; });
    return std::vector<std::string>(at - 5, end);
  };
  // The groups of a file holding one reference with the attribute.
  auto with_attribute = [](const AttributeEntity& a, DwgVersion version) {
    CadDocument doc = new_default_document();
    doc.version = version;
    Insert ref;
    ref.block_name = "*Model_Space";
    ref.attributes.push_back(a);
    doc.add_entity(Entity(ref));
    auto bytes = write_dxf_bytes(doc, {false});
    return std::holds_alternative<std::string>(bytes) ? testing::groups_of(std::get<std::string>(bytes))
                                                      : std::vector<std::string>{};
  };
  AttributeEntity a = AttributeEntity::make("TAG", "one\r\ntwo\nthree");
  a.is_multiline = true;
  a.text_style = "Notes";
  a.alignment_point = {1, 2, 0};
  a.insertion_point = {3, 4, 0};
  a.height = 2.0;
  ASSERT_FALSE(with_attribute(a, DwgVersion::AC1027).empty());
  EXPECT_EQ(embedded(with_attribute(a, DwgVersion::AC1027)), std::vector<std::string>{});
  EXPECT_EQ(embedded(with_attribute(a, DwgVersion::AC1032)),
            (std::vector<std::string>{"71 2", "72 0", "11 1.0", "21 2.0", "31 0.0", "101 Embedded Object", "10 3.0",
                                      "20 4.0", "30 0.0", "40 2.0", "41 10.0", "46 0.0", "71 1", "72 1",
                                      "1 one\\Ptwo\\Pthree", "7 Notes", "73 1", "44 1.0"}));
  a.rotation = 0.5;
  std::vector<std::string> turned = embedded(with_attribute(a, DwgVersion::AC1032));
  EXPECT_EQ(std::count_if(turned.begin(), turned.end(), [](const std::string& g) { return g.rfind("11 ", 0) == 0; }), 2);
  EXPECT_NE(std::find(turned.begin(), turned.end(), "50 28.64788975654116"), turned.end());

  AttributeDefinition d;
  d.tag = "TAG";
  d.default_value = "x";
  d.rotation = 0.5;
  MText stored;
  stored.value = std::string(600, 'a');
  stored.rotation = 0.5;
  stored.dwg_x_direction = Vector3{std::cos(0.5), std::sin(0.5), 0.25};
  d.embedded_mtext = Boxed<MText>(stored);
  const std::vector<std::string> body = embedded(entity_body(Entity(d), DwgVersion::AC1032));
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body[0], "71 4");
  EXPECT_EQ(std::count_if(body.begin(), body.end(), [](const std::string& g) { return g.rfind("3 ", 0) == 0; }), 2);
  EXPECT_NE(std::find(body.begin(), body.end(), "31 0.25"), body.end());
  // Read back, the definition keeps its stored text.
  const std::optional<CadDocument> back = one_entity_read_back(Entity(d), DwgVersion::AC1032);
  ASSERT_TRUE(back);
  const AttributeDefinition* got = back->entity_at(0).get_if<AttributeDefinition>();
  ASSERT_NE(got, nullptr);
  ASSERT_TRUE(got->embedded_mtext);
  EXPECT_EQ(got->embedded_mtext->value, stored.value);
  EXPECT_NE(got->mtext_flag, AttributeMTextFlag::SingleLine);
}

// Columns of their own heights: the column codes up to R2013, the embedded object
// that ends the record from R2018; either way they read back the same.
TEST(DxfWriter, MTextColumnsInEachVersionsForm) {
  CadDocument doc = new_default_document();
  MText m;
  m.value = "one\\Ntwo\\Nthree";
  m.column_data.column_type = 2;
  m.column_data.column_count = 3;
  m.column_data.width = 10;
  m.column_data.gutter = 1.5;
  m.column_data.heights = {4, 5, 6};
  doc.add_entity(Entity(m));
  for (DwgVersion v : {DwgVersion::AC1027, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(v)) + (binary ? " binary" : " text"));
      doc.version = v;
      auto bytes = write_dxf_bytes(doc, {binary});
      ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
      const std::string& text = std::get<std::string>(bytes);
      if (!binary) EXPECT_EQ(text.find("Embedded Object") != std::string::npos, v == DwgVersion::AC1032);
      auto back = read_bytes(text);
      ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
      const MText* got = std::get<CadDocument>(back).entity_at(0).get_if<MText>();
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->column_data, m.column_data);
      EXPECT_EQ(got->value, m.value);
    }
  }
}

// A path names only the boundary objects the file holds: handle 0 and a handle no
// record has are left out of its count and list, and the hatch stays associative only
// while some path still names one.
TEST(DxfWriter, HatchBoundaryNamesOnlyObjectsOfTheFile) {
  struct Case {
    std::vector<Handle> handles;
    std::vector<std::string> written;  // 97 and its 330 groups
    const char* associativity;
  };
  for (const Case& c : {Case{{0, 0xA000, 0xABCDE}, {"97 1", "330 A000"}, "71 1"},
                        Case{{0xABCDE, 0}, {"97 0"}, "71 0"}}) {
    CadDocument doc = new_default_document();
    doc.version = DwgVersion::AC1018;
    Line boundary;
    boundary.common.handle = 0xA000;
    boundary.end = {1, 0, 0};
    doc.add_entity(Entity(boundary));
    Hatch h;
    h.is_solid = true;
    h.is_associative = true;
    h.pattern.name = "SOLID";
    BoundaryPath path;
    path.flags.bits = 2;
    PolylineEdge square;
    square.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    square.is_closed = true;
    path.edges = {square};
    path.boundary_handles = c.handles;
    h.paths = {path};
    doc.add_entity(Entity(h));
    auto bytes = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    const auto hatch = std::find(all.begin(), all.end(), "100 AcDbHatch");
    ASSERT_NE(hatch, all.end());
    const auto count = std::find_if(hatch, all.end(), [](const std::string& g) { return g.rfind("97 ", 0) == 0; });
    ASSERT_NE(count, all.end());
    std::vector<std::string> written(count, count + 1);
    for (auto at = count + 1; at != all.end() && at->rfind("330 ", 0) == 0; ++at) written.push_back(*at);
    EXPECT_EQ(written, c.written);
    EXPECT_NE(std::find(hatch, count, c.associativity), count);
    // Our reader takes the path back with the handles written.
    auto back = read_bytes(std::get<std::string>(bytes));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    const CadDocument& r = std::get<CadDocument>(back);
    ASSERT_EQ(r.entity_count(), 2u);
    const Hatch* got = r.entity_at(1).get_if<Hatch>();
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->paths.size(), 1u);
    EXPECT_EQ(got->paths[0].boundary_handles.size(), written.size() - 1);
  }
}

// A hatch's gradient in the format's order, each colour by its number (a true colour
// with its value too); its pixel size only with a path drawn from objects (flag 4).
TEST(DxfWriter, HatchGradientAndPixelSize) {
  Hatch h;
  h.is_solid = true;
  h.pixel_size = 0.5;
  h.gradient_color.enabled = true;
  h.gradient_color.name = "LINEAR";
  GradientColorEntry first;
  first.color = Color::from_index(5);
  GradientColorEntry second;
  second.value = 1.0;
  second.color = Color::rgb(1, 2, 3);
  h.gradient_color.colors = {first, second};
  std::vector<std::string> g = entity_body(Entity(h), DwgVersion::AC1018);
  const auto from = std::find(g.begin(), g.end(), "450 1");
  ASSERT_NE(from, g.end());
  EXPECT_EQ(codes_of(std::vector<std::string>(from, g.end())),
            (std::vector<std::string>{"450", "451", "460", "461", "452", "462", "453", "463", "63", "463", "63", "421",
                                      "470"}));
  EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& x) { return x.rfind("47 ", 0) == 0; }), 0);
  BoundaryPath derived;
  derived.flags.bits = 4;
  h.paths = {derived};
  g = entity_body(Entity(h), DwgVersion::AC1018);
  EXPECT_NE(std::find(g.begin(), g.end(), "47 0.5"), g.end());
}

// A wipeout is its own subclass with its clip mode (R2010 on) before its clip type; an
// image keeps the mode last; both write brightness, contrast and fade as bytes.
TEST(DxfWriter, WipeoutAndImageGroups) {
  Wipeout w;
  w.clip_type = ClipType::Polygonal;
  w.clip_boundary_vertices = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}};
  const std::vector<std::string> wipeout = entity_body(Entity(w), DwgVersion::AC1024);
  ASSERT_FALSE(wipeout.empty());
  EXPECT_EQ(wipeout.front(), "100 AcDbWipeout");
  EXPECT_EQ(std::count(wipeout.begin(), wipeout.end(), "100 AcDbRasterImage"), 0);
  const std::vector<std::string> codes = codes_of(wipeout);
  const auto mode = std::find(codes.begin(), codes.end(), "290");
  ASSERT_NE(mode, codes.end());
  EXPECT_EQ(*(mode + 1), "71");
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "290"), 1);
  EXPECT_EQ(codes_of(entity_body(Entity(w), DwgVersion::AC1018)).size(), codes.size() - 1);
  RasterImage image;
  const std::vector<std::string> raster = codes_of(entity_body(Entity(image), DwgVersion::AC1024));
  ASSERT_FALSE(raster.empty());
  EXPECT_EQ(raster.back(), "290");
}

// A hatch and a polygon fill share their boundary and pattern groups. The polygon
// writes its style first as well, its version (70 1) and solid-fill flag (71) where
// a hatch has its solid flag and associativity, its fill colour, x direction and a
// zero degenerate loop count in place of the seed points and pixel size. A solid
// fill has no pattern.
TEST(DxfWriter, HatchAndPolygonFillGroupsInOrder) {
  Hatch h;
  h.is_solid = false;
  h.is_associative = true;
  h.pattern.name = "ANSI31";
  HatchPatternLine line;
  line.dash_lengths = {0.5, -0.25};
  h.pattern.lines = {line, line};
  BoundaryPath path;
  path.flags.bits = 4;
  PolylineEdge square;
  square.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  square.is_closed = true;
  path.edges = {square};
  path.flags.bits |= 2;
  path.boundary_handles = {0xABCDE};  // no record of the file has it
  h.paths = {path};
  h.seed_points = {{0.5, 0.5}};
  h.mpolygon_hatch_color = Color::from_aci(3);
  h.mpolygon_x_direction = {1, 0};

  auto after_paths = [](const std::vector<std::string>& codes) {
    return std::vector<std::string>(std::find(codes.begin(), codes.end(), "75"), codes.end());
  };
  const std::vector<std::string> hatch = entity_body(Entity(h), DwgVersion::AC1015);
  ASSERT_FALSE(hatch.empty());
  EXPECT_EQ(std::vector<std::string>(hatch.begin(), hatch.begin() + 9),
            (std::vector<std::string>{"100 AcDbHatch", "10 0.0", "20 0.0", "30 0.0", "210 0.0", "220 0.0", "230 1.0",
                                      "2 ANSI31", "70 0"}));
  EXPECT_EQ(hatch[9], "71 0");
  const std::vector<std::string> pattern = {"75", "76", "52", "41", "77", "78", "53", "43", "44", "45", "46", "79",
                                            "49", "49", "53", "43", "44", "45", "46", "79", "49", "49"};
  std::vector<std::string> tail = pattern;
  for (const char* c : {"47", "98", "10", "20"}) tail.push_back(c);
  EXPECT_EQ(after_paths(codes_of(hatch)), tail);
  EXPECT_NE(std::find(hatch.begin(), hatch.end(), "78 2"), hatch.end());

  h.is_mpolygon = true;
  const std::vector<std::string> polygon = entity_body(Entity(h), DwgVersion::AC1015);
  ASSERT_GE(polygon.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(polygon.begin(), polygon.begin() + 11),
            (std::vector<std::string>{"100 AcDbMPolygon", "75 0", "10 0.0", "20 0.0", "30 0.0", "210 0.0", "220 0.0",
                                      "230 1.0", "2 ANSI31", "70 1", "71 0"}));
  std::vector<std::string> polygon_codes = codes_of(polygon);
  polygon_codes.erase(polygon_codes.begin(), polygon_codes.begin() + 2);
  tail = pattern;
  for (const char* c : {"62", "11", "21", "99"}) tail.push_back(c);
  EXPECT_EQ(after_paths(polygon_codes), tail);
  EXPECT_NE(std::find(polygon.begin(), polygon.end(), "62 3"), polygon.end());
  EXPECT_EQ(polygon.back(), "99 0");
  // Our reader takes the polygon back with its style, colour, direction and pattern.
  h.style = HatchStyle::Outer;
  const std::optional<CadDocument> again = one_entity_read_back(Entity(h), DwgVersion::AC1015);
  ASSERT_TRUE(again);
  const Hatch* back = again->entity_at(0).get_if<Hatch>();
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->is_mpolygon);
  EXPECT_FALSE(back->is_solid);
  EXPECT_EQ(back->style, HatchStyle::Outer);
  EXPECT_EQ(back->mpolygon_hatch_color, Color::from_aci(3));
  EXPECT_EQ(back->mpolygon_x_direction, (Vector2{1, 0}));
  EXPECT_EQ(back->pattern.lines.size(), 2u);
  EXPECT_EQ(back->paths.size(), 1u);

  // A solid fill writes no pattern, whatever lines it keeps.
  h.is_mpolygon = false;
  h.is_solid = true;
  const std::vector<std::string> solid = codes_of(entity_body(Entity(h), DwgVersion::AC1015));
  for (const char* c : {"52", "41", "77", "78", "53", "49"})
    EXPECT_EQ(std::count(solid.begin(), solid.end(), c), 0) << c;
}

// An underlay keeps its display flags but bit 16, which is its inverted clip.
TEST(DxfWriter, UnderlayFlagsCarryTheInvertedClip) {
  struct Case {
    std::uint32_t flags;
    bool inverted;
    const char* expected;
  };
  for (const Case& c : {Case{0x1F, false, "280 15"}, Case{0x03, true, "280 19"}, Case{0x22, false, "280 34"}}) {
    Underlay u;
    u.flags.bits = c.flags;
    u.clip_inverted = c.inverted;
    const std::vector<std::string> body = entity_body(Entity(u));
    EXPECT_NE(std::find(body.begin(), body.end(), c.expected), body.end()) << c.expected;
  }
}

// A viewport leaves out a zero frozen-layer handle, zero UCS vectors, a zero
// elevation and major grid count, and the per-viewport UCS flag when it is clear.
TEST(DxfWriter, ViewportLeavesOutItsUnsetGroups) {
  Viewport vp = default_viewport();
  vp.ucs_origin = vp.ucs_x_axis = vp.ucs_y_axis = {0, 0, 0};
  vp.frozen_layers = {kNoHandle, 0x10};
  vp.elevation = 0.0;
  vp.grid_major = 0;
  vp.ucs_per_viewport = false;
  std::vector<std::string> codes = codes_of(entity_body(Entity(vp), DwgVersion::AC1018));
  ASSERT_FALSE(codes.empty());
  for (const char* c : {"110", "111", "112", "146", "61", "71"})
    EXPECT_EQ(std::count(codes.begin(), codes.end(), c), 0) << c;
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "331"), 1);

  vp.ucs_x_axis = {1, 0, 0};
  vp.elevation = 2.5;
  vp.grid_major = 4;
  vp.ucs_per_viewport = true;
  const std::vector<std::string> body = entity_body(Entity(vp), DwgVersion::AC1018);
  for (const char* g : {"111 1.0", "146 2.5", "61 4", "71 1"})
    EXPECT_NE(std::find(body.begin(), body.end(), g), body.end()) << g;
  codes = codes_of(body);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "110"), 0);
}

// The stacking order of 68: -1 for a viewport that is on but off the screen, the order
// a DXF file gave, else the number of a viewport that is on and 0 for one that is off.
// A new viewport (stacking order 0, on) is written on.
TEST(DxfWriter, ViewportStackingOrder) {
  struct Case {
    const char* name;
    bool on;
    bool off_screen;
    std::optional<std::uint16_t> stacking;
    const char* expected;
  };
  for (const Case& c : {Case{"on", true, false, std::nullopt, "68 2"}, Case{"off", false, false, std::nullopt, "68 0"},
                        Case{"off the screen", true, true, std::nullopt, "68 -1"},
                        Case{"order from the file", true, false, std::uint16_t{5}, "68 5"},
                        Case{"new", true, false, std::uint16_t{0}, "68 2"}}) {
    Viewport vp = default_viewport();
    vp.id = 2;
    vp.status.is_on = c.on;
    vp.off_screen = c.off_screen;
    vp.dxf_status = c.stacking;
    const std::vector<std::string> body = entity_body(Entity(vp), DwgVersion::AC1018);
    ASSERT_GE(body.size(), 8u) << c.name;
    EXPECT_EQ(body[6], c.expected) << c.name;
    EXPECT_EQ(body[7], "69 2") << c.name;
  }
}

// A leader's groups end with its vectors, its annotation and its index colour (none for
// a true colour); a tolerance writes its normal always; a multiline its style handle
// always and bit 1 of 71 only when it has vertices.
TEST(DxfWriter, LeaderToleranceAndMultilineGroups) {
  Leader l;
  l.vertices = {{0, 0, 0}, {1, 1, 0}};
  const std::vector<std::string> leader = entity_body(Entity(l));
  EXPECT_EQ(codes_of(leader), (std::vector<std::string>{"100", "3", "71", "72", "73", "74", "75", "40", "41", "76", "10",
                                                     "20", "30", "10", "20", "30", "210", "220", "230", "211", "221",
                                                     "231", "212", "222", "232", "213", "223", "233", "77"}));
  EXPECT_EQ(leader.back(), "77 256");
  l.override_color = Color::rgb(10, 20, 30);
  EXPECT_EQ(codes_of(entity_body(Entity(l))).back(), "233");
  Tolerance t;
  t.text = "{\\Fgdt;j}";
  EXPECT_EQ(codes_of(entity_body(Entity(t))),
            (std::vector<std::string>{"100", "3", "10", "20", "30", "210", "220", "230", "11", "21", "31", "1"}));
  MLine m;
  m.flags.bits = 3;
  const std::vector<std::string> mline = entity_body(Entity(m));
  for (const char* g : {"340 0", "71 2", "72 0"})
    EXPECT_NE(std::find(mline.begin(), mline.end(), g), mline.end()) << g;
}

// An MTEXT's groups in their order: its direction always (from its rotation when none
// is stored, on the normal's own axes), the background only with its fill flags, the
// normal last.
TEST(DxfWriter, MTextGroupsInOrder) {
  MText m;
  m.value = "x";
  m.rotation = std::acos(-1.0) / 2;
  m.background_fill_flags = 1;
  m.background_color = Color::rgb(1, 2, 3);
  const std::vector<std::string> g = entity_body(Entity(m), DwgVersion::AC1018);
  EXPECT_EQ(codes_of(g), (std::vector<std::string>{"100", "10", "20", "30", "40", "41", "71", "72", "1", "7", "11", "21",
                                             "31", "73", "44", "90", "45", "421"}));
  EXPECT_NEAR(std::stod(g[11].substr(3)), 1.0, 1e-15);  // 21: the sine of 90 degrees
  m.background_fill_flags = 0;
  m.normal = {0, 0, -1};
  m.rotation = 0;
  const std::vector<std::string> flipped = entity_body(Entity(m), DwgVersion::AC1018);
  // On the axes of the reversed normal the x axis points to -x.
  EXPECT_NE(std::find(flipped.begin(), flipped.end(), "11 -1.0"), flipped.end());
  EXPECT_EQ(std::count_if(flipped.begin(), flipped.end(), [](const std::string& x) { return x.rfind("90 ", 0) == 0; }), 0);
  EXPECT_EQ(flipped.back(), "230 -1.0");
}

// ezdxf's mtext_columns_R2007.dxf holds three MTEXTs whose later columns are MTEXTs of
// their own, linked from the first one's extended data. Written as R2018 each is one
// record with its columns embedded and the text of all of them; older versions keep
// the linked form.
TEST(DxfWriter, LinkedMTextColumnsJoinInR2018) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/mtext_columns_R2007.dxf");
  auto read = read_bytes(slurp(path));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(read));
  CadDocument doc = std::get<CadDocument>(read);
  ASSERT_EQ(kinds(doc)["MTEXT"], 9);
  const MText* first = doc.entity(0x2D)->get_if<MText>();
  ASSERT_NE(first, nullptr);
  const std::string all = first->value + doc.entity(0x2E)->get_if<MText>()->value +
                          doc.entity(0x2F)->get_if<MText>()->value;
  for (DwgVersion v : {DwgVersion::AC1027, DwgVersion::AC1032}) {
    SCOPED_TRACE(static_cast<int>(v));
    doc.version = v;
    std::map<std::string, std::uint64_t> joined;
    DxfWriteOptions options;
    options.joined_columns = &joined;
    auto bytes = write_dxf_bytes(doc, options);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    auto back = read_bytes(std::get<std::string>(bytes));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    const CadDocument& b = std::get<CadDocument>(back);
    if (v == DwgVersion::AC1027) {
      EXPECT_TRUE(joined.empty());
      EXPECT_EQ(kinds(b)["MTEXT"], 9);
      continue;
    }
    EXPECT_EQ(joined["MTEXT"], 6u);
    EXPECT_EQ(kinds(b)["MTEXT"], 3);
    EXPECT_EQ(b.entity(0x2E), nullptr);
    const MText* m = b.entity(0x2D)->get_if<MText>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value, all);
    EXPECT_EQ(m->column_data.column_type, 1);  // static columns
    EXPECT_EQ(m->column_data.column_count, 3);
    EXPECT_EQ(m->column_data.width, 20.0);
    EXPECT_EQ(m->column_data.gutter, 1.0);
    // The extended data keeps what is not about columns.
    ASSERT_EQ(m->common.extras().extended_data.records.size(), 1u);
    EXPECT_EQ(m->common.extras().extended_data.records[0].values.front().text, "ACAD_MTEXT_DEFINED_HEIGHT_BEGIN");
  }
}


// What ezdxf, an independent reader, sees of a document's polyline records: a
// line per VERTEX record, "<kind> <layer> <colour> <true colour or -1> <has 73>",
// and per mesh head "mesh <has 73> <has 74> <has 75>".
std::vector<std::string> ezdxf_vertex_lines(const CadDocument& doc) {
  auto bytes = write_dxf_bytes(doc, {false});
  if (!std::holds_alternative<std::string>(bytes)) return {"write failed"};
  const std::string script =
      "import sys, ezdxf\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "for e in d.modelspace().query('POLYLINE'):\n"
      "  if e.get_mode() == 'AcDbPolygonMesh':\n"
      "    print('mesh', int(e.dxf.hasattr('m_smooth_density')), int(e.dxf.hasattr('n_smooth_density')),"
      " int(e.dxf.hasattr('smooth_type')))\n"
      "  for v in e.vertices:\n"
      "    kind = 'face' if v.is_face_record else 'vertex'\n"
      "    print(kind, v.dxf.layer, v.dxf.get('color', 256), v.dxf.get('true_color', -1), int(v.dxf.hasattr('vtx2')))\n";
  const std::optional<std::string> output = testing::ezdxf_script_output(std::get<std::string>(bytes), script);
  if (!output) return {"ezdxf did not read the file"};
  std::vector<std::string> lines;
  std::istringstream in(*output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A polyline of no stated kind is written as a 3D polyline, closed as its flags
// say, its vertices on its layer in its colour: ezdxf reads it back whole.
TEST(DxfWriter, PlainPolylineIsWrittenAsA3dPolyline) {
  if (!testing::ezdxf_available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  Polyline p;
  p.common.layer = "P";
  p.common.color = Color::from_index(2);
  p.flags.bits = 1;
  p.vertices = {{{0, 0, 1}, {}}, {{4, 0, 2}, {}}, {{4, 3, 3}, {}}};
  doc.add_entity(Entity(p));
  EXPECT_EQ(ezdxf_vertex_lines(doc),
            (std::vector<std::string>{"vertex P 2 -1 0", "vertex P 2 -1 0", "vertex P 2 -1 0"}));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> g = testing::groups_of(std::get<std::string>(bytes));
  const auto head = std::find(g.begin(), g.end(), "100 AcDb3dPolyline");
  ASSERT_NE(head, g.end());
  ASSERT_GE(std::distance(head, g.end()), 6);
  EXPECT_EQ(std::vector<std::string>(head, head + 6),
            (std::vector<std::string>{"100 AcDb3dPolyline", "66 1", "10 0.0", "20 0.0", "30 0.0", "70 9"}));
  EXPECT_EQ(std::count(g.begin(), g.end(), "70 32"), 3);
  EXPECT_EQ(std::count(g.begin(), g.end(), "0 SEQEND"), 1);
}

// A class's entity without data bits of its own is written as its own record, its
// pairs under their markers, and reads back the same; a proxy's drawing, and that of
// a class entity written as a proxy, goes in the proxy's data block, never in the
// common part, taken from the entity's own drawing when the proxy has none.
TEST(DxfWriter, ClassEntitiesAndProxyDrawings) {
  ExtendedEntity wall;
  wall.common.handle = 0x90;
  wall.common.layer = "Muri";
  RegisteredClassEntityData w;
  w.dxf_name = "WALL";
  w.cpp_class_name = "AecDbWall";
  SemanticProperty name;
  name.subclass = "AecDbWall";
  name.code = 1;
  name.value.kind = SemanticValue::Kind::Text;
  name.value.text = "muro portante è";
  SemanticProperty height = name;
  height.code = 40;
  height.value.kind = SemanticValue::Kind::Double;
  height.value.real = 2.75;
  w.properties = {name, height};
  wall.data = w;
  const std::vector<std::string> body = entity_body(Entity(wall));
  EXPECT_EQ(body, (std::vector<std::string>{"100 AecDbWall", "1 muro portante è", "40 2.75"}));
  std::optional<CadDocument> back = one_entity_read_back(Entity(wall), DwgVersion::AC1024);
  ASSERT_TRUE(back.has_value());
  const auto* x = back->entity(0x90) ? back->entity(0x90)->get_if<ExtendedEntity>() : nullptr;
  ASSERT_NE(x, nullptr);
  const auto* again = std::get_if<RegisteredClassEntityData>(&x->data);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->dxf_name, "WALL");
  EXPECT_EQ(again->properties, w.properties);
  EXPECT_EQ(x->common.layer, "Muri");

  const std::vector<std::uint8_t> drawing{0xA1, 0xB2, 0xC3};
  ExtendedEntity proxy;
  proxy.common.edit_extras().graphic_data = drawing;
  ProxyEntityData pd;
  pd.class_id = 500;
  proxy.data = pd;
  ExtendedEntity packed = wall;
  packed.common.edit_extras().graphic_data = drawing;
  std::get<RegisteredClassEntityData>(packed.data).payload.bit_count = 8;
  std::get<RegisteredClassEntityData>(packed.data).payload.records = {{0, 0, 8, {0x5A}}};
  for (const ExtendedEntity& e : {proxy, packed}) {
    CadDocument doc = new_default_document();
    doc.version = DwgVersion::AC1018;
    doc.add_entity(Entity(e));
    auto bytes = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> g = testing::groups_of(std::get<std::string>(bytes));
    const auto head = std::find(g.begin(), g.end(), "0 ACAD_PROXY_ENTITY");
    ASSERT_NE(head, g.end());
    const auto marker = std::find(head, g.end(), "100 AcDbProxyEntity");
    ASSERT_NE(marker, g.end());
    EXPECT_EQ(std::find(head, marker, "310 A1B2C3"), marker);
    const auto size = std::find(marker, g.end(), "92 3");
    ASSERT_NE(size, g.end());
    ASSERT_NE(size + 1, g.end());
    EXPECT_EQ(*(size + 1), "310 A1B2C3");
  }
}

// Vertex records carry the polyline's colour; a face its own colour, as 420 alone
// from R2004; every face its third index and a polygon mesh its densities and
// smoothing, also at 0. A mesh's vertex or face on a layer of its own stays on it,
// also read back; one on the default layer goes on the polyline's.
TEST(DxfWriter, PolylineVerticesCarryTheirLayersAndColours) {
  if (!testing::ezdxf_available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  CadDocument doc = new_default_document();
  Polyline3D line;
  line.common.layer = "P3";
  line.common.color = Color::from_index(3);
  line.vertices = {{kNoHandle, "", {0, 0, 0}, 0}, {kNoHandle, "OWN", {1, 0, 0}, 0}};
  doc.add_entity(Entity(line));
  PolyfaceMesh pf;
  pf.common.layer = "MESH";
  for (int i = 0; i < 3; ++i) {
    PolyfaceVertex v;
    v.location = {double(i), double(i % 2), 0};
    if (i == 1) v.common.layer = "Sommet é";
    pf.vertices.push_back(v);
  }
  PolyfaceFace face;
  face.index1 = 1, face.index2 = 2, face.index3 = 3;
  face.color = Color::rgb(10, 20, 30);
  face.common.layer = "FACES";
  PolyfaceFace edge;
  edge.index1 = 1, edge.index2 = 2;
  pf.faces = {face, edge};
  doc.add_entity(Entity(pf));
  PolygonMesh mesh;
  mesh.common.layer = "GRID";
  mesh.common.color = Color::from_index(5);
  mesh.m_vertex_count = 2, mesh.n_vertex_count = 2;
  for (int i = 0; i < 4; ++i) {
    PolygonMeshVertex v;
    v.location = {double(i / 2), double(i % 2), 0};
    if (i == 3) v.common.layer = "CORNER";
    mesh.vertices.push_back(v);
  }
  doc.add_entity(Entity(mesh));

  doc.version = DwgVersion::AC1018;
  const std::vector<std::string> expected = {
      "vertex P3 3 -1 0",     "vertex OWN 3 -1 0",   "vertex MESH 256 -1 0", "vertex Sommet é 256 -1 0",
      "vertex MESH 256 -1 0", "face FACES 256 660510 1", "face MESH 256 -1 1", "mesh 1 1 1",
      "vertex GRID 5 -1 0",   "vertex GRID 5 -1 0",   "vertex GRID 5 -1 0",   "vertex CORNER 5 -1 0"};
  EXPECT_EQ(ezdxf_vertex_lines(doc), expected);
  // Before R2004 the face takes the palette colour nearest to its true colour.
  doc.version = DwgVersion::AC1015;
  const std::vector<std::string> r2000 = ezdxf_vertex_lines(doc);
  ASSERT_EQ(r2000.size(), expected.size());
  EXPECT_EQ(r2000[5], "face FACES " + std::to_string(Color::rgb(10, 20, 30).to_aci()) + " -1 1");

  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  auto back = read_bytes(std::get<std::string>(bytes));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
  std::vector<std::string> layers;
  const CadDocument& read = std::get<CadDocument>(back);
  for (std::size_t i = 0; i < read.entity_count(); ++i) {
    const Entity& e = read.entity_at(i);
    if (const auto* p = e.get_if<PolyfaceMesh>()) {
      for (const PolyfaceVertex& v : p->vertices) layers.emplace_back(v.common.layer);
      for (const PolyfaceFace& f : p->faces) layers.emplace_back(f.common.layer);
    } else if (const auto* m = e.get_if<PolygonMesh>()) {
      for (const PolygonMeshVertex& v : m->vertices) layers.emplace_back(v.common.layer);
    }
  }
  EXPECT_EQ(layers, (std::vector<std::string>{"MESH", "Sommet é", "MESH", "FACES", "MESH", "GRID", "GRID", "GRID",
                                              "CORNER"}));
}

// A subdivision mesh as ezdxf, an independent reader, takes it back: its vertices,
// its faces from the counted index list, its edges and a crease per edge (0 where the
// edge has none).
TEST(DxfWriter, SubdivisionMeshReadByEzdxf) {
  if (!testing::ezdxf_available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1027;
  Mesh m;
  m.version = 2;
  m.subdivision_level = 1;
  m.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 1}};
  m.faces = {MeshFace{{0, 1, 2}}, MeshFace{{0, 2, 3}}};
  m.edges = {MeshEdge{0, 1, 0.5}, MeshEdge{1, 2, std::nullopt}};
  doc.add_entity(Entity(m));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::optional<std::string> read = testing::ezdxf_script_output(
      std::get<std::string>(bytes),
      "import sys, ezdxf\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "for e in d.modelspace().query('MESH'):\n"
      "  print(len(e.vertices), [tuple(f) for f in e.faces], [tuple(x) for x in e.edges], list(e.creases))\n");
  EXPECT_EQ(read, std::optional<std::string>("4 [(0, 1, 2), (0, 2, 3)] [(0, 1), (1, 2)] [0.5, 0.0]\n"));

  const std::vector<std::string> body = entity_body(Entity(m));
  const auto count = std::find(body.begin(), body.end(), "93 8");  // (3 + 1) per triangle
  ASSERT_NE(count, body.end());
  m.edges.clear();
  const std::vector<std::string> bare = entity_body(Entity(m));
  ASSERT_GE(bare.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(bare.end() - 3, bare.end()), (std::vector<std::string>{"94 0", "95 0", "90 0"}));
}

// The surfaces built from other curves write two groups of their own where a curve is
// missing, and the record name follows the kind even where the data is generic.
TEST(DxfWriter, SurfacesWithoutTheirCurves) {
  auto surface_body = [](SurfaceKind kind, SurfaceData data, const char* marker) {
    Surface s;
    s.kind = kind;
    s.surface_data = std::move(data);
    CadDocument doc = new_default_document();
    doc.version = DwgVersion::AC1027;
    doc.add_entity(Entity(Boxed<Surface>(std::move(s))));
    auto bytes = write_dxf_bytes(doc, {false});
    if (!std::holds_alternative<std::string>(bytes)) return std::vector<std::string>{"write failed"};
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    const auto entities = std::find(all.begin(), all.end(), "2 ENTITIES");
    auto at = std::find(entities, all.end(), std::string("100 ") + marker);
    std::vector<std::string> out;
    for (; at != all.end() && at->rfind("0 ", 0) != 0 && out.size() < 5; ++at) out.push_back(*at);
    return out;
  };
  RevolvedSurfaceData revolved;
  revolved.class_version = 1;
  revolved.entity_id = 77;
  revolved.axis_point = {1, 2, 3};
  struct Case {
    SurfaceKind kind;
    SurfaceData data;
    const char* marker;
    std::vector<std::string> groups;
  };
  const Case cases[] = {
      {SurfaceKind::Extruded, ExtrudedSurfaceData{}, "AcDbExtrudedSurface",
       {"100 AcDbExtrudedSurface", "90 0", "90 0", "10 0.0", "20 0.0"}},
      {SurfaceKind::Swept, SweptSurfaceData{}, "AcDbSweptSurface",
       {"100 AcDbSweptSurface", "90 0", "90 0", "91 0", "90 0"}},
      {SurfaceKind::Revolved, revolved, "AcDbRevolvedSurface",
       {"100 AcDbRevolvedSurface", "90 1", "90 77", "10 1.0", "20 2.0"}},
      // Extruded by name, generic by its data: the record ends after the isolines.
      {SurfaceKind::Extruded, SurfaceData{}, "AcDbSurface", {"100 AcDbSurface", "71 0", "72 0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(surface_body(c.kind, c.data, c.marker), c.groups) << c.marker;

  Surface generic;
  generic.kind = SurfaceKind::Extruded;
  CadDocument doc = new_default_document();
  doc.add_entity(Entity(Boxed<Surface>(generic)));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
  EXPECT_NE(std::find(all.begin(), all.end(), "0 EXTRUDEDSURFACE"), all.end());
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A real that is no number has no DXF form: readers stop at "nan" or "inf".
// What the table records hold beyond their names reads back: the viewport's UCS,
// grid and lighting, a named view's UCS and lighting, a layer's transparency,
// description and colour-book name, a text style's TrueType family and annotative
// mark, and a block's references, preview and units, also when the records carry no
// extended data of their own.
TEST(DxfWriter, TableRecordFieldsReadBack) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    UcsRecord ucs;
    ucs.name = "Site";
    ucs.handle = 0x900;
    ucs.short_71 = 3;
    ucs.handle_346 = 0x900;
    doc.ucss.insert(ucs);
    VPortRecord* vp = doc.vports.get("*Active");
    ASSERT_NE(vp, nullptr);
    vp->named_ucs_handle = 0x900;
    vp->grid_major = 7;
    vp->brightness = 0.25;
    vp->contrast = 0.5;
    vp->default_lighting = false;
    vp->ambient_color = Color::rgb(10, 20, 30);
    ViewRecord view;
    view.name = "North";
    view.handle = 0x901;
    view.flag_72 = true;
    view.ucs_origin = {1, 2, 3};
    view.handle_345 = 0x900;
    view.real_141 = 0.75;
    view.flag_73 = true;
    doc.views.insert(view);
    LayerRecord layer;
    layer.name = "Glass";
    layer.handle = 0x902;
    layer.transparency = {TransparencyKind::Explicit, 0x40};
    layer.description = "windows";
    layer.book_name = "RAL";
    layer.color_name = "RAL 5015";
    doc.layers.insert(layer);
    TextStyleRecord style;
    style.name = "Labels";
    style.handle = 0x903;
    style.font_file = "arial.ttf";
    style.font_family = "Arial";
    style.font_style_flags = 0x22;
    style.annotative = true;
    doc.text_styles.insert(style);
    BlockRecord* model = doc.block_records.get("*Model_Space");
    ASSERT_NE(model, nullptr);
    BlockRecord block;
    block.name = "Mark";
    block.handle = 0x904;
    block.insert_units = 4;
    block.preview = std::vector<std::uint8_t>(300, 0xAB);
    Insert ref;
    ref.common.handle = 0x905;
    ref.common.owner_handle = model->handle;
    ref.block_name = "Mark";
    block.insert_handles = {0x905, 0x906};  // the second names nothing
    doc.block_records.insert(block);
    doc.add_entity(Entity(ref));
    doc.block_records.get("*Model_Space")->entity_handles.push_back(0x905);
    DimStyleRecord dim = DimStyleRecord::standard();
    dim.name = "Arrows";
    dim.handle = 0x907;
    dim.dimblk_handle = 0x904;
    dim.dimldrblk = 0x904;
    dim.dimfxl = 2.0;
    dim.dimjogang = 1.0;
    dim.dimtfill = 2;
    dim.dimtfillclr = 5;
    dim.dimarcsym = 1;
    doc.dim_styles.insert(dim);
    LineTypeRecord dashed;
    dashed.name = "Fence";
    dashed.handle = 0x908;
    dashed.pattern_length = 2.0;
    LineTypeComplex label;
    label.is_text = true;
    label.text = "X";
    label.type_flags = 2;
    dashed.elements = {{1.0, std::nullopt}, {-1.0, label}};
    doc.line_types.insert(dashed);

    auto bytes = write_dxf_bytes(doc);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& text = std::get<std::string>(bytes);
    auto again = read_bytes(text);
    ASSERT_TRUE(std::holds_alternative<CadDocument>(again)) << format_error(std::get<CadError>(again));
    const CadDocument& back = std::get<CadDocument>(again);

    const VPortRecord* gvp = back.vports.get("*Active");
    ASSERT_NE(gvp, nullptr);
    EXPECT_EQ(gvp->named_ucs_handle, Handle{0x900});
    const bool r2007 = v >= DwgVersion::AC1021;
    EXPECT_EQ(gvp->grid_major, r2007 ? 7 : 5);
    EXPECT_EQ(gvp->brightness, r2007 ? 0.25 : 0.0);
    EXPECT_EQ(gvp->default_lighting, !r2007);
    if (r2007) EXPECT_EQ(gvp->ambient_color, Color::rgb(10, 20, 30));
    const UcsRecord* gucs = back.ucss.get("Site");
    ASSERT_NE(gucs, nullptr);
    EXPECT_EQ(gucs->short_71, 3);
    EXPECT_EQ(gucs->handle_346, Handle{0x900});
    const ViewRecord* gview = back.views.get("North");
    ASSERT_NE(gview, nullptr);
    EXPECT_TRUE(gview->flag_72);
    EXPECT_EQ(gview->ucs_origin, (Vector3{1, 2, 3}));
    EXPECT_EQ(gview->handle_345, Handle{0x900});
    EXPECT_EQ(gview->real_141, r2007 ? 0.75 : 0.0);
    EXPECT_EQ(gview->flag_73, r2007);
    const LayerRecord* glayer = back.layers.get("Glass");
    ASSERT_NE(glayer, nullptr);
    EXPECT_EQ(glayer->transparency, layer.transparency);
    EXPECT_EQ(glayer->description, "windows");
    EXPECT_EQ(glayer->book_name, layer.book_name);
    EXPECT_EQ(glayer->color_name, layer.color_name);
    const TextStyleRecord* gstyle = back.text_styles.get("Labels");
    ASSERT_NE(gstyle, nullptr);
    EXPECT_EQ(gstyle->font_family, "Arial");
    EXPECT_EQ(gstyle->font_style_flags, 0x22);
    EXPECT_TRUE(gstyle->annotative);
    const BlockRecord* gblock = back.block_records.get("Mark");
    ASSERT_NE(gblock, nullptr);
    EXPECT_EQ(gblock->insert_units, 4);
    EXPECT_EQ(gblock->preview, block.preview);
    EXPECT_EQ(gblock->insert_handles, std::vector<Handle>{0x905});
    // A line-type text without a style of its own takes "Standard".
    const LineTypeRecord* gfence = back.line_types.get("Fence");
    ASSERT_TRUE(gfence != nullptr && gfence->elements.size() == 2 && gfence->elements[1].complex);
    ASSERT_NE(back.text_styles.get("Standard"), nullptr);
    EXPECT_EQ(gfence->elements[1].complex->style_handle, back.text_styles.get("Standard")->handle);
    EXPECT_EQ(gfence->elements[1].complex->text, "X");
    const DimStyleRecord* gdim = back.dim_styles.get("Arrows");
    ASSERT_NE(gdim, nullptr);
    EXPECT_EQ(gdim->dimblk_handle, Handle{0x904});
    EXPECT_EQ(gdim->dimldrblk, Handle{0x904});
    EXPECT_EQ(gdim->dimfxl, 2.0);
    EXPECT_NEAR(gdim->dimjogang, 1.0, 1e-12);
    EXPECT_EQ(gdim->dimarcsym, 1);
    EXPECT_EQ(gdim->dimtfill, r2007 ? 2 : 0);
    EXPECT_EQ(gdim->dimtfillclr, r2007 ? 5 : 0);
    // Before R2007 the design-centre data carries the units as well.
    EXPECT_EQ(text.find("DesignCenter Data") != std::string::npos, !r2007);
  }
}

// References to records the file does not hold are left out: an entity's reactor and
// extension dictionary, a dictionary entry that names an entity, and a reactor of a
// dictionary; one binary extended-data value of 300 bytes stays one value; a block
// reference of a model-documentation view keeps its view.
// The pairs of the table record named `name`, from its name to the next code 0.
std::vector<std::pair<std::int32_t, std::string>> record_body(const std::string& text, std::string_view type,
                                                              std::string_view name) {
  const auto pairs = testing::text_dxf_pairs(text);
  for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
    if (pairs[i].first != 0 || pairs[i].second != type) continue;
    std::size_t j = i + 1;
    while (j < pairs.size() && pairs[j].first != 0 && pairs[j].first != 2) ++j;
    if (j == pairs.size() || pairs[j].first != 2 || pairs[j].second != name) continue;
    std::vector<std::pair<std::int32_t, std::string>> out;
    for (++j; j < pairs.size() && pairs[j].first != 0; ++j) out.push_back(pairs[j]);
    return out;
  }
  return {};
}

// Layer colour numbers (ByBlock 0, off negated, 0 staying 0), the true colour from
// R2004, the line type as the layer names it, line weight and plotting from R2000; a line
// type's flags, alignment and the kind bits of its shapes and texts from the elements.
TEST(DxfWriter, LayerAndLineTypeRecordGroupsFromTheirFields) {
  for (DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1014, DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    LayerRecord by_block;
    by_block.name = "ByBlockOff";
    by_block.handle = 0x910;
    by_block.color = Color::by_block();
    by_block.off = true;
    by_block.linetype = "";
    by_block.plot = false;
    doc.layers.insert(by_block);
    LayerRecord orange;
    orange.name = "Orange";
    orange.handle = 0x911;
    orange.color = Color::rgb(255, 128, 0);
    doc.layers.insert(orange);
    LayerRecord own_style;
    own_style.name = "OwnPlotStyle";
    own_style.handle = 0x913;
    own_style.plot_style_handle = 0x9AB;
    doc.layers.insert(own_style);
    LineTypeRecord mixed;
    mixed.name = "Mixed";
    mixed.handle = 0x912;
    mixed.flags = 16 | 64;
    mixed.alignment = 0;
    LineTypeComplex shape;  // read with only a bit above the kind bits
    shape.shape_number = 3;
    shape.type_flags = 8;
    shape.absolute_rotation = true;
    LineTypeComplex text;  // read as a shape, then made a text by its 9 group
    text.is_text = true;
    text.type_flags = 4;
    mixed.elements = {{0.5, std::nullopt}, {-0.25, shape}, {-0.25, text}};
    doc.line_types.insert(mixed);

    auto bytes = write_dxf_bytes(doc);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& out = std::get<std::string>(bytes);
    using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
    auto value = [](const Pairs& body, std::int32_t code) -> std::optional<std::string> {
      for (const auto& [c, t] : body)
        if (c == code) return std::string(str_trim(t));
      return std::nullopt;
    };
    const Pairs off = record_body(out, "LAYER", "ByBlockOff");
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(value(off, 62), "0");
    EXPECT_EQ(value(off, 420), std::nullopt);
    EXPECT_EQ(value(off, 6), "");
    // Line weight and plotting from R2000, the true colour from R2004: groups the
    // older versions do not define are not written into them.
    const bool r2000 = v >= DwgVersion::AC1015, r2004 = v >= DwgVersion::AC1018;
    EXPECT_EQ(value(off, 370), r2000 ? std::optional<std::string>("-3") : std::nullopt);
    EXPECT_EQ(value(off, 290), r2000 ? std::optional<std::string>("0") : std::nullopt);
    const Pairs rgb = record_body(out, "LAYER", "Orange");
    ASSERT_FALSE(rgb.empty());
    EXPECT_EQ(value(rgb, 62), std::to_string(Color::rgb(255, 128, 0).to_aci()));
    EXPECT_EQ(value(rgb, 420), r2004 ? std::optional<std::string>(std::to_string(0xFF8000)) : std::nullopt);
    EXPECT_EQ(value(rgb, 6), "Continuous");
    EXPECT_EQ(value(rgb, 290), r2000 ? std::optional<std::string>("1") : std::nullopt);
    // A layer's own plot style goes before the drawing's default one, from R2000.
    const Pairs styled = record_body(out, "LAYER", "OwnPlotStyle");
    ASSERT_FALSE(styled.empty());
    EXPECT_EQ(value(styled, 390), r2000 ? std::optional<std::string>("9AB") : std::nullopt);

    const Pairs lt = record_body(out, "LTYPE", "Mixed");
    ASSERT_FALSE(lt.empty());
    EXPECT_EQ(value(lt, 70), "16");
    EXPECT_EQ(value(lt, 72), "65");
    std::vector<std::string> kinds, shapes;
    for (const auto& [c, t] : lt) {
      if (c == 74) kinds.emplace_back(str_trim(t));
      if (c == 75) shapes.emplace_back(str_trim(t));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"0", std::to_string(1 | 8 | 4), "2"}));
    EXPECT_EQ(shapes, (std::vector<std::string>{"3", "0"}));
    EXPECT_EQ(value(lt, 9), std::nullopt);  // an empty text writes no 9
  }
}

// An entity's extended data go out record by record in their stored order, each
// under its own 1001 group (two of one application both), every value as the groups
// of its kind: texts through the caret rule, a binary value of 300 bytes as one 1004
// line of 600 digits, the integers right-aligned in six columns.
TEST(DxfWriter, ExtendedDataGroupsByKind) {
  using V = ExtendedDataValue;
  using K = ExtendedDataKind;
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1032;
  Line line;
  line.common.handle = 0x950;
  std::vector<std::uint8_t> bytes(300, 0x5A);
  bytes[0] = 0x00;
  bytes[1] = 0xAB;
  line.common.edit_extras().extended_data.records = {
      {"APP",
       {V::string(K::String, "a^b"), V::string(K::ControlString, "{"), V::string(K::LayerName, "0"),
        V::binary(bytes), V::of_handle(0x1F), V::vector(K::Point3D, {1, 2, 3}), V::vector(K::Position3D, {4, 5, 6}),
        V::vector(K::Displacement3D, {7, 8, 9}), V::vector(K::Direction3D, {0, 0, 1}), V::number(K::Real, 0.5),
        V::number(K::Distance, 2.0), V::number(K::ScaleFactor, 1e15), V::int16(-1), V::int32(100000),
        V::string(K::ControlString, "}")}},
      {"APP", {}},
      {"OTHER", {V::int16(3)}},
  };
  doc.add_entity(Entity(line));
  doc.block_records.get("*Model_Space")->entity_handles.push_back(0x950);
  auto written = write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(written));
  const std::string& text = std::get<std::string>(written);
  const std::vector<std::string> all = testing::groups_of(text);
  const auto at = std::find(all.begin(), all.end(), "5 950");
  ASSERT_NE(at, all.end());
  const auto first = std::find_if(at, all.end(), [](const std::string& g) { return g.starts_with("1001 "); });
  const auto end = std::find_if(at + 1, all.end(), [](const std::string& g) { return g.starts_with("0 "); });
  ASSERT_LT(first, end);
  const std::string hex = "1004 00AB" + [] {
    std::string h;
    for (int i = 2; i < 300; ++i) h += "5A";
    return h;
  }();
  EXPECT_EQ(std::vector<std::string>(first, end),
            (std::vector<std::string>{"1001 APP", "1000 a^ b", "1002 {", "1003 0", hex, "1005 1F", "1010 1.0",
                                      "1020 2.0", "1030 3.0", "1011 4.0", "1021 5.0", "1031 6.0", "1012 7.0",
                                      "1022 8.0", "1032 9.0", "1013 0.0", "1023 0.0", "1033 1.0", "1040 0.5",
                                      "1041 2.0", "1042 1.0000000000000000e15", "1070 -1", "1071 100000",
                                      "1002 }", "1001 APP", "1001 OTHER", "1070 3"}));
  EXPECT_NE(text.find("1070\r\n    -1\r\n1071\r\n100000\r\n"), std::string::npos);
}

TEST(DxfWriter, ReferencesAndValuesTheFileHolds) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1032;
  Line line;
  line.common.handle = 0x950;
  line.common.reactors = {0x951, doc.header.named_objects_dictionary_handle};
  line.common.xdictionary_handle = 0x952;
  ExtendedDataRecord app{"ACAD", {ExtendedDataValue::binary(std::vector<std::uint8_t>(300, 0x5A))}};
  line.common.edit_extras().extended_data.records.push_back(app);
  Insert ref;
  ref.common.handle = 0x953;
  ref.block_name = "*Model_Space";
  ref.view_rep_handle = 0x954;
  doc.add_entity(Entity(line));
  doc.add_entity(Entity(ref));
  BlockRecord* model = doc.block_records.get("*Model_Space");
  ASSERT_NE(model, nullptr);
  model->entity_handles.insert(model->entity_handles.end(), {0x950, 0x953});
  Dictionary extra;
  extra.handle = 0x955;
  extra.owner_handle = doc.header.named_objects_dictionary_handle;
  extra.reactors = {0x956};
  extra.entries = {{"LINE", 0x950}, {"NOTHING", 0x957}};
  doc.set_object(extra.handle, extra);

  auto bytes = write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  for (const char* missing : {"330\r\n951\r\n", "360\r\n952\r\n", "330\r\n956\r\n", "350\r\n957\r\n", "360\r\n957\r\n"}) {
    EXPECT_EQ(text.find(missing), std::string::npos) << missing;
  }
  auto again = read_bytes(text);
  ASSERT_TRUE(std::holds_alternative<CadDocument>(again)) << format_error(std::get<CadError>(again));
  const CadDocument& back = std::get<CadDocument>(again);
  const Entity* l = back.entity(0x950);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->common().reactors, std::vector<Handle>{doc.header.named_objects_dictionary_handle});
  ASSERT_EQ(l->common().extras().extended_data.records.size(), 1u);
  EXPECT_EQ(l->common().extras().extended_data.records[0], app);
  const Entity* r = back.entity(0x953);
  ASSERT_TRUE(r != nullptr && r->get_if<Insert>() != nullptr);
  EXPECT_EQ(r->get_if<Insert>()->view_rep_handle, std::optional<Handle>(0x954));
  const CadObject* d = back.object(0x955);
  ASSERT_TRUE(d != nullptr && d->get_if<Dictionary>() != nullptr);
  EXPECT_TRUE(d->get_if<Dictionary>()->entries.empty());

  if (!testing::ezdxf_available()) return;
  const testing::EzdxfFindings f = testing::ezdxf_findings(doc, DwgVersion::AC1032, false, "('DICTIONARY',)");
  EXPECT_EQ(f.audit_errors, 0);
}

// Paper-space viewports without a number take the first ones their layout leaves free.
TEST(DxfWriter, PaperSpaceViewportsWithoutNumberAreNumbered) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  BlockRecord* paper = doc.block_records.get("*Paper_Space");
  ASSERT_NE(paper, nullptr);
  const Handle paper_handle = paper->handle;
  std::vector<Handle> handles;
  Handle h = 0x980;
  for (std::uint16_t id : {0, 2, 0, 1}) {
    Viewport vp;
    vp.common.handle = h;
    vp.common.owner_handle = paper_handle;
    vp.id = id;
    doc.add_entity(Entity(vp));
    handles.push_back(h++);
  }
  doc.block_records.get("*Paper_Space")->entity_handles = handles;
  auto bytes = write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  auto again = read_bytes(std::get<std::string>(bytes));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(again));
  const CadDocument& back = std::get<CadDocument>(again);
  const std::uint16_t expected[] = {3, 2, 4, 1};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const Entity* e = back.entity(handles[i]);
    ASSERT_TRUE(e != nullptr && e->get_if<Viewport>() != nullptr) << i;
    EXPECT_EQ(e->get_if<Viewport>()->id, expected[i]) << i;
  }
}

// From R2000 a closed 2D polyline of plain vertices is one LWPOLYLINE record (a vertex
// without widths takes the polyline's, every vertex its widths and bulge); before
// R2000, or with a vertex of its own kind (curve fit), it stays POLYLINE, VERTEX and
// SEQEND records.
TEST(DxfWriter, PlainTwoDimensionalPolylinesAreLightweightFromR2000) {
  struct Case {
    DwgVersion version;
    std::uint16_t vertex_flags;
    bool lightweight;
  };
  for (const Case& c : {Case{DwgVersion::AC1018, 0, true}, Case{DwgVersion::AC1014, 0, false},
                        Case{DwgVersion::AC1018, 1, false}}) {
    SCOPED_TRACE(std::string(dwg_version_code(c.version)) + " vertex flags " + std::to_string(c.vertex_flags));
    CadDocument doc = new_default_document();
    doc.version = c.version;
    Polyline2D p;
    p.common.layer = "Outline";
    p.flags.bits = 1;
    p.start_width = 2.0;
    p.end_width = 2.0;
    p.elevation = 0.5;
    Vertex2D a;
    a.location = {1, 2, 0.5};
    a.flags.bits = c.vertex_flags;
    Vertex2D b;
    b.location = {3, 4, 0.5};
    b.start_width = 1.0;
    b.bulge = 0.25;
    p.vertices = {a, b};
    ExtendedDataRecord x;
    x.application_name = "ACAD";
    x.values.push_back(ExtendedDataValue::string(ExtendedDataKind::String, "kept"));
    p.common.edit_extras().extended_data.records.push_back(x);
    doc.add_entity(Entity(p));
    auto bytes = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    const auto from = std::find(all.begin(), all.end(), "2 ENTITIES");
    const std::vector<std::string> entities(from, std::find(from, all.end(), "0 ENDSEC"));
    auto count = [&](const std::string& g) { return std::count(entities.begin(), entities.end(), g); };
    EXPECT_EQ(count("0 LWPOLYLINE"), c.lightweight ? 1 : 0);
    EXPECT_EQ(count("0 POLYLINE"), c.lightweight ? 0 : 1);
    EXPECT_EQ(count("0 VERTEX"), c.lightweight ? 0 : 2);
    EXPECT_EQ(count("0 SEQEND"), c.lightweight ? 0 : 1);
    EXPECT_EQ(count("1000 kept"), 1);
    if (!c.lightweight) continue;
    const auto body = std::find(entities.begin(), entities.end(), "100 AcDbPolyline");
    ASSERT_NE(body, entities.end());
    EXPECT_EQ(std::vector<std::string>(body, entities.end()),
              (std::vector<std::string>{"100 AcDbPolyline", "90 2", "70 1", "38 0.5", "10 1.0", "20 2.0", "40 2.0",
                                        "41 2.0", "42 0.0", "10 3.0", "20 4.0", "40 1.0", "41 2.0", "42 0.25",
                                        "1001 ACAD", "1000 kept"}));
    auto back = read_bytes(std::get<std::string>(bytes));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(back));
    const LwPolyline* lw = std::get<CadDocument>(back).entity_at(0).get_if<LwPolyline>();
    ASSERT_NE(lw, nullptr);
    EXPECT_TRUE(lw->is_closed);
    EXPECT_EQ(lw->common.layer, "Outline");
  }
}

// $HANDSEED stands one above the first free handle (the drawing's own seed, or one
// above its largest handle) plus the handles the sections may give to vertices and
// end markers; the loft application, when added, takes the first free handle and one
// more. Every handle the file holds is below it.
TEST(DxfWriter, HandleSeedReservesTheHandlesTheSectionsGive) {
  struct Case {
    const char* what;
    DwgVersion version;
    Handle stored_seed;
    int polyline;  // 0 none, 2 a 2D polyline of three plain vertices, 3 a 3D polyline of two
    int lofts;
    Handle seed;
  };
  // The largest handle of the drawings below is 0x2000.
  const Case cases[] = {
      {"lines only", DwgVersion::AC1018, 1, 0, 0, 0x2002},
      {"the drawing's own seed above its handles", DwgVersion::AC1018, 0x5000, 0, 0, 0x5001},
      {"a 3D polyline of two vertices without handles", DwgVersion::AC1018, 1, 3, 0, 0x2005},
      {"a 2D polyline written as a lightweight one", DwgVersion::AC1015, 1, 2, 0, 0x2002},
      {"a 2D polyline with its vertices", DwgVersion::AC1014, 1, 2, 0, 0x2006},
      {"vertices numbered from the drawing's own seed", DwgVersion::AC1018, 0x5000, 3, 0, 0x5004},
      {"two lofts, one application", DwgVersion::AC1018, 1, 0, 2, 0x2003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = new_default_document();
    doc.version = c.version;
    Line line;
    line.common.handle = 0x2000;
    line.end = {1, 1, 0};
    doc.add_entity(Entity(line));
    if (c.polyline == 2) {
      Polyline2D p;
      p.common.handle = 0x1F00;
      p.flags.bits = 1;
      p.vertices.resize(3);
      p.vertices[1].location = {1, 0, 0};
      p.vertices[2].location = {1, 1, 0};
      doc.add_entity(Entity(p));
    } else if (c.polyline == 3) {
      Polyline3D p;
      p.common.handle = 0x1F00;
      p.vertices.resize(2);
      p.vertices[1].position = {1, 2, 3};
      doc.add_entity(Entity(p));
    }
    for (int i = 0; i < c.lofts; ++i) {
      Surface s;
      s.kind = SurfaceKind::Lofted;
      s.common.handle = 0x1F10 + i;
      LoftedSurfaceData loft;
      loft.cross_sections = {0x2000};
      s.surface_data = loft;
      doc.add_entity(Entity(Boxed<Surface>(s)));
    }
    doc.header.handseed = c.stored_seed;
    auto bytes = write_dxf_bytes(doc);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> g = testing::groups_of(std::get<std::string>(bytes));
    const auto at = std::find(g.begin(), g.end(), "9 $HANDSEED");
    ASSERT_NE(at, g.end());
    ASSERT_EQ(at[1].rfind("5 ", 0), 0u);
    const Handle seed = std::stoull(at[1].substr(2), nullptr, 16);
    EXPECT_EQ(seed, c.seed) << std::hex << seed;
    // Every record's handle, and the fresh vertex handles above the first free one.
    Handle first_free = std::max<Handle>(c.stored_seed, 0x2001);
    std::size_t fresh = 0;
    for (std::size_t i = 0; i + 1 < g.size(); ++i) {
      if (g[i].rfind("5 ", 0) != 0 && g[i].rfind("105 ", 0) != 0) continue;
      if (i > 0 && g[i - 1] == "9 $HANDSEED") continue;
      const Handle h = std::stoull(g[i].substr(g[i].find(' ') + 1), nullptr, 16);
      EXPECT_LT(h, seed) << g[i];
      if (h >= first_free) ++fresh;
    }
    const std::size_t fresh_expected = c.polyline == 3 ? 3 : c.polyline == 2 && c.version < DwgVersion::AC1015 ? 4
                                       : c.lofts > 0 ? 1 : 0;
    EXPECT_EQ(fresh, fresh_expected);
    if (c.lofts > 0) {
      EXPECT_EQ(std::count(g.begin(), g.end(), "2 VUZIZOVE_LOFT_REFERENCES"), 1);
      const auto app = std::find(g.begin(), g.end(), "2 VUZIZOVE_LOFT_REFERENCES");
      // The record's handle stands before its name.
      const auto head = std::find(std::make_reverse_iterator(app), g.rend(), "0 APPID");
      ASSERT_NE(head, g.rend());
      EXPECT_EQ(*(head.base()), "5 2001");
    }
  }
}

// Reals in plain decimals from 1e-15 to below 1e15, with an exponent and 16 digits
// after the point outside; 16- and 32-bit integers right-aligned in six columns (a
// 16-bit value of a byte code too), bytes and 64-bit integers not aligned.
TEST(PairWriterReals, ValueLineForms) {
  const std::pair<double, const char*> reals[] = {
      {1.0, "1.0"}, {0.5, "0.5"}, {100.0, "100.0"}, {0.1, "0.1"}, {-0.0, "-0.0"}, {0.0, "0.0"},
      {1e14, "100000000000000.0"}, {999999999999999.9, "999999999999999.9"}, {1e-15, "0.000000000000001"},
      {1.5e-7, "0.00000015"}, {1e15, "1.0000000000000000e15"}, {1e-16, "1.0000000000000000e-16"},
      {-2.5e-20, "-2.5000000000000000e-20"}, {1e20, "1.0000000000000000e20"}};
  for (const auto& [v, text] : reals) {
    PairWriter out(false, std::nullopt, false);
    out.real(40, v);
    EXPECT_EQ(out.data(), std::string(" 40\r\n") + text + "\r\n") << text;
  }
  PairWriter out(false, std::nullopt, false);
  out.i16(70, -3);
  out.i32(90, 377);
  out.i32(91, 1234567);
  out.u8(280, 255);
  out.i16(282, 1);
  out.i64(160, 10);
  out.boolean(290, true);
  out.handle(5, 0);
  EXPECT_EQ(out.data(), " 70\r\n    -3\r\n 90\r\n   377\r\n 91\r\n1234567\r\n280\r\n255\r\n282\r\n     1\r\n160\r\n10\r\n290\r\n     1\r\n  5\r\n0\r\n");
}

// A class record: its texts, 90 in six columns, 91 from R2004 on, 280 and 281 as bytes.
TEST(DxfWriter, ClassRecordsByVersion) {
  for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    SCOPED_TRACE(std::string(dwg_version_code(version)));
    CadDocument doc = new_default_document();
    doc.version = version;
    ClassDefinition c;
    c.dxf_name = "ACDBPLACEHOLDER";
    c.cpp_class_name = "AcDbPlaceHolder";
    c.application_name = "";
    c.proxy_flags = 1;
    c.instance_count = 7;
    c.was_a_proxy = false;
    doc.classes = ClassTable{};
    doc.classes.push(c);
    auto bytes = write_dxf_bytes(doc, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& text = std::get<std::string>(bytes);
    const std::string expected = std::string("  0\r\nCLASS\r\n  1\r\nACDBPLACEHOLDER\r\n  2\r\nAcDbPlaceHolder\r\n  3\r\n\r\n 90\r\n     1\r\n") +
                                 (version == DwgVersion::AC1018 ? " 91\r\n     7\r\n" : "") + "280\r\n0\r\n281\r\n0\r\n  0\r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text.substr(text.find("CLASSES"), 400);
  }
}

// The byte groups of the header and of an attribute definition are not aligned; the
// 16-bit ones of the same codes (a viewport's render mode, 281) are.
TEST(DxfWriter, ByteGroupsAreNotAligned) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1024;
  doc.header.xclipframe = 7;
  doc.header.solidhist = true;
  AttributeDefinition a;
  a.tag = "T";
  a.lock_position = true;
  doc.add_entity(Entity(a));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  for (const char* expected : {"$XCLIPFRAME\r\n280\r\n2\r\n", "$SOLIDHIST\r\n280\r\n1\r\n", "$SHOWHIST\r\n280\r\n",
                               "AcDbAttributeDefinition\r\n280\r\n0\r\n", "\r\n 74\r\n     0\r\n280\r\n1\r\n  0\r\n",
                               "AcDbViewportTableRecord\r\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  const std::size_t vport = text.find("AcDbViewportTableRecord");
  ASSERT_NE(vport, std::string::npos);
  EXPECT_NE(text.find("\r\n281\r\n     ", vport), std::string::npos);
}

// The extended data that ends the table record of the given name, as groups.
// The groups of the document written as text DXF; none when the write fails.
std::vector<std::string> written_groups(const CadDocument& doc) {
  auto bytes = write_dxf_bytes(doc, {false});
  if (!std::holds_alternative<std::string>(bytes)) return {};
  return testing::groups_of(std::get<std::string>(bytes));
}

std::vector<std::string> record_extended_data(const CadDocument& doc, const std::string& name) {
  const std::vector<std::string> all = written_groups(doc);
  const auto at = std::find(all.begin(), all.end(), "2 " + name);
  const auto end = std::find_if(at, all.end(), [](const std::string& g) { return g.rfind("0 ", 0) == 0; });
  const auto first = std::find_if(at, end, [](const std::string& g) { return g.rfind("1001 ", 0) == 0; });
  return std::vector<std::string>(first, end);
}

// A text style's TrueType font record belongs to its body: it comes ahead of the data
// the style stores for other applications, takes the place of a stored font record,
// and the annotative mark follows the stored data.
TEST(DxfWriter, TextStyleFontRecordGoesBeforeStoredData) {
  using V = ExtendedDataValue;
  const ExtendedDataRecord other{"MYAPP", {V::string(ExtendedDataKind::String, "keep")}};
  const ExtendedDataRecord old_font{"ACAD", {V::string(ExtendedDataKind::String, "Old"), V::int32(7)}};
  const std::vector<std::string> font_kept = {"1001 ACAD", "1000 Arial", "1071 34", "1001 MYAPP", "1000 keep"};
  std::vector<std::string> font_kept_mark = font_kept;
  for (const char* g : {"1001 AcadAnnotative", "1000 AnnotativeData", "1002 {", "1070 1", "1070 1", "1002 }"})
    font_kept_mark.emplace_back(g);
  struct Case {
    const char* what;
    std::string family;
    bool annotative;
    std::vector<ExtendedDataRecord> stored;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"font beside another application", "  Arial ", false, {other}, font_kept},
      {"a stored font record is replaced, not repeated", "Arial", false, {other, old_font}, font_kept},
      {"annotative: the mark after the stored data", "Arial", true, {other}, font_kept_mark},
      {"only spaces: no font record", "   ", false, {other}, {"1001 MYAPP", "1000 keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = new_default_document();
    doc.version = DwgVersion::AC1018;
    TextStyleRecord style;
    style.name = "FontStyle";
    style.handle = 0x970;
    style.font_family = c.family;
    style.font_style_flags = 34;
    style.annotative = c.annotative;
    doc.text_styles.insert(style);
    doc.extended_data[0x970].records = c.stored;
    EXPECT_EQ(record_extended_data(doc, "FontStyle"), c.want);
  }
}

// A block record's insertion units, explode and scale settings are groups 70, 280 and
// 281 from R2007 on; before, the record has none of them and its units go in the
// design-centre data that ends it.
TEST(DxfWriter, BlockRecordUnitsGoByVersion) {
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    CadDocument doc = new_default_document();
    doc.version = v;
    BlockRecord block;
    block.name = "UnitsBlock";
    block.handle = 0x950;
    block.insert_units = 4;
    block.explodable = false;
    block.scalable = true;
    doc.block_records.insert(block);
    auto bytes = write_dxf_bytes(doc);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    const auto at = std::find(all.begin(), all.end(), "2 UnitsBlock");
    ASSERT_NE(at, all.end());
    const auto end = std::find_if(at, all.end(), [](const std::string& g) { return g.rfind("0 ", 0) == 0; });
    const std::vector<std::string> record(at, end);
    const auto has = [&](const std::string& g) { return std::find(record.begin(), record.end(), g) != record.end(); };
    const bool r2007 = v >= DwgVersion::AC1021;
    EXPECT_EQ(has("70 4"), r2007);
    EXPECT_EQ(has("280 0"), r2007);
    EXPECT_EQ(has("281 1"), r2007);
    const std::vector<std::string> design_center{"1001 ACAD", "1000 DesignCenter Data", "1002 {", "1070 1", "1070 4",
                                                 "1002 }"};
    EXPECT_EQ(record_extended_data(doc, "UnitsBlock"), r2007 ? std::vector<std::string>{} : design_center);
    const CadDocument back = testing::read_bytes_ok(std::get<std::string>(bytes));
    const BlockRecord* read = back.block_records.get("UnitsBlock");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->insert_units, 4);
  }
}

// Records a table record carries are written again from its fields also when the
// fields hold their defaults: a layer's transparency and description, before R2007 a
// block record's units 0 in its design-centre data, a style's annotative mark 0.
TEST(DxfWriter, CarriedRecordsOfTableRecordsAreWrittenFromTheirFields) {
  using V = ExtendedDataValue;
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  LayerRecord layer;
  layer.name = "CarriedLayer";
  layer.handle = 0x900;
  doc.layers.insert(layer);
  doc.extended_data[0x900].records = {{"AcCmTransparency", {V::int32(0x2000010)}},
                                      {"AcAecLayerStandard", {V::string(ExtendedDataKind::String, ""),
                                                              V::string(ExtendedDataKind::String, "old")}}};
  // A record of either application counts whatever it holds: the fields' values are
  // merged into it.
  LayerRecord odd;
  odd.name = "OddRecords";
  odd.handle = 0x901;
  doc.layers.insert(odd);
  doc.extended_data[0x901].records = {{"AcCmTransparency", {V::string(ExtendedDataKind::String, "x")}},
                                      {"AcAecLayerStandard", {V::string(ExtendedDataKind::String, "one")}}};
  // An application spelt in other letters is another name: an opaque layer with no
  // description gains neither record from it.
  LayerRecord other_case;
  other_case.name = "OtherCase";
  other_case.handle = 0x902;
  doc.layers.insert(other_case);
  doc.extended_data[0x902].records = {{"ACCMTRANSPARENCY", {V::int32(0x2000010)}},
                                      {"acaeclayerstandard", {V::string(ExtendedDataKind::String, ""),
                                                              V::string(ExtendedDataKind::String, "x")}}};
  const std::vector<std::string> other = record_extended_data(doc, "OtherCase");
  EXPECT_EQ(std::count(other.begin(), other.end(), "1001 AcCmTransparency"), 0);
  EXPECT_EQ(std::count(other.begin(), other.end(), "1001 AcAecLayerStandard"), 0);
  EXPECT_EQ(record_extended_data(doc, "OddRecords"),
            (std::vector<std::string>{"1001 AcCmTransparency", "1000 x", "1071 33554687", "1001 AcAecLayerStandard", "1000 ",
                                      "1000 "}));
  BlockRecord block;
  block.name = "CarriedBlock";
  block.handle = 0x950;
  doc.block_records.insert(block);
  doc.extended_data[0x950].records = {
      {"ACAD", {V::string(ExtendedDataKind::String, "DesignCenter Data"), V::string(ExtendedDataKind::ControlString, "{"),
                V::int16(1), V::int16(7), V::string(ExtendedDataKind::ControlString, "}")}}};
  EXPECT_EQ(record_extended_data(doc, "CarriedLayer"),
            (std::vector<std::string>{"1001 AcCmTransparency", "1071 33554687", "1001 AcAecLayerStandard", "1000 ",
                                      "1000 "}));
  EXPECT_EQ(record_extended_data(doc, "CarriedBlock"),
            (std::vector<std::string>{"1001 ACAD", "1000 DesignCenter Data", "1002 {", "1070 1", "1070 0", "1002 }"}));
  // A style that carries the annotative mark but is not annotative any more: 0.
  TextStyleRecord style;
  style.name = "CarriedStyle";
  style.handle = 0x960;
  doc.text_styles.insert(style);
  doc.extended_data[0x960].records = {{"AcadAnnotative", {V::string(ExtendedDataKind::String, "AnnotativeData"),
                                                          V::string(ExtendedDataKind::ControlString, "{"), V::int16(1),
                                                          V::int16(1), V::string(ExtendedDataKind::ControlString, "}")}}};
  EXPECT_EQ(record_extended_data(doc, "CarriedStyle"),
            (std::vector<std::string>{"1001 AcadAnnotative", "1000 AnnotativeData", "1002 {", "1070 1", "1070 0",
                                      "1002 }"}));
}

// A record's own extended data merged into what it stores goes last, after the
// applications it does not touch; a table without records is its head and ENDTAB.
TEST(DxfWriter, MergedRecordDataGoesLastAndEmptyTablesCloseAtOnce) {
  using V = ExtendedDataValue;
  CadDocument doc = new_default_document();
  LayerRecord layer;
  layer.name = "OrderedLayer";
  layer.handle = 0x970;
  layer.transparency = {TransparencyKind::Explicit, 100};
  doc.layers.insert(layer);
  doc.extended_data[0x970].records = {{"AcCmTransparency", {V::int32(0)}},
                                      {"Q", {V::string(ExtendedDataKind::String, "q")}}};
  EXPECT_EQ(record_extended_data(doc, "OrderedLayer"),
            (std::vector<std::string>{"1001 Q", "1000 q", "1001 AcCmTransparency", "1071 33554587"}));

  ASSERT_TRUE(doc.views.empty());
  const std::vector<std::string> all = written_groups(doc);
  const auto table = std::find(all.begin(), all.end(), "2 VIEW");
  ASSERT_NE(table, all.end());
  const auto end = std::find(table, all.end(), "0 ENDTAB");
  ASSERT_NE(end, all.end());
  ASSERT_GE(end - table, 2);
  EXPECT_EQ(*(end - 2), "100 AcDbSymbolTable");
  EXPECT_EQ(*(end - 1), "70 0");
}

// A lofted surface names its cross sections, guides and path in the loft-references
// record, in place of one it kept; the application table gets that application once,
// last, whatever the number of lofts.
TEST(DxfWriter, LoftedSurfacesNameTheirCurves) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1024;
  Handle h = 0x990;
  for (int i = 0; i < 2; ++i) {
    Surface s;
    s.kind = SurfaceKind::Lofted;
    s.common.handle = h++;
    LoftedSurfaceData d;
    d.cross_sections = {0xA1, 0xA2};
    d.path_curve = 0xA3;
    s.surface_data = d;
    ExtendedDataRecord old{kLoftReferencesApplication, {ExtendedDataValue::int16(7)}};
    s.common.edit_extras().extended_data.records.push_back(old);
    doc.add_entity(Boxed<Surface>(s));
  }
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
  const auto first = std::find(all.begin(), all.end(), "1001 VUZIZOVE_LOFT_REFERENCES");
  ASSERT_NE(first, all.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 8),
            (std::vector<std::string>{"1001 VUZIZOVE_LOFT_REFERENCES", "1070 1", "1071 2", "1071 0", "1071 1",
                                      "1005 A1", "1005 A2", "1005 A3"}));
  EXPECT_EQ(std::count(all.begin(), all.end(), "1001 VUZIZOVE_LOFT_REFERENCES"), 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), "1070 7"), 0);
  const auto table = std::find(all.begin(), all.end(), "2 APPID");
  const auto end = std::find(table, all.end(), "0 ENDTAB");
  EXPECT_EQ(std::count(table, end, "2 VUZIZOVE_LOFT_REFERENCES"), 1);
  EXPECT_EQ(*std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(table),
                          [](const std::string& g) { return g.rfind("2 ", 0) == 0; }),
            "2 VUZIZOVE_LOFT_REFERENCES");
}

TEST(PairWriterReals, NoNumberIsWrittenAsZero) {
  PairWriter out(false, std::nullopt, false);
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) out.real(10, v);
  out.real(20, 1.5);
  EXPECT_EQ(out.data(), " 10\r\n0.0\r\n 10\r\n0.0\r\n 10\r\n0.0\r\n 20\r\n1.5\r\n");
}

// An attribute definition writes every text group, also at its default, and an
// alignment point only when it is not left and baseline: readers that take group 11
// as the text's place would otherwise move a left-aligned label to the origin.
TEST(DxfWriter, AttributeTextGroupsAndTheAlignmentPointOfLeftBaselineText) {
  struct Case {
    TextHorizontalAlignment horizontal;
    TextVerticalAlignment vertical;
    bool alignment_point;
  };
  const Case cases[] = {
      {TextHorizontalAlignment::Left, TextVerticalAlignment::Baseline, false},
      {TextHorizontalAlignment::Center, TextVerticalAlignment::Baseline, true},
      {TextHorizontalAlignment::Left, TextVerticalAlignment::Top, true},
  };
  for (const Case& c : cases) {
    AttributeDefinition d;
    d.tag = "TAG";
    d.default_value = "x";
    d.insertion_point = {5, 6, 7};
    d.horizontal_alignment = c.horizontal;
    d.vertical_alignment = c.vertical;
    const std::vector<std::string> body = entity_body(Entity(d));
    ASSERT_FALSE(body.empty());
    const auto has = [&](const std::string& g) { return std::find(body.begin(), body.end(), g) != body.end(); };
    for (const char* g : {"50 0.0", "41 1.0", "51 0.0", "71 0", "73 0", "210 0.0", "220 0.0", "230 1.0"}) {
      EXPECT_TRUE(has(g)) << g;
    }
    EXPECT_TRUE(has("72 " + std::to_string(static_cast<int>(c.horizontal))));
    EXPECT_TRUE(has("74 " + std::to_string(static_cast<int>(c.vertical))));
    const bool eleven =
        std::any_of(body.begin(), body.end(), [](const std::string& g) { return g.rfind("11 ", 0) == 0; });
    EXPECT_EQ(eleven, c.alignment_point) << static_cast<int>(c.horizontal) << "/" << static_cast<int>(c.vertical);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// An attribute without a handle takes the next free one and the closing SEQEND the one
// after it; a handle stored for the SEQEND is not reused, since nothing else reserves it.
TEST(DxfWriter, InsertSequenceEndTakesAFreshHandle) {
  CadDocument doc = new_default_document();
  Insert insert;
  insert.block_name = "TAG";
  AttributeEntity named, unnamed;
  named.common.handle = 0x400;
  named.tag = "A";
  unnamed.tag = "B";
  insert.attributes = {named, unnamed};
  insert.seqend_handle = 0x401;
  doc.add_entity(Entity(insert));
  auto bytes = write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
  auto handle_after = [&](std::vector<std::string>::const_iterator at) {
    const auto five = std::find_if(at, all.end(), [](const std::string& g) { return g.rfind("5 ", 0) == 0; });
    return five == all.end() ? Handle{0} : static_cast<Handle>(std::stoull(five->substr(2), nullptr, 16));
  };
  const auto first = std::find(all.begin(), all.end(), "0 ATTRIB");
  ASSERT_NE(first, all.end());
  const auto second = std::find(first + 1, all.end(), "0 ATTRIB");
  const auto seqend = std::find(first, all.end(), "0 SEQEND");
  ASSERT_NE(second, all.end());
  ASSERT_NE(seqend, all.end());
  EXPECT_EQ(handle_after(first), 0x400u);
  const Handle given = handle_after(second);
  EXPECT_NE(given, 0x400u);
  EXPECT_EQ(handle_after(seqend), given + 1);
  EXPECT_NE(handle_after(seqend), 0x401u);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A table content kept as pairs is written with its typed values in the layout of the
// output version, whichever layout its pairs came in: a drawing read from a 2018 DWG
// and saved as R2004 DXF gives values of type and value alone, and the other way round.
TEST(DxfWriter, TableContentValuesTakeTheOutputVersionsLayout) {
  const dwg::TableContentData content = dwg::testing::one_cell_with_values("Ünïcode");
  for (const DwgVersion layout : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    dwg::DxfPairs pairs;
    dwg::append_table_content_pairs(content, layout, pairs);
    for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(dwg_version_code(layout)) + " pairs written as " + std::string(dwg_version_code(v)));
      CadDocument doc = new_default_document();
      doc.version = v;
      doc.set_object(0x91, dwg::testing::object_of_pairs(0x91, doc.header.named_objects_dictionary_handle,
                                                         "TABLECONTENT", pairs));
      auto bytes = write_dxf_bytes(doc, {false});
      ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
      auto read = read_bytes(std::get<std::string>(bytes));
      ASSERT_TRUE(std::holds_alternative<CadDocument>(read));
      const CadObject* back = std::get<CadDocument>(read).object(0x91);
      const UnknownObject* u = back != nullptr ? back->get_if<UnknownObject>() : nullptr;
      ASSERT_TRUE(u != nullptr && u->raw_dxf_codes);
      dwg::DxfPairs want;
      dwg::append_table_content_pairs(content, v, want);
      EXPECT_EQ(dwg::testing::body_of(*u), want);
    }
  }
}


// A table read from a DWG file of AC1024 on holds its cells' overrides in the table
// content's form; the DXF table entity states them per cell, as an older file set them: the
// alignment, content colour, text style, text height and a border's lineweight and
// visibility read back from the DXF file.
TEST(DxfWriter, TableCellOverridesOfNewerDrawingsReadBack) {
  CadDocument doc = dwg::testing::one_line();
  doc.text_styles.insert(TextStyleRecord{.name = "Notes", .handle = 0x60});
  Table t;
  t.common.handle = 0x70;
  t.horizontal_direction = {1, 0, 0};
  t.columns.resize(1);
  t.columns[0].width = 10.0;
  t.rows.resize(1);
  t.rows[0].height = 2.0;
  TableCell cell;
  cell.merge_width = cell.merge_height = 1;
  CellContent text;
  text.content_type = CellContentType::Value;
  text.value.value_type = CellValueType::String;
  text.value.raw_type_code = 4;
  text.value.text = text.value.formatted_value = "A1";
  cell.contents.push_back(text);
  CellStyle s;
  s.legacy_override_bits = true;
  s.override_flags = 0x01 | 0x08 | 0x10 | 0x20 | 0x400;
  s.alignment = 5;
  s.content_color = Color::from_aci(4);
  s.text_style_name = "Notes";
  s.text_height = 0.7;
  s.top_border.line_weight = LineWeight::width(50);
  s.top_border.invisible = true;
  cell.style = s;
  t.rows[0].cells = {cell};
  dwg::testing::add_to_model_space(doc, Entity(t));
  // The overrides as an R2004 file holds them, that file saved as 2018.
  const auto older = dwg::testing::dwg_written_and_read(doc, DwgVersion::AC1018);
  ASSERT_TRUE(older);
  const auto newer = dwg::testing::dwg_written_and_read(*older, DwgVersion::AC1032);
  ASSERT_TRUE(newer);
  auto read = read_bytes(std::get<std::string>(write_dxf_bytes(*newer)));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(read));
  const CadDocument& back = std::get<CadDocument>(read);
  const Entity* e = back.entity(0x70);
  ASSERT_NE(e, nullptr);
  const Table* table = e->get_if<Table>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows.size(), 1u);
  ASSERT_EQ(table->rows[0].cells.size(), 1u);
  const std::optional<CellStyle>& got = table->rows[0].cells[0].style;
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->override_flags, s.override_flags);
  EXPECT_EQ(got->alignment, 5);
  EXPECT_EQ(got->content_color.to_aci(), 4);
  EXPECT_EQ(got->text_style_name, "Notes");
  EXPECT_EQ(got->text_height, 0.7);
  EXPECT_EQ(got->top_border.line_weight, LineWeight::width(50));
  EXPECT_TRUE(got->top_border.invisible);
}


// The table's override groups follow the bits of its flags, each list read with its own
// running index (a text style named by a handle the drawing holds, else "Standard"); a
// merged range's top-left cell gives its span and the other cells their own; a long
// text goes out in pieces of 250 bytes; before R2007 no cell has a typed value.
TEST(DxfWriter, TableOverridesAndCellsByVersion) {
  Table t;
  t.horizontal_direction = {1, 0, 0};
  t.columns.resize(3);
  t.rows.resize(1);
  LegacyTableStyleOverride o;
  o.flags = 1 | 4 | 32 | 64 | 131072 | 262144;
  o.title_suppressed = true;
  o.flow_direction = 1;
  o.row_colors = {Color::from_index(3)};
  o.text_style_handles = {0x60, 0x999};
  t.legacy_style_override = o;
  t.legacy_border_colors = LegacyBorderOverrides{.flags = 1 << 3};
  t.legacy_border_line_weights = LegacyBorderOverrides{.flags = 1 << 7, .values = {50}};
  t.legacy_border_visibility = LegacyBorderOverrides{.flags = 1};
  t.merged_ranges = {{0, 0, 0, 1}};
  TableCell anchor, inside, text;
  inside.merge_width = 7;
  inside.merge_height = 8;
  CellContent c;
  c.content_type = CellContentType::Value;
  c.value.value_type = CellValueType::String;
  c.value.text = std::string(600, 'x');
  text.contents = {c};
  t.rows[0].cells = {anchor, inside, text};

  auto table_groups = [&](DwgVersion v) {
    CadDocument doc = new_default_document();
    doc.version = v;
    doc.text_styles.insert(TextStyleRecord{.name = "Notes", .handle = 0x60});
    doc.add_entity(Entity(t));
    auto bytes = write_dxf_bytes(doc, {false});
    EXPECT_TRUE(std::holds_alternative<std::string>(bytes));
    if (!std::holds_alternative<std::string>(bytes)) return std::vector<std::string>{};
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    auto at = std::find(all.begin(), all.end(), "100 AcDbTable");
    EXPECT_NE(at, all.end());
    auto end = std::find_if(at, all.end(), [](const std::string& g) { return g.rfind("0 ", 0) == 0; });
    return std::vector<std::string>(at, end);
  };
  auto between = [](const std::vector<std::string>& g, const std::string& from, const std::string& to) {
    const auto a = std::find(g.begin(), g.end(), from);
    const auto b = to.empty() ? g.end() : std::find(a, g.end(), to);
    EXPECT_TRUE(a != g.end() && (to.empty() || b != g.end())) << from << " .. " << to;
    return std::vector<std::string>(a, b);
  };
  const std::vector<std::string> newer = table_groups(DwgVersion::AC1032);
  EXPECT_EQ(between(newer, "93 " + std::to_string(o.flags), "141 0.0"),
            (std::vector<std::string>{"93 " + std::to_string(o.flags), "94 8", "95 128", "96 1", "280 1", "70 1",
                                      "64 3", "64 0", "7 Notes", "7 Standard", "63 0", "275 50", "284 1"}));
  const std::vector<std::string> cells = between(newer, "171 1", "");
  const std::vector<std::string> first_two(cells.begin(), cells.begin() + 20);
  EXPECT_EQ(first_two, (std::vector<std::string>{"171 1", "172 0", "173 0", "174 0", "175 2", "176 1", "91 0",
                                                 "92 0", "178 0", "145 0.0", "171 1", "172 0", "173 1", "174 0",
                                                 "175 7", "176 8", "91 0", "92 0", "178 0", "145 0.0"}));
  EXPECT_EQ(std::count(cells.begin(), cells.end(), "301 CELL_VALUE"), 1);
  EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](const std::string& g) { return g.rfind("177 ", 0) == 0; }), 0);

  const std::vector<std::string> older = table_groups(DwgVersion::AC1018);
  const std::vector<std::string> old_cells = between(older, "171 1", "");
  EXPECT_EQ(std::count(old_cells.begin(), old_cells.end(), "301 CELL_VALUE"), 0);
  EXPECT_EQ(std::count(old_cells.begin(), old_cells.end(), "177 0"), 3);
  EXPECT_EQ(std::count_if(old_cells.begin(), old_cells.end(),
                          [](const std::string& g) { return g.rfind("91 ", 0) == 0 || g.rfind("92 ", 0) == 0; }),
            0);
  const std::string piece(250, 'x');
  const auto chunk = std::find(old_cells.begin(), old_cells.end(), "2 " + piece);
  ASSERT_NE(chunk, old_cells.end());
  ASSERT_LT(chunk + 2, old_cells.end());
  EXPECT_EQ(*(chunk + 1), "2 " + piece);
  EXPECT_EQ(*(chunk + 2), "1 " + std::string(100, 'x'));
}

// A table record's 70 keeps only the bits its record defines: frozen, frozen in new
// viewports, locked and xref-dependent on a layer; xref-dependent, resolved and
// referenced on a viewport, a dimension style and a UCS; shape file, vertical and
// xref-dependent on a text style (whose 2 stays its name, not being a shape file);
// paper space and the xref bits on a view; always 0 on an application. A text style's
// 71 keeps backwards and upside down; a view's 71 has no UCS-follow bit 8, unlike a
// viewport's.
TEST(DxfWriter, TableRecordFlagsKeepTheirRecordsBits) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1018;
  auto flagged = [](auto record, Handle handle, int flags) {
    record.name = "Flagged";
    record.handle = handle;
    record.flags = static_cast<std::int16_t>(flags);
    return record;
  };
  doc.layers.insert(flagged(LayerRecord{}, 0x920, 1 | 4 | 32 | 64));
  doc.vports.insert(flagged(VPortRecord{}, 0x921, 1 | 16 | 64));
  doc.dim_styles.insert(flagged(DimStyleRecord{}, 0x922, 2 | 32));
  TextStyleRecord text_style = flagged(TextStyleRecord{}, 0x923, 2 | 4 | 16 | 32 | 64);
  text_style.generation_flags = 1 | 2 | 4 | 8;
  doc.text_styles.insert(text_style);
  ViewRecord view = flagged(ViewRecord{}, 0x924, 1 | 2 | 16 | 64);
  view.view_mode = 1 | 4 | 8 | 16 | 32;
  doc.views.insert(view);
  doc.ucss.insert(flagged(UcsRecord{}, 0x925, 1 | 16 | 32));
  doc.app_ids.insert(flagged(AppIdRecord{}, 0x926, 1 | 64));
  auto bytes = write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& out = std::get<std::string>(bytes);
  const std::pair<const char*, const char*> cases[] = {{"LAYER", "5"},  {"VPORT", "80"}, {"DIMSTYLE", "32"},
                                                       {"STYLE", "20"}, {"VIEW", "81"},  {"UCS", "48"},
                                                       {"APPID", "0"}};
  for (const auto& [type, flags] : cases) {
    const auto body = record_body(out, type, "Flagged");
    ASSERT_FALSE(body.empty()) << type;
    EXPECT_EQ(body.front().first, 70) << type;
    EXPECT_EQ(str_trim(body.front().second), flags) << type;
  }
  auto group = [](const std::vector<std::pair<std::int32_t, std::string>>& body, std::int32_t code) {
    for (const auto& [c, v] : body)
      if (c == code) return std::string(str_trim(v));
    return std::string("absent");
  };
  EXPECT_EQ(group(record_body(out, "STYLE", "Flagged"), 71), "6");
  EXPECT_EQ(group(record_body(out, "VIEW", "Flagged"), 71), "21");
}

// A 2D polyline written as POLYLINE gives its thickness before its default widths.
TEST(DxfWriter, TwoDimensionalPolylineHeadGroupsInOrder) {
  Polyline2D p;
  p.thickness = 0.75;
  p.start_width = 2.0;
  p.end_width = 3.0;
  p.elevation = 1.5;
  Vertex2D v;
  v.location = {1, 2, 1.5};
  p.vertices = {v, v};
  const std::vector<std::string> body = entity_body(Entity(p), DwgVersion::AC1014);
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body, (std::vector<std::string>{"100 AcDb2dPolyline", "66 1", "10 0.0", "20 0.0", "30 1.5", "70 0",
                                            "39 0.75", "40 2.0", "41 3.0"}));
}

}  // namespace
}  // namespace dwgforge::io::dxf
