/*
 * Proposes the image pairs worth matching, from similar descriptors, GNSS distance and the order
 * of the images. ChooseCandidatePairs gathers the pairs of all three sources in one set, so a pair
 * found twice appears once. RetrieveSimilarImages supplies the first source: it searches
 * descriptors in a kd-tree index on several threads and ranks the images by votes. Seeded trees
 * and fixed rules for ties keep the choice repeatable.
 */
#include "tools/trianor/candidate_pairs.h"
#include "base/parallel_for.h"
#include "tools/trianor/matching.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <opencv2/flann.hpp>

namespace lumetra::at {

// Returns one list per image, best match first; images that are not queried keep an empty one.
// Each descriptor of a query votes for the images among its 16 nearest neighbours.
std::vector<std::vector<int>> RetrieveSimilarImages(const std::vector<ImageFeatures>& features,
                                                    const std::vector<int>& queries, const PairMatchOptions& options,
                                                    const std::function<void(int, int)>& progress) {
  const int n = static_cast<int>(features.size());
  std::vector<std::vector<int>> lists(n);
  if (n < 2 || queries.empty()) return lists;

  // The descriptors of each image's largest keypoints, image after image.
  std::vector<int> rowImage;
  std::vector<std::vector<int>> imageRows(n);
  cv::Mat rows;
  for (int i = 0; i < n; ++i) {
    const ImageFeatures& f = features[i];
    // The shorter of the two arrays limits the count, so no index runs past the keypoints or the
    // 128-value descriptors.
    const int count = static_cast<int>(std::min(f.keypoints.size(), f.descriptors.size() / 128));
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    const int take = std::min(std::max(1, options.retrievalFeatures), count);
    // Stable, so keypoints of equal size keep their order and the same ones are taken on each run.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return f.keypoints[a].size > f.keypoints[b].size; });
    for (int k = 0; k < take; ++k) {
      cv::Mat row(1, 128, CV_32F);
      for (int j = 0; j < 128; ++j) row.at<float>(j) = f.descriptors[128 * static_cast<std::size_t>(order[k]) + j];
      imageRows[i].push_back(rows.rows);
      rows.push_back(row);
      rowImage.push_back(i);
    }
  }
  if (rows.rows < 2) return lists;
  // The kd-trees draw their splits from the thread's generator: seeded from the
  // block's size, the same trees on every run.
  SeedEstimator(n, rows.rows, -3);
  cv::flann::Index index(rows, cv::flann::KDTreeIndexParams(4), cvflann::FLANN_DIST_EUCLIDEAN);
  const int k = std::min(16, rows.rows);

  std::vector<std::vector<float>> votes(n);
  std::atomic<int> done{0};
  std::mutex mutex;
  const int total = static_cast<int>(queries.size());
  // Needs distinct queries: each call then writes a slot of votes of its own, in a vector already
  // at full size, and no lock is needed for it.
  auto worker = [&](std::size_t qi) {
    cv::Mat found(1, k, CV_32S), dists(1, k, CV_32F);
    const int q = queries[qi];
    std::vector<float> v(n, 0.0f);
    for (const int r : imageRows[q]) {
      index.knnSearch(rows.row(r), found, dists, k, cv::flann::SearchParams(32, 0, true));
      std::vector<int> seen;
      for (int c = 0; c < k; ++c) {
        const int neighbour = found.at<int>(c);
        if (neighbour < 0 || neighbour >= rows.rows) continue;
        const int o = rowImage[neighbour];
        // One vote per descriptor and image: three neighbours in the same image count 1, so
        // repeated texture cannot pile up votes. The query's own rows are skipped.
        if (o == q || std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
        seen.push_back(o);
        v[o] += 1.0f;
      }
    }
    votes[q] = std::move(v);
    const int d = done.fetch_add(1) + 1;
    // Keeps the threads from entering the progress callback at the same time.
    std::lock_guard<std::mutex> lock(mutex);
    if (progress) progress(d, total);
  };
  base::ParallelFor(queries.size(), static_cast<unsigned>(std::max(0, options.threads)), worker);

  for (const int q : queries) {
    std::vector<std::pair<float, int>> scored;
    for (int i = 0; i < n; ++i) {
      if (i == q) continue;
      // Votes of both directions add up: 3 from q for i and 2 back give 5. An image that was not
      // queried has no votes to give and adds 0.
      const float score = votes[q][i] + (votes[i].empty() ? 0.0f : votes[i][q]);
      if (score > 0) scored.emplace_back(score, i);
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
      // Equal scores go by the smaller index, which makes the cut at retrievalNeighbours
      // unambiguous.
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t s = 0; s < scored.size() && static_cast<int>(s) < options.retrievalNeighbours; ++s)
      lists[q].push_back(scored[s].second);
  }
  return lists;
}

std::vector<std::pair<int, int>> ChooseCandidatePairs(const std::vector<AtImage>& images,
                                                      const PairMatchOptions& options,
                                                      const std::vector<ImageFeatures>* features,
                                                      const std::function<void(int, int)>& progress) {
  const int n = static_cast<int>(images.size());
  std::set<std::pair<int, int>> pairs;
  auto add = [&pairs](int a, int b) {
    // Smaller index first, so (7, 3) and (3, 7) are the same entry; an image is never paired with
    // itself.
    if (a != b) pairs.emplace(std::min(a, b), std::max(a, b));
  };
  if (features && static_cast<int>(features->size()) == n) {
    // In a small block every image is queried, if images with GNSS may have similar neighbours at
    // all; otherwise only those without GNSS, which have no position to go by.
    const bool all = options.retrievalNeighboursGnss >= 1 && n <= options.retrievalAllLimit;
    std::vector<int> queries;
    for (int i = 0; i < n; ++i)
      if (all || !images[i].hasGnss) queries.push_back(i);
    const std::vector<std::vector<int>> lists = RetrieveSimilarImages(*features, queries, options, progress);
    for (const int c : queries) {
      // Images with GNSS already get neighbours by distance, so their list is cut shorter.
      const int m = images[c].hasGnss
                        ? std::min(static_cast<int>(lists[c].size()), options.retrievalNeighboursGnss)
                        : static_cast<int>(lists[c].size());
      for (int k = 0; k < m; ++k) add(c, lists[c][k]);
    }
  }
  std::vector<int> withGnss;
  for (int i = 0; i < n; ++i)
    if (images[i].hasGnss) withGnss.push_back(i);
  for (int i = 0; i < n; ++i) {
    if (images[i].hasGnss) {
      std::vector<std::pair<double, int>> near;
      // Distance in plan; the height is left out. At equal distance the smaller index sorts first.
      for (const int j : withGnss)
        if (j != i)
          near.emplace_back(std::hypot(images[j].gnss[0] - images[i].gnss[0], images[j].gnss[1] - images[i].gnss[1]),
                            j);
      // Never more than there are, and a negative option counts as 0, so the partial sort stays
      // within the vector.
      const std::size_t take = std::min(near.size(), static_cast<std::size_t>(std::max(0, options.neighbours)));
      std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(take), near.end());
      for (std::size_t k = 0; k < take; ++k) add(i, near[k].second);
    } else {
      // Looks only forward, up to the last image: of 10 images, number 8 with 3 sequence
      // neighbours pairs with 9 alone.
      for (int j = i + 1; j <= std::min(i + options.sequenceNeighbours, n - 1); ++j) add(i, j);
    }
  }
  return {pairs.begin(), pairs.end()};
}

}  // namespace lumetra::at
