// UTF-8 to code points and back, for the text helpers of the library. Every text of
// the model is UTF-8; a malformed sequence reads as U+FFFD.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dwgforge {

// Decodes the text; each malformed sequence (bad lead byte, truncated or overlong
// sequence, surrogate, value above U+10FFFF) gives one U+FFFD and sets *had_errors
// when given.
std::vector<char32_t> utf8_to_code_points(std::string_view text, bool* had_errors = nullptr);

// Appends the code point as UTF-8; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Length in bytes of the UTF-8 sequence that starts at text[pos] (1 for a bad byte).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

}  // namespace dwgforge
