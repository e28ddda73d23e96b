// The DWG reading pieces on small hand-made inputs: the page codec, the bit
// reader's encodings and its sticky failure, the handle map, and the container
// steps on damaged heads. Real drawings are in tests/real_files/dwg_real_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "io/dwg/ac21_container.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/compression.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/object_type_codes.h"
#include "io/dwg/record_test_support.h"
#include "tests/support/limited_child.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs bits most significant first, as the format does.
struct TestBitWriter {
  Bytes bytes;
  std::size_t bits = 0;
  void bit(bool b) {
    if (bits % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
    ++bits;
  }
  void value(std::uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit(((v >> i) & 1) != 0);
  }
  void byte(std::uint8_t b) { value(b, 8); }
  void raw_double(double d) {
    std::uint8_t b[8];
    std::memcpy(b, &d, 8);
    for (std::uint8_t x : b) byte(x);
  }
};

TEST(DecompressAc18, OpcodesTable) {
  struct Case {
    const char* what;
    Bytes in;
    std::size_t expected;
    Bytes out;
  };
  const Case cases[] = {
      {"literal run of 4, then end", {0x01, 'a', 'b', 'c', 'd', 0x11}, 100, {'a', 'b', 'c', 'd'}},
      // Short match 0x40..0xFF: length (op >> 4) - 1 = 3, distance ((op >> 2) & 3) + (b << 2) + 1 = 1.
      {"overlapping short match repeats the last byte", {0x01, 'a', 'b', 'c', 'x', 0x40, 0x00, 0x11},
       100, {'a', 'b', 'c', 'x', 'x', 'x', 'x'}},
      // 0x21..0x3F: length (op & 0x1F) + 2 = 3, distance field + 1 = 4, then 1 literal from the low bits.
      {"long match with trailing literal", {0x01, 'a', 'b', 'c', 'd', 0x21, (3 << 2) | 1, 0x00, 'z', 0x11},
       100, {'a', 'b', 'c', 'd', 'a', 'b', 'c', 'z'}},
      {"output stops at the expected size", {0x01, 'a', 'b', 'c', 'd', 0x11}, 2, {'a', 'b'}},
      {"back-reference before any output gives zeros", {0x40, 0x10, 0x11}, 10, {0, 0, 0}},
      {"missing offset bytes end the stream", {0x01, 'a', 'b', 'c', 'd', 0x21}, 100, {'a', 'b', 'c', 'd'}},
      {"an extended literal run stops at the input end", {0x00, 0x05, 'q'}, 100, {'q'}},
      {"expected size 0", {0x01, 'a', 'b', 'c', 'd'}, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decompress_ac18(c.in.data(), c.in.size(), c.expected), c.out) << c.what;
  }
}

std::vector<std::uint8_t> ac21(const Bytes& in, std::size_t out_size) {
  std::vector<std::uint8_t> out(out_size, 0);
  decompress_ac21(in.data(), in.size(), 0, in.size(), out.data(), out.size());
  return out;
}

TEST(DecompressAc21, LiteralOrderAndMatches) {
  // Length code 0: a run of 8 literals; then the short match 0x30: 3 bytes at distance 1.
  const Bytes run_then_match = {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x30, 0x00};
  const Bytes expected = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'h', 'h', 'h'};
  EXPECT_EQ(ac21(run_then_match, 11), expected);
  // A run of 23 + 15 = 38: one 32-byte block with its 8-byte groups reversed, then 6 bytes cut 1, 4, 1
  // and written last piece first.
  Bytes long_run = {0x0F, 0x0F};
  for (std::uint8_t i = 0; i < 38; ++i) long_run.push_back(i);
  Bytes want;
  for (int g = 3; g >= 0; --g) {
    for (int b = 0; b < 8; ++b) want.push_back(static_cast<std::uint8_t>(g * 8 + b));
  }
  for (std::uint8_t b : {37, 33, 34, 35, 36, 32}) want.push_back(b);
  EXPECT_EQ(ac21(long_run, 38), want);
  // Output bounds every write: a match far longer than the area stops at its end.
  const Bytes long_match = {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x2F, 0x00, 0x00, 0xFF, 0xF8};
  EXPECT_EQ(ac21(long_match, 12).size(), 12u);
}

TEST(Deinterleave, TakesDataBytesOfEachCodeWord) {
  // Two code words of 3 data bytes: byte j of word i at i + 2j.
  const Bytes image = {'a', 'x', 'b', 'y', 'c', 'z'};
  EXPECT_EQ(deinterleave(image.data(), image.size(), 2, 3, 6), (Bytes{'a', 'b', 'c', 'x', 'y', 'z'}));
  EXPECT_EQ(deinterleave(image.data(), image.size(), 2, 3, 4), (Bytes{'a', 'b', 'c', 'x'}));
  // Past the image the bytes count as zero.
  EXPECT_EQ(deinterleave(image.data(), 2, 2, 3, 6), (Bytes{'a', 0, 0, 'x', 0, 0}));
}

