#pragma once
// The project triage as the main window runs it: the window "Velmo: what
// this project allows" is handed each new project once the stereo has its
// block (or ten seconds later), shows the project's data graph at its top and
// starts the activity picked in it through the host. The analysis panel, the
// wait and the graph are kept here.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/assistant/assistant_host.h"
#include "app/assistant/data_graph.h"

namespace lumetra {

class ProjectTriagePanel;

class ProjectTriageWindow {
 public:
  // The image count of a folder without an oriented block, counted again
  // only when the project changes.
  struct ImageCountCache {
    std::filesystem::path folder;
    int count = 0;
  };
  struct Host {
    // The project the triage is for (its drawing open, or closed only while
    // an import writes into it); empty otherwise.
    std::function<std::filesystem::path()> projectFolder;
    // The project whose block the stereo holds.
    std::function<std::filesystem::path()> stereoBlockFolder;
    std::function<bool()> modalJobRunning;
    // The idle frame loop runs a frame within that many seconds.
    std::function<void(double)> wakeWithin;
    std::function<AssistantRoute()> route;
    std::function<bool()> hasConsent;
    std::function<void()> giveConsent;
    // What the project in that folder already holds.
    std::function<nlohmann::json(const std::filesystem::path&)> projectFacts;
    std::function<std::filesystem::path(const std::filesystem::path&)> imagesFolder;
    // The project's triangulation window is open (the triage then stays closed).
    std::function<bool()> triangulationOpen;
    // The window was shown whole at an earlier project opening (may be empty),
    // and the record that it now is.
    std::function<bool()> shownBefore;
    std::function<void()> markShown;
    // The activities that can start now, and starting one.
    std::function<std::vector<std::string>()> startable;
    std::function<void(const std::string&)> start;
    // The data graph's facts of the open project.
    std::function<DataGraphFacts(ImageCountCache&)> graphFacts;
    // The open project's folder, for the graph (empty without one).
    std::function<std::filesystem::path()> graphFolder;
  };
  explicit ProjectTriageWindow(Host host);
  ~ProjectTriageWindow();

  // Once per frame after the main menu.
  void Draw();
  // Help > the triage window, opened and in front.
  void Open();
  // The window is made and shown (the menu entry's check mark).
  bool IsOpen() const;
  // The analysis panel, made on first use; null before.
  ProjectTriagePanel& Panel();
  ProjectTriagePanel* Made() const { return panel_.get(); }
  // A fresh panel in place of the one before.
  ProjectTriagePanel& NewPanel();
  // The window closed, when it was made.
  void Hide();
  // The data graph of the project as one line, gathered now: for every node
  // "key=state", with "(action)" when a step would make it.
  std::string GraphText();

 private:
  // The graph at the top of the window: rebuilt at most once a second or when
  // the project changes; the action of the box clicked, or "".
  std::string GraphSection(const std::vector<std::string>& startable);

  struct Graph {
    std::vector<DataGraphNode> nodes;
    double refreshTime = 0;
    std::filesystem::path folder;
    std::string text;
    ImageCountCache images;
  };
  Host host_;
  std::shared_ptr<ProjectTriagePanel> panel_;
  // Seconds waited so far for the stereo block of the project the panel has not
  // taken yet; the time of the last frame and whether it waited.
  double waited_ = 0;
  double waitSeen_ = 0;
  bool waitedLastFrame_ = false;
  bool heldLastFrame_ = false;  // a wait in progress held by a modal job
  std::shared_ptr<Graph> graph_;
};

}  // namespace lumetra
