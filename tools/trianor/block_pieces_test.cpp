#include "tools/trianor/block_pieces.h"

#include <gtest/gtest.h>

namespace lumetra::at {
namespace {

std::vector<AtImage> Images(int n) {
  std::vector<AtImage> images(n);
  for (int i = 0; i < n; ++i) {
    images[i].name = "I" + std::to_string(i);
    images[i].oriented = true;
  }
  return images;
}

void Tie(std::vector<Track>& tracks, std::vector<int> imagesSeen, int count) {
  for (int k = 0; k < count; ++k) {
    Track t;
    t.valid = true;
    for (int i : imagesSeen) t.observations.push_back(TrackObservation{i, k, 0, 0});
    tracks.push_back(t);
  }
}

TEST(BlockPieces, TiePointsJoinImagesIntoPieces) {
  std::vector<AtImage> images = Images(6);
  std::vector<Track> tracks;
  Tie(tracks, {0, 1}, 20);
  Tie(tracks, {1, 2}, 20);
  Tie(tracks, {3, 4}, 20);
  Tie(tracks, {2, 3}, kMinSharedTracks - 1);  // too few to join the two strips
  // Image 5 has no tie point at all (oriented on ground points alone): no piece.
  auto pieces = FindBlockPieces(images, tracks);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(pieces[1], (std::vector<int>{3, 4}));
  EXPECT_EQ(DescribePiece(images, pieces[0]), "I0, I1, I2 (3 images)");
  std::vector<AtImage> many = Images(14);
  std::vector<int> all(14);
  for (int i = 0; i < 14; ++i) all[i] = i;
  EXPECT_EQ(DescribePiece(many, all), "I0, I1, I2, I3, I4, I5, I6, I7, I8, I9, I10, I11, \xE2\x80\xA6 (14 images)");
  EXPECT_EQ(DescribePiece(images, {4}), "I4 (1 image)");

  Tie(tracks, {2, 3}, 1);  // now enough
  EXPECT_EQ(FindBlockPieces(images, tracks).size(), 1u);
  // An image left out does not join what it sees; invalid tracks join nothing.
  images[3].oriented = false;
  pieces = FindBlockPieces(images, tracks);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1], (std::vector<int>{4}));
  for (Track& t : tracks) t.valid = false;
  EXPECT_TRUE(FindBlockPieces(images, tracks).empty());
}

// The first orientation placed image 2 on its GNSS, but none of its tie
// points triangulated (its only tracks are not valid), and image 3 has two
// observations only: both go to the recovery; image 4 was never oriented.
TEST(BlockPieces, ImagesWithoutTriangulatedTiePointsAreLeftOut) {
  std::vector<AtImage> images = Images(5);
  images[4].oriented = false;
  std::vector<Track> tracks;
  Tie(tracks, {0, 1}, 20);
  Tie(tracks, {1, 2}, 30);
  for (size_t k = 20; k < tracks.size(); ++k) tracks[k].valid = false;
  Tie(tracks, {0, 3}, 2);
  EXPECT_EQ(LeaveOutUntiedImages(images, tracks), (std::vector<int>{2, 3}));
  EXPECT_TRUE(images[0].oriented && images[1].oriented);
  EXPECT_FALSE(images[2].oriented || images[3].oriented || images[4].oriented);
  EXPECT_TRUE(LeaveOutUntiedImages(images, tracks).empty());
}

}  // namespace
}  // namespace lumetra::at
