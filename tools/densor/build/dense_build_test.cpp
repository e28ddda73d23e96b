// Sections, in order:
//   - fixtures: strip options, mesh previews and PLY reads, terrain comparisons
//   - synthetic strip and scene-mode runs against their terrain
//   - reference surface ranges; failures, cancels and empty areas
//   - failed cloud completion, wide-angle strips, empty fusion, orientation check
//   - ground ranges, depth-map files, coarse fill, depth merge and band guide

#include "tools/densor/build/dense_build.h"

#include <gtest/gtest.h>

#include <atomic>

#include <gdal.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <tuple>

#include "base/atomic_file.h"
#include "base/json.h"


#include "pg/frame_camera.h"
#include "pg/rotation.h"
#include "pg/stereo_images.h"
#include "synthetic_project.h"
#include "tools/densor/build/covisibility.h"
#include "tools/densor/build/terrain_check.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/las_writer.h"
#include "tools/densor/matching/depth_map.h"
#include "tools/densor/matching/pair_depth.h"
#include "tools/densor/solid/mesh_test_support.h"
#include "tools/densor/solid/solid_preview.h"
#include "tools/densor/surface/edge_file.h"
#include "tools/densor/summary.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

class DenseBuild : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("dense_build");
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }
  // The output folder of a run, holding the cloud of an earlier run.
  fs::path OutputWithAnEarlierCloud() const {
    const fs::path out = folder_ / "out";
    fs::create_directories(out);
    std::ofstream(out / "cloud.las") << "earlier run\n";
    return out;
  }
};

// The staging folders of the runs under way in out.
std::vector<fs::path> StagingFolders(const fs::path& out) {
  std::vector<fs::path> staging;
  for (const fs::directory_entry& e : fs::directory_iterator(out)) {
    if (e.path().filename().string().rfind(".staging", 0) == 0) staging.push_back(e.path());
  }
  return staging;
}

synthetic::SyntheticOptions StripOptions() { return SmallStripOptions(480, 360); }

// The quick run of a test's strip: half resolution, two threads, no orthophoto.
DenseOptions HalfResolutionRun() {
  DenseOptions options = FullResolutionRun();
  options.level = 1;
  return options;
}

// The vertices and faces of a binary mesh file as the solid build writes it.
// solid_preview.png beside mesh.ply: a picture over the mesh's plan extent,
// opaque where the surface is.
void ExpectPreviewOfMesh(const fs::path& folder, const SurfaceMesh& mesh) {
  double box[4] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& t : mesh.triangles) {
    for (const std::int32_t v : t) {
      const base::Vec3& p = mesh.vertices[static_cast<size_t>(v)];
      box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
      box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
    }
  }
  const PreviewGrid grid = PreviewGridFor(box);
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen((folder / kSolidPreviewName).c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds) << "no " << kSolidPreviewName << " in " << folder;
  EXPECT_EQ(GDALGetRasterXSize(ds), grid.width);
  EXPECT_EQ(GDALGetRasterYSize(ds), grid.height);
  ASSERT_EQ(GDALGetRasterCount(ds), 4);
  std::vector<std::uint8_t> alpha(static_cast<size_t>(grid.width) * grid.height);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 4), GF_Read, 0, 0, grid.width, grid.height, alpha.data(), grid.width,
                         grid.height, GDT_Byte, 0, 0),
            CE_None);
  GDALClose(ds);
  const auto opaque = std::count(alpha.begin(), alpha.end(), std::uint8_t{255});
  EXPECT_GT(opaque, static_cast<std::ptrdiff_t>(alpha.size() / 2));
}

SurfaceMesh ReadMeshPly(const fs::path& path) {
  SurfaceMesh mesh;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  size_t vertices = 0, faces = 0;
  while (std::getline(in, line) && line != "end_header") {
    if (line.rfind("element vertex ", 0) == 0) vertices = std::stoul(line.substr(15));
    if (line.rfind("element face ", 0) == 0) faces = std::stoul(line.substr(13));
  }
  for (size_t i = 0; i < vertices && in; ++i) {
    double xyz[3];
    unsigned char rgb[3];
    in.read(reinterpret_cast<char*>(xyz), sizeof xyz);
    in.read(reinterpret_cast<char*>(rgb), sizeof rgb);
    mesh.vertices.push_back({xyz[0], xyz[1], xyz[2]});
  }
  for (size_t i = 0; i < faces && in; ++i) {
    unsigned char n = 0;
    std::int32_t v[3];
    in.read(reinterpret_cast<char*>(&n), 1);
    in.read(reinterpret_cast<char*>(v), sizeof v);
    mesh.triangles.push_back({v[0], v[1], v[2]});
  }
  if (!in) mesh = SurfaceMesh();
  return mesh;
}

// The cloud and the surface model of a run in out against the rendered terrain.
TerrainFigures AgainstTerrain(const fs::path& out, const synthetic::SyntheticProject& project) {
  return CompareWithTerrain(out / "cloud.las", out / "dsm.tif", project.block,
                            [&](double x, double y) { return project.terrain.Height(x, y); });
}

// A reference surface with the rendered terrain's heights at nodes 5 m apart
// over the plan's extent and 20 m around it.
CoarseSurface TerrainSurface(const synthetic::SyntheticProject& project, const DensePlan& plan) {
  CoarseSurface reference;
  surface::CoarseSurface& grid = reference.grid;
  grid.step = 5;
  grid.x0 = plan.minX - 20;
  grid.y0 = plan.minY - 20;
  grid.cols = static_cast<int32_t>((plan.maxX - plan.minX + 40) / grid.step) + 1;
  grid.rows = static_cast<int32_t>((plan.maxY - plan.minY + 40) / grid.step) + 1;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.cols; ++c) {
      grid.z.push_back(static_cast<float>(project.terrain.Height(grid.x0 + c * grid.step, grid.y0 + r * grid.step)));
    }
  }
  grid.groundZ = project.terrain.baseZ;
  grid.groundMin = project.terrain.baseZ - project.terrain.amplitude;
  grid.groundMax = project.terrain.baseZ + project.terrain.amplitude;
  return reference;
}

