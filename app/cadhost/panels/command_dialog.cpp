/*
 * Keeps and draws one floating dialog for a CAD command: its steps, its stored values and its
 * start, Enter and cancel buttons. DrawCadCommandDialog runs once per frame and first calls
 * StepCadCommandDialog, which follows the host's last command and decides which dialog is open.
 * Both work on the single state from CadDialogState, where a command number of 0 means no dialog.
 * Value texts are loaded from the profile when the dialog changes, edited in place and written
 * straight back. The host is reached through its callbacks, most of which are tested before use.
 */
#include "app/cadhost/panels/command_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cadhost/drafcore_api.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace qv3d::app {

namespace {

constexpr int32_t kFilletCommand = 5085;
constexpr int kResetCommand = 911;

ImVec4 Rgb(int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); }
ImU32 Rgb32(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

void Log(const CadRivevHost& host, const std::string& text) {
  if (host.log) host.log(text);
}

// Grip editing counts as running too, though ApplyEnabled asks for an active tool alone.
bool Running(const CadRivevHost& host) { return host.toolActive || host.editing; }

// The running command is the host's last command while a tool or grips are active.
bool RowRunning(const CadRivevHost& host, const CadRivevCommand& row) {
  return Running(host) && host.lastCommandId == row.id;
}

// Clearing loadedCommand makes the next draw reload the texts, and reposition is used up by that
// draw. Clearing launched and ran marks the dialog as opened by hand; StepCadCommandDialog sets
// launched again when the command itself opened it.
void SwitchTo(CadCommandDialogState& s, int32_t command) {
  s.dialogCommand = command;
  s.reposition = true;
  s.loadedCommand = 0;
  s.launched = false;
  s.ran = false;
}

void StripTrailing(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '\t')) text.pop_back();
}

void EraseFirst(std::string& text, const char* what) {
  if (const size_t at = text.find(what); at != std::string::npos) text.erase(at, std::strlen(what));
}

// The leading decimal number of a text ("2*3" gives 2, "1.5e" gives 1.5).
// Blanks, "inf", "nan", hexadecimal and an overflow are no number; value is
// then left as it was.
bool LeadingNumber(const std::string& text, double& value) {
  const char* begin = text.c_str();
  // The sign and one leading point are skipped only to check that a digit follows, so "-.5"
  // passes. The check must precede strtod, which would itself accept leading blanks, "inf" and
  // "nan".
  const char* digits = begin + (*begin == '+' || *begin == '-');
  if (*digits == '.') ++digits;
  if (*digits < '0' || *digits > '9') return false;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    value = 0;  // "0x..": the 0 alone
    return true;
  }
  char* end = nullptr;
  const double number = std::strtod(begin, &end);
  // A number too large, such as "1e999", comes back from strtod as infinity and is refused here.
  if (end == begin || !std::isfinite(number)) return false;
  value = number;
  return true;
}

// Returns the first fillet radius among the row's values, or null when it has none; index is
// written only on success and may be null.
const CadRivevValue* FilletRadiusValue(const CadRivevCommand& row, size_t* index) {
  for (size_t i = 0; i < row.values.size(); ++i) {
    if (row.values[i].kind == CadRivevValueKind::FilletRadius) {
      if (index) *index = i;
      return &row.values[i];
    }
  }
  return nullptr;
}

