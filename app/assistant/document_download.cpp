#include "app/assistant/document_download.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "app/assistant/learn_format.h"
#include "app/platform/frame_wake.h"
#include "base/atomic_file.h"
#include "base/private_folder.h"
#include "base/text.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxRedirections = 10;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The address without its query or fragment part.
std::string WithoutQuery(const std::string& address) { return address.substr(0, address.find_first_of("?#")); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the address parses and its parts fit the lengths the download
// accepts (a host of 256 characters, a path and a query of 4096 each).
bool AddressReadable(const std::string& address) {
  CURLU* handle = curl_url();
  if (!handle) return false;
  bool readable = curl_url_set(handle, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
  const std::pair<CURLUPart, size_t> parts[] = {{CURLUPART_HOST, 256}, {CURLUPART_PATH, 4096}, {CURLUPART_QUERY, 4096}};
  for (const auto& [part, limit] : parts) {
    if (!readable) break;
    char* text = nullptr;
    const CURLUcode code = curl_url_get(handle, part, &text, 0);
    if (code == CURLUE_OK) {
      readable = std::string(text).size() < limit;
    } else {
      readable = part == CURLUPART_QUERY && code == CURLUE_NO_QUERY;
    }
    curl_free(text);
  }
  curl_url_cleanup(handle);
  return readable;
}

// The folder the downloads go to: created when missing (owner-only), and used
// only when it is a real folder of this user (the temporary folder is shared,
// and a link or another user's folder there would take the files elsewhere).
bool PrepareFolder(const fs::path& folder) {
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(folder, ec));
  if (!existed) {
    fs::create_directories(folder, ec);
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// The name with " (2)", " (3)"… before its extension until it is not taken.
std::string FreeName(const std::string& name, std::set<std::string>* taken) {
  if (!taken) return name;
  std::string chosen = name;
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 2; taken->count(base::AsciiLower(chosen)) != 0; ++n) chosen = stem + " (" + std::to_string(n) + ")" + extension;
  taken->insert(base::AsciiLower(chosen));
  return chosen;
}

// What the transfer's write callback decided about the answer.
struct Receiver {
  CURL* curl = nullptr;
  const ProposedDocument* document = nullptr;
  std::int64_t limit = 0;
  std::string body;
  bool decided = false;  // the answer's head has been looked at
  bool keep = false;     // the body is the document's
  std::string stop;      // why the transfer was broken off by us
};

// The answer's Content-Type, of at most 256 characters.
std::string ContentTypeOf(CURL* curl) {
  constexpr size_t kLongestType = 256;
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  return type ? std::string(type).substr(0, kLongestType) : std::string();
}

long StatusOf(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string NotADocument(const std::string& contentType) {
  return "not a document (" + (contentType.empty() ? std::string("no type") : contentType) + ")";
}

size_t Receive(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Receiver*>(user);
  const size_t n = size * count;
  if (!r.decided) {
    r.decided = true;
    const long status = StatusOf(r.curl);
    if (status >= 300 && status < 400) return n;  // a redirection's own body is not kept
    if (status != 200) {
      r.stop = "the address answered " + std::to_string(status);
      return 0;
    }
    const std::string type = ContentTypeOf(r.curl);
    if (!IsDocumentType(type, *r.document)) {
      r.stop = NotADocument(type);
      return 0;
    }
    r.keep = true;
  }
  if (!r.keep) return n;
  if (std::int64_t(r.body.size()) + std::int64_t(n) > r.limit) {
    r.stop = "larger than " + std::to_string(r.limit / 1048576) + " MB";
    return 0;
  }
  r.body.append(data, n);
  return n;
}

}  // namespace

bool IsDownloadableAddress(const std::string& address, std::string* error) {
  const std::string lower = base::AsciiLower(address);
  bool scheme = StartsWith(lower, "https://");
  for (const char* local : {"http://127.0.0.1", "http://localhost"}) {
    if (scheme || !StartsWith(lower, local)) continue;
    const size_t end = std::string(local).size();
    scheme = end == lower.size() || lower[end] == ':' || lower[end] == '/';
  }
  if (!scheme) {
    if (error) *error = "only https addresses are downloaded";
    return false;
  }
  if (address.find_first_of(" \t\r\n\"<>\\") != std::string::npos) {
    if (error) *error = "the address has characters an address does not have";
    return false;
  }
  return true;
}

bool MayFollowRedirection(const std::string& from, const std::string& to) {
  if (StartsWith(base::AsciiLower(from), "https://") && !StartsWith(base::AsciiLower(to), "https://")) return false;
  return IsDownloadableAddress(to);
}

bool IsDocumentType(const std::string& contentType, const ProposedDocument& document) {
  const std::string type = base::AsciiLower(contentType.substr(0, contentType.find(';')));
  for (const char* accepted :
       {"application/pdf", "text/html", "text/plain", "application/xml", "text/xml", "application/xhtml+xml"}) {
    if (type == accepted) return true;
  }
  if (type != "application/octet-stream" && !type.empty()) return false;
  const std::string address = base::AsciiLower(WithoutQuery(document.url));
  for (const char* extension : {".pdf", ".xml", ".xsd", ".txt", ".htm", ".html"}) {
    if (EndsWith(address, extension)) return true;
  }
  return false;
}

std::string DocumentFileName(const ProposedDocument& document, const std::string& contentType) {
  std::string segment = WithoutQuery(document.url);
  segment = segment.substr(segment.rfind('/') == std::string::npos ? 0 : segment.rfind('/') + 1);
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && HexValue(segment[i + 1]) >= 0 && HexValue(segment[i + 2]) >= 0) {
      decoded += char(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  std::string name;
  for (char c : decoded) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '.' || c == '_';
    name += plain ? c : '_';
  }
  name.erase(0, name.find_first_not_of(". "));  // all of it when only dots and spaces
  if (name.size() > 120) name = name.substr(name.size() - 120);
  const std::string type = base::AsciiLower(contentType);
  const char* typeExtension = type.find("pdf") != std::string::npos    ? ".pdf"
                              : type.find("html") != std::string::npos ? ".html"
                              : type.find("xml") != std::string::npos  ? ".xml"
                                                                       : ".txt";
  if (name.empty()) name = "document";
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : base::AsciiLower(name.substr(dot));
  for (const char* known : {".pdf", ".html", ".htm", ".xml", ".xsd", ".txt"}) {
    if (extension == known) return name;
  }
  return name + typeExtension;
}

fs::path DocumentDownloadFolder() {
  const lumetra::base::Result<fs::path> folder = lumetra::base::PrivateTempFolder("lumetra-sensor-downloads");
  return folder ? *folder : fs::path();
}

DocumentDownload DownloadDocument(const ProposedDocument& document, const fs::path& folder,
                                  const DownloadOptions& options, std::set<std::string>* taken) {
  DocumentDownload outcome;
  if (!IsDownloadableAddress(document.url, &outcome.error)) return outcome;
  if (!AddressReadable(document.url)) {
    outcome.error = "the address cannot be read";
    return outcome;
  }
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });

  std::string url = document.url;
  Receiver receiver;
  long status = 0;
  bool brokeOff = false;  // the answer's head came, its body did not come whole
  for (int hop = 0;; ++hop) {
    CURL* curl = curl_easy_init();
    if (!curl) {
      outcome.error = "the address did not answer (error " + std::to_string(int(CURLE_FAILED_INIT)) + ")";
      return outcome;
    }
    receiver = Receiver{};
    receiver.curl = curl;
    receiver.document = &document;
    receiver.limit = options.byteLimit;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Lumetra sensor library");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirections are followed here, one by one, so each target is judged.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Name resolution and connection, then each wait for bytes of the answer.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 25000L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // And the whole answer within ten minutes: a server that sends a byte now
    // and then would otherwise keep the download open for ever.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    const CURLcode code = curl_easy_perform(curl);
    status = StatusOf(curl);
    outcome.contentType = ContentTypeOf(curl);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    const std::string next = location ? std::string(location) : std::string();
    curl_easy_cleanup(curl);

    if (!receiver.stop.empty()) {
      outcome.error = receiver.stop;
      return outcome;
    }
    if (code != CURLE_OK && status == 0) {
      outcome.error = "the address did not answer (error " + std::to_string(int(code)) + ")";
      return outcome;
    }
    // An answer that broke off after its head is still judged by its status
    // and type first: only a document's own body breaks off.
    if (code != CURLE_OK) {
      brokeOff = true;
      break;
    }
    if (status >= 300 && status < 400 && !next.empty() && hop < kMaxRedirections && MayFollowRedirection(url, next)) {
      url = next;
      continue;
    }
    break;
  }
  if (status != 200) {
    outcome.error = "the address answered " + std::to_string(status);
    return outcome;
  }
  if (!IsDocumentType(outcome.contentType, document)) {
    outcome.error = NotADocument(outcome.contentType);
    return outcome;
  }
  if (brokeOff) {
    outcome.error = "the download broke off";
    return outcome;
  }
  if (receiver.body.empty()) {
    outcome.error = "the document is empty";
    return outcome;
  }
  if (base::AsciiLower(outcome.contentType).find("pdf") != std::string::npos && receiver.body.rfind("%PDF", 0) != 0) {
    outcome.error = "the address sent something that is not a PDF";
    return outcome;
  }
  if (!PrepareFolder(folder)) {
    outcome.error = "cannot write " + folder.string();
    return outcome;
  }
  outcome.file = folder / FreeName(DocumentFileName(document, outcome.contentType), taken);
  // The temporary beside the file is named when it could not be made or
  // written, the file itself when it could not be put in place.
  base::AtomicWriteError failure;
  if (!base::WriteFileAtomic(outcome.file, receiver.body, &failure).ok()) {
    const bool temporary = failure.step != base::AtomicWriteStep::kReplace && !failure.tempPath.empty();
    outcome.error = "cannot write " + (temporary ? failure.tempPath : outcome.file).string();
    return outcome;
  }
  outcome.bytes = std::int64_t(receiver.body.size());
  outcome.ok = true;
  return outcome;
}

