/*
 * Builds an attribute from its tag and value, with defaults elsewhere.
 */
#include "entities/block_entities.h"

namespace dwgforge {

AttributeEntity AttributeEntity::make(std::string tag, std::string value) {
  AttributeEntity a;
  a.tag = std::move(tag);
  a.value = std::move(value);
  return a;
}

}  // namespace dwgforge
