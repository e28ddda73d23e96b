// The AC1018 page compressor (its exact bytes on small inputs, its reach and its
// round trips through the reader's decompressor) and the paged container it fills,
// read back through the reader's page map, section map and section reading; and
// sections and records of written files read back the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "base/parallel_for.h"
#include "io/dwg/ac18_container_writer.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/compression.h"
#include "io/dwg/dwg_checksums.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compress18(const Bytes& in) {
  std::vector<std::int32_t> table(kAc18HashSlots, 7);  // stale slots: the call resets them
  return compress_ac18(table.data(), in.data(), in.size());
}

Bytes noise18(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes concat18(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Ac18Compression, EmittersWriteTheFormsOfTheFormat) {
  struct Case {
    const char* what;
    std::size_t distance, length, literals;
    Bytes bytes;
  };
  const Case cases[] = {
      {"length 14 at 0x400: short form", 0x400, 14, 0, {0xFC, 0xFF}},
      {"length 15 at 0x400: the 0x20 form", 0x400, 15, 0, {0x2D, 0xFC, 0x0F}},
      {"distance 0x4000: the 0x20 form", 0x4000, 20, 0, {0x32, 0xFC, 0xFF}},
      {"distance 0x4001: the 0x10 form", 0x4001, 5, 0, {0x13, 0x04, 0x00}},
      {"distance 0x8000: the 0x18 form", 0x8000, 5, 0, {0x1B, 0x00, 0x00}},
      {"two literals in the short form", 3, 3, 2, {0x4A, 0x00}},
      {"three literals in the offset byte", 0x4000, 20, 3, {0x32, 0xFF, 0xFF}},
      {"four literals: their own run", 3, 3, 4, {0x48, 0x00}},
      {"length 40 at 0x1000: extended", 0x1000, 40, 0, {0x20, 0x07, 0xFC, 0x3F}},
      {"length 300 at 0x5000: two extension bytes", 0x5000, 300, 0, {0x10, 0x00, 0x24, 0x00, 0x40}},
  };
  for (const Case& c : cases) {
    Bytes out;
    emit_ac18_match(out, c.distance, c.length, c.literals);
    EXPECT_EQ(out, c.bytes) << c.what;
  }
}

TEST(Ac18Compression, LiteralRunsAndTheEnd) {
  EXPECT_EQ(compress18({}), (Bytes{0x11, 0x00, 0x00}));
  EXPECT_TRUE(decompress_ac18(compress18({}).data(), 3, 16).empty());
  // Up to 23 bytes nothing is searched: one run and the end.
  const Bytes four = {9, 9, 9, 9};
  EXPECT_EQ(compress18(four), (Bytes{0x01, 9, 9, 9, 9, 0x11, 0x00, 0x00}));
  const Bytes zeros23(23, 0);
  Bytes expected = {0x00, 0x05};
  expected.insert(expected.end(), 23, 0);
  expected.insert(expected.end(), {0x11, 0x00, 0x00});
  EXPECT_EQ(compress18(zeros23), expected);
  // Runs of 19, 273 and 274 bytes: the extension of the length past 18.
  const struct {
    std::size_t n;
    Bytes head;
  } runs[] = {{19, {0x00, 0x01}}, {273, {0x00, 0xFF}}, {274, {0x00, 0x00, 0x01}}};
  for (const auto& r : runs) {
    const Bytes in = noise18(r.n, 3);
    const Bytes out = compress18(in);
    ASSERT_GE(out.size(), r.head.size() + in.size() + 3) << r.n;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.head.size())), r.head) << r.n;
    EXPECT_EQ(out.size(), r.head.size() + in.size() + 3) << "no match in " << r.n << " bytes of noise";
  }
  // One to three bytes go out as a run of four.
  const Bytes two = {5, 6};
  const Bytes packed = compress18(two);
  EXPECT_EQ(decompress_ac18(packed.data(), packed.size(), 2), two);
}

