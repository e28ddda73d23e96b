#pragma once
// Disparity of an epipolar raster pair from a stereo network (RAFT-Stereo as
// an ONNX model next to the executable), run tile by tile through ONNX
// Runtime. The network sees square T x T tiles; the tiles overlap, their
// outputs are blended with linear ramps, pixels where tiles disagree are
// dropped and an optional left-right check removes more. The result has the
// semi-global matchers' form: int16 disparities in sixteenths, -16 for none.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::dense {

// Per-pixel disparity bands from the coarser level: `bandStart` holds the
// lowest disparity of each pixel of columns R .. width-1 ((width - R) per row).
struct NetworkBand {
  const int16_t* bandStart = nullptr;
  int32_t width = 0;
  int32_t n = 0;
};

// Accepted tile values per raster pixel.
struct TileAccumulator {
  int32_t width = 0, height = 0;
  std::vector<float> sum, weight, low, high;
  TileAccumulator(int w, int h);
  void Add(int x, int y, float w, float v);
  // sum / weight where some tile contributed and all agree within one pixel,
  // else NaN.
  std::vector<float> Blend() const;
};

// One tile through the network: left and right as 3 x T x T floats, the
// output T x T disparities; returns the milliseconds of the network's own run
// (not the wrapping of the buffers or the reading of the output). Throws on a
// runtime failure.
using NetworkTileFn = std::function<double(const float* left, const float* right, float* out)>;

// The model's tile side from the dimensions of its input 0: dimension 2 when
// there are four, dimensions 2 and 3 agree and are at least 256; else 0.
int NetworkTileSide(const std::vector<int64_t>& dims);

// The tiling, blending and output steps of StereoNetwork::Match over any tile
// runner (the loaded model, or a stand-in).
struct NetworkMatchResult {
  double inferenceMs = 0;
  int32_t tiles = 0;
};
bool MatchWithTileNetwork(int T, const NetworkTileFn& run, const uint8_t* left, const uint8_t* right, int width,
                          int height, int R, int16_t* out, std::string* error, NetworkMatchResult* result,
                          const NetworkBand* band, bool leftRightCheck);

class StereoNetwork {
 public:
  static constexpr const char* kModelFile = "raft_stereo_1024_16.onnx";
  static StereoNetwork& Instance();
  // True when the model is loaded; only the first call in a process tries.
  bool Load(std::string* error = nullptr);
  // The tile side T, or 0 when no model is loaded.
  int TileSize();
  // "RAFT-Stereo <T> px, CUDA: <card>"; empty when the model is not loaded.
  std::string Label();
  // See MatchWithTileNetwork; false leaves `out` untouched.
  bool Match(const uint8_t* left, const uint8_t* right, int width, int height, int R, int16_t* out,
             std::string* error, double* inferenceMs, const NetworkBand* band, bool leftRightCheck,
             int* tileCount);

  struct Model;

 private:
  StereoNetwork() = default;
  std::mutex loadMutex_;
  std::mutex runMutex_;
  bool attempted_ = false;
  std::string loadError_;
  std::shared_ptr<Model> model_;
};

}  // namespace lumetra::dense
