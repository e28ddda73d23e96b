/*
 * Checks the INI functions against a real file in a temporary folder, and the value parsers
 * against a table of texts. The first test is one sequence: later lookups rely on the edits made
 * before them. The second runs the three parsers on each text, since what one accepts another may
 * refuse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/profile.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(Profile, WindowsMeanings) {
  TestFolder folder;
  std::string dir = folder.path().string();
  std::string file = dir + "/host.ini";
  {
    // The inner block closes the stream, so the text is written out before the first lookup.
    std::ofstream out(file);
    out << "[Stereo]\nPseudoscopic=1\n[stereo]\nPseudoscopic=0\n[Paths]\nLib = C:\\lib \n; note=1\n";
  }
  EXPECT_EQ(1, vdProfileGetInt(file, "STEREO", "pseudoscopic", 5));  // first match wins
  EXPECT_EQ("C:\\lib", vdProfileGetString(file, "paths", "LIB", ""));
  // The "; note=1" line is a comment, so its key counts as absent.
  EXPECT_EQ("dflt", vdProfileGetString(file, "Paths", "note", "dflt"));
  EXPECT_EQ(7, vdProfileGetInt(file, "Missing", "x", 7));
  ASSERT_EQ(1, vdProfileWriteString(file, "paths", "Fonts", "/usr/share/fonts"));
  // Must replace the existing line despite the other case; a second line below it would leave the
  // old value found first.
  ASSERT_EQ(1, vdProfileWriteString(file, "PATHS", "lib", "D:\\new"));
  ASSERT_EQ(1, vdProfileWriteString(file, "New", "k", std::string(400, 'v').c_str()));
  EXPECT_EQ("/usr/share/fonts", vdProfileGetString(file, "Paths", "fonts", ""));
  EXPECT_EQ("D:\\new", vdProfileGetString(file, "Paths", "Lib", ""));
  EXPECT_EQ(255u, vdProfileGetString(file, "new", "K", "").size());
  ASSERT_EQ(1, vdProfileWriteString(file, "Paths", "Lib", nullptr));
  EXPECT_EQ("gone", vdProfileGetString(file, "Paths", "Lib", "gone"));
  // The edits to other sections left the first section as it was.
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
    // real and integer count only where the flag before them is true.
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
      {"+000000000012", true, 12, true, 12, false},
      {"-00000000002147483648", true, -2147483648.0, true, INT32_MIN, false},
      {"999999999999999999999999", true, 1e24, false, 0, false},
  };
  for (const auto& c : cases) {
    // No accepted case yields -1, so finding it afterwards shows that a refusing parser left its
    // output alone.
    double r = -1;
    int i = -1, sw = -1;
    EXPECT_EQ(vdParseProfileReal(c.text, &r), c.real_ok) << c.text;
    EXPECT_DOUBLE_EQ(r, c.real_ok ? c.real : -1) << c.text;
    EXPECT_EQ(vdParseProfileInt(c.text, &i), c.int_ok) << c.text;
    EXPECT_EQ(i, c.int_ok ? c.integer : -1) << c.text;
    EXPECT_EQ(vdParseProfileSwitch(c.text, &sw), c.switch_ok) << c.text;
  }
}

}  // namespace
