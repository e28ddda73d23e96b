// What a DWG read reports of the records it could not read: a notification of kind 3
// and a diagnostic that says where; and its per-phase timing lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/parallel_for.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/build_timing.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/record_decoder.h"
#include "io/dwg/record_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

std::string file_string(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An R2000 LINE record that the handle map lists at 0x2A, framed at offset 0: its
// stored handle, the size of its first extended-data block and of its drawing as given,
// its data size in bits when one is given (else the true one), its reactor count, and
// its stored type when another than a line's, and the code of its extended data's
// application handle (value 0x12).
std::vector<std::uint8_t> line_record(Handle stored, std::int16_t eed_size, std::uint32_t graphic_size = 0,
                                      std::uint32_t data_bits = 0, std::int32_t reactors = 0,
                                      std::uint16_t type = 19, std::uint8_t app_code = 5) {
  BitWriter w(DwgVersion::AC1015);
  w.write_object_type(type);
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);  // the data size in bits, set below
  w.write_handle(0, stored);
  w.write_bit_short(eed_size);
  if (eed_size != 0) w.write_handle(app_code, 0x12);
  if (graphic_size != 0) {
    w.write_bit(true);
    w.write_raw_long(graphic_size);
  } else if (reactors != 0) {
    w.write_bit(false);   // no drawing
    w.write_2bits(0);     // owned by its block
    w.write_bit_long(reactors);
  }
  for (int i = 0; i < 40; ++i) w.write_raw_long(0);  // room enough for any body
  const std::uint64_t end = w.position_in_bits();
  w.set_position_in_bits(size_at);
  w.write_raw_long(data_bits != 0 ? data_bits : static_cast<std::uint32_t>(end - 64));
  w.set_position_in_bits(end);
  std::vector<std::uint8_t> record = w.take();
  BitWriter framed(DwgVersion::AC1015);
  framed.write_modular_short(record.size());
  framed.write_bytes(record.data(), record.size());
  framed.write_raw_short(0);
  return framed.take();
}

