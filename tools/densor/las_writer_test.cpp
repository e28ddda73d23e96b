/*
 * Writes small clouds through LasWriter, reads the finished file back as raw bytes and checks them
 * at fixed LAS 1.2 offsets, so the writer is judged without the project's own reader. Later tests
 * make the writer fail and compare the file at the path with its earlier bytes, then feed damaged
 * copies of a good cloud to OpenLasForEditing. The fixture's tests use one scratch path, which is
 * removed after each test. The last test reads a cloud that LasWriter did not produce.
 */
#include "tools/densor/las_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// A file that cannot be opened gives an empty vector, so callers that index into the result need a
// size check first.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Low byte first, as LAS stores its numbers: bytes 0xE3 0x00 give 227. There is no bounds check;
// at + 1 must lie inside the vector.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
// The high half is widened before the shift; as an int, a half of 0x8000 or more would be shifted
// into the sign bit.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }
int32_t I32(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }
// Copied rather than cast, because header doubles sit at odd offsets such as 179. The bytes are
// taken in the host's order, so this needs a little-endian machine.
double F64(const std::vector<uint8_t>& b, size_t at) {
  double v;
  std::memcpy(&v, &b[at], 8);
  return v;
}

// The inverse of U32, used to plant false counts and offsets in a good header.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class LasWriterTest : public ::testing::Test {
 protected:
  std::filesystem::path path_ = ScratchPath("densor_las_writer.las");
  // Removing a path that does not exist is no error, so a test may end without having left a file.
  void TearDown() override { std::filesystem::remove(path_); }
};

TEST_F(LasWriterTest, EmptyFileWithoutCoordinateSystem) {
  LasWriter writer;
  ASSERT_TRUE(writer.Open(path_, 1000, 2000, 0, std::nullopt));
  ASSERT_TRUE(writer.Close());
  const auto b = ReadAll(path_);
  // An assertion that stops the test, since the reads below index into the header and into the
  // 54-byte head of the first record.
  ASSERT_GE(b.size(), 227u + 54u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "LASF");
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(b[25], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[26])), "Lumetra");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[58])), "Lumetra densor");
  EXPECT_EQ(U16(b, 94), 227);
  EXPECT_EQ(U32(b, 96), b.size());  // no point: the data start at the end
  EXPECT_EQ(U32(b, 100), 1u);       // the provenance record only
  EXPECT_EQ(b[104], 2);
  EXPECT_EQ(U16(b, 105), 26);
  EXPECT_EQ(U32(b, 107), 0u);
  // Six doubles from 179 to 219, the bounds. Without points they must be 0 and not the 1e300
  // values the writer starts its minimum and maximum from.
  for (size_t at = 179; at < 227; at += 8) EXPECT_EQ(F64(b, at), 0.0);
  EXPECT_EQ(F64(b, 155), 1000.0);
  // The provenance record: its user id, and the stamp of product "las".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[227 + 2])), "ALVENTOKITS");
  const std::string stamp(reinterpret_cast<const char*>(&b[227 + 54]));
  // The record's length field counts the closing NUL as well as the text.
  EXPECT_EQ(U16(b, 227 + 20), stamp.size() + 1);
  EXPECT_EQ(stamp.rfind("AKP1;sw=Lumetra;ver=", 0), 0u);
  EXPECT_NE(stamp.find(";prod=las"), std::string::npos);
}

