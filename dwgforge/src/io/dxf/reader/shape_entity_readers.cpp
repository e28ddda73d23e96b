/*
 * Turns the code/value pairs of drawing entities into typed records, with one reader for each kind
 * of entity. A reader hands read_loop a lambda that answers true for a pair it has consumed and
 * false for one it leaves to the shared entity handling; the embedded MTEXT parts pull their pairs
 * themselves instead. The fixed points of an entity arrive one coordinate per pair, so they gather
 * in PointBuilder objects and reach the record after the loop, as do values that depend on several
 * codes. In several readers an earlier pair changes what a later code means, so local state such
 * as a subclass marker, a column mode or an open list is carried from pair to pair. The result is
 * either the record or the error that stopped the reading.
 */
#include "io/dxf/reader/shape_entity_readers.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "acis/acis.h"
#include "entities/entity_defaults.h"
#include "io/dxf/reader/section_reader.h"

#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// An error wins over the record: whatever was read so far is dropped. Callers run their finish
// steps before this without looking at the status, so those steps must cope with a half-filled
// record.
template <typename Record>
std::variant<Record, CadError> finish_shape(Record record, DxfStatus status) {
  if (status) return *status;
  return record;
}

// Point index of a coordinate code (0 for 10/20/30 ...), none for other codes.
std::optional<unsigned> point_of(const DxfPair& p) { return point_index_of_code(p.code); }

// The four corners of SOLID, TRACE and 3DFACE, with the colour of 62 held apart: a
// true colour from 420 wins whatever the order of the two codes.
struct Corners {
  // Indexed by corner: 10/20/30 feed b[0], and 13/23/33 feed b[3].
  PointBuilder b[4];
  std::optional<Color> aci;
  // A 62 counts as consumed even when its value is unreadable, so the shared handling does not see
  // it; the index is merely held until finish.
  bool take(const DxfPair& p) {
    if (p.code == 62) {
      if (auto v = p.as_i16()) aci = Color::from_aci(*v);
      return true;
    }
    const auto i = point_of(p);
    // An index above 3 would run past the end of b, so such a code is declined and left to the
    // shared handling.
    if (!i || *i > 3) return false;
    return b[*i].take(p);
  }
  void finish(EntityCommon& common, Vector3& c1, Vector3& c2, Vector3& c3, Vector3& c4) const {
    b[0].finish(c1);
    b[1].finish(c2);
    b[2].finish(c3);
    // The fallback reads c3, so the third corner has to be finished first. A shape given with
    // three corners ends up with its fourth equal to its third.
    if (auto v = b[3].point()) c4 = *v;
    else c4 = c3;
    finish_color(common, aci);
  }
  // Has to run after the loop, when a true colour has had its chance to reach common.color. With
  // neither a true colour nor a readable 62 the colour becomes by-layer, replacing whatever common
  // held.
  static void finish_color(EntityCommon& common, const std::optional<Color>& aci) {
    if (common.color.kind == ColorKind::Rgb) return;
    common.color = aci.value_or(Color::by_layer());
  }
};

}  // namespace

// A vertex comes into being at its 20, not at its 10, and 40, 41, 42 and 91 go to the vertex made
// last. The pairs 10=1, 20=2, 42=0.5, 10=4, 20=6 give (1,2) with bulge 0.5 and (4,6) with its
// default bulge.
std::variant<LwPolyline, CadError> read_lwpolyline(DxfStreamReader& reader) {
  LwPolyline e;
  // The x of a vertex waiting for its y (has_x false while none waits).
  double pending_x = 0.0;
  bool has_x = false;
  PointBuilder normal;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    // Looked up afresh for each pair, because push_back may move the vertices and leave an older
    // pointer dangling. It is null before the first vertex, and per-vertex values arriving then
    // are consumed and dropped.
    LwVertex* current = e.vertices.empty() ? nullptr : &e.vertices.back();
    switch (p.code) {
      case 10:
        if (auto v = p.as_real()) {
          pending_x = *v;
          has_x = true;
        }
        return true;
      case 20:
        // A y with no x waiting makes no vertex.
        if (auto v = p.as_real(); v && has_x) {
          LwVertex vertex;
          vertex.location = {pending_x, *v};
          e.vertices.push_back(vertex);
        }
        // Cleared even when the y was unreadable; otherwise the stale x would pair with the y of a
        // later vertex.
        has_x = false;
        return true;
      case 38: if (auto v = p.as_real()) e.elevation = *v; return true;
      case 39: if (auto v = p.as_real()) e.thickness = *v; return true;
      case 40: if (auto v = p.as_real(); v && current) current->start_width = *v; return true;
      case 41: if (auto v = p.as_real(); v && current) current->end_width = *v; return true;
      case 42: if (auto v = p.as_real(); v && current) current->bulge = *v; return true;
      case 43: if (auto v = p.as_real()) e.constant_width = *v; return true;
      case 70:
        if (auto v = p.as_i16()) {
          // Two bits of the flag word are kept, and the rest are dropped. A value of 129 sets
          // both, 1 closes the line without plinegen.
          e.is_closed = (*v & 1) != 0;
          e.plinegen = (*v & 128) != 0;
        }
        return true;
      case 91: if (auto v = p.as_i32(); v && current) current->vertex_id = *v; return true;
      case 210: case 220: case 230: return normal.take(p);
      default: return false;
    }
  });
  normal.finish(e.normal);
  // The list grew a vertex at a time; a drawing holds polylines by the hundred
  // thousand, and each would keep up to half its list's room unused.
  e.vertices.shrink_to_fit();
  return finish_shape(std::move(e), std::move(s));
}

// Values that cannot be read leave the record's default in place. Angles come in degrees and are
// stored in radians, so a 50 of 90 becomes about 1.5708.
std::variant<Text, CadError> read_text(DxfStreamReader& reader) {
  Text e;
  PointBuilder insertion, alignment, normal;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 1: e.value = p.text; return true;
      case 7: e.style = p.text; return true;
      case 10: case 20: case 30: return insertion.take(p);
      case 11: case 21: case 31: return alignment.take(p);
      case 210: case 220: case 230: return normal.take(p);
      case 39: if (auto v = p.as_real()) e.thickness = *v; return true;
      case 40: if (auto v = p.as_real()) e.height = *v; return true;
      case 41: if (auto v = p.as_real()) e.width_factor = *v; return true;
      case 50: if (auto v = p.as_real()) e.rotation = *v * kRadiansPerDegree; return true;
      case 51: if (auto v = p.as_real()) e.oblique_angle = *v * kRadiansPerDegree; return true;
      case 71: if (auto v = p.as_i16()) e.generation_flags = static_cast<std::uint16_t>(*v); return true;
      // Values outside the enum's range fall back to 0 before the cast, so 6 or -1 is stored as 0;
      // code 73 does the same with an upper limit of 3.
      case 72:
        if (auto v = p.as_i16())
          e.horizontal_alignment = static_cast<TextHorizontalAlignment>(*v >= 0 && *v <= 5 ? *v : 0);
        return true;
      case 73:
        if (auto v = p.as_i16())
          e.vertical_alignment = static_cast<TextVerticalAlignment>(*v >= 0 && *v <= 3 ? *v : 0);
        return true;
      default: return false;
    }
  });
  insertion.finish(e.insertion_point);
  // Assigned as an optional rather than finished into a point, so a text without an alignment
  // point stays distinguishable from one aligned at the origin.
  e.alignment_point = alignment.point();
  normal.finish(e.normal);
  return finish_shape(std::move(e), std::move(s));
}

