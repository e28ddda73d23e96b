/*
 * Checks the preparation of stereo images on small rasters written into a temporary folder and on
 * one real photograph. The fixture collects images and their cameras in a block, Run() prepares
 * that block into a cache folder, and the tests read back the report's counters, the stereoPath
 * values and the cached files. Several tests run the same block repeatedly, changing a source, a
 * camera or an option in between. What one run leaves in the cache therefore decides what the next
 * must report, and the steps of such a test cannot be reordered. Naming and copying are also
 * tested directly, without a block.
 */
#include "pg/stereo_images.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>
#include <set>

#include "pg/image_test_rasters.h"
#include "tests/support/shared_data.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;
using testfx::TempFolder;
using testfx::WriteRaster;

// A checker of 7 x 5 pixel cells with a small ramp across it. For the non-negative arguments used
// here the values run from 20 to 20 + 150 + 12 = 182, so they fit a byte; Texture(7, 0, 0) is 20 +
// 150 + 7 = 177. The band number shifts the checker by one cell, so neighbouring bands differ.
double Texture(int x, int y, int b) { return 20 + ((x / 7 + y / 5 + b) % 2) * 150 + (x % 13); }

// The table pins exact names, because files of earlier runs are found again by name: a changed
// mapping would orphan them. Note that ".." becomes "%2E.", since a dot is escaped in the leading
// place alone.
TEST(CacheFileStem, SafeStableAndOneToOne) {
  struct Case {
    std::string label, stem;
  } cases[] = {{"IMG_0001", "IMG_0001"},
               {"strip 3 (left)", "strip 3 (left)"},
               {"a.b-c+d", "a.b-c+d"},
               {"a/b", "a%2Fb"},
               {"..", "%2E."},
               {".hidden", "%2Ehidden"},
               {"..\\x", "%2E.%5Cx"},
               {"50%", "50%25"},
               {"x\ny\t", "x%0Ay%09"},
               {"caf\xC3\xA9", "caf%C3%A9"},
               {"", "%"}};
  for (const Case& c : cases) EXPECT_EQ(CacheFileStem(c.label), c.stem) << c.label;

  // Labels that would meet under a naive mapping stay apart.
  std::set<std::string> stems;
  // The label "a%2Fb" is the stem of "a/b", and "%" is the stem of the empty label. They stay
  // apart because "%" is itself escaped, giving "a%252Fb" and "%25". insert() reports false for a
  // stem that is already in the set.
  for (const char* label : {"a/b", "a%2Fb", "a_b", "a\\b", "a:b", "%", ""}) {
    EXPECT_TRUE(stems.insert(CacheFileStem(label)).second) << label;
  }
  // The two labels differ in their last byte, far behind the cut at 160 bytes, so the hash at the
  // end has to tell them apart.
  const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b";
  const std::string cutA = CacheFileStem(longA), cutB = CacheFileStem(longB);
  EXPECT_LE(cutA.size(), 180u);
  EXPECT_NE(cutA, cutB);
  EXPECT_EQ(cutA, CacheFileStem(longA));
  // The 100 slashes become 300 bytes of "%2F". A plain cut at 160 would leave a lone "%" after 53
  // whole escapes (159 bytes), so the "~" has to stand at a multiple of 3.
  const std::string escapes(100, '/');  // a cut never splits an escape
  const std::string cut = CacheFileStem(escapes);
  EXPECT_EQ(cut.find('~') % 3, 0u);
}

// The last case has no dot: "xml" is a whole file name there, not an extension.
TEST(IsMultiFileDataset, ByExtension) {
  EXPECT_TRUE(IsMultiFileDataset("a/scene.XML"));
  EXPECT_TRUE(IsMultiFileDataset("a/scene.til"));
  EXPECT_TRUE(IsMultiFileDataset("x.Vrt"));
  EXPECT_FALSE(IsMultiFileDataset("x.tif"));
  EXPECT_FALSE(IsMultiFileDataset("xml"));
}

