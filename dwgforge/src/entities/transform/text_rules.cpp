// Texts, multiline texts, attributes, shapes, tolerance frames, block references
// and block definitions.
#include <cmath>
#include <string_view>

#include "base/text.h"
#include "entities/transform/kind_rules.h"
#include "entities/transform/text_width.h"

namespace dwgforge::entities {

// Estimates the width of a text in multiples of its height, without a font: wide East Asian
// characters count 1.0 and the rest 0.6. Two Latin letters and one Hangul syllable make 2.2 units,
// or 22 at height 10. Code points above U+FFFF count as narrow.
double text_width_units(std::string_view text) {
  double units = 0.0;
  for (std::size_t pos = 0; pos < text.size();) {
    // Decoding moves pos past the character; the loop has no step of its own.
    const char32_t cp = lumetra::base::DecodeUtf8(text, pos);
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6);
    units += wide ? 1.0 : 0.6;
  }
  return units;
}

void planar_text_transform(const Matrix4& m, Vector3& normal, double& height, double& rotation, Vector3& point,
                           Vector3* second_point) {
  // The normal is both input and output: the transition between the old and the new OCS has to be
  // built before it is overwritten below. The second point may be null for records that have just
  // one.
  const Vector3 n2 = transform_direction(m, normal);
  const double k = length_factor(m);
  const OcsTransition ocs = ocs_transition(normal, n2);
  point = ocs.carry(m, point);
  if (second_point != nullptr) *second_point = ocs.carry(m, *second_point);
  height *= k;
  normal = n2;
  rotation = world_rotation(m, rotation);
}

double world_rotation(const Matrix4& t, double r) {
  const auto& m = t.m;
  // The direction at angle r is sent through the plan part of the matrix and its angle read back.
  // A quarter turn takes 30 degrees to 120, and a mirror in x takes it to 150.
  const double dx = m[0] * std::cos(r) + m[1] * std::sin(r);
  const double dy = m[4] * std::cos(r) + m[5] * std::sin(r);
  // When the matrix flattens the direction to nothing there is no angle to read, and std::atan2
  // would report 0; the old rotation is kept instead.
  if (dx == 0.0 && dy == 0.0) return r;
  return std::atan2(dy, dx);
}

BoundingBox text_box(const Vector3& insertion, double units, double height, double width_factor,
                     const Vector3& normal) {
  // The insertion point serves as the lower left corner. With 2.2 units, height 10 and width
  // factor 0.5 the rectangle is 11 by 10. Rotation is not among the inputs and does not turn it.
  const BoundingBox ocs{insertion, insertion + Vector3{units * height * width_factor, height, 0.0}};
  return ocs_box_to_world(ocs, normal);
}

