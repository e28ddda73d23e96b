#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/json.h"

#include "pg/rpc_sensor.h"
#include "pg/satellite_pair.h"
#include "pg/satellite_synthetic.h"
#include "synthetic_project.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/las_writer.h"
#include "tools/densor/surface/tool_raster.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

class SatelliteDense : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("satellite_dense");
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }
};

nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// Scenes rendered over a terrain of 15 m relief.
std::optional<synthetic::SyntheticSatelliteProject> RenderScenes(const fs::path& folder, int scenes,
                                                                 std::string* error) {
  synthetic::SyntheticSatelliteOptions o;
  o.scenes = scenes;
  o.amplitude = 15;
  return synthetic::MakeSyntheticSatelliteProject(folder, o, error);
}

// The stereo model of the block's first two scenes, as the pair plan builds it.
std::optional<pg::StereoPair> FirstPairModel(const pg::PhotoBlock& block) {
  const auto a = pg::MakeRpcSensor(block, 0), b = pg::MakeRpcSensor(block, 1);
  if (!a || !b) return std::nullopt;
  const double h = (a->HeightAboveGrid() + b->HeightAboveGrid()) / 2;
  return pg::MakeSatellitePair({}, a, {}, b, h, nullptr, pg::Vec2{1, 0});
}

struct DsmFigures {
  double rmse = 0, p95 = 0;
  int64_t compared = 0;
};

// The surface model against the terrain it was rendered from, at the cell centres.
DsmFigures CompareWithTerrain(const ToolDsm& dsm, const synthetic::SyntheticTerrain& terrain) {
  std::vector<double> errors;
  for (int r = 0; r < dsm.height; ++r) {
    for (int c = 0; c < dsm.width; ++c) {
      const float h = dsm.heights[static_cast<size_t>(r) * dsm.width + c];
      if (h == -9999.0f) continue;
      const double x = dsm.transform[0] + (c + 0.5) * dsm.transform[1];
      const double y = dsm.transform[3] + (r + 0.5) * dsm.transform[5];
      errors.push_back(std::fabs(h - terrain.Height(x, y)));
    }
  }
  DsmFigures f;
  f.compared = static_cast<int64_t>(errors.size());
  if (errors.empty()) return f;
  double sum = 0;
  for (double e : errors) sum += e * e;
  f.rmse = std::sqrt(sum / errors.size());
  std::sort(errors.begin(), errors.end());
  f.p95 = errors[errors.size() * 95 / 100];
  return f;
}

