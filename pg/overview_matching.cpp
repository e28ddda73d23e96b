/*
 * Judges prepared stereo images, and estimates the ground height of a block, from SIFT features
 * matched on reduced gray copies. A file becomes a contrast-stretched overview, then key points
 * with descriptors, then matches that pass a ratio test; the matched points are scaled back to
 * full-image pixels and compared in ideal or epipolar coordinates. EstimateBlockGround picks pairs
 * and hands them to MeasurePairParallax, which takes features and matches from one process-wide
 * store, so threads asking for the same file or pair share the work. The single-image check and
 * MatchOverviews compute theirs afresh.
 */
#include "pg/overview_matching.h"

#include <gdal.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Chooses the vector kernels at compile time; the scalar one is built when this is not defined.
// Both ways add the same integers and take the same float root, so matches do not depend on the
// processor.
#define LUMETRA_X86_DISTANCES 1
#endif

#include "pg/frame_camera.h"
#include "pg/image_pyramid.h"
#include "pg/stereo_pair.h"
#include "pg/rolling_shutter.h"

namespace lumetra::pg {

namespace {

// The camera index is used unchecked, so HasCamera must have accepted the image first.
StereoEye IdealEye(const PhotoBlock& block, const BlockImage& image) {
  return {IdealCamera(block.cameras[image.camera]), image.pose};
}

bool HasCamera(const PhotoBlock& block, const BlockImage& image) {
  return image.camera >= 0 && image.camera < static_cast<int>(block.cameras.size());
}

}  // namespace

// Key points have whole numbers at pixel centres, while the result has them at halves, hence the
// 0.5 before scaling. At scale 4 a key point at 10 maps to 42, the middle of the source pixels 40
// to 44.
Vec2 OverviewToImagePixel(const cv::KeyPoint& kp, double scale) {
  return {(kp.pt.x + 0.5) * scale, (kp.pt.y + 0.5) * scale};
}

// Picks the value that sorting would put at a rank counted from 0, without a full sort. It
// reorders the vector, so indices shared with another vector are lost afterwards. The vector must
// not be empty, as size() - 1 would wrap around. With rank n / 2 an even count gives the upper of
// the two middle values.
double ValueOfRank(std::vector<double>& values, std::size_t rank) {
  rank = std::min(rank, values.size() - 1);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                   values.end());
  return values[rank];
}

// Reads a raster reduced to at most maxSize (above 0) on its longer side, averages up to three
// bands and stretches the contrast to bytes. The overview is written after all reads have
// succeeded, so a failure leaves it as it was.
bool LoadGrayOverview(const std::string& path, int maxSize, GrayOverview& overview,
                      std::string& error) {
  GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (ds && ds->GetDriver() && EQUAL(ds->GetDriver()->GetDescription(), "JPEG")) {
    ds.reset();
    // Keeps the JPEG driver's implicit reduced levels out of the read, so the averaging below does
    // not start from them. Open options apply at opening, hence the second open.
    const char* options[] = {"USE_INTERNAL_OVERVIEWS=NO", nullptr};
    ds.reset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                               options, nullptr));
  }
  if (!ds || ds->GetRasterCount() < 1 || ds->GetRasterXSize() < 1 || ds->GetRasterYSize() < 1) {
    error = "cannot open " + path;
    return false;
  }
  const int width = ds->GetRasterXSize();
  const int height = ds->GetRasterYSize();
  // An image of 12000 x 8000 with maxSize 2400 gives s = 5 and 2400 x 1600. A smaller image keeps
  // its size because s does not fall below 1, and a very narrow one keeps at least one pixel
  // across.
  const double s = std::max(1.0, static_cast<double>(std::max(width, height)) / maxSize);
  const int w = std::max(1, static_cast<int>(std::lround(width / s)));
  const int h = std::max(1, static_cast<int>(std::lround(height / s)));
  const int n = std::min(ds->GetRasterCount(), 3);
  std::vector<float> sum(static_cast<std::size_t>(w) * h, 0.0f);
  std::vector<float> band(sum.size());
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = GRIORA_Average;
  for (int b = 1; b <= n; ++b) {
    if (ds->GetRasterBand(b)->RasterIO(GF_Read, 0, 0, width, height, band.data(), w, h,
                                       GDT_Float32, 0, 0, &extra) != CE_None) {
      error = "cannot read " + path;
      return false;
    }
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += band[i] / n;
  }
  ds.reset();

  // ValueOfRank reorders its input, so the ranks are taken on a copy while sum keeps the pixel
  // order for the stretch.
  std::vector<double> values(sum.begin(), sum.end());
  const std::size_t count = values.size();
  const double lo = ValueOfRank(values, count / 100);
  const double hi = ValueOfRank(values, 99 * count / 100);
  // The range is at least 1, so an image of one value does not divide by zero. Values below the
  // 1st or above the 99th percentile are clamped, which stops a few extreme pixels from flattening
  // the contrast.
  const double range = std::max(hi, lo + 1) - lo;
  overview.image.create(h, w, CV_8UC1);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = std::clamp((sum[i] - lo) / range, 0.0, 1.0);
    overview.image.data[i] = static_cast<unsigned char>(std::floor(255 * t));
  }
  // Taken from the rounded width, not from s: 1001 x 4800 at 2400 has s = 2 but w = 501, so the
  // scale is 1001 / 501. The same scale serves both axes.
  overview.scale = static_cast<double>(width) / w;
  return true;
}

