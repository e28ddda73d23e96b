// Reading an R11/R12 (AC1009) drawing into the document.
#pragma once
#include <cstdint>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "model/cad_error.h"

namespace dwgforge::io::dwg::r12 {

// The header, the ten tables and the entity sections, through the DXF reader; the
// header variables come from the file's header block. The first failure ends the read.
std::variant<CadDocument, CadError> read_r12_document(const std::vector<std::uint8_t>& data);

}  // namespace dwgforge::io::dwg::r12
