/*
 * Runs the filter on a synthetic field three ways: to completion, with the cancel flag already
 * set, and on a folder that does not exist. Byte-for-byte snapshots of the cloud's folder before
 * and after the first run show that the dry run left it alone.
 */
#include "app/clouds/ground_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/clouds/test_cloud.h"

namespace lumetra::clouds {
namespace {

namespace fs = std::filesystem;

// A sloping field with one raised block, 60 m x 60 m at 0.5 m.
fs::path FieldWithABlock(const std::string& name) { return testing::FieldWithABlock(name, 50, 0.05, 8); }

// Every file under the folder with its bytes.
std::map<fs::path, std::string> Contents(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  // Keyed by path, so an added or missing file fails the comparison just as a changed byte does.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST(GroundFilter, GivesTheTerrainWithoutTouchingTheCloudAndStopsWhenAsked) {
  const fs::path folder = FieldWithABlock("ground_filter_cloud");
  terrain::GroundDtmRaster raster;
  // Starts below the progress range, so the check further down passes only if the callback was
  // called.
  float last = -1;
  const std::map<fs::path, std::string> before = Contents(folder);
  const GroundFilterResult r = FilterGroundToDtm(folder, raster, [&](float f, const std::string&) { last = f; }, nullptr);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(r.cancelled);
  // 60 m at 0.5 m gives 120 points a side, and 120 x 120 = 14,400.
  EXPECT_EQ(r.totalPoints, 14400u);
  EXPECT_GT(r.groundPoints, 14400u - 900u - 200u);
  EXPECT_NE(r.message.find("dry run, octree not modified"), std::string::npos) << r.message;
  EXPECT_TRUE(raster.Usable());
  EXPECT_GE(last, 0.f);
  EXPECT_TRUE(Contents(folder) == before);  // the cloud's files, its point classes among them, are as they were

  // Set before the call, so the outcome does not depend on timing.
  std::atomic<bool> stop{true};
  terrain::GroundDtmRaster stopped;
  const GroundFilterResult c = FilterGroundToDtm(folder, stopped, {}, &stop);
  EXPECT_FALSE(c.ok);
  EXPECT_TRUE(c.cancelled);

  terrain::GroundDtmRaster none;
  const GroundFilterResult missing = FilterGroundToDtm(folder / "nowhere", none, {}, nullptr);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.message.empty());
}

}  // namespace
}  // namespace lumetra::clouds
