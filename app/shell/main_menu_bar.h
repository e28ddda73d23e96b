#pragma once
// The main window's menu bar: File, Stereo, Cloud, the CAD menus while a
// drawing is open, the feature codes, Tools and Help, with the assistant's
// button and the update badge beside them, and the about window of Help. Each
// menu is built as data for the current state (menu_model.h) when it opens.
//
// The bar is the shell's own face: it reads and drives the shell's public
// members, and owns no more than the about window's request.
#include <string>
#include <vector>

namespace lumetra {

class AppShell;
struct MenuEntry;

class MainMenuBar {
 public:
  explicit MainMenuBar(AppShell& shell) : shell_(shell) {}
  MainMenuBar(const MainMenuBar&) = delete;
  MainMenuBar& operator=(const MainMenuBar&) = delete;

  // The bar, once per frame; disabled while a modal job runs.
  void Draw();
  // The about window, once per frame; it opens on the frame after Help > About.
  void DrawAbout();

  // The menus as data for the current state.
  std::vector<MenuEntry> FileMenuEntries();
  std::vector<MenuEntry> HelpMenuEntries();
  std::vector<MenuEntry> StereoMenuEntries();
  std::vector<MenuEntry> CloudMenuEntries();
  MenuEntry ContoursMenuEntry();
  MenuEntry TerrainMenuEntry();

  // Sets and applies the interface language; nothing when it is the current one.
  void ChooseLanguage(const std::string& code);
  // Opens the user guide at a topic ("" for its start).
  void OpenManual(const std::string& topic);

 private:
  void DrawStereoMenu();

  AppShell& shell_;
  bool aboutOpen_ = false;  // Help > About chosen: the popup opens in DrawAbout
};

}  // namespace lumetra
