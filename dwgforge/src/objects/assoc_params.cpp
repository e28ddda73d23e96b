/*
 * Gives the subclass marker for view parameter kinds 0 to 3 and an empty string for any other
 * value.
 */
#include "objects/assoc_params.h"

namespace dwgforge {

std::string_view AssocViewActionParam::subclass_marker() const {
  switch (view_param_kind) {
    case 0: return "AcDbAssocViewBorderActionParam";
    case 1: return "AcDbAssocViewRepActionParam";
    case 2: return "AcDbAssocViewSymbolActionParam";
    case 3: return "AcDbAssocViewStyleActionParam";
    default: return "";
  }
}

}  // namespace dwgforge
