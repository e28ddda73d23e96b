#include "app/cadhost/tools/drawing_style.h"

#include <strings.h>

#include <cstdint>

#include "app/cadhost/drafcore_api.h"

namespace lumetra::cadtools {
namespace {

// Windows-1252 0x80..0x9F; 0 where the code page has no character.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// UTF-8 to UTF-16; broken sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      bool good = i + len <= s.size();
      for (size_t k = 1; good && k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        good = (cc >> 6) == 2;
        v = (v << 6) | (cc & 0x3F);
      }
      if (good) {
        cp = v;
      } else {
        len = 1;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string ToAnsi(const std::string& utf8) {
  std::string out;
  for (char16_t u : Utf8ToUtf16(utf8)) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.push_back(char(u));
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] != 0 && kHigh[k] == u) mapped = char(0x80 + k);
    }
    // A surrogate pair is one character: one '?' for both halves.
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    out.push_back(mapped);
  }
  return out;
}

std::string FromAnsi(const std::string& ansi) {
  std::string out;
  for (char ch : ansi) {
    const unsigned char c = static_cast<unsigned char>(ch);
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsCloudBoundsName(const std::string& name) { return strcasecmp(name.c_str(), "QV3D_CLOUD_BOUNDS") == 0; }

void ShowCurrentLayer(const DrafcoreApi& api, void* drawing) {
  if (!api.CadGetCurLayer || !api.CadLayerGetVisible || !api.CadLayerPutVisible) return;
  void* layer = api.CadGetCurLayer(drawing);
  if (!layer || api.CadLayerGetVisible(layer)) return;
  if (api.CadLayerGetName) {
    char name[256] = {};
    api.CadLayerGetName(layer, name);
    name[255] = 0;
    if (name[0] && IsCloudBoundsName(name)) return;
  }
  api.CadLayerPutVisible(layer, 1);
}

void PrepareDrawStyle(const DrafcoreApi& api, void* drawing) {
  if (api.CadSetCurColor) api.CadSetCurColor(drawing, 256);
  if (api.CadSetCurLweight) api.CadSetCurLweight(drawing, -1);
  ShowCurrentLayer(api, drawing);
}

SavedCurrent UseDrawLayer(const DrafcoreApi& api, void* drawing, const std::string& layerName, int layerColour) {
  SavedCurrent saved;
  if (api.CadGetCurLayer) saved.layer = api.CadGetCurLayer(drawing);
  if (api.CadGetCurColor) saved.colour = api.CadGetCurColor(drawing);
  if (api.CadGetCurLweight) saved.lineweight = api.CadGetCurLweight(drawing);
  const std::string ansi = ToAnsi(layerName);
  void* layer = api.CadGetLayerByName ? api.CadGetLayerByName(drawing, ansi.c_str()) : nullptr;
  if (!layer && api.CadAddLayer) {
    const int colour = layerColour >= 1 && layerColour <= 255 ? layerColour : 7;
    layer = api.CadAddLayer(drawing, ansi.c_str(), colour, 0, -1);
  }
  if (layer && api.CadSetCurLayer) api.CadSetCurLayer(drawing, layer);
  PrepareDrawStyle(api, drawing);
  return saved;
}

void RestoreCurrent(const DrafcoreApi& api, void* drawing, const SavedCurrent& saved) {
  if (saved.layer && api.CadSetCurLayer) api.CadSetCurLayer(drawing, saved.layer);
  if (api.CadSetCurColor) api.CadSetCurColor(drawing, saved.colour);
  if (api.CadSetCurLweight) api.CadSetCurLweight(drawing, saved.lineweight);
}

}  // namespace lumetra::cadtools
