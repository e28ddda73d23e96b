#include "pg/rectify.h"

#include <gdal.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pg/image_pyramid.h"
#include "pg/rolling_shutter.h"
#include "pg/stereo_images.h"

namespace lumetra::pg {

namespace {

std::string SizeMessage(int w, int h, const FrameCamera& camera) {
  return "image size " + std::to_string(w) + "x" + std::to_string(h) + " differs from its camera " +
         std::to_string(camera.widthPx) + "x" + std::to_string(camera.heightPx);
}

// Positions and weights are fixed-point with kFracBits fractional bits:
// 255 * 2^11 * 2^11 plus the rounding stays within 32 bits, and the quantised
// weights move a sample by at most 255 / 2^11 of a level.
constexpr int kFracBits = 11;
constexpr std::uint32_t kOne = 1u << kFracBits;

// The pieces of the mapping of one strip, kept from the pass that finds the
// source window for the resampling pass: a run of pixels x0 .. x1 - 1 of a row
// whose pixel-index positions (pixel centres at whole numbers) are
// start + (x - x0) * step, or one pixel evaluated alone (x1 = x0 + 1).
struct Piece {
  std::int32_t row, x0, x1;
  Vec2 start, step;
};

class StripPieces final : public IdealToSourceSink {
 public:
  StripPieces(int width, int height) : lastU_(width - 1), lastV_(height - 1) {}

  void Clear() {
    pieces_.clear();
    lo_ = {INFINITY, INFINITY};
    hi_ = {-INFINITY, -INFINITY};
  }

  void Run(int row, int x0, int x1, Vec2 start, Vec2 step) override {
    const Vec2 first{start.x - 0.5, start.y - 0.5};
    pieces_.push_back({row, x0, x1, first, step});
    // The run's part on the frame lies in the box of its ends clamped to it.
    const double n = x1 - 1 - x0;
    const Vec2 last{first.x + n * step.x, first.y + n * step.y};
    Widen(std::min(first.x, last.x), std::min(first.y, last.y), std::max(first.x, last.x),
          std::max(first.y, last.y));
  }

  void Pixel(int row, int x, Vec2 p) override {
    const Vec2 at{p.x - 0.5, p.y - 0.5};
    pieces_.push_back({row, x, x + 1, at, Vec2{0, 0}});
    Widen(at.x, at.y, at.x, at.y);
  }

  const std::vector<Piece>& pieces() const { return pieces_; }
  // False when no position of the strip lies on the frame; else the pixel
  // range of the source that holds every position on it and its neighbours.
  bool SourceRange(int& x0, int& y0, int& x1, int& y1) const {
    if (!(lo_.x <= hi_.x && lo_.y <= hi_.y)) return false;
    x0 = static_cast<int>(lo_.x);
    y0 = static_cast<int>(lo_.y);
    x1 = std::min(static_cast<int>(lastU_) + 1, static_cast<int>(hi_.x) + 2);
    y1 = std::min(static_cast<int>(lastV_) + 1, static_cast<int>(hi_.y) + 2);
    return true;
  }

 private:
  // Widens the range by a box, cut to the frame; a box off the frame or with
  // NaN corners leaves it.
  void Widen(double minU, double minV, double maxU, double maxV) {
    if (!(maxU >= 0 && maxV >= 0 && minU <= lastU_ && minV <= lastV_)) return;
    lo_.x = std::min(lo_.x, std::max(minU, 0.0));
    lo_.y = std::min(lo_.y, std::max(minV, 0.0));
    hi_.x = std::max(hi_.x, std::min(maxU, lastU_));
    hi_.y = std::max(hi_.y, std::min(maxV, lastV_));
  }

  double lastU_, lastV_;
  std::vector<Piece> pieces_;
  Vec2 lo_, hi_;
};

// Bilinear samples of a source window (w x h pixels of K interleaved bands,
// its corner at x0, y0 of the frame) into the rows of a strip; positions off
// the frame or missing give 0.
template <int K>
class WindowSampler {
 public:
  WindowSampler(const GByte* window, int x0, int y0, int w, int h, int frameWidth, int frameHeight,
                GByte* strip, std::size_t stripRowBytes)
      : window_(window),
        rowBytes_(static_cast<std::size_t>(w) * K),
        stepC_(w > 1 ? K : 0),
        stepD_(h > 1 ? rowBytes_ : 0),
        lastC_(std::max(w - 2, 0)),
        lastD_(std::max(h - 2, 0)),
        u0_(x0 << kFracBits),
        v0_(y0 << kFracBits),
        maxU_((w - 1) << kFracBits),
        maxV_((h - 1) << kFracBits),
        lastU_(frameWidth - 1),
        lastV_(frameHeight - 1),
        strip_(strip),
        stripRowBytes_(stripRowBytes) {}

