/*
 * Turns a project's stereo-project.json into a struct, decides whether its georeferencing still
 * has to be applied, and records the application. The reader keeps the whole parsed object in root
 * beside the extracted fields, and both the pending check and the writer work from that object, so
 * keys unknown here survive a rewrite. The writer reads the file again, edits a copy of root and
 * passes the finished text to WriteFileAtomically. Rotation angles become a matrix once, while
 * reading, and Apply then uses that matrix for each point.
 */
#include "pg/import/georef_metafile.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/read_file.h"
#include "pg/json_fields.h"
#include "project/layout.h"

namespace lumetra::photoimport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kFileName = "stereo-project.json";
constexpr const char* kInvalid = "metafile non valido";
// The companion's file is a few kilobytes nested a few levels deep; what goes
// beyond these is not a metafile (and a parsed value is copied and written
// back recursively, one call per level).
constexpr std::uint64_t kMaxBytes = 64u << 20;
constexpr std::size_t kMaxNesting = 64;

// A missing key and a value of another type both give an empty string, so text fields never make a
// file invalid; numbers are stricter, see Number.
std::string MetafileText(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback covers a missing key only. A key that is present with null or text throws
// json::type_error, which ReadStereoProjectMetafile turns into an invalid file.
double Number(const json& object, const char* key, double fallback) {
  const auto it = object.find(key);
  return it == object.end() ? fallback : it->get<double>();  // a wrong type throws
}

}  // namespace

std::optional<TransformKind> TransformKindFromName(const std::string& name) {
  // The position in this table is the enum value, so the order must match TransformKind:
  // "rigida-3d" is found at index 3, which is Rigid3d.
  static constexpr const char* kNames[] = {"traslazione", "rigida-2d", "similitudine-2d", "rigida-3d",
                                           "similitudine-3d"};
  for (int i = 0; i < 5; ++i)
    if (name == kNames[i]) return static_cast<TransformKind>(i);
  return std::nullopt;
}

void GeoreferenceTransform::Apply(const double in[3], double out[3]) const {
  // The input is copied before anything is written, so in and out may be the same array.
  const double x = in[0], y = in[1], z = in[2];
  if (kind == TransformKind::Rigid2d || kind == TransformKind::Similarity2d) {
    // With rz = 90 degrees, scale 2 and t = (10, 20, 3), the point (1, 0, 5) turns to (0, 1),
    // scales to (0, 2) and ends at (10, 22, 8); the height gets no scale.
    out[0] = (r[0][0] * x + r[0][1] * y) * scale + tx;
    out[1] = (r[1][0] * x + r[1][1] * y) * scale + ty;
    out[2] = z + tz;
    return;
  }
  const double t[3] = {tx, ty, tz};
  // Here the scale also multiplies the height. A translation takes this path too: with the default
  // angles and scale, R is the identity and only t acts.
  for (int i = 0; i < 3; ++i) out[i] = scale * (r[i][0] * x + r[i][1] * y + r[i][2] * z) + t[i];
}

