// A drawing shown as a host shows it: a 200 x 100 window over model 0..200 by
// 0..100 (pixel y = 100 - model y), the engine's picture of the plain view
// (a full paint, then a cursor draw at each move) and of an eye (software GL).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "drafcore.h"

namespace host_view_test {

constexpr int kW = 200, kH = 100;

struct Picture {
  std::vector<uint32_t> px;
  int w = kW, h = kH;
  uint32_t At(int x, int y) const {
    return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF : 0;
  }
  // Pixels of the colour within r of (x, y).
  int Near(int x, int y, int r, uint32_t rgb) const {
    int n = 0;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) n += At(x + dx, y + dy) == rgb;
    return n;
  }
  int Count(const std::function<bool(uint32_t)>& pred) const {
    int n = 0;
    for (uint32_t p : px) n += pred(p & 0xFFFFFF);
    return n;
  }
  int Count(uint32_t rgb) const {
    return Count([&](uint32_t p) { return p == rgb; });
  }
  // A lit pixel in the column x within a pixel of row y (the eyes may round a row the other way).
  bool LitAcross(int x, int y) const { return At(x, y - 1) != 0 || At(x, y) != 0 || At(x, y + 1) != 0; }
  // Lit (not black) pixels near (x, y).
  bool Lit(int x, int y, int r = 1) const {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (At(x + dx, y + dy) != 0) return true;
    return false;
  }
};

// The BGRA picture's value of an RGB colour (0x00RRGGBB).
constexpr uint32_t Rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

class HostView : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = CadCreate(0);
    wnd_ = CadWndCreate(d_, nullptr, 0, 0, 0, kW, kH);
    CadRegen(d_);
    CadViewRect(d_, wnd_, 0, 0, kW, kH);
    dc_ = CadPlatCreateSurfaceDC(kW, kH);
    background_ = CadSetColor(0, 0x000000);
    crossBefore_ = CadSetParam(3, 0);  // no cross-hair over the picture
  }
  void TearDown() override {
    CadSetParam(3, crossBefore_);
    CadSetColor(0, background_);
    CadPlatDeleteDC(dc_);
    CadDelete(d_);
    CadPlatWindowDestroy(wnd_);
  }
  // Pixel of a model point.
  static int Px(double x) { return int(x); }
  static int Py(double y) { return int(kH - y); }
  void Move(double x, double y) { CadWinMouseMove(d_, wnd_, 0, Px(x), Py(y), 1); }
  void Click(double x, double y) {
    Move(x, y);
    CadWinLButtonDown(d_, wnd_, 0, Px(x), Py(y));
    CadWinLButtonUp(d_, wnd_, 0, Px(x), Py(y));
  }
  void Clicks(std::initializer_list<std::pair<double, double>> points) {
    for (const auto& [x, y] : points) Click(x, y);
  }
  void RightClick(double x, double y) { CadWinRButtonDown(d_, wnd_, 0, Px(x), Py(y)); }
  // A full paint, then the cursor draw of a move to (x, y), as the host does.
  Picture Plain(double x, double y) {
    CadWinDraw(d_, wnd_, dc_, 0, 0, kW, kH);
    Move(x, y);
    CadWinDrawCursor(d_, wnd_, dc_);
    int w = 0, h = 0;
    const uint32_t* px = CadPlatSurfacePixels(dc_, &w, &h);
    return Picture{std::vector<uint32_t>(px, px + size_t(w) * size_t(h)), w, h};
  }
  // The left eye's picture with the cursor at (x, y).
  Picture Eye(double x, double y) {
    Move(x, y);
    return EyePicture();
  }
  // The left eye's picture as the engine draws it now.
  Picture EyePicture() {
    CadGlc gl = CadPlatGLCreateSoftware(kW, kH);
    CadPlatGLMakeCurrent(gl);
    CadWinDrawEye(d_, wnd_, nullptr, 0, 0, kW, kH, 0);
    int w = 0, h = 0;
    const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
    Picture p{std::vector<uint32_t>(px, px + size_t(w) * size_t(h)), w, h};
    CadPlatGLMakeCurrent(nullptr);
    CadPlatGLDestroy(gl);
    return p;
  }
  CadDwg d_ = nullptr;
  CadHwnd wnd_ = nullptr;
  CadHdc dc_ = nullptr;
  uint32_t background_ = 0;
  int crossBefore_ = 0;
};

}  // namespace host_view_test
