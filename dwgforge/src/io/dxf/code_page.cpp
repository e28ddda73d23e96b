#include "io/dxf/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "model/utf8.h"

namespace dwgforge::io::dxf::code_page {
namespace {

using SE = StandardEncoding;
constexpr char32_t kUnmapped = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------------
// Names and numbers

enum class PageTag : std::uint8_t { Absent, Default, Std, Dos, Johab };
struct PageSpec {
  PageTag tag;
  SE standard = SE::Windows1252;
  std::uint16_t dos = 0;
};
constexpr PageSpec std_page(SE e) { return {PageTag::Std, e, 0}; }
constexpr PageSpec dos_spec(std::uint16_t n) { return {PageTag::Dos, SE::Windows1252, n}; }
constexpr PageSpec kAbsent{PageTag::Absent};
constexpr PageSpec kDefault{PageTag::Default};

struct Spelling {
  std::string_view name;  // lower case
  PageSpec page;          // what code_page_from_name gives
  std::uint16_t number;   // what number_from_name gives
};

constexpr Spelling kSpellings[] = {
    {"ascii", kAbsent, 1},
    {"utf8", kAbsent, 43},
    {"utf-8", kAbsent, 43},
    {"unicode", kAbsent, 43},
    {"iso8859-1", std_page(SE::Windows1252), 2},
    {"iso_8859-1", std_page(SE::Windows1252), 2},
    {"iso8859-2", std_page(SE::Iso8859_2), 3},
    {"iso_8859-2", std_page(SE::Iso8859_2), 3},
    {"iso8859-3", std_page(SE::Iso8859_3), 4},
    {"iso_8859-3", std_page(SE::Iso8859_3), 4},
    {"iso8859-4", std_page(SE::Iso8859_4), 5},
    {"iso_8859-4", std_page(SE::Iso8859_4), 5},
    {"iso8859-5", std_page(SE::Iso8859_5), 6},
    {"iso_8859-5", std_page(SE::Iso8859_5), 6},
    {"iso8859-6", std_page(SE::Iso8859_6), 7},
    {"iso_8859-6", std_page(SE::Iso8859_6), 7},
    {"iso8859-7", std_page(SE::Iso8859_7), 8},
    {"iso_8859-7", std_page(SE::Iso8859_7), 8},
    {"iso8859-8", std_page(SE::Iso8859_8), 9},
    {"iso_8859-8", std_page(SE::Iso8859_8), 9},
    {"iso8859-9", std_page(SE::Windows1254), 10},
    {"iso_8859-9", std_page(SE::Windows1254), 10},
    {"iso8859-10", std_page(SE::Iso8859_10), 30},
    {"iso_8859-10", std_page(SE::Iso8859_10), 30},
    {"iso8859-13", std_page(SE::Iso8859_13), 30},
    {"iso_8859-13", std_page(SE::Iso8859_13), 30},
    {"iso8859-14", std_page(SE::Iso8859_14), 30},
    {"iso_8859-14", std_page(SE::Iso8859_14), 30},
    {"iso8859-15", std_page(SE::Iso8859_15), 30},
    {"iso_8859-15", std_page(SE::Iso8859_15), 30},
    {"dos437", dos_spec(437), 11},
    {"dos850", dos_spec(850), 12},
    {"dos852", dos_spec(852), 13},
    {"dos855", dos_spec(855), 14},
    {"dos857", dos_spec(857), 15},
    {"dos860", dos_spec(860), 16},
    {"dos861", dos_spec(861), 17},
    {"dos863", dos_spec(863), 18},
    {"dos864", dos_spec(864), 19},
    {"dos865", dos_spec(865), 20},
    {"dos869", dos_spec(869), 21},
    {"dos932", std_page(SE::ShiftJis), 22},
    {"ansi_932", std_page(SE::ShiftJis), 22},
    {"mac-roman", std_page(SE::Macintosh), 23},
    {"big5", std_page(SE::Big5), 24},
    {"dos950", std_page(SE::Big5), 24},
    {"ansi_950", std_page(SE::Big5), 24},
    {"korean", std_page(SE::EucKr), 25},
    {"ansi_949", std_page(SE::EucKr), 25},
    {"johab", {PageTag::Johab}, 26},
    // Johab under its Windows name, as AutoCAD names it in "$DWGCODEPAGE".
    {"ansi_1361", {PageTag::Johab}, 26},
    {"dos866", std_page(SE::Ibm866), 27},
    {"ansi_1250", std_page(SE::Windows1250), 28},
    {"ansi_1251", std_page(SE::Windows1251), 29},
    {"ansi_1252", std_page(SE::Windows1252), 30},
    {"gb2312", std_page(SE::Gbk), 31},
    {"ansi_936", std_page(SE::Gbk), 31},
    {"ansi_1253", std_page(SE::Windows1253), 32},
    {"ansi_1254", std_page(SE::Windows1254), 33},
    {"ansi_1255", std_page(SE::Windows1255), 34},
    {"ansi_1256", std_page(SE::Windows1256), 35},
    {"ansi_1257", std_page(SE::Windows1257), 36},
    {"ansi_874", std_page(SE::Windows874), 37},
    {"ansi_1258", std_page(SE::Windows1258), 44},
    // Spellings without the underscore are known only to the number parser.
    {"ansi1250", kDefault, 28},
    {"ansi1251", kDefault, 29},
    {"ansi1252", kDefault, 30},
    {"ansi1253", kDefault, 32},
    {"ansi1254", kDefault, 33},
    {"ansi1255", kDefault, 34},
    {"ansi1256", kDefault, 35},
    {"ansi1257", kDefault, 36},
    {"ansi1258", kDefault, 44},
    {"koi8-r", std_page(SE::Koi8R), 30},
    {"koi8-u", std_page(SE::Koi8U), 30},
};

// Rows 38 to 42 repeat the names of rows 22, 31, 25, 24 and 26.
constexpr std::array<std::string_view, 44> kCanonicalNames = {
    "ASCII",     "ISO8859-1", "ISO8859-2", "ISO8859-3", "ISO8859-4", "ISO8859-5", "ISO8859-6", "ISO8859-7",
    "ISO8859-8", "ISO8859-9", "DOS437",    "DOS850",    "DOS852",    "DOS855",    "DOS857",    "DOS860",
    "DOS861",    "DOS863",    "DOS864",    "DOS865",    "DOS869",    "ANSI_932",  "MAC-ROMAN", "BIG5",
    "KOREAN",    "JOHAB",     "DOS866",    "ANSI_1250", "ANSI_1251", "ANSI_1252", "GB2312",    "ANSI_1253",
    "ANSI_1254", "ANSI_1255", "ANSI_1256", "ANSI_1257", "ANSI_874",  "ANSI_932",  "GB2312",    "KOREAN",
    "BIG5",      "JOHAB",     "UTF-8",     "ANSI_1258"};

const Spelling* find_spelling(std::string_view name) {
  // Every spelling has 4 to 11 characters; anything else is unknown at once.
  if (name.size() < 4 || name.size() > 11) return nullptr;
  char lower[11];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lower, name.size());
  for (const Spelling& s : kSpellings) {
    if (s.name == key) return &s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Character sets: glibc iconv supplies the tables.

const char* iconv_name(SE e) {
  static constexpr const char* kNames[] = {
      "CP874",      "CP1250",     "CP1251",     "CP1252",     "CP1253",     "CP1254",     "CP1255",
      "CP1256",     "CP1257",     "CP1258",     "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
      "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15",
      "KOI8-R",     "KOI8-U",     "IBM866",     "MACINTOSH",  "CP932",      "GBK",        "BIG5-HKSCS",
      "CP949"};
  return kNames[static_cast<int>(e)];
}

bool is_windows_page(SE e) { return e <= SE::Windows1258; }
bool is_double_byte(SE e) { return e >= SE::ShiftJis; }

constexpr std::uint16_t kDosPages[] = {437, 850, 852, 855, 857, 860, 861, 863, 864, 865, 869};
constexpr int kStandardCount = static_cast<int>(SE::EucKr) + 1;

struct SingleByteTable {
  std::array<char32_t, 256> decode{};
  std::vector<std::pair<char32_t, std::uint8_t>> encode;  // sorted by code point

  bool find(char32_t cp, std::uint8_t& byte) const {
    auto it = std::lower_bound(encode.begin(), encode.end(), std::make_pair(cp, std::uint8_t{0}));
    if (it == encode.end() || it->first != cp) return false;
    byte = it->second;
    return true;
  }
};

SingleByteTable build_table(const char* charset, bool c1_fallback, std::uint16_t dos) {
  SingleByteTable t;
  for (int b = 0; b < 0x80; ++b) t.decode[b] = static_cast<char32_t>(b);
  for (int b = 0x80; b < 0x100; ++b) t.decode[b] = kUnmapped;
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      unsigned char out[8];
      char* ip = &in;
      char* op = reinterpret_cast<char*>(out);
      std::size_t il = 1, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) continue;
      // The Vietnamese and Hebrew converters hold a letter back until they know that
      // no combining mark follows it: the flush gives it out.
      iconv(cd, nullptr, nullptr, &op, &ol);
      if (ol == sizeof out - 4) {
        t.decode[b] = char32_t(out[0]) | (char32_t(out[1]) << 8) | (char32_t(out[2]) << 16) | (char32_t(out[3]) << 24);
      }
    }
    iconv_close(cd);
  }
  // Where the encoding standard's tables differ from the platform's.
  if (std::strcmp(charset, "CP1255") == 0) t.decode[0xCA] = 0x05BA;  // Hebrew point holam haser for vav
  if (std::strcmp(charset, "KOI8-U") == 0) {
    t.decode[0xAE] = 0x045E;  // short u, as in KOI8-RU
    t.decode[0xBE] = 0x040E;
  }
  if (std::strcmp(charset, "MACINTOSH") == 0) {
    t.decode[0xC6] = 0x2206;  // increment, not the Greek capital delta
    t.decode[0xF0] = 0xF8FF;  // the Apple logo, in the private use area
  }
  // The Windows pages of the encoding standard pass their unassigned C1 bytes through.
  if (c1_fallback) {
    for (int b = 0x80; b < 0xA0; ++b) {
      if (t.decode[b] == kUnmapped) t.decode[b] = static_cast<char32_t>(b);
    }
  }
  if (dos == 864) t.decode[0x25] = 0x066A;  // Arabic percent sign
  for (int b = 0; b < 0x100; ++b) {
    if (t.decode[b] != kUnmapped) t.encode.emplace_back(t.decode[b], static_cast<std::uint8_t>(b));
  }
  std::sort(t.encode.begin(), t.encode.end());
  // Keep the first byte for a code point that two bytes decode to.
  t.encode.erase(std::unique(t.encode.begin(), t.encode.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 t.encode.end());
  return t;
}

struct SingleByteTables {
  std::array<SingleByteTable, kStandardCount> standard;
  std::array<SingleByteTable, std::size(kDosPages)> dos;

