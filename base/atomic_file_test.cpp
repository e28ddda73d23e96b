#include "base/atomic_file.h"
#include "base/atomic_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using lumetra::base::AtomicFile;
using lumetra::base::AtomicFolder;
using lumetra::base::OutputSet;
using lumetra::base::PartPathFor;
using lumetra::base::WriteFileAtomic;

namespace {

// The test's scratch folder, removed when the test program ends.
struct ScratchFolder {
  fs::path dir = fs::temp_directory_path() / ("lumetra-base-" + std::to_string(::getpid()));
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

fs::path Scratch(const char* name) {
  static ScratchFolder scratch;
  fs::create_directories(scratch.dir);
  return scratch.dir / name;
}

// The temporaries of writers to p still in its folder.
int TempsOf(const fs::path& p) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(p.parent_path())) n += lumetra::base::IsTempNameOf(p, e.path().filename().string());
  return n;
}

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
  const fs::path p = Scratch("whole.txt");
  ASSERT_TRUE(WriteFileAtomic(p, "first"));
  ASSERT_TRUE(WriteFileAtomic(p, "second"));
  EXPECT_EQ(Slurp(p), "second");
  EXPECT_EQ(TempsOf(p), 0);
}

TEST(AtomicFile, AbandonedOrFailedWriteKeepsThePreviousFile) {
  const fs::path p = Scratch("keep.txt");
  ASSERT_TRUE(WriteFileAtomic(p, "good"));
  {
    AtomicFile f;
    ASSERT_TRUE(f.Open(p));
    ASSERT_TRUE(f.Write("half"));
  }  // destroyed without Commit
  EXPECT_EQ(Slurp(p), "good");
  EXPECT_EQ(TempsOf(p), 0);

  // A target whose folder cannot be made (a file stands in its way).
  const fs::path blocker = Scratch("blocker");
  ASSERT_TRUE(WriteFileAtomic(blocker, "x"));
  lumetra::base::AtomicWriteError detail;
  const auto s = WriteFileAtomic(blocker / "child.txt", "y", &detail);
  EXPECT_FALSE(s);
  EXPECT_NE(s.message().find("cannot create"), std::string::npos);
  EXPECT_EQ(detail.step, lumetra::base::AtomicWriteStep::kCreateTemp);

  // A folder standing at the target: the temporary is written, the rename fails.
  const fs::path folder = Scratch("folder-target");
  fs::create_directories(folder / "inside");
  const auto r = WriteFileAtomic(folder, "z", &detail);
  EXPECT_FALSE(r);
  EXPECT_EQ(detail.step, lumetra::base::AtomicWriteStep::kReplace);
  EXPECT_FALSE(detail.systemMessage.empty());
  EXPECT_EQ(TempsOf(folder), 0);
}

TEST(AtomicFile, NeverWritesThroughOrRemovesALinkAtATemporaryName) {
  const fs::path victim = Scratch("victim.txt");
  ASSERT_TRUE(WriteFileAtomic(victim, "untouched"));
  const fs::path p = Scratch("linked.txt");
  const fs::path planted = p.string() + ".tmp.aaaaaa";
  fs::remove(planted);
  fs::create_symlink(victim, planted);
  ASSERT_TRUE(WriteFileAtomic(p, "new"));
  EXPECT_EQ(Slurp(victim), "untouched");
  EXPECT_EQ(Slurp(p), "new");
  EXPECT_FALSE(fs::is_symlink(p));
  EXPECT_TRUE(fs::is_symlink(planted));  // not ours to remove
  fs::remove(planted);
}

