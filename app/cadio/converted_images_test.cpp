// The raster images a converted DXF leaves in its side file.
#include "app/cadio/converted_images.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_folder.h"

namespace lumetra::cadio {
namespace {

namespace fs = std::filesystem;

// Lays out a source folder and an output folder apart from each other, as the side file is looked
// up beside the drawing and the images beside the DXF. Neither d.vec nor plan.dxf is ever written,
// because the loader uses their paths only to derive others.
class ConvertedImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "dxf" / "img");
    fs::create_directories(dir_ / "out");
  }
  void Write(const fs::path& p, const std::string& text) { WriteWholeFile(p, text); }
  fs::path Drawing() const { return dir_ / "out" / "d.vec"; }
  fs::path Side() const { return dir_ / "out" / "d.vec.images.json"; }
  fs::path Source() const { return dir_ / "dxf" / "plan.dxf"; }
  // The callback is set even when lines is null, so the logging branches run in the tests that
  // ignore the log.
  bool Load(qv3d::cad::CadIoImportedImages& imported, std::vector<std::string>* lines = nullptr) {
    return LoadConvertedImages(Drawing(), Source(), imported, [lines](const std::string& l) {
      if (lines) lines->push_back(l);
    });
  }
  // Must stay declared before dir_, whose initializer calls folder_.path().
  TestFolder folder_;
  const fs::path dir_ = folder_.path();
};

// A drawing without images is the normal case and has to count as success.
TEST_F(ConvertedImagesTest, NoSideFileChangesNothing) {
  qv3d::cad::CadIoImportedImages imported;
  EXPECT_TRUE(Load(imported));
  EXPECT_TRUE(imported.images.empty());
  EXPECT_TRUE(imported.notLoaded.empty());
}

// Sends one list through the loader that mixes placed, refused and skipped entries, so it also
// shows that a bad entry does not stop the ones after it.
TEST_F(ConvertedImagesTest, ImagesArePlacedOrRefused) {
  Write(dir_ / "dxf" / "img" / "a.tif", "x");
  Write(dir_ / "dxf" / "b.tif", "x");
  // The first two entries are placed. The next five are refused for, in order, a tilted u, a
  // downward v, a missing u, a width under 1 and a width beyond int32_t. Further down, the
  // one-number u and the bare 7 are dropped without a message. The text after the closing brace
  // must not make the parse fail.
  Write(Side(), R"({"images": [
    {"file": ".\\img\\a.tif", "layer": "ORTHO", "ins": [1000, 2000, 0], "u": [0.5, 0, 0], "v": [0, 0.5, 0], "size": [2000, 1000]},
    {"file": "/gone/away/b.tif", "u": [0.5, 1e-12, 0], "v": [0, 0.5], "size": [1.5, 100]},
    {"file": "img/a.tif", "u": [0.5, 1e-6, 0], "v": [0, 0.5, 0], "size": [10, 10]},
    {"file": "img/a.tif", "u": [0.5, 0, 0], "v": [0, -0.5, 0], "size": [10, 10]},
    {"file": "img/a.tif", "v": [0, 0.5, 0], "size": [10, 10]},
    {"file": "img/a.tif", "u": [0.5, 0, 0], "v": [0, 0.5, 0], "size": [0.4, 100]},
    {"file": "img/a.tif", "u": [0.5, 0, 0], "v": [0, 0.5, 0], "size": [1e30, 100]},
    {"file": "", "layer": "L"},
    {"file": "missing.tif"},
    {"file": "img/a.tif", "u": [0.5], "v": [0, 0.5, 0], "size": [10, 10]},
    7, {"file": 5, "layer": [1]}
  ]} trailing text)");
  qv3d::cad::CadIoImportedImages imported;
  std::vector<std::string> lines;
  ASSERT_TRUE(Load(imported, &lines));
  // Refused entries do not keep the side file; only an unreadable one stays.
  EXPECT_FALSE(fs::exists(Side()));

  ASSERT_EQ(imported.images.size(), 2u);
  const qv3d::cad::CadIoImage& a = imported.images[0];
  EXPECT_EQ(a.file, dir_ / "dxf" / "img" / "a.tif");
  EXPECT_EQ(a.layer, "ORTHO");
  EXPECT_EQ(a.width, 2000);
  EXPECT_EQ(a.height, 1000);
  // The fourth value is the top edge: 2000 + 0.5 * 1000 = 2500.
  const double expected[6] = {1000, 0.5, 0, 2500, 0, -0.5};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(a.geoTransform[i], expected[i]) << i;
  EXPECT_EQ(imported.images[1].file, dir_ / "dxf" / "b.tif");  // found by name beside the DXF
  // The size 1.5 rounds up to 2 pixels.
  EXPECT_EQ(imported.images[1].width, 2);
  EXPECT_EQ(imported.images[1].layer, "0");

  // Messages follow the order of the entries: five for geometry or size, then three for files that
  // were not found. The two dropped entries leave no trace here.
  const std::vector<std::string> notLoaded = {
      "Image img/a.tif (layer 0): rotated or mirrored, not loaded.",
      "Image img/a.tif (layer 0): rotated or mirrored, not loaded.",
      "Image img/a.tif (layer 0): rotated or mirrored, not loaded.",
      "Image img/a.tif (layer 0): rotated or mirrored, not loaded.",
      "Image img/a.tif (layer 0): rotated or mirrored, not loaded.",
      "Image ? (layer L): the file is not there, not loaded.",
      "Image missing.tif (layer 0): the file is not there, not loaded.",
      "Image ? (layer 0): the file is not there, not loaded.",  // a file name of the wrong type
  };
  EXPECT_EQ(imported.notLoaded, notLoaded);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[cad-io] step=image file=" + (dir_ / "dxf" / "img" / "a.tif").string() +
                          " layer=ORTHO pixels=2000x1000 gt=1000.0000,0.500000,2500.0000,-0.500000"),
            lines.end());
}

