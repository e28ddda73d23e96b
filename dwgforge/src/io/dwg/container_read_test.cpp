// The DWG read entry and what it reads: the head fields of the paged containers, the
// classes section, the object map's variable-length numbers, the AC1021 header block
// and maps, the small-output decoding of AC1021 streams and the records a read builds
// (drawing variables, design-centre units, field extended data).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "base/byte_reader.h"
#include "document/default_document.h"
#include "io/dwg/ac21_container.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/objects_writer.h"
#include "io/dwg/record_test_support.h"
#include "objects/dictionary_variable.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes written_file(CadDocument doc, DwgVersion v) {
  doc.version = v;
  auto out = write_dwg_document(doc, nullptr);
  EXPECT_TRUE(std::holds_alternative<Bytes>(out)) << dwg_version_code(v);
  return std::holds_alternative<Bytes>(out) ? std::get<Bytes>(out) : Bytes{};
}

ClassDefinition numbered_class(std::int16_t number, std::string application, std::string dxf_name) {
  ClassDefinition c = ClassDefinition::make(std::move(dxf_name), "AcDbThing");
  c.class_number = number;
  c.application_name = std::move(application);
  return c;
}

// Two classes of one DXF name both stay, each with its number, and the name finds the
// later; in the 2007 form the entries end where the string data begin, so string data
// that read as a class number (the length 600 of a first text, below the highest
// number 700) make no class of their own.
TEST(DwgClassesSection, RepeatedNamesAndTheEndOfTheEntries) {
  const std::vector<ClassDefinition> classes = {numbered_class(500, std::string(600, 'A'), "THING"),
                                                numbered_class(501, "Other", "THING"), numbered_class(700, "Third", "LAST")};
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    const Bytes section = dwg_out::classes_section(v, classes, {});
    auto read = read_classes_section(section, v, 0, {});
    ASSERT_TRUE(std::holds_alternative<ClassTable>(read)) << what;
    const ClassTable& table = std::get<ClassTable>(read);
    ASSERT_EQ(table.size(), 3u) << what;
    std::vector<std::int16_t> numbers;
    for (const ClassDefinition& c : table) numbers.push_back(c.class_number);
    EXPECT_EQ(numbers, (std::vector<std::int16_t>{500, 501, 700})) << what;
    ASSERT_NE(table.get_by_name("thing"), nullptr) << what;
    EXPECT_EQ(table.get_by_name("thing")->class_number, 501) << what;
    EXPECT_EQ(table.get_by_name("thing")->application_name, "Other") << what;
    EXPECT_EQ(table.begin()->application_name, std::string(600, 'A')) << what;
  }
}

// In the 2007 form the names stand in the string stream: a stream whose size word
// does not fit before it, or whose flag stands past the section's data, fails the
// section instead of giving every class an empty name.
TEST(DwgClassesSection, StringStreamThatDoesNotFitFailsTheSection) {
  const Bytes written = dwg_out::classes_section(DwgVersion::AC1021, {numbered_class(500, "App", "FIRST")}, {});
  constexpr std::size_t kData = 20;  // sentinel and size
  const std::uint32_t size = written[16] | written[17] << 8 | written[18] << 16 | written[19] << 24;
  const std::uint32_t bits = written[kData] | written[kData + 1] << 8 | written[kData + 2] << 16 | written[kData + 3] << 24;
  ASSERT_GT(bits, 17u);
  ASSERT_LE(bits, size * 8);
  {
    auto read = read_classes_section(written, DwgVersion::AC1021, 0, {});
    ASSERT_TRUE(std::holds_alternative<ClassTable>(read));
    ASSERT_EQ(std::get<ClassTable>(read).size(), 1u);
    EXPECT_EQ(std::get<ClassTable>(read).begin()->dxf_name, "FIRST");
  }
  // The size word (16 bits before the flag, low byte first) set to 0x7FFF bits.
  Bytes oversized = written;
  const std::uint64_t word = kData * 8 + bits - 17;
  auto set_bit = [](Bytes& b, std::uint64_t at, bool one) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (at % 8));
    if (one) b[at / 8] |= mask; else b[at / 8] &= static_cast<std::uint8_t>(~mask);
  };
  for (unsigned i = 0; i < 8; ++i) set_bit(oversized, word + i, true);          // low byte 0xFF
  for (unsigned i = 0; i < 8; ++i) set_bit(oversized, word + 8 + i, i != 0);    // high byte 0x7F
  Bytes past_end = written;
  const std::uint32_t beyond = size * 8 + 9;
  for (unsigned i = 0; i < 4; ++i) past_end[kData + i] = static_cast<std::uint8_t>(beyond >> (8 * i));
  for (const auto& [what, section] : {std::pair<const char*, const Bytes&>{"oversized", oversized}, {"past the end", past_end}}) {
    auto read = read_classes_section(section, DwgVersion::AC1021, 0, {});
    ASSERT_TRUE(std::holds_alternative<CadError>(read)) << what;
    EXPECT_EQ(std::get<CadError>(read).text, "Invalid DWG text-stream size") << what;
  }
}

