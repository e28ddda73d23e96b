/*
 * Finds features in windows of overlapping satellite scenes, matches them, and uses the matches in
 * two ways: to shift and tilt the scenes' RPC models until their epipolar rows agree, and to
 * triangulate a median terrain height. Both paths read windows through GDAL and hand them to a
 * SceneMatcher, which caches features and matches under text keys. A SatelliteMatchSession open on
 * the thread supplies the matcher, so later calls reuse its work; otherwise the cache lasts for
 * one call. The alignment measures the eligible pairs first, solves one least-squares system over
 * the whole block, replaces the models, then measures again.
 */
#include "pg/import/satellite_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

#include <gdal.h>
#include <opencv2/features2d.hpp>

#include "pg/import/satellite_window.h"
#include "pg/import/text_format.h"
#include "pg/equivalent_camera.h"
#include "pg/overview_matching.h"
#include "pg/gdal_quiet.h"
#include "pg/rpc_sensor.h"
#include "pg/satellite_pair.h"

namespace lumetra::importers {

namespace {

// The nearest two trains of every query, the trains offered in their order:
// an equal distance offered later goes behind the one held, as in OpenCV's
// brute-force two-neighbour search.
struct NearestTwo {
  explicit NearestTwo(int queries)
      : d0(static_cast<std::size_t>(queries), kFar), d1(d0), i0(static_cast<std::size_t>(queries), -1) {}
  // Distances 5, 3, 4 offered in turn leave d0 = 3 and d1 = 4: the 3 pushes the 5 into second
  // place, then the 4 replaces the 5.
  void Offer(int query, int train, float d) {
    const auto k = static_cast<std::size_t>(query);
    // The strict comparison turns away a distance equal to the second best, so the earlier train
    // keeps its place.
    if (!(d < d1[k])) return;
    if (d0[k] > d) {
      d1[k] = d0[k];
      d0[k] = d;
      i0[k] = train;
    } else {
      d1[k] = d;
    }
  }
  // The matches kept by the 0.75 ratio test, the queries in their order.
  std::vector<cv::DMatch> Kept(int trains) const {
    std::vector<cv::DMatch> out;
    // With a single train there is no second neighbour to compare with, so the ratio test cannot
    // vouch for a match.
    if (trains < 2) return out;
    // The ratio's limit itself passes: d0 = 3 with d1 = 4 is kept, since 3 is not greater than
    // 0.75 * 4. A second distance still at kFar means that no second neighbour was recorded.
    for (std::size_t k = 0; k < i0.size(); ++k)
      if (i0[k] >= 0 && d1[k] != kFar && !(d0[k] > 0.75f * d1[k]))
        out.emplace_back(static_cast<int>(k), i0[k], d0[k]);
    return out;
  }
  static constexpr float kFar = std::numeric_limits<float>::max();
  // The constructor copies d1 from d0, and members are initialised in the order of declaration, so
  // d0 must stay ahead of d1.
  std::vector<float> d0, d1;
  std::vector<int> i0;
};

}  // namespace

// Fills both directions from one pass over the distances, as the distance from row r to row c
// serves a's query r and b's query c alike. Both outputs are replaced, and are left empty when
// either side has no descriptors.
void RatioMatchesBothWays(const cv::Mat& a, const cv::Mat& b, std::vector<cv::DMatch>& aToB,
                          std::vector<cv::DMatch>& bToA) {
  aToB.clear();
  bToA.clear();
  if (a.empty() || b.empty()) return;
  // The distances of a band of a's rows to all of b at a time: each band's
  // rows give a's nearest two, its columns carry b's on, row after row.
  // SIFT's descriptors hold whole values: their distances come from the
  // exact sums of squares, OpenCV's to the bit.
  constexpr int kBand = 256;
  // Both hold state across the bands. ofB in particular is complete only after the last band, so
  // neither may be created inside the loop or read before its end.
  NearestTwo ofA(a.rows), ofB(b.rows);
  const cv::Mat wholeA = pg::WholeByteDescriptors(a), wholeB = pg::WholeByteDescriptors(b);
  // The fast path needs both sides in whole-byte form with equal width; if one side fails, the
  // float descriptors of both go to OpenCV instead.
  const bool whole = !wholeA.empty() && !wholeB.empty() && wholeA.cols == wholeB.cols;
  cv::Mat distances;
  // 600 rows give the bands 0-256, 256-512 and 512-600, so the distance matrix never holds more
  // than 256 rows.
  for (int r0 = 0; r0 < a.rows; r0 += kBand) {
    const int r1 = std::min(a.rows, r0 + kBand);
    if (whole) {
      // A shorter last band makes create() allocate a matrix of the new size, so the rows lie one
      // after another behind the single pointer passed below.
      distances.create(r1 - r0, b.rows, CV_32F);
      pg::WholeByteL2Distances(wholeA, r0, r1, wholeB, distances.ptr<float>());
    } else {
      cv::batchDistance(a.rowRange(r0, r1), b, distances, CV_32F, cv::noArray(), cv::NORM_L2, 0);
    }
    for (int r = r0; r < r1; ++r) {
      // The matrix is numbered from the start of the band while the matches need a's full row
      // number, hence r - r0 here and plain r in the offers.
      const float* row = distances.ptr<float>(r - r0);
      for (int c = 0; c < b.rows; ++c) {
        ofA.Offer(r, c, row[c]);
        ofB.Offer(c, r, row[c]);
      }
    }
  }
  aToB = ofA.Kept(b.rows);
  bToA = ofB.Kept(a.rows);
}

// The matching of the satellite pairs: SIFT, brute force L2, two neighbours
// and the 0.75 ratio test. The features of a window and the matches of two
// windows are kept for the call (or for the import's session), so a window
// met again (small scenes give the same window for every centre, the
// alignment measures every pair twice, the terrain measurement reads many of
// the alignment's windows before it) is not detected and matched again.
class SceneMatcher {
 public:
  using Matches = std::vector<std::pair<pg::Vec2, pg::Vec2>>;

