/*
 * Keeps the progress record of a build made in tiles and publishes it as a JSON file, together
 * with a PLY preview per tile and one picture of the whole scene. Each report changes the record
 * under one mutex, and most rewrite the file before releasing it. Meshes go on to the tile file
 * and then to the picture, which has a mutex of its own; the two are not held together, so slow
 * drawing does not block reports. Finish belongs after the last tile call, since it deletes the
 * folder the tile files are written to.
 */
#include "tools/densor/solid/solid_progress.h"

#include <array>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/json.h"

#include "base/atomic_file.h"

namespace lumetra::dense {

std::string SolidProgressJson(const SolidProgress& r) {
  // An ordered_json keeps the order of insertion, so the sorted keys come from the order of these
  // statements. A new key has to be put in at its alphabetical place.
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const SolidProgressStep& s : r.steps) {
    steps.push_back({{"label", s.label}, {"moveMm", s.moveMm}, {"seconds", s.seconds}, {"zncc", s.zncc}});
  }
  nlohmann::ordered_json j;
  j["enough"] = r.enough;
  j["phase"] = r.phase;
  j["running"] = r.running;
  j["seconds"] = r.seconds;
  j["steps"] = steps;
  j["tiles"] = r.tiles;
  j["tilesDone"] = r.tilesDone;
  j["triangles"] = r.triangles;
  // The replace handler turns invalid UTF-8 in a label into a replacement character, where the
  // default handler would throw.
  return j.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool WriteSolidProgress(const std::filesystem::path& path, const SolidProgress& record) {
  return static_cast<bool>(base::WriteFileAtomic(path, SolidProgressJson(record)));
}

PreviewSink::PreviewSink(const std::filesystem::path& folder, int tiles, const std::atomic<bool>* enough)
    : path_(folder / "solid_progress.json"),
      tilesDir_(folder / "solid_tiles"),
      enough_(enough),
      start_(std::chrono::steady_clock::now()),
      picturePath_(folder / kSolidPreviewName) {
  std::error_code ec;
  // Tile files left by an earlier run are removed first. Errors go to ec and are ignored, so a
  // folder that cannot be made does not stop the build.
  std::filesystem::remove_all(tilesDir_, ec);
  std::filesystem::create_directories(tilesDir_, ec);
  std::lock_guard<std::mutex> lock(mutex_);
  record_.tiles = tiles;
  // Writing at once gives readers a file before the first step is reported.
  WriteLocked();
}

// The caller must hold mutex_. The flag and the elapsed time are refreshed only here, so the file
// shows them as of its last write.
void PreviewSink::WriteLocked() {
  // Relaxed order is enough because no other data is read on the strength of the flag. A null
  // pointer counts as false; otherwise the flag must outlive the sink.
  record_.enough = enough_ && enough_->load(std::memory_order_relaxed);
  record_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  (void)WriteSolidProgress(path_, record_);  // a failed write leaves the last file; the build goes on
}

void PreviewSink::SetPhase(const std::string& phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.phase = phase;
  WriteLocked();
}

void PreviewSink::SetTiles(int tiles) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.tiles = tiles;
  WriteLocked();
}

void PreviewSink::SetRunning(int running) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.running = running;
}

void PreviewSink::AddStep(const std::string& label, double zncc, double moveMm) {
  std::lock_guard<std::mutex> lock(mutex_);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The values follow the order of the struct's fields, which differs from the key order in the
  // JSON.
  record_.steps.push_back({label, zncc, moveMm, seconds});
  // Dropping a block of 100 leaves 301 steps after the 401st, so the remaining ones are shifted
  // once per hundred steps and not at each new one.
  if (record_.steps.size() > 400) record_.steps.erase(record_.steps.begin(), record_.steps.begin() + 100);
  WriteLocked();
}

void PreviewSink::TileDone(int tile, std::int64_t triangles, bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed tile counts as done, so the count can still reach the total, but its triangles are
  // left out.
  ++record_.tilesDone;
  if (ok) record_.triangles += triangles;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  record_.steps.push_back({"tassello " + std::to_string(tile + 1) + " finito", 0, 0, seconds});
  if (record_.steps.size() > 400) record_.steps.erase(record_.steps.begin(), record_.steps.begin() + 100);
  WriteLocked();
}

void PreviewSink::TileDone(int tile, const SurfaceMesh& mesh, const double offset[3], const double* rect, bool ok) {
  // The count covers the whole mesh, including triangles outside rect that the preview leaves out.
  // The record's lock is released again before the slower file work below.
  TileDone(tile, static_cast<std::int64_t>(mesh.triangles.size()), ok);
  if (ok && !mesh.triangles.empty()) {
    WriteTilePly(tile, mesh, offset, rect);
    DrawPicture(mesh, offset, rect);
  }
}