// Keeps the stored radius and the engine's radius equal while the fillet command runs. The stored
// radius is pushed to the engine once per run; after that the engine's value wins and is copied
// back on any frame where it has changed.
void FilletRule(const CadRivevHost& host, CadCommandDialogState& s) {
  const CadRivevCommand* row = FindCadRivevRow(kFilletCommand);
  size_t index = 0;
  const CadRivevValue* radius = row ? FilletRadiusValue(*row, &index) : nullptr;
  if (!radius) return;
  if (!s.filletApplied) {
    // Set before the attempt, so a failed start is logged once and not again on every frame of the
    // run.
    s.filletApplied = true;
    const std::string text = ReadCadDialogValue(*radius);
    double value = 0;
    if (!LeadingNumber(text, value)) {
      // A profile edited by hand: the engine keeps its radius, and the read-back
      // below puts that radius in place of the text.
      s.lastFilletRadius = std::nan("");
      Log(host, "[cad-dialog] ERROR step=fillet_radius reason=stored radius \"" + text + "\" is not a number");
    } else {
      s.lastFilletRadius = std::fabs(value);
      if (SetCadFilletRadius(host, s.lastFilletRadius)) {
        Log(host, "[cad-dialog] fillet radius " + text + " applied at start");
      }
    }
  }
  if (host.api && host.drawing && host.api->CadFilletGetRad) {
    const double engine = host.api->CadFilletGetRad(host.drawing);
    // NaN stands for "no known radius", so any finite engine value replaces it. The comparison
    // uses the unrounded number kept in lastFilletRadius, not the text: a radius of 12.3456 is
    // written as "12.35" once, without being seen as a new change in the next frame.
    if (std::isfinite(engine) && (std::isnan(s.lastFilletRadius) || std::fabs(engine - s.lastFilletRadius) > 1e-9)) {
      s.lastFilletRadius = engine;
      char text[64];
      std::snprintf(text, sizeof text, "%.4g", engine);
      WriteCadDialogValue(host, *radius, text);
      // The texts on screen are a copy of the profile, so they are reloaded when this row is the
      // one loaded.
      if (s.loadedCommand == kFilletCommand) LoadCadDialogValues(*row);
    }
  }
}

void Tooltip(const char* key) {
  if (key && *key && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

// Stores a text in the state and the profile.
void Store(const CadRivevHost& host, CadCommandDialogState& s, size_t index, const CadRivevValue& value,
           const std::string& text) {
  if (index < s.values.size()) s.values[index] = text;
  WriteCadDialogValue(host, value, text);
}

// A value can be fed only while its own command's tool is active and the engine is asking for the
// step that has the same key as the value. With no recognised step currentStep is -1, which can
// never match because promptStep must be 0 or more.
bool ApplyEnabled(const CadRivevHost& host, const CadRivevCommand& row, const CadRivevValue& value, int currentStep) {
  if (!*value.promptKey) return false;
  int promptStep = -1;
  for (size_t i = 0; i < row.steps.size(); ++i) {
    if (std::strcmp(row.steps[i], value.promptKey) == 0) promptStep = static_cast<int>(i);
  }
  return promptStep >= 0 && promptStep == currentStep && row.id == host.lastCommandId && host.toolActive;
}

void FeedValue(const CadRivevHost& host, const CadRivevCommand& row, const std::string& text) {
  Log(host, "[cad-dialog] value " + text + " fed to command " + std::to_string(row.id));
  if (host.submitLine) host.submitLine(text, false);
}

// ImGui character filter: 0 keeps the typed character and 1 drops it.
int CountFilter(ImGuiInputTextCallbackData* data) {
  const ImWchar c = data->EventChar;
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '*' || c == '/' ? 0 : 1;
}

// Also lets the exponent letter through, since NormalizeCadDialogNumber can itself store one:
// 20000 becomes "2e+04" with "%.4g".
int NumberFilter(ImGuiInputTextCallbackData* data) {
  return data->EventChar == 'e' || data->EventChar == 'E' ? 0 : CountFilter(data);
}

// Lists the steps, with those before the current one dimmed and the current one highlighted. When
// current is -1 all of them are drawn plain.
void DrawSteps(const CadRivevCommand& row, int current) {
  ImGui::Dummy(ImVec2(0, 2));
  const float fs = ImGui::GetFontSize();
  const ImU32 accent = Rgb32(92, 195, 205);
  for (size_t i = 0; i < row.steps.size(); ++i) {
    char line[512];
    // The four leading blanks leave room for the triangle that marks the current step.
    std::snprintf(line, sizeof line, "    %zu.  %s", i + 1, CadStepLabel(row.steps[i]).c_str());
    const int step = static_cast<int>(i);
    if (step == current) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 size = ImGui::CalcTextSize(line);
      ImDrawList* draw = ImGui::GetWindowDrawList();
      // The band and the triangle go into the draw list before the text, so the text lies on top
      // of them.
      draw->AddRectFilled(ImVec2(at.x - 5, at.y - 2), ImVec2(at.x + size.x + 6, at.y + size.y + 2),
                          Rgb32(92, 195, 205, 48), 4);
      const ImVec2 c(at.x + 0.45f * fs, at.y + 0.52f * fs);
      draw->AddTriangleFilled(ImVec2(c.x + 0.24f * fs, c.y), ImVec2(c.x - 0.18f * fs, c.y - 0.24f * fs),
                              ImVec2(c.x - 0.18f * fs, c.y + 0.24f * fs), accent);
      ImGui::TextColored(Rgb(92, 195, 205), "%s", line);
    } else if (current >= 0 && step < current) {
      ImGui::TextDisabled("%s", line);
    } else {
      ImGui::TextUnformatted(line);
    }
  }
}

// Here wrap is a horizontal position measured from the window's left edge, not a width.
void DrawInfo(const CadRivevCommand& row, float wrap) {
  if (!row.descriptionKey || !*row.descriptionKey) return;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The background needs the height of the text, which is known only after layout. The text
  // therefore goes to channel 1 first, the rectangle to channel 0 afterwards, and the merge puts
  // channel 0 underneath.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::Indent(6);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::TextWrapped("%s", Translate(row.descriptionKey));
  const std::string key = row.descriptionKey;
  const std::string prefix = "cadatlas.desc.";
  if (key.rfind(prefix, 0) == 0) {
    // The longer text shares the ending of the description's key: "cadatlas.desc.abc" leads to
    // "cadatlas.info.abc". A translation equal to its own key counts as no text, and the paragraph
    // is left out.
    const std::string infoKey = "cadatlas.info." + key.substr(prefix.size());
    const char* info = Translate(infoKey.c_str());
    if (info != infoKey.c_str() && infoKey != info) {
      ImGui::Dummy(ImVec2(0, 2));
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::TextWrapped("%s", info);
      ImGui::PopStyleColor();
    }
  }
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::EndGroup();
  ImGui::Unindent(6);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  draw->ChannelsSetCurrent(0);
  const float right = ImGui::GetWindowPos().x + wrap;
  draw->AddRectFilled(ImVec2(min.x - 4, min.y), ImVec2(std::max(right, max.x), max.y), Rgb32(34, 44, 50), 4);
  draw->AddLine(ImVec2(min.x - 4, min.y + 2), ImVec2(min.x - 4, max.y - 2), Rgb32(92, 195, 205), 2);
  draw->ChannelsMerge();
}

// Returns true only in the frame in which the flag changed. A null flag draws nothing, so the host
// can leave a switch out.
bool SwitchCheckbox(const CadRivevHost& host, const char* key, bool* flag) {
  if (!flag) return false;
  bool value = *flag;
  if (!ImGui::Checkbox(Translate(key), &value)) return false;
  *flag = value;
  if (host.markChanged) host.markChanged();
  return true;
}

}  // namespace

