// Writing an R11/R12 (AC1009) drawing. The document is first written as DXF text;
// the BLOCKS and ENTITIES records of that text become the binary entity records, the
// symbol tables are built from the document's table names, and the header variables
// go to their fixed places in the header block. Sections are framed by 16-byte
// sentinels, every record carries its CRC, and an auxiliary header closes the file.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "io/dwg/r12/r12.h"
#include "model/cad_error.h"

namespace dwgforge::io::dwg::r12 {

using DxfGroup = R12DxfGroup;

// One record of the intermediate DXF text: its kind (group 0), the section it came
// from ("BLOCKS" or "ENTITIES") and its groups in text order.
struct DxfRecord {
  std::string kind;
  std::string section;
  std::vector<DxfGroup> groups;
};

struct SectionRecords {
  std::vector<DxfRecord> entities;
  std::vector<DxfRecord> blocks;
};

// Layers, line types, text styles, block records, dimension styles, application ids;
// a name's position is its R12 table index.
using TableNames = R12TableNames;
TableNames with_defaults(TableNames names);

struct EncodedTable {
  std::uint16_t entry_size = 0;
  std::vector<std::uint8_t> bytes;
};

// Entities start, entities end, blocks start, blocks size, extras start, extras size.
using SectionAddresses = std::array<std::uint32_t, 6>;
using TableRecords = std::array<R12TableDescriptor, 10>;
using TableRecordLists = std::array<std::vector<DxfRecord>, 10>;

// --- records of the DXF text ---------------------------------------------------------
// `skipped`, when given, receives the entities the DXF writer has no form for, by kind.
std::variant<std::string, CadError> write_dxf_to_memory(const CadDocument& document,
                                                        std::map<std::string, std::uint64_t>* skipped = nullptr);
void push_section_record(std::optional<DxfRecord>& open, std::vector<DxfRecord>& entities,
                         std::vector<DxfRecord>& blocks);
SectionRecords read_dxf_section_records(std::string_view bytes, std::string_view code_page_name);

// --- group readers shared by the tables and the entities -----------------------------
// Equal after folding the ASCII letters A-Z; every other byte compares exactly.
bool ascii_iequal(std::string_view a, std::string_view b);
std::int32_t group_int(const std::vector<DxfGroup>& groups, std::int32_t code, std::int32_t fallback);
// The real of the first group with the code; none when missing or not a number.
std::optional<double> group_real_value(const std::vector<DxfGroup>& groups, std::int32_t code);
double group_real(const std::vector<DxfGroup>& groups, std::int32_t code, double fallback);
const DxfGroup* first_group(const std::vector<DxfGroup>& groups, std::int32_t code);

// --- tables -------------------------------------------------------------------------
std::variant<EncodedTable, CadError> encode_r12_table(std::string_view table, const std::vector<DxfRecord>& entries,
                                                      const std::vector<std::string>& linetype_names,
                                                      std::string_view code_page_name);
TableNames collect_table_names(const CadDocument& document);
TableRecordLists build_r12_table_records(const CadDocument& document);
std::variant<std::vector<EncodedTable>, CadError> encode_r12_tables(const TableRecordLists& lists,
                                                                    std::string_view code_page_name);

// --- entities -----------------------------------------------------------------------
std::variant<std::uint16_t, CadError> table_entry_index(const std::vector<std::string>& list, std::string_view name,
                                                        std::uint16_t fallback);
std::variant<std::vector<std::uint8_t>, CadError> encode_r12_extended_data(const std::vector<DxfGroup>& groups,
                                                                           const TableNames& names,
                                                                           io::dxf::code_page::CodePage page);
std::variant<std::vector<std::uint8_t>, CadError> write_r12_entity(const DxfRecord& record, const TableNames& names,
                                                                   std::uint32_t owner_address,
                                                                   std::string_view code_page_name);
// A lightweight polyline (a kind R12 lacks) as the POLYLINE, VERTEX and SEQEND records
// R12 keeps a 2D polyline in; every other record as it is.
std::vector<DxfRecord> expand_lightweight_polylines(std::vector<DxfRecord> records);
std::variant<std::vector<std::uint8_t>, CadError> write_r12_entity_section(const std::vector<DxfRecord>& records,
                                                                           const TableNames& names,
                                                                           std::uint32_t base,
                                                                           std::string_view code_page_name);

// --- header, auxiliary header and the whole file --------------------------------------
inline constexpr std::size_t kR12HeaderImage = 1725;
inline constexpr std::size_t kR12HeaderBlock = 1743;
// Bit 30 of an address into the block section, which counts from the section's start.
inline constexpr std::uint32_t kR12BlockSectionMark = 0x40000000u;
inline constexpr std::size_t kR12AuxHeader = 170;

std::variant<std::vector<std::uint8_t>, CadError> write_r12_header(const CadDocument& document,
                                                                   const SectionAddresses& sections,
                                                                   const TableRecords& tables,
                                                                   const std::array<std::uint16_t, 5>& words,
                                                                   std::uint8_t maintenance_version);
std::vector<std::uint8_t> write_r12_aux_header(const SectionAddresses& sections, const TableRecords& tables,
                                               std::uint64_t handle_seed, std::uint32_t own_offset);

// The whole file image of a document whose version is AC1009; the document is only read.
std::variant<std::vector<std::uint8_t>, CadError> write_r12_document(
    const CadDocument& document, std::map<std::string, std::uint64_t>* skipped = nullptr);

// The sentinels of the sections and tables (begin, end), in the order the file holds them:
// entities, blocks, extras, the ten tables, the auxiliary header.
struct R12Sentinel {
  std::array<std::uint8_t, 16> begin;
  std::array<std::uint8_t, 16> end;
};
const R12Sentinel& r12_section_sentinel(std::size_t section);  // 0 entities, 1 blocks, 2 extras
const R12Sentinel& r12_table_sentinel(std::size_t table);
const R12Sentinel& r12_aux_sentinel();

}  // namespace dwgforge::io::dwg::r12