void PreviewSink::SetExtent(const double rect[4]) {
  std::lock_guard<std::mutex> lock(pictureMutex_);
  // A new extent starts an empty picture; what was drawn before is dropped.
  picture_ = SolidPreviewPicture(rect);
}

void PreviewSink::DrawPicture(const SurfaceMesh& mesh, const double offset[3], const double* rect) {
  std::lock_guard<std::mutex> lock(pictureMutex_);
  // Until SetExtent has given a usable rectangle the picture has no cells, and no file is written.
  if (picture_.empty()) return;
  picture_.Draw(mesh, offset, rect);
  (void)picture_.Write(picturePath_, nullptr);  // a failed write leaves the last picture; the build goes on
}

bool PreviewSink::WriteTilePly(int tile, const SurfaceMesh& mesh, const double offset[3], const double* rect) {
  SurfaceMesh part;
  // Maps each old vertex index to its new one, with -1 for not yet used, so the part holds only
  // vertices its triangles need and shares them.
  std::vector<std::int32_t> renumber(mesh.vertices.size(), -1);
  // Colours are used only if there is one per vertex; otherwise the part becomes an even grey.
  const bool colours = mesh.colours.size() == mesh.vertices.size();
  for (const auto& t : mesh.triangles) {
    bool valid = true;
    for (std::int32_t v : t) valid = valid && v >= 0 && static_cast<size_t>(v) < mesh.vertices.size();
    if (!valid) continue;
    if (rect) {
      const base::Vec3 c = (1.0 / 3) * (mesh.vertices[static_cast<size_t>(t[0])] + mesh.vertices[static_cast<size_t>(t[1])] +
                                        mesh.vertices[static_cast<size_t>(t[2])]);
      const double x = c.x + offset[0], y = c.y + offset[1];
      // Min is included and max excluded, so where tiles meet, a centroid on the edge goes to one
      // of them. The negated form also rejects a NaN centroid.
      if (!(rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3])) continue;
    }
    std::array<std::int32_t, 3> out{};
    for (int k = 0; k < 3; ++k) {
      const auto v = static_cast<size_t>(t[static_cast<size_t>(k)]);
      if (renumber[v] < 0) {
        renumber[v] = static_cast<std::int32_t>(part.vertices.size());
        part.vertices.push_back(mesh.vertices[v]);
        part.colours.push_back(colours ? mesh.colours[v] : Rgb8{200, 200, 200});
      }
      out[static_cast<size_t>(k)] = renumber[v];
    }
    part.triangles.push_back(out);
  }
  if (part.triangles.empty()) return false;
  char name[32];
  std::snprintf(name, sizeof name, "tile_%03d.ply", tile + 1);
  const std::filesystem::path target = tilesDir_ / name;
  // The temporary file lies in the same folder, so the rename puts a complete file in place and a
  // reader does not meet a half-written one.
  const std::string temp = target.string() + ".tmp";
  std::string error;
  if (!WriteSurfacePly(temp, part, offset, &error)) return false;
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  return !ec;
}

void PreviewSink::TileStep(int tile, const std::string& label, double zncc, double moveMm, const SurfaceMesh& mesh,
                           const double offset[3], const double* rect) {
  AddStep("tassello " + std::to_string(tile + 1) + ": " + label, zncc, moveMm);
  TilePreview(tile, mesh, offset, rect, false);
}

bool PreviewSink::TilePreview(int tile, const SurfaceMesh& mesh, const double offset[3], const double* rect, bool force,
                              std::chrono::steady_clock::time_point now) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = lastPreview_.find(tile);
    if (!force && it != lastPreview_.end() && now - it->second < std::chrono::seconds(15)) return false;
    // Forced previews and those of an empty mesh restart the interval too. A refused call does
    // not, so frequent calls cannot put off the next preview for ever.
    lastPreview_[tile] = now;
  }
  if (mesh.triangles.empty()) return false;
  const bool written = WriteTilePly(tile, mesh, offset, rect);
  // The picture is drawn even if the tile file failed; the result speaks only of the tile file.
  DrawPicture(mesh, offset, rect);
  return written;
}

void PreviewSink::Finish(const std::string& phase) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.phase = phase;
    WriteLocked();
  }
  std::error_code ec;
  // Errors, such as a folder that was never made, are ignored here as in the constructor.
  std::filesystem::remove_all(tilesDir_, ec);
}

}  // namespace lumetra::dense
