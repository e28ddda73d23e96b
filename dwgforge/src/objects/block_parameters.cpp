/*
 * Compiles the visibility parameter's special members and memberwise equality in one place.
 */
#include "objects/block_parameters.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(BlockVisibilityParameter)
bool BlockVisibilityParameter::operator==(const BlockVisibilityParameter&) const = default;

}  // namespace dwgforge
