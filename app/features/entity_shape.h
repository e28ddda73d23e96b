#pragma once
// The summary of one drawn entity that the geometry rules of a code check,
// read through the engine's function table.
#include <cstdint>
#include <optional>

#include "app/features/feature_code.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::features {

// Kind 0 with no vertices when the entity cannot be read or the table lacks
// CadGetEntityByID or CadEntityGetType.
EntityShape EntityShapeOf(const DrafcoreApi& api, CadDwg drawing, uint32_t entityId);

// The height of a point, or of a line or polyline whose vertices all lie at
// one height; none for any other entity or one that cannot be read.
std::optional<double> EntityHeightOf(const DrafcoreApi& api, CadDwg drawing, uint32_t entityId);

}  // namespace lumetra::features
