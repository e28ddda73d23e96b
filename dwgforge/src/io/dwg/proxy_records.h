// The body proxy entities (type 498) and proxy objects (type 499) share in a DWG
// record: the class id, the class name, the drawing format of the data and where
// the data came from, then the data bits, the text bits and the object references,
// none of them counted. From AC1021 on the text bits are the string stream's.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"
#include "model/dwg_version.h"
#include "model/handle.h"

namespace dwgforge::io::dwg {

struct ProxyRecordBody {
  std::int32_t class_id = 0;
  std::string class_name;  // written from AC1018 on
  std::uint32_t dwg_version = 0, maintenance_version = 0;
  bool from_dxf = false;
  std::vector<std::uint8_t> data, text;  // most significant bit first
  std::uint64_t data_bits = 0, text_bits = 0;
  std::vector<std::pair<std::uint8_t, Handle>> references;  // handle code and absolute handle
};

// `text` is the record's string stream from AC1021 on and the data writer before.
void write_proxy_body(BitWriter& data, BitWriter& text, BitWriter& handles, DwgVersion version,
                      const ProxyRecordBody& body);

// The data reader stands after the common part; the handle reader after the common
// handles. The data bits run to `data_end` (to the string stream from AC1021 on).
ProxyRecordBody read_proxy_body(BitReader& data, BitReader& handles, DwgVersion version, std::uint64_t data_end,
                                Handle self);
// The part of that body after the drawing format: the data bits from the data
// reader's position, the string stream's bits, the references left in the handles.
// The record of a class no reader knows is kept this way, as a proxy holds it.
void read_proxy_tail(BitReader& data, BitReader& handles, DwgVersion version, std::uint64_t data_end, Handle self,
                     ProxyRecordBody& body);

// The part of that body after the drawing format, as `read_proxy_tail` takes it back:
// the data bits, the text bits and the references, none of them counted.
void write_proxy_tail(BitWriter& data, BitWriter& text, BitWriter& handles, DwgVersion version,
                      const ProxyRecordBody& body);

// The handle code of a reference under that DXF group code (330 soft pointer, 340
// hard pointer, 350 soft owner, 360 hard owner).
std::uint8_t proxy_reference_code(std::int32_t group);

}  // namespace dwgforge::io::dwg
