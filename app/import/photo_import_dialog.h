#pragma once
// The modal window "Import photogrammetric dataset": the operator picks one of
// 14 formats and its files and folders; the window builds the import request,
// starts the import as the application's background job and, when it ends,
// lists what was imported and what needs attention in a result window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/dataset_request.h"

class BackgroundJob;
struct GLFWwindow;
struct ImVec4;

namespace lumetra {

// The assistant's side of a modal window that can step aside for it. While
// nothing is installed the assistant is never engaged and no button is drawn.
struct AssistantHooks {
  std::function<bool()> engaged;
  // (topic: 1 import, 2 new project; modal; pending press) -> pressed
  std::function<bool(int topic, bool modal, bool pendingPress)> drawButton;
};
void SetAssistantHooks(AssistantHooks hooks);
bool AssistantEngaged();
bool DrawAskAssistantButton(int topic, bool modal, bool pendingPress);

// The name of an "EPSG:<code>" text of at least 5 characters; empty otherwise.
std::string EpsgCrsName(const char* crsText);
// Whether the EGM2008 grid is installed, asked once per run.
bool GeoidGridAvailable();
// The heights radio buttons (0 above the sea, 1 ellipsoid) and, for the
// ellipsoid, the field of the file's coordinate system with its name; the
// tips wrap at the caller's width (font sizes). The name and the warnings take
// the given colours; without them, the disabled text colour and the import
// window's error colour.
void DrawHeightsChoice(std::int32_t* choice, char* crsText, size_t crsSize, float tipWrapFontSizes,
                       const ImVec4* nameColour = nullptr, const ImVec4* errorColour = nullptr);

class PhotoImportDialog {
 public:
  // One row of the format list.
  struct FormatRow {
    int format;
    const char* labelKey;
    const char* label;
    const char* helpKey;
  };
  static const std::vector<FormatRow>& Rows();

  std::function<void()> onImported;

  void Open(const std::filesystem::path& projectFolder);
  // Draws the result window and the form; returns the started job, if any.
  std::unique_ptr<BackgroundJob> Draw(GLFWwindow* window);
  // The import as a background job holding its own copy of the request; once
  // the result window has its lines (and onImported ran), `finished` hears
  // the outcome.
  std::unique_ptr<BackgroundJob> StartImport(
      const photoimport::DatasetImportRequest& request,
      std::function<void(const photoimport::DatasetImportResult&)> finished = {});
  void PrefillGeneric(const std::filesystem::path& projectFolder, const std::string& orientationFile,
                      const std::string& imagesFolder, const std::string& cameraFile, double focalMm, double pixelUm,
                      int heights, const std::string& crsText);
  bool IsGenericSelected() const;
  void SelectFormatByLabel(const std::string& labelKey);
  // The translation key of the first input still missing, or nothing.
  std::optional<std::string> MissingInput() const;
  // The request of the form; nothing (and the result window set) when the
  // coordinate-system file cannot be read.
  std::optional<photoimport::DatasetImportRequest> BuildRequest();
  // The result window's lines for a finished import (sets the lines and flags).
  void TakeResult(const photoimport::DatasetImportResult& result, const photoimport::DatasetImportRequest& request);
  // Progress bar fraction of a phase report; counted: the reading reported counts.
  static float PhaseFraction(photoimport::ImportPhase phase, int done, int total, bool counted);

  // Form state (user-interface thread only).
  bool openPending = false;
  bool formOpen = false;
  bool asideForAssistant = false;
  bool askAssistant = false;
  std::filesystem::path projectFolder;
  std::int32_t formatIndex = 0;
  std::string primaryText, secondaryText, imagesText;
  std::vector<std::string> extraFolders;
  std::string pendingExtraFolder;
  bool oriva3dAxes = false;
  std::int32_t rotationChoice = 0;
  std::int32_t cameraMode = 0;
  float focalMm = 0, pixelUm = 0;
  std::int32_t crsMode = 0;
  std::int32_t heightsChoice = -1;
  char crsText[64] = "EPSG:";
  std::string crsFileText;
  std::int32_t derivedMode = 0;
  std::string derivedFolderText;
  bool closeRequested = false;
  bool showResult = false;
  bool resultOpen = false;
  bool closeResultRequested = false;
  // Frames the result window waits after the import ended, so that the
  // windows hidden during the import are back before the modal window opens.
  int resultHoldFrames = 0;
  bool lastOk = false;
  std::vector<std::string> resultLines;
  std::optional<size_t> firstNoteLine;

 private:
  int SelectedFormat() const;
  std::string CrsName() const;
  void DrawResultWindow();
  void DrawFields(GLFWwindow* window, int format);
  // A path field: its label, the read-only path and a Browse button that opens
  // a folder or file dialog; the tip, when given, shows over any of the three.
  void PathField(GLFWwindow* window, const char* key, std::string* target, const char* filterLabel,
                 const char* filterPattern, bool folder, const char* tip = nullptr);
  void BrowseFile(GLFWwindow* window, std::string* target, const char* titleKey, const char* filterLabel,
                  const char* filterPattern);
  void BrowseFolder(GLFWwindow* window, std::string* target, const char* titleKey);
};

}  // namespace lumetra
