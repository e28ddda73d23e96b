// The data-storage section: its segment layout for one and for several records, and
// the records found again by our reader's scan of the section.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "io/dwg/data_storage_writer.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

std::uint32_t at32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

TEST(DataStorageSection, LayoutOfOneRecord) {
  const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const auto s = data_storage_section({{0x2A, payload}});
  // 128 header, 96 data, 64 empty data, 128 index, 448 + 448 schema, 192 search, 192 segment index.
  ASSERT_EQ(s.size(), 1696u);
  EXPECT_EQ(std::memcmp(s.data(), "jard", 4), 0);
  EXPECT_EQ(at32(s, 24), 1504u);  // the segment index
  EXPECT_EQ(at32(s, 52), 1696u);
  EXPECT_EQ(std::memcmp(s.data() + 128 + 2, "_data_", 6), 0);
  EXPECT_EQ(at32(s, 128 + 16), 96u);                    // the data segment's size
  EXPECT_EQ(at32(s, 128 + 48 + 8), 0x2Au);              // the entry's handle
  EXPECT_EQ(s[128 + 48 + 20], 0x62);                    // filler after the one entry
  EXPECT_EQ(at32(s, 128 + 48 + 32), 10u);               // the record's length
  EXPECT_EQ(std::memcmp(s.data() + 128 + 84, payload.data(), 10), 0);
  EXPECT_EQ(s[128 + 94], 0x70);
  EXPECT_EQ(std::memcmp(s.data() + 1504 + 2, "segidx", 6), 0);
  EXPECT_TRUE(data_storage_section({}).empty());
}

TEST(DataStorageSection, FourRecordsFillTheirEntries) {
  std::vector<DataStorageRecord> records;
  for (Handle h : {0x10u, 0x5u, 0x7u, 0x1u}) records.push_back({h, std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(h))});
  const auto s = data_storage_section(records);
  // Four entries of 20 bytes fill the 80 bytes before the records: no filler.
  EXPECT_EQ(at32(s, 128 + 48 + 80), 3u);
  EXPECT_EQ(at32(s, 128 + 48 + 60 + 16), 21u);  // the last record after three of 3 + 4 bytes
  EXPECT_EQ(at32(s, 52), s.size());
}

// The search segment files the records by the low 32 bits of their handles, records
// of equal low bits in their own order; the segment index says where it lies.
TEST(DataStorageSection, SearchSegmentByTheLowBitsOfTheHandles) {
  const auto s = data_storage_section({{0x1'0000'0005ull, {1}}, {0x5, {2}}, {0x3, {3}}});
  const std::size_t segidx = at32(s, 24);
  const std::size_t search = at32(s, segidx + 48 + 12 * 7);
  ASSERT_LT(search + 100 + 3 * 24, s.size());
  EXPECT_EQ(std::memcmp(s.data() + search + 2, "search", 6), 0);
  EXPECT_EQ(at32(s, segidx + 48 + 12 * 7 + 8), 208u);  // 48 + 148 bytes of data, to 16
  EXPECT_EQ(at32(s, search + 48 + 8), 3u);
  const std::pair<std::uint32_t, std::uint32_t> pairs[] = {{3, 2}, {5, 0}, {5, 1}};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t at = search + 100 + 24 * k;
    EXPECT_EQ(at32(s, at), pairs[k].first) << k;
    EXPECT_EQ(at32(s, at + 4), 0u) << k;
    EXPECT_EQ(at32(s, at + 8), 1u) << k;
    EXPECT_EQ(at32(s, at + 16), pairs[k].second) << k;
  }
}

// The fingerprint hash is SipHash-1-3 with a zero key over the length and the bytes;
// the values are those of an independent implementation (Rust's default hasher).
TEST(DataStorageSection, FingerprintHash) {
  const std::vector<std::uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(data_storage_hash({}), 0xbd60acb658c79e45ull);
  EXPECT_EQ(data_storage_hash(abc), 0x4aa3e4b34416e6c9ull);
  EXPECT_EQ(data_storage_hash(ten), 0x2e32dd0f6ebba1f7ull);
  const auto prints = data_storage_fingerprints({{0x30, abc}, {0x5, ten}});
  ASSERT_EQ(prints.size(), 2u);
  EXPECT_EQ(prints[0], (CadDocument::DataStorageFingerprint{0x5, 10, 0x2e32dd0f6ebba1f7ull}));
  EXPECT_EQ(prints[1].id, 0x30u);
}

