// The solid-history nodes (primitives, booleans, bodies, fillets, chamfers, sweeps,
// extrusions, lofts and revolutions) written from their records, after the object
// head: the node part every kind shares, then the kind's own groups.
#pragma once
#include <cstdint>
#include <optional>

#include "entities/embedded_entity.h"
#include "io/dxf/writer/pair_writer.h"
#include "model/dwg_version.h"
#include "objects/solid_history.h"

namespace dwgforge::io::dxf {

// Whether the node has a record form (every kind but Unknown).
bool has_solid_history_node_form(const SolidHistoryNode& node);

// The node's groups from its eval expression on; nothing for an Unknown node.
void write_solid_history_node(PairWriter& out, DwgVersion version, const SolidHistoryNode& node);

// The eval expression, "AcDbShHistoryNode" with the transform (codes 50 to 55 in
// degrees), colour, step and material.
void write_solid_history_node_base(PairWriter& out, const SolidHistoryNodeBase& base);

// An entity a node holds, under codes A and B: none is A 0; a body its type code, 70 1
// and its modeler text; any other kind its DWG bits as the output version encodes
// them, A the type code, B the bit count and the bytes as binary chunks.
void write_profile_entity(PairWriter& out, DwgVersion version, std::int32_t code_a, std::int32_t code_b,
                          const std::optional<EmbeddedEntity>& entity);

}  // namespace dwgforge::io::dxf
