// OLE frames read from DXF into their own record, written back as DXF (text and
// binary) and as DWG.
#include <gtest/gtest.h>

#include <cstring>

#include "entities/entity.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;
using Bytes = std::vector<std::uint8_t>;

// Puts the entity header with handle 2A before the given pairs, so a test lists only the frame's
// own codes. When no frame comes back, the failure is recorded and a default frame returned, since
// a fatal assertion can't be used in a function that returns a value.
Ole2Frame read_frame(const Pairs& pairs) {
  Pairs all = {{0, "OLE2FRAME"}, {5, "2A"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbOle2Frame"}};
  all.insert(all.end(), pairs.begin(), pairs.end());
  const CadDocument d = testing::read_pairs_ok(all);
  const Entity* e = d.entity(0x2A);
  const Ole2Frame* f = e != nullptr ? e->get_if<Ole2Frame>() : nullptr;
  EXPECT_NE(f, nullptr);
  return f != nullptr ? *f : Ole2Frame{};
}

TEST(DxfOleFrame, FieldsAndChunks) {
  // With no codes of its own, the frame keeps the record's defaults, since the reader assigns a
  // field only when its code turns up.
  const Ole2Frame bare = read_frame({});
  EXPECT_EQ(bare.version, 2);
  EXPECT_EQ(bare.ole_object_type, OleObjectType::Embedded);
  EXPECT_EQ(bare.upper_left_corner, (Vector3{1, 1, 0}));
  EXPECT_TRUE(bare.object_data().empty());

  // Mixes good values with odd ones: the count of 99 doesn't match the three bytes that arrive, 72
  // holds 5 and still gives a dwg_mode of 1, and the last chunk has blanks around its digits.
  const Ole2Frame f = read_frame({{70, "2"}, {3, "Paint"}, {10, "1.5"}, {20, "8"}, {30, "0"}, {11, "6"}, {21, "x"},
                                  {31, "0"}, {71, "3"}, {72, "5"}, {73, "300"}, {90, "99"}, {310, "0A0B"},
                                  {310, "0A0G"}, {310, " 0C "}, {1, "OLE"}});
  EXPECT_EQ(f.source_application, "Paint");
  EXPECT_EQ(f.upper_left_corner, (Vector3{1.5, 8, 0}));
  EXPECT_EQ(f.lower_right_corner, (Vector3{6, 0, 0}));  // a y that is no number stays
  EXPECT_EQ(f.ole_object_type, OleObjectType::Static);
  EXPECT_TRUE(f.is_paper_space);
  EXPECT_EQ(f.dwg_mode, 1);
  EXPECT_EQ(f.lock_aspect, 255);
  EXPECT_EQ(f.object_data(), (Bytes{0x0A, 0x0B, 0x0C}));  // the damaged chunk alone is left out
  // An object type other than 1 or 3 falls back to Embedded.
  EXPECT_EQ(read_frame({{71, "7"}, {73, "-4"}}).ole_object_type, OleObjectType::Embedded);
  EXPECT_EQ(read_frame({{73, "-4"}}).lock_aspect, 0);

  // Empty text is a valid chunk of no bytes, unlike nullopt, which marks a damaged one. A plus
  // sign may stand before a single digit, but a minus sign or a second plus is refused. The last
  // text is two bytes long, so it fails for its characters and not for an odd length.
  const std::pair<const char*, std::optional<Bytes>> chunks[] = {
      {"", Bytes{}}, {"+F", Bytes{0x0F}}, {"ff00", Bytes{0xFF, 0x00}}, {"0A0", std::nullopt},
      {"-1", std::nullopt}, {"++", std::nullopt}, {"0G", std::nullopt}, {"\xC3\xA9", std::nullopt}};
  for (const auto& [text, bytes] : chunks) EXPECT_EQ(hex_chunk_bytes(text), bytes) << text;
}

// A frame with a geometry envelope: the corners of the written header are the frame's.
TEST(DxfOleFrame, WrittenBackTheSameInTextAndBinary) {
  // Two leading bytes and twelve doubles of 8 bytes make 98; the 5 after them stand for the
  // object's own data.
  Bytes data(98 + 5, 0);
  data[0] = 0x01;
  data[1] = 0x55;
  // Four points of x, y and z, clockwise from the upper left. The first (2, 9, 0) and the third
  // (7, 4, 0) must agree with the corner pairs given below, or the frame and its envelope would
  // differ from the start.
  const double corners[12] = {2, 9, 0, 7, 9, 0, 7, 4, 0, 2, 4, 0};
  // Copied as bytes because offset 2 is not aligned for a double.
  std::memcpy(data.data() + 2, corners, sizeof corners);
  // Each trailing byte holds its own index, 98 to 102, so a lost or shifted byte shows up in the
  // comparison.
  for (std::size_t i = 98; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  std::string hex;
  for (std::uint8_t b : data) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  Pairs pairs = {{70, "2"}, {10, "2"}, {20, "9"}, {30, "0"}, {11, "7"}, {21, "4"}, {31, "0"}, {71, "2"},
                 {72, "0"}, {73, "1"}, {90, std::to_string(data.size())}};
  // An even step keeps both digits of a byte in one chunk. The 103 bytes here give 206 digits, so
  // a single chunk carries them all.
  for (std::size_t at = 0; at < hex.size(); at += 254) pairs.emplace_back(310, hex.substr(at, 254));
  pairs.emplace_back(1, "OLE");
  Pairs all = {{0, "OLE2FRAME"}, {5, "2A"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbOle2Frame"}};
  all.insert(all.end(), pairs.begin(), pairs.end());
  const CadDocument d = testing::read_pairs_ok(all);
  const Ole2Frame* f = d.entity(0x2A) != nullptr ? d.entity(0x2A)->get_if<Ole2Frame>() : nullptr;
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->envelope.has_value());
  EXPECT_EQ(f->envelope->form, Ole2FrameEnvelope::Form::Geometry);
  // The envelope is parsed out, yet object_data() must still give all 103 bytes, header included.
  EXPECT_EQ(f->object_data(), data);
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1018, binary);
    ASSERT_NE(back.entity(0x2A), nullptr) << binary;
    // Compares the whole entity, common fields included, so a field lost by either writer fails
    // here.
    EXPECT_TRUE(*back.entity(0x2A) == *d.entity(0x2A)) << binary;
  }
}

// LibreDWG's TS1.dwg (shared/data/dwg/SOURCES.md) holds an OLE frame: read as a frame,
// to DXF and back, and from that to DWG again, it keeps its object type, space,
// corners and data.
TEST(DxfOleFrame, FrameOfADwgThroughDxfAndBack) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/2000/TS1.dwg");
  const std::optional<CadDocument> read = dwg::testing::read_dwg_file(path);
  ASSERT_TRUE(read.has_value());
  const CadDocument& dwg_doc = *read;
  // Inside this test the name hides the read_frame helper. The pointer refers to the entity in
  // dwg_doc, which has to outlive it.
  const Ole2Frame* read_frame = nullptr;
  for (std::size_t i = 0; i < dwg_doc.entity_count() && read_frame == nullptr; ++i) {
    read_frame = dwg_doc.entity_at(i).get_if<Ole2Frame>();
  }
  ASSERT_NE(read_frame, nullptr);
  EXPECT_TRUE(read_frame->storage.compound_file.has_value());
  // The frame is looked up by this handle in each later document, so the handle has to survive
  // every conversion.
  const Handle h = read_frame->common.handle;
  // Checks chosen fields, not the whole entity, with non-fatal expectations, so one run reports
  // every field that differs.
  auto same_frame = [&](const Ole2Frame& f) {
    EXPECT_EQ(f.ole_object_type, read_frame->ole_object_type);
    EXPECT_EQ(f.is_paper_space, read_frame->is_paper_space);
    EXPECT_EQ(f.upper_left_corner, read_frame->upper_left_corner);
    EXPECT_EQ(f.lower_right_corner, read_frame->lower_right_corner);
    EXPECT_EQ(f.object_data(), read_frame->object_data());
  };
  const CadDocument dxf_doc = testing::write_and_read(dwg_doc, DwgVersion::AC1015, false);
  const Ole2Frame* frame = dxf_doc.entity(h) != nullptr ? dxf_doc.entity(h)->get_if<Ole2Frame>() : nullptr;
  ASSERT_NE(frame, nullptr);
  // Without this, two frames that both lack data would pass as the same.
  EXPECT_FALSE(frame->object_data().empty());
  same_frame(*frame);
  // Each version is written from dxf_doc and not from the first drawing, so the data has been
  // through DXF before it reaches DWG again.
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(static_cast<int>(v));
    const std::optional<CadDocument> back = dwg::testing::dwg_written_and_read(dxf_doc, v);
    ASSERT_TRUE(back.has_value());
    const Entity* e = back->entity(h);
    const auto* f = e != nullptr ? e->get_if<Ole2Frame>() : nullptr;
    ASSERT_NE(f, nullptr);
    same_frame(*f);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