TEST(Ac18Compression, RoundTripsAndReach) {
  const Bytes block = noise18(4000, 11);
  struct Case {
    const char* what;
    Bytes in;
  };
  std::vector<Case> cases = {
      {"one repeated byte (distance 1)", Bytes(0x7400, 0x41)},
      {"a page of zeros", Bytes(0x7400, 0)},
      {"noise", noise18(5000, 1)},
  };
  for (std::size_t d : {0x3FFu, 0x400u, 0x401u, 0x3FFFu, 0x4000u, 0x4001u, 0x7FFFu, 0x8000u, 0x8001u, 0xBFFFu}) {
    const Bytes part(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(block.size(), d / 2)));
    cases.push_back({"repeat", concat18({noise18(8, 5), part, noise18(d - part.size(), 6), part, noise18(40, 7)})});
  }
  for (const Case& c : cases) {
    const Bytes packed = compress18(c.in);
    EXPECT_EQ(decompress_ac18(packed.data(), packed.size(), c.in.size()), c.in) << c.what << " " << c.in.size();
  }
  // A repeat at 0xBFFF pays; at 0xC000 it is out of reach.
  for (std::size_t d : {0xBFFFu, 0xC000u}) {
    const Bytes in = concat18({noise18(8, 5), block, noise18(d - block.size(), 6), block, noise18(40, 7)});
    const Bytes packed = compress18(in);
    EXPECT_EQ(decompress_ac18(packed.data(), packed.size(), in.size()), in);
    if (d < 0xC000) {
      EXPECT_LT(packed.size() + 3000, in.size()) << std::hex << d;
    } else {
      EXPECT_GE(packed.size(), in.size()) << std::hex << d;
    }
  }
}

TEST(Ac18Decompression, DamagedAndShortStreams) {
  const Bytes in = concat18({noise18(100, 2), Bytes(500, 0x33)});
  const Bytes packed = compress18(in);
  // An expected size below the content gives exactly that many bytes.
  EXPECT_EQ(decompress_ac18(packed.data(), packed.size(), 50), Bytes(in.begin(), in.begin() + 50));
  // The end opcode first: nothing.
  const Bytes end_first = {0x11, 0x00, 0x00};
  EXPECT_TRUE(decompress_ac18(end_first.data(), end_first.size(), 100).empty());
  // Cut inside a match's offset bytes: the bytes before it.
  const Bytes cut = {0x01, 1, 2, 3, 4, 0x22, 0x0C};
  EXPECT_EQ(decompress_ac18(cut.data(), cut.size(), 100), (Bytes{1, 2, 3, 4}));
}

// The file header's page map address, section map number, and the sections through
// the reader.
struct ReadBack {
  DwgReader reader;
  DwgFileHeader header;
};

void read_back(const Bytes& file, ReadBack& r) {
  r.reader.data = file;
  const auto& seq = header_sequence();
  std::uint8_t block[0x6C];
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = file[0x80 + i] ^ seq[i];
  ASSERT_EQ(std::memcmp(block, "AcFssFcAJMB", 11), 0);
  const std::uint32_t crc = block[0x68] | block[0x69] << 8 | block[0x6A] << 16 | static_cast<std::uint32_t>(block[0x6B]) << 24;
  std::memset(block + 0x68, 0, 4);
  EXPECT_EQ(crc32_ieee(block, sizeof block), crc);
  std::uint64_t page_map = 0;
  for (int i = 7; i >= 0; --i) page_map = page_map << 8 | block[0x54 + i];
  std::int32_t section_map = 0;
  std::memcpy(&section_map, block + 0x5C, 4);
  r.header.ac18 = true;
  ASSERT_FALSE(read_ac18_page_map(r.reader, r.header, page_map + 0x100).has_value());
  ASSERT_FALSE(read_ac18_section_map(r.reader, r.header, section_map).has_value());
}

