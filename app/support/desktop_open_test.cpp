#include "app/support/desktop_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>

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

// The file manager's call and the opener as scripts first on the search path,
// each writing its arguments to a file of its own.
class FakeFileManager {
 public:
  explicit FakeFileManager(int gdbusStatus) {
    using Script = std::pair<const char*, int>;
    for (const auto& [name, status] : {Script{"gdbus", gdbusStatus}, Script{"xdg-open", 0}}) {
      WriteWholeFile(folder_ / name, std::string("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"") +
                                         (folder_ / (std::string(name) + ".args")).string() + "\"\nexit " +
                                         std::to_string(status) + "\n");
      ::chmod((folder_ / name).c_str(), 0755);
    }
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    ::setenv("PATH", (folder_.path().string() + ":" + saved_).c_str(), 1);
  }
  ~FakeFileManager() { ::setenv("PATH", saved_.c_str(), 1); }
  std::string Args(const char* program) const { return ReadWholeFile(folder_ / (std::string(program) + ".args")); }

 private:
  TestFolder folder_;
  std::string saved_;
};

TEST(DesktopOpen, AFileIsShownSelectedInItsFolder) {
  // Quotes and commas of a name stay inside the address; letters outside
  // ASCII travel as their UTF-8 bytes.
  EXPECT_EQ(FileUri("/voli/Città 2/l'img,1.tif"), "file:///voli/Citt%C3%A0%202/l%27img%2C1.tif");
  {
    FakeFileManager manager(0);
    EXPECT_TRUE(ShowFileInFolder("/voli/Città 2/l'img,1.tif", nullptr));
    EXPECT_EQ(manager.Args("gdbus"),
              "call\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n/org/freedesktop/FileManager1\n"
              "--method\norg.freedesktop.FileManager1.ShowItems\n['file:///voli/Citt%C3%A0%202/l%27img%2C1.tif']\n\n");
    EXPECT_EQ(manager.Args("xdg-open"), "");
  }
  // No file manager on the session bus: the folder opens.
  FakeFileManager none(1);
  EXPECT_TRUE(ShowFileInFolder("/voli/Città 2/l'img,1.tif", nullptr));
  EXPECT_EQ(none.Args("xdg-open"), "/voli/Città 2\n");
}

}  // namespace
