/*
 * Keeps satellite format descriptions in a folder on disk, together with the checks made on them,
 * kept delivery documents and records waiting in an outbox. Opening validates, upgrades or creates
 * the folder; installing the opened library hands its descriptions to the learned RPC formats and
 * makes it the process-wide current one. The contents stay in the files and are read again at each
 * call, with mutex_ guarding the methods that take it. Recording a check appends to a log and then
 * queues the stored description, unless the same text is already queued or sent. JSON records are
 * written through an atomic helper, while the logs grow line by line.
 */
#include "pg/import/sensor_library.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/json.h"
#include <openssl/evp.h>

#include "base/pattern.h"
#include "base/path_text.h"
#include "pg/import/recognition_records.h"
#include "base/atomic_file.h"
#include "base/read_file.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A stored number above this opens the library read-only, a lower one is upgraded to it, and an
// equal one leaves library.json untouched.
constexpr std::int32_t kLibrarySchema = 1;
// Compared exactly with "product" in library.json, so changing this text would make existing
// libraries be refused.
constexpr const char* kProduct = "Lumetra sensor library";

std::string Utf8(const fs::path& p) { return base::PathText(p); }

// Returning false lets a caller set the message and leave in one statement. The error pointer may
// be null.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Names and lines read from a delivery's metadata may carry bytes that are not
// UTF-8: they become U+FFFD instead of stopping the record half-written.
std::string Pretty(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

// Parsing with exceptions off gives a discarded value for malformed or empty text, not a JSON
// null. Both is_object and is_array are false for it, so callers test the type before using the
// result.
json ParseOrNull(const std::string& text) { return json::parse(text, nullptr, false); }

// The description's text; false with the reason when it has none (a field
// that is not UTF-8 text cannot be written as JSON).
bool DescriptionText(const RpcFormatDescription& description, std::string* text, std::string* reason) {
  try {
    *text = WriteRpcFormatDescription(description);
    return true;
  } catch (const std::exception&) {
    *reason = "a text of the description is not UTF-8";
    return false;
  }
}

// Written with CR LF line ends when a library is created; opening an existing library does not
// rewrite it.
const char* const kReadme[] = {
    "Lumetra - libreria dei sensori satellitari / satellite sensor library",
    "",
    "IT  Questa cartella e' la libreria dei sensori di Lumetra: le descrizioni dei formati dei",
    "    satelliti che Lumetra ha imparato a leggere (formats), le verifiche fatte sulle scene",
    "    (verifications), i documenti delle consegne conservati (documents) e cio' che va a Quorvane",
    "    Engineering per entrare nel programma (outbox, sent). La sceglie l'utente; gli",
    "    aggiornamenti di Lumetra non la toccano. Non cancellarla: Lumetra la rilegge a ogni",
    "    avvio. Puo' stare su una cartella di rete condivisa dall'ufficio.",
    "",
    "EN  This folder is Lumetra's sensor library: the descriptions of the satellite formats",
    "    Lumetra has learnt to read (formats), the checks made on the scenes (verifications),",
    "    the delivery documents kept (documents) and what goes to Quorvane Engineering to enter the",
    "    program (outbox, sent). The user chooses it; Lumetra updates never touch it. Do not",
    "    delete it: Lumetra reads it at every start. It may be a network folder shared by the office.",
};

// A function-local static is built on first use, in a thread-safe way, so it does not depend on
// the initialisation order of other globals.
std::mutex& CurrentMutex() {
  static std::mutex m;
  return m;
}
// Returns a reference so that the installer can assign through it. Hold CurrentMutex while reading
// or replacing the pointer.
std::shared_ptr<SensorLibrary>& Current() {
  static std::shared_ptr<SensorLibrary> library;
  return library;
}

}  // namespace

