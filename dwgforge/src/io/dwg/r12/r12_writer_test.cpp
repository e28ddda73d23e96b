// The R12 writer: header and table bytes on small cases, entity records and their
// option words, extended data, the file layout, and real drawings written as R12 and
// read back through the DWG reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/r12/r12_writer.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tables/name_key.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg::r12 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Numbers stand low byte first. These readers do not check the length, so the caller must know
// that the bytes are there.
std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32(const Bytes& b, std::size_t at) { return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16); }
double f64(const Bytes& b, std::size_t at) {
  double d;
  std::memcpy(&d, b.data() + at, 8);
  return d;
}

DxfRecord rec(std::string kind, std::vector<DxfGroup> groups) { return {std::move(kind), "ENTITIES", std::move(groups)}; }

// Positions matter here: records store indexes into these lists, so "Notes", "MYAPP" and "door"
// are each 1. An entry added in front changes the bytes the tests expect.
TableNames names() {
  TableNames n;
  n.layers = {"0", "WALLS"};
  n.linetypes = {"BYBLOCK", "BYLAYER", "CONTINUOUS", "DASHED"};
  n.text_styles = {"STANDARD", "Notes"};
  n.blocks = {"*MODEL_SPACE", "door"};
  n.dim_styles = {"STANDARD"};
  n.app_ids = {"ACAD", "MYAPP"};
  return n;
}

// A refused record fails the calling test with the writer's own message and comes back as an empty
// vector.
Bytes entity(const DxfRecord& r, std::uint32_t owner = 0) {
  auto out = write_r12_entity(r, names(), owner, "ANSI_1252");
  EXPECT_TRUE(std::holds_alternative<Bytes>(out)) << (std::holds_alternative<CadError>(out)
                                                          ? format_error(std::get<CadError>(out))
                                                          : std::string());
  return std::holds_alternative<Bytes>(out) ? std::get<Bytes>(out) : Bytes{};
}

// The word "written" stands for success, so an expected error that did not come shows up as a
// plain text difference.
std::string error_of_r12_writer(const DxfRecord& r) {
  auto out = write_r12_entity(r, names(), 0, "ANSI_1252");
  return std::holds_alternative<CadError>(out) ? format_error(std::get<CadError>(out)) : "written";
}

// A block named ENTITIES and an insert of a block named Blocks carry section names in group 2
// without opening a section. Group 2 may count as a section name only after SECTION, or the
// records would land in the wrong list.
TEST(R12Writer, SectionRecordsFollowTheSectionNames) {
  const std::string text =
      "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nENTITIES\n  0\nENDBLK\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n  0\nINSERT\n  2\nBlocks\n  0\nTEXT\n  1\n  abc  \n+8\nL1\n8a\nx\r\n"
      "  0\nENDSEC\n  0\nEOF\n  0";
  const SectionRecords r = read_dxf_section_records(text, "ANSI_1252");
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].kind, "BLOCK");
  EXPECT_EQ(r.blocks[0].section, "BLOCKS");
  ASSERT_EQ(r.entities.size(), 2u);
  EXPECT_EQ(r.entities[0].kind, "INSERT");
  const auto& text_groups = r.entities[1].groups;
  ASSERT_EQ(text_groups.size(), 3u);
  // The value is trimmed, the code "+8" reads as 8, and a code line that is not a number ("8a")
  // keeps its value under code -1. The carriage return after x is dropped.
  EXPECT_EQ(text_groups[0].value, "abc");
  EXPECT_EQ(text_groups[1].code, 8);
  EXPECT_EQ(text_groups[2].code, -1);
  EXPECT_EQ(text_groups[2].value, "x");
}

TEST(R12Writer, HeaderBlockFields) {
  CadDocument doc;
  doc.version = DwgVersion::AC1009;
  doc.header.dwgcodepage = "";
  doc.header.orthomode = true;
  doc.header.skpoly = 2;
  // 300 does not fit a one-byte field and is cut to its low byte: 300 - 256 = 44, the 0x2C
  // expected at offset 505.
  doc.header.dimtad = 300;
  doc.header.handseed = 0x1A5;
  // Stored as two 32-bit numbers, whole days and milliseconds of the day: 0.75 * 86400000 =
  // 64800000.
  doc.header.tdcreate = 2451545.75;
  doc.header.cecolor = Color::rgb(128, 128, 128);
  // Twenty letters for a field that keeps fourteen and a closing zero, so the text read back ends
  // at n.
  doc.header.menu = "abcdefghijklmnopqrst";
  TableRecords tables{};
  // Record size 41, one record and address 2000; size and address come back at offsets 54 and 60,
  // six bytes apart, as in the descriptors check_layout reads.
  tables[1] = {41, 1, 0, 2000};
  auto out = write_r12_header(doc, {1743, 1743, 1775, 0, 1807, 0}, tables, {0, 0, 0, 0, 0}, 6);
  ASSERT_TRUE(std::holds_alternative<Bytes>(out));
  const Bytes& h = std::get<Bytes>(out);
  ASSERT_EQ(h.size(), kR12HeaderBlock);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 6), "AC1009");
  EXPECT_EQ(h[11], 6);
  EXPECT_EQ(u16(h, 17), 205);
  // The block section size passed in is 0, yet bit 30 is set over it; a reader must mask it off as
  // check_layout does. The size at offset 40 carries bit 31 in the same way.
  EXPECT_EQ(u32(h, 32), 0x40000000u);
  EXPECT_EQ(u32(h, 40), 0x80000000u);
  EXPECT_EQ(u16(h, 54), 41);
  EXPECT_EQ(u32(h, 60), 2000u);
  for (std::size_t i = 84; i < 94; ++i) EXPECT_EQ(h[i], 0) << i;
  EXPECT_EQ(u16(h, 296), 1);
  EXPECT_EQ(u16(h, 835), 1);
  EXPECT_EQ(h[505], 0x2C);
  EXPECT_EQ(u16(h, 795), 8);
  EXPECT_EQ(u32(h, 799), 2451545u);
  EXPECT_EQ(u32(h, 803), 64800000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data() + 404)), "abcdefghijklmn");
  EXPECT_EQ(u16(h, 1017), 30);
  EXPECT_EQ(u16(h, 1260), 1);
  const Bytes seed(h.begin() + 1262, h.begin() + 1270);
  // Unlike the numbers around it, the seed is stored high byte first, in eight bytes.
  EXPECT_EQ(seed, (Bytes{0, 0, 0, 0, 0, 0, 0x01, 0xA5}));
  for (std::size_t i = 200; i < 296; ++i) EXPECT_EQ(h[i], 0) << i;
  for (std::size_t i = 1339; i < 1503; ++i) EXPECT_EQ(h[i], 0) << i;
  // The CRC covers the 1725 bytes before it; with its own two bytes and the 16 after them the
  // block ends at 1743, where the entity section starts.
  EXPECT_EQ(u16(h, 1725), crc16_dwg(h.data(), 1725, kCrcSeed));
  EXPECT_EQ(Bytes(h.begin() + 1727, h.end()),
            (Bytes{0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30, 0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01}));

  doc.header.dwgcodepage = "ansi_1251";
  doc.header.dimblk1 = "\xD0\x96";  // Cyrillic Zhe: one byte in windows-1251
  auto cyr = write_r12_header(doc, {}, {}, {0, 0, 0, 0, 0}, 0);
  const Bytes& c = std::get<Bytes>(cyr);
  EXPECT_EQ(u16(c, 1017), io::dxf::code_page::number_from_name("ANSI_1251"));
  // One byte and then the closing zero: had the text been left in UTF-8, 0xD0 and 0x96 would stand
  // here.
  EXPECT_EQ(c[1150], 0xC6);
  EXPECT_EQ(c[1151], 0);

  // Dates outside the 32-bit day range, or not numbers, stay inside it.
  doc.header.tdcreate = std::nan("");
  doc.header.tdupdate = -5.25;
  doc.header.tdindwg = 1e12;
  doc.header.tdusrtimer = std::numeric_limits<double>::infinity();
  auto odd = write_r12_header(doc, {}, {}, {0, 0, 0, 0, 0}, 0);
  const Bytes& d = std::get<Bytes>(odd);
  // Each date is a day word and a millisecond word. NaN and the negative date give 0 and 0; 1e12
  // and infinity give the largest 32-bit day with 0 milliseconds.
  EXPECT_EQ(u32(d, 799), 0u);
  EXPECT_EQ(u32(d, 803), 0u);
  EXPECT_EQ(u32(d, 807), 0u);
  EXPECT_EQ(u32(d, 811), 0u);
  EXPECT_EQ(u32(d, 815), 4294967295u);
  EXPECT_EQ(u32(d, 819), 0u);
  EXPECT_EQ(u32(d, 823), 4294967295u);
  EXPECT_EQ(u32(d, 827), 0u);
}