  void Sample(const Piece& piece) const {
    // A local copy: the stores into the strip could otherwise alias the
    // members, which then would be read again after every sample.
    const WindowSampler local = *this;
    local.SampleHere(piece);
  }

 private:
  void SampleHere(const Piece& piece) const {
    GByte* q = strip_ + static_cast<std::size_t>(piece.row) * stripRowBytes_ +
               static_cast<std::size_t>(piece.x0) * K;
    const int n = piece.x1 - piece.x0;
    const Vec2 first = piece.start;
    const Vec2 last{first.x + (n - 1) * piece.step.x, first.y + (n - 1) * piece.step.y};
    if (!(Inside(first) && Inside(last))) {
      // A piece that leaves the frame: pixel by pixel.
      for (int i = 0; i < n; ++i, q += K) {
        const Vec2 p{first.x + i * piece.step.x, first.y + i * piece.step.y};
        if (Inside(p)) {
          At(q, static_cast<std::int32_t>(p.x * kOne + 0.5), static_cast<std::int32_t>(p.y * kOne + 0.5));
        } else {
          for (int b = 0; b < K; ++b) q[b] = 0;
        }
      }
      return;
    }
    // On the frame from end to end, as the positions are linear along the
    // piece: 32 fractional bits summed pixel by pixel, rounded to kFracBits.
    constexpr double kScale = 4294967296.0;
    constexpr int kShift = 32 - kFracBits;
    constexpr std::int64_t kHalf = std::int64_t{1} << (kShift - 1);
    auto u = static_cast<std::int64_t>(first.x * kScale + 0.5) + kHalf;
    auto v = static_cast<std::int64_t>(first.y * kScale + 0.5) + kHalf;
    const auto du = Round(piece.step.x * kScale);
    const auto dv = Round(piece.step.y * kScale);
    for (int i = 0; i < n; ++i, q += K, u += du, v += dv) {
      At(q, static_cast<std::int32_t>(u >> kShift), static_cast<std::int32_t>(v >> kShift));
    }
  }

  // NaN fails every comparison.
  bool Inside(Vec2 p) const { return p.x >= 0 && p.y >= 0 && p.x <= lastU_ && p.y <= lastV_; }

  // Halves away from zero, as llround, without its call.
  static std::int64_t Round(double v) { return static_cast<std::int64_t>(v + (v < 0 ? -0.5 : 0.5)); }

  // The sample at the fixed-point frame position (fu, fv), which lies on the
  // frame; clamped to the window against the rounding of its range.
  void At(GByte* q, std::int32_t fu, std::int32_t fv) const {
    const std::int32_t u = std::clamp(fu - u0_, 0, maxU_);
    const std::int32_t v = std::clamp(fv - v0_, 0, maxV_);
    // At the last column or row the weight of the far pixel reaches kOne.
    const int c = std::min(lastC_, u >> kFracBits);
    const int d = std::min(lastD_, v >> kFracBits);
    const auto wx = static_cast<std::uint32_t>(u - (c << kFracBits));
    const auto wy = static_cast<std::uint32_t>(v - (d << kFracBits));
    const GByte* p0 = window_ + static_cast<std::size_t>(d) * rowBytes_ + static_cast<std::size_t>(c) * K;
    const GByte* p1 = p0 + stepD_;
    // a (1 - w) + b w as a + (b - a) w: one product fewer, the same integers.
    const auto x = static_cast<std::int32_t>(wx), y = static_cast<std::int32_t>(wy);
    for (int b = 0; b < K; ++b) {
      const std::int32_t top = (p0[b] << kFracBits) + (p0[b + stepC_] - p0[b]) * x;
      const std::int32_t bottom = (p1[b] << kFracBits) + (p1[b + stepC_] - p1[b]) * x;
      const std::int32_t value = (top << kFracBits) + (bottom - top) * y + (1 << (2 * kFracBits - 1));
      q[b] = static_cast<GByte>(value >> (2 * kFracBits));
    }
  }

