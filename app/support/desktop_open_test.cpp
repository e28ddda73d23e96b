#include "app/support/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/foundation/translate.h"
#include "tests/support/test_folder.h"

namespace {

// The desktop's opener as a script first on the search path: it answers with
// the given status, as xdg-open does without a browser (3) or with one (0).
class FakeOpener {
 public:
  explicit FakeOpener(int status) {
    WriteWholeFile(folder_ / "xdg-open", "#!/bin/sh\nexit " + std::to_string(status) + "\n");
    ::chmod((folder_ / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    ::setenv("PATH", (folder_.path().string() + ":" + saved_).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  TestFolder folder_;
  std::string saved_;
};

TEST(DesktopOpen, NothingToOpenTheFileSaysSoAndGivesItsPath) {
  SetUiLanguage("en");
  {
    FakeOpener none(3);
    std::string error;
    EXPECT_FALSE(OpenWithDesktop("/projects/flight/at/report.html", &error));
    EXPECT_EQ(error,
              "Nothing on this computer opens it (no web browser or viewer is set up for this kind of file). "
              "It is here: /projects/flight/at/report.html");
  }
  FakeOpener browser(0);
  std::string error;
  EXPECT_TRUE(OpenWithDesktop("/projects/flight/at/report.html", &error));
  EXPECT_TRUE(error.empty());
}

}  // namespace
