/*
 * Tests the georeferencing at three levels: parsing the code, changing a block in memory, and the
 * whole run on a project folder. Metafiles are built as JSON, written to disk and read back, so
 * the tests depend on the real metafile reader too. The project test is one sequence in which each
 * step relies on the state left by the step before.
 */
#include "pg/import/georef_apply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "base/atomic_file.h"
#include "base/json.h"

#include "pg/import/dataset_summary.h"
#include "pg/import/georef_metafile.h"
#include "pg/photo_block.h"
#include "pg/rpc_model.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace Layout = project::ProjectLayout;
using nlohmann::json;

// One image and two tie points, of which only the first is triangulated, so a transform must move
// one point and leave the other.
pg::PhotoBlock SmallBlock() {
  pg::PhotoBlock b;
  b.sourceFormat = "generic";
  pg::FrameCamera c;
  c.widthPx = 100, c.heightPx = 100, c.fxPx = c.fyPx = 100, c.cxPx = c.cyPx = 50;
  b.cameras.push_back(c);
  pg::BlockImage i;
  i.label = "a";
  i.camera = 0;
  i.pose.center = {1000, 0, 500};
  b.images.push_back(i);
  pg::TiePoint known, unknown;
  known.position = {1000, 1000, 0};
  known.triangulated = true;
  unknown.position = {7, 7, 7};
  b.tiePoints = {known, unknown};
  return b;
}

void WriteMeta(const TestFolder& dir, const json& georef) {
  WriteWholeFile(dir / "stereo-project.json", json{{"id", "x"}, {"georef", georef}}.dump());
}

// A null transform leaves the member out altogether, which is how the case of an operation without
// parameters is made.
json Georef(const std::string& operation, const std::string& target, const json& transform = nullptr) {
  json g{{"status", "calcolata"}, {"operation", operation}, {"targetCrs", target}, {"computedAt", "t1"}};
  if (!transform.is_null()) g["transform"] = transform;
  return g;
}

StereoProjectMetafile Meta(const json& georef) {
  TestFolder dir;
  WriteMeta(dir, georef);
  return ReadStereoProjectMetafile(dir.path());
}

TEST(GeorefApply, ParseEpsgCode) {
  EXPECT_EQ(ParseEpsgCode("EPSG:32633"), 32633);
  // Parsing skips the blank and stops at the x.
  EXPECT_EQ(ParseEpsgCode("EPSG: 42x"), 42);
  EXPECT_FALSE(ParseEpsgCode("epsg:32633"));
  EXPECT_FALSE(ParseEpsgCode("EPSG:"));
  EXPECT_FALSE(ParseEpsgCode("EPSG:abc"));
  // Eleven digits exceed the 32-bit range.
  EXPECT_FALSE(ParseEpsgCode("EPSG:99999999999"));
}