TEST(R12Writer, TableRecords) {
  auto one = [](const char* table, std::vector<DxfGroup> groups, std::vector<std::string> linetypes = {"CONTINUOUS"}) {
    return encode_r12_table(table, {DxfRecord{"X", {}, std::move(groups)}}, linetypes, "ANSI_1252");
  };
  auto appid = one("APPID", {{2, "ACAD"}});
  ASSERT_TRUE(std::holds_alternative<EncodedTable>(appid));
  const Bytes& a = std::get<EncodedTable>(appid).bytes;
  ASSERT_EQ(a.size(), 37u);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data() + 1)), "ACAD");
  EXPECT_EQ(u16(a, 33), 0xFFFF);
  // A fixed number rather than a call to crc16_dwg, so a change in the checksum or its seed is
  // noticed here.
  EXPECT_EQ(u16(a, 35), 0xD10A);

  auto layer = one("LAYER", {{2, "0"}, {62, "7"}});
  const Bytes& l = std::get<EncodedTable>(layer).bytes;
  ASSERT_EQ(l.size(), 41u);
  EXPECT_EQ(u16(l, 35), 7);
  EXPECT_EQ(u16(l, 37), 0);
  EXPECT_EQ(u16(l, 39), 0x42AF);

  struct Case {
    const char* what;
    const char* table;
    std::vector<DxfGroup> groups;
    std::size_t at;
    std::uint16_t word;
  };
  // Offset 185 is the fourth of the viewport settings: they start at 179, after the 35 shared
  // bytes and 18 reals, and code 74 is three words on.
  const Case cases[] = {
      {"style flags 1 stored as 4", "STYLE", {{70, "1"}}, 0, 4},
      {"style flags 5 stay 5", "STYLE", {{70, "5"}}, 0, 5},
      {"flags with blanks", "APPID", {{70, " 12 "}}, 0, 12},
      {"flags 12.5 take the default", "APPID", {{70, "12.5"}}, 0, 0},
      {"vport 74 missing gives 3", "VPORT", {}, 185, 3},
      {"vport 74 1 gives 2", "VPORT", {{74, "1"}}, 185, 2},
      {"layer ByLayer", "LAYER", {{6, "ByLayer"}}, 37, 32767},
      {"layer byblock", "LAYER", {{6, "byblock"}}, 37, 32766},
      {"layer Continuous", "LAYER", {{6, "Continuous"}}, 37, 1},
      {"block default entity index", "BLOCK", {}, 39, 0},
  };
  for (const Case& c : cases) {
    // CONTINUOUS stands second here so that a found linetype gives 1 and cannot be mistaken for
    // the 0 of a layer without one.
    auto r = one(c.table, c.groups, {"DASHED", "CONTINUOUS"});
    ASSERT_TRUE(std::holds_alternative<EncodedTable>(r)) << c.what << ": " << format_error(std::get<CadError>(r));
    const Bytes& b = std::get<EncodedTable>(r).bytes;
    EXPECT_EQ(c.at == 0 ? b[0] : u16(b, c.at), c.word) << c.what;
  }
  auto block = one("BLOCK", {});
  EXPECT_EQ(u32(std::get<EncodedTable>(block).bytes, 35), 0x40000000u);

  auto ltype = one("LTYPE", {{2, "DASHED"}, {49, "0.5"}, {49, "-0.25"}});
  const Bytes& lt = std::get<EncodedTable>(ltype).bytes;
  ASSERT_EQ(lt.size(), 191u);
  // After the shared 35 bytes come 48 of description, the alignment at 83, the dash count at 84,
  // the pattern length at 85 and the dashes from 93. The length is 0.5 + 0.25; the third dash
  // slot, at 93 + 16, is filler.
  EXPECT_EQ(lt[83], 65);
  EXPECT_EQ(lt[84], 2);
  EXPECT_EQ(f64(lt, 85), 0.75);
  EXPECT_EQ(f64(lt, 93 + 16), 0.0);
  // No dashes leave the sum at its starting value, minus zero. The sign bit has to be looked at,
  // because -0.0 == 0.0 holds either way.
  EXPECT_TRUE(std::signbit(f64(std::get<EncodedTable>(one("LTYPE", {})).bytes, 85)));
  EXPECT_NEAR(f64(std::get<EncodedTable>(one("STYLE", {{50, "90"}})).bytes, 51), 1.5707963267948966, 1e-15);
  // The font name starts at 68: 35 shared bytes, two reals, the angle, one flag byte and one more
  // real.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(std::get<EncodedTable>(one("STYLE", {{3, ""}})).bytes.data() + 68)),
            "txt");

  const std::string name32(32, 'N');
  // Thirty-two bytes fill the name field with no closing zero and are allowed; the first bad case
  // adds one more.
  EXPECT_TRUE(std::holds_alternative<EncodedTable>(one("APPID", {{2, name32}})));
  const std::vector<DxfGroup> thirteen(13, DxfGroup{49, "1"});
  struct Bad {
    const char* table;
    std::vector<DxfGroup> groups;
    std::string message;
  };
  // The last two cases fail at different steps: "Layer" is a known table to r12_table_index but
  // matches no layout, while POINTS is not known at all.
  const Bad bad[] = {
      {"APPID", {{2, name32 + "N"}}, "Invalid file format: AC1009 table string exceeds 32 encoded bytes: " + name32 + "N"},
      {"APPID", {{70, "256"}}, "Invalid file format: AC1009 table flags exceeds byte range"},
      {"APPID", {{70, "-1"}}, "Invalid file format: AC1009 table flags exceeds byte range"},
      {"STYLE", {{40, "inf"}}, "Invalid file format: Non-finite AC1009 table number"},
      {"LTYPE", thirteen, "Invalid file format: AC1009 linetypes support at most 12 dashes"},
      {"LTYPE", {{74, "2"}}, "Unsupported CAD version: \"Complex linetypes are unavailable in R12 DWG\""},
      {"LAYER", {{6, "HIDDEN"}}, "Invalid file format: AC1009 layer references missing linetype HIDDEN"},
      {"Layer", {}, "Invalid file format: Unknown AC1009 table layout"},
      {"POINTS", {}, "Invalid file format: Unknown AC1009 table POINTS"},
  };
  for (const Bad& b : bad) {
    auto r = one(b.table, b.groups);
    ASSERT_TRUE(std::holds_alternative<CadError>(r)) << b.message;
    EXPECT_EQ(format_error(std::get<CadError>(r)), b.message);
  }
  EXPECT_EQ(std::get<EncodedTable>(encode_r12_table("VIEW", {}, {}, "")).entry_size, 153);
}

