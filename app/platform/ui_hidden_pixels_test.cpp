#include "app/platform/ui_hidden_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/platform/imgui_test_frame.h"

namespace lumetra::platform {
namespace {

long long TotalArea(const std::vector<PixelRect>& rects) {
  long long sum = 0;
  for (const PixelRect& r : rects) sum += r.Area();
  return sum;
}

bool Overlap(const PixelRect& a, const PixelRect& b) {
  return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

TEST(HiddenPixels, SubtractRectLeavesDisjointPiecesOfTheRightArea) {
  const PixelRect a{0, 0, 100, 50};
  struct Case {
    PixelRect b;
    size_t pieces;
    long long area;
  };
  const Case cases[] = {
      {{200, 0, 300, 50}, 1, 5000},   // apart: a itself
      {{10, 10, 20, 20}, 4, 4900},    // inside: a frame of four
      {{-5, -5, 105, 55}, 0, 0},      // covering: nothing
      {{50, -10, 150, 60}, 1, 2500},  // the right half
      {{-10, 40, 10, 60}, 2, 4900},   // a corner
      {{100, 0, 120, 50}, 1, 5000},   // touching edges do not meet
  };
  for (const Case& c : cases) {
    std::vector<PixelRect> out;
    SubtractRect(a, c.b, out);
    EXPECT_EQ(out.size(), c.pieces) << c.b.x0 << "," << c.b.y0;
    EXPECT_EQ(TotalArea(out), c.area) << c.b.x0 << "," << c.b.y0;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_FALSE(Overlap(out[i], c.b));
      for (size_t j = i + 1; j < out.size(); ++j) EXPECT_FALSE(Overlap(out[i], out[j]));
    }
  }
}

std::vector<ImVec2> RoundedRect(float x0, float y0, float x1, float y1, float r) {
  std::vector<ImVec2> p;
  const float cx[4] = {x1 - r, x1 - r, x0 + r, x0 + r}, cy[4] = {y0 + r, y1 - r, y1 - r, y0 + r};
  for (int corner = 0; corner < 4; ++corner)
    for (int k = 0; k <= 4; ++k) {
      const float a = static_cast<float>((corner - 1 + k / 4.0) * M_PI / 2);
      p.emplace_back(cx[corner] + r * std::cos(a), cy[corner] + r * std::sin(a));
    }
  return p;
}

TEST(HiddenPixels, InscribedRectStaysInsideConvexShapesAndRefusesOthers) {
  // A rectangle loses one pixel on each side (the margin), in whole pixels.
  const PixelRect square = InscribedRect({{10.5f, 20}, {110, 20}, {110, 70}, {10.5f, 70}});
  EXPECT_EQ(square.x0, 12);
  EXPECT_EQ(square.y0, 21);
  EXPECT_EQ(square.x1, 109);
  EXPECT_EQ(square.y1, 69);
  // A rounded window background: inside its corners, most of its area.
  const std::vector<ImVec2> rounded = RoundedRect(0, 0, 400, 300, 7);
  const PixelRect inner = InscribedRect(rounded);
  EXPECT_GE(inner.x0, 1);
  EXPECT_LE(inner.x1, 399);
  EXPECT_GT(inner.Area(), 380 * 280);
  // Every corner of it inside the rounded shape (the arcs' polygon lies within).
  auto insideRounded = [](float x, float y) {
    const float dx = std::max({7.0f - x, x - 393.0f, 0.0f}), dy = std::max({7.0f - y, y - 293.0f, 0.0f});
    return std::hypot(dx, dy) <= 7.0f;
  };
  for (const ImVec2 corner : {ImVec2(inner.x0, inner.y0), ImVec2(inner.x1, inner.y0), ImVec2(inner.x0, inner.y1),
                              ImVec2(inner.x1, inner.y1)})
    EXPECT_TRUE(insideRounded(corner.x, corner.y)) << corner.x << "," << corner.y;
  // Not convex (an L), wound twice round, or too few points: nothing.
  EXPECT_TRUE(InscribedRect({{0, 0}, {100, 0}, {100, 50}, {50, 50}, {50, 100}, {0, 100}}).Empty());
  std::vector<ImVec2> twice;
  for (int k = 0; k < 16; ++k) {
    const double a = k * 4 * M_PI / 16;
    twice.emplace_back(static_cast<float>(200 + 100 * std::cos(a)), static_cast<float>(200 + 100 * std::sin(a)));
  }
  EXPECT_TRUE(InscribedRect(twice).Empty());
  EXPECT_TRUE(InscribedRect({{0, 0}, {100, 0}}).Empty());
  EXPECT_TRUE(InscribedRect({{0, 0}, {NAN, 0}, {100, 100}}).Empty());
}

// One frame of the interface library without a window: two windows, the
// second over the first.
class UiFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7)));
  }

  ImDrawData* Frame(float topAlpha) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("Below");
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(20, 60), ImVec2(480, 380), IM_COL32(22, 35, 49, 255));
    ImGui::Text("a line under the window above");
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::SetNextWindowBgAlpha(topAlpha);
    ImGui::Begin("Above");
    ImGui::Text("over it");
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData();
  }

  HiddenPixelOptions Options() const {
    HiddenPixelOptions o;
    o.fontTexture = ImGui::GetIO().Fonts->TexID;
    o.whitePixel = ImGui::GetIO().Fonts->TexUvWhitePixel;
    return o;
  }

  ImGuiTestContext ui_;  // built before SetUp, destroyed after TearDown
};

