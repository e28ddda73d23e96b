/*
 * Tests the guide search, the file URLs, the jump pages and the guide check on small pages written
 * below a folder of the test process's own. The fixture points TMPDIR into that folder and hides
 * XDG_RUNTIME_DIR during each test, then puts both back. The tests pass their base folders
 * explicitly, so a guide beside the test program plays no part; the last test reads the manual of
 * the source tree instead of written pages.
 */
#include "app/support/user_guide.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

class UserGuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run side by side apart; what an earlier process
    // of the same number left is removed first.
    root_ = fs::temp_directory_path() / ("guide-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    // The jump pages go to the temporary folder's "Lumetra/help", which other
    // test processes running at the same time write too.
    savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    // Unset and empty are both saved as an empty string, and TearDown leaves the variable unset
    // for either.
    savedRuntime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    if (savedTmp_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", savedTmp_.c_str(), 1);
    // No unsetting is needed in the other case, because SetUp has already removed the variable.
    if (!savedRuntime_.empty()) ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    fs::remove_all(root_);
  }

  // Writes a page below root_, replacing one already there, and gives its path with links
  // resolved, as FindUserGuideIn does. Without that the comparisons would fail where the temporary
  // folder is itself reached through a link.
  fs::path Page(const fs::path& relative, const std::string& body) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // anything reads it.
    std::ofstream(path) << body;
    return fs::canonical(path);
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path root_;
  std::string savedTmp_;
  std::string savedRuntime_;
};

// Holds each anchor of kTopics in user_guide.cpp. A topic added there must be added here too, or
// the tests that expect no problems fail.
const char kAllTopics[] =
    "<html><body><h2 id=\"shortcuts\">Keys</h2><h2 id=\"from-lumetra64\">Before</h2>"
    "<h2 id=\"troubleshooting\">Help</h2></body></html>";

}  // namespace

TEST_F(UserGuideTest, LanguageChoosesItsFolderElseTheEnglishGuideOfTheSameBase) {
  const fs::path english = Page("program/manual/index.html", kAllTopics);
  const fs::path italian = Page("program/manual/it/index.html", kAllTopics);
  // German exists only in the second base, so the "de" case below shows that the English guide of
  // an earlier base wins.
  const fs::path buildTree = Page("docs/manual/de/index.html", kAllTopics);
  fs::create_directories(root_ / "program/manual/fr/index.html");  // a folder does not count
  const std::vector<fs::path> bases = {root_ / "program/manual", root_ / "docs/manual"};
  // "i.t" and "../it" are refused by their characters, "fr" because its index.html is a folder;
  // each ends at the English page.
  struct Case {
    const char* code;
    fs::path expected;
  } cases[] = {{"en", english}, {"", english}, {"it", italian}, {"i.t", english},
               {"de", english}, {"fr", english}, {"../it", english}};
  for (const Case& c : cases) EXPECT_EQ(FindUserGuideIn(bases, c.code), c.expected) << c.code;
  // Only without a guide beside the program is the build tree's used.
  EXPECT_EQ(FindUserGuideIn({root_ / "missing", root_ / "docs/manual"}, "de"), buildTree);
  EXPECT_TRUE(FindUserGuideIn({root_ / "missing"}, "en").empty());
}

TEST_F(UserGuideTest, FileAddressEscapesEveryOtherByte) {
  EXPECT_EQ(GuideFileUrl("/opt/Lumetra/manual/index.html"), "file:///opt/Lumetra/manual/index.html");
  // The ë is two bytes in UTF-8, hence two escapes; the blank and the "#" take one each.
  EXPECT_EQ(GuideFileUrl("/home/Zoë Rossi/a#b/index.html"), "file:///home/Zo%C3%AB%20Rossi/a%23b/index.html");
  // Holds on POSIX as well, since the address is built from the text of the path and not from its
  // parts.
  EXPECT_EQ(GuideFileUrl("C:\\Program Files\\x.html"), "file:///C:/Program%20Files/x.html");
}

