/*
 * Converts Windows-1252 and UTF-16LE bytes to UTF-8, and checks whether bytes already are
 * well-formed UTF-8. The functions are independent of each other and hold no state.
 */
#include "app/features/text_encoding.h"

#include "app/foundation/windows_1252.h"

namespace lumetra::features {

using lumetra::AppendUtf8;
std::string DecodeCodePage(const std::string& bytes, int /*codePage*/) { return Windows1252ToUtf8(bytes); }

std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string out;
  const size_t n = bytes.size() / 2;
  auto unit = [&](size_t i) {
    // The low byte comes first. Without the unsigned casts, a byte from 0x80 up could be
    // sign-extended and spoil the other half.
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < n; ++i) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra ++i then skips the second
      // half of the pair.
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = text[i];
    size_t len;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    // Must precede the loop, which reads len - 1 bytes past the lead byte.
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char d = text[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point for each length, rejecting overlong forms: C0 80 decodes to 0, below
    // 0x80.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += len;
  }
  return true;
}

}  // namespace lumetra::features
