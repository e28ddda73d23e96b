/*
 * Pins down the problem texts and the small name, path and number helpers by literal input and
 * output, without touching the disk.
 */
#include "pg/import/recognition_records.h"

#include <gtest/gtest.h>

namespace lumetra::photoimport {
namespace {

using K = RecognitionProblemKind;

TEST(RecognitionRecords, ProblemTexts) {
  // The total is left out on purpose of the arguments, so the text must show a question mark in
  // its place.
  EXPECT_EQ(ProblemText({K::some_missing, {"20"}}), "20 of the ? referenced images were not found");
  EXPECT_EQ(ProblemText({K::satellite, {"Pleiades", "single-scene"}}),
            "Pleiades: one scene only (?): a stereo pair needs two");
  EXPECT_EQ(ProblemText({K::satellite, {"S", "other", "DIMAP"}}),
            "S: only the rigorous model (DIMAP), whose reader is not written yet");
  EXPECT_EQ(ProblemText({K::ambiguous, {"a", "b"}}),
            "several datasets found; the best was chosen; the others: a; b");
  EXPECT_EQ(ProblemText({K::ambiguous, {"", "b"}}), "several datasets found; the best was chosen; the others: b");
  // 13 is one past the last enumerator, which reaches the return after the switch.
  EXPECT_EQ(ProblemText({static_cast<K>(13), {}}), "?");
}

TEST(RecognitionRecords, NameHelpers) {
  EXPECT_EQ(PathKey("C:\\Data\\Block\\"), "c:/data/block");
  // The drive root must keep its slash, while the folder in the case above loses its own.
  EXPECT_EQ(PathKey("C:\\"), "c:/");
  EXPECT_EQ(PathKey("C:\\a\\.\\b\\..\\c"), "c:/a/c");
  EXPECT_EQ(PathKey("/"), "/");
  EXPECT_EQ(PathKey("/Data//Sub/"), "/data/sub");
  EXPECT_EQ(LowerFileName("/x/IMG_1.JPG"), "img_1.jpg");
  EXPECT_EQ(FolderDistance("C:/a/b", "C:/a/c"), 2);
  // Both sides fold to the same elements, so case alone adds no distance.
  EXPECT_EQ(FolderDistance("/A/b", "/a/B"), 0);
  for (const char* yes : {"12", "-0.5", "1e-3", "1e3", "-0.25"}) EXPECT_TRUE(IsNumber(yes)) << yes;
  for (const char* no : {"", "1,5", "12a"}) EXPECT_FALSE(IsNumber(no)) << no;
  EXPECT_EQ(SplitWords(" a\tb \r"), (std::vector<std::string>{"a", "b"}));
  // 12 and 13 lie in the range of known formats without a rank of their own; 15 lies just outside
  // it.
  EXPECT_EQ(FormatPreference(12), 3);
  EXPECT_EQ(FormatPreference(13), 3);
  EXPECT_EQ(FormatPreference(15), 9);
  EXPECT_EQ(FormatPreference(4), 0);
  EXPECT_TRUE(IsImageFileName("a.jp2"));
  EXPECT_TRUE(IsNeverDatasetFile("a.laz"));
  EXPECT_FALSE(IsNeverDatasetFile("a.txt"));
}

}  // namespace
}  // namespace lumetra::photoimport
