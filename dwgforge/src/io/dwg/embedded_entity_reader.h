// Entities carried whole inside another record (the curves of a surface, the path of
// a loft), given as their DWG type code and data bits.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "entities/embedded_entity.h"
#include "model/dwg_version.h"

namespace dwgforge::io::dwg {

class BitReader;

// The body of a SPLINE, in a record or a payload: the scenario word (from AC1027 the
// form follows from the flags and the knot parameter), the degree, then knots,
// control points and weights, or the fit data. Failures stay in the reader.
Spline read_spline_body(BitReader& r);
// The body of an LWPOLYLINE: flags, the optional width, elevation, thickness and
// normal, the counts, then the vertices (raw doubles in R13/R14 records and in
// embedded payloads, else compressed after the first), bulges, ids and widths. A count
// the data cannot hold, or an optional list longer than the vertices, records a
// failure and gives no vertices.
LwPolyline read_lwpolyline_body(BitReader& r, bool embedded);

// The entity the bits hold, read as a record of `version` would hold it: points,
// lines, arcs, circles, ellipses, splines, lightweight polylines, rays and xlines
// become the model's entities (an arc's or circle's world centre is brought into its
// own coordinate system). A region is decoded when writing it again gives back its
// bits exactly. Any other kind, and bits that do not read cleanly, stay as they are,
// byte for byte. None for a zero type code, no bits, or a
// bit count beyond the bytes.
std::optional<EmbeddedEntity> read_embedded_entity(std::int32_t type_code, std::uint64_t bit_count,
                                                   std::vector<std::uint8_t> bytes, DwgVersion version);

}  // namespace dwgforge::io::dwg
