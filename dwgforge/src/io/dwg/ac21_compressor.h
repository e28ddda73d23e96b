// The compression of the AutoCAD 2007 (AC1021) container: an LZ77 variant whose
// literal bytes are stored in a shuffled order, with no header, terminator or check
// (the container gives both sizes). Decoding is decompress_ac21 (ac21_container.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dwgforge::io::dwg {

// Entry [n][k]: the stream index, within a remainder of n (1..31) literal bytes, of
// output byte k. Rows are zero past their length; row 0 is all zero. A 32-byte block
// of literals holds its four 8-byte groups in reverse order.
const std::array<std::array<std::uint8_t, 32>, 32>& ac21_literal_order();

// The stream of `data` (which decompress_ac21 turns back into it). It never fails
// and does not decide whether compression pays: the writer compares the sizes.
std::vector<std::uint8_t> compress_ac21(const std::uint8_t* data, std::size_t size);

}  // namespace dwgforge::io::dwg