TEST_F(DenseBuild, SyntheticStripAgainstItsTerrain) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  ASSERT_EQ(AddHalfResolutionLevel(project->block), "");

  // The plan: an inner image of the strip pairs with both its neighbours (the
  // second partner's base turns away from the first), the next ones are too far.
  const std::vector<int> usable = UsableImages(project->block, {});
  ASSERT_EQ(usable.size(), 4u);
  const DensePlan plan = PlanDense(project->block, usable, {100, 94, 106}, 3, 8, 0);
  ASSERT_EQ(plan.images.size(), 4u);
  std::vector<int> partners = plan.images[1].partners;
  std::sort(partners.begin(), partners.end());
  EXPECT_EQ(partners, (std::vector<int>{0, 2}));
  EXPECT_EQ(plan.images[0].partners, (std::vector<int>{1}));
  // A run over one image still pairs it with every nadir image of the block,
  // each searching its own range; the image, disabled, neither is nor has a partner.
  {
    const DensePlan one = PlanDense(project->block, {1}, {100, 94, 106}, 3, 8, 0);
    ASSERT_EQ(one.images.size(), 1u);
    std::vector<int> around = one.images[0].partners;
    std::sort(around.begin(), around.end());
    EXPECT_EQ(around, (std::vector<int>{0, 2}));
    EXPECT_EQ(one.ranges[0].center, plan.ranges[0].center);
    pg::PhotoBlock without = project->block;
    without.images[2].enabled = false;
    EXPECT_FALSE(IsNadirStereoImage(without, 2, 0.7));
    EXPECT_FALSE(IsNadirStereoImage(without, 9, 0.7));
    EXPECT_TRUE(IsNadirStereoImage(without, 1, 0.7));
    const DensePlan fewer = PlanDense(without, {1}, {100, 94, 106}, 3, 8, 0);
    ASSERT_EQ(fewer.images.size(), 1u);
    EXPECT_EQ(fewer.images[0].partners, (std::vector<int>{0}));
  }

  DenseOptions options;
  options.level = 0;
  options.threads = 2;
  options.ortho = true;
  options.orthoOptions.pixel = 0.4;
  // The stereo network is asked for; without its model (never next to the
  // test program) the run says why once and semi-global matching serves.
  options.matcher = 2;
  std::vector<std::string> keys, depthTexts, outputTexts;
  std::string planText;
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options,
                                        [&](const DenseProgress& p) {
                                          keys.push_back(p.key);
                                          if (p.key == "output") outputTexts.push_back(p.text);
                                          if (p.key == "plan" && planText.empty()) planText = p.text;
                                          if (p.key == "depth") depthTexts.push_back(p.text);
                                        },
                                        nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  // Each pair and each pair of the coarse reserve is announced.
  const std::string& second = project->block.images[1].label;
  const auto announced = [&](const std::string& text) {
    return std::find(depthTexts.begin(), depthTexts.end(), text) != depthTexts.end();
  };
  EXPECT_TRUE(announced(second + ": coppia 1 di 2 (con " + project->block.images[0].label + ")") ||
              announced(second + ": coppia 1 di 2 (con " + project->block.images[2].label + ")"));
  EXPECT_TRUE(announced(second + ": riserva grossolana, livello +2 (con " + project->block.images[2].label + ")"));
  const std::string noNetwork = "stereo network not available: missing raft_stereo_1024_16.onnx next to the executable";
  EXPECT_NE(planText.find(noNetwork), std::string::npos) << planText;
  EXPECT_EQ(report.networkPairs, 0);
  EXPECT_GT(report.sgmPairs, 0);
  // The images have a coarser level: every pair runs in bands. Each pair is
  // matched again one and two levels up for the coarse reserve.
  EXPECT_EQ(3 * report.bandPairs, report.sgmPairs);
  // The pixels filled from the coarse reserve are the ones the maps mark so.
  int64_t marked = 0;
  for (const auto& entry : fs::directory_iterator(folder_ / "out" / "work" / "depth")) {
    if (entry.path().extension() != ".lmdm") continue;
    const std::optional<DepthMap> map = ReadDepthMap(entry.path());
    ASSERT_TRUE(map) << entry.path();
    for (uint8_t s : map->support) marked += (s & 0xC0) != 0 ? 1 : 0;
  }
  EXPECT_EQ(marked, report.coarsePixels);
  EXPECT_TRUE(fs::exists(folder_ / "out" / "dsm.tif"));
  {
    std::ifstream in(folder_ / "out" / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["mode"], "2.5d");
    EXPECT_EQ(j["pairs"], report.sgmPairs);
    EXPECT_EQ(j["points"], report.points);
    // The count reported is the one the cloud holds.
    std::ifstream las(folder_ / "out" / "cloud.las", std::ios::binary);
    uint32_t records = 0;
    las.seekg(107);
    las.read(reinterpret_cast<char*>(&records), sizeof records);
    ASSERT_TRUE(las) << "cloud.las";
    EXPECT_EQ(static_cast<int64_t>(records), report.points);
    // The cloud was completed from the finished surface, points removed below it included.
    EXPECT_TRUE(report.cloudCompleted);
    EXPECT_GT(j["peakMemoryMB"].get<int64_t>(), 0) << "the run's peak memory";
    // The surface model's cell is two ground sample distances.
    EXPECT_DOUBLE_EQ(j["dsmCell"].get<double>(), 2 * j["gsd"].get<double>());
    // The network that could not load still has its whole object: no
    // device, no pair of its own, the options and the reason.
    const nlohmann::json& network = j["stereoNetwork"];
    for (const char* key : {"device", "pairs", "sgmPairs", "failedPairs", "tiles", "seconds", "localParallax",
                            "rightPass", "error"}) {
      ASSERT_TRUE(network.contains(key)) << key;
    }
    EXPECT_EQ(network["device"], "");
    EXPECT_EQ(network["pairs"], 0);
    EXPECT_EQ(network["sgmPairs"], report.networkSgmPairs);
    EXPECT_EQ(network["failedPairs"], report.failedPairs);
    EXPECT_EQ(network["tiles"], 0);
    ASSERT_TRUE(network["seconds"].is_number_float());
    EXPECT_EQ(network["localParallax"], true);
    EXPECT_EQ(network["rightPass"], false);
    EXPECT_EQ(network["error"], noNetwork);
    // The megapixels matched: the pairs at the run's level (a third of all,
    // the coarse reserve matching each again at two coarser levels), each
    // the size of its image's map.
    int64_t mapPixels = -1;
    for (const auto& entry : fs::directory_iterator(folder_ / "out" / "work" / "depth")) {
      if (entry.path().extension() != ".lmdm") continue;
      const std::optional<DepthMap> map = ReadDepthMap(entry.path());
      ASSERT_TRUE(map) << entry.path();
      if (mapPixels < 0) mapPixels = int64_t{map->width} * map->height;
      ASSERT_EQ(int64_t{map->width} * map->height, mapPixels) << "images of one size";
    }
    ASSERT_GT(mapPixels, 0);
    ASSERT_TRUE(j["matchedMpx"].is_number_float());
    EXPECT_NEAR(j["matchedMpx"].get<double>(), report.sgmPairs / 3 * static_cast<double>(mapPixels) / 1e6, 1e-9);
    // The stray-point filter ran on the cloud with its voxel of 40 ground
    // sample distances and the default fraction of the median neighbourhood.
    const nlohmann::json& stray = j["stray"];
    EXPECT_GE(stray["voxel"].get<double>(), 40 * j["gsd"].get<double>() * (1 - 1e-9));
    EXPECT_GT(stray["medianNeighbours"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(stray["threshold"].get<double>(), 0.005 * stray["medianNeighbours"].get<double>());
    EXPECT_EQ(stray["fraction"], 0.005);
    // The roof edges from the images need the segmentation network too: the
    // step is announced, fails on the missing model and says so.
    EXPECT_EQ(j["samRoofEdges"], (nlohmann::json{{"error", "missing sam2_encoder.onnx next to the executable"}}));
    // No roof on the synthetic terrain: nothing to take the grain from.
    EXPECT_EQ(j["roofFill"]["dsmDenoisedFraction"], 0.0);
  }
  EXPECT_TRUE(std::find(keys.begin(), keys.end(), "roofedges") != keys.end());
  EXPECT_FALSE(report.roofEdges.ok);
  EXPECT_EQ(report.roofEdges.error, "missing sam2_encoder.onnx next to the executable");
  EXPECT_TRUE(std::find(keys.begin(), keys.end(), "depth") != keys.end());
  EXPECT_TRUE(std::find(keys.begin(), keys.end(), "fusion") != keys.end());
  // The surface is regularised (0.4 m images), and the cloud follows it
  // after its completion from the finished surface.
  const auto textAt = [&](const char* text) { return std::find(outputTexts.begin(), outputTexts.end(), text); };
  ASSERT_NE(textAt("DSM: superfici regolarizzate (piani, spigoli netti)"), outputTexts.end());
  ASSERT_NE(textAt("nuvola: nebbia tolta, punti sulle superfici"), outputTexts.end());
  EXPECT_LT(textAt("DSM: superfici regolarizzate (piani, spigoli netti)"),
            textAt("nuvola: completamento zenitale, colori dalle immagini"));
  EXPECT_LT(textAt("nuvola: completamento zenitale, colori dalle immagini"),
            textAt("nuvola: nebbia tolta, punti sulle superfici"));
  // The output step begins once the merge has put every point into the cloud.
  const auto firstOutput = std::find(keys.begin(), keys.end(), "output");
  ASSERT_NE(firstOutput, keys.end());
  EXPECT_NE(std::find(keys.begin(), firstOutput, "merge"), firstOutput) << "merge lines before the output step";
  EXPECT_EQ(std::find(firstOutput, keys.end(), "merge"), keys.end()) << "a merge line inside the output step";

  // Tolerances from the geometry: 0.4 m pixels and a base of about 0.4 of the
  // flying height give about 1 m of height per pixel of disparity.
  const TerrainFigures f = AgainstTerrain(folder_ / "out", *project);
  ASSERT_TRUE(f.error.empty()) << f.error;
  EXPECT_LT(f.median, 0.15) << f.points << " points";
  EXPECT_LT(f.p95, 0.5);
  // Completeness: filled surface cells over the cells that two images see.
  ASSERT_GT(f.stereoCells, 0);
  EXPECT_GT(f.Completeness(), 0.9) << f.filledCells << " of " << f.stereoCells;
  // The surface model's cells against the truth.
  EXPECT_LT(f.dsmRmse, 0.15);
  EXPECT_LT(f.dsmP95, 0.3);
  RecordProperty("dsm_rmse_m", std::to_string(f.dsmRmse));
  RecordProperty("dsm_p95_m", std::to_string(f.dsmP95));
  // Out to the edge of the coverage, where a pair's disparities meet the end
  // of an image: a cell is measured right or left empty, never metres off.
  EXPECT_EQ(f.cellsOverOneMetre, 0) << "of " << f.allCells << " cells, worst " << f.allMax << " m";
  // The cells with a value that the run reports are the written file's,
  // filled holes included and emptied pits left out.
  EXPECT_EQ(report.cellsWithValue, f.allCells);

  EXPECT_LT(f.allRmse, 0.15);
  RecordProperty("dsm_all_cells_rmse_m", std::to_string(f.allRmse));
  RecordProperty("dsm_all_cells_max_m", std::to_string(f.allMax));
  // The orthophoto on the measured surface lines up with the truth texture.
  ASSERT_TRUE(report.orthoMade) << report.orthoReason;
  const OrthoFigures of = CompareOrthoWithTexture(folder_ / "out" / "ortho.tif",
                                                 [&](double x, double y) { return project->terrain.Texture(x, y, 0); });
  ASSERT_TRUE(of.error.empty()) << of.error;
  EXPECT_GT(of.zncc, 0.9);
  EXPECT_LE(of.Shift(), 0.5);
  RecordProperty("ortho_zncc", std::to_string(of.zncc));
  RecordProperty("ortho_shift_px", std::to_string(of.Shift()));
  {
    std::ifstream in(folder_ / "out" / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["ortho"]["file"], "ortho.tif");
    // The report names the products it wrote.
    EXPECT_EQ(fs::path(report.reportJson), folder_ / "out" / "report.json");
    EXPECT_EQ(fs::path(report.dsmFillTif), folder_ / "out" / "dsm_fill.tif");
    EXPECT_EQ(fs::path(report.orthoTif), folder_ / "out" / "ortho.tif");
    // Holes inside the measured ground are filled and marked in dsm_fill.tif.
    EXPECT_EQ(j["roofFill"]["holeCells"], report.holeFill.holeCells);
    EXPECT_EQ(j["roofFill"]["mask"], "dsm_fill.tif");
    // The cloud completion ran on the finished surface and counted in the points.
    EXPECT_TRUE(j["roofFill"].contains("cloudSynthetic"));
    EXPECT_EQ(j["roofFill"]["cloudSynthetic"], report.syntheticPoints);
    // A few noisy cells at most are taken as pits on the smooth terrain.
    EXPECT_EQ(j["roofFill"]["pitCells"], report.pitCells);
    EXPECT_LT(report.pitCells, report.cells / 100);
    EXPECT_TRUE(fs::exists(folder_ / "out" / "dsm_fill.tif"));
    EXPECT_EQ(j["ortho"]["width"], of.width);
    // The smooth synthetic terrain has neither needles nor scattered zones.
    EXPECT_EQ(j["needles"]["up"], report.needlesAbove);
    EXPECT_EQ(j["unmeasured"]["zones"], 0);
    // Bare, well measured ground: no water body, no roof; at 0.4 m a pixel the
    // surface is regularised and most of it lies on planes.
    EXPECT_EQ(j["water"]["water"], 0);
    EXPECT_EQ(j["water"]["mask"], "dsm_fill.tif 4");
    EXPECT_EQ(j["roofFill"]["roofs"], 0);
    ASSERT_TRUE(j.contains("regularize"));
    EXPECT_EQ(j["regularize"]["planeFraction"].size(), 3u);
    EXPECT_LT(j["regularize"]["medianFraction"].get<double>(), 0.5);
    // The straightened edges stand beside the surface model, as many as reported.
    EXPECT_EQ(ReadEdgeFile(folder_ / "out" / "dsm_edges.bin").size(), j["roofFill"]["edgeRuns"].get<size_t>());
  }
  RecordProperty("height_error_median_m", std::to_string(f.median));
  RecordProperty("height_error_p95_m", std::to_string(f.p95));
  RecordProperty("completeness", std::to_string(f.Completeness()));

  // A second run takes every depth map from the work folder.
  const DenseReport again = BuildDense(project->block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.pairsFromDisk, static_cast<int>(project->block.images.size()));
  EXPECT_EQ(again.sgmPairs, 0);

  // The solid surface from the same depth maps: mesh.ply on the terrain, its
  // figures in report.json, "solid" progress.
  options.solidSurface = true;
  options.meshEdges2d = true;
  options.meshMaxEdge = 25;
  options.meshEdgeSpan = 20;
  options.meshVoxel = 0.8;  // two pixels: a lighter cloud for the test
  keys.clear();
  const DenseReport solid = BuildDense(project->block, nullptr, folder_ / "out", options,
                                       [&](const DenseProgress& p) { keys.push_back(p.key); }, nullptr);
  ASSERT_TRUE(solid.ok) << solid.message;
  ASSERT_TRUE(solid.solidMade) << solid.solidNote;
  EXPECT_TRUE(std::find(keys.begin(), keys.end(), "solid") != keys.end());
  const SurfaceMesh mesh = ReadMeshPly(folder_ / "out" / "mesh.ply");
  ASSERT_GT(mesh.triangles.size(), 1000u);
  EXPECT_EQ(static_cast<int64_t>(mesh.triangles.size()), solid.triangles);
  // The surface model as the solid surface left it is the one counted.
  EXPECT_EQ(solid.cellsWithValue, AgainstTerrain(folder_ / "out", *project).allCells);
  std::vector<double> errors;
  for (const auto& t : mesh.triangles) {
    base::Vec3 c{0, 0, 0};
    for (int k = 0; k < 3; ++k) c = c + (1.0 / 3) * mesh.vertices[static_cast<size_t>(t[k])];
    errors.push_back(std::fabs(c.z - project->terrain.Height(c.x, c.y)));
  }
  std::sort(errors.begin(), errors.end());
  const double medianError = errors[errors.size() / 2], p95Error = errors[errors.size() * 95 / 100];
  EXPECT_LT(medianError, 0.15);
  EXPECT_LT(p95Error, 0.6);
  RecordProperty("mesh_height_error_median_m", std::to_string(medianError));
  RecordProperty("mesh_height_error_p95_m", std::to_string(p95Error));
  // The solid surface of a terrain is its top, open only at its rim: on
  // ground that two images see well inside their frames no border edge and no
  // edge shared by more than two triangles (the ground's underside would meet
  // the top along the valley floors). At the rim, where the footprint cut and
  // the cleaning act, the cut may leave an edge of three.
  const auto wellSeen = [&](const base::Vec3& m) {
    return ViewsInside(project->block, {m.x, m.y, project->terrain.Height(m.x, m.y)}, 0.15, 2) >= 2;
  };
  const std::vector<base::Vec3> border = meshcheck::BoundaryEdgeMidpoints(mesh);
  const int64_t inner = std::count_if(border.begin(), border.end(), wellSeen);
  RecordProperty("mesh_boundary_edges", std::to_string(border.size()));
  RecordProperty("mesh_inner_boundary_edges", std::to_string(inner));
  EXPECT_EQ(inner, 0) << border.size() << " border edges";
  const std::vector<base::Vec3> shared = meshcheck::SharedEdgeMidpoints(mesh);
  RecordProperty("mesh_shared_edges", std::to_string(shared.size()));
  EXPECT_EQ(std::count_if(shared.begin(), shared.end(), wellSeen), 0) << shared.size() << " shared edges";
  {
    std::ifstream in(folder_ / "out" / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    ASSERT_TRUE(j.contains("solid"));
    EXPECT_EQ(j["solid"]["ok"], true);
    EXPECT_EQ(j["solid"]["triangles"], solid.triangles);
    EXPECT_GT(j["solid"]["tetrahedra"].get<int64_t>(), 0);
    EXPECT_GT(j["solid"]["rays"].get<int64_t>(), 0);
    EXPECT_EQ(j["solid"]["tiles"], 1);
    // The cloud is sampled on the solid surface; the fused cloud stays beside
    // it as the matched cloud.
    EXPECT_GT(solid.cloudOnSurface, 0);
    EXPECT_EQ(j["solid"]["surfacePoints"], solid.cloudOnSurface);
    EXPECT_EQ(j["points"], solid.cloudOnSurface);
    const std::string matchedName = j["solid"]["matchedCloud"].get<std::string>();
    EXPECT_TRUE(matchedName == "cloud_matched.las" || matchedName == "cloud_matched.laz") << matchedName;
    EXPECT_TRUE(fs::exists(folder_ / "out" / matchedName)) << matchedName;
    std::ifstream progressFile(folder_ / "out" / "solid_progress.json");
    const nlohmann::json p = nlohmann::json::parse(progressFile);
    EXPECT_EQ(p["phase"], "fatto");
    EXPECT_EQ(p["tilesDone"], 1);
    EXPECT_EQ(p["triangles"], solid.triangles);
  }
  ExpectPreviewOfMesh(folder_ / "out", mesh);

  // Lines of sight limited to 10 voxels: the scene is cut into tiles whose
  // meshes are merged, and the merged surface lies on the terrain as well.
  options.meshRayVoxels = 10;
  const DenseReport tiled = BuildDense(project->block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(tiled.solidMade) << tiled.solidNote;
  EXPECT_GE(tiled.solidTiles, 2);
  const SurfaceMesh merged = ReadMeshPly(folder_ / "out" / "mesh.ply");
  ASSERT_GT(merged.triangles.size(), 1000u);
  ExpectPreviewOfMesh(folder_ / "out", merged);
  errors.clear();
  for (const auto& t : merged.triangles) {
    base::Vec3 c{0, 0, 0};
    for (int k = 0; k < 3; ++k) c = c + (1.0 / 3) * merged.vertices[static_cast<size_t>(t[k])];
    errors.push_back(std::fabs(c.z - project->terrain.Height(c.x, c.y)));
  }
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 0.15);
  EXPECT_LT(errors[errors.size() * 95 / 100], 0.6);

  // A mesh that cannot be written: the solid surface says why, and the
  // surface it made still gives the cloud.
  const fs::path out = folder_ / "out";
  const DenseReport unwritten = BuildDense(
      project->block, nullptr, out, options,
      [&](const DenseProgress& p) {
        if (p.key != "solid" || p.text != "superficie solida") return;
        for (const fs::path& staging : StagingFolders(out)) fs::create_directories(staging / "mesh.ply" / "in the way");
      },
      nullptr);
  ASSERT_TRUE(unwritten.ok) << unwritten.message;
  EXPECT_TRUE(unwritten.solidMade);
  EXPECT_EQ(unwritten.solidNote.rfind("cannot write " + (out / "mesh.ply").string() + ": ", 0), 0u)
      << unwritten.solidNote;
  EXPECT_GT(unwritten.cloudOnSurface, 0);
  {
    std::ifstream in(out / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["solid"]["mesh"], "");
    EXPECT_EQ(j["solid"]["error"], unwritten.solidNote);
    EXPECT_EQ(j["points"], unwritten.cloudOnSurface);
    EXPECT_TRUE(fs::exists(out / j["solid"]["matchedCloud"].get<std::string>()));
  }
}

// The block seen as a scene: pairs from the tie points, depth ranges along
// each image's axis, and the dense cloud of the 3D mode against the terrain.
// Covers a square of the ground in every image with noise of its own, which
// no pair can match: the surface model gets a hole there, enclosed by
// measured ground.
void ScrambleGroundSquare(const synthetic::SyntheticProject& project, double x, double y, double half) {
  std::uint32_t state = 12345;
  for (size_t i = 0; i < project.block.images.size(); ++i) {
    const pg::BlockImage& image = project.block.images[i];
    const pg::FrameCamera* camera = project.block.CameraOf(static_cast<int>(i));
    if (!camera) continue;
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    for (const double dx : {-half, half}) {
      for (const double dy : {-half, half}) {
        const pg::Vec3 corner{x + dx, y + dy, project.terrain.Height(x + dx, y + dy)};
        const std::optional<pg::Vec2> at = synthetic::ProjectToSource(*camera, image, corner);
        if (!at) continue;
        box[0] = std::min(box[0], at->x), box[1] = std::min(box[1], at->y);
        box[2] = std::max(box[2], at->x), box[3] = std::max(box[3], at->y);
      }
    }
    GDALDatasetH data = GDALOpen(image.sourcePath.c_str(), GA_Update);
    ASSERT_NE(data, nullptr) << image.sourcePath;
    const int w = GDALGetRasterXSize(data), h = GDALGetRasterYSize(data);
    const int x0 = std::max(0, static_cast<int>(box[0])), y0 = std::max(0, static_cast<int>(box[1]));
    const int x1 = std::min(w - 1, static_cast<int>(box[2])), y1 = std::min(h - 1, static_cast<int>(box[3]));
    if (x1 >= x0 && y1 >= y0) {
      std::vector<uint8_t> noise(static_cast<size_t>(x1 - x0 + 1) * (y1 - y0 + 1));
      for (uint8_t& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(16 + (state >> 24) % 225);
      }
      for (int b = 1; b <= GDALGetRasterCount(data); ++b) {
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(data, b), GF_Write, x0, y0, x1 - x0 + 1, y1 - y0 + 1, noise.data(),
                               x1 - x0 + 1, y1 - y0 + 1, GDT_Byte, 0, 0),
                  CE_None);
      }
    }
    GDALClose(data);
  }
}

