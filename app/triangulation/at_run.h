#pragma once
// The triangulation as the window program asks for it and follows it: the
// settings of a run and trianor's command line, the progress lines turned
// into five steps, and the run's summary read back.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::triangulation {

struct AtSettings {
  std::string images;
  std::string outFolder;
  std::int32_t gnssSource = 0;  // 0 EXIF, 1 GNSS file
  std::string gnssFile;
  std::string gnssCrs = "EPSG:4326";
  std::int32_t gnssHeights = -1;  // -1 not said, 0 above the sea, 1 ellipsoidal
  float sigmaH = 3.0f;
  float sigmaV = 5.0f;
  bool estimateWeights = true;
  std::int32_t crsMode = 0;  // 0 automatic UTM, 1 epsg
  std::int32_t epsg = 25832;
  std::string gcpFile;
  std::string gcpMeasures;
  std::string lastResultCrs;
  std::int32_t maxSize = 0;
  std::int32_t maxFeatures = 10000;
  std::int32_t neighbours = 20;
  bool selfCalibration = true;
  bool ignoreGnss = false;
  bool subfolders = false;
  std::int32_t subfolderCount = 0;
  std::int32_t cameraMode = 0;  // 0 EXIF, 1 calibration file, 2 typed
  std::string cameraFile;
  bool freeCalibrated = false;
  float focalMm = 0;
  float pixelUm = 0;
  bool noDistortion = false;
  bool rollingShutter = false;
  std::int32_t gnssStrips = 0;  // 0 none, 1 offset, 2 offset and drift
  bool gnssOpk = false;
  bool boresight = false;
  std::array<float, 3> leverArm{};
  bool estimateLever = false;
  bool refraction = false;
  bool deepRecovery = false;
  bool crossValidation = false;
  bool gcpRule = true;
  std::vector<std::string> excluded;
  std::vector<std::string> extraArguments;
};

// Where a run writes and how it is named.
struct RunPlace {
  std::filesystem::path atFolder;
  std::filesystem::path cancelFile;
  std::filesystem::path projectFolder;  // empty outside a project
  std::string title;
  std::string language;
};

// The limits of the Advanced section brought into what trianor can use: an
// image size of 0 or less means the full size (0), any other 800..20000 px;
// 500..100000 points per image; 4..100 neighbours.
void ClampRunLimits(AtSettings& s);

// trianor's arguments (without the program), in the order trianor documents.
std::vector<std::string> TrianorArguments(const AtSettings& s, const RunPlace& place);

// "at_settings.json": the settings of the run, two-space indented, keys
// sorted; positionsFromGeoref adds "gnssFrom": "georef" (the starting
// positions come from the images' own georeferencing).
std::string SettingsJson(const AtSettings& s, bool positionsFromGeoref = false);

// The groups of the last run's settings that are read only when the file
// names them: the camera ("cameraMode") and the subfolders. The reading
// reached "subfolders" (the images folder is scanned before the choice is
// taken), and its value was read (subfoldersRead).
struct SavedSettingsGroups {
  bool camera = false;
  bool subfolders = false;
  bool subfoldersRead = false;
};

// The settings of the last run read back into `s` (missing keys give their
// defaults; a wrong type, or a number beyond its field's range, ends the
// reading there). False when the file does not open or parse; `groups`, when
// given, says which optional groups were read.
bool ReadSettingsJson(const std::filesystem::path& path, AtSettings& s, SavedSettingsGroups* groups = nullptr);
// "at_settings.json" of the latest triangulation of the project's current
// block (the greatest orientation name), or an empty path.
std::filesystem::path LatestAtSettingsPath(const std::filesystem::path& project);

// The images measured on at least two images in a "gcp_measures.txt"
// (name, image, x, y per line; "#" comments).
int CountMeasuredGroundPoints(const std::filesystem::path& measures);

// Progress keys and the five steps of a run.
int AtPhaseIndex(const std::string& key);
// The translation key of a progress key's name ("lmtr.at.phase.<key>",
// "lmtr.at.phase.start" for none); empty for an unknown key.
std::string AtPhaseNameKey(const std::string& key);

struct ProgressLine {
  std::string key;
  int done = 0;
  int total = 0;
  std::string text;
};
// A "PROGRESS key done total text" line; empty for any other line or one
// with fewer than three values.
std::optional<ProgressLine> ParseProgressLine(const std::string& line);

using Clock = std::chrono::steady_clock;

// The run as the window follows it.
struct RunFollow {
  std::string phaseKey;
  std::string phaseText;
  int done = 0;
  int total = 0;
  Clock::time_point runStart{};
  Clock::time_point keyStart{};
  Clock::time_point lastProgress{};
  int uiPhase = 0;
  Clock::time_point uiPhaseStart{};
  std::array<double, 6> phaseSeconds{-1, -1, -1, -1, -1, -1};
  std::deque<std::string> lastLines;  // at most 12

  void Reset(Clock::time_point now);
  // One output line of trianor; `now` the frame's clock.
  void Take(const std::string& line, Clock::time_point now);
};

// The share of the progress bar and the seconds left in the phase (negative
// when unknown), as the running window shows them.
double ProgressShare(const RunFollow& f, Clock::time_point now, double* secondsLeft);

// "%.0f s" under a minute, else "%d:%02d min".
std::string FormatDuration(double seconds);

struct GroundAccuracy {
  int pointCount = 0;
  double planM = 0;
  double heightM = 0;
};

struct AtReason {
  std::string code;
  std::string detail;
  int severity = 0;
  double value = 0;
  double limit = 0;
};

// What the window reads of trianor's "summary.json".
struct AtResult {
  bool ok = false;  // "ok" true and exit code 0
  int exitCode = -1;
  std::string message;
  int orthophotos = 0;
  double orthoPixelM = 0;
  double orthoOverlap = 0;
  std::string orthoCrs;
  int images = 0;
  int oriented = 0;
  int recovered = 0;
  int recoveredAlone = 0;
  bool deepRecoveryUsed = false;
  int leftOutGnss = 0;
  std::vector<std::string> leftOutLabels;
  double adjustSeconds = 0;
  GroundAccuracy control, check, crossValidation;
  int cameras = 0;
  std::int64_t points = 0;
  double sigma0 = 0;
  double rmsPx = 0;
  double gsdM = 0;
  std::string crs;
  std::string verdict;
  std::vector<AtReason> reasons;
};

// Reads the run's summary (exit code 3: cancelled, whatever it says). An
// unreadable summary gives the message "summary.json not readable (exit N)".
AtResult ReadAtResult(const std::filesystem::path& summaryJson, int exitCode);

// "at_images.json" in the project's dataset folder.
std::filesystem::path AtImagesJsonPath(const std::filesystem::path& project);
// The images folder of the project's last triangulation: the "images" of its
// latest "at_settings.json", else of "at_images.json"; empty when neither names one.
std::filesystem::path ReadAtImagesFolder(const std::filesystem::path& project);
// Writes "at_images.json"; nothing when the project or the folder is empty.
bool WriteAtImagesFolder(const std::filesystem::path& project, const std::string& images);

}  // namespace lumetra::triangulation
