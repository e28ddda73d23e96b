#include "tools/trianor/input_stage.h"

#include <algorithm>

#include <gdal.h>
#include <gtest/gtest.h>

#include "pg/ecw_test_converter.h"
#include "tests/support/shared_data.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

testing::TaggedImage Exif(const std::string& make, const std::string& model, double focalMm, int w = 64, int h = 48) {
  testing::TaggedImage t;
  t.width = w;
  t.height = h;
  if (!make.empty()) t.items["EXIF_Make"] = make;
  if (!model.empty()) t.items["EXIF_Model"] = model;
  if (focalMm > 0) t.items["EXIF_FocalLength"] = "(" + std::to_string(focalMm) + ")";
  return t;
}

void Write(const fs::path& path, const testing::TaggedImage& image) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(testing::WriteTaggedImage(path, image));
}

bool Has(const std::vector<std::string>& notes, const std::string& text) {
  return std::find(notes.begin(), notes.end(), text) != notes.end();
}

TEST(InputStage, EmptyOrMissingFolder) {
  testing::TempFolder folder("input_empty");
  AtOptions options;
  AtRun run;
  std::string error;
  options.imagesDir = folder.path() / "none";
  EXPECT_FALSE(LoadInputs(options, run, &error));
  EXPECT_EQ(error, "no images (jpg, tif, ecw) in " + options.imagesDir.string());
  options.imagesDir = folder.path();
  EXPECT_FALSE(LoadInputs(options, run, &error));
  EXPECT_EQ(error, "no images (jpg, tif, ecw) in " + options.imagesDir.string());
}

// The block's images in the order of their names' UTF-16 code units: case
// counts (upper before lower), a character beyond U+FFFF (a surrogate pair)
// before one of U+E000..U+FFFF, and a folder before the names that follow it.
TEST(InputStage, ImageOrderByUtf16CodeUnits) {
  testing::TempFolder folder("input_order");
  const fs::path images = folder.path() / "images";
  // U+FF21 (fullwidth A), U+1F600 (emoji), U+00E9 (e acute).
  for (const char* name : {"\xEF\xBC\xA1.jpg", "\xF0\x9F\x98\x80.jpg", "b.jpg", "B.jpg", "\xC3\xA9.jpg", "a/z.jpg",
                           "a0.jpg"})
    Write(images / name, Exif("M", "N", 8));
  AtOptions options;
  options.imagesDir = images;
  options.cameraByFolder = true;
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  std::vector<std::string> order;
  for (const AtImage& image : run.images) order.push_back(image.sourcePath);
  EXPECT_EQ(order, (std::vector<std::string>{"B.jpg", "a/z.jpg", "a0.jpg", "b.jpg", "\xC3\xA9.jpg",
                                             "\xF0\x9F\x98\x80.jpg", "\xEF\xBC\xA1.jpg"}));
}

