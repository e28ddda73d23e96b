// Text fields (FIELD objects) and the list of a drawing's fields.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entities/table_cells.h"
#include "model/handle.h"

namespace dwgforge {

struct FieldList {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::vector<Handle> fields;  // in stored order
  bool flag = false;           // DXF 290
  bool operator==(const FieldList&) const = default;
};

// A text field: the expression its evaluator computes, the fields and objects it
// refers to, its evaluation state and its cached value. Its extended data is the
// document's, under its handle.
struct Field {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string evaluator_id;
  std::string field_code;
  std::string format;  // files before AC1021
  std::vector<Handle> child_handles;
  std::vector<Handle> object_handles;
  std::int32_t evaluation_option_flags = 0;
  std::int32_t filing_option_flags = 0;
  std::int32_t field_state_flags = 0;
  std::int32_t evaluation_status = 0;
  std::int32_t evaluation_error_code = 0;
  std::string evaluation_error_message;
  CellValue value;
  std::vector<std::pair<std::string, CellValue>> data;  // keyed entries, in stored order
  std::string value_string;                              // DXF 301
  std::int32_t value_string_length = 0;                  // DXF 98
  bool operator==(const Field&) const = default;
};

// What the document's field map keeps of a field: its evaluator, its code and the
// fields it is made of, under its handle and owner.
struct FieldSummary {
  std::string evaluator_id;
  std::string field_code;
  std::vector<Handle> child_handles;
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;

  static FieldSummary of(const Field& f) {
    return {f.evaluator_id, f.field_code, f.child_handles, f.handle, f.owner_handle};
  }
  bool operator==(const FieldSummary&) const = default;
};

}  // namespace dwgforge
