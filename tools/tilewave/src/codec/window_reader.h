#pragma once
// A window of the image (the full-resolution rectangle x, y, w, h) sampled down to
// an output size, read one 8-bit output row at a time. The reader picks the wavelet
// level at which the window is at most twice the output size, maps output columns
// and rows to that level by nearest sampling and converts YCbCr images to RGB.
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "ecw_error.h"
#include "recon.h"

namespace lumetra::tilewave {

struct CodestreamHeader;
enum class ColourModel : uint8_t;

// Output samples per pixel (and bands reconstructed) for a colour model: Grey 1,
// Yuv 3, otherwise min(bands, 3); one more when the file has exactly one band
// beyond those (grey or colour with alpha, or a fourth multispectral band).
uint32_t SamplesPerPixel(ColourModel model, uint64_t band_count);
// Whether that extra sample is an alpha band: a Grey, Yuv or Rgb file with one band
// beyond its colour bands.
bool ExtraSampleIsAlpha(ColourModel model, uint64_t band_count);

struct WindowReader {
  std::vector<LevelPlan> plans;
  uint32_t top_level = 0;
  std::vector<uint64_t> positions;  // per output column, index in the reconstructed row
  uint64_t m = 0;                   // reconstructed columns per band
  double row_origin = 0, row_step = 1;
  uint32_t first_row = 0, last_row = 0;
  std::vector<float> row;  // nb * m
  bool cached = false;
  uint32_t cached_row = 0;
  uint32_t cursor = 0, end = 0;
  uint32_t output_width = 0, output_height = 0;
  ColourModel colour_model{};
  uint32_t nb = 1;
  // The positions are 0, 1, 2, ...: output column c is reconstructed column c
  // (a window at its own level, no column skipped or repeated). Rows are then
  // converted a band at a time, several samples per instruction; the bytes are
  // those of the column-by-column copy.
  bool contiguous = false;
  std::vector<float> colour;    // YCbCr to RGB: three planes of the output width
  std::vector<uint8_t> planes;  // nb planes of bytes before they are interleaved
};

// Errors: "window outside the image", "invalid output size for the window",
// "invalid row range", "reduced window lies outside the reduced plane (inconsistent
// stage sizes)", memory limits, and those of BuildLevelPlans. Windows of one
// conversion given the same `help` share their work (see DecodeHelp); the rows
// read are the same with or without it.
Result<WindowReader> OpenWindowReader(const CodestreamHeader& header, uint32_t x, uint32_t y, uint32_t w,
                                      uint32_t h, uint32_t output_width, uint32_t output_height,
                                      uint32_t first_output_row, uint32_t row_count,
                                      DecodeHelp* help = nullptr, PlanBuffers* reuse = nullptr);
// The next output row of the job as output width * samples per pixel bytes.
Status ReadOutputRow(WindowReader& reader, uint8_t* dest, uint64_t dest_length);
// Lengthens the job by the `row_count` output rows after its last: the reader goes
// on from the rows it holds, as one opened for the whole range would. Error
// "invalid row range" past the output height (the reader is then unchanged).
Status ExtendRows(WindowReader& reader, uint32_t row_count);

// Rounds to nearest (ties to even) and clamps to 0..255 in single precision.
// Written so that NaN (possible from absurd coefficients in a damaged file) gives 0.
inline uint8_t ToByte(float v) {
#if defined(__SSE2__)
  // maxss and minss give their second operand when the first is NaN: the same
  // as the comparisons below, without branches.
  __m128 x = _mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(255.0f));
  x = _mm_sub_ss(_mm_add_ss(x, _mm_set_ss(8388608.0f)), _mm_set_ss(8388608.0f));  // nearest, ties to even
  return static_cast<uint8_t>(_mm_cvttss_si32(_mm_min_ss(x, _mm_set_ss(255.0f))));
#else
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  v = (v + 8388608.0f) - 8388608.0f;  // nearest integer, ties to even
  v = v < 255.0f ? v : 255.0f;
  return static_cast<uint8_t>(v);
#endif
}

// ToByte of n samples, four at a time where the processor allows.
void ToBytes(const float* in, uint8_t* out, size_t n);

// Helpers exposed for tests: the level halving and the column ranges of a window.
struct LevelChoice {
  uint32_t x0, x1, y0, y1;
  uint32_t halvings;
};
LevelChoice ChooseLevel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t output_width,
                        uint32_t output_height, uint32_t levels);
// Merges mapped columns into ranges and gives each output column its position.
std::vector<ColumnRequest> MergeColumns(const std::vector<uint32_t>& columns, std::vector<uint64_t>& positions,
                                        uint64_t& total);

}  // namespace lumetra::tilewave