const SectionDescriptor* section(const DwgFileHeader& h, const std::string& name) {
  for (const SectionDescriptor& s : h.sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Bytes section_bytes(ReadBack& r, const std::string& name) {
  auto got = read_section_bytes(r.reader, name, r.header);
  if (auto* b = std::get_if<Bytes>(&got)) return *b;
  ADD_FAILURE() << name << " does not read";
  return {};
}

// One section of the document written in its version (a paged one), read back.
Bytes written_section(const CadDocument& doc, const std::string& name) {
  auto out = write_dwg_document(doc);
  if (out.index() != 0) {
    ADD_FAILURE() << "the document does not write";
    return {};
  }
  ReadBack r;
  read_back(std::get<Bytes>(out), r);
  if (::testing::Test::HasFailure()) return {};
  return section_bytes(r, name);
}

// The little-endian 32-bit word at `at`.
std::uint32_t word32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

TEST(Ac18Container, PagesAreCutPaddedAndReadBack) {
  Ac18ContainerWriter w(DwgVersion::AC1018, 0, 30);
  const Bytes two_pages = noise18(2 * 0x7400, 21);
  const Bytes three_pages = concat18({noise18(2 * 0x7400, 22), Bytes{1, 2, 3, 4, 5}});
  Bytes stored300 = noise18(300, 23);
  Bytes stored_zero_tail = noise18(256, 24);
  stored_zero_tail.insert(stored_zero_tail.end(), 44, 0);
  const Bytes zeros(100, 0);
  ASSERT_FALSE(w.add_section("AcDb:Empty", {}, true, 0x7400));
  ASSERT_FALSE(w.add_section("AcDb:Zeros", zeros, true, 0x7400));
  ASSERT_FALSE(w.add_section("AcDb:Two", two_pages, true, 0x7400));
  ASSERT_FALSE(w.add_section("AcDb:Three", three_pages, true, 0x7400));
  ASSERT_FALSE(w.add_section("AcDb:Stored", stored300, false, 0x80));
  ASSERT_FALSE(w.add_section("AcDb:StoredZeroTail", stored_zero_tail, false, 0x80));
  const Bytes file = w.finish();
  ReadBack r;
  read_back(file, r);
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    std::size_t pages;
    const Bytes& bytes;
  } expected[] = {{"AcDb:Empty", 0, {}},          {"AcDb:Zeros", 0, zeros},        {"AcDb:Two", 2, two_pages},
                  {"AcDb:Three", 3, three_pages}, {"AcDb:Stored", 3, stored300}, {"AcDb:StoredZeroTail", 2, stored_zero_tail}};
  for (const auto& e : expected) {
    const SectionDescriptor* s = section(r.header, e.name);
    ASSERT_NE(s, nullptr) << e.name;
    EXPECT_EQ(s->pages.size(), e.pages) << e.name;
    EXPECT_EQ(s->data_size, static_cast<std::int64_t>(e.bytes.size())) << e.name;
    if (!e.bytes.empty()) EXPECT_EQ(section_bytes(r, e.name), e.bytes) << e.name;
  }
  EXPECT_EQ(section(r.header, "AcDb:Three")->pages.back().start_offset, 2u * 0x7400);
  // Pages numbered 1, 2, 3 ... in file order, each at a multiple of 32, the page map
  // lengths summing to each next offset; a stored page of 0x80 bytes takes 0xA0.
  std::uint64_t at = 0x100;
  for (std::uint32_t number = 1; number <= r.header.pages.size(); ++number) {
    ASSERT_EQ(r.header.pages.count(number), 1u) << number;
    const PageLocation& p = r.header.pages.at(number);
    EXPECT_EQ(p.offset, at) << number;
    EXPECT_EQ(p.offset % 32, 0u) << number;
    at += p.size;
  }
  for (const SectionPage& p : section(r.header, "AcDb:Stored")->pages) {
    EXPECT_EQ(r.header.pages.at(static_cast<std::uint32_t>(p.page_number)).size, 0xA0u);
  }
}

// A section whose pages cover only its first half reads at its full size, zeros in
// the part no page covers; one past twice what its pages hold is refused. A page that
// starts at the end of the section gives nothing, one that runs past it is cut there.
// A data page whose compressed size is impossible once unmasked is left out with a
// notice, and the rest of the section still reads, the page's range zero. With PERF,
// a section the file lacks prints its line with no bytes and is not found.
TEST(Ac18Container, RangesNoPageCoversReadAsZeros) {
  Ac18ContainerWriter w(DwgVersion::AC1018, 0, 30);
  const Bytes two_pages = noise18(2 * 0x7400, 31);
  ASSERT_FALSE(w.add_section("AcDb:Two", two_pages, true, 0x7400));
  ReadBack r;
  read_back(w.finish(), r);
  if (HasFatalFailure()) return;
  ASSERT_EQ(r.header.sections.size(), 1u);
  r.header.sections[0].data_size = 4 * 0x7400;
  Bytes want = two_pages;
  want.resize(4 * 0x7400, 0);
  EXPECT_EQ(section_bytes(r, "AcDb:Two"), want);
  r.header.sections[0].data_size = 7 * 0x7400;
  EXPECT_TRUE(std::holds_alternative<CadError>(read_section_bytes(r.reader, "AcDb:Two", r.header)));

  SectionDescriptor& s = r.header.sections[0];
  ASSERT_EQ(s.pages.size(), 2u);
  for (const std::size_t kept : {std::size_t{0x7400}, std::size_t{0x7400 + 10}}) {
    s.data_size = static_cast<std::int64_t>(kept);
    EXPECT_EQ(section_bytes(r, "AcDb:Two"), Bytes(two_pages.begin(), two_pages.begin() + kept)) << kept;
  }
  s.data_size = 2 * 0x7400;

  const std::int64_t first = s.pages[0].page_number;
  const std::uint64_t at = r.header.pages.at(static_cast<std::uint32_t>(first)).offset;
  const std::uint32_t mask = 0x4164536Bu ^ static_cast<std::uint32_t>(at);
  for (int i = 0; i < 4; ++i) r.reader.data[at + 8 + i] = static_cast<std::uint8_t>(mask >> (8 * i));
  want = two_pages;
  std::fill(want.begin(), want.begin() + 0x7400, 0);
  EXPECT_EQ(section_bytes(r, "AcDb:Two"), want);
  const auto& notes = r.reader.notifications.entries();
  const Notification skipped{2, "AC18: Invalid compressed size 0 for page " + std::to_string(first) +
                                    " in section 'AcDb:Two'"};
  EXPECT_NE(std::find(notes.begin(), notes.end(), skipped), notes.end());

  setenv("PERF", "", 1);
  ::testing::internal::CaptureStderr();
  const auto missing = read_section_bytes(r.reader, "AcDb:Missing", r.header);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("PERF");
  ASSERT_TRUE(std::holds_alternative<CadError>(missing));
  EXPECT_EQ(std::get<CadError>(missing).kind, CadErrorKind::Parse);
  EXPECT_EQ(std::get<CadError>(missing).text, "Section 'AcDb:Missing' not found in AC18 file");
  EXPECT_EQ(err.rfind("[perf] dwg-section name=AcDb:Missing format=ac18 time=", 0), 0u) << err;
  EXPECT_NE(err.find("ms bytes=0\n"), std::string::npos) << err;
}

TEST(Ac18Container, EmptyContainerAndStoredPagesOfTheWrongSize) {
  Ac18ContainerWriter empty(DwgVersion::AC1018, 0, 30);
  const Bytes file = empty.finish();
  ReadBack r;
  read_back(file, r);
  if (HasFatalFailure()) return;
  EXPECT_EQ(r.header.pages.size(), 2u);  // the section map (1) and the page map (2)
  EXPECT_EQ(r.header.pages.count(1), 1u);
  EXPECT_EQ(r.header.pages.count(2), 1u);

  // With PERF a section written prints its line; the refused one prints none.
  Ac18ContainerWriter w(DwgVersion::AC1018, 0, 30);
  setenv("PERF", "", 1);
  ::testing::internal::CaptureStderr();
  const auto e = w.add_section("AcDb:Odd", noise18(40, 1), false, 40);
  const auto kept = w.add_section("AcDb:Header", noise18(0x7400 + 9, 2), true, 0x7400);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("PERF");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, CadErrorKind::InvalidFormat);
  EXPECT_EQ(e->text, "Uncompressed page has non-zero compression padding");
  EXPECT_FALSE(kept.has_value());
  EXPECT_EQ(err.find("AcDb:Odd"), std::string::npos) << err;
  EXPECT_EQ(err.rfind("[perf] dwg-write-section name=AcDb:Header format=ac18 time=", 0), 0u) << err;
  EXPECT_TRUE(std::regex_search(err, std::regex("time=[0-9]+\\.[0-9]ms bytes=29705 pages=2 compressed=true\n"))) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The file header a container closes with, unmasked from its place at 0x80.
Bytes file_header_at(const Bytes& file, std::size_t at) {
  Bytes block(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 0x6C));
  mask_ac18_file_header(block.data());
  return block;
}

