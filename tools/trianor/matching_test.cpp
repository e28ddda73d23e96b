/*
 * Tests the matching from single descriptors up to whole cached runs. The fixture renders one
 * strip and extracts its features once; its tests compare pairs with the rendered truth, with a
 * plain recomputation, or with a second run under other threads, generator states or cache
 * contents. Comparisons between two runs are exact, down to the last bit of rotation and
 * translation, which works because each verification is seeded from its pair. The tests without
 * the fixture use small hand-made or seeded random inputs for the cache format, the distance
 * kernels, the bounds of the lens guess and the undistortion.
 */
#include "tools/trianor/matching.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <thread>

#include <opencv2/core.hpp>

#include "tools/trianor/binary_io.h"
#include "tools/trianor/features.h"
#include "tools/trianor/pair_cache.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/text_format.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

// A rendered strip of five images with their features, made once.
class Matching : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since rendering and feature extraction are too
  // slow to repeat per test. The order is fixed: the project is written into the folder, the block
  // is built from the project, and the features are read from the block's images.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<testing::TempFolder>("matching_block");
    const synthetic::SyntheticOptions so = testing::RenderedStripOptions(5);
    std::string error;
    auto project = synthetic::MakeSyntheticProject(folder_->path(), so, &error);
    ASSERT_TRUE(project) << error;
    block_ = std::make_unique<testing::SyntheticAtBlock>(testing::MakeSyntheticAtBlock(std::move(*project)));
    FeatureOptions fo;
    fo.maxFeatures = 2000;
    std::vector<std::string> warnings;
    features_ = std::make_unique<std::vector<ImageFeatures>>();
    ASSERT_TRUE(ExtractFeatures(block_->images, fo, *features_, warnings, {}, nullptr));
  }
  // Releases in reverse order of creation, so the temporary folder goes last, after everything
  // that was made from its contents.
  static void TearDownTestSuite() {
    features_.reset();
    block_.reset();
    folder_.reset();
  }

  // Shared by all tests of the suite, so a test that needs other features or cameras changes its
  // own copy; an edit in place would leak into whichever test runs next.
  static inline std::unique_ptr<testing::TempFolder> folder_;
  static inline std::unique_ptr<testing::SyntheticAtBlock> block_;
  static inline std::unique_ptr<std::vector<ImageFeatures>> features_;
};

// Four neighbouring pairs and three pairs two apart. The list is sorted by (first, second) like
// the output of MatchPairs, and tests that verify the candidates in this order rely on that when
// they compare index by index. Image 4 is never the first of a pair, which the cache tests count
// on.
const std::vector<std::pair<int, int>> kCandidates = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}};

// Runs all candidates with the known lens and checks the outcome against the rendered poses, along
// with the promises of the interface: sorted pairs, the lower index first, at least minInliers
// matches and a translation of length one.
TEST_F(Matching, VerifiedPairsHoldTheTrueRelativePose) {
  PairMatchOptions options;
  std::vector<PairGeometry> pairs;
  std::string message;
  int lastDone = 0;
  ASSERT_TRUE(MatchPairs(block_->images, block_->cameras, *features_, kCandidates, options, pairs,
                         [&](int done, int total) {
                           EXPECT_EQ(total, 7);
                           lastDone = done;
                         },
                         nullptr, &message));
  EXPECT_EQ(lastDone, 7);
  EXPECT_TRUE(message.empty()) << message;  // the camera's k1 is known: no guess
  // At least as many as there are neighbouring candidates. The loop below asks for strictly rising
  // (imageA, imageB), so it rules out a pair listed twice as well as a wrong order.
  ASSERT_GE(pairs.size(), 4u);
  for (size_t k = 1; k < pairs.size(); ++k)
    EXPECT_TRUE(pairs[k - 1].imageA < pairs[k].imageA ||
                (pairs[k - 1].imageA == pairs[k].imageA && pairs[k - 1].imageB < pairs[k].imageB));
  for (const PairGeometry& p : pairs) {
    const int a = p.imageA, b = p.imageB;
    EXPECT_LT(a, b);
    EXPECT_GE(static_cast<int>(p.matches.size()), options.minInliers);
    EXPECT_GE(p.putativeMatches, static_cast<int>(p.matches.size()));
    // Pairs two apart share only a narrow strip, too narrow for a sure pose.
    if (b != a + 1) continue;
    // With x = R (X - C) for each image, eliminating X gives x_B = R_b R_a^T x_A + R_b (C_a -
    // C_b). The first factor is the true rotation of the pair, and the second term is the vector t
    // computed below.
    const Mat9 truth = Multiply(block_->trueRotation[b], Transpose(block_->trueRotation[a]));
    EXPECT_LT(testing::RotationAngleDeg(truth, p.rotation), 0.5) << a << "-" << b;
    const Vec3d ca = block_->trueCentre[a], cb = block_->trueCentre[b];
    const Vec3d t = Apply(block_->trueRotation[b], {ca[0] - cb[0], ca[1] - cb[1], ca[2] - cb[2]});
    // Only the direction is compared, because two views do not reveal the length of the baseline;
    // the estimate is scaled to length one, the true t is in block units.
    EXPECT_LT(testing::DirectionAngleDeg(t, p.translation), 3.0) << a << "-" << b;
    EXPECT_NEAR(Length(p.translation), 1.0, 1e-9);
  }
}

