// solid_progress.json as the main program reads it while a solid build runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/atomic_file.h"
#include "base/json.h"

#include "tools/densor/solid/solid_progress.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// The parser throws on a missing or cut-off file, so each use also checks that the file is
// complete JSON.
nlohmann::json ReadProgressFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// Follows one record from its first file to the last, reading it back from disk after the changes.
TEST(SolidProgressFile, FreshRecordStepsCapAndEnough) {
  const std::filesystem::path folder = ScratchPath("solid_progress");
  std::filesystem::create_directories(folder);
  std::atomic<bool> enough{false};
  PreviewSink sink(folder, 4, &enough);
  const std::filesystem::path file = folder / "solid_progress.json";
  {
    const nlohmann::json j = ReadProgressFile(file);
    EXPECT_EQ(j["phase"], "tasselli");
    EXPECT_EQ(j["tiles"], 4);
    EXPECT_EQ(j["tilesDone"], 0);
    EXPECT_EQ(j["running"], 0);
    EXPECT_EQ(j["triangles"], 0);
    EXPECT_TRUE(j["steps"].empty());
    EXPECT_EQ(j["enough"], false);
    // The parsed object sorts its keys itself, so key order and indent in the file are checked on
    // the raw text.
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.rfind("{\n \"enough\": false,\n \"phase\": \"tasselli\",", 0), 0u) << text;
  }
  // Exactly 400 steps reach the cap without passing it, so nothing is dropped yet.
  for (int i = 0; i < 400; ++i) sink.AddStep("tassello 1: passo " + std::to_string(i), 0.5, 1.25);
  EXPECT_EQ(ReadProgressFile(file)["steps"].size(), 400u);
  sink.AddStep("tassello 1: passo 400", 0.75, 2.5);  // the 401st drops the oldest 100
  {
    const nlohmann::json j = ReadProgressFile(file);
    // 401 steps less the oldest 100 leave 301, so number 100 comes first and the newest has index
    // 300.
    ASSERT_EQ(j["steps"].size(), 301u);
    EXPECT_EQ(j["steps"][0]["label"], "tassello 1: passo 100");
    EXPECT_EQ(j["steps"][300]["zncc"], 0.75);
    EXPECT_EQ(j["steps"][300]["moveMm"], 2.5);
    // Exactly the four keys of a step, in their order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : j["steps"][300].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"label", "moveMm", "seconds", "zncc"}));
  }
  // Neither this flag nor SetRunning writes the file; both values get there with the write of the
  // next TileDone.
  enough = true;
  sink.SetRunning(2);
  sink.TileDone(1, 1234, true);
  // The failed tile raises tilesDone to 2 but adds none of its 99 triangles, so the total stays
  // 1234.
  sink.TileDone(2, 99, false);
  sink.Finish("fatto");
  const nlohmann::json j = ReadProgressFile(file);
  EXPECT_EQ(j["enough"], true);
  EXPECT_EQ(j["running"], 2);
  EXPECT_EQ(j["tilesDone"], 2);
  EXPECT_EQ(j["triangles"], 1234);
  EXPECT_EQ(j["phase"], "fatto");
  // Tile index 2 is labelled 3 because labels count from one. Finish adds no step, so this one
  // remains last.
  EXPECT_EQ(j["steps"].back()["label"], "tassello 3 finito");
  std::filesystem::remove_all(folder);
}