TEST_F(SatelliteDense, ThreeScenesAgainstTheKnownSurface) {
  std::string error;
  auto project = RenderScenes(folder_ / "project", 3, &error);
  ASSERT_TRUE(project) << error;

  const fs::path out = folder_ / "out";
  SatelliteDenseOptions options;
  options.level = 0;
  options.useGpu = false;
  std::vector<DenseProgress> events;
  fs::path lasReady;
  options.onLasReady = [&](const fs::path& path) { lasReady = path; };
  const DenseReport report = BuildSatelliteDense(
      project->block, out, options, [&](const DenseProgress& p) { events.push_back(p); }, nullptr);
  // Without a LAZ encoder the LAS stays the cloud and the run still succeeds.
  const bool lazFailed = report.message.rfind("cloud.laz non scritto (", 0) == 0;
  ASSERT_TRUE(report.ok) << report.message;
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.images, 3);
  EXPECT_EQ(report.sgmPairs, 3);
  EXPECT_EQ(report.sgmDevice, "CPU");
  EXPECT_EQ(lasReady, out / "cloud.las");
  for (const char* name : {"cloud.las", "dsm.tif", "dsm_fill.tif", "report.json"}) {
    EXPECT_TRUE(fs::exists(out / name)) << name;
  }
  EXPECT_EQ(fs::exists(out / "cloud.laz"), !lazFailed);
  // The report names the compressed copy only when it was written.
  EXPECT_EQ(report.cloudLaz, lazFailed ? std::string() : (out / "cloud.laz").string());
  EXPECT_FALSE(fs::exists(out / "pairs.tmp"));

  // The progress of the run, in order.
  ASSERT_GE(events.size(), 10u);
  EXPECT_EQ(events[0].key, "plan");
  EXPECT_EQ(events[0].text, "coppie satellitari");
  EXPECT_EQ(events[1].text, "3 coppie");
  const auto afterLastPair = std::find_if(events.begin(), events.end(), [](const DenseProgress& p) {
    return p.key == "depth" && p.done == 3;
  });
  ASSERT_NE(afterLastPair, events.end());
  EXPECT_NE(afterLastPair->text.find(": B/H 0."), std::string::npos) << afterLastPair->text;
  EXPECT_NE(afterLastPair->text.find(" disparità, "), std::string::npos) << afterLastPair->text;
  EXPECT_NE(std::find_if(events.begin(), events.end(),
                         [](const DenseProgress& p) { return p.text == "coppie allineate in quota: punti corretti"; }),
            events.end());
  EXPECT_EQ(events.back().key, "output");
  EXPECT_EQ(events.back().done, 3);
  EXPECT_EQ(events.back().text, "fatto");

  // report.json: the satellite content, keys in byte order.
  const nlohmann::json j = ReadJson(out / "report.json");
  EXPECT_EQ(j["mode"], "satellite");
  EXPECT_EQ(j["ok"], true);
  // A run that ended ok has no error in its report, a missing LAZ copy's note included.
  EXPECT_EQ(j["error"], "");
  EXPECT_EQ(j["pairs"], 3);
  EXPECT_EQ(j["level"], 0);
  EXPECT_EQ(j["points"].get<int64_t>(), report.points);
  EXPECT_DOUBLE_EQ(j["dsmCell"].get<double>(), j["gsd"].get<double>());
  EXPECT_FALSE(j.contains("gpuError"));
  EXPECT_TRUE(j.contains("regularize"));
  EXPECT_EQ(j["holeFill"]["mask"], "dsm_fill.tif");
  ASSERT_EQ(j["pairAlign"].size(), 3u);
  double shifts = 0;
  for (const nlohmann::json& pair : j["pairAlign"]) {
    EXPECT_NE(pair["pair"].get<std::string>().find(" - "), std::string::npos);
    shifts += pair["shift"].get<double>();
    // The scenes carry no bias: the pairs agree within a few decimetres.
    EXPECT_LT(std::fabs(pair["shift"].get<double>()), 0.5) << pair.dump();
  }
  EXPECT_NEAR(shifts, 0, 1e-6);

  // The cloud as written: its header counts the reported points.
  LasHeaderInfo header;
  std::FILE* las = OpenLasForEditing(out / "cloud.las", header, &error);
  ASSERT_NE(las, nullptr) << error;
  std::fclose(las);
  EXPECT_EQ(static_cast<int64_t>(header.count), report.points);

  // The surface model against the rendered terrain (15 m relief, 1 m pixels,
  // B/H 0.36 to 0.73).
  ToolDsm dsm;
  ASSERT_TRUE(ReadToolDsm((out / "dsm.tif").string(), dsm, nullptr));
  const DsmFigures f = CompareWithTerrain(dsm, project->terrain);
  // The cells with a value are the written file's, its filled holes included.
  EXPECT_EQ(report.cellsWithValue,
            std::count_if(dsm.heights.begin(), dsm.heights.end(), [](float h) { return h != -9999.0f; }));
  // "dsmFilled" counts the cells the pairs measured, before the holes are filled.
  EXPECT_EQ(j["dsmFilled"].get<int64_t>(), report.cellsWithValue - report.holeFill.holeCells);
  const double measured = static_cast<double>(report.cellsWithValue - report.holeFill.holeCells) /
                          static_cast<double>(report.cellsWithValue);
  std::printf("satellite DSM: cell %.3f m, %lld cells, %lld measured, %lld filled, RMSE %.3f m, p95 %.3f m, "
              "measured share %.4f\n",
              report.dsmCell, static_cast<long long>(report.cells), static_cast<long long>(report.cellsWithValue),
              static_cast<long long>(report.holeFill.holeCells), f.rmse, f.p95, measured);
  EXPECT_GT(f.compared, report.cells / 2);
  EXPECT_LT(f.rmse, 0.4);
  EXPECT_LT(f.p95, 0.8);
  EXPECT_GT(measured, 0.95);

  // With an area: the grid covers its box, cells outside the triangle are empty.
  const double west = dsm.transform[0] + 100, north = dsm.transform[3] - 100;
  SatelliteDenseOptions areaOptions;
  areaOptions.level = 1;
  areaOptions.useGpu = false;
  areaOptions.laz = false;
  areaOptions.area = {{west, north}, {west + 120, north}, {west, north - 80}};
  const fs::path areaOut = folder_ / "area";
  const DenseReport inArea = BuildSatelliteDense(project->block, areaOut, areaOptions, {}, nullptr);
  ASSERT_TRUE(inArea.ok) << inArea.message;
  ToolDsm clipped;
  ASSERT_TRUE(ReadToolDsm((areaOut / "dsm.tif").string(), clipped, nullptr));
  EXPECT_NEAR(inArea.dsmCell, 2 * report.dsmCell, 1e-9);
  EXPECT_EQ(clipped.width, static_cast<int>(std::ceil(120 / inArea.dsmCell)));
  EXPECT_EQ(clipped.height, static_cast<int>(std::ceil(80 / inArea.dsmCell)));
  EXPECT_DOUBLE_EQ(clipped.transform[0], west);
  EXPECT_DOUBLE_EQ(clipped.transform[3], north);
  EXPECT_EQ(clipped.heights.back(), -9999.0f);  // south-east corner: outside the triangle
  EXPECT_NE(clipped.heights[static_cast<size_t>(clipped.width) + 1], -9999.0f);
  EXPECT_FALSE(fs::exists(areaOut / "cloud.laz"));

  // An area beside the scenes: nothing matched inside it is a failed run, and
  // the surface model and cloud of an earlier run stay.
  const uintmax_t cloudBytes = fs::file_size(areaOut / "cloud.las");
  areaOptions.area = {{west - 5000, north}, {west - 4900, north}, {west - 5000, north - 100}};
  const DenseReport beside = BuildSatelliteDense(project->block, areaOut, areaOptions, {}, nullptr);
  EXPECT_FALSE(beside.ok);
  EXPECT_EQ(beside.message, "no point: the satellite pairs matched nothing inside the area");
  ToolDsm kept;
  ASSERT_TRUE(ReadToolDsm((areaOut / "dsm.tif").string(), kept, nullptr));
  EXPECT_EQ(kept.width, clipped.width);
  EXPECT_EQ(fs::file_size(areaOut / "cloud.las"), cloudBytes);
  EXPECT_FALSE(fs::exists(areaOut / "cloud.las.part"));
}

