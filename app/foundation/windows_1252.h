#pragma once
// Windows-1252, the ANSI code page of the engine's drawings and of the older
// files other programs write, to and from the program's UTF-8.
#include <string>
#include <string_view>

namespace lumetra {

// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become `undefined`, or the C1 control of the same value when it is 0.
std::string Windows1252ToUtf8(std::string_view bytes, char32_t undefined = 0);

// Characters Windows-1252 lacks become '?' (one per character).
std::string Utf8ToWindows1252(std::string_view utf8);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace lumetra
