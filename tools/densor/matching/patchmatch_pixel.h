#pragma once
// The per-pixel work of the three PatchMatch kernels (patchmatch_kernels.cu),
// written once for the graphics card and the processor: the view records, the
// parameter block, and what one thread of pm_init, pm_iterate and pm_finish
// computes for its pixel. All arithmetic is 32-bit floating point.
//
// Camera coordinates: x right, y down, z along the view. A view record maps a
// point X of the reference camera to R X + t in its own camera; its pixel
// (u, v), integral at pixel centres, lies on the ray
// y' = (v - cy) / fy, x' = (u - cx - skew y') / fx, z' = 1.
#include <math.h>

#include <cstddef>
#include <cstdint>

#include "tools/densor/device_code.h"

namespace lumetra::dense {

struct PmCamera {
  float fx = 0, fy = 0, cx = 0, cy = 0, skew = 0;
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
  float t[3] = {0, 0, 0};
  float width = 0, height = 0;
  int32_t pixelOffset = 0;
  int32_t depthOffset = -1;
  uint8_t reserved[12] = {};
};
static_assert(sizeof(PmCamera) == 96, "the view record is read by offset");

struct PmParams {
  int32_t width = 0, height = 0, sources = 0, parity = 0, iteration = 0;
  float depthMin = 0, depthMax = 0;
  uint32_t seed = 0;
  float geometricWeight = 0, maxReprojection = 3.0f, goodCost = 0.8f, badCost = 1.2f, goodDecay = 90.0f,
        viewSigma = 0.3f;
  int32_t minGood = 2, maxBad = 3;
  float minStd = 2.0f;
  int32_t row0 = 0;
};
static_assert(sizeof(PmParams) == 72, "the parameter block is passed by value");

// The kernels' entry names and arguments: 'p' a device pointer, 'i' a 32-bit
// integer, 'f' a 32-bit float, 'P' the parameter block by value.
constexpr int kPmKernelCount = 3;
constexpr const char* kPmKernelNames[kPmKernelCount] = {"pm_init", "pm_iterate", "pm_finish"};
constexpr const char* kPmKernelArguments[kPmKernelCount] = {"pppppPi", "pppppP", "pppppppPff"};
// Threads per block, and rows per launch.
constexpr int kPmBlockThreads = 64;
constexpr int kPmBandRows = 128;

// The arrays the kernels work on (one reference image).
struct PmBuffers {
  const float* grey = nullptr;
  const PmCamera* views = nullptr;
  const float* depths = nullptr;
  float* hypotheses = nullptr;  // 4 per reference pixel
  float* costs = nullptr;
};

namespace pm {

constexpr int kSamples = 36;
constexpr int kMaxSources = 12;
constexpr int kMaxCandidates = 9;
constexpr float kWorst = 2.0f;

// Window sample i: offsets in {-5, -3, -1, 1, 3, 5}, row by row.
LUMETRA_HD int SampleDx(int i) { return -5 + 2 * (i % 6); }
LUMETRA_HD int SampleDy(int i) { return -5 + 2 * (i / 6); }

// The eight propagation regions, in scanning order: near ones (7 positions)
// and far ones (11 positions every second pixel from 3 to 23).
LUMETRA_HD int RegionSize(int r) { return r % 2 == 0 ? 7 : 11; }
LUMETRA_HD void RegionPosition(int r, int i, int& dx, int& dy) {
  if (r % 2 == 1) {
    const int k = 3 + 2 * i;
    const int dirs[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    dx = dirs[r / 2][0] * k;
    dy = dirs[r / 2][1] * k;
    return;
  }
  // Near: (a, b) = (0, 1), (-1, 2), (1, 2), (-2, 3), (2, 3), ... along the
  // region's axis; each region orders the sideways sign its own way.
  const int k = (i + 1) / 2, odd = i % 2;
  switch (r / 2) {
    case 0: dx = i == 0 ? 0 : (odd ? -k : k); dy = -(k + 1); break;
    case 1: dx = i == 0 ? 0 : (odd ? k : -k); dy = k + 1; break;
    case 2: dx = -(k + 1); dy = i == 0 ? 0 : (odd ? k : -k); break;
    default: dx = k + 1; dy = i == 0 ? 0 : (odd ? -k : k); break;
  }
}

struct Window {
  float g[kSamples];
  float w[kSamples];
  float W = 0, mR = 0, vR = 0;
};

LUMETRA_HD float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

LUMETRA_HD void RayOf(const PmCamera& c, float x, float y, float r[3]) {
  r[1] = (y - c.cy) / c.fy;
  r[0] = (x - c.cx - c.skew * r[1]) / c.fx;
  r[2] = 1.0f;
}

LUMETRA_HD Window WindowAt(const PmBuffers& b, const PmParams& p, int x, int y) {
  Window win;
  const float* grey = b.grey + b.views[0].pixelOffset;
  const float g0 = grey[size_t(y) * p.width + x];
  float sw = 0, swg = 0, swgg = 0;
  for (int i = 0; i < kSamples; ++i) {
    const int qx = dev::Clamp(x + SampleDx(i), 0, p.width - 1);
    const int qy = dev::Clamp(y + SampleDy(i), 0, p.height - 1);
    const float g = grey[size_t(qy) * p.width + qx];
    const float spatial = sqrtf(float(SampleDx(i) * SampleDx(i) + SampleDy(i) * SampleDy(i))) / 6.0f;
    const float w = expf(-fabsf(g - g0) / 3.0f - spatial);
    win.g[i] = g;
    win.w[i] = w;
    sw += w;
    swg += w * g;
    swgg += w * g * g;
  }
  win.W = sw;
  win.mR = swg / sw;
  win.vR = dev::Max(swgg / sw - win.mR * win.mR, 0.0f);
  return win;
}

LUMETRA_HD float Bilinear(const float* grey, int width, float u, float v) {
  const int iu = int(u);
  const int iv = int(v);
  const float fu = u - float(iu);
  const float fv = v - float(iv);
  const float* row = grey + size_t(iv) * width + iu;
  const float top = row[0] + fu * (row[1] - row[0]);
  const float bottom = row[width] + fu * (row[width + 1] - row[width]);
  return top + fv * (bottom - top);
}

// Photometric cost of view k (1 .. sources) for the plane (n, d) at (x, y).
LUMETRA_HD float PhotoCost(const PmBuffers& b, const Window& win, int k, const float n[3], float d, int x, int y) {
  const PmCamera& ref = b.views[0];
  const PmCamera& v = b.views[k];
  float rp[3];
  RayOf(ref, float(x), float(y), rp);
  const float a = d * Dot(n, rp);
  if (fabsf(a) <= 1e-9f) return kWorst;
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
  const int vw = int(v.width);
  const float umax = v.width - 1.001f, vmax = v.height - 1.001f;
  // Rays of the window samples are affine in the offsets: r_q = r_p + dx ex + dy ey.
  const float ex0 = 1.0f / ref.fx, ey0 = -ref.skew / (ref.fx * ref.fy), ey1 = 1.0f / ref.fy;
  const float signA = a > 0 ? 1.0f : -1.0f;
  // Where window sample i lands in view k: false behind the plane, behind the
  // view or outside its image.
  auto land = [&](int i, float& u, float& vv) {
    const float ddx = float(SampleDx(i)), ddy = float(SampleDy(i));
    const float rq0 = rp[0] + ddx * ex0 + ddy * ey0, rq1 = rp[1] + ddy * ey1;
    const float side = (n[0] * rq0 + n[1] * rq1 + n[2]) * signA;
    const float hz = G[6] * rq0 + G[7] * rq1 + G[8];
    const float inv = 1.0f / hz;
    u = (G[0] * rq0 + G[1] * rq1 + G[2]) * inv;
    vv = (G[3] * rq0 + G[4] * rq1 + G[5]) * inv;
    return !(side <= 0) && !(hz <= 0) && u >= 0 && vv >= 0 && u <= umax && vv <= vmax;
  };
  float ss = 0, sss = 0, ssg = 0;
  auto add = [&](int i, float u, float vv) {
    const float s = Bilinear(grey, vw, u, vv);
    const float w = win.w[i];
    ss += w * s;
    sss += w * s * s;
    ssg += w * s * win.g[i];
  };
#if defined(__CUDA_ARCH__)
  // A thread of the card stops at the first sample that fails, in registers.
  for (int i = 0; i < kSamples; ++i) {
    float u = 0, vv = 0;
    if (!land(i, u, vv)) return kWorst;
    add(i, u, vv);
  }
#else
  // The processor places all samples first, without a branch, so that it
  // computes several at once, then reads the view.
  float us[kSamples], vs[kSamples];
  bool inside = true;
  for (int i = 0; i < kSamples; ++i) inside &= land(i, us[i], vs[i]);
  if (!inside) return kWorst;
  for (int i = 0; i < kSamples; ++i) add(i, us[i], vs[i]);
#endif
  const float mS = ss / win.W;
  const float vS = sss / win.W - mS * mS;
  const float cov = ssg / win.W - mS * win.mR;
  if (win.vR <= 1e-4f || vS <= 1e-4f) return kWorst;
  const float ncc = cov / sqrtf(win.vR * vS);
  return dev::Clamp(1.0f - ncc, 0.0f, kWorst);
}

// Reprojection error through view k's depths of an earlier pass.
LUMETRA_HD float GeometricError(const PmBuffers& b, const PmParams& p, int k, float d, int x, int y) {
  const PmCamera& ref = b.views[0];
  const PmCamera& v = b.views[k];
  const float cap = p.maxReprojection;
  if (v.depthOffset < 0 || !b.depths) return cap;
  float X[3];
  RayOf(ref, float(x), float(y), X);
  for (float& c : X) c *= d;
  float Y[3];
  for (int r = 0; r < 3; ++r) Y[r] = Dot(v.R + 3 * r, X) + v.t[r];
  if (Y[2] <= 0) return cap;
  const float u = v.cx + (v.fx * Y[0] + v.skew * Y[1]) / Y[2];
  const float vv = v.cy + v.fy * Y[1] / Y[2];
  if (!(fabsf(u) < 1e8f && fabsf(vv) < 1e8f)) return cap;
  const int iu = int(u + 0.5f);
  const int iv = int(vv + 0.5f);
  if (iu < 0 || iv < 0 || iu >= int(v.width) || iv >= int(v.height)) return cap;
  const float D = b.depths[v.depthOffset + size_t(iv) * int(v.width) + iu];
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
  return dev::Min(sqrtf((ub - x) * (ub - x) + (vb - y) * (vb - y)), cap);
}

LUMETRA_HD float ViewCost(const PmBuffers& b, const PmParams& p, const Window& win, int k, const float n[3], float d,
                          int x, int y) {
  float c = PhotoCost(b, win, k, n, d, x, y);
  if (p.geometricWeight > 0) c += p.geometricWeight * GeometricError(b, p, k, d, x, y);
  return c;
}

LUMETRA_HD float Aggregate(const float* costs, const float* weights, int sources) {
  float sw = 0, swc = 0;
  for (int k = 0; k < sources; ++k) {
    sw += weights[k];
    swc += weights[k] * costs[k];
  }
  if (sw > 0) return swc / sw;
  // The three smallest costs, which the geometric term may raise above the
  // worst photometric cost; places no view fills count as the worst.
  const float kNone = 1e30f;
  float best[3] = {kNone, kNone, kNone};
  for (int k = 0; k < sources; ++k) {
    float c = costs[k];
    for (float& s : best) {
      if (c < s) {
        const float t = s;
        s = c;
        c = t;
      }
    }
  }
  for (float& s : best) {
    if (!(s < kNone)) s = kWorst;
  }
  return (best[0] + best[1] + best[2]) / 3.0f;
}

LUMETRA_HD uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

LUMETRA_HD float Draw(uint32_t& state) {
  state = Hash(state + 0x9E3779B9u);
  return float(state >> 8) * (1.0f / 16777216.0f);
}

LUMETRA_HD float RandomDepth(const PmParams& p, uint32_t& s) {
  const float u = Draw(s);
  return 1.0f / (u * (1.0f / p.depthMin - 1.0f / p.depthMax) + 1.0f / p.depthMax);
}

LUMETRA_HD void Normalise(float n[3]) {
  const float l = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + 1e-12f);
  for (int c = 0; c < 3; ++c) n[c] /= l;
}

LUMETRA_HD void RandomNormal(const float ray[3], uint32_t& s, float n[3]) {
  for (int c = 0; c < 3; ++c) n[c] = 2.0f * Draw(s) - 1.0f;
  if (Dot(n, ray) > 0) {
    for (int c = 0; c < 3; ++c) n[c] = -n[c];
  }
  Normalise(n);
}

LUMETRA_HD void PerturbNormal(const float ray[3], float amplitude, uint32_t& s, float n[3]) {
  float m[3];
  for (int c = 0; c < 3; ++c) m[c] = n[c] + amplitude * (2.0f * Draw(s) - 1.0f);
  if (Dot(m, ray) > 0) {
    for (int c = 0; c < 3; ++c) m[c] = n[c];
  }
  Normalise(m);
  for (int c = 0; c < 3; ++c) n[c] = m[c];
}

LUMETRA_HD float NearDepth(const PmParams& p, float scale, float d, uint32_t& s) {
  const float lo = dev::Max(p.depthMin, (1.0f - 0.2f * scale) * d);
  const float hi = dev::Min(p.depthMax, (1.0f + 0.2f * scale) * d);
  return lo + Draw(s) * (hi - lo);
}

LUMETRA_HD void Copy4(const float* from, float* to) {
  for (int i = 0; i < 4; ++i) to[i] = from[i];
}

LUMETRA_HD bool Same4(const float* a, const float* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

}  // namespace pm

// pm_init for one pixel; pixels outside the reference are ignored.
LUMETRA_HD void PmInitPixel(const PmBuffers& b, const PmParams& p, int initial, int x, int y) {
  using namespace pm;
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const uint32_t pixel = uint32_t(y) * uint32_t(p.width) + uint32_t(x);
  const Window win = WindowAt(b, p, x, y);
  float* h = b.hypotheses + 4 * size_t(pixel);
  float n[3] = {h[0], h[1], h[2]};
  float d = h[3];
  if (!(initial && d > 0)) {
    uint32_t s = Hash((pixel * 0x9E3779B1u) ^ p.seed);
    float ray[3];
    RayOf(b.views[0], float(x), float(y), ray);
    d = RandomDepth(p, s);
    RandomNormal(ray, s, n);
  }
  float costs[kMaxSources];
  float zero[kMaxSources];
  for (int k = 0; k < p.sources; ++k) {
    costs[k] = ViewCost(b, p, win, k + 1, n, d, x, y);
    zero[k] = 0;
  }
  h[0] = n[0];
  h[1] = n[1];
  h[2] = n[2];
  h[3] = d;
  b.costs[pixel] = Aggregate(costs, zero, p.sources);
}

// pm_iterate for one pixel, which must have the colour ((x + y) mod 2 == parity).
LUMETRA_HD void PmIteratePixel(const PmBuffers& b, const PmParams& p, int x, int y) {
  using namespace pm;
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const int t = p.iteration;
  const uint32_t pixel = uint32_t(y) * uint32_t(p.width) + uint32_t(x);
  uint32_t s = Hash((uint32_t(t) * 0x85EBCA6Bu) ^ p.seed ^ (pixel * 0x9E3779B1u));
  const Window win = WindowAt(b, p, x, y);
  float ray[3];
  RayOf(b.views[0], float(x), float(y), ray);

  // Candidates: the own hypothesis and the cheapest of every region.
  float cand[kMaxCandidates][4];
  int count = 1;
  Copy4(b.hypotheses + 4 * size_t(pixel), cand[0]);
  for (int r = 0; r < 8; ++r) {
    float best = 1e30f;
    int at = -1;
    for (int i = 0; i < RegionSize(r); ++i) {
      int dx = 0, dy = 0;
      RegionPosition(r, i, dx, dy);
      const int qx = x + dx, qy = y + dy;
      if (qx < 0 || qy < 0 || qx >= p.width || qy >= p.height) continue;
      const int q = qy * p.width + qx;
      if (b.costs[q] < best) {
        best = b.costs[q];
        at = q;
      }
    }
    if (at >= 0) Copy4(b.hypotheses + 4 * size_t(at), cand[count++]);
  }

  // Planes copied from one pixel to the next arrive several times: an equal
  // candidate takes the costs already computed.
  float matrix[kMaxCandidates][kMaxSources];
  for (int c = 0; c < count; ++c) {
    int same = -1;
    for (int e = 0; e < c && same < 0; ++e) {
      if (Same4(cand[c], cand[e])) same = e;
    }
    for (int k = 0; k < p.sources; ++k) {
      matrix[c][k] = same >= 0 ? matrix[same][k] : ViewCost(b, p, win, k + 1, cand[c], cand[c][3], x, y);
    }
  }

  // View selection over the candidates.
  float weights[kMaxSources];
  const float good = p.goodCost * expf(-float(t * t) / p.goodDecay);
  for (int k = 0; k < p.sources; ++k) {
    int goods = 0, bads = 0;
    float sum = 0;
    for (int c = 0; c < count; ++c) {
      const float v = matrix[c][k];
      if (v < good) {
        ++goods;
        sum += expf(-v * v / (2 * p.viewSigma * p.viewSigma));
      } else if (v > p.badCost) {
        ++bads;
      }
    }
    weights[k] = (goods > p.minGood && bads < p.maxBad) ? sum / float(goods) : 0.0f;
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
  const float scale = dev::Max(0.5f * expf(-float(t) / 2.0f), 0.01f);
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
      n[0] = tn[0];
      n[1] = tn[1];
      n[2] = tn[2];
      d = td;
    }
  }
  float* h = b.hypotheses + 4 * size_t(pixel);
  h[0] = n[0];
  h[1] = n[1];
  h[2] = n[2];
  h[3] = d;
  b.costs[pixel] = bestCost;
}

// pm_finish for one pixel: its depth and support count, or 0 and 0.
LUMETRA_HD void PmFinishPixel(const PmBuffers& b, const PmParams& p, float maxCost, float supportCost,
                              float* outDepth, uint8_t* outSupport, int x, int y) {
  using namespace pm;
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const size_t pixel = size_t(y) * p.width + x;
  const Window win = WindowAt(b, p, x, y);
  outDepth[pixel] = 0;
  outSupport[pixel] = 0;
  const float* h = b.hypotheses + 4 * pixel;
  if (!(h[3] > 0) || !(b.costs[pixel] < maxCost) || sqrtf(win.vR) < p.minStd) return;
  int support = 0;
  for (int k = 1; k <= p.sources; ++k) support += PhotoCost(b, win, k, h, h[3], x, y) < supportCost;
  outDepth[pixel] = h[3];
  outSupport[pixel] = uint8_t(support);
}

// The pixel of thread `thread` (block x index x 64 + thread index) in a launch
// of pm_iterate on block row `blockRow`: column 2 k + ((y + parity) mod 2).
LUMETRA_HD void PmIterateThreadPixel(int thread, int blockRow, int row0, int parity, int& x, int& y) {
  y = row0 + blockRow;
  x = 2 * thread + ((y + parity) & 1);
}

}  // namespace lumetra::dense