// The table rules the single-record cases above leave out: a character outside the
// code page grows by its escape before the width check, unreadable numbers take their
// defaults while non-finite ones fail, the dimension style and viewport index defaults,
// the dash limit, and a block's own position as its default entity index.
TEST(R12Writer, TableRecordEdgeRules) {
  auto one = [](const char* table, std::vector<DxfGroup> groups) {
    return encode_r12_table(table, {DxfRecord{"X", {}, std::move(groups)}}, {"CONTINUOUS"}, "ANSI_1252");
  };
  auto bytes = [&](const char* table, std::vector<DxfGroup> groups) {
    auto r = one(table, std::move(groups));
    EXPECT_TRUE(std::holds_alternative<EncodedTable>(r)) << table;
    return std::holds_alternative<EncodedTable>(r) ? std::get<EncodedTable>(r).bytes : Bytes{};
  };
  auto message = [&](const char* table, std::vector<DxfGroup> groups) {
    auto r = one(table, std::move(groups));
    return std::holds_alternative<CadError>(r) ? format_error(std::get<CadError>(r)) : std::string("(encoded)");
  };
  // "\U+0141" in place of the two UTF-8 bytes of the letter.
  const std::string fits = std::string(25, 'N') + "\xC5\x81";
  // 25 letters plus the seven characters of the escape make exactly 32. One letter more gives 33
  // encoded bytes, although the text itself is only 28 bytes long, so the limit must be applied
  // after encoding.
  const Bytes escaped = bytes("APPID", {{2, fits}});
  ASSERT_EQ(escaped.size(), 37u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(escaped.data() + 1), 32), std::string(25, 'N') + "\\U+0141");
  EXPECT_EQ(message("APPID", {{2, "N" + fits}}),
            "Invalid file format: AC1009 table string exceeds 32 encoded bytes: N" + fits);

  EXPECT_EQ(f64(bytes("STYLE", {{41, "1,5"}}), 43), 1.0);
  EXPECT_EQ(message("VIEW", {{42, "nan"}}), "Invalid file format: Non-finite AC1009 table number");
  EXPECT_EQ(message("VPORT", {{50, "-inf"}}), "Invalid file format: Non-finite AC1009 table number");
  // Dashes differ from the other reals: an unreadable one is an error and takes no default. "inf"
  // does parse and fails only when it is written.
  EXPECT_EQ(message("LTYPE", {{49, "x"}}), "Invalid file format: Invalid AC1009 linetype dash");
  EXPECT_EQ(message("LTYPE", {{49, "inf"}}), "Invalid file format: Non-finite AC1009 table number");
  // An empty group 74 is not the text "0" and so counts as complex; the blanks around the 0 in the
  // next case are trimmed away.
  EXPECT_EQ(message("LTYPE", {{74, ""}}), "Unsupported CAD version: \"Complex linetypes are unavailable in R12 DWG\"");
  const Bytes simple = bytes("LTYPE", {{49, "1"}, {74, "0"}, {74, " 0 "}});
  EXPECT_EQ(simple.size(), 191u);
  const std::vector<DxfGroup> twelve(12, DxfGroup{49, "-1"});
  const Bytes full = bytes("LTYPE", twelve);
  ASSERT_EQ(full.size(), 191u);
  // Twelve dashes are the most a record holds. The last slot starts at 93 + 88 = 181 and ends at
  // 189, where the CRC begins.
  EXPECT_EQ(full[84], 12);
  EXPECT_EQ(f64(full, 85), 12.0);
  EXPECT_EQ(f64(full, 93 + 11 * 8), -1.0);

  const Bytes vx = bytes("VX", {});
  ASSERT_EQ(vx.size(), 43u);
  EXPECT_EQ(u16(vx, 35), 0);
  EXPECT_EQ(u16(vx, 37), 0xFFFF);
  EXPECT_EQ(u16(vx, 39), 0xFFFF);
  EXPECT_EQ(u16(bytes("VX", {{90, "65535"}}), 35), 0xFFFF);
  EXPECT_EQ(message("VX", {{90, "65536"}}), "Invalid file format: Invalid AC1009 viewport entity address");
  // 1073741824 is 2^30, one more than the largest address that leaves bit 30 free.
  EXPECT_EQ(message("BLOCK", {{90, "1073741824"}}),
            "Invalid file format: AC1009 block offset exceeds 30-bit section address");

  const Bytes dim = bytes("DIMSTYLE", {{7, std::string(66, 'B')}});
  // The offsets come from the field order: 15 reals from 35, 14 bytes from 155, four texts of 16
  // bytes from 169, the 66-byte text from 233, three words from 299, one byte at 305, then reals
  // at 306 and 314.
  ASSERT_EQ(dim.size(), 324u);
  EXPECT_EQ(f64(dim, 35), 1.0);                 // DIMSCALE
  EXPECT_EQ(f64(dim, 35 + 12 * 8), 25.4);       // DIMALTF
  EXPECT_EQ(dim[155 + 2], 1);                   // DIMTIH
  EXPECT_EQ(dim[155 + 9], 2);                   // DIMALTD
  EXPECT_EQ(dim[233 + 65], 'B');                // DIMBLK2 fills its 66 bytes
  EXPECT_EQ(f64(dim, 306), 1.0);                // DIMTFAC
  EXPECT_EQ(f64(dim, 314), 0.09);               // DIMGAP
  EXPECT_EQ(message("DIMSTYLE", {{177, "40000"}}), "Invalid file format: AC1009 dimension color exceeds signed-short range");
  EXPECT_EQ(message("DIMSTYLE", {{288, "300"}}), "Invalid file format: AC1009 dimension cursor placement exceeds byte range");

  // The first bad field of the first bad entry decides the message.
  EXPECT_EQ(message("LAYER", {{70, "300"}, {2, std::string(40, 'x')}}), "Invalid file format: AC1009 table flags exceeds byte range");

  std::vector<DxfRecord> blocks(6, DxfRecord{"X", {}, {}});
  const auto six = encode_r12_table("BLOCK", blocks, {}, "ANSI_1252");
  ASSERT_TRUE(std::holds_alternative<EncodedTable>(six));
  EXPECT_EQ(std::get<EncodedTable>(six).bytes.size(), 6 * 45u);
  EXPECT_EQ(u32(std::get<EncodedTable>(six).bytes, 5 * 45 + 35), 0x40000000u);
  // The sixth record, with no group 91, takes its own position counted from 0.
  EXPECT_EQ(u16(std::get<EncodedTable>(six).bytes, 5 * 45 + 39), 5);

  // One record too many, each with a name that is too long as well: the count is checked first, so
  // its message is the one returned.
  const std::vector<DxfRecord> many(32768, DxfRecord{"X", {}, {{2, std::string(40, 'x')}}});
  const auto refused = encode_r12_table("APPID", many, {}, "ANSI_1252");
  ASSERT_TRUE(std::holds_alternative<CadError>(refused));
  EXPECT_EQ(format_error(std::get<CadError>(refused)), "Invalid file format: AC1009 APPID table exceeds 32767 records");
}

TEST(R12Writer, EntityRecords) {
  // 8 bytes of common header, six reals and the CRC: 8 + 48 + 2 = 58. The record's own length
  // stands at offset 2.
  const Bytes line = entity(rec("LINE", {}));
  ASSERT_EQ(line.size(), 58u);
  EXPECT_EQ(line[0], 1);
  EXPECT_EQ(u16(line, 2), 58);
  EXPECT_EQ(u16(line, 56), crc16_dwg(line.data(), 56, kCrcSeed));

  // Values equal to the defaults (colour 256, linetype ByLayer, extrusion 0,0,1) are left out, so
  // the flag byte stays 0 and the record is no longer than the bare one.
  const Bytes plain = entity(rec("LINE", {{62, "256"}, {6, "ByLayer"}, {210, "0"}, {220, "0"}, {230, "1"}}));
  EXPECT_EQ(plain[1], 0);
  EXPECT_EQ(plain.size(), 58u);

  const Bytes byblock = entity(rec("LINE", {{6, "ByBlock"}}));
  EXPECT_EQ(byblock[1], 0x02);
  // Optional fields start at offset 8, right after the header; with only the linetype set, its
  // number stands there.
  EXPECT_EQ(u16(byblock, 8), 32766);

  struct Handle {
    const char* text;
    Bytes field;
  };
  // The field is a count byte and then the handle high byte first, without leading zero bytes. A
  // handle of zero, written "0" or "00", means no field and no flag 0x20.
  for (const Handle& h : {Handle{"0", {}}, Handle{"00", {}}, Handle{"1A5", {2, 0x01, 0xA5}}, Handle{"+FF", {1, 0xFF}}}) {
    const Bytes b = entity(rec("POINT", {{5, h.text}}));
    EXPECT_EQ((b[1] & 0x20) != 0, !h.field.empty()) << h.text;
    if (!h.field.empty()) {
      EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 8 + static_cast<long>(h.field.size())), h.field);
    }
  }

  const Bytes circle = entity(rec("CIRCLE", {{38, "4"}, {39, "2"}}));
  // The two flags stand for groups 38 and 39, and the value of group 38 is written first.
  EXPECT_EQ(circle[1], 0x04 | 0x08);
  EXPECT_EQ(f64(circle, 8), 4.0);
  const Bytes flat_line = entity(rec("LINE", {{30, "5"}}));
  // On a line, group 30 is part of the start point, so it must not raise the elevation flag.
  EXPECT_EQ(flat_line[1], 0);

  const Bytes paper = entity(rec("LINE", {{67, "1"}}));
  EXPECT_EQ(paper[1], 0x40);
  EXPECT_EQ(paper[8], 1);
  const Bytes paper_xdata = entity(rec("LINE", {{67, "1"}, {1001, "ACAD"}, {1000, "x"}}));
  // Paper space adds a byte ahead of the other fields; extended data adds 2 to it (1 + 2 = 3) and
  // a 16-bit length after it. The 6 counts two items, three bytes for ACAD and three for "x".
  EXPECT_EQ(paper_xdata[8], 3);
  EXPECT_EQ(u16(paper_xdata, 9), 6);

  // A polyline has 0x80 set even without group 66, an insert only when group 66 says that
  // attributes follow.
  EXPECT_EQ(entity(rec("POLYLINE", {}))[1], 0x80);
  EXPECT_EQ(entity(rec("INSERT", {{2, "door"}}))[1], 0);
  EXPECT_EQ(entity(rec("INSERT", {{2, "door"}, {66, "1"}}))[1], 0x80);
  EXPECT_EQ(entity(rec("JUMP", {{90, "7"}})).size(), 10u);

  // SEQEND carries the address passed in as owner, four bytes right after the header.
  const Bytes seqend = entity(rec("SEQEND", {}), 0x12345);
  EXPECT_EQ(u32(seqend, 8), 0x12345u);

  EXPECT_EQ(error_of_r12_writer(rec("line", {})), "Unsupported CAD version: \"line is unavailable in R12 DWG\"");
  EXPECT_EQ(error_of_r12_writer(rec("LWPOLYLINE", {})), "Unsupported CAD version: \"LWPOLYLINE is unavailable in R12 DWG\"");
  EXPECT_EQ(error_of_r12_writer(rec("LINE", {{8, "ROOF"}})), "Invalid file format: R12 entity references missing table entry ROOF");
}

