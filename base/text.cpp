/*
 * Converts text between UTF-8, UTF-16, Windows-1252 and the code pages that iconv knows, and holds
 * small byte-level helpers for trimming, splitting and escaping. The UTF-8 readers that check for
 * errors share DecodeUtf8, so they agree on where a broken sequence ends, and the writers share
 * AppendUtf8. A page named by a file goes through CodePageFromName to a number, then to
 * DecodeCodePage or EncodeCodePage, which do Unicode and Windows-1252 here and pass the rest to
 * RunIconv. The only state that changes between calls is a per-thread cache of iconv descriptors,
 * each reset when it is fetched.
 */
#include "base/text.h"

#include <cstdio>

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace lumetra::base {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five undefined bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

void AppendUtf16(std::u16string& out, char32_t cp) {
  // Replacing surrogates here means a unit in the surrogate range is written only as half of a
  // proper pair.
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // The 20 bits left after the subtraction are split ten and ten. U+1F600 leaves 0xF600: the
    // high part 0x3D gives 0xD83D and the low part 0x200 gives 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The glibc converter name of a code page; null when there is none.
const char* IconvName(int codePage) {
  // UTF-8, UTF-16 and Windows-1252 have no entry because DecodeCodePage and EncodeCodePage convert
  // them without iconv. IsSupportedCodePage therefore lists those pages itself and asks this table
  // for the rest.
  switch (codePage) {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 1361: return "JOHAB";
    case 437: return "CP437";
    case 737: return "CP737";
    case 775: return "CP775";
    case 850: return "CP850";
    case 852: return "CP852";
    case 855: return "CP855";
    case 857: return "CP857";
    case 860: return "CP860";
    case 861: return "CP861";
    case 862: return "CP862";
    case 863: return "CP863";
    case 864: return "CP864";
    case 865: return "CP865";
    case 866: return "CP866";
    case 869: return "CP869";
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28600: return "ISO-8859-10";
    case 28603: return "ISO-8859-13";
    case 28604: return "ISO-8859-14";
    case 28605: return "ISO-8859-15";
    case 28606: return "ISO-8859-16";
    default: return nullptr;
  }
}

// Converters of this thread, opened on first use and kept until the thread
// ends (an iconv descriptor holds shift state, so threads do not share one).
class IconvCache {
 public:
  // Failed opens are stored in the map too, so they have to be passed over when closing.
  ~IconvCache() {
    for (auto& [key, cd] : map_)
      if (cd != Invalid()) iconv_close(cd);
  }
  // to: true for UTF-8 -> code page.
  iconv_t Get(int codePage, bool encode) {
    // One map holds both directions: 1251 is the key for decoding and -1251 the key for encoding.
    // This works because the code page numbers in the table are positive.
    const int key = encode ? -codePage : codePage;
    auto it = map_.find(key);
    if (it == map_.end()) {
      // A page without a name, or one that iconv_open refuses, is stored as Invalid(), so later
      // calls on this thread do not try to open it again.
      const char* name = IconvName(codePage);
      iconv_t cd = Invalid();
      // iconv_open takes the target encoding first and the source second.
      if (name) cd = encode ? iconv_open(name, "UTF-8") : iconv_open("UTF-8", name);
      it = map_.emplace(key, cd).first;
    }
    // With null buffers iconv only returns to its initial state. A reused descriptor would
    // otherwise carry the shift state of the previous text into this one.
    if (it->second != Invalid()) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }
  // iconv_open reports failure with the value -1, not with null.
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

 private:
  std::map<int, iconv_t> map_;
};

// The descriptor stays owned by the cache of the calling thread: callers must neither close it nor
// hand it to another thread.
iconv_t Converter(int codePage, bool encode) {
  thread_local IconvCache cache;
  return cache.Get(codePage, encode);
}

// Runs the converter over the input; on a sequence it cannot convert, appends
// `bad` and skips `skip(rest)` bytes. Returns false when cd is invalid.
template <typename Skip>
bool RunIconv(iconv_t cd, std::string_view input, std::string& out, std::string_view bad, Skip skip) {
  // The check comes before anything is written, so on false `out` is as the caller left it and a
  // fallback conversion can start afresh.
  if (cd == IconvCache::Invalid()) return false;
  // iconv takes a non-const input pointer, though it only moves the pointer and does not write to
  // the text.
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[1024];
  // Each round fills the 1024-byte buffer from its start and appends what was produced, while `in`
  // and `inLeft` carry the position over. Output of any length thus passes through the fixed
  // buffer.
  while (inLeft > 0) {
    char* o = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    // Any result but -1 means that the whole input was consumed.
    if (rc != static_cast<size_t>(-1)) break;
    // A full buffer is no error: its content is already in `out`, and the next round goes on at
    // the first unconverted byte.
    if (errno == E2BIG) continue;
    // EILSEQ (not defined here) or EINVAL (cut short at the end).
    out.append(bad);
    // On an error iconv leaves `in` at the start of the offending sequence. Skipping at least one
    // byte guarantees that the loop ends, and the limit of inLeft keeps the unsigned count from
    // wrapping below zero.
    const size_t n = std::min(inLeft, std::max<size_t>(1, skip(std::string_view(in, inLeft))));
    in += n;
    inLeft -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush a stateful converter's pending output.
  char* o = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &o, &outLeft);
  out.append(buffer, sizeof buffer - outLeft);
  return true;
}

// Trims white space and capitalises, so that CodePageFromName compares one spelling. The casts to
// unsigned char are needed because the character functions are undefined for negative values,
// which bytes from 0x80 up have where char is signed.
std::string Upper(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool AllDigits(std::string_view s) {
  // At most six digits keeps the value within int, so the std::stoi calls that follow this test
  // cannot throw. Empty text is refused for the same reason.
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The lead byte carries the length and the top bits, and each following byte carries six more.
// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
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

char32_t DecodeUtf8(std::string_view s, size_t& pos, bool* bad) {
  if (bad) *bad = false;
  // At or past the end pos does not move, so a loop must test pos against the size before it
  // calls, or it would never finish.
  if (pos >= s.size()) {
    if (bad) *bad = true;
    return kReplacementCharacter;
  }
  const auto b0 = static_cast<unsigned char>(s[pos]);
  ++pos;
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  // Bounds of the next continuation byte. Some lead bytes narrow them, which rejects overlong
  // forms, surrogates and values above U+10FFFF without checking the finished code point.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they end in
  // the last branch, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    if (bad) *bad = true;
    return kReplacementCharacter;
  }
  for (int i = 0; i < need; ++i) {
    // Input that ends early leaves the loop with pos after the valid prefix, and the code below it
    // reports the sequence as bad.
    if (pos >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[pos]);
    // The byte that does not fit is not consumed, since it may start the next character: E2 82 41
    // gives one U+FFFD for the first two bytes, then 'A'.
    if (b < lo || b > hi) {
      need = -1;
      break;
    }
    // Only the first continuation byte has narrowed bounds; the later ones may be anything from
    // 0x80 to 0xBF.
    lo = 0x80, hi = 0xBF;
    // For E2 82 AC the value grows from 0x2 to 0x82 and then to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
    if (i + 1 == need) return cp;
  }
  if (bad) *bad = true;
  return kReplacementCharacter;
}

// Gives 0 when pos is at the end of the text, because DecodeUtf8 does not advance there.
size_t Utf8SequenceLength(std::string_view text, size_t pos) {
  size_t end = pos;
  DecodeUtf8(text, end, nullptr);
  return end - pos;
}

size_t Utf8Fit(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[n] is the first byte left out, and it exists because the text is longer than the limit.
  // If it is a continuation byte, the cut would split a character, so n moves back to the lead
  // byte. For 61 E2 82 AC and a limit of 3, n goes from 3 to 1 and only the 'a' is kept.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void CopyUtf8Field(char* field, size_t size, std::string_view text) {
  // A field of no bytes has no room even for the terminator, and size - 1 would wrap to a huge
  // limit.
  if (size == 0) return;
  const size_t n = Utf8Fit(text, size - 1);
  std::memcpy(field, text.data(), n);
  // Bytes of the field behind the terminator keep their old content.
  field[n] = '\0';
}

// After the call `args` is used up: the caller must not read from it again and still has to call
// va_end, as FormatString does.
std::string FormatStringV(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatStringV(format, args);
  va_end(args);
  return text;
}

// Goes over the input once, so the ampersands it writes are not escaped again, but text that is
// already escaped is: "&lt;" becomes "&amp;lt;". The apostrophe stays as it is, so an attribute
// value needs double quotes around it.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Compares with fixed ranges rather than calling tolower, so the result does not depend on the
// locale. Bytes of multi-byte UTF-8 characters are 0x80 or above and cannot match.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// The lower-case letter of a capital of the two-byte range, else c itself.
unsigned LowerOfTwoByte(unsigned c) {
  // These capitals lie 0x20 below their small letters. 0xD7, the multiplication sign, and the
  // unassigned 0x3A2 fall inside the ranges but are no letters.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  // This Cyrillic block is 0x50 away from its small letters: U+0401 becomes U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0x178) return 0xFF;
  // Latin Extended-A pairs capitals and small letters; the runs that start a
  // pair on an odd code point are these.
  const bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  // A capital is followed directly by its small letter. U+0100 is even, outside the odd runs, and
  // becomes U+0101; U+0139 is odd, inside one, and becomes U+013A. U+0130 and U+0138 are even but
  // have no such partner, and without the exclusion they would turn into the unrelated letter
  // after them.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F)
    return (c % 2 == 1) == oddCapital ? c + 1 : c;
  return c;
}

}  // namespace

// The result has as many bytes as the input, since ASCII maps to ASCII and two-byte characters to
// two-byte ones, so offsets in one are valid in the other. A new mapping in LowerOfTwoByte must
// stay within U+0080 to U+07FF to keep this.
std::string Utf8Lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 'A' && b <= 'Z') {
      out += static_cast<char>(b - 'A' + 'a');
    } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Joins the five bits of the lead byte with the six of the next. CE A3 is U+03A3, which
      // becomes U+03C3 and is written as CF 83, so the lead byte can change as well.
      const unsigned c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      const unsigned l = c >= 0x80 ? LowerOfTwoByte(c) : c;  // an overlong form stays as it is
      out += static_cast<char>(l == c ? b : 0xC0 | (l >> 6));
      out += static_cast<char>(l == c ? text[i + 1] : 0x80 | (l & 0x3F));
      ++i;
    } else {
      // Longer sequences and malformed bytes pass through here one byte at a time.
      out += text[i];
    }
  }
  return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The result points into `text` and is valid only as long as its bytes are. Text made up solely of
