#pragma once
// The one-click update installer: fetched on a worker thread into the user's
// own download folder, checked against the published size and SHA-256
// fingerprint and against the maker's signature, and only then put in place
// under its final name. A copy fetched and verified earlier is reused.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/foundation/product_profile.h"
#include "base/worker.h"

enum class DownloadState : int { Idle = 0, Downloading = 1, Verifying = 2, Ready = 3, Failed = 4 };

struct DownloadRequest {
  std::string url;
  std::string userAgent;
  std::string expectedSha256;
  int64_t expectedBytes = 0;  // 0 or less: unknown
  std::filesystem::path destination;
  std::string label;  // names the file in messages: "installer"
};

// The update's signature: Base64 of an Ed25519 signature over the offered
// version's UTF-8 bytes, one line feed, and the installer's 32-byte SHA-256
// digest, checked with the maker's public key (PEM). The version is signed so
// that an older installer, signed when it was current, cannot be offered again
// as a newer one. Without a key, a version, or with a signature that does not
// check, the installer is never run.
struct InstallerSignature {
  std::string signatureBase64;
  std::string publicKeyPem;
  std::string version;  // the release answer's "version"
};

class ReleaseInstallerDownload {
 public:
  explicit ReleaseInstallerDownload(ProductProfile profile);
  ~ReleaseInstallerDownload();
  ReleaseInstallerDownload(const ReleaseInstallerDownload&) = delete;
  ReleaseInstallerDownload& operator=(const ReleaseInstallerDownload&) = delete;

  void Start(const std::string& url, const std::string& sha256, int64_t bytes, InstallerSignature signature);
  void Cancel() { cancel_ = true; }
  // The fraction done, or -1 when the size is unknown.
  double Progress() const;
  DownloadState State() const { return state_.load(); }
  int64_t DownloadedBytes() const { return downloadedBytes_.load(); }
  int64_t TotalBytes() const { return totalBytes_.load(); }
  std::string Error() const;
  std::filesystem::path InstallerPath() const;
  // The download folder of the controller (tests put it elsewhere).
  void SetFolderForTests(const std::filesystem::path& folder) { folderOverride_ = folder; }

 private:
  void Run(std::string url, std::string sha256, int64_t bytes, InstallerSignature signature);
  void ReportFailure(const std::string& text);
  void Join();

  ProductProfile profile_;
  std::filesystem::path folderOverride_;
  lumetra::base::Worker worker_;
  std::atomic<DownloadState> state_{DownloadState::Idle};
  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> downloadedBytes_{0};
  std::atomic<int64_t> totalBytes_{0};
  mutable std::mutex mutex_;
  std::string error_;
  std::filesystem::path installerPath_;
};

// The file name of an installer URL (path's last segment, unsafe bytes as
// "_"), or "" when it names no installer (".run" on this system, ".exe" kept
// for the maker's other builds).
std::string InstallerFileName(const std::string& url);
// The user's own download folder of the product: <cache folder>/<name>-Update.
std::filesystem::path UpdateDownloadFolder(const ProductProfile& profile);

bool DownloadVerifiedFile(const DownloadRequest& request, std::atomic<bool>& cancel, std::atomic<int64_t>& downloaded,
                          std::atomic<int64_t>& total, const std::function<void()>& onVerifying, std::string& error);

// 64 lower-case hexadecimal digits, or "" when the file cannot be read.
std::string FileSha256Hex(const std::filesystem::path& path);
std::string HexLower(const unsigned char* bytes, size_t count);

// True when the signature checks for the file's SHA-256 digest under the key;
// otherwise false with the reason.
bool VerifyInstallerSignature(const std::filesystem::path& file, const InstallerSignature& signature,
                              std::string& error);
