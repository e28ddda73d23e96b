#pragma once
// The command rivev's vocabulary: the 46 CAD commands it offers (labels,
// groups, aliases, descriptions, steps and option values), the profile file
// the option values live in (shared with the CAD engine, which reads its
// commands' sections when they start and writes back what is typed at its own
// prompts) and the rule that starts a row. User-interface thread only.
#include <cstdint>
#include <span>
#include <string>

namespace qv3d::app {

struct CadRivevHost;

enum class CadRivevValueKind : int {
  Number = 0,        // decimal, stored "%.4g"
  Count = 1,         // whole number, stored "%d"
  Choice = 2,        // one of the options
  FilletRadius = 3,  // a Number also handed to the engine at once
  PromptNumber = 4,  // a Number meant for a command prompt
  Flag = 5,          // "1" or "0"
  Action = 6,        // a button; nothing stored
};

struct CadRivevOption {
  const char* stored;
  const char* labelKey;
};

struct CadRivevValue {
  CadRivevValueKind kind = CadRivevValueKind::Number;
  const char* labelKey = "";
  const char* tooltipKey = "";
  const char* section = "";
  const char* key = "";
  const char* defaultText = "";
  const char* unit = "";
  std::span<const CadRivevOption> options;
  double minimum = 0, maximum = 0;  // 0: unset
  bool fromCursor = false;
  int action = 0;  // Action: the CadRivevAction number
  // The step key of the prompt this value answers (the Apply button); empty when none.
  const char* promptKey = "";
};

struct CadRivevCommand {
  const char* englishName;
  const char* englishShort;
  int32_t id;  // > 0 engine command, 0 host action, < 0 host operation
  const char* labelKey;
  const char* shortLabelKey;
  int32_t group;
  const char* alias;
  const char* descriptionKey;
  std::span<const char* const> steps;
  std::span<const CadRivevValue> values;
  const char* hostActionKey;  // null when the row runs a command
  uint16_t icon;              // rows without a positive id
  bool hostOperation;
};

// The 46 rows in table order.
std::span<const CadRivevCommand> CadRivevTable();
// The row carrying a non-zero id; null for 0 and unknown ids.
const CadRivevCommand* FindCadRivevRow(int32_t id);

// Starts a row: host operations through runHostOperation, host actions through
// runHostCommandName (both true), engine commands through runCommand with the
// translated label (false without it).
bool StartRivevCommand(const CadRivevHost& host, const CadRivevCommand& row);

// The profile shared with the engine: $XDG_CONFIG_HOME/<program>/<program>.ini
// (default ~/.config/...), named after the running program; empty when no
// configuration folder is known (tried again on the next call).
std::string CadCommandProfilePath();
// Tests point the profile elsewhere; an empty text goes back to the default.
void SetCadCommandProfilePathForTest(const std::string& path);
// One profile text (at most 255 characters), the default without a path or key.
std::string ReadCadProfileString(const std::string& section, const std::string& key, const std::string& defaultText);
// The value's current text: its default for Action values and values without a key.
std::string ReadCadDialogValue(const CadRivevValue& value);
// Stores the text; true when written. Failures are logged and shown through the host.
bool WriteCadDialogValue(const CadRivevHost& host, const CadRivevValue& value, const std::string& text);

}  // namespace qv3d::app
