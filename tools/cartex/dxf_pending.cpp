// Kinds whose readers are not written yet: counted as left out under their kind.
#include "tools/cartex/dxf_entities.h"

namespace lumetra::cartex {

DxfFlatEntity FlattenRegion(const DxfEntityFields&, DxfFlatEntity flat) {
  flat.skipCode = "REGION";
  return flat;
}

}  // namespace lumetra::cartex
