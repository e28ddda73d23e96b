/*
 * Picks what is written when a value has no code or a dependency no class name of its own.
 */
#include "objects/assoc_core.h"

namespace dwgforge {

std::int16_t AssocValue::dxf_code() const {
  if (code != 0) return code;
  // Entries follow the order of the variant's alternatives: a double, index 1, gives 40.
  static constexpr std::int16_t kDefaults[] = {0, 40, 90, 70, 280, 1, 330};
  return kDefaults[value.index()];
}

std::string_view AssocGeomDependency::subent_class_name_to_write() const {
  if (!subent_class_name.empty()) return subent_class_name;
  if (subent_kind == 1) return "AcDbAssocSingleEdgePersSubentId";
  if (subent_kind == 5) return "AcDbAssocAsmBasedEntityPersSubentId";
  return "";
}

}  // namespace dwgforge