std::optional<GeoreferenceTransform> ReadGeoreferenceTransform(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto kind = TransformKindFromName(MetafileText(value, "type"));
  const auto parameters = value.find("parameters");
  if (!kind || parameters == value.end() || !parameters->is_object()) return std::nullopt;
  GeoreferenceTransform t;
  t.kind = *kind;
  // Parameters left out take the neutral value, 0 for shifts and angles and 1 for the scale, so a
  // file need only name those it uses.
  t.tx = Number(*parameters, "tx", 0), t.ty = Number(*parameters, "ty", 0), t.tz = Number(*parameters, "tz", 0);
  t.rx = Number(*parameters, "rx", 0), t.ry = Number(*parameters, "ry", 0), t.rz = Number(*parameters, "rz", 0);
  t.scale = Number(*parameters, "scale", 1);
  const double cx = std::cos(t.rx), sx = std::sin(t.rx), cy = std::cos(t.ry), sy = std::sin(t.ry),
               cz = std::cos(t.rz), sz = std::sin(t.rz);
  // The product Rz Ry Rx written out, angles in radians. With rx = ry = 0 and rz = 90 degrees the
  // rows are (0, -1, 0), (1, 0, 0), (0, 0, 1), which takes the x axis to the y axis.
  const double r[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                          {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                          {-sy, cy * sx, cy * cx}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.r[i][j] = r[i][j];
  return t;
}

StereoProjectMetafile ReadStereoProjectMetafile(const fs::path& project) {
  StereoProjectMetafile m;
  const fs::path path = project / kFileName;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link or a folder of this name counts as
  // absent, like no file at all: ok is true and exists false.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    m.ok = true;
    return m;
  }
  m.exists = true;
  std::string text;
  json root;
  // Both limits are tested on the raw text, before a parsed value exists. A failed limit leaves
  // root null and a syntax error gives a discarded value, as parse is told not to throw; the
  // is_object test below catches both.
  if (base::ReadFile(path, text, kMaxBytes) && base::JsonNestingDepth(text) <= kMaxNesting)
    root = json::parse(text, nullptr, false);
  if (!root.is_object()) {
    m.error = kInvalid;
    return m;
  }
  try {
    // Fields are filled in a copy, so an exception halfway returns m with only exists and error
    // set, never a half-read georeference.
    StereoProjectMetafile r = m;
    r.ok = true;
    r.id = MetafileText(root, "id");
    // A revision beyond the 32-bit range would come back wrapped (or undefined,
    // for a huge floating-point value) and be written back lower than the
    // companion's: such a file is not usable.
    if (const auto it = root.find("revision"); it != root.end()) r.revision = pg::json_fields::ToInt(*it, "revision");
    // A "georef" that is missing or not an object is no error: the file stays ok with hasGeoref
    // false.
    if (const auto g = root.find("georef"); g != root.end() && g->is_object()) {
      r.hasGeoref = true;
      r.georef = std::make_shared<json>(*g);
      r.status = MetafileText(*g, "status");
      r.operation = MetafileText(*g, "operation");
      r.computedAt = MetafileText(*g, "computedAt");
      r.computedBy = MetafileText(*g, "computedBy");
      if (const auto s = g->find("sourceCrs"); s != g->end()) {
        // A string is kept as it is, an object is reported as "locale", and other types give an
        // empty string.
        r.sourceCrs = s->is_string() ? s->get<std::string>() : s->is_object() ? "locale" : "";
      }
      if (const auto t = g->find("targetCrs"); t != g->end()) {
        r.targetCrs = t->is_string() ? t->get<std::string>() : t->is_object() ? MetafileText(*t, "horizontal") : "";
      }
      if (const auto t = g->find("transform"); t != g->end() && t->is_object()) {
        r.unitFactor = Number(*t, "unitFactor", 1);
        r.transform = ReadGeoreferenceTransform(*t);
      }
    }
    // Moving comes last, because the iterators above point into root.
    r.root = std::make_shared<json>(std::move(root));
    return r;
  } catch (const json::exception&) {
    // A number where the file holds another type: the whole file is not usable.
    m.error = kInvalid;
    return m;
  } catch (const std::runtime_error&) {
    // A revision out of range, or not a number.
    m.error = kInvalid;
    return m;
  }
}

bool IsGeoreferencePending(const StereoProjectMetafile& m, const std::string& extension) {
  // Without a readable file and a computed georeference there is nothing to apply, so the answer
  // is no. From here on, each missing or misshapen level of the record means that nothing was
  // recorded, so the answer is yes.
  if (!m.ok || !m.hasGeoref || m.status != "calcolata" || !m.root) return false;
  const json& root = *m.root;
  const auto extensions = root.find("extensions");
  if (extensions == root.end() || !extensions->is_object()) return true;
  const auto own = extensions->find(extension);
  if (own == extensions->end() || !own->is_object()) return true;
  const auto applied = own->find("georefApplied");
  if (applied == own->end() || !applied->is_object()) return true;
  // The record holds the stamp of the computation that was applied. When the companion computes
  // again, computedAt changes, the two differ and the georeference is pending once more.
  return MetafileText(*applied, "computedAt") != m.computedAt;
}

bool WriteMetafileExtension(const fs::path& project, const std::string& extension, const std::string& key,
                            const json& value, std::string* error) {
  // Read afresh on each call, so that changes the companion has saved since an earlier read are
  // carried over.
  const StereoProjectMetafile m = ReadStereoProjectMetafile(project);
  if (!m.exists) {
    if (error) *error = "metafile assente";
    return false;
  }
  if (!m.ok || !m.root) {
    if (error) *error = m.error.empty() ? kInvalid : m.error;
    return false;
  }
  json root = *m.root;
  // operator[] adds a missing key as null, which is not an object, so a missing entry and one of
  // another type are both replaced by an empty object. The same holds for the extension's own
  // entry below.
  if (!root["extensions"].is_object()) root["extensions"] = json::object();
  json& own = root["extensions"][extension];
  if (!own.is_object()) own = json::object();
  own[key] = value;
  // Widened before adding: 2147483647 + 1 would overflow 32 bits.
  root["revision"] = static_cast<std::int64_t>(m.revision) + 1;
  root["updatedAt"] = UtcTimestamp();
  std::string text;
  try {
    // The strict handler throws on text that is not valid UTF-8; this happens before the file is
    // touched.
    text = root.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    if (error) *error = "scrittura del file temporaneo non riuscita";
    return false;
  }
  return WriteFileAtomically(project / kFileName, text, error);
}

bool WriteFileAtomically(const fs::path& path, const std::string& text, std::string* error) {
  base::AtomicFile file;
  if (!file.Open(path)) {
    if (error) *error = "file temporaneo non creato";
    return false;
  }
  (void)file.Write(text);
  std::error_code ec;
  // The backup is renewed only after the new text was written without failure, so a failed write
  // leaves the former .bak in place.
  if (file.failure().step == base::AtomicWriteStep::kNone && fs::exists(path, ec)) {
    // Keep the previous file as <path>.bak, as a second name of the same data.
    fs::path backup = path;
    backup += ".bak";
    // link() refuses a name that already exists, so the old backup has to go first. The copy below
    // serves file systems without hard links.
    fs::remove(backup, ec);
    if (::link(path.c_str(), backup.c_str()) != 0) {
      ec.clear();
      fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    }
  }
  // Commit must follow the backup step: until then the path still names the old data, and
  // afterwards only the .bak does.
  if (file.Commit()) return true;
  if (error) {
    const base::AtomicWriteError& failure = file.failure();
    *error = failure.step == base::AtomicWriteStep::kReplace
                 ? "sostituzione non riuscita (errore " + std::to_string(failure.systemCode) + ")"
                 : "scrittura del file temporaneo non riuscita";
  }
  return false;
}

std::string UtcTimestamp() {
  return project::ProjectLayout::UtcStamp(std::chrono::system_clock::now(), false);
}

}  // namespace lumetra::photoimport
