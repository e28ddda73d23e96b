// The drawing's model-space extents, as the DWG header stores them ($EXTMIN,
// $EXTMAX): the union of the boxes of the model-space entities.
#pragma once
#include <optional>

#include "document/cad_document.h"
#include "entities/transform/transform_rules.h"

namespace dwgforge {

// Visits the entity handles of "*Model_Space" in order (handles the document does
// not hold are skipped) and unites their bounding boxes; a NaN component of a box
// leaves the running component as it is. None when no entity was reached.
std::optional<BoundingBox> model_space_extents(const CadDocument& doc);

}  // namespace dwgforge