CadCommandDialogState& CadDialogState() {
  static CadCommandDialogState state;
  return state;
}

// Called every frame, even with no dialog open, because it is what opens one when a command
// starts. The first frame of a run is recognised by the command number differing from lastRunning,
// which is reset to 0 when nothing runs.
void StepCadCommandDialog(const CadRivevHost& host) {
  CadCommandDialogState& s = CadDialogState();
  const int32_t r = host.lastCommandId;
  if (Running(host)) {
    if (r != s.lastRunning) {
      // A new run has to push the stored fillet radius again, whether or not dialogs are switched
      // on.
      s.filletApplied = false;
      s.lastRunning = r;
      if (host.commandDialogs && *host.commandDialogs && r != 0 && FindCadRivevRow(r)) {
        if (s.dialogCommand != 0 && s.dialogCommand != r) {
          if (const CadRivevCommand* open = FindCadRivevRow(s.dialogCommand); open && open->hostOperation) {
            // A host operation's dialog is replaced only for the length of the command. If a
            // second command follows without an idle frame, the dialog open by then is normally
            // not a host operation, so the first one stays remembered.
            s.restoreCommand = s.dialogCommand;
          }
        }
        if (s.dialogCommand == r) {
          // A dialog opened by hand stays open after its command; a launched one starts a new run.
          if (s.launched) s.ran = false;
        } else {
          SwitchTo(s, r);
          s.launched = true;
        }
      }
    }
    if (s.dialogCommand != 0 && r == s.dialogCommand) s.ran = true;
    if (r == kFilletCommand) FilletRule(host, s);
    return;
  }
  s.lastRunning = 0;
  if (s.restoreCommand != 0) {
    // If the user closed the dialog meanwhile, dialogCommand is 0 and nothing is brought back, but
    // the memory is cleared all the same. A restored dialog is not marked as launched, so later
    // idle frames leave it open.
    if (s.dialogCommand != 0 && s.dialogCommand != s.restoreCommand) SwitchTo(s, s.restoreCommand);
    s.restoreCommand = 0;
    return;
  }
  // Both flags are needed: launched leaves dialogs opened by hand alone, and ran confirms that the
  // command was seen running under this dialog.
  if (s.dialogCommand != 0 && s.launched && s.ran) {
    Log(host, "[cad-dialog] closed: command " + std::to_string(s.dialogCommand) + " ended");
    s.dialogCommand = 0;
    s.launched = false;
    s.ran = false;
  }
}

