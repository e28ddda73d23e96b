#include "io/dwg/dwg_checksums.h"

#include <algorithm>
#include <array>

namespace dwgforge::io::dwg {
namespace {

constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i);
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
    t[i] = c;
  }
  return t;
}
// kSlices[k][i]: the register after byte i and k zero bytes, so that eight
// bytes are taken in one step (the bytes' effects combine by exclusive or).
constexpr std::array<std::array<std::uint16_t, 256>, 8> make_slices() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  t[0] = make_table();
  for (std::size_t k = 1; k < t.size(); ++k)
    for (unsigned i = 0; i < 256; ++i) t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr std::array<std::array<std::uint16_t, 256>, 8> kSlices = make_slices();

}  // namespace

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t seed) {
  const auto& t = kSlices;
  std::uint16_t crc = seed;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint8_t* b = data + i;
    crc = static_cast<std::uint16_t>(t[7][(crc ^ b[0]) & 0xFF] ^ t[6][((crc >> 8) ^ b[1]) & 0xFF] ^ t[5][b[2]] ^
                                     t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
  }
  for (; i < size; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFF]);
  return crc;
}

std::uint32_t page_checksum(std::uint32_t seed, const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum1 = seed & 0xFFFF;
  std::uint32_t sum2 = seed >> 16;
  while (size > 0) {
    const std::size_t run = std::min<std::size_t>(size, 0x15B0);
    size -= run;
    for (std::size_t i = 0; i < run; ++i) {
      sum1 += *data++;
      sum2 += sum1;
    }
    sum1 %= 0xFFF1;
    sum2 %= 0xFFF1;
  }
  return (sum2 << 16) | (sum1 & 0xFFFF);
}

const std::array<std::uint8_t, 256>& header_sequence() {
  static const std::array<std::uint8_t, 256> seq = [] {
    std::array<std::uint8_t, 256> out{};
    std::uint32_t state = 1;
    for (auto& b : out) {
      state = state * 0x343FDu + 0x269EC3u;
      b = static_cast<std::uint8_t>(state >> 16);
    }
    return out;
  }();
  return seq;
}

void mask_ac18_file_header(std::uint8_t* block) {
  const auto& seq = header_sequence();
  for (std::size_t i = 0; i < kAc18FileHeaderSize; ++i) block[i] ^= seq[i];
}

std::uint32_t crc32_ieee(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
  return ~crc;
}

}  // namespace dwgforge::io::dwg
