// The tutorial's windows: the start dialog, the player panel with its caption
// box and simulated cursor, and the row of speed buttons both show.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/foundation/translate.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/foundation/ui_style.h"
#include "app/support/tutorial_player.h"

using qv3d::ui::CadTutorialHost;
using qv3d::app::DrawCadDialogHeader;
using qv3d::app::DrawCadDialogShadow;
using qv3d::app::PopCadDialogStyle;
using qv3d::app::PushCadDialogStyle;

namespace {

// A live speed between two of these steps marks no button in the row, and a click on a button then
// moves the speed to that step.
constexpr float kPanelSpeeds[6] = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f};

}  // namespace

// Idle, Starting and Ending draw nothing. When the start dialog changes the phase, the else keeps
// the panel from appearing before the next call.
void TutorialPlayer::Draw(const CadTutorialHost& host) {
  if (State().phase == TutorialPhase::StartDialog) DrawStartDialog(host);
  else if (State().phase == TutorialPhase::Playing) DrawPanel(host);
}

void TutorialPlayer::DrawSpeedRow(const CadTutorialHost& host, float F) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate("tutorial.speed"));
  // Read once for the whole row, so a click handled midway does not move the mark until the next
  // frame. Without a live setting the row marks 1x.
  const float current = host.speed ? *host.speed : 1.0f;
  for (float s : kPanelSpeeds) {
    ImGui::SameLine();
    char label[32];
    // %g drops trailing zeros, giving 0.5x and 1x, and Dear ImGui keeps what follows ## out of
    // sight while using it in the button's ID.
    std::snprintf(label, sizeof label, "%gx##sp", static_cast<double>(s));
    const bool marked = std::fabs(s - current) < 0.01f;
    if (marked) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.184f, 0.353f, 0.380f, 1.0f));
    const bool clicked = ImGui::Button(label, ImVec2(2.6f * F, 0));
    if (marked) ImGui::PopStyleColor();
    // A click on the marked button is dropped, so a speed of 1.005 is not rewritten to 1.
    if (clicked && !marked) SetSpeed(host, s);
  }
}

