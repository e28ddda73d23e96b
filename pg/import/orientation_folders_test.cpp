/*
 * Pins down the fingerprint of a photo block and what the listing reports about a project's
 * orientation folders. The fingerprint tests work in memory, while the folder tests write small
 * JSON and text files into a temporary project and compare the OrientationInfo read back.
 * TwoImages supplies the block shared by the fingerprint and listing tests. Fields with nothing
 * usable to read are expected to keep a marker such as -1 or an empty string, so several checks
 * look for those.
 */
#include "pg/import/orientation_folders.h"

#include <gtest/gtest.h>

#include "base/json.h"

#include "pg/photo_block.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;
using nlohmann::json;

// Both images are switched off on purpose: the listing test expects an image count of 2 with 0
// enabled. The centres differ in x (0 and 10), so the two poses are not alike.
pg::PhotoBlock TwoImages() {
  pg::PhotoBlock b;
  b.sourceFormat = "metashape";
  b.cameras.resize(1);
  b.cameras[0].widthPx = 10;
  for (int i = 0; i < 2; ++i) {
    pg::BlockImage image;
    image.label = "img" + std::to_string(i);
    image.camera = 0;
    image.pose.center = {i * 10.0, 0, 100};
    image.enabled = false;
    b.images.push_back(image);
  }
  return b;
}

