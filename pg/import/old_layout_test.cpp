/*
 * Tests the path and name helpers on fixed texts, then the whole conversion on small projects
 * built in temporary folders. Each conversion test writes an old layout with Put and OldBlock,
 * converts it, and looks at the resulting folders, JSON files and log. Expected names of the
 * current orientation are computed from file times after the conversion, since the files get their
 * times while the test runs. The later tests cover strange names from the old files and a move
 * that fails midway.
 */
#include "pg/import/old_layout.h"

#include <chrono>

#include <gtest/gtest.h>

#include "base/json.h"

#include "pg/import/orientation_folders.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;
using nlohmann::json;

// Creates the parent folders too, so a test can lay out a project by naming just its files.
void Put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  WriteWholeFile(p, text);
}

// One image lies in the project's photo/cache and one outside the project, so a test can see that
// the first path is rewritten and the second left alone.
pg::PhotoBlock OldBlock(const fs::path& project, const std::string& format) {
  pg::PhotoBlock b;
  b.sourceFormat = format;
  b.cameras.resize(1);
  pg::BlockImage a, c;
  a.label = "a", a.camera = 0, a.stereoPath = (project / "photo" / "cache" / "a.tif").string();
  c.label = "c", c.camera = 0, c.stereoPath = "/elsewhere/c.tif";
  b.images = {a, c};
  return b;
}

TEST(OldLayout, Helpers) {
  EXPECT_EQ(TimeStampFromUtcText("2024-05-06T07:08:09Z"), "20240506-070809");
  // Eight digits are a date without a time, fewer than the fourteen needed.
  EXPECT_EQ(TimeStampFromUtcText("2024-05-06"), "");
  EXPECT_EQ(RebaseUnderPhotoFolder("/p/photo/cache/sub/a.tif", "cache", "/new"), fs::path("/new/sub/a.tif"));
  // Backslashes split the path on every platform, and a path that ends at photo/at gives the new
  // folder itself.
  EXPECT_EQ(RebaseUnderPhotoFolder("C:\\p\\photo\\at", "at", "/new"), fs::path("/new"));
  // "photos" is another folder than "photo": elements must be equal, a common beginning is not
  // enough.
  EXPECT_TRUE(RebaseUnderPhotoFolder("/p/photos/cache/a.tif", "cache", "/new").empty());
  std::vector<OrientationMove> plan(2);
  plan[0].name = "x";
  plan[1].name = "x_2";
  // Both "x" and "x_2" are taken, so the count that starts at 2 stops at 3.
  EXPECT_EQ(UniqueOrientationName(plan, "x"), "x_3");
  EXPECT_EQ(UniqueOrientationName(plan, "y"), "y");
}

TEST(OldLayout, MovePath) {
  TestFolder dir;
  // A missing source is a success, which lets the conversion list optional files without testing
  // for each.
  EXPECT_TRUE(MovePath(dir / "missing", dir / "anywhere"));
  Put(dir / "a.txt", "a");
  Put(dir / "plainfile", "f");
  std::string error;
  // The target's parent is a plain file, so neither the rename nor the copy can work, and the
  // source must still be there.
  EXPECT_FALSE(MovePath(dir / "a.txt", dir / "plainfile" / "a.txt", nullptr, &error));
  EXPECT_EQ(error.rfind("cannot move ", 0), 0u);
  EXPECT_TRUE(fs::exists(dir / "a.txt"));
  // The subfolder makes "full" a folder that is not empty, which a file cannot replace.
  fs::create_directories(dir / "full" / "x");
  EXPECT_FALSE(MovePath(dir / "a.txt", dir / "full", nullptr, &error));
  // The file must not slip inside the folder that has the target's name.
  EXPECT_FALSE(fs::exists(dir / "full" / "a.txt"));
}

TEST(OldLayout, NothingToConvert) {
  TestFolder dir;
  // An empty folder has no photo/block.json, the first reason to do nothing.
  EXPECT_TRUE(ConvertOldProjectLayout(dir.path()));
  Put(dir / "photo" / "block.json", "{}");
  // The second reason: "dataset" exists, so the old block is neither read nor moved, and the log
  // stays empty.
  fs::create_directories(dir / "dataset");
  std::vector<std::string> log;
  EXPECT_TRUE(ConvertOldProjectLayout(dir.path(), &log));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(fs::exists(dir / "photo" / "block.json"));
}