// The ten build lines in phase order on `err`, the first one beginning with `catalog`.
void expect_build_lines_in_order(const std::string& err, const char* catalog) {
  std::size_t at = 0;
  for (const char* line : {catalog, "pass1=", "pass2=", "post=", "ownership=", "annotative=", "eed=", "acis-order=",
                           "repair=", "tail="}) {
    const std::size_t found = err.find(std::string("[perf] dwg-build ") + line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << err;
    at = found;
  }
}

// The head of a record ends it, with the reason in the readers' words: a stored
// handle other than the map's, an extended-data block of negative size or larger than
// the record, a drawing or a reactor list the record cannot hold (refused before
// anything is reserved for it).
// The size before each record: 15 bits a word, least significant first, up to five
// words, the fifth giving bits 60 to 63 only. A size that fits the 64 bits but not the
// data says so; one that needs more than 64 bits is an overflow; words that the data
// cut off are a truncation.
TEST(DwgReadDiagnostics, RecordSizeWords) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* failure;  // null: framed
    std::size_t size;
  };
  const std::vector<std::uint8_t> all_four = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  auto with = [&](std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> out = all_four;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  const Case cases[] = {
      {"one word", {0x03, 0x00, 1, 2, 3}, nullptr, 3},
      {"two words", {0x01, 0x80, 0x00, 0x00, 9}, nullptr, 1},
      {"one word past the data", {0x34, 0x12, 0, 0}, "Object record extends past data: offset=0, size=4660, data_len=4",
       0},
      {"five words, all 64 bits", with({0x0F, 0x00, 0, 0}),
       "Object record extends past data: offset=0, size=18446744073709551615, data_len=12", 0},
      {"a fifth word beyond bit 63", with({0x10, 0x00, 0, 0}), "DWG record framing integer overflow", 0},
      {"a sixth word announced", with({0x01, 0x80, 0, 0}), "DWG record framing integer overflow", 0},
      {"a sixth word announced at the end", with({0x01, 0x80}), "Truncated DWG record framing", 0},
      {"one byte", {0x05}, "Truncated DWG record framing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string failure;
    const auto frame = decoding::frame_at(c.bytes, 0, DwgVersion::AC1018, failure);
    if (c.failure == nullptr) {
      ASSERT_TRUE(frame) << failure;
      EXPECT_EQ(frame->size, c.size);
    } else {
      EXPECT_FALSE(frame);
      EXPECT_EQ(failure, c.failure);
    }
  }
}

// From AC1024 the handle stream's size follows the record size: it is read before the
// record is measured against the data, and the size counts the bytes after it.
TEST(DwgReadDiagnostics, FramingWithTheHandleStreamSize) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* failure;  // null: framed
  };
  const Case cases[] = {
      {"framed", {0x02, 0x00, 0x08, 0xAA, 0xBB}, nullptr},
      {"the handle-stream size runs out", {0x05, 0x00, 0x80}, "Truncated DWG record framing"},
      {"the record fits only without the handle-stream size", {0x02, 0x00, 0x08, 0xAA},
       "Object record extends past data: offset=0, size=2, data_len=4"},
      {"more handle bits than the record holds", {0x02, 0x00, 0x11, 0xAA, 0xBB}, "Invalid DWG object handle-stream boundary"},
      {"a tenth byte holding bit 63 alone",
       {0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       "Object record extends past data: offset=0, size=5, data_len=12"},
      {"a tenth byte beyond bit 63", {0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       "DWG record framing integer overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string failure;
    const auto frame = decoding::frame_at(c.bytes, 0, DwgVersion::AC1024, failure);
    if (c.failure == nullptr) {
      ASSERT_TRUE(frame) << failure;
      EXPECT_EQ(frame->handle_stream_bits, 8u);
      EXPECT_EQ(frame->mc_bytes, 1u);
    } else {
      EXPECT_FALSE(frame);
      EXPECT_EQ(failure, c.failure);
    }
  }
}

// From R2007 the handle stream must begin after the record's type prefix: a record
// whose handles would take the prefix (or begin right at its end) is not framed.
TEST(DwgReadDiagnostics, HandleStreamThatTakesTheTypePrefix) {
  struct Case {
    const char* what;
    DwgVersion version;
    std::uint64_t handle_bits;  // of the record's 32 bits; its type takes the first 10
    bool framed;
  };
  const Case cases[] = {
      {"handles from bit 8", DwgVersion::AC1024, 24, false},
      {"handles right after the type", DwgVersion::AC1024, 22, false},
      {"handles after the type and a bit", DwgVersion::AC1024, 21, true},
      {"R2018, handles from bit 8", DwgVersion::AC1032, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w(c.version);
    w.write_object_type(19);  // LINE
    while (w.position_in_bits() < 32) w.write_bit(false);
    const std::vector<std::uint8_t> data = w.take();
    BitWriter framed(c.version);
    framed.write_modular_short(data.size());
    framed.write_modular_char(c.handle_bits);
    framed.write_bytes(data.data(), data.size());
    framed.write_raw_short(0);
    CadDocument doc;
    NotificationLog log;
    const BuildOutcome out =
        build_document(framed.take(), {{Handle{0x2A}, 0}}, c.version, 0, io::dxf::code_page::CodePage{}, doc, log);
    EXPECT_EQ(out.failed, 1u);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const std::string& message = out.diagnostics.entries()[0].message;
    const std::string unframed =
        "Could not read record at handle 0x2A, type_code=19: Parse error: Invalid DWG object handle-stream boundary";
    if (c.framed) {
      EXPECT_EQ(message.find("handle-stream boundary"), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, unframed);
    }
  }
}

// From R2007 the string stream is part of the record's frame: one whose stated size
// does not fit before its flag, or that begins inside the type prefix, leaves the
// record unframed, told as a record that could not be read, before its handle or its
// extended data are looked at.
TEST(DwgReadDiagnostics, StringStreamThatDoesNotFitIsAFramingFailure) {
  struct Case {
    const char* what;
    std::uint16_t stream_bits;      // stated before the flag at bit 199
    std::int16_t eed_size;          // the first extended-data size after the handle
    const char* failure;
  };
  const Case cases[] = {
      {"a stream larger than the record", 0x7FFF, 0, "Invalid DWG text-stream size"},
      {"the same, with a negative extended-data length after it", 0x7FFF, -4, "Invalid DWG text-stream size"},
      {"a stream that begins inside the type prefix", 180, 0, "DWG text stream overlaps object prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w(DwgVersion::AC1021);
    w.write_object_type(19);  // LINE
    const std::uint64_t size_at = w.position_in_bits();
    w.write_raw_long(0);  // the handle stream's start, set by framed_record
    w.write_handle(0, 0x2A);
    w.write_bit_short(c.eed_size);
    while (w.position_in_bits() < 183) w.write_bit(false);
    w.write_raw_short(c.stream_bits);
    w.write_bit(true);  // the string stream's flag, the last bit of the data
    const std::uint64_t data_bits = w.position_in_bits();
    w.write_handle(4, 0x1F);
    CadDocument doc;
    NotificationLog log;
    const BuildOutcome out =
        build_document(testing::framed_record(w, size_at, data_bits, DwgVersion::AC1021), {{Handle{0x2A}, 0}},
                       DwgVersion::AC1021, 0, io::dxf::code_page::CodePage{}, doc, log);
    EXPECT_EQ(out.failed, 1u);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const ReaderDiagnostic& d = out.diagnostics.entries()[0];
    EXPECT_EQ(d.code, "record-read-failed");
    EXPECT_EQ(d.message, std::string("Could not read record at handle 0x2A, type_code=19: Parse error: ") + c.failure);
  }
}

// The catalogue reads a record's type from its own bytes: none for a record of size 0
// or one the section does not hold whole, and a type that needs more bytes than the
// record has reads zeros past its end, not the bytes after it.
TEST(DwgReadDiagnostics, RecordTypeReadsWithinTheRecord) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    DwgVersion version;
    std::optional<std::uint16_t> type;
    const char* failure;
  };
  const Case cases[] = {
      {"size 0", {0x00, 0x00, 0x40, 0x13}, DwgVersion::AC1018, std::nullopt, "Object record at 0 has no type prefix"},
      {"a record past the section", {0x05, 0x00, 0x40, 0x13}, DwgVersion::AC1018, std::nullopt,
       "Object record at 0 has no type prefix"},
      {"the offset at the end", {}, DwgVersion::AC1018, std::nullopt, "Object offset 0 out of range (data len 0)"},
      {"a one-byte type", {0x02, 0x00, 0x44, 0xC0, 0xFF}, DwgVersion::AC1018, std::uint16_t{0x13}, nullptr},
      // Code 0: two bytes, of which the record holds the first six bits.
      {"a two-byte type cut by the record's end", {0x01, 0x00, 0x00, 0xFF, 0xFF}, DwgVersion::AC1018,
       std::uint16_t{0}, nullptr},
      {"from AC1024 after the handle-stream size", {0x02, 0x00, 0x08, 0x40, 0x80, 0xFF}, DwgVersion::AC1024,
       std::uint16_t{0x1F2}, nullptr},
      {"from AC1024, size 0", {0x00, 0x00, 0x08, 0x40}, DwgVersion::AC1024, std::nullopt,
       "Object record at 0 has no type prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string failure;
    EXPECT_EQ(decoding::read_record_type(c.bytes, 0, c.version, failure), c.type);
    EXPECT_EQ(failure, c.failure == nullptr ? "" : c.failure);
  }
}

// A record's type, its data size in bits to be set (where it stands is returned), its
// handle and no extended data.
std::uint64_t write_record_head(BitWriter& w, std::uint16_t type, std::uint64_t handle) {
  w.write_object_type(type);
  const std::uint64_t size_at = w.position_in_bits();
  w.write_raw_long(0);
  w.write_handle(0, handle);
  w.write_bit_short(0);
  return size_at;
}

// The common data of an entity in model space after its extended data: no drawing,
// no reactors, no extension dictionary from R2004 (no links before), colour 7, the
// line type by `linetype_flags`, material and plot style by layer, visible, lineweight
// by layer.
void write_entity_common(BitWriter& w, DwgVersion v, std::uint8_t linetype_flags) {
  w.write_bit(false);    // no graphic data
  w.write_2bits(2);      // in model space
  w.write_bit_long(0);   // reactors
  w.write_bit(true);     // no extension dictionary from R2004, no links before
  w.write_bit_short(7);  // colour
  w.write_bit_double(1.0);
  w.write_2bits(linetype_flags);
  if (v >= DwgVersion::AC1021) {
    w.write_2bits(0);  // material by layer
    w.write_byte(0);   // shadows
  }
  w.write_2bits(0);      // plot style by layer
  w.write_bit_short(0);  // visible
  w.write_byte(29);      // lineweight by layer
}

// A point's layer and line type references as the entity keeps them: a null one
// names nothing and leaves no handle; one the tables do not hold keeps its handle,
// the layer then being "0" and the line type unnamed.
TEST(DwgReadDiagnostics, EntityLayerAndLinetypeReferences) {
  struct Case {
    const char* what;
    Handle layer;
    std::uint8_t linetype_flags;
    Handle linetype;
    std::optional<Handle> layer_handle, linetype_handle;
    std::string linetype_name;
  };
  const Case cases[] = {
      {"unknown layer", 0x10, 0, 0, Handle{0x10}, std::nullopt, ""},
      {"null layer", 0, 0, 0, std::nullopt, std::nullopt, ""},
      {"unknown line type", 0x10, 3, 0x77, Handle{0x10}, Handle{0x77}, ""},
      {"null line type", 0x10, 3, 0, Handle{0x10}, std::nullopt, ""},
      {"continuous", 0x10, 2, 0, Handle{0x10}, std::nullopt, "Continuous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DwgVersion v = DwgVersion::AC1015;
    BitWriter w(v);
    const std::uint64_t size_at = write_record_head(w, 27, 0x2A);  // a point
    write_entity_common(w, v, c.linetype_flags);
    w.write_3bit_double({1, 2, 3});
    w.write_thickness(0.0);
    w.write_extrusion({0, 0, 1});
    w.write_bit_double(0.0);
    const std::uint64_t data_bits = w.position_in_bits();
    w.write_handle(3, 0);  // extension dictionary
    w.write_handle(5, c.layer);
    if (c.linetype_flags == 3) w.write_handle(5, c.linetype);
    CadDocument doc = new_default_document();
    NotificationLog log;
    const BuildOutcome out = build_document(testing::framed_record(w, size_at, data_bits, v), {{Handle{0x2A}, 0}}, v,
                                            0, {}, doc, log);
    ASSERT_EQ(out.failed, 0u);
    const Entity* e = doc.entity(Handle{0x2A});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->common().layer), "0");
    EXPECT_EQ(e->common().layer_handle, c.layer_handle);
    EXPECT_EQ(e->common().linetype_handle, c.linetype_handle);
    EXPECT_EQ(std::string(e->common().linetype), c.linetype_name);
  }
}

// An entity's fields lie in its main data: a ray or a point whose main data end
// with their common data do not read their coordinates from the handles after them
// (before R2007 the main data end where the handle stream begins, from R2007 at the
// string stream's flag before it). The ray is refused with where its data end; the
// point, kept as a plain entity cut short is, stands at zero with that note.
TEST(DwgReadDiagnostics, FieldsAreHeldToTheMainData) {
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021}) {
    for (const std::uint16_t type : {std::uint16_t{40}, std::uint16_t{27}}) {  // RAY, POINT
      SCOPED_TRACE(std::string(dwg_version_code(v)) + (type == 40 ? " ray" : " point"));
      BitWriter w(v);
      const std::uint64_t size_at = write_record_head(w, type, 0x2A);
      write_entity_common(w, v, 0);
      if (v >= DwgVersion::AC1021) w.write_bit(false);  // no string stream
      const std::uint64_t data_bits = w.position_in_bits();
      if (v < DwgVersion::AC1018) w.write_handle(3, 0);  // extension dictionary
      for (int i = 0; i < 40; ++i) w.write_handle(5, 0x10);  // the layer, then bits enough for a body
      CadDocument doc = new_default_document();
      NotificationLog log;
      const BuildOutcome out = build_document(testing::framed_record(w, size_at, data_bits, v), {{Handle{0x2A}, 0}},
                                              v, 0, {}, doc, log);
      const std::string cut =
          "Truncated DWG stream at bit " + std::to_string(v >= DwgVersion::AC1021 ? data_bits - 1 : data_bits) + ":";
      if (type == 40) {
        EXPECT_EQ(out.failed, 1u);
        EXPECT_EQ(doc.entity(Handle{0x2A}), nullptr);
        ASSERT_EQ(out.diagnostics.entries().size(), 1u);
        const std::string& message = out.diagnostics.entries()[0].message;
        EXPECT_NE(message.find(cut), std::string::npos) << message;
      } else {
        EXPECT_EQ(out.failed, 0u);
        const Entity* e = doc.entity(Handle{0x2A});
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->get_if<Point>(), nullptr);
        EXPECT_EQ(e->get_if<Point>()->location, (Vector3{0, 0, 0}));
        bool noted = false;
        for (const auto& n : log.entries()) noted = noted || n.message.find(cut) != std::string::npos;
        EXPECT_TRUE(noted);
      }
    }
  }
}