// Opens a dialog by hand; a command without a row is ignored. If its dialog is already open, the
// place, the texts and the launched flag stay as they are.
void OpenCadCommandDialog(const CadRivevHost& host, int32_t command) {
  if (!FindCadRivevRow(command)) return;
  CadCommandDialogState& s = CadDialogState();
  if (s.dialogCommand != command) SwitchTo(s, command);
  Log(host, "[cad-dialog] opened for command " + std::to_string(command));
}

int32_t CurrentCadDialogCommand() { return CadDialogState().dialogCommand; }

// The sign is dropped before the engine gets the radius. False means that nothing was set, and the
// log tells a missing entry point from a missing drawing.
bool SetCadFilletRadius(const CadRivevHost& host, double radius) {
  if (host.api && host.drawing && host.api->CadFilletSetRad) {
    host.api->CadFilletSetRad(host.drawing, std::fabs(radius));
    return true;
  }
  const bool entryMissing = host.api && host.drawing;
  Log(host, std::string("[cad-dialog] ERROR step=fillet_radius reason=") +
                (entryMissing ? "CadFilletSetRad missing" : "no drawing"));
  return false;
}

// Makes one text for each value of the row, action buttons included, so that the row's indexes are
// valid in the state as well.
void LoadCadDialogValues(const CadRivevCommand& row) {
  CadCommandDialogState& s = CadDialogState();
  s.values.assign(row.values.size(), std::string());
  for (size_t i = 0; i < row.values.size(); ++i) s.values[i] = ReadCadDialogValue(row.values[i]);
  s.loadedCommand = row.id;
}

// Makes a step's prompt readable in the list: "Radius <%lf>: " loses its placeholder, then the
// trailing blanks and colon, and becomes "Radius".
std::string CadStepLabel(const char* stepKey) {
  std::string text = Translate(stepKey);
  EraseFirst(text, "<%s>");
  EraseFirst(text, "<%lf>");
  StripTrailing(text);
  return text;
}

// The fixed part of a prompt, before any placeholder or bracketed options: "Next point [Undo]:"
// gives "Next point". CurrentCadStep compares it with the start of the live prompt.
std::string CadStepPrefix(const char* stepKey) {
  std::string text = Translate(stepKey);
  const size_t cut = text.find_first_of("%<[");
  if (cut != std::string::npos) text.resize(cut);
  StripTrailing(text);
  return text;
}

int CurrentCadStep(const CadRivevHost& host, const CadRivevCommand& row) {
  if (!RowRunning(host, row) || host.prompt.empty()) return -1;
  // Searched from the end, so the later step wins when several match: with "Point" and "Point
  // two", the prompt "Point two:" gives the second. Prefixes of three bytes or fewer are skipped,
  // as an empty one would match every prompt.
  for (int i = static_cast<int>(row.steps.size()) - 1; i >= 0; --i) {
    const std::string prefix = CadStepPrefix(row.steps[static_cast<size_t>(i)]);
    if (prefix.size() > 3 && host.prompt.compare(0, prefix.size(), prefix) == 0) return i;
  }
  return -1;
}

