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

}  // namespace dwgforge::io::dwg
