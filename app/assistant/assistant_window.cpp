#include "app/assistant/assistant_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "app/assistant/ask_buttons.h"
#include "app/assistant/assistant_session.h"
#include "app/platform/frame_wake.h"
#include "base/text.h"

namespace {

const ImVec4 kTitleColour(0.55f, 0.80f, 1.00f, 1.00f);
const ImVec4 kToolColour(0.45f, 0.85f, 0.55f, 1.00f);
const ImVec4 kErrorColour(1.00f, 0.45f, 0.40f, 1.00f);
const ImVec4 kHintColour(0.65f, 0.65f, 0.65f, 1.00f);
const ImVec4 kQuestionBox(0.20f, 0.30f, 0.45f, 0.55f);
const ImVec4 kMenuButtonText(0.04f, 0.08f, 0.09f, 1.00f);

const char* RoleName(TranscriptKind kind) {
  switch (kind) {
    case TranscriptKind::Question:
      return "USER";
    case TranscriptKind::Answer:
      return "ASSISTANT";
    case TranscriptKind::ToolNote:
      return "TOOL";
    default:
      return "ERROR";
  }
}

}  // namespace

void OpenAssistantWindow(AssistantWindowState& state) {
  state.open = true;
  state.focusInput = true;
}

void SetAssistantInput(AssistantWindowState& state, const std::string& text) {
  lumetra::base::CopyUtf8Field(state.input, sizeof state.input, text);
  state.inputReplaced = true;
  OpenAssistantWindow(state);
}

std::string RoleTranscriptText(const AssistantSession& session) {
  std::string out;
  for (const TranscriptEntry& entry : session.Transcript()) {
    out += "[";
    out += RoleName(entry.kind);
    out += "]\n";
    out += entry.text;
    out += "\n\n";
  }
  return out;
}

std::string ConversationText(const AssistantSession& session) {
  std::string out;
  bool first = true;
  for (const TranscriptEntry& entry : session.Transcript()) {
    if (!first) out += "\n\n";
    first = false;
    switch (entry.kind) {
      case TranscriptKind::Question:
        out += session.Text("copy.question") + ":\n" + entry.text;
        break;
      case TranscriptKind::Answer:
        out += "Velmo:\n" + AnswerPlainText(entry.text);
        break;
      case TranscriptKind::ToolNote:
        out += "> " + entry.text;
        break;
      default:
        out += entry.text;
        break;
    }
  }
  return out;
}

std::string StripInlineMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') continue;
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string AnswerPlainText(const std::string& answer) {
  std::string out;
  const std::vector<std::string> lines = SplitLines(answer);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    const size_t hashes = line.find_first_not_of('#');
    if (!line.empty() && line[0] == '#') {
      if (hashes == std::string::npos) {
        line.clear();
      } else if (line[hashes] == ' ') {
        line.erase(0, hashes + 1);
      }
    }
    if (i > 0) out += '\n';
    out += StripInlineMarkup(line);
  }
  return out;
}

void RenderAnswer(const std::string& answer) {
  for (std::string line : SplitLines(answer)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t blanks = std::min(line.find_first_not_of(' '), line.size());
    line.erase(0, blanks);
    if (line.empty()) {
      ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight() * 0.4f));
      continue;
    }
    if (line[0] == '#') {
      size_t at = line.find_first_not_of('#');
      if (at == std::string::npos) at = line.size();
      if (at < line.size() && line[at] == ' ') ++at;
      ImGui::PushStyleColor(ImGuiCol_Text, kTitleColour);
      ImGui::TextWrapped("%s", StripInlineMarkup(line.substr(at)).c_str());
      ImGui::PopStyleColor();
      continue;
    }
    const bool indented = blanks > 1;
    if (indented) ImGui::Indent();
    if (line.rfind("- ", 0) == 0 || line.rfind("* ", 0) == 0) {
      ImGui::Bullet();
      ImGui::TextWrapped("%s", StripInlineMarkup(line.substr(2)).c_str());
    } else {
      ImGui::TextWrapped("%s", StripInlineMarkup(line).c_str());
    }
    if (indented) ImGui::Unindent();
  }
}

AssistantWindowPlace FirstAssistantWindowPlace(float workLeft, float workTop, float workWidth, float workHeight) {
  AssistantWindowPlace p;
  p.w = std::max(520.0f, 0.34f * workWidth);
  p.h = 0.78f * workHeight;
  p.x = workLeft + workWidth - p.w - 24;
  p.y = workTop + 48;
  return p;
}

char AssistantSpinner(double elapsedSeconds) {
  static const char kSpinner[4] = {'|', '/', '-', '\\'};
  const long long step = static_cast<long long>(elapsedSeconds * 6);
  return kSpinner[((step % 4) + 4) % 4];
}