  // Window points (keypoint + 0.5) of the kept matches, query window a, train window b.
  const Matches& Match(const std::string& keyA, const cv::Mat& a, const std::string& keyB, const cv::Mat& b) {
    // The key is ordered: the same two windows the other way round have another key, whose matches
    // have query and train exchanged.
    const std::string key = keyA + "\n" + keyB;
    if (const auto it = matches_.find(key); it != matches_.end()) return it->second;
    // Both references stay valid although the second call may insert, because std::map does not
    // move its elements.
    const Features& fa = FeaturesOf(keyA, a);
    const Features& fb = FeaturesOf(keyB, b);
    Matches forward, backward;
    // If either window has no features, the empty results are stored all the same, and the pair is
    // not tried again.
    if (!fa.descriptors.empty() && !fb.descriptors.empty()) {
      // The matches of the other way are kept too: the alignment measures
      // the pairs the terrain measurement did, its eyes the other way round.
      std::vector<cv::DMatch> ab, ba;
      RatioMatchesBothWays(fa.descriptors, fb.descriptors, ab, ba);
      forward = Points(ab, fa, fb);
      backward = Points(ba, fb, fa);
    }
    // try_emplace leaves an entry already stored for the reverse key alone, so references handed
    // out for it keep their contents.
    matches_.try_emplace(keyB + "\n" + keyA, std::move(backward));
    // The caller gets a reference into the map. It survives later insertions but not the matcher
    // itself.
    return matches_[key] = std::move(forward);
  }

 private:
  struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
  };
  // OpenCV puts whole coordinates at pixel centres; adding 0.5 counts from the pixel's corner
  // instead, so a keypoint at 10.0 becomes 10.5.
  static Matches Points(const std::vector<cv::DMatch>& kept, const Features& query, const Features& train) {
    Matches out;
    out.reserve(kept.size());
    for (const cv::DMatch& m : kept) {
      const cv::Point2f& p = query.keypoints[static_cast<std::size_t>(m.queryIdx)].pt;
      const cv::Point2f& q = train.keypoints[static_cast<std::size_t>(m.trainIdx)].pt;
      out.push_back({{p.x + 0.5, p.y + 0.5}, {q.x + 0.5, q.y + 0.5}});
    }
    return out;
  }
  // A known key returns the stored features without looking at the window, so a key must identify
  // the pixels completely. Keypoint k belongs to descriptor row k, which is what lets match
  // indices address the keypoints.
  const Features& FeaturesOf(const std::string& key, const cv::Mat& window) {
    if (const auto it = features_.find(key); it != features_.end()) return it->second;
    Features f;
    sift_->detectAndCompute(window, cv::noArray(), f.keypoints, f.descriptors);
    return features_[key] = std::move(f);
  }

  // The detector retains up to about 4000 of the strongest features per window, which bounds the
  // cost of the brute-force matching.
  cv::Ptr<cv::SIFT> sift_ = cv::SIFT::create(4000, 3, 0.04, 10, 1.6, false);
  std::map<std::string, Features> features_;
  std::map<std::string, Matches> matches_;
};

namespace {

// One pointer per thread: a session opened on one thread is not seen by work running on another,
// and the matcher's maps are used without locks.
thread_local SatelliteMatchSession* g_session = nullptr;

// The session's matcher when one is open on this thread, else the caller's own.
SceneMatcher& MatcherFor(SceneMatcher& own) { return g_session ? g_session->matcher() : own; }

}  // namespace