TEST_F(DenseBuild, TheCellsWithAValueAreThoseOfTheWrittenSurfaceModel) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  double x = 0, y = 0;
  for (const pg::BlockImage& image : project->block.images) x += image.pose.center.x, y += image.pose.center.y;
  x /= static_cast<double>(project->block.images.size());
  y /= static_cast<double>(project->block.images.size());
  ScrambleGroundSquare(*project, x, y, 4.0);
  const DenseOptions options = FullResolutionRun();
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  ASSERT_GT(report.holeFill.holeCells, 0) << "the scrambled square left no hole";
  const TerrainFigures f = AgainstTerrain(folder_ / "out", *project);
  ASSERT_TRUE(f.error.empty()) << f.error;
  EXPECT_EQ(report.cellsWithValue, f.allCells);
  CapturedOutput out;
  PrintDenseSummary(out.file(), report, options, nullptr);
  EXPECT_NE(out.Text().find(" " + std::to_string(f.allCells) + " celle con valore su "), std::string::npos)
      << out.Text();
}

TEST_F(DenseBuild, SceneModeByTiePointsAgainstItsTerrain) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const pg::PhotoBlock& block = project->block;

  const std::vector<int> withTies = ImagesWithTiePoints(block, 30);
  ASSERT_EQ(withTies, (std::vector<int>{0, 1, 2, 3}));
  const std::vector<ImagePartners> records = SelectPartnersByTiePoints(block, {}, PairSettings{}, {});
  ASSERT_FALSE(records.empty());
  const auto inner = std::find_if(records.begin(), records.end(), [](const ImagePartners& r) { return r.image == 1; });
  ASSERT_NE(inner, records.end());
  std::vector<int> partners = inner->partners;
  std::sort(partners.begin(), partners.end());
  EXPECT_EQ(partners, (std::vector<int>{0, 2}));
  // The truth depth of the image's centre lies inside its range.
  const pg::ImagePose& pose = block.images[1].pose;
  const double depth = pose.center.z - project->terrain.Height(pose.center.x, pose.center.y);
  EXPECT_LT(inner->range.low, depth);
  EXPECT_GT(inner->range.high, depth);
  EXPECT_NEAR(inner->range.center, depth, 0.1 * depth);
  // An image named by fewer than 30 tie points takes no part; a point behind
  // an image gives it no depth.
  {
    pg::PhotoBlock few = block;
    int kept = 0;
    for (pg::TiePoint& t : few.tiePoints) {
      std::erase_if(t.observations, [&](const pg::TieObservation& o) { return o.image == 0 && ++kept > 29; });
    }
    EXPECT_EQ(ImagesWithTiePoints(few, 30), (std::vector<int>{1, 2, 3}));
    for (const ImagePartners& r : SelectPartnersByTiePoints(few, {}, PairSettings{}, {})) {
      EXPECT_NE(r.image, 0);
      EXPECT_EQ(std::count(r.partners.begin(), r.partners.end(), 0), 0);
    }
    few = block;
    few.images[1].pose.center.z = project->terrain.baseZ - 50;  // under the ground, looking down
    EXPECT_TRUE(SelectPartnersByTiePoints(few, {1}, PairSettings{}, {}).empty());
  }

  DenseOptions options;
  options.mode3d = true;
  options.level = 0;
  options.threads = 2;
  options.ortho = false;
  const DenseReport report = BuildDense(block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  EXPECT_GT(report.sgmPairs, 0);
  EXPECT_EQ(report.imagesWithTiePoints, 4);
  {
    std::ifstream in(folder_ / "out" / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["mode"], "3d");
    EXPECT_EQ(j["object3d"]["usableImages"], 4);
    // The points merge along the axis nearest their normal: on this gentle
    // terrain nearly all along z, and the three add up to the cloud.
    const int64_t alongZ = j["object3d"]["mergedAlongZ"].get<int64_t>();
    EXPECT_EQ(j["object3d"]["mergedAlongX"].get<int64_t>() + j["object3d"]["mergedAlongY"].get<int64_t>() + alongZ,
              j["merge"]["points"].get<int64_t>());
    EXPECT_GT(alongZ, j["merge"]["points"].get<int64_t>() * 9 / 10);
    for (const char* axis : {"x", "y", "z"}) EXPECT_TRUE(fs::is_directory(folder_ / "out" / "work" / "merge" / axis));
    EXPECT_FALSE(j.contains("roofFill"));  // the 3D mode writes the plain surface model
  }
  const TerrainFigures f = CompareWithTerrain(folder_ / "out" / "cloud.las", folder_ / "out" / "dsm.tif", block,
                                              [&](double x, double y) { return project->terrain.Height(x, y); });
  ASSERT_TRUE(f.error.empty()) << f.error;
  EXPECT_LT(f.median, 0.15) << f.points << " points";
  EXPECT_LT(f.p95, 0.5);
  ASSERT_GT(f.stereoCells, 0);
  EXPECT_GT(f.Completeness(), 0.8) << f.filledCells << " of " << f.stereoCells;
  RecordProperty("height_error_median_m", std::to_string(f.median));
  RecordProperty("height_error_p95_m", std::to_string(f.p95));
  RecordProperty("completeness", std::to_string(f.Completeness()));

  // With the scene mode's solid-surface settings the run writes mesh.ply and
  // replaces the matched cloud (kept aside) by one sampled from the surface.
  options.solidSurface = true;
  options.meshScale3d = 3.0;
  options.meshMaxTotal = 5'000'000;
  options.meshMaxPoints = 1'500'000;
  options.meshMinRays = 4;
  options.meshRayVoxels = 50;
  options.meshMaxEdge = 16;
  options.meshWeakRadius = 1;
  options.meshDropVegetation = true;
  const DenseReport solid = BuildDense(block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(solid.ok) << solid.message;
  ASSERT_TRUE(solid.solidMade) << solid.solidNote;
  EXPECT_TRUE(fs::exists(folder_ / "out" / "mesh.ply"));
  EXPECT_TRUE(fs::exists(folder_ / "out" / "cloud_matched.las"));
  EXPECT_GT(solid.cloudOnSurface, 10000);
  const SurfaceMesh mesh = ReadMeshPly(folder_ / "out" / "mesh.ply");
  RecordProperty("mesh_boundary_edges", std::to_string(meshcheck::BoundaryEdges(mesh)));
  RecordProperty("mesh_triangles", std::to_string(mesh.triangles.size()));
  const TerrainFigures sampled = CompareWithTerrain(folder_ / "out" / "cloud.las", folder_ / "out" / "dsm.tif", block,
                                                    [&](double x, double y) { return project->terrain.Height(x, y); });
  ASSERT_TRUE(sampled.error.empty()) << sampled.error;
  EXPECT_LT(sampled.median, 0.15) << sampled.points << " points";
  EXPECT_LT(sampled.p95, 0.5);
  RecordProperty("surface_cloud_median_m", std::to_string(sampled.median));
  // The surface was refined against the images, and the surface model's
  // empty cells took the surface's heights.
  {
    std::ifstream in(folder_ / "out" / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_GT(j["solid"]["znccLast"].get<double>(), 0.5);
    EXPECT_GT(j["solid"]["refineMm"].get<double>(), 0);
    // The products of the solid surface, and the core box of the tie points
    // seen closely enough (here nearly all of them), inside the scene.
    EXPECT_EQ(j["solid"]["mesh"], "mesh.ply");
    EXPECT_EQ(j["solid"]["matchedCloud"], "cloud_matched.las");
    EXPECT_EQ(j["solid"]["surfacePoints"], solid.cloudOnSurface);
    EXPECT_EQ(j["points"], solid.cloudOnSurface);
    const nlohmann::json& core = j["solid"]["core"];
    ASSERT_TRUE(core.is_object()) << j["solid"].dump();
    EXPECT_GT(core["tiePoints"].get<int64_t>(), core["sceneTiePoints"].get<int64_t>() * 9 / 10);
    for (int a = 0; a < 3; ++a) EXPECT_LT(core["lo"][a].get<double>(), core["hi"][a].get<double>()) << a;
    EXPECT_EQ(core["sceneTiePoints"], solid.sceneTiePoints);
    EXPECT_GT(j["solid"]["pointsInCore"].get<int64_t>(), 0);
    RecordProperty("refine_zncc_first", std::to_string(j["solid"]["znccFirst"].get<double>()));
    RecordProperty("refine_zncc_last", std::to_string(j["solid"]["znccLast"].get<double>()));
  }
  EXPECT_GE(sampled.filledCells, f.filledCells);
  // The cells with a value reported are those of the surface model as the
  // solid surface left it.
  EXPECT_EQ(solid.cellsWithValue, sampled.allCells);
  EXPECT_LT(sampled.dsmP95, 0.5);
  RecordProperty("surface_cloud_p95_m", std::to_string(sampled.p95));

  // Without tie points the 3D mode stops and says what the block lacks.
  pg::PhotoBlock bare = block;
  bare.tiePoints.clear();
  const DenseReport refused = BuildDense(bare, nullptr, folder_ / "bare", options, {}, nullptr);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message.rfind("3D mode: no image with tie points", 0), 0u) << refused.message;
}

// The reference surface sets the height range each image searches: the
// heights of its nodes under the image. Its recorded reference and range are
// wrong here (60 m above the ground, 4 m wide), as a surface of another
// orientation would hold; the nodes still lead the search to the ground.
TEST_F(DenseBuild, ReferenceSurfaceNodesSetEachImagesSearchRange) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const std::vector<int> usable = UsableImages(project->block, {});
  ASSERT_EQ(usable.size(), 4u);
  const DensePlan measured = PlanDense(project->block, usable, {100, 94, 106}, 3, 8, 0);
  ASSERT_GT(measured.tileColumns, 0);

  CoarseSurface reference = TerrainSurface(*project, measured);
  surface::CoarseSurface& grid = reference.grid;
  const auto [low, high] = std::minmax_element(grid.z.begin(), grid.z.end());
  const double lowest = *low, highest = *high;
  grid.z[0] = std::numeric_limits<float>::quiet_NaN();  // a node without height is passed over
  grid.groundZ = project->terrain.baseZ + 60;
  grid.groundMin = grid.groundZ - 2;
  grid.groundMax = grid.groundZ + 2;

  // The block's range holds the recorded one and the nodes' heights.
  const std::optional<Range> ground = SurfaceGroundRange(grid);
  ASSERT_TRUE(ground);
  EXPECT_DOUBLE_EQ(ground->center, grid.groundZ);
  EXPECT_LE(ground->low, lowest);
  EXPECT_DOUBLE_EQ(ground->high, grid.groundMax);
  // Each image searches the heights of the nodes under it, widened by 2 % of
  // its height above them and the margin, not the recorded range.
  const DensePlan plan = PlanDense(project->block, usable, *ground, 3, 8, 0, 1024, &grid, 3.0);
  ASSERT_EQ(plan.images.size(), 4u);
  for (const ImagePartners& record : plan.images) {
    const pg::Vec3 c = project->block.images[record.image].pose.center;
    const double under = project->terrain.Height(c.x, c.y);
    EXPECT_LT(record.range.low, under) << record.image;
    EXPECT_GT(record.range.high, under) << record.image;
    EXPECT_GE(record.range.low, lowest - 3 - 0.02 * (c.z - lowest) - 1e-6) << record.image;
    EXPECT_LE(record.range.high, highest + 3 + 0.02 * (c.z - lowest) + 1e-6) << record.image;
    EXPECT_FALSE(record.partners.empty()) << record.image;
  }

  DenseOptions options;
  options.level = 0;
  options.threads = 2;
  options.ortho = false;
  const DenseReport report = BuildDense(project->block, &reference, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  const TerrainFigures f = AgainstTerrain(folder_ / "out", *project);
  ASSERT_TRUE(f.error.empty()) << f.error;
  EXPECT_LT(f.median, 0.15) << f.points << " points";
  EXPECT_LT(f.p95, 0.5);
  EXPECT_GT(f.Completeness(), 0.9) << f.filledCells << " of " << f.stereoCells;
  RecordProperty("surface_height_error_median_m", std::to_string(f.median));
  RecordProperty("surface_height_error_p95_m", std::to_string(f.p95));
}

// A depth map that cannot be written: the run ends with the image's error,
// yet the image's figures and its last progress lines still count, and the
// products of the other images come out with the report; the cloud is announced.
TEST_F(DenseBuild, UnwritableDepthMapFailsTheRunButKeepsItsFigures) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const fs::path blocked = folder_ / "out" / "work" / "depth" / "1.lmdm";
  fs::create_directories(blocked / "in the way");
  DenseOptions options;
  options.level = 0;
  options.threads = 2;
  options.ortho = false;
  fs::path announced;
  options.lasReady = [&](const fs::path& las) { announced = las; };
  const std::string label = project->block.images[1].label;
  bool lastLine = false, noDepthLine = false;
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options,
                                        [&](const DenseProgress& p) {
                                          if (p.key == "depth" && p.text == label) lastLine = true;
                                          // The fusion counts the image without a map too.
                                          if (p.key == "fusion" && p.text == label + " (nessuna profondità)") {
                                            noDepthLine = true;
                                          }
                                        },
                                        nullptr);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.message.rfind(label + ": ", 0), 0u) << report.message;
  EXPECT_TRUE(lastLine);
  EXPECT_TRUE(noDepthLine);
  // The inner images pair with both neighbours, the outer ones with one; each
  // pair again at the two levels of the coarse reserve.
  EXPECT_EQ(report.sgmPairs, 3 * 6);
  EXPECT_TRUE(fs::exists(folder_ / "out" / "work" / "depth" / "2.lmdm"));
  // The images with a map still make the products, and the report says the
  // run did not end ok.
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / "dsm.tif"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / "cloud.las"));
  std::ifstream in(folder_ / "out" / "report.json");
  ASSERT_TRUE(in) << "no report.json";
  const nlohmann::json j = nlohmann::json::parse(in);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["error"], report.message);
  // The cloud came out whole: it is announced.
  EXPECT_EQ(announced, folder_ / "out" / "cloud.las");
}

