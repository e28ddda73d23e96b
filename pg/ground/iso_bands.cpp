/*
 * Turns a height grid into smoothed closed rings around the areas at or above each band level,
 * plus a grey relief picture of the same grid. BuildIsoBands walks the squares between four
 * neighbouring cell centres and collects line segments per level, each end tagged with the grid
 * edge it lies on. It then links segments through equal tags into rings, passes them through
 * SmoothRing and appends them to one shared point array. IsoBandColour stands apart and maps a
 * level number to a repeating colour.
 */
#include "pg/ground/iso_bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace lumetra::pg {

namespace {

// An exponent of all ones means infinity or NaN. Testing the bits keeps the answer right even
// where the build lets the compiler assume finite numbers.
bool HasData(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7f800000u) != 0x7f800000u;
}

// A level number as int64, held at the ends of its range.
int64_t SaturatedLevel(double level) {
  // Casting a double outside the int64 range is undefined, so such levels are caught before the
  // cast.
  if (level <= -9.2e18) return -9200000000000000000LL;
  if (level >= 9.2e18) return 9200000000000000000LL;
  return static_cast<int64_t>(level);
}

// point[i] lies on the grid edge named by key[i], in cell units with the centre of cell (0, 0) at
// (0.5, 0.5).
struct Segment {
  int64_t key[2];
  float point[2][2];
};

}  // namespace

std::array<float, 3> IsoBandColour(int64_t k) {
  int64_t m = k % 10;
  if (m < 0) m += 10;
  // Steps of 3 modulo 10 reach all ten hues and put neighbouring levels 108 degrees apart or more.
  // Level -1 becomes m = 9, then 27 % 10 = 7, a hue of 252.
  const double hue = static_cast<double>((3 * m) % 10) * 36.0;
  const double C = 0.665;
  const double X = C * (1 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1));
  const int sector = static_cast<int>(std::floor(hue / 60.0));
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = C, g = X; break;
    case 1: r = X, g = C; break;
    case 2: g = C, b = X; break;
    case 3: g = X, b = C; break;
    case 4: r = X, b = C; break;
    default: r = C, b = X; break;
  }
  return {static_cast<float>(r + 0.285), static_cast<float>(g + 0.285), static_cast<float>(b + 0.285)};
}

// Treats the points as a closed ring without a repeated first point. Three 1-2-1 passes flatten
// the stair steps, then a cubic B-spline gives two points per input point. The curve rounds
// corners instead of passing through them; rings under four points come back unchanged.
std::vector<std::array<float, 2>> SmoothRing(const std::vector<std::array<float, 2>>& ring) {
  const size_t n = ring.size();
  if (n < 4) return ring;
  std::vector<std::array<float, 2>> a = ring, b(n);
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t i = 0; i < n; ++i) {
      const auto& p = a[(i + n - 1) % n];
      const auto& q = a[i];
      const auto& s = a[(i + 1) % n];
      for (int d = 0; d < 2; ++d) b[i][d] = (p[d] + 2 * q[d] + s[d]) / 4;
    }
    a.swap(b);
  }
  std::vector<std::array<float, 2>> out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    const auto& p0 = a[(i + n - 1) % n];
    const auto& p1 = a[i];
    const auto& p2 = a[(i + 1) % n];
    const auto& p3 = a[(i + 2) % n];
    // The weights sum to 1: 1/6, 4/6, 1/6, 0 at u = 0 and 1/48, 23/48, 23/48, 1/48 at u = 0.5. u =
    // 1 is left out because it equals the next span's start.
    for (double u : {0.0, 0.5}) {
      const double w0 = (1 - u) * (1 - u) * (1 - u) / 6;
      const double w1 = (3 * u * u * u - 6 * u * u + 4) / 6;
      const double w2 = (-3 * u * u * u + 3 * u * u + 3 * u + 1) / 6;
      const double w3 = u * u * u / 6;
      std::array<float, 2> q;
      for (int d = 0; d < 2; ++d) q[d] = static_cast<float>(w0 * p0[d] + w1 * p1[d] + w2 * p2[d] + w3 * p3[d]);
      out.push_back(q);
    }
  }
  return out;
}