TEST_F(Matching, ImagesWithTooFewKeypointsAreLeftOut) {
  std::vector<ImageFeatures> features = *features_;
  // One below kMinPairKeypoints (50), so this is the largest image that must still be left out.
  // The descriptors are cut as well, at 128 bytes a keypoint, to keep both arrays in step.
  features[1].keypoints.resize(49);
  features[1].descriptors.resize(49 * 128);
  std::vector<PairGeometry> pairs;
  ASSERT_TRUE(MatchPairs(block_->images, block_->cameras, features, kCandidates, PairMatchOptions{}, pairs, {},
                         nullptr, nullptr));
  // The candidates (0,2), (2,3), (2,4) and (3,4) do not touch image 1, so dropping it must not
  // empty the result.
  EXPECT_FALSE(pairs.empty());
  for (const PairGeometry& p : pairs) {
    EXPECT_NE(p.imageA, 1);
    EXPECT_NE(p.imageB, 1);
  }
}

TEST_F(Matching, CancelStopsTheMatching) {
  std::atomic<bool> cancel{true};
  // Starts with three entries so that the final check shows the list is cleared on cancel, and not
  // merely left untouched.
  std::vector<PairGeometry> pairs(3);
  EXPECT_FALSE(MatchPairs(block_->images, block_->cameras, *features_, kCandidates, PairMatchOptions{}, pairs, {},
                          &cancel, nullptr));
  EXPECT_TRUE(pairs.empty());
}

// The flag is looked at inside the long loops too, not only between images:
// a pair's descriptor matching and the lens guess give nothing once it is set.
TEST_F(Matching, CancelReachesTheDescriptorLoopAndTheLensGuess) {
  std::atomic<bool> cancel{false};
  const ImageFeatures& a = (*features_)[0];
  const ImageFeatures& b = (*features_)[1];
  // The same call has to find matches while the flag is down; otherwise the empty result after
  // setting it would prove nothing.
  ASSERT_FALSE(MatchDescriptors(a, b, 0.8f, &cancel).empty());
  cancel = true;
  EXPECT_TRUE(MatchDescriptors(a, b, 0.8f, &cancel).empty());

  std::vector<AtCamera> cameras = block_->cameras;
  // Without this the cameras would have a known distortion and the guess would pass them over,
  // cancelled or not.
  for (AtCamera& c : cameras) c.params.k1 = c.params.k2 = c.params.k3 = 0;
  std::string message;
  GuessLensForVerification(cameras, block_->images, *features_, kCandidates, PairMatchOptions{}, &message, &cancel);
  EXPECT_TRUE(message.empty());
  for (const AtCamera& c : cameras) EXPECT_EQ(c.params.k1, 0);
}

// The guess stops verifying once the sums it has make the choice sure; it
// chooses what verifying every sample under every test value would: the first
// value of the largest sum, when it beats k1 = 0 by more than a tenth. A camera
// with a distortion of its own, or from the camera file, keeps it.
TEST_F(Matching, LensGuessChoosesWhatEveryTestValueVerifiedWouldChoose) {
  // The order counts: index 0 is the undistorted lens that the others have to beat, and among
  // equal sums the lower index wins. The guessed k1 is compared exactly with an entry of this
  // table, so the values must be the ones the guess itself tries.
  static constexpr double kTest[8] = {0.0, -0.05, -0.10, -0.15, -0.20, -0.25, 0.05, 0.10};
  std::vector<AtCamera> plain = block_->cameras;
  for (AtCamera& c : plain) c.params.k1 = c.params.k2 = c.params.k3 = 0;
  const PairMatchOptions options;
  // The full table the guess tries to avoid computing: for each test value, the inlier matches
  // summed over all pairs. A pair that fails verification adds nothing.
  std::array<long long, 8> sums{};
  for (const auto& [i, j] : kCandidates) {  // fewer than 128 pairs: every one is a sample
    const std::vector<FeatureMatch> putative = MatchDescriptors((*features_)[i], (*features_)[j], options.ratio);
    for (int v = 0; v < 8; ++v) {
      // One camera stands for both images of the pair, which is right only as long as they share
      // it.
      AtCamera test = plain[block_->images[i].cameraIndex];
      test.params.k1 = kTest[v];
      PairGeometry p;
      p.imageA = i;
      p.imageB = j;
      if (VerifyPair(test, test, (*features_)[i], (*features_)[j], putative, options, p)) sums[v] += p.matches.size();
    }
  }
  int best = 0;
  for (int v = 1; v < 8; ++v)
    if (sums[v] > sums[best]) best = v;
  // Integer division, as in the guess: with sums[0] = 105 the bar is 105 + 10 = 115, so another
  // value needs at least 116 matches to be taken.
  const double expected = best != 0 && sums[0] + sums[0] / 10 < sums[best] ? kTest[best] : 0.0;
  ASSERT_NE(expected, 0.0) << "the rendered lens is distorted enough to be guessed";
  // One and three threads finish their verifications in different orders, so the guess may stop at
  // a different moment; the value chosen must not depend on it.
  for (int threads : {1, 3}) {
    PairMatchOptions o = options;
    o.threads = threads;
    std::vector<AtCamera> guessed = plain;
    std::string message;
    GuessLensForVerification(guessed, block_->images, *features_, kCandidates, o, &message);
    EXPECT_EQ(guessed[0].params.k1, expected) << threads << " threads";
    EXPECT_NE(message.find(" k1 " + Format("%f", expected)), std::string::npos) << message;
    EXPECT_EQ(plain[0].params.k1, 0);
  }
  // Two separate reasons to leave a camera alone: it came from the camera file although all its
  // terms are zero, or one term other than k1 is set.
  for (int own = 0; own < 2; ++own) {
    std::vector<AtCamera> kept = plain;
    if (own == 0) kept[0].fromCameraFile = true;
    if (own == 1) kept[0].params.k2 = 0.01;
    std::string message;
    GuessLensForVerification(kept, block_->images, *features_, kCandidates, options, &message);
    EXPECT_EQ(kept[0].params.k1, 0) << own;
    EXPECT_TRUE(message.empty()) << message;
  }
}

