// ACAD_PROXY_OBJECT records: the class numbers, the drawing format, the data and text
// bits (one run of binary chunks, the text bits at its tail) and the references of an
// object of a class DXF does not describe. The pairs are kept with the record so that
// it is written back as it was read.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/dxf/reader/dxf_stream.h"
#include "objects/proxy_object.h"
#include "xdata/extended_data.h"

namespace dwgforge::io::dxf {

// The record after its code-0 pair, up to the next code 0 (pushed back) or the end of
// the data. A stream error is the only failure; values of the wrong kind take their
// defaults, a handle that does not parse is 0. The 100 marker stays in the kept pairs;
// the extended data (1001 on) goes to `extended_data` when given, and is dropped
// otherwise.
std::variant<ProxyObject, CadError> read_proxy_object(DxfStreamReader& reader, ExtendedData* extended_data = nullptr);

// The record the pairs say, as `read_proxy_object` reads it; the pairs are every pair
// after the code-0 name, the first code 5 included or not.
ProxyObject proxy_object_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs);

}  // namespace dwgforge::io::dxf
