#include "tools/densor/matching/patchmatch_kernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/parallel_for.h"

namespace lumetra::dense {

namespace {

constexpr int kSamples = 36;
constexpr int kMaxSources = 12;
constexpr int kMaxCandidates = 9;
constexpr float kWorst = 2.0f;

struct Offsets {
  int dx[kSamples];
  int dy[kSamples];
  float spatial[kSamples];  // sqrt(dx^2 + dy^2) / 6
  Offsets() {
    const int steps[6] = {-5, -3, -1, 1, 3, 5};
    int i = 0;
    for (int a : steps) {
      for (int c : steps) {
        dx[i] = c;
        dy[i] = a;
        spatial[i] = std::sqrt(static_cast<float>(c * c + a * a)) / 6.0f;
        ++i;
      }
    }
  }
};
const Offsets kWindow;

// The eight propagation regions, in scanning order.
struct Regions {
  int count[8] = {};
  int dx[8][11] = {};
  int dy[8][11] = {};
  Regions() {
    auto near = [&](int r, std::initializer_list<std::pair<int, int>> list) {
      for (auto [x, y] : list) {
        dx[r][count[r]] = x;
        dy[r][count[r]] = y;
        ++count[r];
      }
    };
    auto far = [&](int r, int sx, int sy) {
      for (int k = 3; k <= 23; k += 2) {
        dx[r][count[r]] = sx * k;
        dy[r][count[r]] = sy * k;
        ++count[r];
      }
    };
    near(0, {{0, -1}, {-1, -2}, {1, -2}, {-2, -3}, {2, -3}, {-3, -4}, {3, -4}});
    far(1, 0, -1);
    near(2, {{0, 1}, {1, 2}, {-1, 2}, {2, 3}, {-2, 3}, {3, 4}, {-3, 4}});
    far(3, 0, 1);
    near(4, {{-1, 0}, {-2, 1}, {-2, -1}, {-3, 2}, {-3, -2}, {-4, 3}, {-4, -3}});
    far(5, -1, 0);
    near(6, {{1, 0}, {2, -1}, {2, 1}, {3, -2}, {3, 2}, {4, -3}, {4, 3}});
    far(7, 1, 0);
  }
};
const Regions kRegions;

struct Window {
  float g[kSamples];
  float w[kSamples];
  float W = 0, mR = 0, vR = 0;
};

inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void RayOf(const PmCamera& c, float x, float y, float r[3]) {
  r[1] = (y - c.cy) / c.fy;
  r[0] = (x - c.cx - c.skew * r[1]) / c.fx;
  r[2] = 1.0f;
}

Window WindowAt(const PmBuffers& b, const PmParams& p, int x, int y) {
  Window win;
  const float* grey = b.grey + b.views[0].pixelOffset;
  const float g0 = grey[static_cast<size_t>(y) * p.width + x];
  float sw = 0, swg = 0, swgg = 0;
  for (int i = 0; i < kSamples; ++i) {
    const int qx = std::clamp(x + kWindow.dx[i], 0, p.width - 1);
    const int qy = std::clamp(y + kWindow.dy[i], 0, p.height - 1);
    const float g = grey[static_cast<size_t>(qy) * p.width + qx];
    const float w = std::exp(-std::fabs(g - g0) / 3.0f - kWindow.spatial[i]);
    win.g[i] = g;
    win.w[i] = w;
    sw += w;
    swg += w * g;
    swgg += w * g * g;
  }
  win.W = sw;
  win.mR = swg / sw;
  win.vR = std::max(swgg / sw - win.mR * win.mR, 0.0f);
  return win;
}

inline float Bilinear(const float* grey, int width, float u, float v) {
  const int iu = static_cast<int>(u);
  const int iv = static_cast<int>(v);
  const float fu = u - static_cast<float>(iu);
  const float fv = v - static_cast<float>(iv);
  const float* row = grey + static_cast<size_t>(iv) * width + iu;
  const float top = row[0] + fu * (row[1] - row[0]);
  const float bottom = row[width] + fu * (row[width + 1] - row[width]);
  return top + fv * (bottom - top);
}

// Photometric cost of view k (1 .. sources) for the plane (n, d) at (x, y).
float PhotoCost(const PmBuffers& b, const Window& win, int k, const float n[3], float d, int x, int y) {
  const PmCamera& ref = b.views[0];
  const PmCamera& v = b.views[k];
  float rp[3];
  RayOf(ref, static_cast<float>(x), static_cast<float>(y), rp);
  const float a = d * Dot(n, rp);
  if (std::fabs(a) <= 1e-9f) return kWorst;
  // The plane induces the homography G = K_k (R + t n^T / a) on reference rays.
  float H[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) H[r * 3 + c] = v.R[r * 3 + c] + v.t[r] * n[c] / a;
  }
  float G[9];
  for (int c = 0; c < 3; ++c) {
    G[c] = v.fx * H[c] + v.skew * H[3 + c] + v.cx * H[6 + c];
    G[3 + c] = v.fy * H[3 + c] + v.cy * H[6 + c];
    G[6 + c] = H[6 + c];
  }
  const float* grey = b.grey + v.pixelOffset;
  const int vw = static_cast<int>(v.width);
  const float umax = v.width - 1.001f, vmax = v.height - 1.001f;
  // Rays of the window samples are affine in the offsets: r_q = r_p + dx ex + dy ey.
  const float ex0 = 1.0f / ref.fx, ey0 = -ref.skew / (ref.fx * ref.fy), ey1 = 1.0f / ref.fy;
  const float signA = a > 0 ? 1.0f : -1.0f;
  float ss = 0, sss = 0, ssg = 0;
  for (int i = 0; i < kSamples; ++i) {
    const float ddx = static_cast<float>(kWindow.dx[i]), ddy = static_cast<float>(kWindow.dy[i]);
    const float rq0 = rp[0] + ddx * ex0 + ddy * ey0, rq1 = rp[1] + ddy * ey1;
    if ((n[0] * rq0 + n[1] * rq1 + n[2]) * signA <= 0) return kWorst;
    const float hz = G[6] * rq0 + G[7] * rq1 + G[8];
    if (hz <= 0) return kWorst;
    const float inv = 1.0f / hz;
    const float u = (G[0] * rq0 + G[1] * rq1 + G[2]) * inv;
    const float vv = (G[3] * rq0 + G[4] * rq1 + G[5]) * inv;
    if (!(u >= 0 && vv >= 0 && u <= umax && vv <= vmax)) return kWorst;
    const float s = Bilinear(grey, vw, u, vv);
    const float w = win.w[i];
    ss += w * s;
    sss += w * s * s;
    ssg += w * s * win.g[i];
  }
  const float mS = ss / win.W;
  const float vS = sss / win.W - mS * mS;
  const float cov = ssg / win.W - mS * win.mR;
  if (win.vR <= 1e-4f || vS <= 1e-4f) return kWorst;
  const float ncc = cov / std::sqrt(win.vR * vS);
  return std::clamp(1.0f - ncc, 0.0f, kWorst);
}

// Reprojection error through view k's depths of an earlier pass.
float GeometricError(const PmBuffers& b, const PmParams& p, int k, float d, int x, int y) {
  const PmCamera& ref = b.views[0];
  const PmCamera& v = b.views[k];
  const float cap = p.maxReprojection;
  if (v.depthOffset < 0 || !b.depths) return cap;
  float X[3];
  RayOf(ref, static_cast<float>(x), static_cast<float>(y), X);
  for (float& c : X) c *= d;
  float Y[3];
  for (int r = 0; r < 3; ++r) Y[r] = Dot(v.R + 3 * r, X) + v.t[r];
  if (Y[2] <= 0) return cap;
  const float u = v.cx + (v.fx * Y[0] + v.skew * Y[1]) / Y[2];
  const float vv = v.cy + v.fy * Y[1] / Y[2];
  if (!(std::fabs(u) < 1e8f && std::fabs(vv) < 1e8f)) return cap;
  const int iu = static_cast<int>(u + 0.5f);
  const int iv = static_cast<int>(vv + 0.5f);
  if (iu < 0 || iv < 0 || iu >= static_cast<int>(v.width) || iv >= static_cast<int>(v.height)) return cap;
  const float D = b.depths[v.depthOffset + static_cast<size_t>(iv) * static_cast<int>(v.width) + iu];
  if (!(D > 0)) return cap;
  float Z[3];
  RayOf(v, u, vv, Z);
  for (float& c : Z) c *= D;
  float Xb[3];
  for (int c = 0; c < 3; ++c) {
    Xb[c] = v.R[c] * (Z[0] - v.t[0]) + v.R[3 + c] * (Z[1] - v.t[1]) + v.R[6 + c] * (Z[2] - v.t[2]);
  }
  if (Xb[2] <= 0) return cap;
  const float ub = ref.cx + (ref.fx * Xb[0] + ref.skew * Xb[1]) / Xb[2];
  const float vb = ref.cy + ref.fy * Xb[1] / Xb[2];
  return std::min(std::sqrt((ub - x) * (ub - x) + (vb - y) * (vb - y)), cap);
}

float ViewCost(const PmBuffers& b, const PmParams& p, const Window& win, int k, const float n[3], float d, int x,
               int y) {
  float c = PhotoCost(b, win, k, n, d, x, y);
  if (p.geometricWeight > 0) c += p.geometricWeight * GeometricError(b, p, k, d, x, y);
  return c;
}

float Aggregate(const float* costs, const float* weights, int sources) {
  float sw = 0, swc = 0;
  for (int k = 0; k < sources; ++k) {
    sw += weights[k];
    swc += weights[k] * costs[k];
  }
  if (sw > 0) return swc / sw;
  float best[3] = {kWorst, kWorst, kWorst};
  for (int k = 0; k < sources; ++k) {
    float c = costs[k];
    for (float& s : best) {
      if (c < s) std::swap(c, s);
    }
  }
  return (best[0] + best[1] + best[2]) / 3.0f;
}

float RandomDepth(const PmParams& p, uint32_t& s) {
  const float u = PmDraw(s);
  return 1.0f / (u * (1.0f / p.depthMin - 1.0f / p.depthMax) + 1.0f / p.depthMax);
}

void Normalise(float n[3]) {
  const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + 1e-12f);
  for (int c = 0; c < 3; ++c) n[c] /= l;
}

