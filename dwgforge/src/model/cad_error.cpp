/*
 * Builds the message for a CadError by switching on its kind, which also decides which fields are
 * read. Most kinds put a fixed prefix before the text, while the handle, checksum and group code
 * kinds ignore the text and format the numeric fields. Only the unsupported version text is quoted
 * and escaped; other text is appended unchanged.
 */
#include "model/cad_error.h"

#include "model/handle.h"

namespace dwgforge {
namespace {

std::string hex(std::uint64_t v) { return "0x" + handle_hex(v); }

// The text in double quotes with quotes, reverse solidi and control characters
// escaped, as a string literal writes them.
std::string string_literal(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test; as
    // unsigned they are copied through, which keeps UTF-8 sequences whole.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kDigits[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kDigits[c >> 4];
          out += kDigits[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_error(const CadError& e) {
  switch (e.kind) {
    case CadErrorKind::Io: return "IO error: " + e.text;
    case CadErrorKind::UnsupportedVersion: return "Unsupported CAD version: " + string_literal(e.text);
    case CadErrorKind::Compression: return "Compression error: " + e.text;
    case CadErrorKind::Parse: return "Parse error: " + e.text;
    case CadErrorKind::InvalidDxfCode:
      // The code was sign-extended into the unsigned field, so narrowing restores it: -5 is stored
      // as 0xFFFFFFFFFFFFFFFB and prints as -5.
      return "Invalid DXF code: " + std::to_string(static_cast<std::int32_t>(static_cast<std::int64_t>(e.value)));
    case CadErrorKind::InvalidHandle: return "Invalid handle: " + hex(e.value);
    case CadErrorKind::ObjectNotFound: return "Object not found: handle " + hex(e.value);
    case CadErrorKind::InvalidEntityType: return "Invalid entity type: " + e.text;
    case CadErrorKind::ChecksumMismatch:
      return "CRC checksum mismatch: expected " + hex(e.value) + ", got " + hex(e.value2);
    case CadErrorKind::InvalidHeader: return "Invalid file header: " + e.text;
    case CadErrorKind::InvalidFormat: return "Invalid file format: " + e.text;
    case CadErrorKind::InvalidSentinel: return "Invalid sentinel: " + e.text;
    case CadErrorKind::Decompression: return "Decompression error: " + e.text;
    case CadErrorKind::Decryption: return "Decryption error: " + e.text;
    case CadErrorKind::Encoding: return "Encoding error: " + e.text;
    case CadErrorKind::NotImplemented: return "Not implemented: " + e.text;
    case CadErrorKind::Custom: return e.text;
  }
  // Reached only if kind holds a value outside the enumerators.
  return e.text;
}

}  // namespace dwgforge