bool NormalizeCadDialogNumber(const CadRivevValue& value, const std::string& typed, std::string& stored) {
  double number = 0;
  if (!LeadingNumber(typed, number)) return false;
  // Limits apply as a range only when maximum exceeds minimum. Otherwise a positive minimum is a
  // lower bound alone, so minimum 1 with maximum 0 raises 0.5 to 1 and leaves 500 as it is; with
  // both at 0 there is no limit.
  if (value.maximum > value.minimum) {
    number = std::clamp(number, value.minimum, value.maximum);
  } else if (value.minimum > 0 && number < value.minimum) {
    number = value.minimum;
  }
  char text[64];
  // Counts are rounded to whole numbers, 2.6 to "3"; other kinds keep four significant digits, so
  // 123.456 is stored as "123.5".
  if (value.kind == CadRivevValueKind::Count) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(number)));
  } else {
    std::snprintf(text, sizeof text, "%.4g", number);
  }
  stored = text;
  return true;
}

void DrawCadDialogValueRow(const CadRivevHost& host, const CadRivevCommand& row, size_t index, int currentStep) {
  CadCommandDialogState& s = CadDialogState();
  if (index >= row.values.size()) return;
  // Also guards the indexing below when the row is drawn before its texts were loaded.
  if (s.loadedCommand != row.id || s.values.size() != row.values.size()) LoadCadDialogValues(row);
  const CadRivevValue& value = row.values[index];
  // The widgets share labels such as "##v" between rows; the index in the ID stack keeps them
  // apart. Every way out from here on must pop it.
  ImGui::PushID(static_cast<int>(index));
  if (value.kind == CadRivevValueKind::Action) {
    if (ImGui::Button(Translate(value.labelKey)) && host.takeSelection) {
      host.takeSelection(static_cast<CadRivevAction>(value.action));
    }
    Tooltip(value.tooltipKey);
    if (host.selectionStatus) {
      const std::string status = host.selectionStatus(static_cast<CadRivevAction>(value.action));
      ImGui::SameLine();
      ImGui::TextDisabled("%s", status.c_str());
    }
    ImGui::PopID();
    return;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate(value.labelKey));
  Tooltip(value.tooltipKey);
  const float fs = ImGui::GetFontSize();
  ImGui::SameLine(std::max(s.labelColumn, 10 * fs));
  std::string& text = s.values[index];
  switch (value.kind) {
    case CadRivevValueKind::Choice: {
      for (size_t o = 0; o < value.options.size(); ++o) {
        const CadRivevOption& option = value.options[o];
        // Stored texts are compared without regard to case, so a differently capitalised profile
        // entry still selects its button.
        const bool active = text.size() == std::strlen(option.stored) &&
                            std::equal(text.begin(), text.end(), option.stored, [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                            });
        if (o > 0) ImGui::SameLine();
        if (ImGui::RadioButton(Translate(option.labelKey), active) && !active) Store(host, s, index, value, option.stored);
      }
      if (RowRunning(host, row)) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", Translate("cadatlas.next_start"));
      }
      break;
    }
    case CadRivevValueKind::Flag: {
      // Anything but "0" counts as on, an empty text included.
      bool on = text != "0";
      if (ImGui::Checkbox("##b", &on)) Store(host, s, index, value, on ? "1" : "0");
      break;
    }
    default: {
      char buffer[64];
      // The buffer is refilled from the state every frame. While the field is active ImGui keeps
      // the typing itself, and a refused entry falls back to the stored text afterwards.
      std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
      ImGui::SetNextItemWidth(6 * fs);
      ImGui::InputText("##v", buffer, sizeof buffer, ImGuiInputTextFlags_CallbackCharFilter,
                       value.kind == CadRivevValueKind::Count ? CountFilter : NumberFilter);
      // Refers to the last item drawn, so it must come directly after the InputText.
      const bool committed = ImGui::IsItemDeactivatedAfterEdit();
      // Tells a commit by Enter from one by Tab or a click elsewhere: only Enter may also feed the
      // value to the command.
      const bool byEnter = committed && (ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                         ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
      if (*value.unit) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", std::strcmp(value.unit, "deg") == 0 ? "\xC2\xB0" : value.unit);
      }
      bool stored = false;
      if (committed) {
        std::string normalized;
        if (!NormalizeCadDialogNumber(value, buffer, normalized)) {
          if (host.setStatus) host.setStatus(TranslateFormat("cadatlas.err_not_number", buffer));
        } else {
          Store(host, s, index, value, normalized);
          if (value.kind == CadRivevValueKind::FilletRadius) SetCadFilletRadius(host, std::atof(normalized.c_str()));
          stored = true;
        }
      }
      if (value.fromCursor) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!host.hasCursor);
        if (ImGui::Button(Translate("cadatlas.btn.from_cursor"))) {
          char z[64];
          std::snprintf(z, sizeof z, "%.3f", host.cursorZ);
          Store(host, s, index, value, z);
        }
        ImGui::EndDisabled();
        Tooltip("cadatlas.btn.from_cursor_tip");
      }
      if (*value.promptKey) {
        const bool enabled = ApplyEnabled(host, row, value, currentStep);
        ImGui::SameLine();
        ImGui::BeginDisabled(!enabled);
        const bool clicked = ImGui::Button(Translate("cadatlas.btn.apply"));
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
          ImGui::SetTooltip("%s", TranslateFormat("cadatlas.apply_tip", CadStepLabel(value.promptKey).c_str()));
        }
        // Feeds the normalised text from the state, not the raw buffer. Enter needs an accepted
        // entry as well, so a refused one never sends the old value.
        if (enabled && (clicked || (stored && byEnter))) FeedValue(host, row, s.values[index]);
      }
      break;
    }
  }
  ImGui::PopID();
}

