/*
 * Settles the count and proxy mark of each class record once the objects are written, and tells
 * standard class names from others. settle_written_classes changes the records in place by the
 * first rule that fits: counted records, then the drawing's stored table, then the versions or
 * name of the class. Both name lists are matched without letter case.
 */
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

bool is_standard_class_name(std::string_view dxf_name) {
  static constexpr std::string_view kStandard[] = {
      "ACDBDICTIONARYWDFLT", "DICTIONARYVAR", "LAYOUT", "ACDBPLACEHOLDER", "PLOTSETTINGS", "SCALE", "MESH",
      "ACAD_TABLE", "WIPEOUT", "IMAGE", "PDFREFERENCE", "DWFREFERENCE", "DGNREFERENCE", "MULTILEADER", "OLE2FRAME",
      "MLINE", "TABLESTYLE", "MATERIAL", "VISUALSTYLE", "MLEADERSTYLE", "CELLSTYLEMAP", "XRECORD", "SORTENTSTABLE",
      "WIPEOUTVARIABLES", "DIMASSOC", "TABLECONTENT", "TABLEGEOMETRY", "RASTERVARIABLES", "IMAGEDEF",
      "IMAGEDEF_REACTOR", "DBCOLOR", "GEODATA", "PDFDEFINITION", "DWFDEFINITION", "DGNDEFINITION", "SPATIAL_FILTER",
      "GROUP", "MLINESTYLE"};
  for (std::string_view n : kStandard) {
    if (n.size() == dxf_name.size() && eq_ignore_ascii_case(n, dxf_name)) return true;
  }
  return false;
}

void settle_written_classes(std::vector<ClassDefinition>& classes, const ClassTable* stored_from) {
  for (ClassDefinition& c : classes) {
    if (c.instance_count > 0) {
      c.was_a_proxy = false;
      continue;
    }
    if (stored_from != nullptr) {
      if (const ClassDefinition* own = stored_from->get_by_name(c.dxf_name)) {
        c.instance_count = own->instance_count;
        c.was_a_proxy = own->was_a_proxy;
      }
      // A name the stored table lacks leaves its record untouched, so an unmarked class with count
      // 0 does not become a proxy here.
      continue;
    }
    c.instance_count = 0;
    // The mark is left, not cleared: a SCALE that came in marked stays marked.
    if (c.dwg_version != 0 || c.maintenance_version != 0 || drawing_own_class(c.dxf_name)) continue;
    c.was_a_proxy = true;
  }
}

}  // namespace dwgforge::io::dwg
