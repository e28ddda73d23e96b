/*
 * Compiles Hatch's out-of-line record members and memberwise comparison, and builds the starting
 * SOLID hatch by overriding three defaults.
 */
#include "entities/hatch_entity.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Hatch)
bool Hatch::operator==(const Hatch&) const = default;

Hatch new_hatch() {
  Hatch h;
  h.pattern.name = "SOLID";
  h.is_solid = true;
  h.pattern_type = HatchPatternType::Predefined;
  return h;
}

}  // namespace dwgforge
