#pragma once
// What a satellite scene is, told from its names and the small metadata files
// around it: the mission (from the census of missions), product level and its
// geometry, bands, acquisition time, where its RPC lies, its rigorous model, and
// for a list of scenes the passes of one satellite and what is missing for
// stereo work. Images are never opened with a raster library here.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lumetra::importers {

struct SatelliteMission {
  std::string code;
  std::string name;
  std::string maker;
  double gsdMetres = 0;
  bool stereo = true;
  std::vector<std::string> nameKeys;
  std::vector<std::string> fileNamePatterns;
  std::string delivery;
};

// The 72 missions in census order.
const std::vector<SatelliteMission>& SatelliteCensus();
const SatelliteMission* FindMissionByCode(const std::string& code);
const SatelliteMission* FindMissionByName(const std::string& text);
const SatelliteMission* FindMissionInMetadata(const std::string& upperText, std::string& source);
const SatelliteMission* FindMissionByFileName(const std::string& upperName, std::string& pattern);

enum class Evidence : std::int32_t { None = 0, Name = 1, Metadata = 2 };
enum class LevelGeometry : std::int32_t { NotSaid = 0, SensorGeometry = 1, Projected = 2 };

struct SceneRecognition {
  std::filesystem::path path;
  std::string missionCode;
  Evidence evidence = Evidence::None;
  std::string level;
  LevelGeometry geometry = LevelGeometry::NotSaid;
  std::string bands;
  std::string acquired;
  std::string rpcSource;
  std::string rigorousModel;
  bool oneTile = false;
  std::vector<std::string> missingTiles;
  std::vector<std::filesystem::path> metadataFiles;
  std::vector<std::string> notes;
};

enum class ProblemKind : std::int32_t {
  NotRecognised = 0,
  NoStereoGeometry = 1,
  NoGeometricModel = 2,
  RigorousOnly = 3,
  TileMissing = 4,
};

struct RecognitionProblem {
  ProblemKind kind = ProblemKind::NotRecognised;
  std::int32_t scene = -1;
  std::string detail;
};

struct RecognitionReport {
  std::vector<SceneRecognition> scenes;
  std::vector<std::vector<std::int32_t>> passes;
  std::vector<RecognitionProblem> problems;
};

SceneRecognition RecognizeScene(const std::filesystem::path& image, const std::string& rpcSource);
// rpcSources may be shorter than images; an empty entry means none given.
RecognitionReport RecognizeFolder(const std::vector<std::filesystem::path>& images,
                                  const std::vector<std::string>& rpcSources);
std::vector<std::string> RecognitionReportText(const RecognitionReport& report);
std::string RecognitionProblemText(const RecognitionReport& report, const RecognitionProblem& problem);
// Mission names of the scenes, sorted, joined with " + "; "Satellite" when none.
std::string MissionsLabel(const std::vector<SceneRecognition>& scenes);

// Probes and text values.
class FolderCache {
 public:
  const std::vector<std::filesystem::path>& Files(const std::filesystem::path& folder);
  const std::vector<std::filesystem::path>& Subfolders(const std::filesystem::path& folder);
  const std::string& MetadataText(const std::filesystem::path& file);

 private:
  std::map<std::string, std::vector<std::filesystem::path>> files_, folders_;
  std::map<std::string, std::string> texts_;
};

struct TiffProbe {
  bool isTiff = false;
  bool hasRpcTag = false;
  std::int32_t samplesPerPixel = 0;
};
TiffProbe ProbeTiff(const std::filesystem::path& path);
bool NitfHasRpc(const std::filesystem::path& path);
std::filesystem::path FindRpcBeside(const std::filesystem::path& image);

struct AcquisitionTime {
  double seconds = 0;
  bool valid = false;
};
AcquisitionTime ParseAcquisitionTime(const std::string& text);
std::string AcquisitionTimeFromText(const std::string& upperText);
std::string BandsFromText(const std::string& upperText);
LevelGeometry LevelGeometryOf(const std::string& level);
std::string LevelFromName(const std::string& upperName);
void BandsAndLevelFromName(const std::string& upperName, SceneRecognition& scene);
std::string TileSceneKey(const std::string& upperStem, bool* oneTile = nullptr);
std::string KeyValueFromText(const std::string& upperText, const std::string& key);
std::string FirstKeyValue(const std::string& upperText, const std::vector<std::string>& keys);
std::string XmlElementText(const std::string& text, const std::string& key);
std::string TrimValue(std::string text);
// Byte for byte, case included; true for an empty prefix.
bool StartsWith(const std::string& text, const std::string& prefix);
std::string UpperAlnum(const std::string& text);

}  // namespace lumetra::importers
