#include "db/codepage.h"

#include "db/text_convert.h"

#include <iconv.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace {

const char* KindCharset(int kind) {
  switch (kind) {
    case 1: return "CP1250";
    case 2: return "CP1251";
    case 3: return "CP1252";
    case 4: return "CP1253";
    case 5: return "CP1254";
    case 6: return "CP1255";
    case 7: return "CP1256";
    case 8: return "CP1257";
    case 9: return "CP874";
    case 101: return "CP932";
    case 102: return "CP936";
    case 103: return "CP949";
    default: return kind >= 100 ? "CP950" : nullptr;  // 104 and above: Traditional Chinese
  }
}

// Converts one or two bytes with the platform's converter; 0 when not a character.
int ConvertBytes(const char* charset, const uint8_t* bytes, size_t n, char16_t* code) {
  // Converters are opened on first use and kept for the life of the process.
  struct Cache {
    std::map<std::string, iconv_t> map;
    ~Cache() {
      for (auto& kv : map)
        if (kv.second != reinterpret_cast<iconv_t>(-1)) iconv_close(kv.second);
    }
  };
  static std::mutex mu;
  static Cache cache;
  auto& convs = cache.map;
  std::lock_guard<std::mutex> lock(mu);
  auto it = convs.find(charset);
  if (it == convs.end()) {
    iconv_t cd = iconv_open("UTF-16LE", charset);
    it = convs.emplace(charset, cd).first;
  }
  if (it->second == reinterpret_cast<iconv_t>(-1)) return 0;
  iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(bytes[0]), static_cast<char>(n > 1 ? bytes[1] : 0)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = n, ol = sizeof out;
  if (iconv(it->second, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  // Pages with combining marks (1255) hold a base letter back for a mark that may
  // follow; a character converts alone, so it is taken out at once.
  if (iconv(it->second, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return 0;
  if (sizeof out - ol != 2) return 0;
  *code = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
  return 1;
}

// The user-defined (EUDC) ranges of the double-byte pages, which Windows maps in
// order into the private use area from U+E000 on and the platform's converter
// leaves out. Each range is a run of lead bytes with the same trail bytes; a
// range's codes follow the previous range's.
struct TrailRun {
  uint8_t lo, hi;
};
struct UserRange {
  int kind;
  uint8_t lead_lo, lead_hi;
  TrailRun trails[2];
  char16_t first;
};
constexpr UserRange kUserRanges[] = {
    {101, 0xF0, 0xF9, {{0x40, 0x7E}, {0x80, 0xFC}}, 0xE000},
    {102, 0xAA, 0xAF, {{0xA1, 0xFE}, {0, 0}}, 0xE000},
    {102, 0xF8, 0xFE, {{0xA1, 0xFE}, {0, 0}}, 0xE234},
    {102, 0xA1, 0xA7, {{0x40, 0x7E}, {0x80, 0xA0}}, 0xE4C6},
    {103, 0xC9, 0xC9, {{0xA1, 0xFE}, {0, 0}}, 0xE000},
    {103, 0xFE, 0xFE, {{0xA1, 0xFE}, {0, 0}}, 0xE05E},
    {104, 0xFA, 0xFE, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xE000},
    {104, 0x8E, 0xA0, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xE311},
    {104, 0x81, 0x8D, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xEEB8},
};

bool UserDefined(int kind, uint8_t lead, uint8_t trail, char16_t* code) {
  const int k = kind >= 101 && kind <= 103 ? kind : 104;
  for (const UserRange& r : kUserRanges) {
    if (r.kind != k || lead < r.lead_lo || lead > r.lead_hi) continue;
    int per_lead = 0, at = -1;
    for (const TrailRun& t : r.trails) {
      if (t.hi == 0) continue;
      if (trail >= t.lo && trail <= t.hi) at = per_lead + (trail - t.lo);
      per_lead += t.hi - t.lo + 1;
    }
    if (at < 0) return false;
    *code = static_cast<char16_t>(r.first + (lead - r.lead_lo) * per_lead + at);
    return true;
  }
  return false;
}

// Single bytes of the double-byte pages that Windows gives a code of its own and the
// platform's converter leaves out.
bool ExtraSingleByte(int kind, uint8_t byte, char16_t* code) {
  static const struct {
    int kind;
    uint8_t byte;
    char16_t code;
  } kExtra[] = {{101, 0x80, 0x0080}, {101, 0xA0, 0xF8F0}, {101, 0xFD, 0xF8F1}, {101, 0xFE, 0xF8F2},
                {101, 0xFF, 0xF8F3}, {102, 0xFF, 0xF8F5}, {104, 0xFF, 0xF8F8}};
  const int k = kind >= 101 && kind <= 103 ? kind : 104;
  for (const auto& e : kExtra)
    if (e.kind == k && e.byte == byte) {
      *code = e.code;
      return true;
    }
  return false;
}

// One byte of a page as a character of its own; 0 when it is none.
int ConvertSingle(int kind, const char* charset, uint8_t byte, char16_t* code) {
  return ConvertBytes(charset, &byte, 1, code) || (kind >= 100 && ExtraSingleByte(kind, byte, code));
}

// Page 936 gives the 255 double-byte positions that neither the character set nor a
// user-defined range holds the private use codes from U+E766 on, in the order of
// their bytes. Their list is worked out once from the converter.
bool Gbk936Unassigned(const char* charset, uint8_t lead, uint8_t trail, char16_t* code) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  static std::once_flag once;
  static std::vector<uint16_t> holes;
  std::call_once(once, [&] {
    for (int l = 0x81; l <= 0xFE; ++l)
      for (int t = 0x40; t <= 0xFE; ++t) {
        if (t == 0x7F) continue;
        const uint8_t pair[2] = {uint8_t(l), uint8_t(t)};
        char16_t c;
        if (!ConvertBytes(charset, pair, 2, &c) && !UserDefined(102, pair[0], pair[1], &c))
          holes.push_back(uint16_t(l << 8 | t));
      }
  });
  const auto at = std::lower_bound(holes.begin(), holes.end(), uint16_t(lead << 8 | trail));
  if (at == holes.end() || *at != uint16_t(lead << 8 | trail) || at - holes.begin() >= 255) return false;
  *code = static_cast<char16_t>(0xE766 + (at - holes.begin()));
  return true;
}

// One double-byte character of a page of kind 100 or more; 0 when not a character.
int ConvertPair(int kind, const char* charset, uint8_t lead, uint8_t trail, char16_t* code) {
  const uint8_t pair[2] = {lead, trail};
  return ConvertBytes(charset, pair, 2, code) || UserDefined(kind, lead, trail, code) ||
         (kind == 102 && Gbk936Unassigned(charset, lead, trail, code));
}

// Whether a byte opens a double-byte character of a page of kind 100 or more: some
// trail byte makes a character with it. Worked out once per page.
bool IsLeadByte(int kind, const char* charset, uint8_t byte) {
  static std::mutex mu;
  static std::map<int, std::bitset<256>> leads;
  const int key = kind >= 101 && kind <= 103 ? kind : 104;
  std::lock_guard<std::mutex> lock(mu);
  auto it = leads.find(key);
  if (it == leads.end()) {
    std::bitset<256> set;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      const uint8_t l = static_cast<uint8_t>(lead);
      char16_t code;
      if (ConvertSingle(kind, charset, l, &code)) continue;  // a character of its own
      for (int trail = 1; trail <= 0xFF && !set[size_t(lead)]; ++trail)
        if (ConvertPair(kind, charset, l, static_cast<uint8_t>(trail), &code)) set.set(size_t(lead));
    }
    it = leads.emplace(key, set).first;
  }
  return it->second[byte];
}

}  // namespace

int vdAnsiToWide(const char* text, int len, char16_t* out, int cap) {
  if (cap <= 0) return 0;
  size_t n = 0;
  if (text) {
    const std::string_view in(text, len < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(len)));
    const std::u16string w = vdtext::Utf8ToUtf16(vdLegacyToUtf8(std::string(in)));
    n = vdtext::Utf16Prefix(w, static_cast<size_t>(cap - 1));
    std::memcpy(out, w.data(), n * sizeof(char16_t));
  }
  out[n] = 0;
  return static_cast<int>(n);
}

