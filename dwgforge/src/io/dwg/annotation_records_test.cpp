// Line styles built from parts and the hatch and multileader annotation contexts:
// every form written as DWG and read back the same in each written version, the
// path geometry's edge cases bit for bit, and a damaged count refused.
#include "io/dwg/annotation_records.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <unordered_map>

#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

LsObject ls_head(Handle h) {
  LsObject o;
  o.handle = h;
  o.owner_handle = 0xC;
  return o;
}

LsStrokePattern stroke_pattern() {
  LsStrokePattern p;
  p.flag_291 = true;
  p.value_92 = 7;
  p.real_41 = 0.5;
  p.real_42 = -1.25;
  p.value_281 = 3;
  LsStroke s;
  s.real_43 = 2.5;
  s.real_45 = -0.5;
  s.value_95 = 4;
  s.flag_293 = s.flag_296 = true;
  p.strokes = {s, LsStroke{}};
  return p;
}

// A definition, one component of each kind (the point component without symbols as
// well), their references to one another kept.
std::vector<LsObject> line_styles() {
  std::vector<LsObject> out;
  LsObject def = ls_head(0x100);
  LsDefinition d;
  d.text_1 = "Fence";
  d.value_90 = 1;
  d.value_91 = 2;
  for (std::uint8_t i = 0; i < 16; ++i) d.bytes_310[i] = i;
  d.flag_290 = d.flag_293 = true;
  d.real_40 = 2.5;
  d.real_41 = 0.5;
  d.value_92 = 3;
  d.handle_340 = 0x101;
  def.body = d;
  out.push_back(def);
  auto component = [&](Handle h, LsComponentKind kind, LsComponentData data) {
    LsObject o = ls_head(h);
    LsComponent c;
    c.kind = kind;
    c.text_1 = "Part";
    c.value_90 = 9;
    c.bytes_310[3] = 0xAB;
    c.real_40 = 1.5;
    c.value_280 = 2;
    c.data = std::move(data);
    o.body = std::move(c);
    out.push_back(std::move(o));
  };
  component(0x101, LsComponentKind::Symbol, LsSymbolData{2.0, 3.0, 0x100, true, false});
  component(0x102, LsComponentKind::Compound, LsCompoundData{{{0x101, 0.25}, {0x103, -4.0}}});
  component(0x103, LsComponentKind::StrokePattern, LsStrokePatternData{stroke_pattern()});
  LsPointSymbol symbol;
  symbol.handle_341 = 0x101;
  symbol.real_42 = 6.0;
  symbol.value_94 = -3;
  symbol.value_96 = 11;
  symbol.flag_291 = symbol.flag_295 = true;
  component(0x104, LsComponentKind::Point, LsPointData{{symbol, symbol}, 0x103});
  component(0x105, LsComponentKind::Point, LsPointData{{}, 0x103});
  component(0x106, LsComponentKind::Internal, LsInternalData{stroke_pattern(), 5, 6, -7, true});
  return out;
}

HatchContext hatch_context() {
  HatchContext h;
  h.pattern_lines = {{0.75, {1, 2}, {0.5, 3}, {1.25, -0.5}}, {0.0, {}, {}, {}}};
  h.value_40 = 2.0;
  h.point_10 = {5, 6, 0};
  PolylineEdge poly{{{0, 0, 0.5}, {4, 0, 0}, {4, 3, 0}}, true};
  SplineEdge spline;
  spline.degree = 3;
  spline.rational = true;
  spline.knots = {0, 0, 1, 1};
  spline.control_points = {{0, 0, 1}, {1, 1, 0.5}};
  spline.fit_points = {{0, 0}, {1, 1}};
  spline.start_tangent = {1, 0};
  spline.end_tangent = {0, 1};
  h.paths = {
      {7, false, std::vector<BoundaryEdge>{poly}},
      {1, false,
       std::vector<BoundaryEdge>{LineEdge{{0, 0}, {1, 1}}, CircularArcEdge{{2, 2}, 1.0, 0.0, 1.5, true},
                                 EllipticArcEdge{{0, 0}, {2, 0}, 0.5, 0.0, 3.0, false}, spline}},
      {3, true, std::nullopt},
      {1, false, std::vector<BoundaryEdge>{}},
  };
  return h;
}

MultiLeaderAnnotContext multileader_context() {
  MultiLeaderAnnotContext m;
  m.scale_factor = 2.0;
  m.content_base_point = {48, 20, 0};
  m.text_height = 4.0;
  m.has_text_contents = true;
  m.text_string = "Basic Multileader";
  m.text_location = {50, 22.5, 0};
  m.text_direction = {1, 0, 0};
  m.text_style_handle = 0xC;
  m.text_color = Color::from_index(3);
  m.column_sizes = {1.5, 2.5};
  m.base_point = {25, 5, 0};
  m.base_direction = {1, 0, 0};
  m.base_vertical = {0, 1, 0};
  m.text_bottom_attachment = TextAttachment::MiddleOfText;
  LeaderRoot root;
  root.content_valid = true;
  root.connection_point = {40, 20, 0};
  root.direction = {1, 0, 0};
  root.landing_distance = 8.0;
  root.break_points = {{{1, 2, 3}, {4, 5, 6}}};
  LeaderLine line;
  line.points = {{30, 35, 0}, {10, 20, 0}};
  line.break_info_count = 1;
  line.segment_index = 1;
  line.break_points = {{{0, 1, 0}, {0, 2, 0}}};
  line.line_color = Color::by_block();
  line.line_weight = LineWeight::width(25);
  line.arrowhead_size = 3.0;
  line.override_flags.bits = 4;
  root.lines = {line};
  m.leader_roots = {root};
  return m;
}

