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

// An extended record's data block and handle references as a DWG read found them.
// Its pairs hold neither what follows an item no reader can walk nor the code each
// reference was stored with: a record whose pairs are still those of the read is
// written back from these.
struct XRecordAsRead {
  std::vector<std::uint8_t> data;
  bool utf16_texts = false;  // its texts UTF-16 units (a file from AC1021 on)
  std::vector<std::pair<Handle, std::uint8_t>> references;  // handle, reference code
  std::uint64_t values_hash = 0;  // of the value pairs the read made of the block
  bool operator==(const XRecordAsRead&) const = default;
};

// What a DWG record of a kind read into pairs holds that the DXF form of its kind has
// no place for. The DWG writer gives it back; no DXF file carries it.
struct DwgOnlyFields {
  // A layout's viewports as its record lists them, in the record's order (from AC1018).
  std::optional<std::vector<Handle>> viewports;
  // A 2D constraint group's entry flag of each node after the root, in node order.
  std::vector<bool> node_entry_flags;
  // A 2D constraint group whose root node stands with no node after it: its pairs count
  // no node, and so give no root.
  bool lone_root = false;
  bool operator==(const DwgOnlyFields&) const = default;
};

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
  // An extended record (XRECORD) read from DWG: its block as read; shared by copies.
  std::shared_ptr<const XRecordAsRead> xrecord_as_read;
  // From a DWG read: what its record holds beyond its pairs.
  std::optional<DwgOnlyFields> dwg_only;
  // Field by field; the shared records compare as records, not as pointers.
  bool operator==(const UnknownObject& o) const {
    const bool same_record = stored_record == o.stored_record ||
                             (stored_record && o.stored_record && *stored_record == *o.stored_record);
    const bool same_block = xrecord_as_read == o.xrecord_as_read ||
                            (xrecord_as_read && o.xrecord_as_read && *xrecord_as_read == *o.xrecord_as_read);
    return handle == o.handle && owner_handle == o.owner_handle && xdictionary_handle == o.xdictionary_handle &&
           reactors == o.reactors && dxf_name == o.dxf_name && raw_dxf_codes == o.raw_dxf_codes && same_record &&
           same_block && dwg_only == o.dwg_only;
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
