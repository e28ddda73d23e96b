/*
 * Checks the header reader by feeding it small in-memory files and comparing either the decoded
 * fields or the exact error text. Most files come from the test writer, which also reports where
 * the stage records, tile index and codestream box begin. Tests patch bytes at those offsets and
 * pass the result through Read or ErrorOf. A patch has to keep everything the reader checks
 * earlier valid, or another message comes back first. The last test goes further and hands
 * surviving headers to the window reader to decode rows from damaged data.
 */
#include "header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "testing/ecw_writer.h"
#include "window_reader.h"

namespace lumetra::tilewave {
namespace {

using testing::Container;
using testing::EcwWriteOptions;

// Box layout of the test writer: a 16-byte signature box, then `ecwh` at 16 whose
// `ihdr` payload starts at 32.
constexpr size_t kIhdrPayload = 32;

// The container argument overrides whatever o.container held, so callers set only the other
// options. With no further arguments the result is a 48 by 40 image with one band, the size whose
// derived values the tests below rely on.
std::vector<uint8_t> Make(Container container, EcwWriteOptions o = {}, uint32_t w = 48, uint32_t h = 40,
                          uint32_t bands = 1) {
  o.container = container;
  return testing::WriteEcw(testing::SyntheticImage(w, h, bands), o).bytes;
}

Result<CodestreamHeader> Read(const std::vector<uint8_t>& bytes) {
  return ReadCodestreamHeader(FileSource::FromBytes(bytes));
}

// A file that is read without error yields "(accepted)" instead of an empty string, so a refusal
// that fails to happen shows up clearly in the mismatch.
std::string ErrorOf(const std::vector<uint8_t>& bytes) {
  auto r = Read(bytes);
  return r ? std::string("(accepted)") : r.message();
}

// Overwrites four bytes in place, most significant first: 48 becomes 00 00 00 30. The vector is
// not grown, so at + 4 must not exceed its size.
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Only the low 16 bits of v are stored. As with PutBe32, both bytes must already exist.
void PutBe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// The inputs pass from too short, through wrong leading bytes, to a right start with too little
// behind it. The 3-byte input starts like a classic file and still counts as too short, so length
// is judged before content.
TEST(Header, Recognition) {
  EXPECT_EQ(ErrorOf({0x65, 1, 0}), "file too short to be ECW");
  EXPECT_EQ(ErrorOf({0x50, 0x4B, 3, 4, 0, 0}), "not an ECW file");
  EXPECT_EQ(ErrorOf({0, 0, 0, 0x0C, 0, 0, 0, 0}), "not an ECW file");
  std::vector<uint8_t> classic(21, 0);
  classic[0] = 0x65;
  classic[1] = 1;
  // The last fixed field patched in these tests, at byte 20, is two bytes long, so 21 bytes cut it
  // in half. The zero stage count and tile size in this buffer go unreported because the length
  // check comes first.
  EXPECT_EQ(ErrorOf(classic), "truncated header");
  classic.resize(88);
  // Version 2 carries the georeference as well, so 88 bytes are still too few for it. With the
  // same length, version 3 is reported as unsupported and not as truncated.
  classic[1] = 2;
  EXPECT_EQ(ErrorOf(classic), "truncated header");
  classic[1] = 3;
  EXPECT_EQ(ErrorOf(classic), "unsupported ECW version 3");
  EXPECT_EQ(Read(classic).kind(), ErrorKind::Unsupported);
}

TEST(Header, ClassicVersions) {
  auto v1 = Read(Make(Container::Classic1));
  ASSERT_TRUE(v1) << v1.message();
  EXPECT_EQ(v1->version, 1);
  EXPECT_EQ(v1->datum, "RAW");
  EXPECT_EQ(v1->projection, "RAW");
  EXPECT_EQ(v1->cell_size_x, 1);
  EXPECT_EQ(v1->cell_size_y, 1);
  EXPECT_EQ(v1->target_ratio, 1);
  EXPECT_EQ(v1->units, 0);
  // Each stage halves the one above it: 48 by 40 gives grids of 24, 12 and 6 columns. Index 2 is
  // therefore the finest stage, with 24 columns, and index 0 the coarsest.
  EXPECT_EQ(v1->stage_count, 3);
  EXPECT_EQ(v1->stages[2].width, 24u);
  EXPECT_EQ(v1->stages[0].blocks_across, 1u);

  EcwWriteOptions o;
  o.datum = "WGS84";
  // Sixteen characters fill the name field completely, leaving no NUL, so the reader must stop at
  // the field's end.
  o.projection = std::string("ABCDEFGHIJKLMNOP");
  o.cell_x = 0.5;
  o.cell_y = -0.25;
  o.origin_x = 1234567.25;
  o.origin_y = -7;
  std::vector<uint8_t> bytes = Make(Container::Classic2, o);
  auto v2 = Read(bytes);
  ASSERT_TRUE(v2) << v2.message();
  EXPECT_EQ(v2->datum, "WGS84");
  EXPECT_EQ(v2->projection, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(v2->cell_size_y, -0.25);
  EXPECT_EQ(v2->origin_x, 1234567.25);
  // Patches the datum, which held "WGS84" from byte 57. The NUL at byte 60 replaces the '8', so
  // the '4' left behind at byte 61 must not appear in the result.
  bytes[57] = 'A';
  bytes[58] = 0xFF;
  bytes[59] = 'B';
  bytes[60] = 0;
  // The literal is split before the B because a hex escape takes in every hex digit that follows,
  // and \xBDB would be read as one escape.
  EXPECT_EQ(Read(bytes)->datum, "A\xEF\xBF\xBD" "B");
}

// One way to spoil a valid file. The callback receives the bytes to change and the writer's record
// of the file, whose offsets describe the file before the change; message is compared in full, not
// as a substring.
struct Mutation {
  const char* name;
  Container container;
  std::function<void(std::vector<uint8_t>&, const testing::EcwFile&)> mutate;
  const char* message;
};

class Malformed : public ::testing::TestWithParam<Mutation> {};

TEST_P(Malformed, RefusedWithItsMessage) {
  const Mutation& m = GetParam();
  EcwWriteOptions o;
  o.container = m.container;
  // Selects the directory form that DirectoryEntry can address, with 8 bytes per entry after a
  // 4-byte length and an encoding byte.
  o.directory_encoding = 1;
  testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(48, 40, 1), o);
  std::vector<uint8_t> bytes = file.bytes;
  m.mutate(bytes, file);
  EXPECT_EQ(ErrorOf(bytes), m.message);
}

// Raw directory entry k of a classic file: four little-endian words.
size_t DirectoryEntry(const testing::EcwFile& f, size_t k) { return f.tile_index_offset + 4 + 1 + 8 * k; }

// With one band a stage record takes 13 bytes: an index byte, 4 bytes of width, 4 of height and 4
// for the band. Record s thus has its width at 13 * s + 1 and its height at 13 * s + 5; a case
// with more bands would need another stride. The lambda at the end turns each name into a test
// name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    ::testing::Values(
        Mutation{"colour", Container::Classic1, [](auto& b, auto&) { b[3] = 5; }, "unknown colour model 5"},
        Mutation{"zero_stages", Container::Classic1, [](auto& b, auto&) { b[4] = 0; }, "stage count is zero"},
        Mutation{"subbands", Container::Classic1, [](auto& b, auto&) { b[5] = 3; }, "subbands per stage is not 4"},
        Mutation{"divisor", Container::Classic1, [](auto& b, auto&) { PutBe16(b, 16, 0); },
                 "zero band count, divisor or tile size"},
        Mutation{"stage_index", Container::Classic1, [](auto& b, auto& f) { b[f.stage_records_offset] = 1; },
                 "stage record has the wrong index"},
        Mutation{"stage_as_wide", Container::Classic1,
                 [](auto& b, auto& f) { PutBe32(b, f.stage_records_offset + 2 * 13 + 1, 48); },
                 "stage grid not smaller than the image"},
        Mutation{"stage_zero", Container::Classic1, [](auto& b, auto& f) { PutBe32(b, f.stage_records_offset + 1, 0); },
                 "stage grid has zero size"},
        Mutation{"yuv_two_bands", Container::Classic1, [](auto& b, auto&) { b[3] = 2; },
                 "YCbCr image with fewer than 3 bands"},
        Mutation{"stages_hostile", Container::Classic1,
                 [](auto& b, auto&) {
                   // 255 stages of 65535 bands would need 255 * (9 + 4 * 65535) bytes, about 67
                   // MB, so the reader has to compare that with the file size before it allocates
                   // records.
                   b[4] = 255;
                   PutBe16(b, 14, 65535);
                 },
                 "stage records do not fit in the file"},
        Mutation{"many_tiles", Container::Classic1,
                 [](auto& b, auto& f) {
                   // The image size is raised along with the grids, since a grid as large as the
                   // image is refused earlier with a different message. With 1 by 1 tiles the
                   // finest stage alone then calls for nearly 2^62 tiles.
                   PutBe32(b, 6, 0xFFFFFFF0u);
                   PutBe32(b, 10, 0xFFFFFFF0u);
                   PutBe16(b, 18, 1);
                   PutBe16(b, 20, 1);
                   for (uint32_t s = 0; s < 3; ++s) {  // 2^29, 2^30, 2^31 - 1: each half the next
                     const uint32_t grid = s < 2 ? 0x20000000u << s : 0x7FFFFFFFu;
                     PutBe32(b, f.stage_records_offset + 13 * s + 1, grid);
                     PutBe32(b, f.stage_records_offset + 13 * s + 5, grid);
                   }
                 },
                 "implausibly many tiles for the file size"},
        // One byte of the width changed: the grids no longer add up to the image,
        // and nothing may be sized from that width.
        Mutation{"width_beyond_grids", Container::Classic1, [](auto& b, auto&) { PutBe32(b, 6, 2097671); },
                 "stage grids do not match the image size"},
        Mutation{"height_beyond_grids", Container::Box,
                 [](auto& b, auto& f) { PutBe32(b, f.stage_records_offset + 13 * 1 + 5, 3); },
                 "stage grids do not match the image size"},
        Mutation{"no_directory", Container::Classic1, [](auto& b, auto& f) { b.resize(f.tile_index_offset + 3); },
                 "missing tile directory"},
        Mutation{"directory_zero", Container::Classic1, [](auto& b, auto& f) { PutBe32(b, f.tile_index_offset, 0); },
                 "bad tile directory length"},
        Mutation{"directory_long", Container::Classic1,
                 [](auto& b, auto& f) { PutBe32(b, f.tile_index_offset, static_cast<uint32_t>(b.size())); },
                 "bad tile directory length"},
        Mutation{"directory_order", Container::Classic1,
                 [](auto& b, auto& f) {
                   // The low byte falls from 10 at entry 1 to 5 at entry 2. The loop runs up to
                   // and including tile_count because the directory holds one more offset than
                   // there are tiles.
                   b[DirectoryEntry(f, 1)] = 10;
                   b[DirectoryEntry(f, 2)] = 5;
                   for (size_t k = 3; k <= f.tile_count; ++k) b[DirectoryEntry(f, k)] = 5, b[DirectoryEntry(f, k) + 1] = 0;
                 },
                 "tile directory is not non-decreasing"},
        Mutation{"directory_past_end", Container::Classic1,
                 [](auto& b, auto& f) { b[DirectoryEntry(f, f.tile_count) + 3] = 0x10; },
                 "tile data extends beyond end of file"},
        Mutation{"directory_encoding", Container::Classic1, [](auto& b, auto& f) { b[f.tile_index_offset + 4] = 9; },
                 "unknown stream encoding 9"},
        Mutation{"box_length_4", Container::Box, [](auto& b, auto&) { PutBe32(b, 16, 4); }, "invalid box length"},
        Mutation{"box_past_end", Container::Box, [](auto& b, auto& f) { PutBe32(b, f.ecwc_offset, 0x7FFFFFFF); },
                 "invalid box length"},
        Mutation{"large_box_short", Container::Box,
                 [](auto& b, auto&) {
                   // A length of 1 announces a 64-bit length after the box type, which makes a
                   // 16-byte box header. Only 10 bytes are present, yet that is more than the 7
                   // stray bytes a reader may ignore.
                   const std::vector<uint8_t> tail = {0, 0, 0, 1, 'x', 'x', 'x', 'x', 0, 0};
                   b.insert(b.end(), tail.begin(), tail.end());
                 },
                 "truncated large box header"},
        Mutation{"ihdr_outside", Container::Box, [](auto& b, auto&) { std::memcpy(&b[20], "free", 4); },
                 "missing ihdr box"},
        Mutation{"ihdr_short", Container::Box,
                 [](auto& b, auto&) {
                   // Both enclosing lengths shrink by one, ecwh from 38 to 37 and ihdr from 30 to
                   // 29, and the last payload byte is removed. The boxes that follow still start
                   // where the lengths say, so only the 21-byte payload is at fault.
                   PutBe32(b, 16, 8 + 8 + 21);
                   PutBe32(b, 24, 8 + 21);
                   b.erase(b.begin() + kIhdrPayload + 21);
                 },
                 "ihdr box too short"},
        Mutation{"no_ecwc", Container::Box, [](auto& b, auto& f) { std::memcpy(&b[f.ecwc_offset + 4], "ecwx", 4); },
                 "missing ecwc box"},
        Mutation{"box_zero_bands", Container::Box, [](auto& b, auto&) { PutBe16(b, kIhdrPayload + 11, 0); },
                 "zero stage count, band count or tile size"},
        Mutation{"box_colour", Container::Box, [](auto& b, auto&) { b[kIhdrPayload + 2] = 9; }, "unknown colour model 9"},
        Mutation{"box_stages_hostile", Container::Box, [](auto& b, auto&) { b[kIhdrPayload + 13] = 200; },
                 "stage records do not fit in the file"},
        Mutation{"index_encoding", Container::Box,
                 [](auto& b, auto& f) { b[f.tile_index_offset - 1] = 2; },
                 "unsupported tile index encoding 2"},
        Mutation{"table_too_big", Container::Box,
                 [](auto& b, auto&) {
                   // Tiles of 1 by 1 give the 24 by 20 finest stage 480 tiles, and at 12 bytes
                   // each its part of the table alone needs 5760 bytes.
                   PutBe16(b, kIhdrPayload + 15, 1);
                   PutBe16(b, kIhdrPayload + 17, 1);
                 },
                 "tile table does not fit in the codestream box"},
        Mutation{"tile_outside", Container::Box,
                 [](auto& b, auto& f) {
                   // Byte 7 is the top byte of the 8-byte offset, so each offset becomes at least
                   // 2^56. All entries are patched because a tile without data may have any offset
                   // and would not trigger the error.
                   for (size_t k = 0; k < f.tile_count; ++k) b[f.tile_index_offset + 12 * k + 7] = 0x01;
                 },
                 "tile lies outside the file"},
        Mutation{"truncated_codestream", Container::Box,
                 [](auto& b, auto& f) {
                   // The box length is lowered to match the shortened file. Otherwise the box walk
                   // would stop at "invalid box length" before the codestream header was read. The
                   // cut also removes the index encoding byte, which lies just before the tile
                   // index.
                   PutBe32(b, f.ecwc_offset, static_cast<uint32_t>(f.tile_index_offset - 3 - f.ecwc_offset));
                   b.resize(f.tile_index_offset - 3);
                 },
                 "truncated codestream header"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Header, BoxEdgeCases) {
  testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(48, 40, 1), EcwWriteOptions{});
  auto plain = Read(file.bytes);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->version, 3);
  EXPECT_EQ(plain->cell_size_x, 1);
  EXPECT_EQ(plain->cell_size_y, -1);
  EXPECT_EQ(plain->units, 1);
  EXPECT_EQ(plain->projection, "RAW");
  EXPECT_EQ(plain->datum, "");

