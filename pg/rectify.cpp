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
  // Room for the pieces of `rows` rows at once (the mapping's runs are some 16
  // pixels long): growing a list of megabytes step by step maps and unmaps
  // memory, which stalls every thread of the process.
  StripPieces(int width, int height, int rows) : lastU_(width - 1), lastV_(height - 1) {
    pieces_.reserve(static_cast<std::size_t>(rows) * (static_cast<std::size_t>(width) / 16 + 2));
  }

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
  Vec2 lo_{INFINITY, INFINITY}, hi_{-INFINITY, -INFINITY};
};

// The source window of a strip: w x h pixels of K interleaved bands with its
// corner at x0, y0 of the frame, held with one more column and row that repeat
// the last ones, so that the right and lower neighbours of every pixel exist.
struct Window {
  std::vector<GByte> pixels;
  int x0 = 0, y0 = 0, w = 0, h = 0, k = 1;
  std::size_t stride = 0;  // bytes per held row

  // Repeats the last column and row into the extra ones.
  void Pad() {
    for (int y = 0; y < h; ++y) {
      GByte* row = pixels.data() + static_cast<std::size_t>(y) * stride;
      std::copy_n(row + static_cast<std::size_t>(w - 1) * k, k, row + static_cast<std::size_t>(w) * k);
    }
    std::copy_n(pixels.data() + static_cast<std::size_t>(h - 1) * stride, stride,
                pixels.data() + static_cast<std::size_t>(h) * stride);
  }
};

// Bilinear samples of the window at fixed-point positions relative to its
// corner, into q. The neighbours to the right and below of the last column and
// row are their repeats, with weight 0 there; a position beyond the window (only
// from a rounding slip) is held at its last pixel rather than read outside.
template <int K>
inline void Bilinear(const GByte* window, std::size_t stride, std::uint32_t lastC, std::uint32_t lastD,
                     std::uint32_t u, std::uint32_t v, GByte* q) {
  const std::uint32_t c = std::min(u >> kFracBits, lastC);
  const std::uint32_t d = std::min(v >> kFracBits, lastD);
  const auto x = static_cast<std::int32_t>(u & (kOne - 1));
  const auto y = static_cast<std::int32_t>(v & (kOne - 1));
  const GByte* p0 = window + d * stride + static_cast<std::size_t>(c) * K;
  const GByte* p1 = p0 + stride;
  // a (1 - w) + b w as a + (b - a) w: one product fewer, the same integers.
  for (int b = 0; b < K; ++b) {
    const std::int32_t top = (p0[b] << kFracBits) + (p0[b + K] - p0[b]) * x;
    const std::int32_t bottom = (p1[b] << kFracBits) + (p1[b + K] - p1[b]) * x;
    const std::int32_t value = (top << kFracBits) + (bottom - top) * y + (1 << (2 * kFracBits - 1));
    q[b] = static_cast<GByte>(value >> (2 * kFracBits));
  }
}

// Samples every piece of a strip into its rows (frameWidth x K bytes each);
// positions off the frame or missing give 0.
template <int K>
void SampleStrip(const std::vector<Piece>& pieces, const Window& win, int frameWidth, int frameHeight,
                 GByte* strip) {
  const GByte* window = win.pixels.data();
  const std::size_t stride = win.stride;
  const auto lastC = static_cast<std::uint32_t>(win.w - 1);
  const auto lastD = static_cast<std::uint32_t>(win.h - 1);
  const double lastU = frameWidth - 1, lastV = frameHeight - 1;
  const double maxU = static_cast<double>(win.w) * kOne - 1, maxV = static_cast<double>(win.h) * kOne - 1;
  // NaN fails every comparison.
  const auto inside = [&](Vec2 p) { return p.x >= 0 && p.y >= 0 && p.x <= lastU && p.y <= lastV; };
  const std::size_t rowBytes = static_cast<std::size_t>(frameWidth) * K;
  // Halves away from zero, as llround, without its call.
  const auto round = [](double v) { return static_cast<std::int64_t>(v + (v < 0 ? -0.5 : 0.5)); };
  for (const Piece& piece : pieces) {
    GByte* q = strip + static_cast<std::size_t>(piece.row) * rowBytes + static_cast<std::size_t>(piece.x0) * K;
    const int n = piece.x1 - piece.x0;
    const Vec2 first{piece.start.x - win.x0, piece.start.y - win.y0};
    const Vec2 last{piece.start.x + (n - 1) * piece.step.x, piece.start.y + (n - 1) * piece.step.y};
    if (!(inside(piece.start) && inside(last))) {
      // A piece that leaves the frame: pixel by pixel.
      for (int i = 0; i < n; ++i, q += K) {
        const Vec2 p{piece.start.x + i * piece.step.x, piece.start.y + i * piece.step.y};
        if (inside(p)) {
          // Clamped first, so that the conversion of a rounding slip below
          // the window stays defined.
          Bilinear<K>(window, stride, lastC, lastD,
                      static_cast<std::uint32_t>(std::clamp((p.x - win.x0) * kOne + 0.5, 0.0, maxU)),
                      static_cast<std::uint32_t>(std::clamp((p.y - win.y0) * kOne + 0.5, 0.0, maxV)), q);
        } else {
          for (int b = 0; b < K; ++b) q[b] = 0;
        }
      }
      continue;
    }
    // On the frame from end to end, as the positions are linear along the
    // piece: 32 fractional bits summed pixel by pixel, rounded to kFracBits.
    constexpr double kScale = 4294967296.0;
    constexpr int kShift = 32 - kFracBits;
    constexpr std::int64_t kHalf = std::int64_t{1} << (kShift - 1);
    std::int64_t u = static_cast<std::int64_t>(first.x * kScale + 0.5) + kHalf;
    std::int64_t v = static_cast<std::int64_t>(first.y * kScale + 0.5) + kHalf;
    const std::int64_t du = round(piece.step.x * kScale);
    const std::int64_t dv = round(piece.step.y * kScale);
    for (int i = 0; i < n; ++i, q += K, u += du, v += dv) {
      Bilinear<K>(window, stride, lastC, lastD, static_cast<std::uint32_t>(u >> kShift),
                  static_cast<std::uint32_t>(v >> kShift), q);
    }
  }
}

