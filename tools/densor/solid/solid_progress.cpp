#include "tools/densor/solid/solid_progress.h"

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"

namespace lumetra::dense {

std::string SolidProgressJson(const SolidProgress& r) {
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
  return j.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool WriteSolidProgress(const std::filesystem::path& path, const SolidProgress& record) {
  return static_cast<bool>(base::WriteFileAtomic(path, SolidProgressJson(record)));
}

PreviewSink::PreviewSink(const std::filesystem::path& folder, int tiles, const std::atomic<bool>* enough)
    : path_(folder / "solid_progress.json"), enough_(enough), start_(std::chrono::steady_clock::now()) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.tiles = tiles;
  WriteLocked();
}

void PreviewSink::WriteLocked() {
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
  record_.steps.push_back({label, zncc, moveMm, seconds});
  if (record_.steps.size() > 400) record_.steps.erase(record_.steps.begin(), record_.steps.begin() + 100);
  WriteLocked();
}

void PreviewSink::TileDone(int tile, std::int64_t triangles, bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++record_.tilesDone;
  if (ok) record_.triangles += triangles;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  record_.steps.push_back({"tassello " + std::to_string(tile + 1) + " finito", 0, 0, seconds});
  if (record_.steps.size() > 400) record_.steps.erase(record_.steps.begin(), record_.steps.begin() + 100);
  WriteLocked();
}

void PreviewSink::Finish(const std::string& phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.phase = phase;
  WriteLocked();
}

}  // namespace lumetra::dense