// A classes section framed by hand: the sentinel, the size, the extra word of the
// later releases, the data and the 18 bytes of check value and end sentinel.
Bytes framed_classes(const Bytes& data, bool extra_word, std::size_t tail = 18) {
  static const std::uint8_t kStart[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                          0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
  Bytes s(kStart, kStart + 16);
  const auto size = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  if (extra_word) s.insert(s.end(), 4, 0);
  s.insert(s.end(), data.begin(), data.end());
  s.insert(s.end(), tail, 0);
  return s;
}

// One AC1015 entry of the given number.
void write_r2000_class(BitWriter& w, std::int16_t number, const char* dxf_name) {
  w.write_bit_short(number);
  w.write_bit_short(0);
  w.write_text("App");
  w.write_text("AcDbThing");
  w.write_text(dxf_name);
  w.write_bit(false);
  w.write_bit_short(static_cast<std::int16_t>(kEntityClassId));
}

// The framing: lengths below the least, sizes past the section, the extra size word
// by release and maintenance version, a number below 500 or above the highest that
// ends the entries, and a last AC1018 entry whose counts run past the data, which
// stays with zero counts.
TEST(DwgClassesSection, FramingAndTheEndOfTheList) {
  BitWriter two(DwgVersion::AC1015);
  write_r2000_class(two, 500, "FIRST");
  two.write_bit_short(499);
  write_r2000_class(two, 501, "AFTER");
  const Bytes entries = two.bytes();
  // The 2007 form (sizes and string stream) as the writer makes it, framed anew.
  ClassDefinition late = numbered_class(500, "App", "FIRST");
  late.item_class_id = kEntityClassId;
  const Bytes written = dwg_out::classes_section(DwgVersion::AC1032, {late}, {});
  const std::uint32_t written_size = written[16] | written[17] << 8 | written[18] << 16 | written[19] << 24;
  const Bytes late_entries(written.begin() + 24, written.begin() + 24 + written_size);
  BitWriter cut(DwgVersion::AC1018);
  cut.write_bit_short(600);
  cut.write_byte(0);
  cut.write_byte(0);
  cut.write_bit(false);
  cut.write_bit_short(600);
  cut.write_bit_short(0);
  cut.write_text("App");
  cut.write_text("AcDbThing");
  cut.write_text("CUT");
  cut.write_bit(false);
  cut.write_bit_short(static_cast<std::int16_t>(kEntityClassId));
  const Bytes cut_entries = cut.bytes();
  // AC1018 entries below a highest number of 600: 601 ends the list, data follow.
  BitWriter high(DwgVersion::AC1018);
  high.write_bit_short(600);
  high.write_byte(0);
  high.write_byte(0);
  high.write_bit(false);
  for (const auto& [number, name] : {std::pair<std::int16_t, const char*>{600, "FIRST"}, {601, "ABOVE"}}) {
    write_r2000_class(high, number, name);
    for (int i = 0; i < 5; ++i) high.write_bit_long(0);
  }
  const Bytes high_entries = high.bytes();
  Bytes bad_sentinel = framed_classes({}, false);
  bad_sentinel[3] ^= 1;
  Bytes negative = framed_classes({}, false, 40);
  negative[19] = 0x80;
  const struct {
    const char* what;
    Bytes section;
    DwgVersion version;
    std::uint8_t maintenance;
    const char* error;  // nullptr: a table of the names below
    std::vector<std::string> names;
  } cases[] = {
      {"33 bytes", Bytes(33, 0), DwgVersion::AC1015, 0, "Classes section too short", {}},
      {"34 bytes", Bytes(framed_classes({}, false, 14)), DwgVersion::AC1015, 0, "Classes section data truncated", {}},
      {"37 bytes", Bytes(framed_classes({}, false, 17)), DwgVersion::AC1015, 0, "Classes section data truncated", {}},
      {"sentinel", bad_sentinel, DwgVersion::AC1015, 0, "Classes section start sentinel mismatch", {}},
      {"negative size", negative, DwgVersion::AC1015, 0, "Classes section data truncated", {}},
      {"empty", framed_classes({}, false), DwgVersion::AC1015, 0, nullptr, {}},
      {"499 ends the list", framed_classes(entries, false), DwgVersion::AC1015, 0, nullptr, {"FIRST"}},
      {"AC1027 maintenance 3", framed_classes(late_entries, false), DwgVersion::AC1027, 3, nullptr, {"FIRST"}},
      {"AC1027 maintenance 4", framed_classes(late_entries, true), DwgVersion::AC1027, 4, nullptr, {"FIRST"}},
      {"AC1032 maintenance 0", framed_classes(late_entries, true), DwgVersion::AC1032, 0, nullptr, {"FIRST"}},
      {"AC1018 counts past the data", framed_classes(cut_entries, false), DwgVersion::AC1018, 0, nullptr, {"CUT"}},
      {"AC1018 above the highest number", framed_classes(high_entries, false), DwgVersion::AC1018, 0, nullptr, {"FIRST"}},
  };
  for (const auto& c : cases) {
    auto read = read_classes_section(c.section, c.version, c.maintenance, {});
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<CadError>(read)) << c.what;
      EXPECT_EQ(std::get<CadError>(read).text, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ClassTable>(read)) << c.what;
    std::vector<std::string> names;
    for (const ClassDefinition& d : std::get<ClassTable>(read)) {
      names.push_back(d.dxf_name);
      EXPECT_EQ(d.item_class_id, kEntityClassId) << c.what;
      EXPECT_EQ(d.instance_count, 0) << c.what;
    }
    EXPECT_EQ(names, c.names) << c.what;
  }
}

