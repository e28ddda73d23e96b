/*
 * Finds patches of uniform colour that stand above their surroundings in a height grid, and
 * empties the matching cells of a terrain raster. Colours are converted to Lab and grouped into
 * superpixels tile by tile; neighbouring superpixels of similar median height are then merged into
 * zones, and a zone is kept when most of its boundary drops to lower neighbours. The resulting
 * mask has one byte per cell in row order. The clearing step takes such a mask, fits a plane to
 * the measured ground around each connected patch and removes the patch together with nearby cells
 * that rise above that plane. Both steps need the mask and the grid to have the same width and
 * height.
 */
#include "pg/ground/colour_zones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/disjoint_sets.h"
#include "base/parallel_for.h"

namespace lumetra::pg {

using terrain::DtmProvenance;
using terrain::HasHeight;

// Channels are expected in 0..255. They are made linear, turned into XYZ relative to the D65 white
// and then into Lab, so 255, 255, 255 gives L near 100 with a and b near 0. Distances in Lab
// follow perceived colour difference, which the clustering relies on.
std::array<float, 3> SrgbToLab(float red, float green, float blue) {
  auto linear = [](float v) {
    const float s = v / 255.0f;
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
  };
  const float R = linear(red), G = linear(green), B = linear(blue);
  const float X = (0.4124f * R + 0.3576f * G + 0.1805f * B) / 0.95047f;
  const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
  const float Z = (0.0193f * R + 0.1192f * G + 0.9505f * B) / 1.08883f;
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; };
  return {116.0f * f(Y) - 16.0f, 500.0f * (f(X) - f(Y)), 200.0f * (f(Y) - f(Z))};
}