// previous_ takes the outer session before the body overwrites g_session. Sessions can therefore
// nest, the innermost one supplying the matcher, provided they end in reverse order on the thread
// that opened them.
SatelliteMatchSession::SatelliteMatchSession()
    : matcher_(std::make_unique<SceneMatcher>()), previous_(g_session) {
  g_session = this;
}

SatelliteMatchSession::~SatelliteMatchSession() { g_session = previous_; }

namespace {

constexpr int kWindow = 1024;

// Both scene files of a pair, closed on every path.
struct ScenePair {
  GDALDatasetH d[2] = {nullptr, nullptr};
  ScenePair(const std::string& a, const std::string& b) {
    // Drivers are registered only if none are present yet, and this must come before the first
    // GDALOpen.
    if (GDALGetDriverCount() == 0) GDALAllRegister();
    pg::QuietGdalErrors quiet;
    d[0] = GDALOpen(a.c_str(), GA_ReadOnly);
    d[1] = GDALOpen(b.c_str(), GA_ReadOnly);
  }
  ~ScenePair() {
    // One file may have opened while the other failed, so each handle is tested by itself.
    for (GDALDatasetH h : d)
      if (h) GDALClose(h);
  }
  bool Open() const { return d[0] && d[1]; }
};

// Path, origin and size together name a window, for example "s.tif|100,200,1024,1024". Alignment
// and terrain measurement build their keys here, which is how one can find the other's entries.
std::string WindowKey(const std::string& path, int x0, int y0, const cv::Mat& window) {
  return path + "|" + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(window.cols) + "," +
         std::to_string(window.rows);
}

// A window of at most 1024 x 1024 around a scene point, clamped to the scene
// even when the point lies outside it.
cv::Mat ClampedWindow(GDALDatasetH d, pg::Vec2 at, int& x0, int& y0) {
  // The origin is moved inward rather than the window cut: with W = 5000 and at.x = 4900, the
  // start 4388 is clamped to 3976 and the width stays 1024. A scene narrower than 1024 is read at
  // its full width from 0. x0 and y0 return the origin needed to turn window points into scene
  // points.
  const int W = GDALGetRasterXSize(d), H = GDALGetRasterYSize(d);
  const int w = std::min(W, kWindow), h = std::min(H, kWindow);
  const double sx = std::clamp(at.x, -1e9, 1e9), sy = std::clamp(at.y, -1e9, 1e9);
  x0 = static_cast<int>(std::clamp<double>(std::trunc(sx) - w / 2, 0, W - w));
  y0 = static_cast<int>(std::clamp<double>(std::trunc(sy) - h / 2, 0, H - h));
  return ReadStretchedWindow(d, x0, y0, w, h);
}

// The factor 1.4826 makes the median absolute deviation comparable to a standard deviation for
// normally distributed errors. The input must already hold absolute deviations, and at least one.
double Nmad(const std::vector<double>& deviations) { return 1.4826 * Median(deviations); }

}  // namespace

// Needs at least one value. The list is taken by copy because nth_element reorders it. An even
// count yields the upper of the two middle values, not their mean: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
  const std::size_t k = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// Writes the pair only on success. The pair may hold the two images in the other order, so callers
// must consult pair.swapped before relating eyes 0 and 1 to a and b.
bool StereoPairOfScenes(pg::StereoPair& pair, const pg::PhotoBlock& block, int a, int b, std::string* reason) {
  const auto sa = pg::MakeRpcSensor(block, a), sb = pg::MakeRpcSensor(block, b);
  if (!sa || !sb) {
    if (reason) *reason = "not two satellite scenes with their geographic grid";
    return false;
  }
  const pg::StereoEye ea{*block.CameraOf(a), block.images[static_cast<std::size_t>(a)].pose};
  const pg::StereoEye eb{*block.CameraOf(b), block.images[static_cast<std::size_t>(b)].pose};
  // The pair is built for the mean of the two scenes' heights, since one common height is needed
  // for both.
  const double h = 0.5 * (sa->HeightAboveGrid() + sb->HeightAboveGrid());
  auto made = pg::MakeSatellitePair(ea, sa, eb, sb, h, reason, pg::Vec2{1, 0});
  if (!made) return false;
  pair = std::move(*made);
  return true;
}

// Appends the right side as an extra column, making the n x (n + 1) matrix the solver takes. A
// size mismatch or a failed solve returns false and leaves x as it was.
bool SolveLinearSystem(std::vector<std::vector<double>> matrix, const std::vector<double>& right,
                       std::vector<double>& x) {
  if (right.size() != matrix.size()) return false;
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    if (matrix[i].size() != matrix.size()) return false;
    matrix[i].push_back(right[i]);
  }
  auto solved = pg::SolveLinearSystem(std::move(matrix), 1e-12);
  if (!solved) return false;
  x = std::move(*solved);
  return true;
}

