#pragma once
// The summary of one drawn entity that the geometry rules of a code check,
// read through the engine's function table.
#include <cstdint>

#include "app/features/feature_code.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::features {

// Kind 0 with no vertices when the entity cannot be read or the table lacks
// CadGetEntityByID or CadEntityGetType.
EntityShape EntityShapeOf(const DrafcoreApi& api, CadDwg drawing, uint32_t entityId);

}  // namespace lumetra::features
