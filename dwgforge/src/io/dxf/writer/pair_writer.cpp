#include "io/dxf/writer/pair_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/dxf/reader/dxf_pair.h"
#include "model/utf8.h"

namespace dwgforge::io::dxf {
namespace {

template <typename T>
void put_le(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));  // the build targets little-endian machines only
}

}  // namespace

std::string caret_escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n') out += "^J";
    else if (c == '\r') out += "^M";
    else if (c == '\t') out += "^I";
    else if (c == '^') out += "^ ";
    else out += c;
  }
  return out;
}

namespace {

// Every line of a text file ends with CR LF, as AutoCAD's own files do, and nothing
// else ends one: a CR or LF inside a value goes out in caret notation (caret_escaped).
constexpr std::string_view kLineEnd = "\r\n";

// A number right-aligned in at least width columns, as printf's "%<width>d".
void append_padded(std::string& out, long v, std::size_t width) {
  char buf[24];
  const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const auto n = static_cast<std::size_t>(end - buf);
  if (n < width) out.append(width - n, ' ');
  out.append(buf, n);
}

// A real as a value line: the shortest text that reads back as the same double, in
// plain decimals from 1e-15 to below 1e15 (".0" added to a whole number), outside
// that range with an exponent and 16 digits after the point ("1.0000000000000000e15").
std::string real_text(double v) {
  if (!std::isfinite(v)) return "0.0";
  char buf[64];
  const double a = std::fabs(v);
  if (a != 0.0 && (a < 1e-15 || a >= 1e15)) {
    // The shortest digits that read back as the same double, padded with zeros.
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    std::string s(buf, end);
    std::size_t e = s.find('e');
    const std::size_t point = s.find('.');
    if (point == std::string::npos) {
      s.insert(e, ".");
      ++e;
    }
    const std::size_t digits = e - s.find('.') - 1;
    if (digits < 16) {
      s.insert(e, 16 - digits, '0');
      e += 16 - digits;
    }
    std::string exponent = s.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return s.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  std::string s(buf, end);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

PairWriter::PairWriter(bool binary, std::optional<code_page::CodePage> page, bool escape_non_ascii)
    : binary_(binary), page_(page), escape_(escape_non_ascii) {
  if (binary_) out_.append(kBinaryDxfSentinel.data(), kBinaryDxfSentinel.size());
}

void PairWriter::code(std::int32_t c) {
  if (binary_) {
    put_le(out_, static_cast<std::int16_t>(c));
    return;
  }
  append_padded(out_, c, 3);
  out_.append(kLineEnd);
}

void PairWriter::line(std::string_view s) {
  if (binary_) {
    out_.append(s);
    out_ += '\0';
    return;
  }
  // Text values come here escaped, but a value kept as it was read (a number or hex
  // data) can still hold a CR: a file's line may end in two of them. As it stands it
  // would end a line of its own in readers that take a lone CR as a line end.
  if (s.find_first_of("\r\n") == std::string_view::npos) {
    out_.append(s);
  } else {
    for (const char c : s) {
      if (c == '\r') out_ += "^M";
      else if (c == '\n') out_ += "^J";
      else out_ += c;
    }
  }
  out_.append(kLineEnd);
}

std::string PairWriter::encode(std::string_view value) const {
  bool ascii = true;
  for (char c : value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string text;
  if (ascii) {
    text.assign(value);
  } else if (escape_) {
    for (char32_t cp : utf8_to_code_points(value)) {
      if (cp < 0x80) {
        text += static_cast<char>(cp);
      } else {
        // Beyond the basic plane as a surrogate pair, which is what readers decode.
        char buf[24];
        if (cp >= 0x10000)
          std::snprintf(buf, sizeof buf, "\\U+%04X\\U+%04X", static_cast<unsigned>(0xD800 + ((cp - 0x10000) >> 10)),
                        static_cast<unsigned>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        else
          std::snprintf(buf, sizeof buf, "\\U+%04X", static_cast<unsigned>(cp));
        text += buf;
      }
    }
  } else if (page_) {
    text = code_page::encode_text(value, *page_);
  } else {
    text.assign(value);
  }
  return binary_ ? text : caret_escaped(text);
}

void PairWriter::text(std::int32_t c, std::string_view value) {
  code(c);
  if (binary_) {
    std::string t = encode(value);
    // A zero byte ends a binary string; none can be part of one.
    t.erase(std::remove(t.begin(), t.end(), '\0'), t.end());
    line(t);
  } else {
    line(encode(value));
  }
}

void PairWriter::integer(std::int32_t c, std::int64_t v) {
  switch (group_code_value_type(c)) {
    case GroupValueType::Boolean: boolean(c, v != 0); return;
    case GroupValueType::Int32: i32(c, v); return;
    case GroupValueType::Int64: i64(c, v); return;
    default: i16(c, v); return;
  }
}

// In a binary file a reader knows a value's width from its group code alone, so an
// integer takes the width its code calls for, whichever writer was asked for it: a
// 32-bit value on a 16-bit code is cut to 16 bits rather than shifting every group
// after it. A code of no integer type takes the number as its reader reads that code.
void PairWriter::binary_integer(std::int32_t c, std::int64_t v) {
  switch (group_code_value_type(c)) {
    case GroupValueType::Boolean: out_ += static_cast<char>(v != 0 ? 1 : 0); return;
    case GroupValueType::Byte:
    case GroupValueType::Int16: put_le(out_, static_cast<std::int16_t>(v)); return;
    case GroupValueType::Int32: put_le(out_, static_cast<std::int32_t>(v)); return;
    case GroupValueType::Int64: put_le(out_, v); return;
    case GroupValueType::Real: put_le(out_, static_cast<double>(v)); return;
    default: line(std::to_string(v)); return;
  }
}

void PairWriter::i16(std::int32_t c, std::int64_t v) {
  code(c);
  if (binary_) {
    binary_integer(c, static_cast<std::int16_t>(v));
  } else {
    append_padded(out_, static_cast<std::int16_t>(v), 6);
    out_.append(kLineEnd);
  }
}

void PairWriter::u8(std::int32_t c, std::int64_t v) {
  if (binary_) {
    i16(c, v);
    return;
  }
  code(c);
  line(std::to_string(static_cast<std::int16_t>(v)));
}

void PairWriter::i32(std::int32_t c, std::int64_t v) {
  code(c);
  if (binary_) {
    binary_integer(c, static_cast<std::int32_t>(v));
  } else {
    append_padded(out_, static_cast<std::int32_t>(v), 6);
    out_.append(kLineEnd);
  }
}

void PairWriter::i64(std::int32_t c, std::int64_t v) {
  code(c);
  if (binary_) {
    binary_integer(c, v);
  } else {
    line(std::to_string(v));
  }
}

void PairWriter::real(std::int32_t c, double v) {
  code(c);
  if (binary_) {
    put_le(out_, v);
  } else {
    // A value that is no number has no DXF form: 0.0 in its place.
    line(real_text(v));
  }
}

void PairWriter::boolean(std::int32_t c, bool v) {
  code(c);
  if (binary_) {
    binary_integer(c, v ? 1 : 0);
  } else {
    line(v ? "     1" : "     0");
  }
}

void PairWriter::handle(std::int32_t c, Handle h) {
  // On a code of integer values (the handle value of an evaluation expression or a
  // user parameter, 91) the handle is that integer: readers type a value by its code,
  // and a binary file has no room for text there.
  switch (group_code_value_type(c)) {
    case GroupValueType::Byte: case GroupValueType::Int16: case GroupValueType::Int32: case GroupValueType::Int64:
      integer(c, static_cast<std::int64_t>(h));
      return;
    default: break;
  }
  code(c);
  line(handle_hex(h));
}

void PairWriter::bytes(std::int32_t c, const std::vector<std::uint8_t>& value, std::size_t chunk) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Longer data goes out in several pairs.
  if (binary_) chunk = std::min<std::size_t>(chunk, 255);
  chunk = std::max<std::size_t>(chunk, 1);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(chunk, value.size() - at);
    code(c);
    if (binary_) {
      out_ += static_cast<char>(n);
      out_.append(reinterpret_cast<const char*>(value.data() + at), n);
    } else {
      std::string hex;
      for (std::size_t i = at; i < at + n; ++i) {
        hex += kHex[value[i] >> 4];
        hex += kHex[value[i] & 15];
      }
      line(hex);
    }
    at += n;
  } while (at < value.size());
}

void PairWriter::point(std::int32_t c, const Vector3& p) {
  real(c, p.x);
  real(c + 10, p.y);
  real(c + 20, p.z);
}

void PairWriter::point2(std::int32_t c, const Vector2& p) {
  real(c, p.x);
  real(c + 10, p.y);
}

void PairWriter::raw(std::int32_t c, std::string_view value) {
  if (!binary_) {
    const GroupValueType type = group_code_value_type(c);
    if (type == GroupValueType::Text || type == GroupValueType::Unknown || type == GroupValueType::Handle) {
      text(c, value);
    } else {
      code(c);
      line(value);
    }
    return;
  }
  const std::string_view t = str_trim(value);
  switch (group_code_value_type(c)) {
    case GroupValueType::Boolean: boolean(c, parse_decimal(t, 32).value_or(0) != 0); return;
    case GroupValueType::Byte:
    case GroupValueType::Int16: i16(c, parse_decimal(t, 64).value_or(0)); return;
    case GroupValueType::Int32: i32(c, parse_decimal(t, 64).value_or(0)); return;
    case GroupValueType::Int64: i64(c, parse_decimal(t, 64).value_or(0)); return;
    case GroupValueType::Real: real(c, parse_real(t).value_or(0.0)); return;
    case GroupValueType::Binary: {
      std::vector<std::uint8_t> b;
      auto nibble = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        return 0;
      };
      for (std::size_t i = 0; i + 1 < t.size(); i += 2) b.push_back(static_cast<std::uint8_t>(nibble(t[i]) * 16 + nibble(t[i + 1])));
      bytes(c, b);
      return;
    }
    default: text(c, value); return;
  }
}

}  // namespace dwgforge::io::dxf