DocumentDownloads::~DocumentDownloads() {
  if (thread_.Running()) thread_.Join();
}

bool DocumentDownloads::Start(std::vector<ProposedDocument> documents, fs::path folder, DownloadOptions options) {
  if (downloading_.load()) return false;
  if (thread_.Running()) thread_.Join();
  {
    std::lock_guard lock(mutex_);
    results_.clear();
  }
  done_ = 0;
  total_ = int(documents.size());
  downloading_ = true;
  const lumetra::base::Status started =
      thread_.Start("downloads", [this, documents, folder = std::move(folder), options = std::move(options)]() mutable {
        Run(std::move(documents), std::move(folder), std::move(options));
      });
  if (!started) {
    // The batch ends at once: every document with the refusal as its error.
    const std::string why = RefusedWorkMessage(started);
    std::lock_guard lock(mutex_);
    for (const ProposedDocument& document : documents) {
      DocumentDownload outcome;
      outcome.error = why;
      results_.emplace_back(document, std::move(outcome));
    }
    done_ = total_.load();
    downloading_ = false;
  }
  return true;
}

void DocumentDownloads::Run(std::vector<ProposedDocument> documents, fs::path folder, DownloadOptions options) {
  std::set<std::string> taken;
  for (const ProposedDocument& document : documents) {
    DocumentDownload outcome = DownloadDocument(document, folder, options, &taken);
    {
      std::lock_guard lock(mutex_);
      results_.emplace_back(document, std::move(outcome));
    }
    ++done_;
    // The window's counter moves on now, not at the idle loop's next pass.
    platform::WakeFrameLoop();
  }
  downloading_ = false;
  // The results are taken in the next frame.
  platform::WakeFrameLoop();
}

std::vector<std::pair<ProposedDocument, DocumentDownload>> DocumentDownloads::TakeResults() {
  if (downloading_.load()) return {};
  std::lock_guard lock(mutex_);
  auto results = std::move(results_);
  results_.clear();
  return results;
}

}  // namespace lumetra
