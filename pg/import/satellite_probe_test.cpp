#include "pg/import/satellite_probe.h"

#include <gtest/gtest.h>

#include "pg/import/folder_scan.h"
#include "pg/import/test_fixtures.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

// A recognition that makes one complete scene per file, named by the file.
SatelliteProbeServices FakeServices(std::vector<std::vector<fs::path>>* calls) {
  // The lambda keeps the pointer to the call list, so that list must outlive the time the services
  // stay installed. The sidecar and stereo services are left empty.
  SatelliteProbeServices s;
  s.recognizeFolder = [calls](const std::vector<fs::path>& files, const std::vector<std::string>&) {
    calls->push_back(files);
    SatelliteFolderReport r;
    for (const fs::path& f : files) r.scenes.push_back({f, "PHR1A", "", false, {}});
    r.passGroups = 1;
    return r;
  };
  s.sensorLabel = [](const std::vector<SatelliteSceneInfo>&) { return std::string("Pleiades"); };
  return s;
}

TEST(SatelliteProbe, TileSceneName) {
  // Both digit groups are needed for the ending to go: "_r1c1" is cut off, while "_r1" and "_r1c"
  // below stay part of the name.
  EXPECT_EQ(TileSceneName("img_phr1a_p_201901011030_sen_123-001_r1c1"), "phr1a_p_201901011030_sen_123-001");
  EXPECT_EQ(TileSceneName("img_scene_r1"), "scene_r1");
  EXPECT_EQ(TileSceneName("img_scene_r1c"), "scene_r1c");
  EXPECT_EQ(TileSceneName("img_x_r12c3"), "x");
}

TEST(SatelliteProbe, CandidateProblemOrNothing) {
  TestFolder dir;
  PutFile(dir / "d" / "a.tif");
  PutFile(dir / "d" / "a.rpb");
  PutFile(dir / "d" / "IMG_PHR1A_P_001_R1C1.JP2");
  PutFile(dir / "d" / "DIM_PHR1A_P_001.XML");
  PutFile(dir / "d" / "RPC_PHR1A_P_001.XML");
  FolderScan scan;
  scan.Walk(dir.path(), 0, 3);
  SetSatelliteProbeServices({});  // another test of this program may have installed the real ones
  EXPECT_FALSE(ProbeSatelliteFolder(scan, true).candidate);  // no satellite readers installed

  std::vector<std::vector<fs::path>> calls;
  SetSatelliteProbeServices(FakeServices(&calls));
  SatelliteProbeResult r = ProbeSatelliteFolder(scan, true);
  ASSERT_TRUE(r.candidate);
  EXPECT_EQ(r.candidate->format, kFormatSatellite);
  EXPECT_EQ(r.candidate->label, "Pleiades (RPC)");
  // a.tif counts through the a.rpb beside it and the JP2 tile is the second image; the single pass
  // group comes from the fake.
  EXPECT_EQ(r.candidate->listedCount, 2);
  EXPECT_EQ(r.candidate->detail, "2 images with an RPC model, Pleiades, 1 same-pass group(s)");
  EXPECT_EQ(PathKey(r.candidate->primaryPath), PathKey(dir / "d"));

  // Without its sidecar a.tif drops out, and the one image left makes a problem that names it.
  fs::remove(dir / "d" / "a.rpb");
  FolderScan one;
  one.Walk(dir.path(), 0, 3);
  r = ProbeSatelliteFolder(one, false);
  ASSERT_TRUE(r.problem);
  EXPECT_EQ(r.problem->args[1], "single-scene");
  EXPECT_EQ(r.problem->args[2], "IMG_PHR1A_P_001_R1C1.JP2");
  SetSatelliteProbeServices({});
}

TEST(SatelliteProbe, TiffTagAndBandFilter) {
  TestFolder dir;
  ASSERT_TRUE(importers::WriteTestTiff(dir / "pan.tif", 8, 8));
  PutFile(dir / "pan.rpb");
  PutFile(dir / "ms.rpb");
  ASSERT_TRUE(importers::WriteTestTiff(dir / "plain.tif", 8, 8));
  // A four-band image beside the one-band one is dropped.
  {
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(driver, (dir / "ms.tif").c_str(), 8, 8, 4, GDT_Byte, nullptr);
    ASSERT_TRUE(ds);
    GDALClose(ds);
  }
  const TiffRpcTag tag = ReadTiffRpcTag(dir / "ms.tif");
  EXPECT_TRUE(tag.read);
  EXPECT_FALSE(tag.hasRpc);
  EXPECT_EQ(tag.samplesPerPixel, 4);
  FolderScan scan;
  scan.Walk(dir.path(), 0, 3);
  std::vector<std::vector<fs::path>> calls;
  SetSatelliteProbeServices(FakeServices(&calls));
  const SatelliteProbeResult r = ProbeSatelliteFolder(scan, true);
  // Reset before the assertions: a failed ASSERT returns at once and would leave the pointer to
  // the local list installed.
  SetSatelliteProbeServices({});
  // One call with one file: ms.tif has a sidecar but four bands, and plain.tif has no RPC.
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 1u);
  EXPECT_EQ(calls[0][0].filename(), "pan.tif");
  ASSERT_TRUE(r.problem);
  EXPECT_EQ(r.problem->args[1], "single-scene");
}

}  // namespace
}  // namespace lumetra::photoimport
