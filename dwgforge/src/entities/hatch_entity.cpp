#include "entities/hatch_entity.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Hatch)
bool Hatch::operator==(const Hatch&) const = default;

}  // namespace dwgforge
