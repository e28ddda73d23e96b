/*
 * Projects an entity's vertices into a view, draws direction arrows and numbered markers there,
 * and turns a click into the current vertex and the marks. Drawing and picking both go through
 * ProjectVertices, so with the same projection a click is measured against the positions the
 * markers were drawn at. What lasts between calls is in the caller's CadVertexState, where
 * currentVertex is meaningful only together with currentEntity. Drawing and picking do nothing
 * until windowOpen is set, which OpenVertexEditor does.
 */
#include "app/cadhost/panels/vertex_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace {

// The first property named "Closed" decides, and only the exact value "yes" counts; without such a
// property the entity is open.
bool IsClosed(const CadEntityInspectInfo& info) {
  for (const auto& [name, value] : info.properties) {
    if (name == "Closed") return value == "yes";
  }
  return false;
}

bool Contains(const std::vector<int>& list, int i) { return std::find(list.begin(), list.end(), i) != list.end(); }

}  // namespace

// Returns one entry per vertex, hidden ones included, so an index into the result is also the
// vertex index. Without a projection all entries stay invisible.
std::vector<ScreenVertex> ProjectVertices(const CadEntityInspectInfo& info, const VertexProjection& projection) {
  std::vector<ScreenVertex> points(info.vertices.size());
  if (!projection) return points;
  for (size_t i = 0; i < info.vertices.size(); ++i) {
    points[i].visible = projection(info.vertices[i], points[i].x, points[i].y);
  }
  return points;
}

std::vector<VertexArrow> VertexArrows(const std::vector<ScreenVertex>& points, bool closed) {
  std::vector<VertexArrow> arrows;
  const size_t n = points.size();
  if (n < 2) return arrows;
  // A closed entity of two points has two segments, there and back, and so gets two opposite
  // arrows on the same line.
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const ScreenVertex& a = points[i];
    const ScreenVertex& b = points[(i + 1) % n];
    if (!a.visible || !b.visible) continue;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::hypot(dx, dy);
    // Also keeps the divisions below away from a zero length.
    if (len < 36) continue;
    const float ux = dx / len, uy = dy / len;
    const float px = -uy, py = ux;
    const float mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    // The tip lies 7 px ahead of the midpoint, the base 7 px behind it and 5.25 px to either side.
    // From (0, 0) to (100, 0) that gives the tip (57, 0) and the corners (43, 5.25) and (43,
    // -5.25).
    arrows.push_back({mx + 7 * ux, my + 7 * uy, mx - 7 * ux + 5.25f * px, my - 7 * uy + 5.25f * py,
                      mx - 7 * ux - 5.25f * px, my - 7 * uy - 5.25f * py});
  }
  return arrows;
}

int NearestVertex(const std::vector<ScreenVertex>& points, float mouseX, float mouseY) {
  int best = -1;
  // The square of 12 px, compared with squared distances so that no root is needed.
  float bestD = 144;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!points[i].visible) continue;
    const float dx = points[i].x - mouseX, dy = points[i].y - mouseY;
    const float d = dx * dx + dy * dy;
    if (d <= bestD) bestD = d, best = static_cast<int>(i);
  }
  return best;
}

void ApplyVertexPick(CadVertexState& state, uint32_t entityId, int index, bool ctrl) {
  // Ctrl while the marks belong to another entity falls through to Set, since indices of two
  // entities cannot share one list.
  if (ctrl && state.marks.entity == entityId) {
    state.marks.Toggle(entityId, index);
  } else {
    state.marks.Set(entityId, {index});
  }
  // Set even when Ctrl has just taken the vertex out of the marks, so the current vertex need not
  // be a marked one.
  state.currentVertex = index;
  state.currentEntity = entityId;
  LogInfo("[vertices] vertex %d picked in the drawing%s", index + 1, ctrl ? " (Ctrl)" : "");
}

