#include "app/dense/point_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "app/foundation/gl_test_context.h"

namespace lumetra::cloudview {
namespace {

TEST(PointRendererVertices, SixteenBytesAPointWithColoursAndNoConfidence) {
  NodePoints p;
  p.xyz = {1.5f, -2.0f, 3.25f, 4, 5, 6};
  p.rgb = {10, 20, 30, 40, 50, 60};
  const std::vector<uint8_t> v = PointRenderer::PackVertices(p);
  ASSERT_EQ(v.size(), 2 * PointRenderer::kVertexBytes);
  float xyz[3];
  std::memcpy(xyz, v.data(), 12);
  EXPECT_EQ(xyz[0], 1.5f);
  EXPECT_EQ(xyz[2], 3.25f);
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 28, v.begin() + 32), (std::vector<uint8_t>{40, 50, 60, 0}));
}

TEST(PointRendererAppearance, ColourModesAndNodeSizes) {
  // Image colours only in the 3D pass with an image; unknown modes draw the points' colours.
  struct Case {
    int mode;
    bool ortho, valid;
    unsigned texture;
    int expected;
  };
  for (const Case& c : {Case{2, true, true, 5, 2}, Case{2, false, true, 5, 0}, Case{2, true, false, 5, 0},
                        Case{2, true, true, 0, 0}, Case{1, false, false, 0, 1}, Case{3, false, false, 0, 3},
                        Case{7, true, true, 5, 0}, Case{-1, false, false, 0, 0}})
    EXPECT_EQ(PointRenderer::ShaderColorMode(c.mode, c.ortho, c.valid, c.texture), c.expected) << c.mode;
  // Spacing 1 m at 0.1 m a pixel: 11.5 pixels, capped at 8; halved with a child drawn.
  EXPECT_FLOAT_EQ(PointRenderer::NodePointSize(1.0, false, 0.1, 1, 8, 2), 8.0f);
  EXPECT_FLOAT_EQ(PointRenderer::NodePointSize(1.0, false, 0.2, 1, 8, 2), 5.75f);
  EXPECT_FLOAT_EQ(PointRenderer::NodePointSize(1.0, true, 0.2, 1, 8, 2), 2.875f);
  EXPECT_FLOAT_EQ(PointRenderer::NodePointSize(0.01, false, 0.2, 2, 8, 2), 2.0f);  // never under the minimum
  EXPECT_FLOAT_EQ(PointRenderer::NodePointSize(1.0, false, 0, 1, 8, 3), 3.0f);     // no adaptive size
}

class PointRendererGl : public GlTest {
 protected:
  // Nodes of one point each (node n at local x = n, y = 0, height z = n),
  // yellow, about the origin 1000, 2000, 100.
  NodeSource Source() {
    NodeSource s;
    s.origin[0] = 1000, s.origin[1] = 2000, s.origin[2] = 100;
    s.points = [this](int32_t node) -> std::shared_ptr<const NodePoints> {
      const auto it = nodes_.find(node);
      return it == nodes_.end() ? nullptr : it->second;
    };
    s.spacing = [](int32_t) { return 0.0; };
    s.children = [](int32_t) { return std::array<int32_t, 8>{-1, -1, -1, -1, -1, -1, -1, -1}; };
    return s;
  }
  void AddNode(int32_t n, int points = 1) {
    auto p = std::make_shared<NodePoints>();
    for (int i = 0; i < points; ++i) {
      p->xyz.insert(p->xyz.end(), {float(n), 0.0f, float(n)});
      p->rgb.insert(p->rgb.end(), {250, 240, 10});
    }
    nodes_[n] = p;
  }
  std::map<int32_t, std::shared_ptr<const NodePoints>> nodes_;
};

TEST_F(PointRendererGl, PlanPassDrawsOwnColoursAndTheHeightRamp) {
  if (IsSkipped()) return;
  PointRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  AddNode(0);
  AddNode(4);
  // A plan of 8 x 8 m over 8 x 8 pixels with its lower-left corner 0.5 m
  // west and south of node 0's point: each point falls in one pixel's centre.
  const double left = 999.5, bottom = 1999.5;
  unsigned t = r.DrawPlan(Source(), {0, 4, 9}, left, bottom, left + 8, bottom + 8, 8, 8, 1.0f);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(r.DrawnPoints(), 2u);  // node 9 is not loaded: skipped
  auto px = TexturePixels(t, 8, 8);      // row 0 is the south edge
  EXPECT_EQ(px[0], (Rgba8{250, 240, 10, 255}));
  EXPECT_EQ(px[4], (Rgba8{250, 240, 10, 255}));
  EXPECT_EQ(px[2].a, 0);  // nothing between them
  // Height ramp from 100 to 104: the low point blue, the high one red.
  r.colorMode = 1;
  r.zMin = 100, r.zMax = 104;
  px = TexturePixels(r.DrawPlan(Source(), {0, 4}, left, bottom, left + 8, bottom + 8, 8, 8, 1.0f), 8, 8);
  const auto near = [](Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && a.a == b.a;
  };
  EXPECT_TRUE(near(px[0], Rgba8{0, 51, 255, 255})) << px[0];
  EXPECT_TRUE(near(px[4], Rgba8{255, 38, 26, 255})) << px[4];
  // An empty rectangle draws nothing and leaves the program in use alone.
  GLint before = -1, after = -1;
  gl_.getIntegerv(GL_CURRENT_PROGRAM, &before);
  EXPECT_EQ(r.DrawPlan(Source(), {0}, left, bottom, left, bottom + 8, 8, 8, 1.0f), 0u);
  gl_.getIntegerv(GL_CURRENT_PROGRAM, &after);
  EXPECT_EQ(before, after);
  r.ReleaseBuffers();
  EXPECT_EQ(r.GpuPoints(), 0u);
}

