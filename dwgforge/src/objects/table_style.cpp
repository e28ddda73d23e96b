#include "objects/table_style.h"

namespace dwgforge {

TableStyle::TableStyle() = default;
TableStyle::TableStyle(const TableStyle&) = default;
TableStyle::TableStyle(TableStyle&&) noexcept = default;
TableStyle& TableStyle::operator=(const TableStyle&) = default;
TableStyle& TableStyle::operator=(TableStyle&&) noexcept = default;
TableStyle::~TableStyle() = default;
bool TableStyle::operator==(const TableStyle&) const = default;

}  // namespace dwgforge