TEST_F(UserGuideTest, JumpPagePointsAtTheTopicAndRefusesUnsafeTopics) {
  const fs::path guide = Page("program/manual/index.html", kAllTopics);
  const fs::path page = WriteHelpJumpPage(guide, "shortcuts");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.filename(), "open-shortcuts.html");
  EXPECT_EQ(page.parent_path().filename(), "help");
  const std::string u = GuideFileUrl(guide) + "#shortcuts";
  const std::string text = Read(page);
  // The whole page is compared, so a change to the markup in WriteHelpJumpPage has to be made here
  // too.
  EXPECT_EQ(text, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                      u + "\"><title>Lumetra User Guide</title></head><body><script>location.replace(\"" + u +
                      "\");</script><p><a href=\"" + u + "\">Lumetra User Guide</a></p></body></html>");
  EXPECT_EQ(WriteHelpJumpPage(guide, "shortcuts"), page);  // rewritten in place
  // Refused in turn for being empty, for dots and a slash, for a blank and for a dot.
  for (const char* bad : {"", "../x", "a b", "x.html"}) EXPECT_TRUE(WriteHelpJumpPage(guide, bad).empty()) << bad;
  EXPECT_TRUE(WriteHelpJumpPage({}, "shortcuts").empty());
}

// Another account prepared the old fixed folder of the shared temporary folder
// with a link named like the page, pointing at a file of ours.
TEST_F(UserGuideTest, JumpPageNeverWritesThroughWhatOthersLeftInTheSharedFolder) {
  const fs::path guide = Page("program/manual/index.html", kAllTopics);
  // A write that followed the link below would replace this text.
  const fs::path ours = Page("important.txt", "important data");
  fs::create_directories(root_ / "tmp" / "Lumetra" / "help");
  fs::create_symlink(ours, root_ / "tmp" / "Lumetra" / "help" / "open-cad_tools.html");
  // This topic is not in kTopics; a jump page needs only allowed characters.
  const fs::path page = WriteHelpJumpPage(guide, "cad_tools");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(Read(ours), "important data");
  EXPECT_NE(page.parent_path(), root_ / "tmp" / "Lumetra" / "help");
  EXPECT_NE(Read(page).find("#cad_tools"), std::string::npos);
  // The mask keeps the bits of group and others, and none of them may be set.
  EXPECT_EQ(fs::status(page.parent_path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

TEST_F(UserGuideTest, CheckFindsMissingGuidesAnchorsAndWrongFolders) {
  const std::vector<fs::path> bases = {root_ / "manual"};
  EXPECT_EQ(CheckUserGuideIn(bases),
            (std::vector<std::string>{"no user guide for en", "no user guide for it"}));

  const fs::path english = Page("manual/index.html", kAllTopics);
  // Italian falls back to the English page: one problem, the jump pages still fine.
  EXPECT_EQ(CheckUserGuideIn(bases), std::vector<std::string>{"the guide for it is " + english.string()});

  // The page now lies in the right folder but lacks one anchor, so that anchor is the only problem
  // left.
  const fs::path italian = Page("manual/it/index.html", "<h2 id=\"shortcuts\"></h2><h2 id=\"troubleshooting\"></h2>");
  EXPECT_EQ(CheckUserGuideIn(bases), std::vector<std::string>{"#from-lumetra64 missing from " + italian.string()});

  Page("manual/it/index.html", kAllTopics);
  EXPECT_TRUE(CheckUserGuideIn(bases).empty());
}

TEST_F(UserGuideTest, ShippedGuidesCarryEveryTopic) {
  const fs::path docs = fs::path(LUMETRA_SOURCE_DIR) / "docs" / "manual";
  const std::vector<std::string> problems = CheckUserGuideIn({docs});
  // The message is built only when the expectation fails, so front() is not reached on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
}
