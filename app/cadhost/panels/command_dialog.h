#pragma once
// The command dialog: one small floating window that accompanies one CAD
// command of the command rivev at a time. It shows what the command does, its
// steps with the one the engine waits for highlighted, edits the command's
// options in the profile, hands a typed value to the waiting command, and
// offers Start (Apply to selection), Enter and Cancel. It reaches the engine
// and the program only through the host record. User-interface thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/command_rivev.h"

namespace qv3d::app {

struct CadCommandDialogState {
  int32_t dialogCommand = 0;  // 0: no dialog
  bool reposition = false;
  int32_t lastRunning = 0;
  bool launched = false;
  bool ran = false;
  bool filletApplied = false;
  double lastFilletRadius = 0;
  int32_t loadedCommand = 0;
  int32_t restoreCommand = 0;
  float labelColumn = 0;
  std::vector<std::string> values;
  std::array<float, 2> enterPlace{-1, -1};  // where the Enter button was last logged
};

// The one state of the process.
CadCommandDialogState& CadDialogState();

// Each frame after the command rivev: the state machine, then the dialog when one is open.
void DrawCadCommandDialog(const CadRivevHost& host);
// The frame state machine alone (the first step of DrawCadCommandDialog).
void StepCadCommandDialog(const CadRivevHost& host);
// Opens (or keeps) the dialog of a table row's command without starting it.
void OpenCadCommandDialog(const CadRivevHost& host, int32_t command);
int32_t CurrentCadDialogCommand();
bool SetCadFilletRadius(const CadRivevHost& host, double radius);
void LoadCadDialogValues(const CadRivevCommand& row);

// The step's text without its "<%s>"/"<%lf>" field and trailing blanks and colons.
std::string CadStepLabel(const char* stepKey);
// The step's text before its first '%', '<' or '[', trailing blanks and colons stripped.
std::string CadStepPrefix(const char* stepKey);
// The step the prompt shows (the last whose prefix, over 3 characters, begins
// it) while the row's command runs; -1 otherwise.
int CurrentCadStep(const CadRivevHost& host, const CadRivevCommand& row);

// A typed number for a value of kind Number, Count, FilletRadius or
// PromptNumber: the leading number, clamped to the value's limits, formatted
// for storing. False when the text does not begin with a number.
bool NormalizeCadDialogNumber(const CadRivevValue& value, const std::string& typed, std::string& stored);

// One value of the open dialog (inside its window): the Action button, or the
// label and its editor at the label column; a change is stored in the state and
// written to the profile. currentStep: the step the prompt shows, -1 for none.
void DrawCadDialogValueRow(const CadRivevHost& host, const CadRivevCommand& row, size_t index, int currentStep);

// The dialogs' look, shared with the tutorial windows.
void PushCadDialogStyle();
void PopCadDialogStyle();
void DrawCadDialogShadow();
// True when the close cross was clicked; infoOpen null: no info toggle.
bool DrawCadDialogHeader(const char* title, bool* infoOpen);
bool AccentButton(const char* label);

}  // namespace qv3d::app
