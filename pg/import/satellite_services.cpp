/*
 * Adapts satellite scene recognition and block reading to the callbacks that photoimport accepts,
 * translating between the record types of the two sides. InstallSatelliteServices registers the
 * adapters in three groups: the summary recognizer, the probe services and the dataset reader.
 * Both recognition adapters run RecognizeFolder and keep different parts of its report. The
 * adapters keep no state between calls, so results depend on the arguments and on what the called
 * functions read.
 */
#include "pg/import/satellite_services.h"

#include <algorithm>

#include "pg/import/read_dataset.h"
#include "pg/import/rpc_sidecar.h"
#include "pg/import/satellite_alignment.h"
#include "pg/import/satellite_probe.h"
#include "pg/import/satellite_scene.h"
#include "pg/import/scene_recognition.h"
#include "pg/import/sensor_library.h"
#include "pg/import/summarize_block.h"
#include "pg/import/text_format.h"
#include "project/layout.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

photoimport::SummarySceneReport SummaryRecognition(const std::vector<std::string>& paths) {
  std::vector<fs::path> files;
  // Paths arrive as UTF-8; u8path decodes them explicitly, because on Windows a plain narrow
  // string would be read in the system code page and break accented names.
  for (const std::string& p : paths) files.push_back(fs::u8path(p));
  const RecognitionReport report = RecognizeFolder(files, {});
  photoimport::SummarySceneReport out;
  for (const SceneRecognition& s : report.scenes) {
    photoimport::SummarySceneRecord r;
    // A code with no table row still yields a record; only inSensorTable and the two names keep
    // their defaults.
    if (const SatelliteMission* row = FindMissionByCode(s.missionCode)) {
      r.inSensorTable = true;
      r.sensorName = row->name;
      r.operatorName = row->maker;
    }
    r.nameOnly = s.evidence == Evidence::Name;
    r.level = s.level;
    r.hasRpc = !s.rpcSource.empty();
    r.hasRigorous = !s.rigorousModel.empty();
    r.geometryKind = static_cast<int>(s.geometry);
    r.acquisitionTime = s.acquired;
    out.scenes.push_back(std::move(r));
  }
  // Keeps sizes but not membership: passes with 3 and 2 entries become {3, 2}.
  for (const auto& pass : report.passes) out.passGroupSizes.push_back(static_cast<std::int32_t>(pass.size()));
  return out;
}

// Unlike the summary adapter, forwards the caller's sources and reduces the passes to a count, so
// passes with 3 and 2 entries give 2.
photoimport::SatelliteFolderReport ProbeRecognition(const std::vector<fs::path>& files,
                                                    const std::vector<std::string>& sources) {
  const RecognitionReport report = RecognizeFolder(files, sources);
  photoimport::SatelliteFolderReport out;
  for (const SceneRecognition& s : report.scenes) {
    photoimport::SatelliteSceneInfo info;
    info.file = s.path;
    info.satelliteKey = s.missionCode;
    info.rigorousForm = s.rigorousModel;
    info.tile = s.oneTile;
    info.missingFiles = s.missingTiles;
    out.scenes.push_back(std::move(info));
  }
  out.passGroups = static_cast<std::int32_t>(report.passes.size());
  return out;
}

// Wraps each key in a temporary SceneRecognition, since MissionsLabel works on those. Only
// missionCode is filled, so the label cannot draw on other fields; order and repeated keys are
// passed on unchanged.
std::string SensorLabelOf(const std::vector<photoimport::SatelliteSceneInfo>& scenes) {
  std::vector<SceneRecognition> records;
  for (const photoimport::SatelliteSceneInfo& s : scenes) {
    SceneRecognition r;
    r.missionCode = s.satelliteKey;
    records.push_back(std::move(r));
  }
  return MissionsLabel(records);
}

std::optional<pg::PhotoBlock> ReadSatelliteDataset(const photoimport::DatasetImportRequest& request,
                                                   const photoimport::ReadLog& log,
                                                   const photoimport::ReadProgress& progress, std::string* error) {
  SatelliteReadOptions options;
  options.joinedImageFolder = JoinedImageFolder(request.projectFolder);
  options.describeOnly = request.describeOnly;
  if (progress) options.progress = progress;
  // Holds log by reference, so this callback must not be kept beyond the current call. A failed
  // measurement is logged and returned as nullopt, leaving error untouched.
  options.measureTerrain = [&log](const pg::PhotoBlock& block) -> std::optional<double> {
    std::string reason;
    const auto terrain = EstimateSatelliteTerrainHeight(block, &reason, log);
    if (!terrain) {
      if (log) log("satellite terrain not measured: " + reason);
      return std::nullopt;
    }
    if (log)
      log(photoimport::FormatText("satellite terrain: Z %.1f m (NMAD %.1f m, %d matches)", terrain->height,
                                  terrain->nmad, terrain->matches));
    return terrain->height;
  };
  SatelliteReadReport report;
  // Any heights value other than kHeightsEllipsoidal passes true here.
  auto block = ReadSatelliteBlock(request.primaryPath, request.crs, request.heights != photoimport::kHeightsEllipsoidal,
                                  &report, error, options);
  // Runs before the result is examined, so skipped items reach the log even when no block comes
  // back.
  if (log) {
    for (const std::string& s : report.skipped) log("skipped " + s);
    for (const std::string& line : report.lines) log("satellite " + line);
  }
  return block;
}

}  // namespace

// An empty project gives an empty path, before ProjectLayout is consulted.
fs::path JoinedImageFolder(const fs::path& project) {
  if (project.empty()) return {};
  return project::ProjectLayout::CurrentBlockFolder(project) / "immagini_satellite";
}

void InstallSatelliteServices() {
  photoimport::SetSatelliteSceneRecognizer(SummaryRecognition);
  photoimport::SatelliteProbeServices services;
  services.recognizeFolder = ProbeRecognition;
  services.findRpcSidecar = [](const fs::path& image) { return FindRpcSidecar(image); };
  services.sensorLabel = SensorLabelOf;
  // Keeps three answers apart: true or false from the mission's row, and nullopt for a key with no
  // row.
  services.sensorTakesStereo = [](const std::string& key) -> std::optional<bool> {
    if (const SatelliteMission* row = FindMissionByCode(key)) return row->stereo;
    return std::nullopt;
  };
  // Moves the struct away, so every service has to be assigned above this call.
  photoimport::SetSatelliteProbeServices(std::move(services));
  photoimport::SetSatelliteBlockReader(ReadSatelliteDataset);
}

}  // namespace lumetra::importers
