// Entities and objects of registered classes the model has no kind for keep their
// class data here; writers pack it into one marked proxy record so that a later read
// restores it, while any other proxy payload stays an ordinary proxy.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/handle.h"
#include "xdata/proxy_payload.h"

namespace dwgforge {

// One typed value of a registered class's data. Tagged in this order: Text, Bool,
// Byte, Int16, Int32, Int64, Double, Handle, Binary.
struct SemanticValue {
  enum class Kind : std::uint8_t { Text, Bool, Byte, Int16, Int32, Int64, Double, Handle, Binary };
  Kind kind = Kind::Text;
  std::string text;
  std::int64_t integer = 0;  // Bool (0/1), Byte, Int16, Int32, Int64
  double real = 0.0;
  dwgforge::Handle handle = kNoHandle;
  std::vector<std::uint8_t> bytes;
  bool operator==(const SemanticValue& o) const;
};

// A value with the subclass it belongs to and its group code.
struct SemanticProperty {
  std::string subclass;
  std::int32_t code = 0;
  SemanticValue value;
  bool operator==(const SemanticProperty&) const = default;
};

using RegisteredClassValue = SemanticValue;
using RegisteredClassProperty = SemanticProperty;

enum class ProxyReferenceKind : std::uint8_t {
  Undefined = 0, SoftOwnership = 1, HardOwnership = 2, SoftPointer = 3, HardPointer = 4,
};

struct ProxyObjectReference {
  Handle handle = kNoHandle;
  ProxyReferenceKind kind = ProxyReferenceKind::Undefined;
  bool operator==(const ProxyObjectReference&) const = default;
};

struct RegisteredClassEntityData {
  std::string dxf_name;
  std::string cpp_class_name;
  std::vector<RegisteredClassProperty> properties;
  ProxyPayload payload;
  std::vector<ProxyObjectReference> object_ids;
  bool operator==(const RegisteredClassEntityData&) const = default;
};

namespace registered_class {

// The marked record ("DWGFORGE-REGISTERED-CLASS", version 1) as a byte payload.
ProxyPayload encode_payload(const std::string& dxf_name, const std::string& cpp_class_name,
                            const std::vector<RegisteredClassProperty>& properties, const ProxyPayload& payload);

// The record back, or none when the payload is not exactly such a record. Safe on
// any input: every length is checked against the bytes present.
std::optional<RegisteredClassEntityData> decode_payload(const ProxyPayload& payload);

}  // namespace registered_class
}  // namespace dwgforge
