/*
 * Raises the agreement between photos by shifting mesh vertices in small steps. RefineSurface
 * drives the loop: for each pyramid level it loads the views, and in each iteration it recomputes
 * normals, renders the views, gathers a gradient per vertex, steps and smooths.
 * AccumulateZnccGradient spreads the views over workers, and CompareView does the work for one
 * reference view against its partners, using BoxSum for every window sum. Partners are chosen
 * once, after the first rendering, and are then kept by view index for all levels. Positions live
 * in the refinement frame until the end, when the caller's mesh is written.
 */
#include "tools/densor/solid/photo_refine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "base/parallel_for.h"

namespace lumetra::dense {

using base::Vec3;

// Two passes of running sums, rows first and then columns, so the cost per pixel does not grow
// with r. The output is zeroed before the input is read, so out must not be the same vector as
// image. An image shorter than width x height gives all zeros.
void BoxSum(const std::vector<float>& image, int width, int height, int r, std::vector<float>& out) {
  const size_t w = static_cast<size_t>(std::max(0, width)), h = static_cast<size_t>(std::max(0, height));
  out.assign(w * h, 0.0f);
  if (w == 0 || h == 0 || image.size() < w * h) return;
  r = std::max(0, r);
  const long lw = static_cast<long>(w), lh = static_cast<long>(h);
  // Along a row the window drops the sample r + 1 back and takes the one r
  // ahead; the stretches where either is outside the row run without tests.
  // Four rows go side by side, their running sums independent of each other.
  std::vector<float> rows(w * h);
  // With w = 10 and r = 2, dropFrom is 3 and takeTo is 8: x = 1..2 only takes, 3..7 drops and
  // takes, 8..9 only drops. With w = 4 and r = 3 they are 4 and 1, so the window covers the whole
  // row at every x and the sum never changes.
  const long dropFrom = std::min(lw, static_cast<long>(r) + 1), takeTo = std::max(1L, lw - r);
  const long a = std::min(dropFrom, takeTo), b = std::max(dropFrom, takeTo);
  const auto rowSums = [&]<size_t kRows>(size_t y) {
    const float* in[kRows];
    float* o[kRows];
    // The sums run in double because each value is added and later subtracted again; in float the
    // rounding left behind would build up along the row.
    double sum[kRows];
    for (size_t j = 0; j < kRows; ++j) {
      in[j] = image.data() + (y + j) * w;
      o[j] = rows.data() + (y + j) * w;
      sum[j] = 0;
      for (long c = -r; c <= r; ++c)
        if (c >= 0 && c < lw) sum[j] += in[j][c];
      o[j][0] = static_cast<float>(sum[j]);
    }
    const auto stretch = [&]<bool kDrop, bool kTake>(long from, long to) {
      for (long x = from; x < to; ++x) {
        for (size_t j = 0; j < kRows; ++j) {
          if constexpr (kDrop) sum[j] -= in[j][x - r - 1];
          if constexpr (kTake) sum[j] += in[j][x + r];
          o[j][x] = static_cast<float>(sum[j]);
        }
      }
    };
    // x below dropFrom drops nothing, x from takeTo on takes nothing.
    stretch.template operator()<false, true>(1, a);
    if (dropFrom <= takeTo)
      stretch.template operator()<true, true>(std::max(1L, a), b);
    else
      stretch.template operator()<false, false>(std::max(1L, a), b);
    stretch.template operator()<true, false>(std::max(1L, b), lw);
  };
  size_t y = 0;
  // With h = 10 this takes rows 0-3 and 4-7, and the loop below takes 8 and 9 singly.
  for (; y + 4 <= h; y += 4) rowSums.template operator()<4>(y);
  for (; y < h; ++y) rowSums.template operator()<1>(y);
  // The columns' running sums advance a row at a time, so the rows are read
  // in memory order; each column drops and takes its values as it would alone.
  std::vector<double> sums(w, 0.0);
  // The window of row 0, clipped to the rows that exist; every later row is derived from it.
  for (long c = -r; c <= r; ++c) {
    if (c < 0 || c >= lh) continue;
    const float* in = rows.data() + static_cast<size_t>(c) * w;
    for (size_t x = 0; x < w; ++x) sums[x] += in[x];
  }
  for (size_t x = 0; x < w; ++x) out[x] = static_cast<float>(sums[x]);
  for (long y = 1; y < lh; ++y) {
    // Row y loses row y - r - 1 and gains row y + r; a null pointer below stands for a row outside
    // the image, which counts 0.
    const long leave = y - r - 1, enter = y + r;
    const float* drop = leave >= 0 ? rows.data() + static_cast<size_t>(leave) * w : nullptr;
    const float* take = enter < lh ? rows.data() + static_cast<size_t>(enter) * w : nullptr;
    float* o = out.data() + static_cast<size_t>(y) * w;
    if (drop && take) {
      for (size_t x = 0; x < w; ++x) {
        double v = sums[x];
        v -= drop[x];
        v += take[x];
        sums[x] = v;
        o[x] = static_cast<float>(v);
      }
    } else if (drop) {
      for (size_t x = 0; x < w; ++x) o[x] = static_cast<float>(sums[x] -= drop[x]);
    } else if (take) {
      for (size_t x = 0; x < w; ++x) o[x] = static_cast<float>(sums[x] += take[x]);
    } else {
      // Neither row exists when the window already spans the full height, so the previous sums
      // hold.
      for (size_t x = 0; x < w; ++x) o[x] = static_cast<float>(sums[x]);
    }
  }
}

namespace {

// Scratch of one gradient worker, sized to the largest reference view.
struct ZnccScratch {
  std::vector<float> depth;
  std::vector<std::int32_t> ids;
  std::vector<Vec3> points;
  // Per pixel of the reference view: its grey value, the partner's sample, 1 where both are valid,
  // and the sample's derivative for a move of the surface along its normal.
  std::vector<float> A, B, M, G;
  std::vector<float> ma, mb, maa, mbb, mab;
  std::vector<float> sn, sa, sb, saa, sbb, sab;
  std::vector<float> salpha, sbeta, sgamma, skappa;
};

// Derives the gradient in two rounds of box sums. The first gives each window's means, variances
// and correlation; the second collects, for each pixel, the coefficients of all windows that
// contain it. That yields the exact derivative with respect to each partner sample without
// visiting windows pixel by pixel. Results are added to acc, whose arrays must already hold one
// entry per vertex.
void CompareView(const std::vector<RefineView>& views, size_t i, const std::vector<std::int32_t>& partners,
                 const std::vector<Vec3>& positions, const Triangles& triangles, const std::vector<Vec3>& normals,
                 int r, ZnccScratch& s, ZnccAccumulator& acc) {
  const RefineView& ref = views[i];
  const int W = ref.width, H = ref.height;
  const size_t count = static_cast<size_t>(W) * static_cast<size_t>(H);
  RasterizeMesh(ref, 1.0, W, H, positions, triangles, s.depth, &s.ids);
  const Vec3 r0 = ref.Row(0), r1 = ref.Row(1), r2 = ref.Row(2);
  s.points.resize(count);
  for (size_t k = 0; k < count; ++k) {
    // Pixels without a triangle keep whatever an earlier view left in points, so every later use
    // must test the id or the mask first.
    if (s.ids[k] < 0) continue;
    const double row = static_cast<double>(k / static_cast<size_t>(W));
    const double col = static_cast<double>(k % static_cast<size_t>(W));
    const double yn = (row - ref.cy) / ref.fy;
    // Inverts the projection used below for the partner: the skew term depends on yn, so yn has to
    // be solved first. Whole numbers are pixel centres.
    const double xn = (col - ref.cx - ref.skew * yn) / ref.fx;
    const double z = s.depth[k];
    s.points[k] = ref.centre + (xn * z) * r0 + (yn * z) * r1 + z * r2;
  }
  // Three quarters of the window must be valid. For r = 2 that is 18.75 of 25 pixels, so 19 are
  // needed: a window centred on the image's border has at most 15 and drops out, one centred a
  // pixel further in can reach 20.
  const double need = 0.75 * (2 * r + 1) * (2 * r + 1);
  for (std::int32_t pj : partners) {
    if (pj < 0 || static_cast<size_t>(pj) >= views.size()) continue;
    const RefineView& p = views[static_cast<size_t>(pj)];
    if (p.width <= 0) continue;
    s.A.assign(count, 0.0f);
    s.B.assign(count, 0.0f);
    s.M.assign(count, 0.0f);
    s.G.assign(count, 0.0f);
    const Vec3 q0 = p.Row(0), q1 = p.Row(1), q2 = p.Row(2);
    const bool halfReady =
        p.halfWidth > 0 && p.halfHeight > 0 &&
        p.halfDepth.size() >= static_cast<size_t>(p.halfWidth) * static_cast<size_t>(p.halfHeight);
    for (size_t k = 0; k < count; ++k) {
      const std::int32_t t = s.ids[k];
      if (t < 0) continue;
      const Vec3 X = s.points[k];
      const Vec3 d = X - p.centre;
      const double zj = Dot(q2, d);
      // Written as a negated comparison so that a NaN is rejected together with points behind the
      // camera.
      if (!(zj > 1e-6)) continue;
      const double a = Dot(q0, d), sy = Dot(q1, d);
      const double u = (p.fx * a + p.skew * sy) / zj + p.cx;
      const double v = p.fy * sy / zj + p.cy;
      // Seen by the partner: not more than about 1 % behind its surface.
      if (!halfReady) continue;
      // Two full-size pixels share one half-size pixel: u = 0 and u = 1 give 0, u = 2 gives 1.
      // Truncation also sends slightly negative u to 0; the test on u and v further down rejects
      // those.
      const double hxd = std::trunc((u + 0.5) * 0.5), hyd = std::trunc((v + 0.5) * 0.5);
      if (!(hxd >= 0 && hxd < p.halfWidth && hyd >= 0 && hyd < p.halfHeight)) continue;
      const size_t hk = static_cast<size_t>(hyd) * static_cast<size_t>(p.halfWidth) + static_cast<size_t>(hxd);
      // A point at depth 10 passes against a stored depth of 9.95, since 9.9 is not larger, but
      // fails against 9.8, where something else lies in front.
      if (!(zj * 0.99 <= p.halfDepth[hk])) continue;
      // The bilinear sample reads the next column and row too. With a width of 640, u stays below
      // 638.999, so the columns read are at most 638 and 639.
      if (!(u >= 0 && v >= 0 && u < p.width - 1.001 && v < p.height - 1.001)) continue;
      const Vec3 e = X - ref.centre;
      const Vec3& n = normals[static_cast<size_t>(t)];
      const double g = Dot(e, n);
      // g divides below; a viewing ray almost parallel to the triangle's plane would make the
      // derivative explode.
      if (!(std::abs(g) >= 1e-9 * Length(e))) continue;
      const int iu = static_cast<int>(u), iv = static_cast<int>(v);
      const double fu = u - iu, fv = v - iv;
      const size_t pw = static_cast<size_t>(p.width);
      const size_t at = static_cast<size_t>(iv) * pw + static_cast<size_t>(iu);
      const double I00 = p.grey[at], I01 = p.grey[at + 1], I10 = p.grey[at + pw], I11 = p.grey[at + pw + 1];
      s.B[k] = static_cast<float>(((1 - fu) * I00 + fu * I01) * (1 - fv) + ((1 - fu) * I10 + fu * I11) * fv);
      // The reference value is stored only where the partner has a sample, so both sides of a
      // window cover the same pixels.
      s.A[k] = ref.grey[k];
      s.M[k] = 1;
      // The sample's change when the triangle's plane moves along its normal.
      const double w = 1 / zj;
      const Vec3 dudX = (p.fx * w) * q0 + (p.skew * w) * q1 - ((p.skew * sy + p.fx * a) * w * w) * q2;
      const Vec3 dvdX = (p.fy * w) * q1 - (p.fy * sy * w * w) * q2;
      // When the plane moves by a small s along n, the point seen by the fixed reference pixel
      // slides along its ray from X to X + (s / g) e. Hence the reference value stays as it is and
      // only the partner's sample changes.
      const double du = Dot(dudX, e) / g, dv = Dot(dvdX, e) / g;
      const double dBdu = (I01 - I00) * (1 - fv) + (I11 - I10) * fv;
      const double dBdv = (I10 - I00) * (1 - fu) + (I11 - I01) * fu;
      s.G[k] = static_cast<float>(dBdu * du + dBdv * dv);
    }
    s.ma.resize(count);
    s.mb.resize(count);
    s.maa.resize(count);
    s.mbb.resize(count);
    s.mab.resize(count);
    for (size_t k = 0; k < count; ++k) {
      const float m = s.M[k], A = s.A[k], B = s.B[k];
      s.ma[k] = m * A;
      s.mb[k] = m * B;
      s.maa[k] = m * A * A;
      s.mbb[k] = m * B * B;
      s.mab[k] = m * A * B;
    }
    BoxSum(s.M, W, H, r, s.sn);
    BoxSum(s.ma, W, H, r, s.sa);
    BoxSum(s.mb, W, H, r, s.sb);
    BoxSum(s.maa, W, H, r, s.saa);
    BoxSum(s.mbb, W, H, r, s.sbb);
    BoxSum(s.mab, W, H, r, s.sab);
    // The products are summed; their storage takes the coefficients.
    std::vector<float>& alpha = s.ma;
    std::vector<float>& beta = s.mb;
    std::vector<float>& gamma = s.maa;
    std::vector<float>& kappa = s.mbb;
    // Windows skipped below must add nothing to the second round of sums; without the fill they
    // would add the old products.
    std::fill(alpha.begin(), alpha.end(), 0.0f);
    std::fill(beta.begin(), beta.end(), 0.0f);
    std::fill(gamma.begin(), gamma.end(), 0.0f);
    std::fill(kappa.begin(), kappa.end(), 0.0f);
    for (size_t k = 0; k < count; ++k) {
      const double N = s.sn[k];
      if (!(N >= need)) continue;
      const double mA = s.sa[k] / N, vA = s.saa[k] / N - mA * mA;
      // Windows with a standard deviation of 2 grey steps or less carry too little texture for a
      // correlation. The test also keeps zero, or a variance made negative by rounding, out of the
      // divisions and roots.
      if (!(vA > 4)) continue;
      const double mB = s.sb[k] / N, vB = s.sbb[k] / N - mB * mB;
      if (!(vB > 4)) continue;
      const double rho = (s.sab[k] / N - mA * mB) / (std::sqrt(vA) * std::sqrt(vB));
      // A window may be valid although its centre pixel is not. It still shapes the gradient of
      // its other pixels, but does not count in the reported mean.
      if (s.M[k] > 0) {
        acc.znccSum += rho;
        ++acc.znccCount;
      }
      // For one window, the derivative of rho by a sample B is a * (A - mA) - c * (B - mB).
      // Multiplied out, it needs four numbers per window that do not depend on the pixel, which is
      // why they can be box-summed.
      const double a = 1 / (std::sqrt(vA) * N * std::sqrt(vB));
      const double c = rho / (vB * N);
      alpha[k] = static_cast<float>(a);
      beta[k] = static_cast<float>(a * mA);
      gamma[k] = static_cast<float>(c);
      kappa[k] = static_cast<float>(c * mB);
    }
    // A pixel lies in exactly those windows whose centres are within r of it, so the same box sum
    // gathers their coefficients.
    BoxSum(alpha, W, H, r, s.salpha);
    BoxSum(beta, W, H, r, s.sbeta);
    BoxSum(gamma, W, H, r, s.sgamma);
    BoxSum(kappa, W, H, r, s.skappa);
    std::int32_t projected = -1;
    double pu[3] = {0, 0, 0}, pv[3] = {0, 0, 0}, m = 0;
    for (size_t k = 0; k < count; ++k) {
      if (!(s.M[k] > 0)) continue;
      // The summed derivative by the partner's sample times the sample's derivative along the
      // normal, negated: a positive h means that moving outwards along the normal lowers the
      // correlation.
      const double h = -static_cast<double>(s.G[k]) *
                       (s.A[k] * static_cast<double>(s.salpha[k]) - s.sbeta[k] - s.B[k] * static_cast<double>(s.sgamma[k]) +
                        s.skappa[k]);
      const auto& tri = triangles[static_cast<size_t>(s.ids[k])];
      // Neighbouring pixels mostly lie on the same triangle: its corners are
      // projected once for the run.
      if (s.ids[k] != projected) {
        projected = s.ids[k];
        for (int c = 0; c < 3; ++c) {
          const Vec3 d = positions[static_cast<size_t>(tri[c])] - ref.centre;
          const double z = Dot(r2, d);
          const double a = Dot(r0, d) / z, b = Dot(r1, d) / z;
          pu[c] = ref.fx * a + ref.skew * b + ref.cx;
          pv[c] = ref.fy * b + ref.cy;
        }
        m = (pv[1] - pv[2]) * (pu[0] - pu[2]) + (pv[0] - pv[2]) * (pu[2] - pu[1]);
      }
      // A triangle seen edge-on, or with no area, has no usable barycentric coordinates.
      if (std::abs(m) < 1e-12) continue;
      const double row = static_cast<double>(k / static_cast<size_t>(W));
      const double col = static_cast<double>(k % static_cast<size_t>(W));
      double b[3];
      // Barycentric coordinates in the image plane. For corners (0,0), (4,0), (0,4) and the pixel
      // (1,1), m is 16 and the weights are 0.5, 0.25 and 0.25.
      b[0] = ((row - pv[2]) * (pu[2] - pu[1]) + (col - pu[2]) * (pv[1] - pv[2])) / m;
      b[1] = ((col - pu[2]) * (pv[2] - pv[0]) + (row - pv[2]) * (pu[0] - pu[2])) / m;
      b[2] = 1 - b[0] - b[1];
      // Width of one pixel at this depth, ignoring the surface's slant: depth 20 with fx 1000
      // gives 0.02.
      const double size = s.depth[k] / ref.fx;
      for (int c = 0; c < 3; ++c) {
        const double wgt = std::clamp(b[c], 0.0, 1.0);
        const auto vtx = static_cast<size_t>(tri[c]);
        acc.gradient[vtx] += wgt * h;
        acc.weight[vtx] += wgt;
        acc.footprint[vtx] += wgt * size;
      }
    }
  }
}

}  // namespace

int RefineThreads(int requested) {
  // An explicit request is not capped. Otherwise 16 cores give 8 threads, 4 give 3 and 1 gives 1.
  if (requested >= 1) return requested;
  const int hardware = static_cast<int>(base::ResolveThreadCount(0));
  return std::min(8, std::max(1, hardware - 1));
}

void AccumulateZnccGradient(const std::vector<RefineView>& views, const std::vector<std::vector<std::int32_t>>& partners,
                            const std::vector<Vec3>& positions, const Triangles& triangles,
                            const std::vector<Vec3>& normals, int window, int threads, ZnccAccumulator& acc) {
  const size_t n = positions.size();
  // The views are summed in a fixed number of groups (view i in group i % G,
  // in view order), and the groups in group order, so the sums do not depend
  // on the thread count or on which thread took which group.
  constexpr size_t kGroups = 8;
  // With 10 views, group 0 takes views 0 and 8, group 1 takes 1 and 9, and the others one view
  // each.
  const size_t G = std::min(kGroups, views.size());
  std::vector<std::unique_ptr<ZnccScratch>> scratch(static_cast<size_t>(std::max(1, threads)));
  std::vector<ZnccAccumulator> own(G);
  // One char per group, not vector<bool>: workers write different entries at the same time, and
  // packed bits would share a byte.
  std::vector<char> used(G, 0);
  base::ParallelForWorker(G, static_cast<unsigned>(std::max(1, threads)), [&](size_t g, unsigned worker) {
    for (size_t i = g; i < views.size(); i += G) {
      if (views[i].width <= 0 || i >= partners.size() || partners[i].empty()) continue;
      if (!scratch[worker]) scratch[worker] = std::make_unique<ZnccScratch>();
      if (!used[g]) {
        used[g] = 1;
        own[g].gradient.assign(n, 0.0);
        own[g].weight.assign(n, 0.0);
        own[g].footprint.assign(n, 0.0);
      }
      CompareView(views, i, partners[i], positions, triangles, normals, std::max(0, window), *scratch[worker], own[g]);
    }
  });
  // resize keeps sums that acc already holds, so the pass adds to them.
  acc.gradient.resize(n, 0.0);
  acc.weight.resize(n, 0.0);
  acc.footprint.resize(n, 0.0);
  for (size_t g = 0; g < G; ++g) {
    if (!used[g]) continue;
    for (size_t v = 0; v < n; ++v) {
      acc.gradient[v] += own[g].gradient[v];
      acc.weight[v] += own[g].weight[v];
      acc.footprint[v] += own[g].footprint[v];
    }
    acc.znccSum += own[g].znccSum;
    acc.znccCount += own[g].znccCount;
    // Releases the group's vertex arrays as soon as they are merged.
    own[g] = ZnccAccumulator();
  }
}

// The choice is made per view and need not be mutual: i can take j while j, with better
// candidates, does not take i. Each direction counts separately in pairs.
std::vector<std::vector<std::int32_t>> ChooseRefinePartners(const std::vector<RefineView>& views, int maxPartners,
                                                            std::int32_t& pairs) {
  std::vector<std::vector<std::int32_t>> partners(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    const RefineView& vi = views[i];
    if (vi.width <= 0 || vi.visible.empty()) continue;
    std::vector<std::pair<std::int64_t, std::int32_t>> candidates;
    for (size_t j = 0; j < views.size(); ++j) {
      const RefineView& vj = views[j];
      // The visibility bits are compared word by word, so both sets must have the same length.
      if (j == i || vj.width <= 0 || vj.visible.size() != vi.visible.size()) continue;
      std::int64_t shared = 0;
      for (size_t w = 0; w < vi.visible.size(); ++w) shared += __builtin_popcountll(vi.visible[w] & vj.visible[w]);
      if (shared >= 200) candidates.emplace_back(shared, static_cast<std::int32_t>(j));
    }
    if (candidates.empty()) continue;
    // Pairs compare by shared count and then by index, so equal counts put the higher view index
    // first and the order is reproducible.
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    std::vector<float> depths;
    for (float d : vi.halfDepth)
      if (d < 1e29f) depths.push_back(d);
    if (depths.empty()) continue;
    // For an even count this is the upper of the two middle values; with 4 depths, the third
    // smallest.
    std::nth_element(depths.begin(), depths.begin() + static_cast<std::ptrdiff_t>(depths.size() / 2), depths.end());
    const double median = depths[depths.size() / 2];
    for (const auto& [shared, j] : candidates) {
      if (static_cast<std::int32_t>(partners[i].size()) >= maxPartners) break;
      const double baseline = Length(vi.centre - views[static_cast<size_t>(j)].centre);
      // At a median depth of 20, a baseline of 5 gives about 14 degrees and is taken; 1 gives 2.9
      // and 25 gives 51, and both are passed over in favour of the next candidate without using up
      // a place.
      const double angle = std::atan(baseline / median) * 180 / 3.14159265;
      if (angle >= 5 && angle <= 45) {
        partners[i].push_back(j);
        ++pairs;
      }
    }
  }
  return partners;
}

// All work happens on P, a copy in the refinement frame, so a cancelled run leaves the mesh as it
// was.
bool RefineSurface(SurfaceMesh& mesh, const double origin[3], const pg::PhotoBlock& block,
                   const std::vector<std::int32_t>& images, const RefineOptions& options, RefineReport* report,
                   const RefineLog& log, std::string* error, const RefineMeshFn& onMesh) {
  const auto start = std::chrono::steady_clock::now();
  if (mesh.vertices.empty() || images.size() < 2) {
    if (error) *error = "refinement: no mesh or fewer than 2 images";
    return false;
  }
  const RefineFrame frame(block.metricFrame, origin);
  const size_t n = mesh.vertices.size();
  std::vector<Vec3> P(n);
  for (size_t v = 0; v < n; ++v) P[v] = frame.FromMesh(mesh.vertices[v]);
  const std::vector<Vec3> P0 = P;
  const int T = RefineThreads(options.threads);
  // Triangles with a vertex out of range take no part.
  Triangles triangles;
  triangles.reserve(mesh.triangles.size());
  for (const auto& t : mesh.triangles) {
    bool ok = true;
    for (int c = 0; c < 3; ++c) ok = ok && t[c] >= 0 && static_cast<size_t>(t[c]) < n;
    // Vertex 0 exists, since an empty mesh was refused above. The collapsed triangle keeps the
    // indices aligned with mesh.triangles, while its zero area adds nothing to normals and its
    // equal corners add no neighbours.
    triangles.push_back(ok ? t : std::array<std::int32_t, 3>{0, 0, 0});
  }
  // 1-ring neighbours, each once, in first-seen order.
  std::vector<std::vector<std::int32_t>> ring(n);
  for (const auto& t : triangles) {
    for (int c = 0; c < 3; ++c) {
      auto& list = ring[static_cast<size_t>(t[c])];
      for (int o = 1; o < 3; ++o) {
        const std::int32_t other = t[(c + o) % 3];
        if (other != t[c] && std::find(list.begin(), list.end(), other) == list.end()) list.push_back(other);
      }
    }
  }
  RefineReport result;
  auto toMesh = [&](SurfaceMesh& out) {
    for (size_t v = 0; v < n; ++v) out.vertices[v] = frame.ToMesh(P[v]);
  };
  auto flag = [](const std::atomic<bool>* f) { return f && f->load(std::memory_order_relaxed); };
  std::vector<std::vector<std::int32_t>> partners;
  std::vector<Vec3> faceNormals(triangles.size()), vertexNormals(n), D(n);
  bool firstIteration = true;
  double stepScale = 0;
  for (size_t L = 0; L < options.levels.size() && !result.stoppedEarly; ++L) {
    if (flag(options.enough)) {
      result.stoppedEarly = true;
      break;
    }
    const int level = options.levels[L];
    // With levels {4, 2, 1} and iterations {12, 6} the counts are 12, 6 and 6.
    const int count = options.iterations.empty()
                          ? 0
                          : options.iterations[std::min(L, options.iterations.size() - 1)];
    // Declared inside the loop so that one level's images are freed before the next level's are
    // loaded.
    std::vector<RefineView> views;
    LoadRefineViews(block, images, level, frame, views, options.cancel, T, options.imagePath);
    if (log) log("livello " + std::to_string(level) + ": immagini lette");
    // The scale is measured afresh in the first iteration of each level; if no vertex has a
    // gradient it stays 0 and only the smoothing acts.
    stepScale = 0;
    for (int it = 0; it < count; ++it) {
      if (flag(options.cancel)) {
        if (error) *error = "cancelled";
        if (report) {
          report->zncc = result.zncc;
          report->moves = result.moves;
        }
        return false;
      }
      if (flag(options.enough)) {
        result.stoppedEarly = true;
        break;
      }
      std::fill(vertexNormals.begin(), vertexNormals.end(), Vec3{});
      for (size_t t = 0; t < triangles.size(); ++t) {
        const auto& tri = triangles[t];
        const Vec3 c = Cross(P[static_cast<size_t>(tri[1])] - P[static_cast<size_t>(tri[0])],
                             P[static_cast<size_t>(tri[2])] - P[static_cast<size_t>(tri[0])]);
        const double len = Length(c);
        faceNormals[t] = len > 0 ? (1 / len) * c : Vec3{0, 0, 1};
        for (int k = 0; k < 3; ++k) {
          Vec3& nv = vertexNormals[static_cast<size_t>(tri[k])];
          // The cross product is added with its length, twice the area, so large triangles weigh
          // more in the vertex normal.
          nv = nv + c;
        }
      }
      for (Vec3& nv : vertexNormals) {
        const double len = Length(nv);
        if (len > 0) nv = (1 / len) * nv;
      }
      RenderRefineViews(views, P, triangles, firstIteration, T);
      if (firstIteration) {
        partners = ChooseRefinePartners(views, options.maxPartners, result.pairs);
        // The visibility bits serve only the choice of partners, so their memory is given back.
        for (RefineView& v : views) v.visible = std::vector<std::uint64_t>();
      }
      ZnccAccumulator acc;
      acc.gradient.assign(n, 0.0);
      acc.weight.assign(n, 0.0);
      acc.footprint.assign(n, 0.0);
      AccumulateZnccGradient(views, partners, P, triangles, faceNormals, options.window, T, acc);
      const double mean = acc.znccCount > 0 ? acc.znccSum / static_cast<double>(acc.znccCount) : 0.0;
      // Measured before this iteration's step, so each entry describes the positions the iteration
      // started from.
      result.zncc.push_back(mean);
      if (it == 0) {
        std::vector<double> ratios;
        for (size_t v = 0; v < n; ++v) {
          if (!(acc.weight[v] > 0)) continue;
          const double g = acc.gradient[v] / acc.weight[v], f = acc.footprint[v] / acc.weight[v];
          if (f > 0) ratios.push_back(std::abs(g) / f);
        }
        if (!ratios.empty()) {
          std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
          const double median = ratios[ratios.size() / 2];
          // Makes the median vertex move 0.1 of its pixel footprint in the level's first
          // iteration. The scale then stays fixed, so steps shrink as the gradients do. With
          // maxStep 0.25, the limit takes hold at 2.5 times the median ratio.
          stepScale = median > 0 ? 0.1 / median : 0;
        }
      }
      // Vertices no image pair measured keep their position here, and move only through the
      // smoothing.
      D = P;
      for (size_t v = 0; v < n; ++v) {
        if (!(acc.weight[v] > 0)) continue;
        const double g = acc.gradient[v] / acc.weight[v], f = acc.footprint[v] / acc.weight[v];
        if (!(f > 0)) continue;
        const double limit = options.maxStep * f;
        // The gradient is that of the negated correlation, so the step goes against it. For a
        // footprint of 0.02 and maxStep 0.25, no step exceeds 0.005.
        const double s = std::clamp(-stepScale * g, -limit, limit);
        D[v] = P[v] + s * vertexNormals[v];
      }
      double total = 0;
      for (size_t v = 0; v < n; ++v) {
        if (ring[v].empty()) continue;
        Vec3 m{};
        for (std::int32_t o : ring[v]) m = m + D[static_cast<size_t>(o)];
        m = (1.0 / static_cast<double>(ring[v].size())) * m;
        // Reads only D and writes only P, so the result does not depend on the vertex order. With
        // smoothing 0.15, a vertex 1 away from its neighbours' mean is pulled 0.15 towards it.
        const Vec3 q = D[v] + options.smoothing * (m - D[v]);
        total += Length(q - P[v]);
        P[v] = q;
      }
      result.moves.push_back(total / static_cast<double>(n));
      firstIteration = false;
      if (report) {
        report->zncc = result.zncc;
        report->moves = result.moves;
      }
      if (onMesh) {
        SurfaceMesh copy = mesh;
        toMesh(copy);
        // The number counts iterations over all levels: after 12 on the first level, the second
        // level starts with 13.
        onMesh(copy, static_cast<int>(result.zncc.size()));
      }
      if (log) {
        char line[128];
        std::snprintf(line, sizeof line, "livello %d, iterazione %d/%d: ZNCC media %.3f", level, it + 1, count, mean);
        log(line);
      }
    }
  }
  toMesh(mesh);
  double moved = 0;
  // The straight distance from start to end, which can be less than the sum of the moves per
  // iteration when steps cancel out.
  for (size_t v = 0; v < n; ++v) moved += Length(P[v] - P0[v]);
  result.meanMove = moved / static_cast<double>(n);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (report) *report = result;
  return true;
}

}  // namespace lumetra::dense
