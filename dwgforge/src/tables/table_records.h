// The records of the ten symbol tables. Each keeps its own name (as spelt in the
// file) and handle (0 when it has none); the table keys them by the name upper-cased.
// Fields the readers and writers need beyond these are added with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/color.h"
#include "model/handle.h"

namespace dwgforge {

struct LayerRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Color color = Color::from_index(7);
  std::string linetype = "Continuous";
  LineWeight line_weight = LineWeight::default_weight();
  bool plot = true;
  bool operator==(const LayerRecord&) const = default;
};

struct LineTypeRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  std::string description;
  bool operator==(const LineTypeRecord&) const = default;
};

struct TextStyleRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  double height = 0.0;
  double width_factor = 1.0;
  std::string font_file;
  std::string big_font_file;
  bool operator==(const TextStyleRecord&) const = default;
};

struct BlockRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Handle block_entity_handle = kNoHandle;      // its BLOCK entity
  Handle block_end_handle = kNoHandle;         // its ENDBLK entity
  std::vector<Handle> entity_handles{};  // the entities it owns, in order
  Handle layout_handle = kNoHandle;
  bool operator==(const BlockRecord&) const = default;
};

struct DimStyleRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const DimStyleRecord&) const = default;
};

struct AppIdRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const AppIdRecord&) const = default;
};

struct ViewRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const ViewRecord&) const = default;
};

struct VPortRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const VPortRecord&) const = default;
};

struct UcsRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  bool operator==(const UcsRecord&) const = default;
};

// A viewport entity header (VX) record: one per viewport entity of old files.
struct VxRecord {
  std::string name;
  Handle handle = kNoHandle;
  std::int16_t flags = 0;
  Handle viewport_entity_handle = kNoHandle;
  bool operator==(const VxRecord&) const = default;
};

}  // namespace dwgforge