  // A last box of length 0 runs to the end; fewer than 8 trailing bytes are ignored.
  std::vector<uint8_t> b = file.bytes;
  PutBe32(b, file.ecwc_offset, 0);
  b.insert(b.end(), {1, 2, 3});
  EXPECT_TRUE(Read(b));
  std::vector<uint8_t> t = file.bytes;
  // Seven bytes is the longest tail that can be ignored, as eight could already be a box header.
  // Unlike the three bytes above, which the open-ended last box takes in, these lie outside any
  // box.
  t.insert(t.end(), {1, 2, 3, 4, 5, 6, 7});
  EXPECT_TRUE(Read(t));

  // An empty tile may have any offset.
  std::vector<uint8_t> e = file.bytes;
  // A table entry is an 8-byte offset followed by a 4-byte length. The offsets become huge while
  // the lengths become zero, the opposite of the tile_outside case, where tiles with data are
  // refused.
  for (size_t k = 0; k < file.tile_count; ++k) {
    std::memset(&e[file.tile_index_offset + 12 * k], 0xEE, 8);
    std::memset(&e[file.tile_index_offset + 12 * k + 8], 0, 4);
  }
  EXPECT_TRUE(Read(e));
}

// Inside the header superbox only the first `ihdr` counts, yet every later
// sub-box still has its length checked.
TEST(Header, LaterSubBoxesOfTheHeaderSuperbox) {
  const std::vector<uint8_t> file = Make(Container::Box);
  // The signature box, the ecwh box header, the ihdr box header and the 22-byte payload add up to
  // 54, where the next top-level box begins.
  const size_t ecwh_end = 16 + 8 + 8 + 22;
  std::vector<uint8_t> second(file.begin() + 24, file.begin() + ecwh_end);  // a copy of the ihdr
  PutBe32(second, 8 + 7, 4096);  // another width
  std::vector<uint8_t> two = file;
  two.insert(two.begin() + ecwh_end, second.begin(), second.end());
  // The superbox grows from 38 to 68 bytes to take in the 30-byte copy. Without this the copy
  // would stand after the superbox and the test would no longer cover sub-boxes.
  PutBe32(two, 16, static_cast<uint32_t>(ecwh_end - 16 + second.size()));
  auto h = Read(two);
  ASSERT_TRUE(h) << h.message();
  EXPECT_EQ(h->width, 48u);

  std::vector<uint8_t> bad = file;
  const std::vector<uint8_t> tiny = {0, 0, 0, 4, 'f', 'r', 'e', 'e'};
  bad.insert(bad.begin() + ecwh_end, tiny.begin(), tiny.end());
  // The superbox length is made correct, 38 + 8 = 46, so the fault lies in the sub-box alone: its
  // length of 4 is less than its own 8-byte header.
  PutBe32(bad, 16, static_cast<uint32_t>(ecwh_end - 16 + tiny.size()));
  EXPECT_EQ(ErrorOf(bad), "invalid box length");
}

