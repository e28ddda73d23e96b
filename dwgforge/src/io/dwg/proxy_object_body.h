// The DWG body of a proxy object or entity from the model's proxy fields, and a
// proxy object from its record.
#pragma once
#include <cstdint>
#include <vector>

#include "classes/registered_class.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/proxy_records.h"
#include "objects/proxy_object.h"

namespace dwgforge::io::dwg {

// 0 undefined, 2 soft owner, 3 hard owner, 4 soft pointer, 5 hard pointer.
std::uint8_t proxy_handle_code(ProxyReferenceKind kind);

// A payload's bytes and bits as far as its records hold data: a bit count larger
// than the data (a damaged or hostile file) is cut to the bits present, so that no
// image of invented zero bits is made.
struct HeldProxyBits {
  std::vector<std::uint8_t> bytes;  // most significant bit first
  std::uint64_t bits = 0;
};
HeldProxyBits held_proxy_bits(const ProxyPayload& payload);

// The class id, the class name (the proxied class's DXF name, may be empty), the
// drawing format, the data and text bits and the references as the object holds them;
// the caller maps the class id to the file's class numbers.
ProxyRecordBody proxy_record_body_of(const ProxyObject& object);

// The reference kind of a handle code: 2 to 5 name the four kinds, others none.
ProxyReferenceKind proxy_reference_kind(std::uint8_t handle_code);

// A proxy object as its record holds it: the class id as the file numbers it, the
// class name from AC1018 on, the drawing format, the data bits and (from AC1021, where
// they stand apart) the text bits, and the references. The head is the caller's.
ProxyObject read_proxy_object_record(ObjectBody& in);

}  // namespace dwgforge::io::dwg