std::variant<Solid, CadError> read_solid(DxfStreamReader& reader) {
  Solid e;
  Corners corners;
  PointBuilder normal;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 39: if (auto v = p.as_real()) e.thickness = *v; return true;
      case 210: case 220: case 230: return normal.take(p);
      // Corners gets the pairs this reader has no case for, and its own false passes on to the
      // shared handling. A new code therefore needs a case above this line if Corners would
      // otherwise claim it.
      default: return corners.take(p);
    }
  });
  // Besides the corners this settles the entity colour in e.common, so it must follow the loop
  // that fills e.common.
  corners.finish(e.common, e.first_corner, e.second_corner, e.third_corner, e.fourth_corner);
  normal.finish(e.normal);
  return finish_shape(std::move(e), std::move(s));
}

std::variant<Face3D, CadError> read_3dface(DxfStreamReader& reader) {
  Face3D e;
  Corners corners;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    if (p.code == 70) {
      // Keeps the low four bits, one for each edge of the face: 0x1F is stored as 0x0F. The cast
      // follows the type of the field, whatever its width.
      if (auto v = p.as_i16()) e.invisible_edges.bits = static_cast<decltype(e.invisible_edges.bits)>(*v & 0x0F);
      return true;
    }
    return corners.take(p);
  });
  corners.finish(e.common, e.first_corner, e.second_corner, e.third_corner, e.fourth_corner);
  return finish_shape(std::move(e), std::move(s));
}

// Serves both kinds with the same codes, and the result does not tell which of them was read; the
// caller has to know that.
std::variant<XLine, CadError> read_xline_or_ray(DxfStreamReader& reader) {
  // The common data is read into a local and moved in at the end, since the record is built only
  // once both points are known.
  EntityCommon common;
  PointBuilder base, direction;
  std::optional<Color> aci;
  auto s = read_loop(reader, common, [&](const DxfPair& p) {
    switch (p.code) {
      case 10: case 20: case 30: return base.take(p);
      case 11: case 21: case 31: return direction.take(p);
      case 62: if (auto v = p.as_i16()) aci = Color::from_aci(*v); return true;
      default: return false;
    }
  });
  // Checked before anything is built, unlike in the readers that end with finish_shape.
  if (s) return *s;
  Corners::finish_color(common, aci);
  // A missing base point becomes the origin, and a missing direction the x axis.
  XLine e = XLine::make(base.point().value_or(Vector3{}), direction.point().value_or(Vector3{1, 0, 0}));
  e.common = std::move(common);
  return e;
}

namespace {

// The order of the arguments sets the sign: x cross y gives z, and y cross x gives minus z.
Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector comes back unchanged instead of being divided by zero, so the result is not
// guaranteed to have length 1.
Vector3 unit(Vector3 v) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return len > 0.0 ? Vector3{v.x / len, v.y / len, v.z / len} : v;
}

// The direction at `angle` in the plane of `normal`, on the format's arbitrary axes.
Vector3 direction_on_normal(double angle, Vector3 normal) {
  const Vector3 n = unit(normal);
  // This is the arbitrary axis rule of DXF, with a limit of 1/64. Close to the z axis the world y
  // is crossed with the normal, elsewhere the world z, since crossing two nearly parallel vectors
  // gives a badly determined direction. For the normal (0,0,1) ax is (1,0,0) and ay is (0,1,0), so
  // an angle of 90 degrees gives (0,1,0).
  const bool near_z = std::abs(n.x) < 0.015625 && std::abs(n.y) < 0.015625;
  const Vector3 ax = unit(cross(near_z ? Vector3{0, 1, 0} : Vector3{0, 0, 1}, n));
  const Vector3 ay = unit(cross(n, ax));
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * ax.x + s * ay.x, c * ax.y + s * ay.y, c * ax.z + s * ay.z};
}

// Rotation and x direction from the 11/21/31 vector when x and y came (a zero vector
// sets nothing), else from the angle of code 50 on the normal's axes.
void finish_direction(MText& e, const PointBuilder& direction, std::optional<double> angle) {
  if (auto d = direction.point()) {
    // A vector that is present but has x and y of zero still takes this branch, so the angle of
    // code 50 is ignored as well and the record keeps its defaults.
    if (d->x != 0.0 || d->y != 0.0) {
      e.rotation = std::atan2(d->y, d->x);
      e.dwg_x_direction = *d;
    }
  } else if (angle) {
    // Reads e.normal, which must be finished by now. The rotation is then measured in world x and
    // y, so it can differ from the angle given: for the normal (0,0,-1) an angle of 0 gives the
    // direction (-1,0,0) and a rotation of pi.
    const Vector3 d = direction_on_normal(*angle, e.normal);
    e.dwg_x_direction = d;
    e.rotation = std::atan2(d.y, d.x);
  }
}

// The columns of a 101 embedded object section, up to the pair (code 0 or 1000 and
// above) that is given back.
std::variant<MTextColumnData, CadError> read_embedded_columns(DxfStreamReader& reader) {
  // Starts from fresh column data, so nothing read from earlier column codes of the MTEXT is mixed
  // in. Codes without a case are passed over here and do not reach the lambda of read_mtext, where
  // the same numbers mean other things.
  MTextColumnData c;
  for (;;) {
    PairRead r = read_record_pair(reader, true);
    if (r.error) return *r.error;
    // No pair and no error means the section has ended, which is the normal way out.
    if (!r.pair) return c;
    DxfPair& p = *r.pair;
    switch (p.code) {
      case 44: if (auto v = p.as_real()) c.width = *v; break;
      case 45: if (auto v = p.as_real()) c.gutter = *v; break;
      // Heights add up in the order they come, one for each 46, without being checked against the
      // count of code 72.
      case 46: if (auto v = p.as_real()) c.heights.push_back(*v); break;
      case 71: if (auto v = p.as_i16()) c.column_type = static_cast<std::uint16_t>(*v); break;
      case 72: if (auto v = p.as_i16()) c.column_count = *v; break;
      case 73: if (auto v = p.as_i16()) c.auto_height = *v != 0; break;
      case 74: if (auto v = p.as_i16()) c.flow_reversed = *v != 0; break;
      default: break;
    }
  }
}

}  // namespace

