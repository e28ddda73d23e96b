// The R12 road on small hand-made drawings: the header block and its checks, table
// records, entity records with their optional fields, and the document that the DXF
// reader builds from them. Real R11 drawings are in tests/real_files/dwg_real_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/r12/r12.h"
#include "io/dwg/r12/r12_road.h"

namespace dwgforge::io::dwg::r12 {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void putf(Bytes& b, std::size_t at, double d) { std::memcpy(&b[at], &d, 8); }

// One entity record: the bytes after the type, flags and length, closed by its CRC.
struct Record {
  Bytes b;
  Record(std::uint8_t type, std::uint8_t flags) : b{type, flags, 0, 0} {}
  Record& u8(std::uint8_t v) { return b.push_back(v), *this; }
  Record& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
  Record& f64(double d) {
    std::uint8_t raw[8];
    std::memcpy(raw, &d, 8);
    b.insert(b.end(), raw, raw + 8);
    return *this;
  }
  Bytes done() const {
    Bytes r = b;
    put16(r, 2, static_cast<std::uint16_t>(r.size() + 2));
    const std::uint16_t crc = crc16_dwg(r.data(), r.size(), kCrcSeed);
    r.push_back(static_cast<std::uint8_t>(crc));
    r.push_back(static_cast<std::uint8_t>(crc >> 8));
    return r;
  }
};

// A drawing of 204 header variables, no tables and the given entity records.
Bytes drawing(const std::vector<Bytes>& records, std::uint16_t code_page = 30) {
  Bytes b(1723 + 2, 0);
  std::memcpy(b.data(), "AC1009", 6);
  b[11] = 3;
  put16(b, 17, 204);
  putf(b, 306, 2.5);  // $LTSCALE
  put16(b, 795, static_cast<std::uint16_t>(-7));  // $CECOLOR: a layer switched off, index 7
  put16(b, 1017, code_page);
  for (int i = 0; i < 8; ++i) b[1262 + static_cast<std::size_t>(i)] = i == 6 ? 0x01 : (i == 7 ? 0x2C : 0);
  const auto& frame = r12_entity_frame();
  b.insert(b.end(), frame.start.begin(), frame.start.end());
  const auto start = static_cast<std::uint32_t>(b.size());
  for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
  const auto end = static_cast<std::uint32_t>(b.size());
  b.insert(b.end(), frame.end.begin(), frame.end.end());
  put32(b, 20, start);
  put32(b, 24, end);
  const std::uint16_t crc = crc16_dwg(b.data(), 1723, kCrcSeed);
  put16(b, 1723, crc);
  return b;
}

void reseal(Bytes& b) { put16(b, 1723, crc16_dwg(b.data(), 1723, kCrcSeed)); }

std::string error_of(const std::variant<CadDocument, CadError>& r) {
  const auto* e = std::get_if<CadError>(&r);
  return e == nullptr ? std::string("no error") : e->text;
}

TEST(R12Road, EntitiesAndHeaderReachTheDocument) {
  const Bytes line = Record(1, 0x20).u16(0).u16(0).u8(2).u8(0x01).u8(0x2C)  // handle 12C
                         .f64(1).f64(2).f64(3).f64(4).f64(5).f64(6).done();
  // A circle whose elevation (entity flag 0x04) becomes its z, in colour 200.
  const Bytes circle = Record(3, 0x05).u16(0).u16(0).u8(200).f64(7.5).f64(10).f64(20).f64(2).done();
  Bytes deleted = Record(1 | 0x80, 0).u16(0).u16(0).f64(0).f64(0).f64(0).f64(0).f64(0).f64(0).done();
  // A flat line (entity flag 0x04 on a LINE): two doubles per point, z 0.
  const Bytes flat = Record(1, 0x04).u16(0).u16(0).f64(1).f64(1).f64(9).f64(9).done();
  auto read = read_r12_document(drawing({line, deleted, circle, flat}));
  ASSERT_EQ(error_of(read), "no error");
  const CadDocument& doc = std::get<CadDocument>(read);
  EXPECT_EQ(doc.version, DwgVersion::AC1009);
  EXPECT_EQ(doc.maintenance_version, 3);
  EXPECT_DOUBLE_EQ(doc.header.ltscale, 2.5);
  EXPECT_EQ(doc.header.cecolor, Color::from_index(7));
  EXPECT_EQ(doc.header.handseed, Handle{300});
  EXPECT_EQ(doc.header.dwgcodepage, "ANSI_1252");
  std::vector<const Line*> lines;
  const Circle* c = nullptr;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    if (const auto* l = doc.entity_at(i).get_if<Line>()) lines.push_back(l);
    if (const auto* ci = doc.entity_at(i).get_if<Circle>()) c = ci;
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->start, (Vector3{1, 2, 3}));
  EXPECT_EQ(lines[0]->end, (Vector3{4, 5, 6}));
  EXPECT_EQ(lines[1]->end, (Vector3{9, 9, 0}));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->center, (Vector3{10, 20, 7.5}));
  EXPECT_DOUBLE_EQ(c->radius, 2);
}