void RandomNormal(const float ray[3], uint32_t& s, float n[3]) {
  for (int c = 0; c < 3; ++c) n[c] = 2.0f * PmDraw(s) - 1.0f;
  if (Dot(n, ray) > 0) {
    for (int c = 0; c < 3; ++c) n[c] = -n[c];
  }
  Normalise(n);
}

void PerturbNormal(const float ray[3], float amplitude, uint32_t& s, float n[3]) {
  float m[3];
  for (int c = 0; c < 3; ++c) m[c] = n[c] + amplitude * (2.0f * PmDraw(s) - 1.0f);
  if (Dot(m, ray) > 0) {
    for (int c = 0; c < 3; ++c) m[c] = n[c];
  }
  Normalise(m);
  for (int c = 0; c < 3; ++c) n[c] = m[c];
}

float NearDepth(const PmParams& p, float scale, float d, uint32_t& s) {
  const float lo = std::max(p.depthMin, (1.0f - 0.2f * scale) * d);
  const float hi = std::min(p.depthMax, (1.0f + 0.2f * scale) * d);
  return lo + PmDraw(s) * (hi - lo);
}

}  // namespace

uint32_t PmHash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

float PmDraw(uint32_t& state) {
  state = PmHash(state + 0x9E3779B9u);
  return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
}

