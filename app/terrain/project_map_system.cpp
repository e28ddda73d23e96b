/*
 * Switches a project's map system on and off, keeps the choice in a small JSON file in the project
 * and converts points between world and drawing. Set loads a correction and writes the file;
 * Restore reads it back when the project folder changes. Both replace the shared system pointer,
 * which the free conversion functions read and treat as the identity when it is null.
 */
#include "app/terrain/project_map_system.h"

#include <sys/stat.h>

#include <fstream>
#include "base/json.h"
#include <sstream>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "base/atomic_file.h"
#include "base/read_file.h"

namespace lumetra {

namespace fs = std::filesystem;

// Set writes and removes this file and Restore reads it, so the path is built in one place.
fs::path MapSystemFilePath(const fs::path& projectFolder) {
  return projectFolder / "aggiornamento_cartografia" / "sistema_carta.json";
}

// For .../mappa2/correction.json this gives "mappa2".
std::string ProjectMapSystem::CorrectionFolderName() const {
  if (!system) return {};
  return fs::path(system->sourcePath).parent_path().filename().string();
}

// The correction is loaded into a new object first, so a file that fails to load leaves the system
// in use as it was.
bool ProjectMapSystem::Set(const fs::path& projectFolder, const std::string& correction, std::string& status) {
  status.clear();
  if (projectFolder.empty()) return false;
  std::error_code ec;
  if (correction.empty()) {
    system.reset();
    // The error code keeps a failed removal from throwing; a file that was not there is no error.
    fs::remove(MapSystemFilePath(projectFolder), ec);
    LogInfo("[mapupdate] map system off");
    status = Translate("lmtr.mapupd.mapsys_off_done");
    return true;
  }
  auto fresh = std::make_shared<mapupdate::MapSystem>();
  std::string reason;
  if (!fresh->Load(correction, &reason)) {
    LogError("mapupdate", "map system: %s (%s)", correction.c_str(), reason.c_str());
    status = TranslateFormat("lmtr.mapupd.mapsys_err", reason.c_str());
    return false;
  }
  // Relative to the project whenever the two share a file system, so the
  // project, or the project with its maps beside it, may move; a file on
  // another file system (another disk, a stick, a share) keeps its absolute path.
  std::string stored = fs::absolute(correction, ec).string();
  if (ec) stored = correction;
  std::error_code e1, e2;
  // Canonical paths have their links resolved, so the relative path is taken between the real
  // places of the two.
  const fs::path file = fs::canonical(correction, e1), folder = fs::canonical(projectFolder, e2);
  struct stat fileStat {}, folderStat {};
  if (!e1 && !e2 && ::stat(file.c_str(), &fileStat) == 0 && ::stat(folder.c_str(), &folderStat) == 0 &&
      fileStat.st_dev == folderStat.st_dev) {
    // With the project in /d/progetto, /d/altrove/mappa2/correction.json becomes
    // ../altrove/mappa2/correction.json.
    const fs::path rel = file.lexically_relative(folder);
    if (!rel.empty()) stored = rel.generic_string();
  }
  nlohmann::json j;
  j["correction"] = stored;
  j["format"] = "lumetra-map-system";
  const fs::path target = MapSystemFilePath(projectFolder);
  fs::create_directories(target.parent_path(), ec);
  const base::Status written = base::WriteFileAtomic(target, j.dump(2));
  // A failed write is logged and the system still goes on for this session.
  if (!written.ok()) LogInfo("[mapupdate] map system file not written: %s", written.message().c_str());
  system = std::move(fresh);
  const mapupdate::MapCorrection& c = system->correction;
  LogInfo("[mapupdate] map system on: %s (%s; plan %s)", correction.c_str(), c.height.label.c_str(),
          c.plan.valid ? c.plan.kind.c_str() : "none");
  status = TranslateFormat("lmtr.mapupd.mapsys_on_done", CorrectionFolderName().c_str());
  return true;
}

// Set does not touch the remembered folder, so the next call with the same folder returns early
// and leaves what Set chose in place.
bool ProjectMapSystem::Restore(const fs::path& currentFolder, std::string& status) {
  status.clear();
  if (remembered && currentFolder == rememberedFolder) return false;
  // Remembered before anything is read, so a project whose file fails is not tried again on the
  // next frame.
  remembered = true;
  rememberedFolder = currentFolder;
  system.reset();
  if (currentFolder.empty()) return true;
  const fs::path file = MapSystemFilePath(currentFolder);
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;
  std::string correction;
  try {
    lumetra::base::Result<std::string> text = lumetra::base::ReadFile(file);
    if (!text) throw std::runtime_error("cannot open");
    const nlohmann::json j = nlohmann::json::parse(*text);
    if (j.contains("correction") && j["correction"].is_string()) correction = j["correction"].get<std::string>();
  } catch (const std::exception& e) {
    LogError("mapupdate", "map system: %s not readable (%s)", file.string().c_str(), e.what());
    return true;
  }
  // A relative entry counts from the folder the project is in now, which is what lets a moved
  // project find its correction.
  const fs::path path = fs::path(correction).is_absolute() ? fs::path(correction) : currentFolder / correction;
  auto fresh = std::make_shared<mapupdate::MapSystem>();
  std::string reason;
  if (!fresh->Load(path.string(), &reason)) {
    LogError("mapupdate", "map system: %s (%s)", path.string().c_str(), reason.c_str());
    status = TranslateFormat("lmtr.mapupd.mapsys_err", reason.c_str());
    return true;
  }
  system = std::move(fresh);
  LogInfo("[mapupdate] map system on (project): %s", path.string().c_str());
  return true;
}

// The plan's Forward leads from the map to the world, so the way into the drawing is its Inverse.
std::array<double, 2> WorldToDrawingXY(const ProjectMapSystem* m, double x, double y) {
  if (!m || !m->system || !m->system->correction.plan.valid) return {x, y};
  return m->system->correction.plan.Inverse(x, y);
}

std::array<double, 2> DrawingToWorldPlan(const ProjectMapSystem* m, double x, double y) {
  if (!m || !m->system || !m->system->correction.plan.valid) return {x, y};
  return m->system->correction.plan.Forward(x, y);
}

// The coordinates are taken by value and changed in place by WorldToMap; with no system they come
// back as given.
std::array<double, 3> WorldToDrawingPoint(const ProjectMapSystem* m, double x, double y, double z) {
  if (m && m->system) m->system->WorldToMap(x, y, z);
  return {x, y, z};
}

std::array<double, 3> DrawingToWorldPoint(const ProjectMapSystem* m, double x, double y, double z) {
  if (m && m->system) m->system->MapToWorld(x, y, z);
  return {x, y, z};
}

}  // namespace lumetra
