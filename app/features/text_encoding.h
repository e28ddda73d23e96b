#pragma once
// Text of other programs to UTF-8.
#include <string>

namespace lumetra::features {

// Bytes in a Windows code page as UTF-8. Only 1252 is known; any other page is
// read as 1252 too. The five bytes 1252 leaves undefined map to U+0081 etc.
std::string DecodeCodePage(const std::string& bytes, int codePage);
// UTF-16LE bytes (odd trailing byte ignored) as UTF-8; lone surrogates become U+FFFD.
std::string Utf16LeToUtf8(const std::string& bytes);
bool IsValidUtf8(const std::string& text);

}  // namespace lumetra::features
