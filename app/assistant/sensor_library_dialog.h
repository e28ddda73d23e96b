#pragma once
// The window "Satellite sensor library": the folder where the program keeps
// what it learns about satellite deliveries, the RPC format descriptions (the
// program's and the library's own, with their checks), adding a description
// from a file, and the packages waiting for the maker.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/assistant/assistant_host.h"
#include "app/assistant/document_download.h"
#include "app/assistant/learn_format.h"
#include "app/assistant/web_search.h"
#include "pg/import/rpc_formats.h"

struct GLFWwindow;
class IAssistantTransport;

namespace lumetra {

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

  // The learning section.
  bool OpenScene(const std::string& path);
  void StartLearning();
  void StartWebSearch();
  void StartDownloads();
  bool KeepLearntDescription();
  bool QueueDeliverySample();
  // The finished work of the section's jobs taken, logged and kept for
  // showing (done at the start of the section's frame).
  void TakeFinishedLearning();
  void TakeFinishedWebSearch();
  void TakeDownloadResults();

  bool open = false;
  std::int32_t recentreFrames = 0;
  std::string infoLine;
  std::string errorLine;
  std::string pendingPath;
  std::int32_t pendingAction = kNone;

  // The learning section's state (its jobs first: they are destroyed last).
  LearnJob learnJob;
  std::string scenePath;  // empty: no scene chosen
  std::int32_t sceneWidth = 0;
  std::int32_t sceneHeight = 0;
  std::string satelliteKey;
  std::vector<DeliveryDocument> documents;
  bool orbitOnly = false;
  std::string rigorousForm;
  std::vector<std::string> recognitionLines;
  std::vector<DeliveryDocument> sampleFiles;
  bool sampleConsent = false;
  std::optional<LearnOutcome> learnOutcome;
  WebSearchJob webSearchJob;
  std::optional<WebSearchOutcome> webOutcome;
  std::string downloadStatus;
  DocumentDownloads downloads;  // waited for first when the window goes

 private:
  void DrawFolder(GLFWwindow* owner);
  void DrawFormats(GLFWwindow* owner);
  void DrawOutbox();
  void DrawLearn(GLFWwindow* owner);
  void DrawWebSearch();
  void DrawSample();
  void DrawLearnOutcome();
  DeliveryRequest MakeRequest() const;
  AssistantRoute Route() const;
  std::unique_ptr<IAssistantTransport> Transport() const;
  void PickFolder(GLFWwindow* owner, const std::string& initial);
  void PickScene(GLFWwindow* owner);
  bool OpenSceneAt(const std::string& path, const std::filesystem::path& scene);

  Hooks hooks_;
};

// The strings joined with ", ".
std::string JoinWithCommas(const std::vector<std::string>& items);
// The library's own descriptions with their checks, and the files not read.
std::vector<FormatRow> ListLibraryFormats(std::vector<std::string>* notRead);

// Opens the library of the settings' folder and makes it current; the error
// text, or empty on success or for an empty folder.
std::string OpenSensorLibraryAtStart(const std::string& folder, const std::string& programVersion);

// A full-width animated bar with the prefix and the whole seconds.
void DrawElapsedBar(double seconds, const std::string& prefix);

// The satellite's display name, or the text for an unknown one.
std::string SatelliteDisplayName(const std::string& key);

// Largest description file read.
inline constexpr std::uintmax_t kMaxDescriptionFileBytes = 4u << 20;

}  // namespace lumetra