// Codes 48, 49, 50, 76, 78 and 79 depend on the column mode that a 75 switches on, so the order of
// the pairs matters here. Outside that mode 50 is the rotation, and the others are declined or
// dropped.
std::variant<MText, CadError> read_mtext(DxfStreamReader& reader) {
  MText e;
  PointBuilder insertion, direction, normal;
  std::optional<double> angle;
  bool columns = false;
  bool own_subclass = false;  // after the "AcDbMText" marker, where 48 is no linetype scale
  // The lambda can answer only true or false, so an error from the nested column read is put here;
  // read_loop is given its address.
  DxfStatus embedded_error;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    MTextColumnData& col = e.column_data;
    switch (p.code) {
      // Updated at each marker, so own_subclass turns false again when another subclass begins.
      // Answering false lets the shared handling see the marker too.
      case 100: own_subclass = p.text == "AcDbMText"; return false;
      // Long text comes in pieces, and they are joined in order of arrival with nothing put
      // between them.
      case 1: case 3: e.value += p.text; return true;
      case 7: e.style = p.text; return true;
      case 10: case 20: case 30: return insertion.take(p);
      case 11: case 21: case 31: return direction.take(p);
      case 210: case 220: case 230: return normal.take(p);
      case 40: if (auto v = p.as_real()) e.height = *v; return true;
      case 41: if (auto v = p.as_real()) e.rectangle_width = *v; return true;
      case 42: if (auto v = p.as_real()) e.extents_width = *v; return true;
      case 43: if (auto v = p.as_real()) e.extents_height = *v; return true;
      case 44: if (auto v = p.as_real()) e.line_spacing_factor = *v; return true;
      case 45: if (auto v = p.as_real()) e.background_scale = *v; return true;
      case 46:
        // A height of 0 is stored as no height at all.
        if (auto v = p.as_real()) e.rectangle_height = *v != 0.0 ? std::optional<double>(*v) : std::nullopt;
        return true;
      case 48:
        // A column width outside column mode is dropped; before the marker it is the
        // entity's linetype scale.
        if (!columns) return own_subclass;
        if (auto v = p.as_real()) col.width = *v;
        return true;
      case 49: if (!columns) return false; if (auto v = p.as_real()) col.gutter = *v; return true;
      // Outside column mode this is the rotation in degrees; inside it is a column height, kept
      // only for column type 2 without automatic height and while fewer heights than the column
      // count are held. With 75=2, 79=0 and 76=3, the first three of four 50s are kept. The count
      // and the automatic flag must therefore come before the heights, and a negative count admits
      // none.
      case 50:
        if (auto v = p.as_real()) {
          if (!columns) angle = *v * kRadiansPerDegree;
          else if (col.column_type == 2 && !col.auto_height &&
                   static_cast<std::int64_t>(col.heights.size()) < std::max<std::int32_t>(col.column_count, 0))
            col.heights.push_back(*v);
        }
        return true;
      case 63: if (auto v = p.as_i16()) e.background_color = Color::from_aci(*v); return true;
      case 71:
        // Anything outside 1 to 9 becomes 1, so the cast cannot yield a value beyond the enum.
        if (auto v = p.as_i16()) e.attachment_point = static_cast<AttachmentPoint>(*v >= 1 && *v <= 9 ? *v : 1);
        return true;
      case 72:
        if (auto v = p.as_i16())
          e.drawing_direction = *v == 3 ? DrawingDirection::TopToBottom
                                : *v == 5 ? DrawingDirection::ByStyle : DrawingDirection::LeftToRight;
        return true;
      case 73:
        if (auto v = p.as_i16()) e.line_spacing_style = *v == 2 ? LineSpacingStyle::Exactly : LineSpacingStyle::AtLeast;
        return true;
      case 75:
        if (auto v = p.as_i16()) {
          col.column_type = static_cast<std::uint16_t>(*v);
          // A value other than 0 opens column mode for the pairs that follow, and 0 closes it
          // again.
          columns = *v != 0;
        }
        return true;
      case 76: if (!columns) return false; if (auto v = p.as_i16()) col.column_count = *v; return true;
      case 78: if (!columns) return false; if (auto v = p.as_i16()) col.flow_reversed = *v != 0; return true;
      case 79: if (!columns) return false; if (auto v = p.as_i16()) col.auto_height = *v != 0; return true;
      case 90: if (auto v = p.as_i32()) e.background_fill_flags = *v; return true;
      // The nested read uses up the rest of the embedded section, so read_loop carries on with
      // whatever follows it.
      case 101: {
        auto read = read_embedded_columns(reader);
        if (auto* err = std::get_if<CadError>(&read)) {
          embedded_error = *err;
          return true;
        }
        // Replaces the column data as a whole, including what codes 75 to 79 had set before.
        col = std::move(std::get<MTextColumnData>(read));
        // Leaves column mode, so that a later 50 counts as a rotation again and not as one more
        // height.
        columns = false;
        return true;
      }
      case 421: if (auto c = true_color_of(p)) e.background_color = *c; return true;
      case 441: if (auto v = p.as_i32()) e.background_transparency = *v; return true;
      default: return false;
    }
  }, &embedded_error);
  insertion.finish(e.insertion_point);
  normal.finish(e.normal);
  // Has to follow normal.finish, since an angle is turned into a direction on the axes of
  // e.normal.
  finish_direction(e, direction, angle);
  return finish_shape(std::move(e), std::move(s));
}

