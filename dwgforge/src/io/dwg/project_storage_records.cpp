/*
 * Moves stub objects between their typed data and the bit stream of a DWG record body. Reading is
 * steered by the kind the caller passes, usually found from the record's name, while writing is
 * steered by the type held in the object's data. Fields must be written in the order they are
 * read, since nothing in the stream marks them.
 */
#include "io/dwg/project_storage_records.h"

#include <variant>
#include <vector>

#include "compound_file/compound_file.h"

namespace dwgforge::io::dwg {

std::optional<StubObjectKind> project_storage_record_kind(std::string_view kind_name) {
  if (kind_name == "VBA_PROJECT") return StubObjectKind::VbaProject;
  if (kind_name == "CSACDOCUMENTOPTIONS") return StubObjectKind::DocumentOptions;
  return std::nullopt;
}

StubObject read_project_storage_record(ObjectBody& in, StubObjectKind kind, std::span<const std::uint8_t> record,
                                       std::uint64_t main_stream_bits) {
  BitReader& r = in.data;
  StubObject s = StubObject::make(kind).value_or(StubObject{});
  // Set again because the fallback object, used when make gives nothing, does not carry the
  // requested kind.
  s.kind = kind;
  if (kind == StubObjectKind::VbaProject) {
    // The storage's byte count, checked against the bytes the record holds before
    // anything is allocated; the storage is parsed, never run.
    const std::int64_t n = checked_count(r, r.read_bitlong(), 8);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    if (n > 0) r.read_bytes(bytes.data(), bytes.size());
    VbaProject project;
    // After a failed read the bytes are not parsed and the payload stays empty; the caller learns
    // of the failure from the stream.
    if (!r.failed()) project.payload = CompoundFile::from_bytes(bytes);
    s.data = std::move(project);
  } else if (kind == StubObjectKind::DocumentOptions) {
    DocumentOptions options;
    options.class_version = static_cast<std::uint16_t>(r.read_bitshort());
    // Only the class version is decoded from the body; the rest survives solely in this copy,
    // which owns its bytes and so outlives the `record` span.
    options.raw_data.emplace(record.begin(), record.end());
    options.raw_bit_count = main_stream_bits;
    options.raw_version = in.version;
    s.data = std::move(options);
  }
  return s;
}

// Judged by the data held, not by `kind`, so it matches the branches of the writer below.
bool is_project_storage_record(const StubObject& object) {
  return std::holds_alternative<VbaProject>(object.data) || std::holds_alternative<DocumentOptions>(object.data) ||
         std::holds_alternative<SpatialIndex>(object.data);
}

void write_project_storage_record_body(BitWriter& d, const StubObject& object,
                                       const std::function<Handle(Handle)>& kept) {
  if (const auto* project = std::get_if<VbaProject>(&object.data)) {
    const std::vector<std::uint8_t> bytes = CompoundFile::to_bytes(project->payload);
    d.write_bit_long(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) d.write_bytes(bytes.data(), bytes.size());
  } else if (const auto* options = std::get_if<DocumentOptions>(&object.data)) {
    // The stored record bytes are not used here; this path encodes the class version alone.
    d.write_bit_short(static_cast<std::int16_t>(options->class_version));
  } else if (const auto* index = std::get_if<SpatialIndex>(&object.data)) {
    d.write_bit_long(static_cast<std::int32_t>(index->julian_day));
    d.write_bit_long(static_cast<std::int32_t>(index->milliseconds));
    for (double v : index->values) d.write_bit_double(v);
    // The indexed objects go on the data stream, then a closing code.
    d.write_bit_long(static_cast<std::int32_t>(index->entries.size()));
    // The count above covers all entries, so a dropped object must still take its slot: for 0x21
    // and 0x22 with 0x22 not kept, the stream holds 2, 0x21, 0.
    for (Handle h : index->entries) d.write_handle(5, kept(h));
    d.write_2bits(2);
  }
}

}  // namespace dwgforge::io::dwg
