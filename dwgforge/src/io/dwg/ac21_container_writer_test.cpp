// The AC1021 container as written: pages cut, compressed where that pays, coded,
// and read back through the reader's file header, maps and section reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/dwg/ac21_container.h"
#include "io/dwg/ac21_container_writer.h"
#include "io/dwg/dwg_reader.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes drawing_text(std::size_t n) {
  static const char kText[] = "LINE\n  8\nWALLS\n 10\n125.5\n 20\n-3.25\n";
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(kText[(i * 7 + i / 100) % (sizeof kText - 1)]);
  return out;
}

struct Written21 {
  Bytes file;
  DwgReader reader;
  DwgFileHeader header;
};

// SummaryInfo, a preview of 5000 bytes, FileDepList and objects of 0x1F001 bytes.
void write_and_read(Written21& w, unsigned threads, bool store_uncompressed) {
  Ac21ContainerWriter c(30);
  c.set_threads(threads);
  c.set_store_uncompressed(store_uncompressed);
  ASSERT_TRUE(c.add_section("AcDb:SummaryInfo", drawing_text(100)));
  ASSERT_TRUE(c.add_section("AcDb:Preview", drawing_text(5000)));
  ASSERT_TRUE(c.add_section("AcDb:FileDepList", Bytes(8, 0)));
  ASSERT_TRUE(c.add_section("AcDb:AcDbObjects", drawing_text(0x1F001)));
  w.file = c.finish();
  w.reader.data = w.file;
  ASSERT_FALSE(read_ac21_file_header(w.reader, w.header).has_value());
}

const SectionDescriptor& section21(const DwgFileHeader& h, const std::string& name) {
  for (const SectionDescriptor& s : h.sections) {
    if (s.name == name) return s;
  }
  static const SectionDescriptor none;
  ADD_FAILURE() << name << " not in the sections map";
  return none;
}

Bytes read_section21(Written21& w, const std::string& name) {
  auto got = read_ac21_section(w.reader, section21(w.header, name), w.header);
  if (auto* b = std::get_if<Bytes>(&got)) return *b;
  ADD_FAILURE() << name << " does not read: " << std::get<CadError>(got).text;
  return {};
}

TEST(Ac21Container, PagesCompressWhereThatPaysAndReadBack) {
  Written21 w;
  write_and_read(w, 0, false);
  if (HasFatalFailure()) return;
  const SectionDescriptor& objects = section21(w.header, "AcDb:AcDbObjects");
  ASSERT_EQ(objects.pages.size(), 3u);
  const std::uint64_t starts[] = {0, 0xF800, 0x1F000};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(objects.pages[i].start_offset, starts[i]) << i;
  EXPECT_EQ(objects.pages[2].decompressed_size, 1u);
  EXPECT_LT(objects.pages[0].compressed_size, objects.pages[0].decompressed_size / 4);
  EXPECT_EQ(read_section21(w, "AcDb:AcDbObjects"), drawing_text(0x1F001));
  // Plain pages (encoding 1) keep their data as it is: readable at the page's offset.
  const SectionDescriptor& preview = section21(w.header, "AcDb:Preview");
  EXPECT_EQ(preview.page_size, 5024);
  ASSERT_EQ(preview.pages.size(), 1u);
  EXPECT_EQ(preview.pages[0].compressed_size, 5000u);
  const std::uint64_t at = 0x480 + w.header.pages.at(static_cast<std::uint32_t>(preview.pages[0].page_number)).offset;
  EXPECT_EQ(w.file[0x0D] | w.file[0x0E] << 8 | w.file[0x0F] << 16 | w.file[0x10] << 24, static_cast<int>(at));
  EXPECT_EQ(Bytes(w.file.begin() + static_cast<std::ptrdiff_t>(at), w.file.begin() + static_cast<std::ptrdiff_t>(at + 5000)),
            drawing_text(5000));
  EXPECT_EQ(read_section21(w, "AcDb:SummaryInfo"), drawing_text(100));
  // Eight bytes and four parity bytes, padded to 32.
  const SectionDescriptor& deps = section21(w.header, "AcDb:FileDepList");
  ASSERT_EQ(deps.pages.size(), 1u);
  EXPECT_EQ(w.header.pages.at(static_cast<std::uint32_t>(deps.pages[0].page_number)).size, 32u);
  EXPECT_EQ(read_section21(w, "AcDb:FileDepList"), Bytes(8, 0));
}

