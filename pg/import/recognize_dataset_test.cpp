/*
 * Runs the whole recognition on small folder trees built in a temporary folder and checks which
 * dataset wins, its counts and the exact order of the problems. Most files are empty or hold a
 * line or two, just enough for the probes to accept them. Several tests add files to the same tree
 * and run again, so their later expectations depend on what was written before.
 */
#include "pg/import/recognize_dataset.h"

#include <gtest/gtest.h>

#include "pg/import/test_fixtures.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;
using K = RecognitionProblemKind;

// Reduces the problems to their kinds in order, so one comparison catches a missing, an extra or a
// misplaced problem.
std::vector<K> Kinds(const RecognitionResult& r) {
  std::vector<K> kinds;
  for (const RecognitionProblem& p : r.problems) kinds.push_back(p.kind);
  return kinds;
}

// Content that must pass the camera check; if it failed, the .bcc files would be ignored and the
// tests would see camera_missing instead.
constexpr const char* kBcc = "v 1\nw 100.5\nps 0.012\nppx 0.01\n";

TEST(RecognizeDataset, PlainImages) {
  TestFolder dir;
  for (const char* p : {"Block/a/1.jpg", "Block/a/2.jpg", "Block/a/3.jpg", "Block/b/4.tif", "Block/b/5.tif",
                        "Block/b/6.tif", "Block/b/7.tif", "Block/c/8.jpg"})
    PutFile(dir / p);
  RecognitionResult r = RecognizeDataset({dir / "Block"}, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Kinds(r), std::vector<K>{K::nothing});
  EXPECT_EQ(PathKey(r.unorientedFolder), PathKey(dir / "Block"));
  // 3 images in a and 4 in b; the single one in c is below the minimum of three and is not
  // counted.
  EXPECT_EQ(r.unorientedImages, 7);
  EXPECT_EQ(r.unorientedFolders, 2);
  EXPECT_EQ(r.suggestedName, "Block");

  r = RecognizeDataset({dir / "Block" / "c"}, nullptr);
  EXPECT_EQ(r.unorientedImages, 1);
  // Stays 0 because the folder count is set only when at least two folders have been joined under
  // a common one.
  EXPECT_EQ(r.unorientedFolders, 0);
}

TEST(RecognizeDataset, BingoTablesAndCameras) {
  TestFolder dir;
  PutFile(dir / "job" / "eo.dat", "ORIA 101 1 2 3 4 5 6\nORIA 102 1 2 3 4 5 6\n");
  PutFile(dir / "job" / "images" / "101.tif");
  RecognitionResult r = RecognizeDataset({dir / "job"}, nullptr);
  // An image was found, yet the result isn't ok: without a camera the dataset is unusable.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.label, "BINGO");
  ASSERT_FALSE(r.problems.empty());
  EXPECT_EQ(r.problems[0].kind, K::camera_missing);
  EXPECT_EQ(r.foundCount, 1);

  PutFile(dir / "job" / "cam.bcc", kBcc);
  // Two folders further from the table than cam.bcc, so it must lose and be named as ambiguous.
  PutFile(dir / "job" / "far" / "away" / "other.bcc", kBcc);
  PutFile(dir / "job" / "images" / "102.tif");
  // This table lists only one image, so eo.dat wins with 2 found against 1, and the second table
  // appears under eo_ambiguous rather than ambiguous.
  PutFile(dir / "job" / "eo2.dat", "ORIA 101 1 2 3 4 5 6\n");
  r = RecognizeDataset({dir / "job"}, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.request.format, kFormatGeneric);
  EXPECT_EQ(r.request.primaryPath.filename(), "cam.bcc");
  EXPECT_EQ(r.request.secondPath.filename(), "eo.dat");
  EXPECT_EQ(PathKey(r.request.imagesFolder), PathKey(dir / "job" / "images"));
  EXPECT_EQ(Kinds(r), (std::vector<K>{K::camera_ambiguous, K::eo_ambiguous}));
  EXPECT_EQ(r.candidates.size(), 2u);
}