TEST(InputStage, CamerasFocalLengthsAndSharedCameraData) {
  testing::TempFolder folder("input_cameras");
  const fs::path images = folder.path() / "images";
  auto full = Exif("Make", "Model", 24, 6000, 4000);
  full.width = 600;  // keep the files small: the focal plane fields carry the scale
  full.height = 400;
  full.items["EXIF_FocalPlaneXResolution"] = "(300)";
  full.items["EXIF_FocalPlaneResolutionUnit"] = "3";
  Write(images / "a1.tif", full);
  Write(images / "a2.tif", Exif("", "", 0, 600, 400));  // no camera data: takes a1's
  auto equiv = Exif("X", "Y", 0, 60, 40);
  equiv.items["EXIF_FocalLengthIn35mmFilm"] = "(36)";
  Write(images / "b1.tif", equiv);
  AtOptions options;
  options.imagesDir = images;
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  ASSERT_EQ(run.images.size(), 3u);
  ASSERT_EQ(run.cameras.size(), 2u);
  const AtCamera& a = run.cameras[run.images[0].cameraIndex];
  EXPECT_EQ(a.name, "Make Model 24.0 mm 600x400");
  EXPECT_NEAR(a.pixelSizeMm, 10.0 / 300, 1e-12);
  EXPECT_NEAR(a.prior.f, 720, 1e-9);
  EXPECT_EQ(a.prior.cx, 300);
  EXPECT_EQ(a.imageCount, 2);
  EXPECT_EQ(run.images[1].cameraIndex, run.images[0].cameraIndex);
  EXPECT_NEAR(run.cameras[run.images[2].cameraIndex].prior.f, 36 / 43.2666 * std::hypot(60, 40), 1e-9);
  EXPECT_TRUE(Has(run.inputNotes, "1 images without EXIF camera data: given the camera of the others of their size "
                                  "(Make Model 24.0 mm 600x400)"));
  EXPECT_EQ(run.images[0].name, "a1");
  EXPECT_EQ(run.images[0].sourcePath, "a1.tif");

  // A third image of that size with another model: the group disagrees, the
  // image without data gets a camera of its own.
  Write(images / "a3.tif", Exif("Make", "Other", 24, 600, 400));
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  EXPECT_EQ(run.cameras.size(), 4u);
  const AtCamera& unknown = run.cameras[run.images[1].cameraIndex];
  EXPECT_EQ(unknown.name, "? ? 0.0 mm 600x400");
  EXPECT_EQ(unknown.prior.f, 720);  // 1.2 x the larger side
  EXPECT_TRUE(Has(run.inputNotes, "camera ? ? 0.0 mm 600x400: no focal length in the EXIF, starting from 1.2 x the image width"));
}

TEST(InputStage, FocalPlaneResolutionOfResizedImages) {
  // A camera of 16393.4 pixels per inch and 4.3 mm whose 4000x3000 images
  // were resized: the resolution in the EXIF is that of the original.
  struct Case {
    int exifW, exifH, w, h;
    bool scaled;  // by the raster width over the EXIF width
  } cases[] = {
      {4000, 3000, 360, 270, true},    // resized
      {4000, 3000, 401, 300, true},    // resized, the sides rounded apart
      {360, 270, 360, 270, false},     // the EXIF size is the raster's
      {0, 0, 360, 270, false},         // no EXIF size
      {4000, 3000, 300, 300, false},   // cropped to another shape: the pixels are the camera's
      {3000, 4000, 400, 300, false},   // turned: the same
  };
  testing::TempFolder folder("input_resized");
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k);
    const fs::path images = folder.path() / std::to_string(k++);
    auto t = Exif("Canon", "PowerShot", 4.3, c.w, c.h);
    t.items["EXIF_FocalPlaneXResolution"] = "(16393.4)";
    t.items["EXIF_FocalPlaneResolutionUnit"] = "2";
    if (c.exifW) {
      t.items["EXIF_PixelXDimension"] = std::to_string(c.exifW);
      t.items["EXIF_PixelYDimension"] = std::to_string(c.exifH);
    }
    Write(images / "a.jpg", t);
    AtOptions options;
    options.imagesDir = images;
    AtRun run;
    std::string error;
    ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
    ASSERT_EQ(run.cameras.size(), 1u);
    const AtCamera& camera = run.cameras[0];
    const double scale = c.scaled ? double(c.w) / c.exifW : 1;
    const double s = 25.4 / (16393.4 * scale);
    EXPECT_NEAR(camera.pixelSizeMm, s, 1e-6 * s);
    EXPECT_NEAR(camera.prior.f, 4.3 / s, 1e-3);
    const bool noted = std::any_of(run.inputNotes.begin(), run.inputNotes.end(), [](const std::string& n) {
      return n.find("focal plane resolution scaled") != std::string::npos;
    });
    EXPECT_EQ(noted, c.scaled);
    if (k == 1) {
      EXPECT_TRUE(Has(run.inputNotes, "camera Canon PowerShot 4.3 mm 360x270: the EXIF is for 4000x3000 images, the "
                                      "focal plane resolution scaled to 360x270 (x 0.0900)"));
    }
  }
}

