#pragma once
// Satellite scene pairs on the images: the y-parallax of a pair measured with
// SIFT matches in a few windows, the alignment of a block's RPC models that
// takes it off, and the terrain height that matched rays give before any
// surface exists.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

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

// The SIFT matches of the satellite pairs between two sets of float
// descriptors (one a row), each way: for every descriptor its nearest two of
// the other set by L2 distance, kept when the nearest is at most 0.75 times
// the second. As OpenCV's brute-force two-neighbour search from each side
// followed by that test, with one table of the distances for both.
void RatioMatchesBothWays(const cv::Mat& a, const cv::Mat& b, std::vector<cv::DMatch>& aToB,
                          std::vector<cv::DMatch>& bToA);

class SceneMatcher;

// The SIFT features and matches of the scene windows kept, while the object
// lives, for every measurement below made on this thread: the terrain
// measurement of an import and its alignment then detect and match a window
// met by both once. The scene files must not change meanwhile. Sessions
// nest; without one, each measurement keeps its own for its call.
class SatelliteMatchSession {
 public:
  SatelliteMatchSession();
  ~SatelliteMatchSession();
  SatelliteMatchSession(const SatelliteMatchSession&) = delete;
  SatelliteMatchSession& operator=(const SatelliteMatchSession&) = delete;
  SceneMatcher& matcher() { return *matcher_; }

 private:
  std::unique_ptr<SceneMatcher> matcher_;
  SatelliteMatchSession* previous_;
};

bool StereoPairOfScenes(pg::StereoPair& pair, const pg::PhotoBlock& block, int a, int b, std::string* reason);
// The value of rank floor(n/2) in ascending order (the upper middle for even n).
double Median(std::vector<double> values);
// Gauss elimination with partial pivoting on a dense square matrix (one vector
// per row); false, x untouched, when a pivot is 1e-12 or smaller in magnitude.
bool SolveLinearSystem(std::vector<std::vector<double>> matrix, const std::vector<double>& right,
                       std::vector<double>& x);
// (d row / d sample, d row / d line) of the eye's epipolar image at a scene point.
std::optional<pg::Vec2> EpipolarRowGradient(const pg::StereoPair& pair, int eye, pg::Vec2 scenePoint);

std::optional<PairParallax> MeasurePairParallax(const pg::PhotoBlock& block, int a, int b, std::string* reason);
SatelliteAlignmentReport AlignSatelliteScenes(pg::PhotoBlock& block, const SatelliteLog& log);
std::optional<SatelliteTerrainHeight> EstimateSatelliteTerrainHeight(const pg::PhotoBlock& block, std::string* reason,
                                                                     const SatelliteLog& log);

}  // namespace lumetra::importers
