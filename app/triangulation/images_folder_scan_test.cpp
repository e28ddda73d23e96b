#include "app/triangulation/images_folder_scan.h"

#include <fstream>
#include <iterator>

#include <unistd.h>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include "app/foundation/log.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "pg/camera_file.h"
#include "pg/ecw_convert.h"
#include "tests/support/shared_data.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  explicit Folder(const std::string& tag)
      : path(fs::temp_directory_path() / ("lumetra_scan_" + std::to_string(::getpid()) + "_" + tag)) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  void Touch(const std::string& relative) const {
    fs::create_directories((path / relative).parent_path());
    std::ofstream(path / relative) << "not an image";
  }
};

// A small GeoTIFF with square pixels of `pixel` in the given EPSG system.
void WriteGeoTiff(const fs::path& path, int epsg, double pixel, int width = 8, int height = 6) {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDatasetH d = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, 1, GDT_Byte, nullptr);
  ASSERT_NE(d, nullptr);
  double g[6] = {500000, pixel, 0, 5000000, 0, -pixel};
  GDALSetGeoTransform(d, g);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  GDALSetSpatialRef(d, srs);
  OSRDestroySpatialReference(srs);
  GDALClose(d);
}

TEST(ImagesFolderScan, CameraTextAndImageFiles) {
  EXPECT_EQ(CameraText("Acme", "X100"), "Acme X100");
  EXPECT_EQ(CameraText("Acme", "Acme Z5"), "Acme Z5");
  EXPECT_EQ(CameraText("", "Z5"), "Z5");
  for (const char* yes : {"IMG_1.JPG", "scan.TIFF", "a.jpeg", "b.tif", "c.Ecw"}) EXPECT_TRUE(IsScannedImageFile(yes));
  for (const char* no : {"notes.txt", "IMG_1.jpg.xmp", "jpg", "a.png"}) EXPECT_FALSE(IsScannedImageFile(no));
}

// Counts, rows in path order, the converted-ECW cache left out at any depth,
// and the automatic subfolder choice; the same folder again does nothing.
TEST(ImagesFolderScan, CountsRowsAndTheSubfolderChoice) {
  const Folder top("top");
  for (int i = 0; i < 10; ++i) top.Touch("IMG_" + std::to_string(i) + ".JPG");
  for (int i = 0; i < 5; ++i) top.Touch("cam2/IMG_" + std::to_string(i) + ".jpg");
  top.Touch("notes.txt");
  top.Touch("immagini_ecw/x.tif");
  top.Touch("cam2/immagini_ecw/y.tif");
  AerialTriangulationDialog dialog;
  dialog.settings.subfolders = true;
  dialog.settings.images = top.path.string();
  dialog.ScanImagesFolder();
  EXPECT_EQ(dialog.scan.topImageCount, 10);
  EXPECT_EQ(dialog.scan.subImageCount, 5);
  ASSERT_EQ(dialog.scan.subfolderRows.size(), 1u);
  EXPECT_EQ(dialog.scan.subfolderRows[0].name, "cam2");
  EXPECT_EQ(dialog.scan.subfolderRows[0].imageCount, 5);
  EXPECT_TRUE(dialog.scan.subfolderRows[0].camera.empty());  // not a readable image
  EXPECT_FALSE(dialog.settings.subfolders);
  EXPECT_FALSE(dialog.scan.scanDone);

  const Folder nested("nested");
  nested.Touch("a/1.jpg");
  nested.Touch("a/b/2.jpg");
  nested.Touch("a/b/3.jpg");
  dialog.settings.images = nested.path.string();
  dialog.ScanImagesFolder();
  EXPECT_EQ(dialog.scan.topImageCount, 0);
  EXPECT_EQ(dialog.settings.subfolderCount, 2);
  ASSERT_EQ(dialog.scan.subfolderRows.size(), 2u);
  EXPECT_EQ(dialog.scan.subfolderRows[0].name, "a");
  EXPECT_EQ(dialog.scan.subfolderRows[1].name, "a/b");
  EXPECT_EQ(dialog.scan.subfolderRows[1].imageCount, 2);
  EXPECT_TRUE(dialog.settings.subfolders);

  dialog.settings.subfolders = false;  // the operator's choice stays until the folder changes
  dialog.ScanImagesFolder();
  EXPECT_FALSE(dialog.settings.subfolders);

  dialog.settings.images = (nested.path / "missing").string();
  dialog.ScanImagesFolder();
  EXPECT_EQ(dialog.scan.topImageCount + dialog.scan.subImageCount + dialog.scan.subfolderCount, 0);
}