TEST(Header, GeoTags) {
  EcwWriteOptions o;
  testing::SetTestGeoreference(o);
  auto h = Read(Make(Container::Box, o));
  ASSERT_TRUE(h) << h.message();
  EXPECT_EQ(h->cell_size_x, 0.5);
  EXPECT_EQ(h->cell_size_y, -0.5);
  EXPECT_EQ(h->origin_x, 500000);
  EXPECT_EQ(h->origin_y, 4000000);
  EXPECT_EQ(h->projection, "EPSG:32632");
  EXPECT_EQ(h->units, 1);

  // Every complete key counts whatever the directory header says, and a key
  // whose value lies in another tag gives no code.
  {
    std::vector<uint8_t> bytes = Make(Container::Box, o);
    const uint8_t key[] = {0x00, 0x0C, 0, 0, 1, 0, 0x78, 0x7F};  // 3072, in the key itself, 1 value, 32632
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(key), std::end(key));
    ASSERT_NE(at, bytes.end());
    const size_t k = static_cast<size_t>(at - bytes.begin());
    // The key found is the second one. The 8-byte directory header therefore starts at k - 16, and
    // its key count, the last of four 16-bit fields, at k - 10.
    bytes[k - 8 - 2] = 0;  // the header's key count (two keys written)
    h = Read(bytes);
    ASSERT_TRUE(h) << h.message();
    EXPECT_EQ(h->projection, "EPSG:32632");
    // Bytes 2 and 3 of a key name the tag that holds its value, 0 meaning the key itself. 0x87B1
    // is 34737, so 32632 must now be taken as a position in that tag and not as a code.
    bytes[k + 2] = 0xB1, bytes[k + 3] = 0x87;  // its value in GeoAsciiParams instead
    h = Read(bytes);
    ASSERT_TRUE(h) << h.message();
    EXPECT_FALSE(h->epsg);
    EXPECT_EQ(h->projection, "RAW");
  }

  o.epsg = 32767;  // user-defined: no code
  o.geographic = true;
  h = Read(Make(Container::Box, o));
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->epsg);
  EXPECT_EQ(h->projection, "RAW");
  EXPECT_EQ(h->units, 2);

  // A record longer than the box ends the scan; what came before stands.
  o.epsg = 4326;
  std::vector<uint8_t> bytes = Make(Container::Box, o);
  const size_t gtif = 16 + 38;
  // The first record has a 6-byte head, a 2-byte tag and a 4-byte length, and 24 bytes of data.
  // Its cell size survives the damage, while the origin stays at its default of 0 because the scan
  // stops at the second record.
  const size_t second_record = gtif + 8 + 5 + 6 + 24;
  PutBe32(bytes, second_record + 2, 100000);
  h = Read(bytes);
  ASSERT_TRUE(h) << h.message();
  EXPECT_EQ(h->cell_size_x, 0.5);
  EXPECT_EQ(h->origin_x, 0);
  EXPECT_FALSE(h->epsg);
}

