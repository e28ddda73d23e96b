#include "entities/entity_common.h"

#include <tuple>

namespace dwgforge {
namespace {

auto fields(const EntityCommon& c) {
  return std::tie(c.handle, c.layer, c.layer_handle, c.color, c.line_weight, c.linetype, c.linetype_handle,
                  c.linetype_scale, c.transparency, c.color_name, c.invisible, c.extended_data, c.graphic_data,
                  c.reactors, c.xdictionary_handle, c.owner_handle, c.color_book_handle, c.full_visual_style_handle,
                  c.face_visual_style_handle, c.edge_visual_style_handle, c.material_flags, c.material_handle,
                  c.shadow_flags, c.plotstyle_flags, c.plotstyle_handle, c.entity_mode, c.has_ds_data);
}

}  // namespace

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(EntityCommon)

bool EntityCommon::operator==(const EntityCommon& o) const {
  if (fields(*this) != fields(o)) return false;
  if (!raw_record || !o.raw_record) return !raw_record && !o.raw_record;
  return *raw_record == *o.raw_record;
}

}  // namespace dwgforge