std::uint64_t word64(const Bytes& b, std::size_t at) { return word32(b, at) | std::uint64_t{word32(b, at + 4)} << 32; }

// Twenty stored data pages of 64 bytes end at 0x600: the section map is page 21
// there, padded with the start of the header sequence, and the page map page 22
// right after it, listed with 8 x 22 rounded up to 32 bytes and not with the size of
// its compressed page. The file header names both and the end of the pages, and its
// second copy closes the file. The plain header gives the version and the addresses
// of the sections that have pages, 0 for the preview here.
TEST(Ac18Container, ClosingMapsAndHeaders) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032}) {
    const std::string code(dwg_version_code(v));
    SCOPED_TRACE(code);
    Ac18ContainerWriter w(v, 7, 30);
    ASSERT_FALSE(w.add_section("AcDb:SummaryInfo", noise18(20 * 32, 41), false, 32));
    const Bytes file = w.finish();
    ReadBack r;
    read_back(file, r);
    if (HasFatalFailure()) return;
    ASSERT_EQ(r.header.pages.size(), 22u);
    const PageLocation section_map = r.header.pages.at(21), page_map = r.header.pages.at(22);
    EXPECT_EQ(section_map.offset, 0x600u);
    EXPECT_EQ(section_map.size % 32, 0u);
    EXPECT_EQ(page_map.offset, section_map.offset + section_map.size);
    EXPECT_EQ(page_map.size, 192u);
    EXPECT_EQ(word32(file, 0x600), 0x4163003Bu);
    EXPECT_EQ(word32(file, page_map.offset), 0x41630E3Bu);
    for (std::uint64_t page : {section_map.offset, page_map.offset}) EXPECT_EQ(word32(file, page + 12), 2u) << page;
    const std::size_t padded_from = 0x600 + 20 + word32(file, 0x600 + 8);
    const auto& seq = header_sequence();
    for (std::size_t i = padded_from; i < section_map.offset + section_map.size; ++i) {
      EXPECT_EQ(file[i], seq[i - padded_from]) << i;
    }

    const Bytes block = file_header_at(file, 0x80);
    EXPECT_EQ(std::memcmp(block.data(), "AcFssFcAJMB\0", 12), 0);
    const std::uint64_t second = word64(block, 0x34);
    ASSERT_EQ(second + 0x6C, file.size());
    EXPECT_EQ(file_header_at(file, second), block);
    const struct {
      std::size_t at;
      std::uint32_t value;
    } words[] = {{0x0C, 0},    {0x10, 0x6C}, {0x14, 4},    {0x18, 0},    {0x1C, 0},  {0x20, 0},
                 {0x24, 1},    {0x28, 22},   {0x3C, 0},    {0x40, 22},   {0x44, 0x20}, {0x48, 0x80},
                 {0x4C, 0x40}, {0x50, 22},   {0x5C, 21},   {0x60, 22},   {0x64, 0}};
    for (const auto& f : words) EXPECT_EQ(word32(block, f.at), f.value) << f.at;
    EXPECT_EQ(word64(block, 0x2C), page_map.offset + 192 - 0x100);
    EXPECT_EQ(word64(block, 0x54), page_map.offset - 0x100);

    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), code);
    const Bytes plain(file.begin(), file.begin() + 0x80);
    Bytes want(0x80, 0);
    std::memcpy(want.data(), code.data(), 6);
    want[0x0B] = 7;
    want[0x0C] = 3;
    want[0x11] = 0x21;
    want[0x12] = 7;
    want[0x13] = 30;
    want[0x20] = 0x20;  // the summary information's first page, at 0x100, + 32
    want[0x21] = 0x01;
    want[0x28] = 0x80;
    EXPECT_EQ(plain, want);
    EXPECT_EQ(Bytes(file.begin() + 0xEC, file.begin() + 0x100), Bytes(seq.begin() + 0xEC, seq.end()));
  }
  // A preview with pages: its address is its first page's data.
  Ac18ContainerWriter w(DwgVersion::AC1018, 0, 30);
  ASSERT_FALSE(w.add_section("AcDb:Header", noise18(100, 42), true, 0x7400));
  ASSERT_FALSE(w.add_section("AcDb:Preview", noise18(64, 43), false, 64));
  const Bytes file = w.finish();
  ReadBack r;
  read_back(file, r);
  if (HasFatalFailure()) return;
  const SectionDescriptor* preview = section(r.header, "AcDb:Preview");
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->pages.size(), 1u);
  EXPECT_EQ(word32(file, 0x0D), r.header.pages.at(static_cast<std::uint32_t>(preview->pages[0].page_number)).offset + 32);
  EXPECT_EQ(word32(file, 0x20), 0u);
}