// Two writers to one target, interleaved: each has its own temporary, each
// commit publishes that writer's complete file, and neither loses its own.
TEST(AtomicFile, TwoWritersToOneTargetEachPublishOnlyTheirOwnWholeFile) {
  const fs::path p = Scratch("shared.bin");
  const std::string a(100000, 'a'), b(70000, 'b');
  AtomicFile first, second;
  ASSERT_TRUE(first.Open(p));
  ASSERT_TRUE(first.Write(a.substr(0, 50000)));
  ASSERT_TRUE(second.Open(p));  // must not take or remove the first one's temporary
  EXPECT_NE(first.temp_path(), second.temp_path());
  ASSERT_TRUE(second.Write(b.substr(0, 10)));
  ASSERT_TRUE(first.Write(a.substr(50000)));
  ASSERT_TRUE(first.Commit());
  EXPECT_EQ(Slurp(p), a);
  ASSERT_TRUE(second.Write(b.substr(10)));
  ASSERT_TRUE(second.Commit());
  EXPECT_EQ(Slurp(p), b);
  EXPECT_EQ(TempsOf(p), 0);

  // The same from threads racing many times: the target is always one whole file.
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        if (!WriteFileAtomic(p, std::string(20000 + 1000 * w, static_cast<char>('k' + w)))) ++failed;
      });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failed.load(), 0);
    const std::string now = Slurp(p);
    ASSERT_GE(now.size(), 20000u);
    EXPECT_EQ(now, std::string(now.size(), now[0])) << "mixed contents";
    EXPECT_EQ(now.size(), 20000u + 1000u * static_cast<unsigned>(now[0] - 'k'));
  }
  EXPECT_EQ(TempsOf(p), 0);
}

// A temporary left by a killed writer goes with the next write to the same
// target; one a live writer holds stays.
TEST(AtomicFile, StaleTemporariesOfKilledWritersAreRemoved) {
  const fs::path p = Scratch("stale.bin");
  const fs::path left = p.string() + ".tmp.Zq81xB";
  Put(left, "killed half");
  AtomicFile live;
  ASSERT_TRUE(live.Open(p));
  ASSERT_TRUE(live.Write("live"));
  EXPECT_FALSE(fs::exists(left));  // went with the Open above
  const fs::path other = p.string() + ".tmpx.Zq81xB";  // not of our naming
  Put(other, "x");
  EXPECT_EQ(lumetra::base::RemoveStaleTemps(p), 0);
  EXPECT_TRUE(fs::exists(live.temp_path()));  // locked by its writer
  EXPECT_TRUE(fs::exists(other));
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(Slurp(p), "live");
  fs::remove(other);
}

// Failures a test cannot provoke as root (a full disk, a refused folder)
// come through the hook with the system's words, and the target stays.
TEST(AtomicFile, InjectedFailuresNameTheStepAndKeepTheTarget) {
  using lumetra::base::AtomicWriteStep;
  const fs::path p = Scratch("injected.txt");
  ASSERT_TRUE(WriteFileAtomic(p, "kept"));
  for (const auto& [step, code] : {std::pair{AtomicWriteStep::kCreateTemp, EACCES},
                                   std::pair{AtomicWriteStep::kWriteTemp, ENOSPC},
                                   std::pair{AtomicWriteStep::kReplace, EXDEV}}) {
    lumetra::base::InjectAtomicWriteFailure(step, code);
    lumetra::base::AtomicWriteError detail;
    const auto s = WriteFileAtomic(p, "new", &detail);
    EXPECT_FALSE(s);
    EXPECT_EQ(detail.step, step);
    EXPECT_EQ(detail.systemCode, code);
    EXPECT_NE(s.message().find(std::strerror(code)), std::string::npos) << s.message();
    EXPECT_EQ(Slurp(p), "kept");
    EXPECT_EQ(TempsOf(p), 0);
  }
  EXPECT_TRUE(WriteFileAtomic(p, "now"));  // one failure each time
  EXPECT_EQ(Slurp(p), "now");
}

TEST(AtomicFile, WriteAtPatchesAHeader) {
  const fs::path p = Scratch("patched.bin");
  AtomicFile f;
  ASSERT_TRUE(f.Open(p));
  ASSERT_TRUE(f.Write("0000body"));
  ASSERT_TRUE(f.WriteAt(0, "HEAD", 4));
  ASSERT_TRUE(f.Write("!"));
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Slurp(p), "HEADbody!");
}


