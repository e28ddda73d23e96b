/*
 * Gives the record's declared special members their one definition, comparison going field by
 * field.
 */
#include "objects/table_style.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(TableStyle)
bool TableStyle::operator==(const TableStyle&) const = default;

}  // namespace dwgforge
