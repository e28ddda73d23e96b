#include "objects/block_parameters.h"

namespace dwgforge {

BlockVisibilityParameter::BlockVisibilityParameter() = default;
BlockVisibilityParameter::BlockVisibilityParameter(const BlockVisibilityParameter&) = default;
BlockVisibilityParameter::BlockVisibilityParameter(BlockVisibilityParameter&&) noexcept = default;
BlockVisibilityParameter& BlockVisibilityParameter::operator=(const BlockVisibilityParameter&) = default;
BlockVisibilityParameter& BlockVisibilityParameter::operator=(BlockVisibilityParameter&&) noexcept = default;
BlockVisibilityParameter::~BlockVisibilityParameter() = default;
bool BlockVisibilityParameter::operator==(const BlockVisibilityParameter&) const = default;

}  // namespace dwgforge
