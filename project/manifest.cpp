/*
 * Converts a project manifest between JSON text and ProjectManifest. Parse reads the text through
 * FromJson and then Normalize, which brings the single cloud reference and the cloud list into
 * line; Dump writes what ToJson builds and does not normalise first. Validate is a separate step
 * that neither of them calls: it collects issues without changing the manifest and compares the
 * engine with a process-wide name held under a mutex. A key added to FromJson needs its
 * counterpart in ToJson, or it is lost on the next save.
 */
#include "project/manifest.h"

#include <mutex>

#include "project/manifest_json.h"
#include "project/password.h"

namespace lumetra::project {

using namespace manifest_json;

const char* const kManifestSchemaUrl = "https://schemas.lumetra.app/schemas/nuvora-project-v1.json";

namespace {

// Written by ToJson, while ModeFromText has its own spelling of external; a renamed mode has to
// change in both places.
const char* const kCloudModes[] = {"embedded", "external"};
const char* const kPackPolicies[] = {"reference", "embed-tiles-only", "embed-las"};

// Set once at start-up before any project work; the mutex only keeps a
// mistaken late call from tearing the text.
std::mutex g_engine_mutex;
std::string g_engine_name = "Nuvora3D";

// Never rejects: text other than exactly external, such as External or an empty string, reads as
// Embedded.
CloudMode ModeFromText(const std::string& text) {
  return text == "external" ? CloudMode::External : CloudMode::Embedded;
}

CloudLayer ReadCloudLayer(const json& object) {
  CloudLayer layer;
  layer.id = Required<int32_t>(object, "id");
  layer.name = Required<std::string>(object, "name");
  layer.indexPath = Required<std::string>(object, "indexPath");
  layer.mode = ModeFromText(Defaulted<std::string>(object, "mode", "embedded"));
  layer.visible = Defaulted<bool>(object, "visible", true);
  layer.octree = Defaulted<bool>(object, "octree", false);
  layer.activeClassificationId = Defaulted<std::string>(object, "activeClassificationId", "");
  return layer;
}

ImageryLayer ReadImageryLayer(const json& object) {
  ImageryLayer layer;
  layer.id = Required<int32_t>(object, "id");
  layer.name = Required<std::string>(object, "name");
  layer.indexPath = Defaulted<std::string>(object, "indexPath", "");
  layer.filePath = Defaulted<std::string>(object, "filePath", "");
  layer.visible = Defaulted<bool>(object, "visible", true);
  layer.opacity = Defaulted<double>(object, "opacity", 1.0);
  return layer;
}

SourceRecord ReadSource(const json& object) {
  SourceRecord source;
  source.id = Required<int32_t>(object, "id");
  source.name = Required<std::string>(object, "name");
  source.uri = Required<std::string>(object, "uri");
  source.pointCount = Defaulted<uint64_t>(object, "pointCount", 0);
  // Without these keys the members stay unset, and ToJson then leaves the keys out again, so
  // absent is not turned into an empty value.
  if (const json* checksum = Optional(object, "checksum")) source.checksum = checksum->get<std::string>();
  if (const json* bounds = Optional(object, "boundsWcs")) source.boundsWcs = ReadNumbers<6>(*bounds);
  return source;
}

// T appears only in the return type, so callers have to name it. The array check comes first
// because a JSON object can be iterated too and would pass its values off as entries. An exception
// from one entry drops the whole list.
template <typename T, typename ReadEntry>
std::vector<T> ReadList(const json& value, ReadEntry read) {
  RequireArray(value);
  std::vector<T> out;
  out.reserve(value.size());
  for (const json& entry : value) out.push_back(read(entry));
  return out;
}

}  // namespace

std::string ManifestEngineName() {
  std::lock_guard lock(g_engine_mutex);
  return g_engine_name;
}

void SetManifestEngineName(const std::string& name) {
  std::lock_guard lock(g_engine_mutex);
  g_engine_name = name;
}

ProjectManifest ProjectManifest::Parse(const std::string& text) {
  // Malformed text throws here instead of giving a discarded value, and comments count as syntax
  // errors. An unsupported formatVersion or a different engine does not stop Parse; Validate
  // reports those.
  const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  ProjectManifest manifest;
  FromJson(parsed, manifest);
  Normalize(manifest);
  return manifest;
}

std::string ProjectManifest::Dump(const ProjectManifest& manifest, bool pretty) {
  return ToJson(manifest).dump(pretty ? 2 : -1);
}

// Fills m in place and expects a fresh manifest: lists and optional sections that are absent from
// j leave their members untouched, so a reused object would keep old layers. Fields are assigned
// one after the other, so an exception leaves m partly filled.
void ProjectManifest::FromJson(const json& j, ProjectManifest& m) {
  m.formatVersion = Required<int32_t>(j, "formatVersion");
  m.engine = Required<std::string>(j, "engine");
  m.created = Defaulted<std::string>(j, "created", "");
  m.modified = Defaulted<std::string>(j, "modified", "");
  m.author = Defaulted<std::string>(j, "author", "");
  m.name = Required<std::string>(j, "name");
  m.description = Defaulted<std::string>(j, "description", "");
  m.sceneOrigin = ReadPoint(Required<json>(j, "sceneOrigin"));

  // The at call throws when the key is missing, which makes cad, visualization and packPolicy
  // mandatory.
  const json& cad = j.at("cad");
  m.cad.path = Required<std::string>(cad, "path");
  m.cad.embedded = Defaulted<bool>(cad, "embedded", true);

  if (const json* cloud = Optional(j, "cloud")) {
    m.cloud.indexPath = Required<std::string>(*cloud, "indexPath");
    m.cloud.mode = ModeFromText(Required<std::string>(*cloud, "mode"));
  } else {
    m.cloud = CloudRef{};
  }

  if (const json* v = Optional(j, "clouds")) m.clouds = ReadList<CloudLayer>(*v, ReadCloudLayer);
  if (const json* v = Optional(j, "imagery")) m.imagery = ReadList<ImageryLayer>(*v, ReadImageryLayer);
  if (const json* v = Optional(j, "crs")) {
    CrsInfo crs;
    if (const json* w = Optional(*v, "wkt")) crs.wkt = w->get<std::string>();
    if (const json* w = Optional(*v, "wktPath")) crs.wktPath = w->get<std::string>();
    if (const json* w = Optional(*v, "epsg")) crs.epsg = Converted<int32_t>(*w);
    m.crs = crs;
  }
  if (const json* v = Optional(j, "sources")) m.sources = ReadList<SourceRecord>(*v, ReadSource);

  m.visualization = ReadVisualization(j.at("visualization"));
  if (const json* v = Optional(j, "view")) m.view = ReadView(*v);
  if (const json* v = Optional(j, "stereo")) m.stereo = ReadStereo(*v);

  m.packPolicy = ReadEnum<PackPolicy>(j.at("packPolicy"), kPackPolicies);

  if (const json* v = Optional(j, "security")) {
    ProjectSecurity security;
    security.enabled = Defaulted<bool>(*v, "enabled", false);
    security.salt = Defaulted<std::string>(*v, "salt", "");
    security.passwordHash = Defaulted<std::string>(*v, "passwordHash", "");
    security.kdf = Defaulted<std::string>(*v, "kdf", "");
    // Rounds out of range are kept as 0, which no password matches.
    const double rounds = Defaulted<double>(*v, "rounds", 0.0);
    // Read as a double so that a negative or huge number can be tested before the cast; converting
    // a double that does not fit uint32_t is undefined. The cast drops fractions: 2.7 becomes 2,
    // while 0.5 and -3 give 0.
    security.rounds = rounds >= 1 && rounds <= kMaxPasswordRounds ? static_cast<uint32_t>(rounds) : 0;
    m.security = security;
  }
  if (const json* v = Optional(j, "job")) {
    JobInfo job;
    job.operatorName = Defaulted<std::string>(*v, "operatorName", "");
    job.workedSeconds = Defaulted<double>(*v, "workedSeconds", 0.0);
    job.workKind = Defaulted<int32_t>(*v, "workKind", 0);
    m.job = job;
  }
  if (const json* v = Optional(j, "stereoUcs")) m.stereoUcs = ReadStereoUcs(*v);
  if (const json* v = Optional(j, "cloudAoi")) m.cloudAoi = ReadCloudAoi(*v);
  m.terrainPath = Defaulted<std::string>(j, "terrainPath", "");
}

json ProjectManifest::ToJson(const ProjectManifest& m) {
  json clouds = json::array();
  for (const CloudLayer& c : m.clouds) {
    clouds.push_back(json{{"id", c.id},
                          {"name", c.name},
                          {"indexPath", c.indexPath},
                          {"mode", EnumText(c.mode, kCloudModes)},
                          {"visible", c.visible},
                          {"octree", c.octree},
                          {"activeClassificationId", c.activeClassificationId}});
  }
  json imagery = json::array();
  for (const ImageryLayer& i : m.imagery) {
    imagery.push_back(json{{"id", i.id},
                           {"name", i.name},
                           {"indexPath", i.indexPath},
                           {"filePath", i.filePath},
                           {"visible", i.visible},
                           {"opacity", i.opacity}});
  }
  json sources = json::array();
  for (const SourceRecord& s : m.sources) {
    json source{{"id", s.id}, {"name", s.name}, {"uri", s.uri}, {"pointCount", s.pointCount}};
    if (s.checksum) source["checksum"] = *s.checksum;
    if (s.boundsWcs) source["boundsWcs"] = NumbersToJson(*s.boundsWcs);
    sources.push_back(std::move(source));
  }

  json out = json::object();
  out["$schema"] = kManifestSchemaUrl;
  out["formatVersion"] = m.formatVersion;
  out["engine"] = m.engine;
  out["created"] = m.created;
  out["modified"] = m.modified;
  out["author"] = m.author;
  out["name"] = m.name;
  out["description"] = m.description;
  out["sceneOrigin"] = PointToJson(m.sceneOrigin);
  out["cad"] = json{{"path", m.cad.path}, {"embedded", m.cad.embedded}};
  // The single reference is written next to the list. Reading a file with only this one gives one
  // entry in clouds through Normalize.
  out["cloud"] = json{{"indexPath", m.cloud.indexPath}, {"mode", EnumText(m.cloud.mode, kCloudModes)}};
  out["clouds"] = std::move(clouds);
  out["imagery"] = std::move(imagery);
  out["sources"] = std::move(sources);
  if (m.crs) {
    json crs = json::object();
    if (m.crs->wkt) crs["wkt"] = *m.crs->wkt;
    if (m.crs->wktPath) crs["wktPath"] = *m.crs->wktPath;
    if (m.crs->epsg) crs["epsg"] = *m.crs->epsg;
    out["crs"] = std::move(crs);
  }
  out["visualization"] = VisualizationToJson(m.visualization);
  out["view"] = ViewToJson(m.view);
  out["stereo"] = StereoToJson(m.stereo);
  out["packPolicy"] = EnumText(m.packPolicy, kPackPolicies);
  out["security"] = json{{"enabled", m.security.enabled},
                         {"salt", m.security.salt},
                         {"passwordHash", m.security.passwordHash}};
  // The two keys go together: with no kdf name both are left out, and FromJson reads that back as
  // an empty name and 0 rounds.
  if (!m.security.kdf.empty()) {
    out["security"]["kdf"] = m.security.kdf;
    out["security"]["rounds"] = m.security.rounds;
  }
  out["job"] = json{{"operatorName", m.job.operatorName},
                    {"workedSeconds", m.job.workedSeconds},
                    {"workKind", m.job.workKind}};
  out["stereoUcs"] = StereoUcsToJson(m.stereoUcs);
  out["cloudAoi"] = CloudAoiToJson(m.cloudAoi);
  out["terrainPath"] = m.terrainPath;
  return out;
}

// Works in two directions, and the order matters: first an empty list is seeded from the single
// reference, then the reference is set from the list. Running it again changes nothing.
void ProjectManifest::Normalize(ProjectManifest& m) {
  // An empty path also sets embedded to true, whatever was read. From here on cad.path is not
  // empty, so the two checks in Validate that need an empty path can hold only for a manifest that
  // skipped this step or was changed afterwards.
  if (m.cad.path.empty()) {
    m.cad.path = "cad/drawing.vec";
    m.cad.embedded = true;
  }
  if (m.clouds.empty() && !m.cloud.indexPath.empty()) {
    CloudLayer layer;
    layer.id = 0;
    layer.name = "Cloud 1";
    layer.indexPath = m.cloud.indexPath;
    layer.mode = m.cloud.mode;
    m.clouds.push_back(layer);
  }
  if (!m.clouds.empty()) {
    // The first entry is the fallback when no layer is both visible and has a path. Given a hidden
    // layer, a visible one without a path and a visible one with a path, the third is chosen; hide
    // that too and the first is. The pointer stays valid because the list is not changed below.
    const CloudLayer* primary = &m.clouds.front();
    for (const CloudLayer& layer : m.clouds) {
      if (layer.visible && !layer.indexPath.empty()) {
        primary = &layer;
        break;
      }
    }
    m.cloud.indexPath = primary->indexPath;
    m.cloud.mode = primary->mode;
  }
}

std::vector<ManifestIssue> ProjectManifest::Validate(const ProjectManifest& m) {
  std::vector<ManifestIssue> issues;
  if (m.formatVersion != 1) issues.push_back({"formatVersion", "unsupported format version"});
  const std::string engine = ManifestEngineName();
  if (m.engine != engine) issues.push_back({"engine", "engine must be " + engine});
  if (m.name.empty()) issues.push_back({"name", "project name is required"});
  if (m.cad.path.empty() && m.clouds.empty() && m.cloud.indexPath.empty()) {
    issues.push_back({"cad.path", "project must reference CAD and/or cloud data"});
  }
  // Layers in clouds do not count here. With no layers either, the check above fires as well and
  // both issues are returned.
  if (m.cloud.mode == CloudMode::Embedded && m.cloud.indexPath.empty() && m.cad.path.empty()) {
    issues.push_back({"cloud.indexPath", "embedded cloud requires tile index path"});
  }
  return issues;
}

}  // namespace lumetra::project
