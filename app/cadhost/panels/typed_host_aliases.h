#pragma once
// The words the program takes from the CAD command line before the engine
// does: its typed aliases, its own drawing tools and the feature codes.
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/cadhost/panels/cad_host_records.h"

namespace lumetra {

struct TypedAliasRow {
  const char* shortWord;
  const char* longWord;
  int toolCode;
  int commandId;  // the program command's negative id in the command dialogs
  bool startAtOnce;
};

// The twelve rows, in table order.
std::span<const TypedAliasRow> TypedAliasTable();

// What the aliases do; an empty member makes its words do nothing (they are still taken).
struct TypedAliasActions {
  std::function<void(int toolCode)> runHostTool;
  std::function<void(int commandId)> openCommandDialog;  // opens without starting
  std::function<void(int commandId)> runHostOperation;
  std::function<void(qv3d::app::CadRivevAction)> takeSelection;
  std::function<void()> openEntityProperties;  // opens and focuses
  std::function<void()> openVertexEditor;
  std::function<void()> openTutorials;
};

// True when the upper-cased word is one of the program's typed aliases (and ran it).
bool RunTypedAlias(const std::string& word, const TypedAliasActions& actions);

// The chain of the command line's host-word hook.
struct HostWordChain {
  std::function<bool()> drawingReady;  // empty: not ready
  TypedAliasActions aliases;
  // The tool code of a program tool name (without regard to case), none when unknown.
  std::function<std::optional<int>(const std::string& word)> hostToolByName;
  // The feature coding's answer to a word no other part took.
  std::function<bool(const std::string& word)> featureWord;
};

// False without a ready drawing; then aliases, program tools, engine commands
// (false, so the engine runs them), and last the feature codes.
bool HandleHostWord(const std::string& word, const HostWordChain& chain);

}  // namespace lumetra
