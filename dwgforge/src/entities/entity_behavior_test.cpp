/*
 * Checks the geometric edits, boxes and measurements of the entity kinds against values worked out
 * by hand. Most tests build sample records, list them in a table with an operation and a check,
 * and hand the table to a small runner that edits a copy of each entity. Curves are tested
 * differently: points on the old curve are carried by the matrix and compared with points on the
 * new one. The sample builders are shared between tests, so changing a number in one of them
 * changes the expectations of several tables. Exact comparisons mark fields an edit must leave
 * alone or values that come out without rounding, and near comparisons mark computed ones.
 */
#include "entities/entity_behavior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "document/default_document.h"
#include "document/model_extents.h"
#include "entities/transform/text_width.h"
#include "xdata/hatch_origin.h"

namespace dwgforge::entities {
namespace {

constexpr double kPi = 3.141592653589793;
// NaN compares unequal even to itself, so tests look for it with std::isnan or check that it did
// not reach a box.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares each component with an absolute tolerance and puts the case name in the failure text. A
// NaN in a component fails, since no difference with it is within the tolerance.
void expect_near(const Vector3& got, const Vector3& want, const std::string& what, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Compares the corners as they stand, without sorting them, so a row can also expect an inverted
// box such as x from 120 to 80.
void expect_box(const BoundingBox& got, const Vector3& lo, const Vector3& hi, const std::string& what) {
  expect_near(got.min, lo, what + " min");
  expect_near(got.max, hi, what + " max");
}

// Pins down the matrix helpers the kind rules build on. Matrices act on column vectors with the
// translation in m[3], m[7] and m[11], and a default Matrix4 is the identity.
TEST(EntityTransformRules, PointsDirectionsAndMatrices) {
  // A bottom row giving w = 5e-11 at the point is not divided by.
  Matrix4 tiny_w;
  // The bottom row starts at m[12], so at (1, 0, 0) w is 5e-11 * 1 + 0. With m[3] = 2 the
  // undivided x is 1 + 2 = 3; dividing by w would throw the point out to 6e10.
  tiny_w.m[12] = 5e-11;
  tiny_w.m[15] = 0.0;
  tiny_w.m[3] = 2.0;
  EXPECT_EQ(transform_point(tiny_w, {1, 0, 0}), (Vector3{3, 0, 0}));
  // The image of the direction has length zero. The result is the zero vector, where a division by
  // that length would give NaN.
  EXPECT_EQ(transform_direction(Matrix4::scaling(0, 0, 0), {1, 2, 3}), (Vector3{0, 0, 0}));
  // A zero rotation axis is used unchanged: cos(angle) on the diagonal.
  const Matrix4 r0 = Matrix4::rotation({0, 0, 0}, 0.5);
  EXPECT_DOUBLE_EQ(r0.m[0], std::cos(0.5));
  EXPECT_DOUBLE_EQ(r0.m[1], 0.0);
  expect_near(transform_point(Matrix4::rotation({0, 0, 1}, kPi / 2), {1, 0, 0}), {0, 1, 0}, "quarter turn");
  // The point lies 1 away from the base along x; doubling that distance puts it at 1 + 2 = 3,
  // while y and z sit on the base and stay.
  expect_near(transform_point(scale_about_matrix({2, 2, 2}, {1, 1, 1}), {2, 1, 1}), {3, 1, 1}, "scale about");
  // Two equal points define no line, and two points that differ only in z are one point seen in
  // plan. Both give the identity, so the edit moves nothing instead of dividing by a zero length.
  EXPECT_EQ(mirror_about_line_matrix({1, 1, 0}, {1, 1, 0}), Matrix4::identity());
  EXPECT_EQ(mirror_about_line_matrix({1, 1, 0}, {1, 1, 4}), Matrix4::identity());
  // In plan the line is y = x, so x and y change places. The z of the second point does not tilt
  // the mirror plane, and the z of the carried point stays 7.
  expect_near(transform_point(mirror_about_line_matrix({0, 0, 0}, {1, 1, 5}), {1, 0, 7}), {0, 1, 7}, "line mirror");
  EXPECT_EQ(Matrix4::mirror_plane({1, 2, 3}, {0, 0, 0}), Matrix4::identity());
  // The inverse transpose keeps a normal perpendicular under a shear.
  Matrix4 shear;
  shear.m[1] = 1.0;
  // The shear adds y to x and leaves (1, 0, 0) as it is. Carried like a direction the normal would
  // become (1, 1, 0), whose dot product with it is 1; the inverse transpose keeps it at (0, 1, 0).
  const Vector3 n = transform_normal(shear, {0, 1, 0});
  EXPECT_NEAR(lumetra::base::Dot(n, shear.apply_linear({1, 0, 0})), 0.0, 1e-12);
  // A scaling with a zero factor has no inverse. The normal then comes back as given, with its
  // length of 2, and is not normalised either.
  EXPECT_EQ(transform_normal(Matrix4::scaling(0, 1, 1), {0, 0, 2}), (Vector3{0, 0, 2}));
  // A NaN in the block is no singular block: it reaches the normal, as it reaches the
  // points and directions carried by the same matrix.
  const Matrix4 not_a_number = Matrix4::scaling(kNaN, 1, 1);
  EXPECT_TRUE(std::isnan(transform_normal(not_a_number, {0, 0, 1}).z));
  EXPECT_TRUE(std::isnan(transform_point(not_a_number, {1, 0, 0}).x));
}

TEST(EntityTransformRules, ArbitraryAxisAndOcsBoxes) {
  // For a normal close to the world Z axis the OCS X axis is world Y cross the normal: (0, 1, 0) x
  // (0, 0, 1) = (1, 0, 0). For the normal down the same product is (-1, 0, 0), while Y stays (0,
  // 1, 0). That negated x is behind the changed signs in the rows with a normal down or a
  // mirror_z.
  const OcsAxes up = arbitrary_axis({0, 0, 1});
  EXPECT_EQ(up.x, (Vector3{1, 0, 0}));
  EXPECT_EQ(up.y, (Vector3{0, 1, 0}));
  const OcsAxes down = arbitrary_axis({0, 0, -1});
  EXPECT_EQ(down.x, (Vector3{-1, 0, 0}));
  EXPECT_EQ(down.y, (Vector3{0, 1, 0}));
  // |N.x| exactly 1/64 is not below the limit: X comes from the world Z axis.
  const Vector3 edge{1.0 / 64.0, 0.0, std::sqrt(1.0 - 1.0 / 4096.0)};
  // World Z cross the normal is (0, 1/64, 0), which normalises to (0, 1, 0). Had the limit been
  // inclusive, world Y would have been crossed instead and X would lie close to (1, 0, 0).
  expect_near(arbitrary_axis(edge).x, {0, 1, 0}, "edge normal X");
  const BoundingBox nan_box{{kNaN, 0, 0}, {1, kNaN, 1}};
  // Under the normal (0, 0, 1) OCS and world agree and the box comes back with its NaN corners. A
  // rebuild by minimum and maximum over the corners could have dropped them.
  const BoundingBox same = ocs_box_to_world(nan_box, {0, 0, 1});
  EXPECT_TRUE(std::isnan(same.min.x) && std::isnan(same.max.y));
  // With the normal down x and z change sign and y does not: x 1 to 4 becomes -4 to -1 and z 3 to
  // 6 becomes -6 to -3. Each range has to be sorted again after the change of sign.
  expect_box(ocs_box_to_world({{1, 2, 3}, {4, 5, 6}}, {0, 0, -1}), {-4, 2, -6}, {-1, 5, -3}, "flipped OCS");
}

// Covers the property functions, the count of layer names held, both invisible flags, and the
// three kinds that edits must leave untouched.
TEST(EntityBehavior, CommonPropertiesAndKindsWithoutGeometry) {
  Entity line(Line{});
  set_handle(line, 0x2A);
  EXPECT_EQ(handle(line), 0x2Au);
  set_layer(line, "Walls");
  EXPECT_EQ(layer(line), "Walls");
  // The record owns its layer name: a new one releases the previous, and releasing
  // the record and its copies releases the last.
  const std::size_t held = SharedName::held_texts();
  {
    Entity copy = line;
    set_layer(copy, "Walls of the copy only");
    // The count is compared with the value taken before the copy, because other live records may
    // hold names too. The new name adds one text to it.
    EXPECT_EQ(SharedName::held_texts(), held + 1);
    set_layer(copy, "Doors of the copy only");
    EXPECT_EQ(layer(copy), "Doors of the copy only");
    // The second name replaces the first and the count stays at one above, so the first name's
    // text was let go.
    EXPECT_EQ(SharedName::held_texts(), held + 1);
  }
  // The copy has gone out of scope and the count is back where it began, while the line it was
  // copied from still has its layer.
  EXPECT_EQ(SharedName::held_texts(), held);
  EXPECT_EQ(layer(line), "Walls");
  AttributeEntity att;
  att.flags.invisible = true;
  // The common flag was left at its default, so only the attribute's own flag can make this true.
  EXPECT_TRUE(is_invisible(Entity(att)));
  // Only the common flag is cleared: the attribute's own flag keeps it invisible.
  Entity shown(att);
  set_invisible(shown, false);
  EXPECT_TRUE(is_invisible(shown));
  Dimension dim{DimensionOrdinate{}};
  Entity d(dim);
  set_handle(d, 7);
  // The common fields of a dimension sit inside the base of the kind it holds, so the handle set
  // through the entity has to arrive two levels down. std::get throws if the kind is not the
  // ordinate one.
  EXPECT_EQ(std::get<DimensionOrdinate>(d.get_if<Dimension>()->kind).base.common.handle, 7u);
  // The loop variable is a copy, so it can be edited although the elements of an initializer list
  // are const.
  for (Entity e : {Entity(BlockEnd{}), Entity(Seqend{}), Entity(UnknownEntity{})}) {
    const Entity before = e;
    EXPECT_EQ(bounding_box(e), BoundingBox{});
    translate(e, {1, 2, 3});
    transform(e, Matrix4::translation({4, 5, 6}));
    mirror_x(e);
    // After a move, a matrix and a mirror the entity must still equal its copy; a field written
    // for these kinds along the way would show here.
    EXPECT_EQ(e, before);
  }
}

// One row per kind and operation: the record before, what is done to it, what the
// fields must be after.
struct TransformCase {
  std::string name;
  Entity entity;
  // Edits the entity in place. Some operations also check values halfway, between two edits in a
  // row, where the final check could not see them.
  std::function<void(Entity&)> operation;
  // Receives the edited entity and the case name, which the checks append to their failure
  // messages.
  std::function<void(const Entity&, const std::string&)> check;
};

// One row per record: its world box, corner by corner.
struct BoxCase {
  std::string name;
  Entity entity;
  Vector3 lo, hi;
};

void CheckBoxCases(const std::vector<BoxCase>& cases) {
  // The entities are only read; a kind is chosen by the record type a row names, which converts to
  // Entity.
  for (const BoxCase& c : cases) expect_box(bounding_box(c.entity), c.lo, c.hi, c.name);
}

// Sets only the angles. Centre, radius 1 and the normal up are the defaults, and the expected
// values in the arc rows count on them.
Arc arc_of(double start, double end) {
  Arc a;
  a.start_angle = start;
  a.end_angle = end;
  return a;
}

// Runs from (1, 0, 0) to (0, 0.5, 0), a quarter of an ellipse. Its ends lie on the axes, so the
// parameters expected after a mirror are multiples of a quarter turn.
Ellipse quarter_ellipse() {
  Ellipse e;
  e.major_axis = {1, 0, 0};
  e.minor_axis_ratio = 0.5;
  e.start_parameter = 0.0;
  e.end_parameter = kPi / 2;
  return e;
}

// The three scale factors differ and the rotation is no special angle, so a swapped factor or a
// sign put on the wrong axis shows in the result.
Insert reference() {
  Insert i;
  i.insert_point = {1, 2, 3};
  i.rotation = 0.5;
  i.x_scale = 1;
  i.y_scale = 2;
  i.z_scale = 3;
  return i;
}

// The checks find the edges by index: 0 circular, 1 elliptic, 2 polyline. Further edges must
// therefore be appended, as the patterned hatch does with a spline at index 3. In the polyline
// edge the z of a vertex is its bulge.
Hatch hatch_with_arcs() {
  Hatch h;
  h.pattern_angle = kPi / 6;
  h.paths.resize(1);
  h.paths[0].edges.push_back(CircularArcEdge{{1, 2}, 1, kPi / 6, kPi / 2, true});
  h.paths[0].edges.push_back(EllipticArcEdge{{0, 0}, {2, 0}, 0.5, kPi / 6, kPi / 2, true});
  h.paths[0].edges.push_back(PolylineEdge{{{0, 0, 0.5}, {1, 0, 0}}, false});
  return h;
}

// A multileader with one root of one line, a break pair on the root and on the line,
// a break record on the line, and its text placed away from the leader.
MultiLeader leader_with_text() {
  MultiLeader m;
  // The six lengths run from 1 to 6, so after an edit each can be told from the others and a
  // uniform factor is easy to read off.
  m.text_height = 1;
  m.dogleg_length = 2;
  m.arrowhead_size = 3;
  m.block_scale = {1, 1, 1};
  m.scale_factor = 1;
  MultiLeaderAnnotContext& c = m.context;
  // Far outside the leader's own points, so a box that took in the text location would be visibly
  // too large.
  c.text_location = {50, 50, 0};
  c.text_direction = {1, 0, 0};
  c.base_direction = {1, 0, 0};
  c.base_vertical = {0, 1, 0};
  c.text_height = 4;
  c.arrowhead_size = 5;
  c.landing_gap = 6;
  c.scale_factor = 1;
  LeaderRoot root;
  root.connection_point = {2, 1, 0};
  root.direction = {1, 0, 0};
  root.break_points = {{{1, 0, 0}, {2, 0, 0}}};
  root.landing_distance = 7;
  LeaderLine line;
  line.points = {{1, 2, 0}, {5, -1, 3}};
  line.break_points = {{{3, 0, 0}, {4, 0, 0}}};
  // The break record on the line keeps coordinates no other point has. A move must leave it at (8,
  // 8, 8) while the break pairs of root and line do move.
  line.break_infos = {{0, {{{8, 8, 8}, {9, 9, 9}}}}};
  line.arrowhead_size = 8;
  root.lines.push_back(line);
  c.leader_roots.push_back(root);
  return m;
}

// The six lengths a multileader scales by the matrix's x axis, in order: its own
// text height, dogleg and arrowhead, then the context's text height, arrowhead and
// landing gap.
std::vector<double> leader_lengths(const MultiLeader& m) {
  // Gathers the lengths so that one comparison covers them; the order has to match the expected
  // lists in the multileader rows.
  return {m.text_height, m.dogleg_length, m.arrowhead_size, m.context.text_height, m.context.arrowhead_size,
          m.context.landing_gap};
}

// hatch_with_arcs() mirrored in the plane x = 0, in OCS coordinates: the arcs turn the
// other way, the bulges change sign and the pattern angle is mirrored.
void expect_hatch_mirrored_in_x(const Hatch& h, const std::string& w) {
  const auto& arc = std::get<CircularArcEdge>(h.paths[0].edges[0]);
  EXPECT_NEAR(arc.center.x, -1, 1e-12) << w;
  EXPECT_NEAR(arc.center.y, 2, 1e-12) << w;
  EXPECT_FALSE(arc.counter_clockwise) << w;
  // Mirrored, the arc runs from 150 down to 90 degrees. A clockwise edge stores its angles counted
  // clockwise, so 150 becomes 360 - 150 = 210 degrees, which is 7 pi / 6, and 90 becomes 270.
  EXPECT_NEAR(arc.start_angle, 7 * kPi / 6, 1e-12) << w;
  EXPECT_NEAR(arc.end_angle, 3 * kPi / 2, 1e-12) << w;
  const auto& ell = std::get<EllipticArcEdge>(h.paths[0].edges[1]);
  EXPECT_NEAR(ell.major_axis_endpoint.x, -2, 1e-12) << w;
  EXPECT_NEAR(ell.start_angle, 11 * kPi / 6, 1e-12) << w;
  EXPECT_NEAR(ell.end_angle, 13 * kPi / 6, 1e-12) << w;
  // The bulge, kept in z, changes sign because the segment now curves to the other side of its
  // direction of travel.
  EXPECT_EQ(std::get<PolylineEdge>(h.paths[0].edges[2]).vertices[0].z, -0.5) << w;
  // A line at 30 degrees mirrored in x = 0 stands at 180 - 30 = 150 degrees.
  EXPECT_NEAR(h.pattern_angle, 5 * kPi / 6, 1e-12) << w;
}

AttributeEntity attribute_of() {
  AttributeEntity a;
  // Insertion and alignment point differ in each coordinate, so a rule that moved only one of
  // them, or wrote one over the other, would be seen.
  a.insertion_point = {1, 2, 3};
  a.alignment_point = {4, 5, 6};
  a.rotation = 0.3;
  a.oblique_angle = 0.1;
  a.height = 2.5;
  return a;
}

Boxed<Leader> leader_of() {
  Leader l;
  l.vertices = {{1, 2, 3}};
  l.block_offset = {1, 1, 1};
  l.annotation_offset = {2, 2, 2};
  l.origin = {5, 5, 5};
  // Normal and horizontal direction are deliberately not of unit length: whether they come out as
  // 2 and 3 or as 1 tells which operations normalise them.
  l.normal = {0, 0, 2};
  l.horizontal_direction = {3, 0, 0};
  l.text_height = 2.5;
  l.arrow_size = 0.18;
  return Boxed<Leader>(l);
}

Light light_of() {
  Light l;
  // Position and target both lie on the x axis at different distances, so a turn must carry each
  // as a point.
  l.position = {1, 0, 0};
  l.target = {2, 0, 0};
  l.hotspot_angle = 0.5;
  l.falloff_angle = 0.75;
  return l;
}

// Each case: its entity after the operation, checked by its own rule.
void CheckTransformCases(const std::vector<TransformCase>& cases) {
  for (const TransformCase& c : cases) {
    // Each case works on a copy, which leaves the table const.
    Entity e = c.entity;
    c.operation(e);
    c.check(e, c.name);
  }
}

// Covers points, lines, curves, flat polylines, texts, inserts and blocks. The rows set plain
// transform against the reflecting operations and scale against mirror, as the kinds differ in
// which of them repairs an orientation.
TEST(EntityBehavior, TransformRulesPerKind) {
  Point point;
  point.location = {1, 2, 3};
  Line line;
  line.start = {3, 0, 5};
  line.end = {1, 4, 2};
  Circle circle;
  circle.center = {1, 1, 0};
  Circle flipped_circle;
  flipped_circle.center = {1, 0, 0};
  // With the normal down the OCS centre (1, 0, 0) is the world point (-1, 0, 0). A world move by
  // +1 in x brings it to the origin, while adding the offset to the stored centre would give 2.
  flipped_circle.normal = {0, 0, -1};
  LwPolyline lw;
  lw.elevation = 5;
  lw.vertices = {{{0, 0}, 0.5}, {{10, 0}, -0.25}};
  Polyline2D p2;
  p2.vertices.resize(1);
  p2.vertices[0].location = {2, 3, 4};
  p2.vertices[0].bulge = 0.5;
  Text text;
  text.insertion_point = {1, 2, 0};
  text.rotation = 0.3;
  text.oblique_angle = 0.1;
  text.height = 2.5;
  CheckTransformCases({
      {"point mirror_z", point, [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         expect_near(e.get_if<Point>()->location, {1, 2, -3}, w);
         // A point carries its normal too, and mirror_z turns it to (0, 0, -1) although the
         // location alone would describe the point.
         expect_near(e.get_if<Point>()->normal, {0, 0, -1}, w);
       }},
      {"line scale -1", line, [](Entity& e) { scale(e, -1); },
       [](const Entity& e, const std::string& w) {
         expect_near(e.get_if<Line>()->start, {-3, 0, -5}, w);
         // scale by -1 goes through transform and reverses orientation; the line's normal simply
         // follows the matrix and is not turned back.
         expect_near(e.get_if<Line>()->normal, {0, 0, -1}, w);
       }},
      {"circle non-uniform scale", circle, [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         expect_near(e.get_if<Circle>()->center, {2, 3, 0}, w);
         // A circle stays a circle under an uneven scale: the radius takes the x factor, 1 * 2 =
         // 2, and the y factor 3 shows only in the centre.
         EXPECT_DOUBLE_EQ(e.get_if<Circle>()->radius, 2.0) << w;
       }},
      {"circle translate, normal down", flipped_circle, [](Entity& e) { translate(e, {1, 0, 0}); },
       [](const Entity& e, const std::string& w) { expect_near(e.get_if<Circle>()->center, {0, 0, 0}, w); }},
      {"circle mirror_z", circle, [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         // The circle has no sense of direction to repair, so its normal follows the mirror, and
         // the centre is then written in the OCS of the new normal.
         expect_near(e.get_if<Circle>()->normal, {0, 0, -1}, w);
         expect_near(e.get_if<Circle>()->center, {-1, 1, 0}, w);  // the same world point
       }},
      {"arc rotate", arc_of(0, kPi / 2), [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         // A turn about the arc's own normal leaves the OCS alone and adds its angle to both ends:
         // 0 and 90 degrees become 90 and 180.
         EXPECT_NEAR(e.get_if<Arc>()->start_angle, kPi / 2, 1e-12) << w;
         EXPECT_NEAR(e.get_if<Arc>()->end_angle, kPi, 1e-12) << w;
       }},
      {"arc mirror_x swaps the ends", arc_of(0, kPi / 2), [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         // The start at 0 degrees lands at 180 and the end at 90 stays. Keeping the order would
         // describe the other three quarters of the circle when read counterclockwise, so the ends
         // change places.
         EXPECT_NEAR(e.get_if<Arc>()->start_angle, kPi / 2, 1e-12) << w;
         EXPECT_NEAR(e.get_if<Arc>()->end_angle, kPi, 1e-12) << w;
       }},
      {"arc non-uniform scale", arc_of(0.3, 1.2), [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         EXPECT_DOUBLE_EQ(e.get_if<Arc>()->radius, 2.0) << w;
         // The angle is that of the stretched direction: (cos 0.3, sin 0.3) becomes (2 cos 0.3, 3
         // sin 0.3), at about 0.43 radians. The radius takes the x factor alone.
         EXPECT_NEAR(e.get_if<Arc>()->start_angle, std::atan2(3 * std::sin(0.3), 2 * std::cos(0.3)), 1e-12) << w;
         EXPECT_NEAR(e.get_if<Arc>()->end_angle, std::atan2(3 * std::sin(1.2), 2 * std::cos(1.2)), 1e-12) << w;
       }},
      {"ellipse mirror_x repairs", quarter_ellipse(), [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Ellipse& el = *e.get_if<Ellipse>();
         // With the normal held up, the minor axis is the normal cross the new major axis and
         // points to -y. The image of parameter t is then at -t, so 0 to pi/2 becomes -pi/2 to 0,
         // stored as 3 pi / 2 to 2 pi.
         expect_near(el.major_axis, {-1, 0, 0}, w);
         expect_near(el.normal, {0, 0, 1}, w);
         EXPECT_NEAR(el.minor_axis_ratio, 0.5, 1e-12) << w;
         EXPECT_NEAR(el.start_parameter, 3 * kPi / 2, 1e-12) << w;
         EXPECT_NEAR(el.end_parameter, 2 * kPi, 1e-12) << w;
       }},
      {"ellipse plain transform does not", quarter_ellipse(), [](Entity& e) { transform(e, Matrix4::scaling(-1, 1, 1)); },
       [](const Entity& e, const std::string& w) {
         // The plain route gives the same points in another way: the normal turns down, the minor
         // axis stays at +y, and the parameters need no change.
         expect_near(e.get_if<Ellipse>()->normal, {0, 0, -1}, w);
         EXPECT_NEAR(e.get_if<Ellipse>()->start_parameter, 0.0, 1e-12) << w;
         EXPECT_NEAR(e.get_if<Ellipse>()->end_parameter, kPi / 2, 1e-12) << w;
       }},
      {"arc mirror_z", arc_of(0.3, 1.2), [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         expect_near(e.get_if<Arc>()->normal, {0, 0, -1}, w);
         // The arc lies in z = 0, so its world points do not move. In the OCS of the new normal x
         // is reversed, which makes angle a into pi - a; the ends change places to keep the arc
         // counterclockwise, hence pi - 1.2 first.
         EXPECT_NEAR(e.get_if<Arc>()->start_angle, kPi - 1.2, 1e-12) << w;
         EXPECT_NEAR(e.get_if<Arc>()->end_angle, kPi - 0.3, 1e-12) << w;
       }},
      {"ellipse with a zero sweep becomes whole", [] { Ellipse d = quarter_ellipse(); d.start_parameter = d.end_parameter = 1; return d; }(),
       [](Entity& e) { rotate(e, {0, 0, 1}, 0.4); },
       [](const Entity& e, const std::string& w) {
         const Ellipse& el = *e.get_if<Ellipse>();
         // Start and end are both 1. A zero range is read as a full turn, so the result must span
         // 2 pi and not stay empty.
         EXPECT_NEAR(el.end_parameter - el.start_parameter, 2 * kPi, 1e-12) << w;
       }},
      {"whole ellipse keeps its parameters", [] { Ellipse d = quarter_ellipse(); d.end_parameter = 2 * kPi; return d; }(),
       [](Entity& e) { mirror_about_line(e, {0, 0, 0}, {1, 2, 0}); },
       [](const Entity& e, const std::string& w) {
         // The comparison is exact on purpose: a full range must come through a mirror as 0 to 2
         // pi, with no shift and no rounding from recomputed angles.
         EXPECT_EQ(e.get_if<Ellipse>()->start_parameter, 0.0) << w;
         EXPECT_EQ(e.get_if<Ellipse>()->end_parameter, 2 * kPi) << w;
       }},
      {"ellipse scale -1", [] { Ellipse d = quarter_ellipse(); d.center = {1, 2, 3}; d.start_parameter = 0.5; return d; }(),
       [](Entity& e) { scale(e, -1); },
       [](const Entity& e, const std::string& w) {
         const Ellipse& el = *e.get_if<Ellipse>();
         expect_near(el.center, {-1, -2, -3}, w);
         expect_near(el.major_axis, {-1, 0, 0}, w);
         // Within the ellipse's plane, scaling by -1 is a half turn. Both axes reverse, the normal
         // may stay up and the parameters stay, unlike the line above whose normal turns over.
         expect_near(el.normal, {0, 0, 1}, w);
         EXPECT_NEAR(el.minor_axis_ratio, 0.5, 1e-12) << w;
         EXPECT_NEAR(el.start_parameter, 0.5, 1e-12) << w;
         EXPECT_NEAR(el.end_parameter, kPi / 2, 1e-12) << w;
       }},
      {"ellipse without a normal is carried plainly", [] { Ellipse d = quarter_ellipse(); d.normal = {0, 0, 0}; return d; }(),
       [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         const Ellipse& el = *e.get_if<Ellipse>();
         expect_near(el.major_axis, {2, 0, 0}, w);
         // Without a normal there is no minor axis to carry. The major axis follows the matrix but
         // the ratio stays 0.5, where a measured one would be 1.5 / 2 = 0.75.
         EXPECT_EQ(el.minor_axis_ratio, 0.5) << w;
         EXPECT_EQ(el.end_parameter, kPi / 2) << w;
       }},
      {"lwpolyline scale 2", lw, [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         const LwPolyline& p = *e.get_if<LwPolyline>();
         EXPECT_NEAR(p.vertices[1].location.x, 20, 1e-12) << w;
         EXPECT_NEAR(p.elevation, 10, 1e-12) << w;
         // A bulge is a ratio describing the shape of the arc, so a uniform scale doubles
         // coordinates and elevation and leaves it exactly as it was.
         EXPECT_EQ(p.vertices[0].bulge, 0.5) << w;
       }},
      {"lwpolyline mirror_z", lw, [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         const LwPolyline& p = *e.get_if<LwPolyline>();
         expect_near(p.normal, {0, 0, -1}, w);
         EXPECT_NEAR(p.vertices[1].location.x, -10, 1e-12) << w;
         // The plane at z = 5 moves to z = -5, and counted along the new normal (0, 0, -1) that is
         // +5 again. The x coordinates and the bulges change sign, since the outline is now seen
         // from the other side.
         EXPECT_NEAR(p.elevation, 5, 1e-12) << w;
         EXPECT_EQ(p.vertices[0].bulge, -0.5) << w;
       }},
      {"lwpolyline translate, normal down", [&] { LwPolyline d = lw; d.normal = {0, 0, -1}; return d; }(),
       [](Entity& e) { translate(e, {1, 2, 3}); },
       [](const Entity& e, const std::string& w) {
         const LwPolyline& p = *e.get_if<LwPolyline>();
         // In the OCS of the normal down the world offset (1, 2, 3) is (-1, 2, -3), so the
         // elevation falls from 5 to 2.
         EXPECT_NEAR(p.vertices[0].location.x, -1, 1e-12) << w;
         EXPECT_NEAR(p.vertices[0].location.y, 2, 1e-12) << w;
         EXPECT_NEAR(p.elevation, 2, 1e-12) << w;
       }},
      {"lwpolyline rotated about X keeps its OCS values", lw, [](Entity& e) { rotate(e, {1, 0, 0}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         const LwPolyline& p = *e.get_if<LwPolyline>();
         // The normal turns to (0, -1, 0), whose arbitrary axes are world X and world Z. These are
         // the images of the old axes, which is why the stored coordinates do not change.
         expect_near(p.normal, {0, -1, 0}, w);
         EXPECT_NEAR(p.vertices[1].location.x, 10, 1e-9) << w;
         EXPECT_NEAR(p.vertices[1].location.y, 0, 1e-9) << w;
         EXPECT_NEAR(p.elevation, 5, 1e-9) << w;
         EXPECT_EQ(p.vertices[0].bulge, 0.5) << w;
       }},
      {"lwpolyline without vertices carries its plane", [] { LwPolyline d; d.elevation = 1; return d; }(),
       [](Entity& e) { transform(e, Matrix4::translation({0, 0, 4})); },
       [](const Entity& e, const std::string& w) {
         // With no vertex to carry, the elevation has to come from the plane itself: 1 + 4 = 5.
         EXPECT_EQ(e.get_if<LwPolyline>()->elevation, 5.0) << w;
         EXPECT_EQ(e.get_if<LwPolyline>()->normal, (Vector3{0, 0, 1})) << w;
       }},
      {"polyline2d scale -1 flips bulges", p2, [](Entity& e) { scale(e, -1); },
       [](const Entity& e, const std::string& w) {
         const Polyline2D& p = *e.get_if<Polyline2D>();
         expect_near(p.normal, {0, 0, -1}, w);
         // The world point (-2, -3, -4) is written in the OCS of the normal down, which reverses x
         // and z: (2, -3, 4).
         expect_near(p.vertices[0].location, {2, -3, 4}, w);
         EXPECT_EQ(p.vertices[0].bulge, -0.5) << w;
       }},
      {"text mirror_x", text, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Text& t = *e.get_if<Text>();
         expect_near(t.insertion_point, {-1, 2, 0}, w);
         // The baseline at 0.3 comes to pi - 0.3. Turning the slant from 0.1 to -0.1 lets the text
         // lean the mirrored way, and the height stays positive.
         EXPECT_NEAR(t.rotation, kPi - 0.3, 1e-12) << w;
         EXPECT_EQ(t.oblique_angle, -0.1) << w;
         EXPECT_EQ(t.height, 2.5) << w;
       }},
      {"text non-uniform scale", text, [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         // The height is multiplied by the x factor, 2.5 * 2 = 5, although the scale along y is 3.
         EXPECT_DOUBLE_EQ(e.get_if<Text>()->height, 5.0) << w;
         EXPECT_NEAR(e.get_if<Text>()->rotation, std::atan2(3 * std::sin(0.3), 2 * std::cos(0.3)), 1e-12) << w;
       }},
      {"insert mirror_x", reference(), [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         expect_near(i.insert_point, {-1, 2, 3}, w);
         // A mirror is expressed as a turn and one negative factor: the x axis comes to the angle
         // pi - 0.5 and keeps its positive factor, and the reversal goes into the y factor, 2 to
         // -2.
         EXPECT_NEAR(i.rotation, 2.641592653589793, 1e-12) << w;
         expect_near({i.x_scale, i.y_scale, i.z_scale}, {1, -2, 3}, w);
       }},
      {"insert non-uniform scale", reference(), [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         // The new rotation is the angle of the stretched x axis, atan2(3 sin 0.5, 2 cos 0.5),
         // about 0.686.
         EXPECT_NEAR(i.rotation, 0.6864909267459907, 1e-12) << w;
         expect_near({i.x_scale, i.y_scale, i.z_scale}, {4.12331276748934, 5.288219829351784, 3}, w, 1e-12);
       }},
      {"insert scale 0", reference(), [](Entity& e) { scale(e, 0); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         expect_near(i.insert_point, {0, 0, 0}, w);
         // The factors collapse to zero and are floored at 1e-12 so that none is stored as 0.
         // Rotation falls back to 0 and the normal stays up, as a zero matrix gives no direction
         // for either.
         EXPECT_EQ(i.x_scale, 1e-12) << w;
         EXPECT_EQ(i.rotation, 0.0) << w;
         expect_near(i.normal, {0, 0, 1}, w);
       }},
      {"insert mirror_y", reference(), [](Entity& e) { mirror_y(e); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         expect_near(i.insert_point, {1, -2, 3}, w);
         // The x axis at 0.5 is mirrored to -0.5. As in mirror_x the negative factor lands on y,
         // so one convention serves both mirrors.
         EXPECT_NEAR(i.rotation, -0.5, 1e-12) << w;
         expect_near({i.x_scale, i.y_scale, i.z_scale}, {1, -2, 3}, w);
       }},
      // Through z the OCS itself turns over: the point is given in the new OCS.
      {"insert mirror_z", reference(), [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         expect_near(i.normal, {0, 0, -1}, w);
         expect_near(i.insert_point, {-1, 2, 3}, w);
         EXPECT_NEAR(i.rotation, kPi - 0.5, 1e-12) << w;
         expect_near({i.x_scale, i.y_scale, i.z_scale}, {1, -2, 3}, w);
       }},
      {"insert through the identity: tiny factor floored, normal normalised",
       [] {
         Insert i = reference();
         // A negative factor below the floor checks two things at once: it comes out as +1e-12, so
         // the floor also drops the sign.
         i.x_scale = -1e-13;
         i.normal = {0, 0, 2};
         return i;
       }(),
       [](Entity& e) { transform(e, Matrix4::identity()); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         EXPECT_EQ(i.x_scale, 1e-12) << w;
         EXPECT_EQ(i.normal, (Vector3{0, 0, 1})) << w;
         expect_near(i.insert_point, {1, 2, 3}, w);
         EXPECT_NEAR(i.rotation, 0.5, 1e-12) << w;
         EXPECT_NEAR(i.y_scale, 2, 1e-12) << w;
       }},
      // The array keeps its spacings; every attribute follows the reference, each in
      // the OCS of its own normal.
      {"array insert scale 2 with its attributes",
       [] {
         Insert i = reference();
         i.column_count = 3;
         i.row_count = 2;
         i.column_spacing = 10;
         i.row_spacing = 20;
         i.attributes = {attribute_of(), attribute_of()};
         // The second attribute has the normal down. Its alignment point still reads (8, 10, 12),
         // since a uniform scale doubles the coordinates in each OCS alike.
         i.attributes[1].normal = {0, 0, -1};
         return i;
       }(),
       [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         expect_near(i.insert_point, {2, 4, 6}, w);
         expect_near({i.x_scale, i.y_scale, i.z_scale}, {2, 4, 6}, w);
         EXPECT_EQ(i.column_spacing, 10) << w;
         EXPECT_EQ(i.row_spacing, 20) << w;
         ASSERT_EQ(i.attributes.size(), 2u) << w;
         expect_near(i.attributes[0].insertion_point, {2, 4, 6}, w);
         EXPECT_DOUBLE_EQ(i.attributes[0].height, 5.0) << w;
         expect_near(i.attributes[1].alignment_point, {8, 10, 12}, w);
       }},
      {"insert translate moves its attributes by the same world offset",
       [] {
         Insert i = reference();
         i.normal = {0, 0, -1};
         i.attributes = {attribute_of(), attribute_of()};
         i.attributes[1].normal = {0, 0, -1};
         return i;
       }(),
       [](Entity& e) { translate(e, {1, 2, 3}); },
       [](const Entity& e, const std::string& w) {
         const Insert& i = *e.get_if<Insert>();
         // The insert has the normal down, so the world offset (1, 2, 3) is (-1, 2, -3) in its
         // OCS, and (1, 2, 3) becomes (0, 4, 0).
         expect_near(i.insert_point, {0, 4, 0}, w);
         // The first attribute has the normal up and adds the offset directly; the second, with
         // the normal down, matches the insert. Reusing the insert's OCS offset for both would
         // misplace the first.
         expect_near(i.attributes[0].insertion_point, {2, 4, 6}, w);
         expect_near(i.attributes[0].alignment_point, {5, 7, 9}, w);
         expect_near(i.attributes[1].insertion_point, {0, 4, 0}, w);
       }},
      {"insert mirror_z carries its attributes", [] {
         Insert i = reference();
         i.attributes = {attribute_of()};
         return i;
       }(),
       [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         const AttributeEntity& a = e.get_if<Insert>()->attributes[0];
         // The attribute takes the same route as the insert: its normal turns down and both points
         // are rewritten with x reversed, the z coordinate coming back to its old value.
         expect_near(a.normal, {0, 0, -1}, w);
         expect_near(a.insertion_point, {-1, 2, 3}, w);
         expect_near(a.alignment_point, {-4, 5, 6}, w);
       }},
      {"block mirror about a line in plan", [] {
         Block b;
         b.base_point = {1, 2, 3};
         return b;
       }(),
       [](Entity& e) {
         // A block contributes only its base point to the box. The mirror line y = x then swaps x
         // and y, (1, 2, 3) to (2, 1, 3).
         expect_box(bounding_box(e), {1, 2, 3}, {1, 2, 3}, "block box");
         mirror_about_line(e, {0, 0, 0}, {1, 1, 0});
       },
       [](const Entity& e, const std::string& w) { expect_near(e.get_if<Block>()->base_point, {2, 1, 3}, w); }},
  });
}

// The world point of an ellipse at parameter t and of an arc at angle a, by the
// records' own definitions.
Vector3 ellipse_point(const Ellipse& e, double t) {
  // The stored major axis carries its length, so the normal is normalised first and the minor axis
  // has the length ratio * |major|. One of the test normals is not of unit length.
  const Vector3 minor = e.minor_axis_ratio * lumetra::base::Cross(lumetra::base::Normalized(e.normal), e.major_axis);
  return e.center + std::cos(t) * e.major_axis + std::sin(t) * minor;
}
Vector3 arc_point(const Arc& r, double a) {
  // An arc's centre is in the OCS, unlike an ellipse's, so the whole sum is converted to world
  // coordinates.
  return arbitrary_axis(r.normal).to_world(r.center + Vector3{r.radius * std::cos(a), r.radius * std::sin(a), 0});
}
double arc_sweep(const Arc& r) {
  // An end below the start means the arc passes angle 0: from 3 pi / 2 to pi / 2 the difference is
  // -pi, and the sweep is pi.
  const double w = r.end_angle - r.start_angle;
  return w < 0 ? w + 2 * kPi : w;
}

// An edit of a curve, the matrix it applies and whether it turns the curve's sense
// back: the mirrors always, transform_reflecting and the plane mirrors when the matrix
// reverses orientation, transform never.
struct CurveEdit {
  std::string name;
  Matrix4 m;
  std::function<void(Entity&)> apply;
  // Set by hand for each row. "scale -1" and the plain transform have a negative determinant too
  // but are marked false, because they go through transform.
  bool reverses_sense;
};

std::vector<CurveEdit> curve_edits() {
  // multiply applies its right factor first, so this turns about a tilted axis and then flips and
  // stretches. The determinant is -2, and the images of a curve's axes are in general no longer
  // perpendicular.
  const Matrix4 shear_flip = Matrix4::multiply(Matrix4::scaling(-1, 2, 1), Matrix4::rotation({1, 1, 0.5}, 0.7));
  const Matrix4 sheared = [] {
    Matrix4 s = Matrix4::scaling(1, 1, 1);
    // A shear with determinant +1 put through the reflecting operation: the ellipse must be
    // carried without a change of sense.
    s.m[1] = 0.6;  // x += 0.6 y
    return s;
  }();
  // The plane normal is not of unit length and the plane misses the origin, so neither is taken
  // for granted.
  const Vector3 line_a{1, -2, 0}, line_b{3, 1, 0}, plane_p{0.5, 0, 1}, plane_n{0.2, -1, 0.7};
  return {
      {"rotate", Matrix4::rotation({0.3, 1, -0.2}, 1.1), [](Entity& e) { rotate(e, {0.3, 1, -0.2}, 1.1); }, false},
      {"scale -1", Matrix4::scaling(-1, -1, -1), [](Entity& e) { scale(e, -1); }, false},
      {"plain transform with a reflection", Matrix4::scaling(-1, 1, 1),
       [](Entity& e) { transform(e, Matrix4::scaling(-1, 1, 1)); }, false},
      {"mirror_x", Matrix4::scaling(-1, 1, 1), [](Entity& e) { mirror_x(e); }, true},
      {"mirror_y", Matrix4::scaling(1, -1, 1), [](Entity& e) { mirror_y(e); }, true},
      {"mirror_z", Matrix4::scaling(1, 1, -1), [](Entity& e) { mirror_z(e); }, true},
      {"mirror about a line", mirror_about_line_matrix(line_a, line_b),
       [=](Entity& e) { mirror_about_line(e, line_a, line_b); }, true},
      {"mirror about a plane", Matrix4::mirror_plane(plane_p, plane_n),
       [=](Entity& e) { mirror_about_plane(e, plane_p, plane_n); }, true},
      {"reflecting sheared flip", shear_flip, [=](Entity& e) { transform_reflecting(e, shear_flip); }, true},
      {"reflecting shear, no flip", sheared, [=](Entity& e) { transform_reflecting(e, sheared); }, false},
  };
}

// Under every edit an elliptical arc, whatever its normal (up, down, tilted), covers
// the image of the arc before, point by point in its own sense: the image of the
// point at a fraction f of the old range is the point at f of the new range, or at
// 1 - f when the edit turns the sense back. A reversed sense leaves the normal on the
// side of the mirrored normal.
TEST(EntityBehavior, EllipticArcsCoverTheImageOfTheirPoints) {
  struct Start {
    std::string name;
    Ellipse e;
  };
  // Three normals with two parameter ranges each make six ellipses, and each goes through the
  // whole list of edits.
  std::vector<Start> starts;
  for (const Vector3 n : {Vector3{0, 0, 1}, Vector3{0, 0, -1}, Vector3{0.3, -0.5, -0.8}}) {
    Ellipse e;
    e.center = {1, 2, 3};
    e.normal = n;
    // A major axis in the plane of the normal, at an angle to its OCS x axis.
    const OcsAxes a = arbitrary_axis(n);
    // OCS axes are perpendicular to the normal, so this major axis is too. Its length is 2, at 0.4
    // radians from the OCS X axis.
    e.major_axis = 2.0 * (std::cos(0.4) * a.x + std::sin(0.4) * a.y);
    e.minor_axis_ratio = 0.4;
    e.start_parameter = 0.3;
    e.end_parameter = 2.2;
    starts.push_back({"normal (" + std::to_string(n.x) + ", " + std::to_string(n.y) + ", " + std::to_string(n.z) + ")", e});
    // The range 5.5 to 7.0 passes 2 pi, about 6.28. A rule that wrapped the two ends separately
    // would lose the sweep of 1.5.
    e.start_parameter = 5.5;  // across parameter 0
    e.end_parameter = 7.0;
    // The new element is built in full before the vector grows, so reading back() inside the
    // argument still finds the previous one.
    starts.push_back({starts.back().name + " across 0", e});
  }
  for (const Start& s : starts) {
    const double sweep = s.e.end_parameter - s.e.start_parameter;
    for (const CurveEdit& edit : curve_edits()) {
      const std::string w = s.name + ", " + edit.name;
      Entity moved = s.e;
      edit.apply(moved);
      const Ellipse& r = *moved.get_if<Ellipse>();
      // Parameters may shift when the axes change but the sweep may not: an affine map of an
      // ellipse moves its parameter by a constant, or reverses it.
      EXPECT_NEAR(r.end_parameter - r.start_parameter, sweep, 1e-9) << w;
      // An edit can make the old minor axis the longer one. The rule must then choose the axes
      // anew so that the ratio does not exceed 1.
      EXPECT_LE(r.minor_axis_ratio, 1.0) << w;
      EXPECT_NEAR(lumetra::base::Dot(r.normal, r.major_axis), 0.0, 1e-9) << w;
      for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Vector3 image = transform_point(edit.m, ellipse_point(s.e, s.e.start_parameter + f * sweep));
        // With the sense turned back the start of the old arc is the end of the new one: the point
        // a quarter along, f = 0.25, is looked up at 0.75.
        const double g = edit.reverses_sense && edit.m.linear_determinant() < 0 ? 1.0 - f : f;
        expect_near(ellipse_point(r, r.start_parameter + g * sweep), image, w + " at " + std::to_string(f));
      }
      if (edit.reverses_sense && edit.m.linear_determinant() < 0) {
        // Only the side is compared. Under a shear the image of the old normal need not be
        // perpendicular to the new plane, so the directions themselves may differ.
        EXPECT_GT(lumetra::base::Dot(r.normal, edit.m.apply_linear(s.e.normal)), 0.0) << w;
      }
    }
  }
}

// Circular arcs under the edits that keep them circular: the image of the point at a
// fraction f of the old sweep is the point at f of the new one, or at 1 - f when the
// matrix reverses orientation (the ends swap so that the arc still runs
// counterclockwise about its new normal).
TEST(EntityBehavior, CircularArcsCoverTheImageOfTheirPoints) {
  std::vector<Arc> starts;
  for (const Vector3 n : {Vector3{0, 0, 1}, Vector3{0, 0, -1}, Vector3{0.3, -0.5, -0.8}}) {
    // The second and third ranges pass angle 0, with sweeps of pi and of 1 - 5 + 2 pi, about 2.28.
    for (const auto& [a, b] : {std::pair{0.3, 1.2}, std::pair{3 * kPi / 2, kPi / 2}, std::pair{5.0, 1.0}}) {
      Arc r = arc_of(a, b);
      r.center = {1, -2, 0.5};
      r.radius = 1.5;
      r.normal = n;
      starts.push_back(r);
    }
  }
  for (const Arc& s : starts) {
    for (const CurveEdit& edit : curve_edits()) {
      // Edits are skipped by name: both that contain "shear" would turn the circle into an
      // ellipse. A new edit that does not keep circles has to carry the word too, or it will be
      // tested here.
      if (edit.name.find("shear") != std::string::npos) continue;  // an arc under a shear is no arc
      const std::string w = "arc " + std::to_string(s.start_angle) + " to " + std::to_string(s.end_angle) +
                            " normal z " + std::to_string(s.normal.z) + ", " + edit.name;
      Entity moved = s;
      edit.apply(moved);
      const Arc& r = *moved.get_if<Arc>();
      // The remaining edits are turns, reflections and a scale by -1, so they keep the angle the
      // arc covers.
      EXPECT_NEAR(arc_sweep(r), arc_sweep(s), 1e-9) << w;
      for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Vector3 image = transform_point(edit.m, arc_point(s, s.start_angle + f * arc_sweep(s)));
        // Only the determinant decides here. An arc swaps its ends under the plain transform as
        // well, unlike the ellipse, whose normal takes the reversal there.
        const double g = edit.m.linear_determinant() < 0 ? 1.0 - f : f;
        expect_near(arc_point(r, r.start_angle + g * arc_sweep(r)), image, w + " at " + std::to_string(f));
      }
    }
  }
}

// The three plain polyline kinds: world vertices follow the matrix point by point;
// the 2D polyline carries its OCS vertices (z included) into the OCS of the new
// normal, turns its bulges on a reversing matrix and keeps its elevation and widths.
TEST(EntityBehavior, PolylineEditsAndBoxes) {
  Polyline plain;
  plain.flags.bits = 1;
  plain.vertices = {{{1, 2, 3}, {}}, {{-4, 5, 6}, {}}};
  Polyline3D spatial;
  // The elevation and the tilted normal do not enter the world positions of a 3D polyline; they
  // are set to check that edits leave them alone.
  spatial.elevation = 7;
  spatial.normal = {0, 1, 0};
  spatial.flags.closed = true;
  spatial.vertices.resize(2);
  spatial.vertices[0].position = {1, 2, 3};
  spatial.vertices[0].layer = "A";
  spatial.vertices[1].position = {-4, 5, 6};
  Polyline2D flat;
  // The elevation 9 differs from the vertices' z of 5, so results show which of the two an edit or
  // a box has used.
  flat.elevation = 9;
  flat.start_width = 0.5;
  flat.vertices.resize(2);
  flat.vertices[0].location = {1, 2, 5};
  flat.vertices[0].bulge = 0.25;
  flat.vertices[0].start_width = 1.5;
  flat.vertices[1].location = {10, 0, 5};
  flat.vertices[1].bulge = -1;
  // A perspective row: the second vertex lies where w would be 0 and is carried
  // without division.
  Matrix4 perspective = Matrix4::scaling(1, 1, 1);
  perspective.m[12] = 0.5;
  // w is 0.5 x + 3. At x = 3 it is 4.5 and the point is divided by it; at x = -6 it is 0.
  perspective.m[15] = 3;
  auto flat_of = [](const Entity& e) -> const Polyline2D& { return *e.get_if<Polyline2D>(); };
  CheckTransformCases({
      {"polyline mirror_x keeps the order", plain, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Polyline& p = *e.get_if<Polyline>();
         // The first vertex stays first: a reflection reverses neither the order nor the direction
         // of travel of a plain polyline.
         expect_near(p.vertices[0].location, {-1, 2, 3}, w);
         expect_near(p.vertices[1].location, {4, 5, 6}, w);
         EXPECT_EQ(p.flags.bits, 1) << w;
       }},
      {"3D polyline mirror_x keeps its plane fields", spatial, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Polyline3D& p = *e.get_if<Polyline3D>();
         expect_near(p.vertices[0].position, {-1, 2, 3}, w);
         expect_near(p.vertices[1].position, {4, 5, 6}, w);
         // The normal would survive mirror_x in any case, but an elevation of 7, the closed flag
         // and the vertex layer show that positions alone are written.
         EXPECT_EQ(p.normal, (Vector3{0, 1, 0})) << w;
         EXPECT_EQ(p.elevation, 7.0) << w;
         EXPECT_TRUE(p.flags.closed) << w;
         EXPECT_EQ(p.vertices[0].layer, "A") << w;
       }},
      {"polyline perspective", [] { Polyline p; p.vertices = {{{3, 0, 0}, {}}, {{-6, 1, 2}, {}}}; return p; }(),
       [=](Entity& e) { transform(e, perspective); },
       [](const Entity& e, const std::string& w) {
         const Polyline& p = *e.get_if<Polyline>();
         expect_near(p.vertices[0].location, {3.0 / 4.5, 0, 0}, w);
         expect_near(p.vertices[1].location, {-6, 1, 2}, w);  // w = 0 counts as 1
       }},
      {"2D polyline translate, normal down", [&] { Polyline2D d = flat; d.normal = {0, 0, -1}; return d; }(),
       [](Entity& e) { translate(e, {1, 2, 3}); },
       [&](const Entity& e, const std::string& w) {
         // Offset (1, 2, 3) is (-1, 2, -3) in the OCS of the normal down, so (1, 2, 5) becomes (0,
         // 4, 2). The vertices' z takes the shift in height and the elevation stays 9.
         expect_near(flat_of(e).vertices[0].location, {0, 4, 2}, w);
         expect_near(flat_of(e).vertices[1].location, {9, 2, 2}, w);
         EXPECT_EQ(flat_of(e).elevation, 9.0) << w;
       }},
      {"2D polyline mirror_x", flat, [](Entity& e) { mirror_x(e); },
       [&](const Entity& e, const std::string& w) {
         // The normal stays up, the x coordinates change sign, and the reversed outline shows in
         // the bulges: 0.25 to -0.25 and -1 to 1.
         expect_near(flat_of(e).normal, {0, 0, 1}, w);
         expect_near(flat_of(e).vertices[0].location, {-1, 2, 5}, w);
         EXPECT_EQ(flat_of(e).vertices[0].bulge, -0.25) << w;
         EXPECT_EQ(flat_of(e).vertices[1].bulge, 1.0) << w;
       }},
      {"2D polyline mirror_z", flat, [](Entity& e) { mirror_z(e); },
       [&](const Entity& e, const std::string& w) {
         expect_near(flat_of(e).normal, {0, 0, -1}, w);
         // The vertices' world z goes from 5 to -5, which is 5 along the new normal, and x is
         // reversed with the OCS. The stored values are the same as after mirror_x.
         expect_near(flat_of(e).vertices[0].location, {-1, 2, 5}, w);
         EXPECT_EQ(flat_of(e).vertices[0].bulge, -0.25) << w;
       }},
      {"2D polyline quarter turn about x", flat, [](Entity& e) { rotate(e, {1, 0, 0}, kPi / 2); },
       [&](const Entity& e, const std::string& w) {
         expect_near(flat_of(e).normal, {0, -1, 0}, w);
         // The new OCS axes are the turned old ones, so coordinates and bulges stay and only the
         // normal tells that the polyline now stands upright.
         expect_near(flat_of(e).vertices[0].location, {1, 2, 5}, w);
         EXPECT_EQ(flat_of(e).vertices[0].bulge, 0.25) << w;
       }},
      {"2D polyline scale 2 leaves widths and elevation", flat, [](Entity& e) { scale(e, 2); },
       [&](const Entity& e, const std::string& w) {
         // All three coordinates double, z from 5 to 10, while the widths of vertex and polyline
         // are not lengths this edit touches.
         expect_near(flat_of(e).vertices[1].location, {20, 0, 10}, w);
         EXPECT_EQ(flat_of(e).vertices[0].bulge, 0.25) << w;
         EXPECT_EQ(flat_of(e).vertices[0].start_width, 1.5) << w;
         EXPECT_EQ(flat_of(e).start_width, 0.5) << w;
         EXPECT_EQ(flat_of(e).elevation, 9.0) << w;
       }},
      {"2D polyline without vertices still takes the new normal", Polyline2D{},
       [](Entity& e) { rotate(e, {1, 0, 0}, kPi / 2); },
       [&](const Entity& e, const std::string& w) { expect_near(flat_of(e).normal, {0, -1, 0}, w); }},
  });

  Polyline2D tilted = flat;
  // With x and z reversed the box runs from -10 to -1 and lies at z = -5.
  tilted.normal = {0, 0, -1};
  Polyline with_nan;
  // Each vertex lacks a different coordinate. The box must skip the NaN component by component, as
  // dropping whole vertices would leave nothing: x comes from 3 and -2, y from 1 and 4, z from 2
  // and -1.
  with_nan.vertices = {{{kNaN, 1, 2}, {}}, {{3, kNaN, -1}, {}}, {{-2, 4, kNaN}, {}}};
  CheckBoxCases({
      {"2D polyline: its vertices' z, not the elevation", flat, {1, 0, 5}, {10, 2, 5}},
      {"2D polyline, normal down", tilted, {-10, 0, -5}, {-1, 2, -5}},
      {"polyline whose vertices each hold a NaN", with_nan, {-2, 1, -1}, {3, 4, 2}},
      {"3D polyline", spatial, {-4, 2, 3}, {1, 5, 6}},
      {"empty polyline", Polyline{}, {0, 0, 0}, {0, 0, 0}},
      {"empty 2D polyline", Polyline2D{}, {0, 0, 0}, {0, 0, 0}},
      {"empty 3D polyline", Polyline3D{}, {0, 0, 0}, {0, 0, 0}},
  });
}

