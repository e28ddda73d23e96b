/*
 * Turns the tab-separated level file into a list of levels linked by parent ids, and back, and
 * carries out the edits on that list. Load bounds the file size and hands the text to Parse, which
 * reads the lines first and then repairs missing parents, parent loops and surplus active levels,
 * in that order. Edits look levels up by id or file and demote the old active level before another
 * takes its place. Queries return pointers into the levels vector, so they hold only until that
 * vector changes.
 */
#include "app/cadhost/tools/drawing_tree.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "base/atomic_file.h"
#include "base/read_file.h"
#include "base/text.h"

namespace alventokits::drawingstack {
namespace {

constexpr const char* kHeader = "# Alventokits livelli-disegno 1";
// A tree file is a few lines per drawing of a project: a file beyond these
// bounds is no tree of ours, and reading it whole would hold the program.
constexpr uint64_t kMaxTreeFileBytes = 16u << 20;
constexpr size_t kMaxLevels = 10000;

// Tabs separate fields and line breaks end a record, so each such character becomes one space:
// "Base\tname" is stored as "Base name".
std::string Clean(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

// An unknown word is left to the caller; Parse turns it into a reference with a warning.
std::optional<LevelState> ParseLevelState(std::string_view word) {
  const std::string w = lumetra::base::AsciiLower(std::string(word));
  if (w == "active") return LevelState::Active;
  if (w == "editable") return LevelState::Editable;
  if (w == "reference") return LevelState::Reference;
  if (w == "off") return LevelState::Off;
  return std::nullopt;
}

// A value outside the enum is written as "reference", so the output is a word ParseLevelState
// accepts.
const char* LevelStateWord(LevelState state) {
  switch (state) {
    case LevelState::Active:
      return "active";
    case LevelState::Editable:
      return "editable";
    case LevelState::Off:
      return "off";
    default:
      return "reference";
  }
}

const char* LevelStateKey(LevelState state) {
  switch (state) {
    case LevelState::Active:
      return "drawlevels.state.active";
    case LevelState::Editable:
      return "drawlevels.state.editable";
    case LevelState::Off:
      return "drawlevels.state.off";
    default:
      return "drawlevels.state.reference";
  }
}

// Separators are changed first, so a leading ".\" is removed too: "././../a\b" gives "../a/b". A
// "./" further inside the path stays.
std::string NormalizeLevelFile(std::string_view file) {
  std::string out(file);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.size() >= 2 && out[0] == '.' && out[1] == '/') out.erase(0, 2);
  return out;
}

std::string LevelLayerPrefix(std::string_view id) { return std::string(id) + "|"; }

// In "d2|EDIFICI" the digit scan stops at index 2, on the bar, giving prefix "d2" and "EDIFICI".
// "d|X" has no digit and comes back whole, with the prefix cleared.
std::string SplitLevelLayerName(std::string_view name, std::string* prefix) {
  if (prefix) prefix->clear();
  if (name.size() >= 3 && name[0] == 'd') {
    size_t i = 1;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i > 1 && i < name.size() && name[i] == '|') {
      if (prefix) *prefix = std::string(name.substr(0, i));
      return std::string(name.substr(i + 1));
    }
  }
  return std::string(name);
}

DrawingTree DrawingTree::Parse(std::string_view text, std::vector<std::string>* warnings) {
  DrawingTree tree;
  auto warn = [warnings](std::string w) {
    if (warnings) warnings->push_back(std::move(w));
  };
  // The levels by id while the file is read and repaired: every lookup of the
  // repairs stays one step, whatever the file holds.
  std::unordered_map<std::string, size_t> byId;
  // The map holds indices because push_back may move the levels; no level is erased during
  // parsing, so an index stays right.
  auto find = [&](const std::string& id) -> DrawingLevel* {
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : &tree.levels[it->second];
  };
  // The callback has no way here to end the iteration, so after the limit the remaining lines are
  // passed over without further warnings.
  bool full = false;
  lumetra::base::ForEachTableLine(text, [&](size_t lineNo, std::string_view line) {
    if (full) return;
    const std::vector<std::string_view> f = lumetra::base::SplitFields(line, '\t');
    // Fields after the sixth are ignored; a line with fewer is dropped. The word "level" must
    // match in case, unlike the state word.
    if (f.size() < 6 || f[0] != "level" || f[1].empty()) {
      warn("riga " + std::to_string(lineNo) + " non letta");
      return;
    }
    // The first line with an id wins, which keeps parent links unambiguous.
    if (byId.count(std::string(f[1]))) {
      warn("riga " + std::to_string(lineNo) + ": id " + std::string(f[1]) + " doppio, saltato");
      return;
    }
    if (tree.levels.size() >= kMaxLevels) {
      warn("riga " + std::to_string(lineNo) + ": oltre " + std::to_string(kMaxLevels) +
           " livelli, il resto del file non è letto");
      full = true;
      return;
    }
    DrawingLevel level;
    level.id = std::string(f[1]);
    level.parent = std::string(f[2]);
    if (const auto state = ParseLevelState(f[3])) {
      level.state = *state;
    } else {
      level.state = LevelState::Reference;
      warn("riga " + std::to_string(lineNo) + ": stato '" + std::string(f[3]) + "' sconosciuto, riferimento");
    }
    level.file = NormalizeLevelFile(f[4]);
    level.name = std::string(f[5]);
    // The size before push_back is the index the new level will get.
    byId.emplace(level.id, tree.levels.size());
    tree.levels.push_back(std::move(level));
  });
  // Runs after the whole file is read, because a child may stand before its parent. It also
  // guarantees that byId.at finds every parent in the walks below.
  for (DrawingLevel& l : tree.levels) {
    if (!l.parent.empty() && !find(l.parent)) {
      warn(l.id + ": padre " + l.parent + " mancante, diventa livello 0");
      l.parent.clear();
    }
  }
  // A walk ends at a level already known to reach a top level: from there on
  // it would meet no id twice (clearing a parent never undoes that).
  const size_t n = tree.levels.size();
  std::vector<char> reachesTop(n, 0);
  // The value n is no walk's number, so it means not met yet. Marking with the start index spares
  // clearing the array before each walk.
  std::vector<size_t> metBy(n, n);  // the walk that last passed each level
  std::vector<size_t> path;
  for (size_t start = 0; start < n; ++start) {
    DrawingLevel& l = tree.levels[start];
    path.assign(1, start);
    metBy[start] = start;
    bool loop = false;
    for (size_t at = start; !reachesTop[at] && !tree.levels[at].parent.empty();) {
      const size_t up = byId.at(tree.levels[at].parent);
      if (metBy[up] == start) {
        loop = true;
        break;
      }
      metBy[up] = start;
      path.push_back(up);
      at = up;
    }
    // Only the level the walk started from is cut, even when it merely leads into the loop. With a
    // on b, b on c and c on b, the walk from a clears a, the walk from b clears b, and c keeps b
    // as its parent.
    if (loop) {
      warn(l.id + ": giro fra i padri, diventa livello 0");
      l.parent.clear();
      reachesTop[start] = 1;
    } else {
      for (const size_t i : path) reachesTop[i] = 1;
    }
  }
  // The first active level in file order stays active; later ones become editable, so LevelsToSave
  // still lists them.
  bool haveActive = false;
  for (DrawingLevel& l : tree.levels) {
    if (l.state != LevelState::Active) continue;
    if (!haveActive) {
      haveActive = true;
    } else {
      warn(l.id + ": secondo disegno attivo, diventa modificabile");
      l.state = LevelState::Editable;
    }
  }
  return tree;
}

// An empty tree gives the header line alone. Ids and parents are written as they stand, so they
// must hold no tab or line break; file and name are cleaned here.
std::string DrawingTree::Format() const {
  std::string out = std::string(kHeader) + "\n";
  for (const DrawingLevel& l : levels) {
    out += "level\t" + l.id + "\t" + l.parent + "\t" + LevelStateWord(l.state) + "\t" + Clean(l.file) + "\t" +
           Clean(l.name) + "\n";
  }
  return out;
}

std::optional<DrawingTree> DrawingTree::Load(const std::filesystem::path& path, std::vector<std::string>* warnings,
                                             std::string* error) {
  std::error_code ec;
  // A failed size query is not an error yet: ReadFile then decides, under the same byte limit.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxTreeFileBytes) {
    if (error) *error = "non si apre: " + path.string() + ": più di " + std::to_string(kMaxTreeFileBytes) + " byte";
    return std::nullopt;
  }
  std::string text;
  if (!lumetra::base::ReadFile(path, text, kMaxTreeFileBytes)) {
    if (error) *error = "non si apre: " + path.string();
    return std::nullopt;
  }
  return Parse(text, warnings);
}