TEST(R12Road, HeaderChecks) {
  const Bytes good = drawing({});
  struct Case {
    const char* what;
    Bytes bytes;
    const char* text;
  };
  Bytes short_file(good.begin(), good.begin() + 1740);
  Bytes other_letter = good;
  other_letter[1] = 'X';
  Bytes count = good;
  put16(count, 17, 206);
  Bytes crc = good;
  crc[306] ^= 1;
  Bytes sentinel = good;
  sentinel[1730] ^= 1;
  reseal(sentinel);
  Bytes table = good;
  put16(table, 54 + 2, 3);  // three LAYER records of size 0
  reseal(table);
  Bytes bounds = good;
  put32(bounds, 24, 1000);  // entity section ends before it starts
  reseal(bounds);
  const Case cases[] = {
      {"too short", short_file, "Invalid AC1009 header"},
      {"other version letter", other_letter, "Invalid AC1009 header"},
      {"variable count", count, "Unsupported AC1009 header variable count: 206"},
      {"header CRC", crc, "AC1009 header CRC mismatch"},
      {"sentinel", sentinel, "Missing AC1009 entity sentinel"},
      {"table of size 0", table, "AC1009 table exceeds file bounds"},
      {"entity bounds", bounds, "Invalid AC1009 entity bounds"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(read_r12_document(c.bytes)), c.text) << c.what;
  Bytes ad = good;
  ad[1] = 'D';
  reseal(ad);
  EXPECT_EQ(error_of(read_r12_document(ad)), "no error");
}

// A header block of `count` variables with its sentinel, the entity section starting
// right after it and empty; `seal` puts its CRC in place once the fields are set.
Bytes header_block(std::uint16_t count) {
  Bytes b(count == 204 ? 1725 : 1727, 0);
  std::memcpy(b.data(), "AC1009", 6);
  put16(b, 17, count);
  const auto& frame = r12_entity_frame();
  b.insert(b.end(), frame.start.begin(), frame.start.end());
  put32(b, 20, static_cast<std::uint32_t>(b.size()));
  put32(b, 24, static_cast<std::uint32_t>(b.size()));
  return b;
}
void seal(Bytes& b) {
  const std::size_t len = b[17] == 204 ? 1723 : 1725;
  put16(b, len, crc16_dwg(b.data(), len, kCrcSeed));
}
std::variant<R12FileHeader, CadError> sealed_header(Bytes b) {
  seal(b);
  return read_r12_file_header(b);
}
std::string header_error(const std::variant<R12FileHeader, CadError>& r) {
  const auto* e = std::get_if<CadError>(&r);
  return e == nullptr ? std::string("no error") : e->text;
}

// The value forms of the header variable area in a block of 205 variables: texts cut
// at their first NUL and decoded with the drawing's code page and escapes, colour
// numbers out of range, dates, the big-endian handle seed, a flag word of any non-zero
// value, $SKPOLY as stored, the section sizes without their top bits, and $VISRETAIN,
// which only a 205-variable block holds.
TEST(R12Road, HeaderVariableForms) {
  Bytes b = header_block(205);
  b[11] = 6;
  put32(b, 32, 0x40000200u);  // block section size
  put32(b, 40, 0x80000010u);  // extra section size
  put16(b, 330, 0x1234);      // first auxiliary value
  std::memcpy(&b[404], "acad\0zz#", 8);                 // $MENU
  std::memcpy(&b[933], "\\U+00E8", 7);                  // $DIMPOST
  std::memset(&b[758], 'x', 33);                        // $DIMBLK without NUL
  b[1150] = 0xC0;                                       // $DIMBLK1: Cyrillic A in ANSI_1251
  put16(b, 1017, 29);
  put16(b, 795, static_cast<std::uint16_t>(-7));        // $CECOLOR
  put16(b, 1329, 300);                                  // $DIMCLRD
  put16(b, 1331, static_cast<std::uint16_t>(-300));     // $DIMCLRE
  put16(b, 1333, 257);                                  // $DIMCLRT
  put32(b, 799, 2451545);                               // $TDCREATE
  put32(b, 803, 43200000);
  for (int i = 0; i < 8; ++i) b[1262 + static_cast<std::size_t>(i)] = i == 6 ? 0x01 : (i == 7 ? 0x2C : 0);
  put16(b, 1723, 0);                                    // $VISRETAIN off
  put16(b, 296, 5);                                     // $ORTHOMODE: any non-zero word is on
  put16(b, 835, 2);                                     // $SKPOLY: kept as stored
  const auto read = sealed_header(b);
  ASSERT_EQ(header_error(read), "no error");
  const R12FileHeader& h = std::get<R12FileHeader>(read);
  EXPECT_EQ(h.variable_count, 205);
  EXPECT_EQ(h.maintenance_version, 6);
  EXPECT_EQ(h.raw_header.size(), 1725u);
  EXPECT_EQ(h.entities_start, 1743u);
  EXPECT_EQ(h.blocks_size, 0x200u);
  EXPECT_EQ(h.extras_size, 0x10u);
  EXPECT_EQ(h.aux_values[0], 0x1234);
  EXPECT_EQ(h.header.menu, "acad");
  EXPECT_EQ(h.header.dimpost, "\xC3\xA8");
  EXPECT_EQ(h.header.dimblk, std::string(33, 'x'));
  EXPECT_EQ(h.header.dimblk1, "\xD0\x90");
  EXPECT_EQ(h.header.dwgcodepage, "ANSI_1251");
  EXPECT_EQ(h.header.cecolor, Color::from_index(7));
  EXPECT_EQ(h.header.dimclrd, Color::from_index(7));
  EXPECT_EQ(h.header.dimclre, Color::from_index(255));
  EXPECT_EQ(h.header.dimclrt.to_aci(), 257);
  EXPECT_DOUBLE_EQ(h.header.tdcreate, 2451545.5);
  EXPECT_EQ(h.header.handseed, Handle{300});
  EXPECT_FALSE(h.header.visretain);
  EXPECT_TRUE(h.header.orthomode);
  EXPECT_EQ(h.header.skpoly, 2);

  // With 204 variables the CRC stands where $VISRETAIN would, which keeps its default.
  Bytes short_block = header_block(204);
  put16(short_block, 1017, 29);
  const auto read204 = sealed_header(short_block);
  ASSERT_EQ(header_error(read204), "no error");
  EXPECT_EQ(std::get<R12FileHeader>(read204).header.visretain, HeaderVariables{}.visretain);
  EXPECT_EQ(std::get<R12FileHeader>(read204).entities_start, 1741u);

  // Code-page numbers outside the numbering fall back to ANSI_1252.
  for (const auto& [number, name] : std::vector<std::pair<std::uint16_t, std::string>>{
           {0, "ANSI_1252"}, {45, "ANSI_1252"}, {30, "ANSI_1252"}, {29, "ANSI_1251"}}) {
    Bytes c = header_block(204);
    put16(c, 1017, number);
    const auto r = sealed_header(c);
    ASSERT_EQ(header_error(r), "no error") << number;
    EXPECT_EQ(std::get<R12FileHeader>(r).header.dwgcodepage, name) << number;
  }
}

// The bounds a header's tables and entity section must keep.
TEST(R12Road, HeaderBounds) {
  struct Case {
    const char* what;
    std::uint16_t count;
    std::uint32_t entities_start;  // 0: right after the sentinel
    std::uint16_t layer_size, layer_count;
    bool layer_at_end;  // the LAYER records end at the end of the file
    const char* text;
  };
  const Case cases[] = {
      {"entities at 1741, 205 variables", 205, 1741, 0, 0, false, "Invalid AC1009 entity bounds"},
      {"entities at 1741, 204 variables", 204, 1741, 0, 0, false, "no error"},
      {"no records of no size", 204, 0, 0, 0, false, "no error"},
      {"three records of no size", 204, 0, 0, 3, false, "AC1009 table exceeds file bounds"},
      {"records up to the end", 204, 0, 4, 2, true, "no error"},
      {"records past the end", 204, 0, 4, 3, true, "AC1009 table exceeds file bounds"},
  };
  for (const Case& c : cases) {
    Bytes b = header_block(c.count);
    b.resize(b.size() + 8, 0);
    if (c.entities_start != 0) put32(b, 20, c.entities_start);
    put16(b, 54, c.layer_size);
    put16(b, 56, c.layer_count);
    if (c.layer_at_end) put32(b, 60, static_cast<std::uint32_t>(b.size() - 8));
    EXPECT_EQ(header_error(sealed_header(b)), c.text) << c.what;
  }
}

TEST(R12Road, EntityRecordFailuresNameTheirCause) {
  struct Case {
    const char* what;
    Bytes record;
    const char* text;
  };
  Bytes bad_crc = Record(2, 0).u16(0).u16(0).f64(0).f64(0).f64(0).done();
  bad_crc.back() ^= 0xFF;
  const Case cases[] = {
      {"CRC", bad_crc, "R12 entity CRC mismatch at section offset 0"},
      {"type", Record(25, 0).u16(0).u16(0).done(), "Unknown R12 entity type 25"},
      {"layer index", Record(2, 0).u16(1).u16(0).f64(0).f64(0).f64(0).done(), "Invalid R12 table index 1"},
      {"linetype index", Record(2, 0x02).u16(0).u16(0).u16(0x8000).done(), "Invalid R12 table index -32768"},
      {"handle", Record(2, 0x20).u16(0).u16(0).u8(9).done(), "R12 handle exceeds 8 bytes"},
      {"short point", Record(2, 0).u16(0).u16(0).f64(0).done(), "Truncated R12 entity"},
      {"xdata item", Record(2, 0x40).u16(0).u16(0).u8(0x02).u16(1).u8(99).done(), "Unknown R12 XDATA item 99"},
  };
  for (const Case& c : cases) {
    auto r = read_r12_document(drawing({c.record}));
    const auto* e = std::get_if<CadError>(&r);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->text, c.text) << c.what;
  }
  // A record length that runs past the section.
  Bytes longer = Record(2, 0).u16(0).u16(0).f64(0).f64(0).f64(0).done();
  put16(longer, 2, 200);
  EXPECT_EQ(error_of(read_r12_document(drawing({longer}))), "R12 entity exceeds section bounds");
}