// One point a metre along x for each confidence, drawn through the filter
// 3..10: the fill points (confidence 0 and 1) stay while the threshold exempts
// them, every other point outside the range goes.
TEST_F(PointRendererGl, TheConfidenceFilterKeepsItsRangeAndTheExemptFillPoints) {
  if (IsSkipped()) return;
  PointRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  const std::vector<uint8_t> confidences = {0, 1, 2, 3, 4, 7, 10, 11, 255};
  const int n = static_cast<int>(confidences.size());
  auto p = std::make_shared<NodePoints>();
  for (int i = 0; i < n; ++i) {
    p->xyz.insert(p->xyz.end(), {float(i), 0.0f, 0.0f});
    p->rgb.insert(p->rgb.end(), {250, 240, 10});
  }
  p->confidence = confidences;
  nodes_[0] = p;
  r.confFilterOn = true;
  r.confMin = 3, r.confMax = 10;
  const auto drawn = [&] {
    const auto px = TexturePixels(r.DrawPlan(Source(), {0}, 999.5, 1999.5, 999.5 + n, 2000.5, n, 1, 1.0f), n, 1);
    std::vector<int> shown;
    for (int i = 0; i < n; ++i)
      if (px[i].a) shown.push_back(confidences[i]);
    return shown;
  };
  r.fillKeepFrom = 0;  // exempt from confidence 0
  EXPECT_EQ(drawn(), (std::vector<int>{0, 1, 3, 4, 7, 10}));
  r.fillKeepFrom = 1;  // the coarse fill stays, the synthetic points go
  EXPECT_EQ(drawn(), (std::vector<int>{1, 3, 4, 7, 10}));
  r.fillKeepFrom = 2;  // no point is exempt
  EXPECT_EQ(drawn(), (std::vector<int>{3, 4, 7, 10}));
  r.confFilterOn = false;
  EXPECT_EQ(drawn().size(), confidences.size());
  // Round points of one pixel show their centre at full colour.
  r.splat = true;
  const auto px = TexturePixels(r.DrawPlan(Source(), {0}, 999.5, 1999.5, 999.5 + n, 2000.5, n, 1, 1.0f), n, 1);
  EXPECT_EQ(px[3], (Rgba8{250, 240, 10, 255}));
}

// The confidence ramp runs from high confidence in blue to low in red; a
// ramp narrower than one confidence step is widened to one.
TEST_F(PointRendererGl, TheConfidenceRampIsAtLeastOneStepWide) {
  if (IsSkipped()) return;
  PointRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  auto p = std::make_shared<NodePoints>();
  p->xyz = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  p->rgb = {250, 240, 10, 250, 240, 10};
  p->confidence = {3, 4};
  nodes_[0] = p;
  r.colorMode = 3;
  r.confRampLow = 3, r.confRampHigh = 3;
  const auto px = TexturePixels(r.DrawPlan(Source(), {0}, 999.5, 1999.5, 1001.5, 2000.5, 2, 1, 1.0f), 2, 1);
  const auto near = [](Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && a.a == b.a;
  };
  EXPECT_TRUE(near(px[0], Rgba8{255, 38, 26, 255})) << px[0];  // the low end: red
  EXPECT_TRUE(near(px[1], Rgba8{0, 51, 255, 255})) << px[1];   // one step above it: blue
}

TEST_F(PointRendererGl, TheBudgetEvictsTheOldestNodesButNeverThoseOfThePass) {
  if (IsSkipped()) return;
  PointRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  for (int32_t n : {1, 2, 3}) AddNode(n, 10);
  r.gpuBudget = 15;
  // One pass of 20 points over a budget of 15: both nodes stay.
  ASSERT_NE(r.DrawPlan(Source(), {1, 2}, 0, 0, 10, 10, 8, 8, 1.0f), 0u);
  EXPECT_EQ(r.GpuPoints(), 20u);
  EXPECT_TRUE(r.HasBuffer(1) && r.HasBuffer(2));
  // The next pass draws 2 and 3: node 1, drawn longest ago, goes.
  r.DrawPlan(Source(), {3, 2}, 0, 0, 10, 10, 8, 8, 1.0f);
  EXPECT_FALSE(r.HasBuffer(1));
  EXPECT_TRUE(r.HasBuffer(2) && r.HasBuffer(3));
  EXPECT_EQ(r.GpuPoints(), 20u);
  EXPECT_EQ(r.BufferCount(), 2u);
}