TEST(InputStage, CameraFileOfAnotherSizeIsNotUsed) {
  testing::TempFolder folder("input_prior");
  Write(folder.path() / "i.tif", Exif("M", "N", 8.8, 80, 60));
  AtOptions options;
  options.imagesDir = folder.path();
  options.cameraPrior = CameraPrior{6000, 4000, 5000, 3000, 2000, 0.004};
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error));
  EXPECT_FALSE(run.cameras[0].fromCameraFile);
  EXPECT_TRUE(Has(run.inputNotes, "camera M N 8.8 mm 80x60: the calibration is for 6000x4000 images, not used"));
  options.cameraPrior = CameraPrior{80, 60, 100, 41, 29, 0.004};
  ASSERT_TRUE(LoadInputs(options, run, &error));
  EXPECT_TRUE(run.cameras[0].fromCameraFile);
  EXPECT_EQ(run.cameras[0].prior.f, 100);
  EXPECT_EQ(run.cameras[0].prior.cx, 41);
  EXPECT_EQ(run.cameras[0].pixelSizeMm, 0.004);
}

TEST(InputStage, DewarpDataAndRtkClasses) {
  testing::TempFolder folder("input_drone");
  auto t = Exif("DJI", "FC", 8.8);
  t.items["EXIF_GPSLatitude"] = "(45)";
  t.items["EXIF_GPSLongitude"] = "(9)";
  t.items["EXIF_GPSAltitude"] = "(100)";
  t.xmp = "<x drone-dji:RtkFlag=\"50\" drone-dji:RtkStdLon=\"0.005\" drone-dji:RtkStdLat=\"0.006\" "
          "drone-dji:RtkStdHgt=\"0.01\" drone-dji:DewarpData=\"2020;100,102,1.5,-2,0.1,0.2,0.3,0.4,0.5\"/>";
  Write(folder.path() / "r50.tif", t);
  t.xmp = "<x drone-dji:RtkFlag=\"34\"/>";
  Write(folder.path() / "r34.tif", t);
  AtOptions options;
  options.imagesDir = folder.path();
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  ASSERT_EQ(run.images.size(), 2u);
  const AtImage& r34 = run.images[0];
  const AtImage& r50 = run.images[1];
  EXPECT_EQ(r34.gnssClass, 2);
  EXPECT_EQ(r34.gnssSigma, (Vec3d{0.3, 0.3, 0.5}));
  EXPECT_EQ(r50.gnssClass, 3);
  EXPECT_EQ(r50.gnssSigma, (Vec3d{0.01, 0.01, 0.015}));
  EXPECT_EQ(r50.gnssRaw, (Vec3d{45, 9, 100}));
  // r34 came first and made the camera: no dewarp data there.
  EXPECT_FALSE(run.cameras[0].fromDewarpData);

  fs::remove(folder.path() / "r34.tif");
  ASSERT_TRUE(LoadInputs(options, run, &error));
  const AtCamera& c = run.cameras[0];
  EXPECT_TRUE(c.fromDewarpData);
  EXPECT_EQ(c.prior.f, 101);
  EXPECT_EQ(c.prior.cx, 32 + 1.5);
  EXPECT_EQ(c.prior.cy, 24 - 2);
  EXPECT_EQ(c.prior.k1, 0.1);
  EXPECT_EQ(c.prior.p2, 0.4);
  EXPECT_EQ(c.prior.k3, 0.5);
}