// Another dataset is named as a rival only when it could be imported in place
// of the best one: beside a usable best, unusable others are left unnamed.
TEST(RecognizeDataset, UnusableOthersAreNamedOnlyBesideAnUnusableBest) {
  for (const bool camera : {true, false}) {
    SCOPED_TRACE(camera ? "with camera" : "without camera");
    TestFolder dir;
    PutFile(dir / "job" / "eo.dat", "ORIA 101 1 2 3 4 5 6\nORIA 102 1 2 3 4 5 6\n");
    PutFile(dir / "job" / "images" / "101.tif");
    PutFile(dir / "job" / "images" / "102.tif");
    // The header has no interior orientation columns, which makes this dataset unusable in both
    // rounds.
    PutFile(dir / "job" / "opals.txt", "# label X0 Y0 Z0 omega phi kappa\nimg1 1 2 3 4 5 6\n");
    if (camera) PutFile(dir / "job" / "cam.bcc", kBcc);
    const RecognitionResult r = RecognizeDataset({dir / "job"}, nullptr);
    EXPECT_EQ(r.label, "BINGO");
    EXPECT_EQ(r.ok, camera);
    ASSERT_EQ(r.candidates.size(), 2u);
    EXPECT_EQ(r.candidates[1].label, "OPALS");
    if (camera) {
      EXPECT_EQ(Kinds(r), std::vector<K>{});
    } else {
      // With both datasets unusable, the one with more images found leads, and its own problem
      // comes before the one that names the rival.
      ASSERT_EQ(Kinds(r), (std::vector<K>{K::camera_missing, K::ambiguous}));
      EXPECT_EQ(r.problems[1].args, std::vector<std::string>{"OPALS: " + fs::absolute(dir / "job" / "opals.txt").lexically_normal().string()});
    }
  }
}

TEST(RecognizeDataset, TervoFoldersMergeIntoOne) {
  TestFolder dir;
  for (const char* f : {"t1", "t2", "t3"}) {
    // The digit in the folder name is the number of complete images: t1 gets one, t2 two and t3
    // three.
    for (int i = 0; i < (f[1] - '0'); ++i) {
      const std::string stem = std::string(f) + "_" + std::to_string(i);
      PutFile(dir / f / (stem + ".tif"));
      PutFile(dir / f / (stem + ".est"));
      PutFile(dir / f / (stem + ".int"));
    }
  }
  // Counted as listed but not as found, which is why 7 are listed and only 6 found.
  PutFile(dir / "t3" / "lonely.est");
  // A sidecar without its image and one without its .int make no Tervo folder.
  PutFile(dir / "t0" / "a.est");
  PutFile(dir / "t0" / "a.tif");
  PutFile(dir / "t0" / "b.est");
  PutFile(dir / "t0" / "b.int");
  const RecognitionResult r = RecognizeDataset({dir.path()}, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.request.format, kFormatTervo);
  EXPECT_EQ(PathKey(r.request.primaryPath), PathKey(dir / "t3"));
  EXPECT_EQ(r.request.extraFolders.size(), 2u);
  EXPECT_EQ(r.foundCount, 6);
  EXPECT_EQ(r.listedCount, 7);
  // Only the images of t3, although foundCount covers all three folders.
  EXPECT_EQ(r.mainFolderCount, 3);
  EXPECT_EQ(Kinds(r), std::vector<K>{K::some_missing});
  EXPECT_EQ(r.problems[0].args, (std::vector<std::string>{"1", "7"}));
}

// A drop beyond the scan's cap is recognised from what was seen, and says so
// after the problems of the dataset found.
TEST(RecognizeDataset, CappedScanEndsWithTruncated) {
  TestFolder dir;
  PutFile(dir / "eo.dat", "ORIA 101 1 2 3 4 5 6\n");
  fs::create_directories(dir / "many");
  // More files than the cap allows. The table is dropped ahead of the folder, so it is seen before
  // the cap is reached.
  for (int i = 0; i < 20001; ++i) WriteWholeFile(dir / "many" / (std::to_string(i) + ".txt"), "");
  const RecognitionResult r = RecognizeDataset({dir / "eo.dat", dir / "many"}, nullptr);
  EXPECT_EQ(r.label, "BINGO");
  ASSERT_EQ(Kinds(r), (std::vector<K>{K::camera_missing, K::no_images, K::truncated}));
  EXPECT_EQ(r.problems[2].args, std::vector<std::string>{"20000"});
  // The table dropped by itself is one of these entries.
  EXPECT_EQ(r.entries, 20000);
}

