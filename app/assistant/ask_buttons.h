#pragma once
// The "Ask Velmo" buttons of the working windows and the Stereo menu. A
// button sends nothing: it writes a question about its window into the
// assistant's input and opens the assistant window, where the user completes
// and sends it. A modal window that asked steps aside while the assistant is
// engaged; a non-modal one is moved beside the assistant window when the two
// overlap. User-interface thread only.
#include <string>

enum class AskTopic : int {
  Stereo = 0,
  Import = 1,
  NewProject = 2,
  Orientation = 3,
  Dense = 4,
  Accuracy = 5,
  Satellite = 6,
};

// The colours of an accent button (the style's check-mark colour): the
// button's own colour scaled by dim, hovered and pressed shades, dark text.
// Four colours pushed: the caller pops them.
void PushAccentButtonColours(float dim);

// The button at the right end of the current line; true when pressed (or
// extraPress, a press asked from outside the window).
bool DrawAskAssistantButton(AskTopic topic, bool modal, bool extraPress);
bool DrawAskAssistantMenuItem(AskTopic topic, bool extraPress);
void WriteAskQuestion(AskTopic topic);
// The question written and not taken yet (then the assistant counts as open).
std::string TakePendingAskQuestion();
void SetAssistantWindowOpen(bool open);
bool AssistantEngaged();
// Once per frame after the assistant window: moves the non-modal window that
// asked beside it when they overlap.
void PlaceAskingWindow();
void RecordAskButtonCentre(AskTopic topic);
// False when the topic's button was last drawn more than 2 frames ago.
bool AskButtonCentre(AskTopic topic, float* x, float* y);
std::string AskQuestionText(AskTopic topic);
bool AskingWindowBesideAssistant();

// Where the window that asked goes, given the two rectangles (x, y, width,
// height) and the work area's left edge and width: false when it stays.
struct AskRect {
  float x = 0, y = 0, w = 0, h = 0;
};
bool AskRectsOverlap(const AskRect& a, const AskRect& b);
bool PlaceBeside(const AskRect& assistant, const AskRect& asking, float workLeft, float workWidth, AskRect* placed);
