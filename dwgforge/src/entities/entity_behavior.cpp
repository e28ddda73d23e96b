/*
 * Gives free functions over an Entity by visiting the record its variant holds. A call opens a
 * boxed record if need be, then goes to the overload in kinds for that record type, chosen at
 * compile time. The geometric edits other than translate become one matrix and take one of two
 * routes: plain transform, or reflect, which also passes on what sort of reflection it is.
 * Property calls skip the visit and use the entity's common fields. Kinds without geometry are
 * filtered out in each visit, so edits leave them alone and their box is the default one.
 */
#include "entities/entity_behavior.h"

#include <type_traits>
#include <utility>

#include "entities/transform/kind_rules.h"

namespace dwgforge::entities {
namespace {

// The record a variant alternative holds, with boxes opened.
template <typename T>
struct Unboxed {
  using type = T;
};
template <typename T>
struct Unboxed<Boxed<T>> {
  using type = T;
};

// Compares the held type with its unboxed type: a plain Line matches and is returned itself, a
// Boxed<Leader> differs and is dereferenced. Const is stripped only for the comparison, so
// bounding_box still gets a const record.
template <typename T>
auto& record_of(T& held) {
  if constexpr (std::is_same_v<typename Unboxed<std::remove_const_t<T>>::type, std::remove_const_t<T>>) {
    return held;
  } else {
    return *held;
  }
}

// Kinds without geometry: nothing to bound, nothing to move.
template <typename R>
inline constexpr bool kWithoutGeometry =
    std::is_same_v<R, BlockEnd> || std::is_same_v<R, Seqend> || std::is_same_v<R, UnknownEntity>;

template <typename F>
void visit_record(Entity& e, F&& f) {
  std::visit([&](auto& held) { f(record_of(held)); }, e.value());
}

void apply(Entity& e, const Matrix4& m) {
  visit_record(e, [&](auto& r) {
    using R = std::decay_t<decltype(r)>;
    // The test must be if constexpr: for a BlockEnd the call is then not instantiated, and kinds
    // needs no overload for it.
    if constexpr (!kWithoutGeometry<R>) kinds::transform(r, m);
  });
}

// Hands the reflection's reason on with the matrix, since a kind may act on the operation as well
// as on the determinant.
void apply_reflecting(Entity& e, const Matrix4& m, kinds::Reflection why) {
  visit_record(e, [&](auto& r) {
    using R = std::decay_t<decltype(r)>;
    if constexpr (!kWithoutGeometry<R>) kinds::reflect(r, m, why);
  });
}

bool attribute_flag_invisible(const Entity& e) {
  if (const auto* a = e.get_if<AttributeEntity>()) return a->flags.invisible;
  if (const auto* d = e.get_if<AttributeDefinition>()) return d->flags.invisible;
  return false;
}

}  // namespace

Handle handle(const Entity& e) { return e.common().handle; }
void set_handle(Entity& e, Handle h) { e.common().handle = h; }
const std::string& layer(const Entity& e) { return e.common().layer; }
void set_layer(Entity& e, std::string name) { e.common().layer = std::move(name); }
Color color(const Entity& e) { return e.common().color; }
void set_color(Entity& e, Color c) { e.common().color = c; }
LineWeight line_weight(const Entity& e) { return e.common().line_weight; }
void set_line_weight(Entity& e, LineWeight w) { e.common().line_weight = w; }
Transparency transparency(const Entity& e) { return e.common().transparency; }
void set_transparency(Entity& e, Transparency t) { e.common().transparency = t; }
// Either flag is enough. set_invisible(e, false) clears the common one only, so an attribute with
// its own flag set still reports invisible.
bool is_invisible(const Entity& e) { return e.common().invisible || attribute_flag_invisible(e); }
void set_invisible(Entity& e, bool invisible) { e.common().invisible = invisible; }

BoundingBox bounding_box(const Entity& e) {
  return std::visit(
      [](const auto& held) -> BoundingBox {
        const auto& r = record_of(held);
        using R = std::decay_t<decltype(r)>;
        if constexpr (kWithoutGeometry<R>) {
          return {};
        } else {
          return kinds::box(r);
        }
      },
      e.value());
}

std::string_view entity_type(const Entity& e) { return entity_type_name(e); }

// Has its own route instead of a translation matrix, because some kinds treat a move differently:
// a leader's normal of length 2 stays so here, while transform normalises it.
void translate(Entity& e, const Vector3& offset) {
  visit_record(e, [&](auto& r) {
    using R = std::decay_t<decltype(r)>;
    if constexpr (!kWithoutGeometry<R>) kinds::translate(r, offset);
  });
}

void transform(Entity& e, const Matrix4& m) { apply(e, m); }
void rotate(Entity& e, const Vector3& axis, double angle) { apply(e, Matrix4::rotation(axis, angle)); }
void scale(Entity& e, double factor) { apply(e, Matrix4::scaling(factor, factor, factor)); }
void scale_xyz(Entity& e, const Vector3& f) { apply(e, Matrix4::scaling(f.x, f.y, f.z)); }
void scale_about(Entity& e, const Vector3& factors, const Vector3& base) {
  apply(e, scale_about_matrix(factors, base));
}
void transform_reflecting(Entity& e, const Matrix4& m) { apply_reflecting(e, m, kinds::Reflection::Matrix); }
// Each axis mirror negates one coordinate, so its matrix has determinant -1; the reason AxisMirror
// sets it apart from the two plane mirrors below.
void mirror_x(Entity& e) { apply_reflecting(e, Matrix4::scaling(-1, 1, 1), kinds::Reflection::AxisMirror); }
void mirror_y(Entity& e) { apply_reflecting(e, Matrix4::scaling(1, -1, 1), kinds::Reflection::AxisMirror); }
void mirror_z(Entity& e) { apply_reflecting(e, Matrix4::scaling(1, 1, -1), kinds::Reflection::AxisMirror); }
void mirror_about_line(Entity& e, const Vector3& a, const Vector3& b) {
  apply_reflecting(e, mirror_about_line_matrix(a, b), kinds::Reflection::PlaneMirror);
}
void mirror_about_plane(Entity& e, const Vector3& point, const Vector3& normal) {
  apply_reflecting(e, Matrix4::mirror_plane(point, normal), kinds::Reflection::PlaneMirror);
}

}  // namespace dwgforge::entities