TEST(RecognizeDataset, CancelAndProjects) {
  TestFolder dir;
  // The manifest makes p a project folder, which the scan counts but doesn't search.
  PutFile(dir / "p" / "manifest.json", "{}");
  PutFile(dir / "a.jpg");
  RecognitionResult r = RecognizeDataset({dir.path()}, nullptr);
  EXPECT_EQ(Kinds(r), (std::vector<K>{K::nothing, K::projects_skipped}));
  const std::function<bool()> yes = [] { return true; };
  r = RecognizeDataset({dir.path()}, &yes);
  EXPECT_EQ(Kinds(r), std::vector<K>{K::cancelled});
  EXPECT_TRUE(r.candidates.empty());
  // The name is suggested only after the check for cancellation, so it must still be empty here.
  EXPECT_TRUE(r.suggestedName.empty());
}

// Cameras at the same distance from the table: the smaller path key is the
// camera, the other named as ambiguous. A COLMAP folder whose two files are
// both dropped beside the folder is still one dataset.
TEST(RecognizeDataset, CameraTiesAndColmapOnce) {
  TestFolder dir;
  PutFile(dir / "job" / "eo.dat", "ORIA 101 1 2 3 4 5 6\n");
  // Both camera folders are one step from the table. Writing b first shows that the order of
  // creation doesn't decide.
  PutFile(dir / "job" / "b" / "cam.bcc", kBcc);
  PutFile(dir / "job" / "a" / "cam.bcc", kBcc);
  PutFile(dir / "job" / "images" / "101.tif");
  RecognitionResult r = RecognizeDataset({dir / "job"}, nullptr);
  EXPECT_EQ(r.request.primaryPath.parent_path().filename(), "a");
  ASSERT_EQ(Kinds(r), std::vector<K>{K::camera_ambiguous});
  ASSERT_EQ(r.problems[0].args.size(), 1u);
  EXPECT_EQ(fs::path(r.problems[0].args[0]).parent_path().filename(), "b");

  const fs::path model = dir / "colmap";
  PutFile(model / "cameras.txt", "1 PINHOLE 4000 3000 3000 3000 2000 1500\n");
  // In the COLMAP format each image takes two lines, the second for its points; here that line is
  // empty.
  PutFile(model / "images.txt", "1 1 0 0 0 0 0 0 1 a.jpg\n\n2 1 0 0 0 0 0 0 1 b.jpg\n\n");
  PutFile(model / "a.jpg");
  PutFile(model / "b.jpg");
  // The same two files arrive three ways, and all of them lead to the same folder key.
  r = RecognizeDataset({model / "cameras.txt", model / "images.txt", model}, nullptr);
  ASSERT_EQ(r.candidates.size(), 1u);
  EXPECT_EQ(r.foundCount, 2);
  EXPECT_TRUE(r.ok);
}

// A Lumetra64 project beside the .est and .int files of its own images is the
// one dataset; those sidecars are no rival Tervo block. A Tervo block whose
// main folder is elsewhere is.
TEST(RecognizeDataset, ProjectBesideItsOwnSidecars) {
  TestFolder dir;
  const auto oriented = [](const fs::path& folder, std::initializer_list<const char*> stems) {
    for (const std::string stem : stems) {
      PutFile(folder / (stem + ".tif"), "");
      PutFile(folder / (stem + ".est"), importers::kEst);
      PutFile(folder / (stem + ".int"), importers::kInt);
    }
  };
  oriented(dir / "job", {"a", "b"});
  PutFile(dir / "job" / "p.lmtr", importers::Archive().I32(100).I32(2).Str("a").Str("b").bytes);
  RecognitionResult r = RecognizeDataset({dir / "job"}, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.request.format, kFormatLmtr);
  // The block of sidecars remains in the candidate list; it is only left out of the problems.
  EXPECT_EQ(r.candidates.size(), 2u);
  EXPECT_EQ(Kinds(r), std::vector<K>{});

  // Three images make this the main folder of the merged Tervo block, ahead of job with two. The
  // block now has 5 images found against the project's 2, yet the project stays first, and the
  // block counts as a rival because its main folder is no longer the project's.
  oriented(dir / "job" / "other", {"c", "d", "e"});
  r = RecognizeDataset({dir / "job"}, nullptr);
  EXPECT_EQ(r.request.format, kFormatLmtr);
  ASSERT_EQ(Kinds(r), std::vector<K>{K::ambiguous});
  ASSERT_EQ(r.problems[0].args.size(), 1u);
  EXPECT_EQ(r.problems[0].args[0].rfind("Tervo: ", 0), 0u) << r.problems[0].args[0];
}

}  // namespace
}  // namespace lumetra::photoimport