TEST(Ac21Container, SameBytesForAnyThreadsAndStoredWhenAsked) {
  Written21 one, many, stored;
  write_and_read(one, 1, false);
  write_and_read(many, 16, false);
  write_and_read(stored, 0, true);
  if (HasFatalFailure()) return;
  EXPECT_EQ(one.file, many.file);
  EXPECT_GT(stored.file.size(), one.file.size());
  for (const SectionPage& p : section21(stored.header, "AcDb:AcDbObjects").pages) {
    EXPECT_EQ(p.compressed_size, p.decompressed_size);
  }
  EXPECT_EQ(read_section21(stored, "AcDb:AcDbObjects"), drawing_text(0x1F001));
}

// A page the file does not hold: the read fails, or with failsafe on the page stands
// as zeros and the notifications name it.
TEST(Ac21Container, FailsafeSkipsPagesOutsideTheFile) {
  Written21 w;
  write_and_read(w, 0, false);
  if (HasFatalFailure()) return;
  const SectionDescriptor& summary = section21(w.header, "AcDb:SummaryInfo");
  ASSERT_EQ(summary.pages.size(), 1u);
  w.header.pages[static_cast<std::uint32_t>(summary.pages[0].page_number)].offset = w.file.size();
  auto strict = read_ac21_section(w.reader, summary, w.header);
  ASSERT_TRUE(std::holds_alternative<CadError>(strict));
  EXPECT_EQ(format_error(std::get<CadError>(strict)), "IO error: failed to fill whole buffer");
  w.reader.failsafe = true;
  auto lenient = read_ac21_section(w.reader, summary, w.header);
  ASSERT_TRUE(std::holds_alternative<Bytes>(lenient));
  EXPECT_EQ(std::get<Bytes>(lenient), Bytes(100, 0));
  const auto& notes = w.reader.notifications.entries();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[notes.size() - 2].message,
            "Failsafe: skipped corrupt page " + std::to_string(summary.pages[0].page_number) +
                " in section 'AcDb:SummaryInfo': IO error: failed to fill whole buffer");
  EXPECT_EQ(notes.back().message, "Failsafe: 1 of 1 pages skipped in section 'AcDb:SummaryInfo'");
}

// A compressed page whose stream runs past its bytes: the read says so, or with
// failsafe on the page stands as zeros.
TEST(Ac21Container, MalformedPageStreamIsTold) {
  Written21 w;
  write_and_read(w, 0, false);
  if (HasFatalFailure()) return;
  const SectionDescriptor& objects = section21(w.header, "AcDb:AcDbObjects");
  const SectionPage& first = objects.pages[0];
  ASSERT_LT(first.compressed_size, first.decompressed_size);
  const std::uint64_t blocks = ((first.compressed_size + 7) / 8 * 8 + 250) / 251;
  const std::uint64_t at = 0x480 + w.header.pages.at(static_cast<std::uint32_t>(first.page_number)).offset;
  // A literal run of 278 + 0xFFFF + 0x7FFF bytes first.
  const std::uint8_t head[] = {0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  for (std::size_t j = 0; j < sizeof head; ++j) w.reader.data[at + j * blocks] = head[j];
  auto strict = read_ac21_section(w.reader, objects, w.header);
  ASSERT_TRUE(std::holds_alternative<CadError>(strict));
  EXPECT_EQ(std::get<CadError>(strict).kind, CadErrorKind::Decompression);
  w.reader.failsafe = true;
  auto lenient = read_ac21_section(w.reader, objects, w.header);
  ASSERT_TRUE(std::holds_alternative<Bytes>(lenient));
  const Bytes& got = std::get<Bytes>(lenient);
  const Bytes text = drawing_text(0x1F001);
  ASSERT_EQ(got.size(), text.size());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 0xF800), Bytes(0xF800, 0));
  EXPECT_EQ(Bytes(got.begin() + 0xF800, got.end()), Bytes(text.begin() + 0xF800, text.end()));
}

