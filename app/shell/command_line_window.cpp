// The CAD command-line window: the messages of the drawing work, the running
// tool's prompt and one input line that runs commands by name or gives the
// running tool its typed values.
#include <imgui.h>

#include <cstring>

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

namespace lumetra {

namespace {

void LogPromptLine(const std::string& line) { LogInfo("%s", line.c_str()); }

bool BlankLine(const std::string& line) { return CompactCadValue(line).empty(); }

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
  chain.aliases.openTutorials = [this] { OpenTutorial(); };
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
  if (!view) return false;
  CadMessage("> " + line);
  if (view->HasActiveTool()) {
    const std::string compact = CompactCadValue(line);
    const int32_t before = CadPromptCounter();
    const int result = view->PutToolValue(line.c_str(), compact.empty());
    const std::string reply =
        CadValueReply(result, compact.empty(), compact, before, view->HasActiveTool(), LogPromptLine);
    if (!reply.empty()) CadMessage(reply);
    return result == 1 && reply.empty();
  }
  if (BlankLine(line)) {
    // An empty line repeats the last command, as the space bar does.
    return lastCadCommand != 0 && RunCadCommand(lastCadCommand, lastCadCommandName.c_str());
  }
  // The program's own words (typed aliases, its editing tools) before the engine's commands.
  if (HandleHostWord(FirstWordUpper(line), HostWords())) return true;
  if (const auto row = FindCadCommand(line)) {
    return RunCadCommand(static_cast<int>(row->number), row->name);
  }
  // Then the coding's words and the library's codes.
  if (coding->RunCommandWord(CodingTarget(), FirstWordUpper(line))) return true;
  CadMessage(TranslateFormat("lmtr.cmdline.unknown", FirstWordUpper(line).c_str()));
  return false;
}

void AppShell::DrawCommandLine() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const bool toolRunning = view && view->HasActiveTool();
  if (view && view->Api()) SyncCadPromptHook(*view->Api(), LogPromptLine);
  // Each new prompt of the running tool also goes into the history.
  if (PollCadPrompt(toolRunning, lastCadCommandName, LogPromptLine).changed) {
    const std::string newPrompt = CurrentCadPrompt();
    if (!newPrompt.empty()) CadMessage(newPrompt);
  }

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y * 0.82f),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.78f, viewport->WorkSize.y * 0.14f), ImGuiCond_FirstUseEver);
  const std::string title = std::string(Translate("lmtr.cmdline.title")) + "###CommandLine";
  if (!ImGui::Begin(title.c_str())) {
    ImGui::End();
    return;
  }
  const float line = ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("##history", ImVec2(0, -line), false);
  const ImVec4 grey = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  for (const std::string& text : cadHistory) {
    if (!text.empty() && text[0] == '>') {
      ImGui::TextColored(grey, "%s", text.c_str());
    } else {
      ImGui::TextUnformatted(text.c_str());
    }
  }
  if (cadHistory.size() != commandLineShownLines_) {
    commandLineShownLines_ = cadHistory.size();
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();

  const std::string prompt = CurrentCadPrompt();
  if (!prompt.empty()) {
    ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram), "%s", prompt.c_str());
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(-1);
  if (commandLineFocusRequested) {
    ImGui::SetKeyboardFocusHere();
    commandLineFocusRequested = false;
  }
  const bool entered = ImGui::InputTextWithHint("##cmd", Translate("lmtr.cmdline.hint"), commandLineBuffer,
                                                sizeof commandLineBuffer, ImGuiInputTextFlags_EnterReturnsTrue);
  const bool active = ImGui::IsItemActive();
  if (entered) {
    const std::string text = commandLineBuffer;
    commandLineBuffer[0] = '\0';
    SubmitCadLine(text);
    commandLineFocusRequested = view && view->HasActiveTool();
  }
  if ((active || commandLineWasActive_) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    commandLineBuffer[0] = '\0';
    if (view) {
      if (view->HasActiveTool() || view->SelectionCount() > 0) lastCommandEsc = SteadySeconds();
      view->SendKey(27, true);
      view->SendKey(27, false);
    }
  }
  commandLineWasActive_ = active;
  ImGui::End();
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
  }
}

}  // namespace lumetra
