/*
 * Checks the metafile code through real files in a temporary folder: reading, the pending state,
 * writing back, and the rejection of unusable input. The first test follows the full cycle of
 * reading, recording the application and reading again. The others cover the transform arithmetic,
 * absent and malformed files, excessive nesting and the top of the revision range. Refused writes
 * are checked as well as refused reads, since the writer depends on the reader's verdict.
 */
#include "pg/import/georef_metafile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/json.h"

#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

using nlohmann::json;

// The input leaves out most parameters on purpose, so the checks on scale, ty and the matrix show
// the neutral defaults: scale 1, shift 0, identity rotation.
TEST(GeorefMetafile, ReadsWhatTheCompanionWrote) {
  TestFolder dir;
  WriteWholeFile(dir / "stereo-project.json", R"({
    "zeta": {"keep": [1, 2]},
    "id": "p1",
    "revision": 4,
    "georef": {
      "status": "calcolata", "operation": "punti", "computedAt": "2024-01-01T00:00:00Z",
      "sourceCrs": {"wkt": "local"}, "targetCrs": {"horizontal": "EPSG:32633"},
      "transform": {"type": "similitudine-2d", "parameters": {"tx": 5}, "unitFactor": 0.5}
    }
  })");
  const StereoProjectMetafile m = ReadStereoProjectMetafile(dir.path());
  ASSERT_TRUE(m.ok);
  EXPECT_TRUE(m.exists);
  EXPECT_EQ(m.id, "p1");
  EXPECT_EQ(m.revision, 4);
  // An object as sourceCrs reads as "locale" whatever it contains, while targetCrs is taken from
  // the object's "horizontal" entry.
  EXPECT_EQ(m.sourceCrs, "locale");
  EXPECT_EQ(m.targetCrs, "EPSG:32633");
  EXPECT_EQ(m.unitFactor, 0.5);
  ASSERT_TRUE(m.transform);
  EXPECT_EQ(m.transform->kind, TransformKind::Similarity2d);
  EXPECT_EQ(m.transform->scale, 1);
  EXPECT_EQ(m.transform->ty, 0);
  EXPECT_EQ(m.transform->r[0][0], 1);
  EXPECT_EQ(m.transform->r[0][1], 0);
  EXPECT_TRUE(IsGeoreferencePending(m, "lumetra"));

  // Recording the application: keys kept and sorted, revision up, backup kept.
  const std::string before = ReadWholeFile(dir / "stereo-project.json");
  std::string error;
  ASSERT_TRUE(WriteMetafileExtension(dir.path(), "lumetra", "georefApplied",
                                     json{{"computedAt", "2024-01-01T00:00:00Z"}}, &error))
      << error;
  EXPECT_EQ(ReadWholeFile(dir / "stereo-project.json.bak"), before);
  const std::string after = ReadWholeFile(dir / "stereo-project.json");
  // nlohmann::json keeps object keys in sorted order, so "extensions" comes before "georef" and
  // "updatedAt" before "zeta", although "zeta" stood first in the input.
  EXPECT_LT(after.find("\"extensions\""), after.find("\"georef\""));
  EXPECT_LT(after.find("\"updatedAt\""), after.find("\"zeta\""));
  EXPECT_NE(after.find("\"keep\""), std::string::npos);
  const StereoProjectMetafile again = ReadStereoProjectMetafile(dir.path());
  EXPECT_EQ(again.revision, 5);
  // The recorded stamp equals the georeference's computedAt, so nothing is pending for this
  // extension. Another extension has no record of its own and still sees it as pending.
  EXPECT_FALSE(IsGeoreferencePending(again, "lumetra"));
  EXPECT_TRUE(IsGeoreferencePending(again, "other"));
  EXPECT_FALSE(std::filesystem::exists(dir / "stereo-project.json.tmp"));
}

TEST(GeorefMetafile, TransformKinds) {
  // A quarter turn takes (1, 0) to (0, 1); adding (10, 20) gives (10, 21), and the height becomes
  // 5 + 3 = 8. The tolerance is needed because the cosine of the rounded pi / 2 is not exactly
  // zero.
  const auto t = ReadGeoreferenceTransform(
      json{{"type", "rigida-2d"}, {"parameters", {{"rz", std::numbers::pi / 2}, {"tx", 10}, {"ty", 20}, {"tz", 3}}}});
  ASSERT_TRUE(t);
  const double p[3] = {1, 0, 5};
  double q[3];
  t->Apply(p, q);
  EXPECT_NEAR(q[0], 10, 1e-12);
  EXPECT_NEAR(q[1], 21, 1e-12);
  EXPECT_NEAR(q[2], 8, 1e-12);
  // Three refusals: an unknown type, parameters that are not an object, and a name that differs
  // only in the case of a letter.
  EXPECT_FALSE(ReadGeoreferenceTransform(json{{"type", "affine"}, {"parameters", json::object()}}));
  EXPECT_FALSE(ReadGeoreferenceTransform(json{{"type", "rigida-3d"}, {"parameters", 3}}));
  EXPECT_FALSE(TransformKindFromName("Rigida-3d"));
}