TEST(Header, EqualDirectoryOffsetsMeanEmptyTiles) {
  EcwWriteOptions o;
  o.container = Container::Classic1;
  testing::EcwFile f = testing::WriteEcw(testing::SyntheticImage(48, 40, 1), o);
  // Includes the final offset, so that the last tile also has equal start and end. That extra
  // entry does not make tile_count a valid index, as the last check shows.
  for (size_t k = 0; k <= f.tile_count; ++k)
    std::memset(&f.bytes[f.tile_index_offset + 4 + 1 + 8 * k], 0, 8);
  auto h = Read(f.bytes);
  ASSERT_TRUE(h) << h.message();
  EXPECT_EQ(h->Tile(0)->bytes, 0u);
  EXPECT_EQ(h->Tile(f.tile_count).message(), "tile index out of range");
}

// Truncations and random corruption of valid files never crash the reader or the
// decoder: each ends in a header error, a decode error or a picture.
TEST(Header, DamagedFilesEndInErrors) {
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(11);
  for (Container c : {Container::Classic2, Container::Box}) {
    EcwWriteOptions o;
    o.block_width = 16;
    o.block_height = 16;
    o.empty_zero_tiles = false;
    const std::vector<uint8_t> good = Make(c, o, 40, 36, 3);
    std::vector<std::vector<uint8_t>> damaged;
    // The step keeps this to at most 150 prefixes whatever the file size; 3000 bytes give a step
    // of 21 and 143 prefixes. The first is empty and the full file is never among them.
    for (size_t n = 0; n < good.size(); n += 1 + good.size() / 150) damaged.emplace_back(good.begin(), good.begin() + n);
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> b = good;
      // Changes one to four bytes. A write may hit the same place twice or store the value already
      // there, so some copies can remain valid and a successful read is no failure.
      for (int k = 0; k < 1 + i % 4; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
      damaged.push_back(std::move(b));
    }
    for (const auto& bytes : damaged) {
      auto h = Read(bytes);
      if (!h) {
        EXPECT_FALSE(h.message().empty());
        continue;
      }
      // A damaged size field can still pass the header checks; this bounds the window that is
      // opened. Output is limited to 64 by 64, which the row buffer below matches at 3 bytes per
      // pixel.
      if (h->width > 4096 || h->height > 4096) continue;
      auto reader = OpenWindowReader(*h, 0, 0, h->width, h->height, std::min(h->width, 64u),
                                     std::min(h->height, 64u), 0, std::min(h->height, 64u));
      if (!reader) continue;
      std::vector<uint8_t> row(64 * 3);
      // A row that fails to decode ends this file quietly, since a decode error is an accepted
      // outcome here.
      for (uint32_t r = 0; r < std::min(h->height, 64u); ++r)
        if (!ReadOutputRow(*reader, row.data(), row.size())) break;
    }
  }
}

}  // namespace
}  // namespace lumetra::tilewave
