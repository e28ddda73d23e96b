/*
 * Fetches an installer into a ".part" file, checks its size, SHA-256 digest and Ed25519 signature,
 * and reports the outcome as a state that another thread can poll. Start runs Run on a worker; Run
 * either reuses a copy already on disk or calls DownloadVerifiedFile, and both ways pass through
 * VerifyInstallerSignature. The libcurl callbacks WriteBlock and OnProgress share one Transfer.
 * The counters, the cancel flag and the state are atomics, while the error text and the installer
 * path are guarded by mutex_ and set before the state that announces them.
 */
#include "app/support/installer_download.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace fs = std::filesystem;

namespace {

std::string LowerAscii(std::string s) {
  // tolower accepts only unsigned char values and EOF; without the cast, a byte above 127 could
  // arrive as a negative number.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An announced size is compared only when positive, so -1 for an unreadable file can never match
// it.
int64_t SizeOrMinusOne(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? -1 : int64_t(size);
}

// The 32-byte SHA-256 digest of the file; empty when it cannot be read.
std::vector<unsigned char> FileSha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> block(65536);
  while (in) {
    in.read(block.data(), std::streamsize(block.size()));
    // The last read usually falls short and sets the stream's fail bit, so the count and not the
    // stream state says what to hash. A file of 70000 bytes gives blocks of 65536 and 4464.
    if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), block.data(), size_t(in.gcount())) != 1) return {};
  }
  // Reaching the end sets only the eof and fail bits. The bad bit means a read error, after which
  // the digest would cover just part of the file.
  if (in.bad()) return {};
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return {};
  digest.resize(length);
  return digest;
}

// The most an installer of unknown size may take on disk.
constexpr int64_t kInstallerByteLimit = int64_t(2) << 30;

// State of one transfer, shared by the two callbacks and DownloadVerifiedFile, which opens and
// closes the file. The two flags record why WriteBlock stopped, since libcurl reports both cases
// as the same write error. The atomics are borrowed and must outlive the transfer.
struct Transfer {
  std::FILE* file = nullptr;
  bool writeFailed = false;
  int64_t limit = kInstallerByteLimit;
  int64_t written = 0;
  bool tooLarge = false;
  std::atomic<bool>* cancel = nullptr;
  std::atomic<int64_t>* downloaded = nullptr;
  std::atomic<int64_t>* total = nullptr;
};

size_t WriteBlock(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Compared before anything is written, so the file does not grow past the limit even when the
  // server announces no length.
  if (int64_t(size * count) > t->limit - t->written) {
    t->tooLarge = true;
    return 0;
  }
  t->written += int64_t(size * count);
  const size_t wrote = std::fwrite(data, 1, size * count, t->file);
  if (wrote < size * count) {
    t->writeFailed = true;
    return 0;
  }
  return wrote;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  t->downloaded->store(int64_t(now));
  // libcurl passes 0 while it does not know the length; skipping that keeps the size Start may
  // have stored.
  if (total > 0) t->total->store(int64_t(total));
  // A nonzero return aborts the transfer. libcurl calls this about once a second even when no data
  // moves, so a cancel also ends a stalled transfer.
  return t->cancel->load() ? 1 : 0;
}

}  // namespace

std::string HexLower(const unsigned char* bytes, size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // High half first: 0x3C gives the indexes 3 and 12, hence "3c".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string FileSha256Hex(const fs::path& path) {
  const std::vector<unsigned char> digest = FileSha256(path);
  return digest.size() == 32 ? HexLower(digest.data(), digest.size()) : std::string();
}