// Must be paired with PopCadDialogStyle, whose fixed counts match the 8 variables and 18 colours
// pushed here; a new entry needs its count raised there.
void PushCadDialogStyle() {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 7);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_GrabRounding, 4);
  const struct {
    ImGuiCol col;
    ImVec4 value;
  } colours[] = {
      {ImGuiCol_WindowBg, Rgb(46, 59, 66, 0.98f)},  {ImGuiCol_TitleBg, Rgb(26, 35, 41)},
      {ImGuiCol_TitleBgActive, Rgb(26, 35, 41)},    {ImGuiCol_TitleBgCollapsed, Rgb(26, 35, 41)},
      {ImGuiCol_Text, Rgb(238, 242, 244)},          {ImGuiCol_TextDisabled, Rgb(169, 182, 190)},
      {ImGuiCol_Border, Rgb(70, 86, 95)},           {ImGuiCol_Separator, Rgb(70, 86, 95)},
      {ImGuiCol_FrameBg, Rgb(34, 44, 50)},          {ImGuiCol_FrameBgHovered, Rgb(42, 55, 62)},
      {ImGuiCol_FrameBgActive, Rgb(42, 55, 62)},    {ImGuiCol_CheckMark, Rgb(92, 195, 205)},
      {ImGuiCol_Button, Rgb(62, 77, 85)},           {ImGuiCol_ButtonHovered, Rgb(47, 90, 97)},
      {ImGuiCol_ButtonActive, Rgb(59, 127, 135)},   {ImGuiCol_Header, Rgb(47, 90, 97)},
      {ImGuiCol_HeaderHovered, Rgb(47, 90, 97)},    {ImGuiCol_HeaderActive, Rgb(59, 127, 135)},
  };
  for (const auto& c : colours) ImGui::PushStyleColor(c.col, c.value);
}

void PopCadDialogStyle() {
  ImGui::PopStyleColor(18);
  ImGui::PopStyleVar(8);
}

void DrawCadDialogShadow() {
  // Drawn with the window itself, so that it lies over the windows beneath
  // (the drawing) rather than under them, and only around it, so that it
  // never darkens the window.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const ImVec2 end(pos.x + size.x, pos.y + size.y);
  // The widest layer grows by 16 and is shifted down by up to 6; one more pixel gives a reach of
  // 23.
  const float reach = 1.6f * 10 + 6 + 1;
  // The top and bottom strips take the corners and the side strips fit between them. They do not
  // overlap, so no part of the shadow is drawn twice.
  const ImVec2 strips[4][2] = {{{pos.x - reach, pos.y - reach}, {end.x + reach, pos.y}},
                               {{pos.x - reach, end.y}, {end.x + reach, end.y + reach}},
                               {{pos.x - reach, pos.y}, {pos.x, end.y}},
                               {{end.x, pos.y}, {end.x + reach, end.y}}};
  for (const auto& strip : strips) {
    // False means no intersection with the window's own clip rectangle, which would cut off
    // everything outside the window.
    draw->PushClipRect(strip[0], strip[1], false);
    for (int n = 10; n >= 1; --n) {
      const float grow = 1.6f * static_cast<float>(n);
      // Layers run from the widest and faintest to the narrowest and strongest, with alpha 2 at n
      // = 10 and 23 at n = 1. As they overlap, the shadow darkens towards the window.
      const int alpha = static_cast<int>((1.0f - static_cast<float>(n) / 11.0f) * 26.0f);
      draw->AddRectFilled(ImVec2(pos.x - grow, pos.y - grow + 4), ImVec2(end.x + grow, end.y + grow + 6),
                          IM_COL32(0, 0, 0, alpha), grow + 7);
    }
    draw->PopClipRect();
  }
}

