// The engine's text conversions in one place: narrow texts are UTF-8, entity texts
// UTF-16, and 8-bit texts of older files Windows-1252 (or a code page they name).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vdtext {

// UTF-8 -> UTF-16; characters beyond the BMP become surrogate pairs, malformed
// bytes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 -> UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsUtf8(std::string_view bytes);
// Windows-1252 bytes -> UTF-8 (the five unassigned bytes map to U+0080..U+009F).
std::string Cp1252ToUtf8(std::string_view bytes);
char16_t Cp1252Char(uint8_t byte);
// Length of the longest prefix of at most max bytes that ends on a character boundary.
size_t Utf8Prefix(std::string_view utf8, size_t max);
// Number of UTF-16 units of the longest prefix of at most max units that does not
// split a surrogate pair.
size_t Utf16Prefix(std::u16string_view utf16, size_t max);
// Next code point of UTF-8 text at *pos (advanced); malformed bytes give U+FFFD.
char32_t NextCodePoint(std::string_view utf8, size_t* pos);
// Simple case folding of a code point (Latin, Greek, Cyrillic, Armenian, full-width).
char32_t FoldCase(char32_t c);
// UTF-8 text with every code point folded (malformed bytes become U+FFFD).
std::string FoldCase(std::string_view utf8);

}  // namespace vdtext