TEST(R12Writer, OptionWordsAndBodies) {
  struct Case {
    const char* what;
    DxfRecord record;
    std::uint16_t option;
    std::size_t size;  // whole record
  };
  // Sizes are written out as sums: 8 for the header, the body fields in order, 2 for the CRC. A
  // field at its default is left out and its option bit stays clear: the text in Standard has
  // neither 0x8 nor the style byte, the one in Notes has both. A polyface face has no point, so it
  // lacks the 16 bytes that the polyface vertex has.
  const Case cases[] = {
      {"plain arc", rec("ARC", {{10, "1"}, {20, "2"}, {40, "3"}, {50, "90"}, {51, "180"}}), 0, 8 + 40 + 2},
      {"text in Standard", rec("TEXT", {{7, "Standard"}}), 0, 8 + 16 + 8 + 2 + 2},
      {"text in Notes", rec("TEXT", {{7, "Notes"}}), 0x8, 8 + 16 + 8 + 2 + 1 + 2},
      {"rotated attrib", rec("ATTRIB", {{50, "30"}}), 0x2, 8 + 16 + 8 + 2 + 2 + 1 + 8 + 2},
      {"insert scaled 2,2,1", rec("INSERT", {{2, "door"}, {41, "2"}, {42, "2"}, {43, "1"}}), 0x3, 8 + 2 + 16 + 16 + 2},
      {"minsert 3 columns", rec("MINSERT", {{2, "door"}, {70, "3"}, {71, "1"}}), 0x10, 8 + 2 + 16 + 2 + 2},
      {"3D polyline", rec("POLYLINE", {{70, "8"}}), 0x1, 8 + 1 + 2},
      {"polyface face", rec("VERTEX", {{70, "128"}}), 0x4000 | 0x8, 8 + 1 + 2},
      {"polyface vertex", rec("VERTEX", {{70, "192"}}), 0x8, 8 + 16 + 1 + 2},
      {"aligned dimension", rec("DIMENSION", {{70, "1"}, {52, "10"}}), 0x2 | 0x200, 8 + 2 + 24 + 16 + 1 + 2},
      {"rotated dimension", rec("DIMENSION", {{70, "0"}, {52, "10"}}), 0x2 | 0x200, 8 + 2 + 24 + 16 + 1 + 8 + 2},
      {"shape numbered by name", rec("SHAPE", {{2, "12"}}), 0, 8 + 16 + 8 + 1 + 2},
      {"load without text", rec("LOAD", {}), 0, 8 + 2 + 2},
  };
  for (const Case& c : cases) {
    const Bytes b = entity(c.record);
    // Stops before the word at offset 6 is read from a record that was refused and came back
    // empty.
    ASSERT_GE(b.size(), 8u) << c.what;
    EXPECT_EQ(u16(b, 6), c.option) << c.what;
    EXPECT_EQ(b.size(), c.size) << c.what;
  }
  const Bytes arc = entity(cases[0].record);
  EXPECT_NEAR(f64(arc, 8 + 24), M_PI / 2, 1e-15);
  // The 32 in the dimension type is removed before storing: 33 - 32 = 1.
  EXPECT_EQ(entity(rec("DIMENSION", {{70, "33"}}))[8 + 2 + 24 + 16], 1);
  EXPECT_EQ(entity(rec("SHAPE", {{2, "12"}}))[8 + 24], 12);
}

// A value that the entity's one-byte or 16-bit field cannot hold ends the record
// instead of being cut to its low bits; the largest values that fit are written.
TEST(R12Writer, NarrowEntityFieldsRefuseValuesTheyCannotHold) {
  // The error quotes the value to be stored: a dimension type of 288 loses its 32 first and is
  // reported as 256.
  const struct {
    const char* what;
    DxfRecord record;
    const char* error;
  } cases[] = {
      {"shape number", rec("SHAPE", {{70, "256"}}), "R12 entity group 70 value 256 exceeds byte range"},
      {"shape number by name", rec("SHAPE", {{2, "-1"}}), "R12 entity group 70 value -1 exceeds byte range"},
      {"attribute flags", rec("ATTRIB", {{70, "300"}}), "R12 entity group 70 value 300 exceeds byte range"},
      {"invisible edges", rec("3DFACE", {{70, "40000"}}), "R12 entity group 70 value 40000 exceeds signed-short range"},
      {"mesh size", rec("POLYLINE", {{71, "-40000"}}), "R12 entity group 71 value -40000 exceeds signed-short range"},
      {"dimension type", rec("DIMENSION", {{70, "288"}}), "R12 entity group 70 value 256 exceeds byte range"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of_r12_writer(c.record), std::string("Invalid file format: ") + c.error) << c.what;
  }
  // Values up to the limits are still written. 230 loses its 32 and is stored as 198; -32768 keeps
  // its bit pattern 0x8000, after the twelve reals of the four corners.
  EXPECT_EQ(entity(rec("SHAPE", {{70, "255"}}))[8 + 24], 255);
  EXPECT_EQ(entity(rec("DIMENSION", {{70, "230"}}))[8 + 2 + 24 + 16], 198);
  EXPECT_EQ(u16(entity(rec("3DFACE", {{70, "-32768"}})), 8 + 96), 0x8000);
}

