/*
 * Loads and stores integers, doubles and floats one byte at a time by shifting, with the wider
 * reads built on the narrower ones, so p needs no alignment.
 */
#pragma once
// Little-endian fields of the binary files the suite reads and writes,
// independent of the host's byte order.
#include <cstdint>
#include <cstring>

namespace lumetra::pg {

inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The cast comes before the shift because a uint16_t promotes to int, where a high half of 0x8000
// or more shifted by 16 would not fit. Bytes 78 56 34 12 give 0x12345678.
inline uint32_t GetLe32(const uint8_t* p) { return GetLe16(p) | static_cast<uint32_t>(GetLe16(p + 2)) << 16; }
inline uint64_t GetLe64(const uint8_t* p) { return GetLe32(p) | static_cast<uint64_t>(GetLe32(p + 4)) << 32; }
inline double GetLeDouble(const uint8_t* p) {
  const uint64_t bits = GetLe64(p);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLeDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutLe64(p, bits);
}
inline void PutLeFloat(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutLe32(p, bits);
}

}  // namespace lumetra::pg