TEST(BitReader, ValueEncodings) {
  TestBitWriter w;
  w.value(2, 2);                 // BS 0
  w.value(3, 2);                 // BS 256
  w.value(1, 2), w.byte(0x7F);   // BS 127
  w.value(0, 2), w.byte(0x34), w.byte(0x12);  // BS 0x1234
  w.value(1, 2);                 // BD 1.0
  w.value(0, 2), w.raw_double(-2.5);  // BD raw
  w.value(0, 2);                 // DD: the default
  w.value(3, 2), w.raw_double(7.25);  // DD full
  w.value(1, 2), w.byte(0x05);   // BL 5
  w.byte(0x81), w.byte(0x01);    // MC 129
  w.byte(0x41);                  // signed MC -1
  w.byte(0x52), w.byte(0x01), w.byte(0x02);  // handle code 5, value 0x0102
  w.bit(true);                   // extrusion: the default
  BitReader r(w.bytes.data(), w.bytes.size(), DwgVersion::AC1015);
  EXPECT_EQ(r.read_bitshort(), 0);
  EXPECT_EQ(r.read_bitshort(), 256);
  EXPECT_EQ(r.read_bitshort(), 127);
  EXPECT_EQ(r.read_bitshort(), 0x1234);
  EXPECT_EQ(r.read_bitdouble(), 1.0);
  EXPECT_EQ(r.read_bitdouble(), -2.5);
  EXPECT_EQ(r.read_default_double(3.5), 3.5);
  EXPECT_EQ(r.read_default_double(3.5), 7.25);
  EXPECT_EQ(r.read_bitlong(), 5);
  EXPECT_EQ(r.read_modular_char(), 129u);
  EXPECT_EQ(r.read_signed_modular_char(), -1);
  const HandleRef h = r.read_handle();
  EXPECT_EQ(h.code, 5);
  EXPECT_EQ(h.value, 0x0102u);
  EXPECT_EQ((HandleRef{0xC, 2}.absolute(0x10)), 0xEu);
  EXPECT_EQ((HandleRef{0x6, 0}.absolute(0x10)), 0x11u);
  const Vector3 z = r.read_extrusion();
  EXPECT_EQ(z.z, 1.0);
  EXPECT_FALSE(r.failed());
}

TEST(BitReader, ReadingPastTheEndFailsOnceAndYieldsZeros) {
  const Bytes one = {0xFF};
  BitReader r(one.data(), one.size(), DwgVersion::AC1015);
  // The first byte is read; the second finds the data ended.
  EXPECT_EQ(r.read_raw_short(), 0xFF);
  ASSERT_TRUE(r.failed());
  const std::string first = *r.first_error();
  EXPECT_NE(first.find("Truncated DWG stream at bit 8: requested 8 bits, 0 remain"), std::string::npos) << first;
  EXPECT_FALSE(r.read_bit());
  EXPECT_EQ(*r.first_error(), first);
  // A handle longer than 8 bytes is refused without reading on.
  const Bytes long_handle = {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  BitReader h(long_handle.data(), long_handle.size(), DwgVersion::AC1015);
  h.read_handle();
  EXPECT_EQ(h.first_error().value_or(""), "DWG handle exceeds 64 bits");
}

TEST(HandleMap, PagesDeltasAndDamage) {
  // One page: size 2 + 4 entry bytes; (handle +1, offset +100) then (handle +2, offset -3).
  Bytes map = {0x00, 0x06, 0x01, 0xE4, 0x00, 0x02, 0x43, 0xAA, 0xBB, 0x00, 0x02};
  // 100 as a signed modular char: 0xE4 0x00 (low 7 bits 0x64, then a last byte 0 with sign clear).
  auto got = read_handle_map(map);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at(1), 100);
  EXPECT_EQ(got.at(3), 97);
  // A page size above 2048 ends the map; a page that claims more than there is stops at the end.
  EXPECT_TRUE(read_handle_map({0x10, 0x00, 0x01, 0x01}).empty());
  EXPECT_EQ(read_handle_map({0x07, 0xFF, 0x05, 0x0A}).size(), 1u);
}

DwgReader reader_of(Bytes bytes) {
  DwgReader r;
  r.data = std::move(bytes);
  return r;
}

