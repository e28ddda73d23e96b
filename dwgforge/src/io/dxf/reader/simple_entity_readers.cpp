/*
 * Reads a simple entity by handing its field addresses to one shared loop, which stores the
 * entity's own codes through them and passes other codes to the common reader. The entity is a
 * local that the loop fills in place, so the loop must end before the entity is moved into the
 * result. An error discards the partly filled entity.
 */
#include "io/dxf/reader/simple_entity_readers.h"

#include <initializer_list>

#include "io/dxf/reader/entity_common_reader.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// One point of a record, gathered from its own three coordinate codes; taken only
// when x and y both arrived as reals.
struct PointField {
  unsigned index;  // point index of its codes (0 for 10/20/30, 21 for 210/220/230)
  Vector3* target;
  std::optional<double> c[3]{};
};

// The parsed value is multiplied by factor before it is stored, so a field can be held in another
// unit than the file's.
struct RealField {
  std::int32_t code;
  double* target;
  double factor = 1.0;
};

DxfStatus read_fields(DxfStreamReader& reader, EntityCommon& common, std::initializer_list<PointField> point_list,
                      std::initializer_list<RealField> reals) {
  // An initializer list's elements are const, so the points are copied to let their coordinates be
  // filled.
  std::vector<PointField> points(point_list);
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    bool own = false;
    if (const auto index = point_index_of_code(p.code)) {
      for (PointField& f : points) {
        if (f.index != *index) continue;
        own = true;
        if (auto v = p.as_real()) f.c[*coordinate_axis_of_code(p.code)] = *v;
      }
    }
    for (const RealField& f : reals) {
      if (f.code != p.code) continue;
      own = true;
      if (auto v = p.as_real()) *f.target = *v * f.factor;
    }
    // A code of the entity's own stops here even if its value did not parse: the field keeps what
    // it had and the common reader never sees the pair.
    if (own) continue;
    auto taken = read_common_entity_code(reader, std::move(p), common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  for (const PointField& f : points) {
    // With 10 = 1 and 20 = 2 but no 30, the target becomes {1, 2, 0}; without a 20 it keeps its
    // default.
    if (f.c[0] && f.c[1]) *f.target = {*f.c[0], *f.c[1], f.c[2].value_or(0.0)};
  }
  return std::nullopt;
}

template <typename Record>
std::variant<Record, CadError> finish(Record record, DxfStatus status) {
  if (status) return *status;
  return record;
}

}  // namespace

std::variant<Point, CadError> read_point(DxfStreamReader& reader) {
  Point e;
  auto s = read_fields(reader, e.common, {{0, &e.location}, {21, &e.normal}},
                       {{39, &e.thickness}, {50, &e.x_axis_angle}});
  return finish(std::move(e), std::move(s));
}

std::variant<Line, CadError> read_line(DxfStreamReader& reader) {
  Line e;
  auto s = read_fields(reader, e.common, {{0, &e.start}, {1, &e.end}, {21, &e.normal}}, {{39, &e.thickness}});
  return finish(std::move(e), std::move(s));
}

std::variant<Circle, CadError> read_circle(DxfStreamReader& reader) {
  Circle e;
  auto s = read_fields(reader, e.common, {{0, &e.center}, {21, &e.normal}}, {{39, &e.thickness}, {40, &e.radius}});
  return finish(std::move(e), std::move(s));
}

std::variant<Arc, CadError> read_arc(DxfStreamReader& reader) {
  Arc e;
  // The angles arrive in degrees and are stored in radians: 90 becomes about 1.5708.
  auto s = read_fields(reader, e.common, {{0, &e.center}, {21, &e.normal}},
                       {{39, &e.thickness}, {40, &e.radius}, {50, &e.start_angle, kRadiansPerDegree}, {51, &e.end_angle, kRadiansPerDegree}});
  return finish(std::move(e), std::move(s));
}

std::variant<Ellipse, CadError> read_ellipse(DxfStreamReader& reader) {
  Ellipse e;
  auto s = read_fields(reader, e.common, {{0, &e.center}, {1, &e.major_axis}, {21, &e.normal}},
                       {{40, &e.minor_axis_ratio}, {41, &e.start_parameter}, {42, &e.end_parameter}});
  return finish(std::move(e), std::move(s));
}

}  // namespace dwgforge::io::dxf
