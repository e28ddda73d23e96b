#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/dense/dense_mesh_layer.h"
#include "app/dense/mesh_renderer.h"
#include "app/foundation/gl_test_context.h"
#include "base/byte_reader.h"
#include "tests/support/stalled_file.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

using cloudview::MeshData;
using cloudview::MeshRenderer;

// A tile file of densor's layout: one triangle at height z with one colour.
void WriteTile(const std::filesystem::path& path, double x0, double y0, double z, uint8_t grey, size_t cut = 0) {
  std::string s =
      "ply\nformat binary_little_endian 1.0\ncomment t\nelement vertex 3\nproperty double x\nproperty double y\n"
      "property double z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n";
  unsigned char b[8];
  const double v[3][3] = {{x0, y0, z}, {x0 + 10, y0, z}, {x0, y0 + 10, z}};
  for (const auto& p : v) {
    for (double d : p) {
      base::StoreLE(b, d);
      s.append(reinterpret_cast<char*>(b), 8);
    }
    s.append(3, static_cast<char>(grey));
  }
  s += '\3';
  for (int32_t i : {0, 1, 2}) {
    base::StoreLE(b, i);
    s.append(reinterpret_cast<char*>(b), 4);
  }
  if (cut) s.erase(s.size() - cut);
  std::ofstream(path, std::ios::binary) << s;
}

TEST(DenseMeshLoads, TilesAreReadInOrderAndABrokenOneIsLeftOut) {
  EXPECT_EQ(DenseMeshLayer::TileNumber("/x/solid_tiles/tile_007.ply"), 7);
  EXPECT_EQ(DenseMeshLayer::TileNumber("/x/tile.ply"), -1);
  EXPECT_EQ(DenseMeshLayer::TileNumber("/x/tile_99999999999.ply"), -1);
  EXPECT_EQ(DenseMeshLayer::TileNumber("/x/tile_7b.ply"), -1);
  TestFolder folder;
  DenseMeshLayer::LiveLoad job;
  for (int i : {1, 2, 3}) {
    char name[32];
    std::snprintf(name, sizeof name, "tile_%03d.ply", i);
    WriteTile(folder / name, 100 * i, 0, 5, 200, i == 2 ? 4 : 0);
    job.files.push_back(folder / name);
  }
  DenseMeshLayer::RunLiveLoad(job);
  EXPECT_TRUE(job.done);
  ASSERT_EQ(job.meshes.size(), 2u);
  EXPECT_EQ(job.tileNumbers, (std::vector<int>{1, 3}));
  EXPECT_EQ(job.meshes[1].originX, 300);

  DenseMeshLayer::MeshLoad mesh;
  mesh.path = folder / "tile_002.ply";
  DenseMeshLayer::RunMeshLoad(mesh);
  EXPECT_TRUE(mesh.done);
  EXPECT_FALSE(mesh.ok);
  EXPECT_EQ(mesh.error, "mesh faces truncated: " + mesh.path.string());
}

TEST(DenseMeshLoads, LargeMeshesAreCutIntoChunksWithTheirOwnVertices) {
  // Four triangles over five vertices, cut after six indices: every chunk
  // renumbers the vertices it uses, in the order it meets them.
  std::vector<float> positions;
  std::vector<uint8_t> colours;
  for (int v = 0; v < 5; ++v) {
    positions.insert(positions.end(), {float(v), float(10 * v), 0});
    colours.insert(colours.end(), {uint8_t(v), 0, 0});
  }
  const auto cut = [&](const std::vector<uint32_t>& indices, size_t refuseAt, bool* whole) {
    std::vector<MeshRenderer::ChunkData> chunks;
    *whole = MeshRenderer::CutChunks(positions, colours, indices, 6, [&](const MeshRenderer::ChunkData& c) {
      chunks.push_back(c);
      return chunks.size() != refuseAt;
    });
    return chunks;
  };
  bool whole = false;
  const auto chunks = cut({0, 1, 2, 2, 3, 4, 4, 0, 2, 1, 2, 3}, 0, &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 4}));
  EXPECT_EQ(chunks[1].indices, (std::vector<uint32_t>{0, 1, 2, 3, 2, 4}));
  EXPECT_EQ(chunks[1].colours, (std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 3, 0, 0}));
  EXPECT_EQ(chunks[1].positions[3 * 3 + 1], 10.0f);  // vertex 1 became local 3
  // One triangle past a whole chunk: the last chunk holds it and its three vertices.
  const auto last = cut({0, 1, 2, 2, 3, 4, 1, 3, 4}, 0, &whole);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1].indices.size(), 3u);
  EXPECT_EQ(last[1].positions.size(), 9u);
  // A chunk that fails to go up ends the cutting there.
  const auto stopped = cut({0, 1, 2, 2, 3, 4, 4, 0, 2, 1, 2, 3, 0, 1, 2}, 1, &whole);
  EXPECT_FALSE(whole);
  EXPECT_EQ(stopped.size(), 1u);
}