  SingleByteTables() {
    for (int i = 0; i < kStandardCount; ++i) {
      const auto e = static_cast<SE>(i);
      if (!is_double_byte(e)) standard[i] = build_table(iconv_name(e), is_windows_page(e), 0);
    }
    for (std::size_t i = 0; i < std::size(kDosPages); ++i) {
      const std::string name = "IBM" + std::to_string(kDosPages[i]);
      dos[i] = build_table(name.c_str(), false, kDosPages[i]);
    }
  }
};

const SingleByteTables& tables() {
  static const SingleByteTables t;
  return t;
}

const SingleByteTable* single_byte_table(CodePage page) {
  if (page.kind == CodePageKind::Standard) {
    return is_double_byte(page.standard) ? nullptr : &tables().standard[static_cast<int>(page.standard)];
  }
  if (page.kind == CodePageKind::Dos) {
    for (std::size_t i = 0; i < std::size(kDosPages); ++i) {
      if (kDosPages[i] == page.dos) return &tables().dos[i];
    }
    return &tables().dos[0];  // an unlisted DOS number is read as 437
  }
  return nullptr;
}

// Per-thread iconv descriptors for the double-byte sets (a descriptor is not
// shareable between threads). Index: 0..3 the standard double-byte sets, 4 Johab.
struct IconvCache {
  std::array<iconv_t, 5> to_utf8;
  std::array<iconv_t, 5> from_utf8;
  IconvCache() {
    to_utf8.fill(reinterpret_cast<iconv_t>(-1));
    from_utf8.fill(reinterpret_cast<iconv_t>(-1));
  }
  ~IconvCache() {
    for (iconv_t cd : to_utf8)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    for (iconv_t cd : from_utf8)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t double_byte_descriptor(CodePage page, bool decode) {
  thread_local IconvCache cache;
  int slot;
  const char* name;
  if (page.kind == CodePageKind::Johab) {
    slot = 4, name = "JOHAB";
  } else {
    slot = static_cast<int>(page.standard) - static_cast<int>(SE::ShiftJis), name = iconv_name(page.standard);
  }
  iconv_t& cd = decode ? cache.to_utf8[slot] : cache.from_utf8[slot];
  // GBK texts are read as GB18030, which takes its four-byte sequences and the euro
  // sign at A2 E3 as well; they are written with two-byte GBK only.
  if (decode && page.kind == CodePageKind::Standard && page.standard == SE::Gbk) name = "GB18030";
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = decode ? iconv_open("UTF-8", name) : iconv_open(name, "UTF-8");
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return cd;
}

// Runs iconv over the whole input. On an invalid sequence the replacement is appended
// and `skip` bytes are passed over; an incomplete sequence at the end gives one
// replacement.
template <typename Skip>
bool run_iconv(iconv_t cd, std::string_view in, std::string& out, std::string_view replacement, Skip skip) {
  bool errors = false;
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  char buf[1024];
  auto drain = [&](char* op) { out.append(buf, static_cast<std::size_t>(op - buf)); };
  while (il > 0) {
    char* op = buf;
    std::size_t ol = sizeof buf;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    const int err = errno;
    drain(op);
    if (r != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) continue;
    errors = true;
    out.append(replacement);
    if (err == EINVAL) break;
    const std::size_t n = std::min(il, skip(std::string_view(ip, il)));
    ip += n;
    il -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* op = buf;
  std::size_t ol = sizeof buf;
  iconv(cd, nullptr, nullptr, &op, &ol);  // flush a pending character of stateful sets
  drain(op);
  return errors;
}

void append_utf16(std::string_view bytes, bool little_endian, Decoded& d) {
  std::size_t i = 0;
  auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return little_endian ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
  };
  while (i + 1 < bytes.size()) {
    const char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t w = unit(i);
      if (w >= 0xDC00 && w <= 0xDFFF) {
        append_utf8(d.text, 0x10000 + ((u - 0xD800) << 10) + (w - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      d.had_errors = true;
      append_utf8(d.text, kReplacement);
    } else {
      append_utf8(d.text, u);
    }
  }
  if (i < bytes.size()) {
    d.had_errors = true;
    append_utf8(d.text, kReplacement);
  }
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The pairs of the encoding standard's Big5 table that the platform's converter does
// not read: the euro sign, and the second codes of U+5341 and U+5345 (the standard
// writes both characters by their other codes, A4 51 and A4 CA). 0 for any other pair.
char32_t big5_pair_missing_from_platform(unsigned lead, unsigned trail) {
  if (lead == 0xA3 && trail == 0xE1) return 0x20AC;
  if (lead == 0xA2 && trail == 0xCC) return 0x5341;
  if (lead == 0xA2 && trail == 0xCE) return 0x5345;
  return 0;
}

// Where the platform's converters write a character that the encoding standard's
// encoder refuses, so that encode_text escapes it instead of changing it. Shift_JIS:
// the cent, pound and not signs, the em dash, the double vertical line and the wave
// dash, which the platform writes as their full-width look-alikes (81 91, 81 92, 81 CA,
// 81 5C, 81 61, 81 60 read back as other characters). Big5: the Hong Kong extension,
// lead bytes 81 to A0 (accented Latin letters among them), which no Windows-950 reader
// knows; no Big5 trail byte lies in that range.
bool refused_by_standard(SE e, std::string_view text, std::string_view bytes) {
  if (e == SE::ShiftJis) {
    for (std::string_view c : {"\xC2\xA2", "\xC2\xA3", "\xC2\xAC", "\xE2\x80\x94", "\xE2\x80\x96", "\xE3\x80\x9C"}) {
      if (text.find(c) != std::string_view::npos) return true;
    }
  } else if (e == SE::Big5) {
    return std::any_of(bytes.begin(), bytes.end(), [](char b) {
      const auto u = static_cast<unsigned char>(b);
      return u >= 0x81 && u <= 0xA0;
    });
  }
  return false;
}

}  // namespace

std::optional<CodePage> code_page_from_name(std::string_view name) {
  const Spelling* s = find_spelling(name);
  if (s == nullptr) return CodePage{};
  switch (s->page.tag) {
    case PageTag::Absent: return std::nullopt;
    case PageTag::Default: return CodePage{};
    case PageTag::Std: return CodePage::of(s->page.standard);
    case PageTag::Dos: return CodePage::dos_page(s->page.dos);
    case PageTag::Johab: return CodePage::johab();
  }
  return CodePage{};
}

std::uint16_t number_from_name(std::string_view name) {
  const Spelling* s = find_spelling(name);
  return s == nullptr ? 30 : s->number;
}

std::string_view canonical_name(std::uint16_t number) {
  return number >= 1 && number <= kCanonicalNames.size() ? kCanonicalNames[number - 1] : "ANSI_1252";
}

CodePage code_page_from_number(std::uint16_t number) {
  return code_page_from_name(canonical_name(number)).value_or(CodePage{});
}

namespace {

// The Hangul compatibility letters of the 19 initial consonants, in initial order.
constexpr char32_t kJohabInitialLetters[19] = {0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                               0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                               0x314A, 0x314B, 0x314C, 0x314D, 0x314E};
// The medial codes of the 21 vowels, in vowel order (letters U+314F to U+3163).
constexpr std::uint8_t kJohabVowelCodes[21] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29};
// The final codes of the eleven clusters that exist only as finals, with their letters.
constexpr std::pair<std::uint8_t, char32_t> kJohabFinalOnly[11] = {
    {4, 0x3133}, {6, 0x3135}, {7, 0x3136}, {10, 0x313A}, {11, 0x313B}, {12, 0x313C},
    {13, 0x313D}, {14, 0x313E}, {15, 0x313F}, {16, 0x3140}, {20, 0x3144}};
constexpr unsigned kInitialFill = 1, kMedialFill = 2, kFinalFill = 1;

int johab_vowel_index(unsigned code) {
  for (int k = 0; k < 21; ++k) {
    if (kJohabVowelCodes[k] == code) return k;
  }
  return -1;
}

std::optional<char32_t> decode_johab_hangul(unsigned lead, unsigned trail) {
  if (!((trail >= 0x41 && trail <= 0x7E) || (trail >= 0x81 && trail <= 0xFE))) return std::nullopt;
  const unsigned code = (lead << 8) | trail;
  const unsigned initial = (code >> 10) & 31, medial = (code >> 5) & 31, final = code & 31;
  const int vowel = johab_vowel_index(medial);
  // One real letter among fill codes: a compatibility letter.
  if (medial == kMedialFill && final == kFinalFill) {
    if (initial >= 2 && initial <= 20) return kJohabInitialLetters[initial - 2];
    return std::nullopt;
  }
  if (initial == kInitialFill && final == kFinalFill) {
    if (vowel >= 0) return char32_t(0x314F + vowel);
    return std::nullopt;
  }
  if (initial == kInitialFill && medial == kMedialFill) {
    for (const auto& [c, letter] : kJohabFinalOnly) {
      if (c == final) return letter;
    }
    return std::nullopt;
  }
  if (initial < 2 || initial > 20 || vowel < 0) return std::nullopt;
  unsigned final_index;
  if (final >= 1 && final <= 17) {
    final_index = final - 1;
  } else if (final >= 19 && final <= 29) {
    final_index = final - 2;
  } else {
    return std::nullopt;
  }
  return char32_t(0xAC00 + ((initial - 2) * 21 + unsigned(vowel)) * 28 + final_index);
}

std::optional<char32_t> decode_johab_symbol(unsigned lead, unsigned trail) {
  if (!((lead >= 0xD9 && lead <= 0xDE) || (lead >= 0xE0 && lead <= 0xF9))) return std::nullopt;
  if (!((trail >= 0x31 && trail <= 0x7E) || (trail >= 0x91 && trail <= 0xFE))) return std::nullopt;
  if (lead == 0xDA && trail >= 0xA1 && trail <= 0xD3) return std::nullopt;  // the jamo again
  // The same character as a KS X 1001 (EUC-KR) pair.
  const unsigned t = trail <= 0x7E ? trail - 0x31 : trail - 0x43;
  const unsigned row = ((lead < 0xE0 ? 2 * lead - 434 : 2 * lead - 407) + t / 94 + 0xA1) & 0xFF;
  const char pair[2] = {static_cast<char>(row), static_cast<char>(t % 94 + 0xA1)};
  iconv_t cd = double_byte_descriptor(CodePage::of(SE::EucKr), true);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string utf8;
  if (run_iconv(cd, std::string_view(pair, 2), utf8, kReplacementUtf8, [](std::string_view) { return std::size_t{1}; }))
    return std::nullopt;
  const std::vector<char32_t> cps = utf8_to_code_points(utf8);
  if (cps.empty()) return std::nullopt;
  return cps.front();
}

}  // namespace

std::optional<char32_t> decode_johab(std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x84) return std::nullopt;
  return lead <= 0xD3 ? decode_johab_hangul(lead, trail) : decode_johab_symbol(lead, trail);
}

Decoded decode_bytes(CodePage page, std::string_view bytes) {
  Decoded d;
  if (page.kind == CodePageKind::Johab) {
    // ASCII bytes stand for themselves; a byte from 80 on leads a pair.
    d.text.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size();) {
      const auto lead = static_cast<unsigned char>(bytes[i]);
      if (lead < 0x80) {
        d.text.push_back(static_cast<char>(lead));
        ++i;
        continue;
      }
      if (i + 1 < bytes.size()) {
        if (const auto cp = decode_johab(lead, static_cast<unsigned char>(bytes[i + 1]))) {
          append_utf8(d.text, *cp);
          i += 2;
          continue;
        }
      }
      d.had_errors = true;
      append_utf8(d.text, kReplacement);
      ++i;
    }
    return d;
  }
  if (page.kind == CodePageKind::Standard && bytes.size() >= 2) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      for (char32_t cp : utf8_to_code_points(bytes.substr(3), &d.had_errors)) append_utf8(d.text, cp);
      return d;
    }
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
      append_utf16(bytes.substr(2), bytes[0] == '\xFF', d);
      return d;
    }
  }
  if (const SingleByteTable* t = single_byte_table(page)) {
    d.text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
      // A run of ASCII bytes the page keeps as they are goes over whole.
      std::size_t j = i;
      while (j < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[j]);
        if (b >= 0x80 || t->decode[b] != b) break;
        ++j;
      }
      d.text.append(bytes.data() + i, j - i);
      if (j == bytes.size()) break;
      const char32_t cp = t->decode[static_cast<unsigned char>(bytes[j])];
      if (cp == kUnmapped) {
        d.had_errors = true;
        append_utf8(d.text, kReplacement);
      } else {
        append_utf8(d.text, cp);
      }
      i = j + 1;
    }
    return d;
  }
  iconv_t cd = double_byte_descriptor(page, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    d.had_errors = !bytes.empty();
    return d;
  }
  d.text.reserve(bytes.size() * 2);
  const bool sjis = page.kind == CodePageKind::Standard && page.standard == SE::ShiftJis;
  const bool big5 = page.kind == CodePageKind::Standard && page.standard == SE::Big5;
  const bool gbk = page.kind == CodePageKind::Standard && page.standard == SE::Gbk;
  const auto is_lead = [sjis](unsigned b) { return sjis ? (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) : b >= 0x81 && b <= 0xFE; };
  // An undecodable sequence gives one replacement: a lead byte takes the byte after it
  // along unless that byte is ASCII, which is read again on its own.
  const auto one_byte = [&is_lead](std::string_view rest) {
    return rest.size() >= 2 && is_lead(static_cast<unsigned char>(rest[0])) && static_cast<unsigned char>(rest[1]) >= 0x80
               ? std::size_t{2}
               : std::size_t{1};
  };
  if (!sjis && !big5 && !gbk) {
    d.had_errors = run_iconv(cd, bytes, d.text, kReplacementUtf8, one_byte);
    return d;
  }
  // A byte 80 where a character starts is U+0080 in Shift_JIS, the euro sign in GBK
  // and an error in Big5; the platform's converters read it otherwise. Big5 also takes
  // the pairs of the standard's table that the platform's converter lacks.
  std::size_t from = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x80) {
      d.had_errors = run_iconv(cd, bytes.substr(from, i - from), d.text, kReplacementUtf8, one_byte) || d.had_errors;
      if (sjis || gbk) {
        append_utf8(d.text, sjis ? 0x80 : 0x20AC);
      } else {
        d.text.append(kReplacementUtf8);
        d.had_errors = true;
      }
      from = ++i;
      continue;
    }
    if (big5 && i + 1 < bytes.size()) {
      if (const char32_t extra = big5_pair_missing_from_platform(b, static_cast<unsigned char>(bytes[i + 1]))) {
        d.had_errors = run_iconv(cd, bytes.substr(from, i - from), d.text, kReplacementUtf8, one_byte) || d.had_errors;
        append_utf8(d.text, extra);
        from = i += 2;
        continue;
      }
    }
    const bool lead = is_lead(b);
    if (gbk && lead && i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '9') {
      i += std::min<std::size_t>(4, bytes.size() - i);  // a four-byte sequence
    } else if (lead && i + 1 < bytes.size()) {
      // A lead byte and the byte after it are one character or one error, unless that
      // byte is ASCII outside the trail bytes.
      const auto t = static_cast<unsigned char>(bytes[i + 1]);
      i += t >= 0x80 || (t >= 0x40 && t <= 0x7E) ? 2 : 1;
    } else {
      ++i;
    }
  }
  d.had_errors = run_iconv(cd, bytes.substr(from), d.text, kReplacementUtf8, one_byte) || d.had_errors;
  return d;
}

