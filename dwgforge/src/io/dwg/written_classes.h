// The class records of a written file brought into line with what was written: the
// instance counts and proxy marks of the classes section.
#pragma once
#include <string_view>
#include <vector>

#include "classes/class_table.h"

namespace dwgforge::io::dwg {

// `instance_count` of each class holds the records written with its number. A class
// with records is no proxy. One without keeps its count at 0 and its proxy mark when
// its versions name the application that made it or it is one of the drawing's own
// classes (scales, layouts, page setups, dictionary variables, placeholders and
// dictionaries with a default); any other is marked as a proxy. When some record
// went out as stored bytes (`stored_from`, the drawing's own classes), a class
// without counted records may still have some among those: it keeps the count and
// mark of the drawing's class of that name.
void settle_written_classes(std::vector<ClassDefinition>& classes, const ClassTable* stored_from = nullptr);

// Whether the class is one that files of every version up to AC1024 know as standard
// (compared without letter case); a write to such a version from a drawing of another
// keeps of the drawing's other classes only those its records use.
bool is_standard_class_name(std::string_view dxf_name);

}  // namespace dwgforge::io::dwg
