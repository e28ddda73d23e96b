// Text decoding of DXF values: code pages and escapes to UTF-8 (the engine takes
// its names and texts in UTF-8), and the JSON form of texts for the side files.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra::cartex {

// Bytes in a Windows code page to UTF-8; unchanged when ASCII, 65001, or when the
// code page is not known here.
std::string DecodeDxfText(const std::string& text, int codePage);
// Unicode escapes and the percent codes of a text content.
std::string UnescapeDxfText(const std::string& text);
// Unicode escapes only (extended-data values).
std::string UnescapeDxfXdata(const std::string& text);
void AppendUtf8(std::string& out, uint32_t codePoint);


// JSON string of the converters' side files: bytes 0..31 as \u%04x, quote and
// reverse solidus escaped, every other byte copied.
void AppendJsonString(std::string& out, const std::string& text);

}  // namespace lumetra::cartex