TEST(R12Writer, ExtendedData) {
  const TableNames n = names();
  auto xd = [&](std::vector<DxfGroup> g) { return encode_r12_extended_data(g, n, {}); };
  // A refusal gives the single byte 0xEE, which matches none of the expected results, so a
  // comparison fails with a visible value.
  auto bytes = [&](std::vector<DxfGroup> g) {
    auto r = xd(std::move(g));
    return std::holds_alternative<Bytes>(r) ? std::get<Bytes>(r) : Bytes{0xEE};
  };
  auto error = [&](std::vector<DxfGroup> g) {
    auto r = xd(std::move(g));
    return std::holds_alternative<CadError>(r) ? format_error(std::get<CadError>(r)) : "written";
  };
  // Each item starts with its group code less 1000 in one byte. 1001 then has the 16-bit index of
  // the application, here 0, and 1000 a length byte and the characters.
  EXPECT_EQ(bytes({{1001, "ACAD"}, {1000, "x"}}), (Bytes{1, 0, 0, 0, 1, 0x78}));
  EXPECT_EQ(bytes({{1001, "MYAPP"}}), (Bytes{1, 1, 0}));
  EXPECT_EQ(bytes({{1002, "{"}, {1002, "}"}}), (Bytes{2, 0, 2, 1}));
  // A count byte and then one byte for two hex digits, in either letter case; an odd number of
  // digits is refused below.
  EXPECT_EQ(bytes({{1004, "0A0b"}}), (Bytes{4, 2, 0x0A, 0x0B}));
  EXPECT_EQ(bytes({{1004, ""}}), (Bytes{4, 0}));
  // Handles take eight bytes, high byte first, unlike the other numbers.
  EXPECT_EQ(bytes({{1005, "1A"}}), (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0x1A}));
  // The codes 1020 and 1030 are taken into the item that 1010 opened: one code byte and three
  // reals, 25 bytes.
  const Bytes point = bytes({{1010, "1"}, {1020, "2"}, {1030, "3"}});
  ASSERT_EQ(point.size(), 25u);
  EXPECT_EQ(f64(point, 9), 2.0);
  EXPECT_EQ(f64(point, 17), 3.0);
  // Another item in between ends the point: the later 1020 is not joined to it and y stays 0.
  const Bytes lone = bytes({{1010, "1"}, {1001, "ACAD"}, {1020, "9"}});
  EXPECT_EQ(f64(lone, 9), 0.0);
  // 40000 fits the 32-bit field of 1071 (0x9C40, low byte first) but is refused for the 16-bit
  // 1070 below.
  EXPECT_EQ(bytes({{1071, "40000"}}), (Bytes{71, 0x40, 0x9C, 0, 0}));
  EXPECT_EQ(bytes({{1000, std::string(255, 'a')}}).size(), 257u);
  EXPECT_EQ(error({{1004, "ABC"}}), "Invalid file format: Invalid R12 binary hex string");
  EXPECT_EQ(error({{1070, "40000"}}), "Invalid file format: Invalid R12 XDATA short");
  EXPECT_EQ(error({{1060, "1"}}), "Invalid file format: Unsupported R12 XDATA code 1060");
  EXPECT_EQ(error({{1300, "1"}}), "Invalid file format: Unsupported R12 XDATA code");
  EXPECT_EQ(error({{1000, std::string(256, 'a')}}), "Invalid file format: R12 XDATA string exceeds 255 bytes");
  EXPECT_EQ(error({{1001, "NOAPP"}}), "Invalid file format: R12 entity references missing table entry NOAPP");
}

TEST(R12Writer, TableEntryIndex) {
  const std::vector<std::string> list = {"0", "WALLS", "walls", "\xC3\x84rea"};
  // Two entries differ only in case; the first one is found. An empty name takes the fallback
  // index given as the last argument.
  EXPECT_EQ(std::get<std::uint16_t>(table_entry_index(list, "Walls", 0)), 1);
  EXPECT_EQ(std::get<std::uint16_t>(table_entry_index(list, "", 0)), 0);
  // Case is ignored for ASCII letters only, so the capital and the small a-umlaut are different
  // names.
  EXPECT_TRUE(std::holds_alternative<CadError>(table_entry_index(list, "\xC3\xA4rea", 0)));
  std::vector<std::string> big(32769, "x");
  // The last of 32769 entries has index 32768, one above the limit.
  big[32768] = "last";
  EXPECT_EQ(format_error(std::get<CadError>(table_entry_index(big, "last", 0))),
            "Invalid file format: R12 table index exceeds 32767");
  TableNames empty;
  empty.blocks = {};
  // Empty lists are filled with the entry that index 0 then refers to.
  const TableNames filled = with_defaults(empty);
  EXPECT_EQ(filled.blocks, std::vector<std::string>{"*MODEL_SPACE"});
  EXPECT_EQ(filled.layers, std::vector<std::string>{"0"});
}

// Index 0 of the result is the document with its summary, index 1 the error; callers assert index
// 0 before they take the document out.
std::variant<std::pair<CadDocument, DwgReadSummary>, CadError> read_back(const Bytes& bytes) {
  DwgReader reader;
  reader.data = bytes;
  return read_dwg_document(reader);
}

// The file pieces: sections, sentinels, tables and the auxiliary header at the
// places the header names, with their CRCs.
void check_layout(const Bytes& f, const std::string& what) {
  // Makes sure the fixed offsets below exist. An assertion that fails in this helper ends only the
  // helper; the calling test runs on.
  ASSERT_GE(f.size(), kR12HeaderBlock + 48 + kR12AuxHeader) << what;
  EXPECT_EQ(u16(f, 1725), crc16_dwg(f.data(), 1725, kCrcSeed)) << what;
  // Start and end of the entity section, start and size of the block section, and below them the
  // start of the extra section. The size is masked because bit 30 is set over it.
  const std::uint32_t es = u32(f, 20), ee = u32(f, 24), bs = u32(f, 28), bsize = u32(f, 32) & 0x3FFFFFFF;
  const std::uint32_t xs = u32(f, 36);
  EXPECT_EQ(es, 1743u) << what;
  // The gap of 32 bytes is the closing sentinel of one section and the opening sentinel of the
  // next, 16 bytes each.
  EXPECT_EQ(bs, ee + 32) << what;
  EXPECT_EQ(xs, bs + bsize + 32) << what;
  auto sentinel_at = [&](std::size_t at, const std::array<std::uint8_t, 16>& s) {
    return at + 16 <= f.size() && std::memcmp(f.data() + at, s.data(), 16) == 0;
  };
  EXPECT_TRUE(sentinel_at(ee, r12_section_sentinel(0).end)) << what;
  EXPECT_TRUE(sentinel_at(bs - 16, r12_section_sentinel(1).begin)) << what;
  EXPECT_TRUE(sentinel_at(bs + bsize, r12_section_sentinel(1).end)) << what;
  EXPECT_TRUE(sentinel_at(xs - 16, r12_section_sentinel(2).begin)) << what;
  EXPECT_TRUE(sentinel_at(xs, r12_section_sentinel(2).end)) << what;
  // Every entity record's CRC, in both sections.
  for (auto [from, to] : {std::pair{es, ee}, std::pair{bs, bs + bsize}}) {
    std::size_t at = from;
    while (at < to) {
      const std::uint16_t n = u16(f, at + 2);
      // A length of 0 would keep this loop in place for ever, and one past the section's end would
      // read foreign bytes; the two assertions end the check in both cases.
      ASSERT_GE(n, 6) << what;
      ASSERT_LE(at + n, to) << what;
      EXPECT_EQ(u16(f, at + n - 2), crc16_dwg(f.data() + at, n - 2u, kCrcSeed)) << what << " record at " << at;
      at += n;
    }
    EXPECT_EQ(at, to) << what;
  }
  const auto& kAt = kR12TableDescriptorAt;
  const std::size_t aux = f.size() - kR12AuxHeader;
  EXPECT_TRUE(sentinel_at(aux, r12_aux_sentinel().begin)) << what;
  EXPECT_TRUE(sentinel_at(f.size() - 16, r12_aux_sentinel().end)) << what;
  EXPECT_EQ(u32(f, aux + 148), aux) << what;
  // The checked part starts after the 16-byte sentinel and ends just before the CRC: 16 + 136 =
  // 152. It includes the header's own address at 148.
  EXPECT_EQ(u16(f, aux + 152), crc16_dwg(f.data() + aux + 16, 136, kCrcSeed)) << what;
  // Where the next table's opening sentinel must stand, at first right after the extra section's
  // closing one. Tables follow one another in index order with nothing between them.
  std::size_t expected_next = xs + 16;
  for (std::size_t t = 0; t < 10; ++t) {
    const std::uint16_t size = u16(f, kAt[t]), count = u16(f, kAt[t] + 2);
    const std::uint32_t address = u32(f, kAt[t] + 6);
    // The auxiliary header repeats size, count and address of each table in steps of 10 bytes;
    // they must agree with the descriptors in the main header.
    const std::size_t entry = aux + 48 + 10 * t;
    EXPECT_EQ(u16(f, entry + 2), size) << what;
    EXPECT_EQ(u16(f, entry + 4), count) << what;
    EXPECT_EQ(u32(f, entry + 6), address) << what;
    // An empty table takes no room, not even for sentinels, and has address 0, so the expected
    // position does not move.
    if (count == 0) {
      EXPECT_EQ(address, 0u) << what;
      continue;
    }
    EXPECT_EQ(address, expected_next + 16) << what << " table " << t;
    EXPECT_TRUE(sentinel_at(address - 16, r12_table_sentinel(t).begin)) << what;
    for (std::size_t r = 0; r < count; ++r) {
      const std::size_t at = address + r * size;
      EXPECT_EQ(u16(f, at + size - 2), crc16_dwg(f.data() + at, size - 2u, kCrcSeed)) << what << " table " << t;
    }
    EXPECT_TRUE(sentinel_at(address + std::size_t{size} * count, r12_table_sentinel(t).end)) << what;
    expected_next = address + std::size_t{size} * count + 16;
  }
  EXPECT_EQ(expected_next, aux) << what;
}