// A section read back gives its records; a damaged one gives what lies in bounds.
TEST(DataStorageSection, RecordsReadBackFromTheSection) {
  const std::vector<DataStorageRecord> records = {{0x1'0000'0005ull, {1, 2, 3}}, {0x5, {}}, {0x2A, std::vector<std::uint8_t>(40, 7)}};
  const auto section = data_storage_section(records);
  const auto back = read_data_storage_records(section);
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].handle, records[i].handle);
    EXPECT_EQ(back[i].payload, records[i].payload);
  }
  for (std::size_t cut : {std::size_t{0}, std::size_t{20}, std::size_t{200}, section.size() - 1}) {
    const std::vector<std::uint8_t> part(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_LE(read_data_storage_records(part).size(), records.size()) << cut;
  }
  std::vector<std::uint8_t> hostile = section;
  hostile[32] = 0xFF;  // a segment index count far beyond the section
  hostile[33] = 0xFF;
  EXPECT_TRUE(read_data_storage_records(hostile).empty());
}

// The stored section comes back unchanged for the same version and records; any
// change rebuilds it.
TEST(DataStorageSection, StoredSectionWrittenBackWhenNothingChanged) {
  const std::vector<DataStorageRecord> records = {{0x40, {9, 8, 7}}};
  CadDocument doc;
  const std::vector<std::uint8_t> stored = {'s', 't', 'o', 'r', 'e', 'd'};
  doc.stored_data_storage = CadDocument::StoredDataStorage{std::make_shared<const std::vector<std::uint8_t>>(stored),
                                                           DwgVersion::AC1032, data_storage_fingerprints(records)};
  EXPECT_EQ(write_data_storage_section(doc, DwgVersion::AC1032, records), stored);
  EXPECT_EQ(write_data_storage_section(doc, DwgVersion::AC1027, records), data_storage_section(records));
  const std::vector<DataStorageRecord> changed = {{0x40, {9, 8, 6}}};
  EXPECT_EQ(write_data_storage_section(doc, DwgVersion::AC1032, changed), data_storage_section(changed));
  // Records gone: the section stays, empty.
  EXPECT_TRUE(writes_data_storage_section(doc, DwgVersion::AC1032, {}));
  EXPECT_TRUE(write_data_storage_section(doc, DwgVersion::AC1032, {}).empty());
  EXPECT_FALSE(writes_data_storage_section(doc, DwgVersion::AC1027, {}));
  // A stored section without records is given back for a write without records.
  doc.stored_data_storage->fingerprints.clear();
  EXPECT_EQ(write_data_storage_section(doc, DwgVersion::AC1032, {}), stored);
}

// Drawings other programs wrote (shared/data/dwg), read and written in their own
// version: their data-storage records are the writer's ones (the file's others, such
// as thumbnails, it does not make again). A file written so, read and written again
// unchanged, keeps its section as it was read: a mark set in the kept bytes comes back.
TEST(DataStorageSection, CorpusSectionsComeBackFromADwgOfTheirOwnVersion) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  auto written_and_read = [](const CadDocument& doc) -> std::optional<CadDocument> {
    auto out = write_dwg_document(doc, nullptr);
    if (std::holds_alternative<CadError>(out)) return std::nullopt;
    DwgReader reader;
    reader.data = std::get<std::vector<std::uint8_t>>(out);
    auto read = read_dwg_document(reader);
    if (read.index() != 0) return std::nullopt;
    return std::move(std::get<0>(read).first);
  };
  std::size_t seen = 0, kept = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    if (file.path().extension() != ".dwg" || file.file_size() > 4'000'000) continue;
    std::optional<CadDocument> doc = testing::read_dwg_file(file.path());
    if (!doc || !doc->stored_data_storage || doc->version == DwgVersion::AC1021 || !dwg_version_written(doc->version)) continue;
    const std::string what = file.path().filename().string();
    ++seen;
    std::optional<CadDocument> once = written_and_read(*doc);
    ASSERT_TRUE(once.has_value()) << what;
    if (!once->stored_data_storage) continue;  // the writer made no records
    EXPECT_FALSE(once->stored_data_storage->fingerprints.empty()) << what;
    std::vector<std::uint8_t> marked = *once->stored_data_storage->bytes;
    marked.back() ^= 1;  // in the padding of the segment index
    once->stored_data_storage->bytes = std::make_shared<const std::vector<std::uint8_t>>(marked);
    const std::optional<CadDocument> twice = written_and_read(*once);
    ASSERT_TRUE(twice.has_value() && twice->stored_data_storage.has_value()) << what;
    EXPECT_EQ(*twice->stored_data_storage->bytes, marked) << what;
    EXPECT_EQ(twice->stored_data_storage->fingerprints, once->stored_data_storage->fingerprints) << what;
    ++kept;
  }
  if (seen == 0) GTEST_SKIP() << "no drawing with a data-storage section";
  EXPECT_GT(kept, 0u);
}

}  // namespace
}  // namespace dwgforge::io::dwg
