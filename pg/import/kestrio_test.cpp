#include "pg/import/kestrio.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "pg/import/recognition_probes.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

const char* kKeyHex = "6b65737472696f2d746573742d6b31";  // "kestrio-test-k1"

// The key is taken once per process: set before any test of this program runs.
const bool kKeySet = setenv("LUMETRA_KESTRIO_KEY", kKeyHex, 1) == 0;

// Enciphers text the way the export does: zero padding to whole blocks,
// little-endian halves.
std::string Encipher(std::string text, std::size_t tail = 0) {
  BF_KEY key;
  BF_set_key(&key, 15, reinterpret_cast<const unsigned char*>("kestrio-test-k1"));
  while (text.size() % 8) text += '\0';
  std::string out = text;
  for (std::size_t at = 0; at < text.size(); at += 8) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
    BF_LONG w[2];
    for (int h = 0; h < 2; ++h)
      w[h] = static_cast<BF_LONG>(p[4 * h]) | static_cast<BF_LONG>(p[4 * h + 1]) << 8 |
             static_cast<BF_LONG>(p[4 * h + 2]) << 16 | static_cast<BF_LONG>(p[4 * h + 3]) << 24;
    BF_encrypt(w, &key);
    for (int h = 0; h < 2; ++h)
      for (int i = 0; i < 4; ++i) out[at + 4 * h + i] = static_cast<char>((w[h] >> (8 * i)) & 0xFF);
  }
  return out + std::string(tail, 'x');
}

std::string ImageLine(const std::string& name, int cameraNumber, const char* pixel, double x) {
  return name + " 0 " + std::to_string(cameraNumber) +
         " 4000 3000 3000 0 2000 0 3000 1500 0 0 1 0 0 0 0 0 " + pixel + " " +
         std::to_string(x) + " 2 3 0.1 0.2 0.3\n";
}

class Kestrio : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kKeySet); }
};

TEST_F(Kestrio, ReadsImagesAndPoints) {
  TestFolder dir;
  std::filesystem::create_directories(dir / "images");
  WriteWholeFile(dir / "images" / "a.jpg", "");
  WriteWholeFile(dir / "b.jpg", "");
  const std::string text = "version: 1\r\n  offset: 100 200 300\nimages: 5\n" +
                           ImageLine("a.jpg", 1, "1.0", 1) + "\n" + ImageLine("b.jpg", 2, "1.0", 5) +
                           ImageLine("c.jpg", 3, "1.0", 5) + "bad 1 2,5\n" +
                           ImageLine("a.jpg", 1, "1.0000001", 1) + "points: 3\n7 1 2 3 0 0 0 0.5\n"
                           "x\n8 1 2 3 0 0 0 0.5\n9 1 2 3 0 0 0 0.5\n";
  WriteWholeFile(dir / "e.q3xt", Encipher(text, 5));
  OrientationReadReport report;
  std::string error;
  const auto block = ReadKestrioExport(dir / "e.q3xt", {}, &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "q3xt");
  EXPECT_EQ(report.listed, 5);
  EXPECT_EQ(report.oriented, 4);
  EXPECT_EQ(report.notFound, 1);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{"c.jpg: image not found", "bad: unreadable image line"}));
  ASSERT_EQ(block->images.size(), 3u);
  ASSERT_EQ(block->cameras.size(), 2u);
  EXPECT_EQ(block->cameras[0].name, "q3xt camera 1");
  EXPECT_EQ(block->cameras[0].pixelSizeMm, 0);
  EXPECT_EQ(block->cameras[1].pixelSizeMm, 1.0000001);
  EXPECT_EQ(block->images[1].camera, 0);  // camera 2 has camera 1's calibration
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{101, 202, 303}));
  EXPECT_EQ(block->images[0].pose.rotation, pg::RotationFromAngles(0.1, 0.2, 0.3, 0));
  ASSERT_EQ(block->tiePoints.size(), 2u);
  EXPECT_EQ(block->tiePoints[0].position, (pg::Vec3{101, 198, 297}));

  const auto other = ReadKestrioExport(dir / "e.q3xt", dir / "images", &report, &error);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->images.size(), 2u);  // b.jpg is not in the given folder

  // The new-project window's probe counts the oriented images and leaves the
  // images to the export, which looks for them beside itself: no images folder.
  const auto candidate = photoimport::ProbeMakerProject(dir / "e.q3xt", "e.q3xt");
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->label, "Kestrio");
  EXPECT_EQ(candidate->detail, "Lumetra64 format Kestrio");
  EXPECT_EQ(candidate->listedCount, 4);
  EXPECT_EQ(candidate->foundCount, 3);
  EXPECT_TRUE(candidate->usable);
  EXPECT_TRUE(candidate->imagesKnown);
  EXPECT_TRUE(candidate->imagesFolder.empty());
}

TEST_F(Kestrio, Errors) {
  TestFolder dir;
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {Encipher("version: 2\nimages: 4\n"),
       "q3xt: version 2 / 4 images: only version 1 with images is known"},
      {Encipher("version: 1\n"), "q3xt: version 1 / -1 images: only version 1 with images is known"},
      {Encipher("VERSION: 1\n"),
       "e.q3xt: not a Kestrio .q3xt (the decrypted text does not start with \"version:\")"},
      {Encipher(" version: 1\n"),
       "e.q3xt: not a Kestrio .q3xt (the decrypted text does not start with \"version:\")"},
      {"plain text, not enciphered",
       "e.q3xt: not a Kestrio .q3xt (the decrypted text does not start with \"version:\")"},
      {Encipher("version: 1\nimages: 1\n" + ImageLine("gone.jpg", 1, "1", 0)),
       "q3xt: no image of the file was found (1 missing)"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "e.q3xt", c.file);
    std::string error;
    EXPECT_FALSE(ReadKestrioExport(dir / "e.q3xt", {}, nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
  // An export whose oriented images are all missing is still shown, as unusable.
  const auto candidate = photoimport::ProbeMakerProject(dir / "e.q3xt", "e.q3xt");
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->listedCount, 1);
  EXPECT_EQ(candidate->foundCount, 0);
  EXPECT_FALSE(candidate->usable);
  WriteWholeFile(dir / "e.q3xt", Encipher("version: 1\n"));
  EXPECT_FALSE(photoimport::ProbeMakerProject(dir / "e.q3xt", "e.q3xt"));
  std::string error;
  EXPECT_FALSE(DecryptKestrioExport(dir / "none.q3xt", &error));
  EXPECT_EQ(error, "cannot open " + (dir / "none.q3xt").string());
}

}  // namespace
}  // namespace lumetra::importers