// The block is read before any folder is created, so a failure there leaves the project without a
// "dataset" folder.
TEST(OldLayout, UnreadableBlockChangesNothing) {
  TestFolder dir;
  Put(dir / "photo" / "block.json", "not json");
  std::string error;
  EXPECT_FALSE(ConvertOldProjectLayout(dir.path(), nullptr, &error));
  EXPECT_EQ(error.rfind("the project's block cannot be read: ", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "dataset"));
}

// Follows one project through everything the conversion does: names, owners of products, moved
// files, rewritten paths and the block's time. A second run at the end must find nothing to do.
TEST(OldLayout, FullConversion) {
  TestFolder dir;
  const fs::path P = dir.path();
  const pg::PhotoBlock block = OldBlock(P, "metashape");
  ASSERT_TRUE(block.Write(P / "photo" / "block.json"));
  // Its time, not that of block.json, gives the current orientation its stamp, because the block
  // is not triangulated.
  Put(P / "photo" / "dataset.json", "{}");
  Put(P / "photo" / "stereo_pairs.json", "[]");
  // A file the conversion has no rule for; it must follow the current orientation.
  Put(P / "photo" / "notes.txt", "kept");
  Put(P / "photo" / "cache" / "a.tif", "tif");
  Put(P / "photo" / "at" / "gcp_points.txt", "# points\n");
  // Two previous orientations with the same stamp and origin; one more
  // without times, which keeps its folder name.
  for (const char* name : {"o1", "o2"}) {
    Put(P / "photo" / "orientations" / name / "block.json", "{}");
    Put(P / "photo" / "orientations" / name / "orientation.json",
        json{{"fingerprint", std::string("fp-") + name}, {"madeUtc", "2020-01-01T00:00:00Z"},
             {"archivedUtc", "2021-01-01T00:00:00Z"}, {"sourceFormat", "pix4d"}}
            .dump());
  }
  // Marks the folder "o2", so that its new name can be found later whatever the listing order was.
  Put(P / "photo" / "orientations" / "o2" / "o2-only.txt", "x");
  Put(P / "photo" / "orientations" / "plain" / "orientation.json", json{{"at", true}}.dump());
  // The line end must not count as part of the fingerprint.
  Put(P / "dense" / "run1" / "orientation.txt", BlockFingerprint(block) + "\n");
  // "run10" begins with "run1" and has another owner, so a careless prefix match in the image list
  // would give a wrong path.
  Put(P / "dense" / "run10" / "orientation.txt", "fp-o2\n");
  Put(P / "dense" / "shown.txt", "run1");
  Put(P / "cad" / "images.json",
      json::array({{{"file", "dense/run1/ortho.tif"}}, {{"file", "dense/run10/x.tif"}}, {{"file", "other/y.tif"}}})
          .dump());
  // Has no "cad" entry, so the conversion must add it.
  Put(P / "manifest.json", json{{"name", "p"}}.dump());
  const fs::file_time_type before = fs::last_write_time(P / "photo" / "block.json");

  std::vector<std::string> log;
  std::string error;
  ASSERT_TRUE(ConvertOldProjectLayout(P, &log, &error)) << error;
  EXPECT_EQ(log.back().rfind("converted: active orientation ", 0), 0u);

  const std::string current = Layout::CurrentActiveOrientation(P);
  // Can be computed from the moved file because a rename keeps the modification time.
  EXPECT_EQ(current, TimeStampFromUtcText(FileTimeUtcText(Layout::OrientationFolder(P, current) / "dataset.json")) +
                         "_metashape");
  const std::vector<std::string> names = Layout::OrientationNames(P);
  const std::vector<std::string> expected = {"20200101-000000_pix4d", "20200101-000000_pix4d_2", current,
                                             "plain_at"};
  EXPECT_EQ(names, expected);

  const fs::path V = Layout::OrientationFolder(P, current);
  EXPECT_TRUE(fs::exists(V / "notes.txt"));
  EXPECT_TRUE(fs::exists(V / "cache" / "a.tif"));
  EXPECT_TRUE(fs::exists(P / "dataset" / "gcp_points.txt"));
  EXPECT_TRUE(fs::exists(P / "dataset" / "stereo_pairs.json"));
  EXPECT_TRUE(fs::exists(V / "prodotti" / "run1"));
  EXPECT_TRUE(fs::exists(V / "prodotti" / "shown.txt"));
  // The two same-stamped orientations are numbered in listing order.
  const std::string o2 = fs::exists(Layout::OrientationFolder(P, names[0]) / "o2-only.txt") ? names[0] : names[1];
  EXPECT_TRUE(fs::exists(Layout::OrientationFolder(P, o2) / "prodotti" / "run10"));
  // Both old folders are gone, which shows that nothing in them was left behind.
  EXPECT_FALSE(fs::exists(P / "photo"));
  EXPECT_FALSE(fs::exists(P / "dense"));

  const json prev = ReadJsonFile(Layout::OrientationFolder(P, "20200101-000000_pix4d") / "orientation.json");
  EXPECT_EQ(prev["replacedUtc"], "2021-01-01T00:00:00Z");
  EXPECT_EQ(prev["migrated"], true);
  // The current orientation has not been replaced, so its description has no such time.
  EXPECT_FALSE(ReadJsonFile(V / "orientation.json").contains("replacedUtc"));

  const auto moved = pg::ReadPhotoBlock(V / "block.json");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->images[0].stereoPath, (V / "cache" / "a.tif").string());
  EXPECT_EQ(moved->images[1].stereoPath, "/elsewhere/c.tif");
  // The block was written again with new paths, yet it must keep the time it had before the
  // conversion.
  EXPECT_EQ(fs::last_write_time(V / "block.json"), before);

  const json images = ReadJsonFile(V / "cad" / "images.json");
  EXPECT_EQ(images[0]["file"], "dataset\\orientamenti\\" + current + "\\prodotti\\run1\\ortho.tif");
  EXPECT_EQ(images[1]["file"], "dataset\\orientamenti\\" + o2 + "\\prodotti\\run10\\x.tif");
  // An image outside the moved folders keeps its text, forward slash included.
  EXPECT_EQ(images[2]["file"], "other/y.tif");
  EXPECT_EQ(ReadJsonFile(P / "manifest.json")["cad"]["path"],
            "dataset/orientamenti/" + current + "/cad/drawing.vec");

  // Opened again: nothing more to do.
  log.clear();
  EXPECT_TRUE(ConvertOldProjectLayout(P, &log));
  EXPECT_TRUE(log.empty());
}

