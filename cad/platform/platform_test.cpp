#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_provider.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

std::string TempDir(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("cadplat_") + std::to_string(getpid()) + "_" + name);
  fs::create_directories(p);
  return p.string();
}

TEST(HostProvider, WithoutAHostNothingBlocks) {
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(kIdNo, vdMessageBox(nullptr, "Save changes?", "t", kMbYesNo));
  EXPECT_EQ(kIdCancel, vdMessageBox(nullptr, "Save changes?", "t", kMbYesNoCancel));
  EXPECT_EQ(kIdOk, vdMessageBox(nullptr, "Done", "t", kMbOk));
  char path[64] = "unchanged";
  EXPECT_EQ(0, vdHostOpenFile(nullptr, "Open", "*.vec", path, 64));
  EXPECT_EQ(0, vdHostSaveFile(nullptr, "Save", "*.vec", "a.vec", path, 64));
  EXPECT_STREQ("?", vdLoadString(0));
  vdSetHostString(5151, "Pages");
  EXPECT_STREQ("Pages", vdLoadString(5151));
  EXPECT_STREQ("Pag", vdLoadString(5151, 3));  // at most the bytes asked for
  vdSetHostString(5151, "Sei\xc3\x9f");  // a cut keeps no half of the last character
  EXPECT_STREQ("Sei", vdLoadString(5151, 4));
  EXPECT_STREQ("Sei\xc3\x9f", vdLoadString(5151, 5));
  vdSetHostString(5151, nullptr);  // the page caption of the dialogs tested elsewhere
}

TEST(Process, MissingConverter) {
  // The suite's converter is not installed here: the bridge says so and fails.
  EXPECT_EQ(0, vdRunConverter("/tmp/a.dwg", "/tmp/a.ktv", "Import"));
}

TEST(Process, UniqueNames) {
  std::string dir = TempDir("uniq");
  std::string a = vdMakeUniqueFileName(dir, "ktv"), b = vdMakeUniqueFileName(dir, "ktv");
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(".ktv", fs::path(a).extension().string());
  fs::remove_all(dir);
}

}  // namespace