bool DrawingTree::Save(const std::filesystem::path& path, std::string* error) const {
  // The tree is written into a folder that is there: a missing one is not
  // made, the temporary cannot be opened in it.
  std::error_code ec;
  // A bare file name has no parent path and skips this test. A plain file standing where the
  // folder should be fails it.
  if (path.has_parent_path() && !std::filesystem::is_directory(path.parent_path(), ec)) {
    if (error) *error = "non si scrive: " + path.string() + ".tmp";
    return false;
  }
  lumetra::base::AtomicWriteError failure;
  if (lumetra::base::WriteFileAtomic(path, Format(), &failure)) return true;
  if (error) {
    const std::string tmp = failure.tempPath.string();
    switch (failure.step) {
      case lumetra::base::AtomicWriteStep::kReplace:
        *error = "non si sostituisce " + path.string() + ": " + failure.systemMessage;
        break;
      case lumetra::base::AtomicWriteStep::kWriteTemp:
        *error = "scrittura interrotta: " + tmp;
        break;
      default:
        *error = "non si scrive: " + tmp;
        break;
    }
  }
  return false;
}

const DrawingLevel* DrawingTree::Find(std::string_view id) const {
  // An empty id means "no parent", so it must not match a level.
  if (id.empty()) return nullptr;
  for (const DrawingLevel& l : levels) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// The cast is sound because this method is not const, so the levels it points into are modifiable.
DrawingLevel* DrawingTree::FindMutable(std::string_view id) { return const_cast<DrawingLevel*>(Find(id)); }

// Both sides are normalized and lowered, so ".\CAD\Drawing.vec" finds "cad/drawing.vec". The first
// match in list order is returned.
const DrawingLevel* DrawingTree::FindByFile(std::string_view file) const {
  const std::string wanted = lumetra::base::AsciiLower(NormalizeLevelFile(file));
  if (wanted.empty()) return nullptr;
  for (const DrawingLevel& l : levels) {
    if (lumetra::base::AsciiLower(NormalizeLevelFile(l.file)) == wanted) return &l;
  }
  return nullptr;
}

// May be null: Parse does not promote a level when the file names no active one.
const DrawingLevel* DrawingTree::Active() const {
  for (const DrawingLevel& l : levels) {
    if (l.state == LevelState::Active) return &l;
  }
  return nullptr;
}

// An empty id gives the top levels, in list order.
std::vector<const DrawingLevel*> DrawingTree::Children(std::string_view id) const {
  std::vector<const DrawingLevel*> out;
  for (const DrawingLevel& l : levels) {
    if (l.parent == id) out.push_back(&l);
  }
  return out;
}

// The levels are public and may hold a parent loop that Parse never saw; the guard ends the climb
// then. A parent id with no level ends the count as a top level would.
int32_t DrawingTree::Depth(std::string_view id) const {
  const DrawingLevel* at = Find(id);
  if (!at) return -1;
  int32_t steps = 0;
  for (size_t guard = 0; !at->parent.empty() && guard <= levels.size(); ++guard) {
    const DrawingLevel* up = Find(at->parent);
    if (!up) break;
    ++steps;
    at = up;
  }
  return steps;
}

std::vector<const DrawingLevel*> DrawingTree::TreeOrder() const {
  std::vector<const DrawingLevel*> out;
  std::vector<const DrawingLevel*> stack;
  const auto tops = Children("");
  // Pushed in reverse so that the first listed is popped first. With tops d1, d3, d4, d2 under d1
  // and d5 under d4, the order is d1, d2, d3, d4, d5.
  stack.assign(tops.rbegin(), tops.rend());
  // Levels inside a parent loop are not reached from the top and are left out. The size bound ends
  // the walk if a level with an empty id lists the top levels as its children again.
  while (!stack.empty() && out.size() <= levels.size()) {
    const DrawingLevel* l = stack.back();
    stack.pop_back();
    out.push_back(l);
    const auto kids = Children(l->id);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  if (out.size() > levels.size()) out.resize(levels.size());
  return out;
}

std::vector<const DrawingLevel*> DrawingTree::ShownBesideActive() const {
  std::vector<const DrawingLevel*> out;
  for (const DrawingLevel* l : TreeOrder()) {
    if (l->state == LevelState::Editable || l->state == LevelState::Reference) out.push_back(l);
  }
  return out;
}

std::vector<const DrawingLevel*> DrawingTree::LevelsToSave() const {
  std::vector<const DrawingLevel*> out;
  for (const DrawingLevel* l : TreeOrder()) {
    if (l->state == LevelState::Active || l->state == LevelState::Editable) out.push_back(l);
  }
  return out;
}

// Takes one more than the highest number and does not fill gaps: d1, d9, x7 and d3a give d10.
// Removing the level with the highest number frees its id for the next one.
std::string DrawingTree::NewId() const {
  unsigned long long n = 0;
  for (const DrawingLevel& l : levels) {
    if (l.id.size() < 2 || l.id[0] != 'd') continue;
    if (!std::all_of(l.id.begin() + 1, l.id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    // An id read from the file may carry more digits than any number holds:
    // it cannot collide with the next id and is passed over.
    unsigned long long value = 0;
    const std::from_chars_result read = std::from_chars(l.id.data() + 1, l.id.data() + l.id.size(), value);
    // The largest value is skipped as well, since adding one to it would wrap to 0.
    if (read.ec != std::errc() || value == std::numeric_limits<unsigned long long>::max()) continue;
    n = std::max(n, value);
  }
  return "d" + std::to_string(n + 1);
}

// Called before a level becomes active, which keeps at most one active level.
void DrawingTree::DemoteActive() {
  for (DrawingLevel& l : levels) {
    if (l.state == LevelState::Active) l.state = LevelState::Reference;
  }
}

std::string DrawingTree::AddAbove(std::string_view parentId, std::string_view name, std::string_view file,
                                  std::string* why) {
  DrawingLevel* parent = FindMutable(parentId);
  if (!parent) {
    if (why) *why = "drawlevels.why.missing";
    return {};
  }
  // A parent that was off is loaded again, as a reference, since the new level rests on it. An
  // active parent becomes a reference through DemoteActive.
  if (parent->state == LevelState::Off) parent->state = LevelState::Reference;
  DemoteActive();
  DrawingLevel level{NewId(), std::string(parentId), Clean(name), Clean(NormalizeLevelFile(file)), LevelState::Active};
  // The push may move the levels, so parent must not be used after it. A parentId that views an id
  // in the list was already copied.
  levels.push_back(level);
  return level.id;
}

std::string DrawingTree::AddTop(std::string_view name, std::string_view file, LevelState state) {
  if (state == LevelState::Active) DemoteActive();
  DrawingLevel level{NewId(), "", Clean(name), Clean(NormalizeLevelFile(file)), state};
  levels.push_back(level);
  return level.id;
}

// A level already in the list keeps its name and parent; the name given here is used only for a
// new one.
std::string DrawingTree::ActivateFile(std::string_view file, std::string_view name) {
  if (const DrawingLevel* found = FindByFile(file)) {
    const std::string id = found->id;
    if (found->state != LevelState::Active) {
      DemoteActive();
      FindMutable(id)->state = LevelState::Active;
    }
    return id;
  }
  return AddTop(name, file, LevelState::Active);
}

bool DrawingTree::SetState(std::string_view id, LevelState state, std::string* why) {
  DrawingLevel* l = FindMutable(id);
  if (!l) {
    if (why) *why = "drawlevels.why.missing";
    return false;
  }
  // Tested before the active check, so setting the active level to Active succeeds. That level
  // loses its state only when another one is made active.
  if (l->state == state) return true;
  if (l->state == LevelState::Active) {
    if (why) *why = "drawlevels.why.active";
    return false;
  }
  if (state == LevelState::Active) DemoteActive();
  l->state = state;
  return true;
}

bool DrawingTree::Remove(std::string_view id, std::string* why) {
  const DrawingLevel* l = Find(id);
  auto refuse = [why](const char* key) {
    if (why) *why = key;
    return false;
  };
  if (!l) return refuse("drawlevels.why.missing");
  if (l->state == LevelState::Active) return refuse("drawlevels.why.active");
  if (!Children(id).empty()) return refuse("drawlevels.why.children");
  // The offset from data() gives the index because vector elements are contiguous; it must be
  // taken before the erase.
  levels.erase(levels.begin() + (l - levels.data()));
  return true;
}

bool DrawingTree::Rename(std::string_view id, std::string_view name) {
  DrawingLevel* l = FindMutable(id);
  if (!l) return false;
  l->name = Clean(name);
  return true;
}

// Tries stem.vec, then -2, -3 and so on. With "cad/disegni/livello-1.vec" in the tree and
// "livello-1-2.vec" on disk, number 1 gives "cad/disegni/livello-1-3.vec". The file is not
// created, so the name is not reserved.
std::string DrawingTree::NewLevelFile(std::string_view folder, int number,
                                      const std::filesystem::path& projectFolder) const {
  std::string dir = NormalizeLevelFile(folder);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (number < 0) number = 0;
  const std::string stem = (dir.empty() ? "" : dir + "/") + "livello-" + std::to_string(number);
  for (int k = 1;; ++k) {
    const std::string candidate = k == 1 ? stem + ".vec" : stem + "-" + std::to_string(k) + ".vec";
    // A name listed in the tree counts as taken even when its file is not on disk.
    if (FindByFile(candidate)) continue;
    if (projectFolder.empty()) return candidate;
    // A project folder that cannot be looked into (a loop of links, a name
    // too long) shows no file at any candidate: the first free name of the
    // tree is taken rather than searching for ever.
    // A link that leads nowhere is a name in use as much as a file.
    std::error_code ec;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(projectFolder / std::filesystem::path(candidate), ec);
    if (ec || !std::filesystem::exists(status)) return candidate;
  }
}

}  // namespace alventokits::drawingstack