// Reads an MTEXT held inside another entity, pulling pairs until read_record_pair gives no more,
// so no common entity data is filled. It also treats bad values differently from read_mtext: for
// 41, 42, 43, 46 and 50 an unreadable value resets the field to 0 or to none instead of keeping
// the earlier one.
std::variant<MText, CadError> read_embedded_mtext(DxfStreamReader& reader) {
  MText e;
  e.rectangle_width = 0.0;
  PointBuilder insertion, direction, normal;
  std::optional<double> angle;
  for (;;) {
    PairRead r = read_record_pair(reader, true);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    const auto real = p.as_real();
    // Whole numbers count only when the pair is of kind Integer, so a Bool falls to the default
    // choices in the cases below.
    const bool integer = p.kind == DxfValueKind::Integer;
    const auto i16opt = integer ? p.as_i16() : std::nullopt;
    const bool has16 = i16opt.has_value();
    const int16_t iv = i16opt.value_or(0);
    switch (p.code) {
      case 1: case 3: e.value += p.text; break;
      case 7: e.style = p.text; break;
      case 10: case 20: case 30: insertion.take(p); break;
      case 11: case 21: case 31: direction.take(p); break;
      case 210: case 220: case 230: normal.take(p); break;
      case 40: if (real) e.height = *real; break;
      case 41: e.rectangle_width = real.value_or(0.0); break;
      case 42: e.extents_width = real.value_or(0.0); break;
      case 43: e.extents_height = real.value_or(0.0); break;
      case 44: if (real) e.line_spacing_factor = *real; break;
      case 46: e.rectangle_height = real && *real != 0.0 ? real : std::nullopt; break;
      case 50: angle = real ? std::optional<double>(*real * kRadiansPerDegree) : std::nullopt; break;
      case 71: {
        const int16_t v = has16 ? iv : int16_t{1};
        // 1 needs no test of its own, because it is also the fallback. A value that is no integer
        // has already been turned into 1.
        e.attachment_point = static_cast<AttachmentPoint>(v >= 2 && v <= 9 ? v : 1);
        break;
      }
      case 72:
        e.drawing_direction = has16 && iv == 3 ? DrawingDirection::TopToBottom
                              : has16 && iv == 5 ? DrawingDirection::ByStyle : DrawingDirection::LeftToRight;
        break;
      case 73:
        if (has16) e.line_spacing_style = iv == 2 ? LineSpacingStyle::Exactly : LineSpacingStyle::AtLeast;
        else if (p.kind == DxfValueKind::Bool) e.line_spacing_style = LineSpacingStyle::AtLeast;
        break;
      default: break;
    }
  }
  insertion.finish(e.insertion_point);
  normal.finish(e.normal);
  finish_direction(e, direction, angle);
  return e;
}

}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {

// Starts from the default viewport, so a code that does not appear keeps that default. The
// stacking order, the status word and the ambient colours are held in locals until the loop ends,
// because their meaning depends on one another or on the viewport's number, and the pairs may come
// in any order.
std::variant<Viewport, CadError> read_viewport(DxfStreamReader& reader) {
  Viewport e = default_viewport();
  PointBuilder center, view_center, direction, target, origin, x_axis, y_axis;
  // Snap base, snap spacing and grid spacing take each coordinate on its own; a value
  // that is not a number withdraws what its code gave.
  std::optional<double> plane[3][2];
  // The last digit of the code picks the row (3 base, 4 snap, 5 grid) and the tens digit the
  // coordinate: 24 goes to plane[1][1], the y of the snap spacing. It must be called only for 13,
  // 23, 14, 24, 15 and 25, since another code would index outside the array.
  auto plane_value = [&](const DxfPair& p) {
    plane[p.code % 10 - 3][p.code / 10 - 1] = p.as_real();
    return true;
  };
  std::optional<std::int16_t> stacking;
  std::optional<std::int32_t> status;
  std::optional<Color> ambient_aci, ambient_rgb;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 10: case 20: case 30: return center.take(p);
      case 12: case 22: return view_center.take(p);
      case 13: case 23: case 14: case 24: case 15: case 25: return plane_value(p);
      case 16: case 26: case 36: return direction.take(p);
      case 17: case 27: case 37: return target.take(p);
      case 110: case 120: case 130: return origin.take(p);
      case 111: case 121: case 131: return x_axis.take(p);
      case 112: case 122: case 132: return y_axis.take(p);
      case 40: if (auto v = p.as_real()) e.width = *v; return true;
      case 41: if (auto v = p.as_real()) e.height = *v; return true;
      case 42: if (auto v = p.as_real()) e.lens_length = *v; return true;
      case 43: if (auto v = p.as_real()) e.front_clip_z = *v; return true;
      case 44: if (auto v = p.as_real()) e.back_clip_z = *v; return true;
      case 45: if (auto v = p.as_real()) e.view_height = *v; return true;
      case 50: if (auto v = p.as_real()) e.snap_angle = *v * kRadiansPerDegree; return true;
      case 51: if (auto v = p.as_real()) e.twist_angle = *v * kRadiansPerDegree; return true;
      case 141: if (auto v = p.as_real()) e.brightness = *v; return true;
      case 142: if (auto v = p.as_real()) e.contrast = *v; return true;
      case 146: if (auto v = p.as_real()) e.elevation = *v; return true;
      case 68: if (auto v = p.as_i16()) stacking = v; return true;
      case 69: if (auto v = p.as_i16()) e.id = static_cast<std::uint16_t>(*v); return true;
      case 72: if (auto v = p.as_i16()) e.circle_sides = static_cast<std::uint16_t>(*v); return true;
      case 90: if (auto v = p.as_i32()) status = v; return true;
      case 1: e.style_sheet = p.text; return true;
      case 281:  // a mode beyond the seven known ones is the 2D wireframe
        if (auto v = p.as_i16()) e.render_mode = static_cast<RenderMode>(*v >= 0 && *v <= 6 ? *v : 0);
        return true;
      case 71: if (auto v = p.as_i16()) e.ucs_per_viewport = *v != 0; return true;
      case 74: if (auto v = p.as_i16()) e.ucs_at_origin = *v != 0; return true;
      case 79: if (auto v = p.as_i16()) e.ucs_ortho_type = static_cast<std::uint16_t>(*v); return true;
      case 170: if (auto v = p.as_i16()) e.shade_plot_mode = static_cast<std::uint16_t>(*v); return true;
      case 61: if (auto v = p.as_i16()) e.grid_major = static_cast<std::uint16_t>(*v); return true;
      case 292: if (auto v = p.as_i16()) e.default_lighting = *v != 0; return true;
      case 282: if (auto v = p.as_i16()) e.default_lighting_type = static_cast<std::uint16_t>(*v); return true;
      // An unreadable value withdraws a colour given earlier, and 421 acts the same way on its own
      // optional.
      case 63: ambient_aci = p.as_i16() ? std::optional<Color>(Color::from_aci(*p.as_i16())) : std::nullopt; return true;
      case 421: ambient_rgb = true_color_of(p); return true;
      // A frozen layer's handle is taken as the text stands: white space around it names none.
      case 331: if (auto h = parse_handle_exact(p.text)) e.frozen_layers.push_back(*h); return true;
      // Set anew at each 340, so an unreadable one resets the boundary to no handle. The handle
      // codes below keep the earlier handle in that case.
      case 340: e.clip_boundary_handle = parse_handle_text(p.text).value_or(kNoHandle); return true;
      case 345: if (auto h = parse_handle_text(p.text)) e.ucs_handle = *h; return true;
      case 346: if (auto h = parse_handle_text(p.text)) e.base_ucs_handle = *h; return true;
      case 332: if (auto h = parse_handle_text(p.text)) e.background_handle = *h; return true;
      case 333: if (auto h = parse_handle_text(p.text)) e.shade_plot_handle = *h; return true;
      case 348: if (auto h = parse_handle_text(p.text)) e.visual_style_handle = *h; return true;
      case 361: if (auto h = parse_handle_text(p.text)) e.sun_handle = *h; return true;
      default: return false;
    }
  });
  // Returns early, so the values derived below are worked out only from a completely read entity.
  if (s) return *s;
  center.finish(e.center);
  view_center.finish(e.view_center);
  // These vectors are rebuilt whole, whatever the default viewport held, with z at 0. Each
  // coordinate has its own fallback: a 14 of 5 without a 24 gives a snap spacing of (5,10,0).
  e.snap_base = {plane[0][0].value_or(0.0), plane[0][1].value_or(0.0), 0.0};
  e.snap_spacing = {plane[1][0].value_or(10.0), plane[1][1].value_or(10.0), 0.0};
  e.grid_spacing = {plane[2][0].value_or(10.0), plane[2][1].value_or(10.0), 0.0};
  direction.finish(e.view_direction);
  target.finish(e.view_target);
  origin.finish(e.ucs_origin);
  x_axis.finish(e.ucs_x_axis);
  y_axis.finish(e.ucs_y_axis);
  // The true colour wins over the index whichever came first, and without either the default
  // stays.
  if (ambient_rgb) e.ambient_color = *ambient_rgb;
  else if (ambient_aci) e.ambient_color = *ambient_aci;
  // Stacking order: -1 is a viewport that is on but lies off the screen; 0 is off. The
  // order is kept only where the file gives one other than the viewport's own number,
  // which the writer gives back by itself.
  const std::int16_t order = stacking.value_or(1);
  e.off_screen = order == -1;
  // Compared as unsigned 16-bit numbers, like the id, which has to be final by now. For id 2 an
  // order of 2 stores nothing and an order of 3 stores 3, while -1 is stored as 65535.
  e.dxf_status = stacking && static_cast<std::uint16_t>(*stacking) != e.id
                     ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*stacking))
                     : std::nullopt;
  // True for -1 as well: such a viewport is on even though it is off the screen.
  e.status.is_on = order != 0;
  // Without the status word a viewport of stacking order 0 is taken as off.
  e.status.off = order == 0;
  if (status) {
    // Made unsigned so that the bit tests work on the plain pattern even when the file gives a
    // negative number.
    const auto bits = static_cast<std::uint32_t>(*status);
    ViewportStatusFlags& f = e.status;
    f.perspective = (bits & 1) != 0;
    f.front_clipping = (bits & 2) != 0;
    f.back_clipping = (bits & 4) != 0;
    f.ucs_follow = (bits & 8) != 0;
    f.front_clip_not_at_eye = (bits & 16) != 0;
    f.ucs_icon_visible = (bits & 32) != 0;
    f.ucs_icon_at_origin = (bits & 64) != 0;
    f.fast_zoom = (bits & 128) != 0;
    f.snap_on = (bits & 256) != 0;
    f.grid_on = (bits & 512) != 0;
    f.isometric_snap = (bits & 1024) != 0;
    f.hide_plot = (bits & 2048) != 0;
    f.iso_pair_top = (bits & 4096) != 0;
    f.iso_pair_right = (bits & 8192) != 0;
    f.locked = (bits & 16384) != 0;
    f.non_rectangular_clipping = (bits & 65536) != 0;
    // Once there is a status word, its bit replaces the value taken from the stacking order. The
    // word can switch is_on off but never on.
    f.off = (bits & 131072) != 0;
    // Whether the viewport is on comes from its stacking order and the off bit, not
    // from 32768: other programs write a status word of 0 for viewports that are on.
    if (f.off) f.is_on = false;
    e.grid_flags.beyond_limits = (bits & 262144) != 0;
    e.grid_flags.adaptive = (bits & 524288) != 0;
    e.grid_flags.subdivision = (bits & 1048576) != 0;
    e.grid_flags.follow_dynamic = (bits & 2097152) != 0;
    // The same bit is held in two places, and both are set here; a change to one has to be made to
    // the other.
    e.ucs_icon_visible = f.ucs_icon_visible;
  }
  return e;
}

