#include "tools/trianor/matching.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include <immintrin.h>
#include <opencv2/calib3d.hpp>

#include "tools/trianor/pair_cache.h"
#include "tools/trianor/text_format.h"
#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

int WorkerCount(int threads) {
  return threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}


bool Usable(const ImageFeatures& f) {
  return static_cast<int>(f.keypoints.size()) >= kMinPairKeypoints &&
         f.descriptors.size() >= 128 * f.keypoints.size();
}

// Distances of one descriptor to `count` consecutive descriptors.
void DistancesScalar(const std::uint8_t* one, const std::uint8_t* all, int count, int* out) {
  for (int i = 0; i < count; ++i) out[i] = DescriptorDistance(all + 128 * static_cast<std::size_t>(i), one);
}

// The same with 256-bit integer multiply-add: identical results.
__attribute__((target("avx2"))) void DistancesAvx2(const std::uint8_t* one, const std::uint8_t* all, int count,
                                                   int* out) {
  __m256i mine[8];
  for (int h = 0; h < 8; ++h)
    mine[h] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(one + 16 * h)));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* d = all + 128 * static_cast<std::size_t>(i);
    __m256i sum = _mm256_setzero_si256();
    for (int h = 0; h < 8; ++h) {
      const __m256i other = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * h)));
      const __m256i diff = _mm256_sub_epi16(other, mine[h]);
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(diff, diff));
    }
    const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
    out[i] = _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, 0xb1)));
  }
}

void Distances(const std::uint8_t* one, const std::uint8_t* all, int count, int* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    DistancesAvx2(one, all, count, out);
  } else {
    DistancesScalar(one, all, count, out);
  }
}

}  // namespace

int DescriptorDistance(const std::uint8_t* a, const std::uint8_t* b) {
  int sum = 0;
  for (int k = 0; k < 128; ++k) {
    const int d = static_cast<int>(a[k]) - static_cast<int>(b[k]);
    sum += d * d;
  }
  return sum;
}

std::vector<FeatureMatch> MatchDescriptors(const ImageFeatures& a, const ImageFeatures& b, float ratio,
                                           const std::atomic<bool>* cancel) {
  const int na = static_cast<int>(std::min(a.keypoints.size(), a.descriptors.size() / 128));
  const int nb = static_cast<int>(std::min(b.keypoints.size(), b.descriptors.size() / 128));
  std::vector<FeatureMatch> out;
  if (na < 2 || nb == 0) return out;
  std::vector<int> bestB(na, -1);
  std::vector<int> bestD(na, INT_MAX);
  const float r2 = ratio * ratio;
  std::vector<int> distance(na);
  for (int j = 0; j < nb; ++j) {
    if (cancel && j % 256 == 0 && cancel->load()) return {};
    Distances(b.descriptors.data() + 128 * static_cast<std::size_t>(j), a.descriptors.data(), na, distance.data());
    int d1 = INT_MAX, d2 = INT_MAX, i1 = -1;
    for (int i = 0; i < na; ++i) {
      const int d = distance[i];
      if (d < d1) {
        d2 = d1;
        d1 = d;
        i1 = i;
      } else if (d < d2) {
        d2 = d;
      }
    }
    if (!(static_cast<float>(d1) <= r2 * static_cast<float>(d2))) continue;
    if (d1 < bestD[i1]) {
      bestD[i1] = d1;
      bestB[i1] = j;
    }
  }
  for (int i = 0; i < na; ++i)
    if (bestB[i] >= 0) out.push_back({i, bestB[i]});
  return out;
}

std::array<double, 2> NormalizeImagePoint(const AtCamera& camera, double u, double v) {
  const CameraParams& k = camera.params;
  const double xd = (u - k.cx) / k.f, yd = (v - k.cy) / k.f;
  if (k.k1 == 0 && k.k2 == 0 && k.k3 == 0 && k.p1 == 0 && k.p2 == 0) return {xd, yd};
  double x = xd, y = yd;
  for (int it = 0; it < 10; ++it) {
    const double r2 = x * x + y * y;
    const double radial = 1 + k.k1 * r2 + k.k2 * r2 * r2 + k.k3 * r2 * r2 * r2;
    const double nx = (xd - (2 * k.p1 * x * y + k.p2 * (r2 + 2 * x * x))) / radial;
    const double ny = (yd - (k.p1 * (r2 + 2 * y * y) + 2 * k.p2 * x * y)) / radial;
    x = nx;
    y = ny;
  }
  return {x, y};
}