// Clusters the masked cells of one tile by colour and position, in the manner of SLIC. Writes
// labelBase + 1, labelBase + 2 and so on into labels, 0 for unmasked cells, and returns how many
// labels it used. With fewer than 100 masked cells, or no usable seed, it returns 0 and leaves
// labels untouched, so the caller must have zeroed them. It writes only inside its own tile, which
// lets tiles run in parallel.
int32_t TileSuperpixels(const std::vector<float>& colours, const std::vector<uint8_t>& mask, int32_t G, int32_t x0,
                        int32_t y0, int32_t w, int32_t h, int32_t labelBase, std::vector<int32_t>& labels) {
  auto global = [&](int32_t x, int32_t y) { return static_cast<size_t>(y0 + y) * G + (x0 + x); };
  int64_t N = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) N += mask[global(x, y)] != 0;
  if (N < 100) return 0;
  // Aims at about 60 cells per superpixel. A full 256 x 256 tile has N = 65536, so K = 1092, m is
  // about 7.75 and the seeds stand S = 8 cells apart.
  const int64_t K = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(N) / 60.0));
  const double m = std::sqrt(static_cast<double>(N) / static_cast<double>(K));
  const int32_t S = std::max<int32_t>(1, static_cast<int32_t>(std::lround(m)));
  struct Centre {
    double x, y, c[3];
  };
  std::vector<Centre> centres;
  for (int32_t y = S / 2; y < h; y += S)
    for (int32_t x = S / 2; x < w; x += S) {
      const size_t g = global(x, y);
      if (!mask[g]) continue;
      centres.push_back({static_cast<double>(x), static_cast<double>(y), {colours[3 * g], colours[3 * g + 1], colours[3 * g + 2]}});
    }
  if (centres.empty()) return 0;
  const size_t cells = static_cast<size_t>(w) * h;
  std::vector<int32_t> cluster(cells, -1);
  std::vector<double> best(cells);
  // A distance of m cells costs as much as a colour difference of 8 Lab units; a larger factor
  // would give rounder superpixels that follow colour edges less closely.
  const double weight = (8.0 / m) * (8.0 / m);
  for (int iteration = 0; iteration < 10; ++iteration) {
    // Only the distances are reset. A cell that no search window reaches in this round keeps its
    // cluster from the round before.
    std::fill(best.begin(), best.end(), std::numeric_limits<double>::infinity());
    for (size_t j = 0; j < centres.size(); ++j) {
      const Centre& ctr = centres[j];
      const int32_t cx = static_cast<int32_t>(ctr.x), cy = static_cast<int32_t>(ctr.y);
      for (int32_t y = std::max(0, cy - 2 * S); y <= std::min(h - 1, cy + 2 * S); ++y)
        for (int32_t x = std::max(0, cx - 2 * S); x <= std::min(w - 1, cx + 2 * S); ++x) {
          const size_t g = global(x, y);
          if (!mask[g]) continue;
          const double dr = colours[3 * g] - ctr.c[0], dg = colours[3 * g + 1] - ctr.c[1],
                       db = colours[3 * g + 2] - ctr.c[2];
          const double dx = x - ctr.x, dy = y - ctr.y;
          const double D = dr * dr + dg * dg + db * db + (dx * dx + dy * dy) * weight;
          const size_t t = static_cast<size_t>(y) * w + x;
          // The strict comparison gives a tie to the centre with the lower index, so the result is
          // repeatable.
          if (D < best[t]) {
            best[t] = D;
            cluster[t] = static_cast<int32_t>(j);
          }
        }
    }
    std::vector<double> sum(centres.size() * 5, 0.0);
    std::vector<int64_t> count(centres.size(), 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t j = cluster[static_cast<size_t>(y) * w + x];
        if (j < 0) continue;
        const size_t g = global(x, y);
        double* s = &sum[static_cast<size_t>(j) * 5];
        s[0] += x, s[1] += y, s[2] += colours[3 * g], s[3] += colours[3 * g + 1], s[4] += colours[3 * g + 2];
        ++count[j];
      }
    for (size_t j = 0; j < centres.size(); ++j) {
      // A centre that won no cells stays where it is, which also avoids a division by zero.
      if (!count[j]) continue;
      const double* s = &sum[j * 5];
      const double n = static_cast<double>(count[j]);
      centres[j] = {s[0] / n, s[1] / n, {s[2] / n, s[3] / n, s[4] / n}};
    }
  }
  // Connected regions; a small one joins the last earlier region it touches.
  const int64_t minSize = static_cast<int64_t>(std::floor(static_cast<double>(N) * 0.5 / static_cast<double>(K)));
  // 0 is not yet visited, -1 belongs to the region being grown, and a positive value is a finished
  // label.
  std::vector<int32_t> final(cells, 0);
  std::vector<size_t> stack, region;
  int32_t next = 0;
  for (size_t seed = 0; seed < cells; ++seed) {
    if (cluster[seed] < 0 || final[seed]) continue;
    const int32_t own = cluster[seed];
    int32_t touched = 0;
    region.clear();
    final[seed] = -1;
    stack.assign(1, seed);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      region.push_back(i);
      const int32_t y = static_cast<int32_t>(i / w), x = static_cast<int32_t>(i % w);
      const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
        const size_t j = static_cast<size_t>(ny[k]) * w + nx[k];
        // Checked before the cluster test, because a finished neighbour normally belongs to
        // another cluster.
        if (final[j] > 0) touched = final[j];
        if (final[j] != 0 || cluster[j] != own) continue;
        final[j] = -1;
        stack.push_back(j);
      }
    }
    // A small region that touches no finished region still gets a label of its own, so every
    // clustered cell ends up with a positive one.
    const int32_t label =
        (static_cast<int64_t>(region.size()) >= minSize || touched == 0) ? ++next : touched;
    for (size_t i : region) final[i] = label;
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t l = final[static_cast<size_t>(y) * w + x];
      labels[global(x, y)] = l > 0 ? labelBase + l : 0;
    }
  return next;
}

