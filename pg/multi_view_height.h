// The height under a point measured on several images at once. The left image
// of the viewed pair is the reference; every further image is paired with it
// (BuildReferencePair). The height range is swept in fine steps, each view
// correlated at the parallax each height implies, the best share of the
// views' scores averaged per height; the best height is refined at full
// resolution and every view then votes: it supports the height when its own
// correlation peak lies where the height predicts. The height is the
// precision-weighted mean of the supporting views. With no further usable
// image it falls back to MeasurePairHeight on the viewed pair.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pg/height_match.h"

namespace lumetra::pg {
struct StereoEye;
}

namespace lumetra::imagestereo {

struct MultiViewParams : HeightMatchParams {
  double sweepMinNcc = 0.7;     // minimum aggregate score of the peak
  double sweepMaxSecond = 0.9;  // second / best aggregate peak
  double sweepMaxWidth = 15;    // aggregate peak width, view-0 parallax pixels
  double topFraction = 0.6;     // share of the views averaged per height
  double viewMinNcc = 0.5;      // a supporting view's own peak
  double viewTolerancePx = 1.5;
  double viewToleranceScale = 1.0;  // tolerance >= this * m0 / the view's metres per pixel
  int minSupportingViews = 3;
  double maxSpreadPx = 1.0;     // spread of the supporting heights, view-0 pixels
  int pyramidRangePx = 1200;    // coarser level while the range exceeds this there
  bool checkLeftRight = true;   // on view 0
};

// One image pair; view 0 is the viewed pair, further views pair another image
// with the reference image as left eye. left samples the reference image.
struct HeightView {
  const pg::StereoPair* pair = nullptr;
  EpipolarSampler* left = nullptr;
  EpipolarSampler* right = nullptr;
  int viewId = -1;  // the caller's image id
};

struct ViewMatch {
  int viewId = -1;
  HeightMatchReason reason = HeightMatchReason::ReadFailed;  // Ok when it gave a curve
  int window = 0;
  int levels = 0;  // pyramid level of its coarse curve
  double texture = 0;
  double metresPerPixel = 0;
  bool supporting = false;
  double z = 0;     // from its own peak
  double ncc = -1;  // of its own peak
  double width = 0;  // of its own peak, level-0 pixels
};

struct MultiViewResult : HeightMatchResult {
  bool singlePairFallback = false;
  std::vector<ViewMatch> views;
  int usableViews = 0;      // views with a correlation curve (view 0 included)
  int supportingViews = 0;
  double spreadPx = 0;      // spread of the supporting heights / metresPerPixel
  double sweepZ = 0;        // refined aggregate peak, before the weighted mean
  double metresPerPixel = 0;  // view 0's metres per parallax pixel
};

// point: (u, v) on the left eye of view 0.
MultiViewResult MeasureMultiViewHeight(std::span<const HeightView> views, pg::Vec2 point,
                                       const MultiViewParams& params);

// The pair of reference and other with the reference as the left eye; the
// base is oriented by the horizontal direction from reference to other.
// Nothing, with the reason in *error, when the pair cannot be made or the
// reference would be the right eye ("the reference is not the left eye").
std::optional<pg::StereoPair> BuildReferencePair(const pg::StereoEye& reference,
                                                 const pg::StereoEye& other,
                                                 std::string* error = nullptr);

}  // namespace lumetra::imagestereo