int AssistantInputCallback(ImGuiInputTextCallbackData* data) {
  auto* state = static_cast<AssistantWindowState*>(data->UserData);
  if (!state->inputReplaced) return 0;
  state->inputReplaced = false;
  if (std::strcmp(data->Buf, state->input) != 0) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, state->input);
  }
  data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
  return 0;
}

namespace {

// A child region whose height follows its content: this interface library
// sizes a child before its content is known, so the height of the previous
// frame's content is kept in the parent's storage.
void BeginFittedChild(const char* id, bool border, ImGuiWindowFlags flags) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  const float height = storage->GetFloat(key, ImGui::GetFrameHeightWithSpacing() * 2);
  ImGui::BeginChild(id, ImVec2(0, height), border,
                    flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void EndFittedChild(const char* id) {
  const ImGuiWindow* child = ImGui::GetCurrentWindow();
  const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + child->WindowPadding.y;
  ImGui::EndChild();
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), std::max(content, 1.0f));
}

void WrappedColoured(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

float SmallButtonWidth(const std::string& label) {
  return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace

bool AssistantSession::DrawMenuButton(AssistantWindowState& state) {
  PushAccentButtonColours(state.open ? 0.8f : 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.35f * ImGui::GetFontSize());
  const std::string label = "  " + Text("button") + "  ###alventokits_assistant_button";
  const bool pressed = ImGui::SmallButton(label.c_str());
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  if (pressed) {
    state.open = !state.open;
    state.focusInput = state.open;
  }
  return pressed;
}

void AssistantSession::DrawConsent(IAssistantHost& host) {
  ImGui::TextColored(kTitleColour, "%s", Text("consent.title").c_str());
  ImGui::Separator();
  ImGui::TextWrapped("%s", Text("consent.body").c_str());
  ImGui::Spacing();
  if (ImGui::Button(Text("consent.ok").c_str())) host.GiveConsent();
}

bool AssistantSession::CopyButton(AssistantWindowState& state, uint64_t index, const char* labelKey,
                                  const char* tipKey, const char* id) {
  const double now = ImGui::GetTime();
  const bool done = index == state.lastCopiedIndex && now - state.lastCopyTime < 1.5;
  const std::string label = Text(done ? "copy.done" : labelKey) + id;
  const bool answerButton = index < TranscriptSize();
  if (done) {
    ImGui::PushStyleColor(ImGuiCol_Text, kToolColour);
    lumetra::platform::WantFrameWithin(1.5 - (now - state.lastCopyTime));  // the label goes back then
  } else if (answerButton) {
    ImGui::PushStyleColor(ImGuiCol_Text, kHintColour);
  }
  const bool pressed = ImGui::SmallButton(label.c_str());
  if (done || answerButton) ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Text(tipKey).c_str());
  if (pressed) {
    state.lastCopiedIndex = index;
    state.lastCopyTime = now;
  }
  return pressed;
}

float AssistantSession::ButtonColumnWidth() const {
  return std::max(ImGui::CalcTextSize(Text("send").c_str()).x, ImGui::CalcTextSize(Text("cancel").c_str()).x) +
         ImGui::GetStyle().FramePadding.x * 4;
}

void AssistantSession::DrawHelp(IAssistantHost& host, AssistantWindowState& state) {
  BeginFittedChild("##assistant_help", true, 0);
  ImGui::TextColored(kTitleColour, "%s", Text("help").c_str());
  ImGui::TextWrapped("%s", Text("help.body").c_str());
  const std::vector<std::string> questions = host.SampleQuestions();
  if (!questions.empty()) {
    ImGui::Spacing();
    ImGui::TextColored(kHintColour, "%s", Text("help.examples").c_str());
    for (size_t i = 0; i < questions.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      ImGui::Bullet();
      ImGui::BeginGroup();
      WrappedColoured(kToolColour, questions[i]);
      ImGui::EndGroup();
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) SetAssistantInput(state, questions[i]);
      ImGui::PopID();
    }
  }
  EndFittedChild("##assistant_help");
}

