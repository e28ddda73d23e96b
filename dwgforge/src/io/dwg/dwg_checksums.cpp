/*
 * Computes the check values and the header scrambling bytes from a pointer and a length, keeping
 * no state between calls except lookup tables. The 16-bit and 64-bit tables are constant
 * expressions; the CRC-32 table and the scrambling sequence are built on first use. The 64-bit
 * checks run in two stages: the bytes are first copied into their checksum order, then fed to a
 * register update. Callers guarantee that the pointers cover the sizes they pass.
 */
#include "io/dwg/dwg_checksums.h"

#include <algorithm>
#include <array>

namespace dwgforge::io::dwg {
namespace {

// Entry i is the register after byte i has been shifted through eight steps from zero; entry 1
// comes out as 0xC0C1.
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
  // Each slice extends the one before by one zero byte, so slice 0 must be filled first and k must
  // ascend.
  for (std::size_t k = 1; k < t.size(); ++k)
    for (unsigned i = 0; i < 256; ++i) t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr std::array<std::array<std::uint16_t, 256>, 8> kSlices = make_slices();

// The byte enters at the end its register shifts out of: msb[1] is 0x42F0E1EBA9EA3693, lsb[0x80]
// is 0x95AC9329AC4BC9B5.
struct Crc64Tables {
  std::array<std::uint64_t, 256> msb{}, lsb{};
  constexpr Crc64Tables() {
    for (std::uint64_t i = 0; i < 256; ++i) {
      std::uint64_t m = i << 56, l = i;
      for (int b = 0; b < 8; ++b) {
        m = (m & (1ull << 63)) != 0 ? (m << 1) ^ 0x42F0E1EBA9EA3693ull : m << 1;
        l = (l & 1) != 0 ? (l >> 1) ^ 0x95AC9329AC4BC9B5ull : l >> 1;
      }
      msb[i] = m;
      lsb[i] = l;
    }
  }
};
constexpr Crc64Tables kCrc64;

}  // namespace

std::uint16_t crc16_dwg(const std::uint8_t* data, std::size_t size, std::uint16_t seed) {
  const auto& t = kSlices;
  std::uint16_t crc = seed;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint8_t* b = data + i;
    // The 16-bit register reaches only the first two bytes. Byte 0 has seven bytes after it and so
    // takes slice 7, byte 7 takes slice 0.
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
    // 0x15B0 (5552) bytes of 0xFF cannot overflow the 32-bit sum2, even from seed halves of
    // 0xFFFF; a longer run could. Bytes 1, 2 from seed 0 give 0x00040003, and no bytes return the
    // seed unreduced.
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
      // Relies on unsigned wraparound; the first state is 0x29E2C0, so the first byte is 0x29.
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

std::vector<std::uint8_t> checksum_byte_order(const std::uint8_t* d, std::size_t n) {
  std::vector<std::uint8_t> out;
  out.reserve(n);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int p : {6, 7, 4, 5, 2, 3, 0, 1}) out.push_back(d[i + p]);
  }
  // Row r orders the r bytes left over: for 13 bytes the last five are taken as 10, 11, 8, 9, 12.
  static constexpr int kLast[8][7] = {{},           {0},             {0, 1},             {0, 1, 2},
                                      {2, 3, 0, 1}, {2, 3, 0, 1, 4}, {2, 3, 0, 1, 4, 5}, {2, 3, 0, 1, 4, 5, 6}};
  const std::size_t r = n - i;
  for (std::size_t k = 0; k < r; ++k) out.push_back(d[i + kLast[r][k]]);
  return out;
}

std::uint64_t crc64_msb_update(std::uint64_t r, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) r = (r << 8) ^ kCrc64.msb[((r >> 56) ^ b) & 0xFF];
  return r;
}

std::uint64_t crc64_lsb_update(std::uint64_t r, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) r = (r >> 8) ^ kCrc64.lsb[(r ^ b) & 0xFF];
  return r;
}

// The inversions cancel between calls, so a result can seed the next block if every earlier block
// is a multiple of eight bytes long.
std::uint64_t crc64_normal(std::uint64_t seed, const std::uint8_t* data, std::size_t size) {
  return ~crc64_msb_update(~seed, checksum_byte_order(data, size));
}

// Without the final NOT, continuing from a result requires passing its complement as the seed.
std::uint64_t crc64_reflected(std::uint64_t seed, const std::uint8_t* data, std::size_t size) {
  return crc64_lsb_update(~seed, checksum_byte_order(data, size));
}

std::optional<std::uint64_t> ac21_header_data_crc(const std::uint8_t* data, std::size_t size) {
  if (size < kAc21HeaderDataSize) return std::nullopt;
  std::array<std::uint8_t, kAc21HeaderDataSize> covered{};
  // The last eight bytes stay zero, so the check already stored in the data does not affect the
  // result.
  std::copy(data, data + 0x108, covered.begin());
  return crc64_normal(0x039EE765BA56191Aull, covered.data(), covered.size());
}

}  // namespace dwgforge::io::dwg
