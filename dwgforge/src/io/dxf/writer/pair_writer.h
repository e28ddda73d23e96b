// Group pairs written out as text DXF (code line, value line) or binary DXF
// (two-byte code, value in the width its code calls for).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/code_page.h"
#include "io/dxf/reader/dxf_stream.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge::io::dxf {

// Caret notation for what a value line cannot hold: line feed "^J", carriage return
// "^M", tab "^I". Readers take a caret and the character after it as a control
// character, so every caret is written "^ " (ciphered modeler text holds many: every
// "A" becomes one).
std::string caret_escaped(std::string_view s);

class PairWriter {
 public:
  // page: the code page of the file's text; none writes UTF-8. With escape_non_ascii
  // every character outside ASCII is written as a \U+XXXX escape instead.
  PairWriter(bool binary, std::optional<code_page::CodePage> page, bool escape_non_ascii);

  void text(std::int32_t code, std::string_view value);
  void i16(std::int32_t code, std::int64_t value);
  // A byte's value (codes 280 to 289 mostly): in a text file not aligned.
  void u8(std::int32_t code, std::int64_t value);
  void i32(std::int32_t code, std::int64_t value);
  void i64(std::int32_t code, std::int64_t value);
  void real(std::int32_t code, double value);
  void boolean(std::int32_t code, bool value);
  // Upper-case hexadecimal; on a code of integer values, the value as that integer.
  void handle(std::int32_t code, Handle value);
  // Binary data in pairs of at most `chunk` bytes each (127, the DXF limit, unless one
  // value must stay one pair: a binary file holds at most 255 bytes in a pair).
  void bytes(std::int32_t code, const std::vector<std::uint8_t>& value, std::size_t chunk = 127);
  // A point on the codes code, code + 10 (and code + 20 unless 2D).
  void point(std::int32_t code, const Vector3& p);
  void point2(std::int32_t code, const Vector2& p);
  // A pair kept as text from a read: its value written in the form its code calls for.
  void raw(std::int32_t code, std::string_view value);
  // An integer of a group code whose width the value type decides (16, 32 or 64 bits, or a byte).
  void integer(std::int32_t code, std::int64_t value);

  std::string& data() { return out_; }
  bool binary() const { return binary_; }

 private:
  void code(std::int32_t code);
  void binary_integer(std::int32_t code, std::int64_t value);
  void line(std::string_view s);
  std::string encode(std::string_view value) const;

  bool binary_;
  std::optional<code_page::CodePage> page_;
  bool escape_;
  std::string out_;
};

}  // namespace dwgforge::io::dxf
