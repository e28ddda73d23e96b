// Render materials: colour factors and values, seven maps (each an image file or a
// procedural definition with its mapping) and the advanced lighting values.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/color.h"
#include "model/handle.h"
#include "model/out_of_line_record.h"

namespace dwgforge {

// One colour slot of a procedural texture: the method (1: the colour overrides), the
// factor and the colour value when one was given.
struct MaterialProcedureColor {
  std::uint8_t method = 0;
  double factor = 1.0;
  std::optional<std::uint32_t> color;

  bool operator==(const MaterialProcedureColor&) const = default;
};

struct MaterialProcedure;
struct MaterialProcedureEntry;

// The named textures of a table value, in file order.
struct MaterialProcedureTable {
  std::vector<MaterialProcedureEntry> entries;

  bool operator==(const MaterialProcedureTable& o) const;
};

using MaterialProcedureValue = std::variant<bool, std::int16_t, double, Color, std::string, MaterialProcedureTable>;

// A map given as a procedure instead of an image file. Kinds 0 and 1 are colour
// procedures (the two slots), 2 a generic value; others are kept as read.
struct MaterialProcedure {
  std::int16_t kind = 0;
  MaterialProcedureColor first_color, second_color;
  std::optional<MaterialProcedureValue> value;
  bool table_end_flag = false;  // the flag that closed a table value

  bool operator==(const MaterialProcedure&) const = default;
};

struct MaterialProcedureEntry {
  std::string name;
  MaterialProcedure procedure;

  bool operator==(const MaterialProcedureEntry&) const = default;
};

inline bool MaterialProcedureTable::operator==(const MaterialProcedureTable& o) const { return entries == o.entries; }

struct MaterialMap {
  std::uint8_t source = 0;  // 0 scene, 1 file, 2 procedural
  std::string file_name;
  double blend_factor = 1.0;
  std::uint8_t projection = 2;
  std::uint8_t tiling = 1;
  std::uint8_t auto_transform = 1;
  std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::optional<MaterialProcedure> procedure;  // source 2 only

  bool operator==(const MaterialMap&) const = default;
};

// A colour value that a material may or may not carry.
struct MaterialColorValue {
  bool present = false;
  std::uint32_t value = 0;

  bool operator==(const MaterialColorValue&) const = default;
};

struct Material {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string name;
  std::string description;
  double ambient_factor = 1.0;
  double diffuse_factor = 1.0;
  double specular_gloss = 0.5;
  double specular_factor = 1.0;
  double opacity = 1.0;
  double refraction_index = 1.0;
  double translucence = 0.0;
  double self_illumination = 0.0;
  double reflectivity = 0.0;
  std::uint8_t ambient_method = 0;
  std::uint8_t diffuse_method = 0;
  std::uint8_t specular_method = 0;
  MaterialColorValue ambient_value, diffuse_value, specular_value;
  std::int32_t illumination_model = 0;
  std::int32_t channel_flags = 127;
  std::int32_t mode = 0;  // DXF group 282
  MaterialMap diffuse_map, specular_map, reflection_map, opacity_map, bump_map, refraction_map, normal_map;
  double color_bleed_scale = 1.0;
  double indirect_bump_scale = 1.0;
  double reflectance_scale = 1.0;
  double transmittance_scale = 1.0;
  double luminance = 0.0;
  double normal_map_strength = 1.0;
  bool two_sided = false;
  bool anonymous = false;
  bool advanced_present = false;
  std::int16_t luminance_mode = 0;
  std::int16_t normal_map_method = 0;
  std::int16_t global_illumination_mode = 0;
  std::int16_t final_gather_mode = 0;


  // Whether any advanced lighting value (the four scales, the luminance and its mode,
  // two-sided, anonymous, the illumination modes, the normal map with its strength and
  // method) differs from its default.
  bool has_advanced_values() const;

  // Copies, moves, destruction and comparison are defined once, in material.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(Material);
  bool operator==(const Material&) const;
};

}  // namespace dwgforge
