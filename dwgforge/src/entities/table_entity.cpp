#include "entities/table_entity.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Table)
bool Table::operator==(const Table&) const = default;

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(TableCell)
bool TableCell::operator==(const TableCell&) const = default;

}  // namespace dwgforge