// The first commit creates the target, the next replaces it whole (files the
// new contents lack are gone), an abandoned one leaves it as it was.
TEST(AtomicFolder, ReplacesWholeOrNotAtAll) {
  const fs::path out = Scratch("folder-out");
  fs::remove_all(out);
  const fs::path target = out / "octree";  // parents are made
  {
    AtomicFolder f;
    ASSERT_TRUE(f.Open(target));
    EXPECT_EQ(f.path().string().rfind(PartPathFor(target).string() + ".", 0), 0u) << f.path();
    Put(f.path() / "a", "1");
    Put(f.path() / "b", "1");
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_EQ(Slurp(target / "a"), "1");
  {
    AtomicFolder f;
    ASSERT_TRUE(f.Open(target));
    Put(f.path() / "a", "2");
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_EQ(Slurp(target / "a"), "2");
  EXPECT_FALSE(fs::exists(target / "b"));
  auto staging = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(out)) n += e.path().filename().string().rfind("octree.part", 0) == 0;
    return n;
  };
  EXPECT_EQ(staging(), 0);
  {
    AtomicFolder f;
    ASSERT_TRUE(f.Open(target));
    Put(f.path() / "a", "3");
  }  // destroyed without Commit: a failed run
  EXPECT_EQ(Slurp(target / "a"), "2");
  EXPECT_EQ(staging(), 0);
  // Stale staging folders of killed runs (of the earlier fixed name, and of
  // today's) do not leak into the next and are removed.
  fs::create_directories(PartPathFor(target));
  Put(PartPathFor(target) / "stale", "x");
  const fs::path killed = PartPathFor(target).string() + ".Kq2Zx9";
  fs::create_directories(killed);
  AtomicFolder f;
  ASSERT_TRUE(f.Open(target));
  EXPECT_FALSE(fs::exists(f.path() / "stale"));
  EXPECT_FALSE(fs::exists(PartPathFor(target)));
  EXPECT_FALSE(fs::exists(killed));
  // A second writer at the same time: its own staging folder, the first's
  // untouched; each commit puts a whole folder in place.
  Put(f.path() / "a", "4");
  AtomicFolder g;
  ASSERT_TRUE(g.Open(target));
  EXPECT_NE(g.path(), f.path());
  EXPECT_EQ(Slurp(f.path() / "a"), "4");
  Put(g.path() / "a", "5");
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Slurp(target / "a"), "4");
  ASSERT_TRUE(g.Commit());
  EXPECT_EQ(Slurp(target / "a"), "5");
  EXPECT_EQ(staging(), 0);
  fs::remove_all(out);
}

TEST(AtomicFolder, RefusesWhatIsNotAFolder) {
  const fs::path file = Scratch("folder-file");
  Put(file, "keep");
  AtomicFolder f;
  const auto s = f.Open(file);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message(), file.string() + " exists and is not a folder");
  EXPECT_FALSE(f.Open(file / "below"));
  EXPECT_EQ(Slurp(file), "keep");
  EXPECT_FALSE(f.Commit());
  fs::remove(file);
}

}  // namespace

namespace {

int StagingFoldersIn(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().rfind(".staging.", 0) == 0;
  return n;
}

}  // namespace

