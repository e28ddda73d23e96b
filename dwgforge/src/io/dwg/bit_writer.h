// The bit-level writer of DWG object data, header variables and classes: values
// packed most significant bit first without byte alignment, in the codes the
// reader in bit_reader.h takes apart. A writer can move back to an earlier bit and
// overwrite whole bytes there (a size known only at the end of a record).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/code_page.h"
#include "model/color.h"
#include "model/dwg_version.h"
#include "model/vector.h"

namespace dwgforge::io::dwg {

// A real as a 32-bit integer: truncated toward zero, clamped to the range, NaN as 0.
std::int32_t saturate_int32(double value);

class BitWriter {
 public:
  explicit BitWriter(DwgVersion version, io::dxf::code_page::CodePage code_page = {});

  DwgVersion version() const { return version_; }
  io::dxf::code_page::CodePage code_page() const { return code_page_; }
  std::uint64_t position_in_bits() const { return cursor_ * 8 + bit_; }
  void set_position_in_bits(std::uint64_t position);

  void write_bit(bool value);
  void write_2bits(std::uint8_t code);
  void write_byte(std::uint8_t value);
  void write_bytes(const std::uint8_t* data, std::size_t size);
  void write_raw_short(std::uint16_t value);
  void write_raw_long(std::uint32_t value);
  void write_raw_double(double value);
  void write_bit_short(std::int16_t value);
  void write_bit_long(std::int32_t value);
  void write_bit_long_long(std::uint64_t value);
  void write_bit_double(double value);
  // A double as a difference from a default: the 2-bit code and 0, 4, 6 or 8 bytes.
  void write_default_double(double value, double fallback);
  void write_2raw_double(const Vector2& v);
  void write_3bit_double(const Vector3& v);
  // The extrusion and thickness of R2000 and later: one bit for the common value.
  void write_extrusion(const Vector3& v);
  void write_thickness(double value);
  void write_modular_char(std::uint64_t value);
  void write_modular_short(std::uint64_t value);
  void write_handle(std::uint8_t code, std::uint64_t value);
  // `target` as a step from `reference`: code 6 for the next handle, 8 for the one
  // before, 0xA or 0xC with the difference otherwise.
  void write_relative_handle(std::uint64_t reference, std::uint64_t target);
  // Texts: the code page's bytes before AC1021, UTF-16 units from AC1021 on. With a
  // text stream set, texts go there instead (the string stream of AC1021 records).
  void write_text(std::string_view text);
  void set_text_stream(BitWriter* text) { text_stream_ = text; }
  // A colour as an index (R2000 and before) or as the colour value form (AC1018 on),
  // which from AC1018 also carries the colour's name and its colour book's name,
  // each when it has one.
  void write_color(const Color& color, const std::optional<std::string>& color_name = std::nullopt,
                   const std::optional<std::string>& book_name = std::nullopt);
  // An entity's colour with its transparency: the index alone before AC1018; from
  // AC1018 the flags word (0x8000 a colour value follows, 0x4000 a colour-book
  // reference follows in the handles, 0x2000 a transparency follows). A book colour
  // keeps its nearest index here; the book record holds the rest.
  void write_en_color(const Color& color, const Transparency& transparency, bool book);
  void write_object_type(std::uint16_t type);
  // Appends the first `bits` bits of another writer's bytes.
  void append_bits(const std::vector<std::uint8_t>& bytes, std::uint64_t bits);

  // Completes a partly filled byte.
  void flush();
  // The bytes written, the last one completed.
  std::vector<std::uint8_t>& bytes() {
    flush();
    return buffer_;
  }
  std::vector<std::uint8_t> take() {
    flush();
    return std::move(buffer_);
  }

 private:
  void store(std::uint8_t byte, bool partial);

  DwgVersion version_;
  io::dxf::code_page::CodePage code_page_;
  std::vector<std::uint8_t> buffer_;
  std::size_t cursor_ = 0;
  unsigned bit_ = 0;
  std::uint8_t pending_ = 0;
  BitWriter* text_stream_ = nullptr;
};

// The colour value of the AC1018 colour form: 0xC0.. by layer, 0xC1.. by block,
// 0xC2rrggbb true colour, 0xC3.. an index, 0xC8.. none.
std::uint32_t color_value(const Color& color);

}  // namespace dwgforge::io::dwg
