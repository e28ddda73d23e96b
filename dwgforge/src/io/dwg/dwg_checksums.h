// The check values of DWG files: the 16-bit CRC that closes the file header, the
// classes and header sections, each object record and each page of the object map;
// the 32-bit checksum of the pages of the paged containers and the CRC-32 of their
// file header; and the two 64-bit CRCs of the 2007 container.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dwgforge::io::dwg {

inline constexpr std::uint16_t kCrcSeed = 0xC0C1;

// The reflected 16-bit CRC of polynomial 0xA001 over the bytes, from the seed, with no
// final exclusive-or.
std::uint16_t crc16_dwg(const std::uint8_t* data, std::size_t size, std::uint16_t seed = kCrcSeed);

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

// The order in which the 2007 container's 64-bit checks take bytes: in every group
// of eight the four byte pairs reversed (b6 b7 b4 b5 b2 b3 b0 b1); a shorter last
// group of 4 to 7 bytes has its first two pairs swapped, one of 1 to 3 stays.
std::vector<std::uint8_t> checksum_byte_order(const std::uint8_t* data, std::size_t size);

// The two 64-bit register updates, one byte at a time over the bytes as given:
// polynomial 0x42F0E1EBA9EA3693 most significant bit first, and 0xAD93D23594C935A9
// least significant bit first (reflected, 0x95AC9329AC4BC9B5).
std::uint64_t crc64_msb_update(std::uint64_t r, const std::vector<std::uint8_t>& bytes);
std::uint64_t crc64_lsb_update(std::uint64_t r, const std::vector<std::uint8_t>& bytes);

// The 2007 container's checks over bytes in checksum byte order: most significant
// bit first from NOT seed with a final NOT, and least significant bit first from
// NOT seed without one. The header writer passes blocks of 64 bytes; the pages and
// maps pass their own lengths with the seed their count gives.
std::uint64_t crc64_normal(std::uint64_t seed, const std::uint8_t* data, std::size_t size);
std::uint64_t crc64_reflected(std::uint64_t seed, const std::uint8_t* data, std::size_t size);

// The check of the 2007 header data, its last field (bytes 0x108 to 0x10F): bytes
// 0 to 0x107 with eight zero bytes for the field itself, in checksum byte order,
// most significant bit first from the seed 0x039EE765BA56191A. None for fewer than
// 0x110 bytes; bytes past 0x110 are not read.
inline constexpr std::size_t kAc21HeaderDataSize = 0x110;
std::optional<std::uint64_t> ac21_header_data_crc(const std::uint8_t* data, std::size_t size);

}  // namespace dwgforge::io::dwg