// The drawings AutoCAD saved in the paged versions (shared/data/dwg/SOURCES.md) carry
// the same closing: the header at 0x80 unmasks to its signature, its CRC-32 holds, its
// fixed fields are the ones written here, the copy it names is the same, and the 20
// bytes at 0xEC are the end of the header sequence.
TEST(Ac18Container, ClosingMatchesTheDrawingsOfOtherPrograms) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg/libredwg");
  Ac18ContainerWriter w(DwgVersion::AC1018, 0, 30);
  const Bytes ours = w.finish();
  const Bytes our_block = file_header_at(ours, 0x80);
  std::size_t checked = 0;
  for (const char* name : {"2004/Arc.dwg", "example_2004.dwg", "2010/Line.dwg", "2013/Text.dwg", "2018/Line.dwg"}) {
    SCOPED_TRACE(name);
    std::ifstream in(root / name, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(file.size(), 0x100u);
    Bytes block = file_header_at(file, 0x80);
    ASSERT_EQ(std::memcmp(block.data(), "AcFssFcAJMB\0", 12), 0);
    const std::uint32_t crc = word32(block, 0x68);
    Bytes zeroed = block;
    std::fill(zeroed.begin() + 0x68, zeroed.end(), 0);
    EXPECT_EQ(crc32_ieee(zeroed.data(), zeroed.size()), crc);
    for (std::size_t at : {0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x3C, 0x44, 0x48, 0x4C, 0x64}) {
      EXPECT_EQ(word32(block, at), word32(our_block, at)) << at;
    }
    const std::uint64_t second = word64(block, 0x34);
    ASSERT_LE(second + 0x6C, file.size());
    EXPECT_EQ(file_header_at(file, second), block);
    EXPECT_EQ(Bytes(file.begin() + 0xEC, file.begin() + 0x100), Bytes(ours.begin() + 0xEC, ours.begin() + 0x100));
    ++checked;
  }
  EXPECT_EQ(checked, 5u);
}

