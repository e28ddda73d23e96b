#pragma once
// Engine tool prompts on the program's command line, and the operator's typed
// values for the running tool.
//
// The engine calls one process-wide prompt callback; the prompt state here is
// therefore process-wide as well. Everything runs on the user-interface thread:
// the command line calls these once per frame and per typed line, and the
// engine calls the callback from within the engine calls of that thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "drafcore.h"

struct DrafcoreApi;

// Receives one log line (the caller writes it as an information line).
using CadPromptLogSink = std::function<void(const std::string&)>;

// Stores the sink; registers the prompt callback when the table's library
// differs from the one last seen (true then, also when the engine lacks the
// callback entry, which is logged), and pushes the translated tool prompts when
// the library or the interface language changed.
bool SyncCadPromptHook(const DrafcoreApi& api, CadPromptLogSink sink);

// Puts the translated tool prompts into the engine's string table; a
// translation whose printf placeholders differ from the expected ones is not
// pushed (and logged). Returns the number of texts pushed.
int PushCadToolPrompts(const DrafcoreApi& api, const CadPromptLogSink& sink);

// The callback the engine calls with each prompt (text may be null); returns 0.
int OnCadEnginePrompt(CadDwg drawing, const char* text);

struct CadPromptPoll {
  bool cleared = false;      // the command line empties its prompt line
  bool changed = false;      // the command line shows CurrentCadPrompt()
  std::string clearedText;  // the prompt that was cleared
};

// Once per frame: a prompt the engine could not compose becomes a generic one
// while a tool runs (with the command's name when known) and is cleared when no
// tool runs; a new current prompt is logged and reported as changed.
CadPromptPoll PollCadPrompt(bool toolRunning, const std::string& commandName, const CadPromptLogSink& sink);

std::string CurrentCadPrompt();
int32_t CadPromptCounter();

// The printf conversions of a text, each with its flags, width, precision and
// length letters ("%5.2lf"); "%%" is none.
std::string PrintfPlaceholders(std::string_view text);

// The typed line without any white space, upper-cased.
std::string CompactCadValue(std::string_view line);

// The operator's message after a typed value: result is what the engine said
// (1 accepted, 0 refused, -1 no tool or drawing, -2 engine without value input);
// counterBefore the prompt counter read before the value was given. Empty when
// there is nothing to say. Logs the exchange to the sink.
std::string CadValueReply(int result, bool emptyInput, const std::string& compactValue, int32_t counterBefore,
                          bool toolActive, const CadPromptLogSink& sink);
