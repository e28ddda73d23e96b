/*
 * Expands the macro that defines EmbeddedEntity's variant members in one place.
 */
#include "entities/embedded_entity.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(EmbeddedEntity, EmbeddedEntityVariant)

}  // namespace dwgforge
