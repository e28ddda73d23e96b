// The engine's line rule shared by the raster back ends: a Bresenham walk from
// a to b that visits every pixel but the last one.
#pragma once

#include <cstdlib>

template <class Plot>
void vdWalkLine(long long ax, long long ay, long long bx, long long by, Plot&& plot) {
  long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
  int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
  long long err = dx + dy, x = ax, y = ay;
  while (x != bx || y != by) {
    plot(x, y);
    long long e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += sx; }
    if (e2 <= dx) { err += dx; y += sy; }
  }
}
