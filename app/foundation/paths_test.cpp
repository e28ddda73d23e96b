/*
 * Checks the base folders and the UTF-8 conversions against real environment variables and literal
 * byte strings. The folder test redirects the variables AppDataFolder reads into a TestFolder, one
 * block for each step of its search, so the user's own settings folder stays out of it. ScopedEnv
 * puts the variables back when its block ends.
 */
#include "app/foundation/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/private_folder.h"
#include "tests/support/test_folder.h"

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the setenv below may invalidate the pointer getenv gave.
    // had_ tells a variable that was set but empty from one that was not set.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Not copied: the name must outlive the object, as the string literals used here do.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Paths, ExecutableFolderHoldsTheTestProgram) {
  const auto folder = ExecutableFolder();
  EXPECT_TRUE(std::filesystem::exists(folder / "lumetra_foundation_tests"));
}

TEST(Paths, AppDataFolderFollowsXdgThenHomeThenThePrivateTemp) {
  TestFolder root;
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", (root / "xdg").c_str());
    EXPECT_EQ(AppDataFolder(), root / "xdg" / "Lumetra");
    EXPECT_TRUE(std::filesystem::is_directory(root / "xdg" / "Lumetra"));
  }
  {
    // A relative value counts as not set, so the search moves on to HOME.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv home("HOME", root.path().c_str());
    EXPECT_EQ(AppDataFolder(), root / ".config" / "Lumetra");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // An empty HOME is treated like a missing one, which leaves the private temporary folder as
    // the last choice.
    ScopedEnv home("HOME", "");
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmp("TMPDIR", root.path().c_str());
    // This user's private folder of the run, never a fixed name of the shared one.
    const std::filesystem::path folder = AppDataFolder();
    // Asks a second time and expects the same folder, so PrivateTempFolder has to give a stable
    // answer within one run.
    const lumetra::base::Result<std::filesystem::path> own = lumetra::base::PrivateTempFolder();
    ASSERT_TRUE(own) << own.message();
    EXPECT_EQ(folder, *own / "Lumetra");
    EXPECT_EQ(own->parent_path(), root.path());
    EXPECT_NE(folder, root / "Lumetra");
  }
}

TEST(Paths, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xC2\xA0", true},
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xC0\xAF", false},              // overlong
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xE2\x82", false},              // cut sequence
      {"\x80", false},                  // lone continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

TEST(Paths, WideFromUtf8Forms) {
  const std::string withZero("a\0b", 3);
  EXPECT_EQ(WideFromUtf8(withZero), std::wstring(L"a\0b", 3));
  EXPECT_EQ(WideFromUtf8(withZero.c_str()), L"a");
  EXPECT_EQ(WideFromUtf8(static_cast<const char*>(nullptr)), L"");
  // C3 opens a two-byte sequence, but 28 is "(" and cannot continue it: C3 alone is replaced and
  // the bracket stays.
  EXPECT_EQ(WideFromUtf8(std::string("\xC3\x28", 2)), std::wstring(L"\uFFFD("));
  EXPECT_EQ(WideFromUtf8("H\xC3\xB6he \xE2\x82\xAC \xF0\x9F\x97\xBA"), L"H\u00F6he \u20AC \U0001F5FA");
  // A cut sequence is replaced once, and the byte after it is kept.
  EXPECT_EQ(WideFromUtf8("\xE2\x82x"), L"\uFFFDx");
  EXPECT_EQ(WideFromUtf8("\xFF\xFE"), L"\uFFFD\uFFFD");
}

}  // namespace
