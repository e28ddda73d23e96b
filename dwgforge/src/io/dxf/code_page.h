// Code pages of DWG and DXF texts. The model's texts are UTF-8; drawings up to AC1018
// store code-page bytes, named by "$DWGCODEPAGE" (DXF) or a number 1..44 (DWG), and
// both formats carry "\U+XXXX" (one UTF-16 unit) and "\M+nXXXX" (one double-byte
// character of an East Asian code page) escapes inside texts.
// Every function is pure and thread-safe; none fails.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dwgforge::io::dxf::code_page {

// The standard (WHATWG-named) encodings the formats reach.
enum class StandardEncoding : std::uint8_t {
  Windows874, Windows1250, Windows1251, Windows1252, Windows1253, Windows1254, Windows1255, Windows1256,
  Windows1257, Windows1258, Iso8859_2, Iso8859_3, Iso8859_4, Iso8859_5, Iso8859_6, Iso8859_7, Iso8859_8,
  Iso8859_10, Iso8859_13, Iso8859_14, Iso8859_15, Koi8R, Koi8U, Ibm866, Macintosh, ShiftJis, Gbk, Big5, EucKr,
};

enum class CodePageKind : std::uint8_t { Standard, Dos, Johab };

// How text becomes bytes and back. Dos holds one of 437, 850, 852, 855, 857, 860,
// 861, 863, 864, 865, 869. The default is windows-1252.
struct CodePage {
  CodePageKind kind = CodePageKind::Standard;
  StandardEncoding standard = StandardEncoding::Windows1252;  // Standard only
  std::uint16_t dos = 0;                                      // Dos only

  static constexpr CodePage of(StandardEncoding e) { return {CodePageKind::Standard, e, 0}; }
  static constexpr CodePage dos_page(std::uint16_t n) { return {CodePageKind::Dos, StandardEncoding::Windows1252, n}; }
  static constexpr CodePage johab() { return {CodePageKind::Johab, StandardEncoding::Windows1252, 0}; }
  bool operator==(const CodePage&) const = default;
};

// Absent for "ascii", "utf8", "utf-8", "unicode" (texts stay UTF-8); windows-1252 for
// an empty or unknown name. ASCII letters are compared case-insensitively.
std::optional<CodePage> code_page_from_name(std::string_view name);

// The DWG code-page number of a name; 30 for an empty or unknown name.
std::uint16_t number_from_name(std::string_view name);

// The canonical name of a DWG number; "ANSI_1252" outside 1..44.
std::string_view canonical_name(std::uint16_t number);

// The code page of a DWG number (its canonical name parsed; windows-1252 where that
// gives none or the number has no row).
CodePage code_page_from_number(std::uint16_t number);

struct Decoded {
  std::string text;  // UTF-8
  bool had_errors = false;
};
struct Encoded {
  std::string bytes;
  bool had_errors = false;
};

// The character of one two-byte Johab code (KS X 1001 annex 3, code page 1361): a
// Hangul syllable or letter from a lead of 84 to D3, a symbol or Hanja of KS X 1001
// from D9 to DE or E0 to F9; none for a pair that is no Johab character (every lead
// below 84 included: single bytes are the caller's).
std::optional<char32_t> decode_johab(std::uint8_t lead, std::uint8_t trail);

// Bytes to UTF-8. Standard pages sniff a byte-order mark first (UTF-8, UTF-16LE/BE).
// Undecodable input becomes U+FFFD and sets had_errors.
Decoded decode_bytes(CodePage page, std::string_view bytes);

// UTF-8 to bytes; a character the page cannot hold sets had_errors (its bytes are
// meaningless). Use encode_text for output.
Encoded encode_bytes(CodePage page, std::string_view text);

// UTF-8 to the bytes the writers store: characters the page cannot hold are written
// as "\U+XXXX" escapes (two for characters beyond U+FFFF), so nothing is lost.
std::string encode_text(std::string_view text, CodePage page);

// Replaces valid "\M+nXXXX" escapes (n: 1 Shift_JIS, 2 Big5, 3 EUC-KR, 4 Johab, 5 GBK).
std::string decode_mbcs_escapes(std::string_view text);

// Replaces valid "\U+XXXX" escapes, joining surrogate pairs; a lone surrogate escape
// is removed so the result stays valid UTF-8.
std::string decode_unicode_escapes(std::string_view text);

}  // namespace dwgforge::io::dxf::code_page
