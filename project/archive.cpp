#include "project/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/unique_name.h"
#include "project/error_line.h"
#include "project/path_rules.h"

namespace fs = std::filesystem;

namespace lumetra::project {
namespace {

void ErrorLine(const std::string& text) { ProjectErrorLine(text); }

std::string ZipOpenErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The library's text for a file it could not open, with the system's reason.
std::string ZipCannotOpenText(int systemError) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, ZIP_ER_OPEN, systemError);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// An archive without entries: only the end-of-central-directory record. The
// ZIP library writes nothing at all for an empty archive.
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// The entry name of a file found below the root: its path relative to the
// root, "/" between the parts. Names come from the walk itself, so a file that
// is a link to somewhere else is still stored under its own name.
std::string EntryName(const fs::path& root, const fs::path& file) {
  std::string name = file.lexically_relative(root).generic_string();
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void ReportProgress(zip_t*, double fraction, void* state) {
  const auto* progress = static_cast<const ArchiveProgress*>(state);
  if (progress && *progress) (*progress)(fraction);
}

bool AsciiEqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Streams one entry into a temporary file beside the target and renames it
// into place (a link already at the target is replaced, never followed).
bool WriteEntry(zip_t* za, zip_uint64_t index, uint64_t declared, const fs::path& target, std::string& reason) {
  zip_file_t* entry = zip_fopen_index(za, index, 0);
  if (!entry) {
    reason = zip_strerror(za);
    return false;
  }
  std::string temp = (target.parent_path() / ".extract-XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    zip_fclose(entry);
    return false;
  }
  ::fchmod(fd, 0644);
  bool ok = true;
  char buffer[1 << 16];
  uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
    if (n < 0) {
      reason = zip_file_strerror(entry);
      ok = false;
      break;
    }
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    if (written > declared) {
      reason = "entry_larger_than_recorded size=" + std::to_string(declared);
      ok = false;
      break;
    }
    const char* p = buffer;
    zip_int64_t left = n;
    while (left > 0) {
      const ssize_t w = ::write(fd, p, static_cast<size_t>(left));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        reason = std::strerror(errno);
        ok = false;
        break;
      }
      p += w;
      left -= w;
    }
    if (!ok) break;
  }
  zip_fclose(entry);
  if (::close(fd) != 0 && ok) {
    reason = std::strerror(errno);
    ok = false;
  }
  std::error_code ec;
  if (ok) {
    fs::rename(temp, target, ec);
    if (ec) {
      reason = ec.message();
      ok = false;
    }
  }
  if (!ok) fs::remove(temp, ec);
  return ok;
}

// With the folder's lock held: the temporaries of killed writes of archive,
// plain files only, and none that a live writer holds.
void RemoveStaleArchiveTemps(const fs::path& archive) {
  fs::path ours = archive;
  ours += ".tmp";
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(ours, ec))) base::RemoveIfAbandoned(ours);
  base::RemoveStaleTemps(archive);  // the library names its temporaries as ours are named
}

// One file of the archive, read by the ZIP library while it writes (at
// zip_close), in pieces, so large files never sit whole in memory. The entry
// holds the size the file had when it was added; a file that has gone, cannot
// be read or has shrunk by then fails the archive, and the first such file is
// named in `failed`.
struct FileSource {
  fs::path path;
  uint64_t size = 0;
  std::time_t mtime = 0;
  const fs::path** failed = nullptr;
  int fd = -1;
  uint64_t position = 0;
  zip_error_t error{};

  ~FileSource() { zip_error_fini(&error); }
  zip_int64_t Fail(int zipError, int systemError) {
    zip_error_set(&error, zipError, systemError);
    if (failed && !*failed) *failed = &path;
    return -1;
  }
};

