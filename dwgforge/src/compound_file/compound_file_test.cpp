#include "compound_file/compound_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_reader.h"

namespace dwgforge {
namespace {

using Bytes = std::vector<std::uint8_t>;
using lumetra::base::LoadLE;

Bytes bytes_of_compound_file(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

CompoundStream stream(const std::string& name, const Bytes& data) {
  CompoundStream s;
  s.name = name;
  s.content = binary_records_from_bytes(data);
  return s;
}

CompoundStorage storage(const std::string& name, std::vector<CompoundEntry> entries) {
  CompoundStorage s;
  s.name = name;
  s.entries = std::move(entries);
  return s;
}

StructuredStoragePayload payload_of(CompoundStorage root) {
  StructuredStoragePayload p;
  p.compound_file = CompoundFile{};
  p.compound_file->root = std::move(root);
  return p;
}

// Directory entry `i` of a file this writer made (its directory sectors follow each
// other).
const std::uint8_t* entry(const Bytes& file, std::size_t i) {
  const std::uint32_t first = LoadLE<std::uint32_t>(file.data() + 48);
  return file.data() + (std::size_t{first} + 1) * 512 + 128 * i;
}

std::u16string entry_name(const std::uint8_t* e) {
  std::u16string s;
  for (std::size_t k = 0; k + 2 < LoadLE<std::uint16_t>(e + 64); k += 2) s.push_back(LoadLE<std::uint16_t>(e + k));
  return s;
}

TEST(CompoundFile, BinaryRecordsCutAt4096AndJoinInSequenceOrder) {
  EXPECT_TRUE(binary_records_from_bytes({}).empty());
  const Bytes data = bytes_of_compound_file(9000, 3);
  const std::vector<BinaryRecord> records = binary_records_from_bytes(data);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].sequence, 2u);
  EXPECT_EQ(records[2].data.size(), 9000u - 8192u);
  EXPECT_EQ(concat_binary_records(records), data);
  // Ascending sequence, equal numbers in list order.
  EXPECT_EQ(concat_binary_records({{2, {9}}, {1, {1}}, {2, {8}}, {0, {5}}}), (Bytes{5, 1, 9, 8}));
}

TEST(CompoundFile, InputWithoutACompoundFileIsKeptWhole) {
  const StructuredStoragePayload empty = CompoundFile::from_bytes({});
  EXPECT_FALSE(empty.compound_file);
  EXPECT_TRUE(empty.leading_records.empty());

  const Bytes eight = bytes_of_compound_file(8, 1);
  const StructuredStoragePayload p = CompoundFile::from_bytes(eight);
  EXPECT_FALSE(p.compound_file);
  EXPECT_EQ(concat_binary_records(p.leading_records), eight);
  EXPECT_EQ(CompoundFile::to_bytes(p), eight);

  // A signature with a header that cannot be a compound file.
  Bytes bad = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  bad.resize(600, 0);
  bad[30] = 8;
  EXPECT_FALSE(CompoundFile::from_bytes(bad).compound_file);
  EXPECT_EQ(CompoundFile::to_bytes(CompoundFile::from_bytes(bad)), bad);
}

TEST(CompoundFile, TreeAndBytesAroundItComeBack) {
  CompoundStream small = stream("Small", bytes_of_compound_file(4095, 1));
  small.class_id[3] = 7;
  small.state_bits = 0x11;
  small.creation_time = 0x01D2000000000001ull;
  small.modified_time = 0x01D2000000000002ull;
  // Children in sibling order, the order a reader finds them in.
  CompoundStorage inner = storage("Inner", {{stream("Empty", {})}, {stream("Large", bytes_of_compound_file(4096, 2))}});
  inner.class_id[0] = 0xAB;
  StructuredStoragePayload p = payload_of(storage("Root Entry", {{stream("\x01Ole", bytes_of_compound_file(20, 5))}, {inner}, {small}}));
  p.compound_file->minor_version = 0x21;
  p.compound_file->transaction_signature = 77;
  p.leading_records = binary_records_from_bytes(Bytes{1, 2, 3});
  p.trailing_records = binary_records_from_bytes(Bytes{9, 9});

  const Bytes written = CompoundFile::to_bytes(p);
  const StructuredStoragePayload back = CompoundFile::from_bytes(written);
  ASSERT_TRUE(back.compound_file);
  EXPECT_EQ(concat_binary_records(back.leading_records), (Bytes{1, 2, 3}));
  EXPECT_EQ(concat_binary_records(back.trailing_records), (Bytes{9, 9}));
  EXPECT_EQ(back.compound_file->root, p.compound_file->root);
  EXPECT_EQ(back.compound_file->minor_version, 0x21);
  EXPECT_EQ(back.compound_file->transaction_signature, 77u);
  EXPECT_EQ(CompoundFile::to_bytes(back), written);

  // 4095 bytes go to the mini stream (root size = 64 mini sectors), 4096 to sectors.
  const Bytes file(written.begin() + 3, written.end() - 2);
  EXPECT_EQ(LoadLE<std::uint16_t>(file.data() + 26), 3);
  EXPECT_EQ(LoadLE<std::uint64_t>(entry(file, 0) + 120), 4096u + 64u);
  EXPECT_EQ(LoadLE<std::uint32_t>(entry(file, 1) + 116), 0u);  // "\x01Ole" at mini sector 0
  EXPECT_EQ(LoadLE<std::uint32_t>(entry(file, 5) + 116), 1u);  // "Small" after it
  EXPECT_EQ(LoadLE<std::uint32_t>(entry(file, 4) + 116), 0u);  // "Large" in the first sector
  EXPECT_EQ(LoadLE<std::uint32_t>(entry(file, 3) + 116), 0xFFFFFFFEu);  // empty
  EXPECT_EQ(LoadLE<std::uint32_t>(entry(file, 2) + 116), 0xFFFFFFFEu);  // a storage
}

TEST(CompoundFile, NamesSortByLengthThenUpperCase) {
  using compound_file::compare_entry_names;
  EXPECT_LT(compare_entry_names("A", "B"), 0);
  EXPECT_LT(compare_entry_names("B", "aa"), 0);
  EXPECT_EQ(compare_entry_names("abc", "ABC"), 0);
  EXPECT_LT(compare_entry_names("ab", "abc"), 0);

  // Three children: the middle name is the black root, the two others red.
  const Bytes three = CompoundFile::to_bytes(
      payload_of(storage("R", {{stream("B", {1})}, {stream("aa", {2})}, {stream("A", {3})}})));
  const std::uint8_t* root = entry(three, 0);
  const std::uint32_t child = LoadLE<std::uint32_t>(root + 76);
  ASSERT_EQ(child, 1u);
  EXPECT_EQ(entry_name(entry(three, child)), u"B");
  EXPECT_EQ(entry(three, child)[67], 1);
  EXPECT_EQ(entry_name(entry(three, LoadLE<std::uint32_t>(entry(three, 1) + 68))), u"A");
  EXPECT_EQ(entry_name(entry(three, LoadLE<std::uint32_t>(entry(three, 1) + 72))), u"aa");
  EXPECT_EQ(entry(three, 2)[67], 0);
  EXPECT_EQ(entry(three, 3)[67], 0);
  // The entry order survives the tree.
  const StructuredStoragePayload back = CompoundFile::from_bytes(three);
  ASSERT_TRUE(back.compound_file);
  ASSERT_EQ(back.compound_file->root.entries.size(), 3u);

  const Bytes one = CompoundFile::to_bytes(payload_of(storage("R", {{stream("only", {1})}})));
  EXPECT_EQ(entry(one, 1)[67], 1);
}

TEST(CompoundFile, LongNamesAreCutAndAnEmptyRootNameReadsAsRootEntry) {
  const std::string forty(40, 'n');
  const Bytes file = CompoundFile::to_bytes(payload_of(storage("", {{stream(forty, {1, 2})}})));
  EXPECT_EQ(LoadLE<std::uint16_t>(entry(file, 1) + 64), 64);
  EXPECT_EQ(LoadLE<std::uint16_t>(entry(file, 0) + 64), 2);
  const StructuredStoragePayload back = CompoundFile::from_bytes(file);
  ASSERT_TRUE(back.compound_file);
  EXPECT_EQ(back.compound_file->root.name, "Root Entry");
  EXPECT_EQ(std::get<CompoundStream>(back.compound_file->root.entries[0].value).name, std::string(31, 'n'));
}

// A file made by hand: the header of 2^shift-byte sectors with sector 0 as the FAT and
// the directory from sector 1, no mini FAT and no DIFAT sectors, then `sectors`
// zeroed sectors, every FAT entry free but the FAT's own. The callers fill in the rest.
struct HandMadeFile {
  Bytes f;
  std::size_t sector;
  HandMadeFile(int shift, std::size_t sectors) : f((sectors + 1) << shift, 0), sector(std::size_t{1} << shift) {
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(f.data(), sig, 8);
    put16(24, 0x3E);
    put16(26, shift == 12 ? 4 : 3);
    put16(30, static_cast<std::uint16_t>(shift));
    put16(32, 6);
    put32(44, 1);
    put32(48, 1);
    put32(56, 4096);
    put32(60, 0xFFFFFFFE);
    put32(68, 0xFFFFFFFE);
    put32(76, 0);
    for (std::size_t i = 1; i < 109; ++i) put32(76 + 4 * i, 0xFFFFFFFF);
    for (std::uint32_t n = 0; n < sector / 4; ++n) fat(n, 0xFFFFFFFF);
    fat(0, 0xFFFFFFFD);
  }
  void put16(std::size_t at, std::uint16_t v) { lumetra::base::StoreLE(f.data() + at, v); }
  void put32(std::size_t at, std::uint32_t v) { lumetra::base::StoreLE(f.data() + at, v); }
  void put64(std::size_t at, std::uint64_t v) { lumetra::base::StoreLE(f.data() + at, v); }
  void fat(std::uint32_t n, std::uint32_t next) { put32(sector + 4 * std::size_t{n}, next); }
};

// A file made by hand in the given sector size: sector 0 the FAT, sector 1 the
// directory (root and one stream), the stream in sectors 2 and 3.
Bytes hand_made(int shift, std::uint32_t after_second) {
  HandMadeFile h(shift, 4);
  const std::size_t sector = h.sector;
  Bytes& f = h.f;
  auto put16 = [&](std::size_t at, std::uint16_t v) { h.put16(at, v); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { h.put32(at, v); };
  put32(52, 5);
  h.fat(1, 0xFFFFFFFE);
  h.fat(2, 3);
  h.fat(3, after_second);
  const std::size_t dir = 2 * sector;
  auto name = [&](std::size_t at, const char* n) {
    std::size_t k = 0;
    for (; n[k]; ++k) put16(at + 2 * k, static_cast<std::uint8_t>(n[k]));
    put16(at + 64, static_cast<std::uint16_t>(2 * k + 2));
  };
  name(dir, "Root Entry");
  f[dir + 66] = 5;
  put32(dir + 68, 0xFFFFFFFF);
  put32(dir + 72, 0xFFFFFFFF);
  put32(dir + 76, 1);
  put32(dir + 116, 0xFFFFFFFE);
  name(dir + 128, "Data");
  f[dir + 128 + 66] = 2;
  put32(dir + 128 + 68, 0xFFFFFFFF);
  put32(dir + 128 + 72, 0xFFFFFFFF);
  put32(dir + 128 + 76, 0xFFFFFFFF);
  put32(dir + 128 + 116, 2);
  put32(dir + 128 + 120, static_cast<std::uint32_t>(sector + 100 + 4096));
  for (std::size_t i = 3 * sector; i < 5 * sector; ++i) f[i] = static_cast<std::uint8_t>(i / sector);
  return f;
}

TEST(CompoundFile, Version4IsReadAndWrittenAsVersion3) {
  const Bytes v4 = hand_made(12, 0xFFFFFFFE);
  const StructuredStoragePayload p = CompoundFile::from_bytes(v4);
  ASSERT_TRUE(p.compound_file);
  EXPECT_EQ(p.compound_file->major_version, 4);
  EXPECT_EQ(p.compound_file->transaction_signature, 5u);
  const auto& data = std::get<CompoundStream>(p.compound_file->root.entries.at(0).value);
  const Bytes content = compound_file::stream_bytes(data);
  ASSERT_EQ(content.size(), 8192u);  // the chain ends before the entry's size
  EXPECT_EQ(content[0], 3);
  EXPECT_EQ(content[4096], 4);
  EXPECT_TRUE(p.trailing_records.empty());

  const Bytes v3 = CompoundFile::to_bytes(p);
  EXPECT_EQ(LoadLE<std::uint16_t>(v3.data() + 26), 3);
  EXPECT_EQ(LoadLE<std::uint16_t>(v3.data() + 30), 9);
  const StructuredStoragePayload back = CompoundFile::from_bytes(v3);
  ASSERT_TRUE(back.compound_file);
  EXPECT_EQ(back.compound_file->root, p.compound_file->root);
  EXPECT_EQ(back.compound_file->minor_version, 0x3E);
  EXPECT_EQ(back.compound_file->transaction_signature, 5u);
}

TEST(CompoundFile, DamagedChainsAndTruncationsNeverFailTheRead) {
  // A chain that loops back to its first sector returns each sector once.
  const StructuredStoragePayload loop = CompoundFile::from_bytes(hand_made(9, 2));
  ASSERT_TRUE(loop.compound_file);
  EXPECT_EQ(compound_file::stream_bytes(std::get<CompoundStream>(loop.compound_file->root.entries[0].value)).size(),
            1024u);

  // Every prefix of a written file either holds no compound file and comes back
  // whole, or reads.
  const Bytes file = CompoundFile::to_bytes(
      payload_of(storage("R", {{stream("a", bytes_of_compound_file(5000, 1))}, {storage("s", {{stream("b", bytes_of_compound_file(70, 2))}})}})));
  for (std::size_t n = 0; n < file.size(); n += 37) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const StructuredStoragePayload p = CompoundFile::from_bytes(prefix);
    if (!p.compound_file) {
      EXPECT_EQ(CompoundFile::to_bytes(p), prefix) << n;
    }
  }
}

// A hostile file of 512-byte sectors: a FAT sector, `dir_sectors` directory sectors and
// `data_sectors` of data. Every directory entry after the root is a stream on the same
// chain of data sectors, each the left child of the one before; `storages` makes them
// storages instead, each the child of the one before and the last's child the first.
Bytes shared_chain_file(std::uint32_t dir_sectors, std::uint32_t data_sectors, bool storages) {
  const std::uint32_t sectors = 1 + dir_sectors + data_sectors;
  HandMadeFile h(9, sectors);
  Bytes& f = h.f;
  auto put16 = [&](std::size_t at, std::uint16_t v) { h.put16(at, v); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { h.put32(at, v); };
  for (std::uint32_t n = 1; n < sectors; ++n) h.fat(n, n == dir_sectors || n + 1 == sectors ? 0xFFFFFFFE : n + 1);
  const std::uint32_t entries = dir_sectors * 4;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t e = 1024 + std::size_t{128} * i;
    put16(e, static_cast<std::uint16_t>('A' + i % 26));
    put16(e + 2, static_cast<std::uint16_t>('a' + i / 26 % 26));
    put16(e + 64, 6);
    f[e + 66] = i == 0 ? 5 : (storages ? 1 : 2);
    const std::uint32_t next = i + 1 < entries ? i + 1 : 1;
    put32(e + 68, i > 0 && !storages && i + 1 < entries ? next : 0xFFFFFFFF);
    put32(e + 72, 0xFFFFFFFF);
    put32(e + 76, i == 0 ? 1 : (storages ? next : 0xFFFFFFFF));
    put32(e + 116, i == 0 ? 0xFFFFFFFE : 1 + dir_sectors);
    put32(e + 120, i == 0 ? 0 : data_sectors * 512);
  }
  return f;
}

std::size_t tree_stream_bytes(const CompoundStorage& s) {
  std::size_t n = 0;
  for (const CompoundEntry& e : s.entries) {
    if (const auto* st = std::get_if<CompoundStream>(&e.value)) n += compound_file::stream_bytes(*st).size();
    else n += tree_stream_bytes(std::get<CompoundStorage>(e.value));
  }
  return n;
}

// Hostile layouts read without looping, recursing or taking more than the file holds:
// many entries naming one chain of sectors give no more stream bytes than the file
// has; storages nested in a loop stop at the deepest level taken; a DIFAT chain that loops onto
// itself and names one FAT sector again and again, with a FAT count of 2^31, reads.
TEST(CompoundFile, HostileLayoutsTakeNoMoreThanTheFile) {
  const Bytes shared = shared_chain_file(32, 64, false);
  const StructuredStoragePayload p = CompoundFile::from_bytes(shared);
  ASSERT_TRUE(p.compound_file);
  EXPECT_FALSE(p.compound_file->root.entries.empty());
  EXPECT_LE(tree_stream_bytes(p.compound_file->root), shared.size());

  const StructuredStoragePayload loop = CompoundFile::from_bytes(shared_chain_file(40, 2, true));
  ASSERT_TRUE(loop.compound_file);
  int depth = 0;
  for (const CompoundStorage* s = &loop.compound_file->root; !s->entries.empty(); ++depth)
    s = &std::get<CompoundStorage>(s->entries.front().value);
  EXPECT_EQ(depth, compound_file::kMaxStorageDepth);

  Bytes difat = shared_chain_file(2, 8, false);
  const std::uint32_t sectors = static_cast<std::uint32_t>(difat.size() / 512 - 1);
  lumetra::base::StoreLE(difat.data() + 44, std::uint32_t{0x80000000});
  lumetra::base::StoreLE(difat.data() + 68, sectors - 1);  // the last data sector, also a DIFAT sector
  lumetra::base::StoreLE(difat.data() + 72, std::uint32_t{0x80000000});
  std::uint8_t* last = difat.data() + std::size_t{sectors} * 512;
  for (std::size_t k = 0; k < 127; ++k) lumetra::base::StoreLE(last + 4 * k, std::uint32_t{0});
  lumetra::base::StoreLE(last + 508, sectors - 1);
  const StructuredStoragePayload d = CompoundFile::from_bytes(difat);
  ASSERT_TRUE(d.compound_file);
  EXPECT_LE(tree_stream_bytes(d.compound_file->root), difat.size());
}

// A VBA storage whose "dir" stream does not parse: that stream is kept as its bytes,
// and the streams read after it come back whole although the streams together nearly
// fill the file.
TEST(CompoundFile, UnreadableVbaDirectoryCostsNoOtherStreamItsBytes) {
  const Bytes dir = bytes_of_compound_file(3000, 0);  // starts with 0: not a directory
  const Bytes later = bytes_of_compound_file(8192, 4);
  const Bytes file = CompoundFile::to_bytes(
      payload_of(storage("R", {{storage("VBA", {{stream("dir", dir)}})}, {stream("Zzzz", later)}})));
  ASSERT_LT(file.size(), dir.size() * 2 + later.size());
  const StructuredStoragePayload back = CompoundFile::from_bytes(file);
  ASSERT_TRUE(back.compound_file);
  const CompoundStorage& root = back.compound_file->root;
  ASSERT_EQ(root.entries.size(), 2u);
  const auto& vba = std::get<CompoundStorage>(root.entries[0].value);
  ASSERT_EQ(vba.entries.size(), 1u);
  const auto& dir_stream = std::get<CompoundStream>(vba.entries[0].value);
  EXPECT_TRUE(std::holds_alternative<std::vector<BinaryRecord>>(dir_stream.content));
  EXPECT_EQ(compound_file::stream_bytes(dir_stream), dir);
  EXPECT_EQ(compound_file::stream_bytes(std::get<CompoundStream>(root.entries[1].value)), later);
}

// The mini stream cutoff is the file's own: with a cutoff of 8192 a stream of 5000
// bytes lies in the mini stream, and one of 8192 bytes in regular sectors.
TEST(CompoundFile, MiniStreamCutoffIsTheHeaders) {
  const Bytes small = bytes_of_compound_file(5000, 6);
  const Bytes large = bytes_of_compound_file(8192, 8);
  // Laid out by hand: sector 0 the FAT, 1 the directory, 2 the mini FAT, 3..12 the
  // mini stream (the 5000 bytes in 79 mini sectors), 13..28 the large stream.
  const std::uint32_t mini_sectors = 79, mini_stream_sectors = (mini_sectors * 64 + 511) / 512;
  const std::uint32_t large_first = 3 + mini_stream_sectors, sectors = large_first + 16;
  HandMadeFile h(9, sectors);
  h.put32(56, 8192);
  h.put32(60, 2);
  h.put32(64, 1);
  h.fat(1, 0xFFFFFFFE);
  h.fat(2, 0xFFFFFFFE);
  for (std::uint32_t n = 3; n < sectors; ++n) h.fat(n, n + 1 == large_first || n + 1 == sectors ? 0xFFFFFFFE : n + 1);
  Bytes& f = h.f;
  auto put16 = [&](std::size_t at, std::uint16_t v) { h.put16(at, v); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { h.put32(at, v); };
  auto put64 = [&](std::size_t at, std::uint64_t v) { h.put64(at, v); };
  const std::size_t minifat = 3 * 512;
  for (std::uint32_t n = 0; n < 128; ++n) put32(minifat + 4 * n, n + 1 < mini_sectors ? n + 1 : n + 1 == mini_sectors ? 0xFFFFFFFE : 0xFFFFFFFF);
  std::memcpy(f.data() + 4 * 512, small.data(), small.size());
  std::memcpy(f.data() + (std::size_t{large_first} + 1) * 512, large.data(), large.size());
  auto dir_entry = [&](std::uint32_t i, char16_t name, std::uint8_t type, std::uint32_t right, std::uint32_t child,
                       std::uint32_t start, std::uint64_t size) {
    const std::size_t e = 2 * 512 + 128 * std::size_t{i};
    put16(e, static_cast<std::uint16_t>(name));
    put16(e + 64, 4);
    f[e + 66] = type;
    put32(e + 68, 0xFFFFFFFF);
    put32(e + 72, right);
    put32(e + 76, child);
    put32(e + 116, start);
    put64(e + 120, size);
  };
  dir_entry(0, u'R', 5, 0xFFFFFFFF, 1, 3, std::uint64_t{mini_sectors} * 64);
  dir_entry(1, u'a', 2, 2, 0xFFFFFFFF, 0, small.size());
  dir_entry(2, u'b', 2, 0xFFFFFFFF, 0xFFFFFFFF, large_first, large.size());

  const StructuredStoragePayload p = CompoundFile::from_bytes(f);
  ASSERT_TRUE(p.compound_file);
  ASSERT_EQ(p.compound_file->root.entries.size(), 2u);
  EXPECT_EQ(compound_file::stream_bytes(std::get<CompoundStream>(p.compound_file->root.entries[0].value)), small);
  EXPECT_EQ(compound_file::stream_bytes(std::get<CompoundStream>(p.compound_file->root.entries[1].value)), large);
}

TEST(CompoundFile, MoreThan109FatSectorsUseDifatSectors) {
  // 110 FAT sectors hold 14080 sectors: a stream of 14000 sectors needs them.
  const Bytes big = bytes_of_compound_file(14000 * 512, 9);
  const Bytes file = CompoundFile::to_bytes(payload_of(storage("R", {{stream("x", {1})}, {stream("big", big)}})));
  const std::uint32_t difats = LoadLE<std::uint32_t>(file.data() + 72);
  ASSERT_EQ(difats, 1u);
  const std::uint32_t first = LoadLE<std::uint32_t>(file.data() + 68);
  const std::uint8_t* difat = file.data() + (std::size_t{first} + 1) * 512;
  EXPECT_EQ(LoadLE<std::uint32_t>(difat + 508), 0xFFFFFFFEu);
  EXPECT_GT(LoadLE<std::uint32_t>(file.data() + 44), 109u);
  const StructuredStoragePayload back = CompoundFile::from_bytes(file);
  ASSERT_TRUE(back.compound_file);
  EXPECT_EQ(compound_file::stream_bytes(std::get<CompoundStream>(back.compound_file->root.entries[1].value)), big);
  EXPECT_TRUE(back.trailing_records.empty());
}

}  // namespace
}  // namespace dwgforge