// The object map's numbers: seven bits a byte for as many bytes as carry 0x80; the
// offset's last byte gives six bits and its sign; a number the bytes cut short keeps
// what it gathered and, for the offset, the sign bit of its last byte.
TEST(DwgHandleMap, VariableLengthNumbers) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::map<Handle, std::int64_t> map;
  };
  // Handle 1 written with eleven continuation bytes before its last: shifts past 63
  // wrap, and the zero bits they carry change nothing.
  Bytes long_handle = {0x00, 0x00};
  long_handle.push_back(0x81);
  for (int i = 0; i < 11; ++i) long_handle.push_back(0x80);
  long_handle.push_back(0x00);
  long_handle.push_back(0x05);  // offset +5
  long_handle[1] = static_cast<std::uint8_t>(long_handle.size());
  long_handle.insert(long_handle.end(), {0x00, 0x00, 0x00, 0x02});
  const Case cases[] = {
      {"one entry", {0x00, 0x05, 0x81, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02}, {{129, 2}}},
      {"negative and continued offsets", {0x00, 0x07, 0x01, 0x41, 0x01, 0x81, 0x00, 0x00, 0x00, 0x00, 0x02},
       {{1, -1}, {2, 0}}},
      {"eleven continuation bytes", long_handle, {{1, 5}}},
      {"an offset cut short keeps its sign", {0x00, 0x04, 0x01, 0xC3}, {{1, -0x43}}},
      {"a size of 2049 ends the map", {0x08, 0x01, 0x01, 0x01}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_handle_map(c.bytes), c.map) << c.what;
}