// Code 3 is the name of the dimension style here, not a further piece of text as in MTEXT, so it
// is assigned and not appended.
std::variant<Tolerance, CadError> read_tolerance(DxfStreamReader& reader) {
  Tolerance e;
  PointBuilder insertion, direction, normal;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 10: case 20: case 30: return insertion.take(p);
      case 11: case 21: case 31: return direction.take(p);
      case 210: case 220: case 230: return normal.take(p);
      case 1: e.text = p.text; return true;
      case 3: e.dimension_style_name = p.text; return true;
      default: return false;
    }
  });
  insertion.finish(e.insertion_point);
  direction.finish(e.direction);
  normal.finish(e.normal);
  return finish_shape(std::move(e), std::move(s));
}

// The shape is named by the text of code 2. Rotation and oblique angle come in degrees and are
// stored in radians, and unreadable numbers leave the defaults standing.
std::variant<Shape, CadError> read_shape(DxfStreamReader& reader) {
  Shape e;
  PointBuilder insertion, normal;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 10: case 20: case 30: return insertion.take(p);
      case 210: case 220: case 230: return normal.take(p);
      case 2: e.shape_name = p.text; return true;
      case 39: if (auto v = p.as_real()) e.thickness = *v; return true;
      case 40: if (auto v = p.as_real()) e.size = *v; return true;
      case 41: if (auto v = p.as_real()) e.relative_x_scale = *v; return true;
      case 50: if (auto v = p.as_real()) e.rotation = *v * kRadiansPerDegree; return true;
      case 51: if (auto v = p.as_real()) e.oblique_angle = *v * kRadiansPerDegree; return true;
      default: return false;
    }
  });
  insertion.finish(e.insertion_point);
  normal.finish(e.normal);
  return finish_shape(std::move(e), std::move(s));
}

// The lists arrive one after another and share codes, so `open` records which one is being read:
// 92 to 95 open vertices, faces, edges and creases. A 90 means something different in each, and
// items that come while another list is open are consumed without effect.
std::variant<Mesh, CadError> read_mesh(DxfStreamReader& reader) {
  Mesh e;
  // Version and blending get their starting values here, and a readable 71 or 72 replaces them.
  e.version = 2;
  e.blend_crease = true;
  enum class List { None, Vertices, Faces, Edges, Creases } open = List::None;
  PointBuilder vertex;
  bool in_face = false;  // a face is being read, of `face_count` vertices
  std::int64_t face_count = 0;
  std::vector<std::uint64_t> face;
  bool has_edge_start = false;
  std::uint64_t edge_start = 0;
  std::vector<double> creases;
  std::string marker;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 10: case 20: case 30:
        if (open != List::Vertices) return true;
        if (auto v = p.as_real()) vertex.c[p.code / 10 - 1] = *v;
        // The 30 completes a vertex, so x and y must have come before it. An unreadable z counts
        // as 0.
        if (p.code == 30 && vertex.c[0] && vertex.c[1]) {
          e.vertices.push_back(Vector3{*vertex.c[0], *vertex.c[1], p.as_real().value_or(0.0)});
          // Emptied so that a vertex lacking its x or y cannot borrow one from the vertex before.
          vertex = {};
        }
        return true;
      case 71: if (auto v = p.as_i16()) e.version = *v; return true;
      case 72: if (auto v = p.as_i16()) e.blend_crease = *v != 0; return true;
      case 91:
        // Once a list has been opened, `open` does not return to None, so a 91 after that is
        // consumed without touching the subdivision level.
        if (open == List::None) {
          if (auto v = p.as_i32()) e.subdivision_level = *v;
        }
        return true;
      case 100: marker = p.text; return false;
      case 92: case 93: case 94: case 95:
        if (p.code == 92 && marker == "AcDbEntity") return true;  // the size of the entity's drawing
        // The value only has to be readable; the count itself is not used, and a list is as long
        // as the items that arrive.
        if (p.as_i32()) {
          open = p.code == 92 ? List::Vertices : p.code == 93 ? List::Faces : p.code == 94 ? List::Edges : List::Creases;
        }
        return true;
      case 90: {
        const auto v = p.as_i32();
        if (!v) return true;
        // Faces are one flat run of 90s: a count, then that many vertex indices. The run 4, 0, 1,
        // 2, 3, 3, 4, 5, 6 gives the faces {0,1,2,3} and {4,5,6}.
        if (open == List::Faces) {
          if (!in_face) {
            in_face = true;
            face_count = *v;
            face.clear();
          } else {
            // Goes through 32 bits unsigned first, so a stored -1 becomes 4294967295 and is not
            // sign-extended to 64 bits.
            face.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(*v)));
            if (face_count > 0 && face.size() == static_cast<std::uint64_t>(face_count)) {
              e.faces.push_back(MeshFace{std::move(face)});
              // The vector was moved from, so it is given a known empty state before the next
              // face.
              face = {};
              in_face = false;
            }
          }
        } else if (open == List::Edges) {
          const auto index = static_cast<std::uint64_t>(static_cast<std::uint32_t>(*v));
          // Two 90s make one edge: 0, 1, 1, 2 gives the edges 0-1 and 1-2. The crease stays empty
          // until the loop is over.
          if (!has_edge_start) {
            edge_start = index;
            has_edge_start = true;
          } else {
            e.edges.push_back(MeshEdge{edge_start, index, std::nullopt});
            has_edge_start = false;
          }
        }
        return true;
      }
      case 140:
        if (open == List::Creases) {
          if (auto v = p.as_real()) creases.push_back(*v);
        }
        return true;
      default: return false;
    }
  });
  // Creases belong to edges by position, so they are matched once both lists are complete. Surplus
  // creases are dropped, and a 0 leaves the edge without one: 0 and 2.5 for three edges mark only
  // the second.
  for (std::size_t i = 0; i < creases.size() && i < e.edges.size(); ++i) {
    if (!(creases[i] == 0.0)) e.edges[i].crease = creases[i];
  }
  return finish_shape(std::move(e), std::move(s));
}

