/*
 * Builds the preset multiline style; its linetypes are given by name, and their handles stay
 * unset.
 */
#include "objects/style_objects.h"

namespace dwgforge {

MLineStyle MLineStyle::standard() {
  MLineStyle s;
  s.name = "Standard";
  s.start_angle = s.end_angle = MLineStyle::kDefaultAngle;
  s.elements = {{"BYLAYER", 0.5, Color{}, std::nullopt}, {"BYLAYER", -0.5, Color{}, std::nullopt}};
  return s;
}

}  // namespace dwgforge