bool VerifyPair(const AtCamera& cameraA, const AtCamera& cameraB, const ImageFeatures& a, const ImageFeatures& b,
                const std::vector<FeatureMatch>& putative, const PairMatchOptions& options, PairGeometry& pair) {
  pair.putativeMatches = static_cast<std::int32_t>(putative.size());
  if (pair.putativeMatches < options.minInliers) return false;
  std::vector<cv::Point2d> pa, pb;
  pa.reserve(putative.size());
  pb.reserve(putative.size());
  for (const FeatureMatch& m : putative) {
    const FeatureKeypoint& ka = a.keypoints[m.a];
    const FeatureKeypoint& kb = b.keypoints[m.b];
    const auto na = NormalizeImagePoint(cameraA, ka.x, ka.y);
    const auto nb = NormalizeImagePoint(cameraB, kb.x, kb.y);
    pa.emplace_back(na[0], na[1]);
    pb.emplace_back(nb[0], nb[1]);
  }
  const double f = (cameraA.params.f + cameraB.params.f) / 2;
  if (!(f > 0)) return false;
  cv::Mat mask;
  cv::Mat e;
  try {
    e = cv::findEssentialMat(pa, pb, cv::Mat::eye(3, 3, CV_64F), cv::RANSAC, 0.9999, options.thresholdPx / f, 5000,
                             mask);
    if (e.empty() || e.rows < 3) return false;
    if (e.rows > 3) e = e.rowRange(0, 3).clone();
    cv::Mat r, t;
    const int inliers = cv::recoverPose(e, pa, pb, cv::Mat::eye(3, 3, CV_64F), r, t, mask);
    if (inliers < options.minInliers) return false;
    for (int k = 0; k < 9; ++k) pair.rotation[k] = r.at<double>(k / 3, k % 3);
    const double len = std::hypot(t.at<double>(0), t.at<double>(1), t.at<double>(2));
    for (int k = 0; k < 3; ++k) pair.translation[k] = len > 0 ? t.at<double>(k) / len : t.at<double>(k);
  } catch (const cv::Exception&) {
    return false;
  }
  pair.matches.clear();
  for (std::size_t k = 0; k < putative.size(); ++k)
    if (mask.at<std::uint8_t>(static_cast<int>(k))) pair.matches.push_back(putative[k]);
  return static_cast<int>(pair.matches.size()) >= options.minInliers;
}

void GuessLensForVerification(std::vector<AtCamera>& cameras, const std::vector<AtImage>& images,
                              const std::vector<ImageFeatures>& features,
                              const std::vector<std::pair<int, int>>& candidates, const PairMatchOptions& options,
                              std::string* message, const std::atomic<bool>* cancel) {
  static constexpr double kTestK1[8] = {0.0, -0.05, -0.10, -0.15, -0.20, -0.25, 0.05, 0.10};
  const int n = static_cast<int>(images.size());
  for (int c = 0; c < static_cast<int>(cameras.size()); ++c) {
    const AtCamera& camera = cameras[c];
    if (camera.fromCameraFile || camera.params.k1 != 0 || camera.params.k2 != 0 || camera.params.k3 != 0) continue;
    std::vector<std::pair<int, int>> own;
    for (const auto& [i, j] : candidates)
      if (i >= 0 && j >= 0 && i < n && j < n && images[i].cameraIndex == c && images[j].cameraIndex == c)
        own.emplace_back(i, j);
    if (own.empty()) continue;
    const std::size_t stride = own.size() >= 128 ? own.size() / 64 : 1;
    std::atomic<long long> sums[8] = {};
    auto worker = [&](std::size_t sample) {
      const auto [i, j] = own[sample * stride];
      if (!Usable(features[i]) || !Usable(features[j])) return;
      const std::vector<FeatureMatch> putative = MatchDescriptors(features[i], features[j], options.ratio, cancel);
      for (int v = 0; v < 8; ++v) {
        if (cancel && cancel->load()) return;
        AtCamera test = camera;
        test.params.k1 = kTestK1[v];
        PairGeometry pair;
        if (VerifyPair(test, test, features[i], features[j], putative, options, pair))
          sums[v] += static_cast<long long>(pair.matches.size());
      }
    };
    base::ParallelFor((own.size() + stride - 1) / stride, static_cast<unsigned>(WorkerCount(options.threads)), worker);
    if (cancel && cancel->load()) return;
    int best = 0;
    for (int v = 1; v < 8; ++v)
      if (sums[v] > sums[best]) best = v;
    if (best != 0 && sums[0] + sums[0] / 10 < sums[best]) {
      cameras[c].params.k1 = kTestK1[best];
      if (message)
        *message += "lens guessed for the verification of the pairs: " + camera.name + " k1 " +
                    Format("%f", kTestK1[best]) + "\n";
    }
  }
}

