#pragma once
// Stereo partners of a block seen from any direction: images that share tie
// points, rated by the share of the reference's tie points they also see and
// by their base over the depth of those points, each reference image with the
// depth range of its tie points. Also the partner choice that the aerial plan
// shares: the best candidate first, then the best whose base turns away from
// those already chosen.
#include <array>
#include <functional>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/build/dense_build.h"

namespace lumetra::dense {

struct PairSettings {
  int partners = 3;
  int neighbours = 8;
  double minFootprintOverlap = 0.4;           // least footprint overlap of a partner (aerial plan)
  double candidateMinFootprintOverlap = 0.2;  // least footprint overlap of any candidate (aerial plan)
  double minBaseRatio = 0.08;
  double maxBaseRatio = 0.7;
  double targetBaseRatio = 0.3;
  double nadirCosine = 0.7;  // least |R33| of an image of the aerial plan
};

struct CovisibilitySettings {
  double minTieOverlap = 0.1;
  double candidateMinTieOverlap = 0.03;
  int minSharedTies = 15;
  int minImageTies = 30;
  double maxGsdRatio = 2.5;
  double maxAxisAngleDeg = 75.0;
  double depthMargin = 0.25;
};

struct PartnerCandidate {
  int image = -1;
  double overlap = 0, baseRatio = 0, score = 0;
  pg::Vec2 direction;  // unit direction of the base across the view, or (0, 0)
};

// Neighbours: the candidates by overlap within the base ratio range, up to
// settings.neighbours; partners: those with at least partnerOverlap, by score,
// diverse directions first (more than 60 degrees apart); partners missing from
// the neighbours are appended to them.
void ChoosePartners(std::vector<PartnerCandidate> candidates, double partnerOverlap, const PairSettings& settings,
                    ImagePartners& record);

// A valid, enabled image with a camera and a stereo image (StereoImagePath)
// whose |R33| is strictly above cosThreshold: it looks down.
bool IsNadirStereoImage(const pg::PhotoBlock& block, int image, double cosThreshold);

// Column c of a row-major 3 x 3 matrix (column 2 of a pose's rotation is the
// negated optical axis).
std::array<double, 3> RotationColumn(const pg::Mat3& r, int c);

// Partners by the overlap of ground footprints for the reference images (every
// nadir image when empty; the others are skipped): each reference's footprint
// and those of all other nadir images are cast at groundHeight(reference);
// candidates rated by overlap and base-to-height ratio. Each record's range
// centre is the ground height used; the caller sets the rest of its range.
std::vector<ImagePartners> SelectPartnersByFootprints(const pg::PhotoBlock& block,
                                                      const std::function<double(int)>& groundHeight,
                                                      const std::vector<int>& images, const PairSettings& pairs);

// The enabled images with a stereo image (StereoImagePath) and a camera, named by at least
// minTies observations of triangulated tie points; ascending.
std::vector<int> ImagesWithTiePoints(const pg::PhotoBlock& block, int minTies);

// Partners by shared tie points for the reference images (all images with
// tie points when empty). Each record's range is the depth range along the
// reference's optical axis: centre the median tie-point depth, low and high
// its 1 % and 99 % quantiles widened by the depth margin.
std::vector<ImagePartners> SelectPartnersByTiePoints(const pg::PhotoBlock& block, const std::vector<int>& images,
                                                     const PairSettings& pairs,
                                                     const CovisibilitySettings& covisibility);

// The plan of a block seen from any direction: partners by shared tie
// points, the ground sample distance from the median tie-point depths, and the
// scene box and plan extent from the quantiles of the tie points that the
// planned images see.
DensePlan PlanDenseByTiePoints(const pg::PhotoBlock& block, const std::vector<int>& images, int partners,
                               int neighbours, int level, int tilePixels = 1024);

// The figures a three-dimensional plan takes from its records' images, made
// again when the plan loses images: the ground sample distance, the tie
// points they see and the scene box and plan extent of those (the scene stays
// unset and the extent empty when they see none).
void PlaceSceneOfPlan(const pg::PhotoBlock& block, int level, int tilePixels, DensePlan& plan);

// The core box of a three-dimensional plan whose scene box is set: the tie
// points that the plan's images see, of which some image (tried in the order
// of the observations) sees the point at a depth above 0 with a pixel
// footprint depth / focal length of at most maxGsd x the full-resolution GSD,
// widened per axis by a tenth of their 1 % .. 99 % span plus `margin` metres
// and kept inside the scene box. Fewer than 100 such points leave no core.
void ComputeCoreBox(const pg::PhotoBlock& block, int level, double maxGsd, double margin, DensePlan& plan);

// The value at index min(floor((n - 1) q + 0.5), n - 1) of the values in
// order, 0 for none; reorders the values.
double Quantile(std::vector<double>& values, double q);
// The value at index floor((n - 1) q), without rounding (the bounds of the
// scene box and the plan extent); 0 for no value. Reorders values.
double QuantileAt(std::vector<double>& values, double q);

}  // namespace lumetra::dense
