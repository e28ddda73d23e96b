/*
 * Checks the bundle view reader and the image grades against hand-built bytes and values. Header
 * and AppendImage write the layout that the reader expects, the fixture's Read puts the bytes into
 * a temporary file and turns the outcome into a string, and the tests compare that string and the
 * decoded fields. The grade tests need no file.
 */
#include "pg/bundle_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

#include "tests/support/le_bytes.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;

using Bytes = LeBytes;

// Stops after the verdict, so each test appends the three counts and their records itself; with
// nothing appended the image count is missing.
Bytes Header(std::uint32_t version = 1) {
  Bytes b;
  b.Raw("LMBV").U32(version).Text("EPSG:32632").Doubles({0.05, 0.8, 0.61}).Le(std::int32_t{1});
  return b;
}

// The field order and widths must follow ReadImage exactly. The GNSS triple is written although
// its flag is 0, because the record has the same fields whatever its flags say.
void AppendImage(Bytes& b, const std::string& name, bool oriented) {
  b.Text(name).Byte(oriented).Doubles({500000, 5000000, 1200});
  b.Doubles({1, 0, 0, 0, -1, 0, 0, 0, -1});
  b.Le(std::int32_t{8000}).Le(std::int32_t{6000});
  b.Doubles({9000, 0, 4000.5, 3000.5, 0.05});
  b.Byte(1).Doubles({0.01, 0.02, 0.03, 0.001, 0.002, 0.003});
  b.Byte(0).Doubles({0, 0, 0});
  b.Le(std::int32_t{345}).F64(0.7);
}

class BundleViewFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    path_ = fs::temp_directory_path() / ("pg_bundle_view_" + std::to_string(::getpid()) + ".bin");
  }
  void TearDown() override { fs::remove(path_); }
  std::string Read(const Bytes& b, BundleView& view) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path_, std::ios::binary) << b.str();
    std::string message;
    return ReadBundleView(path_, view, &message) ? "ok" : message;
  }
  fs::path path_;
};

TEST_F(BundleViewFile, ReadsAWholeFile) {
  Bytes b = Header();
  b.U32(2);
  AppendImage(b, "DSC_0001.JPG", true);
  AppendImage(b, "DSC_0002.JPG", false);
  b.U32(3);
  // Gives each point its own x and ray count, so a shift between records would show: point 2 has x
  // = 2 and 4 + 2 = 6 rays.
  for (int i = 0; i < 3; ++i) b.Doubles({1.0 * i, 2, 3}).Le(0.5f).Le(std::uint16_t(4 + i));
  b.U32(1).Text("GCP7").Byte(1).Doubles({10, 20, 30}).Doubles({0.02, 0.02, 0.03});
  b.Byte(1).Doubles({0.01, -0.02, 0.05}).F64(0.9).Le(std::int32_t{5});

  BundleView view;
  ASSERT_EQ(Read(b, view), "ok");
  EXPECT_EQ(view.crs, "EPSG:32632");
  EXPECT_EQ(view.verdict, 1);
  ASSERT_EQ(view.images.size(), 2u);
  EXPECT_EQ(view.images[0].name, "DSC_0001.JPG");
  EXPECT_TRUE(view.images[0].oriented);
  EXPECT_FALSE(view.images[1].oriented);
  EXPECT_EQ(view.images[0].rotation.m[1][1], -1);
  EXPECT_EQ(view.images[0].widthPx, 8000);
  EXPECT_EQ(view.images[0].cyPx, 3000.5);
  EXPECT_EQ(view.images[0].sigmaOpk.z, 0.003);
  EXPECT_EQ(view.images[0].observations, 345);
  ASSERT_EQ(view.tiePoints.size(), 3u);
  EXPECT_EQ(view.tiePoints[2].x, 2);
  EXPECT_EQ(view.tiePoints[2].rays, 6);
  EXPECT_EQ(view.tiePoints[2].rmsPx, 0.5f);
  ASSERT_EQ(view.groundPoints.size(), 1u);
  EXPECT_TRUE(view.groundPoints[0].checkPoint);
  EXPECT_EQ(view.groundPoints[0].residual.z, 0.05);
  EXPECT_EQ(view.groundPoints[0].imageCount, 5);

  // Reads into the view already filled above, so leftover images would reveal a missing reset.
  Bytes empty = Header();
  empty.U32(0).U32(0).U32(0);
  ASSERT_EQ(Read(empty, view), "ok");
  EXPECT_TRUE(view.images.empty());
}