// The colour arrays hold sums over counts samples per cell, c is the cell size in metres, and a
// height of +infinity means no height. Mismatched sizes, an empty grid, a cell size that is not
// positive or fewer than 100 coloured cells give an all-zero mask and zones = 0. The progress
// callback is called only between the parallel parts, not from inside them.
std::vector<uint8_t> RaisedColorZones(const std::vector<float>& heights, const std::vector<uint32_t>& red,
                                      const std::vector<uint32_t>& green, const std::vector<uint32_t>& blue,
                                      const std::vector<uint32_t>& counts, int32_t W, int32_t H, double c,
                                      int32_t threads, uint64_t& zones, const std::function<void(float)>& progress) {
  zones = 0;
  const size_t n = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  std::vector<uint8_t> out(n, 0);
  if (n == 0 || heights.size() != n || red.size() != n || green.size() != n || blue.size() != n ||
      counts.size() != n || !(c > 0))
    return out;
  std::vector<float> bright;
  for (size_t i = 0; i < n; ++i)
    if (counts[i] > 0)
      bright.push_back(static_cast<float>(std::max({red[i], green[i], blue[i]})) / static_cast<float>(counts[i]));
  if (bright.size() < 100) return out;
  // The 99.5th percentile serves as white, so a few glaring cells do not darken the rest. With
  // 1000 values it is index 995, with 100 it is index 99, the highest.
  const size_t at = bright.size() * 995 / 1000;
  std::nth_element(bright.begin(), bright.begin() + static_cast<std::ptrdiff_t>(at), bright.end());
  const float reference = bright[at];
  std::vector<float> colours(3 * n, 0.0f);
  std::vector<uint8_t> mask(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!counts[i]) continue;
    // Turns the sum into a mean and stretches it so that the reference brightness becomes 255;
    // brighter channels are cut off there. The floor of 1 prevents a division by zero on a black
    // image.
    const float scale = 255.0f / std::max(reference, 1.0f) / static_cast<float>(counts[i]);
    const std::array<float, 3> lab = SrgbToLab(std::min(red[i] * scale, 255.0f), std::min(green[i] * scale, 255.0f),
                                               std::min(blue[i] * scale, 255.0f));
    std::copy(lab.begin(), lab.end(), colours.begin() + static_cast<std::ptrdiff_t>(3 * i));
    mask[i] = 1;
  }
  if (progress) progress(0.15f);
  const int32_t tilesX = (W + 255) / 256, tilesY = (H + 255) / 256;
  const size_t tiles = static_cast<size_t>(tilesX) * tilesY;
  std::vector<int32_t> labels(n, 0), tileCount(tiles, 0);
  base::ParallelFor(tiles, static_cast<unsigned>(std::max(threads, 1)), [&](size_t t) {
    const int32_t tx = static_cast<int32_t>(t % tilesX), ty = static_cast<int32_t>(t / tilesX);
    const int32_t x0 = tx * 256, y0 = ty * 256;
    // The tile index goes into the upper 16 bits, so labels of different tiles stay distinct
    // without any exchange between the workers.
    tileCount[t] = TileSuperpixels(colours, mask, W, x0, y0, std::min(256, W - x0), std::min(256, H - y0),
                                   static_cast<int32_t>(t) << 16, labels);
  });
  // Running totals turn the tile labels into consecutive numbers 1..S. If tile 0 has 10 labels,
  // label 3 of tile 1 becomes 10 + 3 = 13.
  std::vector<int32_t> offset(tiles + 1, 0);
  for (size_t t = 0; t < tiles; ++t) offset[t + 1] = offset[t] + tileCount[t];
  const int32_t S = offset[tiles];
  for (int32_t& l : labels)
    if (l > 0) l = offset[static_cast<size_t>(l >> 16)] + (l & 0xffff);
  if (S < 2) return out;
  if (progress) progress(0.45f);
  std::vector<std::vector<float>> lists(static_cast<size_t>(S) + 1);
  for (size_t i = 0; i < n; ++i)
    if (labels[i] > 0 && heights[i] != std::numeric_limits<float>::infinity()) lists[labels[i]].push_back(heights[i]);
  std::vector<double> count(static_cast<size_t>(S) + 1, 0), median(static_cast<size_t>(S) + 1,
                                                                  std::numeric_limits<double>::quiet_NaN());
  for (int32_t s = 1; s <= S; ++s) {
    std::vector<float>& list = lists[s];
    count[s] = static_cast<double>(list.size());
    if (list.empty()) continue;
    // For an even count this takes the upper of the two middle values: the third smallest of four.
    // A superpixel without heights keeps a NaN median and is passed over in the comparisons below.
    std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list.end());
    median[s] = list[list.size() / 2];
  }
  lists.clear();
  if (progress) progress(0.6f);
  // Counts the cell edges between each pair of touching superpixels. Looking only right and down
  // meets each edge once, and edges across tile borders are included, so zones can grow beyond a
  // tile.
  std::unordered_map<uint64_t, uint32_t> shared;
  auto key = [](int32_t a, int32_t b) {
    // The smaller label fills the upper half, so 3 beside 7 and 7 beside 3 share one entry.
    return (static_cast<uint64_t>(std::min(a, b)) << 32) | static_cast<uint32_t>(std::max(a, b));
  };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t a = labels[static_cast<size_t>(y) * W + x];
      if (a <= 0) continue;
      if (x + 1 < W) {
        const int32_t b = labels[static_cast<size_t>(y) * W + x + 1];
        if (b > 0 && b != a) ++shared[key(a, b)];
      }
      if (y + 1 < H) {
        const int32_t b = labels[static_cast<size_t>(y + 1) * W + x];
        if (b > 0 && b != a) ++shared[key(a, b)];
      }
    }
  if (progress) progress(0.75f);
  std::vector<int32_t> parent = base::SingletonSets<int32_t>(static_cast<size_t>(S) + 1);
  auto find = [&](int32_t x) { return base::FindRoot(parent, x); };
  // The pairs in a fixed order, so that the merge does not depend on the map.
  std::vector<std::pair<uint64_t, uint32_t>> pairs(shared.begin(), shared.end());
  std::sort(pairs.begin(), pairs.end());
  // Heights within 0.3 m merge. The medians are 32-bit heights: 15.0 and
  // 15.3 are 0.3000002 apart as stored, so the limit allows two float steps
  // of the larger height.
  auto similar = [&median](int32_t a, int32_t b) {
    const double ha = median[a], hb = median[b];
    const double step = std::numeric_limits<float>::epsilon() * std::max({1.0, std::fabs(ha), std::fabs(hb)});
    return std::fabs(ha - hb) <= 0.3 + 2 * step;
  };
  for (const auto& [k, edges] : pairs) {
    const int32_t a = static_cast<int32_t>(k >> 32), b = static_cast<int32_t>(k & 0xffffffffu);
    // Compares the medians of the two superpixels, not of the sets merged so far. Merging
    // therefore chains: 10.0, 10.2 and 10.4 in a row become one zone although its ends differ by
    // 0.4, which lets a zone follow a slope.
    if (!std::isfinite(median[a]) || !std::isfinite(median[b]) || !similar(a, b)) continue;
    const int32_t ra = find(std::min(a, b)), rb = find(std::max(a, b));
    if (ra != rb) parent[ra] = rb;
  }
  // These totals are kept at the root of each zone; the entries of other members stay 0. They are
  // filled only after the merging is complete, since a later union would change the roots.
  std::vector<double> area(static_cast<size_t>(S) + 1, 0), boundary(area), raised(area), lower(area);
  for (int32_t s = 1; s <= S; ++s) area[find(s)] += count[s];
  for (const auto& [k, edges] : pairs) {
    const int32_t a = static_cast<int32_t>(k >> 32), b = static_cast<int32_t>(k & 0xffffffffu);
    if (!std::isfinite(median[a]) || !std::isfinite(median[b])) continue;
    const int32_t A = find(a), B = find(b);
    if (A == B) continue;
    // The height step is taken locally, between the two superpixels that touch, and weighted by
    // their shared edges. With d = 1.2 the edges count as raised for A and lower for B; with d =
    // 0.7 they count as lower for B but raised for neither.
    const double e = edges, d = median[a] - median[b];
    boundary[A] += e, boundary[B] += e;
    if (d > 1.0) raised[A] += e;
    if (-d > 1.0) raised[B] += e;
    if (d < -0.5) lower[A] += e;
    if (-d < -0.5) lower[B] += e;
  }
  // The zone with the most cells that have heights is taken as the ground and is never selected.
  int32_t groundZone = 1;
  for (int32_t s = 2; s <= S; ++s)
    if (area[s] > area[groundZone]) groundZone = s;
  std::vector<uint8_t> selected(static_cast<size_t>(S) + 1, 0);
  for (int32_t s = 1; s <= S; ++s) {
    // At least 10 square metres are required: with c = 0.5 that is 40 cells. A zone without a
    // measured boundary cannot be judged and is skipped.
    if (find(s) != s || s == groundZone || area[s] < 10.0 / (c * c) || !(boundary[s] > 0)) continue;
    // Of 20 boundary edges, at least 12 must drop by more than 1 m and at most 2 may rise by more
    // than 0.5 m.
    if (raised[s] / boundary[s] >= 0.6 && lower[s] / boundary[s] <= 0.1) {
      selected[s] = 1;
      ++zones;
    }
  }
  for (size_t i = 0; i < n; ++i) out[i] = labels[i] > 0 && selected[find(labels[i])];
  // Opens the mask with r passes of erosion followed by r of dilation, which removes strips too
  // narrow to survive the first half. With c = 0.5, r is 6, so a strip up to 12 cells wide
  // vanishes. The zones count was taken before this and may include zones that disappear here.
  const int32_t r = std::max<int32_t>(1, static_cast<int32_t>(std::lround(3.0 / c)));
  std::vector<uint8_t> next(n);
  for (int32_t k = 0; k < 2 * r; ++k) {
    if (progress) progress(0.85f + static_cast<float>(k) * 0.15f / static_cast<float>(2 * r));
    const bool erode = k < r;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        bool all = true, any = false;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t yy = y + dy, xx = x + dx;
            const bool inside = yy >= 0 && xx >= 0 && yy < H && xx < W;
            // Cells outside the grid count as unset, so erosion also eats inward from the grid's
            // border.
            const bool set = inside && out[static_cast<size_t>(yy) * W + xx];
            all = all && set;
            any = any || set;
          }
        next[static_cast<size_t>(y) * W + x] = erode ? all : any;
      }
    // Each pass reads one buffer and writes the other; working in place would let a change spread
    // through several cells in a single pass.
    out.swap(next);
  }
  return out;
}

