/*
 * Sets the dimension type on an otherwise default base record.
 */
#include "entities/dimension_base.h"

namespace dwgforge {

DimensionBase DimensionBase::make(DimensionType type) {
  DimensionBase d;
  d.dimension_type = type;
  return d;
}

}  // namespace dwgforge
