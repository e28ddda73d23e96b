// The DWG records of a solid's modelling history: the history object, its nodes
// (primitives, booleans, bodies, fillets, chamfers, sweeps, extrusions, lofts and
// revolutions) and the curves the nodes hold as whole entities.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "entities/embedded_entity.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/dynamic_block_records.h"
#include "objects/block_elements.h"
#include "objects/block_parameters.h"
#include "objects/solid_history.h"

namespace dwgforge::io::dwg {

// An entity encoded on its own, outside any record: its data bits only (no header,
// handles or texts), packed most significant bit first and padded with 0 bits.
struct EncodedEmbeddedEntity {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bit_count = 0;
  std::int32_t type_code = 0;

  // True when these are the given payload's bits: the same type code, the same bits,
  // and in the payload at most 7 further bits, all 0, where it ends on a byte boundary.
  bool matches_bits(std::int32_t type, std::uint64_t bits, const std::vector<std::uint8_t>& data) const;
};

// The bits of `entity` as a record of `version` holds them; a region's are its
// modeler data with the material handles inline.
EncodedEmbeddedEntity write_embedded_entity(const EmbeddedEntity& entity, DwgVersion version);

// Where a history record goes: its data and handle streams, the handle a reference
// is written with (0 for an object the file will not hold), and, before AC1021, the
// writer of a body's modeler data block.
struct SolidHistoryStreams {
  BitWriter& data;
  BitWriter& handles;
  std::function<Handle(Handle)> kept;
  std::function<void(const AcisData&)> modeler_geometry;
  // The drawing's last update ($TDUPDATE): the date of modeler text that has none.
  double update_date = 0.0;

  // The same streams as the dynamic-block records take them (evaluation values and
  // graphs are written by those writers).
  BlockRecordStreams block_streams() const { return {data, handles, kept}; }
};

// The body of a lightweight polyline after its common entity data, as a record of
// `version` holds it, or as a history node embeds it (raw vertex doubles).
void write_lwpolyline_body(BitWriter& w, const LwPolyline& p, DwgVersion version, bool embedded);

// The history object: its version, its evaluation graph (a hard owner when
// `owner_is_graph`, else a hard pointer), its current node and its two flags.
void write_solid_history(SolidHistoryStreams& out, const SolidHistory& history, bool owner_is_graph);

// The modeler data of a solid, region or body as a record before AC1027 holds it:
// the ACIS data (SAB from AC1018 on when the SAT text parses, `update_date` dating an
// undated header), the wireframe, the next block of a chain and from AC1021 the
// materials, whose handles follow their numbers in the bits when `inline_handles`,
// and from AC1027 the revision.
// True when the ACIS data went as SAB.
bool write_modeler_geometry(BitWriter& d, const ModelerBody& m, double update_date, bool inline_handles);
void write_modeler_wire(BitWriter& d, const Wire& w);
// The modeler data's revision (AC1027 on): the GUID flag, the three numbers, the eight
// bytes as stored and the end marker.
void write_acis_revision(BitWriter& d, const AcisRevision& revision);

// A modeler block of a chain: B 0, then BS 2 and the SAB bytes as they are stored, or
// BS 1 and the SAT text in one block, its line feeds kept and closed by its end line.
void write_modeler_block(BitWriter& w, const AcisData& a);

// The bit that closes a body's modeler data, clear when the next block of its chain
// (one with data) follows, then that block.
void write_chain_end(BitWriter& d, const AcisData& a);

// A body held in another record (a surface's profile, a node's entity): BL its type
// code, B set for an empty body, else its modeler block, SAT text that parses going
// as SAB.
void write_modeler_profile(BitWriter& w, std::int32_t type_code, const AcisData& a);

// One entity field of a node: a body or region by its type code and modeler block,
// any other kind as its type code, its padded size in bits and its bits.
void write_history_entity(SolidHistoryStreams& out, const EmbeddedEntity& entity);

// The part every node begins with.
void write_solid_history_node_base(SolidHistoryStreams& out, const SolidHistoryNodeBase& base);

// The body of a node after the object header; an unknown node writes nothing.
void write_solid_history_node(SolidHistoryStreams& out, const SolidHistoryNode& node);

}  // namespace dwgforge::io::dwg