std::vector<ContextData> contexts() {
  std::vector<ContextData> out;
  auto head = [](Handle h, ContextDataClass kind) {
    ContextData c;
    c.handle = h;
    c.owner_handle = 0xC;
    c.kind = kind;
    c.version = 4;
    c.is_default = h % 2 == 0;
    c.scale_handle = 0xC;
    return c;
  };
  ContextData scale = head(0x200, ContextDataClass::HatchScale);
  scale.part = hatch_context();
  out.push_back(scale);
  ContextData view = head(0x201, ContextDataClass::HatchView);
  view.part = HatchViewContext{hatch_context(), 0xC, {1, 2, 3}, 1.5, true};
  out.push_back(view);
  ContextData leader = head(0x202, ContextDataClass::MultiLeader);
  leader.part = multileader_context();
  out.push_back(leader);
  // The roots follow the stand-alone flags.
  ContextData standalone = head(0x203, ContextDataClass::MultiLeader);
  MultiLeaderAnnotContext m = multileader_context();
  m.standalone_uses_root_flags = true;
  m.standalone_flags = 0b10110;
  m.has_text_contents = false;
  m.has_block_contents = true;
  m.block_content_handle = 0xC;
  m.block_rotation = 0.5;
  m.transform_matrix[0] = m.transform_matrix[5] = 1.0;
  m.text_string.clear();
  m.text_style_handle.reset();
  m.text_location = m.text_direction = {};
  m.text_color = Color{};
  m.column_sizes.clear();
  standalone.part = m;
  out.push_back(standalone);
  return out;
}

template <typename Record>
std::map<Handle, Record> by_handle(const std::vector<Record>& records) {
  std::map<Handle, Record> out;
  for (const Record& r : records) out[r.handle] = r;
  return out;
}

TEST(DwgAnnotationRecords, LineStylesAndContextsComeBackTheSame) {
  CadDocument doc = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text({}));
  for (const LsObject& o : line_styles()) doc.set_object(o.handle, CadObject(o));
  for (const ContextData& c : contexts()) doc.set_object(c.handle, CadObject(c));
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back);
    EXPECT_EQ(io::dxf::testing::objects_of<LsObject>(*back), by_handle(line_styles()));
    std::map<Handle, ContextData> want = by_handle(contexts());
    // A leader line's own breaks are stored as its one break info, which the read keeps.
    for (auto& [h, c] : want) {
      if (auto* m = std::get_if<MultiLeaderAnnotContext>(&c.part)) {
        for (LeaderRoot& root : m->leader_roots)
          for (LeaderLine& line : root.lines) {
            if (line.break_infos.empty() && (line.break_info_count >= 1 || !line.break_points.empty()))
              line.break_infos = {{line.segment_index, line.break_points}};
          }
      }
    }
    if (v < DwgVersion::AC1024) {
      // Before AC1024 a spline edge has no fit data, a leader line ends after its
      // index (its colour and weight are then ByBlock), a root after its lines and
      // the context after its normal flag.
      std::vector<HatchContextPath> no_paths;
      for (auto& [h, c] : want) {
        HatchContext* hatch = std::get_if<HatchContext>(&c.part);
        if (auto* view = std::get_if<HatchViewContext>(&c.part)) hatch = &view->hatch;
        for (HatchContextPath& path : hatch != nullptr ? hatch->paths : no_paths) {
          if (!path.edges) continue;
          for (BoundaryEdge& edge : *path.edges) {
            if (auto* spline = std::get_if<SplineEdge>(&edge)) {
              spline->fit_points.clear();
              spline->start_tangent = spline->end_tangent = {};
            }
          }
        }
        auto* m = std::get_if<MultiLeaderAnnotContext>(&c.part);
        if (m == nullptr) continue;
        for (LeaderRoot& root : m->leader_roots)
          for (LeaderLine& line : root.lines) {
            line.line_color = Color::by_block();
            line.line_weight = LineWeight::by_block();
            line.arrowhead_size = 0.0;
            line.override_flags.bits = 0;
          }
      }
    }
    for (auto& [h, c] : want) {
      if (auto* m = std::get_if<MultiLeaderAnnotContext>(&c.part))
        *m = testing::context_as_read(std::move(*m), v >= DwgVersion::AC1024);
    }
    EXPECT_EQ(io::dxf::testing::objects_of<ContextData>(*back), want);
  }
}

// An R2004 hatch scale context (version 4, scale 0xC) whose hatch part `hatch`
// writes, the record's data ending where it does; read with `notes` as the place for
// its notes (none: a count it cannot hold fails the stream). `failed` tells whether
// the data stream failed.
std::optional<ContextData> read_hatch_scale_context(const std::function<void(BitWriter&)>& hatch,
                                                    std::vector<std::string>* notes, bool& failed) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_short(4);
  w.write_bit(true);
  h.write_handle(5, 0xC);
  hatch(w);
  const std::uint64_t data_end = w.position_in_bits();
  std::vector<std::uint8_t> d = w.take(), hb = h.take();
  BitReader r(d.data(), d.size(), v), hr(hb.data(), hb.size(), v);
  r.set_end_bit(data_end);
  ObjectBody body{r, hr, v, 0x100, data_end, nullptr, false, notes};
  std::optional<ContextData> c = read_context_data_body(body, ContextDataClass::HatchScale);
  failed = r.failed();
  return c;
}

// A hatch context whose loop count the record cannot hold: with a place for notes it
// has no loops and says so, and the record reads on; without one the stream fails.
TEST(DwgAnnotationRecords, HatchContextLoopCountPastTheRecord) {
  for (const bool noted : {true, false}) {
    SCOPED_TRACE(noted);
    std::vector<std::string> notes;
    bool failed = false;
    const std::optional<ContextData> c = read_hatch_scale_context(
        [](BitWriter& w) {
          w.write_bit_short(0);  // no pattern lines
          w.write_bit_double(2.5);
          w.write_3bit_double({1, 2, 3});
          w.write_bit_long(3000000);
        },
        noted ? &notes : nullptr, failed);
    EXPECT_EQ(failed, !noted);
    if (!noted) continue;
    ASSERT_TRUE(c.has_value());
    const auto* hatch = std::get_if<HatchContext>(&c->part);
    ASSERT_NE(hatch, nullptr);
    EXPECT_TRUE(hatch->paths.empty());
    EXPECT_EQ(hatch->value_40, 2.5);
    EXPECT_EQ(c->scale_handle, Handle{0xC});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("Invalid DWG array count 3000000", 0), 0u);
  }
}

