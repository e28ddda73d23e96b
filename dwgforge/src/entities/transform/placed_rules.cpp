// Splines, helices, leaders, multilines, raster images, underlays, viewports,
// lights, section symbols and view borders.
#include <cmath>
#include <limits>

#include "entities/transform/kind_rules.h"

namespace dwgforge::entities::kinds {
namespace {

using lumetra::base::Dot;
using lumetra::base::Length;

// The length factor of tolerances: the common column length when the columns of L
// are orthogonal, else the Frobenius norm.
double tolerance_factor(const Matrix4& t) {
  // The three columns are the images of the unit axes, read from a row-major matrix, so entries
  // outside the 3x3 linear part have no influence on the factor.
  const auto& m = t.m;
  const Vector3 c0{m[0], m[4], m[8]}, c1{m[1], m[5], m[9]}, c2{m[2], m[6], m[10]};
  // With orthogonal columns of unequal length the largest one is the result: a scale by 2, 3 and 5
  // along the axes gives 5.
  const double tmax = std::max({Length(c0), Length(c1), Length(c2)});
  // Dot products grow with the square of the column lengths, so the threshold does too: columns of
  // length 2 are compared with 4e-12. An all-zero matrix gives the threshold 0, passes the test
  // and returns 0.
  const double e = tmax * tmax * 1e-12;
  if (std::fabs(Dot(c0, c1)) <= e && std::fabs(Dot(c0, c2)) <= e && std::fabs(Dot(c1, c2)) <= e) return tmax;
  // Shearing x by y with factor 1 gives the columns (1,0,0), (1,1,0) and (0,0,1), and the result
  // is sqrt(1 + 2 + 1) = 2. No vector is stretched by more than this norm. A NaN column also ends
  // here, because its comparisons above are false, and the result is then NaN.
  return std::sqrt(Dot(c0, c0) + Dot(c1, c1) + Dot(c2, c2));
}

Vector2 carry_plan(const Matrix4& m, const Vector2& p) {
  // The plan point enters at z = 0 and the height of its image is dropped, so a matrix that tilts
  // the plan yields the projection of the result onto it.
  const Vector3 q = transform_point(m, {p.x, p.y, 0.0});
  return {q.x, q.y};
}

}  // namespace

// Spline: the box of its control points, else of its fit points.
BoundingBox box(const Spline& r) {
  BoxBuilder b;
  // With positive weights the curve stays within the hull of its control points, so their box
  // encloses it and may be larger. Between fit points the curve can bulge past the box.
  for (const Vector3& p : r.control_points.empty() ? r.fit_points : r.control_points) b.add(p);
  return b.box();
}
// Tangents, normal and tolerances do not depend on position, so a shift leaves them alone.
void translate(Spline& r, const Vector3& d) {
  for (Vector3& p : r.control_points) p = p + d;
  for (Vector3& p : r.fit_points) p = p + d;
}
void transform(Spline& r, const Matrix4& m) {
  for (Vector3& p : r.control_points) p = transform_point(m, p);
  for (Vector3& p : r.fit_points) p = transform_point(m, p);
  // The tangents take the linear part without being normalised, so their length grows with the
  // curve and the translation does not reach them.
  r.begin_tangent = m.apply_linear(r.begin_tangent);
  r.end_tangent = m.apply_linear(r.end_tangent);
  // Both tolerances are lengths in drawing units and must grow with the points: a uniform scale by
  // 2 turns 1e-7 into 2e-7.
  const double s = tolerance_factor(m);
  r.control_tolerance *= s;
  r.fit_tolerance *= s;
  r.normal = transform_normal(m, r.normal);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Spline)

BoundingBox box(const Helix& r) { return box(r.spline); }
// The curve and the data that define it are stored side by side. They have to move together, since
// box reads the spline alone and would not reveal a difference.
void translate(Helix& r, const Vector3& d) {
  translate(r.spline, d);
  r.axis_base_point = r.axis_base_point + d;
  r.start_point = r.start_point + d;
}
void transform(Helix& r, const Matrix4& m) {
  // A unit axis makes the length of its image the stretch along the axis. The two points are
  // copied because the radius below needs their old difference after both fields have been
  // overwritten.
  const Vector3 axis = lumetra::base::Normalized(r.axis_vector);
  const Vector3 base = r.axis_base_point, start = r.start_point;
  transform(r.spline, m);
  r.axis_base_point = transform_point(m, base);
  r.start_point = transform_point(m, start);
  const Vector3 v = m.apply_linear(axis);
  // For a stored axis (0,0,5) and a scale by 3 along z the image of the unit axis is (0,0,3): the
  // stretch is 3, a turn height of 2 becomes 6 and the stored axis is (0,0,1).
  const double stretch = Length(v);
  r.axis_vector = lumetra::base::Normalized(v);
  // The old radius is not read: it is replaced by the length of the carried vector from base to
  // start point, so an offset of the start point along the axis would count as well. Base (0,0,0),
  // start (2,0,0) and a scale of x by 3 give 6.
  r.radius = Length(m.apply_linear(start - base));
  r.turn_height *= stretch;
  // Reversing orientation turns a right-handed coil into a left-handed one. Since this is decided
  // here by the determinant, reflect needs no step of its own.
  if (m.linear_determinant() < 0.0) r.handedness = !r.handedness;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Helix)

BoundingBox box(const Leader& r) {
  // The box covers the vertices alone; neither of the two offsets widens it.
  BoxBuilder b;
  for (const Vector3& p : r.vertices) b.add(p);
  return b.box();
}
void translate(Leader& r, const Vector3& d) {
  for (Vector3& p : r.vertices) p = p + d;
  r.block_offset = r.block_offset + d;
  r.annotation_offset = r.annotation_offset + d;
}
void transform(Leader& r, const Matrix4& m) {
  for (Vector3& p : r.vertices) p = transform_point(m, p);
  r.block_offset = transform_point(m, r.block_offset);
  r.annotation_offset = transform_point(m, r.annotation_offset);
  r.normal = transform_direction(m, r.normal);
  r.horizontal_direction = transform_direction(m, r.horizontal_direction);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Leader)

BoundingBox box(const MLine& r) {
  // Vertex positions alone count. The miter directions and the start point are not read, so
  // parallel lines drawn beside the vertices can lie outside this box.
  BoxBuilder b;
  for (const MLineVertex& v : r.vertices) b.add(v.position);
  return b.box();
}
void translate(MLine& r, const Vector3& d) {
  r.start_point = r.start_point + d;
  for (MLineVertex& v : r.vertices) v.position = v.position + d;
}
void transform(MLine& r, const Matrix4& m) {
  // The start point is stored apart from the vertex list, so it is moved separately here and in
  // translate to keep the two in step.
  r.start_point = transform_point(m, r.start_point);
  for (MLineVertex& v : r.vertices) {
    v.position = transform_point(m, v.position);
    v.direction = transform_direction(m, v.direction);
    v.miter = transform_direction(m, v.miter);
  }
  r.normal = transform_direction(m, r.normal);
}
DWGFORGE_REFLECT_AS_TRANSFORM(MLine)

BoundingBox frame_box(const Vector3& p, const Vector3& u_vector, const Vector3& v_vector, const Vector2& size) {
  // One pixel vector times the pixel count gives a whole edge. With p = (10,0,0), vectors
  // (0.5,0,0) and (0,0.5,0) and a size of 200 by 100, the corners run from (10,0,0) to (110,50,0).
  // All four are added because the vectors may be turned or skewed.
  const Vector3 u = size.x * u_vector, v = size.y * v_vector;
  BoxBuilder b;
  for (const Vector3& c : {p, p + u, p + u + v, p + v}) b.add(c);
  return b.box();
}
// The pixel count stays as it is, so scale, turn, shear and mirroring all have to go into the two
// vectors, which need not stay perpendicular.
void transform_frame(const Matrix4& m, Vector3& p, Vector3& u_vector, Vector3& v_vector) {
  p = transform_point(m, p);
  u_vector = m.apply_linear(u_vector);
  v_vector = m.apply_linear(v_vector);
}

BoundingBox box(const RasterImage& r) { return frame_box(r.insertion_point, r.u_vector, r.v_vector, r.size); }
void translate(RasterImage& r, const Vector3& d) { r.insertion_point = r.insertion_point + d; }
void transform(RasterImage& r, const Matrix4& m) { transform_frame(m, r.insertion_point, r.u_vector, r.v_vector); }
DWGFORGE_REFLECT_AS_TRANSFORM(RasterImage)

// Underlay: the clip outline placed in the plan at the insertion point's height.
BoundingBox box(const Underlay& r) {
  // Without a clip outline there is no extent to measure, so the box shrinks to the insertion
  // point.
  if (r.clip_boundary_vertices.empty()) return {r.insertion_point, r.insertion_point};
  const Vector3 p = r.insertion_point;
  const double c = std::cos(r.rotation), s = std::sin(r.rotation);
  BoxBuilder b;
  for (const Vector2& v : r.clip_boundary_vertices) {
    // Scaling comes before the turn, which matters when the two scales differ. Vertex (2,1) with
    // scales 3 and 1, a quarter turn and insertion point (10,0,4) becomes a = 6, bb = 1 and lands
    // at (9,6,4).
    const double a = v.x * r.x_scale, bb = v.y * r.y_scale;
    b.add({p.x + a * c - bb * s, p.y + a * s + bb * c, p.z});
  }
  return b.box();
}
void translate(Underlay& r, const Vector3& d) { r.insertion_point = r.insertion_point + d; }
void transform(Underlay& r, const Matrix4& m) {
  r.insertion_point = transform_point(m, r.insertion_point);
  r.normal = transform_direction(m, r.normal);
  // One factor serves all three scales, so their ratio survives a matrix that stretches the axes
  // unequally.
  const double k = length_factor(m);
  r.x_scale *= k;
  r.y_scale *= k;
  r.z_scale *= k;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Underlay)

// Viewport: the window rectangle at z = 0, corners not reordered.
BoundingBox box(const Viewport& r) {
  // Center (5,4), width 4 and height 2 give (3,3,0) to (7,5,0). The height of the center is not
  // used.
  return {{r.center.x - r.width / 2.0, r.center.y - r.height / 2.0, 0.0},
          {r.center.x + r.width / 2.0, r.center.y + r.height / 2.0, 0.0}};
}
void translate(Viewport& r, const Vector3& d) { r.center = r.center + d; }
void transform(Viewport& r, const Matrix4& m) {
  // The window is kept as center, width and height, so its sides stay parallel to the axes: the
  // matrix can move and resize it but not turn it.
  const double k = length_factor(m);
  r.width *= k;
  r.height *= k;
  r.view_direction = transform_direction(m, r.view_direction);
  r.ucs_x_axis = transform_direction(m, r.ucs_x_axis);
  r.ucs_y_axis = transform_direction(m, r.ucs_y_axis);
  r.center = transform_point(m, r.center);
  r.ucs_origin = transform_point(m, r.ucs_origin);
  r.view_target = transform_point(m, r.view_target);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Viewport)

BoundingBox box(const Light& r) { return {r.position, r.position}; }
// Moving the target along with the position keeps the direction of the light.
void translate(Light& r, const Vector3& d) {
  r.position = r.position + d;
  r.target = r.target + d;
}
void transform(Light& r, const Matrix4& m) {
  r.position = transform_point(m, r.position);
  r.target = transform_point(m, r.target);
}
// A mirror in a coordinate plane negates that one coordinate of both points and
// leaves the other two as they are: through the matrix an infinite coordinate would
// turn the whole point NaN (0 times infinity) and a zero would lose its sign.
void reflect(Light& r, const Matrix4& m, Reflection why) {
  if (why != Reflection::AxisMirror) return transform(r, m);
  const auto& d = m.m;
  // Only the signs on the diagonal are read, so an axis mirror must come as a plain diagonal
  // matrix without translation. With the diagonal (-1,1,1), the point (3,0,inf) becomes
  // (-3,0,inf).
  for (Vector3* p : {&r.position, &r.target}) {
    if (d[0] < 0.0) p->x = -p->x;
    if (d[5] < 0.0) p->y = -p->y;
    if (d[10] < 0.0) p->z = -p->z;
  }
}

BoundingBox box(const SectionSymbol& r) {
  BoxBuilder b;
  for (const SectionSymbolPoint& p : r.points) b.add(p.point);
  // The two ends stand in, at height 0, only when the points have put nothing in the box;
  // otherwise they do not widen it.
  if (b.empty()) {
    b.add({r.end_a[0], r.end_a[1], 0.0});
    b.add({r.end_b[0], r.end_b[1], 0.0});
  }
  return b.box();
}
void translate(SectionSymbol& r, const Vector3& d) {
  // The label offset is relative to its point and follows without being changed.
  for (SectionSymbolPoint& p : r.points) p.point = p.point + d;
  for (auto* end : {&r.end_a, &r.end_b}) {
    (*end)[0] += d.x;
    (*end)[1] += d.y;
  }
}
void transform(SectionSymbol& r, const Matrix4& m) {
  for (SectionSymbolPoint& p : r.points) {
    // The label is carried as a point of its own and made relative again, which cancels the
    // translation. With a scale by 2 and a shift of (5,0,0), point (1,0,0) goes to (7,0,0), its
    // label at (2,1,0) goes to (9,2,0), and the offset becomes (2,2,0). Both images are taken
    // before the point is overwritten.
    const Vector3 at = transform_point(m, p.point);
    const Vector3 label = transform_point(m, p.point + p.label_offset);
    p.point = at;
    p.label_offset = label - at;
  }
  for (auto* end : {&r.end_a, &r.end_b}) {
    const Vector2 q = carry_plan(m, {(*end)[0], (*end)[1]});
    *end = {q.x, q.y};
  }
}
DWGFORGE_REFLECT_AS_TRANSFORM(SectionSymbol)

BoundingBox box(const ViewBorder& r) { return {{r.min.x, r.min.y, 0.0}, {r.max.x, r.max.y, 0.0}}; }
void translate(ViewBorder& r, const Vector3& d) {
  // The border lies in the plan, so the z part of the shift has no effect.
  for (Vector2* p : {&r.min, &r.max, &r.center}) *p = {p->x + d.x, p->y + d.y};
}
void transform(ViewBorder& r, const Matrix4& m) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Vector2 lo{kInf, kInf}, hi{-kInf, -kInf};
  // All four corners are needed once the border turns. The rectangle (0,0) to (4,2) turned by 45
  // degrees spans x from -1.41 to 2.83, while its min and max corners alone would span only 0 to
  // 1.41.
  for (const Vector2& c : {r.min, Vector2{r.max.x, r.min.y}, r.max, Vector2{r.min.x, r.max.y}}) {
    const Vector2 q = carry_plan(m, c);
    lo = {min_over_nan(lo.x, q.x), min_over_nan(lo.y, q.y)};
    hi = {max_over_nan(hi.x, q.x), max_over_nan(hi.y, q.y)};
  }
  r.min = lo;
  r.max = hi;
  // Under an affine matrix the midpoint of the old border lands on the midpoint of the new bounds,
  // so a center that was in the middle stays there.
  r.center = carry_plan(m, r.center);
}
DWGFORGE_REFLECT_AS_TRANSFORM(ViewBorder)

// An OLE frame: its two corners.
BoundingBox box(const Ole2Frame& r) {
  BoxBuilder b;
  // Neither corner is the minimum in both directions: (0,5) and (8,0) have to be combined into
  // (0,0) to (8,5), which the builder does.
  for (const Vector3& p : {r.upper_left_corner, r.lower_right_corner}) b.add(p);
  return b.box();
}
void translate(Ole2Frame& r, const Vector3& d) {
  for (Vector3* p : {&r.upper_left_corner, &r.lower_right_corner}) *p = *p + d;
}
void transform(Ole2Frame& r, const Matrix4& m) {
  for (Vector3* p : {&r.upper_left_corner, &r.lower_right_corner}) *p = transform_point(m, *p);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Ole2Frame)

}  // namespace dwgforge::entities::kinds
