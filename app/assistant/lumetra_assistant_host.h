#pragma once
// The main program as the assistant sees it: its name and texts, the active
// language, the user manual as plain text, a snapshot of the open project, the
// log's tail, the host tool, the consent and the sample questions. Every
// operation runs on the user-interface thread.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/assistant/assistant_host.h"

namespace lumetra {

// One orientation-table import of the photogrammetric dataset import window.
struct ImportOpkFields {
  std::filesystem::path orientationFile;
  std::filesystem::path imagesFolder;
  std::filesystem::path cameraFile;
  double focalMm = 0;
  double pixelUm = 0;
  int heightsMode = -1;  // negative: not chosen
  std::string crs;
};

// What the host reads of the program; every member may be empty.
struct AssistantHostCallbacks {
  std::function<std::filesystem::path()> projectFolder;
  std::function<std::vector<std::string>()> openWindows;
  std::function<bool()> consentGiven;
  std::function<void()> giveConsent;
  std::filesystem::path logPath;  // empty when this run writes no log
  std::function<std::vector<std::string>()> askedQuestions;
  std::function<ImportOpkFields()> importFields;
  std::function<void(const std::filesystem::path&, const ImportOpkFields&)> fillImport;
};

// 0 English, 1 Italian, 2 French, 3 German, 4 Spanish, 5 Portuguese, from the
// first two characters of a language code.
int AssistantTextLanguage(const std::string& code);

// The JSON snapshot of a project folder (pretty-printed, one space a level).
std::string AssistantProjectSnapshot(const std::filesystem::path& projectFolder,
                                     const std::vector<std::string>& openWindows);

class LumetraAssistantHost : public IAssistantHost {
 public:
  explicit LumetraAssistantHost(AssistantHostCallbacks callbacks) : callbacks(std::move(callbacks)) {}

  std::string ProductName() override;
  std::string ProductDescription() override;
  std::string ProjectTopics() override;
  std::string HostText(const std::string& key) override;
  std::string UiLanguage() override;
  std::string ManualText() override;
  std::string ProjectState() override;
  std::string LogTail(int lines) override;
  std::vector<HostToolSpec> ToolSchemas() override;
  HostToolResult RunTool(const std::string& name, const std::string& inputJson) override;
  bool ConsentGiven() override;
  void GiveConsent() override;
  std::vector<std::string> SampleQuestions() override;

  AssistantHostCallbacks callbacks;
  std::string manualLanguage;
  std::string manualText;
  // Where the manual of a language is looked for; empty path when none. Set
  // by tests; by default the user guide that the Help menu opens.
  std::function<std::filesystem::path(const std::string& language)> manualPath;
};

}  // namespace lumetra
