#include "app/assistant/project_triage_window.h"

#include <imgui.h>

#include "app/assistant/project_triage.h"
#include "app/assistant/project_triage_panel.h"
#include "app/foundation/log.h"

namespace lumetra {

namespace fs = std::filesystem;
using json = nlohmann::json;

ProjectTriageWindow::ProjectTriageWindow(Host host) : host_(std::move(host)) {}
ProjectTriageWindow::~ProjectTriageWindow() = default;

ProjectTriagePanel& ProjectTriageWindow::Panel() {
  if (!panel_) panel_ = std::make_shared<ProjectTriagePanel>();
  return *panel_;
}

ProjectTriagePanel& ProjectTriageWindow::NewPanel() {
  panel_ = std::make_shared<ProjectTriagePanel>();
  return *panel_;
}

void ProjectTriageWindow::Hide() {
  if (panel_) panel_->open = false;
}

bool ProjectTriageWindow::IsOpen() const { return panel_ && panel_->open; }

void ProjectTriageWindow::Open() {
  ProjectTriagePanel& panel = Panel();
  panel.open = true;
  panel.focusRequest = true;
  panel.UnfoldAtNextShowing();
}

std::string ProjectTriageWindow::GraphSection(const std::vector<std::string>& startable) {
  if (!graph_) graph_ = std::make_shared<Graph>();
  Graph& g = *graph_;
  const double t = ImGui::GetTime();
  const fs::path project = host_.graphFolder();
  if (g.nodes.empty() || t - g.refreshTime > 1.0 || !SameFolder(project, g.folder)) {
    g.refreshTime = t;
    g.folder = project;
    g.nodes = BuildDataGraphNodes(host_.graphFacts(g.images));
    const std::string text = DataGraphText(g.nodes);
    if (text != g.text) {
      g.text = text;
      LogInfo("[graph] %s", text.c_str());
    }
  }
  return DrawDataGraph(g.nodes, startable);
}

std::string ProjectTriageWindow::GraphText() {
  if (!graph_) graph_ = std::make_shared<Graph>();
  return DataGraphText(BuildDataGraphNodes(host_.graphFacts(graph_->images)));
}

void ProjectTriageWindow::Draw() {
  ProjectTriagePanel& panel = Panel();
  const fs::path folder = host_.projectFolder();

  // Ten seconds of waiting for the stereo block of a new project, then the
  // project as it is. A waiting frame counts the time since the frame before
  // when that one waited too, or was held only by a modal job: the modal job
  // holds the wait where it was, the panel's own project coming back does not
  // count, and neither does the gap before a wait's first frame (the idle frame
  // loop may leave minutes there); the idle loop is asked for a pass at the end.
  bool refresh = false, waiting = false, held = false;
  const double now = ImGui::GetTime();
  if (!SameFolder(folder, panel.folder)) {
    if (folder.empty() || SameFolder(folder, host_.stereoBlockFolder()))
      refresh = true;
    else if (host_.modalJobRunning())
      held = true;
    else
      waiting = true;
  }
  if (waiting) {
    if (waitedLastFrame_ || heldLastFrame_) waited_ += now - waitSeen_;
    refresh = waited_ > 10.0;
    if (!refresh) host_.wakeWithin(10.0 - waited_ + 0.05);
  }
  waitSeen_ = now;
  heldLastFrame_ = held && (waitedLastFrame_ || heldLastFrame_ || waited_ > 0);
  waitedLastFrame_ = waiting && !refresh;
  if (refresh) waited_ = 0;

  ProjectTriagePanel::Hooks hooks;
  hooks.route = host_.route;
  hooks.noRouteReason = [] { return std::string(); };
  hooks.hasConsent = host_.hasConsent;
  hooks.giveConsent = host_.giveConsent;
  if (!folder.empty() && SameFolder(folder, panel.folder)) {
    hooks.projectFacts = [this, folder] { return host_.projectFacts(folder); };
  }

  if (refresh) {
    const json facts = host_.projectFacts(folder);
    const fs::path images = folder.empty() ? fs::path() : host_.imagesFolder(folder);
    panel.Update(folder, facts, images, BuildActivityCatalogue(), hooks);
    if (host_.triangulationOpen()) {
      panel.open = false;
      LogInfo("[triage] not shown: the triangulation of the project is open");
    } else if (panel.open && host_.shownBefore && host_.shownBefore()) {
      // Shown whole once; from then on a project opening leaves the plan
      // clear: the window comes folded to its title row.
      panel.FoldAtNextShowing();
      LogInfo("[triage] shown folded over the command line");
    } else if (panel.open && host_.markShown) {
      host_.markShown();
    }
  } else {
    panel.Update(panel.folder, nullptr, {}, {}, hooks);
  }

  const std::vector<std::string> openable = host_.startable();
  const std::string id = panel.Draw(openable, hooks, [this, &openable] { return GraphSection(openable); });
  if (id.empty()) return;
  LogInfo("[triage] start %s", id.c_str());
  host_.start(id);
}

}  // namespace lumetra
