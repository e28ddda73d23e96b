// Reading R11/R12 (AC1009) drawings. The file is a fixed header block, ten tables of
// fixed-size records and up to three sections of variable-length entity records. The
// records are turned into DXF names and groups, written as one DXF text and read by
// the DXF reader, so one set of entity rules serves both formats.
#pragma once
#include <algorithm>
#include <array>
#include <optional>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "document/header_variables.h"
#include "io/dxf/code_page.h"
#include "model/cad_error.h"

namespace dwgforge::io::dwg::r12 {

// The error of a file that breaks the R12 layout.
inline CadError invalid(std::string text) { return CadError::make(CadErrorKind::InvalidFormat, std::move(text)); }

// One DXF group: its code and the value in the text form it has in DXF.
struct R12DxfGroup {
  std::int32_t code = 0;
  std::string value;
};

// One entity or table record as DXF: its name and its groups in order.
struct R12DxfRecord {
  std::string type_name;
  std::vector<R12DxfGroup> groups;

  void push_text(std::int32_t code, std::string text) { groups.push_back({code, std::move(text)}); }
  void push_int(std::int32_t code, std::int64_t value) { groups.push_back({code, std::to_string(value)}); }
  void push_real(std::int32_t code, double value);
  void push_linetype(std::string text) { push_text(6, std::move(text)); }
};

// The shortest decimal text that reads back to the same double, without exponent.
std::string real_text(double value);

struct R12TableDescriptor {
  std::uint16_t record_size = 0;
  std::uint16_t record_count = 0;
  std::uint16_t flags = 0;
  std::uint32_t address = 0;
};

// The fixed order of the tables, everywhere in an R12 file.
inline constexpr std::array<std::string_view, 10> kR12Tables = {"BLOCK", "LAYER", "STYLE",    "LTYPE", "VIEW",
                                                                "UCS",   "VPORT", "APPID",    "DIMSTYLE", "VX"};
// Offsets of the ten table descriptors in the file header, in that order.
inline constexpr std::array<std::uint32_t, 10> kR12TableDescriptorAt = {44, 54, 64, 74, 84, 1007, 1280, 1298, 1314, 1695};

struct R12FileHeader {
  HeaderVariables header;
  std::vector<std::uint8_t> raw_header;
  std::uint32_t entities_start = 0, entities_end = 0;
  std::uint32_t blocks_start = 0, blocks_size = 0;
  std::uint32_t extras_start = 0, extras_size = 0;
  std::array<R12TableDescriptor, 10> tables{};
  std::array<std::uint16_t, 5> aux_values{};
  std::uint16_t variable_count = 0;
  std::uint8_t maintenance_version = 0;
};

// The names by which table indexes in records become names.
struct R12TableNames {
  std::vector<std::string> layers, linetypes, text_styles, blocks, dim_styles, app_ids;
};

std::variant<R12FileHeader, CadError> read_r12_file_header(const std::vector<std::uint8_t>& data);

// The section bounds, the ten table descriptors, the header variables and the five
// fixed words of a header image of at least 1725 bytes, read through the same
// cursor and field list the writer fills (count 204 or 205). The section sizes
// come as stored, their top bits included.
std::optional<CadError> read_r12_header_fields(const std::uint8_t* image, std::uint16_t count, R12FileHeader& out);

// Position 0..9 of a table name (ASCII case ignored).
std::variant<std::size_t, CadError> r12_table_index(std::string_view name);

// The bytes of one table's records.
std::variant<std::vector<std::uint8_t>, CadError> slice_r12_table(const std::vector<std::uint8_t>& data,
                                                                  const R12TableDescriptor& table,
                                                                  std::size_t position);

std::variant<std::vector<R12DxfRecord>, CadError> read_r12_table(std::string_view table, const std::uint8_t* bytes,
                                                                 std::size_t size, std::uint16_t record_size,
                                                                 std::uint16_t record_count,
                                                                 const std::vector<std::string>& linetypes,
                                                                 std::string_view code_page_name);

// Name lists from table records (group 2 of each, in order, per table type); empty
// lists keep no entry until ensure_r12_table_name_defaults fills them. The reader's
// records and the writer's alike: both keep their groups as codes and texts.
template <typename Record>
R12TableNames collect_r12_table_names(const std::array<std::vector<Record>, 10>& tables) {
  auto names_of = [](const std::vector<Record>& records) {
    std::vector<std::string> list;
    list.reserve(records.size());
    for (const Record& r : records) {
      const auto g = std::find_if(r.groups.begin(), r.groups.end(), [](const auto& x) { return x.code == 2; });
      list.push_back(g == r.groups.end() ? std::string() : g->value);
    }
    return list;
  };
  R12TableNames names;
  names.blocks = names_of(tables[0]);
  names.layers = names_of(tables[1]);
  names.text_styles = names_of(tables[2]);
  names.linetypes = names_of(tables[3]);
  names.app_ids = names_of(tables[7]);
  names.dim_styles = names_of(tables[8]);
  return names;
}
void ensure_r12_table_name_defaults(R12TableNames& names);

struct R12SectionFrame {
  std::uint64_t prelude = 0;
  std::array<std::uint8_t, 16> start{};
  std::array<std::uint8_t, 16> end{};
};
const R12SectionFrame& r12_entity_frame();
const R12SectionFrame& r12_block_frame();
const R12SectionFrame& r12_extra_frame();

std::variant<std::vector<R12DxfRecord>, CadError> read_r12_entity_section(const std::vector<std::uint8_t>& data,
                                                                          std::uint32_t field_start,
                                                                          std::uint32_t content_size,
                                                                          const R12SectionFrame& frame,
                                                                          const R12TableNames& names,
                                                                          std::string_view code_page_name);

std::string r12_records_to_dxf_text(const std::vector<R12DxfRecord>& entities,
                                    const std::vector<R12DxfRecord>& blocks,
                                    const std::array<std::vector<R12DxfRecord>, 10>& tables);

}  // namespace dwgforge::io::dwg::r12

namespace dwgforge::io::dwg::r12 {

// Little-endian reads over one record body; the first read past the end sets the
// error (with the given text) and every later read gives 0.
struct R12ByteCursor {
  const std::uint8_t* p = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  const char* truncated = "";
  std::optional<CadError> error;

  bool take(std::size_t n) {
    if (error) return false;
    if (pos > size || n > size - pos) {
      error = CadError::make(CadErrorKind::InvalidFormat, truncated);
      return false;
    }
    return true;
  }
  std::uint8_t u8() { return take(1) ? p[pos++] : 0; }
  std::uint16_t u16() {
    if (!take(2)) return 0;
    const auto v = static_cast<std::uint16_t>(p[pos] | (p[pos + 1] << 8));
    pos += 2;
    return v;
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  double raw_f64() {
    if (!take(8)) return 0;
    double d;
    std::memcpy(&d, p + pos, 8);
    pos += 8;
    return d;
  }
};

// Bytes of a drawing text in its code page (none: already UTF-8) as UTF-8.
std::string decode_r12_bytes(const std::optional<io::dxf::code_page::CodePage>& page, std::string_view bytes);

}  // namespace dwgforge::io::dwg::r12
