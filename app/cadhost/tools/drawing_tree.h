#pragma once
// The drawing levels of a project: a stack of native drawings (.vec) inside the
// project folder, each resting on a parent level or on top, in one of four
// states; the text file "cad/livelli-disegno.txt" that stores the stack, the
// repairs made when it is read, and the edits of the project drawings panel.
// The tree is a plain value; ids and parents compare byte for byte.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace alventokits::drawingstack {

enum class LevelState : int32_t {
  Active = 0,     // the drawing the operator draws in (at most one)
  Editable = 1,   // shown beside it, corrected and saved to its own file
  Reference = 2,  // shown read-only for viewing and snapping
  Off = 3,        // listed, not loaded
};

struct DrawingLevel {
  std::string id;      // unique, non-empty; "d<n>" for levels the program makes
  std::string parent;  // id of the level it rests on; empty for a top level
  std::string name;
  std::string file;  // relative to the project folder, "/" separators, UTF-8
  LevelState state = LevelState::Reference;
};

class DrawingTree {
 public:
  std::vector<DrawingLevel> levels;

  // Reads a tree file's text, repairing what it must; each repair and each
  // unread line adds a warning (Italian texts, as in the log).
  static DrawingTree Parse(std::string_view text, std::vector<std::string>* warnings = nullptr);
  std::string Format() const;
  // Empty (error "non si apre: <path>") when the file cannot be opened.
  static std::optional<DrawingTree> Load(const std::filesystem::path& path, std::vector<std::string>* warnings = nullptr,
                                         std::string* error = nullptr);
  // Writes a temporary beside the path and moves it onto the path; the target
  // is unchanged on failure. The path's folder must exist.
  bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;

  const DrawingLevel* Find(std::string_view id) const;
  const DrawingLevel* FindByFile(std::string_view file) const;
  const DrawingLevel* Active() const;
  std::vector<const DrawingLevel*> Children(std::string_view id) const;
  // Parent steps to a top level; -1 for an empty or unknown id.
  int32_t Depth(std::string_view id) const;
  // Depth-first pre-order from the top levels.
  std::vector<const DrawingLevel*> TreeOrder() const;
  std::vector<const DrawingLevel*> ShownBesideActive() const;  // editable and reference
  std::vector<const DrawingLevel*> LevelsToSave() const;       // active and editable

  std::string NewId() const;
  // A new active level on top of parent; empty (why "drawlevels.why.missing") without that parent.
  std::string AddAbove(std::string_view parentId, std::string_view name, std::string_view file,
                       std::string* why = nullptr);
  std::string AddTop(std::string_view name, std::string_view file, LevelState state);
  // Makes the level of the file active, adding it as a top level when absent.
  std::string ActivateFile(std::string_view file, std::string_view name);
  bool SetState(std::string_view id, LevelState state, std::string* why = nullptr);
  bool Remove(std::string_view id, std::string* why = nullptr);
  bool Rename(std::string_view id, std::string_view name);
  // A free "<folder>/livello-<n>[-k].vec" relative to the project folder.
  std::string NewLevelFile(std::string_view folder, int number, const std::filesystem::path& projectFolder) const;

 private:
  DrawingLevel* FindMutable(std::string_view id);
  void DemoteActive();
};

std::optional<LevelState> ParseLevelState(std::string_view word);  // without regard to ASCII case
const char* LevelStateWord(LevelState state);
const char* LevelStateKey(LevelState state);
// "\" -> "/", leading "./" removed.
std::string NormalizeLevelFile(std::string_view file);
// "<id>|": the prefix of a merged level's layer names.
std::string LevelLayerPrefix(std::string_view id);
// "d<digits>|rest" -> rest (prefix gets "d<digits>"); any other name whole.
std::string SplitLevelLayerName(std::string_view name, std::string* prefix = nullptr);

}  // namespace alventokits::drawingstack