TEST(GeorefApply, BlockTransforms) {
  std::string code, detail;
  {
    pg::PhotoBlock b = SmallBlock();
    // The image centre (1000, 0, 500) scales to (1, 0, 0.5), turns by 90 degrees about z to (0, 1,
    // 0.5) and shifts to (10, 1, 0.5). The known point goes from (1, 1, 0) to (-1, 1, 0) and ends
    // at x = 9.
    const json t{{"type", "rigida-3d"}, {"parameters", {{"rz", std::numbers::pi / 2}, {"tx", 10}}}, {"unitFactor", 0.001}};
    ASSERT_TRUE(ApplyGeoreferenceToBlock(b, Meta(Georef("punti", "EPSG:32633", t)), &code, &detail)) << code;
    EXPECT_NEAR(b.images[0].pose.center.x, 10, 1e-12);
    EXPECT_NEAR(b.images[0].pose.center.y, 1, 1e-12);
    EXPECT_NEAR(b.images[0].pose.center.z, 0.5, 1e-12);
    // The sine of 90 degrees: the turn has reached the image's rotation as well as its centre.
    EXPECT_NEAR(b.images[0].pose.rotation.m[1][0], 1, 1e-12);
    EXPECT_NEAR(b.tiePoints[0].position.x, 9, 1e-12);
    EXPECT_EQ(b.tiePoints[1].position.x, 7);  // no position: untouched
    EXPECT_EQ(b.epsg, 32633);
    EXPECT_FALSE(b.crsWkt.empty());
  }
  // An empty code stands for success. The metric frame appears in two rows, refused with a
  // transform and accepted with a plain assignment.
  struct Case {
    json georef;
    bool metricFrame;
    const char* code;
  } cases[] = {
      {Georef("assegnazione", "epsg:32633"), false, "bad-crs"},
      {Georef("assegnazione", "locale"), false, "bad-crs"},
      {Georef("conversione", "EPSG:32633"), false, "conversion-not-supported"},
      {Georef("spostamento", "EPSG:32633"), false, "operation-unknown"},
      {Georef("punti", "EPSG:32633"), false, "operation-unknown"},
      {Georef("punti", "EPSG:32633", {{"type", "traslazione"}, {"parameters", json::object()}}), true, "metric-frame"},
      {Georef("punti", "EPSG:32633", {{"type", "similitudine-2d"}, {"parameters", {{"scale", 1.001}}}}), false,
       "anisotropic-scale"},
      {Georef("punti", "EPSG:32633", {{"type", "similitudine-2d"}, {"parameters", {{"scale", 1 + 1e-13}}}}), false, ""},
      {Georef("assegnazione", "EPSG:32633"), true, ""},
      {json{{"status", "bozza"}}, false, "no-georef"},
  };
  for (const Case& c : cases) {
    pg::PhotoBlock b = SmallBlock();
    b.metricFrame.active = c.metricFrame;
    const pg::PhotoBlock before = b;
    // code is shared by all rows, so the success after "anisotropic-scale" also shows that an old
    // code is cleared.
    const bool ok = ApplyGeoreferenceToBlock(b, Meta(c.georef), &code, &detail);
    EXPECT_EQ(ok, std::string(c.code).empty()) << c.georef.dump();
    EXPECT_EQ(code, c.code) << c.georef.dump();
    if (!ok) {
      EXPECT_EQ(b.images, before.images);
    }
  }
  // Satellite scenes are refused whatever the operation, before the system is looked at.
  pg::PhotoBlock scenes = SmallBlock();
  scenes.images[0].rpc = std::make_shared<pg::RpcModel>();
  // "locale" alone would give "bad-crs", so the code "satellite" proves the order of the checks.
  EXPECT_FALSE(ApplyGeoreferenceToBlock(scenes, Meta(Georef("assegnazione", "locale")), &code, &detail));
  EXPECT_EQ(code, "satellite");
  EXPECT_FALSE(scenes.epsg);
}

TEST(GeorefApply, ProjectGetsANewActiveOrientation) {
  TestFolder dir;
  std::string error;
  // The folder is still empty: a project without a metafile counts as having no georeferencing.
  EXPECT_EQ(ApplyProjectGeoreference(dir.path(), "me").code, "no-georef");
  WriteMeta(dir, Georef("assegnazione", "EPSG:32633"));
  EXPECT_EQ(ApplyProjectGeoreference(dir.path(), "me").code, "no-orientation");

  const std::string first = Layout::CreateOrientation(dir.path(), "generic", &error);
  ASSERT_FALSE(first.empty()) << error;
  ASSERT_TRUE(SmallBlock().Write(Layout::BlockJsonPath(Layout::OrientationFolder(dir.path(), first)), &error));
  ASSERT_TRUE(Layout::SetActiveOrientation(dir.path(), first, &error));

  const GeoreferenceOutcome o = ApplyProjectGeoreference(dir.path(), "me");
  ASSERT_TRUE(o.applied) << o.code << " " << o.detail;
  EXPECT_EQ(o.code, "");
  EXPECT_EQ(o.previousOrientation, first);
  EXPECT_EQ(Layout::CurrentActiveOrientation(dir.path()), o.orientation);
  const auto folder = Layout::OrientationFolder(dir.path(), o.orientation);
  const auto block = pg::ReadPhotoBlock(Layout::BlockJsonPath(folder));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->epsg, 32633);
  // An assignment changes the system, not the coordinates, so the centre keeps its 1000.
  EXPECT_EQ(block->images[0].pose.center.x, 1000);
  EXPECT_TRUE(ReadDatasetSummary(Layout::DatasetJsonPath(folder)));
  // Nothing was computed since the last run, so the record in the metafile stops a second
  // application.
  EXPECT_EQ(ApplyProjectGeoreference(dir.path(), "me").code, "already-applied");

  // A new computation is pending again; a metafile that cannot be rewritten
  // still leaves the new orientation applied.
  WriteMeta(dir, Georef("assegnazione", "EPSG:32632"));
  // Armed after the test has written its own metafile and limited to that file name, so the block
  // and summary are still saved and only the final record fails.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kCreateTemp, EACCES, 1, "stereo-project.json");
  const GeoreferenceOutcome o2 = ApplyProjectGeoreference(dir.path(), "me");
  EXPECT_TRUE(o2.applied);
  EXPECT_EQ(o2.code, "meta-not-written");
  // The second run started from the orientation that the first one had made active.
  EXPECT_EQ(o2.previousOrientation, o.orientation);
}

}  // namespace
}  // namespace lumetra::photoimport
