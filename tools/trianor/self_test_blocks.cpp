/*
 * Builds the synthetic image blocks from a seeded random source, keeping the truth beside the
 * disturbed input. Both builders lay out camera poses first, then project random ground points
 * into the images to get noisy keypoints, and last turn shared sightings into image pairs. One
 * generator is passed by reference through every step, so each draw shifts all later ones: adding,
 * removing or reordering a draw changes the rest of the block. Feature lists are sized before
 * points are projected, because keypoints are stored by image index.
 */
#include "tools/trianor/self_test_blocks.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/strips.h"

namespace lumetra::at {

// Joins two 32-bit outputs into a 53-bit integer, which a double holds exactly, and scales it
// below 1. The first output gives the low 21 bits and the second the high 32, so outputs 0 and
// 2^31 give 0.5. The two calls stay in separate statements to fix their order.
double SelfTestRandom::Uniform() {
  const std::uint64_t y1 = engine_();
  const std::uint64_t y2 = engine_();
  return static_cast<double>(y2 * (1ull << 21) + (y1 >> 11)) * 0x1p-53;
}

// Each accepted pair (u, v) yields two deviates: one is returned now and the other is kept for the
// next call. Every second call therefore leaves the engine untouched, even if Uniform was called
// in between.
double SelfTestRandom::Normal() {
  if (haveKept_) {
    haveKept_ = false;
    return kept_;
  }
  double u = 0, v = 0, s = 0;
  do {
    u = 2 * Uniform() - 1;
    v = 2 * Uniform() - 1;
    s = u * u + v * v;
  } while (!(s > 0 && s < 1) || u == 0 || v == 0);
  double factor = 0;
  if (s <= 1e-4) {
    // Scaled by a power of two so that the logarithm keeps its precision.
    const double su = std::ldexp(u, 16), sv = std::ldexp(v, 16);
    // ss is s times 2^32, so subtracting 32 log 2 restores log(s), and the final 2^16 undoes the
    // scaling under the root. For u = 0.003 and v = 0.004, s is 2.5e-5 and the factor about 920.7,
    // as the plain formula gives.
    const double ss = su * su + sv * sv;
    factor = std::sqrt(-2 * (std::log(ss) - 32 * std::log(2.0)) / ss) * std::ldexp(1.0, 16);
  } else {
    factor = std::sqrt(-2 * std::log(s) / s);
  }
  kept_ = v * factor;
  haveKept_ = true;
  return u * factor;
}

Mat9 RotX(double t) {
  const double c = std::cos(t), s = std::sin(t);
  return {1, 0, 0, 0, c, -s, 0, s, c};
}

Mat9 RotY(double t) {
  const double c = std::cos(t), s = std::sin(t);
  return {c, 0, s, 0, 1, 0, -s, 0, c};
}

Mat9 RotZ(double t) {
  const double c = std::cos(t), s = std::sin(t);
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// Uses Rodrigues' formula: cos t times the identity, plus (1 - cos t) times k k^T, plus sin t
// times the cross-product matrix of the unit axis k.
Mat9 RotationFromVector(const Vec3d& v) {
  const double t = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Avoids dividing by zero. The terms in v still matter here, since components near 1e-200 are
  // not zero but their squares underflow to it.
  if (t == 0) return {1, -v[2], v[1], v[2], 1, -v[0], -v[1], v[0], 1};
  const Vec3d k = {v[0] / t, v[1] / t, v[2] / t};
  const double c = std::cos(t), s = std::sin(t);
  const Mat9 kx = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
  Mat9 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = (i == j ? c : 0) + (1 - c) * k[i] * k[j] + s * kx[3 * i + j];
  return r;
}

namespace {

constexpr double kDeg = 0.017453292519943295;

Mat9 Mul(const Mat9& a, const Mat9& b) { return Multiply(a, b); }

// The relative geometry of a pair from the true poses, with the noise drawn
// in the fixed order: two rotation angles, then three baseline components.
void PairFromTruth(PairGeometry& pair, const AtImage& a, const AtImage& b, SelfTestRandom& random) {
  const double e1 = 0.03 * kDeg * random.Normal();
  const double e2 = 0.03 * kDeg * random.Normal();
  const Mat9 noise = Mul(RotZ(e1), RotX(e2));
  // The product takes camera a's axes back to the world and then into camera b's; the small noise
  // rotation acts last, in b's axes.
  pair.rotation = Mul(noise, Mul(b.rotation, Transpose(a.rotation)));
  // This is a's centre as seen from b, in b's axes, which matches the direction of the rotation
  // above.
  const Vec3d d = Apply(b.rotation, {a.centre[0] - b.centre[0], a.centre[1] - b.centre[1], a.centre[2] - b.centre[2]});
  auto unit = [](Vec3d v) {
    const double n = Length(v);
    // Two coinciding centres give a zero vector, which is left as it is instead of becoming NaN.
    if (n > 0)
      for (double& c : v) c /= n;
    return v;
  };
  Vec3d t = unit(d);
  for (int k = 0; k < 3; ++k) t[k] += 0.005 * random.Normal();
  // Normalised again because the noise changes the length; the pair carries only the baseline's
  // direction, not its size.
  pair.translation = unit(t);
}

// Sightings of one point (image, keypoint) become matches of every two of them.
using PairMatches = std::map<std::pair<int, int>, std::vector<FeatureMatch>>;

// A point seen in 4 images adds 6 matches, and one seen once adds none. Callers collect sightings
// in rising image order, so the key's first image is the lower one and no pair appears under both
// orders.
void AddMatches(PairMatches& matches, const std::vector<std::pair<int, int>>& sightings) {
  for (std::size_t s = 0; s < sightings.size(); ++s)
    for (std::size_t t = s + 1; t < sightings.size(); ++t)
      matches[{sightings[s].first, sightings[t].first}].push_back({sightings[s].second, sightings[t].second});
}

// The map is walked in key order, which fixes which pair gets which noise draws.
std::vector<PairGeometry> MakePairs(const PairMatches& matches, const std::vector<AtImage>& truth,
                                    SelfTestRandom& random) {
  std::vector<PairGeometry> pairs;
  for (const auto& [key, list] : matches) {
    // Pairs with fewer than 30 matches are dropped before any noise is drawn, so they use up no
    // random numbers.
    if (list.size() < 30) continue;
    PairGeometry pair;
    pair.imageA = key.first;
    pair.imageB = key.second;
    pair.putativeMatches = static_cast<std::int32_t>(list.size());
    PairFromTruth(pair, truth[key.first], truth[key.second], random);
    pair.matches = list;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// The 5-pixel margin is ten deviations of the keypoint noise, which is added only after this test.
bool InFrame(const Pixel& p) { return p.u >= 5 && p.u <= 3995 && p.v >= 5 && p.v <= 2995; }

void SetCameraBlock(CameraParams& p, double f, double cx, double cy, double k1, double k2, double k3, double p1,
                    double p2) {
  // Resets the whole block first, so parameters not passed in keep nothing from an earlier camera.
  p = CameraParams{};
  p.f = f;
  p.cx = cx;
  p.cy = cy;
  p.k1 = k1;
  p.k2 = k2;
  p.k3 = k3;
  p.p1 = p1;
  p.p2 = p2;
}

std::string ImageName(int strip, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "S%d_%02d", strip, k);
  return name;
}

// The true camera of both blocks: 4000 x 3000 pixels, f 3500, with
// distortion and no prior of its own.
AtCamera SyntheticCamera(const char* name) {
  AtCamera camera;
  camera.name = name;
  camera.widthPx = 4000;
  camera.heightPx = 3000;
  SetCameraBlock(camera.params, 3500, 2012, 1489, -0.06, 0.025, -0.004, 0.00015, -0.00008);
  return camera;
}

// Image k of a strip of 13 flown back and forth, 25 m apart and the strips
// 30 m, 100 m high: its centre and a nearly nadir rotation drawn from random
// in that order.
AtImage StripImage(int strip, int k, SelfTestRandom& random) {
  const double pi = std::acos(-1.0);
  const bool odd = strip % 2 == 1;
  AtImage image;
  image.name = ImageName(strip, k);
  image.cameraIndex = 0;
  image.widthPx = 4000;
  image.heightPx = 3000;
  // Odd strips run backwards: image 0 of strip 1 lies near x = 300 and image 12 near x = 0. Each
  // draw has its own statement, because the evaluation order inside one expression is not fixed.
  image.centre[0] = 25.0 * (odd ? 12 - k : k) + 0.5 * random.Normal();
  image.centre[1] = 30.0 * strip + 0.5 * random.Normal();
  image.centre[2] = 100 + random.Normal();
  const double kappa = odd ? pi : 0;
  const double a1 = 2 * kDeg * random.Normal();
  const double a2 = 1.5 * kDeg * random.Normal();
  const double a3 = 1.5 * kDeg * random.Normal();
  // Read from the right, a world vector is first turned by the heading, then flipped by pi about x
  // so that the camera looks down, then tilted by the three small angles.
  image.rotation = Mul(Mul(Mul(RotZ(a1), RotY(a2)), Mul(RotX(a3), RotX(pi))), RotZ(-kappa));
  return image;
}

// Image k sees a point at p: a keypoint there with half a pixel of noise,
// and the sighting (image, keypoint) of the point.
void Sight(std::vector<ImageFeatures>& features, std::size_t k, const Pixel& p, SelfTestRandom& random,
           std::vector<std::pair<int, int>>& sightings) {
  auto& keypoints = features[k].keypoints;
  FeatureKeypoint kp;
  kp.x = static_cast<float>(p.u + 0.5 * random.Normal());
  kp.y = static_cast<float>(p.v + 0.5 * random.Normal());
  keypoints.push_back(kp);
  // The index is taken after the push, so it names the keypoint just added.
  sightings.emplace_back(static_cast<int>(k), static_cast<int>(keypoints.size()) - 1);
}

}  // namespace

Synthetic MakeSynthetic(int seed, bool keepTruthPoses) {
  Synthetic block;
  block.truthCamera = SyntheticCamera("synthetic 4000x3000");
  const AtCamera& truth = block.truthCamera;
  block.startCamera = truth;
  // Starts 50 pixels short in focal length, with the principal point at the frame's middle and no
  // distortion, so there is something to recover. The prior is then set to these same start
  // values.
  SetCameraBlock(block.startCamera.params, 3450, 2000, 1500, 0, 0, 0, 0, 0);
  block.startCamera.prior = block.startCamera.params;

  SelfTestRandom random(seed);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 13; ++j) {
      AtImage image = StripImage(i, j, random);
      image.oriented = true;
      AtImage input = image;
      input.oriented = false;
      if (!keepTruthPoses) {
        input.rotation = kIdentity9;
        input.centre = {0, 0, 0};
      }
      input.hasGnss = true;
      // Taken from the true centre, so the position stays usable when the input pose has been
      // reset. A braced list is evaluated from left to right, which fixes the draw order.
      input.gnss = {image.centre[0] + 0.03 * random.Normal(), image.centre[1] + 0.03 * random.Normal(),
                    image.centre[2] + 0.05 * random.Normal()};
      input.gnssSigma = {3, 3, 5};
      block.truthImages.push_back(image);
      block.inputImages.push_back(input);
    }
  block.features.assign(block.truthImages.size(), ImageFeatures{});

  PairMatches matches;
  for (int n = 0; n < 20000; ++n) {
    const double X = 380 * random.Uniform() - 40;
    const double Y = 230 * random.Uniform() - 40;
    // About one point in ten is raised, by up to 24 m once h is tripled below. Such a point costs
    // one more draw than a flat one.
    const double h = random.Uniform() < 0.1 ? 8 * random.Uniform() : 0;
    const Vec3d P = {X, Y, 5 * std::sin(X / 30) * std::cos(Y / 40) + 3 * h};
    std::vector<std::pair<int, int>> sightings;
    for (std::size_t k = 0; k < block.truthImages.size(); ++k) {
      const std::optional<Pixel> p = ProjectPoint(truth, block.truthImages[k], P);
      if (!p || !InFrame(*p)) continue;
      Sight(block.features, k, *p, random, sightings);
    }
    if (sightings.size() >= 2) ++block.pointsSeen;
    AddMatches(matches, sightings);
  }
  block.pairs = MakePairs(matches, block.truthImages, random);
  return block;
}

DroneBlock MakeDroneBlock(int seed, int pointCount) {
  DroneBlock block;
  SelfTestRandom random(seed);
  // A reference into the block, so the settings made below reach both the returned camera and the
  // projections.
  AtCamera& camera = block.camera;
  // The truth carries no prior: the adjustment sets its own start values.
  camera = SyntheticCamera("synthetic drone 4000x3000");
  camera.rollingShutter = true;
  camera.lever = {0.05, -0.12, -0.3};
  camera.boresight = {0.3 * kDeg, -0.2 * kDeg, 0.5 * kDeg};

  for (int s = 0; s < 6; ++s) {
    Strip strip;
    for (int k = 0; k < 3; ++k) strip.offset[k] = (k == 2 ? 0.1 : 0.08) * random.Normal();
    for (int k = 0; k < 3; ++k) strip.drift[k] = 0.06 * random.Normal();
    block.truthStrips.push_back(strip);
  }

  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 13; ++k) {
      AtImage image = StripImage(j, k, random);
      const bool odd = j % 2 == 1;
      // The mean x velocity follows the flight direction, and so changes sign on odd strips.
      image.rsVelocity[0] = 0.05 * random.Normal() + (odd ? -0.4 : 0.4);
      image.rsVelocity[1] = 0.05 * random.Normal();
      image.rsVelocity[2] = 0.03 * random.Normal();
      image.rsAngular[0] = 0.05 * kDeg * random.Normal();
      image.rsAngular[1] = 0.05 * kDeg * random.Normal();
      image.rsAngular[2] = 0.03 * kDeg * random.Normal();
      image.oriented = true;
      image.hasTime = true;
      // Images are 2 apart within a strip, while strip 0 ends at 24 and strip 1 starts at 1000, a
      // clear time gap between strips.
      image.time = 1000.0 * j + 2.0 * k;
      block.truthImages.push_back(image);
    }

  {
    // Strips are sought on a copy carrying exact centres as positions, so the truth images gain
    // only the strip index and tau, matched by their place in the list.
    std::vector<AtImage> copy = block.truthImages;
    for (AtImage& im : copy) {
      im.hasGnss = true;
      im.gnss = im.centre;
    }
    StripOptions options;
    options.minImages = 4;
    options.maxTurnDeg = 20;
    options.gapFactor = 4;
    options.timeGapFactor = 4;
    FindStrips(copy, options);
    for (std::size_t i = 0; i < copy.size(); ++i) {
      block.truthImages[i].stripIndex = copy[i].stripIndex;
      block.truthImages[i].stripTau = copy[i].stripTau;
    }
  }

  const Mat9 boresight = RotationFromVector(camera.boresight);
  for (const AtImage& truth : block.truthImages) {
    // The input keeps the true rotation and centre; only the oriented flag and the rolling-shutter
    // motion are cleared.
    AtImage input = truth;
    input.oriented = false;
    input.rsVelocity = {};
    input.rsAngular = {};
    input.hasGnss = true;
    // The lever arm is given in camera axes, so the transposed rotation brings it into the world.
    // For an untilted camera on an even strip, (0.05, -0.12, -0.3) becomes (0.05, 0.12, 0.3),
    // which is above the camera.
    const Vec3d arm = Apply(Transpose(truth.rotation), camera.lever);
    Vec3d error{};
    // An image without a strip, or with an index beyond the simulated strips, gets no strip error.
    if (truth.stripIndex >= 0 && truth.stripIndex < static_cast<int>(block.truthStrips.size())) {
      const Strip& s = block.truthStrips[truth.stripIndex];
      // The error is linear in tau: an offset of 0.08 with a drift of 0.06 gives 0.11 at tau 0.5.
      for (int a = 0; a < 3; ++a) error[a] = s.offset[a] + truth.stripTau * s.drift[a];
    }
    const Vec3d noise = {0.02 * random.Normal(), 0.02 * random.Normal(), 0.03 * random.Normal()};
    for (int a = 0; a < 3; ++a) input.gnss[a] = truth.centre[a] + arm[a] + error[a] + noise[a];
    input.gnssSigma = {0.02, 0.02, 0.03};
    input.gnssClass = 4;
    Vec3d n{};
    for (int a = 0; a < 3; ++a) n[a] = 0.005 * kDeg * random.Normal();
    input.hasAttitude = true;
    // Without noise, the boresight times this attitude gives the true camera rotation back.
    input.attitude = Mul(RotationFromVector(n), Mul(Transpose(boresight), truth.rotation));
    input.attitudeSigma = {0.005 * kDeg, 0.005 * kDeg, 0.005 * kDeg};
    block.inputImages.push_back(input);
  }
  block.features.assign(block.truthImages.size(), ImageFeatures{});

  // Where an image sees a point: projected again at the row of the previous
  // projection, as a rolling-shutter frame reads it, while the projection
  // stays valid; the last projection made decides.
  auto observe = [&](const Vec3d& P, std::size_t k) -> std::optional<Pixel> {
    std::optional<Pixel> p = ProjectPoint(camera, block.truthImages[k], P);
    if (camera.rollingShutter)
      for (int r = 0; r < 8 && p; ++r) {
        const Pixel row = *p;
        p = ProjectPoint(camera, block.truthImages[k], P, &row);
      }
    if (!p || !InFrame(*p)) return std::nullopt;
    return p;
  };

  PairMatches matches;
  for (int n = 0; n < pointCount; ++n) {
    const double X = 380 * random.Uniform() - 40;
    const double Y = 230 * random.Uniform() - 40;
    const double bump = random.Uniform() < 0.1 ? 24 * random.Uniform() : 0;
    const Vec3d P = {X, Y, 5 * std::sin(X / 30) * std::cos(Y / 40) + bump};
    std::vector<std::pair<int, int>> sightings;
    for (std::size_t k = 0; k < block.truthImages.size(); ++k) {
      const std::optional<Pixel> p = observe(P, k);
      if (!p) continue;
      Sight(block.features, k, *p, random, sightings);
    }
    if (sightings.size() >= 2) AddMatches(matches, sightings);
  }

  int number = 0;
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 4; ++l, ++number) {
      GroundPoint g;
      g.name = "P" + std::to_string(number);
      // The grid spans x from 10 to 289 and y from 5 to 145. Heights follow the same ground
      // formula as the tie points, without bumps: P0 at (10, 5) lies at about 1.62.
      const double X = 93.0 * l + 10, Y = 70.0 * k + 5;
      const Vec3d truth = {X, Y, 5 * std::sin(X / 30) * std::cos(Y / 40)};
      // Check and control points alternate like a chessboard, six of each. Check points keep their
      // exact coordinates and draw no survey noise.
      g.isCheck = (k + l) % 2 == 1;
      g.sigma = {0.01, 0.01, 0.015};
      g.surveyed = truth;
      if (!g.isCheck)
        for (int a = 0; a < 3; ++a) g.surveyed[a] += g.sigma[a] * random.Normal();
      g.local = g.surveyed;
      for (std::size_t i = 0; i < block.truthImages.size(); ++i) {
        const std::optional<Pixel> p = observe(truth, i);
        if (!p) continue;
        TrackObservation o;
        o.imageIndex = static_cast<std::int32_t>(i);
        // The measurement stands on its own and refers to no entry in the image's keypoint list.
        o.keypointIndex = -1;
        o.x = p->u + 0.5 * random.Normal();
        o.y = p->v + 0.5 * random.Normal();
        g.measurements.push_back(o);
      }
      block.groundPoints.push_back(g);
      block.groundTruth.push_back(truth);
    }

  // Runs last, so the pair noise also depends on the draws spent on ground points, while the
  // keypoints do not.
  block.pairs = MakePairs(matches, block.truthImages, random);
  return block;
}

}  // namespace lumetra::at