// Row i of the descriptors belongs to key point i; the indices in the matches rely on that. An
// image without key points gives empty descriptors.
ImageFeatures DetectSiftFeatures(const cv::Mat& image, int maxFeatures) {
  ImageFeatures features;
  cv::Ptr<cv::SIFT> sift = cv::SIFT::create(maxFeatures, 3, 0.04, 10, 1.6);
  sift->detectAndCompute(image, cv::noArray(), features.keypoints, features.descriptors);
  return features;
}

// Returns the descriptors as bytes when that loses nothing, else an empty matrix. The limit of 256
// columns bounds a squared distance by 256 * 255 * 255 = 16646400, below 2^24, so the sum converts
// to float exactly. Input that is bytes already is returned without copying its data.
cv::Mat WholeByteDescriptors(const cv::Mat& descriptors) {
  if (descriptors.empty() || descriptors.channels() != 1 || descriptors.cols > 256) return {};
  if (descriptors.type() == CV_8UC1) return descriptors;
  if (descriptors.type() != CV_32FC1) return {};
  cv::Mat bytes(descriptors.rows, descriptors.cols, CV_8UC1);
  for (int r = 0; r < descriptors.rows; ++r) {
    const float* in = descriptors.ptr<float>(r);
    std::uint8_t* out = bytes.ptr<std::uint8_t>(r);
    for (int c = 0; c < descriptors.cols; ++c) {
      const float v = in[c];
      // The range test is written as a negation so that NaN fails it too, before the cast to a
      // byte.
      if (!(v >= 0 && v <= 255) || v != std::floor(v)) return {};
      out[c] = static_cast<std::uint8_t>(v);
    }
  }
  return bytes;
}

namespace {

// Rows of bytes widened to 16-bit values, each padded with zeros to a
// multiple of 16 values and starting on a 32-byte boundary.
class WideRows {
 public:
  // 130 columns become a width of 144, and 128 stay 128. The padding is zero in both operands and
  // adds nothing to a distance. The 16 spare values leave room to shift the start to the boundary.
  WideRows(const cv::Mat& bytes, int r0, int r1)
      : rows_(r1 - r0), width_((bytes.cols + 15) / 16 * 16),
        store_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(width_) + 16, 0) {
    const auto address = reinterpret_cast<std::uintptr_t>(store_.data());
    // An address 16 bytes past a boundary moves on by 16 bytes, which is 8 values. A row is a
    // multiple of 32 bytes long, so aligning the first row aligns the others.
    base_ = store_.data() + ((32 - address % 32) % 32) / sizeof(std::int16_t);
    for (int r = 0; r < rows_; ++r) {
      const std::uint8_t* in = bytes.ptr<std::uint8_t>(r0 + r);
      std::int16_t* out = Row(r);
      for (int c = 0; c < bytes.cols; ++c) out[c] = in[c];
    }
  }
  int rows() const { return rows_; }
  int width() const { return width_; }
  const std::int16_t* Row(int r) const { return base_ + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_); }

 private:
  std::int16_t* Row(int r) { return base_ + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_); }
  int rows_, width_;
  std::vector<std::int16_t> store_;
  // Points into store_, so these objects are handed on by reference; a copy would still point at
  // the original's storage.
  std::int16_t* base_ = nullptr;
};

