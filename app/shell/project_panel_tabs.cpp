/*
 * Rebuilds a tab row from ImGui's own window list on each call: candidate windows are looked up by
 * name, filtered by state and position, and ranked by their index in the drawing order. The panels
 * register nothing themselves, so Draw must run after them to see this frame's positions. Between
 * frames it keeps the shown titles and the texts and places last logged, which limit the log to
 * changes.
 */
#include "app/shell/project_panel_tabs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "app/foundation/log.h"
#include "app/foundation/panel_places.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace lumetra {

namespace {

struct Member {
  ImGuiWindow* window = nullptr;
  const char* title = nullptr;
  int order = -1;  // its place in the drawing order: the highest is in front
};

bool AtPlace(const ImGuiWindow* w, const PanelPlace& place) {
  return std::fabs(w->Pos.x - place.x) < 2 && std::fabs(w->Pos.y - place.y) < 2 &&
         std::fabs(w->Size.x - place.w) < 2 && std::fabs(w->Size.y - place.h) < 2;
}

}  // namespace

void ProjectPanelTabs::Draw() {
  // Cleared before the early return below, so Shown() is empty in a frame without tabs.
  shown_.clear();
  const WorkArea work = CurrentWorkArea();
  const PanelPlace place = ProjectPanelPlace(work);
  const struct {
    std::string name;
    const char* titleKey;
  } panels[] = {{"###ProjectTree", "lmtr.ptree.title"},
                {Translate("panel.layer_manager"), "panel.layer_manager"},
                {"###Features", "lmtr.features.panel.title"}};
  ImGuiContext& g = *ImGui::GetCurrentContext();
  std::vector<Member> members;
  for (const auto& p : panels) {
    ImGuiWindow* w = ImGui::FindWindowByName(p.name.c_str());
    // A panel that was never drawn has no window, hence the null check first. The survivors keep
    // the table's order, so tabs do not change places when another panel comes to the front.
    if (!w || !w->Active || w->Hidden || w->Collapsed || !AtPlace(w, place)) continue;
    Member m{w, Translate(p.titleKey), -1};
    for (int i = 0; i < g.Windows.Size; ++i)
      if (g.Windows[i] == w) m.order = i;
    members.push_back(m);
  }
  if (members.size() < 2) return;
  const Member* front = &members.front();
  for (const Member& m : members)
    if (m.order > front->order) front = &m;
  const PanelPlace tabs = ProjectTabsPlace(work);
  ImGui::SetNextWindowPos(ImVec2(tabs.x, tabs.y));
  ImGui::SetNextWindowSize(ImVec2(tabs.w, tabs.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav;
  const bool open = ImGui::Begin("##ProjectPanelTabs", nullptr, flags);
  // Begin has already read both style values, so they are popped whatever it returned.
  ImGui::PopStyleVar(2);
  if (open) {
    // The padding of 2 on each side leaves tabs.w - 4: a row 304 wide with three panels gives tabs
    // of 100.
    const float width = (tabs.w - 4) / static_cast<float>(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      const Member& m = members[i];
      if (i > 0) ImGui::SameLine(0, 0);
      const bool isFront = &m == front;
      ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(isFront ? ImGuiCol_TabActive : ImGuiCol_Tab));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_TabHovered));
      // ImGui displays only the text before ## but hashes the whole label, so the index keeps the
      // button ids apart even for equal titles.
      const std::string label = std::string(m.title) + "##projectTab" + std::to_string(i);
      if (ImGui::Button(label.c_str(), ImVec2(width, tabs.h))) {
        ImGui::FocusWindow(m.window);
        LogInfo("[ui] project panels: %s in front", m.title);
      }
      ImGui::PopStyleColor(2);
      if (titles_[i] != m.title) {  // another panel or language: its place is told again
        titles_[i] = m.title;
        places_[i] = {-1, -1};
      }
      LogItemPlaceWhenMoved(std::string("[ui] project panels: tab ") + m.title + " at ", places_[i]);
      shown_.push_back(m.title);
    }
    // The front one first, for the self-tests.
    for (size_t i = 0; i < members.size(); ++i)
      if (&members[i] == front) std::swap(shown_[0], shown_[i]);
  }
  // End must be called even when Begin returned false.
  ImGui::End();
  std::string together;
  for (const Member& m : members) together += std::string(together.empty() ? "" : ", ") + m.title;
  if (together != together_) {
    together_ = together;
    LogInfo("[ui] project panels share their place: %s", together.c_str());
  }
}

}  // namespace lumetra