TEST(R12Writer, LayersKeepColourLinetypeAndState) {
  CadDocument doc;
  doc.version = DwgVersion::AC1009;
  for (const char* name : {"Continuous", "DASHED"}) {
    LineTypeRecord lt;
    lt.name = name;
    doc.line_types.insert(lt);
  }
  LayerRecord walls;
  walls.name = "Walls";
  walls.color = Color::from_index(3);
  walls.linetype = "Dashed";
  walls.off = true;
  walls.flags = 1;  // frozen
  doc.layers.insert(walls);
  LayerRecord roof;
  roof.name = "Roof";
  // The table encoder refuses a name it cannot find, so this one has to be replaced earlier, on
  // the way from the document to the records.
  roof.linetype = "NOSUCH";  // not in the table: CONTINUOUS
  doc.layers.insert(roof);
  auto out = write_dwg_document(doc);
  ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << format_error(std::get<CadError>(out));
  auto back = read_back(std::get<Bytes>(out));
  ASSERT_EQ(back.index(), 0u) << format_error(std::get<CadError>(back));
  const CadDocument& again = std::get<0>(back).first;
  const LayerRecord* w = again.layers.get("Walls");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->color, Color::from_index(3));
  EXPECT_TRUE(w->off);
  EXPECT_EQ(w->flags & 1, 1);
  EXPECT_EQ(ascii_upper(w->linetype), "DASHED");
  const LayerRecord* r = again.layers.get("Roof");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ascii_upper(r->linetype), "CONTINUOUS");
}

// Entity colours are one unsigned byte: 128..255 must not come back negative (a
// negative colour means a switched-off layer), 0 is BYBLOCK, no field is BYLAYER.
// An AC1009 document with its layer "0", and the model space block record that lists
// the entities of a test.
CadDocument r12_document() {
  CadDocument doc;
  doc.version = DwgVersion::AC1009;
  LayerRecord zero;
  zero.name = "0";
  doc.layers.insert(zero);
  return doc;
}
// Its handle 0x1F stays clear of the entity handles, which the tests number from 0x40.
BlockRecord model_space() {
  BlockRecord model;
  model.name = "*Model_Space";
  model.handle = 0x1F;
  return model;
}

