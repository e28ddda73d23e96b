// The AutoCAD 2007 (AC1021) container: Reed-Solomon interleaved pages, its own
// compression, and the pages and sections maps that locate the named sections.
// Reading takes the data bytes of every code word and corrects nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "io/dwg/dwg_reader.h"

namespace dwgforge::io::dwg {

// Decodes `length` stream bytes from input[start] into out (out_size bytes bound
// every write). False when a literal run or an instruction would reach past the
// input or a literal run past the output: the stream is malformed. Damaged input
// gives wrong or short output, never a read or write outside the buffers.
bool decompress_ac21(const std::uint8_t* input, std::size_t input_size, std::size_t start, std::size_t length,
                     std::uint8_t* out, std::size_t out_size);

// The data bytes of `blocks` interleaved code words of k data bytes (parity skipped),
// at most data_size of them.
std::vector<std::uint8_t> deinterleave(const std::uint8_t* image, std::size_t image_size, std::size_t blocks,
                                       std::size_t k, std::size_t data_size);

// Where a page's stored bytes lie once coded: the aligned size (the stored size's
// low 32 bits plus 7, modulo 2^32, down to a multiple of 8), the data length (aligned size times
// the repeat factor, 8 to 100,000,007 bytes), its code words of k data bytes and
// their 255-byte coded length; or InvalidFormat "Invalid page buffer size: ...".
struct Ac21PageGeometry {
  std::uint64_t aligned = 0, data_length = 0, blocks = 0, coded_length = 0;
};
std::variant<Ac21PageGeometry, CadError> ac21_page_geometry(std::uint64_t stored, std::uint64_t factor, std::uint64_t k);

std::optional<CadError> read_ac21_file_header(DwgReader& reader, DwgFileHeader& header);
std::variant<std::vector<std::uint8_t>, CadError> read_ac21_section(DwgReader& reader, const SectionDescriptor& section,
                                                                   const DwgFileHeader& header);

}  // namespace dwgforge::io::dwg