Encoded encode_bytes(CodePage page, std::string_view text) {
  Encoded e;
  if (const SingleByteTable* t = single_byte_table(page)) {
    bool bad_utf8 = false;
    const std::vector<char32_t> cps = utf8_to_code_points(text, &bad_utf8);
    e.had_errors = bad_utf8;
    e.bytes.reserve(cps.size());
    for (char32_t cp : cps) {
      std::uint8_t byte;
      if (page.kind == CodePageKind::Dos && page.dos == 864 && cp == '%') {
        e.had_errors = true;  // DOS 864 has no byte for the ASCII percent sign
        e.bytes.push_back('?');
      } else if (t->find(cp, byte)) {
        e.bytes.push_back(static_cast<char>(byte));
      } else {
        e.had_errors = true;
        e.bytes.push_back('?');
      }
    }
    return e;
  }
  iconv_t cd = double_byte_descriptor(page, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    e.had_errors = !text.empty();
    return e;
  }
  e.bytes.reserve(text.size());
  const auto skip = [](std::string_view rest) { return utf8_sequence_length(rest, 0); };
  if (page.kind == CodePageKind::Johab) {
    // ASCII as it is; any other character only by a pair that decodes to it again.
    bool bad_utf8 = false;
    for (char32_t cp : utf8_to_code_points(text, &bad_utf8)) {
      if (cp < 0x80) {
        e.bytes.push_back(static_cast<char>(cp));
        continue;
      }
      std::string one, pair;
      append_utf8(one, cp);
      const bool failed = run_iconv(cd, one, pair, "?", skip);
      if (!failed && pair.size() == 2 &&
          decode_johab(static_cast<unsigned char>(pair[0]), static_cast<unsigned char>(pair[1])) == cp) {
        e.bytes += pair;
      } else {
        e.bytes.push_back('?');
        e.had_errors = true;
      }
    }
    e.had_errors = e.had_errors || bad_utf8;
    return e;
  }
  // The euro sign is A3 E1 in Big5, which the platform's converter does not write.
  const bool big5 = page.kind == CodePageKind::Standard && page.standard == SE::Big5;
  auto encode_run = [&](std::string_view run) {
    constexpr std::string_view kEuro = "\xE2\x82\xAC";
    for (std::size_t euro = big5 ? run.find(kEuro) : run.npos; euro != run.npos; euro = run.find(kEuro)) {
      e.had_errors = run_iconv(cd, run.substr(0, euro), e.bytes, "?", skip) || e.had_errors;
      e.bytes += "\xA3\xE1";
      run.remove_prefix(euro + kEuro.size());
    }
    e.had_errors = run_iconv(cd, run, e.bytes, "?", skip) || e.had_errors;
  };
  // The converters pass over the language tags (U+E0000 to U+E007F, UTF-8 F3 A0 80 80
  // to F3 A0 81 BF) without a byte or an error: no page holds them, so each is a "?".
  std::size_t from = 0;
  for (std::size_t at = text.find("\xF3\xA0", 0); at != std::string_view::npos; at = text.find("\xF3\xA0", at + 1)) {
    if (at + 3 >= text.size() || (text[at + 2] != '\x80' && text[at + 2] != '\x81') ||
        (static_cast<unsigned char>(text[at + 3]) & 0xC0) != 0x80)
      continue;
    encode_run(text.substr(from, at - from));
    e.bytes.push_back('?');
    e.had_errors = true;
    from = at + 4;
    at += 3;
  }
  encode_run(text.substr(from));
  if (!e.had_errors && page.kind == CodePageKind::Standard) e.had_errors = refused_by_standard(page.standard, text, e.bytes);
  return e;
}

