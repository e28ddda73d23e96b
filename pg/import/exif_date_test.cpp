/*
 * Checks the date reader on small JPEG and TIFF files assembled byte by byte, and then on real
 * photographs against GDAL. TiffBlock lays out the directories at fixed offsets, Jpeg wraps such a
 * block in segments, and the tests write the bytes to a test folder and compare the returned text.
 */
#include "pg/import/exif_date.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

struct Bytes {
  std::string b;
  bool little = true;
  void U16(unsigned v) {
    if (little) b += char(v & 0xFF), b += char(v >> 8);
    else b += char(v >> 8), b += char(v & 0xFF);
  }
  // Splits the value into halves in the chosen order: 0x11223344 becomes 44 33 22 11 when
  // little-endian and 11 22 33 44 otherwise.
  void U32(unsigned v) {
    if (little) U16(v & 0xFFFF), U16(v >> 16);
    else U16(v >> 16), U16(v & 0xFFFF);
  }
};

// A TIFF structure with DateTime in directory 0 and DateTimeOriginal in the
// Exif directory; an empty text leaves its tag out.
std::string TiffBlock(bool little, const std::string& dateTime, const std::string& original) {
  Bytes t;
  t.little = little;
  t.b += little ? "II" : "MM";
  t.U16(42);
  t.U32(8);
  // IFD0 at 8: two entries -> 2 + 24 + 4 = 30 bytes; Exif IFD at 38: 1 entry -> 18 bytes; strings at 56.
  const unsigned strings = 56;
  // Each text has an 80-byte slot, at 56 and at 136, so even the longest one used here, 69
  // characters, stays clear of its neighbour.
  const unsigned dtOff = strings, origOff = strings + 80;
  t.U16(2);
  // With an empty text the entry stays but has type 3 instead of 2, which keeps the later offsets
  // fixed. The count includes the final zero: 19 characters give 20.
  t.U16(306), t.U16(dateTime.empty() ? 3 : 2), t.U32(static_cast<unsigned>(dateTime.size() + 1)), t.U32(dtOff);
  t.U16(34665), t.U16(4), t.U32(1), t.U32(38);
  t.U32(0);
  t.U16(original.empty() ? 0 : 1);
  if (!original.empty()) t.U16(36867), t.U16(2), t.U32(static_cast<unsigned>(original.size() + 1)), t.U32(origOff);
  // Fills up to 56 with zeros, which also supplies the next-directory offset of the Exif
  // directory. Without an original text that directory ends at 40 and the padding is longer.
  t.b.resize(strings, '\0');
  t.b += dateTime;
  t.b.resize(origOff, '\0');
  t.b += original;
  t.b.resize(origOff + 80, '\0');
  return t.b;
}

std::string Segment(unsigned char marker, const std::string& body) {
  std::string s = "\xFF";
  s += char(marker);
  // The stored length includes its own two bytes, as the reader expects.
  const size_t len = body.size() + 2;
  s += char(len >> 8), s += char(len & 0xFF);
  return s + body;
}

std::string Jpeg(const std::string& tiff, int app0Segments) {
  std::string j = "\xFF\xD8";
  // The explicit length 7 keeps the embedded zero byte, at which a plain C string would end.
  for (int i = 0; i < app0Segments; ++i) j += Segment(0xE0, std::string("JFIF\0\1\1", 7));
  j += Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
  j += "\xFF\xD9";
  return j;
}