// A section name is read to its first zero as UTF-8, each malformed sequence
// standing as U+FFFD.
TEST(Ac18Container, SectionNamesAreReadAsUtf8) {
  Ac18ContainerWriter w(DwgVersion::AC1018, 0, 30);
  ASSERT_FALSE(w.add_section("AcDb:\xC3(Caf\xC3\xA9\xFF", noise18(40, 2), true, 0x7400));
  const Bytes file = w.finish();
  ReadBack r;
  read_back(file, r);
  if (HasFatalFailure()) return;
  ASSERT_EQ(r.header.sections.size(), 1u);
  EXPECT_EQ(r.header.sections[0].name, "AcDb:\uFFFD(Caf\u00E9\uFFFD");
  EXPECT_EQ(r.header.sections[0].page_count, 1);
}

// The match tables the workers keep from one section to the next give each later
// section the pages a fresh table would.
TEST(Ac18Container, SameBytesForAnyNumberOfThreads) {
  const Bytes objects = concat18({noise18(40000, 31), Bytes(100000, 0x20), noise18(70000, 32)});
  const Bytes handles = concat18({noise18(30000, 33), Bytes(50000, 0x41)});
  auto write = [&](unsigned threads) {
    Ac18ContainerWriter w(DwgVersion::AC1018, 0, 30);
    w.set_threads(threads);
    EXPECT_FALSE(w.add_section("AcDb:AcDbObjects", objects, true, 0x7400));
    EXPECT_FALSE(w.add_section("AcDb:Handles", handles, true, 0x7400));
    return w.finish();
  };
  const Bytes first = write(1);
  const Bytes second = write(16);
  EXPECT_EQ(first, second);
  ReadBack r;
  read_back(first, r);
  if (HasFatalFailure()) return;
  EXPECT_EQ(section_bytes(r, "AcDb:AcDbObjects"), objects);
  EXPECT_EQ(section_bytes(r, "AcDb:Handles"), handles);
}

// A written AC1018 file lays its data pages out section after section, header and
// classes first and handles last; the summary information, preview, application
// information and file-dependency pages are stored, the others compressed, and the
// preview's pages are its length rounded up to 32 bytes (32 at least).
TEST(Ac18Container, WrittenFileLaysOutItsSectionsInOrder) {
  struct Expected {
    const char* name;
    bool compressed;
    std::int64_t page_size;  // 0: the preview's own
  };
  const Expected order[] = {
      {"AcDb:Header", true, 0x7400},     {"AcDb:Classes", true, 0x7400},      {"AcDb:SummaryInfo", false, 0x100},
      {"AcDb:Preview", false, 0},        {"AcDb:AppInfo", false, 0x80},       {"AcDb:FileDepList", false, 0x80},
      {"AcDb:RevHistory", true, 0x7400}, {"AcDb:AuxHeader", true, 0x7400},    {"AcDb:AcDbObjects", true, 0x7400},
      {"AcDb:ObjFreeSpace", true, 0x7400}, {"AcDb:Template", true, 0x7400}, {"AcDb:Handles", true, 0x7400},
  };
  for (std::size_t preview_bytes : {std::size_t{0}, std::size_t{37}, std::size_t{300}}) {
    SCOPED_TRACE("preview of " + std::to_string(preview_bytes) + " bytes");
    CadDocument doc = testing::one_line();
    doc.version = DwgVersion::AC1018;
    if (preview_bytes > 0) doc.preview = PreviewImage{PreviewFormat::Bmp, noise18(preview_bytes, 31)};
    auto out = write_dwg_document(doc);
    ASSERT_EQ(out.index(), 0u);
    ReadBack r;
    read_back(std::get<Bytes>(out), r);
    if (HasFatalFailure()) return;
    std::uint64_t previous = 0;
    for (const Expected& e : order) {
      const SectionDescriptor* s = section(r.header, e.name);
      ASSERT_NE(s, nullptr) << e.name;
      EXPECT_EQ(s->compression, e.compressed ? 2 : 1) << e.name;
      const std::int64_t page = e.page_size != 0 ? e.page_size : std::max<std::int64_t>(32, (s->data_size + 31) / 32 * 32);
      EXPECT_EQ(s->page_size, page) << e.name;
      if (s->pages.empty()) continue;  // a section of zeros has no page
      const std::uint64_t at = r.header.pages.at(static_cast<std::uint32_t>(s->pages.front().page_number)).offset;
      EXPECT_GT(at, previous) << e.name;
      previous = at;
    }
    EXPECT_EQ(section(r.header, "AcDb:AcDsPrototype_1b"), nullptr);
  }
}