// An image beside a drawing whose folder's name is not UTF-8 (a Latin-1
// "\xe9" copied from another system) is placed, its log line giving the
// path's bytes.
TEST_F(ConvertedImagesTest, AnImageInAFolderWhoseNameIsNotUtf8IsPlaced) {
  // A lone \xe9 byte is not valid UTF-8. It sits only in the folder name, which reaches the loader
  // through the DXF path, while the JSON itself stays plain ASCII.
  const fs::path folder = dir_ / "rilievo_\xe9";
  fs::create_directories(folder);
  Write(folder / "ortho.tif", "x");
  Write(Side(), R"({"images": [{"file": "ortho.tif", "layer": "ORTHO", "ins": [0, 0, 0], "u": [0.5, 0, 0],
                                "v": [0, 0.5, 0], "size": [20, 10]}]})");
  qv3d::cad::CadIoImportedImages imported;
  std::vector<std::string> lines;
  // Calls the loader directly, since the fixture's Load always passes Source() as the DXF.
  ASSERT_TRUE(LoadConvertedImages(Drawing(), folder / "carta.dxf", imported,
                                  [&lines](const std::string& l) { lines.push_back(l); }));
  ASSERT_EQ(imported.images.size(), 1u);
  EXPECT_EQ(imported.images[0].file, folder / "ortho.tif");
  EXPECT_EQ(imported.images[0].width, 20);
  ASSERT_EQ(lines.size(), 1u);
  // Compares with native(), the path's raw bytes, so a log line that replaced or dropped the odd
  // byte would fail.
  EXPECT_EQ(lines[0].rfind("[cad-io] step=image file=" + (folder / "ortho.tif").native() + " layer=ORTHO ", 0), 0u)
      << lines[0];
}

// Covers text that does not parse, a root that is not an object and an "images" member that is not
// a list. All of them must end in the same way: false, one log line and the side file still there.
TEST_F(ConvertedImagesTest, UnreadableSideFileStaysAndAddsNothing) {
  for (const char* text : {"{\"images\": [", "", "[1, 2]", "{\"images\": 3}", "\xff\xfe{"}) {
    // Written anew in each round, so every text is tested with a side file of its own.
    Write(Side(), text);
    qv3d::cad::CadIoImportedImages imported;
    std::vector<std::string> lines;
    EXPECT_FALSE(Load(imported, &lines)) << text;
    EXPECT_TRUE(fs::exists(Side()));
    EXPECT_TRUE(imported.notLoaded.empty());
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is compared, because for a parse error the reason after it is the
    // JSON library's own wording.
    EXPECT_EQ(lines[0].rfind("[cad-io] ERROR step=images reason=cannot read " + Side().string() + ": ", 0), 0u);
  }
}

}  // namespace
}  // namespace lumetra::cadio
