#pragma once
// The georeference metafile stereo-project.json at the top of a project
// folder, shared with the companion mapping program: what the companion
// computed, whether this program has applied it, and the writing of this
// program's extension record (every other key is written back as read).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumetra::photoimport {

enum class TransformKind : std::int32_t {
  Translation = 0,     // "traslazione"
  Rigid2d = 1,         // "rigida-2d"
  Similarity2d = 2,    // "similitudine-2d"
  Rigid3d = 3,         // "rigida-3d"
  Similarity3d = 4,    // "similitudine-3d"
};

// Exact names only; anything else gives nothing.
std::optional<TransformKind> TransformKindFromName(const std::string& name);

struct GeoreferenceTransform {
  TransformKind kind = TransformKind::Translation;
  double tx = 0, ty = 0, tz = 0;
  double rx = 0, ry = 0, rz = 0;  // radians
  double scale = 1;
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // Rz(rz) Ry(ry) Rx(rx)

  // Plan kinds turn and scale only x, y (heights are shifted by tz); the
  // others apply scale * R * p + t.
  void Apply(const double in[3], double out[3]) const;
};

struct StereoProjectMetafile {
  bool exists = false;
  bool ok = false;      // absent, or read as a JSON object
  std::string error;    // "metafile non valido"
  std::string id;
  std::int32_t revision = 0;
  std::shared_ptr<nlohmann::json> root;  // the object as read; null when not one
  bool hasGeoref = false;
  std::string status;     // "calcolata" when computed
  std::string operation;  // "assegnazione", "punti", "origine-azimut", "conversione"
  std::string sourceCrs;  // "locale" for a local system
  std::string targetCrs;
  std::string computedAt;
  std::string computedBy;
  double unitFactor = 1;
  std::optional<GeoreferenceTransform> transform;
  std::shared_ptr<nlohmann::json> georef;  // the "georef" object as read
};

// Reads <project>/stereo-project.json. Never throws; a file of the wrong shape
// reads as not ok with "metafile non valido".
StereoProjectMetafile ReadStereoProjectMetafile(const std::filesystem::path& project);

// A computed georeferencing not yet recorded as applied under the extension.
bool IsGeoreferencePending(const StereoProjectMetafile& metafile, const std::string& extension);

// From a "transform" object; nothing for an unknown "type" or no "parameters" object.
std::optional<GeoreferenceTransform> ReadGeoreferenceTransform(const nlohmann::json& value);

// Sets extensions/<extension>/<key> = value, raises "revision" and stamps
// "updatedAt"; written through WriteFileAtomically. Errors: "metafile assente",
// "metafile non valido" and those of WriteFileAtomically.
bool WriteMetafileExtension(const std::filesystem::path& project, const std::string& extension,
                            const std::string& key, const nlohmann::json& value,
                            std::string* error = nullptr);

// Writes <path>.tmp and puts it in place of the path, keeping the previous
// file as <path>.bak. Errors: "file temporaneo non creato", "scrittura del file
// temporaneo non riuscita", "sostituzione non riuscita (errore <errno>)".
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string* error = nullptr);

// Current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string UtcTimestamp();

}  // namespace lumetra::photoimport
