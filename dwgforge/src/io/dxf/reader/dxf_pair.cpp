/*
 * Turns the text of a DXF value line into the number its group code calls for, and turns doubles
 * back into text. parse_group_value drives the main path: it trims a view of the text, picks a
 * value type from the code and hands the view to parse_decimal or parse_real. Bad input comes back
 * from the parsers as an empty optional, which leaves the pair with its text alone. Handle values
 * also stay text here, so callers run the handle parsers themselves. No function keeps state
 * between calls.
 */
#include "io/dxf/reader/dxf_pair.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "io/dxf/reader/group_code_table.h"

namespace dwgforge::io::dxf {
namespace {

bool in(std::int32_t c, std::int32_t lo, std::int32_t hi) { return c >= lo && c <= hi; }

// Length of a Unicode white-space character at the start (or 0): the ASCII
// ones, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000 in UTF-8.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  // The cast matters where char is signed: a lead byte such as 0xE2 would otherwise compare as
  // negative and pass for ASCII.
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D) ? 1 : 0;
  if (b == 0xC2) {
    if (s.size() < 2) return 0;
    const auto c = static_cast<unsigned char>(s[1]);
    return c == 0x85 || c == 0xA0 ? 2 : 0;
  }
  // A sequence cut short by the end of the text counts as no space, so s[1] and s[2] below stay in
  // range.
  if (s.size() < 3 || (b != 0xE1 && b != 0xE2 && b != 0xE3)) return 0;
  const auto c1 = static_cast<unsigned char>(s[1]);
  const auto c2 = static_cast<unsigned char>(s[2]);
  if (b == 0xE1) return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
  if (b == 0xE3) return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
  if (c1 == 0x80) return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
  return c1 == 0x81 && c2 == 0x9F ? 3 : 0;
}

