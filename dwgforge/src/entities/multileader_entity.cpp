/*
 * Compiles the annotation context's record members and memberwise comparison in one place.
 */
#include "entities/multileader_entity.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(MultiLeaderAnnotContext)
bool MultiLeaderAnnotContext::operator==(const MultiLeaderAnnotContext&) const = default;

}  // namespace dwgforge
