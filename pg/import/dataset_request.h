#pragma once
// What one import of a photogrammetric dataset asks for, how it reports while
// it runs, and what it leaves behind. Filled by the photo import dialog and by
// the dataset recognition; read by the import pipeline and the dataset readers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::photoimport {

enum class ImportPhase : std::int32_t {
  Reading = 0,
  Ecw = 1,
  Rotation = 2,
  Pairs = 3,
  Preparing = 4,
  CheckingPrepared = 5,
};

// Translation key of a phase; "lmtr.photo.busy" for a value outside 0..5.
const char* ImportPhaseKey(int phase);

// Format ids of a request. The numbers are stored in requests and compared by
// the recognition; they never change.
enum DatasetFormat : std::int32_t {
  kFormatTervo = 0,
  kFormatColmap = 1,
  kFormatPix4d = 2,
  kFormatGeneric = 3,
  kFormatMetashape = 4,
  kFormatOpals = 5,
  kFormatLmtr = 6,
  kFormatQ3xt = 7,
  kFormatOriva = 8,
  kFormatOrvs = 9,
  kFormatVistel = 10,
  kFormatPardex = 11,
  kFormatPhotoscan = 12,
  kFormatSatellite = 13,
  kFormatImageStation = 14,
};

// Name of a format in log lines ("tervo", "colmap", ...); "?" for any other id.
std::string DatasetFormatName(int format);
// Origin name of a new orientation made by importing the format ("opk" for
// the generic table, else the format's name); "import" for an unknown id.
std::string OrientationOrigin(int format);

enum HeightsKind : std::int32_t {
  kHeightsNotSaid = 0,
  kHeightsAboveSea = 1,
  kHeightsEllipsoidal = 2,
};

enum class ImportFailure : std::int32_t {
  None = 0,
  ReadFailed = 1,
  NoImageFiles = 2,
  RotationUnknown = 3,
  OrientationMismatch = 4,
  WriteFailed = 5,
};

struct DatasetImportCallbacks {
  std::function<void(ImportPhase, int done, int total, const std::string& text)> progress;
  std::function<void(const std::string& line)> log;
};

// A further folder of images of the same block.
struct ExtraImageFolder {
  std::filesystem::path folder;
  std::filesystem::path cameraFile;  // generic tables; may be empty
  std::int32_t imageCount = 0;       // kept for the dialog, not read by the import
  bool use = true;
};

struct DatasetImportRequest {
  std::int32_t format = kFormatTervo;
  std::filesystem::path primaryPath;  // what the format reads
  std::filesystem::path secondPath;   // generic: EO table; opals: tie folder; photoscan: camera
  std::filesystem::path imagesFolder;
  std::vector<ExtraImageFolder> extraFolders;
  bool colmapFromOriva3d = false;
  std::int32_t rotationDeg = 0;
  bool rotationGiven = false;
  double focalMm = 0;  // typed camera, generic table
  double pixelUm = 0;
  std::string metashapeCrs;
  std::int32_t heights = kHeightsNotSaid;
  std::string crs;  // "EPSG:<code>" or WKT of the source coordinates
  std::filesystem::path projectFolder;
  bool describeOnly = false;
  std::filesystem::path derivedImagesFolder;
  std::string orientationName;  // empty: a new orientation
};

struct DatasetImportResult {
  bool ok = false;
  ImportFailure failure = ImportFailure::None;
  std::string error;
  std::string mismatchPair;
  double mismatchMedianPx = 0;
  double mismatchLimitPx = 0;
  std::int32_t imagesLeftOut = 0;
  std::int32_t rowsNotRead = 0;
  std::int32_t camerasNotAligned = 0;
  std::int32_t imagesWithoutFile = 0;
  std::int32_t imagesFromOtherFolders = 0;
  std::int32_t ecwConverted = 0;
  std::int32_t ecwFailed = 0;
  bool ecwReaderMissing = false;
  std::int32_t imagesNotPrepared = 0;
  std::int32_t resizedImages = 0;
  std::int32_t resizedWidth = 0;
  std::int32_t resizedHeight = 0;
  std::int32_t resizedCameraWidth = 0;
  std::int32_t resizedCameraHeight = 0;
  bool notVerified = false;
  std::string preparedMismatchImage;
  std::int32_t groundPoints = 0;
  std::int32_t densifiedPointsLeftOut = 0;
  std::int32_t csfEpsg = 0;
  std::string csfNames;
  std::string message;             // for the operator, when the import failed
  std::vector<std::string> notes;  // for the operator, in the order they arose
  std::int32_t enabledImages = 0;
  std::int32_t cameras = 0;
  std::int32_t stereoImages = 0;
  std::int32_t geoidPoints = 0;
  double geoidMin = 0;
  double geoidMax = 0;
  std::optional<std::int32_t> rotationDeg;
  std::int32_t typedCameraWidth = 0;
  std::int32_t typedCameraHeight = 0;
  std::int32_t otherRotationImages = 0;
  std::int32_t otherRotationDeg = 0;
  bool verified = false;
  double worstMedianPx = 0;
  std::filesystem::path blockPath;
  std::string orientationName;
};

}  // namespace lumetra::photoimport
