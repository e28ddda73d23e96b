#include "pg/import/recognition_probes.h"

#include <gtest/gtest.h>

#include "pg/import/folder_scan.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

void WriteProbeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  WriteWholeFile(p, text);
}

// An image line of images.txt looking down (qw 0, qx 1: z axis flipped) or up.
std::string ImageLine(int id, bool flipped, const std::string& name) {
  return std::to_string(id) + (flipped ? " 0 1 0 0" : " 1 0 0 0") + " 0 0 0 1 " + name + "\n\n";
}

TEST(RecognitionProbes, Colmap) {
  TestFolder dir;
  const fs::path model = dir / "proj" / "sparse" / "0";
  WriteProbeFile(model / "cameras.txt", "# cameras\n\n1 PINHOLE 4000 3000 3000 3000 2000 1500\n");
  WriteProbeFile(model / "images.txt", "# images\n" + ImageLine(1, false, "a b.jpg") + ImageLine(2, false, "c.jpg"));
  WriteProbeFile(dir / "proj" / "BLOCK.Q3XT", "x");
  auto c = ProbeColmapFolder(model);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->label, "Oriva3d (COLMAP)");
  EXPECT_TRUE(c->colmapFromOriva3d);
  EXPECT_EQ(c->detail, "median view z +1.00, .q3xt beside");
  EXPECT_EQ(c->imageNames, (std::vector<std::string>{"a b.jpg", "c.jpg"}));
  EXPECT_EQ(c->preference, 1 + 3);  // no points3D.txt

  WriteProbeFile(model / "images.txt", ImageLine(1, true, "a.jpg") + ImageLine(2, true, "b.jpg"));
  WriteProbeFile(model / "points3D.txt", "");
  c = ProbeColmapFolder(model);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->label, "COLMAP");
  EXPECT_EQ(c->preference, 1);

  WriteProbeFile(model / "images.txt", ImageLine(1, true, "a.jpg") + "2 0 1 0 0 0 0 0 b.jpg\n");
  EXPECT_FALSE(ProbeColmapFolder(model));
  WriteProbeFile(model / "images.txt", ImageLine(1, true, "a.jpg"));
  WriteProbeFile(model / "cameras.txt", "1 4000 3000 3000\n");
  EXPECT_FALSE(ProbeColmapFolder(model));
}

// The models of one project rank refined, plain, GPS, then those without their
// points; the plain model says that a refined one lies beside it.
TEST(RecognitionProbes, ColmapModelsOfOneProject) {
  TestFolder dir;
  const fs::path project = dir / "proj";
  // qw 2, qx 1: the viewing axis has z 1 - 2/5 = 0.6.
  const std::string images = "1 2 1 0 0 0 0 0 1 a.jpg\n\n";
  struct Case {
    const char* model;
    bool points;
    int preference;
  } cases[] = {{"sparse", true, 1}, {"sparse_refined", true, 0}, {"sparse_gps", true, 2}, {"sparse_gps_old", false, 5}};
  for (const Case& c : cases) {
    WriteProbeFile(project / c.model / "0" / "cameras.txt", "1 PINHOLE 4000 3000 3000 3000 2000 1500\n");
    WriteProbeFile(project / c.model / "0" / "images.txt", images);
    if (c.points) WriteProbeFile(project / c.model / "0" / "points3D.txt", "");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const auto candidate = ProbeColmapFolder(project / c.model / "0");
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->preference, c.preference);
    EXPECT_EQ(candidate->detail, "median view z +0.60, sparse_refined beside");
    EXPECT_EQ(candidate->label, "Oriva3d (COLMAP)");
    EXPECT_EQ(candidate->searchFolders,
              (std::vector<fs::path>{project / c.model / "0", project / c.model, project}));
  }
}

TEST(RecognitionProbes, MetashapeAndPix4d) {
  TestFolder dir;
  WriteProbeFile(dir / "m.xml",
      "<?xml version=\"1.0\"?><document><chunk><cameras>"
      "<camera label=\"IMG_1\"><transform>1 0 0</transform></camera><camera label=\"IMG_2\"/>"
      "<group><camera label=\"IMG_3\"><transform>1</transform></camera></group>"
      "</cameras></chunk></document>");
  auto c = ProbeMetashapeXml(dir / "m.xml");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->detail, "2 cameras, 1 aligned");
  EXPECT_TRUE(c->usable);
  EXPECT_TRUE(c->namesAreStems);
  WriteProbeFile(dir / "none.xml", "<document><chunk><cameras><camera label=\"a\"/></cameras></chunk></document>");
  c = ProbeMetashapeXml(dir / "none.xml");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->usable);
  ASSERT_EQ(c->problems.size(), 1u);
  EXPECT_EQ(c->problems[0].kind, RecognitionProblemKind::not_aligned);
  WriteProbeFile(dir / "late.xml", std::string(5000, ' ') + "<document><chunk><cameras/></chunk></document>");
  EXPECT_FALSE(ProbeMetashapeXml(dir / "late.xml"));

  const fs::path params = dir / "p" / "1_initial" / "params";
  WriteProbeFile(params / "x_calibrated_camera_parameters.txt",
      "Pix4D camera calibration file\n# camera model and more\nIMG_1.JPG 4000 3000\n1 0 0\nIMG_2.JPG 4000 3000\n");
  FolderScan scan;
  scan.Walk(params, 0, 2);
  c = ProbePix4dParameters(params / "x_calibrated_camera_parameters.txt", scan);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->usable);
  EXPECT_EQ(c->detail, "no *_offset.xyz beside the camera parameters");
  EXPECT_EQ(c->listedCount, 2);
  WriteProbeFile(params / "X_OFFSET.XYZ", "0 0 0");
  FolderScan again;
  again.Walk(params, 0, 2);
  c = ProbePix4dParameters(params / "x_calibrated_camera_parameters.txt", again);
  EXPECT_TRUE(c->usable);
}