using MeshRendererGl = GlTest;

MeshData Tile(double x0, double y0, double z, uint8_t grey, const TestFolder& folder, const char* name) {
  WriteTile(folder / name, x0, y0, z, grey);
  MeshData m;
  std::string error;
  EXPECT_TRUE(cloudview::ReadBinaryMesh(folder / name, m, &error)) << error;
  return m;
}

TEST_F(MeshRendererGl, PlanShowsTheHighestSurfaceAndTilesAreReplacedByNumber) {
  if (IsSkipped()) return;
  TestFolder folder;
  MeshRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  EXPECT_EQ(r.DrawPlan(0, 0, 10, 10, kWidth, kHeight), 0u);  // nothing held
  // Tile 7 low and grey 100, tile 8 high and grey 250 over the same place,
  // with another origin: it is shifted to the renderer's.
  ASSERT_TRUE(r.ReplaceTile(7, Tile(1000, 2000, 5, 100, folder, "a.ply")));
  ASSERT_TRUE(r.ReplaceTile(8, Tile(1000, 2000, 50, 250, folder, "b.ply")));
  EXPECT_EQ(r.Origin()[2], 5);
  EXPECT_EQ(r.IndexCount(), 6u);
  EXPECT_EQ(r.ZMax(), 50);
  const unsigned t = r.DrawPlan(1000, 2000, 1010, 2010, kWidth, kHeight);
  ASSERT_NE(t, 0u);
  // Texture row 0 is the south edge: near the lower-left corner the high tile wins.
  const auto px = TexturePixels(t, kWidth, kHeight);
  const Rgba8 inside = px[2 * kWidth + 2];
  EXPECT_EQ(inside.a, 255);
  EXPECT_NEAR(inside.r, 250 * (0.35 + 0.65 * 0.7071), 3);
  EXPECT_EQ(px[(kHeight - 2) * kWidth + kWidth - 2].a, 0);  // outside the triangles: clear

  // Tile 8 comes again, lower: only its own chunk goes.
  ASSERT_TRUE(r.ReplaceTile(8, Tile(1000, 2000, 1, 250, folder, "c.ply")));
  EXPECT_EQ(r.ChunkCount(), 2u);
  const auto again = TexturePixels(r.DrawPlan(1000, 2000, 1010, 2010, kWidth, kHeight), kWidth, kHeight);
  EXPECT_NEAR(again[2 * kWidth + 2].r, 100 * (0.35 + 0.65 * 0.7071), 3);
  // Replacing the only tile empties the renderer: its origin is the new tile's.
  MeshRenderer single;
  ASSERT_TRUE(single.Setup(&GlProcAddress));
  ASSERT_TRUE(single.ReplaceTile(3, Tile(1000, 2000, 5, 100, folder, "d.ply")));
  ASSERT_TRUE(single.ReplaceTile(3, Tile(3000, 4000, 7, 100, folder, "e.ply")));
  EXPECT_EQ(single.Origin()[0], 3000);
  EXPECT_EQ(single.ZMin(), 7);
  single.Release();
  r.Release();
  EXPECT_EQ(r.IndexCount(), 0u);
}

