#include "objects/style_objects.h"

namespace dwgforge {

MLineStyle MLineStyle::standard() {
  MLineStyle s;
  s.name = "Standard";
  s.start_angle = 1.5707963267948966;
  s.end_angle = 1.5707963267948966;
  s.elements = {{"BYLAYER", 0.5, Color{}, std::nullopt}, {"BYLAYER", -0.5, Color{}, std::nullopt}};
  return s;
}

}  // namespace dwgforge
