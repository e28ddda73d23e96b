// Proxy objects in the OBJECTS section, and the data block a proxy object and a
// proxy entity share: class numbers, the drawing format of the data, the optional
// graphics, the data and text bits as binary chunks, the references and a closing 94.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "classes/registered_class.h"
#include "io/dxf/writer/pair_writer.h"
#include "model/dwg_version.h"
#include "objects/proxy_object.h"
#include "xdata/proxy_payload.h"

namespace dwgforge::io::dxf {

struct ProxyDataBlock {
  std::int32_t proxy_class = 0, application_class = 0;
  std::int32_t format_version = 0, maintenance_version = 0;
  bool from_dxf = false;
  std::optional<std::vector<std::uint8_t>> graphics;
  const ProxyPayload* data = nullptr;
  const ProxyPayload* text = nullptr;
  const std::vector<ProxyObjectReference>* references = nullptr;
};

// The class numbers and the drawing format of a proxy's data block (a proxy object
// or a proxy entity: class 499 or 498), from the record that holds them.
template <typename Proxy>
ProxyDataBlock proxy_data_block(std::int32_t proxy_class, const Proxy& p) {
  ProxyDataBlock b;
  b.proxy_class = proxy_class;
  b.application_class = p.class_id;
  b.format_version = p.dwg_version;
  b.maintenance_version = p.maintenance_version;
  b.from_dxf = p.from_dxf;
  return b;
}

// Every byte the payload's records hold, in sequence order: what a read found, bits
// past the bit count included, so that writing and reading again keep the payload.
// Records that do not start on a byte are placed by their bits instead.
std::vector<std::uint8_t> proxy_payload_bytes(const ProxyPayload& payload);

// 330 for soft and undefined references, 340 hard pointers, 350 soft and 360 hard owners.
std::int32_t proxy_reference_code(ProxyReferenceKind kind);

// The data block in the groups of the output version (95 up to R2013, 71 and 97 for
// R2018; 32-bit sizes up to R2007, 64-bit from R2010).
void write_proxy_data(PairWriter& out, DwgVersion version, const ProxyDataBlock& block);

// Whether the kept pairs still read back to exactly the record; false without pairs.
bool proxy_object_kept_pairs_current(const ProxyObject& object);

// The record from its typed fields: the full object head, the subclass marker, the
// data block. The document's extended data of the object is the caller's to write.
void write_proxy_object_record(PairWriter& out, DwgVersion version, const ProxyObject& object);

// The kept pairs while they are current, else the record.
void write_proxy_object_dxf(PairWriter& out, DwgVersion version, const ProxyObject& object);

}  // namespace dwgforge::io::dxf