// Differences over one pixel tell how fast the epipolar row changes along samples (x) and lines
// (y). Rows 100.0 at p, 100.1 one sample on and 100.9 one line on give (0.1, 0.9). All three
// points must be convertible.
std::optional<pg::Vec2> EpipolarRowGradient(const pg::StereoPair& pair, int eye, pg::Vec2 p) {
  const auto v0 = pair.SourceToEpipolar(eye, p);
  const auto vs = pair.SourceToEpipolar(eye, {p.x + 1, p.y});
  const auto vl = pair.SourceToEpipolar(eye, {p.x, p.y + 1});
  if (!v0 || !vs || !vl) return std::nullopt;
  return pg::Vec2{vs->y - v0->y, vl->y - v0->y};
}

namespace {

// Matches up to five windows spread over the common area and takes the difference of epipolar rows
// of each match as its y-parallax. A gross-error cut per window comes first, then the statistics
// over the pooled survivors. The result follows the pair's eye order, which can differ from the
// arguments.
std::optional<PairParallax> MeasureWith(SceneMatcher& matching, const pg::PhotoBlock& block, int a, int b,
                                        std::string* reason) {
  const auto fail = [reason](const std::string& text) { return FailWithMessage<PairParallax>(reason, text); };
  pg::StereoPair pair;
  if (!StereoPairOfScenes(pair, block, a, b, reason)) return std::nullopt;
  PairParallax out;
  out.image0 = pair.swapped ? b : a;
  out.image1 = pair.swapped ? a : b;
  const pg::RpcSensor& s0 = *pair.sensors[0];
  const pg::RpcSensor& s1 = *pair.sensors[1];
  const double h = 0.5 * s0.HeightAboveGrid() + 0.5 * s1.HeightAboveGrid();
  const pg::Polygon area = pair.ModelArea(h, 0.1);
  if (area.size() < 3) return fail("no common area");
  // The centre is the mean of the polygon's corners, not its centroid by area.
  pg::Vec2 c{0, 0};
  for (const pg::Vec2& p : area) c = c + p;
  c = {c.x / static_cast<double>(area.size()), c.y / static_cast<double>(area.size())};
  const std::size_t n = area.size();
  std::vector<pg::Vec2> centres = {c};
  // Four more centres lie halfway between the middle and corners spaced evenly round the outline;
  // with eight corners these are 0, 2, 4 and 6.
  for (std::size_t k : {std::size_t{0}, n / 4, n / 2, 3 * n / 4})
    centres.push_back({0.5 * (c.x + area[k].x), 0.5 * (c.y + area[k].y)});

  const std::string& path0 = block.images[static_cast<std::size_t>(out.image0)].sourcePath;
  const std::string& path1 = block.images[static_cast<std::size_t>(out.image1)].sourcePath;
  ScenePair files(path0, path1);
  if (!files.Open()) return fail("cannot open the scenes' images");
  std::vector<double> pool, deviations;
  for (const pg::Vec2& centre : centres) {
    // Projecting one ground point into both scenes makes the windows show roughly the same
    // terrain. The height h is only an estimate, and the large windows leave room for its error.
    const auto p0 = s0.GroundToImage({centre.x, centre.y, h});
    const auto p1 = s1.GroundToImage({centre.x, centre.y, h});
    if (!p0 || !p1) continue;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const cv::Mat w0 = ClampedWindow(files.d[0], *p0, x0, y0);
    const cv::Mat w1 = ClampedWindow(files.d[1], *p1, x1, y1);
    if (w0.empty() || w1.empty()) continue;
    std::vector<double> dy;
    for (const auto& [q0, q1] : matching.Match(WindowKey(path0, x0, y0, w0), w0, WindowKey(path1, x1, y1, w1), w1)) {
      // Matches are relative to their windows, so the origins are added before the conversion. The
      // cached matches do not depend on the RPC models; this conversion does, and so is done
      // afresh for each measurement.
      const auto e0 = pair.SourceToEpipolar(0, {x0 + q0.x, y0 + q0.y});
      const auto e1 = pair.SourceToEpipolar(1, {x1 + q1.x, y1 + q1.y});
      if (e0 && e1) dy.push_back(e0->y - e1->y);
    }
    if (dy.size() < 15) continue;
    const double m = Median(dy);
    std::vector<double> kept;
    // Mismatches can lie far off, so values more than 3 px from the window's median are dropped.
    // With a median of 0.5, those from -2.5 to 3.5 stay.
    for (double v : dy)
      if (std::fabs(v - m) <= 3) kept.push_back(v);
    if (kept.size() < 15) continue;
    ParallaxWindow window{p0->x, p0->y, p1->x, p1->y, Median(kept), kept.size()};
    for (double v : kept) {
      pool.push_back(v);
      // Deviations are taken from the window's own median, not the pooled one. Windows with
      // medians 0 and 2 but little scatter thus give a small NMAD, while their difference shows up
      // in spread.
      deviations.push_back(std::fabs(v - window.median));
    }
    out.windows.push_back(window);
  }
  // Three windows with the minimum of 15 matches give 45 and fail. Passing this test also
  // guarantees that the medians and windows.front() below have something to read.
  if (pool.size() < 50) return fail("too few matches agree (" + std::to_string(pool.size()) + ")");
  out.yParallax = Median(pool);
  out.nmad = Nmad(deviations);
  double lo = out.windows.front().median, hi = lo;
  for (const ParallaxWindow& w : out.windows) lo = std::min(lo, w.median), hi = std::max(hi, w.median);
  out.spread = hi - lo;
  out.matches = static_cast<int>(pool.size());
  if (out.nmad > 1) return fail(photoimport::FormatText("the matches disagree (NMAD %f px)", out.nmad));
  return out;
}

}  // namespace