// The run's files appear together over the previous ones; files of other
// kinds in the folder stay; a run that does not commit leaves the previous
// set as it was.
TEST(OutputSet, PublishesTheRunsFilesTogetherOrNotAtAll) {
  const fs::path out = Scratch("set-out");
  fs::remove_all(out);
  {
    OutputSet set;
    ASSERT_TRUE(set.Open(out));  // makes the missing folder
    Put(set.staging() / "cloud.las", "cloud 1");
    fs::create_directories(set.staging() / "colmap");
    Put(set.staging() / "colmap" / "images.txt", "images 1");
    Put(set.staging() / "colmap" / "crs.txt", "EPSG:32632");
    EXPECT_EQ(set.Published(set.staging() / "colmap" / "images.txt"), out / "colmap" / "images.txt");
    ASSERT_TRUE(set.Commit());
  }
  fs::create_directories(out / "work");
  Put(out / "work" / "depth.bin", "resume state");
  {
    OutputSet set;
    ASSERT_TRUE(set.Open(out));
    Put(set.staging() / "cloud.las", "cloud 2");
    fs::create_directories(set.staging() / "colmap");
    Put(set.staging() / "colmap" / "images.txt", "half");
    EXPECT_EQ(Slurp(out / "cloud.las"), "cloud 1");
  }  // a failed run: never committed
  EXPECT_EQ(Slurp(out / "cloud.las"), "cloud 1");
  EXPECT_EQ(Slurp(out / "colmap" / "images.txt"), "images 1");
  EXPECT_EQ(StagingFoldersIn(out), 0);
  {
    OutputSet set;
    ASSERT_TRUE(set.Open(out));
    Put(set.staging() / "cloud.las", "cloud 3");
    fs::create_directories(set.staging() / "colmap");
    Put(set.staging() / "colmap" / "images.txt", "images 3");
    set.Remove("colmap/crs.txt");  // the earlier set had one, this one has none
    ASSERT_TRUE(fs::exists(out / "colmap" / "crs.txt"));
    ASSERT_TRUE(set.Commit());
  }
  EXPECT_EQ(Slurp(out / "cloud.las"), "cloud 3");
  EXPECT_EQ(Slurp(out / "colmap" / "images.txt"), "images 3");
  EXPECT_FALSE(fs::exists(out / "colmap" / "crs.txt"));
  EXPECT_EQ(Slurp(out / "work" / "depth.bin"), "resume state");
  EXPECT_EQ(StagingFoldersIn(out), 0);
  EXPECT_FALSE(fs::exists(out / ".publish"));

  OutputSet set;
  Put(Scratch("set-file"), "x");
  const auto refused = set.Open(Scratch("set-file"));
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("is not a folder"), std::string::npos) << refused.message();
}

// A run killed while it moved its files: a reader of the folder completes the
// set from the record; a killed run's staging folder goes, a live run's stays.
TEST(OutputSet, WhatAKilledRunLeftIsCompletedOrRemoved) {
  const fs::path out = Scratch("set-killed");
  fs::remove_all(out);
  fs::create_directories(out / ".staging.AbC123" / "colmap");
  Put(out / "cloud.las", "new cloud");  // moved before the kill
  Put(out / "colmap" / "images.txt", "old images");
  Put(out / ".staging.AbC123" / "colmap" / "images.txt", "new images");
  Put(out / "crs.txt", "old, of no set now");
  Put(out / ".publish", ".staging.AbC123\n+cloud.las\n+colmap/images.txt\n+../escape.txt\n-crs.txt\n-../x\n");
  ASSERT_TRUE(lumetra::base::OpenOutputSetForReading(out));
  EXPECT_EQ(Slurp(out / "cloud.las"), "new cloud");
  EXPECT_EQ(Slurp(out / "colmap" / "images.txt"), "new images");
  EXPECT_FALSE(fs::exists(out / "crs.txt"));
  EXPECT_FALSE(fs::exists(out / ".publish"));
  EXPECT_EQ(StagingFoldersIn(out), 0);

  // A killed run's staging folder (no lock on it): removed by the next Open.
  fs::create_directories(out / ".staging.Zz9Yy8");
  Put(out / ".staging.Zz9Yy8" / "cloud.las", "killed");
  OutputSet live;
  ASSERT_TRUE(live.Open(out));
  EXPECT_FALSE(fs::exists(out / ".staging.Zz9Yy8"));
  OutputSet second;
  ASSERT_TRUE(second.Open(out));
  EXPECT_TRUE(fs::is_directory(live.staging()));  // locked by its run
  EXPECT_NE(live.staging(), second.staging());
}

