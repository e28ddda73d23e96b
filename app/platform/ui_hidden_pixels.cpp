#include "app/platform/ui_hidden_pixels.h"

#define GLFW_INCLUDE_NONE
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app/platform/gl_entries.h"

namespace lumetra::platform {

namespace {

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

float Cross(const ImVec2& o, const ImVec2& a, const ImVec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The pixels the OpenGL 3 back end's scissor lets through for `clip`, in
// framebuffer pixels from the top (its own integer conversion), within the
// framebuffer; empty when the back end skips the command.
PixelRect ScissorPixels(const ImVec4& clip, const ImVec2& offset, int width, int height) {
  const ImVec2 lo(clip.x - offset.x, clip.y - offset.y);
  const ImVec2 hi(clip.z - offset.x, clip.w - offset.y);
  if (hi.x <= lo.x || hi.y <= lo.y) return {};
  const int x = static_cast<int>(lo.x);
  const int w = static_cast<int>(hi.x - lo.x);
  const int yUp = static_cast<int>(height - hi.y);
  const int h = static_cast<int>(hi.y - lo.y);
  const PixelRect r{x, height - (yUp + h), x + w, height - yUp};
  return Intersect(r, PixelRect{0, 0, width, height});
}

bool SolidVertex(const ImDrawVert& v, const ImVec2& white) {
  return (v.col & IM_COL32_A_MASK) == IM_COL32_A_MASK && v.uv.x == white.x && v.uv.y == white.y;
}

struct Cover {
  size_t command;  // position of its command in the frame's drawing order
  PixelRect rect;
  bool oneColour = false;  // every vertex of the fill has `colour`
  ImU32 colour = 0;
  unsigned end = 0;  // the index buffer position right after the fill's triangles
};

// The opaque fills of one command: runs of solid triangles that fan out of
// one vertex, each one after the other (how the interface library fills
// rectangles and convex shapes).
void FindCovers(const ImDrawList& list, const ImDrawCmd& cmd, size_t order, const ImVec2& offset,
                const PixelRect& scissor, const HiddenPixelOptions& options, std::vector<Cover>& covers) {
  const size_t firstIndex = cmd.IdxOffset;
  const size_t indexEnd = firstIndex + cmd.ElemCount;
  if (indexEnd > static_cast<size_t>(list.IdxBuffer.Size)) return;
  std::vector<ImVec2> fan;
  unsigned fanStart = 0, fanLast = 0, fanEnd = 0;
  ImU32 fanColour = 0;
  bool oneColour = true;
  auto close = [&] {
    if (fan.size() >= 3) {
      const PixelRect r = Intersect(InscribedRect(fan), scissor);
      if (r.Area() >= options.smallestCover) covers.push_back({order, r, oneColour, fanColour, fanEnd});
    }
    fan.clear();
  };
  for (size_t i = firstIndex; i + 2 < indexEnd; i += 3) {
    const unsigned a = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)];
    const unsigned b = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i + 1)];
    const unsigned c = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i + 2)];
    const unsigned count = static_cast<unsigned>(list.VtxBuffer.Size);
    if (a >= count || b >= count || c >= count) {
      close();
      continue;
    }
    const ImDrawVert& va = list.VtxBuffer[static_cast<int>(a)];
    const ImDrawVert& vb = list.VtxBuffer[static_cast<int>(b)];
    const ImDrawVert& vc = list.VtxBuffer[static_cast<int>(c)];
    if (!SolidVertex(va, options.whitePixel) || !SolidVertex(vb, options.whitePixel) ||
        !SolidVertex(vc, options.whitePixel)) {
      close();
      continue;
    }
    auto at = [&](const ImDrawVert& v) { return ImVec2(v.pos.x - offset.x, v.pos.y - offset.y); };
    if (!fan.empty() && a == fanStart && b == fanLast) {
      fan.push_back(at(vc));
      oneColour = oneColour && vc.col == fanColour;
    } else {
      close();
      fan = {at(va), at(vb), at(vc)};
      fanStart = a;
      fanColour = va.col;
      oneColour = vb.col == fanColour && vc.col == fanColour;
    }
    fanLast = c;
    fanEnd = static_cast<unsigned>(i + 3);
  }
  close();
}

