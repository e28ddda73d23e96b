// The options of one triangulation run, filled once from the command line and
// then only read, and the parser of the command line.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::at {

// The calibrated camera of --camera.
struct CameraPrior {
  int widthPx = 0;
  int heightPx = 0;
  double focalPx = 0;
  double ppx = 0;
  double ppy = 0;
  double pixelSizeMm = 0;
};

// What a run's feature stage may hold at once by default: a workstation
// shared with other work keeps the rest. Four 10-megapixel photographs fit in
// it at once, their detector on tiles.
inline constexpr double kFeatureMemoryBudget = 2e9;

struct FeatureOptions {
  int maxSize = 0;  // longest image side in pixels, 0: no limit
  int maxFeatures = 10000;
  int threads = 0;
  int grid = 0;
  int gridFeatures = 0;
  std::filesystem::path cacheFolder;  // empty: <out>/cache/features
  // The most the scale pyramids of the images in work may take together, in
  // bytes, whatever the thread count and the free memory; an image whose
  // estimate is larger still runs, alone. 0: only the free memory limits them.
  double memoryBudget = kFeatureMemoryBudget;
};

struct PairMatchOptions {
  int neighbours = 20;
  int retrievalNeighbours = 12;
  int retrievalNeighboursGnss = 6;
  int retrievalAllLimit = 5000;
  int sequenceNeighbours = 8;
  int retrievalFeatures = 500;
  float ratio = 0.8f;
  double thresholdPx = 4.0;
  int minInliers = 30;
  int threads = 0;
  std::filesystem::path cacheFolder;  // empty: <out>/cache/matches
};

struct InitOptions {
  int mode = 0;  // 0 automatic, 1 GNSS, 2 incremental
  double maxPairRotationDeg = 5.0;
  double maxAlignmentDeg = 15.0;
  double minTriangulationDeg = 1.5;
  double minSeedParallaxDeg = 4.0;
  int minImagePoints = 30;
  int minImagePointsLate = 15;
  double tolerancePx = 4.0;
  double adjustGrowth = 1.3;
  int tiePointsPerImage = 300;
  bool distortion = true;
  bool separateGroups = true;
  double lineFactor = 3.0;
  int threads = 0;
};

struct RecoveryOptions {
  int neighbours = 8;
  double startRadiusPx = 250.0;
  double finalRadiusPx = 12.0;
  float ratio = 0.85f;
  int minTiePoints = 25;
  double minInlierFraction = 0.25;
  double resectionPx = 4.0;
  int minGroundPoints = 4;
  int minGroundPointsAlone = 5;
  double maxGroundPointsPx = 10.0;
  int rounds = 5;
  bool groups = true;
  bool rotationAtCentre = true;
};

// GNSS strip modes.
enum StripMode { kStripsNone = 0, kStripsOffset = 1, kStripsDrift = 2, kStripsBlock = 3, kStripsAuto = 4 };

struct AtOptions {
  std::filesystem::path imagesDir;
  std::filesystem::path gnssFile;
  std::string gnssCrs = "EPSG:4326";
  std::array<double, 3> gnssSigma = {3.0, 3.0, 5.0};
  bool gnssEllipsoidal = false;
  bool gnssOpk = false;
  std::array<double, 3> imuSigmaDeg = {0.1, 0.1, 0.1};
  double focalPx = 0;
  std::optional<CameraPrior> cameraPrior;
  bool cameraByFolder = false;
  std::filesystem::path ecwCacheDir;
  std::filesystem::path excludeFile;
  std::string crs;
  std::filesystem::path gcpFile;
  std::filesystem::path gcpMeasuresFile;
  FeatureOptions features;
  PairMatchOptions matching;
  InitOptions init;
  double sigmaPx = 1.0;
  bool adaptiveWeights = true;
  bool selfCalibration = true;
  bool freeCalibratedCamera = false;
  bool distortion = true;
  bool noGnss = false;
  std::array<double, 3> leverArm = {0, 0, 0};
  std::array<double, 3> leverSigma = {0, 0, 0};
  double boresightSigmaDeg = 0;
  bool useImu = true;
  int gnssStrips = kStripsAuto;
  double stripOffsetSigma = 1.0;
  double stripDriftSigma = 0.5;
  bool rollingShutterAll = false;
  std::vector<int> rollingShutterCameras;
  double rsSigmaM = 1.0;
  double rsSigmaDeg = 0.1;
  bool refraction = false;
  bool recover = true;
  RecoveryOptions recovery;
  bool deepRecovery = false;
  bool crossValidation = false;
  bool controlRules = true;
  double controlSigma = 0.001;
  bool nadirRule = true;
  std::string heldCalibrationFile;
  bool gnssShapeOnly = false;
  bool radialTable = true;
  std::vector<std::string> testLeaveOut;
  int threads = 0;
  std::filesystem::path outDir;
  std::string title;
  std::string lang = "it";
};

// What the command line asks for.
enum class CommandMode { Run, Help, Version, SiftBias, SelfTest, UsageError, CameraError };

struct CommandLine {
  CommandMode mode = CommandMode::Run;
  AtOptions options;
  std::filesystem::path cancelFile;  // empty: the run cannot be cancelled
  int selfTestSeed = 1;
  std::string selfTestName = "all";
  // CameraError: the line to print (ends in a line feed); UsageError: what
  // was wrong with a number (its option and range), or empty.
  std::string message;
};

// The thirteen usage lines, each ending in a line feed.
const std::string& UsageText();

// Parses the arguments after the program name (UTF-8, compared byte by byte).
// An empty list, an unknown word, a missing or malformed value, a missing
// --images or --out and --gcp without --gcp-measures give UsageError; a
// --camera file the reader refuses gives CameraError with its message.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace lumetra::at