std::string encode_text(std::string_view text, CodePage page) {
  Encoded whole = encode_bytes(page, text);
  if (!whole.had_errors) return std::move(whole.bytes);
  std::string out;
  out.reserve(text.size() + 6);
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto escape_unit = [&](char32_t unit) {
    out.append("\\U+");
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  };
  for (char32_t cp : utf8_to_code_points(text)) {
    std::string one;
    append_utf8(one, cp);
    Encoded single = encode_bytes(page, one);
    if (!single.had_errors) {
      out.append(single.bytes);
    } else if (cp >= 0x10000) {
      escape_unit(0xD800 + ((cp - 0x10000) >> 10));
      escape_unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      escape_unit(cp);
    }
  }
  return out;
}

namespace {

// Four characters as an unsigned hexadecimal number; the first may be a plus sign.
bool parse_hex4(const std::vector<char32_t>& c, std::size_t at, std::uint16_t& value) {
  unsigned v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const char32_t ch = c[at + k];
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<int>(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
      digit = static_cast<int>(ch - 'A' + 10);
    } else if (ch >= 'a' && ch <= 'f') {
      digit = static_cast<int>(ch - 'a' + 10);
    } else if (ch == '+' && k == 0) {
      continue;
    } else {
      return false;
    }
    v = v * 16 + static_cast<unsigned>(digit);
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}

bool has_prefix(const std::vector<char32_t>& c, std::size_t at, char32_t letter) {
  return c[at] == '\\' && c[at + 1] == letter && c[at + 2] == '+';
}

}  // namespace