// Stands in for ImGui's title bar, which the dialog switches off. The buttons are placed from the
// right edge inwards, and a null infoOpen leaves out the information button. Returns true when the
// cross was clicked; closing is left to the caller.
bool DrawCadDialogHeader(const char* title, bool* infoOpen) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetWindowPos();
  const float width = ImGui::GetWindowSize().x;
  const float line = ImGui::GetTextLineHeight();
  const float band = line + 12;
  draw->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + band), Rgb32(26, 35, 41), ImGui::GetStyle().WindowRounding,
                      ImDrawFlags_RoundCornersTop);
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  draw->AddText(ImVec2(pos.x + padding.x, pos.y + 6), Rgb32(238, 242, 244), title);

  const float box = line;
  float right = pos.x + width - padding.x;
  // The close cross.
  const ImVec2 closeMin(right - box, pos.y + 6);
  ImGui::SetCursorScreenPos(closeMin);
  const bool closed = ImGui::InvisibleButton("##rivev_close", ImVec2(box, box));
  const bool closeHovered = ImGui::IsItemHovered();
  if (closeHovered) draw->AddRectFilled(closeMin, ImVec2(closeMin.x + box, closeMin.y + box), Rgb32(47, 90, 97), 3);
  const float inset = 0.28f * line;
  const ImU32 crossColour = closeHovered ? Rgb32(227, 233, 236) : Rgb32(147, 161, 170);
  draw->AddLine(ImVec2(closeMin.x + inset, closeMin.y + inset), ImVec2(closeMin.x + box - inset, closeMin.y + box - inset),
                crossColour, 1.5f);
  draw->AddLine(ImVec2(closeMin.x + box - inset, closeMin.y + inset), ImVec2(closeMin.x + inset, closeMin.y + box - inset),
                crossColour, 1.5f);
  right = closeMin.x - 6;
  if (infoOpen) {
    const ImVec2 infoMin(right - box, pos.y + 6);
    ImGui::SetCursorScreenPos(infoMin);
    if (ImGui::InvisibleButton("##rivev_info", ImVec2(box, box))) *infoOpen = !*infoOpen;
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("%s", Translate("cadatlas.info_tip"));
    const ImVec2 c(infoMin.x + box / 2, infoMin.y + box / 2);
    const float radius = 0.46f * line;
    if (*infoOpen) draw->AddCircleFilled(c, radius, Rgb32(47, 90, 97));
    const ImU32 outline = (*infoOpen || hovered) ? Rgb32(92, 195, 205) : Rgb32(147, 161, 170);
    draw->AddCircle(c, radius, outline, 0, 1.2f);
    draw->AddCircleFilled(ImVec2(c.x, c.y - 0.22f * line), 0.06f * line + 0.5f, outline);
    draw->AddLine(ImVec2(c.x, c.y - 0.06f * line), ImVec2(c.x, c.y + 0.26f * line), outline, 1.5f);
  }
  // The buttons moved the cursor into the band, so it is set below it for the contents that
  // follow.
  ImGui::SetCursorScreenPos(ImVec2(pos.x + padding.x, pos.y + band + 0.8f * padding.y));
  return closed;
}

bool AccentButton(const char* label) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2);
  ImGui::PushStyleColor(ImGuiCol_Border, Rgb(111, 245, 228));
  const bool clicked = ImGui::Button(label);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return clicked;
}

