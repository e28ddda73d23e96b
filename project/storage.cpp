/*
 * Opens, creates and saves projects that live in a folder or arrive as a .qv3d archive. An archive
 * is used through an unpacked folder beside it: its content goes to a temporary folder, is loaded
 * and checked there, and is renamed into place, unless the existing folder already holds newer
 * work. Both routes share the same load and accept steps, in that order, because the checks
 * resolve the drawing path against the folder that loading sets. Failures handled here return
 * false or nullopt, with a text for the caller where an error string is passed. Saving turns the
 * whole manifest into text first and then hands it to an atomic file write.
 */
#include "project/storage.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/atomic_file.h"
#include "project/error_line.h"
#include "project/layout.h"
#include "project/password.h"
#include "project/path_rules.h"
#include "base/read_file.h"

namespace fs = std::filesystem;

namespace lumetra::project {
namespace {

constexpr const char* kManifestFile = "manifest.json";
constexpr const char* kFolderReadError = "could not read manifest.json from project folder";
constexpr const char* kArchiveError =
    "could not open .qv3d archive (unsupported or corrupt ZIP — re-save with File → Save As, or use Open Folder)";

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The JSON library quotes the last token it read in its syntax errors; in a
// manifest that token can be the password record, which never goes to a log.
std::string WithoutLastToken(std::string what) {
  // Cuts from the marker up to the "; expected" part, or to the end if there is none. For example
  // "syntax error; last read: 'abc'; expected '}'" becomes "syntax error; expected '}'", which
  // still tells what the parser wanted.
  const size_t start = what.find("; last read: ");
  if (start == std::string::npos) return what;
  const size_t end = what.find("; expected", start);
  what.erase(start, end == std::string::npos ? std::string::npos : end - start);
  return what;
}

// Turns every exception from the parser into a log line and false, so callers need no try block.
// When Parse throws, the assignment is not reached and out keeps its former value.
bool ParseManifestText(const std::string& text, const fs::path& manifestPath, ProjectManifest& out) {
  try {
    out = ProjectManifest::Parse(text);
    return true;
  } catch (const std::exception& e) {
    ProjectErrorLine("[project] ERROR step=parse_manifest path=" + Quoted(manifestPath) + " what=" + WithoutLastToken(e.what()));
  } catch (...) {
    ProjectErrorLine("[project] ERROR step=parse_manifest path=" + Quoted(manifestPath) + " what=<non-std exception>");
  }
  return false;
}

// The checks every opened project passes before it is handed out: the
// manifest's own validation, a drawing path that stays inside the project,
// and the password when the caller gave one.
bool Accept(Qv3dProject& project, const OpenProjectOptions& options, std::string* error) {
  std::vector<ManifestIssue> issues = ProjectManifest::Validate(project.manifest);
  std::string cad_error;
  // An empty result means the path was refused. A manifest without a drawing path yields the
  // project folder instead, so it adds no issue here. The project's folder must already be set,
  // since the path is resolved against it.
  if (project.CadFilePath(&cad_error).empty()) issues.push_back({"cad.path", cad_error});
  if (!issues.empty()) {
    std::string text = "manifest validation failed";
    // All issues are joined into one message, so the user sees them together: "manifest validation
    // failed: cad.path drawing ..." and so on for each further field.
    for (const ManifestIssue& issue : issues) text += ": " + issue.field + " " + issue.message;
    SetError(error, text);
    return false;
  }
  ProjectSecurity& security = project.manifest.security;
  if (options.password && security.Protected()) {
    if (!CheckProjectPassword(security, *options.password)) {
      SetError(error, "wrong project password");
      return false;
    }
    // The single SHA-256 of older projects gives way to the slow derivation:
    // written with the project's next save.
    if (UsesOldPasswordForm(security)) SetProjectPassword(security, *options.password);
  }
  return true;
}

std::optional<fs::file_time_type> WriteTime(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// True when <stem>_data holds a project whose newest file is at least as new
// as the archive: work saved there after the archive was unpacked (unpacking
// stamps files with the time of unpacking). A folder that cannot be walked
// counts as newer, so it is never replaced on a guess.
bool UnpackedFolderIsCurrent(const fs::path& archive, const fs::path& unpacked) {
  std::error_code ec;
  // Without a manifest the folder is no project whose work could be kept, so the archive is
  // unpacked and this folder is moved aside.
  if (!fs::is_regular_file(unpacked / kManifestFile, ec)) return false;
  const std::optional<fs::file_time_type> archive_time = WriteTime(archive);
  // With no archive time there is nothing to compare, and the existing folder wins.
  if (!archive_time) return true;
  fs::recursive_directory_iterator it(unpacked, ec), end;
  if (ec) return true;
  for (; it != end; it.increment(ec)) {
    if (ec) return true;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    // One file is enough, and equal times count as current. Example: an archive from 10:00
    // unpacked at 10:05 has files stamped 10:05, so the folder is reused; once the archive is
    // written again at 11:00 and no file in the folder is that new, it is unpacked afresh.
    if (auto t = WriteTime(it->path()); t && *t >= *archive_time) return true;
  }
  // A failed increment also turns the iterator into the end iterator, so the loop can stop because
  // of an error. This last look at ec tells that apart from a completed walk that found nothing
  // newer.
  return ec.operator bool();
}

// Tries the plain name first, then base-2, base-3 and so on. Each candidate is rebuilt from base
// so the suffixes do not pile up, and a name whose existence cannot be determined counts as taken.
fs::path FreeSiblingName(const fs::path& base) {
  std::error_code ec;
  fs::path candidate = base;
  for (int n = 2; fs::exists(candidate, ec) || ec; ++n) {
    candidate = base;
    candidate += "-" + std::to_string(n);
  }
  return candidate;
}

std::optional<Qv3dProject> OpenFolder(const fs::path& folder, const OpenProjectOptions& options,
                                      std::string* error) {
  Qv3dProject project;
  if (!project.LoadFromFolder(folder)) {
    SetError(error, kFolderReadError);
    return std::nullopt;
  }
  if (!Accept(project, options, error)) return std::nullopt;
  // A freshly loaded project has no user edits. This holds even if accepting it renewed the
  // password record in memory.
  project.dirty = false;
  return project;
}

std::optional<Qv3dProject> OpenArchive(const fs::path& archive, const OpenProjectOptions& options,
                                       std::string* error, ProjectOpenInfo& info) {
  const fs::path unpacked = fs::absolute(UnpackedFolderFor(archive));
  info.archive = fs::absolute(archive);
  if (UnpackedFolderIsCurrent(archive, unpacked)) {
    // Filled in before the folder is opened, so the caller learns which copy was tried even when
    // the open fails.
    info.copy = ProjectCopy::kUnpackedFolderKept;
    info.note = "opened " + unpacked.string() + ": its saved work is newer than " + archive.string() +
                ", which was not unpacked again";
    return OpenFolder(unpacked, options, error);
  }

  // Unpack beside the final folder and move it into place only once the
  // project opened from it: a broken archive, a refused entry or a wrong
  // password leaves the disk as it was.
  std::string staging_name = unpacked.string() + ".unpacking-XXXXXX";
  if (!::mkdtemp(staging_name.data())) {
    // Taken before any other call, since logging could change errno.
    const std::string reason = std::strerror(errno);
    ProjectErrorLine("[project] ERROR step=unpack_archive reason=staging_not_created path=" + Quoted(staging_name) +
                     " what=" + reason);
    SetError(error, "could not put the unpacked project in place: " + reason);
    return std::nullopt;
  }
  const fs::path staging = staging_name;
  std::error_code ec;
  // The private mode of a fresh temporary folder is not what a project folder should keep.
  fs::permissions(staging,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  // Each error return after this point has to call this first, or the staging folder stays on
  // disk. A failed removal is ignored because the original error is the one worth reporting.
  auto discard = [&]() {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  std::string why;
  if (!ExtractArchive(archive, staging, options.progress, kArchiveUnpackedLimit, &why)) {
    discard();
    SetError(error, why.empty() ? kArchiveError : "could not open .qv3d archive: " + why);
    return std::nullopt;
  }
  Qv3dProject project;
  // Loading sets project.folder to the staging folder, so the drawing path is checked against the
  // files just unpacked.
  if (!project.LoadFromFolder(staging)) {
    discard();
    SetError(error, kArchiveError);
    return std::nullopt;
  }
  if (!Accept(project, options, error)) {
    discard();
    return std::nullopt;
  }

  // The call resets ec, so a failed permission change above has no effect here. If existence
  // cannot be determined, the folder is treated as present and the rename below decides.
  if (fs::exists(unpacked, ec) || ec) {
    // Older work in <stem>_data is kept under another name, never overwritten.
    info.previousFolder =
        FreeSiblingName(unpacked.string() + ".previous-" +
                        ProjectLayout::UtcStamp(std::chrono::system_clock::now(), true));
    // The old folder has to leave first, because a directory cannot be renamed onto one that is
    // not empty.
    fs::rename(unpacked, info.previousFolder, ec);
    if (ec) {
      ProjectErrorLine("[project] ERROR step=unpack_archive reason=move_aside_failed path=" + Quoted(unpacked) +
                       " what=" + ec.message());
      discard();
      SetError(error, "could not put the unpacked project in place: " + ec.message());
      return std::nullopt;
    }
  }
  fs::rename(staging, unpacked, ec);
  if (ec) {
    ProjectErrorLine("[project] ERROR step=unpack_archive reason=replace_failed path=" + Quoted(unpacked) +
                     " what=" + ec.message());
    std::error_code ignored;
    // Puts the older folder back under its usual name, so a failed swap does not leave the user
    // without it. A failure here is ignored and the first error is reported.
    if (!info.previousFolder.empty()) fs::rename(info.previousFolder, unpacked, ignored);
    discard();
    SetError(error, "could not put the unpacked project in place: " + ec.message());
    return std::nullopt;
  }
  // Until now the project pointed at the staging name, which no longer exists after the rename.
  // Without this line later saves would go to the wrong place.
  project.folder = unpacked;
  project.dirty = false;
  info.copy = ProjectCopy::kArchiveUnpacked;
  info.note = "unpacked " + archive.string() + " into " + unpacked.string();
  if (!info.previousFolder.empty()) {
    info.note += "; the older unpacked copy was kept as " + info.previousFolder.string();
  }
  return project;
}

}  // namespace

// ---- Qv3dProject --------------------------------------------------------------

std::optional<Qv3dProject> Qv3dProject::Create(const fs::path& folder, const std::string& name) {
  Qv3dProject project;
  project.folder = fs::absolute(folder);
  project.manifest = NewProjectManifest(name);
  project.dirty = true;
  // Comes before the manifest is written so that the project folder exists by then.
  CreateProjectFolders(project.folder);
  if (!project.WriteManifest()) return std::nullopt;
  project.dirty = false;
  return project;
}

// Sets folder before reading, so it is changed even when the load fails. Validation, the password
// check and the dirty flag are left to the caller.
bool Qv3dProject::LoadFromFolder(const fs::path& projectFolder) {
  folder = fs::absolute(projectFolder);
  const fs::path manifest_path = folder / kManifestFile;
  std::string text;
  if (!lumetra::base::ReadFile(manifest_path, text, kArchiveEntryLimit)) return false;
  return ParseManifestText(text, manifest_path, manifest);
}

bool Qv3dProject::Save() {
  // The new time is set before writing so that it reaches the file. If the write fails, dirty
  // keeps its value and the new time stays in memory.
  manifest.modified = NowUtcIsoText();
  if (!WriteManifest()) return false;
  dirty = false;
  return true;
}

bool Qv3dProject::WriteManifest() const {
  std::string text;
  try {
    // The complete text is built before the file is touched, so a manifest that cannot be dumped
    // leaves the previous one in place.
    text = ProjectManifest::Dump(manifest, true);
  } catch (const std::exception& e) {
    // A text field holding bytes that are not UTF-8; the old file stays.
    ProjectErrorLine("[project] ERROR step=write_manifest reason=invalid_text path=" + Quoted(folder / kManifestFile) +
                     " what=" + e.what());
    return false;
  }
  return WriteTextAtomically(folder / kManifestFile, text);
}

// Has three outcomes: the project folder when the manifest names no drawing, the resolved path
// when it lies inside the project, and an empty path with an error text when it is refused.
// Callers must test for empty before using the result.
fs::path Qv3dProject::CadFilePath(std::string* error) const {
  if (manifest.cad.path.empty()) return folder;
  std::string why;
  std::optional<fs::path> resolved = ResolveInside(folder, manifest.cad.path, &why);
  if (!resolved) {
    ProjectErrorLine("[project] ERROR step=cad_path reason=outside_project path=" + Quoted(manifest.cad.path));
    SetError(error, "drawing " + why);
    return {};
  }
  return *resolved;
}

ProjectManifest NewProjectManifest(const std::string& name) {
  ProjectManifest m;
  m.name = name;
  m.created = NowUtcIsoText();
  // Copied rather than read from the clock again, so a new project starts with two identical
  // times.
  m.modified = m.created;
  m.cad.path = ProjectLayout::ProjectDrawingRef();
  m.cad.embedded = true;
  m.cloud.indexPath.clear();
  m.cloud.mode = CloudMode::External;
  m.packPolicy = PackPolicy::Reference;
  return m;
}

// ---- opening --------------------------------------------------------------------

fs::path UnpackedFolderFor(const fs::path& archivePath) {
  // Only the last extension is dropped: jobs/site.qv3d gives jobs/site_data, and jobs/site.v2.qv3d
  // gives jobs/site.v2_data. Opening and manifest reading both use this rule, so they look at the
  // same folder.
  return archivePath.parent_path() / (archivePath.stem().string() + "_data");
}

std::optional<Qv3dProject> OpenProjectPackage(const fs::path& path, std::string* error,
                                              const OpenProjectOptions& options, ProjectOpenInfo* info) {
  ProjectOpenInfo local_info;
  ProjectOpenInfo& out_info = info ? *info : local_info;
  // Clears whatever an earlier call left in the caller's struct, so an empty previousFolder
  // reliably means nothing was moved aside.
  out_info = ProjectOpenInfo{};

  const fs::file_status status = fs::status(path);  // throws unless the path is merely absent
  std::optional<Qv3dProject> project;
  if (fs::is_directory(status)) {
    project = OpenFolder(path, options, error);
    if (project) out_info.note = "opened project folder " + project->folder.string();
    return project;
  }
  if (fs::is_regular_file(status)) {
    project = OpenArchive(path, options, error, out_info);
    return project;
  }
  SetError(error, "project path does not exist");
  return std::nullopt;
}

// Picks the same source as a full open, including the newer unpacked folder over the archive, but
// unpacks nothing and skips validation and the password check. The result is therefore parsed, not
// accepted.
std::optional<ProjectManifest> ReadPackageManifest(const fs::path& path, std::string* error) {
  std::error_code ec;
  fs::path manifest_path;
  std::string text;
  bool read = false;
  if (fs::is_directory(path, ec)) {
    manifest_path = path / kManifestFile;
    read = lumetra::base::ReadFile(manifest_path, text, kArchiveEntryLimit);
  } else if (fs::is_regular_file(path, ec)) {
    const fs::path unpacked = UnpackedFolderFor(path);
    if (UnpackedFolderIsCurrent(path, unpacked)) {
      manifest_path = unpacked / kManifestFile;
      read = lumetra::base::ReadFile(manifest_path, text, kArchiveEntryLimit);
    } else {
      // The archive itself stands in as the path, so a parse error in the log names a file the
      // user can find.
      manifest_path = path;
      read = ReadArchiveEntry(path, kManifestFile, text);
    }
  } else {
    SetError(error, "project path does not exist");
    return std::nullopt;
  }
  ProjectManifest manifest;
  if (!read || !ParseManifestText(text, manifest_path, manifest)) {
    SetError(error, kFolderReadError);
    return std::nullopt;
  }
  return manifest;
}

std::optional<ProjectSecurity> ReadPackageSecurity(const fs::path& path, std::string* error) {
  std::optional<ProjectManifest> manifest = ReadPackageManifest(path, error);
  if (!manifest) return std::nullopt;
  return manifest->security;
}

// ---- files ----------------------------------------------------------------------

bool CreateProjectFolders(const fs::path& folder) {
  // Carries on after a failure so that as many folders as possible exist, and reports whether all
  // succeeded. Folders that are already there are not an error, so repeating the call is harmless.
  bool ok = true;
  for (const char* sub : {"cad", "cloud/tiles", "settings", "preview"}) {
    std::error_code ec;
    fs::create_directories(folder / sub, ec);
    ok = ok && !ec;
  }
  return ok;
}

// Success is judged by the step recorded in failure, not by a return value. The log names the
// temporary file while that is being created or written, and the target once replacing it is what
// failed.
bool WriteTextAtomically(const fs::path& path, const std::string& text) {
  base::AtomicWriteError failure;
  base::WriteFileAtomic(path, text, &failure);
  switch (failure.step) {
    case base::AtomicWriteStep::kNone:
      return true;
    case base::AtomicWriteStep::kCreateTemp:
      ProjectErrorLine("[project] ERROR step=write_manifest reason=temp_not_created path=" + Quoted(failure.tempPath) +
                       " what=" + failure.systemMessage);
      return false;
    case base::AtomicWriteStep::kWriteTemp:
      ProjectErrorLine("[project] ERROR step=write_manifest reason=temp_write_failed path=" + Quoted(failure.tempPath) +
                       " what=" + failure.systemMessage);
      return false;
    case base::AtomicWriteStep::kReplace:
      ProjectErrorLine("[project] ERROR step=write_manifest reason=replace_failed path=" + Quoted(path) +
                       " what=" + failure.systemMessage);
      return false;
  }
  // Reached only if step holds a value that no case lists, which counts as a failure.
  return false;
}

bool ReadWholeFile(const fs::path& path, std::string& out) {
  return lumetra::base::ReadFile(path, out);
}

std::string NowUtcIsoText() { return ProjectLayout::UtcStamp(std::chrono::system_clock::now(), false); }

}  // namespace lumetra::project
