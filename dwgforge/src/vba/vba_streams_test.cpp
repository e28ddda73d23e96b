#include "vba/vba_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "compound_file/compound_file.h"

namespace dwgforge {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16_vba_streams(Bytes& b, std::uint16_t v) { append_le(b, v); }
void put32_vba_streams(Bytes& b, std::uint32_t v) { append_le(b, v); }
void record(Bytes& b, std::uint16_t id, const Bytes& data) {
  put16_vba_streams(b, id);
  put32_vba_streams(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes utf16(const std::string& s) {
  Bytes b;
  for (char c : s) put16_vba_streams(b, static_cast<std::uint8_t>(c));
  return b;
}

// The records of a project with one module whose source starts at offset 10.
Bytes dir_records(bool with_code_page = true) {
  Bytes r;
  if (with_code_page) record(r, 3, {0xE4, 0x04});  // 1252
  record(r, 4, text(std::string("Proj") + '\0'));
  put16_vba_streams(r, 9);  // the version: size 4, six bytes of data
  put32_vba_streams(r, 4);
  put32_vba_streams(r, 7);
  put16_vba_streams(r, 2);
  record(r, 25, text("Module1"));
  record(r, 71, utf16("Module1"));
  record(r, 26, text("Module1"));
  record(r, 50, utf16("Module1"));
  Bytes offset;
  put32_vba_streams(offset, 10);
  record(r, 49, offset);
  record(r, 33, {});
  record(r, 43, {});
  record(r, 16, {});
  return r;
}

const std::string kSource = "Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub\r\n";

Bytes module_bytes() {
  Bytes m(10, 0xCC);
  const Bytes packed = vba::compress_ovba_raw(text(kSource));
  m.insert(m.end(), packed.begin(), packed.end());
  return m;
}

StructuredStoragePayload project() {
  StructuredStoragePayload p;
  p.compound_file = CompoundFile{};
  p.compound_file->root.name = "Root Entry";
  CompoundStorage storage;
  storage.name = "VBA";
  CompoundStream dir, module, other;
  dir.name = "dir";
  dir.content = binary_records_from_bytes(vba::compress_ovba_raw(dir_records()));
  module.name = "Module1";
  module.content = binary_records_from_bytes(module_bytes());
  other.name = "_VBA_PROJECT";
  other.content = binary_records_from_bytes(Bytes{0xCC, 0x61, 0xFF, 0xFF});
  storage.entries = {{dir}, {module}, {other}};
  p.compound_file->root.entries.push_back({storage});
  return p;
}

TEST(VbaStreams, ProjectStreamsParseAndComeBackByteForByte) {
  const Bytes file = CompoundFile::to_bytes(project());
  const StructuredStoragePayload read = CompoundFile::from_bytes(file);
  ASSERT_TRUE(read.compound_file);
  const auto& storage = std::get<CompoundStorage>(read.compound_file->root.entries.at(0).value);
  ASSERT_EQ(storage.entries.size(), 3u);
  const auto& dir = std::get<CompoundStream>(storage.entries[0].value);
  const auto& module = std::get<CompoundStream>(storage.entries[1].value);
  const auto& other = std::get<CompoundStream>(storage.entries[2].value);
  const auto* d = std::get_if<VbaDirectoryStream>(&dir.content);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->code_page, 1252);
  const auto* version = std::get_if<VbaProjectVersion>(&d->records.at(2).value);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->major, 7u);
  EXPECT_EQ(version->minor, 2);
  // The terminating zero of an ANSI text is not part of its value.
  EXPECT_EQ(std::get<VbaAnsiString>(d->records.at(1).value).value, "Proj");
  const std::vector<VbaModuleInfo> modules = vba::collect_vba_modules(*d);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].stream_name, "Module1");
  EXPECT_EQ(modules[0].source_offset, 10u);
  const auto* m = std::get_if<VbaModuleStream>(&module.content);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->source, kSource);
  EXPECT_EQ(concat_binary_records(m->performance_cache), Bytes(10, 0xCC));
  EXPECT_NE(std::get_if<std::vector<BinaryRecord>>(&other.content), nullptr);

  // Unchanged, every stream is written as it was read, so the file is too.
  EXPECT_EQ(CompoundFile::to_bytes(read), file);
}

TEST(VbaStreams, ChangedValuesAreWrittenFromTheirFields) {
  VbaDirectoryStream dir = *vba::parse_vba_dir_stream(vba::compress_ovba_raw(dir_records()));
  std::get<VbaAnsiString>(dir.records[1].value).value = "Other";
  const std::optional<Bytes> plain = vba::decompress_ovba(vba::write_vba_dir_stream(dir));
  ASSERT_TRUE(plain);
  // Re-encoded text gains its zero byte again; the version keeps its size field 4.
  const VbaDirectoryStream back = *vba::parse_vba_dir_stream(vba::compress_ovba_raw(*plain));
  EXPECT_EQ(std::get<VbaAnsiString>(back.records[1].value).value, "Other");
  EXPECT_EQ(concat_binary_records(std::get<VbaAnsiString>(back.records[1].value).encoded), text(std::string("Other") + '\0'));
  const std::size_t version_at = (6 + 2) + (6 + 6);  // after the code page and "Other\0"
  EXPECT_EQ(lumetra::base::LoadLE<std::uint16_t>(plain->data() + version_at), 9);
  EXPECT_EQ(lumetra::base::LoadLE<std::uint32_t>(plain->data() + version_at + 2), 4u);

  VbaModuleStream m = *vba::parse_vba_module_stream(module_bytes(), {"Module1", "Module1", 10, 1252});
  m.source = std::string(5000, 'x');
  const Bytes written = vba::write_vba_module_stream(m);
  ASSERT_EQ(written.size(), 10u + 1 + 2 + 4096 + 2 + 904);
  EXPECT_EQ(written[10], 0x01);
  EXPECT_EQ(lumetra::base::LoadLE<std::uint16_t>(written.data() + 11), 0x3FFF);
  EXPECT_EQ(lumetra::base::LoadLE<std::uint16_t>(written.data() + 11 + 2 + 4096), 0x3387);
}