// A depth folder that cannot be made ends the run before its plan, naming
// the folder, even when the merge folder beside it could be made.
TEST_F(DenseBuild, ADepthFolderThatCannotBeMadeEndsTheRunAtOnce) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const fs::path depth = folder_ / "out" / "work" / "depth";
  fs::create_directories(depth.parent_path());
  std::ofstream(depth) << "a file in the way\n";
  const DenseOptions options = HalfResolutionRun();
  bool planned = false;
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options,
                                        [&](const DenseProgress&) { planned = true; }, nullptr);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.message.rfind("cannot create " + depth.string() + ": ", 0), 0u) << report.message;
  EXPECT_FALSE(planned);
  EXPECT_FALSE(fs::exists(folder_ / "out" / "report.json"));
}

// A cancel acts between jobs: the image whose first pair was being announced
// runs to its end and writes its map, and no later image is started.
TEST_F(DenseBuild, ACancelDuringAPairLetsItsImageFinishAndStartsNoOther) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  DenseOptions options;
  options.level = 0;
  options.threads = 1;
  options.ortho = false;
  options.matcher = 0;
  options.coarseFill = 1;
  std::atomic<bool> cancel{false};
  int pairLines = 0, finished = 0;
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options,
                                        [&](const DenseProgress& p) {
                                          if (p.key != "depth") return;
                                          if (p.text.find(": coppia ") != std::string::npos) {
                                            ++pairLines;
                                            cancel = true;
                                          } else if (p.text.find(':') == std::string::npos && p.done > 0) {
                                            ++finished;
                                          }
                                        },
                                        &cancel);
  EXPECT_FALSE(report.ok);
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(finished, 1);
  EXPECT_GT(report.depthPixels, 0);
  std::error_code ec;
  int maps = 0;
  for (size_t i = 0; i < project->block.images.size(); ++i) {
    maps += fs::exists(folder_ / "out" / "work" / "depth" / (std::to_string(i) + ".lmdm"), ec);
  }
  EXPECT_EQ(maps, 1);
  // Every partner of the image that was under way was matched, and matched
  // again one level up for its coarse reserve.
  EXPECT_GE(pairLines, 1);
  EXPECT_EQ(report.sgmPairs, 2 * pairLines);
}

// The device figures of a pair: matched on the card, failed on it and
// matched on the CPU, or both when the card failed it at one level only.
TEST(DenseDeviceFigures, APairWithAGraphicsCardFailureCountsAsAFallback) {
  struct Case {
    bool used;
    const char* gpuError;
    const char* error;
    int gpuPairs, fallbacks;
  } cases[] = {{true, "", "", 1, 0},
               {false, "cudaMalloc: out of memory", "", 0, 1},
               {true, "launch timed out", "", 1, 1},
               {false, "cudaMalloc: out of memory", "no disparity range", 0, 1},
               {false, "", "", 0, 0}};  // a CPU pair of a run without the card
  for (const Case& c : cases) {
    PairDepthStats stats;
    stats.gpuUsed = c.used;
    stats.gpuError = c.gpuError;
    stats.error = c.error;
    DenseReport report;
    CountPairDevice(stats, report);
    EXPECT_EQ(report.gpuPairs, c.gpuPairs) << c.gpuError << c.used;
    EXPECT_EQ(report.gpuFallbacks, c.fallbacks) << c.gpuError << c.used;
  }
}