TEST(InputStage, Exclusions) {
  testing::TempFolder folder("input_exclude");
  const fs::path images = folder.path() / "images";
  for (const char* name : {"IMG_0001.JPG", "IMG_0001.TIF", "IMG_0002.tif", "f1/IMG_0001.tif", "f2/IMG_0001.tif",
                           "f2/IMG_0003.tif"})
    Write(images / name, Exif("M", "N", 8));
  AtOptions options;
  options.imagesDir = images;
  options.excludeFile = folder.path() / "exclude.txt";
  testing::WriteText(options.excludeFile, "# operator's list\n  img_0001 \t\r\nnothing\n");
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  ASSERT_EQ(run.images.size(), 1u);  // both IMG_0001 files excluded
  EXPECT_EQ(run.images[0].name, "IMG_0002");
  EXPECT_TRUE(Has(run.inputNotes, "2 images excluded by the operator"));
  EXPECT_TRUE(Has(run.inputNotes, "1 names of the exclude file match no image of the folder"));

  options.cameraByFolder = true;
  testing::WriteText(options.excludeFile, "F1_img_0001\n");
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  std::vector<std::string> names;
  for (const AtImage& i : run.images) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001", "IMG_0001", "IMG_0002", "f2_IMG_0001", "f2_IMG_0003"}));
  EXPECT_EQ(run.images[3].sourcePath, "f2/IMG_0001.tif");
  EXPECT_NE(run.cameras[run.images[3].cameraIndex].name.find(" [f2]"), std::string::npos);
  EXPECT_NE(run.images[0].cameraIndex, run.images[3].cameraIndex);  // grouped by folder

  testing::WriteText(options.excludeFile, "# comments only\n");
  ASSERT_TRUE(LoadInputs(options, run, &error));
  EXPECT_TRUE(Has(run.inputNotes, "0 images excluded by the operator"));
  testing::WriteText(options.excludeFile, "img_0001\nimg_0002\nimg_0003\n");
  EXPECT_FALSE(LoadInputs(options, run, &error));
  EXPECT_EQ(error, "no images left in " + images.string() + " after the exclusions");
  // A missing file, and a folder named in its place, exclude nothing silently.
  for (const fs::path& notAFile : {folder.path() / "none.txt", folder.path()}) {
    options.excludeFile = notAFile;
    EXPECT_FALSE(LoadInputs(options, run, &error));
    EXPECT_EQ(error, "exclude file not readable: " + options.excludeFile.string());
  }
}

TEST(InputStage, EcwImagesThroughTheConverter) {
  testing::TempFolder folder("input_ecw");
  const fs::path images = folder.path() / "images";
  Write(images / "a.ecw", Exif("M", "N", 8));
  Write(images / "a.jpg", Exif("M", "N", 8));  // same name: the jpg is used
  AtOptions options;
  options.imagesDir = images;
  options.ecwCacheDir = folder.path() / "cache";
  InputHooks hooks;
  hooks.converter = fs::path();  // no converter installed
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error, hooks)) << error;  // no converter needed
  ASSERT_EQ(run.images.size(), 1u);
  EXPECT_EQ(run.images[0].sourcePath, "a.jpg");
  EXPECT_TRUE(Has(run.inputNotes, "a.ecw: a jpg or tif of the same name is there, that one used"));

  fs::rename(images / "a.jpg", images / "A.tif");  // another case: both count
  EXPECT_FALSE(LoadInputs(options, run, &error, hooks));
  EXPECT_EQ(error, "ECW images in " + images.string() + ", but the ECW reader (tilewave) is missing next to the program");

  hooks.converter = pg::testing::WriteFakeTilewave(folder.path());
  std::vector<std::string> ecwCalls;
  hooks.ecwProgress = [&](int d, int t, const std::string& text) {
    ecwCalls.push_back(std::to_string(d) + "/" + std::to_string(t) + " " + text);
  };
  Write(images / "sub" / "bad.ecw", Exif("M", "N", 8));
  options.cameraByFolder = true;
  ASSERT_TRUE(LoadInputs(options, run, &error, hooks)) << error;
  ASSERT_EQ(run.images.size(), 2u);
  EXPECT_EQ(run.images[0].name, "A");
  EXPECT_EQ(run.images[1].name, "a");
  EXPECT_EQ(run.images[1].sourcePath, "a.ecw");
  EXPECT_EQ(run.images[1].rasterPath, (options.ecwCacheDir / "a.tif").string());
  EXPECT_TRUE(Has(run.inputNotes, "bad.ecw: ECW not converted (tilewave exit code 1: error: cannot decode the file), left out"));
  EXPECT_FALSE(fs::exists(options.ecwCacheDir / "sub" / "bad.part.tif"));
  EXPECT_EQ(ecwCalls, (std::vector<std::string>{"0/2 a.ecw", "1/2 bad.ecw", "2/2 "}));

  // The converted TIFF is reused while it is current: a broken converter is not called.
  testing::WriteText(hooks.converter.value(), "#!/bin/sh\nexit 9\n");
  ASSERT_TRUE(LoadInputs(options, run, &error, hooks)) << error;
  EXPECT_EQ(run.images.size(), 2u);
}

