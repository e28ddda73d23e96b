// OLE frames and the VBA project carry compound files: the DWG reader keeps them as
// the DXF pairs they stand for, with the frame's corners taken from its data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "compound_file/ole2frame_payload.h"
#include "entities/entity.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/record_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compound_file_bytes(const std::string& stream_name, std::size_t size) {
  StructuredStoragePayload p;
  p.compound_file = CompoundFile{};
  CompoundStream s;
  s.name = stream_name;
  s.content = binary_records_from_bytes(Bytes(size, 0x5A));
  p.compound_file->root.name = "Root Entry";
  p.compound_file->root.entries.push_back({s});
  return CompoundFile::to_bytes(p);
}

std::vector<std::string> values(const std::vector<DxfCodePair>& pairs, std::int32_t code) {
  std::vector<std::string> out;
  for (const auto& [c, v] : pairs)
    if (c == code) out.push_back(v);
  return out;
}

Bytes from_hex(const std::vector<std::string>& lines) {
  Bytes out;
  for (const std::string& line : lines)
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(DwgEmbeddedStorage, OleFrameKeepsItsCornersAndStorage) {
  Bytes data(kOle2FrameHeaderSize);
  const double corners[12] = {2, 9, 0, 7, 9, 0, 7, 4, 0, 2, 4, 0};
  lumetra::base::StoreLE(data.data(), std::uint16_t{0x5501});
  for (int i = 0; i < 12; ++i) lumetra::base::StoreLE(data.data() + 2 + 8 * i, corners[i]);
  const Bytes storage = compound_file_bytes("CONTENTS", 5000);
  data.insert(data.end(), storage.begin(), storage.end());

  const auto doc = testing::r2000_entity_drawing(74, [&](BitWriter& w) {
    w.write_bit_short(3);  // static object
    w.write_bit_short(1);  // paper space
    w.write_bit_long(static_cast<std::int32_t>(data.size()));
    w.write_bytes(data.data(), data.size());
    w.write_byte(1);  // aspect lock
  });
  ASSERT_TRUE(doc);
  const auto* u = doc->entity(Handle{0x2A})->get_if<UnknownEntity>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->dxf_name, "OLE2FRAME");
  ASSERT_TRUE(u->raw_dxf_codes);
  const auto& pairs = *u->raw_dxf_codes;
  EXPECT_EQ(values(pairs, 10), std::vector<std::string>{"2"});
  EXPECT_EQ(values(pairs, 21), std::vector<std::string>{"4"});
  EXPECT_EQ(values(pairs, 71), std::vector<std::string>{"3"});
  EXPECT_EQ(values(pairs, 72), std::vector<std::string>{"1"});
  EXPECT_EQ(values(pairs, 1), std::vector<std::string>{"OLE"});
  const Bytes written = from_hex(values(pairs, 310));
  EXPECT_EQ(values(pairs, 90), std::vector<std::string>{std::to_string(written.size())});
  // The data comes back as it was: the header, then the same compound file.
  EXPECT_EQ(written, data);

  // A length the record cannot hold leaves the frame without data.
  const auto hostile = testing::r2000_entity_drawing(74, [&](BitWriter& w) {
    w.write_bit_short(2);
    w.write_bit_short(0);
    w.write_bit_long(0x7FFFFFFF);
    w.write_byte(0);
  });
  ASSERT_TRUE(hostile);
  const auto* empty = hostile->entity(Handle{0x2A})->get_if<UnknownEntity>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(values(*empty->raw_dxf_codes, 90), std::vector<std::string>{"0"});
  EXPECT_EQ(values(*empty->raw_dxf_codes, 11), std::vector<std::string>{"0"});
}

DxfPairs read_vba(DwgVersion v, const Bytes& data, std::int32_t count, bool& failed) {
  BitWriter w(v), h(v);
  w.write_bit_long(count);
  w.write_bytes(data.data(), data.size());
  const std::uint64_t end = w.position_in_bits();
  Bytes d = w.take(), hb = h.take();
  BitReader r(d.data(), d.size(), v), hr(hb.data(), hb.size(), v);
  ObjectBody body{r, hr, v, 0x100, end, nullptr};
  DxfPairs out;
  read_object_body(object_kind_name(81, ""), body, out);
  failed = r.failed();
  return out;
}

TEST(DwgEmbeddedStorage, VbaProjectKeepsItsCompoundFile) {
  Bytes data{1, 2, 3};
  const Bytes storage = compound_file_bytes("dir", 300);
  data.insert(data.end(), storage.begin(), storage.end());
  bool failed = true;
  const DxfPairs pairs = read_vba(DwgVersion::AC1018, data, static_cast<std::int32_t>(data.size()), failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(pairs.front(), (DxfPairs::value_type{100, "AcDbVbaProject"}));
  std::vector<std::string> hex;
  for (const auto& [c, t] : pairs)
    if (c == 310) hex.push_back(t);
  EXPECT_EQ(from_hex(hex), data);

  // A count beyond the record fails it, before anything is allocated.
  read_vba(DwgVersion::AC1018, data, 1 << 30, failed);
  EXPECT_TRUE(failed);
}

// TS1.dwg holds an OLE object (data/dwg/libredwg/2000/TS1.dwg.info, item 29), and the
// 2018 drawing of librecad three; each frame's data holds its corner header and a
// compound file whose tree comes back unchanged when the data is read again.
TEST(DwgEmbeddedStorage, CorpusOleFramesKeepTheirCompoundFiles) {
  for (const char* name : {"libredwg/2000/TS1.dwg", "librecad/dynblock_r2018.dwg"}) {
    SCOPED_TRACE(name);
    const auto path = lumetra::testing::SharedFile(std::string("data/dwg/") + name);
    if (path.empty()) GTEST_SKIP() << "shared drawings not found";
    const std::optional<CadDocument> read = testing::read_dwg_file(path);
    ASSERT_TRUE(read);
    const CadDocument& doc = *read;
    int frames = 0;
    for (std::size_t i = 0; i < doc.entity_count(); ++i) {
      const auto* u = doc.entity_at(i).get_if<UnknownEntity>();
      if (u == nullptr || u->dxf_name != "OLE2FRAME") continue;
      ++frames;
      ASSERT_TRUE(u->raw_dxf_codes);
      const Bytes data = from_hex(values(*u->raw_dxf_codes, 310));
      const Ole2FramePayload payload = parse_ole2frame_payload(data);
      ASSERT_TRUE(payload.envelope);
      EXPECT_EQ(payload.envelope->form, Ole2FrameEnvelope::Form::Geometry);
      ASSERT_TRUE(payload.storage.compound_file);
      EXPECT_FALSE(payload.storage.compound_file->root.entries.empty());
      EXPECT_EQ(ole2frame_data_bytes(payload), data);
      EXPECT_EQ(values(*u->raw_dxf_codes, 10).front(), dxf_real_text(payload.upper_left_corner.x));
    }
    EXPECT_EQ(frames, std::string(name).find("TS1") != std::string::npos ? 1 : 3);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
