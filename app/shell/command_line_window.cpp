// The CAD command-line window: the messages of the drawing work, the running
// tool's prompt and one input line that runs commands by name or gives the
// running tool its typed values.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/cad_prompt.h"
#include "app/cadhost/command_catalog.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/typed_host_aliases.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/features/feature_coding.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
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

HostWordChain AppShell::HostWords() {
  HostWordChain chain;
  chain.drawingReady = [this] { return DrawingReady() && !modalJob; };
  chain.aliases.runHostTool = [this](int tool) {
    LogInfo("[cad-tools] %s typed", cadtools::HostToolCommand(tool));
    StartCadTool(tool);
  };
  // A tool's alias opens the command dialog of its command; without the
  // command dialogs it opens the tool's own dialog. The aliases that start at
  // once run the tool on the selection.
  chain.aliases.openCommandDialog = [this](int command) {
    if (cadUiLayouts.commandDialogs) {
      qv3d::app::OpenCadCommandDialog(qv3d::app::MakeRivevHost(MakeCadShellServices()), command);
      return;
    }
    if (const auto tool = cadtools::HostToolFromCarvendoCommand(command)) cadtools::OpenHostToolDialog(*tool, HostEnv());
  };
  chain.aliases.openEntityProperties = [] { qv3d::app::OpenEntityProperties(); };
  chain.aliases.openVertexEditor = [this] { OpenVertexEditor(); };
  chain.aliases.openTutorials = [this] { tutorial.Open(); };
  chain.aliases.runHostOperation = [this](int command) {
    if (cadUiLayouts.commandDialogs) {
      const qv3d::app::CadRivevHost rivev = qv3d::app::MakeRivevHost(MakeCadShellServices());
      if (rivev.runHostOperation) rivev.runHostOperation(command);
      return;
    }
    if (const auto tool = cadtools::HostToolFromCarvendoCommand(command)) cadtools::RunHostTool(*tool, HostEnv());
  };
  chain.hostToolByName = [](const std::string& word) { return cadtools::HostToolByCommand(word); };
  return chain;
}

bool AppShell::SubmitCadLine(const std::string& line) {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  // A request for the next line does not need the drawing; everything else does.
  if (!view && !cadLine.pendingInput) return false;
  return cadLine.Submit(view, line);
}

bool AppShell::TakeHostWord(const std::string& word) {
  // The program's own words (typed aliases, its editing tools); a word of the
  // engine's vocabulary goes to the engine; the rest to the feature coding.
  if (HandleHostWord(word, HostWords())) return true;
  if (!DrawingReady() || modalJob) return false;
  if (FindCadCommand(word)) return false;
  return coding->RunCommandWord(CodingTarget(), word);
}

