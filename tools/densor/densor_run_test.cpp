#include "tools/densor/densor_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <fstream>
#include <sstream>

#include "base/atomic_folder.h"
#include "base/json.h"

#include "base/process.h"
#include "pg/colmap_model.h"
#include "pg/geoid.h"
#include "pg/output_stamp.h"
#include "pg/rpc_test_models.h"
#include "synthetic_project.h"
#include "tools/densor/block_reader.h"
#include "tools/densor/build_stages.h"
#include "pg/stereo_images.h"
#include "tools/densor/options.h"
#include "tools/densor/test_output.h"
#include "tests/support/limited_child.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

struct Program {
  int code = -1;
  std::string out;
};

// The installed program, so process-wide flags start fresh for every run.
Program RunProgram(const std::vector<std::string>& args, const fs::path& folder) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  std::string command = "'" + (fs::path(bin ? bin : "bin") / "densor").string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  const fs::path out = folder / "stdout.txt";
  command += " > '" + out.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// A project whose first block has orientation "o1" holding a four-image block.
fs::path MakeProject(const fs::path& folder) {
  const fs::path orientation = folder / "dataset" / "orientamenti" / "o1";
  fs::create_directories(orientation);
  std::ofstream(folder / "dataset" / "attivo.txt") << "o1  \r\n";
  pg::PhotoBlock block;
  block.cameras.push_back(TestCamera(100, 80, 100));
  const double xs[] = {0, 100, 10, 500};
  for (int i = 0; i < 4; ++i) {
    pg::BlockImage image;
    image.label = "img" + std::to_string(i);
    image.sourcePath = "img" + std::to_string(i) + ".tif";
    image.camera = 0;
    image.pose.center = {xs[i], 0, 100};
    block.images.push_back(image);
  }
  std::string error;
  EXPECT_TRUE(block.Write(orientation / "block.json", &error)) << error;
  return folder;
}

class DensorRun : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("densor_run");
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }
};

TEST_F(DensorRun, ModesAndUsage) {
  // Usage errors: the usage text on the error stream, nothing on the output.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--straighten-files", "a"}, {"--ortho", "p"}, {"p", "--bogus"}, {"--ortho", "p", "l", "--bogus"}}) {
    CapturedOutput out, err;
    EXPECT_EQ(RunDensor(args, out.file(), err.file()), 2) << ::testing::PrintToString(args);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(err.Text(), UsageText());
  }
  for (const char* help : {"--help", "-h", "/?"}) {
    CapturedOutput out, err;
    EXPECT_EQ(RunDensor({help}, out.file(), err.file()), 0);
    EXPECT_EQ(out.Text(), UsageText());
    EXPECT_EQ(err.Text(), "");
  }
  CapturedOutput version;
  EXPECT_EQ(RunDensor({"--version"}, version.file(), stderr), 0);
  EXPECT_EQ(version.Text(), std::string("densor ") + ::pg::SuiteVersion() + "\n");
  CapturedOutput gpu;
  EXPECT_EQ(RunDensor({"--gpu-info"}, gpu.file(), stderr), 0);
  EXPECT_TRUE(gpu.Text().rfind("GPU ", 0) == 0 || gpu.Text().rfind("CPU ", 0) == 0) << gpu.Text();
  CapturedOutput selftest;
  EXPECT_EQ(RunDensor({"--curvature-selftest"}, selftest.file(), stderr), 0) << selftest.Text();
  EXPECT_NE(selftest.Text().find("PASS  curvature: with the centres alone it was off (px) "), std::string::npos);
  EXPECT_NE(selftest.Text().find("CURVATURE SELFTEST PASSED\n"), std::string::npos);
  CapturedOutput regularize;
  EXPECT_EQ(RunDensor({"--regularize-selftest"}, regularize.file(), stderr), 0) << regularize.Text();
  EXPECT_NE(regularize.Text().find(": OK\nREGULARIZE SELFTEST PASSED\n"), std::string::npos) << regularize.Text();
  // The surface model set: every test passes and prints its verdict.
  CapturedOutput surface;
  EXPECT_EQ(RunDensor({"--roof-fill-selftest"}, surface.file(), stderr), 0) << surface.Text();
  for (const char* verdict : {"ROOF FILL", "DSM HOLE FILL", "DSM URBAN ZONES", "REGULARIZE", "WATER FLATTEN",
                              "EDGE STRAIGHTEN"}) {
    EXPECT_NE(surface.Text().find(std::string(verdict) + " SELFTEST PASSED\n"), std::string::npos) << verdict;
  }
  // The urban-zones report: the roof line, then the seven zones in their order.
  size_t at = surface.Text().find("  ok    roof cells ");
  for (const char* zone : {"town urban", "square inside the town urban", "bank natural", "bunker natural",
                           "fields natural", "field 20 m from the shed natural", "tree and its field natural"}) {
    at = surface.Text().find(std::string("  ok    ") + zone + ": ", at);
    EXPECT_NE(at, std::string::npos) << zone;
  }
}

