#pragma once
// The sensor library: a folder chosen by the user where the program keeps what
// it learns about satellite deliveries (RPC format descriptions, the checks
// made with them on scenes, delivery documents), so that a format read once is
// read again at once, also after an update. The folder belongs to the user:
// the program never deletes it; a library written by a newer program is read,
// never written.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pg/import/rpc_formats.h"

namespace lumetra::importers {

struct LibraryDocument {
  std::string file, origin, added, sha256;
  std::uint64_t bytes = 0;
};

struct VerificationRecord {
  std::string utc;  // empty: the time of writing
  std::string sensor;
  std::string program;  // empty: the library's program text
  std::int32_t width = 0, height = 0;
  double roundTripPx = 0, cornerResidualPx = 0;
  bool exactCorners = false;
  std::vector<std::string> notes;
};

struct LibraryFormat {
  RpcFormatDescription description;
  std::filesystem::path path;
  std::int32_t checks = 0;
  std::string lastCheck;
};

class SensorLibrary {
 public:
  static std::filesystem::path DefaultFolder();
  // Opens a library, creates one in a missing or empty folder, or upgrades an
  // old one; null with the reason in *error.
  static std::shared_ptr<SensorLibrary> Open(const std::filesystem::path& folder, const std::string& program,
                                             std::string* error);

  const std::filesystem::path& Root() const { return root_; }
  const std::string& Program() const { return program_; }
  bool ReadOnly() const { return readOnly_; }
  std::int32_t Schema() const { return schema_; }
  // Empty for a writable library.
  std::string NewerSchemaMessage() const;

  bool AddDocument(const std::filesystem::path& source, const std::string& origin, std::string* error,
                   std::filesystem::path* stored = nullptr);
  std::vector<LibraryDocument> Documents();

  bool SaveFormat(const RpcFormatDescription& description, std::string* error);
  bool HasFormat(const std::string& id) const;
  std::vector<LibraryFormat> Formats(std::vector<std::string>* problems = nullptr);
  std::vector<RpcFormatDescription> FormatDescriptions();
  bool RecordVerification(const std::string& formatId, const VerificationRecord& record, std::string* error);
  bool AddVerification(const std::string& formatId, const VerificationRecord& record, std::string* error) {
    return RecordVerification(formatId, record, error);
  }

  // Packages for the maker, waiting in "outbox" (nothing sends them).
  bool QueueFormatDescription(const RpcFormatDescription& description, std::string* error);
  bool QueueDeliverySample(const std::string& sensor, const std::vector<std::string>& recognition,
                           const std::vector<std::filesystem::path>& files, std::string* error,
                           std::filesystem::path* record = nullptr);
  std::vector<std::filesystem::path> Outbox();
  std::vector<std::filesystem::path> Sent();

 private:
  SensorLibrary() = default;
  std::filesystem::path root_;
  std::string program_;
  std::int32_t schema_ = 1;
  bool readOnly_ = false;
  std::mutex mutex_;
};

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string* error);
std::string ReadFileOrEmpty(const std::filesystem::path& path);
std::string Sha256Hex(const std::string& bytes);
std::string UtcNowText();
// ASCII letters, digits, '-' and '.' kept, every other byte '_'; "format" for "".
std::string SafeFileStem(const std::string& text);
std::string KeepAlphanumerics(const std::string& text);
// Absolute paths become "<path>", file names of delivery files "<file>".
std::string MaskPathsAndFileNames(const std::string& text);
// The ".json" files directly in a folder, sorted; empty when it cannot be listed.
std::vector<std::filesystem::path> ListJsonFiles(const std::filesystem::path& folder);
bool AppendLine(const std::filesystem::path& path, const std::string& line, std::string* error);

// The library of the process (none until one is installed). Installing hands
// its descriptions to the RPC reading at once.
std::shared_ptr<SensorLibrary> CurrentSensorLibrary();
void InstallSensorLibrary(std::shared_ptr<SensorLibrary> library);

}  // namespace lumetra::importers