// A cancel after the depth stage began says that the maps stay for the next
// run, and publishes nothing: an earlier cloud stays, no surface model or
// report appears, and no staging folder is left behind. A cancel during the
// output steps is no success with half the products. A cancel during the
// orientation check publishes nothing either and makes no map.
TEST_F(DenseBuild, ACancelAfterTheMatchingKeepsTheMapsAndPublishesNothing) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  struct Case {
    const char* key;   // the progress line that cancels
    const char* text;  // a part of its text
    const char* message;
    bool mapsKept;  // the first image's map: the image under way at a cancel in the depth stage finishes it
  };
  for (const Case& c : {Case{"plan", "orientamento: coppia 1 di ", "", false},
                        Case{"depth", ": coppia 1 di ", "cancelled (depth maps kept: run again to continue)", true},
                        Case{"fusion", "IMG", "cancelled during the fusion (depth maps kept: run again to continue)",
                             true},
                        Case{"output", "DSM", "cancelled (depth maps kept: run again to continue)", true}}) {
    const fs::path out = folder_ / (std::string("out_") + c.key);
    fs::create_directories(out);
    std::ofstream(out / "cloud.las") << "earlier run\n";
    DenseOptions options;
    options.level = 1;
    options.threads = 1;
    options.ortho = false;
    options.matcher = 0;
    std::atomic<bool> cancel{false};
    int openCvThreads = 0;  // the most OpenCV threads seen while the run reports
    const int openCvBefore = cv::getNumThreads();
    const DenseReport report = BuildDense(project->block, nullptr, out, options,
                                          [&](const DenseProgress& p) {
                                            openCvThreads = std::max(openCvThreads, cv::getNumThreads());
                                            if (p.key == c.key && p.text.find(c.text) != std::string::npos) {
                                              cancel = true;
                                            }
                                          },
                                          &cancel);
    EXPECT_FALSE(report.ok) << c.key;
    EXPECT_TRUE(report.cancelled) << c.key;
    EXPECT_EQ(report.message, c.message) << c.key;
    std::ifstream in(out / "cloud.las");
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == "earlier run") << c.key;
    for (const char* name : {"dsm.tif", "dsm_fill.tif", "report.json"}) EXPECT_FALSE(fs::exists(out / name)) << c.key;
    for (const fs::directory_entry& e : fs::directory_iterator(out)) {
      EXPECT_NE(e.path().filename().string().rfind(".staging", 0), 0u) << c.key << " " << e.path();
    }
    EXPECT_EQ(fs::exists(out / "work" / "depth" / "0.lmdm"), c.mapsKept) << c.key;
    // OpenCV works on one thread during the run and gets its setting back after it.
    EXPECT_EQ(openCvThreads, 1) << c.key;
    EXPECT_EQ(cv::getNumThreads(), openCvBefore) << c.key;
  }
}

// An area of fewer than three vertices is no area: the fusion keeps every
// point as the rest of the run does, instead of dropping them all as outside.
// Resume: a second run on the same folder takes every finished map of its
// level as it is (its line ends in " (già fatta)", no map is rewritten); a
// map of another level is matched again and replaced.
TEST_F(DenseBuild, ResumeTakesTheMapsOfItsLevelAndRedoesTheOthers) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  DenseOptions options = FullResolutionRun();
  const fs::path out = folder_ / "out";
  const DenseReport first = BuildDense(project->block, nullptr, out, options, {}, nullptr);
  ASSERT_TRUE(first.ok) << first.message;
  const int images = static_cast<int>(project->block.images.size());
  auto mapPath = [&](int i) { return out / "work" / "depth" / (std::to_string(i) + ".lmdm"); };
  std::vector<fs::file_time_type> written;
  for (int i = 0; i < images; ++i) written.push_back(fs::last_write_time(mapPath(i)));

  int resumedLines = 0, pairLines = 0;
  const DenseReport again = BuildDense(project->block, nullptr, out, options,
                                       [&](const DenseProgress& p) {
                                         if (p.key != "depth") return;
                                         const std::string tail = " (già fatta)";
                                         if (p.text.size() > tail.size() &&
                                             p.text.compare(p.text.size() - tail.size(), tail.size(), tail) == 0) {
                                           ++resumedLines;
                                         }
                                         if (p.text.find(": coppia ") != std::string::npos) ++pairLines;
                                       },
                                       nullptr);
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.pairsFromDisk, images);
  EXPECT_EQ(again.sgmPairs, 0);
  EXPECT_EQ(resumedLines, images);
  EXPECT_EQ(pairLines, 0);
  for (int i = 0; i < images; ++i) EXPECT_EQ(fs::last_write_time(mapPath(i)), written[i]) << i;
  {
    std::ifstream in(out / "report.json");
    ASSERT_TRUE(in) << "no report.json";
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["resumed"], images);
    EXPECT_EQ(j["pairs"], 0);
  }

  // The map of image 1 made at another level.
  std::optional<DepthMap> other = ReadDepthMap(mapPath(1));
  ASSERT_TRUE(other);
  other->level = 3;
  ASSERT_TRUE(WriteDepthMap(*other, mapPath(1), &error)) << error;
  const DenseReport redone = BuildDense(project->block, nullptr, out, options, {}, nullptr);
  ASSERT_TRUE(redone.ok) << redone.message;
  EXPECT_EQ(redone.pairsFromDisk, images - 1);
  EXPECT_GT(redone.sgmPairs, 0);
  const std::optional<DepthMap> again1 = ReadDepthMap(mapPath(1));
  ASSERT_TRUE(again1);
  EXPECT_EQ(again1->level, 0);
}

// Automatic regularisation starts at a full-resolution ground sample distance
// of regularizeMinGsd, that value included.
TEST_F(DenseBuild, AutomaticRegularisationStartsAtItsGroundSampleDistance) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  DenseOptions options = HalfResolutionRun();
  options.regularize = 0;
  const DenseReport probe = BuildDense(project->block, nullptr, folder_ / "probe", options, {}, nullptr);
  ASSERT_TRUE(probe.ok) << probe.message;
  EXPECT_FALSE(probe.regularizeRan);
  std::ifstream in(folder_ / "probe" / "report.json");
  ASSERT_TRUE(in) << "no report.json";
  const double fullResolution = probe.gsd / std::ldexp(1.0, nlohmann::json::parse(in)["level"].get<int>());
  options.regularize = -1;
  options.regularizeMinGsd = fullResolution;
  const DenseReport at = BuildDense(project->block, nullptr, folder_ / "at", options, {}, nullptr);
  ASSERT_TRUE(at.ok) << at.message;
  EXPECT_TRUE(at.regularizeRan);
  options.regularizeMinGsd = std::nextafter(fullResolution, 1e9);
  const DenseReport above = BuildDense(project->block, nullptr, folder_ / "above", options, {}, nullptr);
  ASSERT_TRUE(above.ok) << above.message;
  EXPECT_FALSE(above.regularizeRan);
}

TEST_F(DenseBuild, AnAreaOfTwoVerticesLimitsNothing) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  DenseOptions options;
  options.level = 1;
  options.threads = 2;
  options.ortho = false;
  options.area = {{0, 0}, {1, 1}};
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options, {}, nullptr);
  EXPECT_TRUE(report.ok) << report.message;
  EXPECT_EQ(report.outsideArea, 0);
  EXPECT_GT(report.kept, 0);
  std::ifstream in(folder_ / "out" / "report.json");
  ASSERT_TRUE(in) << "no report.json";
  EXPECT_FALSE(nlohmann::json::parse(in).contains("area"));
  // The cloud's offsets: the mean projection centre of the images (all in the
  // plan) on a round kilometre, at height 0.
  double x = 0, y = 0;
  for (const pg::BlockImage& image : project->block.images) x += image.pose.center.x, y += image.pose.center.y;
  const double n = static_cast<double>(project->block.images.size());
  std::FILE* las = std::fopen((folder_ / "out" / "cloud.las").c_str(), "rb");
  ASSERT_NE(las, nullptr);
  LasHeaderInfo header;
  EXPECT_TRUE(ReadLasHeader(las, header));
  std::fclose(las);
  EXPECT_EQ(header.offset[0], std::round(x / n / 1000) * 1000);
  EXPECT_EQ(header.offset[1], std::round(y / n / 1000) * 1000);
  EXPECT_EQ(header.offset[2], 0.0);
}

// An L-shaped area (a square without its north-east quarter) is taken as
// drawn: the surface model has heights in its south-east and north-west
// quarters, which a test for convex polygons would leave out, and none in the
// missing quarter.
TEST_F(DenseBuild, AConcaveAreaKeepsAllOfItsInside) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const pg::Vec3& a = project->block.images[1].pose.center;
  const pg::Vec3& b = project->block.images[2].pose.center;
  const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, h = 16;
  DenseOptions options;
  options.level = 1;
  options.threads = 2;
  options.ortho = false;
  options.area = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy}, {cx, cy}, {cx, cy + h}, {cx - h, cy + h}};
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(report.ok) << report.message;

  GDALAllRegister();
  GDALDatasetH dsm = GDALOpen((folder_ / "out" / "dsm.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(dsm, nullptr);
  double t[6];
  ASSERT_EQ(GDALGetGeoTransform(dsm, t), CE_None);
  const int w = GDALGetRasterXSize(dsm), rows = GDALGetRasterYSize(dsm);
  std::vector<float> z(static_cast<size_t>(w) * rows);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dsm, 1), GF_Read, 0, 0, w, rows, z.data(), w, rows, GDT_Float32, 0, 0),
            CE_None);
  GDALClose(dsm);
  // The surface model covers the area's bounding box.
  EXPECT_NEAR(t[0], cx - h, t[1]);
  EXPECT_NEAR(t[3], cy + h, t[1]);
  EXPECT_NEAR(w * t[1], 2 * h, 2 * t[1]);
  EXPECT_NEAR(rows * -t[5], 2 * h, 2 * t[1]);
  // Share of cells with a height among those whose centre lies in the
  // quarter whose south-west corner is (x0, y0), kept 3 m off its edges.
  auto filled = [&](double x0, double y0) {
    int in = 0, valued = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < w; ++c) {
        const double x = t[0] + (c + 0.5) * t[1], y = t[3] + (r + 0.5) * t[5];
        if (x < x0 + 3 || x > x0 + h - 3 || y < y0 + 3 || y > y0 + h - 3) continue;
        ++in;
        valued += z[static_cast<size_t>(r) * w + c] > -9000 ? 1 : 0;
      }
    }
    return in > 0 ? double(valued) / in : -1.0;
  };
  EXPECT_GT(filled(cx - h, cy - h), 0.8);  // south-west
  EXPECT_GT(filled(cx, cy - h), 0.8);      // south-east
  EXPECT_GT(filled(cx - h, cy), 0.8);      // north-west
  EXPECT_LT(filled(cx, cy), 0.2);          // the missing quarter
  EXPECT_GE(filled(cx, cy), 0.0);
  // The report names the area as given, vertex by vertex.
  std::ifstream in(folder_ / "out" / "report.json");
  ASSERT_TRUE(in) << "no report.json";
  const nlohmann::json j = nlohmann::json::parse(in);
  ASSERT_EQ(j.value("area", nlohmann::json::array()).size(), options.area.size());
  for (size_t v = 0; v < options.area.size(); ++v) {
    EXPECT_EQ(j["area"][v][0].get<double>(), options.area[v].x);
    EXPECT_EQ(j["area"][v][1].get<double>(), options.area[v].y);
  }

  // An area that no image's footprint meets stops the run before any depth.
  options.area = {{cx + 5000, cy}, {cx + 5100, cy}, {cx + 5100, cy + 100}};
  const DenseReport far = BuildDense(project->block, nullptr, folder_ / "far", options, {}, nullptr);
  EXPECT_FALSE(far.ok);
  EXPECT_EQ(far.message, "no image sees the area");
  EXPECT_EQ(far.depthPixels, 0);
}

