#include "entities/table_entity.h"

namespace dwgforge {

Table::Table() = default;
Table::Table(const Table&) = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(const Table&) = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;
bool Table::operator==(const Table&) const = default;

}  // namespace dwgforge
