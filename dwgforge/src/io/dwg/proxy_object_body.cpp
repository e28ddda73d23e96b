#include "io/dwg/proxy_object_body.h"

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

ProxyRecordBody proxy_record_body_of(const ProxyObject& o) {
  ProxyRecordBody b;
  b.class_id = o.class_id;
  b.class_name = o.dxf_subclass;
  b.dwg_version = static_cast<std::uint32_t>(o.dwg_version);
  b.maintenance_version = static_cast<std::uint32_t>(o.maintenance_version);
  b.from_dxf = o.from_dxf;
  b.data = ProxyPayload::to_bytes(o.payload);
  b.data_bits = o.payload.bit_count;
  b.text = ProxyPayload::to_bytes(o.text_payload);
  b.text_bits = o.text_payload.bit_count;
  b.references.reserve(o.object_ids.size());
  for (const ProxyObjectReference& r : o.object_ids) b.references.emplace_back(proxy_handle_code(r.kind), r.handle);
  return b;
}

}  // namespace dwgforge::io::dwg
