// The header variables section: its framing, values written by our own DWG writer
// coming back for every version it writes, damaged sections, and the real drawings'
// header values against the DXF files the same drawings were saved as.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/header_section.h"
#include "io/dwg/objects_writer.h"
#include "io/dxf/reader/dxf_reader.h"
#include "tables/name_key.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                        0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};

Bytes framed(std::uint32_t size, std::size_t total) {
  Bytes s(total, 0);
  std::memcpy(s.data(), kSentinel, 16);
  for (int i = 0; i < 4; ++i) s[16 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return s;
}

std::string error_text(const std::variant<HeaderData, CadError>& r) {
  return std::holds_alternative<CadError>(r) ? std::get<CadError>(r).text : "";
}

TEST(HeaderSection, FramingErrorsAndDataOffset) {
  struct Case {
    const char* what;
    Bytes section;
    DwgVersion version;
    std::uint8_t maintenance;
    std::string error;   // empty: framed
    std::size_t offset;  // when framed
  };
  Bytes bad = framed(4, 60);
  bad[3] ^= 0xFF;
  const Case cases[] = {
      {"35 bytes", framed(0, 35), DwgVersion::AC1015, 0, "Header section too short", 0},
      {"sentinel", bad, DwgVersion::AC1015, 0, "Header section start sentinel mismatch", 0},
      {"top bit of the size", framed(0x80000000u, 60), DwgVersion::AC1015, 0, "Header section has a negative size", 0},
      {"one byte too many", framed(41, 60), DwgVersion::AC1015, 0,
       "Header section extends past input: offset=20, size=41, data_len=60", 0},
      {"one byte too many after 24", framed(37, 60), DwgVersion::AC1032, 0,
       "Header section extends past input: offset=24, size=37, data_len=60", 0},
      {"AC1015", framed(40, 60), DwgVersion::AC1015, 9, "", 20},
      {"AC1024 maintenance 3", framed(36, 60), DwgVersion::AC1024, 3, "", 20},
      {"AC1024 maintenance 4", framed(36, 60), DwgVersion::AC1024, 4, "", 24},
      {"AC1027 maintenance 4", framed(36, 60), DwgVersion::AC1027, 4, "", 24},
      {"AC1032 maintenance 0", framed(36, 60), DwgVersion::AC1032, 0, "", 24},
  };
  for (const Case& c : cases) {
    const auto r = frame_header_section(c.section, c.version, c.maintenance);
    EXPECT_EQ(error_text(r), c.error) << c.what;
    if (c.error.empty() && std::holds_alternative<HeaderData>(r)) {
      EXPECT_EQ(std::get<HeaderData>(r).offset, c.offset) << c.what;
    }
  }
}

// A handle reference with more than eight bytes is an error of the stream; the
// variables stay as the caller had them.
TEST(HeaderSection, OversizedHandleFailsTheReadAndKeepsDefaults) {
  // AC1015: four BD, four T and two BL, each the 2-bit code 2 (zero, empty), then the
  // current viewport handle with code 0 and 15 bytes.
  std::vector<bool> bits;
  for (int i = 0; i < 10; ++i) bits.insert(bits.end(), {true, false});
  for (int i = 7; i >= 0; --i) bits.push_back(((0x0F >> i) & 1) != 0);
  Bytes section = framed(40, 80);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) section[20 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  }
  HeaderVariables h;
  h.insunits = 6;
  const auto e = read_header_section(section, DwgVersion::AC1015, 0, {}, h);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, CadErrorKind::Parse);
  EXPECT_EQ(e->text, "DWG handle exceeds 64 bits");
  EXPECT_EQ(h.insunits, 6);
}

// From R2007 the data open with the size of their main and string streams: one
// outside the data leaves the handle stream nowhere, and the read fails there after
// the values of the main stream.
TEST(HeaderSection, StreamSizeOutsideTheDataFailsTheHandleStream) {
  for (const std::uint32_t stated : {0x7FFFFFF0u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(stated);
    Bytes section = framed(1 << 16, 20 + (1 << 16));
    for (int i = 0; i < 4; ++i) section[20 + i] = static_cast<std::uint8_t>(stated >> (8 * i));
    HeaderVariables h;
    h.insunits = 6;
    const auto e = read_header_section(section, DwgVersion::AC1021, 0, {}, h);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->text, "DWG bit seek exceeds input data");
    EXPECT_EQ(h.insunits, 6);
  }
}