// `chars` gives an empty view.
std::string_view TrimChars(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string TrimBlanks(std::string_view text) { return std::string(TrimChars(text, " \t\r\n")); }

bool IsUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view TrimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    size_t end = 0;
    bool bad = false;
    const char32_t c = DecodeUtf8(text, end, &bad);
    if (bad || !IsUnicodeSpace(c)) break;
    text.remove_prefix(end);
  }
  while (!text.empty()) {
    // The last character starts at most three continuation bytes before the end.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Decodes forward from the supposed lead byte. If decoding does not end exactly at the end of
    // the text, stray bytes follow the character: for 20 80 the space ends one byte early, so
    // nothing is removed.
    size_t end = start;
    bool bad = false;
    const char32_t c = DecodeUtf8(text, end, &bad);
    if (bad || end != text.size() || !IsUnicodeSpace(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Gives one piece more than there are separators. After a separator at the very end, start equals
// the size of the line, which substr allows, and the last piece is empty.
std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

std::string PercentEncode(std::string_view bytes, std::string_view keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // The test for zero means that a zero byte is written as %00 even if `keep` contains one.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       (c != 0 && keep.find(ch) != std::string_view::npos);
    if (plain) {
      out += ch;
    } else {
      out += '%';
      // The high four bits come first, so byte 0xC3 is written as %C3.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts through uint8_t stop a negative char from spreading its sign over the upper bits.
    // "Man" is 0x4D616E, whose six-bit groups 19, 22, 5 and 46 give "TWFu".
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // One byte left over gives two characters and two '=', two bytes give three and one: "M" is
  // "TQ==" and "Ma" is "TWE=". The missing bits count as zero.
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    bool bad;
    DecodeUtf8(text, pos, &bad);
    // The flag is what decides, not the decoded value, because a correctly encoded U+FFFD in the
    // text is valid.
    if (bad) return false;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view text) {
  // Valid text is copied unchanged, without being decoded and encoded again.
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t pos = 0; pos < text.size();) AppendUtf8(out, DecodeUtf8(text, pos));
  return out;
}

std::u32string Utf8ToUtf32(std::string_view text) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count is enough room.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out.push_back(DecodeUtf8(text, pos));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, pos));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // The reverse of AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

// Collects the units before converting them, so that Utf16ToUtf8 can see both halves of a
// surrogate pair. The bytes 41 00 are U+0041 in little-endian order and U+4100 in big-endian
// order.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  std::string out = Utf16ToUtf8(units);
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacementCharacter);
  return out;
}

