// R12 entity records: kind code, flags, length, layer, option word, the optional
// common fields, extended data, the kind's body and the CRC; and the entity sections.
#include <cmath>
#include <cstring>
#include <limits>

#include "io/dwg/dwg_checksums.h"
#include "io/dwg/r12/r12_writer.h"
#include "io/dxf/reader/dxf_pair.h"
#include "model/angles.h"

namespace dwgforge::io::dwg::r12 {
namespace {

namespace cp = io::dxf::code_page;



// Turns the BLOCKS and ENTITIES records of the DXF text into binary R12 entity records.
// Lightweight polylines are first split into kinds R12 has; the section writer then encodes the
// records in order, tracking byte addresses so that a SEQEND can point back at the entity it
// closes. For one record, flags and an option word are computed from its groups, the common fields
// and extended data follow, then the kind's body, and finally the length is patched in and the CRC
// appended. Optional fields carry no tag, so the bits and the bytes written must agree exactly.
// The first error ends the work, and no partial record or section is returned.
struct Kind {
  const char* name;
  std::uint8_t code;
  bool elevation;
};
// INSERT and MINSERT share code 14, since the body writes row and column groups for either
// whenever the option word calls for them. The last column says whether a kind may carry the
// common elevation field; LINE, POINT and 3DFACE have it off because their bodies write z with
// each point.
constexpr Kind kKinds[] = {
    {"LINE", 1, false},      {"POINT", 2, false},   {"CIRCLE", 3, true},     {"SHAPE", 4, true},
    {"REPEAT", 5, true},     {"ENDREP", 6, true},   {"TEXT", 7, true},       {"ARC", 8, true},
    {"TRACE", 9, true},      {"LOAD", 10, true},    {"SOLID", 11, true},     {"BLOCK", 12, true},
    {"ENDBLK", 13, true},    {"INSERT", 14, true},  {"MINSERT", 14, true},   {"ATTDEF", 15, true},
    {"ATTRIB", 16, true},    {"SEQEND", 17, true},  {"JUMP", 18, false},     {"POLYLINE", 19, true},
    {"VERTEX", 20, true},    {"3DLINE", 21, false}, {"3DFACE", 22, false},   {"DIMENSION", 23, true},
    {"VIEWPORT", 24, true},
};

// The match is exact and case-sensitive. The pointer refers to the constant table, so it stays
// valid; null means R12 has no such kind, and write_r12_entity turns that into an error.
const Kind* find_kind(std::string_view name) {
  for (const Kind& k : kKinds) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

std::string_view group_text(const std::vector<DxfGroup>& g, std::int32_t code) {
  const DxfGroup* p = first_group(g, code);
  return p == nullptr ? std::string_view() : std::string_view(p->value);
}

bool present(const std::vector<DxfGroup>& g, std::int32_t code) { return first_group(g, code) != nullptr; }
bool non_empty(const std::vector<DxfGroup>& g, std::int32_t code) { return !group_text(g, code).empty(); }
// real c != v, only when the group has a value.
bool differs(const std::vector<DxfGroup>& g, std::int32_t code, double v) {
  const auto r = group_real_value(g, code);
  return r && !(*r == v);
}

// Byte buffer for one record with a sticky error. The put functions report trouble through fail
// and return nothing, so a body writer can run to its end; write_r12_entity checks the error
// afterwards and drops the bytes.
struct R12RecordBuffer {
  std::vector<std::uint8_t> bytes;
  cp::CodePage page;
  std::optional<CadError> error;

  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    u16(static_cast<std::uint16_t>(u));
    u16(static_cast<std::uint16_t>(u >> 16));
  }
  // The double is copied in the host's byte order, so matching the low-byte-first integers above
  // relies on a little-endian host.
  void f64(double v) {
    std::uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    bytes.insert(bytes.end(), raw, raw + 8);
  }
  void fail(CadError e) {
    // Keeps only the first error, because later ones may just follow from it.
    if (!error) error = std::move(e);
  }
};

// A point's y and z sit in groups c + 10 and c + 20, so c = 11 reads 11, 21 and 31. Missing
// coordinates become 0, except the z of group 210: a missing extrusion direction must come out as
// (0, 0, 1), not as a zero vector.
void put_entity_point(R12RecordBuffer& b, const std::vector<DxfGroup>& g, std::int32_t c, bool z) {
  b.f64(group_real(g, c, 0.0));
  b.f64(group_real(g, c + 10, 0.0));
  if (z) b.f64(group_real(g, c + 20, c == 210 ? 1.0 : 0.0));
}
void put_entity_angle(R12RecordBuffer& b, const std::vector<DxfGroup>& g, std::int32_t c) {
  // DXF text holds angles in degrees and the binary record holds radians: 90 is written as about
  // 1.5708.
  b.f64(group_real(g, c, 0.0) * kRadiansPerDegree);
}
void put_entity_text(R12RecordBuffer& b, std::string_view text) {
  // The limit applies to the encoded bytes, not to the DXF text, because the 16-bit prefix counts
  // bytes in the drawing's code page. Empty text still writes a length of 0.
  const std::string bytes = cp::encode_text(text, b.page);
  if (bytes.size() > 65535) return b.fail(invalid("R12 string exceeds 65535 bytes"));
  b.u16(static_cast<std::uint16_t>(bytes.size()));
  b.bytes.insert(b.bytes.end(), bytes.begin(), bytes.end());
}
// Integers into narrow fields: a value the field cannot hold ends the record.
void put_i16(R12RecordBuffer& b, const std::vector<DxfGroup>& g, std::int32_t c, std::int32_t d) {
  const std::int32_t v = group_int(g, c, d);
  if (v < -32768 || v > 32767) {
    return b.fail(invalid("R12 entity group " + std::to_string(c) + " value " + std::to_string(v) +
                          " exceeds signed-short range"));
  }
  b.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
}
// Takes a value rather than a group so that computed values, such as a style index or a masked
// dimension type, get the same range check. The code c serves only the error message.
void put_byte_value(R12RecordBuffer& b, std::int32_t c, std::int32_t v) {
  if (v < 0 || v > 255) {
    return b.fail(invalid("R12 entity group " + std::to_string(c) + " value " + std::to_string(v) +
                          " exceeds byte range"));
  }
  b.u8(static_cast<std::uint8_t>(v));
}
void put_byte(R12RecordBuffer& b, const std::vector<DxfGroup>& g, std::int32_t c, std::int32_t d) {
  put_byte_value(b, c, group_int(g, c, d));
}
// A missing or empty name gives index 0; a name that is not in the list is an error.
void put_index(R12RecordBuffer& b, const std::vector<std::string>& list, const std::vector<DxfGroup>& g,
               std::int32_t c) {
  auto r = table_entry_index(list, group_text(g, c), 0);
  if (auto* e = std::get_if<CadError>(&r)) return b.fail(*e);
  b.u16(std::get<std::uint16_t>(r));
}
// Unlike the 16-bit block and layer indexes, a style index takes one byte, so a reference to a
// style at position 256 or later fails.
void put_style(R12RecordBuffer& b, const TableNames& n, const std::vector<DxfGroup>& g) {
  auto r = table_entry_index(n.text_styles, group_text(g, 7), 0);
  if (auto* e = std::get_if<CadError>(&r)) return b.fail(*e);
  put_byte_value(b, 7, std::get<std::uint16_t>(r));
}

// True when the direction departs from the default (0, 0, 1). A missing group does not count as a
// departure, so a flat entity without these groups stores no extrusion.
bool extrusion(const std::vector<DxfGroup>& g) { return differs(g, 210, 0) || differs(g, 220, 0) || differs(g, 230, 1); }

bool is_standard(std::string_view s) { return ascii_iequal(s, "STANDARD"); }

// Each bit announces one optional field, and write_r12_entity_body tests the same bits to decide
// what to write. Changing a condition or bit here without its counterpart there shifts all later
// bytes of the record. Kinds without a branch get 0.
std::uint16_t option_word(std::string_view kind, const std::vector<DxfGroup>& g, bool e) {
  std::uint16_t w = 0;
  auto set = [&](std::uint16_t bit, bool on) {
    if (on) w |= bit;
  };
  if (kind == "LINE" || kind == "3DLINE" || kind == "CIRCLE" || kind == "ARC" || kind == "TRACE" || kind == "SOLID") {
    set(0x1, e);
  } else if (kind == "POINT") {
    set(0x1, e);
    set(0x2, group_real(g, 50, 0.0) != 0);
  } else if (kind == "3DFACE") {
    set(0x1, group_int(g, 70, 0) != 0);
  } else if (kind == "SHAPE") {
    set(0x1, differs(g, 50, 0));
    set(0x2, non_empty(g, 7));
    set(0x4, differs(g, 41, 1));
    set(0x8, differs(g, 51, 0));
  } else if (kind == "TEXT" || kind == "ATTDEF" || kind == "ATTRIB") {
    // Attributes use the TEXT bits moved up by one place. A rotation sets 0x1 for TEXT but 0x2 for
    // ATTRIB; the body shifts the word back by the same amount and shares one set of tests.
    const int s = kind == "TEXT" ? 0 : 1;
    auto bit = [&](int n, bool on) { set(static_cast<std::uint16_t>(n << s), on); };
    bit(0x1, differs(g, 50, 0));
    bit(0x2, differs(g, 41, 1));
    bit(0x4, differs(g, 51, 0));
    // A style named STANDARD in any letter case is treated like a missing one and takes no space
    // in the record.
    bit(0x8, non_empty(g, 7) && !is_standard(group_text(g, 7)));
    bit(0x10, differs(g, 71, 0));
    bit(0x20, differs(g, 72, 0));
    bit(0x40, present(g, 11));
    bit(0x80, e);
    // Vertical alignment is group 73 in TEXT but 74 in ATTDEF and ATTRIB, where DXF uses 73 for
    // the field length.
    bit(0x100, s == 0 ? differs(g, 73, 0) : differs(g, 74, 0));
  } else if (kind == "BLOCK") {
    set(0x2, non_empty(g, 1));
    set(0x4, non_empty(g, 2));
  } else if (kind == "INSERT" || kind == "MINSERT") {
    set(0x1, differs(g, 41, 1));
    set(0x2, differs(g, 42, 1));
    set(0x4, differs(g, 50, 0));
    set(0x8, differs(g, 43, 1));
    set(0x10, differs(g, 70, 1));
    set(0x20, differs(g, 71, 1));
    set(0x40, differs(g, 44, 0));
    set(0x80, differs(g, 45, 0));
    set(0x100, e);
  } else if (kind == "POLYLINE") {
    set(0x1, group_int(g, 70, 0) != 0);
    set(0x2, differs(g, 40, 0));
    set(0x4, differs(g, 41, 0));
    set(0x8, e);
    set(0x10, group_int(g, 71, 0) != 0);
    set(0x20, group_int(g, 72, 0) != 0);
    set(0x40, group_int(g, 73, 0) != 0);
    set(0x80, group_int(g, 74, 0) != 0);
    set(0x100, group_int(g, 75, 0) != 0);
  } else if (kind == "VERTEX") {
    set(0x1, differs(g, 40, 0));
    set(0x2, differs(g, 41, 0));
    set(0x4, differs(g, 42, 0));
    set(0x8, differs(g, 70, 0));
    set(0x10, differs(g, 50, 0));
    set(0x20, present(g, 71));
    set(0x40, present(g, 72));
    set(0x80, present(g, 73));
    set(0x100, present(g, 74));
    // Bit 128 without bit 64 marks a polyface face, which has vertex indexes in groups 71 to 74
    // but no position. So 70 = 128 sets 0x4000 and the body leaves out the point, while 70 = 192
    // is a mesh vertex and keeps it.
    const std::int32_t f = group_int(g, 70, 0);
    set(0x4000, (f & 128) != 0 && (f & 64) == 0);
  } else if (kind == "DIMENSION") {
    set(0x1, present(g, 12));
    set(0x2, true);
    set(0x4, present(g, 1));
    set(0x8, present(g, 13));
    set(0x10, present(g, 14));
    set(0x20, present(g, 15));
    set(0x40, present(g, 16));
    set(0x80, differs(g, 40, 0));
    set(0x100, present(g, 50));
    set(0x200, present(g, 52));
    set(0x400, present(g, 53));
    set(0x4000, e);
    set(0x8000, non_empty(g, 3));
  }
  return w;
}

// Writes the fields in the fixed order the format expects. Nothing in the record names a field, so
// a reader finds its way only by the kind and the bits of w; the order of these statements is part
// of the format.
void write_r12_entity_body(R12RecordBuffer& b, const DxfRecord& r, const TableNames& n, std::uint16_t w,
                           std::uint32_t owner) {
  const auto& g = r.groups;
  const std::string_view kind = r.kind;
  auto P2 = [&](std::int32_t c) { put_entity_point(b, g, c, false); };
  auto P3 = [&](std::int32_t c) { put_entity_point(b, g, c, true); };
  auto R = [&](std::int32_t c, double d) { b.f64(group_real(g, c, d)); };
  auto A = [&](std::int32_t c) { put_entity_angle(b, g, c); };
  auto T = [&](std::int32_t c) { put_entity_text(b, group_text(g, c)); };
  if (kind == "LINE" || kind == "3DLINE") {
    P3(10);
    P3(11);
    if (w & 0x1) P3(210);
  } else if (kind == "POINT") {
    P3(10);
    if (w & 0x1) P3(210);
    if (w & 0x2) A(50);
  } else if (kind == "CIRCLE" || kind == "ARC") {
    // Only x and y go here. The z from group 30 travels in the common elevation field that
    // write_r12_entity has already written.
    P2(10);
    R(40, 0);
    if (kind == "ARC") {
      A(50);
      A(51);
    }
    if (w & 0x1) P3(210);
  } else if (kind == "TRACE" || kind == "SOLID") {
    P2(10);
    P2(11);
    P2(12);
    P2(13);
    if (w & 0x1) P3(210);
  } else if (kind == "3DFACE") {
    P3(10);
    P3(11);
    P3(12);
    P3(13);
    if (w & 0x1) put_i16(b, g, 70, 0);
  } else if (kind == "SHAPE") {
    P2(10);
    R(40, 1.0);
    // The number comes from group 70, or from group 2 read as an integer when 70 is missing;
    // outside 0 to 255 the record fails.
    put_byte(b, g, 70, group_int(g, 2, 0));
    if (w & 0x1) A(50);
    if (w & 0x2) put_style(b, n, g);
    if (w & 0x4) R(41, 1.0);
    if (w & 0x8) A(51);
  } else if (kind == "TEXT" || kind == "ATTDEF" || kind == "ATTRIB") {
    P2(10);
    R(40, 1.0);
    T(1);
    if (kind == "ATTDEF") T(3);
    if (kind != "TEXT") {
      T(2);
      put_byte(b, g, 70, 0);
    }
    // Undoes the shift made in option_word, so the tests below serve all three kinds: 0x2 for a
    // rotated ATTRIB becomes 0x1.
    const unsigned s = static_cast<unsigned>(w) >> (kind == "TEXT" ? 0 : 1);
    if (s & 0x1) A(50);
    if (s & 0x2) R(41, 1.0);
    if (s & 0x4) A(51);
    if (s & 0x8) put_style(b, n, g);
    if (s & 0x10) put_byte(b, g, 71, 0);
    if (s & 0x20) put_byte(b, g, 72, 0);
    if (s & 0x40) P2(11);
    if (s & 0x80) P3(210);
    if (s & 0x100) put_byte(b, g, kind == "TEXT" ? 73 : 74, 0);
  } else if (kind == "BLOCK") {
    P2(10);
    if (w & 0x2) T(1);
    if (w & 0x4) T(2);
  } else if (kind == "ENDBLK" || kind == "REPEAT") {
  } else if (kind == "ENDREP") {
    put_i16(b, g, 70, 0);
    put_i16(b, g, 71, 0);
    R(40, 0);
    R(41, 0);
  } else if (kind == "LOAD") {
    T(1);
  } else if (kind == "SEQEND") {
    // The owner is the file address of the POLYLINE or INSERT this record closes, found by
    // write_r12_entity_section; it is 0 when none is open.
    b.i32(static_cast<std::int32_t>(owner));
  } else if (kind == "VIEWPORT") {
    P3(10);
    R(40, 0);
    R(41, 0);
    put_i16(b, g, 69, 0);
  } else if (kind == "INSERT" || kind == "MINSERT") {
    put_index(b, n.blocks, g, 2);
    P2(10);
    if (w & 0x1) R(41, 1.0);
    if (w & 0x2) R(42, 1.0);
    if (w & 0x4) A(50);
    if (w & 0x8) R(43, 1.0);
    if (w & 0x10) put_i16(b, g, 70, 1);
    if (w & 0x20) put_i16(b, g, 71, 1);
    if (w & 0x40) R(44, 0);
    if (w & 0x80) R(45, 0);
    if (w & 0x100) P3(210);
  } else if (kind == "POLYLINE") {
    if (w & 0x1) put_byte(b, g, 70, 0);
    if (w & 0x2) R(40, 0);
    if (w & 0x4) R(41, 0);
    if (w & 0x8) P3(210);
    // Groups 71 to 75 map to bits 0x10 to 0x100 in order: for c = 73 the mask is 0x10 << 2 = 0x40,
    // the bit option_word sets for that group.
    for (std::int32_t c = 71; c <= 75; ++c) {
      if (w & (0x10 << (c - 71))) put_i16(b, g, c, 0);
    }
  } else if (kind == "VERTEX") {
    if (!(w & 0x4000)) P2(10);
    if (w & 0x1) R(40, 0);
    if (w & 0x2) R(41, 0);
    if (w & 0x4) R(42, 0);
    if (w & 0x8) put_byte(b, g, 70, 0);
    if (w & 0x10) A(50);
    // The same scheme starting at 0x20: for c = 74 the mask is 0x20 << 3 = 0x100. Negative
    // indexes, which mark invisible edges in a polyface, fit the signed field.
    for (std::int32_t c = 71; c <= 74; ++c) {
      if (w & (0x20 << (c - 71))) put_i16(b, g, c, 0);
    }
  } else if (kind == "DIMENSION") {
    put_index(b, n.blocks, g, 2);
    P3(10);
    P2(11);
    if (w & 0x1) P2(12);
    const std::int32_t type = group_int(g, 70, 0);
    // Bit 32 is cleared before the type is stored, so 70 = 33 is written as 1.
    if (w & 0x2) put_byte_value(b, 70, type & ~32);
    if (w & 0x4) T(1);
    if (w & 0x8) P3(13);
    if (w & 0x10) P3(14);
    if (w & 0x20) P3(15);
    if (w & 0x40) P2(16);
    if (w & 0x80) R(40, 0);
    if (w & 0x100) A(50);
    if ((w & 0x200) && (type & 7) == 0) A(52);
    if (w & 0x400) A(53);
    if (w & 0x4000) P3(210);
    if (w & 0x8000) put_index(b, n.dim_styles, g, 3);
  } else {
    // JUMP never gets here because write_r12_entity handles it apart, and the other kinds of the
    // table have a branch. This catches a kind added to the table without a body.
    b.fail(invalid("Unsupported R12 entity " + std::string(kind)));
  }
}

// On failure no index is appended, but the code byte is already in out. That does no harm: the
// loop in encode_r12_extended_data stops on the error and the buffer is discarded.
void put_xdata_index(std::vector<std::uint8_t>& out, const std::vector<std::string>& list, std::string_view name,
                     std::optional<CadError>& error) {
  auto r = table_entry_index(list, name, 0);
  if (auto* e = std::get_if<CadError>(&r)) {
    error = *e;
    return;
  }
  const std::uint16_t v = std::get<std::uint16_t>(r);
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

template <class T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  out.insert(out.end(), raw, raw + sizeof(T));
}

// Extended data reports a malformed number as an error, where group_real quietly uses a fallback
// for an entity's own fields.
std::optional<double> strict_real(std::string_view s) { return io::dxf::parse_real(io::dxf::str_trim(s)); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One step of the binary chunk decoder: the byte of the pair at `at`, none when the
// pair is not hexadecimal.
std::optional<std::uint8_t> next_hex_byte(std::string_view text, std::size_t at) {
  // A lone last digit has no partner and yields none. For a full pair such as "A3", hi is 10 and
  // lo is 3, giving (10 << 4) | 3 = 163.
  if (at + 1 >= text.size()) return std::nullopt;
  const int hi = hex_digit(text[at]);
  const int lo = hex_digit(text[at + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<std::uint8_t>((hi << 4) | lo);
}

// Finds a name's position in the table, which is the index R12 stores. An empty name gives the
// fallback and an unknown one an error, so no dangling reference is written. The comparison
// ignores ASCII case, and the first of several equal names wins.
std::variant<std::uint16_t, CadError> table_entry_index(const std::vector<std::string>& list, std::string_view name,
                                                        std::uint16_t fallback) {
  if (name.empty()) return fallback;
  // The DXF text carries a character its code page cannot hold as a "\U+" escape; the
  // table names are the document's own text.
  const std::string decoded =
      name.find("\\U+") == std::string_view::npos ? std::string() : cp::decode_unicode_escapes(name);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!ascii_iequal(list[i], name) && (decoded.empty() || !ascii_iequal(list[i], decoded))) continue;
    // Indexes are signed 16-bit values in the file, so a position above 32767 cannot be expressed
    // even though the return type could hold it.
    if (i > 32767) return invalid("R12 table index exceeds 32767");
    return static_cast<std::uint16_t>(i);
  }
  return invalid("R12 entity references missing table entry " + std::string(name));
}

// Encodes the groups from 1000 up as a run of items, each a code byte (the group code less 1000)
// followed by its value. A 1070 with value 5 becomes 70, 5, 0. Groups below 1000 are skipped, so
// the entity's full group list can be passed; the result is empty when there is no extended data.
std::variant<std::vector<std::uint8_t>, CadError> encode_r12_extended_data(const std::vector<DxfGroup>& groups,
                                                                           const TableNames& names,
                                                                           cp::CodePage page) {
  std::vector<std::uint8_t> out;
  std::optional<CadError> error;
  for (std::size_t i = 0; i < groups.size() && !error; ++i) {
    const std::int32_t c = groups[i].code;
    const std::string& v = groups[i].value;
    // Codes 1020 to 1033 are the y and z of a point; the branch for 1010 to 1013 picks them up, so
    // they must not start items of their own.
    if (c < 1000 || (c >= 1020 && c <= 1033)) continue;
    if (c == 1001) {
      out.push_back(1);
      put_xdata_index(out, names.app_ids, v, error);
      continue;
    }
    if (c > 1255) return invalid("Unsupported R12 XDATA code");
    const bool known = c == 1000 || c == 1002 || c == 1003 || c == 1004 || c == 1005 || (c >= 1010 && c <= 1013) ||
                       (c >= 1040 && c <= 1042) || c == 1070 || c == 1071;
    if (!known) return invalid("Unsupported R12 XDATA code " + std::to_string(c));
    // The accepted codes end at 1071, so the difference always fits a byte.
    out.push_back(static_cast<std::uint8_t>(c - 1000));
    switch (c) {
      case 1000: {
        const std::string bytes = cp::encode_text(v, page);
        if (bytes.size() > 255) return invalid("R12 XDATA string exceeds 255 bytes");
        out.push_back(static_cast<std::uint8_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
      }
      case 1002: out.push_back(v == "}" ? 1 : 0); break;
      case 1003: put_xdata_index(out, names.layers, v, error); break;
      case 1004: {
        // Two digits make one byte. Checking for an odd length first means the loop below never
        // meets half a pair.
        if (v.size() % 2 != 0) return invalid("Invalid R12 binary hex string");
        std::vector<std::uint8_t> chunk;
        for (std::size_t at = 0; at < v.size(); at += 2) {
          const auto b = next_hex_byte(v, at);
          if (!b) return invalid("Invalid R12 binary hex string");
          chunk.push_back(*b);
        }
        if (chunk.size() > 255) return invalid("R12 XDATA binary chunk exceeds 255 bytes");
        out.push_back(static_cast<std::uint8_t>(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
        break;
      }
      case 1005: {
        const auto h = io::dxf::parse_handle_text(v);
        if (!h) return invalid("Invalid R12 XDATA handle");
        // Handles are stored highest byte first and always in eight bytes, unlike the entity's own
        // handle, which is shortened: 1F becomes seven zero bytes and then 1F.
        for (int k = 7; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(*h >> (8 * k)));
        break;
      }
      case 1070: {
        const auto s = io::dxf::parse_decimal(io::dxf::str_trim(v), 16);
        if (!s) return invalid("Invalid R12 XDATA short");
        put_le(out, static_cast<std::int16_t>(*s));
        break;
      }
      case 1071: {
        const auto s = io::dxf::parse_decimal(io::dxf::str_trim(v), 32);
        if (!s) return invalid("Invalid R12 XDATA long");
        put_le(out, static_cast<std::int32_t>(*s));
        break;
      }
      default:
        if (c >= 1010 && c <= 1013) {
          std::string_view ys = "0", zs = "0";
          bool have_y = false, have_z = false;
          // The y and z are found by code, not by position: for 1011 they are groups 1021 and
          // 1031. The search ends at the next 1001, where another application's data starts, and a
          // coordinate not found stays "0".
          for (std::size_t j = i + 1; j < groups.size() && groups[j].code != 1001; ++j) {
            if (!have_y && groups[j].code == c + 10) {
              ys = groups[j].value;
              have_y = true;
            } else if (!have_z && groups[j].code == c + 20) {
              zs = groups[j].value;
              have_z = true;
            }
          }
          const auto x = strict_real(v), y = strict_real(ys), z = strict_real(zs);
          if (!x || !y || !z) return invalid("Invalid R12 XDATA point");
          put_le(out, *x);
          put_le(out, *y);
          put_le(out, *z);
        } else {
          const auto r = strict_real(v);
          if (!r) return invalid("Invalid R12 XDATA real");
          put_le(out, *r);
        }
        break;
    }
  }
  // Only a failed table lookup arrives here with an error; the other failures have already
  // returned.
  if (error) return *error;
  return out;
}

// Writes a complete record: kind, flags, length, layer, option word, optional common fields, body,
// CRC. The flags are settled before the first byte is written because they sit at the front and
// announce fields that come later. JUMP is the exception, with a single 32-bit value after the
// length.
std::variant<std::vector<std::uint8_t>, CadError> write_r12_entity(const DxfRecord& record, const TableNames& names,
                                                                   std::uint32_t owner_address,
                                                                   std::string_view code_page_name) {
  const Kind* kind = find_kind(record.kind);
  if (kind == nullptr) {
    return CadError::make(CadErrorKind::UnsupportedVersion, record.kind + " is unavailable in R12 DWG");
  }
  const auto& g = record.groups;
  const bool e = extrusion(g);
  const std::uint16_t option = option_word(record.kind, g, e);

  std::uint8_t flags = 0;
  // 256 is BYLAYER in DXF and is expressed by leaving the field out. Colour 0, BYBLOCK, is a real
  // value and is written.
  const std::int32_t color = group_int(g, 62, 256);
  if (color != 256) flags |= 0x01;
  const std::string_view linetype = group_text(g, 6);
  if (!linetype.empty() && !ascii_iequal(linetype, "BYLAYER")) flags |= 0x02;
  double elevation = 0;
  // Group 30, the z of the first point, takes precedence over the older elevation group 38.
  if (const auto z = group_real_value(g, 30)) {
    elevation = *z;
  } else if (const auto z38 = group_real_value(g, 38)) {
    elevation = *z38;
  }
  if (kind->elevation && elevation != 0) flags |= 0x04;
  if (differs(g, 39, 0)) flags |= 0x08;
  const std::optional<std::uint64_t> handle = io::dxf::parse_handle_text(group_text(g, 5));
  if (handle && *handle != 0) flags |= 0x20;

  // An unknown code page name falls back to the default-constructed page instead of failing the
  // record.
  R12RecordBuffer b{{}, cp::code_page_from_name(code_page_name).value_or(cp::CodePage{}), std::nullopt};

  // Encoded ahead of the record because flag 0x40 and the length field both depend on whether it
  // came out empty.
  auto xdata = encode_r12_extended_data(g, names, b.page);
  if (auto* err = std::get_if<CadError>(&xdata)) return *err;
  const auto& xd = std::get<std::vector<std::uint8_t>>(xdata);
  const bool paper = group_int(g, 67, 0) != 0;
  if (paper || !xd.empty()) flags |= 0x40;
  if (kind->code == 19 || group_int(g, 66, 0) != 0) flags |= 0x80;

  b.bytes.reserve(64 + xd.size());
  b.u8(kind->code);
  b.u8(flags);
  // Holds the place of the record length in bytes 2 and 3, which is known only after the body is
  // written.
  b.u16(0);
  if (kind->code == 18) {
    b.i32(group_int(g, 90, 0));
  } else {
    auto layer = table_entry_index(names.layers, group_text(g, 8), 0);
    if (auto* err = std::get_if<CadError>(&layer)) return *err;
    b.u16(std::get<std::uint16_t>(layer));
    b.u16(option);
    // One byte tells what follows: 1 for paper space, 2 for extended data, so a paper space entity
    // with extended data has 3.
    if (flags & 0x40) b.u8(static_cast<std::uint8_t>((paper ? 1 : 0) | (xd.empty() ? 0 : 2)));
    if (!xd.empty()) {
      if (xd.size() > 65535) return invalid("R12 EED exceeds 65535 bytes");
      b.u16(static_cast<std::uint16_t>(xd.size()));
      b.bytes.insert(b.bytes.end(), xd.begin(), xd.end());
    }
    if (flags & 0x01) {
      if (color < 0 || color > 255) {
        return invalid("R12 entity colour " + std::to_string(color) + " exceeds byte range");
      }
      b.u8(static_cast<std::uint8_t>(color));
    }
    if (flags & 0x02) {
      // A signed 16-bit index, as R11/R12 files store it; 32766 stands for BYBLOCK.
      if (ascii_iequal(linetype, "BYBLOCK")) {
        b.u16(32766);
      } else {
        auto lt = table_entry_index(names.linetypes, linetype, 0xFFFF);
        if (auto* err = std::get_if<CadError>(&lt)) return *err;
        b.u16(std::get<std::uint16_t>(lt));
      }
    }
    if (flags & 0x04) b.f64(elevation);
    if (flags & 0x08) b.f64(group_real(g, 39, 0));
    if (flags & 0x20) {
      // Drops leading zero bytes and writes the count and then the rest, highest byte first:
      // handle 1F3 gives k = 2 and the bytes 2, 01, F3.
      std::uint8_t k = 8;
      while (k > 1 && ((*handle >> (8 * (k - 1))) & 0xFF) == 0) --k;
      b.u8(k);
      for (int i = k - 1; i >= 0; --i) b.u8(static_cast<std::uint8_t>(*handle >> (8 * i)));
    }
    write_r12_entity_body(b, record, names, option, owner_address);
    if (b.error) return *b.error;
  }
  const std::size_t n = b.bytes.size();
  // The stored length includes the two CRC bytes, so 65533 bytes before the CRC is the most that
  // keeps n + 2 within 16 bits.
  if (n > 65533) return invalid("R12 entity exceeds 65535 bytes");
  b.bytes[2] = static_cast<std::uint8_t>(n + 2);
  b.bytes[3] = static_cast<std::uint8_t>((n + 2) >> 8);
  // The length must be in place by now, since the CRC covers the whole record from the kind byte
  // up to the CRC itself.
  const std::uint16_t crc = crc16_dwg(b.bytes.data(), n, kCrcSeed);
  b.u16(crc);
  return std::move(b.bytes);
}

// Rebuilds each LWPOLYLINE as a head, one VERTEX per group 10 and a closing SEQEND, placed where
// the original stood. The output can therefore be longer than the input, and the order of the
// other records is kept.
std::vector<DxfRecord> expand_lightweight_polylines(std::vector<DxfRecord> records) {
  std::vector<DxfRecord> out;
  out.reserve(records.size());
  for (DxfRecord& r : records) {
    if (r.kind != "LWPOLYLINE") {
      out.push_back(std::move(r));
      continue;
    }
    const auto& g = r.groups;
    // The single elevation of the lightweight form is handed on as group 30 to the head and to
    // every vertex, as text so that no digits are lost; "0" stands in when group 38 is missing.
    const std::string elevation(group_text(g, 38).empty() ? std::string_view("0") : group_text(g, 38));
    const std::int32_t lw_flags = group_int(g, 70, 0);
    DxfRecord head{"POLYLINE", r.section, {}};
    std::vector<DxfRecord> vertices;
    std::vector<DxfGroup> head_tail;  // extrusion and extended data after the polyline's own groups
    bool in_xdata = false;
    // The groups every vertex repeats from the polyline: layer, line type, colour, space.
    std::vector<DxfGroup> vertex_head{{8, std::string(group_text(g, 8))}};
    // The handle in group 5 is not among the repeated groups; it stays with the head, so that the
    // vertices do not claim the same handle.
    if (const DxfGroup* lt = first_group(g, 6)) vertex_head.push_back(*lt);
    if (const DxfGroup* c = first_group(g, 62)) vertex_head.push_back(*c);
    if (group_int(g, 67, 0) != 0) vertex_head.push_back({67, "1"});
    for (const DxfGroup& x : g) {
      // From the first extended data group on, everything belongs to the extended data and stays
      // together in its order, which matters because each 1001 governs the groups after it.
      if (x.code >= 1000) in_xdata = true;
      if (in_xdata) {
        head_tail.push_back(x);
        continue;
      }
      switch (x.code) {
        case 5: case 6: case 8: case 39: case 62: case 67: head.groups.push_back(x); break;
        case 210: case 220: case 230: head_tail.push_back(x); break;
        // Group 10 opens a new vertex, and the y, widths and bulge that follow attach to the
        // latest one. Any of these met before the first group 10 is dropped.
        case 10:
          vertices.push_back({"VERTEX", r.section, vertex_head});
          vertices.back().groups.push_back(x);
          break;
        case 20: case 40: case 41: case 42:
          if (!vertices.empty()) vertices.back().groups.push_back(x);
          break;
        default: break;
      }
    }
    for (DxfRecord& v : vertices) v.groups.push_back({30, elevation});
    head.groups.push_back({66, "1"});
    head.groups.push_back({10, "0"});
    head.groups.push_back({20, "0"});
    head.groups.push_back({30, elevation});
    // Only the closed bit (1) and the line type generation bit (128) carry over, since they mean
    // the same in both forms: 129 stays 129.
    head.groups.push_back({70, std::to_string((lw_flags & 1) | (lw_flags & 128))});
    // A constant width becomes the default start and end width of the whole polyline, which
    // vertices without widths of their own take over.
    if (const DxfGroup* w = first_group(g, 43)) {
      head.groups.push_back({40, w->value});
      head.groups.push_back({41, w->value});
    }
    head.groups.insert(head.groups.end(), head_tail.begin(), head_tail.end());
    DxfRecord end{"SEQEND", r.section, {{8, std::string(group_text(g, 8))}}};
    if (group_int(g, 67, 0) != 0) end.groups.push_back({67, "1"});
    out.push_back(std::move(head));
    for (DxfRecord& v : vertices) out.push_back(std::move(v));
    out.push_back(std::move(end));
  }
  return out;
}

// Encodes the records back to back. The base is the address of the first one, so with base 1000 a
// POLYLINE at the front has address 1000, and its SEQEND stores 1000 however many vertices lie
// between. One record that cannot be encoded fails the whole section.
std::variant<std::vector<std::uint8_t>, CadError> write_r12_entity_section(const std::vector<DxfRecord>& records,
                                                                           const TableNames& names,
                                                                           std::uint32_t base,
                                                                           std::string_view code_page_name) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint32_t> owners;
  for (const DxfRecord& r : records) {
    // The sum is made in 64 bits so that an address past the 32-bit range is caught instead of
    // wrapping round.
    const std::uint64_t address = static_cast<std::uint64_t>(base) + out.size();
    if (address > 0xFFFFFFFFull) return invalid("R12 entity address overflow");
    std::uint32_t owner = 0;
    // Only entities closed by a SEQEND are remembered: polylines, and inserts whose group 66 says
    // attributes follow. The list works as a stack, so a SEQEND takes the owner opened last.
    if (r.kind == "POLYLINE" || ((r.kind == "INSERT" || r.kind == "MINSERT") && group_int(r.groups, 66, 0) != 0)) {
      owners.push_back(static_cast<std::uint32_t>(address));
    } else if (r.kind == "SEQEND" && !owners.empty()) {
      owner = owners.back();
      owners.pop_back();
    }
    auto bytes = write_r12_entity(r, names, owner, code_page_name);
    if (auto* e = std::get_if<CadError>(&bytes)) return *e;
    const auto& b = std::get<std::vector<std::uint8_t>>(bytes);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace dwgforge::io::dwg::r12