  const GByte* window_;
  std::size_t rowBytes_;
  int stepC_;
  std::size_t stepD_;
  int lastC_, lastD_;
  std::int32_t u0_, v0_, maxU_, maxV_;
  double lastU_, lastV_;
  GByte* strip_;
  std::size_t stripRowBytes_;
};

template <int K>
void SampleStrip(const std::vector<Piece>& pieces, const GByte* window, int x0, int y0, int w, int h,
                 int frameWidth, int frameHeight, GByte* strip) {
  const WindowSampler<K> sampler(window, x0, y0, w, h, frameWidth, frameHeight, strip,
                                 static_cast<std::size_t>(frameWidth) * K);
  for (const Piece& piece : pieces) sampler.Sample(piece);
}

}  // namespace

bool RectifyFrameImage(GDALDataset& source, const FrameCamera& camera, const BlockImage& image,
                       const std::filesystem::path& outputPath, const StereoImageOptions& options,
                       std::string& message) {
  const int width = source.GetRasterXSize();
  const int height = source.GetRasterYSize();
  if (width != camera.widthPx || height != camera.heightPx || width < 1 || height < 1) {
    message = SizeMessage(width, height, camera);
    return false;
  }
  GDALRasterBand* first = source.GetRasterBand(1);
  if (!first || first->GetRasterDataType() != GDT_Byte) {
    message = "only 8-bit images are rectified for now";
    return false;
  }
  const int k = UsedBandCount(source);
  const int tile = std::max(1, options.tileSize);

  std::vector<std::string> creation = {"TILED=YES",
                                       "BLOCKXSIZE=" + std::to_string(tile),
                                       "BLOCKYSIZE=" + std::to_string(tile),
                                       "COMPRESS=JPEG",
                                       "JPEG_QUALITY=" + std::to_string(options.jpegQuality),
                                       "BIGTIFF=IF_SAFER"};
  if (source.GetRasterCount() >= 3) creation.push_back("PHOTOMETRIC=YCBCR");
  std::vector<char*> argv;
  for (std::string& o : creation) argv.push_back(o.data());
  argv.push_back(nullptr);
  GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
  CPLErrorReset();
  GdalDatasetPtr out(gtiff ? gtiff->Create(outputPath.c_str(), width, height, k, GDT_Byte,
                                           argv.data())
                           : nullptr);
  if (!out) {
    message = "cannot create " + outputPath.string() + ": " + CPLGetLastErrorMsg();
    return false;
  }

  const std::size_t stripPixels = static_cast<std::size_t>(width) * tile;
  std::vector<GByte> strip(stripPixels * k);
  std::vector<GByte> window;
  std::vector<int> bandMap(k);
  for (int b = 0; b < k; ++b) bandMap[b] = b + 1;
  StripPieces pieces(width, height);

  for (int r0 = 0; r0 < height; r0 += tile) {
    const int n = std::min(tile, height - r0);
    pieces.Clear();
    IdealToSourceRows(camera, image, r0, n, width, pieces);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!pieces.SourceRange(x0, y0, x1, y1)) {
      // No pixel of this strip sees the frame.
      std::fill(strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(n) * width * k, 0);
    } else {
      const int w = x1 - x0, h = y1 - y0;
      window.resize(static_cast<std::size_t>(w) * h * k);
      CPLErrorReset();
      if (source.RasterIO(GF_Read, x0, y0, w, h, window.data(), w, h, GDT_Byte, k, bandMap.data(),
                          k, static_cast<GSpacing>(k) * w, 1, nullptr) != CE_None) {
        message = std::string("read failed: ") + CPLGetLastErrorMsg();
        return false;
      }
      // The band count as a constant of the loop, so that the band loop unrolls.
      if (k == 1) {
        SampleStrip<1>(pieces.pieces(), window.data(), x0, y0, w, h, width, height, strip.data());
      } else {
        SampleStrip<3>(pieces.pieces(), window.data(), x0, y0, w, h, width, height, strip.data());
      }
    }
    CPLErrorReset();
    if (out->RasterIO(GF_Write, 0, r0, width, n, strip.data(), width, n, GDT_Byte, k,
                      bandMap.data(), k, static_cast<GSpacing>(k) * width, 1,
                      nullptr) != CE_None) {
      message = std::string("write failed: ") + CPLGetLastErrorMsg();
      return false;
    }
  }
  if (!BuildInternalOverviews(*out, message)) return false;
  // GDALClose reports nothing, so a failed final write would pass unnoticed.
  CPLErrorReset();
  out->FlushCache(false);
  if (CPLGetLastErrorType() >= CE_Failure) {
    message = std::string("write failed: ") + CPLGetLastErrorMsg();
    return false;
  }
  return true;
}

}  // namespace lumetra::pg
