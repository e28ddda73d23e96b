#include "app/shell/app_shell_assistant.h"

#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/assistant/ask_buttons.h"
#include "app/assistant/assistant_route.h"
#include "app/assistant/assistant_session.h"
#include "app/assistant/lumetra_assistant_host.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/product_profile.h"
#include "app/foundation/settings.h"
#include "app/import/photo_import_dialog.h"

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

AssistantRoute RouteFromSettings(const AppSettings& settings, bool persistent) {
  std::string reason;
  std::string token;
  const std::string address =
      AssistantServiceAddress(settings.assistantServiceAddress, MainProductProfile().serviceAddress, &reason);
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

}  // namespace

AssistantRoute AssistantRouteFromSettings(const AppSettings& settings, bool persistent) {
  return RouteFromSettings(settings, persistent);
}

AssistantShell::AssistantShell(Host host) : shell_(std::move(host)) {}

AssistantShell::~AssistantShell() = default;

void AssistantShell::Ensure() {
  if (session) return;
  AssistantHostCallbacks callbacks;
  callbacks.projectFolder = [this] {
    if (!scriptedFolder_.empty()) return scriptedFolder_;
    return shell_.projectFolder();
  };
  callbacks.openWindows = [this] { return shell_.openWindows(); };
  callbacks.consentGiven = [this] { return shell_.settings->assistantConsent || scripted_; };
  callbacks.giveConsent = [this] {
    shell_.settings->assistantConsent = true;
    shell_.saveSettings("assistant consent given");
  };
  callbacks.askedQuestions = [this] {
    std::vector<std::string> questions;
    if (session) {
      for (const TranscriptEntry& e : session->Transcript()) {
        if (e.kind == TranscriptKind::Question) questions.push_back(e.text);
      }
    }
    return questions;
  };
  // The orientation-table tool reads and fills the import window's BINGO / OPK fields.
  callbacks.importFields = [this] { return ReadImportOpkFields(shell_.photoImport()); };
  callbacks.fillImport = [this](const std::filesystem::path& project, const ImportOpkFields& fields) {
    ApplyImportOpkFields(shell_.photoImport(), project, fields);
  };
  const bool persistent = shell_.settingsPersistent();
  if (persistent) {
    try {
      callbacks.logPath = AppDataFolder() / "Lumetra.log";
    } catch (const std::exception&) {
    }
  }
  host = std::make_unique<LumetraAssistantHost>(callbacks);
  // The modal windows that can ask step aside while the assistant is engaged.
  AssistantHooks askHooks;
  askHooks.engaged = [] { return ::AssistantEngaged(); };
  askHooks.drawButton = [](int topic, bool modal, bool press) {
    return ::DrawAskAssistantButton(static_cast<AskTopic>(topic), modal, press);
  };
  SetAssistantHooks(std::move(askHooks));
  session = std::make_unique<AssistantSession>(host.get(), nullptr);
  const AssistantRoute route = RouteFromSettings(*shell_.settings, persistent);
  LogInfo("[assistant] route: %s", route.kind == 1 ? "the service" : "none (nothing is sent)");
  session->SetRoute(route);
}

void AssistantShell::Draw() {
  Ensure();
  AssistantSession& s = *session;
  if (!s.Busy() && scriptedFolder_.empty()) s.SetRoute(RouteFromSettings(*shell_.settings, shell_.settingsPersistent()));
  // A question written by an ask button goes into the input, unsent.
  const std::string asked = TakePendingAskQuestion();
  if (!asked.empty()) {
    window.helpShown = false;
    SetAssistantInput(window, asked);
  }
  s.DrawWindow(*host, window);
  SetAssistantWindowOpen(window.open);
  PlaceAskingWindow();
}

void AssistantShell::DrawMenuButton() {
  Ensure();
  session->DrawMenuButton(window);
}

bool AssistantShell::Ask(const std::string& question) {
  Ensure();
  OpenAssistantWindow(window);
  return session->Ask(question);
}

bool AssistantShell::Busy() const { return session && session->Busy(); }

std::string AssistantShell::ConsentText() const { return host ? host->HostText("consent.body") : std::string(); }

int64_t AssistantShell::HistorySize() const {
  return session ? static_cast<int64_t>(session->TranscriptSize()) : 0;
}

bool AssistantShell::Answered() const {
  if (!session) return false;
  const AssistantSession& s = *session;
  return !s.Busy() && s.LastEnd() == AssistantEnd::Answered && s.TranscriptSize() >= 2;
}

std::string AssistantShell::Transcript() const {
  if (!session) return "";
  std::string text = RoleTranscriptText(*session);
  const UsageTotals usage = session->LastUsage();
  char line[200];
  std::snprintf(line, sizeof line, "tokens: in %lld, cache write %lld, cache read %lld, out %lld",
                static_cast<long long>(usage.inputTokens), static_cast<long long>(usage.cacheCreationInputTokens),
                static_cast<long long>(usage.cacheReadInputTokens), static_cast<long long>(usage.outputTokens));
  return text + line + "\n";
}

void AssistantShell::UseScripted(const std::filesystem::path& projectFolder,
                                 std::unique_ptr<IAssistantTransport> transport) {
  scriptedFolder_ = projectFolder;
  scripted_ = true;
  Ensure();
  session.reset();  // the old session stops its worker first
  session = std::make_unique<AssistantSession>(host.get(), std::move(transport));
  session->SetRoute(ScriptedAssistantRoute());
  LogInfo("[assistant] scripted Velmo on %s", PathText(projectFolder).c_str());
}

}  // namespace lumetra