// One stereo pair, the usual satellite case: there is nothing to align it
// with, so its points go straight into the grid and the cloud; without
// regularisation the surface model is denoised. Above level 3 the cell stays
// eight times the pair's ground pixel.
TEST_F(SatelliteDense, OnePairGoesStraightIntoTheSurfaceModel) {
  std::string error;
  auto project = RenderScenes(folder_ / "project", 2, &error);
  ASSERT_TRUE(project) << error;
  const std::optional<pg::StereoPair> model = FirstPairModel(project->block);
  ASSERT_TRUE(model);

  const fs::path out = folder_ / "out";
  SatelliteDenseOptions options;
  options.level = 1;
  options.useGpu = false;
  options.laz = false;
  options.regularize = false;
  std::vector<std::string> texts;
  const DenseReport report = BuildSatelliteDense(
      project->block, out, options, [&](const DenseProgress& p) { texts.push_back(p.text); }, nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  EXPECT_EQ(report.sgmPairs, 1);
  EXPECT_NEAR(report.dsmCell, 2 * model->groundPixel, 1e-9);
  EXPECT_FALSE(fs::exists(out / "pairs.tmp"));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "coppie allineate in quota: stima"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "DSM: grana tolta (mediana, piani)"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "DSM: superfici regolarizzate (piani, spigoli netti)"), 0);
  const nlohmann::json j = ReadJson(out / "report.json");
  EXPECT_EQ(j["pairs"], 1);
  EXPECT_FALSE(j.contains("pairAlign"));
  EXPECT_FALSE(j.contains("regularize"));

  // The surface model against the rendered terrain (15 m relief, 2 m cells).
  ToolDsm dsm;
  ASSERT_TRUE(ReadToolDsm((out / "dsm.tif").string(), dsm, nullptr));
  const DsmFigures f = CompareWithTerrain(dsm, project->terrain);
  std::printf("one pair, level 1: cell %.2f m, %lld compared, RMSE %.3f m, p95 %.3f m\n", report.dsmCell,
              static_cast<long long>(f.compared), f.rmse, f.p95);
  EXPECT_GT(f.compared, report.cells / 2);
  EXPECT_LT(f.rmse, 0.6);
  EXPECT_LT(f.p95, 1.2);

  // The cloud holds every point the pair gave.
  LasHeaderInfo header;
  std::FILE* las = OpenLasForEditing(out / "cloud.las", header, &error);
  ASSERT_NE(las, nullptr) << error;
  std::fclose(las);
  EXPECT_EQ(static_cast<int64_t>(header.count), report.points);

  options.level = 4;
  const DenseReport coarse = BuildSatelliteDense(project->block, folder_ / "level4", options, {}, nullptr);
  ASSERT_TRUE(coarse.ok) << coarse.message;
  EXPECT_NEAR(coarse.dsmCell, 8 * model->groundPixel, 1e-9);
  EXPECT_EQ(ReadJson(folder_ / "level4" / "report.json")["level"], 4);
}