// From R2007 the main stream ends where the strings begin (at the flag bit when
// there are none): a value read past that end fails the read instead of taking
// string bits, and a string-stream size that does not fit before its flag fails too.
TEST(HeaderSection, MainStreamEndsWhereTheStringsBegin) {
  struct Case {
    const char* what;
    std::string text;  // empty: no string stream
    bool oversized;    // the size word says 0x7FFF bits, more than lie before it
  };
  const Case cases[] = {{"strings", "Ab", false}, {"no strings", "", false}, {"string size past the start", "Ab", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter main(DwgVersion::AC1021), text(DwgVersion::AC1021), handles(DwgVersion::AC1021);
    main.set_text_stream(&text);
    const std::uint64_t size_at = main.position_in_bits();
    main.write_raw_long(0);
    for (bool b : {true, false, true}) main.write_bit(b);
    if (!c.text.empty()) main.write_text(c.text);
    handles.write_byte(0x51);
    handles.write_byte(0x2A);
    std::uint64_t handle_start = 0;
    Bytes bytes = dwg_out::join_streams(main, &text, handles, size_at, handle_start);
    if (c.oversized) {
      // The size word before the flag, low byte first: 0xFF, 0x7F.
      const std::uint64_t word = handle_start - 17;
      for (std::uint64_t i = 0; i < 16; ++i) {
        if (i == 8) continue;
        const std::uint64_t bit = word + i;
        bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
      }
    }
    HeaderReader hr = open_header_reader(bytes.data(), bytes.size(), DwgVersion::AC1021, {});
    if (c.oversized) {
      EXPECT_EQ(hr.stored_error(), std::optional<std::string>("Invalid DWG text-stream size"));
      continue;
    }
    ASSERT_FALSE(hr.stored_error().has_value()) << *hr.stored_error();
    EXPECT_EQ(hr.main.end_bit(), 35u);
    EXPECT_TRUE(hr.main.read_bit());
    EXPECT_FALSE(hr.main.read_bit());
    EXPECT_TRUE(hr.main.read_bit());
    if (!c.text.empty()) EXPECT_EQ(hr.main.read_text(), c.text);
    EXPECT_EQ(read_header_handle(hr), 0x2Au);
    hr.main.read_bitshort();
    ASSERT_TRUE(hr.stored_error().has_value());
    EXPECT_EQ(hr.stored_error()->rfind("Truncated DWG stream at bit 35", 0), 0u) << *hr.stored_error();
  }
}

// From R2007 the header's texts stand in its string stream; data without one (the
// flag before the handles clear) keep them in the main stream between the other
// values, and the values after them still come back.
TEST(HeaderSection, TextsOfAHeaderWithoutStringStream) {
  for (const bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "string stream" : "texts in the main stream");
    BitWriter main(DwgVersion::AC1021), text(DwgVersion::AC1021), handles(DwgVersion::AC1021);
    if (strings) main.set_text_stream(&text);
    const std::uint64_t size_at = main.position_in_bits();
    main.write_raw_long(0);
    // The opening values of an R2007 header up to the creation date: four reals, four
    // texts and two longs, the switches, the shorts, three longs, the integer
    // settings, the reals (the first the linetype scale), the menu and the date.
    for (int i = 0; i < 4; ++i) main.write_bit_double(0.0);
    for (const char* t : {"one", "two", "three", "four"}) main.write_text(t);
    for (int i = 0; i < 2; ++i) main.write_bit_long(0);
    main.write_bit(false);  // $DIMASO
    main.write_bit(true);   // $DIMSHO
    for (int i = 2; i < 21; ++i) main.write_bit(false);
    for (int i = 0; i < 8; ++i) main.write_bit_short(0);
    for (int i = 0; i < 3; ++i) main.write_bit_long(0);
    for (int i = 0; i < 19; ++i) main.write_bit_short(0);
    main.write_bit_double(2.5);
    for (int i = 1; i < 21; ++i) main.write_bit_double(0.0);
    main.write_text("acad");
    main.write_bit_long(2451545);
    main.write_bit_long(43200000);
    std::uint64_t handle_start = 0;
    Bytes bytes = dwg_out::join_streams(main, &text, handles, size_at, handle_start);
    HeaderReader hr = open_header_reader(bytes.data(), bytes.size(), DwgVersion::AC1021, {});
    ASSERT_EQ(hr.main.has_string_stream(), strings);
    HeaderVariables h;
    h.dimaso = true;
    h.dimsho = false;
    read_header_variables(hr, DwgVersion::AC1021, h);
    EXPECT_FALSE(h.dimaso);
    EXPECT_TRUE(h.dimsho);
    EXPECT_EQ(h.ltscale, 2.5);
    EXPECT_EQ(h.menu, "acad");
    EXPECT_DOUBLE_EQ(h.tdcreate, 2451545.5);
  }
}

