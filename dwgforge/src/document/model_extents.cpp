/*
 * Unites the bounding boxes of the model-space entities into a single box, starting from no box at
 * all.
 */
#include "document/model_extents.h"

#include "entities/entity_behavior.h"

namespace dwgforge {

std::optional<BoundingBox> model_space_extents(const CadDocument& doc) {
  const BlockRecord* model = doc.block_records.get("*Model_Space");
  if (model == nullptr) return std::nullopt;
  std::optional<BoundingBox> out;
  for (Handle h : model->entity_handles) {
    const Entity* e = doc.entity(h);
    if (e == nullptr) continue;
    const BoundingBox b = entities::bounding_box(*e);
    // The first box is copied whole instead of being merged into a zero box, which would wrongly
    // pull the origin into the extents.
    if (!out) {
      out = b;
      continue;
    }
    using entities::max_over_nan;
    using entities::min_over_nan;
    out->min = {min_over_nan(out->min.x, b.min.x), min_over_nan(out->min.y, b.min.y), min_over_nan(out->min.z, b.min.z)};
    out->max = {max_over_nan(out->max.x, b.max.x), max_over_nan(out->max.y, b.max.y), max_over_nan(out->max.z, b.max.z)};
  }
  return out;
}

}  // namespace dwgforge
