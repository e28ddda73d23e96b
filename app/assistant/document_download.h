#pragma once
// Downloads of a satellite delivery's public documents for the sensor library:
// the documents that the assistant's web search proposes and the operator
// ticks are fetched one after the other on a worker thread into the download
// folder, and the sensor library window then keeps each one in the library.
//
// Only real documents are taken: an https address (or plain http to this
// machine), an answer of status 200 with a document type, not empty, at most
// 30 MiB and, when it says it is a PDF, beginning like one. Every refusal is an
// English sentence in the outcome; nothing here throws for network or file
// errors.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/worker.h"

namespace lumetra {

// A document that the assistant proposes for a delivery.
struct ProposedDocument {
  std::string url;  // UTF-8
  std::string title;
  std::string publisher;
  std::string why;
  bool ticked = true;
};

// The outcome of one download.
struct DocumentDownload {
  bool ok = false;            // written and moved to its final name
  std::filesystem::path file;  // set once the name is chosen (also when writing failed)
  std::string contentType;    // the answer's Content-Type as received
  std::int64_t bytes = 0;     // the file's size when ok
  std::string error;          // why not downloaded; empty when ok
};

// The largest document taken (30 MiB).
inline constexpr std::int64_t kDocumentByteLimit = 31457280;

// True for an https address, or a plain-http address of 127.0.0.1 or
// localhost, holding no blank, quote, angle bracket or backslash. On refusal
// the reason goes to *error when given.
bool IsDownloadableAddress(const std::string& address, std::string* error = nullptr);

// Whether a redirection from one address to another is followed: never from
// https to http, and only to an address that would be downloaded itself.
bool MayFollowRedirection(const std::string& from, const std::string& to);

// Whether an answer's content type is a document type for the document
// (application/octet-stream or no type: judged by the address's extension).
bool IsDocumentType(const std::string& contentType, const ProposedDocument& document);

// The file name for a downloaded document: the address's last segment,
// decoded and reduced to safe characters, at most 120 characters, with a
// document extension.
std::string DocumentFileName(const ProposedDocument& document, const std::string& contentType);

// "lumetra-sensor-downloads" in the system's temporary folder.
std::filesystem::path DocumentDownloadFolder();

// Settings of a download that tests change.
struct DownloadOptions {
  std::int64_t byteLimit = kDocumentByteLimit;
  std::string caFile;  // certificate authorities instead of the system's (tests)
};

// Downloads one document into the folder. `taken` holds the file names that
// earlier documents of the same batch received; a name already taken gets
// " (2)", " (3)"… before its extension, and the chosen name is added.
DocumentDownload DownloadDocument(const ProposedDocument& document, const std::filesystem::path& folder,
                                  const DownloadOptions& options = {}, std::set<std::string>* taken = nullptr);

// One batch of downloads on its own thread. The interface thread reads the
// counters without waiting and takes the results once downloading is false;
// the thread wakes the frame loop after each document and at its end.
class DocumentDownloads {
 public:
  DocumentDownloads() = default;
  ~DocumentDownloads();  // waits for a running batch (each document is bounded)
  DocumentDownloads(const DocumentDownloads&) = delete;
  DocumentDownloads& operator=(const DocumentDownloads&) = delete;

  // Starts a batch with its own copy of the documents; false while one runs.
  bool Start(std::vector<ProposedDocument> documents, std::filesystem::path folder, DownloadOptions options = {});

  bool Downloading() const { return downloading_.load(); }
  int Done() const { return done_.load(); }
  int Total() const { return total_.load(); }
  // The pairs of document and outcome so far, in the documents' order; empty
  // while a batch runs. The results are handed over once.
  std::vector<std::pair<ProposedDocument, DocumentDownload>> TakeResults();

 private:
  void Run(std::vector<ProposedDocument> documents, std::filesystem::path folder, DownloadOptions options);

  lumetra::base::Worker thread_;
  std::mutex mutex_;
  std::vector<std::pair<ProposedDocument, DocumentDownload>> results_;
  std::atomic<bool> downloading_{false};
  std::atomic<int> done_{0};
  std::atomic<int> total_{0};
};

}  // namespace lumetra
