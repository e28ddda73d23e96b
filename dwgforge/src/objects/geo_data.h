// Geographic data: a design point in drawing units and its reference point in a
// coordinate system, unit scales, north and up, the coordinate-system definition and
// a mesh of point pairs with triangular faces mapping drawing to geographic
// coordinates; some files add a block of further values.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

struct GeoMeshPoint {
  Vector2 source;
  Vector2 destination;

  bool operator==(const GeoMeshPoint&) const = default;
};

// The values between "CIVIL3D_DATA_BEGIN" and "CIVIL3D_DATA_END".
struct GeoCivilBlock {
  // Under 14, 24, 15, 25, 16, 26, 17, 27, 54 and 140.
  std::array<double, 10> reals{};
  std::array<std::int32_t, 2> integers{};  // 93, 94
  std::array<bool, 2> flags{};             // 292, 293

  bool operator==(const GeoCivilBlock&) const = default;
};

struct GeoData {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  Handle host_block = kNoHandle;
  std::int32_t version = 2;
  std::int16_t coordinate_type = 0;
  Vector3 design_point{};
  Vector3 reference_point{};
  Vector2 north_direction{};
  Vector3 up_direction{};
  double horizontal_unit_scale = 1.0;
  double vertical_unit_scale = 1.0;
  std::int32_t horizontal_units = 0;
  std::int32_t vertical_units = 0;
  std::int32_t scale_estimation = 0;
  double user_scale_factor = 1.0;
  bool sea_level_correction = false;
  double sea_level_elevation = 0.0;
  double projection_radius = 0.0;
  std::string coordinate_system;  // the definition text
  std::string legacy_tag_1;  // group 303 of a version-1 record
  std::string geo_rss_tag;
  std::string legacy_tag_2;  // group 304 of a version-1 record
  std::string observation_from_tag;
  std::string observation_to_tag;
  std::string observation_coverage_tag;
  std::vector<GeoMeshPoint> mesh_points;
  std::vector<std::array<std::int32_t, 3>> mesh_faces;
  std::optional<GeoCivilBlock> civil_block;
  // A version-1 record's two points and two flags of its own, which the DXF form does
  // not carry: the point after the design point, the one after the north angle (a
  // unit scale unless set), the flag after the mesh and the one before the civil
  // block's two reals.
  Vector3 legacy_point_1{};
  Vector3 legacy_point_2{1, 1, 1};
  bool legacy_flag_1 = false;
  bool legacy_flag_2 = false;

  bool operator==(const GeoData&) const = default;
};

}  // namespace dwgforge
