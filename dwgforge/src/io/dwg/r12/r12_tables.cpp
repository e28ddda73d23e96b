// The ten R12 tables: runs of fixed-size records, each closed by its CRC, turned into
// DXF table records; and the name lists by which entity records name their layer,
// linetype, style, block, dimension style and application.
#include <cmath>
#include <cstring>

#include "io/dwg/dwg_checksums.h"
#include "io/dwg/r12/r12.h"
#include "model/angles.h"

namespace dwgforge::io::dwg::r12 {
namespace {

namespace cp = io::dxf::code_page;


// Decodes tables by position: one index selects the name in kR12Tables, the record size here and
// the field layout in read_fields. A caller cuts out a table's bytes with slice_r12_table and
// passes them to read_r12_table, which checks size and CRC before a TableCursor walks each record
// and appends DXF groups to it. The sizes include the 2-byte CRC, and a layout must use up the
// rest exactly, so a size and its layout have to change together.
constexpr std::uint16_t kRecordSize[10] = {45, 41, 198, 191, 153, 109, 253, 37, 324, 43};

// Reading state over one record body; the first failure sticks and ends the record.
struct TableCursor : R12ByteCursor {
  std::optional<cp::CodePage> page;
  // Not owned; the record must outlive the cursor.
  R12DxfRecord* rec = nullptr;

