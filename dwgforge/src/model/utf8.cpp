/*
 * Decodes UTF-8 to code points and encodes code points back. Decoding and length measuring go
 * through one strict decoder, so they agree on where a sequence ends, malformed ones included.
 * Encoding replaces surrogates and values above U+10FFFF, so it appends nothing that the decoder
 * would reject.
 */
#include "model/utf8.h"

namespace dwgforge {
namespace {

// Decodes one sequence at pos; returns its code point (U+FFFD when malformed) and
// sets len to the bytes consumed (at least 1).
char32_t decode_one(std::string_view s, std::size_t pos, std::size_t& len, bool& bad) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  bad = false;
  len = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  // These bounds hold for the first continuation byte only. Leads E0 and F0 raise lo to shut out
  // overlong forms, ED lowers hi to shut out surrogates, and F4 to stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = true;
    return 0xFFFD;
  }
  for (int i = 0; i < need; ++i) {
    if (pos + len >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[pos + len]);
    if (b < lo || b > hi) break;
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  // The byte that broke the sequence is not consumed and is read next as a lead: E2 82 41 gives
  // one U+FFFD with len 2, then 'A'.
  if (len != static_cast<std::size_t>(need) + 1) {
    bad = true;
    return 0xFFFD;
  }
  return cp;
}

}  // namespace

std::vector<char32_t> utf8_to_code_points(std::string_view text, bool* had_errors) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  bool any_bad = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len;
    bool bad;
    out.push_back(decode_one(text, pos, len, bad));
    any_bad |= bad;
    pos += len;
  }
  if (had_errors) *had_errors = any_bad;
  return out;
}

// pos must lie inside the text, as its first byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  std::size_t len;
  bool bad;
  decode_one(text, pos, len, bad);
  return len;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace dwgforge
