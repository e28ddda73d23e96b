// Three records of the drawing's own data in their DWG form: the VBA project storage
// (fixed type 81, from R2000 on), the document options an add-on application keeps
// in the drawing ("CSACDOCUMENTOPTIONS") and the spatial index. Each is read into its
// typed record and written back from it; the spatial index is only written (a read
// keeps its record as stored bytes).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "objects/stub_records.h"

namespace dwgforge::io::dwg {

// The kind a DWG read types for a record kind name; none for others.
std::optional<StubObjectKind> project_storage_record_kind(std::string_view kind_name);

// The record of the kind, its body read; the head is the caller's to fill. The
// document options keep the record's bytes (`record`, between its size fields and its
// checksum) and the size of its main stream in bits, for a file of the same version.
// A damaged body leaves its failure in the streams.
StubObject read_project_storage_record(ObjectBody& in, StubObjectKind kind, std::span<const std::uint8_t> record,
                                       std::uint64_t main_stream_bits);

// Whether a stub object is one of these kinds.
bool is_project_storage_record(const StubObject& object);

// The body of a stub object of one of these kinds, after its head; `kept` gives the
// handle to write for a reference (none for a record not written).
void write_project_storage_record_body(BitWriter& data, const StubObject& object,
                                       const std::function<Handle(Handle)>& kept);

}  // namespace dwgforge::io::dwg