// A half-published set that cannot be made whole is refused to readers and
// left as it is; one whose moves fail keeps its record until a later reader
// completes it; a new run puts its whole set in the place of a broken one.
TEST(OutputSet, AHalfPublishedSetIsCompletedOrRefusedNeverReadMixed) {
  using lumetra::base::OpenOutputSetForReading;
  struct Case {
    const char* name;
    const char* record;
    bool folderInTheWay;
    bool completed;
    const char* reason;
  };
  const Case cases[] = {
      {"whole", ".staging.AbC123\n+cloud.las\n+colmap/images.txt\n", false, true, ""},
      {"file gone", ".staging.AbC123\n+cloud.las\n+colmap/images.txt\n+dsm.tif\n", false, false,
       "dsm.tif is neither published nor in"},
      {"no staging named", "cloud.las\n+cloud.las\n", false, false, "names no staging folder"},
      {"move fails", ".staging.AbC123\n+cloud.las\n+colmap/images.txt\n", true, false,
       "cannot move"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = Scratch("set-half");
    fs::remove_all(out);
    fs::create_directories(out / ".staging.AbC123" / "colmap");
    fs::create_directories(out / "colmap");
    Put(out / "cloud.las", "new cloud");  // moved before the kill
    if (c.folderInTheWay) {
      fs::create_directories(out / "colmap" / "images.txt" / "x");
    } else {
      Put(out / "colmap" / "images.txt", "old images");
    }
    Put(out / ".staging.AbC123" / "colmap" / "images.txt", "new images");
    Put(out / ".publish", c.record);
    const lumetra::base::Status read = OpenOutputSetForReading(out);
    EXPECT_EQ(read.ok(), c.completed) << read.message();
    if (c.completed) {
      EXPECT_EQ(Slurp(out / "colmap" / "images.txt"), "new images");
      EXPECT_FALSE(fs::exists(out / ".publish"));
      EXPECT_EQ(StagingFoldersIn(out), 0);
      continue;
    }
    EXPECT_NE(read.message().find("the results in " + out.string() + " were left half published"), std::string::npos)
        << read.message();
    EXPECT_NE(read.message().find(c.reason), std::string::npos) << read.message();
    // Nothing was changed, so every later reader refuses it as well.
    EXPECT_TRUE(fs::exists(out / ".publish"));
    EXPECT_FALSE(OpenOutputSetForReading(out));
    if (!c.folderInTheWay) EXPECT_EQ(Slurp(out / "colmap" / "images.txt"), "old images");
    if (c.folderInTheWay) {
      // Once the way is clear, the next reader completes the set.
      fs::remove_all(out / "colmap" / "images.txt");
      ASSERT_TRUE(OpenOutputSetForReading(out));
      EXPECT_EQ(Slurp(out / "colmap" / "images.txt"), "new images");
      EXPECT_FALSE(fs::exists(out / ".publish"));
      continue;
    }
    // A new run publishes its whole set in place of the broken one.
    OutputSet set;
    ASSERT_TRUE(set.Open(out));
    EXPECT_FALSE(OpenOutputSetForReading(out));  // still refused while the run works
    Put(set.staging() / "cloud.las", "newer cloud");
    fs::create_directories(set.staging() / "colmap");
    Put(set.staging() / "colmap" / "images.txt", "newer images");
    ASSERT_TRUE(set.Commit());
    EXPECT_TRUE(OpenOutputSetForReading(out));
    EXPECT_EQ(Slurp(out / "cloud.las"), "newer cloud");
    EXPECT_EQ(Slurp(out / "colmap" / "images.txt"), "newer images");
    EXPECT_FALSE(fs::exists(out / ".publish"));
  }
  EXPECT_TRUE(OpenOutputSetForReading(Scratch("set-never-made")));
}

// Two runs publishing into one folder at once: the folder always holds one
// run's whole set.
TEST(OutputSet, ConcurrentRunsNeverMixTheirSets) {
  const fs::path out = Scratch("set-race");
  fs::remove_all(out);
  for (int round = 0; round < 10; ++round) {
    std::vector<std::thread> runs;
    for (int r = 0; r < 3; ++r) {
      runs.emplace_back([&, r] {
        OutputSet set;
        ASSERT_TRUE(set.Open(out));
        const std::string tag = std::to_string(round) + "-" + std::to_string(r);
        Put(set.staging() / "a.txt", tag);
        Put(set.staging() / "b.txt", tag);
        ASSERT_TRUE(set.Commit());
      });
    }
    for (auto& t : runs) t.join();
    EXPECT_EQ(Slurp(out / "a.txt"), Slurp(out / "b.txt"));
  }
  EXPECT_EQ(StagingFoldersIn(out), 0);
}
