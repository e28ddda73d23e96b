/*
 * Writes one registered-class object in one of two shapes, chosen by the payload's bit count. With
 * zero bits it goes out under its own name, from its kept pairs or else rebuilt from its fields.
 * Otherwise name, class, properties and payload are packed into one proxy data block.
 */
#include "io/dxf/writer/registered_class_object_writer.h"

#include "io/dxf/reader/gathered_object_reader.h"
#include "io/dxf/writer/dynamic_block_writer.h"
#include "io/dxf/writer/line_style_writer.h"
#include "io/dxf/writer/proxy_object_writer.h"

namespace dwgforge::io::dxf {
namespace {

// The class number a proxy gives for data this library packed itself.
constexpr std::int32_t kRegisteredClassNumber = 499;

}  // namespace

void write_handle_references(PairWriter& out, const std::vector<ProxyObjectReference>& references) {
  if (references.empty()) return;
  for (const ProxyObjectReference& r : references) out.handle(proxy_reference_code(r.kind), r.handle);
  out.i32(94, 0);
}

void write_registered_class_object_dxf(PairWriter& out, DwgVersion version, const RegisteredClassObject& o) {
  if (o.payload.bit_count == 0) {
    // Both calls must succeed to finish here; if either fails, head, properties and references are
    // written from the record instead.
    if (gathered_kept_pairs_current(o) && write_kept_pairs(out, o.dxf_name, o.handle, o.raw_dxf_codes)) return;
    write_object_head(out, o.dxf_name, o.handle, o.reactors, o.xdictionary_handle, o.owner_handle);
    write_semantic_properties(out, o.properties);
    write_handle_references(out, o.object_ids);
    return;
  }
  write_object_head(out, "ACAD_PROXY_OBJECT", o.handle, o.reactors, o.xdictionary_handle, o.owner_handle);
  out.text(100, "AcDbProxyObject");
  const ProxyPayload data = registered_class::encode_payload(o.dxf_name, o.cpp_class_name, o.properties, o.payload);
  const ProxyPayload text{ProxyEncoding::Bits, 0, {}};
  // The block holds pointers to locals and to the object's references, so all must live until
  // write_proxy_data returns.
  ProxyDataBlock b;
  b.proxy_class = kRegisteredClassNumber;
  b.application_class = kRegisteredClassNumber;
  b.data = &data;
  b.text = &text;
  b.references = &o.object_ids;
  write_proxy_data(out, version, b);
}

}  // namespace dwgforge::io::dxf
