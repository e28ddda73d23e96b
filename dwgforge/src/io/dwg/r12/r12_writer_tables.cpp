// The ten R12 symbol tables as arrays of fixed-size records, each closed by its CRC.
#include <cmath>
#include <cstring>

#include "io/dwg/dwg_checksums.h"
#include "io/dwg/r12/r12_writer.h"
#include "io/dxf/reader/dxf_pair.h"
#include "model/angles.h"

namespace dwgforge::io::dwg::r12 {
namespace {

namespace cp = io::dxf::code_page;


// Whole record sizes in bytes, the two CRC bytes included, in the order of the indexes
// r12_table_index gives. APPID, for example, is 1 flag byte, 32 name bytes, a 2-byte 0xFFFF word
// and 2 CRC bytes: 37. A layout changed in body() needs its size changed here, or encode_r12_table
// refuses the record.
constexpr std::uint16_t kWrittenRecordSize[10] = {45, 41, 198, 191, 153, 109, 253, 37, 324, 43};

// Appends one record's fields to a buffer the caller owns. Only the first error is kept, and
// writing goes on after it, so encode_r12_table must look at error before it uses the bytes.
struct Out {
  std::vector<std::uint8_t>& b;
  cp::CodePage page;
  std::optional<CadError> error;

  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  // A NaN or infinity sets the error but its eight bytes still go in; the record is dropped later
  // because of the error. The bytes are the double's memory as it stands, in the host's byte
  // order.
  void f64(double v) {
    if (!std::isfinite(v) && !error) error = invalid("Non-finite AC1009 table number");
    std::uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    b.insert(b.end(), raw, raw + 8);
  }
};

bool fail(Out& o, CadError e) {
  if (!o.error) o.error = std::move(e);
  return false;
}

std::optional<std::int16_t> check_i16_range(Out& o, std::int64_t v, const char* label) {
  if (v < -32768 || v > 32767) {
    fail(o, invalid("AC1009 " + std::string(label) + " exceeds signed-short range"));
    return std::nullopt;
  }
  return static_cast<std::int16_t>(v);
}

std::optional<std::uint8_t> check_byte_range(Out& o, std::int64_t v, const char* label) {
  if (v < 0 || v > 255) {
    fail(o, invalid("AC1009 " + std::string(label) + " exceeds byte range"));
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(v);
}

// The fallback covers a group that is missing or unreadable: flags "12.5" give 0. A number that
// reads but does not fit the field is an error instead, and then nothing is written.
void put_table_i16(Out& o, const std::vector<DxfGroup>& g, std::int32_t code, std::int32_t fallback, const char* label) {
  if (auto v = check_i16_range(o, group_int(g, code, fallback), label)) o.u16(static_cast<std::uint16_t>(*v));
}
void put_table_byte(Out& o, const std::vector<DxfGroup>& g, std::int32_t code, std::int32_t fallback, const char* label) {
  if (auto v = check_byte_range(o, group_int(g, code, fallback), label)) o.u8(*v);
}
void put_group_real(Out& o, const std::vector<DxfGroup>& g, std::int32_t code, double fallback) {
  o.f64(group_real(g, code, fallback));
}
// Coordinates of one point sit ten codes apart: first 10 with three defaults reads 10, 20 and 30.
// The number of defaults sets how many reals are written.
void put_group_reals(Out& o, const std::vector<DxfGroup>& g, std::int32_t first, std::initializer_list<double> d) {
  std::int32_t code = first;
  for (double v : d) {
    put_group_real(o, g, code, v);
    code += 10;
  }
}
void put_group_angle(Out& o, const std::vector<DxfGroup>& g, std::int32_t code) {
  o.f64(group_real(g, code, 0.0) * kRadiansPerDegree);
}

// The width limits the encoded bytes, not the characters given, and a text of exactly that width
// is stored with no closing zero. Shorter ones are filled up with zeros, so a NUL inside the text
// would look like its end and is refused.
void put_fixed_text(Out& o, std::string_view text, std::size_t width) {
  if (text.find('\0') != std::string_view::npos) {
    fail(o, invalid("Embedded NUL in AC1009 table string"));
    return;
  }
  const std::string bytes = cp::encode_text(text, o.page);
  if (bytes.size() > width) {
    fail(o, invalid("AC1009 table string exceeds " + std::to_string(width) + " encoded bytes: " + std::string(text)));
    return;
  }
  o.b.insert(o.b.end(), bytes.begin(), bytes.end());
  o.b.insert(o.b.end(), width - bytes.size(), 0);
}

std::string_view table_group_text(const std::vector<DxfGroup>& g, std::int32_t code) {
  const DxfGroup* p = first_group(g, code);
  return p == nullptr ? std::string_view() : std::string_view(p->value);
}

// The reals of all 49 groups, read without trimming; none when one is not a number.
std::optional<std::vector<double>> collect_linetype_dashes(const std::vector<DxfGroup>& g) {
  std::vector<double> out;
  for (const DxfGroup& d : g) {
    if (d.code != 49) continue;
    const auto v = io::dxf::parse_real(d.value);
    // No value means failure, while a linetype without 49 groups gives an empty list and is valid.
    // Infinity parses here and is caught by f64 when it is written.
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

bool has_complex_linetype_elements(const std::vector<DxfGroup>& g) {
  for (const DxfGroup& d : g) {
    // Whatever is not "0" after trimming counts as complex, an empty value too.
    if (d.code == 74 && io::dxf::str_trim(d.value) != "0") return true;
  }
  return false;
}

void layer_linetype(Out& o, const std::vector<DxfGroup>& g, const std::vector<std::string>& linetypes) {
  const std::string_view name = table_group_text(g, 6);
  // A layer with no group 6 gets index 0. ByLayer and ByBlock have set numbers and are tried
  // before the list, so a list entry of that name is not reached.
  if (name.empty()) return o.u16(0);
  if (ascii_iequal(name, "BYLAYER")) return o.u16(32767);
  if (ascii_iequal(name, "BYBLOCK")) return o.u16(32766);
  for (std::size_t i = 0; i < linetypes.size(); ++i) {
    // The stored number is the position in this list, so the LTYPE records must stand in the same
    // order. The first of two equal names wins.
    if (!ascii_iequal(linetypes[i], name)) continue;
    if (i > 32767) {
      fail(o, invalid("AC1009 linetype index exceeds 32767"));
      return;
    }
    return o.u16(static_cast<std::uint16_t>(i));
  }
  fail(o, invalid("AC1009 layer references missing linetype " + std::string(name)));
}

// Writes what follows the 35 bytes shared by the tables. The order of the calls is the order in
// the file: swapping two fields keeps the size, so the size check would not notice. Names are
// compared exactly: "Layer" gets past r12_table_index but ends in the last branch.
void body(Out& o, std::string_view table, const std::vector<DxfGroup>& g, std::size_t position,
          const std::vector<std::string>& linetypes) {
  if (table == "BLOCK") {
    const std::int32_t address = group_int(g, 90, 0);
    if (address < 0 || address > 0x3FFFFFFF) {
      fail(o, invalid("AC1009 block offset exceeds 30-bit section address"));
      return;
    }
    // The address takes the low 30 bits and bit 30 is set over it, so address 0 is stored as
    // 0x40000000; the range check above keeps the two apart.
    o.u32(static_cast<std::uint32_t>(address) | 0x40000000u);
    put_table_i16(o, g, 91, static_cast<std::int32_t>(position), "block entity index");
    put_table_i16(o, g, 92, 0, "block secondary flags");
  } else if (table == "LAYER") {
    put_table_i16(o, g, 62, 7, "layer color");
    layer_linetype(o, g, linetypes);
  } else if (table == "STYLE") {
    put_group_real(o, g, 40, 0.0);
    put_group_real(o, g, 41, 1.0);
    put_group_angle(o, g, 50);
    put_table_byte(o, g, 71, 0, "text generation flags");
    put_group_real(o, g, 42, 0.2);
    const std::string_view font = table_group_text(g, 3);
    put_fixed_text(o, font.empty() ? std::string_view("txt") : font, 64);
    put_fixed_text(o, table_group_text(g, 4), 64);
  } else if (table == "LTYPE") {
    put_fixed_text(o, table_group_text(g, 3), 48);
    put_table_byte(o, g, 72, 65, "linetype alignment");
    const auto dashes = collect_linetype_dashes(g);
    if (!dashes) {
      fail(o, invalid("Invalid AC1009 linetype dash"));
      return;
    }
    if (dashes->size() > 12) {
      fail(o, invalid("AC1009 linetypes support at most 12 dashes"));
      return;
    }
    if (has_complex_linetype_elements(g)) {
      fail(o, CadError::make(CadErrorKind::UnsupportedVersion, "Complex linetypes are unavailable in R12 DWG"));
      return;
    }
    o.u8(static_cast<std::uint8_t>(dashes->size()));
    // Minus zero is the start that leaves a sum unchanged: dashes 0.5 and -0.25 give 0.75, and no
    // dashes give -0.0. A readable group 40 takes the place of this sum.
    double length = -0.0;
    for (double d : *dashes) length += std::fabs(d);
    put_group_real(o, g, 40, length);
    for (std::size_t i = 0; i < 12; ++i) o.f64(i < dashes->size() ? (*dashes)[i] : 0.0);
  } else if (table == "VIEW") {
    put_group_real(o, g, 40, 1.0);
    put_group_reals(o, g, 10, {0.0, 0.0});
    put_group_real(o, g, 41, 1.0);
    put_group_reals(o, g, 11, {0.0, 0.0, 1.0});
    put_table_i16(o, g, 90, 0, "view 3D flags");
    put_group_reals(o, g, 12, {0.0, 0.0, 0.0});
    put_table_i16(o, g, 71, 0, "view mode");
    put_group_real(o, g, 42, 50.0);
    put_group_real(o, g, 43, 0.0);
    put_group_real(o, g, 44, 0.0);
    put_group_angle(o, g, 50);
  } else if (table == "UCS") {
    put_group_reals(o, g, 10, {0.0, 0.0, 0.0});
    put_group_reals(o, g, 11, {1.0, 0.0, 0.0});
    put_group_reals(o, g, 12, {0.0, 1.0, 0.0});
  } else if (table == "VPORT") {
    put_group_reals(o, g, 10, {0.0, 0.0});
    put_group_reals(o, g, 11, {1.0, 1.0});
    put_group_reals(o, g, 17, {0.0, 0.0, 0.0});
    put_group_reals(o, g, 16, {0.0, 0.0, 1.0});
    put_group_angle(o, g, 51);
    put_group_real(o, g, 40, 1.0);
    put_group_reals(o, g, 12, {0.0, 0.0});
    put_group_real(o, g, 41, 1.0);
    put_group_real(o, g, 42, 50.0);
    put_group_real(o, g, 43, 0.0);
    put_group_real(o, g, 44, 0.0);
    static constexpr std::int32_t kDefaults[8] = {0, 100, 1, 3, 0, 0, 0, 0};
    for (std::int32_t code = 71; code <= 78; ++code) {
      std::int32_t v = group_int(g, code, kDefaults[code - 71]);
      // Values 1 and 2 change places (1 gives 3 - 1 = 2); the others, the default 3 among them,
      // stay as they are.
      if (code == 74 && (v == 1 || v == 2)) v = 3 - v;
      if (auto s = check_i16_range(o, v, "viewport setting")) o.u16(static_cast<std::uint16_t>(*s));
    }
    put_group_angle(o, g, 50);
    put_group_reals(o, g, 13, {0.0, 0.0});
    put_group_reals(o, g, 14, {0.5, 0.5});
    put_group_reals(o, g, 15, {0.5, 0.5});
  } else if (table == "APPID") {
  } else if (table == "DIMSTYLE") {
    static constexpr std::pair<std::int32_t, double> kReals[15] = {
        {40, 1.0},   {41, 0.18},  {42, 0.0625}, {43, 0.38},  {44, 0.18},  {45, 0.0},  {46, 0.0},  {47, 0.0},
        {48, 0.0},   {140, 0.18}, {141, 0.09},  {142, 0.0},  {143, 25.4}, {144, 1.0}, {145, 0.0}};
    for (const auto& [code, d] : kReals) put_group_real(o, g, code, d);
    static constexpr std::pair<std::int32_t, std::int32_t> kBytes[14] = {
        {71, 0}, {72, 0}, {73, 1}, {74, 1}, {75, 0}, {76, 0}, {77, 0},
        {78, 0}, {170, 0}, {171, 2}, {172, 0}, {173, 0}, {174, 0}, {175, 0}};
    for (const auto& [code, d] : kBytes) put_table_byte(o, g, code, d, "dimension setting");
    put_fixed_text(o, table_group_text(g, 3), 16);
    put_fixed_text(o, table_group_text(g, 4), 16);
    put_fixed_text(o, table_group_text(g, 5), 16);
    put_fixed_text(o, table_group_text(g, 6), 16);
    put_fixed_text(o, table_group_text(g, 7), 66);
    for (std::int32_t code = 176; code <= 178; ++code) put_table_i16(o, g, code, 0, "dimension color");
    put_table_byte(o, g, 288, 0, "dimension cursor placement");
    put_group_real(o, g, 146, 1.0);
    put_group_real(o, g, 147, 0.09);
  } else if (table == "VX") {
    const std::int32_t address = group_int(g, 90, 0);
    // This field is unsigned: 65535 is allowed here, where put_table_i16 would refuse it.
    if (address < 0 || address > 65535) {
      fail(o, invalid("Invalid AC1009 viewport entity address"));
      return;
    }
    o.u16(static_cast<std::uint16_t>(address));
    put_table_i16(o, g, 91, -1, "viewport index");
    put_table_i16(o, g, 92, -1, "previous viewport index");
  } else {
    fail(o, invalid("Unknown AC1009 table layout"));
  }
}

}  // namespace

// Gives either the complete table or the first error, not a part of a table. Each record is built
// in scratch, checked, closed by its CRC and only then added to the result.
std::variant<EncodedTable, CadError> encode_r12_table(std::string_view table, const std::vector<DxfRecord>& entries,
                                                      const std::vector<std::string>& linetype_names,
                                                      std::string_view code_page_name) {
  auto kind = r12_table_index(table);
  if (std::holds_alternative<CadError>(kind)) return invalid("Unknown AC1009 table " + std::string(table));
  const std::size_t k = std::get<std::size_t>(kind);
  // Checked before any record is encoded, so the count is the error reported even when the records
  // are bad too.
  if (entries.size() > 32767) return invalid("AC1009 " + std::string(table) + " table exceeds 32767 records");
  EncodedTable out;
  out.entry_size = kWrittenRecordSize[k];
  out.bytes.reserve(entries.size() * kWrittenRecordSize[k]);
  const cp::CodePage page = cp::code_page_from_name(code_page_name).value_or(cp::CodePage{});
  std::vector<std::uint8_t> scratch;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::vector<DxfGroup>& g = entries[i].groups;
    scratch.clear();
    Out o{scratch, page, std::nullopt};
    if (auto flags = check_byte_range(o, group_int(g, 70, 0), "table flags")) {
      std::uint8_t f = *flags;
      // Bits 0 and 2 change places in the STYLE flags: 1 becomes 4, 4 becomes 1, 5 stays 5. The
      // mask ~0x05 keeps the other bits.
      if (table == "STYLE") f = static_cast<std::uint8_t>((f & ~0x05) | ((f & 1) << 2) | ((f & 4) >> 2));
      o.u8(f);
    }
    if (!o.error) put_fixed_text(o, table_group_text(g, 2), 32);
    if (!o.error) o.u16(0xFFFF);
    if (!o.error) body(o, table, g, i, linetype_names);
    if (o.error) return *o.error;
    // The 2 stands for the CRC not yet added. A layout that disagrees with kWrittenRecordSize
    // stops here, before it could shift the records after it.
    if (scratch.size() + 2 != kWrittenRecordSize[k]) {
      return invalid("AC1009 " + std::string(table) + " layout does not match record size (got " +
                     std::to_string(scratch.size() + 2) + ", expected " + std::to_string(kWrittenRecordSize[k]) + ")");
    }
    // The CRC covers the bytes before it, so it must be the last thing added.
    o.u16(crc16_dwg(scratch.data(), scratch.size(), kCrcSeed));
    out.bytes.insert(out.bytes.end(), scratch.begin(), scratch.end());
  }
  return out;
}

}  // namespace dwgforge::io::dwg::r12