// The matching takes the lens guess's verification of its sample pairs as it
// stands: the same pairs as matching and verifying every candidate afresh with
// the guessed cameras. The guess talks while it works; the matching's counts
// are those of the candidates.
TEST_F(Matching, SamplesOfTheLensGuessAreTakenAsVerified) {
  std::vector<AtCamera> cameras = block_->cameras;
  for (AtCamera& c : cameras) c.params.k1 = c.params.k2 = c.params.k3 = 0;
  PairMatchOptions options;
  // Several threads, so the reuse of samples is tested while the pairs are worked on in parallel.
  options.threads = 3;
  std::vector<PairGeometry> pairs;
  std::string message;
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> counts;
  ASSERT_TRUE(MatchPairs(block_->images, cameras, *features_, kCandidates, options, pairs,
                         [&](int done, int total) { counts.emplace_back(done, total); }, nullptr, &message,
                         [&](const std::string& line) { lines.push_back(line); }));
  ASSERT_FALSE(lines.empty());
  // With only seven candidates each one becomes a sample, so this run exercises the reuse of
  // sample verifications as widely as it can.
  EXPECT_NE(lines.front().find("7 sample pairs"), std::string::npos) << lines.front();
  EXPECT_NE(lines.back().find("decided after"), std::string::npos) << lines.back();
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), std::make_pair(7, 7));

  std::vector<AtCamera> guessed = cameras;
  std::vector<LensSample> samples;
  // A second, independent guess yields the cameras for the recomputation, because MatchPairs takes
  // its cameras as const and does not hand back the guessed ones.
  GuessLensForVerification(guessed, block_->images, *features_, kCandidates, options, nullptr, nullptr, &samples);
  // Only an upper bound: pairs with an image short of keypoints are not reported as samples.
  EXPECT_LE(samples.size(), kCandidates.size());
  std::vector<PairGeometry> afresh;
  for (const auto& [i, j] : kCandidates) {
    PairGeometry p;
    p.imageA = i;
    p.imageB = j;
    const std::vector<FeatureMatch> putative = MatchDescriptors((*features_)[i], (*features_)[j], options.ratio);
    const AtCamera& camera = guessed[block_->images[i].cameraIndex];
    if (VerifyPair(camera, camera, (*features_)[i], (*features_)[j], putative, options, p))
      afresh.push_back(std::move(p));
  }
  // Sizes first, since the loop indexes both lists with the same k. The doubles are compared with
  // EQ on purpose: a reused verification has to be the identical result, not a close one.
  ASSERT_EQ(pairs.size(), afresh.size());
  ASSERT_FALSE(pairs.empty());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    EXPECT_EQ(pairs[k].imageA, afresh[k].imageA);
    EXPECT_EQ(pairs[k].imageB, afresh[k].imageB);
    EXPECT_EQ(pairs[k].putativeMatches, afresh[k].putativeMatches);
    EXPECT_EQ(pairs[k].rotation, afresh[k].rotation);
    EXPECT_EQ(pairs[k].translation, afresh[k].translation);
    ASSERT_EQ(pairs[k].matches.size(), afresh[k].matches.size());
    for (std::size_t m = 0; m < pairs[k].matches.size(); ++m) {
      EXPECT_EQ(pairs[k].matches[m].a, afresh[k].matches[m].a);
      EXPECT_EQ(pairs[k].matches[m].b, afresh[k].matches[m].b);
    }
  }
}