void TutorialPlayer::DrawStartDialog(const CadTutorialHost& host) {
  TutorialState& state = State();
  const float F = ImGui::GetFontSize();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot of 0.5, 0.5 puts the window's centre at this point: a 1000 by 800 work area at the
  // origin gives 500, 320. It is set only on appearing, so the operator can drag the dialog
  // afterwards.
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 0.5f * vp->WorkSize.x, vp->WorkPos.y + 0.4f * vp->WorkSize.y),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  // The look of the CAD command dialogs, whose commands the tutorial plays.
  PushCadDialogStyle();
  if (ImGui::Begin("##qv3d_tutorial_start", nullptr, flags)) {
    DrawCadDialogShadow();
    const bool closed = DrawCadDialogHeader(Translate("tutorial.title"), nullptr);
    // The window resizes to its content, so this limit is what bounds its width against long
    // paragraphs.
    ImGui::PushTextWrapPos(30.0f * F);
    ImGui::TextUnformatted(Translate("tutorial.start_intro"));
    ImGui::Spacing();
    ImGui::TextUnformatted(Translate("tutorial.start_safety"));
    ImGui::Spacing();
    ImGui::TextUnformatted(Translate("tutorial.start_keys"));
    ImGui::Spacing();
    if (!state.chapters.empty()) {
      // Clamps a stored choice to the list: with three chapters -1 becomes 0 and 7 becomes 2. The
      // emptiness test above keeps size() - 1 from wrapping round.
      const size_t chosen = std::min<size_t>(static_cast<size_t>(std::max(0, state.chosenChapter)), state.chapters.size() - 1);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(Translate("tutorial.start_from"));
      ImGui::SameLine();
      ImGui::SetNextItemWidth(16.0f * F);
      if (ImGui::BeginCombo("##ch", Text(state.chapters[chosen].key).c_str())) {
        for (size_t i = 0; i < state.chapters.size(); ++i) {
          // The index as ID keeps two chapters with the same text apart.
          ImGui::PushID(static_cast<int>(i));
          if (ImGui::Selectable(Text(state.chapters[i].key).c_str(), i == chosen)) {
            state.chosenChapter = static_cast<int32_t>(i);
            if (host.log) host.log("[tutorial] start chapter chosen: " + state.chapters[i].key);
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    DrawSpeedRow(host, F);
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    // Start runs only on a click, and its refusal closes the dialog.
    if (PrimaryButton(Translate("tutorial.btn_start")) && !Start(host)) state.phase = TutorialPhase::Idle;
    ImGui::SameLine();
    // The phase is tested again because Start may have moved it on in this same frame, and a close
    // must not undo that.
    if ((ImGui::Button(Translate("tutorial.btn_cancel")) || closed) && state.phase == TutorialPhase::StartDialog) {
      state.phase = TutorialPhase::Idle;
    }
  }
  ImGui::End();
  PopCadDialogStyle();
}

void TutorialPlayer::DrawPanel(const CadTutorialHost& host) {
  TutorialState& state = State();
  // Besides hiding the panel without a usable plan view, this keeps the scene index valid and the
  // divisor of the progress bar above zero.
  if (state.currentScene >= state.scenes.size() || !host.planValid) return;
  const TutorialScene& scene = state.scenes[state.currentScene];
  const float F = ImGui::GetFontSize();
  const float x = host.planLeft, y = host.planTop, w = host.planWidth, h = host.planHeight;
  // Read once before the buttons, so the label, the result line and the hint agree within a frame
  // even when a click toggles the pause.
  const bool paused = host.scenePaused && host.scenePaused();

  std::string captionKey = host.sceneCaption ? host.sceneCaption() : std::string();
  if (captionKey.empty()) captionKey = scene.titleKey;
  std::string caption = Text(captionKey);
  if (state.waitingNext) caption = std::string(Translate("tutorial.result")) + "  " + Text(scene.titleKey);

  // Caption box over every window.
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  ImFont* font = ImGui::GetFont();
  const float size = 1.25f * F;
  // With a font size of 16 and a plan 800 wide this is the smaller of 640 and 560, so the caption
  // stays inside a narrow view.
  const float wrap = std::min(40.0f * F, 0.7f * w);
  const ImVec2 t = font->CalcTextSizeA(size, FLT_MAX, wrap, caption.c_str());
  // The text gets 14 on each side and 9 above and below: a text 300 wide in a plan 1000 wide at x
  // = 0 gives a box from 336 to 664.
  const float left = x + (w - t.x) / 2 - 14, top = y + 16, right = left + t.x + 28, bottom = top + t.y + 18;
  fg->AddRectFilled(ImVec2(left + 3, top + 5), ImVec2(right + 3, bottom + 5), 0x5A000000, 8);
  fg->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), 0xEE423B2E, 8);
  fg->AddRectFilled(ImVec2(left, top), ImVec2(left + 4, bottom), 0xFFCDC35C, 8,
                    ImDrawFlags_RoundCornersTopLeft | ImDrawFlags_RoundCornersBottomLeft);
  // Font, size and wrap width must match those measured above, or the text no longer fits its box.
  fg->AddText(font, size, ImVec2(left + 14, top + 9), 0xFFECE9E3, caption.c_str(), nullptr, wrap);

  // Placed anew each frame by its bottom centre, one font size above the plan's lower edge, so the
  // panel follows the plan when that moves or grows.
  ImGui::SetNextWindowPos(ImVec2(x + 0.5f * w, y + h - F), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  PushCadDialogStyle();
  if (ImGui::Begin("##qv3d_tutorial_panel", nullptr, flags)) {
    DrawCadDialogShadow();
    const bool closed = DrawCadDialogHeader(Translate("tutorial.title"), nullptr);
    size_t c = 0;
    // The last chapter starting at or before the current scene wins: starts 0, 3, 3 give index 2
    // for scene 3, passing over the empty chapter between.
    for (size_t i = 0; i < state.chapters.size(); ++i) {
      if (state.chapters[i].firstScene <= state.currentScene) c = i;
    }
    ImGui::Text("%s  (%zu/%zu)", Text(scene.chapterKey).c_str(), c + 1, state.chapters.size());
    ImGui::TextUnformatted(Text(scene.titleKey).c_str());
    ImGui::ProgressBar(static_cast<float>(state.currentScene + 1) / static_cast<float>(state.scenes.size()),
                       ImVec2(26.0f * F, 0.45f * F), "");
    if (state.waitingNext) {
      const double since =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - state.finishedAt).count();
      char seconds[32];
      // Rounding up shows 5 s while 4.8 remain, and the lower bound of zero keeps an overdue
      // countdown from going negative.
      std::snprintf(seconds, sizeof seconds, "%.0f s", std::ceil(std::max(0.0, NextSceneDelay(host) - since)));
      if (paused) ImGui::Text("%s %s", Translate("tutorial.result_paused"), "");
      else ImGui::Text("%s %s", Translate("tutorial.next_in"), seconds);
    }
    ImGui::Spacing();
    bool ended = false;
    if (ImGui::Button(Translate("tutorial.btn_replay"))) PlayScene(host, state.currentScene);
    ImGui::SameLine();
    if (ImGui::Button(Translate(paused ? "tutorial.btn_resume" : "tutorial.btn_pause"))) TogglePause(host);
    ImGui::SameLine();
    if (ImGui::Button(Translate("tutorial.btn_next"))) {
      if (state.currentScene + 1 < state.scenes.size()) PlayScene(host, state.currentScene + 1);
      else End(host), ended = true;
    }
    ImGui::SameLine();
    // The flag lets End run once at most in a frame, and the chapter list below is left out after
    // it.
    if ((ImGui::Button(Translate("tutorial.btn_exit")) || closed) && !ended) End(host), ended = true;
    if (!ended && !state.chapters.empty()) {
      ImGui::SetNextItemWidth(14.0f * F);
      if (ImGui::BeginCombo("##chapter", Text(state.chapters[c].key).c_str())) {
        for (size_t i = 0; i < state.chapters.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          if (ImGui::Selectable(Text(state.chapters[i].key).c_str(), i == c)) PlayScene(host, state.chapters[i].firstScene);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    // Beside the chapter list, or beside the buttons when there is none.
    ImGui::SameLine();
    ImGui::TextUnformatted(Translate(paused ? "tutorial.hint_paused" : "tutorial.hint_playing"));
    DrawSpeedRow(host, F);
  }
  ImGui::End();
  PopCadDialogStyle();

  double cx = 0, cy = 0;
  bool held = false;
  if (host.pointer && host.pointer(cx, cy, held)) {
    const float g = 1.1f * F;
    const float px = static_cast<float>(cx), py = static_cast<float>(cy);
    // The first point is the arrow's tip and lies exactly on the simulated position; the other
    // offsets scale with the font size.
    const ImVec2 p[7] = {ImVec2(px, py),
                         ImVec2(px, py + g),
                         ImVec2(px + 0.28f * g, py + 0.74f * g),
                         ImVec2(px + 0.52f * g, py + 1.12f * g),
                         ImVec2(px + 0.66f * g, py + 1.04f * g),
                         ImVec2(px + 0.44f * g, py + 0.68f * g),
                         ImVec2(px + 0.76f * g, py + 0.68f * g)};
    fg->AddTriangleFilled(p[0], p[1], p[2], 0xFFFFFFFF);
    fg->AddPolyline(p, 7, 0xFF000000, ImDrawFlags_Closed, 1.5f);
    if (held) fg->AddCircle(ImVec2(px, py), 0.9f * g, 0xFFCDC35C, 24, 2.5f);
  }
}