// A block of images, each with its own camera, over files written here.
class PrepareTest : public ::testing::Test {
 protected:
  // Appends a camera of its own for the image, so a test can change one lens without touching the
  // other images. A nonzero k1 gives the camera distortion and so asks for the rectified form. The
  // returned index stays valid because images are added at the end and not removed.
  int AddImage(const std::string& label, const fs::path& file, int w, int h, double k1 = 0) {
    FrameCamera camera;
    camera.widthPx = w;
    camera.heightPx = h;
    camera.fxPx = camera.fyPx = 400;
    camera.cxPx = w / 2.0;
    camera.cyPx = h / 2.0;
    camera.k1 = k1;
    block.cameras.push_back(camera);
    BlockImage image;
    image.label = label;
    image.sourcePath = file.string();
    image.camera = static_cast<int>(block.cameras.size()) - 1;
    block.images.push_back(image);
    return static_cast<int>(block.images.size()) - 1;
  }
  // Three workers make the order in which images finish unpredictable, so tests must not rely on
  // the order of messages. The block keeps its stereoPath values from one run to the next.
  StereoImageReport Run(bool rebuild = false, bool copyAlways = false) {
    StereoImageOptions o;
    o.cacheFolder = dir / "cache";
    o.threads = 3;
    o.rebuild = rebuild;
    o.copyAlways = copyAlways;
    return PrepareStereoImages(block, o, {}, nullptr);
  }
  // Writes a 256-pixel tiled GeoTIFF with a single overview of half its size, the kind of source
  // that may be used in place.
  void WriteTiledPyramid(const fs::path& path, int w, int h) {
    auto ds = WriteRaster(path, w, h, 1, GDT_Byte, Texture,
                          {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"});
    // The dataset is released first, so that the file is complete on disk before it is opened
    // again.
    ds.reset();
    // Opening for update puts the overviews inside the TIFF; GDAL would write them to an external
    // ".ovr" for a file opened read-only.
    GdalDatasetPtr rw(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    const int level = 2;
    ASSERT_EQ(rw->BuildOverviews("AVERAGE", 1, &level, 0, nullptr, nullptr, nullptr, nullptr),
              CE_None);
  }

  TempFolder dir;
  PhotoBlock block;
};

// One block holds a case for each outcome: three VRTs (striped, jpeg, p1025), one source in place,
// one rectified file, two failures and one disabled image that counts nowhere. The later runs
// change one thing at a time and count again.
TEST_F(PrepareTest, ChoosesTheFormAndReusesOnlyWhatIsCurrent) {
  WriteRaster(dir / "striped.tif", 600, 520, 3, GDT_Byte, Texture);
  WriteRaster(dir / "photo.jpg", 300, 200, 1, GDT_Byte, Texture);
  // Both sides of the size limit: the overview of 2048 columns is 1024 wide and still passes, that
  // of 2050 is 1025 wide and sends the image to a VRT.
  WriteTiledPyramid(dir / "p1024.tif", 2048, 520);
  WriteTiledPyramid(dir / "p1025.tif", 2050, 520);
  WriteRaster(dir / "lens.tif", 320, 240, 1, GDT_Byte, Texture);
  const int striped = AddImage("strip/1", dir / "striped.tif", 600, 520);
  // The camera has no size (0 x 0), yet the image is expected to be prepared and not reported as a
  // size mismatch.
  const int jpeg = AddImage("jpeg", dir / "photo.jpg", 0, 0);
  const int inPlace = AddImage("p1024", dir / "p1024.tif", 2048, 520);
  const int vrt1025 = AddImage("p1025", dir / "p1025.tif", 2050, 520);
  const int lens = AddImage("lens", dir / "lens.tif", 320, 240, -0.1);
  // The file is 320 columns wide and the camera 321: a difference of one pixel is already an
  // error.
  const int wrongSize = AddImage("wrong", dir / "lens.tif", 321, 240);
  const int missing = AddImage("missing", dir / "none.tif", 0, 0);
  const int disabled = AddImage("off", dir / "striped.tif", 600, 520);
  block.images[disabled].enabled = false;

  StereoImageReport r = Run();
  EXPECT_EQ(r.inPlace, 1);
  EXPECT_EQ(r.vrt, 3);
  // The overview settings of the preparation do not outlive it.
  EXPECT_EQ(CPLGetConfigOption("COMPRESS_OVERVIEW", nullptr), nullptr);
  EXPECT_EQ(CPLGetConfigOption("PHOTOMETRIC_OVERVIEW", nullptr), nullptr);
  EXPECT_EQ(r.rectified, 1);
  EXPECT_EQ(r.reused, 0);
  EXPECT_EQ(r.failed, 2);
  EXPECT_EQ(r.sizeMismatches, 1);
  EXPECT_EQ(r.firstMismatch, (std::array<std::int32_t, 4>{320, 240, 321, 240}));
  ASSERT_EQ(r.messages.size(), 2u);
  // Compared as a set, because the workers may finish the two failing images in either order.
  const std::set<std::string> messages(r.messages.begin(), r.messages.end());
  EXPECT_TRUE(messages.count("wrong: image size 320x240 differs from its camera 321x240"));
  EXPECT_TRUE(messages.count("missing: cannot open " + (dir / "none.tif").string()));

  const fs::path cache = dir / "cache";
  // The slash of the label is escaped, so it does not turn into a subfolder of the cache.
  EXPECT_EQ(block.images[striped].stereoPath, (cache / "strip%2F1.vrt").string());
  EXPECT_TRUE(fs::exists(cache / "strip%2F1.vrt.ovr"));
  EXPECT_EQ(block.images[jpeg].stereoPath, (cache / "jpeg.vrt").string());
  EXPECT_EQ(block.images[inPlace].stereoPath, (dir / "p1024.tif").string());
  EXPECT_EQ(block.images[vrt1025].stereoPath, (cache / "p1025.vrt").string());
  EXPECT_EQ(block.images[lens].stereoPath, (cache / "lens.rect.tif").string());
  EXPECT_EQ(block.images[wrongSize].stereoPath, "");
  EXPECT_EQ(block.images[missing].stereoPath, "");
  EXPECT_EQ(block.images[disabled].stereoPath, "");
  EXPECT_FALSE(fs::exists(cache / "lens.rect.tmp.tif"));

  // Nothing changed: every VRT with its pyramid and the rectified file are reused.
  r = Run();
  EXPECT_EQ(r.reused, 3);  // striped, p1025 and lens; the small JPEG has no ".ovr"
  // A reused file counts under reused and not under its form, so of the three VRTs just the small
  // JPEG's is left here.
  EXPECT_EQ(r.vrt, 1);
  EXPECT_EQ(r.inPlace, 1);

  // A source rewritten with the same size, a camera changed: both made again.
  WriteRaster(dir / "striped.tif", 600, 520, 3, GDT_Byte,
              [](int x, int y, int b) { return Texture(x + 1, y, b); });
  // The file lens.tif is untouched, so the recorded camera parameters alone must reveal that the
  // rectified file is out of date.
  block.cameras[block.images[lens].camera].k1 = -0.05;
  r = Run();
  EXPECT_EQ(r.reused, 1);  // p1025 only
  EXPECT_EQ(r.vrt, 2);
  EXPECT_EQ(r.rectified, 1);

  // A rebuild that fails leaves no stale rectified file behind.
  WriteRaster(dir / "lens.tif", 320, 240, 1, GDT_UInt16, Texture);
  // The 16-bit version of the source cannot be rectified, and its stamp no longer matches either.
  // The rectified file of the run before must go, or the cache would keep showing the old picture.
  r = Run();
  EXPECT_EQ(r.failed, 3);  // lens, besides wrong and missing
  EXPECT_FALSE(fs::exists(cache / "lens.rect.tif"));
  WriteRaster(dir / "lens.tif", 320, 240, 1, GDT_Byte, Texture);

  // Without the rebuild flag, striped and p1025 would be reused here, as their sources have not
  // changed since the third run.
  r = Run(/*rebuild=*/true);
  EXPECT_EQ(r.reused, 0);
  EXPECT_EQ(r.vrt, 3);
  EXPECT_EQ(r.rectified, 1);
}

TEST_F(PrepareTest, LocalCopiesStayOnlyWhileUsed) {
  WriteRaster(dir / "flat.tif", 300, 200, 1, GDT_Byte, Texture);
  WriteRaster(dir / "lens.tif", 300, 200, 1, GDT_Byte, Texture);
  const int flat = AddImage("flat", dir / "flat.tif", 300, 200);
  AddImage("lens", dir / "lens.tif", 300, 200, 0.05);
  // Copying is forced, so the result does not depend on the kind of drive that holds the temporary
  // folder.
  StereoImageReport r = Run(false, /*copyAlways=*/true);
  EXPECT_EQ(r.copied, 2);
  EXPECT_EQ(r.failed, 0);
  const fs::path cache = dir / "cache";
  EXPECT_TRUE(fs::exists(cache / "flat.src.tif"));    // the VRT refers to it
  EXPECT_FALSE(fs::exists(cache / "lens.src.tif"));   // rectified: no longer needed
  EXPECT_EQ(block.images[flat].stereoPath, (cache / "flat.vrt").string());

  r = Run(false, true);
  EXPECT_EQ(r.copied, 1);  // the kept copy is current; the removed one comes back
  // A source touched after it was copied is copied again.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // Sets the modification time and leaves the access time and the size alone. The new time is
  // older than the copy's, so a check for "newer than the copy" would miss it; the times have to
  // be equal.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "flat.tif").c_str(), times, 0), 0);
  r = Run(false, true);
  EXPECT_EQ(r.copied, 2);
}

// A rectified file that cannot take its final name fails its image and leaves
// no record that a later run could trust; once the name is free it is made and
// then reused.
TEST_F(PrepareTest, ARectifiedFileThatCannotBeFinalisedLeavesNoRecord) {
  WriteRaster(dir / "lens.tif", 320, 240, 1, GDT_Byte, Texture);
  const int lens = AddImage("lens", dir / "lens.tif", 320, 240, -0.1);
  const fs::path cache = dir / "cache";
  const fs::path final = cache / "lens.rect.tif";
  // A folder takes the name of the rectified file, so the rename onto it fails. The file put
  // inside keeps it from being removed as an empty folder.
  fs::create_directories(final);
  std::ofstream(final / "in the way").put('x');
  StereoImageReport r = Run();
  EXPECT_EQ(r.failed, 1);
  ASSERT_EQ(r.messages.size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the message is the system's own text and
  // is left open.
  EXPECT_EQ(r.messages[0].rfind("lens: cannot finalise " + final.string() + ": ", 0), 0u) << r.messages[0];
  EXPECT_FALSE(fs::exists(cache / "lens.rect.tif.stamp"));
  EXPECT_FALSE(fs::exists(cache / "lens.rect.tmp.tif"));
  EXPECT_EQ(block.images[lens].stereoPath, "");

  fs::remove_all(final);
  r = Run();
  EXPECT_EQ(r.rectified, 1);
  EXPECT_EQ(block.images[lens].stereoPath, final.string());
  // The third run proves that the successful second one did write its stamp.
  r = Run();
  EXPECT_EQ(r.reused, 1);
}

// A real phone photograph (JPEG, one-row blocks) copied into the cache: with a
// distortion-free camera it is shown through a VRT over the kept copy, whose
// pixels are the photograph's and whose overview file is a YCbCr JPEG pyramid;
// with the lens OpenSfM published for it, it is rectified and the copy goes.
TEST_F(PrepareTest, RealPhotoThroughItsCopy) {
  LUMETRA_REQUIRE_SHARED(photo, "data/photos/opensfm_berlin/images/01.jpg");
  const int flat = AddImage("flat", photo, 3264, 2448);
  const int lens = AddImage("lens", photo, 3264, 2448, 0.08851464962037196);
  // AddImage takes k1 alone, so k2 is set afterwards through the image's own camera.
  block.cameras[block.images[lens].camera].k2 = -0.2324428377906099;
  StereoImageReport r = Run(false, /*copyAlways=*/true);
  EXPECT_EQ(r.failed, 0) << (r.messages.empty() ? "" : r.messages[0]);
  EXPECT_EQ(r.vrt, 1);
  EXPECT_EQ(r.rectified, 1);
  EXPECT_EQ(r.copied, 2);
  const fs::path cache = dir / "cache";
  EXPECT_TRUE(fs::exists(cache / "flat.src.jpg"));
  EXPECT_FALSE(fs::exists(cache / "lens.src.jpg"));
  EXPECT_EQ(block.images[lens].stereoPath, (cache / "lens.rect.tif").string());
  ASSERT_EQ(block.images[flat].stereoPath, (cache / "flat.vrt").string());

  GdalDatasetPtr source(GDALDataset::Open(photo.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  GdalDatasetPtr vrt(GDALDataset::Open(block.images[flat].stereoPath.c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(source && vrt);
  ASSERT_EQ(vrt->GetRasterCount(), 3);
  const int w = 3264, h = 2448;
  std::vector<GByte> theirs(std::size_t(w) * h * 3), ours(theirs.size());
  // The spacings of 3, 3 * w and 1 bytes interleave the bands, so both buffers hold the pixels in
  // the same layout.
  ASSERT_EQ(source->RasterIO(GF_Read, 0, 0, w, h, theirs.data(), w, h, GDT_Byte, 3, nullptr, 3, 3 * w, 1, nullptr),
            CE_None);
  ASSERT_EQ(vrt->RasterIO(GF_Read, 0, 0, w, h, ours.data(), w, h, GDT_Byte, 3, nullptr, 3, 3 * w, 1, nullptr),
            CE_None);
  // At full size the VRT reads the copied JPEG itself and not its overviews, so the bytes must be
  // equal, without loss from a second compression.
  EXPECT_TRUE(theirs == ours);

  GdalDatasetPtr ovr(GDALDataset::Open((cache / "flat.vrt.ovr").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(ovr);
  // The base raster of an ".ovr" file is the first overview, here 1632 x 1224.
  EXPECT_EQ(ovr->GetRasterXSize(), w / 2);
  EXPECT_EQ(ovr->GetRasterYSize(), h / 2);
  const char* compression = ovr->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
  EXPECT_STREQ(compression ? compression : "", "YCbCr JPEG");
  // The shorter side shrinks to 1224, 612 and 306.
  ASSERT_EQ(vrt->GetRasterBand(1)->GetOverviewCount(), 3);  // 2, 4 and 8 for a shorter side of 2448

  // Nothing changed: the copy and the prepared files are all taken again.
  r = Run(false, true);
  EXPECT_EQ(r.reused, 2);
  EXPECT_EQ(r.copied, 1);  // the rectified image's copy was removed, so it comes back
  // A rebuild makes the VRT and the rectified file again but keeps the current copy.
  r = Run(/*rebuild=*/true, true);
  EXPECT_EQ(r.vrt, 1);
  EXPECT_EQ(r.rectified, 1);
  EXPECT_EQ(r.reused, 0);
  EXPECT_EQ(r.copied, 1);
}

TEST_F(PrepareTest, ImagesSharingALabelKeepApart) {
  WriteRaster(dir / "a.tif", 300, 200, 1, GDT_Byte, Texture);
  // The swapped coordinates give the second file other pixels than the first.
  WriteRaster(dir / "b.tif", 300, 200, 1, GDT_Byte, [](int x, int y, int b) { return Texture(y, x, b); });
  AddImage("same", dir / "a.tif", 300, 200, 0.05);
  AddImage("same", dir / "b.tif", 300, 200, 0.05);
  const StereoImageReport r = Run();
  EXPECT_EQ(r.rectified, 2);
  EXPECT_EQ(block.images[0].stereoPath, (dir / "cache" / "same.rect.tif").string());
  EXPECT_EQ(block.images[1].stereoPath, (dir / "cache" / "same~2.rect.tif").string());
  // Names follow block order and not the order of completion. If the two could trade names between
  // runs, the stamps would not match their sources and nothing would be reused.
  EXPECT_EQ(Run().reused, 2);
}

TEST_F(PrepareTest, CancelAndEmptyBlocks) {
  WriteRaster(dir / "flat.tif", 300, 200, 1, GDT_Byte, Texture);
  AddImage("flat", dir / "flat.tif", 300, 200);
  // An image without a source path is no work at all: it is neither a failure nor part of the
  // total, which is 1 below.
  AddImage("empty", "", 300, 200);
  StereoImageOptions o;
  o.cacheFolder = dir / "cache";
  // Set before the call, so the workers stop before their first image and the callback is not
  // reached.
  std::atomic<bool> cancel{true};
  int calls = 0;
  StereoImageReport r = PrepareStereoImages(
      block, o, [&](int, int, const std::string&) { ++calls; }, &cancel);
  EXPECT_EQ(r.vrt + r.failed + r.reused + r.inPlace + r.rectified, 0);
  EXPECT_EQ(calls, 0);

  cancel = false;
  r = PrepareStereoImages(
      block, o,
      [&](int done, int total, const std::string& label) {
        ++calls;
        EXPECT_EQ(done, 1);
        EXPECT_EQ(total, 1);
        EXPECT_EQ(label, "flat");
      },
      &cancel);
  EXPECT_EQ(r.vrt, 1);
  EXPECT_EQ(calls, 1);

  block.images[0].enabled = false;
  r = PrepareStereoImages(block, o, {}, nullptr);
  EXPECT_EQ(r.vrt + r.failed, 0);
}

TEST_F(PrepareTest, UnusableCacheFolderFailsEveryImage) {
  AddImage("a", dir / "a.tif", 10, 10);
  AddImage("b", dir / "b.tif", 10, 10);
  // The disabled image is counted too: an unusable folder fails the whole block, with one message
  // for both images.
  block.images[1].enabled = false;
  std::ofstream(dir / "file") << "x";
  StereoImageOptions o;
  // A folder cannot be created beneath a regular file.
  o.cacheFolder = dir / "file" / "cache";
  const StereoImageReport r = PrepareStereoImages(block, o, {}, nullptr);
  EXPECT_EQ(r.failed, 2);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].rfind("cache folder: ", 0), 0u);
}

TEST(CopyDatasetToCache, CopiesTheFolderAndRefusesOutsideFiles) {
  TempFolder dir;
  fs::create_directories(dir / "src" / "tiles");
  fs::create_directories(dir / "other");
  WriteRaster(dir / "src" / "tiles" / "t.tif", 40, 30, 1, GDT_Byte, Texture);
  WriteRaster(dir / "other" / "o.tif", 40, 30, 1, GDT_Byte, Texture);
  auto makeVrt = [&](const fs::path& vrt, const fs::path& tile) {
    GdalDatasetPtr src(GDALDataset::Open(tile.c_str(), GDAL_OF_RASTER));
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("VRT");
    // The VRT is written when its dataset closes, which happens at the end of this statement; the
    // source dataset is still open then.
    GdalDatasetPtr(driver->CreateCopy(vrt.c_str(), src.get(), FALSE, nullptr, nullptr, nullptr));
  };
  makeVrt(dir / "src" / "inside.vrt", dir / "src" / "tiles" / "t.tif");
  makeVrt(dir / "src" / "outside.vrt", dir / "other" / "o.tif");
  std::mutex lock;
  // Starts as true, so the false expected below must have been set by the call.
  bool reused = true;
  std::string message;
  fs::path main;
  ASSERT_TRUE(CopyDatasetToCache(dir / "src" / "inside.vrt", dir / "cache" / "in.src", main, lock,
                                 reused, message))
      << message;
  EXPECT_FALSE(reused);
  EXPECT_EQ(main, dir / "cache" / "in.src" / "inside.vrt");
  EXPECT_TRUE(fs::exists(dir / "cache" / "in.src" / "tiles" / "t.tif"));
  GdalDatasetPtr copy(GDALDataset::Open(main.c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(copy);
  // The files copied by the first call have the size and time of their sources, so nothing is
  // copied again.
  ASSERT_TRUE(CopyDatasetToCache(dir / "src" / "inside.vrt", dir / "cache" / "in.src", main, lock,
                                 reused, message));
  EXPECT_TRUE(reused);

  // The tile lies in a sibling folder, so it has no place relative to the main file inside the
  // target folder.
  EXPECT_FALSE(CopyDatasetToCache(dir / "src" / "outside.vrt", dir / "cache" / "out.src", main,
                                  lock, reused, message));
  EXPECT_NE(message.find(" is outside the folder of outside.vrt: not copied into the cache"),
            std::string::npos)
      << message;
}

TEST(CopyFileToCache, MissingSource) {
  TempFolder dir;
  std::mutex lock;
  bool reused = false;
  std::string message;
  EXPECT_FALSE(CopyFileToCache(dir / "none.tif", dir / "c.tif", lock, reused, message));
  EXPECT_EQ(message.rfind("cannot read " + (dir / "none.tif").string() + ": ", 0), 0u);
  EXPECT_FALSE(IsRemovableOrUsbDrive(dir / "none.tif"));
}

}  // namespace
}  // namespace lumetra::pg