void DrawCadCommandDialog(const CadRivevHost& host) {
  StepCadCommandDialog(host);
  CadCommandDialogState& s = CadDialogState();
  if (s.dialogCommand == 0) return;
  const CadRivevCommand* row = FindCadRivevRow(s.dialogCommand);
  // A host that is not ready, or a command without a row, closes the dialog for good instead of
  // hiding it for a frame.
  if (!host.ready || !row) {
    s.dialogCommand = 0;
    return;
  }
  if (s.loadedCommand != row->id) LoadCadDialogValues(*row);
  const float fs = ImGui::GetFontSize();
  // The place is set only once after a switch, so the user can drag the window afterwards.
  if (s.reposition) {
    s.reposition = false;
    ImVec2 at = ImGui::GetMainViewport()->WorkPos;
    at = host.sideToolsMeasured ? ImVec2(host.sideToolsWidth + 0.5f * fs, host.sideToolsHeight + 0.5f * fs)
                                : ImVec2(at.x + 6 * fs, at.y + 4 * fs);
    ImGui::SetNextWindowPos(at);
  }
  PushCadDialogStyle();
  char title[160];
  // ImGui hides what follows "##" but includes the label in the window's identity, so different
  // labels give different windows, each with its own position.
  std::snprintf(title, sizeof title, "%s##qv3d_cad_cmd_dialog", Translate(row->labelKey));
  bool closeClicked = false;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin(title, nullptr, flags)) {
    // Drawn before the other contents, so that these lie above it.
    DrawCadDialogShadow();
    bool info = host.commandInfoOpen && *host.commandInfoOpen;
    const bool before = info;
    closeClicked = DrawCadDialogHeader(Translate(row->labelKey), host.commandInfoOpen ? &info : nullptr);
    if (host.commandInfoOpen && info != before) {
      *host.commandInfoOpen = info;
      if (host.markChanged) host.markChanged();
    }
    const float wrap = 24 * fs;
    // An auto-sized window has no width of its own to wrap at, so the limit is set explicitly.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    if (info) DrawInfo(*row, ImGui::GetCursorPosX() + wrap);
    const bool running = RowRunning(host, *row);
    const int current = CurrentCadStep(host, *row);
    if (!row->steps.empty()) DrawSteps(*row, current);
    // A prompt that matches none of the listed steps is shown as it is, so the user still sees
    // what the command asks for.
    if (running && current < 0 && !host.prompt.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", host.prompt.c_str());
    }
    if (!row->values.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      ImGui::Separator();
      float widest = 0;
      for (const CadRivevValue& v : row->values) {
        // Action rows have no label in front of their button and must not widen the column.
        if (v.kind != CadRivevValueKind::Action) widest = std::max(widest, ImGui::CalcTextSize(Translate(v.labelKey)).x);
      }
      s.labelColumn = widest + ImGui::GetStyle().WindowPadding.x + fs;
      for (size_t i = 0; i < row->values.size(); ++i) DrawCadDialogValueRow(host, *row, i, current);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Separator();
    if (running) {
      if (ImGui::Button(Translate("cadatlas.btn.enter")) && host.submitLine) host.submitLine("", true);
      LogItemPlaceWhenMoved("[cad-dialog] Enter at ", s.enterPlace);
      Tooltip("cadatlas.btn.enter_tip");
      ImGui::SameLine();
      if (ImGui::Button(Translate("cadatlas.btn.cancel")) && host.runCommand) host.runCommand(kResetCommand, "Reset");
    } else {
      ImGui::BeginDisabled(host.commandRunning);
      const bool start = row->hostOperation ? ImGui::Button(Translate("cadatlas.btn.apply_selection"))
                                            : AccentButton(Translate("cadatlas.btn.start"));
      ImGui::EndDisabled();
      if (start) StartRivevCommand(host, *row);
    }
    ImGui::SameLine();
    SwitchCheckbox(host, "cadatlas.dialogs_on", host.commandDialogs);
    Tooltip("cadatlas.dialogs_on_tip");
  }
  // End is called even when Begin returned false, as ImGui requires, and the style is popped after
  // it in either case.
  ImGui::End();
  PopCadDialogStyle();
  // Closing does not stop the command. StepCadCommandDialog has already noted this run in
  // lastRunning, so the dialog stays closed until the command is started again.
  if (closeClicked) s.dialogCommand = 0;
}

}  // namespace qv3d::app
