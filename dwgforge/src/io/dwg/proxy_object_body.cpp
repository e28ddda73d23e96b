/*
 * Converts between the model's proxy object and the uncounted record body that proxy_records reads
 * and writes. On the way out, each payload is trimmed to the bits its records hold and reference
 * kinds become handle codes. On the way in, read_proxy_body consumes both streams first, and the
 * object is then filled from its result.
 */
#include "io/dwg/proxy_object_body.h"

#include <algorithm>
#include <utility>

namespace dwgforge::io::dwg {

std::uint8_t proxy_handle_code(ProxyReferenceKind kind) {
  switch (kind) {
    case ProxyReferenceKind::SoftOwnership: return 2;
    case ProxyReferenceKind::HardOwnership: return 3;
    case ProxyReferenceKind::SoftPointer: return 4;
    case ProxyReferenceKind::HardPointer: return 5;
    case ProxyReferenceKind::Undefined: break;
  }
  return 0;
}

ProxyReferenceKind proxy_reference_kind(std::uint8_t code) {
  switch (code) {
    case 2: return ProxyReferenceKind::SoftOwnership;
    case 3: return ProxyReferenceKind::HardOwnership;
    case 4: return ProxyReferenceKind::SoftPointer;
    case 5: return ProxyReferenceKind::HardPointer;
    default: return ProxyReferenceKind::Undefined;
  }
}

HeldProxyBits held_proxy_bits(const ProxyPayload& payload) {
  std::uint64_t held = 0;
  for (const ProxyPayloadRecord& r : payload.records) {
    // The furthest record end counts, so record order does not matter and no records give 0. The
    // sum is 64-bit so that a large offset cannot wrap.
    held = std::max<std::uint64_t>(held, std::uint64_t{r.bit_offset} + 8 * std::uint64_t{r.data.size()});
  }
  ProxyPayload cut = payload;
  cut.bit_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(payload.bit_count, held));
  return {ProxyPayload::to_bytes(cut), cut.bit_count};
}

ProxyRecordBody proxy_record_body_of(const ProxyObject& o) {
  ProxyRecordBody b;
  b.class_id = o.class_id;
  b.class_name = o.dxf_subclass;
  b.dwg_version = static_cast<std::uint32_t>(o.dwg_version);
  b.maintenance_version = static_cast<std::uint32_t>(o.maintenance_version);
  b.from_dxf = o.from_dxf;
  // The record stores no bit count, so padding written past the held data would be read back as
  // data.
  HeldProxyBits data = held_proxy_bits(o.payload), text = held_proxy_bits(o.text_payload);
  b.data = std::move(data.bytes);
  b.data_bits = data.bits;
  b.text = std::move(text.bytes);
  b.text_bits = text.bits;
  b.references.reserve(o.object_ids.size());
  for (const ProxyObjectReference& r : o.object_ids) b.references.emplace_back(proxy_handle_code(r.kind), r.handle);
  return b;
}

ProxyObject read_proxy_object_record(ObjectBody& in) {
  const ProxyRecordBody b = read_proxy_body(in.data, in.handles, in.version, in.data_end, in.self);
  ProxyObject o;
  o.proxy_id = 499;
  o.class_id = b.class_id;
  o.dxf_subclass = b.class_name;
  o.dwg_version = static_cast<std::int32_t>(b.dwg_version);
  o.maintenance_version = static_cast<std::int32_t>(b.maintenance_version);
  // The unsigned shift drops the sign extension: maintenance 0xFFFFFFFF (-1) with version 21 gives
  // 0xFFFF0015.
  o.version = static_cast<std::int32_t>((b.maintenance_version << 16) | (b.dwg_version & 0xFFFFu));
  o.from_dxf = b.from_dxf;
  o.payload = ProxyPayload::from_bytes(b.data, static_cast<std::uint32_t>(b.data_bits), ProxyEncoding::Bits);
  // Empty before AC1021, where the text bits were already read as the end of b.data.
  o.text_payload = ProxyPayload::from_bytes(b.text, static_cast<std::uint32_t>(b.text_bits), ProxyEncoding::Bits);
  o.object_ids.reserve(b.references.size());
  // Codes 0 and 1 both become Undefined, which proxy_handle_code writes back as 0.
  for (const auto& [code, h] : b.references) o.object_ids.push_back({h, proxy_reference_kind(code)});
  return o;
}

}  // namespace dwgforge::io::dwg