// Calls the layer, as the views do every frame, until `shown` holds; false
// when it did not within a generous bound.
bool UpdateUntil(DenseMeshLayer& layer, bool showMesh, const std::filesystem::path& shownFolder,
                 const DenseMeshLayer::LiveRun& run, const std::function<bool(bool)>& shown) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (shown(layer.UpdateMeshLayer(showMesh, shownFolder, run))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(MeshRendererGl, LiveTilesWinWhileTheRunLastsAndGoWithTheirFolderAfterIt) {
  if (IsSkipped()) return;
  TestFolder folder;
  const std::filesystem::path shown = folder / "layer", tiles = folder / "run" / "solid_tiles";
  std::filesystem::create_directories(shown);
  std::filesystem::create_directories(tiles);
  WriteTile(shown / "mesh.ply", 0, 0, 90, 200);
  WriteTile(tiles / "tile_001.ply", 0, 0, 5, 100);
  DenseMeshLayer layer;
  layer.SetupRenderer();
  ASSERT_TRUE(layer.Renderer().Ready());
  const DenseMeshLayer::LiveRun running{folder / "run", 1};

  // The running build's tile is shown in place of the layer's mesh.
  ASSERT_TRUE(UpdateUntil(layer, true, shown, running, [&](bool drawn) { return drawn && layer.Path() == tiles; }));
  EXPECT_EQ(layer.Renderer().ZMax(), 5);

  // A tile written again (another write time) replaces its old self under
  // its number; a new one joins it.
  WriteTile(tiles / "tile_001.ply", 0, 0, 7, 100);
  std::filesystem::last_write_time(tiles / "tile_001.ply",
                                   std::filesystem::last_write_time(tiles / "tile_001.ply") + std::chrono::hours(1));
  WriteTile(tiles / "tile_002.ply", 100, 0, 6, 100);
  ASSERT_TRUE(UpdateUntil(layer, true, shown, running,
                          [&](bool) { return layer.Renderer().IndexCount() == 6 && layer.Renderer().ZMax() == 7; }));

  // The run ends: its tiles and their folder go, and the layer's mesh comes back.
  ASSERT_TRUE(UpdateUntil(layer, true, shown, {}, [&](bool drawn) { return drawn && layer.Renderer().ZMax() == 90; }));
  EXPECT_FALSE(std::filesystem::exists(tiles));
  EXPECT_EQ(layer.Path(), shown / "mesh.ply");
  EXPECT_EQ(layer.Renderer().IndexCount(), 3u);

  // Turned off, the points are drawn and the mesh stays for a later switch.
  EXPECT_FALSE(layer.UpdateMeshLayer(false, shown, {}));
  EXPECT_EQ(layer.Renderer().IndexCount(), 3u);
  EXPECT_TRUE(layer.UpdateMeshLayer(true, shown, {}));
  layer.ReleaseGl();
}

// A mesh still being read goes with its layer (another project opened, the
// shown layer deleted): the layer is empty at once and its worker ends alone.
TEST_F(MeshRendererGl, AMeshBeingReadGoesWithItsLayer) {
  if (IsSkipped()) return;
  TestFolder folder;
  lumetra::testing::StalledFile pipe(folder / "mesh.ply", std::chrono::seconds(60));
  ASSERT_TRUE(pipe.Made());
  DenseMeshLayer layer;
  layer.SetupRenderer();
  ASSERT_TRUE(layer.Renderer().Ready());
  EXPECT_FALSE(layer.UpdateMeshLayer(true, folder.path(), {}));
  EXPECT_TRUE(layer.Loading());
  layer.ReleaseGl();
  EXPECT_FALSE(layer.Loading());
  EXPECT_TRUE(layer.Path().empty());
  EXPECT_TRUE(pipe.Release());
}

TEST_F(MeshRendererGl, TheObliqueViewShadesBothSidesAlike) {
  if (IsSkipped()) return;
  TestFolder folder;
  MeshRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  ASSERT_TRUE(r.SetMesh(Tile(0, 0, 0, 200, folder, "f.ply")));
  cloudview::ViewCamera above, below;
  above.focal[0] = below.focal[0] = 3;
  above.focal[1] = below.focal[1] = 3;
  above.halfHeight = below.halfHeight = 8;
  above.aspect = below.aspect = double(kWidth) / kHeight;
  above.halfDepth = below.halfDepth = 100;
  below.direction[2] = 1;  // looking up at the triangle's back
  const auto a = TexturePixels(r.Draw3d(above, kWidth, kHeight), kWidth, kHeight);
  const auto b = TexturePixels(r.Draw3d(below, kWidth, kHeight), kWidth, kHeight);
  const Rgba8 pa = a[(kHeight / 2) * kWidth + kWidth / 2], pb = b[(kHeight / 2) * kWidth + kWidth / 2];
  EXPECT_EQ(pa.a, 255);
  EXPECT_EQ(pb.a, 255);
  EXPECT_EQ(pa.r, pb.r);
}

}  // namespace
}  // namespace lumetra