// Exact comparison of two pair lists. The ASSERT lines guard the indexing that follows them, but a
// failed ASSERT leaves only this helper and the calling test goes on; `what` tells the calls apart
// in the output. Of the matches, the index in the second image is compared.
void ExpectSamePairs(const std::vector<PairGeometry>& x, const std::vector<PairGeometry>& y, const char* what) {
  ASSERT_EQ(x.size(), y.size()) << what;
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_EQ(x[k].imageA, y[k].imageA) << what;
    EXPECT_EQ(x[k].imageB, y[k].imageB) << what;
    EXPECT_EQ(x[k].rotation, y[k].rotation) << what << " " << x[k].imageA << "-" << x[k].imageB;
    EXPECT_EQ(x[k].translation, y[k].translation) << what << " " << x[k].imageA << "-" << x[k].imageB;
    ASSERT_EQ(x[k].matches.size(), y[k].matches.size()) << what;
    for (std::size_t m = 0; m < x[k].matches.size(); ++m) EXPECT_EQ(x[k].matches[m].b, y[k].matches[m].b) << what;
  }
}

// The verification draws its samples from a generator seeded from the pair: the
// same answer whatever the state the library's generator was left in on this
// thread, on a fresh thread, and whatever the matching's thread count.
TEST_F(Matching, VerificationIsTheSameOnEveryThread) {
  PairMatchOptions options;
  const std::vector<FeatureMatch> putative = MatchDescriptors((*features_)[1], (*features_)[2], options.ratio);
  const AtCamera& camera = block_->cameras[block_->images[1].cameraIndex];
  // Disturbs this thread's generator, then verifies pair 1-2. State 0 means that the generator is
  // left as it was found; in both cases three numbers are drawn first, so the verification would
  // start from a shifted sequence if it did not seed for itself. The pair comes back in a list of
  // one to suit ExpectSamePairs.
  auto verify = [&](std::uint64_t state) {
    if (state) cv::theRNG().state = state;
    for (int k = 0; k < 3; ++k) cv::theRNG().next();
    PairGeometry p;
    p.imageA = 1;
    p.imageB = 2;
    EXPECT_TRUE(VerifyPair(camera, camera, (*features_)[1], (*features_)[2], putative, options, p));
    return std::vector<PairGeometry>{p};
  };
  const std::vector<PairGeometry> reference = verify(0);
  for (const std::uint64_t state : {1ull, 12345ull, 0xFFFFFFFFull, 0xDEADBEEFCAFEull})
    ExpectSamePairs(reference, verify(state), "generator state");
  std::vector<PairGeometry> fresh;
  // OpenCV keeps one generator per thread, so a new thread starts with one that no earlier test
  // has touched. The join comes before `fresh` is read.
  std::thread([&] { fresh = verify(0); }).join();
  ExpectSamePairs(reference, fresh, "fresh thread");

  std::vector<AtCamera> cameras = block_->cameras;
  for (AtCamera& c : cameras) c.params.k1 = c.params.k2 = c.params.k3 = 0;  // the lens guess verifies too
  std::vector<PairGeometry> one, four;
  options.threads = 1;
  // Leaves the calling thread's generator in an arbitrary state before the single-threaded run, so
  // that a missing seed would show against the run with four threads.
  cv::theRNG().state = 777;
  ASSERT_TRUE(MatchPairs(block_->images, cameras, *features_, kCandidates, options, one, {}, nullptr, nullptr));
  options.threads = 4;
  ASSERT_TRUE(MatchPairs(block_->images, cameras, *features_, kCandidates, options, four, {}, nullptr, nullptr));
  ASSERT_FALSE(one.empty());
  ExpectSamePairs(one, four, "1 and 4 threads");
}

// Walks one cache folder through four runs: an empty cache, the same input, one changed partner
// list and a changed threshold. How many images were reused is read from the message, which stays
// empty when none were. The key function is then tested on its own.
TEST_F(Matching, PairCacheIsReusedWhileItsKeyHolds) {
  testing::TempFolder cache("matching_cache");
  PairMatchOptions options;
  options.cacheFolder = cache.path() / "matches";
  std::vector<PairGeometry> first, second;
  std::string message;
  ASSERT_TRUE(MatchPairs(block_->images, block_->cameras, *features_, kCandidates, options, first, {}, nullptr,
                         &message));
  EXPECT_TRUE(message.empty());
  // One file per image that comes first in some pair, which are images 0 to 3.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(options.cacheFolder / (block_->images[i].name + ".pairs")));
  EXPECT_FALSE(fs::exists(options.cacheFolder / (block_->images[4].name + ".pairs")));  // no partners

  ASSERT_TRUE(MatchPairs(block_->images, block_->cameras, *features_, kCandidates, options, second, {}, nullptr,
                         &message));
  EXPECT_EQ(message, "matching: 4 of 4 images taken from the earlier run (cache/matches)");
  ASSERT_EQ(second.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(second[k].imageB, first[k].imageB);
    EXPECT_EQ(second[k].rotation, first[k].rotation);
    EXPECT_EQ(second[k].matches.size(), first[k].matches.size());
    // back() needs a non-empty list, which holds because a verified pair has at least minInliers
    // matches.
    EXPECT_EQ(second[k].matches.back().b, first[k].matches.back().b);
  }

  // Another partner list for image 1 (as with other --neighbours): only image 1 is matched again.
  std::vector<std::pair<int, int>> fewer = kCandidates;
  // The partners of image 1 shrink from {2, 3} to {2}, which changes its key alone; images 0, 2
  // and 3 are still taken from the cache, hence 3 of 4.
  std::erase(fewer, std::make_pair(1, 3));
  // Text already in the message must survive, with the new line appended after a line break.
  message = "earlier";
  ASSERT_TRUE(MatchPairs(block_->images, block_->cameras, *features_, fewer, options, second, {}, nullptr, &message));
  EXPECT_EQ(message, "earlier\nmatching: 3 of 4 images taken from the earlier run (cache/matches)");

  // Another threshold changes every key.
  options.thresholdPx = 3.0;
  // Messages are appended, so the text of the previous run has to go before emptiness can mean
  // that nothing was reused.
  message.clear();
  ASSERT_TRUE(MatchPairs(block_->images, block_->cameras, *features_, fewer, options, second, {}, nullptr, &message));
  EXPECT_TRUE(message.empty());

  // A camera with another k1 changes the keys of its images.
  std::vector<AtCamera> cameras = block_->cameras;
  std::vector<std::uint64_t> hashes;
  for (const ImageFeatures& f : *features_) hashes.push_back(FeatureHash(f));
  // The key of image 0 with partners 1 and 2, as the reference for one change at a time: another
  // k1, then the same partners in another order. The last check repeats the original input, which
  // shows that the key depends on its arguments alone.
  const std::uint64_t before = PairCacheKey(options, block_->images, cameras, hashes, 0, {1, 2});
  cameras[0].params.k1 += 0.01;
  EXPECT_NE(PairCacheKey(options, block_->images, cameras, hashes, 0, {1, 2}), before);
  EXPECT_NE(PairCacheKey(options, block_->images, block_->cameras, hashes, 0, {2, 1}), before);
  EXPECT_EQ(PairCacheKey(options, block_->images, block_->cameras, hashes, 0, {1, 2}), before);
}