// A decoded stream whose output area is smaller than 32 bytes is decoded into 32 and
// cut: its first literal block of 32 bytes is no overrun.
TEST(Ac21Decompression, SmallOutputsTakeTheHeadOfA32ByteArea) {
  Bytes stream = {0x0F, 0x09};  // a literal run of 23 + 9 = 32 bytes
  Bytes plain(32);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i + 1);
  // The four groups of eight in reverse order, as a 32-byte block is stored.
  for (int g = 3; g >= 0; --g) stream.insert(stream.end(), plain.begin() + g * 8, plain.begin() + g * 8 + 8);
  std::array<std::uint8_t, 5> out{};
  EXPECT_TRUE(decompress_ac21(stream.data(), stream.size(), 0, stream.size(), out.data(), out.size()));
  EXPECT_EQ(out, (std::array<std::uint8_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(decompress_ac21(stream.data(), stream.size(), 0, stream.size(), nullptr, 0));
}

// A stream's last instruction may reach past the stream's length: its bytes are the
// ones that follow in the input.
TEST(Ac21Decompression, BytesPastTheStreamComeFromTheInputThatFollows) {
  const Bytes input = {0x00, 1, 2, 3, 4, 5, 6, 7, 8};  // a literal run of 8
  std::array<std::uint8_t, 32> out{};
  EXPECT_TRUE(decompress_ac21(input.data(), input.size(), 0, 2, out.data(), out.size()));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0}));
  // Past the input itself the stream is malformed.
  EXPECT_FALSE(decompress_ac21(input.data(), 5, 0, 2, out.data(), out.size()));

  // The words of a long literal run's length go on past the stream's length: a
  // stream of 4 bytes whose second word (2) follows it gives 278 + 0xFFFF + 2 literals.
  const std::size_t n = 278 + 0xFFFF + 2;
  Bytes run = {0x0F, 0xFF, 0xFF, 0xFF, 0x02, 0x00};
  run.resize(run.size() + n, 0x41);
  Bytes plain(n, 0);
  EXPECT_TRUE(decompress_ac21(run.data(), run.size(), 0, 4, plain.data(), plain.size()));
  EXPECT_EQ(plain, Bytes(n, 0x41));
}

// The coded extent of a page: stored size to a multiple of 8 (on its low 32 bits),
// times the repeat factor, in code words of k data bytes; lengths of 8 to 100,000,007.
TEST(Ac21PageGeometry, ExtentsAndTheRangeOfLengths) {
  const struct {
    std::uint64_t stored, factor, k;
    std::uint64_t data_length, blocks;  // 0: out of range
  } cases[] = {
      {100, 3, 239, 312, 2},          {0xF800, 1, 251, 0xF800, 253}, {128, 1, 251, 128, 1},
      {9, 1, 251, 16, 1},             {0x100000010ull, 1, 251, 16, 1}, {100000000, 1, 251, 100000000, 398407},
      {0, 5, 239, 0, 0},              {100000008, 1, 251, 0, 0},     {200000000, 1, 251, 0, 0},
      {8, 0, 239, 0, 0},              {8, 1ull << 62, 239, 0, 0},
  };
  for (const auto& c : cases) {
    auto g = ac21_page_geometry(c.stored, c.factor, c.k);
    if (c.data_length == 0) {
      ASSERT_TRUE(std::holds_alternative<CadError>(g)) << c.stored << " x " << c.factor;
      EXPECT_EQ(std::get<CadError>(g).kind, CadErrorKind::InvalidFormat);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Ac21PageGeometry>(g)) << c.stored << " x " << c.factor;
    const Ac21PageGeometry& got = std::get<Ac21PageGeometry>(g);
    EXPECT_EQ(got.data_length, c.data_length) << c.stored;
    EXPECT_EQ(got.blocks, c.blocks) << c.stored;
    EXPECT_EQ(got.coded_length, c.blocks * 255) << c.stored;
  }
  auto big = ac21_page_geometry(200000000, 1, 251);
  EXPECT_EQ(std::get<CadError>(big).text,
            "Invalid page buffer size: 200000000 (compressed=200000000, factor=1, aligned=200000000)");
  // The alignment wraps in 32 bits: a stored size within 7 of 2^32 aligns to 0.
  auto wrapped = ac21_page_geometry(0xFFFFFFFCull, 3, 239);
  EXPECT_EQ(std::get<CadError>(wrapped).text,
            "Invalid page buffer size: 0 (compressed=4294967292, factor=3, aligned=0)");
}

// An AC1021 container put together byte by byte from the format's description: the
// header data stored raw in the Reed-Solomon interleaved header block, the two maps
// as plain system pages (repeat factor 1) and data pages of encoding 1.
struct HandAc21 {
  Bytes file = Bytes(0x480, 0);

