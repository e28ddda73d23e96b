#include "project/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include "base/json.h"

namespace lumetra::project {
namespace {

using nlohmann::json;

// The smallest manifest the reader accepts.
json MinimalJson() {
  return json{{"formatVersion", 1},
              {"engine", ManifestEngineName()},
              {"name", "Survey"},
              {"sceneOrigin", {{"x", 0}, {"y", 0}, {"z", 0}}},
              {"cad", {{"path", ""}}},
              {"visualization", json::object()},
              {"packPolicy", "reference"}};
}

ProjectManifest ParseJson(const json& j) { return ProjectManifest::Parse(j.dump()); }

// Runs `read` and expects the JSON library's exception with this id and text.
void ExpectJsonError(const std::function<void()>& read, int id, const std::string& text) {
  try {
    read();
    ADD_FAILURE() << "no exception, expected " << id << " " << text;
  } catch (const json::exception& e) {
    EXPECT_EQ(e.id, id) << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

TEST(ManifestTest, NewManifestHoldsTheDocumentedDefaults) {
  const ProjectManifest m;
  EXPECT_EQ(m.formatVersion, 1);
  EXPECT_EQ(m.engine, ManifestEngineName());
  EXPECT_EQ(m.name, "Untitled");
  EXPECT_TRUE(m.created.empty() && m.modified.empty() && m.author.empty() && m.description.empty());
  EXPECT_FALSE(m.crs.has_value());
  EXPECT_EQ(m.sceneOrigin, ManifestPoint{});
  EXPECT_EQ(m.cad, (CadRef{"", true}));
  EXPECT_EQ(m.cloud, (CloudRef{"cloud/tile_index.json", CloudMode::Embedded}));
  EXPECT_TRUE(m.clouds.empty() && m.imagery.empty() && m.sources.empty());
  EXPECT_EQ(m.packPolicy, PackPolicy::Reference);
  EXPECT_EQ(m.security, ProjectSecurity{});
  EXPECT_EQ(m.job, JobInfo{});
  EXPECT_TRUE(m.terrainPath.empty());

  const VisualizationSettings& v = m.visualization;
  EXPECT_EQ(v.defaultColorMode, CloudColorMode::Elevation);
  EXPECT_EQ(v.pointSize, 3.0);
  EXPECT_EQ(v.elevationRamp, ElevationRamp{});
  EXPECT_TRUE(v.elevationRamp.autoRange);
  EXPECT_EQ(v.streaming, (StreamingSettings{true, 96}));
  EXPECT_EQ(v.uniformColor, (std::array<double, 3>{0.7, 0.7, 0.7}));
  EXPECT_EQ(v.classTintStrength, 0.5);
  EXPECT_EQ(m.view.preset, "top");
  EXPECT_FALSE(m.view.camera.has_value());
  EXPECT_EQ(m.view.cadMonoLineweightScale, 0);
  EXPECT_EQ(m.stereo.eyeSeparation, 0.065);
  EXPECT_EQ(m.stereo.parallax, 0.03);
  EXPECT_EQ(m.stereo.cadLineweightScale, 10);
  EXPECT_EQ(m.stereoUcs.activeSavedIndex, -1);
  EXPECT_TRUE(m.stereoUcs.clipBoxEnabled);
  EXPECT_EQ(m.cloudAoi, CloudAoi{});
}

TEST(ManifestTest, MinimalManifestIsNormalisedAndValid) {
  const ProjectManifest m = ParseJson(MinimalJson());
  EXPECT_EQ(m.cad.path, "cad/drawing.vec");
  EXPECT_TRUE(m.cad.embedded);
  EXPECT_EQ(m.cloud.indexPath, "cloud/tile_index.json");
  ASSERT_EQ(m.clouds.size(), 1u);
  EXPECT_EQ(m.clouds[0], (CloudLayer{0, "Cloud 1", "cloud/tile_index.json", CloudMode::Embedded, true, false, ""}));
  EXPECT_TRUE(ProjectManifest::Validate(m).empty());
  EXPECT_EQ(m.visualization, VisualizationSettings{});
}

TEST(ManifestTest, MissingRequiredKeysFailWithTheirName) {
  for (const char* key : {"formatVersion", "engine", "name", "sceneOrigin", "cad", "visualization", "packPolicy"}) {
    json j = MinimalJson();
    j.erase(key);
    ExpectJsonError([&] { ParseJson(j); }, 403, std::string("key '") + key + "' not found");
  }
  json j = MinimalJson();
  j["sceneOrigin"].erase("z");
  ExpectJsonError([&] { ParseJson(j); }, 403, "key 'z' not found");
  ExpectJsonError([] { ProjectManifest::Parse("[1, 2]"); }, 304, "cannot use at() with array");
  ExpectJsonError([] { ProjectManifest::Parse("{\"formatVersion\": 1, // note\n}"); }, 101, "");
}

json CameraWithoutViewUp() {
  const json origin{{"x", 0}, {"y", 0}, {"z", 0}};
  json camera = json::object();
  camera["position"] = origin;
  camera["focalPoint"] = origin;
  return json{{"camera", camera}};
}

TEST(ManifestTest, PresentKeysAreConvertedStrictly) {
  struct Case {
    const char* pointer;
    json value;
    int id;
    const char* text;
  };
  const Case cases[] = {
      {"/cad/path", nullptr, 302, "type must be string, but is null"},
      {"/cad/embedded", nullptr, 302, "type must be boolean, but is null"},
      {"/author", 5, 302, "type must be string, but is number"},
      {"/sceneOrigin/x", true, 302, "type must be number, but is boolean"},
      {"/clouds", "none", 302, "type must be array, but is string"},
      {"/cloud", json{{"indexPath", "a"}}, 403, "key 'mode' not found"},
      {"/visualization", nullptr, 306, "cannot use value() with null"},
      {"/visualization/uniformColor", json{1, 2}, 401, "array index 2 is out of range"},
      {"/visualization/uniformColor", "red", 302, "type must be array, but is string"},
      {"/view", CameraWithoutViewUp(), 403, "key 'viewUp' not found"},
      // A sub-object that is not an object fails at its first key read: 306 when
      // that key is defaulted, 304 when it is required.
      {"/visualization/elevationRamp", 5, 306, "cannot use value() with number"},
      {"/visualization/streaming", "on", 306, "cannot use value() with string"},
      {"/visualization/datasetStyles", json::array({7}), 304, "cannot use at() with number"},
      {"/view/camera", json{{"position", 1}}, 304, "cannot use at() with number"},
      {"/stereo", nullptr, 306, "cannot use value() with null"},
      {"/stereoUcs", json{{"saved", json::array({true})}}, 306, "cannot use value() with boolean"},
      {"/stereoUcs", json{{"saved", json::array({{{"volume", 2}}})}}, 306, "cannot use value() with number"},
      {"/stereoUcs", json{{"saved", json::array({{{"originLocal", nullptr}}})}}, 304,
       "cannot use at() with null"},
      {"/stereoUcs/saved", json::object(), 302, "type must be array, but is object"},
      {"/cloudAoi", json::array(), 306, "cannot use value() with array"},
      {"/sources", json::array({{{"id", 1}, {"name", "a"}, {"uri", "u"}, {"boundsWcs", {1, 2, 3, 4, 5}}}}), 401,
       "array index 5 is out of range"},
      // An integer given as a real no integer of its size holds (a damaged file).
      {"/formatVersion", 1e308, 406, "number out of range"},
      {"/crs", json{{"epsg", 1e308}}, 406, "number out of range"},
      {"/sources", json::array({{{"id", 1}, {"name", "a"}, {"uri", "u"}, {"pointCount", -1.0}}}), 406,
       "number out of range"},
  };
  for (const Case& c : cases) {
    json j = MinimalJson();
    j[json::json_pointer(c.pointer)] = c.value;
    ExpectJsonError([&] { ParseJson(j); }, c.id, c.text);
  }
}

TEST(ManifestTest, NumbersEnumerationsAndListsReadByTheirRules) {
  json j = MinimalJson();
  j["formatVersion"] = 1.7;  // integers cut toward zero
  j["packPolicy"] = "zip";
  j["job"] = {{"workKind", true}};  // an integer takes a boolean as 0 or 1
  j["sources"] = json::array(
      {{{"id", 1}, {"name", "a"}, {"uri", "u"}, {"pointCount", true}, {"boundsWcs", {1, 2, 3, 4, 5, 6, 7}}}});
  const ProjectManifest m = ParseJson(j);
  EXPECT_EQ(m.formatVersion, 1);
  EXPECT_EQ(m.packPolicy, PackPolicy::Reference);
  EXPECT_EQ(m.job.workKind, 1);
  ASSERT_EQ(m.sources.size(), 1u);
  EXPECT_EQ(m.sources[0].boundsWcs, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(m.sources[0].pointCount, 1u);  // the unsigned count as well
  EXPECT_FALSE(m.sources[0].checksum.has_value());

  const json out = ProjectManifest::ToJson(m);
  EXPECT_EQ(out["packPolicy"], "reference");
  EXPECT_FALSE(out["sources"][0].contains("checksum"));
  EXPECT_EQ(out["sources"][0]["boundsWcs"].size(), 6u);
}

TEST(ManifestTest, PrimaryCloudFollowsTheLayerList) {
  json j = MinimalJson();
  j["clouds"] = json::array({{{"id", 1}, {"name", "a"}, {"indexPath", ""}},
                             {{"id", 2}, {"name", "b"}, {"indexPath", "b/index.json"}, {"mode", "external"},
                              {"visible", false}}});
  ProjectManifest m = ParseJson(j);
  EXPECT_EQ(m.cloud, (CloudRef{"", CloudMode::Embedded}));  // none visible with a path: the first entry

  j["clouds"][1]["visible"] = true;
  m = ParseJson(j);
  EXPECT_EQ(m.cloud, (CloudRef{"b/index.json", CloudMode::External}));
}

TEST(ManifestTest, ValidationListsEveryProblemInOrder) {
  SetManifestEngineName("Lumetra");
  ProjectManifest m;
  m.formatVersion = 2;
  m.engine = "Nuvora3D";
  m.name.clear();
  m.cloud.indexPath.clear();
  const std::vector<ManifestIssue> expected = {
      {"formatVersion", "unsupported format version"},
      {"engine", "engine must be Lumetra"},
      {"name", "project name is required"},
      {"cad.path", "project must reference CAD and/or cloud data"},
      {"cloud.indexPath", "embedded cloud requires tile index path"},
  };
  EXPECT_EQ(ProjectManifest::Validate(m), expected);

  m.clouds.push_back(CloudLayer{});  // layers but an empty primary path and no drawing
  const std::vector<ManifestIssue> issues = ProjectManifest::Validate(m);
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(issues.back().field, "cloud.indexPath");
  EXPECT_EQ(issues.size(), 4u);
  SetManifestEngineName("Nuvora3D");
}

TEST(ManifestTest, OptionalMembersAreWrittenOnlyWhenSet) {
  ProjectManifest m;
  EXPECT_FALSE(ProjectManifest::ToJson(m).contains("crs"));
  m.crs = CrsInfo{};
  m.crs->epsg = 32632;
  json out = ProjectManifest::ToJson(m);
  EXPECT_EQ(out["crs"], (json{{"epsg", 32632}}));

  json j = MinimalJson();
  j["unknownKey"] = 1;
  j["$schema"] = "ignored";
  out = ProjectManifest::ToJson(ParseJson(j));
  EXPECT_FALSE(out.contains("unknownKey"));
  EXPECT_EQ(out["$schema"], kManifestSchemaUrl);
  EXPECT_NE(std::string(kManifestSchemaUrl).find("/schemas/nuvora-project-v1.json"), std::string::npos);
}

TEST(ManifestTest, WrittenFormSortsKeysAndKeepsRealsReal) {
  ProjectManifest m;
  m.sceneOrigin = {3.0, -2.5, 0.0};
  m.sources.push_back(SourceRecord{1, "scan", "file:///a.las", "abc", std::nullopt, 18446744073709551615ull});
  m.description = "Caff\xC3\xA8 \"n\xC3\xB2rd\"";
  const std::string text = ProjectManifest::Dump(m, true);
  EXPECT_EQ(text.rfind("{\n  \"$schema\": ", 0), 0u) << text;
  EXPECT_NE(text.find("\"sceneOrigin\": {\n    \"x\": 3.0,\n    \"y\": -2.5,\n    \"z\": 0.0\n  }"), std::string::npos);
  EXPECT_NE(text.find("\"pointCount\": 18446744073709551615"), std::string::npos);
  EXPECT_NE(text.find("\"description\": \"Caff\xC3\xA8 \\\"n\xC3\xB2rd\\\"\""), std::string::npos);

  const json parsed = json::parse(text);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {
      "$schema", "author", "cad", "cloud", "cloudAoi", "clouds", "created", "description", "engine",
      "formatVersion", "imagery", "job", "modified", "name", "packPolicy", "sceneOrigin", "security",
      "sources", "stereo", "stereoUcs", "terrainPath", "view", "visualization"};
  EXPECT_EQ(keys, expected);
  const std::string compact = ProjectManifest::Dump(m, false);
  EXPECT_EQ(compact.rfind("{\"$schema\":\"", 0), 0u);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
}

// A manifest with every field away from its default.
ProjectManifest FullManifest() {
  ProjectManifest m;
  m.created = "2025-03-01T09:30:00Z";
  m.modified = "2025-03-02T10:00:00Z";
  m.author = "A. Rossi";
  m.name = "Volo Est";
  m.description = "line 1\nline 2";
  m.crs = CrsInfo{"PROJCS[\"x\"]", "crs/prj.wkt", 3003};
  m.sceneOrigin = {1500000.25, 5000000.5, 120.125};
  m.cad = {"dataset/orientamenti/o1/cad/drawing.vec", true};
  m.clouds = {CloudLayer{3, "Dense", "clouds/dense/index.json", CloudMode::External, true, true, "ground"}};
  m.cloud = {"clouds/dense/index.json", CloudMode::External};
  m.imagery = {ImageryLayer{1, "Ortho", "ortho/index.json", "ortho.tif", false, 0.25}};
  m.sources = {SourceRecord{2, "scan", "file:///a.las", "sha256:00", std::array<double, 6>{1, 2, 3, 4, 5, 6}, 42}};
  VisualizationSettings& v = m.visualization;
  v.defaultColorMode = CloudColorMode::ClassificationTint;
  v.pointSize = 2.5;
  v.elevationRamp = {false, -10.0, 250.0, RampPalette::Terrain};
  v.datasetStyles = {DatasetStyle{3, false, 0.5, std::array<double, 3>{1, 0, 0}}, DatasetStyle{4, true, 1.0, {}}};
  v.streaming = {false, 12};
  v.uniformColor = {0.1, 0.2, 0.3};
  v.classTintStrength = 0.75;
  v.colorGain = 1.25;
  v.colorGamma = 2.2;
  m.view = {"front", ViewCamera{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}, 12.5}, 7};
  m.stereo = {StereoMode::Stereo, StereoOutput::DualMonitor, 0.07, 0.02, true, true, 5};
  SavedStereoUcs ucs;
  ucs.name = "north";
  ucs.kind = "line";
  ucs.cardinal = "minusX";
  ucs.useViewCenterOrigin = false;
  ucs.originLocal = {1, 1, 1};
  ucs.lineP3Local = {2, 2, 2};
  ucs.volume = {2.0, 6.0, 30.0};
  m.stereoUcs = {{ucs}, 7, false};
  m.cloudAoi = {true, true, 1, 2, 3, 4, true, 5, 6, true, true};
  m.packPolicy = PackPolicy::EmbedLas;
  m.security = {true, std::string(32, 'a'), std::string(64, 'b')};
  m.job = {"Operatore", 3600.5, 2};
  m.terrainPath = "terrain/dtm.tif";
  return m;
}

TEST(ManifestTest, ReadWriteRoundTripIsByteIdentical) {
  const ProjectManifest full = FullManifest();
  for (bool pretty : {true, false}) {
    const std::string text = ProjectManifest::Dump(full, pretty);
    const ProjectManifest read = ProjectManifest::Parse(text);
    EXPECT_EQ(read, full);
    EXPECT_EQ(ProjectManifest::Dump(read, pretty), text);
  }
  // A new manifest changes on its first reading (drawing path, "Cloud 1"), then is stable.
  const ProjectManifest first = ProjectManifest::Parse(ProjectManifest::Dump(ProjectManifest{}, true));
  EXPECT_EQ(first.cad.path, "cad/drawing.vec");
  EXPECT_EQ(first.clouds.size(), 1u);
  const std::string again = ProjectManifest::Dump(first, true);
  EXPECT_EQ(ProjectManifest::Dump(ProjectManifest::Parse(again), true), again);
}

TEST(ManifestTest, DumpRefusesTextThatIsNotUtf8) {
  ProjectManifest m;
  m.name = "bad\xFF";
  ExpectJsonError([&] { ProjectManifest::Dump(m, true); }, 316, "invalid UTF-8");
}

}  // namespace
}  // namespace lumetra::project