TEST(ReadDwgDocument, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    Bytes bytes;
    CadErrorKind kind;
    const char* text;
  };
  auto head = [](const char* version, std::size_t size) {
    Bytes b(size, 0);
    std::memcpy(b.data(), version, 6);
    return b;
  };
  Bytes huge_count = head("AC1015", 25);
  huge_count[0x15] = 9;  // nine locator records in a file that holds none
  const Case cases[] = {
      {"fewer than six bytes", {'A', 'C', '1'}, CadErrorKind::Io, "failed to fill whole buffer"},
      {"unknown version", head("XY1234", 40), CadErrorKind::UnsupportedVersion, "XY1234"},
      {"R12 head cut short", head("AC1009", 40), CadErrorKind::InvalidFormat, "Invalid AC1009 header"},
      {"R2000 head cut short", head("AC1015", 20), CadErrorKind::Io, "failed to fill whole buffer"},
      {"R2000 locator records past the end", huge_count, CadErrorKind::Io, "failed to fill whole buffer"},
      {"paged head cut short", head("AC1018", 0x90), CadErrorKind::Io, "failed to fill whole buffer"},
      {"paged head without its identifier", head("AC1032", 0x100), CadErrorKind::InvalidFormat,
       "Invalid AC18 inner file header identifier"},
  };
  for (const Case& c : cases) {
    DwgReader r = reader_of(c.bytes);
    auto result = read_dwg_document(r);
    const auto* e = std::get_if<CadError>(&result);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->kind, c.kind) << c.what;
    EXPECT_EQ(e->text, c.text) << c.what;
  }
}

// A fail-safe read of the bytes: the drawing and summary, whatever the steps met.
std::optional<std::pair<CadDocument, DwgReadSummary>> failsafe_read(Bytes bytes) {
  DwgReader r = reader_of(std::move(bytes));
  r.failsafe = true;
  auto result = read_dwg_document(r);
  auto* read = std::get_if<std::pair<CadDocument, DwgReadSummary>>(&result);
  if (read == nullptr) return std::nullopt;
  return std::move(*read);
}

bool notified(const CadDocument& doc, std::uint8_t kind, const std::string& message) {
  const auto& notes = doc.notifications.entries();
  return std::find(notes.begin(), notes.end(), Notification{kind, message}) != notes.end();
}

// An R2000 head that lists no locator records: the objects would start at 97 with a
// size of -97, so none are entered, and each section the read asks for is not found;
// a fail-safe read reports each step and keeps a drawing of its defaults.
TEST(ReadDwgDocument, R2000HeadWithoutLocatorRecordsFindsNoSection) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "AC1015", 6);
  const auto read = failsafe_read(b);
  ASSERT_TRUE(read);
  EXPECT_TRUE(notified(read->first, 2, "AC15 file header: 0 locator records, objects at offset 97, size -97"));
  std::vector<std::pair<std::string, std::string>> steps;
  for (const ReaderDiagnostic& d : read->second.diagnostics.entries()) steps.emplace_back(d.code, d.message);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"classes-extract-failed", "Failed to extract classes section: Parse error: Section 'AcDb:Classes' not found in file"},
      {"header-extract-failed", "Failed to extract header section: Parse error: Section 'AcDb:Header' not found in file"},
      {"handles-extract-failed", "Failed to extract handles section: Parse error: Section 'AcDb:Handles' not found in file"},
  };
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(read->second.sections_read, 0u);
}