bool MatchPairs(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                const std::vector<ImageFeatures>& features, const std::vector<std::pair<int, int>>& candidates,
                const PairMatchOptions& options, std::vector<PairGeometry>& pairs,
                const std::function<void(int, int)>& progress, const std::atomic<bool>* cancel,
                std::string* message) {
  pairs.clear();
  const int n = static_cast<int>(images.size());
  if (static_cast<int>(features.size()) != n) return !(cancel && cancel->load());
  std::vector<AtCamera> working = cameras;
  GuessLensForVerification(working, images, features, candidates, options, message, cancel);

  std::vector<std::vector<int>> partners(n);
  for (const auto& [i, j] : candidates)
    if (i >= 0 && j > i && j < n) partners[i].push_back(j);
  std::vector<int> work;
  for (int i = 0; i < n; ++i)
    if (!partners[i].empty()) work.push_back(i);
  std::stable_sort(work.begin(), work.end(), [&](int a, int b) { return partners[a].size() > partners[b].size(); });

  const bool cacheOn = !options.cacheFolder.empty();
  std::vector<std::uint64_t> hashes;
  std::vector<std::size_t> keypointCounts(n);
  NameMap names;
  if (cacheOn) {
    std::error_code ec;
    std::filesystem::create_directories(options.cacheFolder, ec);
    hashes.resize(n);
    for (int i = 0; i < n; ++i) {
      hashes[i] = FeatureHash(features[i]);
      keypointCounts[i] = features[i].keypoints.size();
      names.emplace(images[i].name, i);
    }
  }

  const int total = static_cast<int>(candidates.size());
  std::atomic<int> done{0}, reused{0};
  std::mutex mutex;
  auto worker = [&](std::size_t w) {
    if (cancel && cancel->load()) return;
    const int i = work[w];
    std::vector<PairGeometry> mine;
    bool fromCache = false;
    std::uint64_t key = 0;
    std::filesystem::path path;
    if (cacheOn) {
      key = PairCacheKey(options, images, working, hashes, i, partners[i]);
      path = PairCachePath(options, images[i].name);
      fromCache = ReadPairCache(path, key, i, names, keypointCounts, mine);
      if (fromCache) ++reused;
    }
    if (!fromCache && Usable(features[i]) && HasCamera(images, working, i)) {
      for (const int j : partners[i]) {
        if (cancel && cancel->load()) return;
        if (!Usable(features[j]) || !HasCamera(images, working, j)) continue;
        const std::vector<FeatureMatch> putative = MatchDescriptors(features[i], features[j], options.ratio, cancel);
        if (cancel && cancel->load()) return;  // an image cut short is neither kept nor cached
        PairGeometry pair;
        pair.imageA = i;
        pair.imageB = j;
        if (VerifyPair(working[images[i].cameraIndex], working[images[j].cameraIndex], features[i], features[j],
                       putative, options, pair))
          mine.push_back(std::move(pair));
      }
      if (cacheOn) WritePairCache(path, key, images, mine);
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (PairGeometry& p : mine) pairs.push_back(std::move(p));
    done += static_cast<int>(partners[i].size());
    if (progress) progress(done.load(), total);
  };
  base::ParallelFor(work.size(), static_cast<unsigned>(WorkerCount(options.threads)), worker);
  std::sort(pairs.begin(), pairs.end(), [](const PairGeometry& a, const PairGeometry& b) {
    return a.imageA != b.imageA ? a.imageA < b.imageA : a.imageB < b.imageB;
  });
  if (message && reused > 0) {
    if (!message->empty()) *message += "\n";
    *message += Format("matching: %d of %zu images taken from the earlier run (%s)", reused.load(), work.size(),
                       "cache/matches");
  }
  return !(cancel && cancel->load());
}

}  // namespace lumetra::at
