#include "entities/entity_common.h"

#include <tuple>

namespace dwgforge {
namespace {

auto fields(const EntityCommon& c) {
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

bool EntityCommon::operator==(const EntityCommon& o) const {
  if (fields(*this) != fields(o) || extras() != o.extras()) return false;
  if (!raw_record || !o.raw_record) return !raw_record && !o.raw_record;
  return *raw_record == *o.raw_record;
}

}  // namespace dwgforge
