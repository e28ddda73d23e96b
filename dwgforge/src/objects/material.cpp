#include "objects/material.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Material)
bool Material::operator==(const Material&) const = default;

}  // namespace dwgforge