// A header bit asked for at the end of the data is a read past it; one asked for
// inside a byte the main stream ends in is a stream cut short.
TEST(HeaderSection, BitsAtTheEndOfTheData) {
  const std::uint8_t data[2] = {0xA5, 0x5A};
  HeaderReader whole = open_header_reader(data, 2, DwgVersion::AC1015, {});
  whole.main.read_raw_short();
  EXPECT_FALSE(read_header_bit(whole));
  EXPECT_EQ(whole.stored_error(), std::optional<std::string>("Read past the end of DWG data"));
  HeaderReader cut = open_header_reader(data, 2, DwgVersion::AC1015, {});
  cut.main.set_end_bit(12);
  cut.main.read_byte();
  for (bool expected : {false, true, false, true}) EXPECT_EQ(read_header_bit(cut), expected);
  EXPECT_FALSE(read_header_bit(cut));
  ASSERT_TRUE(cut.stored_error().has_value());
  EXPECT_EQ(cut.stored_error()->rfind("Truncated DWG stream at bit 12", 0), 0u) << *cut.stored_error();
}

TEST(TemplateSection, MeasurementAndDamage) {
  struct Case {
    Bytes bytes;
    DwgVersion version;
    int measurement;    // -1: fails
    std::string error;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0x00}, DwgVersion::AC1015, 1, ""},
      {{0x03, 0x00, 'A', 'B', 'C', 0x00, 0x00}, DwgVersion::AC1018, 0, ""},
      {{0x03, 0x00, 'A', 'B', 'C', 0x00, 0x00}, DwgVersion::AC1021, -1, "Truncated Template payload"},
      {{0x03, 0x00, 'A', 0, 'B', 0, 'C', 0, 0x01, 0x00}, DwgVersion::AC1032, 1, ""},
      {{0x00, 0x00, 0x02, 0x00}, DwgVersion::AC1015, -1, "Invalid MEASUREMENT value: 2"},
      {{0xFF, 0xFF, 0x00, 0x00}, DwgVersion::AC1015, -1, "Negative Template description length"},
      {{0x00}, DwgVersion::AC1015, -1, "Truncated Template length"},
  };
  for (const Case& c : cases) {
    const auto r = read_template_section(c.bytes, c.version);
    if (c.measurement < 0) {
      ASSERT_TRUE(std::holds_alternative<CadError>(r)) << c.error;
      EXPECT_EQ(std::get<CadError>(r).text, c.error);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::uint16_t>(r)) << std::get<CadError>(r).text;
      EXPECT_EQ(std::get<std::uint16_t>(r), c.measurement);
    }
  }
}

std::variant<std::pair<CadDocument, DwgReadSummary>, CadError> read_bytes(Bytes bytes, bool failsafe = false) {
  DwgReader reader;
  reader.data = std::move(bytes);
  reader.failsafe = failsafe;
  return read_dwg_document(reader);
}

