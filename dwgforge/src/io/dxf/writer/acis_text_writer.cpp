#include "io/dxf/writer/acis_text_writer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "acis/acis.h"
#include "io/dxf/reader/shape_entity_readers.h"

namespace dwgforge::io::dxf {

void write_acis_text_lines(PairWriter& out, const AcisData& data) {
  std::string sat = data.sat_data;
  if (sat.empty() && !data.sab_data.empty()) {
    const auto parsed = acis::sab::parse_sab(data.sab_data);
    if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) sat = acis::writer::write_sat(p->document);
  }
  if (sat.empty()) return;
  sat = acis::normalize_sat_text(sat) + "End-of-ACIS-data";
  const std::string text = acis_text_cipher(sat);
  constexpr std::size_t kChunk = 255;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    out.text(1, line.substr(0, kChunk));
    for (std::size_t at = kChunk; at < line.size(); at += kChunk) out.text(3, line.substr(at, kChunk));
    if (end == text.size()) break;
    start = end + 1;
  }
}

}  // namespace dwgforge::io::dxf