// A hatch context whose record ends with an empty loop: one pattern line of two dashes
// and the loop, its flags and its empty bit the last bits of the record.
TEST(DwgAnnotationRecords, HatchContextEndingWithAnEmptyLoopKeepsIt) {
  std::vector<std::string> notes;
  bool failed = false;
  const std::optional<ContextData> c = read_hatch_scale_context(
      [](BitWriter& w) {
        w.write_bit_short(1);  // one pattern line
        for (double x : {0.5, 1.0, 2.0, 0.0, 3.0}) w.write_bit_double(x);
        w.write_bit_short(2);
        w.write_bit_double(1.25);
        w.write_bit_double(-0.5);
        w.write_bit_double(2.5);
        w.write_3bit_double({1, 2, 3});
        w.write_bit_long(1);  // one loop
        w.write_bit_long(0);  // its flags
        w.write_bit(true);    // empty
      },
      &notes, failed);
  ASSERT_TRUE(c.has_value());
  const auto* hatch = std::get_if<HatchContext>(&c->part);
  ASSERT_NE(hatch, nullptr);
  ASSERT_EQ(hatch->pattern_lines.size(), 1u);
  EXPECT_EQ(hatch->pattern_lines[0].dash_lengths, (std::vector<double>{1.25, -0.5}));
  EXPECT_EQ(hatch->value_40, 2.5);
  ASSERT_EQ(hatch->paths.size(), 1u);
  EXPECT_TRUE(hatch->paths[0].geometry_omitted);
  EXPECT_FALSE(hatch->paths[0].edges.has_value());
  EXPECT_TRUE(notes.empty());
  EXPECT_FALSE(failed);
}

// A spline edge whose knots run past the record keeps every counted knot, 0 where the
// bits ran out, and the reader says it was cut short; a context polyline path with no
// vertices is a path without edges, closed or not.
TEST(DwgAnnotationRecords, PathsReadPastTheirEndAndWithoutVertices) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v);
  w.write_bit_long(1);  // one edge
  w.write_byte(4);      // a spline
  w.write_bit_long(3);  // degree
  w.write_bit(false);   // not rational
  w.write_bit(false);   // not periodic
  w.write_bit_long(3);  // three knots
  w.write_bit_long(0);  // no control points
  w.write_bit_double(2.5);
  const std::uint64_t end = w.position_in_bits();
  std::vector<std::uint8_t> d = w.take(), none;
  BitReader r(d.data(), d.size(), v), hr(none.data(), 0, v);
  r.set_end_bit(end);
  std::vector<std::string> notes;
  ObjectBody body{r, hr, v, 0x100, end, nullptr, false, &notes};
  const std::vector<BoundaryEdge> edges = read_boundary_path_geometry(body, 0);
  ASSERT_EQ(edges.size(), 1u);
  const auto* spline = std::get_if<SplineEdge>(&edges[0]);
  ASSERT_NE(spline, nullptr);
  EXPECT_EQ(spline->knots, (std::vector<double>{2.5, 0.0, 0.0}));
  EXPECT_TRUE(spline->control_points.empty());
  EXPECT_TRUE(r.failed());

  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    bool failed = false;
    const std::optional<ContextData> c = read_hatch_scale_context(
        [closed](BitWriter& w) {
          w.write_bit_short(0);  // no pattern lines
          w.write_bit_double(0.0);
          w.write_3bit_double({0, 0, 0});
          w.write_bit_long(1);  // one loop
          w.write_bit_long(2);  // a polyline path
          w.write_bit(false);   // its geometry is there
          w.write_bit(false);   // no bulges
          w.write_bit(closed);
          w.write_bit_long(0);  // no vertices
        },
        &notes, failed);
    ASSERT_TRUE(c.has_value());
    const auto* hatch = std::get_if<HatchContext>(&c->part);
    ASSERT_NE(hatch, nullptr);
    ASSERT_EQ(hatch->paths.size(), 1u);
    ASSERT_TRUE(hatch->paths[0].edges.has_value());
    EXPECT_TRUE(hatch->paths[0].edges->empty());
    EXPECT_FALSE(failed);
  }
}

// A stand-alone multileader context whose root count the record cannot hold has no
// count: its root flags follow, and say how many roots there are.
TEST(DwgAnnotationRecords, StandaloneContextWithARefusedRootCountReadsItsRootFlags) {
  const DwgVersion v = DwgVersion::AC1018;
  BitWriter w(v), h(v);
  w.write_bit_short(3);
  w.write_bit(false);
  h.write_handle(5, 0xC);
  w.write_bit_long(-1);
  for (const bool b : {true, false, true, false, false, true, false}) w.write_bit(b);
  for (int root = 0; root < 2; ++root) {
    w.write_bit(true);
    w.write_bit(false);
    w.write_3bit_double({1.0 + root, 2, 0});
    w.write_3bit_double({1, 0, 0});
    w.write_bit_long(0);  // break points
    w.write_bit_long(root);
    w.write_bit_double(0.5);
    w.write_bit_long(0);  // lines
  }
  w.write_bit_double(2.0);  // overall scale
  w.write_3bit_double({4, 5, 6});
  for (int i = 0; i < 3; ++i) w.write_bit_double(0.25);
  for (int i = 0; i < 4; ++i) w.write_bit_short(1);
  w.write_bit(false);  // no text
  w.write_bit(false);  // no block
  w.write_3bit_double({7, 8, 9});
  w.write_3bit_double({1, 0, 0});
  w.write_3bit_double({0, 1, 0});
  w.write_bit(false);
  const std::uint64_t data_end = w.position_in_bits();
  std::vector<std::uint8_t> d = w.take(), hb = h.take();
  BitReader r(d.data(), d.size(), v), hr(hb.data(), hb.size(), v);
  std::vector<std::string> notes;
  ObjectBody body{r, hr, v, 0x100, data_end, nullptr, false, &notes};
  const std::optional<ContextData> c = read_context_data_body(body, ContextDataClass::MultiLeader);
  ASSERT_TRUE(c.has_value());
  EXPECT_FALSE(r.failed());
  const auto* m = std::get_if<MultiLeaderAnnotContext>(&c->part);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->standalone_flags, 5);
  EXPECT_TRUE(m->standalone_uses_root_flags);
  ASSERT_EQ(m->leader_roots.size(), 2u);
  EXPECT_EQ(m->leader_roots[1].connection_point, (Vector3{2, 2, 0}));
  EXPECT_EQ(m->scale_factor, 2.0);
  EXPECT_EQ(m->base_point, (Vector3{7, 8, 9}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("Invalid DWG array count -1", 0), 0u) << notes[0];
}