TEST(HeaderSection, WrittenValuesComeBackForEveryWrittenVersion) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024,
                       DwgVersion::AC1027, DwgVersion::AC1032}) {
    CadDocument doc = new_default_document();
    doc.version = v;
    HeaderVariables& h = doc.header;
    h.insunits = 6;
    h.ltscale = 2.5;
    h.insbase = {1.5, -2.25, 3};
    h.extmin = {-10, -20, 0};
    h.extmax = {30, 40, 5};
    h.limmin = {-1, -2};
    h.limmax = {420, 297};
    h.menu = "survey";
    h.tdcreate = h.tducreate = 2454762.5;
    h.celweight = 18;
    h.lwdisplay = true;
    h.dimscale = 4;
    h.dimtxt = 1.75;
    h.dimdsep = ',';
    h.pdmode = 35;
    h.useri3 = -7;
    h.userr2 = 0.125;
    h.cecolor = Color::from_aci(3);
    h.projectname = "north";
    h.latitude = 46.5;
    auto written = write_dwg_document(doc);
    ASSERT_TRUE(std::holds_alternative<Bytes>(written)) << std::string(dwg_version_code(v));
    auto read = read_bytes(std::get<Bytes>(written));
    ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read))) << std::string(dwg_version_code(v));
    const CadDocument& back = std::get<0>(read).first;
    const HeaderVariables& r = back.header;
    const std::string at(dwg_version_code(v));
    for (const auto& n : back.notifications.entries()) {
      EXPECT_EQ(n.message.find("header-"), std::string::npos) << at << ": " << n.message;
    }
    EXPECT_EQ(r.insunits, 6) << at;
    EXPECT_EQ(r.ltscale, 2.5) << at;
    EXPECT_EQ(r.insbase, h.insbase) << at;
    EXPECT_EQ(r.limmin, h.limmin) << at;
    EXPECT_EQ(r.limmax, h.limmax) << at;
    EXPECT_EQ(r.menu, "survey") << at;
    EXPECT_DOUBLE_EQ(r.tdcreate, 2454762.5) << at;
    EXPECT_EQ(r.tducreate, r.tdcreate) << at;
    EXPECT_EQ(r.celweight, 18) << at;
    EXPECT_EQ(r.dimscale, 4) << at;
    EXPECT_EQ(r.dimtxt, 1.75) << at;
    EXPECT_EQ(r.dimdsep, ',') << at;
    EXPECT_EQ(r.pdmode, 35) << at;
    EXPECT_EQ(r.useri3, -7) << at;
    EXPECT_EQ(r.userr2, 0.125) << at;
    EXPECT_EQ(r.cecolor, Color::from_aci(3)) << at;
    if (v >= DwgVersion::AC1018) {
      EXPECT_EQ(r.projectname, "north") << at;
    }
    if (v >= DwgVersion::AC1021) {
      EXPECT_EQ(r.latitude, 46.5) << at;
    }
    EXPECT_EQ(r.clayer, "0") << at;
    EXPECT_EQ(r.textstyle, "Standard") << at;
    EXPECT_NE(r.layer_table_handle, kNoHandle) << at;
    EXPECT_NE(r.model_space_block_handle, kNoHandle) << at;
    EXPECT_GE(r.handseed, back.next_handle) << at;
  }
}

