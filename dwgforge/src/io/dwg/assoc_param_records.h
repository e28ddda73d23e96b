// The action parameters of the associative framework in DWG: the plain, single-
// dependency and compound heads and the parameter classes built on them (edge, face,
// vertex, object, path, point reference, object snap and the view parameters). A
// read gives the pairs a DXF file holds for the record; a write takes the record
// those pairs make and encodes it for the file's version.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "entities/modeler_entities.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "objects/assoc_object.h"

namespace dwgforge::io::dwg {

// Whether the class DXF name (the class table's, upper case) is an action parameter
// read and written here.
bool is_assoc_param_kind(std::string_view kind);

// Appends the body pairs of an action parameter record of that kind, from its first
// subclass marker on. Counts are checked against the bits left; failures stay in the
// streams.
void read_assoc_param(std::string_view kind, ObjectBody& in, DxfPairs& out);

// The cached curve of an edge parameter, by its geometry code (11 arc, 17 elliptical
// arc, 23 line, 42 NURBS curve, 47 composite curve; others hold nothing): every value
// as read, under 70 (flag), 90 (long), 40 (real) or 10/20/30 (point). Composite curves
// nest at most eight deep.
void read_assoc_edge_geometry(ObjectBody& in, std::int32_t code, DxfPairs& out, unsigned depth = 0);

// Whether the values, in order, are a cached curve of that code as the reader takes
// it, so that a written record reads back the same.
bool edge_geometry_fits(std::int32_t code, const std::vector<EdgeGeometryValue>& values);

struct AssocParamStreams {
  BitWriter& data;
  BitWriter& handles;
  // A reference as the file can hold it: the handle when the file holds that record,
  // else none (0).
  std::function<Handle(Handle)> reference;
  DwgVersion version;
  // The modeler body of a body parameter as a solid's record holds it; true when it
  // went out in binary form (format 2).
  std::function<bool(const ModelerBody&)> modeler_geometry = {};
};

// The record of an action parameter kept as its DXF pairs (the object's pairs, the
// common part included): its body as the pairs say, for the file's version. False,
// with nothing written, when the name is no parameter written here.
bool write_assoc_param_pairs(AssocParamStreams& out, std::string_view name,
                             const std::vector<std::pair<std::int32_t, std::string>>& pairs, Handle handle);

// The body of an action parameter of that kind.
void write_assoc_param(AssocParamStreams& out, AssocKind kind, const AssocObjectData& data);

}  // namespace dwgforge::io::dwg