// The source's cached blocks above the window of a strip: the later strips
// lie further down the frame, so without this a frame would keep its whole
// source in memory while it is written, and the workers of one process would
// keep growing their heaps (and faulting in fresh pages, which stalls them all)
// instead of reusing that memory for the next window. Blocks that a later
// window shares with this one stay: a sequential reader (a JPEG file) would
// have to decode again from the top to give them back.
class ReleasedSourceRows {
 public:
  // Drops the cached blocks of every band that lie wholly above row top.
  void Release(GDALDataset& source, int top) {
    const int bands = source.GetRasterCount();
    if (static_cast<int>(blockRows_.size()) != bands) blockRows_.assign(bands, 0);
    for (int b = 1; b <= bands; ++b) {
      GDALRasterBand* band = source.GetRasterBand(b);
      int bx = 0, by = 0;
      band->GetBlockSize(&bx, &by);
      if (bx < 1 || by < 1) continue;
      const int columns = (band->GetXSize() + bx - 1) / bx;
      const int rows = (band->GetYSize() + by - 1) / by;
      int& released = blockRows_[b - 1];
      for (; released < rows && (released + 1) * static_cast<long long>(by) <= top; ++released) {
        for (int x = 0; x < columns; ++x) band->FlushBlock(x, released, FALSE);
      }
    }
  }

 private:
  std::vector<int> blockRows_;  // per band: block rows above this one are released
};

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
  Window window;
  window.k = k;
  std::vector<int> bandMap(k);
  for (int b = 0; b < k; ++b) bandMap[b] = b + 1;
  StripPieces pieces(width, height, std::min(tile, height));
  ReleasedSourceRows released;

  for (int r0 = 0; r0 < height; r0 += tile) {
    const int n = std::min(tile, height - r0);
    pieces.Clear();
    IdealToSourceRows(camera, image, r0, n, width, pieces);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!pieces.SourceRange(x0, y0, x1, y1)) {
      // No pixel of this strip sees the frame.
      std::fill(strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(n) * width * k, 0);
    } else {
      window.x0 = x0;
      window.y0 = y0;
      window.w = x1 - x0;
      window.h = y1 - y0;
      window.stride = static_cast<std::size_t>(window.w + 1) * k;
      window.pixels.resize(window.stride * (window.h + 1));
      CPLErrorReset();
      if (source.RasterIO(GF_Read, x0, y0, window.w, window.h, window.pixels.data(), window.w,
                          window.h, GDT_Byte, k, bandMap.data(), k,
                          static_cast<GSpacing>(window.stride), 1, nullptr) != CE_None) {
        message = std::string("read failed: ") + CPLGetLastErrorMsg();
        return false;
      }
      window.Pad();
      released.Release(source, y0);
      // The band count as a constant of the loop, so that the band loop unrolls.
      if (k == 1) {
        SampleStrip<1>(pieces.pieces(), window, width, height, strip.data());
      } else {
        SampleStrip<3>(pieces.pieces(), window, width, height, strip.data());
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
