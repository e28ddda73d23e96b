// The data-storage section of a DWG file from AC1018 on ("AcDb:AcDsPrototype_1b"): a
// small segmented store of byte records filed by object handle under a fixed schema.
// The writer files the ACIS bodies of solids, regions and bodies there from AC1027.
#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "document/cad_document.h"
#include "model/handle.h"

namespace dwgforge::io::dwg {

struct DataStorageRecord {
  Handle handle = kNoHandle;
  std::vector<std::uint8_t> payload;
};

// The section's bytes for the records in their order; empty for no records.
std::vector<std::uint8_t> data_storage_section(const std::vector<DataStorageRecord>& records);

// SipHash-1-3 with a zero key of the payload's length (8 bytes, little-endian) and
// bytes, and the fingerprints of records sorted by id.
std::uint64_t data_storage_hash(std::span<const std::uint8_t> payload);
std::vector<CadDocument::DataStorageFingerprint> data_storage_fingerprints(const std::vector<DataStorageRecord>& records);

// The records a section's data segments file, in segment and entry order; what lies
// outside the section's bounds is left out.
std::vector<DataStorageRecord> read_data_storage_records(std::span<const std::uint8_t> section);

// Whether a write of `version` has a data-storage section: records were collected, or
// the document keeps the section of a file of that version.
bool writes_data_storage_section(const CadDocument& doc, DwgVersion version, const std::vector<DataStorageRecord>& records);
// The section: the stored bytes when the document was read from a file of this version
// and its records are those read; else built from the records (empty for none).
std::vector<std::uint8_t> write_data_storage_section(const CadDocument& doc, DwgVersion version,
                                                     const std::vector<DataStorageRecord>& records);

}  // namespace dwgforge::io::dwg
