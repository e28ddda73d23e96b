// What a surface record holds after its modeler data: the isoline counts and the data
// of how the surface was made (extrusion, loft, revolution, sweep, NURBS vectors),
// with the entities it was made from embedded in the record.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "entities/surface_entities.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"

namespace dwgforge::io::dwg {

// The C++ class a surface kind is registered under ("AcDbLoftedSurface", ...).
const char* surface_cpp_class_name(SurfaceKind kind);

// The DXF class name of a surface record, or none for other names.
std::optional<SurfaceKind> surface_kind_of_class(std::string_view dxf_name);

// 16 BD, the stored elements in the order 0, 4, 8, 12, 1, 5, ...
void write_transform_matrix(BitWriter& d, const Matrix16& m);
Matrix16 read_transform_matrix(BitReader& r);
void write_sweep_options(BitWriter& d, const SurfaceSweepOptions& o);
SurfaceSweepOptions read_surface_sweep_options(BitReader& r);

// An entity a surface refers to: BL type code and, for a modeler body (15, 16), a bit
// that is set for an empty body, else the body's modeler data; for the others BL its
// size in bits and the bits. An absent entity is BL 0 and BL 0. Entities kept decoded
// have no form here and go out as absent.
void write_surface_entity(BitWriter& d, const std::optional<EmbeddedEntity>& e);
// None for an absent entity; the bits of any other kind are kept as they stand. The
// binary modeler data of a body run at most to `data_end` (the end of the record's
// main data; 0 for the end of the stream); a body whose data cannot be read is empty.
// A bit count the record cannot hold fails the stream; with a place for notes it is
// none with a note instead, and the record reads on after the count.
std::optional<EmbeddedEntity> read_surface_entity(BitReader& r, std::uint64_t data_end = 0,
                                                  std::vector<std::string>* notes = nullptr);

// The modeler data of a body held in another record: a bit, the format (BS 1 SAT text
// in blocks, BS 2 SAB to at most `data_end`) and the data. None, with the stream where
// it stood, for another format or binary data that do not parse.
std::optional<AcisData> read_profile_modeler_data(BitReader& r, std::uint64_t data_end);

// The SAT text of modeler data as a record stores it: every byte from 0x21 up stored
// as 0x9F - b; decoded as UTF-8 (invalid sequences U+FFFD) and normalised.
std::string sat_text_of_stored_bytes(std::string bytes);

// One wire of a modeler body's wireframe: type (5 and above read as 0), selection
// marker, colour, index, points and the optional transform.
Wire read_modeler_wire(BitReader& r);
// The wireframe of a modeler body after its presence bit: the point, the isoline
// count, the wires and the silhouettes; counts the data cannot hold read as 0 with a
// stream failure.
void read_modeler_wireframe(BitReader& r, ModelerBody& m);

// The isoline counts and the construction data of the surface's kind. Data of another
// kind than the record's class go out as the kind's defaults, so that the record
// reads back as its class says.
void write_surface_data(BitWriter& d, const Surface& s);
// Fills the isoline counts and the construction data of `s.kind`; failures stay in
// the stream. With a place for notes, a loft's section or guide count, or an
// entity's bit count, that the record cannot hold is an empty list or no entity with
// a note, and the read goes on.
void read_surface_data(BitReader& r, Surface& s, std::uint64_t data_end = 0,
                       std::vector<std::string>* notes = nullptr);

}  // namespace dwgforge::io::dwg