// A triangulated block is named after the time of its run summary; a products
// folder without a fingerprint goes to the previous orientation whose lifetime
// holds its report's time.
TEST(OldLayout, TriangulatedBlockAndProductsByTime) {
  TestFolder dir;
  const fs::path P = dir.path();
  pg::PhotoBlock block = OldBlock(P, "colmap");
  // The format is "colmap", so it is the path through photo/at that makes this block count as
  // triangulated.
  block.sourcePath = (P / "photo" / "at" / "run").string();
  ASSERT_TRUE(block.Write(P / "photo" / "block.json"));
  Put(P / "photo" / "at" / "summary.json", "{}");
  // Two days of distance make the summary's stamp differ from the block's, so the checks below can
  // tell which time was used.
  fs::last_write_time(P / "photo" / "at" / "summary.json",
                      fs::last_write_time(P / "photo" / "block.json") - std::chrono::hours(48));
  // A lifetime from 2000 to 2999 holds the time at which the test writes its report. The
  // fingerprint matches nothing, and without "sourceFormat" the origin is "import".
  Put(P / "photo" / "orientations" / "o1" / "orientation.json",
      json{{"fingerprint", "other"}, {"madeUtc", "2000-01-01T00:00:00Z"}, {"archivedUtc", "2999-01-01T00:00:00Z"}}
          .dump());
  // There is no orientation.txt beside the report, so the owner must be found by time.
  Put(P / "dense" / "run1" / "report.json", "{}");
  std::string error;
  ASSERT_TRUE(ConvertOldProjectLayout(P, nullptr, &error)) << error;
  const std::string current = Layout::CurrentActiveOrientation(P);
  const fs::path V = Layout::OrientationFolder(P, current);
  EXPECT_EQ(current, TimeStampFromUtcText(FileTimeUtcText(V / "at" / "summary.json")) + "_at");
  EXPECT_NE(current, TimeStampFromUtcText(FileTimeUtcText(V / "block.json")) + "_at");
  EXPECT_TRUE(fs::exists(Layout::OrientationFolder(P, "20000101-000000_import") / "prodotti" / "run1"));
  const auto moved = pg::ReadPhotoBlock(V / "block.json");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->sourcePath, (V / "at" / "run").string());
  EXPECT_EQ(ReadJsonFile(V / "orientation.json")["origin"], "at");
}

