// The catalogue of stereo pairs of a photo block: each usable image picks one
// partner, the pairs are named after their two images and listed in name
// order. Oblique frame images pick the partner that scores best as an oblique
// pair; other frame images the nearest one; satellite scenes the partner whose
// base-to-height ratio suits stereo best.
#pragma once

#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::imagestereo {

struct StereoPairEntry {
  int first = -1;   // lower image index
  int second = -1;  // higher image index
  std::string name;  // "<label first> - <label second>"
  double score = 0;  // oblique pair score; 0 when not scored
};

// Cosine of 45 degrees: an image whose R33 is below it looks sideways.
inline constexpr double kObliqueR33 = 0.7071;

// How well two frame images form an oblique stereo pair: -1 when they do not
// (views more than 30 degrees apart, less than 0.5 m of plan base across the
// view, or a base running more along the view or in height than across it);
// otherwise the base across the view in metres, tripled for converging views
// and lowered by the view and tilt differences.
double ObliquePairScore(const pg::PhotoBlock& block, int a, int b);

// Base over height of two satellite scenes: |C_i - C_j| / H with H the mean
// centre height above the mean RPC reference height; 0 when H is not positive.
double SatelliteBaseToHeight(const pg::PhotoBlock& block, int i, int j,
                             const std::vector<double>& referenceHeights);

// The catalogue, sorted by name bytes. Every pair appears once.
std::vector<StereoPairEntry> BuildPairCatalogue(const pg::PhotoBlock& block);

// "name (score), name, ..." with the score only where it is above 0.
std::string PairListText(const std::vector<StereoPairEntry>& pairs);

// "<label a> - <label b>"; an index outside the block (or no block) reads
// "(virtuale)".
std::string PairName(const pg::PhotoBlock* block, pg::ImagePair pair);

// Enabled and prepared for stereo (a stereo image path).
bool UsableForStereo(const pg::BlockImage& image);

}  // namespace lumetra::imagestereo
