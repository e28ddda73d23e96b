#include "io/dwg/written_classes.h"

#include <string_view>

#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

bool drawing_own_class(std::string_view dxf_name) {
  for (std::string_view own : {"SCALE", "LAYOUT", "PLOTSETTINGS", "DICTIONARYVAR", "ACDBPLACEHOLDER", "ACDBDICTIONARYWDFLT"}) {
    if (eq_ignore_ascii_case(dxf_name, own)) return true;
  }
  return false;
}

}  // namespace

void settle_written_classes(std::vector<ClassDefinition>& classes) {
  for (ClassDefinition& c : classes) {
    if (c.instance_count > 0) {
      c.was_a_proxy = false;
      continue;
    }
    c.instance_count = 0;
    if (c.dwg_version != 0 || c.maintenance_version != 0 || drawing_own_class(c.dxf_name)) continue;
    c.was_a_proxy = true;
  }
}

}  // namespace dwgforge::io::dwg