TEST(VbaStreams, DamagedStreamsAreNotVbaContent) {
  // Records followed only by zeros parse; a last record claiming more does not.
  Bytes padded = dir_records();
  padded.insert(padded.end(), 7, 0);
  EXPECT_TRUE(vba::parse_vba_dir_stream(vba::compress_ovba_raw(padded)));
  Bytes overrun = dir_records();
  record(overrun, 61, text("abc"));
  overrun.resize(overrun.size() - 1);
  EXPECT_FALSE(vba::parse_vba_dir_stream(vba::compress_ovba_raw(overrun)));
  EXPECT_FALSE(vba::parse_vba_dir_stream(dir_records()));  // not compressed
  // Without a code-page record the project reads in 1252.
  EXPECT_EQ(vba::parse_vba_dir_stream(vba::compress_ovba_raw(dir_records(false)))->code_page, 1252);

  // A module stream shorter than its offset, or with a damaged source, is no module.
  EXPECT_FALSE(vba::parse_vba_module_stream(Bytes(5, 0), {"M", "M", 10, 1252}));
  Bytes bad = module_bytes();
  bad[11] ^= 0x70;  // the chunk signature
  EXPECT_FALSE(vba::parse_vba_module_stream(bad, {"M", "M", 10, 1252}));
}

// A "dir" stream of 4 MiB of empty records of id 0 (six zero bytes each, from 1024
// chunks of six bytes) and one record after them: the end of the records is found
// once, so the stream parses in one pass instead of scanning the zeros again at every
// record. Twice as many (more than a million records from 12 KiB) are no project's.
TEST(VbaStreams, LongRunsOfZeroRecords) {
  auto zero_records = [](int chunks) {
    Bytes b{0x01};
    for (int i = 0; i < chunks; ++i) b.insert(b.end(), {0x03, 0xB0, 0x02, 0x00, 0xFC, 0x0F});
    // A stored chunk: two zeros more (a whole number of records), then record 1.
    b.insert(b.end(), {0x07, 0x30, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    return b;
  };
  const std::optional<VbaDirectoryStream> dir = vba::parse_vba_dir_stream(zero_records(1024));
  ASSERT_TRUE(dir);
  ASSERT_EQ(dir->records.size(), (4u * 1024 * 1024 + 2) / 6 + 1);
  EXPECT_EQ(dir->records.back().id, 1);
  EXPECT_FALSE(vba::parse_vba_dir_stream(zero_records(2048)));
}

TEST(VbaStreams, CompressedChunksAndText) {
  // "abc" and a copy of six bytes from three back.
  const Bytes chunk{0x01, 0x05, 0xB0, 0x08, 0x61, 0x62, 0x63, 0x03, 0x20};
  EXPECT_EQ(vba::decompress_ovba(chunk), text("abcabcabc"));
  Bytes far = chunk;
  far[8] = 0x30;  // a copy from four back, before the chunk's start
  EXPECT_FALSE(vba::decompress_ovba(far));
  EXPECT_FALSE(vba::decompress_ovba(Bytes{}));
  EXPECT_FALSE(vba::decompress_ovba(Bytes{0x01, 0x05}));
  EXPECT_EQ(vba::compress_ovba_raw(Bytes{}), Bytes{0x01});

  // Six bytes stand for a chunk of 4096: a literal and one long copy. A hundred such
  // chunks decompress; a container that would pass 64 MiB is refused.
  auto chunks = [](std::size_t n) {
    Bytes b{0x01};
    for (std::size_t i = 0; i < n; ++i) b.insert(b.end(), {0x03, 0xB0, 0x02, 'a', 0xFC, 0x0F});
    return b;
  };
  const auto hundred = vba::decompress_ovba(chunks(100));
  ASSERT_TRUE(hundred);
  EXPECT_EQ(hundred->size(), 409600u);
  EXPECT_FALSE(vba::decompress_ovba(chunks(17000)));

  EXPECT_EQ(vba::decode_vba_text(Bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}, 1251), "\xC3\xA9");
  EXPECT_EQ(vba::decode_vba_text(Bytes{0xE9}, 1252), "\xC3\xA9");
  EXPECT_EQ(vba::encode_vba_text("\xC3\xA9\xE2\x82\xAC?\xE4\xB8\x80", 1252), (Bytes{0xE9, 0x80, '?', '&', '#', '1', '9', '9', '6', '8', ';'}));
}

}  // namespace
}  // namespace dwgforge