// The context's block connection type and line spacing style are whole BS values: a
// stored value outside the kind, even one whose low byte names a member (257, 258),
// reads as the fallback.
TEST(DwgAnnotationRecords, MultileaderContextKindsTakeTheWholeStoredValue) {
  struct Case {
    std::int16_t connection;
    BlockConnectionType connection_read;
    std::int16_t spacing;
    LineSpacingStyle spacing_read;
  };
  for (const Case& k : {Case{1, BlockConnectionType::BasePoint, 2, LineSpacingStyle::Exactly},
                        Case{257, BlockConnectionType::BlockExtents, 258, LineSpacingStyle::AtLeast},
                        Case{-255, BlockConnectionType::BlockExtents, -254, LineSpacingStyle::AtLeast},
                        Case{0, BlockConnectionType::BlockExtents, 1, LineSpacingStyle::AtLeast}}) {
    SCOPED_TRACE(std::to_string(k.connection) + " / " + std::to_string(k.spacing));
    const DwgVersion v = DwgVersion::AC1018;
    BitWriter w(v), h(v);
    w.write_bit_long(0);  // no roots
    w.write_bit_double(1.0);
    w.write_3bit_double({0, 0, 0});
    for (int i = 0; i < 3; ++i) w.write_bit_double(0.25);
    w.write_bit_short(2);  // left attachment
    w.write_bit_short(2);  // right attachment
    w.write_bit_short(0);  // alignment
    w.write_bit_short(k.connection);
    w.write_bit(true);  // text
    w.write_text("Note");
    w.write_3bit_double({0, 0, 1});
    h.write_handle(5, 0);  // no style
    w.write_3bit_double({1, 1, 0});
    w.write_3bit_double({1, 0, 0});
    for (int i = 0; i < 4; ++i) w.write_bit_double(i == 3 ? 1.0 : 0.0);  // rotation, width, height, factor
    w.write_bit_short(k.spacing);
    w.write_color(Color::by_layer());
    w.write_bit_short(2);  // attachment point
    w.write_bit_short(1);  // flow
    w.write_color(Color::by_layer());
    w.write_bit_double(1.5);
    w.write_bit_long(0);  // transparency
    w.write_bit(false);
    w.write_bit(false);
    w.write_bit_short(0);  // column type
    w.write_bit(false);
    w.write_bit_double(0.0);
    w.write_bit_double(0.0);
    w.write_bit(false);
    w.write_bit_long(0);  // column sizes
    w.write_bit(false);
    w.write_bit(false);
    w.write_3bit_double({8, 9, 0});
    w.write_3bit_double({1, 0, 0});
    w.write_3bit_double({0, 1, 0});
    w.write_bit(true);  // normal reversed, the last field before R2010
    const std::uint64_t data_end = w.position_in_bits();
    std::vector<std::uint8_t> d = w.take(), hb = h.take();
    BitReader r(d.data(), d.size(), v), hr(hb.data(), hb.size(), v);
    std::vector<std::string> notes;
    ObjectBody body{r, hr, v, 0x100, data_end, nullptr, false, &notes};
    const MultiLeaderAnnotContext c = read_multileader_context(body, true);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(c.block_connection_type, k.connection_read);
    EXPECT_EQ(c.line_spacing_style, k.spacing_read);
    EXPECT_EQ(c.text_string, "Note");
    EXPECT_EQ(c.base_point, (Vector3{8, 9, 0}));
    EXPECT_TRUE(c.normal_reversed);
    EXPECT_TRUE(notes.empty());
  }
}