// A node's points grow with its spacing and shrink to half when one of its
// children is drawn in the same pass; a child that is loaded but not asked
// for, or asked for but not loaded yet, leaves the parent's size alone.
TEST_F(PointRendererGl, ANodeDrawsHalfSizeUnderADrawnChild) {
  if (IsSkipped()) return;
  PointRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  const auto node = [&](int32_t n, float x) {
    auto p = std::make_shared<NodePoints>();
    p->xyz = {x, 8.0f, 0.0f};
    p->rgb = {250, 240, 10};
    nodes_[n] = p;
  };
  node(0, 4.0f);
  node(1, 12.0f);  // node 2, the other child, is not loaded
  NodeSource s = Source();
  s.spacing = [](int32_t n) { return n == 0 ? 4.0 : 0.0; };  // 4 m at 1 m a pixel: 4.6 pixels
  s.children = [](int32_t n) {
    return n == 0 ? std::array<int32_t, 8>{1, 2, -1, -1, -1, -1, -1, -1}
                  : std::array<int32_t, 8>{-1, -1, -1, -1, -1, -1, -1, -1};
  };
  // The width in pixels of node 0's point along its row.
  const auto width = [&](const std::vector<int32_t>& list) {
    const auto px = TexturePixels(r.DrawPlan(s, list, 999.5, 1999.5, 1015.5, 2015.5, 16, 16, 1.0f), 16, 16);
    int lit = 0;
    for (int x = 0; x < 8; ++x) lit += px[8 * 16 + x].a != 0;
    return lit;
  };
  EXPECT_EQ(width({0}), 5);
  EXPECT_EQ(width({0, 1}), 3);  // 2.3 pixels
  EXPECT_EQ(width({0, 2}), 5);
  EXPECT_EQ(width({0}), 5);
}

// The stereo window has a context of its own that shares the main window's
// objects: the eye pass draws the same uploaded points in both, each with a
// vertex array of its own context.
TEST_F(PointRendererGl, TheEyePassDrawsInASecondSharedContext) {
  if (IsSkipped()) return;
  GLFWwindow* second = CreateHiddenGlWindow(kWidth, kHeight, window_);
  ASSERT_NE(second, nullptr);
  PointRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  auto p = std::make_shared<NodePoints>();
  p->xyz = {0.0f, 0.0f, -10.0f};  // 10 m straight ahead of the eye
  p->rgb = {250, 240, 10};
  nodes_[0] = p;
  EyeView eye;
  eye.centre[0] = 1000, eye.centre[1] = 2000, eye.centre[2] = 100;
  eye.focal = 100;
  eye.width = kWidth, eye.height = kHeight;
  const int viewport[4] = {0, 0, kWidth, kHeight};
  const auto centre = [&] {
    gl_.clearColor(0, 0, 0, 0);
    gl_.clear(GL_COLOR_BUFFER_BIT);
    r.DrawEye(Source(), {0}, eye, viewport, 3.0f);
    return At(ReadPixels(kWidth, kHeight), kWidth, kHeight, kWidth / 2, kHeight / 2);
  };
  EXPECT_EQ(centre(), (Rgba8{250, 240, 10, 255}));
  glfwMakeContextCurrent(second);
  EXPECT_EQ(centre(), (Rgba8{250, 240, 10, 255}));
  EXPECT_EQ(r.BufferCount(), 1u);  // uploaded once
  glfwMakeContextCurrent(window_);
  EXPECT_EQ(centre(), (Rgba8{250, 240, 10, 255}));
  glfwDestroyWindow(second);
}

// The eye looks along -z: a point on its projection plane or behind it is not
// drawn, though it would project onto the viewport's centre.
TEST_F(PointRendererGl, TheEyePassDropsPointsOnAndBehindTheProjectionPlane) {
  if (IsSkipped()) return;
  PointRenderer r;
  ASSERT_TRUE(r.Setup(&GlProcAddress));
  EyeView eye;
  eye.centre[0] = 1000, eye.centre[1] = 2000, eye.centre[2] = 100;
  eye.focal = 100;
  eye.width = kWidth, eye.height = kHeight;
  const int viewport[4] = {0, 0, kWidth, kHeight};
  const auto lit = [&](float z) {
    auto p = std::make_shared<NodePoints>();
    p->xyz = {0.0f, 0.0f, z};
    p->rgb = {250, 240, 10};
    nodes_[0] = p;
    r.ReleaseBuffers();
    gl_.clearColor(0, 0, 0, 0);
    gl_.clear(GL_COLOR_BUFFER_BIT);
    r.DrawEye(Source(), {0}, eye, viewport, 3.0f);
    int count = 0;
    for (const Rgba8& px : ReadPixels(kWidth, kHeight)) count += px.a != 0;
    return count;
  };
  EXPECT_GT(lit(-10.0f), 0);  // ahead
  EXPECT_EQ(lit(10.0f), 0);   // behind
  EXPECT_EQ(lit(0.0f), 0);    // on the projection centre's plane
}

}  // namespace
}  // namespace lumetra::cloudview
