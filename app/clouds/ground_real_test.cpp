// Both engines on real laser clouds that their producers classified: the
// class each point carried in the file is the reference the new classes are
// compared with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "app/clouds/ground_classify.h"
#include "app/clouds/test_cloud.h"
#include "tests/support/shared_data.h"
#include "tools/octor/las_input.h"

namespace lumetra::clouds {
namespace {

namespace fs = std::filesystem;

int64_t Key(double x, double y) { return std::llround(x * 100) * 1000003 + std::llround(y * 100); }

struct Agreement {
  size_t refGround = 0, refGroundFound = 0, refOther = 0, refOtherAsGround = 0;
};

// Builds the file's octree with every class byte at 0, runs the engine and
// compares the classes written with the file's own.
Agreement Classify(const fs::path& las, const std::string& name, int engine, std::string& message) {
  std::vector<octree::RawPoint> points;
  bool rgb = false, intensity = false, cls = false;
  int32_t shift = -1;
  std::string error;
  EXPECT_TRUE(octree::LoadLasPoints(las, points, rgb, intensity, cls, shift, &error)) << error;
  std::unordered_map<int64_t, uint8_t> reference;
  for (octree::RawPoint& p : points) {
    reference.emplace(Key(p.x, p.y), p.classification);
    p.classification = 0;
  }
  const fs::path folder = testing::BuildTestOctree(name, points, true);
  GroundClassifyParams params;
  params.engine = engine;
  params.sensor = 1;
  params.dryRun = false;
  terrain::GroundDtmRaster dtm;
  GroundClassifyResult result;
  EXPECT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  message = result.message;
  Agreement a;
  testing::ForEachClassedPoint(folder, [&](double x, double y, uint8_t c) {
    const auto it = reference.find(Key(x, y));
    if (it == reference.end() || c == 0) return;  // a point the ground model does not reach
    if (it->second == 2) {
      ++a.refGround;
      a.refGroundFound += c == 2;
    } else if (it->second != 7) {  // low noise is nobody's ground
      ++a.refOther;
      a.refOtherAsGround += c == 2;
    }
  });
  return a;
}

TEST(GroundOnRealClouds, BothEnginesAgreeWithTheProducersGroundClass) {
  // laspy/file_with_both_wkt_and_geotiff_vlrs.las: 25,408 laser points over
  // 60 x 40 m with ground (2), vegetation (3-5) and buildings (6) classified
  // by its producer; pdal/las_4_6_crop.las: 23,875 points of open terrain,
  // ground (2) and unclassified (1).
  struct Case {
    const char* file;
    int engine;
    double minGroundFound, maxOtherAsGround;
  };
  const Case cases[] = {
      // Measured: SMRF finds 99.7 % of the ground and calls 0.2 % of the rest
      // ground; the cloth 98.2 % and 0.1 %.
      {"data/las/laspy/file_with_both_wkt_and_geotiff_vlrs.las", 1, 0.98, 0.01},
      {"data/las/laspy/file_with_both_wkt_and_geotiff_vlrs.las", 2, 0.95, 0.01},
      // Measured: SMRF 94.2 % and 2.6 %; the cloth 99.3 % and 2.7 %.
      {"data/las/pdal/las_4_6_crop.las", 1, 0.90, 0.05},
      {"data/las/pdal/las_4_6_crop.las", 2, 0.95, 0.05},
  };
  int k = 0;
  for (const Case& c : cases) {
    const fs::path las = ::lumetra::testing::SharedFile(c.file);
    if (las.empty()) GTEST_SKIP() << "shared file not found: " << c.file;
    std::string message;
    const Agreement a = Classify(las, "ground_real_" + std::to_string(k++), c.engine, message);
    const double found = static_cast<double>(a.refGroundFound) / std::max<size_t>(a.refGround, 1);
    const double wrong = static_cast<double>(a.refOtherAsGround) / std::max<size_t>(a.refOther, 1);
    std::printf("%s engine %d: ground found %.3f of %zu, other as ground %.3f of %zu (%s)\n", c.file, c.engine, found,
                a.refGround, wrong, a.refOther, message.c_str());
    EXPECT_GE(found, c.minGroundFound) << c.file << " engine " << c.engine;
    EXPECT_LE(wrong, c.maxOtherAsGround) << c.file << " engine " << c.engine;
  }
}

}  // namespace
}  // namespace lumetra::clouds
