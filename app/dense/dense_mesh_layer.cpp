// The solid surface in the plan: the shown layer's mesh.ply, or the tiles a
// running dense build has finished, read on worker threads and drawn by the
// mesh renderer in place of the points.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

#include "app/dense/dense_mesh_layer.h"
#include "app/foundation/log.h"
#include "app/platform/gl_entries.h"
#include "base/number_text.h"
#include "base/worker.h"

namespace lumetra {

namespace fs = std::filesystem;

// "tile_007.ply" is tile 7; a name whose number is no whole number within an
// int, or that has none, numbers no tile.
int DenseMeshLayer::TileNumber(const fs::path& file) {
  // The first five characters are skipped whatever they are, so "tile_007" leaves "007" for the
  // parser.
  const std::string stem = file.stem().string();
  // A stem under five characters, such as "tile", would make substr(5) start past its end and
  // throw; one of exactly five holds no number.
  if (stem.size() < 6) return -1;
  const std::optional<int64_t> n = base::ParseWholeInteger(std::string_view(stem).substr(5));
  return n && *n >= 0 && *n <= INT32_MAX ? static_cast<int>(*n) : -1;
}

// Entry i of meshes belongs to entry i of tileNumbers: a file that cannot be read adds to neither,
// so a broken second tile of three leaves the numbers 1 and 3 beside two meshes.
void DenseMeshLayer::RunLiveLoad(LiveLoad& job) {
  for (const fs::path& file : job.files) {
    cloudview::MeshData mesh;
    std::string error;
    if (cloudview::ReadBinaryMesh(file, mesh, &error)) {
      job.meshes.push_back(std::move(mesh));
      job.tileNumbers.push_back(TileNumber(file));
    } else {
      LogError("dense", "solid tile %s: %s", file.string().c_str(), error.c_str());
    }
  }
  // UpdateLiveSolid touches the vectors once it loads true here, so the job must not be written to
  // after this step.
  job.done.exchange(true);
}

void DenseMeshLayer::RunMeshLoad(MeshLoad& job) {
  job.ok = cloudview::ReadBinaryMesh(job.path, job.mesh, &job.error);
  job.done.exchange(true);
}

void DenseMeshLayer::SetupRenderer() {
  if (!renderer.Setup(&GlProcAddress)) LogError("dense", "the mesh renderer could not start (OpenGL 3.3 shader)");
}

void DenseMeshLayer::ReleaseGl() {
  renderer.Release();
  // With path empty, the next UpdateMeshLayer finds the wanted file different from it and reads
  // the mesh again.
  path.clear();
  // A mesh still being read belonged to the layer that goes: its worker ends
  // alone and what it read is never taken.
  meshLoad.reset();
  liveShown = false;
  // The renderer is empty now; with the write times forgotten, the next scan counts the tiles in
  // the folder as new.
  liveTimes.clear();
}

void DenseMeshLayer::ClearMeshLayer() {
  // Buffers are dropped if they hold tiles; a mesh.ply on show keeps its triangles and its path.
  if (liveShown) {
    renderer.Release();
    path.clear();
  }
  if (!liveFolder.empty()) {
    // A failed removal does not throw, and it is not tried again, as liveFolder is forgotten
    // either way.
    std::error_code ec;
    fs::remove_all(liveFolder, ec);
    liveFolder.clear();
  }
  liveTimes.clear();
  liveLoad.reset();
  liveShown = false;
}

bool DenseMeshLayer::UpdateLiveSolid(const LiveRun& run) {
  if (run.runFolder.empty()) {
    if (!liveFolder.empty() || liveShown) ClearMeshLayer();
    return false;
  }
  // ClearMeshLayer deletes the folder named by liveFolder, so it has to run before the new run's
  // folder is stored there.
  if (run.runCounter != liveRunCounter) {
    ClearMeshLayer();
    liveFolder = run.runFolder / "solid_tiles";
    liveRunCounter = run.runCounter;
  }
  const auto now = Clock::now();
  // Scans are at least a second apart, and none starts while a batch is still being read.
  if (!liveLoad && now - lastTileScan >= std::chrono::seconds(1)) {
    lastTileScan = now;
    auto job = std::make_shared<LiveLoad>();
    std::error_code ec;
    for (fs::directory_iterator it(liveFolder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".ply") continue;
      std::error_code timeError;
      const auto time = fs::last_write_time(it->path(), timeError);
      if (timeError) continue;
      // The time is noted before the tile is read: one that proves broken is tried again when its
      // write time changes, not at each scan.
      auto known = liveTimes.find(it->path());
      if (known != liveTimes.end() && known->second == time) continue;
      liveTimes[it->path()] = time;
      job->files.push_back(it->path());
    }
    if (!job->files.empty()) {
      liveLoad = job;
      const lumetra::base::Status started =
          lumetra::base::Worker::StartDetached("mesh loader", [job] { RunLiveLoad(*job); });
      if (!started) {
        // The tiles are read at a later scan.
        LogThreadRefused("dense", "the reading of the solid's tiles", started.message());
        // With their times kept, these tiles would pass for read ones and be skipped until written
        // again.
        for (const fs::path& file : job->files) liveTimes.erase(file);
        liveLoad.reset();
      }
    }
  }
  if (liveLoad && liveLoad->done.load()) {
    const std::shared_ptr<LiveLoad> job = std::move(liveLoad);
    liveLoad.reset();
    bool accepted = false;
    for (size_t i = 0; i < job->meshes.size(); ++i) {
      // The first tile clears what was drawn before, a mesh.ply for instance; once one is
      // accepted, later tiles join it.
      if (!liveShown) renderer.Release();
      if (renderer.ReplaceTile(job->tileNumbers[i], job->meshes[i])) liveShown = accepted = true;
    }
    if (accepted) {
      path = liveFolder;
      LogInfo("[dense] solid being made: %zu tiles, %zu triangles in the view", liveTimes.size(),
              static_cast<size_t>(renderer.IndexCount() / 3));
    }
  }
  return liveShown && renderer.IndexCount() > 0;
}

bool DenseMeshLayer::UpdateMeshLayer(bool showMesh, const fs::path& shownFolder, const LiveRun& run) {
  // A running build's tiles come first, whatever showMesh says.
  if (renderer.Ready() && UpdateLiveSolid(run)) return true;
  if (!showMesh || shownFolder.empty()) return false;
  const fs::path wanted = shownFolder / "mesh.ply";
  std::error_code ec;
  if (!fs::exists(wanted, ec)) return false;
  if (!renderer.Ready()) return false;
  // path is set before the reading starts, so a mesh that cannot be read or uploaded is not asked
  // for again on the next frame. The old surface goes at once, and the points are drawn until the
  // new one is uploaded.
  if (wanted != path) {
    renderer.Release();
    path = wanted;
    auto job = std::make_shared<MeshLoad>();
    job->path = wanted;
    meshLoad = job;
    const lumetra::base::Status started =
        lumetra::base::Worker::StartDetached("mesh loader", [job] { RunMeshLoad(*job); });
    if (started) {
      LogInfo("[dense] mesh %s: reading", wanted.string().c_str());
    } else {
      LogThreadRefused("dense", "the reading of the mesh", started.message());
      meshLoad.reset();
    }
  }
  if (meshLoad && meshLoad->done.load()) {
    const std::shared_ptr<MeshLoad> job = std::move(meshLoad);
    meshLoad.reset();
    if (job->ok && renderer.SetMesh(job->mesh))
      LogInfo("[dense] mesh %s: %zu triangles", job->path.string().c_str(),
              static_cast<size_t>(renderer.IndexCount() / 3));
    else
      LogError("dense", "mesh %s: %s", job->path.string().c_str(),
               job->error.empty() ? "not uploaded" : job->error.c_str());
  }
  return renderer.IndexCount() > 0;
}

}  // namespace lumetra
