#pragma once
// The window "Satellite sensor library": the folder where the program keeps
// what it learns about satellite deliveries, the RPC format descriptions (the
// program's and the library's own, with their checks), adding a description
// from a file, and the packages waiting for the maker.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/assistant/assistant_host.h"
#include "app/import/rpc_formats.h"

struct GLFWwindow;

namespace lumetra {

class IAssistantTransport;

// One row of the formats table.
struct FormatRow {
  importers::RpcFormatDescription description;
  std::int32_t checks = 0;
  std::string lastCheck;  // UTC; its first 10 characters are the date
};

class SensorLibraryDialog {
 public:
  struct Hooks {
    std::function<void(const std::string&)> libraryChosen;  // the chosen folder (UTF-8)
    std::string programVersion;
    std::function<AssistantRoute()> routeProvider;                          // may be empty
    std::function<std::unique_ptr<IAssistantTransport>()> transportFactory;  // may be empty
  };
  // What the next pending path is for.
  enum PendingAction : std::int32_t { kNone = 0, kChooseLibrary = 1, kAddDescription = 2, kOpenScene = 3 };

  explicit SensorLibraryDialog(Hooks hooks);

  // Once per frame, also while closed (the pending action is carried out first).
  void Draw(GLFWwindow* owner);

  bool ChooseLibrary(const std::string& folder);
  void AddDescriptionFromFile(const std::string& path);

  bool open = false;
  std::int32_t recentreFrames = 0;
  std::string infoLine;
  std::string errorLine;
  std::string pendingPath;
  std::int32_t pendingAction = kNone;

 private:
  void DrawFolder(GLFWwindow* owner);
  void DrawFormats(GLFWwindow* owner);
  void DrawOutbox();
  void PickFolder(GLFWwindow* owner, const std::string& initial);

  Hooks hooks_;
};

// The strings joined with ", ".
std::string JoinWithCommas(const std::vector<std::string>& items);
// When the last item is hovered (also while disabled), its translated key as a tooltip.
void ShowKeyTooltip(const char* key);
// The library's own descriptions with their checks, and the files not read.
std::vector<FormatRow> ListLibraryFormats(std::vector<std::string>* notRead);

// Opens the library of the settings' folder and makes it current; the error
// text, or empty on success or for an empty folder.
std::string OpenSensorLibraryAtStart(const std::string& folder, const std::string& programVersion);

// Largest description file read.
inline constexpr std::uintmax_t kMaxDescriptionFileBytes = 4u << 20;

}  // namespace lumetra
