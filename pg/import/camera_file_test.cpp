// The camera file reader lives in the core; these cases pin the rules the
// table import relies on.
#include "pg/camera_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

const std::string kRequired = "w  4000.9\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\n";

TEST(CameraFile, ReadsAndRefuses) {
  TestFolder dir;
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {kRequired + "k1  0\n", ""},
      {kRequired + "k1  abc\n", ""},
      {kRequired + "k1  0.0001\n",
       "distortion term k1 is not zero: the Quorvane Brown model is not converted yet (no "
       "dataset to validate it)"},
      {kRequired + "ps  0\n", "camera file without w, h, ps, c, ppx, ppy"},
      {"w  4000\nh  3000\nps  0.005\nppx  2000\nppy  1500\n",
       "camera file without w, h, ps, c, ppx, ppy"},
      {"w  4000\nh  3000\nps  0.005\nc  50 \nppx  2000\nppy  1500\n",
       "camera file without w, h, ps, c, ppx, ppy"},
      {"w  4000\nh  3000\nps  0.005\nc 50\nppx  2000\nppy  1500\n",
       "camera file without w, h, ps, c, ppx, ppy"},
      {"w  4000\nh  3000\nps  0.005\nc\t50\nppx  2000\nppy  1500\n",
       "camera file without w, h, ps, c, ppx, ppy"},
      {"w  4000\r\nh  3000\r\nps  0.005\r\nc  50\r\nppx  2000\r\nppy  1500\r\n", ""},
      // Texts that strtod reads but that are no camera.
      {kRequired + "ppx  nan\n", "camera file with a value that is not a finite number (w, h, ps, c, ppx, ppy)"},
      {kRequired + "c  inf\n", "camera file with a value that is not a finite number (w, h, ps, c, ppx, ppy)"},
      {kRequired + "ps  infinity\n", "camera file with a value that is not a finite number (w, h, ps, c, ppx, ppy)"},
      {kRequired + "c  1e300\nps  1e-300\n", "camera file whose focal length in pixels (c / ps) is out of range"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "c.bcc", c.text);
    std::string error;
    const auto camera = ReadCameraFile(dir / "c.bcc", &error);
    EXPECT_EQ(camera.has_value(), c.error.empty()) << c.text;
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
  std::string error;
  EXPECT_FALSE(ReadCameraFile(dir / "none.bcc", &error));
  EXPECT_EQ(error, "camera file not readable");
  // A folder, and a file far too large for a camera (its keys first, then a
  // sparse tail), are not read.
  EXPECT_FALSE(ReadCameraFile(dir.path(), &error));
  EXPECT_EQ(error, "camera file not readable");
  WriteWholeFile(dir / "huge.bcc", kRequired);
  std::filesystem::resize_file(dir / "huge.bcc", std::uintmax_t{1} << 30);
  error.clear();
  EXPECT_FALSE(ReadCameraFile(dir / "huge.bcc", &error));
  EXPECT_EQ(error, "camera file not readable");
}

TEST(CameraFile, Fields) {
  TestFolder dir;
  // The later of two lines with one key counts.
  WriteWholeFile(dir / "c.bcc", kRequired + "c  100\ncamera name  Nadir 1\n");
  const auto camera = ReadCameraFile(dir / "c.bcc", nullptr);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->name, "Nadir 1");
  EXPECT_EQ(camera->widthPx, 4000);
  EXPECT_DOUBLE_EQ(camera->fxPx, 20000);
  EXPECT_DOUBLE_EQ(camera->cyPx, 1500);
  WriteWholeFile(dir / "c.bcc", kRequired);
  EXPECT_EQ(ReadCameraFile(dir / "c.bcc", nullptr)->name, "bcc");
  // Written on Windows in its ANSI code page, and in UTF-8.
  for (const char* line : {"camera name  Objektiv f\xfcr Luftbild\n", "camera name  Objektiv f\u00fcr Luftbild\n"}) {
    WriteWholeFile(dir / "c.bcc", kRequired + line);
    EXPECT_EQ(ReadCameraFile(dir / "c.bcc", nullptr)->name, "Objektiv f\u00fcr Luftbild");
  }

  double v = 0;
  EXPECT_TRUE(ParseWholeDouble("  12.5", v));
  EXPECT_TRUE(ParseWholeDouble("1e3", v));
  EXPECT_FALSE(ParseWholeDouble("12.5m", v));
  EXPECT_DOUBLE_EQ(v, 12.5);
  EXPECT_FALSE(ParseWholeDouble("12,5", v));
  EXPECT_DOUBLE_EQ(v, 12);
  v = 7;
  EXPECT_FALSE(ParseWholeDouble("", v));
  EXPECT_FALSE(ParseWholeDouble("abc", v));
  EXPECT_FALSE(ParseWholeDouble("1e999", v));
  EXPECT_EQ(v, 7);
}

}  // namespace
}  // namespace lumetra::importers
