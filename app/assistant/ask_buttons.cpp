/*
 * Carries a question from a window's ask button or menu item to the assistant's input, then moves
 * the window that asked out from under the assistant. A press stores the question text in a
 * pending string; TakePendingAskQuestion empties it and marks the assistant window open, and
 * AssistantEngaged looks at both. A press in a non-modal window also arms a placement request,
 * which PlaceAskingWindow settles once both windows are live. All of this is file-level state with
 * room for one question and one request at a time.
 */
#include "app/assistant/ask_buttons.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace {

// The start value of frame makes a button that was never drawn stale even in frame 0: 0 - (-1000)
// is far over the 2 frames that AskButtonCentre allows.
struct Centre {
  float x = 0, y = 0;
  int frame = -1000;
};

std::string g_pendingQuestion;
bool g_assistantWindowOpen = false;
bool g_placementPending = false;
// Kept as an ID and looked up again at each use, so no window pointer is held from one frame to
// the next.
ImGuiID g_askingWindowId = 0;
Centre g_centres[8];

// The interface library takes a window's ID from the part that starts at ###, so the lookup works
// whatever title is shown before it.
constexpr const char* kAssistantWindow = "###alventokits_assistant";

// A value outside the enumeration gets the stereo question here, while LogName gives "?" for it.
const char* QuestionKey(AskTopic topic) {
  switch (topic) {
    case AskTopic::Import: return "lmtr.askai.q.import";
    case AskTopic::NewProject: return "lmtr.askai.q.new_project";
    case AskTopic::Orientation: return "lmtr.askai.q.orientation";
    case AskTopic::Dense: return "lmtr.askai.q.dense";
    case AskTopic::Accuracy: return "lmtr.askai.q.accuracy";
    case AskTopic::Satellite: return "lmtr.askai.q.satellite";
    default: return "lmtr.askai.q.stereo";
  }
}

const char* LogName(AskTopic topic) {
  switch (topic) {
    case AskTopic::Stereo: return "stereo";
    case AskTopic::Import: return "import";
    case AskTopic::NewProject: return "new project";
    case AskTopic::Orientation: return "orientation";
    case AskTopic::Dense: return "dense";
    case AskTopic::Accuracy: return "accuracy";
    case AskTopic::Satellite: return "satellite";
  }
  return "?";
}

// The unsigned remainder keeps any value inside the array: 42 lands in slot 2, which it shares
// with NewProject.
Centre& CentreOf(AskTopic topic) { return g_centres[static_cast<unsigned>(static_cast<int>(topic)) % 8]; }

// A window that exists, was drawn in this frame and is not hidden.
ImGuiWindow* LiveWindow(ImGuiWindow* w) {
  if (!w || !w->WasActive || w->Hidden) return nullptr;
  return w;
}

AskRect RectOf(const ImGuiWindow* w) { return {w->Pos.x, w->Pos.y, w->Size.x, w->Size.y}; }

float Limit(float v) { return std::min(v, 1.0f); }

}  // namespace

// Only the upper end is limited: a component of 0.9 gives 0.9 * 1.1 + 0.08 = 1.07 when hovered,
// held at 1. The factor dim changes the resting colour alone.
void PushAccentButtonColours(float dim) {
  const ImVec4 accent = ImGui::GetStyle().Colors[ImGuiCol_CheckMark];
  ImGui::PushStyleColor(ImGuiCol_Button,
                        ImVec4(Limit(accent.x * dim), Limit(accent.y * dim), Limit(accent.z * dim), 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(Limit(accent.x * 1.1f + 0.08f), Limit(accent.y * 1.1f + 0.08f),
                                                       Limit(accent.z * 1.1f + 0.08f), 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                        ImVec4(Limit(accent.x * 0.7f), Limit(accent.y * 0.7f), Limit(accent.z * 0.7f), 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.04f, 0.08f, 0.09f, 1.0f));
}

std::string AskQuestionText(AskTopic topic) { return Translate(QuestionKey(topic)); }

void WriteAskQuestion(AskTopic topic) {
  // Replaces a question that was not taken yet, so the last press wins.
  g_pendingQuestion = AskQuestionText(topic);
  LogInfo("[assistant] question written from the %s window, not sent", LogName(topic));
}

std::string TakePendingAskQuestion() {
  std::string q = std::move(g_pendingQuestion);
  // A moved-from string has an unspecified value; without the clear, the same question could be
  // taken twice.
  g_pendingQuestion.clear();
  // Set in the same call that empties the question, so AssistantEngaged does not drop to false
  // before the window reports itself open.
  if (!q.empty()) g_assistantWindowOpen = true;
  return q;
}

void SetAssistantWindowOpen(bool open) { g_assistantWindowOpen = open; }

bool AssistantEngaged() { return !g_pendingQuestion.empty() || g_assistantWindowOpen; }

// Reads the rectangle of the last submitted item, so it must directly follow the button or menu
// item, before a tooltip can submit items of its own.
void RecordAskButtonCentre(AskTopic topic) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  CentreOf(topic) = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, ImGui::GetFrameCount()};
}

bool AskButtonCentre(AskTopic topic, float* x, float* y) {
  const Centre& c = CentreOf(topic);
  // A button recorded in frame 100 still counts in frame 102 and is refused in 103; *x and *y are
  // then left untouched.
  if (ImGui::GetFrameCount() - c.frame > 2) return false;
  *x = c.x;
  *y = c.y;
  return true;
}