  static void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    if (b.size() < at + 8) b.resize(at + 8, 0);
    lumetra::base::StoreLE(b.data() + at, v);
  }
  // The offset from 0x480 at which the next bytes go.
  std::uint64_t here() const { return file.size() - 0x480; }
  // A system page holding `data` (a multiple of 8 bytes): code word i carries data
  // bytes 239 i to 239 i + 238, byte j of it at page offset i + j * words.
  std::uint64_t system_page(const Bytes& data) {
    const std::uint64_t at = here();
    const std::size_t words = (data.size() + 238) / 239;
    Bytes image(words * 255, 0);
    for (std::size_t n = 0; n < data.size(); ++n) image[n / 239 + (n % 239) * words] = data[n];
    file.insert(file.end(), image.begin(), image.end());
    return at;
  }
  // The header block: its three code words interleaved byte by byte from 0x80.
  void header_block(std::int32_t compr_len, const Bytes& header_data) {
    Bytes block(717, 0);
    put64(block, 0, 0x1111);
    put64(block, 8, 0x2222);
    put64(block, 16, 0x3333);
    lumetra::base::StoreLE(block.data() + 0x18, compr_len);
    std::copy(header_data.begin(), header_data.end(), block.begin() + 0x20);
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t j = 0; j < 239; ++j) file[0x80 + 3 * j + k] = block[k * 239 + j];
    }
  }
};

