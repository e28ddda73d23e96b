/*
 * Converts DXF text to UTF-8 and writes JSON strings. DecodeDxfText works on raw code page bytes
 * and the two unescape functions append UTF-8, so decoding has to come first: run afterwards, it
 * would read the characters just written as code page bytes.
 */
#include "tools/cartex/dxf_text.h"

#include "base/text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumetra::cartex {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// \U+XXXX at j: appends the character and returns true.
bool TakeUnicodeEscape(const std::string& t, size_t& j, std::string& out) {
  // The last of the four digits sits at j + 6 and must exist; a shorter tail is left for the
  // caller to copy literally.
  if (t[j] != '\\' || j + 6 >= t.size()) return false;
  if ((t[j + 1] != 'U' && t[j + 1] != 'u') || t[j + 2] != '+') return false;
  for (size_t k = j + 3; k <= j + 6; ++k)
    if (!IsHex(t[k])) return false;
  AppendUtf8(out, static_cast<uint32_t>(std::stoul(t.substr(j + 3, 4), nullptr, 16)));
  j += 7;
  return true;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) { base::AppendUtf8(out, cp); }

std::string DecodeDxfText(const std::string& text, int codePage) {
  bool ascii = true;
  // Read as unsigned, since with a signed char bytes from 0x80 up would be negative and pass as
  // ASCII.
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (text.empty() || ascii || codePage == 65001) return text;
  // A code page this system cannot convert leaves the bytes as they are.
  if (codePage != 1252 && !base::IsSupportedCodePage(codePage)) return text;
  return base::DecodeCodePage(text, codePage);
}

std::string UnescapeDxfText(const std::string& t) {
  std::string out;
  for (size_t j = 0; j < t.size();) {
    // Output is never scanned again, so a percent sign that comes from an escape cannot start a
    // percent code.
    if (TakeUnicodeEscape(t, j, out)) continue;
    if (t[j] == '%' && j + 2 < t.size() && t[j + 1] == '%') {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[j + 2])));
      switch (c) {
        case 'd': AppendUtf8(out, 0xB0); j += 3; continue;
        case 'p': AppendUtf8(out, 0xB1); j += 3; continue;
        case 'c': AppendUtf8(out, 0xD8); j += 3; continue;
        case '%': out.push_back('%'); j += 3; continue;
        // These codes are dropped without output, and the text after them is kept.
        case 'k': case 'o': case 'u': j += 3; continue;
        // An unknown code is copied one character at a time, so "%%x" comes out unchanged.
        default: break;
      }
    }
    out.push_back(t[j++]);
  }
  return out;
}

std::string UnescapeDxfXdata(const std::string& t) {
  std::string out;
  for (size_t j = 0; j < t.size();) {
    if (TakeUnicodeEscape(t, j, out)) continue;
    out.push_back(t[j++]);
  }
  return out;
}

void AppendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (unsigned char c : text) {
    if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

}  // namespace lumetra::cartex
