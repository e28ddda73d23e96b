// The check values of DWG files: the 16-bit CRC that closes the file header, the
// classes and header sections, each object record and each page of the object map;
// and the 32-bit checksum of the pages of the paged containers.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace dwgforge::io::dwg {

inline constexpr std::uint16_t kCrcSeed = 0xC0C1;

// The reflected 16-bit CRC of polynomial 0xA001 over the bytes, from the seed, with no
// final exclusive-or.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t seed = kCrcSeed);

// The page checksum of the paged containers: two 16-bit running sums from the seed,
// taken in runs of at most 0x15B0 bytes.
std::uint32_t page_checksum(std::uint32_t seed, const std::uint8_t* data, std::size_t size);

// The 256 bytes that scramble the file header of the paged containers and fill their
// pages to a multiple of 32: a linear congruential generator from 1.
const std::array<std::uint8_t, 256>& header_sequence();

// Masks or unmasks (the same operation) the 0x6C-byte file header of the paged
// container in place: byte i with byte i of the header sequence.
inline constexpr std::size_t kAc18FileHeaderSize = 0x6C;
void mask_ac18_file_header(std::uint8_t* block);

// The common reflected CRC-32 (polynomial 0xEDB88320, inverted before and after) that
// closes the file header of the paged containers.
std::uint32_t crc32_ieee(const std::uint8_t* data, std::size_t size);

}  // namespace dwgforge::io::dwg
