// The "AcDb:SummaryInfo" section: eight texts, 24 bytes of times, then the custom
// properties. A short or damaged section gives empty texts, never an error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/summary_info.h"
#include "io/dxf/code_page.h"

namespace dwgforge::io::dwg {

// One text at `at` (a 16-bit length, then bytes in the code page or UTF-16 units);
// moves `at` past what it took.
std::string read_summary_text(const std::vector<std::uint8_t>& bytes, std::size_t& at, bool utf16,
                              io::dxf::code_page::CodePage code_page);

SummaryInfo read_summary_info(const std::vector<std::uint8_t>& bytes, bool utf16,
                              io::dxf::code_page::CodePage code_page);

}  // namespace dwgforge::io::dwg