namespace kinds {
// Single-line text.
BoundingBox box(const Text& r) {
  return text_box(r.insertion_point, text_width_units(r.value), r.height, r.width_factor, r.normal);
}
void translate(Text& r, const Vector3& d) {
  const Vector3 o = ocs_offset(r.normal, d);
  r.insertion_point = r.insertion_point + o;
  // An alignment point exists only for some texts. When present it gets the same OCS offset, so
  // its place relative to the insertion point is kept.
  if (r.alignment_point) *r.alignment_point = *r.alignment_point + o;
}
void transform(Text& r, const Matrix4& m) {
  planar_text_transform(m, r.normal, r.height, r.rotation, r.insertion_point,
                        r.alignment_point ? &*r.alignment_point : nullptr);
}
void reflect(Text& r, const Matrix4& m, Reflection) {
  transform(r, m);
  // A slant to the right leans left in the mirror. transform does not touch this angle, so the
  // sign changes here.
  r.oblique_angle = -r.oblique_angle;
}

// Multiline text: world insertion point; the box is the reference rectangle.
BoundingBox box(const MText& r) {
  // A text without a stored rectangle height is given two text heights: 20 for a height of 10.
  const double h = r.rectangle_height ? *r.rectangle_height : 2.0 * r.height;
  return {r.insertion_point, r.insertion_point + Vector3{r.rectangle_width, h, 0.0}};
}
void translate(MText& r, const Vector3& d) { r.insertion_point = r.insertion_point + d; }
void transform(MText& r, const Matrix4& m) {
  r.insertion_point = transform_point(m, r.insertion_point);
  const double k = length_factor(m);
  r.height *= k;
  r.rectangle_width *= k;
  // A missing height stays missing; the substitute used by box follows the text height scaled
  // above.
  if (r.rectangle_height) *r.rectangle_height *= k;
  r.normal = transform_direction(m, r.normal);
  r.rotation = world_rotation(m, r.rotation);
}
DWGFORGE_REFLECT_AS_TRANSFORM(MText)

// Attributes and their definitions: both points in the OCS, the box estimated from
// the shown value (the definition's default value).
namespace {
// These overloads let the shared templates read the right field of either type without copying the
// string.
const std::string& shown_value(const AttributeEntity& r) { return r.value; }
const std::string& shown_value(const AttributeDefinition& r) { return r.default_value; }

template <typename Attribute>
BoundingBox attribute_box(const Attribute& r) {
  return text_box(r.insertion_point, text_width_units(shown_value(r)), r.height, r.width_factor, r.normal);
}
// Unlike in Text, the alignment point is a plain member here and is moved with the insertion point
// in every case.
template <typename Attribute>
void move_attribute(Attribute& r, const Vector3& d) {
  const Vector3 o = ocs_offset(r.normal, d);
  r.insertion_point = r.insertion_point + o;
  r.alignment_point = r.alignment_point + o;
}
}  // namespace

BoundingBox box(const AttributeEntity& r) { return attribute_box(r); }
void translate(AttributeEntity& r, const Vector3& d) { move_attribute(r, d); }
void transform(AttributeEntity& r, const Matrix4& m) {
  planar_text_transform(m, r.normal, r.height, r.rotation, r.insertion_point, &r.alignment_point);
}
DWGFORGE_REFLECT_AS_TRANSFORM(AttributeEntity)

BoundingBox box(const AttributeDefinition& r) { return attribute_box(r); }
void translate(AttributeDefinition& r, const Vector3& d) { move_attribute(r, d); }
void transform(AttributeDefinition& r, const Matrix4& m) {
  planar_text_transform(m, r.normal, r.height, r.rotation, r.insertion_point, &r.alignment_point);
}
DWGFORGE_REFLECT_AS_TRANSFORM(AttributeDefinition)

// Shape: placed like a text, the size in the role of the height. The box keeps its
// bounds ordered when a reflection has left the X scale negative.
BoundingBox box(const Shape& r) {
  const Vector3 p = r.insertion_point;
  // The insertion point is the center and a is half the width with the sign of the X scale: size 4
  // and scale -0.5 give a = -1, so the first point added lies to the right.
  const double s = r.size, a = s * r.relative_x_scale / 2.0;
  BoxBuilder b;
  b.add({p.x - a, p.y - s / 2.0, p.z});
  b.add({p.x + a, p.y + s / 2.0, p.z + r.thickness});
  return ocs_box_to_world(b.box(), r.normal);
}
void translate(Shape& r, const Vector3& d) { r.insertion_point = r.insertion_point + ocs_offset(r.normal, d); }
void transform(Shape& r, const Matrix4& m) {
  // The size is scaled by the length factor like a text height, and there is no second point to
  // carry.
  planar_text_transform(m, r.normal, r.size, r.rotation, r.insertion_point, nullptr);
}
void reflect(Shape& r, const Matrix4& m, Reflection) {
  transform(r, m);
  // The mirror is recorded as a negative X scale together with the opposite slant; a second
  // reflection restores both signs.
  r.relative_x_scale = -r.relative_x_scale;
  r.oblique_angle = -r.oblique_angle;
}

// Tolerance frame: world placement, the box estimated from the text.
BoundingBox box(const Tolerance& r) {
  double lines = 1.0;
  // Each "^J" is a line break, and the search resumes behind its two characters.
  for (std::size_t at = r.text.find("^J"); at != std::string::npos; at = r.text.find("^J", at + 2)) lines += 1.0;
  // The width counts the bytes of the whole string, breaks included, as if it were one line. The
  // text "ab^Jcd" at height 2 gives 0.6 * 6 * 2 = 7.2 wide and, with two lines, 2 up and 2 down.
  const double w = 0.6 * static_cast<double>(r.text.size()) * r.text_height;
  const double hh = lines * r.text_height / 2.0;
  const Vector3 p = r.insertion_point;
  return {{p.x - 0.1 * w, p.y - hh, p.z}, {p.x + w, p.y + hh, p.z}};
}
void translate(Tolerance& r, const Vector3& d) { r.insertion_point = r.insertion_point + d; }
void transform(Tolerance& r, const Matrix4& m) {
  r.insertion_point = transform_point(m, r.insertion_point);
  // The frame stores its reading direction as a vector, so no rotation angle has to be worked out.
  r.direction = transform_direction(m, r.direction);
  r.normal = transform_direction(m, r.normal);
  const double k = length_factor(m);
  r.text_height *= k;
  r.dimension_gap *= k;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Tolerance)

// Block reference: the insertion point in the OCS; the block's axes are carried to
// find the new rotation and signed scale factors. The box is the insertion point
// carried to world coordinates, so that drawing extents stay in one system.
BoundingBox box(const Insert& r) {
  const Vector3 p = arbitrary_axis(r.normal).to_world(r.insert_point);
  return {p, p};
}
void translate(Insert& r, const Vector3& d) {
  r.insert_point = r.insert_point + ocs_offset(r.normal, d);
  // Attributes hold their own placement, so each one gets the world shift and converts it by its
  // own normal.
  for (AttributeEntity& a : r.attributes) translate(a, d);
}
void transform(Insert& r, const Matrix4& m) {
  const Vector3 n2 = transform_normal(m, r.normal);
  const OcsAxes a = arbitrary_axis(r.normal);
  const OcsAxes b = arbitrary_axis(n2);
  r.insert_point = b.from_world(transform_point(m, a.to_world(r.insert_point)));
  const double c = std::cos(r.rotation), s = std::sin(r.rotation);
  // The block's X and Y axes in world coordinates, after its rotation but before its scales.
  const Vector3 ax = c * a.x + s * a.y;
  const Vector3 ay = -s * a.x + c * a.y;
  const Vector3 image = m.apply_linear(ax);
  // The image of the block's X axis, seen in the new OCS, gives the new rotation; its length does
  // not matter here.
  const double r2 = std::atan2(lumetra::base::Dot(b.y, image), lumetra::base::Dot(b.x, image));
  // The three scaled axes are carried as one sum, and its parts along the new axes are the new
  // signed scales. A quarter turn about Z takes (2,3,1) to (-3,2,1), which reads as 2, 3, 1 again
  // on the turned axes. A mirror in x that leaves the normal at +Z gives half a turn and scales 2,
  // -3, 1.
  const Vector3 v = m.apply_linear(r.x_scale * ax + r.y_scale * ay + r.z_scale * a.n);
  const Vector3 ax2 = std::cos(r2) * b.x + std::sin(r2) * b.y;
  const Vector3 ay2 = -std::sin(r2) * b.x + std::cos(r2) * b.y;
  // A scale of 0 would flatten the block and leave its placement without an inverse, so magnitudes
  // below 1e-12 become +1e-12. Larger negative factors keep their sign.
  auto floor_factor = [](double f) { return std::fabs(f) < 1e-12 ? 1e-12 : f; };
  r.x_scale = floor_factor(lumetra::base::Dot(v, ax2));
  r.y_scale = floor_factor(lumetra::base::Dot(v, ay2));
  r.z_scale = floor_factor(lumetra::base::Dot(v, b.n));
  r.normal = n2;
  r.rotation = r2;
  // The attributes are placed in the drawing and not relative to the block, so they take the same
  // matrix directly.
  for (AttributeEntity& att : r.attributes) transform(att, m);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Insert)

BoundingBox box(const Block& r) { return {r.base_point, r.base_point}; }
void translate(Block& r, const Vector3& d) { r.base_point = r.base_point + d; }
void transform(Block& r, const Matrix4& m) { r.base_point = transform_point(m, r.base_point); }
DWGFORGE_REFLECT_AS_TRANSFORM(Block)

}  // namespace kinds
}  // namespace dwgforge::entities