// Records name their partners: an image added in front of the others shifts
// every index, and the images whose partner lists stayed the same are still
// taken from the earlier run, with their partners at the new indices.
TEST_F(Matching, PairCacheSurvivesAnImageAddedInFront) {
  testing::TempFolder cache("matching_cache_added");
  PairMatchOptions options;
  options.cacheFolder = cache.path() / "matches";
  // The first run sees images 1 to 4 as 0 to 3, so candidate (1,2) becomes (0,1) and (3,4) becomes
  // (2,3). Pairs with image 0 drop out, which leaves three images with partners and three cache
  // files.
  const std::vector<AtImage> later(block_->images.begin() + 1, block_->images.end());
  const std::vector<ImageFeatures> laterFeatures(features_->begin() + 1, features_->end());
  std::vector<std::pair<int, int>> shifted;
  for (const auto& [i, j] : kCandidates)
    if (i > 0) shifted.emplace_back(i - 1, j - 1);
  std::vector<PairGeometry> before, reused;
  std::string message;
  ASSERT_TRUE(MatchPairs(later, block_->cameras, laterFeatures, shifted, options, before, {}, nullptr, &message));
  EXPECT_TRUE(message.empty());

  ASSERT_TRUE(MatchPairs(block_->images, block_->cameras, *features_, kCandidates, options, reused, {}, nullptr,
                         &message));
  // Image 0 is new; images 1, 2 and 3 keep their partner lists.
  EXPECT_EQ(message, "matching: 3 of 4 images taken from the earlier run (cache/matches)");
  // Built in sorted order: the pairs of the new image 0 first, then those of the first run moved
  // up by one. The former are copied from the result under test, so only the latter are really
  // checked.
  std::vector<PairGeometry> expected;
  for (const PairGeometry& p : reused)
    if (p.imageA == 0) expected.push_back(p);
  ASSERT_FALSE(expected.empty());
  for (PairGeometry p : before) {
    ++p.imageA;
    ++p.imageB;
    expected.push_back(std::move(p));
  }
  ASSERT_EQ(reused.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(reused[k].imageA, expected[k].imageA) << k;
    EXPECT_EQ(reused[k].imageB, expected[k].imageB) << k;
    // Exact equality is a strong sign of reuse here: the estimator is seeded from the image
    // indices, which have shifted, so a pair verified again would draw other samples.
    EXPECT_EQ(reused[k].rotation, expected[k].rotation) << k;
    ASSERT_EQ(reused[k].matches.size(), expected[k].matches.size()) << k;
    for (size_t m = 0; m < expected[k].matches.size(); ++m) {
      EXPECT_EQ(reused[k].matches[m].a, expected[k].matches[m].a);
      EXPECT_EQ(reused[k].matches[m].b, expected[k].matches[m].b);
    }
  }
}

// Recomputes the hash by hand for 13 bytes: the first eight enter as one 64-bit word in the
// machine's byte order, the other five one by one. A change in this scheme would alter the stored
// keys and make existing cache files useless.
TEST(PairCache, HashMixesWordsThenBytes) {
  CacheHash a;
  const char text[13] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'};
  a.Mix(text, 13);
  std::uint64_t h = 0xcbf29ce484222325ULL, w;
  std::memcpy(&w, text, 8);
  h = (h ^ w) * 1099511628211ULL;
  for (int k = 8; k < 13; ++k) h = (h ^ static_cast<unsigned char>(text[k])) * 1099511628211ULL;
  EXPECT_EQ(a.value(), h);
}

