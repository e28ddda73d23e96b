#include "objects/registered_class_object.h"

#include "objects/unknown_object.h"

namespace dwgforge {

ProxyObject as_proxy_object(const RegisteredClassObject& o) {
  ProxyObject p;
  copy_object_head(p, o);
  p.dxf_subclass = o.dxf_name;
  p.payload = registered_class::encode_payload(o.dxf_name, o.cpp_class_name, o.properties, o.payload);
  p.object_ids = o.object_ids;
  p.proxy_id = 499;
  p.class_id = 499;
  p.from_dxf = true;
  return p;
}

std::optional<RegisteredClassObject> registered_class_object_of(const ProxyObject& p) {
  std::optional<RegisteredClassEntityData> record = registered_class::decode_payload(p.payload);
  if (!record) return std::nullopt;
  RegisteredClassObject o;
  copy_object_head(o, p);
  o.dxf_name = std::move(record->dxf_name);
  o.cpp_class_name = std::move(record->cpp_class_name);
  o.properties = std::move(record->properties);
  o.payload = std::move(record->payload);
  o.object_ids = p.object_ids;
  return o;
}

}  // namespace dwgforge
