// A non-graphical object of a class no application at hand describes: its class
// numbers, the drawing format its data was written in, the data and text bits as
// payloads and the objects the data refers to, kept so that it goes out unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classes/registered_class.h"
#include "model/handle.h"
#include "xdata/proxy_payload.h"

namespace dwgforge {

struct ProxyObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  std::string dxf_subclass;  // the proxied class's DXF name when known; empty from DXF
  ProxyPayload payload{ProxyEncoding::Bits, 0, {}};       // the data bits
  ProxyPayload text_payload{ProxyEncoding::Bits, 0, {}};  // the text bits, after the data in the file
  std::vector<ProxyObjectReference> object_ids;
  std::int32_t proxy_id = 0;  // 499 for every proxy object
  std::int32_t class_id = 0;
  // The drawing format of the data: `version` is the two others joined, maintenance
  // version in the high 16 bits.
  std::int32_t version = 0, dwg_version = 0, maintenance_version = 0;
  bool from_dxf = false;
  // A record read from DXF keeps every pair but its name and first handle, in file
  // order, and is written back from them while the fields above still say the same.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  bool operator==(const ProxyObject&) const = default;
};

}  // namespace dwgforge