// Writes one good file, damages one spot at a time and expects each damaged version to be refused
// with no pairs returned, even when the records before the damage are intact.
TEST(PairCache, HostileFilesAreRejectedWhole) {
  testing::TempFolder folder("pair_cache_hostile");
  std::vector<AtImage> images(3);
  images[0].name = "a";
  images[1].name = "b";
  images[2].name = "c";
  const NameMap names = {{"a", 0}, {"b", 1}, {"c", 2}};
  // With 100 keypoints per image the valid indices are 0 to 99, so the match {99, 0} below sits on
  // both limits and must be accepted.
  const std::vector<std::size_t> counts = {100, 100, 100};
  PairGeometry ab;
  ab.imageA = 0;
  ab.imageB = 1;
  ab.putativeMatches = 40;
  ab.rotation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  ab.translation = {1, 0, 0};
  ab.matches = {{3, 4}, {99, 0}};
  PairGeometry ac = ab;
  ac.imageB = 2;
  const fs::path path = folder.path() / "a.pairs";
  ASSERT_TRUE(WritePairCache(path, 42, images, {ab, ac}));
  // The temporary file must be gone after a successful write, leaving only the finished one.
  EXPECT_FALSE(fs::exists(folder.path() / "a.pairs.tmp"));
  std::vector<PairGeometry> read;
  ASSERT_TRUE(ReadPairCache(path, 42, 0, names, counts, read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].imageB, 2);
  EXPECT_EQ(read[0].rotation, ab.rotation);
  EXPECT_EQ(read[0].matches[1].a, 99);

  const std::string good = testing::ReadText(path);
  // Layout: magic 0..3, key 4..11, count 12..15; first record: length 16..19, name 20,
  // putative 21..24, rotation 25..96, translation 97..120, m 121..124, matches 125..140.
  auto patched = [&](size_t offset, std::uint32_t value) {
    std::string s = good;
    PutLe(s.data() + offset, value);
    return s;
  };
  std::string unknown = good;
  unknown[20] = 'x';
  std::string backwards = good;
  // The partner now names image 0 itself, which breaks the rule imageA < imageB.
  backwards[20] = 'a';
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"wrong magic", "MCP2" + good.substr(4)},
      {"other key", patched(4, 43)},
      {"truncated", good.substr(0, good.size() - 3)},
      {"negative count", patched(12, 0xffffffffu)},
      {"more records than bytes", patched(12, 3)},
      {"name over 4096 bytes", patched(16, 4097)},
      {"unknown image", unknown},
      {"partner before the image", backwards},
      {"huge match count", patched(121, 0x7fffffffu)},
      {"keypoint index out of range", patched(129, 100)},
      {"negative keypoint index", patched(125, 0xffffffffu)},
  };
  for (const auto& [what, bytes] : cases) {
    testing::WriteText(path, bytes);
    // Pre-filled with one pair, so the check for emptiness shows that a refused file also clears
    // the caller's list.
    read.assign(1, ab);
    EXPECT_FALSE(ReadPairCache(path, 42, 0, names, counts, read)) << what;
    EXPECT_TRUE(read.empty()) << what;
  }
}

TEST(PairMatching, DescriptorMatchingRatioAndUniqueness) {
  // Builds features from short rows padded with zeros to 128 bytes; the keypoints are blank
  // because only their number matters here.
  auto features = [](std::vector<std::vector<std::uint8_t>> rows) {
    ImageFeatures f;
    for (auto& r : rows) {
      r.resize(128, 0);
      f.keypoints.push_back({});
      f.descriptors.insert(f.descriptors.end(), r.begin(), r.end());
    }
    return f;
  };
  const ImageFeatures a = features({{100}, {0, 100}, {0, 0, 100}});
  // b0 and b2 both nearest to a0 (b2 closer); b1 equally near a1 and a2? no: nearest a1.
  const ImageFeatures b = features({{90}, {0, 100, 3}, {97}, {50, 50}});
  const std::vector<FeatureMatch> m = MatchDescriptors(a, b, 0.8f);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].a, 0);
  EXPECT_EQ(m[0].b, 2);  // the nearer of two b for the same a
  EXPECT_EQ(m[1].a, 1);
  EXPECT_EQ(m[1].b, 1);  // b3 is ambiguous between a0 and a1 and fails the ratio
  // With a single descriptor in A there is no second nearest to compare with, so no match is
  // given.
  EXPECT_TRUE(MatchDescriptors(features({{1}}), b, 0.8f).empty());
  EXPECT_TRUE(MatchDescriptors(a, ImageFeatures{}, 0.8f).empty());
}

