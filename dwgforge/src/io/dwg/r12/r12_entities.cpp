// The entity sections of an R12 drawing: variable-length records between two
// sentinels, each closed by its CRC, turned into DXF entity records.
#include <cstdio>
#include <cstring>

#include "io/dwg/dwg_checksums.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/r12/r12.h"
#include "io/dxf/writer/pair_writer.h"
#include "model/angles.h"

namespace dwgforge::io::dwg::r12 {
namespace {

namespace cp = io::dxf::code_page;



// Indexed by the type byte of a record, so the order must match the enum below: type 19 gives
// POLYLINE. Entry 0 is only a placeholder, since decode_record rejects 0 and values above 24
// before it looks here.
constexpr const char* kTypeNames[25] = {
    "",      "LINE",  "POINT",  "CIRCLE", "SHAPE",  "REPEAT", "ENDREP",   "TEXT",  "ARC",
    "TRACE", "LOAD",  "SOLID",  "BLOCK",  "ENDBLK", "INSERT", "ATTDEF",   "ATTRIB", "SEQEND",
    "JUMP",  "POLYLINE", "VERTEX", "3DLINE", "3DFACE", "DIMENSION", "VIEWPORT",
};

enum : std::uint8_t {
  kLine = 1, kPoint = 2, kCircle = 3, kShape = 4, kRepeat = 5, kEndRep = 6, kText = 7, kArc = 8, kTrace = 9,
  kLoad = 10, kSolid = 11, kBlock = 12, kEndBlk = 13, kInsert = 14, kAttDef = 15, kAttrib = 16, kSeqEnd = 17,
  kJump = 18, kPolyline = 19, kVertex = 20, k3dLine = 21, k3dFace = 22, kDimension = 23, kViewport = 24,
};

// Writes handles in the form DXF uses: capitals without leading zeros, and 0 as "0". A 64-bit
// value needs at most 16 digits and the terminator, which fits the buffer.
std::string hex_upper(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

// Reading state over one record's body; the first failure sticks.
struct Cursor : R12ByteCursor {
  std::optional<cp::CodePage> page;
  // Not owned. The record must outlive the cursor, and the cursor for extended data writes into
  // the same record as its owner.
  R12DxfRecord* rec = nullptr;

  Cursor(const std::uint8_t* bytes, std::size_t n, std::optional<cp::CodePage> code_page, R12DxfRecord* record)
      : R12ByteCursor{bytes, n, 0, "Truncated R12 entity", std::nullopt}, page(code_page), rec(record) {}
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  double f64() { return raw_f64(); }
  // A 16-bit byte count comes first, then the bytes in the drawing's code page. Zero bytes at the
  // end are dropped after decoding. If the count runs past the body, the error is set and the
  // empty result must not be used as a value.
  std::string text() {
    const std::uint16_t n = u16();
    if (!take(n)) return {};
    std::string s = decode_r12_bytes(page, std::string_view(reinterpret_cast<const char*>(p + pos), n));
    pos += n;
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  void real(std::int32_t code) {
    const double d = f64();
    // A failed read gives 0, so each helper tests the error before it pushes. Otherwise a
    // truncated record would gain a group with an invented zero.
    if (!error) rec->push_real(code, d);
  }
  // Angles are stored in radians and DXF wants degrees: a stored pi/2 goes out as 90.
  void angle(std::int32_t code) {
    const double d = f64();
    if (!error) rec->push_real(code, d * kDegreesPerRadian);
  }
  void short16(std::int32_t code) {
    const std::int16_t v = i16();
    if (!error) rec->push_int(code, v);
  }
  void byte(std::int32_t code) {
    const std::uint8_t v = u8();
    if (!error) rec->push_int(code, v);
  }
  void string(std::int32_t code) {
    std::string s = text();
    if (!error) rec->push_text(code, std::move(s));
  }
  // Point into code, code+10, code+20; z read or given.
  void point(std::int32_t code, bool read_z, double z) {
    const double x = f64();
    const double y = f64();
    if (read_z) z = f64();
    // Tested once after all the coordinates, so a point enters the record whole or not at all.
    if (error) return;
    rec->push_real(code, x);
    rec->push_real(code + 10, y);
    rec->push_real(code + 20, z);
  }
  void name(std::int32_t code, std::int32_t index, const std::vector<std::string>& list) {
    // Callers read the index inside the argument list, and a failed read arrives here as index 0.
    // Without this test it would be looked up as the first table entry.
    if (error) return;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
      error = invalid("Invalid R12 table index " + std::to_string(index));
      return;
    }
    rec->push_text(code, list[static_cast<std::size_t>(index)]);
  }
};

// Reads the extended data items through a cursor of its own that ends at size, so an item cannot
// run into the entity fields behind it. The groups go straight into the owner's record, in stored
// order. The owner's position is not moved; decode_record does that.
void read_xdata(const std::uint8_t* p, std::size_t size, const R12TableNames& names,
                const std::optional<cp::CodePage>& page, Cursor& owner) {
  Cursor c(p, size, page, owner.rec);
  R12DxfRecord& r = *owner.rec;
  while (c.pos < size && !c.error) {
    const std::uint8_t type = c.u8();
    switch (type) {
      case 0: {
        const std::uint8_t n = c.u8();
        // take only checks the bounds and sets the error. The break leaves the switch, and the
        // loop condition then ends the loop.
        if (!c.take(n)) break;
        r.push_text(1000, decode_r12_bytes(page, std::string_view(reinterpret_cast<const char*>(p + c.pos), n)));
        c.pos += n;
        break;
      }
      case 1: c.name(1001, c.i16(), names.app_ids); break;
      case 2: {
        const std::uint8_t b = c.u8();
        // 0 opens a group, and any other value closes one.
        if (!c.error) r.push_text(1002, b == 0 ? "{" : "}");
        break;
      }
      case 3: c.name(1003, c.i16(), names.layers); break;
      case 4: {
        const std::uint8_t n = c.u8();
        if (!c.take(n)) break;
        std::string s = hex_text(std::span(p + c.pos, n));
        c.pos += n;
        r.push_text(1004, std::move(s));
        break;
      }
      case 5: {
        if (!c.take(8)) break;
        std::uint64_t h = 0;
        // Handle bytes are stored highest first, unlike the little-endian numbers around them: six
        // zero bytes, then 1A 2B, give 1A2B.
        for (int i = 0; i < 8; ++i) h = (h << 8) | p[c.pos + static_cast<std::size_t>(i)];
        c.pos += 8;
        r.push_text(1005, hex_upper(h));
        break;
      }
      // The item type is the DXF code less 1000: type 11 gives the groups 1011, 1021 and 1031.
      case 10: case 11: case 12: case 13: c.point(1000 + type, true, 0); break;
      case 40: case 41: case 42: c.real(1000 + type); break;
      case 70: c.short16(1070); break;
      case 71: {
        const std::int32_t v = c.i32();
        if (!c.error) r.push_int(1071, v);
        break;
      }
      default:
        if (!c.error) c.error = invalid("Unknown R12 XDATA item " + std::to_string(type));
        break;
    }
  }
  // Hands the failure to the owner; without this the entity would be accepted with part of its
  // extended data.
  if (c.error) owner.error = c.error;
}

// Reads the optional fields that TEXT, ATTRIB and ATTDEF have in common, in stored order. The
// attribute kinds keep the same bits one place higher, hence the shift: option 0x0004 of an ATTRIB
// becomes 0x0002 and announces group 41, as 0x0002 does for a TEXT.
void text_options(Cursor& c, std::uint16_t option, int shift, double elevation, bool is_text,
                  const R12TableNames& names) {
  const unsigned s = static_cast<unsigned>(option) >> shift;
  if (s & 0x0001) c.angle(50);
  if (s & 0x0002) c.real(41);
  if (s & 0x0004) c.angle(51);
  // The style index is a signed byte: 0xFF becomes -1, which name rejects instead of looking up
  // entry 255.
  if (s & 0x0008) c.name(7, static_cast<std::int8_t>(c.u8()), names.text_styles);
  if (s & 0x0010) c.byte(71);
  if (s & 0x0020) c.byte(72);
  if (s & 0x0040) c.point(11, false, elevation);
  if (s & 0x0080) c.point(210, true, 0);
  // DXF keeps the vertical alignment of a TEXT in 73 but that of an attribute in 74, where 73 is
  // the field length.
  if (s & 0x0100) c.byte(is_text ? 73 : 74);
}

// Reads the fields that belong to one entity type. Nothing in the record marks where a field
// begins, so the reads must stay in stored order and each optional one must follow its bit; one
// read too many or too few shifts all that come after it. Reads need no checks between them
// because the first error sticks, but a direct push after a read does.
void read_geometry(Cursor& c, std::uint8_t type, const R12TableNames& names, std::uint16_t opt,
                   std::uint8_t entity_flags, double elev) {
  R12DxfRecord& r = *c.rec;
  // Used by LINE, POINT, 3DLINE and 3DFACE, where this flag means that no z is stored and z is 0.
  // For the other types the same flag announces an elevation, which decode_record has already read
  // into elev.
  const bool flat = (entity_flags & 0x04) != 0;
  auto xy_elev = [&](std::int32_t code) {
    c.real(code);
    c.real(code + 10);
    if (!c.error) r.push_real(code + 20, elev);
  };
  switch (type) {
    case kLine:
    case k3dLine:
      c.point(10, !flat, 0);
      c.point(11, !flat, 0);
      if (opt & 0x0001) c.point(210, true, 0);
      break;
    case kPoint:
      c.point(10, !flat, 0);
      if (opt & 0x0001) c.point(210, true, 0);
      if (opt & 0x0002) c.angle(50);
      break;
    case kCircle:
    case kArc:
      xy_elev(10);
      c.real(40);
      if (type == kArc) {
        c.angle(50);
        c.angle(51);
      }
      if (opt & 0x0001) c.point(210, true, 0);
      if (opt & 0x0002) c.real(38);
      break;
    case kSolid:
    case kTrace:
      xy_elev(10);
      xy_elev(11);
      c.point(12, false, elev);
      c.point(13, false, elev);
      if (opt & 0x0001) c.point(210, true, 0);
      if (opt & 0x0002) c.real(38);
      break;
    case kShape: {
      c.point(10, false, elev);
      c.real(40);
      const std::uint8_t b = c.u8();
      if (!c.error) {
        r.push_int(70, b);
        r.push_int(2, b);
      }
      if (opt & 0x0001) c.angle(50);
      if (opt & 0x0002) c.name(7, static_cast<std::int8_t>(c.u8()), names.text_styles);
      if (opt & 0x0004) c.real(41);
      if (opt & 0x0008) c.angle(51);
      break;
    }
    case kText:
      xy_elev(10);
      c.real(40);
      c.string(1);
      text_options(c, opt, 0, elev, true, names);
      break;
    case kAttrib:
      xy_elev(10);
      c.real(40);
      c.string(1);
      c.string(2);
      c.byte(70);
      text_options(c, opt, 1, elev, false, names);
      break;
    case kAttDef:
      xy_elev(10);
      c.real(40);
      c.string(1);
      c.string(3);
      c.string(2);
      c.byte(70);
      text_options(c, opt, 1, elev, false, names);
      break;
    case kLoad: c.string(1); break;
    case kBlock:
      c.point(10, false, elev);
      if (opt & 0x0002) c.string(1);
      if (opt & 0x0004) c.string(2);
      break;
    case kEndBlk:
    case kRepeat: break;
    case kEndRep:
      c.short16(70);
      c.short16(71);
      c.real(40);
      c.real(41);
      break;
    // The four bytes give no group; they are read so that a record too short to hold them fails.
    case kSeqEnd: c.i32(); break;
    case kInsert:
      c.name(2, c.i16(), names.blocks);
      c.point(10, false, elev);
      if (opt & 0x0001) c.real(41);
      if (opt & 0x0002) c.real(42);
      if (opt & 0x0004) c.angle(50);
      // The z scale is stored after the rotation angle, so the reads do not follow the order of
      // the DXF codes.
      if (opt & 0x0008) c.real(43);
      if (opt & 0x0010) c.short16(70);
      if (opt & 0x0020) c.short16(71);
      if (opt & 0x0040) c.real(44);
      if (opt & 0x0080) c.real(45);
      if (opt & 0x0100) c.point(210, true, 0);
      break;
    case kPolyline:
      // A POLYLINE stores no point of its own. DXF gives it a dummy one at 0,0 whose z carries the
      // elevation.
      r.push_text(10, "0");
      r.push_text(20, "0");
      r.push_real(30, elev);
      if (opt & 0x0001) c.byte(70);
      if (opt & 0x0002) c.real(40);
      if (opt & 0x0004) c.real(41);
      if (opt & 0x0008) c.point(210, true, 0);
      if (opt & 0x0010) c.short16(71);
      if (opt & 0x0020) c.short16(72);
      if (opt & 0x0040) c.short16(73);
      if (opt & 0x0080) c.short16(74);
      if (opt & 0x0100) c.short16(75);
      break;
    case kVertex:
      // With this bit no coordinates are stored, so zeros stand in and the next bytes already
      // belong to the optional fields.
      if (opt & 0x4000) {
        r.push_text(10, "0");
        r.push_text(20, "0");
        r.push_text(30, "0");
      } else {
        c.point(10, false, elev);
      }
      if (opt & 0x0001) c.real(40);
      if (opt & 0x0002) c.real(41);
      if (opt & 0x0004) c.real(42);
      if (opt & 0x0008) c.byte(70);
      if (opt & 0x0010) c.angle(50);
      if (opt & 0x0020) c.short16(71);
      if (opt & 0x0040) c.short16(72);
      if (opt & 0x0080) c.short16(73);
      if (opt & 0x0100) c.short16(74);
      break;
    case k3dFace:
      c.point(10, !flat, 0);
      c.point(11, !flat, 0);
      c.point(12, !flat, 0);
      c.point(13, !flat, 0);
      if (opt & 0x0001) c.short16(70);
      break;
    case kDimension: {
      c.name(2, c.i16(), names.blocks);
      c.point(10, true, 0);
      xy_elev(11);
      if (opt & 0x0001) c.point(12, false, elev);
      const std::uint8_t t = (opt & 0x0002) ? c.u8() : 0;
      // Bit 32 is added to whatever type is stored: type 1 goes out as 33, and an absent type byte
      // counts as 0 and goes out as 32.
      if (!c.error) r.push_int(70, t | 32);
      if (opt & 0x0004) c.string(1);
      if (opt & 0x0008) c.point(13, true, 0);
      if (opt & 0x0010) c.point(14, true, 0);
      if (opt & 0x0020) c.point(15, true, 0);
      if (opt & 0x0040) c.point(16, false, elev);
      if (opt & 0x0080) c.real(40);
      if (opt & 0x0100) c.angle(50);
      // Only read when the low three bits of the type are 0. With type 1 the option bit is ignored
      // and no bytes are taken; with type 128 the angle is read, since 128 & 7 is 0.
      if ((opt & 0x0200) && (t & 7) == 0) c.angle(52);
      if (opt & 0x0400) c.angle(53);
      if (opt & 0x4000) c.point(210, true, 0);
      if (opt & 0x8000) c.name(3, c.i16(), names.dim_styles);
      break;
    }
    case kViewport:
      c.point(10, true, 0);
      c.real(40);
      c.real(41);
      c.short16(69);
      // This group does not come from the record; each viewport gets the value 1.
      if (!c.error) r.push_text(68, "1");
      break;
    default: break;
  }
}

// Turns one record into DXF: type, flags, a 16-bit length, layer index and option word, then
// optional fields as the flags and the extra byte announce them, then the geometry. The caller
// must have checked that length is at least 6 and lies within the data, because the first bytes
// are read without a test.
std::variant<R12DxfRecord, CadError> decode_record(const std::uint8_t* rec, std::size_t length,
                                                   const R12TableNames& names,
                                                   const std::optional<cp::CodePage>& page) {
  const std::uint8_t type = rec[0];
  if (type == 0 || type > 24) return invalid("Unknown R12 entity type " + std::to_string(type));
  R12DxfRecord r;
  r.type_name = kTypeNames[type];
  // The last two bytes are the CRC and must not be read as fields.
  const std::size_t body = length - 2;
  Cursor c(rec, body, page, &r);
  if (type == kJump) {
    if (body < 8) return invalid("Truncated R12 entity");
    // Skips the type, flags and length. A JUMP has a 32-bit value here in place of the layer and
    // options, so it returns before the common fields.
    c.pos = 4;
    r.push_int(90, c.i32());
    return r;
  }
  if (body < 6) return invalid("Truncated R12 entity");
  const std::uint8_t flags = rec[1];
  c.pos = 4;
  c.name(8, c.i16(), names.layers);
  if (c.error) return *c.error;
  if (body < 8) return invalid("Truncated R12 entity");
  const std::uint16_t option = c.u16();
  std::uint8_t extra = 0;
  if (flags & 0x40) {
    if (body <= 8) return invalid("Truncated R12 entity");
    extra = c.u8();
  }
  if (extra & 0x01) r.push_text(67, "1");
  if (extra & 0x02) {
    const std::uint16_t n = c.u16();
    if (c.take(n)) {
      // Runs on exactly n bytes while c stays at their start; the line below then steps over them.
      read_xdata(rec + c.pos, n, names, page, c);
      c.pos += n;
    }
  }
  if (flags & 0x01) {
    // One unsigned byte: colour numbers 0 (BYBLOCK) to 255; an absent field
    // means BYLAYER. Entities carry no "switched off" sign as layers do.
    const std::uint8_t color = c.u8();
    if (!c.error) r.push_int(62, color);
  }
  if (flags & 0x02) {
    // A 16-bit linetype index, with the table records' two special values.
    const std::int16_t lt = c.i16();
    if (!c.error) {
      // These values must be caught before name, which would reject the negative ones and treat
      // the large ones as positions in the list.
      if (lt == 32766 || lt == -2) {
        r.push_linetype("BYBLOCK");
      } else if (lt == 32767 || lt == -1) {
        r.push_linetype("BYLAYER");
      } else {
        c.name(6, lt, names.linetypes);
      }
    }
  }
  double elevation = 0;
  // For these types flag 0x04 means that z is absent. Reading an elevation here would swallow the
  // first eight bytes of their coordinates.
  const bool flat_kind = type == kLine || type == kPoint || type == k3dLine || type == k3dFace;
  if ((flags & 0x04) && !flat_kind) elevation = c.f64();
  if (flags & 0x08) c.real(39);
  if (flags & 0x20) {
    const std::uint8_t n = c.u8();
    // More than eight bytes would push the leading ones out of the 64-bit value. Two bytes 01 2F
    // give 12F.
    if (!c.error && n > 8) return invalid("R12 handle exceeds 8 bytes");
    if (c.take(n)) {
      std::uint64_t h = 0;
      for (std::size_t i = 0; i < n; ++i) h = (h << 8) | rec[c.pos + i];
      c.pos += n;
      r.push_text(5, hex_upper(h));
    }
  }
  if (extra & 0x04) {
    // Two bytes that give no group but must be stepped over to reach the geometry.
    if (c.take(2)) c.pos += 2;
  }
  if ((flags & 0x80) && (type == kInsert || type == kPolyline)) r.push_text(66, "1");
  // read_geometry pushes some groups without a test and counts on a cursor that has no error yet.
  if (c.error) return *c.error;
  read_geometry(c, type, names, option, flags, elevation);
  if (c.error) return *c.error;
  return r;
}

std::string hex_lower(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

R12SectionFrame make_frame(std::uint64_t prelude, std::array<std::uint8_t, 16> start) {
  R12SectionFrame f{prelude, start, {}};
  // The closing sentinel is the bitwise complement of the opening one: C4 at the start pairs with
  // 3B at the end.
  for (std::size_t i = 0; i < 16; ++i) f.end[i] = static_cast<std::uint8_t>(~start[i]);
  return f;
}

}  // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// prelude of 18 is two more than the sentinel's 16 bytes, so the first record cannot begin before
// offset 18.
const R12SectionFrame& r12_entity_frame() {
  static const R12SectionFrame f = make_frame(
      18, {0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30, 0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01});
  return f;
}
const R12SectionFrame& r12_block_frame() {
  static const R12SectionFrame f = make_frame(
      16, {0x72, 0x2B, 0x7D, 0xEC, 0x3E, 0x8C, 0x88, 0x6C, 0x7A, 0x72, 0x0A, 0xFD, 0xC8, 0x6C, 0x84, 0x26});
  return f;
}
const R12SectionFrame& r12_extra_frame() {
  static const R12SectionFrame f = make_frame(
      16, {0xD5, 0xF9, 0xD3, 0xBB, 0x0A, 0xA9, 0x69, 0xA6, 0xCD, 0x1C, 0x87, 0xC7, 0xEE, 0x80, 0x4B, 0x17});
  return f;
}

// Walks the records from field_start, which is the first record and not the sentinel before it;
// content_size counts the records alone. Any bad record fails the whole section, so a caller gets
// all of it or an error. The size must be a plain byte count: top bits left in it would move the
// end far past a normal file.
std::variant<std::vector<R12DxfRecord>, CadError> read_r12_entity_section(const std::vector<std::uint8_t>& data,
                                                                          std::uint32_t field_start,
                                                                          std::uint32_t content_size,
                                                                          const R12SectionFrame& frame,
                                                                          const R12TableNames& names,
                                                                          std::string_view code_page_name) {
  std::vector<R12DxfRecord> out;
  // An empty section is accepted without a look at its start or sentinels.
  if (content_size == 0) return out;
  if (field_start < frame.prelude) return invalid("AC1009 section starts before file");
  // Summed in 64 bits, because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the bounds
  // test.
  const std::uint64_t end = static_cast<std::uint64_t>(field_start) + content_size;
  // Must come before the comparisons below, which read 16 bytes at the end position.
  if (end + 16 > data.size()) return invalid("AC1009 section exceeds file bounds");
  if (field_start < 16 || std::memcmp(data.data() + field_start - 16, frame.start.data(), 16) != 0 ||
      std::memcmp(data.data() + end, frame.end.data(), 16) != 0) {
    return invalid("Invalid AC1009 section sentinels at field_start=" + hex_lower(field_start) +
                   ", content_size=" + hex_lower(content_size) + ", prelude=" + std::to_string(frame.prelude) +
                   ", section_len=" + std::to_string(static_cast<std::uint64_t>(content_size) + frame.prelude + 16));
  }
  const std::uint8_t* base = data.data() + field_start;
  std::size_t m = 0;
  while (m < content_size) {
    if (m + 4 > content_size) return invalid("Truncated R12 entity header");
    const std::size_t length = static_cast<std::size_t>(base[m + 2] | (base[m + 3] << 8));
    // Four header bytes and two of CRC are the least a record can have. This also keeps the loop
    // moving, as a length of 0 would never advance m.
    if (length < 6) return invalid("Invalid R12 entity length");
    if (m + length > content_size) return invalid("R12 entity exceeds section bounds");
    const std::uint8_t* rec = base + m;
    const auto stored = static_cast<std::uint16_t>(rec[length - 2] | (rec[length - 1] << 8));
    // The CRC covers everything before its own two bytes. It is tested only after the length is
    // known to stay inside the section.
    if (crc16_dwg(rec, length - 2, kCrcSeed) != stored) {
      return invalid("R12 entity CRC mismatch at section offset " + std::to_string(m));
    }
    // A record with the top bit of its type byte set, such as 0x81, gives no output, but its
    // length and CRC have still been checked.
    if ((rec[0] & 0x80) == 0) {
      auto r = decode_record(rec, length, names, cp::code_page_from_name(code_page_name));
      if (auto* e = std::get_if<CadError>(&r)) return *e;
      out.push_back(std::move(std::get<R12DxfRecord>(r)));
    }
    m += length;
  }
  return out;
}

namespace {
// A value holding a line end or a caret goes out in caret notation, as the DXF reader
// takes it back: a text of the drawing cannot end its line early or start a group.
void write_record(std::string& out, const R12DxfRecord& r) {
  out += "0\n";
  out += r.type_name;
  out += '\n';
  for (const R12DxfGroup& g : r.groups) {
    out += std::to_string(g.code);
    out += '\n';
    out += io::dxf::caret_escaped(g.value);
    out += '\n';
  }
}

void write_r12_dxf_section(std::string& out, const char* name, const std::vector<R12DxfRecord>& records) {
  out += "0\nSECTION\n2\n";
  out += name;
  out += '\n';
  for (const R12DxfRecord& r : records) write_record(out, r);
  out += "0\nENDSEC\n";
}
}  // namespace

// Builds a complete DXF text whose header holds only the version, AC1009, so that the reader
// applies the R12 rules. ENTITIES is written even when empty and comes before BLOCKS, so inserts
// stand in the text ahead of the blocks they name.
std::string r12_records_to_dxf_text(const std::vector<R12DxfRecord>& entities,
                                    const std::vector<R12DxfRecord>& blocks,
                                    const std::array<std::vector<R12DxfRecord>, 10>& tables) {
  std::string out = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // Skipping an empty table must not shift the others: i still pairs each table with its name in
    // kR12Tables.
    if (tables[i].empty()) continue;
    out += "0\nTABLE\n2\n";
    out += kR12Tables[i];
    out += "\n70\n" + std::to_string(tables[i].size()) + "\n";
    for (const R12DxfRecord& r : tables[i]) write_record(out, r);
    out += "0\nENDTAB\n";
  }
  out += "0\nENDSEC\n";
  write_r12_dxf_section(out, "ENTITIES", entities);
  if (!blocks.empty()) write_r12_dxf_section(out, "BLOCKS", blocks);
  out += "0\nEOF\n";
  return out;
}

}  // namespace dwgforge::io::dwg::r12