// A drawing whose handle map reads but whose objects section is not found: a
// fail-safe read reports that step once and builds no record from missing bytes, so
// no record counts as failed and no diagnostic stands for each handle.
TEST(ReadDwgDocument, ObjectsSectionNotFoundBuildsNoRecord) {
  Bytes b(0x19, 0);
  std::memcpy(b.data(), "AC1015", 6);
  const std::int32_t count = 2;
  std::memcpy(&b[0x15], &count, 4);
  // The handle map at 0x100; classes said to end past it, so the objects would start
  // at 97 plus the classes' size, after the map: there is no objects section.
  auto record = [&](std::uint8_t number, std::int32_t seeker, std::int32_t size) {
    b.push_back(number);
    for (const std::int32_t v : {seeker, size})
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
  };
  const Bytes map = {0x00, 0x06, 0x01, 0x10, 0x01, 0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
  record(2, 0x100, static_cast<std::int32_t>(map.size()));
  record(1, 0x200, 0x100);
  b.resize(0x100, 0);
  b.insert(b.end(), map.begin(), map.end());
  b.resize(0x300, 0);
  const auto read = failsafe_read(b);
  ASSERT_TRUE(read);
  std::vector<std::string> codes;
  for (const ReaderDiagnostic& d : read->second.diagnostics.entries()) codes.push_back(d.code);
  const std::vector<std::string> expected = {"classes-decode-failed", "header-extract-failed", "objects-extract-failed"};
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(read->second.records_total, 2u);
  EXPECT_EQ(read->second.records_decoded, 0u);
  EXPECT_EQ(read->second.records_failed, 0u);
  EXPECT_EQ(read->second.sections_read, 1u);
}

// The section map id of a paged head is an unsigned number and is reported as one.
TEST(ReadDwgDocument, PagedHeadReportsItsSectionMapIdUnsigned) {
  Bytes b(0x100, 0);
  std::memcpy(b.data(), "AC1018", 6);
  std::uint8_t block[kAc18FileHeaderSize] = {};
  std::memcpy(block, "AcFssFcAJMB", 11);
  const std::uint32_t id = 0x80000001u;
  std::memcpy(block + 0x5C, &id, 4);
  mask_ac18_file_header(block);
  std::memcpy(&b[0x80], block, sizeof block);
  // The page map at 0x100 is past the end: the head read stops there.
  const auto read = failsafe_read(b);
  ASSERT_TRUE(read);
  EXPECT_TRUE(notified(read->first, 2, "AC18 inner header: page_map_address=0x100, section_map_id=2147483649"));
}

TEST(ReadSectionBytes, LocatorSizesAreCheckedBeforeCopying) {
  DwgReader r = reader_of(Bytes(64, 0));
  DwgFileHeader header;
  header.ac15_locators["AcDb:Header"] = {40, 100};     // runs past the end
  header.ac15_locators["AcDb:Template"] = {10, 0};     // empty
  header.ac15_locators["AcDb:Classes"] = {-5, 4};      // before the start
  header.ac15_locators["AcDb:Handles"] = {8, 16};
  auto text_of = [&](const char* name) {
    auto got = read_section_bytes(r, name, header);
    return std::holds_alternative<CadError>(got) ? std::get<CadError>(got).text : std::string("ok");
  };
  EXPECT_EQ(text_of("AcDb:Header"), "failed to fill whole buffer");
  EXPECT_EQ(text_of("AcDb:Template"), "Section 'AcDb:Template' has zero size");
  EXPECT_EQ(text_of("AcDb:Classes"), "failed to fill whole buffer");
  EXPECT_EQ(text_of("AcDb:Preview"), "Section 'AcDb:Preview' not found in AC15 locator records");
  EXPECT_EQ(text_of("AcDb:Handles"), "ok");
}

// The R2000 head's locator records and where the objects section is found: after
// the classes when they end before the handles, else after the auxiliary header,
// else past a head of six records and the sections it lists.
TEST(ReadR2000FileHeader, LocatorRecordsAndTheObjectsStart) {
  struct Record {
    std::uint8_t number;
    std::int32_t seeker, size;
  };
  auto head = [](std::int32_t count, const std::vector<Record>& records, std::size_t cut = 0) {
    Bytes b(0x19, 0);
    std::memcpy(b.data(), "AC1015", 6);
    std::memcpy(&b[0x15], &count, 4);
    for (const Record& r : records) {
      b.push_back(r.number);
      for (const std::int32_t v : {r.seeker, r.size})
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
    }
    b.resize(b.size() + 18, 0);  // check value and sentinel, not compared
    if (cut != 0) b.resize(cut);
    return b;
  };
  const std::vector<Record> usual = {{0, 0x61, 0x20}, {1, 0x81, 0x30},  {2, 0x200, 0x10},
                                     {3, 0x210, 0x35}, {4, 0x245, 4}, {5, 0x249, 0x7A}};
  struct Case {
    const char* what;
    Bytes bytes;
    std::size_t locators;  // entries of the table, the objects included
    std::int64_t objects_start, objects_size;
    const char* note;
  };
  const Case cases[] = {
      {"nine announced, six read; objects between classes and handles", head(9, usual), 7, 0xB1, 0x14F,
       "AC15 file header: 9 locator records, objects at offset 177, size 335"},
      {"classes end past the handles: after the auxiliary header",
       head(3, {{2, 0x200, 0x10}, {1, 0x300, 0x10}, {5, 0x100, 0x20}}), 4, 0x120, 0xE0,
       "AC15 file header: 3 locator records, objects at offset 288, size 224"},
      {"neither: past the head and the sizes of the sections listed",
       head(2, {{0, 0x61, 0x20}, {2, 0x200, 0x10}}), 3, 129, 0x200 - 129,
       "AC15 file header: 2 locator records, objects at offset 129, size 383"},
      {"no records", head(0, {}), 0, 0, -97, "AC15 file header: 0 locator records, objects at offset 97, size -97"},
  };
  for (const Case& c : cases) {
    DwgReader r = reader_of(c.bytes);
    DwgFileHeader h;
    ASSERT_FALSE(read_r2000_file_header(r, h).has_value()) << c.what;
    EXPECT_EQ(h.ac15_locators.size(), c.locators) << c.what;
    EXPECT_EQ(h.objects_start, c.objects_start) << c.what;
    if (c.objects_size > 0) {
      const auto objects = h.ac15_locators.find("AcDb:AcDbObjects");
      ASSERT_NE(objects, h.ac15_locators.end()) << c.what;
      EXPECT_EQ(objects->second, (std::pair<std::int64_t, std::int64_t>{c.objects_start, c.objects_size})) << c.what;
    } else {
      EXPECT_EQ(h.ac15_locators.count("AcDb:AcDbObjects"), 0u) << c.what;
    }
    const auto& notes = r.notifications.entries();
    EXPECT_NE(std::find(notes.begin(), notes.end(), Notification{2, c.note}), notes.end()) << c.what;
  }

  // Numbers above 5 share one entry, the later record winning.
  DwgReader unknown = reader_of(head(2, {{7, 1, 2}, {9, 3, 4}}));
  DwgFileHeader h;
  ASSERT_FALSE(read_r2000_file_header(unknown, h).has_value());
  ASSERT_EQ(h.ac15_locators.size(), 1u);
  EXPECT_EQ(h.ac15_locators.at("Unknown"), (std::pair<std::int64_t, std::int64_t>{3, 4}));

  // Data ending inside the third record: the first two stay, the read fails at the end.
  const Bytes cut = head(3, {usual[0], usual[1], usual[2]}, 0x19 + 9 * 2 + 4);
  DwgReader short_read = reader_of(cut);
  DwgFileHeader partial;
  const auto e = read_r2000_file_header(short_read, partial);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, CadErrorKind::Io);
  EXPECT_EQ(e->text, "failed to fill whole buffer");
  EXPECT_EQ(partial.ac15_locators.size(), 2u);
  EXPECT_EQ(short_read.position, cut.size());
}

