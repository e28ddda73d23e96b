// The assistant Velmo in the main program: its host reads the program through
// callbacks, its session reaches the service by the route the settings give,
// and its window is drawn once per frame.
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/assistant/ask_buttons.h"
#include "app/assistant/assistant_route.h"
#include "app/assistant/assistant_session.h"
#include "app/assistant/lumetra_assistant_host.h"
#include "app/assistant/sensor_library_dialog.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/product_profile.h"
#include "app/import/new_project_dialog.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_shell_assistant.h"
#include "app/triangulation/aerial_triangulation_dialog.h"

namespace lumetra {

namespace {

// The reason last logged for having no route, so that it is logged once per change.
std::string g_lastNoRoute;

// The user's token: the desktop keyring's, looked up once a run, else the
// token file beside the settings, read again only when the file changes.
struct TokenCache {
  bool keyringLooked = false;
  std::string keyringToken;
  bool fileSeen = false;
  std::filesystem::file_time_type fileTime{};
  std::string fileToken;
  std::string fileReason;
};
TokenCache g_token;

std::string UserToken(std::string* reason) {
  if (!g_token.keyringLooked) {
    g_token.keyringLooked = true;
    std::string ignored;
    g_token.keyringToken = ReadKeyringToken(&ignored);
  }
  if (!g_token.keyringToken.empty()) return g_token.keyringToken;
  const std::filesystem::path file = AppDataFolder() / "velmo_token";
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (!g_token.fileSeen || ec || time != g_token.fileTime) {
    g_token.fileSeen = !ec;
    g_token.fileTime = time;
    g_token.fileToken = ReadAssistantToken(file, &g_token.fileReason);
  }
  *reason = g_token.fileReason;
  return g_token.fileToken;
}

// The files the import window holds for the orientation-table tool: the
// orientation file and camera file only with the orientation-table format
// chosen (the camera only when given by a file), the images folder always.
ImportOpkFields ReadImportOpkFields(const PhotoImportDialog* window) {
  ImportOpkFields fields;
  if (!window) return fields;
  fields.imagesFolder = std::filesystem::path(window->imagesText);
  if (!window->IsGenericSelected()) return fields;
  fields.orientationFile = std::filesystem::path(window->secondaryText);
  if (window->cameraMode == 0) fields.cameraFile = std::filesystem::path(window->primaryText);
  return fields;
}

// Fills the import window with what the tool wrote; it shows itself, filled,
// once the assistant no longer occupies the user.
void ApplyImportOpkFields(PhotoImportDialog* window, const std::filesystem::path& folder, const ImportOpkFields& f) {
  if (!window) return;
  window->Open(folder);
  window->PrefillGeneric(folder, f.orientationFile.string(), f.imagesFolder.string(), f.cameraFile.string(), f.focalMm,
                         f.pixelUm, f.heightsMode, f.crs);
}

AssistantRoute RouteFromSettings(bool persistent) {
  std::string reason;
  std::string token;
  const std::string address = MainProductProfile().serviceAddress;
  if (!address.empty()) {
    if (persistent) {
      try {
        token = UserToken(&reason);
      } catch (const std::exception& e) {
        reason = e.what();
      }
    } else {
      reason = "no settings folder in this run";
    }
  }
  std::string missing;
  AssistantRoute route = MakeAssistantRoute(address, token, &missing);
  if (reason.empty()) reason = missing;
  if (route.kind == 1) reason.clear();
  if (route.kind == 0 && reason != g_lastNoRoute) {
    // Not an error: a run where nobody set the service up is a clean run.
    LogInfo("[assistant] no route to Velmo: %s", reason.c_str());
  }
  g_lastNoRoute = route.kind == 0 ? reason : std::string();
  return route;
}

std::vector<std::string> AssistantOpenWindows(AppShell& shell) {
  static const std::string kAside = " (stepped aside while Velmo is open; it comes back when Velmo is closed)";
  std::vector<std::string> lines;
  if (shell.newProjectFlow.Dialog().open)
    lines.push_back(std::string("New project") + (shell.newProjectFlow.Dialog().asideForAssistant ? kAside : ""));
  if (const PhotoImportDialog* d = shell.planBlocks.photoImport.get();
      d && (d->openPending || d->formOpen || d->asideForAssistant)) {
    std::string line = "Import photogrammetric dataset";
    if (d->IsGenericSelected())
      line += " - BINGO / OPK, orientation file: " + (d->secondaryText.empty() ? std::string("(none)") : d->secondaryText) +
              ", images folder: " + (d->imagesText.empty() ? std::string("(none)") : d->imagesText);
    lines.push_back(line + (d->asideForAssistant ? kAside : ""));
  }
  if (const triangulation::AerialTriangulationDialog* t = shell.triangulation.get()) {
    if (t->openRequest || t->showSettings)
      lines.push_back(std::string("Orientation (aerial triangulation) settings") + (t->asideForAssistant ? kAside : ""));
    if (t->IsRunning()) lines.push_back("Orientation running: " + t->StatusText());
    if (t->showResult) lines.push_back("Orientation result");
  }
  if (shell.groundPointsOpen) lines.push_back("Ground control points");
  if (shell.densePanelOpen) lines.push_back("Dense cloud and DSM");
  if (shell.terrainWindows.AccuracyOpen()) lines.push_back("Reference and accuracy");
  if (shell.sensorLibrary && shell.sensorLibrary->open) lines.push_back("Satellite sensor library");
  if (shell.modalJob) lines.push_back("A long command is running");
  return lines;
}

}  // namespace

AssistantRoute AssistantRouteFromSettings(bool persistent) { return RouteFromSettings(persistent); }

void AppShell::EnsureAssistant() {
  if (assistant && assistant->session) return;
  assistant = std::make_shared<AssistantShell>();
  AssistantHostCallbacks callbacks;
  callbacks.projectFolder = [this] {
    if (!scriptedAssistantFolder.empty()) return scriptedAssistantFolder;
    const qv3d::cadviews::MainMonoWcsView* view = CadView();
    return ProjectOpen() && view && view->IsOpen() ? session.FolderIfOpen() : std::filesystem::path();
  };
  callbacks.openWindows = [this] { return AssistantOpenWindows(*this); };
  callbacks.consentGiven = [this] { return settings.assistantConsent || scriptedAssistant; };
  callbacks.giveConsent = [this] {
    settings.assistantConsent = true;
    SaveSettings("assistant consent given");
  };
  callbacks.askedQuestions = [this] {
    std::vector<std::string> questions;
    if (assistant && assistant->session) {
      for (const TranscriptEntry& e : assistant->session->Transcript()) {
        if (e.kind == TranscriptKind::Question) questions.push_back(e.text);
      }
    }
    return questions;
  };
  // The orientation-table tool reads and fills the import window's BINGO / OPK fields.
  callbacks.importFields = [this] { return ReadImportOpkFields(planBlocks.photoImport.get()); };
  callbacks.fillImport = [this](const std::filesystem::path& project, const ImportOpkFields& fields) {
    ApplyImportOpkFields(planBlocks.photoImport.get(), project, fields);
  };
  if (settingsPersistent) {
    try {
      callbacks.logPath = AppDataFolder() / "Lumetra.log";
    } catch (const std::exception&) {
    }
  }
  assistant->host = std::make_unique<LumetraAssistantHost>(callbacks);
  // The modal windows that can ask step aside while the assistant is engaged.
  AssistantHooks askHooks;
  askHooks.engaged = [] { return ::AssistantEngaged(); };
  askHooks.drawButton = [](int topic, bool modal, bool press) {
    return ::DrawAskAssistantButton(static_cast<AskTopic>(topic), modal, press);
  };
  SetAssistantHooks(std::move(askHooks));
  assistant->session = std::make_unique<AssistantSession>(assistant->host.get(), nullptr);
  const AssistantRoute route = RouteFromSettings(settingsPersistent);
  LogInfo("[assistant] route: %s", route.kind == 1 ? "the service" : "none (nothing is sent)");
  assistant->session->SetRoute(route);
}

void AppShell::DrawAssistant() {
  EnsureAssistant();
  AssistantSession& s = *assistant->session;
  if (!s.Busy() && scriptedAssistantFolder.empty()) s.SetRoute(RouteFromSettings(settingsPersistent));
  // A question written by an ask button goes into the input, unsent.
  const std::string asked = TakePendingAskQuestion();
  if (!asked.empty()) {
    assistant->window.helpShown = false;
    SetAssistantInput(assistant->window, asked);
  }
  s.DrawWindow(*assistant->host, assistant->window);
  SetAssistantWindowOpen(assistant->window.open);
  PlaceAskingWindow();
}

void AppShell::DrawAssistantMenuButton() {
  EnsureAssistant();
  assistant->session->DrawMenuButton(assistant->window);
}

bool AppShell::AskAssistant(const std::string& question) {
  EnsureAssistant();
  OpenAssistantWindow(assistant->window);
  return assistant->session->Ask(question);
}

bool AppShell::AssistantBusy() const { return assistant && assistant->session && assistant->session->Busy(); }

std::string AppShell::AssistantConsentText() const {
  return assistant && assistant->host ? assistant->host->HostText("consent.body") : std::string();
}

int64_t AppShell::AssistantHistorySize() const {
  return assistant && assistant->session ? static_cast<int64_t>(assistant->session->TranscriptSize()) : 0;
}

bool AppShell::AssistantAnswered() const {
  if (!assistant || !assistant->session) return false;
  const AssistantSession& s = *assistant->session;
  return !s.Busy() && s.LastEnd() == AssistantEnd::Answered && s.TranscriptSize() >= 2;
}

std::string AppShell::AssistantTranscript() const {
  if (!assistant || !assistant->session) return "";
  std::string text = RoleTranscriptText(*assistant->session);
  const UsageTotals usage = assistant->session->LastUsage();
  char line[200];
  std::snprintf(line, sizeof line, "tokens: in %lld, cache write %lld, cache read %lld, out %lld",
                static_cast<long long>(usage.inputTokens), static_cast<long long>(usage.cacheCreationInputTokens),
                static_cast<long long>(usage.cacheReadInputTokens), static_cast<long long>(usage.outputTokens));
  return text + line + "\n";
}

void AppShell::UseScriptedAssistant(const std::filesystem::path& projectFolder,
                                    std::unique_ptr<IAssistantTransport> transport) {
  scriptedAssistantFolder = projectFolder;
  scriptedAssistant = true;
  EnsureAssistant();
  assistant->session.reset();  // the old session stops its worker first
  assistant->session = std::make_unique<AssistantSession>(assistant->host.get(), std::move(transport));
  AssistantRoute route;
  route.kind = 1;
  route.url = "https://velmo.invalid/api/ai/chat";  // never reached: the transport answers
  route.bearerToken = "scripted";
  assistant->session->SetRoute(route);
  LogInfo("[assistant] scripted Velmo on %s", PathToUtf8(projectFolder).c_str());
}

}  // namespace lumetra