#ifndef LUMETRA_X86_DISTANCES
// The exact sums of squared differences, then their float square roots.
void ScalarDistances(const WideRows& q, int i0, int i1, const WideRows& t, float* out) {
  for (int i = i0; i < i1; ++i) {
    const std::int16_t* a = q.Row(i);
    for (int j = 0; j < t.rows(); ++j) {
      const std::int16_t* b = t.Row(j);
      std::int32_t sum = 0;
      for (int k = 0; k < q.width(); ++k) {
        // The difference is computed as int, and with at most 256 columns of bytes the sum stays
        // far below the 32-bit limit.
        const std::int32_t d = a[k] - b[k];
        sum += d * d;
      }
      *out++ = std::sqrt(static_cast<float>(sum));
    }
  }
}
#endif

#ifdef LUMETRA_X86_DISTANCES
// Adds the four lanes by folding twice: 1, 2, 3, 4 plus its swapped halves gives 4, 6, 4, 6, and
// adding the swapped neighbours gives 10 in the lowest lane.
std::int32_t Sum4(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// Eight columns per step with aligned loads, which WideRows guarantees. Both sides need the same
// width, since the loop runs to that of q.
void Sse2Distances(const WideRows& q, int i0, int i1, const WideRows& t, float* out) {
  const int w = q.width();
  for (int i = i0; i < i1; ++i) {
    const std::int16_t* a = q.Row(i);
    for (int j = 0; j < t.rows(); ++j) {
      const std::int16_t* b = t.Row(j);
      __m128i sum = _mm_setzero_si128();
      for (int k = 0; k < w; k += 8) {
        const __m128i d = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(a + k)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(b + k)));
        // madd squares the 16-bit differences and adds them in pairs to 32-bit lanes; a pair is at
        // most 2 * 65025 = 130050.
        sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
      }
      *out++ = std::sqrt(static_cast<float>(Sum4(sum)));
    }
  }
}

// The attribute allows AVX2 instructions in this function alone, so the program still starts on
// processors without them. Calls have to stay behind the processor check in WholeByteL2Distances.
__attribute__((target("avx2"))) void Avx2Distances(const WideRows& q, int i0, int i1, const WideRows& t,
                                                   float* out) {
  const int w = q.width();
  for (int i = i0; i < i1; ++i) {
    const std::int16_t* a = q.Row(i);
    for (int j = 0; j < t.rows(); ++j) {
      const std::int16_t* b = t.Row(j);
      __m256i sum = _mm256_setzero_si256();
      for (int k = 0; k < w; k += 16) {
        const __m256i d = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(a + k)),
                                           _mm256_load_si256(reinterpret_cast<const __m256i*>(b + k)));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
      }
      const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
      *out++ = std::sqrt(static_cast<float>(Sum4(half)));
    }
  }
}
#endif

}  // namespace

// Fills out row by row: the distance from query r to train row c lands at (r - r0) * train.rows +
// c, so out needs (r1 - r0) * train.rows floats. Both matrices must hold bytes and have the same
// number of columns.
void WholeByteL2Distances(const cv::Mat& queries, int r0, int r1, const cv::Mat& train, float* out) {
  if (r1 <= r0 || train.rows == 0) return;
  const WideRows q(queries, r0, r1), t(train, 0, train.rows);
  const auto rows = [&](int i0, int i1) {
    // Runs cover separate query rows and so write separate stretches of out; the threads need no
    // lock.
    float* at = out + static_cast<std::size_t>(i0) * static_cast<std::size_t>(train.rows);
#ifdef LUMETRA_X86_DISTANCES
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return Avx2Distances(q, i0, i1, t, at);
    return Sse2Distances(q, i0, i1, t, at);
#else
    ScalarDistances(q, i0, i1, t, at);
#endif
  };
  // Runs of query rows over OpenCV's threads, as its own search spreads them.
  constexpr int kRun = 16;
  // Rounded up: 40 queries make 3 runs, the last one with 8 rows.
  const int runs = (q.rows() + kRun - 1) / kRun;
  cv::parallel_for_(cv::Range(0, runs), [&](const cv::Range& range) {
    for (int run = range.start; run < range.end; ++run) rows(run * kRun, std::min(q.rows(), (run + 1) * kRun));
  });
}