// The pixels the triangles of `part` can reach: their bounding box in whole
// pixels and one more on every side; the whole frame when a vertex is missing
// or not finite.
PixelRect TriangleReach(const ImDrawList& list, const ImDrawCmd& part, const ImVec2& offset, int width, int height) {
  const PixelRect frame{0, 0, width, height};
  const size_t first = part.IdxOffset, end = first + part.ElemCount;
  if (end > static_cast<size_t>(list.IdxBuffer.Size)) return frame;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (size_t i = first; i < end; ++i) {
    const size_t v = part.VtxOffset + list.IdxBuffer[static_cast<int>(i)];
    if (v >= static_cast<size_t>(list.VtxBuffer.Size)) return frame;
    const ImVec2& p = list.VtxBuffer[static_cast<int>(v)].pos;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return frame;
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  if (x0 > x1) return {};
  auto pixel = [](float v) { return static_cast<int>(std::clamp(v, -1e6f, 1e6f)); };
  return Intersect(frame, {pixel(std::floor(x0 - offset.x)) - 1, pixel(std::floor(y0 - offset.y)) - 1,
                           pixel(std::ceil(x1 - offset.x)) + 1, pixel(std::ceil(y1 - offset.y)) + 1});
}

// How many scissor rectangles a part of `indices` indices may keep.
int PiecesFor(unsigned indices, const HiddenPixelOptions& options) {
  const int most = std::max(options.maxPieces, options.maxSmallPieces);
  if (indices == 0) return most;
  return static_cast<int>(std::clamp<long long>(options.maxRedrawnIndices / indices, options.maxPieces, most));
}

}  // namespace

void SubtractRect(const PixelRect& a, const PixelRect& b, std::vector<PixelRect>& out) {
  const PixelRect i = Intersect(a, b);
  if (a.Empty()) return;
  if (i.Empty()) {
    out.push_back(a);
    return;
  }
  const PixelRect above{a.x0, a.y0, a.x1, i.y0};
  const PixelRect below{a.x0, i.y1, a.x1, a.y1};
  const PixelRect left{a.x0, i.y0, i.x0, i.y1};
  const PixelRect right{i.x1, i.y0, a.x1, i.y1};
  for (const PixelRect& r : {above, below, left, right})
    if (!r.Empty()) out.push_back(r);
}

PixelRect InscribedRect(const std::vector<ImVec2>& points, float margin) {
  const size_t n = points.size();
  if (n < 3) return {};
  // Convex: every corner turns the same way, and the fan out of the first
  // point does not wind round more than once.
  float sign = 0;
  for (size_t i = 0; i < n; ++i) {
    const float turn = Cross(points[i], points[(i + 1) % n], points[(i + 2) % n]);
    if (!std::isfinite(turn)) return {};
    if (std::fabs(turn) < 1e-6f) continue;
    if (sign == 0) sign = turn > 0 ? 1.0f : -1.0f;
    if (turn * sign < 0) return {};
  }
  if (sign == 0) return {};
  double angle = 0;
  for (size_t i = 1; i + 1 < n; ++i) {
    const ImVec2 u(points[i].x - points[0].x, points[i].y - points[0].y);
    const ImVec2 v(points[i + 1].x - points[0].x, points[i + 1].y - points[0].y);
    angle += std::atan2(std::fabs(u.x * v.y - u.y * v.x), u.x * v.x + u.y * v.y);
  }
  if (angle > 3.14159265358979 + 1e-3) return {};
  float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const ImVec2& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  auto inside = [&](float x, float y) {
    for (size_t i = 0; i < n; ++i) {
      const ImVec2& p = points[i];
      const ImVec2& q = points[(i + 1) % n];
      const float length = std::hypot(q.x - p.x, q.y - p.y);
      if (length < 1e-6f) continue;
      if (sign * Cross(p, q, ImVec2(x, y)) < margin * length) return false;
    }
    return true;
  };
  for (const float shrink : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f, 48.0f, 64.0f}) {
    const PixelRect r{static_cast<int>(std::ceil(minX + shrink)), static_cast<int>(std::ceil(minY + shrink)),
                      static_cast<int>(std::floor(maxX - shrink)), static_cast<int>(std::floor(maxY - shrink))};
    if (r.Empty()) return {};
    const float x0 = static_cast<float>(r.x0), y0 = static_cast<float>(r.y0);
    const float x1 = static_cast<float>(r.x1), y1 = static_cast<float>(r.y1);
    if (inside(x0, y0) && inside(x1, y0) && inside(x0, y1) && inside(x1, y1)) return r;
  }
  return {};
}