TEST_F(UiFrame, CommandsUnderOpaqueFillsLeaveThemOutAndKeepTheirOwnPixels) {
  ImDrawData* data = Frame(1.0f);
  ASSERT_NE(data, nullptr);
  const HiddenPixelPlan plan = PlanHiddenPixels(*data, Options());
  ASSERT_TRUE(plan.usable);
  ASSERT_EQ(plan.commands.size(), static_cast<size_t>(data->CmdListsCount));
  // The lower window's background under its canvas and under the upper window.
  EXPECT_GT(plan.pixelsLeftOut, 400 * 280);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    // The same triangles, each command's pieces within its own scissor and apart.
    size_t i = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      std::vector<PixelRect> pieces;
      while (i < plan.commands[n].size() && plan.commands[n][i].IdxOffset == cmd.IdxOffset &&
             plan.commands[n][i].ElemCount == cmd.ElemCount && plan.commands[n][i].VtxOffset == cmd.VtxOffset) {
        const ImVec4& c = plan.commands[n][i].ClipRect;
        pieces.push_back({static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.z), static_cast<int>(c.w)});
        EXPECT_EQ(plan.commands[n][i].TextureId, cmd.TextureId);
        ++i;
      }
      for (size_t a = 0; a < pieces.size(); ++a) {
        EXPECT_GE(pieces[a].x0, std::floor(cmd.ClipRect.x));
        EXPECT_LE(pieces[a].x1, std::ceil(cmd.ClipRect.z));
        EXPECT_GE(pieces[a].y0, std::floor(cmd.ClipRect.y));
        EXPECT_LE(pieces[a].y1, std::ceil(cmd.ClipRect.w));
        for (size_t b = a + 1; b < pieces.size(); ++b) EXPECT_FALSE(Overlap(pieces[a], pieces[b]));
      }
    }
    EXPECT_EQ(i, plan.commands[n].size()) << "list " << n;
  }
  // The topmost window is drawn as it is: nothing lies over it.
  const ImDrawList& top = *data->CmdLists[data->CmdListsCount - 1];
  ASSERT_EQ(plan.commands.back().size(), static_cast<size_t>(top.CmdBuffer.Size));
  for (int c = 0; c < top.CmdBuffer.Size; ++c) {
    EXPECT_EQ(plan.commands.back()[c].ClipRect.x, top.CmdBuffer[c].ClipRect.x);
    EXPECT_EQ(plan.commands.back()[c].ClipRect.w, top.CmdBuffer[c].ClipRect.w);
  }
}

