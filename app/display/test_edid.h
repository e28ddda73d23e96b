#pragma once
// Test helper: a minimal EDID block with a manufacturer id (as the block stores
// it, big-endian; 0x5B0F is "VXO"), a product code, a serial and a monitor name.
#include <algorithm>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> TestEdid(const char* name, uint16_t product, uint16_t manufacturer = 0x5B0F,
                                     uint32_t serial = 0) {
  std::vector<uint8_t> e(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, e.begin());
  e[8] = static_cast<uint8_t>(manufacturer >> 8);
  e[9] = static_cast<uint8_t>(manufacturer & 0xFF);
  e[10] = static_cast<uint8_t>(product & 0xFF);
  e[11] = static_cast<uint8_t>(product >> 8);
  for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<uint8_t>(serial >> (8 * i));
  e[54 + 3] = 0xFC;
  size_t i = 54 + 5;
  for (const char* c = name; *c && i < 54 + 18; ++c) e[i++] = static_cast<uint8_t>(*c);
  if (i < 54 + 18) e[i] = 0x0A;
  return e;
}
