#include "objects/stub_data.h"

#include <string>

namespace dwgforge {

bool DataTable::is_writable() const {
  for (const DataTableColumn& c : columns) {
    if (c.value_type < 1 || c.value_type > 11) return false;
    if (c.value_type >= 6 && !c.cells.empty()) return false;
  }
  return true;
}

std::optional<CadError> validate_data_table(const DataTable& table) {
  const auto rows = static_cast<std::int32_t>(table.row_count);
  if (rows < 0) return CadError::make(CadErrorKind::InvalidFormat, "negative DATATABLE row count");
  for (const DataTableColumn& c : table.columns) {
    const auto type = static_cast<std::int32_t>(c.value_type);
    if (type < 1 || type > 5)
      return CadError::make(CadErrorKind::NotImplemented, "DATATABLE cell type " + std::to_string(type));
    if (c.cells.size() != static_cast<std::size_t>(rows))
      return CadError::make(CadErrorKind::InvalidFormat, "DATATABLE column " + c.name + " has " +
                                                             std::to_string(c.cells.size()) + " rows, expected " +
                                                             std::to_string(rows));
  }
  return std::nullopt;
}

}  // namespace dwgforge
