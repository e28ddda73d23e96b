// trianor on real photographs of other projects (../shared/data/photos): the
// whole run with its default settings, checked against the reference figures
// that each folder's SOURCES.md gives. These runs take minutes; they carry the
// ctest label "trianor_real".
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <gdal.h>

#include "tests/support/shared_data.h"
#include "tools/trianor/block_pieces.h"
#include "tools/trianor/geodesy.h"
#include "tools/trianor/run.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// RMS of the centres after the best similarity onto the targets (Umeyama).
double SimilarityRms(const std::vector<Vec3d>& from, const std::vector<Vec3d>& to) {
  Eigen::Matrix3Xd a(3, from.size()), b(3, to.size());
  for (size_t i = 0; i < from.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      a(k, static_cast<Eigen::Index>(i)) = from[i][k];
      b(k, static_cast<Eigen::Index>(i)) = to[i][k];
    }
  const Eigen::Matrix4d t = Eigen::umeyama(a, b, true);
  const Eigen::Matrix3Xd mapped = (t.topLeftCorner<3, 3>() * a).colwise() + t.topRightCorner<3, 1>();
  return std::sqrt((mapped - b).colwise().squaredNorm().mean());
}

// seneca_repeat: two side-lapping strips of a fixed-wing survey (9 and 8
// images). SOURCES.md: every image oriented in one block, camera centres within
// a few metres of the EXIF GPS after a similarity fit.
TEST(RealBlocks, SenecaStripsJoinInOneBlock) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/seneca_repeat");
  GDALAllRegister();
  SetupProjData();
  testing::TempFolder out("trianor_seneca");
  AtOptions options;
  options.imagesDir = folder;
  options.outDir = out.path();
  options.threads = 4;
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr)) << run.error;
  ASSERT_EQ(run.images.size(), 17u);
  std::vector<Vec3d> centres, gnss;
  for (const AtImage& image : run.images) {
    EXPECT_TRUE(image.oriented) << image.name;
    if (!image.oriented) continue;
    centres.push_back(image.centre);
    gnss.push_back(image.gnss);
  }
  EXPECT_EQ(FindBlockPieces(run.images, run.tracks).size(), 1u);
  EXPECT_LT(SimilarityRms(centres, gnss), 5.0);
  // Tie points seen in both strips (IMG_0549..0557 and IMG_0566..0573).
  int across = 0;
  for (const Track& track : run.tracks) {
    if (!track.valid) continue;
    bool first = false, second = false;
    for (const TrackObservation& o : track.observations)
      (run.images[o.imageIndex].name < "IMG_0560" ? first : second) = true;
    across += first && second;
  }
  EXPECT_GE(across, 20);
}

}  // namespace
}  // namespace lumetra::at