// Checks the key, the signature text and the version first, since these need no file access, and
// only then hashes the file. The reason is written to error only on failure.
bool VerifyInstallerSignature(const fs::path& file, const InstallerSignature& signature, std::string& error) {
  if (signature.publicKeyPem.empty()) {
    error = "no update signing key is configured";
    return false;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(signature.publicKeyPem.data(), int(signature.publicKeyPem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  // A PEM text with another kind of key, such as RSA, parses as well, so the type needs its own
  // check.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    error = "the update signing key is not an Ed25519 public key";
    return false;
  }
  const std::string& b64 = signature.signatureBase64;
  // Base64 comes in groups of four characters, and a 64-byte signature takes 88. The upper bound
  // keeps the buffer small and the size within an int.
  if (b64.empty() || b64.size() > 4096 || b64.size() % 4 != 0) {
    error = "no valid installer signature from the server";
    return false;
  }
  std::vector<unsigned char> sig(b64.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(sig.data(), reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  if (decoded < 0) {
    error = "no valid installer signature from the server";
    return false;
  }
  size_t length = size_t(decoded);
  // For 88 characters ending in "==", decoding yields 66 bytes and this loop takes off two,
  // leaving the 64 of the signature.
  for (size_t i = b64.size(); i > 0 && b64[i - 1] == '=' && length > 0; --i) --length;  // padding decodes to zeros
  // The line feed separates the version from the digest in the signed message, so a version
  // containing one would blur where it ends.
  if (signature.version.empty() || signature.version.size() > 256 ||
      signature.version.find('\n') != std::string::npos) {
    error = "no version to check the installer signature against";
    return false;
  }
  const std::vector<unsigned char> digest = FileSha256(file);
  if (digest.size() != 32) {
    error = "cannot read " + file.string();
    return false;
  }
  std::vector<unsigned char> message(signature.version.begin(), signature.version.end());
  message.push_back('\n');
  message.insert(message.end(), digest.begin(), digest.end());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest type must be null and the message is verified in
  // one call. Only 1 means success; a mismatch or an error gives another value.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), sig.data(), length, message.data(), message.size()) != 1) {
    error = "installer signature does not check";
    return false;
  }
  return true;
}

std::string InstallerFileName(const std::string& url) {
  // The query and fragment go first, since a slash inside them would otherwise be taken for the
  // last one of the path.
  std::string cut = url.substr(0, url.find_first_of("?#"));
  const size_t slash = cut.rfind('/');
  if (slash != std::string::npos) cut = cut.substr(slash + 1);
  // Percent escapes are not decoded; the sign itself becomes "_". With slashes already cut off,
  // the result is a single path component.
  for (char& c : cut)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') c = '_';
  // At least one character must precede the four-character ending: "a.run" passes, ".run" does
  // not.
  if (cut.size() < 5) return {};
  const std::string tail = LowerAscii(cut.substr(cut.size() - 4));
  return tail == ".run" || tail == ".exe" ? cut : std::string();
}

fs::path UpdateDownloadFolder(const ProductProfile& profile) {
  // The user's own cache folder: /tmp is shared between the users of the
  // machine, where another user could prepare the folder beforehand.
  fs::path cache;
  // A relative XDG_CACHE_HOME is passed over and HOME is tried next. When neither serves, the
  // empty path makes Run fail with "no home folder".
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    cache = fs::path(home) / ".cache";
  } else {
    return {};
  }
  return cache / (profile.displayName + "-Update");
}

// Blocks until the file stands under its final name or the attempt has failed with a reason in
// error. The bytes go to a ".part" file that is renamed only after size and digest match, so no
// unfinished download appears at the destination. The signature is left to the caller. An empty
// onVerifying is allowed.
bool DownloadVerifiedFile(const DownloadRequest& request, std::atomic<bool>& cancel, std::atomic<int64_t>& downloaded,
                          std::atomic<int64_t>& total, const std::function<void()>& onVerifying, std::string& error) {
  const std::string expected = LowerAscii(request.expectedSha256);
  // Only the length is checked here; 64 characters that are not hexadecimal simply fail the
  // comparison at the end.
  if (expected.size() != 64) {
    error = "no valid " + request.label + " fingerprint";
    return false;
  }
  const fs::path partial = request.destination.string() + ".part";
  std::error_code ec;
  if (request.destination.has_parent_path()) {
    fs::create_directories(request.destination.parent_path(), ec);
    if (ec) {
      error = "cannot create the download folder " + request.destination.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  Transfer t;
  t.file = std::fopen(partial.c_str(), "wb");
  if (!t.file) {
    error = "cannot write " + partial.string();
    return false;
  }
  t.cancel = &cancel;
  t.downloaded = &downloaded;
  t.total = &total;
  // An announced size bounds the transfer too (a little over it, so that the
  // size check below names both sizes).
  if (request.expectedBytes > 0) t.limit = request.expectedBytes + (int64_t(1) << 20);
  CURL* curl = curl_easy_init();
  if (!curl) {
    std::fclose(t.file);
    fs::remove(partial, ec);
    error = "curl init failed";
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBlock);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Without this, libcurl does not call the progress function, and neither the counters nor a
  // cancel would work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // Less than 1024 bytes a second for 60 seconds counts as a stall.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  // No limit on the whole transfer: a slow but steady line finishes a large
  // installer; only a stall (above) or the operator's cancel ends it.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  // Read before the cleanup frees the handle; it tells an HTTP refusal from other failed transfers
  // below.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Closing flushes the last buffered bytes, so a full disk may show only here. It must also come
  // before the file is read back for its digest.
  const bool closeFailed = std::fclose(t.file) != 0;
  if (result != CURLE_OK || closeFailed) {
    fs::remove(partial, ec);
    // The known causes are asked first, because libcurl's own text would describe a cancel as an
    // aborted callback and both kinds of refused block as a write error.
    if (cancel.load())
      error = "cancelled";
    else if (t.tooLarge)
      error = request.label + " larger than " + std::to_string(t.limit) + " bytes";
    else if (status >= 400)
      error = "download server answered HTTP " + std::to_string(status);
    else if (closeFailed || t.writeFailed)
      error = "cannot write " + partial.string() + " (disk full?)";
    else
      error = curl_easy_strerror(result);
    return false;
  }
  if (onVerifying) onVerifying();
  const int64_t size = SizeOrMinusOne(partial);
  if (request.expectedBytes > 0 && size != request.expectedBytes) {
    fs::remove(partial, ec);
    error = request.label + " size " + std::to_string(size) + " bytes, the server announces " +
            std::to_string(request.expectedBytes);
    return false;
  }
  const std::string actual = FileSha256Hex(partial);
  if (actual.size() == 64 && actual == expected) {
    fs::remove(request.destination, ec);
    // Both names lie in the same folder, so the rename need not copy the file.
    fs::rename(partial, request.destination, ec);
    if (ec) {
      error = "cannot rename " + partial.string() + ": " + ec.message();
      return false;
    }
    return true;
  }
  fs::remove(partial, ec);
  error = request.label + " fingerprint " + (actual.empty() ? std::string("unreadable") : actual.substr(0, 16)) +
          " does not match the published " + expected.substr(0, 16);
  return false;
}

ReleaseInstallerDownload::ReleaseInstallerDownload(ProductProfile profile) : profile_(std::move(profile)) {}

ReleaseInstallerDownload::~ReleaseInstallerDownload() {
  // Set before the join, which would otherwise wait for the whole transfer.
  cancel_ = true;
  Join();
}

void ReleaseInstallerDownload::Join() {
  if (worker_.Running()) worker_.Join();
}

void ReleaseInstallerDownload::Start(const std::string& url, const std::string& sha256, int64_t bytes,
                                     InstallerSignature signature) {
  // Waits for an earlier run without cancelling it, so a caller in a hurry calls Cancel first. The
  // flag is cleared only afterwards; clearing it sooner could make that run miss its cancel.
  Join();
  cancel_ = false;
  downloadedBytes_ = 0;
  totalBytes_ = bytes > 0 ? bytes : 0;
  {
    std::lock_guard lock(mutex_);
    error_.clear();
    installerPath_.clear();
  }
  // Set before the worker starts; set later, it could overwrite a Ready or Failed the worker had
  // already stored.
  state_ = DownloadState::Downloading;
  const lumetra::base::Status started =
      worker_.Start("installer", [this, url, sha256, bytes, signature = std::move(signature)]() mutable {
        Run(std::move(url), std::move(sha256), bytes, std::move(signature));
      });
  if (!started) {
    LogThreadRefused("update", "the download of the installer", started.message());
    {
      std::lock_guard lock(mutex_);
      error_ = Translate("lmtr.thread.refused");
    }
    state_ = DownloadState::Failed;
  }
}

double ReleaseInstallerDownload::Progress() const {
  const int64_t total = totalBytes_.load();
  if (total <= 0) return -1;
  // The body can run past an announced size before the size check refuses it, so the fraction is
  // held at 1.
  return std::min(1.0, double(downloadedBytes_.load()) / double(total));
}

std::string ReleaseInstallerDownload::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

fs::path ReleaseInstallerDownload::InstallerPath() const {
  std::lock_guard lock(mutex_);
  return installerPath_;
}

// Stores the text before the state, so a thread that sees Failed also finds the reason.
void ReleaseInstallerDownload::ReportFailure(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    error_ = text;
  }
  std::cerr << "[update] ERROR phase=download reason=" << text << "\n";
  state_ = DownloadState::Failed;
}

void ReleaseInstallerDownload::Run(std::string url, std::string sha256, int64_t bytes, InstallerSignature signature) {
  sha256 = LowerAscii(sha256);
  // Checked ahead of DownloadVerifiedFile because the search for a reusable copy below already
  // compares against it.
  if (sha256.size() != 64) return ReportFailure("no valid installer fingerprint from the server");
  const std::string name = InstallerFileName(url);
  if (name.empty()) return ReportFailure("installer URL does not name an installer: " + url);
  const fs::path folder = folderOverride_.empty() ? UpdateDownloadFolder(profile_) : folderOverride_;
  std::error_code ec;
  // The comma expression creates the folder and then tests ec. An empty path skips the creation,
  // leaving ec clear, which selects the "no home folder" text.
  if (folder.empty() || (fs::create_directories(folder, ec), ec))
    return ReportFailure("cannot create the download folder " + folder.string() + ": " +
                         (ec ? ec.message() : std::string("no home folder")));
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  const fs::path target = folder / name;
  std::string error;
  // Used on both paths, so a copy found on disk needs a valid signature just as a fresh one does.
  const auto signedOrFail = [&](const fs::path& file) {
    if (VerifyInstallerSignature(file, signature, error)) return true;
    ReportFailure(error + ": not run");
    return false;
  };
  if (fs::exists(target, ec) && FileSha256Hex(target) == sha256) {
    if (!signedOrFail(target)) return;
    {
      std::lock_guard lock(mutex_);
      installerPath_ = target;
    }
    // Equal counters make Progress return 1 although nothing was transferred.
    downloadedBytes_ = totalBytes_ = SizeOrMinusOne(target);
    std::cerr << "[update] installer already downloaded and verified: " << target.string() << "\n";
    state_ = DownloadState::Ready;
    return;
  }
  DownloadRequest request{url, profile_.displayName + "-Update/1.0", sha256, bytes, target, "installer"};
  if (!DownloadVerifiedFile(request, cancel_, downloadedBytes_, totalBytes_,
                            [this] { state_ = DownloadState::Verifying; }, error)) {
    // Adds the ending to a fingerprint mismatch only; signature failures get theirs in
    // signedOrFail.
    if (error.size() > 15 && error.find(" does not match ") != std::string::npos) error += ": not run";
    return ReportFailure(error);
  }
  // By now the file already has its final name, so a bad signature means taking it away again.
  if (!signedOrFail(target)) {
    fs::remove(target, ec);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    installerPath_ = target;
  }
  std::cerr << "[update] installer downloaded and verified (" << SizeOrMinusOne(target) << " bytes, sha256 "
            << sha256.substr(0, 16) << "): " << target.string() << "\n";
  state_ = DownloadState::Ready;
}
