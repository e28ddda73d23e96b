#pragma once
// The model of a project's manifest.json: a plain value that turns text into a
// record and back. It does no file input or output; Qv3dProject (storage.h)
// reads and writes the file.
//
// Reading is strict: a missing required key, a key of the wrong type (null
// included) or a short array raises the JSON library's exception
// (nlohmann::json::exception: parse_error, type_error 302/304/306,
// out_of_range 401/403); nothing half-read is ever returned. Unknown keys are
// dropped. Writing sorts the members of every object by key and indents by two
// spaces, so Dump(Parse(Dump(m))) == Dump(m) byte for byte.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumetra::project {

struct ManifestPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const ManifestPoint&) const = default;
};

// Enumerations: any text outside a table reads as the table's first value.
enum class CloudMode : int32_t { Embedded = 0, External = 1 };
enum class PackPolicy : int32_t { Reference = 0, EmbedTilesOnly = 1, EmbedLas = 2 };
enum class CloudColorMode : int32_t {
  SourceCloud = 0, Elevation = 1, Rgb = 2, Intensity = 3, Classification = 4, Uniform = 5,
  ClassificationTint = 6
};
enum class RampPalette : int32_t { Jet = 0, Grayscale = 1, Terrain = 2, Cool = 3 };
enum class StereoMode : int32_t { Mono = 0, Stereo = 1 };
enum class StereoOutput : int32_t {
  SideBySide = 0, TopBottom = 1, QuadBuffer = 2, Anaglyph = 3, DualMonitor = 4
};

// ---- view state sections -------------------------------------------------

struct ElevationRamp {
  bool autoRange = true;  // JSON "auto"
  std::optional<double> minZ;
  std::optional<double> maxZ;
  RampPalette palette = RampPalette::Jet;
  bool operator==(const ElevationRamp&) const = default;
};

struct DatasetStyle {
  int32_t datasetId = 0;
  bool visible = true;
  double opacity = 1.0;
  std::optional<std::array<double, 3>> colorRgb;
  bool operator==(const DatasetStyle&) const = default;
};

struct StreamingSettings {
  bool enabled = true;
  int32_t cacheTiles = 96;
  bool operator==(const StreamingSettings&) const = default;
};

struct VisualizationSettings {
  CloudColorMode defaultColorMode = CloudColorMode::Elevation;
  double pointSize = 3.0;
  ElevationRamp elevationRamp;
  std::vector<DatasetStyle> datasetStyles;
  StreamingSettings streaming;
  std::array<double, 3> uniformColor{0.7, 0.7, 0.7};
  double classTintStrength = 0.5;  // rounded to two decimals on reading
  double colorGain = 1.0;          // idem
  double colorGamma = 1.0;         // idem
  bool operator==(const VisualizationSettings&) const = default;
};

struct ViewCamera {
  ManifestPoint position;
  ManifestPoint focalPoint;
  ManifestPoint viewUp;
  double parallelScale = 1.0;
  bool operator==(const ViewCamera&) const = default;
};

struct ViewState {
  std::string preset = "top";
  std::optional<ViewCamera> camera;
  int32_t cadMonoLineweightScale = 0;  // 0..20 after reading
  bool operator==(const ViewState&) const = default;
};

struct StereoSettings {
  StereoMode mode = StereoMode::Mono;
  StereoOutput output = StereoOutput::SideBySide;
  double eyeSeparation = 0.065;
  double parallax = 0.03;
  bool swapEyes = false;
  bool anaglyphRedBlue = false;
  int32_t cadLineweightScale = 10;  // 1..20 after reading
  bool operator==(const StereoSettings&) const = default;
};

struct UcsVolume {
  double lateralMargin = 1.5;
  double depthBehindCursor = 5.0;
  double depthAheadCursor = 20.0;
  bool operator==(const UcsVolume&) const = default;
};

struct SavedStereoUcs {
  std::string name;
  std::string kind = "cardinal";
  std::string cardinal = "plusY";
  bool useViewCenterOrigin = true;
  ManifestPoint originLocal;
  ManifestPoint lineP1Local;
  ManifestPoint lineP2Local;
  ManifestPoint lineP3Local;
  UcsVolume volume;
  bool operator==(const SavedStereoUcs&) const = default;
};

struct StereoUcsState {
  std::vector<SavedStereoUcs> saved;
  int32_t activeSavedIndex = -1;  // -1: none; not limited by the list's length
  bool clipBoxEnabled = true;
  bool operator==(const StereoUcsState&) const = default;
};

struct CloudAoi {
  bool enabled = false;
  bool valid = false;
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
  bool hasZ = false;
  double minZ = 0.0, maxZ = 0.0;
  bool applyToCad = false;
  bool cadCrossing = false;
  bool operator==(const CloudAoi&) const = default;
};

