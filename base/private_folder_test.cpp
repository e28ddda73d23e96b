/*
 * Runs the private temporary folder against the real file system, below a test folder named by the
 * process id. Each test steers the choice of root through XDG_RUNTIME_DIR and TMPDIR, and
 * ScopedEnv puts the old values back. Run folders are remembered by base for the life of the
 * process, and tests in one process share the same base path. A test can therefore meet an entry
 * whose folder an earlier TearDown has removed, which is then made anew.
 */
#include "base/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace lumetra::base {
namespace {

namespace fs = std::filesystem;

// Sets a variable, or unsets it for a null value, until the end of the scope. The name is kept as
// a pointer and must outlive the object, as the literals used here do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // A copy, since setenv may invalidate what getenv returned; empty when the variable was not set,
  // which differs from set to "".
  std::optional<std::string> old_;
};

// lstat gives the mode of a link itself and not of its target; the mask drops the file type and
// the sticky bit.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A file that cannot be opened reads as "", so a comparison with expected text fails.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // temp_directory_path reads TMPDIR too, so the root is fixed here, before a test's ScopedEnv
    // changes it.
    root_ = fs::temp_directory_path() / ("private-folder-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "shared");
    // The shared temporary folder as it is: open to every account, sticky.
    fs::permissions(root_ / "shared", fs::perms::all | fs::perms::sticky_bit);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateFolderTest, RunFolderIsMadeOnceClosedToOthersAndRefusesParentSteps) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", (root_ / "shared").c_str());
  // What another account may have left under the old fixed names changes nothing.
  fs::create_directories(root_ / "shared" / "Lumetra" / "help");
  const Result<fs::path> help = PrivateTempFolder("Lumetra/help");
  ASSERT_TRUE(help) << help.message();
  // The path is shared/lumetra-XXXXXX/Lumetra/help, so three steps up lead to the shared folder
  // and two to the run's own.
  EXPECT_EQ(help->parent_path().parent_path().parent_path(), root_ / "shared");
  EXPECT_NE(help->parent_path().parent_path(), root_ / "shared" / "Lumetra");
  for (const fs::path& folder : {help->parent_path().parent_path(), help->parent_path(), *help})
    EXPECT_EQ(ModeOf(folder), 0700u) << folder;
  const Result<fs::path> again = PrivateTempFolder("Lumetra/help");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *help);
  EXPECT_FALSE(PrivateTempFolder("../elsewhere"));
  // The parts are taken in order, so "a" is made before the first ".." ends the call with a
  // failure.
  EXPECT_FALSE(PrivateTempFolder("a/../../b"));

  // A folder of the run removed meanwhile (a cleaner of /tmp) is made again.
  fs::remove_all(help->parent_path().parent_path());
  // The remembered folder no longer passes the private check, so mkdtemp makes another, and its
  // name may differ from the first.
  const Result<fs::path> remade = PrivateTempFolder("Lumetra/help");
  ASSERT_TRUE(remade) << remade.message();
  EXPECT_TRUE(fs::is_directory(*remade));
}

TEST_F(PrivateFolderTest, RuntimeFolderIsUsedOnlyWhenItIsOursAndClosed) {
  ScopedEnv tmp("TMPDIR", (root_ / "shared").c_str());
  const fs::path runtime = root_ / "runtime";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    const Result<fs::path> folder = PrivateTempFolder("x");
    ASSERT_TRUE(folder) << folder.message();
    EXPECT_EQ(*folder, runtime / "lumetra" / "x");
  }
  ::chmod(runtime.c_str(), 0755);
  const fs::path link = root_ / "runtime-link";
  fs::create_directory_symlink(runtime, link);
  // Each case fails the check for its own reason: the folder is now open to others with mode 0755,
  // the link is not a folder to lstat, and the last does not exist. All three fall back to a run
  // folder below TMPDIR.
  for (const fs::path& refused : {runtime, link, root_ / "missing"}) {
    ScopedEnv env("XDG_RUNTIME_DIR", refused.c_str());
    const Result<fs::path> folder = PrivateTempFolder("x");
    ASSERT_TRUE(folder) << folder.message();
    EXPECT_EQ(folder->parent_path().parent_path(), root_ / "shared") << refused;
  }
}

// The run folder goes with what it holds when the program that made it ends,
// and only then: a forked child's end leaves its parent's folder alone.
TEST_F(PrivateFolderTest, RunFolderIsRemovedWhenItsProgramEnds) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const fs::path childBase = root_ / "child";
  fs::create_directories(childBase);
  ScopedEnv tmp("TMPDIR", (root_ / "shared").c_str());
  // Made before the fork, so the child inherits the record of this folder with the parent's
  // process id as its maker.
  const Result<fs::path> mine = PrivateTempFolder("help");
  ASSERT_TRUE(mine);
  ASSERT_TRUE(WritePrivateFile(*mine / "page.html", "<html/>"));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's folder is the child's too; a base of its own makes one more.
    ::setenv("TMPDIR", childBase.c_str(), 1);
    // The new TMPDIR is a base without a record, so this folder is made by the child and carries
    // the child's process id.
    const Result<fs::path> own = PrivateTempFolder("downloads");
    const bool written = own && WritePrivateFile(*own / "file.pdf", "%PDF");
    // std::exit runs the atexit handlers, among them the removal the child inherited; _exit would
    // skip them and leave the folder. A failure in the child shows as status 3, which the parent
    // checks.
    std::exit(written ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's handler removes only folders whose maker is the child, so its own base is empty
  // while the parent's page can still be read below.
  EXPECT_TRUE(fs::is_empty(childBase)) << "the child's own run folder stays after its end";
  EXPECT_EQ(Read(*mine / "page.html"), "<html/>") << "the parent's folder went with the child";
}

TEST_F(PrivateFolderTest, WritesReplaceALinkInsteadOfFollowingIt) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", (root_ / "shared").c_str());
  const Result<fs::path> folder = PrivateTempFolder("help");
  ASSERT_TRUE(folder);
  const fs::path victim = root_ / "important.txt";
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the link to it is made.
  std::ofstream(victim) << "important data";
  const fs::path page = *folder / "open-cad_tools.html";
  fs::create_symlink(victim, page);

  // The exclusive open fails because the name exists, the link is unlinked, and the second attempt
  // creates a plain file in its place.
  ASSERT_TRUE(WritePrivateFile(page, "<html>page</html>"));
  EXPECT_EQ(Read(victim), "important data");
  EXPECT_FALSE(fs::is_symlink(page));
  EXPECT_EQ(Read(page), "<html>page</html>");
  EXPECT_EQ(ModeOf(page), 0600u);
  ASSERT_TRUE(WritePrivateFile(page, "second"));  // an earlier page of ours is replaced
  EXPECT_EQ(Read(page), "second");

  const fs::path copy = *folder / "drawing.vec";
  fs::create_symlink(victim, copy);
  ASSERT_TRUE(CopyToPrivateFile(page, copy));
  EXPECT_EQ(Read(victim), "important data");
  EXPECT_EQ(Read(copy), "second");
  // The source is opened before the target is touched, so the failure names the source and the
  // earlier copy stays.
  const Status missing = CopyToPrivateFile(root_ / "no-such.vec", copy);
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.message().find("no-such.vec"), std::string::npos);
}

}  // namespace
}  // namespace lumetra::base