std::optional<PairParallax> MeasurePairParallax(const pg::PhotoBlock& block, int a, int b, std::string* reason) {
  SceneMatcher own;
  return MeasureWith(MatcherFor(own), block, a, b, reason);
}

// Each image gets a shift along one direction plus two slopes, chosen so that the measured
// parallaxes of all pairs vanish as nearly as possible together. The block is changed only after
// the system has been solved; every earlier return leaves its models as they were.
SatelliteAlignmentReport AlignSatelliteScenes(pg::PhotoBlock& block, const SatelliteLog& log) {
  const auto say = [&log](const std::string& line) {
    if (log) log(line);
  };
  // centre and windows hold gradients of the epipolar row, indexed by eye, not positions. windows
  // runs parallel to measurement.windows.
  struct Record {
    PairParallax measurement;
    pg::Vec2 centre[2];
    std::vector<std::array<pg::Vec2, 2>> windows;
  };
  SatelliteAlignmentReport report;
  std::vector<Record> records;
  SceneMatcher own;
  SceneMatcher& matching = MatcherFor(own);
  const int images = static_cast<int>(block.images.size());
  const auto label = [&block](int i) { return block.images[static_cast<std::size_t>(i)].label; };
  for (int a = 0; a < images; ++a)
    for (int b = a + 1; b < images; ++b) {
      const pg::BlockImage& ia = block.images[static_cast<std::size_t>(a)];
      const pg::BlockImage& ib = block.images[static_cast<std::size_t>(b)];
      if (!ia.enabled || !ib.enabled || !ia.rpc || !ib.rpc) continue;
      const std::string name = label(a) + " - " + label(b);
      std::string reason;
      auto measured = MeasureWith(matching, block, a, b, &reason);
      if (!measured) {
        say("satellite alignment " + name + ": not measured (" + reason + ")");
        report.unmeasured.push_back(name + ": " + reason);
        continue;
      }
      // MeasureWith does not hand its pair out, so it is built again from the same arguments,
      // which keeps eyes 0 and 1 in line with image0 and image1 of the measurement.
      pg::StereoPair pair;
      if (!StereoPairOfScenes(pair, block, a, b, nullptr)) continue;
      const double h = 0.5 * (pair.sensors[0]->HeightAboveGrid() + pair.sensors[1]->HeightAboveGrid());
      const pg::Polygon area = pair.ModelArea(h, 0.1);
      if (area.empty()) continue;
      pg::Vec2 c{0, 0};
      for (const pg::Vec2& p : area) c = c + p;
      c = {c.x / static_cast<double>(area.size()), c.y / static_cast<double>(area.size())};
      const auto p0 = pair.sensors[0]->GroundToImage({c.x, c.y, h});
      const auto p1 = pair.sensors[1]->GroundToImage({c.x, c.y, h});
      if (!p0 || !p1) continue;
      const auto g0 = EpipolarRowGradient(pair, 0, *p0), g1 = EpipolarRowGradient(pair, 1, *p1);
      if (!g0 || !g1) continue;
      Record r;
      r.measurement = *measured;
      r.centre[0] = *g0;
      r.centre[1] = *g1;
      for (const ParallaxWindow& w : measured->windows) {
        const auto w0 = EpipolarRowGradient(pair, 0, {w.sample0, w.line0});
        const auto w1 = EpipolarRowGradient(pair, 1, {w.sample1, w.line1});
        // A window without a gradient of its own borrows those at the centre. Skipping it would
        // break the index shared with measurement.windows.
        r.windows.push_back(w0 && w1 ? std::array<pg::Vec2, 2>{*w0, *w1} : std::array<pg::Vec2, 2>{*g0, *g1});
      }
      report.before.push_back(*measured);
      say(photoimport::FormatText("satellite alignment %s: y-parallax %+.2f px (NMAD %.2f, %d matches, %zu windows spread %.2f px)",
                 name.c_str(), measured->yParallax, measured->nmad, measured->matches, measured->windows.size(),
                 measured->spread));
      records.push_back(std::move(r));
    }
  if (records.empty()) {
    say("satellite alignment: nothing measured, the supplier's models kept");
    return report;
  }
  // Parallax reveals movement across the epipolar rows only, so an image is corrected along a
  // single unit vector, the direction in which its row changes fastest.
  std::vector<pg::Vec2> direction(static_cast<std::size_t>(images), pg::Vec2{0, 0});
  std::vector<bool> directed(static_cast<std::size_t>(images), false);
  std::vector<pg::Vec2> meanAt(static_cast<std::size_t>(images), pg::Vec2{0, 0});
  std::vector<int> windowCount(static_cast<std::size_t>(images), 0);
  std::vector<int> matchTotal(static_cast<std::size_t>(images), 0);
  for (const Record& r : records) {
    const int ids[2] = {r.measurement.image0, r.measurement.image1};
    for (int e = 0; e < 2; ++e) {
      const auto i = static_cast<std::size_t>(ids[e]);
      matchTotal[i] += r.measurement.matches;
      const double length = std::hypot(r.centre[e].x, r.centre[e].y);
      // The first pair with a usable gradient fixes the image's direction. Later pairs keep it,
      // because the image's three unknowns must mean the same in all equations.
      if (!directed[i] && length > 0) {
        direction[i] = {r.centre[e].x / length, r.centre[e].y / length};
        directed[i] = true;
      }
      // A window counts once for each pair it was measured in. The mean becomes the point about
      // which the image's slopes turn.
      for (const ParallaxWindow& w : r.measurement.windows) {
        meanAt[i] = meanAt[i] + (e == 0 ? pg::Vec2{w.sample0, w.line0} : pg::Vec2{w.sample1, w.line1});
        ++windowCount[i];
      }
    }
  }
  for (std::size_t i = 0; i < meanAt.size(); ++i)
    if (windowCount[i] > 0) meanAt[i] = {meanAt[i].x / windowCount[i], meanAt[i].y / windowCount[i]};
  // The image with the most matches is the reference; on a tie, the one with the lowest index.
  const int reference =
      static_cast<int>(std::max_element(matchTotal.begin(), matchTotal.end()) - matchTotal.begin());

  // Image i owns the unknowns 3i (shift in px at its mean point), 3i + 1 and 3i + 2 (change of
  // that shift per 1000 samples and per 1000 lines).
  const int unknowns = 3 * images;
  std::optional<std::vector<double>> x;
  // The dense system is built for up to 21 images (63 unknowns). Beyond that x stays empty and the
  // models are kept.
  if (unknowns <= 64) {
    std::vector<std::vector<double>> N(static_cast<std::size_t>(unknowns), std::vector<double>(unknowns, 0.0));
    std::vector<double> right(static_cast<std::size_t>(unknowns), 0.0);
    std::vector<double> q(static_cast<std::size_t>(unknowns));
    for (const Record& r : records)
      for (std::size_t k = 0; k < r.measurement.windows.size(); ++k) {
        const ParallaxWindow& w = r.measurement.windows[k];
        std::fill(q.begin(), q.end(), 0.0);
        const int a = r.measurement.image0, b = r.measurement.image1;
        const pg::Vec2& da = direction[static_cast<std::size_t>(a)];
        const pg::Vec2& db = direction[static_cast<std::size_t>(b)];
        // A window asks for k0 * shift0 + k1 * shift1 = -median, the signs opposite because
        // parallax is row 0 minus row 1. With both gradients 1 along their directions and a median
        // of 2, shifts of +1 and -1 fulfil it: -1 - 1 = -2.
        const double k0 = -(da.x * r.windows[k][0].x + da.y * r.windows[k][0].y);
        const double k1 = db.x * r.windows[k][1].x + db.y * r.windows[k][1].y;
        const pg::Vec2& ma = meanAt[static_cast<std::size_t>(a)];
        const pg::Vec2& mb = meanAt[static_cast<std::size_t>(b)];
        q[static_cast<std::size_t>(3 * a)] += k0;
        // Dividing by 1000 keeps the slope unknowns on a scale similar to the shift: a window 3000
        // samples from the mean gets the factor 3.
        q[static_cast<std::size_t>(3 * a + 1)] += (w.sample0 - ma.x) * k0 / 1000;
        q[static_cast<std::size_t>(3 * a + 2)] += (w.line0 - ma.y) * k0 / 1000;
        q[static_cast<std::size_t>(3 * b)] += k1;
        q[static_cast<std::size_t>(3 * b + 1)] += (w.sample1 - mb.x) * k1 / 1000;
        q[static_cast<std::size_t>(3 * b + 2)] += (w.line1 - mb.y) * k1 / 1000;
        // Adds the window's equation to the normal equations. Each window weighs the same, however
        // many matches it holds.
        for (int i = 0; i < unknowns; ++i) {
          auto& row = N[static_cast<std::size_t>(i)];
          for (int j = 0; j < unknowns; ++j) row[static_cast<std::size_t>(j)] += q[static_cast<std::size_t>(i)] * q[static_cast<std::size_t>(j)];
          right[static_cast<std::size_t>(i)] += q[static_cast<std::size_t>(i)] * -w.median;
        }
      }
    double D = 0;
    for (int i = 0; i < unknowns; ++i) D = std::max(D, N[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)]);
    // Parallax cannot fix movements that cancel between the images, so a small damping on the
    // diagonal makes the system solvable and favours small corrections. An image without windows
    // has only this term and a zero right side, and so gets zeros. D must be final before the
    // diagonal is changed.
    for (int i = 0; i < unknowns; ++i) N[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] += std::max(1e-9, D) * 0.001;
    // The huge weight holds the reference's two slopes practically at zero, so the others tilt
    // towards it. Its shift remains free.
    N[static_cast<std::size_t>(3 * reference + 1)][static_cast<std::size_t>(3 * reference + 1)] += 1e9;
    N[static_cast<std::size_t>(3 * reference + 2)][static_cast<std::size_t>(3 * reference + 2)] += 1e9;
    if (std::vector<double> solved; SolveLinearSystem(std::move(N), right, solved)) x = std::move(solved);
  }
  if (!x) {
    say("satellite alignment: the pairs' equations are singular, the supplier's models kept");
    return report;
  }
  for (int j = 0; j < images; ++j) {
    pg::BlockImage& image = block.images[static_cast<std::size_t>(j)];
    if (!image.rpc) continue;
    const double W = (*x)[static_cast<std::size_t>(3 * j)];
    // The slopes were solved per 1000 px and are brought back to per pixel here; the log line
    // below prints the unscaled values.
    const double V = (*x)[static_cast<std::size_t>(3 * j + 1)] / 1000, U = (*x)[static_cast<std::size_t>(3 * j + 2)] / 1000;
    if (W == 0 && V == 0 && U == 0) continue;
    // The model is shared and const, so a copy is changed and put in its place. Other holders of
    // the old pointer keep the old model.
    pg::RpcModel m = *image.rpc;
    const pg::Vec2 d = direction[static_cast<std::size_t>(j)];
    const pg::Vec2 at = meanAt[static_cast<std::size_t>(j)];
    // Moves the origin of the linear terms from the image's mean point to the model's offsets.
    // With W = 2, V = 0.001, U = 0, at.x = 3000 and sampOff = 5000, d0 is 4; at sample 3000 that
    // gives 4 - 2000 * 0.001 = 2, which is W again.
    const double d0 = W - (at.x - m.sampOff) * V - (at.y - m.lineOff) * U;
    // The corrections are added to those already in the model, so a second alignment refines the
    // first.
    m.bias.sample += d.x * d0;
    m.bias.line += d.y * d0;
    m.linear.sampleDS += d.x * V;
    m.linear.sampleDL += d.x * U;
    m.linear.lineDS += d.y * V;
    m.linear.lineDL += d.y * U;
    image.rpc = std::make_shared<const pg::RpcModel>(m);
    say(photoimport::FormatText("satellite alignment %s: shift sample %+.3f line %+.3f px where measured, slope %+.3f px per 1000 "
               "samples, %+.3f px per 1000 lines",
               image.label.c_str(), W * d.x, W * d.y, (*x)[static_cast<std::size_t>(3 * j + 1)],
               (*x)[static_cast<std::size_t>(3 * j + 2)]));
  }
  report.corrected = true;
  for (const Record& r : records) {
    std::string reason;
    // Measured with the same eye order as before, so before and after compare.
    auto again = MeasureWith(matching, block, r.measurement.image0, r.measurement.image1, &reason);
    // A pair that cannot be measured again is left out, so after may be shorter than before; match
    // entries by their images, not by index.
    if (!again) continue;
    if (again->image0 != r.measurement.image0) {
      // The builder took the other order this time: turn the sign back.
      std::swap(again->image0, again->image1);
      // Exchanging the eyes turns row 0 minus row 1 into its negative. The NMAD and the spread do
      // not depend on the sign.
      again->yParallax = -again->yParallax;
      for (ParallaxWindow& w : again->windows) w.median = -w.median;
    }
    say(photoimport::FormatText("satellite alignment %s - %s after: y-parallax %+.2f px (NMAD %.2f, windows spread %.2f px)",
               label(again->image0).c_str(), label(again->image1).c_str(), again->yParallax, again->nmad,
               again->spread));
    report.after.push_back(std::move(*again));
  }
  return report;
}

