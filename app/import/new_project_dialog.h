#pragma once
// The new-project wizard: the operator drops or picks the dataset's folders or
// files, a worker recognises the dataset and summarises it, the wizard shows
// what it found and, on Create, hands the shell an order to create the project
// and import the dataset (or orient a folder of plain images).
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "pg/import/dataset_summary.h"
#include "pg/import/recognition_records.h"

struct GLFWwindow;
struct Win32FileDialogDeferredResult;

namespace lumetra {

class NewProjectDialog {
 public:
  enum class Step : std::int32_t { Pick = 0, Working = 1, Found = 2 };

  // Shared by the wizard and one worker thread; the worker writes its results
  // and then sets `done` last.
  struct Work {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> reading{false};
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    photoimport::RecognitionResult result;
    std::optional<photoimport::DatasetSummary> summary;
    std::string readError;
    bool axisRotationAssumed = false;
  };

  struct CreateOrder {
    std::filesystem::path folder;
    std::string name;
    bool withDataset = false;
    photoimport::DatasetImportRequest request;
    std::optional<photoimport::DatasetSummary> summary;
    std::string description;
    std::filesystem::path triangulationImages;
  };

  void Open(const std::filesystem::path& folder);
  void OpenWithInputs(const std::filesystem::path& folder, std::vector<std::filesystem::path> paths,
                      bool createWhenReady);
  std::optional<CreateOrder> Draw(GLFWwindow* window);

  // The name check of the Found page: false with the translated reason.
  bool CheckName(std::string* message) const;
  void ApplyDefaultName();
  // What Create hands over for the current state (used by Draw).
  CreateOrder MakeOrder() const;
  static std::filesystem::path DefaultProjectsFolder();
  static std::string RecognitionProblemMessage(const photoimport::RecognitionProblem& problem);
  // "<folder's own name>: <count> images" of the folder rows; a folder given
  // with a trailing separator still shows its name.
  static std::string FolderRowText(const std::filesystem::path& folder, int count);
  // What a file picker chose, as the detection takes it: the selected files,
  // then the single path when there is one; nothing for a cancelled picker.
  static std::vector<std::filesystem::path> PickedPaths(const Win32FileDialogDeferredResult& picked);
  // The window system's drop callback and the queue it fills.
  static void OnFilesDropped(GLFWwindow* window, int count, const char** paths);
  static std::vector<std::filesystem::path> TakeDroppedPaths();
  using DropCallback = void (*)(GLFWwindow* window, int count, const char** paths);

  // Takes finished worker results; called at the start of every frame.
  void PollWorkers();

  bool open = false;
  bool asideForAssistant = false;
  bool askAssistant = false;
  bool closeRequested = false;
  bool createWhenReady = false;
  bool openPending = false;
  Step step = Step::Pick;
  bool emptyProject = false;
  std::vector<std::filesystem::path> inputs;
  std::shared_ptr<Work> detection;
  std::shared_ptr<Work> summaryJob;
  photoimport::RecognitionResult result;
  std::optional<photoimport::DatasetSummary> summary;
  std::string readError;
  bool axisRotationAssumed = false;
  std::int32_t heightsChoice = -1;
  char crsText[64] = "EPSG:";
  bool heightsAsked = false;
  bool canCreate = false;
  // Where the "Choose folder..." and Create buttons were last drawn (logged
  // when they move, for scripted walks).
  std::array<float, 2> chooseFolderPlace{}, createPlace{};
  std::filesystem::path folder;
  char name[128] = "";
  bool nameEdited = false;
  std::string suggestedName;

 private:
  void StartDetection(std::vector<std::filesystem::path> paths);
  void StartSummary();
  // Asks a job whose result is no longer wanted to stop, and drops the
  // dialog's share of its record (the job keeps its own until it ends).
  static void LetGo(std::shared_ptr<Work>& job);
  // A detection or summary whose thread the system refused.
  static void EndRefused(Work& work, const lumetra::base::Status& refusal, const char* what);
  void DrawPick(GLFWwindow* window);
  std::optional<CreateOrder> DrawFound(GLFWwindow* window);
  bool Found() const;
  bool Unoriented() const;
  bool HeightsSettled() const;
  // The drop callback is the wizard's while its popup is open; closing gives
  // the window back the callback it had before.
  void InstallDropCallback(GLFWwindow* window);
  void RemoveDropCallback();
  GLFWwindow* dropWindow_ = nullptr;
  DropCallback dropBefore_ = nullptr;
};

}  // namespace lumetra
