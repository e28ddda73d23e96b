/*
 * Tests the block file from both sides: blocks are written and read back, and texts written by
 * hand are read to check values, conversions and error messages. The fixture gives each test its
 * own folder, and its helpers place texts there and fetch contents or errors. The last test needs
 * no files and checks the block's defaults, its copies and how the metric frame reaches the
 * images.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

#include "base/atomic_file.h"
#include "base/json.h"

#include "pg/photo_block.h"
#include "pg/rpc_model.h"
#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;

class BlockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("pg_block_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that was cut short may have left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path WriteText(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, so it is closed at the end of this statement and the text is in
    // the file before the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Expects the read to fail and returns its message. Each call overwrites the same bad.json, so a
  // test can run many texts in a row.
  std::string ReadError(const std::string& text) {
    std::string error;
    EXPECT_FALSE(ReadPhotoBlock(WriteText("bad.json", text), &error));
    return error;
  }

  fs::path dir_;
};

// All five scales are nonzero because a zero one makes the read fail. Terms outside the main
// coefficients, such as errBias and lineDL, are set too, so that the comparison after a round trip
// covers them.
std::shared_ptr<const RpcModel> TestRpc() {
  RpcModel m;
  m.lineOff = 5000.5;
  m.sampOff = 6000.5;
  m.latOff = 45.25;
  m.longOff = 7.5;
  m.heightOff = 500;
  m.lineScale = 5000;
  m.sampScale = 6000;
  m.latScale = 0.1;
  m.longScale = 0.12;
  m.heightScale = 500;
  m.lineNum[2] = -1;
  m.sampNum[1] = 1;
  m.lineDen[0] = 1;
  m.sampDen[0] = 1;
  m.sampNum[7] = 1e-5;
  m.errBias = 2.5;
  m.linear.lineDL = 1e-6;
  return std::make_shared<const RpcModel>(m);
}

// The written form of a small block: sorted keys, one-space indent, shortest
// round-trip numbers, no final newline.
const char* const kSmallBlock = R"({
 "cameras": [
  {
   "cxPx": 2000.5,
   "cyPx": 1500.25,
   "distortion": {
    "k1": -0.0123,
    "k2": 0.0,
    "k3": 0.0,
    "k4": 0.0,
    "p1": 1e-05,
    "p2": 0.0,
    "radialNodes": [
     0.001,
     0.0,
     0.0,
     0.0,
     0.0,
     0.0,
     0.0,
     0.0,
     0.0,
     0.0,
     0.0,
     -0.002
    ],
    "radialStep": 0.05
   },
   "fxPx": 5000.0,
   "fyPx": 5000.0,
   "heightPx": 3000,
   "name": "Nikon D850 – 35 mm",
   "pixelSizeMm": 0.0043,
   "skewPx": 0.0,
   "widthPx": 4000
  }
 ],
 "conventions": "rotation camera->world, R = Rx(omega) Ry(phi) Rz(kappa); camera x right y up looking -z; pixels corner-origin; distortion Brown/OpenCV on normalised x right y down",
 "crsWkt": "PROJCS[\"x\"]",
 "epsg": 32632,
 "formatVersion": 1,
 "images": [
  {
   "camera": 0,
   "center": [
    500123.456,
    5000987.125,
    1200.0
   ],
   "enabled": false,
   "label": "DSC_0001",
   "rollingShutter": {
    "gridH": 1,
    "gridW": 2,
    "inverseDepth": [
     0.0010000000474974513,
     0.5
    ],
    "rotation": [
     0.001,
     0.0,
     -0.002
    ],
    "translation": [
     0.1,
     0.2,
     0.3
    ]
   },
   "rotation": [
    [
     1.0,
     0.0,
     0.0
    ],
    [
     0.0,
     -1.0,
     1.2246467991473532e-16
    ],
    [
     0.0,
     -1.2246467991473532e-16,
     -1.0
    ]
   ],
   "sourcePath": "/data/città/DSC_0001.JPG",
   "stereoPath": ""
  }
 ],
 "metricFrame": {
  "curvature": 7.848061528802386e-08,
  "e0": 500000.0,
  "groundZ": 120.5,
  "k": 0.9996,
  "kE": 3e-09,
  "kN": -2e-09,
  "n0": 5000000.0,
  "refraction": true
 },
 "sourceFormat": "colmap",
 "sourcePath": "/data/città",
 "tiePointCount": 0
})";

// Compares whole files, so a change of key order, indent, number form or the conventions text
// shows here. The block sets the optional parts, such as the radial nodes, rolling shutter and
// metric frame, because parts at their defaults would be left out.
TEST_F(BlockFile, ReadThenWriteIsByteIdentical) {
  std::string error;
  const auto block = ReadPhotoBlock(WriteText("in.json", kSmallBlock), &error);
  ASSERT_TRUE(block) << error;
  // The last of the twelve nodes, so the array was read to its end.
  EXPECT_EQ(block->cameras[0].radialNodes[11], -0.002);
  EXPECT_FALSE(block->images[0].enabled);
  // The file holds the widened double, and narrowing it must give exactly the float 0.001f.
  EXPECT_EQ(block->images[0].inverseDepth[0], 0.001f);
  // The file stores the frame once, for the block; the image's pose gets it from SetMetricFrame at
  // the end of the read.
  EXPECT_EQ(block->images[0].pose.metricFrame, block->metricFrame);
  EXPECT_TRUE(block->metricFrame.active);
  ASSERT_TRUE(block->Write(dir_ / "out.json", &error)) << error;
  EXPECT_EQ(ReadText(dir_ / "out.json"), kSmallBlock);
  // The temporary file must be gone after a write that succeeded.
  EXPECT_FALSE(fs::exists(dir_ / "out.json.tmp"));
}

// Uses values that the writer stores in a changed form or leaves out, next to those that must come
// back as they were.
TEST_F(BlockFile, WrittenBlockReadsBackEqual) {
  PhotoBlock block;
  block.sourceFormat = "satellite";
  block.heightsAboveSea = false;
  block.cameras.push_back(testing::TestCamera());
  BlockImage a = testing::UsableImage("a", 0, testing::TiltedPose({1, 2, 3}, 0.1, 0.2, 0.3));
  // One image with a model is enough to make this a satellite block, which gives version 2 and the
  // "satellite" object below.
  a.rpc = TestRpc();
  BlockImage b = a;
  b.camera = 5;  // out of range: stored and read back unchanged
  b.rpc = nullptr;
  BlockImage c = a;
  c.camera = -1;
  block.images = {a, b, c};
  // Only the number 3 reaches the file; the points themselves do not come back.
  block.tiePoints.resize(3);
  MetricFrame frame;
  frame.active = true;
  frame.k = 0.9996;
  frame.curvature = -1;  // negative: not written, reads back as 0
  frame.groundZ = 55;    // neither refraction nor curvature: not written
  block.SetMetricFrame(frame);

  std::string error;
  // The folders "sub" and "deeper" do not exist yet, so the write has to make them.
  ASSERT_TRUE(block.Write(dir_ / "sub" / "deeper" / "block.json", &error)) << error;
  const std::string text = ReadText(dir_ / "sub" / "deeper" / "block.json");
  EXPECT_NE(text.find("\"formatVersion\": 2"), std::string::npos);
  EXPECT_NE(text.find("\"tiePointCount\": 3"), std::string::npos);
  EXPECT_NE(text.find("\"heightsAboveSea\": false"), std::string::npos);

  const auto back = ReadPhotoBlock(dir_ / "sub" / "deeper" / "block.json", &error);
  ASSERT_TRUE(back) << error;
  EXPECT_FALSE(back->heightsAboveSea);
  EXPECT_TRUE(back->tiePoints.empty());
  EXPECT_EQ(back->metricFrame.curvature, 0);
  EXPECT_EQ(back->metricFrame.groundZ, 0);
  EXPECT_EQ(back->metricFrame.k, 0.9996);
  EXPECT_EQ(back->cameras, block.cameras);
  ASSERT_EQ(back->images.size(), 3u);
  EXPECT_EQ(back->images[1].camera, 5);
  EXPECT_EQ(back->images[2].camera, -1);
  EXPECT_EQ(back->images[0].pose.rotation, a.pose.rotation);
  ASSERT_TRUE(back->images[0].rpc);
  // The models are compared, not the pointers, as reading makes a new model.
  EXPECT_EQ(*back->images[0].rpc, *a.rpc);
  EXPECT_FALSE(back->images[1].rpc);
}

// No image has an RPC model, so the block counts as an ordinary one: it is written as version 1,
// and the height setting that was read is not stored again.
TEST_F(BlockFile, VersionTwoWithoutRpcWritesBackAsOne) {
  const std::string text =
      R"({"formatVersion": 2, "cameras": [], "images": [], "satellite": {"heightsAboveSea": false}})";
  std::string error;
  auto block = ReadPhotoBlock(WriteText("v2.json", text), &error);
  ASSERT_TRUE(block) << error;
  EXPECT_FALSE(block->heightsAboveSea);
  ASSERT_TRUE(block->Write(dir_ / "out.json", &error));
  const std::string out = ReadText(dir_ / "out.json");
  EXPECT_NE(out.find("\"formatVersion\": 1"), std::string::npos);
  EXPECT_NE(out.find("\"cameras\": []"), std::string::npos);
  EXPECT_NE(out.find("\"images\": []"), std::string::npos);
  EXPECT_EQ(out.find("satellite"), std::string::npos);
  // The text ends with the closing brace, without a newline.
  EXPECT_EQ(out.back(), '}');
}

TEST_F(BlockFile, ReadErrors) {
  // Starts with a text of its own, so the next check shows that the failed read replaced it.
  std::string error = "untouched";
  EXPECT_FALSE(ReadPhotoBlock(dir_ / "none.json", &error));
  EXPECT_EQ(error, "block file not found");

  const std::string camera =
      R"({"widthPx": 10, "heightPx": 10, "fxPx": 1, "fyPx": 1, "cxPx": 5, "cyPx": 5, "distortion": {}})";
  // Each text is wrong in one way that matters for its message. The camera with only widthPx lacks
  // several keys, but the message names heightPx, because CameraFromJson asks for that one next;
  // reordering its reads would change the message.
  const struct {
    std::string text;
    std::string expected;  // whole message, or a prefix ending in ": "
  } cases[] = {
      {R"({"cameras": [], "images": []})", "unsupported block format version"},
      {R"({"formatVersion": 3, "cameras": [], "images": []})", "unsupported block format version"},
      {R"([1, 2])", "invalid block file: "},
      {R"({"formatVersion": 1, "cameras": [] /* no */, "images": []})", "invalid block file: "},
      {R"({"formatVersion": 1, "images": []})", "invalid block file: key 'cameras' not found"},
      {R"({"formatVersion": 1, "cameras": {}, "images": []})", "invalid block file: "},
      {R"({"formatVersion": 1, "sourcePath": 7, "cameras": [], "images": []})", "invalid block file: "},
      {R"({"formatVersion": 1, "cameras": [{"widthPx": 10}], "images": []})",
       "invalid block file: key 'heightPx' not found"},
      {R"({"formatVersion": 1, "cameras": [)" + camera.substr(0, camera.size() - 14) +
           R"("distortion": {"radialNodes": [1, 2]}}], "images": []})",
       "invalid block file: "},
      {R"({"formatVersion": 1, "cameras": [], "images": [{"camera": 0, "center": [1, 2], "rotation": [[1,0,0],[0,1,0],[0,0,1]]}]})",
       "invalid block file: "},
      {R"({"formatVersion": 1, "cameras": [], "images": [{"camera": 0, "center": [1, 2, 3]}]})",
       "invalid block file: key 'rotation' not found"},
  };
  for (const auto& c : cases) {
    const std::string e = ReadError(c.text);
    // Where the rest of the message comes from the JSON library or a helper, only the start is
    // fixed, but something must follow it.
    if (c.expected.ends_with(": "))
      EXPECT_TRUE(e.starts_with(c.expected) && e.size() > c.expected.size()) << c.text << " -> " << e;
    else
      EXPECT_EQ(e, c.expected) << c.text;
  }
}

