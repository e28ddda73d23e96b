// The LZ77 variant of the paged DWG containers (AC1018 and later): literal runs and
// back-references into the output so far, ended by the opcode 0x11.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dwgforge::io::dwg {

// At most `expected` bytes decoded from the stream. Never fails: a damaged or short
// stream gives short or wrong output, never a read outside the input.
std::vector<std::uint8_t> decompress_ac18(const std::uint8_t* input, std::size_t size, std::size_t expected);

// The number of slots of the match table compress_ac18 works with.
inline constexpr std::size_t kAc18HashSlots = 0x8000;

// The stream decompress_ac18 turns back into the first `size` bytes of `input`: a
// literal run of at least four bytes, then matches found through `table` (0x8000
// slots of input positions, reset here, so one table serves many calls) with the
// literals between them, then 0x11 0x00 0x00. Matches reach back less than 0xC000
// bytes and, beyond 0x400 bytes, are at least four bytes long. Input of one to three
// bytes goes out as a run of four, its missing bytes zero.
std::vector<std::uint8_t> compress_ac18(std::int32_t* table, const std::uint8_t* input, std::size_t size);

// The two emitters of the compressor: a match (its literal count, 1..3, in the low
// bits of its first offset byte) and a length above a threshold.
void emit_ac18_match(std::vector<std::uint8_t>& out, std::size_t distance, std::size_t length, std::size_t literals);
void emit_ac18_length(std::vector<std::uint8_t>& out, std::uint8_t base, std::size_t value, std::size_t threshold);

}  // namespace dwgforge::io::dwg