TEST(R12Writer, EntityColoursReadBack) {
  // 127 and 128 lie on either side of the sign bit of a byte, and 255 is the largest value it
  // holds.
  const Color cases[] = {Color::from_index(1),   Color::from_index(127), Color::from_index(128),
                         Color::from_index(255), Color::by_layer(),      Color::by_block()};
  CadDocument doc = r12_document();
  BlockRecord model = model_space();
  double x = 0;
  for (const Color& c : cases) {
    Line line;
    line.common.handle = static_cast<Handle>(0x40 + x);
    // An entity goes in twice: its handle in the block's list, the entity itself in the document.
    // The block record is inserted after the loop, when the list is complete.
    model.entity_handles.push_back(line.common.handle);
    line.start = {x, 0, 0};
    line.end = {x, 1, 0};
    line.common.color = c;
    doc.add_entity(Entity(line));
    x += 1;
  }
  doc.block_records.insert(model);
  auto out = write_dwg_document(doc);
  ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << format_error(std::get<CadError>(out));
  auto back = read_back(std::get<Bytes>(out));
  ASSERT_EQ(back.index(), 0u) << format_error(std::get<CadError>(back));
  const CadDocument& again = std::get<0>(back).first;
  std::vector<Color> colours;
  for (std::size_t i = 0; i < again.entity_count(); ++i) {
    const Line* line = again.entity_at(i).get_if<Line>();
    if (line) colours.push_back(line->common.color);
  }
  ASSERT_EQ(colours.size(), std::size(cases));
  for (std::size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(colours[i], cases[i]) << i;
}

// Texts are stored as the drawing has them: a caret, a tab or a line end inside a
// value reaches the record as that character, not in the caret notation the DXF text
// between document and records uses, and reads back unchanged; a layer named with a
// caret is found by the entities on it.
TEST(R12Writer, TextsKeepCaretsTabsAndLineEnds) {
  // "x^Jy" is the telling one: read as caret notation it would turn into x, a line end and y.
  // "end^" has nothing after its caret, and "^ ^M" has a blank after the first.
  const std::string values[] = {"a^b", "x^Jy", "tab\there", "two\nlines", "end^", "^ ^M"};
  CadDocument doc = r12_document();
  LayerRecord caret;
  caret.name = "Plan^1";
  caret.color = Color::from_index(5);
  doc.layers.insert(caret);
  BlockRecord model = model_space();
  double y = 0;
  for (const std::string& v : values) {
    Text text;
    text.common.handle = static_cast<Handle>(0x40 + y);
    model.entity_handles.push_back(text.common.handle);
    text.value = v;
    text.insertion_point = {0, y, 0};
    if (y == 0) text.common.layer = "Plan^1";
    doc.add_entity(Entity(text));
    y += 1;
  }
  doc.block_records.insert(model);
  auto out = write_dwg_document(doc);
  ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << format_error(std::get<CadError>(out));
  const Bytes& f = std::get<Bytes>(out);
  check_layout(f, "texts");
  for (const std::string& v : values) {
    // The text field: its byte count, then the bytes.
    Bytes field{static_cast<std::uint8_t>(v.size()), 0};
    field.insert(field.end(), v.begin(), v.end());
    // Looks for the field anywhere in the file, so the stored bytes are proved and not only that
    // the reader undoes what the writer did.
    EXPECT_NE(std::search(f.begin(), f.end(), field.begin(), field.end()), f.end()) << v;
  }
  auto back = read_back(f);
  ASSERT_EQ(back.index(), 0u) << format_error(std::get<CadError>(back));
  const CadDocument& again = std::get<0>(back).first;
  std::vector<std::string> read;
  for (std::size_t i = 0; i < again.entity_count(); ++i) {
    if (const Text* t = again.entity_at(i).get_if<Text>()) read.push_back(t->value);
  }
  EXPECT_EQ(read, std::vector<std::string>(std::begin(values), std::end(values)));
  ASSERT_GT(again.entity_count(), 0u);
  EXPECT_EQ(again.entity_at(0).common().layer, "Plan^1");
  ASSERT_NE(again.layers.get("Plan^1"), nullptr);
  EXPECT_EQ(again.layers.get("Plan^1")->color, Color::from_index(5));
}

// The R12 writer called directly (not through the DWG write entry) on a layer renamed
// in place: its entities, naming the layer the former way, land on the renamed layer,
// and the caller's document stays as it was.
TEST(R12Writer, LayerRenamedInPlaceWrittenDirectly) {
  CadDocument doc = r12_document();
  LayerRecord renamed;
  renamed.name = "New";
  renamed.color = Color::from_index(3);
  // The key stays OLD while the record's name is New, the state a rename in place leaves behind.
  doc.layers.insert_with_key("OLD", renamed);
  BlockRecord model = model_space();
  Line line;
  line.common.handle = 0x40;
  line.common.layer = "Old";
  line.end = {10, 0, 0};
  model.entity_handles.push_back(line.common.handle);
  doc.add_entity(Entity(line));
  doc.block_records.insert(model);
  auto out = write_r12_document(doc);
  ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << format_error(std::get<CadError>(out));
  const Bytes& f = std::get<Bytes>(out);
  check_layout(f, "renamed layer");
  // The first entity record is the line (kind 1) on the layer at index 1 ("New").
  ASSERT_GT(f.size(), 1750u);
  // 1743 is the end of the header block and so the start of the first entity record; its layer
  // index stands at offset 4, and "New" comes after "0".
  EXPECT_EQ(f[1743], 1);
  EXPECT_EQ(u16(f, 1743 + 4), 1);
  auto back = read_back(f);
  ASSERT_EQ(back.index(), 0u) << format_error(std::get<CadError>(back));
  const CadDocument& again = std::get<0>(back).first;
  ASSERT_NE(again.layers.get("New"), nullptr);
  EXPECT_EQ(again.layers.get("New")->color, Color::from_index(3));
  // Settling the names must not reach the caller's data: the line still says Old and its layer
  // still has the key OLD.
  EXPECT_EQ(doc.entity(0x40)->common().layer, "Old");
  EXPECT_NE(doc.layers.get_by_key("OLD"), nullptr);
}

TEST(R12Writer, EmptyDrawingLayout) {
  CadDocument doc;
  doc.version = DwgVersion::AC1009;
  auto out = write_dwg_document(doc);
  ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << format_error(std::get<CadError>(out));
  const Bytes& f = std::get<Bytes>(out);
  check_layout(f, "empty drawing");
  auto back = read_back(f);
  ASSERT_EQ(back.index(), 0u) << format_error(std::get<CadError>(back));
  // The test adds no layer itself, yet layer "0" must come back.
  EXPECT_TRUE(std::get<0>(back).first.layers.has_name("0"));
}

// Each closing SEQEND of a file's entity and block sections: where it stands, the
// address it names (the last four bytes before its CRC) and where the polyline or
// insert it closes stands.
struct Closing {
  bool in_blocks;
  std::uint32_t named, owner_at, section_start;
};
std::vector<Closing> closing_records(const Bytes& f) {
  std::vector<Closing> out;
  const std::uint32_t es = u32(f, 20), ee = u32(f, 24), bs = u32(f, 28), bsize = u32(f, 32) & 0x3FFFFFFF;
  for (auto [from, to] : {std::pair{es, ee}, std::pair{bs, bs + bsize}}) {
    std::uint32_t at = from, owner = 0;
    // Unlike check_layout, this walk gives up quietly on a bad length or a record past the end; it
    // also runs on a drawing this writer did not make.
    while (at + 6 <= to && at + 6 <= f.size()) {
      const std::uint16_t n = u16(f, at + 2);
      if (n < 6 || at + n > f.size()) break;
      // The last polyline or insert seen is the owner: the records between it and its SEQEND are
      // its vertices or attributes, which are of other kinds.
      if (f[at] == 19 || f[at] == 14) owner = at;  // POLYLINE, INSERT
      if (f[at] == 17) out.push_back({from == bs, u32(f, at + n - 6), owner, from});
      at += n;
    }
  }
  return out;
}

// A closing SEQEND names its polyline or insert by file offset in the entity section
// and, in the block section, by its offset from the section's start with bit 30 set:
// so AutoCAD's own R11 drawing has them, and so the writer writes them.
TEST(R12Writer, ClosingRecordsNameTheirOwnerAsR12FilesDo) {
  auto check = [](const Bytes& f, const std::string& what) {
    const std::vector<Closing> closing = closing_records(f);
    bool entities = false, blocks = false;
    for (const Closing& c : closing) {
      // In the block section an owner 100 bytes after the section's start is named as 0x40000064;
      // in the entity section its plain file offset is expected.
      const std::uint32_t expected = c.in_blocks ? (c.owner_at - c.section_start) | 0x40000000u : c.owner_at;
      EXPECT_EQ(c.named, expected) << what << (c.in_blocks ? " block section" : " entity section");
      (c.in_blocks ? blocks : entities) = true;
    }
    // Both forms must have turned up, or the loop would pass on a file with no closing records.
    EXPECT_TRUE(entities) << what;
    EXPECT_TRUE(blocks) << what;
  };
  const auto real = lumetra::testing::SharedFile("data/dwg/libredwg/r11/ACEB10.dwg");
  // Without the shared file only this part is left out; the drawing built below is still checked.
  if (!real.empty()) {
    std::ifstream in(real, std::ios::binary);
    check(Bytes(std::istreambuf_iterator<char>(in), {}), "ACEB10.dwg");
  }
  std::string dxf;
  auto pair = [&dxf](int code, const std::string& value) { dxf += std::to_string(code) + "\n" + value + "\n"; };
  // Appends the same two-vertex polyline at whatever point of the text it is called: once inside
  // the block and once among the entities, so that both forms of address occur.
  auto polyline = [&] {
    for (auto [c, v] : std::vector<std::pair<int, std::string>>{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"},
                                                                {20, "0"}, {30, "0"}}) {
      pair(c, v);
    }
    for (const char* x : {"1", "2"}) {
      for (auto [c, v] : std::vector<std::pair<int, std::string>>{{0, "VERTEX"}, {8, "0"}, {10, x}, {20, "1"},
                                                                  {30, "0"}}) {
        pair(c, v);
      }
    }
    pair(0, "SEQEND");
    pair(8, "0");
  };
  pair(0, "SECTION");
  pair(2, "BLOCKS");
  for (auto [c, v] : std::vector<std::pair<int, std::string>>{{0, "BLOCK"}, {8, "0"}, {2, "PL"}, {70, "0"}, {10, "0"},
                                                              {20, "0"}, {30, "0"}}) {
    pair(c, v);
  }
  polyline();
  pair(0, "ENDBLK");
  pair(8, "0");
  pair(0, "ENDSEC");
  pair(0, "SECTION");
  pair(2, "ENTITIES");
  polyline();
  // This insert uses the block and comes after the polyline's SEQEND, so it does not become the
  // owner of that record.
  for (auto [c, v] : std::vector<std::pair<int, std::string>>{{0, "INSERT"}, {8, "0"}, {2, "PL"}, {10, "5"},
                                                              {20, "5"}, {30, "0"}}) {
    pair(c, v);
  }
  pair(0, "ENDSEC");
  pair(0, "EOF");
  CadDocument doc = io::dxf::testing::read_bytes_ok(dxf);
  doc.version = DwgVersion::AC1009;
  auto out = write_dwg_document(doc);
  ASSERT_TRUE(std::holds_alternative<Bytes>(out)) << format_error(std::get<CadError>(out));
  check_layout(std::get<Bytes>(out), "written");
  check(std::get<Bytes>(out), "written");
}

std::string fmt(const Vector3& p) {
  char buf[96];
  // Plus zero: the reader's DXF text keeps no sign on a zero.
  std::snprintf(buf, sizeof buf, "(%.6f,%.6f,%.6f)", p.x + 0.0, p.y + 0.0, p.z + 0.0);
  return buf;
}

// Kind, layer and the main points of an entity.
std::string describe(const Entity& e) {
  // R12 keeps a lightweight polyline as a 2D polyline: both are described alike.
  const EntityKind kind = e.kind() == EntityKind::LwPolyline ? EntityKind::Polyline2D : e.kind();
  std::string s = std::to_string(static_cast<int>(kind)) + " " + ascii_upper(e.common().layer) + " ";
  if (const auto* x = e.get_if<LwPolyline>()) {
    s += std::to_string(x->vertices.size());
    // The one elevation serves as z of each vertex, so the text is the same as for a 2D polyline
    // whose vertices carry their own z.
    for (const auto& v : x->vertices) s += fmt({v.location.x, v.location.y, x->elevation});
    return s;
  }
  if (const auto* x = e.get_if<Line>()) return s + fmt(x->start) + fmt(x->end);
  if (const auto* x = e.get_if<Circle>()) return s + fmt(x->center) + " r" + std::to_string(x->radius);
  if (const auto* x = e.get_if<Arc>()) return s + fmt(x->center) + " r" + std::to_string(x->radius);
  if (const auto* x = e.get_if<Point>()) return s + fmt(x->location);
  if (const auto* x = e.get_if<Text>()) return s + fmt(x->insertion_point) + " " + x->value;
  if (const auto* x = e.get_if<Insert>()) return s + fmt(x->insert_point) + " " + ascii_upper(x->block_name);
  if (const auto* x = e.get_if<Face3D>()) return s + fmt(x->first_corner) + fmt(x->third_corner);
  if (const auto* x = e.get_if<Solid>()) return s + fmt(x->first_corner) + fmt(x->third_corner);
  if (const auto* x = e.get_if<Polyline2D>()) {
    s += std::to_string(x->vertices.size());
    for (const auto& v : x->vertices) s += fmt(v.location);
    return s;
  }
  if (const auto* x = e.get_if<Polyline3D>()) {
    s += std::to_string(x->vertices.size());
    for (const auto& v : x->vertices) s += fmt(v.position);
    return s;
  }
  if (const auto* x = e.get_if<AttributeDefinition>()) return s + fmt(x->insertion_point) + " " + x->tag;
  // A kind not listed above is described by its number and layer alone.
  return s;
}

// Per block (upper-cased name): the sorted descriptions of the entities it owns.
std::map<std::string, std::vector<std::string>> contents(const CadDocument& doc) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& entry : doc.block_records) {
    std::vector<std::string> list;
    for (Handle h : entry.record.entity_handles) {
      const Entity* e = doc.entity(h);
      // Handles with no entity behind them are passed over, and so are the entities that mark a
      // block's beginning and end.
      if (e == nullptr || e->kind() == EntityKind::Block || e->kind() == EntityKind::BlockEnd) continue;
      list.push_back(describe(*e));
    }
    // Sorted, so the order of the entities does not count. Blocks with nothing in the list are
    // left out, so an empty block on one side only is no difference.
    std::sort(list.begin(), list.end());
    if (!list.empty()) out[ascii_upper(entry.record.name)] = std::move(list);
  }
  return out;
}

