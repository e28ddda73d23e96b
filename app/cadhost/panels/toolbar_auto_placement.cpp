/*
 * Finds places for the floating toolbars and the property combos and moves their ImGui windows
 * there. For the toolbars, PlaceAutoToolbars collects the windows shown last frame into a plain
 * problem of rectangles, SolveToolbarPlacement searches it without touching ImGui, and the answer
 * is cached until the inputs change. The combos need no search and are stacked afresh on each
 * call. CadUiState records what is still automatic: one key per toolbar, but a single flag for all
 * combos. Dragging a window clears its entry and sets interfaceChanged.
 */
#include "app/cadhost/panels/toolbar_auto_placement.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>

#include "app/cadhost/panels/toolbar_windows.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/log.h"

namespace {

// Ties a toolbar's ImGui window to its state: key is used both in dialogLayouts and in
// autoToolbars, and flag points to the member that says whether it is shown.
struct AutoToolbar {
  const char* window;
  const char* key;
  bool CadUiState::*flag;
};

// ImGui takes the id from ### onwards, so these names find the windows whatever title is shown
// before it.
constexpr AutoToolbar kAutoToolbars[] = {
    {"###cadTbCircle", "cadCircleToolbar", &CadUiState::circleToolbar},
    {"###cadTbArc", "cadArcToolbar", &CadUiState::arcToolbar},
    {"###cadTbDim", "cadDimensionToolbar", &CadUiState::dimensionToolbar},
    {"###cadTbFlow", "cadFlowToolbar", &CadUiState::flowToolbar},
};

constexpr const char* kComboWindows[] = {
    "###CadComboToolbar.Layer",      "###CadComboToolbar.Color",      "###CadComboToolbar.Linetype",
    "###CadComboToolbar.Lineweight", "###CadComboToolbar.PointStyle", "###CadComboToolbar.DimStyle",
};

float Overlap(const PlacementRect& a, const PlacementRect& b) {
  const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  // Both extents must be positive: for rectangles apart in x and y, two negative values would
  // multiply to a false overlap. Touching edges count as none.
  return (w > 0 && h > 0) ? w * h : 0;
}

PlacementRect RectOf(const ImGuiWindow* w) { return {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}; }

bool ShownLastFrame(const ImGuiWindow* w) { return w && w->WasActive && !w->Hidden; }

// The window being dragged by the mouse has this window as its root.
bool DraggedByHand(const ImGuiWindow* w) {
  const ImGuiWindow* moving = GImGui ? GImGui->MovingWindow : nullptr;
  return moving && w && moving->RootWindow == w;
}

void Push(std::vector<float>& s, const PlacementRect& r) { s.insert(s.end(), {r.x0, r.y0, r.x1, r.y1}); }

// Places the toolbars one by one in the given order, each at its cheapest candidate, and treats it
// as an obstacle for those after it. Results go to out by the toolbar's index in the problem, not
// by its turn. Returns the summed cost, by which the caller compares orders.
float Greedy(const ToolbarPlacementProblem& p, const std::vector<size_t>& order,
             std::vector<std::pair<float, float>>& out) {
  std::vector<PlacementRect> occupied = p.fixed;
  float total = 0;
  out.assign(p.toPlace.size(), {0, 0});
  for (const size_t index : order) {
    const ToolbarToPlace& t = p.toPlace[index];
    std::vector<float> xs = {p.bounds.x0, p.bounds.x1 - t.w};
    std::vector<float> ys = {p.bounds.y0, p.bounds.y1 - t.h};
    for (const std::vector<PlacementRect>* list : {&p.others, static_cast<const std::vector<PlacementRect>*>(&occupied)}) {
      for (const PlacementRect& r : *list) {
        // Candidates lie flush with the bounds or one gap away from either side of an obstacle.
        // Next to a rectangle from x 8 to 208, a toolbar 300 wide with gap 4 gets 212 and -296;
        // the clamp below pulls the latter back into the limits.
        xs.insert(xs.end(), {r.x1 + p.gap, r.x0 - p.gap - t.w});
        ys.insert(ys.end(), {r.y1 + p.gap, r.y0 - p.gap - t.h});
      }
    }
    float best = FLT_MAX;
    std::pair<float, float> chosen = {t.x, t.y};
    for (const float y0 : ys) {
      for (const float x0 : xs) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. A toolbar wider than the limits ends up at their left edge.
        const float x = std::clamp(x0, p.limits.x0, std::max(p.limits.x0, p.limits.x1 - t.w));
        const float y = std::clamp(y0, p.limits.y0, std::max(p.limits.y0, p.limits.y1 - t.h));
        const PlacementRect r{x, y, x + t.w, y + t.h};
        float onToolbars = 0, onOthers = 0;
        for (const PlacementRect& o : occupied) onToolbars += Overlap(r, o);
        for (const PlacementRect& o : p.others) onOthers += Overlap(r, o);
        // Charges by area: 100 per square pixel outside the bounds, 1000 on a toolbar, 10 on
        // another window. The tiny last terms settle free spots, top before left: with bounds
        // starting at (8, 8), a spot at (212, 8) costs 0.0204 and one at (8, 72) costs 0.64, so
        // toolbars fill a row before starting the next.
        const float cost = 100 * (t.w * t.h - Overlap(r, p.bounds)) + 1000 * onToolbars + 10 * onOthers +
                           0.01f * (y - p.bounds.y0) + 0.0001f * (x - p.bounds.x0);
        if (cost < best) best = cost, chosen = {x, y};
      }
    }
    occupied.push_back({chosen.first, chosen.second, chosen.first + t.w, chosen.second + t.h});
    out[index] = chosen;
    total += best;
  }
  return total;
}

}  // namespace

