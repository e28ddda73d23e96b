// Entities held by value inside other records (surface data, solid-history nodes).
#pragma once
#include <cstdint>
#include <variant>
#include <vector>

#include "entities/curve_entities.h"
#include "entities/modeler_entities.h"
#include "entities/polyline_entities.h"
#include "entities/simple_entities.h"
#include "model/out_of_line_variant.h"

namespace dwgforge {

struct EmbeddedBody {
  std::int32_t type_code = 0;
  AcisData acis_data;
  bool operator==(const EmbeddedBody&) const = default;
};

// An entity the embedded-entity reader does not decode, kept as raw bits.
struct EmbeddedUnknown {
  std::int32_t type_code = 0;
  std::uint64_t bit_count = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const EmbeddedUnknown&) const = default;
};

// Variant order: Point, Line, Arc, Circle, Ellipse, Spline, LwPolyline, Region, Ray,
// XLine, Body, Unknown.
using EmbeddedEntityVariant =
    std::variant<Point, Line, Arc, Circle, Ellipse, Spline, LwPolyline, Region, Ray, XLine, EmbeddedBody, EmbeddedUnknown>;
DWGFORGE_OUT_OF_LINE_VARIANT(EmbeddedEntity, EmbeddedEntityVariant);

}  // namespace dwgforge
