/*
 * Puts translated step prompts into the CAD engine, receives the prompt the engine shows at each
 * tool step, and turns the results of typed values into messages. SyncCadPromptHook registers the
 * callback and pushes the strings; OnCadEnginePrompt then stores what the engine sends, and
 * PollCadPrompt reports what changed since the last poll. They share one process-wide state, in
 * which a counter marks each new prompt. CadValueReply compares that counter with an earlier
 * reading to tell whether a value moved the tool on.
 */
#include "app/cadhost/cad_prompt.h"

#include <cctype>
#include <cstdio>

#include "app/cadhost/drafcore_api.h"
#include "app/foundation/translate.h"

namespace {

// placeholders holds the printf conversions a translation must contain, in order and written
// exactly as PrintfPlaceholders returns them; an empty one allows none.
struct PromptRow {
  int32_t id;
  const char* key;
  const char* placeholders;
};

// Two blocks and the point tool's row, pushed in this order; id 29402 is in
// both blocks, so the second block's text is the one the engine keeps.
constexpr PromptRow kPromptRows[] = {
    {29514, "cadprompt.offset_distance", "%s"}, {29515, "cadprompt.offset_second_point", ""},
    {29516, "cadprompt.offset_select", ""}, {29517, "cadprompt.offset_side", ""},
    {61001, "cadprompt.offset_nothing", ""}, {61002, "cadprompt.offset_badtype", ""},
    {61003, "cadprompt.offset_samepoint", ""}, {29202, "cadprompt.line_first", ""},
    {29203, "cadprompt.line_next", ""}, {29211, "cadprompt.pline_first", ""},
    {29212, "cadprompt.pline_next", ""}, {29218, "cadprompt.rect_corner1", ""},
    {29219, "cadprompt.rect_corner2", ""}, {29560, "cadprompt.rect_3p_1", ""},
    {29561, "cadprompt.rect_3p_2", ""}, {29562, "cadprompt.rect_3p_3", ""},
    {29221, "cadprompt.circ_center", ""}, {29222, "cadprompt.circ_radius", "%s"},
    {29223, "cadprompt.circ_diameter", "%s"}, {29224, "cadprompt.circ_d1", ""},
    {29225, "cadprompt.circ_d2", ""}, {29226, "cadprompt.circ_p1", ""},
    {29227, "cadprompt.circ_p2", ""}, {29228, "cadprompt.circ_p3", ""},
    {29231, "cadprompt.arc_start", ""}, {29232, "cadprompt.arc_second", ""},
    {29233, "cadprompt.arc_end", ""}, {29271, "cadprompt.arc_center", ""},
    {29272, "cadprompt.arc_center2", ""}, {29273, "cadprompt.arc_start2", ""},
    {29274, "cadprompt.arc_end2", ""}, {29275, "cadprompt.arc_angle", ""},
    {29276, "cadprompt.arc_dirang", ""}, {29277, "cadprompt.arc_radius", ""},
    {29301, "cadprompt.move_base", ""}, {29302, "cadprompt.move_second", ""},
    {29303, "cadprompt.move_next", ""}, {29304, "cadprompt.rotate_base", ""},
    {29305, "cadprompt.rotate_angle", "%s"}, {29535, "cadprompt.rotate_pt2", ""},
    {29315, "cadprompt.scale_base", ""}, {29316, "cadprompt.scale_factor", "%s"},
    {29317, "cadprompt.scale_newlen", ""}, {29308, "cadprompt.mirror_1", ""},
    {29309, "cadprompt.mirror_2", ""}, {40010, "cadprompt.fillet_first", ""},
    {40011, "cadprompt.fillet_second", ""}, {40022, "cadprompt.fillet_badtype", ""},
    {40023, "cadprompt.fillet_failed", ""}, {40026, "cadprompt.fillet_radius", "%lf"},
    {61004, "cadprompt.fillet_nothing", ""}, {61005, "cadprompt.fillet_badent", ""},
    {61006, "cadprompt.fillet_sameent", ""}, {301, "cadprompt.select_entities", ""},
    {29311, "cadprompt.trim_edges", ""}, {29312, "cadprompt.trim_objects", ""},
    {29313, "cadprompt.extend_edges", ""}, {29314, "cadprompt.extend_objects", ""},
    {40024, "cadprompt.trim_projection", "%s"}, {40025, "cadprompt.extend_projection", "%s"},
    {29402, "cadprompt.window_corner2", ""}, {61007, "cadprompt.fillet_radtoobig", ""},
    // Second block.
    {40036, "cadprompt.divide_select", ""}, {40037, "cadprompt.divide_badtype", ""},
    {40038, "cadprompt.divide_count", "%s"}, {40039, "cadprompt.divide_align", ""},
    {40040, "cadprompt.divide_block", "%s"}, {40041, "cadprompt.divide_failed", ""},
    {61030, "cadprompt.divide_nothing", ""}, {40027, "cadprompt.stretch_select", ""},
    {29402, "cadprompt.corner2", ""}, {29564, "cadprompt.break_select", ""},
    {29565, "cadprompt.break_first", ""}, {29566, "cadprompt.break_second", ""},
    {61020, "cadprompt.break_nothing", ""}, {61021, "cadprompt.break_badtype", ""},
    {61022, "cadprompt.break_noentity", ""}, {61023, "cadprompt.break_offentity", ""},
    {61024, "cadprompt.break_failed", ""}, {61040, "cadprompt.join_failed", ""},
    {61008, "cadprompt.fillet_parallel", ""}, {61041, "cadprompt.tool_unavailable", ""},
    {29567, "cadprompt.invertway_select", ""}, {61042, "cadprompt.invertway_none", ""},
    {61043, "cadprompt.explode_none", ""}, {61044, "cadprompt.mirror_erase", ""},
    {61045, "cadprompt.mirror_badaxis", ""}, {29557, "cadprompt.addvertices_select", ""},
    {29558, "cadprompt.addvertices_onpoly", ""}, {29559, "cadprompt.addvertices_newpoint", ""},
    {61060, "cadprompt.addvertices_notpoly", ""}, {61061, "cadprompt.addvertices_onvertex", ""},
    {61062, "cadprompt.addvertices_offpoly", ""}, {61063, "cadprompt.addvertices_noselection", ""},
    {29563, "cadprompt.closepolylines_select", ""}, {40005, "cadprompt.matchprop_source", ""},
    {40006, "cadprompt.matchprop_targets", ""}, {40142, "cadprompt.offset3d_distance", "%s"},
    {40143, "cadprompt.offset3d_second_point", ""}, {40144, "cadprompt.offset3d_select", ""},
    {40145, "cadprompt.offset3d_side", ""}, {40146, "cadprompt.offset3d_newz", ""},
    // The point tool's step (the picking and select-by-point tools share it).
    {29201, "cadprompt.point_at", ""},
};

struct PromptState {
  std::string prompt;
  // Goes up with each prompt stored, even when its text equals the last one, so a repeated step
  // still counts as new.
  int32_t counter = 0;
  // The engine's last prompt was blank or unusable, and PollCadPrompt has not dealt with it yet.
  bool missing = false;
  // The counter at the last poll; a difference means there is a prompt to report.
  int32_t lastSeen = 0;
  // The engine module the callback was last registered with, compared to notice a newly loaded
  // one.
  void* module = nullptr;
  std::string language;
  CadPromptLogSink sink;
};

// The engine's callback carries only the drawing and the text, so the state has to be reachable
// without an object. It has no lock.
PromptState& State() {
  static PromptState state;
  return state;
}

void Write(const CadPromptLogSink& sink, const std::string& line) {
  // Calling an empty std::function would throw, so no sink means no log.
  if (sink) sink(line);
}

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The engine's callback takes the prompt as its second argument.
int EnginePromptCallback(CadDwg drawing, const char* text) { return OnCadEnginePrompt(drawing, text); }

}  // namespace