TEST(PairMatching, MatchesAreTheNearestDescriptors) {
  // Random descriptors, B made of noisy copies of some of A: every match is the
  // nearest A of its B, as the plain distance says.
  std::mt19937 random(9);
  ImageFeatures a, b;
  for (int k = 0; k < 300; ++k) {
    a.keypoints.push_back({});
    for (int j = 0; j < 128; ++j) a.descriptors.push_back(static_cast<std::uint8_t>(random() % 256));
  }
  for (int k = 0; k < 200; ++k) {
    b.keypoints.push_back({});
    // 7 and 300 share no factor, so the 200 rows of B come from 200 different rows of A and no two
    // copies compete for the same one.
    const int from = (k * 7) % 300;
    for (int j = 0; j < 128; ++j)
      b.descriptors.push_back(static_cast<std::uint8_t>(
          k % 3 ? std::min<unsigned>(255, a.descriptors[128 * from + j] + random() % 9) : random() % 256));
  }
  const std::vector<FeatureMatch> m = MatchDescriptors(a, b, 0.8f);
  // Rows with k divisible by 3 are pure noise, which leaves 133 copies. A copy is at most 128 * 8
  // * 8 = 8192 from its source in squared distance, while two random rows are typically more than
  // a million apart.
  EXPECT_GT(m.size(), 100u);
  for (const FeatureMatch& match : m) {
    EXPECT_EQ(match.a, (match.b * 7) % 300);
    const int d = DescriptorDistance(a.descriptors.data() + 128 * match.a, b.descriptors.data() + 128 * match.b);
    for (int k = 0; k < 300; ++k)
      EXPECT_LE(d, DescriptorDistance(a.descriptors.data() + 128 * k, b.descriptors.data() + 128 * match.b));
  }
}

TEST(PairMatching, EveryDistanceKernelGivesTheSameMatches) {
  // Sizes off the kernels' block lengths, duplicated descriptors (ties for the
  // nearest and for the second nearest), the extreme bytes and noisy copies.
  std::mt19937 random(17);
  // Random rows of three kinds: 0 uses the full byte range, 1 only the bytes 0 and 255 for the
  // largest differences, 2 only the values 0 to 3, which makes equal distances likely.
  auto make = [&](int count, int kind) {
    ImageFeatures f;
    for (int k = 0; k < count; ++k) {
      f.keypoints.push_back({});
      for (int j = 0; j < 128; ++j) {
        std::uint8_t v = static_cast<std::uint8_t>(random() % 256);
        if (kind == 1) v = (random() % 2) ? 255 : 0;
        if (kind == 2) v = static_cast<std::uint8_t>(random() % 4);
        f.descriptors.push_back(v);
      }
    }
    return f;
  };
  // Rows picked at random from `from`, possibly the same one repeatedly. Noise n adds 0 to n - 1
  // to each byte, capped at 255 so that it cannot wrap round; 0 copies exactly.
  auto copies = [&](const ImageFeatures& from, int count, int noise) {
    ImageFeatures f;
    for (int k = 0; k < count; ++k) {
      f.keypoints.push_back({});
      const std::size_t row = 128 * (random() % from.keypoints.size());
      for (int j = 0; j < 128; ++j)
        f.descriptors.push_back(static_cast<std::uint8_t>(
            std::min<unsigned>(255, from.descriptors[row + j] + (noise ? random() % noise : 0))));
    }
    return f;
  };
  struct Case {
    const char* what;
    ImageFeatures a, b;
  };
  std::vector<Case> cases;
  {
    // The smallest A that still has a second nearest descriptor, far below any block length.
    const ImageFeatures a = make(2, 0);
    cases.push_back({"two in A", a, copies(a, 5, 3)});
  }
  {
    ImageFeatures a = make(37, 2);
    a.keypoints.resize(74);
    a.descriptors.insert(a.descriptors.end(), a.descriptors.begin(), a.descriptors.end());  // every row twice
    // Exact copies, so each row of B is at distance zero from both row k and row k + 37 of A, and
    // the kernels must agree on which of the two they report.
    cases.push_back({"duplicated rows", a, copies(a, 23, 0)});
  }
  {
    const ImageFeatures a = make(131, 1);
    cases.push_back({"extreme bytes", a, copies(a, 61, 0)});
  }
  {
    const ImageFeatures a = make(1001, 0);
    ImageFeatures b = copies(a, 600, 9);
    const ImageFeatures other = make(203, 0);
    // 600 copies and 203 unrelated rows make 803 keypoints, so B also holds descriptors without a
    // counterpart in A.
    b.keypoints.resize(803);
    b.descriptors.insert(b.descriptors.end(), other.descriptors.begin(), other.descriptors.end());
    cases.push_back({"noisy copies", a, b});
  }
  for (const Case& c : cases) {
    const std::vector<FeatureMatch> reference = MatchDescriptorsWith(DistanceKernel::kScalar, c.a, c.b, 0.8f);
    // Without matches in the reference, the comparison with the other kernels would pass on empty
    // lists.
    EXPECT_FALSE(reference.empty()) << c.what;
    for (const DistanceKernel kernel : {DistanceKernel::kAvx2, DistanceKernel::kAvx512Vnni}) {
      // A kernel the processor lacks is skipped, because MatchDescriptorsWith would fall back to
      // the scalar one and compare it with itself.
      if (!DistanceKernelAvailable(kernel)) continue;
      const std::vector<FeatureMatch> m = MatchDescriptorsWith(kernel, c.a, c.b, 0.8f);
      ASSERT_EQ(m.size(), reference.size()) << c.what << " kernel " << static_cast<int>(kernel);
      for (std::size_t k = 0; k < m.size(); ++k) {
        EXPECT_EQ(m[k].a, reference[k].a) << c.what << " kernel " << static_cast<int>(kernel);
        EXPECT_EQ(m[k].b, reference[k].b) << c.what << " kernel " << static_cast<int>(kernel);
      }
    }
  }
}

