#include "objects/scale.h"

#include <cmath>

namespace dwgforge {

Scale Scale::make(std::string name, double paper_units, double drawing_units) {
  Scale s;
  s.name = std::move(name);
  s.paper_units = paper_units;
  s.drawing_units = drawing_units;
  s.is_unit_scale = std::fabs(paper_units - drawing_units) < 1e-10;
  return s;
}

}  // namespace dwgforge