TEST(ReadSectionBytes, PagedSectionClaimingMoreThanItsPagesIsRefused) {
  DwgReader r = reader_of(Bytes(0x200, 0));
  DwgFileHeader header;
  header.ac18 = true;
  SectionDescriptor s;
  s.name = "AcDb:AcDbObjects";
  s.page_size = 0x7400;
  s.data_size = std::int64_t{1} << 40;  // a terabyte from one page
  s.pages.push_back(SectionPage{1, 0, 0x7400, 16});
  header.sections.push_back(s);
  header.pages[1] = {0x100, 0x100};
  auto got = read_section_bytes(r, "AcDb:AcDbObjects", header);
  ASSERT_TRUE(std::holds_alternative<CadError>(got));
  EXPECT_EQ(std::get<CadError>(got).kind, CadErrorKind::InvalidFormat);
  // A page whose number the page map does not hold fails the section.
  header.sections[0].data_size = 0x7400;
  header.pages.clear();
  got = read_section_bytes(r, "AcDb:AcDbObjects", header);
  ASSERT_TRUE(std::holds_alternative<CadError>(got));
  EXPECT_EQ(std::get<CadError>(got).text, "AC18 page 1 not found in page records for section 'AcDb:AcDbObjects'");
}

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A stored map page (compression type 0) of the given type holding `data`.
void put_system_page(Bytes& file, std::uint32_t type, const Bytes& data) {
  put32(file, type);
  put32(file, static_cast<std::uint32_t>(data.size()));
  put32(file, static_cast<std::uint32_t>(data.size()));
  put32(file, 0);
  put32(file, 0);
  file.insert(file.end(), data.begin(), data.end());
}

