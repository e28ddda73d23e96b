/*
 * Checks the entity records as plain values: what a fresh record holds, how the helpers for
 * directions, knots and matrices treat ordinary and degenerate input, how copies behave and what
 * equality compares. The copy tests follow one path: fill a record, wrap it in an Entity, copy
 * that, change the copy through get_if or common(), then look at the source again. A change that
 * shows in the source means some level was shared instead of copied. The tests build their own
 * records, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "entities/entity.h"

namespace dwgforge {
namespace {

TEST(EntityDefaults, CommonData) {
  const EntityCommon c;
  EXPECT_EQ(c.layer, "0");
  EXPECT_EQ(c.linetype, "");  // not "ByLayer": a reader that finds none leaves it empty
  EXPECT_EQ(c.linetype_scale, 1.0);
  EXPECT_EQ(c.color, Color::by_layer());
  EXPECT_EQ(c.line_weight, LineWeight::by_layer());
  EXPECT_EQ(c.transparency, Transparency{});
  // Absent is a state of its own here: a reader that finds no mode leaves the optional empty
  // instead of storing a number.
  EXPECT_FALSE(c.entity_mode.has_value());
  EXPECT_EQ(c.raw_record(), nullptr);
}

TEST(EntityDefaults, KindConstructors) {
  EXPECT_EQ(Arc{}.radius, 1.0);
  // Angles are in radians, so a fresh arc ends at a quarter turn.
  EXPECT_DOUBLE_EQ(Arc{}.end_angle, M_PI / 2);
  EXPECT_EQ(Circle{}.normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(Text{}.style, "Standard");
  EXPECT_FALSE(Text{}.alignment_point.has_value());
  EXPECT_EQ(MText{}.attachment_point, AttachmentPoint::TopLeft);
  EXPECT_EQ(MText{}.rectangle_width, 10.0);
  EXPECT_EQ(MText{}.background_scale, 1.5);
  EXPECT_EQ(DimensionBase::make(DimensionType::Linear).attachment_point, AttachmentPoint::MiddleCenter);
  DimensionBase ordinate = DimensionBase::make(DimensionType::Ordinate);
  EXPECT_EQ(static_cast<int>(ordinate.dimension_type), 6);
  ordinate.dimension_type = DimensionType::Linear;
  // Setting the type back by hand gives a record equal to a fresh linear one, so make() gives
  // these two kinds the same values in all fields but the type.
  EXPECT_EQ(ordinate, DimensionBase::make(DimensionType::Linear));
  EXPECT_EQ(Ellipse{}.major_axis, (Vector3{1, 0, 0}));
  // This is 2 * pi written out as a double and compared exactly, so a default computed with a
  // rounding error in the last bit would fail.
  EXPECT_EQ(Ellipse{}.end_parameter, 6.283185307179586);
  EXPECT_EQ(Tolerance{}.text_height, 0.18);
  EXPECT_EQ(Tolerance{}.dimension_gap, 0.09);
  const AttributeEntity a = AttributeEntity::make("TAG", "value");
  EXPECT_EQ(a.height, 2.5);
  EXPECT_EQ(a.line_count, 1);
  EXPECT_EQ(a.text_style, "Standard");
  EXPECT_EQ(Shape{}.relative_x_scale, 1.0);
  // A shape number is a signed 32-bit field: a big-font number read from a 16-bit
  // word stays positive, and a number set below zero keeps its sign.
  Shape shape;
  shape.shape_number = -1;
  EXPECT_LT(shape.shape_number, 0);
  // 40000 is above 32767: squeezed through a signed 16-bit field it would come back as 40000 -
  // 65536 = -25536.
  shape.shape_number = std::uint16_t{40000};
  EXPECT_EQ(shape.shape_number, 40000);
  EXPECT_EQ(static_cast<int>(DrawingDirection::ByStyle), 5);
  EXPECT_EQ(static_cast<int>(SmoothSurfaceType::CubicBSpline), 6);
}

TEST(EntityDefaults, RayDirectionIsNormalised) {
  // The length of (0, 3, 4) is 5, so the direction is (0, 3/5, 4/5).
  EXPECT_EQ(Ray::make({1, 2, 3}, {0, 3, 4}).direction, (Vector3{0, 0.6, 0.8}));
  // A zero vector has no direction and is kept as it is. Dividing it by its length would give NaN,
  // which equals nothing, and the comparison would fail.
  EXPECT_EQ(XLine::make({}, {0, 0, 0}).direction, (Vector3{0, 0, 0}));
  // A unit direction as a file stores it (LibreDWG's example_r13.dxf, RAY 1A9) is kept
  // bit for bit, so a read, write and read again gives the same value.
  const Vector3 stored{0.8208410212999244, 0.5711567365892636, 0.0};
  EXPECT_EQ(Ray::make({}, stored).direction, stored);
  EXPECT_EQ(XLine::make({}, stored).direction, stored);
  // Short is not the same as zero: a vector of length 2e-6 is still scaled to length 1, so a
  // cut-off for zero vectors has to lie below that.
  EXPECT_EQ(Ray::make({}, {2e-6, 0, 0}).direction, (Vector3{1, 0, 0}));
}

TEST(SplineKnots, ClampedUniform) {
  // The arguments are the degree and the number of control points; the result is the degree really
  // used and the knots. A clamped curve needs points + degree + 1 knots, here 6 + 3 + 1 = 10: four
  // zeros, two evenly spaced inner knots and four ones.
  auto [q, knots] = clamped_uniform_knots(3, 6);
  EXPECT_EQ(q, 3);
  EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1}));
  // Three points cannot carry degree 5, so the degree drops to 3 - 1 = 2. That leaves 3 + 2 + 1 =
  // 6 knots and no inner ones.
  EXPECT_EQ(clamped_uniform_knots(5, 3), (std::pair<std::int32_t, std::vector<double>>{2, {0, 0, 0, 1, 1, 1}}));
  // Degree 0 is raised to 1, which gives 4 + 1 + 1 = 6 knots, two of them inner. Callers must go
  // on with the returned degree, not the one they passed.
  EXPECT_EQ(clamped_uniform_knots(0, 4),
            (std::pair<std::int32_t, std::vector<double>>{1, {0, 0, 1.0 / 3, 2.0 / 3, 1, 1}}));
  // A single point makes no curve: the knots are empty and the degree comes back untouched, even a
  // negative one.
  EXPECT_EQ(clamped_uniform_knots(-2, 1), (std::pair<std::int32_t, std::vector<double>>{-2, {}}));
  EXPECT_EQ(clamped_uniform_knots(3, 2), (std::pair<std::int32_t, std::vector<double>>{1, {0, 0, 1, 1}}));
  EXPECT_EQ(clamped_uniform_knots(7, 0).second.size(), 0u);
}

TEST(EllipseTransform, DirectTransform) {
  Matrix4 m;  // uniform scale 2 with translation (1, 2, 3)
  // The numbers are stored row by row, so the translation sits at indices 3, 7 and 11. The centre
  // (1, 1, 1) goes to (2 + 1, 2 + 2, 2 + 3) = (3, 4, 5).
  m.m = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
  Ellipse e;
  e.center = {1, 1, 1};
  e.start_parameter = 0.5;
  e.transform_fallback(m);
  EXPECT_EQ(e.center, (Vector3{3, 4, 5}));
  // The major axis is a direction from the centre: it takes the scale but not the translation,
  // otherwise it would be (3, 2, 3).
  EXPECT_EQ(e.major_axis, (Vector3{2, 0, 0}));
  EXPECT_EQ(e.normal, (Vector3{0, 0, 1}));
  // A uniform scale stretches both axes alike, so neither their ratio nor the start parameter
  // changes.
  EXPECT_EQ(e.minor_axis_ratio, 0.5);
  EXPECT_EQ(e.start_parameter, 0.5);

  Ellipse flat;
  // A zero normal must come through as zero and not as NaN, while the centre is still moved from
  // the origin to (1, 2, 3).
  flat.normal = {0, 0, 0};
  flat.transform_fallback(m);
  EXPECT_EQ(flat.normal, (Vector3{0, 0, 0}));
  EXPECT_EQ(flat.center, (Vector3{1, 2, 3}));

  Matrix4 projective;  // weight 5e-11: no division
  projective.m[15] = 5e-11;
  Ellipse p;
  p.center = {4, 6, 8};
  p.transform_fallback(projective);
  EXPECT_EQ(p.center, (Vector3{4, 6, 8}));
  // The centre is still (4, 6, 8) from the call before. A weight of -2 divides it to (-2, -3, -4),
  // so the test for a weight near zero must go by magnitude: a plain "less than" would skip
  // negative weights too. The major axis is not divided.
  projective.m[15] = -2;
  p.transform_fallback(projective);
  EXPECT_EQ(p.center, (Vector3{-2, -3, -4}));
  EXPECT_EQ(p.major_axis, (Vector3{1, 0, 0}));
}

TEST(Matrix4, MultiplyIsRowByColumn) {
  Matrix4 a, b;
  // The two matrices count up and down, so a swapped order shows at once: c.m[0] is 12 + 16 + 12 =
  // 40, while b times a would give 60 + 112 + 156 = 328.
  for (int i = 0; i < 16; ++i) {
    a.m[i] = i;
    b.m[i] = 16 - i;
  }
  const Matrix4 c = Matrix4::multiply(a, b);
  EXPECT_EQ(c.m[0], 0 * 16 + 1 * 12 + 2 * 8 + 3 * 4);
  // Index 7 is row 1, column 3: the row is a.m[4..7] and the column is b.m[3], b.m[7], b.m[11] and
  // b.m[15].
  EXPECT_EQ(c.m[7], 4 * 13 + 5 * 9 + 6 * 5 + 7 * 1);
  EXPECT_EQ(Matrix4::multiply(Matrix4::identity(), a), a);
}

TEST(EntityCopies, DeepExceptTheSharedRawRecord) {
  Helix h;
  h.spline.fit_points = {{1, 2, 3}};
  // The spline inside a helix has common data of its own, apart from the helix's, and both must be
  // copied.
  h.spline.common.layer = "inner";
  h.common.set_raw_record(std::make_shared<RawRecord>());
  Entity source(h);
  Entity copy = source;
  copy.get_if<Helix>()->spline.fit_points[0].x = 9;
  EXPECT_EQ(source.get_if<Helix>()->spline.fit_points[0].x, 1);
  EXPECT_EQ(copy.common().raw_record(), source.common().raw_record());  // shared, not duplicated
  EXPECT_TRUE(copy.get_if<Helix>()->spline.knots.empty());

  Insert insert;
  for (int i = 0; i < 3; ++i) insert.attributes.push_back(AttributeEntity::make("T", "v"));
  // Only the middle attribute gets an embedded text, so the copy has to deal with present and
  // absent ones in the same list.
  insert.attributes[1].embedded_mtext = MText{};
  Entity insert_source(insert);
  Entity insert_copy = insert_source;
  ASSERT_EQ(insert_copy.get_if<Insert>()->attributes.size(), 3u);
  MText* own = insert_copy.get_if<Insert>()->attributes[1].embedded_mtext.get();
  // The addresses must differ: with a shared text, the edit on the next line would reach the
  // source's insert as well.
  EXPECT_NE(own, insert_source.get_if<Insert>()->attributes[1].embedded_mtext.get());
  own->value = "changed";
  EXPECT_EQ(insert_source.get_if<Insert>()->attributes[1].embedded_mtext->value, "");
}

// The rarely set fields live in a record of their own: a copy owns its record, and
// an entity without one equals an entity whose record holds only the defaults.
TEST(EntityCopies, RarelySetFieldsAreTheEntitysOwn) {
  Line plain;
  EXPECT_EQ(plain.common.extras(), EntityExtras{});
  Line touched;
  touched.common.edit_extras();
  EXPECT_EQ(Entity(plain), Entity(touched));

  Line named;
  named.common.edit_extras().color_name = "BOOK$RED";
  named.common.edit_extras().plotstyle_handle = 0x2A;
  Entity source(named);
  Entity copy = source;
  copy.common().edit_extras().color_name = "BOOK$BLUE";
  EXPECT_EQ(source.common().extras().color_name, std::optional<std::string>("BOOK$RED"));
  // Editing one rare field of the copy must not reset the others, so the handle set on the source
  // is still there after the colour name has changed.
  EXPECT_EQ(copy.common().extras().plotstyle_handle, std::optional<Handle>(0x2A));
  EXPECT_NE(source, copy);
  EXPECT_NE(Entity(plain), source);
}

TEST(EntityEquality, FieldWiseAndExact) {
  Line white;
  white.common.color = Color::from_index(7);
  Line rgb = white;
  rgb.common.color = Color::rgb(255, 255, 255);
  // Colours compare by how they are stored, not by how they look: index 7 and the true colour
  // (255, 255, 255) differ.
  EXPECT_NE(Entity(white), Entity(rgb));

  Transparency by_block{TransparencyKind::ByBlock, 0};
  EXPECT_NE(by_block, (Transparency{TransparencyKind::Explicit, 1}));

  AttributeDefinition without;
  AttributeDefinition with_empty;
  with_empty.embedded_mtext = MText{};
  // An embedded text that is present but holds only defaults differs from no embedded text.
  // Merging the two would lose whether the file had one.
  EXPECT_NE(without, with_empty);

  DimensionBase no_user_text = DimensionBase::make(DimensionType::Linear);
  DimensionBase empty_user_text = no_user_text;
  empty_user_text.user_text = "";
  EXPECT_NE(no_user_text, empty_user_text);

  Spline scenario_absent, scenario_zero;
  scenario_zero.dwg_scenario = 0;
  EXPECT_NE(scenario_absent, scenario_zero);

  Circle nan;
  nan.radius = std::nan("");
  // NaN is not equal to itself, so an entity holding one never equals its own copy. Code that uses
  // equality to detect changes will see a change there.
  EXPECT_NE(Entity(nan), Entity(nan));

  // The raw record compares by content, not by pointer.
  Line a, b;
  a.common.set_raw_record(std::make_shared<RawRecord>(RawRecord{{1}, 0, DwgVersion::AC1015}));
  b.common.set_raw_record(std::make_shared<RawRecord>(RawRecord{{1}, 0, DwgVersion::AC1015}));
  EXPECT_EQ(a, b);
}

TEST(EntityKinds, TypeNamesAndCommonData) {
  DimensionOrdinate ordinate;
  ordinate.base = DimensionBase::make(DimensionType::Ordinate);
  ordinate.base.common.handle = 0x42;
  Entity dim(Dimension{ordinate});
  EXPECT_EQ(dim.kind(), EntityKind::Dimension);
  // The handle is reached through three layers, from the dimension variant to its ordinate record
  // to that record's base.
  EXPECT_EQ(dim.handle(), 0x42u);
  EXPECT_EQ(entity_type_name(dim), "DIMENSION_ORDINATE");
  Insert array;
  EXPECT_EQ(entity_type_name(Entity(array)), "INSERT");
  array.row_count = 2;
  EXPECT_EQ(entity_type_name(Entity(array)), "MINSERT");
  // Zero rows and columns do not make an array, so the name cannot hang on the counts merely
  // differing from 1.
  Insert empty_array;
  empty_array.row_count = 0;
  empty_array.column_count = 0;
  EXPECT_EQ(entity_type_name(Entity(empty_array)), "INSERT");
  Insert single_dwg_array;
  // This flag alone keeps the array name, even with the row and column counts left at their
  // defaults.
  single_dwg_array.dwg_minsert = true;
  EXPECT_EQ(entity_type_name(Entity(single_dwg_array)), "MINSERT");
  EXPECT_EQ(entity_type_name(Entity(Polyline2D{})), "POLYLINE");
  EXPECT_EQ(entity_type_name(Entity(Face3D{})), "3DFACE");
  EXPECT_EQ(Entity(Seqend{}).kind(), EntityKind::Seqend);
  // The kind numbers are pinned: a new kind put in front of Shape would shift its number and fail
  // here.
  EXPECT_EQ(static_cast<int>(Entity(Shape{}).kind()), 38);
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(ModelerRecords, AcisChainAndSurfacesCopyDeeply) {
  // The chain is four records deep, with the text only in the last. A copy that stopped at any
  // level would let the edit below show in the first chain.
  AcisData a;
  a.extra_acis_data = AcisData{};
  a.extra_acis_data->extra_acis_data = AcisData{};
  a.extra_acis_data->extra_acis_data->extra_acis_data = AcisData{};
  a.extra_acis_data->extra_acis_data->extra_acis_data->sat_data = "body";
  AcisData copy = a;
  copy.extra_acis_data->extra_acis_data->extra_acis_data->sat_data = "changed";
  EXPECT_EQ(a.extra_acis_data->extra_acis_data->extra_acis_data->sat_data, "body");
  EXPECT_NE(a, copy);

  Surface lofted;
  lofted.kind = SurfaceKind::Lofted;
  LoftedSurfaceData data;
  // The kinds alternate by index: 0 is a line, 1 an arc, 2 a spline, 3 a line again. The
  // std::get<Spline> on sections[2] further down relies on this and would throw for another kind.
  for (int i = 0; i < 20; ++i) {
    if (i % 3 == 0) data.cross_section_entities.push_back(Line{});
    if (i % 3 == 1) data.cross_section_entities.push_back(Arc{});
    if (i % 3 == 2) data.cross_section_entities.push_back(Spline{});
  }
  lofted.surface_data = data;
  Entity source{Boxed<Surface>(lofted)};
  EXPECT_EQ(source.kind(), EntityKind::Surface);
  EXPECT_EQ(entity_type_name(source), "SURFACE");
  Entity copied = source;
  // The entity holds the surface in a box, so the pointer from get_if has to be followed twice.
  // Copying the entity has to copy what is in the box.
  auto& sections = std::get<LoftedSurfaceData>((*copied.get_if<Boxed<Surface>>())->surface_data).cross_section_entities;
  ASSERT_EQ(sections.size(), 20u);
  std::get<Spline>(sections[2]).fit_points.push_back({1, 1, 1});
  EXPECT_NE(source, copied);
  EXPECT_EQ(Entity(Boxed<Surface>{}).common().layer, "0");  // never an empty surface

  Solid3D solid;
  solid.acis_data.is_binary = true;
  solid.acis_data.sab_data = {1, 2};
  EXPECT_EQ(Entity(solid).kind(), EntityKind::Solid3D);
  // Entities of different kinds are unequal whatever they contain.
  EXPECT_NE(Entity(solid), Entity(Body{}));
  EmbeddedEntity body = EmbeddedBody{7, {}};
  EmbeddedEntity body_copy = body;
  EXPECT_EQ(std::get<EmbeddedBody>(body_copy).type_code, 7);
  EXPECT_EQ(EmbeddedEntity(EmbeddedUnknown{}), EmbeddedEntity(EmbeddedUnknown{}));
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(HatchRecords, PathsAndEdgesCopyDeeply) {
  Hatch h;
  h.is_mpolygon = true;
  BoundaryPath path;
  path.flags.bits = 0x13;
  // The list mixes three edge types, and the polyline edge has to stay at index 2, where the
  // std::get calls below look for it.
  path.edges = {LineEdge{{0, 0}, {1, 0}}, SplineEdge{}, PolylineEdge{{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, true}};
  h.paths = {path, BoundaryPath{}};
  // The invalid loops hold the same two paths in the opposite order, so a copy that mixed up the
  // two lists would be noticed.
  h.mpolygon_invalid_loops = {BoundaryPath{}, path};
  Entity source(h);
  Entity copy = source;
  auto& edges = copy.get_if<Hatch>()->paths[0].edges;
  std::get<PolylineEdge>(edges[2]).vertices[1].x = 5;
  EXPECT_EQ(std::get<PolylineEdge>(source.get_if<Hatch>()->paths[0].edges[2]).vertices[1].x, 1);
  EXPECT_TRUE(std::get<PolylineEdge>(edges[2]).is_closed);
  EXPECT_EQ(source.get_if<Hatch>()->mpolygon_invalid_loops[1], path);
  EXPECT_EQ(copy.get_if<Hatch>()->paths[1], BoundaryPath{});
  // The name stays HATCH although is_mpolygon is set, so the type name alone does not tell the two
  // apart.
  EXPECT_EQ(entity_type_name(source), "HATCH");

  Wipeout w;
  w.clip_type = ClipType::Rectangular;
  w.clip_boundary_vertices = {{0, 0}, {1, 1}};
  EXPECT_EQ(Entity(w).get_if<Wipeout>()->clip_boundary_vertices.size(), 2u);
  Underlay dgn;
  dgn.underlay_type = UnderlayType::Dgn;
  EXPECT_EQ(entity_type_name(Entity(dgn)), "DGNUNDERLAY");
  EXPECT_EQ(entity_type_name(Entity(ViewBorder{})), "DRAWINGVIEW");
  Light light;
  light.photometric_data = LightPhotometricData{};
  // Wrapping the light in an Entity already copies it, so the change to the photometric data must
  // not reach `light`.
  Entity light_copy = Entity(light);
  light_copy.get_if<Light>()->photometric_data->web_flux = 2;
  EXPECT_EQ(light.photometric_data->web_flux, 0);
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(MultiLeaderRecords, ContextCopiesToFullDepth) {
  MultiLeader ml;
  ml.content_type = MultiLeaderContentType::Block;
  ml.block_attributes = {{std::nullopt, 1, 0, "a"}, {std::nullopt, 2, 0, "b"}};
  // Two roots of three lines each are built, and the edit below goes to the last line of the last
  // root, where a copy that covers only the first elements would fail.
  for (int r = 0; r < 2; ++r) {
    LeaderRoot root;
    for (int l = 0; l < 3; ++l) {
      LeaderLine line;
      line.points = {{1, 2, 3}};
      line.break_info_count = 5;  // differs from the list on purpose
      line.break_infos = {LeaderLineBreakInfo{0, {}}, LeaderLineBreakInfo{1, {{{0, 0, 0}, {1, 1, 1}}}}};
      root.lines.push_back(line);
    }
    ml.context.leader_roots.push_back(root);
  }
  Entity source(ml);
  Entity copy = source;
  EXPECT_EQ(copy, source);
  copy.get_if<MultiLeader>()->context.leader_roots[1].lines[2].points[0].x = 9;
  EXPECT_EQ(source.get_if<MultiLeader>()->context.leader_roots[1].lines[2].points[0].x, 1);
  // The count comes back as 5 although the list has two entries: it is kept as stored and not
  // worked out again from the list.
  EXPECT_EQ(copy.get_if<MultiLeader>()->context.leader_roots[0].lines[0].break_info_count, 5);
  EXPECT_EQ(copy.get_if<MultiLeader>()->block_attributes[1].text, "b");
  // The two enums number Left differently, 1 here and 0 below, so a value cannot be cast from one
  // to the other.
  EXPECT_EQ(static_cast<int>(TextAttachmentPoint::Left), 1);
  EXPECT_EQ(static_cast<int>(TextAlignment::Left), 0);
  EXPECT_EQ(entity_type_name(source), "MULTILEADER");
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(TableRecords, GridCopiesDeeplyAndKeepsRawValues) {
  Table t;
  t.dwg_unknown_byte = 7;
  // The optional holds false, which is not the same as being absent; the copy is checked for
  // exactly that further down.
  t.dwg_r2010_unknown_bit = false;
  TableRow row;
  TableCell cell;
  CellContent content;
  content.value.value_type = CellValueType::Unknown;
  content.value.raw_type_code = 12345;  // no variant names it
  content.value.text = "x";
  content.value.binary_value = {1, 2};
  cell.contents.push_back(content);
  row.cells = {cell, TableCell{}};
  t.rows.push_back(row);
  LegacyTableStyleOverride legacy;
  legacy.row_fill_none = {true, false};
  t.legacy_style_override = legacy;
  Entity source(t);
  Entity copy = source;
  EXPECT_EQ(copy, source);
  // The edit goes through row, cell, content and value down to a single byte, and each of these
  // levels must belong to the copy.
  copy.get_if<Table>()->rows[0].cells[0].contents[0].value.binary_value[0] = 9;
  EXPECT_EQ(source.get_if<Table>()->rows[0].cells[0].contents[0].value.binary_value[0], 1);
  EXPECT_FALSE(copy.get_if<Table>()->rows[0].cells[1].style.has_value());
  EXPECT_EQ(copy.get_if<Table>()->rows[0].cells[0].contents[0].value.raw_type_code, 12345);
  EXPECT_EQ(copy.get_if<Table>()->dwg_r2010_unknown_bit, std::optional<bool>(false));
  LegacyTableStyleOverride absent;
  LegacyTableStyleOverride present_false;
  present_false.title_suppressed = false;
  // An override that says "not suppressed" differs from having no override.
  EXPECT_NE(absent, present_false);
  EXPECT_EQ(entity_type_name(source), "ACAD_TABLE");
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(ExtendedRecords, NamesAndRawData) {
  ExtendedEntity proxy;
  proxy.data = ProxyEntityData{};
  EXPECT_EQ(proxy.dxf_name(), "ACAD_PROXY_ENTITY");
  ExtendedEntity end_repeat;
  end_repeat.data = LegacyEntity{LegacyEndRepeat{}};
  EXPECT_EQ(end_repeat.dxf_name(), "ENDREP");
  ExtendedEntity format;
  // The fields in order are no DWG data, 0 handle bits, no DWG version and the DXF pairs. The pair
  // (1, "a") is there twice, as repeated pairs are legal and must not be merged.
  format.data = FormatData{std::nullopt, 0, std::nullopt, std::vector<DxfCodePair>{{1, "a"}, {1, "a"}, {70, "2"}}};
  EXPECT_EQ(format.dxf_name(), "Format");
  ExtendedEntity registered;
  RegisteredClassEntityData data;
  data.dxf_name = "ACDBTHING";
  // A Bool value has no field of its own: its truth is kept in `integer`.
  SemanticValue flag;
  flag.kind = SemanticValue::Kind::Bool;
  flag.integer = 1;
  data.properties.push_back({"", 290, flag});
  registered.data = data;
  EXPECT_EQ(registered.dxf_name(), "ACDBTHING");
  Entity copy = Entity(registered);
  EXPECT_EQ(std::get<RegisteredClassEntityData>(copy.get_if<ExtendedEntity>()->data).properties[0].value.kind,
            SemanticValue::Kind::Bool);
  // Every kind keeps its kind and value in a copy, and the copy owns its text and
  // bytes: changing them leaves the original as it was.
  RegisteredClassEntityData all;
  // The loop builds each kind by casting 0 to 8, so it relies on the kinds being numbered without
  // gaps. A new kind needs a higher limit here.
  for (int k = 0; k <= 8; ++k) {
    SemanticValue v;
    v.kind = static_cast<SemanticValue::Kind>(k);
    v.integer = k == 1 ? 1 : 200 + k;
    v.real = 2.5;
    v.handle = 0x2A;
    if (v.kind == SemanticValue::Kind::Text) v.text = "Straße";
    all.properties.push_back({k == 0 ? "" : "AcDbThing", 90 + k, v});
  }
  // This becomes the tenth property, index 9, which props.back() reads below. A binary value
  // without bytes must stay binary and empty.
  all.properties.push_back({"AcDbThing", 310, SemanticValue{SemanticValue::Kind::Binary}});  // zero bytes
  all.properties[8].value.bytes = {1, 2, 3};
  ExtendedEntity holder;
  holder.data = all;
  const Entity original{holder};
  Entity changed = original;
  auto& props = std::get<RegisteredClassEntityData>(changed.get_if<ExtendedEntity>()->data).properties;
  // Compared before the edits to show that the copy is complete; the source is compared after them
  // to show that it did not change.
  EXPECT_EQ(props, all.properties);
  EXPECT_TRUE(props.back().value.bytes.empty());
  EXPECT_EQ(props[0].subclass, "");
  props[0].value.text += "!";
  props[8].value.bytes.push_back(4);
  EXPECT_EQ(std::get<RegisteredClassEntityData>(original.get_if<ExtendedEntity>()->data).properties, all.properties);
  ExtendedEntity none;
  none.data = RegisteredClassEntityData{};
  const Entity none_copy = Entity(none);
  EXPECT_TRUE(std::get<RegisteredClassEntityData>(none_copy.get_if<ExtendedEntity>()->data).properties.empty());

  EXPECT_EQ(Entity(format).kind(), EntityKind::Extended);
  // The general type name is the same for extended entities such as this one, whose own name,
  // "Format", comes from dxf_name().
  EXPECT_EQ(entity_type_name(Entity(format)), "EXTENDED_ENTITY");

  UnknownEntity only_dxf;
  only_dxf.raw_dxf_codes = std::vector<DxfCodePair>{{0, "THING"}};
  UnknownEntity only_dwg;
  // The byte list is present but empty, which still counts as having raw DWG data.
  only_dwg.raw_dwg_data = std::vector<std::uint8_t>{};
  EXPECT_NE(only_dxf, only_dwg);
  EXPECT_EQ(Entity(only_dwg).kind(), EntityKind::Unknown);
}

}  // namespace
}  // namespace dwgforge