// Meant to be called repeatedly: it acts only when the module or the language has changed, though
// the sink is replaced each time. True means that the module was a new one.
bool SyncCadPromptHook(const DrafcoreApi& api, CadPromptLogSink sink) {
  PromptState& s = State();
  s.sink = std::move(sink);
  bool registered = false;
  if (api.module != s.module) {
    s.module = api.module;
    // Forgets the language so that the strings are pushed to the new module too, even if the
    // language is the same.
    s.language.clear();
    if (api.CadOnEventPrompt) {
      api.CadOnEventPrompt(&EnginePromptCallback);
    } else {
      Write(s.sink, "[cad-prompt] ERROR CadOnEventPrompt missing: tool prompts not shown");
    }
    registered = true;
  }
  if (ActiveLanguage() != s.language) {
    // Recorded before the push, so a push that fails is not tried and logged again on each call,
    // only after the next change of language or module.
    s.language = ActiveLanguage();
    PushCadToolPrompts(api, s.sink);
  }
  return registered;
}

// Returns the number of rows pushed, not of distinct ids: 29402 counts twice when both of its
// texts pass. Without CadSetString it returns 0.
int PushCadToolPrompts(const DrafcoreApi& api, const CadPromptLogSink& sink) {
  if (!api.CadSetString) {
    Write(sink, "[cad-prompt] ERROR CadSetString missing: tool prompts stay untranslated");
    return 0;
  }
  const std::string language = ActiveLanguage();
  int pushed = 0;
  for (const PromptRow& row : kPromptRows) {
    const char* text = Translate(row.key);
    // The engine fills these strings in with its own arguments, so a translation with other
    // conversions would read them wrongly. Where the row says "%lf", for example, a text with "%s"
    // is held back and the remaining rows still go out.
    if (PrintfPlaceholders(text) == row.placeholders) {
      api.CadSetString(row.id, text);
      ++pushed;
    } else {
      Write(sink, std::string("[cad-prompt] ERROR placeholders differ for ") + row.key + " (" + language +
                      "): string not pushed");
    }
  }
  char line[160];
  std::snprintf(line, sizeof line, "[cad-prompt] %d tool prompts pushed (%s)", pushed, language.c_str());
  Write(sink, line);
  return pushed;
}

