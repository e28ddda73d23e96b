// Colour, lineweight and transparency of entities, layers and styles, with the
// numbers the file formats store for them (DXF colour index, true colour, DWG
// lineweight byte).
#pragma once
#include <cstdint>
#include <optional>

namespace dwgforge {

enum class ColorKind : std::uint8_t { ByLayer = 0, None = 1, ByBlock = 2, Index = 3, Rgb = 4 };

struct Color {
  ColorKind kind = ColorKind::ByLayer;
  std::uint8_t index = 0;  // Index only
  std::uint8_t r = 0, g = 0, b = 0;  // Rgb only

  static constexpr Color by_layer() { return {}; }
  static constexpr Color none() { return {ColorKind::None}; }
  static constexpr Color by_block() { return {ColorKind::ByBlock}; }
  static constexpr Color from_index(std::uint8_t i) { return {ColorKind::Index, i}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {ColorKind::Rgb, 0, r, g, b}; }

  // A colour index as read from a file: 0 ByBlock, 256 ByLayer, 257 None, 1..255 an
  // index; a negative index (a layer switched off) gives its absolute value, at most
  // 255; anything above 257 gives index 7.
  static Color from_aci(std::int16_t aci);
  // The colour index to write; a true colour gives the nearest palette entry 1..255
  // (ties go to the lower index).
  std::int16_t to_aci() const;

  // The 32-bit colour word of the file formats: the kind in the high byte (C0 ByLayer,
  // C1 ByBlock, C2 a true colour with RGB below it, C3 an index in the low byte, C8
  // None).
  std::uint32_t color_word() const;

  // The 32-bit cell form: tag in the low byte, the payload bytes above it.
  std::uint32_t packed() const;
  // Inverse of packed(); an unknown tag gives nullopt.
  static std::optional<Color> from_packed(std::uint32_t cell);

  // DXF true-colour value (group 420): r * 65536 + g * 256 + b.
  std::int32_t true_color_value() const { return (std::int32_t(r) << 16) | (std::int32_t(g) << 8) | b; }

  // Tags first; Index compares the index, Rgb the three channels.
  bool operator==(const Color& o) const;
};

// The 256-entry colour palette as 0xRRGGBB.
std::uint32_t palette_rgb(std::uint8_t index);

enum class LineWeightKind : std::uint16_t { ByLayer = 0, ByBlock = 1, Default = 2, Value = 3 };

struct LineWeight {
  LineWeightKind kind = LineWeightKind::ByLayer;
  std::int16_t value = 0;  // hundredths of a millimetre, Value only

  static constexpr LineWeight by_layer() { return {}; }
  static constexpr LineWeight by_block() { return {LineWeightKind::ByBlock}; }
  static constexpr LineWeight default_weight() { return {LineWeightKind::Default}; }
  static constexpr LineWeight width(std::int16_t w) { return {LineWeightKind::Value, w}; }

  // The DWG lineweight byte: 0..23 for the standard widths, 29 ByLayer, 30 ByBlock,
  // 31 Default and every non-standard width.
  std::uint8_t to_dwg_index() const;
  // The other way: 28 and 29 ByLayer, 30 ByBlock, 0..23 the standard widths, every
  // other byte Default.
  static LineWeight from_dwg_index(std::uint8_t index);
  // The signed number DXF codes and style records use: -1 ByLayer, -2 ByBlock,
  // -3 Default, else the width.
  std::int16_t to_code() const {
    return kind == LineWeightKind::ByLayer   ? -1
           : kind == LineWeightKind::ByBlock ? -2
           : kind == LineWeightKind::Default ? -3
                                             : value;
  }
  // The other way: -1 ByLayer, -2 ByBlock, -3 Default, any other number a width.
  static constexpr LineWeight from_code(std::int16_t code) {
    return code == -1 ? by_layer() : code == -2 ? by_block() : code == -3 ? default_weight() : width(code);
  }

  bool operator==(const LineWeight& o) const {
    return kind == o.kind && (kind != LineWeightKind::Value || value == o.value);
  }
};

enum class TransparencyKind : std::uint8_t { ByLayer = 0, ByBlock = 1, Explicit = 2 };

struct Transparency {
  TransparencyKind kind = TransparencyKind::ByLayer;
  std::uint8_t value = 0;  // Explicit only

  bool operator==(const Transparency& o) const {
    return kind == o.kind && (kind != TransparencyKind::Explicit || value == o.value);
  }
};

}  // namespace dwgforge