TEST(R12Road, RecordGroupsInDxfForm) {
  R12TableNames names;
  ensure_r12_table_name_defaults(names);
  names.app_ids = {"ACAD", "APP"};
  // A DIMENSION without its type byte (70 = 32) and a POINT carrying extended data,
  // a colour and a BYBLOCK linetype.
  Bytes xdata = {1, 1, 0, 4, 3, 0x01, 0xAB, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0x01, 0x2C, 70, 0xFE, 0xFF};
  Record point(2, 0x43);
  point.u16(0).u16(0x0002).u8(0x02).u16(static_cast<std::uint16_t>(xdata.size()));
  for (std::uint8_t x : xdata) point.u8(x);
  point.u8(255).u16(0x7FFE).f64(0.1).f64(1e20).f64(-0.25).f64(1.5707963267948966);
  const Bytes dim = Record(23, 0).u16(0).u16(0).u16(0).f64(1).f64(2).f64(3).f64(4).f64(5).done();
  Bytes file = drawing({point.done(), dim});
  auto section = read_r12_entity_section(file, static_cast<std::uint32_t>(1741),
                                         static_cast<std::uint32_t>(file.size() - 16 - 1741), r12_entity_frame(),
                                         names, "ANSI_1252");
  ASSERT_TRUE(std::holds_alternative<std::vector<R12DxfRecord>>(section));
  const auto& records = std::get<std::vector<R12DxfRecord>>(section);
  ASSERT_EQ(records.size(), 2u);
  auto text = [](const R12DxfRecord& r) {
    std::string s = r.type_name;
    for (const auto& g : r.groups) s += " " + std::to_string(g.code) + "=" + g.value;
    return s;
  };
  EXPECT_EQ(text(records[0]),
            "POINT 8=0 1001=APP 1004=01ABFF 1005=12C 1070=-2 62=255 6=BYBLOCK 10=0.1 "
            "20=100000000000000000000 30=-0.25 50=90");
  EXPECT_EQ(text(records[1]), "DIMENSION 8=0 2=*MODEL_SPACE 10=1 20=2 30=3 11=4 21=5 31=0 70=32");
}

