// Every reader, given bytes that are no delivery of its kind (random bytes,
// truncated text, huge counts), answers with a message and no block.
#include <gtest/gtest.h>

#include <random>

#include "pg/import/bundler.h"
#include "pg/import/camera_passport.h"
#include "pg/import/fiducial.h"
#include "pg/import/imagestation.h"
#include "pg/import/kestrio.h"
#include "pg/import/legacy_project.h"
#include "pg/import/maker_projects.h"
#include "pg/import/metashape.h"
#include "pg/import/opals.h"
#include "pg/import/orientation_table.h"
#include "pg/import/pardex.h"
#include "pg/import/pix4d.h"
#include "pg/colmap_model.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// Returns the fixed inputs followed by 20 random ones. The fixed ones include empty text, counts
// far beyond the data that follows, and 1e400, which is too large for a double.
std::vector<std::string> Garbage() {
  // The seed is fixed and the standard defines this generator's sequence exactly, so a failing
  // input comes back on the next run.
  std::mt19937 random(7);
  std::vector<std::string> inputs = {
      "",
      "\n\n\n",
      std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8),
      "# Bundle file v0.3\n99999999 0\n1 2",
      "version: 1\nimages: 2147483647\n",
      "begin photo_parameters p\n eo_parameters: 1 2 3 4 5 6\n camera_name: c\nend\n",
      "1 SIMPLE_PINHOLE 10 10 1e400 nan inf\n1 0 0 0 0 0 0 0 1 a\n",
      std::string(300, '|'),
  };
  for (int n = 0; n < 20; ++n) {
    // Lengths run from 0 to 599, so an empty random input is possible too.
    std::string bytes(static_cast<std::size_t>(random() % 600), '\0');
    // The mask keeps one byte of each draw; zero bytes and bytes above 127 occur as well, so text
    // parsers meet embedded terminators and invalid characters.
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    inputs.push_back(bytes);
  }
  return inputs;
}

// Puts the same bytes under many file names at once, so that readers that need several files find
// each of them filled with the same garbage. The next input overwrites them all.
TEST(GarbageInput, NoReaderAcceptsOrCrashes) {
  TestFolder dir;
  // Some names in the list lie in these two subfolders, which are made once for all inputs.
  fs::create_directories(dir / "Bundle");
  fs::create_directories(dir / "params");
  for (const std::string& bytes : Garbage()) {
    for (const char* name :
         {"x.pdx", "x.lmtr", "x.q3xt", "x.xml", "x.txt", "x.iml", "x.cvc", "x.wcsbro", "x.bro",
          "Bundle/x.ori", "picture_list.txt", "x.int", "x.est", "cameras.txt", "images.txt",
          "points3D.txt", "photo", "camera", "params/p_calibrated_camera_parameters.txt",
          "params/p_offset.xyz", "x.tif"}) {
      WriteWholeFile(dir / name, bytes);
    }
    // Declared inside the loop, so it starts empty for each input and the check after the first
    // reader proves that this reader set a message.
    std::string error;
    EXPECT_FALSE(ReadPardexBundle(dir / "x.pdx", nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ReadLegacyProjectBlock(dir / "x.lmtr", nullptr, &error));
    EXPECT_FALSE(ReadKestrioExport(dir / "x.q3xt", {}, nullptr, &error));
    EXPECT_FALSE(ReadMetashapeCameras({dir / "x.xml", dir.path(), "", ""}, nullptr, &error));
    EXPECT_FALSE(ReadOpalsOrientation({dir / "x.txt", dir.path(), dir.path()}, nullptr, &error));
    EXPECT_FALSE(ReadOrivaProject(dir / "x.oriva", nullptr, &error));
    EXPECT_FALSE(ReadOrvsProject(dir / "x.orvs", nullptr, &error));
    EXPECT_FALSE(ReadVistelProject(dir / "x.vsl", nullptr, &error));
    EXPECT_FALSE(ReadPhotoScanBundler(dir / "x.bro", dir / "x.cvc", dir.path(), nullptr, &error));
    EXPECT_FALSE(ReadSidecarFolder(dir.path(), nullptr, &error));
    // The detected layout goes straight into the import, so detection has to survive the garbage
    // as well.
    EXPECT_FALSE(ImportOrientationTable(
        DetectOrientationTableLayout(dir / "x.cvc", dir / "x.txt", dir.path(), nullptr), nullptr,
        &error));
    EXPECT_FALSE(ReadImageStation({dir.path(), {}}, nullptr, &error));
    EXPECT_FALSE(ReadPix4D({dir / "params", {}}, &error));
    ColmapReadOptions colmap;
    colmap.sparseFolder = dir.path();
    // Random bytes can make a valid camera and image line; only a crash would fail here.
    (void)ReadColmapModel(colmap, &error);
  }
}

}  // namespace
}  // namespace lumetra::importers
