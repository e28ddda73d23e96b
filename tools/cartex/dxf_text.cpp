#include "tools/cartex/dxf_text.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumetra::cartex {
namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the page leaves undefined.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                      0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// \U+XXXX at j: appends the character and returns true.
bool TakeUnicodeEscape(const std::string& t, size_t& j, std::string& out) {
  if (t[j] != '\\' || j + 6 >= t.size()) return false;
  if ((t[j + 1] != 'U' && t[j + 1] != 'u') || t[j + 2] != '+') return false;
  for (size_t k = j + 3; k <= j + 6; ++k)
    if (!IsHex(t[k])) return false;
  AppendUtf8(out, static_cast<uint32_t>(std::stoul(t.substr(j + 3, 4), nullptr, 16)));
  j += 7;
  return true;
}

// Converts with iconv; an undefined byte becomes U+FFFD. False when the code page
// is not known on this system.
bool IconvToUtf8(const std::string& text, int codePage, std::string& out) {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  char name[32];
  const char* patterns[] = {"CP%d", "WINDOWS-%d"};
  for (const char* p : patterns) {
    std::snprintf(name, sizeof name, p, codePage);
    cd = iconv_open("UTF-8", name);
    if (cd != reinterpret_cast<iconv_t>(-1)) break;
  }
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  char* src = in.data();
  size_t left = in.size();
  out.clear();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      AppendUtf8(out, 0xFFFD);  // an undefined or cut sequence: skip one byte
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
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

std::string DecodeDxfText(const std::string& text, int codePage) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (text.empty() || ascii || codePage == 65001) return text;
  std::string out;
  if (codePage == 1252) {
    // The common case needs no conversion library.
    for (unsigned char c : text) {
      if (c < 0x80) out.push_back(static_cast<char>(c));
      else if (c < 0xA0) AppendUtf8(out, kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : c);
      else AppendUtf8(out, c);
    }
    return out;
  }
  if (!IconvToUtf8(text, codePage, out) || out.empty()) return text;
  return out;
}

std::string UnescapeDxfText(const std::string& t) {
  std::string out;
  for (size_t j = 0; j < t.size();) {
    if (TakeUnicodeEscape(t, j, out)) continue;
    if (t[j] == '%' && j + 2 < t.size() && t[j + 1] == '%') {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[j + 2])));
      switch (c) {
        case 'd': AppendUtf8(out, 0xB0); j += 3; continue;
        case 'p': AppendUtf8(out, 0xB1); j += 3; continue;
        case 'c': AppendUtf8(out, 0xD8); j += 3; continue;
        case '%': out.push_back('%'); j += 3; continue;
        case 'k': case 'o': case 'u': j += 3; continue;
        default: break;
      }
    }
    out.push_back(t[j++]);
  }
  return out;
}

std::string UnescapeDxfXdata(const std::string& t) {
  std::string out;
  for (size_t j = 0; j < t.size();) {
    if (TakeUnicodeEscape(t, j, out)) continue;
    out.push_back(t[j++]);
  }
  return out;
}

std::string ToAnsi(const std::string& utf8) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back('?'); ++i; continue; }
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (s[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) { out.push_back('?'); ++i; continue; }
    i += len;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) { out.push_back(static_cast<char>(cp)); continue; }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
    out.push_back(mapped);
  }
  return out;
}

void AppendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (unsigned char c : text) {
    if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

}  // namespace lumetra::cartex
