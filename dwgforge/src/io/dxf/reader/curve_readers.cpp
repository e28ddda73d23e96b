/*
 * Turns the group-code pairs of one spline, helix or dimension into a model object. Each reader
 * loops on read_record_pair until no pair is left, keeps the codes it knows and hands the rest to
 * read_common_entity_code; an error from either call is returned at once in place of the entity.
 * Points arrive one coordinate at a time, so they wait in builders until complete. In the helix
 * and the named dimensions the last subclass marker (code 100) decides what a reused code means,
 * while read_dimension picks its type from code 70.
 */
#include "io/dxf/reader/curve_readers.h"

#include <cmath>

#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "io/dxf/reader/section_reader.h"
#include "tables/name_key.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// One list of points gathered in file order: x opens a point, y and z fill it.
struct PointList {
  explicit PointList(std::vector<Vector3>* list) : target(list) {}
  std::vector<Vector3>* target;
  bool open = false;
  PointBuilder current;
  // Stores the open point if it is complete and drops it otherwise, so an x without its y leaves
  // no trace in the list.
  void close() {
    if (open) {
      if (auto p = current.point()) target->push_back(*p);
    }
    open = false;
    // Without this reset a point lacking its z would inherit the z of the point before it.
    current = {};
  }
  void take(const DxfPair& p) {
    if (coordinate_axis_of_code(p.code) == 0) {
      close();
      open = true;
    } else if (!open) {
      return;  // a y or z before any x
    }
    current.take(p);
  }
};

// The fields SPLINE and the spline part of HELIX share; true when the code was one.
struct SplineState {
  explicit SplineState(Spline& spline) : s(spline) {}
  // Declared before control and fit, whose initialisers take addresses inside it; the spline has
  // to outlive this state and stay in place.
  Spline& s;
  PointList control{&s.control_points};
  PointList fit{&s.fit_points};
  PointBuilder begin, end, normal;

  // False hands the code back to the caller. With helix_part set, the codes the helix reuses (10
  // to 12 with their y and z, 40 to 42) are refused, while 13, 43, 44, 70, 71 and 210 still reach
  // the spline.
  bool take(const DxfPair& p, bool helix_part) {
    switch (p.code) {
      case 10: case 20: case 30: if (helix_part) return false; control.take(p); return true;
      case 11: case 21: case 31: if (helix_part) return false; fit.take(p); return true;
      case 12: case 22: case 32: if (helix_part) return false; return begin.take(p);
      case 13: case 23: case 33: return end.take(p);
      case 40: if (helix_part) return false; if (auto v = p.as_real()) s.knots.push_back(*v); return true;
      case 41: if (helix_part) return false; if (auto v = p.as_real()) s.weights.push_back(*v); return true;
      case 42: if (helix_part) return false; if (auto v = p.as_real()) s.knot_tolerance = *v; return true;
      case 43: if (auto v = p.as_real()) s.control_tolerance = *v; return true;
      case 44: if (auto v = p.as_real()) s.fit_tolerance = *v; return true;
      case 70:
        if (auto v = p.as_i16()) {
          // The raw value is kept beside the decoded bits. For 41 = 32 + 8 + 1 the first and
          // fourth flags are set, and the 32 goes to the low bit of dwg_flags1.
          s.dxf_flags = *v;
          s.flags = {(*v & 1) != 0, (*v & 2) != 0, (*v & 4) != 0, (*v & 8) != 0, (*v & 16) != 0};
          if ((*v & 32) != 0) s.dwg_flags1 |= 1;
        }
        return true;
      case 71: if (auto v = p.as_i16()) s.degree = *v; return true;
      case 210: case 220: case 230: return normal.take(p);
      default: return false;
    }
  }
  // Has to run after the last pair, or the final control and fit points are lost, as only a
  // following x closes a point. Missing or incomplete tangents become the zero vector, and a
  // missing normal becomes the Z axis.
  void finish() {
    control.close();
    fit.close();
    s.begin_tangent = begin.point().value_or(Vector3{});
    s.end_tangent = end.point().value_or(Vector3{});
    s.normal = normal.point().value_or(kZAxis);
  }
};

Spline new_spline() {
  Spline s;
  s.degree = 3;
  s.normal = kZAxis;
  return s;
}

