#include "app/assistant/assistant_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/assistant/assistant_session.h"
#include "app/platform/frame_wake.h"

namespace {

const ImVec4 kTitleColour(0.55f, 0.80f, 1.00f, 1.00f);
const ImVec4 kToolColour(0.45f, 0.85f, 0.55f, 1.00f);
const ImVec4 kErrorColour(1.00f, 0.45f, 0.40f, 1.00f);
const ImVec4 kHintColour(0.65f, 0.65f, 0.65f, 1.00f);
const ImVec4 kQuestionBox(0.20f, 0.30f, 0.45f, 0.55f);
const ImVec4 kMenuButtonText(0.04f, 0.08f, 0.09f, 1.00f);

// The length of the longest prefix of text that fits in limit bytes without
// cutting a UTF-8 sequence.
size_t Utf8Fit(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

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
  const size_t n = Utf8Fit(text, sizeof state.input - 1);
  std::memcpy(state.input, text.data(), n);
  state.input[n] = '\0';
  state.inputReplaced = true;
  state.cursorToEnd = true;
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

bool AssistantSession::DrawMenuButton(AssistantWindowState& state) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_PlotHistogram));
  ImGui::PushStyleColor(ImGuiCol_Text, kMenuButtonText);
  const std::string label = Text("button") + "###alventokits_assistant_button";
  const bool pressed = ImGui::SmallButton(label.c_str());
  ImGui::PopStyleColor(2);
  if (pressed) {
    if (state.open) {
      state.open = false;
    } else {
      OpenAssistantWindow(state);
    }
  }
  return pressed;
}