// ---- manifest records -----------------------------------------------------

struct CadRef {
  std::string path;  // relative to the project folder, "/" separated
  bool embedded = true;
  bool operator==(const CadRef&) const = default;
};

struct CloudRef {
  std::string indexPath = "cloud/tile_index.json";
  CloudMode mode = CloudMode::Embedded;
  bool operator==(const CloudRef&) const = default;
};

struct CloudLayer {
  int32_t id = 0;
  std::string name;
  std::string indexPath;
  CloudMode mode = CloudMode::Embedded;
  bool visible = true;
  bool octree = false;
  std::string activeClassificationId;
  bool operator==(const CloudLayer&) const = default;
};

struct ImageryLayer {
  int32_t id = 0;
  std::string name;
  std::string indexPath;
  std::string filePath;
  bool visible = true;
  double opacity = 1.0;
  bool operator==(const ImageryLayer&) const = default;
};

struct SourceRecord {
  int32_t id = 0;
  std::string name;
  std::string uri;
  std::optional<std::string> checksum;
  std::optional<std::array<double, 6>> boundsWcs;  // in the order given
  uint64_t pointCount = 0;
  bool operator==(const SourceRecord&) const = default;
};

struct CrsInfo {
  std::optional<std::string> wkt;
  std::optional<std::string> wktPath;
  std::optional<int32_t> epsg;
  bool operator==(const CrsInfo&) const = default;
};

// Made and checked by password.h; the model only carries it.
struct ProjectSecurity {
  bool enabled = false;
  std::string salt;
  std::string passwordHash;
  // How passwordHash was made (project/password.h): empty for the single
  // SHA-256 of older projects, else "pbkdf2-sha256" with its rounds.
  std::string kdf;
  uint32_t rounds = 0;
  // A project is protected while it holds a verifier. The flag alone does not
  // open it: "enabled" edited to false beside a verifier still asks for the
  // password (removing the password clears the verifier too).
  bool Protected() const { return !passwordHash.empty(); }
  bool operator==(const ProjectSecurity&) const = default;
};

struct JobInfo {
  std::string operatorName;
  double workedSeconds = 0.0;
  int32_t workKind = 0;  // 0: unset
  bool operator==(const JobInfo&) const = default;
};

struct ManifestIssue {
  std::string field;  // dotted JSON path, e.g. "cad.path"
  std::string message;
  bool operator==(const ManifestIssue&) const = default;
};

// The name of the engine that writes manifests and the only one validation
// accepts. Starts as "Nuvora3D"; the program sets it once at start, before any
// project work, and only reads it afterwards.
std::string ManifestEngineName();
void SetManifestEngineName(const std::string& name);

// The "$schema" address written into every manifest (never read back).
extern const char* const kManifestSchemaUrl;

struct ProjectManifest {
  int32_t formatVersion = 1;
  std::string engine = ManifestEngineName();
  std::string created;   // UTC "%Y-%m-%dT%H:%M:%SZ", set by the storage
  std::string modified;  // idem
  std::string author;
  std::string name = "Untitled";
  std::string description;
  std::optional<CrsInfo> crs;
  ManifestPoint sceneOrigin;
  CadRef cad;
  CloudRef cloud;
  std::vector<CloudLayer> clouds;
  std::vector<ImageryLayer> imagery;
  std::vector<SourceRecord> sources;
  VisualizationSettings visualization;
  ViewState view;
  StereoSettings stereo;
  PackPolicy packPolicy = PackPolicy::Reference;
  ProjectSecurity security;
  JobInfo job;
  StereoUcsState stereoUcs;
  CloudAoi cloudAoi;
  std::string terrainPath;

  bool operator==(const ProjectManifest&) const = default;

  // Parses JSON text (no comments), reads it into a new manifest and
  // normalises it. Throws nlohmann::json::exception on any failure.
  static ProjectManifest Parse(const std::string& text);
  // Pretty: two spaces per level; else compact. Throws type_error 316 when a
  // text holds invalid UTF-8.
  static std::string Dump(const ProjectManifest& manifest, bool pretty);
  // Reads what the JSON holds into `manifest`; what it lacks keeps its value
  // except where a key is defaulted. Throws like Parse.
  static void FromJson(const nlohmann::json& json, ProjectManifest& manifest);
  static nlohmann::json ToJson(const ProjectManifest& manifest);
  // Empty drawing path -> "cad/drawing.vec"; empty cloud list gets "Cloud 1"
  // from the primary cloud; otherwise the primary cloud follows the list.
  static void Normalize(ProjectManifest& manifest);
  // Empty when the manifest is acceptable.
  static std::vector<ManifestIssue> Validate(const ProjectManifest& manifest);
};

}  // namespace lumetra::project