zip_int64_t ReadFileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<FileSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->fd = ::open(source->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (source->fd < 0) return source->Fail(ZIP_ER_OPEN, errno);
      source->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t wanted = std::min<uint64_t>(length, source->size - source->position);
      uint64_t got = 0;
      while (got < wanted) {
        const ssize_t n = ::read(source->fd, static_cast<char*>(data) + got, static_cast<size_t>(wanted - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return source->Fail(ZIP_ER_READ, errno);
        if (n == 0) return source->Fail(ZIP_ER_READ, ENODATA);  // shorter than when it was added
        got += static_cast<uint64_t>(n);
      }
      source->position += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      if (source->fd >= 0) ::close(source->fd);
      source->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = source->size;
      st->mtime = source->mtime;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      if (source->fd >= 0) ::close(source->fd);
      source->fd = -1;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_SUPPORTS);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

struct PlannedEntry {
  zip_uint64_t index;
  fs::path target;
  bool folder;
  uint64_t size;
};

// The uncompressed size the archive records for an entry; nullopt when it has none.
std::optional<uint64_t> RecordedSize(zip_t* za, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  return static_cast<uint64_t>(st.size);
}

}  // namespace

void CollectFiles(const fs::path& folder, std::vector<fs::path>& files) {
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    const fs::file_status status = it->status();  // follows links, as a file reader would
    if (fs::is_directory(it->symlink_status())) {
      CollectFiles(it->path(), files);
    } else if (fs::is_regular_file(status)) {
      files.push_back(it->path());
    }
  }
}