// A plot style given by handle adds a reference after CEPSNTYPE, and the history
// and frame switches go out held to 0..2 (the solid history byte reads back as a
// switch): the values after them still come back.
TEST(HeaderSection, PlotStyleByHandleAndHeldSwitchesKeepTheLaterValues) {
  struct Case {
    std::int16_t cepsntype, showhist, dwfframe, dgnframe;
    std::int16_t want_showhist, want_dwfframe, want_dgnframe;
    std::uint8_t solidhist, want_solidhist;
  };
  const Case cases[] = {{3, -1, 7, -4, 0, 2, 0, 7, 1}, {3, 5, 1, 2, 2, 1, 2, 1, 1}, {1, 0, 0, 300, 0, 0, 2, 0, 0}};
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    for (const Case& c : cases) {
      CadDocument doc = new_default_document();
      doc.version = v;
      HeaderVariables& h = doc.header;
      h.cepsntype = c.cepsntype;
      h.showhist = c.showhist;
      h.dwfframe = c.dwfframe;
      h.dgnframe = c.dgnframe;
      h.solidhist = c.solidhist;
      h.fingerprintguid = "{8D6A0C2E-1111-4222-8333-944455556666}";
      h.projectname = "north";
      h.latitude = 46.5;
      h.shadowplanelocation = -3.25;
      auto written = write_dwg_document(doc);
      const std::string at = std::string(dwg_version_code(v)) + " CEPSNTYPE " + std::to_string(c.cepsntype);
      ASSERT_TRUE(std::holds_alternative<Bytes>(written)) << at;
      auto read = read_bytes(std::get<Bytes>(written));
      ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read))) << at;
      const HeaderVariables& r = std::get<0>(read).first.header;
      EXPECT_EQ(r.cepsntype, c.cepsntype) << at;
      EXPECT_EQ(r.fingerprintguid, h.fingerprintguid) << at;
      if (v >= DwgVersion::AC1018) EXPECT_EQ(r.projectname, "north") << at;
      if (v < DwgVersion::AC1021) continue;
      EXPECT_EQ(r.showhist, c.want_showhist) << at;
      EXPECT_EQ(r.dwfframe, c.want_dwfframe) << at;
      EXPECT_EQ(r.dgnframe, c.want_dgnframe) << at;
      EXPECT_EQ(r.solidhist, c.want_solidhist) << at;
      EXPECT_EQ(r.latitude, 46.5) << at;
      EXPECT_EQ(r.shadowplanelocation, -3.25) << at;
    }
  }
}
Bytes file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The header section of an R2000 file sits where the first locator record says.
// Damaged there, the read ends with the section's error; in failsafe mode the
// drawing still reads, with the default variables and a message.
TEST(HeaderSection, CorruptedOrCutHeaderOfARealFileLeavesDefaults) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/example_2000.dwg");
  const Bytes original = file_bytes(path);
  ASSERT_GT(original.size(), 0x30u);
  ASSERT_EQ(original[0x19], 0);  // record 0: the header section
  std::uint32_t at = 0;
  std::memcpy(&at, &original[0x1A], 4);
  ASSERT_LT(at + 24u, original.size());
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> value;
    std::string error;
  };
  const Case cases[] = {
      {"sentinel", at, {0x00}, "Header section start sentinel mismatch"},
      {"size beyond the section", at + 16, {0xF0, 0xFF, 0x00, 0x00}, "Header section extends past input"},
      {"size with its top bit", at + 16, {0x00, 0x00, 0x00, 0x80}, "Header section has a negative size"},
      {"data cut to 8 bytes", at + 16, {0x08, 0x00, 0x00, 0x00}, "Truncated DWG stream"},
  };
  for (const Case& c : cases) {
    Bytes bytes = original;
    std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    auto strict = read_bytes(bytes);
    ASSERT_TRUE(std::holds_alternative<CadError>(strict)) << c.what;
    EXPECT_NE(std::get<CadError>(strict).text.find(c.error), std::string::npos)
        << c.what << ": " << std::get<CadError>(strict).text;
    auto read = read_bytes(std::move(bytes), true);
    ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read))) << c.what;
    const CadDocument& doc = std::get<0>(read).first;
    EXPECT_EQ(doc.header.insunits, HeaderVariables{}.insunits) << c.what;
    EXPECT_GT(doc.entity_count(), 0u) << c.what;
    bool told = false;
    for (const auto& n : doc.notifications.entries()) told |= n.kind == 3 && n.message.rfind("Failed to read header: ", 0) == 0;
    EXPECT_TRUE(told) << c.what;
  }
}

// The object map of an R2000 file sits where the third locator record says. Damaged
// at its first page, the read ends with an error; in failsafe mode the drawing reads
// with its tables and header variables, no entity, and the step reported once.
TEST(HeaderSection, CorruptedObjectMapOfARealFileInFailsafeMode) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/example_2000.dwg");
  Bytes bytes = file_bytes(path);
  ASSERT_GT(bytes.size(), 0x30u);
  ASSERT_EQ(bytes[0x19 + 2 * 9], 2);  // record 2: the object map
  std::uint32_t at = 0;
  std::memcpy(&at, &bytes[0x19 + 2 * 9 + 1], 4);
  ASSERT_LT(at + 2u, bytes.size());
  bytes[at] = 0;  // a first page of no size ends the map before any entry
  bytes[at + 1] = 0;
  auto strict = read_bytes(bytes);
  ASSERT_TRUE(std::holds_alternative<CadError>(strict));
  EXPECT_NE(std::get<CadError>(strict).text.find("the handle map of the drawing is empty"), std::string::npos);
  auto read = read_bytes(std::move(bytes), true);
  ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read)));
  const CadDocument& doc = std::get<0>(read).first;
  EXPECT_EQ(doc.entity_count(), 0u);
  const auto& diagnostics = std::get<0>(read).second.diagnostics.entries();
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code, "handles-decode-failed");
  EXPECT_EQ(diagnostics[0].stage, kStageHandles);
  EXPECT_EQ(diagnostics[0].section, std::optional<std::string>("AcDb:Handles"));
  bool told = false;
  for (const auto& n : doc.notifications.entries()) told |= n.kind == 3 && n.message.rfind("Failed to read handles: ", 0) == 0;
  EXPECT_TRUE(told);
}

