#pragma once
// The solid surface in the views: the shown layer's mesh.ply, or the tiles a
// running dense build has finished, read on worker threads and drawn by the
// mesh renderer in place of the points.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dense/mesh_data.h"
#include "app/dense/mesh_renderer.h"

namespace lumetra {

class DenseMeshLayer {
 public:
  // Background reads: each record is shared by the layer and one detached
  // worker, whose last write is `done`.
  struct LiveLoad {
    std::vector<std::filesystem::path> files;
    std::atomic<bool> done{false};
    std::vector<cloudview::MeshData> meshes;
    std::vector<int> tileNumbers;
  };
  struct MeshLoad {
    std::filesystem::path path;
    std::atomic<bool> done{false};
    bool ok = false;
    cloudview::MeshData mesh;
    std::string error;
  };
  static void RunLiveLoad(LiveLoad& job);
  static void RunMeshLoad(MeshLoad& job);
  // The number of a tile file ("tile_007.ply" gives 7), -1 for a shorter name.
  static int TileNumber(const std::filesystem::path& file);

  // The dense build whose finished tiles are shown while it runs: its run
  // folder (empty when no dense cloud is being made) and its run number.
  struct LiveRun {
    std::filesystem::path runFolder;
    int runCounter = 0;
  };

  // Starts the mesh renderer, with a GL context current.
  void SetupRenderer();
  // True when the mesh renderer is to be drawn in place of the points: the
  // tiles of the running build, else (showMesh) the mesh.ply of the shown folder.
  bool UpdateMeshLayer(bool showMesh, const std::filesystem::path& shownFolder, const LiveRun& run);
  // The tiles of a build that ended dropped, their folder removed.
  void ClearMeshLayer();
  // Empties the layer: deletes the renderer's buffers (with the program's GL
  // context current) and forgets the mesh shown or being read.
  void ReleaseGl();
  const cloudview::MeshRenderer& Renderer() const { return renderer; }
  cloudview::MeshRenderer& Renderer() { return renderer; }
  // The shown layer's mesh.ply is being read.
  bool Loading() const { return meshLoad != nullptr; }
  // The mesh file or tile folder shown; empty when none.
  const std::filesystem::path& Path() const { return path; }

 private:
  using Clock = std::chrono::steady_clock;
  bool UpdateLiveSolid(const LiveRun& run);

  cloudview::MeshRenderer renderer;
  std::filesystem::path path;
  bool liveShown = false;
  std::filesystem::path liveFolder;
  std::map<std::filesystem::path, std::filesystem::file_time_type> liveTimes;
  std::shared_ptr<LiveLoad> liveLoad;
  Clock::time_point lastTileScan{};
  int liveRunCounter = -1;
  std::shared_ptr<MeshLoad> meshLoad;
};

}  // namespace lumetra
