// The tutorial script files: found in <program>/tutorials, read in path order,
// turned into chapters and scenes. The files come from outside the program:
// sizes and counts are bounded and a bad line is reported with its number.
#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/foundation/paths.h"
#include "base/text.h"
#include "app/support/tutorial_player.h"

using lumetra::base::TrimBlanks;

namespace {

// An empty path means no override, and Folder falls back to the one beside the program.
std::filesystem::path& TutorialFolderOverride() {
  static std::filesystem::path folder;
  return folder;
}

// Expects a trimmed line that is not empty, so the verb is not empty either: "scene  abc" gives
// scene and abc, and a lone word leaves rest empty.
void SplitTutorialVerb(const std::string& line, std::string& verb, std::string& rest) {
  const size_t cut = line.find_first_of(" \t");
  if (cut == std::string::npos) {
    verb = line;
    rest.clear();
    return;
  }
  verb = line.substr(0, cut);
  rest = TrimBlanks(line.substr(cut));
}

// Applies one file's lines; false with the error (file and line number) on a
// line that breaks the limits.
bool ReadTutorialFile(const std::filesystem::path& file, TutorialState& state, std::string& error) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return true;  // unreadable: contributes nothing
  const std::string name = file.filename().string();
  if (size > kTutorialMaxFileBytes) {
    error = "tutorial file " + name + " is larger than " + std::to_string(kTutorialMaxFileBytes) + " bytes";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Keeps what was really read, as the file may have become shorter since its size was taken.
  bytes.resize(static_cast<size_t>(in.gcount()));

  size_t lineNumber = 0;
  size_t at = 0;
  // A last line without a line end is still read, and a line end at the very end of the file adds
  // no empty line. Blank and comment lines are counted too, so the reported number matches an
  // editor's.
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    ++lineNumber;
    const std::string_view raw(bytes.data() + at, end - at);
    at = end + 1;
    const auto where = [&] { return "tutorial file " + name + " line " + std::to_string(lineNumber) + ": "; };
    if (raw.size() > kTutorialMaxLineBytes) {
      error = where() + "line longer than " + std::to_string(kTutorialMaxLineBytes) + " bytes";
      return false;
    }
    if (raw.find('\0') != std::string_view::npos) {
      error = where() + "zero byte in the text (not a text file)";
      return false;
    }
    const std::string line = TrimBlanks(std::string(raw));
    if (line.empty() || line[0] == '#') continue;
    std::string verb, rest;
    SplitTutorialVerb(line, verb, rest);
    if (verb == "chapter") {
      // firstScene is the index the next scene will get: after 4 scenes it is 4. The count is
      // checked after the push here and before it for scenes, so both allow exactly
      // kTutorialMaxScenes.
      state.chapters.push_back({rest, state.scenes.size(), 0});
      if (state.chapters.size() > kTutorialMaxScenes) {
        error = where() + "more than " + std::to_string(kTutorialMaxScenes) + " chapters";
        return false;
      }
    } else if (verb == "scene") {
      if (state.scenes.size() >= kTutorialMaxScenes) {
        error = where() + "more than " + std::to_string(kTutorialMaxScenes) + " scenes";
        return false;
      }
      // A scene that comes before the first chapter line gets a general chapter, so each scene
      // belongs to one.
      if (state.chapters.empty()) state.chapters.push_back({"tutorial.ch.general", 0, 0});
      TutorialScene scene;
      scene.chapterKey = state.chapters.back().key;
      scene.titleKey = rest;
      state.scenes.push_back(std::move(scene));
      ++state.chapters.back().sceneCount;
    } else if (!state.scenes.empty()) {
      // Other lines belong to the latest scene, and are ignored while there is none. The state
      // runs on from file to file, so lines above the first scene of a later file join the last
      // scene of the file before it.
      TutorialScene& scene = state.scenes.back();
      if (scene.lines.size() + scene.settings.size() >= kTutorialMaxLinesPerScene) {
        error = where() + "more than " + std::to_string(kTutorialMaxLinesPerScene) + " lines in scene " +
                scene.titleKey;
        return false;
      }
      if (verb == "set") {
        const size_t cut = rest.find_first_of(" \t");
        // "set abc 10 mm" stores abc with the value 10 mm; a key without a value is dropped.
        if (cut != std::string::npos) scene.settings.emplace_back(rest.substr(0, cut), TrimBlanks(rest.substr(cut)));
      } else {
        scene.lines.push_back(line);
      }
    }
  }
  return true;
}

}  // namespace

std::filesystem::path ProgramFolder() { return ExecutableFolder(); }

void TutorialPlayer::SetFolder(const std::filesystem::path& folder) { TutorialFolderOverride() = folder; }

std::filesystem::path TutorialPlayer::Folder() {
  if (!TutorialFolderOverride().empty()) return TutorialFolderOverride();
  return ProgramFolder() / "tutorials";
}

bool TutorialPlayer::LoadFiles(std::string& error) { return LoadFilesFrom(Folder(), error); }

// Replaces the loaded tutorial. The lists are emptied first and a failure leaves them empty, so
// the caller does not get half a tutorial.
bool TutorialPlayer::LoadFilesFrom(const std::filesystem::path& folder, std::string& error) {
  TutorialState& state = State();
  state.chapters.clear();
  state.scenes.clear();

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (!ec) {
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::filesystem::path& path = it->path();
      // The comparison is exact: a file ending in .TXT is not taken.
      if (path.extension().string() != ".txt") continue;
      // Has its own error code, so that a failed type query does not look like a failed listing in
      // ec.
      std::error_code typeError;
      if (it->is_directory(typeError)) continue;
      files.push_back(path);
      if (files.size() > kTutorialMaxFiles) {
        error = "more than " + std::to_string(kTutorialMaxFiles) + " tutorial files in " + folder.string();
        return false;
      }
    }
    // Catches a folder that cannot be opened and a listing that breaks off midway, which would
    // otherwise pass for a shorter tutorial.
    if (ec) {
      error = "cannot list the tutorial files in " + folder.string() + ": " + ec.message();
      return false;
    }
  }
  if (files.empty()) {
    error = "no tutorial files in " + folder.string();
    return false;
  }
  // Element by element, character by character.
  std::sort(files.begin(), files.end(),
            [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) < 0; });

  // The sorted order matters because the files add to one list: it decides the order of chapters
  // and scenes, while a directory listing comes in no fixed order. By character, 10.txt comes
  // before 2.txt.
  for (const std::filesystem::path& file : files) {
    if (!ReadTutorialFile(file, state, error)) {
      state.chapters.clear();
      state.scenes.clear();
      return false;
    }
  }
  // Files holding nothing but chapters or comments are refused here, so a successful load has at
  // least one scene.
  if (state.scenes.empty()) {
    error = "the tutorial files contain no scene";
    return false;
  }
  return true;
}