// Checks which triangles a tile's file takes at the edge of its rectangle, and that the files are
// gone after Finish.
TEST(SolidProgressFile, TilePreviewsKeepTheirOwnTrianglesAndGoAtTheEnd) {
  const std::filesystem::path folder = ScratchPath("solid_tile_previews");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  SurfaceMesh mesh;  // two triangles, centroids at x = 1 and exactly x = 10 (plus the offset)
  // The x centroids are (0 + 1.5 + 1.5) / 3 = 1 and (9 + 10.5 + 10.5) / 3 = 10, which the offset
  // moves to 101 and 110. The second equals the rectangle's max x and is therefore left out.
  mesh.vertices = {{0, 0, 0}, {1.5, 0, 0}, {1.5, 3, 0}, {9, 0, 0}, {10.5, 0, 0}, {10.5, 3, 0}};
  mesh.colours.assign(6, Rgb8{1, 2, 3});
  mesh.triangles = {{0, 1, 2}, {3, 4, 5}};
  const double offset[3] = {100, 0, 0};
  const double rect[4] = {100, 0, 110, 10};
  {
    PreviewSink sink(folder, 2, nullptr);
    const std::filesystem::path tile = folder / "solid_tiles" / "tile_001.ply";
    sink.TileDone(0, mesh, offset, rect, true);
    ASSERT_TRUE(std::filesystem::exists(tile));
    std::ifstream in(tile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("element face 1"), std::string::npos);  // the one on max x belongs to the next tile
    // Three vertices and not six: those of the triangle left out are not written either.
    EXPECT_NE(text.find("element vertex 3"), std::string::npos);
    const double elsewhere[4] = {0, 0, 50, 50};
    // Both centroids lie beyond x = 50, so the call returns false and makes no file, not even an
    // empty one.
    EXPECT_FALSE(sink.WriteTilePly(1, mesh, offset, elsewhere));
    EXPECT_FALSE(std::filesystem::exists(folder / "solid_tiles" / "tile_002.ply"));
    sink.Finish("fatto");
    EXPECT_FALSE(std::filesystem::exists(folder / "solid_tiles"));
    // The record counts both triangles of the mesh although the tile's file held one.
    EXPECT_EQ(ReadProgressFile(folder / "solid_progress.json")["triangles"], 2);
  }
  std::filesystem::remove_all(folder);
}


// Passes made-up times to TilePreview, so the 15 second interval is tested without waiting.
TEST(SolidProgressFile, TileStepsThrottleTheirPreviews) {
  const std::filesystem::path folder = ScratchPath("solid_tile_steps");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  SurfaceMesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.triangles = {{0, 1, 2}};
  const double offset[3] = {0, 0, 0};
  const std::filesystem::path tile = folder / "solid_tiles" / "tile_001.ply";
  {
    PreviewSink sink(folder, 1, nullptr);
    // The tile has no earlier preview, so its first step writes one without being forced.
    sink.TileStep(0, "deformazione, passo 1 di 16", 0.9, 2.5, mesh, offset, nullptr);
    EXPECT_TRUE(std::filesystem::exists(tile));
    const auto steps = ReadProgressFile(folder / "solid_progress.json")["steps"];
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]["label"], "tassello 1: deformazione, passo 1 di 16");
    EXPECT_EQ(steps[0]["zncc"], 0.9);
    EXPECT_EQ(steps[0]["moveMm"], 2.5);
    // 10 s later no new file, 16 s after the first one again; forced always.
    const auto t0 = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // This forced call sets the tile's clock to t0, and the times that follow are measured from
    // there.
    EXPECT_TRUE(sink.TilePreview(0, mesh, offset, nullptr, true, t0));
    EXPECT_FALSE(sink.TilePreview(0, mesh, offset, nullptr, false, t0 + std::chrono::seconds(10)));
    // The refused call at 10 s left the clock at t0. Had it moved the clock, only 6 s would have
    // passed here and this call would be refused as well.
    EXPECT_TRUE(sink.TilePreview(0, mesh, offset, nullptr, false, t0 + std::chrono::seconds(16)));
    // Only one second after the last preview, so it is the force flag that lets this one through.
    EXPECT_TRUE(sink.TilePreview(0, mesh, offset, nullptr, true, t0 + std::chrono::seconds(17)));
    // Another tile has its own clock; an empty mesh writes nothing.
    EXPECT_TRUE(sink.TilePreview(1, mesh, offset, nullptr, false, t0 + std::chrono::seconds(17)));
    // Being forced rules out the interval as the reason for false; the mesh has no triangles.
    EXPECT_FALSE(sink.TilePreview(2, SurfaceMesh(), offset, nullptr, true));
    // The finished tile writes its file whatever the time of its last preview.
    std::filesystem::remove(tile);
    // The tile's last preview is stamped t0 + 17 s, later than the present, so a check of the
    // interval would have refused this file.
    sink.TileDone(0, mesh, offset, nullptr, true);
    EXPECT_TRUE(std::filesystem::exists(tile));
    sink.Finish("fatto");
  }
  std::filesystem::remove_all(folder);
}