TEST(GeorefMetafile, AbsentAndInvalidFiles) {
  TestFolder dir;
  StereoProjectMetafile m = ReadStereoProjectMetafile(dir.path());
  // No file is a normal state and reads as ok; exists tells it apart from a file that was read.
  EXPECT_TRUE(m.ok);
  EXPECT_FALSE(m.exists);
  std::string error;
  EXPECT_FALSE(WriteMetafileExtension(dir.path(), "lumetra", "k", 1, &error));
  EXPECT_EQ(error, "metafile assente");
  // The writer only extends a file that is there and must not create one.
  EXPECT_FALSE(std::filesystem::exists(dir / "stereo-project.json"));

  // A revision out of the 32-bit range would be written back wrapped, lower
  // than the companion's own.
  for (const char* text : {"[1, 2]", "{broken", R"({"revision": "x"})", R"({"revision": 1e300})",
                           R"({"revision": 4294967296})", R"({"georef": {"transform": {"unitFactor": "one"}}})"}) {
    // The cases fail at different stages: a root that is no object, a syntax error, a revision
    // that is text, two revisions out of range (4294967296 is 2^32 and would wrap to 0), and a
    // unitFactor of the wrong type.
    WriteWholeFile(dir / "stereo-project.json", text);
    m = ReadStereoProjectMetafile(dir.path());
    EXPECT_FALSE(m.ok) << text;
    EXPECT_EQ(m.error, "metafile non valido");
    EXPECT_FALSE(WriteMetafileExtension(dir.path(), "lumetra", "k", 1, &error));
    EXPECT_EQ(error, "metafile non valido");
  }
}

TEST(GeorefMetafile, DeeplyNestedFileIsNotValid) {
  // The companion's file changes under the program at any time; one nested a
  // hundred thousand levels used to overflow the stack when its georef was
  // copied. It reads as not valid and is never written.
  TestFolder dir;
  // About 200 kB of brackets, far below the size limit, so it is the nesting limit that rejects
  // the file.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string text = R"({"revision": 1, "georef": {"status": "calcolata", "computedAt": "t", "z": )" + deep + "}}";
  WriteWholeFile(dir / "stereo-project.json", text);
  const StereoProjectMetafile m = ReadStereoProjectMetafile(dir.path());
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.error, "metafile non valido");
  // The status says "calcolata", yet a file that is not ok is never pending, so no caller is led
  // to apply it.
  EXPECT_FALSE(IsGeoreferencePending(m, "lumetra"));
  std::string error;
  EXPECT_FALSE(WriteMetafileExtension(dir.path(), "lumetra", "k", 1, &error));
  EXPECT_EQ(error, "metafile non valido");
  // The refused write must leave the file byte for byte as it was.
  EXPECT_EQ(ReadWholeFile(dir / "stereo-project.json"), text);

  // The nesting the companion writes reads as before.
  WriteWholeFile(dir / "stereo-project.json",
                 R"({"georef": {"status": "calcolata", "residuals": {"rmsCalcoloM": {"e": 0.1, "n": 0.2}},
                     "transform": {"type": "rigida-3d", "parameters": {"tx": 1}}}})");
  EXPECT_TRUE(ReadStereoProjectMetafile(dir.path()).ok);
}

TEST(GeorefMetafile, TheHighestRevisionIsRaisedWithoutWrapping) {
  TestFolder dir;
  // 2147483647 is the largest revision the reader accepts; the raised value no longer fits 32
  // bits, so the check reads it as a 64-bit integer.
  WriteWholeFile(dir / "stereo-project.json", R"({"revision": 2147483647})");
  std::string error;
  ASSERT_TRUE(WriteMetafileExtension(dir.path(), "lumetra", "k", 1, &error)) << error;
  const json written = json::parse(ReadWholeFile(dir / "stereo-project.json"));
  EXPECT_EQ(written.at("revision").get<std::int64_t>(), 2147483648);
}

}  // namespace
}  // namespace lumetra::photoimport