int OnCadEnginePrompt(CadDwg, const char* text) {
  PromptState& s = State();
  // A null text is treated as a blank one.
  const std::string raw = text ? text : "";
  size_t begin = 0, end = raw.size();
  while (begin < end && IsTrimmed(raw[begin])) ++begin;
  while (end > begin && IsTrimmed(raw[end - 1])) --end;
  std::string trimmed = raw.substr(begin, end - begin);
  if (trimmed.empty()) {
    // A blank prompt is not logged and does not touch the stored one; PollCadPrompt decides
    // whether to clear or replace it.
    s.missing = true;
    return 0;
  }
  // Drops a leading "?:" and the blanks after it: "?: Pick a point" becomes "Pick a point", and
  // "?:" alone becomes empty and so unusable.
  if (trimmed.rfind("?:", 0) == 0) {
    size_t i = 2;
    while (i < trimmed.size() && (trimmed[i] == ' ' || trimmed[i] == '\t')) ++i;
    trimmed.erase(0, i);
  }
  // A text such as "OFFSET: ?" has a name but no prompt behind it. "?: ?" has been cut down to "?"
  // by now and is caught by the comparison below.
  const bool endsUnknown = trimmed.size() >= 3 && trimmed.compare(trimmed.size() - 3, 3, ": ?") == 0;
  const bool usable = !trimmed.empty() && trimmed != "?" && (trimmed.size() <= 2 || !endsUnknown);
  if (usable) {
    s.prompt = trimmed;
    ++s.counter;
    s.missing = false;
  } else {
    s.missing = true;
    Write(s.sink, "[cad-prompt] WARN step prompt not in the catalog (raw=\"" + raw + "\")");
  }
  return 0;
}

