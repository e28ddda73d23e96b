/*
 * Compares the common entity data and manages its rarely set part, which exists only once
 * something needs it. Reads without a record fall back to one constant default, while edits create
 * the record first. Equality reads through the same fallback, so an entity without a record equals
 * one whose record holds only defaults.
 */
#include "entities/entity_common.h"

#include <tuple>

namespace dwgforge {
namespace {

auto fields(const EntityCommon& c) {
  // The tie holds references, so comparing copies nothing; a field left out here is ignored by
  // equality.
  return std::tie(c.handle, c.layer, c.layer_handle, c.color, c.line_weight, c.linetype, c.linetype_handle,
                  c.linetype_scale, c.transparency, c.invisible, c.reactors, c.xdictionary_handle, c.owner_handle,
                  c.material_flags, c.shadow_flags, c.plotstyle_flags, c.entity_mode, c.has_ds_data);
}

}  // namespace

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(EntityCommon)

const EntityExtras& EntityCommon::extras() const {
  static const EntityExtras kNone{};
  return extras_ ? *extras_ : kNone;
}

EntityExtras& EntityCommon::edit_extras() {
  if (!extras_) extras_ = EntityExtras{};
  return *extras_;
}

void EntityCommon::set_raw_record(std::shared_ptr<const RawRecord> record) {
  // Clearing with null never creates a record just to hold nothing.
  if (record || extras_) edit_extras().raw_record = std::move(record);
}

bool EntityExtras::operator==(const EntityExtras& o) const {
  auto fields = [](const EntityExtras& x) {
    return std::tie(x.color_name, x.extended_data, x.graphic_data, x.color_book_handle, x.full_visual_style_handle,
                    x.face_visual_style_handle, x.edge_visual_style_handle, x.material_handle, x.plotstyle_handle);
  };
  if (fields(*this) != fields(o)) return false;
  // Settles the null cases before both pointers are dereferenced.
  if (!raw_record || !o.raw_record) return !raw_record && !o.raw_record;
  return *raw_record == *o.raw_record;
}

bool EntityCommon::operator==(const EntityCommon& o) const {
  return fields(*this) == fields(o) && extras() == o.extras();
}

}  // namespace dwgforge