// The multileader context bit for bit, against its layout written out by hand: a
// context-data object whose roots use the stand-alone flags starts with a BB 2 (a BL
// 0), the five flags and the two-roots and one-root bits, the entity with the BL count;
// a line without break infos makes one from its own breaks, or none; a text content
// leaves the block bit out; before AC1024 a line ends after its index, a root after
// its lines and the context after its normal flag.
TEST(DwgAnnotationRecords, MultileaderContextLayout) {
  MultiLeaderAnnotContext m;
  m.standalone_uses_root_flags = true;
  m.standalone_flags = 0b00101;
  LeaderLine pairs;  // no break infos, a break count of 0 and three break pairs
  pairs.points = {{1, 2, 0}};
  pairs.segment_index = 4;
  pairs.break_points = {{{1, 0, 0}, {2, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}, {{5, 0, 0}, {6, 0, 0}}};
  pairs.index = 7;
  pairs.line_weight = LineWeight::by_layer();
  pairs.arrowhead_size = 2.5;
  pairs.override_flags.bits = 6;
  LeaderLine bare;  // nothing to make a break info from
  bare.index = 8;
  LeaderLine counted;  // a break count of 1 and no pairs
  counted.break_info_count = 1;
  counted.segment_index = 2;
  counted.index = 9;
  LeaderRoot first;
  first.content_valid = true;
  first.connection_point = {10, 20, 0};
  first.direction = {1, 0, 0};
  first.landing_distance = 3.0;
  first.lines = {pairs, bare, counted};
  first.text_attachment_direction = TextAttachmentDirection::Vertical;
  LeaderRoot second;
  second.leader_index = 1;
  second.unknown = true;
  m.leader_roots = {first, second};
  m.scale_factor = 2.0;
  m.content_base_point = {5, 6, 7};
  m.text_height = 0.18;
  m.arrowhead_size = 0.25;
  m.landing_gap = 0.09;
  m.text_right_attachment = TextAttachment::MiddleOfText;
  m.has_text_contents = true;
  m.text_string = "Note";
  m.text_location = {1, 1, 0};
  m.text_direction = {1, 0, 0};
  m.text_width = 12.0;
  m.column_sizes = {1.5};
  m.word_break = true;
  m.has_block_contents = true;  // beside the text: not written
  m.block_rotation = 0.75;
  m.base_point = {8, 9, 0};
  m.base_direction = {1, 0, 0};
  m.base_vertical = {0, 1, 0};
  m.normal_reversed = true;
  m.text_bottom_attachment = TextAttachment::MiddleOfText;

  const auto pair_bits = [](BitWriter& d, double from, double to) {
    d.write_3bit_double({from, 0, 0});
    d.write_3bit_double({to, 0, 0});
  };
  // Each line's break infos, as the layout has them.
  const std::function<void(BitWriter&)> infos[] = {
      [&](BitWriter& d) {
        d.write_bit_long(1);
        d.write_bit_long(4);
        d.write_bit_long(3);
        pair_bits(d, 1, 2);
        pair_bits(d, 3, 4);
        pair_bits(d, 5, 6);
      },
      [](BitWriter& d) { d.write_bit_long(0); },
      [](BitWriter& d) {
        d.write_bit_long(1);
        d.write_bit_long(2);
        d.write_bit_long(0);
      },
  };
  const auto by_hand = [&](bool entity_form, DwgVersion v) {
    BitWriter d(v), h(v);
    const bool r2010 = v >= DwgVersion::AC1024;
    if (entity_form) {
      d.write_bit_long(2);
    } else {
      d.write_2bits(2);
      for (const bool b : {true, false, true, false, false}) d.write_bit(b);
      d.write_bit(true);   // two roots
      d.write_bit(false);  // not one
    }
    for (const LeaderRoot& root : m.leader_roots) {
      d.write_bit(root.content_valid);
      d.write_bit(root.unknown);
      d.write_3bit_double(root.connection_point);
      d.write_3bit_double(root.direction);
      d.write_bit_long(0);
      d.write_bit_long(root.leader_index);
      d.write_bit_double(root.landing_distance);
      d.write_bit_long(static_cast<std::int32_t>(root.lines.size()));
      for (std::size_t i = 0; i < root.lines.size(); ++i) {
        const LeaderLine& line = root.lines[i];
        d.write_bit_long(static_cast<std::int32_t>(line.points.size()));
        for (const Vector3& p : line.points) d.write_3bit_double(p);
        infos[i](d);
        d.write_bit_long(line.index);
        if (!r2010) continue;
        d.write_bit_short(1);  // straight segments
        d.write_color(line.line_color);
        h.write_handle(5, 0);
        d.write_bit_long(i == 0 ? -1 : line.line_weight.to_code());
        d.write_bit_double(line.arrowhead_size);
        h.write_handle(5, 0);
        d.write_bit_long(i == 0 ? 6 : 0);
      }
      if (r2010) d.write_bit_short(root.text_attachment_direction == TextAttachmentDirection::Vertical ? 1 : 0);
    }
    d.write_bit_double(2.0);
    d.write_3bit_double({5, 6, 7});
    d.write_bit_double(0.18);
    d.write_bit_double(0.25);
    d.write_bit_double(0.09);
    d.write_bit_short(static_cast<std::int16_t>(m.text_left_attachment));
    d.write_bit_short(static_cast<std::int16_t>(TextAttachment::MiddleOfText));
    d.write_bit_short(static_cast<std::int16_t>(m.text_alignment));
    d.write_bit_short(static_cast<std::int16_t>(m.block_connection_type));
    d.write_bit(true);  // text
    d.write_text("Note");
    d.write_3bit_double(m.text_normal);
    h.write_handle(5, 0);  // no style
    d.write_3bit_double({1, 1, 0});
    d.write_3bit_double({1, 0, 0});
    d.write_bit_double(0.0);   // rotation
    d.write_bit_double(12.0);  // width
    d.write_bit_double(0.0);   // boundary height
    d.write_bit_double(m.line_spacing_factor);
    d.write_bit_short(static_cast<std::int16_t>(m.line_spacing_style));
    d.write_color(m.text_color);
    d.write_bit_short(static_cast<std::int16_t>(m.text_attachment_point));
    d.write_bit_short(static_cast<std::int16_t>(m.text_flow_direction));
    d.write_color(m.background_fill_color);
    d.write_bit_double(m.background_scale_factor);
    d.write_bit_long(0);      // transparency
    d.write_bit(false);       // fill
    d.write_bit(false);       // mask
    d.write_bit_short(0);     // column type
    d.write_bit(false);       // automatic height
    d.write_bit_double(0.0);  // column width
    d.write_bit_double(0.0);  // gutter
    d.write_bit(false);       // flow reversed
    d.write_bit_long(1);
    d.write_bit_double(1.5);
    d.write_bit(true);   // word break
    d.write_bit(false);  // the unknown bit; no block bit follows
    d.write_3bit_double({8, 9, 0});
    d.write_3bit_double({1, 0, 0});
    d.write_3bit_double({0, 1, 0});
    d.write_bit(true);
    if (r2010) {
      d.write_bit_short(static_cast<std::int16_t>(m.text_top_attachment));
      d.write_bit_short(static_cast<std::int16_t>(TextAttachment::MiddleOfText));
    }
    return std::pair{d.take(), h.take()};
  };
  for (const DwgVersion v : {DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (const bool entity_form : {false, true}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + (entity_form ? " entity" : " context-data object"));
      BitWriter d(v), h(v);
      BlockRecordStreams out{d, h, [](Handle x) { return x; }};
      write_multileader_context(out, m, entity_form);
      const auto [data, handles] = by_hand(entity_form, v);
      EXPECT_EQ(d.take(), data);
      EXPECT_EQ(h.take(), handles);
    }
  }
}

// A DXF hatch context without its hatch data and a multileader context without its
// context block are contexts all the same (no loops; the block's defaults): they go
// to DWG with nothing left out and come back as read.
TEST(DwgAnnotationRecords, BareDxfContextsGoToDwg) {
  const io::dxf::testing::Pairs pairs = {
      {0, "ACDB_HATCHSCALECONTEXTDATA_CLASS"}, {5, "70"}, {330, "C"}, {100, "AcDbObjectContextData"}, {70, "4"},
      {290, "1"}, {100, "AcDbAnnotScaleObjectContextData"}, {340, "C"},
      {0, "ACDB_HATCHVIEWCONTEXTDATA_CLASS"}, {5, "71"}, {330, "C"}, {100, "AcDbObjectContextData"}, {70, "4"},
      {100, "AcDbAnnotScaleObjectContextData"}, {340, "C"}, {100, "AcDbHatchViewContextData"}, {330, "C"},
      {10, "1"}, {20, "2"}, {30, "3"}, {51, "45"}, {290, "1"},
      {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "72"}, {330, "C"}, {100, "AcDbObjectContextData"}, {70, "4"},
      {100, "AcDbAnnotScaleObjectContextData"}, {340, "C"}, {100, "AcDbMLeaderObjectContextData"},
  };
  const CadDocument doc = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text(pairs));
  const std::map<Handle, ContextData> want = io::dxf::testing::objects_of<ContextData>(doc);
  ASSERT_EQ(want.size(), 3u);
  EXPECT_TRUE(std::get<HatchContext>(want.at(0x70).part).paths.empty());
  EXPECT_DOUBLE_EQ(std::get<HatchViewContext>(want.at(0x71).part).view_angle, 0.7853981633974483);
  EXPECT_EQ(want.at(0x72).scale_handle, 0xCu);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    CadDocument copy = doc;
    copy.version = v;
    DwgWriteSummary summary;
    auto written = write_dwg_document(copy, &summary);
    ASSERT_EQ(written.index(), 0u);
    for (const DwgLeftOut& l : summary.left_out) ADD_FAILURE() << l.kind << " " << l.reason;
    DwgReader reader;
    reader.data = std::get<std::vector<std::uint8_t>>(written);
    auto read = read_dwg_document(reader);
    ASSERT_EQ(read.index(), 0u);
    std::map<Handle, ContextData> got = io::dxf::testing::objects_of<ContextData>(std::get<0>(read).first);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.at(0x70), want.at(0x70));
    EXPECT_EQ(got.at(0x71), want.at(0x71));
    // Without roots the context goes out in the stand-alone flag form (a zero count is
    // followed by the flags). With neither text nor block the record holds no content
    // values; those it holds come back.
    const ContextData& leader = got.at(0x72);
    EXPECT_EQ(leader.kind, ContextDataClass::MultiLeader);
    EXPECT_EQ(leader.scale_handle, 0xCu);
    const auto& m = std::get<MultiLeaderAnnotContext>(leader.part);
    const auto& d = std::get<MultiLeaderAnnotContext>(want.at(0x72).part);
    EXPECT_TRUE(m.standalone_uses_root_flags && m.leader_roots.empty());
    EXPECT_EQ(m.scale_factor, d.scale_factor);
    EXPECT_EQ(m.text_height, d.text_height);
    EXPECT_EQ(m.landing_gap, d.landing_gap);
    EXPECT_EQ(m.text_left_attachment, d.text_left_attachment);
    EXPECT_FALSE(m.has_text_contents || m.has_block_contents);
    if (v >= DwgVersion::AC1024) EXPECT_EQ(m.text_top_attachment, d.text_top_attachment);
  }
}