void PmInitPixel(const PmBuffers& b, const PmParams& p, int initial, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const uint32_t pixel = static_cast<uint32_t>(y) * static_cast<uint32_t>(p.width) + static_cast<uint32_t>(x);
  const Window win = WindowAt(b, p, x, y);
  float* h = b.hypotheses + 4 * static_cast<size_t>(pixel);
  float n[3] = {h[0], h[1], h[2]};
  float d = h[3];
  if (!(initial && d > 0)) {
    uint32_t s = PmHash((pixel * 0x9E3779B1u) ^ p.seed);
    float ray[3];
    RayOf(b.views[0], static_cast<float>(x), static_cast<float>(y), ray);
    d = RandomDepth(p, s);
    RandomNormal(ray, s, n);
  }
  float costs[kMaxSources];
  const float zero[kMaxSources] = {};
  for (int k = 0; k < p.sources; ++k) costs[k] = ViewCost(b, p, win, k + 1, n, d, x, y);
  h[0] = n[0];
  h[1] = n[1];
  h[2] = n[2];
  h[3] = d;
  b.costs[pixel] = Aggregate(costs, zero, p.sources);
}

void PmIteratePixel(const PmBuffers& b, const PmParams& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const int t = p.iteration;
  const uint32_t pixel = static_cast<uint32_t>(y) * static_cast<uint32_t>(p.width) + static_cast<uint32_t>(x);
  uint32_t s = PmHash((static_cast<uint32_t>(t) * 0x85EBCA6Bu) ^ p.seed ^ (pixel * 0x9E3779B1u));
  const Window win = WindowAt(b, p, x, y);
  float ray[3];
  RayOf(b.views[0], static_cast<float>(x), static_cast<float>(y), ray);

  // Candidates: the own hypothesis and the cheapest of every region.
  float cand[kMaxCandidates][4];
  int count = 1;
  std::copy_n(b.hypotheses + 4 * static_cast<size_t>(pixel), 4, cand[0]);
  for (int r = 0; r < 8; ++r) {
    float best = 1e30f;
    int at = -1;
    for (int i = 0; i < kRegions.count[r]; ++i) {
      const int qx = x + kRegions.dx[r][i], qy = y + kRegions.dy[r][i];
      if (qx < 0 || qy < 0 || qx >= p.width || qy >= p.height) continue;
      const int q = qy * p.width + qx;
      if (b.costs[q] < best) {
        best = b.costs[q];
        at = q;
      }
    }
    if (at >= 0) std::copy_n(b.hypotheses + 4 * static_cast<size_t>(at), 4, cand[count++]);
  }

  // Planes copied from one pixel to the next arrive several times: an equal
  // candidate takes the costs already computed.
  float matrix[kMaxCandidates][kMaxSources];
  for (int c = 0; c < count; ++c) {
    int same = -1;
    for (int e = 0; e < c && same < 0; ++e) {
      if (std::equal(cand[c], cand[c] + 4, cand[e])) same = e;
    }
    for (int k = 0; k < p.sources; ++k) {
      matrix[c][k] = same >= 0 ? matrix[same][k] : ViewCost(b, p, win, k + 1, cand[c], cand[c][3], x, y);
    }
  }

  // View selection over the candidates.
  float weights[kMaxSources];
  const float good = p.goodCost * std::exp(-static_cast<float>(t * t) / p.goodDecay);
  for (int k = 0; k < p.sources; ++k) {
    int goods = 0, bads = 0;
    float sum = 0;
    for (int c = 0; c < count; ++c) {
      const float v = matrix[c][k];
      if (v < good) {
        ++goods;
        sum += std::exp(-v * v / (2 * p.viewSigma * p.viewSigma));
      } else if (v > p.badCost) {
        ++bads;
      }
    }
    weights[k] = (goods > p.minGood && bads < p.maxBad) ? sum / static_cast<float>(goods) : 0.0f;
  }

  int chosen = 0;
  float bestCost = Aggregate(matrix[0], weights, p.sources);
  for (int c = 1; c < count; ++c) {
    const float v = Aggregate(matrix[c], weights, p.sources);
    if (v < bestCost) {
      bestCost = v;
      chosen = c;
    }
  }
  float n[3] = {cand[chosen][0], cand[chosen][1], cand[chosen][2]};
  float d = cand[chosen][3];

  // Refinement: six random trials around the best plane.
  const float scale = std::max(0.5f * std::exp(-static_cast<float>(t) / 2.0f), 0.01f);
  float costs[kMaxSources];
  for (int trial = 0; trial < 6; ++trial) {
    float tn[3] = {n[0], n[1], n[2]};
    float td = d;
    switch (trial) {
      case 0: td = RandomDepth(p, s); break;
      case 1: RandomNormal(ray, s, tn); break;
      case 2:
        td = RandomDepth(p, s);
        RandomNormal(ray, s, tn);
        break;
      case 3: td = NearDepth(p, scale, d, s); break;
      case 4: PerturbNormal(ray, scale, s, tn); break;
      default:
        td = NearDepth(p, scale, d, s);
        PerturbNormal(ray, 0.2f * scale, s, tn);
        break;
    }
    for (int k = 0; k < p.sources; ++k) costs[k] = ViewCost(b, p, win, k + 1, tn, td, x, y);
    const float v = Aggregate(costs, weights, p.sources);
    if (v < bestCost) {
      bestCost = v;
      std::copy_n(tn, 3, n);
      d = td;
    }
  }
  float* h = b.hypotheses + 4 * static_cast<size_t>(pixel);
  h[0] = n[0];
  h[1] = n[1];
  h[2] = n[2];
  h[3] = d;
  b.costs[pixel] = bestCost;
}