// Takes in what the callback left since the last poll. A usable prompt gives changed; a missing
// one gives cleared when no tool runs, and a generic prompt, reported as changed, when one does.
CadPromptPoll PollCadPrompt(bool toolRunning, const std::string& commandName, const CadPromptLogSink& sink) {
  PromptState& s = State();
  CadPromptPoll result;
  // A stored prompt that has not been reported yet wins over a blank one that came after it, so a
  // poll that comes late does not lose the step.
  if (s.counter != s.lastSeen) {
    s.missing = false;
  } else if (s.missing) {
    s.missing = false;
    if (!toolRunning) {
      result.cleared = true;
      // Copied before the prompt is emptied. The counter stays as it is, so changed remains false
      // when a prompt is cleared.
      result.clearedText = s.prompt;
      s.prompt.clear();
    } else {
      s.prompt = commandName.empty() ? Translate("cadprompt.generic_noname")
                                     : TranslateFormat("cadprompt.generic", commandName.c_str());
      // Makes the generic prompt count as a new one, so the check below reports it like any prompt
      // from the engine.
      ++s.counter;
    }
  }
  if (s.counter != s.lastSeen) {
    s.lastSeen = s.counter;
    Write(sink, "[cad-prompt] " + s.prompt);
    result.changed = true;
  }
  return result;
}

std::string CurrentCadPrompt() { return State().prompt; }

int32_t CadPromptCounter() { return State().counter; }

// Returns the conversions joined together, flags and width included: "R <%.2lf> 100%%" gives
// "%.2lf", which does not match a row that says "%lf".
std::string PrintfPlaceholders(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    // "%%" prints a percent sign and takes no argument, so both characters are skipped.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      i += 2;
      continue;
    }
    // Runs over flags, width and precision to the first letter, then over h and l to the
    // conversion letter. A percent sign meant literally must be doubled: "50% off" yields "% o".
    size_t j = i + 1;
    while (j < text.size() && !std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
    while (j < text.size() && (text[j] == 'h' || text[j] == 'l')) ++j;
    // The text ended before a conversion letter, as in "50%", so the unfinished piece is left out.
    if (j >= text.size()) break;
    out.append(text.substr(i, j - i + 1));
    i = j + 1;
  }
  return out;
}

// Removes all white space and raises letters to capitals: " 12.5, a" becomes "12.5,A".
std::string CompactCadValue(std::string_view line) {
  std::string out;
  for (char c : line) {
    // The cast matters because isspace and toupper are undefined for negative char values, which
    // bytes of UTF-8 text can be.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// Returns the message for the user, or an empty string when there is nothing to say. counterBefore
// must be read from CadPromptCounter before the value goes to the engine, or the comparison cannot
// see the step it caused.
std::string CadValueReply(int result, bool emptyInput, const std::string& compactValue, int32_t counterBefore,
                          bool toolActive, const CadPromptLogSink& sink) {
  // PollCadPrompt's generic prompt raises the counter too, so a poll between the two readings can
  // count as a prompt.
  const bool prompted = CadPromptCounter() != counterBefore;
  char line[320];
  std::snprintf(line, sizeof line, "[cad-value] value=\"%s\" default=%d rc=%d prompted=%d toolActive=%d",
                compactValue.c_str(), emptyInput ? 1 : 0, result, prompted ? 1 : 0, toolActive ? 1 : 0);
  Write(sink, line);
  // Empty input shows no value in the messages, while the log line above has compactValue in
  // either case.
  const std::string shown = emptyInput ? std::string() : compactValue;
  const std::string prompt = CurrentCadPrompt();
  if (result == -2) return Translate("cad.value.no_engine");
  // Rejected by the engine; the current prompt is added to the message when there is one, to say
  // what is being asked for.
  if (result == 0) {
    if (prompt.empty()) return TranslateFormat("cad.value.rejected_noprompt", shown.c_str());
    return TranslateFormat("cad.value.rejected", shown.c_str(), prompt.c_str());
  }
  // Accepted, yet the tool still runs and asked nothing new: a counter of 7 before and 7 now gives
  // the message, 8 now gives none. Empty input is left out of this case.
  if (result == 1 && !emptyInput && !prompted && toolActive) {
    return TranslateFormat("cad.value.ignored", shown.c_str(), prompt.c_str());
  }
  return std::string();
}