// Keeps a query's nearest neighbour when it is clearly nearer than the second. Whole-value
// descriptors take the byte kernels, others OpenCV's matcher. There is no check in the other
// direction, so several queries may share one train row.
std::vector<cv::DMatch> MatchWithRatioTest(const ImageFeatures& a, const ImageFeatures& b,
                                           float ratio) {
  std::vector<cv::DMatch> kept;
  if (a.descriptors.empty() || b.descriptors.empty()) return kept;
  const cv::Mat qa = WholeByteDescriptors(a.descriptors), qb = WholeByteDescriptors(b.descriptors);
  if (!qa.empty() && !qb.empty() && qa.cols == qb.cols) {
    // OpenCV's search with the distances of whole values: the nearest two of
    // every query, an equal distance met later behind the one held.
    if (qb.rows < 2) return kept;  // no second neighbour anywhere
    // Bands limit the distance table: for 6000 x 6000 features it takes 256 * 6000 * 4 bytes,
    // about 6 MB, instead of 144 MB.
    constexpr int kBand = 256;
    std::vector<float> distances;
    for (int r0 = 0; r0 < qa.rows; r0 += kBand) {
      const int r1 = std::min(qa.rows, r0 + kBand);
      distances.resize(static_cast<std::size_t>(r1 - r0) * static_cast<std::size_t>(qb.rows));
      WholeByteL2Distances(qa, r0, r1, qb, distances.data());
      for (int r = r0; r < r1; ++r) {
        const float* row = distances.data() + static_cast<std::size_t>(r - r0) * static_cast<std::size_t>(qb.rows);
        float d0 = std::numeric_limits<float>::max(), d1 = d0;
        int i0 = -1;
        for (int c = 0; c < qb.rows; ++c) {
          const float d = row[c];
          // Distances 5, 3, 3 run as follows: 5 becomes d0, the first 3 replaces it and pushes 5
          // to d1, and the second 3 is not below d0 and becomes d1. The match stays with the
          // earlier row.
          if (!(d < d1)) continue;
          if (d0 > d) {
            d1 = d0;
            d0 = d;
            i0 = c;
          } else {
            d1 = d;
          }
        }
        // With ratio 0.75 and d1 = 40, a d0 of 30 is kept and 31 is dropped. At least two train
        // rows exist here, so i0 has been set.
        if (d0 <= ratio * d1) kept.emplace_back(r, i0, 0, d0);
      }
    }
    return kept;
  }
  cv::BFMatcher matcher(cv::NORM_L2, false);
  std::vector<std::vector<cv::DMatch>> knn;
  matcher.knnMatch(a.descriptors, b.descriptors, knn, 2);
  for (const std::vector<cv::DMatch>& pair : knn) {
    // A train set of one row yields a single neighbour, and such a query is dropped as in the byte
    // search.
    if (pair.size() == 2 && pair[0].distance <= ratio * pair[1].distance) kept.push_back(pair[0]);
  }
  return kept;
}

namespace {

// The overview of a file (maxSize) and its 6000 SIFT features.
bool OverviewAndFeatures(const std::string& path, int maxSize, GrayOverview& overview, ImageFeatures& features,
                         std::string& error) {
  EnsureRasterDrivers();
  if (!LoadGrayOverview(path, maxSize, overview, error)) return false;
  features = DetectSiftFeatures(overview.image, 6000);
  return true;
}

// The features of the prepared images, detected once in the process for a
// file as it is on disk (its size and time are in the key) and matched once
// for a pair: the block's ground estimate and the first pair's parallax,
// started together when a block opens, read the same images, neighbouring
// pairs of one estimate share theirs, and a pair shown again finds its own.
// The last few are kept; a caller asking for one being made waits for it.
// Descriptors of whole values are kept as bytes, the values themselves.
class KeptFeatures {
 public:
  struct Overview {
    std::string key;  // the file's state and size of the overview
    double scale = 1.0;
    ImageFeatures features;
  };

