// Modeler documents written as SAT text: the inverse of the text parser, also the way
// SAB data is turned into text.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "acis/acis.h"
#include "base/byte_reader.h"
#include "base/text.h"

namespace dwgforge::acis {
namespace {

using Kind = AcisValue::Kind;
namespace lb = lumetra::base;

// Shortest round-trip digits in positional notation.
std::string positional(double x) {
  if (std::isnan(x)) return "NaN";
  // Without an exponent the longest finite double takes fewer than 350 characters, so the
  // conversion always fits.
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string signed_decimal(std::int64_t v) { return std::to_string(v); }

}  // namespace

// Gives the bare text of a value. A Text value comes without its byte count here, which is why
// write_value handles that kind itself.
std::string AcisValue::to_text() const {
  switch (kind) {
    case Kind::Word: case Kind::Keyword: return text;
    case Kind::Pointer: return "$" + signed_decimal(integer);
    case Kind::Integer: return signed_decimal(integer);
    case Kind::Terminator: return "#";
    case Kind::Double: return writer::format_number(number);
    case Kind::Text: return text;
    case Kind::Triple:
      return writer::format_number(triple[0]) + " " + writer::format_number(triple[1]) + " " +
             writer::format_number(triple[2]);
    case Kind::True: return "T";
    case Kind::False: return "F";
    case Kind::Raw: break;
  }
  // These payloads are two or three little-endian doubles, written with blanks between them. A
  // payload of another length falls through to the readings below.
  if ((tag == 19 || tag == 20 || tag == 22) && bytes.size() == (tag == 22 ? 16u : 24u)) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      if (at != 0) out += ' ';
      out += positional(lb::LoadLE<double>(bytes.data() + at));
    }
    return out;
  }
  if (const auto i = integer_value()) return signed_decimal(*i);
  if (const auto d = numeric_value()) return positional(*d);
  // Bytes that are not valid UTF-8 are not written as text; unless the tag is 15 or 16 they end in
  // the placeholder below.
  if (const auto t = raw_text(); t && lb::IsValidUtf8(*t)) {
    if (tag == 13 || tag == 14) return std::string(*t);
    return "@" + std::to_string(t->size()) + " " + std::string(*t);
  }
  if (tag == 15) return "{";
  if (tag == 16) return "}";
  char buf[40];
  // Names the tag in hexadecimal and the payload length: tag 200 with 3 bytes gives "<sab:C8:3>".
  std::snprintf(buf, sizeof buf, "<sab:%02X:%zu>", static_cast<unsigned>(tag), bytes.size());
  return buf;
}

namespace writer {

std::string format_number(double x) {
  // Zero compares equal to negative zero, so the sign bit has to be asked for. The parser turns
  // "-0" back into a negative real.
  if (x == 0.0) return std::signbit(x) ? "-0" : "0";
  const double a = std::fabs(x);
  // Whole numbers are written without a point, 2.0 as "2". The size test comes first because it
  // keeps the cast within 64 bits.
  if (a < 1e15 && x == std::trunc(x)) return signed_decimal(static_cast<std::int64_t>(x));
  if (a < 0.001 || a >= 1e15) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string s(buf, r.ptr);
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;  // infinities
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
      while (mantissa.back() == '0') mantissa.pop_back();
      if (mantissa.back() == '.') mantissa.pop_back();
    }
    // The exponent gets a sign and at least three digits: 0.0005 comes from to_chars as "5e-04"
    // and leaves as "5e-004", and 1e20 becomes "1e+020".
    int exponent = std::stoi(s.substr(e + 1));
    std::string digits = std::to_string(std::abs(exponent));
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return mantissa + (exponent < 0 ? "e-" : "e+") + digits;
  }
  // Reached by fractions from 0.001 up to 1e15, and by NaN, for which all comparisons above are
  // false.
  return positional(x);
}

void write_value(std::string& out, const AcisValue& value, std::uint32_t version_major) {
  switch (value.kind) {
    case Kind::Double: out += format_number(value.number); return;
    case Kind::Triple:
      out += format_number(value.triple[0]) + " " + format_number(value.triple[1]) + " " + format_number(value.triple[2]);
      return;
    case Kind::Text:
      if (version_major >= 7) out += '@';
      // The count is in bytes, as the parser reads it: "abc" becomes "@3 abc" from version 7 on
      // and "3 abc" before.
      out += std::to_string(value.text.size()) + " " + value.text;
      return;
    case Kind::True: out += 'T'; return;
    case Kind::False: out += 'F'; return;
    default: out += value.to_text(); return;
  }
}

namespace {

// Positions a format 6 record does not have (the inverse of the format 7 upgrade).
bool legacy_omitted(std::string_view base, std::size_t position) {
  if (base == "lump") return position == 1;
  if (base == "shell") return position == 2;
  // Positions count from 0 within `values`, behind the attribute. Of an edge with ten values,
  // those at 1, 3, 5, 6 and 7 are written.
  if (base == "edge") return position == 0 || position == 2 || position == 4 || position >= 8;
  if (base == "body" || base == "wire" || base == "face" || base == "loop" || base == "point" || base == "curve" ||
      base == "vertex" || base == "coedge" || base == "pcurve" || base == "surface" || base == "subshell" ||
      base == "transform") {
    return position == 0;
  }
  return false;
}

}  // namespace

std::string write_sat(const AcisDocument& original) {
  const std::optional<AcisDocument> normalized = original.normalized_for_write();
  // The reference points either into `normalized` or at the caller's document, so `normalized`
  // must stay alive until the text is complete.
  const AcisDocument& doc = normalized ? *normalized : original;
  const std::uint32_t major = doc.version_major;
  std::string out;
  // Version 7 states 0, later ones the number of records held, and earlier ones the count stored
  // in the document.
  const std::uint64_t count = major == 7 ? 0 : major >= 8 ? doc.records.size() : doc.record_count;
  out += std::to_string(doc.version_number()) + " " + std::to_string(count) + " " + std::to_string(doc.body_count) + " " +
         (doc.has_history ? "1" : "0") + "\n";
  // These strings carry no "@" at any version; the parser tells the two forms apart by how the
  // line begins.
  out += std::to_string(doc.product.size()) + " " + doc.product + " " + std::to_string(doc.acis_version.size()) + " " +
         doc.acis_version + " " + std::to_string(doc.date.size()) + " " + doc.date + "\n";
  out += format_number(doc.header_number_1) + " " + format_number(doc.header_number_2);
  if (doc.header_number_3) out += " " + format_number(*doc.header_number_3);
  out += '\n';
  for (const AcisRecord& r : doc.records) {
    // No record number is written, so on reading, records are numbered from 0 in the order of this
    // list. That order must match what the pointers refer to.
    out += r.type_name;
    out += " $" + std::to_string(r.attribute);
    if (major > 6) out += " " + std::to_string(r.lead_int);
    if (r.type_name == "transform") {
      std::size_t i = 0;
      while (i < r.values.size() && r.values[i].kind == Kind::Pointer) ++i;
      for (; i < r.values.size(); ++i) {
        out += ' ';
        write_value(out, r.values[i], major);
      }
    } else {
      const std::string_view base = base_name(r.type_name);
      for (std::size_t i = 0; i < r.values.size(); ++i) {
        if (major <= 6 && legacy_omitted(base, i)) continue;
        out += ' ';
        write_value(out, r.values[i], major);
      }
    }
    out += " #\n";
  }
  out += "End-of-ACIS-data\n";
  return out;
}

}  // namespace writer
}  // namespace dwgforge::acis
