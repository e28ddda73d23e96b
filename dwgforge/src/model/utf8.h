// UTF-8 to code points and back, for the text helpers of the library. Every text of
// the model is UTF-8; a malformed sequence reads as U+FFFD. The suite's text
// conversion does the work; these are the library's spellings of it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace dwgforge {

// Decodes the text; each malformed sequence (bad lead byte, truncated or overlong
// sequence, surrogate, value above U+10FFFF) gives one U+FFFD and sets *had_errors
// when given.
inline std::vector<char32_t> utf8_to_code_points(std::string_view text, bool* had_errors = nullptr) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  bool any_bad = false;
  for (std::size_t pos = 0; pos < text.size();) {
    bool bad = false;
    out.push_back(lumetra::base::DecodeUtf8(text, pos, &bad));
    any_bad |= bad;
  }
  if (had_errors) *had_errors = any_bad;
  return out;
}

// Appends the code point as UTF-8; surrogates and values above U+10FFFF append U+FFFD.
inline void append_utf8(std::string& out, char32_t cp) { lumetra::base::AppendUtf8(out, cp); }

// Length in bytes of the UTF-8 sequence that starts at text[pos] (1 for a bad byte).
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  return lumetra::base::Utf8SequenceLength(text, pos);
}

}  // namespace dwgforge