// A cloud completion that fails (its cloud unreadable when it starts) does
// not stop the run: the surface model and the other products are published,
// but the run does not end ok, the report file says why, and the window is
// not told that the cloud is ready.
// Without blending the views the cloud is thinned by voxel, not merged on a
// grid: the report has no "merge" object. A 2.5D run without the solid
// surface has neither "solid" nor "object3d", and the finishing of its
// surface model reports under "roofFill" with the figures of every step,
// 0 for the outlines it was told not to straighten.
TEST_F(DenseBuild, AReportWithoutBlendingHasNoMergeObject) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  DenseOptions options = FullResolutionRun();
  options.blendViews = 0;
  options.straightenEdges = false;
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  EXPECT_GT(report.points, 0);
  EXPECT_FALSE(report.mergeRan);
  std::ifstream in(folder_ / "out" / "report.json");
  const nlohmann::json j = nlohmann::json::parse(in);
  for (const char* key : {"merge", "solid", "object3d", "ortho"}) EXPECT_FALSE(j.contains(key)) << key;
  ASSERT_TRUE(j.contains("roofFill"));
  for (const char* key : {"edgeRuns", "edgeRunM", "edgeToRoof", "edgeToGround", "edgeSeconds"}) {
    EXPECT_EQ(j["roofFill"][key], 0) << key;
  }
  EXPECT_FALSE(fs::exists(folder_ / "out" / "dsm_edges.bin"));
  EXPECT_EQ(j["points"], report.points);
}

// Without blending, every point the fusion kept goes into the cloud, with
// the image it was fused from as its point source: nothing is thinned.
TEST_F(DenseBuild, WithoutBlendingEveryFusedPointGoesIntoTheCloudWithItsImage) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  DenseOptions options = HalfResolutionRun();
  options.blendViews = 0;
  // The cloud as the fusion left it: no stray filter, no finishing, no regularisation.
  options.strayFraction = 0;
  options.roofFill = false;
  options.regularize = 0;
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  ASSERT_GT(report.kept, 0);
  std::FILE* las = std::fopen((folder_ / "out" / "cloud.las").c_str(), "rb");
  ASSERT_NE(las, nullptr);
  LasHeaderInfo header;
  ASSERT_TRUE(ReadLasHeader(las, header));
  EXPECT_EQ(static_cast<int64_t>(header.count), report.kept);
  std::vector<uint8_t> records(static_cast<size_t>(header.count) * header.recordLength);
  ASSERT_TRUE(ReadLasRecords(las, header, 0, header.count, records.data()));
  std::fclose(las);
  std::set<int> sources;
  for (uint32_t i = 0; i < header.count; ++i) {
    uint16_t source = 0;
    std::memcpy(&source, &records[static_cast<size_t>(i) * header.recordLength + 18], 2);
    sources.insert(source);
  }
  EXPECT_GT(sources.size(), 1u);
  EXPECT_LT(*sources.rbegin(), static_cast<int>(project->block.images.size()));
}

// A run whose output step breaks at the output line `at` (action on the
// staging folder): its report, its output lines, whether the cloud was
// announced, and report.json as published.
struct BrokenOutputRun {
  DenseReport report;
  std::vector<std::string> output;
  bool announced = false;
  nlohmann::json json;
};

BrokenOutputRun RunBreakingTheOutput(const synthetic::SyntheticProject& project, const fs::path& out,
                                     const std::string& at, const std::function<void(const fs::path&)>& action,
                                     bool solid = false) {
  BrokenOutputRun run;
  DenseOptions options = HalfResolutionRun();
  options.solidSurface = solid;
  options.lasReady = [&](const fs::path&) { run.announced = true; };
  run.report = BuildDense(project.block, nullptr, out, options,
                          [&](const DenseProgress& p) {
                            if (p.key != "output") return;
                            run.output.push_back(p.text);
                            if (p.text != at) return;
                            for (const fs::path& staging : StagingFolders(out)) action(staging);
                          },
                          nullptr);
  std::ifstream in(out / "report.json");
  if (in) run.json = nlohmann::json::parse(in);
  return run;
}

TEST_F(DenseBuild, AFailedCloudCompletionPublishesTheSetWithoutOk) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const fs::path out = folder_ / "out";
  const BrokenOutputRun run =
      RunBreakingTheOutput(*project, out, "nuvola: completamento zenitale, colori dalle immagini",
                           [](const fs::path& staging) { fs::resize_file(staging / "cloud.las", 20); });
  EXPECT_FALSE(run.report.ok);
  EXPECT_FALSE(run.report.cancelled);
  EXPECT_EQ(run.report.message.rfind("cloud completion: ", 0), 0u) << run.report.message;
  EXPECT_FALSE(run.announced);
  for (const char* name : {"dsm.tif", "dsm_fill.tif", "cloud.las"}) EXPECT_TRUE(fs::exists(out / name)) << name;
  const nlohmann::json& j = run.json;
  ASSERT_FALSE(j.is_null()) << "no report.json";
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["error"], run.report.message);
  // The completion that failed is reported with its figures at 0.
  for (const char* key : {"cloudRemoved", "cloudSynthetic", "cloudSyntheticRoof", "cloudPunched"}) {
    EXPECT_EQ(j["roofFill"][key], 0) << key;
  }
  // The cleaning pass (neighbours counted, stray points out, the grid fed)
  // and the finishing of the surface model, in their order.
  const std::vector<std::string> expected = {"LAS", "pulizia: conteggio dei vicini", "pulizia: punti sparsi tolti, DSM",
                                             "DSM: tetti ricostruiti dalle parti certe"};
  ASSERT_GE(run.output.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(run.output.begin(), run.output.begin() + 4), expected);
  EXPECT_NE(std::find(run.output.begin(), run.output.end(), "DSM: buchi riempiti dentro l'area"), run.output.end());
}

// A surface model that cannot be written is the run's error: the cloud is
// not completed from it, but the step is announced all the same.
TEST_F(DenseBuild, AnUnwrittenSurfaceModelStillAnnouncesTheCloudCompletion) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const fs::path out = folder_ / "out";
  const BrokenOutputRun run =
      RunBreakingTheOutput(*project, out, "DSM: buchi riempiti dentro l'area", [](const fs::path& staging) {
        fs::create_directories(staging / "dsm.tif" / "in the way");
      });
  EXPECT_FALSE(run.report.ok);
  EXPECT_EQ(run.report.message.find("cloud completion"), std::string::npos) << run.report.message;
  EXPECT_NE(std::find(run.output.begin(), run.output.end(), "nuvola: completamento zenitale, colori dalle immagini"),
            run.output.end());
  EXPECT_EQ(run.report.syntheticPoints, 0);
}

// A cloud that cannot be put in place does not end the output step: the
// stray filter still runs (and fails on the missing cloud without hiding the
// first error), the surface model step takes its plain form, the LAZ copy is
// tried, and the report comes out with the close's error and ok false,
// naming no cloud. The earlier run's cloud and surface model are left as
// they were: a grid that no point reached does not replace them. The solid
// surface and the roof edges asked for are reported as not made.
TEST_F(DenseBuild, AFailedCloudCloseStillRunsTheLaterStepsAndWritesTheReport) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const fs::path out = OutputWithAnEarlierCloud();
  std::ofstream(out / "dsm.tif") << "earlier run\n";
  // A folder where the finished cloud goes: the close cannot replace it.
  const BrokenOutputRun run = RunBreakingTheOutput(
      *project, out, "LAS", [](const fs::path& staging) { fs::create_directories(staging / "cloud.las" / "in the way"); },
      true);
  EXPECT_FALSE(run.report.ok);
  EXPECT_FALSE(run.report.cancelled);
  EXPECT_EQ(run.report.message.rfind("LAS close failed", 0), 0u) << run.report.message;
  EXPECT_FALSE(run.announced);
  const std::vector<std::string> expected = {"LAS", "DSM", "LAZ", "fatto"};
  EXPECT_EQ(run.output, expected);
  EXPECT_FALSE(fs::exists(out / "dsm_fill.tif"));
  EXPECT_TRUE(run.report.cloudLas.empty()) << run.report.cloudLas;
  EXPECT_TRUE(run.report.dsmTif.empty()) << run.report.dsmTif;
  for (const char* name : {"cloud.las", "dsm.tif"}) {
    std::ifstream earlier(out / name);
    std::string line;
    EXPECT_TRUE(std::getline(earlier, line) && line == "earlier run") << name;
  }
  ASSERT_FALSE(run.json.is_null()) << "no report.json";
  EXPECT_EQ(run.json["ok"], false);
  EXPECT_EQ(run.json["error"], run.report.message);
  EXPECT_FALSE(run.json.contains("roofFill"));
  EXPECT_EQ(run.json["samRoofEdges"], nlohmann::json({{"error", ""}}));
  ASSERT_TRUE(run.json.contains("solid"));
  EXPECT_EQ(run.json["solid"]["ok"], false);
  EXPECT_EQ(run.json["solid"]["mesh"], "");
  EXPECT_EQ(run.json["solid"]["matchedCloud"], "");
  EXPECT_FALSE(fs::exists(out / "mesh.ply"));
}

// A wide-angle strip (106 degrees across, 60 % overlap) has a base longer
// than its flying height: its ground is measured all the same, and since no
// pair lies within the base-to-height limit of the stereo pairs, the run
// fails with the plan's error and leaves the products of an earlier run alone.
TEST_F(DenseBuild, WideAngleStripWithoutStereoPartnersFailsAndKeepsEarlierProducts) {
  synthetic::SyntheticOptions wide = StripOptions();
  wide.widthPx = 320;
  wide.heightPx = 240;
  wide.focalPx = 120;  // base 128 m at 120 m above the ground
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "wide", wide, &error);
  ASSERT_TRUE(project) << error;
  auto normal = synthetic::MakeSyntheticProject(folder_ / "normal", StripOptions(), &error);
  ASSERT_TRUE(normal) << error;
  // The ground without a reference surface, for both lenses.
  for (const synthetic::SyntheticProject* p : {&*project, &*normal}) {
    const std::optional<Range> ground = MeasureGround(p->block, UsableImages(p->block, {}), 2, &error);
    ASSERT_TRUE(ground) << error;
    EXPECT_NEAR(ground->center, p->terrain.baseZ, 1.5) << p->folder;
    EXPECT_GT(ground->low, p->terrain.baseZ - 2 * p->terrain.amplitude) << p->folder;
    EXPECT_LT(ground->high, p->terrain.baseZ + 2 * p->terrain.amplitude) << p->folder;
  }

  const fs::path out = folder_ / "out";
  fs::create_directories(out);
  for (const char* name : {"cloud.las", "dsm.tif", "report.json"}) std::ofstream(out / name) << "earlier run\n";
  const std::vector<int> usable = UsableImages(project->block, {});
  const DensePlan plan = PlanDense(project->block, usable, {100, 94, 106}, 3, 8, 0);
  EXPECT_TRUE(plan.images.empty());  // every neighbour is 1.07 flying heights away
  const CoarseSurface reference = TerrainSurface(*project, plan);
  DenseOptions options;
  options.level = 0;
  options.threads = 2;
  for (const CoarseSurface* surface : {static_cast<const CoarseSurface*>(nullptr), &reference}) {
    const DenseReport report = BuildDense(project->block, surface, out, options, {}, nullptr);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.message, "no image with a stereo partner");
    EXPECT_EQ(report.sgmPairs, 0);
    // The ground sample distance of the block all the same: 120 m over 120 pixels.
    EXPECT_NEAR(report.gsd, 1.0, 0.05) << (surface ? "surface" : "no surface");
    for (const char* name : {"cloud.las", "dsm.tif", "report.json"}) {
      std::ifstream in(out / name);
      std::string line;
      EXPECT_TRUE(std::getline(in, line) && line == "earlier run") << name;
    }
  }
}

