// The header variables section of an R13-or-later drawing ("AcDb:Header"): its
// framing, and the variables in the fixed order of the format into HeaderVariables.
// The variable reader never fails on its own: a value past the end of the data reads
// as zero and the stream keeps the first error, which the caller asks for afterwards.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "document/header_variables.h"
#include "io/dwg/bit_reader.h"
#include "io/dxf/code_page.h"
#include "model/cad_error.h"
#include "model/dwg_version.h"

namespace dwgforge::io::dwg {

// The streams the variables come from: one bit stream before AC1021; from AC1021 on
// the main stream (texts from its string stream, or from the main stream itself when
// the data carry none) and a separate handle stream.
struct HeaderReader {
  BitReader main;
  std::optional<BitReader> handles;

  // The first read error of any stream, or none.
  std::optional<std::string> stored_error() const;
};

// Where the variable data sit in the section: byte offset and size, or the framing
// error ("Header section too short", "... start sentinel mismatch", ...).
struct HeaderData {
  std::size_t offset = 0;
  std::size_t size = 0;
};
std::variant<HeaderData, CadError> frame_header_section(const std::vector<std::uint8_t>& section, DwgVersion version,
                                                        std::uint8_t maintenance);

// Opens the reader over the framed data (which must outlive it).
HeaderReader open_header_reader(const std::uint8_t* data, std::size_t size, DwgVersion version,
                                io::dxf::code_page::CodePage code_page);

std::int16_t read_header_bit_short(HeaderReader& reader);
bool read_header_bit(HeaderReader& reader);
Handle read_header_handle(HeaderReader& reader);

// Reads every variable the version carries; the ones it does not carry keep the
// values `header` held before.
void read_header_variables(HeaderReader& reader, DwgVersion version, HeaderVariables& header);

// The whole step: framing, reading, and the stored error as a Parse error. On
// success `header` holds the drawing's values; on failure it is left as it was.
std::optional<CadError> read_header_section(const std::vector<std::uint8_t>& section, DwgVersion version,
                                            std::uint8_t maintenance, io::dxf::code_page::CodePage code_page,
                                            HeaderVariables& header);

}  // namespace dwgforge::io::dwg
