#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_provider.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace {

std::string TempDir(const char* name) {
  fs::path p = fs::temp_directory_path() / (std::string("cadplat_") + std::to_string(getpid()) + "_" + name);
  fs::create_directories(p);
  return p.string();
}

TEST(Profile, WindowsMeanings) {
  std::string dir = TempDir("ini");
  std::string file = dir + "/host.ini";
  {
    std::ofstream out(file);
    out << "[Stereo]\nPseudoscopic=1\n[stereo]\nPseudoscopic=0\n[Paths]\nLib = C:\\lib \n; note=1\n";
  }
  EXPECT_EQ(1, vdProfileGetInt(file, "STEREO", "pseudoscopic", 5));  // first match wins
  EXPECT_EQ("C:\\lib", vdProfileGetString(file, "paths", "LIB", ""));
  EXPECT_EQ("dflt", vdProfileGetString(file, "Paths", "note", "dflt"));
  EXPECT_EQ(7, vdProfileGetInt(file, "Missing", "x", 7));
  ASSERT_EQ(1, vdProfileWriteString(file, "paths", "Fonts", "/usr/share/fonts"));
  ASSERT_EQ(1, vdProfileWriteString(file, "PATHS", "lib", "D:\\new"));
  ASSERT_EQ(1, vdProfileWriteString(file, "New", "k", std::string(400, 'v').c_str()));
  EXPECT_EQ("/usr/share/fonts", vdProfileGetString(file, "Paths", "fonts", ""));
  EXPECT_EQ("D:\\new", vdProfileGetString(file, "Paths", "Lib", ""));
  EXPECT_EQ(255u, vdProfileGetString(file, "new", "K", "").size());
  ASSERT_EQ(1, vdProfileWriteString(file, "Paths", "Lib", nullptr));
  EXPECT_EQ("gone", vdProfileGetString(file, "Paths", "Lib", "gone"));
  EXPECT_EQ(1, vdProfileGetInt(file, "Stereo", "Pseudoscopic", 5));
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(1, files);  // written through a temporary file that was renamed
  fs::remove_all(dir);
}

TEST(Profile, ValueParsersRefuseWhatTheyDoNotRead) {
  const struct {
    const char* text;
    bool real_ok;
    double real;
    bool int_ok;
    int integer;
    bool switch_ok;
  } cases[] = {
      {"1", true, 1, true, 1, true},           {"0", true, 0, true, 0, true},
      {" 0.25 ", true, 0.25, false, 0, false}, {"-2.5e-3", true, -2.5e-3, false, 0, false},
      {"+12", true, 12, true, 12, false},      {"-7", true, -7, true, -7, false},
      {"10", true, 10, true, 10, false},       {"yes", false, 0, false, 0, false},
      {"1e", false, 0, false, 0, false},       {"1.2.3", false, 0, false, 0, false},
      {"1-2", false, 0, false, 0, false},      {"12a", false, 0, false, 0, false},
      {"", false, 0, false, 0, false},         {".", false, 0, false, 0, false},
      {"99999999999", true, 99999999999.0, false, 0, false},
  };
  for (const auto& c : cases) {
    double r = -1;
    int i = -1, sw = -1;
    EXPECT_EQ(vdParseProfileReal(c.text, &r), c.real_ok) << c.text;
    EXPECT_DOUBLE_EQ(r, c.real_ok ? c.real : -1) << c.text;
    EXPECT_EQ(vdParseProfileInt(c.text, &i), c.int_ok) << c.text;
    EXPECT_EQ(i, c.int_ok ? c.integer : -1) << c.text;
    EXPECT_EQ(vdParseProfileSwitch(c.text, &sw), c.switch_ok) << c.text;
  }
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
  EXPECT_STREQ("Pa", vdLoadString(5151, 3));
  vdSetHostString(5151, "Sei\xc3\x9f");  // a cut keeps no half of the last character
  EXPECT_STREQ("Sei", vdLoadString(5151, 5));
  EXPECT_STREQ("Sei\xc3\x9f", vdLoadString(5151, 6));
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