// A projected GeoTIFF gives its EPSG code and ground pixel; a geographic one
// is no georeference here; a known aerial camera is recognised by its size,
// in either orientation.
TEST(ImagesFolderScan, GeoreferenceAndKnownCamera) {
  const Folder projected("projected");
  WriteGeoTiff(projected.path / "ortho.tif", 32633, 0.05);
  ImagesFolderScan scan;
  ASSERT_TRUE(ScanImagesFolder(projected.path.string(), scan));
  EXPECT_FALSE(ScanImagesFolder(projected.path.string(), scan));
  EXPECT_TRUE(scan.scanDone);
  EXPECT_TRUE(scan.imagesGeoreferenced);
  EXPECT_EQ(scan.imagesEpsg, 32633);
  EXPECT_NEAR(scan.imagesGsdM, 0.05, 1e-12);
  EXPECT_EQ(scan.sampleRead, 1);

  const Folder geographic("geographic");
  WriteGeoTiff(geographic.path / "ortho.tif", 4326, 0.0001);
  ASSERT_TRUE(ScanImagesFolder(geographic.path.string(), scan));
  EXPECT_TRUE(scan.scanDone);
  EXPECT_FALSE(scan.imagesGeoreferenced);

  const Folder dmc("dmc");
  WriteGeoTiff(dmc.path / "portrait.tif", 32633, 0.1, 14592, 25728);
  ASSERT_TRUE(ScanImagesFolder(dmc.path.string(), scan));
  EXPECT_EQ(scan.knownCameraIndex, 0);
}

// The camera probe after a scan: one calibration file beside at most 3 images
// is taken, beside 4 it is named as not used; two are ignored; a known aerial
// camera without EXIF focal gives typed values; georeferenced images without
// GPS give their own EPSG code to an automatic result system.
TEST(ImagesFolderScan, CameraProbe) {
  const std::string bcc = "w  4000\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\n";
  struct Case {
    int images;
    int bccFiles;
    int cameraMode;
    bool unused;
  };
  for (const Case c : {Case{3, 1, 1, false}, Case{4, 1, 0, true}, Case{2, 2, 0, false}}) {
    const Folder folder("probe" + std::to_string(c.images) + std::to_string(c.bccFiles));
    for (int i = 0; i < c.images; ++i) folder.Touch("IMG_" + std::to_string(i) + ".jpg");
    for (int k = 0; k < c.bccFiles; ++k) std::ofstream(folder.path / ("cam" + std::to_string(k) + ".BCC")) << bcc;
    AerialTriangulationDialog dialog;
    dialog.settings.images = folder.path.string();
    dialog.ScanImagesFolder();
    dialog.scan.scanDone = true;  // the touched files are no readable images
    dialog.ProbeCameraFile();
    EXPECT_EQ(dialog.settings.cameraMode, c.cameraMode) << c.images << " images, " << c.bccFiles << " files";
    EXPECT_EQ(!dialog.unusedCameraFile.empty(), c.unused) << c.images << " images";
  }

  const Folder dmc("probe_dmc");
  WriteGeoTiff(dmc.path / "a.tif", 25832, 0.1, 25728, 14592);
  AerialTriangulationDialog dialog;
  dialog.settings.images = dmc.path.string();
  dialog.ScanImagesFolder();
  dialog.ProbeCameraFile();
  EXPECT_EQ(dialog.settings.cameraMode, 2);
  EXPECT_FLOAT_EQ(dialog.settings.focalMm, 92.0f);
  EXPECT_FLOAT_EQ(dialog.settings.pixelUm, 3.9f);
  EXPECT_TRUE(dialog.settings.noDistortion);
  EXPECT_EQ(dialog.settings.crsMode, 1);
  EXPECT_EQ(dialog.settings.epsg, 25832);
  dialog.settings.crsMode = 0;
  dialog.ProbeCameraFile();  // the same folder: nothing again
  EXPECT_EQ(dialog.settings.crsMode, 0);
}

// A calibration file that does not read is left beside the images and logged
// with the reader's reason; one that is taken ends the probe, so neither a
// known camera size nor the images' own system changes the settings after it.
TEST(ImagesFolderScan, CameraProbeAfterTheCalibrationFile) {
  const Folder bad("probe_bad");
  for (int i = 0; i < 2; ++i) bad.Touch("IMG_" + std::to_string(i) + ".jpg");
  std::ofstream(bad.path / "cam.bcc") << "w  4000\nh  3000\nps  0.005\nppx  2000\nppy  1500\n";  // no focal
  std::string error;
  ASSERT_FALSE(importers::ReadCameraFile(bad.path / "cam.bcc", &error));
  ASSERT_FALSE(error.empty());
  const fs::path log = bad.path / "log.txt";
  OpenLogFile(log);
  AerialTriangulationDialog dialog;
  dialog.settings.images = bad.path.string();
  dialog.ScanImagesFolder();
  dialog.scan.scanDone = true;
  dialog.ProbeCameraFile();
  CloseLogFile();
  EXPECT_EQ(dialog.settings.cameraMode, 0);
  EXPECT_EQ(dialog.unusedCameraFile, "cam.bcc");
  std::ifstream in(log);
  const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("[at] cam.bcc beside 2 images: not taken, the camera is self-calibrated (" + error + ")\n"),
            std::string::npos)
      << lines;

  const Folder good("probe_taken");
  for (int i = 0; i < 3; ++i) good.Touch("IMG_" + std::to_string(i) + ".tif");
  std::ofstream(good.path / "cam.bcc") << "w  4000\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\n";
  AerialTriangulationDialog taken;
  taken.settings.images = good.path.string();
  taken.settings.noDistortion = true;
  taken.ScanImagesFolder();
  // The scan as for georeferenced images of a known camera without EXIF.
  taken.scan.scanDone = true;
  taken.scan.exifFocal = false;
  taken.scan.exifGnss = false;
  taken.scan.knownCameraIndex = 0;
  taken.scan.imagesGeoreferenced = true;
  taken.scan.imagesEpsg = 25832;
  taken.ProbeCameraFile();
  EXPECT_EQ(taken.settings.cameraMode, 1);
  EXPECT_EQ(fs::path(taken.settings.cameraFile), good.path / "cam.bcc");
  EXPECT_FALSE(taken.settings.noDistortion);
  EXPECT_TRUE(taken.unusedCameraFile.empty());
  EXPECT_EQ(taken.settings.crsMode, 0);
  EXPECT_EQ(taken.settings.epsg, AerialTriangulationDialog().settings.epsg);
}