  // Never destroyed: the pair jobs are detached threads that may outlive main.
  static KeptFeatures& Process() {
    static KeptFeatures* const kept = new KeptFeatures;
    return *kept;
  }

  std::shared_ptr<const Overview> Get(const std::string& path, int maxSize, std::string& error) {
    const auto make = [&](const std::string& key, Overview& made, std::string& why) {
      GrayOverview overview;
      if (!OverviewAndFeatures(path, maxSize, overview, made.features, why)) return false;
      made.key = key;
      made.scale = overview.scale;
      // A descriptor of 128 floats shrinks from 512 to 128 bytes while it is kept.
      if (cv::Mat whole = WholeByteDescriptors(made.features.descriptors); !whole.empty())
        made.features.descriptors = whole.clone();
      return true;
    };
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const auto time = ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(path, ec);
    if (ec) {  // not a plain file (a GDAL path, or none): read now, not kept
      auto once = std::make_shared<Overview>();
      if (!make({}, *once, error)) return nullptr;
      return once;
    }
    // A rewritten file gets another key through its size or time, and its old entry ages out. The
    // path comes last, so a "|" within it cannot be confused with the separators.
    const std::string key = std::to_string(maxSize) + "|" + std::to_string(size) + "|" +
                            std::to_string(time.time_since_epoch().count()) + "|" + path;
    return overviews_.Get(key, error, [&](Overview& made, std::string& why) { return make(key, made, why); });
  }

  // The 0.75 ratio matches of a's key points (query) to b's.
  std::shared_ptr<const std::vector<cv::DMatch>> Match(const std::shared_ptr<const Overview>& a,
                                                       const std::shared_ptr<const Overview>& b) {
    const auto make = [&](std::vector<cv::DMatch>& made, std::string&) {
      made = MatchWithRatioTest(Comparable(a->features, b->features), Comparable(b->features, a->features), 0.75f);
      return true;
    };
    std::string unused;
    // Images without a key cannot be told apart by one, so their matches are made for this call
    // and not stored.
    if (a->key.empty() || b->key.empty()) {
      auto once = std::make_shared<std::vector<cv::DMatch>>();
      make(*once, unused);
      return once;
    }
    // The order of the pair is part of the key, because a's points are the queries and the indices
    // of the result depend on that.
    return matches_.Get(a->key + "\n" + b->key, unused, make);
  }

 private:
  // The features as matched against other's: bytes against bytes, else the
  // values as floats.
  static ImageFeatures Comparable(const ImageFeatures& f, const ImageFeatures& other) {
    // A matcher needs both sides in one type. When one image has bytes and the other fractional
    // floats, the bytes are widened here; a's and b's calls mirror each other, so one side at most
    // is converted.
    if (f.descriptors.type() != CV_8UC1 || other.descriptors.type() == CV_8UC1 || other.descriptors.empty())
      return f;
    ImageFeatures out{f.keypoints, {}};
    f.descriptors.convertTo(out.descriptors, CV_32F);
    return out;
  }