  TableCursor(const std::uint8_t* bytes, std::size_t n, std::optional<cp::CodePage> code_page, R12DxfRecord* record)
      : R12ByteCursor{bytes, n, 0, "Truncated AC1009 table record", std::nullopt}, page(code_page), rec(record) {}
  std::uint8_t read_u8() { return u8(); }
  std::uint16_t read_u16() { return u16(); }
  std::uint32_t read_u32() { return u32(); }
  // NaN and infinity become an error here, so they never reach the DXF text as a number.
  double read_f64() {
    const double d = raw_f64();
    if (!error && !std::isfinite(d)) {
      error = invalid("Non-finite AC1009 table number");
      return 0;
    }
    return d;
  }
  // Uses up all n bytes, but the text ends at the first NUL and whatever follows it is ignored. A
  // field without a NUL keeps its full n bytes. The code page is applied before the Unicode
  // escapes are decoded.
  std::string read_text(std::size_t n) {
    if (!take(n)) return {};
    std::size_t len = 0;
    while (len < n && p[pos + len] != 0) ++len;
    std::string s = decode_r12_bytes(page, std::string_view(reinterpret_cast<const char*>(p + pos), len));
    pos += n;
    return cp::decode_unicode_escapes(s);
  }
  void real(std::int32_t code) {
    const double d = read_f64();
    if (!error) rec->push_real(code, d);
  }
  // Coordinates of one point lie 10 codes apart: reals(11, 3) writes groups 11, 21 and 31.
  void reals(std::int32_t code, int count) {
    for (int i = 0; i < count; ++i) real(code + 10 * i);
  }
  // Stored in radians, written in degrees: 3.14159... becomes 180.
  void angle(std::int32_t code) {
    const double d = read_f64();
    if (!error) rec->push_real(code, d * kDegreesPerRadian);
  }
  // Signed, so 0xFFFF is written as -1.
  void short16(std::int32_t code) {
    const auto v = static_cast<std::int16_t>(read_u16());
    if (!error) rec->push_int(code, v);
  }
  void byte(std::int32_t code) {
    const std::uint8_t v = read_u8();
    if (!error) rec->push_int(code, v);
  }
  void text(std::size_t n, std::int32_t code) {
    std::string s = read_text(n);
    if (!error) rec->push_text(code, std::move(s));
  }
};

// Starts at byte 35, after the flags, name and 16-bit word. The calls follow the stored byte
// order, so moving one shifts every field after it. An error set on the cursor is reported by the
// caller.
void read_fields(std::size_t table, TableCursor& c, const std::vector<std::string>& linetypes) {
  R12DxfRecord& r = *c.rec;
  switch (table) {
    case 1: {  // LAYER
      c.short16(62);
      const auto index = static_cast<std::int16_t>(c.read_u16());
      if (c.error) break;
      // The special values are tested first; other indices count from 0 in the linetype table, so
      // with two linetypes only 0 and 1 are valid.
      if (index == 32766 || index == -2) {
        r.push_linetype("BYBLOCK");
      } else if (index == 32767 || index == -1) {
        r.push_linetype("BYLAYER");
      } else if (index >= 0 && static_cast<std::size_t>(index) < linetypes.size()) {
        r.push_linetype(linetypes[static_cast<std::size_t>(index)]);
      } else {
        c.error = invalid("Invalid AC1009 linetype index " + std::to_string(index));
      }
      break;
    }
    case 2:  // STYLE
      c.real(40);
      c.real(41);
      c.angle(50);
      c.byte(71);
      c.real(42);
      c.text(64, 3);
      c.text(64, 4);
      break;
    case 3: {  // LTYPE
      c.text(48, 3);
      c.byte(72);
      const std::uint8_t n = c.read_u8();
      if (c.error) break;
      // The record has room for twelve dashes, whatever its count says.
      if (n > 12) {
        c.error = invalid("Invalid AC1009 linetype dash count");
        break;
      }
      r.push_int(73, n);
      c.real(40);
      // All twelve slots are read to keep the position right, but only the first n become groups.
      // An unused slot must still hold a finite number.
      for (int i = 0; i < 12; ++i) {
        const double d = c.read_f64();
        if (!c.error && i < n) r.push_real(49, d);
      }
      break;
    }
    case 4:  // VIEW
      c.real(40);
      c.reals(10, 2);
      c.real(41);
      c.reals(11, 3);
      c.short16(90);
      c.reals(12, 3);
      c.short16(71);
      c.real(42);
      c.real(43);
      c.real(44);
      c.angle(50);
      break;
    case 5:  // UCS
      c.reals(10, 3);
      c.reals(11, 3);
      c.reals(12, 3);
      break;
    case 6: {  // VPORT
      c.reals(10, 2);
      c.reals(11, 2);
      c.reals(17, 3);
      c.reals(16, 3);
      c.angle(51);
      c.real(40);
      c.reals(12, 2);
      c.real(41);
      c.real(42);
      c.real(43);
      c.real(44);
      for (std::int32_t code = 71; code <= 78; ++code) {
        auto v = static_cast<std::int16_t>(c.read_u16());
        if (c.error) break;
        // 3 - v exchanges 1 and 2; other values pass unchanged.
        if (code == 74 && (v == 1 || v == 2)) v = static_cast<std::int16_t>(3 - v);
        r.push_int(code, v);
      }
      c.angle(50);
      c.reals(13, 2);
      c.reals(14, 2);
      c.reals(15, 2);
      break;
    }
    case 7: break;  // APPID
    case 8:         // DIMSTYLE
      // The DIMSTYLE fields add up to 120 + 14 + 130 + 6 + 1 + 16 = 287 bytes; with the 35 before
      // them and the CRC that makes 324.
      for (std::int32_t code : {40, 41, 42, 43, 44, 45, 46, 47, 48, 140, 141, 142, 143, 144, 145}) c.real(code);
      for (std::int32_t code : {71, 72, 73, 74, 75, 76, 77, 78, 170, 171, 172, 173, 174, 175}) c.byte(code);
      c.text(16, 3);
      c.text(16, 4);
      c.text(16, 5);
      c.text(16, 6);
      c.text(66, 7);
      c.short16(176);
      c.short16(177);
      c.short16(178);
      c.byte(288);
      c.real(146);
      c.real(147);
      break;
    default: {  // BLOCK (a 32-bit first value) and VX (16-bit)
      // Kept unsigned: 0xFFFFFFFF in a BLOCK record is written as 4294967295.
      const std::uint32_t v = table == 0 ? c.read_u32() : c.read_u16();
      if (!c.error) r.push_int(90, v);
      c.short16(91);
      c.short16(92);
      break;
    }
  }
}

// Same order as the lists in ensure_r12_table_name_defaults.
const char* const kListDefaults[6] = {"0", "CONTINUOUS", "STANDARD", "*MODEL_SPACE", "STANDARD", "ACAD"};

}  // namespace

// Ignores ASCII case in the given name, so "layer" finds table 1. Only that side is raised to
// upper case, so the entries of kR12Tables must be upper case already.
std::variant<std::size_t, CadError> r12_table_index(std::string_view name) {
  for (std::size_t i = 0; i < kR12Tables.size(); ++i) {
    const std::string_view t = kR12Tables[i];
    if (t.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < t.size() && same; ++k) {
      char c = name[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == t[k];
    }
    if (same) return i;
  }
  return invalid("Unknown AC1009 table " + std::string(name));
}

std::variant<std::vector<std::uint8_t>, CadError> slice_r12_table(const std::vector<std::uint8_t>& data,
                                                                  const R12TableDescriptor& table, std::size_t) {
  // Comes before the address checks, so an empty table may carry any address or record size.
  if (table.record_count == 0) return std::vector<std::uint8_t>{};
  if (table.address < 16) return invalid("AC1009 table begins before file");
  const std::uint64_t end =
      static_cast<std::uint64_t>(table.address) + static_cast<std::uint64_t>(table.record_size) * table.record_count;
  if (end > data.size()) return invalid("AC1009 table exceeds file bounds");
  return std::vector<std::uint8_t>(data.begin() + table.address, data.begin() + static_cast<std::ptrdiff_t>(end));
}

// Returns every record or an error; one bad record discards the whole table. The linetypes are
// used only for LAYER records, which store an index instead of a name.
std::variant<std::vector<R12DxfRecord>, CadError> read_r12_table(std::string_view table, const std::uint8_t* bytes,
                                                                 std::size_t size, std::uint16_t record_size,
                                                                 std::uint16_t record_count,
                                                                 const std::vector<std::string>& linetypes,
                                                                 std::string_view code_page_name) {
  auto index = r12_table_index(table);
  if (auto* e = std::get_if<CadError>(&index)) return *e;
  const std::size_t t = std::get<std::size_t>(index);
  const std::string name(kR12Tables[t]);
  std::vector<R12DxfRecord> out;
  // Tested before the sizes, since a table without records may state any size.
  if (record_count == 0) return out;
  if (record_size != kRecordSize[t]) {
    return invalid("Unsupported AC1009 " + name + " record size " + std::to_string(record_size));
  }
  // An exact match keeps every record, its CRC included, inside the given bytes.
  if (size != static_cast<std::size_t>(record_size) * record_count) return invalid("AC1009 " + name + " table length mismatch");
  out.reserve(record_count);
  for (std::size_t i = 0; i < record_count; ++i) {
    const std::uint8_t* rec = bytes + i * record_size;
    // For a LAYER record of 41 bytes the body is 39, with the CRC in bytes 39 and 40, low byte
    // first.
    const std::size_t body = record_size - 2u;
    const auto stored = static_cast<std::uint16_t>(rec[body] | (rec[body + 1] << 8));
    if (crc16_dwg(rec, body, kCrcSeed) != stored) {
      return invalid("AC1009 " + name + " record " + std::to_string(i) + " CRC mismatch");
    }
    R12DxfRecord r;
    // Keeps these table records distinct from the BLOCK records of the blocks section.
    r.type_name = t == 0 ? "BLOCK_RECORD" : name;
    // The cursor is given the body alone, so a layout that is too long fails as truncated instead
    // of reading the CRC as data.
    TableCursor c(rec, body, cp::code_page_from_name(code_page_name), &r);
    std::uint8_t flags = c.read_u8();
    // STYLE exchanges bits 0 and 2 and leaves the rest: 0x01 becomes 4, 0x44 becomes 65.
    if (t == 2) flags = static_cast<std::uint8_t>((flags & ~0x05u) | ((flags & 1u) << 2) | ((flags >> 2) & 1u));
    c.text(32, 2);
    if (!c.error) r.push_int(70, flags);
    // The value is dropped, but reading it moves the cursor to byte 35, where the table's own
    // fields begin.
    c.read_u16();
    read_fields(t, c, linetypes);
    if (c.error) return *c.error;
    // Catches a layout that leaves bytes unread.
    if (c.pos != body) return invalid("AC1009 " + name + " record layout mismatch");
    out.push_back(std::move(r));
  }
  return out;
}

// Gives each empty list one name, so index 0 resolves; a list that already has names is left as it
// is.
void ensure_r12_table_name_defaults(R12TableNames& names) {
  std::vector<std::string>* lists[6] = {&names.layers,   &names.linetypes,  &names.text_styles,
                                        &names.blocks,   &names.dim_styles, &names.app_ids};
  for (int i = 0; i < 6; ++i) {
    if (lists[i]->empty()) lists[i]->push_back(kListDefaults[i]);
  }
}

}  // namespace dwgforge::io::dwg::r12