// The page map walk: an entry of size 0 or less is passed over without moving the
// running offset, one numbered 0 or less moves it and is not entered, a later entry
// of a number replaces the earlier one, half an entry at the end is ignored. The
// section map drops a descriptor without a name, keeps a name of 64 bytes without a
// zero whole, and keeps what it read when a descriptor is cut short.
TEST(ReadAc18Maps, PageMapWalkAndSectionMapDescriptors) {
  Bytes map;
  const std::int32_t entries[][2] = {{1, 0x40}, {7, 0}, {-5, 0x7420}, {1, 0x60}, {2, 0x20}, {9, -8}};
  for (const auto& e : entries) {
    put32(map, static_cast<std::uint32_t>(e[0]));
    put32(map, static_cast<std::uint32_t>(e[1]));
  }
  put32(map, 3);
  Bytes file(0x100, 0);
  put_system_page(file, 0x41630E3B, map);
  DwgReader r = reader_of(file);
  DwgFileHeader header;
  ASSERT_FALSE(read_ac18_page_map(r, header, 0x100));
  ASSERT_EQ(header.pages.size(), 2u);
  EXPECT_EQ(header.pages.at(1).offset, 0x140u + 0x7420u);
  EXPECT_EQ(header.pages.at(1).size, 0x60u);
  EXPECT_EQ(header.pages.at(2).offset, 0x140u + 0x7420u + 0x60u);
  EXPECT_EQ(r.notifications.entries().back(), (Notification{2, "AC18: Read 2 page records from page map"}));

  // The compressed size, as a signed number, must lie in 1 to 10,000,000.
  for (const auto& [size, text] : {std::pair<std::uint32_t, const char*>{0, "0"}, {0xFFFFFFFFu, "-1"},
                                   {10'000'001, "10000001"}}) {
    Bytes bad = file;
    std::memcpy(&bad[0x108], &size, 4);
    DwgReader br = reader_of(bad);
    DwgFileHeader bh;
    const auto e = read_ac18_page_map(br, bh, 0x100);
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(e->kind, CadErrorKind::InvalidFormat);
    EXPECT_EQ(e->text, std::string("Invalid AC18 page map compressed size: ") + text);
  }

  Bytes sections;
  for (std::uint32_t v : {3u, 2u, 0x7400u, 0u, 3u}) put32(sections, v);
  auto descriptor = [&](const std::string& name, std::uint32_t pages) {
    put32(sections, 0x20);
    put32(sections, 0);
    put32(sections, pages);
    put32(sections, 0x7400);
    put32(sections, 1);
    put32(sections, 2);
    put32(sections, 0);
    put32(sections, 0);
    Bytes field(64, 0);
    std::memcpy(field.data(), name.data(), std::min<std::size_t>(name.size(), 64));
    sections.insert(sections.end(), field.begin(), field.end());
    for (std::uint32_t k = 0; k < pages; ++k) {
      for (std::uint32_t v : {1u, 0x20u, 0u, 0u}) put32(sections, v);
    }
  };
  descriptor("", 1);
  descriptor(std::string(64, 'N'), 1);
  descriptor("AcDb:Cut", 2);
  sections.resize(sections.size() - 8);
  Bytes with_sections(0x100, 0);
  put_system_page(with_sections, 0x4163003B, sections);
  DwgReader sr = reader_of(with_sections);
  DwgFileHeader sh;
  sh.pages[5] = {0x100, 20 + sections.size()};
  const auto missing = read_ac18_section_map(sr, sh, 6);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, CadErrorKind::InvalidFormat);
  EXPECT_EQ(missing->text, "AC18 section map page 6 not found in page records");
  const auto cut = read_ac18_section_map(sr, sh, 5);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->kind, CadErrorKind::Io);
  EXPECT_EQ(cut->text, "failed to fill whole buffer");
  ASSERT_EQ(sh.sections.size(), 1u);
  EXPECT_EQ(sh.sections[0].name, std::string(64, 'N'));
  ASSERT_EQ(sh.sections[0].pages.size(), 1u);
  EXPECT_EQ(sh.sections[0].pages[0].decompressed_size, 0x7400u);
  EXPECT_EQ(sh.sections[0].pages[0].compressed_size, 0x20u);
}

// A paged section is assembled at its pages' start offsets: a page past the end
// gives nothing, one that runs past it is cut there, a page whose compressed size is
// 0 is passed over with a notice, and what no page covers stays zero.
TEST(ReadSectionBytes, PagedSectionPlacesPagesAtTheirStartOffsets) {
  Bytes file(0x100, 0);
  DwgFileHeader header;
  header.ac18 = true;
  SectionDescriptor s{.name = "AcDb:Header", .data_size = 0x18, .page_size = 0x7400, .compression = 1};
  const struct {
    std::uint32_t number, start, compressed;
    std::uint8_t fill;
  } pages[] = {{1, 0, 8, 'A'}, {2, 0x20, 8, 'B'}, {3, 0x10, 16, 'C'}, {4, 0, 0, 'D'}};
  for (const auto& p : pages) {
    const auto at = static_cast<std::uint32_t>(file.size());
    const std::uint32_t mask = 0x4164536Bu ^ at;
    for (std::uint32_t v : {0x4163043Bu, 0u, p.compressed, p.compressed + 32, p.start, 0u, 0u, 0u}) put32(file, v ^ mask);
    file.insert(file.end(), std::max<std::uint32_t>(p.compressed, 8), p.fill);
    header.pages[p.number] = {at, file.size() - at};
    s.pages.push_back(SectionPage{p.number, p.start, 0x7400, p.compressed});
  }
  header.sections.push_back(s);
  DwgReader r = reader_of(file);
  auto got = read_section_bytes(r, "AcDb:Header", header);
  ASSERT_TRUE(std::holds_alternative<Bytes>(got)) << format_error(std::get<CadError>(got));
  Bytes want(8, 'A');
  want.insert(want.end(), 8, 0);
  want.insert(want.end(), 8, 'C');
  EXPECT_EQ(std::get<Bytes>(got), want);
  const auto& notes = r.notifications.entries();
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      Notification{2, "AC18: Invalid compressed size 0 for page 4 in section 'AcDb:Header'"}),
            notes.end());
  // A section the map does not list fails the read.
  got = read_section_bytes(r, "AcDb:Classes", header);
  ASSERT_TRUE(std::holds_alternative<CadError>(got));
  EXPECT_EQ(std::get<CadError>(got).kind, CadErrorKind::Parse);
  EXPECT_EQ(std::get<CadError>(got).text, "Section 'AcDb:Classes' not found in AC18 file");
}