void AssistantSession::DrawHistory(IAssistantHost&, AssistantWindowState& state, float height) {
  ImGui::BeginChild("##assistant_history", ImVec2(0, height), true);
  const std::vector<TranscriptEntry> entries = Transcript();
  if (entries.empty()) WrappedColoured(kHintColour, Text("hint"));
  for (size_t i = 0; i < entries.size(); ++i) {
    const TranscriptEntry& entry = entries[i];
    ImGui::PushID(static_cast<int>(i));
    switch (entry.kind) {
      case TranscriptKind::Question:
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_ChildBg, kQuestionBox);
        BeginFittedChild("##q", false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        ImGui::TextWrapped("%s", entry.text.c_str());
        EndFittedChild("##q");
        ImGui::PopStyleColor();
        break;
      case TranscriptKind::Answer:
        RenderAnswer(entry.text);
        if (CopyButton(state, i, "copy", "copy.tip", "###copy"))
          ImGui::SetClipboardText(AnswerPlainText(entry.text).c_str());
        break;
      case TranscriptKind::ToolNote:
        WrappedColoured(kToolColour, "> " + entry.text);
        break;
      default:
        WrappedColoured(kErrorColour, entry.text);
        break;
    }
    ImGui::PopID();
  }
  if (Busy()) {
    const double elapsed = ElapsedSeconds();
    if (elapsed > 1.0) {
      ImGui::TextColored(kHintColour, "%c %s... %.0f s", AssistantSpinner(elapsed), PhaseText().c_str(), elapsed);
      lumetra::platform::WantFrameWithin(1.0 / 6.0);  // the spinner turns
    }
  }
  if (static_cast<int64_t>(entries.size()) != state.lastCount) {
    state.lastCount = static_cast<int64_t>(entries.size());
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
}

void AssistantSession::DrawInput(AssistantWindowState& state, float height) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float column = ButtonColumnWidth();
  const bool busy = Busy();
  if (state.focusInput && !busy) {
    ImGui::SetKeyboardFocusHere();
    state.focusInput = false;
  }
  if (busy) ImGui::BeginDisabled();
  // Ctrl+Enter submits; a plain Enter breaks the line. This interface
  // library's multi-line box scrolls long lines instead of wrapping them.
  const float width = ImGui::GetContentRegionAvail().x - column - style.ItemSpacing.x;
  const bool submitted = ImGui::InputTextMultiline(
      "##assistant_input", state.input, sizeof state.input, ImVec2(width, height),
      ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_EnterReturnsTrue, AssistantInputCallback, &state);
  if (busy) ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginGroup();
  bool send = false;
  if (busy) {
    if (ImGui::Button(Text("cancel").c_str(), ImVec2(column, 0))) Cancel();
  } else {
    send = ImGui::Button(Text("send").c_str(), ImVec2(column, 0));
  }
  ImGui::EndGroup();
  if ((send || submitted) && !Busy() && state.input[0] != '\0') {
    if (Ask(state.input)) state.input[0] = '\0';
    state.focusInput = true;
  }
}

void AssistantSession::DrawWindow(IAssistantHost& host, AssistantWindowState& state) {
  RunPendingTool();
  if (!state.open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const AssistantWindowPlace place =
      FirstAssistantWindowPlace(viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y);
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(place.w, place.h), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(380, 320), ImVec2(FLT_MAX, FLT_MAX));
  const std::string title = Text("title") + " - " + host.ProductName() + "###alventokits_assistant";
  if (!ImGui::Begin(title.c_str(), &state.open)) {
    ImGui::End();
    return;
  }
  if (!host.ConsentGiven()) {
    DrawConsent(host);
    ImGui::End();
    return;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const size_t count = TranscriptSize();
  const bool busy = Busy();
  const bool showHelp = state.helpShown || count == 0;

  // Toolbar at the right end of the first line; the copy button keeps the
  // width of its wider label so that the toolbar stays put.
  const std::string helpLabel = Text(state.helpShown ? "help.close" : "help");
  const float copyWidth = std::max(SmallButtonWidth(Text("copy.done")), SmallButtonWidth(Text("copy.all")));
  const float toolbar =
      copyWidth + SmallButtonWidth(helpLabel) + SmallButtonWidth(Text("new")) + 2 * style.ItemSpacing.x;
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - toolbar));
  if (count == 0) ImGui::BeginDisabled();
  if (CopyButton(state, count, "copy.all", "copy.all.tip", "###copy_all"))
    ImGui::SetClipboardText(ConversationText(*this).c_str());
  if (count == 0) ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::SmallButton((helpLabel + "###assistant_help_button").c_str())) state.helpShown = !state.helpShown;
  ImGui::SameLine();
  const bool cannotClear = busy || count == 0;
  if (cannotClear) ImGui::BeginDisabled();
  if (ImGui::SmallButton(Text("new").c_str())) {
    Reset();
    state.lastCount = 0;
    state.focusInput = true;
  }
  if (cannotClear) ImGui::EndDisabled();

  if (showHelp) DrawHelp(host, state);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float lineStep = ImGui::GetFontSize() + style.ItemSpacing.y;
  const float wrapWidth = std::max(1.0f, avail.x - ButtonColumnWidth() - style.ItemSpacing.x -
                                             2 * style.FramePadding.x - style.ScrollbarSize);
  const float textHeight =
      state.input[0] != '\0' ? ImGui::CalcTextSize(state.input, nullptr, false, wrapWidth).y : 0.0f;
  float inputHeight = ImGui::GetFontSize() + textHeight + 2 * style.FramePadding.y;
  inputHeight = std::min(inputHeight, std::max(0.45f * avail.y, 3.2f * lineStep));
  inputHeight = std::max(inputHeight, 3.2f * lineStep);
  DrawHistory(host, state, avail.y - (2 * style.ItemSpacing.y + inputHeight + 2 * style.FramePadding.y));
  DrawInput(state, inputHeight);
  ImGui::End();
}
