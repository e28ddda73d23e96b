/*
 * Forwards the engine's conversions between UTF-8, UTF-16 and Windows-1252 to the base library,
 * and adds cutting to a length and case folding. The prefix functions only measure, leaving the
 * copying to the caller. Text folding decodes one code point at a time, folds it and encodes it
 * again.
 */
#include "db/text_convert.h"

#include "base/text.h"

namespace vdtext {

// The conversions themselves are the suite's one text converter; this file
// keeps the engine's names for them and what only the engine needs.

char32_t NextCodePoint(std::string_view utf8, size_t* pos) { return lumetra::base::DecodeUtf8(utf8, *pos); }

std::u16string Utf8ToUtf16(std::string_view utf8) { return lumetra::base::Utf8ToUtf16(utf8); }

std::string Utf16ToUtf8(std::u16string_view utf16) { return lumetra::base::Utf16ToUtf8(utf16); }

bool IsUtf8(std::string_view bytes) { return lumetra::base::IsValidUtf8(bytes); }

char16_t Cp1252Char(uint8_t byte) { return static_cast<char16_t>(lumetra::base::Windows1252Char(byte)); }

std::string Cp1252ToUtf8(std::string_view bytes) { return lumetra::base::Windows1252ToUtf8(bytes); }

size_t Utf8Prefix(std::string_view utf8, size_t max) {
  if (utf8.size() <= max) return utf8.size();
  // Since the text is longer than max, utf8[n] is readable. For bytes 61 C3 A9 and max 2, A9 is a
  // continuation byte, so n drops to 1 and the split character is left out whole.
  size_t n = max;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  return n;
}

size_t Utf16Prefix(std::u16string_view utf16, size_t max) {
  if (utf16.size() <= max) return utf16.size();
  if (max > 0 && utf16[max - 1] >= 0xD800 && utf16[max - 1] <= 0xDBFF) return max - 1;
  return max;
}

// Folds towards upper case, one code point to one; whatever no range covers comes back unchanged.
// 0xF7 is excluded because it is the division sign, not a letter.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Case pairs are neighbours here, usually with the capital even (0x101 gives 0x100), but in
    // these two runs the capital is odd (0x13A gives 0x139).
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Final sigma 0x3C2 joins the ordinary one at 0x3A3, so both compare equal.
  if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 32;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c % 2 == 1) ? c - 1 : c;
  if (c >= 0x561 && c <= 0x586) return c - 48;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) lumetra::base::AppendUtf8(out, FoldCase(NextCodePoint(utf8, &i)));
  return out;
}

}  // namespace vdtext