// The records of one section as "NAME code=value ...", or the section's error.
std::string section_text(const Bytes& file, std::uint32_t field_start, std::uint32_t content_size) {
  R12TableNames names;
  ensure_r12_table_name_defaults(names);
  names.blocks = {"*MODEL_SPACE", "*D1"};
  auto section = read_r12_entity_section(file, field_start, content_size, r12_entity_frame(), names, "ANSI_1252");
  if (const auto* e = std::get_if<CadError>(&section)) return e->text;
  std::string s;
  for (const R12DxfRecord& r : std::get<std::vector<R12DxfRecord>>(section)) {
    s += s.empty() ? "" : " | ";
    s += r.type_name;
    for (const auto& g : r.groups) s += " " + std::to_string(g.code) + "=" + g.value;
  }
  return s;
}

std::string records_text(const std::vector<Bytes>& records) {
  const Bytes file = drawing(records);
  return section_text(file, 1741, static_cast<std::uint32_t>(file.size() - 16 - 1741));
}

TEST(R12Road, TypeBodiesAndTheirOptions) {
  Record text(7, 0);
  text.u16(0).u16(0x0001).f64(1).f64(2).f64(3).u16(4);
  text.u8('A').u8('B').u8(0).u8(0);
  text.f64(3.141592653589793);
  // ATTRIB: option bit 0 is not looked at, bit 1 is its angle 50.
  Record attrib(16, 0);
  attrib.u16(0).u16(0x0003).f64(1).f64(2).f64(3).u16(1).u8('V').u16(1).u8('T').u8(0).f64(1.5707963267948966);
  struct Case {
    const char* what;
    Bytes record;
    const char* groups;
  };
  const Case cases[] = {
      {"flat line: no elevation, z 0", Record(1, 0x04).u16(0).u16(0).f64(1).f64(1).f64(9).f64(9).done(),
       "LINE 8=0 10=1 20=1 30=0 11=9 21=9 31=0"},
      {"circle at its elevation", Record(3, 0x04).u16(0).u16(0).f64(7.5).f64(10).f64(20).f64(2).done(),
       "CIRCLE 8=0 10=10 20=20 30=7.5 40=2"},
      {"vertex without coordinates", Record(20, 0).u16(0).u16(0x4000).done(), "VERTEX 8=0 10=0 20=0 30=0"},
      {"vertex at the elevation", Record(20, 0x04).u16(0).u16(0x0008).f64(4).f64(1).f64(2).u8(32).done(),
       "VERTEX 8=0 10=1 20=2 30=4 70=32"},
      {"shape number twice", Record(4, 0).u16(0).u16(0).f64(1).f64(2).f64(3).u8(7).done(),
       "SHAPE 8=0 10=1 20=2 30=0 40=3 70=7 2=7"},
      {"dimension type byte", Record(23, 0).u16(0).u16(0x0002).u16(1).f64(1).f64(2).f64(3).f64(4).f64(5).u8(1).done(),
       "DIMENSION 8=0 2=*D1 10=1 20=2 30=3 11=4 21=5 31=0 70=33"},
      {"text without its trailing NULs", text.done(), "TEXT 8=0 10=1 20=2 30=0 40=3 1=AB 50=180"},
      {"attribute options shifted", attrib.done(), "ATTRIB 8=0 10=1 20=2 30=0 40=3 1=V 2=T 70=0 50=90"},
      {"handle of no bytes", Record(13, 0x20).u16(0).u16(0).u8(0).done(), "ENDBLK 8=0 5=0"},
      {"jump", Record(18, 0).u16(0xFFFB).u16(0xFFFF).done(), "JUMP 90=-5"},
      {"polyline with its followers", Record(19, 0x80).u16(0).u16(0x0001).u8(1).done(),
       "POLYLINE 8=0 66=1 10=0 20=0 30=0 70=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(records_text({c.record}), c.groups) << c.what;
}

TEST(R12Road, SectionWalk) {
  const Bytes point = Record(2, 0).u16(0).u16(0).f64(1).f64(2).f64(3).done();
  const Bytes deleted = Record(2 | 0x80, 0).u16(0).u16(0).f64(4).f64(5).f64(6).done();
  Bytes broken = point;
  broken.back() ^= 0xFF;
  Bytes broken_deleted = deleted;
  broken_deleted.back() ^= 0xFF;
  const std::string offset = std::to_string(point.size());
  EXPECT_EQ(records_text({deleted, point}), "POINT 8=0 10=1 20=2 30=3");
  // A deleted record is passed over only once its CRC holds; the offset counts
  // from the section's first record.
  EXPECT_EQ(records_text({broken_deleted, point}), "R12 entity CRC mismatch at section offset 0");
  EXPECT_EQ(records_text({point, broken}), "R12 entity CRC mismatch at section offset " + offset);
  // An empty section is not looked at, wherever it is said to start.
  EXPECT_EQ(section_text(drawing({}), 3, 0), "");
  EXPECT_EQ(section_text(drawing({point}), 3, 10), "AC1009 section starts before file");
  const Bytes file = drawing({point});
  EXPECT_EQ(section_text(file, 1741, static_cast<std::uint32_t>(file.size())), "AC1009 section exceeds file bounds");
  // One byte late: neither sentinel is where it should be.
  const auto size = static_cast<std::uint32_t>(point.size() - 1);
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "Invalid AC1009 section sentinels at field_start=0x6ce, content_size=0x%x, prelude=18, section_len=%u",
                size, size + 34);
  EXPECT_EQ(section_text(file, 1742, size), expected);
}

TEST(R12Road, TableRecords) {
  // One STYLE record: flags 0x01 become 4 (bits 0 and 2 change places).
  Bytes style(198, 0);
  style[0] = 0x01;
  std::memcpy(&style[1], "TITLES", 6);
  style[8] = 'x';  // after the name's NUL: ignored
  putf(style, 35, 0.1);
  putf(style, 35 + 16, 3.141592653589793);
  put16(style, 196, crc16_dwg(style.data(), 196, kCrcSeed));
  auto records = read_r12_table("STYLE", style.data(), style.size(), 198, 1, {}, "ANSI_1252");
  ASSERT_TRUE(std::holds_alternative<std::vector<R12DxfRecord>>(records));
  const R12DxfRecord& r = std::get<std::vector<R12DxfRecord>>(records)[0];
  ASSERT_GE(r.groups.size(), 5u);
  EXPECT_EQ(r.groups[0].value, "TITLES");
  EXPECT_EQ(r.groups[1].code, 70);
  EXPECT_EQ(r.groups[1].value, "4");
  EXPECT_EQ(r.groups[2].value, "0.1");
  EXPECT_EQ(r.groups[4].value, "180");

  // LAYER records: linetype index -1 is BYLAYER, 2 with two linetypes fails.
  Bytes layer(41, 0);
  std::memcpy(&layer[1], "WALLS", 5);
  put16(layer, 37, static_cast<std::uint16_t>(-1));
  put16(layer, 39, crc16_dwg(layer.data(), 39, kCrcSeed));
  auto ok = read_r12_table("layer", layer.data(), layer.size(), 41, 1, {"CONTINUOUS", "DASHED"}, "ANSI_1252");
  ASSERT_TRUE(std::holds_alternative<std::vector<R12DxfRecord>>(ok));
  EXPECT_EQ(std::get<std::vector<R12DxfRecord>>(ok)[0].groups.back().value, "BYLAYER");
  put16(layer, 37, 2);
  put16(layer, 39, crc16_dwg(layer.data(), 39, kCrcSeed));
  struct Case {
    const char* what;
    std::variant<std::vector<R12DxfRecord>, CadError> got;
    const char* text;
  };
  Bytes damaged = layer;
  damaged[5] ^= 1;
  const Case cases[] = {
      {"linetype index", read_r12_table("LAYER", layer.data(), 41, 41, 1, {"A", "B"}, ""),
       "Invalid AC1009 linetype index 2"},
      {"record size", read_r12_table("LAYER", layer.data(), 41, 42, 1, {}, ""), "Unsupported AC1009 LAYER record size 42"},
      {"length", read_r12_table("LAYER", layer.data(), 41, 41, 2, {}, ""), "AC1009 LAYER table length mismatch"},
      {"CRC", read_r12_table("LAYER", damaged.data(), 41, 41, 1, {"A", "B", "C"}, ""), "AC1009 LAYER record 0 CRC mismatch"},
      {"table name", read_r12_table("WHAT", layer.data(), 41, 41, 1, {}, ""), "Unknown AC1009 table WHAT"},
  };
  for (const Case& c : cases) {
    const auto* e = std::get_if<CadError>(&c.got);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->text, c.text) << c.what;
  }
}

