// Small objects that support tables, indexes and dimension breaks: index time stamps,
// id buffers, layer indexes, break data, cell style maps and table geometry, and the
// marker kinds that carry nothing but their common part. One record holds them all,
// its kind naming the object.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "model/handle.h"
#include "model/vector.h"
#include "objects/object_records.h"

namespace dwgforge {

enum class AuxiliaryKind : std::uint8_t {
  Dummy, Index, IdBuffer, BreakData, AcdsRecord, AcdsSchema, ObjectPtr, LayerIndex, CellStyleMap, BreakPointRef,
  LongTransaction, PartialViewingFilter, TableGeometry,
};

// When an index was last brought up to date: a Julian day and the milliseconds into it.
struct IndexTimeStamp {
  std::int32_t day = 0;
  std::int32_t milliseconds = 0;
  bool operator==(const IndexTimeStamp&) const = default;
};

struct IndexData {
  IndexTimeStamp stamp;
  bool operator==(const IndexData&) const = default;
};

struct IdBufferData {
  std::uint8_t class_version = 0;
  std::vector<Handle> ids;
  bool operator==(const IdBufferData&) const = default;
};

// One entry per layer: its name, the id buffer of its entities and their count (kept
// in LayerIndexEntry::index).
struct LayerIndexData {
  IndexTimeStamp stamp;
  std::vector<LayerIndexEntry> entries;
  bool operator==(const LayerIndexData&) const = default;
};

// One break point of a dimension break. A DWG record holds its values in the order
// value_71 (16 bits), flag, value_91, value_72, second_long, the two points,
// last_short; a DXF file has no groups for the flag, second_long and last_short.
struct BreakPointReference {
  Vector3 first_point;
  Vector3 second_point;
  std::int32_t value_71 = 0;
  std::int32_t value_91 = 0;
  std::int16_t value_72 = 0;
  bool flag = false;
  std::int32_t second_long = 0;
  std::int16_t last_short = 0;
  bool operator==(const BreakPointReference&) const = default;
};

struct BreakData {
  std::vector<BreakPointReference> references;
  Handle associated_handle = kNoHandle;  // the first of the two references a DWG record holds
  Handle second_handle = kNoHandle;
  std::int16_t value_70 = 0;
  bool operator==(const BreakData&) const = default;
};

struct CellStyleMapData {
  std::vector<TableStyleCellStyle> styles;
  bool operator==(const CellStyleMapData&) const = default;
};

struct TableGeometryData {
  std::int32_t row_count = 0;
  std::int32_t column_count = 0;
  std::vector<TableGeometryCell> cells;
  bool operator==(const TableGeometryData&) const = default;
};

struct Auxiliary {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  AuxiliaryKind kind = AuxiliaryKind::Dummy;
  // Index for Index, IdBufferData for IdBuffer and so on; the marker kinds hold none.
  std::variant<std::monostate, IndexData, IdBufferData, LayerIndexData, BreakData, CellStyleMapData, TableGeometryData>
      data;
  bool operator==(const Auxiliary&) const = default;
};

// The record name of a kind ("DUMMY", "INDEX", "IDBUFFER", ...).
std::string_view auxiliary_dxf_name(AuxiliaryKind kind);
// The kind a record name stands for, letter case aside; none for other names.
std::optional<AuxiliaryKind> auxiliary_kind_of(std::string_view name);
// An empty record of the kind, its data of the kind's type.
Auxiliary new_auxiliary(AuxiliaryKind kind);
// Whether the record's data is of its kind's type (none for the marker kinds).
bool auxiliary_data_fits(const Auxiliary& a);
// The record with data of its kind's type: its own when it fits, else the kind's empty
// data (a record put together field by field may name a kind and hold nothing).
Auxiliary with_kind_data(Auxiliary a);

}  // namespace dwgforge
