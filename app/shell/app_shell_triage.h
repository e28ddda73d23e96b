#pragma once
// What the project triage window learns of the main program and what it
// starts there: the project's facts and the data graph's, the activities
// that can start now, and starting the one the operator picked.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/assistant/project_triage_window.h"

namespace lumetra {

class AppShell;

// What the open project already holds: the stereo's block when it is that
// project's, its ground points and dense products.
nlohmann::json CollectProjectFacts(const AppShell& shell, const std::filesystem::path& folder);
// The data graph's facts of the open project with its drawing; none without one.
DataGraphFacts TriageGraphFacts(AppShell& shell, ProjectTriageWindow::ImageCountCache& images);
// The ids of the activities that can start now.
std::vector<std::string> TriageStartable(const AppShell& shell);
// Starts the activity of that id; an unknown id does nothing.
void StartTriageActivity(AppShell& shell, const std::string& id);
// The triage window's host over the shell.
ProjectTriageWindow::Host TriageWindowHost(AppShell& shell);

}  // namespace lumetra