void DrawVertexOverlay(ImDrawList* dl, float originX, float originY, float width, float height,
                       const VertexProjection& projection, CadVertexState& state, const CadEntityInspectInfo& info) {
  if (!dl || !state.windowOpen || !projection) return;
  // Stored before the read-out is checked, so it follows the view even when there is nothing to
  // draw.
  state.lastProjection = projection;
  if (!info.valid || info.vertices.empty()) return;
  const uint32_t entity = static_cast<uint32_t>(info.entityId);
  // An index picked on another entity would highlight an unrelated vertex here.
  const int current = state.currentEntity == entity ? state.currentVertex : -1;
  const std::vector<int> marked = state.marks.For(entity);
  const std::vector<ScreenVertex> points = ProjectVertices(info, projection);

  dl->PushClipRect(ImVec2(originX, originY), ImVec2(originX + width, originY + height), true);
  for (const VertexArrow& a : VertexArrows(points, IsClosed(info))) {
    dl->AddTriangleFilled(ImVec2(a.tipX, a.tipY), ImVec2(a.ax, a.ay), ImVec2(a.bx, a.by), IM_COL32(255, 150, 40, 235));
    dl->AddTriangle(ImVec2(a.tipX, a.tipY), ImVec2(a.ax, a.ay), ImVec2(a.bx, a.by), IM_COL32(0, 0, 0, 200), 1.2f);
  }
  const float fontSize = ImGui::GetFontSize() * 1.15f;
  auto marker = [&](int i) {
    const ScreenVertex& p = points[static_cast<size_t>(i)];
    const bool isCurrent = i == current;
    const bool isMarked = Contains(marked, i);
    const ImVec2 at(p.x, p.y);
    // The first match wins, so a marked first vertex keeps its green accent and shows the mark by
    // its ring and label fill.
    const ImU32 accent = isCurrent ? IM_COL32(255, 230, 80, 255)
                         : i == 0  ? IM_COL32(90, 230, 110, 255)
                         : isMarked ? IM_COL32(60, 200, 255, 255)
                                    : IM_COL32(120, 160, 255, 220);
    if (isCurrent || isMarked) {
      // The wider dark circle lies under the coloured one and shows as an outline about 1 px wide
      // on each side.
      dl->AddCircle(at, 10, IM_COL32(0, 0, 0, 200), 24, 4.5f);
      dl->AddCircle(at, 10, isCurrent ? IM_COL32(255, 230, 80, 255) : IM_COL32(60, 200, 255, 255), 24, 2.5f);
    }
    const std::string label = std::to_string(i + 1);
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(fontSize, FLT_MAX, 0, label.c_str());
    const ImVec2 text(p.x + 10, p.y - size.y - 6);
    const ImU32 fill = isCurrent ? IM_COL32(255, 210, 40, 235)
                       : isMarked ? IM_COL32(25, 110, 170, 235)
                                  : IM_COL32(20, 24, 32, 200);
    const ImVec2 r0(text.x - 3, text.y - 3), r1(text.x + size.x + 3, text.y + size.y + 3);
    dl->AddRectFilled(r0, r1, fill, 3);
    dl->AddRect(r0, r1, accent, 3, ImDrawFlags_None, 1);
    dl->AddText(ImGui::GetFont(), fontSize, text, isCurrent ? IM_COL32(20, 20, 20, 255) : IM_COL32_WHITE,
                label.c_str());
    dl->AddCircleFilled(at, isCurrent ? 4.5f : 3.0f, accent);
  };
  // The current vertex is left out here and drawn last, so that no other marker covers it.
  for (int i = 0; i < static_cast<int>(points.size()); ++i) {
    if (i != current && points[static_cast<size_t>(i)].visible) marker(i);
  }
  // The stored index may exceed the present vertex count, so the range is checked before the
  // access.
  if (current >= 0 && current < static_cast<int>(points.size()) && points[static_cast<size_t>(current)].visible) {
    marker(current);
  }
  dl->PopClipRect();
}

bool PickVertex(float mouseX, float mouseY, bool ctrl, const VertexProjection& projection, CadVertexState& state,
                const CadEntityInspectInfo& info) {
  if (!state.windowOpen || !projection || !info.valid || info.vertices.empty()) return false;
  const int index = NearestVertex(ProjectVertices(info, projection), mouseX, mouseY);
  // A miss leaves the current vertex and the marks as they were.
  if (index < 0) return false;
  ApplyVertexPick(state, static_cast<uint32_t>(info.entityId), index, ctrl);
  return true;
}

std::string OpenVertexEditor(CadVertexState& state, const CadEntityInspectInfo& info) {
  state.windowOpen = true;
  // The window opens in either case; this only selects the log text and the returned status.
  const bool found = info.valid && !info.vertices.empty();
  LogInfo("[vertices] dialog opened%s", found ? "" : ", no polyline selected");
  if (found) return TranslateFormat("vtxed.opened_fmt", static_cast<int>(info.vertices.size()));
  return Translate("vtxed.select_hint");
}
