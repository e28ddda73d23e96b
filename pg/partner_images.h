// Partner images for a multi-view measurement: every other image of the block
// graded by visibility, obliquity, base, scale and convergence against a
// reference image, and the accepted ones ordered so that short and long bases
// alternate with plan directions as different as possible.
#pragma once

#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {

struct PartnerOptions {
  int maxImages = 6;             // the preferred image included
  double minNadirCosine = 0.7;   // |R33| at or below: too oblique
  double margin = 0.05;          // fraction of width and height kept free
  double minBaseRatio = 0.05;    // base / distance from the reference to the point
  double maxBaseRatio = 1.0;
  double maxScaleRatio = 1.25;   // ratio of ground pixel sizes, both ways
  double maxConvergenceDeg = 35; // angle at the point between the two rays
};

struct PartnerCandidate {
  // 0 accepted; 1 not usable; 2 too oblique; 3 point not inside; 4 base too
  // short; 5 base too long; 6 scale too different; 7 rays too convergent.
  enum Reason { kAccepted = 0, kNotUsable, kTooOblique, kNotInside, kBaseShort, kBaseLong, kScale, kConvergent };

  int image = -1;
  int reason = kAccepted;
  bool forced = false;     // the preferred image accepted despite reason 2..7
  int originalReason = kAccepted;
  double baseLength = 0;
  double baseRatio = 0;
  double scaleRatio = 1;
  double convergenceDeg = 0;
  double baseDirX = 0;     // plan unit direction of the base; 0, 0 when vertical
  double baseDirY = 0;
};

struct PartnerChoice {
  std::vector<PartnerCandidate> candidates;  // every image but the reference, in block order
  std::vector<int> chosen;                   // positions in candidates, in the order of choice
};

// Empty when the reference index is outside the block or has no camera.
PartnerChoice ChoosePartnerImages(const PhotoBlock& block, int reference, Vec3 groundPoint,
                                  int preferred, bool prefer, const PartnerOptions& options);

}  // namespace lumetra::pg