HiddenPixelPlan PlanHiddenPixels(const ImDrawData& data, const HiddenPixelOptions& options) {
  HiddenPixelPlan plan;
  const int width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  // Whole pixels only: the rectangles given to the back end must turn into
  // exactly the scissors meant.
  if (!data.Valid || width <= 0 || height <= 0 || data.FramebufferScale.x != 1.0f ||
      data.FramebufferScale.y != 1.0f || data.DisplayPos.x != std::floor(data.DisplayPos.x) ||
      data.DisplayPos.y != std::floor(data.DisplayPos.y) || data.CmdListsCount <= 0 || !data.CmdLists)
    return plan;
  const ImVec2 offset = data.DisplayPos;

  std::vector<Cover> covers;
  std::vector<PixelRect> scissors;
  size_t order = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      const PixelRect scissor = ScissorPixels(cmd.ClipRect, offset, width, height);
      scissors.push_back(scissor);
      if (!cmd.UserCallback && cmd.TextureId == options.fontTexture && !scissor.Empty())
        FindCovers(list, cmd, order, offset, scissor, options, covers);
      ++order;
    }
  }

  plan.usable = true;
  plan.commands.resize(static_cast<size_t>(data.CmdListsCount));
  order = 0;
  std::vector<PixelRect> pieces, next;
  std::vector<std::pair<long long, const PixelRect*>> overlapping;
  std::vector<const Cover*> fills;
  // `pieces` becomes `area` without what the covers of later commands hide
  // and, from `firstFill` on, the fills of its own command: the largest
  // first, as long as few rectangles are left. False when nothing is hidden.
  auto visible = [&](const PixelRect& area, size_t at, size_t firstFill, int maxPieces) {
    pieces.assign(1, area);
    overlapping.clear();
    auto cover = std::upper_bound(covers.begin(), covers.end(), at,
                                  [](size_t value, const Cover& c) { return value < c.command; });
    for (; cover != covers.end(); ++cover) {
      const long long overlap = Intersect(area, cover->rect).Area();
      if (overlap > 0) overlapping.push_back({overlap, &cover->rect});
    }
    for (size_t f = firstFill; f < fills.size(); ++f) {
      const long long overlap = Intersect(area, fills[f]->rect).Area();
      if (overlap > 0) overlapping.push_back({overlap, &fills[f]->rect});
    }
    std::stable_sort(overlapping.begin(), overlapping.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    bool changed = false;
    for (const auto& [overlap, rect] : overlapping) {
      next.clear();
      for (const PixelRect& p : pieces) SubtractRect(p, *rect, next);
      if (static_cast<int>(next.size()) > maxPieces) continue;
      pieces.swap(next);
      changed = true;
      if (pieces.empty()) break;
    }
    return changed;
  };
  // Appends `part` cut to its scissor without what is hidden from it. The
  // pieces are cut out of the reach of its triangles within the scissor:
  // covers beyond their reach then take none of the part's pieces.
  auto emit = [&](const ImDrawList& list, const ImDrawCmd& part, size_t at, const PixelRect& scissor,
                  size_t firstFill, std::vector<ImDrawCmd>& out) {
    if (part.UserCallback || part.ElemCount == 0 || scissor.Empty()) {
      out.push_back(part);
      return;
    }
    const PixelRect area = Intersect(scissor, TriangleReach(list, part, offset, width, height));
    if (area.Empty() || !visible(area, at, firstFill, PiecesFor(part.ElemCount, options))) {
      out.push_back(part);
      return;
    }
    long long kept = 0;
    for (const PixelRect& p : pieces) {
      ImDrawCmd piece = part;
      piece.ClipRect = ImVec4(static_cast<float>(p.x0) + offset.x, static_cast<float>(p.y0) + offset.y,
                              static_cast<float>(p.x1) + offset.x, static_cast<float>(p.y1) + offset.y);
      out.push_back(piece);
      kept += p.Area();
    }
    plan.pixelsLeftOut += area.Area() - kept;
  };
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    std::vector<ImDrawCmd>& out = plan.commands[static_cast<size_t>(n)];
    out.reserve(static_cast<size_t>(list.CmdBuffer.Size));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      const size_t at = order++;
      const PixelRect scissor = scissors[at];
      fills.clear();
      if (options.clearFills) {
        auto own = std::lower_bound(covers.begin(), covers.end(), at,
                                    [](const Cover& c, size_t value) { return c.command < value; });
        for (; own != covers.end() && own->command == at; ++own)
          if (own->oneColour) fills.push_back(&*own);
      }
      if (fills.empty()) {
        emit(list, cmd, at, scissor, 0, out);
        continue;
      }
      // Each fill ends a part of the command; its clear follows that part, so
      // the triangles after it draw over the cleared colour as over the fill.
      unsigned start = cmd.IdxOffset;
      for (size_t f = 0; f <= fills.size(); ++f) {
        const unsigned end = f < fills.size() ? fills[f]->end : cmd.IdxOffset + cmd.ElemCount;
        if (end > start) {
          ImDrawCmd part = cmd;
          part.IdxOffset = start;
          part.ElemCount = end - start;
          emit(list, part, at, scissor, f, out);
        }
        start = std::max(start, end);
        if (f == fills.size()) break;
        // Only what later fills leave to be seen is cleared.
        visible(fills[f]->rect, at, f + 1, options.maxPieces);
        const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(fills[f]->colour);
        for (const PixelRect& r : pieces) {
          FillClear clear;
          clear.x = r.x0;
          clear.y = height - r.y1;
          clear.width = r.x1 - r.x0;
          clear.height = r.y1 - r.y0;
          clear.colour[0] = colour.x;
          clear.colour[1] = colour.y;
          clear.colour[2] = colour.z;
          clear.colour[3] = colour.w;
          ImDrawCmd command = cmd;
          command.ElemCount = 0;
          command.UserCallback = ClearFillCallback;
          command.UserCallbackData = reinterpret_cast<void*>(static_cast<intptr_t>(plan.clears.size()));
          plan.clears.push_back(clear);
          out.push_back(command);
        }
      }
    }
  }
  return plan;
}