std::string decode_mbcs_escapes(std::string_view text) {
  if (text.find("\\M+") == std::string_view::npos) return std::string(text);
  const std::vector<char32_t> c = utf8_to_code_points(text);
  static constexpr CodePage kPages[] = {CodePage::of(SE::ShiftJis), CodePage::of(SE::Big5), CodePage::of(SE::EucKr),
                                        CodePage::johab(), CodePage::of(SE::Gbk)};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < c.size();) {
    std::uint16_t v;
    if (c.size() - i >= 8 && has_prefix(c, i, 'M') && c[i + 3] >= '1' && c[i + 3] <= '5' && parse_hex4(c, i + 4, v)) {
      const char pair[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
      Decoded d = decode_bytes(kPages[c[i + 3] - '1'], std::string_view(pair, 2));
      if (!d.had_errors) {
        out.append(d.text);
        i += 8;
        continue;
      }
    }
    append_utf8(out, c[i]);
    ++i;
  }
  return out;
}

std::string decode_unicode_escapes(std::string_view text) {
  if (text.find("\\U+") == std::string_view::npos) return std::string(text);
  const std::vector<char32_t> c = utf8_to_code_points(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < c.size();) {
    std::uint16_t v;
    if (!(c.size() - i >= 7 && has_prefix(c, i, 'U') && parse_hex4(c, i + 3, v))) {
      append_utf8(out, c[i]);
      ++i;
      continue;
    }
    std::uint16_t w;
    if (v >= 0xD800 && v <= 0xDBFF && c.size() - i >= 14 && has_prefix(c, i + 7, 'U') && parse_hex4(c, i + 10, w) &&
        w >= 0xDC00 && w <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(v) - 0xD800) << 10) + (char32_t(w) - 0xDC00));
      i += 14;
      continue;
    }
    if (v < 0xD800 || v > 0xDFFF) append_utf8(out, v);
    i += 7;  // a lone surrogate is dropped
  }
  return out;
}

}  // namespace dwgforge::io::dxf::code_page