// A write that fails at any step leaves the last complete file and the build
// goes on; a folder that cannot hold the file leaves no file at all.
TEST(SolidProgressFile, FailedWritesKeepTheLastFileAndTheBuildGoesOn) {
  const std::filesystem::path folder = ScratchPath("solid_progress_failures");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "solid_progress.json";
  {
    // The sink: a step whose write fails is in the next file that goes through.
    PreviewSink sink(folder, 3, nullptr);
    sink.AddStep("tassello 1: passo 1", 0.5, 1.0);
    // The failure is meant for the next write of this file alone, the one made by the second step.
    base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "solid_progress.json");
    sink.AddStep("tassello 1: passo 2", 0.6, 2.0);
    const nlohmann::json kept = ReadProgressFile(file);
    // The file still holds the state before the failed write, complete and readable.
    ASSERT_EQ(kept["steps"].size(), 1u);
    EXPECT_EQ(kept["steps"][0]["label"], "tassello 1: passo 1");
    sink.TileDone(0, 10, true);
    const nlohmann::json next = ReadProgressFile(file);
    EXPECT_EQ(next["tilesDone"], 1);
    // The step whose write failed stayed in memory, so this file has both steps and the one
    // TileDone adds.
    EXPECT_EQ(next["steps"].size(), 3u);
  }
  // Each stage of the atomic write fails once in turn. The record saved first has tilesDone 0, so
  // reading 0 afterwards shows that the old file survived, and the repeated write then brings 1.
  for (const base::AtomicWriteStep step :
       {base::AtomicWriteStep::kCreateTemp, base::AtomicWriteStep::kWriteTemp, base::AtomicWriteStep::kReplace}) {
    SolidProgress record;
    record.tiles = 2;
    ASSERT_TRUE(WriteSolidProgress(file, record));
    base::InjectAtomicWriteFailure(step, EACCES, 1, "solid_progress.json");
    record.tilesDone = 1;
    EXPECT_FALSE(WriteSolidProgress(file, record)) << static_cast<int>(step);
    EXPECT_EQ(ReadProgressFile(file)["tilesDone"], 0) << static_cast<int>(step);
    EXPECT_TRUE(WriteSolidProgress(file, record));
    EXPECT_EQ(ReadProgressFile(file)["tilesDone"], 1);
  }
  // The output "folder" is a file: nothing can be written, and nothing stops.
  const std::filesystem::path blocked = folder / "not_a_folder";
  // The temporary stream closes at the end of this statement, so the file exists before the next
  // line uses its path as a folder.
  std::ofstream(blocked) << "x";
  EXPECT_FALSE(WriteSolidProgress(blocked / "solid_progress.json", SolidProgress{}));
  {
    // The constructor cannot make its folder here and must not throw; the calls after it must
    // likewise return normally.
    PreviewSink sink(blocked, 1, nullptr);
    sink.SetTiles(2);
    sink.AddStep("tassello 1: passo 1", 0.5, 1.0);
    sink.TileDone(0, 5, true);
    sink.Finish("fatto");
  }
  EXPECT_FALSE(std::filesystem::exists(blocked / "solid_progress.json"));
  // Finish removes a path below this file, and the file itself has to be left as it was.
  EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