std::optional<double> distance(const Vector3& a, const Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

std::variant<Spline, CadError> read_spline(DxfStreamReader& reader) {
  Spline s = new_spline();
  SplineState state{s};
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    if (state.take(*r.pair, false)) continue;
    auto taken = read_common_entity_code(reader, std::move(*r.pair), s.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  state.finish();
  return s;
}

std::variant<Helix, CadError> read_helix(DxfStreamReader& reader) {
  Helix h;
  h.spline = new_spline();
  h.major_version = 29;
  h.axis_vector = kZAxis;
  h.radius = 1.0;
  h.turns = 3.0;
  h.turn_height = 1.0;
  h.handedness = true;
  SplineState state{h.spline};
  PointBuilder base, start, axis;
  bool helix_part = false;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // Another marker switches the helix meaning off again, so the two parts may come in either
    // order. The 100 pair itself goes on to the common reader.
    if (p.code == 100) helix_part = p.text == "AcDbHelix";
    if (helix_part) {
      bool own = true;
      switch (p.code) {
        case 10: case 20: case 30: base.take(p); break;
        case 11: case 21: case 31: start.take(p); break;
        case 12: case 22: case 32: axis.take(p); break;
        case 40: if (auto v = p.as_real()) h.radius = *v; break;
        case 41: if (auto v = p.as_real()) h.turns = *v; break;
        case 42: if (auto v = p.as_real()) h.turn_height = *v; break;
        case 90: if (auto v = p.as_i32()) h.major_version = *v; break;
        case 91: if (auto v = p.as_i32()) h.maintenance_version = *v; break;
        default: own = false;
      }
      if (own) continue;
    }
    if (p.code == 280) {
      if (auto v = p.as_i16()) {
        // Only the low byte counts: 257 & 0xFF is 1 and gives Turns, while 3 matches neither test
        // and gives TurnHeight.
        const int low = *v & 0xFF;
        h.constraint = low == 1 ? HelixConstraint::Turns : low == 2 ? HelixConstraint::Height : HelixConstraint::TurnHeight;
      }
      continue;
    }
    if (p.code == 290) {
      if (auto v = p.as_i16()) h.handedness = *v != 0;
      continue;
    }
    if (state.take(p, helix_part)) continue;
    auto taken = read_common_entity_code(reader, std::move(p), h.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  state.finish();
  base.finish(h.axis_base_point);
  start.finish(h.start_point);
  axis.finish(h.axis_vector);
  return h;
}

// Code 70 may follow the values it governs, so the loop gathers them in locals and the concrete
// dimension is built only once the kind is known.
std::variant<Dimension, CadError> read_dimension(DxfStreamReader& reader) {
  EntityCommon common;
  PointBuilder pt[7];  // 10 ... 16
  PointBuilder normal;
  std::string text, block, style = "Standard", layer = "0";
  double leader = 0, spacing = 1.0, rotation = 0, horizontal = 0, oblique = 0, text_rotation = 0;
  std::optional<double> measurement;
  std::optional<Color> color;
  std::optional<LineWeight> weight;
  int kind = 0;
  bool user_positioned = false, ordinate_x = false;
  int attachment = 5;
  std::int16_t line_style = 1;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // The last digit picks the point and the tens digit its axis: 14, 24 and 34 fill x, y and z of
    // pt[4]. Codes ending in 7, 8 or 9 fall through to the switch.
    if (p.code >= 10 && p.code <= 36 && p.code % 10 <= 6) {
      pt[p.code % 10].take(p);
      continue;
    }
    switch (p.code) {
      case 1: text = p.text; continue;
      case 2: block = p.text; continue;
      case 3: style = p.text; continue;
      case 8: layer = p.text; continue;
      case 210: case 220: case 230: normal.take(p); continue;
      case 40: if (auto v = p.as_real()) leader = *v; continue;
      case 41: if (auto v = p.as_real()) spacing = *v; continue;
      case 42: if (auto v = p.as_real()) measurement = *v; continue;
      case 50: if (auto v = p.as_real()) rotation = *v * kRadiansPerDegree; continue;
      case 51: if (auto v = p.as_real()) horizontal = *v * kRadiansPerDegree; continue;
      case 52: if (auto v = p.as_real()) oblique = *v * kRadiansPerDegree; continue;
      case 53: if (auto v = p.as_real()) text_rotation = *v * kRadiansPerDegree; continue;
      case 62: if (auto v = p.as_i16()) color = Color::from_aci(*v); continue;
      case 70:
        if (auto v = p.as_i16()) {
          // The low four bits give the kind and the higher ones are flags: 70 = 64 + 6 is an
          // ordinate dimension with ordinate_x set. A kind of 7 to 15 has no entry in kTypes and
          // is read as 0, linear.
          kind = (*v & 15) < 7 ? (*v & 15) : 0;
          user_positioned = (*v & 128) != 0;
          ordinate_x = (*v & 64) != 0;
        }
        continue;
      case 71:
        // A value outside 1 to 9, or one that does not parse, resets the attachment to 5 even
        // after an earlier good one; the cast to AttachmentPoint relies on this range.
        attachment = 5;
        if (auto v = p.as_i16(); v && *v >= 1 && *v <= 9) attachment = *v;
        continue;
      case 72: line_style = p.as_i16().value_or(1); continue;
      case 370: if (auto v = p.as_i16()) weight = LineWeight::from_code(*v); continue;
      default: break;
    }
    auto taken = read_common_entity_code(reader, std::move(p), common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  auto at = [&](int i) { return pt[i].point().value_or(Vector3{}); };
  // Indexed by kind, so the order has to match the low bits of code 70; kind was limited to 0 to 6
  // above.
  static constexpr DimensionType kTypes[] = {DimensionType::Linear,   DimensionType::Aligned, DimensionType::Angular,
                                             DimensionType::Diameter, DimensionType::Radius,  DimensionType::Angular3Point,
                                             DimensionType::Ordinate};
  DimensionBase b = DimensionBase::make(kTypes[kind]);
  b.text = std::move(text);
  b.style_name = std::move(style);
  b.block_name = std::move(block);
  b.text_rotation = text_rotation;
  b.horizontal_direction = horizontal;
  pt[1].finish(b.text_middle_point);
  pt[2].finish(b.insertion_point);
  normal.finish(b.normal);
  b.attachment_point = static_cast<AttachmentPoint>(attachment);
  b.line_spacing_style = line_style;
  b.line_spacing_factor = spacing;
  b.text_user_positioned = user_positioned;
  // For a radius, point 10 is the vertex and goes to DimensionRadius below, while the base point
  // keeps its default.
  if (kind != 4) pt[0].finish(b.definition_point);
  // The common fields go in first; layer, line weight and colour are then laid over them and would
  // be lost in the opposite order.
  b.common = std::move(common);
  b.common.layer = std::move(layer);
  b.common.line_weight = weight.value_or(LineWeight::by_layer());
  if (b.common.color.kind != ColorKind::Rgb) b.common.color = color.value_or(Color::by_layer());
  Dimension d;
  switch (kind) {
    case 0: {
      b.actual_measurement = measurement.value_or(*distance(at(3), at(4)));
      d.kind = DimensionLinear{std::move(b), at(3), at(4), at(0), rotation, oblique};
      break;
    }
    case 1:
      // Code 42 wins over the computed distance. The measurement has to be stored before the next
      // line moves b away.
      b.actual_measurement = measurement.value_or(*distance(at(3), at(4)));
      d.kind = DimensionAligned{std::move(b), at(3), at(4), at(0), oblique};
      break;
    case 2:
      b.actual_measurement = measurement.value_or(0.0);
      d.kind = DimensionAngular2Ln{std::move(b), at(6), at(3), at(4), at(5), at(0)};
      break;
    case 3:
      b.actual_measurement = measurement.value_or(*distance(at(0), at(5)));
      d.kind = DimensionDiameter{std::move(b), at(0), at(5), leader};
      break;
    case 4:
      b.actual_measurement = measurement.value_or(*distance(at(0), at(5)));
      d.kind = DimensionRadius{std::move(b), at(5), at(0), leader};
      break;
    case 5:
      b.actual_measurement = measurement.value_or(0.0);
      d.kind = DimensionAngular3Pt{std::move(b), at(0), at(3), at(4), at(5)};
      break;
    default: {
      DimensionOrdinate o{std::move(b), at(0), at(3), at(4), ordinate_x};
      // measurement() works on the finished object, so it is called after construction; a code 42
      // has no effect on this kind.
      o.base.actual_measurement = o.measurement();
      d.kind = std::move(o);
      break;
    }
  }
  return d;
}

// Any name but ARC_DIMENSION, in whatever case, is read as a large radial dimension. Most fields
// go straight into b, since the type is known from the start.
std::variant<Dimension, CadError> read_named_dimension(DxfStreamReader& reader, std::string_view name) {
  const bool arc = name.size() == 13 && eq_ignore_ascii_case(name, "ARC_DIMENSION");
  DimensionBase b = DimensionBase::make(arc ? DimensionType::ArcLength : DimensionType::LargeRadial);
  PointBuilder pt[8];  // 10 ... 17
  std::optional<double> nx, ny, nz;
  bool normal_seen = false;
  std::string marker;
  double start = 0, end = 0, jog = 0;
  bool partial = false, leader = false;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // The same code differs by section: 41 is the line spacing factor under AcDbDimension and the
    // end parameter under AcDbArcDimension. Codes handled before these two flags are tested count
    // under whatever marker is current.
    const bool dim = marker == "AcDbDimension";
    const bool own = marker == (arc ? "AcDbArcDimension" : "AcDbRadialDimensionLarge");
    if (p.code >= 10 && p.code <= 37 && p.code % 10 <= 7 && p.code % 10 != 2) {
      pt[p.code % 10].take(p);
      continue;
    }
    switch (p.code) {
      case 100: marker = p.text; continue;
      case 2: b.block_name = p.text; continue;
      case 3: b.style_name = p.text; continue;
      case 8: b.common.layer = p.text; continue;
      case 210: nx = p.as_real().value_or(0.0); normal_seen = true; continue;
      case 220: ny = p.as_real().value_or(0.0); normal_seen = true; continue;
      case 230: nz = p.as_real().value_or(1.0); normal_seen = true; continue;
      default: break;
    }
    if (dim) {
      switch (p.code) {
        case 1: b.text = p.text; continue;
        case 41: b.line_spacing_factor = p.as_real().value_or(1.0); continue;
        case 42: b.actual_measurement = p.as_real().value_or(0.0); continue;
        case 53: b.text_rotation = p.as_real().value_or(0.0) * kRadiansPerDegree; continue;
        case 70: b.text_user_positioned = (p.as_i16().value_or(0) & 128) != 0; continue;
        case 71: {
          const auto v = p.as_i16();
          b.attachment_point = static_cast<AttachmentPoint>(v && *v >= 1 && *v <= 9 ? *v : 5);
          continue;
        }
        case 72: b.line_spacing_style = p.as_i16().value_or(1); continue;
        default: break;
      }
    } else if (own && arc) {
      switch (p.code) {
        case 40: start = p.as_real().value_or(0.0); continue;
        case 41: end = p.as_real().value_or(0.0); continue;
        case 70: partial = p.as_i16().value_or(0) != 0; continue;
        case 71: leader = p.as_i16().value_or(0) != 0; continue;
        default: break;
      }
    } else if (own && p.code == 40) {
      jog = p.as_real().value_or(0.0);
      continue;
    }
    auto taken = read_common_entity_code(reader, std::move(p), b.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  // A normal may arrive with only some of its axes; the absent ones become 0, 0 and 1. With none
  // of the three codes the default normal stays.
  if (normal_seen) b.normal = {nx.value_or(0.0), ny.value_or(0.0), nz.value_or(1.0)};
  pt[0].finish(b.definition_point);
  pt[1].finish(b.text_middle_point);
  auto at = [&](int i) { return pt[i].point().value_or(Vector3{}); };
  Dimension d;
  // Copied first because b is moved away by the first member of the lists below.
  const Vector3 def = b.definition_point;
  if (arc) {
    d.kind = DimensionArc{std::move(b), def, at(3), at(4), at(5), partial, start, end, leader, at(6), at(7)};
  } else {
    d.kind = DimensionLargeRadial{std::move(b), def, at(5), jog, at(4), at(3)};
  }
  return d;
}

}  // namespace dwgforge::io::dxf
