// Visual styles and their typed property lists, in the three generations the
// formats write: 24 entries (before AC1024), 28 entries (AC1024) and 28 + 30 entries
// (AC1027 and later).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/color.h"
#include "model/handle.h"

namespace dwgforge {

struct PropertyValue {
  enum class Kind : std::uint8_t { Int16, Int32, Double, Bool, Color, Text };
  Kind kind = Kind::Int32;
  std::int32_t integer = 0;  // Int16 (widened), Int32
  double real = 0.0;         // Double
  bool boolean = false;      // Bool
  dwgforge::Color color;     // Color
  std::string text;          // Text (bytes)

  static PropertyValue int16(std::int16_t v);
  static PropertyValue int32(std::int32_t v);
  static PropertyValue of_double(double v);
  static PropertyValue of_bool(bool v);
  static PropertyValue of_color(dwgforge::Color c);
  static PropertyValue of_text(std::string t);
  // Tag first, then the payload of that kind.
  bool operator==(const PropertyValue& o) const;
};

// A real cut toward zero and held to the 32-bit range; NaN gives 0.
std::int32_t truncate_to_int32(double d);
// The same for a 16-bit value (an operation code, a colour index): NaN is 0.
std::int16_t truncate_to_int16(double d);

struct VisualStyleProperty {
  PropertyValue value;
  std::int16_t operation = 1;
  bool operator==(const VisualStyleProperty&) const = default;
};

struct VisualStyle {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string description;
  std::int16_t style_type = 0;
  std::int16_t face_lighting_model = 0;
  std::int16_t face_lighting_quality = 0;
  std::int16_t face_color_mode = 0;
  std::int32_t face_modifiers = 0;  // bit 0: opacity applies, bit 1: specular level applies
  std::int32_t edge_style_model = 0;
  std::int32_t edge_style = 0;
  std::int16_t internal_flags = 2;  // DXF group 177
  bool internal_only = false;       // DXF group 291
  std::vector<VisualStyleProperty> properties;  // as read: 24, 28, 58 or any count

  // The style's own fields from properties 1-4, 8 and 9 of the list of 28 or more,
  // each only when it is a 32-bit whole number (0 otherwise).
  void fields_from_properties();
  // The 28-entry form (defaults completed, a 24-entry list carried over).
  std::vector<VisualStyleProperty> properties_28() const;
  // The 24-entry form; a list read with 24 entries comes back unchanged.
  std::vector<VisualStyleProperty> properties_24() const;
  // Entries 28..57 of a list of 58 or more, else the 30 defaults.
  static std::vector<VisualStyleProperty> post2010_properties(const std::vector<VisualStyleProperty>& properties);

  bool operator==(const VisualStyle&) const = default;
};

}  // namespace dwgforge