// A greedy pass depends on who goes first, so every order is tried; the four toolbars of this file
// make at most 24. The order must start sorted, as next_permutation stops after the last one. On
// equal totals the earlier order wins, which keeps the result stable.
std::vector<std::pair<float, float>> SolveToolbarPlacement(const ToolbarPlacementProblem& problem) {
  std::vector<size_t> order(problem.toPlace.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::pair<float, float>> best, trial;
  float bestTotal = 0;
  bool first = true;
  do {
    const float total = Greedy(problem, order, trial);
    if (first || total < bestTotal) bestTotal = total, best = trial, first = false;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

bool CadAutoPlacement::RefreshAutoToolbars(CadUiState& layouts) {
  bool changed = false;
  for (const AutoToolbar& tb : kAutoToolbars) {
    if (!(layouts.*tb.flag) || layouts.autoToolbars.count(tb.key)) continue;
    const auto it = layouts.dialogLayouts.find(tb.key);
    // A valid stored position marks a toolbar as placed by hand. Anything else, such as an
    // infinite coordinate, counts as no position.
    if (it != layouts.dialogLayouts.end() && IsLayoutPositionValid(it->second)) continue;
    layouts.autoToolbars.insert(tb.key);
    changed = true;
  }
  return changed;
}

void CadAutoPlacement::PlaceAutoToolbars(CadUiState& layouts, const CadDrawingArea& area, bool& interfaceChanged) {
  ToolbarPlacementProblem p;
  std::vector<ImGuiWindow*> windows;
  for (const AutoToolbar& tb : kAutoToolbars) {
    ImGuiWindow* w = ImGui::FindWindowByName(tb.window);
    if (!ShownLastFrame(w) || !(layouts.*tb.flag)) continue;
    if (layouts.autoToolbars.count(tb.key)) {
      if (DraggedByHand(w)) {
        layouts.autoToolbars.erase(tb.key);
        interfaceChanged = true;
        LogInfo("[cad-ui] toolbar %s moved by hand: no longer placed automatically", tb.key);
        // In this frame the dragged toolbar is in neither list. From the next one it counts as
        // fixed, and the automatic ones keep clear of it.
        continue;
      }
      p.toPlace.push_back({w->ID, w->Size.x, w->Size.y, w->Pos.x, w->Pos.y});
      // Pushed together with toPlace, so index i means the same toolbar in both lists and in
      // chosen_.
      windows.push_back(w);
    } else {
      p.fixed.push_back(RectOf(w));
    }
  }
  if (p.toPlace.empty() || area.right - area.left <= 200 || area.bottom - area.top <= 120) return;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!ShownLastFrame(w)) continue;
    // The ## parts also match names written with ###, such as the combo windows. The break keeps a
    // window from being added twice.
    for (const char* part : {"##CadComboToolbar", "##OrientTriad", "##PlanShow", "##PlanBlocks"}) {
      if (std::strstr(w->Name, part)) {
        p.others.push_back(RectOf(w));
        break;
      }
    }
  }
  p.bounds = {area.left + 8, area.top + 8, area.right - 8, area.bottom - 8};
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  p.limits = {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkPos.x + viewport->WorkSize.x,
              viewport->WorkPos.y + viewport->WorkSize.y - ImGui::GetFrameHeight()};

  // Flattens the inputs into one list to tell whether the last answer still holds. The toolbars'
  // current positions are left out, so moving them below does not start a new search.
  std::vector<float> signature;
  Push(signature, p.bounds);
  signature.insert(signature.end(), {p.limits.x1, p.limits.y1});
  for (const auto& r : p.others) Push(signature, r);
  for (const auto& r : p.fixed) Push(signature, r);
  for (const auto& t : p.toPlace) {
    float id;
    static_assert(sizeof id == sizeof t.windowId);
    // Copies the id's bits unchanged; converting the number to float would round large ids, and
    // two could then look alike.
    std::memcpy(&id, &t.windowId, sizeof id);
    signature.insert(signature.end(), {id, t.w, t.h});
  }
  // Compared as bits: a window id may read as a NaN.
  const bool same = signature.size() == signature_.size() &&
                    std::memcmp(signature.data(), signature_.data(), signature.size() * sizeof(float)) == 0;
  if (!same) {
    chosen_ = SolveToolbarPlacement(p);
    signature_ = std::move(signature);
  }
  for (size_t i = 0; i < windows.size() && i < chosen_.size(); ++i) {
    const ImVec2 to(chosen_[i].first, chosen_[i].second);
    // Moves a window only when it is off its place, also when the answer came from the cache.
    if (windows[i]->Pos.x != to.x || windows[i]->Pos.y != to.y) ImGui::SetWindowPos(windows[i], to);
  }
}

void CadAutoPlacement::PlaceComboToolbars(CadUiState& layouts, const CadDrawingArea& area, bool& interfaceChanged) {
  std::vector<ImGuiWindow*> list;
  for (const char* name : kComboWindows) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (!ShownLastFrame(w)) continue;
    list.push_back(w);
    if (layouts.autoCombos && DraggedByHand(w)) {
      // One dragged combo releases the whole group. Clearing the flag here also stops a second log
      // line in this loop.
      layouts.autoCombos = false;
      interfaceChanged = true;
      LogInfo("[cad-ui] property combos moved by hand: no longer placed automatically");
    }
  }
  if (!layouts.autoCombos || list.empty() || area.right - area.left <= 200) return;
  float stack = 0, widest = 0;
  for (const ImGuiWindow* w : list) {
    // Counts 4 px after each combo, the last included: two combos 40 high make 88.
    stack += w->Size.y + 4;
    widest = std::max(widest, w->Size.x);
  }
  float y;
  // A snapRowRight of 0 means no snap bar was measured. With the bar ending at x 300 and y 10, a
  // stack 88 high and 150 wide needs a right edge of at least 466 and a drawing area top of at
  // least 96.
  if (area.snapRowRight > 0 && area.right >= area.snapRowRight + 16 + widest && area.top + 2 >= area.snapRowTop + stack) {
    y = area.snapRowTop;
  } else {
    y = area.top + 8;
    for (ImGuiWindow* w : GImGui->Windows) {
      if (ShownLastFrame(w) && (std::strstr(w->Name, "##PlanShow") || std::strstr(w->Name, "##PlanBlocks"))) {
        // A strip ending at y 120 pushes the stack to 126, even if the area's top would allow 104.
        y = std::max(y, w->Pos.y + w->Size.y + 6);
      }
    }
  }
  for (ImGuiWindow* w : list) {
    // Each combo is aligned by its own width, so the right edges line up: in an area ending at
    // 1000, widths 150 and 120 give x 842 and 872.
    ImGui::SetWindowPos(w, ImVec2(area.right - w->Size.x - 8, y));
    y += w->Size.y + 4;
  }
}