TEST(OrientationFolders, Fingerprint) {
  const pg::PhotoBlock a = TwoImages();
  pg::PhotoBlock b = a;
  // Source path, enabled flag and pixel size lie outside the fingerprint: moving the images or
  // switching one on must not make an orientation look like a different one.
  b.images[0].sourcePath = "/elsewhere/x.tif";
  b.images[1].enabled = true;
  b.cameras[0].pixelSizeMm = 0.004;
  const std::string fa = BlockFingerprint(a);
  EXPECT_EQ(fa.size(), 16u);
  EXPECT_EQ(fa.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(BlockFingerprint(b), fa);
  // From here b differs from a in something that does count; a shift of 0.001 in one coordinate
  // has to be enough.
  b.images[1].pose.center.x += 0.001;
  EXPECT_NE(BlockFingerprint(b), fa);
  EXPECT_EQ(BlockFingerprint(pg::PhotoBlock{}).size(), 16u);
}

// The expected text was computed apart from this code (64-bit FNV-1a of the
// cameras and poses, fed as the file's other readers feed them), so a change
// of order, step or width shows here even when equal blocks stay equal.
TEST(OrientationFolders, FingerprintOfAKnownBlock) {
  pg::PhotoBlock b;
  using C = pg::FrameCamera;
  // The member pointers run in the same order as the columns of the values below; reordering one
  // without the other fills the wrong fields and changes the expected text.
  double C::*const fields[] = {&C::fxPx, &C::fyPx, &C::skewPx, &C::cxPx, &C::cyPx, &C::k1,
                               &C::k2,   &C::k3,   &C::p1,     &C::p2,   &C::radialStep};
  // The last column is radialStep: 0.05 for the first camera and 0 for the second, whose node
  // table therefore stays out of the fingerprint.
  const double values[2][11] = {{3500.12345, 3499.5, 0.5, 2000.25, 1500.75, -0.1, 0.01, -0.001, 1e-5, -2e-5, 0.05},
                                {500, 501, 0, 320, 240, 0, 0, 0, 0, 0, 0}};
  b.cameras.resize(2);
  for (size_t c = 0; c < 2; ++c)
    for (size_t f = 0; f < 11; ++f) b.cameras[c].*fields[f] = values[c][f];
  b.cameras[0].widthPx = 4000;
  b.cameras[0].heightPx = 3000;
  for (int i = 0; i < 12; ++i) b.cameras[0].radialNodes[static_cast<size_t>(i)] = i * 1e-6;
  b.cameras[1].widthPx = 640;
  b.cameras[1].heightPx = -1;
  b.cameras[1].radialNodes.fill(1.0);  // its table is switched off: not fed
  struct Row {
    const char* label;
    int camera;
    pg::Vec3 centre;
    double r[9];
  };
  // The rows cover a plain label, a UTF-8 label with values close to zero, and an empty label with
  // camera index -1. The second label is split after \xBC because a hex escape would otherwise
  // swallow the following "c" as another digit.
  const Row rows[] = {
      {"img0", 0, {1000.5, -2000.25, 350.125}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
      {"r\xC3\xBC" "ckw\xC3\xA4rts", 1, {-0.00004, 0.00006, 99.99995}, {0.6, -0.8, 0, 0.8, 0.6, 0, 0, 0, 1}},
      {"", -1, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Row& row : rows) {
    pg::BlockImage image;
    image.label = row.label;
    image.camera = row.camera;
    image.pose.center = row.centre;
    // The nine numbers are stored row by row: r[5] goes to m[1][2].
    for (int i = 0; i < 9; ++i) image.pose.rotation.m[i / 3][i % 3] = row.r[i];
    b.images.push_back(image);
  }
  EXPECT_EQ(BlockFingerprint(b), "ae3b8540fcd3bf17");
}

TEST(OrientationFolders, ListNewestFirstWithTheirOrigins) {
  TestFolder dir;
  const fs::path project = dir.path();
  const auto make = [&](const std::string& name, const json& orientation) {
    const fs::path f = Layout::OrientationFolder(project, name);
    fs::create_directories(f);
    WriteJsonFile(Layout::OrientationJsonPath(f), orientation);
    return f;
  };
  // An import whose folder nevertheless holds a triangulation summary.
  const fs::path early = make("20230101-000000_metashape", {{"origin", "metashape"}, {"madeUtc", "2023-01-01T00:00:00Z"}});
  ASSERT_TRUE(TwoImages().Write(Layout::BlockJsonPath(early)));
  fs::create_directories(Layout::AtFolder(early));
  // The text in rms_px is deliberate: a value of the wrong type must leave rmsPx at -1 without
  // spoiling the verdict and sigma0 beside it.
  WriteJsonFile(Layout::AtFolder(early) / "summary.json", {{"verdict", "good"}, {"sigma0", 0.8}, {"rms_px", "bad"}});
  WriteJsonFile(Layout::AtFolder(early) / "at_settings.json",
                {{"gnssFrom", "georef"}, {"gnssSource", 1}, {"gcpFile", "g.txt"}});
  // A triangulation without its summary; and a hand-made name.
  make("20240505-101010_at", {{"origin", "at"}, {"createdUtc", "2024-05-05T10:10:10Z"}});
  // An array instead of an object: such a folder must still be listed.
  make("manual", json::array());
  ASSERT_TRUE(Layout::SetActiveOrientation(project, "20240505-101010_at"));

  const std::vector<OrientationInfo> list = ListOrientations(project);
  ASSERT_EQ(list.size(), 3u);
  // The expected order is also that of the names descending: "m" sorts after the digits, then 2024
  // before 2023.
  EXPECT_EQ(list[0].name, "manual");
  EXPECT_EQ(list[1].name, "20240505-101010_at");
  EXPECT_EQ(list[2].name, "20230101-000000_metashape");

  EXPECT_TRUE(list[1].isActive);
  EXPECT_TRUE(list[1].madeByTriangulation);
  EXPECT_EQ(list[1].madeUtc, "2024-05-05T10:10:10Z");
  EXPECT_EQ(list[1].sigma0, -1);
  EXPECT_FALSE(list[1].hasBlock);

  const OrientationInfo& e = list[2];
  EXPECT_TRUE(e.hasBlock);
  EXPECT_TRUE(e.madeByTriangulation);
  // The summary's file time takes precedence over the madeUtc recorded in the orientation JSON,
  // which the next check rules out.
  EXPECT_EQ(e.madeUtc, FileTimeUtcText(Layout::AtFolder(early) / "summary.json"));
  EXPECT_NE(e.madeUtc, "2023-01-01T00:00:00Z");
  EXPECT_EQ(e.imageCount, 2u);
  EXPECT_EQ(e.enabledImageCount, 0);
  EXPECT_EQ(e.sourceFormat, "metashape");
  EXPECT_EQ(e.verdict, "good");
  EXPECT_EQ(e.sigma0, 0.8);
  EXPECT_EQ(e.rmsPx, -1);
  EXPECT_EQ(e.gnss, "georef");
  EXPECT_EQ(e.gcpFile, "g.txt");
  EXPECT_EQ(e.fingerprint, BlockFingerprint(TwoImages()));

  EXPECT_TRUE(ListOrientations(dir / "nothing").empty());
}

// A triangulation killed while it published its results: its summary is read
// once the set is completed, and not at all when the set cannot be made whole.
TEST(OrientationFolders, ATriangulationLeftHalfPublishedIsCompletedOrRefused) {
  TestFolder dir;
  const fs::path project = dir.path();
  const fs::path folder = Layout::OrientationFolder(project, "20240505-101010_at");
  const fs::path at = Layout::AtFolder(folder);
  fs::create_directories(at / ".staging.Vb3Nm9");
  WriteJsonFile(Layout::OrientationJsonPath(folder), {{"origin", "at"}});
  // The two summaries carry different values, so the result shows which of them was read.
  WriteJsonFile(at / "summary.json", {{"verdict", "problem"}, {"sigma0", 3.0}});
  WriteJsonFile(at / ".staging.Vb3Nm9" / "summary.json", {{"verdict", "good"}, {"sigma0", 0.9}});
  // The record names the staging folder first, then one "+" line per file of the set.
  // orientations_opk.txt already lies in its final place, while summary.json still waits in
  // staging.
  const std::string record = ".staging.Vb3Nm9\n+orientations_opk.txt\n+summary.json\n";
  WriteWholeFile(at / "orientations_opk.txt", "new\n");

  WriteWholeFile(at / ".publish", record + "+calibration.txt\n");
  OrientationInfo refused = ReadOrientationInfo(project, "20240505-101010_at");
  EXPECT_TRUE(refused.madeByTriangulation);
  EXPECT_NE(refused.atRefused.find("calibration.txt is neither published nor in"), std::string::npos)
      << refused.atRefused;
  // Neither the old summary (3.0) nor the staged one (0.9) may show through a refusal.
  EXPECT_TRUE(refused.verdict.empty());
  EXPECT_EQ(refused.sigma0, -1);

  // Without the calibration entry the set can be completed. The values expected next come from the
  // staged summary, so the refusal above must not have lost it.
  WriteWholeFile(at / ".publish", record);
  const OrientationInfo completed = ReadOrientationInfo(project, "20240505-101010_at");
  EXPECT_TRUE(completed.atRefused.empty()) << completed.atRefused;
  EXPECT_EQ(completed.verdict, "good");
  EXPECT_EQ(completed.sigma0, 0.9);
}

TEST(OrientationFolders, GnssSourceAndJsonFiles) {
  TestFolder dir;
  OrientationInfo info;
  // All three settings are present, so this shows the precedence: ignoreGnss beats gnssFrom, which
  // beat gnssSource in the listing test.
  WriteJsonFile(dir / "at_settings.json", {{"ignoreGnss", true}, {"gnssFrom", "georef"}, {"gnssSource", 1}});
  ReadAtRunSummary(dir.path(), info);
  EXPECT_EQ(info.gnss, "ignored");
  // The same info object is reused, so the earlier "ignored" has to be overwritten.
  WriteJsonFile(dir / "at_settings.json", {{"gnssSource", 1}});
  ReadAtRunSummary(dir.path(), info);
  EXPECT_EQ(info.gnss, "file");
  // A missing file gives null and a malformed one a discarded value, which lets a caller tell them
  // apart. The comment inside the text is what makes it malformed.
  EXPECT_TRUE(ReadJsonFile(dir / "missing.json").is_null());
  WriteWholeFile(dir / "bad.json", "{\"a\": // no\n 1}");
  EXPECT_TRUE(ReadJsonFile(dir / "bad.json").is_discarded());
  EXPECT_EQ(ReadWholeFile(dir / "at_settings.json"), "{\n  \"gnssSource\": 1\n}\n");
}

}  // namespace
}  // namespace lumetra::photoimport