// Collects a proxy's drawing, data and references, then tries to decode the data as a registered
// class and keeps it as a plain proxy if that fails. Where a 310 chunk goes depends on the last
// subclass marker and on which size came last, so marker, sizes and chunks have to be followed in
// order.
std::variant<ExtendedEntity, CadError> read_acad_proxy_entity(DxfStreamReader& reader) {
  ExtendedEntity out;
  ProxyEntityData d;
  d.proxy_id = 498;
  std::vector<std::uint8_t> common_graphics, graphics, data;
  std::uint64_t common_size = 0, graphics_size = 0;
  bool graphics_declared = false;
  std::uint32_t data_bits = 0, text_bits = 0;
  std::int32_t dwg_value = 0, maintenance_value = 0;
  std::string marker;
  bool data_mode = false;
  auto positive = [](const DxfPair& p) -> std::uint64_t {
    return declared_drawing_size(p);
  };
  auto s = read_loop(reader, out.common, [&](const DxfPair& p) {
    switch (p.code) {
      // A value of another kind gives false or 0, as for the other kept kinds.
      case 70: d.from_dxf = p.as_i16().value_or(0) != 0; return true;
      case 71: dwg_value = p.as_i32().value_or(0); return true;
      case 90: {
        const auto v = p.kind == DxfValueKind::Integer ? p.as_i32() : std::nullopt;
        // An integer is taken as it stands and a boolean as 1 or 0; any other kind gives the
        // starting value 498 again.
        d.proxy_id = v ? *v : p.kind == DxfValueKind::Bool ? (p.boolean ? 1 : 0) : 498;
        return true;
      }
      case 91: d.class_id = p.as_i32().value_or(0); return true;
      case 92: case 160:
        // The same code declares two drawings: under the AcDbEntity marker the entity's own, under
        // any other the proxy's graphics. The latter also ends data mode, so that the chunks after
        // it count as graphics.
        if (marker == "AcDbEntity") {
          common_size = positive(p);
        } else {
          graphics_size = positive(p);
          graphics_declared = true;
          data_mode = false;
        }
        return true;
      // This size and the text size below are in bits, and both turn on data mode. The chunks of
      // both go into the one buffer `data`, which is split after the loop.
      case 93: case 161: data_bits = static_cast<std::uint32_t>(positive(p)); data_mode = true; return true;
      case 96: case 162: text_bits = static_cast<std::uint32_t>(positive(p)); data_mode = true; return true;
      case 94: return true;
      case 95: d.version = p.as_i32().value_or(0); return true;
      case 97: maintenance_value = p.as_i32().value_or(0); return true;
      case 100: marker = p.text; return true;
      case 310: case 311: case 312: case 313: case 314: case 315: case 316: case 317: case 318: case 319:
        if (marker == "AcDbEntity") {
          // Under the entity marker chunks belong to the entity's own drawing. Later they go to
          // graphics until the declared size is reached, then to data: with 200 bytes declared,
          // chunks of 127 and 73 bytes fill the graphics and a third one is data.
          append_hex_bytes(p.text, common_graphics);
        } else if (data_mode || (graphics_declared && graphics.size() >= graphics_size)) {
          append_hex_bytes(p.text, data);
        } else {
          append_hex_bytes(p.text, graphics);
          data_mode = false;
        }
        return true;
      case 330: case 340: case 350: case 360: {
        // Before a data size has come, these codes are ordinary entity handles and are left to the
        // shared handling.
        if (!data_mode) return false;
        const ProxyReferenceKind kind = p.code == 330   ? ProxyReferenceKind::SoftPointer
                                        : p.code == 340 ? ProxyReferenceKind::HardPointer
                                        : p.code == 350 ? ProxyReferenceKind::SoftOwnership
                                                        : ProxyReferenceKind::HardOwnership;
        // An unreadable handle is kept as kNoHandle, so the references after it do not move up in
        // the list.
        d.object_ids.push_back(ProxyObjectReference{parse_handle_text(p.text).value_or(kNoHandle), kind});
        return true;
      }
      default: return false;
    }
  });
  if (s) return *s;
  // The entity's own drawing: all of it when the declared size is larger.
  if (common_graphics.size() < common_size) {
    out.common.edit_extras().graphic_data = std::move(common_graphics);
  } else if (common_size > 0) {
    // Cuts off bytes beyond the declared size: 100 bytes with 80 declared leave 80. With a size of
    // 0 or none the drawing is not kept.
    common_graphics.resize(common_size);
    out.common.edit_extras().graphic_data = std::move(common_graphics);
  }
  // The minimum makes sure resize only shortens. Without a declared size graphics_size is 0, and
  // the graphics end up empty.
  graphics.resize(std::min<std::uint64_t>(graphics.size(), graphics_size));
  // The text lies at the end of the data, its bit count rounded up to whole bytes: 20 bits take
  // (20 + 7) / 8 = 3 bytes, so 100 bytes split into 97 and 3. A text size larger than the data
  // takes all of it and leaves the payload empty.
  const std::size_t text_bytes = std::min<std::size_t>(data.size(), (std::size_t{text_bits} + 7) / 8);
  const std::span<const std::uint8_t> all(data);
  d.payload = ProxyPayload::from_bytes(all.first(data.size() - text_bytes), data_bits, ProxyEncoding::Bits);
  d.text_payload = ProxyPayload::from_bytes(all.last(text_bytes), text_bits, ProxyEncoding::Bits);
  if (maintenance_value != 0 || dwg_value != 0) {
    // Codes 71 and 97 win over 95. The word holds the maintenance value in its high half and the
    // drawing version in its low half: 2 and 33 give 2 * 65536 + 33 = 131105. The sum is done
    // unsigned, since a signed product could overflow.
    d.version = static_cast<std::int32_t>(static_cast<std::uint32_t>(maintenance_value) * 65536u +
                                          (static_cast<std::uint32_t>(dwg_value) & 0xFFFFu));
    d.dwg_version = dwg_value;
    d.maintenance_version = maintenance_value;
  } else {
    // The reverse split when only the packed word of 95 is there: 131105 gives 33 and 2.
    d.dwg_version = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.version) & 0xFFFFu);
    d.maintenance_version = d.version >> 16;
  }
  // Needs d.payload to be set already. On success the proxy record is dropped: its graphics, if
  // there are any, replace the entity drawing kept above, and its references move to the decoded
  // record.
  if (auto registered = registered_class::decode_payload(d.payload)) {
    if (!graphics.empty()) out.common.edit_extras().graphic_data = std::move(graphics);
    registered->object_ids = std::move(d.object_ids);
    out.data = std::move(*registered);
    return out;
  }
  d.graphics = ProxyPayload::from_bytes(
      graphics, static_cast<std::uint32_t>(std::min<std::uint64_t>(8 * std::uint64_t{graphics.size()}, UINT32_MAX)),
      ProxyEncoding::Bytes);
  out.data = std::move(d);
  return out;
}

