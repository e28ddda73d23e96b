#include "db/codepage.h"

#include <iconv.h>

#include <cstring>
#include <map>
#include <mutex>

#include "base/text.h"

namespace {

char16_t AnsiChar(uint8_t b) {
  // Undefined positions map through as Windows does.
  return static_cast<char16_t>(lumetra::base::Windows1252Char(b));
}

int WideToAnsiChar(char16_t c) { return lumetra::base::Windows1252Byte(c); }

uint8_t FoldAnsi(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<uint8_t>(c - 16);
  if (c == 0xFF) return 0x9F;
  return c;
}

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
  if (sizeof out - ol != 2) return 0;
  *code = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
  return 1;
}

}  // namespace

int vdAnsiToWide(const char* text, int len, char16_t* out, int cap) {
  if (cap <= 0) return 0;
  int n = 0;
  if (text) {
    for (int i = 0; (len < 0 ? text[i] != 0 : i < len) && n < cap - 1; ++i)
      out[n++] = AnsiChar(static_cast<uint8_t>(text[i]));
  }
  out[n] = 0;
  return n;
}

int vdWideToAnsi(const char16_t* text, int len, char* out, int cap) {
  if (cap <= 0) return 0;
  int n = 0;
  if (text) {
    for (int i = 0; (len < 0 ? text[i] != 0 : i < len) && n < cap - 1; ++i) {
      int c = WideToAnsiChar(text[i]);
      out[n++] = static_cast<char>(c < 0 ? '?' : c);
    }
  }
  out[n] = 0;
  return n;
}

size_t vdWideLen(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::u16string vdAnsiToU16(const char* text) {
  std::u16string r;
  if (text)
    for (; *text; ++text) r.push_back(AnsiChar(static_cast<uint8_t>(*text)));
  return r;
}

std::string vdU16ToAnsi(const std::u16string& text) {
  std::string r;
  for (char16_t c : text) {
    int a = WideToAnsiChar(c);
    r.push_back(static_cast<char>(a < 0 ? '?' : a));
  }
  return r;
}

std::string vdAnsiToUtf8(const std::string& ansi) { return lumetra::base::Windows1252ToUtf8(ansi); }

std::string vdUtf8ToAnsi(const std::string& utf8) { return lumetra::base::Utf8ToWindows1252(utf8); }

int vdStrICmp(const char* a, const char* b) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a ? a : "");
  const uint8_t* q = reinterpret_cast<const uint8_t*>(b ? b : "");
  for (;; ++p, ++q) {
    int d = FoldAnsi(*p) - FoldAnsi(*q);
    if (d || !*p) return d;
  }
}

void vdStrCopyN(char* dst, const char* src, size_t max) {
  size_t n = 0;
  if (src)
    while (n < max && src[n]) {
      dst[n] = src[n];
      ++n;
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
    return ConvertBytes(cs, &lead, 1, code);
  }
  if (ConvertBytes(cs, &lead, 1, code)) return 1;
  uint8_t pair[2] = {lead, trail};
  return ConvertBytes(cs, pair, 2, code);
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
    if (ConvertBytes(cs, p, 1, &c)) {
      out[n++] = c;
      ++p;
      continue;
    }
    if (kind < 100) { ++p; continue; }
    if (p[1] == 0) break;  // a lone lead byte before the terminator gives nothing
    if (ConvertBytes(cs, p, 2, &c)) out[n++] = c;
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