TEST_F(LasWriterTest, PointRecordsAndCoordinateSystem) {
  LasWriter writer;
  // 102633 does not fit the 16-bit key value; 102633 - 65536 = 37097 is what the file holds.
  ASSERT_TRUE(writer.Open(path_, 0, 0, 0, 70000 + 32633));  // low 16 bits kept
  DensePoint a;
  a.x = 0.0005;  // half a millimetre: away from zero
  a.y = -0.0015;
  a.z = -3.25;
  a.red = 255;
  a.rays = 7;
  a.image = 12;
  DensePoint b = a;
  b.coarseClass = 1;
  b.classification = 6;
  b.synthetic = 1;
  writer.Append({a, b}, -1);
  writer.Append({a}, 70000);
  ASSERT_TRUE(writer.Close());
  const auto f = ReadAll(path_);
  EXPECT_EQ(U32(f, 100), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[227 + 2])), "LASF_Projection");
  EXPECT_EQ(U16(f, 227 + 18), 34735);
  EXPECT_EQ(U16(f, 227 + 62), 3072);
  // A key entry is four 16-bit numbers with the value last, hence 6 bytes after the key id at 62.
  EXPECT_EQ(U16(f, 227 + 68), (70000 + 32633) & 0xFFFF);
  const size_t data = U32(f, 96);
  ASSERT_EQ(f.size(), data + 3 * 26);
  EXPECT_EQ(U32(f, 107), 3u);
  // With the 0.001 scale, 0.0005 is half a unit and becomes 1, and -0.0015 is -1.5 units and
  // becomes -2.
  EXPECT_EQ(I32(f, data + 0), 1);
  EXPECT_EQ(I32(f, data + 4), -2);
  EXPECT_EQ(I32(f, data + 8), -3250);
  EXPECT_EQ(U16(f, data + 12), 7);       // intensity: the support
  // Return number 1 in the low three bits and one return in the next three: 1 + 8 = 9.
  EXPECT_EQ(f[data + 14], 9);
  EXPECT_EQ(f[data + 15], 1);            // unset class written as 1
  EXPECT_EQ(U16(f, data + 18), 12);      // the point's own source
  EXPECT_EQ(U16(f, data + 20), 65535);   // 255 x 257
  EXPECT_EQ(U16(f, data + 26 + 12), 1);  // a fill point: intensity 1
  EXPECT_EQ(f[data + 26 + 15], 38);      // class 6 with the synthetic bit
  // The batch source 70000 is above the 16-bit field and is held at 65535, not wrapped to 4464.
  EXPECT_EQ(U16(f, data + 52 + 18), 65535);
  EXPECT_DOUBLE_EQ(F64(f, 187), 0.0005);  // min x: the coordinate before rounding
}

TEST_F(LasWriterTest, FailuresAreReported) {
  LasWriter writer;
  std::string error;
  { std::ofstream(path_) << "a file, not a folder"; }
  // The parent of the target is a regular file, so the temporary cannot be created beside it.
  EXPECT_FALSE(writer.Open(path_ / "x.las", 0, 0, 0, std::nullopt, &error));
  EXPECT_EQ(error, "cannot write " + (path_ / "x.las").string() + ": Not a directory");
  EXPECT_FALSE(writer.Close());
  EXPECT_FALSE(ConvertLasToLaz(path_, path_.string() + ".laz", &error));
  EXPECT_FALSE(error.empty());
}

// The cloud of an earlier run stays whole until the new one is complete: a
// writer destroyed unclosed (a failed or cancelled run), a disk that fills
// (a file-size limit in a child, without root) and a failure with the
// system's reason all leave it as it was, and no temporary behind.
TEST_F(LasWriterTest, AFailedOrUnfinishedWriteKeepsThePreviousCloud) {
  DensePoint p;
  p.x = 1;
  // 2000 records of 26 bytes are 52,000 bytes, well past the 8192-byte limit set for the child
  // below.
  const std::vector<DensePoint> points(2000, p);
  {
    LasWriter writer;
    ASSERT_TRUE(writer.Open(path_, 0, 0, 0, std::nullopt));
    writer.Append({p, p, p}, -1);
    ASSERT_TRUE(writer.Close());
  }
  const std::vector<uint8_t> good = ReadAll(path_);
  // Counts the names in the folder that the atomic writer would give to a temporary of this path.
  auto leftovers = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(path_.parent_path())) {
      n += base::IsTempNameOf(path_, e.path().filename().string());
    }
    return n;
  };
  {
    LasWriter writer;
    ASSERT_TRUE(writer.Open(path_, 0, 0, 0, std::nullopt));
    // The block ends without Close, so the destructor has run before the bytes are compared.
    writer.Append(points, -1);
  }
  EXPECT_EQ(ReadAll(path_), good);
  // The limit is set in a child process so that it does not bind the rest of the test run.
  const auto full = ::lumetra::testing::RunReaderInChild(
      [&](std::string& why) {
        LasWriter writer;
        if (!writer.Open(path_, 0, 0, 0, std::nullopt, &why)) return false;
        writer.Append(points, -1);
        return writer.Close(&why);
      },
      {.fileSize = 8192});
  EXPECT_EQ(full.code, 1) << "signal " << full.signal;
  EXPECT_EQ(full.output, "LAS write failed: " + path_.string() + ": File too large");
  EXPECT_EQ(ReadAll(path_), good);
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC);
  LasWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path_, 0, 0, 0, std::nullopt, &error));
  // Append returns nothing, so a failed write has to be remembered and reported by Close.
  writer.Append(points, -1);
  EXPECT_FALSE(writer.Close(&error));
  EXPECT_EQ(error, "LAS write failed: " + path_.string() + ": No space left on device");
  EXPECT_EQ(ReadAll(path_), good);
  // The last writer is still alive here, so its failed Close must have removed the temporary
  // itself, without help from the destructor.
  EXPECT_EQ(leftovers(), 0);
}