bool CreateArchive(const fs::path& sourceFolder, const fs::path& archivePath, const ArchiveProgress& progress) {
  std::error_code ec;
  if (!fs::is_directory(sourceFolder, ec)) {
    ErrorLine("[project] ERROR step=create_archive reason=source_not_a_folder path=" + Quoted(sourceFolder));
    return false;
  }
  fs::path temp = archivePath;
  temp += ".tmp";
  // One archive write at a time in the folder: what a killed write left
  // beside this archive (the library's "<archive>.tmp.XXXXXX" and our
  // "<archive>.tmp") is then known to be stale and goes first.
  const fs::path folder = archivePath.has_parent_path() ? archivePath.parent_path() : fs::path(".");
  const base::PathLock writing(folder);
  if (writing.held()) RemoveStaleArchiveTemps(archivePath);

  std::vector<fs::path> files;
  CollectFiles(sourceFolder, files);
  std::erase_if(files, [&](const fs::path& f) { return SamePath(f, archivePath) || SamePath(f, temp); });

  if (files.empty()) {
    base::AtomicWriteError failure;
    const base::Status written = base::WriteFileAtomic(archivePath, kEmptyZip, &failure);
    if (failure.step == base::AtomicWriteStep::kReplace) {
      ErrorLine("[project] ERROR step=replace_archive path=" + Quoted(archivePath) + " reason=" + failure.systemMessage);
      return false;
    }
    if (!written) {
      ErrorLine("[project] ERROR step=create_archive path=" + Quoted(temp) +
                " reason=cannot write the temporary file: " + failure.systemMessage);
      return false;
    }
    if (progress) progress(1.0);
    return true;
  }

  // The library makes its output only when it finishes; the temporary is
  // made now, so a folder that cannot take it fails before any file is read.
  const int probe = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (probe < 0) {
    const std::string reason = ZipCannotOpenText(errno);
    ErrorLine("[project] ERROR step=create_archive path=" + Quoted(temp) + " reason=" + reason);
    return false;
  }
  ::close(probe);
  int open_error = 0;
  zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (!za) {
    ErrorLine("[project] ERROR step=create_archive path=" + Quoted(temp) + " reason=" + ZipOpenErrorText(open_error));
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  // The files' read state outlives the writer, which frees its sources on close or discard.
  std::vector<std::unique_ptr<FileSource>> sources;
  auto fail = [&](const char* step, const fs::path& path, const std::string& reason) {
    ErrorLine(std::string("[project] ERROR step=") + step + " path=" + Quoted(path) + " reason=" + reason);
    zip_discard(za);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  };

  // The library has seen no error when a file cannot be examined or opened.
  constexpr const char* kNoLibraryError = "no error";
  const fs::path root = sourceFolder;
  const fs::path* failed = nullptr;
  for (const fs::path& file : files) {
    const std::string name = EntryName(root, file);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return fail("stat_for_archive", file, kNoLibraryError);
    uint64_t size = 0;
    {
      std::ifstream probe(file, std::ios::binary | std::ios::ate);
      if (!probe.is_open()) return fail("open_for_archive", file, kNoLibraryError);
      const std::streamoff end = probe.tellg();
      size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    if (!base::IsValidUtf8(name)) {
      return fail("add_to_archive", file, "file name is not valid UTF-8");
    }
    auto& source_state = sources.emplace_back(std::make_unique<FileSource>());
    source_state->path = file;
    source_state->size = size;
    source_state->mtime = st.st_mtime;
    source_state->failed = &failed;
    zip_error_init(&source_state->error);
    zip_source_t* source = zip_source_function(za, ReadFileSource, source_state.get());
    if (!source) return fail("add_to_archive", file, zip_strerror(za));
    const zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return fail("add_to_archive", file, zip_strerror(za));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_mtime(za, i, st.st_mtime, 0) != 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, 0) != 0) {
      return fail("add_to_archive", file, zip_strerror(za));
    }
  }

  if (progress) {
    zip_register_progress_callback_with_state(za, 0.01, ReportProgress, nullptr,
                                              const_cast<ArchiveProgress*>(&progress));
  }
  if (zip_close(za) != 0) {
    // A file that went or could not be read while the archive was written is
    // named itself; anything else is a failure to finish the temporary file.
    if (failed) return fail("add_to_archive", *failed, zip_strerror(za));
    return fail("finalize_archive", temp, zip_strerror(za));
  }

  fs::rename(temp, archivePath, ec);
  if (ec) {
    ErrorLine("[project] ERROR step=replace_archive path=" + Quoted(archivePath) + " reason=" + ec.message());
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

bool ExtractArchive(const fs::path& archivePath, const fs::path& destinationFolder,
                    const ArchiveProgress& progress, uint64_t maxUnpackedBytes, std::string* why) {
  int open_error = 0;
  zip_t* za = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &open_error);
  if (!za) {
    ErrorLine("[project] ERROR step=open_archive path=" + Quoted(archivePath) + " reason=" + ZipOpenErrorText(open_error));
    return false;
  }
  std::error_code ec;
  fs::create_directories(destinationFolder, ec);
  const fs::path real_destination = fs::weakly_canonical(fs::absolute(destinationFolder, ec), ec);

  // First pass: every entry must land inside the destination before anything
  // is written.
  std::vector<PlannedEntry> planned;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t n = 0; n < count; ++n) {
    const auto i = static_cast<zip_uint64_t>(n);
    const char* decoded = zip_get_name(za, i, ZIP_FL_ENC_STRICT);  // CP437 unless flagged UTF-8
    if (!decoded) continue;
    const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    const std::string name = decoded;
    if (name.empty()) continue;
    const bool folder = name.back() == '/' || name.back() == '\\';
    std::optional<fs::path> target = ResolveInside(destinationFolder, name);
    if (target && !folder && SamePath(*target, destinationFolder)) target.reset();
    if (target) {
      // A folder inside the destination that is a link to elsewhere would
      // carry the entry out of it.
      std::error_code link_ec;
      const fs::path real_parent = fs::weakly_canonical(fs::absolute(*target).parent_path(), link_ec);
      if (link_ec || !IsPathWithin(real_destination, real_parent)) target.reset();
    }
    if (!target) {
      ErrorLine("[project] ERROR step=extract_archive reason=entry_outside_destination entry=" +
                Quoted(std::string(raw ? raw : decoded)));
      zip_discard(za);
      return false;
    }
    const std::optional<uint64_t> size = folder ? std::optional<uint64_t>(0) : RecordedSize(za, i);
    if (!size) {
      ErrorLine("[project] ERROR step=extract_archive reason=entry_without_size entry=" + Quoted(std::string(raw ? raw : decoded)));
      zip_discard(za);
      return false;
    }
    // The manifest is read whole into memory when the project opens.
    if (!folder && AsciiEqualIgnoringCase(name, "manifest.json") && *size > kArchiveEntryLimit) {
      ErrorLine("[project] ERROR step=extract_archive path=" + Quoted(archivePath) + " entry=" + Quoted(name) +
                " reason=entry_too_large size=" + std::to_string(*size) + " limit=" + std::to_string(kArchiveEntryLimit));
      if (why)
        *why = "its " + name + " records " + std::to_string(*size) + " bytes, more than the " +
               std::to_string(kArchiveEntryLimit) + " a manifest may hold";
      zip_discard(za);
      return false;
    }
    planned.push_back({i, *target, folder, *size});
  }

  // The sizes the archive records, added up, must fit the limit and the disk.
  uint64_t total = 0;
  for (const PlannedEntry& entry : planned) total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
  if (total > maxUnpackedBytes) {
    ErrorLine("[project] ERROR step=extract_archive path=" + Quoted(archivePath) + " reason=unpacked_size_over_limit size=" +
              std::to_string(total) + " limit=" + std::to_string(maxUnpackedBytes));
    if (why)
      *why = "the archive unpacks to " + std::to_string(total) + " bytes, more than the " +
             std::to_string(maxUnpackedBytes) + " allowed";
    zip_discard(za);
    return false;
  }
  std::error_code size_ec;
  const uint64_t archive_bytes = fs::file_size(archivePath, size_ec);
  if (!size_ec && total > kArchiveExpansionFloor && total / kArchiveExpansionLimit > archive_bytes) {
    ErrorLine("[project] ERROR step=extract_archive path=" + Quoted(archivePath) + " reason=expansion_over_limit size=" +
              std::to_string(total) + " archive=" + std::to_string(archive_bytes) +
              " ratio_limit=" + std::to_string(kArchiveExpansionLimit));
    if (why)
      *why = "the archive unpacks to " + std::to_string(total) + " bytes, more than " +
             std::to_string(kArchiveExpansionLimit) + " times its own " + std::to_string(archive_bytes) +
             " bytes (a damaged or hostile archive)";
    zip_discard(za);
    return false;
  }
  struct statvfs disk {};
  if (::statvfs(destinationFolder.c_str(), &disk) == 0) {
    const uint64_t free_bytes = static_cast<uint64_t>(disk.f_bavail) * static_cast<uint64_t>(disk.f_frsize);
    if (total > free_bytes) {
      ErrorLine("[project] ERROR step=extract_archive path=" + Quoted(archivePath) + " reason=not_enough_space size=" +
                std::to_string(total) + " free=" + std::to_string(free_bytes) + " folder=" + Quoted(destinationFolder));
      if (why)
        *why = "the archive unpacks to " + std::to_string(total) + " bytes, more than the " +
               std::to_string(free_bytes) + " bytes free in " + destinationFolder.string();
      zip_discard(za);
      return false;
    }
  }

  // Second pass: write the files.
  size_t done = 0;
  for (const PlannedEntry& entry : planned) {
    // Folder entries only pass the check above: a folder appears when a file
    // lands in it, as the archives this program writes keep no folders.
    if (!entry.folder) {
      fs::create_directories(entry.target.parent_path(), ec);
      std::string reason;
      if (!WriteEntry(za, entry.index, entry.size, entry.target, reason)) {
        ErrorLine("[project] ERROR step=extract_archive path=" + Quoted(entry.target) + " reason=" + reason);
        if (why && reason.rfind("entry_larger_than_recorded", 0) == 0)
          *why = "the archive is damaged: " + entry.target.filename().string() + " holds more than it records";
        zip_discard(za);
        return false;
      }
    }
    ++done;
    if (progress) progress(static_cast<double>(done) / static_cast<double>(planned.size()));
  }
  zip_discard(za);
  return true;
}