  // Values by key, the last `capacity` used kept.
  template <class Value>
  class Slots {
   public:
    explicit Slots(std::size_t capacity) : capacity_(capacity) {}
    template <class Make>
    std::shared_ptr<const Value> Get(const std::string& key, std::string& error, Make make) {
      // Two locks share the work. mutex_ guards the list for a moment, and the slot's own mutex is
      // held while the value is made, so different keys are made side by side and callers of one
      // key wait. No slot mutex is taken while mutex_ is held, which lets Forget take mutex_ from
      // inside the making.
      std::shared_ptr<Slot> slot;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.first == key; });
        if (it != slots_.end()) {
          slot = it->second;
          // Moves the entry to the back, so the front is the one unused for longest and goes
          // first.
          slots_.splice(slots_.end(), slots_, it);
        } else {
          slot = std::make_shared<Slot>();
          slots_.emplace_back(key, slot);
          // The dropped slot may still be in the making. Its callers hold it by shared_ptr and get
          // their value, but a later request starts anew.
          if (slots_.size() > capacity_) slots_.pop_front();
        }
      }
      std::lock_guard<std::mutex> making(slot->mutex);
      if (!slot->value) {
        auto value = std::make_shared<Value>();
        if (!make(*value, error)) {
          // Failures are not kept. A caller that was waiting on this slot finds it empty and tries
          // for itself, which also gives it its own error text.
          Forget(key, slot);
          return nullptr;
        }
        slot->value = std::move(value);
      }
      return slot->value;
    }

   private:
    struct Slot {
      std::mutex mutex;
      std::shared_ptr<const Value> value;
    };
    void Forget(const std::string& key, const std::shared_ptr<Slot>& slot) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The slot is compared as well as the key, since the failed slot may have been pushed out
      // and another one made under the same key.
      slots_.remove_if([&](const auto& s) { return s.first == key && s.second == slot; });
    }
    std::size_t capacity_;
    std::mutex mutex_;
    std::list<std::pair<std::string, std::shared_ptr<Slot>>> slots_;
  };

  // Two per pair of a ground estimate's five, and the pair shown.
  Slots<Overview> overviews_{12};
  Slots<std::vector<cv::DMatch>> matches_{12};
};

}  // namespace

// Works without the store because the caller also receives the overview images, which the store
// does not keep.
bool MatchOverviews(const std::string& pathA, const std::string& pathB, int maxSize,
                    OverviewMatch& match, std::string& error) {
  if (!OverviewAndFeatures(pathA, maxSize, match.overviewA, match.featuresA, error) ||
      !OverviewAndFeatures(pathB, maxSize, match.overviewB, match.featuresB, error))
    return false;
  match.matches = MatchWithRatioTest(match.featuresA, match.featuresB, 0.75f);
  return true;
}

// Compares a prepared image with its source: matched source points are carried through the camera
// model and should land on their partners. ok says that both images were read; pass is the verdict
// and stays apart from it.
PreparedImageCheck CheckPreparedImage(const PhotoBlock& block, int index) {
  PreparedImageCheck check;
  if (index < 0 || index >= static_cast<int>(block.images.size()) ||
      block.images[index].stereoPath.empty()) {
    check.error = "image not in the block or not prepared";
    return check;
  }
  const BlockImage& image = block.images[index];
  if (!HasCamera(block, image)) {
    check.error = "image without a camera";
    return check;
  }
  EnsureRasterDrivers();
  GrayOverview source, prepared;
  if (!LoadGrayOverview(image.sourcePath, 2400, source, check.error) ||
      !LoadGrayOverview(image.stereoPath, 2400, prepared, check.error)) {
    return check;
  }
  check.ok = true;
  const ImageFeatures fs = DetectSiftFeatures(source.image, 8000);
  const ImageFeatures fp = DetectSiftFeatures(prepared.image, 8000);
  const std::vector<cv::DMatch> matches = MatchWithRatioTest(fs, fp, 0.7f);
  const FrameCamera& camera = block.cameras[image.camera];
  std::vector<Vec2> residuals;
  for (const cv::DMatch& m : matches) {
    const Vec2 s = OverviewToImagePixel(fs.keypoints[m.queryIdx], source.scale);
    const std::optional<Vec2> carried = SourceToIdealPixel(camera, image, s);
    if (!carried) continue;
    const Vec2 r = OverviewToImagePixel(fp.keypoints[m.trainIdx], prepared.scale) - *carried;
    // Drops false matches more than 4 overview pixels off; at scale 5 that is 20 image pixels.
    if (std::hypot(r.x, r.y) > 4 * source.scale) continue;
    residuals.push_back(r);
  }
  check.matches = static_cast<std::int32_t>(residuals.size());
  // Too few matches for a verdict: the count is reported and ok stays set, but no statistics are
  // formed.
  if (residuals.size() < 100) return check;
  std::vector<double> lengths;
  for (const Vec2& r : residuals) {
    check.meanDxPx += r.x;
    check.meanDyPx += r.y;
    lengths.push_back(std::hypot(r.x, r.y));
  }
  check.meanDxPx /= residuals.size();
  check.meanDyPx /= residuals.size();
  check.medianPx = ValueOfRank(lengths, lengths.size() / 2);
  // The median bounds the usual error to half an overview pixel, 1.5 image pixels at scale 3. The
  // mean vector has the tighter limit of 0.1 pixel because random errors cancel in it and a common
  // shift remains.
  check.pass = check.medianPx < 0.5 * std::max(source.scale, 1.0) &&
               std::hypot(check.meanDxPx, check.meanDyPx) < 0.1;
  return check;
}