// Shapes are placed like texts and turn their X scale and slant back on any
// reflection; tolerance frames, multilines and viewports carry their points and
// directions and leave their style and view settings.
TEST(EntityBehavior, TransformRulesOfShapesTolerancesMultilinesAndViewports) {
  // The numbers are distinct so that size, scale, slant and thickness cannot stand in for one
  // another in the checks.
  Shape shape;
  shape.insertion_point = {1, 2, 3};
  shape.size = 2;
  shape.rotation = 0.3;
  shape.relative_x_scale = 0.8;
  shape.oblique_angle = 0.2;
  shape.thickness = 0.5;
  Tolerance frame;
  frame.insertion_point = {1, 2, 3};
  frame.text_height = 2;
  frame.dimension_gap = 0.5;
  frame.text = "{\\Fgdt;j}%%v0.1";
  MLine mline;
  mline.start_point = {1, 1, 0};
  mline.scale_factor = 3;
  mline.vertices.resize(2);
  mline.vertices[0].position = {1, 1, 0};
  mline.vertices[0].direction = {1, 0, 0};
  mline.vertices[0].miter = {0, 1, 0};
  // Segment parameters belong to the multiline's style. They are compared whole after a scale and
  // a turn to show that they stay as stored.
  mline.vertices[0].segments = {{{0.0, 0.5}, {0.25}}};
  mline.vertices[1].position = {5, 1, 0};  // its direction left zero
  Viewport vp;
  vp.center = {100, 50, 7};
  vp.width = 40;
  vp.height = 20;
  vp.view_target = {1, 2, 3};
  vp.ucs_origin = {4, 5, 6};
  vp.view_direction = {0, 0, 1};
  vp.ucs_x_axis = {1, 0, 0};
  vp.ucs_y_axis = {0, 1, 0};
  // View height, twist and view centre describe what the viewport shows and not where it lies on
  // the sheet; the edits below must leave them.
  vp.view_height = 9;
  vp.twist_angle = 0.4;
  vp.view_center = {3, 3, 0};
  // The return type is spelled out because a lambda with plain auto would return a copy of the
  // record.
  const auto shape_in = [](const Entity& e) -> const Shape& { return *e.get_if<Shape>(); };
  const auto frame_in = [](const Entity& e) -> const Tolerance& { return *e.get_if<Tolerance>(); };
  const auto mline_in = [](const Entity& e) -> const MLine& { return *e.get_if<MLine>(); };
  const auto vp_in = [](const Entity& e) -> const Viewport& { return *e.get_if<Viewport>(); };
  CheckTransformCases({
      {"shape mirror_x", shape, [](Entity& e) { mirror_x(e); },
       [&](const Entity& e, const std::string& w) {
         const Shape& s = shape_in(e);
         expect_near(s.insertion_point, {-1, 2, 3}, w);
         EXPECT_NEAR(s.rotation, kPi - 0.3, 1e-12) << w;
         // The mirrored shape keeps a positive size and says it is mirrored through a negative X
         // scale, with the slant turned to match. Both are plain changes of sign, so exact
         // comparison is right.
         EXPECT_EQ(s.relative_x_scale, -0.8) << w;
         EXPECT_EQ(s.oblique_angle, -0.2) << w;
         EXPECT_EQ(s.size, 2.0) << w;
         EXPECT_EQ(s.thickness, 0.5) << w;
         expect_near(s.normal, {0, 0, 1}, w);
       }},
      {"shape non-uniform scale", shape, [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [&](const Entity& e, const std::string& w) {
         const Shape& s = shape_in(e);
         expect_near(s.insertion_point, {2, 6, 3}, w);
         // The size follows the x factor, 2 * 2 = 4. The relative X scale stays 0.8 because this
         // edit is no reflecting one.
         EXPECT_DOUBLE_EQ(s.size, 4.0) << w;
         EXPECT_NEAR(s.rotation, std::atan2(3 * std::sin(0.3), 2 * std::cos(0.3)), 1e-12) << w;
         EXPECT_EQ(s.relative_x_scale, 0.8) << w;
       }},
      {"shape transform_reflecting by the identity", shape,
       [](Entity& e) { transform_reflecting(e, Matrix4::identity()); },
       [&](const Entity& e, const std::string& w) {
         // For a shape the operation counts and not the matrix: even the identity turns scale and
         // slant. Comparing the whole record also proves that nothing else was written.
         Shape want = shape;
         want.relative_x_scale = -0.8;
         want.oblique_angle = -0.2;
         EXPECT_EQ(shape_in(e), want) << w;
       }},
      {"shape translate, normal down", [&] { Shape d = shape; d.normal = {0, 0, -1}; return d; }(),
       [](Entity& e) { translate(e, {1, 2, 3}); },
       [&](const Entity& e, const std::string& w) { expect_near(shape_in(e).insertion_point, {0, 4, 0}, w); }},
      {"tolerance scale 2", [&] { Tolerance d = frame; d.direction = {0.6, 0.8, 0}; return d; }(),
       [](Entity& e) { scale(e, 2); },
       [&](const Entity& e, const std::string& w) {
         const Tolerance& t = frame_in(e);
         expect_near(t.insertion_point, {2, 4, 6}, w);
         // Text height and gap are lengths and double, while the direction is normalised again and
         // stays (0.6, 0.8, 0).
         EXPECT_DOUBLE_EQ(t.text_height, 4.0) << w;
         EXPECT_DOUBLE_EQ(t.dimension_gap, 1.0) << w;
         expect_near(t.direction, {0.6, 0.8, 0}, w);
         expect_near(t.normal, {0, 0, 1}, w);
         EXPECT_EQ(t.text, frame.text) << w;
       }},
      {"tolerance mirror_x", frame, [](Entity& e) { mirror_x(e); },
       [&](const Entity& e, const std::string& w) {
         const Tolerance& t = frame_in(e);
         // The direction turns to -x but the normal stays up. Lengths keep their value, since the
         // x axis has length 1 after the mirror.
         expect_near(t.direction, {-1, 0, 0}, w);
         expect_near(t.normal, {0, 0, 1}, w);
         EXPECT_EQ(t.text_height, 2.0) << w;
         EXPECT_EQ(t.dimension_gap, 0.5) << w;
       }},
      {"tolerance non-uniform scale", [&] { Tolerance d = frame; d.direction = {0.6, 0.8, 0}; return d; }(),
       [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [&](const Entity& e, const std::string& w) {
         const Tolerance& t = frame_in(e);
         // (0.6, 0.8) becomes (1.2, 2.4), of length about 2.683, which normalises to (0.447,
         // 0.894). The lengths still take the x factor 2 and not the stretch along the direction.
         expect_near(t.direction, {0.447214, 0.894427, 0}, w, 1e-6);
         EXPECT_DOUBLE_EQ(t.text_height, 4.0) << w;
         EXPECT_DOUBLE_EQ(t.dimension_gap, 1.0) << w;
       }},
      {"multiline scale 2", mline, [](Entity& e) { scale(e, 2); },
       [&](const Entity& e, const std::string& w) {
         const MLine& m = mline_in(e);
         expect_near(m.start_point, {2, 2, 0}, w);
         expect_near(m.vertices[1].position, {10, 2, 0}, w);
         expect_near(m.vertices[0].direction, {1, 0, 0}, w);
         expect_near(m.vertices[0].miter, {0, 1, 0}, w);
         expect_near(m.normal, {0, 0, 1}, w);
         // The scale factor belongs with the style and stays 3 although the path is twice as
         // large.
         EXPECT_EQ(m.scale_factor, 3.0) << w;
         EXPECT_EQ(m.vertices[0].segments, mline.vertices[0].segments) << w;
         // The second vertex has no direction. Normalising it must give back an exact zero vector
         // and not NaN.
         EXPECT_EQ(m.vertices[1].direction, (Vector3{0, 0, 0})) << w;
       }},
      {"multiline mirror_x", mline, [](Entity& e) { mirror_x(e); },
       [&](const Entity& e, const std::string& w) {
         const MLine& m = mline_in(e);
         expect_near(m.vertices[0].position, {-1, 1, 0}, w);
         expect_near(m.vertices[1].position, {-5, 1, 0}, w);  // no reordering
         // Directions and miters are carried as directions: mirror_x reverses the one along x and
         // leaves the miter along y.
         expect_near(m.vertices[0].direction, {-1, 0, 0}, w);
         expect_near(m.vertices[0].miter, {0, 1, 0}, w);
         expect_near(m.normal, {0, 0, 1}, w);
       }},
      {"multiline rotate", mline, [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [&](const Entity& e, const std::string& w) {
         const MLine& m = mline_in(e);
         expect_near(m.vertices[0].direction, {0, 1, 0}, w);
         // The miter turns with the direction, (0, 1, 0) to (-1, 0, 0), and so stays perpendicular
         // to it.
         expect_near(m.vertices[0].miter, {-1, 0, 0}, w);
         EXPECT_EQ(m.vertices[1].direction, (Vector3{0, 0, 0})) << w;
         EXPECT_EQ(m.vertices[0].segments, mline.vertices[0].segments) << w;
       }},
      {"multiline translate", mline, [](Entity& e) { translate(e, {1, 2, 3}); },
       [&](const Entity& e, const std::string& w) {
         // The whole record is compared, so directions, miters and segments are shown to ignore a
         // move while the start point and both vertices follow it.
         MLine want = mline;
         want.start_point = {2, 3, 3};
         want.vertices[0].position = {2, 3, 3};
         want.vertices[1].position = {6, 3, 3};
         EXPECT_EQ(mline_in(e), want) << w;
       }},
      {"viewport scale 2", vp, [](Entity& e) { scale(e, 2); },
       [&](const Entity& e, const std::string& w) {
         const Viewport& v = vp_in(e);
         expect_near(v.center, {200, 100, 14}, w);
         // Width and height follow the matrix, and so do the view target and UCS origin; the view
         // height of 9 stays, so the frame grows without a matching change of the stored view.
         EXPECT_DOUBLE_EQ(v.width, 80.0) << w;
         EXPECT_DOUBLE_EQ(v.height, 40.0) << w;
         expect_near(v.view_target, {2, 4, 6}, w);
         expect_near(v.ucs_origin, {8, 10, 12}, w);
         EXPECT_EQ(v.view_height, 9.0) << w;
         EXPECT_EQ(v.view_center, (Vector3{3, 3, 0})) << w;
       }},
      {"viewport non-uniform scale", vp, [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [&](const Entity& e, const std::string& w) {
         EXPECT_DOUBLE_EQ(vp_in(e).width, 80.0) << w;
         // The height takes the x factor as well: 20 * 2 = 40 and not 60, so the viewport keeps
         // its proportions under an uneven scale.
         EXPECT_DOUBLE_EQ(vp_in(e).height, 40.0) << w;
       }},
      {"viewport mirror_x", vp, [](Entity& e) { mirror_x(e); },
       [&](const Entity& e, const std::string& w) {
         const Viewport& v = vp_in(e);
         // The length of the mirrored x axis is 1, so the sizes stay positive and unchanged.
         EXPECT_EQ(v.width, 40.0) << w;
         EXPECT_EQ(v.height, 20.0) << w;
         expect_near(v.center, {-100, 50, 7}, w);
         expect_near(v.view_target, {-1, 2, 3}, w);
         expect_near(v.ucs_origin, {-4, 5, 6}, w);
         expect_near(v.view_direction, {0, 0, 1}, w);
         expect_near(v.ucs_x_axis, {-1, 0, 0}, w);
       }},
      {"viewport rotate", vp, [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [&](const Entity& e, const std::string& w) {
         // The UCS axes turn as directions. The twist angle is left alone, so the turn is not
         // counted a second time.
         expect_near(vp_in(e).ucs_x_axis, {0, 1, 0}, w);
         expect_near(vp_in(e).ucs_y_axis, {-1, 0, 0}, w);
         EXPECT_EQ(vp_in(e).twist_angle, 0.4) << w;
       }},
      {"viewport translate", vp, [](Entity& e) { translate(e, {5, 5, 5}); },
       [&](const Entity& e, const std::string& w) {
         // A move shifts only the frame's centre, unlike a matrix, which also carries view target
         // and UCS origin. Translating is therefore not the same as transforming by a translation
         // matrix.
         Viewport want = vp;
         want.center = {105, 55, 12};
         EXPECT_EQ(vp_in(e), want) << w;
       }},
  });
  // The boxes of a multiline without vertices, of a multiline path, of a viewport
  // whose width a file left negative, and of tolerance texts.
  MLine bare;
  // The start point is not part of the box: without vertices the result is the zero box and not a
  // point at (5, 5, 0).
  bare.start_point = {5, 5, 0};
  MLine path;
  path.vertices.resize(3);
  path.vertices[1].position = {10, 0, 0};
  path.vertices[2].position = {10, 5, 2};
  Viewport backwards = vp;
  // Half the width is -20, so the lower x is 100 + 20 = 120 and the upper 80. The box is passed on
  // inverted, and its z is 0 although the centre's is 7.
  backwards.width = -40;
  Tolerance empty_frame = frame;
  // An empty text has no width but still one line's height: 2 units centred on y = 2, from 1 to 3.
  empty_frame.text.clear();
  Tolerance three_letters = frame;
  // The three letters reach 3.6 to the right of x = 1, which is 1.2 each at height 2, and 0.36, a
  // tenth of that, to the left.
  three_letters.text = "abc";
  Tolerance separators = frame;
  // Two separators make three lines, 6 units high about y = 2, so from -1 to 5. Their four
  // characters count in the width as well: 4 * 1.2 = 4.8 to the right and 0.48 to the left.
  separators.text = "^J^J";
  CheckBoxCases({
      {"multiline without vertices", bare, {0, 0, 0}, {0, 0, 0}},
      {"multiline path", path, {0, 0, 0}, {10, 5, 2}},
      {"viewport with a negative width", backwards, {120, 40, 0}, {80, 60, 0}},
      {"empty tolerance", empty_frame, {1, 1, 3}, {1, 3, 3}},
      {"tolerance of three letters", three_letters, {0.64, 1, 3}, {4.6, 3, 3}},
      {"tolerance of two separators", separators, {0.52, -1, 3}, {5.8, 5, 3}},
  });
}

// Solids keep their corners in the OCS of their normal; a wipeout is a frame whose
// size and clip outline stay in frame units.
TEST(EntityBehavior, TransformRulesOfSolidsAndWipeouts) {
  // The third and fourth corners coincide, which makes a triangle. The swap of second and fourth
  // corner is then visible in all but the third.
  Solid solid = Solid::make({1, 0, 5}, {2, 0, 5}, {2, 1, 5}, {2, 1, 5});
  solid.thickness = 3;
  Solid trace = solid;
  trace.is_trace = true;
  Wipeout wipeout;
  wipeout.insertion_point = {1, 2, 0};
  // The vectors are per unit of size: 0.5 * 4 and 0.25 * 8 make a frame of 2 by 2.
  wipeout.u_vector = {0.5, 0, 0};
  wipeout.v_vector = {0, 0.25, 0};
  wipeout.size = {4, 8};
  wipeout.clip_boundary_vertices = {{-0.5, -0.5}, {3.5, 7.5}};
  CheckTransformCases({
      {"solid mirror_z turns its OCS and swaps corners", solid, [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         const Solid& r = *e.get_if<Solid>();
         expect_near(r.normal, {0, 0, -1}, w);
         expect_near(r.first_corner, {-1, 0, 5}, w);
         // Second and fourth corner change places: (2, 1, 5) becomes the second and (2, 0, 5) the
         // fourth, each with x reversed in the new OCS.
         expect_near(r.second_corner, {-2, 1, 5}, w);
         expect_near(r.third_corner, {-2, 1, 5}, w);
         expect_near(r.fourth_corner, {-2, 0, 5}, w);
         // In world coordinates the solid lies at z = -5. The thickness of 3 does not enter the
         // box, which stays flat.
         expect_box(bounding_box(e), {1, 0, -5}, {2, 1, -5}, w);
       }},
      {"solid under (0, 0, -1) moves its OCS x the other way", solid,
       [](Entity& e) {
         // The normal is set first, so the move sees a downward OCS: the offset becomes (-1, 2,
         // -3) and (1, 0, 5) goes to (0, 2, 2).
         e.get_if<Solid>()->normal = {0, 0, -1};
         translate(e, {1, 2, 3});
       },
       [](const Entity& e, const std::string& w) { expect_near(e.get_if<Solid>()->first_corner, {0, 2, 2}, w); }},
      {"solid scale keeps its thickness", solid, [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         // Corners double, z included, but the thickness stays 3.
         expect_near(e.get_if<Solid>()->second_corner, {4, 0, 10}, w);
         EXPECT_EQ(e.get_if<Solid>()->thickness, 3) << w;
       }},
      {"trace is a solid", trace, [](Entity& e) { transform_reflecting(e, Matrix4{}); },
       [](const Entity& e, const std::string& w) {
         EXPECT_EQ(entity_type_name(e), "SOLID") << w;
         EXPECT_TRUE(e.get_if<Solid>()->is_trace) << w;
         // The matrix is the identity, yet the fourth corner now holds the former second one: the
         // swap comes with the reflecting operation, whatever the determinant.
         expect_near(e.get_if<Solid>()->fourth_corner, {2, 0, 5}, w);
       }},
      {"wipeout scale doubles the frame, not its size", wipeout, [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         const Wipeout& r = *e.get_if<Wipeout>();
         expect_near(r.insertion_point, {2, 4, 0}, w);
         expect_near(r.u_vector, {1, 0, 0}, w);
         expect_near(r.v_vector, {0, 0.5, 0}, w);
         EXPECT_EQ(r.size.x, 4) << w;
         EXPECT_EQ(r.clip_boundary_vertices[1].y, 7.5) << w;
         // The frame begins at the doubled insertion point (2, 4) and spans 1 * 4 by 0.5 * 8.
         // Scaling the size as well would count the factor twice.
         expect_box(bounding_box(e), {2, 4, 0}, {6, 8, 0}, w);
       }},
      {"wipeout mirror_x negates its vectors", wipeout, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Wipeout& r = *e.get_if<Wipeout>();
         // Only the vector along x is reversed. The size stays positive, so the direction of the
         // frame is carried by its vectors alone.
         expect_near(r.u_vector, {-0.5, 0, 0}, w);
         expect_near(r.insertion_point, {-1, 2, 0}, w);
         EXPECT_EQ(r.size.y, 8) << w;
       }},
  });
}

// Images, underlays and OLE frames move their placement only: pixel vectors carry the
// matrix, an underlay's scales the length of its x axis, an OLE frame keeps its corner
// names.
TEST(EntityBehavior, TransformRulesOfImagesUnderlaysAndOleFrames) {
  RasterImage image;
  image.insertion_point = {10, 20, 0};
  image.u_vector = {0.5, 0, 0};
  // A vector is the step of one pixel, so the image covers 0.5 * 200 = 100 by 0.5 * 100 = 50
  // units.
  image.v_vector = {0, 0.5, 0};
  image.size = {200, 100};
  image.clip_boundary.vertices = {{0, 0}, {200, 100}};
  Underlay underlay;
  underlay.underlay_type = UnderlayType::Dwf;
  underlay.insertion_point = {0, 0, 5};
  underlay.x_scale = 2;
  underlay.y_scale = 3;
  underlay.z_scale = 1;
  underlay.rotation = kPi / 2;
  underlay.normal = {0, 0, 1};
  underlay.clip_boundary_vertices = {{0, 0}, {1, 1}};
  Ole2Frame ole;
  ole.upper_left_corner = {0, 10, 0};
  ole.lower_right_corner = {20, 0, 0};
  CheckTransformCases({
      {"image box spans the pixel vectors", image, [](Entity&) {},
       [](const Entity& e, const std::string& w) {
         // From (10, 20) the two vectors reach (110, 70).
         expect_box(bounding_box(e), {10, 20, 0}, {110, 70, 0}, w);
         EXPECT_EQ(entity_type(e), "IMAGE") << w;
       }},
      {"image scale doubles its pixel vectors, not its size", image, [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         const RasterImage& r = *e.get_if<RasterImage>();
         expect_near(r.u_vector, {1, 0, 0}, w);
         EXPECT_EQ(r.size.x, 200) << w;
         EXPECT_EQ(r.clip_boundary.vertices[1].y, 100) << w;
         // The doubled vectors over the same pixel count give 200 by 100 units, starting from (20,
         // 40).
         expect_box(bounding_box(e), {20, 40, 0}, {220, 140, 0}, w);
       }},
      {"image mirror_x negates its point and vectors", image, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const RasterImage& r = *e.get_if<RasterImage>();
         expect_near(r.insertion_point, {-10, 20, 0}, w);
         expect_near(r.u_vector, {-0.5, 0, 0}, w);
         expect_near(r.v_vector, {0, 0.5, 0}, w);
       }},
      {"image scale_xyz stretches each vector by its own factor", image, [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         // Each vector is carried by the matrix, so an uneven scale changes the proportions of an
         // image, unlike those of an underlay, which has plain factors.
         expect_near(e.get_if<RasterImage>()->u_vector, {1, 0, 0}, w);
         expect_near(e.get_if<RasterImage>()->v_vector, {0, 1.5, 0}, w);
       }},
      {"underlay box is its placed clip outline", underlay, [](Entity&) {},
       [](const Entity& e, const std::string& w) {
         // The outline corner (1, 1) is scaled to (2, 3) and turned a quarter to (-3, 2). Together
         // with (0, 0) that spans x from -3 to 0 and y from 0 to 2, at the insertion height of 5.
         expect_box(bounding_box(e), {-3, 0, 5}, {0, 2, 5}, w);
         EXPECT_EQ(entity_type(e), "DWFUNDERLAY") << w;
       }},
      {"underlay without an outline has a point box", underlay,
       [](Entity& e) { e.get_if<Underlay>()->clip_boundary_vertices.clear(); },
       [](const Entity& e, const std::string& w) { expect_box(bounding_box(e), {0, 0, 5}, {0, 0, 5}, w); }},
      {"underlay scale_xyz scales all three by x", underlay, [](Entity& e) { scale_xyz(e, {2, 5, 1}); },
       [](const Entity& e, const std::string& w) {
         const Underlay& r = *e.get_if<Underlay>();
         // The length of the carried x axis, 2, multiplies all three scales: 2, 3 and 1 become 4,
         // 6 and 2, and the y factor 5 is not used.
         expect_near({r.x_scale, r.y_scale, r.z_scale}, {4, 6, 2}, w);
       }},
      {"underlay rotate keeps its rotation", underlay,
       [](Entity& e) {
         translate(e, {1, 0, 0});
         rotate(e, {0, 0, 1}, kPi / 2);
       },
       [](const Entity& e, const std::string& w) {
         const Underlay& r = *e.get_if<Underlay>();
         // The move takes the point to (1, 0, 5) and the turn takes that to (0, 1, 5). The stored
         // rotation angle is not part of what this edit changes.
         expect_near(r.insertion_point, {0, 1, 5}, w);
         EXPECT_EQ(r.rotation, kPi / 2) << w;
       }},
      {"underlay mirror_z turns its normal, keeps its scales", underlay, [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         const Underlay& r = *e.get_if<Underlay>();
         expect_near(r.normal, {0, 0, -1}, w);
         expect_near({r.x_scale, r.y_scale, r.z_scale}, {2, 3, 1}, w);
       }},
      {"OLE frame mirror_x keeps its corner names", ole, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Ole2Frame& r = *e.get_if<Ole2Frame>();
         expect_near(r.upper_left_corner, {0, 10, 0}, w);
         // The corner named lower right now lies to the left of the other. The names are kept and
         // the box sorts the coordinates itself.
         expect_near(r.lower_right_corner, {-20, 0, 0}, w);
         expect_box(bounding_box(e), {-20, 0, 0}, {0, 10, 0}, w);
       }},
  });
}

// Covers the kinds made of faces, hatches, leaders and multileaders, modeler bodies, attributes,
// lights and surfaces. Several rows show where translate, transform and the reflecting operations
// treat the same record differently.
TEST(EntityBehavior, TransformRulesOfFacesMeshesAndObjects) {
  Face3D face;
  face.first_corner = {0, 0, 0};
  face.second_corner = {1, 0, 0};
  face.third_corner = {1, 1, 0};
  face.fourth_corner = {0, 1, 0};
  PolyfaceMesh polyface;
  polyface.faces.resize(3);
  polyface.faces[0].index1 = 1, polyface.faces[0].index2 = 2, polyface.faces[0].index3 = 3;
  // The three faces stand for three cases: a triangle with no fourth index, a quad with a negative
  // index, and a triangle whose fourth index repeats the third with the sign changed.
  polyface.faces[1].index1 = 1, polyface.faces[1].index2 = 2, polyface.faces[1].index3 = -3,
  polyface.faces[1].index4 = 4;
  polyface.faces[2].index1 = 5, polyface.faces[2].index2 = 6, polyface.faces[2].index3 = 7,
  polyface.faces[2].index4 = -7;
  CheckTransformCases({
      {"face mirror swaps corners", face, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Face3D& f = *e.get_if<Face3D>();
         // The first and third corners keep their places and the other two are exchanged, which
         // reverses the winding: the second is now the image of (0, 1, 0) and the fourth that of
         // (1, 0, 0).
         expect_near(f.second_corner, {0, 1, 0}, w);
         expect_near(f.third_corner, {-1, 1, 0}, w);
         expect_near(f.fourth_corner, {-1, 0, 0}, w);
       }},
      {"face transform with a reflection does not", face, [](Entity& e) { transform(e, Matrix4::scaling(-1, 1, 1)); },
       [](const Entity& e, const std::string& w) { expect_near(e.get_if<Face3D>()->second_corner, {-1, 0, 0}, w); }},
      {"polyface mirror reverses windings", polyface, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const auto& f = e.get_if<PolyfaceMesh>()->faces;
         // A triangle reverses its first three indices and keeps the 0 at the end; reversing all
         // four would put the 0 in front.
         EXPECT_EQ((std::vector<int>{f[0].index1, f[0].index2, f[0].index3, f[0].index4}), (std::vector<int>{3, 2, 1, 0})) << w;
         // In a quad the sign travels with its index, so 1, 2, -3, 4 becomes 4, -3, 2, 1.
         EXPECT_EQ((std::vector<int>{f[1].index1, f[1].index2, f[1].index3, f[1].index4}), (std::vector<int>{4, -3, 2, 1})) << w;
         // A fourth index equal to the third apart from its sign marks a triangle as well: the
         // first three are reversed and -7 stays last.
         EXPECT_EQ((std::vector<int>{f[2].index1, f[2].index2, f[2].index3, f[2].index4}), (std::vector<int>{7, 6, 5, -7})) << w;
       }},
      // Only the reflecting operations reverse the faces, whatever the matrix; a
      // scaling by -1 is not one of them.
      {"polyface scale -1 keeps windings", polyface, [](Entity& e) { scale(e, -1); },
       [](const Entity& e, const std::string& w) {
         const PolyfaceMesh& p = *e.get_if<PolyfaceMesh>();
         // The normal follows the matrix to (0, 0, -1) even though the face indices stay as they
         // were.
         EXPECT_EQ(p.normal, (Vector3{0, 0, -1})) << w;
         EXPECT_EQ((std::vector<int>{p.faces[1].index1, p.faces[1].index2, p.faces[1].index3, p.faces[1].index4}),
                   (std::vector<int>{1, 2, -3, 4})) << w;
       }},
      {"polyface reflecting identity reverses windings", polyface,
       [](Entity& e) { transform_reflecting(e, Matrix4{}); },
       [](const Entity& e, const std::string& w) {
         const auto& f = e.get_if<PolyfaceMesh>()->faces;
         EXPECT_EQ((std::vector<int>{f[0].index1, f[0].index2, f[0].index3, f[0].index4}), (std::vector<int>{3, 2, 1, 0})) << w;
       }},
      {"polyface and polygon mesh rotated about X: only the polyface turns its normal", polyface,
       [](Entity& e) { rotate(e, {1, 0, 0}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         expect_near(e.get_if<PolyfaceMesh>()->normal, {0, -1, 0}, w);
         // The polygon mesh is built and turned inside the check, since a table row holds only one
         // entity.
         Entity mesh(PolygonMesh{});
         rotate(mesh, {1, 0, 0}, kPi / 2);
         EXPECT_EQ(mesh.get_if<PolygonMesh>()->normal, (Vector3{0, 0, 1})) << w;
       }},
      {"hatch mirror_x", hatch_with_arcs(), [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const Hatch& h = *e.get_if<Hatch>();
         expect_hatch_mirrored_in_x(h, w);
         // The pattern origin is written whether or not one was stored.
         ASSERT_FALSE(h.common.extras().extended_data.records.empty()) << w;
       }},
      {"hatch stretched arc becomes elliptic", hatch_with_arcs(), [](Entity& e) { scale_xyz(e, {1, 2, 1}); },
       [](const Entity& e, const std::string& w) {
         const Hatch& h = *e.get_if<Hatch>();
         // The edge changes its type in place at index 0. A circle stretched along y has its major
         // axis there, of length 2, and a ratio of 1 / 2.
         const auto* ell = std::get_if<EllipticArcEdge>(&h.paths[0].edges[0]);
         ASSERT_NE(ell, nullptr) << w;
         EXPECT_NEAR(ell->major_axis_endpoint.x, 0, 1e-12) << w;
         EXPECT_NEAR(ell->major_axis_endpoint.y, 2, 1e-12) << w;
         EXPECT_NEAR(ell->minor_axis_ratio, 0.5, 1e-12) << w;
         // Parameters now count from the major axis at 90 degrees: 30 and 90 degrees become -60
         // and 0, stored as 300 and 360.
         EXPECT_NEAR(ell->start_angle, 10 * kPi / 6, 1e-12) << w;
         EXPECT_NEAR(ell->end_angle, 2 * kPi, 1e-12) << w;
         // The pattern scale follows the x factor, which is 1 here, so the stretch along y leaves
         // it.
         EXPECT_EQ(h.pattern_scale, 1.0) << w;
       }},
      {"helix mirror twice", [] { Helix h; h.axis_vector = {0, 0, 1}; h.turn_height = 2; return h; }(),
       [](Entity& e) {
         mirror_x(e);
         // Checked between the two mirrors, because the final state equals the first and could not
         // tell two reversals from none.
         EXPECT_TRUE(e.get_if<Helix>()->handedness);
         mirror_x(e);
       },
       [](const Entity& e, const std::string& w) { EXPECT_FALSE(e.get_if<Helix>()->handedness) << w; }},
      {"multileader scale 2", [] {
         MultiLeader m;
         m.text_height = 1.5;
         m.context.base_direction = {2, 0, 0};
         m.context.leader_roots.resize(1);
         m.context.leader_roots[0].landing_distance = 3;
         m.context.leader_roots[0].lines.resize(1);
         m.context.leader_roots[0].lines[0].points = {{1, 2, 0}};
         return m;
       }(),
       [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         const MultiLeader& m = *e.get_if<MultiLeader>();
         // Lengths of the leader double, a base direction of length 2 is normalised to 1, and the
         // landing distance on the root stays 3.
         EXPECT_EQ(m.text_height, 3.0) << w;
         EXPECT_EQ(m.context.base_direction, (Vector3{1, 0, 0})) << w;
         EXPECT_EQ(m.context.leader_roots[0].landing_distance, 3.0) << w;
         EXPECT_EQ(m.context.leader_roots[0].lines[0].points[0], (Vector3{2, 4, 0})) << w;
       }},
      {"multileader box: the content base point and the line vertices only", leader_with_text(),
       [](Entity&) {},
       [](const Entity& e, const std::string& w) {
         // The base point is at the origin and the line runs through (1, 2, 0) and (5, -1, 3).
         // Neither the text at (50, 50) nor the break record at (8, 8, 8) widens the box.
         expect_box(bounding_box(e), {0, -1, 0}, {5, 2, 3}, w);
         MultiLeader bare;
         bare.context.content_base_point = {4, 5, 6};
         bare.context.text_location = {40, 50, 60};
         expect_box(bounding_box(Entity(bare)), {4, 5, 6}, {4, 5, 6}, w + " without roots");
       }},
      {"multileader translate moves points, not break records or directions", leader_with_text(),
       [](Entity& e) { translate(e, {1, 0, 0}); },
       [](const Entity& e, const std::string& w) {
         const MultiLeader& m = *e.get_if<MultiLeader>();
         const LeaderRoot& root = m.context.leader_roots[0];
         const LeaderLine& line = root.lines[0];
         EXPECT_EQ(m.context.content_base_point, (Vector3{1, 0, 0})) << w;
         EXPECT_EQ(m.context.text_location, (Vector3{51, 50, 0})) << w;
         EXPECT_EQ(root.connection_point, (Vector3{3, 1, 0})) << w;
         // The break pairs of root and line are world points and move, while the break record two
         // lines below holds its coordinates unchanged.
         EXPECT_EQ(root.break_points[0].end_point, (Vector3{3, 0, 0})) << w;
         EXPECT_EQ(line.points[1], (Vector3{6, -1, 3})) << w;
         EXPECT_EQ(line.break_points[0].start_point, (Vector3{4, 0, 0})) << w;
         EXPECT_EQ(line.break_infos[0].break_points[0].start_point, (Vector3{8, 8, 8})) << w;
         EXPECT_EQ(m.context.text_direction, (Vector3{1, 0, 0})) << w;
         EXPECT_EQ(root.direction, (Vector3{1, 0, 0})) << w;
       }},
      {"multileader scale_xyz takes its length factor from the x axis alone", leader_with_text(),
       [](Entity& e) { scale_xyz(e, {3, 1, 1}); },
       [](const Entity& e, const std::string& w) {
         const MultiLeader& m = *e.get_if<MultiLeader>();
         // The factor is the length of the carried x axis, 3, applied to each of the six lengths.
         // Landing distance, line arrowhead, block scale and both scale factors are not among
         // them.
         EXPECT_EQ(leader_lengths(m), (std::vector<double>{3, 6, 9, 12, 15, 18})) << w;
         const LeaderRoot& root = m.context.leader_roots[0];
         EXPECT_EQ(root.landing_distance, 7.0) << w;
         EXPECT_EQ(root.lines[0].arrowhead_size, 8.0) << w;
         EXPECT_EQ(m.block_scale, (Vector3{1, 1, 1})) << w;
         EXPECT_EQ(m.scale_factor, 1.0) << w;
         EXPECT_EQ(m.context.scale_factor, 1.0) << w;
         // The points themselves follow the whole matrix, so only x is multiplied: (5, -1, 3)
         // becomes (15, -1, 3).
         EXPECT_EQ(root.lines[0].points[1], (Vector3{15, -1, 3})) << w;
       }},
      {"multileader mirror_x keeps the lengths and mirrors points and directions", leader_with_text(),
       [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const MultiLeader& m = *e.get_if<MultiLeader>();
         // The x axis has length 1 after the mirror, so the lengths neither change nor turn
         // negative.
         EXPECT_EQ(leader_lengths(m), (std::vector<double>{1, 2, 3, 4, 5, 6})) << w;
         EXPECT_EQ(m.context.text_direction, (Vector3{-1, 0, 0})) << w;
         EXPECT_EQ(m.context.base_direction, (Vector3{-1, 0, 0})) << w;
         EXPECT_EQ(m.context.text_location, (Vector3{-50, 50, 0})) << w;
         EXPECT_EQ(m.context.leader_roots[0].lines[0].points[1], (Vector3{-5, -1, 3})) << w;
         // The root's direction stays (1, 0, 0) although text and base directions are reversed,
         // and the turn in the next row leaves it too.
         EXPECT_EQ(m.context.leader_roots[0].direction, (Vector3{1, 0, 0})) << w;
       }},
      {"multileader rotate turns the text direction but not the root's", leader_with_text(),
       [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         const MultiLeader& m = *e.get_if<MultiLeader>();
         expect_near(m.context.text_direction, {0, 1, 0}, w);
         // The connection point (2, 1, 0) is turned to (-1, 2, 0), away from a root direction that
         // stays as stored.
         expect_near(m.context.leader_roots[0].connection_point, {-1, 2, 0}, w);
         EXPECT_EQ(m.context.leader_roots[0].direction, (Vector3{1, 0, 0})) << w;
       }},
      {"solid rotated a quarter turn carries its body, wires and silhouette", [] {
         Solid3D solid;
         solid.point_of_reference = {1, 0, 0};
         solid.acis_data.sat_data = "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $-1 #\n";
         // Wires and silhouettes are stored next to the modeler text and have to follow the edit
         // together with it, or the display would part from the body.
         solid.wires.resize(1);
         solid.wires[0].points = {{2, 0, 0}};
         solid.silhouettes.resize(1);
         solid.silhouettes[0].target = {3, 0, 0};
         solid.silhouettes[0].view_direction = {1, 0, 0};
         solid.silhouettes[0].up_vector = {0, 0, 1};
         return solid;
       }(),
       [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         const Solid3D& s = *e.get_if<Solid3D>();
         expect_near(s.point_of_reference, {0, 1, 0}, w);
         expect_near(s.wires[0].points[0], {0, 2, 0}, w);
         expect_near(s.silhouettes[0].target, {0, 3, 0}, w);
         expect_near(s.silhouettes[0].view_direction, {0, 1, 0}, w);
         expect_near(s.silhouettes[0].up_vector, {0, 0, 1}, w);
         // The coordinates inside the modeler text are not rewritten; the edit is recorded by a
         // transform entry on a line of its own.
         EXPECT_NE(s.acis_data.sat_data.find("\ntransform "), std::string::npos) << w << s.acis_data.sat_data;
       }},
      {"region translated keeps the directions, broken modeler data stays", [] {
         Region region;
         // The text cannot be read as modeler data, so it has to stay as it is, while the points
         // stored beside it still move.
         region.acis_data.sat_data = "not modeler data";
         region.wires.resize(1);
         region.wires[0].points = {{1, 1, 1}};
         region.silhouettes.resize(1);
         region.silhouettes[0].view_direction = {0, 1, 0};
         return region;
       }(),
       [](Entity& e) { translate(e, {1, 2, 3}); },
       [](const Entity& e, const std::string& w) {
         const Region& r = *e.get_if<Region>();
         EXPECT_EQ(r.acis_data.sat_data, "not modeler data") << w;
         EXPECT_EQ(r.point_of_reference, (Vector3{1, 2, 3})) << w;
         EXPECT_EQ(r.wires[0].points[0], (Vector3{2, 3, 4})) << w;
         // The silhouette's target started at the origin and takes the whole offset; its view
         // direction is no point and ignores it.
         EXPECT_EQ(r.silhouettes[0].target, (Vector3{1, 2, 3})) << w;
         EXPECT_EQ(r.silhouettes[0].view_direction, (Vector3{0, 1, 0})) << w;
       }},
      // Attributes: both points in the OCS, the height scaled, the oblique angle kept
      // through a mirror.
      {"attribute mirror_x", attribute_of(), [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         // get_if returns a pointer to the box, so the first star gives the box and the second its
         // record.
         const AttributeEntity& a = **e.get_if<Boxed<AttributeEntity>>();
         EXPECT_NEAR(a.rotation, kPi - 0.3, 1e-12) << w;
         // A Text turns its slant from 0.1 to -0.1 under the same mirror, so the two rules cannot
         // be merged.
         EXPECT_EQ(a.oblique_angle, 0.1) << w;
         expect_near(a.insertion_point, {-1, 2, 3}, w);
         expect_near(a.alignment_point, {-4, 5, 6}, w);
       }},
      {"attribute scale_xyz", attribute_of(), [](Entity& e) { scale_xyz(e, {2, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         const AttributeEntity& a = **e.get_if<Boxed<AttributeEntity>>();
         expect_near(a.insertion_point, {2, 6, 3}, w);
         expect_near(a.alignment_point, {8, 15, 6}, w);
         // The height takes the x factor, 2.5 * 2 = 5, as for a text.
         EXPECT_DOUBLE_EQ(a.height, 5.0) << w;
       }},
      // A leader's path and both offsets move as points, its origin stays; a translate
      // leaves the normal as it is, a matrix turns and normalises it.
      {"leader translate", leader_of(), [](Entity& e) { translate(e, {10, 20, 30}); },
       [](const Entity& e, const std::string& w) {
         const Leader& l = **e.get_if<Boxed<Leader>>();
         EXPECT_EQ(l.vertices[0], (Vector3{11, 22, 33})) << w;
         EXPECT_EQ(l.block_offset, (Vector3{11, 21, 31})) << w;
         EXPECT_EQ(l.annotation_offset, (Vector3{12, 22, 32})) << w;
         EXPECT_EQ(l.origin, (Vector3{5, 5, 5})) << w;
         // The normal keeps its length of 2, because a move writes only the points.
         EXPECT_EQ(l.normal, (Vector3{0, 0, 2})) << w;
       }},
      {"leader transform by a translation", leader_of(), [](Entity& e) { transform(e, Matrix4::translation({10, 20, 30})); },
       [](const Entity& e, const std::string& w) {
         const Leader& l = **e.get_if<Boxed<Leader>>();
         EXPECT_EQ(l.block_offset, (Vector3{11, 21, 31})) << w;
         EXPECT_EQ(l.origin, (Vector3{5, 5, 5})) << w;
         // The same translation given as a matrix normalises normal and horizontal direction, so
         // translate and transform do not give equal records here.
         EXPECT_EQ(l.normal, (Vector3{0, 0, 1})) << w;
         EXPECT_EQ(l.horizontal_direction, (Vector3{1, 0, 0})) << w;
       }},
      {"leader rotate", leader_of(), [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         expect_near((*e.get_if<Boxed<Leader>>())->horizontal_direction, {0, 1, 0}, w);
         // The offset is turned as a point, (1, 1, 1) to (-1, 1, 1).
         expect_near((*e.get_if<Boxed<Leader>>())->block_offset, {-1, 1, 1}, w);
       }},
      {"leader scale 2 and 0", leader_of(),
       [](Entity& e) {
         scale(e, 2);
         const Leader& l = **e.get_if<Boxed<Leader>>();
         EXPECT_EQ(l.vertices[0], (Vector3{2, 4, 6}));
         EXPECT_EQ(l.annotation_offset, (Vector3{4, 4, 4}));
         // Text height and arrow size stay as stored even when the leader doubles.
         EXPECT_EQ(l.text_height, 2.5);
         EXPECT_EQ(l.arrow_size, 0.18);
         scale(e, 0);
       },
       [](const Entity& e, const std::string& w) {
         // After a scale by zero neither vector has a direction left; they come out as exact zeros
         // and not as NaN.
         EXPECT_EQ((*e.get_if<Boxed<Leader>>())->normal, (Vector3{0, 0, 0})) << w;
         EXPECT_EQ((*e.get_if<Boxed<Leader>>())->horizontal_direction, (Vector3{0, 0, 0})) << w;
       }},
      // A light's target is a point: it turns and mirrors with the light, and nothing
      // else of the record changes.
      {"light rotate", light_of(), [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         expect_near(e.get_if<Light>()->position, {0, 1, 0}, w);
         expect_near(e.get_if<Light>()->target, {0, 2, 0}, w);
         EXPECT_EQ(e.get_if<Light>()->hotspot_angle, 0.5) << w;
       }},
      {"light mirror about a plane, then about one without a normal", light_of(),
       [](Entity& e) {
         e.get_if<Light>()->position = {1, 2, 3};
         // The plane is z = 5 and its normal has length 2, which must not matter: z = 3 lies 2
         // below and comes out at 7. The target goes from 0 to 10.
         mirror_about_plane(e, {0, 0, 5}, {0, 0, 2});
         expect_near(e.get_if<Light>()->position, {1, 2, 7}, "light mirrored");
         // A plane without a normal reflects nothing, so the final check sees the values of the
         // first mirror.
         mirror_about_plane(e, {0, 0, 5}, {0, 0, 0});
       },
       [](const Entity& e, const std::string& w) {
         expect_near(e.get_if<Light>()->position, {1, 2, 7}, w);
         expect_near(e.get_if<Light>()->target, {2, 0, 10}, w);
         EXPECT_EQ(e.get_if<Light>()->falloff_angle, 0.75) << w;
       }},
      // A mirror in a coordinate plane negates one coordinate and nothing else: a zero
      // keeps its sign and an infinite coordinate elsewhere spoils nothing.
      {"light mirror_x, mirror_y and mirror_z negate their coordinate alone", light_of(),
       [](Entity& e) {
         constexpr double kInf = std::numeric_limits<double>::infinity();
         Light& l = *e.get_if<Light>();
         // Adding up a full matrix row would meet 0 * infinity, which is NaN, and spoil x and z.
         // The infinite values are there to catch that.
         l.position = {0, kInf, 3};
         l.target = {2, -1, kInf};
         mirror_x(e);
         // -0.0 equals 0.0 in a comparison, so the sign is read with signbit.
         EXPECT_TRUE(std::signbit(l.position.x)) << "-0 from mirror_x";
         EXPECT_EQ(l.position.y, kInf);
         EXPECT_EQ(l.target, (Vector3{-2, -1, kInf}));
         mirror_y(e);
         mirror_z(e);
       },
       [](const Entity& e, const std::string& w) {
         constexpr double kInf = std::numeric_limits<double>::infinity();
         const Light& l = *e.get_if<Light>();
         EXPECT_EQ(l.position.x, 0.0) << w;
         EXPECT_EQ(l.position.y, -kInf) << w;
         EXPECT_EQ(l.position.z, -3.0) << w;
         EXPECT_EQ(l.target, (Vector3{-2, 1, -kInf})) << w;
         EXPECT_EQ(l.hotspot_angle, 0.5) << w;
       }},
      {"lofted surface translated: the loft matrix, stored by columns, gains the offset", [] {
         Surface surface;
         LoftedSurfaceData loft;
         // Stored by columns, the translation belongs at positions 12 to 14. In a Matrix4 it sits
         // in m[3], m[7] and m[11], so copying one layout into the other would put the offset in
         // the bottom row.
         loft.loft_transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         surface.surface_data = loft;
         return Boxed<Surface>(surface);
       }(),
       [](Entity& e) { translate(e, {4, 5, 6}); },
       [](const Entity& e, const std::string& w) {
         const auto& l = std::get<LoftedSurfaceData>((*e.get_if<Boxed<Surface>>())->surface_data);
         EXPECT_EQ(l.loft_transform, (Matrix16{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1})) << w;
       }},
  });
}

// Drawing views are drawn in the plane: a view border stays an axis-aligned rectangle
// whose corners are sorted again, a section line's end markers keep z = 0 and its label
// offsets follow the matrix. A subdivision mesh moves only its vertices; the reflecting
// operations reverse its faces whatever the matrix.
// A hatch's boundary, pattern and origin under the edits of a drawing, against values
// worked out by hand: reflections through z as through x, stretches that make circles
// ellipses (and ellipses swap their axes), a shear, and a turn with a shift.
TEST(EntityBehavior, HatchEditsAgainstHandValues) {
  // Some expected angles below are easier to follow in degrees, which this factor converts to
  // radians.
  constexpr double kDeg = kPi / 180;
  auto origin = [](const Entity& e) {
    // Yields an empty optional when the record holds no origin, which the overflow case relies on.
    return hatch_origin::origin_from_acad_xdata(e.get_if<Hatch>()->common.extras().extended_data.records);
  };
  Hatch patterned = hatch_with_arcs();
  patterned.elevation = 2;
  // The line has an offset of (1, 0) and dashes of 1 and -0.5, so a turn shows in the offset and a
  // scale in the dashes.
  patterned.pattern.lines.push_back({0, {0, 0}, {1, 0}, {1, -0.5}});
  // Appended at index 3. The 7 in the control point's z is no coordinate of the plane and must
  // come through a turn with a shift unchanged.
  patterned.paths[0].edges.push_back(SplineEdge{3, false, false, {}, {{0, 0, 7}}, {}, {1, 0}, {1, 0}});
  Matrix4 shear;
  shear.m[1] = 0.5;  // x moves by half of y: no length changes along x
  const Matrix4 turn_and_shift =
      Matrix4::multiply(Matrix4::translation({10, 20, 30}), Matrix4::rotation({0, 0, 1}, kPi / 2));
  constexpr double kMax = std::numeric_limits<double>::max();
  Hatch far = hatch_with_arcs();
  // The base point already holds the largest finite double, so adding the same amount once more
  // overflows to infinity.
  far.pattern.lines.push_back({0, {kMax, 0}, {1, 0}, {}});
  far.paths[0].edges.push_back(LineEdge{{0, 0}, {1, 1}});

  CheckTransformCases({
      {"mirror_z: the new OCS x is -x, so the same coordinates as mirror_x", patterned,
       [](Entity& e) { mirror_z(e); },
       [](const Entity& e, const std::string& w) {
         const Hatch& h = *e.get_if<Hatch>();
         expect_near(h.normal, {0, 0, -1}, w);
         // The plane goes from z = 2 to z = -2, which is again 2 along the reversed normal.
         EXPECT_NEAR(h.elevation, 2, 1e-12) << w;
         expect_hatch_mirrored_in_x(h, w);
       }},
      {"scale 2: points, radii, axes, pattern scale, dashes and elevation double", patterned,
       [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         const Hatch& h = *e.get_if<Hatch>();
         const auto& arc = std::get<CircularArcEdge>(h.paths[0].edges[0]);
         EXPECT_NEAR(arc.center.x, 2, 1e-12) << w;
         EXPECT_NEAR(arc.center.y, 4, 1e-12) << w;
         EXPECT_NEAR(arc.radius, 2, 1e-12) << w;
         const auto& ell = std::get<EllipticArcEdge>(h.paths[0].edges[1]);
         EXPECT_NEAR(ell.major_axis_endpoint.x, 4, 1e-12) << w;
         EXPECT_NEAR(ell.minor_axis_ratio, 0.5, 1e-12) << w;
         EXPECT_NEAR(h.pattern_scale, 2, 1e-12) << w;
         // The dashes are exactly 2 and -1: each is multiplied with its sign, as the negative one
         // must stay negative.
         EXPECT_EQ(h.pattern.lines[0].dash_lengths, (std::vector<double>{2, -1})) << w;
         EXPECT_NEAR(h.elevation, 4, 1e-12) << w;
       }},
      {"scale_xyz (2, 1, 1): the circle is an ellipse along x", patterned,
       [](Entity& e) { scale_xyz(e, {2, 1, 1}); },
       [](const Entity& e, const std::string& w) {
         const Hatch& h = *e.get_if<Hatch>();
         const auto* ell = std::get_if<EllipticArcEdge>(&h.paths[0].edges[0]);
         ASSERT_NE(ell, nullptr) << w;
         // The major axis lies along x, where the circle's angles were counted from, so 30 and 90
         // degrees remain valid as parameters.
         EXPECT_NEAR(ell->major_axis_endpoint.x, 2, 1e-12) << w;
         EXPECT_NEAR(ell->major_axis_endpoint.y, 0, 1e-12) << w;
         EXPECT_NEAR(ell->minor_axis_ratio, 0.5, 1e-12) << w;
         EXPECT_NEAR(ell->start_angle, 30 * kDeg, 1e-12) << w;
         EXPECT_NEAR(ell->end_angle, 90 * kDeg, 1e-12) << w;
         EXPECT_TRUE(ell->counter_clockwise) << w;
         EXPECT_NEAR(h.pattern_scale, 2, 1e-12) << w;
       }},
      {"scale_xyz (1, 3, 1): the minor axis outgrows the major one", patterned,
       [](Entity& e) { scale_xyz(e, {1, 3, 1}); },
       [](const Entity& e, const std::string& w) {
         const auto& ell = std::get<EllipticArcEdge>(e.get_if<Hatch>()->paths[0].edges[1]);
         // The major axis (2, 0) stays while the minor grows from 1 to 3, so they change roles:
         // major (0, 3), ratio 2 / 3.
         EXPECT_NEAR(ell.major_axis_endpoint.x, 0, 1e-12) << w;
         EXPECT_NEAR(ell.major_axis_endpoint.y, 3, 1e-12) << w;
         EXPECT_NEAR(ell.minor_axis_ratio, 2.0 / 3.0, 1e-12) << w;
         // The new major axis is a quarter turn further on, so 30 degrees becomes -60, stored as
         // 300, and 90 becomes 360.
         EXPECT_NEAR(ell.start_angle, 300 * kDeg, 1e-12) << w;
         EXPECT_NEAR(ell.end_angle, 360 * kDeg, 1e-12) << w;
       }},
      {"a shear is not conformal", patterned, [&](Entity& e) { transform(e, shear); },
       [](const Entity& e, const std::string& w) {
         // The x axis keeps its length under this shear, so a test of lengths along x alone would
         // take the edge for a circle still.
         EXPECT_NE(std::get_if<EllipticArcEdge>(&e.get_if<Hatch>()->paths[0].edges[0]), nullptr) << w;
       }},
      {"a quarter turn about z with a shift", patterned, [&](Entity& e) { transform(e, turn_and_shift); },
       [&](const Entity& e, const std::string& w) {
         const Hatch& h = *e.get_if<Hatch>();
         const auto& arc = std::get<CircularArcEdge>(h.paths[0].edges[0]);
         // The centre (1, 2) is turned to (-2, 1) and then shifted by (10, 20) to (8, 21). Both
         // angles grow by 90 degrees.
         EXPECT_NEAR(arc.center.x, 8, 1e-12) << w;
         EXPECT_NEAR(arc.center.y, 21, 1e-12) << w;
         EXPECT_NEAR(arc.start_angle, 120 * kDeg, 1e-12) << w;
         EXPECT_NEAR(arc.end_angle, 180 * kDeg, 1e-12) << w;
         const auto& spline = std::get<SplineEdge>(h.paths[0].edges[3]);
         // Tangents and the pattern offset are directions: they turn from x to y and ignore the
         // shift.
         EXPECT_NEAR(spline.start_tangent.x, 0, 1e-12) << w;
         EXPECT_NEAR(spline.start_tangent.y, 1, 1e-12) << w;
         EXPECT_EQ(spline.control_points[0].z, 7) << w;
         EXPECT_NEAR(h.pattern.lines[0].offset.x, 0, 1e-12) << w;
         EXPECT_NEAR(h.pattern.lines[0].offset.y, 1, 1e-12) << w;
         // The base point of the pattern line is a point, so here the shift does count, taking (0,
         // 0) to (10, 20).
         EXPECT_NEAR(h.pattern.lines[0].base_point.x, 10, 1e-12) << w;
         EXPECT_NEAR(h.pattern.lines[0].base_point.y, 20, 1e-12) << w;
         // The elevation gains the z part of the shift, 2 + 30.
         EXPECT_NEAR(h.elevation, 32, 1e-12) << w;
         const std::optional<Vector2> o = origin(e);
         ASSERT_TRUE(o) << w;
         EXPECT_NEAR(o->x, 10, 1e-12) << w;
         EXPECT_NEAR(o->y, 20, 1e-12) << w;
       }},
      {"identity: a hatch without an origin gains (0, 0)", hatch_with_arcs(),
       [](Entity& e) { transform(e, Matrix4{}); },
       [&](const Entity& e, const std::string& w) {
         // An absent origin counts as (0, 0) and is written even when the matrix changes nothing,
         // so an identity transform can add extended data to a hatch.
         EXPECT_EQ(origin(e), (std::optional<Vector2>{Vector2{0, 0}})) << w;
         EXPECT_EQ(std::get<CircularArcEdge>(e.get_if<Hatch>()->paths[0].edges[0]).center, (Vector2{1, 2})) << w;
       }},
      {"translate writes the origin moved from (0, 0)", hatch_with_arcs(),
       [](Entity& e) { translate(e, {1, 2, 3}); },
       [&](const Entity& e, const std::string& w) {
         // The elevation takes the z of the offset and the origin its x and y.
         EXPECT_EQ(origin(e), (std::optional<Vector2>{Vector2{1, 2}})) << w;
         EXPECT_EQ(e.get_if<Hatch>()->elevation, 3) << w;
       }},
      {"translate past the largest pattern base point keeps the pattern and its origin", far,
       [](Entity& e) { translate(e, {kMax, 0, 0}); },
       [&](const Entity& e, const std::string& w) {
         const Hatch& h = *e.get_if<Hatch>();
         // The sum would be infinite, so pattern and origin are both left as they were, while the
         // boundary still moves.
         EXPECT_EQ(h.pattern.lines[0].base_point, (Vector2{kMax, 0})) << w;
         EXPECT_FALSE(origin(e)) << w;
         // The end was (1, 1): the 1 is lost in rounding when added to the largest double, and y
         // is untouched.
         EXPECT_EQ(std::get<LineEdge>(h.paths[0].edges[3]).end, (Vector2{kMax, 1})) << w;
       }},
  });
  Hatch empty_paths;
  empty_paths.elevation = 5;
  empty_paths.paths.resize(2);
  // Two paths without edges give nothing to bound. The result is the all-zero box, without the
  // elevation of 5.
  EXPECT_EQ(bounding_box(Entity(empty_paths)), BoundingBox{});
}

// A matrix that does not keep the plane's right angles (a shear, a turn after an
// uneven scale of a sheared plane) carries a circle or an ellipse to an ellipse whose
// axes are no images of the old axes. The carried arc edge still meets the carried
// line edges of its loop, and its middle is the image of the old middle.
TEST(EntityBehavior, HatchArcEdgesStayOnTheirLoopUnderShearsAndFlips) {
  auto elliptic_point = [](const EllipticArcEdge& a, double t) {
    // The minor axis is the major one turned a quarter counterclockwise and multiplied by the
    // ratio, so t is counted counterclockwise from the major axis.
    const Vector2 m = a.major_axis_endpoint;
    const double r = a.minor_axis_ratio;
    return Vector2{a.center.x + m.x * std::cos(t) - r * m.y * std::sin(t),
                   a.center.y + m.y * std::cos(t) + r * m.x * std::sin(t)};
  };
  auto near2 = [](const Vector2& got, const Vector2& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
  };
  // Two half discs, each closed by its diameter: one bounded by a circular arc, one by
  // an elliptic arc.
  Hatch h;
  BoundaryPath disc;
  // The diameter runs from (-1, 0) to (1, 0) and the arc goes back over (0, 1). Arc start must
  // therefore meet line end and arc end line start, before and after an edit.
  disc.edges.push_back(LineEdge{{-1, 0}, {1, 0}});
  disc.edges.push_back(CircularArcEdge{{0, 0}, 1, 0, kPi, true});
  BoundaryPath oval;
  oval.edges.push_back(LineEdge{{-2, 0}, {2, 0}});
  oval.edges.push_back(EllipticArcEdge{{0, 0}, {2, 0}, 0.5, 0, kPi, true});
  h.paths = {disc, oval};
  Matrix4 shear;
  shear.m[1] = 0.5;
  // Applied from right to left: the shear first, then the uneven scale, then the turn. After the
  // last one the axes of the ellipse lie along no coordinate axis.
  const Matrix4 turned =
      Matrix4::multiply(Matrix4::rotation({0, 0, 1}, 0.7), Matrix4::multiply(Matrix4::scaling(2, 0.5, 1), shear));
  for (const auto& [name, m] : {std::pair<std::string, Matrix4>{"shear", shear}, {"turned", turned}}) {
    Entity e(h);
    transform(e, m);
    const Hatch& got = *e.get_if<Hatch>();
    // The edits keep z = 0 in its plane, so the image can be compared in two coordinates.
    auto image = [&](double x, double y) {
      const Vector3 p = transform_point(m, {x, y, 0});
      return Vector2{p.x, p.y};
    };
    const LineEdge& disc_line = std::get<LineEdge>(got.paths[0].edges[0]);
    const auto* disc_arc = std::get_if<EllipticArcEdge>(&got.paths[0].edges[1]);
    ASSERT_NE(disc_arc, nullptr) << name;
    near2(elliptic_point(*disc_arc, disc_arc->start_angle), disc_line.end, name + " circle start");
    near2(elliptic_point(*disc_arc, disc_arc->end_angle), disc_line.start, name + " circle end");
    // An affine map shifts the parameter of an ellipse by a constant, so the middle of the new
    // range is the image of the old top point (0, 1). This also rules out an arc that joins the
    // same ends on the other side.
    near2(elliptic_point(*disc_arc, 0.5 * (disc_arc->start_angle + disc_arc->end_angle)), image(0, 1),
          name + " circle middle");
    EXPECT_LE(disc_arc->minor_axis_ratio, 1.0) << name;
    const LineEdge& oval_line = std::get<LineEdge>(got.paths[1].edges[0]);
    const auto& oval_arc = std::get<EllipticArcEdge>(got.paths[1].edges[1]);
    near2(elliptic_point(oval_arc, oval_arc.start_angle), oval_line.end, name + " ellipse start");
    near2(elliptic_point(oval_arc, oval_arc.end_angle), oval_line.start, name + " ellipse end");
    near2(elliptic_point(oval_arc, 0.5 * (oval_arc.start_angle + oval_arc.end_angle)), image(0, 1),
          name + " ellipse middle");
    EXPECT_LE(oval_arc.minor_axis_ratio, 1.0) << name;
    // The shift is the same at both ends, so the half turn stays exactly a half turn.
    EXPECT_NEAR(oval_arc.end_angle - oval_arc.start_angle, kPi, 1e-12) << name;
  }
  // Reversed and stretched across its X axis, the circle's arc turns clockwise and
  // still starts where its diameter now ends.
  Entity flipped(h);
  // The circle's radius of 1 grows to 2 along y, giving the length and the ratio 1 / 2 checked
  // below, and the negative x factor reverses the sense.
  scale_xyz(flipped, {-1, 2, 1});
  const Hatch& got = *flipped.get_if<Hatch>();
  const auto& arc = std::get<EllipticArcEdge>(got.paths[0].edges[1]);
  EXPECT_FALSE(arc.counter_clockwise);
  near2(elliptic_point(arc, arc.start_angle), std::get<LineEdge>(got.paths[0].edges[0]).end, "flipped circle start");
  EXPECT_NEAR(std::hypot(arc.major_axis_endpoint.x, arc.major_axis_endpoint.y), 2, 1e-12);
  EXPECT_NEAR(arc.minor_axis_ratio, 0.5, 1e-12);
}

// A view border is two corners and a centre in the plane, a section line has 3D points with plane
// end markers, and a mesh has shared vertices with faces that index them.
TEST(EntityBehavior, TransformRulesOfDrawingViewsAndSubdivisionMeshes) {
  ViewBorder border;
  border.min = {0, 0};
  border.max = {4, 2};
  border.center = {2, 1};
  border.rotation_angle = 0.25;
  ViewBorder narrow;
  narrow.min = {1, 1};
  narrow.max = {3, 2};
  SectionSymbol section;
  section.points.resize(2);
  section.points[0].point = {1, 1, 1};
  section.points[0].label_offset = {0.5, 0, 0};
  section.points[0].bulge = 0.3;
  section.points[1].point = {3, 1, 1};
  section.end_a = {1, 1};
  section.end_b = {3, 1};
  // The end markers are given with the larger coordinates first, so the box has to sort them: (1,
  // 2) to (5, 6).
  SectionSymbol bare;
  bare.end_a = {5, 6};
  bare.end_b = {1, 2};
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
  // One quad and one face with a single index, which reads the same reversed.
  mesh.faces = {MeshFace{{0, 1, 2, 3}}, MeshFace{{2}}};
  mesh.edges = {MeshEdge{0, 1, 2.5}, MeshEdge{1, 2, std::nullopt}};
  auto faces = [](const Entity& e) {
    std::vector<std::vector<std::uint64_t>> out;
    // Copies the index lists out, so a whole mesh can be compared with the expected windings at
    // once.
    for (const MeshFace& f : e.get_if<Mesh>()->faces) out.push_back(f.vertices);
    return out;
  };
  const std::vector<std::vector<std::uint64_t>> reversed{{3, 2, 1, 0}, {2}}, kept{{0, 1, 2, 3}, {2}};
  CheckTransformCases({
      {"view border quarter turn", border, [](Entity& e) { rotate(e, {0, 0, 1}, kPi / 2); },
       [](const Entity& e, const std::string& w) {
         const ViewBorder& b = *e.get_if<ViewBorder>();
         // The corners (0, 0) and (4, 2) turn to (0, 0) and (-2, 4). Sorted again they are (-2, 0)
         // and (0, 4), and the stored rotation angle stays 0.25.
         expect_near({b.min.x, b.min.y, 0}, {-2, 0, 0}, w);
         expect_near({b.max.x, b.max.y, 0}, {0, 4, 0}, w);
         expect_near({b.center.x, b.center.y, 0}, {-1, 2, 0}, w);
         EXPECT_EQ(b.rotation_angle, 0.25) << w;
       }},
      {"view border mirror_x sorts its corners", narrow, [](Entity& e) { mirror_x(e); },
       [](const Entity& e, const std::string& w) {
         const ViewBorder& b = *e.get_if<ViewBorder>();
         // x from 1 to 3 becomes -1 to -3, so the two values have to change places to keep min
         // below max.
         EXPECT_EQ(b.min, (Vector2{-3, 1})) << w;
         EXPECT_EQ(b.max, (Vector2{-1, 2})) << w;
       }},
      {"view border moves in the plane", narrow, [](Entity& e) { translate(e, {1, 2, 3}); },
       [](const Entity& e, const std::string& w) {
         EXPECT_EQ(e.get_if<ViewBorder>()->min, (Vector2{2, 3})) << w;
         // The offset's z of 3 has nowhere to go: the border has only plane coordinates and its
         // box stays at z = 0.
         expect_box(bounding_box(e), {2, 3, 0}, {4, 4, 0}, w);
       }},
      {"view border whose x turns NaN", narrow, [](Entity& e) { scale_xyz(e, {kNaN, 1, 1}); },
       [](const Entity& e, const std::string& w) {
         const ViewBorder& b = *e.get_if<ViewBorder>();
         // Sorting starts from plus and minus infinity, and a NaN wins no comparison, so the start
         // values remain. The y range is sorted independently and is still 1 to 2.
         EXPECT_EQ(b.min.x, std::numeric_limits<double>::infinity()) << w;
         EXPECT_EQ(b.max.x, -std::numeric_limits<double>::infinity()) << w;
         EXPECT_EQ(b.min.y, 1) << w;
       }},
      {"section line moved: points in 3D, end markers in the plane", section,
       [](Entity& e) { translate(e, {1, 2, 3}); },
       [](const Entity& e, const std::string& w) {
         const SectionSymbol& s = *e.get_if<SectionSymbol>();
         expect_near(s.points[0].point, {2, 3, 4}, w);
         // The label offset is relative to its point and does not move with it.
         expect_near(s.points[0].label_offset, {0.5, 0, 0}, w);
         EXPECT_EQ(s.end_a, (std::array<double, 2>{2, 3})) << w;
         // The box takes the 3D points, at z = 4, and not the end markers, which would pull it
         // down to 0.
         expect_box(bounding_box(e), {2, 3, 4}, {4, 3, 4}, w);
       }},
      {"section line scaled: the label offset follows", section, [](Entity& e) { scale(e, 2); },
       [](const Entity& e, const std::string& w) {
         const SectionSymbol& s = *e.get_if<SectionSymbol>();
         expect_near(s.points[0].point, {2, 2, 2}, w);
         // The offset is carried with its length, 0.5 to 1, and not normalised as a direction
         // would be.
         expect_near(s.points[0].label_offset, {1, 0, 0}, w);
         EXPECT_EQ(s.end_b, (std::array<double, 2>{6, 2})) << w;
       }},
      {"section line mirrored about a plane keeps its bulges", section,
       [](Entity& e) { mirror_about_plane(e, {0, 0, 0}, {1, 0, 0}); },
       [](const Entity& e, const std::string& w) {
         const SectionSymbol& s = *e.get_if<SectionSymbol>();
         // The bulge keeps its sign in a mirror, unlike those of the flat polylines.
         EXPECT_EQ(s.points[0].bulge, 0.3) << w;
         expect_near(s.points[0].point, {-1, 1, 1}, w);
         expect_near(s.points[0].label_offset, {-0.5, 0, 0}, w);
       }},
      {"section line without points: the box of its end markers", bare, [](Entity&) {},
       [](const Entity& e, const std::string& w) { expect_box(bounding_box(e), {1, 2, 0}, {5, 6, 0}, w); }},
      {"mesh mirror_x reverses the faces", mesh, [](Entity& e) { mirror_x(e); },
       [&](const Entity& e, const std::string& w) {
         EXPECT_EQ(faces(e), reversed) << w;
         expect_near(e.get_if<Mesh>()->vertices[1], {-1, 0, 0}, w);
         // Edges name vertices by index, and the vertices keep their order, so neither the edges
         // nor their values need a change.
         EXPECT_EQ(e.get_if<Mesh>()->edges, (std::vector<MeshEdge>{MeshEdge{0, 1, 2.5}, MeshEdge{1, 2, std::nullopt}})) << w;
       }},
      {"mesh mirror_x twice restores it", mesh, [](Entity& e) { mirror_x(e); mirror_x(e); },
       [&](const Entity& e, const std::string& w) { EXPECT_TRUE(*e.get_if<Mesh>() == mesh) << w; }},
      {"mesh transform by a reflection keeps the faces", mesh,
       [](Entity& e) { transform(e, Matrix4::scaling(-1, 1, 1)); },
       [&](const Entity& e, const std::string& w) {
         // Moving the vertices through a reflection does not touch the windings unless a
         // reflecting operation asks for it.
         EXPECT_EQ(faces(e), kept) << w;
         expect_near(e.get_if<Mesh>()->vertices[3], {0, 1, 1}, w);
         expect_near(e.get_if<Mesh>()->vertices[2], {-1, 1, 0}, w);
       }},
      {"mesh reflecting identity only reverses the faces", mesh,
       [](Entity& e) { transform_reflecting(e, Matrix4{}); },
       [&](const Entity& e, const std::string& w) {
         EXPECT_EQ(faces(e), reversed) << w;
         // The vertices are compared exactly, so the identity must not introduce rounding.
         EXPECT_EQ(e.get_if<Mesh>()->vertices, mesh.vertices) << w;
       }},
      {"mesh box", mesh, [](Entity&) {},
       [](const Entity& e, const std::string& w) { expect_box(bounding_box(e), {0, 0, 0}, {1, 1, 1}, w); }},
      {"empty mesh: the zero box, moved or not", Mesh{}, [](Entity& e) { translate(e, {1, 2, 3}); },
       [](const Entity& e, const std::string& w) {
         EXPECT_TRUE(e.get_if<Mesh>()->vertices.empty()) << w;
         // Without a vertex to move, the offset must not turn the zero box into one at (1, 2, 3).
         expect_box(bounding_box(e), {0, 0, 0}, {0, 0, 0}, w);
       }},
  });
}

// Each box is checked against plain arithmetic on the record's fields. Several rows contain a NaN
// or no geometry at all, where the fallback differs by kind.
TEST(EntityBehavior, BoundingBoxesAgainstHandValues) {
  // An endless line is bounded by cutting it off at 1e10 along its direction: a ray on one side,
  // an xline on both.
  Ray ray = Ray::make({0, 0, 0}, {1, 0, 0});
  XLine xline = XLine::make({0, 0, 0}, {1, 0, 0});
  Line line;
  line.start = {3, 0, 5};
  // The y of the end is NaN, so the box takes y from the start alone and lies at 0.
  line.end = {1, kNaN, 2};
  Circle circle;
  circle.radius = 2;
  // The thickness raises the box along the normal, here z from 0 to 3.
  circle.thickness = 3;
  Arc quarter;  // radius 1, 0 to pi/2
  Arc right_half;
  // From 270 to 90 degrees the arc passes 0, so it reaches x = 1 and y from -1 to 1 but goes no
  // further left than x = 0. Looking at the end points alone would miss x = 1.
  right_half.start_angle = 3 * kPi / 2;
  right_half.end_angle = kPi / 2;
  Ellipse ellipse;
  ellipse.center = {0, 0, 5};
  ellipse.major_axis = {3, 0, 0};
  LwPolyline lw;
  lw.elevation = 5;
  lw.vertices = {{{0, 0}}, {{10, 0}}};
  Text text;
  text.value = "ab\xE4\xB8\xAD";  // two letters and U+4E2D: 2.2 units
  // The width is units times height times width factor, 2.2 * 2 * 1.5 = 6.6, so x runs from 1 to
  // 7.6.
  text.height = 2;
  text.width_factor = 1.5;
  text.insertion_point = {1, 2, 3};
  MText mtext;
  mtext.height = 2.5;
  Tolerance tolerance;
  tolerance.insertion_point = {1, 2, 3};
  tolerance.text_height = 2;
  // Two lines make 4 units of height about y = 2. The six characters, separator included, reach
  // 7.2 to the right of x = 1 and 0.72 to the left.
  tolerance.text = "ab^Jcd";
  Shape shape;
  shape.insertion_point = {1, 2, 3};
  shape.size = 2;
  // The shape is centred on its insertion point: 2 * 0.8 = 1.6 wide and 2 high, and its thickness
  // lifts the upper z to 3.5.
  shape.relative_x_scale = 0.8;
  shape.thickness = 0.5;
  Insert tilted;
  tilted.insert_point = {1, 2, 3};
  // The insertion point is in the OCS, and with the normal down (1, 2, 3) is the world point (-1,
  // 2, -3).
  tilted.normal = {0, 0, -1};
  DimensionOrdinate ordinate;
  ordinate.definition_point = {100, 100, 0};
  ordinate.feature_location = {1, 2, 0};
  ordinate.leader_endpoint = {4, -1, 0};
  Hatch hatch;
  hatch.elevation = 2;
  hatch.paths.resize(1);
  hatch.paths[0].edges.push_back(LineEdge{{0, 0}, {4, 1}});
  // The box takes in the whole circle about (4, 4), up to y = 5, although the arc from 0 to 1
  // radian ends at about 4.84. It may therefore be larger than the boundary.
  hatch.paths[0].edges.push_back(CircularArcEdge{{4, 4}, 1, 0, 1, true});
  Viewport viewport;
  viewport.center = {100, 50, 7};
  viewport.width = 40;
  viewport.height = 20;
  Region empty_region;
  // One wire without points: there is a wire to visit but no coordinate to use.
  empty_region.wires.resize(1);
  // A coordinate that is NaN in every wire point keeps the start values of a body's box.
  Body nan_body;
  nan_body.wires.resize(2);
  nan_body.wires[0].points = {{kNaN, 1, 2}};
  nan_body.wires[1].points = {{kNaN, -1, 5}};
  constexpr double kMaxReal = std::numeric_limits<double>::max();

  CheckBoxCases({
      {"ray", ray, {0, 0, 0}, {1e10, 0, 0}},
      {"xline", xline, {-1e10, 0, 0}, {1e10, 0, 0}},
      // A corrupted direction: the NaN far end gives way to the base point.
      {"ray with a NaN direction", Ray::make({2, 3, 4}, {kNaN, 1, 0}), {2, 3, 4}, {2, 1e10 + 3, 4}},
      {"line with a NaN", line, {1, 0, 2}, {3, 0, 5}},
      {"circle with thickness", circle, {-2, -2, 0}, {2, 2, 3}},
      {"quarter arc", quarter, {0, 0, 0}, {1, 1, 0}},
      {"right half arc", right_half, {0, -1, 0}, {1, 1, 0}},
      {"ellipse", ellipse, {-3, -3, 5}, {3, 3, 5}},
      {"lwpolyline", lw, {0, 0, 5}, {10, 0, 5}},
      {"empty lwpolyline", LwPolyline{}, {0, 0, 0}, {0, 0, 0}},
      {"text", text, {1, 2, 3}, {7.6, 4, 3}},
      {"mtext", mtext, {0, 0, 0}, {10, 5, 0}},
      {"tolerance", tolerance, {0.28, 0, 3}, {8.2, 4, 3}},
      {"shape", shape, {0.2, 1, 3}, {1.8, 3, 3.5}},
      {"insert with a flipped normal", tilted, {-1, 2, -3}, {-1, 2, -3}},
      {"ordinate dimension", Dimension{ordinate}, {1, -1, 0}, {4, 2, 0}},
      {"hatch", hatch, {0, 0, 2}, {5, 5, 2}},
      {"viewport", viewport, {80, 40, 0}, {120, 60, 0}},
      {"attribute definition without a default value: no width, whatever its tag",
       [] {
         AttributeDefinition d;
         d.tag = "LONG_TAG";
         d.prompt = "a long prompt";
         // With an empty value the box keeps the height of 2.5 above the insertion point and has
         // no width.
         d.insertion_point = {1, 1, 0};
         d.height = 2.5;
         return Boxed<AttributeDefinition>(d);
       }(),
       {1, 1, 0}, {1, 3.5, 0}},
      {"leader", leader_of(), {1, 2, 3}, {1, 2, 3}},
      {"empty leader", Boxed<Leader>(Leader{}), {0, 0, 0}, {0, 0, 0}},
      {"light: its position, whatever its target", light_of(), {1, 0, 0}, {1, 0, 0}},
      {"body whose x is NaN in every point", nan_body, {kMaxReal, -1, 2}, {-kMaxReal, 1, 5}},
  });
  const BoundingBox none = bounding_box(Entity(empty_region));
  // The box stays inverted, with min above max, so joining it to another changes nothing. A zero
  // box would instead pull the origin into the union.
  EXPECT_GT(none.min.x, none.max.x) << "a region without wire points leaves any union unchanged";
}

// Ties the measured values to their geometry and shows that a transform refreshes the stored one.
TEST(EntityBehavior, OrdinateMeasurementAndTextWidth) {
  DimensionOrdinate o;
  o.definition_point = {1, 1, 0};
  o.feature_location = {4, 5, 0};
  o.is_ordinate_type_x = true;
  // The feature is 3 away from the definition point in x and 4 in y; the flag decides which of the
  // two is measured.
  EXPECT_DOUBLE_EQ(o.measurement(), 3.0);
  o.is_ordinate_type_x = false;
  EXPECT_DOUBLE_EQ(o.measurement(), 4.0);
  // The measuring axis is the OCS X axis turned by -horizontal_direction.
  o.base.horizontal_direction = kPi / 2;
  // Turned by -90 degrees, the OCS Y axis points along world x, so the y type now measures the 3.
  EXPECT_NEAR(o.measurement(), 3.0, 1e-12);
  // A transform stores the measured value again.
  Entity e(Dimension{o});
  scale(e, 2);
  // The stored value started at its default and now holds 2 * 3 = 6, so it was computed from the
  // scaled points.
  EXPECT_NEAR(e.get_if<Dimension>()->base().actual_measurement, 6.0, 1e-12);
  DimensionAligned aligned;
  aligned.first_point = {0, 0, 0};
  aligned.second_point = {3, 4, 0};
  EXPECT_DOUBLE_EQ(Dimension{aligned}.measurement(), 5.0);
  DimensionAngular3Pt angle;
  angle.angle_vertex = {0, 0, 0};
  angle.first_point = {1, 0, 0};
  angle.second_point = {0, 1, 0};
  angle.definition_point = {1, 1, 0};
  // Angular dimensions measure in degrees, while the angles stored in the records are radians.
  EXPECT_NEAR(Dimension{angle}.measurement(), 90.0, 1e-9);
  EXPECT_DOUBLE_EQ(text_width_units(""), 0.0);
  // The two letters and the wide character add up to 2.2 units, the figure the text box above is
  // built on. The function counts characters, as three UTF-8 bytes make up the last one.
  EXPECT_NEAR(text_width_units("ab\xE4\xB8\xAD"), 2.2, 1e-12);
}

// The measured values of the sided, degenerate and near-meeting cases, by kind.
TEST(EntityBehavior, DimensionMeasurementsOfSidesAndDegenerateGeometry) {
  const double inf = std::numeric_limits<double>::infinity();
  DimensionLinear linear;
  linear.first_point = {0, 0, 0};
  linear.second_point = {3, 4, 0};
  // A linear dimension measures along its own rotation: of the difference (3, 4) it sees 3 at
  // angle 0 and 4 at a quarter turn, where an aligned one would give 5.
  EXPECT_NEAR(Dimension{linear}.measurement(), 3.0, 1e-12);
  linear.rotation = kPi / 2;
  EXPECT_NEAR(Dimension{linear}.measurement(), 4.0, 1e-12);
  linear.first_point.x = inf;
  EXPECT_EQ(Dimension{linear}.measurement(), 0.0) << "a value that is not finite becomes 0";

  DimensionOrdinate o;
  o.definition_point = {1, 1, 0};
  o.feature_location = {4, 6, 0};
  o.is_ordinate_type_x = true;
  EXPECT_NEAR(o.measurement(), 3.0, 1e-12);
  o.is_ordinate_type_x = false;
  EXPECT_NEAR(o.measurement(), 5.0, 1e-12);
  o.is_ordinate_type_x = true;
  o.base.horizontal_direction = 0.2;
  // The measuring axis is X turned by -0.2, that is (cos 0.2, -sin 0.2). Its product with the
  // difference (3, 5) is about 2.940 - 0.993 = 1.947. Turning the other way would add the two
  // terms.
  EXPECT_NEAR(o.measurement(), std::fabs(3 * std::cos(0.2) - 5 * std::sin(0.2)), 1e-12);
  EXPECT_NEAR(o.measurement(), 1.946853, 1e-6);

  struct ArcCase {
    double start, end, expected;
  };
  for (const ArcCase& c : {ArcCase{0, kPi / 2, kPi}, ArcCase{0, 0, kPi}, ArcCase{1, 1, kPi},
                           ArcCase{0, 2 * kPi, 4 * kPi}, ArcCase{0.5, 0.2, 2 * (2 * kPi - 0.3)}}) {
    DimensionArc arc;
    // The radius is the distance to the extension points, 2, so a quarter turn measures pi. Equal
    // parameters also give pi, the arc between the two extension points; a full range gives 4 pi;
    // and an end below the start wraps, 2 pi - 0.3 times 2.
    arc.center_point = {0, 0, 0};
    arc.first_extension_point = {2, 0, 0};
    arc.second_extension_point = {0, 2, 0};
    arc.arc_start_parameter = c.start;
    arc.arc_end_parameter = c.end;
    EXPECT_NEAR(Dimension{arc}.measurement(), c.expected, 1e-9) << c.start << " to " << c.end;
  }

  struct SideCase {
    Vector3 first, definition;
    double expected;
  };
  for (const SideCase& c : {SideCase{{1, 0, 0}, {1, 0.2, 0}, 45}, SideCase{{1, 0, 0}, {-1, 0.2, 0}, 135},
                            SideCase{{1, 0, 0}, {0, -1, 0}, 135}, SideCase{{0, 0, 0}, {1, 0.2, 0}, 0}}) {
    DimensionAngular3Pt a;
    // First and second point lie 45 degrees apart. A definition point between them selects 45; one
    // beyond, at (-1, 0.2) or (0, -1), selects the supplement of 135. A first point on the vertex
    // has no direction and gives 0.
    a.angle_vertex = {0, 0, 0};
    a.first_point = c.first;
    a.second_point = {1, 1, 0};
    a.definition_point = c.definition;
    EXPECT_NEAR(Dimension{a}.measurement(), c.expected, 1e-9)
        << "first (" << c.first.x << ") definition (" << c.definition.x << ", " << c.definition.y << ")";
  }
  DimensionAngular3Pt straight;
  straight.angle_vertex = {0, 0, 0};
  straight.first_point = {1, 0, 0};
  straight.second_point = {2, 0, 0};
  straight.definition_point = {1, 1, 0};
  // Both points lie in one direction from the vertex and the definition point is off that line, so
  // the angle between them, 0, turns into its supplement.
  EXPECT_NEAR(Dimension{straight}.measurement(), 180.0, 1e-9) << "collinear points on one side";

  // Two lines through the origin along (1, 0, 0) and (1, 1, 0); the side of the arc point decides.
  auto two_lines = [](double lift, const Vector3& arc_point) {
    DimensionAngular2Ln d;
    d.first_point = {0, 0, 0};
    d.second_point = {1, 0, 0};
    // Raises the whole second line by lift, so the two lines pass each other at that distance
    // instead of crossing.
    d.angle_vertex = {0, 0, lift};
    d.definition_point = {1, 1, lift};
    d.dimension_arc = arc_point;
    return Dimension{d}.measurement();
  };
  EXPECT_NEAR(two_lines(0, {1, 0.2, 0}), 45.0, 1e-9);
  EXPECT_NEAR(two_lines(0, {-1, 0.2, 0}), 135.0, 1e-9);
  // Without a common point there is no side to choose, and the plain angle of 45 is returned
  // although the arc point lies on the other side.
  EXPECT_NEAR(two_lines(2e-9, {-1, 0.2, 0}), 45.0, 1e-6) << "lines that do not meet within 1e-9";
  EXPECT_NEAR(two_lines(5e-10, {-1, 0.2, 0}), 135.0, 1e-6) << "lines that meet within 1e-9";
  DimensionAngular2Ln parallel;
  parallel.first_point = {0, 0, 0};
  parallel.second_point = {1, 0, 0};
  parallel.angle_vertex = {0, 1, 0};
  parallel.definition_point = {1, 1, 0};
  parallel.dimension_arc = {0.5, 0.5, 0};
  // Parallel lines do not meet either; their directions enclose 0.
  EXPECT_NEAR(Dimension{parallel}.measurement(), 0.0, 1e-12);

  // The ordinate box leaves its definition point out; the arc box takes both leader points.
  DimensionOrdinate boxed;
  boxed.definition_point = {-50, -50, 0};
  boxed.feature_location = {1, 2, 0};
  boxed.leader_endpoint = {3, 4, 0};
  expect_box(bounding_box(Entity(Dimension{boxed})), {1, 2, 0}, {3, 4, 0}, "ordinate");
  DimensionArc leadered;
  // The flag is off, yet both leader points are in the expected box, so the box does not look at
  // the flag.
  leadered.has_leader = false;
  leadered.first_leader_point = {-7, 0, 0};
  leadered.second_leader_point = {0, 9, 0};
  expect_box(bounding_box(Entity(Dimension{leadered})), {-7, 0, 0}, {0, 9, 0}, "arc without a leader");
}

// Each kind carries its points, its OCS point and its OCS angles into the new plane
// and measures itself again; an ordinate dimension keeps its angles by its own axis.
TEST(EntityBehavior, DimensionTransformsCarryAnglesAndMeasureAgain) {
  DimensionAligned aligned;
  aligned.first_point = {0, 0, 0};
  aligned.second_point = {3, 4, 0};
  aligned.definition_point = {3, 4, 0};
  // The same 0.3 in each angle field makes it easy to see which of them an edit has changed.
  aligned.base.text_rotation = 0.3;
  aligned.base.horizontal_direction = 0.3;
  aligned.base.insertion_rotation = 0.3;
  aligned.ext_line_rotation = 0.3;
  {
    Entity e(Dimension{aligned});
    rotate(e, {0, 0, 1}, kPi / 2);
    const auto& d = std::get<DimensionAligned>(e.get_if<Dimension>()->kind);
    // (3, 4) turned by 90 degrees is (-4, 3), and the three angles of the base grow by the same
    // quarter turn.
    expect_near(d.second_point, {-4, 3, 0}, "aligned second point turned");
    EXPECT_NEAR(d.base.text_rotation, 0.3 + kPi / 2, 1e-12);
    EXPECT_NEAR(d.base.horizontal_direction, 0.3 + kPi / 2, 1e-12);
    EXPECT_NEAR(d.base.insertion_rotation, 0.3 + kPi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(d.ext_line_rotation, 0.3) << "an aligned dimension keeps its extension line angle";
    expect_near(d.base.normal, {0, 0, 1}, "aligned normal");
    // The definition point is stored twice, in the kind and in its base, and an edit must keep the
    // two equal.
    EXPECT_EQ(d.base.definition_point, d.definition_point);
    EXPECT_NEAR(d.base.actual_measurement, 5.0, 1e-12);
  }
  {
    Entity e(Dimension{aligned});
    mirror_x(e);
    const auto& d = std::get<DimensionAligned>(e.get_if<Dimension>()->kind);
    // As with a text, a direction at 0.3 comes to pi - 0.3 in the mirror while the normal stays
    // up.
    EXPECT_NEAR(d.base.text_rotation, kPi - 0.3, 1e-12);
    EXPECT_NEAR(d.base.horizontal_direction, kPi - 0.3, 1e-12);
    EXPECT_NEAR(d.base.insertion_rotation, kPi - 0.3, 1e-12);
    EXPECT_DOUBLE_EQ(d.ext_line_rotation, 0.3);
    EXPECT_NEAR(d.base.normal.z, 1.0, 1e-12);
    EXPECT_NEAR(d.base.actual_measurement, 5.0, 1e-12);
  }
  {
    Entity e(Dimension{aligned});
    scale(e, 2);
    const auto& d = std::get<DimensionAligned>(e.get_if<Dimension>()->kind);
    // The distance is measured again after the scale, 2 * 5 = 10, and a uniform scale turns no
    // angle.
    EXPECT_NEAR(d.base.actual_measurement, 10.0, 1e-12);
    EXPECT_NEAR(d.base.text_rotation, 0.3, 1e-12);
  }
  {
    // A move carries the points and the text's middle point; the insertion point (in
    // the OCS), the angles and the stored measurement stay.
    DimensionAligned moved = aligned;
    moved.base.text_middle_point = {1, 1, 0};
    moved.base.insertion_point = {7, 8, 9};
    // Deliberately not the real length of 5, so that a move which measured again would replace it
    // and be noticed.
    moved.base.actual_measurement = 42.0;
    Entity e(Dimension{moved});
    translate(e, {10, 20, 30});
    const auto& d = std::get<DimensionAligned>(e.get_if<Dimension>()->kind);
    EXPECT_EQ(d.first_point, (Vector3{10, 20, 30}));
    EXPECT_EQ(d.second_point, (Vector3{13, 24, 30}));
    EXPECT_EQ(d.definition_point, (Vector3{13, 24, 30}));
    EXPECT_EQ(d.base.definition_point, d.definition_point);
    EXPECT_EQ(d.base.text_middle_point, (Vector3{11, 21, 30}));
    EXPECT_EQ(d.base.insertion_point, (Vector3{7, 8, 9}));
    EXPECT_EQ(d.base.text_rotation, 0.3);
    EXPECT_EQ(d.base.actual_measurement, 42.0) << "a move changes no measured value";
    // Measured on demand, the moved dimension still gives 5: only the stored value is left as it
    // was.
    EXPECT_DOUBLE_EQ(Dimension{d}.measurement(), 5.0);
  }
  {
    DimensionAligned lifted = aligned;
    lifted.base.insertion_point = {3, 4, 0};
    Entity e(Dimension{lifted});
    rotate(e, {1, 0, 0}, kPi / 2);
    const auto& b = e.get_if<Dimension>()->base();
    expect_near(b.normal, {0, -1, 0}, "normal turned about X");
    // The plane turns upright and its axes turn with it, so the coordinates within it remain (3,
    // 4, 0).
    expect_near(b.insertion_point, {3, 4, 0}, "the OCS insertion point keeps its coordinates");
  }
  DimensionLinear linear;
  linear.first_point = {0, 0, 0};
  linear.second_point = {3, 4, 0};
  linear.rotation = 0.3;
  linear.ext_line_rotation = 0.3;
  {
    Entity e(Dimension{linear});
    rotate(e, {0, 0, 1}, kPi / 2);
    const auto& d = std::get<DimensionLinear>(e.get_if<Dimension>()->kind);
    EXPECT_NEAR(d.rotation, 0.3 + kPi / 2, 1e-12);
    // Here the extension line angle turns with the dimension, while the aligned kind keeps it at
    // 0.3.
    EXPECT_NEAR(d.ext_line_rotation, 0.3 + kPi / 2, 1e-12);
    // The measuring direction turns together with the points, so the projected length does not
    // change.
    EXPECT_NEAR(d.base.actual_measurement, Dimension{linear}.measurement(), 1e-12);
  }
  DimensionRadius radius;
  radius.angle_vertex = {1, 0, 0};
  radius.definition_point = {4, 4, 0};
  radius.leader_length = 1.5;
  {
    Entity e(Dimension{radius});
    scale(e, 2);
    const auto& d = std::get<DimensionRadius>(e.get_if<Dimension>()->kind);
    EXPECT_DOUBLE_EQ(d.leader_length, 1.5);
    // From (1, 0) to (4, 4) is 5, doubled to 10. The leader length is a setting and stays 1.5.
    EXPECT_NEAR(d.base.actual_measurement, 10.0, 1e-12);
  }
  DimensionOrdinate ordinate;
  ordinate.definition_point = {1, 1, 0};
  ordinate.feature_location = {4, 6, 0};
  ordinate.leader_endpoint = {4, 8, 0};
  ordinate.is_ordinate_type_x = true;
  ordinate.base.horizontal_direction = 0.2;
  ordinate.base.text_rotation = 0.3;
  ordinate.base.insertion_rotation = 0.7;
  const double before = ordinate.measurement();
  {
    Entity e(Dimension{ordinate});
    rotate(e, {0, 0, 1}, kPi / 2);
    const auto& d = std::get<DimensionOrdinate>(e.get_if<Dimension>()->kind);
    // The ordinate axis is X turned by minus this angle, so turning the geometry by +90 degrees
    // lowers the angle by 90. Text rotation and insertion rotation stay as they were.
    EXPECT_NEAR(d.base.horizontal_direction, 0.2 - kPi / 2, 1e-12);
    EXPECT_NEAR(d.base.text_rotation, 0.3, 1e-12);
    EXPECT_DOUBLE_EQ(d.base.insertion_rotation, 0.7);
    EXPECT_NEAR(d.base.actual_measurement, before, 1e-12);
    EXPECT_TRUE(d.is_ordinate_type_x);
  }
  {
    Entity e(Dimension{ordinate});
    mirror_x(e);
    const auto& d = std::get<DimensionOrdinate>(e.get_if<Dimension>()->kind);
    // The axis at -0.2 is mirrored to pi + 0.2, and the angle, being its negative, becomes pi -
    // 0.2 within a full turn. The text rotation only changes sign.
    EXPECT_NEAR(d.base.horizontal_direction, kPi - 0.2, 1e-12);
    EXPECT_NEAR(d.base.text_rotation, -0.3, 1e-12);
  }
  {
    Entity e(Dimension{ordinate});
    // Everything in the plane collapses onto one point. No new axis can be derived, so normal and
    // angles stay, and the measured value becomes 0.
    scale_xyz(e, {0, 0, 1});
    const auto& d = std::get<DimensionOrdinate>(e.get_if<Dimension>()->kind);
    expect_near(d.base.normal, {0, 0, 1}, "a degenerate matrix keeps the normal");
    EXPECT_DOUBLE_EQ(d.base.horizontal_direction, 0.2);
    EXPECT_DOUBLE_EQ(d.base.text_rotation, 0.3);
    EXPECT_DOUBLE_EQ(d.base.actual_measurement, 0.0);
  }
  DimensionArc arc;
  arc.center_point = {0, 0, 0};
  arc.first_extension_point = {2, 0, 0};
  arc.second_extension_point = {0, 2, 0};
  arc.arc_start_parameter = 0.0;
  arc.arc_end_parameter = kPi / 2;
  {
    Entity e(Dimension{arc});
    rotate(e, {0, 0, 1}, 1.0);
    scale(e, 3);
    const auto& d = std::get<DimensionArc>(e.get_if<Dimension>()->kind);
    EXPECT_DOUBLE_EQ(d.arc_start_parameter, 0.0);
    EXPECT_DOUBLE_EQ(d.arc_end_parameter, kPi / 2);
    // The parameters are relative to the arc and stay through turn and scale. The radius grows
    // from 2 to 6, so the value is 6 * pi / 2.
    EXPECT_NEAR(d.base.actual_measurement, 6.0 * kPi / 2, 1e-9);
  }
}

// A table is boxed and moved as its grid: columns along its direction, rows along
// direction x normal; a reflection turns the row side, scaling takes the x factor.
TEST(EntityBehavior, TableGridBoxesAndEdits) {
  Table grid;
  // Columns of 10 and 20 and two rows of 5 make a grid 30 wide and 10 high.
  for (double w : {10.0, 20.0}) {
    TableColumn c;
    c.width = w;
    grid.columns.push_back(c);
  }
  for (int i = 0; i < 2; ++i) {
    TableRow r;
    r.height = 5;
    TableCell cell;
    CellStyle style;
    // A text height in the cell style shows later that scaling a table does not scale its texts.
    style.text_height = 0.25;
    cell.style = style;
    r.cells.push_back(cell);
    grid.rows.push_back(r);
  }
  Table unset = grid;
  // Zero vectors are read as the x axis and the z axis when the box is computed, but the record
  // keeps them as zero.
  unset.horizontal_direction = {0, 0, 0};
  unset.normal = {0, 0, 0};
  Table parallel = grid;
  // Direction and normal coincide, so their cross product is zero and gives no row direction; the
  // rows then fall back to -y. The columns run along z.
  parallel.horizontal_direction = {0, 0, 1};
  Table empty;
  empty.insertion_point = {4, 5, 6};
  // The rows' direction is the horizontal direction cross the normal, (1, 0, 0) x (0, 0, 1) = (0,
  // -1, 0). mirror_x reverses the first factor and mirror_z the second, so the rows run up in
  // both; mirror_y leaves both factors and the grid keeps its box.
  const struct {
    std::string name;
    Table table;
    std::function<void(Entity&)> edit;
    Vector3 lo, hi;
  } cases[] = {
      {"grid", grid, [](Entity&) {}, {0, -10, 0}, {30, 0, 0}},
      {"zero direction and normal", unset, [](Entity&) {}, {0, -10, 0}, {30, 0, 0}},
      {"direction along the normal: rows go down", parallel, [](Entity&) {}, {0, -10, 0}, {0, 0, 30}},
      {"no rows or columns", empty, [](Entity&) {}, {4, 5, 6}, {4, 5, 6}},
      {"scale 2", grid, [](Entity& e) { scale(e, 2); }, {0, -20, 0}, {60, 0, 0}},
      {"scale_xyz (1, 3, 1): the x factor only", grid, [](Entity& e) { scale_xyz(e, {1, 3, 1}); }, {0, -10, 0},
       {30, 0, 0}},
      {"mirror_x: the rows run up", grid, [](Entity& e) { mirror_x(e); }, {-30, 0, 0}, {0, 10, 0}},
      {"mirror_y", grid, [](Entity& e) { mirror_y(e); }, {0, -10, 0}, {30, 0, 0}},
      {"mirror_z", grid, [](Entity& e) { mirror_z(e); }, {0, 0, 0}, {30, 10, 0}},
      {"translate", grid, [](Entity& e) { translate(e, {1, 2, 3}); }, {1, -8, 3}, {31, 2, 3}},
  };
  for (const auto& c : cases) {
    Entity e(c.table);
    c.edit(e);
    expect_box(bounding_box(e), c.lo, c.hi, c.name);
    const Table& t = *e.get_if<Table>();
    const Vector3& x = t.horizontal_direction;
    // Edits leave the direction at unit length, even after scale 2, except that a zero direction
    // stays zero.
    EXPECT_NEAR(std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z), c.name == "zero direction and normal" ? 0.0 : 1.0, 1e-12) << c.name;
    for (const TableRow& r : t.rows) EXPECT_DOUBLE_EQ(r.cells[0].style->text_height, 0.25) << c.name;
  }
  Entity moved(grid);
  // The grid itself serves as the expected value from here on: scaled about the origin with an x
  // factor of 1 it does not change, so only the later move shows.
  grid.insertion_point = {0, 2, 0};
  scale_xyz(moved, {1, 3, 1});
  translate(moved, {0, 2, 0});
  EXPECT_EQ(*moved.get_if<Table>(), grid) << "scale_xyz from the origin moves nothing else";
  Entity tall(Table{});
  tall.get_if<Table>()->insertion_point = {1, 2, 0};
  scale_xyz(tall, {1, 3, 1});
  // Off the origin, the insertion point follows the whole matrix, 2 * 3 = 6 in y, although the
  // grid's size takes the x factor alone.
  expect_near(tall.get_if<Table>()->insertion_point, {1, 6, 0}, "scale_xyz moves the insertion point's y by 3");
  Entity flipped(grid);
  mirror_x(flipped);
  expect_near(flipped.get_if<Table>()->horizontal_direction, {-1, 0, 0}, "mirror_x direction");
  expect_near(flipped.get_if<Table>()->normal, {0, 0, 1}, "mirror_x normal");
}

// Follows the handles listed in the model space record to their entities and joins their boxes.
TEST(EntityBehavior, ModelExtentsUniteModelSpaceBoxes) {
  CadDocument doc = new_default_document();
  Line a;
  a.common.handle = 0x500;
  a.start = {1, 2, 0};
  a.end = {5, 3, 0};
  Point c;
  c.common.handle = 0x501;
  // The point's z is NaN, so the joined box takes its z from the line alone.
  c.location = {-1, -1, kNaN};
  doc.add_entity(Entity(a));
  doc.add_entity(Entity(c));
  BlockRecord* model = doc.block_records.get("*Model_Space");
  ASSERT_NE(model, nullptr);
  // The list is replaced as a whole. A handle without an entity must be passed over and not end
  // the search, as the point after it still has to count.
  model->entity_handles = {0x500, 0x777, 0x501};  // 0x777 is not in the document
  const std::optional<BoundingBox> ext = model_space_extents(doc);
  ASSERT_TRUE(ext.has_value());
  expect_box(*ext, {-1, -1, 0}, {5, 3, 0}, "union with a NaN component");
  model->entity_handles.clear();
  // With no entity listed the result is no value at all, which callers can tell apart from a box
  // at the origin.
  EXPECT_FALSE(model_space_extents(doc).has_value());
}

// Extended entities: every operation moves the anchor points by the image of the
// origin alone; nothing turns, scales or mirrors them.
TEST(EntityBehavior, ExtendedEntitiesMoveByTheImageOfTheOrigin) {
  // At the origin only the last column counts: (2, 4, 6) divided by w = 2 is (1, 2, 3), the offset
  // expected for this matrix.
  Matrix4 projective;  // last column (2, 4, 6, 2)
  projective.m[3] = 2.0;
  projective.m[7] = 4.0;
  projective.m[11] = 6.0;
  projective.m[15] = 2.0;
  struct Case {
    const char* what;
    std::function<void(Entity&)> op;
    // The image of the origin. Rotations, scales and axis mirrors keep the origin, so the offset
    // is zero; scaling by 2 about (1, 1, 1) takes it to -1 in each coordinate, and the mirrors in
    // z = 5 and y = 2 take it to 10 and 4.
    Vector3 t;
  } cases[] = {
      {"rotate", [](Entity& e) { rotate(e, {0, 0, 1}, 1.1); }, {}},
      {"scale", [](Entity& e) { scale(e, 3.0); }, {}},
      {"scale_xyz", [](Entity& e) { scale_xyz(e, {2, 3, 4}); }, {}},
      {"mirror_x", [](Entity& e) { mirror_x(e); }, {}},
      {"mirror_y", [](Entity& e) { mirror_y(e); }, {}},
      {"mirror_z", [](Entity& e) { mirror_z(e); }, {}},
      {"transform", [&](Entity& e) { transform(e, projective); }, {1, 2, 3}},
      {"rotation matrix", [](Entity& e) { transform(e, Matrix4::rotation({1, 0, 0}, 0.7)); }, {}},
      {"scale_about", [](Entity& e) { scale_about(e, {2, 2, 2}, {1, 1, 1}); }, {-1, -1, -1}},
      {"mirror_about_plane", [](Entity& e) { mirror_about_plane(e, {0, 0, 5}, {0, 0, 3}); }, {0, 0, 10}},
      {"mirror_about_line", [](Entity& e) { mirror_about_line(e, {0, 2, 0}, {5, 2, 0}); }, {0, 4, 0}},
      {"mirror_about_vertical_line", [](Entity& e) { mirror_about_line(e, {1, 1, 0}, {1, 1, 5}); }, {}},
  };
  ArcAlignedTextData arc;
  arc.center = {1, 2, 3};
  arc.radius = 4.0;
  PointCloudExData cloud;
  cloud.ucs_origin = {10, 0, 0};
  cloud.ucs_x_direction = {0, 2, 0};  // used as stored
  cloud.extents_min = {0, 0, 0};
  // In world terms the local x of 1 reaches 2 along y, as the direction is not normalised, and the
  // local y adds 1 more. The box is therefore 3 high in y and 1 in z.
  cloud.extents_max = {1, 1, 1};
  SectionObjectData section;
  // The second vertex has no usable y, so the box lies at y = 0. The top height of 7 does not
  // enter it either: z runs from 0 to 1.
  section.vertices = {{0, 0, 0}, {4, kNaN, 1}};
  section.vertical_direction = {0, 0, 1};
  section.top_height = 7.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh entities, so offsets do not add up from one operation to the
    // next.
    Entity a{ExtendedEntity{{}, arc}};
    c.op(a);
    const auto& moved = std::get<ArcAlignedTextData>(a.get_if<ExtendedEntity>()->data);
    expect_near(moved.center, arc.center + c.t, "arc centre");
    // The radius stays 4 even under the scale by 3, as only the anchor point is written.
    EXPECT_EQ(moved.radius, 4.0);
    Entity p{ExtendedEntity{{}, cloud}};
    c.op(p);
    const auto& pc = std::get<PointCloudExData>(p.get_if<ExtendedEntity>()->data);
    expect_near(pc.ucs_origin, cloud.ucs_origin + c.t, "cloud origin");
    // The extents are relative to the cloud's own origin. Moving them as well would count the
    // offset twice.
    EXPECT_EQ(pc.extents_max, cloud.extents_max);
    EXPECT_EQ(pc.ucs_x_direction, cloud.ucs_x_direction);
    expect_box(bounding_box(p), Vector3{10, 0, 0} + c.t, Vector3{10, 3, 1} + c.t, "cloud box");
    Entity s{ExtendedEntity{{}, section}};
    c.op(s);
    const auto& sec = std::get<SectionObjectData>(s.get_if<ExtendedEntity>()->data);
    EXPECT_EQ(sec.vertical_direction, section.vertical_direction);
    EXPECT_EQ(sec.top_height, 7.0);
    expect_box(bounding_box(s), Vector3{0, 0, 0} + c.t, Vector3{4, 0, 1} + c.t, "section box");
    Entity camera{ExtendedEntity{{}, CameraData{0x2A}}};
    c.op(camera);
    // A camera holds just a handle to its view and no anchor point, so its box is the zero box
    // after each operation.
    expect_box(bounding_box(camera), {}, {}, "camera box");
    EXPECT_EQ(std::get<CameraData>(camera.get_if<ExtendedEntity>()->data).view_handle, 0x2Au);
  }
  // The type name is that of the wrapper and does not depend on the data it holds.
  EXPECT_EQ(entity_type(Entity{ExtendedEntity{{}, ProxyEntityData{}}}), "EXTENDED_ENTITY");
}

}  // namespace
}  // namespace dwgforge::entities