// Formats with "../" must become plain parts of one folder name: "../../escape" turns into
// ".._.._escape".
TEST(OldLayout, OriginsFromTheOldFilesStayInsideTheProject) {
  TestFolder dir;
  // The project lies one level down, so a folder that climbed out of it could show up in the test
  // folder, where the last two checks look.
  const fs::path P = dir / "p";
  ASSERT_TRUE(OldBlock(P, "../../escape").Write(P / "photo" / "block.json"));
  Put(P / "photo" / "orientations" / "o1" / "orientation.json",
      json{{"madeUtc", "2020-01-01T00:00:00Z"}, {"sourceFormat", "x/../../../out"}}.dump());
  std::string error;
  ASSERT_TRUE(ConvertOldProjectLayout(P, nullptr, &error)) << error;
  for (const std::string& name : Layout::OrientationNames(P)) EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(Layout::OrientationNames(P).size(), 2u);
  EXPECT_NE(Layout::CurrentActiveOrientation(P).find("_.._.._escape"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

// Folder names of another code page and control characters in the old
// files still make orientation names the layout takes: every file stays in
// the project.
TEST(OldLayout, NamesFromForeignBytesStayInsideTheProject) {
  TestFolder dir;
  const fs::path P = dir / "p";
  // An empty folder made the current one during the conversion: files sent to a relative path
  // would land in it and be seen.
  const fs::path elsewhere = dir / "cwd";
  fs::create_directories(elsewhere);
  // The explicit length 10 keeps the NUL and the text after it; without it the string would end at
  // "meta".
  ASSERT_TRUE(OldBlock(P, std::string("meta\0shape", 10)).Write(P / "photo" / "block.json"));
  // A folder named in Latin-1, without times: its name is its base.
  Put(P / "photo" / "orientations" / "o\xE9" / "orientation.json", json{{"at", true}}.dump());
  Put(P / "photo" / "orientations" / "o\xE9" / "old.txt", "x");
  // The escape is decoded by the JSON reader, so the NUL reaches the conversion inside the format
  // text.
  Put(P / "photo" / "orientations" / "o2" / "orientation.json",
      R"({"madeUtc": "2020-01-01T00:00:00Z", "sourceFormat": "pix\u00004d"})");
  Put(P / "photo" / "orientations" / "o2" / "o2.txt", "x");
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  std::string error;
  const bool ok = ConvertOldProjectLayout(P, nullptr, &error);
  // Restored before the first check that can leave the test, so that a failure does not change the
  // folder for later tests.
  fs::current_path(before);
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  const std::vector<std::string> names = Layout::OrientationNames(P);
  ASSERT_EQ(names.size(), 3u);
  for (const std::string& name : names) EXPECT_FALSE(Layout::OrientationFolder(P, name).empty()) << name;
  const std::string current = Layout::CurrentActiveOrientation(P);
  EXPECT_TRUE(fs::exists(Layout::OrientationFolder(P, current) / "block.json")) << current;
  // The single Latin-1 byte is not valid UTF-8 and becomes the replacement character, bytes EF BF
  // BD, followed by the origin "at".
  EXPECT_TRUE(fs::exists(Layout::OrientationFolder(P, "o\xEF\xBF\xBD_at") / "old.txt"));
  // The NUL in the format has become an underscore: "pix_4d".
  EXPECT_TRUE(fs::exists(Layout::OrientationFolder(P, "20200101-000000_pix_4d") / "o2.txt"));
}

// The failing move comes late, among the leftovers of "photo", after the drawing folder has been
// moved. What must not happen any more are the rewrites and the choice of an active orientation.
TEST(OldLayout, FailedMoveStopsBeforeTheRewrites) {
  TestFolder dir;
  const fs::path P = dir.path();
  ASSERT_TRUE(OldBlock(P, "").Write(P / "photo" / "block.json"));
  // A file "cad" left in "photo" meets the drawing folder already moved into
  // the orientation: that move fails, and so the conversion.
  Put(P / "cad" / "drawing.vec", "d");
  Put(P / "photo" / "cad", "stray");
  Put(P / "manifest.json", "{}");
  std::string error;
  std::vector<std::string> log;
  EXPECT_FALSE(ConvertOldProjectLayout(P, &log, &error));
  EXPECT_EQ(error.rfind("cannot move ", 0), 0u) << error;
  // The file that could not be moved is still at its old place.
  EXPECT_TRUE(fs::exists(P / "photo" / "cad"));
  EXPECT_EQ(Layout::CurrentActiveOrientation(P), "");
  // The last line is a finished move: the conversion returns before it logs a rewrite or a result.
  EXPECT_EQ(log.back().rfind("moved ", 0), 0u);
  EXPECT_EQ(ReadJsonFile(P / "manifest.json"), json::object());
}

}  // namespace
}  // namespace lumetra::photoimport