TEST_F(DensorRun, BlockLookupFailures) {
  CapturedOutput out;
  // "--help..." is a project folder, not the help option.
  EXPECT_EQ(RunDensor({(folder_ / "--helpme").string()}, out.file(), stderr), 1);
  EXPECT_EQ(out.Text(), "FAIL cannot load " + (folder_ / "--helpme" / "dataset" / "attivo.txt").string() +
                            " (no active orientation): block file not found\n");
  // An active orientation whose block file is missing: the file is named.
  const fs::path orientation = folder_ / "p" / "dataset" / "orientamenti" / "o1";
  fs::create_directories(orientation);
  std::ofstream(folder_ / "p" / "dataset" / "attivo.txt") << "o1\n";
  CapturedOutput missing;
  EXPECT_EQ(RunDensor({(folder_ / "p").string()}, missing.file(), stderr), 1);
  EXPECT_EQ(missing.Text(), "FAIL cannot load " + (orientation / "block.json").string() + ": block file not found\n");
  CapturedOutput area;
  EXPECT_EQ(RunDensor({folder_.string(), "--area", "1,1;2,2"}, area.file(), stderr), 2);
  EXPECT_EQ(area.Text(), "FAIL the area needs at least 3 vertices (1,1;2,2)\n");
  MakeProject(folder_);
  CapturedOutput ortho;
  EXPECT_EQ(RunDensor({"--ortho", folder_.string(), (folder_ / "layer").string()}, ortho.file(), stderr), 1);
  EXPECT_NE(ortho.Text().find("FAIL no DSM in "), std::string::npos);
}

// A satellite block (its scenes carry RPC models) gets its geographic grid
// before anything else runs; a block the set-up refuses ends the dense run.
TEST_F(DensorRun, SatelliteBlocksTheGeographicSetUpRefuses) {
  struct Case {
    std::optional<int> epsg;
    bool heightsAboveSea;
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, false, "the satellite block has no CRS"},
      {4326, false, "the satellite block needs a projected CRS (metres), not EPSG:4326"},
      {32633, true,
       "the EGM2008 geoid is needed for heights above the sea: the EGM2008 geoid grid is missing: " +
           pg::GeoidGridPath().string()},
  };
  for (const Case& c : cases) {
    if (c.heightsAboveSea && fs::exists(pg::GeoidGridPath())) continue;  // an installed grid refuses nothing
    const fs::path orientation = folder_ / "dataset" / "orientamenti" / "o1";
    fs::create_directories(orientation);
    std::ofstream(folder_ / "dataset" / "attivo.txt") << "o1\n";
    pg::PhotoBlock block;
    block.epsg = c.epsg;
    block.heightsAboveSea = c.heightsAboveSea;
    pg::BlockImage image;
    image.label = "scene";
    image.sourcePath = "scene.tif";
    image.rpc = std::make_shared<const pg::RpcModel>(pg::testing::CubicTestRpc());
    block.images.push_back(image);
    std::string error;
    ASSERT_TRUE(block.Write(orientation / "block.json", &error)) << error;
    CapturedOutput out;
    EXPECT_EQ(RunDensor({folder_.string()}, out.file(), stderr), 1) << c.error;
    EXPECT_EQ(out.Text(), "FAIL the satellite block's geographic grid: " + c.error + "\n");
  }
}