// Real drone photographs (seneca_repeat, SOURCES.md: 17 images with GPS in
// their EXIF): every one counted at the top, camera and GPS read.
TEST(ImagesFolderScan, RealDronePhotographs) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/seneca_repeat");
  ImagesFolderScan scan;
  ASSERT_TRUE(ScanImagesFolder(folder.string(), scan));
  EXPECT_EQ(scan.topImageCount, 17);
  EXPECT_EQ(scan.subfolderCount, 0);
  EXPECT_TRUE(scan.scanDone);
  EXPECT_EQ(scan.sampleRead, 17);
  EXPECT_EQ(scan.sampleWithGnss, 17);
  EXPECT_TRUE(scan.exifGnss);
  EXPECT_EQ(scan.exifCamera, "Canon PowerShot ELPH 300 HS");  // the model already names the make
  EXPECT_FALSE(scan.imagesGeoreferenced);
}

// The sample, in path order: a photograph with a focal length takes over as
// the reference from an earlier image without one (an ECW image counts by
// the size its header gives when the ECW reader is beside the program), and
// no more than 64 images are read.
TEST(ImagesFolderScan, TheReferenceWithAFocalLengthAndTheSampleLimit) {
  LUMETRA_REQUIRE_SHARED(ecw, "data/ecw/gdal_spif83.ecw");  // SOURCES.md: 519 x 512
  LUMETRA_REQUIRE_SHARED(photo, "data/photos/seneca_repeat/IMG_0549.jpg");  // 3600 x 2700, EXIF focal
  const bool ecwReader = !pg::TilewaveBesideProgram().empty();
  Folder top("sample");
  fs::create_symlink(ecw, top.path / "a_strip.ECW");
  WriteGeoTiff(top.path / "b_ortho.tif", 32632, 0.05, 40, 30);
  fs::create_symlink(photo, top.path / "c_photo.jpg");
  ImagesFolderScan scan;
  ASSERT_TRUE(ScanImagesFolder(top.path.string(), scan));
  EXPECT_EQ(scan.topImageCount, 3);
  EXPECT_EQ(scan.sampleRead, ecwReader ? 3 : 2);
  EXPECT_EQ(scan.sampleWithFocal, 1);
  EXPECT_TRUE(scan.exifFocal);
  EXPECT_EQ(scan.refWidthPx, 3600);
  EXPECT_EQ(scan.refHeightPx, 2700);
  EXPECT_EQ(scan.exifCamera, "Canon PowerShot ELPH 300 HS");
  EXPECT_FALSE(scan.imagesGeoreferenced);  // the photograph's, not the orthophoto's
  EXPECT_EQ(scan.imagesEpsg, 0);

  if (ecwReader) {
    fs::remove(top.path / "b_ortho.tif");
    fs::remove(top.path / "c_photo.jpg");
    scan.scannedFolder.clear();
    ASSERT_TRUE(ScanImagesFolder(top.path.string(), scan));
    EXPECT_TRUE(scan.scanDone);
    EXPECT_EQ(scan.sampleRead, 1);
    EXPECT_EQ(scan.refWidthPx, 519);
    EXPECT_EQ(scan.refHeightPx, 512);
    EXPECT_FALSE(scan.imagesGeoreferenced);  // only the size is read from the header
  }

  Folder many("many");
  for (int i = 0; i < 70; ++i) WriteGeoTiff(many.path / ("o" + std::to_string(100 + i) + ".tif"), 32632, 0.05);
  ASSERT_TRUE(ScanImagesFolder(many.path.string(), scan));
  EXPECT_EQ(scan.topImageCount, 70);
  EXPECT_EQ(scan.sampleRead, 64);
  EXPECT_TRUE(scan.imagesGeoreferenced);
  EXPECT_EQ(scan.imagesEpsg, 32632);
}

}  // namespace
}  // namespace lumetra::triangulation
