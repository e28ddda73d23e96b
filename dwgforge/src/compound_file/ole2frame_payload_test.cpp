#include "compound_file/ole2frame_payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/byte_reader.h"

namespace dwgforge {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A header of the marker and the four corners of the frame from (1, 8) to (6, 2) at
// height 0.5; `tweak` changes value i (0..11) before it is stored.
Bytes header(std::uint16_t marker, int tweak = -1, double value = 0) {
  std::vector<double> v{1, 8, 0.5, 6, 8, 0.5, 6, 2, 0.5, 1, 2, 0.5};
  if (tweak >= 0) v[static_cast<std::size_t>(tweak)] = value;
  Bytes b(kOle2FrameHeaderSize);
  lumetra::base::StoreLE(b.data(), marker);
  for (std::size_t i = 0; i < v.size(); ++i) lumetra::base::StoreLE(b.data() + 2 + 8 * i, v[i]);
  return b;
}

Bytes small_compound_file() {
  StructuredStoragePayload p;
  p.compound_file = CompoundFile{};
  p.compound_file->root.name = "Root Entry";
  CompoundStream s;
  s.name = "\x01Ole";
  s.content = binary_records_from_bytes(Bytes(20, 7));
  p.compound_file->root.entries.push_back({s});
  return CompoundFile::to_bytes(p);
}

TEST(Ole2FramePayload, HeaderFormsAndCorners) {
  const Bytes storage = small_compound_file();
  auto with_storage = [&](Bytes head) {
    head.insert(head.end(), storage.begin(), storage.end());
    return head;
  };

  // 98 bytes of an axis-parallel frame, then the storage.
  const Ole2FramePayload frame = parse_ole2frame_payload(with_storage(header(0x5501)));
  ASSERT_TRUE(frame.envelope);
  EXPECT_EQ(frame.envelope->form, Ole2FrameEnvelope::Form::Geometry);
  EXPECT_EQ(frame.envelope->marker, 0x5501);
  EXPECT_TRUE(frame.envelope->records.empty());
  EXPECT_TRUE(frame.storage.leading_records.empty());
  ASSERT_TRUE(frame.storage.compound_file);
  EXPECT_EQ(frame.upper_left_corner, (Vector3{1, 8, 0.5}));
  EXPECT_EQ(frame.lower_right_corner, (Vector3{6, 2, 0.5}));
  EXPECT_EQ(ole2frame_data_bytes(frame), with_storage(header(0x5501)));

  // Extension bytes after the header are kept.
  Bytes extended = header(3);
  extended.insert(extended.end(), {9, 9, 9});
  const Ole2FramePayload ext = parse_ole2frame_payload(with_storage(extended));
  ASSERT_TRUE(ext.envelope);
  EXPECT_EQ(concat_binary_records(ext.envelope->records), (Bytes{9, 9, 9}));
  EXPECT_EQ(ole2frame_data_bytes(ext), with_storage(extended));

  // 97 leading bytes: no envelope, the bytes stay in the storage.
  const Bytes short_head(97, 4);
  const Ole2FramePayload none = parse_ole2frame_payload(with_storage(short_head));
  EXPECT_FALSE(none.envelope);
  EXPECT_EQ(concat_binary_records(none.storage.leading_records), short_head);
  EXPECT_EQ(none.upper_left_corner, (Vector3{1, 1, 0}));

  // Headers that are not a frame are kept whole, with the default corners.
  const double inf = std::numeric_limits<double>::infinity();
  for (const Bytes& bad : {header(1, 4, 8.001), header(1, 0, inf), header(1, 7, std::nan("")),
                           header(1, 2, 1e15)}) {
    const Ole2FramePayload legacy = parse_ole2frame_payload(with_storage(bad));
    ASSERT_TRUE(legacy.envelope);
    EXPECT_EQ(legacy.envelope->form, Ole2FrameEnvelope::Form::Legacy);
    EXPECT_EQ(concat_binary_records(legacy.envelope->records), bad);
    EXPECT_EQ(legacy.lower_right_corner, (Vector3{0, 0, 0}));
    EXPECT_EQ(ole2frame_data_bytes(legacy), with_storage(bad));
  }
  // Within the tolerance the frame still counts as axis-parallel.
  EXPECT_EQ(parse_ole2frame_payload(with_storage(header(1, 4, 8 + 1e-6))).envelope->form,
            Ole2FrameEnvelope::Form::Geometry);
}

TEST(Ole2FramePayload, DataWithoutEnvelopeIsTheStorageAlone) {
  Ole2FramePayload p;
  EXPECT_TRUE(ole2frame_data_bytes(p).empty());
  p.storage.leading_records = binary_records_from_bytes(Bytes{1, 2});
  EXPECT_EQ(ole2frame_data_bytes(p), (Bytes{1, 2}));
  // The header form writes the four corners from the two it holds.
  p.envelope = Ole2FrameEnvelope{};
  p.upper_left_corner = {1, 8, 0.5};
  p.lower_right_corner = {6, 2, 0.5};
  p.envelope->marker = 7;
  const Bytes written = ole2frame_data_bytes(p);
  ASSERT_EQ(written.size(), 100u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 98), header(7));
}

}  // namespace
}  // namespace dwgforge