// Depth maps that no fusion confirms (ten rays asked of four images): the run
// fails before the cloud is written, and the earlier one stays.
TEST_F(DenseBuild, AFusionThatConfirmsNothingFailsBeforeTheCloud) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  const fs::path out = OutputWithAnEarlierCloud();
  DenseOptions options;
  options.level = 1;
  options.threads = 2;
  options.minRays = 10;
  options.raysFromCoverage = false;
  const DenseReport report = BuildDense(project->block, nullptr, out, options, {}, nullptr);
  EXPECT_FALSE(report.ok);
  EXPECT_GT(report.depthPixels, 0);
  EXPECT_EQ(report.kept, 0);
  EXPECT_EQ(report.message, "no point: the fusion confirmed none of the " + std::to_string(report.candidates) +
                                " depths measured");
  std::ifstream in(out / "cloud.las");
  std::string line;
  EXPECT_TRUE(std::getline(in, line) && line == "earlier run");
  EXPECT_FALSE(fs::exists(out / "dsm.tif"));
  EXPECT_FALSE(fs::exists(out / "report.json"));
}

// The orientation check: the last image of the strip has its pose turned by
// 2 degrees, so its only checked pair does not meet; it leaves the plan, the
// orthophoto and the run goes on with the others.
TEST_F(DenseBuild, OrientationCheckLeavesOutAMisorientedImage) {
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder_ / "project", StripOptions(), &error);
  ASSERT_TRUE(project) << error;
  pg::StereoImageOptions prepare;
  prepare.cacheFolder = project->folder / "cache";
  ASSERT_EQ(pg::PrepareStereoImages(project->block, prepare, {}, nullptr).failed, 0);
  pg::ImagePose& turned = project->block.images[3].pose;
  turned.rotation = pg::Mat3::Multiply(turned.rotation, pg::RotationX(2.0 * M_PI / 180));
  DenseOptions options;
  options.level = 1;
  options.threads = 2;
  options.ortho = false;
  std::vector<std::string> lines;
  const DenseReport report = BuildDense(project->block, nullptr, folder_ / "out", options,
                                        [&](const DenseProgress& p) {
                                          if (p.key == "plan") lines.push_back(p.text);
                                        },
                                        nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  EXPECT_EQ(report.checkedPairs, 3);  // 0-1, 1-2 and 2-3, each once
  EXPECT_EQ(report.leftOutImages, (std::vector<std::string>{project->block.images[3].label}));
  EXPECT_EQ(report.sgmPairs, 3 * 4);  // the three others: 0-1, 1-0, 1-2, 2-1, at three levels each
  // One line per checked pair, its count in the order the pairs finished,
  // whichever of the two workers finished them.
  std::vector<std::string> counted;
  for (const std::string& line : lines) {
    if (line.rfind("controllo dell'orientamento: coppia ", 0) == 0) counted.push_back(line);
  }
  EXPECT_EQ(counted, (std::vector<std::string>{"controllo dell'orientamento: coppia 1 di 3",
                                               "controllo dell'orientamento: coppia 2 di 3",
                                               "controllo dell'orientamento: coppia 3 di 3"}));
  std::ifstream in(folder_ / "out" / "report.json");
  const nlohmann::json j = nlohmann::json::parse(in);
  EXPECT_EQ(j["orientationCheck"]["pairs"], 3);
  EXPECT_EQ(j["orientationCheck"]["misoriented"], (nlohmann::json{project->block.images[3].label}));
  // The images that took part are the three left in the plan.
  EXPECT_EQ(report.images, 3);
  EXPECT_EQ(j["images"], 3);
  // The surface model covers their footprints on the ground, not the fourth
  // image's, which reaches one base (77 m) further east along the strip.
  const auto eastOf = [&](int image) {
    double east = -1e300;
    const pg::BlockImage& shown = project->block.images[image];
    for (const pg::Vec2& v : pg::ImageFootprint(pg::IdealCamera(*project->block.CameraOf(image)), shown.pose,
                                                project->terrain.baseZ, 0.0)) {
      east = std::max(east, v.x);
    }
    return east;
  };
  const double kept = std::max({eastOf(0), eastOf(1), eastOf(2)});
  ASSERT_GT(eastOf(3), kept + 50);
  GDALAllRegister();
  GDALDatasetH dsm = GDALOpen((folder_ / "out" / "dsm.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(dsm, nullptr);
  double t[6];
  ASSERT_EQ(GDALGetGeoTransform(dsm, t), CE_None);
  const double east = t[0] + GDALGetRasterXSize(dsm) * t[1];
  GDALClose(dsm);
  // The footprints are cast at each image's own ground height, within the
  // terrain's relief of the mean height: a few metres at the edge.
  EXPECT_NEAR(east, kept, 6.0);
}

TEST(SurfaceGroundRange, ASurfaceWithoutHeightsGivesNoRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int cols, rows;
    std::vector<float> z;
  };
  const Case cases[] = {
      {"no columns", 0, 2, {1, 2}},
      {"no heights", 2, 1, {}},
      {"fewer heights than nodes", 2, 2, {1, 2, 3}},
      {"every node without height", 2, 1, {nan, nan}},
  };
  for (const Case& c : cases) {
    surface::CoarseSurface grid;
    grid.step = 1;
    grid.cols = c.cols;
    grid.rows = c.rows;
    grid.z = c.z;
    EXPECT_FALSE(SurfaceGroundRange(grid)) << c.what;
  }
  // A recorded reference outside the nodes' heights gives way to their median.
  surface::CoarseSurface grid;
  grid.step = 1;
  grid.cols = 3;
  grid.rows = 1;
  grid.z = {10, 12, 20};
  grid.groundZ = grid.groundMin = grid.groundMax = std::nan("");
  const std::optional<Range> range = SurfaceGroundRange(grid);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->center, 12);
  EXPECT_EQ(range->low, 10);
  EXPECT_EQ(range->high, 20);
}

// A pixel of a depth map put at a depth and measured back: the depth along
// the viewing axis and the map pixel come back, for a plain block, a block in
// a scaled metric frame and one whose frame corrects for Earth curvature,
// refraction and a varying scale.
TEST(DepthMapGeometry, APointAtADepthGivesThatDepthAndItsPixelBack) {
  pg::PhotoBlock block;
  pg::FrameCamera camera;
  camera.widthPx = 4000, camera.heightPx = 3000;
  camera.fxPx = camera.fyPx = 5000;
  camera.cxPx = 2010, camera.cyPx = 1490;
  block.cameras.push_back(camera);
  pg::BlockImage image;
  image.camera = 0;
  image.pose.center = {512000.0, 5100000.0, 1200.0};
  image.pose.rotation = pg::RotationFromAngles(0.04, -0.03, 0.7, 0);
  block.images.push_back(image);
  const DepthMap map = DepthMap::Blank(1000, 750, 2, 4.0, 4.0);

  pg::MetricFrame scaled;
  scaled.active = true;
  scaled.e0 = 511000;
  scaled.n0 = 5101000;
  scaled.k = 0.9996;
  pg::MetricFrame curved = scaled;
  curved.curvature = 1.0 / (2 * 6371000.0);
  curved.refraction = true;
  curved.groundZ = 150;
  curved.kE = 2e-9;
  curved.kN = -1e-9;
  const struct {
    const char* name;
    pg::MetricFrame frame;
  } frames[] = {{"plain", pg::MetricFrame{}}, {"scaled", scaled}, {"curved", curved}};
  for (const auto& f : frames) {
    block.images[0].pose.metricFrame = f.frame;
    const pg::ImagePose& pose = block.images[0].pose;
    for (const auto& [c, r] : {std::pair{0.0, 0.0}, {499.5, 374.5}, {999.0, 12.0}, {37.25, 749.0}}) {
      for (const double z : {300.0, 1050.0, 4000.0}) {
        const std::optional<pg::Vec3> p = PointAt(block, 0, map, c, r, z);
        ASSERT_TRUE(p) << f.name;
        EXPECT_NEAR(DepthOf(pose, *p), z, 1e-6 * z) << f.name << " " << c << " " << r;
        const std::optional<pg::Vec2> back = LevelPixelOf(block, 0, map, *p);
        ASSERT_TRUE(back) << f.name;
        EXPECT_NEAR(back->x, c, 1e-3) << f.name << " " << z;
        EXPECT_NEAR(back->y, r, 1e-3) << f.name << " " << z;
        if (!f.frame.active) {
          // The plain block: the centre plus the pixel's ray scaled to the depth.
          const std::optional<pg::Vec3> ray =
              pg::PixelToRay(camera, pose, {(c + 0.5) * map.scaleX, (r + 0.5) * map.scaleY}, false);
          ASSERT_TRUE(ray);
          const double along = -(pose.rotation.m[0][2] * ray->x + pose.rotation.m[1][2] * ray->y +
                                 pose.rotation.m[2][2] * ray->z);
          const pg::Vec3 expected = pose.center + *ray * (z / along);
          EXPECT_NEAR(p->x, expected.x, 1e-6);
          EXPECT_NEAR(p->y, expected.y, 1e-6);
          EXPECT_NEAR(p->z, expected.z, 1e-6);
        }
      }
    }
    // Behind the camera there is no point at a depth.
    EXPECT_LT(DepthOf(pose, pose.center + pose.rotation * pg::Vec3{0, 0, 100}), 0) << f.name;
  }
}