// A written cloud of three points, then damaged: each damage is refused with
// its reason before anything is sized by the header, and the intact file opens.
TEST_F(LasWriterTest, DamagedHeadersAreRefusedBeforeTheirCountsAreUsed) {
  LasWriter writer;
  ASSERT_TRUE(writer.Open(path_, 0, 0, 0, std::nullopt));
  DensePoint p;
  writer.Append({p, p, p}, -1);
  ASSERT_TRUE(writer.Close());
  const std::vector<uint8_t> good = ReadAll(path_);
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    const char* reason;  // empty: opens
  };
  // The patched offsets are 96 for the start of the points, 105 for the record length and 107 for
  // the point count. Cutting one byte leaves two whole records and 25 bytes, against a count of 3.
  const Case cases[] = {
      {"intact", [](std::vector<uint8_t>&) {}, ""},
      {"header cut short", [](std::vector<uint8_t>& b) { b.resize(200); }, "not a LAS"},
      {"last point cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
       "truncated LAS: fewer points than its header counts"},
      {"four billion points", [](std::vector<uint8_t>& b) { Put32(b, 107, 0xFFFFFFFFu); },
       "truncated LAS: fewer points than its header counts"},
      {"points past the end", [](std::vector<uint8_t>& b) { Put32(b, 96, 0x7FFFFFFFu); },
       "truncated LAS: points start past the end of the file"},
      {"points inside the header", [](std::vector<uint8_t>& b) { Put32(b, 96, 100); },
       "LAS header sizes out of range"},
      {"zero record length", [](std::vector<uint8_t>& b) { b[105] = b[106] = 0; },
       "LAS point record length out of range"},
  };
  for (const Case& c : cases) {
    // Each case starts from the intact bytes, so damages do not add up.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    {
      // The inner block closes the stream, which flushes the bytes before the file is opened
      // again.
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    LasHeaderInfo header;
    std::string error;
    std::FILE* file = OpenLasForEditing(path_, header, &error);
    if (file) std::fclose(file);
    if (*c.reason == 0) {
      EXPECT_NE(file, nullptr) << c.name << ": " << error;
      EXPECT_EQ(header.count, 3u) << c.name;
    } else {
      EXPECT_EQ(file, nullptr) << c.name;
      EXPECT_EQ(error, std::string(c.reason) + ": " + path_.string()) << c.name;
    }
  }
}

// laspy's simple.las (LAS 1.2, format 3): the figures of the header table in
// shared/data/las/SOURCES.md.
TEST(LasHeaderRead, RealCloudOfAnotherProject) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/laspy/simple.las");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  LasHeaderInfo h;
  std::string reason;
  EXPECT_TRUE(ReadLasHeader(file, h, &reason)) << reason;
  std::fclose(file);
  EXPECT_EQ(h.count, 1065u);
  // Format 3 is format 2 plus an 8-byte GPS time, 26 + 8 = 34, so the reader must take the length
  // from the header and not from kLasRecordSize.
  EXPECT_EQ(h.recordLength, 34);
  EXPECT_DOUBLE_EQ(h.scale[0], 0.01);
  EXPECT_NEAR(h.min[0], 635619.85, 1e-6);
  EXPECT_NEAR(h.max[2], 586.38, 1e-6);
}

}  // namespace
}  // namespace lumetra::dense