// Intersects the rays of matched points in every usable pair and takes the median height of the
// ground points. It needs no epipolar geometry and leaves the block unchanged.
std::optional<SatelliteTerrainHeight> EstimateSatelliteTerrainHeight(const pg::PhotoBlock& block, std::string* reason,
                                                                     const SatelliteLog& log) {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  std::vector<double> heights;
  SceneMatcher own;
  SceneMatcher& matching = MatcherFor(own);
  const int images = static_cast<int>(block.images.size());
  for (int i = 0; i < images; ++i)
    for (int j = i + 1; j < images; ++j) {
      const pg::BlockImage& bi = block.images[static_cast<std::size_t>(i)];
      const pg::BlockImage& bj = block.images[static_cast<std::size_t>(j)];
      if (!bi.enabled || !bj.enabled) continue;
      const auto si = pg::MakeRpcSensor(block, i), sj = pg::MakeRpcSensor(block, j);
      if (!si || !sj) continue;
      ScenePair files(bi.sourcePath, bj.sourcePath);
      if (!files.Open()) continue;
      const double h = 0.5 * (si->HeightAboveGrid() + sj->HeightAboveGrid());
      const auto ci = si->ImageToGround({si->WidthPx() * 0.5, si->HeightPx() * 0.5}, h);
      const auto cj = sj->ImageToGround({sj->WidthPx() * 0.5, sj->HeightPx() * 0.5}, h);
      if (!ci || !cj) continue;
      // The arm of the cross of points below is the ground distance from the scene's centre to
      // three quarters of its width, that is, about a quarter of the scene.
      double a = 0;
      if (const auto q = si->ImageToGround({si->WidthPx() * 0.75, si->HeightPx() * 0.5}, h))
        a = std::hypot(q->x - ci->x, q->y - ci->y);
      const pg::Vec2 M{0.5 * (ci->x + cj->x), 0.5 * (ci->y + cj->y)};
      const pg::Vec2 points[] = {M, {M.x + a, M.y}, {M.x - a, M.y}, {M.x, M.y + a}, {M.x, M.y - a}};
      // Remembers the count so that the log takes Median(added) only when this pair contributed,
      // as Median needs a value.
      const std::size_t before = heights.size();
      std::vector<double> added;
      for (const pg::Vec2& p : points) {
        const auto pi = si->GroundToImage({p.x, p.y, h});
        const auto pj = sj->GroundToImage({p.x, p.y, h});
        if (!pi || !pj) continue;
        int xi = 0, yi = 0, xj = 0, yj = 0;
        const cv::Mat wi = ReadCenteredWindow(kWindow, files.d[0], pi->x, pi->y, xi, yi);
        const cv::Mat wj = ReadCenteredWindow(kWindow, files.d[1], pj->x, pj->y, xj, yj);
        if (wi.empty() || wj.empty()) continue;
        for (const auto& [qi, qj] :
             matching.Match(WindowKey(bi.sourcePath, xi, yi, wi), wi, WindowKey(bj.sourcePath, xj, yj, wj), wj)) {
          const pg::RpcObservation obs[2] = {{si.get(), xi + qi.x, yi + qi.y}, {sj.get(), xj + qj.x, yj + qj.y}};
          double rms = 0;
          const auto g = pg::IntersectRpcObservations(obs, &rms);
          // Rays of a wrong match generally miss each other, which shows as a large residual; a
          // height counts only below 1.5.
          if (g && rms < 1.5) added.push_back(g->z);
        }
      }
      heights.insert(heights.end(), added.begin(), added.end());
      if (log) {
        if (heights.size() > before)
          log(photoimport::FormatText("satellite terrain %s - %s: median Z %.1f m over %zu matches", bi.label.c_str(),
                     bj.label.c_str(), Median(added), added.size()));
        else
          log("satellite terrain " + bi.label + " - " + bj.label + ": no match intersected");
      }
    }
  // Besides demanding enough evidence, this keeps an empty list from reaching Median.
  if (heights.size() < 50)
    return FailWithMessage<SatelliteTerrainHeight>(
        reason, "too few matches intersected (" + std::to_string(heights.size()) + ")");
  SatelliteTerrainHeight out;
  out.height = Median(heights);
  std::vector<double> deviations;
  for (double z : heights) deviations.push_back(std::fabs(z - out.height));
  out.nmad = 1.4826 * Median(deviations);
  out.matches = static_cast<int>(heights.size());
  return out;
}

}  // namespace lumetra::importers
