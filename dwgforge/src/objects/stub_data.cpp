#include "objects/stub_data.h"

#include <string>

namespace dwgforge {

namespace {

// Types 6 to 11 stand only in columns without cells: their cells have no layout the
// writers know.
bool writable_type(const DataTableColumn& c) {
  return c.value_type >= 1 && c.value_type <= 11 && (c.value_type <= 5 || c.cells.empty());
}

}  // namespace

bool DataTable::is_writable() const {
  for (const DataTableColumn& c : columns) {
    if (!writable_type(c)) return false;
  }
  return true;
}

std::optional<CadError> validate_data_table(const DataTable& table) {
  const auto rows = static_cast<std::int32_t>(table.row_count);
  if (rows < 0) return CadError::make(CadErrorKind::InvalidFormat, "negative DATATABLE row count");
  for (const DataTableColumn& c : table.columns) {
    // A column of type 6 to 11 passes only when it can be written as it stands: empty,
    // in a table without rows; with rows it is reported by its type, as any other.
    if (!writable_type(c) || (c.value_type > 5 && rows != 0)) {
      const auto type = static_cast<std::int32_t>(c.value_type);
      return CadError::make(CadErrorKind::NotImplemented, "DATATABLE cell type " + std::to_string(type));
    }
    if (c.cells.size() != static_cast<std::size_t>(rows))
      return CadError::make(CadErrorKind::InvalidFormat, "DATATABLE column " + c.name + " has " +
                                                             std::to_string(c.cells.size()) + " rows, expected " +
                                                             std::to_string(rows));
  }
  return std::nullopt;
}

}  // namespace dwgforge