TEST(InputStage, OrthophotoTilesAreRefused) {
  testing::TempFolder folder("input_ortho");
  auto tile = [&](const std::string& name, double x, double y, int epsg) {
    testing::TaggedImage t;
    t.width = t.height = 100;
    t.georeferenced = true;
    const double gt[6] = {x, 0.2, 0, y, 0, -0.2};
    std::copy(gt, gt + 6, t.geoTransform);
    t.epsg = epsg;
    Write(folder.path() / name, t);
  };
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      tile("t" + std::to_string(r) + std::to_string(c) + ".tif", 500000 + c * (20 - 1.2), 5000000 - r * 20, 32632);
  AtOptions options;
  options.imagesDir = folder.path();
  AtRun run;
  std::string error;
  EXPECT_FALSE(LoadInputs(options, run, &error));
  EXPECT_TRUE(run.orthophotos);
  EXPECT_EQ(run.orthophotoCount, 9);
  EXPECT_NEAR(run.orthophotoOverlap, 0.06, 1e-9);
  EXPECT_EQ(error.rfind("the 9 images are orthophotos, not frames: map tiles with 0.20 m pixels in WGS 84 / UTM zone 32N, "
                        "EPSG:32632, at most 6% overlapping",
                        0),
            0u)
      << error;

  // Tiles in two coordinate systems: not orthophotos, and without GNSS they
  // get approximate positions from their georeference.
  tile("t00.tif", 500000, 5000000, 32633);
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  EXPECT_FALSE(run.orthophotos);
  EXPECT_EQ(run.images[0].gnssClass, 5);
  EXPECT_TRUE(run.images[0].hasGnss);
  const double H = 1.2 * 100 * 0.2;  // f of 1.2 x the side times the GSD
  EXPECT_NEAR(run.images[0].gnssRaw[2], H, 1e-9);
  EXPECT_EQ(run.images[0].gnssSigma, (Vec3d{20, 20, 50}));
}


