// solid_progress.json: what the solid build has done so far, rewritten whole
// after every change so that a reader in another process always finds a
// complete file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/densor/solid/solid_preview.h"
#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

struct SolidProgressStep {
  std::string label;
  double zncc = 0;
  double moveMm = 0;
  double seconds = 0;
};

struct SolidProgress {
  std::string phase = "tasselli";
  std::int32_t tilesDone = 0;
  std::int32_t tiles = 0;
  std::int32_t running = 0;
  std::int64_t triangles = 0;
  std::vector<SolidProgressStep> steps;  // oldest first, at most 400
  bool enough = false;
  double seconds = 0;
};

// The JSON text of the record (keys sorted, one space of indent per level).
std::string SolidProgressJson(const SolidProgress& record);
// Replaces the file at path atomically; false when it could not be written.
bool WriteSolidProgress(const std::filesystem::path& path, const SolidProgress& record);

// The solid build's progress record and its file in the output folder; every
// change is written at once. Thread-safe.
class PreviewSink {
 public:
  PreviewSink(const std::filesystem::path& folder, int tiles, const std::atomic<bool>* enough);
  void SetPhase(const std::string& phase);
  void SetTiles(int tiles);
  void SetRunning(int running);  // reaches the file with the next write
  void AddStep(const std::string& label, double zncc, double moveMm);
  void TileDone(int tile, std::int64_t triangles, bool ok);
  // As above, and the tile's preview ("solid_tiles/tile_NNN.ply", 1-based) is
  // written from the triangles whose centroid lies in rect (min x, min y,
  // max x, max y in scene coordinates; null for all).
  void TileDone(int tile, const SurfaceMesh& mesh, const double offset[3], const double* rect, bool ok);
  // Writes the tile's preview; false when nothing was written.
  bool WriteTilePly(int tile, const SurfaceMesh& mesh, const double offset[3], const double* rect);
  // A step of a tile ("tassello N: " + label), then its preview unless one
  // was written less than 15 seconds ago.
  void TileStep(int tile, const std::string& label, double zncc, double moveMm, const SurfaceMesh& mesh,
                const double offset[3], const double* rect);
  // The tile's preview, at most every 15 seconds unless forced; the time is
  // taken before the file is written. False when nothing was written.
  bool TilePreview(int tile, const SurfaceMesh& mesh, const double offset[3], const double* rect, bool force,
                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // Sets the final phase and removes the previews (solid_preview.png stays).
  void Finish(const std::string& phase);
  // The ground rectangle of the scene (min x, min y, max x, max y): from
  // then on every tile preview is also drawn into solid_preview.png.
  void SetExtent(const double rect[4]);

 private:
  void WriteLocked();
  void DrawPicture(const SurfaceMesh& mesh, const double offset[3], const double* rect);
  std::filesystem::path path_;
  std::filesystem::path tilesDir_;
  const std::atomic<bool>* enough_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  SolidProgress record_;
  std::map<int, std::chrono::steady_clock::time_point> lastPreview_;
  std::mutex pictureMutex_;  // the picture and its file
  std::filesystem::path picturePath_;
  SolidPreviewPicture picture_;
};

}  // namespace lumetra::dense