TEST_F(BundleViewFile, Failures) {
  BundleView view;
  std::string message;
  EXPECT_FALSE(ReadBundleView(path_.string() + ".none", view, &message));
  EXPECT_EQ(message, "missing");

  // All 65537 bytes are really there, so it is the text limit that refuses the file and not its
  // end.
  Bytes longText;
  longText.Raw("LMBV").U32(1).U32(65537).Raw(std::string(65537, 'x'));
  Bytes truncated = Header();
  truncated.U32(0).U32(0).U32(1).Text("GCP");
  // Values no run writes: a position that is not a number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Bytes nanCentre = Header();
  // The 300 zero bytes complete the record; without them the size check would fail the stream
  // before the centre is looked at.
  nanCentre.U32(1).Text("a.jpg").Byte(1).Doubles({nan, 0, 0}).Raw(std::string(300, '\0'));
  Bytes nanTie = Header();
  nanTie.U32(0).U32(1).Doubles({1, std::numeric_limits<double>::infinity(), 3}).Le(0.5f).Le(std::uint16_t(2)).U32(0);
  Bytes nanGround = Header();
  nanGround.U32(0).U32(0).U32(1).Text("GCP").Byte(0).Doubles({1, 2, nan, 0, 0, 0}).Byte(0);
  nanGround.Doubles({0, 0, 0, 0}).Le(std::int32_t{2});
  // The message names the check that noticed the damage. A missing version reads as 0, and a bad
  // header text is reported at the image count.
  const struct {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {Bytes().Raw("LMB"), "not a bundle view file"},
      {Bytes().Raw("LMBX").U32(1), "not a bundle view file"},
      {Bytes().Raw("LMBV"), "unsupported version 0"},
      {Bytes().Raw("LMBV").U32(7), "unsupported version 7"},
      {Header(), "damaged (images)"},
      {longText, "damaged (images)"},
      {Header().U32((1u << 20) + 1), "damaged (images)"},
      {Header().U32(0).U32((1u << 27) + 1), "damaged (tie points)"},
      {Header().U32(0).U32(0).U32((1u << 20) + 1), "damaged (ground points)"},
      {truncated, "truncated"},
      {nanCentre, "damaged (images)"},
      {nanTie, "damaged (tie points)"},
      {nanGround, "damaged (ground points)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes, view), c.message) << c.message;
}

// A count that the rest of the file cannot hold fails like the read it would
// have led to, without sizing anything for it.
TEST_F(BundleViewFile, CountsBeyondTheFileAllocateNothing) {
  BundleView view;
  // A count equal to the limit passes the limit check and reaches the size check, where 8
  // remaining bytes cannot hold the records. The failed stream is then reported by the next
  // section.
  EXPECT_EQ(Read(Header().U32(1u << 20).U32(0).U32(0), view), "damaged (tie points)");
  EXPECT_TRUE(view.images.empty());
  // An empty list could still own memory; the capacity shows that nothing was reserved.
  EXPECT_EQ(view.images.capacity(), 0u);
  EXPECT_EQ(Read(Header().U32(0).U32(1u << 27).U32(0), view), "damaged (ground points)");
  EXPECT_EQ(view.tiePoints.capacity(), 0u);
  EXPECT_EQ(Read(Header().U32(0).U32(0).U32(1u << 20), view), "truncated");
  EXPECT_EQ(view.groundPoints.capacity(), 0u);
}

TEST(ImageGrade, Ramps) {
  BundleViewImage image;
  image.oriented = true;
  image.rmsPx = 1.5;
  image.observations = 200;
  const auto grade = [](const BundleViewImage& i, double median = 0) {
    const ImageGrade g = GradeBundleImage(i, median);
    return std::make_pair(g.score, g.reason);
  };
  EXPECT_EQ(grade(image), std::make_pair(0.5, 2));
  // (65 - 100) / (30 - 100) = 0.5 ties with the RMS score, and the earlier reason, RMS, stays.
  image.observations = 65;
  EXPECT_EQ(grade(image), std::make_pair(0.5, 2));
  image.rmsPx = 0.8;
  image.observations = 50;
  EXPECT_DOUBLE_EQ(grade(image).first, 5.0 / 7.0);
  EXPECT_EQ(grade(image).second, 3);
  // A value that is not finite counts as worst, not as unknown.
  image.rmsPx = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(grade(image), std::make_pair(1.0, 2));
  image.oriented = false;
  EXPECT_EQ(grade(image), std::make_pair(1.0, 1));

  BundleViewImage steady;
  steady.oriented = true;
  steady.observations = 500;
  steady.hasSigma = true;
  steady.sigmaCentre = {0.03, 0.04, 0.02};  // plan 0.05
  EXPECT_EQ(grade(steady, 0.05), std::make_pair(0.0, 0));
  // 0.05 / 0.02 = 2.5, and (2.5 - 1.5) / (3 - 1.5) = 2/3.
  EXPECT_NEAR(grade(steady, 0.02).first, 2.0 / 3.0, 1e-15);  // 2.5 times the median
  EXPECT_EQ(grade(steady, 0.01), std::make_pair(1.0, 4));
  EXPECT_EQ(grade(steady, 0), std::make_pair(0.0, 0));     // no median: no centre test
  EXPECT_EQ(ConfidenceRamp(2.25, 1.5, 3), 0.5);
}

TEST(ImageGrade, MedianCenterSigma) {
  BundleView view;
  EXPECT_EQ(MedianCenterSigma(view), 0);
  const auto add = [&view](double sigmaZ, bool oriented = true, bool hasSigma = true) {
    BundleViewImage i;
    i.oriented = oriented;
    i.hasSigma = hasSigma;
    i.sigmaCentre.z = sigmaZ;
    view.images.push_back(i);
  };
  add(0.02);
  add(0.04);
  add(9, false);
  add(9, true, false);
  // The two entries of 9 are skipped, one for its orientation and one for its missing precision.
  // Of the two left, index 2 / 2 = 1 is the larger.
  EXPECT_EQ(MedianCenterSigma(view), 0.04);
  view.images.clear();
  // Added out of order, so the middle value is found only after sorting.
  add(0.05);
  add(0.02);
  add(0.03);
  EXPECT_EQ(MedianCenterSigma(view), 0.03);
}

}  // namespace
}  // namespace lumetra::pg
