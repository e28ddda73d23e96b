#include "base/atomic_file.h"
#include "base/atomic_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using lumetra::base::AtomicFile;
using lumetra::base::AtomicFolder;
using lumetra::base::PartPathFor;
using lumetra::base::WriteFileAtomic;

namespace {

fs::path Scratch(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("lumetra-base-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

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
  EXPECT_FALSE(fs::exists(lumetra::base::TempPathFor(p)));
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
  EXPECT_FALSE(fs::exists(lumetra::base::TempPathFor(p)));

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
  EXPECT_FALSE(fs::exists(lumetra::base::TempPathFor(folder)));
}

TEST(AtomicFile, NeverWritesThroughALinkAtTheTemporaryName) {
  const fs::path victim = Scratch("victim.txt");
  ASSERT_TRUE(WriteFileAtomic(victim, "untouched"));
  const fs::path p = Scratch("linked.txt");
  fs::remove(lumetra::base::TempPathFor(p));
  fs::create_symlink(victim, lumetra::base::TempPathFor(p));
  ASSERT_TRUE(WriteFileAtomic(p, "new"));
  EXPECT_EQ(Slurp(victim), "untouched");
  EXPECT_EQ(Slurp(p), "new");
  EXPECT_FALSE(fs::is_symlink(p));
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

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The first commit creates the target, the next replaces it whole (files the
// new contents lack are gone), an abandoned one leaves it as it was.
TEST(AtomicFolder, ReplacesWholeOrNotAtAll) {
  const fs::path out = Scratch("folder-out");
  fs::remove_all(out);
  const fs::path target = out / "octree";  // parents are made
  {
    AtomicFolder f;
    ASSERT_TRUE(f.Open(target));
    EXPECT_EQ(f.path(), PartPathFor(target));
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
  EXPECT_FALSE(fs::exists(PartPathFor(target)));
  {
    AtomicFolder f;
    ASSERT_TRUE(f.Open(target));
    Put(f.path() / "a", "3");
  }  // destroyed without Commit: a failed run
  EXPECT_EQ(Slurp(target / "a"), "2");
  EXPECT_FALSE(fs::exists(PartPathFor(target)));
  // A stale staging folder of a killed run does not leak into the next.
  fs::create_directories(PartPathFor(target));
  Put(PartPathFor(target) / "stale", "x");
  AtomicFolder f;
  ASSERT_TRUE(f.Open(target));
  EXPECT_FALSE(fs::exists(f.path() / "stale"));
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
