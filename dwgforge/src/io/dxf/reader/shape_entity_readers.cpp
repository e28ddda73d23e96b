#include "io/dxf/reader/shape_entity_readers.h"

#include <utility>

#include "io/dxf/reader/entity_common_reader.h"

namespace dwgforge::io::dxf {
namespace {

constexpr double kDegree = 0.017453292519943295;

// The coordinates of one point as they arrive; complete when x and y came as reals.
struct PointBuilder {
  std::optional<double> c[3]{};
  bool take(const DxfPair& p) {
    if (auto v = p.as_real()) c[*coordinate_axis_of_code(p.code)] = *v;
    return true;
  }
  std::optional<Vector3> point() const {
    if (!c[0] || !c[1]) return std::nullopt;
    return Vector3{*c[0], *c[1], c[2].value_or(0.0)};
  }
  void finish(Vector3& target) const {
    if (auto v = point()) target = *v;
  }
};

// The reader loop: `own(pair)` says whether the record took the pair; the others go
// to the common codes. Ends at the next code 0 (given back) or the end of the data.
template <typename Own>
DxfStatus read_loop(DxfStreamReader& reader, EntityCommon& common, Own&& own) {
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair) return std::nullopt;
    DxfPair& p = *r.pair;
    if (p.code == 0) {
      reader.push_back(std::move(p));
      return std::nullopt;
    }
    if (own(p)) continue;
    auto taken = read_common_entity_code(reader, std::move(p), common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
}

template <typename Record>
std::variant<Record, CadError> finish(Record record, DxfStatus status) {
  if (status) return *status;
  return record;
}

// Point index of a coordinate code (0 for 10/20/30 ...), none for other codes.
std::optional<unsigned> point_of(const DxfPair& p) { return point_index_of_code(p.code); }

// The four corners of SOLID, TRACE and 3DFACE, with the colour of 62 held apart: a
// true colour from 420 wins whatever the order of the two codes.
struct Corners {
  PointBuilder b[4];
  std::optional<Color> aci;
  bool take(const DxfPair& p) {
    if (p.code == 62) {
      if (auto v = p.as_i16()) aci = Color::from_aci(*v);
      return true;
    }
    const auto i = point_of(p);
    if (!i || *i > 3) return false;
    return b[*i].take(p);
  }
  void finish(EntityCommon& common, Vector3& c1, Vector3& c2, Vector3& c3, Vector3& c4) const {
    b[0].finish(c1);
    b[1].finish(c2);
    b[2].finish(c3);
    if (auto v = b[3].point()) c4 = *v;
    else c4 = c3;
    finish_color(common, aci);
  }
  static void finish_color(EntityCommon& common, const std::optional<Color>& aci) {
    if (common.color.kind == ColorKind::Rgb) return;
    common.color = aci.value_or(Color::by_layer());
  }
};

}  // namespace

std::variant<LwPolyline, CadError> read_lwpolyline(DxfStreamReader& reader) {
  LwPolyline e;
  std::optional<double> pending_x;
  PointBuilder normal;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    LwVertex* current = e.vertices.empty() ? nullptr : &e.vertices.back();
    switch (p.code) {
      case 10: if (auto v = p.as_real()) pending_x = *v; return true;
      case 20:
        if (auto v = p.as_real(); v && pending_x) {
          LwVertex vertex;
          vertex.location = {*pending_x, *v};
          e.vertices.push_back(vertex);
        }
        pending_x.reset();
        return true;
      case 38: if (auto v = p.as_real()) e.elevation = *v; return true;
      case 39: if (auto v = p.as_real()) e.thickness = *v; return true;
      case 40: if (auto v = p.as_real(); v && current) current->start_width = *v; return true;
      case 41: if (auto v = p.as_real(); v && current) current->end_width = *v; return true;
      case 42: if (auto v = p.as_real(); v && current) current->bulge = *v; return true;
      case 43: if (auto v = p.as_real()) e.constant_width = *v; return true;
      case 70:
        if (auto v = p.as_i16()) {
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
  return finish(std::move(e), std::move(s));
}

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
      case 50: if (auto v = p.as_real()) e.rotation = *v * kDegree; return true;
      case 51: if (auto v = p.as_real()) e.oblique_angle = *v * kDegree; return true;
      case 71: if (auto v = p.as_i16()) e.generation_flags = static_cast<std::uint16_t>(*v); return true;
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
  e.alignment_point = alignment.point();
  normal.finish(e.normal);
  return finish(std::move(e), std::move(s));
}

std::variant<Solid, CadError> read_solid(DxfStreamReader& reader) {
  Solid e;
  Corners corners;
  PointBuilder normal;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    switch (p.code) {
      case 39: if (auto v = p.as_real()) e.thickness = *v; return true;
      case 210: case 220: case 230: return normal.take(p);
      default: return corners.take(p);
    }
  });
  corners.finish(e.common, e.first_corner, e.second_corner, e.third_corner, e.fourth_corner);
  normal.finish(e.normal);
  return finish(std::move(e), std::move(s));
}

std::variant<Face3D, CadError> read_3dface(DxfStreamReader& reader) {
  Face3D e;
  Corners corners;
  auto s = read_loop(reader, e.common, [&](const DxfPair& p) {
    if (p.code == 70) {
      if (auto v = p.as_i16()) e.invisible_edges.bits = static_cast<decltype(e.invisible_edges.bits)>(*v & 0x0F);
      return true;
    }
    return corners.take(p);
  });
  corners.finish(e.common, e.first_corner, e.second_corner, e.third_corner, e.fourth_corner);
  return finish(std::move(e), std::move(s));
}

std::variant<XLine, CadError> read_xline_or_ray(DxfStreamReader& reader) {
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
  if (s) return *s;
  Corners::finish_color(common, aci);
  XLine e = XLine::make(base.point().value_or(Vector3{}), direction.point().value_or(Vector3{1, 0, 0}));
  e.common = std::move(common);
  return e;
}

}  // namespace dwgforge::io::dxf