// A section of 256 bytes whose map claims pages of 2 GiB, each page one match of
// some 500 MiB of zeros from 2 MiB of stream: every page decodes only as far as the
// section keeps it, and the read needs no more memory than the section. A map page
// that claims 2 GiB reserves no more than its bytes can give.
TEST(ReadSectionBytes, OverstatedPagesDecodeOnlyWhatTheSectionKeeps) {
  Bytes stream = {0x20};
  stream.insert(stream.end(), std::size_t{1} << 21, 0);
  for (std::uint8_t b : {0xFF, 0x00, 0x00, 0x11}) stream.push_back(b);
  Bytes file(0x100, 0);
  const std::uint32_t mask = 0x4164536Bu ^ 0x100u;
  for (std::uint32_t v : {0x4163043Bu, 0u, static_cast<std::uint32_t>(stream.size()), 0x7FFFFFFFu, 0u, 0u, 0u, 0u})
    put32(file, v ^ mask);
  file.insert(file.end(), stream.begin(), stream.end());
  DwgReader r = reader_of(file);
  DwgFileHeader header;
  header.ac18 = true;
  header.pages[1] = {0x100, 32 + stream.size()};
  SectionDescriptor s;
  s.name = "AcDb:AcDbObjects";
  s.page_size = 0x7FFFFFFF;
  s.data_size = 0x100;
  s.compression = 2;
  for (int k = 0; k < 8; ++k) s.pages.push_back(SectionPage{1, 0, 0x7FFFFFFF, stream.size()});
  header.sections.push_back(s);
  Bytes map_file;
  for (std::uint32_t v : {0x41630E3Bu, 0x7FFFFFF0u, 10u, 2u, 0u}) put32(map_file, v);
  for (std::uint8_t b : {0x05, 1, 0, 0, 0, 0x20, 0, 0, 0, 0x11}) map_file.push_back(b);
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  lumetra::testing::ChildLimits limits;
  limits.addressSpace = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (std::uint64_t{256} << 20);
  const auto outcome = lumetra::testing::RunInChild(
      [&] {
        const auto got = read_section_bytes(r, "AcDb:AcDbObjects", header);
        const auto* bytes = std::get_if<Bytes>(&got);
        if (bytes == nullptr || *bytes != Bytes(0x100, 0)) return 4;
        // A compressed page map that claims 2 GiB for its one entry.
        DwgReader m = reader_of(map_file);
        DwgFileHeader mh;
        if (read_ac18_page_map(m, mh, 0) || mh.pages.size() != 1) return 5;
        return 0;
      },
      limits);
  EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.code << " " << outcome.signal << " " << outcome.output;
}

// A block's entities keep the order the DWG file gives them: the block header's list
// from AC1018, the chain from its first to its last entity before.
// libredwg's example drawings and their DXF exports (data/dwg/SOURCES.md, item 3): the
// table block *T13 (*T14 from 2004) lists its cell fills, the later records, ahead of
// its lines and texts; every block of the DXF lists its entities in the file's order.
TEST(DwgBlockEntityOrder, BlocksListTheirEntitiesInTheFilesOrder) {
  for (const char* version : {"r13", "r14", "2000", "2004", "2007", "2010", "2013"}) {
    const testing::Twins twins = testing::example_twins(version);
    if (!twins.found) GTEST_SKIP() << "shared data not found";
    ASSERT_TRUE(twins.dwg && twins.dxf) << version;
    int compared = 0;
    for (const auto& e : twins.dxf->block_records) {
      const BlockRecord* ours = twins.dwg->block_records.get(e.record.name);
      if (ours == nullptr || e.record.entity_handles.empty()) continue;
      // The entities both list, in our order (the export leaves a few kinds out).
      const std::set<Handle> theirs(e.record.entity_handles.begin(), e.record.entity_handles.end());
      std::vector<Handle> shared;
      for (Handle h : ours->entity_handles) {
        if (theirs.count(h) != 0) shared.push_back(h);
      }
      EXPECT_EQ(shared, e.record.entity_handles) << version << " " << e.record.name;
      ++compared;
    }
    EXPECT_GE(compared, 3) << version;
  }
}

// An R2000 block header record at `handle` named `name` whose chain runs from `first`
// to `last` (0 and 0: it names no chain).
Bytes r2000_block_header(Handle handle, const std::string& name, Handle first, Handle last) {
  return testing::r2000_object_record(
      kBlockHeader, handle, 0x01, {}, false,
      [&](BitWriter& w) {
        w.write_text(name);
        w.write_bit(false);      // not referenced
        w.write_bit_short(0);    // no external reference index
        w.write_bit(false);      // not from an external reference
        for (int i = 0; i < 5; ++i) w.write_bit(false);  // anonymous .. overlay, xref loaded
        w.write_3bit_double({0, 0, 0});
        w.write_text("");        // external reference path
        w.write_byte(0);         // no inserts
        w.write_text("");        // description
        w.write_bit_long(0);     // no preview
      },
      [&](BitWriter& w) {
        w.write_handle(5, 0);    // external reference block
        w.write_handle(3, 0);    // BLOCK entity
        w.write_handle(4, first);
        w.write_handle(4, last);
        w.write_handle(3, 0);    // ENDBLK entity
        w.write_handle(5, 0);    // layout
      });
}