// A real survey folder: one camera from the EXIF of a resized photograph (the
// EXIF speaks of 4000x3000, the files are 3600x2700), positions west of
// Greenwich, the capture times in flight order. The pixel size is checked
// against the camera's published sensor width (6.17 mm over 4000 pixels);
// the positions against gdalinfo's degrees, minutes and seconds.
TEST(InputStage, RealSurveyFolderFromItsExif) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/seneca_repeat");
  GDALAllRegister();  // as the program does at its start
  AtOptions options;
  options.imagesDir = folder;
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  ASSERT_EQ(run.images.size(), 17u);
  ASSERT_EQ(run.cameras.size(), 1u);
  const AtCamera& camera = run.cameras[0];
  EXPECT_EQ(camera.name, "Canon Canon PowerShot ELPH 300 HS 4.3 mm 3600x2700");
  EXPECT_EQ(camera.imageCount, 17);
  const double published = 6.17 / 3600;  // the sensor width over the pixels of the file
  EXPECT_NEAR(camera.pixelSizeMm, published, 0.02 * published);
  EXPECT_NEAR(camera.prior.f, 4.3 / camera.pixelSizeMm, 1e-9);
  EXPECT_EQ(camera.prior.cx, 1800);
  EXPECT_EQ(camera.prior.cy, 1350);
  for (size_t i = 0; i < run.images.size(); ++i) {
    const AtImage& image = run.images[i];
    SCOPED_TRACE(image.name);
    EXPECT_TRUE(image.hasGnss);
    EXPECT_EQ(image.gnssClass, 0);
    EXPECT_EQ(image.gnssSigma, options.gnssSigma);
    EXPECT_GT(image.gnssRaw[0], 41.0);
    EXPECT_LT(image.gnssRaw[1], -83.0);
    EXPECT_TRUE(image.hasTime);
    if (i > 0) EXPECT_GT(image.time, run.images[i - 1].time);
  }
  const AtImage& first = run.images.front();
  const AtImage& last = run.images.back();
  EXPECT_EQ(first.name, "IMG_0549");
  EXPECT_EQ(first.sourcePath, "IMG_0549.jpg");
  EXPECT_EQ(first.captureText, "2013:06:04 13:49:43");
  EXPECT_NEAR(first.gnssRaw[0], 41 + 2 / 60.0 + 9.85236 / 3600, 1e-10);
  EXPECT_NEAR(first.gnssRaw[1], -(83 + 18 / 60.0 + 23.4025 / 3600), 1e-10);
  EXPECT_NEAR(first.gnssRaw[2], 283.593, 1e-9);
  EXPECT_EQ(last.name, "IMG_0573");
  EXPECT_NEAR(last.gnssRaw[0], 41 + 2 / 60.0 + 16.1596 / 3600, 1e-10);
  EXPECT_NEAR(last.gnssRaw[1], -(83 + 18 / 60.0 + 17.8556 / 3600), 1e-10);
  EXPECT_NEAR(last.gnssRaw[2], 278.926, 1e-9);
  EXPECT_NEAR(last.time - first.time, 2 * 60 + 16, 1e-9);  // 13:49:43 to 13:51:59
}


// The same folder with a GNSS file in UTM zone 17 north (the EXIF positions of
// the first and last photographs carried there by gdaltransform): the file's
// positions come back as those degrees, and with a GNSS file the EXIF
// positions of the images it does not name are not used.
TEST(InputStage, RealSurveyFolderWithAProjectedGnssFile) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/seneca_repeat");
  GDALAllRegister();
  testing::TempFolder out("input_real_gnss");
  AtOptions options;
  options.imagesDir = folder;
  options.gnssFile = out.path() / "gnss.txt";
  options.gnssCrs = "EPSG:32617";
  testing::WriteText(options.gnssFile,
                     "# name easting northing height\n"
                     "IMG_0549 306118.223755 4545324.037752 283.593\n"
                     "img_0573.JPG 306252.892170 4545515.126771 278.926 0.05 0.05 0.1\n");
  AtRun run;
  std::string error;
  ASSERT_TRUE(LoadInputs(options, run, &error)) << error;
  ASSERT_EQ(run.images.size(), 17u);
  int withGnss = 0;
  for (const AtImage& image : run.images) withGnss += image.hasGnss;
  EXPECT_EQ(withGnss, 2);
  const AtImage& first = run.images.front();
  const AtImage& last = run.images.back();
  ASSERT_TRUE(first.hasGnss && last.hasGnss);
  EXPECT_NEAR(first.gnssRaw[0], 41 + 2 / 60.0 + 9.85236 / 3600, 1e-8);
  EXPECT_NEAR(first.gnssRaw[1], -(83 + 18 / 60.0 + 23.4025 / 3600), 1e-8);
  EXPECT_EQ(first.gnssRaw[2], 283.593);
  EXPECT_EQ(first.gnssClass, 0);
  EXPECT_NEAR(last.gnssRaw[0], 41 + 2 / 60.0 + 16.1596 / 3600, 1e-8);
  EXPECT_NEAR(last.gnssRaw[1], -(83 + 18 / 60.0 + 17.8556 / 3600), 1e-8);
  EXPECT_EQ(last.gnssClass, 4);
  EXPECT_EQ(last.gnssSigma, (Vec3d{0.05, 0.05, 0.1}));
}

}  // namespace
}  // namespace lumetra::at
