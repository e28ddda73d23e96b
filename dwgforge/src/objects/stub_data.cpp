#include "objects/stub_data.h"

namespace dwgforge {

bool DataTable::is_writable() const {
  for (const DataTableColumn& c : columns) {
    if (c.value_type < 1 || c.value_type > 11) return false;
    if (c.value_type >= 6 && !c.cells.empty()) return false;
  }
  return true;
}

}  // namespace dwgforge