int vdWideToAnsi(const char16_t* text, int len, char* out, int cap) {
  if (cap <= 0) return 0;
  size_t n = 0;
  if (text) {
    size_t m = 0;
    while (len < 0 ? text[m] != 0 : (m < static_cast<size_t>(len) && text[m] != 0)) ++m;
    const std::string a = vdtext::Utf16ToUtf8(std::u16string_view(text, m));
    n = vdtext::Utf8Prefix(a, static_cast<size_t>(cap - 1));
    std::memcpy(out, a.data(), n);
  }
  out[n] = 0;
  return static_cast<int>(n);
}

size_t vdWideLen(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::u16string vdAnsiToU16(const char* text) {
  return text ? vdtext::Utf8ToUtf16(vdLegacyToUtf8(text)) : std::u16string();
}

std::string vdU16ToAnsi(const std::u16string& text) { return vdtext::Utf16ToUtf8(text); }

std::string vdU16ToAnsiCut(const std::u16string& text, size_t max) {
  std::string a = vdtext::Utf16ToUtf8(text);
  a.resize(vdtext::Utf8Prefix(a, max));
  return a;
}

int vdU16ToAnsiBuffer(const std::u16string& text, char* buf, int size) {
  const std::string a = vdtext::Utf16ToUtf8(text);
  if (size < 1 || !buf) return static_cast<int>(a.size()) + 1;
  std::memset(buf, 0, static_cast<size_t>(size));
  const size_t n = vdtext::Utf8Prefix(a, static_cast<size_t>(size) - 1);
  std::memcpy(buf, a.data(), n);
  return static_cast<int>(n);
}

std::string vdLegacyToUtf8(const std::string& bytes) {
  return vdtext::IsUtf8(bytes) ? bytes : vdtext::Cp1252ToUtf8(bytes);
}

int vdStrICmp(const char* a, const char* b) {
  const std::string p = vdLegacyToUtf8(a ? a : ""), q = vdLegacyToUtf8(b ? b : "");
  size_t i = 0, j = 0;
  while (i < p.size() && j < q.size()) {
    const char32_t x = vdtext::FoldCase(vdtext::NextCodePoint(p, &i));
    const char32_t y = vdtext::FoldCase(vdtext::NextCodePoint(q, &j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < p.size()) return 1;
  if (j < q.size()) return -1;
  return 0;
}

void vdStrCopyN(char* dst, const char* src, size_t max) {
  size_t n = 0;
  if (src) {
    const std::string u = vdLegacyToUtf8(src);
    n = vdtext::Utf8Prefix(u, max);
    if (n) std::memcpy(dst, u.data(), n);
  }
  dst[n] = 0;
}

int vdCodePageChar(int kind, uint8_t lead, uint8_t trail, char16_t* code) {
  if (lead == 0) {
    *code = 0;
    return 1;
  }
  const char* cs = KindCharset(kind);
  if (!cs) return 0;
  if (kind < 100) {
    if (lead < 0x80) {
      *code = lead;
      return 1;
    }
    // A position the page leaves undefined reads as a question mark.
    if (!ConvertBytes(cs, &lead, 1, code)) *code = u'?';
    return 1;
  }
  if (ConvertSingle(kind, cs, lead, code)) return 1;
  return ConvertPair(kind, cs, lead, trail, code);
}

int vdCodePageText(int kind, const char* text, int /*unused*/, char16_t* out) {
  int n = 0;
  const char* cs = KindCharset(kind);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  while (*p) {
    char16_t c;
    if (*p < 0x80) {
      out[n++] = *p++;
      continue;
    }
    if (!cs) { ++p; continue; }
    if (ConvertSingle(kind, cs, *p, &c)) {
      out[n++] = c;
      ++p;
      continue;
    }
    if (kind < 100) {  // undefined in a single-byte page
      out[n++] = u'?';
      ++p;
      continue;
    }
    // A byte that opens no character gives nothing and the text goes on with the
    // next byte; a lead byte takes its trail byte with it, character or not.
    if (!IsLeadByte(kind, cs, *p)) {
      ++p;
      continue;
    }
    if (p[1] == 0) break;  // a lone lead byte before the terminator gives nothing
    if (ConvertPair(kind, cs, p[0], p[1], &c)) out[n++] = c;
    p += 2;
  }
  out[n] = 0;
  return n;
}

int vdCodePageToWide(int table, const char* text, int len, char16_t* out, int cap) {
  if (table <= 0) return vdAnsiToWide(text, len, out, cap);
  std::string tmp = len < 0 ? std::string(text ? text : "") : std::string(text, static_cast<size_t>(len));
  std::u16string buf(tmp.size() + 1, 0);
  int n = vdCodePageText(table, tmp.c_str(), 0, buf.data());
  if (cap <= 0) return 0;
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, buf.data(), sizeof(char16_t) * static_cast<size_t>(n));
  out[n] = 0;
  return n;
}
