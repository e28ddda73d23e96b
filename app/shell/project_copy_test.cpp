/*
 * Runs the project copy on real folders in a temporary directory and looks at the result on disk,
 * the returned message and the reported progress. Free space comes from a lambda, so no result
 * depends on the disk the tests run on; an empty optional means the amount is unknown, and the
 * copy goes ahead then. The calls are made directly on the test's thread, so the collected
 * fractions and texts are complete once the call returns.
 */
#include "app/shell/project_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include "base/json.h"

#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

void PutProjectFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed when the statement ends and has
  // its full size before a copy counts it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ProjectCopy, TargetsInsideOrAroundTheProjectAreFound) {
  TestFolder tmp;
  const fs::path project = tmp / "job";
  fs::create_directories(project / "cad");
  struct Case {
    fs::path target;
    bool refused;
  };
  // "job - copy" shares its first letters with the project, and "job/../other" its first pieces,
  // yet both lie beside it: comparing the paths as plain text would get them wrong. The project
  // folder itself also gives false here.
  for (const Case& c : {Case{project / "cad" / "copy", true}, Case{project / ".copy", true},
                        Case{tmp.path(), true}, Case{project, false}, Case{tmp / "job - copy", false},
                        Case{project / ".." / "other", false}}) {
    SCOPED_TRACE(c.target.string());
    EXPECT_EQ(CopyTargetInsideOrAround(project, c.target), c.refused);
  }
  // Through a link to the project folder.
  fs::create_symlink(project, tmp / "link");
  // "link/copy" does not exist yet. Only its existing part can be resolved, which turns the path
  // into "job/copy", inside the project.
  EXPECT_TRUE(CopyTargetInsideOrAround(project, tmp / "link" / "copy"));
}

TEST(ProjectCopy, CopiesEverythingAndNamesTheCopyAfterItsFolder) {
  TestFolder tmp;
  const fs::path source = tmp / "job";
  // The version, the nested path and the non-ASCII key must survive the rewriting of the name.
  PutProjectFile(source / "manifest.json", R"({"version": 3, "name": "job", "cad": {"path": "cad/drawing.vec"}, "città": "è"})");
  PutProjectFile(source / "cad" / "drawing.vec", std::string(3000, 'v'));
  PutProjectFile(source / "dataset" / "empty.txt", "");
  fs::create_directories(source / "products" / "none");
  std::vector<float> fractions;
  const BackgroundJob::Result r = CopyProjectFolder(
      source, tmp / "copy of job", [&](const std::string&, float f) { fractions.push_back(f); },
      [](const fs::path&) { return std::optional<uint64_t>(); });
  ASSERT_TRUE(r.ok) << r.message;
  // Manifest, drawing and empty file make three; the empty folder is created but not counted.
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(fs::file_size(tmp / "copy of job" / "cad" / "drawing.vec"), 3000u);
  EXPECT_TRUE(fs::is_directory(tmp / "copy of job" / "products" / "none"));
  std::ifstream in(tmp / "copy of job" / "manifest.json");
  const nlohmann::json copy = nlohmann::json::parse(in);
  EXPECT_EQ(copy["name"], "copy of job");
  EXPECT_EQ(copy["version"], 3);
  EXPECT_EQ(copy["cad"]["path"], "cad/drawing.vec");
  EXPECT_EQ(copy["città"], "è");
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.back(), 1.0f);

  // A second copy into the same place meets files already there.
  const BackgroundJob::Result again = CopyProjectFolder(
      source, tmp / "copy of job", [](const std::string&, float) {},
      [](const fs::path&) { return std::optional<uint64_t>(); });
  EXPECT_FALSE(again.ok);
  EXPECT_THAT(again.message, HasSubstr("could not be copied"));
}

// A deep project path stays whole in the reason the operator reads.
TEST(ProjectCopy, AFailedFileIsNamedWholeHoweverDeep) {
  TestFolder tmp;
  const fs::path source = tmp / "job";
  // Each piece stays below the usual limit of 255 bytes for one name, while the relative path
  // comes to 611 characters (3 x 200, three separators, "tile.bin").
  const fs::path deep = fs::path(std::string(200, 'a')) / std::string(200, 'b') / std::string(200, 'c') / "tile.bin";
  PutProjectFile(source / "manifest.json", R"({"name": "job"})");
  PutProjectFile(source / deep, "xyz");
  PutProjectFile(tmp / "copy" / deep, "already here");
  const BackgroundJob::Result r = CopyProjectFolder(
      source, tmp / "copy", [](const std::string&, float) {}, [](const fs::path&) { return std::optional<uint64_t>(); });
  ASSERT_FALSE(r.ok);
  EXPECT_THAT(r.message, HasSubstr(deep.string() + " could not be copied ("));
}

TEST(ProjectCopy, FreeSpaceNeedsATwoPercentMarginAndEmptyFilesGiveNoFraction) {
  TestFolder tmp;
  const fs::path source = tmp / "job";
  const std::string manifest = R"({"name": "job"})";
  PutProjectFile(source / "manifest.json", manifest);
  PutProjectFile(source / "big.bin", std::string(5000 - manifest.size(), 'x'));  // 5000 bytes in all
  const uint64_t total = 5000;
  // With 5000 bytes to copy the margin is 5000 / 50 = 100, so 5100 free bytes are enough and 5099
  // are not.
  for (const auto& [space, ok] : {std::pair<uint64_t, bool>{total + total / 50, true}, {total + total / 50 - 1, false}}) {
    SCOPED_TRACE(space);
    // Each case needs its own target, since files left by an earlier copy would make the next one
    // fail.
    const fs::path target = tmp / ("copy" + std::to_string(space));
    const BackgroundJob::Result r = CopyProjectFolder(
        source, target, [](const std::string&, float) {}, [space = space](const fs::path&) { return space; });
    EXPECT_EQ(r.ok, ok) << r.message;
    if (!ok) {
      EXPECT_THAT(r.message, HasSubstr("free some space"));
    }
  }

  // Only empty files and no manifest: no fraction while copying, then the
  // manifest is missing.
  const fs::path empty = tmp / "empty";
  PutProjectFile(empty / "a", "");
  PutProjectFile(empty / "b", "");
  std::vector<float> fractions;
  std::vector<std::string> texts;
  const BackgroundJob::Result r = CopyProjectFolder(
      empty, tmp / "empty copy",
      [&](const std::string& text, float f) {
        texts.push_back(text);
        fractions.push_back(f);
      },
      [](const fs::path&) { return std::optional<uint64_t>(); });
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.message, HasSubstr("manifest.json could not be renamed"));
  ASSERT_GE(fractions.size(), 3u);
  // The last report is left out of the check; the ones before it must be negative.
  for (size_t i = 0; i + 1 < fractions.size(); ++i) EXPECT_LT(fractions[i], 0.0f);
  // The copy itself is reported while it runs, file by file, without a fraction.
  EXPECT_THAT(texts[1], HasSubstr("file 1 of 2"));
}

}  // namespace
}  // namespace lumetra
