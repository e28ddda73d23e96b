// OLE frames carry compound files: the DWG reader keeps them as frames, with the
// corners taken from their data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "compound_file/ole2frame_payload.h"
#include "document/default_document.h"
#include "document/notification_log.h"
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
  const auto* f = doc->entity(Handle{0x2A})->get_if<Ole2Frame>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->upper_left_corner, (Vector3{2, 9, 0}));
  EXPECT_EQ(f->lower_right_corner, (Vector3{7, 4, 0}));
  EXPECT_EQ(f->ole_object_type, OleObjectType::Static);
  EXPECT_EQ(f->dwg_mode, 1);
  EXPECT_TRUE(f->is_paper_space);
  EXPECT_EQ(f->lock_aspect, 1);
  // The data comes back as it was: the header, then the same compound file.
  EXPECT_EQ(f->object_data(), data);

  // An object type other than a link or a static object is an embedded one; a mode
  // other than 1 is model space.
  const auto odd = testing::r2000_entity_drawing(74, [&](BitWriter& w) {
    w.write_bit_short(7);
    w.write_bit_short(2);
    w.write_bit_long(static_cast<std::int32_t>(data.size()));
    w.write_bytes(data.data(), data.size());
    w.write_byte(0);
  });
  ASSERT_TRUE(odd);
  const auto* embedded = odd->entity(Handle{0x2A})->get_if<Ole2Frame>();
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->ole_object_type, OleObjectType::Embedded);
  EXPECT_EQ(embedded->dwg_mode, 2);
  EXPECT_FALSE(embedded->is_paper_space);
  EXPECT_EQ(embedded->lock_aspect, 0);

  // A length the record cannot hold leaves the frame without data, and is told as a
  // count of bytes that the rest of the record cannot hold.
  CadDocument hostile = new_default_document();
  NotificationLog log;
  build_document(testing::r2000_entity_record(74,
                                              [&](BitWriter& w) {
                                                w.write_bit_short(2);
                                                w.write_bit_short(0);
                                                w.write_bit_long(0x7FFFFFFF);
                                                w.write_byte(0);
                                              }),
                 {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, hostile, log);
  const Entity* kept = hostile.entity(Handle{0x2A});
  ASSERT_NE(kept, nullptr);
  const auto* empty = kept->get_if<Ole2Frame>();
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->storage.compound_file.has_value());
  EXPECT_EQ(empty->lower_right_corner, (Vector3{0, 0, 0}));
  bool told = false;
  for (const Notification& n : log.entries()) {
    told |= n.message.find("Invalid DWG count 2147483647: needs 8 main bits per item, ") != std::string::npos;
  }
  EXPECT_TRUE(told);
}

// The legacy frame is never refused: a length its record cannot hold leaves it with
// empty storage and a note; data without a compound file stays as leading bytes.
TEST(DwgEmbeddedStorage, LegacyOleFrameKeptWhateverItsLength) {
  struct Read {
    const OleFrameData* frame = nullptr;
    bool told = false;
  };
  auto read = [](CadDocument& doc, std::int32_t length, const Bytes& data) {
    const auto record = testing::r2000_entity_record(43, [&](BitWriter& w) {
      w.write_bit_short(5);  // flags
      w.write_bit_short(1);  // mode
      w.write_bit_long(length);
      w.write_bytes(data.data(), data.size());
    });
    NotificationLog log;
    build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    Read out;
    const Entity* e = doc.entity(Handle{0x2A});
    const auto* x = e != nullptr ? e->get_if<ExtendedEntity>() : nullptr;
    out.frame = x != nullptr ? std::get_if<OleFrameData>(&x->data) : nullptr;
    for (const Notification& n : log.entries()) out.told |= n.message.starts_with("Invalid DWG array count 2147483647:");
    return out;
  };
  CadDocument plain = new_default_document();
  const Read kept = read(plain, 3, {7, 8, 9});
  ASSERT_NE(kept.frame, nullptr);
  EXPECT_EQ(kept.frame->flag, 5);
  EXPECT_EQ(kept.frame->mode, 1);
  EXPECT_FALSE(kept.frame->storage.compound_file.has_value());
  EXPECT_EQ(kept.frame->storage.leading_records, binary_records_from_bytes(Bytes{7, 8, 9}));
  EXPECT_FALSE(kept.told);

  CadDocument hostile = new_default_document();
  const Read empty = read(hostile, 0x7FFFFFFF, {});
  ASSERT_NE(empty.frame, nullptr);
  EXPECT_FALSE(empty.frame->storage.compound_file.has_value());
  EXPECT_TRUE(empty.frame->storage.leading_records.empty());
  EXPECT_TRUE(empty.told);
}

}  // namespace
}  // namespace dwgforge::io::dwg
