#pragma once
// The start screen drawn while no project is open: the maker and product
// header, the entry buttons and the recent projects as cards (preview, name,
// description, operator, the first line of the notes, the folder) with Open,
// Protect/Password, Notes and Delete/Remove. It never opens, deletes or
// protects a project itself: the shell hands in the actions.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/image_texture.h"



namespace lumetra {

struct AppSettings;

struct WelcomeCard {
  std::filesystem::path path;  // the recent entry as given
  std::string name;
  std::string info;
  std::string operatorName;
  bool exists = false;
  bool readable = true;
  bool locked = false;
  std::string notes;
  ImageTexture preview;
  bool openable() const { return exists && readable; }
};

struct WelcomeActions {
  std::function<void()> openProject;
  std::function<void()> newProject;
  std::function<void()> openLegacy;
  std::function<void()> exit;
  std::function<void(const std::filesystem::path&)> openRecent;
  std::function<void(const std::filesystem::path&, bool fromDisk)> deleteOrRemove;
  std::function<void(const std::filesystem::path&)> protect;
};

class WelcomeScreen {
 public:
  // Once per frame inside the user-interface frame.
  void Draw(AppSettings& settings, const std::function<void()>& settingsChanged, const WelcomeActions& actions);
  // Rebuilds the cards when the recent list or the stamps of their files changed.
  void Refresh(const std::vector<std::string>& recent);
  // Frees every texture; the cards are built again on the next Draw.
  void Release();

  std::vector<WelcomeCard> cards;
  std::string signature;  // empty forces a rebuild
  ImageTexture logo;
  bool logoTried = false;
  std::filesystem::path pendingDeletePath;
  bool pendingDeleteFromDisk = false;
  bool openDeleteConfirm = false;
  std::filesystem::path notesPath;
  std::string notesName;
  std::string notesStatus;
  std::vector<char> notesBuffer;
  bool openNotesEditor = false;

  // The notes editor for a card (at most 8000 bytes of its notes).
  void OpenNotesEditor(const WelcomeCard& card);
  // Saves the editor's text; false keeps the editor open with the reason.
  bool SaveNotes();

 private:
  void DrawRecentList(const WelcomeActions& actions, float scale, float height);
  void DrawDeleteConfirm(const WelcomeActions& actions, float scale);
  void DrawNotesEditor(float scale);
};

// The places of the maker's logo, in the order they are tried: the program
// folder's "pictures/quorvane_logo.png", then the fixed place of a development
// installation.
std::vector<std::filesystem::path> MakerLogoCandidates();

// The first candidate that is a regular file.
std::optional<std::filesystem::path> FindMakerLogo(const std::vector<std::filesystem::path>& candidates);
inline std::optional<std::filesystem::path> FindMakerLogo() { return FindMakerLogo(MakerLogoCandidates()); }

// The file's last write time in 100 ns units since 1601 as decimal text, or
// "-" when it cannot be read.
std::string FileStamp(const std::filesystem::path& path);

// The scale of the welcome layout for the available content size.
float WelcomeScale(float width, float height);

}  // namespace lumetra