// Every white space above ends in an ASCII byte only when it is that byte.
std::size_t space_at_back(std::string_view s) {
  if (s.empty()) return 0;
  if (static_cast<unsigned char>(s.back()) < 0x80) return space_at_front(s.substr(s.size() - 1));
  for (std::size_t n = 2; n <= 3 && n <= s.size(); ++n) {
    // The match must fill the whole suffix. For a text ending in a blank and a two-byte letter,
    // the three-byte suffix starts with a space of length 1, and accepting it would cut off the
    // letter.
    if (space_at_front(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

// The ranges do not overlap, so the order of the tests is free; 1004 and 1005 are carved out of
// the text range to reach Binary and Handle. Codes 5 and 105 come out as Text, not Handle. Codes
// in the gaps, such as 80 or 150, give Unknown.
GroupValueType group_code_value_type(std::int32_t c) {
  using T = GroupValueType;
  if (in(c, 0, 9) || in(c, 100, 109) || in(c, 300, 309) || in(c, 410, 419) || in(c, 430, 439) || in(c, 470, 479) ||
      c == 999 || (in(c, 1000, 1009) && c != 1004 && c != 1005))
    return T::Text;
  if (in(c, 290, 299)) return T::Boolean;
  if (in(c, 280, 289)) return T::Byte;
  if (in(c, 60, 79) || in(c, 170, 179) || in(c, 270, 279) || in(c, 370, 389) || in(c, 400, 409) || in(c, 1060, 1070))
    return T::Int16;
  if (in(c, 90, 99) || in(c, 420, 429) || in(c, 440, 459) || c == 1071) return T::Int32;
  if (in(c, 160, 169)) return T::Int64;
  if (in(c, 10, 59) || in(c, 110, 149) || in(c, 210, 239) || in(c, 460, 469) || in(c, 1010, 1059)) return T::Real;
  if (in(c, 310, 319) || c == 1004) return T::Binary;
  if (in(c, 320, 369) || in(c, 390, 399) || in(c, 480, 481) || c == 1005) return T::Handle;
  return T::Unknown;
}

// The result is a view into the argument, which must outlive it. A text of white space alone gives
// an empty view.
std::string_view str_trim(std::string_view s) {
  while (std::size_t n = space_at_front(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_back(s)) s.remove_suffix(n);
  return s;
}

std::string caret_unescaped(std::string s) {
  if (s.find('^') == std::string::npos) return s;
  auto replace_all = [&s](std::string_view from, std::string_view to) {
    // The search resumes behind the replacement, so a caret just produced is not read again: a
    // caret and two blanks become a caret and one blank.
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
      s.replace(p, from.size(), to);
    }
  };
  replace_all("^J", "\n");
  replace_all("^M", "\r");
  replace_all("^I", "\t");
  // This pass must come last. "^ J" stands for a literal "^J"; undoing the caret first would let
  // the line feed pass consume it.
  replace_all("^ ", "^");
  return s;
}

std::optional<std::int64_t> parse_decimal(std::string_view t, int bits) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  // The negative side reaches one further: with 32 bits the limit is 2147483647, or 2147483648
  // after a minus.
  const std::uint64_t limit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  std::uint64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(ch - '0');
    // Tests before multiplying, so v cannot overflow. For "2147483648" in 32 bits, v is 214748364
    // at the last digit 8 and (2147483647 - 8) / 10 is 214748363, so it fails; with a minus the
    // quotient is 214748364 and it passes.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is returned
  // directly.
  if (negative) return v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

std::optional<double> parse_real(std::string_view t) {
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    // from_chars takes no leading "+", so the sign is stripped here and applied at the end, which
    // also keeps "-0" a negative zero. A second sign fails the digit check.
    body.remove_prefix(1);
  }
  auto word = [&](std::string_view w) {
    if (body.size() != w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      char ch = body[i];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (ch != w[i]) return false;
    }
    return true;
  };
  if (word("inf") || word("infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (word("nan")) return std::numeric_limits<double>::quiet_NaN();
  // Check the grammar first: digits, optional fraction, optional exponent.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // ".5" and "5." pass, a lone "." does not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // from_chars would stop quietly at the first character it cannot use; this check makes "1.5x"
  // fail as a whole.
  if (i != body.size()) return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars refuses overflow and underflow; keep the nearest double instead.
    v = std::strtod(std::string(body).c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

std::string format_real(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Negative zero compares equal to zero, so only the sign bit tells them apart.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back exactly; the layout below
  // just moves the point. 1234.5 arrives as "1.2345e+03", giving digits "12345" and exponent 3.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e)) {
    if (ch != '.') digits.push_back(ch);
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  if (exponent < -5 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exponent);
    return out;
  }
  // 0.00015 has digits "15" and exponent -4, so three zeros follow the point.
  if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  // With exponent 3, four digits stand before the point: "1234.5". Shorter digit strings are
  // padded with zeros and take ".0", so 1200 becomes "1200.0".
  const auto int_len = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= int_len) {
    out += digits + std::string(int_len - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, int_len) + "." + digits.substr(int_len);
  }
  return out;
}

std::optional<std::int16_t> DxfPair::as_i16() const {
  if (kind == DxfValueKind::Bool) return static_cast<std::int16_t>(boolean ? 1 : 0);
  // A value out of range gives none rather than being cut down: 40000 fails here but passes
  // as_i32.
  if (kind == DxfValueKind::Integer && integer >= INT16_MIN && integer <= INT16_MAX)
    return static_cast<std::int16_t>(integer);
  return std::nullopt;
}

std::optional<std::int32_t> DxfPair::as_i32() const {
  if (kind == DxfValueKind::Bool) return boolean ? 1 : 0;
  if (kind == DxfValueKind::Integer && integer >= INT32_MIN && integer <= INT32_MAX)
    return static_cast<std::int32_t>(integer);
  return std::nullopt;
}

std::optional<double> DxfPair::as_real() const {
  if (kind == DxfValueKind::Real) return real;
  return std::nullopt;
}

DxfPair parse_group_value(std::int32_t code, std::string text) {
  DxfPair pair;
  pair.code = code;
  pair.code_kind = known_group_code(code);
  const std::string_view t = str_trim(text);
  switch (group_code_value_type(code)) {
    case GroupValueType::Byte:
    case GroupValueType::Int16:
    case GroupValueType::Int32:
    case GroupValueType::Int64:
      // Parsed at 64 bits whatever width the code names, so an oversized value is still kept and
      // the narrowing accessors decide whether it fits.
      if (auto v = parse_decimal(t, 64)) {
        pair.kind = DxfValueKind::Integer;
        pair.integer = *v;
      }
      break;
    case GroupValueType::Boolean:
      if (auto v = parse_decimal(t, 32)) {
        pair.kind = DxfValueKind::Bool;
        pair.boolean = *v != 0;
      }
      break;
    case GroupValueType::Real:
      if (auto v = parse_real(t)) {
        pair.kind = DxfValueKind::Real;
        pair.real = *v;
      }
      break;
    default:
      break;
  }
  // The move has to wait until here, because t views the same string.
  pair.text = std::move(text);
  return pair;
}

std::optional<Handle> parse_handle_exact(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  Handle v = 0;
  for (char ch : t) {
    unsigned d;
    if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
    else return std::nullopt;
    // The top four bits must be clear before the shift, or digits would be lost. Leading zeros do
    // not count against the 64 bits.
    if (v > (UINT64_MAX >> 4)) return std::nullopt;
    v = (v << 4) | d;
  }
  return v;
}

std::optional<Handle> parse_handle_text(std::string_view text) { return parse_handle_exact(str_trim(text)); }

std::optional<int> coordinate_axis_of_code(std::int32_t c) {
  for (int axis = 0; axis < 3; ++axis) {
    const std::int32_t o = axis * 10;
    // Each axis shifts the x ranges by ten: 11, 21 and 31 are x, y and z of one point, while 19
    // and 40 belong to none.
    if (in(c, 10 + o, 18 + o) || in(c, 110 + o, 112 + o) || in(c, 210 + o, 213 + o) || in(c, 1010 + o, 1013 + o))
      return axis;
  }
  return std::nullopt;
}

std::optional<unsigned> point_index_of_code(std::int32_t c) {
  const auto axis = coordinate_axis_of_code(c);
  if (!axis) return std::nullopt;
  const std::int32_t x = c - *axis * 10;  // the x code of the point
  if (in(x, 10, 18)) return static_cast<unsigned>(x - 10);
  if (in(x, 110, 112)) return static_cast<unsigned>(x - 100);
  // The offsets keep the families apart: 0 to 8, 10 to 12, 21 to 24 and 100 to 103. Code 221 has
  // axis 1, so x is 211 and the index 22.
  if (in(x, 210, 213)) return static_cast<unsigned>(x - 189);
  return static_cast<unsigned>(x - 910);
}

}  // namespace dwgforge::io::dxf
