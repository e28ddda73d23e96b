/*
 * Takes the georeferencing recorded in a project's metafile and applies it to the active
 * orientation. ApplyProjectGeoreference reads the metafile and the block, lets
 * ApplyGeoreferenceToBlock change the block in memory, and saves the result as a new orientation.
 * That one becomes active only after its files are written, and the metafile record comes last.
 * Failures travel as short codes with an optional detail.
 */
#include "pg/import/georef_apply.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/json.h"

#include "pg/import/crs.h"
#include "pg/import/georef_metafile.h"
#include "pg/import/summarize_block.h"
#include "pg/photo_block.h"
#include "project/layout.h"

namespace lumetra::photoimport {
namespace {

namespace Layout = project::ProjectLayout;

// Returns false in every case, so a caller can report and leave in one statement. Either pointer
// may be null; without a reason the detail is emptied.
bool Refuse(std::string* code, std::string* detail, const char* what, const std::string& why = {}) {
  if (code) *code = what;
  if (detail) *detail = why;
  return false;
}

// The unit factor acts before the transform, so the translation is not scaled: 1000 with factor
// 0.001 and a shift of 10 gives 11.
pg::Vec3 Apply(const GeoreferenceTransform& t, double f, const pg::Vec3& p) {
  const double in[3] = {f * p.x, f * p.y, f * p.z};
  double out[3];
  t.Apply(in, out);
  return {out[0], out[1], out[2]};
}

}  // namespace

std::optional<std::int32_t> ParseEpsgCode(const std::string& text) {
  if (text.size() < 5 || text.compare(0, 5, "EPSG:") != 0) return std::nullopt;
  const char* start = text.c_str() + 5;
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would reject
  // a good code.
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  // Where long has 64 bits, 99999999999 parses without ERANGE, so the 32-bit range needs its own
  // check. Leading blanks and trailing text are accepted: "EPSG: 42x" gives 42.
  if (end == start || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool ApplyGeoreferenceToBlock(pg::PhotoBlock& block, const StereoProjectMetafile& m, std::string* code,
                              std::string* detail) {
  // Every refusal stands before the first change to the block; a new check has to go above the
  // loops to keep a refused block untouched.
  if (!m.ok || !m.hasGeoref || m.status != "calcolata") return Refuse(code, detail, "no-georef");
  if (m.operation == "conversione") return Refuse(code, detail, "conversion-not-supported");
  if (m.operation != "assegnazione" && m.operation != "punti" && m.operation != "origine-azimut")
    return Refuse(code, detail, "operation-unknown", m.operation);
  if (block.IsSatellite()) return Refuse(code, detail, "satellite");
  const auto epsg = ParseEpsgCode(m.targetCrs);
  const std::string wkt = epsg ? importers::EpsgToWkt(*epsg) : std::string();
  if (!epsg || wkt.empty()) return Refuse(code, detail, "bad-crs", m.targetCrs);
  // "assegnazione" only names the system and leaves coordinates alone, so it needs no transform
  // and is allowed with an active metric frame.
  if (m.operation != "assegnazione") {
    if (block.metricFrame.active) return Refuse(code, detail, "metric-frame");
    if (!m.transform) return Refuse(code, detail, "operation-unknown", "transform without parameters");
    const GeoreferenceTransform& t = *m.transform;
    // The tolerance absorbs rounding: 1 + 1e-13 passes, 1.001 is refused.
    if ((t.kind == TransformKind::Rigid2d || t.kind == TransformKind::Similarity2d) &&
        std::abs(t.scale - 1) > 1e-12)
      return Refuse(code, detail, "anisotropic-scale");
    const double f = m.unitFactor > 0 ? m.unitFactor : 1;
    pg::Mat3 turn;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) turn.m[i][j] = t.r[i][j];
    for (pg::BlockImage& image : block.images) {
      image.pose.center = Apply(t, f, image.pose.center);
      // Only the turn enters the rotation, without unit factor or shift. Multiplying from the left
      // applies it after the image's own rotation.
      image.pose.rotation = pg::Mat3::Multiply(turn, image.pose.rotation);
    }
    for (auto* points : {&block.tiePoints, &block.controlPoints})
      for (pg::TiePoint& p : *points)
        if (p.triangulated) p.position = Apply(t, f, p.position);
  }
  block.epsg = *epsg;
  block.crsWkt = wkt;
  // Clears what an earlier refusal may have left in the caller's strings.
  if (code) code->clear();
  if (detail) detail->clear();
  return true;
}

GeoreferenceOutcome ApplyProjectGeoreference(const std::filesystem::path& project, const std::string& by) {
  GeoreferenceOutcome outcome;
  const StereoProjectMetafile m = ReadStereoProjectMetafile(project);
  if (!IsGeoreferencePending(m, "lumetra")) {
    // Separates a computed result that is no longer pending from a project with nothing computed.
    outcome.code = m.ok && m.hasGeoref && m.status == "calcolata" ? "already-applied" : "no-georef";
    return outcome;
  }
  outcome.previousOrientation = Layout::CurrentActiveOrientation(project);
  const std::filesystem::path folder = Layout::ActiveOrientationFolder(project);
  if (outcome.previousOrientation.empty() || folder.empty()) {
    outcome.code = "no-orientation";
    return outcome;
  }
  const std::filesystem::path blockPath = Layout::BlockJsonPath(folder);
  std::string error;
  std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(blockPath, &error);
  if (!block) {
    outcome.code = "block-unreadable";
    outcome.detail = error;
    return outcome;
  }
  if (!ApplyGeoreferenceToBlock(*block, m, &outcome.code, &outcome.detail)) return outcome;
  block->sourcePath = blockPath.string();

  const std::string name = Layout::CreateOrientation(project, "georef", &error);
  // Captures by reference, so it reports the error text present when it is called, not when it is
  // defined.
  const auto saveFailed = [&outcome, &error] {
    outcome.code = "save-failed";
    outcome.detail = error;
    return outcome;
  };
  if (name.empty()) return saveFailed();
  const std::filesystem::path target = Layout::OrientationFolder(project, name);
  if (!block->Write(Layout::BlockJsonPath(target), &error)) return saveFailed();
  SummaryOptions options;
  options.readExifDates = true;
  options.exifSeconds = 1.0;
  if (!WriteDatasetSummary(SummarizeBlock(*block, options), Layout::DatasetJsonPath(target), &error))
    return saveFailed();
  // Activation follows both writes, so a failure before it leaves the previous orientation active.
  if (!Layout::SetActiveOrientation(project, name, &error)) return saveFailed();

  const nlohmann::json record{{"computedAt", m.computedAt},
                              {"operation", m.operation},
                              {"targetCrs", m.targetCrs},
                              {"orientation", name},
                              {"previousOrientation", outcome.previousOrientation},
                              {"at", UtcTimestamp()},
                              {"by", by},
                              {"drawing", "non trasformato"}};
  // Set before the metafile is written: if that fails, the outcome carries applied = true together
  // with "meta-not-written".
  outcome.applied = true;
  outcome.orientation = name;
  outcome.images = static_cast<std::int32_t>(block->images.size());
  if (!WriteMetafileExtension(project, "lumetra", "georefApplied", record, &error)) {
    outcome.code = "meta-not-written";
    outcome.detail = error;
  }
  return outcome;
}

}  // namespace lumetra::photoimport