// The path geometry of a context record in its edge cases: a polyline path without
// edges or whose first edge is a line writes an empty polyline; one bulge switches
// every vertex to three values; a spline has fit data from AC1024 only.
TEST(DwgAnnotationRecords, PathGeometryEdgeCases) {
  auto bits = [](DwgVersion v, const std::vector<BoundaryEdge>& edges, std::uint32_t flags) {
    BitWriter w(v);
    write_boundary_path_geometry(w, edges, flags);
    return w.position_in_bits();
  };
  const DwgVersion v = DwgVersion::AC1024;
  const std::uint64_t empty_polyline = 1 + 1 + 2;  // B 0, B 0, BL 0
  EXPECT_EQ(bits(v, {}, 2), empty_polyline);
  EXPECT_EQ(bits(v, {LineEdge{}}, 2), empty_polyline);
  const PolylineEdge flat{{{1, 1, 0}, {2, 2, 0}}, false};
  PolylineEdge bulged = flat;
  bulged.vertices[1].z = 0.5;
  EXPECT_EQ(bits(v, {flat}, 2), 2 + 10 + 2 * 128u);  // two RD a vertex
  EXPECT_EQ(bits(v, {bulged}, 2), 2 + 10 + 2 * 128u + 2 + 66);  // and a BD each
  SplineEdge spline;
  EXPECT_EQ(bits(DwgVersion::AC1021, {spline}, 0) + 2, bits(v, {spline}, 0));  // BL 0 fit points
  // A context path whose geometry is omitted writes its flags and that bit alone.
  HatchContext h;
  h.paths = {{3, true, std::vector<BoundaryEdge>{flat}}};
  BitWriter w(v);
  write_hatch_context(w, h);
  EXPECT_EQ(w.position_in_bits(), 2u + 2 + 6 + 10 + 10 + 1);  // BS 0, BD 0, 3BD 0, BL 1, BL 3, B
}

// The head of a stroke-pattern component record: its name, type number 3, a zero id.
void stroke_component_head(BitWriter& w) {
  w.write_text("Part");
  w.write_bit_long(0);
  w.write_bit_long(3);
  for (int i = 0; i < 16; ++i) w.write_byte(0);
  w.write_bit_double(1.0);
  w.write_byte(0);
}

// A stroke-pattern component read from what `w` holds, with where the reader stopped.
struct StrokeRead {
  std::optional<LsObject> object;
  std::uint64_t position = 0;
  bool failed = false;
};
StrokeRead read_stroke_component(BitWriter& w) {
  const std::vector<std::uint8_t> bytes = w.take();
  BitReader data(bytes.data(), bytes.size(), DwgVersion::AC1018);
  BitReader handles(bytes.data(), 0, DwgVersion::AC1018);
  ObjectBody body{data, handles, DwgVersion::AC1018};
  StrokeRead r;
  r.object = read_ls_object_body(body, "LSSTROKEPATTERNCOMPONENT");
  r.position = data.position();
  r.failed = data.failed();
  return r;
}

// A stroke-pattern component written bit by bit, as another program lays it out: its
// two-bit value takes the first bit as 2 and the second as 1, each stroke's five flags
// come before its doubles, and a count of 0 ends the data.
TEST(DwgAnnotationRecords, StrokePatternBitLayout) {
  struct Case {
    bool first, second;
    std::uint8_t value;
    int strokes;
  } cases[] = {{true, false, 2, 1}, {false, true, 1, 2}, {true, true, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.value));
    BitWriter w(DwgVersion::AC1018);
    stroke_component_head(w);
    w.write_bit(true);
    w.write_bit(false);
    w.write_bit_long(-9);
    w.write_bit_double(0.5);
    w.write_bit_double(2.0);
    w.write_bit(c.first);
    w.write_bit(c.second);
    w.write_bit_long(c.strokes);
    for (int k = 0; k < c.strokes; ++k) {
      for (const bool f : {true, false, false, true, k == 1}) w.write_bit(f);
      w.write_bit_double(1.0);
      w.write_bit_double(-2.5 - k);
      w.write_bit_double(0.0);
      w.write_bit_long(7);
      w.write_bit_long(-k);
    }
    const std::uint64_t end = w.position_in_bits();
    w.write_bit_long(12345);  // what the record holds past the data
    const StrokeRead r = read_stroke_component(w);
    ASSERT_TRUE(r.object);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.position, end);
    const LsStrokePattern& p = std::get<LsStrokePatternData>(std::get<LsComponent>(r.object->body).data).pattern;
    EXPECT_TRUE(p.flag_290);
    EXPECT_FALSE(p.flag_291);
    EXPECT_EQ(p.value_92, -9);
    EXPECT_EQ(p.real_41, 0.5);
    EXPECT_EQ(p.real_42, 2.0);
    EXPECT_EQ(p.value_281, c.value);
    ASSERT_EQ(p.strokes.size(), std::size_t(c.strokes));
    for (int k = 0; k < c.strokes; ++k) {
      const LsStroke& s = p.strokes[k];
      EXPECT_EQ((std::array{s.flag_292, s.flag_293, s.flag_294, s.flag_295, s.flag_296}),
                (std::array{true, false, false, true, k == 1}));
      EXPECT_EQ((std::array{s.real_43, s.real_44, s.real_45}), (std::array{1.0, -2.5 - k, 0.0}));
      EXPECT_EQ(s.value_94, 7);
      EXPECT_EQ(s.value_95, -k);
    }
  }
}