// One reader serves both kinds, and `wipeout` changes the starting flags, the level range, the
// handle rules and whether code 90 is taken.
std::variant<RasterImage, CadError> read_raster_image(DxfStreamReader& reader, bool wipeout) {
  // A one-pixel image until the file says more; a wipeout is shown and clipped.
  RasterImage e = default_raster_image({}, 1, 1);
  if (wipeout) {
    e.flags.bits = 7;
    e.clipping_enabled = true;
  }
  // An alias into the record, so the clip vertices need no copying after the loop.
  std::vector<Vector2>& clip = e.clip_boundary.vertices;
  // An image keeps the low byte of its brightness, contrast and fade; a wipeout a percentage.
  auto level = [wipeout](std::int16_t v) {
    // A value of 300 becomes 44 for an image (300 & 0xFF) and 100 for a wipeout; -1 becomes 255
    // and 0.
    return static_cast<std::uint8_t>(wipeout ? std::clamp<int>(v, 0, 100) : (v & 0xFF));
  };
  // An image takes any handle, 0 included, from its text as it stands; a wipeout only
  // one other than 0, from its text trimmed.
  auto handle_into = [wipeout](const std::string& text, std::optional<Handle>& target) {
    const auto h = wipeout ? parse_handle_text(text) : parse_handle_exact(text);
    if (h && (!wipeout || *h != kNoHandle)) target = *h;
  };
  PointBuilder insertion, u, v;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    const auto i16 = p.as_i16();
    switch (p.code) {
      case 10: case 20: case 30: return insertion.take(p);
      case 11: case 21: case 31: return u.take(p);
      case 12: case 22: case 32: return v.take(p);
      case 13: if (auto x = p.as_real()) e.size.x = *x; return true;
      case 23: if (auto x = p.as_real()) e.size.y = *x; return true;
      // Here the x opens the vertex, with y at 0 until a 24 fills it in. A 24 that comes before
      // any vertex is dropped.
      case 14: if (auto x = p.as_real()) clip.push_back({*x, 0.0}); return true;
      case 24: if (auto x = p.as_real(); x && !clip.empty()) clip.back().y = *x; return true;
      // A wipeout's class version; an image's 90 is no code of its own.
      case 90:
        if (!wipeout) return false;
        if (auto x = p.as_i32()) e.class_version = *x;
        return true;
      // The low four bits are kept, and a readable value replaces the flags a wipeout started
      // with.
      case 70: if (i16) e.flags.bits = static_cast<decltype(e.flags.bits)>(*i16 & 15); return true;
      case 280: if (i16) e.clipping_enabled = *i16 != 0; return true;
      case 281: if (i16) e.brightness = level(*i16); return true;
      case 282: if (i16) e.contrast = level(*i16); return true;
      case 283: if (i16) e.fade = level(*i16); return true;
      case 71:
        // Polygonal needs an integer 2; any other readable value gives a rectangular boundary.
        if (i16) e.clip_boundary.clip_type = p.kind == DxfValueKind::Integer && *i16 == 2 ? ClipType::Polygonal : ClipType::Rectangular;
        return true;
      case 290:
        if (p.kind == DxfValueKind::Bool) e.clip_boundary.clip_mode = p.boolean ? ClipMode::Inside : ClipMode::Outside;
        return true;
      case 340: handle_into(p.text, e.definition_handle); return true;
      case 360: handle_into(p.text, e.definition_reactor_handle); return true;
      // A count starts the boundary again, so vertices read before it are discarded.
      case 91: clip.clear(); return true;  // the count itself is not trusted
      default: return false;
    }
  });
  insertion.finish(e.insertion_point);
  u.finish(e.u_vector);
  v.finish(e.v_vector);
  return finish_shape(std::move(e), std::move(s));
}