void AssistantSession::DrawWindow(IAssistantHost& host, AssistantWindowState& state) {
  RunPendingTool();
  if (!state.open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowSize(ImVec2(std::min(560.0f, viewport->WorkSize.x * 0.4f), viewport->WorkSize.y * 0.7f),
                           ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.55f, viewport->WorkPos.y + 40),
                          ImGuiCond_FirstUseEver);
  const std::string title = Text("title") + "###alventokits_assistant";
  if (!ImGui::Begin(title.c_str(), &state.open)) {
    ImGui::End();
    return;
  }

  if (!host.ConsentGiven()) {
    ImGui::TextColored(kTitleColour, "%s", Text("consent.title").c_str());
    ImGui::Separator();
    ImGui::TextWrapped("%s", Text("consent.body").c_str());
    ImGui::Spacing();
    if (ImGui::Button(Text("consent.ok").c_str())) {
      host.GiveConsent();
      state.focusInput = true;
    }
    ImGui::End();
    return;
  }

  // Toolbar: copy all, help, new conversation.
  const bool busy = Busy();
  if (ImGui::SmallButton(Text("copy.all").c_str())) {
    ImGui::SetClipboardText(ConversationText(*this).c_str());
    state.lastCopiedIndex = ~uint64_t{1};
    state.lastCopyTime = ImGui::GetTime();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Text("copy.all.tip").c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton(Text(state.helpShown ? "help.close" : "help").c_str())) state.helpShown = !state.helpShown;
  ImGui::SameLine();
  if (busy) ImGui::BeginDisabled();
  if (ImGui::SmallButton(Text("new").c_str())) {
    Reset();
    state.lastCount = 0;
    state.focusInput = true;
  }
  if (busy) ImGui::EndDisabled();
  if (state.lastCopiedIndex == ~uint64_t{1} && ImGui::GetTime() - state.lastCopyTime < 1.5) {
    ImGui::SameLine();
    ImGui::TextColored(kToolColour, "%s", Text("copy.done").c_str());
    lumetra::platform::WantFrameWithin(1.5 - (ImGui::GetTime() - state.lastCopyTime));  // the note goes then
  }

  if (state.helpShown) {
    ImGui::Separator();
    ImGui::TextColored(kTitleColour, "%s", Text("help").c_str());
    ImGui::TextWrapped("%s", Text("help.body").c_str());
    ImGui::TextUnformatted(Text("help.examples").c_str());
    int index = 0;
    for (const std::string& question : host.SampleQuestions()) {
      ImGui::PushID(index++);
      ImGui::PushStyleColor(ImGuiCol_Text, kToolColour);
      ImGui::PushTextWrapPos(0.0f);
      if (ImGui::Selectable(question.c_str(), false)) {
        SetAssistantInput(state, question);
        state.helpShown = false;
      }
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      ImGui::PopID();
    }
  }
  ImGui::Separator();

  // The conversation.
  const float inputHeight = ImGui::GetTextLineHeightWithSpacing() * 4 + ImGui::GetStyle().FramePadding.y * 2;
  const float statusHeight = busy ? ImGui::GetTextLineHeightWithSpacing() : 0.0f;
  ImGui::BeginChild("##conversation", ImVec2(0, -(inputHeight + statusHeight + ImGui::GetStyle().ItemSpacing.y)),
                    false);
  const std::vector<TranscriptEntry> entries = Transcript();
  if (entries.empty()) ImGui::TextColored(kHintColour, "%s", Text("hint").c_str());
  for (size_t i = 0; i < entries.size(); ++i) {
    const TranscriptEntry& entry = entries[i];
    ImGui::PushID(static_cast<int>(i));
    switch (entry.kind) {
      case TranscriptKind::Question:
        ImGui::PushStyleColor(ImGuiCol_ChildBg, kQuestionBox);
        ImGui::BeginGroup();
        ImGui::TextColored(kTitleColour, "%s", Text("copy.question").c_str());
        ImGui::TextWrapped("%s", entry.text.c_str());
        ImGui::EndGroup();
        ImGui::PopStyleColor();
        break;
      case TranscriptKind::Answer:
        RenderAnswer(entry.text);
        ImGui::PushStyleColor(ImGuiCol_Text, kHintColour);
        if (ImGui::SmallButton(Text("copy").c_str())) {
          ImGui::SetClipboardText(AnswerPlainText(entry.text).c_str());
          state.lastCopiedIndex = i;
          state.lastCopyTime = ImGui::GetTime();
        }
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Text("copy.tip").c_str());
        if (state.lastCopiedIndex == i && ImGui::GetTime() - state.lastCopyTime < 1.5) {
          ImGui::SameLine();
          ImGui::TextColored(kToolColour, "%s", Text("copy.done").c_str());
          lumetra::platform::WantFrameWithin(1.5 - (ImGui::GetTime() - state.lastCopyTime));
        }
        break;
      case TranscriptKind::ToolNote:
        ImGui::TextColored(kToolColour, "%s", entry.text.c_str());
        break;
      default:
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        ImGui::TextWrapped("%s", entry.text.c_str());
        ImGui::PopStyleColor();
        break;
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
  if (static_cast<int64_t>(entries.size()) != state.lastCount) {
    state.lastCount = static_cast<int64_t>(entries.size());
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();

  if (busy) ImGui::TextColored(kHintColour, "%s  %.0f s", PhaseText().c_str(), ElapsedSeconds());

  // The input and Send / Cancel.
  const float buttonWidth = ImGui::CalcTextSize(Text("cancel").c_str()).x +
                            std::max(ImGui::CalcTextSize(Text("send").c_str()).x, 0.0f) +
                            ImGui::GetStyle().FramePadding.x * 2;
  if (state.focusInput) {
    ImGui::SetKeyboardFocusHere();
    state.focusInput = false;
  }
  if (state.inputReplaced) {
    // The box keeps its own copy of the text while it is active: drop it.
    ImGui::ClearActiveID();
    state.inputReplaced = false;
  }
  // A question put in by a button is completed by typing after it.
  const auto cursorToEnd = [](ImGuiInputTextCallbackData* data) {
    auto* s = static_cast<AssistantWindowState*>(data->UserData);
    if (s->cursorToEnd) {
      s->cursorToEnd = false;
      data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    }
    return 0;
  };
  ImGui::InputTextMultiline("##input", state.input, sizeof state.input,
                            ImVec2(-(buttonWidth + ImGui::GetStyle().ItemSpacing.x), inputHeight),
                            ImGuiInputTextFlags_CallbackAlways, cursorToEnd, &state);
  ImGui::SameLine();
  if (busy) {
    if (ImGui::Button(Text("cancel").c_str(), ImVec2(buttonWidth, 0))) Cancel();
  } else if (ImGui::Button(Text("send").c_str(), ImVec2(buttonWidth, 0))) {
    if (Ask(state.input)) state.input[0] = '\0';
    state.focusInput = true;
  }
  ImGui::End();
}
