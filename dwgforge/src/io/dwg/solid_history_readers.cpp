#include "io/dwg/solid_history_readers.h"

#include <algorithm>
#include <vector>

#include "acis/acis.h"
#include "io/dwg/surface_records.h"

namespace dwgforge::io::dwg {

SolidHistoryNodeBase read_solid_history_node_base(ObjectBody& in) {
  BitReader& r = in.data;
  SolidHistoryNodeBase b;
  BlockEvalExpression& e = b.eval;
  e.parent_id = r.read_bitlong();
  e.major = r.read_bitlong();
  e.minor = r.read_bitlong();
  e.value_code = r.read_bitshort();
  switch (e.value_code) {
    case 1: e.value = r.read_text(); break;
    case 10: case 11: {
      const double x = r.read_raw_double();
      e.value = BlockEvalPoint{x, r.read_raw_double()};
      break;
    }
    case 40: e.value = r.read_bitdouble(); break;
    case 70: e.value = r.read_bitshort(); break;
    case 90: e.value = r.read_bitlong(); break;
    case 91: e.value = in.handles.read_handle().absolute(in.self); break;
    default: break;
  }
  e.node_id = r.read_bitlong();
  b.major = r.read_bitlong();
  b.minor = r.read_bitlong();
  std::array<double, 16> record{};
  for (double& v : record) v = r.read_bitdouble();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) b.transform[static_cast<std::size_t>(4 * i + j)] = record[static_cast<std::size_t>(4 * j + i)];
  }
  b.color = read_cmc(in);
  b.step_id = r.read_bitlong();
  b.material = in.handles.read_handle().absolute(in.self);
  return b;
}

std::optional<SolidHistoryNode> read_history_brep(ObjectBody& in) {
  if (in.version < DwgVersion::AC1021) return std::nullopt;
  BitReader& r = in.data;
  SolidHistoryBrep brep;
  brep.head.base = read_solid_history_node_base(in);
  brep.head.operation_major = brep.head.base.major;
  brep.head.operation_minor = brep.head.base.minor;
  if (!r.read_bit()) {
    // As in a solid's modeler block, a second flag stands before the format version.
    const std::uint64_t block = r.position();
    r.read_bit();
    const std::int16_t format = r.read_bitshort();
    if (format == 1) {
      // SAT text in blocks, as another producer may write it.
      r.seek_bit(block);
      std::optional<AcisData> text = read_profile_modeler_data(r, in.data_end);
      if (!text) return std::nullopt;
      brep.acis_data = std::move(*text);
    } else {
      // Binary data (format 2), or a format of no known form kept as its bytes as a
      // solid keeps them: the bytes run to the end of the main data (before the
      // string stream).
      const std::uint64_t end = r.string_stream_start().value_or(in.data_end > 0 ? in.data_end - 1 : 0);
      const std::uint64_t at = r.position();
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end > at ? (end - at) / 8 : 0));
      r.read_bytes(bytes.data(), bytes.size());
      const auto parsed = acis::sab::parse_sab(bytes);
      if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) bytes.resize(std::min(bytes.size(), p->end_offset));
      brep.acis_data.is_binary = true;
      brep.acis_data.version = AcisDataVersion::Version2;
      brep.acis_data.sab_data = std::move(bytes);
    }
  }
  if (r.failed() || in.handles.failed()) return std::nullopt;
  SolidHistoryNode node;
  node.kind = SolidHistoryKind::Brep;
  node.record = std::move(brep);
  return node;
}

}  // namespace dwgforge::io::dwg
