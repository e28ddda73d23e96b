// The pieces of an oriented block: groups of oriented images that tie points
// join, where no tie point joins two groups.
#pragma once

#include <string>
#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// Two oriented images belong to one piece when at least this many valid tracks
// are seen in both.
inline constexpr int kMinSharedTracks = 8;

// The pieces, each a list of image indices in ascending order, largest piece
// first. Oriented images without any tie observation (oriented on ground points
// alone) belong to no piece.
std::vector<std::vector<int>> FindBlockPieces(const std::vector<AtImage>& images, const std::vector<Track>& tracks);

// Oriented images with fewer than minObservations observations in valid
// tracks (placed on their GNSS by the first orientation while none of their
// tie points triangulated) are marked not oriented, so that the recovery ties
// them into the block; their indices in ascending order.
std::vector<int> LeaveOutUntiedImages(std::vector<AtImage>& images, const std::vector<Track>& tracks,
                                      int minObservations = 3);

// The names of a piece's images (the first kNamedImages, then "…") and their
// count: "IMG_0566, IMG_0567 (2 images)".
inline constexpr size_t kNamedImages = 12;
std::string DescribePiece(const std::vector<AtImage>& images, const std::vector<int>& piece);

}  // namespace lumetra::at
