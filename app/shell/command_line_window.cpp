#include "app/shell/command_line_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_command_line.h"
#include "app/foundation/panel_places.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_clock.h"
#include "app/shell/stereo_switches.h"
#include "base/text.h"

namespace lumetra {

namespace {

// Without a tool asking for a value, keys typed this long after a Return (and
// in the next frames, however long they take) still belong to the line; with
// one, until the line has the keyboard again, which takes a frame or two.
constexpr double kRegainSeconds = 0.5;
constexpr int kRegainFrames = 3;
constexpr double kRegainLongestSeconds = 2.0;
constexpr int kRegainMostFrames = 30;

bool EnterPressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// Puts the cursor after the text when the line takes the keyboard with text
// typed ahead, rather than selecting that text.
int CursorToEnd(ImGuiInputTextCallbackData* data) {
  bool* pending = static_cast<bool*>(data->UserData);
  if (*pending) {
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    *pending = false;
  }
  return 0;
}

}  // namespace

CommandLineWindow::CommandLineWindow(CadCommandLine& model, Host host) : model_(model), host_(std::move(host)) {}

void CommandLineWindow::Draw() {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  const bool toolRunning = view && view->HasActiveTool();

  const PanelPlace place = CommandLinePanelPlace(CurrentWorkArea());
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(place.w, place.h), ImGuiCond_FirstUseEver);
  const std::string title = std::string(Translate("lmtr.cmdline.title")) + "###CommandLine";
  if (!ImGui::Begin(title.c_str())) {
    regaining_ = false;
    ImGui::End();
    return;
  }
  const float line = ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("##history", ImVec2(0, -line), false);
  const ImVec4 grey = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  for (const std::string& text : model_.history) {
    // Echo lines of what was typed begin with "> "; every other line is a message.
    if (text.rfind("> ", 0) == 0) {
      ImGui::TextColored(grey, "%s", text.c_str());
    } else {
      ImGui::TextWrapped("%s", text.c_str());
    }
  }
  if (model_.history.size() != shownLines_) {
    shownLines_ = model_.history.size();
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();

  const std::string& prompt = model_.prompt;
  if (!prompt.empty()) {
    ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram), "%s", prompt.c_str());
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(-1);
  const ImGuiID lineId = ImGui::GetID("##cmd");
  // The frames after a Return in which the line does not have the keyboard
  // yet: what is typed meanwhile is taken here.
  const bool regaining =
      regaining_ && TakeKeysWhileRegaining(ImGui::GetActiveID() == lineId, toolRunning);
  bool entered = regaining && EnterPressed();
  if (focusRequested_) {
    ImGui::SetKeyboardFocusHere();
    focusRequested_ = false;
  }
  // While the operator holds another item (a toolbar button being clicked, the
  // plan being pressed) the line does not take the keyboard: its own request
  // for it (after a Return, for a key typed over the plan) landing in that
  // frame would take the press away from that item and lose its click.
  const ImGuiID pressed = ImGui::GetActiveID();
  if (pressed != 0 && pressed != lineId) {
    ImGuiContext& g = *GImGui;
    if (g.NavActivateId == lineId) g.NavActivateId = 0;
    if (g.NavActivateInputId == lineId) g.NavActivateInputId = 0;
    if (g.NavNextActivateId == lineId) g.NavNextActivateId = 0;
  }
  entered |= ImGui::InputTextWithHint("##cmd", Translate("lmtr.cmdline.hint"), buffer_,
                                      sizeof buffer_,
                                      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                      CursorToEnd, &cursorToEnd_);
  const bool active = ImGui::IsItemActive();
  if (entered) {
    const std::string text = buffer_;
    buffer_[0] = '\0';
    // A line taken while the field was just taking the keyboard: the field
    // starts again from the emptied line.
    if (active) ImGui::ClearActiveID();
    host_.submit(text);
    // The line gives up the keyboard on Return; until it has it again the
    // keys typed are kept for it.
    regaining_ = true;
    regainFrames_ = 0;
    returnAt_ = SteadySeconds();
    const ImGuiWindow* focused = GImGui->NavWindow;
    focusedAtReturn_ = focused ? focused->RootWindow->ID : 0;
    if (view && view->HasActiveTool()) ImGui::SetKeyboardFocusHere(-1);
  } else if (regaining && !active && (toolRunning || buffer_[0] != '\0')) {
    // A tool that asks for a value, or keys typed on: the line takes the keyboard.
    ImGui::SetKeyboardFocusHere(-1);
  }
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if ((active || wasActive_ || regaining) && escape) {
    regaining_ = false;
    buffer_[0] = '\0';
    if (view) {
      if (view->HasActiveTool() || view->SelectionCount() > 0) host_.commandEscaped();
      model_.pendingInput = nullptr;
      view->SendKey(27, true);
      view->SendKey(27, false);
    }
  }
  wasActive_ = active;
  ImGui::End();
}

bool CommandLineWindow::TakeKeysWhileRegaining(bool lineActive, bool toolRunning) {
  // Another field active, or another window given the keyboard (a dialog the
  // command opened, a click elsewhere): the keys are no longer the line's.
  const ImGuiID other = ImGui::GetActiveID();
  const ImGuiWindow* focused = GImGui->NavWindow;
  const bool taken =
      (other != 0 && !lineActive) || (focused ? focused->RootWindow->ID : 0) != focusedAtReturn_;
  ++regainFrames_;
  const double since = SteadySeconds() - returnAt_;
  const bool late = regainFrames_ > kRegainFrames && since > kRegainSeconds;
  const bool overdue = regainFrames_ > kRegainMostFrames && since > kRegainLongestSeconds;
  if (lineActive || taken || overdue || (late && !toolRunning && buffer_[0] == '\0')) {
    regaining_ = false;
    return false;
  }
  ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl) return true;
  std::string typed = buffer_;
  for (const ImWchar c : io.InputQueueCharacters) {
    if (c < 32 || c == 127) continue;
    std::string one;
    base::AppendUtf8(one, static_cast<char32_t>(c));
    if (typed.size() + one.size() >= sizeof buffer_) break;
    typed += one;
  }
  // Taken here only: the field that takes the keyboard in this frame must not
  // take them a second time.
  io.ClearInputCharacters();
  std::memcpy(buffer_, typed.c_str(), typed.size() + 1);
  cursorToEnd_ = true;
  return true;
}

void CommandLineWindow::TypeInto() {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl || io.KeyAlt) return;
  size_t length = std::strlen(buffer_);
  for (const ImWchar c : io.InputQueueCharacters) {
    if (!CommandLineCharacter(c) || length >= sizeof buffer_ - 1) continue;
    buffer_[length++] = static_cast<char>(c);
    buffer_[length] = '\0';
    focusRequested_ = true;
    cursorToEnd_ = true;
  }
}

}  // namespace lumetra