// Real drawings of other programs (shared/data/dxf) written as R12 and read back by
// our R12 reader: every record's CRC and every sentinel where the header says, and
// the same entities per block (kind, layer, points), the same layer names. A drawing
// is refused only for what R12 cannot hold (entity kinds after R12, names longer than
// a table field) or for names its tables lack.
TEST(R12Writer, CorpusDrawingsReadBackTheSame) {
  LUMETRA_REQUIRE_SHARED(root, "data/dxf");
  std::size_t written = 0, refused = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(file.path());
    if (!read) continue;
    CadDocument doc = std::move(*read);
    doc.version = DwgVersion::AC1009;
    const std::string what = file.path().filename().string();
    DwgWriteSummary summary;
    auto out = write_dwg_document(doc, &summary);
    if (auto* e = std::get_if<CadError>(&out)) {
      const std::string m = format_error(*e);
      EXPECT_TRUE(m.find("is unavailable in R12 DWG") != std::string::npos ||
                  m.find("references missing table entry") != std::string::npos ||
                  m.find("AC1009 table string exceeds 32 encoded bytes") != std::string::npos)
          << what << ": " << m;
      ++refused;
      continue;
    }
    const Bytes& f = std::get<Bytes>(out);
    check_layout(f, what);
    auto back = read_back(f);
    ASSERT_EQ(back.index(), 0u) << what << ": " << format_error(std::get<CadError>(back));
    const CadDocument& again = std::get<0>(back).first;
    EXPECT_EQ(again.version, DwgVersion::AC1009) << what;
    // Where the writer reports skipped items the two sides may differ by them, so then only the
    // layout, the version and the layer names are compared.
    if (summary.skipped.empty()) {
      EXPECT_EQ(contents(again), contents(doc)) << what;
    }
    for (const auto& entry : doc.layers) EXPECT_TRUE(again.layers.has_name(entry.record.name)) << what;
    ++written;
  }
  std::printf("R12 corpus: %zu written and read back, %zu refused\n", written, refused);
  // A lower bound, so that an empty or wholly refused corpus does not pass.
  EXPECT_GT(written, 30u);
}

// The file with the bytes of every VERTEX and SEQEND record (kinds 20 and 17) of both
// sections zeroed after their length.
Bytes without_polyline_parts(Bytes f) {
  const std::uint32_t es = u32(f, 20), ee = u32(f, 24), bs = u32(f, 28), bsize = u32(f, 32) & 0x3FFFFFFF;
  for (auto [from, to] : {std::pair{es, ee}, std::pair{bs, bs + bsize}}) {
    for (std::size_t at = from; at + 4 <= to;) {
      const std::uint16_t n = u16(f, at + 2);
      if (n < 6) break;
      // The first four bytes, kind and length among them, stay, so records that moved or changed
      // size still show. The CRC at the end is zeroed too, because it depends on the bytes before
      // it.
      if (f[at] == 17 || f[at] == 20) std::fill(f.begin() + static_cast<long>(at) + 4, f.begin() + static_cast<long>(at + n), 0);
      at += n;
    }
  }
  return f;
}

// Besides the three reasons allowed for the DXF drawings, DWG files may also hold custom entities
// and objects, or content that needs a later version.
bool refused_for_r12(const std::string& m) {
  return m.find("is unavailable in R12 DWG") != std::string::npos ||
         m.find("references missing table entry") != std::string::npos ||
         m.find("AC1009 table string exceeds 32 encoded bytes") != std::string::npos ||
         m.find("requires DWG R2004 or later") != std::string::npos ||
         m.find("Cannot encode custom entity") != std::string::npos ||
         m.find("Cannot encode custom object") != std::string::npos;
}

// The drawings of shared/data/dwg (the R11 ones of libredwg/r11 among them) read,
// written as R12, read back: the same entities per block; written again from what
// was read back and once more: the same bytes (stable after the first round).
TEST(R12Writer, CorpusDwgDrawingsWriteBackStable) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  std::size_t written = 0, r11 = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    if (file.path().extension() != ".dwg" || file.file_size() > (1u << 20)) continue;
    std::ifstream in(file.path(), std::ios::binary);
    auto first = read_back(Bytes(std::istreambuf_iterator<char>(in), {}));
    if (first.index() != 0) continue;  // versions not read, damaged samples
    CadDocument doc = std::move(std::get<0>(first).first);
    // Noted before the next line overwrites the version; r11 counts these drawings at the end.
    const bool was_r12 = doc.version == DwgVersion::AC1009;
    doc.version = DwgVersion::AC1009;
    const std::string what = file.path().filename().string();
    auto out = write_dwg_document(doc);
    if (auto* e = std::get_if<CadError>(&out)) {
      EXPECT_TRUE(refused_for_r12(format_error(*e))) << what << ": " << format_error(*e);
      continue;
    }
    const Bytes& once = std::get<Bytes>(out);
    check_layout(once, what);
    auto back = read_back(once);
    ASSERT_EQ(back.index(), 0u) << what << ": " << format_error(std::get<CadError>(back));
    const CadDocument& again = std::get<0>(back).first;
    EXPECT_EQ(contents(again), contents(doc)) << what;
    // The first round completes the tables (default line types and the like); from
    // then on the file does not change.
    auto twice = write_dwg_document(again);
    ASSERT_TRUE(std::holds_alternative<Bytes>(twice)) << what;
    auto second = read_back(std::get<Bytes>(twice));
    ASSERT_EQ(second.index(), 0u) << what;
    // Three writes in a row: doc gives once, its reading gives twice, and that one's reading gives
    // thrice. Only the last two are compared byte for byte, because the first round may still add
    // table entries.
    auto thrice = write_dwg_document(std::get<0>(second).first);
    ASSERT_TRUE(std::holds_alternative<Bytes>(thrice)) << what;
    const Bytes& t2 = std::get<Bytes>(twice);
    const Bytes& t3 = std::get<Bytes>(thrice);
    // The DXF text hands the vertices and the closing record of a 2D or 3D polyline
    // fresh handles each time (the model keeps none for them): those records aside,
    // whose points the comparison of contents covers, the same bytes.
    EXPECT_TRUE(without_polyline_parts(t2) == without_polyline_parts(t3)) << what << " changes after the first round";
    // Compared with the first document, not with the round before, so small changes cannot add up
    // unseen.
    EXPECT_EQ(contents(std::get<0>(second).first), contents(doc)) << what;
    ++written;
    if (was_r12) ++r11;
  }
  std::printf("R12 from DWG: %zu written and read back, %zu of them R11/R12 sources\n", written, r11);
  // libredwg/r11: entities-2d and entities-3d (ACEB10 is refused: its dimensions
  // name the block "*D", which the drawing read back holds under other names).
  EXPECT_GE(r11, 2u);
}

}  // namespace
}  // namespace dwgforge::io::dwg::r12
