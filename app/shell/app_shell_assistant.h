#pragma once
// The assistant Velmo in the main program: its host reads the program through
// callbacks, its session reaches the service by the route the settings give,
// and its window is drawn once per frame. The host and the session are made
// on first use.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/assistant/assistant_session.h"
#include "app/assistant/lumetra_assistant_host.h"

namespace lumetra {

struct AppSettings;
class PhotoImportDialog;

// The route of the assistant's requests as the settings give it now (the
// reason for having none is logged once per change).
AssistantRoute AssistantRouteFromSettings(const AppSettings& settings, bool persistent);

class AssistantShell {
 public:
  // What the assistant needs of the program around it.
  struct Host {
    AppSettings* settings = nullptr;  // the consent and the service address
    std::function<bool()> settingsPersistent;
    // The open project while its drawing is open, else empty.
    std::function<std::filesystem::path()> projectFolder;
    // One line per window of the program that is open, for the assistant to read.
    std::function<std::vector<std::string>()> openWindows;
    // The photo import window the orientation-table tool reads and fills; null without one.
    std::function<PhotoImportDialog*()> photoImport;
    std::function<void(const char*)> saveSettings;
  };
  explicit AssistantShell(Host host);
  ~AssistantShell();
  AssistantShell(const AssistantShell&) = delete;
  AssistantShell& operator=(const AssistantShell&) = delete;

  // Makes the host and the session the first time.
  void Ensure();
  // Once per frame: the route follows the settings while idle, the window.
  void Draw();
  // The main menu bar's button that opens and closes the assistant window.
  void DrawMenuButton();
  // Opens the assistant window and asks the question; true when accepted.
  bool Ask(const std::string& question);
  bool Busy() const;
  // The consent text in the active language; empty before the host exists.
  std::string ConsentText() const;
  int64_t HistorySize() const;
  // Idle, no error at the end of the last question, and an answer in the conversation.
  bool Answered() const;
  // The conversation as plain text with the token counts of the last answer.
  std::string Transcript() const;
  // The self-tests' route: the transport answers in place of the service,
  // for the given project folder; counts as consent and freezes the route.
  void UseScripted(const std::filesystem::path& projectFolder, std::unique_ptr<IAssistantTransport> transport);

  // Declared before the session, so that it outlives it.
  std::unique_ptr<LumetraAssistantHost> host;
  std::unique_ptr<AssistantSession> session;
  AssistantWindowState window;

 private:
  Host shell_;
  std::filesystem::path scriptedFolder_;
  bool scripted_ = false;
};

}  // namespace lumetra
