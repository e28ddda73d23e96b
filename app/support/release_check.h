#pragma once
// Once per run the program asks the maker's release service whether a newer
// version exists, on a worker thread; the update window and the menu badge
// read the answer once the check is done.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/support/installer_download.h"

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
  std::string installerSignature;  // Base64 Ed25519 signature over the installer's SHA-256 digest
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

  std::string installedVersion_;
  std::string product_;
  std::thread thread_;
};

ReleaseInfo QueryLatestRelease(const std::string& base, const std::string& installed, const std::string& product);
bool IsNewerVersion(const std::string& offered, const std::string& installed);
std::vector<int32_t> ParseVersionNumbers(const std::string& text);