// A run that cannot read its block makes no folder: neither the default
// output folder, relative without an active orientation, in the working
// folder, nor the products folder of a project whose block is missing.
TEST_F(DensorRun, ARunWithoutItsBlockLeavesNoFolderBehind) {
  const fs::path work = folder_ / "work";
  const fs::path project = folder_ / "p";
  fs::create_directories(work);
  fs::create_directories(project / "dataset" / "orientamenti" / "o1");
  std::ofstream(project / "dataset" / "attivo.txt") << "o1\n";
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const std::string densor = fs::absolute(fs::path(bin ? bin : "bin") / "densor").string();
  for (const fs::path& missing : {folder_ / "typo", project}) {
    base::ProcessOptions options;
    options.argv = {densor, missing.string()};
    options.workingFolder = work;
    const base::ProcessResult run = base::RunProcess(options);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output.rfind("FAIL cannot load ", 0), 0u) << run.output;
  }
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_FALSE(fs::exists(project / "dataset" / "orientamenti" / "o1" / "prodotti"));
}

TEST_F(DensorRun, DenseRunLinesAndNearestImages) {
  MakeProject(folder_);
  const Program run = RunProgram({folder_.string(), "--no-surface", "--max-images", "3"}, folder_);
  EXPECT_EQ(run.code, 1);  // the block names images that do not exist: never a success
  EXPECT_NE(run.out.find("densor: " + folder_.string() +
                         ", 4 immagini nel blocco, modalità 2,5D, livello 1 (metà risoluzione), 3 compagne, 3 raggi "
                         "minimi, superficie no\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n== ERRORE\n"), std::string::npos);
  EXPECT_EQ(run.out.find("dsm.tif"), std::string::npos);  // no paths after a failure

  const Program cancelled = [&] {
    std::ofstream(folder_ / "cancel.flag") << "cancel\n";
    return RunProgram({folder_.string(), "--no-surface", "--cancel-file", (folder_ / "cancel.flag").string()}, folder_);
  }();
  EXPECT_EQ(cancelled.code, 3);
  EXPECT_NE(cancelled.out.find("\n== ANNULLATO\n"), std::string::npos) << cancelled.out;

  // The image choice of --max-images: nearest in plan to the candidates' mean (x = 152.5).
  auto block = LoadBlock(FindProjectPaths(folder_).blockJson, nullptr);
  ASSERT_TRUE(block);
  EXPECT_EQ(NearestImages(*block, false, 3), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(NearestImages(*block, false, 9).size(), 4u);
  block->images[1].enabled = false;
  block->images[2].pose.rotation.m[2][2] = 0.5;  // an oblique view is no candidate
  EXPECT_EQ(NearestImages(*block, false, 9), (std::vector<int>{0, 3}));
  EXPECT_EQ(NearestImages(*block, true, 9).size(), 4u);
}

// Three small distortion-free images of the synthetic terrain (the sources
// serve as stereo images), as the active orientation "o1" of a project in folder.
bool MakeSyntheticRunProject(const fs::path& folder, double focalPx = 300) {
  synthetic::SyntheticOptions o;
  o.imageCount = 3;
  o.focalPx = focalPx;
  o.distortion = false;
  o.tiledPyramid = true;
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder / "synthetic", o, &error);
  if (!project) {
    ADD_FAILURE() << error;
    return false;
  }
  const fs::path orientation = folder / "dataset" / "orientamenti" / "o1";
  fs::create_directories(orientation);
  std::ofstream(folder / "dataset" / "attivo.txt") << "o1\n";
  if (!project->block.Write(orientation / "block.json", &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  return true;
}

TEST_F(DensorRun, DenseRunOnASyntheticBlock) {
  ASSERT_TRUE(MakeSyntheticRunProject(folder_));
  const fs::path out = folder_ / "out";
  const Program run = RunProgram({folder_.string(), "--out", out.string(), "--level", "0", "--threads", "2",
                                  "--no-surface", "--no-laz", "--cpu", "--mesh", "--mesh-refine", "--las-ready"},
                                 folder_);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("\n== FATTO\n"), std::string::npos) << run.out;
  // The finished cloud announced to the main program, once, at its published path.
  const std::string announced = "LASREADY " + (out / "cloud.las").string() + "\n";
  EXPECT_NE(run.out.find(announced), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("LASREADY"), run.out.rfind("LASREADY")) << run.out;
  // The solid surface asked with --mesh: its progress, its summary line and the file.
  EXPECT_NE(run.out.find("PROGRESS solid "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("superficie solida: fatta"), std::string::npos) << run.out;
  // Refined against the images when asked: its passes in the progress, the ZNCC in the summary.
  EXPECT_NE(run.out.find("superficie solida: deformazione fotometrica, livello 1, iterazione 6/6: ZNCC media 0."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("ZNCC 0.000 -> 0.000"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(out / "mesh.ply"));
  EXPECT_TRUE(fs::exists(out / "solid_preview.png"));  // its picture, for the main program
  EXPECT_NE(run.out.find("PROGRESS depth 3 3 "), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(out / "cloud.las"));
  EXPECT_TRUE(fs::exists(out / "dsm.tif"));
  EXPECT_TRUE(fs::exists(out / "work" / "depth" / "0.lmdm"));
  EXPECT_TRUE(fs::exists(out / "ortho.tif"));
  EXPECT_NE(run.out.find("PROGRESS output 4 5 ortofoto: tasselli"), std::string::npos) << run.out;

  // The orthophoto run of the same layer, with its own progress lines and summary.
  const Program ortho = RunProgram({"--ortho", folder_.string(), out.string(), "--pixel", "0.8", "--level", "1"}, folder_);
  EXPECT_EQ(ortho.code, 0) << ortho.out;
  EXPECT_NE(ortho.out.find("PROGRESS ortho 0 1 superficie dell'ortofoto ripulita ai bordi\n"), std::string::npos) << ortho.out;
  EXPECT_NE(ortho.out.find("ORTOFOTO "), std::string::npos) << ortho.out;
  // Stopped through its cancel file: the tiles line with what stays for the
  // next run, the failure, exit 1 (never the 3 of a cancelled dense run).
  std::ofstream(folder_ / "ortho.cancel") << "cancel\n";
  const Program stopped = RunProgram({"--ortho", folder_.string(), out.string(), "--pixel", "0.5", "--cancel-file",
                                      (folder_ / "ortho.cancel").string()},
                                     folder_);
  EXPECT_EQ(stopped.code, 1) << stopped.out;
  EXPECT_NE(stopped.out.find("tasselli: 0 presi dalla corsa fermata prima; quelli fatti ora restano per la prossima\n"
                             "FAIL annullato\n"),
            std::string::npos)
      << stopped.out;
  EXPECT_EQ(stopped.out.find("ORTOFOTO "), std::string::npos) << stopped.out;

  // The roof edges from the images need the segmentation network, which is
  // not installed beside the program: the tool says so and writes nothing.
  const Program edges =
      RunProgram({"--sam-edges-files", folder_.string(), (out / "dsm.tif").string(), (out / "edges.tif").string()}, folder_);
  EXPECT_EQ(edges.code, 1) << edges.out;
  EXPECT_NE(edges.out.find("FAIL missing sam2_encoder.onnx next to the executable\n"), std::string::npos) << edges.out;
  EXPECT_FALSE(fs::exists(out / "edges.tif"));

  // Both rasters as GDAL's own tool reads them: coordinate system,
  // geotransform, and the no-data value or the per-dataset mask.
  for (const char* name : {"dsm.tif", "dsm_fill.tif", "ortho.tif"}) {
    const base::ProcessResult info = base::RunProcess({"gdalinfo", "-json", (out / name).string()});
    if (!info.started || info.exitCode != 0) GTEST_SKIP() << "gdalinfo not available";
    const nlohmann::json j = nlohmann::json::parse(info.output);
    EXPECT_NE(j["coordinateSystem"]["wkt"].get<std::string>().find("32632"), std::string::npos) << name;
    EXPECT_EQ(j["geoTransform"].size(), 6u) << name;
    const nlohmann::json& band = j["bands"][0];
    if (std::string(name) == "dsm.tif") {
      EXPECT_EQ(band["noDataValue"], -9999) << name;
    } else if (std::string(name) == "dsm_fill.tif") {
      EXPECT_EQ(band["noDataValue"], 255) << name;
    } else {
      EXPECT_EQ(band["mask"]["flags"], (nlohmann::json{"PER_DATASET"})) << name;
    }
  }
}

// A block that gives no stereo pair (a wide-angle strip whose base exceeds its
// flying height) is a failed run, with its error, and the earlier products stay.
// The 3D mode's tie points come back from the COLMAP model the block was read
// from: matched by image label, renumbered to the block's images, kept where
// two observations remain, and only while the model's centres are the block's.
TEST_F(DensorRun, TiePointsComeBackFromTheBlocksOwnModel) {
  const fs::path model = folder_ / "sparse";
  fs::create_directories(model);
  std::ofstream(model / "cameras.txt") << "1 PINHOLE 100 80 50 50 50 40\n";
  std::ofstream(model / "images.txt") << "1 1 0 0 0 0 0 -10 1 a.jpg\n10 20 7 11 21 8\n"
                                         "2 1 0 0 0 -5 0 -10 1 b.jpg\n30 40 7\n"
                                         "3 1 0 0 0 -9 0 -10 1 c.jpg\n50 60 7 51 61 8\n";
  // Point 7 is seen in a, b and c; point 8 in a and c only.
  std::ofstream(model / "points3D.txt") << "7 1 2 3 255 0 0 0.5 1 0 2 0 3 0\n"
                                           "8 4 5 6 255 0 0 0.5 1 1 3 1\n";
  importers::ColmapReadOptions read;
  read.sparseFolder = read.imagesFolder = model;
  std::string error;
  const auto own = importers::ReadColmapModel(read, &error);
  ASSERT_TRUE(own) << error;
  ASSERT_EQ(own->images[0].pose.center, (pg::Vec3{0, 0, 10}));
  ASSERT_EQ(own->images[1].pose.center, (pg::Vec3{5, 0, 10}));

  // The block holds b and a, in that order, and not c.
  const auto makeBlock = [&](const char* format, const char* first, const char* second, double bx) {
    pg::PhotoBlock block;
    block.sourceFormat = format;
    block.sourcePath = model.string();
    pg::BlockImage b, a;
    b.label = first;
    b.pose.center = {bx, 0, 10};
    a.label = second;
    a.pose.center = {0, 0, 10};
    block.images = {b, a};
    return block;
  };
  pg::PhotoBlock block = makeBlock("colmap", "b", "a", 5);
  std::string message;
  ASSERT_TRUE(RestoreTiePoints(block, &message)) << message;
  ASSERT_EQ(block.tiePoints.size(), 1u);  // point 8 keeps one observation
  const pg::TiePoint& tie = block.tiePoints[0];
  EXPECT_EQ(tie.position, own->tiePoints[0].position);
  EXPECT_EQ(tie.error, own->tiePoints[0].error);
  EXPECT_EQ(tie.triangulated, own->tiePoints[0].triangulated);
  ASSERT_EQ(tie.observations.size(), 2u);
  EXPECT_EQ(tie.observations[0], (pg::TieObservation{1, {10, 20}}));
  EXPECT_EQ(tie.observations[1], (pg::TieObservation{0, {30, 40}}));
  // A block that has its tie points keeps them as they are.
  block.tiePoints[0].error = 9;
  EXPECT_TRUE(RestoreTiePoints(block, &message));
  EXPECT_EQ(block.tiePoints.size(), 1u);
  EXPECT_EQ(block.tiePoints[0].error, 9);

  struct Case {
    const char* what;
    pg::PhotoBlock block;
    std::string message;
  };
  pg::PhotoBlock unreadable = makeBlock("colmap", "b", "a", 5);
  unreadable.sourcePath = (folder_ / "none").string();
  const Case cases[] = {
      {"centres 2 cm apart", makeBlock("colmap", "b", "a", 5.02),
       "the tie points' model is not the block's (2 images matched, centres up to 0.020 m apart)"},
      {"no label in common", makeBlock("colmap", "x", "y", 5),
       "the tie points' model is not the block's (0 images matched, centres up to 0.000 m apart)"},
      {"another source format", makeBlock("bingo", "b", "a", 5),
       "the 3D mode needs the tie points: this block comes from \"bingo\", only a COLMAP model (Lumetra's AT or "
       "COLMAP) brings them back"},
      {"no model where the block says", unreadable, "cannot read the tie points of " + unreadable.sourcePath + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pg::PhotoBlock b = c.block;
    std::string reason;
    EXPECT_FALSE(RestoreTiePoints(b, &reason));
    // The reader's own reason follows a message that ends in ": ".
    if (c.message.back() == ' ') {
      EXPECT_EQ(reason.rfind(c.message, 0), 0u) << reason;
      EXPECT_GT(reason.size(), c.message.size());
    } else {
      EXPECT_EQ(reason, c.message);
    }
    EXPECT_TRUE(b.tiePoints.empty());
  }
}

TEST_F(DensorRun, ARunWithoutPairsFails) {
  ASSERT_TRUE(MakeSyntheticRunProject(folder_, 120));  // base 128 m at 120 m above the ground
  const fs::path out = folder_ / "out";
  fs::create_directories(out);
  std::ofstream(out / "cloud.las") << "earlier run\n";
  const Program run = RunProgram({folder_.string(), "--out", out.string(), "--level", "0", "--no-surface", "--cpu"}, folder_);
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("\n== ERRORE\n  no image with a stereo partner\n"), std::string::npos) << run.out;
  const size_t gsd = run.out.find(", GSD ");
  ASSERT_NE(gsd, std::string::npos) << run.out;
  EXPECT_NEAR(std::stod(run.out.substr(gsd + 6)), 1.0, 0.05) << run.out;  // 120 m over 120 pixels
  std::ifstream in(out / "cloud.las");
  std::string line;
  EXPECT_TRUE(std::getline(in, line) && line == "earlier run");
  EXPECT_FALSE(fs::exists(out / "dsm.tif"));
}

// The images of --images are images of the block: another number is a command
// line the program cannot run, and the earlier results stay.
TEST_F(DensorRun, ImagesBeyondTheBlockAreRefused) {
  ASSERT_TRUE(MakeSyntheticRunProject(folder_));
  const fs::path out = folder_ / "out";
  fs::create_directories(out);
  std::ofstream(out / "cloud.las") << "earlier run\n";
  const Program run = RunProgram({folder_.string(), "--out", out.string(), "--images", "0,99999", "--cpu"}, folder_);
  EXPECT_EQ(run.code, 2) << run.out;
  EXPECT_NE(run.out.find("densor: --images names image 99999, and the block has "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("== ERRORE"), std::string::npos) << run.out;
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(out), fs::directory_iterator()),
            std::vector<fs::path>{out / "cloud.las"});
}

// With no surface.json, densor measures the reference surface itself on the
// prepared pairs; a block without prepared images says it cannot be measured.
TEST_F(DensorRun, ReferenceSurfaceMeasuredWhenTheProjectHasNone) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "measured", synthetic::SyntheticOptions{}, &error);
  ASSERT_TRUE(project) << error;
  pg::PhotoBlock unprepared = project->block;
  pg::StereoImageOptions prepare;
  prepare.cacheFolder = project->folder / "cache";
  ASSERT_EQ(pg::PrepareStereoImages(project->block, prepare, {}, nullptr).failed, 0);

  bool notMeasurable = true;
  const std::shared_ptr<CoarseSurface> surface = MeasureCoarseSurface(project->block, &error, &notMeasurable);
  ASSERT_TRUE(surface) << error;
  EXPECT_FALSE(notMeasurable);
  EXPECT_GT(surface->grid.measured, surface->grid.covered / 2);
  // Against the rendered terrain (its relief is 6 m about 100 m) at the surface's nodes.
  double worst = 0;
  int checked = 0;
  for (int32_t r = 0; r < surface->grid.rows; ++r) {
    for (int32_t c = 0; c < surface->grid.cols; ++c) {
      const double x = surface->grid.x0 + c * surface->grid.step, y = surface->grid.y0 + r * surface->grid.step;
      const std::optional<double> z = surface->grid.HeightAt(x, y);
      if (!z) continue;
      worst = std::max(worst, std::fabs(*z - project->terrain.Height(x, y)));
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_LT(worst, 3.0);

  for (pg::BlockImage& image : unprepared.images) image.stereoPath.clear();
  EXPECT_FALSE(MeasureCoarseSurface(unprepared, &error, &notMeasurable));
  EXPECT_TRUE(notMeasurable) << error;
}

TEST_F(DensorRun, SatelliteBlock) {
  // Two rendered RPC scenes as the active orientation: the satellite build runs
  // from the command line and leaves its products and its report.
  synthetic::SyntheticSatelliteOptions o;
  o.widthPx = o.heightPx = 400;
  std::string error;
  const fs::path orientation = folder_ / "dataset" / "orientamenti" / "o1";
  ASSERT_TRUE(synthetic::MakeSyntheticSatelliteProject(orientation, o, &error)) << error;
  std::ofstream(folder_ / "dataset" / "attivo.txt") << "o1\n";
  const fs::path out = folder_ / "out";
  const Program run = RunProgram({folder_.string(), "--out", out.string(), "--cpu", "--no-laz"}, folder_);
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("densor: blocco satellitare, 2 scene, livello 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("PROGRESS depth 1 1 scene "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n== FATTO\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  coppie satellitari: 1, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find((out / "cloud.las").string()), std::string::npos) << run.out;  // the cloud made
  for (const char* name : {"cloud.las", "dsm.tif", "dsm_fill.tif", "report.json"}) {
    EXPECT_TRUE(fs::exists(out / name)) << name;
  }
  EXPECT_FALSE(fs::exists(out / "cloud.laz"));
  std::ifstream in(out / "report.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["mode"], "satellite");
  EXPECT_EQ(report["pairs"], 1);
  EXPECT_EQ(report["sgmDevice"], "CPU");
  EXPECT_FALSE(report.contains("pairAlign"));  // one pair: nothing to align
  EXPECT_GT(report["points"].get<int64_t>(), 10000);
}

// The products of a run in out, by name, with their bytes.
std::map<std::string, std::string> Products(const fs::path& out) {
  std::map<std::string, std::string> set;
  for (const char* name : {"cloud.las", "dsm.tif", "dsm_fill.tif", "ortho.tif", "report.json"}) {
    std::ifstream in(out / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in) set[name] = bytes.str();
  }
  return set;
}

// A file whose name starts with stem, in a staging folder of out (a run's
// product being written).
bool StagedFileStarting(const fs::path& out, const std::string& stem) {
  std::error_code ec;
  for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(".staging.", 0) != 0) continue;
    std::error_code inner;
    for (fs::directory_iterator f(it->path(), inner), fend; !inner && f != fend; f.increment(inner)) {
      if (f->path().filename().string().rfind(stem, 0) == 0) return true;
    }
  }
  return false;
}

// Starts densor and kills it as soon as `when` holds (waiting at most two
// minutes): true when it was killed, false when it ended first.
bool KillDensorWhen(const std::vector<std::string>& args, const fs::path& log, const std::function<bool()>& when) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const std::string program = (fs::path(bin ? bin : "bin") / "densor").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    if (when()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return true;
    }
    std::this_thread::yield();
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ADD_FAILURE() << "densor neither ended nor reached the point to be killed at";
  return true;
}

// A run killed while it writes its products, or stopped by a full disk (a
// file-size limit stands in for it, without root), leaves the previous
// cloud, surface model, orthophoto and report as they were, as a set; the
// next complete run replaces the whole set and removes what the killed one
// left behind.
TEST_F(DensorRun, AKilledOrFullDiskRunKeepsThePreviousSet) {
  ASSERT_TRUE(MakeSyntheticRunProject(folder_));
  const fs::path out = folder_ / "out";
  const std::vector<std::string> args = {folder_.string(), "--out", out.string(), "--level", "0", "--threads", "2",
                                         "--no-surface", "--no-laz", "--cpu", "--no-resume"};
  const Program first = RunProgram(args, folder_);
  ASSERT_EQ(first.code, 0) << first.out;
  auto previous = Products(out);
  ASSERT_EQ(previous.size(), 5u);

  for (const char* stem : {"cloud.las", "dsm.tif", "ortho.tif", "report.json"}) {
    const bool killed = KillDensorWhen(args, folder_ / "killed.txt", [&] { return StagedFileStarting(out, stem); });
    if (killed) {
      // The report is the last product written before the set is published: a
      // kill that lands once the publication has begun leaves its record, and
      // the reader completes the new set from it. Either set stands whole.
      const ::lumetra::base::Status read = ::lumetra::base::OpenOutputSetForReading(out);
      ASSERT_TRUE(read.ok()) << stem << ": " << read.message();
      EXPECT_FALSE(fs::exists(out / ".publish")) << stem;
      const auto now = Products(out);
      if (now != previous) {
        EXPECT_STREQ(stem, "report.json") << "killed while writing " << stem;
        EXPECT_EQ(now.size(), 5u) << stem;
        EXPECT_NE(now.at("report.json"), previous.at("report.json")) << stem;
      }
      previous = now;
    } else {
      // It ended before it could be killed: then its set is whole and new.
      const auto now = Products(out);
      EXPECT_EQ(now.size(), 5u) << stem;
      EXPECT_NE(now.at("report.json"), previous.at("report.json")) << stem;
    }
  }

  // A full disk: the cloud cannot be written whole.
  const auto full = ::lumetra::testing::RunProgramInChild(
      (fs::path(std::getenv("LUMETRA_BIN_DIR") ? std::getenv("LUMETRA_BIN_DIR") : "bin") / "densor").string(), args,
      {.addressSpace = 0, .fileSize = previous.at("cloud.las").size() / 2, .seconds = 120});
  EXPECT_EQ(full.code, 1) << full.output;
  EXPECT_NE(full.output.find("LAS write failed: " + (out / "cloud.las").string() + ": File too large"),
            std::string::npos)
      << full.output;
  const auto afterFull = Products(out);
  EXPECT_TRUE(afterFull == previous || afterFull.at("report.json") != previous.at("report.json"));
  EXPECT_TRUE(afterFull.at("cloud.las") == previous.at("cloud.las"));

  // The orthophoto run of the layer, on a full disk: the earlier orthophoto stays.
  const auto fullOrtho = ::lumetra::testing::RunProgramInChild(
      (fs::path(std::getenv("LUMETRA_BIN_DIR") ? std::getenv("LUMETRA_BIN_DIR") : "bin") / "densor").string(),
      {"--ortho", folder_.string(), out.string(), "--level", "0"},
      {.addressSpace = 0, .fileSize = previous.at("ortho.tif").size() / 3, .seconds = 120});
  EXPECT_EQ(fullOrtho.code, 1) << fullOrtho.output;
  EXPECT_NE(fullOrtho.output.find("FAIL scrittura dell'ortofoto fallita"), std::string::npos) << fullOrtho.output;
  EXPECT_TRUE(Products(out).at("ortho.tif") == afterFull.at("ortho.tif"));

  const Program again = RunProgram(args, folder_);
  ASSERT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(Products(out).size(), 5u);
  for (const auto& e : fs::directory_iterator(out)) {
    EXPECT_NE(e.path().filename().string().rfind(".staging.", 0), 0u) << "left behind: " << e.path();
  }
}

// The output folder is checked before anything is computed.
TEST_F(DensorRun, AnUnusableOutputFolderIsRefusedAtOnce) {
  ASSERT_TRUE(MakeSyntheticRunProject(folder_));
  std::ofstream(folder_ / "a-file") << "x";
  for (const fs::path& out : {folder_ / "a-file", folder_ / "a-file" / "out"}) {
    const Program run = RunProgram({folder_.string(), "--out", out.string(), "--no-surface", "--cpu"}, folder_);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("FAIL the output folder cannot be used: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("densor: "), std::string::npos) << "computed before the check: " << run.out;
  }
}

}  // namespace
}  // namespace lumetra::dense