void AppShell::DrawCommandLine() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const bool toolRunning = view && view->HasActiveTool();

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y * 0.82f),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.78f, viewport->WorkSize.y * 0.14f), ImGuiCond_FirstUseEver);
  const std::string title = std::string(Translate("lmtr.cmdline.title")) + "###CommandLine";
  if (!ImGui::Begin(title.c_str())) {
    commandLineRegaining_ = false;
    ImGui::End();
    return;
  }
  const float line = ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("##history", ImVec2(0, -line), false);
  const ImVec4 grey = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  for (const std::string& text : cadLine.history) {
    if (!text.empty() && text[0] == '>') {
      ImGui::TextColored(grey, "%s", text.c_str());
    } else {
      ImGui::TextWrapped("%s", text.c_str());
    }
  }
  if (cadLine.history.size() != commandLineShownLines_) {
    commandLineShownLines_ = cadLine.history.size();
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();

  const std::string& prompt = cadLine.prompt;
  if (!prompt.empty()) {
    ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram), "%s", prompt.c_str());
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(-1);
  const ImGuiID lineId = ImGui::GetID("##cmd");
  // The frames after a Return in which the line does not have the keyboard
  // yet: what is typed meanwhile is taken here.
  const bool regaining =
      commandLineRegaining_ && TakeKeysWhileCommandLineRegains(ImGui::GetActiveID() == lineId, toolRunning);
  bool entered = regaining && EnterPressed();
  if (commandLineFocusRequested) {
    ImGui::SetKeyboardFocusHere();
    commandLineFocusRequested = false;
  }
  entered |= ImGui::InputTextWithHint("##cmd", Translate("lmtr.cmdline.hint"), commandLineBuffer,
                                      sizeof commandLineBuffer,
                                      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                      CursorToEnd, &commandLineCursorToEnd_);
  const bool active = ImGui::IsItemActive();
  if (entered) {
    const std::string text = commandLineBuffer;
    commandLineBuffer[0] = '\0';
    // A line taken while the field was just taking the keyboard: the field
    // starts again from the emptied line.
    if (active) ImGui::ClearActiveID();
    SubmitCadLine(text);
    // The line gives up the keyboard on Return; until it has it again the
    // keys typed are kept for it.
    commandLineRegaining_ = true;
    commandLineRegainFrames_ = 0;
    commandLineReturnAt_ = SteadySeconds();
    const ImGuiWindow* focused = GImGui->NavWindow;
    commandLineFocusedAtReturn_ = focused ? focused->RootWindow->ID : 0;
    if (view && view->HasActiveTool()) ImGui::SetKeyboardFocusHere(-1);
  } else if (regaining && !active && (toolRunning || commandLineBuffer[0] != '\0')) {
    // A tool that asks for a value, or keys typed on: the line takes the keyboard.
    ImGui::SetKeyboardFocusHere(-1);
  }
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if ((active || commandLineWasActive_ || regaining) && escape) {
    commandLineRegaining_ = false;
    commandLineBuffer[0] = '\0';
    if (view) {
      if (view->HasActiveTool() || view->SelectionCount() > 0) lastCommandEsc = SteadySeconds();
      cadLine.pendingInput = nullptr;
      view->SendKey(27, true);
      view->SendKey(27, false);
    }
  }
  commandLineWasActive_ = active;
  ImGui::End();
}

bool AppShell::TakeKeysWhileCommandLineRegains(bool lineActive, bool toolRunning) {
  // Another field active, or another window given the keyboard (a dialog the
  // command opened, a click elsewhere): the keys are no longer the line's.
  const ImGuiID other = ImGui::GetActiveID();
  const ImGuiWindow* focused = GImGui->NavWindow;
  const bool taken =
      (other != 0 && !lineActive) || (focused ? focused->RootWindow->ID : 0) != commandLineFocusedAtReturn_;
  ++commandLineRegainFrames_;
  const double since = SteadySeconds() - commandLineReturnAt_;
  const bool late = commandLineRegainFrames_ > kRegainFrames && since > kRegainSeconds;
  const bool overdue = commandLineRegainFrames_ > kRegainMostFrames && since > kRegainLongestSeconds;
  if (lineActive || taken || overdue || (late && !toolRunning && commandLineBuffer[0] == '\0')) {
    commandLineRegaining_ = false;
    return false;
  }
  ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl) return true;
  std::string typed = commandLineBuffer;
  for (const ImWchar c : io.InputQueueCharacters) {
    if (c < 32 || c == 127) continue;
    std::string one;
    base::AppendUtf8(one, static_cast<char32_t>(c));
    if (typed.size() + one.size() >= sizeof commandLineBuffer) break;
    typed += one;
  }
  // Taken here only: the field that takes the keyboard in this frame must not
  // take them a second time.
  io.ClearInputCharacters();
  std::memcpy(commandLineBuffer, typed.c_str(), typed.size() + 1);
  commandLineCursorToEnd_ = true;
  return true;
}

void AppShell::TypeIntoCommandLine() {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl || io.KeyAlt) return;
  size_t length = std::strlen(commandLineBuffer);
  for (const ImWchar c : io.InputQueueCharacters) {
    if (!CommandLineCharacter(c) || length >= sizeof commandLineBuffer - 1) continue;
    commandLineBuffer[length++] = static_cast<char>(c);
    commandLineBuffer[length] = '\0';
    commandLineFocusRequested = true;
    commandLineCursorToEnd_ = true;
  }
}

}  // namespace lumetra