namespace {

// The clears of the plan being drawn (the interface draws on one thread).
const std::vector<FillClear>* g_drawnClears = nullptr;

// The calls a fill's clear makes.
bool ClearsLoaded(const GlEntries& gl) { return gl.scissor && gl.clearColor && gl.clear && gl.getFloatv; }

}  // namespace

void ClearFillCallback(const ImDrawList*, const ImDrawCmd* cmd) {
  const size_t at = static_cast<size_t>(reinterpret_cast<intptr_t>(cmd->UserCallbackData));
  if (!g_drawnClears || at >= g_drawnClears->size()) return;
  const FillClear& c = (*g_drawnClears)[at];
  const GlEntries& gl = CurrentGl();
  // The back end has the scissor test on and sets the box of every command
  // it draws; the clear colour is the frame loop's and goes back.
  float kept[4] = {0, 0, 0, 0};
  gl.getFloatv(GL_COLOR_CLEAR_VALUE, kept);
  gl.scissor(c.x, c.y, c.width, c.height);
  gl.clearColor(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
  gl.clear(GL_COLOR_BUFFER_BIT);
  gl.clearColor(kept[0], kept[1], kept[2], kept[3]);
}

void RenderUiDrawData(ImDrawData* data, bool clearFills) {
  if (!data) return;
  const ImGuiIO& io = ImGui::GetIO();
  HiddenPixelOptions options;
  options.fontTexture = io.Fonts ? io.Fonts->TexID : nullptr;
  options.whitePixel = io.Fonts ? io.Fonts->TexUvWhitePixel : ImVec2(-1, -1);
  options.clearFills = clearFills && ClearsLoaded(CurrentGl());
  HiddenPixelPlan plan;
  if (options.fontTexture) plan = PlanHiddenPixels(*data, options);
  if (!plan.usable || (plan.pixelsLeftOut == 0 && plan.clears.empty())) {
    ImGui_ImplOpenGL3_RenderDrawData(data);
    return;
  }
  // The lists draw the planned commands, then get their own back.
  std::vector<ImVector<ImDrawCmd>> own(plan.commands.size());
  for (size_t n = 0; n < plan.commands.size(); ++n) {
    ImVector<ImDrawCmd> planned;
    planned.resize(static_cast<int>(plan.commands[n].size()));
    std::copy(plan.commands[n].begin(), plan.commands[n].end(), planned.Data);
    own[n].swap(data->CmdLists[n]->CmdBuffer);
    data->CmdLists[n]->CmdBuffer.swap(planned);
  }
  g_drawnClears = &plan.clears;
  ImGui_ImplOpenGL3_RenderDrawData(data);
  g_drawnClears = nullptr;
  for (size_t n = 0; n < own.size(); ++n) data->CmdLists[n]->CmdBuffer.swap(own[n]);
}

}  // namespace lumetra::platform