// Matches the two images of a pair and measures their row differences (dy) and parallaxes (dx) in
// epipolar coordinates. The result is filled in stages: ok when both images could be read, enough
// from 50 usable matches on, then the statistics and pass.
PairParallax MeasurePairParallax(const PhotoBlock& block, int left, int right, int maxSize) {
  PairParallax result;
  const int count = static_cast<int>(block.images.size());
  if (left < 0 || right < 0 || left >= count || right >= count) {
    result.error = "image index out of the block";
    return result;
  }
  const BlockImage& a = block.images[left];
  const BlockImage& b = block.images[right];
  if (a.stereoPath.empty() || b.stereoPath.empty()) {
    result.error = "stereo images not prepared";
    return result;
  }
  if (!HasCamera(block, a) || !HasCamera(block, b)) {
    result.error = "image without a camera";
    return result;
  }
  const std::optional<StereoPair> pair =
      MakeFramePair(IdealEye(block, a), IdealEye(block, b), &result.error);
  if (!pair) return result;
  KeptFeatures& kept = KeptFeatures::Process();
  const auto overviewA = kept.Get(a.stereoPath, maxSize, result.error);
  if (!overviewA) return result;
  const auto overviewB = kept.Get(b.stereoPath, maxSize, result.error);
  if (!overviewB) return result;
  const ImageFeatures& featuresA = overviewA->features;
  const ImageFeatures& featuresB = overviewB->features;
  const std::shared_ptr<const std::vector<cv::DMatch>> matches = kept.Match(overviewA, overviewB);
  result.ok = true;
  result.scale = std::max(overviewA->scale, overviewB->scale);
  // The pair may hold the two images in swapped order. Points are converted with the eye their
  // image belongs to, and e0 and e1 below are put back in eye order, so dx is eye 0 minus eye 1
  // either way.
  const int eyeLeft = pair->swapped ? 1 : 0;
  const int eyeRight = 1 - eyeLeft;
  std::vector<double> absDy, dy, dx;
  int positive = 0;
  for (const cv::DMatch& m : *matches) {
    const auto pl =
        pair->SourceToEpipolar(eyeLeft, OverviewToImagePixel(featuresA.keypoints[m.queryIdx], overviewA->scale));
    const auto pr =
        pair->SourceToEpipolar(eyeRight, OverviewToImagePixel(featuresB.keypoints[m.trainIdx], overviewB->scale));
    if (!pl || !pr) continue;
    const Vec2 e0 = pair->swapped ? *pr : *pl;
    const Vec2 e1 = pair->swapped ? *pl : *pr;
    dy.push_back(e0.y - e1.y);
    absDy.push_back(std::abs(e0.y - e1.y));
    dx.push_back(e0.x - e1.x);
    if (e0.x - e1.x > 0) ++positive;
  }
  const std::size_t n = dy.size();
  result.matches = static_cast<std::int32_t>(n);
  // Two overview pixels, expressed in image pixels by the coarser of the two scales.
  result.tolerance = 2 * result.scale;
  if (n < 50) return result;
  result.enough = true;
  std::vector<double> flat;
  // Has to run before absDy goes to ValueOfRank below, which reorders it and would break the
  // pairing with dx. Matches with a large row difference are left out of the parallax as likely
  // mismatches.
  for (std::size_t i = 0; i < n; ++i) {
    if (absDy[i] < result.tolerance) flat.push_back(dx[i]);
  }
  result.flatMatches = static_cast<std::int32_t>(flat.size());
  if (!flat.empty()) result.medianParallax = ValueOfRank(flat, flat.size() / 2);
  result.medianDy = ValueOfRank(dy, n / 2);
  result.positiveFraction = static_cast<double>(positive) / n;
  result.medianAbsDy = ValueOfRank(absDy, n / 2);
  result.p90AbsDy = ValueOfRank(absDy, 9 * n / 10);
  // A median row difference below the tolerance means that flat had entries, so medianParallax is
  // a measured value whenever pass is set.
  result.pass = result.medianAbsDy < result.tolerance && result.positiveFraction > 0.5;
  return result;
}

