#pragma once
// Text conversion of the suite. Every text inside the suite is UTF-8; files
// and peers bring UTF-16 and the 8-bit and double-byte code pages they name
// (a drawing's "ANSI_1251", a shapefile's .cpg, an old project's Windows-1252).
//
// Invalid input never stops a conversion: each malformed UTF-8 or UTF-16
// sequence, and each byte sequence a code page does not define, becomes one
// U+FFFD REPLACEMENT CHARACTER. A character that the target code page lacks is
// written as '?' (one per character).
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// ---- UTF-8 -----------------------------------------------------------------

// Appends one code point as UTF-8; surrogates and values above U+10FFFF append
// U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// Decodes the sequence at text[pos] and advances pos past it (at least one
// byte). A bad lead byte, a truncated, overlong or surrogate sequence, or a
// value above U+10FFFF gives U+FFFD and sets *bad when given (only the
// longest valid prefix of a broken sequence is consumed).
char32_t DecodeUtf8(std::string_view text, size_t& pos, bool* bad = nullptr);

// The number of bytes DecodeUtf8 consumes at pos (1 for a bad byte).
size_t Utf8SequenceLength(std::string_view text, size_t pos);

// The length of the longest prefix of text within limit bytes that does not
// end inside a UTF-8 sequence (the whole text when it fits).
size_t Utf8Fit(std::string_view text, size_t limit);
// Copies into a zero-terminated field of `size` bytes as much of the text as
// fits (at most size - 1 bytes), never splitting its last character.
void CopyUtf8Field(char* field, size_t size, std::string_view text);

bool IsValidUtf8(std::string_view text);

// The text with every malformed sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// The bytes in standard Base64 (RFC 4648 alphabet, "=" padding, no line
// breaks): four characters for every three bytes or part of three.
std::string Base64Encode(std::string_view bytes);

// printf into a string of at most 1023 characters (longer text is cut).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// The text for HTML and XML content and attribute values: & < > " escaped.
std::string HtmlEscape(std::string_view text);

// The text with the ASCII letters A-Z in lower case; other bytes, UTF-8
// sequences among them, stay as they are.
std::string AsciiLower(std::string_view text);
// The same with a-z in capitals.
std::string AsciiUpper(std::string_view text);
// The text with the capitals of ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic in lower case (what a search that ignores case compares); other
// characters and malformed bytes stay as they are.
std::string Utf8Lower(std::string_view text);

// True when the texts are equal with ASCII letters compared without case.
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

// The text without the given bytes at either end.
std::string_view TrimChars(std::string_view text, std::string_view chars);

// The text without spaces, tabs and line ends at either end, as a string.
std::string TrimBlanks(std::string_view text);

// True for the characters of Unicode's White_Space set: tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000.
bool IsUnicodeSpace(char32_t cp);

// The text without white space of that set at either end; a broken UTF-8 sequence
// is no white space.
std::string_view TrimUnicodeSpace(std::string_view text);

// The pieces of `line` between the separators, empty ones kept: "a\t\tb" on tabs
// is {"a", "", "b"}, and an empty line is one empty piece. The views point into `line`.
std::vector<std::string_view> SplitFields(std::string_view line, char separator);

// Calls `take(lineNumber, line)` for each line of a line-based table: lines end
// at '\n', a '\r' before it is dropped, and blank lines and lines that start
// with '#' are passed over (numbers count every line, from 1).
template <typename Take>
void ForEachTableLine(std::string_view text, Take&& take) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    take(lineNumber, line);
  }
}

// The bytes for a URI: ASCII letters, digits and the bytes of `keep` as they
// are, every other byte as "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view bytes, std::string_view keep);

// The code points of the text (malformed sequences as U+FFFD).
std::u32string Utf8ToUtf32(std::string_view text);

// ---- UTF-16 ----------------------------------------------------------------

// Characters above U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// UTF-16 bytes in the given order (an odd last byte becomes U+FFFD). A byte
// order mark at the start is kept as U+FEFF; strip it first when unwanted.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian);

// ---- Windows-1252 ----------------------------------------------------------

// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become `undefined`, or the C1 control of the same value when it is 0 (as the
// Windows converter does).
std::string Windows1252ToUtf8(std::string_view bytes, char32_t undefined = 0);
// A text file of a Windows program: valid UTF-8 as it is, anything else read
// as Windows-1252 (the ANSI code page those files were written in).
std::string Utf8OrWindows1252(std::string_view bytes);
// Characters Windows-1252 lacks, and malformed UTF-8, become '?' (one per
// character or bad byte).
std::string Utf8ToWindows1252(std::string_view utf8);
// One Windows-1252 byte as a code point (undefined bytes as C1 controls), and
// back: -1 when the character has no byte.
char32_t Windows1252Char(unsigned char byte);
int Windows1252Byte(char32_t cp);

// ---- Code pages named by files ---------------------------------------------

// Code pages by their Windows numbers: 1250..1258, 874, 932, 936, 949, 950,
// 1361 (Johab), 437, 850 and the other DOS pages, 10000 (Mac Roman), 20127
// (US-ASCII), 20866 (KOI8-R), 28591..28606 (ISO 8859-n), 1200/1201 (UTF-16
// LE/BE) and 65001 (UTF-8).
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageWindows1252 = 1252;

// The number of a code page from the name a file gives it: "ANSI_1251",
// "DOS866", "CP1250", "Windows-1252", "1252", "UTF-8", "ISO8859-2", "BIG5",
// "GB2312", "KSC5601", "JOHAB", "MACINTOSH", "Shift_JIS"... Case and
// surrounding blanks do not matter. 0 for a name it does not know.
int CodePageFromName(std::string_view name);

// Whether DecodeCodePage/EncodeCodePage can convert the code page here.
bool IsSupportedCodePage(int codePage);

// Bytes in the code page to UTF-8. Undefined sequences become U+FFFD. An
// unsupported code page is read as Windows-1252.
std::string DecodeCodePage(std::string_view bytes, int codePage);

// UTF-8 to bytes in the code page; characters it lacks become '?'. An
// unsupported code page is written as Windows-1252.
std::string EncodeCodePage(std::string_view utf8, int codePage);

}  // namespace lumetra::base
