// The data every entity kind begins with.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/boxed.h"
#include "model/color.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "model/out_of_line_record.h"
#include "model/shared_name.h"
#include "xdata/extended_data.h"

namespace dwgforge {

// An object record as the DWG reader read it, kept for re-emission. Shared between
// copies of an entity; the document drops it when the entity is changed.
struct RawRecord {
  std::vector<std::uint8_t> data;
  std::uint64_t handle_bits = 0;
  DwgVersion version = DwgVersion::Unknown;
  bool operator==(const RawRecord&) const = default;
};

// The fields few entities set: a colour book name, extended data, proxy graphics, the
// colour book, visual style, material and plot style references, and the record kept
// from reading. An entity that sets none of them holds no record of them at all.
struct EntityExtras {
  std::optional<std::string> color_name;
  ExtendedData extended_data;
  std::optional<std::vector<std::uint8_t>> graphic_data;
  std::optional<Handle> color_book_handle;
  std::optional<Handle> full_visual_style_handle;
  std::optional<Handle> face_visual_style_handle;
  std::optional<Handle> edge_visual_style_handle;
  std::optional<Handle> material_handle;
  std::optional<Handle> plotstyle_handle;
  std::shared_ptr<const RawRecord> raw_record;  // shared by copies
  // Field by field; raw_record compares the records, not the pointers.
  bool operator==(const EntityExtras& o) const;
};

// The byte-sized fields stand together: every entity of a drawing holds this record,
// and scattered among the eight-byte ones they would take 56 bytes instead of 24. The
// layer and line type names are shared: a pointer each instead of a text each.
struct EntityCommon {
  Handle handle = kNoHandle;
  SharedName layer = "0";
  std::optional<Handle> layer_handle;
  Color color;
  LineWeight line_weight;
  Transparency transparency;
  bool invisible = false;
  std::uint8_t material_flags = 0;
  std::uint8_t shadow_flags = 0;
  std::uint8_t plotstyle_flags = 0;
  std::optional<std::uint8_t> entity_mode;
  bool has_ds_data = false;
  SharedName linetype;
  std::optional<Handle> linetype_handle;
  double linetype_scale = 1.0;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  Handle owner_handle = kNoHandle;

  // The rarely set fields, read as their defaults when the entity has none.
  const EntityExtras& extras() const;
  // The same to change: the record is made on first use.
  EntityExtras& edit_extras();
  // The object record as the DWG reader read it; null when none is kept.
  const std::shared_ptr<const RawRecord>& raw_record() const { return extras().raw_record; }
  void set_raw_record(std::shared_ptr<const RawRecord> record);

  // Copies, moves and destruction are defined once, in entity_common.cpp, rather than
  // in every file that copies an entity.
  DWGFORGE_OUT_OF_LINE_RECORD(EntityCommon);

  // Field by field.
  bool operator==(const EntityCommon& o) const;

 private:
  Boxed<EntityExtras> extras_;
};

}  // namespace dwgforge