// Up to R2000 a block's entities are the chain from its first to its last along the
// entities' next links, in the chain's order whatever order the records are stored in.
// A chain that comes back to an entity, or links to a record the file does not hold,
// stops there: the entities it did not reach stay in the block their own record names,
// after those it reached. A block that names no chain lists its entities in the order
// of their records; an entity two chains list belongs to the block read later.
TEST(DwgBlockEntityOrder, OldBlocksWalkTheirChains) {
  struct Case {
    const char* what;
    std::vector<std::pair<Handle, Handle>> next;  // entity 0x40, 0x41, 0x42: its next
    std::pair<Handle, Handle> chain_b1, chain_b2;   // first and last of each block
    std::vector<Handle> want_b1, want_b2;
  };
  const Case cases[] = {
      {"chain", {{0x40, 0x41}, {0x41, 0x42}, {0x42, 0}}, {0x40, 0x42}, {0, 0}, {0x40, 0x41, 0x42}, {}},
      {"loop", {{0x40, 0x41}, {0x41, 0x40}, {0x42, 0}}, {0x40, 0x42}, {0, 0}, {0x40, 0x41, 0x42}, {}},
      {"link to nothing", {{0x40, 0x42}, {0x41, 0}, {0x42, 0x77}}, {0x40, 0x41}, {0, 0}, {0x40, 0x42, 0x41}, {}},
      {"no chain", {{0x40, 0x41}, {0x41, 0x42}, {0x42, 0}}, {0, 0}, {0, 0}, {0x42, 0x41, 0x40}, {}},
      {"two chains", {{0x40, 0x41}, {0x41, 0x42}, {0x42, 0}}, {0x40, 0x42}, {0x41, 0x41}, {0x40, 0x42}, {0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The entities stored last to first, each naming the first block as its owner.
    std::vector<std::pair<Handle, Bytes>> records = {
        {Handle{0x30}, r2000_block_header(0x30, "B1", c.chain_b1.first, c.chain_b1.second)},
        {Handle{0x31}, r2000_block_header(0x31, "B2", c.chain_b2.first, c.chain_b2.second)}};
    for (auto it = c.next.rbegin(); it != c.next.rend(); ++it) {
      const auto [h, next] = *it;
      records.emplace_back(h, testing::r2000_entity_record_at(h, 0x30, kPoint, [](BitWriter& w) {
        w.write_3bit_double({1, 2, 3});
        w.write_thickness(0.0);
        w.write_extrusion({0, 0, 1});
        w.write_bit_double(0.0);
      }, {}, std::pair<Handle, Handle>{0, next}));
    }
    const CadDocument doc = testing::r2000_records_drawing(records);
    const BlockRecord* b1 = doc.block_records.get("B1");
    const BlockRecord* b2 = doc.block_records.get("B2");
    ASSERT_TRUE(b1 != nullptr && b2 != nullptr);
    EXPECT_EQ(b1->entity_handles, c.want_b1);
    EXPECT_EQ(b2->entity_handles, c.want_b2);
    for (Handle h : c.want_b2) EXPECT_EQ(doc.entity(h)->common().owner_handle, Handle{0x31});
  }
}

// A record stored under handle 0 holds an entity without a handle: it gets one above
// every handle of the map before its block lists it, so the block names the handle
// the entity is held under and no other record's.
TEST(DwgReader, EntityWithoutAHandleIsListedUnderTheHandleItGets) {
  auto point = [](Handle h) {
    return testing::r2000_entity_record_at(h, kNoHandle, kPoint, [](BitWriter& w) {
      w.write_3bit_double({1, 2, 3});
      w.write_thickness(0.0);
      w.write_extrusion({0, 0, 1});
      w.write_bit_double(0.0);
    });
  };
  const CadDocument doc = testing::r2000_records_drawing({{Handle{0}, point(0)}, {Handle{0x2A}, point(0x2A)}});
  ASSERT_EQ(doc.entity_count(), 2u);
  const Handle given = doc.entity_at(0).handle();
  EXPECT_GT(given, Handle{0x2A});
  const BlockRecord* model = doc.block_records.get("*Model_Space");
  ASSERT_NE(model, nullptr);
  std::vector<Handle> listed = model->entity_handles;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<Handle>{0x2A, given}));
  ASSERT_NE(doc.entity(given), nullptr);
  EXPECT_EQ(doc.entity(given)->get_if<Point>()->location, (Vector3{1, 2, 3}));
}

}  // namespace
}  // namespace dwgforge::io::dwg