// The maps leave the read position after the coded sections map; a data page whose
// stored size is beyond what a page can hold is refused before anything is taken,
// however large the file.
TEST(Ac21Container, MapsMoveThePositionAndOversizedPagesAreRefused) {
  Written21 w;
  write_and_read(w, 0, false);
  if (HasFatalFailure()) return;
  const Ac21HeaderData& hd = *w.header.ac21_header_data;
  auto map = ac21_page_geometry(hd.sections_map_size_compressed, hd.sections_map_factor, 239);
  ASSERT_TRUE(std::holds_alternative<Ac21PageGeometry>(map));
  const std::uint64_t map_at = 0x480 + w.header.pages.at(static_cast<std::uint32_t>(hd.sections_map_id)).offset;
  EXPECT_EQ(w.reader.position, map_at + std::get<Ac21PageGeometry>(map).coded_length);

  SectionDescriptor objects = section21(w.header, "AcDb:AcDbObjects");
  // Beyond the format's range, however large the file; within it, beyond what this
  // small file can hold.
  objects.pages[0].compressed_size = 50000000;
  auto small = read_ac21_section(w.reader, objects, w.header);
  ASSERT_TRUE(std::holds_alternative<CadError>(small));
  EXPECT_EQ(std::get<CadError>(small).text,
            "Invalid page buffer size: 50000000 (compressed=50000000, factor=1, aligned=50000000)");
  objects.pages[0].compressed_size = 200000000;
  w.reader.data.resize(8u << 20, 0);
  auto strict = read_ac21_section(w.reader, objects, w.header);
  ASSERT_TRUE(std::holds_alternative<CadError>(strict));
  EXPECT_EQ(std::get<CadError>(strict).text,
            "Invalid page buffer size: 200000000 (compressed=200000000, factor=1, aligned=200000000)");
  w.reader.failsafe = true;
  auto lenient = read_ac21_section(w.reader, objects, w.header);
  ASSERT_TRUE(std::holds_alternative<Bytes>(lenient));
  const Bytes& got = std::get<Bytes>(lenient);
  ASSERT_EQ(got.size(), 0x1F001u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 0xF800), Bytes(0xF800, 0));
  const Bytes text = drawing_text(0x1F001);
  EXPECT_EQ(Bytes(got.begin() + 0xF800, got.end()), Bytes(text.begin() + 0xF800, text.end()));
}

// The pages map reserves 1024 bytes for up to 26 pages, more from 27 on; it lists its
// own two copies, and the header data gives the file's length and seeds 0.
TEST(Ac21Container, PagesMapRoomGrowsWithThePages) {
  struct Case {
    std::size_t template_pages;  // of 0x400 bytes; the sections map adds two pages
    std::uint64_t room;
  };
  for (const Case& c : {Case{24, 1024}, Case{25, 1280}}) {
    Ac21ContainerWriter writer(30);
    ASSERT_TRUE(writer.add_section("AcDb:Template", drawing_text(c.template_pages * 0x400)));
    Written21 w;
    w.file = writer.finish();
    w.reader.data = w.file;
    ASSERT_FALSE(read_ac21_file_header(w.reader, w.header).has_value());
    const Ac21HeaderData& hd = *w.header.ac21_header_data;
    EXPECT_EQ(hd.page_count, c.template_pages + 4) << c.template_pages;
    EXPECT_EQ(hd.pages_map2_id, hd.pages_map_id + 1);
    EXPECT_EQ(hd.max_page_id, hd.pages_map_id + 1);
    EXPECT_EQ(hd.pages_map2_offset - hd.pages_map_offset, c.room) << c.template_pages;
    for (std::uint64_t id : {hd.pages_map_id, hd.pages_map2_id}) {
      const PageLocation& copy = w.header.pages.at(static_cast<std::uint32_t>(id));
      EXPECT_EQ(copy.size, c.room);
      EXPECT_EQ(copy.offset, id == hd.pages_map_id ? hd.pages_map_offset : hd.pages_map2_offset);
    }
    EXPECT_EQ(hd.file_size, w.file.size());
    EXPECT_EQ(hd.header2_offset, hd.pages_map2_offset + c.room);
    EXPECT_EQ(hd.header2_offset + 0x480 + 0x400, w.file.size());
    EXPECT_EQ(hd.crc_seed, 0u);
    EXPECT_EQ(hd.random_seed, 0u);
    EXPECT_EQ(read_section21(w, "AcDb:Template"), drawing_text(c.template_pages * 0x400));
  }
}

TEST(Ac21Container, UnknownSectionWritesNothing) {
  Ac21ContainerWriter c(30);
  const std::size_t before = c.output_size();
  EXPECT_FALSE(c.add_section("AcDb:Unknown", Bytes(10, 1)));
  EXPECT_EQ(c.output_size(), before);
}

}  // namespace
}  // namespace dwgforge::io::dwg
