#pragma once
// The window "Velmo: what this project allows": it opens by itself for every
// new project, asks once for consent, runs the triage jobs in the background,
// shows the analysis (proposals with their choices, activities less suited,
// missing data) and keeps it in the project. Used on the user-interface thread
// only; only the jobs run elsewhere.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/assistant/project_triage.h"

struct Win32FileDialogDeferredResult;

namespace lumetra {

class ProjectTriagePanel {
 public:
  using Job = TriageJob;

  struct Hooks {
    std::function<AssistantRoute()> route;
    std::function<std::string()> noRouteReason;
    std::function<bool()> hasConsent;
    std::function<void()> giveConsent;
    std::function<std::unique_ptr<IAssistantTransport>()> makeTransport;
    std::function<nlohmann::json()> projectFacts;
  };

  // Every frame, before Draw.
  void Update(const std::filesystem::path& folder, const nlohmann::json& facts,
              const std::filesystem::path& imagesFolder, std::vector<ActivityEntry> catalogue, const Hooks& hooks);
  // The id of the activity to start, or "".
  std::string Draw(const std::vector<std::string>& openable, const Hooks& hooks,
                   const std::function<std::string()>& dataGraphSection);
  void StartJob(bool analysis, const Hooks& hooks);
  void TakeFinishedJob();
  // The proposal's choices written to project_triage_choices.json; returns its activity.
  std::string OpenProposal(size_t index);
  std::string ComposeText() const;
  bool SaveAsText(const std::filesystem::path& file, std::string* error);
  void OnSaveTextChosen(const Win32FileDialogDeferredResult& result);
  // The catalogue name of an activity, else its id.
  std::string Label(const std::string& activity) const;

  std::filesystem::path folder;
  nlohmann::json facts;
  std::filesystem::path imagesFolder;
  std::vector<ActivityEntry> activities;
  bool hasAnalysis = false;
  bool stale = false;
  TriageAnalysis analysis;
  std::vector<std::vector<int>> chosen;
  std::shared_ptr<Job> job;
  std::string errorText;
  std::string saveMessage;
  bool open = false;
  bool focusRequest = false;
  // How the window shows at its next drawing: folded to its title row over
  // the command line, without taking the focus (a project opening after the
  // first), or unfolded (asked from the menu).
  void FoldAtNextShowing() { showAs_ = ShowAs::Folded; }
  void UnfoldAtNextShowing() { showAs_ = ShowAs::Unfolded; }

 private:
  enum class ShowAs { AsItWas, Folded, Unfolded };
  ShowAs showAs_ = ShowAs::AsItWas;
  void ResetChosen();
};

}  // namespace lumetra
