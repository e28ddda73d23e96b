// Choice of the two images that form the stereo model at a ground point.
// Candidates are the usable images (enabled, prepared stereo image, a camera,
// |R33| > nadirCosine) whose ideal camera sees the point; pairs are returned
// as (lower, higher) image index. No answer is an empty optional.
#pragma once

#include <optional>
#include <set>

#include "pg/photo_block.h"

namespace lumetra::pg {

struct PairChoiceOptions {
  bool sameStrip = false;           // partner from the same strip, not the neighbouring one
  double nadirCosine = 0.7;         // PhotoBlock::NadirCosine
  bool stripsAlongCameraY = false;  // PhotoBlock::StripsAlongCameraY
  Vec2 stripDirection{1, 0};
  bool stripDirectionSet = false;
  Vec2 baseDirection{1, 0};         // tried like the strip direction (the current pair's base)
  bool baseDirectionSet = false;
  double minBase = 0;               // metres in plan
  Vec2 wantedDirection{1, 0};       // the direction the base should follow on the screen
  bool wantedDirectionSet = false;
  double typicalBase = 0;           // PhotoBlock::TypicalBase
  double maxAngleDeg = 0;           // largest angle of the base to wantedDirection; <= 0 no limit
};

using ExcludedPairs = std::set<ImagePair>;

// Along the wanted direction, then the strip and base directions, then the
// strip structure; the wanted-direction angle limit applies to the answer.
std::optional<ImagePair> ChooseStereoPairAt(const PhotoBlock& block, Vec3 groundPoint,
                                            const PairChoiceOptions& options,
                                            const ExcludedPairs& excluded);

// The best-scored pair whose base follows wantedDirection, the point kept a
// margin (fraction of the image size) inside both images.
std::optional<ImagePair> ChoosePairAlongDirection(const PhotoBlock& block, Vec3 groundPoint,
                                                  const PairChoiceOptions& options,
                                                  const ExcludedPairs& excluded, double margin);

// The image nearest to the point and its nearest partner along stripDirection.
std::optional<ImagePair> ChoosePairNearestFirst(const PhotoBlock& block, Vec3 groundPoint,
                                                const PairChoiceOptions& options,
                                                const ExcludedPairs& excluded);

// A pair from the strip structure. Mode 0 and 1 need the strip axis along
// stripDirection; modes 0 and 2 keep the point 10 per cent inside the images;
// mode 3 drops the minimum base when nothing else is found.
std::optional<ImagePair> ChooseStripPair(const PhotoBlock& block, Vec3 groundPoint,
                                         const PairChoiceOptions& options,
                                         const ExcludedPairs& excluded, int mode);

}  // namespace lumetra::pg