// The auxiliary header of a written file gives the version's number and the
// maintenance version the file is written with (4 bytes of it from AC1032 on),
// whatever maintenance version the drawing came with.
TEST(Ac18Container, AuxiliaryHeaderNamesTheWrittenVersion) {
  struct Case {
    DwgVersion v;
    std::uint16_t number;
    std::uint32_t maintenance;
    std::size_t size;
  };
  CadDocument doc = testing::one_line();
  doc.maintenance_version = 105;
  for (const Case& c : {Case{DwgVersion::AC1015, 23, 0, 123}, Case{DwgVersion::AC1018, 25, 0, 123},
                        Case{DwgVersion::AC1024, 29, 30, 123}, Case{DwgVersion::AC1027, 31, 29, 123},
                        Case{DwgVersion::AC1032, 33, 4, 129}}) {
    SCOPED_TRACE(std::string(dwg_version_code(c.v)));
    doc.version = c.v;
    auto out = write_dwg_document(doc);
    ASSERT_EQ(out.index(), 0u);
    ReadBack r;
    if (c.v == DwgVersion::AC1015) {
      r.reader.data = std::get<Bytes>(out);
      r.reader.position = 6;
      ASSERT_FALSE(read_r2000_file_header(r.reader, r.header).has_value());
    } else {
      read_back(std::get<Bytes>(out), r);
      if (HasFatalFailure()) return;
    }
    const Bytes aux = section_bytes(r, "AcDb:AuxHeader");
    ASSERT_EQ(aux.size(), c.size);
    EXPECT_EQ(aux[3] | aux[4] << 8, c.number);
    std::uint32_t maintenance = aux[5] | aux[6] << 8;
    if (c.v >= DwgVersion::AC1032) maintenance |= static_cast<std::uint32_t>(aux[7] << 16 | aux[8] << 24);
    EXPECT_EQ(maintenance, c.maintenance);
  }
}

// The auxiliary header's dates are the universal ones where the drawing has them, else
// the local ones, as a day number and the milliseconds after it, each saturated to 32
// bits (a day beyond the range counts its milliseconds from the bound).
TEST(Ac18Container, AuxiliaryHeaderDates) {
  struct Case {
    double local_update, universal_update;
    std::uint32_t day, ms;
  };
  for (const Case& c : {Case{2459001.25, 0.0, 2459001, 21600000}, Case{1.0, 3e9, 0x7FFFFFFF, 0x7FFFFFFF}}) {
    SCOPED_TRACE(c.universal_update);
    CadDocument doc = testing::one_line();
    doc.version = DwgVersion::AC1018;
    doc.header.tdcreate = 2458000.75;
    doc.header.tducreate = 2459000.5;
    doc.header.tdupdate = c.local_update;
    doc.header.tduupdate = c.universal_update;
    const Bytes aux = written_section(doc, "AcDb:AuxHeader");
    ASSERT_EQ(aux.size(), 123u);
    EXPECT_EQ(word32(aux, 63), 2459000u);
    EXPECT_EQ(word32(aux, 67), 43200000u);
    EXPECT_EQ(word32(aux, 71), c.day);
    EXPECT_EQ(word32(aux, 75), c.ms);
  }
}