TEST(RecognitionProbes, TablesAndCameraFiles) {
  TestFolder dir;
  WriteProbeFile(dir / "eo.dat", "ORIA 101 1 2 3 4 5 6\nORIA 102 1 2 3 4 5\noria 103 1 2 3 4 5 6\n");
  EXPECT_EQ(*ReadOriaImageNames(dir / "eo.dat"), std::vector<std::string>{"101"});
  WriteProbeFile(dir / "lower.dat", "oria 103 1 2 3 4 5 6\n");
  EXPECT_FALSE(ReadOriaImageNames(dir / "lower.dat"));
  WriteProbeFile(dir / "o.txt", "# label X0 Y0 Z0 omega phi kappa c x0 y0\nimg1 1 2 3 4 5 6 7 8 9\n");
  const OpalsNames o = ReadOpalsImageNames(dir / "o.txt");
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.names, std::vector<std::string>{"img1"});
  WriteProbeFile(dir / "cam.bcc", "v 1\nw 100.5\nps 0.012\nppx 0.01\n");
  EXPECT_TRUE(IsBccCameraFile(dir / "cam.bcc"));
  WriteProbeFile(dir / "bad.bcc", "v\nw 23.5mm\nps 0.012\nppx 0.01\n");
  EXPECT_FALSE(IsBccCameraFile(dir / "bad.bcc"));
}

TEST(RecognitionProbes, ExtraImageFolders) {
  TestFolder dir;
  for (const char* p : {"nadir/a.jpg", "nadir/b.jpg", "obl/c.jpg", "obl2/d.jpg"}) WriteProbeFile(dir / p, "x");
  FolderScan scan;
  scan.Walk(dir.path(), 0, 3);
  DatasetCandidate c;
  FindExtraImageFolders(scan, c, {"a.tif", "b.tif", "c.tif", "d.tif"}, true);
  // Names as written: none found; the .jpg variant finds the three folders,
  // the one with most images becoming the images folder.
  EXPECT_EQ(PathKey(c.imagesFolder), PathKey(dir / "nadir"));
  EXPECT_EQ(c.mainFolderCount, 2);
  EXPECT_EQ(c.extraFolders.size(), 2u);
  EXPECT_EQ(c.foundCount, 4);

  // Every name missing from a folder already set: nothing is searched.
  DatasetCandidate set;
  set.imagesFolder = dir / "nadir";
  FindExtraImageFolders(scan, set, {"c.jpg", "d.jpg"}, false);
  EXPECT_TRUE(set.extraFolders.empty());
  set.foundCount = 1;
  FindExtraImageFolders(scan, set, {"a.jpg", "c.jpg", "d.jpg"}, false);
  EXPECT_EQ(set.mainFolderCount, 1);
  EXPECT_EQ(set.extraFolders.size(), 2u);
}

// Images spread over more folders than a block keeps: eight further folders
// at most, the rest of the names stay missing.
TEST(RecognitionProbes, ExtraImageFoldersStopAtEight) {
  TestFolder dir;
  std::vector<std::string> names = {"main.jpg"};
  WriteProbeFile(dir / "main" / "main.jpg", "x");
  for (int i = 0; i < 11; ++i) {
    const std::string name = "f" + std::to_string(i) + ".jpg";
    WriteProbeFile(dir / ("d" + std::to_string(i)) / name, "x");
    names.push_back(name);
  }
  FolderScan scan;
  scan.Walk(dir.path(), 0, 2);
  DatasetCandidate c;
  c.imagesFolder = dir / "main";
  c.foundCount = 1;
  FindExtraImageFolders(scan, c, names, false);
  EXPECT_EQ(c.extraFolders.size(), 8u);
  EXPECT_EQ(c.foundCount, 9);
  EXPECT_EQ(c.mainFolderCount, 1);
}

}  // namespace
}  // namespace lumetra::photoimport
