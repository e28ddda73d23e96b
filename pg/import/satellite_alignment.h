#pragma once
// Satellite scene pairs on the images: the y-parallax of a pair measured with
// SIFT matches in a few windows, the alignment of a block's RPC models that
// takes it off, and the terrain height that matched rays give before any
// surface exists.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "pg/stereo_pair.h"

namespace lumetra::importers {

struct ParallaxWindow {
  double sample0 = 0, line0 = 0;  // the window centre in the scene of eye 0
  double sample1 = 0, line1 = 0;  // and of eye 1
  double median = 0;              // median y-parallax of its kept matches, epipolar pixels
  std::uint64_t count = 0;
};

struct PairParallax {
  int image0 = -1, image1 = -1;  // block images seen by eye 0 and eye 1
  int matches = 0;
  double yParallax = 0;
  double nmad = 0;
  std::vector<ParallaxWindow> windows;
  double spread = 0;
};

struct SatelliteAlignmentReport {
  std::vector<PairParallax> before;
  std::vector<PairParallax> after;
  std::vector<std::string> unmeasured;
  bool corrected = false;
};

struct SatelliteTerrainHeight {
  double height = 0;  // metres, in the sensors' height system
  double nmad = 0;
  int matches = 0;
};

using SatelliteLog = std::function<void(const std::string& line)>;

bool StereoPairOfScenes(pg::StereoPair& pair, const pg::PhotoBlock& block, int a, int b, std::string* reason);
// The value of rank floor(n/2) in ascending order (the upper middle for even n).
double Median(std::vector<double> values);
// (d row / d sample, d row / d line) of the eye's epipolar image at a scene point.
std::optional<pg::Vec2> EpipolarRowGradient(const pg::StereoPair& pair, int eye, pg::Vec2 scenePoint);

std::optional<PairParallax> MeasurePairParallax(const pg::PhotoBlock& block, int a, int b, std::string* reason);
SatelliteAlignmentReport AlignSatelliteScenes(pg::PhotoBlock& block, const SatelliteLog& log);
std::optional<SatelliteTerrainHeight> EstimateSatelliteTerrainHeight(const pg::PhotoBlock& block, std::string* reason,
                                                                     const SatelliteLog& log);

}  // namespace lumetra::importers
