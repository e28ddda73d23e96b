// Extended data as DWG records hold it: per application, the handle of its APPID
// record and a run of typed items. Decoded into the model's records once the
// application ids and layers are known.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/handle.h"
#include "xdata/extended_data.h"

namespace dwgforge::io::dwg {

using RawEedBlock = std::pair<Handle, std::vector<std::uint8_t>>;

// One application's items as far as they read: the walk stops at an item of an
// unknown code or one that does not fit, and `whole` (when given) tells whether it
// reached the block's end.
ExtendedDataRecord decode_eed_items(std::span<const std::uint8_t> bytes, const std::string& application, bool wide,
                                    const std::unordered_map<Handle, std::string>& layer_names, bool* whole = nullptr);

// One application's items; none when an item has an unknown code or does not fit.
// Texts are UTF-16 from AC1021 (`wide`), else in the code page the item names.
std::optional<ExtendedDataRecord> decode_eed_block(std::span<const std::uint8_t> bytes, const std::string& application,
                                                   bool wide,
                                                   const std::unordered_map<Handle, std::string>& layer_names);

// Every block of a record: decoded where its application is known and its items
// read, the others kept raw. An entity holds one record per application
// (`one_per_application`): a later block of an application whose name, letter for
// letter, a record already has is kept raw.
ExtendedData decode_extended_data(const std::vector<RawEedBlock>& blocks, bool wide,
                                  const std::unordered_map<Handle, std::string>& application_names,
                                  const std::unordered_map<Handle, std::string>& layer_names,
                                  bool one_per_application = false);

}  // namespace dwgforge::io::dwg