// The application information: its entry count, the list's name, then three entries,
// each after 16 zero bytes: the version, the comment and the product description,
// which names the same version twice.
TEST(Ac18Container, ApplicationInformationEntries) {
  for (const auto& [v, count] : {std::pair{DwgVersion::AC1018, 2u}, std::pair{DwgVersion::AC1027, 3u}}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    CadDocument doc = testing::one_line();
    doc.version = v;
    const Bytes info = written_section(doc, "AcDb:AppInfo");
    std::size_t at = 0;
    auto rl = [&] {
      EXPECT_LE(at + 4, info.size());
      if (at + 4 > info.size()) return 0u;
      at += 4;
      return word32(info, at - 4);
    };
    // A counted UTF-16 text closed by a zero unit, as ASCII.
    auto text = [&] {
      std::string t;
      if (at + 2 > info.size()) return t;
      const std::size_t units = info[at] | info[at + 1] << 8;
      at += 2;
      for (std::size_t i = 0; i < units && at + 2 <= info.size(); ++i, at += 2) {
        if (info[at] != 0 || info[at + 1] != 0) t.push_back(static_cast<char>(info[at]));
      }
      return t;
    };
    auto zeros = [&] {
      ASSERT_LE(at + 16, info.size());
      EXPECT_TRUE(std::all_of(info.begin() + static_cast<std::ptrdiff_t>(at),
                              info.begin() + static_cast<std::ptrdiff_t>(at + 16), [](std::uint8_t b) { return b == 0; }));
      at += 16;
    };
    EXPECT_EQ(rl(), count);
    EXPECT_EQ(text(), "AppInfoDataList");
    EXPECT_EQ(rl(), 3u);
    zeros();
    const std::string version = text();
    EXPECT_FALSE(version.empty());
    zeros();
    EXPECT_EQ(text(), "Generated by dwgforge");
    zeros();
    EXPECT_EQ(text(), "<ProductInformation name=\"dwgforge\" build_version=\"" + version + "\" registry_version=\"" +
                          version + "\" install_id_string=\"dwgforge\" registry_localeID=\"1033\"/>");
    EXPECT_EQ(at, info.size());
  }
}

// From AC1018 a layer's colour is the colour value with the names of the colour and
// of its book, each when the layer has one; the index word in front is 0.
TEST(Ac18Container, LayerColoursCarryTheirNames) {
  struct Case {
    Handle handle;
    const char* name;
    Color color;
    std::optional<std::string> color_name, book_name;
    std::uint32_t value;
  };
  const Case cases[] = {
      {0x30, "Walls", Color::from_index(5), "RED", "BOOK", 0xC3000005u},
      {0x31, "Roads", Color::from_index(3), std::nullopt, std::nullopt, 0xC3000003u},
      {0x32, "Water", Color::rgb(10, 20, 30), "Lagoon", std::nullopt, 0xC20A141Eu},
  };
  CadDocument doc = testing::one_line();
  for (const Case& c : cases) {
    LayerRecord l;
    l.name = c.name;
    l.handle = c.handle;
    l.color = c.color;
    l.color_name = c.color_name;
    l.book_name = c.book_name;
    doc.layers.insert(l);
  }
  doc.version = DwgVersion::AC1018;
  auto out = write_dwg_document(doc);
  ASSERT_EQ(out.index(), 0u);
  ReadBack r;
  read_back(std::get<Bytes>(out), r);
  if (HasFatalFailure()) return;
  const Bytes objects = section_bytes(r, "AcDb:AcDbObjects");
  const auto map = read_handle_map(section_bytes(r, "AcDb:Handles"), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(map.count(c.handle), 1u);
    const auto at = static_cast<std::size_t>(map.at(c.handle));
    ASSERT_LT(at, objects.size());
    BitReader b(objects.data() + at, objects.size() - at, DwgVersion::AC1018);
    b.read_modular_short();
    ASSERT_EQ(b.read_bitshort(), 51);  // a layer
    b.read_raw_long();
    ASSERT_EQ(b.read_handle().value, c.handle);
    for (std::int16_t size = b.read_bitshort(); size > 0 && !b.failed(); size = b.read_bitshort()) {
      b.read_handle();
      for (std::int16_t i = 0; i < size; ++i) b.read_byte();
    }
    b.read_bitlong();  // reactors
    b.read_bit();      // no extension dictionary
    ASSERT_EQ(b.read_text(), c.name);
    b.read_bit();
    b.read_bitshort();
    b.read_bit();
    b.read_bitshort();  // state
    EXPECT_EQ(b.read_bitshort(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(b.read_bitlong()), c.value);
    const std::uint8_t names = b.read_byte();
    EXPECT_EQ(names, (c.color_name ? 1 : 0) | (c.book_name ? 2 : 0));
    if (c.color_name) EXPECT_EQ(b.read_text(), *c.color_name);
    if (c.book_name) EXPECT_EQ(b.read_text(), *c.book_name);
    EXPECT_FALSE(b.failed());
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
