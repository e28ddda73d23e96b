#pragma once
// The map's system of a project: while it is on, the drawing, the cursor and
// new points are in the old map's coordinates and heights, and the stereo
// shows the old map on the true ground. Kept for the project in
// aggiornamento_cartografia/sistema_carta.json, which names the map's
// correction file, and restored when the project's drawing opens again.
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "pg/mapupdate/map_system.h"

namespace lumetra {

std::filesystem::path MapSystemFilePath(const std::filesystem::path& projectFolder);

class ProjectMapSystem {
 public:
  // Switches the map's system on from a correction file, or off with an
  // empty path. projectFolder is empty when no project with a drawing is
  // open: nothing changes and the answer is false. status receives the text
  // for the status line (empty when there is none).
  bool Set(const std::filesystem::path& projectFolder, const std::string& correction, std::string& status);
  // Once per frame with the folder of the project whose drawing is open (empty
  // when none): a new folder drops the map's system and reloads the project's
  // own. True when the system changed, so the stereo gets the new one.
  bool Restore(const std::filesystem::path& currentFolder, std::string& status);

  bool On() const { return system != nullptr; }
  // The name of the folder that holds the correction file.
  std::string CorrectionFolderName() const;

  std::shared_ptr<const mapupdate::MapSystem> system;
  std::filesystem::path rememberedFolder;
  bool remembered = false;
};

// The conversions between world (true) and drawing (map) coordinates; the
// identity when system is null or off. The plan ones use only the plan part.
std::array<double, 2> WorldToDrawingXY(const ProjectMapSystem* system, double x, double y);
std::array<double, 2> DrawingToWorldPlan(const ProjectMapSystem* system, double x, double y);
std::array<double, 3> WorldToDrawingPoint(const ProjectMapSystem* system, double x, double y, double z);
std::array<double, 3> DrawingToWorldPoint(const ProjectMapSystem* system, double x, double y, double z);

}  // namespace lumetra
