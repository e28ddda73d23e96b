// An R12 drawing read through DXF: header, tables and entity sections become DXF
// records, the records one DXF text, and the DXF reader builds the document.
#include "io/dwg/r12/r12_road.h"

#include "entities/entity.h"
#include "io/dwg/r12/r12.h"
#include "io/dxf/reader/dxf_reader.h"

namespace dwgforge::io::dwg::r12 {

// Works in stages that each need the one before. The header gives the positions, sizes and code
// page; a first pass over the tables gathers names, and a second decodes their records in full.
// The entity sections then turn table indices into names, and the collected records are joined
// into one text for the DXF reader. The header's own variables and version are set on the finished
// document last.
std::variant<CadDocument, CadError> read_r12_document(const std::vector<std::uint8_t>& data) {
  auto head = read_r12_file_header(data);
  if (auto* e = std::get_if<CadError>(&head)) return *e;
  const R12FileHeader& header = std::get<R12FileHeader>(head);
  const std::string& page_name = header.header.dwgcodepage;
  const auto page = io::dxf::code_page::code_page_from_name(page_name);

  // Names first: a layer names its linetype by the linetype table's order.
  std::array<std::vector<R12DxfRecord>, 10> tables;
  // LAYER is table 1 and LTYPE table 3, so one pass in table order would meet linetype indices
  // before their names. This pass takes only names; CRCs and the other fields are checked in the
  // second.
  for (std::size_t t = 0; t < kR12Tables.size(); ++t) {
    const R12TableDescriptor& d = header.tables[t];
    auto bytes = slice_r12_table(data, d, t);
    if (auto* e = std::get_if<CadError>(&bytes)) return *e;
    // 37 bytes hold the flags, a 32-byte name, a 16-bit word and the CRC, so the name lies inside
    // its record.
    if (d.record_count != 0 && d.record_size < 37) {
      return invalid("Invalid AC1009 " + std::string(kR12Tables[t]) + " record size");
    }
    const auto& b = std::get<std::vector<std::uint8_t>>(bytes);
    // Size 0 gets here only with a count of 0, when b is empty; the 1 keeps the loop's step from
    // being zero.
    const std::size_t size = d.record_size == 0 ? 1 : d.record_size;
    for (std::size_t at = 0; at + size <= b.size(); at += size) {
      std::size_t len = 0;
      while (len < 32 && at + 1 + len < b.size() && b[at + 1 + len] != 0) ++len;
      R12DxfRecord r;
      r.type_name = std::string(kR12Tables[t]);
      r.push_text(2, decode_r12_bytes(page, std::string_view(reinterpret_cast<const char*>(b.data() + at + 1), len)));
      tables[t].push_back(std::move(r));
    }
  }
  const R12TableNames first = collect_r12_table_names(tables);
  for (std::size_t t = 0; t < kR12Tables.size(); ++t) {
    const R12TableDescriptor& d = header.tables[t];
    auto bytes = slice_r12_table(data, d, t);
    if (auto* e = std::get_if<CadError>(&bytes)) return *e;
    const auto& b = std::get<std::vector<std::uint8_t>>(bytes);
    auto records = read_r12_table(kR12Tables[t], b.data(), b.size(), d.record_size, d.record_count,
                                  first.linetypes, page_name);
    if (auto* e = std::get_if<CadError>(&records)) return *e;
    // The full records replace the name-only ones from the first pass.
    tables[t] = std::move(std::get<std::vector<R12DxfRecord>>(records));
  }
  R12TableNames names = collect_r12_table_names(tables);
  // Has to run before the entity sections are read: in a drawing without tables, layer index 0
  // then resolves to "0".
  ensure_r12_table_name_defaults(names);

  const std::uint32_t entity_size =
      header.entities_end >= header.entities_start ? header.entities_end - header.entities_start : 0;
  auto entities = read_r12_entity_section(data, header.entities_start, entity_size, r12_entity_frame(), names,
                                          page_name);
  if (auto* e = std::get_if<CadError>(&entities)) return *e;
  std::vector<R12DxfRecord> entity_records = std::move(std::get<std::vector<R12DxfRecord>>(entities));
  std::vector<R12DxfRecord> block_records;
  if (header.blocks_size != 0) {
    auto blocks = read_r12_entity_section(data, header.blocks_start, header.blocks_size, r12_block_frame(), names,
                                          page_name);
    if (auto* e = std::get_if<CadError>(&blocks)) return *e;
    block_records = std::move(std::get<std::vector<R12DxfRecord>>(blocks));
  }
  if (header.extras_size != 0) {
    auto extras = read_r12_entity_section(data, header.extras_start, header.extras_size, r12_extra_frame(), names,
                                          page_name);
    if (auto* e = std::get_if<CadError>(&extras)) return *e;
    // Extras join the entity list after the main section's records, so both end up in the same DXF
    // section.
    for (auto& r : std::get<std::vector<R12DxfRecord>>(extras)) entity_records.push_back(std::move(r));
  }

  std::string text = r12_records_to_dxf_text(entity_records, block_records, tables);
  // The text now carries what these records held, so their contents are dropped before the DXF
  // reader builds the document.
  entity_records = {};
  block_records = {};
  // One entry per 300 bytes of text, at least 16: 30000 bytes give 100. It is computed before the
  // text is moved away.
  const std::uint64_t hint = std::max<std::uint64_t>(16, text.size() / 300);
  auto stream = io::dxf::open_dxf_stream(std::move(text));
  if (auto* e = std::get_if<CadError>(&stream)) return *e;
  auto& s = std::get<io::dxf::DxfStream>(stream);
  s.capacity_hint = hint;
  auto read = io::dxf::read_dxf_document(std::move(s));
  if (auto* e = std::get_if<CadError>(&read)) return *e;
  CadDocument doc = std::move(std::get<io::dxf::DxfReadResult>(read).document);
  // Replaces the header the DXF reader produced, so it must follow the read.
  doc.header = header.header;
  doc.version = DwgVersion::AC1009;
  doc.source_version = DwgVersion::AC1009;
  doc.maintenance_version = header.maintenance_version;
  return doc;
}

}  // namespace dwgforge::io::dwg::r12
