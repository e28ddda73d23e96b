#pragma once
// Once per run the program asks the maker's release service whether a newer
// version exists, on a worker thread; the update window and the menu badge
// read the answer once the check is done.
#include <atomic>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/support/installer_download.h"
#include "base/worker.h"

struct ReleaseInfo {
  bool ok = false;  // the service answered 200 (also when the body then failed to parse)
  std::string error;
  bool updateAvailable = false;
  std::string version;
  std::string downloadUrl;
  std::string releaseNotes;
  std::string severity;
  std::string installerUrl;
  std::string installerSha256;
  std::string installerSignature;  // Base64 Ed25519 signature over the version and the installer's SHA-256 digest (installer_download.h)
  int64_t installerBytes = 0;

  // A one-click installer is offered.
  bool InstallerOffered() const { return !installerUrl.empty() && installerSha256.size() == 64; }
};

class ReleaseChecker {
 public:
  explicit ReleaseChecker(std::string installedVersion, ProductProfile profile);
  ~ReleaseChecker();
  ReleaseChecker(const ReleaseChecker&) = delete;
  ReleaseChecker& operator=(const ReleaseChecker&) = delete;

  // Only the first call has an effect; an empty address ends the check at once.
  void StartCheck(const std::string& baseAddress);
  bool Done() const { return done.load(); }

  // The update window, every frame right after StartCheck; exitRequest ends
  // the program as its own exit command does.
  void DrawUpdatePanel(const std::function<void()>& exitRequest);
  // The badge, every frame inside the main menu bar after its last menu.
  void DrawUpdateBadge();
  void DrawReleaseNotes() const;
  static void DrawReleaseNotesLine(const std::string& line, bool* firstHeading);
  void OpenDownloadPage();
  void StartInstallerDownload();

  // Read by the user-interface thread once Done().
  ReleaseInfo info;
  bool started = false;
  std::atomic<bool> done{false};
  bool outcomeLogged = false;
  bool panelOpen = false;
  bool readyHandled = false;
  bool failureLogged = false;
  ReleaseInstallerDownload download;

 private:
  void RunCheck(std::string baseAddress);

  void DrawUpdateContent(const std::function<void()>& exitRequest);

  std::string installedVersion_;
  ProductProfile profile_;
  // The height the release notes took in the box on the last frame, its padding
  // included (0 before the first).
  float notesHeight_ = 0;
  lumetra::base::Worker thread_;
};

// A line of the release notes that names a version: "1.6.0", or "1.6.0 - " and more.
bool IsReleaseNotesHeading(const std::string& line);

ReleaseInfo QueryLatestRelease(const std::string& base, const std::string& installed, const std::string& product);
bool IsNewerVersion(const std::string& offered, const std::string& installed);
std::vector<int32_t> ParseVersionNumbers(const std::string& text);