// The result is reset first and filled along the way, so after a failure bands may hold partial
// data.
bool BuildIsoBands(const std::vector<float>& heights, int32_t width, int32_t height, double cell, double step,
                   uint64_t maxPoints, DtmIsoBands& bands, std::string& error) {
  bands = DtmIsoBands{};
  if (width < 2 || height < 2 || heights.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    error = "raster_invalid";
    return false;
  }
  // Written as a negation so that a NaN step is refused too.
  if (!(step >= 0.01)) {
    error = "band_step_invalid";
    return false;
  }
  float low = INFINITY, high = -INFINITY;
  for (float v : heights)
    if (HasData(v)) low = std::min(low, v), high = std::max(high, v);
  if (low > high) {
    error = "all_nodata";
    return false;
  }
  bands.width = width;
  bands.height = height;
  bands.step = step;
  // The level numbers are counted in double first: a stray height such as a
  // nodata of -3.4e38 left in the raster gives more levels than an int64 holds,
  // which must fail as too many rather than wrap round to none.
  const double lowLevel = std::floor(low / step), topLevel = std::floor(high / step);
  bands.baseLevel = SaturatedLevel(lowLevel);
  const int64_t top = SaturatedLevel(topLevel);
  if (topLevel - lowLevel > 4000) {
    error = "too_many_levels";
    return false;
  }
  // The lowest band gets no ring of its own. Heights 10.2 to 12.7 with step 0.5 give base 20 and
  // top 25, so n = 5 with rings at 10.5 to 12.5.
  const int64_t n = std::max<int64_t>(0, top - bands.baseLevel);

  std::vector<std::vector<Segment>> segments(static_cast<size_t>(n));
  if (n >= 1) {
    // A ring has one point per segment and SmoothRing doubles them, hence half the point limit.
    const uint64_t budget = maxPoints / 2;
    uint64_t made = 0;
    const int64_t rowNodes = static_cast<int64_t>(width) + 2;
    auto node = [&](int64_t c, int64_t r) { return (r + 1) * rowNodes + (c + 1); };
    auto value = [&](int32_t c, int32_t r, bool& has) {
      if (c < 0 || r < 0 || c >= width || r >= height) {
        has = false;
        return 0.0f;
      }
      const float v = heights[static_cast<size_t>(r) * width + c];
      has = HasData(v);
      return v;
    };
    // Starting one cell outside the grid makes rings close along the border instead of ending
    // there.
    for (int32_t r = -1; r <= height - 1; ++r) {
      for (int32_t c = -1; c <= width - 1; ++c) {
        const int32_t cc[4] = {c, c + 1, c + 1, c};
        const int32_t rr[4] = {r, r, r + 1, r + 1};
        float v[4];
        bool has[4];
        int withData = 0;
        float lo = INFINITY, hi = -INFINITY;
        for (int k = 0; k < 4; ++k) {
          v[k] = value(cc[k], rr[k], has[k]);
          if (has[k]) ++withData, lo = std::min(lo, v[k]), hi = std::max(hi, v[k]);
        }
        if (withData == 0) continue;
        // An empty corner counts as below every level, so a square with one is crossed by all
        // levels from the base up to its highest corner.
        int64_t kLow = withData == 4 ? static_cast<int64_t>(std::floor(lo / step)) : bands.baseLevel;
        kLow = std::max(kLow, bands.baseLevel);
        const int64_t kHigh = std::min(static_cast<int64_t>(std::floor(hi / step)), top);
        // Edge keys: e0 c0-c1, e1 c1-c2, e2 c3-c2, e3 c0-c3.
        const int64_t keys[4] = {2 * node(c, r), 2 * node(c + 1, r) + 1, 2 * node(c, r + 1), 2 * node(c, r) + 1};
        const int edgeEnds[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
        double centre = 0;
        // An empty corner drags the mean far below any usual level, so a saddle beside a hole
        // keeps its high corners apart.
        for (int k = 0; k < 4; ++k) centre += has[k] ? static_cast<double>(v[k]) : -1e30;
        centre /= 4;
        for (int64_t level = kLow + 1; level <= kHigh; ++level) {
          const float L = static_cast<float>(level * step);
          // Bit k is set when corner k is at or above the level. Corners 10.2, 10.6, 10.7, 10.1 at
          // level 10.5 give 6, a line from edge 0 to edge 2, cutting edge 0 at t = 0.75.
          int kase = 0;
          for (int k = 0; k < 4; ++k)
            if (has[k] && v[k] >= L) kase |= 1 << k;
          if (kase == 0 || kase == 15) continue;
          auto edgePoint = [&](int e, float out[2]) {
            const int p = edgeEnds[e][0], q = edgeEnds[e][1];
            // Between data and no data the line runs midway, on the cell boundary: from column -1
            // to column 0 that is x = 0, the grid's outer border.
            float t = 0.5f;
            if (has[p] && has[q] && v[p] != v[q]) t = std::clamp((L - v[p]) / (v[q] - v[p]), 0.0f, 1.0f);
            const float px = cc[p] + 0.5f, py = rr[p] + 0.5f, qx = cc[q] + 0.5f, qy = rr[q] + 0.5f;
            out[0] = px + t * (qx - px);
            out[1] = py + t * (qy - py);
          };
          auto add = [&](int a, int b) {
            Segment s;
            s.key[0] = keys[a];
            s.key[1] = keys[b];
            edgePoint(a, s.point[0]);
            edgePoint(b, s.point[1]);
            segments[static_cast<size_t>(level - bands.baseLevel - 1)].push_back(s);
            ++made;
          };
          const bool centreHigh = centre >= L;
          switch (kase) {
            case 1: case 14: add(3, 0); break;
            case 2: case 13: add(0, 1); break;
            case 3: case 12: add(3, 1); break;
            case 4: case 11: add(1, 2); break;
            case 6: case 9: add(0, 2); break;
            case 7: case 8: add(2, 3); break;
            // Corners 0 and 2 are high. A high centre joins them, so the lines cut off corners 1
            // and 3; otherwise corners 0 and 2 are cut off singly.
            case 5:
              if (centreHigh) add(0, 1), add(2, 3);
              else add(3, 0), add(1, 2);
              break;
            case 10:
              if (centreHigh) add(3, 0), add(1, 2);
              else add(0, 1), add(2, 3);
              break;
            default: break;
          }
        }
        if (made > budget) {
          error = "too_many_points";
          return false;
        }
      }
    }
  }

  // Hillshade.
  bands.shade.assign(static_cast<size_t>(width) * height * 4, 0);
  const float s = std::max(static_cast<float>(cell), 0.1f);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const float z = heights[static_cast<size_t>(r) * width + c];
      if (!HasData(z)) continue;
      auto at = [&](int32_t cc, int32_t rr) {
        if (cc < 0 || rr < 0 || cc >= width || rr >= height) return z;
        const float v = heights[static_cast<size_t>(rr) * width + cc];
        return HasData(v) ? v : z;
      };
      const float gx = (at(c + 1, r) - at(c - 1, r)) / (2 * s);
      const float gy = (at(c, r + 1) - at(c, r - 1)) / (2 * s);
      // The surface normal (-gx, -gy, 1) against a light from (-1, 1, 1), the upper left of the
      // picture. Flat ground gives 0.577, a shade of 0.725 and the byte 185.
      const float v = 0.577f * (gx - gy + 1) / std::sqrt(gx * gx + gy * gy + 1);
      const float shade = std::clamp(std::max(v, 0.0f) * 0.65f + 0.35f, 0.25f, 1.0f);
      const auto byte = static_cast<uint8_t>(std::lround(shade * 255));
      // Grid row 0 becomes the bottom row of the picture; cells without data keep alpha 0.
      uint8_t* px = &bands.shade[(static_cast<size_t>(height - 1 - r) * width + c) * 4];
      px[0] = px[1] = px[2] = byte;
      px[3] = 255;
    }
  }

  bands.levels.resize(static_cast<size_t>(n));
  for (size_t li = 0; li < segments.size(); ++li) {
    std::vector<Segment>& list = segments[li];
    if (list.empty()) continue;
    // Each edge key joins at most two segments.
    std::unordered_map<int64_t, std::pair<int32_t, int32_t>> byKey;
    byKey.reserve(list.size() * 2);
    for (size_t i = 0; i < list.size(); ++i)
      for (int e = 0; e < 2; ++e) {
        auto [it, fresh] = byKey.try_emplace(list[i].key[e], static_cast<int32_t>(i), -1);
        if (!fresh && it->second.second < 0) it->second.second = static_cast<int32_t>(i);
      }
    std::vector<uint8_t> used(list.size(), 0);
    IsoBandLevel& level = bands.levels[li];
    for (size_t start = 0; start < list.size(); ++start) {
      if (used[start]) continue;
      used[start] = 1;
      std::vector<std::array<float, 2>> ring{{list[start].point[0][0], list[start].point[0][1]}};
      int64_t key = list[start].key[1];
      std::array<float, 2> point{list[start].point[1][0], list[start].point[1][1]};
      int32_t current = static_cast<int32_t>(start);
      for (;;) {
        const auto found = byKey.find(key);
        if (found == byKey.end() || found->second.second < 0) break;
        const int32_t next = found->second.first == current ? found->second.second : found->second.first;
        // Back at the start, the pending point lies on the same edge as the ring's first point, so
        // it is dropped and the ring closes implicitly.
        if (next == static_cast<int32_t>(start) || used[static_cast<size_t>(next)]) break;
        ring.push_back(point);
        used[static_cast<size_t>(next)] = 1;
        current = next;
        const Segment& s = list[static_cast<size_t>(next)];
        // Leaves the segment by the end it was not entered through.
        const int side = s.key[0] == key ? 1 : 0;
        key = s.key[side];
        point = {s.point[side][0], s.point[side][1]};
      }
      if (ring.size() < 3) continue;
      const std::vector<std::array<float, 2>> smooth = SmoothRing(ring);
      // Starts and counts are in points, while the array holds two floats per point.
      level.ringStarts.push_back(static_cast<int32_t>(bands.points.size() / 2));
      level.ringCounts.push_back(static_cast<int32_t>(smooth.size()));
      for (const auto& p : smooth) bands.points.push_back(p[0]), bands.points.push_back(p[1]);
      ++bands.ringCount;
    }
    // Swapping with an empty vector releases the memory at once, which clear() would keep.
    std::vector<Segment>().swap(list);
    if (bands.points.size() / 2 > maxPoints) {
      error = "too_many_points";
      return false;
    }
  }
  return true;
}

}  // namespace lumetra::pg
