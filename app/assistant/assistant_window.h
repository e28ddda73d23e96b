#pragma once
// The assistant's window: consent page, toolbar, help with sample questions,
// the conversation and the input with Send / Cancel; and the main menu bar's
// button that opens and closes it. Drawn once per frame on the interface
// thread by the session's drawing members (assistant_session.h).
#include <cstdint>
#include <string>

struct AssistantWindowState {
  bool open = false;
  char input[4096] = {};
  int64_t lastCount = 0;
  bool focusInput = false;
  bool helpShown = false;
  bool inputReplaced = false;  // input written from outside: the box takes it, the cursor at its end
  uint64_t lastCopiedIndex = ~uint64_t{0};
  double lastCopyTime = -100.0;
};

// Opens the window with the keyboard on its input.
void OpenAssistantWindow(AssistantWindowState& state);
// Puts the text into the input (cut at a character boundary to fit), opens
// the window and gives its input the focus, the cursor after the text.
void SetAssistantInput(AssistantWindowState& state, const std::string& text);

class AssistantSession;
// The conversation as the "Copy all" button copies it: the entries separated
// by an empty line; a question as "<copy.question>:" and a line feed before
// it, an answer as "Velmo:" and a line feed before its plain text, a tool line
// after "> ", an error as it is.
std::string ConversationText(const AssistantSession& session);
// The conversation with role lines: "[USER]", "[ASSISTANT]", "[TOOL]" or
// "[ERROR]" on a line, the entry's text and an empty line, for each entry.
std::string RoleTranscriptText(const AssistantSession& session);

// Backquotes removed, and every pair of asterisks (scanned from the left).
std::string StripInlineMarkup(const std::string& text);
// An answer without heading marks ("# " runs) and inline marks.
std::string AnswerPlainText(const std::string& answer);
// Draws an answer: headings in the title colour, bullets, wrapped lines.
void RenderAnswer(const std::string& answer);

struct ImGuiInputTextCallbackData;
// The input box's callback: once input was written from outside
// (inputReplaced), the box's live text becomes input, the cursor at its end.
int AssistantInputCallback(ImGuiInputTextCallbackData* data);

// Where the window first opens: its left, top, width and height, given the
// main viewport's work area.
struct AssistantWindowPlace {
  float x = 0, y = 0, w = 0, h = 0;
};
AssistantWindowPlace FirstAssistantWindowPlace(float workLeft, float workTop, float workWidth, float workHeight);
// The spinner of the status line: "|", "/", "-", "\\", six steps a second.
char AssistantSpinner(double elapsedSeconds);