TEST_F(DenseBuild, DepthMapFileRoundTripAndHostileFiles) {
  DepthMap map = DepthMap::Blank(3, 2, 1, 2.0, 2.0);
  map.depth[4] = 12.5f;
  map.support[4] = 2;
  const fs::path path = folder_ / "0.lmdm";
  std::string error;
  ASSERT_TRUE(WriteDepthMap(map, path, &error)) << error;
  EXPECT_EQ(fs::file_size(path), 36u + 5 * 6);
  auto back = ReadDepthMap(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->depth[4], 12.5f);
  EXPECT_TRUE(std::isnan(back->depth[0]));
  EXPECT_EQ(back->support, map.support);
  EXPECT_EQ(std::tie(back->width, back->height, back->level), std::tie(map.width, map.height, map.level));
  EXPECT_EQ(std::tie(back->scaleX, back->scaleY), std::tie(map.scaleX, map.scaleY));
  // Depths come back bit for bit, a NaN's payload included.
  {
    DepthMap odd = DepthMap::Blank(2, 1, 3, 1.25, 4.0 / 3.0);
    const uint32_t payload = 0x7FC00123u;
    std::memcpy(&odd.depth[1], &payload, sizeof payload);
    odd.depth[0] = -0.0f;
    odd.support = {0x81, 0x41};
    const fs::path oddPath = folder_ / "odd.lmdm";
    ASSERT_TRUE(WriteDepthMap(odd, oddPath, &error)) << error;
    const auto oddBack = ReadDepthMap(oddPath, &error);
    ASSERT_TRUE(oddBack) << error;
    EXPECT_EQ(std::memcmp(oddBack->depth.data(), odd.depth.data(), 8), 0);
    EXPECT_EQ(oddBack->support, odd.support);
    EXPECT_EQ(oddBack->scaleY, 4.0 / 3.0);
    // Another format version is no depth map of this reader.
    std::FILE* f = std::fopen(oddPath.string().c_str(), "r+b");
    const int32_t version = 2;
    std::fseek(f, 4, SEEK_SET);
    std::fwrite(&version, sizeof version, 1, f);
    std::fclose(f);
    EXPECT_FALSE(ReadDepthMap(oddPath, &error));
    EXPECT_EQ(error, "not a depth map " + oddPath.string());
  }

  // Cut inside the support plane; a header claiming a huge map; another magic.
  fs::resize_file(path, 36 + 4 * 6 + 2);
  EXPECT_FALSE(ReadDepthMap(path, &error));
  EXPECT_EQ(error, "truncated " + path.string());
  // Sizes whose planes would pass 2^63 bytes are refused as well.
  for (const int32_t side : {1 << 30, 1'500'000'000, 2'147'483'647}) {
    std::FILE* f = std::fopen(path.string().c_str(), "r+b");
    const int32_t huge[2] = {side, side};
    std::fseek(f, 8, SEEK_SET);
    std::fwrite(huge, sizeof huge, 1, f);
    std::fclose(f);
    EXPECT_FALSE(ReadDepthMap(path, &error)) << side;
    EXPECT_EQ(error, "truncated " + path.string()) << side;
  }
  {
    std::FILE* f = std::fopen(path.string().c_str(), "r+b");
    std::fwrite("LMDX", 4, 1, f);
    std::fclose(f);
  }
  EXPECT_FALSE(ReadDepthMap(path, &error));
  EXPECT_EQ(error, "not a depth map " + path.string());

  // A default map is a bare header, which is no depth map to read.
  ASSERT_TRUE(WriteDepthMap(DepthMap{}, path, &error)) << error;
  EXPECT_EQ(fs::file_size(path), 36u);
  EXPECT_FALSE(ReadDepthMap(path, &error));
  EXPECT_EQ(error, "not a depth map " + path.string());

  // Failed writes name their step and leave the previous file as it was.
  ASSERT_TRUE(WriteDepthMap(map, path, &error)) << error;
  const struct {
    base::AtomicWriteStep step;
    std::string start;
  } failures[] = {{base::AtomicWriteStep::kCreateTemp, "cannot write " + path.string()},
                  {base::AtomicWriteStep::kWriteTemp, "write failed " + path.string()},
                  {base::AtomicWriteStep::kReplace, std::strerror(EACCES)}};
  for (const auto& f : failures) {
    base::InjectAtomicWriteFailure(f.step, EACCES, 1, path.filename().string());
    error.clear();
    EXPECT_FALSE(WriteDepthMap(DepthMap::Blank(1, 1, 0, 1, 1), path, &error));
    EXPECT_EQ(error.rfind(f.start, 0), 0u) << error;
    EXPECT_EQ(fs::file_size(path), 36u + 5 * 6);
  }
}

// The coarse reserve: a 4 x 2 map at level 0 over a 2 x 1 map a level up (and
// a 1 x 1 one two levels up). Measured pixels stay; holes take the coarse pixel
// under them, clamped to the coarse map, with their level's mark; a pixel
// filled from the first coarser level is not touched by the second.
TEST(FillFromCoarser, HolesTakeTheCoarsePixelUnderThemWithTheirLevelsMark) {
  DepthMap map = DepthMap::Blank(4, 2, 0, 1.0, 1.0);
  map.depth[0] = 10.0f;
  map.support[0] = 2;
  map.depth[1] = 11.0f;  // a depth without agreement count is no measurement
  DepthMap up = DepthMap::Blank(2, 1, 1, 2.0, 2.0);
  up.depth = {20.0f, std::nanf("")};
  up.support = {3, 0};
  EXPECT_EQ(FillFromCoarser(map, up, 0x80), 3);  // pixels 1, 4 and 5 (row 1 clamps to the coarse row 0)
  EXPECT_EQ(map.depth[0], 10.0f);
  EXPECT_EQ(map.support[0], 2);
  for (int i : {1, 4, 5}) {
    EXPECT_EQ(map.depth[i], 20.0f) << i;
    EXPECT_EQ(map.support[i], 0x83) << i;
  }
  DepthMap twoUp = DepthMap::Blank(1, 1, 2, 4.0, 4.0);
  twoUp.depth[0] = 30.0f;
  twoUp.support[0] = 1;
  EXPECT_EQ(FillFromCoarser(map, twoUp, 0x40), 4);  // columns 2 and 3 of both rows
  EXPECT_EQ(map.support[1], 0x83);
  for (int i : {2, 3, 6, 7}) EXPECT_EQ(map.support[i], 0x41) << i;
  // Nothing to fill from: an empty or mis-sized coarse map.
  DepthMap bad = up;
  bad.depth.pop_back();
  EXPECT_EQ(FillFromCoarser(map, bad, 0x80), 0);
  EXPECT_EQ(FillFromCoarser(map, DepthMap{}, 0x80), 0);
}

TEST(DepthMerge, LongestBaseLeadsAndAgreeingPairsWeighByBaseSquared) {
  // Pixel 0: two agree, the third is far off. Pixel 1: seen by one pair only.
  // Pixel 2: two pairs disagree; the longer base keeps its depth alone.
  // Pixel 3: the longer base (80) decides which depths agree and weighs 4 x.
  std::vector<DepthMap> maps(3, DepthMap::Blank(4, 1, 0, 1, 1));
  maps[0].depth = {100.0f, 50.0f, 100.0f, 100.0f};
  maps[1].depth = {100.1f, std::nanf(""), 120.0f, 100.12f};
  maps[2].depth = {130.0f, std::nanf(""), std::nanf(""), std::nanf("")};
  // Tolerance at 100 with the longest base 80: 100^2 / (80 x 1000) = 0.125.
  const DepthMap merged = MergePairDepths(maps, {40, 80, 40}, 1000, 1.0);
  EXPECT_NEAR(merged.depth[0], (100.0 * 1600 + 100.1 * 6400) / 8000, 1e-3);
  EXPECT_EQ(merged.support[0], 2);
  EXPECT_EQ(merged.depth[1], 50.0f);
  EXPECT_EQ(merged.support[1], 1);
  EXPECT_EQ(merged.depth[2], 120.0f);
  EXPECT_EQ(merged.support[2], 1);
  EXPECT_NEAR(merged.depth[3], (100.0 * 1600 + 100.12 * 6400) / 8000, 1e-3);
  EXPECT_EQ(merged.support[3], 2);
  // Equal depths: support 2, depth unchanged. Equal bases: the earlier map leads.
  std::vector<DepthMap> same(2, DepthMap::Blank(1, 1, 0, 1, 1));
  same[0].depth[0] = 70.0f;
  same[1].depth[0] = 70.0f;
  const DepthMap twice = MergePairDepths(same, {30, 30}, 1000, 1.0);
  EXPECT_EQ(twice.depth[0], 70.0f);
  EXPECT_EQ(twice.support[0], 2);
  // One map comes back as it is, support bytes included.
  DepthMap one = DepthMap::Blank(2, 1, 1, 2, 2);
  one.depth[0] = 12.0f;
  one.support[0] = 0x83;
  const DepthMap copy = MergePairDepths({one}, {10}, 1000, 1.0);
  EXPECT_EQ(copy.support, one.support);
  EXPECT_EQ(copy.level, 1);
  EXPECT_TRUE(MergePairDepths({}, {}, 1000, 1.0).Empty());
}

TEST(BandGuide, OneCoarseDisparityGuidesTheWholeLevel) {
  // A coarse raster (step 2) with a single valid disparity of 10 raster pixels
  // at (6, 3): its range spreads by the neighbourhood and the hole growth, the
  // rest of the fine level takes the median with a band centred on it.
  EpiRaster coarse;
  coarse.disparities = 16;
  coarse.width = 16 + 12;
  coarse.height = 6;
  coarse.step = 2;
  coarse.minDisparity = 4;
  const size_t size = static_cast<size_t>(coarse.width) * coarse.height;
  coarse.leftValid.assign(size, 1);
  coarse.rightValid.assign(size, 1);
  coarse.disparity.assign(size, -16);
  coarse.disparity[3 * coarse.width + 16 + 6] = 160;
  BandGuide guide;
  ASSERT_TRUE(BuildBandGuide(coarse, {}, 24, 12, 1.0, 3, guide));
  EXPECT_EQ(guide.validPixels, 24 * 12);  // 12 x 6 coarse entries are within the 16 rounds of growth
  EXPECT_EQ(guide.band, 32);
  EXPECT_DOUBLE_EQ(guide.minDisparity, 10 * 2 + 4 - 4);  // gmin - (margin + 1) x step
  for (int16_t start : guide.bandStart) {
    // Disparity 24 is raster disparity 4 of the fine raster: inside every band.
    EXPECT_LE(start, 4);
    EXPECT_GT(start + guide.band, 4);
  }
  EXPECT_EQ(guide.disparities % 16, 0);
  // Nothing valid at the coarse level: no guide.
  coarse.disparity.assign(size, -16);
  EXPECT_FALSE(BuildBandGuide(coarse, {}, 24, 12, 1.0, 3, guide));
}

// A coarse raster of Wc x Hc entries with room for `room` disparities, every
// entry valid with the raster disparity `at` gives it.
EpiRaster CoarseRaster(int Wc, int Hc, int room, double step, double minDisparity,
                       const std::function<int(int, int)>& at) {
  EpiRaster coarse;
  coarse.disparities = room;
  coarse.width = room + Wc;
  coarse.height = Hc;
  coarse.step = step;
  coarse.minDisparity = minDisparity;
  const size_t size = static_cast<size_t>(coarse.width) * coarse.height;
  coarse.leftValid.assign(size, 1);
  coarse.rightValid.assign(size, 1);
  coarse.disparity.assign(size, -16);
  for (int r = 0; r < Hc; ++r) {
    for (int k = 0; k < Wc; ++k) coarse.disparity[static_cast<size_t>(r) * coarse.width + room + k] = at(k, r) * 16;
  }
  return coarse;
}

TEST(BandGuide, WideRangesAreCentredAndCountedAndBandsStayUnderTheLastDisparity) {
  // A checkerboard of raster disparities 10 and 150 (step 2, from 4): every
  // neighbourhood spans full-resolution disparities 24 .. 304, so every fine
  // pixel (step 1, margin 3) has the raster range 1 .. 287, wider than the
  // widest band; its band of 256 is centred on the middle of the range.
  const EpiRaster board = CoarseRaster(12, 6, 256, 2, 4, [](int k, int r) { return (k + r) % 2 ? 150 : 10; });
  BandGuide guide;
  ASSERT_TRUE(BuildBandGuide(board, {}, 24, 12, 1.0, 3, guide));
  EXPECT_DOUBLE_EQ(guide.minDisparity, 20);
  EXPECT_EQ(guide.band, 256);
  EXPECT_EQ(guide.validPixels, 24 * 12);
  EXPECT_EQ(guide.clampedPixels, 24 * 12);
  EXPECT_EQ(guide.bandStart, std::vector<int16_t>(24 * 12, (1 + 287) / 2 - 128));
  EXPECT_EQ(guide.disparities, 272);

  // Half the level 64000 full-resolution units (2000 raster pixels at step
  // 32) above the other half: at step 1 its bands would start beyond
  // disparity 32767; they end at it instead.
  const EpiRaster cliff = CoarseRaster(16, 4, 2048, 32, 0, [](int k, int) { return k < 8 ? 0 : 2000; });
  ASSERT_TRUE(BuildBandGuide(cliff, {}, 16 * 32, 4 * 32, 1.0, 3, guide));
  EXPECT_EQ(guide.band, 256);  // the columns at the step are wide: more than 1 % of the pixels
  EXPECT_GT(guide.clampedPixels, 0);
  const int16_t last = static_cast<int16_t>(32767 - guide.band);
  EXPECT_EQ(*std::max_element(guide.bandStart.begin(), guide.bandStart.end()), last);
  EXPECT_GE(*std::min_element(guide.bandStart.begin(), guide.bandStart.end()), 0);
  EXPECT_EQ(guide.bandStart.back(), last);
  EXPECT_EQ(guide.disparities, 32768);
}

}  // namespace
}  // namespace lumetra::dense
