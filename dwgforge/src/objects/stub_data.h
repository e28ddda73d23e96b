// Stub object kinds of paths, display devices, point clouds, models, data tables,
// data links and geographic images.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/cad_error.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

struct MotionPath {
  std::uint32_t class_version = 0;
  Handle camera_path = kNoHandle, target_path = kNoHandle, view_table = kNoHandle;
  std::uint16_t frame_count = 0, frame_rate = 0;
  bool corner_deceleration = false;
  bool operator==(const MotionPath&) const = default;
};

struct TvDeviceProperties {
  std::uint32_t flags = 0;
  std::uint16_t max_regen_threads = 0;
  std::uint32_t use_lut_palette = 0;
  std::uint64_t wide_value1 = 0, wide_value2 = 0, wide_value3 = 0;
  std::uint32_t blending_mode = 0;
  double real_value1 = 0.0, real_value2 = 0.0;
  bool operator==(const TvDeviceProperties&) const = default;
};

// Shared by the plain and Ex point-cloud definitions.
struct PointCloudDef {
  std::uint32_t class_version = 0;
  std::string source_file;
  bool is_loaded = false;
  std::uint64_t point_count = 0;
  Vector3 extents_min, extents_max;
  bool operator==(const PointCloudDef&) const = default;
};

struct PointCloudColorRampEntry {
  std::uint32_t color = 0;  // packed colour cell
  bool visible = false;
  bool operator==(const PointCloudColorRampEntry&) const = default;
};

struct PointCloudColorRamp {
  std::string name;
  std::uint16_t ramp_version = 0;
  std::vector<PointCloudColorRampEntry> entries;
  std::string label;
  bool operator==(const PointCloudColorRamp&) const = default;
};

struct PointCloudColorMap {
  std::uint16_t class_version = 0;
  std::string intensity_scheme, elevation_scheme, classification_scheme;
  std::vector<PointCloudColorRamp> color_ramps;
  std::vector<PointCloudColorRamp> classification_ramps;
  bool operator==(const PointCloudColorMap&) const = default;
};

struct NavisworksModelDef {
  std::uint16_t flags = 0;
  std::string path;
  bool is_loaded = false;
  Vector3 extents_min, extents_max;
  bool host_drawing_visible = false;
  bool operator==(const NavisworksModelDef&) const = default;
};

struct ContextSubManagerEntry {
  Handle item = kNoHandle;
  std::string name;
  bool operator==(const ContextSubManagerEntry&) const = default;
};

struct ContextSubManager {
  Handle handle = kNoHandle;
  std::vector<ContextSubManagerEntry> entries;
  bool operator==(const ContextSubManager&) const = default;
};

struct ContextDataManager {
  Handle context_object = kNoHandle;
  std::vector<ContextSubManager> sub_managers;
  bool operator==(const ContextDataManager&) const = default;
};

// Every possible value side by side; the column's value type selects the one that
// is written (1 integer, 2 real, 3 text, 4 point, 5 handle).
struct DataTableCell {
  std::string text;
  double real = 0.0;
  Vector3 point;
  Handle handle = kNoHandle;
  std::uint32_t integer = 0;
  bool operator==(const DataTableCell&) const = default;
};

struct DataTableColumn {
  std::uint32_t value_type = 0;
  std::string name;
  std::vector<DataTableCell> cells;
  bool operator==(const DataTableColumn&) const = default;
};

struct DataTable {
  std::uint16_t flags = 0;
  std::uint32_t row_count = 0;
  std::string name;
  std::vector<DataTableColumn> columns;

  // What the writer can encode: every column type in 1..11, and types 6..11 only
  // in columns without cells.
  bool is_writable() const;
  bool operator==(const DataTable&) const = default;
};

// Whether a data table can be written: a row count that is not negative as a 32-bit
// number, then column by column a value type of 1 to 11 (6 to 11 only in a column
// without cells) and one cell per row. The first fault found is the error; none when
// the table is sound.
std::optional<CadError> validate_data_table(const DataTable& table);

struct DataLink {
  std::string data_adapter, description, tooltip, connection_string;
  std::uint32_t option = 0, update_option = 0, link_value1 = 0;
  std::uint16_t update_year = 0, update_month = 0, update_day = 0, update_hour = 0, update_minute = 0,
                update_second = 0, update_millisecond = 0;
  std::uint16_t path_option = 0;
  std::uint32_t link_value2 = 0;
  std::string update_status;
  std::vector<std::pair<Handle, std::string>> custom_data;
  Handle data_owner = kNoHandle;
  bool operator==(const DataLink&) const = default;
};

struct PersSubentManager {
  std::uint32_t class_version = 0;
  std::array<std::uint32_t, 4> values{};
  std::vector<std::uint32_t> steps;
  std::vector<std::uint32_t> sub_entity_ids;
  bool operator==(const PersSubentManager&) const = default;
};

struct GeoMapImage {
  std::uint32_t class_version = 0;
  Vector3 position;
  std::array<double, 2> size{};
  std::uint16_t display_properties = 0;
  bool clipping = false;
  std::uint8_t brightness = 0, contrast = 0, fade = 0;
  bool operator==(const GeoMapImage&) const = default;
};

}  // namespace dwgforge
