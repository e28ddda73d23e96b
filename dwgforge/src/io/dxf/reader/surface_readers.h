// Readers of the surface records (SURFACE and its six kinds) and of the underlay
// references (PDF, DWF and DGN underlays). Each starts after the entity's code-0 pair
// and pushes back the code-0 pair that ends it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "entities/placed_entities.h"
#include "entities/surface_entities.h"
#include "io/dxf/reader/dxf_stream.h"
#include "model/dwg_version.h"

namespace dwgforge::io::dxf {

// A surface record with the defaults of its kind: 4 isolines each way, identity
// transforms, a unit scale factor and Z as reference and axis vectors.
Surface surface_with_kind(SurfaceKind kind);

// The kind a surface record name (any case) stands for; unknown names are Generic.
SurfaceKind surface_kind_of_name(std::string_view name);

// The entity a surface was made from, as the file carries it: type code, size in
// bits and the bytes. Nothing when there is no size or no byte; otherwise the bytes
// are kept as they stand (the drawing's own encoding), so writing them back loses
// nothing.
std::optional<EmbeddedEntity> raw_embedded_entity(std::int32_t type_code, std::int64_t bit_count,
                                                   std::vector<std::uint8_t> bytes);

// One surface record of the named kind. The modeler text (1 starts a line, 3 carries
// it on) is deciphered when the format version 70 is 1; the entities the surface was
// made from are read from their 90/91/92 headers with 310 bytes or SAT lines.
std::variant<Surface, CadError> read_surface(DxfStreamReader& reader, std::string_view name, DwgVersion version);

// One underlay reference; the rotation is read in degrees.
std::variant<Underlay, CadError> read_underlay(DxfStreamReader& reader, std::string_view name);

}  // namespace dwgforge::io::dxf
