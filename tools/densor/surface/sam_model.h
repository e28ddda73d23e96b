#pragma once
// The segmentation network: an RGB crop cut into candidate object masks from
// a regular grid of prompt points. The model is an encoder and a decoder in
// two ONNX files beside the executable ("sam2_encoder.onnx",
// "sam2_decoder.onnx"), run through the ONNX Runtime binding of
// matching/ort_runtime.h. One model per process, loaded on first use; a
// failed load is remembered and not tried again.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::dense {

struct SamOptions {
  int pointsPerSide = 32;        // prompt grid n x n, n = max(pointsPerSide, 4)
  float minPredictedIou = 0.8f;  // masks whose predicted quality is not above this are dropped
  float minStability = 0.9f;     // masks less stable than this are dropped
  float maxBoxOverlap = 0.7f;    // box overlap above which the weaker of two masks goes
  // n * n bytes, row-major; when given with that length only the grid points
  // whose byte is set are asked.
  const std::vector<uint8_t>* pointMask = nullptr;
};

// One mask on the network's 256 x 256 grid; a grid cell covers 4 x 4 pixels
// of the 1024 x 1024 input frame.
struct SamSegment {
  static constexpr int kSide = 256;
  std::vector<int8_t> mask;  // logit * 10, rounded, clamped to -127 .. 127
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive box of the cells with logit > 0
  int area = 0;                        // cells with logit > 0
  float iou = 0;                       // predicted quality

  // The logit at a point (x right, y down) of the 1024 x 1024 frame,
  // interpolated; points outside read the border cells.
  float LogitAt(double x, double y) const;
};

// The steps of a segmentation that do not need the network.
// The crop (3 bytes per pixel) stretched to the 1024 x 1024 input frame,
// normalised, in three planes (red, green, blue).
void SamInputFrame(const uint8_t* rgb, int width, int height, std::vector<float>& frame);
// The prompt points (x, y pairs in the frame) in grid order, the point mask
// applied when it has the grid's length.
std::vector<float> SamPromptPoints(const SamOptions& options);
// Appends the masks of a decoder batch (count masks of 256 x 256 logits and
// their predicted qualities) that pass the quality and stability screens.
void ScreenSamMasks(const float* logits, const float* ious, int count, const SamOptions& options,
                    std::vector<SamSegment>& segments);
// Drops every segment whose box overlaps a better one by more than
// maxOverlap; what is left is sorted by area, largest first.
void SuppressSamDuplicates(std::vector<SamSegment>& segments, double maxOverlap);

class SamModel {
 public:
  static SamModel& Instance();

  // True when the sessions are loaded; the first call loads them. On false
  // the remembered load error goes to *error.
  bool Load(std::string* error = nullptr);
  // "SAM 2.1 base+, CUDA: <card>" once loaded; empty otherwise.
  std::string Describe();
  // Cuts the crop into segments (cleared first); segmentations of the whole
  // process run one at a time.
  bool Segment(const uint8_t* rgb, int width, int height, const SamOptions& options,
               std::vector<SamSegment>& segments, std::string* error = nullptr, double* networkMs = nullptr,
               int* pointsUsed = nullptr);

 private:
  struct Sessions;
  SamModel() = default;
  std::mutex loadMutex_;
  bool attempted_ = false;
  std::shared_ptr<Sessions> sessions_;
  std::mutex runMutex_;
  std::string error_;
};

}  // namespace lumetra::dense