TEST_F(UiFrame, ClearedFillsSplitTheirCommandsAndKeepEveryTriangleInOrder) {
  ImDrawData* data = Frame(1.0f);
  HiddenPixelOptions options = Options();
  const HiddenPixelPlan shaded = PlanHiddenPixels(*data, options);
  EXPECT_TRUE(shaded.clears.empty());
  options.clearFills = true;
  const HiddenPixelPlan plan = PlanHiddenPixels(*data, options);
  ASSERT_TRUE(plan.usable);
  // The canvas of the lower window at least, in GL's rows from the bottom of
  // the 800 x 600 frame: the part the opaque window above leaves to be seen.
  ASSERT_FALSE(plan.clears.empty());
  long long canvas = 0;
  for (const FillClear& c : plan.clears) {
    EXPECT_GT(c.width, 0);
    EXPECT_GT(c.height, 0);
    EXPECT_EQ(c.colour[3], 1.0f);
    if (std::fabs(c.colour[0] - 22 / 255.0f) > 1e-6f) continue;
    EXPECT_GE(c.x, 20);
    EXPECT_LE(c.x + c.width, 480);
    EXPECT_GE(c.y, 600 - 380);
    EXPECT_LE(c.y + c.height, 600 - 60);
    // Nothing of it under the upper window's inside.
    EXPECT_FALSE(Overlap({c.x, 600 - c.y - c.height, c.x + c.width, 600 - c.y}, {110, 130, 290, 290}));
    canvas += static_cast<long long>(c.width) * c.height;
  }
  EXPECT_GT(canvas, 400 * 280 - 200 * 200);
  EXPECT_LT(canvas, 460 * 320 - 180 * 160);
  size_t callbacks = 0;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    // Each command's triangles once, in their order, in parts that follow one
    // another; a clear comes after the part that ends with its fill.
    size_t i = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      unsigned next = cmd.IdxOffset;
      const unsigned end = cmd.IdxOffset + cmd.ElemCount;
      while (i < plan.commands[n].size() && next < end) {
        const ImDrawCmd& part = plan.commands[n][i];
        if (part.UserCallback == ClearFillCallback) {
          EXPECT_LT(reinterpret_cast<intptr_t>(part.UserCallbackData), static_cast<intptr_t>(plan.clears.size()));
          ++callbacks;
          ++i;
          continue;
        }
        EXPECT_EQ(part.VtxOffset, cmd.VtxOffset);
        if (part.IdxOffset != next) {
          EXPECT_EQ(part.IdxOffset, next) << "list " << n;
          break;
        }
        // The scissor pieces of one part repeat its range.
        while (i + 1 < plan.commands[n].size() && plan.commands[n][i + 1].UserCallback == nullptr &&
               plan.commands[n][i + 1].IdxOffset == part.IdxOffset)
          ++i;
        next = part.IdxOffset + part.ElemCount;
        ++i;
      }
      EXPECT_EQ(next, end) << "list " << n;
      // A fill that ends its command leaves its clear last.
      while (i < plan.commands[n].size() && plan.commands[n][i].UserCallback == ClearFillCallback) {
        ++callbacks;
        ++i;
      }
    }
    EXPECT_EQ(i, plan.commands[n].size()) << "list " << n;
  }
  EXPECT_EQ(callbacks, plan.clears.size());
}

TEST_F(UiFrame, PartsAreCutToTheReachOfTheirTriangles) {
  ImDrawData* data = Frame(1.0f);
  HiddenPixelOptions options = Options();
  options.clearFills = true;
  const HiddenPixelPlan plan = PlanHiddenPixels(*data, options);
  ASSERT_TRUE(plan.usable);
  // The lower window's text line, after its canvas, lies above the upper
  // window: it is drawn once, not once for each piece of the window's
  // scissor cut round the window above.
  const std::vector<ImDrawCmd>& below = plan.commands.front();
  ASSERT_FALSE(below.empty());
  const unsigned textPart = below.back().IdxOffset;
  int pieces = 0;
  for (const ImDrawCmd& c : below)
    if (!c.UserCallback && c.IdxOffset == textPart) ++pieces;
  EXPECT_EQ(pieces, 1);
}

TEST_F(UiFrame, SeeThroughFillsAndScaledFramebuffersHideNothing) {
  ImDrawData* data = Frame(0.5f);
  HiddenPixelOptions options = Options();
  const long long withCanvas = PlanHiddenPixels(*data, options).pixelsLeftOut;
  // Only the canvas of the lower window hides anything: the see-through
  // window above it does not (the canvas hides the background under it).
  EXPECT_GT(withCanvas, 0);
  EXPECT_LE(withCanvas, 460 * 320);
  // Another texture than the font atlas: its fills are not known to be opaque.
  options.fontTexture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(8));
  EXPECT_EQ(PlanHiddenPixels(*data, options).pixelsLeftOut, 0);
  // Framebuffer pixels that are not the interface's: drawn as they are.
  data->FramebufferScale = ImVec2(2, 2);
  EXPECT_FALSE(PlanHiddenPixels(*data, Options()).usable);
  data->FramebufferScale = ImVec2(1, 1);
  data->DisplayPos = ImVec2(0.5f, 0);
  EXPECT_FALSE(PlanHiddenPixels(*data, Options()).usable);
}

}  // namespace
}  // namespace lumetra::platform