Bytes utf16_name(const std::u16string& units) {
  Bytes b;
  for (char16_t u : units) {
    b.push_back(static_cast<std::uint8_t>(u & 0xFF));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return b;
}

// A section descriptor of the sections map: its head, name and page entries (page id
// and decompressed size; the stored size equal to it).
Bytes section_descriptor(std::int64_t name_length, const Bytes& name, std::uint64_t data_size,
                         std::uint64_t page_count, std::vector<std::pair<std::int64_t, std::uint64_t>> pages) {
  Bytes d(64, 0);
  HandAc21::put64(d, 0x00, data_size);
  HandAc21::put64(d, 0x08, 0x10);
  HandAc21::put64(d, 0x20, static_cast<std::uint64_t>(name_length));
  HandAc21::put64(d, 0x30, 1);  // pages stored plain
  HandAc21::put64(d, 0x38, page_count);
  d.insert(d.end(), name.begin(), name.end());
  for (const auto& [id, size] : pages) {
    const std::size_t at = d.size();
    HandAc21::put64(d, at + 16, static_cast<std::uint64_t>(id));
    HandAc21::put64(d, at + 24, size);
    HandAc21::put64(d, at + 32, size);
    HandAc21::put64(d, at + 48, 0xC0FFEE);
  }
  return d;
}

// The walk of both maps as the format gives it: page offsets follow the sizes of all
// records before them, a negative id names its absolute value, a later record of the
// same id wins, a record of size 0 is entered and the map may end without its (0, 0)
// record; a descriptor without a name is dropped, a name loses its closing zero unit,
// and a descriptor keeps the page entries its data holds besides the count it states.
// The header data is the same however its raw length is stated; stray bytes after the
// last page record, or a sections map id the page records lack, fail the read.
TEST(Ac21FileHeader, MapsReadAsTheFormatGivesThem) {
  const Bytes page3 = [] {
    Bytes b(0x40);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x30 + i);
    return b;
  }();
  const Bytes page4(0x20, 0xAB);
  struct Built {
    HandAc21 hand;
    std::uint64_t sections_map_size = 0;
  };
  // sections_map_id and extra bytes after the page records vary by case.
  auto build = [&](std::int32_t compr_len, std::uint64_t sections_map_id, std::size_t stray) {
    HandAc21 hand;
    Bytes sm = section_descriptor(0, {}, 0, 0, {});
    const Bytes header_name = utf16_name(std::u16string(u"AcDb:Header\0", 12));
    EXPECT_EQ(header_name.size(), 24u);
    const Bytes header = section_descriptor(24, header_name, 0x28, 3, {{3, 0x10}, {5, 0x10}, {4, 0x10}});
    const Bytes classes = section_descriptor(24, utf16_name(u"AcDb:Classes"), 0x100, 5, {{3, 0x40}, {4, 0x20}});
    sm.insert(sm.end(), header.begin(), header.end());
    sm.insert(sm.end(), classes.begin(), classes.end());
    sm.resize((sm.size() + 7) / 8 * 8, 0);
    const std::uint64_t sm_at = hand.system_page(sm);
    const std::uint64_t sm_coded = hand.here() - sm_at;
    hand.file.resize(hand.file.size() + 0x100, 0xEE);  // a page the records then replace
    hand.file.insert(hand.file.end(), page3.begin(), page3.end());
    hand.file.insert(hand.file.end(), page4.begin(), page4.end());
    Bytes pm;
    auto record = [&pm](std::int64_t size, std::int64_t id) {
      const std::size_t at = pm.size();
      HandAc21::put64(pm, at, static_cast<std::uint64_t>(size));
      HandAc21::put64(pm, at + 8, static_cast<std::uint64_t>(id));
    };
    record(static_cast<std::int64_t>(sm_coded), -7);
    record(0x100, 3);
    record(0x40, 3);
    record(0, 9);
    record(0x20, 4);
    pm.resize(pm.size() + stray, 0);
    const std::uint64_t pm_at = hand.system_page(pm);
    Bytes hd(272, 0);
    HandAc21::put64(hd, 0x18, 1);
    HandAc21::put64(hd, 0x38, pm_at);
    HandAc21::put64(hd, 0x50, pm.size());
    HandAc21::put64(hd, 0x58, pm.size());
    HandAc21::put64(hd, 0xB0, sm.size());
    HandAc21::put64(hd, 0xC0, sections_map_id);
    HandAc21::put64(hd, 0xC8, sm.size());
    HandAc21::put64(hd, 0xD8, 1);
    HandAc21::put64(hd, 0x108, 0xFEDCBA9876543210ull);
    hand.header_block(compr_len, hd);
    return Built{hand, sm_coded};
  };

  for (const std::int32_t compr_len : {-272, -400, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(compr_len);
    // The reader takes the low 32 bits of the sections map id.
    const Built built = build(compr_len, 0x100000007ull, 0);
    DwgReader reader;
    reader.data = built.hand.file;
    reader.position = 0x80;
    DwgFileHeader header;
    const std::optional<CadError> e = read_ac21_file_header(reader, header);
    ASSERT_FALSE(e.has_value()) << format_error(*e);
    EXPECT_EQ(header.ac21_crc, std::optional<std::uint64_t>(0x1111));
    EXPECT_EQ(header.ac21_header_data->header_crc64, 0xFEDCBA9876543210ull);
    const std::uint64_t s = built.sections_map_size;
    const std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> want = {
        {7, 0, s}, {3, s + 0x100, 0x40}, {9, s + 0x140, 0}, {4, s + 0x140, 0x20}};
    EXPECT_EQ(header.pages.size(), want.size());
    for (const auto& [number, offset, size] : want) {
      ASSERT_EQ(header.pages.count(number), 1u) << number;
      EXPECT_EQ(header.pages.at(number).offset, offset) << number;
      EXPECT_EQ(header.pages.at(number).size, size) << number;
    }
    ASSERT_EQ(header.sections.size(), 2u);
    EXPECT_EQ(header.sections[0].name, "AcDb:Header");
    EXPECT_EQ(header.sections[0].pages.size(), 3u);
    EXPECT_EQ(header.sections[1].name, "AcDb:Classes");
    EXPECT_EQ(header.sections[1].page_count, 5);
    EXPECT_EQ(header.sections[1].pages.size(), 2u);
    const auto& notes = reader.notifications.entries();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().message,
              "AC1021 header: CRC=0x0000000000001111, UnknownKey=0x0000000000002222, "
              "CompressedDataCRC=0x0000000000003333, ComprLen=" + std::to_string(compr_len));
    EXPECT_EQ(notes.back().message, "AC1021: Read 2 section descriptors from section map");
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const Notification& n) { return n.message == "AC1021: Read 4 page records from page map"; }),
              1);

    // A section of three pages whose second is missing from the page records: without
    // failsafe the read fails; with it the page stands as zeros, cut to the data size.
    // Pages that together fall short of the data size give a shorter section.
    auto missing = read_section_bytes(reader, "AcDb:Header", header);
    ASSERT_TRUE(std::holds_alternative<CadError>(missing));
    EXPECT_EQ(std::get<CadError>(missing).kind, CadErrorKind::Parse);
    EXPECT_EQ(std::get<CadError>(missing).text, "Page 5 not found in page map");
    reader.failsafe = true;
    const std::size_t before = notes.size();
    auto lenient = read_section_bytes(reader, "AcDb:Header", header);
    ASSERT_TRUE(std::holds_alternative<Bytes>(lenient));
    Bytes expected(page3.begin(), page3.begin() + 0x10);
    expected.resize(0x20, 0);
    expected.insert(expected.end(), page4.begin(), page4.begin() + 8);
    EXPECT_EQ(std::get<Bytes>(lenient), expected);
    ASSERT_EQ(notes.size(), before + 2);
    EXPECT_EQ(notes[before].kind, 3);
    EXPECT_EQ(notes[before].message,
              "Failsafe: skipped corrupt page 5 in section 'AcDb:Header': page 5 not found in page map");
    EXPECT_EQ(notes[before + 1].kind, 2);
    EXPECT_EQ(notes[before + 1].message, "Failsafe: 1 of 3 pages skipped in section 'AcDb:Header'");
    auto shorter = read_section_bytes(reader, "AcDb:Classes", header);
    ASSERT_TRUE(std::holds_alternative<Bytes>(shorter));
    Bytes joined = page3;
    joined.insert(joined.end(), page4.begin(), page4.end());
    EXPECT_EQ(std::get<Bytes>(shorter), joined);
    auto absent = read_section_bytes(reader, "AcDb:Handles", header);
    ASSERT_TRUE(std::holds_alternative<CadError>(absent));
    EXPECT_EQ(std::get<CadError>(absent).text, "Section 'AcDb:Handles' not found in file");
  }

  const struct {
    std::uint64_t sections_map_id;
    std::size_t stray;
    CadErrorKind kind;
    const char* text;
  } failures[] = {
      {7, 8, CadErrorKind::Io, "failed to fill whole buffer"},
      {0xFFFFFFFEull, 0, CadErrorKind::InvalidFormat, "Section map page ID -2 not found in page records"},
  };
  for (const auto& f : failures) {
    DwgReader reader;
    reader.data = build(-272, f.sections_map_id, f.stray).hand.file;
    reader.position = 0x80;
    DwgFileHeader header;
    const std::optional<CadError> e = read_ac21_file_header(reader, header);
    ASSERT_TRUE(e.has_value()) << f.text;
    EXPECT_EQ(e->kind, f.kind) << f.text;
    EXPECT_EQ(e->text, f.text);
    EXPECT_TRUE(header.ac21_unknown_key.has_value()) << f.text;
  }
}

