/*
 * Locates the PROJ data beside the program, points PROJ at it once per process, and turns
 * coordinate system text into GDAL objects. RepairCrsWkt is a separate step that ReadCrsText does
 * not call.
 */
#include "pg/proj_data.h"

#include <ogr_spatialref.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <ogr_srs_api.h>

#include "base/program_path.h"

namespace lumetra::pg {

std::filesystem::path ProjFolder() {
  std::error_code ec;
  const std::filesystem::path exe = base::ProgramPath();
  std::filesystem::path folder = exe.empty() ? std::filesystem::current_path(ec) : exe.parent_path();
  return folder / "proj";
}

std::string ConfigureProjData() {
  static std::mutex mutex;
  static std::string cached;
  std::lock_guard lock(mutex);
  // Only success is remembered; after a miss the next call looks for the database again.
  if (!cached.empty()) return cached;
  const std::filesystem::path folder = ProjFolder();
  std::error_code ec;
  if (!std::filesystem::exists(folder / "proj.db", ec)) return {};
  cached = folder.string();
  const char* paths[] = {cached.c_str(), nullptr};
  OSRSetPROJSearchPaths(paths);
  setenv("PROJ_DATA", cached.c_str(), 1);
  setenv("PROJ_LIB", cached.c_str(), 1);
  return cached;
}

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement is never searched itself.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string RepairCrsWkt(const std::string& wkt) {
  std::string out = wkt;
  // The opening quote belongs to the pattern, so a name that already starts with Hotine is left
  // alone and a second repair changes nothing.
  ReplaceAll(out, "PROJECTION[\"Oblique_Mercator\"", "PROJECTION[\"Hotine_Oblique_Mercator_Azimuth_Center\"");
  ReplaceAll(out, "\"recitified_grid_angle\"", "\"rectified_grid_angle\"");
  return out;
}

bool ReadCrsText(const std::string& text, OGRSpatialReference& srs) {
  return !text.empty() &&
         srs.SetFromUserInput(text.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) == OGRERR_NONE;
}

}  // namespace lumetra::pg