void PmFinishPixel(const PmBuffers& b, const PmParams& p, float maxCost, float supportCost, float* outDepth,
                   uint8_t* outSupport, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const size_t pixel = static_cast<size_t>(y) * p.width + x;
  const Window win = WindowAt(b, p, x, y);
  outDepth[pixel] = 0;
  outSupport[pixel] = 0;
  const float* h = b.hypotheses + 4 * pixel;
  if (!(h[3] > 0) || !(b.costs[pixel] < maxCost) || std::sqrt(win.vR) < p.minStd) return;
  int support = 0;
  for (int k = 1; k <= p.sources; ++k) support += PhotoCost(b, win, k, h, h[3], x, y) < supportCost;
  outDepth[pixel] = h[3];
  outSupport[pixel] = static_cast<uint8_t>(support);
}

bool RunPmKernelsOnCpu(const std::vector<PmCamera>& viewsIn, const std::vector<PmImage>& images, float depthMin,
                       float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                       PmResult& result, std::string* message, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  auto fail = [&](const std::string& text) {
    if (message) *message = text;
    return false;
  };
  const size_t n = viewsIn.size();
  if (n < 2 || n > kMaxSources + 1 || images.size() != n) return fail("PatchMatch: 1 to 12 source views");
  if (!(depthMin > 0) || !(depthMax > depthMin)) return fail("PatchMatch: no valid depth range");
  std::vector<PmCamera> views = viewsIn;
  size_t pixels = 0, depthValues = 0;
  for (size_t i = 0; i < n; ++i) {
    const PmImage& im = images[i];
    if (im.width <= 0 || im.height <= 0 || !im.grey || static_cast<float>(im.width) != views[i].width ||
        static_cast<float>(im.height) != views[i].height) {
      return fail("PatchMatch: a view's image does not match its camera");
    }
    views[i].pixelOffset = static_cast<int32_t>(pixels);
    views[i].depthOffset = -1;
    if (geometric && i >= 1 && im.depth) {
      views[i].depthOffset = static_cast<int32_t>(depthValues);
      depthValues += static_cast<size_t>(im.width) * im.height;
    }
    pixels += static_cast<size_t>(im.width) * im.height;
    if (pixels > 0x7FFFFFFF) return fail("PatchMatch: the views are too large");
  }
  std::vector<float> grey(pixels);
  std::vector<float> depths(std::max<size_t>(depthValues, 1), 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const PmImage& im = images[i];
    const size_t count = static_cast<size_t>(im.width) * im.height;
    std::transform(im.grey, im.grey + count, grey.begin() + views[i].pixelOffset,
                   [](uint8_t g) { return static_cast<float>(g); });
    if (views[i].depthOffset >= 0) std::copy_n(im.depth, count, depths.begin() + views[i].depthOffset);
  }
  const int W = images[0].width, H = images[0].height;
  const size_t area = static_cast<size_t>(W) * H;
  std::vector<float> hypotheses(4 * area, 0.0f), costs(area, kWorst);
  int initialFlag = 0;
  if (initial && initial->size() == 4 * area) {
    hypotheses = *initial;
    initialFlag = 1;
  }
  PmParams p;
  p.width = W;
  p.height = H;
  p.sources = static_cast<int32_t>(n - 1);
  p.depthMin = depthMin;
  p.depthMax = depthMax;
  p.seed = pass.seed;
  p.geometricWeight = geometric ? pass.geometricWeight : 0.0f;
  p.maxReprojection = pass.maxReprojection;
  p.goodCost = pass.goodCost;
  p.badCost = pass.badCost;
  p.goodDecay = pass.goodDecay;
  p.viewSigma = pass.viewSigma;
  p.minGood = pass.minGood;
  p.maxBad = pass.maxBad;
  p.minStd = pass.minStd;
  const PmBuffers buffers{grey.data(), views.data(), depths.data(), hypotheses.data(), costs.data()};
  const unsigned workers = base::ResolveThreadCount(threads);

  base::ParallelFor(static_cast<size_t>(H), workers, [&](size_t y) {
    for (int x = 0; x < W; ++x) PmInitPixel(buffers, p, initialFlag, x, static_cast<int>(y));
  });
  const int iterations = geometric ? pass.geometricIterations : pass.iterations;
  const int first = geometric ? pass.iterations : 0;
  for (int it = 0; it < iterations; ++it) {
    for (int parity = 0; parity < 2; ++parity) {
      PmParams q = p;
      q.iteration = first + it;
      q.parity = parity;
      base::ParallelFor(static_cast<size_t>(H), workers, [&](size_t y) {
        const int row = static_cast<int>(y);
        for (int x = (row + parity) & 1; x < W; x += 2) PmIteratePixel(buffers, q, x, row);
      });
    }
  }
  result.depth.assign(area, 0.0f);
  result.supportCount.assign(area, 0);
  const float maxCost = pass.maxCost + (geometric ? pass.geometricWeight : 0.0f);
  base::ParallelFor(static_cast<size_t>(H), workers, [&](size_t y) {
    for (int x = 0; x < W; ++x) {
      PmFinishPixel(buffers, p, maxCost, pass.supportCost, result.depth.data(), result.supportCount.data(), x,
                    static_cast<int>(y));
    }
  });
  result.hypothesisDepth.resize(area);
  result.normals.resize(3 * area);
  for (size_t i = 0; i < area; ++i) {
    std::copy_n(&hypotheses[4 * i], 3, &result.normals[3 * i]);
    result.hypothesisDepth[i] = hypotheses[4 * i + 3];
  }
  result.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace lumetra::dense