// A read whose object map holds no handle still tells the steps of building the
// drawing, in order, as a read with records does.
TEST(HeaderSection, EmptyObjectMapStillTellsTheBuildSteps) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/example_2000.dwg");
  Bytes bytes = file_bytes(path);
  ASSERT_GT(bytes.size(), 0x30u);
  std::uint32_t at = 0;
  std::memcpy(&at, &bytes[0x19 + 2 * 9 + 1], 4);
  ASSERT_LT(at + 2u, bytes.size());
  bytes[at] = 0;  // a first page of no size ends the map before any entry
  bytes[at + 1] = 0;
  DwgReader reader;
  reader.data = std::move(bytes);
  reader.failsafe = true;
  std::vector<std::uint16_t> seen;
  reader.progress = [&](std::uint16_t v) { seen.push_back(v); };
  ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read_dwg_document(reader))));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (const std::uint16_t step : {50, 55, 75, 110, 875, 925, 930, 1000}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), step), seen.end()) << step;
  }
}

// LibreDWG's example_<version>.dwg against example_<version>.dxf, the same drawing
// saved as DXF (data/dxf/SOURCES.md): the header values the drawing defines.
TEST(HeaderSection, RealDrawingsMatchTheirDxfTwins) {
  for (const char* version : {"r13", "r14", "2000", "2004", "2007", "2010", "2013", "2018"}) {
    const std::string dwg_name = std::string("data/dwg/libredwg/example_") + version + ".dwg";
    const std::string dxf_name = std::string("data/dxf/libredwg/example_") + version + ".dxf";
    const auto dwg = lumetra::testing::SharedFile(dwg_name);
    const auto dxf = lumetra::testing::SharedFile(dxf_name);
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared file not found: " << dwg_name;
    auto read = read_bytes(file_bytes(dwg));
    ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read))) << version;
    const HeaderVariables& a = std::get<0>(read).first.header;
    const Bytes text = file_bytes(dxf);
    auto opened = io::dxf::open_dxf_stream(std::string(text.begin(), text.end()));
    ASSERT_TRUE(std::holds_alternative<io::dxf::DxfStream>(opened)) << version;
    auto twin = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
    ASSERT_TRUE(std::holds_alternative<CadDocument>(twin)) << version;
    const HeaderVariables& b = std::get<CadDocument>(twin).header;
    auto near = [](const Vector3& p, const Vector3& q) {
      return std::abs(p.x - q.x) < 1e-6 * (1 + std::abs(q.x)) && std::abs(p.y - q.y) < 1e-6 * (1 + std::abs(q.y)) &&
             std::abs(p.z - q.z) < 1e-6 * (1 + std::abs(q.z));
    };
    // The twins of 2000 and 2018 were saved apart from their DWG and hold other z
    // extents (-215.93/-299.29 against the DWG's -218.77/-252.02); x and y agree.
    auto flat = [](Vector3 p) { return Vector3{p.x, p.y, 0}; };
    EXPECT_TRUE(near(flat(a.extmin), flat(b.extmin))) << version;
    EXPECT_TRUE(near(flat(a.extmax), flat(b.extmax))) << version;
    EXPECT_TRUE(near(a.insbase, b.insbase)) << version;
    EXPECT_EQ(a.limmax, b.limmax) << version;
    EXPECT_EQ(a.ltscale, b.ltscale) << version;
    EXPECT_EQ(a.menu, b.menu) << version;
    EXPECT_EQ(upper_key(a.clayer), upper_key(b.clayer)) << version;
    EXPECT_EQ(upper_key(a.textstyle), upper_key(b.textstyle)) << version;
    if (version[0] == '2') {
      EXPECT_EQ(a.insunits, b.insunits) << version;  // kept from R2000 on
    }
    EXPECT_EQ(a.lunits, b.lunits) << version;
    EXPECT_EQ(a.dimscale, b.dimscale) << version;
    if (version[0] == '2' && std::string(version) >= "2007") {
      // The last values of the main stream, just before the strings.
      EXPECT_EQ(a.latitude, b.latitude) << version;
      EXPECT_EQ(a.longitude, b.longitude) << version;
      EXPECT_EQ(a.timezone, b.timezone) << version;
      EXPECT_EQ(a.dwfframe, b.dwfframe) << version;
      EXPECT_EQ(a.shadowplanelocation, b.shadowplanelocation) << version;
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
