/*
 * Defines the out-of-line members of Material and the test for advanced values.
 */
#include "objects/material.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Material)
bool Material::operator==(const Material&) const = default;

// The normal map is compared whole, so a changed tiling alone counts; advanced_present is not
// consulted.
bool Material::has_advanced_values() const {
  return color_bleed_scale != 1.0 || indirect_bump_scale != 1.0 || reflectance_scale != 1.0 ||
         transmittance_scale != 1.0 || luminance != 0.0 || normal_map_strength != 1.0 || luminance_mode != 0 ||
         normal_map_method != 0 || two_sided || anonymous || !(normal_map == MaterialMap{}) ||
         global_illumination_mode != 0 || final_gather_mode != 0;
}

}  // namespace dwgforge