// Table records of each layout, built byte by byte and sealed with their CRC.
Bytes table_record(std::size_t size, std::uint8_t flags, std::string_view name) {
  Bytes r(size, 0);
  r[0] = flags;
  std::memcpy(&r[1], name.data(), std::min<std::size_t>(name.size(), 32));
  return r;
}
void seal_record(Bytes& r) { put16(r, r.size() - 2, crc16_dwg(r.data(), r.size() - 2, kCrcSeed)); }

std::vector<R12DxfRecord> read_one(std::string_view table, Bytes r, std::string* error = nullptr) {
  seal_record(r);
  auto got = read_r12_table(table, r.data(), r.size(), static_cast<std::uint16_t>(r.size()), 1, {}, "ANSI_1252");
  if (auto* e = std::get_if<CadError>(&got)) {
    if (error != nullptr) *error = e->text;
    return {};
  }
  return std::get<std::vector<R12DxfRecord>>(got);
}

std::string groups_of(const R12DxfRecord& r) {
  std::string out = r.type_name;
  for (const R12DxfGroup& g : r.groups) out += " " + std::to_string(g.code) + "=" + g.value;
  return out;
}

TEST(R12Road, TableRecordLayouts) {
  // A block: groups 2, 70, 90, 91, 92, the 32-bit value unsigned; a name of 32 bytes
  // without NUL keeps all 32.
  const std::string long_name(32, 'N');
  Bytes block = table_record(45, 0x40, long_name);
  put32(block, 35, 0xFFFFFFFFu);
  put16(block, 39, static_cast<std::uint16_t>(-3));
  put16(block, 41, 7);
  auto got = read_one("BLOCK", block);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(groups_of(got[0]), "BLOCK_RECORD 2=" + long_name + " 70=64 90=4294967295 91=-3 92=7");

  // VX: a 16-bit first value, unsigned. APPID: only the name and flags.
  Bytes vx = table_record(43, 0, "V");
  put16(vx, 35, 0xFFFF);
  EXPECT_EQ(groups_of(read_one("VX", vx).at(0)), "VX 2=V 70=0 90=65535 91=0 92=0");
  Bytes appid = table_record(37, 1, "ACAD");
  appid[6] = 'z';  // after the name's NUL
  EXPECT_EQ(groups_of(read_one("APPID", appid).at(0)), "APPID 2=ACAD 70=1");

  // STYLE flags exchange bits 0 and 2 only.
  const std::pair<int, const char*> style_flags[] = {{0x05, "5"}, {0x01, "4"}, {0x04, "1"}, {0x44, "65"}};
  for (const auto& [flags, want] : style_flags) {
    const auto style = read_one("STYLE", table_record(198, static_cast<std::uint8_t>(flags), "S"));
    ASSERT_EQ(style.size(), 1u);
    EXPECT_EQ(style[0].groups[1].value, want) << flags;
  }

  // LTYPE: a dash count of 2 appends two 49 groups and all twelve dashes are read.
  Bytes ltype = table_record(191, 0, "DASHED");
  std::memcpy(&ltype[35], "__ __", 5);
  ltype[83] = 65;
  ltype[84] = 2;
  putf(ltype, 85, 0.75);
  putf(ltype, 93, 0.5);
  putf(ltype, 101, -0.25);
  putf(ltype, 109, 9.0);
  EXPECT_EQ(groups_of(read_one("LTYPE", ltype).at(0)), "LTYPE 2=DASHED 70=0 3=__ __ 72=65 73=2 40=0.75 49=0.5 49=-0.25");
  std::string error;
  ltype[84] = 13;
  EXPECT_TRUE(read_one("LTYPE", ltype, &error).empty());
  EXPECT_EQ(error, "Invalid AC1009 linetype dash count");
  // A dash past the count is still a number of the record: one with every exponent
  // bit set fails.
  ltype[84] = 2;
  putf(ltype, 85 + 8 * 12, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(read_one("LTYPE", ltype, &error).empty());
  EXPECT_EQ(error, "Non-finite AC1009 table number");

  // VPORT: the fourth 16-bit value (group 74) 1 and 2 change places, 3 stays.
  const std::size_t shorts = 35 + 8 * 18;
  const std::pair<int, const char*> swaps[] = {{1, "2"}, {2, "1"}, {3, "3"}};
  for (const auto& [value, want] : swaps) {
    Bytes vport = table_record(253, 0, "*ACTIVE");
    put16(vport, shorts + 6, static_cast<std::uint16_t>(value));
    put16(vport, shorts + 14, static_cast<std::uint16_t>(-1));
    const auto v = read_one("VPORT", vport);
    ASSERT_EQ(v.size(), 1u);
    std::string g74, g78;
    for (const R12DxfGroup& g : v[0].groups) {
      if (g.code == 74) g74 = g.value;
      if (g.code == 78) g78 = g.value;
    }
    EXPECT_EQ(g74, want) << value;
    EXPECT_EQ(g78, "-1");
  }

  // LAYER: 32766 is BYBLOCK.
  Bytes layer = table_record(41, 0, "0");
  put16(layer, 37, 32766);
  EXPECT_EQ(groups_of(read_one("LAYER", layer).at(0)), "LAYER 2=0 70=0 62=0 6=BYBLOCK");

  // The third record of three with one byte damaged names its number; a table of no
  // records is empty whatever its size.
  Bytes styles;
  for (int i = 0; i < 3; ++i) {
    Bytes r = table_record(198, 0, "S" + std::to_string(i));
    seal_record(r);
    styles.insert(styles.end(), r.begin(), r.end());
  }
  styles[2 * 198 + 40] ^= 0x10;
  auto damaged = read_r12_table("STYLE", styles.data(), styles.size(), 198, 3, {}, "");
  ASSERT_TRUE(std::holds_alternative<CadError>(damaged));
  EXPECT_EQ(std::get<CadError>(damaged).text, "AC1009 STYLE record 2 CRC mismatch");
  auto none = read_r12_table("STYLE", styles.data(), 5, 7, 0, {}, "");
  ASSERT_TRUE(std::holds_alternative<std::vector<R12DxfRecord>>(none));
  EXPECT_TRUE(std::get<std::vector<R12DxfRecord>>(none).empty());
  R12TableDescriptor empty;
  empty.address = 3;
  empty.record_size = 500;
  EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(slice_r12_table(Bytes(10, 0), empty, 1)).empty());
}

