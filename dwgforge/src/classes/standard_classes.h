// The class definitions every new document holds: the catalogue of the classes the
// format knows, and the table a new document starts with.
#pragma once
#include <string_view>
#include <vector>

#include "classes/class_table.h"

namespace dwgforge::classes {

// The 260 catalogue entries in their fixed order, each numbered 0.
std::vector<ClassDefinition> standard_classes();

// The catalogue's entry of that DXF name (any letter case); none for a name it lacks.
const ClassDefinition* catalogued_class(std::string_view dxf_name);

// The catalogue's entry of that DXF name (any letter case), or a new object class of
// the given names ("ObjectDBX Classes") when the catalogue has none; numbered 0.
ClassDefinition standard_class(std::string_view dxf_name, std::string_view cpp_class_name);

// Fills the table of a new document: the drawing's six own classes first
// (ACDBDICTIONARYWDFLT, DICTIONARYVAR, LAYOUT, ACDBPLACEHOLDER, PLOTSETTINGS, SCALE as
// plain object classes, numbered 500 to 505), then every catalogue entry the table
// does not hold yet, in catalogue order.
void add_new_document_classes(ClassTable& table);

}  // namespace dwgforge::classes