bool ReadArchiveEntry(const fs::path& archivePath, const std::string& entryName, std::string& out,
                      uint64_t maxBytes) {
  int open_error = 0;
  zip_t* za = zip_open(archivePath.c_str(), ZIP_RDONLY, &open_error);
  if (!za) return false;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  bool found = false;
  for (zip_int64_t n = 0; n < count && !found; ++n) {
    const auto i = static_cast<zip_uint64_t>(n);
    const char* name = zip_get_name(za, i, ZIP_FL_ENC_STRICT);
    if (!name || !AsciiEqualIgnoringCase(name, entryName)) continue;
    found = true;
    const std::optional<uint64_t> size = RecordedSize(za, i);
    if (!size || *size > maxBytes) {
      ErrorLine("[project] ERROR step=read_archive_entry path=" + Quoted(archivePath) + " entry=" + Quoted(entryName) +
                " reason=entry_too_large size=" + (size ? std::to_string(*size) : std::string("unknown")) +
                " limit=" + std::to_string(maxBytes));
      break;
    }
    zip_file_t* entry = zip_fopen_index(za, i, 0);
    if (!entry) break;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(*size));
    char buffer[1 << 16];
    zip_int64_t got = 0;
    while ((got = zip_fread(entry, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
      if (bytes.size() > *size) {
        got = -1;  // more than the archive records: damaged or hostile
        ErrorLine("[project] ERROR step=read_archive_entry path=" + Quoted(archivePath) + " entry=" + Quoted(entryName) +
                  " reason=entry_larger_than_recorded size=" + std::to_string(*size));
        break;
      }
    }
    zip_fclose(entry);
    if (got < 0) break;
    out = std::move(bytes);
    zip_discard(za);
    return true;
  }
  zip_discard(za);
  return false;
}

}  // namespace lumetra::project