TEST(R12Road, DxfTextLayout) {
  std::array<std::vector<R12DxfRecord>, 10> tables;
  R12DxfRecord layer{"LAYER", {{2, "0"}, {70, "0"}}};
  tables[1] = {layer, layer, layer};
  R12DxfRecord line{"LINE", {{8, "0"}, {10, "1"}}};
  const std::string text = r12_records_to_dxf_text({line}, {}, tables);
  EXPECT_EQ(text,
            "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n"
            "0\nTABLE\n2\nLAYER\n70\n3\n0\nLAYER\n2\n0\n70\n0\n0\nLAYER\n2\n0\n70\n0\n0\nLAYER\n2\n0\n70\n0\n"
            "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n1\n0\nENDSEC\n0\nEOF\n");
  // Block records follow the entities, in a BLOCKS section of their own.
  R12DxfRecord block{"BLOCK", {{2, "B1"}}}, end{"ENDBLK", {}};
  const std::string with = r12_records_to_dxf_text({line}, {block, end}, {});
  EXPECT_NE(with.find("2\nENTITIES\n0\nLINE\n8\n0\n10\n1\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB1\n0\nENDBLK\n0\nENDSEC\n0\nEOF\n"),
            std::string::npos) << with;
}

// A text holding a line end or a caret keeps it: the DXF form of the record writes
// them in caret notation, so the value cannot end its line early or start a group.
TEST(R12Road, TextWithLineEndsAndCaretsKeepsThem) {
  const std::string value = "A\n8\nX^JB^ C\rD";
  Record text(7, 0);
  text.u16(0).u16(0).f64(1).f64(2).f64(2.5).u16(static_cast<std::uint16_t>(value.size()));
  for (char ch : value) text.u8(static_cast<std::uint8_t>(ch));
  auto read = read_r12_document(drawing({text.done()}));
  ASSERT_EQ(error_of(read), "no error");
  const CadDocument& doc = std::get<CadDocument>(read);
  ASSERT_EQ(doc.entity_count(), 1u);
  const auto* t = doc.entity_at(0).get_if<Text>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->value, value);
  EXPECT_EQ(t->insertion_point, (Vector3{1, 2, 0}));
}

TEST(R12Road, ReadEntryTakesTheR12Road) {
  const Bytes line = Record(1, 0).u16(0).u16(0).f64(1).f64(2).f64(3).f64(4).f64(5).f64(6).done();
  DwgReader reader;
  reader.data = drawing({line});
  auto read = read_dwg_document(reader);
  ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read)));
  const auto& [doc, summary] = std::get<std::pair<CadDocument, DwgReadSummary>>(read);
  EXPECT_EQ(summary.version, "AC1009");
  EXPECT_EQ(summary.entities, 1u);
  EXPECT_EQ(doc.version, DwgVersion::AC1009);
  EXPECT_EQ(reader.position, reader.data.size());
}

}  // namespace
}  // namespace dwgforge::io::dwg::r12