// Fractions are cut towards zero: 2056.7 gives 2056 and -1.5 gives -1, not -2. True counts as 1,
// and version 1.9 passes as version 1.
TEST_F(BlockFile, IntegerFieldsTakeNumbersAndBooleans) {
  const std::string text = R"({"formatVersion": 1.9, "epsg": 2056.7, "cameras": [
    {"widthPx": 4000.9, "heightPx": true, "fxPx": 10, "fyPx": 10, "cxPx": 5, "cyPx": 5, "distortion": {}}],
    "images": [{"camera": -1.5, "center": [1, 2, 3], "rotation": [[1,0,0],[0,1,0],[0,0,1]]}]})";
  std::string error;
  const auto block = ReadPhotoBlock(WriteText("conv.json", text), &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(*block->epsg, 2056);
  EXPECT_EQ(block->cameras[0].widthPx, 4000);
  EXPECT_EQ(block->cameras[0].heightPx, 1);
  EXPECT_EQ(block->images[0].camera, -1);
}

TEST_F(BlockFile, RpcErrorsRejectTheBlock) {
  // Wraps the given model in a block that is otherwise valid, so that the model alone can be the
  // reason for the error.
  const auto blockWith = [](const nlohmann::json& rpc) {
    nlohmann::json root = {{"formatVersion", 2}, {"cameras", nlohmann::json::array()}};
    root["images"] = {{{"camera", 0},
                       {"center", {1, 2, 3}},
                       {"rotation", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                       {"rpc", rpc}}};
    return root.dump();
  };
  // One below and one above the 20 that are needed: extra coefficients are refused, not ignored.
  for (int count : {19, 21}) {
    nlohmann::json rpc = RpcModelToJson(*TestRpc());
    rpc["lineNum"] = std::vector<double>(static_cast<size_t>(count), 0.5);
    EXPECT_EQ(ReadError(blockWith(rpc)), "invalid block file: RPC lineNum needs 20 coefficients");
  }
  // Starts from a fresh model, so the zero scale is the only thing wrong with it.
  nlohmann::json rpc = RpcModelToJson(*TestRpc());
  rpc["sampScale"] = 0;
  EXPECT_EQ(ReadError(blockWith(rpc)), "invalid block file: RPC: a zero normalisation scale");
}

TEST_F(BlockFile, StereoImagesAreFoundAgainInTheCacheFolder) {
  fs::create_directories(dir_ / "project" / "cache");
  std::ofstream(dir_ / "project" / "cache" / "a.tif") << "x";
  std::ofstream(dir_ / "outside.tif") << "x";
  PhotoBlock block;
  block.cameras.push_back(testing::TestCamera());
  block.images = {testing::UsableImage("a", 0, {}), testing::UsableImage("b", 0, {}),
                  testing::UsableImage("c", 0, {}), testing::UsableImage("d", 0, {})};
  block.images[0].stereoPath = "/nowhere/old/cache/a.tif";     // missing: re-anchored
  block.images[1].stereoPath = (dir_ / "outside.tif").string();  // exists, not in cache: kept
  block.images[2].stereoPath = "/nowhere/b.tif";               // no such file in cache: kept
  block.images[3].stereoPath = "elsewhere/a.tif";              // relative: relocatable
  std::string error;
  ASSERT_TRUE(block.Write(dir_ / "project" / "block.json", &error)) << error;
  const auto back = ReadPhotoBlock(dir_ / "project" / "block.json", &error);
  ASSERT_TRUE(back) << error;
  // The new path is the full path of the file in the cache, also for the image whose stored path
  // was relative.
  EXPECT_EQ(back->images[0].stereoPath, (dir_ / "project" / "cache" / "a.tif").string());
  EXPECT_EQ(back->images[1].stereoPath, (dir_ / "outside.tif").string());
  // The file is missing, so the cache is tried as well, but b.tif is not there and the stored path
  // stays.
  EXPECT_EQ(back->images[2].stereoPath, "/nowhere/b.tif");
  EXPECT_EQ(back->images[3].stereoPath, (dir_ / "project" / "cache" / "a.tif").string());
}

// Makes the write fail at three different points and compares the file with its first content
// after the first two; the third aims at another path.
TEST_F(BlockFile, FailedWritesKeepTheOldFile) {
  PhotoBlock block;
  std::string error;
  const fs::path target = dir_ / "block.json";
  ASSERT_TRUE(block.Write(target, &error));
  const std::string before = ReadText(target);

  // The temporary cannot be made: nothing can be written.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kCreateTemp, EACCES, 1, "block.json");
  // Changes the block, so that a write that went through by mistake would alter the file.
  block.sourceFormat = "changed";
  EXPECT_FALSE(block.Write(target, &error));
  EXPECT_EQ(error, std::string("cannot write block file: ") + std::strerror(EACCES));
  EXPECT_EQ(ReadText(target), before);

  // A number JSON cannot hold is refused instead of written as null.
  block.cameras.push_back(testing::TestCamera());
  // This is caught before any file is opened, so the old content cannot be affected.
  block.cameras[0].k1 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(block.Write(target, &error));
  EXPECT_EQ(ReadText(target), before);

  // The target is a folder: the rename fails with the system's message.
  block.cameras.clear();
  fs::create_directories(dir_ / "dir.json" / "x");
  EXPECT_FALSE(block.Write(dir_ / "dir.json", &error));
  EXPECT_TRUE(error.starts_with("cannot replace block file: ")) << error;

  // A write that succeeds leaves the caller's text alone, so the return value, not the text, tells
  // whether it failed.
  error = "kept";
  EXPECT_TRUE(block.Write(target, &error));
  EXPECT_EQ(error, "kept");
}

TEST(PhotoBlock, DefaultsCopiesAndMetricFrame) {
  const BlockImage image;
  // A new image points to no camera until an index is set.
  EXPECT_EQ(image.camera, -1);
  EXPECT_EQ(image.pose.rotation, Mat3{});
  EXPECT_EQ(image.pose.center, Vec3{});
  EXPECT_TRUE(image.enabled);
  EXPECT_FALSE(image.hasRollingShutter);
  EXPECT_FALSE(image.rpc);
  EXPECT_FALSE(image.pose.metricFrame.active);
  // The frame is inactive by default, but its scale is already 1 and not 0.
  EXPECT_EQ(image.pose.metricFrame.k, 1.0);

  PhotoBlock block;
  EXPECT_TRUE(block.heightsAboveSea);
  EXPECT_FALSE(block.epsg);
  EXPECT_FALSE(block.geoGrid);
  EXPECT_FALSE(block.IsSatellite());

  MetricFrame frame = testing::FullMetricFrame();
  block.SetMetricFrame(frame);
  EXPECT_EQ(block.metricFrame, frame);

  block.cameras.resize(2);
  block.images.resize(2);
  block.images[0].rpc = TestRpc();
  block.images[1].camera = 5;
  EXPECT_TRUE(block.IsSatellite());
  // Index 5 with two cameras gives null instead of reading past the list.
  EXPECT_EQ(block.CameraOf(1), nullptr);
  // Called a second time because the images were added after the first call, which could reach
  // only the images present then.
  block.SetMetricFrame(frame);
  for (const BlockImage& i : block.images) EXPECT_EQ(i.pose.metricFrame, frame);

  PhotoBlock copy = block;
  // The copy shares the model with the block, while its list of images is its own: clearing it
  // leaves the block's two images in place.
  EXPECT_EQ(copy.images[0].rpc.get(), block.images[0].rpc.get());
  copy.images.clear();
  EXPECT_EQ(block.images.size(), 2u);
}

}  // namespace
}  // namespace lumetra::pg
