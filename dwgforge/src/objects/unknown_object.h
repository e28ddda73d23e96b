// An object of a class the model has no record for, kept as the pairs it was read
// from (DXF), or as the record a DWG file stored it in, so that writing it again
// loses nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entities/entity_common.h"
#include "model/handle.h"

namespace dwgforge {

struct UnknownObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string dxf_name;  // as it stood in the file, case kept
  // Every pair of the record but its code-0 name and its code-5 handle, in file order.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  // The DWG record as read, for an object of a class no reader knows; shared by copies.
  // Such an object is written back from it only, into a DWG file of the same version.
  std::shared_ptr<const RawRecord> stored_record;
  // Field by field; stored_record compares the records, not the pointers.
  bool operator==(const UnknownObject& o) const {
    const bool same_record = stored_record == o.stored_record ||
                             (stored_record && o.stored_record && *stored_record == *o.stored_record);
    return handle == o.handle && owner_handle == o.owner_handle && xdictionary_handle == o.xdictionary_handle &&
           reactors == o.reactors && dxf_name == o.dxf_name && raw_dxf_codes == o.raw_dxf_codes && same_record;
  }
};

// The head every object record begins with (handle, owner, reactors, extension
// dictionary), from a record that names those fields alike: a kept object given
// back as the record its pairs or its stored data hold.
template <typename To, typename From>
void copy_object_head(To& into, const From& from) {
  into.handle = from.handle;
  into.owner_handle = from.owner_handle;
  into.reactors = from.reactors;
  into.xdictionary_handle = from.xdictionary_handle;
}

}  // namespace dwgforge