TEST_F(SatelliteDense, PlanLimitsAndCancel) {
  std::string error;
  std::optional<pg::PhotoBlock> block = pg::MakeSyntheticStereoBlock(&error);
  ASSERT_TRUE(block) << error;
  for (size_t i = 0; i < block->images.size(); ++i) block->images[i].sourcePath = (folder_ / "none.tif").string();

  // One scene: no pair, with the limit written as %f.
  pg::PhotoBlock single = *block;
  single.images.resize(1);
  DenseReport report = BuildSatelliteDense(single, folder_ / "single", {}, {}, nullptr);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.message,
            "no pair of satellite scenes with a stereo base (B/H at least 0.150000) and a common area");
  EXPECT_FALSE(fs::exists(folder_ / "single" / "report.json"));
  // A disabled scene takes no part either.
  pg::PhotoBlock disabled = *block;
  disabled.images[1].enabled = false;
  EXPECT_EQ(BuildSatelliteDense(disabled, folder_ / "disabled", {}, {}, nullptr).message, report.message);

  // A pair at exactly the limit is used (its scene is then read and missing);
  // just above the limit there is no pair.
  const std::optional<pg::StereoPair> model = FirstPairModel(*block);
  ASSERT_TRUE(model);
  SatelliteDenseOptions options;
  options.minBaseToHeight = model->baseToHeight;
  report = BuildSatelliteDense(*block, folder_ / "limit", options, {}, nullptr);
  EXPECT_EQ(report.message, "cannot open " + (folder_ / "none.tif").string());
  options.minBaseToHeight = std::nextafter(model->baseToHeight, 1.0);
  report = BuildSatelliteDense(*block, folder_ / "limit", options, {}, nullptr);
  EXPECT_NE(report.message.find("no pair of satellite scenes"), std::string::npos) << report.message;

  // An area far beyond any scene at this cell would not fit in memory: refused.
  SatelliteDenseOptions huge;
  huge.area = {{0, 0}, {1e6, 0}, {1e6, 1e6}};
  report = BuildSatelliteDense(*block, folder_ / "huge", huge, {}, nullptr);
  EXPECT_EQ(report.message.rfind("the surface model grid is too large (", 0), 0u) << report.message;

  // A cancel before the first pair: cancelled, no error text, no report, no pairs.tmp.
  std::atomic<bool> cancel{true};
  block->images.push_back(block->images[0]);  // three scenes: the alignment is active
  report = BuildSatelliteDense(*block, folder_ / "cancel", {}, {}, &cancel);
  EXPECT_TRUE(report.cancelled);
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.message, "");
  EXPECT_FALSE(fs::exists(folder_ / "cancel" / "report.json"));
  EXPECT_FALSE(fs::exists(folder_ / "cancel" / "pairs.tmp"));
  EXPECT_FALSE(fs::exists(folder_ / "cancel" / "dsm.tif"));
}

}  // namespace
}  // namespace lumetra::dense
