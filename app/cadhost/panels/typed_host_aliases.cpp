/*
 * Maps words typed on the CAD command line to actions of the program. HandleHostWord asks its
 * sources in a fixed order and stops at the first that takes the word; RunTypedAlias is the first
 * of them and calls the callbacks it is given. The result tells the caller whether the word was
 * used up.
 */
#include "app/cadhost/panels/typed_host_aliases.h"

#include <array>

#include "app/cadhost/command_catalog.h"

namespace lumetra {

namespace {

constexpr int kPipeMouthTool = 14;
// These two ids must equal those of the CLIP and RSH rows below, since the SEL and GO words act on
// the command whose dialog the row opened.
constexpr int kFenceClipCommand = -303;
constexpr int kReshapeCommand = -304;

constexpr std::array<TypedAliasRow, 12> kAliases = {{
    {"QZ", "QUOTAZ", 10, -101, true},
    {"DRP", "DRAPE", 13, -102, true},
    {"IZ", "INTERPZ", 11, -103, true},
    {"LZ", "LEVELZ", 12, -104, true},
    {"DENS", "DENSIFY", 6, -201, true},
    {"SMOOTH", "SMUSSA", 7, -202, true},
    {"SIMP", "SIMPLIFY", 8, -203, true},
    {"DUPV", "DEDUPE", 9, -204, true},
    {"LEN", "LENGTHEN", 2, -301, true},
    {"SPX", "SPLITX", 3, -302, true},
    {"CLIP", "FENCECLIP", 4, -303, false},
    {"RSH", "RESHAPE", 5, -304, false},
}};

template <typename F, typename... Args>
void Call(const F& f, Args&&... args) {
  if (f) f(std::forward<Args>(args)...);
}

bool AnyOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const TypedAliasRow> TypedAliasTable() { return kAliases; }

bool RunTypedAlias(const std::string& word, const TypedAliasActions& actions) {
  using qv3d::app::CadRivevAction;
  if (AnyOf(word, {"TUBO", "PIPE"})) {
    Call(actions.runHostTool, kPipeMouthTool);
    return true;
  }
  for (const TypedAliasRow& row : kAliases) {
    // An exact comparison, so a lower-case word finds nothing here.
    if (word != row.shortWord && word != row.longWord) continue;
    Call(actions.openCommandDialog, row.commandId);
    // The dialog opens before the operation runs: DRP calls both with -102. CLIP and RSH only open
    // theirs; FENCESEL or RSHSEL then takes the selection, and CLIPGO or RSHGO runs the operation.
    if (row.startAtOnce) Call(actions.runHostOperation, row.commandId);
    return true;
  }
  if (word == "FENCESEL" || word == "RSHSEL") {
    const bool fence = word == "FENCESEL";
    Call(actions.openCommandDialog, fence ? kFenceClipCommand : kReshapeCommand);
    Call(actions.takeSelection, fence ? CadRivevAction::SetFence : CadRivevAction::SetReshapeLine);
    return true;
  }
  if (word == "CLIPGO" || word == "RSHGO") {
    Call(actions.runHostOperation, word == "CLIPGO" ? kFenceClipCommand : kReshapeCommand);
    return true;
  }
  if (AnyOf(word, {"PROPS", "PR", "PROPERTIES", "DDMODIFY"})) {
    Call(actions.openEntityProperties);
    return true;
  }
  if (AnyOf(word, {"VERT", "VERTICES"})) {
    Call(actions.openVertexEditor);
    return true;
  }
  if (AnyOf(word, {"TUTORIAL", "TUT"})) {
    Call(actions.openTutorials);
    return true;
  }
  return false;
}

bool HandleHostWord(const std::string& word, const HostWordChain& chain) {
  if (!chain.drawingReady || !chain.drawingReady()) return false;
  if (RunTypedAlias(word, chain.aliases)) return true;
  if (chain.hostToolByName) {
    // Tests whether a code is present, not its value, so a tool code of 0 counts as found.
    if (const std::optional<int> tool = chain.hostToolByName(word)) {
      Call(chain.aliases.runHostTool, *tool);
      return true;
    }
  }
  // Stands before the feature codes, so a feature code spelled like an engine command cannot hide
  // that command.
  if (FindCadCommand(word)) return false;
  return chain.featureWord && chain.featureWord(word);
}

}  // namespace lumetra