namespace {

// The common head of both kinds of outbox record, to which the callers add their own fields. The
// schema here is a separate literal: raising kLibrarySchema does not change it.
json PackageRecord(const std::string& kind, const std::string& program) {
  return {{"product", "Lumetra"}, {"kind", kind}, {"schema", 1}, {"program", program}, {"queued", UtcNowText()}};
}

// Each line stands alone: a blank or damaged one is dropped and the rest still count. A missing
// log gives an empty vector.
std::vector<json> VerificationLines(const fs::path& file) {
  std::vector<json> out;
  std::istringstream lines(ReadFileOrEmpty(file));
  for (std::string line; std::getline(lines, line);) {
    json j = ParseOrNull(line);
    if (j.is_object()) out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------

bool WriteFileAtomically(const fs::path& path, const std::string& bytes, std::string* error) {
  base::AtomicWriteError detail;
  if (base::WriteFileAtomic(path, bytes, &detail)) return true;
  // A failed replacement names the target and the system's message; a failure at another step
  // names the temporary file.
  if (detail.step == base::AtomicWriteStep::kReplace)
    return Fail(error, "cannot replace " + Utf8(path) + ": " + detail.systemMessage);
  return Fail(error, "cannot write " + Utf8(detail.tempPath));
}

// A failed read and an empty file look the same to callers, and bytes from a failed read are not
// passed on.
std::string ReadFileOrEmpty(const fs::path& path) {
  std::string bytes;
  if (!lumetra::base::ReadFile(path, bytes)) return {};
  return bytes;
}

// Gives 64 lowercase hex digits, or an empty string when the digest fails. AddDocument compares
// these as text, so the letter case must not change.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: a byte of 0xAF gives index 10, "a", then index 15, "f".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

std::string UtcNowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The _r form fills the caller's own structure, so threads asking for the time do not share a
  // static buffer.
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// Works byte by byte: "A/b 1" becomes "A_b_1", and a two-byte UTF-8 letter becomes two
// underscores. No separator survives, so an id cannot name a subfolder. Saving, looking up and
// logging a format must all use this same mapping to meet at the same file.
std::string SafeFileStem(const std::string& text) {
  if (text.empty()) return "format";
  std::string out;
  for (char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    out.push_back(keep ? c : '_');
  }
  return out;
}

// Shortens a timestamp for a file name: of the 20 characters from UtcNowText, two dashes and two
// colons go and 16 remain, including the T and the Z.
std::string KeepAlphanumerics(const std::string& text) {
  std::string out;
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

std::string MaskPathsAndFileNames(const std::string& text) {
  // A path with a drive letter as a delivery from Windows writes it, and this
  // system's own absolute paths: a "/" at the start of the text or after a
  // blank, a parenthesis, "=" or a quote, and at least one character after it.
  static const base::Pattern drivePath(R"([A-Za-z]:[\\/][^\s()]*)");
  static const base::Pattern rootedPath(R"re((^|[\s(="'])/[^\s()"']+)re");
  // The longer "tiff" stands before "tif": an engine that takes the first matching alternative
  // would otherwise leave a stray "f" behind.
  static const base::Pattern file(R"([^\s()\\/:]+\.(tiff|nitf|pass|json|xml|txt|imd|rpb|rpc|til|tif|dim|ntf|jp2|hdf|met))",
                                  true);
  return file.Replace(rootedPath.Replace(drivePath.Replace(text, "<path>"), "$1<path>"), "<file>");
}

// The line must hold no line break, since the reader splits on them. The file is created when
// missing, but its folder must exist.
bool AppendLine(const fs::path& path, const std::string& line, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << '\n';
  // Flushed before the test, so that a write error still held in the buffer shows in the stream
  // state.
  out.flush();
  if (!out) return Fail(error, "cannot write " + Utf8(path));
  return true;
}

// ---- the library ----------------------------------------------------------------------

fs::path SensorLibrary::DefaultFolder() {
  // The user's documents folder: the profile folder where one is set, else the
  // home folder. Without either, a fixed folder at the root of the file
  // system, never one that moves with the working folder.
  const char* profile = std::getenv("USERPROFILE");
  if (!profile || !*profile) profile = std::getenv("HOME");
  if (!profile || !*profile) return fs::path("/Quorvane/Lumetra/Sensor library");
  return fs::path(profile) / "Documents" / "Quorvane" / "Lumetra" / "Sensor library";
}

std::string SensorLibrary::NewerSchemaMessage() const {
  if (!readOnly_) return {};
  return "the library was written by a newer Lumetra (schema " + std::to_string(schema_) + ", this one knows " +
         std::to_string(kLibrarySchema) + "): it is read, never written";
}

// Returns null with the reason when the folder is refused or library.json cannot be written. A
// library of a newer schema is returned before anything is written, not even a missing subfolder.
std::shared_ptr<SensorLibrary> SensorLibrary::Open(const fs::path& folder, const std::string& program,
                                                   std::string* error) {
  const fs::path identity = folder / "library.json";
  std::error_code ec;
  // A folder with content but no library.json is refused, so a library never starts among
  // unrelated files. A missing or empty folder goes on to be created.
  if (fs::is_directory(folder, ec) && !fs::exists(identity, ec)) {
    std::error_code listError;
    fs::directory_iterator it(folder, listError);
    if (!listError && it != fs::directory_iterator()) {
      Fail(error, "the folder " + Utf8(folder) +
                      " already holds other files: choose an empty folder or an existing library");
      return nullptr;
    }
  }
  std::shared_ptr<SensorLibrary> library(new SensorLibrary());
  library->root_ = folder;
  library->program_ = program;
  if (fs::exists(identity, ec)) {
    const std::string text = ReadFileOrEmpty(identity);
    json j = ParseOrNull(text);
    // A damaged library.json is refused here, not replaced. The presence test comes first because
    // operator[] on a missing key would add it.
    if (!j.is_object() || !j.contains("product") || !j["product"].is_string() || j["product"] != kProduct) {
      Fail(error, Utf8(identity) + " is not a Lumetra sensor library");
      return nullptr;
    }
    // "schema" as an integer, 0 when absent or not a number: a number written
    // with a fraction (2.0, 2.5) or beyond the integers counts by its integer
    // part or the nearer end, so a newer library is never taken for an old one
    // and upgraded.
    const auto schemaIt = j.find("schema");
    const std::int64_t schema = schemaIt != j.end() && schemaIt->is_number() ? SchemaNumberOf(j) : 0;
    if (schema > kLibrarySchema) {
      // The field is 32-bit, so larger numbers are clamped: 5000000000 is kept as 2147483647,
      // still above the known schema.
      library->schema_ = static_cast<std::int32_t>(std::min<std::int64_t>(schema, INT32_MAX));
      library->readOnly_ = true;
      return library;
    }
    // A missing schema counts as 0 and is upgraded too, with its backup named
    // library_schema0.json. Other keys of the file are kept, since the parsed object is changed in
    // place.
    if (schema < kLibrarySchema) {
      const fs::path backup = folder / ("library_schema" + std::to_string(schema) + ".json");
      std::error_code copyError;
      // An existing backup of the same schema number is kept, so the earliest copy survives.
      fs::copy_file(identity, backup, fs::copy_options::skip_existing, copyError);
      j["schema"] = kLibrarySchema;
      j["upgraded"] = UtcNowText();
      j["upgradedBy"] = program;
      if (!WriteFileAtomically(identity, Pretty(j), error)) return nullptr;
    }
  } else {
    fs::create_directories(folder, ec);
    if (ec) {
      Fail(error, "cannot create " + Utf8(folder) + ": " + ec.message());
      return nullptr;
    }
    json j = {{"product", kProduct}, {"schema", kLibrarySchema}, {"created", UtcNowText()}, {"createdBy", program}};
    // Written before the readme and the subfolders: if creation stops after this, the next opening
    // finds a library and not a foreign folder with files in it.
    if (!WriteFileAtomically(identity, Pretty(j), error)) return nullptr;
    std::string readme;
    for (const char* line : kReadme) readme += std::string(line) + "\r\n";
    // The readme is optional: its failure is not reported and the library still opens.
    WriteFileAtomically(folder / "README.txt", readme, nullptr);
  }
  // Runs for existing writable libraries as well, so a subfolder that was removed comes back.
  for (const char* sub : {"formats", "formats/history", "verifications", "documents", "outbox", "sent"})
    fs::create_directories(folder / sub, ec);
  return library;
}

// Documents are told apart by content, not by name. Bytes already indexed give true and the path
// of the earlier copy, with no new entry and the first origin kept.
bool SensorLibrary::AddDocument(const fs::path& source, const std::string& origin, std::string* error,
                                fs::path* stored) {
  if (readOnly_) return Fail(error, NewerSchemaMessage());
  std::lock_guard lock(mutex_);
  const std::string bytes = ReadFileOrEmpty(source);
  // An empty file is refused along with an unreadable one.
  if (bytes.empty()) return Fail(error, "cannot read " + Utf8(source));
  const std::string digest = Sha256Hex(bytes);
  const fs::path index = root_ / "documents" / "index.json";
  json list = ParseOrNull(ReadFileOrEmpty(index));
  // Before the first document there is no index, so the parse yields no array and a new list
  // begins.
  if (!list.is_array()) list = json::array();
  for (const json& entry : list) {
    if (!entry.is_object()) continue;
    const auto sha = entry.find("sha256");
    if (sha != entry.end() && sha->is_string() && *sha == digest) {
      const auto file = entry.find("file");
      if (stored) *stored = root_ / "documents" / fs::u8path(file != entry.end() && file->is_string() ? file->get<std::string>() : "");
      return true;
    }
  }
  // The original name is kept when free. Otherwise eight digest digits go in front: a second
  // "scene.xml" with other content may become "1a2b3c4d_scene.xml".
  std::string name = Utf8(source.filename());
  std::error_code ec;
  // A document called like the index would be written over by the index itself.
  if (name == index.filename().string() || fs::exists(root_ / "documents" / fs::u8path(name), ec))
    name = digest.substr(0, 8) + "_" + name;
  const fs::path kept = root_ / "documents" / fs::u8path(name);
  // The copy is written before the index, so an interruption between the two leaves a file without
  // an entry, not an entry without its file.
  if (!WriteFileAtomically(kept, bytes, error)) return false;
  if (stored) *stored = kept;
  list.push_back({{"file", name},
                  {"origin", origin},
                  {"added", UtcNowText()},
                  {"sha256", digest},
                  {"bytes", static_cast<std::uint64_t>(bytes.size())}});
  return WriteFileAtomically(index, Pretty(list), error);
}

// A field that is missing or of the wrong type becomes an empty text, or 0 for the size; the entry
// is still listed.
std::vector<LibraryDocument> SensorLibrary::Documents() {
  std::lock_guard lock(mutex_);
  std::vector<LibraryDocument> out;
  const json list = ParseOrNull(ReadFileOrEmpty(root_ / "documents" / "index.json"));
  if (!list.is_array()) return out;
  const auto text = [](const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const json& e : list) {
    if (!e.is_object()) continue;
    LibraryDocument d{text(e, "file"), text(e, "origin"), text(e, "added"), text(e, "sha256"), 0};
    if (const auto it = e.find("bytes"); it != e.end() && it->is_number_unsigned()) d.bytes = it->get<std::uint64_t>();
    out.push_back(std::move(d));
  }
  return out;
}

bool SensorLibrary::SaveFormat(const RpcFormatDescription& description, std::string* error) {
  if (readOnly_) return Fail(error, NewerSchemaMessage());
  std::string reason, text;
  // The order matters: the text must be written before it is read back, which proves that the
  // stored file can be loaded again. An empty id stops at the first test with no reason set, hence
  // "no id" below.
  if (description.id.empty() || !DescriptionText(description, &text, &reason) || !ReadRpcFormatDescription(text, &reason))
    return Fail(error, "the description does not stand on its own: " + (reason.empty() ? std::string("no id") : reason));
  std::lock_guard lock(mutex_);
  const std::string stem = SafeFileStem(description.id);
  const fs::path target = root_ / "formats" / fs::u8path(stem + ".json");
  std::error_code ec;
  if (fs::exists(target, ec)) {
    // Saving the same text again changes nothing and adds no history entry.
    if (ReadFileOrEmpty(target) == text) return true;
    const fs::path history = root_ / "formats" / "history" / fs::u8path(stem + "_" + KeepAlphanumerics(UtcNowText()) + ".json");
    fs::create_directories(history.parent_path(), ec);
    fs::copy_file(target, history, fs::copy_options::overwrite_existing, ec);
    // The old description must be in the history before it is replaced, so a failed copy stops the
    // save.
    if (ec) return Fail(error, "cannot keep the old description: " + ec.message());
  }
  return WriteFileAtomically(target, text, error);
}

// Answers from the file's presence alone; the description is not parsed.
bool SensorLibrary::HasFormat(const std::string& id) const {
  std::error_code ec;
  return fs::exists(root_ / "formats" / fs::u8path(SafeFileStem(id) + ".json"), ec);
}

// A description that cannot be read is skipped and, when the caller passes a list, reported there,
// so one bad file does not hide the others. Files in formats/history are not loaded, because the
// listing does not descend into subfolders.
std::vector<LibraryFormat> SensorLibrary::Formats(std::vector<std::string>* problems) {
  std::lock_guard lock(mutex_);
  const std::vector<fs::path> files = ListJsonFiles(root_ / "formats");
  std::vector<LibraryFormat> out;
  for (const fs::path& file : files) {
    std::string reason;
    auto description = ReadRpcFormatDescription(ReadFileOrEmpty(file), &reason);
    if (!description) {
      if (problems) problems->push_back(Utf8(file.filename()) + ": " + reason);
      continue;
    }
    LibraryFormat f{*description, file, 0, {}};
    for (const json& j :
         VerificationLines(root_ / "verifications" / fs::u8path(SafeFileStem(description->id) + ".jsonl"))) {
      ++f.checks;
      // The last line with a "utc" text wins, so this follows the order of the log and does not
      // compare times.
      if (const auto utc = j.find("utc"); utc != j.end() && utc->is_string()) f.lastCheck = utc->get<std::string>();
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Locks through Formats, so do not call it with mutex_ held. Descriptions that fail to load are
// left out without a report.
std::vector<RpcFormatDescription> SensorLibrary::FormatDescriptions() {
  std::vector<RpcFormatDescription> out;
  for (LibraryFormat& f : Formats()) out.push_back(std::move(f.description));
  return out;
}

bool SensorLibrary::RecordVerification(const std::string& formatId, const VerificationRecord& record,
                                       std::string* error) {
  if (readOnly_) return Fail(error, NewerSchemaMessage());
  std::unique_lock lock(mutex_);
  json notes = json::array();
  // Masked before reaching the disk, because the log is later copied into outbox records.
  for (const std::string& n : record.notes) notes.push_back(MaskPathsAndFileNames(n));
  const json line = {{"cornerResidualPx", record.cornerResidualPx},
                     {"exactCorners", record.exactCorners},
                     {"height", record.height},
                     {"notes", notes},
                     {"program", record.program.empty() ? program_ : record.program},
                     {"roundTripPx", record.roundTripPx},
                     {"sensor", record.sensor},
                     {"utc", record.utc.empty() ? UtcNowText() : record.utc},
                     {"width", record.width}};
  std::error_code ec;
  fs::create_directories(root_ / "verifications", ec);
  // A note or sensor name taken from a delivery's metadata may not be UTF-8.
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  if (!AppendLine(root_ / "verifications" / fs::u8path(SafeFileStem(formatId) + ".jsonl"), text, error))
    return false;
  const auto description =
      ReadRpcFormatDescription(ReadFileOrEmpty(root_ / "formats" / fs::u8path(SafeFileStem(formatId) + ".json")));
  // QueueFormatDescription takes mutex_ itself, so the lock must be released first; this is why a
  // unique_lock is used here.
  lock.unlock();
  // A check for a format with no readable description still counts as recorded; there is just
  // nothing to queue.
  return description ? QueueFormatDescription(*description, error) : true;
}


// Sorted because directories are iterated in no fixed order. A missing folder gives an empty list,
// a listing error ends it early without throwing, and the extension must be exactly ".json" in
// lower case.
std::vector<fs::path> ListJsonFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && it->path().extension() == ".json") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool SensorLibrary::QueueFormatDescription(const RpcFormatDescription& description, std::string* error) {
  std::lock_guard lock(mutex_);
  std::string text, reason;
  if (!DescriptionText(description, &text, &reason))
    return Fail(error, "the description does not stand on its own: " + reason);
  // Taken from the description alone, before the provenance is changed below, so the same
  // description always leads to the same digits. Checks added later do not change them and so do
  // not cause a new record.
  const std::string digest16 = Sha256Hex(text).substr(0, 16);
  // The digits are part of the record's file name, so finding them in either folder means this
  // text is already queued or sent, and the call succeeds without writing.
  for (const char* folder : {"outbox", "sent"}) {
    std::error_code ec;
    for (fs::directory_iterator it(root_ / folder, ec), end; !ec && it != end; it.increment(ec))
      if (Utf8(it->path().filename()).find(digest16) != std::string::npos) return true;
  }
  const std::string stem = SafeFileStem(description.id);
  json parsed = ParseOrNull(text);
  std::string provenance;
  if (const auto it = parsed.find("provenance"); it != parsed.end() && it->is_string()) provenance = it->get<std::string>();
  // Searching backwards from position 0 is a starts-with test. A web address or a "built-in" text
  // is kept as written, an empty one stays empty, and anything else, such as "/data/scans", is
  // sent as "client library".
  const bool keep = provenance.rfind("http://", 0) == 0 || provenance.rfind("https://", 0) == 0 ||
                    provenance.rfind("built-in", 0) == 0;
  if (!keep) parsed["provenance"] = provenance.empty() ? "" : "client library";
  json record = PackageRecord("satellite format description", program_);
  record["description"] = parsed;
  record["checks"] = VerificationLines(root_ / "verifications" / fs::u8path(stem + ".jsonl"));
  return WriteFileAtomically(root_ / "outbox" / fs::u8path(stem + "_" + digest16 + ".json"), Pretty(record), error);
}

// Copies the files into their own outbox folder and writes a JSON record of the same name beside
// it. The record comes last and Outbox lists only such records, so a sample still being copied
// does not appear there.
bool SensorLibrary::QueueDeliverySample(const std::string& sensor, const std::vector<std::string>& recognition,
                                        const std::vector<fs::path>& files, std::string* error, fs::path* recordPath) {
  if (readOnly_) return Fail(error, NewerSchemaMessage());
  if (files.empty()) return Fail(error, "no metadata file to send");
  if (files.size() > 40) return Fail(error, "more than 40 files: choose the scene's own");
  std::lock_guard lock(mutex_);
  std::string stamp = UtcNowText();
  // Windows does not accept colons in file names.
  std::replace(stamp.begin(), stamp.end(), ':', '.');
  const std::string name = "sample_" + SafeFileStem(sensor.empty() ? "unknown" : sensor) + "_" + stamp;
  const fs::path folder = root_ / "outbox" / fs::u8path(name);
  std::error_code ec;
  // A sample made in the same second for the same sensor is never mixed with
  // (nor, on failure, removed together with) this one.
  if (fs::exists(folder, ec)) return Fail(error, "cannot create " + Utf8(folder) + ": a sample of that name exists");
  fs::create_directories(folder, ec);
  if (ec) return Fail(error, "cannot create " + Utf8(folder));
  // Use only once this call has created the folder, since it removes everything in it. It returns
  // false, so a failing step can return it directly.
  const auto abandon = [&folder, error](const std::string& message) {
    std::error_code removeError;
    fs::remove_all(folder, removeError);
    return Fail(error, message);
  };
  // This is 30 * 1024 * 1024 bytes, and a total of exactly this much is accepted. Files of 20 and
  // 11 MiB together pass it, so the second is refused.
  constexpr std::uint64_t kLimit = 31457280;
  std::uint64_t total = 0;
  json list = json::array();
  for (const fs::path& file : files) {
    // A file that alone passes the limit is refused by its size, before it is read into memory.
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(file, sizeError);
    if (!sizeError && total + size > kLimit) return abandon("the sample would exceed 30 MB");
    const std::string bytes = ReadFileOrEmpty(file);
    if (bytes.empty()) return abandon("cannot read " + Utf8(file));
    total += bytes.size();
    // Checked again on the bytes really read, as the size query may have failed or the file may
    // have grown since.
    if (total > kLimit) return abandon("the sample would exceed 30 MB");
    std::string writeError;
    if (!WriteFileAtomically(folder / file.filename(), bytes, &writeError)) return abandon(writeError);
    list.push_back({{"file", Utf8(file.filename())}, {"bytes", static_cast<std::uint64_t>(bytes.size())},
                    {"sha256", Sha256Hex(bytes)}});
  }
  json record = PackageRecord("satellite delivery sample", program_);
  // An unnamed sensor stays empty in the record; "unknown" is used only in the name.
  record["sensor"] = sensor;
  record["consent"] = "the user agreed to send these metadata files as they are";
  record["recognition"] = recognition;
  record["folder"] = name;
  record["files"] = list;
  const fs::path path = root_ / "outbox" / fs::u8path(name + ".json");
  std::string writeError;
  // Without its record the sample would not be listed, so the copied files are removed as well.
  if (!WriteFileAtomically(path, Pretty(record), &writeError)) return abandon(writeError);
  if (recordPath) *recordPath = path;
  return true;
}

std::vector<fs::path> SensorLibrary::Outbox() {
  std::lock_guard lock(mutex_);
  return ListJsonFiles(root_ / "outbox");
}

std::vector<fs::path> SensorLibrary::Sent() {
  std::lock_guard lock(mutex_);
  return ListJsonFiles(root_ / "sent");
}

// The returned pointer shares ownership, so a caller can go on using its library after another is
// installed. It is null when none is installed.
std::shared_ptr<SensorLibrary> CurrentSensorLibrary() {
  std::lock_guard lock(CurrentMutex());
  return Current();
}

void InstallSensorLibrary(std::shared_ptr<SensorLibrary> library) {
  // Done before taking CurrentMutex, so reading the descriptions from disk does not hold up
  // callers of CurrentSensorLibrary. A null library passes an empty list.
  SetLearnedRpcFormats(library ? library->FormatDescriptions() : std::vector<RpcFormatDescription>{});
  std::lock_guard lock(CurrentMutex());
  Current() = std::move(library);
}

}  // namespace lumetra::importers