// A record whose stroke count cannot be held by what is left is refused, not
// allocated.
TEST(DwgAnnotationRecords, DamagedCountFailsTheRecord) {
  BitWriter w(DwgVersion::AC1018);
  stroke_component_head(w);
  w.write_bit(false);
  w.write_bit(false);
  w.write_bit_long(0);
  w.write_bit_double(0);
  w.write_bit_double(0);
  w.write_2bits(0);
  w.write_bit_long(1 << 30);  // strokes
  const StrokeRead r = read_stroke_component(w);
  ASSERT_TRUE(r.object);
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(std::get<LsStrokePatternData>(std::get<LsComponent>(r.object->body).data).pattern.strokes.empty());
}

// A line-style record read: the component's type number decides its data, a number
// of no component gives no record, a class name in any case is read, and an id the
// record has no room for is zero with the next field read from the same place.
TEST(DwgAnnotationRecords, LineStyleRecordsReadByTheirTypeNumber) {
  struct Read {
    std::optional<LsObject> object;
    std::uint64_t position = 0;
    bool failed = false;
  };
  auto read = [](const std::string& name, const std::function<void(BitWriter&)>& body) {
    BitWriter w(DwgVersion::AC1018);
    body(w);
    BitWriter h(DwgVersion::AC1018);
    for (int i = 0; i < 4; ++i) h.write_handle(5, 0x40 + i);
    const std::vector<std::uint8_t> bytes = w.take(), refs = h.take();
    BitReader data(bytes.data(), bytes.size(), DwgVersion::AC1018);
    BitReader handles(refs.data(), refs.size(), DwgVersion::AC1018);
    ObjectBody in{data, handles, DwgVersion::AC1018};
    Read out;
    out.object = read_ls_object_body(in, name);
    out.position = data.position();
    out.failed = data.failed() || handles.failed();
    return out;
  };
  auto head = [](BitWriter& w, std::int32_t type) {
    w.write_text("Part");
    w.write_bit_long(7);
    w.write_bit_long(type);
    for (int i = 0; i < 16; ++i) w.write_byte(static_cast<std::uint8_t>(i + 1));
  };
  // A symbol component's class holding a compound's data: two offsets, then two references.
  const Read compound = read("LSSYMBOLCOMPONENT", [&](BitWriter& w) {
    head(w, 2);
    w.write_bit_double(1.0);
    w.write_byte(9);
    w.write_bit_long(2);
    w.write_bit_double(0.5);
    w.write_bit_double(1.5);
    for (int i = 0; i < 64; ++i) w.write_bit(false);  // room enough for the checks
  });
  ASSERT_TRUE(compound.object);
  EXPECT_FALSE(compound.failed);
  const auto& c = std::get<LsComponent>(compound.object->body);
  EXPECT_EQ(c.kind, LsComponentKind::Compound);
  EXPECT_EQ(c.value_280, 9);
  EXPECT_EQ(c.bytes_310[15], 16);
  const auto& parts = std::get<LsCompoundData>(c.data).entries;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].real_41, 0.5);
  EXPECT_EQ(parts[0].handle_340, 0x40u);
  EXPECT_EQ(parts[1].handle_340, 0x41u);

  // Type 5 is no component: nothing past the id is read.
  std::uint64_t after_id = 0;
  const Read none = read("LSPOINTCOMPONENT", [&](BitWriter& w) {
    head(w, 5);
    after_id = w.position_in_bits();
    w.write_bit_double(1.0);
  });
  EXPECT_FALSE(none.object);
  EXPECT_EQ(none.position, after_id);

  // A definition under a mixed-case name, with no room for its id.
  const Read definition = read("LsDefinition", [](BitWriter& w) {
    w.write_text("Dashes");
    w.write_bit_long(1);
    w.write_bit_long(0);
    w.write_bit(true);
    w.write_bit_double(2.5);
  });
  ASSERT_TRUE(definition.object);
  const auto& d = std::get<LsDefinition>(definition.object->body);
  EXPECT_EQ(d.text_1, "Dashes");
  EXPECT_EQ(d.bytes_310, (std::array<std::uint8_t, 16>{}));
  EXPECT_TRUE(d.flag_290);
  EXPECT_EQ(d.real_40, 2.5);
}