// From R2007 a reactor count is held to the bits of the main data, the string stream
// and the handle stream together, not to the flag and size bits between them: with no
// string stream, one bit less than the record holds after the count.
TEST(DwgReadDiagnostics, ReactorCountFromR2007CountsTheRecordsStreams) {
  for (const std::int32_t over : {0, 1}) {
    SCOPED_TRACE(over);
    const DwgVersion v = DwgVersion::AC1021;
    BitWriter w(v);
    const std::uint64_t size_at = write_record_head(w, 19, 0x2A);  // a line
    w.write_bit(false);  // no graphic data
    w.write_2bits(2);      // in model space
    w.write_2bits(0);      // a reactor count of 32 bits, set below
    const std::uint64_t count_at = w.position_in_bits();
    w.write_raw_long(0);
    for (int i = 0; i < 60; ++i) w.write_raw_long(0);  // the rest of the main data
    w.write_bit(false);  // no string stream
    const std::uint64_t data_bits = w.position_in_bits();
    for (int i = 0; i < 40; ++i) w.write_handle(5, 0x10);
    const std::uint64_t total = (w.position_in_bits() + 7) / 8 * 8;
    const std::uint64_t bits = total - (count_at + 32) - 1;
    const std::uint64_t end = w.position_in_bits();
    w.set_position_in_bits(count_at);
    w.write_raw_long(static_cast<std::uint32_t>(bits + over));
    w.set_position_in_bits(end);
    CadDocument doc = new_default_document();
    NotificationLog log;
    const BuildOutcome out = build_document(testing::framed_record(w, size_at, data_bits, v), {{Handle{0x2A}, 0}}, v,
                                            0, {}, doc, log);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);  // the reactors the handles cannot hold
    const std::string& message = out.diagnostics.entries()[0].message;
    const std::string refused = "Invalid DWG array count " + std::to_string(bits + 1) + ": " + std::to_string(bits) +
                                " record bits remain";
    if (over == 1) {
      EXPECT_NE(message.find(refused), std::string::npos) << message;
    } else {
      EXPECT_EQ(message.find("Invalid DWG array count"), std::string::npos) << message;
    }
  }
}