bool DrawAskAssistantButton(AskTopic topic, bool modal, bool extraPress) {
  // The label is the same for each topic, so the topic number keeps the button IDs apart within
  // one window.
  ImGui::PushID(static_cast<int>(topic));
  const char* label = Translate("lmtr.askai.button");
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = ImGui::CalcTextSize(label).x + style.FramePadding.x * 2;
  ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Never moves left of what the line already holds: with right 400 and width 90 the button starts
  // at 310, but at 350 if the cursor is already there.
  ImGui::SetCursorPosX(std::max(right - width, ImGui::GetCursorPosX()));
  PushAccentButtonColours(1.0f);
  const bool clicked = ImGui::SmallButton(label);
  ImGui::PopStyleColor(4);
  RecordAskButtonCentre(topic);
  if (ImGui::IsItemHovered())
    ShowWrappedTooltip("%s", Translate(modal ? "lmtr.askai.button_tip_modal" : "lmtr.askai.button_tip"));
  const bool pressed = clicked || extraPress;
  if (pressed) {
    WriteAskQuestion(topic);
    if (!modal) {
      // The button may sit in a child window; the root is the one that can be moved as a whole.
      ImGuiWindow* root = ImGui::GetCurrentWindow()->RootWindow;
      g_askingWindowId = root ? root->ID : 0;
#ifdef IMGUI_HAS_DOCK
      // A docked window takes its place from its dock node, so no move is requested for it.
      g_placementPending = root && !root->DockIsActive;
#else
      g_placementPending = root != nullptr;  // no docking in this interface library
#endif
    }
  }
  ImGui::PopID();
  return pressed;
}

// Unlike the button, a menu item arms no placement: there is no working window to move.
bool DrawAskAssistantMenuItem(AskTopic topic, bool extraPress) {
  const bool clicked =
      ImGui::MenuItem(Translate(topic == AskTopic::Stereo ? "lmtr.askai.menu_stereo" : "lmtr.askai.button"));
  RecordAskButtonCentre(topic);
  if (ImGui::IsItemHovered()) ShowWrappedTooltip("%s", Translate("lmtr.askai.button_tip"));
  const bool chosen = clicked || extraPress;
  if (chosen) WriteAskQuestion(topic);
  return chosen;
}

bool AskRectsOverlap(const AskRect& a, const AskRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Tries the left side at full width, then the right, then the wider side with a reduced width; y
// and height stay. With a gap of 8, an assistant at x 1000 and a window 400 wide give 1000 - 8 -
// 400 = 592. *placed is written even when the result is false.
bool PlaceBeside(const AskRect& assistant, const AskRect& asking, float workLeft, float workWidth, AskRect* placed) {
  constexpr float kGap = 8;
  const float leftLimit = workLeft + kGap, rightLimit = workLeft + workWidth - kGap;
  *placed = asking;
  const float leftX = assistant.x - kGap - asking.w;
  if (leftX >= leftLimit) {
    placed->x = leftX;
    return true;
  }
  const float rightX = assistant.x + assistant.w + kGap;
  if (rightX + asking.w <= rightLimit) {
    placed->x = rightX;
    return true;
  }
  // Reached only when the full width fits on neither side, so the width chosen below is always
  // smaller than the window's own.
  const float rightSpace = rightLimit - rightX;
  const float leftSpace = (assistant.x - kGap) - leftLimit;
  const float width = std::max(rightSpace, leftSpace);
  if (width < 320) return false;
  placed->w = width;
  placed->x = rightSpace <= leftSpace ? leftLimit : rightX;
  return true;
}

void PlaceAskingWindow() {
  if (!g_placementPending) return;
  if (!g_assistantWindowOpen) {
    // With the assistant closed, the request waits as long as the question is still to be taken;
    // once that is gone too, it is dropped.
    if (g_pendingQuestion.empty()) g_placementPending = false;
    return;
  }
  ImGuiWindow* assistant = LiveWindow(ImGui::FindWindowByName(kAssistantWindow));
  ImGuiWindow* asking = LiveWindow(ImGui::FindWindowByID(g_askingWindowId));
  // The request stays armed, so the next frame tries again.
  if (!assistant || !asking) return;
  // Cleared before the overlap test so that one press moves the window at most once and the user
  // can drag it back afterwards.
  g_placementPending = false;
  if (!AskRectsOverlap(RectOf(assistant), RectOf(asking))) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  AskRect placed;
  if (!PlaceBeside(RectOf(assistant), RectOf(asking), viewport->WorkPos.x, viewport->WorkSize.x, &placed)) return;
  ImGui::SetWindowPos(asking, ImVec2(placed.x, placed.y), ImGuiCond_Always);
  ImGui::SetWindowSize(asking, ImVec2(placed.w, placed.h), ImGuiCond_Always);
  LogInfo("[assistant] the window that asked moved beside Velmo (%.0f,%.0f %.0fx%.0f)", placed.x, placed.y, placed.w,
          placed.h);
}

// Also false when either window is not live, so it is not the plain opposite of an overlap.
bool AskingWindowBesideAssistant() {
  ImGuiWindow* assistant = LiveWindow(ImGui::FindWindowByName(kAssistantWindow));
  ImGuiWindow* asking = LiveWindow(ImGui::FindWindowByID(g_askingWindowId));
  return assistant && asking && !AskRectsOverlap(RectOf(assistant), RectOf(asking));
}
