// A non-graphical object of a registered class the model has no record for, such as
// the wrapper and tracker objects other applications add: the common object fields,
// then every other pair typed by its group code under the subclass it was read in.
// The class data in `payload` is what a DWG proxy carried; it is empty for an object
// read from DXF.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classes/registered_class.h"
#include "model/handle.h"
#include "objects/proxy_object.h"
#include "xdata/proxy_payload.h"

namespace dwgforge {

struct RegisteredClassObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  std::string dxf_name;        // as it stood in the file, case kept
  std::string cpp_class_name;  // the class the name belongs to
  std::vector<SemanticProperty> properties;
  ProxyPayload payload{ProxyEncoding::Bits, 0, {}};
  std::vector<ProxyObjectReference> object_ids;
  // A record read from DXF keeps every pair but its name and first handle, in file
  // order, and is written back from them while the fields above still say the same.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  bool operator==(const RegisteredClassObject&) const = default;
};

// The proxy object a drawing format without the class holds it as: class number 499,
// the class's name, and as data the marked record of the class (properties and
// payload), so that reading the proxy back gives the object again.
ProxyObject as_proxy_object(const RegisteredClassObject& object);

// The object a proxy object stands for when its data is exactly such a class record;
// none for any other proxy.
std::optional<RegisteredClassObject> registered_class_object_of(const ProxyObject& proxy);

}  // namespace dwgforge