// Sets heights to NaN in and around the zones and returns how many cells lost one. Provenance is
// read but not changed. A raster without provenance, or a mask of another size, is left untouched
// and gives 0.
uint64_t ClearColorZones(terrain::GroundDtmRaster& raster, const std::vector<uint8_t>& zoneMask) {
  const int32_t W = raster.width, H = raster.height;
  const size_t n = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  if (!raster.HasProvenance() || zoneMask.size() != n || n == 0) return 0;
  const double c = raster.cellSize;
  const int32_t r = std::max<int32_t>(1, static_cast<int32_t>(std::lround(4.0 / c)));
  // Zones: 8-connected, raster order, with bounding boxes.
  std::vector<int32_t> label(n, 0);
  struct Box {
    int32_t c0, c1, r0, r1;
  };
  std::vector<Box> boxes;
  std::vector<size_t> stack;
  for (size_t seed = 0; seed < n; ++seed) {
    if (!zoneMask[seed] || label[seed]) continue;
    const int32_t id = static_cast<int32_t>(boxes.size()) + 1;
    Box b{static_cast<int32_t>(seed % W), static_cast<int32_t>(seed % W), static_cast<int32_t>(seed / W),
          static_cast<int32_t>(seed / W)};
    label[seed] = id;
    stack.assign(1, seed);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const int32_t y = static_cast<int32_t>(i / W), x = static_cast<int32_t>(i % W);
      b.c0 = std::min(b.c0, x), b.c1 = std::max(b.c1, x), b.r0 = std::min(b.r0, y), b.r1 = std::max(b.r1, y);
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t yy = y + dy, xx = x + dx;
          if (yy < 0 || xx < 0 || yy >= H || xx >= W) continue;
          const size_t j = static_cast<size_t>(yy) * W + xx;
          if (zoneMask[j] && !label[j]) {
            label[j] = id;
            stack.push_back(j);
          }
        }
    }
    boxes.push_back(b);
  }
  // Cells are only marked while the zones are handled, so that each plane is fitted to the
  // original heights and the order of the zones does not matter.
  std::vector<uint8_t> clear(n, 0);
  std::vector<int32_t> dist;
  struct Sample {
    double x, y, z;
  };
  std::vector<Sample> samples;
  std::vector<uint8_t> inlier;
  for (size_t k = 0; k < boxes.size(); ++k) {
    const Box& b = boxes[k];
    const int32_t id = static_cast<int32_t>(k) + 1;
    // The margin of 2 * r cells is as far as the samples reach. With c = 0.5, r is 8 and the
    // window extends 16 cells beyond the zone's box, clipped to the raster.
    const int32_t x0 = std::max(0, b.c0 - 2 * r), x1 = std::min(W - 1, b.c1 + 2 * r);
    const int32_t y0 = std::max(0, b.r0 - 2 * r), y1 = std::min(H - 1, b.r1 + 2 * r);
    const int32_t ww = x1 - x0 + 1, wh = y1 - y0 + 1;
    auto g = [&](int32_t lx, int32_t ly) { return static_cast<size_t>(ly + y0) * W + (lx + x0); };
    dist.assign(static_cast<size_t>(ww) * wh, 1048576);
    for (int32_t ly = 0; ly < wh; ++ly)
      for (int32_t lx = 0; lx < ww; ++lx)
        if (label[g(lx, ly)] == id) dist[static_cast<size_t>(ly) * ww + lx] = 0;
    // Gives each cell its distance to the zone in steps, a diagonal counting as one. The forward
    // sweep carries distances down and right, the backward sweep up and left; both are needed.
    auto relax = [&](int32_t lx, int32_t ly) {
      int32_t& d = dist[static_cast<size_t>(ly) * ww + lx];
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t yy = ly + dy, xx = lx + dx;
          if ((dx == 0 && dy == 0) || yy < 0 || xx < 0 || yy >= wh || xx >= ww) continue;
          d = std::min(d, dist[static_cast<size_t>(yy) * ww + xx] + 1);
        }
    };
    for (int32_t ly = 0; ly < wh; ++ly)
      for (int32_t lx = 0; lx < ww; ++lx) relax(lx, ly);
    for (int32_t ly = wh - 1; ly >= 0; --ly)
      for (int32_t lx = ww - 1; lx >= 0; --lx) relax(lx, ly);
    // Coordinates are taken from the centre of the box, which keeps the sums of the fit small on a
    // large raster.
    const double xc = (b.c0 + b.c1) * 0.5 * c, yc = (b.r0 + b.r1) * 0.5 * c;
    samples.clear();
    for (int32_t ly = 0; ly < wh; ++ly)
      for (int32_t lx = 0; lx < ww; ++lx) {
        const int32_t d = dist[static_cast<size_t>(ly) * ww + lx];
        const size_t i = g(lx, ly);
        // The ring starts beyond r because nearer cells may still belong to the raised object;
        // those are tested against the plane later. With r = 8 it covers distances 9 to 16. Cells
        // of other zones are left out as well.
        if (d > r && d <= 2 * r && !zoneMask[i] &&
            raster.provenance[i] == static_cast<uint8_t>(DtmProvenance::Measured))
          samples.push_back({(lx + x0) * c - xc, (ly + y0) * c - yc, raster.heights[i]});
      }
    // With too little ground around it a zone is left as it is, its own cells included.
    if (samples.size() < 20) continue;
    inlier.assign(samples.size(), 1);
    double plane[3] = {0, 0, 0};
    bool fitted = false;
    for (int round = 0; round < 2; ++round) {
      // The small start values on the diagonal keep the system solvable when the samples all lie
      // in one row or column.
      double n0 = 0, sx = 0, sy = 0, sxx = 1e-6, syy = 1e-6, sxy = 0, sz = 0, sxz = 0, syz = 0;
      for (size_t s = 0; s < samples.size(); ++s) {
        if (!inlier[s]) continue;
        const Sample& q = samples[s];
        n0 += 1, sx += q.x, sy += q.y, sxx += q.x * q.x, syy += q.y * q.y, sxy += q.x * q.y;
        sz += q.z, sxz += q.x * q.z, syz += q.y * q.z;
      }
      // | n0 sx sy | |a |   | sz |
      // | sx sxx sxy| |gx| = | sxz|
      // | sy sxy syy| |gy|   | syz|
      auto det3 = [](double a, double b, double cc, double d, double e, double f, double gg, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * gg) + cc * (d * h - e * gg);
      };
      const double det = det3(n0, sx, sy, sx, sxx, sxy, sy, sxy, syy);
      // If this happens in the second round, the plane from the first one stays in use.
      if (std::fabs(det) < 1e-12) break;
      plane[0] = det3(sz, sx, sy, sxz, sxx, sxy, syz, sxy, syy) / det;
      plane[1] = det3(n0, sz, sy, sx, sxz, sxy, sy, syz, syy) / det;
      plane[2] = det3(n0, sx, sz, sx, sxx, sxz, sy, sxy, syz) / det;
      fitted = true;
      // Only samples more than 0.3 above the plane are dropped, never those below, so the second
      // fit settles towards the lower ground.
      for (size_t s = 0; s < samples.size(); ++s)
        inlier[s] = samples[s].z - (plane[0] + plane[1] * samples[s].x + plane[2] * samples[s].y) <= 0.3;
    }
    if (!fitted) continue;
    for (int32_t ly = 0; ly < wh; ++ly)
      for (int32_t lx = 0; lx < ww; ++lx) {
        const int32_t d = dist[static_cast<size_t>(ly) * ww + lx];
        const size_t i = g(lx, ly);
        // The zone's own cells go whatever their height. Around it, up to r steps away, only cells
        // more than 0.5 above the plane go: over a plane at 10.0, 10.6 is cleared and 10.4 stays.
        if (d == 0) {
          clear[i] = 1;
        } else if (d <= r && HasHeight(raster.heights[i])) {
          const double x = (lx + x0) * c - xc, y = (ly + y0) * c - yc;
          if (raster.heights[i] - (plane[0] + plane[1] * x + plane[2] * y) > 0.5) clear[i] = 1;
        }
      }
  }
  uint64_t emptied = 0;
  for (size_t i = 0; i < n; ++i)
    if (clear[i] && HasHeight(raster.heights[i])) {
      raster.heights[i] = std::numeric_limits<float>::quiet_NaN();
      ++emptied;
    }
  return emptied;
}

}  // namespace lumetra::pg