// Estimates the ground height from a few pairs spread over the block: each sampled image is paired
// with its nearest neighbour, and the pair's median parallax is turned into a model point whose z
// counts. ok stays unset when no pair gives a height.
BlockGroundEstimate EstimateBlockGround(const PhotoBlock& block, int samples, int maxSize) {
  BlockGroundEstimate estimate;
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    const BlockImage& image = block.images[i];
    if (image.enabled && !image.stereoPath.empty() && HasCamera(block, image)) {
      candidates.push_back(i);
    }
  }
  const int count = static_cast<int>(candidates.size());
  if (count < 2 || samples < 1) return estimate;
  const int n = std::min(count, samples);
  // At least 1, so a single sample does not divide by zero. With 10 candidates and 4 samples the
  // positions are 0, 3, 6 and 9, reaching both ends of the list.
  const int d = std::max(n - 1, 1);
  std::set<std::pair<int, int>> tried;
  std::vector<double> heights;
  for (int i = 0; i < n; ++i) {
    const int f = candidates[static_cast<std::size_t>(i) * (count - 1) / d];
    const Vec3 cf = block.images[f].pose.center;
    int e = -1;
    double best = 0;
    for (const int c : candidates) {
      if (c == f) continue;
      const Vec3 cc = block.images[c].pose.center;
      const double dist = std::hypot(cc.x - cf.x, cc.y - cf.y);
      // Distance is measured in plan, ignoring height. Images at the same plan position are passed
      // over, so e stays -1 if there is no other.
      if (dist > 0 && (e < 0 || dist < best)) {
        e = c;
        best = dist;
      }
    }
    if (e < 0) continue;
    // Two sampled images can be each other's nearest; ordering the indices makes 3, 4 and 4, 3 one
    // entry, so the pair counts once.
    if (!tried.insert({std::min(f, e), std::max(f, e)}).second) continue;
    ++estimate.pairsTried;
    const std::optional<StereoPair> pair =
        MakeFramePair(IdealEye(block, block.images[f]), IdealEye(block, block.images[e]));
    if (!pair) continue;
    // Called with f and e in the order used for pair above, so the eye order behind the parallax
    // is the same in both.
    const PairParallax parallax = MeasurePairParallax(block, f, e, maxSize);
    if (!parallax.enough || !parallax.pass) continue;
    const EpipolarRect& r = pair->eyeBounds[0];
    const double x = (r.minX + r.maxX) / 2, y = (r.minY + r.maxY) / 2;
    // Parallax is x in eye 0 minus x in eye 1, so the partner of the centre at x = 1000 with
    // parallax 40 lies at 960.
    const std::optional<Vec3> point = pair->ModelPoint({x, y}, x - parallax.medianParallax);
    if (point) heights.push_back(point->z);
  }
  if (heights.empty()) return estimate;
  std::sort(heights.begin(), heights.end());
  const std::size_t m = heights.size();
  // An even count averages the middle two: of four sorted heights, those at positions 1 and 2.
  estimate.medianZ = m % 2 ? heights[m / 2] : (heights[m / 2 - 1] + heights[m / 2]) / 2;
  estimate.minZ = heights.front();
  estimate.maxZ = heights.back();
  estimate.pairsMeasured = static_cast<std::int32_t>(m);
  estimate.ok = true;
  return estimate;
}

}  // namespace lumetra::pg