// The lens guess stops when the bounds of its sums fix the choice that the
// complete sums would make: the first value of the largest sum, taken only
// when it beats sum 0 by more than a tenth (integer division).
TEST(PairMatching, LensChoiceFromBoundedSums) {
  struct Case {
    const char* what;
    std::array<long long, 8> lower, upper;
    bool decided;
    int value;
    std::array<bool, 8> settled;
  };
  using A = std::array<long long, 8>;
  using B = std::array<bool, 8>;
  const std::vector<Case> cases = {
      {"exact, a gain of exactly a tenth keeps 0", A{100, 110, 0, 0, 0, 0, 0, 0}, A{100, 110, 0, 0, 0, 0, 0, 0}, true,
       0, B{false, true, true, true, true, true, true, true}},
      {"exact, a larger gain", A{100, 111, 0, 0, 0, 0, 0, 0}, A{100, 111, 0, 0, 0, 0, 0, 0}, true, 1,
       B{false, false, true, true, true, true, true, true}},
      {"exact, equal sums: the first", A{100, 0, 200, 0, 200, 0, 0, 0}, A{100, 0, 200, 0, 200, 0, 0, 0}, true, 2,
       B{false, true, false, true, false, true, true, true}},
      {"nothing known", A{}, A{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, false, 0, B{}},
      {"k1 = 0 sure to stay", A{1000, 0, 0, 0, 0, 0, 0, 0}, A{1200, 1100, 900, 0, 0, 0, 1100, 1100}, true, 0,
       B{false, true, true, true, true, true, true, true}},
      {"a sure winner", A{100, 0, 500, 0, 0, 0, 0, 0}, A{100, 400, 600, 50, 450, 500, 0, 0}, true, 2,
       B{false, true, false, true, true, false, true, true}},
      {"an earlier value may still tie", A{100, 0, 500, 0, 0, 0, 0, 0}, A{100, 500, 600, 50, 450, 500, 0, 0}, false,
       0, B{false, false, false, true, true, false, true, true}},
      {"sum 0 may still rise", A{100, 0, 500, 0, 0, 0, 0, 0}, A{460, 400, 600, 0, 0, 0, 0, 0}, false, 0,
       B{false, true, false, true, true, true, true, true}},
  };
  // In the last case sum 0 may reach 460, which sets the bar at 460 + 46 = 506, above the 500 that
  // value 2 is sure of, so nothing is decided. In "a sure winner" value 5 can at most tie at 500
  // and comes later, so value 2 is fixed although 5 is not settled.
  for (const Case& c : cases) {
    LensSums sums;
    sums.lower = c.lower;
    sums.upper = c.upper;
    const LensChoice choice = DecideLens(sums);
    EXPECT_EQ(choice.decided, c.decided) << c.what;
    // The value is compared only once decided, and settled[0] is not checked at all, because index
    // 0 is the fallback and not a candidate to rule out.
    if (c.decided) {
      EXPECT_EQ(choice.value, c.value) << c.what;
    }
    for (int v = 1; v < 8; ++v) EXPECT_EQ(choice.settled[v], c.settled[v]) << c.what << " value " << v;
  }
}

TEST(PairMatching, NormalisationUndoesTheDistortion) {
  AtCamera camera;
  camera.params.f = 1000;
  camera.params.cx = 500;
  camera.params.cy = 400;
  const auto plain = NormalizeImagePoint(camera, 700, 300);
  // (700 - 500) / 1000 = 0.2 and (300 - 400) / 1000 = -0.1: without distortion only the principal
  // point and f matter, and v keeps its direction.
  EXPECT_DOUBLE_EQ(plain[0], 0.2);
  EXPECT_DOUBLE_EQ(plain[1], -0.1);
  camera.params.k1 = -0.1;
  camera.params.k2 = 0.02;
  camera.params.p1 = 0.001;
  camera.params.p2 = -0.0005;
  camera.widthPx = 1000;
  camera.heightPx = 800;
  AtImage image;
  const Vec3d p = {0.3, -0.2, 1};
  // Round trip: the point at depth 1 is projected with distortion through an image left at its
  // default pose, and normalising the pixel must give back x and y. The tolerance of 1e-6 is a
  // thousandth of a pixel at f = 1000.
  const auto pixel = ProjectPoint(camera, image, p);
  ASSERT_TRUE(pixel);
  const auto n = NormalizeImagePoint(camera, pixel->u, pixel->v);
  EXPECT_NEAR(n[0], 0.3, 1e-6);
  EXPECT_NEAR(n[1], -0.2, 1e-6);
}

}  // namespace
}  // namespace lumetra::at
