// The view-state sections of the manifest: defaults, tables, clamps and rounding.
#include <gtest/gtest.h>

#include "base/json.h"

#include "project/manifest.h"

namespace lumetra::project {
namespace {

using nlohmann::json;

// Builds a small manifest, sets or replaces one section and parses the dumped text, so the tests
// go through the public Parse rather than calling the section readers directly.
ProjectManifest WithSection(const char* key, const json& section) {
  json j{{"formatVersion", 1},
         {"engine", ManifestEngineName()},
         {"name", "p"},
         {"sceneOrigin", {{"x", 0}, {"y", 0}, {"z", 0}}},
         {"cad", {{"path", "cad/drawing.vec"}}},
         {"visualization", json::object()},
         {"packPolicy", "reference"}};
  j[key] = section;
  return ProjectManifest::Parse(j.dump());
}

// The way back out: with WithSection it lets a test compare what was read with what would be
// saved.
json Written(const ProjectManifest& m, const char* key) { return ProjectManifest::ToJson(m)[key]; }

TEST(ManifestViewTest, EnumerationsReadByTheirTables) {
  struct Case {
    json value;
    CloudColorMode expected;
  };
  // Three ways to miss the table: an unknown text, a number and wrong letter case. They all land
  // on its first entry, not on the default for an absent key, which is checked separately below.
  const Case modes[] = {{"height", CloudColorMode::SourceCloud},
                        {"classification_tint", CloudColorMode::ClassificationTint},
                        {3, CloudColorMode::SourceCloud},
                        {"RGB", CloudColorMode::SourceCloud}};
  for (const Case& c : modes) {
    EXPECT_EQ(WithSection("visualization", {{"defaultColorMode", c.value}}).visualization.defaultColorMode,
              c.expected)
        << c.value;
  }
  EXPECT_EQ(WithSection("visualization", json::object()).visualization.defaultColorMode, CloudColorMode::Elevation);

  // One good and one bad text in the same section show that a fallback in one field leaves its
  // neighbour alone.
  const StereoSettings s = WithSection("stereo", {{"output", "anaglyph"}, {"mode", "Stereo"}}).stereo;
  EXPECT_EQ(s.mode, StereoMode::Mono);
  EXPECT_EQ(s.output, StereoOutput::Anaglyph);
  EXPECT_EQ(s.eyeSeparation, 0.065);
  EXPECT_EQ(s.parallax, 0.03);

  // A value outside a table is written with the table's first text.
  ProjectManifest m;
  // The cast makes a value far past the end of the table, so EnumText has to check the range
  // before it indexes.
  m.stereo.output = static_cast<StereoOutput>(42);
  EXPECT_EQ(Written(m, "stereo")["output"], "side-by-side");
}

TEST(ManifestViewTest, ElevationRampPaletteAndOlderGrayscaleKey) {
  struct Case {
    json ramp;
    RampPalette palette;
  };
  // The second case has both keys and proves that "palette" wins; the third proves that an unknown
  // palette falls back to Jet.
  const Case cases[] = {{{{"grayscale", true}}, RampPalette::Grayscale},
                        {{{"grayscale", true}, {"palette", "cool"}}, RampPalette::Cool},
                        {{{"palette", "sepia"}}, RampPalette::Jet},
                        {json::object(), RampPalette::Jet}};
  for (const Case& c : cases) {
    const ProjectManifest m = WithSection("visualization", {{"elevationRamp", c.ramp}});
    EXPECT_EQ(m.visualization.elevationRamp.palette, c.palette) << c.ramp;
    // Writing must not bring back the older key, nor invent a bound that was never read.
    const json ramp = Written(m, "visualization")["elevationRamp"];
    EXPECT_FALSE(ramp.contains("grayscale"));
    EXPECT_FALSE(ramp.contains("minZ"));
  }
  const ProjectManifest m = WithSection("visualization", {{"elevationRamp", {{"minZ", -3}, {"auto", false}}}});
  EXPECT_EQ(m.visualization.elevationRamp.minZ, -3.0);
  EXPECT_FALSE(m.visualization.elevationRamp.maxZ.has_value());
  // Comparing the whole object also proves that no "maxZ" was added.
  EXPECT_EQ(Written(m, "visualization")["elevationRamp"], (json{{"auto", false}, {"minZ", -3.0}, {"palette", "jet"}}));
}

TEST(ManifestViewTest, ScalesClampAndColourFactorsRound) {
  struct Case {
    const char* section;
    const char* key;
    json value;
    double expected;
  };
  // 0 is tried on both scales because the lower limits differ, 1 for stereo and 0 for mono. 0.125
  // has an exact binary form, so 12.5 is a true tie and shows rounding away from zero on both
  // signs; 2.2049 goes to 220.49, then 220, then 2.2.
  const Case cases[] = {
      {"stereo", "cadLineweightScale", 0, 1},       {"stereo", "cadLineweightScale", 35, 20},
      {"view", "cadMonoLineweightScale", -3, 0},    {"view", "cadMonoLineweightScale", 25, 20},
      {"view", "cadMonoLineweightScale", 0, 0},     {"visualization", "classTintStrength", 0.125, 0.13},
      {"visualization", "colorGamma", 2.2049, 2.2}, {"visualization", "colorGain", -0.125, -0.13},
  };
  for (const Case& c : cases) {
    const ProjectManifest m = WithSection(c.section, {{c.key, c.value}});
    // Reading back as double lets the integer scales and the rounded factors share one table.
    EXPECT_DOUBLE_EQ(Written(m, c.section)[c.key].get<double>(), c.expected) << c.section << "." << c.key;
  }
  EXPECT_EQ(WithSection("stereo", json::object()).stereo.cadLineweightScale, 10);

  // Written as held: the clamp happens only on reading.
  ProjectManifest m;
  m.stereo.cadLineweightScale = 99;
  EXPECT_EQ(Written(m, "stereo")["cadLineweightScale"], 99);
}

TEST(ManifestViewTest, SavedUcsEntriesFillTheirDefaults) {
  // The first entry is empty and the second names a single volume margin, so defaults are tested
  // at both levels.
  const ProjectManifest m = WithSection(
      "stereoUcs", {{"saved", json::array({json::object(), {{"volume", {{"lateralMargin", 2}}}}})},
                    {"activeSavedIndex", 7}});
  ASSERT_EQ(m.stereoUcs.saved.size(), 2u);
  // Ties the reader to the struct: a default that differed between them would fail here.
  EXPECT_EQ(m.stereoUcs.saved[0], SavedStereoUcs{});
  EXPECT_EQ(m.stereoUcs.saved[0].kind, "cardinal");
  EXPECT_EQ(m.stereoUcs.saved[0].cardinal, "plusY");
  EXPECT_EQ(m.stereoUcs.saved[1].volume, (UcsVolume{2.0, 5.0, 20.0}));
  // Only two entries exist, so this fixes that the index is passed through without a range check.
  EXPECT_EQ(m.stereoUcs.activeSavedIndex, 7);
  EXPECT_TRUE(m.stereoUcs.clipBoxEnabled);
  const json written = Written(m, "stereoUcs");
  EXPECT_EQ(written["activeSavedIndex"], 7);
  // Even the entry that was read from an empty object is written with all its keys.
  EXPECT_EQ(written["saved"][0].size(), 9u);
}

TEST(ManifestViewTest, CameraAndAoiSections) {
  ProjectManifest m = WithSection("view", {{"preset", "left"}});
  EXPECT_FALSE(Written(m, "view").contains("camera"));

  const json point{{"x", 1}, {"y", 2}, {"z", 3}};
  // The camera has no parallelScale, the one member that may be missing.
  m = WithSection("view", {{"camera", {{"position", point}, {"focalPoint", point}, {"viewUp", point}}}});
  ASSERT_TRUE(m.view.camera.has_value());
  EXPECT_EQ(m.view.camera->parallelScale, 1.0);
  EXPECT_EQ(m.view.camera->viewUp, (ManifestPoint{1, 2, 3}));

  m = WithSection("cloudAoi", json::object());
  EXPECT_EQ(m.cloudAoi, CloudAoi{});
  // Counts the keys, so a field dropped from the writer is noticed even while it holds its
  // default.
  EXPECT_EQ(Written(m, "cloudAoi").size(), 11u);
}

TEST(ManifestViewTest, EmptyVisualizationWritesEveryDefault) {
  const json written = Written(WithSection("visualization", json::object()), "visualization");
  const json expected = json::parse(R"({
    "classTintStrength": 0.5, "colorGain": 1.0, "colorGamma": 1.0, "datasetStyles": [],
    "defaultColorMode": "elevation", "elevationRamp": {"auto": true, "palette": "jet"},
    "pointSize": 3.0, "streaming": {"cacheTiles": 96, "enabled": true},
    "uniformColor": [0.7, 0.7, 0.7]})");
  // Equality of json values treats 3 and 3.0 as the same number, which is why the texts are
  // compared as well.
  EXPECT_EQ(written, expected);
  EXPECT_EQ(written.dump(), expected.dump());  // same number forms (3.0, not 3)
}

}  // namespace
}  // namespace lumetra::project