// The head of a paged file gives its application version and maintenance, security
// flags and the summary-information and VBA addresses; an AC1021 file also its header
// block's check values, the header data and each section's hash code and page sizes.
TEST(DwgFileHead, PagedContainersKeepTheirHeadFields) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    DwgReader reader;
    reader.data = written_file(testing::one_line(), v);
    ASSERT_GE(reader.data.size(), 0x80u) << what;
    reader.data[0x18] = 0x05;  // security flags
    reader.data[0x24] = 0x40;  // VBA project address
    DwgFileHeader header;
    ASSERT_FALSE(read_common_file_head(reader, header).has_value()) << what;
    EXPECT_EQ(reader.position, 0x80u) << what;
    EXPECT_EQ(header.application_version, v == DwgVersion::AC1021 ? 0x1B : 0x21) << what;
    EXPECT_EQ(header.application_maintenance_version, reader.data[0x0B]) << what;
    EXPECT_EQ(header.security_flags, 5) << what;
    EXPECT_EQ(header.vba_project_address, 0x40) << what;
    EXPECT_GT(header.summary_info_address, 0) << what;
    if (v != DwgVersion::AC1021) continue;
    ASSERT_FALSE(read_ac21_file_header(reader, header).has_value()) << what;
    ASSERT_TRUE(header.ac21_header_data.has_value());
    EXPECT_TRUE(header.ac21_crc && header.ac21_unknown_key && header.ac21_compressed_data_crc);
    EXPECT_EQ(header.ac21_header_data->header_size, 0x70u);
    EXPECT_EQ(header.ac21_header_data->file_size, reader.data.size());
    EXPECT_EQ(header.ac21_header_data->fixed_f800, 0xF800u);
    EXPECT_EQ(header.ac21_header_data->stream_version, 0x60100u);
    EXPECT_EQ(header.ac21_header_data->section_count, header.sections.size() + 1);
    bool header_section = false;
    for (const SectionDescriptor& s : header.sections) {
      EXPECT_EQ(s.page_count, static_cast<std::int64_t>(s.pages.size())) << s.name;
      for (const SectionPage& p : s.pages) EXPECT_EQ(p.size, static_cast<std::uint64_t>(s.page_size)) << s.name;
      if (s.name != "AcDb:Header") continue;
      header_section = true;
      EXPECT_EQ(s.hash_code, 0x32B803D9);
      EXPECT_EQ(s.page_size, 0x800);
      ASSERT_FALSE(s.pages.empty());
      EXPECT_NE(s.pages[0].crc, 0u);
    }
    EXPECT_TRUE(header_section);
  }
}