// Pairs pass through up to three stages: codes that mean the same throughout, then the photometric
// set once a 295 has come, otherwise the light's own set. A code added to the first stage hides
// the same number in both later ones.
std::variant<Light, CadError> read_light(DxfStreamReader& reader) {
  Light e;
  e.class_version = 1;
  e.light_type = 2;  // a point light
  e.light_color = Color::from_aci(7);
  e.intensity = 1.0;
  e.status = true;
  PointBuilder position, target;
  bool version_seen = false;
  std::optional<double> rotation[3];  // of the web
  // From a 295 on, the codes the light part used mean the photometric data.
  bool photometric = false;
  LightPhotometricData photo;
  std::string marker;
  std::optional<std::uint64_t> drawing_size;
  std::vector<std::uint8_t> drawing;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    const auto i16 = p.as_i16();
    auto flag = [&](bool& field) {
      // An unreadable value sets the flag to false instead of leaving it alone, so a default such
      // as a status of true does not survive one.
      field = i16.value_or(0) != 0;
      return true;
    };
    switch (p.code) {
      case 10: case 20: case 30: return position.take(p);
      case 11: case 21: case 31: return target.take(p);
      case 91: if (i16) e.shadow_map_size = *i16; return true;
      case 100: marker = p.text; return false;  // the common codes keep the marker too
      case 92: case 160:
        // Size and bytes of the entity's own drawing are taken only under the AcDbEntity marker;
        // elsewhere these codes are declined.
        if (marker != "AcDbEntity") return false;
        drawing_size = declared_drawing_size(p);
        return true;
      case 310:
        if (marker != "AcDbEntity") return false;
        append_hex_bytes(p.text, drawing);
        return true;
      case 291: return flag(e.plot_glyph);
      case 292: return flag(e.use_attenuation_limits);
      case 293: return flag(e.cast_shadows);
      case 295: photometric = true; return true;
      // An unreadable true colour gives black, whereas an unreadable 63 further down gives
      // by-layer.
      case 421: e.light_color = true_color_of(p).value_or(Color::rgb(0, 0, 0)); return true;
      default: break;
    }
    // Nothing resets this flag, so it holds to the end of the entity: a 40 is the light's
    // intensity before the 295 and the physical intensity after it.
    if (photometric) {
      auto real = [&](double& field) {
        field = p.as_real().value_or(0.0);
        return true;
      };
      auto short_of = [&](std::int16_t& field) {
        field = i16.value_or(0);
        return true;
      };
      switch (p.code) {
        case 40: return real(photo.physical_intensity);
        case 41: return real(photo.illuminance_distance);
        case 42: return real(photo.lamp_color_temperature);
        case 43: case 53: case 63: {
          // x, y, z of the web rotation; the z comes on a code of whole numbers, so its
          // text is read as a real too.
          auto v = p.as_real();
          if (!v && p.code == 63) v = parse_real(p.text);
          // The tens digit gives the axis: 43 goes to 0, 53 to 1 and 63 to 2. The values are held
          // apart because the vector is built only when x and y both came.
          if (v) rotation[p.code / 10 - 4] = *v;
          return true;
        }
        case 46: return real(photo.extended_light_length);
        case 47: return real(photo.extended_light_width);
        case 48: return real(photo.extended_light_radius);
        case 49: return real(photo.web_flux);
        case 50: return real(photo.web_angles[0]);
        case 51: return real(photo.web_angles[1]);
        case 52: return real(photo.web_angles[2]);
        case 54: return real(photo.web_angles[4]);
        case 70: return short_of(photo.physical_intensity_method);
        case 71: return short_of(photo.lamp_color_type);
        case 72: return short_of(photo.lamp_color_preset);
        case 73: return short_of(photo.extended_light_shape);
        case 74: return short_of(photo.web_file_type);
        case 75: return short_of(photo.web_symmetry);
        case 76: return short_of(photo.has_target_grip);
        case 77: return short_of(photo.glyph_display_type);
        case 290: flag(photo.has_web_file); return true;
        case 300: photo.web_file = p.text; return true;
        default: return false;
      }
    }
    switch (p.code) {
      case 1: e.name = p.text; return true;
      case 90:
        // The first 90 is the class version; some writers give the colour as a
        // second 90 in the drawing's own colour word (0xC2 true colour, 0xC3 index).
        if (auto v = p.as_i32()) {
          if (!version_seen) {
            e.class_version = *v;
            version_seen = true;
          } else {
            const auto word = static_cast<std::uint32_t>(*v);
            // The top byte selects the form: 0xC2FF8000 gives the true colour (255,128,0), and
            // 0xC3000007 gives index 7. A second 90 with any other top byte changes nothing.
            if ((word >> 24) == 0xC2) e.light_color = Color::rgb(static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word));
            else if ((word >> 24) == 0xC3) e.light_color = Color::from_aci(static_cast<std::int16_t>(word & 0xFF));
          }
        }
        return true;
      case 70: if (auto v = p.as_i32()) e.light_type = *v; return true;
      case 72: if (auto v = p.as_i32()) e.attenuation_type = *v; return true;
      case 73: if (auto v = p.as_i32()) e.shadow_type = *v; return true;
      // Clamped before the cast, so 300 is stored as 255 and does not wrap to 44.
      case 280: e.shadow_map_softness = static_cast<std::uint8_t>(std::clamp<int>(i16.value_or(0), 0, 255)); return true;
      case 290: return flag(e.status);
      case 40: if (auto v = p.as_real()) e.intensity = *v; return true;
      case 41: if (auto v = p.as_real()) e.attenuation_start_limit = *v; return true;
      case 42: if (auto v = p.as_real()) e.attenuation_end_limit = *v; return true;
      // The cone angles are degrees in DXF and radians in DWG and in the drawing:
      // AutoCAD's twins of one drawing hold 45 and 0.785398 for the same light.
      case 50: if (auto v = p.as_real()) e.hotspot_angle = *v * kRadiansPerDegree; return true;
      case 51: if (auto v = p.as_real()) e.falloff_angle = *v * kRadiansPerDegree; return true;
      case 63: e.light_color = i16 ? Color::from_aci(*i16) : Color::by_layer(); return true;
      default: return false;
    }
  });
  position.finish(e.position);
  target.finish(e.target);
  // The photometric record is attached only when a 295 was seen. Without both x and y the web
  // rotation is (1,1,1); with both, a missing z counts as 0.
  if (photometric) {
    e.photometric_mode = true;
    photo.web_rotation = rotation[0] && rotation[1] ? Vector3{*rotation[0], *rotation[1], rotation[2].value_or(0.0)}
                                                    : Vector3{1, 1, 1};
    e.photometric_data = Boxed<LightPhotometricData>(std::move(photo));
  }
  keep_declared_drawing(e.common, drawing_size, std::move(drawing));
  return finish_shape(std::move(e), std::move(s));
}

// The text is gathered whole and decoded after the loop, because lines may be continued by later
// pairs and the format code may come at any point.
std::variant<ModelerBody, CadError> read_modeler_body(DxfStreamReader& reader) {
  ModelerBody e;
  std::string text;
  // The lines of format 1 are enciphered; the format only decides that, the record
  // holds version 1 text whatever the file says.
  int format = 1;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 70:
        if (auto v = p.as_i16()) format = *v & 0xFF;
        return true;
      case 1:
        // Each 1 is a line of the ACIS text, ended by a line feed; a 3 carries on the
        // line before it (or starts the text).
        text += p.text;
        text += '\n';
        return true;
      case 3:
        // Taking off the line feed joins the pieces: a 1 with "abc", a 3 with "def" and a 1 with
        // "g" give "abcdef" and "g" as two lines.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        text += p.text;
        text += '\n';
        return true;
      case 290: if (auto v = p.as_i16()) e.acis_data.revision.has_guid = *v != 0; return true;
      case 2: e.uid = p.text; return true;
      case 350: {
        // A later 350 that names nothing clears an earlier one.
        const auto h = parse_handle_text(p.text);
        e.history_handle = h && *h != kNoHandle ? h : std::nullopt;
        return true;
      }
      default: return false;
    }
  });
  // A body without data is written as one empty line; it reads back as no text.
  if (text == "\n") text.clear();
  // Decoding applies to format 1 only; text of any other format goes to the normalizing step as it
  // was read.
  e.acis_data.sat_data = acis::normalize_sat_text(format == 1 && !text.empty() ? acis::decode_dxf_sat_text(text) : std::move(text));
  return finish_shape(std::move(e), std::move(s));
}

}  // namespace dwgforge::io::dxf
