// The data-storage section of a DWG file from AC1018 on ("AcDb:AcDsPrototype_1b"): a
// small segmented store of byte records filed by object handle under a fixed schema.
// The writer files the ACIS bodies of solids, regions and bodies there from AC1027.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "model/handle.h"

namespace dwgforge::io::dwg {

struct DataStorageRecord {
  Handle handle = kNoHandle;
  std::vector<std::uint8_t> payload;
};

// The section's bytes for the records in their order; empty for no records.
std::vector<std::uint8_t> data_storage_section(const std::vector<DataStorageRecord>& records);

}  // namespace dwgforge::io::dwg