TEST(ExifCaptureDate, Cases) {
  TestFolder dir;
  const std::string a = "2021:06:01 09:10:11", b = "2022:07:02 10:11:12";
  // The 32 and 31 cases sit on both sides of the segment limit: after 32 leading segments the Exif
  // one is the 33rd and is not reached, after 31 it is the last one looked at. The zone case
  // expects the first 19 characters, and the bad offset 0x7FFFFFFF lies far past the end of its
  // eight-byte file.
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"app0-then-exif.jpg", Jpeg(TiffBlock(true, a, b), 1), b},
      {"only-datetime.jpg", Jpeg(TiffBlock(true, a, ""), 0), a},
      {"unset-original.jpg", Jpeg(TiffBlock(true, a, "0000:00:00 00:00:00"), 0), a},
      {"exif-after-32.jpg", Jpeg(TiffBlock(true, a, b), 32), ""},
      {"exif-after-31.jpg", Jpeg(TiffBlock(true, a, b), 31), b},
      {"big-endian.tif", TiffBlock(false, a, b), b},
      {"zone.tif", TiffBlock(true, "", b + "+02:00"), b},
      {"short.tif", TiffBlock(true, "", b.substr(0, 18)), ""},
      {"long.tif", TiffBlock(true, "", b + std::string(50, 'x')), ""},
      {"seven.jpg", std::string("\xFF\xD8\xFF\xE1\0\0\0", 7), ""},
      {"text.txt", "not an image at all", ""},
      {"bad-offset.tif", std::string("II*\0\xFF\xFF\xFF\x7F", 8), ""},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / c.name, c.bytes);
    EXPECT_EQ(ReadExifCaptureDate(dir / c.name), c.expected) << c.name;
  }
  EXPECT_EQ(ReadExifCaptureDate(dir / "missing.jpg"), "");
}

TEST(ExifCaptureDate, DirectoryBeyondTheHeadIsReadFromTheFile) {
  TestFolder dir;
  std::string tiff = TiffBlock(true, "", "2020:01:02 03:04:05");
  // Move the strings past the first 64 KiB: patch the value offset of 36867.
  const unsigned far = 70000;
  std::string bytes = tiff.substr(0, 56);
  bytes.resize(far, '\0');
  bytes += "2020:01:02 03:04:05";
  bytes.resize(far + 40, '\0');
  // The Exif directory starts at 38, its entry follows the two-byte count, and the value field is
  // 8 bytes into the entry: 48.
  const size_t entryOffset = 38 + 2 + 8;
  // 70000 is 0x11170, stored little-endian as 70 11 01 00.
  bytes[entryOffset] = char(far & 0xFF), bytes[entryOffset + 1] = char((far >> 8) & 0xFF),
  bytes[entryOffset + 2] = char((far >> 16) & 0xFF), bytes[entryOffset + 3] = 0;
  WriteWholeFile(dir / "far.tif", bytes);
  EXPECT_EQ(ReadExifCaptureDate(dir / "far.tif"), "2020:01:02 03:04:05");
}

}  // namespace
}  // namespace lumetra::photoimport

#include <gdal.h>

#include <algorithm>

#include "tests/support/shared_data.h"

namespace lumetra::photoimport {
namespace {

// The capture times of real photographs are those GDAL reads from the same
// EXIF blocks: the drone's seventeen, and none for the phone's three, whose
// EXIF carries no time.
TEST(ExifCaptureDate, RealPhotographsGiveTheTimesGdalReads) {
  GDALAllRegister();
  int compared = 0;
  for (const char* set : {"data/photos/seneca_repeat", "data/photos/opensfm_berlin/images"}) {
    LUMETRA_REQUIRE_SHARED(folder, set);
    std::vector<std::filesystem::path> photos;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
    // Directory iteration has no fixed order; sorting keeps the failure output comparable between
    // runs.
    std::sort(photos.begin(), photos.end());
    ASSERT_FALSE(photos.empty()) << folder;
    for (const std::filesystem::path& photo : photos) {
      GDALDatasetH dataset = GDALOpen(photo.c_str(), GA_ReadOnly);
      ASSERT_NE(dataset, nullptr) << photo;
      const char* original = GDALGetMetadataItem(dataset, "EXIF_DateTimeOriginal", nullptr);
      const char* plain = GDALGetMetadataItem(dataset, "EXIF_DateTime", nullptr);
      // Same preference as the reader: original time first, then plain. The text is copied here
      // because the metadata pointers belong to the dataset closed on the next line.
      const std::string expected = original ? original : plain ? plain : "";
      GDALClose(dataset);
      EXPECT_TRUE(expected.empty() || expected.size() == 19u) << photo;
      EXPECT_EQ(ReadExifCaptureDate(photo), expected) << photo;
      ++compared;
    }
  }
  // Seventeen and three photographs; a changed or incomplete folder fails here instead of quietly
  // testing less.
  EXPECT_EQ(compared, 20);
  EXPECT_EQ(ReadExifCaptureDate(::lumetra::testing::SharedFile("data/photos/seneca_repeat/IMG_0549.jpg")),
            "2013:06:04 13:49:43");
}

}  // namespace
}  // namespace lumetra::photoimport
