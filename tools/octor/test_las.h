/*
 * Builds little-endian LAS 1.2 files in memory and writes them out, so reader tests need no stored
 * samples. WriteTestLas fills a 227-byte header and a zeroed record block, gathering the bounds
 * while it encodes the points; RasterTestPoints supplies a cloud whose statistics are easy to work
 * out by hand. Scratch names a place where such a file can go.
 */
#pragma once
// Small LAS files written by hand for the tests of the readers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pg/las_file.h"

namespace lumetra::octree::testing {

// The process id keeps test processes running at once apart; the same name within one process
// gives the same path, and nothing is created.
inline std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

// Point format 0 (20 bytes) or 2 (26 bytes, colour); scale 0.001, offset 0.
inline void WriteTestLas(const std::filesystem::path& path, int format, const std::vector<pg::LasPoint>& points) {
  const uint16_t rl = format == 2 ? 26 : 20;
  std::vector<uint8_t> h(227, 0);
  std::memcpy(h.data(), "LASF", 4);
  h[24] = 1;
  h[25] = 2;
  auto put16 = [](uint8_t* p, uint16_t v) { p[0] = v & 255; p[1] = v >> 8; };
  auto put32 = [](uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 255; };
  auto putD = [](uint8_t* p, double v) { std::memcpy(p, &v, 8); };
  put16(&h[94], 227);
  put32(&h[96], 227);
  h[104] = static_cast<uint8_t>(format);
  put16(&h[105], rl);
  put32(&h[107], static_cast<uint32_t>(points.size()));
  for (int i = 0; i < 3; ++i) putD(&h[131 + 8 * i], 0.001);
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  std::vector<uint8_t> body(points.size() * rl, 0);
  for (size_t k = 0; k < points.size(); ++k) {
    const pg::LasPoint& p = points[k];
    uint8_t* r = &body[k * rl];
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      // Rounded, since the quotient can land just below the whole number: 102.5 becomes 102500.
      // The cast through int32_t keeps the bit pattern of negative coordinates.
      put32(r + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(std::llround(c[i] / 0.001))));
      lo[i] = std::min(lo[i], c[i]);
      hi[i] = std::max(hi[i], c[i]);
    }
    put16(r + 12, p.intensity);
    r[15] = p.classification;
    if (format == 2) {
      put16(r + 20, p.red);
      put16(r + 22, p.green);
      put16(r + 24, p.blue);
    }
  }
  // The header has the maximum before the minimum for each axis. An empty cloud leaves zeros
  // instead of the 1e300 start values.
  for (int i = 0; i < 3 && !points.empty(); ++i) {
    putD(&h[179 + 16 * i], hi[i]);
    putD(&h[187 + 16 * i], lo[i]);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(h.data()), 227);
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

// 400 points on a 1 m grid, x 100..119, y 200..219, z 102.5 with every
// fourth point a metre higher; intensity 512.
inline std::vector<pg::LasPoint> RasterTestPoints() {
  std::vector<pg::LasPoint> points;
  // Point 21 is at (101, 201, 102.5). A hundred points are raised, so the mean height is 102.75.
  for (int i = 0; i < 400; ++i) {
    pg::LasPoint p;
    p.x = 100 + (i % 20);
    p.y = 200 + (i / 20);
    p.z = 102.5 + (i % 4 == 0 ? 1 : 0);
    p.intensity = 512;
    points.push_back(p);
  }
  return points;
}

}  // namespace lumetra::octree::testing