TEST(DwgReadDiagnostics, RecordHeadsThatEndTheRecord) {
  struct Case {
    const char* what;
    Handle stored;
    std::int16_t eed_size;
    std::uint32_t graphic_size;
    std::string reason;
    std::uint32_t data_bits = 0;
    std::int32_t reactors = 0;
  };
  const Case cases[] = {
      {"another handle", 0x2B, 0, 0, "Parse error: DWG entity handle disagrees with handle map"},
      {"negative extended data", 0x2A, -2, 0, "Parse error: Negative DWG extended-data length"},
      {"extended data larger than the record", 0x2A, 30000, 0, "Parse error: DWG byte length overflows stream bounds"},
      {"drawing larger than the record", 0x2A, 0, 0x7FFFFFF0u,
       "Parse error: Invalid DWG count 2147483632: needs 8 main bits per item, "},
      {"data that ends beyond the record", 0x2A, 0, 0,
       "Could not read record at handle 0x2A, type_code=19: Parse error: Invalid DWG object handle-stream boundary",
       1u << 20},
      {"more reactors than the record holds", 0x2A, 0, 0, "Parse error: Invalid DWG array count 100000: ", 0, 100000},
      {"a negative reactor count", 0x2A, 0, 0, "Parse error: Invalid DWG array count -3: ", 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc;
    NotificationLog log;
    const BuildOutcome out = build_document(line_record(c.stored, c.eed_size, c.graphic_size, c.data_bits, c.reactors), {{Handle{0x2A}, 0}},
                                            DwgVersion::AC1015, 0, io::dxf::code_page::CodePage{}, doc, log);
    EXPECT_EQ(out.failed, 1u);
    EXPECT_EQ(doc.entity(Handle{0x2A}), nullptr);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const std::string& message = out.diagnostics.entries()[0].message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

// A stored handle other than the map's ends the record once its head has read: the
// report names the handle, not the fields after the head that the record cuts short
// (a text, a dictionary and a point cloud with no body), nor a record of those
// classes left out.
TEST(DwgReadDiagnostics, AnotherHandleEndsTheRecordBeforeItsFields) {
  auto object_record = [](std::uint16_t type) {
    BitWriter w(DwgVersion::AC1015);
    w.write_object_type(type);
    const std::uint64_t size_at = w.position_in_bits();
    w.write_raw_long(0);  // the data size in bits, set by framed_record
    w.write_handle(0, 0x2B);
    w.write_bit_short(0);  // no extended data
    w.write_bit_long(0);   // no reactors
    const std::uint64_t data_bits = w.position_in_bits();
    w.write_handle(4, 0x0C);  // owner
    w.write_handle(3, 0);     // extension dictionary
    return testing::framed_record(w, size_at, data_bits, DwgVersion::AC1015);
  };
  const auto nothing = [](BitWriter&) {};
  const struct {
    const char* what;
    std::vector<std::uint8_t> record;
    std::string reason;
    bool point_cloud = false;
  } cases[] = {
      {"text", testing::r2000_entity_record_at(0x2B, kNoHandle, 1, nothing), "DWG entity handle disagrees"},
      {"dictionary", object_record(42), "DWG object handle disagrees"},
      {"point cloud", testing::r2000_entity_record_at(0x2B, kNoHandle, 500, nothing), "DWG entity handle disagrees",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc;
    if (c.point_cloud) {
      ClassDefinition cloud = ClassDefinition::make("ACDBPOINTCLOUD", "AcDbPointCloud");
      cloud.class_number = 500;
      cloud.item_class_id = kEntityClassId;
      doc.classes.add(cloud);
    }
    NotificationLog log;
    const BuildOutcome out =
        build_document(c.record, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, io::dxf::code_page::CodePage{}, doc, log);
    EXPECT_EQ(out.failed, 1u);
    EXPECT_EQ(doc.entity(Handle{0x2A}), nullptr);
    EXPECT_EQ(doc.object(Handle{0x2A}), nullptr);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const std::string& message = out.diagnostics.entries()[0].message;
    // The failure is the stream's text alone: the report's message ends with it.
    const std::string failure = ": Parse error: " + c.reason + " with handle map";
    ASSERT_GE(message.size(), failure.size()) << message;
    EXPECT_EQ(message.substr(message.size() - failure.size()), failure) << message;
  }
}

// A record of the extended entity or surface classes whose data runs out is an
// invalid record like any other: reported with its type code and the stream's
// complaint, not in the drawing, and no raw copy of it is kept for writing back.
TEST(DwgReadDiagnostics, ExtendedEntitiesThatDoNotReadAreInvalidRecords) {
  const auto nothing = [](BitWriter&) {};
  for (const char* name : {"ACDBPOINTCLOUD", "EXTRUDEDSURFACE", "SECTIONOBJECT"}) {
    for (const bool raw_all : {false, true}) {
      SCOPED_TRACE(std::string(name) + (raw_all ? " raw" : ""));
      CadDocument doc;
      ClassDefinition k = ClassDefinition::make(name, "AcDbEntity");
      k.class_number = 500;
      k.item_class_id = kEntityClassId;
      doc.classes.add(k);
      if (raw_all) setenv("DWGFORGE_RAW_ALL", "", 1);
      NotificationLog log;
      const BuildOutcome out = build_document(testing::r2000_entity_record_at(0x2A, kNoHandle, 500, nothing),
                                              {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0,
                                              io::dxf::code_page::CodePage{}, doc, log);
      unsetenv("DWGFORGE_RAW_ALL");
      EXPECT_EQ(out.failed, 1u);
      EXPECT_EQ(doc.entity(Handle{0x2A}), nullptr);
      EXPECT_EQ(doc.raw_records.count(Handle{0x2A}), 0u);
      ASSERT_EQ(out.diagnostics.entries().size(), 1u);
      const ReaderDiagnostic& d = out.diagnostics.entries()[0];
      EXPECT_EQ(d.code, "record-decode-failed");
      EXPECT_EQ(d.message.rfind("Invalid record at handle 0x2A, type_code=", 0), 0u) << d.message;
      EXPECT_NE(d.message.find(": Parse error: "), std::string::npos) << d.message;
    }
  }
}

// The application handle of extended data stands in the main stream, where a
// relative code counts from 0, not from the record's own handle; the codes that name
// no step give no application.
TEST(DwgReadDiagnostics, ExtendedDataApplicationHandlesCountFromZero) {
  const struct {
    std::uint8_t code;
    Handle app;
  } cases[] = {{5, 0x12}, {0xA, 0x12}, {0x6, 1}, {0x7, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    CadDocument doc;
    NotificationLog log;
    const BuildOutcome out = build_document(line_record(0x2A, 1, 0, 0, 0, 19, c.code), {{Handle{0x2A}, 0}},
                                            DwgVersion::AC1015, 0, io::dxf::code_page::CodePage{}, doc, log);
    ASSERT_EQ(out.failed, 0u);
    const Entity* line = doc.entity(Handle{0x2A});
    ASSERT_NE(line, nullptr);
    const auto& raw = line->common().extras().extended_data.raw_dwg_eed;
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].first, c.app);
  }
}

// A record of a class number is reported under the code of its class's kind, named
// in any letter case; a class of no listed kind, or a number below 500 in the class
// list, keeps the stored number.
TEST(DwgReadDiagnostics, ClassRecordsAreReportedUnderTheirKindsCode) {
  struct Case {
    std::uint16_t type;
    const char* type_text;
  } cases[] = {{500, "-1"}, {501, "80"}, {502, "80"}, {503, "503"}, {504, "-3"}, {19, "19"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CadDocument doc;
    auto add_class = [&](std::int16_t number, const char* name, bool entity) {
      ClassDefinition k;
      k.class_number = number;
      k.dxf_name = name;
      if (entity) k.item_class_id = 0x1F2;
      doc.classes.push(k);
    };
    add_class(500, "IMAGE", true);
    add_class(501, "AcDbPlaceHolder", false);
    add_class(502, "ACDBPLACEHOLDER", false);
    add_class(503, "ACME_WIDGET", true);
    add_class(504, "LINE", true);
    add_class(504, "MultiLeader", true);  // the later class under a number holds
    add_class(499, "HATCH", true);
    NotificationLog log;
    // A stored handle other than the map's makes every kind of record fail.
    const BuildOutcome out = build_document(line_record(0x2B, 0, 0, 0, 0, c.type), {{Handle{0x2A}, 0}},
                                            DwgVersion::AC1015, 0, io::dxf::code_page::CodePage{}, doc, log);
    ASSERT_EQ(out.diagnostics.entries().size(), 1u);
    const ReaderDiagnostic& d = out.diagnostics.entries()[0];
    EXPECT_EQ(d.record_type, c.type_text);
    EXPECT_NE(d.message.find(std::string("type_code=") + c.type_text + ":"), std::string::npos) << d.message;
  }
}

// The head of an object record from R2000: its type, its data size in bits (set when
// the record is framed), its handle and no extended data. Where the size stands.
TEST(DwgReadDiagnostics, EachRecordThatDoesNotReadSaysWhereAndWhy) {
  // Offset 0: a record of two zero bytes, too short for its type and handle.
  // Offset 4: a size of 127 bytes in a short section: its type does not read, as the
  // section does not hold the record whole.
  // Offset 10: a layer (type 51) whose data ends after its type.
  // Offset 17: a layer whose common data (data end, handle 0x15, no extended data, no
  // reactors, no extension dictionary, its owner) reads and whose name does not.
  // The last byte (its checksum's second): a size with no type after it.
  std::vector<std::uint8_t> objects = {0x02, 0x00, 0x00, 0x00, 0x7F, 0x00, 0, 0, 0, 0,
                                       0x03, 0x00, 0x0C, 0xC0, 0x00, 0,    0};
  {
    BitWriter w(DwgVersion::AC1018);
    const std::uint64_t size_at = write_record_head(w, 51, 0x15);
    w.write_bit_long(0);        // no reactors
    w.write_bit(true);          // no extension dictionary
    w.write_bit_short(0x7FFF);  // a name longer than the record
    const std::uint64_t data_bits = w.position_in_bits();
    w.write_handle(4, 0x2);  // owner
    const std::vector<std::uint8_t> layer = testing::framed_record(w, size_at, data_bits, DwgVersion::AC1018);
    objects.insert(objects.end(), layer.begin(), layer.end());
  }
  const auto last = static_cast<std::int64_t>(objects.size() - 1);
  const std::map<Handle, std::int64_t> map = {{0x10, 10000}, {0x11, -8}, {0x12, 4},
                                              {0x13, 0},     {0x14, 10}, {0x15, 17}, {0x16, last}};
  CadDocument doc;
  NotificationLog log;
  const BuildOutcome out = build_document(objects, map, DwgVersion::AC1018, 0, io::dxf::code_page::CodePage{}, doc, log);
  EXPECT_EQ(out.failed, 7u);
  const auto& d = out.diagnostics.entries();
  ASSERT_EQ(d.size(), 7u);
  // The records whose type does not read are told first, as the catalogue finds them;
  // the catalogue holds the other three, one of them after the tables: the two table
  // records are told next, the one after the tables last.
  EXPECT_EQ(out.times.records, 3u);
  EXPECT_EQ(out.times.pass2_records, 1u);
  struct Expect {
    const char* code;
    std::string message_start;
    std::optional<std::uint64_t> offset;
    bool typed;
    bool parse_text;
    Handle handle;
  } expect[] = {
      {"record-catalog-failed", "Could not read record type at handle 0x10", 10000, false, false, 0x10},
      {"record-catalog-failed", "Negative source offset -8 for handle 0x11", std::nullopt, false, false, 0x11},
      {"record-catalog-failed", "Could not read record type at handle 0x12", 4, false, false, 0x12},
      {"record-catalog-failed", "Could not read record type at handle 0x16", static_cast<std::uint64_t>(last), false,
       false, 0x16},
      {"record-decode-failed", "Invalid table common data at handle 0x14: ", 10, true, true, 0x14},
      {"record-decode-failed", "Skipped corrupt table record at handle 0x15, type_code=51", 17, true, false, 0x15},
      {"record-decode-failed", "Invalid record at handle 0x13, type_code=", 0, true, true, 0x13},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(expect[i].code);
    EXPECT_EQ(d[i].code, expect[i].code);
    EXPECT_EQ(d[i].stage, 5);
    EXPECT_EQ(d[i].message.rfind(expect[i].message_start, 0), 0u) << d[i].message;
    EXPECT_EQ(d[i].message.find(": Parse error: ") != std::string::npos, expect[i].parse_text) << d[i].message;
    EXPECT_EQ(d[i].offset, expect[i].offset);
    EXPECT_EQ(d[i].handle, expect[i].handle);
    EXPECT_EQ(d[i].section, "AcDb:AcDbObjects");
    EXPECT_EQ(d[i].offset_unit, "object-section-byte");
    EXPECT_EQ(d[i].record_type.has_value(), expect[i].typed);
    // The same text went to the notifications, as a read failure.
    ASSERT_LT(i, log.entries().size());
    EXPECT_EQ(log.entries()[i].kind, 3);
    EXPECT_EQ(log.entries()[i].message, d[i].message);
  }
  // Then one summary of what the build skipped; the records whose type did not read
  // count in the total only.
  ASSERT_EQ(log.entries().size(), 8u);
  EXPECT_EQ(log.entries()[7].kind, 2);
  EXPECT_EQ(log.entries()[7].message,
            "DWG build summary: 0 of 7 handles processed, 7 records skipped (2 table, 1 entity/object)");
}

// The symbol tables are read before the records after them, so a table record's
// failure is told before that of an object at a lower handle: in the diagnostics and
// in the notifications alike.
TEST(DwgReadDiagnostics, TableRecordFailuresComeBeforeThoseOfLaterPasses) {
  auto cut_short = [](Handle h, std::uint16_t type) {
    BitWriter w(DwgVersion::AC1015);
    const std::uint64_t size_at = write_record_head(w, type, h);
    w.write_bit_long(0);  // no reactors
    return testing::framed_record(w, size_at, 1u << 20, DwgVersion::AC1015);  // data beyond the record
  };
  std::vector<std::uint8_t> bytes = cut_short(0x20, 42);
  const auto layer_at = static_cast<std::int64_t>(bytes.size());
  const std::vector<std::uint8_t> layer = cut_short(0x50, 51);
  bytes.insert(bytes.end(), layer.begin(), layer.end());
  CadDocument doc;
  NotificationLog log;
  const BuildOutcome out = build_document(bytes, {{Handle{0x20}, 0}, {Handle{0x50}, layer_at}}, DwgVersion::AC1015, 0,
                                          io::dxf::code_page::CodePage{}, doc, log);
  ASSERT_EQ(out.diagnostics.entries().size(), 2u);
  EXPECT_EQ(out.diagnostics.entries()[0].handle, Handle{0x50});
  EXPECT_EQ(out.diagnostics.entries()[0].message.rfind("Could not read table record at handle 0x50: ", 0), 0u);
  EXPECT_EQ(out.diagnostics.entries()[1].handle, Handle{0x20});
  EXPECT_EQ(out.diagnostics.entries()[1].message.rfind("Could not read record at handle 0x20, type_code=42: ", 0), 0u);
  std::vector<std::string> errors;
  for (const auto& n : log.entries()) {
    if (n.kind == 3) errors.push_back(n.message);
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], out.diagnostics.entries()[0].message);
  EXPECT_EQ(errors[1], out.diagnostics.entries()[1].message);
}

// The one diagnostic of an R2000 drawing of the record that `w` holds under handle
// 0x2A, when the record fails to decode.
std::optional<ReaderDiagnostic> sole_decode_failure(BitWriter& w, std::uint64_t size_at, std::uint64_t data_bits) {
  CadDocument doc;
  NotificationLog log;
  const BuildOutcome out = build_document(testing::framed_record(w, size_at, data_bits, DwgVersion::AC1015),
                                          {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, io::dxf::code_page::CodePage{},
                                          doc, log);
  EXPECT_EQ(out.failed, 1u);
  if (out.diagnostics.entries().size() != 1) return std::nullopt;
  const ReaderDiagnostic& d = out.diagnostics.entries()[0];
  EXPECT_EQ(d.code, "record-decode-failed");
  return d;
}

// A table record or control object whose common data does not read (here more
// reactors than the record holds) is invalid table common data, whatever its table.
// The records after the tables are decoded 2048 to a thread at a time, and the read's
// progress is told after each batch: 110 + 760 x done / records, truncated, at most
// 870. A drawing of tables alone tells nothing between 110 and the next phase's 875.
// The document has room for as many entities as there are records after the tables.
TEST(DwgReadDiagnostics, ProgressAfterEachBatchOfTheRecordsAfterTheTables) {
  struct Case {
    std::uint64_t done, records;
    std::uint16_t progress;
  } cases[] = {{1000, 1000, 870}, {2048, 4096, 490}, {4096, 4096, 870}, {2048, 2049, 869}, {1, 2049, 110}};
  for (const Case& c : cases) EXPECT_EQ(batch_progress(c.done, c.records), c.progress) << c.done << "/" << c.records;
  EXPECT_EQ(records_per_batch(0), 2048u);
  EXPECT_EQ(records_per_batch(1), 2048u);
  EXPECT_EQ(records_per_batch(16), 32768u);

  CadDocument doc;
  auto told = [&doc](const std::vector<std::uint8_t>& objects, const std::map<Handle, std::int64_t>& map) {
    doc = CadDocument{};
    NotificationLog log;
    std::vector<std::uint16_t> between;
    build_document(objects, map, DwgVersion::AC1015, 0, io::dxf::code_page::CodePage{}, doc, log,
                   [&](std::uint16_t v) {
                     if (v > 110 && v < 875) between.push_back(v);
                   });
    return between;
  };
  // A layer's type on a line's body: a table record, whatever its data.
  EXPECT_EQ(told(line_record(0x2A, 0, 0, 0, 0, 51), {{Handle{0x2A}, 0}}), std::vector<std::uint16_t>{});
  // Two batches and one record more: every handle is listed at the one line record
  // (all but 0x2A then fail, and still count).
  const std::size_t batch = records_per_batch(lumetra::base::ResolveThreadCount(0));
  const std::uint64_t n = 2 * batch + 1;
  std::map<Handle, std::int64_t> map;
  for (Handle h = 1; h <= n; ++h) map.emplace(h, 0);
  const std::vector<std::uint16_t> expected = {static_cast<std::uint16_t>(110 + 760 * batch / n),
                                               static_cast<std::uint16_t>(110 + 760 * 2 * batch / n), 870};
  EXPECT_EQ(told(line_record(0x2A, 0), map), expected);
  EXPECT_GE(doc.entity_capacity(), n);
}

TEST(DwgReadDiagnostics, TableRecordsWhoseCommonDataDoesNotRead) {
  for (const std::uint16_t type : {48, 51, 53, 56, 57, 61, 65, 67, 69, 70}) {
    SCOPED_TRACE(type);
    BitWriter w(DwgVersion::AC1015);
    w.write_object_type(type);
    const std::uint64_t size_at = w.position_in_bits();
    w.write_raw_long(0);  // the data size in bits, set below
    w.write_handle(0, 0x2A);
    w.write_bit_short(0);      // no extended data
    w.write_bit_long(100000);  // reactors
    for (int i = 0; i < 8; ++i) w.write_raw_long(0);
    const std::uint64_t data_bits = w.position_in_bits();
    for (int i = 0; i < 4; ++i) w.write_raw_long(0);
    const std::optional<ReaderDiagnostic> d = sole_decode_failure(w, size_at, data_bits);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->message.rfind("Invalid table common data at handle 0x2A: Parse error: ", 0), 0u) << d->message;
  }
}

// A dictionary whose entry count its record cannot hold is an invalid record, told
// with the count and the bits the record has left for its entries: those of the main
// data, the string stream and the handle stream not yet read (the handles already
// read hold none of them).
TEST(DwgReadDiagnostics, DictionaryEntryCountBeyondTheRecord) {
  for (const std::int32_t count : {100000, 140}) {
    BitWriter w(DwgVersion::AC1015);
    const std::uint64_t size_at = write_record_head(w, 42, 0x2A);
    w.write_bit_long(0);  // no reactors
    w.write_bit_long(count);
    w.write_bit_short(1);  // cloning
    w.write_byte(0);       // not a hard owner
    const std::uint64_t data_bits = w.position_in_bits();
    w.write_handle(4, 0x0C);  // owner
    w.write_handle(3, 0);     // no extension dictionary
    const std::uint64_t read_handles = w.position_in_bits();
    for (int i = 0; i < 4; ++i) w.write_raw_long(0);
    const std::uint64_t record_bits = (w.position_in_bits() + 7) / 8 * 8;
    const std::optional<ReaderDiagnostic> d = sole_decode_failure(w, size_at, data_bits);
    ASSERT_TRUE(d) << count;
    EXPECT_EQ(d->message, "Invalid record at handle 0x2A, type_code=42: Parse error: Invalid DWG array count " +
                              std::to_string(count) + ": " + std::to_string(record_bits - read_handles) +
                              " record bits remain");
  }
}

// An entity's drawing lies in its main data: a byte count that only the handle
// stream after it could hold is refused with the main bits left, not read from the
// handles.
TEST(DwgReadDiagnostics, EntityDrawingIsHeldToTheMainData) {
  BitWriter w(DwgVersion::AC1015);
  const std::uint64_t size_at = write_record_head(w, 19, 0x2A);  // a line
  w.write_bit(true);  // a drawing follows
  w.write_raw_long(4);   // of four bytes, where the main data ends
  const std::uint64_t data_bits = w.position_in_bits();
  for (int i = 0; i < 8; ++i) w.write_raw_long(0);
  const std::optional<ReaderDiagnostic> d = sole_decode_failure(w, size_at, data_bits);
  ASSERT_TRUE(d);
  EXPECT_NE(d->message.find("Invalid DWG count 4: needs 8 main bits per item, 0 remain"), std::string::npos)
      << d->message;
}

TEST(DwgReadDiagnostics, TimingLinesHaveOneDecimalAndComeInPhaseOrder) {
  BuildTimes t;
  t.catalog_ms = 1.25;
  t.records = 7;
  t.threads = 4;
  const std::vector<std::string> lines = build_perf_lines(t, 12.0);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "[perf] dwg-build catalog=1.2ms records=7\n");
  EXPECT_EQ(lines[9], "[perf] dwg-build tail=0.0ms total=12.0ms\n");
  EXPECT_NE(lines[2].find("decode=0.0ms commit=0.0ms records=0 threads=4\n"), std::string::npos);
}

// A real read (data/dwg/SOURCES.md, the libredwg example drawings) with PERF set to
// the empty value prints the build lines on standard error, in phase order, the tail's
// time covering the phases after the ownership one, the catalog line between the
// catalogue's two progress steps; without PERF it prints none.
TEST(DwgReadDiagnostics, PerfPrintsTheBuildPhases) {
  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/example_2000.dwg");
  if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
  const std::string bytes = file_string(path);
  for (bool perf : {true, false}) {
    if (perf) {
      setenv("PERF", "", 1);
    } else {
      unsetenv("PERF");
    }
    DwgReader reader;
    reader.data.assign(bytes.begin(), bytes.end());
    reader.progress = [](std::uint16_t step) { std::fprintf(stderr, "progress %u\n", unsigned{step}); };
    ::testing::internal::CaptureStderr();
    auto read = read_dwg_document(reader);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(read.index(), 0u);
    EXPECT_TRUE(std::get<0>(read).second.diagnostics.empty());
    if (perf) {
      const std::size_t catalog = err.find("[perf] dwg-build catalog=");
      EXPECT_LT(err.find("progress 75\n"), catalog) << err;
      EXPECT_LT(catalog, err.find("progress 110\n")) << err;
    }
    std::size_t at = 0;
    for (const char* phase : {"catalog=", "pass1=", "pass2=", "post=", "ownership=", "annotative=", "eed=",
                              "acis-order=", "repair=", "tail="}) {
      const std::size_t found = err.find(std::string("[perf] dwg-build ") + phase, at);
      if (!perf) {
        EXPECT_EQ(found, std::string::npos) << phase;
        continue;
      }
      ASSERT_NE(found, std::string::npos) << phase << "\n" << err;
      at = found;
    }
    if (!perf) continue;
    auto value = [&err](const std::string& phase) {
      const std::size_t found = err.find("[perf] dwg-build " + phase + "=");
      return std::strtod(err.c_str() + found + std::string("[perf] dwg-build ").size() + phase.size() + 1, nullptr);
    };
    const double tail = value("tail");
    for (const char* later : {"annotative", "eed", "acis-order", "repair"}) EXPECT_GE(tail, value(later)) << later;
  }
  unsetenv("PERF");
}

// A fail-safe read whose handle map is lost (the R2000 locator sends the handles
// section past the end of the file) builds no record but still prints every build
// line, with nothing counted.
TEST(DwgReadDiagnostics, PerfPrintsTheBuildPhasesWithoutRecords) {
  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/example_2000.dwg");
  if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
  const std::string bytes = file_string(path);
  DwgReader reader;
  reader.failsafe = true;
  reader.data.assign(bytes.begin(), bytes.end());
  const std::size_t count = reader.data[0x15];
  bool moved = false;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* locator = reader.data.data() + 0x19 + 9 * i;
    if (locator[0] != 2) continue;
    std::memcpy(locator + 1, "\xF0\xFF\xFF\x7F", 4);
    moved = true;
  }
  ASSERT_TRUE(moved);
  const std::size_t crc_at = 0x19 + 9 * count;
  const std::uint16_t crc = crc16_dwg(reader.data.data(), crc_at);
  reader.data[crc_at] = static_cast<std::uint8_t>(crc & 0xFF);
  reader.data[crc_at + 1] = static_cast<std::uint8_t>(crc >> 8);
  setenv("PERF", "", 1);
  ::testing::internal::CaptureStderr();
  auto read = read_dwg_document(reader);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("PERF");
  ASSERT_EQ(read.index(), 0u);
  const auto& [doc, summary] = std::get<0>(read);
  ASSERT_FALSE(summary.diagnostics.empty());
  EXPECT_EQ(summary.diagnostics.entries().front().code, "handles-extract-failed");
  EXPECT_EQ(summary.records_total, 0u);
  expect_build_lines_in_order(err, "catalog=0.0ms records=0\n");
  EXPECT_NE(err.find(" records=0 threads="), std::string::npos) << err;
}

// A strict read of a drawing with one record whose size runs past the section is
// refused, and with PERF set it still prints every build line first: the phases ran
// whole (the libredwg R2000 example drawing, data/dwg/SOURCES.md).
TEST(DwgReadDiagnostics, PerfPrintsTheBuildPhasesOfARefusedRead) {
  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/example_2000.dwg");
  if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
  const std::string bytes = file_string(path);
  DwgReader reader;
  reader.data.assign(bytes.begin(), bytes.end());
  // The handles section by its locator (record number 2); its offsets are the file's.
  const std::size_t count = reader.data[0x15];
  std::vector<std::uint8_t> handles;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* locator = reader.data.data() + 0x19 + 9 * i;
    if (locator[0] != 2) continue;
    std::uint32_t at = 0, size = 0;
    std::memcpy(&at, locator + 1, 4);
    std::memcpy(&size, locator + 5, 4);
    ASSERT_LE(static_cast<std::uint64_t>(at) + size, reader.data.size());
    handles.assign(reader.data.begin() + at, reader.data.begin() + at + size);
  }
  const std::map<Handle, std::int64_t> map = read_handle_map(handles);
  ASSERT_FALSE(map.empty());
  const std::int64_t record = map.rbegin()->second;
  ASSERT_GT(record, 0);
  std::memcpy(reader.data.data() + record, "\xFF\xFF\xFF\x7F", 4);
  setenv("PERF", "", 1);
  ::testing::internal::CaptureStderr();
  auto read = read_dwg_document(reader);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("PERF");
  ASSERT_EQ(read.index(), 1u);
  expect_build_lines_in_order(err, "catalog=");
}

// An AC1021 container reports the check values of its file header and of each page
// it lists, before the counts of the two maps (data/dwg/SOURCES.md, the libredwg
// example drawings).
TEST(DwgReadDiagnostics, Ac1021ContainerReportsItsCheckValues) {
  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/example_2007.dwg");
  if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
  const std::string bytes = file_string(path);
  DwgReader reader;
  reader.data.assign(bytes.begin(), bytes.end());
  auto read = read_dwg_document(reader);
  ASSERT_EQ(read.index(), 0u);
  const std::string hex = "0x[0-9A-F]{16}";
  const std::vector<std::regex> in_order = {
      std::regex("AC1021 header: CRC=" + hex + ", UnknownKey=" + hex + ", CompressedDataCRC=" + hex + ", ComprLen=-?[0-9]+"),
      std::regex("AC1021 Header CRC-64 extracted: " + hex),
      std::regex("AC1021 CRC Seeds: CrcSeed=" + hex + ", CrcSeedEncoded=" + hex + ", RandomSeed=" + hex),
      std::regex("AC1021 Pages Map CRC: compressed=" + hex + ", uncompressed=" + hex + ", seed=" + hex),
      std::regex("AC1021 Sections Map CRC: compressed=" + hex + ", uncompressed=" + hex + ", seed=" + hex),
      std::regex("AC1021: Read [1-9][0-9]* page records from page map"),
      std::regex("  Section 'AcDb:Header' page -?[0-9]+: CRC=" + hex + ", Checksum=" + hex +
                 ", CompSize=[0-9]+, DecompSize=[1-9][0-9]*"),
      std::regex("AC1021: Read [1-9][0-9]* section descriptors from section map"),
  };
  const auto& notes = std::get<0>(read).first.notifications.entries();
  std::size_t at = 0;
  for (const std::regex& pattern : in_order) {
    while (at < notes.size() && !(notes[at].kind == 2 && std::regex_match(notes[at].message, pattern))) ++at;
    ASSERT_LT(at, notes.size()) << "no notice after the earlier ones matches the pattern " << &pattern - in_order.data();
  }
}


// A file whose head or container maps do not read (real drawings of data/dwg/SOURCES.md,
// cut short or damaged): off, the read fails with the container's error; fail-safe,
// it gives an empty document, one diagnostic of stage 0 that carries that error and
// the same message as a read failure, and a summary that counts nothing. Fewer than
// six bytes fail either way; an "AD" version text reads as its "AC" twin.
TEST(DwgReadDiagnostics, FailsafeFileHeaderGivesAnEmptyDocument) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t keep;  // bytes kept from the start
    std::size_t patch_at;  // a byte made 0xFF there (0: none)
    CadErrorKind kind;
  };
  const Case cases[] = {
      {"R2000 cut inside its locator", "data/dwg/libredwg/example_2000.dwg", 30, 0, CadErrorKind::Io},
      {"R2004 cut inside its head", "data/dwg/libredwg/example_2004.dwg", 0x90, 0, CadErrorKind::Io},
      {"R2004 cut before its page map", "data/dwg/libredwg/example_2004.dwg", 0x400, 0, CadErrorKind::Io},
      {"R2004 with a damaged identifier", "data/dwg/libredwg/example_2004.dwg", 0, 0x80, CadErrorKind::InvalidFormat},
      {"R2007 cut inside its head", "data/dwg/libredwg/example_2007.dwg", 0x100, 0, CadErrorKind::Io},
      {"R2018 cut before its page map", "data/dwg/libredwg/example_2018.dwg", 0x400, 0, CadErrorKind::Io},
      {"unknown version", "data/dwg/libredwg/example_2000.dwg", 0, 5, CadErrorKind::UnsupportedVersion},
  };
  for (const Case& c : cases) {
    const auto path = lumetra::testing::SharedFile(c.file);
    if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
    std::string bytes = file_string(path);
    if (c.keep != 0) bytes.resize(c.keep);
    if (c.patch_at != 0) bytes[c.patch_at] = static_cast<char>(0xFF);
    DwgReader strict;
    strict.data.assign(bytes.begin(), bytes.end());
    auto failed = read_dwg_document(strict);
    ASSERT_EQ(failed.index(), 1u) << c.what;
    const CadError error = std::get<CadError>(failed);
    EXPECT_EQ(error.kind, c.kind) << c.what << ": " << error.text;

    DwgReader lenient;
    lenient.failsafe = true;
    lenient.data.assign(bytes.begin(), bytes.end());
    auto read = read_dwg_document(lenient);
    ASSERT_EQ(read.index(), 0u) << c.what;
    const auto& [doc, summary] = std::get<0>(read);
    const std::string message = "Failsafe: file header read failed, returning partial document: " + format_error(error);
    ASSERT_EQ(summary.diagnostics.entries().size(), 1u) << c.what;
    const ReaderDiagnostic& d = summary.diagnostics.entries()[0];
    EXPECT_EQ(d.code, "file-header-read-failed") << c.what;
    EXPECT_EQ(d.stage, 0) << c.what;
    EXPECT_FALSE(d.section.has_value()) << c.what;
    EXPECT_EQ(d.message, message) << c.what;
    const auto& notes = doc.notifications.entries();
    ASSERT_FALSE(notes.empty()) << c.what;
    EXPECT_EQ(notes.back().kind, 3) << c.what;
    EXPECT_EQ(notes.back().message, message) << c.what;
    if (c.kind != CadErrorKind::UnsupportedVersion) {
      EXPECT_EQ(notes.front().message.rfind("Reading DWG file version: ", 0), 0u) << c.what;
    }
    EXPECT_TRUE(lenient.notifications.entries().empty()) << c.what;
    EXPECT_TRUE(summary.failsafe) << c.what;
    EXPECT_EQ(summary.sections_read, 0u) << c.what;
    EXPECT_EQ(summary.records_total + summary.records_decoded + summary.records_failed, 0u) << c.what;
    EXPECT_EQ(summary.entities, 0u) << c.what;
    EXPECT_EQ(doc.entity_count(), 0u) << c.what;
    EXPECT_EQ(summary.error_notifications, 1u) << c.what;
  }

  // A read that noted more than the log holds hands the dropped failures on as well.
  {
    DwgReader r;
    r.failsafe = true;
    r.data.assign(40, 0);
    std::memcpy(r.data.data(), "XY1234", 6);
    for (int i = 0; i < 1200; ++i) r.notify(3, "earlier failure");
    auto read = read_dwg_document(r);
    ASSERT_EQ(read.index(), 0u);
    const auto& [doc, summary] = std::get<0>(read);
    EXPECT_EQ(doc.notifications.entries().size(), NotificationLog::kCapacity);
    EXPECT_EQ(summary.error_notifications, 1201u);
    EXPECT_TRUE(r.notifications.entries().empty());
  }

  for (std::size_t size = 0; size < 6; ++size) {
    DwgReader r;
    r.failsafe = true;
    r.data.assign(size, 'A');
    auto read = read_dwg_document(r);
    ASSERT_EQ(read.index(), 1u) << size;
    EXPECT_EQ(std::get<CadError>(read).text, "failed to fill whole buffer");
    EXPECT_EQ(r.position, size);
  }

  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/example_2000.dwg");
  if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
  const std::string bytes = file_string(path);
  std::uint64_t entities[2] = {};
  for (int spelling = 0; spelling < 2; ++spelling) {
    DwgReader r;
    r.failsafe = spelling == 1;
    r.data.assign(bytes.begin(), bytes.end());
    if (spelling == 1) {
      r.data[1] = 'D';
      const std::size_t crc_at = 0x19 + 9 * static_cast<std::size_t>(r.data[0x15]);
      const std::uint16_t crc = crc16_dwg(r.data.data(), crc_at);
      r.data[crc_at] = static_cast<std::uint8_t>(crc & 0xFF);
      r.data[crc_at + 1] = static_cast<std::uint8_t>(crc >> 8);
    }
    auto read = read_dwg_document(r);
    ASSERT_EQ(read.index(), 0u) << spelling;
    const auto& [doc, summary] = std::get<0>(read);
    EXPECT_EQ(summary.version, "AC1015");
    EXPECT_EQ(summary.failsafe, spelling == 1);
    EXPECT_EQ(summary.sections_read, 2u);
    EXPECT_EQ(summary.checksum_failures, 0u);
    EXPECT_TRUE(summary.diagnostics.empty());
    EXPECT_TRUE(summary.object_reader_ready);
    EXPECT_GT(summary.table_records, 0u);
    entities[spelling] = summary.entities;
  }
  EXPECT_GT(entities[0], 0u);
  EXPECT_EQ(entities[0], entities[1]);
}

}  // namespace
}  // namespace dwgforge::io::dwg
