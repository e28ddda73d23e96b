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

// The stream decompress_ac18 turns back into the input: greedy matches of three
// bytes or more found through a hash of the next three bytes, back-references up to
// 0x4000 bytes, literal runs between them, the end opcode last. Input shorter than
// four bytes is padded with zeros to four.
std::vector<std::uint8_t> compress_ac18(const std::uint8_t* input, std::size_t size);

}  // namespace dwgforge::io::dwg