// Bytes the caller hands the read come back with the document unchanged; the empty
// document of a fail-safe read whose file header fails holds no standard records.
TEST(DwgReadEntry, RetainedBytesAndTheEmptyDocumentOfAFailedHead) {
  DwgReader reader;
  reader.data = written_file(testing::one_line(), DwgVersion::AC1018);
  reader.retained_bytes = Bytes{1, 2, 3};
  auto read = read_dwg_document(reader);
  ASSERT_EQ(read.index(), 0u);
  EXPECT_EQ(std::get<0>(read).first.retained_bytes, (std::optional<Bytes>(Bytes{1, 2, 3})));
  DwgReader broken;
  broken.data = Bytes{'A', 'C', '1', '0', '1', '8', 0, 0};
  broken.failsafe = true;
  auto partial = read_dwg_document(broken);
  ASSERT_EQ(partial.index(), 0u);
  const auto& [doc, summary] = std::get<0>(partial);
  EXPECT_EQ(doc.layers.size(), 0u);
  EXPECT_EQ(doc.block_records.size(), 0u);
  EXPECT_TRUE(summary.failsafe);
  ASSERT_EQ(summary.diagnostics.entries().size(), 1u);
  EXPECT_EQ(summary.diagnostics.entries()[0].code, "file-header-read-failed");
}

// A drawing variable of a DWG file reads as the variable record: its value, its
// schema number and the handle the object map gives it, owned by its dictionary.
TEST(DwgDictionaryVariable, RecordsOfARealDrawing) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/example_2000.dwg");
  const std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc.has_value());
  std::size_t variables = 0;
  for (const auto& [handle, o] : doc->objects()) {
    ASSERT_EQ(o.get_if<UnknownObject>() != nullptr && o.get_if<UnknownObject>()->dxf_name == "DICTIONARYVAR", false);
    const auto* v = o.get_if<DictionaryVariable>();
    if (v == nullptr) continue;
    ++variables;
    EXPECT_EQ(v->handle, handle);
    EXPECT_NE(v->owner_handle, kNoHandle);
    EXPECT_TRUE(v->extra_text.empty());
  }
  EXPECT_GT(variables, 0u);
  // The twin says variable 2CC (CANNOSCALE) is "1:1", schema 0.
  const CadObject* scale = doc->object(0x2CC);
  ASSERT_NE(scale, nullptr);
  ASSERT_NE(scale->get_if<DictionaryVariable>(), nullptr);
  EXPECT_EQ(scale->get_if<DictionaryVariable>()->value, "1:1");
  EXPECT_EQ(scale->get_if<DictionaryVariable>()->schema_number, 0);
  const std::string long_value(5000, 'x');
  const DictionaryVariable made = DictionaryVariable::make(long_value);
  EXPECT_EQ(made.value, long_value);
  EXPECT_EQ(made, (DictionaryVariable{long_value, "", kNoHandle, kNoHandle, 0, std::nullopt, {}}));
}

// Before AC1021 a block record's units stand in its ACAD extended data: read back, the
// units are the record's and the design-centre item is gone, whether the writer made
// the item from the record's units or the drawing held it as extended data (then the
// item takes the record's units, none included, in place of those it held).
TEST(DwgDesignCenterUnits, TheItemGivesTheUnitsAndGoes) {
  using V = ExtendedDataValue;
  struct Case {
    const char* what;
    std::int16_t units;
    bool held;  // the drawing holds the item, with units 6
  };
  const Case cases[] = {{"made", 4, false}, {"held, units none", 0, true}, {"held, units 3", 3, true}};
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    for (const Case& c : cases) {
      const std::string what = std::string(dwg_version_code(v)) + " " + c.what;
      CadDocument doc = new_default_document();
      BlockRecord block;
      block.name = "PART";
      block.handle = doc.allocate_handle();
      block.insert_units = c.units;
      doc.block_records.insert(block);
      if (c.held) {
        doc.extended_data[block.handle].records = {
            {"ACAD",
             {V::string(ExtendedDataKind::String, "DesignCenter Data"), V::string(ExtendedDataKind::ControlString, "{"),
              V::int16(1), V::int16(6), V::string(ExtendedDataKind::ControlString, "}")}}};
      }
      const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
      ASSERT_TRUE(back.has_value()) << what;
      const BlockRecord* read = back->block_records.get("PART");
      ASSERT_NE(read, nullptr) << what;
      EXPECT_EQ(read->insert_units, c.units) << what;
      const auto x = back->extended_data.find(read->handle);
      EXPECT_TRUE(x == back->extended_data.end() || x->second.records.empty()) << what;
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