char32_t Windows1252Char(unsigned char b) {
  if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) return kCp1252High[b - 0x80];
  return b;
}

// Undoes Windows1252Char for all 256 byte values: U+20AC gives 0x80 and U+0081 gives 0x81. U+0080
// gives -1, because byte 0x80 already stands for U+20AC.
int Windows1252Byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int k = 0; k < 32; ++k)
    if (kCp1252High[k] != 0 && kCp1252High[k] == cp) return 0x80 + k;
  // The undefined bytes travel as the C1 controls of the same value.
  if (cp >= 0x80 && cp < 0xA0 && kCp1252High[cp - 0x80] == 0) return static_cast<int>(cp);
  return -1;
}

// The choice is made for the whole text: a single malformed sequence makes all of it be read as
// Windows-1252.
std::string Utf8OrWindows1252(std::string_view bytes) {
  return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

std::string Windows1252ToUtf8(std::string_view bytes, char32_t undefined) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    char32_t cp = Windows1252Char(b);
    if (undefined != 0 && b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] == 0) cp = undefined;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    bool bad;
    const char32_t cp = DecodeUtf8(utf8, pos, &bad);
    const int b = bad ? -1 : Windows1252Byte(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

// Tries exact names first, then the ISO spellings, then a plain number. " ansi_1251 " becomes
// "ANSI-1251", is not in the table, loses its prefix and gives 1251.
int CodePageFromName(std::string_view name) {
  std::string n = Upper(name);
  for (char& c : n)
    if (c == '_' || c == ' ') c = '-';
  struct Named {
    const char* name;
    int codePage;
  };
  // Entries must be in capitals with '-' for blanks and underscores, since the name has been
  // brought to that form; any other spelling would never match.
  static constexpr Named kNamed[] = {
      {"UTF-8", 65001},      {"UTF8", 65001},        {"UTF-16", 1200},       {"UTF-16LE", 1200},
      {"UTF-16BE", 1201},    {"UNICODE", 1200},      {"ASCII", 20127},       {"US-ASCII", 20127},
      {"MACINTOSH", 10000},  {"MAC-ROMAN", 10000},   {"MACROMAN", 10000},    {"BIG5", 950},
      {"BIG-5", 950},        {"GB2312", 936},        {"GBK", 936},           {"KSC5601", 949},
      {"KS-C-5601", 949},    {"KS-C-5601-1987", 949}, {"UHC", 949},          {"JOHAB", 1361},
      {"SHIFT-JIS", 932},    {"SJIS", 932},          {"LATIN1", 28591},      {"KOI8-R", 20866},
      {"KOI8-U", 21866},     {"ANSI", 1252},
  };
  for (const Named& k : kNamed)
    if (n == k.name) return k.codePage;
  // ISO 8859-n in its spellings: ISO8859-2, ISO-8859-2, ISO88592.
  for (const char* prefix : {"ISO-8859-", "ISO8859-", "ISO-8859", "ISO8859"}) {
    const std::string_view p(prefix);
    // The shorter prefixes would leave "-2" from "ISO-8859-2", which is not all digits, so the
    // ones ending in a dash are needed as well.
    if (n.compare(0, p.size(), p) == 0 && AllDigits(std::string_view(n).substr(p.size()))) {
      const int part = std::stoi(n.substr(p.size()));
      if (part >= 1 && part <= 16) return 28590 + part;
    }
  }
  // A number, bare or behind the usual prefixes: ANSI-1251, DOS866, CP1250,
  // WINDOWS-1252, IBM437, MS932.
  std::string_view rest(n);
  for (const char* prefix : {"ANSI-", "WINDOWS-", "WINDOWS", "DOS", "CP", "IBM", "MS"}) {
    const std::string_view p(prefix);
    if (rest.substr(0, p.size()) == p) {
      rest.remove_prefix(p.size());
      break;
    }
  }
  // Takes off the dash that prefixes without one leave behind, as in "CP-866".
  if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  if (AllDigits(rest)) {
    const int cp = std::stoi(std::string(rest));
    // A number that no converter handles is treated as an unknown name and gives 0.
    if (IsSupportedCodePage(cp)) return cp;
  }
  return 0;
}

// Must match the cases that DecodeCodePage and EncodeCodePage handle themselves. For other pages
// it checks only that a converter name exists, without opening the converter.
bool IsSupportedCodePage(int codePage) {
  return codePage == kCodePageUtf8 || codePage == kCodePageWindows1252 || codePage == 1200 ||
         codePage == 1201 || IconvName(codePage) != nullptr;
}

std::string DecodeCodePage(std::string_view bytes, int codePage) {
  switch (codePage) {
    case kCodePageUtf8: return SanitizeUtf8(bytes);
    case 1200: return Utf16BytesToUtf8(bytes, false);
    case 1201: return Utf16BytesToUtf8(bytes, true);
    case kCodePageWindows1252: return Windows1252ToUtf8(bytes);
    default: break;
  }
  // An unsupported page may take this shortcut too, because its Windows-1252 fallback also keeps
  // ASCII.
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Every page here but Johab and DOS Arabic keeps ASCII as it is, so
  // a text of ASCII only needs no converter.
  if (ascii && codePage != 1361 && codePage != 864) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  // Built once, on the first call that gets here, and then shared by all threads without being
  // changed.
  static const std::string kBad = [] {
    std::string s;
    AppendUtf8(s, kReplacementCharacter);
    return s;
  }();
  // After a bad sequence only one byte is skipped, so a valid character starting at the next byte
  // is still read.
  if (!RunIconv(Converter(codePage, false), bytes, out, kBad, [](std::string_view) { return 1; }))
    return Windows1252ToUtf8(bytes);
  return out;
}

std::string EncodeCodePage(std::string_view utf8, int codePage) {
  switch (codePage) {
    case kCodePageUtf8: return SanitizeUtf8(utf8);
    case 1200:
    case 1201: {
      // Goes through UTF-16 units so that characters above U+FFFF become surrogate pairs. No byte
      // order mark is added.
      const std::u16string units = Utf8ToUtf16(utf8);
      std::string out;
      out.reserve(units.size() * 2);
      for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        // U+20AC is written as AC 20 for page 1200 and as 20 AC for page 1201.
        out.push_back(codePage == 1201 ? hi : lo);
        out.push_back(codePage == 1201 ? lo : hi);
      }
      return out;
    }
    case kCodePageWindows1252: return Utf8ToWindows1252(utf8);
    default: break;
  }
  std::string out;
  out.reserve(utf8.size());
  // Skips the whole UTF-8 character, so a Greek alpha, CE B1, written to page 1251 becomes one '?'
  // and not one for each byte.
  if (!RunIconv(Converter(codePage, true), utf8, out, "?",
                [](std::string_view rest) { return Utf8SequenceLength(rest, 0); }))
    return Utf8ToWindows1252(utf8);
  return out;
}

}  // namespace lumetra::base