// A line-style component whose list count (the parts of a compound, the entries of a
// stroke pattern) its record cannot hold is kept as a line style with an empty list,
// and the drawing's notes tell the count; the header before the list is the record's.
TEST(DwgAnnotationRecords, LineStyleComponentListCountPastTheRecord) {
  struct Case {
    const char* dxf_name;
    std::int32_t type;
    std::function<void(BitWriter&)> before_count;
    LsComponentKind kind;
  };
  const Case cases[] = {
      {"LSCOMPOUNDCOMPONENT", 2, [](BitWriter&) {}, LsComponentKind::Compound},
      {"LSSTROKEPATTERNCOMPONENT", 3,
       [](BitWriter& w) {
         w.write_bit(true);
         w.write_bit(false);
         w.write_bit_long(7);
         w.write_bit_double(0.5);
         w.write_bit_double(1.5);
         w.write_2bits(2);
       },
       LsComponentKind::StrokePattern},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dxf_name);
    CadDocument doc;
    NotificationLog log;
    testing::read_class_500_object(c.dxf_name, "AcDbLSComponent", [&](BitWriter& w) {
      w.write_text("Dashes");
      w.write_bit_long(3);
      w.write_bit_long(c.type);
      for (std::uint8_t i = 0; i < 16; ++i) w.write_byte(i);
      w.write_bit_double(2.0);
      w.write_byte(9);
      c.before_count(w);
      w.write_bit_long(1 << 20);  // the list's count
    }, doc, log);
    const CadObject* o = doc.object(Handle{0x2A});
    ASSERT_NE(o, nullptr);
    const LsObject* ls = o->get_if<LsObject>();
    ASSERT_NE(ls, nullptr);
    const auto* component = std::get_if<LsComponent>(&ls->body);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->kind, c.kind);
    EXPECT_EQ(component->text_1, "Dashes");
    EXPECT_EQ(component->real_40, 2.0);
    EXPECT_EQ(component->value_280, 9);
    EXPECT_EQ(component->bytes_310[15], 15);
    if (const auto* compound = std::get_if<LsCompoundData>(&component->data)) {
      EXPECT_TRUE(compound->entries.empty());
    } else {
      const auto* strokes = std::get_if<LsStrokePatternData>(&component->data);
      ASSERT_NE(strokes, nullptr);
      EXPECT_TRUE(strokes->pattern.flag_290);
      EXPECT_EQ(strokes->pattern.value_92, 7);
      EXPECT_EQ(strokes->pattern.real_42, 1.5);
      EXPECT_TRUE(strokes->pattern.strokes.empty());
    }
    EXPECT_TRUE(testing::log_tells(log, "Invalid DWG array count 1048576"));
  }
}

// A drawing lists its line styles beside their objects, by handle: a definition with
// its name and first component, a component with its name, kind and lengths (the first
// value of type 1, a compound's offsets, the scale and each entry's first value for
// type 4, none for type 3).
TEST(DwgAnnotationRecords, LineStylesAreListedByHandle) {
  CadDocument doc = testing::drawing_with_class_500("LSDEFINITION", "AcDbLSDefinition");
  ClassDefinition components = ClassDefinition::make("LSSYMBOLCOMPONENT", "AcDbLSSymbolComponent");
  components.class_number = 501;
  doc.classes.add(components);
  const auto head = [](BitWriter& w, const char* name, std::int32_t type) {
    w.write_text(name);
    w.write_bit_long(7);
    w.write_bit_long(type);
    for (int i = 0; i < 16; ++i) w.write_byte(static_cast<std::uint8_t>(i));
  };
  std::vector<std::pair<Handle, std::vector<std::uint8_t>>> records;
  // A record at `h` of class `type`: its head, then `body`; `references` on the handle
  // stream.
  const auto add = [&](Handle h, std::uint16_t type, const std::function<void(BitWriter&)>& body,
                       std::vector<Handle> references) {
    records.emplace_back(h, testing::r2000_object_record(type, h, 0x0C, {}, false, body, [references](BitWriter& w) {
      for (Handle r : references) w.write_handle(5, r);
    }));
  };
  // A component of that type number and a scale of `scale`, then `body`.
  const auto component = [&](Handle h, const char* name, std::int32_t number, double scale,
                             const std::function<void(BitWriter&)>& body, std::vector<Handle> references) {
    add(h, 501, [&](BitWriter& w) {
      head(w, name, number);
      w.write_bit_double(scale);
      w.write_byte(0);
      body(w);
    }, std::move(references));
  };
  add(0x2A, 500, [&](BitWriter& w) {
    head(w, "Fence", 0);
    w.write_bit(true);
    w.write_bit_double(2.5);
    w.write_bit_double(0.5);
    w.write_bit_long(3);
    for (int i = 0; i < 4; ++i) w.write_bit(false);
  }, {0x2B});
  component(0x2B, "Parts", 2, 1.0, [](BitWriter& w) {
    w.write_bit_long(2);
    w.write_bit_double(0.5);
    w.write_bit_double(1.5);
  }, {0x2C, 0x2D});
  component(0x2C, "Strokes", 4, 2.0, [](BitWriter& w) {
    w.write_bit_long(2);
    for (double first : {0.25, 0.75}) {
      for (int i = 0; i < 6; ++i) w.write_bit(i == 0);
      for (int i = 0; i < 3; ++i) w.write_bit_long(i);
      w.write_bit_double(first);
      w.write_bit_double(9.0);
      w.write_bit_double(-9.0);
      w.write_bit_long(4);
    }
  }, {0x2D, 0x2E, 0x2E});
  component(0x2D, "Single", 1, 1.0, [](BitWriter& w) {
    w.write_bit_double(3.0);
    w.write_bit_double(4.0);
    w.write_bit(false);
    w.write_bit(true);
  }, {0x2E});
  component(0x2E, "Symbols", 3, 1.0, [](BitWriter& w) {
    w.write_bit(false);
    w.write_bit(false);
    w.write_bit_long(0);
    w.write_bit_double(1.0);
    w.write_bit_double(1.0);
    w.write_2bits(0);
    w.write_bit_long(0);  // no entries
  }, {});
  std::vector<std::uint8_t> bytes;
  std::map<Handle, std::int64_t> map;
  for (const auto& [h, record] : records) {
    map.emplace(h, static_cast<std::int64_t>(bytes.size()));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  NotificationLog log;
  build_document(bytes, map, DwgVersion::AC1015, 0, {}, doc, log);
  EXPECT_EQ(doc.line_style_definitions,
            (std::unordered_map<Handle, LsDefinitionSummary>{{0x2A, {"Fence", 0x2A, 0x2B}}}));
  EXPECT_EQ(doc.line_style_components,
            (std::unordered_map<Handle, LsComponentSummary>{
                {0x2B, {{0.5, 1.5}, "Parts", 0x2B, LsComponentKind::Compound}},
                {0x2C, {{2.0, 0.25, 0.75}, "Strokes", 0x2C, ls_component_kind_of_type(4).value()}},
                {0x2D, {{3.0}, "Single", 0x2D, ls_component_kind_of_type(1).value()}},
                {0x2E, {{}, "Symbols", 0x2E, ls_component_kind_of_type(3).value()}},
            }));
}

}  // namespace
}  // namespace dwgforge::io::dwg
